// The picker list builders on synthetic data against building the same JSON with nlohmann.
// ratio_vs_nlohmann: our time over nlohmann's (the floor: rows already in a hash map).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_timing.h"
#include "builtins/tree_builders.h"

namespace {
// A parent of 0 marks a root account; ids start at 1, so the value cannot collide with a real one.
struct TAccountRow {
  int32_t id, parent;
  std::string code, title;
};

// 5,000 accounts, the first 200 roots, the rest under earlier accounts; rows in id order.
class TSyntheticChart : public TListRowSource {
 public:
  std::vector<TAccountRow> rows;
  // Maps an id to its position in rows, which is what lets byId and the nlohmann side find a row
  // without a scan.
  std::unordered_map<int32_t, size_t> index;
  TSyntheticChart() {
    for (int32_t id = 1; id <= 5000; ++id) {
      // Yields a parent from 1 to id - 1, so the tree has no cycles. For id 201: 201 * 31 = 6231,
      // 6231 % 200 = 31, plus 1 gives parent 32. The root case also keeps id 1 away from a
      // division by zero.
      const int32_t parent = id <= 200 ? 0 : (id * 31) % (id - 1) + 1;
      index[id] = rows.size();
      rows.push_back({id, parent, std::to_string(100000 + id), "科目" + std::to_string(id)});
    }
  }
  // The scene style is ignored, and an unknown id gives an empty text, as an out-of-range position
  // does in atPos.
  std::string byId(TCashSceneStyle, int32_t id, std::string_view key) override {
    const auto it = index.find(id);
    return it == index.end() ? std::string() : field(rows[it->second], key);
  }
  std::string atPos(TCashSceneStyle, int32_t pos, std::string_view key) override {
    return pos >= 0 && size_t(pos) < rows.size() ? field(rows[size_t(pos)], key) : std::string();
  }
  int32_t positions(TCashSceneStyle) override { return int32_t(rows.size()); }

 private:
  static std::string field(const TAccountRow& r, std::string_view key) {
    if (key == "id") return std::to_string(r.id);
    if (key == "parent_id") return std::to_string(r.parent);
    if (key == "code") return r.code;
    if (key == "title" || key == "title_full") return r.title;
    return {};
  }
};

void BM_AccountPackTree(benchmark::State& state) {
  TSyntheticChart chart;
  std::string pack = "|";
  for (int32_t id = 1; id <= 200; ++id) pack += std::to_string(id) + "|";
  const std::string expanded = expandAcCodePack(chart, pack);
  std::vector<int32_t> ids;
  // Starts at 1 to skip the leading bar and relies on a bar after every id. With "|7|12|", at goes
  // 1, 3, 6: it reads 7, then 12, and stops at the size, 6.
  for (size_t at = 1; at < expanded.size();) {
    const size_t bar = expanded.find('|', at);
    ids.push_back(std::stoi(expanded.substr(at, bar - at)));
    at = bar + 1;
  }
  // Expands the pack again on every call, whereas the floor starts from the ids already parsed
  // above.
  auto ours = [&] { benchmark::DoNotOptimize(acCodePackToTreeJson(chart, expandAcCodePack(chart, pack))); };
  // Uses ordered_json so that keys keep the order written here. Level and child count are
  // constants, so the floor does no tree work.
  auto floor = [&] {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int32_t id : ids) {
      const TAccountRow& r = chart.rows[chart.index.at(id)];
      list.push_back({{"id", r.id},
                      {"text", r.code + " " + r.title},
                      {"code", r.code},
                      {"title_full", r.title},
                      {"level", 1},
                      {"parent_id", r.parent},
                      {"child_count", 0}});
    }
    benchmark::DoNotOptimize(list.dump());
  };
  for (auto _ : state) ours();
  state.counters["ids"] = double(ids.size());
  state.counters["ratio_vs_nlohmann"] = MedianRatio(ours, floor, {.calls = 1, .pairs = 5});
}

// Each row has 19 fields split by bars and ends in a semicolon, with some texts wrapped in <d>
// tags. The last field contains quotation marks, which must be escaped in the JSON.
std::string gapRows(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i)
    text += std::to_string(i) + "|k|key" + std::to_string(i) + "|<d>资产" + std::to_string(i) +
            "</d>|4|9|1|0|1|0|1|1|<d>5</d>|100|3|1602|6602|<d>名称</d>|备注 \"引\";";
  return text;
}

// Each record has eight fields split by carets and ends in a hash sign.
std::string timelineRecords(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i)
    text += std::to_string(i) + "^标题" + std::to_string(i) + "^反馈^正文内容^处理中^详细说明^附加^细节#";
  return text;
}

void BM_GapRows(benchmark::State& state) {
  const std::string text = gapRows(10000);
  auto ours = [&] { benchmark::DoNotOptimize(faGapRowsToJson(text)); };
  // Parsed once, outside the timing, so the floor only writes finished objects while our side also
  // reads the source text. The parse throws if the builder's output is not valid JSON.
  nlohmann::ordered_json objects = nlohmann::ordered_json::parse(faGapRowsToJson(text));
  for (auto _ : state) ours();
  state.counters["ratio_vs_nlohmann_dump"] =
      MedianRatio(ours, [&] { benchmark::DoNotOptimize(objects.dump()); }, {.calls = 1, .pairs = 5});
}

void BM_TimelineRecords(benchmark::State& state) {
  const std::string text = timelineRecords(10000);
  auto ours = [&] { benchmark::DoNotOptimize(timelineRecordsToJson(text)); };
  // As for the gap rows, the floor gets ready objects and is timed on dump alone.
  nlohmann::ordered_json objects = nlohmann::ordered_json::parse(timelineRecordsToJson(text));
  for (auto _ : state) ours();
  state.counters["ratio_vs_nlohmann_dump"] =
      MedianRatio(ours, [&] { benchmark::DoNotOptimize(objects.dump()); }, {.calls = 1, .pairs = 5});
}

BENCHMARK(BM_AccountPackTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GapRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
