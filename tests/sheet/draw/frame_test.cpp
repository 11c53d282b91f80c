// The frame around the cells on offscreen images: thumb sizes, the fixed pane dividers,
// the scroll bars and their regions, the resize guide and the top edit bar.
#include "draw_fixture.h"
#include "page/model/color.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "page/model/scroller_drag.h"

namespace {

const TAlphaColor kDivider = 0xFF228B22u;  // rgb(34,139,34)
const TAlphaColor kGuide = 0xFFDEB887u;
const TAlphaColor kEditBack = 0xFFEEEEEEu;

// Pixels of exactly that colour within the area.
int32_t countColour(const QImage& img, const QRect& area, TAlphaColor colour) {
  // Both loops include the far edge, because QRect::bottom() is top + height - 1.
  int32_t n = 0;
  for (int32_t y = area.top(); y <= area.bottom(); ++y)
    for (int32_t x = area.left(); x <= area.right(); ++x) n += pixelAt(img, x, y) == colour;
  return n;
}

// The rows agree with length = track * track / (track + maxScroll), raised to 24 and then capped
// at the track, and offset = travel * pos / maxScroll. For 50/50 at 25 the length is 2500 / 100 =
// 25, the travel 25 and the offset 12.5, which is expected as 12.
TEST(GridScrollThumb, LengthTravelAndOffset) {
  struct Case {
    int32_t track, maxScroll, pos, length, travel, offset;
  } cases[] = {
      {100, 100, 0, 50, 50, 0},      // half the content shows: half the track
      {100, 100, 100, 50, 50, 50},   // at the end the thumb ends the track
      {50, 50, 25, 25, 25, 12},      // 12.5 goes to the even neighbour
      {100, 100000, 0, 24, 76, 0},   // a very long sheet still gets 24 pixels
      {10, 10, 5, 10, 0, 0},         // never longer than the track
      {100, 1, 1, 99, 1, 1},
  };
  for (const Case& c : cases) {
    const TExcel::TScrollThumb t = TExcel::scrollThumb(c.track, c.maxScroll, c.pos);
    EXPECT_EQ(t.length, c.length) << c.track << "/" << c.maxScroll;
    EXPECT_EQ(t.travel, c.travel) << c.track << "/" << c.maxScroll;
    EXPECT_EQ(t.offset, c.offset) << c.track << "/" << c.maxScroll << "@" << c.pos;
  }
}

class GridFrame : public GridDrawTest {
 protected:
  void TearDown() override {
    // The drag state is global, so it is cleared even when a test stopped at a failed assertion in
    // mid-drag.
    g_scrollerDrag.reset();
    GridDrawTest::TearDown();
  }
  // Pointer over the grid's first cell.
  void hover(TExcel& g) {
    // The cell's region must exist already, so a frame has to be drawn before hovering. A failed
    // ASSERT here leaves this helper but not the calling test.
    const THtmlVcl cell = g.getHtmlVcl(g.excelDomID() + "_excel_cell_1_1");
    ASSERT_FALSE(cell.ID.empty());
    g_htmlVcls->addOrEditVcl(cell);
    g_htmlVcls->updateNewUserVclList();
    g_htmlVcls->UserCallMouseOver({}, cell.area.left + 3, cell.area.top + 3);
    ASSERT_EQ(g_htmlVcls->VclOver().domBase.ID, g.excelDomID());
  }
  // A region that is not in the list comes back with an empty ID.
  static bool hasRegion(TExcel& g, const std::string& id) { return !g.getHtmlVcl(id).ID.empty(); }
};

TEST_F(GridFrame, DividersFollowTheFixedPanes) {
  const auto g = grid(20, 6);
  // A reference, so after each frame it reads the measures of that frame.
  const PTExcelStyleBase& b = g->FExcelStyle.b;
  QImage img = frame([&] { raise(*g, {esas_size}); });
  EXPECT_EQ(countColour(img, img.rect(), kDivider), 0) << "no fixed rows or columns";

  img = frame([&] {
    // The arguments are fixed rows, fixed left columns and fixed right columns, in that order.
    g->FGrid.setFixedRowColCountInMain(1, 0, 0);
    raise(*g, {esas_size});
  });
  // Measures are relative to the grid, so its default position (10, 20) is added to get page
  // pixels.
  const int32_t lineY = 20 + b.CellScorllAreaTop, lineX = 10 + b.IndexWidth;
  // The line stops where the six columns end when they are narrower than the drawn cell area.
  const int32_t length = std::min(b.CellsWidthDraw, g->FGrid.getColsWidthForCount(6));
  EXPECT_EQ(countColour(img, QRect(0, lineY, pageW, 1), kDivider), length) << "fixed rows: the horizontal line";
  EXPECT_EQ(pixelAt(img, lineX, lineY), kDivider);
  // The whole image holds as many divider pixels as that single row, which rules out a vertical
  // line or a thicker one.
  EXPECT_EQ(countColour(img, img.rect(), kDivider), length) << "and nothing else";

  img = frame([&] {
    g->FGrid.setFixedRowColCountInMain(1, 1, 0);
    raise(*g, {esas_size});
  });
  const int32_t colX = 10 + b.IndexWidth + b.FixedLeftWidthAll;
  // Sampled 60 pixels below the index top, away from the horizontal line; the next column must
  // differ, so the line does not spread to the right.
  EXPECT_EQ(pixelAt(img, colX, 20 + b.IndexTop + 60), kDivider) << "fixed columns: the vertical line";
  EXPECT_NE(pixelAt(img, colX + 1, 20 + b.IndexTop + 60), kDivider);
}

TEST_F(GridFrame, BarsShowOnlyWhileHoveredWithTheirRegionsAndValues) {
  const auto g = grid(200, 30);
  frame([&] { raise(*g, {esas_size}); });
  EXPECT_FALSE(hasRegion(*g, "g1_excel_vscroller_div")) << "pointer elsewhere";
  EXPECT_FALSE(hasRegion(*g, "g1_excel_hscroller_div"));

  hover(*g);
  // The position changes without raising a flag, and the thumb region must still follow it in this
  // frame.
  frame([&] { g->FExcelStyle.b.ScrollerV.FScrollPos = 40; });
  const PTExcelStyleBase& b = g->FExcelStyle.b;
  const int32_t viewH = g->getScrollViewH(), maxY = g->getScrollMaxY();
  const TExcel::TScrollThumb t = TExcel::scrollThumb(viewH, maxY, 40);
  const THtmlVcl v = g->getHtmlVcl("g1_excel_vscroller_div");
  ASSERT_EQ(v.vclClassify, hvc_excel_vscroller);
  // The bar is 15 pixels wide and lies against the right edge of the drawn grid.
  const int32_t X = 10 + b.WidthDraw - 15, Y = 20 + b.CellScorllAreaTop;
  EXPECT_EQ(v.area.left, X);
  EXPECT_EQ(v.area.top, Y + t.offset);
  EXPECT_EQ(v.area.width, 15);
  EXPECT_EQ(v.area.height, t.length);
  // Guards the test itself: with a zero offset the check of the top would also pass for a thumb
  // that ignores the position.
  EXPECT_GT(t.offset, 0);
  // The region carries the position, the largest position and the thumb's travel as text, which is
  // what a drag needs to turn pixels into scroll.
  EXPECT_EQ(v.value, (std::array<std::string, 4>{"40", std::to_string(maxY), std::to_string(t.travel), "1"}));
  // The page name is the part of the key before the first '|'.
  EXPECT_EQ(v.webname, g->DictKey().substr(0, g->DictKey().find('|')));
  EXPECT_EQ(v.domBase.ID, "g1");

  const THtmlVcl h = g->getHtmlVcl("g1_excel_hscroller_div");
  ASSERT_EQ(h.vclClassify, hvc_excel_hscroller);
  EXPECT_EQ(h.area.height, 15);
  EXPECT_EQ(h.area.left, 10 + b.CellScorllAreaLeft) << "at scroll 0 the thumb starts the track";
  EXPECT_EQ(h.area.top, 20 + b.CellScorllAreaTop + viewH - 15);
  EXPECT_EQ(h.value[1], std::to_string(g->getScrollMaxX()));

  // A drag of this grid's bar keeps them with the pointer elsewhere; the element id in any case.
  g_htmlVcls->UserCallMouseOver({}, 490, 390);
  TScrollerDragState drag;
  drag.active = true;
  // The grid's id is "g1", so the upper case here proves that the match ignores case.
  drag.domID = "G1";
  g_scrollerDrag.set(drag);
  frame();
  EXPECT_TRUE(hasRegion(*g, "g1_excel_vscroller_div"));
  // With the drag gone and the pointer still at (490, 390), outside the grid, nothing holds the
  // bars any longer.
  g_scrollerDrag.reset();
  frame();
  EXPECT_FALSE(hasRegion(*g, "g1_excel_vscroller_div"));
}

TEST_F(GridFrame, NoBarWhereNothingScrollsTheViewIsTooLowOrTheStyleHidesIt) {
  auto g = grid(3, 3);
  // Two frames are needed: the first lays out the cell region that hover looks up, the second
  // draws with the pointer there.
  frame([&] { raise(*g, {esas_size}); });
  hover(*g);
  frame();
  ASSERT_EQ(g->getScrollMaxY(), 0);
  EXPECT_FALSE(hasRegion(*g, "g1_excel_vscroller_div")) << "the content fits";
  EXPECT_FALSE(hasRegion(*g, "g1_excel_hscroller_div"));

  g = grid(300, 30, 10, 20, 400, 300, "g2");
  // The key is set on the element before its first frame, and the id differs from the first grid
  // so that each has its own style.
  g_domTree.findDomInTree("g2")->addCurStyle("show-hscroller", "0");
  frame([&] { raise(*g, {esas_size}); }, {"g2"});
  hover(*g);
  frame({}, {"g2"});
  // The columns do overflow, so the missing horizontal bar can come from the style key and not
  // from fitting content.
  ASSERT_GE(g->getScrollMaxX(), 1);
  EXPECT_TRUE(hasRegion(*g, "g2_excel_vscroller_div"));
  EXPECT_FALSE(hasRegion(*g, "g2_excel_hscroller_div")) << "show-hscroller 0";
  EXPECT_EQ(g_domTree.findDomInTree("g2")->getStyleInTree("show-vscroller", "", true), "")
      << "the vertical bar needs no key";

  // A grid 18 pixels high leaves a viewport under the 20 pixel limit, while 300 rows make sure
  // there is something to scroll.
  g = grid(300, 30, 10, 20, 400, 18, "g3");
  frame([&] { raise(*g, {esas_size}); }, {"g3"});
  hover(*g);
  frame({}, {"g3"});
  ASSERT_LT(g->getScrollViewH(), 20);
  ASSERT_GE(g->getScrollMaxY(), 1);
  EXPECT_FALSE(hasRegion(*g, "g3_excel_vscroller_div")) << "a viewport lower than 20 pixels";
}

TEST_F(GridFrame, AFixedRightPaneEndsTheHorizontalTrack) {
  const auto g = grid(10, 30);
  frame([&] {
    // Two columns are fixed on the right, none on the left and no rows.
    g->FGrid.setFixedRowColCountInMain(0, 0, 2);
    raise(*g, {esas_size});
  });
  hover(*g);
  const QImage img = frame();
  const PTExcelStyleBase& b = g->FExcelStyle.b;
  ASSERT_GE(b.FIxedRightWidthAll, 1);
  // The track ends where the right pane begins: the right edge of the cells less the width of the
  // pane.
  const int32_t right = 10 + b.CellTopLeftFiexdAreaLeft + b.CellsWidthDraw - b.FIxedRightWidthAll;
  const int32_t y = 20 + b.CellScorllAreaTop + g->getScrollViewH() - 15;
  const THtmlVcl h = g->getHtmlVcl("g1_excel_hscroller_div");
  ASSERT_FALSE(h.ID.empty());
  const int32_t w = right - (10 + b.CellScorllAreaLeft);
  // Travel is the track less the thumb, so a track running on under the right pane would give
  // another number here.
  EXPECT_EQ(h.value[2], std::to_string(w - TExcel::scrollThumb(w, g->getScrollMaxX(), 0).length));
  // Sampled 3 pixels to either side of the end, at half the height of the 15 pixel bar.
  EXPECT_NE(pixelAt(img, right - 3, y + 7), pixelAt(img, right + 3, y + 7)) << "the track ends there";
}

TEST_F(GridFrame, TheResizeGuideStaysAtTheStripOrFollowsThePointer) {
  const auto g = grid(10, 4);
  frame([&] { raise(*g, {esas_size}); });
  THtmlVcl strip = regionOf("g1_excel_edge_hs_2", "g1", hvc_excel_ColWidthRowHeightChange);
  strip.webname = g->DictKey().substr(0, g->DictKey().find('|'));
  // The strip's own edge (150, 30) and the press point (152, 40) differ on purpose, so that the
  // guide is seen to keep the grip offset.
  strip.area.left = 150, strip.area.top = 30, strip.area.width = 5, strip.area.height = 20;
  THtmlVcl over;
  bool column = false;
  float pos = 0;
  strip.mouse_x = 152, strip.mouse_y = 40;
  ASSERT_TRUE(g->resizeGuide(strip, over, column, pos));
  EXPECT_TRUE(column);
  // An `over` with an empty ID counts as no movement, so the guide rests on the strip's left edge
  // and not at the pointer's 152.
  EXPECT_EQ(pos, 150) << "no hovered region: at the strip";
  over.ID = "g1_excel_cell_1_3";
  over.mouse_x = 182, over.mouse_y = 45;
  ASSERT_TRUE(g->resizeGuide(strip, over, column, pos));
  // The edge moves as far as the pointer did: 150 + (182 - 152) = 180.
  EXPECT_EQ(pos, 180);
  THtmlVcl rows = strip;
  // The id decides the direction: "_hs_" gave a column guide, "_vs_" gives a row guide, measured
  // vertically as 30 + (45 - 40) = 35.
  rows.ID = "g1_excel_index_vs_3";
  ASSERT_TRUE(g->resizeGuide(rows, over, column, pos));
  EXPECT_FALSE(column);
  EXPECT_EQ(pos, 35);
  // Each refusal changes one field of a fresh copy of the strip, so page name, element id and
  // region kind are shown to matter separately.
  THtmlVcl other = strip;
  other.webname = "another";
  EXPECT_FALSE(g->resizeGuide(other, over, column, pos)) << "same element id on another page";
  other = strip;
  other.domBase.ID = "g2";
  EXPECT_FALSE(g->resizeGuide(other, over, column, pos));
  other = strip;
  other.vclClassify = hvc_excel_cell;
  EXPECT_FALSE(g->resizeGuide(other, over, column, pos));

  // Drawn: a vertical guide at the pressed strip's edge.
  pressOn(strip);
  const QImage img = frame();
  const PTExcelStyleBase& b = g->FExcelStyle.b;
  const THtmlVcl down = g_htmlVcls->VclDown();
  ASSERT_EQ(down.ID, strip.ID);
  const THtmlVcl hovered = g_htmlVcls->VclOver();
  // The same rule as above, applied to whatever region the pointer is over after the press.
  const int32_t x = int32_t(150 + (hovered.ID.empty() ? 0 : hovered.mouse_x - down.mouse_x));
  EXPECT_EQ(countColour(img, QRect(x, 0, 1, pageH), kGuide), b.IndexHeight + b.CellsHeightDraw);
  // The total equals the count in column x, so the guide is one pixel wide and spans the index row
  // and the cells.
  EXPECT_EQ(countColour(img, img.rect(), kGuide), b.IndexHeight + b.CellsHeightDraw);
}

class GridTopEdit : public GridFrame {
 protected:
  std::shared_ptr<TExcel> bar() {
    const auto g = grid(10, 6, 10, 20, 460, 300);
    frame([&] {
      g->FExcelStyle.b.showTopEdit = true;
      // Both flags are raised because showing the bar also takes height away from the cells.
      raise(*g, {esas_size, esas_topEditBarShowHide});
    });
    return g;
  }
  // The pixels of the text box's inside, as ink against white.
  QRect textInk(const QImage& img, TExcel& g) {
    const PTExcelStyleBase& b = g.FExcelStyle.b;
    // The 36 pixel boxes are centred in the bar; a bar 40 high would put them 2 pixels below its
    // top.
    const int32_t top = 20 + b.topEditTop + (b.topEditHeight - 36) / 2;
    // One pixel inside the box on each side, so its border does not count as ink: left 186 + 1,
    // width 196 + 2 less than the grid's, height 36 - 2.
    return inkBox(img, QRect(10 + 187, top + 1, b.WidthDraw - 198, 34), 0xFFFFFFFFu);
  }
  QRect nameInk(const QImage& img, TExcel& g) {
    const PTExcelStyleBase& b = g.FExcelStyle.b;
    const int32_t top = 20 + b.topEditTop + (b.topEditHeight - 36) / 2;
    // The name box is filled with the bar's colour, so ink is measured against that and not
    // against white.
    return inkBox(img, QRect(10 + 11, top + 1, 148, 34), kEditBack);
  }
  QImage select(TExcel& g, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return frame([&] {
      TIntegerArea a;
      // Columns come first here, unlike in cellAt: select(g, 1, 4, 1, 4) is A4, the cell made by
      // cellAt(g, 4, 1).
      a.setarea(left, top, right, bottom);
      a.enable = true;
      g.setSelectAreaValue(a);
      // Without this flag the bar would keep the picture of the previous frame.
      raise(g, {esas_topEditChange});
    });
  }
};

TEST_F(GridTopEdit, NamesTextsAndTheRegion) {
  const auto g = bar();
  const PTExcelStyleBase& b = g->FExcelStyle.b;
  ASSERT_GT(b.topEditHeight, 0);
  cellAt(*g, 1, 1).setValue("甲乙");
  cellAt(*g, 4, 1).setValue("3");
  cellAt(*g, 4, 1).FFunction = "=A5+1";
  QImage img = frame();
  EXPECT_EQ(pixelAt(img, 10 + 5, 20 + b.topEditTop + 2), kEditBack);
  EXPECT_TRUE(nameInk(img, *g).isEmpty()) << "no selection: no name";
  EXPECT_TRUE(textInk(img, *g).isEmpty());

  const THtmlVcl r = g->getHtmlVcl("g1_topEdit_celltext");
  ASSERT_EQ(r.vclClassify, hvc_excel_topEdit_celltext);
  const int32_t top = 20 + b.topEditTop + (b.topEditHeight - 36) / 2;
  EXPECT_EQ(r.area.left, 10 + 186);
  EXPECT_EQ(r.area.top, top);
  EXPECT_EQ(r.area.width, b.WidthDraw - 196);
  EXPECT_EQ(r.area.height, 36);
  EXPECT_TRUE(r.isEdit);
  // The edit area lies 5 pixels inside the box on both sides: 186 + 5 = 191, and a width smaller
  // by 10.
  EXPECT_EQ(r.editarea.left, 10 + 191);
  EXPECT_EQ(r.editarea.width, b.WidthDraw - 206);

  EXPECT_EQ(g->topEditCellName(), "");
  const QImage one = select(*g, 1, 1, 1, 1);
  EXPECT_EQ(g->topEditCellName(), "A1");
  EXPECT_FALSE(nameInk(one, *g).isEmpty());
  const QRect valueInk = textInk(one, *g);
  ASSERT_FALSE(valueInk.isEmpty());
  // The text starts at least 5 pixels inside the edit area.
  EXPECT_GE(valueInk.left(), 10 + 196);

  const QImage area = select(*g, 1, 1, 2, 2);
  EXPECT_EQ(g->topEditCellName(), "A1:B2");
  EXPECT_GT(nameInk(area, *g).width(), nameInk(one, *g).width());
  EXPECT_TRUE(textInk(area, *g).isEmpty()) << "an area shows no text";

  TIntegerArea merged;
  merged.setarea(1, 1, 2, 2);
  g->FGrid.mergeCell(merged);
  const QImage mergedImg = select(*g, 1, 1, 2, 2);
  EXPECT_EQ(g->topEditCellText(), "甲乙") << "exactly one merged area shows its first cell";
  // The same ink box as for A1 alone, so the merged area draws the same text at the same place.
  EXPECT_EQ(textInk(mergedImg, *g), valueInk);

  select(*g, 1, 4, 1, 4);
  EXPECT_EQ(g->topEditCellText(), "=A5+1") << "the formula, not its result";
  // C3 was never filled by this test, and asking for its text must give an empty string.
  select(*g, 3, 3, 3, 3);
  EXPECT_EQ(g->topEditCellText(), "") << "no cell, no text";
}

TEST_F(GridTopEdit, EmptyUnderTheEditorAndCopiedUntilFlagged) {
  const auto g = bar();
  cellAt(*g, 1, 1).setValue("甲乙");
  const QImage shown = select(*g, 1, 1, 1, 1);
  ASSERT_FALSE(textInk(shown, *g).isEmpty());

  // Unflagged, the bar is the previous frame's even though the cell changed.
  cellAt(*g, 1, 1).setValue("");
  EXPECT_FALSE(textInk(frame(), *g).isEmpty());
  // The text is put back so that the empty box below can come from the editor and not from an
  // empty cell.
  cellAt(*g, 1, 1).setValue("甲乙");

  editingRow = 1;
  // The hook reports an open editor and names the region it covers; naming the bar's text box is
  // what blanks it.
  g_pageModelHooks.edit.editState = [](THtmlEditInfo&, std::string& vclID) {
    vclID = "g1_topEdit_celltext";
    return true;
  };
  const QImage editing = select(*g, 1, 1, 1, 1);
  EXPECT_TRUE(textInk(editing, *g).isEmpty()) << "the editor covers the box";
  // The text is left out but the box keeps its region, so it can still be found while it is
  // edited.
  EXPECT_FALSE(g->getHtmlVcl("g1_topEdit_celltext").ID.empty()) << "the region stays";

  g_pageModelHooks.edit.editState = [](THtmlEditInfo&, std::string& vclID) {
    vclID = "g1_excel_cell_1_1";
    return true;
  };
  // With the editor reported over a cell, the bar must draw A1's text exactly where the first
  // frame had it.
  EXPECT_EQ(textInk(select(*g, 1, 1, 1, 1), *g), textInk(shown, *g)) << "another region is edited";
}

}  // namespace
