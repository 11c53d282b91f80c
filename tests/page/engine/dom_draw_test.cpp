// Element drawing: box layers to pixels, hit regions, what is skipped, transforms and scroll
// containers with their canvases and bars.
#include <QImage>
#include <cmath>

#include "page/engine/draw_fixture.h"
#include "page/model/css_transform.h"
#include "page/model/scroller_drag.h"

namespace {

// Draws small element trees through drawTree() and checks two results of each frame: the pixels of
// the returned image and the hit regions left in the registry. Hover and press tests need a frame
// first, since the pointer is matched against regions that drawing produced. The scroll tests
// derive from the same fixture and add a container whose content is painted on its own canvas,
// then shown through a window. The drag state and the registry are shared globals, so what a test
// sets there has to be cleared again.
class DomDrawTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    followPointer();
  }
  // The bar test leaves an active drag behind; without this reset a later test could find a scroll
  // bar it did not ask for.
  void TearDown() override {
    g_scrollerDrag.reset();
    DrawTest::TearDown();
  }
};

int alpha(QRgb c) { return qAlpha(c); }

// Alpha of layers painted over each other, outermost first.
int stacked(std::initializer_list<int> alphas) {
  // Each layer covers its own share and lets the rest of what lies below through. For {36, 120}:
  // 120 + 36 x (1 - 120 / 255) = 139.06, so 139.
  double a = 0;
  for (int x : alphas) a = x / 255.0 + a * (1 - x / 255.0);
  return int(std::lround(a * 255));
}

