// Voucher list queries and the gap report against their floors, each as a ratio:
// - the main query over 50,000 vouchers in each of 3 years (filter, sort, page of 50) against
//   SQLite in memory with an index on year, month, word and number, same filter, count, sort
//   and page over the same rows;
// - the entry-line memo search over 300,000 lines, first run (scan) and repeated run (hot
//   word), against SQLite LIKE over the same normalised memos;
// - getDocumentNoGapInfoJson with 10,000 and 50,000 numbers in use against one pass over a
//   sorted vector of the same numbers writing the gap list, asked again as it stands and after
//   a change mark on the voucher slot.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>

#include "bench/bench_timing.h"
#include "bench/doc_book.h"
#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "runtime/log.h"

namespace {

constexpr int32_t kShop = TDocBenchBook::kShop;
constexpr uint16_t kYear = TDocBenchBook::kYear;

// The open year's voucher index counts as complete: no query waits for an index page.
struct TBook : TDocBenchBook {
  TBook() { views.markDocCoverYearComplete(kYear, 1, 0); }
};

// month runs from 1 to 12 and pzz from 1 to 3 in the generated data. id is unique within one
// year's slot only.
struct TVoucher {
  int32_t id, month, pzz, no;
};

// Works in two passes. The first merges one index row per voucher; the second, under FLock, gives
// each row its body and marks the data as present. The second pass dereferences getCachIndex
// without a check, so each id must have been merged before.
void fillSlot(TBook& book, TCashSceneData& s, uint16_t year, const std::vector<TVoucher>& vouchers,
              const std::function<std::string(const TVoucher&)>& body) {
  // A voucher {7, 3, 1, 42} becomes "I7|E900007|month:3|document_pzzid:1|document_no:42|status:1".
  for (const TVoucher& d : vouchers)
    book.engine.mergeIndexRow(kShop, year, &s,
                              "I" + std::to_string(d.id) + "|E" + std::to_string(900000 + d.id) + "|month:" +
                                  std::to_string(d.month) + "|document_pzzid:" + std::to_string(d.pzz) +
                                  "|document_no:" + std::to_string(d.no) + "|status:1",
                              true);
  std::lock_guard lock(s.FLock);
  for (const TVoucher& d : vouchers) {
    TCashDataNode* row = s.getCachIndex(d.id, false);
    row->setData(body(d));
    // The flag is assigned, not or-ed, so it ends up as exactly this value whatever the merge or
    // setData left there.
    row->d.base.flag = cdf_DataPresent;
  }
}

// The same seed gives the same vouchers on every run, so the ratios of two runs rest on equal
// data. Ids count from 1 for each call. Seed 7 starts with x = 3429651764, which gives voucher {1,
// 2, 1, 3236}. Numbers may repeat within a month.
std::vector<TVoucher> vouchersOf(int32_t count, uint32_t seed) {
  std::vector<TVoucher> out;
  uint32_t x = seed;
  for (int32_t i = 0; i < count; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The fields are taken
    // from shifted values because the lowest bits of such a generator repeat after very few steps.
    x = x * 1103515245u + 12345u;
    out.push_back({i + 1, int32_t(1 + (x >> 8) % 12), int32_t(1 + (x >> 16) % 3), int32_t(1 + (x >> 4) % 5000)});
  }
  return out;
}

// Owns the connection. Statements belong to the caller and have to be finalized before this object
// goes out of scope, since sqlite3_close refuses to close a connection that still has one.
struct TSqlite {
  sqlite3* db = nullptr;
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
  // Adds up the first column so that every result row is really read, then resets the statement so
  // the next pair can run it again. For a COUNT(*) statement the sum is the count itself.
  int64_t stepAll(sqlite3_stmt* st) {
    int64_t n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) n += sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
    return n;
  }
};

