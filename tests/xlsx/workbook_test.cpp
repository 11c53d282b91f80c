/*
 * Drives the workbook class through its public calls: the sheet list, the active sheet index,
 * loading and saving, and formulas. A table pairs a name with a check, and the loop at the end
 * runs each check on a new workbook, so no case depends on another. Errors are compared by their
 * message text, since callers see the same exception type for a missing sheet and for a bad index.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "xlsx/formula_eval.h"
#include "xlsx/sheet.h"
#include "xlsx/workbook.h"

using namespace VEKXlsx;

namespace {

// Returns the message of a runtime_error, or an empty string when nothing was thrown. An exception
// of another type passes through and fails the test.
std::string raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// The semicolon after each name makes the number of sheets and spaces inside names visible in one
// comparison.
std::string names(TVEKXlsx& b) {
  std::string out;
  for (int32_t i = 0; i < b.SheetCount(); ++i) out += b.GetSheetName(i) + ";";
  return out;
}

}  // namespace

TEST(Workbook, FacadeCases) {
  const struct {
    const char* name;
    std::function<void(TVEKXlsx&)> check;
  } cases[] = {
      {"a new workbook",
       [](TVEKXlsx& b) {
         EXPECT_EQ(b.SheetCount(), 0);
         EXPECT_EQ(b.SheetIndex(), -1);
         EXPECT_EQ(raised([&] { b.Sheet(); }), "No active sheet");
         EXPECT_EQ(raised([&] { b.SetCellValue(1, 1, "x"); }), "No active sheet");
         EXPECT_EQ(raised([&] { b.GetColWidthPx(1); }), "No active sheet");
         EXPECT_EQ(b.AsString(), "");
         // Without sheets an index is ignored and stays -1; once sheets exist, an index out of
         // range throws, as the index checks below show.
         b.SetSheetIndex(5);
         EXPECT_EQ(b.SheetIndex(), -1);
       }},
      {"sheet count grows and shrinks",
       [](TVEKXlsx& b) {
         b.SetSheetCount(3);
         EXPECT_EQ(names(b), "Sheet1;Sheet2;Sheet3;");
         EXPECT_EQ(b.SheetIndex(), 0);
         b.SetSheetIndex(2);
         // Sheet 2 was active and is now gone, so the index moves to 0 rather than pointing past
         // the end.
         b.SetSheetCount(1);
         EXPECT_EQ(names(b), "Sheet1;");
         EXPECT_EQ(b.SheetIndex(), 0);
         b.SetSheetCount(0);
         EXPECT_EQ(b.SheetIndex(), -1);
       }},
      {"new sheets are named by position",
       [](TVEKXlsx& b) {
         b.SetSheetCount(2);
         b.SetSheetName(0, "A");
         b.SetSheetName(1, " B ");
         // The new name comes from the position, 3, and not from the names in use. The spaces
         // around B are kept.
         b.SetSheetCount(3);
         EXPECT_EQ(names(b), "A; B ;Sheet3;");
       }},
      {"index checks",
       [](TVEKXlsx& b) {
         b.SetSheetCount(3);
         b.SetSheetIndex(1);
         EXPECT_EQ(raised([&] { b.SetSheetIndex(3); }), "SheetIndex out of range");
         EXPECT_EQ(raised([&] { b.SetSheetIndex(-1); }), "SheetIndex out of range");
         // A rejected index leaves the active sheet as it was.
         EXPECT_EQ(b.SheetIndex(), 1);
         EXPECT_EQ(raised([&] { b.GetSheetName(-1); }), "Sheet index out of range");
         EXPECT_EQ(raised([&] { b.SetSheetName(3, "x"); }), "Sheet index out of range");
         EXPECT_EQ(raised([&] { b.GetSheet(3); }), "Sheet index out of range");
         EXPECT_EQ(&b.GetSheet(1), &b.Sheet());
       }},
      {"accessors act on the active sheet",
       [](TVEKXlsx& b) {
         b.SetSheetCount(2);
         b.SetSheetIndex(1);
         b.SetCellValue(2, 3, "5");
         b.SetCellFunction(2, 3, "=A1+4");
         // The value is set again after the function, so that the cell holds both when it is
         // listed below.
         b.SetCellValue(2, 3, "5");
         b.SetColWidthPx(2, 40);
         // Setting a border colour alone creates the cell and gives the border width 1. That is
         // why r=1, c=1 appears in the listing with no value, and before the cell that was set
         // first.
         b.SetCellBorderBottomColor(1, 1, "#00FF00");
         EXPECT_EQ(b.GetSheet(0).StoredCellCount(), 0);
         EXPECT_EQ(b.GetCellFunction(2, 3), "=A1+4");
         EXPECT_EQ(b.GetColWidthPx(2), 40);
         EXPECT_EQ(b.GetCellBorderBottomWidth(1, 1), 1);
         EXPECT_EQ(b.AsString(), "r=1, c=1, value=, func=\r\nr=2, c=3, value=5, func==A1+4\r\n");
       }},
      {"a failed load leaves no sheets",
       [](TVEKXlsx& b) {
         b.SetSheetCount(2);
         // The two sheets are dropped although nothing could be read: a failed load does not keep
         // the old content.
         EXPECT_FALSE(b.LoadFromFile("/no/such/file.xlsx"));
         EXPECT_EQ(b.SheetCount(), 0);
         EXPECT_EQ(b.SheetIndex(), -1);
         TTempDir dir;
         b.SetSheetCount(1);
         b.SetCellValue(1, 1, "kept");
         b.SaveToFile(dir.file("w.xlsx"));
         b.Clear();
         EXPECT_EQ(b.SheetIndex(), -1);
         ASSERT_TRUE(b.LoadFromFile(dir.file("w.xlsx")));
         // Clear left the index at -1; a successful load makes the first sheet active.
         EXPECT_EQ(b.SheetIndex(), 0);
         EXPECT_EQ(b.GetCellValue(1, 1), "kept");
       }},
      {"formulas of every sheet",
       [](TVEKXlsx& b) {
         b.SetSheetCount(2);
         b.SetSheetName(1, "Two");
         b.GetSheet(0).SetCellFunction(1, 1, "=1+1");
         // This formula is stored as a plain value. RepairFunction makes it a function, and only
         // the calculation gives 6.
         b.GetSheet(1).SetCellValue(1, 1, "=2*3");
         b.RepairFunction();
         EXPECT_EQ(b.GetSheet(1).GetCellFunction(1, 1), "=2*3");
         // The capture must exist before accountFunction runs, or its lines would be missed.
         TLogCapture log;
         b.accountFunction();
         EXPECT_EQ(b.GetSheet(0).GetCellValue(1, 1), "2");
         EXPECT_EQ(b.GetSheet(1).GetCellValue(1, 1), "6");
         EXPECT_EQ(log.On("excel璁＄畻璋冭瘯"),
                   (std::vector<std::string>{
                       "TVEKXlsx.accountFunction Xls=" + AddressText(&b) + " SheetCount=2",
                       "  -> Sheet[0] Name=Sheet1 Self=" + AddressText(&b.GetSheet(0)),
                       "  -> Sheet[1] Name=Two Self=" + AddressText(&b.GetSheet(1))}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVEKXlsx book;
    c.check(book);
  }
  // An address is padded with zeros to 16 upper case hex digits: 11 digits here get 5 zeros.
  EXPECT_EQ(AddressText(reinterpret_cast<void*>(0xABCDEF12345)), "00000ABCDEF12345");
}
