// The cell panes and the index bars: which slots a sheet uses, merged areas, the dirty-cell
// and scrolled repaints against a full repaint, right fixed columns, and the index.
#include <functional>

#include "draw_fixture.h"
#include "page/model/color.h"
#include "page/model/html_vcls.h"
#include "platform/dom_cache.h"

namespace {

using GridPanes = GridDrawTest;
using GridIndex = GridDrawTest;

const TAlphaColor kIndexFill = 0xFFDFE3E8u;      // rgb(223,227,232)
const TAlphaColor kIndexSelected = 0xFFFFE998u;  // rgb(255,233,152)

TEST_F(GridPanes, ASheetWithoutFixedPartsUsesOnlyTheScrollPane) {
  const auto g = grid(10, 4);
  frame();
  for (int32_t s : {6, 7, 8}) {
    EXPECT_TRUE(g_domCacheDraw[s].FCacheBmp == nullptr || g_domCacheDraw[s].FCacheBmp->isNull()) << s;
    EXPECT_EQ(g_vcllink.linkNodeCount(g_domCacheDraw[s].vclLink), 0) << s;
  }
  EXPECT_GT(g_vcllink.linkNodeCount(g_domCacheDraw[9].vclLink), 0);
}

TEST_F(GridPanes, AMergedAreaIsPaintedOnceWithItsSummedSize) {
  const auto g = grid(6, 4);
  {
    TExcel::TLock l(*g);
    TIntegerArea m;
    m.enable = true;
    m.left = 2, m.top = 2, m.right = 3, m.bottom = 3;
    g->FGrid.mergeCell(m);
    cellAt(*g, 2, 2).backGroundColor = 0xFF00FF00u;
  }
  const QImage img = frame();
  const std::vector<std::string> r = regions(*g);
  EXPECT_EQ(std::count(r.begin(), r.end(), "g1_excel_cell_2_2@100,60,180,80"), 1);
  for (const char* gone : {"g1_excel_cell_2_3@", "g1_excel_cell_3_2@", "g1_excel_cell_3_3@"})
    EXPECT_TRUE(std::none_of(r.begin(), r.end(), [gone](const std::string& s) { return s.rfind(gone, 0) == 0; }));
  EXPECT_EQ(std::count(r.begin(), r.end(), "g1_excel_cell_2_4@280,60,90,40"), 1) << "the next column keeps its place";
  EXPECT_EQ(pixelAt(img, 250, 120), 0xFF00FF00u);
  EXPECT_EQ(g->getVclByXY(250, 120).ID, "g1_excel_cell_2_2");
}

// Changing one cell repaints it alone at its recorded place; the page equals a full repaint.
TEST_F(GridPanes, ADirtyCellRepaintEqualsAFullRepaint) {
  const auto g = grid(30, 5);
  frame();
  const std::vector<std::string> before = regions(*g);
  TVekArray<TPosition>& dirty = g_domCacheDraw[9].SelectAffectedCell;
  const QImage partial = frame([&] { g->setCellValue(3, 2, "改了"); });
  EXPECT_EQ(dirty.Count(), 0);
  EXPECT_EQ(regions(*g), before);
  const QImage full = frame([&] { raise(*g, {esas_size}); });
  EXPECT_EQ(partial, full);
  EXPECT_EQ(regions(*g), before);
  // A dirty cell that was never laid out makes the pane repaint whole.
  const QImage forced = frame([&] {
    TExcel::TLock l(*g);
    cellAt(*g, 2, 2).setValue("新");
    addAffectedCell(dirty, 2, 2);
    addAffectedCell(dirty, 29, 5);  // below the view
    raise(*g, {esas_cellBottomRight});
  });
  EXPECT_EQ(forced, frame([&] { raise(*g, {esas_size}); }));
}

// A scroll of one row shifts the cached panes and paints the rows that came in.
TEST_F(GridPanes, AShiftedCacheEqualsAFullRepaint) {
  for (bool index : {false, true}) {
    SCOPED_TRACE(index ? "with index" : "without index");
    const auto g = grid(40, 4);
    for (int32_t r = 1; r <= 40; ++r) cellAt(*g, r, 1).setValue("行" + std::to_string(r));
    frame([&] {
      g->FExcelStyle.b.showIndex = index;
      raise(*g, {esas_indexShowHide, esas_size});
    });
    for (int32_t px : {40, -40, 40, 80}) {
      SCOPED_TRACE(px);
      g->userScrollExcelByPx(1, px);
      const QImage shifted = frame();
      const std::vector<std::string> shiftedRegions = regions(*g);
      const QImage full = frame([&] { raise(*g, {esas_size}); });
      EXPECT_EQ(shifted, full);
      EXPECT_EQ(shiftedRegions, regions(*g));
    }
    current->freeAllExcel();
    g_domTree.init();
  }
}

// Whatever moved the rows in a frame (a scroll by part of a row, a value changed as the view
// scrolled, a row deleted), the page shows the grid's current rows: it equals a full repaint.
TEST_F(GridPanes, WhatAGridDrawsIsItsCurrentRows) {
  struct TCase {
    const char* name;
    std::function<void(TExcel&)> before;  // a frame of its own first, when set
    std::function<void(TExcel&)> change;
  };
  const std::vector<TCase> cases = {
      {"scrolled by part of a row", {}, [](TExcel& g) { g.userScrollExcelByPx(1, 13); }},
      {"scrolled back by part of a row", {}, [](TExcel& g) { g.userScrollExcelByPx(1, -27); }},
      {"scrolled down past the partly shown row", {}, [](TExcel& g) { g.userScrollExcelByPx(1, 57); }},
      {"a shown value changed as the view scrolled", {},
       [](TExcel& g) {
         g.setCellValue(8, 1, "改了");
         g.userScrollExcelByPx(1, 40);
       }},
      // The row was drawn before the scroll took it out of view: it is not painted where
      // another row now stands.
      {"a value changed in a row scrolled out of view", [](TExcel& g) { g.userScrollExcelByPx(1, 120); },
       [](TExcel& g) { g.setCellValue(2, 1, "滚出去了"); }},
      {"a row deleted", {}, [](TExcel& g) { g.deleteRow(3); }},
      {"a column deleted", {}, [](TExcel& g) { g.deleteCol(1); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto g = grid(40, 4);
    for (int32_t r = 1; r <= 40; ++r)
      for (int32_t col = 1; col <= 4; ++col)
        cellAt(*g, r, col).setValue("行" + std::to_string(r) + "列" + std::to_string(col));
    frame([&] { raise(*g, {esas_size}); });
    g->userScrollExcelByPx(1, 45);
    frame();
    if (c.before) frame([&] { c.before(*g); });
    const QImage drawn = frame([&] { c.change(*g); });
    const std::vector<std::string> drawnRegions = regions(*g);
    EXPECT_EQ(drawn, frame([&] { raise(*g, {esas_size}); })) << "stale cells stayed on the page";
    EXPECT_EQ(drawnRegions, regions(*g));
    current->freeAllExcel();
    g_domTree.init();
  }
}

TEST_F(GridPanes, RightFixedColumnsAreClippedToTheirPaneAndZeroRowsTakeNoSpace) {
  const auto g = grid(20, 8);
  {
    TExcel::TLock l(*g);
    g->setFixedRowColCount(1, 1, 1);
    g->FGrid.setOneRowHeight(3, 0);
    cellAt(*g, 4, 8).backGroundColor = 0xFF00FF00u;
    cellAt(*g, 1, 8).backGroundColor = 0xFFFF0000u;
    cellAt(*g, 2, 8).backGroundColor = 0xFF00FFFFu;
    cellAt(*g, 4, 1).backGroundColor = 0xFF0000FFu;
  }
  frame([&] { raise(*g, {esas_FixedRowsChange, esas_FixedColsChange, esas_size}); });
  // Rows 1, 2, 4: row 4 sits right under row 2 in the left pane and in the right column.
  const QImage img = frame([&] { g->userScrollExcelByPx(1, 20); });
  const int32_t rightLeft = 10 + 400 - 90;
  EXPECT_EQ(pixelAt(img, rightLeft + 45, 20 + 40 + 40 + 20 - 20 + 5), 0xFF00FF00u);
  EXPECT_EQ(pixelAt(img, 10 + 45, 20 + 40 + 40 + 20 - 20 + 5), 0xFF0000FFu);
  // Row 2 is scrolled half above the scrolling area: the right column cuts it at y = 60.
  EXPECT_EQ(pixelAt(img, rightLeft + 45, 58), 0xFFFF0000u);
  EXPECT_EQ(pixelAt(img, rightLeft + 45, 62), 0xFF00FFFFu);
  const std::vector<std::string> r = regions(*g);
  EXPECT_EQ(std::count_if(r.begin(), r.end(), [](const std::string& s) { return s.rfind("g1_excel_cell_1_8@", 0) == 0; }),
            1);
}

TEST_F(GridIndex, LettersNumbersHighlightsStripsAndHover) {
  const auto g = grid(20, 6);
  TIntegerArea sel;
  sel.enable = true;
  sel.left = 2, sel.right = 3, sel.top = 1, sel.bottom = 20;
  g->setSelectAreaValue(sel);
  QImage img = frame([&] {
    g->FExcelStyle.b.showIndex = true;
    raise(*g, {esas_indexShowHide, esas_size});
  });
  // Columns start at x = 10 + 40; letters bar y = 20 .. 50; rows start at y = 50.
  EXPECT_EQ(pixelAt(img, 50 + 5, 22), kIndexFill) << "A";
  EXPECT_EQ(pixelAt(img, 50 + 90 + 5, 22), kIndexSelected) << "B";
  EXPECT_EQ(pixelAt(img, 50 + 180 + 5, 22), kIndexSelected) << "C";
  EXPECT_EQ(pixelAt(img, 50 + 270 + 5, 22), kIndexFill) << "D";
  EXPECT_FALSE(inkBox(img, QRect(50 + 30, 25, 30, 20), kIndexFill).isEmpty()) << "the letter A";
  EXPECT_FALSE(inkBox(img, QRect(20, 50 + 10, 20, 20), kIndexSelected).isEmpty()) << "the number 1";
  EXPECT_EQ(g->getVclByXY(50 + 90 - 3, 30).ID, "g1_excel_index_hs_1");
  EXPECT_EQ(g->getVclByXY(50 + 90 - 6, 30).ID, "g1_excel_index_h_1");
  EXPECT_EQ(g->getVclByXY(20, 50 + 40 - 2).ID, "g1_excel_index_vs_1");
  EXPECT_EQ(g->getVclByXY(20, 22).ID, "g1_excel_index_null");
  EXPECT_EQ(g->getVclByXY(20, 22).value[0], "");
  EXPECT_EQ(g->getHtmlVcl("g1_excel_index_h_3").value[0], "3");

  // Hovering the corner turns it yellow when the corner is next repainted.
  THtmlVcl corner = g->getHtmlVcl("g1_excel_index_null");
  g_htmlVcls->addOrEditVcl(corner);
  g_htmlVcls->updateNewUserVclList();
  g_htmlVcls->UserCallMouseOver({}, 20, 22);
  img = frame([&] { raise(*g, {esas_indexTopLeft}); });
  EXPECT_EQ(pixelAt(img, 15, 22), kIndexSelected);

  // Scrolled one column: the first letter box is B, at the scroll pane's left.
  img = frame([&] { g->userScrollExcelByPx(2, 90); });
  EXPECT_EQ(g->getVclByXY(50 + 10, 30).ID, "g1_excel_index_h_2");
  EXPECT_EQ(pixelAt(img, 50 + 5, 22), kIndexSelected);
}

TEST_F(GridIndex, FixedColumnsAreHighlightedAndDataTablesHaveNoIndex) {
  const auto g = grid(20, 6);
  {
    TExcel::TLock l(*g);
    g->setFixedRowColCount(1, 1, 0);
  }
  TIntegerArea sel;
  sel.enable = true;
  sel.left = sel.right = 1;
  sel.top = 1, sel.bottom = 20;
  g->setSelectAreaValue(sel);
  QImage img = frame([&] {
    g->FExcelStyle.b.showIndex = true;
    raise(*g, {esas_indexShowHide, esas_size, esas_FixedColsChange, esas_FixedRowsChange});
  });
  EXPECT_EQ(pixelAt(img, 50 + 5, 22), kIndexSelected) << "fixed column A";
  EXPECT_EQ(pixelAt(img, 50 + 95, 22), kIndexFill);
  EXPECT_EQ(g->getVclByXY(50 + 45, 30).ID, "g1_excel_index_h_1");

  makeLayui(*g, 1, {{.field = "a"}});
  img = frame([&] { raise(*g, {esas_size}); });
  for (const std::string& r : regions(*g)) EXPECT_EQ(r.find("_excel_index_"), std::string::npos) << r;
}

}  // namespace
