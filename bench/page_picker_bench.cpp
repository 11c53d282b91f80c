// The drawn picker's row layout over a 20,000-row list scrolled to its end against the floor
// of computing the first and last shown rows by division. "ratio" is ours over the floor.
// The layout's trace line goes to a silent log sink: the log's own cost is measured by the
// log benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "bench/bench_timing.h"
#include "page/engine/list_manager.h"
#include "page/engine/script_compile.h"
#include "page/engine/web_html.h"
#include "page/model/record_pools.h"
#include "runtime/log.h"

namespace {

constexpr int32_t kRows = 20000, kRowHeight = 30;
constexpr float kBoxHeight = 150;

struct TGlobals {
  TGlobals() {
    g_cPool.init();
    initStaticJsFunctions();
    ListItemManager().init();
    SetLogSinkForTest([](std::string_view, std::string_view, uint8_t) {});
  }
};

std::shared_ptr<TWebHtml> scrolledPicker() {
  static TGlobals globals;
  std::shared_ptr<TWebHtml> page = TWebHtml::Create();
  std::lock_guard<std::recursive_mutex> g(page->FPickerLock);
  TPickerPaintInfo& p = page->FPicker;
  p.enabled = true;
  p.ppit = ppit_combobox;
  p.domBase.ID = "list";
  p.itemRowCount = kRows;
  p.itemRowHeight = kRowHeight;
  p.itemColCount = 1;
  p.pickerWidth = 200;
  p.pickerHeight = kBoxHeight;
  p.Maxheight = kRows * kRowHeight;
  p.scrollerY = float(p.Maxheight) - kBoxHeight;
  return page;
}

struct TRows {
  int32_t begin = 0, end = 0;
};

TRows rowsByDivision(float scrollerY) {
  TRows r;
  r.begin = int32_t(scrollerY / kRowHeight);
  r.end = std::min(kRows - 1, int32_t((scrollerY + kBoxHeight) / kRowHeight));
  return r;
}

void BM_PickerRowsScrolledToEnd(benchmark::State& state) {
  std::shared_ptr<TWebHtml> page = scrolledPicker();
  const float end = float(kRows * kRowHeight) - kBoxHeight;
  auto ours = [&] {
    page->AccountPickerBoxScrollerAreaAndPositon();
    benchmark::DoNotOptimize(page->FPicker.endShowRow);
  };
  auto floor = [&] {
    volatile float y = end;
    TRows r = rowsByDivision(y);
    benchmark::DoNotOptimize(r);
  };
  for (auto _ : state) ours();
  state.counters["ratio"] = MedianRatio(ours, floor, TRatioRuns{2000, 7, TBenchClock::ThreadCpu});
}
BENCHMARK(BM_PickerRowsScrolledToEnd)->Unit(benchmark::kMicrosecond);

void BM_RowsByDivision(benchmark::State& state) {
  const float end = float(kRows * kRowHeight) - kBoxHeight;
  for (auto _ : state) {
    volatile float y = end;
    TRows r = rowsByDivision(y);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RowsByDivision)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
