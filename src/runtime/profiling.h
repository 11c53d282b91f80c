#pragma once
// Switchable counters of the compact data paths: summed while the marker file
// "紧凑M0.enabled" exists, and summarised every 5 s on log channel "紧凑M0".
#include <cstdint>
#include <string>

bool m0Enabled();
void m0AddTime(int32_t slot, uint64_t microseconds);
void m0AddCount(int32_t slot, int32_t n);
void m0AddBytes(int32_t slot, int64_t n);
std::string m0MarkerPath();
