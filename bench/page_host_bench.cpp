// The page host's style-change queue and page storage against plain floors:
// - four producer threads posting while the draw cycle drains, over a std::mutex-guarded
//   std::deque drained by one thread on the same commands (ratio of wall times);
// - a drag storm of "pos" posts for one element, which stays one queued command;
// - save and load of 10,000 storage keys over an nlohmann::ordered_json dump and parse of the
//   same pairs through a file (both written crash-safely).
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <atomic>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "bench/bench_timing.h"
#include "bench/page_bench_host.h"
#include "runtime/file_read.h"
#include "net/net_paths.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/model/record_pools.h"
#include "platform/page_surface.h"
#include "runtime/file_replace.h"

namespace {

constexpr int kProducers = 4;
constexpr int kPostsPerProducer = 5000;

THtml& host() {
  static THtml* h = [] {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    // No main thread is marked: the draining thread's present runs at once.
    return newQuietHost();
  }();
  return *h;
}

std::string idOf(int producer, int i) { return "e" + std::to_string(producer) + "_" + std::to_string(i % 64); }

double hostQueueSeconds() {
  THtml& h = host();
  std::atomic<int> done{0};
  return ThreadedSeconds(kProducers + 1, [&](int t) {
    if (t == kProducers) {
      // The consumer: swap and copy out the batch until every producer finished.
      while (done.load() < kProducers || !h.waitingStyleChanges().empty()) h.runDrawCycleOnce();
      return;
    }
    for (int i = 0; i < kPostsPerProducer; ++i)
      h.addOneStyleChangeNodeByDomID(idOf(t, i), "color", "red", scm_setDomStyle, "bench");
    done.fetch_add(1);
  });
}

double dequeSeconds() {
  std::mutex lock;
  std::deque<TSytleChangeLink> queue;
  std::atomic<int> done{0};
  return ThreadedSeconds(kProducers + 1, [&](int t) {
    if (t == kProducers) {
      for (;;) {
        std::deque<TSytleChangeLink> batch;
        {
          std::lock_guard<std::mutex> g(lock);
          batch.swap(queue);
        }
        benchmark::DoNotOptimize(batch);
        if (batch.empty() && done.load() == kProducers) {
          std::lock_guard<std::mutex> g(lock);
          if (queue.empty()) return;
        }
      }
    }
    for (int i = 0; i < kPostsPerProducer; ++i) {
      TSytleChangeLink c;
      c.mode = scm_setDomStyle;
      c.DomID = idOf(t, i);
      c.key = "color";
      c.value = "red";
      std::lock_guard<std::mutex> g(lock);
      queue.push_back(std::move(c));
    }
    done.fetch_add(1);
  });
}

void BM_PostWhileDraining(benchmark::State& state) {
  double ratio = 0;
  for (auto _ : state) {
    std::vector<double> ratios;
    for (int k = 0; k < 5; ++k) ratios.push_back(hostQueueSeconds() / dequeSeconds());
    std::sort(ratios.begin(), ratios.end());
    ratio = ratios[ratios.size() / 2];
  }
  state.counters["queue_per_deque"] = ratio;
}

void BM_DragStorm(benchmark::State& state) {
  THtml& h = host();
  h.runDrawCycleOnce();
  int i = 0;
  for (auto _ : state) h.addOneStyleChangeNodeByDomID("dragged", "pos", std::to_string(++i) + "|1", scm_account, "bench");
  state.counters["queued"] = double(h.waitingStyleChanges().size());
  h.runDrawCycleOnce();
}

std::string folder() {
  static const std::string f = [] {
    char pattern[] = "/tmp/qh_host_bench_XXXXXX";
    return std::string(mkdtemp(pattern)) + "/";
  }();
  return f;
}

std::vector<std::pair<std::string, std::string>> pairs() {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < 10000; ++i)
    out.emplace_back("key_" + std::to_string(i), "值 value " + std::to_string(i * 7919));
  return out;
}

void BM_StorageSaveAndLoad(benchmark::State& state) {
  const auto data = pairs();
  TPageStorage filled(folder() + "sto.db");
  for (const auto& [k, v] : data) filled.setStorage(k, v, true);
  const std::string jsonPath = folder() + "sto.json";
  nlohmann::ordered_json obj;  // built once: the timing is the dump and the write
  for (const auto& [k, v] : data) obj["u0." + k] = v;
  double saveRatio = 0, loadRatio = 0;
  for (auto _ : state) {
    saveRatio = MedianRatio(
        [&] {
          filled.setStorage("key_0", std::to_string(ClockSeconds(TBenchClock::ThreadCpu)), true);
          filled.saveStorageFileAtExit();
        },
        [&] {
          obj["u0.key_0"] = std::to_string(ClockSeconds(TBenchClock::ThreadCpu));
          ReplaceFileDurably(jsonPath, obj.dump());
        },
        {.clock = TBenchClock::ThreadCpu});
    loadRatio = MedianRatio(
        [&] {
          TPageStorage loaded(folder() + "sto.db");
          loaded.loadStorageFile();
          benchmark::DoNotOptimize(loaded.getStorage("key_9999"));
        },
        [&] {
          std::string bytes;
          ReadFileBytes(jsonPath, bytes);
          const nlohmann::ordered_json obj = nlohmann::ordered_json::parse(bytes);
          benchmark::DoNotOptimize(obj.size());
        },
        {.clock = TBenchClock::ThreadCpu});
  }
  state.counters["save_per_json"] = saveRatio;
  state.counters["load_per_json"] = loadRatio;
}

}  // namespace

BENCHMARK(BM_PostWhileDraining)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DragStorm);
BENCHMARK(BM_StorageSaveAndLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
