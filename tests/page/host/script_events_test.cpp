// Script events with their lifetimes, retries and expiry lines, and the scripts' time-outs,
// all on the fake clock.
#include <stdexcept>

#include "host_fixture.h"
#include "page/engine/engine_hooks.h"
#include "page/model/page_callback.h"
#include "runtime/clock.h"

class ScriptEventTest : public HostTest {
 protected:
  void SetUp() override {
    // The clock must be in place before the host is built and stay until the host is gone, since
    // event ages and time-outs are measured on it.
    FClock = std::make_unique<TFakeClock>();
    HostTest::SetUp();
  }
  void TearDown() override {
    HostTest::TearDown();
    FClock.reset();
  }
  // Runs one script-event cycle after the clock moved on.
  void cycleAfter(uint64_t ms) {
    FClock->Advance(ms);
    FHost->runJsEventCycleOnce();
  }
  std::unique_ptr<TFakeClock> FClock;
  std::vector<std::string> FRan;
};

TEST_F(ScriptEventTest, EventsLiveFiveSecondsUnlessTheyAskForMore) {
  struct TCase {
    int32_t aliveTime;
    uint64_t lastsMs;
  };
  // A lifetime of 0 or below falls back to 5000 ms; a positive one is taken as given. With 200 the
  // event runs at ages 0 and 200 and is dropped at 201, so the limit itself still counts as alive.
  for (const TCase c : {TCase{0, 5000}, TCase{-3, 5000}, TCase{200, 200}, TCase{60000, 60000}}) {
    SCOPED_TRACE(c.aliveTime);
    FRan.clear();
    int tries = 0;
    FHost->setJsEventBuiltin(fn_setDomInfo, [&](THtml&, TJsEvent&) {
      ++tries;
      // The result 2 means not ready yet: the event stays queued and its procedure is not called.
      return uint8_t(2);
    });
    FHost->addOneJsEvent(fn_setDomInfo, {"x"}, [&](const std::vector<std::string>&) { FRan.push_back("x"); },
                         c.aliveTime);
    cycleAfter(0);
    cycleAfter(c.lastsMs);  // exactly its lifetime: still alive
    EXPECT_EQ(tries, 2);
    EXPECT_EQ(FHost->queuedJsEventCount(), 1u);
    cycleAfter(1);
    EXPECT_EQ(tries, 2) << "expired: dropped without running";
    EXPECT_EQ(FHost->queuedJsEventCount(), 0u);
    EXPECT_TRUE(FRan.empty()) << "the procedure of a dropped event is not called";
  }
}

TEST_F(ScriptEventTest, TheProcedureRunsOnlyAfterAResultOtherThanTwo) {
  uint8_t answer = 2;
  FHost->setJsEventBuiltin(fn_setLeftMenu, [&](THtml&, TJsEvent&) { return answer; });
  FHost->addOneJsEvent(fn_setLeftMenu, {"a", "b"}, [&](const std::vector<std::string>& p) { FRan.push_back(p[1]); }, 0);
  cycleAfter(50);
  EXPECT_TRUE(FRan.empty());
  answer = 0;
  cycleAfter(50);
  EXPECT_EQ(FRan, std::vector<std::string>{"b"});
  FHost->addOneJsEvent(fn_join, {"c"}, [&](const std::vector<std::string>& p) { FRan.push_back(p[0]); }, 0);
  cycleAfter(50);
  EXPECT_EQ(FRan, (std::vector<std::string>{"b", "c"})) << "a built-in without a row runs only its procedure";
}

TEST_F(ScriptEventTest, AKeptEventRunsAfterTheEventsQueuedMeanwhile) {
  bool ready = false;
  // In the first cycle "kept" is not ready and queues "newer" while it runs. It is then put back
  // behind "newer", so the second cycle runs "newer" first and "kept" after it.
  FHost->setJsEventBuiltin(fn_waitForDomShowed, [&](THtml& host, TJsEvent&) {
    if (!ready) host.addOneJsEvent(fn_none, {"newer"}, [&](const std::vector<std::string>&) { FRan.push_back("newer"); }, 0);
    return uint8_t(ready ? 1 : 2);
  });
  FHost->addOneJsEvent(fn_waitForDomShowed, {"kept"}, [&](const std::vector<std::string>&) { FRan.push_back("kept"); }, 0);
  cycleAfter(50);
  ready = true;
  cycleAfter(50);
  EXPECT_EQ(FRan, (std::vector<std::string>{"newer", "kept"}));
}

