// The shared picker's filter over account trees of 1,000, 10,000 and 50,000 items with queries
// of 1 to 4 characters: the ancestor-index variant and the scan variant, each against Qt's
// QSortFilterProxyModel with recursive filtering over a QStandardItemModel of the same tree
// and query (the proxy's whole visible tree is walked, as our filter builds the whole shown
// order). "ratio" is ours over Qt. The scan walks back to the start of the list for every
// match, so it grows with the square of the size; at 50,000 items it runs only for the
// 3- and 4-character queries, whose matches are few.
//
// The list's ancestor index and search texts are built once per list version, before timing.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <map>
#include <memory>
#include <string>

#include "bench/bench_timing.h"
#include "page/engine/list_manager.h"
#include "page/host/input/picker.h"
#include "runtime/log.h"

namespace {

const char* const kWords[] = {"银行存款",     "应收账款", "库存现金", "管理费用",   "主营业务收入",
                              "应付职工薪酬", "固定资产", "短期借款", "其他应收款", "财务费用"};
// The code of top item 50 (in every size) and its prefixes: "1", "10", "105", "1050".
const std::string kQuery = "1050";

struct TTree {
  PTListItemInfoList list = nullptr;
  std::unique_ptr<QStandardItemModel> model;
  std::unique_ptr<QSortFilterProxyModel> proxy;
};

// Tops "1000".., three children each, two grandchildren each; the item text is code + name.
std::string treeJson(int32_t n, QStandardItemModel& model) {
  std::string json = "[";
  int32_t id = 0;
  auto add = [&](int32_t level, const std::string& code, int32_t parent, int32_t word) {
    ++id;
    json += std::string(id > 1 ? "," : "") + "{\"id\":" + std::to_string(id) + ",\"level\":" + std::to_string(level) +
            ",\"code\":\"" + code + "\",\"parent_id\":" + std::to_string(parent) + ",\"text\":\"" + kWords[word % 10] +
            "\"}";
    return new QStandardItem(QString::fromStdString(code + " " + kWords[word % 10]));
  };
  for (int32_t t = 0; t < n / 10; ++t) {
    const std::string top = std::to_string(1000 + t);
    QStandardItem* topItem = add(1, top, 0, t * 7);
    const int32_t topId = id;
    for (int32_t c = 1; c <= 3; ++c) {
      const std::string child = top + "0" + std::to_string(c);
      QStandardItem* childItem = add(2, child, topId, t + c);
      const int32_t childId = id;
      for (int32_t g = 1; g <= 2; ++g) childItem->appendRow(add(3, child + "0" + std::to_string(g), childId, t + g));
      topItem->appendRow(childItem);
    }
    model.appendRow(topItem);
  }
  return json + "]";
}

TTree& tree(int32_t n) {
  static std::map<int32_t, TTree> trees;
  TTree& t = trees[n];
  if (t.list) return t;
  t.model = std::make_unique<QStandardItemModel>();
  const std::string json = treeJson(n, *t.model);
  t.list = ListItemManager().updateListItem("tree" + std::to_string(n), json, 0, "", "", "code|text(c)");
  ListItemManager().ensureQueryCache(t.list, "code|text(c)");
  ListItemManager().ensureAncestorIndex(t.list, "42");
  t.proxy = std::make_unique<QSortFilterProxyModel>();
  t.proxy->setRecursiveFilteringEnabled(true);
  t.proxy->setSourceModel(t.model.get());
  return t;
}

int64_t countVisible(QAbstractItemModel& m, const QModelIndex& parent) {
  const int rows = m.rowCount(parent);
  int64_t n = rows;
  for (int r = 0; r < rows; ++r) n += countVisible(m, m.index(r, 0, parent));
  return n;
}

TPiker& picker() {
  static const bool ready = [] {
    SetLogSinkForTest([](std::string_view, std::string_view, uint8_t) {});
    ListItemManager().init();
    initPicker();
    Picker()->FPicker_tree_code_style = "42";
    return true;
  }();
  (void)ready;
  return *Picker();
}

void qtFilter(TTree& t, const std::string& q) {
  t.proxy->setFilterFixedString(QString::fromStdString(q));
  benchmark::DoNotOptimize(countVisible(*t.proxy, QModelIndex()));
}

void run(benchmark::State& state, bool scan) {
  TPiker& p = picker();
  TTree& t = tree(int32_t(state.range(0)));
  const std::string q = kQuery.substr(0, size_t(state.range(1)));
  auto ours = [&] {
    if (scan)
      p.filterByScan(*t.list, q);
    else
      p.filterByAncestorIndex(*t.list, q);
    benchmark::DoNotOptimize(t.list->show.Count());
  };
  auto peer = [&] { qtFilter(t, q); };
  for (auto _ : state) ours();
  state.counters["shown"] = double(t.list->show.Count());
  state.counters["ratio"] = MedianRatio(ours, peer, TRatioRuns{1, scan ? 3 : 7, TBenchClock::ThreadCpu});
}

void BM_PickerFilterIndex(benchmark::State& state) { run(state, false); }
void BM_PickerFilterScan(benchmark::State& state) { run(state, true); }

void BM_QtRecursiveProxyFilter(benchmark::State& state) {
  TTree& t = tree(int32_t(state.range(0)));
  const std::string q = kQuery.substr(0, size_t(state.range(1)));
  for (auto _ : state) qtFilter(t, q);
}

void sizesAndQueries(benchmark::internal::Benchmark* b) {
  for (int64_t n : {1000, 10000, 50000})
    for (int64_t len = 1; len <= 4; ++len) b->Args({n, len});
}

void scanSizesAndQueries(benchmark::internal::Benchmark* b) {
  for (int64_t n : {1000, 10000, 50000})
    for (int64_t len = n == 50000 ? 3 : 1; len <= 4; ++len) b->Args({n, len});
}

BENCHMARK(BM_PickerFilterIndex)->Apply(sizesAndQueries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PickerFilterScan)->Apply(scanSizesAndQueries)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_QtRecursiveProxyFilter)->Apply(sizesAndQueries)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
