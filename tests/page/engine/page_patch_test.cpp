// The composed page and the work-area pixel patch: a queued cell redrawn in place over the
// composed copy, the fallbacks to full frames, and the backdrop rectangles; and a cycle
// that changed only background colours repainting those boxes alone.
#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "page/engine/draw_fixture.h"
#include "page/model/dom_tree.h"

namespace {

constexpr QRgb kWork = 0xFF405060u, kRow = 0xFF708090u, kCell = 0xFFE0E0D0u, kMenuFill = 0xFF303030u;

// What a patched or limited frame is compared with: the same page drawn in full.
class FrameCompareTest : public DrawTest {
 protected:
  TDom* dom(const std::string& id) { return g_domTree.findDomInTree(id); }
  QImage fullFrame() {
    page->invalidateAllDC();
    drawFrame();
    return frame.copy();
  }
  std::vector<std::string> sortedRegions() {
    std::vector<std::string> ids = regionIDs();
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

class PagePatchTest : public FrameCompareTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    build();
  }

  // A cached menu bar, a plain strip and the cached work area with three rows of four
  // opaque cells: (15 + 42 k, 30 + 35 r), 40 x 20.
  void build() {
    TDom* menu = add("menu", "div", nullptr, 0, 0, 200, 20);
    menu->DC = true;
    menu->drawStyle.FBackgroundColor = kMenuFill;
    add("note", "div", nullptr, 0, 140, 200, 10)->drawStyle.FBackgroundColor = kGreen;
    work = add("workroot", "div", nullptr, 10, 25, 180, 110);
    work->DC = true;
    work->drawStyle.FBackgroundColor = kWork;
    for (int r = 0; r < 3; ++r) {
      TDom* row = add("row" + std::to_string(r), "div", work, 10, float(25 + 35 * r), 180, 30);
      row->drawStyle.FBackgroundColor = kRow;
      for (int k = 0; k < 4; ++k)
        add(cellID(r, k), "div", row, float(15 + 42 * k), float(30 + 35 * r), 40, 20)->drawStyle.FBackgroundColor =
            kCell;
    }
  }
  static std::string cellID(int r, int k) { return "c" + std::to_string(r) + "_" + std::to_string(k); }

  // A new page over a new tree, drawn twice: every cache clean, the composed copy valid.
  void freshPage() {
    g_domTree.clearTree();
    page = newPage("patch.html");
    build();
    settle();
  }
  void settle() {
    drawFrame();
    drawFrame();
  }
  // One batch of changes: a cell recoloured and queued as its command would.
  void queueCell(const std::string& id, QRgb colour) {
    dom(id)->drawStyle.FBackgroundColor = colour;
    page->beginWorkrootPixelPatch();
    page->markDCDirtyFromDomIDUpTo(id, "workroot");
  }

  TDom* work = nullptr;
};

TEST_F(PagePatchTest, OneQueuedCellIsPatchedOverTheComposedPage) {
  settle();
  const QImage before = frame.copy();
  const std::vector<std::string> regionsBefore = sortedRegions();

  queueCell("c1_1", kBlue);
  drawFrame();
  EXPECT_TRUE(page->FComposeDirtyOnly) << "the frame started from the composed copy";
  const QImage patched = frame.copy();
  EXPECT_EQ(sortedRegions(), regionsBefore);
  // The cell (57, 65, 40 x 20) grown by 1 px is all that may differ.
  const QRect redrawn(56, 64, 42, 22);
  int changed = 0;
  for (int y = 0; y < patched.height(); ++y)
    for (int x = 0; x < patched.width(); ++x) {
      if (redrawn.contains(x, y)) continue;
      if (patched.pixel(x, y) != before.pixel(x, y)) ++changed;
    }
  EXPECT_EQ(changed, 0) << "pixels outside the patch changed";
  EXPECT_EQ(patched.pixel(70, 75), kBlue);

  TDomCacheDraw* cache = entry("workroot");
  ASSERT_NE(cache, nullptr);
  EXPECT_FALSE(cache->needRedraw);
  EXPECT_EQ(cache->FCacheBmp->pixel(70 - cache->cacheLeft, 75 - cache->cacheTop), kBlue);
  ASSERT_NE(page->FPageCompose, nullptr);
  EXPECT_EQ(*page->FPageCompose, patched) << "the composed copy follows the patch";

  drawFrame();
  EXPECT_FALSE(page->FComposeDirtyOnly) << "the ids stay queued but the clean work area is blitted";
  EXPECT_EQ(frame, patched);
  EXPECT_EQ(fullFrame(), patched);
}

TEST_F(PagePatchTest, BatchesOfCellsPatchedInTurnEqualFullFrames) {
  // A cell overlapping two others makes some patches redraw neighbours too.
  add("wide", "div", dom("row2"), 40, 105, 60, 10)->drawStyle.FBackgroundColor = kGreen;
  settle();
  std::mt19937 rng(7);
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    page->beginWorkrootPixelPatch();
    std::string queued;
    for (int n = int(rng() % 3) + 1; n > 0; --n) {
      const std::string id = rng() % 5 == 0 ? std::string("wide") : cellID(int(rng() % 3), int(rng() % 4));
      dom(id)->drawStyle.FBackgroundColor = 0xFF000000u | (rng() & 0xFFFFFFu);
      page->markDCDirtyFromDomIDUpTo(id, "workroot");
      queued += id + " ";
    }
    SCOPED_TRACE(queued);
    drawFrame();
    EXPECT_TRUE(page->FComposeDirtyOnly);
    const QImage patched = frame.copy();
    EXPECT_EQ(fullFrame(), patched);
  }
}

