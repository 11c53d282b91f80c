// Message, timer, progress, loading and element value built-ins against the real page host.
#include <string>
#include <vector>

#include "page/engine/engine_hooks.h"
#include "page/host/host_fixture.h"
#include "platform/progress_ring.h"
#include "runtime/clock.h"
#include "builtins/builtins.h"
#include "script/js_call.h"
#include "script/script_records.h"

namespace {
// Feeds call texts to the registered built-ins through runOne, then compares what the page host
// holds afterwards: toasts, the alert, progress rings, timers and queued events. Plain answers are
// checked straight from run. Queued element calls need one more step: drainEvents puts recorders
// in place, runs one event cycle and returns TSeenEvent copies to compare. The host and its page
// are shared by the calls within a test, so later checks often depend on what earlier calls left
// there.
struct TSeenEvent {
  TFunctionSystemName id;
  std::vector<std::string> param;
  int32_t aliveTime;
};
}  // namespace

class HostBuiltinsTest : public HostTest {
 protected:
  // The clock is made before the host is set up and, in TearDown, released after the host is gone,
  // so it outlives everything the host does in a test.
  void SetUp() override {
    FClock = std::make_unique<TFakeClock>();
    HostTest::SetUp();
    registerScriptBuiltins();
    fn1.name = "f1";  // a "static function": call arguments pass on as call texts
  }
  void TearDown() override {
    HostTest::TearDown();
    FClock.reset();
  }
  std::string run(const std::string& call) { return runOne(&fn1, call); }
  // The queued events of the given ids, in order, with their lifetimes.
  std::vector<TSeenEvent> drainEvents(std::initializer_list<TFunctionSystemName> ids) {
    // Filled only from inside the recorders, so they must be in place before the cycle runs.
    // Events whose id is not listed do not show up here.
    std::vector<TSeenEvent> seen;
    for (TFunctionSystemName id : ids)
      FHost->setJsEventBuiltin(id, [&seen](THtml&, TJsEvent& e) {
        seen.push_back({e.functionSystemName, e.param, e.aliveTime});
        return uint8_t(1);
      });
    FHost->runJsEventCycleOnce();
    return seen;
  }
  std::unique_ptr<TFakeClock> FClock;
  TFunction fn1;
};

