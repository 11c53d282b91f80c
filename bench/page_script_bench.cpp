// Page scripts run by our statement interpreter against Duktape running the same scripts:
//   x_duktape  our time over Duktape's for one run of the function (median of paired timings)
// Loops of a typical page, the same loop inside a 2,000-line function (its skipped block must
// not be rescanned every round), and recomputing 200 computed values after one change
// against Duktape evaluating the same 200 expressions.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "page/engine/binding/bind_runtime.h"
#include "page/engine/script/js_calls.h"
#include "page/engine/script_compile.h"
#include "page/engine/web_html.h"
#include "page/model/page_hooks.h"
#include "page/model/record_pools.h"
#include "builtins/builtins.h"
#include "script/script_hooks.h"

#if __has_include(<duktape.h>)
#include <duktape.h>
// Set only when the header is found. Without it the Duktape halves drop out, x_duktape is not
// reported, and the ms_ours timings still run.
#define QH_HAVE_DUKTAPE 1
#endif

namespace {
struct TLoopCase {
  const char* label;
  std::vector<std::string> ours;  // body lines of f()
  // Null for the big case, whose JavaScript comes from bigDuktapeBody().
  const char* duk;                // the same body in JavaScript
};

// A block of `padding` lines that never runs, inserted before line `at`.
std::vector<std::string> padded(std::vector<std::string> lines, size_t at, int padding) {
  // The sums that use this start s at 0 and only add to it, so s is never -1 and the block is
  // skipped in every round. With its opening and closing lines it adds padding + 2 lines.
  std::vector<std::string> pad{"if(s == -1){"};
  for (int i = 0; i < padding; ++i) pad.push_back("s=s+" + std::to_string(i) + ";");
  pad.push_back("}");
  // at may equal lines.size() but not exceed it, or the insert position is out of range.
  lines.insert(lines.begin() + long(at), pad.begin(), pad.end());
  return lines;
}

// The position in this list is the benchmark argument of BM_PageLoops, so the order matters: the
// big case has to stay last, because it is recognised by its index.
const std::vector<TLoopCase>& loopCases() {
  static const std::vector<TLoopCase> cases = [] {
    std::vector<TLoopCase> c = {
        {"sum over 4000 rounds", {"var s = 0;", "for(i=0;i<4000;i++){", "s=s+i;", "}", "return s;"},
         "var s = 0; for (var i = 0; i < 4000; i++) { s = s + i; } return s;"},
        {"nested 60 x 60",
         {"var s = 0;", "for(i=0;i<60;i++){", "for(j=0;j<60;j++){", "s=s+1;", "}", "}", "return s;"},
         "var s = 0; for (var i = 0; i < 60; i++) { for (var j = 0; j < 60; j++) { s = s + 1; } } return s;"},
        {"building a string", {"var t = \"\";", "for(i=0;i<500;i++){", "t=t+\"ab\";", "}", "return t;"},
         "var t = ''; for (var i = 0; i < 500; i++) { t = t + 'ab'; } return t;"},
        {"switch inside a loop",
         {"var s = 0;", "for(i=0;i<1000;i++){", "switch(i % 3){", "case 0:", "s=s+1;", "break;", "case 1:",
          "s=s+2;", "break;", "default:", "s=s+3;", "}", "}", "return s;"},
         "var s = 0; for (var i = 0; i < 1000; i++) { switch (i % 3) { case 0: s = s + 1; break; case 1: s = s + 2; "
         "break; default: s = s + 3; } } return s;"},
    };
    // Index 3 is the loop's closing brace, so the skipped block lands inside the loop, after
    // s=s+i, and is met in all 4000 rounds. The body becomes 5 + 2002 = 2007 lines.
    TLoopCase big{"sum over 4000 rounds in a 2000-line function",
                  padded({"var s = 0;", "for(i=0;i<4000;i++){", "s=s+i;", "}", "return s;"}, 3, 2000), nullptr};
    c.push_back(big);
    return c;
  }();
  return cases;
}

// The JavaScript twin of the padded case: the same 2000 statements under the same false test,
// inside the loop. The count has to match the padding given in loopCases(), or the two sides time
// different work.
std::string bigDuktapeBody() {
  std::string pad = "if (s == -1) {";
  for (int i = 0; i < 2000; ++i) pad += "s = s + " + std::to_string(i) + ";";
  pad += "}";
  return "var s = 0; for (var i = 0; i < 4000; i++) { s = s + i; " + pad + " } return s;";
}

// One page, current for the interpreter, with the engine's calls installed.
std::shared_ptr<TWebHtml>& benchPage() {
  // The setup runs once, on the first call, and later benchmarks share the same page and hooks.
  static std::shared_ptr<TWebHtml> page = [] {
    g_cPool.init();
    initStaticJsFunctions();
    installPageScriptHooks();
    // As the program does: without them arrayPush and the other built-ins do nothing.
    registerScriptBuiltins();
    g_pageModelHooks.hostExists = [] { return true; };
    // An empty body: style changes passed to this hook are dropped.
    g_pageModelHooks.addOneStyleChangeNodeByDomID = [](const std::string&, const std::string&, const std::string&,
                                                       TSytleChangeLinkMode, const std::string&) {};
    auto p = TWebHtml::Create();
    TScriptHooks h;
    // The hook calls benchPage() when it is used, not here. Using it before this initializer
    // returns would re-enter the initialization of the static, which is undefined.
    h.curHtml = [] { return std::shared_ptr<TScriptPage>(benchPage()); };
    installScriptPageHooks(h);
    return p;
  }();
  return page;
}

// Keeps one statement per line, each ended by CRLF. BM_PageLoops and BM_RowsPass both compile a
// function named f into the shared page, so each looks f up after its own compile.
void compileBody(const std::vector<std::string>& body) {
  std::string text = "function f(){\r\n";
  for (const std::string& l : body) text += l + "\r\n";
  text += "}\r\n";
  benchPage()->compileScript(text, false);
}

void BM_PageLoops(benchmark::State& state) {
  const size_t index = size_t(state.range(0));
  // With five cases this is true for index 4 only. It keeps the null duk pointer out of
  // std::string below.
  const bool big = index == loopCases().size() - 1;
  const TLoopCase& c = loopCases()[index];
  state.SetLabel(c.label);
  compileBody(c.ours);
  TWebHtml& page = *benchPage();
  PTFunction f = page.getOneFunction("f");
  auto ours = [&] { callJavaScriptFunction(page, f, {}); };
#ifdef QH_HAVE_DUKTAPE
  duk_context* ctx = duk_create_heap_default();
  // The parentheses make this an expression, so evaluating it leaves the function itself on top of
  // the Duktape stack.
  const std::string src = "(function () { " + (big ? bigDuktapeBody() : std::string(c.duk)) + " })";
  duk_peval_string(ctx, src.c_str());
  auto peer = [&] {
    // duk_pcall consumes the function it calls, so a copy is pushed first. The call leaves one
    // value, which is popped, and the original is on top again for the next run.
    duk_dup(ctx, -1);
    duk_pcall(ctx, 0);
    duk_pop(ctx);
  };
#endif
  for (auto _ : state) {
#ifdef QH_HAVE_DUKTAPE
    state.counters["x_duktape"] = MedianRatio(ours, peer, {.pairs = 5, .clock = TBenchClock::ThreadCpu});
#endif
    state.counters["ms_ours"] = SecondsOf(ours, 1, TBenchClock::ThreadCpu) * 1000;
  }
#ifdef QH_HAVE_DUKTAPE
  duk_destroy_heap(ctx);
#endif
}

// A page's usual pass over rows held as JSON text: read and sum a field, filter into a new
// array, build a list text. Must grow linearly with the rows.
void BM_RowsPass(benchmark::State& state) {
  const int rows = int(state.range(0));
  // Two rows give [{"v":0,"n":"r0"},{"v":1,"n":"r1"}]. Since v runs from 0 to 96, 46 of each full
  // 97 rows pass the v > 50 filter.
  std::string json = "[";
  for (int i = 0; i < rows; ++i)
    json += std::string(i ? "," : "") + "{\"v\":" + std::to_string(i % 97) + ",\"n\":\"r" + std::to_string(i) + "\"}";
  json += "]";
  const std::vector<std::string> body = {
      "var s = 0;", "var big = [];", "var t = \"\";", "for(i=0;i<rows.length;i++){", "s=s + rows[i].v;",
      "if(rows[i].v > 50){", "big.push(rows[i].v);", "}", "t=t + rows[i].n + \",\";", "}",
      "return s + \"|\" + big.length + \"|\" + t.length;"};
  // rows is declared outside f, so its JSON text is not part of the function being timed.
  std::string text = "var rows = " + json + ";\r\nfunction f(){\r\n";
  for (const std::string& l : body) text += l + "\r\n";
  text += "}\r\n";
  TWebHtml& page = *benchPage();
  page.compileScript(text, false);
  PTFunction f = page.getOneFunction("f");
  auto ours = [&] { callJavaScriptFunction(page, f, {}); };
  // One run before the timing provides the result shown as the label. For 100 rows the script's
  // arithmetic comes to 4659|46|390: the sum, the filtered count and the text length.
  ours();
  state.SetLabel(getJavaScriptFunctionResult(page));
#ifdef QH_HAVE_DUKTAPE
  duk_context* ctx = duk_create_heap_default();
  // rows becomes a global of the heap and the function is the last expression, so the function is
  // what stays on the stack.
  const std::string src = "var rows = " + json +
                          "; (function () { var s = 0; var big = []; var t = ''; for (var i = 0; i < rows.length; "
                          "i++) { s = s + rows[i].v; if (rows[i].v > 50) { big.push(rows[i].v); } t = t + rows[i].n "
                          "+ ','; } return s + '|' + big.length + '|' + t.length; })";
  duk_peval_string(ctx, src.c_str());
  auto peer = [&] {
    duk_dup(ctx, -1);
    duk_pcall(ctx, 0);
    duk_pop(ctx);
  };
#endif
  for (auto _ : state) {
#ifdef QH_HAVE_DUKTAPE
    state.counters["x_duktape"] = MedianRatio(ours, peer, {.pairs = 3, .clock = TBenchClock::ThreadCpu});
#endif
    const double seconds = SecondsOf(ours, 1, TBenchClock::ThreadCpu);
    state.counters["ms_ours"] = seconds * 1000;
    // This shows whether growth is linear: the figure should stay about level from 100 to 1000
    // rows. For example, 2 ms for 1000 rows is 2 us per row.
    state.counters["us_per_row"] = seconds * 1e6 / rows;
  }
#ifdef QH_HAVE_DUKTAPE
  duk_destroy_heap(ctx);
#endif
}

void BM_Recompute200Computed(benchmark::State& state) {
  std::string text = "data:{\r\nbase:1\r\n}\r\ncomputed:{\r\n";
  std::string duk = "var base = 1; var v = []; function recompute() {";
  for (int i = 0; i < 200; ++i) {
    // Entry 8 reads "c8: base > 1 && 8 >= 0,". With base at 1 the first test holds only where i %
    // 7 is 0, and the second always holds.
    text += "c" + std::to_string(i) + ": base > " + std::to_string(i % 7) + " && " + std::to_string(i) + " >= 0,\r\n";
    duk += "v[" + std::to_string(i) + "] = (base > " + std::to_string(i % 7) + " && " + std::to_string(i) +
           " >= 0) ? '1' : '0';";
  }
  text += "}\r\n";
  duk += "}";
  TWebHtml& page = *benchPage();
  page.compileScript(text, false);
  auto ours = [&] {
    // base is marked as changed although its value stays 1. The mark has to come before the
    // recompute, and clearing it afterwards lets the next run start from the same state.
    markBindDirtyPath(page, "base");
    recomputeBindComputed(page, false);
    page.bindClearDirty();
  };
#ifdef QH_HAVE_DUKTAPE
  duk_context* ctx = duk_create_heap_default();
  duk_peval_string_noresult(ctx, duk.c_str());
  auto peer = [&] {
    // Adding 0 keeps base at 1, matching our side. recompute() was compiled once above, but this
    // short line is compiled again on each call. The noresult form leaves nothing to pop.
    duk_peval_string_noresult(ctx, "base = base + 0; recompute();");
  };
#endif
  for (auto _ : state) {
#ifdef QH_HAVE_DUKTAPE
    state.counters["x_duktape"] = MedianRatio(ours, peer, {.calls = 10, .pairs = 5, .clock = TBenchClock::ThreadCpu});
#endif
    state.counters["ms_ours"] = SecondsOf(ours, 1, TBenchClock::ThreadCpu) * 1000;
  }
#ifdef QH_HAVE_DUKTAPE
  duk_destroy_heap(ctx);
#endif
}
}  // namespace

// The range covers indexes 0 to 4 of loopCases(), so a new case needs a higher upper bound. One
// iteration is enough because the loop body repeats the work itself, which also means the reported
// time covers all those runs; read the counters instead.
BENCHMARK(BM_PageLoops)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsPass)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recompute200Computed)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
