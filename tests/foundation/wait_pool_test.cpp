/*
 * Hands out reusable waiters from one pool: a test acquires a waiter, signals it through its
 * ticket and blocks in WaitFor. WaitFor gives the waiter back by itself after a signal or a
 * time-out, so the tests release by hand mainly those they never waited on. The pool is reached
 * through free functions and shared by the tests, which is why counts are compared with values
 * read beforehand.
 */
#include "foundation/wait_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime/clock.h"

namespace {
struct WaitPoolFixture : ::testing::Test {
  void SetUp() override { WaitePoolStart(); }
};
}  // namespace

TEST_F(WaitPoolFixture, SignalBeforeTheWaitReturnsAtOnce) {
  PWaite w = WaitePoolAcquire(5);
  ASSERT_NE(w, nullptr);
  const int32_t freeBefore = WaitePoolFreeCount();
  w->Ticket().SetEvent();
  TWaitStatus status = wsNone;
  EXPECT_TRUE(w->WaitFor(status));
  EXPECT_EQ(status, wsSignaled);
  EXPECT_EQ(WaitePoolFreeCount(), freeBefore + 1);  // given back
}

TEST_F(WaitPoolFixture, TimeOutsFollowTheRequestedSeconds) {
  struct Case {
    double seconds;
    uint64_t ms;
  } cases[] = {{0, 60000}, {-1, 60000}, {0.25, 250}, {1.5, 1500}};
  for (const auto& c : cases) {
    PWaite w = WaitePoolAcquire(c.seconds);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->FWaitTimeoutMs, c.ms);
    WaitePoolRelease(w);
  }
  // Time moves only by the Advance calls below, so the default of 60000 ms passes in about sixty
  // short real sleeps.
  TFakeClock clock;
  PWaite w = WaitePoolAcquire(0);
  std::atomic<bool> done{false};
  TWaitStatus status = wsNone;
  std::thread waiter([&] {
    w->WaitFor(status);
    done = true;
  });
  const uint64_t before = clock.Now();
  while (!done) {
    clock.Advance(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  waiter.join();
  EXPECT_EQ(status, wsTimeout);
  EXPECT_GE(clock.Now() - before, 60000u);
}

TEST_F(WaitPoolFixture, GrowsByEightWhenEmpty) {
  const int32_t made = WaitePoolMadeCount();
  const int32_t free = WaitePoolFreeCount();
  std::vector<PWaite> taken;
  // One more than is free forces the growth. With 3 free, the fourth call makes 8 and leaves 7;
  // giving back 4 ends at 11, which is 3 + 8.
  for (int32_t i = 0; i < free + 1; ++i) taken.push_back(WaitePoolAcquire(1));
  EXPECT_EQ(WaitePoolMadeCount(), made + 8);
  for (PWaite w : taken) WaitePoolRelease(w);
  EXPECT_EQ(WaitePoolFreeCount(), free + 8);
}

TEST_F(WaitPoolFixture, LateSignalForAnEarlierHandOutIsIgnored) {
  PWaite w = WaitePoolAcquire(0.05);
  const TWaiteTicket stale = w->Ticket();
  EXPECT_FALSE(w->WaitFor());  // the first user times out and gives it back
  stale.SetEvent();           // answer arrives late: waiter is free, ignored
  PWaite again = WaitePoolAcquire(0.05);
  ASSERT_EQ(again, w);  // last in, first out
  stale.SetEvent();     // still meant for the earlier user
  TWaitStatus status = wsNone;
  EXPECT_FALSE(again->WaitFor(status));
  EXPECT_EQ(status, wsTimeout);
}

TEST_F(WaitPoolFixture, ShutDownReleasesWaitingThreads) {
  PWaite w = WaitePoolAcquire(60);
  const TWaiteTicket ticket = w->Ticket();
  std::atomic<int> status{-1};
  std::thread waiter([&] {
    TWaitStatus s;
    w->WaitFor(s);
    status = s;
  });
  // Gives the thread time to block first. Its own limit is 60 seconds, so a prompt wake-up can
  // only come from the shut-down.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  WaitePoolShutdown();
  waiter.join();
  EXPECT_EQ(status, wsShutdown);
  EXPECT_EQ(WaitePoolAcquire(1), nullptr);
  ticket.SetEvent();    // late signal after shut-down: harmless
  WaitePoolRelease(w);  // late give-back: harmless, memory still there
  WaitePoolStart();
  EXPECT_NE(WaitePoolAcquire(1), nullptr);
}

TEST_F(WaitPoolFixture, AnsweringThreadWakesTheWaiter) {
  for (int round = 0; round < 20; ++round) {
    PWaite w = WaitePoolAcquire(10);
    const TWaiteTicket ticket = w->Ticket();
    // The ticket is captured by value, so the thread does not touch w, which WaitFor may already
    // have given back.
    std::thread answer([ticket] { ticket.SetEvent(); });
    EXPECT_TRUE(w->WaitFor());
    answer.join();
  }
}
