// Cost of one log call, from 1 and 8 threads, beside spdlog's asynchronous file logger.
// Both never block the caller: our queue drops the newest lines when 2048 wait, spdlog
// (queue of the same size, overrun policy) overwrites the oldest. The lines at the end give
// our time per call over spdlog's (it must stay at or below 1) and the share of the calls
// each side dropped: ours from the drop lines of its "log" channel, spdlog's from its
// thread pool's overrun counter.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/pair_ratio_reporter.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"

#if __has_include(<spdlog/async.h>)
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#define QH_HAVE_SPDLOG 1
#endif

namespace {
const std::string kText = "[凭证保存] doc_id=1834729340 rows=12 user=3021 ms=4 result=ok";
std::string gLogFolder;

// The lines our logger reported as dropped so far: the sum of the counts in the drop
// lines of its "log" channel files, once every queued line has been through the writer.
uint64_t oursDroppedSoFar() {
  static const std::string kMark = "日志队列已满，本轮丢弃";
  LogFlushForTest();
  uint64_t total = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(gLogFolder, ec)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name.find("_log_") == std::string::npos) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t at = line.find(kMark);
      if (at != std::string::npos) total += std::strtoull(line.c_str() + at + kMark.size(), nullptr, 10);
    }
  }
  return total;
}

// Thread 0 reads the drop counter before and after the timed loop (both outside the timing);
// the counter dropped_pct is the share of this run's calls that were dropped.
template <typename Log, typename Dropped>
void timedCalls(benchmark::State& state, Log log, Dropped droppedSoFar) {
  const uint64_t before = state.thread_index() == 0 ? droppedSoFar() : 0;
  for (auto _ : state) log();
  if (state.thread_index() != 0) return;
  const double calls = double(state.iterations()) * state.threads();
  state.counters["dropped_pct"] = 100.0 * double(droppedSoFar() - before) / calls;
}

void BM_QhWriteLog(benchmark::State& state) {
  timedCalls(state, [] { WriteLogInfo(kText, "bench"); }, oursDroppedSoFar);
}
BENCHMARK(BM_QhWriteLog)->Threads(1)->Threads(8)->UseRealTime();

#ifdef QH_HAVE_SPDLOG
std::shared_ptr<spdlog::logger> gSpd;

void BM_SpdlogAsync(benchmark::State& state) {
  timedCalls(state, [] { gSpd->info(kText); }, [] { return uint64_t(spdlog::thread_pool()->overrun_counter()); });
}
BENCHMARK(BM_SpdlogAsync)->Threads(1)->Threads(8)->UseRealTime();
#endif
}  // namespace

int main(int argc, char** argv) {
  SetMainThread();
  char tmpl[] = "/tmp/qh-log-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = std::string(tmpl) + "/";
  gLogFolder = dir + "log/";
  SetLogFolder(gLogFolder, "/");
#ifdef QH_HAVE_SPDLOG
  spdlog::init_thread_pool(2048, 1);
  gSpd = spdlog::create_async_nb<spdlog::sinks::basic_file_sink_mt>("bench", dir + "spdlog.log");
  gSpd->set_pattern("%Y-%m-%d %H:%M:%S:%e[%P/0/%t]: %v");
#endif

  // Median share of dropped calls per side and thread count.
  std::map<int, std::vector<double>> ours, theirs;
  auto keepDrops = [&](const benchmark::BenchmarkReporter::Run& r, bool isOurs) {
    const auto it = r.counters.find("dropped_pct");
    if (it != r.counters.end()) (isOurs ? ours : theirs)[int(r.threads)].push_back(it->second.value);
  };
  auto median = [](const std::map<int, std::vector<double>>& m, int threads) {
    const auto it = m.find(threads);
    return it == m.end() ? 0.0 : Median(it->second);
  };

  benchmark::Initialize(&argc, argv);
  TPairRatioReporter reporter("BM_QhWriteLog", "BM_SpdlogAsync", keepDrops);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios("WriteLog", "spdlog async", [&](int threads) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "  dropped: ours %.1f %%, spdlog %.1f %%", median(ours, threads),
                  median(theirs, threads));
    return std::string(buf);
  });

  LogShutdown();
#ifdef QH_HAVE_SPDLOG
  gSpd->flush();
  gSpd.reset();
  spdlog::shutdown();
#endif
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
  return 0;
}
