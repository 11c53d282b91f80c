/*
 * Ledger pages are requested for an account, year, month and page, and compared with the expected
 * book lines. A request obtains a stored list of the account's rows for the year, kept beside the
 * update key it was built under, then cuts it by month and page into JSON. ledgerLineSig reduces
 * that JSON to style:memo:debit:credit:balance, so a whole page fits in one constant. Later tests
 * change rows, keys and year overlays, partly from a second thread, to show when the list is
 * reused, rebuilt or refused.
 */
#include <atomic>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "ledger_fixture.h"
#include "runtime/clock.h"

namespace {

using nlohmann::ordered_json;

// Fourteen lines: the opening, four months with an entry, a month total and a year total each, and
// the closing line. An entry's balance is the one before plus debit minus credit, as in 60000 + 0
// - 3000 = 57000. Year totals accumulate, so May shows 10000 + 200 = 10200.
const char* kSubYear =
    "1:上年结转:0:0:50000|6:收\"款\"\t备注:10000:0:60000|4:本月合计:10000:0:60000|5:本年累计:10000:0:60000|"
    "6:三月:0:3000:57000|4:本月合计:0:3000:57000|5:本年累计:10000:3000:57000|"
    "6:五月:200:0:57200|4:本月合计:200:0:57200|5:本年累计:10200:3000:57200|"
    "6:腊月:0:100:57100|4:本月合计:0:100:57100|5:本年累计:10200:3100:57100|7:结转下年:0:0:57100";
// With limit 10 the first ten lines of the year are followed by a 过次页 line, which repeats the year
// totals so far and the last balance.
const char* kSubPage1 =
    "1:上年结转:0:0:50000|6:收\"款\"\t备注:10000:0:60000|4:本月合计:10000:0:60000|5:本年累计:10000:0:60000|"
    "6:三月:0:3000:57000|4:本月合计:0:3000:57000|5:本年累计:10000:3000:57000|"
    "6:五月:200:0:57200|4:本月合计:200:0:57200|5:本年累计:10200:3000:57200|3:过次页:10200:3000:57200";
// The carry-in line repeats the amounts of the first page's carry-out, and the remaining four
// lines follow. 10 + 4 = 14, so neither carry line uses up a place in the limit.
const char* kSubPage2 =
    "2:承前页:10200:3000:57200|6:腊月:0:100:57100|4:本月合计:0:100:57100|5:本年累计:10200:3100:57100|"
    "7:结转下年:0:0:57100";
// A row whose memo says 本月合计 is an entry here, hence its style 6, and no style 4 line is added
// after a month. The credit side of the year totals grows from 40 to 40 + 10 = 50.
const char* kGenYear =
    "1:上年结转:0:0:800|6:二月:100:0:900|6:本月合计:0:40:860|5:本年累计:100:40:860|6:四月:0:10:850|"
    "5:本年累计:100:50:850";

// One request and the page it must give. Month 0, like a month above 12, asks for the whole year,
// and limit 0 puts all lines on one page.
struct TLedgerCase {
  const char* name;
  uint8_t style;
  // The account's id, not its code text: id 2 goes with the text 1002 in the direct ledgerListText
  // calls.
  int32_t code;
  uint16_t year;
  int32_t page, limit;
  uint8_t month;
  bool ok;
  // The page actually served, then the number of pages. Requests out of range are clamped: page 5
  // of two gives 2,2 and page -3 gives 1,2.
  const char* pagestr;
  const char* lines;
};

const TLedgerCase kCases[] = {
    {"subledger year", 2, 2, 2024, 1, 0, 0, true, "1,1", kSubYear},
    {"month above 12 is the year", 2, 2, 2024, 1, 0, 13, true, "1,1", kSubYear},
    {"paged, first page", 2, 2, 2024, 1, 10, 0, true, "1,2", kSubPage1},
    {"paged, second page", 2, 2, 2024, 2, 10, 0, true, "2,2", kSubPage2},
    {"page past the end", 2, 2, 2024, 5, 10, 0, true, "2,2", kSubPage2},
    {"page below 1", 2, 2, 2024, -3, 10, 0, true, "1,2", kSubPage1},
    {"trailing totals join the page", 2, 2, 2024, 1, 12, 0, true, "1,1", kSubYear},
    {"month 1 keeps the opening row", 2, 2, 2024, 1, 0, 1, true, "1,1",
     "1:上年结转:0:0:50000|6:收\"款\"\t备注:10000:0:60000|4:本月合计:10000:0:60000|5:本年累计:10000:0:60000"},
    {"month 3 opens with the balance before", 2, 2, 2024, 1, 0, 3, true, "1,1",
     "1:期初余额:0:0:60000|6:三月:0:3000:57000|4:本月合计:0:3000:57000|5:本年累计:10000:3000:57000"},
    {"month without entries", 2, 2, 2024, 1, 0, 2, true, "1,1", "1:期初余额:0:0:60000"},
    {"sub-account alone", 2, 3, 2024, 1, 0, 0, true, "1,1",
     "6:收\"款\"\t备注:10000:0:10000|4:本月合计:10000:0:10000|5:本年累计:10000:0:10000|6:腊月:0:100:9900|"
     "4:本月合计:0:100:9900|5:本年累计:10000:100:9900|7:结转下年:0:0:9900"},
    {"general ledger", 1, 2, 2024, 1, 0, 0, true, "1,1", kGenYear},
    {"empty ledger", 2, 5, 2024, 1, 0, 0, true, "1,1", ""},
    {"empty ledger, month 3", 2, 5, 2024, 1, 0, 3, true, "1,1", "1:期初余额:0:0:0"},
    {"empty ledger, month 1", 2, 5, 2024, 1, 10, 1, true, "1,1", "1:上年结转:0:0:0"},
    {"bookstyle 3", 3, 2, 2024, 1, 0, 0, false, "", ""},
    {"unknown account", 2, 99, 2024, 1, 0, 0, false, "", ""},
    {"direction outside 0..2", 2, 6, 2024, 1, 0, 0, false, "", ""},
    {"other year without overlay", 2, 2, 2023, 1, 0, 0, false, "", ""},
};

TEST_F(LedgerTest, PagesOfTheFixture) {
  ledgerBook();
  setAccountFx(6, "3");
  tickWhileSleeping();
  for (const TLedgerCase& c : kCases) {
    // Both outputs start with junk so that a refused request must be seen to empty them.
    std::string pagestr = "stale", msg = "stale";
    const bool ok = ledger(c.style, c.code, c.year, c.page, c.limit, c.month, pagestr, msg);
    EXPECT_EQ(ok, c.ok) << c.name;
    EXPECT_EQ(pagestr, c.pagestr) << c.name;
    if (!c.ok) {
      EXPECT_EQ(msg, "") << c.name;
      // A refused request leaves an empty text, which is not JSON and has no lines to compare.
      continue;
    }
    EXPECT_TRUE(ordered_json::accept(msg)) << c.name << "\n" << msg;
    EXPECT_EQ(ledgerLineSig(msg), c.lines) << c.name;
  }
  EXPECT_TRUE(log->On("账簿期间").size() >= 4);
  // March opens at 50000 + 10000 = 60000, and ytdBefore holds January's debit and credit, to which
  // March's own amounts are added. The four rows are the opening, the entry and its two totals.
  EXPECT_TRUE(log->has("账簿按月过滤 year=2024 month=3 openYue=60000 ytdBefore=10000/0 rows=4"));
}

// A parent account whose sub-accounts each have an opening opens with one 上年结转 line
// holding them all, in the year and in its first month.
TEST_F(LedgerTest, AParentAccountOpensWithOneLineForAllItsSubAccounts) {
  ledgerBook();
  // A row of month 0 is an opening balance. Account 3 lies under account 2, so the parent opens
  // with 50000 + 7000 = 57000 and January's entry takes it to 67000.
  ledgerRow(cs_ac_subledger, 1008, 3, 7000, 0, 0, 1, "memo:|day:0");
  tickWhileSleeping();
  for (uint8_t month : {uint8_t(0), uint8_t(1)}) {
    std::string pagestr, msg;
    ASSERT_TRUE(ledger(2, 2, 2024, 1, 0, month, pagestr, msg));
    const std::string lines = ledgerLineSig(msg);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test that ignores the later lines.
    EXPECT_EQ(lines.rfind("1:上年结转:0:0:57000|6:收\"款\"\t备注:10000:0:67000|", 0), 0u) << int(month) << " " << lines;
    EXPECT_EQ(lines.find("上年结转", lines.find("上年结转") + 1), std::string::npos) << lines;
  }
}

// A page's 过次页 and the next page's 承前页 are dated as the entry they carry (五月, the 2nd),
// not the first of the month nor day 0.
TEST_F(LedgerTest, CarryLinesTakeTheDateOfTheLineTheyCarry) {
  ledgerBook();
  tickWhileSleeping();
  std::string pagestr, msg;
  ASSERT_TRUE(ledger(2, 2, 2024, 1, 10, 0, pagestr, msg));
  // The array is copied out because the parsed document is a temporary; a reference into it would
  // dangle after this statement.
  const ordered_json first = ordered_json::parse(msg)["data"];
  const ordered_json& out = first[first.size() - 1];
  EXPECT_EQ(out["memo"], "过次页");
  EXPECT_EQ(out["month"], 5);
  EXPECT_EQ(out["day"], 2);
  ASSERT_TRUE(ledger(2, 2, 2024, 2, 10, 0, pagestr, msg));
  const ordered_json second = ordered_json::parse(msg)["data"];
  EXPECT_EQ(second[0]["memo"], "承前页");
  EXPECT_EQ(second[0]["month"], 5);
  EXPECT_EQ(second[0]["day"], 2);
}

// Voucher numbers, days, directions, book lines and cumulative amounts of single lines.
TEST_F(LedgerTest, LineFields) {
  ledgerBook();
  tickWhileSleeping();
  std::string pagestr, msg;
  ASSERT_TRUE(ledger(2, 2, 2024, 1, 0, 0, pagestr, msg));
  // Indices follow kSubYear: 0 is the opening, 1, 4, 7 and 10 are entries, each followed by its
  // month and year total, and 13 is the closing line.
  const ordered_json sub = ordered_json::parse(msg)["data"];
  EXPECT_EQ(sub[0]["month"], 1);
  EXPECT_EQ(sub[0]["day"], 1);
  EXPECT_EQ(sub[0]["jd_str"], "借");
  // Absence is tested with contains, since indexing a const JSON object with a missing key is
  // undefined behaviour.
  EXPECT_FALSE(sub[0].contains("document_no"));
  EXPECT_EQ(sub[1]["memo"], "收\"款\"\t备注");
  // Numbers are padded to four digits but not cut: 7 becomes 0007, while 12345 below keeps its
  // five.
  EXPECT_EQ(sub[1]["document_no"], "记0007");
  EXPECT_EQ(sub[1]["day"], 5);
  EXPECT_EQ(sub[1]["id"], 1002);
  EXPECT_EQ(sub[1]["acc_jie"], 10000);
  EXPECT_EQ(sub[2]["book_line"], 1);
  EXPECT_EQ(sub[2]["day"], 31);
  EXPECT_EQ(sub[2]["id"], 0);
  EXPECT_EQ(sub[3]["book_line"], 2);
  EXPECT_EQ(sub[4]["document_no"], "记12345");
  EXPECT_EQ(sub[4]["acc_dai"], 3000);
  EXPECT_FALSE(sub[7].contains("document_no"));  // number 0
  EXPECT_EQ(sub[10]["document_no"], "收0003");
  EXPECT_EQ(sub[10]["day"], 0);  // a subledger entry keeps its missing day
  EXPECT_EQ(sub[13]["day"], 31);
  EXPECT_EQ(sub[13]["book_line"], 0);
  // ordered_json keeps the order of the text, so this fixes the sequence of the keys as well as
  // their names.
  const std::vector<std::string> keys = {"memo", "document_no", "id", "year", "month", "day", "style", "jie",
                                         "dai", "yue", "yue_abs", "jd_str", "book_line", "acc_jie", "acc_dai"};
  std::vector<std::string> got;
  for (const auto& item : sub[1].items()) got.push_back(item.key());
  EXPECT_EQ(got, keys);

  ASSERT_TRUE(ledger(1, 2, 2024, 1, 0, 0, pagestr, msg));
  const ordered_json gen = ordered_json::parse(msg)["data"];
  EXPECT_EQ(gen[2]["memo"], "本月合计");
  EXPECT_EQ(gen[2]["book_line"], 1);
  EXPECT_EQ(gen[2]["day"], 29);  // general-ledger entry without a day: the month's last
  EXPECT_EQ(gen[1]["day"], 3);
  EXPECT_FALSE(gen[1].contains("document_no"));

  // A debit-normal balance that turns negative, and a credit-normal account.
  ledgerRow(cs_ac_subledger, 1100, 4, 0, 90000, 12, 1, "memo:big|day:1");
  {
    std::lock_guard lock(slot(cs_ac_subledger).FLock);
    // The year's list is already stored under the old key; a new key makes the next request
    // rebuild it with row 1100.
    slot(cs_ac_subledger).FUpdateKey += 1;
  }
  ASSERT_TRUE(ledger(2, 2, 2024, 1, 0, 12, pagestr, msg));
  const ordered_json dec = ordered_json::parse(msg)["data"];
  const ordered_json& last = dec[dec.size() - 1];
  // 57100 - 90000 = -32900. The signed balance stays in yue, while yue_abs and jd_str state the
  // same amount as a positive figure on the opposite side.
  EXPECT_EQ(last["yue"], -32900);
  EXPECT_EQ(last["yue_abs"], 32900);
  EXPECT_EQ(last["jd_str"], "贷");
  setAccountFx(2, "2");
  {
    std::lock_guard lock(slot(cs_ac_subledger).FLock);
    slot(cs_ac_subledger).FUpdateKey += 1;  // the direction is part of the stored list
  }
  ASSERT_TRUE(ledger(2, 2, 2024, 1, 0, 1, pagestr, msg));
  const ordered_json credit = ordered_json::parse(msg)["data"];
  // For a credit-normal account the sign is reversed: the same debit opening of 50000 turns
  // negative, and its side is again the opposite one, 借.
  EXPECT_EQ(credit[0]["yue"], -50000);
  EXPECT_EQ(credit[0]["jd_str"], "借");
}

TEST_F(LedgerTest, StoredListFollowsTheUpdateKey) {
  ledgerBook();
  tickWhileSleeping();
  TCashSceneData& s = slot(cs_ac_subledger);
  {
    std::lock_guard lock(s.FLock);
    // Cleared first, so that finding it still false below proves that building the list did not
    // mark the table for saving.
    s.FNeedSave = false;
  }
  std::string pagestr, msg;
  ASSERT_TRUE(ledger(2, 2, 2024, 1, 0, 0, pagestr, msg));
  const std::string key = TCashDataViews::ledgerListKey(2, 2, 2024);
  EXPECT_EQ(key, "subledger_limit_v4_2_2024");
  std::string stored, ver;
  ASSERT_TRUE(v().getBuinessValue(cs_ac_subledger, key, stored, false));
  ASSERT_TRUE(v().getBuinessValue(cs_ac_subledger, key + "#ver", ver, false));
  EXPECT_EQ(ver, std::to_string(s.FUpdateKey));
  EXPECT_EQ(stored.substr(0, 18), "1001,0,0,0,50000,0");
  // The ac_code texts were written into the live rows, without a save mark.
  {
    std::lock_guard lock(s.FLock);
    EXPECT_EQ(s.getCachIndex(1003, false)->strValue.fetch_client_ext[4], "100202");
    EXPECT_EQ(s.getCachIndex(1007, false)->strValue.fetch_client_ext[4], "1001");
    EXPECT_FALSE(s.FNeedSave);
  }
  // A row changed under the same key is not seen; a new key rebuilds.
  {
    std::lock_guard lock(s.FLock);
    s.getCachIndex(1004, false)->strValue.fetch_client_ext[1] = "700";
  }
  ASSERT_TRUE(ledger(2, 2, 2024, 1, 0, 5, pagestr, msg));
  EXPECT_NE(msg.find("\"jie\":200"), std::string::npos);
  {
    std::lock_guard lock(s.FLock);
    s.FUpdateKey += 5;
  }
  ASSERT_TRUE(ledger(2, 2, 2024, 1, 0, 5, pagestr, msg));
  EXPECT_NE(msg.find("\"jie\":700"), std::string::npos);
}

// Random ledgers: the stored list gives the same pages as a forced rebuild.
TEST_F(LedgerTest, CachedListEqualsRebuild) {
  tickWhileSleeping();
  for (int32_t id : {2, 3, 4}) setAccountFx(id, "1");
  // The fixed seed lets a failing round be repeated, and the assertion messages name the round,
  // limit, month and page.
  std::mt19937 rng(20261212);
  TCashSceneData& s = slot(cs_ac_subledger);
  for (int round = 0; round < 3; ++round) {
    {
      std::lock_guard lock(s.FLock);  // the earlier rounds' rows count as dropped
      for (TCashDataNode& row : s.FDataList) row.d.base.flag |= 0x800;
    }
    const int rows = 5 + int(rng() % 30);
    for (int i = 0; i < rows; ++i) {
      // Rounds use separate id bands, 5000 to 5089, then 5100 to 5189 and so on, so a new round
      // never touches an earlier round's rows. Within a round an id can be drawn twice.
      const int32_t id = 5000 + round * 100 + int32_t(rng() % 90);
      const int32_t code = 2 + int32_t(rng() % 3);
      // The range 0 to 13 includes opening rows of month 0 and rows of month 13, beyond the
      // calendar.
      const int32_t month = int32_t(rng() % 14);
      ledgerRow(cs_ac_subledger, id, code, int64_t(rng() % 1000), int64_t(rng() % 1000), month, 1,
                "memo:m" + std::to_string(id) + "|day:" + std::to_string(1 + rng() % 28));
    }
    {
      std::lock_guard lock(s.FLock);
      // Each round gets a key of its own, otherwise the list stored in the round before would
      // still count as current.
      s.FUpdateKey = uint64_t(100 + round);
    }
    const std::string key = TCashDataViews::ledgerListKey(2, 2, 2024);
    for (int32_t limit : {0, 3, 7}) {
      for (uint8_t month = 0; month <= 12; ++month) {
        for (int32_t page = 1; page <= 4; ++page) {
          std::string p1, m1, p2, m2;
          ASSERT_TRUE(ledger(2, 2, 2024, page, limit, month, p1, m1));
          // Only the version is spoiled, so the second request must rebuild the list. That leaves
          // a matching version behind, and the next pass's first request can use the stored list.
          v().setBuinessValue(&s, key + "#ver", "stale");
          ASSERT_TRUE(ledger(2, 2, 2024, page, limit, month, p2, m2));
          ASSERT_EQ(p1, p2) << round << " " << limit << " " << int(month) << " " << page;
          ASSERT_EQ(m1, m2) << round << " " << limit << " " << int(month) << " " << page;
          ASSERT_TRUE(ordered_json::accept(m1));
        }
      }
    }
  }
}

// An update applied from another thread between row copy and version read never leaves a
// stored list whose version is not the key of the rows it was built from.
TEST_F(LedgerTest, StoredVersionMatchesItsRows) {
  TCashSceneData& s = slot(cs_ac_subledger);
  ledgerRow(cs_ac_subledger, 1, 2, 0, 0, 1, 1);
  setAccountFx(2, "1");
  std::atomic<bool> stop{false};
  std::thread updater([&] {
    for (uint64_t k = 1; !stop.load(); ++k) {
      // Debit and key change under one lock hold, so whoever copies the row and reads the key
      // under a single hold sees equal numbers. Reading them in two holds could pair a debit of 57
      // with key 58.
      std::lock_guard lock(s.FLock);
      s.setRowClientExt(*s.getCachIndex(1, false), 1, std::to_string(k), 0);
      s.FUpdateKey = k;
    }
  });
  const std::string key = TCashDataViews::ledgerListKey(2, 2, 2024);
  for (int i = 0; i < 300; ++i) {
    std::string list;
    ASSERT_TRUE(v().ledgerListText(2, 2, 2024, "1002", 1, s, list));
    std::string stored, ver;
    v().getBuinessValue(cs_ac_subledger, key, stored, false);
    v().getBuinessValue(cs_ac_subledger, key + "#ver", ver, false);
    // "1,0,<jie>,0,..." : the debit is the key the row carried.
    const size_t a = stored.find(',', stored.find(',') + 1);
    ASSERT_EQ(stored.substr(a + 1, stored.find(',', a + 1) - a - 1), ver);
  }
  // The updater loops until this is set, so it must come before the join.
  stop = true;
  updater.join();
}

TEST_F(LedgerTest, BodyFetchGivesUpAfter30Seconds) {
  ledgerRow(cs_ac_subledger, 4001, 5, 10, 0, 2);  // no body: fetched from the server, never answered
  std::string pagestr = "x", msg = "x";
  const uint64_t start = clock->Now();
  EXPECT_FALSE(ledger(2, 5, 2024, 1, 0, 0, pagestr, msg));
  EXPECT_EQ(pagestr, "");
  EXPECT_EQ(msg, "");
  // The lower bound shows that the call waited out the full limit instead of failing at once; the
  // upper one allows 100 ms more.
  EXPECT_GE(clock->Now() - start, 30000u);
  EXPECT_LE(clock->Now() - start, 30100u);
}

TEST_F(LedgerTest, RefusedOnTheWorkerWhenBodiesAreNeeded) {
  ledgerBook();
  engine->cashWorkerTick();  // this thread is now the worker
  std::string pagestr, msg;
  const uint64_t start = clock->Now();
  EXPECT_FALSE(ledger(2, 2, 2024, 1, 0, 0, pagestr, msg));
  // An unchanged clock shows that the request was refused before any waiting began.
  EXPECT_EQ(clock->Now(), start);
  EXPECT_TRUE(log->has("账簿分页 拒绝在缓存线程等待正文"));
  // Pages without entry lines need no bodies.
  EXPECT_TRUE(ledger(2, 5, 2024, 1, 0, 3, pagestr, msg));
}

// A ledger of another year reads its overlay; a clear of the view year while builds run
// frees nothing under them.
TEST_F(LedgerTest, OverlayYearAndClearDuringBuilds) {
  setCacheFolderTexts("");
  v().runPrepareReportViewYearInLink(2023, "ac_code,ac_subledger", true);
  TCashSceneData* chartSlot = v().overlaySlotForPacket(kShop, 2023, cs_ac_code);
  TCashSceneData* sub = v().overlaySlotForPacket(kShop, 2023, cs_ac_subledger);
  ASSERT_NE(chartSlot, nullptr);
  ASSERT_NE(sub, nullptr);
  // The entries below name account 33, whose code 100233 begins with 1002. Row 700 can therefore
  // enter the list for 1002 only if id 33 is resolved to its code.
  engine->mergeIndexRow(kShop, 2023, chartSlot, "I33|E5033|L2|C100233|P2|T旧账户", true);
  for (int32_t i = 0; i < 40; ++i)
    engine->mergeIndexRow(kShop, 2023, sub,
                          "I" + std::to_string(700 + i) + "|E" + std::to_string(9700 + i) +
                              "|L1|ac_code_id:33|jie:1|dai:0|month:" + std::to_string(1 + i % 12),
                          true);
  setAccountFx(2, "1");
  std::string pagestr, msg;
  std::string list;
  // The handle is held while the slot is in use, so that a clear of the view year cannot free the
  // slot during a build.
  TCashSlotHandle overlay = v().sceneDataForYearHandle(cs_ac_subledger, 2023);
  ASSERT_TRUE(overlay);
  ASSERT_TRUE(v().ledgerListText(2, 2, 2023, "1002", 1, *overlay, list));
  EXPECT_NE(list.find("700,"), std::string::npos);  // the code came from the year's chart
  std::atomic<bool> done{false};
  std::thread builder([&] {
    for (int i = 0; i < 50; ++i) {
      TCashSlotHandle h = v().sceneDataForYearHandle(cs_ac_subledger, 2023);
      // The clear may win the race; from then on no handle is given out and the builder ends
      // early.
      if (!h) break;
      // Spoiling the version makes each pass do a real build rather than read the stored list,
      // which keeps work running while the clear happens.
      v().setBuinessValue(h.get(), TCashDataViews::ledgerListKey(2, 2, 2023) + "#ver", "stale");
      std::string text;
      v().ledgerListText(2, 2, 2023, "1002", 1, *h, text);
    }
    done = true;
  });
  v().runClearReportViewYearInLink();
  builder.join();
  EXPECT_FALSE(v().sceneDataForYearHandle(cs_ac_subledger, 2023));
  EXPECT_FALSE(ledger(2, 2, 2023, 1, 10, 0, pagestr, msg));
}

}  // namespace

