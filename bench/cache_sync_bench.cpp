// The cache's server conversation against simple floors, each reported as a ratio:
// - index transfers of 10,000 and 50,000 rows in pages of 1,000 applied by LiteSyncCashData
//   (merge and end-of-transfer work) against the parse floor: splitting the same bodies into
//   items, each item into its fields, and reading its id once;
// - 10,000 and 50,000 rows merged one row per call, as differential packets bring them,
//   against the same parse floor: the ratio stays flat when each merge costs the same however
//   many rows the slot already holds;
// - a fetch of 1,000 rows whose data is in memory, through the command list and the worker
//   side, against copying the same rows out of a mutex-guarded vector.
#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "cache/cash_engine.h"
#include "runtime/log.h"
#include "runtime/text_fields.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto seconds = IntervalSeconds;
constexpr auto report = ReportPerIteration;

void openBook(TCashData& engine) {
  engine.FShopID = 5;
  engine.FYear = 2024;
  for (int32_t s = 0; s < kCashSceneCount; ++s) {
    TCashSceneData& slot = *engine.sceneSlot(s);
    std::lock_guard lock(slot.FLock);
    slot.setBookYear(slot.FTableType >= 2 ? 5 : 0, slot.FTableType == 3 ? 2024 : 0);
  }
}

// The pages of one transfer of cs_ac_memo rows, 1,000 rows a page.
std::vector<std::string> memoPages(int64_t rows) {
  std::vector<std::string> pages;
  const int64_t count = (rows + 999) / 1000;
  for (int64_t p = 0; p < count; ++p) {
    std::string body;
    for (int64_t i = p * 1000; i < std::min(rows, (p + 1) * 1000); ++i) {
      if (!body.empty()) body += ';';
      body += "I" + std::to_string(i + 1) + "|E" + std::to_string(i + 1) + "|A" + std::to_string(i + 10) +
              "|T摘要 " + std::to_string(i) + "|U" + std::to_string(i % 97) + "|remark:月末结转";
    }
    pages.push_back("(index)(" + std::to_string(p + 1) + "|" + std::to_string(count) + "|" + std::to_string(rows + 10) +
                    "|5|0|33)" + body);
  }
  return pages;
}

void BM_LiteSyncCashData(benchmark::State& state) {
  LogLevel = 1;  // the per-page lines are not the subject
  const std::vector<std::string> pages = memoPages(state.range(0));
  std::vector<std::string> bodies;
  for (const std::string& p : pages) bodies.push_back(p.substr(p.find(')', 8) + 1));
  TCashData engine(false);
  openBook(engine);
  double ours = 0, floor = 0;
  for (auto _ : state) {
    {
      TCashSceneData& slot = *engine.sceneSlot(cs_ac_memo);
      std::lock_guard lock(slot.FLock);
      slot.initData();
      slot.setBookYear(5, 0);
    }
    const auto t0 = Clock::now();
    for (const std::string& p : pages) engine.LiteSyncCashData(p);
    const auto t1 = Clock::now();
    size_t ids = 0;
    for (const std::string& body : bodies)
      for (const std::string& item : splitSkipQuoted(body, ";", false)) {
        const std::vector<std::string> fields = splitPackRow(item);
        ids += getPackValueInArr(fields, "I", "").size();
      }
    benchmark::DoNotOptimize(ids);
    const auto t2 = Clock::now();
    ours += seconds(t1 - t0);
    floor += seconds(t2 - t1);
  }
  report(state, ours, floor, "apply_ms", "parse_ms", "apply_per_parse", 1e3);
  LogLevel = 2;
}
BENCHMARK(BM_LiteSyncCashData)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_OneRowMerges(benchmark::State& state) {
  LogLevel = 1;
  std::vector<std::string> items;
  for (int64_t i = 0; i < state.range(0); ++i)
    items.push_back("I" + std::to_string(i + 1) + "|E" + std::to_string(i + 1) + "|A" + std::to_string(i + 10) +
                    "|T摘要 " + std::to_string(i) + "|U" + std::to_string(i % 97) + "|remark:月末结转");
  TCashData engine(false);
  openBook(engine);
  TCashSceneData& slot = *engine.sceneSlot(cs_ac_memo);
  double ours = 0, floor = 0;
  for (auto _ : state) {
    {
      std::lock_guard lock(slot.FLock);
      slot.initData();
      slot.setBookYear(5, 0);
    }
    const auto t0 = Clock::now();
    for (const std::string& item : items) engine.mergeIndexRow(5, 0, &slot, item, true);
    const auto t1 = Clock::now();
    size_t ids = 0;
    for (const std::string& item : items) ids += getPackValueInArr(splitPackRow(item), "I", "").size();
    benchmark::DoNotOptimize(ids);
    const auto t2 = Clock::now();
    ours += seconds(t1 - t0);
    floor += seconds(t2 - t1);
  }
  report(state, ours, floor, "merge_ms", "parse_ms", "merge_per_parse", 1e3);
  LogLevel = 2;
}
BENCHMARK(BM_OneRowMerges)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_GetSourceDataFromMemory(benchmark::State& state) {
  LogLevel = 1;
  constexpr int32_t kRows = 1000;
  TCashData engine(false);
  openBook(engine);
  std::vector<int32_t> ids;
  std::vector<TCashDataNode> copies;
  {
    TCashSceneData& slot = *engine.sceneSlot(cs_ac_memo);
    std::lock_guard lock(slot.FLock);
    for (int32_t id = 1; id <= kRows; ++id) {
      TCashDataNode& row = slot.appendRow(id);
      row.d.base.sn = uint64_t(id);
      row.strValue.fetch_text = "摘要 " + std::to_string(id);
      row.setData("I" + std::to_string(id) + "|E" + std::to_string(id) + "|remark:月末结转 " + std::to_string(id));
      slot.FDictID[id] = row.index;
      slot.FDictSn[uint64_t(id)] = row.index;
      ids.push_back(id);
    }
    copies = slot.FDataList;
  }
  std::mutex floorLock;
  double ours = 0, floor = 0;
  size_t delivered = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    engine.getSourceData(cs_ac_memo, ids,
                         [&](const std::vector<TCashDataNode>& rows, int32_t, const std::string&) {
                           delivered += rows.size();
                         },
                         0, "");
    engine.runCommand();
    const auto t1 = Clock::now();
    std::vector<TCashDataNode> out;
    {
      std::lock_guard lock(floorLock);
      out.reserve(ids.size());
      for (int32_t id : ids) out.push_back(copies[size_t(id - 1)]);
    }
    benchmark::DoNotOptimize(out.data());
    const auto t2 = Clock::now();
    ours += seconds(t1 - t0);
    floor += seconds(t2 - t1);
  }
  benchmark::DoNotOptimize(delivered);
  report(state, ours, floor, "fetch_us", "copy_us", "fetch_per_copy", 1e6);
  LogLevel = 2;
}
BENCHMARK(BM_GetSourceDataFromMemory)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
