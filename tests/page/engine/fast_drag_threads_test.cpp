// Drags started and ended on one thread while another draws frames and moves the element as
// the draw thread applies the drag's position commands: no race, and every frame is a whole
// frame of the page with the element at one of its two places.
#include <atomic>
#include <thread>

#include "page/engine/draw_fixture.h"
#include "page/model/dom_tree.h"

namespace {

class FastDragThreadsTest : public DrawTest {};

TEST_F(FastDragThreadsTest, DragsComeAndGoWhileFramesAreDrawn) {
  TDom* panel = add("panel", "div", nullptr, 0, 0, 200, 150);
  panel->DC = true;
  panel->drawStyle.FBackgroundColor = 0xFF203040u;
  TDom* strip = add("strip", "div", panel, 0, 100, 200, 20);
  strip->DC = true;
  strip->drawStyle.FBackgroundColor = kGreen;
  TDom* drag = add("drag", "div", panel, 20, 20, 40, 30);
  drag->drawStyle.FMouseDrag = true;
  drag->drawStyle.FBackgroundColor = kRed;
  add("knob", "div", drag, 25, 25, 10, 10)->drawStyle.FBackgroundColor = kBlue;

  // The two places, each as a full frame.
  const char* places[2] = {"20|20", "110|60"};
  QImage expected[2];
  for (int i = 1; i >= 0; --i) {
    page->applyMouseDragCssPos("drag", "pos", places[i]);
    page->invalidateAllDC();
    drawFrame();
    expected[i] = frame.copy();
  }

  std::atomic<bool> done{false};
  std::thread dragger([&] {
    for (int n = 0; !done.load(); ++n) {
      page->prepareMouseDragFast("drag");
      if (n % 3 == 0) std::this_thread::yield();
      page->endMouseDragFast();
      if (n % 5 == 0) page->prepareMouseDragFast("strip");
    }
  });
  int wrong = 0, first = -1, at = 0;
  for (int n = 0; n < 400; ++n) {
    if (n % 7 == 0) {
      // As the draw thread applies a position command: a live move only moves the boxes.
      at = 1 - at;
      const bool live = page->isLiveMouseDragMove("drag", "pos");
      page->applyMouseDragCssPos("drag", "pos", places[at]);
      if (!live) page->markDCDirtyFromDomID("drag", true, true, true);
    }
    drawFrame();
    if (frame != expected[at] && wrong++ == 0) first = n;
  }
  done = true;
  dragger.join();
  EXPECT_EQ(wrong, 0) << "frames that were not whole, the first at " << first;
}

}  // namespace
