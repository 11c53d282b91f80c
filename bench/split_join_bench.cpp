// The script built-ins split (into a page array) and join over a 10,000-element text, through
// the page store, against Duktape running the same split and join and against a plain
// std::vector<std::string> (the floor). Ratios: ours over each.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#if __has_include(<duktape.h>)
#include <duktape.h>
#define QH_HAVE_DUKTAPE 1
#endif

#include "bench/bench_timing.h"
#include "builtins/builtins.h"
#include "script/js_call.h"
#include "script/js_value.h"
#include "script/script_hooks.h"
#include "script/script_records.h"

namespace {
constexpr int kElements = 10000;

class TBenchPage : public TScriptPage {
 public:
  TJsValue data;
  TJsValue* FJsData() override { return &data; }
  // Page variables as the page host answers them: the value of the name in page data.
  bool getHtmlValValue(TFunction*, const std::string& name, std::string& value, std::string&) override {
    if (!data.valIsExist(name)) return false;
    value = data.getStringValue(name);
    return true;
  }
  bool getHtmlValValue(TFunction*, const std::string& name) override { return data.valIsExist(name); }
  bool setHtmlValValue(TFunction*, const std::string&, const std::string&) override { return false; }
  TFunction* getOneFunction(const std::string&) override { return nullptr; }
  void callJavaScriptFunction(TFunction*, const std::vector<std::string>&) override {}
  std::string getJavaScriptFunctionResult(const std::string&) override { return {}; }
};

// "k0,k1,...": element texts of varying length, as a list of codes would be.
std::string sourceText() {
  std::string s;
  for (int i = 0; i < kElements; ++i) s += (i ? "," : "") + std::string("k") + std::to_string(i * 7919 % 100003);
  return s;
}

std::string expectedJoin(const std::string& src) {
  std::string out = src;
  for (char& c : out)
    if (c == ',') c = ';';
  return out;
}

void BM_SplitJoin(benchmark::State& state) {
  static TBenchPage page;
  const std::string src = sourceText();
  const std::string want = expectedJoin(src);
  page.data.parse(nullptr, "\"parts\":[]", false);
  page.data.setStringValue("src", src);
  TScriptHooks h;
  h.curHtml = [] { return borrowedScriptPage(&page); };
  installScriptHooks(std::move(h));
  registerScriptBuiltins();
  TFunction func;
  func.name = "f";

  std::string joined;
  const auto ours = [&] {
    runOne(&func, "split(src, \",\", 0, \"parts\")");
    joined = runOne(&func, "join(\"parts\", \";\")");
  };
  ours();
  if (joined != want || page.data.arrayLength("parts") != kElements) {
    state.SkipWithError("split and join did not give the source back");
    return;
  }
  std::string floorOut;
  const auto floor = [&] {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at; (at = src.find(',', from)) != std::string::npos; from = at + 1)
      parts.push_back(src.substr(from, at - from));
    parts.push_back(src.substr(from));
    floorOut.clear();
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i) floorOut += ';';
      floorOut += parts[i];
    }
    benchmark::DoNotOptimize(floorOut);
  };
#ifdef QH_HAVE_DUKTAPE
  duk_context* ctx = duk_create_heap_default();
  duk_push_global_object(ctx);
  duk_push_lstring(ctx, src.data(), src.size());
  duk_put_prop_string(ctx, -2, "src");
  duk_pop(ctx);
  duk_peval_string(ctx, "(function () { var parts = src.split(','); return parts.join(';'); })");
  const auto duk = [&] {
    duk_dup(ctx, -1);
    duk_pcall(ctx, 0);
    benchmark::DoNotOptimize(duk_get_string(ctx, -1));
    duk_pop(ctx);
  };
  duk();
#endif

  double oursSum = 0, floorSum = 0, dukSum = 0;
  for (auto _ : state) {
    // Interleaved, so that a load change on the machine falls on all sides.
    oursSum += SecondsOf(ours, 1, TBenchClock::ThreadCpu);
    floorSum += SecondsOf(floor, 1, TBenchClock::ThreadCpu);
#ifdef QH_HAVE_DUKTAPE
    dukSum += SecondsOf(duk, 1, TBenchClock::ThreadCpu);
#endif
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = oursSum / n * 1e3;
  state.counters["vector_ms"] = floorSum / n * 1e3;
  state.counters["x_vector"] = floorSum > 0 ? oursSum / floorSum : 0;
#ifdef QH_HAVE_DUKTAPE
  state.counters["duktape_ms"] = dukSum / n * 1e3;
  state.counters["x_duktape"] = dukSum > 0 ? oursSum / dukSum : 0;
  duk_destroy_heap(ctx);
#endif
  installScriptHooks(TScriptHooks{});
  clearSystemFunctionHandlers();
}
BENCHMARK(BM_SplitJoin)->Iterations(20)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
