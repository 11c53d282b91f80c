// Navigation asked from several threads at once: main pages opened and replaced while
// readers walk the current page and its parameters, and child pages requested at the same
// moment, of which exactly one loads.
#include <atomic>
#include <barrier>
#include <thread>

#include "host_fixture.h"
#include "page/engine/engine_hooks.h"

class NavigationThreadsTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    PageEngineHooks().pageFiles.openHtml = [this](const std::string&, uint8_t kind,
                                                  std::function<void(const std::string&)>) {
      if (kind == 2) ++FChildOpens;
      return true;
    };
  }
  std::atomic<int> FChildOpens{0};
};

TEST_F(NavigationThreadsTest, PagesOpenAndGoWhileReadersHoldTheirOwn) {
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      if (const std::shared_ptr<TWebHtml> page = FHost->CurHtml()) page->workName();
      FHost->getCurHtmlName();
      FHost->getUrlParamsValue("a", "");
      FHost->historyCount();
    }
  });
  std::vector<std::thread> navigators;
  for (int t = 0; t < 2; ++t)
    navigators.emplace_back([&, t] {
      const char* pages[] = {"a.html?a=1", "main/work.html", "b.html?a=2"};
      for (int i = 0; i < 150; ++i) FHost->nativeToHtml(pages[(i + t) % 3]);
    });
  for (std::thread& n : navigators) n.join();
  stop = true;
  reader.join();
  EXPECT_EQ(FHost->historyCount(), 3) << "each address once in the history";
  const std::shared_ptr<TWebHtml> cur = FHost->CurHtml();
  ASSERT_NE(cur, nullptr);
}

TEST_F(NavigationThreadsTest, OfTwoChildPagesAskedAtOnceOneLoads) {
  openMain("main.html");
  constexpr int kRounds = 100;
  std::barrier round(2, []() noexcept {});
  std::atomic<int> settled{0};
  const auto ask = [&](const char* url) {
    for (int i = 0; i < kRounds; ++i) {
      round.arrive_and_wait();
      FHost->nativeToChildHtml(url, 300, 200, dl_center, "", true);
      round.arrive_and_wait();
      if (++settled % 2 == 0) FHost->setHtmlIsLoading(false);
      round.arrive_and_wait();
    }
  };
  std::thread one(ask, "dialog/a");
  std::thread two(ask, "dialog/b");
  one.join();
  two.join();
  EXPECT_EQ(FChildOpens.load(), kRounds);
  // Each round's loser was told so on the main page.
  int refusals = 0;
  for (const std::string& call : FProbe->calls())
    if (call == "event onWorkHtmlListChangedError 1 @main.html") ++refusals;
  EXPECT_EQ(refusals, kRounds);
}
