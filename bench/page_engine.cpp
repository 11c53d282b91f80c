// The page engine's compile and display lists against their floors: compiling a page script
// against cutting it into trimmed lines, function look-up against a hash map, list builds
// against parsing their JSON, the sorted child-count pass against the pass over every pair,
// and applying a tokenised list against building it. "ratio" is ours over the other side.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/bench_timing.h"
#include "page/engine/list_child_count.h"
#include "page/engine/list_manager.h"
#include "page/engine/list_tokens.h"
#include "page/engine/script_compile.h"
#include "page/engine/web_html.h"
#include "page/model/record_pools.h"
#include "runtime/int_text.h"
#include "runtime/utf.h"

namespace {

// The records and lists the engine needs, set up once for the whole program.
struct TEngineGlobals {
  TEngineGlobals() {
    g_cPool.init();
    initStaticJsFunctions();
    ListItemManager().init();
  }
};
// The function-local static runs the constructor on the first call and does nothing later, so each
// benchmark can call this at its start, before it touches a page or a list, whichever benchmarks
// are selected.
void ensureGlobals() { static TEngineGlobals globals; }

// About 5,000 lines: 250 functions of 20 lines with the usual statement shapes.
std::string pageScript() {
  // Five lines of header, then 20 per function, each ended by CR LF: 5 + 250 * 20 = 5,005 lines.
  std::string s = "var total=0;\r\ndata:{\r\ncount:0,\r\nname:'x'\r\n}\r\n";
  for (int f = 0; f < 250; ++f) {
    const std::string n = std::to_string(f);
    s += "function fn" + n + "(a, b = 1){\r\n";
    s += "  var x = a + " + n + ";\r\n";
    s += "  if (x > 2){\r\n    y = x * 2;\r\n  }\r\n";
    s += "  for (i=0;i<3;i++){\r\n    total = total + i;\r\n  }\r\n";
    s += "  switch (x){\r\n    case 1: y = 1; break;\r\n    default:\r\n      y = 0;\r\n  }\r\n";
    s += "  var t = `row ${x}`;\r\n  callOther(x, \"text\");\r\n";
    s += "  while (y > 0){\r\n    y = y - 1;\r\n  }\r\n  return x;\r\n}\r\n";
  }
  return s;
}

// The same page object compiles the same script again on every call, so the ratio covers repeated
// compiles of one page. The floor only cuts views into script and copies no text, which makes it
// the least a line-based compiler could do.
void BM_CompileScript(benchmark::State& state) {
  ensureGlobals();
  const std::string script = pageScript();
  std::shared_ptr<TWebHtml> page = TWebHtml::Create();
  auto ours = [&] { page->compileScript(script, false); };
  auto floor = [&] {
    std::vector<std::string_view> lines;
    std::string_view rest(script);
    // The condition finds the next line end and the step drops the line with its two end
    // characters. For "a\r\nb" it pushes "a", leaves "b" and stops; the push after the loop takes
    // that rest, which is empty for this script.
    for (size_t at; (at = rest.find("\r\n")) != std::string_view::npos; rest.remove_prefix(at + 2))
      lines.push_back(TrimBlanks(rest.substr(0, at)));
    lines.push_back(TrimBlanks(rest));
    benchmark::DoNotOptimize(lines.data());
  };
  for (auto _ : state) ours();
  state.counters["lines"] = double(std::count(script.begin(), script.end(), '\n'));
  state.counters["ratio"] = MedianRatio(ours, floor, {.calls = 2, .pairs = 7, .clock = TBenchClock::ThreadCpu});
}
BENCHMARK(BM_CompileScript)->Unit(benchmark::kMillisecond);

void BM_GetOneFunction(benchmark::State& state) {
  ensureGlobals();
  std::string script;
  std::vector<std::string> asked, lower;
  for (int f = 0; f < 500; ++f) {
    script += "function Fn" + std::to_string(f) + "(a){\r\nreturn a;\r\n}\r\n";
    // 7919 shares no factor with 500, so the 500 names are each asked once but in scattered order:
    // f = 1 asks FN419, f = 2 asks FN338. Their capitals differ from the declared "Fn", so the
    // look-up has to ignore case.
    asked.push_back("FN" + std::to_string((f * 7919) % 500));
    // Lowered before the timing, so the floor pays for hashing and comparing only, while
    // getOneFunction gets the name as asked.
    lower.push_back(utf8LowerCase(asked.back()));
  }
  std::shared_ptr<TWebHtml> page = TWebHtml::Create();
  page->compileScript(script, false);
  std::unordered_map<std::string, PTFunction> map;
  // The keys must equal the lowered names, because the floor uses the result of find() without
  // testing for end(). The map holds pointers to the page's records, so the page has to stay alive
  // as long as the map is used.
  for (PTFunction f : page->Fjsfunction.items.values()) map[f->name] = f;
  auto ours = [&] {
    for (const std::string& name : asked) benchmark::DoNotOptimize(page->getOneFunction(name));
  };
  auto floor = [&] {
    for (const std::string& name : lower) benchmark::DoNotOptimize(map.find(name)->second);
  };
  for (auto _ : state) ours();
  state.counters["ratio"] = MedianRatio(ours, floor, {.calls = 200, .pairs = 7, .clock = TBenchClock::ThreadCpu});
}
BENCHMARK(BM_GetOneFunction);

// Account rows as the cache hands them to a picker: codes of a "42" book, four levels.
std::string accountRows(int count) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  int id = 0;
  auto add = [&](const std::string& code, int level) {
    ++id;
    // parent_id and child_count are 0 in every row, so the tree shows only in code and level.
    rows.push_back({{"id", id}, {"text", "科目" + std::to_string(id)}, {"code", code}, {"level", level},
                    {"parent_id", 0}, {"child_count", 0}, {"user_code", "U" + code}});
  };
  // Each parent comes directly before its children: 1001, 100101, 10010101 up to 10010109, then
  // 100102. A first-level code brings 1 + 9 + 81 = 91 rows, and as every loop tests id, exactly
  // count rows come out.
  for (int a = 0; id < count; ++a) {
    const std::string first = std::to_string(1001 + a);
    add(first, 1);
    for (int b = 1; b <= 9 && id < count; ++b) {
      const std::string second = first + "0" + std::to_string(b);
      add(second, 2);
      for (int c = 1; c <= 9 && id < count; ++c) add(second + "0" + std::to_string(c), 3);
    }
  }
  return rows.dump();
}

