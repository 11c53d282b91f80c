// Script built-ins: finding and calling a built-in by name against a hash map of lower-cased
// names and a direct call (the floor); and the free-number search of a new account code
// against sorting the same numbers and one scan. Ratios: ours over the peer.
//   dispatch: 10^6 calls of mixed-case built-in names with trivial handlers
//   gap:      a level of 10^6 used numbers out of 10^7 (a rule digit of 7)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_timing.h"
#include "script/builtins/account_codes.h"
#include "script/function_names.h"
#include "script/js_call.h"
#include "script/script_hooks.h"
#include "script/script_records.h"

namespace {
constexpr int kCalls = 1000000;

class TBenchPage : public TScriptPage {
 public:
  TJsValue data;
  TJsValue* FJsData() override { return &data; }
  bool getHtmlValValue(TFunction*, const std::string&, std::string&, std::string&) override { return false; }
  bool getHtmlValValue(TFunction*, const std::string&) override { return false; }
  bool setHtmlValValue(TFunction*, const std::string&, const std::string&) override { return false; }
  TFunction* getOneFunction(const std::string&) override { return nullptr; }
  void callJavaScriptFunction(TFunction*, const std::vector<std::string>&) override {}
  std::string getJavaScriptFunctionResult(const std::string&) override { return {}; }
};

const std::vector<std::string>& names() {
  static const std::vector<std::string> n = {"GetNewAcCode()", "getnewaccode()", "DOCUMENTCURID()",
                                             "documentCurId()", "getCashDataCount()", "GETUSERINFO()",
                                             "saveToCash()",    "AcCodeSiblingTitleExists()"};
  return n;
}

void install(TBenchPage& page) {
  TScriptHooks h;
  h.curHtml = [&page] { return borrowedScriptPage(&page); };
  installScriptHooks(std::move(h));
  for (const std::string& call : names()) {
    const TFunctionSystemName id = functionSystemIdOfName(call.substr(0, call.size() - 2));
    if (int(id) > 0) setSystemFunctionHandler(id, [](std::string& r, TFunction*, const std::string&) { r = "1"; });
  }
}

void BM_BuiltinDispatch(benchmark::State& state) {
  static TBenchPage page;
  install(page);
  TFunction func;
  std::unordered_map<std::string, std::function<void(std::string&)>> byName;
  for (const std::string& call : names()) {
    std::string lower = call.substr(0, call.size() - 2);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    byName[lower] = [](std::string& r) { r = "1"; };
  }
  const auto direct = [](std::string& r) { r = "1"; };
  const size_t count = names().size();
  double oursSum = 0, mapSum = 0, floorSum = 0;
  for (auto _ : state) {
    const double ours = SecondsOf([&] {
      for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(runOne(&func, names()[size_t(i) % count]));
    });
    const double map = SecondsOf([&] {
      for (int i = 0; i < kCalls; ++i) {
        const std::string& call = names()[size_t(i) % count];
        std::string lower = call.substr(0, call.size() - 2);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        std::string r;
        if (auto it = byName.find(lower); it != byName.end()) it->second(r);
        benchmark::DoNotOptimize(r);
      }
    });
    const double floor = SecondsOf([&] {
      for (int i = 0; i < kCalls; ++i) {
        std::string r;
        direct(r);
        benchmark::DoNotOptimize(r);
      }
    });
    oursSum += ours;
    mapSum += map;
    floorSum += floor;
  }
  ReportPerIteration(state, oursSum, mapSum, "ours_s", "map_s", "x_map", 1);
  state.counters["x_direct"] = floorSum > 0 ? oursSum / floorSum : 0;
}
BENCHMARK(BM_BuiltinDispatch)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_AcCodeGap(benchmark::State& state) {
  constexpr uint64_t kMax = 9999999;
  std::vector<uint64_t> used(1000000);
  std::mt19937_64 rng(7);
  for (size_t i = 0; i < used.size(); ++i) used[i] = i + 1;
  used.erase(used.begin() + 500000);  // the gap sits in the middle
  std::shuffle(used.begin(), used.end(), rng);
  double ours = 0, peer = 0;
  for (auto _ : state) {
    ours += SecondsOf([&] {
      std::vector<uint64_t> copy = used;
      benchmark::DoNotOptimize(smallestFreeNumber(copy, kMax));
    });
    peer += SecondsOf([&] {
      std::vector<uint64_t> copy = used;
      std::sort(copy.begin(), copy.end());
      uint64_t want = 1;
      for (uint64_t n : copy)
        if (n == want) ++want;
      benchmark::DoNotOptimize(want);
    });
  }
  ReportPerIteration(state, ours, peer, "ours_s", "sort_scan_s", "ratio", 1);
}
BENCHMARK(BM_AcCodeGap)->Iterations(5)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
