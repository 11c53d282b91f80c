// The "~2" balance text of a synthetic book (10,000 accounts under "42", 50,000 auxiliary
// lines) written and read, against nlohmann ordered_json dumping and parsing the same rows.
// ratio_vs_json: our time over nlohmann's.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <random>

#include "balance/begin_text.h"
#include "bench/bench_timing.h"

namespace {

using json = nlohmann::ordered_json;

// Measures the balance text in both directions on one synthetic book, with nlohmann JSON of the
// same rows as the yardstick. The generator has a fixed seed, so both benchmarks and every run
// work on identical rows. Inputs are prepared before the loops, which leaves only the conversion
// itself in the timings.
std::vector<TBeginNewARow> Book() {
  std::mt19937_64 rng(42);
  std::vector<TBeginNewARow> rows(10000);
  for (size_t i = 0; i < rows.size(); ++i) {
    TBeginNewARow& r = rows[i];
    r.code_id = int32_t(1000 + i);
    // The suffix runs from 10 to 99, which keeps every code at six digits. It repeats after 90
    // rows, so i = 0 and i = 90 both give 100110; code_id and code_sn stay distinct.
    r.code = std::to_string(1001 + i / 100) + std::to_string(10 + i % 90);
    r.code_sn = 7000000000000000000ULL + i;
    r.data[1] = int64_t(rng() % 100000000);
    r.data[3] = r.data[1];
    for (int k = 0; k < 5; ++k) {
      TBeginNewAAux a;
      a.aux_type = -4;
      a.item_id = int32_t(rng() % 5000);
      a.item_name = "客户" + std::to_string(a.item_id) + "有限公司";
      a.v[1] = int64_t(rng() % 1000000);
      r.aux.push_back(std::move(a));
    }
  }
  return rows;
}

json AsJson(const std::vector<TBeginNewARow>& rows) {
  json out = json::array();
  for (const TBeginNewARow& r : rows) {
    // aux starts as an explicit empty array, which the loop below appends to.
    json row{{"R", r.code_id}, {"C", r.code}, {"E", r.code_sn}, {"d", r.data}, {"aux", json::array()}};
    for (const TBeginNewAAux& a : r.aux)
      row["aux"].push_back(json{{"Q", a.aux_type}, {"P", a.item_id}, {"T", a.item_name}, {"v", a.v}});
    out.push_back(std::move(row));
  }
  return out;
}

void BM_WriteBeginText(benchmark::State& state) {
  const std::vector<TBeginNewARow> rows = Book();
  // Built once up front, so the peer is timed on dump alone and not on building the tree.
  const json j = AsJson(rows);
  auto ours = [&] { benchmark::DoNotOptimize(BeginNewARowsToText(rows)); };
  for (auto _ : state) ours();
  state.counters["ratio_vs_json"] =
      MedianRatio(ours, [&] { benchmark::DoNotOptimize(j.dump()); }, {.calls = 2, .pairs = 7});
}

void BM_ReadBeginText(benchmark::State& state) {
  const std::vector<TBeginNewARow> rows = Book();
  const std::string text = BeginNewARowsToText(rows);
  const std::string jsonText = AsJson(rows).dump();
  // Lives outside the lambda, so the last rows read are freed after the timing, while the tree
  // from json::parse is destroyed within each timed call.
  std::vector<TBeginNewARow> back;
  auto ours = [&] { benchmark::DoNotOptimize(BeginNewATextToRows(text, back)); };
  for (auto _ : state) ours();
  state.counters["ratio_vs_json"] =
      MedianRatio(ours, [&] { benchmark::DoNotOptimize(json::parse(jsonText)); }, {.calls = 2, .pairs = 7});
}

BENCHMARK(BM_WriteBeginText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBeginText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
