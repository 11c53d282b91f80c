// 1,000 memo-cell text changes sent from the script thread while the voucher worker runs on its
// own thread, timed from the first change until the worker's voucher holds the last one, per
// change; against handing the same texts to a QThread worker through queued
// QMetaObject::invokeMethod calls, timed the same way. ratio: our time over the QThread's.
// Then single edits, each timed from its queueing until the voucher holds it.
#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcl.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "page/model/record_pools.h"
#include "runtime/log.h"
#include "tests/support/quiet_grid.h"
#include "voucher/document_base.h"
#include "voucher/document_thread.h"

namespace {

constexpr int kChanges = 1000;
constexpr int kLines = 10;

class TSilentPage : public TPageModelPage {
 public:
  bool getClassStyle(const std::string&, const std::string&, std::string&) override { return false; }
  bool haveOneStyleInClass(const std::string&, const std::string&) override { return false; }
  PTFunction getOneFunction(const std::string&) override { return nullptr; }
  void callJavaScriptFunction(PTFunction, const std::vector<std::string>&) override {}
  bool hasJsData() override { return true; }
  bool hasJsDataRoot() override { return true; }
};

// The entry-line grid: one header row, the memo in column 1, its cells as editor regions.
class TMemoGrid : public TQuietGrid {
 public:
  TMemoGrid() : TQuietGrid("document_table") {}
  bool GetisLayuiTale() override { return true; }
  int32_t getLayuiHeaderRowCount() override { return 1; }
  int32_t Cols() override { return 4; }
  int32_t Rows() override { return kLines + 1; }
  std::string getLayuiColFieldByCol(int32_t col) override { return col == 1 ? "d_memo" : ""; }
  THtmlVcl getHtmlVcl(const std::string& id) override {
    THtmlVcl v;
    if (id.rfind("document_table_excel_cell_", 0) != 0) return v;
    v.ID = id;
    v.vclClassify = hvc_excel_cell;
    v.domBase.ID = "document_table";
    return v;
  }
};

std::string cellOf(int k) { return "document_table_excel_cell_" + std::to_string(2 + k % kLines) + "_1"; }
std::string textOf(int k) { return "摘要第" + std::to_string(k) + "次修改"; }

// Waits in small sleeps, as a script thread polling for the result would.
template <typename F>
void waitUntil(F&& done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// The pools, the element tree and the page hooks of a voucher page with its memo grid.
struct TTypingWorld {
  std::shared_ptr<TSilentPage> page = std::make_shared<TSilentPage>();
  TMemoGrid grid;
  TTypingWorld() {
    LogLevel = 1;  // the worker's lines are not the work measured
    SetUpDocumentPool();
    g_htmlPool = new THtmlPool;
    g_cPool.init();
    g_domTree.init();
    InitAtferEventList();
    initHitRegions();
    g_pageModelHooks.hostExists = [] { return true; };
    g_pageModelHooks.CurHtml = [this]() -> std::shared_ptr<TPageModelPage> { return page; };
    g_pageModelHooks.curExcel = [this] { return borrowedGrid(&grid); };
    g_pageModelHooks.getExcel = [this](const std::string&, const std::string& id) {
      return id == "document_table" ? borrowedGrid(&grid) : nullptr;
    };
    g_pageModelHooks.addOneJsEvent = [](TFunctionSystemName, std::vector<std::string>, TJsEventCallback callback,
                                        int32_t) {
      if (callback) callback({});
    };
  }
  ~TTypingWorld() {
    ResetPageModelHooks();
    freeHitRegions();
    FinalizeAtferEventList();
    g_domTree.Finalize();
    g_cPool.Finalize();
    delete g_htmlPool;
    g_htmlPool = nullptr;
    TearDownDocumentPool();
    LogLevel = 2;
  }
};

void BM_TextChanges(benchmark::State& state) {
  TTypingWorld world;
  const std::string last = textOf(kChanges - 1);
  {
    TDocumentTHread worker({.startThread = true});
    worker.FEnable = true;
    worker.setEditModelStatus(true);
    {
      TDocumentTHread::TDocGuard g(worker);
      for (int i = 0; i < kLines; ++i) worker.FDocumentData.addFenLu();
      worker.FDocumentData.fenluIndex = 0;
    }
    const int lastLine = (kChanges - 1) % kLines;
    std::string failure;
    const auto ours = [&] {
      {
        TDocumentTHread::TDocGuard g(worker);
        worker.FDocumentData.fenLuAt(lastLine)->memo.clear();
      }
      for (int k = 0; k < kChanges; ++k) worker.TextChanged(cellOf(k), textOf(k));
      const auto start = std::chrono::steady_clock::now();
      waitUntil([&] {
        TDocumentTHread::TDocGuard g(worker);
        return worker.FDocumentData.fenLuAt(lastLine)->memo == last ||
               std::chrono::steady_clock::now() - start > std::chrono::seconds(10);
      });
      TDocumentTHread::TDocGuard g(worker);
      if (worker.FDocumentData.fenLuAt(lastLine)->memo != last) failure = "the last change never reached the voucher";
    };

    QThread thread;
    QObject sink;
    sink.moveToThread(&thread);
    thread.start();
    std::vector<std::string> lines(kLines);
    std::atomic<int> applied{0};
    const auto peer = [&] {
      applied = 0;
      for (int k = 0; k < kChanges; ++k)
        QMetaObject::invokeMethod(
            &sink,
            [&lines, &applied, k, text = textOf(k)] {
              lines[k % kLines] = text;
              applied.fetch_add(1, std::memory_order_release);
            },
            Qt::QueuedConnection);
      waitUntil([&] { return applied.load(std::memory_order_acquire) == kChanges; });
    };
    double ourSeconds = 0, peerSeconds = 0;
    for (auto _ : state) {
      state.counters["ratio"] = MedianRatio(ours, peer, {.pairs = 5});
      ourSeconds = SecondsOf(ours);
      peerSeconds = SecondsOf(peer);
    }
    state.counters["ours_us_per_change"] = ourSeconds / kChanges * 1e6;
    state.counters["qthread_us_per_change"] = peerSeconds / kChanges * 1e6;
    thread.quit();
    thread.wait();
    if (!failure.empty()) state.SkipWithError(failure.c_str());
  }
}
BENCHMARK(BM_TextChanges)->Iterations(1)->Unit(benchmark::kMillisecond);

// One keystroke at a time: the time from a queued edit (a header edit from the script thread)
// until the worker's voucher holds it, with the worker on its own thread and its usual tick.
// median_us is the median over the edits; the worker's tick alone would make it about 25 ms.
void BM_QueuedEditToApplied(benchmark::State& state) {
  constexpr int kEdits = 101;
  TTypingWorld world;
  TDocumentTHread worker({.startThread = true});
  worker.FEnable = true;
  worker.setEditModelStatus(true);
  const auto holds = [&worker](int32_t no) {
    TDocumentTHread::TDocGuard g(worker);
    return worker.FDocumentData.document_no == no;
  };
  std::vector<double> micros;
  int32_t next = 0;
  bool lost = false;
  for (auto _ : state) {
    micros.clear();
    for (int k = 0; k < kEdits && !lost; ++k) {
      const int32_t no = ++next;
      const auto start = std::chrono::steady_clock::now();
      worker.editInfo("document_no", std::to_string(no));
      while (!holds(no)) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) {
          lost = true;
          break;
        }
        std::this_thread::yield();
      }
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros.empty() ? 0 : micros[micros.size() / 2];
  state.counters["max_us"] = micros.empty() ? 0 : micros.back();
  if (lost) state.SkipWithError("a queued edit never reached the voucher");
}
BENCHMARK(BM_QueuedEditToApplied)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The QThread's event loop needs an application object.
int main(int argc, char** argv) {
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QCoreApplication app(qtArgc, qtArgv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
