// The local draft of a synthetic book (10,000 accounts under "42", a money row on each of the
// 9,900 leaves, 50,000 auxiliary lines on them) written as its page-storage text and applied back over
// the draft, against nlohmann ordered_json dumping and parsing the same content.
// ratio_vs_json: our time over nlohmann's.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <random>

#include "balance/begin_draft.h"
#include "bench/bench_timing.h"

namespace {

using json = nlohmann::ordered_json;

struct TBook {
  TAcBeginDraft draft;

  TBook() {
    std::mt19937_64 rng(42);
    int32_t id = 1;
    for (int top = 0; top < 100; ++top) {
      const std::string parent = std::to_string(1001 + top);
      const int32_t parentId = id;
      add(id++, parent, 0, rng);
      for (int k = 1; k <= 99; ++k) add(id++, parent + (k < 10 ? "0" : "") + std::to_string(k), parentId, rng);
    }
    draft.RebuildIndex();
    draft.RecountChildren();
    // Five customer lines on each of the first 10,000 leaves met (every leaf, then again).
    for (size_t i = 0; draft.FAux.size() < 50000; i = (i + 1) % draft.FCodes.size()) {
      const TBeginDraftCode& c = draft.FCodes[i];
      if (c.parent_id == 0) continue;
      TBeginDraftAux a;
      a.code_id = c.id;
      a.code_sn = c.sn;
      a.aux_type = -4;
      a.item_id = int32_t(rng() % 5000);
      a.item_name = "客户" + std::to_string(a.item_id) + "有限公司";
      a.v[1] = int64_t(rng() % 1000000);
      draft.FAux.push_back(a);
    }
    // A host's amounts are the sums of its lines, as a loaded draft holds them.
    std::lock_guard g(draft.FGate);
    draft.SumAllAuxHosts();
  }
  void add(int32_t id, const std::string& code, int32_t parent, std::mt19937_64& rng) {
    TBeginDraftCode c;
    c.id = id;
    c.sn = 5000000000ULL + uint64_t(id);
    c.code = code;
    c.parent_id = parent;
    c.fx = 1;
    draft.FCodes.push_back(c);
    if (parent == 0) return;  // a parent shows its subtree's sums and holds no money of its own
    TBeginDraftMoney m;
    m.code_id = id;
    m.code_sn = c.sn;
    m.slot(2) = int64_t(rng() % 10000000);
    m.slot(3) = int64_t(rng() % 10000000);
    draft.FMoney.push_back(m);
  }
  json asJson() {
    json money = json::array(), aux = json::array();
    for (const TBeginDraftMoney& m : draft.FMoney)
      money.push_back(json{{"id", m.code_id}, {"code", draft.FCodes[size_t(draft.CodeIndexBySn(m.code_sn))].code},
                           {"sn", m.code_sn}, {"d", m.data}});
    for (const TBeginDraftAux& a : draft.FAux)
      aux.push_back(json{{"id", a.code_id}, {"sn", a.code_sn}, {"q", a.aux_type}, {"p", a.item_id},
                         {"t", a.item_name}, {"v", a.v}});
    return json{{"book", 0}, {"year", 0}, {"month", 0}, {"M", money}, {"A", aux}};
  }
};

void BM_WriteLocalDraft(benchmark::State& state) {
  TBook book;
  const json j = book.asJson();
  auto ours = [&] {
    std::lock_guard g(book.draft.FGate);
    benchmark::DoNotOptimize(book.draft.LocalDraftText());
  };
  for (auto _ : state) ours();
  state.counters["ratio_vs_json"] =
      MedianRatio(ours, [&] { benchmark::DoNotOptimize(j.dump()); }, {.calls = 2, .pairs = 7});
}

void BM_ApplyLocalDraft(benchmark::State& state) {
  TBook book;
  std::string text;
  {
    std::lock_guard g(book.draft.FGate);
    text = book.draft.LocalDraftText();
    // Both sides must read the whole content: the draft applied back is the one written.
    const std::string msg = book.draft.ApplyLocalDraftText(text);
    const std::string back = book.draft.LocalDraftText();
    if (!msg.empty() || back != text) {
      state.SkipWithError("the draft did not read back whole");
      return;
    }
  }
  const std::string jsonText = book.asJson().dump();
  auto ours = [&] {
    std::lock_guard g(book.draft.FGate);
    benchmark::DoNotOptimize(book.draft.ApplyLocalDraftText(text));
  };
  for (auto _ : state) ours();
  state.counters["ratio_vs_json"] =
      MedianRatio(ours, [&] { benchmark::DoNotOptimize(json::parse(jsonText)); }, {.calls = 1, .pairs = 5});
}

BENCHMARK(BM_WriteLocalDraft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyLocalDraft)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
