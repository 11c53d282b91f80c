// Report evaluation on a 5,000-account ledger of 13 months: a 1,000-call table against
// SQLite in memory (one query per call over the same ledger), list tables against a
// stable sort plus writing the list-data text, and account ranges against one pass
// over the leaves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "report/formula/calc_eval.h"
#include "report/formula/snap_eval.h"
#include "runtime/utf.h"

#if __has_include(<sqlite3.h>)
#include <sqlite3.h>
// Gates the peer struct and its benchmark, so the program still builds where the SQLite header is
// absent.
#define QH_HAVE_SQLITE 1
#endif

namespace {
constexpr uint8_t kWorkMonth = 6;
constexpr int kRoots = 50, kLeavesPerRoot = 100;

// Runs from 1001 to 1148 in steps of 3, so a parent code has four digits for all 50 roots.
std::string rootCode(int r) { return std::to_string(1001 + r * 3); }
// Appends six digits to the parent's four: leafCode(0, 1) is "1001000001". A leaf code therefore
// begins with its parent's code, which the peer's prefix queries rely on.
std::string leafCode(int r, int j) {
  char tail[8];
  std::snprintf(tail, sizeof tail, "00%04d", j);
  return rootCode(r) + tail;
}

// 50 parents of 100 ten-digit leaves each; titles repeat every 50 leaves.
TReportCalcRequest bigLedger() {
  // The fixed seed gives each benchmark the same ledger, so the SQLite peer can be checked against
  // a report evaluated from the same amounts.
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> pct(0, 99);
  std::uniform_int_distribution<int64_t> amount(1, 100000);
  TReportCalcRequest r;
  r.year = 2024;
  r.work_month = kWorkMonth;
  r.month_id = kWorkMonth;
  int32_t id = 1;
  for (int root = 0; root < kRoots; ++root) {
    TAcCodeOverInfo parent;
    // Braced lists are evaluated left to right, so the second field receives the already
    // incremented id: the first parent gets 1 and 2.
    parent.base = {id++, uint64_t(id), rootCode(root), "科目" + std::to_string(root)};
    parent.fx = root % 2 ? 2 : 1;
    parent.have_child = true;
    r.codes.push_back(parent);
    for (int j = 1; j <= kLeavesPerRoot; ++j) {
      TAcCodeOverInfo leaf;
      // With j % 50 each leaf title lands on 100 leaves, two under each parent, which supplies the
      // ties for sorting by title.
      leaf.base = {id++, uint64_t(id), leafCode(root, j), "明细" + std::to_string(j % 50)};
      leaf.fx = parent.fx;
      leaf.parent_id = parent.base.id;
      // Each side of a month is filled with a chance of 30 percent, and amount() is drawn only on
      // a hit. Adding or reordering a draw changes all later amounts.
      for (auto& m : leaf.data) {
        if (pct(rng) < 30) m.jie = amount(rng);
        if (pct(rng) < 30) m.dai = amount(rng);
      }
      r.codes.push_back(leaf);
    }
  }
  for (int i = 0; i < 100; ++i) {
    TCashFlowOverInfo f;
    f.flow_id = i + 1;
    f.flow_code = (i < 10 ? "0" : "") + std::to_string(i / 10 + 1) + std::to_string(i % 10);
    for (auto& v : f.data) v = amount(rng);
    r.cashflows.push_back(f);
  }
  return r;
}

// One call of the 1,000-call table and the SQL that computes the same sum.
struct TBenchCall {
  std::string call;
  // Index into TSqlPeer::queries as well as the call's form, so the cases of benchCalls and the
  // order of the SQL texts must change together.
  int kind;
  // First and last code of a range; b stays empty for calls that name a single code.
  std::string a, b;
};

// Cycles through five call forms, 200 calls of each. As 50 is a multiple of 5, one form meets only
// ten of the roots: form 0 gets roots 0, 5, 10 and so on.
std::vector<TBenchCall> benchCalls() {
  std::vector<TBenchCall> calls;
  for (int i = 0; i < 1000; ++i) {
    const int r = i % kRoots, j = 1 + i % 40;
    switch (i % 5) {
      case 0:
        calls.push_back({"$借方发生额(" + rootCode(r) + ")", 0, rootCode(r), ""});
        break;
      case 1:
        calls.push_back({"$累计贷方发生额(" + leafCode(r, j) + ")", 1, leafCode(r, j), ""});
        break;
      case 2:
        // j is at most 40, so the end leaf j + 50 is at most 90 and exists under the same parent;
        // the range spans 51 leaves.
        calls.push_back({"$科目借方余额(" + leafCode(r, j) + "-" + leafCode(r, j + 50) + ")", 2, leafCode(r, j),
                         leafCode(r, j + 50)});
        break;
      case 3: {
        const std::string flow = "0" + std::to_string(1 + i % 9);
        calls.push_back({"$现金流量(" + flow + ")", 3, flow, ""});
        break;
      }
      default: {
        // Clamps the end to the last root. Only r = 49 needs it and becomes a range of one parent;
        // r = 44 ends exactly at 49.
        const int r2 = std::min(r + 5, kRoots - 1);
        calls.push_back({"$贷方发生额(" + rootCode(r) + "-" + rootCode(r2) + ")", 4, rootCode(r), rootCode(r2)});
      }
    }
  }
  return calls;
}

// Numbers the cells from 1 and puts U+E796 between them, not after the last. peerTable uses the
// same numbering and separator.
std::string tableText(const std::vector<TBenchCall>& calls) {
  std::string t;
  for (std::size_t i = 0; i < calls.size(); ++i) t += (i ? "\uE796" : "") + std::to_string(i + 1) + ":" + calls[i].call;
  return t;
}

// What the driver does for a table: a snapshot context, then the evaluation.
TReportCalcResult evaluate(TReportCalcRequest& request) {
  TReportCalcSnapCtx ctx;
  BuildReportSnapCtx(ctx, request);
  TReportCalcResult result;
  // The callback holds ctx by reference, so the snapshot may be freed only after the evaluation
  // has returned.
  ReportCalcEval(result, request, [&](const std::string& call) { return EvalReportFunction(ctx, call); });
  FreeReportSnapCtx(ctx);
  return result;
}

// The snapshot is rebuilt inside evaluate, so its cost is part of the reported time; generating
// the ledger and the call text is not.
void BM_ReportTable1000Calls(benchmark::State& state) {
  TReportCalcRequest request = bigLedger();
  request.fun_info = tableText(benchCalls());
  TReportCalcResult result;
  for (auto _ : state) {
    result = evaluate(request);
    benchmark::DoNotOptimize(result.data);
  }
  // Turns a failed evaluation into a benchmark error, so its time is not reported as a result.
  // Only the last iteration's result is looked at.
  if (!result.ok) state.SkipWithError(result.carry_msg.c_str());
}
BENCHMARK(BM_ReportTable1000Calls)->Unit(benchmark::kMillisecond);

#ifdef QH_HAVE_SQLITE
// Owns the connection and one prepared statement per call kind. The constructor loads, indexes and
// prepares, so a timed sum() only binds, steps and resets.
struct TSqlPeer {
  sqlite3* db = nullptr;
  std::vector<sqlite3_stmt*> queries;

