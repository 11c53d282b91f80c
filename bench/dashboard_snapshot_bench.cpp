// The home page's dashboard snapshot (getDashboardSnapshot) over a book of 50,000 vouchers,
// against SQLite in memory computing the same counts and sums with one GROUP BY month, status
// over the same rows. The viewed month's counts and sums are compared first.
//   ratio: ours over SQLite (per-thread CPU time, median of interleaved pairs)
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "bench/bench_timing.h"
#include "cache/cash_engine.h"
#include "cache/scene_store.h"
#include "cache/views/cash_data_views.h"
#include "runtime/log.h"
#include "builtins/builtins.h"
#include "script/js_call.h"
#include "script/script_records.h"

namespace {
// Loads one generated set of vouchers twice, into the cash engine's scene slots and into an SQLite
// table, so both sides answer from identical rows. The engine side needs its steps in order: view
// hooks, shop and year, a book year for each scene slot, the book's index row, then the vouchers
// and their amounts. Two closures then do the work being compared, one through the script call and
// one through a prepared statement. Each runs once and must agree with the other before timing
// starts, and the globals and hooks are put back at the end.
constexpr int32_t kShop = 1234;
constexpr uint16_t kYear = 2024;
constexpr int32_t kVouchers = 50000;
constexpr int kViewedMonth = 5;  // the work month of the book's row

struct TVoucher {
  int month, status;
  int64_t debit, credit;
};

// Depends on i alone, so the engine's rows, their amounts and SQLite's rows can be built in
// separate loops and still match. For i = 41 it gives month 6, status 2, debit 4135 and credit
// 4136. The extra 1 on multiples of 41 keeps the two sums apart, so a mix-up of debit and credit
// would show.
TVoucher voucherOf(int32_t i) {
  static constexpr int kStatus[] = {1, 2, 2, 3, 1, 0, 2, 6, 2, 1};
  const int64_t amount = int64_t(i % 977) * 100 + 35;
  return {1 + i % 12, kStatus[i % 10], amount, i % 41 == 0 ? amount + 1 : amount};
}

// Turns SQLite failures into exceptions. Statements from prepare belong to the caller and must be
// finalized before this object goes, because sqlite3_close refuses to close a connection that
// still has open ones.
class TSqlite {
 public:
  TSqlite() { sqlite3_open(":memory:", &db); }
  ~TSqlite() { sqlite3_close(db); }
  void exec(const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  }
  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    return st;
  }
  sqlite3* db = nullptr;
};

struct TTotals {
  int64_t count = 0, drafts = 0, voids = 0, debit = 0, credit = 0;
};

