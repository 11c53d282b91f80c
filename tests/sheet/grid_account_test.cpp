// The layout accounting pass: its edge cases, the fitting of cell buttons, and incremental
// passes agreeing with a pass from scratch after random changes.
#include <random>
#include <sstream>

#include "grid_fixture.h"
#include "support/fake_text_engine.h"
#include "support/log_capture.h"

namespace {

// Checks the metrics that accountExcelStyle writes into FExcelStyle.b. The table-driven cases
// change one thing on a freshly bound 400 x 300 grid, run one pass and read the results, while the
// random test applies queued commands through cycle() and compares the grid with a second one
// built from its current sizes. Flags in accountStatus tell a pass what changed, so a test either
// raises them by hand or relies on the command, the style reader or the pass itself to do so.
// MetricsText makes a difference readable, Computed makes whole structs comparable, and Walk gives
// an independent answer for the visible ranges.
std::string MetricsText(const PTExcelStyleBase& b) {
  std::ostringstream o;
// The field's path is turned into text beside its value, nested ones such as
// ScrollerH.ScrollOffset included, so a failed string comparison shows which metric differs.
#define QH_FIELD(f) o << #f << "=" << b.f << " ";
  QH_FIELD(WidthDraw) QH_FIELD(HeightDraw) QH_FIELD(HeightToolBar) QH_FIELD(topEditTop) QH_FIELD(topEditHeight)
  QH_FIELD(IndexWidth) QH_FIELD(IndexHeight) QH_FIELD(IndexTop) QH_FIELD(ScrollerAreaBeginCol)
  QH_FIELD(ScrollerAreaEndCol) QH_FIELD(ScrollerH.FScrollPos) QH_FIELD(ScrollerH.ScrollOffset)
  QH_FIELD(ScrollerAreaBeginRow) QH_FIELD(ScrollerAreaEndRow) QH_FIELD(ScrollerV.FScrollPos)
  QH_FIELD(ScrollerV.ScrollOffset) QH_FIELD(cellScrolBmpWidth) QH_FIELD(cellScrolBmpHeight)
  QH_FIELD(CellTopLeftFiexdAreaLeft) QH_FIELD(CellTopLeftFiexdAreaTop) QH_FIELD(CellLeftFiexdAreaLeft)
  QH_FIELD(CellLeftFiexdAreaTop) QH_FIELD(CellTopFiexdAreaLeft) QH_FIELD(CellTopFiexdAreaTop)
  QH_FIELD(CellScorllAreaLeft) QH_FIELD(CellScorllAreaTop) QH_FIELD(CellsWidthAll) QH_FIELD(CellsHeightAll)
  QH_FIELD(CellsWidthDraw) QH_FIELD(CellsHeightDraw) QH_FIELD(FixedLeftWidthAll) QH_FIELD(FIxedRightWidthAll)
  QH_FIELD(FixedHeightAll)
#undef QH_FIELD
  return o.str();
}

// The metrics a pass computes: without the flags and the painter's cache state.
PTExcelStyleBase Computed(PTExcelStyleBase b) {
  // Flags tell how a grid reached its state, not what the state is, so two grids with equal
  // metrics may hold different ones. The parameter is a copy, which leaves the live grid's flags
  // in place for its next pass.
  b.accountStatus.clear();
  // Only the cache fields are reset; FScrollPos and ScrollOffset stay, because they are results
  // the comparison has to cover.
  for (TScrollerVInfo* s : {&b.ScrollerV, &b.ScrollerH}) {
    s->FCacheValid = false;
    s->FLastScrollPos = s->LastBegin = s->LastEnd = 0;
  }
  return b;
}

// The range the pass must find, walked row by row (column by column) over the live sizes.
struct TWalk {
  // Both ends are inclusive and count from 1; offset is how many pixels of the begin row lie
  // before the view's edge.
  int32_t begin, end, offset;
  bool operator==(const TWalk&) const = default;
};
// Finds the first row that reaches past pos, then adds rows until the view is filled. With ten
// rows of 40, pos 100 and view 300, rows 1 and 2 end at 80, so row 3 begins the range with offset
// 20; eight rows are needed to reach 320, which gives 3..10 +20.
TWalk Walk(int32_t first, int32_t last, int32_t pos, int32_t view, const std::function<int32_t(int32_t)>& size) {
  // This is also the answer when last is below first: fixed rows 3 in a table of 2 rows give 4..4
  // with offset 0.
  TWalk w{first, first, 0};
  // The sums are 64 bits wide so that adding many 32-bit sizes cannot overflow.
  int64_t s = 0;
  for (int32_t r = first; r <= last; ++r) {
    // The comparison is strict, so a position on a boundary belongs to the next row: with rows of
    // 40, pos 80 begins at row 3 with offset 0. A row of height 0 ending at pos is passed over as
    // well.
    if (s + size(r) > pos) {
      w.begin = r;
      w.offset = int32_t(std::max<int64_t>(0, pos - s));
      int64_t t = 0;
      for (int32_t r2 = r; r2 <= last; ++r2) {
        // The end is stored before the test, so a row that is only partly in view still counts as
        // visible.
        w.end = r2;
        t += size(r2);
        // The hidden part of the begin row uses up some of its height, so the rows together must
        // cover the view plus the offset.
        if (t >= int64_t{view} + w.offset) break;
      }
      return w;
    }
    s += size(r);
    // If pos lies at or past the end of the content, the loop runs out with the range resting on
    // the last row and offset 0.
    w.begin = w.end = r;
  }
  return w;
}
// Lets a failed comparison print a range as "3..10 +20" instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const TWalk& w) {
  return o << w.begin << ".." << w.end << " +" << w.offset;
}

