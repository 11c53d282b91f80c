// Progress rings: starts and refusals, reuse, pending replies, hold, finish, clear and the handles.
#include "host_fixture.h"
#include "net/net_hooks.h"
#include "page/engine/engine_hooks.h"
#include "page/model/page_hooks.h"
#include "page/engine/script/js_calls.h"
#include "page/model/dom_tree.h"
#include "runtime/clock.h"
#include "script/js_call.h"
#include "script/script_hooks.h"

namespace {
size_t repaints(THtml& h) {
  size_t n = 0;
  for (const TSytleChangeLink& c : h.waitingStyleChanges()) n += c.mode == scm_repaint ? 1 : 0;
  return n;
}

// An ended ring may still be listed with tick 0, so an ended ring and an unknown handle give the
// same answer.
bool active(THtml& h, uint64_t id) {
  for (const TProgress& p : h.getProGress())
    if (p.id == id) return p.tick != 0;
  return false;
}
}  // namespace

using ProgressTest = HostTest;

TEST_F(ProgressTest, RingsFollowTheirLifeCycle) {
  TFakeClock clock;
  THtml& h = *FHost;
  std::shared_ptr<TWebHtml> page = newPage("a.html");
  TWebHtml* owner = page.get();

  // Refusals store nothing.
  EXPECT_EQ(h.startProgress("d", 0, 0, 0, 0, "", 12), 0u);
  // A refused call returns 0, so 0 cannot stand for a running ring. One negative coordinate is
  // enough for a refusal, and a size of 0 is refused with a position as well as with a layout.
  EXPECT_EQ(h.startProgress("d", -1, 0, 10, 0, "", 12), 0u);
  EXPECT_EQ(h.startProgress("d", 0, -1, 10, 0, "", 12), 0u);
  EXPECT_EQ(h.startProgress("d", "", 10, 0, "", 12), 0u);
  EXPECT_EQ(h.startProgress("d", "center", 0, 0, "", 12), 0u);
  // An inline ring is found again by its page and element ID, so a start that lacks either has
  // nothing to be kept under.
  EXPECT_EQ(h.startInlineProgress(nullptr, "b", 18, ""), 0u);
  EXPECT_EQ(h.startInlineProgress(owner, "", 18, ""), 0u);
  EXPECT_TRUE(h.getProGress().empty());
  EXPECT_EQ(repaints(h), 0u);

  // An inline ring is reused on the same element, keeps its text and does not block the mouse.
  const uint64_t inl = h.startInlineProgress(owner, "btn", 0, "保存中");
  // "BTN" finds the ring of "btn", so the same handle comes back. The empty text of this call
  // leaves the first text standing.
  EXPECT_EQ(h.startInlineProgress(owner, "BTN", 18, ""), inl);
  ASSERT_EQ(h.getProGress().size(), 1u);
  TProgress copy;
  ASSERT_TRUE(h.getInlineProgress(owner, "Btn", copy));
  EXPECT_EQ(copy.text, "保存中");
  EXPECT_EQ(copy.size, 18);
  EXPECT_EQ(copy.font_size, 14);
  EXPECT_EQ(copy.layout, "inline");
  EXPECT_FALSE(h.isProgressBusy());
  EXPECT_FALSE(pageHostProgressBusy());
  // Two starts but one repaint request: taking up a running ring posts no second one.
  EXPECT_EQ(repaints(h), 1u);

  // Two pending replies: the first release keeps it, the second ends it, a third does nothing.
  h.addProgressPending(inl);
  h.addProgressPending(inl);
  // With two replies outstanding the finish alone must not end the ring. The count goes 2, 1, 0,
  // and the ring ends at 0. The second release goes through the net hook, which shows that the
  // hook reaches the same count.
  h.finishAutoProgress(inl);
  EXPECT_TRUE(active(h, inl));
  h.releaseProgressPending(inl);
  EXPECT_TRUE(active(h, inl));
  NetHooks().releaseProgressPending(inl);
  EXPECT_FALSE(active(h, inl));
  h.releaseProgressPending(inl);
  EXPECT_FALSE(h.isInlineProgressBusy(owner, "btn"));

  // A held ring outlives its replies and its finish until it is ended.
  clock.Advance(1);
  const uint64_t held = h.startInlineProgress(owner, "other", 18, "");
  h.holdProgress(held);
  h.addProgressPending(held);
  h.releaseProgressPending(held);
  h.finishAutoProgress(held);
  EXPECT_TRUE(active(h, held));
  h.endProgress(held);
  EXPECT_FALSE(active(h, held));

  // A page-level ring blocks the mouse; its last release ends it whatever auto_close says.
  clock.Advance(1);
  const uint64_t page1 = h.startProgress("", "center", 40, 1, "正在切换账套", 12);
  EXPECT_EQ(logOn("switchbook"),
            std::vector<std::string>{"switchdiag progress.start id=" + std::to_string(page1) +
                                     " dom= layout=center"});
  EXPECT_TRUE(h.isProgressBusy());
  EXPECT_TRUE(pageHostProgressBusy());
  const uint64_t page2 = h.startProgress("x", 5, 6, 30, 2, "b", 12);
  // Handle 0 addresses the running rings together, here page1 and page2, since the inline ones
  // have ended.
  h.setProgressText(0, "全部");
  for (const TProgress& p : h.getProGress())
    if (p.tick != 0) EXPECT_EQ(p.text, "全部");
  h.setProgressText(page2, "只这个");
  h.addProgressPending(page2);
  h.releaseProgressPending(page2);
  EXPECT_FALSE(active(h, page2));

  // Clearing ends everything; the switch line names the ring that carried the text when started.
  h.setProgressText(page1, "正在切换账套…");
  clearLog();
  // The clock has stood still since page1 was started, so moving it 250 ms gives exactly
  // elapsedMs=250.
  clock.Advance(250);
  NetHooks().clearProgress();
  EXPECT_EQ(logOn("switchbook"),
            std::vector<std::string>{"switchdiag progress.clear id=" + std::to_string(page1) +
                                     " elapsedMs=250"});
  EXPECT_FALSE(h.isProgressBusy());

  // Frames and colours of the four animations.
  EXPECT_NE(h.getProgressBitMap(0, 49), nullptr);
  EXPECT_EQ(h.getProgressBitMap(1, 50), nullptr);
  EXPECT_EQ(h.getProgressBitMap(2, -1), nullptr);
  EXPECT_EQ(h.getProgressColor(1), 0xFF0000FFu);
  EXPECT_EQ(h.getProgressColor(3), 0xFFFFFFFFu);
  // Number 9 lies beyond the four animations and gets the same colour as number 1.
  EXPECT_EQ(h.getProgressColor(9), 0xFF0000FFu);
}