TEST_F(PagePatchTest, AComposedFrameRegistersTheRegionsOfAFullFrame) {
  // A scrolled container beside the menu: its rows' regions come from its canvas, moved by
  // the scroll and clipped to its view.
  dom("menu")->drawStyle.FShowArea.width = dom("menu")->drawStyle.FWorkArea.width = 100;
  TDom* scroller = add("scroller", "div", nullptr, 100, 0, 100, 20);
  scroller->drawStyle.overflow_y = "auto";
  scroller->drawStyle.FBackgroundColor = kWhite;
  scroller->drawStyle.domdata.overflow_y_maxHeight = 60;
  scroller->drawStyle.domdata.overflow_y_maxScrollTop = 40;
  scroller->drawStyle.domdata.overflow_y_value = 15;
  for (int k = 0; k < 4; ++k)
    add("s_row" + std::to_string(k), "div", scroller, 100, float(k * 15), 100, 12)->drawStyle.FBackgroundColor =
        kRed;
  settle();
  const auto regions = [this] {
    std::map<std::string, std::string> out;
    for (const std::string& id : regionIDs()) out[id] = region(id).area.asString();
    return out;
  };
  const auto full = regions();
  ASSERT_EQ(full.count("s_row1"), 1u);
  EXPECT_EQ(full.count("s_row0"), 0u) << "scrolled out of view";
  queueCell("c1_1", kBlue);
  drawFrame();
  ASSERT_TRUE(page->FComposeDirtyOnly);
  EXPECT_EQ(regions(), full);
}

