// The account-name word sets and the accessors of a loaded workbook, also through the data
// table's hook.
#include <gtest/gtest.h>

#include "import/account_words.h"
#include "import/import_install.h"
#include "import/loaded_workbook.h"
#include "sheet/datatable/layui_source.h"

namespace {

TEST(AccountWords, SetsHoldTheirKeys) {
  const auto& names = StandardAccountNames();
  // The exact size catches a word lost or added by accident, which the few samples below would
  // miss.
  EXPECT_EQ(names.size(), 212u);
  for (const char* n : {"库存现金", "应收帐款", "清算损益", "福利费", "利润归还投资"}) EXPECT_EQ(names.count(n), 1u) << n;
  const auto& suffixes = CompanyNameSuffixes();
  EXPECT_EQ(suffixes.size(), 53u);
  for (const char* s : {"co.,ltd", "coltd", "研发中心", "inc", "corp", "companylimited", "groupco.", "有限公司."})
    EXPECT_EQ(suffixes.count(s), 1u) << s;
  // Entries contain no blanks and lookups are exact: "co.,ltd" is a key, "co., ltd" is not. Blanks
  // must therefore be removed before looking up.
  for (const char* s : {"co., ltd", "inc ", "co ltd", ""}) EXPECT_EQ(suffixes.count(s), 0u) << s;
}

class LoadedSheet : public ::testing::Test {
 protected:
  // The tests point the global workbook at a local variable, which is gone once the test body
  // ends. Pointer and hooks are reset so that the next test starts without either.
  void TearDown() override {
    LoadedWorkbook = nullptr;
    setLoadedSheetHooks({});
  }
};

TEST_F(LoadedSheet, EmptyWithoutWorkbook) {
  // Connects the data table's lower-case functions to the accessors, so both routes are checked
  // for the same empty answers.
  setLoadedSheetHooks(LoadedSheetAccessors());
  EXPECT_EQ(LoadedSheetRowCount(), 0);
  EXPECT_EQ(LoadedSheetColCount(), 0);
  EXPECT_EQ(LoadedSheetCellText(1, 1), "");
  EXPECT_EQ(loadedSheetRowCount(), 0);
  EXPECT_EQ(loadedSheetColCount(), 0);
  EXPECT_EQ(loadedSheetCellText(1, 1), "");
}

TEST_F(LoadedSheet, TheImportRegistrationInstallsTheHook) {
  // Removes any hook first, so the rows read below can come just from the import registration.
  setLoadedSheetHooks({});
  installImportHooks();
  EXPECT_EQ(loadedSheetRowCount(), 0);
  TEFC_LoadedWorkbook book;
  TEFC_Sheel sheet;
  sheet.rows = 2, sheet.cols = 1;
  sheet.rowArr = {{{"甲", ""}}, {{"乙", ""}}};
  book.sheels = {sheet};
  book.curSheet = 0;
  // Set after the hook was installed: the accessors look at the global pointer on each call and
  // keep no copy.
  LoadedWorkbook = &book;
  EXPECT_EQ(loadedSheetRowCount(), 2);
  EXPECT_EQ(loadedSheetCellText(2, 1), "乙");
}

TEST_F(LoadedSheet, CurrentSheetAnswersItsCells) {
  TEFC_LoadedWorkbook book;
  TEFC_Sheel first;
  first.sheelName = "一";
  first.rows = 1, first.cols = 1;
  first.rowArr = {{{"x", ""}}};
  TEFC_Sheel second;
  second.sheelName = "二";
  // The declared size gives the counts, not the stored rows: three rows are reported although two
  // are present.
  second.rows = 3, second.cols = 2;
  second.rowArr = {{{"a1", ""}, {"b1", "=1"}}, {{"a2", ""}}};  // row 2 is short, row 3 missing
  book.sheels = {first, second};
  // Sheet indexes start at 0, whereas rows and columns are counted from 1.
  book.curSheet = 1;
  LoadedWorkbook = &book;
  setLoadedSheetHooks(LoadedSheetAccessors());
  EXPECT_EQ(loadedSheetRowCount(), 3);
  EXPECT_EQ(loadedSheetColCount(), 2);
  // Cells (2,2) and (3,1) lie inside the declared size but are not stored; they read as empty,
  // just like positions outside the sheet.
  const struct {
    int32_t row, col;
    const char* text;
  } cases[] = {{1, 1, "a1"}, {1, 2, "b1"}, {2, 1, "a2"}, {2, 2, ""}, {3, 1, ""}, {0, 1, ""},
               {1, 0, ""},   {4, 1, ""},   {1, 3, ""},   {-1, -1, ""}};
  for (const auto& c : cases) EXPECT_EQ(loadedSheetCellText(c.row, c.col), c.text) << c.row << "," << c.col;
  // No current sheet, or one past the list, answers as an empty workbook.
  for (int32_t index : {-1, 2}) {
    // The book is changed in place. Of its two sheets, index 2 is the first one past the end.
    book.curSheet = index;
    EXPECT_EQ(LoadedSheetRowCount(), 0) << index;
    EXPECT_EQ(LoadedSheetColCount(), 0) << index;
    EXPECT_EQ(LoadedSheetCellText(1, 1), "") << index;
  }
}

}  // namespace
