/*
 * Checks the live table by calling its methods and then reading its grids, size lists and merged
 * areas directly. A list of edge cases runs each on a table of its own, and the tests after it use
 * the fixture's table for handles, sums, log lines, deletions, area lookups and the slot limit.
 * The number of cells lent by the pool shows how many grid slots hold a cell, so it reveals both
 * leaks and cells made by mistake. setCellValue and getCellInMain take 0-based positions, while
 * areas, deletions, size setters and the row and col stored in a cell count from 1.
 */
#include "sheet/model/sheet_table.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/log_capture.h"
#include "sheet_fixture.h"

namespace {
// Gives each position of the current sheet a cell whose text is its own 1-based "row,col", so
// after a deletion or resize the text still tells where the cell came from. It lends rows times
// columns cells when the sheet was empty.
void Fill(TExcelTable& t) {
  for (int32_t r = 0; r < t.getRowCountInMain(); ++r)
    for (int32_t c = 0; c < t.getColCountInMain(); ++c) t.setCellValue(r, c, std::to_string(r + 1) + "," + std::to_string(c + 1));
}

// Takes a 1-based position. Passing false keeps the lookup from lending a cell, which would upset
// the counts; the position must lie inside the sheet, since a lookup outside gives a null pointer
// that is dereferenced here.
std::string ValueAt(TExcelTable& t, int32_t row, int32_t col) { return t.getCellInMain(row - 1, col - 1, false)->FValue; }
}  // namespace

using SheetTable = SheetTest;

