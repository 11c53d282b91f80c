// Script built-ins: finding and calling a built-in by name against a hash map of lower-cased
// names and a direct call (the floor); and the free-number search of a new account code
// against sorting the same numbers and one scan. Ratios: ours over the peer.
//   dispatch: 10^6 calls of mixed-case built-in names with trivial handlers
//   gap:      a level of 10^6 used numbers out of 10^7 (a rule digit of 7)
//   chart:    GetNewAcCode's routine for a new top-level code on a 5,000-account engine chart,
//             against std::sort of the same level's numbers and one scan
//   save:     saveToCash's routine adding 2,000 department rows under a parent (the row handed to
//             the cache and applied), against SQLite in memory looking up the parent and
//             inserting the row in one transaction per row
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

#include <mutex>

#include "bench/bench_timing.h"
#include "cache/cash_engine.h"
#include "cache/scene_store.h"
#include "cache/views/cash_data_views.h"
#include "cache/views/script_save.h"
#include "runtime/log.h"
#include "builtins/account_codes.h"
#include "script/function_names.h"
#include "script/js_call.h"
#include "script/script_hooks.h"
#include "script/script_records.h"

namespace {
// Calls made by each side in one iteration. The loops cycle through the eight entries of names(),
// so each spelling is called 125,000 times.
constexpr int kCalls = 1000000;

// The least page the script hooks accept: variable reads and writes report failure, no script
// function is found, and only FJsData hands out something real.
class TBenchPage : public TScriptPage {
 public:
  TJsValue data;
  TJsValue* FJsData() override { return &data; }
  bool getHtmlValValue(TFunction*, const std::string&, std::string&, std::string&) override { return false; }
  bool getHtmlValValue(TFunction*, const std::string&) override { return false; }
  bool setHtmlValValue(TFunction*, const std::string&, const std::string&) override { return false; }
  TFunction* getOneFunction(const std::string&) override { return nullptr; }
  void callJavaScriptFunction(TFunction*, const std::vector<std::string>&) override {}
  std::string getJavaScriptFunctionResult(const std::string&) override { return {}; }
};

// Every entry must end in exactly "()", because install and BM_BuiltinDispatch cut the last two
// characters to get the bare name: "GetNewAcCode()" becomes "GetNewAcCode". Two built-ins appear
// in two spellings, so the eight entries lower-case to six map keys.
const std::vector<std::string>& names() {
  static const std::vector<std::string> n = {"GetNewAcCode()", "getnewaccode()", "DOCUMENTCURID()",
                                             "documentCurId()", "getCashDataCount()", "GETUSERINFO()",
                                             "saveToCash()",    "AcCodeSiblingTitleExists()"};
  return n;
}

// The hook captures the page by reference and stays installed after this returns, so the page must
// outlive every script call made through it.
void install(TBenchPage& page) {
  TScriptHooks h;
  h.curHtml = [&page] { return borrowedScriptPage(&page); };
  installScriptHooks(std::move(h));
  for (const std::string& call : names()) {
    const TFunctionSystemName id = functionSystemIdOfName(call.substr(0, call.size() - 2));
    // Names that resolve to an id of zero or below get no handler. The handler does as little as
    // the peers' lambdas, leaving the lookup as the main cost.
    if (int(id) > 0) setSystemFunctionHandler(id, [](std::string& r, TFunction*, const std::string&) { r = "1"; });
  }
}

// Times three sides one after another in each iteration: runOne on the call text, a hash map
// lookup, and a direct call. The page is static because the installed hook still refers to it when
// the function ends.
void BM_BuiltinDispatch(benchmark::State& state) {
  static TBenchPage page;
  install(page);
  TFunction func;
  std::unordered_map<std::string, std::function<void(std::string&)>> byName;
  for (const std::string& call : names()) {
    std::string lower = call.substr(0, call.size() - 2);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    byName[lower] = [](std::string& r) { r = "1"; };
  }
  const auto direct = [](std::string& r) { r = "1"; };
  const size_t count = names().size();
  double oursSum = 0, mapSum = 0, floorSum = 0;
  for (auto _ : state) {
    const double ours = SecondsOf([&] {
      for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(runOne(&func, names()[size_t(i) % count]));
    });
    const double map = SecondsOf([&] {
      for (int i = 0; i < kCalls; ++i) {
        const std::string& call = names()[size_t(i) % count];
        // Cutting and lower-casing the name belongs to the peer's timed work, since the map holds
        // only lower-cased keys and the calls arrive in mixed case.
        std::string lower = call.substr(0, call.size() - 2);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        std::string r;
        if (auto it = byName.find(lower); it != byName.end()) it->second(r);
        benchmark::DoNotOptimize(r);
      }
    });
    const double floor = SecondsOf([&] {
      for (int i = 0; i < kCalls; ++i) {
        std::string r;
        direct(r);
        benchmark::DoNotOptimize(r);
      }
    });
    oursSum += ours;
    mapSum += map;
    floorSum += floor;
  }
  ReportPerIteration(state, oursSum, mapSum, "ours_s", "map_s", "x_map", 1);
  // The second ratio, ours over the direct call; the zero check avoids a division by an empty
  // floor time.
  state.counters["x_direct"] = floorSum > 0 ? oursSum / floorSum : 0;
}
BENCHMARK(BM_BuiltinDispatch)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_AcCodeGap(benchmark::State& state) {
  constexpr uint64_t kMax = 9999999;
  std::vector<uint64_t> used(1000000);
  std::mt19937_64 rng(7);
  for (size_t i = 0; i < used.size(); ++i) used[i] = i + 1;
  // Index 500000 holds the value 500001, so 999,999 numbers remain and 500001 is the smallest one
  // missing.
  used.erase(used.begin() + 500000);  // the gap sits in the middle
  // Without the shuffle std::sort would get input already in order. The fixed seed gives the same
  // order in every run.
  std::shuffle(used.begin(), used.end(), rng);
  double ours = 0, peer = 0;
  for (auto _ : state) {
    ours += SecondsOf([&] {
      // Both sides copy inside their timed part, so the cost falls on each alike and the shuffled
      // original is kept for the next iteration.
      std::vector<uint64_t> copy = used;
      benchmark::DoNotOptimize(smallestFreeNumber(copy, kMax));
    });
    peer += SecondsOf([&] {
      std::vector<uint64_t> copy = used;
      std::sort(copy.begin(), copy.end());
      // On sorted input want steps up with each match. After 500000 it becomes 500001, the next
      // number is 500002, and nothing matches from there to the end.
      uint64_t want = 1;
      for (uint64_t n : copy)
        if (n == want) ++want;
      benchmark::DoNotOptimize(want);
    });
  }
  ReportPerIteration(state, ours, peer, "ours_s", "sort_scan_s", "ratio", 1);
}
BENCHMARK(BM_AcCodeGap)->Iterations(5)->Unit(benchmark::kMillisecond);
// A real engine and views with every scene's slot on book 1234 of 2024, logging quiet.
struct TBenchBook {
  // Declared before the views, which are built on it, so it is also destroyed after them.
  TCashData engine{false};
  TCashDataViews views{engine};
  TBenchBook() {
    LogLevel = 1;
    engine.setViewHooks(&views);
    engine.FShopID = 1234;
    engine.FYear = 2024;
    // Each slot gets the shop and year that cashSceneTier gives for its scene, set under the
    // slot's own lock. This must come before the first row() call, which reads both back from the
    // slot.
    for (int32_t k = 0; k < kCashSceneCount; ++k) {
      int32_t shop = 0;
      uint16_t year = 0;
      cashSceneTier(k, 1234, 2024, shop, year);
      TCashSceneData& slot = *engine.sceneSlot(k);
      std::lock_guard g(slot.FLock);
      slot.setBookYear(shop, year);
    }
    row(cs_config_data, "I21|E21|key:ac_book_bm|value:42");
  }
  ~TBenchBook() {
    // Unhooks the views while both members still exist; the members are destroyed only after this
    // body ends.
    engine.setViewHooks(nullptr);
    LogLevel = 2;
  }
  // Merges one row text into the scene's slot, under the shop and year the slot already carries.
  bool row(TCashSceneStyle scene, const std::string& text) {
    TCashSceneData& s = *engine.sceneSlot(scene);
    return engine.mergeIndexRow(s.FShop_id, s.FYear, &s, text, true);
  }
};

// Builds the chart through the engine's own merge, checks the expected answer once, then times 200
// allocations against 200 sorts and scans of the top-level numbers.
void BM_NewAcCodeOnAChart(benchmark::State& state) {
  TBenchBook book;
  book.row(cs_ac_code_type, "I1|E6101|T资产|header:1");
  // 900 top-level asset accounts (1001-1900 without 1450), 4,100 children under the first 410.
  std::vector<uint64_t> topNumbers;
  int32_t id = 1, accounts = 0;
  std::vector<int32_t> tops;
  for (int n = 1; n <= 901 && accounts < 900; ++n) {
    if (n == 450) continue;
    // Pads n to three digits after the leading 1: 7 gives 1007, 45 gives 1045, and 901 gives 1901,
    // the 900th account because 450 is left out.
    const std::string code = "1" + std::string(n < 10 ? "00" : n < 100 ? "0" : "") + std::to_string(n);
    book.row(cs_ac_code, "I" + std::to_string(id) + "|E" + std::to_string(5000 + id) + "|L1|C" + code + "|P0|T科目" +
                             std::to_string(id) + "|code_type:1");
    // The peer gets the bare number without the leading 1, so its scan ends at 450 where ours
    // returns 1450.
    topNumbers.push_back(uint64_t(n));
    tops.push_back(id);
    ++id;
    ++accounts;
  }
  for (size_t t = 0; t < 410 && accounts < 5000; ++t) {
    // Reads the parent back from the engine for its code, which starts each child's code: under
    // 1001, k = 3 gives 100103 and k = 10 gives 100110. Ids run on from the top-level accounts,
    // and 410 parents with ten children each bring the total to 5,000.
    const TCashDataNode parent = book.engine.getCashIndexExByID(cs_ac_code, tops[t], true);
    for (int k = 1; k <= 10 && accounts < 5000; ++k, ++id, ++accounts)
      book.row(cs_ac_code, "I" + std::to_string(id) + "|E" + std::to_string(5000 + id) + "|L2|C" +
                               parent.strValue.level_code + (k < 10 ? "0" : "") + std::to_string(k) + "|P" +
                               std::to_string(tops[t]) + "|T下级" + std::to_string(id) + "|code_type:1");
  }
  // 450 is the only number missing between 1 and 901, so any other code means the chart was not
  // built as intended, and the run is marked as failed before timing.
  if (AllocAcCode(0, 1) != "1450") state.SkipWithError(("unexpected code " + AllocAcCode(0, 1)).c_str());
  std::mt19937_64 rng(3);
  std::shuffle(topNumbers.begin(), topNumbers.end(), rng);
  double ours = 0, peer = 0;
  constexpr int kRounds = 200;
  for (auto _ : state) {
    ours += SecondsOf([&] {
      for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(AllocAcCode(0, 1));
    });
    peer += SecondsOf([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::vector<uint64_t> copy = topNumbers;
        std::sort(copy.begin(), copy.end());
        uint64_t want = 1;
        for (uint64_t n : copy)
          if (n == want) ++want;
        benchmark::DoNotOptimize(want);
      }
    });
  }
  ReportPerIteration(state, ours, peer, "ours_s", "sort_scan_s", "ratio", 1);
  state.counters["accounts"] = accounts;
}
BENCHMARK(BM_NewAcCodeOnAChart)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SaveTreeRow(benchmark::State& state) {
  constexpr int kRows = 2000;
  double ours = 0, peer = 0;
  for (auto _ : state) {
    {
      // A new book for each iteration, so the 2,000 rows always go under a department scene
      // holding only row 12. Building and destroying it stays outside the timing.
      TBenchBook book;
      book.row(cs_conf_department, "I12|E9012|L1|C12|P0|T生产部");
      ours += SecondsOf([&] {
        for (int i = 0; i < kRows; ++i) {
          TScriptSaveCall call;
          call.args = {"conf_department", "", "in", "0", "0", ""};
          call.inputRowText = "T车间" + std::to_string(i) + "|P12";
          benchmark::DoNotOptimize(jsScriptSaveToCash(call).id);
          // Runs inside the timed loop after each save, so ours pays for applying every row
          // singly, as the peer pays for a commit per row.
          book.engine.runCommand();
        }
      });
    }
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "CREATE TABLE dept(id INTEGER PRIMARY KEY, code TEXT, parent INTEGER, level INTEGER, title TEXT);"
                 "INSERT INTO dept VALUES(12, '12', 0, 1, '生产部');",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *find = nullptr, *insert = nullptr;
    // Both statements are prepared once, outside the timing, so the peer's time has no SQL
    // compilation in it.
    sqlite3_prepare_v2(db, "SELECT code, level FROM dept WHERE id=?", -1, &find, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO dept(code, parent, level, title) VALUES(?, ?, ?, ?)", -1, &insert, nullptr);
    peer += SecondsOf([&] {
      for (int i = 0; i < kRows; ++i) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_bind_int(find, 1, 12);
        std::string code;
        int level = 0;
        if (sqlite3_step(find) == SQLITE_ROW) {
          // Copied into a string because SQLite's text pointer is no longer valid after the reset
          // below.
          code = reinterpret_cast<const char*>(sqlite3_column_text(find, 0));
          level = sqlite3_column_int(find, 1);
        }
        sqlite3_reset(find);
        const std::string title = "车间" + std::to_string(i);
        // Gives each child its own code under the parent's: 12-1000000001 for the first row and
        // 12-1000002000 for the last.
        const std::string childCode = code + "-" + std::to_string(1000000001 + i);
        sqlite3_bind_text(insert, 1, childCode.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, 12);
        sqlite3_bind_int(insert, 3, level + 1);
        sqlite3_bind_text(insert, 4, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // A statement must be reset before new values can be bound to it in the next round.
        sqlite3_reset(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      }
    });
    // Statements go before the connection, since sqlite3_close refuses to close while any is still
    // open.
    sqlite3_finalize(find);
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }
  ReportPerIteration(state, ours, peer, "ours_s", "sqlite_s", "ratio", 1);
}
BENCHMARK(BM_SaveTreeRow)->Iterations(3)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
