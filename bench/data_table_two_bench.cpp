// The data table's check column, subtree move and input-list fill against their peers; each
// ratio is our time over the peer's (1.0 = as fast, below 1 faster).
// - checking (and unchecking) the root of a 5,000-row id-path tree, against QTreeWidget
//   checking the root of the same tree with auto-tristate items, and against one pass over
//   the rows setting the same field (the floor);
// - moving a 1,000-row subtree to another parent within a 5,000-row tree and back, against
//   the same move in a QStandardItemModel, and against re-inserting the rows into a fresh
//   list (the floor);
// - an input's list from 10,000 data rows, against the list manager building the same list
//   from the rows as JSON text.
#include <QApplication>
#include <QStandardItemModel>
#include <QTreeWidget>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>

#include "bench/bench_timing.h"
#include "page/engine/list_manager.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "page/model/record_pools.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_pool.h"
#include "sheet/model/cell_pool.h"

namespace {

using TJson = nlohmann::ordered_json;

// A grid bound to a 1000 x 600 element and set up as a data table, with an input element
// beside it for the list fill.
struct TTableScope {
  explicit TTableScope(const std::string& desc) {
    SetUpCellPool();
    SetUpExcelPool();
    g_cPool.init();
    g_domTree.init();
    initHitRegions();
    TDom* d = g_domTree.addChildNULLNode(g_domTree.rootNodeIndexB());
    d->base.ID = "g1";
    d->base.LabelName = "excel";
    d->drawStyle.FShowArea.width = 1000;
    d->drawStyle.FShowArea.height = 600;
    g_domTree.updateDict(d->FTreeNodeIndex);
    TDom* in = g_domTree.addChildNULLNode(g_domTree.rootNodeIndexB());
    in->base.ID = "in1";
    in->base.LabelName = "input";
    g_domTree.updateDict(in->FTreeNodeIndex);
    grid = std::make_shared<TExcel>("bench.html|g1", d->base);
    TSytleChangeLink setup;
    setup.strArr[0] = desc;
    grid->Layuiinit(setup.strArr[0], false, &setup);
  }
  ~TTableScope() {
    grid.reset();
    freeHitRegions();
    g_domTree.Finalize();
    g_cPool.Finalize();
    TearDownExcelPool();
    TearDownCellPool();
  }
  void reply(const TJson& data) {
    grid->layuiGetListDataCallBack("1,1", TJson{{"code", 0}, {"data", data}}.dump());
    grid->LayuiShowDataListSetToCellInfo(-1, nullptr, true, false);
  }
  std::shared_ptr<TExcel> grid;
};

TJson row(int32_t id, int32_t parent, const std::string& code, int32_t level) {
  return TJson{{"id", id}, {"parent_id", parent}, {"code", code}, {"text", "项" + std::to_string(id)},
               {"level", level}, {"check", 0}, {"excepand", 1}};
}

// ---- checking the root ----

constexpr int32_t kTreeRows = 5000;
constexpr int32_t kLeaves = 9;  // under each level-2 row

// Root 1, level-2 rows under it, nine level-3 rows under each: codes are id paths.
TJson CheckTree() {
  TJson data = TJson::array();
  data.push_back(row(1, 0, "1", 1));
  int32_t id = 1;
  while (id < kTreeRows) {
    const int32_t mid = ++id;
    const std::string midCode = "1-" + std::to_string(mid);
    data.push_back(row(mid, 1, midCode, 2));
    for (int32_t c = 0; c < kLeaves && id < kTreeRows; ++c) {
      ++id;
      data.push_back(row(id, mid, midCode + "-" + std::to_string(id), 3));
    }
  }
  return data;
}

void BM_CheckRoot(benchmark::State& state) {
  TTableScope table("scene=aux_list,cell:[field:text tree:1,field:code]");
  table.reply(CheckTree());
  TExcel& g = *table.grid;
  if (g.getLayuiDataListCount() != kTreeRows) return state.SkipWithError("rows were lost");
  int32_t headerRows = 0;
  {
    TExcel::TLock lock(g);
    headerRows = g.FLayuiStyle.header_rows;
  }
  // The root's drawn box, as the pointer finds it.
  THtmlVcl box;
  box.ID = "g1_check_root";
  box.domBase.ID = "g1";
  box.vclClassify = hvc_excel_cell_checkbox;
  box.value[0] = std::to_string(headerRows + 1);
  box.value[1] = "1";
  g_htmlVcls->addOrEditVcl(box);
  g_htmlVcls->updateNewUserVclList();
  TSytleChangeLink click;
  click.VclID = box.ID;
  auto ours = [&] { g.clickCellCheckBox(box.ID, &click); };

  // The same tree in Qt: every item checkable, parents deciding from their children.
  QTreeWidget tree;
  auto* root = new QTreeWidgetItem(QStringList{QStringLiteral("1")});
  const Qt::ItemFlags flags = root->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate;
  root->setFlags(flags);
  root->setCheckState(0, Qt::Unchecked);
  tree.addTopLevelItem(root);
  for (int32_t id = 1; id < kTreeRows;) {
    auto* mid = new QTreeWidgetItem(root, QStringList{QString::number(++id)});
    mid->setFlags(flags);
    mid->setCheckState(0, Qt::Unchecked);
    for (int32_t c = 0; c < kLeaves && id < kTreeRows; ++c) {
      auto* leaf = new QTreeWidgetItem(mid, QStringList{QString::number(++id)});
      leaf->setFlags(flags);
      leaf->setCheckState(0, Qt::Unchecked);
    }
  }
  auto qt = [&] { root->setCheckState(0, root->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked); };

  int32_t state01 = 0;
  auto floor = [&] {
    TExcel::TLock lock(g);
    state01 = 1 - state01;
    for (const TLayuiRow& r : g.FLayuiStyle.dataList) (*r)["check"] = state01;
  };

  for (auto _ : state) ours();
  ours();
  qt();
  const QTreeWidgetItem* leaf = root->child(root->childCount() - 1)->child(0);
  if (g.getLayuiFieldValueFromDataListRow(kTreeRows - 1, "check") != g.getLayuiFieldValueFromDataListRow(0, "check"))
    return state.SkipWithError("the root's check did not reach its last row");
  if (!leaf || leaf->checkState(0) != root->checkState(0)) return state.SkipWithError("Qt did not spread the check");
  state.counters["ratio_qtreewidget"] = MedianRatio(ours, qt, {1, 5});
  state.counters["ratio_one_pass"] = MedianRatio(ours, floor, {1, 5});
}

// ---- moving a subtree ----

constexpr int32_t kSubtreeRows = 1000;

// Two roots A (1) and B (2); under A the subtree root S (3), whose children have nine
// children each, 1,000 rows with S; then level-1 rows with nine children each up to 5,000.
TJson MoveTree() {
  TJson data = TJson::array();
  data.push_back(row(1, 0, "1", 1));
  data.push_back(row(3, 1, "1-3", 2));
  int32_t id = 3, inSubtree = 1;
  while (inSubtree < kSubtreeRows) {
    const int32_t mid = ++id;
    const std::string midCode = "1-3-" + std::to_string(mid);
    data.push_back(row(mid, 3, midCode, 3));
    ++inSubtree;
    for (int32_t c = 0; c < kLeaves && inSubtree < kSubtreeRows; ++c, ++inSubtree) {
      ++id;
      data.push_back(row(id, mid, midCode + "-" + std::to_string(id), 4));
    }
  }
  data.push_back(row(2, 0, "2", 1));
  while (int32_t(data.size()) < kTreeRows) {
    const int32_t top = ++id;
    data.push_back(row(top, 0, std::to_string(top), 1));
    for (int32_t c = 0; c < kLeaves && int32_t(data.size()) < kTreeRows; ++c) {
      ++id;
      data.push_back(row(id, top, std::to_string(top) + "-" + std::to_string(id), 2));
    }
  }
  return data;
}

void BM_MoveSubtree(benchmark::State& state) {
  const TJson data = MoveTree();
  TTableScope table("scene=aux_list,cell:[field:text tree:1,field:code]");
  table.reply(data);
  TExcel& g = *table.grid;
  if (g.getLayuiDataListCount() != kTreeRows) return state.SkipWithError("rows were lost");
  const std::string toB = row(3, 2, "2-3", 2).dump(), toA = row(3, 1, "1-3", 2).dump();
  bool underA = true;
  auto ours = [&] {
    g.LayuiTableUpdateRow(underA ? toB : toA, false, false);
    underA = !underA;
  };

  // The same tree in Qt's item model. QStandardItemModel has no moveRows of its own, so a
  // subtree moves as its items do: taken from one parent and appended to the other.
  QStandardItemModel model;
  std::unordered_map<int32_t, QStandardItem*> items;
  for (const TJson& r : data) {
    auto* item = new QStandardItem(QString::fromStdString(r["text"].get<std::string>()));
    const int32_t id = r["id"].get<int32_t>(), parent = r["parent_id"].get<int32_t>();
    items[id] = item;
    if (parent == 0) model.appendRow(item);
    else items[parent]->appendRow(item);
  }
  QStandardItem* a = items[1];
  QStandardItem* b = items[2];
  QStandardItemModel probe;
  probe.appendRow(new QStandardItem);
  probe.item(0)->appendRow(new QStandardItem);
  probe.appendRow(new QStandardItem);
  const bool qtMoves = probe.moveRow(probe.item(0)->index(), 0, probe.item(1)->index(), 0);
  bool qtUnderA = true;
  auto qt = [&] {
    QStandardItem* from = qtUnderA ? a : b;
    QStandardItem* to = qtUnderA ? b : a;
    to->appendRow(from->takeRow(from->rowCount() - 1));
    qtUnderA = !qtUnderA;
  };

  // Every row re-inserted into a fresh list, the subtree behind B.
  const TLayuiRows rows = g.getLayuiDataListJsonArray();
  TLayuiRows fresh;
  auto floor = [&] {
    fresh.clear();
    fresh.reserve(rows.size());
    const size_t b = size_t(kSubtreeRows) + 1;  // B's place in the first order
    fresh.push_back(rows[0]);
    for (size_t i = b; i < rows.size(); ++i) {
      fresh.push_back(rows[i]);
      if (i == b)
        for (size_t s = 1; s <= size_t(kSubtreeRows); ++s) fresh.push_back(rows[s]);
    }
    benchmark::DoNotOptimize(fresh.data());
  };

  for (auto _ : state) ours();
  if (!underA) ours();
  if (!qtUnderA) qt();
  ours();  // under B
  int32_t moved = 0;
  for (const TLayuiRow& r : g.getLayuiDataListJsonArray()) moved += layuiRowCode(r.get()).rfind("2-3", 0) == 0;
  if (g.getLayuiDataListCount() != kTreeRows || moved != kSubtreeRows)
    return state.SkipWithError("the subtree did not move whole");
  ours();
  state.counters["qt_moveRow_supported"] = qtMoves ? 1 : 0;
  state.counters["ratio_qstandarditemmodel"] = MedianRatio(ours, qt, {1, 5});
  state.counters["ratio_reinsert"] = MedianRatio(ours, floor, {1, 5});
}

// ---- an input's list from the data rows ----

void BM_InputListFromRows(benchmark::State& state) {
  constexpr int32_t kRows = 10000;
  TJson data = TJson::array();
  for (int32_t id = 1; id <= kRows;) {
    const int32_t top = id++;
    data.push_back(row(top, 0, std::to_string(1000 + top), 1));
    for (int32_t c = 0; c < kLeaves && id <= kRows; ++c, ++id)
      data.push_back(row(id, top, std::to_string(1000 + top) + std::to_string(10 + c), 2));
  }
  const std::string text = data.dump();
  TTableScope table("scene=ac_code,cell:[field:code code_code_format:42 tree:1,field:text]");
  ListItemManager().init();
  installDisplayListHooks();
  table.reply(data);
  TExcel& g = *table.grid;
  if (g.getLayuiDataListCount() != kRows) return state.SkipWithError("rows were lost");
  const std::string key = g_domTree.findDomInTree("in1")->asListKey();
  auto ours = [&] { g.LayuiDataList2InputListItem("in1", "level", ">=", "1", ""); };
  auto peer = [&] { ListItemManager().updateListItem(key + "_peer", text, 0, "", "", ""); };
  for (auto _ : state) ours();
  if (ListItemManager().findList(key)->list.Count() != kRows) state.SkipWithError("rows were left out");
  state.counters["ratio_update_list_item"] = MedianRatio(ours, peer, {1, 5});
  ResetPageModelHooks();
  ListItemManager().Finalize();
}

BENCHMARK(BM_CheckRoot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveSubtree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InputListFromRows)->Unit(benchmark::kMicrosecond);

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
