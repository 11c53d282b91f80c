#pragma once
// A page build timed against QTextDocument::setHtml on the same markup (a real markup parser
// building a document tree), on the thread's CPU clock, for pages of several sizes.
#include <benchmark/benchmark.h>

#include <QString>
#include <QTextDocument>

#include <functional>
#include <string>
#include <vector>

#include "bench/bench_timing.h"

inline void qtBuild(const std::string& markup) {
  QTextDocument doc;
  doc.setHtml(QString::fromStdString(markup));
  benchmark::DoNotOptimize(doc.blockCount());
}

inline double medianSeconds(const std::function<void()>& work, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(SecondsOf(work, 1, TBenchClock::ThreadCpu));
  return Median(times);
}

// Builds `markup`, a page of `kb` KB, and reports "ms", "ratio" (over Qt's, medians of
// alternating pairs), "growth" (time per KB over that of `small`, the 50 KB page; 1.0 is
// linear) and "KB".
inline void reportPageBuild(benchmark::State& state, int kb, const std::string& markup, const std::string& small,
                            const std::function<void(const std::string&)>& build) {
  const auto ours = [&] { build(markup); };
  double ratio = 0, seconds = 0, baseline = 0;
  for (auto _ : state) {
    ratio = MedianRatio(ours, [&] { qtBuild(markup); }, {.pairs = 5, .clock = TBenchClock::ThreadCpu});
    seconds = medianSeconds(ours, 5);
    baseline = kb == 50 ? seconds : medianSeconds([&] { build(small); }, 5);
  }
  state.counters["ms"] = seconds * 1e3;
  state.counters["ratio"] = ratio;
  state.counters["growth"] = baseline > 0 ? (seconds / kb) / (baseline / 50) : 0;
  state.counters["KB"] = double(markup.size()) / 1024;
}
