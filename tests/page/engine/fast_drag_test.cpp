// The fast mouse drag: frames from the backdrop, live moves of the dragged element's boxes,
// the backdrop's life through resizes and other drags, and the release.
#include <functional>
#include <utility>

#include "page/engine/draw_fixture.h"
#include "page/model/dom_tree.h"

namespace {

// The scene shared by these tests. A css position counts from the panel's content origin (10, 5),
// so "100|60" puts the dragged box's corner at (110, 65), and the knob keeps its offset of 5 right
// and 5 down, at (115, 70). The pixel checks below follow from this.
class FastDragTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    // A cached panel with a content origin of (10, 5) holds an opaque draggable box with a
    // knob; a plain strip lies outside the panel.
    panel = add("panel", "div", nullptr, 0, 0, 200, 120);
    // Gives the panel a cached bitmap of its own, which the release test reads through
    // entry("panel").
    panel->DC = true;
    panel->drawStyle.FBackgroundColor = 0xFF203040u;
    panel->drawStyle.FWorkArea.left = 10, panel->drawStyle.FWorkArea.top = 5;
    drag = add("drag", "div", panel, 30, 25, 40, 30);
    drag->drawStyle.FMouseDrag = true;
    drag->drawStyle.FBackgroundColor = kRed;
    knob = add("knob", "div", drag, 35, 30, 10, 10);
    knob->drawStyle.FBackgroundColor = kBlue;
    strip = add("strip", "div", nullptr, 0, 120, 200, 30);
    strip->drawStyle.FBackgroundColor = kGreen;
  }

  // The frame after every cache was dropped.
  QImage fullFrame() {
    page->invalidateAllDC();
    drawFrame();
    // A deep copy, so later draws into frame leave the reference image alone.
    return frame.copy();
  }

  // The nodes belong to g_domTree; these pointers hold from SetUp until TearDown finalizes the
  // tree.
  TDom *panel, *drag, *knob, *strip;
};

TEST_F(FastDragTest, ABackdropFrameEqualsAFullFrameWithTheElementAtItsNewPlace) {
  drawFrame();
  const QImage before = frame.copy();
  page->prepareMouseDragFast("drag");
  drawFrame();
  EXPECT_TRUE(page->dragState().FDragBackdropReady);
  EXPECT_TRUE(page->dragState().FDragAncestorsCleared);
  EXPECT_EQ(frame, before) << "the frame that builds the backdrop shows the element on top";
  ASSERT_NE(page->FDragBackdrop, nullptr);
  // (40, 30) lies inside the knob at its old place, so finding the panel's colour there shows that
  // the backdrop leaves out the descendants as well as the element itself.
  EXPECT_EQ(page->FDragBackdrop->pixel(40, 30), 0xFF203040u) << "the backdrop leaves the element out";

  ASSERT_TRUE(page->isLiveMouseDragMove("drag", "pos"));
  // The box now covers x 110 to 149 and y 65 to 94. (112, 67) below is in its red rim and (117,
  // 72) in the knob.
  page->applyMouseDragCssPos("drag", "pos", "100|60");
  drawFrame();
  EXPECT_TRUE(regionIDs().empty()) << "a backdrop frame walks no tree and registers no region";
  const QImage fast = frame.copy();
  EXPECT_EQ(fast.pixel(112, 67), kRed);
  EXPECT_EQ(fast.pixel(117, 72), kBlue);
  EXPECT_EQ(fast.pixel(40, 30), 0xFF203040u) << "nothing left at the old place";

  page->endMouseDragFast();
  // The drag is over and the caches are dropped, so this frame comes from the tree alone; it must
  // match the one composed from the backdrop pixel for pixel.
  EXPECT_EQ(fullFrame(), fast);
}