void BM_UpdateListItem(benchmark::State& state) {
  ensureGlobals();
  const std::string json = accountRows(int(state.range(0)));
  // Every call updates the one list "bench" with the same text; the floor parses that text and
  // throws the result away.
  auto ours = [&] { ListItemManager().updateListItem("bench", json, 0, "", "", ""); };
  auto floor = [&] { benchmark::DoNotOptimize(nlohmann::ordered_json::parse(json)); };
  for (auto _ : state) ours();
  state.counters["ratio"] = MedianRatio(ours, floor, {.calls = 1, .pairs = 5, .clock = TBenchClock::ThreadCpu});
}
BENCHMARK(BM_UpdateListItem)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_ChildCountSortedOverLegacy(benchmark::State& state) {
  ensureGlobals();
  std::vector<TListItemInfo> items = m7bParseItems(accountRows(int(state.range(0))));
  // The pointers go into items, so items must not grow or move while records is in use. Both
  // passes work on these same records.
  std::vector<PTListItemInfo> records;
  for (TListItemInfo& item : items) records.push_back(&item);
  auto ours = [&] { childCountPassSorted(records); };
  auto legacy = [&] { childCountPassLegacy(records); };
  for (auto _ : state) ours();
  // The legacy pass grows with the square of the count, about 50 million pairs for 10,000 rows
  // against half a million for 1,000, so the large size gets fewer repetitions.
  state.counters["ratio"] = MedianRatio(ours, legacy, {.calls = 1, .pairs = state.range(0) > 5000 ? 3 : 5, .clock = TBenchClock::ThreadCpu});
}
BENCHMARK(BM_ChildCountSortedOverLegacy)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ApplyTokenOverBuild(benchmark::State& state) {
  ensureGlobals();
  const std::string json = accountRows(int(state.range(0)));
  // The token is made outside the timing: that work is the posting thread's.
  auto ours = [&] {
    // ours and build time themselves and return seconds, which is why MedianRatioOf is used here:
    // timing the whole lambda from outside would count the tokenising as well.
    const std::string token = m7bTokenizeList(json, 0, "", "");
    return SecondsOf([&] { m7bUpdateListItem("bench", token, 0, "", "", ""); }, 1, TBenchClock::ThreadCpu);
  };
  auto build = [&] { return SecondsOf([&] { ListItemManager().updateListItem("bench", json, 0, "", "", ""); }, 1, TBenchClock::ThreadCpu); };
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh token for every iteration, made while the benchmark's clock is paused.
    const std::string token = m7bTokenizeList(json, 0, "", "");
    state.ResumeTiming();
    m7bUpdateListItem("bench", token, 0, "", "", "");
  }
  state.counters["ratio"] = MedianRatioOf(ours, build, 5);
}
BENCHMARK(BM_ApplyTokenOverBuild)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
