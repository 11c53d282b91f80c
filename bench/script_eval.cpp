// The script evaluator against Duktape: the same expressions over the same variables,
// 1e5 evaluations each. The counter "x_duktape" is our time per evaluation over Duktape's
// (Duktape compiles each expression once; ours reads the text every time, as pages do).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "script/js_call.h"
#include "script/js_eval.h"
#include "script/js_value.h"
#include "script/js_value_text.h"
#include "script/script_hooks.h"
#include "script/script_records.h"

#if __has_include(<duktape.h>)
#include <duktape.h>
#define QH_HAVE_DUKTAPE 1
#endif

namespace {
constexpr int kEvaluations = 100000;

// Page data only, handle mode for js2: what the page engine's variable read does.
class TBenchPage : public TScriptPage {
 public:
  TJsValue data;
  TJsValue* FJsData() override { return &data; }
  bool getHtmlValValue(TFunction* f, const std::string& name, std::string& value, std::string& json) override {
    const bool js2 = f != nullptr && f->js2;
    if (js2) enterScriptHandleMode();
    const bool ok = data.CheckValAndGetStringValue(name, nullptr, value, json);
    if (js2) leaveScriptHandleMode();
    return ok;
  }
  bool getHtmlValValue(TFunction* f, const std::string& name) override {
    std::string v, j;
    return getHtmlValValue(f, name, v, j);
  }
  bool setHtmlValValue(TFunction*, const std::string&, const std::string&) override { return false; }
  TFunction* getOneFunction(const std::string&) override { return nullptr; }
  void callJavaScriptFunction(TFunction*, const std::vector<std::string>&) override {}
  std::string getJavaScriptFunctionResult(const std::string&) override { return {}; }
};

struct TExpr {
  bool js2;
  const char* text;
};
const std::vector<TExpr>& expressions() {
  static const std::vector<TExpr> e = {
      {true, "a * b + c - 1"},      {true, "\"total=\" + a"}, {true, "a > b"},
      {true, "a > b ? a * 2 : b"},  {true, "abs(a)"},         {false, "a * b + c - 1"},
      {false, "\"total=\" + a"},
  };
  return e;
}

TBenchPage& page() {
  static TBenchPage* p = [] {
    auto* pg = new TBenchPage();
    pg->data.setStringValue("a", "12.5");
    pg->data.setStringValue("b", "4");
    pg->data.setStringValue("c", "7");
    TScriptHooks h;
    h.curHtml = [pg]() -> TScriptPage* { return pg; };
    installScriptHooks(std::move(h));
    setSystemFunctionHandler(fn_abs, [](std::string& r, TFunction* f, const std::string& c) {
      r = jsEvalArgs(f, c, true, false, {}, false).at(0);
    });
    return pg;
  }();
  return *p;
}

double duktapeNsPerEval(const char* expr) {
#ifdef QH_HAVE_DUKTAPE
  duk_context* ctx = duk_create_heap_default();
  duk_peval_string_noresult(ctx, "var a = 12.5, b = 4, c = 7; function abs(x) { return Math.abs(x); }");
  const std::string src = std::string("(function () { return ") + expr + "; })";
  duk_peval_string(ctx, src.c_str());
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kEvaluations; ++i) {
    duk_dup(ctx, -1);
    duk_pcall(ctx, 0);
    benchmark::DoNotOptimize(duk_safe_to_string(ctx, -1));
    duk_pop(ctx);
  }
  const auto t1 = std::chrono::steady_clock::now();
  duk_destroy_heap(ctx);
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / kEvaluations;
#else
  (void)expr;
  return 0;
#endif
}

void BM_Evaluate(benchmark::State& state) {
  const TExpr& e = expressions()[static_cast<size_t>(state.range(0))];
  page();
  TFunction func;
  func.js2 = e.js2;
  func.name = "bench";
  state.SetLabel(std::string(e.js2 ? "js2 " : "js1 ") + e.text);
  double ours = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kEvaluations; ++i) benchmark::DoNotOptimize(jsEvalExpression(&func, e.text, false));
    ours = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / kEvaluations;
  }
  const double duk = duktapeNsPerEval(e.text);
  state.counters["ns_per_eval"] = ours;
  if (duk > 0) state.counters["x_duktape"] = ours / duk;
}
}  // namespace

BENCHMARK(BM_Evaluate)->DenseRange(0, 6)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
