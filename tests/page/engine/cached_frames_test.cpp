// Frames drawn from clean caches equal frames drawn after every cache was dropped, over
// random small pages and random changes, each followed by the marking its command gets.
//
// A cache keeps what lay beneath and above its element when it was captured, so the pages
// keep to what makes that safe: cached elements are opaque boxes on whole pixels with their
// descendants inside them, and every band of the page holds one kind of content only.
#include <random>

#include "page/engine/draw_fixture.h"
#include "page/model/dom_tree.h"

namespace {

class CachedFramesTest : public DrawTest {
 protected:
  TDom* dom(const std::string& id) { return g_domTree.findDomInTree(id); }
  TAlphaColor colour() { return 0xFF000000u | (rng() & 0xFFFFFFu); }
  int between(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); }
  template <typename T>
  const T& pick(const std::vector<T>& v) {
    return v[size_t(between(0, int(v.size()) - 1))];
  }
  void setArea(TDom* d, float l, float t, float w, float h) {
    TDomStyleArea a;
    a.left = l, a.top = t, a.width = w, a.height = h;
    d->drawStyle.FShowArea = d->drawStyle.FWorkArea = d->drawStyle.FFullArea = a;
  }
  // Moves an element and its subtree.
  void shift(TDom* d, float dx, float dy) {
    for (TDomStyleArea* a : {&d->drawStyle.FShowArea, &d->drawStyle.FWorkArea, &d->drawStyle.FFullArea})
      a->left += dx, a->top += dy;
    for (int32_t c : g_domTree.childIndexes(d->FTreeNodeIndex)) shift(g_domTree.domInTree(c), dx, dy);
  }

  void build() {
    for (int band = 0; band < 5; ++band) {
      const float top = float(band * 30);
      TDom* b = add("band" + std::to_string(band), "div", nullptr, 0, top, 200, 30);
      b->drawStyle.FBackgroundColor = between(0, 1) ? colour() : 0;
      switch (between(0, 2)) {
        case 0: {  // a cached box, maybe with a cached box inside
          const std::string id = "cached" + std::to_string(band);
          TDom* c = add(id, "div", b, float(between(0, 100)), top + float(between(2, 8)), float(between(30, 90)), 20);
          c->DC = true;
          c->drawStyle.FBackgroundColor = colour();
          cachedIDs.push_back(id);
          for (int k = between(0, 2); k > 0; --k) {
            const std::string cid = id + "_" + std::to_string(k);
            const TDomStyleArea& s = c->drawStyle.FShowArea;
            TDom* inner = add(cid, "div", c, s.left + float(between(0, 10)), s.top + float(between(0, 8)), 15, 10);
            inner->DC = between(0, 1) == 1;
            inner->drawStyle.FBackgroundColor = colour();
            if (!inner->DC && between(0, 1)) inner->drawStyle.FBackgroundColor = 0;  // shows its parent
            if (inner->DC) cachedIDs.push_back(cid);
            plainIDs.push_back(cid);
          }
          break;
        }
        case 1: {  // shadows and turns, no caches in reach
          for (int k = 0; k < 3; ++k) {
            const std::string id = "fx" + std::to_string(band) + "_" + std::to_string(k);
            TDom* e = add(id, "div", b, float(20 + k * 60), top + 11, float(between(8, 30)), 8);
            e->drawStyle.FBackgroundColor = colour();
            e->drawStyle.FBoxShadow = between(0, 1) ? "1px 2px 6px rgba(10,20,30,0.5)" : "";
            if (between(0, 1)) e->drawStyle.transform = "rotate(180deg)";
            TDom* inner = add(id + "_in", "div", e, float(22 + k * 60), top + 12, 4, 4);
            inner->DC = true;  // no cache inside a turn
            inner->drawStyle.FBackgroundColor = colour();
            fxIDs.push_back(id);
            plainIDs.push_back(id + "_in");
          }
          break;
        }
        default: {  // a scroll container
          const std::string id = "scroll" + std::to_string(band);
          TDom* s = add(id, "div", b, 10, top + 2, 180, 26);
          s->drawStyle.overflow_y = "auto";
          s->drawStyle.FBackgroundColor = colour();
          s->drawStyle.domdata.overflow_y_maxHeight = 60;
          s->drawStyle.domdata.overflow_y_maxScrollTop = 34;
          for (int k = 0; k < 4; ++k) {
            const std::string cid = id + "_row" + std::to_string(k);
            TDom* row = add(cid, "div", s, 10, top + 2 + float(k * 15), 180, 12);
            row->DC = between(0, 1) == 1;  // not used inside a canvas
            row->drawStyle.FBackgroundColor = colour();
            plainIDs.push_back(cid);
          }
          scrollIDs.push_back(id);
        }
      }
    }
  }

  void markSubtree(TDom* d) {
    for (int32_t k : g_domTree.childIndexes(d->FTreeNodeIndex)) markSubtree(g_domTree.domInTree(k));
    page->markDCDirtyFromDomID(d->base.ID, true, true, false);
  }

