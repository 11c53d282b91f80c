// Value text: parse a 1 MB and a 4 MB array-of-objects literal into a store and write it
// back compact, against nlohmann::ordered_json parse and dump of the same text. Counters:
// "x_json" our time over nlohmann's; "x_4mb_over_1mb" shows the parse stays linear. Each
// repetition takes several interleaved timings of each side; medians decide.
#include <benchmark/benchmark.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "script/js_value.h"
#include "script/js_value_text.h"

namespace {
std::string rowsText(size_t bytes) {
  std::string t = "[";
  for (int i = 0; t.size() < bytes; ++i) {
    if (i > 0) t += ",";
    t += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i) +
         "\",\"amount\":12.5,\"code\":\"1002\",\"tags\":[\"a\",\"b\"]}";
  }
  return t + "]";
}

double oursMs(const std::string& text) {
  return SecondsOf([&] {
           TJsValue store;
           store.setStringValue("rows", text);
           benchmark::DoNotOptimize(jsonNodeText(store.getPTJsValueUnit("rows", nullptr, false, false), 0, false));
         }) *
         1e3;
}

double jsonMs(const std::string& text) {
  return SecondsOf([&] { benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text).dump()); }) * 1e3;
}

std::map<int64_t, double>& oursByMb() {
  static std::map<int64_t, double> m;
  return m;
}

void BM_ParseAndWrite(benchmark::State& state) {
  const std::string text = rowsText(static_cast<size_t>(state.range(0)) << 20);
  std::vector<double> oursTimes, jsonTimes;
  for (auto _ : state)
    for (int t = 0; t < 3; ++t) {
      oursTimes.push_back(oursMs(text));
      jsonTimes.push_back(jsonMs(text));
    }
  const double ours = Median(oursTimes), json = Median(jsonTimes);
  oursByMb()[state.range(0)] = ours;
  state.counters["ours_ms"] = ours;
  state.counters["json_ms"] = json;
  state.counters["x_json"] = ours / json;
  if (state.range(0) == 4 && oursByMb().count(1)) state.counters["x_4mb_over_1mb"] = ours / oursByMb()[1];
}
}  // namespace

BENCHMARK(BM_ParseAndWrite)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
