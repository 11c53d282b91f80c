/*
 * Fills the fixture's book with vouchers, plugin rows and settings, runs the script built-in
 * getDashboardSnapshot() and checks the JSON text it returns. The tests write straight into the
 * cache slots through voucher() and indexRow(), so no server answer is needed, and snapshot() then
 * parses what the script engine gives back. The expected figures belong to the fixture's period,
 * May 2024, unless a test moves the date with setUserInfo. Within a test the steps build on each
 * other: rows, cover states and dates set earlier still hold for later snapshots.
 */
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "book_builtins_fixture.h"

namespace {
using nlohmann::ordered_json;

class DashboardBuiltinTest : public BookBuiltinsTest {
 protected:
  // A voucher header; summary is its fifth client-ext text, body its data text.
  void voucher(int32_t id, int month, int status, const std::string& summary, const std::string& body = "",
               uint16_t flag = 0) {
    // The id also forms the E value and the voucher number, so voucher 1 becomes I1, E70001 and
    // document_no 1. Give each voucher in a test its own id.
    indexRow(cs_ac_document_main, "I" + std::to_string(id) + "|E" + std::to_string(70000 + id) +
                                      "|month:" + std::to_string(month) + "|document_pzzid:1|document_no:" +
                                      std::to_string(id) + "|status:" + std::to_string(status));
    if (!body.empty()) bodyOf(cs_ac_document_main, id, body);
    // The summary and flag go on the cached row, so the index row has to be added first. ASSERT_NE
    // leaves only this helper, not the calling test, which would go on with a voucher that lacks
    // its sums.
    TCashDataNode* row = slot(cs_ac_document_main).getCachIndex(id, true);
    ASSERT_NE(row, nullptr);
    row->strValue.fetch_client_ext[4] = summary;
    // The bits are added with OR so that those already set on the row stay.
    row->d.base.flag |= flag;
  }
  ordered_json snapshot() {
    const std::string text = run("getDashboardSnapshot()");
    // With exceptions switched off, bad JSON gives a discarded value instead of throwing. The next
    // check then fails and prints the raw text.
    const ordered_json json = ordered_json::parse(text, nullptr, false);
    EXPECT_TRUE(json.is_object()) << text;
    return json;
  }
};
}  // namespace

// The home page says where its figures stand: the vouchers' store written, waiting for its
// write, or failed to write (a full disk), whose figures came from the server only.
TEST_F(DashboardBuiltinTest, TheSnapshotSaysWhetherTheVouchersAreOnDisk) {
  voucher(1, 5, 2, "a,b,c,1000,e,f,g,1000");
  // Each case sets all three fields, so nothing is left over from the case before. A retry delay
  // turns a waiting write into "failed", and a blocked store is "failed" even with nothing to
  // save.
  const struct {
    bool needSave;
    uint32_t retryDelay;
    bool blocked;
    const char* store;
  } cases[] = {{false, 0, false, "disk"}, {true, 0, false, "pending"}, {true, 1000, false, "failed"},
               {false, 0, true, "failed"}};
  for (const auto& c : cases) {
    TCashSceneData& vouchers = slot(cs_ac_document_main);
    {
      // The inner block ends the lock before snapshot() runs, so the built-in never reads the
      // store while the test holds its lock.
      std::lock_guard lock(vouchers.FLock);
      vouchers.FNeedSave = c.needSave;
      vouchers.FSaveRetryDelay = c.retryDelay;
      vouchers.FStoreBlocked = c.blocked;
    }
    EXPECT_EQ(snapshot()["store"], c.store) << c.needSave << c.retryDelay << c.blocked;
  }
}

