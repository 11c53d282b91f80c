// The work-period request loader over a cached ledger of 30,000 vouchers x 4 lines and 5,000
// accounts: ours against SQLite in memory summing the same lines by account and month, and
// against decoding the voucher texts alone (the floor). Counters: ratio (ours / SQLite) and
// per_floor (ours / decoding).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/report_ledger.h"
#include "cache/voucher_text.h"
#include "report/driver/report_loader.h"

namespace {

void loadMonth(TLedgerBook& b, uint8_t month) {
  TReportCalcRequest req;
  std::string err;
  report_load::ReportCalcLoadWorkPeriod(&b.engine, &b.views, kYear, month, month, true, false, req, err, 0);
  benchmark::DoNotOptimize(req.codes.data());
}

void decodeAll(TLedgerBook& b) {
  TVoucherNewADoc doc;
  std::string duplicates;
  for (const std::string& body : b.bodies) benchmark::DoNotOptimize(DecodeVoucherNewA(body, doc, duplicates, false));
}

void BM_LoaderPerFloor(benchmark::State& state) {
  TLedgerBook& b = book();
  double ratio = 0;
  for (auto _ : state)
    ratio = MedianRatio([&] { loadMonth(b, 6); }, [&] { decodeAll(b); }, {.pairs = 5, .clock = TBenchClock::ThreadCpu});
  state.counters["per_floor"] = ratio;
}
BENCHMARK(BM_LoaderPerFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

#ifdef QH_HAVE_SQLITE
void BM_LoaderVsSqlite(benchmark::State& state) {
  TLedgerBook& b = book();
  sqlite3* db = openLedgerDb(b);
  sqlite3_stmt* sum = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT code, SUM(CASE side WHEN 1 THEN amount ELSE 0 END), "
                     "SUM(CASE side WHEN 2 THEN amount ELSE 0 END) FROM line WHERE month = 6 GROUP BY code",
                     -1, &sum, nullptr);
  auto peer = [&] {
    int64_t total = 0;
    while (sqlite3_step(sum) == SQLITE_ROW) total += sqlite3_column_int64(sum, 1);
    sqlite3_reset(sum);
    benchmark::DoNotOptimize(total);
  };
  double ratio = 0;
  for (auto _ : state)
    ratio = MedianRatio([&] { loadMonth(b, 6); }, peer, {.pairs = 5, .clock = TBenchClock::ThreadCpu});
  state.counters["ratio"] = ratio;
  sqlite3_finalize(sum);
  sqlite3_close(db);
}
BENCHMARK(BM_LoaderVsSqlite)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
