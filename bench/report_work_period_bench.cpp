// A whole work-period evaluation over the cached ledger of 30,000 vouchers x 4 lines and
// 5,000 accounts: the request loaded from the cache, the carry-forward preview of two
// templates (only the second balances), then a 300-call report; against SQLite in memory
// computing the same sums, one query per call. Counter: ratio (ours / SQLite).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/report_ledger.h"
#include "report/driver/excel_report.h"
#include "report/driver/report_loader.h"

namespace {

constexpr uint8_t kWorkMonth = 6;
// Divisible by 3, so each call kind occurs 100 times.
constexpr int kCalls = 300;

// Call i: 0 the month's debit, 1 the month's credit, 2 the year-to-date debit of one account.
int callKind(int i) { return i % 3; }
// 17 and 5000 share no factor, so the 300 calls name 300 different accounts: 1, 18, 35 and so on.
int32_t callAccount(int i) { return 1 + (i * 17) % kAccounts; }
// Must build the same text as level_code in TLedgerBook, or the report's calls would name accounts
// the ledger does not have.
std::string codeOf(int32_t account) { return std::to_string(100000 + account); }

// Call i becomes cell i + 1, with the function name picked by callKind: the text starts with
// "1:$借方发生额(100001)", then cell 2 asks for the credit of 100018.
std::string reportCalls() {
  static const char* const kNames[] = {"$借方发生额(", "$贷方发生额(", "$累计借方发生额("};
  std::string text;
  for (int i = 0; i < kCalls; ++i)
    text += (i ? "\uE796" : "") + std::to_string(i + 1) + ":" + kNames[callKind(i)] + codeOf(callAccount(i)) + ")";
  return text;
}

TReportCarryFenLu carryLine(int32_t account, uint8_t side, const std::string& fun) {
  TReportCarryFenLu line;
  line.ac_code_id = account;
  // The same rule as the account rows in TLedgerBook: account 10 has 500010.
  line.ac_code_sn = uint64_t(500000 + account);
  line.ac_code = codeOf(account);
  line.fx = side;
  line.fun = fun;
  return line;
}

// The first template's sides take different sums; the second's take the same one.
std::vector<TReportCarryDocument> carryTemplates() {
  TReportCarryDocument unbalanced;
  unbalanced.name = "结转甲";
  unbalanced.FenLu = {carryLine(10, 1, "$借方发生额(100001)"), carryLine(11, 2, "$贷方发生额(100001)")};
  TReportCarryDocument balanced;
  balanced.name = "结转乙";
  // Both sides evaluate the same formula, so they agree whatever amounts the ledger holds.
  balanced.FenLu = {carryLine(12, 1, "$贷方发生额(100002)"), carryLine(13, 2, "$贷方发生额(100002)")};
  return {unbalanced, balanced};
}

// Starts from an empty request on each run, so loading from the cache, the carry preview and the
// report calls are all inside the measured time.
TReportCalcResult evaluateWorkPeriod(TLedgerBook& b, const std::string& calls,
                                     const std::vector<TReportCarryDocument>& templates) {
  TWorkPeriodParams p;
  p.plus_id = 1;
  p.monthID = kWorkMonth;
  p.workY = kYear;
  p.workM = kWorkMonth;
  p.includeAudited = true;
  p.usePreCarry = true;
  TReportCalcRequest req;
  std::string err;
  report_load::ReportCalcLoadWorkPeriod(&b.engine, &b.views, kYear, kWorkMonth, kWorkMonth, true, false, req, err, 0);
  req.fun_info = calls;
  req.carry_docs = templates;
  req.use_pre_carry = req.do_virtual_carry = true;
  return evalWorkPeriodRequest(req, p, 2, 0, "bench");
}

void BM_WorkPeriodEvaluation(benchmark::State& state) {
  // Fetched before the loop, because the first call of book() builds the whole ledger.
  TLedgerBook& b = book();
  const std::string calls = reportCalls();
  const std::vector<TReportCarryDocument> templates = carryTemplates();
  TReportCalcResult result;
  for (auto _ : state) {
    result = evaluateWorkPeriod(b, calls, templates);
    benchmark::DoNotOptimize(result.data);
  }
  if (!result.ok) state.SkipWithError(result.carry_msg.c_str());
}
BENCHMARK(BM_WorkPeriodEvaluation)->Unit(benchmark::kMillisecond);

#ifdef QH_HAVE_SQLITE
void BM_WorkPeriodVsSqlite(benchmark::State& state) {
  TLedgerBook& b = book();
  const std::string calls = reportCalls();
  const std::vector<TReportCarryDocument> templates = carryTemplates();
  sqlite3* db = openLedgerDb(b);
  // openLedgerDb indexes by month only. The peer looks up one account per call, so without this
  // index it would read far more rows for each sum.
  sqlite3_exec(db, "CREATE INDEX line_code ON line(code, month); ANALYZE;", nullptr, nullptr, nullptr);
  sqlite3_stmt* month = nullptr;
  sqlite3_stmt* toDate = nullptr;
  // TOTAL gives 0.0 instead of NULL when no line matches, and its result is a floating-point
  // number, hence the double in the peer.
  sqlite3_prepare_v2(db, "SELECT TOTAL(amount) FROM line WHERE code = ? AND month = ? AND side = ?", -1, &month,
                     nullptr);
  sqlite3_prepare_v2(db, "SELECT TOTAL(amount) FROM line WHERE code = ? AND month <= ? AND side = 1", -1, &toDate,
                     nullptr);
  auto peer = [&] {
    double total = 0;
    for (int i = 0; i < kCalls; ++i) {
      sqlite3_stmt* q = callKind(i) == 2 ? toDate : month;
      sqlite3_bind_int(q, 1, callAccount(i));
      sqlite3_bind_int(q, 2, kWorkMonth);
      // Only the month query has a third parameter; toDate has side 1 written into its SQL.
      if (q == month) sqlite3_bind_int(q, 3, callKind(i) == 0 ? 1 : 2);
      if (sqlite3_step(q) == SQLITE_ROW) total += sqlite3_column_double(q, 0);
      // Needed before the next call binds new values to the same statement.
      sqlite3_reset(q);
    }
    benchmark::DoNotOptimize(total);
  };
  // Lives outside the timed lambda so that the last evaluation can still be checked after the
  // loop.
  TReportCalcResult result;
  double ratio = 0;
  for (auto _ : state)
    ratio = MedianRatio([&] { result = evaluateWorkPeriod(b, calls, templates); }, peer,
                        {.pairs = 5, .clock = TBenchClock::ThreadCpu});
  if (!result.ok) state.SkipWithError(result.carry_msg.c_str());
  state.counters["ratio"] = ratio;
  // Both statements must be finalized before the connection can close.
  sqlite3_finalize(month);
  sqlite3_finalize(toDate);
  sqlite3_close(db);
}
// One iteration is enough because MedianRatio is asked for five pairs within it. The printed time
// covers both sides; the figure to read is the ratio counter.
BENCHMARK(BM_WorkPeriodVsSqlite)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