TEST_F(DashboardBuiltinTest, CountsSumsTrendAndPlugins) {
  // The fourth summary field is the debit and the eighth the credit. May's debit is 1000 + 500 + 0
  // = 1500 and its credit 1000 + 500 + 300 = 1800, which gives the difference of -300 checked
  // below.
  voucher(1, 5, 2, "a,b,c,1000,e,f,g,1000");
  voucher(2, 5, 1, "a,b,c,500,e,f,g");              // seven fields: credit = debit
  voucher(3, 5, 3, "", "ha:2024|hb:5|hp:0|hq:300");  // debit 0, no credit: "hq"
  voucher(4, 5, 0, "a,b,c,999,e,f,g,999");           // draft: counted as such only
  voucher(5, 5, 6, "a,b,c,999,e,f,g,999");           // void
  voucher(6, 3, 2, "a,b,c,70,e,f,g,70");
  voucher(7, 5, 2, "a,b,c,5,e,f,g,5", "", 0x800);  // deleted
  // Apart from its flag this is an ordinary voucher with status 2, yet it must stay out as voucher
  // 7 does: with either of them the count would be 4 and the debit 1505.
  voucher(8, 5, 2, "a,b,c,5,e,f,g,5", "", 0x40);
  v().saveDocumentDraft("ha:2024|hb:5|hp:1");
  // The quote and backslash here, and the tab in the next row's name, must be escaped in the
  // snapshot's JSON, or parsing fails or returns other text.
  indexRow(cs_plus_group, "I3|E103|Cfa|T固定\"资\\产");
  // The path holds one single and one double backslash and mixed case. Each backslash becomes a
  // slash and the letters become small, so the double one stays as "//" in the expected path.
  indexRow(cs_plus_soft, "I901|E1901|T折旧\t表|style:0|file_path:Plus\\Html\\\\Depr.HTML|plus_group_id:3");
  // Of the listed plugins only 901 has a body, which is why it needs no metadata and 902 does.
  bodyOf(cs_plus_soft, 901, "{\"table_name\":\"plus_fa_depr\"}");
  indexRow(cs_plus_soft, "I902|E1902|T报表|style:0|file_path:plus/html/rep/r1.wqf");
  indexRow(cs_plus_soft, "I903|E1903|T停用|style:0|file_path:plus/html/rep/r2.wqf");
  // A stopped plugin is not listed, so two of the three rows remain.
  slot(cs_plus_soft).getCachIndex(903, true)->d.base.is_stop = 1;

  const ordered_json s = snapshot();
  std::vector<std::string> keys;
  // ordered_json keeps the keys in the order of the text, so this comparison fixes their order as
  // well as their names.
  for (const auto& [k, _] : s.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"diagnosticId", "year", "month", "shopYear", "shopMonth", "beginRequired",
                                            "closeEligible", "beginMode", "count", "draftCount", "pendingVerify",
                                            "rejectedCount", "unverifiedCount", "voidCount", "debit", "credit", "diff",
                                            "closeState", "closed", "periodMismatch", "canClose", "dataReady",
                                            "blockers", "trend", "moneyDigits", "store", "sourceVersion",
                                            "finance", "plugins"}));
  EXPECT_EQ(s["year"], 2024);
  EXPECT_EQ(s["month"], 5);
  EXPECT_EQ(s["count"], 3);
  EXPECT_EQ(s["draftCount"], 2) << "the draft row and the local draft";
  EXPECT_EQ(s["pendingVerify"], 1);
  EXPECT_EQ(s["rejectedCount"], 1);
  // Three May rows that are not deleted have a status other than 2 and 6: vouchers 2, 3 and 4.
  EXPECT_EQ(s["unverifiedCount"], 3);
  EXPECT_EQ(s["voidCount"], 1);
  EXPECT_EQ(s["debit"], "1500");
  EXPECT_EQ(s["credit"], "1800");
  EXPECT_EQ(s["diff"], "-300");
  EXPECT_EQ(s["canClose"], 0);
  EXPECT_EQ(s["dataReady"], 1);
  // Indexing a const array past its end is undefined, so the size must be asserted before the
  // entries are read.
  ASSERT_EQ(s["blockers"].size(), 2u);
  EXPECT_EQ(s["blockers"][0]["code"], "unbalanced");
  EXPECT_EQ(s["blockers"][1]["code"], "unverified");
  EXPECT_EQ(s["trend"]["categories"], ordered_json::parse(R"(["1月","2月","3月","4月","5月"])"));
  // One entry for each month from January to the viewed May. Months without vouchers hold 0
  // instead of being left out, and voucher 6 is the 1 in March.
  EXPECT_EQ(s["trend"]["count"], ordered_json::parse("[0,0,1,0,3]"));
  EXPECT_EQ(s["trend"]["debit"], ordered_json::parse("[0,0,70,0,1500]"));
  ASSERT_EQ(s["plugins"].size(), 2u) << s["plugins"].dump();
  const ordered_json& p = s["plugins"][0];
  EXPECT_EQ(p["id"], 901);
  EXPECT_EQ(p["path"], "plus/html//depr.html");
  EXPECT_EQ(p["code"], "depr");
  EXPECT_EQ(p["name"], "折旧\t表");
  EXPECT_EQ(p["group"], "fa") << "no group in the path: the group row's code";
  EXPECT_EQ(p["groupName"], "固定\"资\\产");
  EXPECT_EQ(p["needsMetadata"], 0);
  // The folder after plus/html/ names the group here, as this row has no plus_group_id.
  EXPECT_EQ(s["plugins"][1]["group"], "rep");
  EXPECT_EQ(s["plugins"][1]["needsMetadata"], 1);
  EXPECT_TRUE(s["finance"].is_object());
}

