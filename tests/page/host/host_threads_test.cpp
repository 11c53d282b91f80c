// Threads meeting in the host: readers of the current page against navigation and child-page
// closes, and posters on four threads while all three cycles run, then a shut-down.
#include <chrono>
#include <thread>

#include "host_fixture.h"
#include "runtime/main_thread.h"

namespace {

// Counts its destructions, so that a page freed twice or never shows.
std::atomic<int> gPagesAlive{0};
class TCountedPage : public TWebHtml {
 public:
  TCountedPage() {
    setWorkHtmnlList({TWorkHtml{"w", "", "", ""}});
    ++gPagesAlive;
  }
  ~TCountedPage() override { --gPagesAlive; }
};

}  // namespace

using HostThreadsTest = HostTest;

TEST_F(HostThreadsTest, ReadersKeepTheirPageWhileNavigationAndClosesFreeIt) {
  FOptions.dispatch = nullptr;
  destroyHost();
  makeHost();
  FHost->addHistoryHtml("a.html", std::make_shared<TCountedPage>());
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!stop) {
        if (const std::shared_ptr<TWebHtml> page = FHost->CurHtml()) {
          page->GetworkName();
          page->ExcelDomID();
        }
        FHost->getHtmlByWorkName("w");
        FHost->CurMainHtml();
      }
    });
  std::thread navigation([&] {
    for (int i = 0; i < 300; ++i) FHost->replaceHistoryHtml(0, std::make_shared<TCountedPage>());
  });
  // The draw thread's closes, here on the test thread (the main thread presents at once).
  for (int i = 0; i < 300; ++i) {
    FHost->pushChildHtml(std::make_shared<TCountedPage>());
    FHost->addOneStyleChangeNodeByDomID("", "", "", scm_closeChildHtml, "t");
    FHost->runDrawCycleOnce();
  }
  navigation.join();
  stop = true;
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(FHost->childHtmlCount(), 0);
  EXPECT_EQ(gPagesAlive.load(), 1) << "every replaced or closed page was freed once";
  destroyHost();
  EXPECT_EQ(gPagesAlive.load(), 0);
}

TEST_F(HostThreadsTest, PostersOnFourThreadsWhileAllCyclesRunThenAShutDown) {
  destroyHost();
  FOptions.startThreads = true;
  makeHost();
  openMain("main.html");
  std::atomic<bool> stop{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        const std::string id = "e" + std::to_string(t) + "_" + std::to_string(i % 7);
        FHost->addOneStyleChangeNodeByDomID(id, "", "", scm_repaint, "t");
        FHost->addOneStyleChangeNodeByDomID(id, "pos", std::to_string(i), scm_account, "t");
        FHost->addOneJsEvent(fn_none, {id}, nullptr, 100);
        FHost->setStorage("k" + std::to_string(t), std::to_string(i), true);
        if (i % 50 == 0) FHost->addOneTimeOut("tick", 10, false);
      }
    });
  // The main thread serves the presents for a while.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  while (std::chrono::steady_clock::now() < until) ServeMainThreadQueue(5);
  const auto started = std::chrono::steady_clock::now();
  FHost->prepareForAppExit();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  stop = true;
  for (std::thread& p : posters) p.join();
  EXPECT_GT(FProbe->calls().size(), 0u) << "the draw thread drew";
  destroyHost();
}
