#pragma once
// Switchable counters of the compact data paths: summed while the marker file
// "紧凑M0.enabled" exists (looked up in the workspace folder, then beside the program,
// at most every 2 s), and summarised every 5 s on log channel "紧凑M0". While off, a
// report costs a clock read and a cached test.
#include <cstdint>
#include <string>

bool m0Enabled();
// Slots 1 to 64; other slots are ignored. Only m0AddTime makes a summary due.
void m0AddTime(int32_t slot, uint64_t microseconds);
void m0AddCount(int32_t slot, int32_t n);
void m0AddBytes(int32_t slot, int64_t n);
// The monotonic clock in microseconds, for the durations m0AddTime sums.
uint64_t m0NowMicros();
std::string m0MarkerPath();
// "name=<time>us/<count>n/<bytes>b", or empty while the slot's count is 0.
std::string m0SlotText(int32_t slot, const std::string& name);
// Writes the summary line and clears the slots when profiling is on and 5 s have passed.
void m0Dump();

// Test seam: forget the sums, the cached marker test and the time of the last summary.
void m0ResetForTest();