TEST_F(ScriptEventTest, ARaisingEventLosesNoOtherEvent) {
  FHost->setJsEventBuiltin(fn_setHtmlText, [&](THtml&, TJsEvent& e) -> uint8_t {
    if (e.param[0] == "bad") throw std::runtime_error("builder failed");
    return e.param[0] == "wait" ? 2 : 1;
  });
  // In one cycle "a" and "c" finish, "wait" is kept and "bad" throws between them. The throw must
  // cost neither the kept event before it nor "c" behind it.
  for (const char* p : {"a", "wait", "bad", "c"})
    FHost->addOneJsEvent(fn_setHtmlText, {p}, [this](const std::vector<std::string>& v) { FRan.push_back(v[0]); }, 0);
  // Taken when the four events have already left the pool, so the later count is 3 higher: "a",
  // "bad" and "c" have come back while "wait" is still out.
  const size_t pooled = g_htmlPool->freeEventCount();
  cycleAfter(50);
  EXPECT_EQ(FRan, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(FHost->queuedJsEventCount(), 1u) << "the kept event stays queued";
  EXPECT_EQ(g_htmlPool->freeEventCount(), pooled + 3) << "the failed event went back to the pool";
  EXPECT_EQ(logOn("线程管理").size(), 1u);
  cycleAfter(50);
  EXPECT_EQ(FRan, (std::vector<std::string>{"a", "c"})) << "nothing ran twice";
}

TEST_F(ScriptEventTest, ExpiredEventsWriteTheirLines) {
  struct TCase {
    TFunctionSystemName kind;
    std::vector<std::string> param;
    std::string channel, line;
  };
  // An age of 5001 against a lifetime of 5000 makes each event expire. "qr-code" is recognised in
  // capitals too, and in the middle of an argument. In the last case "a" is left out of the line,
  // while "x qr-code y" and "qr-code" are written with a "|" after each.
  const std::vector<TCase> cases = {
      {fn_setDomInfo, {"dashboard_1", "chart-a"}, "首页图表",
       "chartdiag js.TIMEOUT kind=" + std::to_string(int(fn_setDomInfo)) + " dom=dashboard_1 arg=chart-a elapsedMs=5001"},
      {fn_none, {"_diagnostic_callback", "OnUserInBook", "switchbook"}, "switchbook",
       "diag callback.TIMEOUT event=OnUserInBook elapsedMs=5001"},
      {fn_SetInputComboboxListItemByDataList, {"parent"}, "parenttree",
       "JS事件填充列表 超时丢弃 domID=parent aliveTime=5000 已等=5001"},
      {fn_setLeftMenu, {}, "leftmenu",
       "fn_setLeftMenu TIMEOUT dropped after aliveTime, g_menuListExist=False created_at=1000000 now=1005001"},
      {fn_setDomInfo, {"qr", "QR-CODE-img", "data"}, "login_qr",
       "setDomInfo qr-code TIMEOUT dropped id=qr aliveTime=5000 value=data"},
      {fn_setDomInfos, {"box", "a", "x qr-code y", "qr-code"}, "login_qr",
       "setDomInfos qr-code TIMEOUT dropped id=box aliveTime=5000 value=x qr-code y|qr-code|"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.line);
    // Assigning directly would build the new clock while the old one still exists; this way the
    // old one is destroyed first.
    FClock = nullptr;
    FClock = std::make_unique<TFakeClock>(1000000);
    clearLog();
    FHost->setJsEventBuiltin(c.kind, [](THtml&, TJsEvent&) { return uint8_t(2); });
    FHost->addOneJsEvent(c.kind, c.param, nullptr, 0);
    cycleAfter(5001);
    const std::vector<std::string> lines = logOn(c.channel);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.line);
  }
}

TEST_F(ScriptEventTest, APageCallbackRunsOnThePageCurrentWhenItIsReached) {
  std::vector<std::string> calls;
  PageEngineHooks().engine.callJavaScriptFunction = [&](TWebHtml& page, TFunction*, const std::vector<std::string>& a) {
    calls.push_back(page.url() + " " + (a.empty() ? "" : a[0]));
  };
  const auto a = openMain("a.html");
  a->compileScript("function OnUserInBook(x){\r\n}", false);
  // Asked for while a.html is shown but reached after b.html was opened. The function is looked up
  // at that moment, so the one compiled in b.html runs, and the event survives the change of page.
  callJavaScript("OnUserInBook", {"1"});
  const auto b = openMain("b.html");
  b->compileScript("function OnUserInBook(x){\r\n}", false);
  cycleAfter(59000);  // page callbacks live a minute
  EXPECT_EQ(calls, std::vector<std::string>{"b.html 1"});
}