void BM_DashboardSnapshot(benchmark::State& state) {
  LogLevel = 1;
  TCashData engine(false);
  TCashDataViews views(engine);
  engine.setViewHooks(&views);
  engine.FShopID = kShop;
  engine.FYear = kYear;
  g_shop = kShop;
  g_user = 7;
  // Each slot gets the shop and year of its own tier, which can differ from kShop and kYear. The
  // merges below read FYear back from the slot, so this has to come first.
  for (int32_t s = 0; s < kCashSceneCount; ++s) {
    int32_t tierShop = 0;
    uint16_t tierYear = 0;
    cashSceneTier(s, kShop, kYear, tierShop, tierYear);
    TCashSceneData& slot = *engine.sceneSlot(s);
    std::lock_guard lock(slot.FLock);
    slot.setBookYear(tierShop, tierYear);
  }
  TCashSceneData& books = *engine.sceneSlot(cs_shop_user);
  // The row has to match the globals set above: user 7, shop 1234, and a date that ends in year
  // 2024 and month 5, the month the peer filters on.
  engine.mergeIndexRow(kShop, books.FYear, &books,
                       "I11|E11|T测试账套|user_id:7|shop_id:1234|date:2023-01-01_2024_5|ismanage:1", true);

  // One index text, merged in one call; then each voucher's summary of amounts.
  TCashSceneData& doc = *engine.sceneSlot(cs_ac_document_main);
  std::string index;
  for (int32_t i = 1; i <= kVouchers; ++i) {
    const TVoucher v = voucherOf(i);
    // The separator goes between rows only. Row 1 reads
    // I1|E100001|month:2|document_pzzid:1|document_no:1|status:2.
    if (i > 1) index += ';';
    index += "I" + std::to_string(i) + "|E" + std::to_string(100000 + i) + "|month:" + std::to_string(v.month) +
             "|document_pzzid:1|document_no:" + std::to_string(i) + "|status:" + std::to_string(v.status);
  }
  engine.mergeIndexRow(kShop, doc.FYear, &doc, index, true);
  {
    std::lock_guard lock(doc.FLock);
    for (TCashDataNode& row : doc.FDataList) {
      const TVoucher v = voucherOf(row.d.base.id);
      // Debit is the fourth field and credit the eighth. Voucher 41 becomes
      // "0,0,0,4135,0,0,0,4136". The voucher is recomputed from the row's id, so the order of the
      // list does not matter.
      row.strValue.fetch_client_ext[4] = "0,0,0," + std::to_string(v.debit) + ",0,0,0," + std::to_string(v.credit);
    }
  }

  TSqlite peer;
  peer.exec("CREATE TABLE v(month INTEGER, status INTEGER, debit INTEGER, credit INTEGER)");
  peer.exec("BEGIN");
  sqlite3_stmt* ins = peer.prepare("INSERT INTO v VALUES(?,?,?,?)");
  for (int32_t i = 1; i <= kVouchers; ++i) {
    const TVoucher v = voucherOf(i);
    sqlite3_bind_int(ins, 1, v.month);
    sqlite3_bind_int(ins, 2, v.status);
    sqlite3_bind_int64(ins, 3, v.debit);
    sqlite3_bind_int64(ins, 4, v.credit);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  peer.exec("COMMIT");
  // Prepared once, so parsing and planning the SQL stay out of the timed work. Both ways out of
  // this function finalize it.
  sqlite3_stmt* grouped =
      peer.prepare("SELECT month, status, COUNT(*), SUM(debit), SUM(credit) FROM v GROUP BY month, status");
  TTotals peerTotals;
  const auto runPeer = [&] {
    TTotals t;
    while (sqlite3_step(grouped) == SQLITE_ROW) {
      // The query groups all months, and the other months' groups are stepped over here.
      if (sqlite3_column_int(grouped, 0) != kViewedMonth) continue;
      const int status = sqlite3_column_int(grouped, 1);
      const int64_t n = sqlite3_column_int64(grouped, 2);
      // Voids (6) and drafts (0) are counted apart, and their amounts stay out of debit and
      // credit.
      if (status == 6) t.voids += n;
      else if (status == 0) t.drafts += n;
      else {
        t.count += n;
        t.debit += sqlite3_column_int64(grouped, 3);
        t.credit += sqlite3_column_int64(grouped, 4);
      }
    }
    // Without the reset the next run would not start again from the first group.
    sqlite3_reset(grouped);
    peerTotals = t;
  };

  registerScriptBuiltins();
  TFunction func;
  func.name = "f";
  std::string snapshot;
  const auto runOurs = [&] { snapshot = runOne(&func, "getDashboardSnapshot()"); };

  runOurs();
  runPeer();
  // With exceptions off, a bad reply parses to a discarded value, which is_object turns down
  // before any field is read. The defaults of -1 can never equal a count, so a missing field fails
  // too.
  const nlohmann::json s = nlohmann::json::parse(snapshot, nullptr, false);
  if (!s.is_object() || s.value("month", 0) != kViewedMonth || s.value("count", -1) != peerTotals.count ||
      s.value("draftCount", -1) != peerTotals.drafts || s.value("voidCount", -1) != peerTotals.voids ||
      s.value("debit", std::string()) != std::to_string(peerTotals.debit) ||
      s.value("credit", std::string()) != std::to_string(peerTotals.credit)) {
    state.SkipWithError(("the snapshot does not agree with SQLite: " + snapshot.substr(0, 300)).c_str());
    sqlite3_finalize(grouped);
    return;
  }
  double ratio = 0, oursMs = 0;
  for (auto _ : state) {
    ratio = MedianRatio(runOurs, runPeer, {1, 7, TBenchClock::ThreadCpu});
    oursMs = SecondsOf(runOurs, 1, TBenchClock::ThreadCpu) * 1e3;
  }
  state.counters["ours_ms"] = oursMs;
  state.counters["x_sqlite"] = ratio;
  sqlite3_finalize(grouped);
  clearSystemFunctionHandlers();
  // The engine holds a pointer to views, which is destroyed before the engine, being declared
  // after it.
  engine.setViewHooks(nullptr);
  LogLevel = 2;
}
BENCHMARK(BM_DashboardSnapshot)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
