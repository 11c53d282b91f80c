#pragma once
// The parser under test with a folder of its own, workbooks made by the openpyxl peer, and
// the messages the parser filed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/excel_ac_parser.h"
#include "layout_book.h"
#include "support/temp_dir.h"
#include "workbook_maker.h"

// Tests that write workbooks skip when no Python with openpyxl is there.
#define REQUIRE_PEER() \
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl"

class ImportTest : public ::testing::Test {
 protected:
  // Writes the workbook and loads it into the parser; a failed write fails the test.
  void Load(const std::vector<TSheetSpec>& ASheets, const std::string& AName = "book.xlsx") {
    std::string error;
    ASSERT_TRUE(MakeWorkbook(dir.file(AName), ASheets, &error)) << error;
    parser.LoadExcel(dir.file(AName));
    ASSERT_GT(parser.FXlsx.SheetCount(), 0);
  }
  // Loads one sheet and makes it the active one.
  void LoadSheet(const TSheetSpec& ASheet) {
    Load({ASheet});
    ASSERT_TRUE(parser.SetActiveSheet(0));
  }
  // Loads the workbook of layouts (once per test) and makes the named sheet active.
  void UseLayoutSheet(const std::string& AName) {
    ASSERT_FALSE(LayoutBookPath().empty());
    if (parser.FExcelFileName != LayoutBookPath()) parser.LoadExcel(LayoutBookPath());
    ASSERT_TRUE(parser.SetActiveSheet(parser.FindSheetIndexByName(AName))) << AName;
  }
  std::vector<TExcelACParseError> Errors() {
    std::vector<TExcelACParseError> out;
    TExcelACParseError e;
    for (int32_t i = 0; i < parser.FBook.Errors.Count(); ++i)
      if (parser.FBook.Errors.TryGetItem(i, e)) out.push_back(e);
    return out;
  }

  TTempDir dir;
  TExcelACParser parser;
};
