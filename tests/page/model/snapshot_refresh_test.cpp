#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "page/model/dom_tree.h"
#include "page_model_fixture.h"

namespace {

using SnapshotRefresh = PageModelTest;

// Every field the edits below touch, spelled out here rather than through the model's own
// comparison, so a field that comparison forgets shows up as a difference.
std::string fieldsText(const TDom& d) {
  const TDomStyle& s = d.drawStyle;
  std::string t = d.base.LabelName + "#" + d.base.ID + " name=" + d.base.Name + " value=" + d.base.FInputValue +
                  " ids=" + d.base.FInputValueComboboxListItemIDs + " hint=" + d.FHint + " text=" + d.htmltext +
                  " chart=" + d.chartOption + "/" + d.chartState + " bind=" + d.bindKey + " vfor=" + d.vforID +
                  " dc=" + std::to_string(d.DC) + " move=" + std::to_string(d.mouseMoveNeedRepaint) +
                  " image=" + std::to_string(d.FImageIndex) + "@" + std::to_string(d.FImageLastTick) + " images=";
  for (const std::string& i : d.FImages) t += i + ",";
  t += " day=" + std::to_string(d.FInputDateValue._day) + " bg=" + std::to_string(s.FBackgroundColor) +
       " area=" + s.FShowArea.asString() + " display=" + s.FDisplay + " firstCol=" + std::to_string(s.FFlex_FirstCol) +
       " icons=" + std::to_string(s.FInput.otherIco.size()) + " buttons=" + std::to_string(s.FList.itemButtons.size()) +
       " font=" + s.FFont.name + std::to_string(s.FFont.size) + " addr=" + d.FAddrSnapshotData.FDomEvent + "|" +
       d.FAddrSnapshotData.FCurStyle + "|" + d.FAddrSnapshotData.FClassNames + "|" +
       d.FAddrSnapshotData.FChartOption + "|" + d.FAddrSnapshotData.FChartState;
  return t;
}

std::string liveText(TDom& d) {
  TAddrSnapshotData pooled;
  pooled.assigned(&d);
  return fieldsText(d) + " pooled=" + pooled.FDomEvent + "|" + pooled.FCurStyle + "|" + pooled.FClassNames;
}

// The published snapshot position by position (with its links), then the live tree.
std::string stateText() {
  std::string t;
  auto& tree = g_domTree.FDomTree;
  for (int32_t i = 0;; ++i) {
    TDom d;
    if (!tree.GetSnapshotData(i, d, true, g_domTree.FSnapshotHandle)) break;
    TDom parent;
    tree.getParentInSnapshot(i, parent, true);
    t += std::to_string(i) + "<" + parent.base.ID + " kids=" + std::to_string(d.childSnapshotArray().size()) + " " +
         fieldsText(d) + "\n";
  }
  t += "live:\n";
  tree.ForEach(g_domTree.rootNodeIndexB(), [&](int32_t, PTDom d) {
    t += liveText(*d) + "\n";
    return true;
  });
  return t;
}

// A page of nested boxes and inputs, then rounds of edits between cycles: live elements
// changed behind the snapshot's back (which the write-back undoes), snapshot patches,
// changes made during the cycle (as layout makes them), and now and then a change of
// shape or of an id. Returns the state after every cycle, and the log.
std::vector<std::string> runEdits(PageModelTest& t, uint32_t seed, bool changedOnly, size_t& refreshed) {
  g_domTree.FCopyChangedOnly = changedOnly;
  {
    std::lock_guard<std::mutex> g(t.logLock);
    t.logs.clear();
  }
  std::mt19937 rng(seed);
  std::vector<std::string> ids;
  auto pick = [&] { return ids[rng() % ids.size()]; };
  auto buildPage = [&] {
    for (int k = 0; k < 12; ++k) {
      const std::string id = "box" + std::to_string(k);
      PTDom box = t.add(id, k == 3 ? "list" : "div");
      ids.push_back(id);
      for (int c = 0; c < 3; ++c) {
        const std::string cid = id + "_" + std::to_string(c);
        PTDom in = t.add(cid, c == 1 ? "input" : "div", box->FTreeNodeIndex);
        in->htmltext = cid;
        if (c == 2) in->addClassName("cls" + std::to_string(k));
        ids.push_back(cid);
      }
    }
  };
  buildPage();
  g_domTree.TakeSnapshot();
  std::vector<std::string> states;
  auto& entry = *g_domTree.FDomTree.FSnapshotEntries.front();
  for (int round = 0; round < 60; ++round) {
    const auto* before = entry.NodeCount() > 0 ? &entry.node(0) : nullptr;
    for (int n = int(rng() % 4); n >= 0; --n) {
      const std::string id = pick();
      PTDom d = g_domTree.findDomInTree(id);
      if (!d) continue;
      const uint32_t v = rng();
      switch (rng() % 16) {
        case 0: d->drawStyle.FBackgroundColor = v; break;
        case 1: d->base.FInputValue = std::to_string(v % 100); break;
        case 2: g_domTree.patchInputValueToSnapshot(id, std::to_string(v % 100)); break;
        case 3:
          d->drawStyle.FBackgroundColor = v;
          d->drawStyle.FFont.size = float(v % 20);
          g_domTree.patchDrawStyleToSnapshot(id);
          break;
        case 4: d->addCurStyle("k" + std::to_string(v % 3), std::to_string(v % 7)); break;
        case 5: d->addDomEvent("click", uint8_t(v % 3), "f" + std::to_string(v % 5) + "()"); break;
        case 6: g_domTree.patchChartOptionToSnapshot(id, std::to_string(v % 9)); break;
        case 7: d->FImages = {std::to_string(v % 4)}; d->FImageIndex = int32_t(v % 3); break;
        case 8: d->FHint = std::to_string(v % 5); d->bindKey = "b"; break;
        case 9: d->drawStyle.FInput.otherIco.resize(v % 3); break;
        case 10: d->drawStyle.FList.itemButtons.resize(v % 2); d->FInputDateValue._day = uint8_t(v % 28); break;
        case 11: d->DC = !d->DC; d->mouseMoveNeedRepaint = v % 2; break;
        case 12: d->htmltext = "t" + std::to_string(v % 4); break;
        default: break;  // a round that changes fewer elements
      }
    }
    // Shape or id changes, now and then; the next publication must rebuild. The page
    // loaded again: the same elements in other slots, which take the snapshot's values.
    if (round % 8 == 3) {
      g_domTree.clearTree();
      ids.clear();
      buildPage();
    } else if (round % 11 == 5) {
      PTDom parent = g_domTree.findDomInTree(pick());
      const std::string id = "new" + std::to_string(round);
      if (parent) {
        t.add(id, "div", parent->FTreeNodeIndex)->htmltext = id;
        ids.push_back(id);
      }
    } else if (round % 11 == 9) {
      g_domTree.deleteChildNodeAndSelf(ids.back());
      ids.pop_back();
    } else if (round % 13 == 7) {
      PTDom d = g_domTree.findDomInTree(ids[20]);  // after the list, whose copies log
      d->base.ID = "renamed" + std::to_string(round);  // the tree's key map keeps the old id
    }
    // The cycle: write-back, changes made while laying out, publication.
    g_domTree.copySnapshotDataToTree();
    for (int n = int(rng() % 3); n > 0; --n)
      if (PTDom d = g_domTree.findDomInTree(pick())) {
        d->drawStyle.FShowArea.left = float(rng() % 50);
        d->drawStyle.FFlex_FirstCol = rng() % 2;
        d->drawStyle.FDisplay = rng() % 2 ? "flex" : "";
      }
    g_domTree.TakeSnapshot();
    if (entry.NodeCount() > 0 && &entry.node(0) == before) ++refreshed;
    states.push_back(stateText());
  }
  return states;
}

TEST_F(SnapshotRefresh, PublishingOnlyChangesEqualsRebuildingEveryCycle) {
  const uint8_t level = LogLevel.load();
  LogLevel = 3;  // the level of the lines element copies write
  for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    size_t refreshed = 0, rebuiltAnyway = 0;
    const std::vector<std::string> whole = runEdits(*this, seed, false, rebuiltAnyway);
    const std::vector<std::string> wholeLog = [&] {
      std::vector<std::string> out;
      for (const TLogLine& l : logs) out.push_back(l.channel + ":" + l.text);
      return out;
    }();
    TearDown();
    SetUp();
    const std::vector<std::string> changed = runEdits(*this, seed, true, refreshed);
    std::vector<std::string> changedLog;
    for (const TLogLine& l : logs) changedLog.push_back(l.channel + ":" + l.text);
    ASSERT_EQ(whole.size(), changed.size());
    for (size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(whole[i], changed[i]) << "after cycle " << i;
    EXPECT_EQ(wholeLog, changedLog);
    EXPECT_EQ(rebuiltAnyway, 0u);
    EXPECT_GT(refreshed, 30u);  // most cycles kept the shape and were refreshed in place
    EXPECT_FALSE(logOn("list滚动调试").empty());
    g_domTree.FCopyChangedOnly = true;
    TearDown();
    SetUp();
  }
  LogLevel = level;
}

// A patch that changes an element's key leaves the snapshot's key map behind; the next
// publication must rebuild it, or the element stays unfindable under its new id.
TEST_F(SnapshotRefresh, APatchedKeyMakesTheNextPublicationRebuild) {
  add("a");
  add("b");
  g_domTree.TakeSnapshot();
  const int32_t index = g_domTree.getSnapshotNodeIndex("a");
  g_domTree.FDomTree.PatchSnapshotNode(
      index,
      [](const TDom& d) {
        TDom c = d;
        c.base.ID = "z";
        return c;
      },
      g_domTree.FSnapshotHandle);
  g_domTree.findDomInTree("a")->base.ID = "z";
  g_domTree.TakeSnapshot();
  EXPECT_EQ(g_domTree.getSnapshotNodeIndex("z"), index);
  EXPECT_EQ(g_domTree.getSnapshotNodeIndex("a"), -1);
}

// Readers and patchers on other threads while the draw thread refreshes a page of one
// shape in place: no reader sees an element half written.
TEST_F(SnapshotRefresh, ReadersNeverSeeAHalfRefreshedElement) {
  constexpr int kElements = 40;
  PTDom box = add("box");
  for (int n = 0; n < kElements; ++n) add("e" + std::to_string(n), "input", box->FTreeNodeIndex);
  auto tick = [&](int gen) {
    g_domTree.copySnapshotDataToTree();
    const std::string g = std::to_string(gen);
    for (int n = 0; n < kElements; n += 1 + gen % 3) {
      PTDom d = g_domTree.findDomInTree("e" + std::to_string(n));
      d->base.Name = "n";
      d->htmltext = g;
      d->drawStyle.FDisplay = g;
      d->drawStyle.FInput.fieldName = "f";
      d->clearCurStyle();
      d->addCurStyle("gen", g);
    }
    g_domTree.TakeSnapshot();
  };
  tick(0);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0}, reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&, r] {
      for (int i = 0; !stop.load(); ++i) {
        const std::string id = "e" + std::to_string((i * 7 + r) % kElements);
        g_domTree.patchInputValueToSnapshot(id, id);
        const TDom d = g_domTree.getDomInSnapshot(id, true);
        if (d.isNull()) continue;
        ++reads;
        if (d.base.ID != id || d.htmltext != d.drawStyle.FDisplay || d.FAddrSnapshotData.FCurStyle != "gen:" + d.htmltext)
          ++torn;
        if (!d.base.FInputValue.empty() && d.base.FInputValue != id) ++torn;
      }
    });
  for (int gen = 1; gen <= 150; ++gen) tick(gen);
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