TEST_F(SheetTable, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void(TExcelTable&)> run;
  } cases[] = {
      {"resize an empty sheet, add a column, stop at 512",
       [](TExcelTable& t) {
         t.CreateNewSheet();
         t.setRowColCount(5, 3);
         // The reference stays good through the case because no sheet is added or removed after
         // it.
         const auto& s = t.FSheets[0];
         EXPECT_EQ(s.base.FRowHeight, std::vector<int32_t>(5, 40));
         EXPECT_EQ(s.base.FColWidth, std::vector<int32_t>(3, 90));
         // -1 marks a slot without a cell: a resize makes room but lends nothing from the pool.
         EXPECT_EQ(s.FGrid, std::vector<std::vector<int32_t>>(5, std::vector<int32_t>(3, -1)));
         // A count of -1 leaves that dimension as it is, so the five rows remain.
         t.setRowColCount(-1, 4);
         EXPECT_EQ(s.base.FColWidth, std::vector<int32_t>(4, 90));
         EXPECT_EQ(s.FGrid, std::vector<std::vector<int32_t>>(5, std::vector<int32_t>(4, -1)));
         t.setRowColCount(-1, 600);
         EXPECT_EQ(t.getColCountInMain(), 512);
         EXPECT_EQ(t.FSheets[0].FGrid[4].size(), 512u);
       }},
      {"shrinking gives the cells of removed rows and columns back",
       [](TExcelTable& t) {
         t.initTable(1, 4, 4);
         Fill(t);
         EXPECT_EQ(LentCells(), 16);
         // Row 4 takes its four cells with it, 16 - 4 = 12; cutting to two columns then leaves 3 x
         // 2 = 6.
         t.setRowColCount(3, -1);
         EXPECT_EQ(LentCells(), 12);
         t.setRowColCount(-1, 2);
         EXPECT_EQ(LentCells(), 6);
         EXPECT_EQ(ValueAt(t, 3, 2), "3,2");
         t.setRowColCount(0, 7);  // no rows: the widths stay
         EXPECT_EQ(LentCells(), 0);
         EXPECT_EQ(t.getColCountInMain(), 2);
         t.setRowColCount(2, -1);
         // The new rows follow the two columns that were kept, not the seven asked for while there
         // were no rows.
         EXPECT_EQ(t.FSheets[0].FGrid[1].size(), 2u);
       }},
      {"deleteRow and the fixed rows",
       [](TExcelTable& t) {
         t.initTable(1, 5, 2);
         t.setFixedRowColCountInMain(3, -1, -1);
         t.mergeCell(Area(1, 3, 2, 4));
         // Row 2 is one of the three fixed rows, so the fixed count drops with it. Deleting a row
         // below them would not be such a case.
         t.deleteRow(2);
         EXPECT_EQ(t.getFixedRowsInMain(), 2);
         t.deleteRow(1);
         EXPECT_EQ(t.FSheets[0].FMergeCell[0].area.top, 3);  // areas stay where they were
         EXPECT_EQ(t.FSheets[0].FMergeCell[0].area.bottom, 4);
         t.initTable(1, 1, 1);
         t.setFixedRowColCountInMain(1, -1, -1);
         t.deleteRow(1);
         EXPECT_EQ(t.getFixedRowsInMain(), 0);
         EXPECT_EQ(t.getRowCountInMain(), 0);
       }},
      {"mergeCell keeps the top-left cell; single or outside areas change nothing",
       [](TExcelTable& t) {
         t.initTable(1, 5, 5);
         Fill(t);
         t.mergeCell(Area(2, 2, 4, 3));
         EXPECT_EQ(ValueAt(t, 2, 2), "2,2");
         // An emptied slot answers with the shared default cell, which is what isDefault shows
         // here.
         for (auto [r, c] : {std::pair{2, 3}, {2, 4}, {3, 2}, {3, 3}, {3, 4}}) EXPECT_TRUE(t.getCellInMain(r - 1, c - 1, false)->isDefault);
         // The area covers 3 x 2 = 6 cells and keeps one, so five go back: 25 - 5 = 20.
         EXPECT_EQ(LentCells(), 20);
         t.mergeCell(Area(5, 5, 5, 5));
         t.mergeCell(Area(7, 7, 9, 9));
         EXPECT_EQ(t.FSheets[0].FMergeCell.size(), 1u);
         EXPECT_EQ(LentCells(), 20);
         t.mergeCell(Area(4, 4, 9, 9));  // clipped to the sheet
         EXPECT_TRUE(t.FSheets[0].FMergeCell[1].area.isSame(4, 4, 5, 5));
       }},
      {"unmergeCell removes only areas wholly inside",
       [](TExcelTable& t) {
         t.initTable(1, 6, 6);
         t.mergeCell(Area(1, 2, 3, 5));
         t.mergeCell(Area(5, 1, 6, 1));
         // Shares cells with the first area but does not contain it, so both areas stay.
         t.unmergeCell(Area(1, 1, 2, 2));
         // The lines after this index into the list. ASSERT leaves only the lambda, so the runner
         // below still finalizes the table.
         ASSERT_EQ(t.FSheets[0].FMergeCell.size(), 2u);
         t.unmergeCell(Area(1, 1, 6, 6, false));  // a disabled area removes nothing
         EXPECT_EQ(t.FSheets[0].FMergeCell.size(), 2u);
         t.unmergeCell(Area(4, 1, 6, 1));
         ASSERT_EQ(t.FSheets[0].FMergeCell.size(), 1u);
         EXPECT_TRUE(t.FSheets[0].FMergeCell[0].area.isSame(1, 2, 3, 5));
       }},
      {"unmergeCellsMeeting removes every area sharing a cell with it",
       [](TExcelTable& t) {
         t.initTable(1, 6, 6);
         t.mergeCell(Area(1, 2, 3, 5));
         t.mergeCell(Area(5, 1, 6, 1));
         t.mergeCell(Area(4, 4, 6, 6));
         // Columns 3 to 4 of row 1: the first area starts at row 2, the second at column 5 and the
         // third at row 4.
         t.unmergeCellsMeeting(Area(3, 1, 4, 1));  // beside every area
         t.unmergeCellsMeeting(Area(1, 2, 1, 2, false));
         EXPECT_EQ(t.FSheets[0].FMergeCell.size(), 3u);
         t.unmergeCellsMeeting(Area(1, 2, 1, 2));  // a top-left cell alone
         t.unmergeCellsMeeting(Area(6, 6, 6, 6));  // a bottom-right cell alone
         ASSERT_EQ(t.FSheets[0].FMergeCell.size(), 1u);
         EXPECT_TRUE(t.FSheets[0].FMergeCell[0].area.isSame(5, 1, 6, 1));
         t.mergeCell(Area(2, 1, 2, 6));
         // Column 2 and row 3 cross at one cell while neither holds a corner of the other, so a
         // test of corners alone would miss it. The ranges of rows and columns have to be
         // compared.
         t.unmergeCellsMeeting(Area(1, 3, 6, 3));  // crossing it with no corner inside
         ASSERT_EQ(t.FSheets[0].FMergeCell.size(), 1u);
         EXPECT_TRUE(t.FSheets[0].FMergeCell[0].area.isSame(5, 1, 6, 1));
       }},
      {"cellInMergerInMain",
       [](TExcelTable& t) {
         t.initTable(1, 6, 6);
         t.mergeCell(Area(2, 2, 4, 4));
         // Starts as true so that the false expected below proves the call wrote it.
         bool topLeft = true;
         TIntegerArea found;
         EXPECT_TRUE(t.cellInMergerInMain(3, 3, topLeft, found));
         EXPECT_FALSE(topLeft);
         EXPECT_TRUE(found.isSame(2, 2, 4, 4));
         EXPECT_TRUE(t.cellInMergerInMain(2, 2, topLeft));
         EXPECT_TRUE(topLeft);
         // A miss also writes both outputs, so nothing is left over from the earlier hit.
         EXPECT_FALSE(t.cellInMergerInMain(5, 3, topLeft, found));
         EXPECT_FALSE(topLeft);
         EXPECT_FALSE(found.enable);
         // Only the exact bounds count as the merged cell; an area one row shorter inside it does
         // not.
         EXPECT_TRUE(t.cellAreaIsMergeCellInMain(Area(2, 2, 4, 4)));
         EXPECT_FALSE(t.cellAreaIsMergeCellInMain(Area(2, 2, 4, 3)));
       }},
      {"getCellInMain of an empty slot",
       [](TExcelTable& t) {
         t.initTable(1, 3, 3);
         // With false, an empty slot yields the table's own default cell, stamped with the 1-based
         // position, and lends nothing. With true, a real cell is lent and its pool index is
         // stored in the slot.
         TCell* p = t.getCellInMain(1, 2, false);
         EXPECT_EQ(p, &t.FDefaultNullCell);
         EXPECT_TRUE(p->isDefault);
         EXPECT_EQ(p->row, 2);
         EXPECT_EQ(p->col, 3);
         TCell* made = t.getCellInMain(1, 2, true);
         EXPECT_FALSE(made->isDefault);
         EXPECT_EQ(made->row, 2);
         EXPECT_EQ(made->col, 3);
         EXPECT_GE(t.FSheets[0].FGrid[1][2], 0);
         EXPECT_EQ(t.getCellInMain(1, 2, false), made);
         // Outside the sheet the answer is null even when a cell may be made, so callers must
         // check it.
         EXPECT_EQ(t.getCellInMain(3, 0, true), nullptr);
         EXPECT_EQ(t.getCellInMain(0, -1, true), nullptr);
         EXPECT_EQ(t.getCellInMainSheet(1, 0, 0, true), nullptr);
       }},
      {"setOneRowHeight and setOneColWidth bounds",
       [](TExcelTable& t) {
         t.initTable(1, 3, 2);
         t.setOneRowHeight(3, 17);
         t.setOneRowHeight(0, 99);
         t.setOneRowHeight(4, 99);
         // A negative height is stored as 0, while the two calls before it, just outside rows 1 to
         // 3, change nothing.
         t.setOneRowHeight(1, -5);
         EXPECT_EQ(t.FSheets[0].base.FRowHeight, (std::vector<int32_t>{0, 40, 17}));
         t.setOneColWidth(2, 33);
         t.setOneColWidth(3, 99);
         EXPECT_EQ(t.FSheets[0].base.FColWidth, (std::vector<int32_t>{90, 33}));
         EXPECT_EQ(t.getRowHeightInMain(3), 17);
         EXPECT_EQ(t.getRowHeightInMain(4), 0);
         EXPECT_EQ(t.getColWidthInMain(0), 0);
       }},
      {"initTable keeps one sheet and gives every cell back",
       [](TExcelTable& t) {
         t.initTable(3, 4, 4);
         for (int32_t k = 0; k < 3; ++k) {
           // Fill writes to the current sheet, so moving FSI fills each in turn: 3 x 16 = 48
           // cells.
           t.FSI = k;
           Fill(t);
         }
         const uint64_t first = t.FSheets[0].FHand;
         EXPECT_EQ(LentCells(), 48);
         EXPECT_EQ(t.initTable(1, 5, 5), 0);
         EXPECT_EQ(t.getSheetCountInMain(), 1);
         EXPECT_EQ(t.FSI, 0);
         EXPECT_EQ(LentCells(), 0);
         // The first sheet is kept and resized rather than replaced, so its handle survives. All
         // its cells are given back even though it grows.
         EXPECT_EQ(t.FSheets[0].FHand, first);
         EXPECT_EQ(t.getRowCountInMain(), 5);
         EXPECT_EQ(t.initTable(0, 5, 5), -1);
         EXPECT_TRUE(t.noCurSheet());
       }},
  };
  // The cases share one pool, set up once by the fixture. Each must return its cells, or the exact
  // counts in the next case would be off.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TExcelTable t;
    k.run(t);
    t.Finalize();
    EXPECT_EQ(LentCells(), 0);
  }
}

