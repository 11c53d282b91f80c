#pragma once
// Timing of a reference run for the "ratio" counters of the benchmarks (ours over the
// reference; 1.0 = as fast).
#include <benchmark/benchmark.h>

#include <chrono>

template <class F>
double SecondsFor(int rounds, F&& work) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void ReportRatio(benchmark::State& state, double ours, double theirs) {
  if (theirs > 0) state.counters["ratio"] = ours / theirs;
}
