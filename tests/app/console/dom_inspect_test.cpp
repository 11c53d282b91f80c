/*
 * Exercises inspector state kept behind free functions: queued edits, a selection, a hover and a
 * generation number. The hover decides the highlight while it is active, and the selection does
 * otherwise. Marking the selected element dirty shows no effect until publishInspectDirty turns
 * all marks so far into one generation step. The state outlives a single test, so the fixture
 * resets it before and after each one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/console/dom_inspect.h"

namespace {
// Only the value differs between edits, so it serves as the marker for order and loss.
TDomInspectEdit edit(const std::string& value) {
  TDomInspectEdit e;
  e.Kind = dieInlineSet;
  e.DomID = "abc";
  e.Key = "color";
  e.Value = value;
  return e;
}

class DomInspect : public ::testing::Test {
 protected:
  void SetUp() override { resetDomInspectStateForTest(); }
  void TearDown() override { resetDomInspectStateForTest(); }
};
}  // namespace

TEST_F(DomInspect, EditsAreTakenOnceInOrder) {
  // Starts filled to show that taking from an empty queue also clears the output.
  std::vector<TDomInspectEdit> got{edit("stale")};
  EXPECT_FALSE(takeInspectEdits(got));
  EXPECT_TRUE(got.empty());
  for (const char* v : {"A", "B", "C"}) queueInspectEdit(edit(v));
  ASSERT_TRUE(takeInspectEdits(got));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Value, "A");
  EXPECT_EQ(got[2].Value, "C");
  EXPECT_FALSE(takeInspectEdits(got));
  EXPECT_TRUE(got.empty());
}

TEST_F(DomInspect, HoverAndHighlight) {
  setInspectSelection("a.html", "sel");
  EXPECT_EQ(getInspectHighlight().domID, "sel");
  EXPECT_TRUE(setInspectHover("a.html", "h1"));
  EXPECT_FALSE(setInspectHover("a.html", "h1"));
  // The same id in another file is a change, because both parts are compared.
  EXPECT_TRUE(setInspectHover("b.html", "h1"));
  EXPECT_EQ(getInspectHighlight().webFile, "b.html");
  EXPECT_FALSE(clearInspectHoverIf("other"));
  EXPECT_FALSE(clearInspectHoverIf("H1"));  // exact comparison
  EXPECT_EQ(getInspectHighlight().domID, "h1");
  EXPECT_TRUE(clearInspectHoverIf("h1"));
  EXPECT_EQ(getInspectHighlight().domID, "sel");
  EXPECT_TRUE(setInspectHover("a.html", "h2"));
  clearInspectHover();
  EXPECT_EQ(getInspectHighlight().domID, "sel");
  EXPECT_TRUE(setInspectHover("a.html", "h2"));  // inactive again, so a change
  clearInspectSelection();
  clearInspectHover();
  EXPECT_EQ(getInspectSelection().webFile, "");
  EXPECT_EQ(getInspectHighlight().domID, "");
}

TEST_F(DomInspect, DirtyMarkRaisesTheGenerationOncePerPublish) {
  setInspectSelection("a.html", "abc");
  publishInspectDirty();
  EXPECT_EQ(inspectGeneration(), 0);
  markDomInspectDirtyIfSelected("other");
  markDomInspectDirtyIfSelected("");
  publishInspectDirty();
  EXPECT_EQ(inspectGeneration(), 0);
  markDomInspectDirtyIfSelected("ABC");
  // Two matching marks before one publish give one step, and the match ignores case.
  markDomInspectDirtyIfSelected("abc");
  publishInspectDirty();
  EXPECT_EQ(inspectGeneration(), 1);
  publishInspectDirty();
  EXPECT_EQ(inspectGeneration(), 1);
  setInspectSelection("a.html", "Größe");
  markDomInspectDirtyIfSelected("GRÖSSE");  // not the same text in any case mapping
  markDomInspectDirtyIfSelected("grÖße");
  publishInspectDirty();
  EXPECT_EQ(inspectGeneration(), 2);
  clearInspectSelection();
  // An empty id must not match the empty selection.
  markDomInspectDirtyIfSelected("");
  publishInspectDirty();
  EXPECT_EQ(inspectGeneration(), 2);
}

TEST_F(DomInspect, DrawingThreadAgainstMainThread) {
  setInspectSelection("page.html", "target");
  constexpr int kEdits = 5000;
  std::atomic<bool> mainDone{false};
  std::atomic<int> failures{0};
  int taken = 0;
  std::thread draw([&] {
    std::vector<TDomInspectEdit> batch;
    int32_t last = inspectGeneration();
    // Runs on until the main thread has finished and the last edit has been taken.
    while (!mainDone.load() || taken < kEdits) {
      if (takeInspectEdits(batch))
        for (const auto& e : batch)
          if (e.Value != std::to_string(taken++)) ++failures;
      const int32_t before = inspectGeneration();
      if (before < last) ++failures;
      markDomInspectDirtyIfSelected("TARGET");
      publishInspectDirty();
      // Exact equality holds because only this thread publishes.
      if (inspectGeneration() != before + 1) ++failures;
      (void)getInspectHighlight();
      last = inspectGeneration();
    }
  });
  for (int i = 0; i < kEdits; ++i) {
    queueInspectEdit(edit(std::to_string(i)));
    // Setting the same selection again must not lose a mark made by the other thread, or its check
    // for before + 1 fails.
    setInspectSelection("page.html", "target");
    setInspectHover("page.html", i % 2 ? "a" : "b");
    if (i % 3 == 0) clearInspectHoverIf("a");
    (void)getInspectSelection();
  }
  mainDone.store(true);
  draw.join();
  EXPECT_EQ(failures.load(), 0);
  // A plain int may be read here because join has ended the thread that wrote it.
  EXPECT_EQ(taken, kEdits);
}
