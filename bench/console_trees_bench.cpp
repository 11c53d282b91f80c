// The developer console's two large trees. The DOM tab rebuilding its tree from a published
// snapshot of 10,000 elements (100 sections of 10 rows of 9 cells), and the cache tree built
// over 100,000 cached rows in 20 scenes; each against the floor of clearing a QTreeWidget and
// inserting the same items, in the same nesting, straight from prepared texts. Reported as a
// ratio (ours / floor).
#include <benchmark/benchmark.h>

#include <QTreeWidget>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/window/console_sources.h"
#include "app/window/console_texts.h"
#include "app/window/main_window.h"
#include "app/window/main_window_services.h"
#include "bench/pair_ratio_reporter.h"
#include "bench/qt_bench_util.h"
#include "cache/scenes.h"
#include "page/model/dom_tree.h"
#include "page/model/record_pools.h"

namespace {

constexpr int kSections = 100, kRows = 10, kCells = 9;  // 100 + 1,000 + 9,000 elements
constexpr int kScenes = 20, kRowsPerScene = 5000;

// What the trees read: a page that is there, and the cached rows.
class TBenchPage : public TConsolePage {
 public:
  std::string Ffilename() override { return "bench.html"; }
  TJsValue* FJsData() override { return nullptr; }
  PTJsValueUnit JsDataRoot() override { return nullptr; }
  std::vector<std::string> getJsFunctionArray(bool) override { return {}; }
  std::optional<TConsoleFunction> getOneFunction(const std::string&) override { return std::nullopt; }
  std::string copyClassStyleList(const std::string&) override { return {}; }
  THtmlVclArray GetvclList() override { return {}; }
};

class TBenchSources : public TConsoleSources {
 public:
  std::shared_ptr<TConsolePage> page = std::make_shared<TBenchPage>();
  // One list per scene index, so a scene that fillCache skips still answers with an empty list.
  std::vector<std::vector<TCashDataNode>> rows = std::vector<std::vector<TCashDataNode>>(kCashSceneCount);
  std::shared_ptr<TConsolePage> CurHtml() override { return page; }
  // Returns by value: each call copies the scene's rows.
  std::vector<TCashDataNode> getIndexList(TCashSceneStyle scene) override { return rows[scene]; }
};

// A text and the index of its parent among the items before it (-1: top level).
struct TFlatItem {
  QString text;
  int parent;
};

// Items must be ordered parent first, because made[parent] is read while the list is still being
// walked.
void fillTree(QTreeWidget& tree, const std::vector<TFlatItem>& items) {
  // Deletes the items of the previous iteration, so the floor pays for clearing as well as for
  // inserting.
  tree.clear();
  std::vector<QTreeWidgetItem*> made(items.size());
  QList<QTreeWidgetItem*> top;
  for (size_t i = 0; i < items.size(); ++i) {
    // A child attaches to its parent on construction. Top-level items stay outside the tree until
    // the single addTopLevelItems call, which brings in whole subtrees at once.
    made[i] = items[i].parent < 0 ? new QTreeWidgetItem() : new QTreeWidgetItem(made[size_t(items[i].parent)]);
    made[i]->setText(0, items[i].text);
    if (items[i].parent < 0) top.push_back(made[i]);
  }
  tree.addTopLevelItems(top);
}

// The ID and label go into the node before updateDict, which is given nothing but the node's
// index.
PTDom addElement(const std::string& id, const std::string& label, int32_t parent) {
  PTDom d = g_domTree.addChildNULLNode(parent);
  d->base.ID = id;
  d->base.LabelName = label;
  g_domTree.updateDict(d->FTreeNodeIndex);
  return d;
}

// Builds the same nesting twice, as elements in g_domTree and as flat items for the floor. Each
// parent is pushed before its children: section 0 is item 0, its first row is 1 with cells 2 to
// 10, its second row is 11, and section 1 is item 101.
std::vector<TFlatItem> buildSnapshot() {
  std::vector<TFlatItem> flat;
  const auto item = [&flat](const std::string& label, const std::string& id, int parent) {
    flat.push_back({QString::fromStdString(label + "  " + id), parent});
    return int(flat.size()) - 1;
  };
  for (int s = 0; s < kSections; ++s) {
    const std::string sid = "sec" + std::to_string(s);
    PTDom section = addElement(sid, "div", g_domTree.rootNodeIndexB());
    // Sections 0, 10, 20 and so on, 10 of the 100, carry display:none. The flat list holds them
    // like the others.
    if (s % 10 == 0) section->addCurStyle("display", "none");
    const int fs = item("div", sid, -1);
    for (int r = 0; r < kRows; ++r) {
      const std::string rid = sid + "_r" + std::to_string(r);
      PTDom row = addElement(rid, "div", section->FTreeNodeIndex);
      const int fr = item("div", rid, fs);
      for (int c = 0; c < kCells; ++c) {
        const std::string cid = rid + "_c" + std::to_string(c);
        addElement(cid, "span", row->FTreeNodeIndex)->addCurStyle("color", "red");
        item("span", cid, fr);
      }
    }
  }
  // Taken once, after the last element is added, so that the snapshot holds the full tree.
  g_domTree.TakeSnapshot();
  return flat;
}

// Fills the cached rows and the matching flat items together. A scene takes 5,003 items: its name,
// a list node, 5,000 rows and a second list node without children. The second scene therefore
// starts at item 5003, and 20 scenes give 100,060 items.
std::vector<TFlatItem> fillCache(TBenchSources& sources) {
  std::vector<TFlatItem> flat;
  int filled = 0;
  for (int s = 1; s <= 115 && filled < kScenes; ++s) {
    // Skipped indexes do not count towards kScenes, so the scan goes on until 20 usable scenes are
    // filled or the index passes 115.
    if (isMarkerSceneByIndex(s) || isUnknownSceneByIndex(s)) continue;
    ++filled;
    std::vector<TCashDataNode>& rows = sources.rows[size_t(s)];
    flat.push_back({QString::fromStdString(std::string(cashSceneName(s))), -1});
    const int scene = int(flat.size()) - 1;
    flat.push_back({"业务数据（缓存）", scene});
    const int list = int(flat.size()) - 1;
    for (int i = 1; i <= kRowsPerScene; ++i) {
      TCashDataNode row;
      row.d.base.id = i;
      row.strValue.fetch_text = "科目名称" + std::to_string(i) + "（明细账户的较长名称部分）";
      rows.push_back(row);
      // The text is formatted here, ahead of timing, so the floor measures widget work alone.
      flat.push_back({QString::fromStdString(cacheRowItemText(i, row.strValue.fetch_text)), list});
    }
    flat.push_back({"业务数据（缓存）", scene});
  }
  return flat;
}

// The order matters: the pools and the tree are initialised before elements are added, and both
// data sets are complete before the form receives the sources. The destructor goes the other way,
// dropping the form while the tree and the pools still exist.
struct TBenchWorld {
  std::shared_ptr<TBenchSources> sources = std::make_shared<TBenchSources>();
  std::unique_ptr<TForm1> form;
  std::vector<TFlatItem> domItems, cacheItems;
  TBenchWorld() {
    g_cPool.init();
    g_domTree.init();
    domItems = buildSnapshot();
    cacheItems = fillCache(*sources);
    TMainWindowServices services;
    services.consoleSources = sources;
    form = std::make_unique<TForm1>(services);
    // Done during setup, so that it stays out of the rebuild timings.
    form->ensureDomInspector();
  }
  ~TBenchWorld() {
    form.reset();
    g_domTree.Finalize();
    g_cPool.Finalize();
  }
};

// Made on first use and gone before the application object.
std::unique_ptr<TBenchWorld> gWorld;
TBenchWorld& world() {
  // The first call must come after main has made the QApplication, since building the world
  // creates widgets.
  if (!gWorld) gWorld = std::make_unique<TBenchWorld>();
  return *gWorld;
}

void BM_DomTreeRebuild(benchmark::State& state) {
  // Fetched before the loop, which keeps the building of the world out of the timing.
  TBenchWorld& w = world();
  for (auto _ : state) w.form->rebuildDomTree();
  state.counters["items"] = double(w.domItems.size());
}
BENCHMARK(BM_DomTreeRebuild)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_DomTreeFloor(benchmark::State& state) {
  QTreeWidget tree;
  for (auto _ : state) fillTree(tree, world().domItems);
}
BENCHMARK(BM_DomTreeFloor)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_CacheTreeBuild(benchmark::State& state) {
  TBenchWorld& w = world();
  for (auto _ : state) w.form->buildCacheTree();
  state.counters["rows"] = double(kScenes * kRowsPerScene);
}
BENCHMARK(BM_CacheTreeBuild)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_CacheTreeFloor(benchmark::State& state) {
  QTreeWidget tree;
  for (auto _ : state) fillTree(tree, world().cacheItems);
}
BENCHMARK(BM_CacheTreeFloor)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a platform already set in the environment. QApplication reads the
  // variable when constructed, so this comes first.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt sees the program name alone, and the benchmark flags are left for Initialize. QApplication
  // keeps references to both variables, so they must live as long as app does.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  benchmark::Initialize(&argc, argv);
  TPairRatioReporter dom("BM_DomTreeRebuild", "BM_DomTreeFloor");
  // The text is a pattern that matches both the rebuild and its floor, so one reporter receives
  // the two sides it has to pair.
  benchmark::RunSpecifiedBenchmarks(&dom, "BM_DomTree");
  dom.PrintRatios("rebuildDomTree", "QTreeWidget floor");
  TPairRatioReporter cache("BM_CacheTreeBuild", "BM_CacheTreeFloor");
  benchmark::RunSpecifiedBenchmarks(&cache, "BM_CacheTree");
  cache.PrintRatios("buildCacheTree", "QTreeWidget floor");
  benchmark::Shutdown();
  // Left to static destruction, the widgets would be destroyed after app, which ends with main.
  gWorld.reset();
  return 0;
}
