// Cost of one log call, from 1 and 8 threads, beside spdlog's asynchronous file logger.
// Both never block the caller: our queue drops the newest lines when 2048 wait, spdlog
// (queue of the same size, overrun policy) overwrites the oldest. The ratio line at the
// end is our time per call divided by spdlog's; it must stay at or below 1.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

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

void BM_QhWriteLog(benchmark::State& state) {
  for (auto _ : state) WriteLogInfo(kText, "bench");
}
BENCHMARK(BM_QhWriteLog)->Threads(1)->Threads(8)->UseRealTime();

#ifdef QH_HAVE_SPDLOG
std::shared_ptr<spdlog::logger> gSpd;

void BM_SpdlogAsync(benchmark::State& state) {
  for (auto _ : state) gSpd->info(kText);
}
BENCHMARK(BM_SpdlogAsync)->Threads(1)->Threads(8)->UseRealTime();
#endif

// Remembers the time per call of each run so that the two loggers can be compared.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const std::string name = r.benchmark_name();
      auto& slot = name.rfind("BM_QhWriteLog", 0) == 0 ? ours : theirs;
      slot[r.threads] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    for (const auto& [threads, t] : ours) {
      const auto it = theirs.find(threads);
      if (it == theirs.end() || it->second <= 0) continue;
      std::printf("threads=%d  WriteLog %.1f ns  spdlog async %.1f ns  ratio %.2f\n", threads, t, it->second,
                  t / it->second);
    }
  }

 private:
  std::map<int, double> ours, theirs;
};
}  // namespace

int main(int argc, char** argv) {
  SetMainThread();
  char tmpl[] = "/tmp/qh-log-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = std::string(tmpl) + "/";
  SetLogFolder(dir + "log/", "/");
#ifdef QH_HAVE_SPDLOG
  spdlog::init_thread_pool(2048, 1);
  gSpd = spdlog::create_async_nb<spdlog::sinks::basic_file_sink_mt>("bench", dir + "spdlog.log");
  gSpd->set_pattern("%Y-%m-%d %H:%M:%S:%e[%P/0/%t]: %v");
#endif

  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();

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
