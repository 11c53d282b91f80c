// The voucher page's account drop-down list, built from the cached chart and its account
// types, against building the same array from the same rows with nlohmann ordered_json and
// dump, as a ratio, for 5,000 and 20,000 accounts.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "bench/bench_timing.h"
#include "bench/doc_book.h"
#include "voucher/document_lists.h"

namespace {

constexpr int32_t kShop = TDocBenchBook::kShop;
constexpr uint16_t kYear = TDocBenchBook::kYear;

// Four types and a chart of level-1 accounts with two children each.
void fillChart(TDocBenchBook& book, int32_t count) {
  TCashSceneData& types = *book.engine.sceneSlot(cs_ac_code_type);
  const char* const headers[] = {"1", "2", "5", "6"};
  for (int32_t t = 0; t < 4; ++t)
    book.engine.mergeIndexRow(kShop, kYear, &types,
                              "I" + std::to_string(t + 1) + "|E" + std::to_string(4001 + t) + "|T类" +
                                  std::to_string(t) + "|header:" + headers[t],
                              true);
  TCashSceneData& codes = *book.engine.sceneSlot(cs_ac_code);
  for (int32_t id = 1; id <= count; ++id) {
    const int32_t root = (id - 1) / 3 * 3 + 1;
    const bool child = id != root;
    const std::string rootCode = std::string(headers[(root / 3) % 4]) + std::to_string(100 + root / 12);
    const std::string code = child ? rootCode + std::to_string(10 + id - root) : rootCode;
    book.engine.mergeIndexRow(kShop, kYear, &codes,
                              "I" + std::to_string(id) + "|E" + std::to_string(50000 + id) + "|L" +
                                  (child ? "2" : "1") + "|C" + code + "|P" + std::to_string(child ? root : 0) +
                                  "|T科目\"" + std::to_string(id) + "|code_type:1",
                              true);
  }
}

void BM_AcCodeComboJson(benchmark::State& state) {
  TDocBenchBook book;
  for (TCashSceneStyle scene : {cs_ac_code, cs_ac_code_type}) {
    std::lock_guard lock(book.engine.sceneSlot(scene)->FLock);
    book.engine.sceneSlot(scene)->setBookYear(kShop, kYear);
  }
  fillChart(book, int32_t(state.range(0)));
  // The peer's rows: what the list holds, in its order.
  const nlohmann::ordered_json rows = nlohmann::ordered_json::parse(buildVoucherAcCodeComboJson());
  std::vector<nlohmann::ordered_json> flat(rows.begin(), rows.end());
  size_t bytes = 0;
  const auto ours = [&] { bytes += buildVoucherAcCodeComboJson().size(); };
  const auto peer = [&] {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& r : flat) {
      nlohmann::ordered_json o;
      for (const auto& [key, value] : r.items()) o[key] = value;
      out.push_back(std::move(o));
    }
    bytes += out.dump().size();
  };
  for (auto _ : state) state.counters["ratio"] = MedianRatio(ours, peer);
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_AcCodeComboJson)->Arg(5000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