TEST_F(SheetTable, SheetsGetDistinctHandles) {
  table.CreateNewSheet();
  table.CreateNewSheet();
  // Grows from two sheets to three and returns 2, the index of the last one. The handles must be
  // nonzero and differ between neighbours, for the added sheet too.
  EXPECT_EQ(table.initTable(3, 1, 1), 2);
  EXPECT_NE(table.FSheets[0].FHand, 0u);
  EXPECT_NE(table.FSheets[0].FHand, table.FSheets[1].FHand);
  EXPECT_NE(table.FSheets[2].FHand, 0u);
  EXPECT_NE(table.FSheets[1].FHand, table.FSheets[2].FHand);
}

TEST_F(SheetTable, SumsOfHeightsAndWidths) {
  EXPECT_EQ(table.getRowsHeightForCount(3), 0);  // no sheet
  table.initTable(1, 4, 3);
  table.setOneRowHeight(2, 10);
  table.setOneColWidth(3, 5);
  EXPECT_EQ(table.getRowsHeightForCount(-1), 0);
  EXPECT_EQ(table.getRowsHeightForCount(0), 0);
  // Rows start at 40 and columns at 90, so two rows give 40 + 10 = 50, all four 130, and the three
  // columns 90 + 90 + 5 = 185.
  EXPECT_EQ(table.getRowsHeightForCount(2), 50);
  EXPECT_EQ(table.getRowsHeightForCount(99), 130);
  EXPECT_EQ(table.getColsWidthForCount(3), 185);
  table.deleteCol(1);
  // Widths 90 and 5 remain, so the sum must follow the deletion.
  EXPECT_EQ(table.getColsWidthForCount(3), 95);
  table.setRowColCount(6, -1);
  // Two rows of the default height join: 130 + 80 = 210.
  EXPECT_EQ(table.getRowsHeightForCount(6), 210);
  table.setOneRowHeight(1, INT32_MAX);
  table.setOneRowHeight(2, INT32_MAX);
  EXPECT_EQ(table.getRowsHeightForCount(6), INT32_MAX);  // saturates instead of wrapping
}