namespace {

// An entry whose row is not delivered keeps an empty memo; its day follows the line rules.
TEST_F(LedgerTest, EntryWithoutDeliveredBody) {
  ledgerBook();
  tickWhileSleeping();
  std::string pagestr, msg;
  ASSERT_TRUE(ledger(1, 2, 2024, 1, 0, 0, pagestr, msg));  // the stored list now names row 2002
  {
    TCashSceneData& s = slot(cs_ac_generalledger);
    std::lock_guard lock(s.FLock);
    s.getCachIndex(2002, false)->d.base.id = 92002;  // gone under its old id, key unchanged
    // Lookups go through the id index, so it has to be rebuilt before the old id stops finding the
    // row.
    s.rebuildIdIndex();
    ASSERT_EQ(s.getCachIndex(2002, false), nullptr);
  }
  ASSERT_TRUE(ledger(1, 2, 2024, 1, 0, 0, pagestr, msg));
  const ordered_json gen = ordered_json::parse(msg)["data"];
  EXPECT_EQ(gen[1]["id"], 2002);
  EXPECT_EQ(gen[1]["memo"], "");
  // With its body this entry is dated the 3rd; without it the day falls back to the last of
  // February 2024.
  EXPECT_EQ(gen[1]["day"], 29);
  EXPECT_EQ(gen[2]["memo"], "本月合计");
}

}  // namespace