TEST_F(FastDragTest, PositionChangesMoveTheElementAndItsDescendants) {
  // Values are offsets from the parent's content origin: left "-4" gives 10 - 4 = 6. A number with
  // a trailing unit or no digits counts as 0, so "12px" lands on 10 and "x|" on (10, 5). A "pos"
  // without a bar, a transform and a width move nothing.
  struct TCase {
    const char* key;
    const char* value;
    float left, top;  // the element's show left and top afterwards
  };
  // The parent's content origin is (10, 5); the element starts at (30, 25).
  const TCase cases[] = {
      {"pos", "12.5|40", 22.5f, 45},   {"left", "-4", 6, 25},       {"top", "0.25", 30, 5.25f},
      {"pos", "12.5", 30, 25},         {"transform", "rotate(9deg)", 30, 25},
      {"left", "12px", 10, 25},        {"pos", "x|", 10, 5},        {"width", "7", 30, 25},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    // Puts an element back to its start, because the cases share the same nodes. 999 and 888 are
    // marks: a move that recomputed right or bottom would overwrite them.
    const auto place = [](TDom* d, float l, float t) {
      for (TDomStyleArea* a : {&d->drawStyle.FShowArea, &d->drawStyle.FFullArea, &d->drawStyle.FWorkArea}) {
        a->left = l, a->top = t;
        a->right = 999, a->bottom = 888;
      }
    };
    place(drag, 30, 25);
    place(knob, 35, 30);
    page->applyMouseDragCssPos("drag", c.key, c.value);
    // The element's own shift is expected of the knob too. For "12.5|40" it is (-7.5, 20), which
    // takes the knob from (35, 30) to (27.5, 50).
    const float dx = c.left - 30, dy = c.top - 25;
    for (TDom* d : {drag, knob}) {
      const float l = d == drag ? 30 : 35, t = d == drag ? 25 : 30;
      for (const TDomStyleArea* a : {&d->drawStyle.FShowArea, &d->drawStyle.FFullArea, &d->drawStyle.FWorkArea}) {
        EXPECT_FLOAT_EQ(a->left, l + dx) << d->base.ID;
        EXPECT_FLOAT_EQ(a->top, t + dy) << d->base.ID;
        EXPECT_EQ(a->right, 999) << d->base.ID;
        EXPECT_EQ(a->bottom, 888) << d->base.ID;
      }
    }
    EXPECT_EQ(drag->drawStyle.FShowArea.width, 40);
    EXPECT_EQ(knob->drawStyle.FShowArea.height, 10);
  }
  // Without a parent the origin is 0.
  TDom* loose = add("loose", "div", nullptr, 50, 50, 5, 5);
  page->applyMouseDragCssPos("loose", "left", "3");
  EXPECT_EQ(loose->drawStyle.FShowArea.left, 3);
}

TEST_F(FastDragTest, OnlyTheDraggedElementsPositionKeysAreLiveMoves) {
  struct TCase {
    const char* fast;
    const char* id;
    const char* key;
    bool live, fastDom;
  };
  // isLiveMouseDragMove compares ids exactly and accepts only the position keys, while
  // isFastDragDom ignores case and key: "DRAG" is the fast element but its "pos" is no live move.
  // An empty drag id matches nothing.
  const TCase cases[] = {
      {"drag", "drag", "left", true, true},     {"drag", "drag", "top", true, true},
      {"drag", "drag", "pos", true, true},      {"drag", "drag", "transform", true, true},
      {"drag", "DRAG", "pos", false, true},     {"drag", "drag", "width", false, true},
      {"drag", "knob", "pos", false, false},    {"", "drag", "pos", false, false},
      {"Drag", "drag", "left", false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.fast) + " " + c.id + " " + c.key);
    // Ended first so that no case inherits the id of the one before, which matters most for the
    // empty id.
    page->endMouseDragFast();
    page->prepareMouseDragFast(c.fast);
    EXPECT_EQ(page->isLiveMouseDragMove(c.id, c.key), c.live);
    EXPECT_EQ(page->isFastDragDom(c.id), c.fastDom);
  }
}

TEST_F(FastDragTest, TheBackdropLivesUntilAResizeOrAnotherElement) {
  drawFrame();
  page->prepareMouseDragFast("drag");
  drawFrame();
  ASSERT_TRUE(page->dragState().FDragBackdropReady);
  page->prepareMouseDragFast("drag");
  EXPECT_TRUE(page->dragState().FDragBackdropReady) << "the same element keeps its backdrop";

  // A resize: the backdrop no longer fits; the frame is drawn in full and builds a new one.
  surfaceW = 180;
  // A throwaway target: the call must refuse the backdrop, 200 wide against a surface of 180, and
  // clear both flags.
  QImage probe;
  EXPECT_FALSE(page->drawFromDragBackdrop(&probe));
  EXPECT_FALSE(page->dragState().FDragBackdropReady);
  EXPECT_FALSE(page->dragState().FDragAncestorsCleared);
  // Forces the flag back on, so that the coming Draw itself meets a ready backdrop of the wrong
  // width instead of finding the flag already cleared by the probe.
  page->changeDragState([](TDragState& d) { d.FDragBackdropReady = true; });
  page->applyMouseDragCssPos("drag", "left", "50");
  drawFrame();
  EXPECT_EQ(frame.width(), 180);
  EXPECT_EQ(page->FDragBackdrop->width(), 180);
  EXPECT_TRUE(page->dragState().FDragBackdropReady);
  const QImage resized = frame.copy();
  page->endMouseDragFast();
  EXPECT_EQ(fullFrame(), resized);

  page->prepareMouseDragFast("drag");
  drawFrame();
  ASSERT_TRUE(page->dragState().FDragBackdropReady);
  TDom* other = add("other", "div", nullptr, 0, 130, 10, 10);
  other->drawStyle.FMouseDrag = true;
  // A backdrop leaves out one particular element. The one built for "drag" would lack that box and
  // already contain "other", so it cannot serve the new drag.
  page->prepareMouseDragFast("other");
  EXPECT_FALSE(page->dragState().FDragBackdropReady);
  EXPECT_FALSE(page->dragState().FDragAncestorsCleared);
  EXPECT_EQ(page->dragState().FDragFastDomID, "other");
}

