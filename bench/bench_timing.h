#pragma once
// Wall time of a number of rounds of work, for the "ratio" counters (ours over plain).
#include <chrono>

template <class F>
double SecondsFor(int rounds, F&& work) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
