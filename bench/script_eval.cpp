// The script evaluator against Duktape: the same expressions over the same variables.
// Each repetition takes several interleaved timings of each side and reports medians:
//   ns_per_eval             ours per evaluation (we read the text every time, as pages do)
//   duk_ns, x_duktape       Duktape calling a function compiled once, and ours over it
//   duk_compile_ns, x_duktape_compile_each
//                           Duktape compiling and running the text each time
//                           (duk_peval_string), and ours over it
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_timing.h"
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
constexpr int kEvaluations = 20000;  // per timing
constexpr int kTimings = 5;          // per repetition; the median decides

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
    h.curHtml = [pg] { return borrowedScriptPage(pg); };
    installScriptHooks(std::move(h));
    setSystemFunctionHandler(fn_abs, [](std::string& r, TFunction* f, const std::string& c) {
      r = jsEvalArgs(f, c, true, false, {}, false).at(0);
    });
    return pg;
  }();
  return *p;
}

template <typename Fn>
double nsPerEval(Fn&& fn) {
  return SecondsOf(fn, kEvaluations) * 1e9;
}

#ifdef QH_HAVE_DUKTAPE
// One heap with the variables; a function compiled once stays on the stack top.
class TDuktape {
 public:
  explicit TDuktape(const char* expr) : expr_(expr), ctx_(duk_create_heap_default()) {
    duk_peval_string_noresult(ctx_, "var a = 12.5, b = 4, c = 7; function abs(x) { return Math.abs(x); }");
    const std::string src = std::string("(function () { return ") + expr + "; })";
    duk_peval_string(ctx_, src.c_str());
  }
  ~TDuktape() { duk_destroy_heap(ctx_); }
  TDuktape(const TDuktape&) = delete;
  TDuktape& operator=(const TDuktape&) = delete;
  void callCompiled() {
    duk_dup(ctx_, -1);
    duk_pcall(ctx_, 0);
    benchmark::DoNotOptimize(duk_safe_to_string(ctx_, -1));
    duk_pop(ctx_);
  }
  void compileEach() {
    duk_peval_string(ctx_, expr_);
    benchmark::DoNotOptimize(duk_safe_to_string(ctx_, -1));
    duk_pop(ctx_);
  }

 private:
  const char* expr_;
  duk_context* ctx_;
};
#endif

void BM_Evaluate(benchmark::State& state) {
  const TExpr& e = expressions()[static_cast<size_t>(state.range(0))];
  page();
  TFunction func;
  func.js2 = e.js2;
  func.name = "bench";
  state.SetLabel(std::string(e.js2 ? "js2 " : "js1 ") + e.text);
  std::vector<double> ours, duk, dukCompile;
#ifdef QH_HAVE_DUKTAPE
  TDuktape dt(e.text);
#endif
  for (auto _ : state) {
    for (int t = 0; t < kTimings; ++t) {
      ours.push_back(nsPerEval([&] { benchmark::DoNotOptimize(jsEvalExpression(&func, e.text, false)); }));
#ifdef QH_HAVE_DUKTAPE
      duk.push_back(nsPerEval([&] { dt.callCompiled(); }));
      dukCompile.push_back(nsPerEval([&] { dt.compileEach(); }));
#endif
    }
  }
  const double o = Median(ours);
  state.counters["ns_per_eval"] = o;
  if (!duk.empty()) {
    const double d = Median(duk), dc = Median(dukCompile);
    state.counters["duk_ns"] = d;
    state.counters["duk_compile_ns"] = dc;
    state.counters["x_duktape"] = o / d;
    state.counters["x_duktape_compile_each"] = o / dc;
  }
}
}  // namespace

BENCHMARK(BM_Evaluate)->DenseRange(0, 6)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
