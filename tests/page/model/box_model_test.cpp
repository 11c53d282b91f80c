// Areas of single elements: containing blocks, auto sizes, normal flow, absolute boxes,
// margins and paddings, popups beside their target, pop-box pages and the size predicates.
#include <gtest/gtest.h>

#include "page/model/box_model.h"
#include "page/model/layout_fixture.h"

namespace {

// Builds small element trees, lays them out and compares the resulting rectangles with numbers
// worked out by hand. An element's full area is placed in its containing block, margins cut it
// down to the show area, and paddings cut that down to the work area in which children are placed.
// Most tests lay out the whole tree; some fill in one area and call a single step, or account one
// element again after changing its state. The expected views list left, top, width and height,
// while the distances to the right and bottom edges are checked apart.
class BoxModelTest : public LayoutTest {};

TEST_F(BoxModelTest, WidthsInAFiveHundredWideParent) {
  PTDom parent = el("p", "div", nullptr, {{"width", "500"}, {"height", "100"}});
  PTDom absent = el("absent", "div", parent, {{"height", "10"}});
  PTDom autoW = el("auto", "div", parent, {{"width", "auto"}, {"height", "10"}});
  PTDom half = el("half", "div", parent, {{"width", "50%"}, {"height", "10"}});
  PTDom calc = el("calc", "div", parent, {{"width", "calc(100% - 20px)"}, {"height", "10"}});
  layoutPage();
  // A missing width counts as 0 and is not the same as auto, which fills the parent's 500. The
  // calc case is 500 - 20 = 480.
  EXPECT_EQ(full(absent).width, 0);
  EXPECT_EQ(full(autoW).width, 500);
  EXPECT_EQ(full(half).width, 250);
  EXPECT_EQ(full(calc).width, 480);
  EXPECT_EQ(full(absent).top, 0) << "a box without width still takes its height in the flow";
  EXPECT_EQ(full(autoW).top, 10);
  // The distance to the parent's right edge would be 0 here, but a box in the flow carries this
  // fixed value instead, so the field can't be read as a distance for such boxes.
  EXPECT_EQ(autoW->drawStyle.FFullArea.right, -999999);
}

TEST_F(BoxModelTest, NormalFlowStacksAndIgnoresOffsets) {
  // The top padding moves the start of the flow to 100, which makes an ignored offset easy to tell
  // from an applied one.
  PTDom parent = el("p", "div", nullptr, {{"width", "300"}, {"height", "400"}, {"padding-top", "100"}});
  PTDom a = el("a", "div", parent,
               {{"height", "30"}, {"width", "50"}, {"left", "10"}, {"top", "7"}, {"transform", "translate(5px,5px)"}});
  PTDom hidden = el("hidden", "div", parent, {{"height", "50"}, {"width", "50"}, {"display", "none"}});
  PTDom b = el("b", "div", parent, {{"height", "40"}, {"width", "50"}});
  layoutPage();
  // With left, top and the transform applied this would not be at 0, 100; in the flow none of them
  // counts.
  EXPECT_EQ(full(a), (TAreaView{0, 100, 50, 30}));
  EXPECT_EQ(full(hidden), (TAreaView{0, 0, 0, 0}));
  EXPECT_EQ(hidden->drawStyle.FDisplay, "none");
  // Starts at 100 + 30: the hidden box before it adds none of its 50 to the flow.
  EXPECT_EQ(full(b), (TAreaView{0, 130, 50, 40}));
}

TEST_F(BoxModelTest, AbsoluteBoxes) {
  // The padding lies inside the width of 320, so the work area runs from 20 to 320 and is 300
  // wide.
  PTDom parent = el("p", "div", nullptr, {{"width", "320"}, {"height", "200"}, {"padding-left", "20"}});
  PTDom right = el("r", "div", parent, {{"position", "absolute"}, {"right", "0"}, {"width", "100"}, {"height", "10"}});
  PTDom between = el("lr", "div", parent,
                     {{"position", "absolute"}, {"left", "10"}, {"right", "30"}, {"width", "auto"}, {"height", "10"}});
  PTDom moved = el("t", "div", parent,
                   {{"position", "absolute"}, {"left", "5"}, {"top", "5"}, {"width", "10"}, {"height", "10"},
                    {"transform", "translate(3px, 4px)"}});
  PTDom fixed = el("f", "div", parent, {{"position", "fixed"}, {"left", "5"}, {"top", "6"}, {"width", "10"},
                                        {"height", "10"}});
  layoutPage();
  // The right edge sits at 20 + 300, so left is 320 - 100 = 220; the distance to the bottom is 200
  // - 10 = 190.
  EXPECT_EQ(full(right), (TAreaView{220, 0, 100, 10}));
  EXPECT_EQ(right->drawStyle.FFullArea.right, 0);
  EXPECT_EQ(right->drawStyle.FFullArea.bottom, 190);
  // Left is 20 + 10 = 30, and the auto width is what the two offsets leave: 300 - 10 - 30 = 260.
  EXPECT_EQ(full(between), (TAreaView{30, 0, 260, 10}));
  // The transform is added to the offsets: 20 + 5 + 3 = 28 and 5 + 4 = 9.
  EXPECT_EQ(full(moved), (TAreaView{28, 9, 10, 10}));
  EXPECT_EQ(full(fixed), (TAreaView{5, 6, 10, 10})) << "fixed boxes start at the surface's origin";
  // Position and distance use different bases for a fixed box: 300 - 5 - 10 = 285 comes from the
  // parent's work width, although left ignores the parent.
  EXPECT_EQ(fixed->drawStyle.FFullArea.right, 285) << "... in the parent's work size";
}

TEST_F(BoxModelTest, ShrinkToFitWidthIsRaisedToAWholePixel) {
  // "abc" at size 13 measures 19.5, reported as ceil + 2 = 22; half a pixel of padding.
  PTDom parent = el("p", "div", nullptr, {{"width", "300"}, {"height", "200"}});
  PTDom box = el("s", "div", parent,
                 {{"position", "absolute"}, {"width", "auto"}, {"height", "20"}, {"padding-left", "0.5"},
                  {"font-size", "13"}},
                 "abc");
  PTDom wide = el("w", "div", parent,
                  {{"position", "absolute"}, {"width", "auto"}, {"height", "20"}, {"font-size", "16"}},
                  std::string(100, 'x'));
  // The holder is made inline without a height or text of its own, so its width can come only from
  // the child; it is reached later through the child's parent.
  PTDom child = el("c", "div", el("holder", "div", parent, {{"position", "absolute"}, {"width", "auto"}}),
                   {{"width", "120"}, {"height", "5"}});
  layoutPage();
  // 22 for the text plus 0.5 of padding is 22.5, raised to 23.
  EXPECT_EQ(full(box).width, 23);
  EXPECT_EQ(full(wide).width, 300) << "the room of the containing block caps the content";
  EXPECT_EQ(full(child->parentInTree()).width, 120) << "children's fixed widths are the least width";
  EXPECT_TRUE(isShrinkWidth(box));
}

TEST_F(BoxModelTest, MarginsAndPaddings) {
  struct Case {
    const char* name;
    TStyles styles;
    TAreaView area;
    float right, bottom;
  };
  // The box is 200 x 100 in each case. Four values go top, right, bottom, left, so "1 2 3 4" gives
  // left 4, top 1, width 200 - 4 - 2 = 194 and height 100 - 1 - 3 = 96. Percentages take the width
  // for left and right and the height for top and bottom: 10% is 20 and 10. Four spaces shrink to
  // two, leaving an empty middle piece, and a list of three pieces is ignored. Styles apply in the
  // order given, so a later longhand overrides its side.
  const Case margins[] = {
      {"one value", {{"margin", "10"}}, {10, 10, 180, 80}, 10, 10},
      {"two values", {{"margin", "10 20"}}, {20, 10, 160, 80}, 20, 10},
      {"three values are ignored", {{"margin", "10 20 30"}}, {0, 0, 200, 100}, 0, 0},
      {"four values", {{"margin", "1 2 3 4"}}, {4, 1, 194, 96}, 2, 3},
      {"a double space is one", {{"margin", "10  20"}}, {20, 10, 160, 80}, 20, 10},
      {"four spaces make three pieces", {{"margin", "10    20"}}, {0, 0, 200, 100}, 0, 0},
      {"a longhand after the shorthand", {{"margin", "10"}, {"margin-left", "5"}}, {5, 10, 185, 80}, 10, 10},
      {"all four longhands", {{"margin-left", "1"}, {"margin-right", "2"}, {"margin-top", "3"}, {"margin-bottom", "4"}},
       {1, 3, 197, 93}, 2, 4},
      {"percentages against their own bases", {{"margin", "10%"}}, {20, 10, 160, 80}, 20, 10},
      {"a percentage longhand", {{"margin-bottom", "10%"}}, {0, 0, 200, 90}, 0, 10},
      {"negative margins enlarge the box", {{"margin", "-5"}}, {-5, -5, 210, 110}, -5, -5},
  };
  int n = 0;
  for (const Case& c : margins) {
    PTDom d = el("m" + std::to_string(++n), "div", nullptr, c.styles);
    // The full area is set by hand, so accountMargin is tested without the placing that normally
    // comes before it.
    d->drawStyle.FFullArea = {0, 0, 200, 100, 0, 0};
    accountMargin(d);
    EXPECT_EQ(show(d), c.area) << c.name;
    EXPECT_EQ(d->drawStyle.FShowArea.right, c.right) << c.name;
    EXPECT_EQ(d->drawStyle.FShowArea.bottom, c.bottom) << c.name;
  }
  PTDom p = el("pad", "div", nullptr, {{"padding", "10% 5%"}});
  // The 3s on the right and bottom must not leak into the result: the work area's distances are
  // the paddings alone.
  p->drawStyle.FShowArea = {10, 10, 180, 80, 3, 3};
  accountPadding(p);
  // 5% of 180 is 9 at the sides and 10% of 80 is 8 above and below, so the width is 180 - 18 = 162
  // and the height 80 - 16 = 64.
  EXPECT_EQ(work(p), (TAreaView{19, 18, 162, 64}));
  EXPECT_EQ(p->drawStyle.FWorkArea.right, 9);
  EXPECT_EQ(p->drawStyle.FWorkArea.bottom, 8);
}

TEST_F(BoxModelTest, PopupOpensLeftOfATargetAtTheRightEdge) {
  PTDom target = el("t", "div", nullptr,
                    {{"position", "absolute"}, {"left", "750"}, {"top", "100"}, {"width", "40"}, {"height", "20"}});
  PTDom low = el("low", "div", nullptr,
                 {{"position", "absolute"}, {"left", "10"}, {"top", "580"}, {"width", "40"}, {"height", "20"}});
  PTDom popup = el("pop", "div", nullptr,
                   {{"position", "fixed"}, {"popup-target", "t"}, {"width", "100"}, {"height", "50"}});
  PTDom under = el("under", "div", nullptr,
                   {{"position", "fixed"}, {"popup-target", "low"}, {"width", "100"}, {"height", "50"}});
  // Names itself as its target, which can't give a position, so it ends up hidden like a popup
  // whose target does not exist.
  PTDom self = el("self", "div", nullptr,
                  {{"position", "fixed"}, {"popup-target", "self"}, {"width", "100"}, {"height", "50"}});
  PTDom missing = el("missing", "div", nullptr,
                     {{"position", "fixed"}, {"popup-target", "nobody"}, {"width", "100"}, {"height", "50"}});
  layoutPage();
  // To the right of the target it would run from 790 to 890, past the surface's edge, so it ends
  // at the target's left side: 750 - 100 = 650.
  EXPECT_EQ(show(popup), (TAreaView{650, 100, 100, 50}));
  EXPECT_EQ(full(popup), (TAreaView{650, 100, 100, 50}));
  // Fits to the right, at 10 + 40 = 50. From the target's top it would run down to 630, so it is
  // moved up to end at 600.
  EXPECT_EQ(show(under), (TAreaView{50, 550, 100, 50})) << "above a target at the bottom edge";
  (void)target;
  (void)low;
  for (PTDom hidden : {self, missing}) {
    EXPECT_EQ(hidden->drawStyle.FDisplay, "none") << hidden->base.ID;
    EXPECT_EQ(show(hidden), (TAreaView{0, 0, 0, 0})) << hidden->base.ID;
  }
}

TEST_F(BoxModelTest, PopupIsHiddenWhenItsTargetIsScrolledOut) {
  PTDom scroller = el("s", "div", nullptr, {{"width", "200"}, {"height", "100"}, {"overflow-y", "auto"}});
  el("t", "div", scroller, {{"width", "50"}, {"height", "20"}});
  // Makes the content 320 high in a box of 100, so that there is something to scroll.
  el("spacer", "div", scroller, {{"width", "50"}, {"height", "300"}});
  PTDom popup = el("pop", "div", nullptr,
                   {{"position", "fixed"}, {"popup-target", "t"}, {"width", "100"}, {"height", "50"}});
  layoutPage();
  EXPECT_EQ(show(popup), (TAreaView{50, 0, 100, 50}));
  // The target's 0 to 20 moves up to -150 to -130, wholly outside the scroller's 100 px. The popup
  // alone is accounted again, so the hiding is decided in its own step and not by a new layout of
  // the tree.
  scroller->drawStyle.domdata.overflow_y_value = 150;
  EXPECT_FALSE(account_Position(800, 600, popup));
  EXPECT_EQ(popup->drawStyle.FDisplay, "none");
  EXPECT_EQ(show(popup), (TAreaView{0, 0, 0, 0}));
}

TEST_F(BoxModelTest, PopBoxPages) {
  g_pageModelHooks.surfaceWidth = [] { return 1000.0f; };
  g_pageModelHooks.surfaceHeight = [] { return 800.0f; };
  page.FIsChildPopBoxHtml = true;
  page.FChildPopBoxWidth = 600;
  page.FChildPopBoxHeight = 400;
  struct Case {
    TDomLayout align;
    float left, top;
  };
  // Centring halves the spare room, (1000 - 600) / 2 = 200 and (800 - 400) / 2 = 200; the right
  // and bottom alignments use all 400 of it.
  const Case cases[] = {{dl_center, 200, 200}, {dl_topLeft, 0, 0}, {dl_bottomRight, 400, 400},
                        {dl_right, 400, 200},  {dl_top, 200, 0},    {dl_bottomLeft, 0, 400}};
  PTDom root = g_domTree.rootB();
  for (const Case& c : cases) {
    page.FChildPopBoxAlign = c.align;
    // Accounting the root is what writes the box's left and top into the page, so it has to run
    // again after each change of alignment.
    EXPECT_TRUE(account_Position(1000, 800, root));
    EXPECT_EQ(page.FChildPopBoxLeft, c.left) << DomLayoutName(c.align);
    EXPECT_EQ(page.FChildPopBoxTop, c.top) << DomLayoutName(c.align);
  }
  // The loop leaves the last alignment set, so the box is put back in the centre before its inside
  // is checked.
  page.FChildPopBoxAlign = dl_center;
  PTDom child = el("c", "div", nullptr, {{"width", "auto"}, {"height", "10"}});
  layoutPage();
  // The inside loses 1 px at the left, right and bottom and 41 at the top: 200 + 41 = 241, 600 - 2
  // = 598 and 400 - 42 = 358.
  EXPECT_EQ(full(root), (TAreaView{201, 241, 598, 358}));
  EXPECT_EQ(work(root), (TAreaView{201, 241, 598, 358}));
  EXPECT_EQ(full(child), (TAreaView{201, 241, 598, 10})) << "the root's children start inside the frame";

  // A containing block below 8 is not laid out yet: the pop box's inner size stands in.
  PTDom thin = el("thin", "div", nullptr, {{"width", "3"}, {"height", "5"}});
  PTDom half = el("half", "div", thin, {{"width", "50%"}, {"height", "50%"}});
  layoutPage();
  // Half of 598 x 358, not of 3 x 5. The top is 241 + 10, since the thin box follows the child of
  // height 10.
  EXPECT_EQ(full(half), (TAreaView{201, 251, 299, 179}));
}

TEST_F(BoxModelTest, HiddenOrPagelessElementsHaveNoArea) {
  PTDom d = el("d", "div", nullptr, {{"width", "10"}, {"height", "10"}});
  // Filled with values other than zero so that the clearing shows.
  d->drawStyle.FFullArea = {1, 2, 3, 4, 5, 6};
  // The value is trimmed and compared without regard to case.
  d->addCurStyle("display", " NONE ");
  EXPECT_FALSE(account_Position(800, 600, d));
  EXPECT_EQ(d->drawStyle.FFullArea.right, 0);
  EXPECT_EQ(full(d), (TAreaView{0, 0, 0, 0}));
  EXPECT_FALSE(account_Position(800, 600, nullptr));
  // The next element is created while there is no current page, and it gets no area despite its
  // fixed size.
  curPage = nullptr;
  PTDom e = el("e", "div", nullptr, {{"width", "10"}, {"height", "10"}});
  EXPECT_FALSE(account_Position(800, 600, e));
}

TEST_F(BoxModelTest, SizePredicates) {
  PTDom autoTop = el("a", "div", nullptr, {{"height", "auto"}});
  PTDom pct1 = el("b", "div", autoTop, {{"height", "50%"}});
  PTDom pct2 = el("c", "div", pct1, {{"height", "50%"}});
  PTDom fixedTop = el("f", "div", nullptr, {{"height", "100"}});
  PTDom pctUnderFixed = el("g", "div", fixedTop, {{"height", "50%"}});
  // Top and bottom together fix the height of an absolute box, so auto no longer means content
  // height; the spaces around the 0 are accepted.
  PTDom stretched = el("s", "div", nullptr,
                       {{"height", "auto"}, {"position", "absolute"}, {"top", "0"}, {"bottom", " 0 "}});
  PTDom pctUnderStretched = el("h", "div", stretched, {{"height", "50%"}});
  PTDom bubble = el("bub", "Bubble", nullptr, {{"height", "auto"}, {"width", "auto"}});
  PTDom shrinkAbs = el("sa", "div", nullptr, {{"width", "auto"}, {"position", "absolute"}});
  // With both sides given the width is auto but spans the space between them; with one side, as in
  // the next element, it still shrinks to its content.
  PTDom spanAbs = el("sb", "div", nullptr, {{"width", "auto"}, {"position", "absolute"}, {"left", "0"}, {"right", "0"}});
  PTDom halfFixed = el("sc", "div", nullptr, {{"width", "auto"}, {"position", "fixed"}, {"left", "0"}});
  PTDom inFlow = el("sd", "div", nullptr, {{"width", "auto"}});
  PTDom plain = el("pl", "div", nullptr);

  struct Case {
    PTDom dom;
    bool stretchedHeight, reachesAuto, autoHeight, autoWidth, shrinkWidth;
  };
  // A percentage height counts as auto when the chain of percentages above it ends at an auto
  // height, as for b and c. It does not under a fixed or stretched ancestor. A Bubble answers no
  // to every predicate even with both sizes auto, and so does an element without size styles.
  const Case cases[] = {
      {autoTop, false, false, true, false, false},
      {pct1, false, true, true, false, false},
      {pct2, false, true, true, false, false},
      {pctUnderFixed, false, false, false, false, false},
      {stretched, true, false, false, false, false},
      {pctUnderStretched, false, false, false, false, false},
      {bubble, false, false, false, false, false},
      {shrinkAbs, false, false, false, true, true},
      {spanAbs, false, false, false, true, false},
      {halfFixed, false, false, false, true, true},
      {inFlow, false, false, false, true, false},
      {plain, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isStretchedHeight(c.dom), c.stretchedHeight) << c.dom->base.ID;
    EXPECT_EQ(percentHeightReachesAuto(c.dom), c.reachesAuto) << c.dom->base.ID;
    EXPECT_EQ(isAutoHeight(c.dom), c.autoHeight) << c.dom->base.ID;
    EXPECT_EQ(isAutoWidth(c.dom), c.autoWidth) << c.dom->base.ID;
    EXPECT_EQ(isShrinkWidth(c.dom), c.shrinkWidth) << c.dom->base.ID;
  }
}

TEST_F(BoxModelTest, PercentageChainsStopAfterThirtyTwoAncestors) {
  // An auto-height top, then n percentage boxes; the walk from the innermost box's child
  // sees n percentage ancestors before the auto one.
  auto chain = [this](int n, const std::string& prefix) {
    // The prefix keeps the IDs of the two chains apart, as both are built in the same tree.
    PTDom d = el(prefix + "top", "div", nullptr, {{"height", "auto"}});
    for (int i = 0; i < n; ++i) d = el(prefix + std::to_string(i), "div", d, {{"height", "50%"}});
    return el(prefix + "leaf", "div", d, {{"height", "50%"}});
  };
  // With 31 percentage boxes the auto top is the leaf's 32nd ancestor and is still found; with 32
  // it is the 33rd, and the walk has given up.
  EXPECT_TRUE(percentHeightReachesAuto(chain(31, "a")));
  EXPECT_FALSE(percentHeightReachesAuto(chain(32, "b")));
}

}  // namespace
