// The list path of the report table fill on the draw thread: a list of N rows (five list
// columns, a tree column, a total below) against writing the same cells into the grid
// without any substitution (the floor). Counter per_floor = ours / floor, at 1,000 and 5,000
// rows: the fill runs on the draw thread, so the ratio must not grow with the rows.
// BM_ListFillPerCellGrowth fills lists of 1,000 and 40,000 rows with the drawing's repaint
// lists installed, as in the program, where every written cell is marked for repaint: the
// cost per written cell at 40,000 rows over that at 1,000 (growth_40k_vs_1k; 1 = linear).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_timing.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcl.h"
#include "page/model/page_hooks.h"
#include "page/model/record_pools.h"
#include "report/driver/table_fill.h"
#include "report/formula/calc_records.h"
#include "runtime/log.h"
#include "sheet/grid/excel.h"
#include "sheet/model/cell_pool.h"

namespace {

constexpr int32_t kCols = 8;

struct TPools {
  TPools() {
    LogLevel = 1;
    SetUpCellPool();
    g_cPool.init();
    g_domTree.init();
  }
  ~TPools() {
    g_domTree.Finalize();
    g_cPool.Finalize();
    TearDownCellPool();
    LogLevel = 2;
  }
};

std::shared_ptr<TExcel> templateGrid() {
  TDomBase base;
  base.ID = "g1";
  base.LabelName = "excel";
  auto grid = std::make_shared<TExcel>("bench.html|g1", base);
  TExcel::TLock g(*grid);
  grid->FGrid.initTable(1, 6, kCols);
  auto set = [&](int32_t r, int32_t c, const std::string& text) { grid->FGrid.getCellInMain(r - 1, c - 1, true)->setValue(text); };
  set(1, 1, "科目余额表");
  set(2, 1, "$列表(ac_code,code)");
  set(2, 7, "$树列表取数(title)");
  set(2, 8, "$列表列值(C)+$列表列值(D)");
  set(3, 3, "$列表合计()");
  set(3, 4, "$列表合计()");
  return grid;
}

std::string listText(int32_t rows) {
  TFunctionListData d;
  d.listfunction = "$列表(custom,code)";
  d.colIndex = {1, 2, 3, 4, 5, 6};
  for (int32_t i = 0; i < rows; ++i) {
    TFunctionListRow& row = d.rowData.emplace_back();
    row.id = i + 1;
    row.listData = std::to_string(1001 + i / 10) + (i % 10 ? std::to_string(10 + i % 10) : std::string());
    row.mapData = {row.listData, "名称" + std::to_string(i), std::to_string(i * 3), std::to_string(i * 7),
                   std::to_string(i), "备注"};
  }
  return d.asString();
}

void BM_ListFillPerFloor(benchmark::State& state) {
  TPools pools;
  const int32_t rows = int32_t(state.range(0));
  const std::string data = listText(rows);
  TFunctionListData parsed;
  parsed.parse(data);
  auto ours = [&] {
    const auto grid = templateGrid();
    TExcel::TLock g(*grid);
    std::vector<report_fill::TPlainCell> plain;
    report_fill::fillListTable(*grid, data, plain);
  };
  auto floor = [&] {
    const auto grid = templateGrid();
    TExcel::TLock g(*grid);
    TSytleChangeLink ec;
    ec.mode = scm_setRows;
    ec.int32[0] = 6 + rows - 1;
    grid->setRows(ec.int32[0], &ec);
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t c = 1; c <= kCols; ++c)
        report_fill::writeCell(*grid, 2 + i, c,
                               c <= 6 ? parsed.rowData[size_t(i)].mapData[size_t(c) - 1] : std::string("0"));
  };
  double ratio = 0;
  for (auto _ : state) ratio = MedianRatio(ours, floor, {.pairs = 5, .clock = TBenchClock::ThreadCpu});
  state.counters["per_floor"] = ratio;
}
BENCHMARK(BM_ListFillPerFloor)->Arg(1000)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The draw cache's repaint lists, one per fixed draw slot, as the program installs them.
struct TRepaintLists {
  TAffectedCellList slots[17];
  TRepaintLists() {
    for (TAffectedCellList& s : slots) s.Initialize();
    g_pageModelHooks.drawSlotAffectedCells = [this](int32_t slot) {
      return slot >= 0 && slot < 17 ? &slots[slot] : nullptr;
    };
  }
  ~TRepaintLists() {
    g_pageModelHooks.drawSlotAffectedCells = nullptr;
    for (TAffectedCellList& s : slots) s.Finalize();
  }
  int64_t marked() {
    int64_t n = 0;
    for (TAffectedCellList& s : slots) n += s.Count();
    return n;
  }
  void clear() {
    for (TAffectedCellList& s : slots) s.Clear();
  }
};

void BM_ListFillPerCellGrowth(benchmark::State& state) {
  TPools pools;
  TRepaintLists lists;
  const std::string small = listText(1000), large = listText(40000);
  int64_t marked = 0;
  // Seconds per written cell of one fill; the lists start empty, as after a drawn frame.
  auto perCell = [&](const std::string& data, int32_t rows) {
    return [&, rows] {
      const auto grid = templateGrid();
      TExcel::TLock g(*grid);
      lists.clear();
      std::vector<report_fill::TPlainCell> plain;
      const double start = ClockSeconds(TBenchClock::ThreadCpu);
      report_fill::fillListTable(*grid, data, plain);
      const double seconds = ClockSeconds(TBenchClock::ThreadCpu) - start;
      if (rows == 40000) marked = lists.marked();
      return seconds / (double(rows) * kCols);
    };
  };
  double growth = 0;
  for (auto _ : state) growth = MedianRatioOf(perCell(large, 40000), perCell(small, 1000), 3);
  state.counters["growth_40k_vs_1k"] = growth;
  state.counters["marked_cells_40k"] = double(marked);
}
BENCHMARK(BM_ListFillPerCellGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
