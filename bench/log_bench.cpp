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

// The lines our logger reported as dropped so far: the sum of the counts in the drop
// lines of its "log" channel files.
uint64_t oursDroppedSoFar(const std::string& folder) {
  static const std::string kMark = "日志队列已满，本轮丢弃";
  uint64_t total = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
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

struct TDrops {
  uint64_t calls = 0, dropped = 0;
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

  std::map<int, TDrops> ours, theirs;
  uint64_t oursSeen = 0, theirsSeen = 0;
  // Each timed run's drops are what the counters gained since the previous run was reported.
  auto countDrops = [&](const benchmark::BenchmarkReporter::Run& r, bool isOurs) {
    TDrops& d = (isOurs ? ours : theirs)[int(r.threads)];
    d.calls += uint64_t(r.iterations);
    uint64_t now = 0;
    if (isOurs) {
      LogFlushForTest();
      now = oursDroppedSoFar(dir + "log/");
      d.dropped += now - oursSeen;
      oursSeen = now;
    } else {
#ifdef QH_HAVE_SPDLOG
      now = spdlog::thread_pool()->overrun_counter();
      d.dropped += now - theirsSeen;
      theirsSeen = now;
#endif
    }
  };
  auto share = [](const std::map<int, TDrops>& m, int threads) {
    const auto it = m.find(threads);
    return it == m.end() || it->second.calls == 0 ? 0.0 : 100.0 * double(it->second.dropped) / double(it->second.calls);
  };

  benchmark::Initialize(&argc, argv);
  TPairRatioReporter reporter("BM_QhWriteLog", "BM_SpdlogAsync", countDrops);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios("WriteLog", "spdlog async", [&](int threads) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "  dropped: ours %.1f %%, spdlog %.1f %%", share(ours, threads),
                  share(theirs, threads));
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