TEST_F(HostBuiltinsTest, ToastAlertAndProgressEdges) {
  struct ToastCase {
    const char* call;
    uint8_t classify;
    int32_t timeout;
  };
  // A missing timeout gives 3, while "0" and "-5" are raised to 1. A missing or negative class
  // gives 0. In the last row the blank second piece cuts the list short, so "7" never arrives and
  // the timeout is the default 3.
  for (const ToastCase& c : std::vector<ToastCase>{{"toast(\"a\", \"2\", \"0\")", 2, 1},
                                                   {"toast(\"a\", \"1\", \"-5\")", 1, 1},
                                                   {"toast(\"a\")", 0, 3},
                                                   {"toast(\"a\", \"-1\", \"7\")", 0, 7},
                                                   {"toast(\"a\",  , \"7\")", 0, 3}}) {  // an empty piece ends the list
    EXPECT_EQ(run(c.call), "");
    const auto toasts = FHost->getToastArray();
    ASSERT_FALSE(toasts.empty()) << c.call;
    // front() has to be the toast just posted: the first row expects class 2 and the second class
    // 1, so an older toast left in front would fail here.
    EXPECT_EQ(toasts.front().classify, c.classify) << c.call;
    EXPECT_EQ(toasts.front().timeout, c.timeout) << c.call;
  }
  EXPECT_EQ(logOn("toast").back(), "toast classify=0 text=a");
  // Earlier toasts may still be held, so the call without arguments is checked by an unchanged
  // count rather than by an empty list.
  const size_t before = FHost->getToastArray().size();
  run("toast()");
  EXPECT_EQ(FHost->getToastArray().size(), before);

  struct AlertCase {
    const char* call;
    bool autoSize;
    const char* title;
    int32_t timeout;
  };
  // The third piece is the timeout, 0 when missing. Only the sixth piece "0" turns auto size off;
  // leaving it out keeps it on. The seventh piece replaces the default title.
  for (const AlertCase& c : std::vector<AlertCase>{
           {"alert(\"t\", \"i\", \"5\", \"确定\", \"x\")", true, "操作确认", 5},
           {"alert(\"t\", \"i\", \"5\", \"确定\", \"x\", \"0\")", false, "操作确认", 5},
           {"alert(\"t\", \"i\", \"5\", \"确定\", \"x\", \"1\", \"标题\")", true, "标题", 5},
           {"alert(\"t\", \"i\")", true, "操作确认", 0}}) {
    // Clears the previous row's alert. The rows share their text and mostly their title and
    // timeout, so a call that changed nothing could otherwise pass on leftovers.
    FHost->setAlert(TAlert());
    run(c.call);
    const TAlert a = FHost->Alert();
    EXPECT_TRUE(a.enable) << c.call;
    EXPECT_EQ(a.text, "t") << c.call;
    EXPECT_EQ(a.auto_box_size, c.autoSize) << c.call;
    EXPECT_EQ(a.title, c.title) << c.call;
    EXPECT_EQ(a.timeout, c.timeout) << c.call;
  }

  openMain("a.html");
  // The exact word "center" selects the layout form, where 300 comes back as style 255. "Center"
  // is instead read as the left position: not being a number it gives 0, and the next pieces
  // become top 7 and size 40.
  const std::string centered = run("startProgress(\"d\", \"center\", 40, 300, \"载入\")");
  const std::string positioned = run("startProgress(\"d\", \"Center\", 7, 40, 1)");
  ASSERT_NE(centered, "0");
  ASSERT_NE(positioned, "0");
  for (const TProgress& p : FHost->getProGress()) {
    if (std::to_string(p.id) == centered) {
      EXPECT_EQ(p.layout, "center");
      EXPECT_EQ(p.style, 255);
      EXPECT_EQ(p.text, "载入");
      EXPECT_EQ(p.font_size, 14);
    } else if (std::to_string(p.id) == positioned) {
      EXPECT_EQ(p.layout, "");
      EXPECT_EQ(p.left, 0) << "\"Center\" is not the layout form";
      EXPECT_EQ(p.top, 7);
      EXPECT_EQ(p.size, 40);
    }
  }
  const size_t rings = FHost->getProGress().size();
  // "0" is also the answer of a start that failed, so ending it must leave the running rings
  // alone, as must an id that is no number.
  run("endProgress(\"0\")");
  run("endProgress(\"x\")");
  EXPECT_EQ(FHost->getProGress().size(), rings);
}

TEST_F(HostBuiltinsTest, TimersKeepTheirCallbackAsCallText) {
  // A zero delay registers no timer, and the answer "0" stands for no handle.
  EXPECT_EQ(run("setTimeout(mark(1, \"a\"), \"0\")"), "0");
  EXPECT_TRUE(FHost->timeOuts().empty());
  const std::string handle = run("setTimeout(mark(1, \"a\"), 500)");
  ASSERT_NE(handle, "0");
  const auto timers = FHost->timeOuts();
  ASSERT_EQ(timers.size(), 1u);
  // The callback is kept as text instead of being run when the timer is set. It is written out
  // anew from its arguments, which is why the space after the comma is gone.
  EXPECT_EQ(timers[0].jsFn, "mark(1,\"a\")");
  EXPECT_EQ(timers[0].internal, 500);
  EXPECT_FALSE(timers[0].Duplicate);
  const std::string repeating = run("setInterval(tick(), 100)");
  EXPECT_TRUE(FHost->timeOuts().back().Duplicate);
  // clearInterval takes handles of both kinds: the first call ends the repeating timer, the second
  // the one-shot one made by setTimeout.
  run("clearInterval(" + repeating + ")");
  run("clearInterval(" + handle + ")");
  EXPECT_EQ(FHost->clearedTimeOuts().size(), 2u);
}