TEST_F(SheetTable, FixedCountsAreClampedAndLogged) {
  TLogCapture log;
  // The new sheet gets room for the left and right columns side by side, 3 + 1 = 4.
  table.setFixedRowColCountInMain(2, 3, 1);  // no sheet yet: one is made, 2 x 4
  EXPECT_EQ(table.getSheetCountInMain(), 1);
  EXPECT_EQ(table.getRowCountInMain(), 2);
  EXPECT_EQ(table.getColCountInMain(), 4);
  EXPECT_EQ(table.getFixedRowsInMain(), 2);
  EXPECT_EQ(table.getFixedLeftColsInMain(), 3);
  EXPECT_EQ(table.getFixedRightColsInMain(), 1);
  // Each count is limited by itself: rows to 2, left and right to 4 each, so together the two
  // sides may exceed the number of columns.
  table.setFixedRowColCountInMain(9, 9, 9);
  EXPECT_EQ(table.getFixedRowsInMain(), 2);
  EXPECT_EQ(table.getFixedLeftColsInMain(), 4);
  EXPECT_EQ(table.getFixedRightColsInMain(), 4);
  table.setFixedRowColCountInMain(-1, 1, -1);
  EXPECT_EQ(table.getFixedRowsInMain(), 2);
  EXPECT_EQ(table.getFixedLeftColsInMain(), 1);
  const auto lines = log.On("FFixedRowsCount");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "TExcelTaleSheetBase.init set 0"), lines.end());
  // The log carries the clamped count, so the 9 asked for must not show up in the last lines.
  const std::vector<std::string> fixed(lines.end() - 2, lines.end());
  EXPECT_EQ(fixed, (std::vector<std::string>{"TExcelTable.setFixedRowColCountInMain 2",
                                             "TExcelTable.setFixedRowColCountInMain 2"}));
}

