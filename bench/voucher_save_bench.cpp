// A save of a new 200-line voucher through the worker's saveDocument, its checks, the word and
// account look-ups and the write queued for the server on the real engine, until the page hears
// "onDocumentSaveDone(0)"; against SQLite in memory inserting the same header and 200 entry rows
// in one transaction. ratio: our time over SQLite's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "bench/bench_timing.h"
#include "bench/doc_book.h"
#include "cache/scene_store.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcl.h"
#include "page/model/page_hooks.h"
#include "page/model/record_pools.h"
#include "script/script_records.h"
#include "voucher/document_base.h"
#include "voucher/document_thread.h"

namespace {

// An even number, so the lines split into equal halves of debit and credit.
constexpr int kLines = 200;
// These ids must match the I21 and I29 account rows put into the cache below.
constexpr int32_t kCash = 21, kIncome = 29;

// The voucher page: keeps the last page function called and its first argument.
class TSavePage : public TPageModelPage {
 public:
  bool getClassStyle(const std::string&, const std::string&, std::string&) override { return false; }
  bool haveOneStyleInClass(const std::string&, const std::string&) override { return false; }
  // Every name is answered with the same record, renamed on each call. The pointer stays valid
  // while the page lives, but an earlier caller's record then shows the newest name.
  PTFunction getOneFunction(const std::string& name) override {
    FLast.name = name;
    return &FLast;
  }
  void callJavaScriptFunction(PTFunction function, const std::vector<std::string>& params) override {
    // The text is the function's name with its first argument in brackets, or empty brackets
    // without arguments. It is written before answered is set, so a reader who sees the flag finds
    // the text complete.
    answer = function->name + "(" + (params.empty() ? "" : params[0]) + ")";
    answered = true;
  }
  bool hasJsData() override { return true; }
  bool hasJsDataRoot() override { return true; }
  std::atomic<bool> answered{false};
  std::string answer;

