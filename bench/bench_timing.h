#pragma once
// Timing for the benchmarks' own counters: seconds per call on a chosen clock, medians,
// and "ratio" counters (ours over a peer's time on the same work; 1.0 = as fast, below 1
// faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Wall time, or the CPU time of the calling thread: with the latter, time spent waiting for
// a core on a busy machine counts on neither side (nor does waiting for a lock or a peer).
enum class TBenchClock { Wall, ThreadCpu };

inline double ClockSeconds(TBenchClock clock) {
  if (clock == TBenchClock::ThreadCpu) {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds per call of work, timed over `calls` calls in a row.
template <class F>
double SecondsOf(F&& work, int calls = 1, TBenchClock clock = TBenchClock::Wall) {
  const double start = ClockSeconds(clock);
  for (int i = 0; i < calls; ++i) work();
  return (ClockSeconds(clock) - start) / calls;
}

// The middle value (the mean of the two middle ones for an even count); 0 for none.
inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Seconds of a steady-clock interval.
inline double IntervalSeconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

inline void ReportRatio(benchmark::State& state, double ours, double theirs) {
  if (theirs > 0) state.counters["ratio"] = ours / theirs;
}

// Seconds summed over the run's iterations, reported per iteration in the given unit (1e3:
// milliseconds, 1e6: microseconds) under the two names, and ours over the other side under
// ratioName (0 when the other side took no time).
inline void ReportPerIteration(benchmark::State& state, double ours, double other, const std::string& oursName,
                               const std::string& otherName, const std::string& ratioName, double unit) {
  const double n = double(state.iterations());
  state.counters[oursName] = ours / n * unit;
  state.counters[otherName] = other / n * unit;
  state.counters[ratioName] = other > 0 ? ours / other : 0;
}

// Ours over the peer from `pairs` timings of each side, taken back to back in alternating
// order so that both halves of a pair see the same load and drift of the machine hits both
// sides: the median of the pairs' ratios, so that one cold or preempted timing cannot decide
// it. The timers return the seconds of one timing each.
inline double MedianRatioOf(const std::function<double()>& ours, const std::function<double()>& peer,
                            int pairs = 7) {
  std::vector<double> ratios;
  for (int k = 0; k < pairs; ++k) {
    double a = 0, b = 0;
    if (k % 2 == 0) {
      a = ours();
      b = peer();
    } else {
      b = peer();
      a = ours();
    }
    if (b > 0) ratios.push_back(a / b);
  }
  return Median(std::move(ratios));
}

struct TRatioRuns {
  int calls = 1;  // calls of each side per timing
  int pairs = 7;
  TBenchClock clock = TBenchClock::Wall;
};

// MedianRatioOf over timings of the two calls; both run once first.
inline double MedianRatio(const std::function<void()>& ours, const std::function<void()>& peer,
                          TRatioRuns runs = {}) {
  ours();
  peer();
  return MedianRatioOf([&] { return SecondsOf(ours, runs.calls, runs.clock); },
                       [&] { return SecondsOf(peer, runs.calls, runs.clock); }, runs.pairs);
}

// Ours and the peer timed once per Run, the order alternating from one Run to the next so
// that neither side always runs first; the totals in seconds.
struct TAlternatingTimer {
  double OursSeconds = 0, PeerSeconds = 0;
  bool OursFirst = true;

  // The seconds ours took this time.
  template <class O, class P>
  double Run(O&& ours, P&& peer) {
    double mine = 0, theirs = 0;
    if (OursFirst) {
      mine = SecondsOf(ours);
      theirs = SecondsOf(peer);
    } else {
      theirs = SecondsOf(peer);
      mine = SecondsOf(ours);
    }
    OursSeconds += mine;
    PeerSeconds += theirs;
    OursFirst = !OursFirst;
    return mine;
  }
  // Ours over the peer over all runs; 0 before the peer took any time.
  double Ratio() const { return PeerSeconds > 0 ? OursSeconds / PeerSeconds : 0; }
};

// Wall time of `threads` threads each running work(thread) once, started together
// (wall time: waiting for a lock is part of the cost there).
inline double ThreadedSeconds(int threads, const std::function<void(int)>& work) {
  std::vector<std::thread> pool;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      work(t);
    });
  while (ready.load() < threads) std::this_thread::yield();
  const double start = ClockSeconds(TBenchClock::Wall);
  go.store(true);
  for (auto& th : pool) th.join();
  return ClockSeconds(TBenchClock::Wall) - start;
}