TEST_F(SheetTable, DeleteRowLogsItsFixedRowSteps) {
  table.initTable(1, 3, 1);
  table.setFixedRowColCountInMain(3, -1, -1);
  // Set directly, since the setter would clamp it to the three rows.
  table.FSheets[0].base.FFixedRowsCount = 5;  // as a damaged state might leave it
  TLogCapture log;
  table.deleteRow(3);
  // Step A takes the deleted row off, 5 - 1 = 4; step B then brings the count down to the two rows
  // left.
  EXPECT_EQ(log.On("FFixedRowsCount"),
            (std::vector<std::string>{"TExcelTable.deleteRow A sub 1 =4", "TExcelTable.deleteRow B sub 1 =2"}));
  EXPECT_EQ(table.getFixedRowsInMain(), 2);
  log.Clear();
  // Row 0 and row 3 of a sheet with two rows are both outside, so neither call may touch or log
  // the count.
  table.deleteRow(0);
  table.deleteRow(3);
  EXPECT_TRUE(log.On("FFixedRowsCount").empty());
}

TEST_F(SheetTable, DeletingMovesCellsAndTheirPositions) {
  table.initTable(1, 3, 3);
  Fill(table);
  table.setFixedRowColCountInMain(-1, 2, 3);
  table.deleteRow(1);
  table.deleteCol(2);
  EXPECT_EQ(table.getRowCountInMain(), 2);
  EXPECT_EQ(table.getColCountInMain(), 2);
  // Row 1 and column 2 are gone from the 3 x 3 grid, leaving four of the nine cells.
  EXPECT_EQ(LentCells(), 4);
  EXPECT_EQ(ValueAt(table, 1, 1), "2,1");
  EXPECT_EQ(ValueAt(table, 2, 2), "3,3");
  TCell* moved = table.getCellInMain(1, 1, false);
  // The text "3,3" is the old position, while row and col are renumbered to the new one; both have
  // to move together with the slot.
  EXPECT_EQ(moved->row, 2);
  EXPECT_EQ(moved->col, 2);
  EXPECT_EQ(table.getFixedLeftColsInMain(), 1);
  EXPECT_EQ(table.getFixedRightColsInMain(), 3);  // the right count is left alone
  table.deleteCol(3);
  EXPECT_EQ(table.getColCountInMain(), 2);
}