TEST_F(PagePatchTest, FailedPreconditionsFallBackToFullFrames) {
  struct TCase {
    const char* name;
    std::function<void()> change;  // after the cell is queued
    bool composed, patched;
  };
  const std::vector<TCase> cases = {
      {"nothing else", [] {}, true, true},
      {"another dirty cache", [this] { page->markDCDirtyFromDomID("menu", true, true, false); },
       false, true},
      {"a change no cache covers",
       [this] {
         dom("note")->drawStyle.FBackgroundColor = kRed;
         page->markDCDirtyFromDomID("note", true, true, false);
       },
       false, true},
      {"a scroll container parent",
       [this] { dom("row1")->drawStyle.overflow_y = "auto"; }, false, false},
      {"an element 1 x 50",
       [this] {
         dom("c1_1")->drawStyle.FShowArea.width = 1;
         dom("c1_1")->drawStyle.FShowArea.height = 50;
       },
       false, false},
      {"a hidden element", [this] { dom("c1_1")->drawStyle.FDisplay = "none"; }, false, false},
      {"a cached parent", [this] { dom("row1")->DC = true; }, false, false},
      {"a moved work area", [this] { work->drawStyle.FShowArea.left += 1; }, false, false},
      {"nine queued ids",
       [this] {
         for (int r = 0; r < 3; ++r)
           for (int k = 0; k < 3; ++k) page->markDCDirtyFromDomIDUpTo(cellID(r, k), "workroot");
       },
       false, false},
      {"a fast drag", [this] { page->prepareMouseDragFast("menu"); }, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    freshPage();
    // c2_3 is recoloured behind the page's back: a patch leaves its old pixels, a full
    // redraw of the work area shows the new colour.
    dom("c2_3")->drawStyle.FBackgroundColor = kWhite;
    queueCell("c1_1", kBlue);
    c.change();
    drawFrame();
    EXPECT_EQ(page->FComposeDirtyOnly, c.composed);
    EXPECT_EQ(frame.pixel(150, 110) == kCell, c.patched) << std::hex << frame.pixel(150, 110);
    if (!c.patched) {
      const QImage drawn = frame.copy();
      page->endMouseDragFast();
      EXPECT_EQ(fullFrame(), drawn);
    }
  }
}

TEST_F(PagePatchTest, AChildPopBoxPageNeverComposes) {
  page->FIsChildPopBoxHtml = true;
  settle();
  queueCell("c1_1", kBlue);
  drawFrame();
  EXPECT_FALSE(page->FComposeDirtyOnly);
  EXPECT_EQ(page->FPageCompose, nullptr);
  EXPECT_EQ(frame.pixel(70, 75), kBlue);
}

TEST_F(PagePatchTest, NineBackdropRectanglesCaptureTheWholeWorkArea) {
  // Nine small boxes over the queued cell: each needs its own backdrop rectangle.
  for (int k = 0; k < 9; ++k) add("dot" + std::to_string(k), "div", dom("row1"), float(58 + 4 * k), 70, 3, 3)
                                  ->drawStyle.FBackgroundColor = kRed;
  settle();
  dom("c2_3")->drawStyle.FBackgroundColor = kWhite;  // behind the page's back
  queueCell("c1_1", kBlue);
  drawFrame();
  EXPECT_TRUE(page->FComposeDirtyOnly);
  EXPECT_EQ(frame.pixel(150, 110), kCell) << "the patch was drawn";
  EXPECT_EQ(frame.pixel(70, 80), kBlue);
  EXPECT_EQ(frame.pixel(59, 71), kRed) << "the boxes over the cell were drawn again";
  EXPECT_EQ(*page->FPageCompose, frame);
  // The cache was captured whole from this frame: it carries the stale cell too.
  TDomCacheDraw* cache = entry("workroot");
  EXPECT_EQ(cache->FCacheBmp->pixel(150 - cache->cacheLeft, 110 - cache->cacheTop), kCell);
  EXPECT_EQ(cache->FCacheBmp->pixel(70 - cache->cacheLeft, 80 - cache->cacheTop), kBlue);
}

TEST_F(PagePatchTest, SiblingsOverlappingThePatchAreRedrawnButNotThoseTouchingAnEdge) {
  TDom* over = add("over", "div", dom("row1"), 90, 80, 20, 10);  // overlaps c1_1's right part
  over->drawStyle.FBackgroundColor = kRed;
  TDom* edge = add("edge", "div", dom("row1"), 97, 62, 1, 3);  // starts at c1_1's right edge
  edge->drawStyle.FBackgroundColor = kRed;
  settle();
  over->drawStyle.FBackgroundColor = kGreen;  // both recoloured unmarked
  edge->drawStyle.FBackgroundColor = kGreen;
  queueCell("c1_1", kBlue);
  drawFrame();
  EXPECT_TRUE(page->FComposeDirtyOnly);
  EXPECT_EQ(frame.pixel(100, 85), kGreen) << "the overlapping sibling is drawn over the cell, in tree order";
  EXPECT_EQ(frame.pixel(97, 63), kRed) << "the one touching an edge is not";
}

TEST_F(PagePatchTest, BackdropRectanglesWithinHalfAPixelCountOnce) {
  page->FWrBox = TRectF{0, 0, 200, 150};
  page->FWrBackN = 0;
  page->FWrBackOverflow = false;
  TDom* box = add("box", "div", nullptr, 20, 20, 10, 10);
  page->addWorkrootBackRect(box);
  box->drawStyle.FShowArea.left = 20.4f;
  box->drawStyle.FShowArea.top = 19.6f;
  page->addWorkrootBackRect(box);
  EXPECT_EQ(page->FWrBackN, 1);
  EXPECT_EQ(page->FWrBack[0], (TRectF{19, 19, 31, 31}));
  box->drawStyle.FShowArea.left = 20.6f;
  page->addWorkrootBackRect(box);
  EXPECT_EQ(page->FWrBackN, 2);
  // Clipped to the work area's block; nothing under 1 px.
  page->FWrBox = TRectF{0, 0, 25, 150};
  box->drawStyle.FShowArea.left = 25.2f;
  page->addWorkrootBackRect(box);
  EXPECT_EQ(page->FWrBackN, 2);
  box->drawStyle.FShowArea.left = 23;
  page->addWorkrootBackRect(box);
  EXPECT_EQ(page->FWrBackN, 3);
  EXPECT_EQ(page->FWrBack[2].Right, 25);
}

// A cycle that changed only background colours repaints those boxes alone over the last
// frame: every such frame equals a full one, pixel for pixel and region for region, and
// whatever could reach beyond the boxes falls back to the full frame.
class LimitedDrawTest : public FrameCompareTest {
 public:
  void SetUp() override {
    DrawTest::SetUp();
    // A row of boxes at fractional places (antialiased edges), rounded and bordered ones,
    // one overlapping its neighbours, one with a shadow, one far below, and a box inside a
    // turned parent.
    for (int k = 0; k < 5; ++k) {
      TDom* b = add("b" + std::to_string(k), "div", nullptr, 5.5f + 30 * k, 10.25f, 28.5f, 18.5f);
      b->drawStyle.FBackgroundColor = 0xFF000000u | (0x203040u * uint32_t(k + 1));
      if (k % 2) b->drawStyle.FBorderRadius.topleft = b->drawStyle.FBorderRadius.bottomright = 6;
      if (k == 2) b->drawStyle.FBorder.top = b->drawStyle.FBorder.left = {2, kGreen, xsdSolid};
    }
    add("over", "div", nullptr, 40.3f, 20.6f, 50, 15)->drawStyle.FBackgroundColor = 0x80FF8000u;
    TDom* shadowed = add("shadowed", "div", nullptr, 20, 50, 40, 20);
    shadowed->drawStyle.FBackgroundColor = kBlue;
    shadowed->drawStyle.FBoxShadow = "0 4px #000";
    add("far", "div", nullptr, 10, 110, 60, 20)->drawStyle.FBackgroundColor = kGreen;
    TDom* turn = add("turn", "div", nullptr, 120, 60, 60, 60);
    turn->drawStyle.transform = "rotate(90deg)";
    add("turned", "div", turn, 125, 65, 20, 40)->drawStyle.FBackgroundColor = kRed;
    TDom* holder = add("holder", "div", nullptr, 80, 110, 40, 30);
    holder->DC = true;
    add("held", "div", holder, 85, 115, 20, 10)->drawStyle.FBackgroundColor = kBlue;
    drawFrame();
    drawFrame();
  }


  // One cycle's changes as the host hands them to the page.
  void recolour(const std::vector<std::pair<std::string, QRgb>>& changes) {
    page->beginWorkrootPixelPatch();
    std::vector<std::string> ids;
    for (const auto& [id, colour] : changes) {
      dom(id)->drawStyle.FBackgroundColor = colour;
      page->markDCDirtyFromDomID(id, true, true, false);
      ids.push_back(id);
    }
    page->limitNextDrawTo(ids);
    drawFrame();
  }
};

TEST_F(LimitedDrawTest, RecolouredBoxesRepaintedAloneEqualFullFrames) {
  const std::vector<std::string> ids = {"b0", "b1", "b2", "b3", "b4", "over", "shadowed", "far", "turned"};
  std::mt19937 rng(11);
  for (int round = 0; round < 30; ++round) {
    std::vector<std::pair<std::string, QRgb>> changes;
    std::string named;
    for (int n = int(rng() % 3) + 1; n > 0; --n) {
      changes.emplace_back(ids[rng() % ids.size()], (rng() % 4 ? 0xFF000000u : 0x90000000u) | (rng() & 0xFFFFFFu));
      named += changes.back().first + " ";
    }
    SCOPED_TRACE("round " + std::to_string(round) + ": " + named);
    recolour(changes);
    const QImage limited = frame.copy();
    const std::vector<std::string> regions = sortedRegions();
    EXPECT_EQ(fullFrame(), limited);
    EXPECT_EQ(sortedRegions(), regions);
  }
}

// A change made behind the page's back shows only in a full frame: it tells which frames
// repainted the boxes alone.
TEST_F(LimitedDrawTest, OnlyPlainBoxesAreRepaintedAlone) {
  struct TCase {
    const char* name;
    std::string changed;
    std::function<void()> before;
    bool alone;
  };
  const std::vector<TCase> cases = {
      {"a plain box", "b1", {}, true},
      {"a box under a turned parent", "turned", {}, false},
      {"a box under a cached parent", "held", {}, false},
      {"another element hovered since the last frame", "b1", [this] { hover(150, 15); }, false},
      {"a dirty cache elsewhere", "b3", [this] { page->getDC("holder")->needRedraw = true; },
       false},
      {"a plain box again", "b0", {}, true},
  };
  QRgb shown = kGreen;
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.name);
    drawFrame();
    drawFrame();
    if (c.before) c.before();
    const QRgb secret = 0xFF000000u | (0x111111u * uint32_t(i + 1));
    dom("far")->drawStyle.FBackgroundColor = secret;
    recolour({{c.changed, 0xFF102030u + uint32_t(i)}});
    EXPECT_EQ(px(frame, 30, 120), c.alone ? shown : secret);
    EXPECT_EQ(px(frame, int(dom(c.changed)->drawStyle.FShowArea.left) + 3,
                 int(dom(c.changed)->drawStyle.FShowArea.top) + 3) == 0xFF102030u + uint32_t(i),
              c.changed != "turned");
    shown = fullFrame().pixel(30, 120);
  }
}

}  // namespace
