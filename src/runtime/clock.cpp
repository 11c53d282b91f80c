/*
 * Reads monotonic time in milliseconds and sleeps, unless a replacement function is installed for
 * either. An atomic flag tells whether one is, so ordinary calls take no lock. The fake clock
 * installs both replacements over one shared counter, so sleeping moves its time forward.
 */
#include "runtime/clock.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <time.h>

namespace {
std::mutex gSeamLock;
std::shared_ptr<std::function<uint64_t()>> gTickSource;
std::shared_ptr<std::function<void(uint32_t)>> gSleeper;
std::atomic<bool> gSeamed{false};
std::atomic<uint64_t> gFakeNow{0};

uint64_t realTick() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}
}  // namespace

uint64_t TickCount64() {
  if (!gSeamed.load(std::memory_order_acquire)) return realTick();
  std::shared_ptr<std::function<uint64_t()>> src;
  {
    std::lock_guard<std::mutex> g(gSeamLock);
    // Copied under the lock but called outside it: the function stays alive if another thread
    // replaces it, and may itself call the setters without a deadlock.
    src = gTickSource;
  }
  return src ? (*src)() : realTick();
}

uint64_t CoarseTickCount64() {
  // With a seam installed both clocks read the same source, so they cannot disagree in a test.
  if (gSeamed.load(std::memory_order_acquire)) return TickCount64();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void SleepMs(uint32_t ms) {
  if (gSeamed.load(std::memory_order_acquire)) {
    std::shared_ptr<std::function<void(uint32_t)>> s;
    {
      std::lock_guard<std::mutex> g(gSeamLock);
      s = gSleeper;
    }
    if (s) {
      (*s)(ms);
      return;
    }
  }
  if (ms == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Called with gSeamLock held, as it reads both pointers.
static void updateSeamed() {
  gSeamed.store(gTickSource || gSleeper, std::memory_order_release);
}

void SetTickSourceForTest(std::function<uint64_t()> source) {
  std::lock_guard<std::mutex> g(gSeamLock);
  gTickSource = source ? std::make_shared<std::function<uint64_t()>>(std::move(source)) : nullptr;
  updateSeamed();
}

void SetSleepForTest(std::function<void(uint32_t)> sleeper) {
  std::lock_guard<std::mutex> g(gSeamLock);
  gSleeper = sleeper ? std::make_shared<std::function<void(uint32_t)>>(std::move(sleeper)) : nullptr;
  updateSeamed();
}

TFakeClock::TFakeClock(uint64_t start) {
  // Set before the source is installed, so no reader gets an earlier clock's time.
  gFakeNow.store(start);
  SetTickSourceForTest([] { return gFakeNow.load(); });
  SetSleepForTest([](uint32_t ms) {
    // A zero sleep still lets other threads run, as the real one does.
    gFakeNow.fetch_add(ms);
    std::this_thread::yield();
  });
}

// Removes whatever seams are installed, and the counter is shared, so only one fake clock should
// exist at a time.
TFakeClock::~TFakeClock() {
  SetTickSourceForTest(nullptr);
  SetSleepForTest(nullptr);
}

void TFakeClock::Advance(uint64_t ms) { gFakeNow.fetch_add(ms); }
uint64_t TFakeClock::Now() const { return gFakeNow.load(); }