TEST_F(SheetTable, MergedAreaLookups) {
  table.initTable(1, 8, 8);
  table.mergeCell(Area(2, 2, 3, 3));
  table.mergeCell(Area(3, 4, 5, 5, false));  // kept with its disabled flag
  table.mergeCell(Area(6, 1, 7, 2));
  EXPECT_FALSE(table.FSheets[0].FMergeCell[1].area.enable);
  EXPECT_FALSE(table.FSheets[0].FMergeCell[1].drawflag);
  EXPECT_TRUE(table.cellInMergerInMain(5, 4));  // the enable flag is not looked at

  TCell probe;
  probe.row = 3;
  probe.col = 3;
  EXPECT_TRUE(table.cellToAreaInMain(probe).isSame(2, 2, 3, 3));
  // Row 8, column 3 is in no area, so the answer is the cell alone, left 3 and top 8, marked by a
  // disabled flag.
  probe.row = 8;
  const TIntegerArea alone = table.cellToAreaInMain(probe);
  EXPECT_FALSE(alone.enable);
  EXPECT_TRUE(alone.isSame(3, 8, 3, 8));

  int32_t l = 3, t = 3, r = 3, b = 3;
  // Enabled so that its flag cannot be the reason it is left out: it starts at row 4, below the
  // rectangle that ends at row 3.
  table.FSheets[0].FMergeCell[1].area.enable = true;
  table.expandAreaByMerge(l, t, r, b);
  EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{2, 2, 3, 3}));
  // One pass: the area over columns 6..7, earlier in the list, meets only the rectangle
  // that the last area widened, and is not looked at again.
  l = t = r = b = 4;
  // Starting from cell 4,4, the second area gives 3,4,5,5 and this last one widens it to 1,1,6,5.
  // The result depends on the order of the list.
  table.FSheets[0].FMergeCell.push_back(TMergerCell{Area(1, 1, 6, 4), false});
  table.expandAreaByMerge(l, t, r, b);
  EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{1, 1, 6, 5}));
}

TEST_F(SheetTable, SetCellValueOutsideTheSheetChangesNothing) {
  table.setCellValue(0, 0, "no sheet");
  table.initTable(1, 2, 2);
  // Positions are 0-based, so 2 is the first row or column outside a 2 x 2 sheet.
  for (auto [r, c] : {std::pair{2, 0}, {0, 2}, {-1, 0}, {0, -1}, {5, 5}}) table.setCellValue(r, c, "x");
  EXPECT_EQ(LentCells(), 0);
  // The default cell stands for empty slots, so a stray write to it would show up in them all.
  EXPECT_TRUE(table.FDefaultNullCell.FValue.empty());
  table.setCellValue(1, 1, "=A1");
  EXPECT_EQ(table.getCellInMain(1, 1, false)->FFunction, "=A1");
}

TEST_F(SheetTable, AResizePastTheSlotLimitIsRefusedAndLogged) {
  table.initTable(1, 3, 20);
  Fill(table);
  TLogCapture log;
  // 60,000,000 slots are over the limit of 32768 x 512 = 16,777,216. The resize is refused as a
  // whole: neither count changes and no cell is lost.
  table.setRowColCount(3000000, 20);
  EXPECT_EQ(table.getRowCountInMain(), 3);
  EXPECT_EQ(table.getColCountInMain(), 20);
  EXPECT_EQ(LentCells(), 60);
  EXPECT_TRUE(log.has("setRowColCount"));
  table.setRowColCount(32768, 512);  // exactly the limit
  EXPECT_EQ(table.getRowCountInMain(), 32768);
  table.setRowColCount(32769, -1);
  EXPECT_EQ(table.getRowCountInMain(), 32768);
  table.setRowColCount(INT32_MAX, 1);  // shrinking the columns does not save it
  EXPECT_EQ(table.getColCountInMain(), 512);
  table.setRowColCount(2, 3);
  EXPECT_EQ(LentCells(), 6);
}
