// Scrolling and the viewport, and the panes with their repaint marks, on a real grid.
#include <algorithm>

#include "grid_fixture.h"

namespace {

// Checks how a grid turns wheel and pixel amounts into scroll positions, how fixed rows and
// columns split its cells into panes, and where repaint marks land. The builder makes a sheet,
// publishes a snapshot, runs one cycle and empties the queue, so a case starts with no work
// pending. User scrolls are posted as commands and move the stored positions when the queue is
// applied. The cases therefore act, run a cycle or drain, and then read the live style record or
// the draw slots.
class GridScroll : public GridTest {
 protected:
  // "g1" of rows x cols (40 x 90 each), 400 x 300, accounted once.
  std::shared_ptr<TExcel> grid(int32_t rows, int32_t cols, int32_t fixedRows = 0, int32_t fixedCols = 0,
                               int32_t rightCols = 0) {
    if (!current) openPage("main.html");
    const auto g = bind("g1");
    g->FGrid.initTable(1, rows, cols);
    g->FGrid.setFixedRowColCountInMain(fixedRows, fixedCols, rightCols);
    g->FGrid.createSnapshot();
    cycle();
    takeQueued();
    return g;
  }
  static PTExcelStyleBase& m(TExcel& g) { return g.FExcelStyle.b; }
};

TEST(GridWheel, StepsToPixels) {
  const struct {
    int32_t data, line, px;
  } cases[] = {
      {120, 20, -60},   // a line below 24 counts as 40
      {-240, 30, 90},   {1200, 40, -240}, {-1200, 40, 240},  // at most 240
      {15, 24, -24},    // 4.5 rounds to 4, then at least 24
      {5, 30, -30},     {-10, 30, 30},    {0, 30, 0},        // small amounts: one line
      {180, 40, -90},   {-11, 120, 24},
  };
  for (const auto& c : cases) EXPECT_EQ(TExcel::calcWheelDeltaPx(c.data, c.line), c.px) << c.data << "," << c.line;
}

TEST_F(GridScroll, ContentThatFitsNeverScrolls) {
  const auto g = grid(5, 3);  // 200 x 270 inside 400 x 300
  EXPECT_EQ(g->getScrollMaxY(), 0);
  EXPECT_EQ(g->getScrollMaxX(), 0);
  // The first argument picks the axis, 1 for vertical and 2 for horizontal. Both the pixel and the
  // wheel entry points are tried, because each must end at the maximum of 0.
  g->userScrollExcelByPx(1, 90);
  g->userScrollExcelByPx(2, 45);
  g->userScrollExcel(1, -360);
  cycle();
  EXPECT_EQ(m(*g).ScrollerV.FScrollPos, 0);
  EXPECT_EQ(m(*g).ScrollerH.FScrollPos, 0);
  // The flags are raised although nothing moved.
  EXPECT_TRUE(m(*g).accountStatus.has(esas_scroolY));
  EXPECT_TRUE(m(*g).accountStatus.has(esas_scroolX));
}

TEST_F(GridScroll, AWheelNotchScrollsByTheFirstShownRow) {
  const auto g = grid(30, 10);
  g->setOneRowHeight(1, 30);
  cycle();
  g->FGrid.createSnapshot();
  g->userScrollExcel(1, -120);  // one notch down: 1.5 lines of row 1's 30 pixels
  const std::vector<TQueued> posted = queued();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].command.mode, scm_scrollV);
  EXPECT_EQ(posted[0].command.DomID, "g1");
  EXPECT_EQ(posted[0].command.excelKey, "main.html|g1");
  EXPECT_EQ(m(*g).ScrollerV.FScrollPos, 0) << "applied by the draw thread";
  cycle();
  EXPECT_EQ(m(*g).ScrollerV.FScrollPos, 45);
  // 45 pixels pass the whole of row 1 (30) and end 15 pixels into row 2, so row 2 is the first one
  // shown.
  EXPECT_EQ(m(*g).ScrollerAreaBeginRow, 2);
  // Horizontal: the first shown column's width.
  g->userScrollExcel(2, -120);
  cycle();
  // 1.5 times the column width of 90.
  EXPECT_EQ(m(*g).ScrollerH.FScrollPos, 135);
  // Nothing for another status or for no pixels.
  g->userScrollExcel(3, -120);
  g->userScrollExcelByPx(1, 0);
  g->userScrollExcelByPx(0, 20);
  EXPECT_TRUE(queued().empty());
}

