// An imported opening sheet applied to the draft: 2,000 new accounts (20 under each of 100
// first-level accounts) carrying 20,000 customer lines, against SQLite (in memory) inserting
// the same accounts and lines in one transaction.
// ratio_vs_sqlite: our time over SQLite's (below 1 is faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>

#include "balance/begin_draft.h"
#include "bench/bench_timing.h"

namespace {

// Times one call of ApplyImport on a draft whose import workspace is already filled, and compares
// it with SQLite storing the same rows. MakeDraft builds the accounts and the staged rows
// together. An apply adds to the draft's account and line lists, so OursSeconds takes a fresh
// draft for each timing. The SQLite side only reads a workspace, so one unapplied draft serves all
// its timings. The ratio is taken only after the plain timings have shown that the import went
// through whole.
constexpr int kTops = 100, kNewPerTop = 20, kLinesPerNew = 10;

// A loaded draft of 100 first-level accounts and the parser's workspace over it.
std::unique_ptr<TAcBeginDraft> MakeDraft() {
  auto draft = std::make_unique<TAcBeginDraft>();
  // Held while the draft is filled and released on return, so ApplyImport later starts with FGate
  // free.
  std::lock_guard g(draft->FGate);
  for (int t = 0; t < kTops; ++t) {
    TBeginDraftCode c;
    c.id = t + 1;
    c.sn = 5000000000ULL + uint64_t(c.id);
    c.code = std::to_string(1001 + t);
    c.title = "科目" + c.code;
    c.level = 1;
    c.fx = 1;
    draft->FCodes.push_back(c);
    TBeginDraftMoney m;
    m.code_id = c.id;
    m.code_sn = c.sn;
    m.slot(2) = 100000;  // cleared when the account gains its first child
    draft->FMoney.push_back(m);
  }
  // Both run after the last push, so they see all 100 accounts.
  draft->RebuildIndex();
  draft->RecountChildren();
  draft->FOk = true;
  draft->FReady = true;

  TBeginImportWorkspace& w = draft->FImport;
  for (int t = 0; t < kTops; ++t)
    for (int k = 0; k < kNewPerTop; ++k) {
      TBeginRowSnap r;
      r.RowNo = int32_t(w.ImportRows.size()) + 2;
      r.LeafName = "明细" + std::to_string(k);
      // Leaf names repeat under every parent, so only the path is unique: t = 0, k = 3 gives
      // 科目1001-明细3. The first half must equal the title given to the parent above.
      r.Path = "科目" + std::to_string(1001 + t) + "-" + r.LeafName;
      r.WantNew = true;
      r.ParentId = t + 1;
      r.Debit = 12.5 * (k + 1);
      // Taken before the push, so it is the index this row is about to get; the lines below refer
      // to their row by it.
      const int32_t row = int32_t(w.ImportRows.size());
      w.ImportRows.push_back(r);
      for (int n = 0; n < kLinesPerNew; ++n) {
        TBeginAuxLineSnap l;
        l.HostRow = row;
        l.AuxType = -4;
        // Runs through 1 to 5000 and starts over: row 499 ends at 5000 and row 500 begins again at
        // 1. The ten lines of one account therefore name ten different items.
        l.ItemId = 1 + (row * kLinesPerNew + n) % 5000;
        l.Token = "客户" + std::to_string(l.ItemId) + "有限公司";
        l.Debit = 1.25 * (n + 1);
        w.ImportAuxLines.push_back(l);
      }
    }
  return draft;
}

struct TSqlite {
  sqlite3* db = nullptr;
  TSqlite() {
    // Each connection to :memory: gets its own empty database, so the fixed ids used by insert
    // cannot collide between timings.
    sqlite3_open(":memory:", &db);
    exec("CREATE TABLE acc(id INTEGER PRIMARY KEY, sn INTEGER, code TEXT, title TEXT, parent_id INTEGER, level INTEGER)");
    exec("CREATE TABLE money(code_id INTEGER PRIMARY KEY, d2 INTEGER, d3 INTEGER)");
    exec("CREATE TABLE aux(code_id INTEGER, sn INTEGER, aux_type INTEGER, item_id INTEGER, name TEXT, d2 INTEGER, "
         "d3 INTEGER)");
  }
  ~TSqlite() { sqlite3_close(db); }
  void exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  }
  // The caller owns the statement and must finalize it, because sqlite3_close refuses to close a
  // connection that still has statements.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    return st;
  }
  // The same accounts, their own amounts and lines as the import writes them.
  void insert(const TBeginImportWorkspace& w) {
    sqlite3_stmt* acc = prepare("INSERT INTO acc VALUES(?,?,?,?,?,?)");
    sqlite3_stmt* money = prepare("INSERT INTO money VALUES(?,?,?)");
    sqlite3_stmt* aux = prepare("INSERT INTO aux VALUES(?,?,?,?,?,?,?)");
    // Without an open transaction SQLite would commit after each single insert.
    exec("BEGIN");
    for (size_t i = 0; i < w.ImportRows.size(); ++i) {
      const TBeginRowSnap& r = w.ImportRows[i];
      // The line loop below rebuilds both numbers from HostRow, so the bases must match: row 3 and
      // its lines all get id 1000003.
      const int64_t id = 1000000 + int64_t(i), sn = 6000000000LL + int64_t(i);
      sqlite3_bind_int64(acc, 1, id);
      sqlite3_bind_int64(acc, 2, sn);
      sqlite3_bind_text(acc, 3, r.Path.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(acc, 4, r.LeafName.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(acc, 5, r.ParentId);
      sqlite3_bind_int64(acc, 6, 2);
      sqlite3_step(acc);
      sqlite3_reset(acc);
      sqlite3_bind_int64(money, 1, id);
      // The cast truncates, but the staged amounts are multiples of 1.25, which a double holds
      // exactly: 12.5 becomes 1250.
      sqlite3_bind_int64(money, 2, int64_t(r.Debit * 100));
      sqlite3_bind_int64(money, 3, int64_t(r.Credit * 100));
      sqlite3_step(money);
      sqlite3_reset(money);
    }
    for (const TBeginAuxLineSnap& l : w.ImportAuxLines) {
      sqlite3_bind_int64(aux, 1, 1000000 + l.HostRow);
      sqlite3_bind_int64(aux, 2, 6000000000LL + l.HostRow);
      sqlite3_bind_int64(aux, 3, l.AuxType);
      sqlite3_bind_int64(aux, 4, l.ItemId);
      sqlite3_bind_text(aux, 5, l.Token.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(aux, 6, int64_t(l.Debit * 100));
      sqlite3_bind_int64(aux, 7, int64_t(l.Credit * 100));
      sqlite3_step(aux);
      sqlite3_reset(aux);
    }
    exec("COMMIT");
    sqlite3_finalize(acc);
    sqlite3_finalize(money);
    sqlite3_finalize(aux);
  }
};

// Seconds of one apply over a fresh draft (built outside the timing).
double OursSeconds(bool& ok) {
  std::unique_ptr<TAcBeginDraft> draft = MakeDraft();
  const double start = ClockSeconds(TBenchClock::Wall);
  const std::string msg = draft->ApplyImport();
  const double s = ClockSeconds(TBenchClock::Wall) - start;
  std::lock_guard g(draft->FGate);
  // One failed run keeps ok false for good. A whole import leaves 100 * 21 = 2,100 accounts and
  // 20,000 lines.
  ok = ok && msg.empty() && draft->FCodes.size() == size_t(kTops * (1 + kNewPerTop)) &&
       draft->FAux.size() == size_t(kTops * kNewPerTop * kLinesPerNew);
  return s;
}

// Opening the database and creating its tables happen before the clock starts, and closing it
// happens after the result is computed. Preparing and finalizing the statements is part of the
// timed work.
double SqliteSeconds(const TBeginImportWorkspace& w) {
  TSqlite db;
  const double start = ClockSeconds(TBenchClock::Wall);
  db.insert(w);
  return ClockSeconds(TBenchClock::Wall) - start;
}

void BM_ApplyImport(benchmark::State& state) {
  bool ok = true;
  // Manual time keeps the building of each draft out of the reported figure.
  for (auto _ : state) state.SetIterationTime(OursSeconds(ok));
  if (!ok) {
    state.SkipWithError("the import did not apply whole");
    return;
  }
  const std::unique_ptr<TAcBeginDraft> sheet = MakeDraft();
  state.counters["ratio_vs_sqlite"] =
      MedianRatioOf([&] { return OursSeconds(ok); }, [&] { return SqliteSeconds(sheet->FImport); }, 5);
}

BENCHMARK(BM_ApplyImport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