// Counts and sums over a voucher index still coming are not the book's: the snapshot says so
// until the viewed month and the trend's months are whole.
TEST_F(DashboardBuiltinTest, FiguresOfVouchersStillComingAreNotReady) {
  voucher(1, 5, 2, "a,b,c,1000,e,f,g,1000");
  EXPECT_EQ(snapshot()["dataReady"], 1);  // never asked for: the store's index as it stands
  // Each cover state replaces or joins the one before, so these steps only make sense in this
  // order.
  v().setDocCover(kYear, 5, dicsPartial, 1, 300, "o50", "", false);
  EXPECT_EQ(snapshot()["dataReady"], 0);
  v().setDocCover(kYear, 5, dicsComplete, 1, 300, "", "", false);
  EXPECT_EQ(snapshot()["dataReady"], 1);
  // The trend's earlier months come with the whole table.
  v().setDocCover(kYear, 0, dicsLoading, 0, 0, "", "", false);
  // May itself is still complete at this point. The entry for month 0, still loading, is enough to
  // make the figures not ready.
  EXPECT_EQ(snapshot()["dataReady"], 0);
  v().markDocCoverYearComplete(kYear, 9, 900);
  EXPECT_EQ(snapshot()["dataReady"], 1);
}

TEST_F(DashboardBuiltinTest, LoadingBookDefersAndPeriodStates) {
  engine->FBookCacheLoading = true;
  // While the book is loading the answer is empty text, not JSON, so this calls run() directly:
  // snapshot() would fail on it.
  EXPECT_EQ(run("getDashboardSnapshot()"), "");
  const auto lines = log->On("首页图表");
  ASSERT_EQ(lines.size(), 2u);
  // rfind from position 0 tests for a prefix, which leaves the rest of the line after "1234-"
  // unchecked.
  EXPECT_EQ(lines[0].rfind("chartdiag snapshot.begin trace=1234-", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("chartdiag snapshot.defer reason=cache-switching trace=1234-", 0), 0u) << lines[1];
  engine->FBookCacheLoading = false;

  // No vouchers, the viewed period is the work period, nothing closed.
  ordered_json s = snapshot();
  EXPECT_EQ(s["closeState"], "open");
  EXPECT_EQ(s["closeEligible"], 1);
  EXPECT_EQ(s["canClose"], 1);
  EXPECT_EQ(s["debit"], "0");
  EXPECT_EQ(s["blockers"], ordered_json::array());
  EXPECT_EQ(s["trend"]["categories"].size(), 5u);

  // Months up to 6 closed: a closed period beats the mismatch with the work period.
  for (int m = 1; m <= 6; ++m)
    indexRow(cs_ac_over, "I" + std::to_string(400 + m) + "|E" + std::to_string(9400 + m) + "|month:" +
                             std::to_string(m) + "|status:1");
  run("setUserInfo(\"\", \"2024-12-01\")");
  s = snapshot();
  EXPECT_EQ(s["month"], 12);
  EXPECT_EQ(s["periodMismatch"], 1);
  EXPECT_EQ(s["closeState"], "mismatch");
  EXPECT_EQ(s["blockers"][0]["code"], "period_mismatch");
  // December shows six months, 7 to 12, while May above shows five, as the range does not reach
  // back before January.
  EXPECT_EQ(s["trend"]["categories"], ordered_json::parse(R"(["7月","8月","9月","10月","11月","12月"])"));
  // April differs from the work period May just as December did, but it is among the closed months
  // 1 to 6.
  run("setUserInfo(\"\", \"2024-04-01\")");
  s = snapshot();
  EXPECT_EQ(s["closed"], 1);
  EXPECT_EQ(s["closeState"], "closed");
  EXPECT_EQ(s["canClose"], 0);
}

TEST_F(DashboardBuiltinTest, OpeningBalancesAreRequiredOnlyInTheBeginPeriodOfAGuidedBook) {
  ordered_json s = snapshot();
  // The cases below read canClose as the effect of the opening balances alone. That holds only if
  // nothing else stops the close, so the starting state is asserted first.
  ASSERT_EQ(s["closeEligible"], 1);
  ASSERT_EQ(s["year"], 2024);
  ASSERT_EQ(s["month"], 5);
  {
    TCashSceneData& cfg = *engine->sceneSlot(cs_config_data);
    std::lock_guard lock(cfg.FLock);
    // Row 1 holds the setting's name in its first client-ext text, and setMode writes the value in
    // the second. setMode does not test for a missing row, so this must come before it.
    cfg.appendRow(1).strValue.fetch_client_ext[0] = "begin_balance_mode";
  }
  const auto setMode = [&](const std::string& mode) {
    TCashSceneData& cfg = *engine->sceneSlot(cs_config_data);
    std::lock_guard lock(cfg.FLock);
    cfg.getCachIndex(1, false)->strValue.fetch_client_ext[1] = mode;
  };
  struct Case {
    const char* begin;  // the book's first day; its work period stays 2024-05
    const char* mode;
    int required;
    const char* shownMode;
  };
  // Only "guide" and "lock" require opening balances, and only when the book begins in its work
  // period. An empty mode is shown as "none", an unknown one under its own name.
  for (const Case& c : std::vector<Case>{{"2023-01-01", "lock", 0, "lock"},  // past the begin period
                                         {"2024-05-01", "guide", 1, "guide"},
                                         {"2024-05-01", "lock", 1, "lock"},
                                         {"2024-05-01", "none", 0, "none"},
                                         {"2024-05-01", "", 0, "none"},
                                         {"2024-05-01", "other", 0, "other"}}) {
    // Every round writes the same row I11 again with another first day, for example
    // "date:2024-05-01_2024_5".
    indexRow(cs_shop_user, std::string("I11|E11|T测试账套|user_id:7|shop_id:1234|date:") + c.begin +
                               "_2024_5|ismanage:1");
    setMode(c.mode);
    s = snapshot();
    EXPECT_EQ(s["beginMode"], c.shownMode) << c.begin << " " << c.mode;
    EXPECT_EQ(s["beginRequired"], c.required) << c.begin << " " << c.mode;
    EXPECT_EQ(s["canClose"], 1 - c.required) << "opening balances still due block closing: " << c.mode;
  }
}