// A handle is the clock's reading unless that number is used up; then it is the next one. At 5000
// the three rings get 5000, 5001 and 5002. At 5100 the reading is past the last handle and is
// taken as it is. Inline and page-level rings share this row of numbers.
TEST_F(ProgressTest, RingsStartedInOneMillisecondGetTheirOwnHandles) {
  TFakeClock clock(5000);
  THtml& h = *FHost;
  std::shared_ptr<TWebHtml> page = newPage("a.html");
  const uint64_t a = h.startProgress("", "center", 10, 0, "", 12);
  const uint64_t b = h.startInlineProgress(page.get(), "x", 18, "");
  const uint64_t c = h.startProgress("", 1, 1, 10, 0, "", 12);
  EXPECT_EQ(a, 5000u);
  EXPECT_EQ(b, 5001u);
  EXPECT_EQ(c, 5002u);
  h.endProgress(a);  // ends only its own ring
  EXPECT_FALSE(active(h, a));
  EXPECT_TRUE(active(h, b));
  EXPECT_TRUE(active(h, c));
  clock.Advance(100);
  EXPECT_EQ(h.startProgress("", "center", 10, 0, "", 12), 5100u);  // clock-like again
}

TEST_F(ProgressTest, APageEndsItsInlineRingsWhenFreed) {
  std::shared_ptr<TWebHtml> page = newPage("a.html");
  const uint64_t id = PageEngineHooks().host.startInlineProgress(*page, "btn", 18);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(active(*FHost, id));
  // Gives up the test's reference, so the page is destroyed here and has to end its ring itself;
  // the test does not call endProgress.
  page.reset();
  EXPECT_FALSE(active(*FHost, id));
}

TEST_F(ProgressTest, ALoadingClickSpinsARealRingWhileItsHandlerRuns) {
  installPageScriptHooks();
  std::shared_ptr<TWebHtml> page = openMain("a.html");
  page->compileScript("function save(){\r\nalert(\"x\");\r\n}\r\n", false);
  std::vector<std::string> seen;
  // The alert runs in the middle of save(), so this handler sees the state during the click: the
  // ring on the button and the token that holds its handle.
  setSystemFunctionHandler(fn_alert, [&](std::string&, TFunction*, const std::string&) {
    TProgress p;
    seen.push_back(FHost->getInlineProgress(page.get(), "btn", p) ? "spinning " + std::to_string(p.size) : "none");
    seen.push_back(std::to_string(page->runState().FCurrentClickLoadingToken == p.id));
  });
  PTDom btn = g_domTree.addChildNULLNode(g_domTree.rootNodeIndexB());
  btn->base.ID = "btn";
  btn->addDomEvent("click", 2, "save");
  callJavaScriptFunction(*page, btn, "click", "");
  EXPECT_EQ(seen, (std::vector<std::string>{"spinning 18", "1"}));
  EXPECT_FALSE(FHost->isInlineProgressBusy(page.get(), "btn"));
  EXPECT_EQ(page->runState().FCurrentClickLoadingToken, 0u);
  // The handler refers to locals of this test and the hooks are global, so they are taken out
  // before the test returns.
  clearSystemFunctionHandlers();
  PageEngineHooks().engine = {};
  installScriptHooks(TScriptHooks{});
}