  // One random change with the marking its command gets; its name for the trace.
  std::string change() {
    switch (between(0, 6)) {
      case 0:
        if (!plainIDs.empty()) {
          const std::string id = pick(plainIDs);
          dom(id)->drawStyle.FBackgroundColor = colour();
          page->markDCDirtyFromDomID(id, true, true, false);
          return "recolour " + id;
        }
        break;
      case 1:
      case 2:
        if (!cachedIDs.empty()) {
          const std::string id = pick(cachedIDs);
          TDom* c = dom(id);
          const int what = between(0, 3);
          const TDomStyleArea s = c->drawStyle.FShowArea;
          if (id.find('_') != std::string::npos) {  // an inner box moves within its cached parent
            TDom* parent = c->parentInTree();
            const TDomStyleArea& p = parent->drawStyle.FShowArea;
            if (p.width < 15 || p.height < 10 || p.top > 150) return "nothing";
            setArea(c, p.left + float(between(0, int(p.width) - 15)), p.top + float(between(0, int(p.height) - 10)), 15,
                    10);
          } else if (what == 0) {
            shift(c, 0, 200 - s.top);  // below the page
          } else if (what == 1) {
            setArea(c, s.left, s.top, 0, 0);  // shrinks to nothing with its boxes
            for (int32_t k : g_domTree.childIndexes(c->FTreeNodeIndex)) {
              TDom* inner = g_domTree.domInTree(k);
              setArea(inner, inner->drawStyle.FShowArea.left, inner->drawStyle.FShowArea.top, 0, 0);
            }
          } else {
            // Back into its band at a new place, full size again.
            TDom* band = c->parentInTree();
            const float top = band->drawStyle.FShowArea.top + float(between(2, 8));
            const float left = float(between(0, 100));
            setArea(c, left, top, float(between(30, 90)), 20);
            for (int32_t k : g_domTree.childIndexes(c->FTreeNodeIndex))
              setArea(g_domTree.domInTree(k), left + float(between(0, 10)), top + float(between(0, 8)), 15, 10);
          }
          // Every element whose box changed gets its own marking, as its command would.
          markSubtree(c);
          return "reshape " + id;
        }
        break;
      case 3:
        if (!scrollIDs.empty()) {
          const std::string id = pick(scrollIDs);
          dom(id)->drawStyle.domdata.overflow_y_value = float(between(0, 40));
          page->markDCDirtyFromDomID(id, true, false, false);
          return "scroll " + id;
        }
        break;
      case 4: {
        std::vector<std::string> all = plainIDs;
        all.insert(all.end(), cachedIDs.begin(), cachedIDs.end());
        if (all.empty()) break;
        const std::string id = pick(all);
        TDom* d = dom(id);
        d->drawStyle.FDisplay = d->drawStyle.FDisplay == "none" ? "" : "none";
        page->markDCDirtyFromDomID(id, true, true, false);
        return "display " + id;
      }
      case 5:
        if (!fxIDs.empty()) {
          const std::string id = pick(fxIDs);
          TDom* d = dom(id);
          d->drawStyle.transform = d->drawStyle.transform.empty() ? "rotate(180deg)" : "";
          page->markDCDirtyFromDomID(id, true, true, false);
          return "turn " + id;
        }
        break;
      default:
        return "nothing";
    }
    return "nothing";
  }

  // The frame from the caches equals the frame drawn after dropping them.
  void expectCachedEqualsFull(const std::string& step) {
    drawFrame();
    const QImage cached = frame.copy();
    page->invalidateAllDC();
    drawFrame();
    if (cached == frame) return;
    for (int y = 0; y < frame.height(); ++y)
      for (int x = 0; x < frame.width(); ++x)
        if (cached.pixel(x, y) != frame.pixel(x, y)) {
          ADD_FAILURE() << step << ": first difference at " << x << "," << y << std::hex << " cached "
                        << cached.pixel(x, y) << " full " << frame.pixel(x, y);
          return;
        }
  }

  std::mt19937 rng;
  std::vector<std::string> cachedIDs, plainIDs, fxIDs, scrollIDs;
};

TEST_F(CachedFramesTest, CachedFramesEqualFullFrames) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    g_domTree.clearTree();
    page->freeAllDCCache();
    cachedIDs.clear(), plainIDs.clear(), fxIDs.clear(), scrollIDs.clear();
    rng.seed(seed);
    build();
    expectCachedEqualsFull("first frame");
    for (int step = 0; step < 25 && !HasFailure(); ++step) expectCachedEqualsFull(change());
  }
}

TEST_F(CachedFramesTest, ACachedElementThatLeavesThePageLeavesNoGhost) {
  TDom* band = add("band", "div", nullptr, 0, 0, 200, 60);
  band->drawStyle.FBackgroundColor = kWhite;
  TDom* c = add("c", "div", band, 10, 10, 40, 20);
  c->DC = true;
  c->drawStyle.FBackgroundColor = kRed;
  drawFrame();
  drawFrame();
  EXPECT_EQ(px(frame, 20, 20), kRed);
  shift(c, 0, 190);  // below the page
  page->markDCDirtyFromDomID("c", true, true, false);
  drawFrame();
  EXPECT_EQ(px(frame, 20, 20), kWhite);
  drawFrame();
  EXPECT_EQ(px(frame, 20, 20), kWhite) << "the old picture stays away";
  EXPECT_TRUE(entry("c")->needRedraw) << "an entry that copied nothing stays dirty";

  shift(c, 0, -190);
  page->markDCDirtyFromDomID("c", true, true, false);
  drawFrame();
  setArea(c, 10, 10, 0, 0);  // shrinks to nothing
  page->markDCDirtyFromDomID("c", true, true, false);
  drawFrame();
  drawFrame();
  EXPECT_EQ(px(frame, 20, 20), kWhite);
}

}  // namespace
