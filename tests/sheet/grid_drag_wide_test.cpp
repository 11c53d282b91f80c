// Drag options and remembered column widths, and the operations over a whole sheet: report
// tree row heights, the data table's border colour, the server function list and full
// visibility of a cell.
#include "grid_fixture.h"
#include "sheet/grid/option_text.h"

namespace {

// Checks how option text, style keys and stored text steer column widths and size dragging, and
// how operations over a whole sheet treat rows, cells and formulas. Tests work on a grid named
// "g1", plain or turned into a data table by makeLayui(), and compare the live table, the
// published snapshot, the stored string or the calls the page received. Setters such as setRows()
// need a drain() before their effect can be read, and shared fields are written inside a TLock
// scope.
class GridDragWide : public GridTest {
 protected:
  std::shared_ptr<TExcel> wideGrid(int32_t rows = 10, int32_t cols = 4) { return sizedGrid(rows, cols); }
  // Columns count from 1, and the widths come from the live table, not from the snapshot.
  static std::vector<int32_t> widths(TExcel& g) {
    std::vector<int32_t> out;
    for (int32_t c = 1; c <= g.FGrid.getColCountInMain(); ++c) out.push_back(g.FGrid.getColWidthInMain(c));
    return out;
  }
};

using Lines = std::vector<std::string>;

// A name without a value reads as "1", names match without regard to case, and the last match
// wins. An absent name and an empty value both give "", so a caller cannot tell them apart.
TEST(OptionText, ValuesByKeyWithEitherPairSeparator) {
  struct TCase {
    const char* text;
    const char* key;
    const char* sep;
    const char* value;
  };
  const TCase cases[] = {
      {"drag_size,remember_col_width=0", "drag_size", ",", "1"},
      {"drag_size,remember_col_width=0", "REMEMBER_COL_WIDTH", ",", "0"},
      {"rows =3,rows=4", "rows", ",", "4"},  // the first name keeps its blank
      {" Rows=  7 ,cols=2", "rows", ",", "7"},
      {"a:1 b:2 c", "b", " ", "2"},
      {"a:1 b:2 c", "c", " ", "1"},
      {"a=1 b=2", "a", " ", ""},  // with a blank separator pairs use ":"
      {"x=1;;y=名称", "y", ";", "名称"},
      {"", "a", ",", ""},
      {"a=", "a", ",", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(getOptionValue(c.text, c.key, c.sep), c.value) << c.text << " / " << c.key;
}

TEST_F(GridDragWide, DragSizeDefaultsByModeAndFollowsTheStyleKeys) {
  const auto g = wideGrid();
  // An empty key means no single setting changed: the value comes from the element's style or,
  // failing that, from the grid's mode.
  g->applyDragRememberStyle("", "");
  EXPECT_FALSE(g->FDragSize) << "a plain grid";
  makeLayui(*g, 1, {{.field = "a"}});
  // Clears the flags, so the one found below must have been set by applyDragRememberStyle itself.
  g->InitExcelStyleAccount();
  g->applyDragRememberStyle("", "");
  EXPECT_TRUE(g->FDragSize) << "a data table";
  EXPECT_TRUE(g->FExcelStyle.b.accountStatus.has(esas_cellBottomRight));
  g_domTree.findDomInTree("g1")->addCurStyle("drag-size", "false");
  g->applyDragRememberStyle("", "");
  EXPECT_FALSE(g->FDragSize);
  // Blanks, case and underscore instead of hyphen make no difference in the key, nor does case in
  // the value. The passed value wins over the "false" still in the element's style.
  g->applyDragRememberStyle(" Drag_Size ", "TRUE");
  EXPECT_TRUE(g->FDragSize);
  // A key that is neither setting leaves the current value alone.
  g->applyDragRememberStyle("other", "1");
  EXPECT_TRUE(g->FDragSize);
  // Through the grid's registry entry, as the page's style handler calls it.
  pageGridGetExcel("main.html", "g1")->applyDragRememberStyle("drag-size", "0");
  EXPECT_FALSE(g->FDragSize);
}

TEST_F(GridDragWide, RememberedWidthsAreKeptPerGridInBothModes) {
  const auto g = wideGrid();
  const std::string key = "excelcolw|main.html|g1";
  EXPECT_EQ(g->colWidthStorageKey(), key);
  // Switched on through the style key, the stored widths apply at once; parts that name no
  // column, a zero width or no ":" are skipped.
  storage[key] = " 1:70| 3:0 |9:50|x|2:abc|4:120 ";
  g->applyDragRememberStyle("remember-col-width", "1");
  // Of six parts only 1:70 and 4:120 count, with the blanks around them ignored; columns 2 and 3
  // keep the width of a new column.
  EXPECT_EQ(widths(*g), (std::vector<int32_t>{70, kNewColWidth, kNewColWidth, 120}));
  EXPECT_EQ(g->FGrid.getSnapshotColWidth(4), 120) << "a new snapshot is published";
  g->FGrid.setOneColWidth(2, 66);
  g->saveRememberedColWidth();
  // Saving writes all four columns, including column 3 that was never changed, and replaces the
  // untidy text read before.
  EXPECT_EQ(storage[key], "1:70|2:66|3:90|4:120");
  EXPECT_EQ(hookCalls(), (Lines{"storage " + key + " saved"}));

  // A data table keys its columns by field, the second of a field with "#2".
  const auto d = wideGrid();
  // Three fields on a sheet of four columns: the fourth has no field, so it can neither be looked
  // up nor saved.
  makeLayui(*d, 1, {{.field = "amount"}, {.field = "memo"}, {.field = "amount"}});
  // The index counts from 0, unlike the column numbers of the table: index 2 is the third column
  // and the second "amount". An index past the fields gives an empty key.
  EXPECT_EQ(d->layuiColRememberKey(2), "amount#2");
  EXPECT_EQ(d->layuiColRememberKey(0), "amount");
  EXPECT_EQ(d->layuiColRememberKey(5), "");
  storage[key] = "amount:150|amount#2:80|memo:0";
  d->applyDragRememberStyle("remember_col_width", "1");
  EXPECT_EQ(widths(*d), (std::vector<int32_t>{150, kNewColWidth, 80, kNewColWidth}));
  // The width has to reach the data table's own column record as well as the sheet, or the two
  // would disagree.
  EXPECT_EQ(d->FLayuiStyle.UseCellList[2]->n_width, 80);
  d->saveRememberedColWidth();
  EXPECT_EQ(storage[key], "amount:150|memo:90|amount#2:80");

  // Switched on by the element's style at initialisation, nothing is applied.
  const auto again = wideGrid();
  g_domTree.findDomInTree("g1")->addCurStyle("remember-col-width", "1");
  // With an empty key the style only switches remembering on; all four columns stay at the new
  // width.
  again->applyDragRememberStyle("", "");
  EXPECT_TRUE(again->FRememberColWidth);
  EXPECT_EQ(widths(*again), (std::vector<int32_t>(4, kNewColWidth)));
}

TEST_F(GridDragWide, ThePageHearsWidthsAndScrollingOnlyWhenTheyChange) {
  const auto g = wideGrid(10, 3);
  // Calls made while the page lacks the functions must not count as delivered: once they are
  // defined, the same unchanged widths are still reported.
  g->notifyColWidthChanged();
  g->notifyHScroll();
  EXPECT_TRUE(current->calls().empty()) << "the page has neither function";
  current->define("OnExcelColWidthChanged");
  current->define("OnExcelHScroll");
  g->notifyColWidthChanged();
  g->notifyColWidthChanged();
  g->notifyHScroll();
  g->notifyHScroll();
  g->FGrid.setOneColWidth(2, 50);
  {
    // The block ends the lock before the notifications that follow.
    TExcel::TLock lock(*g);
    g->FExcelStyle.b.ScrollerH.FScrollPos = 30;
  }
  g->notifyColWidthChanged();
  g->notifyHScroll();
  std::vector<std::string> seen;
  for (const auto& c : current->calls()) seen.push_back(c.name + " " + c.args[0] + " " + c.args[1]);
  // Six notifications after the functions exist give four calls, since each immediate repeat is
  // swallowed.
  EXPECT_EQ(seen, (Lines{"OnExcelColWidthChanged g1 1:90|2:90|3:90", "OnExcelHScroll g1 0",
                         "OnExcelColWidthChanged g1 1:90|2:50|3:90", "OnExcelHScroll g1 30"}));
}

TEST_F(GridDragWide, ReportTreeRowsOfClosedBranchesGetNoHeight) {
  struct TCase {
    const char* name;
    std::vector<bool> expand;  // of the rows at levels 1, 2, 3, 2
    int32_t startHeight, rowHeight;
    std::vector<int32_t> heights;
  };
  // Rows 3 to 6 have levels 1, 2, 3, 2. Closing the second hides only row 5, the level 3 row below
  // it; row 6 is back at level 2 and keeps its 30. A start row of height 0 gives 18 for all, and a
  // known row height of 22 wins over the start row's 30.
  const TCase cases[] = {
      {"first closed", {false, true, true, true}, 30, 0, {30, 0, 0, 0}},
      {"second closed", {true, false, true, true}, 30, 0, {30, 30, 0, 30}},
      {"start row without height", {true, true, true, true}, 0, 0, {18, 18, 18, 18}},
      {"a known row height", {true, true, true, true}, 30, 22, {22, 22, 22, 22}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto g = wideGrid();
    // Sets the height of the tree's first row, which the other open rows take over when rowHeight
    // is 0.
    g->FGrid.setOneRowHeight(3, c.startHeight);
    TReportTreeInfo& t = g->FReportTree;
    t.reset();
    t.active = true;
    t.startRow = 3;
    t.rowHeight = c.rowHeight;
    const uint16_t levels[] = {1, 2, 3, 2};
    for (size_t k = 0; k < 4; ++k) t.rows.push_back({levels[k], 0, c.expand[k]});
    g->InitExcelStyleAccount();
    g->applyReportTreeRowHeights();
    std::vector<int32_t> heights;
    for (int32_t r = 3; r <= 6; ++r) heights.push_back(g->FGrid.getRowHeightInMain(r));
    EXPECT_EQ(heights, c.heights);
    EXPECT_TRUE(g->FExcelStyle.b.accountStatus.has(esas_rowsChange));
    // Row 7 lies just past the four tree rows and must keep its height.
    EXPECT_EQ(g->FGrid.getRowHeightInMain(7), kNewRowHeight);
  }
}

TEST_F(GridDragWide, TheDataTablesBorderColourReachesEveryCell) {
  const auto g = wideGrid(3, 2);
  makeLayui(*g, 1, {{.field = "a"}, {.field = "b"}});
  g->applyLayuiBorderColor();
  // Cells count from 0 here, and passing false looks a cell up without creating it, so the check
  // itself makes none.
  EXPECT_TRUE(g->FGrid.getCellInMain(0, 0, false)->isDefault) << "no colour, nothing made";
  {
    TExcel::TLock lock(*g);
    g->FLayuiStyle.border_color = 0xFF112233;
  }
  // Applying the new row count also spreads the colour: the three old rows and the two added ones
  // must all carry it, with no further call to applyLayuiBorderColor().
  g->setRows(5);
  drain();
  for (int32_t r = 0; r < 5; ++r)
    for (int32_t c = 0; c < 2; ++c) {
      const TCell* cell = g->FGrid.getCellInMain(r, c, false);
      ASSERT_FALSE(cell->isDefault);
      EXPECT_EQ(cell->border.bottom.Color, 0xFF112233u);
    }
}

TEST_F(GridDragWide, ServerFunctionsAreListedFromThePublishedFormulas) {
  const auto g = wideGrid();
  {
    TExcel::TLock lock(*g);
    g->FGrid.setCellValue(0, 1, "=$余额(1001,1)+&发生额(\"1002\",2)");
    // The bracket is never closed, so this formula adds nothing to the list.
    g->FGrid.setCellValue(1, 0, "=$未闭合(1001");
    g->FGrid.setCellValue(2, 2, "$值(1)");  // a value, not a formula
    // The full-width sign marks a server function just as the plain one does, and is kept in the
    // listed text.
    g->FGrid.setCellValue(3, 3, "=＆本期(5)");
  }
  EXPECT_TRUE(g->getServerFunctionInExcel().empty()) << "not published yet";
  g->FGrid.createSnapshot();
  std::vector<std::string> found;
  for (const TExcelFunction& f : g->getServerFunctionInExcel())
    found.push_back(std::to_string(f.id) + " " + f.functionstr + " [" + f.value + "]");
  // Ids run from 0 across cells: the two functions of the first formula take 0 and 1, the one in
  // the fourth row takes 2.
  EXPECT_EQ(found, (Lines{"0 $余额(1001,1) []", "1 &发生额(\"1002\",2) []", "2 ＆本期(5) []"}));
}

TEST_F(GridDragWide, FullVisibilityFollowsTheScrollPositionAndTheFixedPanes) {
  const auto g = wideGrid(30, 10);
  g->setFixedRows(1);
  g->setFixedCols(1);
  drain();
  cycle();
  // Rows and columns count from 1 here, so row 0 is no cell and gives false.
  EXPECT_FALSE(g->cellIsDrawInHtml(0, 1));
  EXPECT_TRUE(g->cellIsDrawInHtml(2, 2));
  // At 90 px a column, column 9 starts 8 * 90 = 720 px in.
  EXPECT_FALSE(g->cellIsDrawInHtml(2, 9)) << "right of the view";
  EXPECT_FALSE(g->cellIsDrawInHtml(25, 2)) << "below the view";
  {
    TExcel::TLock lock(*g);
    // At 40 px a row, row 12 spans 440 to 480, which becomes 40 to 80 after this scroll, right
    // below the fixed first row. Row 3 ends at 120 and is gone, even in the fixed column.
    g->FExcelStyle.b.ScrollerV.FScrollPos = 400;
  }
  EXPECT_FALSE(g->cellIsDrawInHtml(3, 1)) << "a fixed column scrolled out vertically";
  EXPECT_TRUE(g->cellIsDrawInHtml(1, 2)) << "a fixed row";
  EXPECT_TRUE(g->cellIsDrawInHtml(12, 1));
}

}  // namespace
