// The grid's hot paths against Qt and their floors; each ratio is our time over the peer's
// (1.0 = as fast, below 1 faster).
// - the accounting pass after a one-row scroll of a 10,000 x 20 sheet, against a QHeaderView
//   of the same 10,000 sections moved to the same offset and asked for its visible range,
//   and against std::partial_sum over the heights (the floor of any layout);
// - 100,000 size commands posted from a second thread and applied on this one, against as
//   many events through QCoreApplication::postEvent and sendPostedEvents;
// - scroll requests by pixels from four threads, against an integer added under a
//   std::mutex (the floor).
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/pair_ratio_reporter.h"
#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "page/model/record_pools.h"
#include "sheet/grid/excel.h"
#include "sheet/model/cell_pool.h"

namespace {

constexpr int32_t kRows = 10000, kCols = 20, kRowHeight = 24;

// A 10,000 x 20 grid bound to a 1000 x 600 element, accounted once.
struct TGridScope {
  TGridScope() {
    SetUpCellPool();
    g_cPool.init();
    g_domTree.init();
    TDom* d = g_domTree.addChildNULLNode(g_domTree.rootNodeIndexB());
    d->base.ID = "g1";
    d->base.LabelName = "excel";
    d->drawStyle.FShowArea.width = 1000;
    d->drawStyle.FShowArea.height = 600;
    g_domTree.updateDict(d->FTreeNodeIndex);
    grid = std::make_shared<TExcel>("bench.html|g1", d->base);
    grid->FGrid.initTable(1, kRows, kCols);
    for (int32_t r = 1; r <= kRows; ++r) grid->FGrid.setOneRowHeight(r, kRowHeight + r % 7);
    grid->FGrid.setFixedRowColCountInMain(1, 1, 0);
    grid->FGrid.createSnapshot();
    grid->accountExcelStyle();
  }
  ~TGridScope() {
    grid.reset();
    g_domTree.Finalize();
    g_cPool.Finalize();
    TearDownCellPool();
  }
  std::shared_ptr<TExcel> grid;
};

std::vector<int32_t> Heights() {
  std::vector<int32_t> h(kRows);
  for (int32_t r = 1; r <= kRows; ++r) h[size_t(r) - 1] = kRowHeight + r % 7;
  return h;
}

void BM_AccountAfterOneRowScroll(benchmark::State& state) {
  TGridScope scope;
  TExcel& g = *scope.grid;
  g.FExcelStyle.b.ScrollerV.FScrollPos = kRows * kRowHeight / 2;  // the middle of the sheet
  g.accountExcelStyle();
  int32_t step = 1;
  auto ours = [&] {
    // One row down, then one row up, as an applied scroll leaves the grid; then the pass.
    step = -step;
    PTExcelStyleBase& b = g.FExcelStyle.b;
    b.accountStatus.clear();
    b.ScrollerV.FScrollPos += step * kRowHeight;
    b.accountStatus.add(kExcelScrollYFlags);
    g.accountExcelStyle();
    benchmark::DoNotOptimize(b.ScrollerAreaEndRow);
  };
  for (auto _ : state) ours();

  const std::vector<int32_t> heights = Heights();
  QHeaderView header(Qt::Vertical);
  QStandardItemModel model(kRows, 1);
  header.setModel(&model);
  header.resize(40, 600);
  header.setSectionResizeMode(QHeaderView::Fixed);
  for (int32_t r = 0; r < kRows; ++r) header.resizeSection(r, heights[size_t(r)]);
  int32_t offset = kRows * kRowHeight / 2, qtStep = kRowHeight;
  auto qt = [&] {
    qtStep = -qtStep;
    offset += qtStep;
    header.setOffset(offset);
    benchmark::DoNotOptimize(header.visualIndexAt(0));
    benchmark::DoNotOptimize(header.visualIndexAt(600));
  };
  std::vector<int64_t> sums(heights.size());
  auto floor = [&] {
    std::partial_sum(heights.begin(), heights.end(), sums.begin());
    benchmark::DoNotOptimize(sums.data());
  };
  qt();  // both sides have laid their sections out once before they are timed
  // Thread CPU time: waiting for a core on a busy machine counts on neither side.
  const double oursTime = SecondsOf(ours, 20000, TBenchClock::ThreadCpu);
  state.counters["ratio_vs_qheaderview"] = oursTime / SecondsOf(qt, 20000, TBenchClock::ThreadCpu);
  state.counters["ratio_vs_partial_sum"] = oursTime / SecondsOf(floor, 2000, TBenchClock::ThreadCpu);
}

// ---- posted commands ----

struct TCommandQueue {
  std::mutex lock;
  std::vector<TSytleChangeLink> items;
};

void BM_PostedSizeCommands(benchmark::State& state) {
  constexpr int kCommands = 100000;
  TGridScope scope;
  TExcel& g = *scope.grid;
  TCommandQueue queue;
  ResetPageModelHooks();
  g_pageModelHooks.hostExists = [] { return true; };
  g_pageModelHooks.addOneStyleChangeNode = [&queue](const TSytleChangeLink& c) {
    std::lock_guard<std::mutex> guard(queue.lock);
    queue.items.push_back(c);
  };
  auto ours = [&] {
    std::thread poster([&] {
      for (int i = 0; i < kCommands; ++i) g.setOneRowHeight(1 + i % kRows, 20 + i % 9);
    });
    int applied = 0;
    std::vector<TSytleChangeLink> batch;
    while (applied < kCommands) {
      {
        std::lock_guard<std::mutex> guard(queue.lock);
        batch.swap(queue.items);
      }
      for (const TSytleChangeLink& c : batch) g.runStyleChangeLink(c);
      applied += int(batch.size());
      batch.clear();
      if (applied < kCommands) std::this_thread::yield();
    }
    poster.join();
  };
  for (auto _ : state) ours();

  struct TSizeEvent : QEvent {
    TSizeEvent(int r, int h) : QEvent(QEvent::User), row(r), height(h) {}
    int row, height;
  };
  struct TReceiver : QObject {
    std::vector<int> heights = std::vector<int>(kRows);
    std::atomic<int> seen{0};
    bool event(QEvent* e) override {
      if (e->type() != QEvent::User) return QObject::event(e);
      const auto* s = static_cast<TSizeEvent*>(e);
      heights[size_t(s->row) - 1] = s->height;
      ++seen;
      return true;
    }
  } receiver;
  auto qt = [&] {
    receiver.seen = 0;
    std::thread poster([&] {
      for (int i = 0; i < kCommands; ++i)
        QCoreApplication::postEvent(&receiver, new TSizeEvent(1 + i % kRows, 20 + i % 9));
    });
    while (receiver.seen.load() < kCommands) {
      QCoreApplication::sendPostedEvents(&receiver, QEvent::User);
      if (receiver.seen.load() < kCommands) std::this_thread::yield();
    }
    poster.join();
  };
  state.counters["ratio_vs_qt_events"] = SecondsOf(ours, 3) / SecondsOf(qt, 3);
  state.SetItemsProcessed(state.iterations() * kCommands);
  ResetPageModelHooks();
}

// ---- scroll requests from four threads ----

std::unique_ptr<TGridScope> g_scrollScope;
std::mutex g_floorLock;
int64_t g_floorValue = 0;

void BM_ScrollByPx(benchmark::State& state) {
  if (state.thread_index() == 0) {
    g_scrollScope = std::make_unique<TGridScope>();
    ResetPageModelHooks();
    g_pageModelHooks.hostExists = [] { return true; };
    g_pageModelHooks.addOneStyleChangeNode = [](const TSytleChangeLink&) {};  // handed over, not kept
  }
  TExcel* g = nullptr;
  for (auto _ : state) {
    if (!g) g = g_scrollScope->grid.get();
    g->userScrollExcelByPx(1, 1);
  }
  if (state.thread_index() == 0) {
    g_scrollScope.reset();
    ResetPageModelHooks();
  }
}

void BM_MutexAdd(benchmark::State& state) {
  for (auto _ : state) {
    std::lock_guard<std::mutex> guard(g_floorLock);
    benchmark::DoNotOptimize(++g_floorValue);
  }
}

}  // namespace

BENCHMARK(BM_AccountAfterOneRowScroll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PostedSizeCommands)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScrollByPx)->Threads(1)->Threads(4)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_MutexAdd)->Threads(1)->Threads(4)->UseRealTime()->Repetitions(3);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  benchmark::Initialize(&argc, argv);
  TPairRatioReporter reporter("BM_ScrollByPx", "BM_MutexAdd");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios("userScrollExcelByPx", "mutex add");
  benchmark::Shutdown();
  return 0;
}
