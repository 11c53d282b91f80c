/*
 * Exercises the deferred path of callJavaScript: instead of running a page function directly, it
 * hands a callback to the addOneJsEvent hook, which here pushes it into a local queue. runAll
 * drains that queue, and each callback then looks the function up, child page before main page,
 * and ends in the calls list of a TFakePage. The tests change flags, pages and the clock between
 * queueing and running, to show what is read at each stage.
 */
#include <gtest/gtest.h>

#include <deque>

#include "page/model/page_callback.h"
#include "page_model_fixture.h"
#include "runtime/clock.h"

namespace {

struct TQueuedEvent {
  TFunctionSystemName id;
  std::vector<std::string> param;
  TJsEventCallback callback;
  int32_t aliveTime;
};

class PageCallback : public PageModelTest {
 protected:
  void SetUp() override {
    // The base SetUp resets the hooks, so addOneJsEvent has to be assigned after it.
    PageModelTest::SetUp();
    g_pageModelHooks.addOneJsEvent = [this](TFunctionSystemName id, std::vector<std::string> param,
                                            TJsEventCallback cb, int32_t alive) {
      queue.push_back({id, std::move(param), std::move(cb), alive});
    };
    save.name = "save";
    // Both pages know save, so a dispatch to the wrong page would show in main.calls; onlymain
    // exists on the main page alone and forces the fallback.
    child.functions["save"] = &save;
    main.functions["save"] = &save;
    main.functions["onlymain"] = &onlyMain;
    onlyMain.name = "onlymain";
    curPage = &child;
    mainPage = &main;
  }
  void runAll() {
    while (!queue.empty()) {
      // The event leaves the queue before its callback runs, so a callback may queue another one;
      // the loop then runs that too.
      TQueuedEvent e = std::move(queue.front());
      queue.pop_front();
      e.callback(e.param);
    }
  }
  std::deque<TQueuedEvent> queue;
  TFakePage child, main;
  TFunction save, onlyMain;
};

TEST_F(PageCallback, QueuesACopyAndRunsOnTheChildPageFirst) {
  std::vector<std::string> args = {"1", "2"};
  callJavaScript("save", args);
  callJavaScript("onlymain", {});
  // Altered after queueing: the child must still receive 1 and 2, so the callback needs its own
  // copy.
  args[0] = "changed";
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0].id, fn_none);
  EXPECT_EQ(queue[0].aliveTime, 60000);
  EXPECT_TRUE(queue[0].param.empty());
  runAll();
  ASSERT_EQ(child.calls.size(), 1u);
  EXPECT_EQ(child.calls[0].second, (std::vector<std::string>{"1", "2"}));
  ASSERT_EQ(main.calls.size(), 1u);
  EXPECT_EQ(main.calls[0].first, "onlymain");
  callJavaScript("missing", {});
  runAll();
  EXPECT_EQ(child.calls.size() + main.calls.size(), 2u);
}

TEST_F(PageCallback, ClosingFlagNoHostAndNoDataRoot) {
  appClosing = true;
  callJavaScript("save", {});
  EXPECT_TRUE(queue.empty());
  appClosing = false;
  callJavaScript("save", {});
  // Set after the event was queued, so this covers the second check of the flag, made when the
  // callback runs.
  appClosing = true;
  runAll();
  EXPECT_TRUE(child.calls.empty());
  appClosing = false;

  g_pageModelHooks.hostExists = [] { return false; };
  callJavaScript("save", {});
  EXPECT_TRUE(queue.empty());
  g_pageModelHooks.hostExists = [] { return true; };

  child.jsRoot = false;
  callJavaScript("save", {});
  runAll();
  EXPECT_TRUE(child.calls.empty());
  EXPECT_TRUE(main.calls.empty());  // found on the child page: the main page is not tried
}

TEST_F(PageCallback, TraceLines) {
  TFakeClock clock(5000);
  child.functions["OnShopAndYearChanged"] = &save;
  callJavaScript("OnShopAndYearChanged", {"a", "b"});
  ASSERT_EQ(queue.size(), 1u);
  // For this traced event the queue entry carries a marker, the event name and the log channel;
  // the real arguments a and b still travel inside the callback.
  EXPECT_EQ(queue[0].param,
            (std::vector<std::string>{"_diagnostic_callback", "OnShopAndYearChanged", "switchbook"}));
  // The clock goes from 5000 to 5025 while the event waits, which gives queueMs=25 below.
  clock.Advance(25);
  runAll();
  EXPECT_EQ(child.calls.at(0).second, (std::vector<std::string>{"a", "b"}));

  child.jsData = false;
  callJavaScript("loadDashboardSnapshot", {});
  runAll();
  child.jsData = true;
  child.jsRoot = false;
  main.functions["OnUserInBook"] = &save;
  // Without a current page the lookup falls to the main page, which has the function but no data
  // root: found=True is logged first, then the skip line.
  curPage = nullptr;
  main.jsRoot = false;
  callJavaScript("OnUserInBook", {"x"});
  runAll();

  std::vector<std::string> switchbook, chart;
  for (const auto& l : logOn("switchbook")) switchbook.push_back(l.text);
  for (const auto& l : logOn("首页图表")) chart.push_back(l.text);
  EXPECT_EQ(switchbook, (std::vector<std::string>{
                            "diag-20261020-r1 callback.enqueue event=OnShopAndYearChanged params=2",
                            "diag callback.dispatch event=OnShopAndYearChanged found=True queueMs=25",
                            "diag-20261020-r1 callback.enqueue event=OnUserInBook params=1",
                            "diag callback.dispatch event=OnUserInBook found=True queueMs=0",
                            "diag callback.skip reason=no-js-root event=OnUserInBook",
                        }));
  EXPECT_EQ(chart, (std::vector<std::string>{
                       "diag-20261020-r1 callback.enqueue event=loadDashboardSnapshot params=0",
                       "diag callback.dispatch event=loadDashboardSnapshot found=False queueMs=0",
                   }));
  EXPECT_TRUE(logOn("").empty());
}

}  // namespace