TEST_F(GridScroll, FixedRowsAndRightFixedColumnsNeverScroll) {
  const auto g = grid(30, 12, 2, 1, 2);
  // The positions are set by hand to values away from 0, so a wrong scroll in either direction
  // would show.
  m(*g).ScrollerV.FScrollPos = 200;
  m(*g).ScrollerH.FScrollPos = 300;
  g->CellNeedDrawOnVcl(1, 12);  // a fixed row in a right fixed column
  // Areas are given as left, top, right, bottom: this is columns 11 to 12 of row 2, which lies in
  // the fixed rows.
  g->ensureAreaFullyVisible(Area(11, 2, 12, 2));
  drain();
  EXPECT_EQ(m(*g).ScrollerV.FScrollPos, 200);
  EXPECT_EQ(m(*g).ScrollerH.FScrollPos, 300);
  // A scrolling cell above the view is brought to its top edge, one below to its bottom.
  g->CellNeedDrawOnVcl(4, 2);
  drain();
  EXPECT_EQ(m(*g).ScrollerV.FScrollPos, 40) << "row 4 is the second scrolling row";
  // Column 2 is the first scrolling column, right after the single fixed one, so showing it needs
  // offset 0.
  EXPECT_EQ(m(*g).ScrollerH.FScrollPos, 0);
  g->CellNeedDrawOnVcl(20, 9);
  drain();
  // The bottom of row 20 is 800, or 720 without the two fixed rows. Two more pixels, less the 220
  // left for scrolling rows, give 502.
  EXPECT_EQ(m(*g).ScrollerV.FScrollPos, 20 * 40 - 80 + 2 - (300 - 80));
  // The same sum across: 810 less the fixed column is 720, plus 2, less the 130 between the left
  // and right fixed columns, gives 592.
  EXPECT_EQ(m(*g).ScrollerH.FScrollPos, 9 * 90 - 90 + 2 - (400 - 90 - 180));
  EXPECT_EQ(g->getFirstRightFixedCol(), 11);
  EXPECT_EQ(g->getLastScrollCol(), 10);
}

TEST_F(GridScroll, ScrollingToARowPastTheEndStopsAtTheBottom) {
  const auto g = grid(30, 5);
  g->scrollToRow(99);
  drain();
  EXPECT_EQ(m(*g).ScrollerV.FScrollPos, g->getScrollMaxY());
  EXPECT_EQ(g->getScrollMaxY(), 30 * 40 - 300);
  // Back to the top, pending amounts dropped.
  g->userScrollExcelByPx(1, 40);
  // The reset has to drop the posted 40 pixels as well as the position; otherwise the next cycle
  // would apply them and end at 40 instead of 0.
  g->resetLayuiBeginShowRow();
  cycle();
  EXPECT_EQ(m(*g).ScrollerV.FScrollPos, 0);
  EXPECT_EQ(m(*g).ScrollerAreaBeginRow, 1);
}

TEST_F(GridScroll, PanesOfTwoFixedRowsAndOneFixedColumn) {
  const auto g = grid(10, 6, 2, 1);
  // Arguments are row, then column. Row 2 and column 1 are the last fixed ones, so these four
  // calls step across the pane borders in both directions.
  EXPECT_EQ(g->getCellPaneStatus(2, 1), esas_cellTopLeft);
  EXPECT_EQ(g->getCellPaneStatus(2, 2), esas_cellTop);
  EXPECT_EQ(g->getCellPaneStatus(3, 1), esas_cellLeft);
  EXPECT_EQ(g->getCellPaneStatus(3, 2), esas_cellBottomRight);
  const TStyleAccountStatuss bottomRight =
      StatusBit(esas_indexTop) | StatusBit(esas_indexLeft) | StatusBit(esas_cellBottomRight);
  // A cell's account status is its pane plus the index strips beside it, while the pane status
  // above is a single value.
  EXPECT_EQ(g->getCellAccountStatus(3, 2), bottomRight);
  EXPECT_EQ(StyleAccountStatusText(g->getAreaAccountStatus(Area(1, 1, 5, 5))),
            "esas_indexTopLeft,esas_indexTop,esas_indexLeft,esas_cellTopLeft,esas_cellTop,esas_cellLeft,"
            "esas_cellBottomRight");
  m(*g).showTopEdit = true;
  EXPECT_EQ(g->getCellAccountStatus(3, 2), bottomRight | StatusBit(esas_topEditChange));
}

