/*
 * Checks unique ids and the re-entrant spin lock around a value, first with real threads and then
 * with a fake clock. In the timing tests the main thread holds the lock while a waiter's own
 * sleeps push the clock forward, so a wait of a minute passes without real delay. Warnings are
 * read from the captured log and matched by count, and in one test also by exact text.
 */
#include "foundation/threadsafe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "support/log_capture.h"
#include "runtime/clock.h"
#include "runtime/main_thread.h"

TEST(UniqueId, NeverZeroAndDistinctAcrossThreads) {
  // Each thread fills its own vector, so the ids are gathered without a lock and merged after the
  // joins.
  std::vector<std::vector<uint64_t>> perThread(8);
  std::vector<std::thread> threads;
  for (auto& ids : perThread)
    threads.emplace_back([&ids] {
      for (int i = 0; i < 2000; ++i) ids.push_back(NewUniqueId64());
    });
  for (auto& t : threads) t.join();
  std::set<uint64_t> all;
  for (auto& ids : perThread)
    for (uint64_t id : ids) {
      EXPECT_NE(id, 0u);
      all.insert(id);
    }
  // The random part overlaps the time stamp's high bits, so ids of one millisecond
  // may collide (collections re-draw); they must still spread.
  EXPECT_GT(all.size(), 8000u);
}

TEST(SpinLock, ReentrantAndOnlyTheOwnerUnlocks) {
  TThreadSafe<Byte> lock;
  lock.Initialize(60, 10);
  EXPECT_FALSE(lock.IsLocked());
  lock.Unlock();  // on a free lock: nothing
  EXPECT_FALSE(lock.IsLocked());
  // Three locks by one thread need three unlocks; the lock stays held until the last one.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(lock.Lock());
  std::thread([&] { lock.Unlock(); }).join();  // not the owner
  EXPECT_TRUE(lock.IsLocked());
  lock.Unlock();
  lock.Unlock();
  EXPECT_TRUE(lock.IsLocked());
  lock.Unlock();
  EXPECT_FALSE(lock.IsLocked());
  bool other = false;
  std::thread([&] {
    other = lock.Lock();
    EXPECT_TRUE(lock.IsLocked());
    lock.Unlock();
  }).join();
  EXPECT_TRUE(other);
  EXPECT_FALSE(lock.IsLocked());
}

TEST(SpinLock, GuardsAValueAcrossThreads) {
  TThreadSafe<uint64_t> counter;
  counter.Initialize(60, 10);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(counter.Lock());
        // GetValue and SetValue lock on their own, but the outer Lock is what makes read, add and
        // write one step. Without it increments would be lost and the total would miss 8 * 2000 =
        // 16000.
        counter.SetValue(counter.GetValue() + 1);  // re-entered inside Lock
        counter.Unlock();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter.GetValue(), 16000u);
  TThreadSafe<std::string> text;
  text.Initialize(60, 10);
  EXPECT_EQ(text.GetValue(), "");
  text.SetValue("青禾");
  EXPECT_EQ(text.GetValue(), "青禾");
}

namespace {
// Holds `lock` on this thread while a waiter on another thread drives the fake
// clock forward by `stepMs` per zero sleep, never past `freezeAt` ms from start.
struct TWaitScenario {
  TFakeClock clock;
  // Initialized after clock, which it reads, so the two members must stay in this order.
  uint64_t start = clock.Now();
  explicit TWaitScenario(uint64_t stepMs, uint64_t freezeAt = UINT64_MAX) {
    // The hook keeps a pointer to this object, so the scenario must outlive any thread that still
    // sleeps through it.
    SetSleepForTest([this, stepMs, freezeAt](uint32_t) {
      // The step is skipped if it would pass freezeAt, so the number of warnings does not depend
      // on how long the waiter really spins.
      if (clock.Now() - start + stepMs <= freezeAt) clock.Advance(stepMs);
      std::this_thread::yield();
    });
  }
};

std::string warningFor(uint64_t hwd, uint32_t waiter, uint32_t owner) {
  return "TThreadSafe<T>.InternalLock超时 锁：" + std::to_string(hwd) + " [线程句柄" + std::to_string(waiter) +
         " -- " + std::to_string(owner) + "]";
}
}  // namespace

TEST(SpinLock, WaiterWarnsEveryFiveSecondsThenGetsTheLock) {
  TLogCapture log;
  TThreadSafe<Byte> lock;
  lock.Initialize(60, 10);
  ASSERT_TRUE(lock.Lock());
  // Steps of 100 ms up to 12 s allow warnings at 5.1 s and 10.2 s. A third would come at 15.3 s,
  // which the frozen clock does not reach.
  TWaitScenario s(100, 12000);
  std::atomic<uint32_t> waiterId{0};
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    waiterId = CurrentThreadId();
    got = lock.Lock();
    lock.Unlock();
  });
  while (s.clock.Now() - s.start < 12000) std::this_thread::yield();
  // Released only once the clock has reached 12 s, so both warnings are due before the waiter can
  // succeed.
  lock.Unlock();
  waiter.join();
  EXPECT_TRUE(got);
  const auto lines = log.On("锁");
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) EXPECT_EQ(line, warningFor(lock.hwd, waiterId, CurrentThreadId()));
}

TEST(SpinLock, GivesUpAfterSixtyFullSeconds) {
  // A timeout of 0 must behave like 60.
  for (int32_t timeout : {60, 0}) {
    TLogCapture log;
    TThreadSafe<uint64_t> lock;
    lock.Initialize(timeout, 10);
    ASSERT_TRUE(lock.Lock());
    TWaitScenario s(100);
    bool got = true;
    uint64_t waited = 0;
    std::string error;
    std::thread([&] {
      got = lock.Lock();
      waited = s.clock.Now() - s.start;
      try {
        lock.GetValue();
      } catch (const TThreadSafeException& e) {
        error = e.what();
      }
      try {
        lock.SetValue(1);
      } catch (const TThreadSafeException& e) {
        error += e.what();
      }
    }).join();
    EXPECT_FALSE(got);
    EXPECT_GE(waited, 60000u);
    // The clock moves in steps of 100 ms, so giving up may come slightly after 60 s but within two
    // steps.
    EXPECT_LT(waited, 60200u);
    // Each failed access throws its own message; both are joined here to show that neither call
    // went through without the lock.
    EXPECT_EQ(error, "获取值超时设置值超时");
    // Warnings at 5.1 s, 10.2 s, … 56.1 s of the first wait.
    EXPECT_EQ(log.On("锁").size(), 11u * 3);  // three waits: Lock, GetValue, SetValue
    EXPECT_TRUE(lock.IsLocked());  // the holder keeps it
    lock.Unlock();
    EXPECT_FALSE(lock.IsLocked());
  }
}