TEST_F(DomDrawTest, BoxLayersGiveTheirPixels) {
  // Borders are centred on the box's edge: a bottom border of width 2 on the edge at 40 fills rows
  // 39 and 40, so it reaches outside the element. Patterns start at the left end: the dashes run
  // from 10 to 18 and from 22 to 30, which makes x 14 and 25 blue and x 20 empty.
  struct TCase {
    const char* name;
    std::function<void(TDom&)> style;
    std::vector<std::pair<QPoint, QRgb>> pixels;  // alpha 0 means transparent (colour ignored)
  };
  // The element is (10, 10) to (60, 40).
  const std::vector<TCase> cases = {
      {"plain background", [](TDom& d) { d.drawStyle.FBackgroundColor = kRed; },
       {{{30, 25}, kRed}, {{10, 10}, kRed}, {{59, 39}, kRed}, {{9, 25}, 0}, {{60, 25}, 0}}},
      {"alpha 0 draws nothing, also with a label style",
       [](TDom& d) {
         d.drawStyle.FBackgroundColor = 0x00FF0000u;
         d.drawStyle.FBackgroundLabelStyle = 2;
       },
       {{{30, 25}, 0}}},
      {"a label style fills its outline",
       [](TDom& d) {
         d.drawStyle.FBackgroundColor = kRed;
         d.drawStyle.FBackgroundLabelStyle = 1;
       },
       {{{35, 25}, kRed}}},
      {"one rounded corner",
       [](TDom& d) {
         d.drawStyle.FBackgroundColor = kRed;
         // Rounds the top left corner alone, so (11, 11) is cut away while the other three corners
         // stay filled.
         d.drawStyle.FBorderRadius.topleft = 10;
       },
       {{{11, 11}, 0}, {{58, 11}, kRed}, {{11, 38}, kRed}, {{58, 38}, kRed}}},
      {"a bottom border alone is one line on the bottom edge",
       [](TDom& d) { d.drawStyle.FBorder.bottom = {2, kBlue, xsdSolid}; },
       {{{30, 39}, kBlue}, {{30, 40}, kBlue}, {{30, 10}, 0}, {{10, 25}, 0}, {{60, 25}, 0}}},
      {"left, top and right sides",
       [](TDom& d) {
         d.drawStyle.FBorder.left = {2, kRed, xsdSolid};
         d.drawStyle.FBorder.top = {2, kGreen, xsdSolid};
         d.drawStyle.FBorder.right = {2, kBlue, xsdSolid};
       },
       {{{10, 25}, kRed}, {{30, 10}, kGreen}, {{60, 25}, kBlue}, {{30, 39}, 0}}},
      {"dashes: 8 on, 4 off at width 2", [](TDom& d) { d.drawStyle.FBorder.bottom = {2, kBlue, xsdDash}; },
       {{{14, 40}, kBlue}, {{20, 40}, 0}, {{25, 40}, kBlue}}},
      {"dots: 2 on, 4 off at width 2", [](TDom& d) { d.drawStyle.FBorder.bottom = {2, kBlue, xsdDot}; },
       {{{10, 40}, kBlue}, {{13, 40}, 0}, {{16, 40}, kBlue}}},
      {"double is solid", [](TDom& d) { d.drawStyle.FBorder.bottom = {2, kBlue, xsdDouble}; },
       {{{20, 40}, kBlue}, {{21, 40}, kBlue}}},
      {"any radius strokes the whole rectangle in the first side's style",
       [](TDom& d) {
         d.drawStyle.FBorderRadius.topleft = 4;
         // Only the bottom side is set, yet the top, left and right edges turn blue too. The
         // corner pixel (10, 10) stays empty because the stroke follows the curve there.
         d.drawStyle.FBorder.bottom = {2, kBlue, xsdSolid};
       },
       {{{30, 10}, kBlue}, {{10, 25}, kBlue}, {{59, 25}, kBlue}, {{30, 39}, kBlue}, {{10, 10}, 0}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop reuses the id "a", so the element of the previous case must go first.
    g_domTree.clearTree();
    TDom* d = add("a", "div", nullptr, 10, 10, 50, 30);
    c.style(*d);
    const QImage image = drawTree();
    for (const auto& [at, colour] : c.pixels) {
      SCOPED_TRACE(std::to_string(at.x()) + "," + std::to_string(at.y()));
      if (qAlpha(colour) == 0)
        EXPECT_EQ(alpha(px(image, at.x(), at.y())), 0);
      else
        EXPECT_EQ(px(image, at.x(), at.y()), colour);
    }
    // The region is the plain box in each case, whether the border reaches past it or nothing at
    // all was painted.
    EXPECT_EQ(region("a").area.left, 10);
    EXPECT_EQ(region("a").area.width, 50);
  }
}

TEST_F(DomDrawTest, ShadowHasFourLayersWithTheDefaultBlur) {
  // The element has no background, so the shadow is visible inside the box as well. Moved 4 down,
  // the box covers rows 54 to 94 and the outermost layer starts at row 48, which is why row 44 is
  // empty and row 48 holds that layer alone.
  TDom* d = add("s", "div", nullptr, 50, 50, 40, 40);
  d->drawStyle.FBoxShadow = "0 4px #000";
  const QImage image = drawTree();
  // Layers reach 6, 4.5, 3 and 1.5 px past the box (moved 4 down) with alphas
  // 255 x 0.42 / 4, / 3, / 2, / 1 = 27, 36, 54, 107.
  EXPECT_EQ(alpha(px(image, 44, 70)), 27);                                  // x 44..45: outermost only
  // The second layer starts at x 45.5, so column 46 is the first it covers whole. The tolerance of
  // 1 takes up rounding to 8 bits at each blend.
  EXPECT_NEAR(alpha(px(image, 46, 70)), stacked({27, 36}), 1);              // 46..47
  EXPECT_NEAR(alpha(px(image, 47, 70)), stacked({27, 36, 54}), 1);          // 47..48
  EXPECT_NEAR(alpha(px(image, 70, 70)), stacked({27, 36, 54, 107}), 1);     // inside every layer
  EXPECT_EQ(alpha(px(image, 43, 70)), 0);
  EXPECT_EQ(alpha(px(image, 70, 44)), 0) << "the shadow is moved down by 4";
  EXPECT_EQ(alpha(px(image, 70, 48)), 27);
}

TEST_F(DomDrawTest, SkippedElementsLeaveNoPixelsAndNoRegions) {
  TDom* root = g_domTree.rootB();
  root->drawStyle.FBackgroundColor = kRed;
  root->drawStyle.FShowArea = {0, 0, 200, 150, 0, 0};
  root->drawStyle.FBorder.left = {4, kRed, xsdSolid};
  TDom* hidden = add("hidden", "div", nullptr, 0, 0, 20, 20);
  // Hides the child too, although the child's own display is not set.
  hidden->drawStyle.FDisplay = "none";
  add("hiddenChild", "div", hidden, 0, 0, 20, 20)->drawStyle.FBackgroundColor = kBlue;
  // An id that still holds a {{ }} placeholder is skipped together with its children.
  TDom* vue = add("row{{i}}", "div", nullptr, 30, 0, 20, 20);
  vue->drawStyle.FBackgroundColor = kBlue;
  add("vueChild", "div", vue, 30, 0, 20, 20)->drawStyle.FBackgroundColor = kBlue;
  // Ends at y -10, wholly above the root, so it is culled.
  add("above", "div", nullptr, 60, -50, 20, 40)->drawStyle.FBackgroundColor = kBlue;
  TDom* parent = add("parent", "div", nullptr, 0, 100, 200, 20);
  // The parent ends at y 120, so a child in normal flow that starts at 125 is culled. The next
  // element, at the same height but absolute, is kept.
  add("belowParent", "div", parent, 0, 125, 20, 20)->drawStyle.FBackgroundColor = kBlue;
  TDom* placed = add("placedBelow", "div", parent, 30, 125, 20, 20);
  placed->drawStyle.FPosition = "absolute";
  placed->drawStyle.FBackgroundColor = kGreen;
  TDom* auto_ = add("autoParent", "div", nullptr, 100, 0, 100, 20);
  auto_->drawStyle.overflow_y = "AUTO";  // not a scroll container, but culls its placed children
  TDom* placed2 = add("placedBelowAuto", "div", auto_, 100, 30, 20, 20);
  placed2->drawStyle.FPosition = "fixed";
  placed2->drawStyle.FBackgroundColor = kBlue;
  // Runs from 180 to 280, past the root's right edge at 200; culling looks at the vertical
  // position only.
  add("wide", "div", nullptr, 180, 60, 100, 10)->drawStyle.FBackgroundColor = kGreen;

  const QImage image = drawTree();
  EXPECT_EQ(alpha(px(image, 100, 90)), 0) << "the root's own box is never drawn";
  EXPECT_EQ(alpha(px(image, 1, 50)), 0) << "nor its border";
  EXPECT_EQ(px(image, 40, 130), kGreen) << "a placed element is drawn below its parent";
  EXPECT_EQ(px(image, 199, 65), kGreen) << "no culling across";
  for (const QRect& r : {QRect(0, 0, 20, 20), QRect(30, 0, 20, 20), QRect(0, 125, 20, 20), QRect(100, 30, 20, 20)})
    EXPECT_FALSE(anyInk(image, r)) << r.x() << "," << r.y();
  const std::vector<std::string> ids = regionIDs();
  // Elements without a background, such as "parent", still get a region; the root and everything
  // skipped get none. The order is that of drawing.
  EXPECT_EQ(ids, (std::vector<std::string>{"parent", "placedBelow", "autoParent", "wide"}));
}

TEST_F(DomDrawTest, TreeOrderBeatsZIndex) {
  TDom* first = add("first", "div", nullptr, 10, 10, 40, 40);
  first->drawStyle.FBackgroundColor = kRed;
  first->drawStyle.FZIndex = 10;
  add("second", "div", nullptr, 30, 30, 40, 40)->drawStyle.FBackgroundColor = kBlue;
  // (40, 40) lies in both boxes. The later sibling wins although the first has z-index 10.
  EXPECT_EQ(px(drawTree(), 40, 40), kBlue);
}

TEST_F(DomDrawTest, HoverAndPressPickTheBackgroundColour) {
  TDom* d = add("btn", "div", nullptr, 10, 10, 50, 30);
  d->drawStyle.FBackgroundColor = kRed;
  d->drawStyle.FBackgroundColorMouseOver = kGreen;
  d->drawStyle.FBackgroundColorMouseDown = kBlue;
  EXPECT_EQ(px(drawTree(), 30, 25), kRed);
  hover(30, 25);
  EXPECT_EQ(px(drawTree(), 30, 25), kGreen);
  // Publishes the regions of the last frame, so that the press finds the button. The pointer has
  // not moved, so the blue that follows shows that pressed goes before hovered.
  g_htmlVcls->updateNewUserVclList();
  g_htmlVcls->UserCallMouseDown(mbLeft, 0, 30, 25);
  EXPECT_EQ(px(drawTree(), 30, 25), kBlue);
  // Lets go of the press held in the registry, which would otherwise outlast the test.
  g_htmlVcls->clearMouseVclLocked();
}

TEST_F(DomDrawTest, AQuarterTurnMovesPixelsAndTheRegionsPolygon) {
  TDom* d = add("turn", "div", nullptr, 50, 50, 40, 20);
  d->drawStyle.FBackgroundColor = kRed;
  // The turn is about the box's centre, (70, 60): 50..90 by 50..70 becomes 60..80 by 40..80. So
  // (70, 44) is newly covered, while (55, 60) and (85, 60) are uncovered.
  d->drawStyle.transform = "rotate(90deg)";
  add("above", "div", d, 50, -30, 10, 10)->drawStyle.FBackgroundColor = kBlue;  // culled without the turn
  const QImage image = drawTree();
  EXPECT_EQ(px(image, 70, 44), kRed) << "now 20 wide and 40 high about (70, 60)";
  EXPECT_EQ(px(image, 70, 76), kRed);
  EXPECT_EQ(alpha(px(image, 55, 60)), 0);
  EXPECT_EQ(alpha(px(image, 85, 60)), 0);
  const THtmlVcl r = region("turn");
  // The polygon holds the four turned corners and area is the upright rectangle around them, exact
  // here only because the turn is a quarter.
  ASSERT_EQ(r.hitPolygon.size(), 4u);
  EXPECT_NEAR(r.area.left, 60, 1e-3);
  EXPECT_NEAR(r.area.top, 40, 1e-3);
  EXPECT_NEAR(r.area.width, 20, 1e-3);
  EXPECT_NEAR(r.area.height, 40, 1e-3);
  EXPECT_FALSE(region("above").ID.empty()) << "no culling inside a transform";
  // The depth and the matrix must be back at their start after the frame, or whatever is drawn
  // next would be turned as well.
  EXPECT_EQ(page->FTransformDepth, 0);
  EXPECT_TRUE(MatrixIsIdentity(g_htmlVcls->DrawMatrix()));
}

TEST_F(DomDrawTest, TransformedCachedElementsAreDrawnWithoutTheirCache) {
  TDom* turn = add("turn", "div", nullptr, 50, 50, 40, 20);
  turn->drawStyle.transform = "rotate(90deg)";
  TDom* inner = add("cachedInside", "div", turn, 50, 50, 10, 10);
  // Asks for a cache, but inside a transform neither a cache entry nor a pending snapshot may come
  // of it; the element is painted directly.
  inner->DC = true;
  inner->drawStyle.FBackgroundColor = kRed;
  drawTree();
  EXPECT_EQ(entry("cachedInside"), nullptr);
  EXPECT_TRUE(page->FDCPendingSnapshot.empty());
}

// ---- scroll containers ----

class ScrollDrawTest : public DomDrawTest {
 protected:
  void SetUp() override {
    DomDrawTest::SetUp();
    // The view is 50 high and the content 100, so the largest scroll is 50. Children keep
    // unscrolled page positions: y 110 is canvas row 110 - 20 = 90.
    box = add("sc", "div", nullptr, 20, 20, 100, 50);
    box->drawStyle.overflow_y = "auto";
    box->drawStyle.domdata.overflow_y_maxHeight = 100;
    box->drawStyle.domdata.overflow_y_maxScrollTop = 50;
    top = add("top", "div", box, 20, 20, 100, 10);
    top->drawStyle.FBackgroundColor = kRed;
    bottom = add("bottom", "div", box, 20, 110, 100, 10);  // canvas rows 90..100
    bottom->drawStyle.FBackgroundColor = kBlue;
    // Takes the place of the real text drawing and counts how often "top" is painted, which tells
    // a repainted canvas from a reused one.
    PageEngineHooks().drawers.drawLabelDiv = [this](TWebHtml&, TDom* d, QImage*, QPainter*, float, float) {
      if (d && d->base.ID == "top") ++topDraws;
    };
  }
  TDom *box, *top, *bottom;
  int topDraws = 0;
};

TEST_F(ScrollDrawTest, TheCanvasIsReusedUntilMarked) {
  QImage image = drawTree();
  EXPECT_EQ(px(image, 50, 25), kRed);
  EXPECT_EQ(topDraws, 1);
  image = drawTree();
  EXPECT_EQ(px(image, 50, 25), kRed);
  EXPECT_EQ(topDraws, 1) << "a clean canvas is only blitted";
  // Marking the child is enough: the canvas of the container around it is painted again.
  page->markDCDirtyFromDomID("top", true, true, false);
  drawTree();
  EXPECT_EQ(topDraws, 2);
}

TEST_F(ScrollDrawTest, TheWindowIsClampedToTheLargestScroll) {
  // Clamped to 50, the window shows canvas rows 50 to 100. Without the clamp, row 95 would appear
  // at 20 + 15 = 35 instead of 65.
  box->drawStyle.domdata.overflow_y_value = 80;  // beyond 50
  const QImage image = drawTree();
  EXPECT_EQ(px(image, 50, 65), kBlue) << "canvas row 95 shows at page row 20 + 45";
  EXPECT_FALSE(anyInk(image, QRect(20, 0, 100, 19))) << "nothing above the window";
  EXPECT_FALSE(anyInk(image, QRect(20, 71, 100, 30))) << "nor below it";
}

TEST_F(ScrollDrawTest, TheVerticalBarShowsWhileHoveredOrDragged) {
  const QRgb track = px(drawTree(), 116, 60);
  EXPECT_EQ(alpha(track), 0) << "no bar without the pointer";
  EXPECT_TRUE(region("sc_overflow_y_scroll_div").ID.empty());
  hover(50, 40);
  QImage image = drawTree();
  // Thumb: max(15, 50 / 100 x 50) = 25 high at the top of the track.
  EXPECT_EQ(alpha(px(image, 116, 30)), stacked({36, 120})) << "the thumb over its track";
  const THtmlVcl thumb = region("sc_overflow_y_scroll_div");
  EXPECT_EQ(thumb.vclClassify, hvc_overflow_y_scroll_div);
  EXPECT_EQ(thumb.area.left, 112);
  EXPECT_EQ(thumb.area.height, 25);
  // The track is 50 high and the thumb 25, which leaves 25 to move in.
  EXPECT_EQ(thumb.value[2], "25") << "the travel";
  // Moves the pointer off the container, so that the bar in the next frame is due to the drag
  // alone. The drag names "SC" and the element is "sc", so the match ignores case.
  hover(199, 149);
  TScrollerDragState drag;
  drag.active = true;
  drag.domID = "SC";
  g_scrollerDrag.set(drag);
  box->drawStyle.domdata.overflow_y_value = 50;
  image = drawTree();
  EXPECT_FALSE(region("sc_overflow_y_scroll_div").ID.empty());
  // Scrolled to the full 50, the thumb has gone its whole travel: 20 + 25 = 45.
  EXPECT_EQ(region("sc_overflow_y_scroll_div").area.top, 45) << "at the end of its travel";
  box->drawStyle.domdata.overflow_y_maxScrollTop = 0.01f;
  drawTree();
  EXPECT_TRUE(region("sc_overflow_y_scroll_div").ID.empty()) << "no bar for a scroll of 0.01";
}

TEST_F(ScrollDrawTest, TheHorizontalBarShowsAlwaysUnlessHidden) {
  box->drawStyle.overflow_x = "auto";
  box->drawStyle.domdata.overflow_x_maxWidth = 400;
  box->drawStyle.domdata.overflow_x_maxScrollLeft = 300;
  box->drawStyle.domdata.overflow_x_value = 150;
  page->markDCDirtyFromDomID("sc", false, true, false);
  drawTree();
  const THtmlVcl thumb = region("sc_overflow_x_scroll_div");
  ASSERT_FALSE(thumb.ID.empty());
  // max(15, 100 / 400 x 100) = 25 wide; travel 75; half-way.
  EXPECT_EQ(thumb.area.width, 25);
  // 150 of 300 is half of the travel of 75, hence 37.5 from the container's left edge. No pointer
  // is over the container, unlike for the vertical bar.
  EXPECT_NEAR(thumb.area.left, 20 + 37.5, 1e-4);
  EXPECT_EQ(thumb.area.top, 62);
  box->drawStyle.overflow_x_hide_bar = true;
  drawTree();
  EXPECT_TRUE(region("sc_overflow_x_scroll_div").ID.empty());
}

TEST_F(ScrollDrawTest, ContentRegionsAreReplayedClippedToTheView) {
  // "top" moves from 20..30 to 15..25, and the view starts at 20, so 5 rows remain. "bottom" moves
  // to 105..115, below the view's end at 70.
  box->drawStyle.domdata.overflow_y_value = 5;
  drawTree();
  const THtmlVcl t = region("top");
  EXPECT_EQ(t.area.top, 20) << "rows 15..25 clipped at the container's top";
  EXPECT_EQ(t.area.height, 5);
  EXPECT_TRUE(region("bottom").ID.empty()) << "out of view";
  // This frame only reuses the canvas and does not paint the children, so their regions must be
  // supplied again from what was kept, or the content could not be hit.
  drawTree();
  EXPECT_EQ(region("top").area.height, 5) << "the same from the clean canvas";
}

}  // namespace
