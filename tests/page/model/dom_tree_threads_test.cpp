/*
 * Runs a loop of rebuild, merge and publish on the main thread while four readers patch and query
 * the snapshot. Every element carries its generation in three places and can be patched with no
 * value but its own id, so a reader can spot a mixed or misplaced record from the copy it got. The
 * live tree is checked after the readers have joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "page/model/dom_tree.h"
#include "page_model_fixture.h"

namespace {

using DomTreeThreads = PageModelTest;

constexpr int kElements = 40;

// The draw thread's tick: rebuild the page in a rotated order (so snapshot positions
// move), bring snapshot data back, "lay out" (stamp the generation), publish.
void tick(PageModelTest& t, int gen) {
  g_domTree.clearTree();
  PTDom box = t.add("box");
  for (int k = 0; k < kElements; ++k) {
    // With gen 1 the order is e1 to e39, then e0, so a position remembered from the previous
    // snapshot now points at a neighbour.
    const int n = (k + gen) % kElements;
    t.add("e" + std::to_string(n), "input", box->FTreeNodeIndex);
  }
  // Merging comes before stamping; otherwise the old generation could overwrite the new one.
  g_domTree.copySnapshotDataToTree();
  const std::string g = std::to_string(gen);
  for (int n = 0; n < kElements; ++n) {
    PTDom d = g_domTree.findDomInTree("e" + std::to_string(n));
    d->base.Name = "n";
    d->htmltext = g;
    d->drawStyle.FDisplay = g;
    d->drawStyle.FInput.fieldName = "f";
    d->clearCurStyle();
    d->addCurStyle("gen", g);
  }
  g_domTree.TakeSnapshot();
}

TEST_F(DomTreeThreads, ReadersAndPatchesDuringRepublication) {
  tick(*this, 0);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0}, misplaced{0}, reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r)
    readers.emplace_back([&, r] {
      for (int i = 0; !stop.load(); ++i) {
        // 7 and 40 share no factor, so each reader passes through all the elements.
        const std::string id = "e" + std::to_string((i * 7 + r) % kElements);
        g_domTree.patchInputValueToSnapshot(id, id);
        const TDom d = g_domTree.getDomInSnapshot(id, true);
        if (d.isNull()) continue;
        ++reads;
        if (d.base.ID != id || d.htmltext != d.drawStyle.FDisplay ||
            d.FAddrSnapshotData.FCurStyle != "gen:" + d.htmltext)
          ++torn;
        if (!d.base.FInputValue.empty() && d.base.FInputValue != id) ++misplaced;
        const TDom reduced = g_domTree.getDomInSnapshot(id, false);
        if (reduced.notNull() && reduced.base.ID != id) ++torn;
        // Field "f" is written as "F" before each value, so a non-empty result must begin with it.
        const std::string form = g_domTree.getInputCashDataByName("n", "");
        if (!form.empty() && form.rfind("F", 0) != 0) ++torn;
      }
    });
  for (int gen = 1; gen <= 150; ++gen) tick(*this, gen);
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(misplaced.load(), 0);
  // Every patch the readers made reached the live tree through the merges.
  for (int n = 0; n < kElements; ++n) {
    const std::string id = "e" + std::to_string(n);
    const std::string v = g_domTree.findDomInTree(id)->base.FInputValue;
    EXPECT_TRUE(v.empty() || v == id) << id;
  }
}

}  // namespace
