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

// Seconds of a steady-clock interval.
inline double IntervalSeconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Both sides per iteration in the given unit (1e3 for ms, 1e6 for us), and ours over the floor.
inline void ReportPerIteration(benchmark::State& state, double ours, double floor, const char* oursName,
                               const char* floorName, const char* ratioName, double unit) {
  const double n = double(state.iterations());
  state.counters[oursName] = ours / n * unit;
  state.counters[floorName] = floor / n * unit;
  state.counters[ratioName] = floor > 0 ? ours / floor : 0;
}