void BM_MainQuery(benchmark::State& state) {
  TBook book;
  TSqlite peer;
  peer.exec("CREATE TABLE v(year INTEGER, month INTEGER, pzz INTEGER, no INTEGER, id INTEGER)");
  // The index order matches the start of the page query's ORDER BY, so SQLite can read the rows
  // nearly sorted; only vouchers with equal numbers still need ordering by id.
  peer.exec("CREATE INDEX v_ix ON v(year, month, pzz, no)");
  sqlite3_stmt* ins = peer.prepare("INSERT INTO v VALUES(?,?,?,?,?)");
  // One transaction around all 150,000 inserts spares a commit for each row.
  peer.exec("BEGIN");
  // The year doubles as the seed, so the three years hold different vouchers under the same ids, 1
  // to 50,000.
  for (uint16_t year : {uint16_t(2022), uint16_t(2023), kYear}) {
    const std::vector<TVoucher> vouchers = vouchersOf(50000, year);
    // The open year lives in the engine's own slot. Its handle pairs an empty handle with the
    // slot's address, the aliasing form of a shared pointer, so it does not take over ownership.
    // The earlier years get their slots from the views object.
    TCashSlotHandle target = year == kYear ? TCashSlotHandle(TCashSlotHandle(), &book.slot())
                                           : book.views.ensureViewYearSlotOfScene(year, cs_ac_document_main);
    fillSlot(book, *target, year, vouchers, [](const TVoucher& d) { return "I" + std::to_string(d.id) + "|memo:x"; });
    if (year != kYear) book.views.markDocYearPrepared(year);
    for (const TVoucher& d : vouchers) {
      sqlite3_bind_int(ins, 1, year);
      sqlite3_bind_int(ins, 2, d.month);
      sqlite3_bind_int(ins, 3, d.pzz);
      sqlite3_bind_int(ins, 4, d.no);
      sqlite3_bind_int(ins, 5, d.id);
      sqlite3_step(ins);
      // A stepped statement must be reset before values can be bound to it again.
      sqlite3_reset(ins);
    }
  }
  peer.exec("COMMIT");
  sqlite3_finalize(ins);
  // The month bounds cut only the first and the last year: March 2022 to September 2024, which is
  // 10 + 12 + 9 = 31 months, and not March to September of each year. The years are written out
  // here and have to follow the loop above.
  sqlite3_stmt* count = peer.prepare(
      "SELECT COUNT(*) FROM v WHERE year BETWEEN 2022 AND 2024 AND NOT (year=2022 AND month<3) AND NOT (year=2024 AND "
      "month>9) AND pzz=1");
  // OFFSET 100 LIMIT 50 is page 3 at 50 rows a page, (3 - 1) * 50 = 100, the same page the cached
  // query asks for.
  sqlite3_stmt* page = peer.prepare(
      "SELECT id FROM v WHERE year BETWEEN 2022 AND 2024 AND NOT (year=2022 AND month<3) AND NOT (year=2024 AND "
      "month>9) AND pzz=1 ORDER BY year, month, pzz, no, id LIMIT 50 OFFSET 100");
  const std::string where = "year>=2022&year<=2024&month>=3&month<=9&document_pzzid=1";
  size_t rows = 0;
  double ratio = 0;
  for (auto _ : state)
    ratio = MedianRatio(
        [&] {
          book.views.runQueryDocumentMainInLink(where, 3, 50, 0,
                                                [&](const std::vector<TCashDataNode>& r, int32_t, const std::string&) {
                                                  rows = r.size();
                                                });
          // Stays inside the timed step, so whatever the query leaves to the engine's commands is
          // counted too.
          book.engine.runCommand();
        },
        [&] {
          // The peer needs both statements, because the page alone would not pay for counting all
          // matches.
          benchmark::DoNotOptimize(peer.stepAll(count));
          benchmark::DoNotOptimize(peer.stepAll(page));
        },
        {.pairs = 5, .clock = TBenchClock::ThreadCpu});
  sqlite3_finalize(count);
  sqlite3_finalize(page);
  state.counters["rows"] = double(rows);
  // First step over second: a value below 1 means the cached query took less CPU time than SQLite.
  state.counters["query_per_sqlite"] = ratio;
}
// One iteration is enough, as MedianRatio does the repeating; more would only repeat the whole
// measurement.
BENCHMARK(BM_MainQuery)->Iterations(1)->Unit(benchmark::kMillisecond);

