// 1,000 amount edits on a 300-line voucher through the worker's editFenLu and its run (totals
// and the trailing empty lines included), against SQLite in memory applying the same 1,000
// updates to a 300-row table and reading both sums after each, as a ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>

#include "bench/bench_timing.h"
#include "bench/doc_book.h"
#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "page/model/html_vcl.h"
#include "page/model/record_pools.h"
#include "tests/support/quiet_grid.h"
#include "voucher/document_base.h"
#include "voucher/document_thread.h"

namespace {

// A voucher page that takes every write and keeps nothing.
class TSilentPage : public TPageModelPage {
 public:
  bool getClassStyle(const std::string&, const std::string&, std::string&) override { return false; }
  bool haveOneStyleInClass(const std::string&, const std::string&) override { return false; }
  // No page function is ever found, so a caller gets null here.
  PTFunction getOneFunction(const std::string&) override { return nullptr; }
  void callJavaScriptFunction(PTFunction, const std::vector<std::string>&) override {}
  bool hasJsData() override { return true; }
  bool hasJsDataRoot() override { return true; }
};

// The entry-line grid in data-table mode with one header row.
class TSilentGrid : public TQuietGrid {
 public:
  TSilentGrid() : TQuietGrid("document_table") {}
  bool GetisLayuiTale() override { return true; }
  // One header row sits above the entry lines, so grid rows and voucher lines differ by that row.
  int32_t getLayuiHeaderRowCount() override { return 1; }
};

// A private in-memory database that lives as long as the object. Statements prepared on it must be
// finalized first, as sqlite3_close refuses to close while one is open.
struct TSqlite {
  sqlite3* db = nullptr;
  TSqlite() { sqlite3_open(":memory:", &db); }
  ~TSqlite() { sqlite3_close(db); }
  void exec(const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  }
};

void BM_AmountEdits(benchmark::State& state) {
  TDocBenchBook book;
  SetUpDocumentPool();
  g_htmlPool = new THtmlPool;
  g_domTree.init();
  InitAtferEventList();
  auto page = std::make_shared<TSilentPage>();
  TSilentGrid grid;
  // The hooks capture page and grid by reference, so they must be reset before this function
  // returns and those locals go.
  g_pageModelHooks.hostExists = [] { return true; };
  g_pageModelHooks.CurHtml = [&page]() -> std::shared_ptr<TPageModelPage> { return page; };
  g_pageModelHooks.curExcel = [&grid] { return borrowedGrid(&grid); };
  g_pageModelHooks.getExcel = [&grid](const std::string&, const std::string&) { return borrowedGrid(&grid); };
  {
    // The worker lives in an inner block so that it is destroyed before the hooks, the event list
    // and the pools are torn down below.
    TDocumentTHread worker({.startThread = false});
    worker.FEnable = true;
    worker.setEditModelStatus(true);
    worker.FDecimalDigitsMoney = 2;
    {
      TDocumentTHread::TDocGuard g(worker);
      // Line i starts with debit 100 * (i + 1), from 100 to 30000, the same amounts the SQLite
      // rows get below.
      for (int i = 0; i < 300; ++i) worker.FDocumentData.addFenLu()->b.money_64_J = 100 * (i + 1);
      worker.FDocumentData.fenluIndex = 0;
    }
    TSqlite sql;
    sql.exec("CREATE TABLE fenlu(id INTEGER PRIMARY KEY, j INTEGER, d INTEGER)");
    for (int i = 0; i < 300; ++i)
      sql.exec("INSERT INTO fenlu VALUES(" + std::to_string(i) + "," + std::to_string(100 * (i + 1)) + ",0)");
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* sums = nullptr;
    // The numbered parameters are bound by number, not by place: ?1 is the row and ?2 the amount,
    // although ?2 comes first in the text.
    sqlite3_prepare_v2(sql.db, "UPDATE fenlu SET j=?2, d=0 WHERE id=?1", -1, &update, nullptr);
    sqlite3_prepare_v2(sql.db, "SELECT SUM(j), SUM(d) FROM fenlu", -1, &sums, nullptr);
    int64_t check = 0;
    const auto ours = [&] {
      for (int k = 0; k < 1000; ++k) {
        {
          TDocumentTHread::TDocGuard g(worker);
          worker.FDocumentData.fenluIndex = k % 300;
        }
        // For k = 0 the text is "1.50", which at two decimal places is the 150 that the peer
        // binds.
        worker.editFenLu("money_j", std::to_string(k + 1) + ".50");
        // With no worker thread, run has to be called here after each edit, so the totals are
        // brought up to date per edit as the peer's sums are.
        worker.run();
      }
      check += worker.FDocumentData.total_debit_side;
    };
    const auto peer = [&] {
      for (int k = 0; k < 1000; ++k) {
        sqlite3_bind_int(update, 1, k % 300);
        sqlite3_bind_int64(update, 2, int64_t(k + 1) * 100 + 50);
        sqlite3_step(update);
        // A statement must be reset before it is bound and stepped again.
        sqlite3_reset(update);
        sqlite3_step(sums);
        check += sqlite3_column_int64(sums, 0) + sqlite3_column_int64(sums, 1);
        sqlite3_reset(sums);
      }
    };
    // MedianRatio does its own repeats, so one iteration is enough. The time the library prints
    // covers both sides together; the counter is the result to read.
    for (auto _ : state) state.counters["ratio"] = MedianRatio(ours, peer, {.pairs = 3});
    benchmark::DoNotOptimize(check);
    sqlite3_finalize(update);
    sqlite3_finalize(sums);
  }
  ResetPageModelHooks();
  FinalizeAtferEventList();
  g_domTree.Finalize();
  delete g_htmlPool;
  g_htmlPool = nullptr;
  TearDownDocumentPool();
}
BENCHMARK(BM_AmountEdits)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
