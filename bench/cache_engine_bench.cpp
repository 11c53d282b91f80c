// The cache engine's hot paths against simple floors, each reported as a ratio:
// - the picker array of 5,000 account rows (flat and tree, cold and cached) against the same
//   array built with nlohmann ordered_json and dump;
// - one post-back pick over 1,000 to 10,000 queued entries (some in flight, the head refused)
//   against one pass over a vector of the same flag words;
// - commands from 8 producer threads through the worker against a mutex-guarded deque of
//   std::function drained by one thread;
// - index rows merged one at a time (as one-row sync packets and posted rows bring them), with
//   a change mark after each as the merging callers set it: the cost per row at 50,000 rows
//   over that at 1,000 (growth_50k_vs_1k; 1 = linear).
#include <benchmark/benchmark.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "bench/bench_timing.h"
#include "cache/cash_engine.h"
#include "cache/post_queue.h"
#include "runtime/log.h"

namespace {

// Business values kept in the slot, as the documents-and-views object keeps them.
class TBenchViews : public TCashViewHooks {
 public:
  using TCashViewHooks::TCashViewHooks;
  bool getBuinessValue(TCashSceneStyle scene, const std::string& key, std::string& value, bool) override {
    TCashSceneData* slot = FEngine.sceneSlot(scene);
    std::lock_guard lock(slot->FBuinessListLock);
    for (const TCashDataBinuess& b : slot->FBuinessList)
      if (b.data.key == key) {
        value = b.data.value;
        return true;
      }
    return false;
  }
  void runQueryDocumentMainInLink(const std::string&, int32_t, int32_t, int32_t,
                                  const TGetCashDataPro& callback) override {
    if (callback) callback({}, 0, "");
  }
};

// 5,000 account rows: 100 first-level accounts with 49 sub-accounts each.
void fillAccounts(TCashData& engine, TCashSceneStyle scene, bool tree) {
  TCashSceneData& slot = *engine.sceneSlot(scene);
  std::lock_guard lock(slot.FLock);
  std::string order;
  for (int top = 0; top < 100; ++top)
    for (int sub = 0; sub < 50; ++sub) {
      const int32_t id = top * 50 + sub + 1;
      TCashDataNode& row = slot.appendRow(id);
      row.d.base.sn = uint64_t(id) * 7;
      row.strValue.fetch_text = sub ? "银行存款-工商银行 " + std::to_string(sub) : "库存现金 " + std::to_string(top);
      row.strValue.level_code = std::to_string(1001 + top) + (sub ? (sub < 10 ? "0" : "") + std::to_string(sub) : "");
      row.d.level.level = sub ? 2 : 1;
      row.d.level.parent_id = sub ? top * 50 + 1 : 0;
      row.d.level.child_count = sub ? 0 : 1;
      row.strValue.fetch_client_ext = {"1", "资产类/库存现金", "1", "", ""};
      if (tree) {
        if (!order.empty()) order += ';';
        order += std::to_string(id) + "," + std::to_string(row.index) + "," + std::to_string(row.d.level.level) + "," +
                 row.strValue.level_code + "," + std::to_string(row.d.level.child_count);
      }
    }
  if (tree) {
    TCashDataBinuess& b = slot.FBuinessList.emplace_back();
    b.data.key = "tree_sort";
    b.data.value = order;
  }
}

std::string nlohmannArray(TCashData& engine, TCashSceneStyle scene, bool tree) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  TCashSceneData& slot = *engine.sceneSlot(scene);
  std::lock_guard lock(slot.FLock);
  for (const TCashDataNode& row : slot.FDataList) {
    nlohmann::ordered_json o;
    o["id"] = row.d.base.id;
    o["client_sn"] = row.d.base.sn;
    o["title"] = row.strValue.fetch_text;
    o["user_code"] = row.strValue.fetch_user_code;
    if (tree) {
      o["level"] = row.d.level.level;
      o["code"] = row.strValue.level_code;
      o["parent_id"] = row.d.level.parent_id;
      o["parent_client_sn"] = row.d.level.p_sn;
      o["child_count"] = row.d.level.child_count;
    }
    for (size_t i = 0; i < slot.FClientExtName.size(); ++i)
      if (!slot.FClientExtName[i].empty()) o[slot.FClientExtName[i]] = row.strValue.fetch_client_ext[i];
    array.push_back(std::move(o));
  }
  return array.dump();
}