 private:
  TFunction FLast{};
};

// Owns one in-memory database; exec throws on an SQL error, so a bad schema stops the benchmark
// instead of giving a false ratio.
struct TSqlite {
  sqlite3* db = nullptr;
  TSqlite() { sqlite3_open(":memory:", &db); }
  ~TSqlite() { sqlite3_close(db); }
  void exec(const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  }
};

// Puts one index row into a scene and then gives it its data text. The text must open with one
// letter, the id and a bar: in "I21|E5021" the bar is at 3, so two characters from position 1 give
// 21.
void row(TCashData& engine, TCashSceneStyle scene, const std::string& text, const std::string& body) {
  TCashSceneData& s = *engine.sceneSlot(scene);
  // Shop and year are read from the slot, so setBookYear must have run for the scene before a row
  // is added.
  engine.mergeIndexRow(s.FShop_id, s.FYear, &s, text, true);
  std::lock_guard lock(s.FLock);
  // A row with its data text answers the save's look-up at once, as a warm cache does.
  const int32_t id = std::stoi(text.substr(1, text.find('|') - 1));
  if (TCashDataNode* r = s.getCachIndex(id, false)) r->setData(body);
}

// Both sides build their memos here, so they store the same text.
std::string memoOf(int i) { return "收回甲公司货款第" + std::to_string(i) + "笔"; }

void BM_SaveVoucher(benchmark::State& state) {
  TDocBenchBook book;
  // The same user number appears in the shop user row and as the voucher's person_write.
  g_user = 7;
  g_shop = TDocBenchBook::kShop;
  for (int32_t scene = 0; scene < kCashSceneCount; ++scene) {
    int32_t shop = 0;
    uint16_t year = 0;
    // The shop and year a slot is filed under depend on its scene, so they are worked out per
    // scene and not set to the book's own values throughout.
    cashSceneTier(scene, TDocBenchBook::kShop, TDocBenchBook::kYear, shop, year);
    TCashSceneData& slot = *book.engine.sceneSlot(TCashSceneStyle(scene));
    std::lock_guard lock(slot.FLock);
    slot.setBookYear(shop, year);
  }
  // The book's period (from 2023-01-01, working in May 2024) bounds the voucher's date.
  row(book.engine, cs_shop_user, "I11|E11|T账套|user_id:7|shop_id:1234|date:2023-01-01_2024_5|ismanage:1", "");
  row(book.engine, cs_ac_code, "I21|E5021|L1|C1001|P0|T库存现金|code_type:1", "code:1001|title:库存现金");
  row(book.engine, cs_ac_code, "I29|E5029|L1|C6001|P0|T主营业务收入|code_type:1", "code:6001|title:主营业务收入");
  // Id 1 is the word that each fresh voucher names in document_pzzid.
  row(book.engine, cs_ac_document_type, "I1|E6001|T记|pzz:记", "pzz:记");
  SetUpDocumentPool();
  g_htmlPool = new THtmlPool;
  g_cPool.init();
  g_domTree.init();
  InitAtferEventList();
  auto page = std::make_shared<TSavePage>();
  g_pageModelHooks.hostExists = [] { return true; };
  g_pageModelHooks.CurHtml = [&page]() -> std::shared_ptr<TPageModelPage> { return page; };
  // The callback runs at once on the calling thread with no arguments, since there is no browser
  // here to deliver the event later.
  g_pageModelHooks.addOneJsEvent = [](TFunctionSystemName, std::vector<std::string>, TJsEventCallback callback,
                                      int32_t) {
    if (callback) callback({});
  };
  {
    // No thread is started; the loop in ours drives the worker and the engine by turns.
    TDocumentTHread worker({.startThread = false});
    worker.FEnable = true;
    worker.FDecimalDigitsMoney = 2;
    // The lines name their accounts by client serial, so these are looked up once the account rows
    // are in the cache.
    const uint64_t cashSn = book.engine.Id2ClientSn(cs_ac_code, kCash);
    const uint64_t incomeSn = book.engine.Id2ClientSn(cs_ac_code, kIncome);
    // A new voucher of 100 debit and 100 credit lines, as typed.
    auto fresh = [&] {
      TDocumentTHread::TDocGuard g(worker);
      TDocumentData& d = worker.FDocumentData;
      // Lines and id are cleared because the document still holds the voucher of the previous
      // call; id 0 makes each save one of a new voucher.
      d.clearFenLu();
      d.id = 0;
      d.status = 0;
      d.year = TDocBenchBook::kYear;
      d.month = 5;
      d.document_pzzid = 1;
      d.time_write = "2024-05-06";
      d.person_write = 7;
      d.tick_count = 2;
      for (int i = 0; i < kLines; ++i) {
        PTFenLu L = d.addFenLu();
        L->memo = memoOf(i);
        L->b.code_sn = i % 2 ? incomeSn : cashSn;
        (i % 2 ? L->b.money_64_D : L->b.money_64_J) = 1234500 + (i / 2);
      }
      d.fenluIndex = 0;
      worker.setEditModelStatus(true);
    };
    std::string failure;
    const auto ours = [&] {
      fresh();
      // The flag is cleared before the save starts, or the answer to the previous call would end
      // the loop at once.
      page->answered = false;
      worker.saveDocument(1);
      // Each round lets the engine handle its commands and then the worker its own, until the page
      // is answered. The limit of 1,000 rounds ends a save that gets no answer.
      for (int round = 0; round < 1000 && !page->answered; ++round) {
        book.engine.runCommand();
        worker.run();
      }
      // The failure is kept and reported after the timing; a later good save does not clear it.
      if (!page->answered || page->answer != "onDocumentSaveDone(0)") failure = "the save answered " + page->answer;
    };

    TSqlite sql;
    sql.exec("CREATE TABLE voucher(id INTEGER PRIMARY KEY, year INTEGER, month INTEGER, word INTEGER, date TEXT,"
             " person INTEGER, ticks INTEGER, debit INTEGER, credit INTEGER)");
    sql.exec("CREATE TABLE fenlu(voucher INTEGER, line INTEGER, memo TEXT, account INTEGER, j INTEGER, d INTEGER)");
    sqlite3_stmt* head = nullptr;
    sqlite3_stmt* line = nullptr;
    // A NULL id lets SQLite number the voucher, and ?1 fills both the debit and the credit column.
    sqlite3_prepare_v2(sql.db, "INSERT INTO voucher VALUES(NULL,2024,5,1,'2024-05-06',7,2,?1,?1)", -1, &head, nullptr);
    sqlite3_prepare_v2(sql.db, "INSERT INTO fenlu VALUES(?1,?2,?3,?4,?5,?6)", -1, &line, nullptr);
    const auto peer = [&] {
      sql.exec("BEGIN");
      sqlite3_bind_int64(head, 1, int64_t(kLines / 2) * 1234500);
      sqlite3_step(head);
      sqlite3_reset(head);
      // The id is read before the entry rows go in, since each of those inserts changes the last
      // row id.
      const int64_t id = sqlite3_last_insert_rowid(sql.db);
      for (int i = 0; i < kLines; ++i) {
        const std::string memo = memoOf(i);
        sqlite3_bind_int64(line, 1, id);
        sqlite3_bind_int(line, 2, i);
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding does not depend on memo,
        // which ends with this pass of the loop.
        sqlite3_bind_text(line, 3, memo.c_str(), int(memo.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(line, 4, i % 2 ? kIncome : kCash);
        sqlite3_bind_int64(line, 5, i % 2 ? 0 : 1234500 + i / 2);
        sqlite3_bind_int64(line, 6, i % 2 ? 1234500 + i / 2 : 0);
        sqlite3_step(line);
        sqlite3_reset(line);
      }
      sql.exec("COMMIT");
    };
    for (auto _ : state) state.counters["ratio"] = MedianRatio(ours, peer, {.calls = 5, .pairs = 5});
    // Marks the run as failed, so that a ratio from saves that went wrong is not taken for a
    // result.
    if (!failure.empty()) state.SkipWithError(failure.c_str());
    // Both statements are finalized before sql goes out of scope and closes its database.
    sqlite3_finalize(head);
    sqlite3_finalize(line);
  }
  // By now the worker is gone with its block. The hooks go first, as they refer to the local page,
  // and the pools follow in the reverse of their set-up.
  ResetPageModelHooks();
  FinalizeAtferEventList();
  g_domTree.Finalize();
  g_cPool.Finalize();
  delete g_htmlPool;
  g_htmlPool = nullptr;
  TearDownDocumentPool();
}
BENCHMARK(BM_SaveVoucher)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