TEST_F(ScriptEventTest, TimeOutsFireOnTheFakeClock) {
  openMain("a.html");
  const int32_t once = FHost->addOneTimeOut("onceFn", 100, false);
  const int32_t every = FHost->addOneTimeOut("everyFn", 100, true);
  EXPECT_EQ(once, 1);
  EXPECT_EQ(every, 2);
  // 0 is the refusal, given for an empty function name or a delay of 0; the ids handed out above
  // start at 1.
  EXPECT_EQ(FHost->addOneTimeOut("", 100, false), 0);
  EXPECT_EQ(FHost->addOneTimeOut("f", 0, false), 0);
  // Turns "event onceFn @a.html" into "onceFn": the name begins after the six characters of "event
  // " and ends at the next blank. The probe is cleared, so the next call shows new firings only.
  auto fired = [this] {
    std::vector<std::string> out;
    for (const std::string& c : FProbe->calls())
      if (c.rfind("event ", 0) == 0) out.push_back(c.substr(6, c.find(' ', 6) - 6));
    FProbe->clear();
    return out;
  };
  FClock->Advance(50);
  FHost->runTimerCycleOnce();
  EXPECT_TRUE(fired().empty());
  FClock->Advance(50);
  FHost->runTimerCycleOnce();
  EXPECT_EQ(fired(), (std::vector<std::string>{"onceFn", "everyFn"}));
  EXPECT_EQ(FHost->timeOuts().size(), 1u) << "the one-shot is removed in the cycle it fired";
  // Four cycles of 50 ms make 200 ms, enough for two firings 100 ms apart. The one-shot must not
  // appear again.
  for (int i = 0; i < 4; ++i) {
    FClock->Advance(50);
    FHost->runTimerCycleOnce();
  }
  EXPECT_EQ(fired(), (std::vector<std::string>{"everyFn", "everyFn"}));
  // Clearing only notes the id, once even when asked twice, and 0 is ignored. The next timer cycle
  // takes the time-out off the list and empties the notes.
  FHost->clearOneTimeOut(every);
  FHost->clearOneTimeOut(every);
  FHost->clearOneTimeOut(0);
  EXPECT_EQ(FHost->clearedTimeOuts(), std::vector<int32_t>{every});
  FClock->Advance(100);
  FHost->runTimerCycleOnce();
  EXPECT_TRUE(FHost->timeOuts().empty());
  EXPECT_TRUE(FHost->clearedTimeOuts().empty());
}

TEST_F(ScriptEventTest, TimeOutsFollowNavigationAndMayArmMoreFromInside) {
  openMain("a.html");
  // Arms a time-out while the cycle is still firing, so the list grows from inside: the repeating
  // "tick" and the new "again" make two afterwards.
  FProbe->onEvent = [this](TWebHtml&, const std::string& name) {
    if (name == "tick") FHost->addOneTimeOut("again", 10, false);  // the lock is not held here
  };
  FHost->addOneTimeOut("tick", 100, true);
  openMain("b.html");
  FClock->Advance(100);
  FHost->runTimerCycleOnce();
  EXPECT_EQ(FProbe->calls(), std::vector<std::string>{"event tick @b.html"});
  EXPECT_EQ(FHost->timeOuts().size(), 2u);
  FProbe->onEvent = nullptr;
  // The child page now lies over b.html, so "again", armed while b.html was shown, runs on the
  // child.
  FHost->pushChildHtml(newPage("child.html"));
  FClock->Advance(10);
  FHost->runTimerCycleOnce();
  EXPECT_EQ(FProbe->calls().back(), "event again @child.html");
}

// A page's loop re-arms itself on every run and is started again by every load of the page: the
// time-outs of a script that was compiled afresh, or of a page that is gone, end instead of
// piling up one loop per reload beside the new one.
TEST_F(ScriptEventTest, TimeOutsEndWithTheScriptRunThatArmedThem) {
  const auto a = openMain("a.html");
  FHost->addOneTimeOut("loop", 100, true);
  a->compileScript("function loop(){\r\n}", false);  // the page loaded again
  // The first loop has id 1 and this one id 2. Both would be due after 100 ms; the single call and
  // the one remaining entry with id 2 show that the fresh compile ended the first.
  FHost->addOneTimeOut("loop", 100, true);          // its new script's loop
  FClock->Advance(100);
  FHost->runTimerCycleOnce();
  EXPECT_EQ(FProbe->calls(), std::vector<std::string>{"event loop @a.html"});
  ASSERT_EQ(FHost->timeOuts().size(), 1u);
  EXPECT_EQ(FHost->timeOuts()[0].id, 2);

  std::shared_ptr<TWebHtml> child = newPage("child.html");
  FHost->pushChildHtml(child);
  FHost->addOneTimeOut("tick", 100, true);  // armed by the child page
  EXPECT_EQ(FHost->popChildHtml(), child);
  // popChildHtml hands the page back, so it lives until this reference goes. Its "tick" ends with
  // it, while the loop of a.html goes on because that page's script has not been compiled again.
  child.reset();
  FProbe->clear();
  FClock->Advance(100);
  FHost->runTimerCycleOnce();
  EXPECT_EQ(FProbe->calls(), std::vector<std::string>{"event loop @a.html"}) << "the closed child's tick ended with it";
  EXPECT_EQ(FHost->timeOuts().size(), 1u);
}