TEST_F(FastDragTest, TheReleaseFlagsTheAncestorsAndDrawsTheElementFromTheTree) {
  drawFrame();
  page->prepareMouseDragFast("drag");
  drawFrame();
  ASSERT_NE(entry("panel"), nullptr);
  EXPECT_EQ(entry("panel")->FCacheBmp->pixel(40, 30), 0xFF203040u) << "captured without the dragged element";
  page->applyMouseDragCssPos("drag", "pos", "120|70");
  drawFrame();

  // The panel's cached bitmap was captured without the element. Unless the release gets the panel
  // redrawn, the element would vanish as soon as frames come from the tree again.
  page->endMouseDragFast();
  // Ending the drag only notes the id; the next frame uses it up, so it is empty after the draw
  // below.
  EXPECT_EQ(page->dragState().FDragReleaseDomID, "drag");
  EXPECT_TRUE(page->dragState().FDragFastDomID.empty());
  EXPECT_NE(page->FDragBackdrop, nullptr) << "the backdrop stays with the page";
  drawFrame();
  EXPECT_TRUE(page->dragState().FDragReleaseDomID.empty());
  // "120|70" puts the corner at (130, 75), and the panel starts at (0, 0), so its bitmap has the
  // same coordinates as the page.
  EXPECT_EQ(entry("panel")->FCacheBmp->pixel(132, 77), kRed) << "the panel was redrawn with the element";
  EXPECT_FALSE(region("drag").ID.empty()) << "the tree registers the element again";
  EXPECT_FLOAT_EQ(region("drag").area.left, 130);
  const QImage released = frame.copy();
  EXPECT_EQ(fullFrame(), released);
}

TEST_F(FastDragTest, AChangeOutsideTheDraggedElementRebuildsTheBackdrop) {
  drawFrame();
  page->prepareMouseDragFast("drag");
  drawFrame();
  ASSERT_TRUE(page->dragState().FDragBackdropReady);
  // Inside the dragged element the marking stops at it: the backdrop stays.
  knob->drawStyle.FBackgroundColor = kWhite;
  page->markDCDirtyFromDomID("knob", true, true, false);
  EXPECT_TRUE(page->dragState().FDragBackdropReady);
  knob->drawStyle.FBackgroundColor = kBlue;

  struct TCase {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<TCase> cases = {
      {"a marked element", [&] { page->markDCDirtyFromDomID("strip", true, true, false); }},
      {"a queued cell", [&] { page->markDCDirtyFromDomIDUpTo("strip", "workroot"); }},
      {"every cache", [&] { page->invalidateAllDC(); }},
  };
  QRgb colour = 0xFF102030u;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    drawFrame();
    ASSERT_TRUE(page->dragState().FDragBackdropReady);
    // A new colour for each round, so a backdrop left from the round before cannot pass. The blue
    // byte goes 0x40, 0x50, 0x60 and never carries into green.
    colour += 0x10;
    strip->drawStyle.FBackgroundColor = colour;
    c.change();
    // The flag has to fall with the change itself, before any frame is drawn; otherwise the next
    // frame would still use the old strip.
    EXPECT_FALSE(page->dragState().FDragBackdropReady);
    page->applyMouseDragCssPos("drag", "pos", "50|40");
    drawFrame();
    EXPECT_EQ(frame.pixel(100, 130), colour) << "the change shows during the drag";
    EXPECT_EQ(frame.pixel(62, 47), kRed);
    EXPECT_TRUE(page->dragState().FDragBackdropReady) << "and the backdrop is built again";
  }
}

