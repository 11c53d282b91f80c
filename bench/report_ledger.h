/*
 * Fills the cache engine's account and voucher scenes from a fixed seed and keeps the same lines
 * in plain form, so a SQLite peer can sum identical data. Each line is drawn once, stored in lines
 * and written into a voucher document, whose encoded text goes to the row and to bodies. book()
 * builds everything on its first call and then returns the same object. openLedgerDb derives
 * document numbers and months from positions in lines, so it depends on the constructor's id order
 * and month rule.
 */
#pragma once
// The benchmarks' cached ledger: 30,000 vouchers x 4 lines (status 2, month 1 + id % 12)
// over 5,000 level-1 accounts (id N, code 100000 + N), with each voucher's lines kept
// beside it for the SQLite peers.
#include <string>
#include <vector>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "cache/voucher_keys.h"
#include "cache/voucher_text.h"
#include "runtime/log.h"

#if __has_include(<sqlite3.h>)
#include <sqlite3.h>
#define QH_HAVE_SQLITE 1
#endif

namespace {

constexpr int32_t kShop = 1234;
constexpr uint16_t kYear = 2024;
constexpr int32_t kAccounts = 5000;
constexpr int32_t kVouchers = 30000;
constexpr int32_t kLines = 4;

struct TLine {
  // The account's id from 1 to 5000, not its code text: 17 means the account with code 100017.
  int32_t code;
  int side;
  int64_t amount;
};

struct TLedgerBook {
  TCashData engine{false};
  // Declared after engine because it is constructed from it; it is also destroyed first.
  TCashDataViews views{engine};
  // Index i here and in lines belongs to voucher i + 1.
  std::vector<std::string> bodies;
  std::vector<std::vector<TLine>> lines;

  TLedgerBook() {
    LogLevel = 1;
    engine.setViewHooks(&views);
    engine.FShopID = kShop;
    engine.FYear = kYear;
    for (TCashSceneStyle scene : {cs_ac_code, cs_ac_document_main}) {
      TCashSceneData& s = *engine.sceneSlot(scene);
      std::lock_guard lock(s.FLock);
      s.setBookYear(kShop, kYear);
    }
    TCashSceneData& codes = *engine.sceneSlot(cs_ac_code);
    {
      std::lock_guard lock(codes.FLock);
      for (int32_t id = 1; id <= kAccounts; ++id) {
        TCashDataNode& row = codes.appendRow(id);
        // carryLine in the work-period benchmark repeats this numbering and must follow a change
        // here.
        row.d.base.sn = uint64_t(500000 + id);
        row.d.level.level = 1;
        row.strValue.level_code = std::to_string(100000 + id);
        row.strValue.fetch_text = "科目" + std::to_string(id);
      }
      codes.rebuildIdIndex();
    }
    uint64_t seed = 42;
    // Unsigned overflow wraps by design. The upper 31 bits are returned because the low bits of
    // such a generator repeat after short periods.
    auto next = [&seed] { return seed = seed * 6364136223846793005ULL + 1442695040888963407ULL, seed >> 33; };
    TCashSceneData& docs = *engine.sceneSlot(cs_ac_document_main);
    std::lock_guard lock(docs.FLock);
    for (int32_t id = 1; id <= kVouchers; ++id) {
      TVoucherNewADoc doc;
      InitVoucherNewADoc(doc, false);
      doc.num[size_t(voucherNewAKeySlot("id"))] = id;
      doc.num[size_t(voucherNewAKeySlot("year"))] = kYear;
      // Id 1 falls in month 2 and id 12 in month 1; month 6 gets 2,500 vouchers.
      doc.num[size_t(voucherNewAKeySlot("month"))] = 1 + id % 12;
      doc.num[size_t(voucherNewAKeySlot("status"))] = 2;
      std::vector<TLine>& own = lines.emplace_back();
      for (int k = 0; k < kLines; ++k) {
        // Sides alternate 1, 2, 1, 2, while amounts are drawn independently, so a voucher's sides
        // need not balance.
        const TLine l{int32_t(1 + next() % kAccounts), k % 2 ? 2 : 1, int64_t(1 + next() % 100000)};
        own.push_back(l);
        TVoucherNewAEntry& e = doc.entry[size_t(AddVoucherNewAEntry(doc, false))];
        e.num[17] = l.code;
        e.num[9] = l.amount;
        e.num[25] = l.side;
      }
      TCashDataNode& row = docs.appendRow(id);
      row.d.base.sn = uint64_t(700000 + id);
      row.setData(EncodeVoucherNewA(doc, false));
      bodies.push_back(row.strValue.data_json);
    }
    docs.rebuildIdIndex();
  }
  ~TLedgerBook() {
    // The views are destroyed before the engine, so the engine must let go of them first.
    engine.setViewHooks(nullptr);
    LogLevel = 2;
  }
};

TLedgerBook& book() {
  static TLedgerBook b;
  return b;
}

#ifdef QH_HAVE_SQLITE
// The same lines in SQLite in memory: line(doc, month, code, side, amount), indexed by month.
sqlite3* openLedgerDb(const TLedgerBook& b) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE line(doc INT, month INT, code INT, side INT, amount INT); BEGIN", nullptr, nullptr,
               nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO line VALUES(?,?,?,?,?)", -1, &ins, nullptr);
  for (size_t v = 0; v < b.lines.size(); ++v)
    for (const TLine& l : b.lines[v]) {
      sqlite3_bind_int(ins, 1, int(v + 1));
      // Repeats the constructor's month rule for id v + 1.
      sqlite3_bind_int(ins, 2, int(1 + (v + 1) % 12));
      sqlite3_bind_int(ins, 3, l.code);
      sqlite3_bind_int(ins, 4, l.side);
      sqlite3_bind_int64(ins, 5, l.amount);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT; CREATE INDEX line_month ON line(month); ANALYZE;", nullptr, nullptr, nullptr);
  // The caller must finalize its statements and close the connection.
  return db;
}
#endif

}  // namespace
