// Functions that run while their page compiles again, and the control-block stacks of runs
// on several threads (also under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <set>
#include <thread>

#include "page/engine/engine_fixture.h"

namespace {

const std::string kOld =
    "function f(){\r\nold_1();\r\nold_2();\r\n}\r\nstatic function s(){\r\nstatic_old();\r\n}";
const std::string kNew = "function f(){\r\nnew_1();\r\n}\r\nstatic function s(){\r\nstatic_new_1();\r\nstatic_new_2();\r\n}";
const std::set<std::string> kEveryLine = {"function f(){", "old_1();",       "old_2();",       "}",
                                          "function s(){", "static_old();", "new_1();",       "static_new_1();",
                                          "static_new_2();"};

class CompileThreads : public EngineTest {
 protected:
  static int32_t inUse(TVekPool<PTJSCode>& pool) { return pool.GetCount() - pool.GetIdleCount(); }
  static int32_t inUse(TVekPool<PTFunction>& pool) { return pool.GetCount() - pool.GetIdleCount(); }
  // Every statement line and function record lent out belongs to a listed function.
  static void expectPoolsHoldOnlyLiveRecords(std::vector<TWebHtml*> pages) {
    int32_t lines = 0, functions = 0;
    std::vector<TJsFunctionList*> lists = {&staticJsFunctions()};
    for (TWebHtml* page : pages) {
      lists.push_back(&page->Fjsfunction);
      EXPECT_EQ(page->retiredCount(), 0u);
    }
    for (TJsFunctionList* list : lists)
      for (PTFunction f : list->items.values()) {
        ++functions;
        lines += f->list.Count();
      }
    EXPECT_EQ(inUse(g_cPool.FPoolJSCode), lines);
    EXPECT_EQ(inUse(g_cPool.FPoolFunction), functions);
    EXPECT_EQ(staticJsRetired().count(), 0u);
  }
};

TEST_F(CompileThreads, RunsSeeOldOrNewLinesWhileThePageCompiles) {
  std::shared_ptr<TWebHtml> page = newPage("p.html");
  page->compileScript(kOld, false);
  std::atomic<bool> stop{false};
  std::atomic<int> strange{0}, walks{0};
  std::thread walker([&] {
    while (!stop) {
      int32_t base, brk, depth;
      page->enterCtrlFrame(base, brk, depth);
      for (const char* name : {"f", "s"}) {
        PTFunction f = page->getOneFunction(name);
        if (!f) continue;
        const int32_t n = f->list.Count();
        for (int32_t i = 0; i < n; ++i) {
          PTJSCode line = nullptr;
          if (f->list.TryGetItem(i, line) && kEveryLine.count(line->text) == 0) ++strange;
        }
      }
      page->leaveCtrlFrame(base, brk, depth);
      ++walks;
    }
  });
  for (int i = 0; i < 400 || walks < 50; ++i) page->compileScript(i % 2 ? kNew : kOld, i % 3 != 0);
  stop = true;
  walker.join();
  EXPECT_EQ(strange, 0);
  EXPECT_EQ(page->runningCount(), 0);
  expectPoolsHoldOnlyLiveRecords({page.get()});
}

TEST_F(CompileThreads, ACompileInsideARunningFunction) {
  std::shared_ptr<TWebHtml> page = newPage("p.html");
  page->compileScript(kOld, false);
  PTFunction f = page->getOneFunction("f");
  int32_t base, brk, depth;
  page->enterCtrlFrame(base, brk, depth);
  PTJSCode running = f->list.GetItem(1);
  page->compileScript(kNew, true);  // refilled in place while f runs on this thread
  EXPECT_EQ(page->getOneFunction("f"), f);
  EXPECT_EQ(describe(f), "f|js2||0:function f(){;14:new_1();;0:}");
  EXPECT_EQ(running->text, "old_1();");  // the dropped line is left as it was
  EXPECT_GT(page->retiredCount(), 0u);
  EXPECT_GT(staticJsRetired().count(), 0u);
  page->compileScript(kOld, false);  // a new text: the records themselves wait too
  EXPECT_EQ(f->list.GetItem(1)->text, "new_1();");
  page->leaveCtrlFrame(base, brk, depth);
  expectPoolsHoldOnlyLiveRecords({page.get()});
}

// Callers that look a function up and then run it (by name, a server push) hold the page's
// records from the look-up on: a new page text compiled in between, here by the call itself
// before the interpreter would enter its frame, cannot hand the found record back to the pool.
TEST_F(CompileThreads, ARecordFoundForACallOutlivesACompileBeforeItsRun) {
  std::shared_ptr<TWebHtml> page = newPage("p.html");
  page->compileScript(kOld, false);
  std::vector<std::string> seen;
  onCall = [&](TWebHtml& self, TFunction* f, const std::vector<std::string>&) {
    self.compileScript(kNew, false);
    seen.push_back(describe(f));
  };
  page->callJavaScriptFunctionByName("f", {});
  applyServerCallUseJs("F", {"x"});
  onCall = nullptr;
  EXPECT_EQ(seen, (std::vector<std::string>{"f|js2||0:function f(){;14:old_1();;14:old_2();;0:}",
                                            "f|js2||0:function f(){;14:new_1();;0:}"}));
  EXPECT_EQ(page->runningCount(), 0);
  expectPoolsHoldOnlyLiveRecords({page.get()});
}

TEST_F(CompileThreads, StaticRecordsWaitForRunsOfEveryPage) {
  std::shared_ptr<TWebHtml> a = newPage("a.html");
  std::shared_ptr<TWebHtml> b = newPage("b.html");
  a->compileScript(kOld, false);
  int32_t base, brk, depth;
  a->enterCtrlFrame(base, brk, depth);
  b->compileScript(kNew, false);  // refills the static function a may be running
  EXPECT_GT(staticJsRetired().count(), 0u);
  a->leaveCtrlFrame(base, brk, depth);
  EXPECT_EQ(staticJsRetired().count(), 0u);
  expectPoolsHoldOnlyLiveRecords({a.get(), b.get()});
}

TEST_F(CompileThreads, EachThreadHasItsOwnControlStack) {
  std::shared_ptr<TWebHtml> page = newPage("p.html");
  std::barrier meet(2);
  std::atomic<int> wrong{0};
  auto run = [&](uint8_t outerKind) {
    for (int i = 0; i < 300; ++i) {
      int32_t b0, br0, d0, b1, br1, d1;
      page->enterCtrlFrame(b0, br0, d0);
      if (d0 != 0 || page->runState().FCtrlBase != 0) ++wrong;
      page->pushCtrlKind(outerKind);
      page->pushCtrlKind(1);
      page->enterCtrlFrame(b1, br1, d1);
      if (d1 != 2 || page->runState().FCtrlBase != 2 || page->innermostIsSwitch()) ++wrong;
      page->pushCtrlKind(2);
      page->runState().FCtrlBreak = 2;
      meet.arrive_and_wait();  // both threads inside their inner frames
      if (!page->innermostIsSwitch() || page->runState().FCtrlKind.size() != 3) ++wrong;
      meet.arrive_and_wait();
      page->leaveCtrlFrame(b1, br1, d1);
      const TPageRunState& s = page->runState();
      if (s.FCtrlKind.size() != 2 || s.FCtrlBase != 0 || s.FCtrlBreak != -1) ++wrong;
      page->popCtrlKind();
      if (page->innermostIsSwitch() != (outerKind == 2)) ++wrong;
      page->popCtrlKind();
      page->leaveCtrlFrame(b0, br0, d0);
    }
  };
  std::thread loop([&] { run(1); });
  std::thread sw([&] { run(2); });
  loop.join();
  sw.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(page->runningCount(), 0);
}

TEST_F(CompileThreads, RunsOnAnotherPageNestAndThrowsOutliveTheFrame) {
  std::shared_ptr<TWebHtml> a = newPage("a.html");
  std::shared_ptr<TWebHtml> b = newPage("b.html");
  int32_t ab, abr, ad, bb, bbr, bd;
  a->enterCtrlFrame(ab, abr, ad);
  a->pushCtrlKind(1);
  b->enterCtrlFrame(bb, bbr, bd);  // a's function calls one of b's
  EXPECT_EQ(bd, 0);
  b->pushCtrlKind(2);
  EXPECT_TRUE(b->innermostIsSwitch());
  EXPECT_FALSE(a->innermostIsSwitch());
  b->runState().FScriptThrew = true;
  b->runState().FScriptThrow = "boom";
  b->leaveCtrlFrame(bb, bbr, bd);
  EXPECT_TRUE(b->runState().FScriptThrew);  // the caller still sees the pending throw
  EXPECT_EQ(b->runState().FScriptThrow, "boom");
  EXPECT_EQ(a->runState().FCtrlKind, std::vector<uint8_t>{1});
  a->leaveCtrlFrame(ab, abr, ad);
  EXPECT_TRUE(a->runState().FCtrlKind.empty());
  int32_t nb, nbr, nd;
  b->enterCtrlFrame(nb, nbr, nd);  // a new run starts clean
  EXPECT_FALSE(b->runState().FScriptThrew);
  EXPECT_EQ(b->runState().FScriptThrow, "");
  b->leaveCtrlFrame(nb, nbr, nd);
}

}  // namespace