  explicit TSqlPeer(const TReportCalcRequest& r) {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "CREATE TABLE ledger(code TEXT, month INT, jie INT, dai INT);"
                 "CREATE TABLE cashflow(code TEXT, month INT, amount INT);",
                 nullptr, nullptr, nullptr);
    // One transaction around all inserts; otherwise each of the 65,000 ledger rows would be
    // committed by itself.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO ledger VALUES(?,?,?,?)", -1, &ins, nullptr);
    for (const auto& a : r.codes) {
      // Parents get no rows, so a query over a parent's prefix adds up its leaves only.
      if (a.have_child) continue;
      // Month 0 gets a row too; only the balance query (kind 2) reads it, while the cumulative one
      // starts at month 1.
      for (int m = 0; m <= 12; ++m) {
        sqlite3_bind_text(ins, 1, a.base.code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(ins, 2, m);
        sqlite3_bind_int64(ins, 3, a.data[m].jie);
        sqlite3_bind_int64(ins, 4, a.data[m].dai);
        sqlite3_step(ins);
        // A statement must be reset before parameters can be bound again for the next row.
        sqlite3_reset(ins);
      }
    }
    sqlite3_finalize(ins);
    sqlite3_prepare_v2(db, "INSERT INTO cashflow VALUES(?,?,?)", -1, &ins, nullptr);
    for (const auto& f : r.cashflows)
      for (int m = 1; m <= 12; ++m) {
        sqlite3_bind_text(ins, 1, f.flow_code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(ins, 2, m);
        sqlite3_bind_int64(ins, 3, f.data[m]);
        sqlite3_step(ins);
        sqlite3_reset(ins);
      }
    sqlite3_finalize(ins);
    // Indexes are built once over the finished tables instead of being updated per insert, and
    // ANALYZE gives the query planner its statistics.
    sqlite3_exec(db,
                 "COMMIT; CREATE INDEX ledger_code ON ledger(code, month);"
                 "CREATE INDEX cashflow_code ON cashflow(code, month); ANALYZE;",
                 nullptr, nullptr, nullptr);
    // Listed in the order of TBenchCall::kind. The numbered parameters keep the month at index 3
    // even in the query that has no ?2. The third query clips each code at zero before summing:
    // debits of 500 against credits of 700 add 0, not -200.
    for (const char* sql : {
             "SELECT COALESCE(SUM(jie),0) FROM ledger WHERE code >= ?1 AND code < ?2 AND month = ?3",
             "SELECT COALESCE(SUM(dai),0) FROM ledger WHERE code = ?1 AND month BETWEEN 1 AND ?3",
             "SELECT COALESCE(SUM(CASE WHEN d > c THEN d - c ELSE 0 END),0) FROM (SELECT SUM(jie) d, SUM(dai) c "
             "FROM ledger WHERE code BETWEEN ?1 AND ?2 AND month BETWEEN 0 AND ?3 GROUP BY code)",
             "SELECT COALESCE(SUM(amount),0) FROM cashflow WHERE code >= ?1 AND code < ?2 AND month = ?3",
             "SELECT COALESCE(SUM(dai),0) FROM ledger WHERE code >= ?1 AND code < ?2 AND month = ?3",
         }) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
      queries.push_back(st);
    }
  }
  ~TSqlPeer() {
    // Statements go first, because sqlite3_close refuses to close a connection that still has
    // unfinalized ones.
    for (auto* q : queries) sqlite3_finalize(q);
    sqlite3_close(db);
  }

