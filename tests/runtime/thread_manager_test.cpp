/*
 * Runs real worker threads, alone and under a manager, and checks their timing, error handling and
 * shutdown mostly through the lines they log. Tests about periods use a fake clock, so their
 * differences are exact; the others use real time and wait on atomics the workers set. Objects a
 * worker's function captures are declared before the worker or its manager, so they are destroyed
 * after it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/thread_manager.h"
#include "support/log_capture.h"

namespace {
class WorkerTest : public ::testing::Test {
 protected:
  // The test's own thread is made the main thread, which the shutdown test with a pending
  // main-thread call relies on.
  void SetUp() override {
    SetMainThread();
    log_.emplace();
  }
  void TearDown() override {
    log_.reset();
    // The switch is static, so it would carry over into the next test if left on.
    TVekThread::SetPauseOnClockForTest(false);
  }
  std::vector<std::string> lines() { return log_->On("线程管理"); }
  int countLines(const std::string& text) {
    int n = 0;
    // Whole lines are compared, so a longer line containing the text is not counted.
    for (const auto& l : lines()) n += l == text;
    return n;
  }
  // Waits (without touching the clock seam) until the condition holds.
  template <class F>
  static void waitUntil(F done) {
    while (!done()) std::this_thread::yield();
  }

  std::optional<TLogCapture> log_;
};
}  // namespace

TEST_F(WorkerTest, RegistrationAndEndLinesAreExact) {
  {
    TVekThreadManager m;
    m.Thread(nullptr, "html页面主线程", 16);
    m.Thread(nullptr, "脚本的事件", 50);
    m.Thread(nullptr, "定时任务线程", 50);
    m.Thread(std::make_unique<TVekThread>(nullptr, 50, "凭证业务线程", false));
    EXPECT_EQ(m.Count(), 4u);
  }
  // Entries registered without a function show the registering thread's ID; the unstarted worker
  // object shows an empty one.
  const std::string id = std::to_string(CurrentThreadId());
  const auto l = lines();
  // Four lines for adding and four for ending, the latter written as the manager leaves its scope.
  ASSERT_GE(l.size(), 8u);
  EXPECT_EQ(l[0], "增加一个线程  html页面主线程[ID:" + id + "] [周期：16ms], 当前线程总数:1个");
  EXPECT_EQ(l[2], "增加一个线程  定时任务线程[ID:" + id + "] [周期：50ms], 当前线程总数:3个");
  EXPECT_EQ(l[3], "增加一个线程  凭证业务线程[ID:] [周期：50ms], 当前线程总数:4个");
  for (const char* name : {"html页面主线程", "脚本的事件", "定时任务线程", "凭证业务线程"})
    EXPECT_EQ(countLines(std::string("线程[") + name + "]结束"), 1) << name;
}

TEST_F(WorkerTest, ThePeriodIsThePauseAfterAPass) {
  TFakeClock clock;
  TVekThread::SetPauseOnClockForTest(true);
  std::mutex lock;
  std::vector<uint64_t> starts;
  {
    TVekThread worker(
        [&] {
          {
            std::lock_guard<std::mutex> g(lock);
            starts.push_back(TickCount64());
          }
          SleepMs(30);  // a pass of 30 ms in a 50 ms worker
        },
        50, "p");
    waitUntil([&] {
      std::lock_guard<std::mutex> g(lock);
      return starts.size() >= 4;
    });
  }
  // A 30 ms pass plus the 50 ms pause puts the starts 80 ms apart; a fixed 50 ms schedule would
  // fail here.
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(starts[i] - starts[i - 1], 80u) << i;
}

TEST_F(WorkerTest, AFailingPassIsLoggedAndTheWorkerGoesOn) {
  TFakeClock clock;
  TVekThread::SetPauseOnClockForTest(true);
  std::atomic<int> passes{0};
  std::vector<uint64_t> starts(6);
  {
    TVekThreadManager m;
    m.Thread(
        [&] {
          const int n = passes.load();
          // More passes may run before the manager stops the worker, and they must not write past
          // the six slots.
          if (n >= 6) return;
          starts[n] = TickCount64();
          // The count is raised before the throw, so the wait below can end before the sixth error
          // is logged. Leaving the manager's scope settles the log before it is counted.
          passes = n + 1;
          if (n == 2) throw 42;  // not even an exception class
          throw std::runtime_error("坏数据");
        },
        "坏线程", 1000);
    waitUntil([&] { return passes.load() >= 6; });
  }
  EXPECT_EQ(countLines("线程[坏线程]错误 ERROR:坏数据"), 5);
  EXPECT_EQ(countLines("线程[坏线程]错误 ERROR:未知异常"), 1);
  EXPECT_EQ(countLines("线程[坏线程]结束"), 1);
  for (int i = 1; i < 6; ++i) EXPECT_EQ(starts[i] - starts[i - 1], 1000u);
}

TEST_F(WorkerTest, StoppingDuringALongPauseIsPrompt) {
  std::atomic<int> passes{0};
  TVekThreadManager m;
  m.Thread([&] { ++passes; }, "网络通讯线程保活", 600000);
  waitUntil([&] { return passes.load() == 1; });
  const auto before = std::chrono::steady_clock::now();
  m.Shutdown();  // without the stop event this would wait ten minutes
  // The bound is far below the ten-minute pause yet wide enough for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(60));
  EXPECT_EQ(passes.load(), 1);
  EXPECT_EQ(m.Count(), 0u);
}

TEST_F(WorkerTest, DeleteThreadStopsEveryWorkerOfThatName) {
  std::atomic<int> a{0}, b{0}, c{0};
  TVekThreadManager m;
  m.Thread([&] { ++a; }, "twin", 600000);
  m.Thread([&] { ++b; }, "twin", 600000);
  m.Thread([&] { ++c; }, "other", 1);
  m.deleteThread("nobody");
  EXPECT_EQ(m.Count(), 3u);
  m.deleteThread("twin");
  EXPECT_EQ(m.Count(), 1u);
  EXPECT_EQ(countLines("线程[twin]结束"), 2);
  // Needing three further passes rules out one that was already under way when the twins were
  // stopped.
  const int seen = c.load();
  waitUntil([&] { return c.load() > seen + 2; });  // the other one runs on
}

TEST_F(WorkerTest, NothingRegistersOnceShutDownHasBegun) {
  std::atomic<bool> ran{false};
  TVekThreadManager m;
  m.Shutdown();
  m.Thread([&] { ran = true; }, "late", 1);
  // Built with false so that it does not start by itself; the manager has to refuse it without
  // running it.
  auto late = std::make_unique<TVekThread>([&] { ran = true; }, 1, "late object", false);
  m.Thread(std::move(late));
  EXPECT_EQ(m.Count(), 0u);
  EXPECT_FALSE(ran.load());
  for (const auto& l : lines()) EXPECT_EQ(l.find("增加一个线程"), std::string::npos) << l;
}

// A shutdown that merely blocked would deadlock here, with the worker waiting for the main thread
// and the main thread waiting for the worker.
TEST_F(WorkerTest, AWorkerWaitingForTheMainThreadFinishesDuringShutDown) {
  std::atomic<bool> calling{false}, served{false};
  TVekThreadManager m;
  m.Thread(
      [&] {
        calling = true;
        SynchronizeToMainThread([&] { served = true; });
      },
      "needs main", 50);
  waitUntil([&] { return calling.load(); });
  m.Shutdown();  // on the main thread: serves the pending call while it waits
  EXPECT_TRUE(served.load());
  EXPECT_EQ(countLines("线程[needs main]结束"), 1);
}
