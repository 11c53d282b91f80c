// Two threads run scripts of one page at once: each keeps its own control flow.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "page/engine/page_script_fixture.h"
#include "page/engine/script/js_calls.h"
#include "page/engine/engine_hooks.h"
#include "runtime/log.h"
#include "script/js_value_unit.h"
#include "script/script_hooks.h"

class ScriptThreadsTest : public PageScriptTest {};

TEST_F(ScriptThreadsTest, SwitchBreaksAndThrowsOnTwoThreadsStayApart) {
  compile({"function sw(){", "var n = 0;", "for(i=0;i<100;i++){", "switch(2){", "case 2:", "if(1 == 1){",
           "n=n+1;", "break;", "}", "n=n+1000;", "}", "}", "return n;", "}",
           "function th(){", "var k = 0;", "for(j=0;j<100;j++){", "try{", "while(1 == 1){", "throw \"t\";", "}",
           "}catch(e){", "k=k+1;", "}", "}", "return k;", "}"});
  std::shared_ptr<TWebHtml> page = current;
  auto worker = [&page](const char* name, std::vector<std::string>& results) {
    PTFunction f = page->getOneFunction(name);
    for (int round = 0; round < 10; ++round) {
      callJavaScriptFunction(*page, f, {});
      results.push_back(getJavaScriptFunctionResult(*page));
    }
  };
  std::vector<std::string> a, b;
  std::thread t1(worker, "sw", std::ref(a));
  std::thread t2(worker, "th", std::ref(b));
  t1.join();
  t2.join();
  EXPECT_EQ(a, std::vector<std::string>(10, "100"));
  EXPECT_EQ(b, std::vector<std::string>(10, "100"));
  EXPECT_EQ(page->FRunInJSEventDepth.load(), 0);
}

namespace {
// Whether another thread can take the store lock now. On a miss the thread waits on and
// finishes once the lock is let go.
bool storeLockFreeElsewhere() {
  auto taken = std::make_shared<std::promise<void>>();
  std::future<void> done = taken->get_future();
  std::thread([taken] {
    TScriptStoreGuard g;
    taken->set_value();
  }).detach();
  return done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}
}  // namespace

// Loop rounds of plain statements keep the store lock from one statement to the next; all
// else a round runs must run with it let go, since hooks run there: here a call of a page
// function, the operator error's console line and a warning line.
TEST_F(ScriptThreadsTest, TheStoreLockIsLetGoBeforeEveryHook) {
  compile({"var pd = 0;", "function g(n){", "return n + 1;", "}",
           "function f(){", "var s = 0;", "var t = \"\";", "for(i=0;i<3;i++){", "s=s + i;", "t=t + \"a\";",
           "g(s);", "s=s + 1;", "var v = s * 2;", "s=s + 1;", "pd=s;", "m=t * 2;", "s=s + 1;", "if(s > 100){",
           "s=0;", "}else{", "t=t + \"b\";", "}", "switch(i){", "case 1:", "s=s + 1;", "break;", "}", "}",
           "var w = 0;", "while(w < 5000){", "w=w + 1;", "}", "var u = w + 1;", "for(j=0;j<2;j++){", "s=s + j;", "}",
           "return s + \"|\" + t + \"|\" + u;", "}",
           "function h(){", "var s = 0;", "for(i=0;i<3;i++){", "s=s + i;", "}", "}"});
  std::atomic<int> probes = 0, busy = 0;
  auto probe = [&] {
    ++probes;
    if (busy == 0 && !storeLockFreeElsewhere()) ++busy;
  };
  TPageEngineHooks::TEngine& e = PageEngineHooks().engine;
  const auto call = e.callJavaScriptFunction;
  e.callJavaScriptFunction = [&](TWebHtml& page, TFunction* fun, const std::vector<std::string>& args) {
    probe();
    call(page, fun, args);
  };
  TScriptHooks hooks;
  hooks.curHtml = [this]() -> std::shared_ptr<TScriptPage> { return current; };
  hooks.consoleLog = [&](const std::string&) { probe(); };
  installScriptPageHooks(hooks);
  SetLogSinkForTest([&](std::string_view, std::string_view, uint8_t) { probe(); });
  EXPECT_EQ(run("f"), "14|ababab|4001");
  EXPECT_EQ(data("pd"), "12");
  const int seen = probes;
  run("h");  // ends inside a loop's hold
  e.callJavaScriptFunction = call;
  SetLogSinkForTest(nullptr);
  EXPECT_GE(seen, 4);
  EXPECT_EQ(busy, 0);
  EXPECT_TRUE(storeLockFreeElsewhere());
}