TEST_F(HostBuiltinsTest, ElementValuesQueueWithTheirLifetimes) {
  // The longer lifetime of 30000 depends on the word qr-code in the value, whatever its case and
  // surrounding text: " QR-Code " here and "x QR-CODE y" below both get it, "width" and "red" get
  // 5000. The piece itself is queued with its spaces intact.
  run("setDomInfo(\"qr\", \" QR-Code \", \"abc\")");
  run("setDomInfo(\"w\", \"width\", \"10\")");
  run("setDomInfo(\"qr-code\")");  // one argument: logged, not queued
  run("setDomInfos(\"q\", \"color\", \":\", \"x QR-CODE y\")");
  run("setDomInfos(\"q\", \"color\", \":\", \"red\")");
  run("setHtmlText(\"t\", \"文字\")");
  const auto seen = drainEvents({fn_setDomInfo, fn_setDomInfos, fn_setHtmlText});
  // Six calls leave five events, so from index 2 on the events are those of setDomInfos and
  // setHtmlText.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].aliveTime, 30000);
  EXPECT_EQ(seen[0].param, (std::vector<std::string>{"qr", " QR-Code ", "abc"}));
  EXPECT_EQ(seen[1].aliveTime, 5000);
  EXPECT_EQ(seen[2].id, fn_setDomInfos);
  EXPECT_EQ(seen[2].aliveTime, 30000);
  EXPECT_EQ(seen[3].aliveTime, 5000);
  EXPECT_EQ(seen[4].id, fn_setHtmlText);
  EXPECT_EQ(seen[4].param, (std::vector<std::string>{"t", "文字"}));
  const auto qr = logOn("login_qr");
  ASSERT_EQ(qr.size(), 1u) << "the trace looks for the lower-case word in the call text";
  EXPECT_EQ(qr[0], "sysFunOfSetDomInfo qr-code code=setDomInfo(\"qr-code\")");
  EXPECT_EQ(run("getHtmlText(\"none\")"), "");
}

TEST_F(HostBuiltinsTest, InlineSpinnersByElementAndById) {
  EXPECT_EQ(run("beginDomLoading(\"btn\", \"载入\")"), "0") << "no page";
  std::shared_ptr<TWebHtml> page = openMain("a.html");
  EXPECT_EQ(run("beginDomLoading()"), "0");
  EXPECT_EQ(run("beginDomLoading(\"\")"), "0");
  const std::string id = run("beginDomLoading(\"btn\", \"载入\")");
  ASSERT_NE(id, "0");
  // Looks the ring up afresh on every call and returns a copy, so each check sees the host's
  // present state. An unknown id yields a default TProgress.
  const auto ring = [this](const std::string& id) {
    for (const TProgress& p : FHost->getProGress())
      if (std::to_string(p.id) == id) return p;
    return TProgress();
  };
  EXPECT_EQ(ring(id).domid, "btn");
  EXPECT_EQ(ring(id).text, "载入");
  EXPECT_TRUE(ring(id).manual_hold) << "only endDomLoading ends it";
  // The ring can be named by its own id or by its element's id; a name that fits neither changes
  // no text.
  run("setDomLoadingText(" + id + ", \"保存中\")");
  EXPECT_EQ(ring(id).text, "保存中");
  run("setDomLoadingText(\"btn\", \"按元素\")");
  EXPECT_EQ(ring(id).text, "按元素");
  run("setDomLoadingText(\"other\", \"x\")");
  EXPECT_EQ(ring(id).text, "按元素");
  // Checked before the end call, so that the zero tick afterwards proves endDomLoading did it.
  EXPECT_NE(ring(id).tick, 0u);
  run("endDomLoading(\"btn\")");
  EXPECT_EQ(ring(id).tick, 0u) << "ended";

  // Without an argument the click handler's own spinner is held past its return.
  const uint64_t click = PageEngineHooks().host.startInlineProgress(*page, "save", 18);
  ASSERT_NE(click, 0u);
  EXPECT_FALSE(ring(std::to_string(click)).manual_hold);
  run("holdDomLoading()");
  EXPECT_FALSE(ring(std::to_string(click)).manual_hold) << "no click handler on this thread";
  // Plays the part of a running click handler: holdDomLoading finds its ring through this token.
  // The hold stays on the ring after the token is back at 0, and ending it by id still works.
  page->runState().FCurrentClickLoadingToken = click;
  run("holdDomLoading()");
  page->runState().FCurrentClickLoadingToken = 0;
  EXPECT_TRUE(ring(std::to_string(click)).manual_hold);
  run("endDomLoading(" + std::to_string(click) + ")");
  EXPECT_EQ(ring(std::to_string(click)).tick, 0u);
}
