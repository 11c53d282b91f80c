#pragma once
// The one millisecond clock and the sleep of every timed loop, with seams so that
// tests advance time instead of waiting.
#include <cstdint>
#include <functional>

// Milliseconds from CLOCK_MONOTONIC (or the installed test source).
uint64_t TickCount64();
// The same clock read coarsely (a few ms of grain, no timer read): for checks made on
// every script statement.
uint64_t CoarseTickCount64();
// Sleeps through the installed seam; 0 yields the time slice.
void SleepMs(uint32_t ms);

// Test seams: pass an empty function to restore the real clock / sleep.
void SetTickSourceForTest(std::function<uint64_t()> source);
void SetSleepForTest(std::function<void(uint32_t)> sleeper);

// A manual clock for tests: Tick() reads it, Sleep(ms) advances it.
class TFakeClock {
 public:
  explicit TFakeClock(uint64_t start = 1000000);
  ~TFakeClock();  // restores the real clock and sleep
  TFakeClock(const TFakeClock&) = delete;
  TFakeClock& operator=(const TFakeClock&) = delete;
  void Advance(uint64_t ms);
  uint64_t Now() const;
};