// range(0): 0 first run (scan), 1 repeated run (hot word).
void BM_FenluMemoSearch(benchmark::State& state) {
  const bool repeated = state.range(0) == 1;
  TBook book;
  const std::vector<TVoucher> vouchers = vouchersOf(60000, 7);
  // Makes 1,000 different memos. The search word 品42号 fits only the value 42, since 142 gives
  // 品142号. Each k meets 42 for one id in every 1,000, so 60 * 5 = 300 of the 300,000 lines match;
  // voucher 6 with k = 0 is the first, 6 * 7 = 42.
  auto memo = [](int32_t id, int k) { return "用品" + std::to_string((id * 7 + k) % 1000) + "号"; };
  fillSlot(book, book.slot(), kYear, vouchers, [&](const TVoucher& d) {
    std::string lines;
    for (int k = 0; k < 5; ++k)
      lines += std::string(k ? "," : "") + "{\"jf\":" + std::to_string(d.id * 10 + k) + ",\"jg\":" +
               std::to_string(1 + k) + ",\"jj\":\"1.25\",\"jk\":1,\"jh\":\"" + memo(d.id, k) + "\"}";
    return "I" + std::to_string(d.id) + "|hb:" + std::to_string(d.month) + "|fenlu:[" + lines + "]";
  });
  std::vector<int32_t> ids;
  for (const TVoucher& d : vouchers) ids.push_back(d.id);
  // 60,000 ids go out in 30 calls of 2,000; std::min keeps the end of the last slice within the
  // vector.
  for (size_t i = 0; i < ids.size(); i += 2000)
    book.views.runExtractDocumentQueryFenluInLink(
        std::vector<int32_t>(ids.begin() + std::ptrdiff_t(i), ids.begin() + std::ptrdiff_t(std::min(ids.size(), i + 2000))),
        kYear);
  // Comes after the last batch because the months are mixed over the ids, so no month is complete
  // earlier.
  for (uint8_t m = 1; m <= 12; ++m) book.views.docQueryRecheckExtractedAll(kYear, m);
  TSqlite peer;
  peer.exec("CREATE TABLE l(year INTEGER, month INTEGER, doc INTEGER, fenlu INTEGER, memo TEXT)");
  // The literal 2024 has to stay equal to kYear.
  sqlite3_stmt* ins = peer.prepare("INSERT INTO l VALUES(2024,?,?,?,?)");
  peer.exec("BEGIN");
  for (const TVoucher& d : vouchers)
    for (int k = 0; k < 5; ++k) {
      const std::string m = memo(d.id, k);
      sqlite3_bind_int(ins, 1, d.month);
      sqlite3_bind_int(ins, 2, d.id);
      sqlite3_bind_int(ins, 3, d.id * 10 + k);
      // m is gone at the end of each pass while a binding outlives sqlite3_reset, so SQLite is
      // told to keep its own copy.
      sqlite3_bind_text(ins, 4, m.c_str(), int(m.size()), SQLITE_TRANSIENT);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
  peer.exec("COMMIT");
  sqlite3_finalize(ins);
  // A pattern that starts with % cannot use an index, so SQLite reads every line.
  sqlite3_stmt* search = peer.prepare(
      "SELECT COUNT(*) FROM (SELECT doc FROM l WHERE memo LIKE '%品42号%' ORDER BY year, month, doc, fenlu)");
  const std::string where = "year=2024&memo=品42号";
  size_t rows = 0;
  auto run = [&] {
    // Cleared first, so that a run which delivers nothing reports 0 and not the count of the run
    // before.
    rows = 0;
    book.views.runQueryDocumentFenluInLink(where, 1, 50, 0,
                                           [&](const std::vector<TCashDataNode>& r, int32_t, const std::string&) {
                                             rows = r.size();
                                           });
    book.engine.runCommand();
  };
  // An untimed first search lets the timed ones find the word already hot.
  if (repeated) run();
  double ratio = 0;
  for (auto _ : state)
    ratio = MedianRatio(
        [&] {
          // The last result is dropped in both modes, otherwise a repeated search could be
          // answered from it. Only the scan mode also drops the hot words; their lock is released
          // before run() starts.
          book.views.resetDocQueryLastResult();
          if (!repeated) {
            std::lock_guard lock(book.views.FDocQuery.FDocQueryLock);
            book.views.freeDocQueryHotWords();
          }
          run();
        },
        [&] { benchmark::DoNotOptimize(peer.stepAll(search)); },
        {.pairs = 5, .clock = TBenchClock::ThreadCpu});
  sqlite3_finalize(search);
  state.counters["rows"] = double(rows);
  state.counters[repeated ? "hot_per_like" : "scan_per_like"] = ratio;
}
BENCHMARK(BM_FenluMemoSearch)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// range(0): numbers in use (the voucher slot's rows); range(1): 1 when a change mark on the
// slot comes before each report, as after a voucher was saved.
void BM_GapReport(benchmark::State& state) {
  TBook book;
  const int32_t count = int32_t(state.range(0));
  const bool changed = state.range(1) == 1;
  std::vector<TVoucher> vouchers;
  std::vector<int32_t> used;
  // Leaves out each multiple of 7, so there is one gap after every six numbers. 10,000 numbers in
  // use end at 11,666 with 1,666 gaps; 50,000 end at 58,333 with 8,333.
  for (int32_t n = 1; int32_t(used.size()) < count; ++n)
    if (n % 7 != 0) {
      used.push_back(n);
      // The id counts vouchers, not numbers: number 8 belongs to voucher 7.
      vouchers.push_back({int32_t(used.size()), 5, 1, n});
    }
  fillSlot(book, book.slot(), kYear, vouchers, [](const TVoucher& d) { return "I" + std::to_string(d.id); });
  size_t size = 0;
  double ratio = 0;
  for (auto _ : state)
    ratio = MedianRatio(
        [&] {
          if (changed) {
            // The lock covers the mark alone and is released before the report is asked for.
            std::lock_guard lock(book.slot().FLock);
            book.slot().markChanged();
          }
          size = book.views.getDocumentNoGapInfoJson(1).size();
        },
        [&] {
          std::string gaps;
          // Starting at 0 makes a missing number 1 count as a gap. After 6 comes 8, and the inner
          // loop writes 7.
          int32_t prev = 0;
          for (int32_t n : used) {
            for (int32_t g = prev + 1; g < n; ++g) gaps += (gaps.empty() ? "" : ",") + std::to_string(g);
            prev = n;
          }
          benchmark::DoNotOptimize(gaps.size());
        },
        {.pairs = 7, .clock = TBenchClock::ThreadCpu});
  state.counters["json_bytes"] = double(size);
  state.counters["report_per_pass"] = ratio;
}
BENCHMARK(BM_GapReport)
    ->Args({10000, 0})
    ->Args({50000, 0})
    ->Args({10000, 1})
    ->Args({50000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
