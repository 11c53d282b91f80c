// The drawing pipeline: its passes in order, the shared slots when the drawn grid changes,
// what stops a draw, the snapshot rebuild, the published regions, the empty-data placard,
// the cache blits and the selection frame.
#include <QPainter>

#include "draw_fixture.h"
#include "page/model/color.h"
#include "page/model/dom_tree.h"
#include "platform/dom_cache.h"
#include "sheet/grid/excel_draw_seam.h"

namespace {

using GridPipeline = GridDrawTest;

TEST_F(GridPipeline, PassesRunInTheirOrder) {
  const auto g = grid(10, 4);
  std::vector<std::string> passes;
  // The probe is a global that holds a reference to the local `passes`, so it has to be cleared
  // before this test returns.
  g_excelPassProbe = [&](const std::string& pass) { passes.push_back(pass); };
  frame([&] {
    g->FExcelStyle.b.showIndex = true;
    raise(*g, {esas_indexShowHide});
  });
  g_excelPassProbe = nullptr;
  // A name reports that the pass was reached, not that it painted: the index is shown here, which
  // leaves no edge handles, and edgeResizeHandles is still listed.
  EXPECT_EQ(passes, (std::vector<std::string>{"indexBars", "cells", "edgeResizeHandles", "selectFrame", "emptyData",
                                              "fixedPaneLines", "resizeGuideLine", "scrollBars"}));
}

TEST_F(GridPipeline, AnotherGridsDrawResetsTheSharedSlots) {
  const auto g1 = grid(10, 4);
  const auto g2 = grid(10, 4, 10, 20, 400, 300, "g2");
  cellAt(*g2, 1, 1).setValue("二");
  const QImage first = frame();
  // The link handle is read once and used after every switch of grids, so a reset has to empty the
  // list behind it and keep the handle valid.
  const uint64_t pane = g_domCacheDraw[9].vclLink;
  for (int i = 0; i < 2; ++i) {
    // The second argument names the element to draw. Two rounds make the slots change hands in
    // both directions more than once.
    EXPECT_EQ(frame({}, {"g2"}), frame({}, {"g2"})) << "unchanged grid: same page";
    const QImage again = frame();
    EXPECT_EQ(again, first) << "the slots were reset and g1 painted again";
    EXPECT_EQ(g_vcllink.asArray(pane).front().ID, "g1_excel_cell_1_1");
    EXPECT_EQ(g1->getVclByXY(15, 25).ID, "g1_excel_cell_1_1");
  }
}

TEST_F(GridPipeline, TheLastDrawnGridIsForgottenWithItsSlotsWhenItGoesOrTheManagerIsReleased) {
  const auto g = grid(10, 4);
  frame();
  cellAt(*g, 2, 2).setValue("live");
  // The cell was written directly and no flag is raised, so without this reset the next frame
  // would keep the old snapshot.
  clearExcelGlobals();  // the next draw of the same grid starts from empty caches
  frame();
  EXPECT_EQ(g->FGrid.getCellFromSnapshot(2, 2).FValue, "live") << "a full layout rebuilt the snapshot";
  ASSERT_GT(g_vcllink.linkNodeCount(g_domCacheDraw[9].vclLink), 0);
  current->freeExcelByDomID("g1");
  EXPECT_EQ(g_vcllink.linkNodeCount(g_domCacheDraw[9].vclLink), 0);
  EXPECT_TRUE(g_domCacheDraw[9].FCacheBmp->isNull());
}

TEST_F(GridPipeline, NothingIsDrawnForADisposedPageAMissingElementOrNoSheet) {
  const auto g = grid(10, 4);
  frame();
  const std::vector<std::string> before = regions(*g);
  ASSERT_FALSE(before.empty());
  QImage blank(pageW, pageH, QImage::Format_ARGB32_Premultiplied);
  blank.fill(Qt::white);
  // esas_size is raised below, so a repaint is due and only the disposed state holds it back.
  g->setHtmlDispose(true);
  EXPECT_EQ(frame([&] { raise(*g, {esas_size}); }), blank);
  g->setHtmlDispose(false);
  EXPECT_EQ(g->getVclByXY(15, 25).ID, "g1_excel_cell_1_1") << "the lists were not swapped";
  {
    QImage img = blank;
    // QImage shares its pixels until written to, so painting on img detaches it and `blank` stays
    // a white reference.
    QPainter p(&img);
    g->draw(&p, "nowhere");
    p.end();
    EXPECT_EQ(img, blank);
  }
  {
    TExcel::TLock l(*g);
    g->FGrid.FSI = 5;  // no valid current sheet
    QImage img = blank;
    QPainter p(&img);
    g->draw(&p, "g1");
    p.end();
    EXPECT_EQ(img, blank);
    // The valid sheet index has to be back before regions() reads the grid again.
    g->FGrid.FSI = 0;
  }
  EXPECT_EQ(regions(*g), before);
}

TEST_F(GridPipeline, TheSnapshotIsRebuiltOnlyWhenTheFlagsAskAndRegionsGiveTheBox) {
  const auto g = grid(4, 3);
  frame();
  // Writing through cellAt raises no flag, so the plain frame that follows must leave the
  // snapshot's cell empty.
  cellAt(*g, 2, 2).setValue("live");  // changed behind the snapshot's back
  frame();
  EXPECT_EQ(g->FGrid.getCellFromSnapshot(2, 2).FValue, "");
  frame([&] { raise(*g, {esas_rowsChange}); });
  EXPECT_EQ(g->FGrid.getCellFromSnapshot(2, 2).FValue, "live");
  const TDomStyleArea box = g->getVclBoxArea();
  // The box is the extent of the cells, not of the element: 3 columns of 90 and 4 rows of 40 give
  // 270 x 160.
  EXPECT_EQ((std::vector<float>{box.left, box.top, box.width, box.height}), (std::vector<float>{10, 20, 270, 160}));
}

TEST_F(GridPipeline, TheEmptyDataPlacardIsCentredAndScaled) {
  const TAlphaColor paper = ParseColorText("#f3f3f3");
  // At 300 x 200 the offsets 50 and 16 centre a 200 x 168 picture. At 100 x 84 it is halved and
  // fills the element, so the paper point (172, 80) moves to (86, 40). A height of 79 or a busy
  // progress display draws nothing.
  struct TCase {
    float w, h;
    bool busy;
    int32_t px, py;  // a point of the picture's paper; -1: nothing drawn
  } const cases[] = {
      {300, 200, false, 10 + 50 + 172, 20 + 16 + 80},  // scale 1, centred: the paper at (172, 80)
      {100, 84, false, 10 + 86, 20 + 40},              // scale 0.5
      {300, 79, false, -1, -1},
      {300, 200, true, -1, -1},
  };
  for (const TCase& c : cases) {
    const auto g = grid(1, 3, 10, 20, c.w, c.h);
    makeLayui(*g, 0, {{.field = "a"}, {.field = "b"}, {.field = "c"}});
    g_domTree.findDomInTree("g1")->addCurStyle("show-not-data", "1");
    g_pageModelHooks.isProgressBusy = [&] { return c.busy; };
    const QImage img = frame([&] { raise(*g, {esas_size}); });
    if (c.px < 0) {
      // Every pixel of the element is searched, and ASSERT stops at the first hit instead of
      // reporting thousands.
      for (int32_t y = 20; y < 20 + int32_t(c.h); ++y)
        for (int32_t x = 10; x < 10 + int32_t(c.w); ++x)
          ASSERT_NE(pixelAt(img, x, y), paper) << c.w << "x" << c.h << " at " << x << "," << y;
    } else {
      EXPECT_EQ(pixelAt(img, c.px, c.py), paper) << c.w << "x" << c.h;
    }
    // Each case builds its own "g1", so the old grid and its element must go first.
    current->freeAllExcel();
    g_domTree.init();
  }
}

TEST_F(GridPipeline, CacheShiftsRefuseFarScrollsAndOtherSizes) {
  const auto g = grid(20, 3);
  TExcel::TLock l(*g);
  TExcelPainter painter(*g);
  QImage cache(270, 400, QImage::Format_ARGB32_Premultiplied);
  cache.fill(Qt::red);
  const QImage before = cache;
  // The cache shows rows 1 to 10. Moving to 4 to 13 is refused, moving to 2 to 11 is accepted, and
  // a refusal must not touch a pixel.
  EXPECT_FALSE(painter.tryBlitScrollCache(cache, 1, 10, 4, 13, true, 270, 400)) << "three rows";
  EXPECT_FALSE(painter.tryBlitScrollCache(cache, 1, 10, 2, 11, true, 270, 360)) << "another size";
  EXPECT_EQ(cache, before);
  EXPECT_TRUE(painter.tryBlitScrollCache(cache, 1, 10, 2, 11, true, 270, 400));
  EXPECT_EQ(pixelAt(cache, 5, 5), 0xFFFF0000u);
  // A shift of one 40-pixel row leaves y = 360 to 399 uncovered, for the caller to paint the row
  // that came in.
  EXPECT_EQ(pixelAt(cache, 5, 365), 0xFFFFFFFFu) << "the uncovered row is left white";

  QImage page(100, 100, QImage::Format_ARGB32_Premultiplied);
  page.fill(Qt::white);
  QImage small(10, 10, QImage::Format_ARGB32_Premultiplied);
  small.fill(Qt::blue);
  small.setPixel(0, 0, qRgb(0, 255, 0));
  QPainter p(&page);
  // The crop of -4 is taken as 0, so the green marker pixel lands exactly on (20, 30). The whole
  // 10 x 10 picture is drawn, ending at (29, 39).
  TExcelPainter::blitExcelCache(&p, small, 20, 30, -4, -4, 0, 0, 0);
  p.end();
  EXPECT_EQ(pixelAt(page, 20, 30), 0xFF00FF00u) << "a negative crop starts at the corner";
  EXPECT_EQ(pixelAt(page, 29, 39), 0xFF0000FFu);
  EXPECT_EQ(pixelAt(page, 30, 40), 0xFFFFFFFFu);
}

TEST_F(GridPipeline, TheSelectionFrameIsInsetByOnePixel) {
  const TAlphaColor green = 0xFF00B050u;
  const auto g = grid(5, 5);
  {
    TExcel::TLock l(*g);
    g->FGrid.setOneColWidth(2, 20);
    g->FGrid.setOneRowHeight(2, 30);
    g->FGrid.setOneColWidth(3, 3);
  }
  const auto select = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
    TIntegerArea a;
    a.enable = true;
    a.left = l, a.top = t, a.right = r, a.bottom = b;
    g->setSelectAreaValue(a);
    return frame([&] { raise(*g, {esas_size}); });
  };
  // Cell (2, 2): page rectangle (100, 60) 20 x 30; the frame runs from (101, 61) to (119, 89).
  QImage img = select(2, 2, 2, 2);
  // The line is two pixels thick around its path: x = 101 inks columns 100 and 101, and x = 119
  // inks 118 and 119. Columns 102 and 120 must stay free.
  std::vector<QPoint> on{{100, 75}, {101, 75}, {118, 75}, {119, 75}, {110, 60}, {110, 61}, {110, 88}, {110, 89}};
  for (const QPoint& pt : on) EXPECT_EQ(pixelAt(img, pt.x(), pt.y()), green) << pt.x() << "," << pt.y();
  EXPECT_NE(pixelAt(img, 102, 75), green);
  EXPECT_NE(pixelAt(img, 120, 75), green);
  // Column 3 starts at 10 + 90 + 20 = 120. An inset of one pixel on both sides leaves a single
  // pixel of width, and no frame is drawn.
  img = select(3, 2, 3, 2);  // 3 pixels wide
  for (int32_t x = 115; x < 130; ++x) EXPECT_NE(pixelAt(img, x, 75), green) << x;
  makeLayui(*g, 0, {{.field = "a"}});
  // This is the selection that showed a frame above, so the mode is the only difference.
  img = select(2, 2, 2, 2);
  EXPECT_NE(pixelAt(img, 100, 75), green) << "no frame in data-table mode";
}

}  // namespace