TEST_F(GridScroll, RepaintMarksGoToThePanesDrawSlots) {
  const auto g = grid(10, 6, 2, 1);
  // The list holds one cell twice and two cells with a zero row or column. The slots must keep the
  // duplicate once and drop the zeros, as the index strips are not cells.
  for (auto [row, col] : {std::pair{1, 1}, {2, 3}, {5, 1}, {7, 4}, {7, 4}, {0, 3}, {3, 0}}) g->markCellDirty(row, col);
  EXPECT_EQ(slotCells(6), std::vector<std::string>{"1,1"});
  EXPECT_EQ(slotCells(7), std::vector<std::string>{"2,3"});
  EXPECT_EQ(slotCells(8), std::vector<std::string>{"5,1"});
  EXPECT_EQ(slotCells(9), std::vector<std::string>{"7,4"});
  // A repaint command marks the cell and flags its panes.
  for (auto& s : slots) s.Clear();
  TSytleChangeLink c;
  c.mode = scm_rePaintByOneCell;
  c.int32 = {4, 5};
  EXPECT_EQ(g->runStyleChangeLink(c), 0);
  EXPECT_EQ(slotCells(9), std::vector<std::string>{"4,5"});
  EXPECT_TRUE(m(*g).accountStatus.has(esas_cellBottomRight));

  // The border of a one-cell area at the corner: rows 1..2 by columns 1..2.
  for (auto& s : slots) s.Clear();
  g->markAreaBorderDirty(Area(1, 1, 1, 1));
  std::vector<std::string> all;
  for (int slot = 6; slot <= 9; ++slot)
    for (const std::string& cell : slotCells(slot)) all.push_back(cell);
  // Row 1 and row 2 are fixed, so column 1 goes to slot 6 and column 2 to slot 7. Sorting frees
  // the expectation from the slot order.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"1,1", "1,2", "2,1", "2,2"}));
  for (auto& s : slots) s.Clear();
  TIntegerArea disabled = Area(3, 4, 3, 4);
  disabled.enable = false;
  g->markAreaBorderDirty(disabled);
  g->markAreaBorderDirty(TIntegerArea());
  for (int slot = 6; slot <= 9; ++slot) EXPECT_TRUE(slotCells(slot).empty());
  // A larger area: its edges and the cells just outside them.
  g->markAreaBorderDirty(Area(3, 4, 5, 6));
  EXPECT_EQ(slotCells(9).size(), size_t(5 * 5 - 1)) << "rows 3..7 by columns 2..6 but the inner cell 5,4";
}

TEST_F(GridScroll, ADisposingPageMarksNothingButThePaneQueueStillTakesCells) {
  const auto g = grid(10, 6, 2, 1);
  g->setHtmlDispose(true);
  g->markCellDirty(5, 5);
  EXPECT_TRUE(slotCells(9).empty());
  // The dispose check sits in markCellDirty; this lower call skips it and queues the cell
  // directly.
  g->markPaneCellDirty(5, 5);
  EXPECT_EQ(slotCells(9), std::vector<std::string>{"5,5"});
}

TEST_F(GridScroll, DataTableRowsAndTheHoveredRow) {
  openPage("main.html");
  const auto g = bind("grid1"), other = bind("grid2");
  g->FGrid.initTable(1, 10, 4);
  other->FGrid.initTable(1, 3, 3);
  g->FLayuiStyle.enable = other->FLayuiStyle.enable = true;
  g->FLayuiStyle.header_rows = 1;
  g->FLayuiStyle.row_color = g->FLayuiStyle.row_check_color = 0xFFFFFFFF;
  g->FLayuiStyle.row_over_color = 0xFFEEEEEE;
  cycle();  // published
  EXPECT_TRUE(g->layuiRowColorDiffers());
  EXPECT_FALSE(other->layuiRowColorDiffers());
  g->markLayuiRowDirty(1);  // a header row
  EXPECT_TRUE(slotCells(9).empty());
  g->markLayuiRowDirty(3);
  EXPECT_EQ(slotCells(9), (std::vector<std::string>{"3,1", "3,2", "3,3", "3,4"}));
  EXPECT_TRUE(m(*g).accountStatus.has(esas_cellBottomRight));

  // The pointer over "g1_excel_cell_12_3".
  THtmlVcl cell;
  cell.ID = "grid1_excel_cell_12_3";
  cell.domBase.ID = "grid1";
  cell.area = {0, 0, 10, 10, 0, 0};
  g_htmlVcls->addOrEditVcl(cell);
  g_htmlVcls->updateNewUserVclList();
  g_domTree.TakeSnapshot();
  g_htmlVcls->UserCallMouseOver(0, 5, 5);
  ASSERT_EQ(g_htmlVcls->VclOver().ID, "grid1_excel_cell_12_3");
  // The row comes from the region's ID. It is 12 although the table has 10 rows, so it is not
  // checked against the row count.
  EXPECT_EQ(g->getLayuiHoverRow(), 12);
  EXPECT_EQ(other->getLayuiHoverRow(), 0);
  g->FLayuiStyle.enable = false;
  // The mode switch reaches getLayuiHoverRow only once a cycle has published the style.
  cycle();
  EXPECT_EQ(g->getLayuiHoverRow(), 0) << "only in data-table mode";
}

}  // namespace