// range(0): 0 flat, 1 tree; range(1): 0 cold (rebuilt each time), 1 cached.
void BM_PickerArray(benchmark::State& state) {
  LogLevel = 1;  // the list's log line is not the subject
  const bool tree = state.range(0) == 1, cached = state.range(1) == 1;
  TCashData engine(false);
  TBenchViews views(engine);
  engine.setViewHooks(&views);
  // A flat scene holds the same rows for the flat case (its client-ext names differ).
  const TCashSceneStyle scene = tree ? cs_ac_code : cs_ac_memo;
  fillAccounts(engine, scene, tree);
  double ours = 0, floor = 0;
  for (auto _ : state) {
    if (!cached) {
      std::lock_guard lock(engine.sceneSlot(scene)->FLock);
      engine.sceneSlot(scene)->dropListOutput();
    }
    ours += SecondsOf([&] { benchmark::DoNotOptimize(engine.CashIndexDataAsJsonArrayString(scene, false, "", 0)); });
    floor += SecondsOf([&] { benchmark::DoNotOptimize(nlohmannArray(engine, scene, tree)); });
  }
  ReportPerIteration(state, ours, floor, "ours_us", "nlohmann_us", "ours_per_nlohmann", 1e6);
  engine.setViewHooks(nullptr);
  LogLevel = 2;
}
BENCHMARK(BM_PickerArray)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMicrosecond);

// The head is a refused voucher word, every tenth entry is in flight, the vouchers carry the
// refused word; the entry to send stands at the end, so the walk meets every entry.
void BM_PostPick(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  std::vector<TCashDataNode> entries(n);
  for (size_t i = 0; i < n; ++i) {
    TCashDataNode& e = entries[i];
    e.sceneIndex = i == 0 ? cs_ac_document_type : (i + 1 == n ? cs_ac_memo : cs_ac_document_main);
    e.d.base.id = int32_t(i == 0 ? 3 : 100 + i);
    e.d.base.sn = i + 1;
    e.shop_id = 7;
    e.year = 2024;
    e.d.base.flag = 0x0424;
    if (i == 0) e.d.base.flag |= cdf_PostRejected;
    else if (i % 10 == 0 && i + 1 != n) e.d.base.flag |= cdf_PostSent;
    e.lastPostToServerTick = 1000;
    e.strValue.fetch_client_ext[1] = "3";
    if (i + 1 < n) e.next = &entries[i + 1];
  }
  std::vector<uint16_t> words;
  for (const TCashDataNode& e : entries) words.push_back(e.d.base.flag);
  double ours = 0, floor = 0;
  for (auto _ : state) {
    ours += SecondsOf([&] { benchmark::DoNotOptimize(pickPostNode(&entries[0], 2000, kPostResendMs)); });
    floor += SecondsOf([&] {
      size_t found = 0;
      for (size_t i = 0; i < words.size(); ++i)
        if (!(words[i] & (cdf_PostSent | cdf_PostReceived | cdf_PostRejected))) found = i;
      benchmark::DoNotOptimize(found);
    });
  }
  ReportPerIteration(state, ours, floor, "pick_us", "floor_us", "pick_per_floor", 1e6);
}
BENCHMARK(BM_PostPick)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// 8 producers queue 20,000 commands each; one thread runs the engine's command list.
void BM_CommandThroughput(benchmark::State& state) {
  constexpr int kProducers = 8, kEach = 20000;
  TCashData engine(false);
  TBenchViews views(engine);
  engine.setViewHooks(&views);
  std::atomic<int64_t> done{0};
  double ours = 0, floor = 0;
  for (auto _ : state) {
    done = 0;
    auto runProducers = [&](const std::function<void()>& push, const std::function<void()>& drain,
                            std::atomic<int64_t>& counter) {
      return SecondsOf([&] {
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p)
          producers.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) push();
          });
        while (counter.load() < int64_t(kProducers) * kEach) drain();
        for (auto& t : producers) t.join();
      });
    };
    ours += runProducers(
        [&] {
          engine.pushCashCommand(cdct_queryDocumentMain, {"w"},
                                 [&](const std::vector<TCashDataNode>&, int32_t, const std::string&) { ++done; });
        },
        [&] { engine.runCommand(); }, done);
    std::mutex lock;
    std::deque<std::function<void()>> queue;
    std::atomic<int64_t> drained{0};
    floor += runProducers(
        [&] {
          std::lock_guard g(lock);
          queue.emplace_back([&] { ++drained; });
        },
        [&] {
          std::deque<std::function<void()>> taken;
          {
            std::lock_guard g(lock);
            taken.swap(queue);
          }
          for (auto& f : taken) f();
        },
        drained);
  }
  ReportPerIteration(state, ours, floor, "engine_ms", "deque_ms", "engine_per_deque", 1e3);
  engine.setViewHooks(nullptr);
}
BENCHMARK(BM_CommandThroughput)->Unit(benchmark::kMillisecond)->Iterations(3);

