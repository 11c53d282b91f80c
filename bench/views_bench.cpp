// The views object's hot paths against simple floors, each reported as a ratio:
// - sortTree over 5,000 and 20,000 rows of an account tree (code rule "42") and of a dashed
//   tree, against a std::stable_sort of the same copies by the tree-order comparison plus one
//   pass writing the text (a placement that rebuilds its code map per insert shows here);
// - getKeyValue by code and by client-ext value over 20,000 rows from 8 threads, against a
//   std::unordered_map look-up under a std::mutex.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <unordered_map>

#include "bench/bench_ratio.h"
#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "cache/views/tree_order.h"
#include "runtime/log.h"

namespace {

// Rows of a three-level tree in shuffled slot order: first-level codes, then children and
// grandchildren, as many as asked.
void fillTree(TCashSceneData& slot, int rows, bool dashed) {
  std::vector<std::pair<std::string, int32_t>> codes;
  for (int top = 0; int(codes.size()) < rows; ++top) {
    const std::string a = dashed ? std::to_string(top + 1) : std::to_string(1001 + top);
    codes.emplace_back(a, 1);
    for (int sub = 1; sub <= 20 && int(codes.size()) < rows; ++sub) {
      const std::string b = dashed ? a + "-" + std::to_string(sub) : a + (sub < 10 ? "0" : "") + std::to_string(sub);
      codes.emplace_back(b, 2);
      for (int leaf = 1; leaf <= 4 && int(codes.size()) < rows; ++leaf)
        codes.emplace_back(dashed ? b + "-" + std::to_string(leaf) : b + "0" + std::to_string(leaf), 3);
    }
  }
  std::shuffle(codes.begin(), codes.end(), std::mt19937(7));
  std::lock_guard lock(slot.FLock);
  for (size_t i = 0; i < codes.size(); ++i) {
    TCashDataNode& row = slot.appendRow(int32_t(i + 1));
    row.d.base.sn = i + 1;
    row.strValue.level_code = codes[i].first;
    row.d.level.level = codes[i].second;
    row.strValue.fetch_text = "科目" + std::to_string(i);
    row.strValue.fetch_client_ext[2] = "fx" + std::to_string(i);
    slot.FDictID[row.d.base.id] = row.index;
  }
}

struct TFloorCopy {
  int32_t id;
  int32_t index;
  int32_t level;
  std::string code;
  std::string key;
};

// The floor: the copies sorted by the tree-order comparison (keys made once), then the text.
std::string floorSort(TCashSceneData& slot, bool dashed) {
  std::vector<TFloorCopy> copies;
  {
    std::lock_guard lock(slot.FLock);
    for (const TCashDataNode& row : slot.FDataList)
      copies.push_back({row.d.base.id, row.index, row.d.level.level, row.strValue.level_code,
                        dashed ? treeOrderPaddedCode(row.strValue.level_code) : std::string()});
  }
  auto opens = [&](const std::string& code, const std::string& parent) {
    return code.starts_with(parent) && (!dashed || (code.size() > parent.size() && code[parent.size()] == '-'));
  };
  std::stable_sort(copies.begin(), copies.end(), [&](const TFloorCopy& a, const TFloorCopy& b) {
    if (a.code == b.code) return false;
    if (a.level < b.level && opens(b.code, a.code)) return true;
    if (b.level < a.level && opens(a.code, b.code)) return false;
    return dashed ? a.key < b.key : a.code < b.code;
  });
  std::string text;
  for (const TFloorCopy& c : copies) {
    if (!text.empty()) text += ';';
    text += std::to_string(c.id) + "," + std::to_string(c.index) + "," + std::to_string(c.level) + "," + c.code + ",0";
  }
  return text;
}

// range(0): rows; range(1): 1 dashed, 0 account codes.
void BM_SortTree(benchmark::State& state) {
  LogLevel = 1;
  const int rows = int(state.range(0));
  const bool dashed = state.range(1) == 1;
  TCashData engine(false);
  TCashDataViews views(engine);
  engine.setViewHooks(&views);
  TCashSceneData slot;
  {
    std::lock_guard lock(slot.FLock);
    slot.setSceneIndex(dashed ? cs_ac_cashflow : cs_ac_code);
  }
  fillTree(slot, rows, dashed);
  std::string text;
  double ratio = 0;
  for (auto _ : state) {
    ratio = MedianRatio([&] { views.sortTree(slot, dashed ? 1 : 2, kTreeSortLock, text); },
                        [&] { benchmark::DoNotOptimize(floorSort(slot, dashed)); }, 5);
  }
  state.counters["sort_per_floor"] = ratio;
  engine.setViewHooks(nullptr);
  LogLevel = 2;
}
BENCHMARK(BM_SortTree)->Args({5000, 0})->Args({20000, 0})->Args({5000, 1})->Args({20000, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

// range(0): 0 by code, 1 by client-ext value.
void BM_GetKeyValueThreads(benchmark::State& state) {
  LogLevel = 1;
  constexpr int kRows = 20000, kThreads = 8, kEach = 20000;
  const bool byExt = state.range(0) == 1;
  TCashData engine(false);
  TCashDataViews views(engine);
  engine.setViewHooks(&views);
  TCashSceneData& slot = *engine.sceneSlot(cs_ac_code);
  fillTree(slot, kRows, false);
  std::vector<std::string> keys;
  std::unordered_map<std::string, std::string> floorMap;
  {
    std::lock_guard lock(slot.FLock);
    for (const TCashDataNode& row : slot.FDataList) {
      const std::string& key = byExt ? row.strValue.fetch_client_ext[2] : row.strValue.level_code;
      keys.push_back(key);
      floorMap[key] = row.strValue.fetch_text;
    }
  }
  std::mutex floorLock;
  const std::string findKey = byExt ? "fx" : "code";
  double ratio = 0;
  for (auto _ : state) {
    ratio = MedianRatioOf(
        [&] {
          return ThreadedSeconds(kThreads, [&](int t) {
            for (int i = 0; i < kEach; ++i)
              benchmark::DoNotOptimize(views.getKeyValue(cs_ac_code, findKey, keys[size_t(i * 7 + t) % keys.size()], "T"));
          });
        },
        [&] {
          return ThreadedSeconds(kThreads, [&](int t) {
            for (int i = 0; i < kEach; ++i) {
              std::lock_guard lock(floorLock);
              auto it = floorMap.find(keys[size_t(i * 7 + t) % keys.size()]);
              benchmark::DoNotOptimize(it == floorMap.end() ? std::string() : it->second);
            }
          });
        },
        5);
  }
  state.counters["lookup_per_floor"] = ratio;
  engine.setViewHooks(nullptr);
  LogLevel = 2;
}
BENCHMARK(BM_GetKeyValueThreads)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
