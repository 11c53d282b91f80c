// Subtree sums of the opening-balance grid: a synthetic book of 10,000 accounts under "42"
// (100 first-level accounts of 99 children each) with one money row each, filled once, then 100
// amount edits each followed by a fill. The same sums computed by SQLite (in memory) over the
// same rows, an edit being one UPDATE and a fill one grouped prefix join.
// ratio_vs_sqlite: our time over SQLite's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>

#include "balance/begin_draft.h"
#include "bench/bench_timing.h"

namespace {

using json = nlohmann::ordered_json;

constexpr int kEdits = 100;

struct TBook {
  TAcBeginDraft draft;
  std::string rowsJson;  // the page's account rows, as the fill receives them
  std::vector<std::string> codes;

  TBook() {
    std::mt19937_64 rng(42);
    json rows = json::array();
    int32_t id = 1;
    for (int top = 0; top < 100; ++top) {
      const std::string parent = std::to_string(1001 + top);
      const int32_t parentId = id;
      add(id++, parent, 0, rng, rows);
      for (int k = 1; k <= 99; ++k) add(id++, parent + (k < 10 ? "0" : "") + std::to_string(k), parentId, rng, rows);
    }
    draft.RebuildIndex();
    draft.RecountChildren();
    rowsJson = rows.dump();
  }
  void add(int32_t id, const std::string& code, int32_t parent, std::mt19937_64& rng, json& rows) {
    TBeginDraftCode c;
    c.id = id;
    c.sn = 5000000000ULL + uint64_t(id);
    c.code = code;
    c.parent_id = parent;
    c.fx = 1;
    draft.FCodes.push_back(c);
    TBeginDraftMoney m;
    m.code_id = id;
    m.code_sn = c.sn;
    m.slot(2) = int64_t(rng() % 10000000);
    m.slot(3) = int64_t(rng() % 10000000);
    m.slot(6) = int64_t(rng() % 1000);
    draft.FMoney.push_back(m);
    codes.push_back(code);
    rows.push_back(json{{"id", id}, {"code", code}, {"title", "科目" + code}, {"parent_id", parent}, {"fx", 1}});
  }
};

struct TSqlite {
  sqlite3* db = nullptr;
  sqlite3_stmt* update = nullptr;
  sqlite3_stmt* sums = nullptr;
  TSqlite() { sqlite3_open(":memory:", &db); }
  ~TSqlite() {
    sqlite3_finalize(update);
    sqlite3_finalize(sums);
    sqlite3_close(db);
  }
  void exec(const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  }
  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    return st;
  }
  explicit TSqlite(const TBook& book) : TSqlite() {
    exec("CREATE TABLE acc(code TEXT PRIMARY KEY)");
    exec("CREATE TABLE money(code TEXT PRIMARY KEY, d2 INTEGER, d3 INTEGER, e2 INTEGER, e3 INTEGER)");
    sqlite3_stmt* acc = prepare("INSERT INTO acc VALUES(?)");
    sqlite3_stmt* money = prepare("INSERT INTO money VALUES(?,?,?,?,?)");
    exec("BEGIN");
    for (size_t i = 0; i < book.codes.size(); ++i) {
      sqlite3_bind_text(acc, 1, book.codes[i].c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(acc);
      sqlite3_reset(acc);
      const TBeginDraftMoney& m = book.draft.FMoney[i];
      sqlite3_bind_text(money, 1, book.codes[i].c_str(), -1, SQLITE_TRANSIENT);
      for (int k = 0; k < 4; ++k) sqlite3_bind_int64(money, k + 2, m.slot(k < 2 ? k + 2 : k + 4));
      sqlite3_step(money);
      sqlite3_reset(money);
    }
    exec("COMMIT");
    sqlite3_finalize(acc);
    sqlite3_finalize(money);
    update = prepare("UPDATE money SET d2=?, d3=? WHERE code=?");
    // Fixed-width levels: the descendants of a code are the codes it prefixes.
    sums = prepare(
        "SELECT a.code, SUM(m.d2), SUM(m.d3), SUM(m.e2), SUM(m.e3) FROM acc a JOIN money m "
        "ON m.code >= a.code AND m.code < a.code || '~' GROUP BY a.code");
  }
  int64_t fill(const std::string& wantCode = {}) {
    int64_t found = -1, rows = 0;
    while (sqlite3_step(sums) == SQLITE_ROW) {
      ++rows;
      if (!wantCode.empty() && wantCode == reinterpret_cast<const char*>(sqlite3_column_text(sums, 0)))
        found = sqlite3_column_int64(sums, 1);
    }
    sqlite3_reset(sums);
    return wantCode.empty() ? rows : found;
  }
  void edit(const std::string& code, int64_t d2, int64_t d3) {
    sqlite3_bind_int64(update, 1, d2);
    sqlite3_bind_int64(update, 2, d3);
    sqlite3_bind_text(update, 3, code.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(update);
    sqlite3_reset(update);
  }
};

// The debit sum shown on the row of `code` after a fill.
int64_t shownDebit(const std::string& filled, const std::string& code) {
  for (const json& row : json::parse(filled))
    if (row.value("code", "") == code) return std::llround(std::stod(row.value("d2", "0")));
  return -1;
}

void BM_FillAfterEdits(benchmark::State& state) {
  TBook book;
  TSqlite peer(book);
  std::string filled;
  book.draft.FillRowsJson(book.rowsJson, filled);
  // Both sides sum the same rows: a first-level account over its 99 children and itself.
  if (shownDebit(filled, "1001") != peer.fill("1001")) {
    state.SkipWithError("the sums differ from SQLite's");
    return;
  }
  std::mt19937_64 rng(7);
  auto ours = [&] {
    for (int k = 0; k < kEdits; ++k) {
      const size_t at = size_t(rng() % book.codes.size());
      {
        std::lock_guard g(book.draft.FGate);
        book.draft.SetMoneySlots(int32_t(at), int64_t(rng() % 10000000), 0, 0, 0);
      }
      book.draft.FillRowsJson(book.rowsJson, filled);
    }
    benchmark::DoNotOptimize(filled);
  };
  auto sqlite = [&] {
    for (int k = 0; k < kEdits; ++k) {
      peer.edit(book.codes[size_t(rng() % book.codes.size())], int64_t(rng() % 10000000), 0);
      benchmark::DoNotOptimize(peer.fill());
    }
  };
  for (auto _ : state) ours();
  state.counters["ratio_vs_sqlite"] = MedianRatio(ours, sqlite, {.calls = 1, .pairs = 3});
}

BENCHMARK(BM_FillAfterEdits)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
