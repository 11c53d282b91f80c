// The report's workbook copy-back lends a record only to cells the workbook fills; the
// positions it leaves empty still exist. A table loaded that way must save, copy into a
// workbook, snapshot and edit exactly like one whose every position was read afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "net/wire.h"
#include "wqf_support.h"
#include "xlsx/sheet.h"
#include "xlsx/workbook.h"

namespace {

std::string Image(TExcelTable& t) {
  TMemoryStream ms;
  EXPECT_TRUE(t.getTableMemoryStream(&ms, false, "sparse.wqf"));
  return std::string(ms.Bytes().begin(), ms.Bytes().end());
}

// Every cell of every sheet as the workbook copy sees it: "row,col=value|function;".
std::string WorkbookText(TExcelTable& t) {
  // Exports into a fresh workbook and prints what that workbook stores. The sheet size and the
  // stored cell count are part of the text, so a blank position that became a stored cell shows up
  // even though its value and function are both empty.
  VEKXlsx::TVEKXlsx x;
  t.asExcelMemoryInMain(&x, true);
  std::string out;
  for (int32_t s = 0; s < x.SheetCount(); ++s) {
    VEKXlsx::TVEKXlsxSheet& ws = x.GetSheet(s);
    out += "sheet " + std::to_string(ws.RowCount()) + "x" + std::to_string(ws.ColCount()) + " stored " +
           std::to_string(ws.StoredCellCount()) + ":";
    ws.VisitStoredTextsIn(1, 1, ws.RowCount(), ws.ColCount(), [&](const VEKXlsx::TVEKXlsxCellText& c) {
      out += std::to_string(c.Row) + "," + std::to_string(c.Col) + "=" + c.Value + "|" + c.FunctionText + ";";
      return true;
    });
  }
  return out;
}

// Takes a new snapshot first, so the text reflects the table at the moment of the call. The mark
// "d" and the merge status are printed because a default cell and an empty real cell would
// otherwise look alike.
std::string SnapshotText(TExcelTable& t) {
  t.createSnapshot();
  std::string out;
  for (int32_t r = 1; r <= t.getSnapshotRowCount(); ++r)
    for (int32_t c = 1; c <= t.getSnapshotColCount(); ++c) {
      const TCell cell = t.getCellFromSnapshot(r, c);
      out += std::to_string(cell.row) + "," + std::to_string(cell.col) + "=" + cell.FValue + "|" + cell.FFunction +
             (cell.isDefault ? "d" : "") + std::to_string(cell.mergeStatus) + ";";
    }
  return out;
}

// Reads every position, which makes each one a record.
void ReadEveryPosition(TExcelTable& t) {
  for (int32_t s = 0; s < t.getSheetCountInMain(); ++s)
    for (int32_t r = 0; r < t.FSheets[size_t(s)].base.rowCount(); ++r)
      for (int32_t c = 0; c < t.FSheets[size_t(s)].base.colCount(); ++c) t.getCellInMainSheet(s, r, c, false);
}

// A grid entry of 0 or more is a slot that holds a record, a negative one is a position without.
// The comparison adds 1 or 0, so a row of -1, 4, -1, 0 counts 2.
int32_t Records(const TExcelTable& t) {
  int32_t n = 0;
  for (const auto& s : t.FSheets)
    for (const auto& row : s.FGrid)
      for (int32_t slot : row) n += slot >= 0;
  return n;
}

struct SparseLoad : WqfTest {
  TExcelTable read;  // the same table, every position read after the load
  void TearDown() override {
    read.Finalize();
    WqfTest::TearDown();
  }
};

// One scenario, run in the order before, workbook, load, comparison, after, comparison. The edits
// in before and after run on both tables; workbook runs once, since both tables load from the same
// object.
struct TLoadCase {
  const char* name;
  int32_t rows, cols;                                      // the table before the load
  std::function<void(TExcelTable&)> before;                 // cells the table holds already
  std::function<void(VEKXlsx::TVEKXlsx&)> workbook;         // what the calculation gives back
  int32_t records;                                          // records the load leaves
  std::function<void(TExcelTable&)> after;                  // edits after the load
};

TEST_F(SparseLoad, ALoadedTableActsAsIfEveryPositionWereACell) {
  const TLoadCase cases[] = {
      {"holes in a fresh table", 6, 5, [](TExcelTable&) {},
       [](VEKXlsx::TVEKXlsx& x) {
         // Workbook positions count from 1, table positions from 0. Three of the 30 positions are
         // filled, so the load leaves 3 records.
         x.SetCellValue(1, 1, "a");
         x.SetCellValue(3, 4, "12.5");
         x.SetCellFunction(6, 5, "=D3*2");
       },
       3, [](TExcelTable&) {}},
      {"cells the workbook empties keep their record and look", 4, 4,
       [](TExcelTable& t) {
         // Records at 1,1 and 2,2 exist before the load. Workbook cell 2,2 is table cell 1,1,
         // which loses its text but keeps its record; workbook cell 4,4 adds one at 3,3. That
         // makes 3.
         t.setCellValue(1, 1, "old");
         t.getCellInMain(1, 1, false)->fontColor = 0xFF112233;
         t.getCellInMain(2, 2, true)->FFunction = "=A1";
       },
       [](VEKXlsx::TVEKXlsx& x) {
         x.SetCellValue(2, 2, "");  // stored, but empty
         x.SetCellValue(4, 4, "z");
       },
       3, [](TExcelTable&) {}},
      {"the workbook is larger and has a second sheet", 2, 2, [](TExcelTable&) {},
       [](VEKXlsx::TVEKXlsx& x) {
         // Lands on the first sheet, beyond the table's 2 x 2. Sheet index 1 then sends the later
         // calls to the new sheet, so each sheet ends with one record.
         x.SetCellValue(5, 3, "far");
         x.SetSheetCount(2);
         x.SetSheetIndex(1);
         x.SetCellValue(2, 2, "b");
         x.Sheet().SetRowCount(7);
         x.Sheet().SetColCount(3);
       },
       2, [](TExcelTable&) {}},
      {"rows and columns deleted, cells merged and written after the load", 6, 6, [](TExcelTable&) {},
       [](VEKXlsx::TVEKXlsx& x) {
         x.SetCellValue(2, 2, "x");
         x.SetCellValue(5, 6, "y");
       },
       2,
       [](TExcelTable& t) {
         t.deleteRow(1);
         t.deleteCol(3);
         t.mergeCell(Area(1, 2, 2, 3));
         t.setCellValue(3, 3, "typed");
         t.setRowColCount(8, 7);
       }},
  };
  for (const TLoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (TExcelTable* t : {&table, &read}) {
      t->Finalize();
      t->Initialize();
      t->initTable(1, c.rows, c.cols);
      c.before(*t);
    }
    VEKXlsx::TVEKXlsx x;
    // The workbook starts as a copy of the table's state, so a case states only what the
    // calculation changes.
    table.asExcelMemoryInMain(&x, true);
    c.workbook(x);
    table.loadCellDataFromExcel(&x);
    read.loadCellDataFromExcel(&x);
    EXPECT_EQ(Records(table), c.records) << "only filled cells and those held before get a record";
    ReadEveryPosition(read);
    EXPECT_EQ(WorkbookText(table), WorkbookText(read));
    EXPECT_EQ(Image(table), Image(read));
    EXPECT_EQ(SnapshotText(table), SnapshotText(read));
    EXPECT_EQ(Records(table), c.records) << "saving, copying and snapshots read blank cells without lending";
    c.after(table);
    c.after(read);
    EXPECT_EQ(Image(table), Image(read));
    EXPECT_EQ(SnapshotText(table), SnapshotText(read));
    // Runs last because these reads give table a record for each position too, after which the two
    // tables no longer differ in the way under test.
    for (int32_t s = 0; s < read.getSheetCountInMain(); ++s)
      for (int32_t r = 0; r < read.FSheets[size_t(s)].base.rowCount(); ++r)
        for (int32_t col = 0; col < read.FSheets[size_t(s)].base.colCount(); ++col) {
          const TCell* a = table.getCellInMainSheet(s, r, col, false);
          const TCell* b = read.getCellInMainSheet(s, r, col, false);
          ASSERT_TRUE(a && b);
          EXPECT_EQ(a->isDefault, b->isDefault) << s << ":" << r << "," << col;
          EXPECT_EQ(a->FValue, b->FValue) << s << ":" << r << "," << col;
          EXPECT_EQ(a->row, b->row);
          EXPECT_EQ(a->col, b->col);
        }
  }
}

TEST_F(SparseLoad, ValuesAndFormulasArriveAndEmptiedCellsLoseTheirs) {
  table.initTable(1, 3, 3);
  table.setCellValue(0, 0, "before");
  table.getCellInMain(0, 0, false)->fontColor = 0xFF445566;
  table.getCellInMain(1, 1, true)->FFunction = "=1+1";
  // This workbook is built from nothing instead of copied from the table, so the two cells written
  // above are absent from it and must be emptied.
  VEKXlsx::TVEKXlsx x;
  x.SetSheetCount(1);
  x.SetSheetIndex(0);
  x.SetCellValue(3, 3, "30");
  x.SetCellFunction(2, 3, "=C3/3");
  x.Sheet().SetRowCount(3);
  x.Sheet().SetColCount(3);
  table.loadCellDataFromExcel(&x);
  // 0,0 and 1,1 were held before; workbook cells 3,3 and 2,3 add table cells 2,2 and 1,2.
  EXPECT_EQ(Records(table), 4);
  const TCell* emptied = table.getCellInMain(0, 0, false);
  EXPECT_EQ(emptied->FValue, "");
  EXPECT_EQ(emptied->fontColor, 0xFF445566u);
  EXPECT_EQ(table.getCellInMain(1, 1, false)->FFunction, "");
  EXPECT_EQ(table.getCellInMain(2, 2, false)->FValue, "30");
  EXPECT_EQ(table.getCellInMain(1, 2, false)->FFunction, "=C3/3");
  const TCell* blank = table.getCellInMain(2, 0, false);
  EXPECT_FALSE(blank->isDefault) << "an empty position inside the workbook is a cell";
  // The position kept inside a cell counts from 1, so grid position 2,0 gives 3 and 1.
  EXPECT_EQ(blank->row, 3);
  EXPECT_EQ(blank->col, 1);
}

}  // namespace