TEST_F(FastDragTest, AnElementWithoutCapturedPixelsIsDrawnNormallyUntilItHasThem) {
  // A pooled bitmap that was never captured holds somebody else's pixels.
  PTDomCacheDraw e = page->getDC("drag");
  e->FCacheBmp = std::make_unique<QImage>(400, 960, QImage::Format_ARGB32_Premultiplied);
  e->FCacheBmp->fill(QColor(0, 255, 0));
  page->prepareMouseDragFast("drag");
  drawFrame();
  EXPECT_FALSE(page->dragState().FDragBackdropReady) << "no cache yet: a normal frame";
  EXPECT_EQ(frame.pixel(32, 27), kRed);
  EXPECT_EQ(frame.pixel(5, 5), 0xFF203040u);
  // The frame before captured the element's real pixels, so this one can build the backdrop.
  drawFrame();
  EXPECT_TRUE(page->dragState().FDragBackdropReady);
  EXPECT_EQ(frame.pixel(32, 27), kRed);
  EXPECT_EQ(frame.pixel(5, 5), 0xFF203040u);
}

// The main thread changes the drag at the moment a frame has just taken the drag state:
// that frame and the next are whole, with the element at its place, neither missing nor
// doubled nor left where it was before the last live move.
TEST_F(FastDragTest, FramesStayWholeWhenTheDragChangesJustAfterAFrameReadIt) {
  // The reference for every case: whatever happens to the drag, the element's last position is
  // "100|60", so each checked frame must equal this one.
  page->applyMouseDragCssPos("drag", "pos", "100|60");
  const QImage moved = fullFrame();
  struct TCase {
    const char* name;
    bool backdropReady;  // else the drag is pending when the element moves
    std::function<void()> change;
  };
  const std::vector<TCase> cases = {
      {"end", true, [&] { page->endMouseDragFast(); }},
      {"end while pending", false, [&] { page->endMouseDragFast(); }},
      {"end and again", true, [&] { page->endMouseDragFast(), page->prepareMouseDragFast("drag"); }},
      {"end and again while pending", false,
       [&] { page->endMouseDragFast(), page->prepareMouseDragFast("drag"); }},
      {"end, then another element", true, [&] { page->endMouseDragFast(), page->prepareMouseDragFast("strip"); }},
      {"another element", true, [&] { page->prepareMouseDragFast("strip"); }},
      {"another element while pending", false, [&] { page->prepareMouseDragFast("strip"); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts alike: no drag, the element back at (30, 25) and a frame drawn from fresh
    // caches.
    page->endMouseDragFast();
    page->applyMouseDragCssPos("drag", "pos", "20|20");
    page->invalidateAllDC();
    drawFrame();
    page->prepareMouseDragFast("drag");
    // With a frame here the backdrop exists before the move. Without it the drag is prepared but
    // not yet drawn, so the change hits the very frame that would build the backdrop.
    if (c.backdropReady) {
      drawFrame();
      ASSERT_TRUE(page->dragState().FDragBackdropReady);
    }
    ASSERT_TRUE(page->isLiveMouseDragMove("drag", "pos"));
    page->applyMouseDragCssPos("drag", "pos", "100|60");
    bool once = true;
    // The hook runs inside the draw, on the test's own thread, so the change falls at the same
    // point in every run without a second thread. The exchange lets it act once, even if the hook
    // is called again.
    page->FOnFrameDragStateTaken = [&] {
      if (std::exchange(once, false)) c.change();
    };
    drawFrame();
    // The lambda refers to locals of this round, so it must not outlive them.
    page->FOnFrameDragStateTaken = nullptr;
    // The element's colour at its place and at its place before the move tells the fault.
    const auto looks = [&] {
      // (60, 45) is inside the box's old place, x 30 to 69 and y 25 to 54, but clear of the knob
      // and of the new place, so red there means a leftover or doubled element.
      return "element " + std::string(frame.pixel(112, 67) == kRed ? "shown" : "missing") + ", old place " +
             (frame.pixel(60, 45) == kRed ? "red" : "clear");
    };
    EXPECT_TRUE(frame == moved) << "the frame during the change: " << looks();
    drawFrame();
    EXPECT_TRUE(frame == moved) << "the frame after it: " << looks();
    page->endMouseDragFast();
    drawFrame();
    EXPECT_TRUE(frame == moved) << "the frame after the release: " << looks();
  }
}

}  // namespace