  int64_t sum(const TBenchCall& c) {
    sqlite3_stmt* q = queries[std::size_t(c.kind)];
    // Digit codes: every code that begins with p lies in [p, p + ":").
    const std::string lo = c.a;
    // Kind 2 compares whole leaf codes with BETWEEN, so its end is used as it stands. For kind 4,
    // 1013-1028 becomes the range from "1013" up to "1028:", which takes in the leaves under 1028
    // because ':' sorts after '9'.
    const std::string hi = c.kind == 2 ? c.b : (c.kind == 4 ? c.b : c.a) + ":";
    sqlite3_bind_text(q, 1, lo.c_str(), -1, SQLITE_TRANSIENT);
    if (c.kind != 1) sqlite3_bind_text(q, 2, hi.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(q, 3, kWorkMonth);
    // An aggregate without an outer GROUP BY yields one row even when nothing matches, and
    // COALESCE makes that row 0.
    sqlite3_step(q);
    const int64_t v = sqlite3_column_int64(q, 0);
    // Resetting ends the current row, so the column has to be read before this.
    sqlite3_reset(q);
    return v;
  }
};

// The cell results text from the peer's sums, written as the evaluation writes it.
std::string peerTable(TSqlPeer& peer, const std::vector<TBenchCall>& calls) {
  std::string t;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const int64_t v = peer.sum(calls[i]);
    // Zero sums are left out, so the separator depends on whether text exists, not on i: sums of 0
    // and 12 give "2:12".
    if (v != 0) t += (t.empty() ? "" : "\uE796") + std::to_string(i + 1) + ":" + std::to_string(v);
  }
  return t;
}

// The database is built before the loop and stays out of the timing. Afterwards the peer's text
// must equal the report's, or the run is marked as an error, since the two times would then not
// stand for the same work.
void BM_SqlitePeer1000Calls(benchmark::State& state) {
  TReportCalcRequest request = bigLedger();
  const auto calls = benchCalls();
  TSqlPeer peer(request);
  std::string text;
  for (auto _ : state) {
    text = peerTable(peer, calls);
    benchmark::DoNotOptimize(text);
  }
  request.fun_info = tableText(calls);
  if (evaluate(request).data != text) state.SkipWithError("the peer's sums differ from the report's");
}
BENCHMARK(BM_SqlitePeer1000Calls)->Unit(benchmark::kMillisecond);
#endif

// A list over every account with five list-column formulas; by code (distinct keys) or
// by title (50 titles: ties, so the exchange sort runs).
std::string listTable(const char* field) {
  return std::string("1:[lc=1,lr=2]$列表(ac_code,") + field +
         ")\uE7962:[lc=2]$列表取数(title)\uE7963:[lc=3]$借方发生额($列表取数(code))\uE7964:[lc=4]$科目余额($列表取数("
         "code))"
         "\uE7965:[lc=5]$列表取数(id)\uE7966:[lc=6]$贷方发生额($列表取数(code))";
}

void BM_ListTable(benchmark::State& state, const char* field) {
  TReportCalcRequest request = bigLedger();
  request.fun_info = listTable(field);
  TReportCalcResult result;
  for (auto _ : state) {
    result = evaluate(request);
    benchmark::DoNotOptimize(result.data);
  }
  if (!result.ok) state.SkipWithError(result.carry_msg.c_str());
}
BENCHMARK_CAPTURE(BM_ListTable, by_code, "code")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListTable, by_title, "title")->Unit(benchmark::kMillisecond);

