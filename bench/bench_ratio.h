#pragma once
// Ratio counters: our time over the peer's on the same work. Each ratio is the
// median of several paired timings, taken in alternating order, so that one cold
// or preempted timing cannot decide it and drift of the machine hits both sides.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

// CPU time of the calling thread: time spent waiting for a core on a busy machine
// counts on neither side.
inline double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

inline double BenchSeconds(const std::function<void()>& work, int rounds = 1) {
  const double start = ThreadCpuSeconds();
  for (int i = 0; i < rounds; ++i) work();
  return ThreadCpuSeconds() - start;
}

// The timers return seconds of one timing each.
inline double MedianRatioOf(const std::function<double()>& ours, const std::function<double()>& peer,
                            int timings = 7) {
  std::vector<double> ratios;
  for (int k = 0; k < timings; ++k) {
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
  if (ratios.empty()) return 0;
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  return ratios[ratios.size() / 2];
}

inline double MedianRatio(const std::function<void()>& ours, const std::function<void()>& peer, int timings = 7,
                          int rounds = 1) {
  return MedianRatioOf([&] { return BenchSeconds(ours, rounds); }, [&] { return BenchSeconds(peer, rounds); },
                       timings);
}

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
  const auto start = std::chrono::steady_clock::now();
  go.store(true);
  for (auto& th : pool) th.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
