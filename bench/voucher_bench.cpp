// The voucher's stored text forms and the voucher worker's queue.
//  - BM_CompactText / BM_KeyText: writing a voucher of 2, 20 and 200 lines as the compact "~1"
//    text and as the key text and reading it back, against nlohmann ordered_json's dump and
//    parse of the same voucher as one object. ratio: our time over nlohmann's.
//  - BM_CommandQueue: 8 producers appending commands while one thread runs the batches,
//    against a std::mutex-guarded std::deque of std::function drained by one thread.
//    ratio: our time over the deque's.
#include <benchmark/benchmark.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "bench/bench_timing.h"
#include "page/model/dom_tree.h"
#include "page/model/record_pools.h"
#include "runtime/log.h"
#include "voucher/document_read.h"
#include "voucher/document_text.h"
#include "voucher/document_thread.h"

namespace {

using json = nlohmann::ordered_json;

// Builds the pools that the documents and commands draw from, and tears them down in reverse
// order. A benchmark declares it before its documents, so C++ destroys those first, while the
// pools still exist.
struct TPools {
  TPools() {
    LogLevel = 1;  // the worker's lines are not the work measured
    SetUpDocumentPool();
    g_htmlPool = new THtmlPool;
    g_cPool.init();
    g_domTree.init();
  }
  ~TPools() {
    g_domTree.Finalize();
    g_cPool.Finalize();
    delete g_htmlPool;
    g_htmlPool = nullptr;
    TearDownDocumentPool();
  }
};

void fill(TDocumentData& d, int lines) {
  d.id = 501;
  d.year = 2024;
  d.month = 5;
  d.document_pzzid = 1;
  d.document_no = 12;
  d.time_write = "2024-05-06";
  d.person_write = 7;
  d.status = 1;
  d.tick_count = 2;
  d.model_name = "销售收款";
  for (int i = 0; i < lines; ++i) {
    TFenLu& l = *d.addFenLu();
    l.b.flag = true;
    l.b.id = 5000 + i;
    l.b.code_sn = 5021 + uint64_t(i % 9);
    l.b.code_id = 21 + i % 9;
    (i % 2 ? l.b.money_64_D : l.b.money_64_J) = 1234500 + i;
    l.b.goods_num = i % 3 == 0 ? 500 : 0;
    l.b.goods_price = i % 3 == 0 ? 2469 : 0;
    l.b.department = i % 4 == 0 ? 41 : 0;
    l.memo = "收回甲公司货款 第" + std::to_string(i) + "笔";
    l.tick_no = i % 5 == 0 ? "NO" + std::to_string(i) : "";
    // The dim is taken from the pool, so a TPools must be alive before fill is called.
    PTDimAccount dim = takeDimAccountFromPool();
    dim->dim_grounp_id = 7;
    dim->dim_id = 71;
    l.dim_item.Add(dim);
  }
}

// The same voucher as one JSON object, members as the compact form names them.
json asJson(const TDocumentData& d) {
  json o = {{"id", d.id},          {"year", d.year},
            {"month", d.month},    {"document_pzzid", d.document_pzzid},
            {"document_no", d.document_no}, {"time_write", d.time_write},
            {"person_write", d.person_write}, {"status", d.status},
            {"tick_count", d.tick_count}, {"model_name", d.model_name}};
  json lines = json::array();
  for (int32_t i = 0; i < d.fenLuCount(); ++i) {
    const TFenLu& l = *d.fenLuAt(i);
    json dims = json::array();
    // nlohmann turns a braced list of pairs that each start with a string into an object, so each
    // dim becomes an object with gid 7 and did 71, not a nested array.
    for (const TDimAccount& dim : l.dims()) dims.push_back({{"gid", dim.dim_grounp_id}, {"did", dim.dim_id}});
    lines.push_back({{"id", l.b.id},
                     {"memo", l.memo},
                     {"code_sn", l.b.code_sn},
                     {"code_id", l.b.code_id},
                     {"debit", l.b.money_64_J},
                     {"credit", l.b.money_64_D},
                     {"goods_num", l.b.goods_num},
                     {"goods_price", l.b.goods_price},
                     {"department", l.b.department},
                     {"tick_no", l.tick_no},
                     {"dims", dims}});
  }
  o["fenlu"] = lines;
  return o;
}

// Building the object is timed along with dump and parse, because our side also starts from the
// document's fields.
void jsonRoundTrip(const TDocumentData& d) {
  const std::string text = asJson(d).dump();
  benchmark::DoNotOptimize(json::parse(text));
}

void BM_CompactText(benchmark::State& state) {
  TPools pools;
  TDocumentData d, back;
  fill(d, int(state.range(0)));
  auto ours = [&] {
    const std::string text = documentToVoucherNewAText(d, 0);
    benchmark::DoNotOptimize(loadDocumentFromNewAText(back, text));
  };
  for (auto _ : state) ours();
  // The ratio is taken after the loop has ended, so its extra calls do not add to the time the
  // library reports for the loop.
  state.counters["ratio"] = MedianRatio(ours, [&] { jsonRoundTrip(d); }, {.calls = 20, .pairs = 9});
  back.init();
  d.init();
}

void BM_KeyText(benchmark::State& state) {
  TPools pools;
  TDocumentData d, back;
  fill(d, int(state.range(0)));
  auto ours = [&] {
    const std::string text = documentKeyText(d, 1234, false);
    loadDocumentFromKeyText(back, text);
    // The load's own result is not used here, so the line count read back stands as the observed
    // output.
    benchmark::DoNotOptimize(back.fenLuCount());
  };
  for (auto _ : state) ours();
  state.counters["ratio"] = MedianRatio(ours, [&] { jsonRoundTrip(d); }, {.calls = 20, .pairs = 9});
  back.init();
  d.init();
}

constexpr int kProducers = 8;
constexpr int kPerProducer = 5000;

// 8 producers, one consumer running batches until every command ran.
double workerQueueSeconds(TDocumentTHread& worker) {
  // Counts the producers that have finished appending; the consumer uses it to decide which run is
  // its last.
  std::atomic<int> producersDone{0};
  std::thread consumer([&] {
    for (;;) {
      // The count is read before the run, not after it. If all eight were done by then, every
      // command was already queued and this run can take the rest. Read afterwards, a command
      // appended between the run and the check could be left behind.
      const bool last = producersDone.load() == kProducers;
      worker.run();
      if (last) break;
    }
  });
  const double seconds = ThreadedSeconds(kProducers, [&](int) {
    for (int i = 0; i < kPerProducer; ++i) {
      PTDocumentTHreadComand c = g_htmlPool->getOnePTDocumentTHreadComand();
      c->command = dcs_none;
      worker.addCommand(c);
    }
    // A producer counts itself after its last append, which is what the consumer's stop check
    // relies on.
    producersDone.fetch_add(1);
  });
  // The producers' time is already in seconds; this adds the wait for the consumer to work off
  // what is still queued.
  const double drainStart = ClockSeconds(TBenchClock::Wall);
  consumer.join();
  return seconds + ClockSeconds(TBenchClock::Wall) - drainStart;
}

// Uses the same producer count, stop check and drain timing as workerQueueSeconds, so the two
// times cover the same span.
double dequeSeconds() {
  std::mutex lock;
  std::deque<std::function<void()>> queue;
  std::atomic<int> producersDone{0};
  std::atomic<int64_t> ran{0};
  std::thread consumer([&] {
    for (;;) {
      const bool last = producersDone.load() == kProducers;
      std::deque<std::function<void()>> batch;
      {
        std::lock_guard<std::mutex> g(lock);
        // The empty batch is swapped with the queue under the lock and run outside it, so
        // producers wait for a swap and not for the functions.
        batch.swap(queue);
      }
      for (auto& f : batch) f();
      if (last) break;
    }
  });
  const double seconds = ThreadedSeconds(kProducers, [&](int) {
    for (int i = 0; i < kPerProducer; ++i) {
      std::lock_guard<std::mutex> g(lock);
      // The counter gives each function a small piece of work; relaxed order is enough because no
      // other data depends on it.
      queue.emplace_back([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
    }
    producersDone.fetch_add(1);
  });
  const double drainStart = ClockSeconds(TBenchClock::Wall);
  consumer.join();
  return seconds + ClockSeconds(TBenchClock::Wall) - drainStart;
}

void BM_CommandQueue(benchmark::State& state) {
  TPools pools;
  // The worker starts no thread of its own; the consumer thread in workerQueueSeconds calls run
  // instead.
  TDocumentTHread worker({.startThread = false});
  worker.FEnable = true;
  for (auto _ : state) benchmark::DoNotOptimize(workerQueueSeconds(worker));
  state.counters["ratio"] = MedianRatioOf([&] { return workerQueueSeconds(worker); }, [] { return dequeSeconds(); });
  state.SetItemsProcessed(int64_t(state.iterations()) * kProducers * kPerProducer);
}

BENCHMARK(BM_CompactText)->Arg(2)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyText)->Arg(2)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);
// Wall time is used because the work happens on other threads, which the main thread's CPU time
// would not show.
BENCHMARK(BM_CommandQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