// The floor: the evaluated rows stable-sorted by their UTF-16 keys, then written.
void BM_ListFloor(benchmark::State& state, const char* field) {
  TReportCalcRequest request = bigLedger();
  request.fun_info = listTable(field);
  TFunctionListData list;
  // The list is evaluated and parsed once, outside the loop, so the floor holds no formula work.
  list.parse(evaluate(request).data);
  for (auto _ : state) {
    // The rows are moved out further down, so each iteration needs its own copy; making it counts
    // towards the floor's time.
    TFunctionListData copy = list;
    std::vector<std::pair<std::u16string, std::size_t>> keys;
    keys.reserve(copy.rowData.size());
    for (std::size_t i = 0; i < copy.rowData.size(); ++i) keys.emplace_back(utf8ToUtf16(copy.rowData[i].listData), i);
    // Compares the key alone, so rows with equal titles keep the order they had in the list.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<TFunctionListRow> rows;
    rows.reserve(keys.size());
    // k.second is a position in the unsorted rows, so copy.rowData must keep its order until the
    // last row has been moved.
    for (const auto& k : keys) rows.push_back(std::move(copy.rowData[k.second]));
    copy.rowData = std::move(rows);
    benchmark::DoNotOptimize(copy.asString());
  }
}
BENCHMARK_CAPTURE(BM_ListFloor, by_code, "code")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListFloor, by_title, "title")->Unit(benchmark::kMillisecond);

// Unlike the table benchmarks, this builds the snapshot once before the loop, so only the
// evaluation of the one call is timed.
void BM_BalanceRange(benchmark::State& state, const char* call) {
  TReportCalcRequest request = bigLedger();
  TReportCalcSnapCtx ctx;
  BuildReportSnapCtx(ctx, request);
  for (auto _ : state) benchmark::DoNotOptimize(EvalBalanceFunction(ctx, call, 2019));
}
// Both ranges span the whole ledger: this one through the four-digit parent codes, the next
// through the ten-digit leaf codes.
BENCHMARK_CAPTURE(BM_BalanceRange, four_digit, "$科目余额(1000-9999)")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BalanceRange, ten_digit, "$科目余额(1000000000-9999999999)")->Unit(benchmark::kMicrosecond);

// The floor: one pass over the leaves adding each one's signed balance.
void BM_BalanceFloor(benchmark::State& state) {
  TReportCalcRequest request = bigLedger();
  for (auto _ : state) {
    int64_t sum = 0;
    int direction = -1;
    for (const auto& a : request.codes) {
      if (a.have_child) continue;
      // The first leaf sets the direction for the whole sum. It belongs to root 0 with fx 1, so
      // jie - dai is added for every leaf, including those whose own fx is 2.
      if (direction < 0) direction = a.fx;
      // Starts at month 0 and includes the work month, seven entries per leaf.
      for (int m = 0; m <= kWorkMonth; ++m)
        sum += direction == 1 ? a.data[m].jie - a.data[m].dai : a.data[m].dai - a.data[m].jie;
    }
    benchmark::DoNotOptimize(std::to_string(sum));
  }
}
BENCHMARK(BM_BalanceFloor)->Unit(benchmark::kMicrosecond);
}  // namespace

// Expands to main(), so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