// Seconds per row of merging `rows` account rows one at a time into an empty slot.
double mergeSecondsPerRow(int32_t rows) {
  TCashData engine(false);
  TBenchViews views(engine);
  engine.setViewHooks(&views);
  TCashSceneData& slot = *engine.sceneSlot(cs_ac_code);
  {
    std::lock_guard lock(slot.FLock);
    slot.setBookYear(1234, 2024);
  }
  std::vector<std::string> items;
  items.reserve(size_t(rows));
  for (int32_t id = 1; id <= rows; ++id)
    items.push_back("I" + std::to_string(id) + "|E" + std::to_string(700000 + id) + "|C" + std::to_string(100000 + id) +
                    "|T科目" + std::to_string(id) + "|L1|A" + std::to_string(id));
  const double start = ClockSeconds(TBenchClock::ThreadCpu);
  for (const std::string& item : items) {
    std::lock_guard lock(slot.FLock);
    engine.mergeIndexRow(1234, 2024, &slot, item, false);
    slot.markChanged();
  }
  const double seconds = ClockSeconds(TBenchClock::ThreadCpu) - start;
  if (slot.FDataList.size() != size_t(rows)) throw std::runtime_error("rows lost in the merge");
  engine.setViewHooks(nullptr);
  return seconds / rows;
}

void BM_MergeIndexRowGrowth(benchmark::State& state) {
  LogLevel = 1;
  double growth = 0;
  for (auto _ : state) {
    // A process's first two 50,000-row runs grow its heap, and the kernel zeroes every page
    // they touch (some 4,000 and 1,500 page faults, then a steady few hundred), while a
    // 1,000-row run always reuses blocks an earlier run gave back. Timed, they made two of
    // the three pairs measure that one-off growth on one side only. Every later run still
    // lands its row list on a block the allocator takes fresh from the kernel, as a large
    // slot does in use, so that cost stays in the ratio.
    for (int32_t rows : {50000, 50000, 1000}) mergeSecondsPerRow(rows);
    growth = MedianRatioOf([] { return mergeSecondsPerRow(50000); }, [] { return mergeSecondsPerRow(1000); }, 3);
  }
  state.counters["growth_50k_vs_1k"] = growth;
  LogLevel = 2;
}
BENCHMARK(BM_MergeIndexRowGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
