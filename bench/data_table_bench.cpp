// The data table's reply handling and tree expansion against their peers; each ratio is our
// time over the peer's (1.0 = as fast, below 1 faster). A ratio that grows with the row count
// shows a quadratic walk.
// - one page reply of an account tree (code rule "42") and of an id-path tree, parsed, each
//   row inserted at its tree place, the shown list built and the cells written, against
//   nlohmann parsing the same reply (the floor of any handling), at 1,000 to 5,000 rows;
// - expanding and collapsing a node of the 5,000-row account tree (the shown list rebuilt),
//   against QTreeView expanding and collapsing the same node of a QStandardItemModel tree,
//   and against copying the list's row pointers (the floor).
#include <QApplication>
#include <QStandardItemModel>
#include <QTreeView>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/bench_timing.h"
#include "page/model/dom_tree.h"
#include "page/model/record_pools.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_pool.h"
#include "sheet/model/cell_pool.h"

namespace {

constexpr int32_t kChildren = 9;  // per parent, in both trees

// A grid bound to a 1000 x 600 element and set up as a two-column data table.
struct TTableScope {
  explicit TTableScope(const std::string& columns) {
    SetUpCellPool();
    SetUpExcelPool();
    g_cPool.init();
    g_domTree.init();
    TDom* d = g_domTree.addChildNULLNode(g_domTree.rootNodeIndexB());
    d->base.ID = "g1";
    d->base.LabelName = "excel";
    d->drawStyle.FShowArea.width = 1000;
    d->drawStyle.FShowArea.height = 600;
    g_domTree.updateDict(d->FTreeNodeIndex);
    grid = std::make_shared<TExcel>("bench.html|g1", d->base);
    TSytleChangeLink setup;
    setup.strArr[0] = "scene=ac_code,cell:[" + columns + "]";
    grid->Layuiinit(setup.strArr[0], false, &setup);
  }
  ~TTableScope() {
    grid.reset();
    g_domTree.Finalize();
    g_cPool.Finalize();
    TearDownExcelPool();
    TearDownCellPool();
  }
  // As the page reply arrives, with the cells written as the next draw cycle does.
  void reply(const std::string& text) {
    grid->layuiGetListDataCallBack("1,1", text);
    grid->LayuiShowDataListSetToCellInfo(-1, nullptr, true, false);
  }
  std::shared_ptr<TExcel> grid;
};

const char* const kAccountColumns = "field:code code_code_format:42 tree:1,field:title";
const char* const kIdPathColumns = "field:title tree:1,field:code";

// Parents with nine children each, in tree order, as the server lists them: level-1 codes of
// four digits, their children two more.
std::string AccountTreeReply(int32_t rows) {
  nlohmann::ordered_json data = nlohmann::ordered_json::array();
  int32_t id = 0;
  for (int32_t p = 0; id < rows; ++p) {
    const std::string code = std::to_string(1000 + p);
    data.push_back({{"id", ++id}, {"code", code}, {"title", "科目" + code}, {"level", 1}});
    for (int32_t c = 1; c <= kChildren && id < rows; ++c) {
      const std::string child = code + "0" + std::to_string(c);
      data.push_back({{"id", ++id}, {"code", child}, {"title", "明细" + child}, {"level", 2}});
    }
  }
  return nlohmann::ordered_json{{"code", 0}, {"data", data}}.dump();
}

// The same shape with parents named by id and codes that are the path of ids; titles differ,
// as rows of one parent with the same text are duplicates.
std::string IdPathTreeReply(int32_t rows) {
  nlohmann::ordered_json data = nlohmann::ordered_json::array();
  int32_t id = 0;
  while (id < rows) {
    const int32_t parent = ++id;
    data.push_back({{"id", parent}, {"code", std::to_string(parent)}, {"title", "项目" + std::to_string(parent)}, {"level", 1}});
    for (int32_t c = 1; c <= kChildren && id < rows; ++c) {
      ++id;
      data.push_back({{"id", id},
                      {"parent_id", parent},
                      {"code", std::to_string(parent) + "-" + std::to_string(id)},
                      {"title", "子项" + std::to_string(id)},
                      {"level", 2}});
    }
  }
  return nlohmann::ordered_json{{"code", 0}, {"data", data}}.dump();
}

void ReplyAgainstParse(benchmark::State& state, const char* columns, std::string (*make)(int32_t)) {
  const int32_t rows = static_cast<int32_t>(state.range(0));
  const std::string text = make(rows);
  TTableScope table(columns);
  auto ours = [&] { table.reply(text); };
  auto peer = [&] { benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text)); };
  for (auto _ : state) ours();
  if (table.grid->getLayuiDataListCount() != rows) state.SkipWithError("rows were lost");
  state.counters["ratio_parse"] = MedianRatio(ours, peer, {1, 5});
}

void BM_AccountTreeReply(benchmark::State& state) { ReplyAgainstParse(state, kAccountColumns, AccountTreeReply); }
void BM_IdPathTreeReply(benchmark::State& state) { ReplyAgainstParse(state, kIdPathColumns, IdPathTreeReply); }

// The node in the middle of the 5,000-row tree, opened and closed again.
void BM_ExpandCollapse(benchmark::State& state) {
  constexpr int32_t kRows = 5000;
  TTableScope table(kAccountColumns);
  table.reply(AccountTreeReply(kRows));
  TExcel& g = *table.grid;
  const int32_t node = (kRows / (kChildren + 1) / 2) * (kChildren + 1) + 1;  // a level-1 row's id
  const TLayuiRow row = g.getLayuiJsonFromDataListRow(node - 1);
  if (!row || layuiRowId(row.get()) != node) return state.SkipWithError("no such node");
  auto toggle = [&](int open) {
    TExcel::TLock lock(g);
    (*row)["excepand"] = open;
    g.FLayuiStyle.AccountShowList(node, true);
  };
  auto ours = [&] {
    toggle(1);
    toggle(0);
  };

  // The same tree in Qt's model and view.
  QStandardItemModel model;
  QStandardItem* target = nullptr;
  for (int32_t p = 0, id = 0; id < kRows; ++p) {
    auto* parent = new QStandardItem(QString::number(1000 + p));
    ++id;
    if (id == node) target = parent;
    for (int32_t c = 1; c <= kChildren && id < kRows; ++c, ++id) parent->appendRow(new QStandardItem(QString::number(c)));
    model.appendRow(parent);
  }
  QTreeView view;
  view.setModel(&model);
  view.resize(1000, 600);
  view.show();
  const QModelIndex index = target ? target->index() : QModelIndex();
  auto qt = [&] {
    view.expand(index);
    view.collapse(index);
    view.viewport()->repaint();  // the view lays its rows out only to draw them
  };
  TLayuiRows copy;
  auto floor = [&] {
    TExcel::TLock lock(g);
    copy = g.FLayuiStyle.dataList;
    copy = g.FLayuiStyle.dataList;
  };

  for (auto _ : state) ours();
  if (g.getLayuiShowListCount() != kRows / (kChildren + 1)) state.SkipWithError("the shown list is wrong");
  state.counters["ratio_qt"] = MedianRatio(ours, qt, {1, 5});
  state.counters["ratio_copy"] = MedianRatio(ours, floor, {1, 5});
}

BENCHMARK(BM_AccountTreeReply)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdPathTreeReply)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandCollapse)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
