#pragma once
// Console reporter for benchmarks that run ours and a peer as two benchmarks at the same
// thread counts: after the table it prints, per thread count, the median time per call of
// each side over the repetitions and ratio = ours / peer (below 1 is faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_timing.h"

class TPairRatioReporter : public benchmark::ConsoleReporter {
 public:
  // Runs whose name starts with oursPrefix are ours, with peerPrefix the peer's. onRun sees
  // every timed run as it is reported (ours: true for our side).
  TPairRatioReporter(std::string oursPrefix, std::string peerPrefix,
                     std::function<void(const Run&, bool ours)> onRun = {})
      : FOursPrefix(std::move(oursPrefix)), FPeerPrefix(std::move(peerPrefix)), FOnRun(std::move(onRun)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const std::string name = r.benchmark_name();
      const bool ours = name.rfind(FOursPrefix, 0) == 0;
      if (!ours && name.rfind(FPeerPrefix, 0) != 0) continue;
      (ours ? FOurs : FPeer)[r.threads].push_back(r.GetAdjustedRealTime());
      if (FOnRun) FOnRun(r, ours);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // note(threads) adds text at the end of a thread count's line.
  void PrintRatios(const char* oursLabel, const char* peerLabel,
                   const std::function<std::string(int threads)>& note = {}) const {
    for (const auto& [threads, times] : FOurs) {
      const auto it = FPeer.find(threads);
      if (it == FPeer.end()) continue;
      const double ours = Median(times), peer = Median(it->second);
      if (peer <= 0) continue;
      std::printf("threads=%d  %s %.1f ns  %s %.1f ns  ratio %.2f (medians of %zu and %zu runs)%s\n", threads,
                  oursLabel, ours, peerLabel, peer, ours / peer, times.size(), it->second.size(),
                  note ? note(threads).c_str() : "");
    }
  }

 private:
  std::string FOursPrefix, FPeerPrefix;
  std::function<void(const Run&, bool)> FOnRun;
  std::map<int, std::vector<double>> FOurs, FPeer;
};