// Its grids have already been through one cycle, so a test starts from settled metrics and sees
// only what its own change does.
class GridAccount : public GridTest {
 protected:
  // "g1": 400 x 300, rows x cols of 40 x 90, accounted once.
  std::shared_ptr<TExcel> grid(int32_t rows = 10, int32_t cols = 5) {
    // The page has to be open first, because binding an element without a page creates no grid.
    openPage("main.html");
    const auto g = bind("g1");
    g->FGrid.initTable(1, rows, cols);
    g->FGrid.createSnapshot();
    cycle();
    return g;
  }
  // Returns a reference, so tests can write flags, switches and scroll positions straight into the
  // metrics the next pass reads.
  static PTExcelStyleBase& m(TExcel& g) { return g.FExcelStyle.b; }
};

// The default table is 10 x 40 = 400 high and 5 x 90 = 450 wide against a view of 400 x 300, so it
// can scroll by 100 down and 50 across. The expected numbers below follow from these sizes.
TEST_F(GridAccount, EdgeCases) {
  struct TCase {
    const char* name;
    // Runs before the one pass the loop makes; a check may alter the grid further and run more
    // passes of its own.
    std::function<void(TExcel&, TDom&)> change;
    std::function<void(TExcel&)> check;
  };
  const TCase cases[] = {
      {"a hidden element keeps its last size until the size flag",
       [](TExcel& g, TDom& d) {
         // Two passes are involved: the one here has no size flag and keeps 400 although the
         // element is now 200 wide, while the loop's pass finds esas_size and takes 200 even
         // though the element is still hidden.
         d.drawStyle.FDisplay = "none";
         d.drawStyle.FShowArea.width = 200;
         g.accountExcelStyle();
         EXPECT_EQ(m(g).WidthDraw, 400);
         m(g).accountStatus.add(esas_size);
       },
       [](TExcel& g) { EXPECT_EQ(m(g).WidthDraw, 200); }},
      {"a resized element is laid out again",
       [](TExcel&, TDom& d) { d.drawStyle.FShowArea.height = 200.5f; },
       [](TExcel& g) {
         EXPECT_EQ(m(g).HeightDraw, 200);  // halves to even
         EXPECT_EQ(m(g).CellsHeightDraw, 200);
         // The case raises no flag itself, so this shows that the pass compared the element's size
         // with the last one and added esas_size.
         EXPECT_TRUE(m(g).accountStatus.has(esas_size));
       }},
      {"fewer rows than the fixed rows",
       [](TExcel& g, TDom&) {
         g.FGrid.setFixedRowColCountInMain(3, -1, -1);
         g.FGrid.setRowColCount(2, -1, -1);
         m(g).accountStatus.add(esas_rowsChange);
       },
       [](TExcel& g) {
         // The first scrolling row would be 3 + 1 = 4, beyond the 2 existing rows, so the range
         // folds onto 4..4 and the height of 0 is what tells that nothing scrolls.
         EXPECT_EQ(m(g).ScrollerAreaBeginRow, 4);
         EXPECT_EQ(m(g).ScrollerAreaEndRow, 4);
         EXPECT_EQ(m(g).cellScrolBmpHeight, 0);
         // Computed again by the next pass without a flag.
         g.FGrid.setRowColCount(6, -1, -1);
         // Without this the row-change flag from before would still be set and could be what
         // triggers the new height. Rows 4 to 6 scroll now, three of 40.
         m(g).accountStatus.clear();
         g.accountExcelStyle();
         EXPECT_EQ(m(g).cellScrolBmpHeight, 3 * 40);
       }},
      {"every column fixed",
       [](TExcel& g, TDom&) {
         g.FGrid.setFixedRowColCountInMain(-1, 5, -1);
         m(g).accountStatus.add(esas_FixedColsChange);
       },
       [](TExcel& g) {
         // Columns express an empty range differently from rows: the end, 5, lies before the
         // begin, 6, instead of folding onto it. Code looping from begin to end then draws no
         // column.
         EXPECT_EQ(m(g).ScrollerAreaBeginCol, 6);
         EXPECT_EQ(m(g).ScrollerAreaEndCol, 5);
         EXPECT_EQ(m(g).cellScrolBmpWidth, 0);
       }},
      {"a position past the content is clamped",
       [](TExcel& g, TDom&) {
         m(g).ScrollerV.FScrollPos = 5000;
         m(g).ScrollerH.FScrollPos = -7;
         m(g).accountStatus.add(esas_scroolY);
         m(g).accountStatus.add(esas_scroolX);
       },
       [](TExcel& g) {
         // 400 of content less 300 of view leaves 100 as the largest position, and the negative
         // one across becomes 0. Position 100 is 20 pixels into row 3, which starts at 80, and the
         // view then reaches exactly to the end of row 10.
         EXPECT_EQ(m(g).ScrollerV.FScrollPos, 400 - 300);
         EXPECT_EQ(m(g).ScrollerH.FScrollPos, 0);
         EXPECT_EQ(m(g).ScrollerAreaBeginRow, 3);
         EXPECT_EQ(m(g).ScrollerV.ScrollOffset, 20);
         EXPECT_EQ(m(g).ScrollerAreaEndRow, 10);
       }},
      {"scrolled to a row boundary",
       [](TExcel& g, TDom&) {
         m(g).ScrollerV.FScrollPos = 80;
         m(g).accountStatus.add(esas_scroolY);
       },
       [](TExcel& g) {
         EXPECT_EQ(m(g).ScrollerAreaBeginRow, 3);
         EXPECT_EQ(m(g).ScrollerV.ScrollOffset, 0);
         EXPECT_EQ(m(g).ScrollerAreaEndRow, 10);
         // The bitmap holds whole rows: the view is 300 high, but the eight rows touched by it
         // make 320.
         EXPECT_EQ(m(g).cellScrolBmpHeight, 8 * 40);
       }},
      {"the toolbar's default height and the bars",
       [](TExcel& g, TDom&) {
         m(g).showToolBar = m(g).showIndex = m(g).showTopEdit = true;
         // A height of 0 means none was given, and the shown toolbar then takes 100.
         m(g).HeightToolBarSocure = 0;
         m(g).accountStatus.add(esas_toolBarSize);
         m(g).accountStatus.add(esas_indexShowHide);
       },
       [](TExcel& g) {
         EXPECT_EQ(m(g).HeightToolBar, 100);
         // The bars stack from the top: toolbar to 100, edit line of 40 to 140, index header of 30
         // to 170, then the cells. That leaves 130 for rows, and since three of 40 make only 120,
         // the fourth is visible in part.
         EXPECT_EQ(m(g).topEditTop, 100);
         EXPECT_EQ(m(g).IndexTop, 140);
         EXPECT_EQ(m(g).CellsHeightDraw, 300 - 100 - 40 - 30);
         EXPECT_EQ(m(g).CellsWidthDraw, 400 - 40);
         EXPECT_EQ(m(g).CellScorllAreaTop, 170);
         EXPECT_EQ(m(g).CellScorllAreaLeft, 40);
         EXPECT_EQ(m(g).ScrollerAreaEndRow, 4) << "the shorter view shows fewer rows";
       }},
      {"a data table shows the toolbar only with its inherited switch",
       [](TExcel& g, TDom&) {
         g.FLayuiStyle.enable = true;
         m(g).showToolBar = true;
         m(g).HeightToolBarSocure = 50;
         m(g).accountStatus.add(esas_toolBarSize);
       },
       [](TExcel& g) {
         // The pass changes the switch itself, not just the height, so the 50 asked for takes
         // nothing from the cells.
         EXPECT_FALSE(m(g).showToolBar);
         EXPECT_EQ(m(g).HeightToolBar, 0);
         EXPECT_EQ(m(g).CellsHeightDraw, 300);
       }},
      {"a paged data table leaves room for its pager",
       [&](TExcel& g, TDom&) {
         g.FLayuiStyle.enable = true;
         g.FLayuiStyle.isPage = true;
         g.FLayuiStyle.limit = 1;
         m(g).accountStatus.add(esas_pagelimitChange);
       },
       [](TExcel& g) {
         // The pager takes 60 of the 300. Both a limit above 0 and isPage are needed for that, and
         // the two changes below drop one condition each.
         EXPECT_EQ(m(g).CellsHeightDraw, 240);
         g.FLayuiStyle.limit = 0;
         m(g).accountStatus.add(esas_pagelimitChange);
         g.accountExcelStyle();
         EXPECT_EQ(m(g).CellsHeightDraw, 300);
         // A limit without a pager (a statement fetched whole) keeps no room for a pager it
         // never draws: its last rows were hidden under the empty band.
         g.FLayuiStyle.limit = 100;
         g.FLayuiStyle.isPage = false;
         m(g).accountStatus.add(esas_pagelimitChange);
         g.accountExcelStyle();
         EXPECT_EQ(m(g).CellsHeightDraw, 300);
       }},
      {"fixed panes move the origins",
       [](TExcel& g, TDom&) {
         // The arguments are rows, left columns and right columns, giving bands of 2 x 40 = 80
         // above and 90 on each side.
         g.FGrid.setFixedRowColCountInMain(2, 1, 1);
         m(g).accountStatus.add(esas_FixedRowsChange);
         m(g).accountStatus.add(esas_FixedColsChange);
       },
       [](TExcel& g) {
         EXPECT_EQ(m(g).FixedHeightAll, 80);
         EXPECT_EQ(m(g).FixedLeftWidthAll, 90);
         EXPECT_EQ(m(g).FIxedRightWidthAll, 90);
         EXPECT_EQ(m(g).CellTopFiexdAreaLeft, 90);
         EXPECT_EQ(m(g).CellLeftFiexdAreaTop, 80);
         EXPECT_EQ(m(g).CellScorllAreaLeft, 90);
         EXPECT_EQ(m(g).CellScorllAreaTop, 80);
         // Of five columns the first and the last are fixed, so 2 to 4 remain to scroll.
         EXPECT_EQ(m(g).ScrollerAreaBeginCol, 2);
         EXPECT_EQ(m(g).ScrollerAreaEndCol, 4) << "the right fixed column is not in the scrolling pane";
       }},
      {"the fields no pass keeps stay zero",
       [](TExcel& g, TDom&) { m(g).accountStatus.add(esas_size); },
       [](TExcel& g) {
         EXPECT_EQ(m(g).pageTop + m(g).VScrollLeft + m(g).VScrollDivTop + m(g).VScrollDivHeight + m(g).VScrollY, 0);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto g = grid();
    TDom& dom = *g_domTree.findDomInTree("g1");
    // Flags left by the set-up cycle would hide a missing one, so the pass starts with nothing but
    // what the case raises.
    m(*g).accountStatus.clear();
    c.change(*g, dom);
    g->accountExcelStyle();
    c.check(*g);
    // Both the grid and its element go, since binding "g1" again with the old grid in place would
    // return it with the previous case's settings.
    current->freeAllExcel();
    g_domTree.deleteChildNodeAndSelf("g1");
  }
}

// A pass reads its flags without consuming them, so emptying them before the next round is the
// caller's task, done by InitExcelStyleAccount in the regular cycle.
TEST_F(GridAccount, ThePassKeepsItsFlagsAndAsksThePageToPlaceTheGridsTips) {
  const auto g = grid();
  // The set-up cycle may have placed tips already; only the pass below is to be counted.
  current->tipsPlaced.clear();
  m(*g).accountStatus.add(esas_rowsChange);
  g->accountExcelStyle();
  EXPECT_TRUE(m(*g).accountStatus.has(esas_rowsChange));
  EXPECT_EQ(current->tipsPlaced, std::vector<std::string>{"g1"});
  // A disposing page's grid takes no part.
  g->setHtmlDispose(true);
  // Flag and new width are both present, so only the dispose state can hold the width at 400. They
  // are still pending when it is lifted, and the next pass takes 100.
  m(*g).accountStatus.add(esas_size);
  g_domTree.findDomInTree("g1")->drawStyle.FShowArea.width = 100;
  g->accountExcelStyle();
  EXPECT_EQ(m(*g).WidthDraw, 400);
  // The published copy follows the pass.
  g->setHtmlDispose(false);
  g->accountExcelStyle();
  EXPECT_EQ(g->publishedMetrics().WidthDraw, 100);
}

// The page switching a bar or a fixed pane through the element's style: the next cycle's
// layout pass reads the keys and the grid is laid out again in that cycle.
TEST_F(GridAccount, BarsAndPanesSwitchedByTheElementsStyleAreLaidOut) {
  const auto g = grid();
  TDom& dom = *g_domTree.findDomInTree("g1");
  dom.addCurStyle("show-index", "1");
  dom.addCurStyle("fixed-rows", "2");
  // The order matters: this empties the flags, reading the style raises new ones and the account
  // call works from them. Emptying after the read would lose the changes.
  ExcelManager()->InitExcelStyleAccount();
  g->parseExcelStyleCode();  // the page's layout pass
  ExcelManager()->accountExcelStyleData();
  EXPECT_EQ(m(*g).IndexWidth, 40);
  // The index column takes 40 of the 400. Down the page, the index header of 30 comes before the
  // two fixed rows of 40.
  EXPECT_EQ(m(*g).CellsWidthDraw, 360);
  EXPECT_EQ(m(*g).FixedHeightAll, 80);
  EXPECT_EQ(m(*g).CellScorllAreaTop, 30 + 80);
  // Read again unchanged: nothing to lay out.
  ExcelManager()->InitExcelStyleAccount();
  g->parseExcelStyleCode();
  // The style keys are still on the element, so reading them raises flags only where a value
  // differs from the one in force.
  EXPECT_EQ(m(*g).accountStatus.get(), 0u);
}

// Buttons are taken from the left while they fit into the column width less 10. When one does not
// fit, an overflow mark of 20 must go in, and if less than 20 is left the last shown button gives
// up its place. The total counts the shown buttons plus the mark, if there is one.
TEST_F(GridAccount, CellButtonsFitTheirColumnWithAnOverflowMark) {
  // Text is measured by the fake engine here, so the expected widths do not depend on installed
  // fonts.
  TFakeTextScope text;
  const auto g = grid(3, 3);
  g->FLayuiStyle.enable = true;
  const auto buttons = [](std::vector<std::pair<uint8_t, const char*>> list) {
    std::vector<TCellButton> out;
    for (auto [style, what] : list) {
      TCellButton b;
      // Style 1 carries text and ends 24 + 7 = 31 wide; styles 2 and 3 carry a 16 pixel icon and
      // end 21 wide. Style 0 gets width 0 and is not shown.
      b.buttonstyle = style;
      if (style == 1) {
        b.text = what;
        b.textfont.size = 12;  // two Chinese characters: 24 wide, 15 high
      } else {
        b.ico.size = 16;
      }
      out.push_back(b);
    }
    return out;
  };
  struct TCase {
    int32_t colWidth;
    std::vector<TCellButton> list;
    // One show(width) pair per button, in list order. At width 80 there are 70 to use: 31 + 21
    // leaves 18, the third button needs 31, and 18 is too little for the mark, so the second is
    // hidden and the total is 31 + 20 = 51.
    std::string shows;
    int32_t total;
  } cases[] = {
      {100, buttons({{1, "编辑"}, {2, ""}, {0, ""}, {3, ""}}), "1(31)1(21)0(0)1(21)", 73},
      {60, buttons({{1, "编辑"}, {2, ""}}), "0(31)0(21)", 20},       // less than 20 left: the first goes too
      {80, buttons({{1, "编辑"}, {2, ""}, {1, "删除"}}), "1(31)0(21)0(31)", 51},
      {90, buttons({{1, "编辑"}, {2, ""}, {1, "删除"}}), "1(31)1(21)0(31)", 72},  // 28 left: the mark fits
      {20, buttons({{2, ""}}), "0(21)", 20},
  };
  for (const TCase& c : cases) {
    // Created anew for each case, so that exactly one line is expected per call.
    TLogCapture log;
    g->FGrid.setOneColWidth(2, c.colWidth);
    // The cell lookup counts from 0 while column widths and the layout call count columns from 1,
    // so this is the cell in column 2.
    TCell* cell = g->FGrid.getCellInMain(1, 1, true);
    cell->cellButtonlist = c.list;
    // The layout goes by this flag and not by the list, so a list without it would be skipped.
    cell->setOnOff(kCellHasButtons, true);
    g->accountLayuiColIcoAndTextButton(2, 0);
    std::string shows;
    for (const TCellButton& b : cell->cellButtonlist)
      shows += std::string(b.show ? "1" : "0") + "(" + std::to_string(b.width) + ")";
    EXPECT_EQ(shows, c.shows) << c.colWidth;
    for (const TCellButton& b : cell->cellButtonlist) {
      // A button of style 0 has no size to check. Text keeps its measured height of 15, and icon
      // buttons are square.
      if (b.width > 0) {
        EXPECT_EQ(b.Height, b.buttonstyle == 1 ? 15 : b.width);
      }
    }
    EXPECT_EQ(cell->cellButtonWidth, c.total) << c.colWidth;
    EXPECT_EQ(log.On("cellbutton"),
              std::vector<std::string>{"accountLayuiColIcoAndTextButton col=2 可用宽=" +
                                       std::to_string(c.colWidth - 10) + " 按钮数=" + std::to_string(c.list.size()) +
                                       " 各按钮show(宽)=" + c.shows + " 合计=" + std::to_string(c.total)});
  }
  // Cells without the flag, rows past the end and columns past the last are left alone.
  TCell* cell = g->FGrid.getCellInMain(1, 1, false);
  cell->setOnOff(kCellHasButtons, false);
  // A value no layout here would produce, so finding it again proves that none of the three calls
  // wrote to the cell.
  cell->cellButtonWidth = 99;
  g->accountLayuiColIcoAndTextButton(2, 2);
  g->accountLayuiColIcoAndTextButton(2, 9);
  g->accountLayuiColIcoAndTextButton(4, 0);
  EXPECT_EQ(cell->cellButtonWidth, 99);
  // Outside data-table mode nothing is logged.
  g->FLayuiStyle.enable = false;
  // With the flag back on, the mode is the only reason left for the log to stay empty.
  cell->setOnOff(kCellHasButtons, true);
  TLogCapture log;
  g->accountLayuiColIcoAndTextButton(2, 2);
  EXPECT_TRUE(log.On("cellbutton").empty());
}

// After any sequence of changes, each followed by one cycle, the metrics kept up by flags
// equal those of the same table accounted from scratch.
TEST_F(GridAccount, IncrementalPassesAgreeWithAPassFromScratch) {
  openPage("main.html");
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Each seed has its own generator, so the seed in the trace is enough to replay a failing
    // sequence with the same build.
    std::mt19937 rnd(seed);
    const auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rnd); };
    // The previous seed's grid must go first, or bind would hand it back under the same id.
    current->freeAllExcel();
    const auto g = bind("inc", 420, 310);
    TDom& dom = *g_domTree.findDomInTree("inc");
    // No rows at all is a valid start, but there is at least one column.
    g->FGrid.initTable(1, pick(0, 30), pick(1, 10));
    g->FGrid.setFixedRowColCountInMain(pick(0, 3), pick(0, 2), pick(0, 2));
    m(*g).showIndex = pick(0, 1) == 1;
    m(*g).showTopEdit = pick(0, 1) == 1;
    m(*g).showToolBar = pick(0, 1) == 1;
    m(*g).showSheelNameBar = pick(0, 1) == 1;
    m(*g).HeightToolBarSocure = pick(0, 1) * 60;
    // Copied before the first pass, as a pass may write to a switch (a data table turns
    // showToolBar off), and the scratch grid needs the values as they were set.
    const PTExcelStyleBase shows = m(*g);
    g->FGrid.createSnapshot();
    cycle();
    for (int step = 0; step < 40; ++step) {
      std::string what;
      // Commands are queued and take effect in the cycle below. The ranges reach past the table on
      // purpose: rows that do not exist, more fixed rows than rows, rows of height 0 and scrolling
      // beyond both ends.
      switch (pick(0, 8)) {
        case 0: what = "setRows"; g->setRows(pick(0, 40)); break;
        case 1: what = "setCols"; g->setCols(pick(1, 12)); break;
        case 2: what = "setFixedRows"; g->setFixedRows(pick(0, 5)); break;
        case 3: what = "setFixedCols"; g->setFixedCols(pick(0, 4)); break;
        case 4: what = "setOneRowHeight"; g->setOneRowHeight(pick(1, 30), pick(0, 90)); break;
        case 5: what = "scroll"; g->userScrollExcelByPx(pick(1, 2), pick(-300, 300)); break;
        case 6: what = "scrollToRow"; g->scrollToRow(pick(1, 45)); break;
        case 7: what = "wheel"; g->userScrollExcel(pick(1, 2), pick(-480, 480)); break;
        default:
          what = "resize";
          // Written straight to the element without a command or flag, so the pass has to notice
          // the new size itself.
          dom.drawStyle.FShowArea.width = float(pick(50, 900));
          dom.drawStyle.FShowArea.height = float(pick(50, 700));
          break;
      }
      cycle();

      // The same table, accounted once.
      element("scratch" + std::to_string(step), "excel", "", dom.drawStyle.FShowArea.width,
              dom.drawStyle.FShowArea.height);
      // The id must match the element just made, because the pass takes the grid's size from it.
      TDomBase base;
      base.ID = "scratch" + std::to_string(step);
      TExcel scratch("main.html|" + base.ID, base);
      // The same sizes and counts as they stand (also a sheet left without rows keeps its widths).
      TExcelTable& t = scratch.FGrid;
      t.initTable(1, 0, 0);
      const TExcelTaleSheetBase& liveBase = g->FGrid.FSheets[size_t(g->FGrid.FSI)].base;
      t.FSheets[0].base.assigned(liveBase);
      // The cell grid has to have the dimensions of the copied counts, since the two are used
      // together.
      t.FSheets[0].FGrid.assign(size_t(liveBase.rowCount()), std::vector<int32_t>(size_t(liveBase.colCount()), -1));
      const int32_t rows = liveBase.rowCount();
      PTExcelStyleBase& s = scratch.FExcelStyle.b;
      s.showIndex = shows.showIndex;
      s.showTopEdit = shows.showTopEdit;
      s.showToolBar = shows.showToolBar;
      s.showSheelNameBar = shows.showSheelNameBar;
      s.HeightToolBarSocure = shows.HeightToolBarSocure;
      // A position is the outcome of all earlier steps and cannot be derived from the table, so it
      // is handed over before the scratch pass.
      s.ScrollerV.FScrollPos = m(*g).ScrollerV.FScrollPos;
      s.ScrollerH.FScrollPos = m(*g).ScrollerH.FScrollPos;
      scratch.accountExcelStyle();
      // Both ranges are those of the row-by-row walk.
      const PTExcelStyleBase& im = m(*g);
      TExcelTable& live = g->FGrid;
      // Live and scratch grids run the same code and would agree on a shared mistake; the walk is
      // written separately and would not.
      EXPECT_EQ((TWalk{im.ScrollerAreaBeginRow, im.ScrollerAreaEndRow, im.ScrollerV.ScrollOffset}),
                Walk(std::max(live.getFixedRowsInMain() + 1, 1), rows, im.ScrollerV.FScrollPos, g->getScrollViewH(),
                     [&](int32_t r) { return live.getRowHeightInMain(r); }))
          << "after step " << step << " (" << what << ")";
      const int32_t firstCol = std::max(live.getFixedLeftColsInMain() + 1, 1), lastCol = g->getLastScrollCol();
      // With every column fixed the pass ends before it begins, as in 6..5, whereas the walk would
      // answer 6..6. Rows need no such guard because both fold onto the first row.
      if (lastCol >= firstCol) {
        EXPECT_EQ((TWalk{im.ScrollerAreaBeginCol, im.ScrollerAreaEndCol, im.ScrollerH.ScrollOffset}),
                  Walk(firstCol, lastCol, im.ScrollerH.FScrollPos, g->getScrollViewW(),
                       [&](int32_t c) { return live.getColWidthInMain(c); }))
            << "after step " << step << " (" << what << ")";
      }
      const std::string a = MetricsText(m(*g)), b = MetricsText(s);
      // Stops at the first step that differs, as later ones would only repeat it. The text goes
      // first because it names the field; the struct comparison after it also covers fields the
      // text leaves out.
      ASSERT_EQ(a, b) << "after step " << step << " (" << what << ")";
      ASSERT_TRUE(Computed(m(*g)) == Computed(s)) << "after step " << step << " (" << what << ")";
      // This grid was built directly and not through bind, so the test disposes of it itself,
      // before its element goes.
      scratch.dispose();
      g_domTree.deleteChildNodeAndSelf(base.ID);
    }
  }
}

}  // namespace
