/*
 * Checks how opening balances get into the cache before the server has confirmed them. Staging
 * writes the sent items under temporary ids and flags the rows it does not rewrite; then either
 * the server's answer swaps in real ids or a refused save puts the old rows back. Each test starts
 * from the two balance rows of buildBook, 201 for account 1 and 202 for account 2, and compares
 * whole rows and whole log lines. The last tests cover the older path, where saved text and server
 * reply arrive together and no temporary ids appear.
 */
#include <map>

#include "book_fixture.h"
#include "cache/cache_text.h"
#include "runtime/log_privacy.h"

namespace {

// A "~2" text as the fake decoder reads it: rows separated by ";", fields by "/".
class BalanceStage : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    buildBook();
    // Stands in for the compact decoder: the two-character mark and the colon are cut off, so
    // "~2:1/1001;2/1002" gives the rows {1, 1001} and {2, 1002}. A text without the colon in third
    // place is refused.
    setBeginNewATextHook([](const std::string& text, std::vector<std::vector<std::string>>& rows) {
      if (text.size() < 3 || text[2] != ':') return false;
      for (const std::string& row : splitPlainText(text.substr(3), ';')) rows.push_back(splitPlainText(row, '/'));
      return true;
    });
    // The tests compare complete lists of log lines, so anything written while the book was built
    // must go first.
    log->Clear();
  }
  void TearDown() override {
    // The hook is set through a free function and not on the fixture, so it would outlast this
    // test if it were not taken out here.
    setBeginNewATextHook(nullptr);
    ViewsTest::TearDown();
  }
  // An item of the list form: account, code, serial and the twelve values (d1..f4) by index.
  static std::string item(int32_t id, const std::string& code, uint64_t sn, std::map<int, std::string> values,
                          char sep = '|') {
    // A missing index still gives an empty field, so an item has 15 fields whatever the map holds.
    // Index 0 becomes d1, 5 becomes e2 and 11 becomes f4: {{0, "100"}, {11, "-3"}} ends up in the
    // row as "d1:100|f4:-3".
    std::string out = std::to_string(id) + sep + code + sep + std::to_string(sn);
    for (int k = 0; k < 12; ++k) out += sep + (values.count(k) ? values[k] : std::string());
    return out;
  }
  TCashSceneData& balance() { return slot(cs_ac_beginbalance); }
  // "id:sn:flag:data" of every row, in slot order.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    // Takes FLock itself, so a test calls it without holding that lock.
    std::lock_guard lock(balance().FLock);
    for (const TCashDataNode& r : balance().FDataList)
      out.push_back(std::to_string(r.d.base.id) + ":" + std::to_string(r.d.base.sn) + ":" +
                    std::to_string(r.d.base.flag) + ":" + r.strValue.data_json);
    return out;
  }
  // Finds a row by the account serial in client column 1, not by the row's own sn; 0 means no row
  // has it.
  int32_t idBySerial(const std::string& sn) {
    const TCashDataNode* row = balance().getCashIndexByClientExt(1, sn, true);
    return row ? row->d.base.id : 0;
  }
};

const std::string kOld201 = "201:8201:0:code_id:1|money_jie:0|money_yu:12000";
const std::string kOld202 = "202:8202:0:code_id:2|money_jie:0|money_dai:0|d2:0";

// Account 1 reuses the slot of row 201, and account 3, which had no row, is appended at the end.
// The first temporary id is already taken, so numbering starts at 1000000001. Row 202 is not in
// the save: it keeps its data and gets flag 4096, while written rows carry flag 8.
TEST_F(BalanceStage, StagingWritesTheBalancesUnderTemporaryIds) {
  put(cs_ac_beginbalance, 1000000000, 1, "", "");  // a row that already holds the first temporary id
  // Gives the slot a stored value, so that the empty list checked at the end shows that staging
  // cleared it.
  v().setBuinessValue(cs_ac_beginbalance, "k", "v");
  v().stageAcBeginBalance(item(1, "1001", 5001, {{0, "100"}, {11, "-3"}}) + "," + item(3, "100201", 5003, {{5, "50"}}));
  EXPECT_EQ(rows(), (std::vector<std::string>{"1000000001:5001:8:code_id:1|E5001|d1:100|f4:-3",
                                              "202:8202:4096:code_id:2|money_jie:0|money_dai:0|d2:0",
                                              "1000000000:1:4096:", "1000000002:5003:8:code_id:3|E5003|e2:50"}));
  // The log gives the length and field names of the written text but no amounts:
  // "code_id:1|E5001|d1:100|f4:-3" is 28 characters long.
  EXPECT_EQ(log->On("期初余额"),
            (std::vector<std::string>{
                "期初缓存清空 i=0 id=201 sn=8201 code=1", "期初缓存清空 i=1 id=202 sn=8202 code=2",
                "期初缓存清空 i=2 id=1000000000 sn=1 code=",
                "期初缓存先写入 code=1001 codeId=1 sn=5001 tempId=1000000001 json=<len=28 fields=code_id,E,d1,f4>",
                "期初缓存先写入 code=100201 codeId=3 sn=5003 tempId=1000000002 json=<len=21 fields=code_id,E,e2>",
                "期初缓存先写入完成 rows=2"}));
  EXPECT_EQ(idBySerial("5003"), 1000000002);
  // Client column 0 holds the account id as text, and column 1 the serial used by the lookup
  // above.
  EXPECT_EQ(balance().getCachIndex(1000000001, true)->strValue.fetch_client_ext[0], "1");
  EXPECT_TRUE(balance().FNeedSave);
  EXPECT_TRUE(balance().FBuinessList.empty());
}

// Four reasons to skip an item: too few fields, account id 0, serial 0, and amounts that are all
// zero or empty. The closing count of 5 matches the pieces between commas, with the empty one
// after the last comma included; that piece gets no line of its own.
TEST_F(BalanceStage, UnusableItemsAreSkippedWithTheirLines) {
  v().stageAcBeginBalance("1|1001|5001," + item(0, "9999", 5009, {{0, "1"}}) + "," + item(5, "1122", 0, {{0, "1"}}) +
                          "," + item(2, "1002", 5002, {{0, "0"}, {3, ""}}) + ",");
  // The first two lines report the clearing of rows 201 and 202, so the comparison starts after
  // them.
  const std::vector<std::string> lines = log->On("期初余额");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            (std::vector<std::string>{"期初缓存跳过 字段不足 raw=<len=11 fields=>", "期初缓存跳过 无科目 code=9999 id=0 sn=5009",
                                      "期初缓存跳过 无科目 code=1122 id=5 sn=0", "期初缓存跳过 金额全0 code=1002",
                                      "期初缓存先写入完成 rows=5"}));
  // Every old row is flagged, nothing is written.
  EXPECT_EQ(rows(), (std::vector<std::string>{"201:8201:4096:code_id:1|money_jie:0|money_yu:12000",
                                              "202:8202:4096:code_id:2|money_jie:0|money_dai:0|d2:0"}));
}

TEST_F(BalanceStage, CompactTextsGoThroughTheDecoder) {
  // The space before the mark must not hide it. Account 2 decodes properly but has no amounts, so
  // its old row is only flagged.
  v().stageAcBeginBalance(" ~2:" + item(1, "1001", 5001, {{1, "7"}}, '/') + ";" + item(2, "1002", 5002, {}, '/'));
  EXPECT_EQ(rows(), (std::vector<std::string>{"1000000000:5001:8:code_id:1|E5001|d2:7",
                                              "202:8202:4096:code_id:2|money_jie:0|money_dai:0|d2:0"}));
  // Without a decoder nothing decodes: the old rows are flagged all the same.
  setBeginNewATextHook(nullptr);
  // Reset so that the true checked below can only come from this second staging, which writes no
  // row and only flags.
  balance().FNeedSave = false;
  v().stageAcBeginBalance("~2:" + item(2, "1002", 5002, {{1, "7"}}, '/'));
  EXPECT_EQ(rows()[0], "1000000000:5001:4096:code_id:1|E5001|d2:7");
  EXPECT_TRUE(balance().FNeedSave);
  EXPECT_EQ(log->On("期初余额").back(), "期初缓存先写入完成 rows=0");
}

// The first staging uses ids 1000000000 and 1000000001, the second goes on with 1000000002 and
// 1000000003. An answer must find its rows by serial, since the temporary id has changed in
// between.
TEST_F(BalanceStage, AnswersTurnTemporaryIdsIntoServerIds) {
  const std::string text = item(1, "1001", 5001, {{0, "100"}}) + "," + item(2, "1002", 5002, {{0, "5"}});
  v().stageAcBeginBalance(text);
  v().stageAcBeginBalance(text);  // again before an answer: new ids above every id in use
  EXPECT_EQ(idBySerial("5001"), 1000000002);
  EXPECT_EQ(idBySerial("5002"), 1000000003);
  // A known key shows that an answer without pairs, such as "555", changes neither the key nor the
  // ids.
  balance().FUpdateKey = 77;
  log->Clear();
  v().applyAcBeginBalanceServerIds("555");
  EXPECT_EQ(log->On("期初余额"), (std::vector<std::string>{"期初缓存换ID 回包没有 sn|id，保留临时ID res=555"}));
  EXPECT_EQ(idBySerial("5001"), 1000000002);
  EXPECT_EQ(balance().FUpdateKey, 77u);
  log->Clear();
  // The first part is the new update key, the others are serial|id pairs. 5001 gets id 301, 5009
  // matches no row, 0|5 is skipped with a line, and the lone 7 leaves no line at all. Account 2 is
  // not answered and keeps its temporary id.
  v().applyAcBeginBalanceServerIds("556,5001|301,5009|302,0|5,7");
  EXPECT_EQ(log->On("期初余额"),
            (std::vector<std::string>{"期初缓存换ID codeId=1 sn=5001 oldId=1000000002 newId=301",
                                      "期初缓存换ID 找不到科目 sn=5009 newId=302", "期初缓存换ID 跳过 raw=0|5"}));
  EXPECT_EQ(balance().FUpdateKey, 556u);
  EXPECT_EQ(balance().getCachIndex(301, true)->strValue.fetch_client_ext[1], "5001");
  EXPECT_EQ(idBySerial("5002"), 1000000003);
}

// Two stagings need two refusals. The rows that come back are those from before the first staging,
// not the temporary ones the second staging found.
TEST_F(BalanceStage, RefusedSaveRestoresTheSlot) {
  balance().FUpdateKey = 77;
  const std::string text = item(1, "1001", 5001, {{0, "100"}}) + "," + item(3, "100201", 5003, {{0, "5"}});
  v().stageAcBeginBalance(text);
  v().stageAcBeginBalance(text);
  v().discardAcBeginBalanceStage();  // the other staging still waits: nothing back yet
  EXPECT_EQ(idBySerial("5001"), 1000000002);
  log->Clear();
  v().discardAcBeginBalanceStage();
  EXPECT_EQ(log->On("期初余额"), (std::vector<std::string>{"期初缓存还原 rows=2"}));
  // The rows as they were, marked for the store to take them back.
  EXPECT_EQ(rows(), (std::vector<std::string>{"201:8201:8:code_id:1|money_jie:0|money_yu:12000",
                                              "202:8202:8:code_id:2|money_jie:0|money_dai:0|d2:0"}));
  EXPECT_EQ(balance().FUpdateKey, 77u);
  // The lookups must follow the restored rows: 5002 leads to row 202 again, and 5003, which had no
  // row before staging, is gone.
  EXPECT_EQ(idBySerial("5002"), 202);
  EXPECT_EQ(idBySerial("5003"), 0);
  EXPECT_EQ(balance().getCachIndexBySn(8201, true)->d.base.id, 201);
  v().discardAcBeginBalanceStage();  // nothing waits any more
  EXPECT_EQ(log->On("期初余额").size(), 1u);

  // A save that succeeded is never undone.
  v().stageAcBeginBalance(text);
  // The answer ends the waiting, so the discard after it has nothing to restore and 401 stays.
  v().applyAcBeginBalanceServerIds("600,5001|401,5003|403");
  v().discardAcBeginBalanceStage();
  EXPECT_EQ(idBySerial("5001"), 401);
}

TEST_F(BalanceStage, StagedAnsweredAndRestoredRowsReachTheStore) {
  const std::string text = item(1, "1001", 5001, {{0, "100"}}) + "," + item(3, "100201", 5003, {{0, "5"}});
  // Saves, drops everything in memory and reads the scene again, so the rows compared are what the
  // store holds.
  auto reload = [&] {
    engine->saveCashScenes(true);
    restartViews();
    engine->_LoadLocalCashData(cs_ac_beginbalance, cs_ac_beginbalance, false);
    return rows();
  };
  v().stageAcBeginBalance(text);
  // Saving before the answer puts the temporary ids into the store. The answer must then replace
  // those rows there; otherwise the reload would show them beside 401 and 403.
  engine->saveCashScenes(true);
  v().applyAcBeginBalanceServerIds("600,5001|401,5003|403");
  EXPECT_EQ(reload(), (std::vector<std::string>{"401:5001:0:code_id:1|E5001|d1:100", "403:5003:0:code_id:3|E5003|d1:5"}));

  // Only account 1 is staged, so the row of account 3 is saved in its flagged state. The discard
  // must bring back both the overwritten amount and the flagged row.
  v().stageAcBeginBalance(item(1, "1001", 5001, {{0, "9"}}));
  engine->saveCashScenes(true);
  v().discardAcBeginBalanceStage();
  EXPECT_EQ(reload(), (std::vector<std::string>{"401:5001:0:code_id:1|E5001|d1:100", "403:5003:0:code_id:3|E5003|d1:5"}));
}

// Account 1 is rewritten in its slot with id 301, and account 3 is added as 303. Account 4 has no
// pair in the reply, so its log lines stop after the codes and no row is written.
TEST_F(BalanceStage, OlderPathWritesTheAnswersIds) {
  v().saveAcBalance("a=1&info=" + item(1, "1001", 5001, {{0, "100"}}) + "," + item(3, "100201", 5003, {{1, "5"}}) +
                        "," + item(4, "100202", 5004, {{0, "7"}}),
                    "900,5001|301,5003|303");
  const std::vector<std::string> want = {
      "serverInfo[0]  sn=5001  id=301",
      "serverInfo[1]  sn=5003  id=303",
      "arr[0]=" + LogShape(item(1, "1001", 5001, {{0, "100"}})),
      "arr[0]  ac_code_id=1  ac_code_sn=5001",
      "arr[0]=" + LogShape(item(1, "1001", 5001, {{0, "100"}})) + "  id=301",
      "更新缓存数据（原数据上修改）old id=301  sn=5001  ==>> id=301  sn=5001",
      "arr[1]=" + LogShape(item(3, "100201", 5003, {{1, "5"}})),
      "arr[1]  ac_code_id=3  ac_code_sn=5003",
      "arr[1]=" + LogShape(item(3, "100201", 5003, {{1, "5"}})) + "  id=303",
      "更新缓存数据（新增) id=303  sn=5003",
      "arr[2]=" + LogShape(item(4, "100202", 5004, {{0, "7"}})),
      "arr[2]  ac_code_id=4  ac_code_sn=5004",
  };
  EXPECT_EQ(log->On("期初余额"), want);
  // Account 2 was not in the save: its row stays as it was.
  EXPECT_EQ(rows(), (std::vector<std::string>{"301:5001:8:code_id:1|E5001|d1:100",
                                              "202:8202:0:code_id:2|money_jie:0|money_dai:0|d2:0",
                                              "303:5003:8:code_id:3|E5003|d2:5"}));
  EXPECT_EQ(balance().FUpdateKey, 900u);
}

// A reply that pairs only some of the saved rows (the new ones, say, or none) rewrites those and
// leaves every other cached row as it was.
TEST_F(BalanceStage, OlderPathKeepsTheRowsTheReplyDoesNotAnswer) {
  const std::string body = "a=1&info=" + item(1, "1001", 5001, {{0, "100"}}) + "," + item(2, "1002", 5002, {{1, "9"}}) +
                           "," + item(3, "100201", 5003, {{1, "5"}});
  const std::string kept201 = "201:8201:0:code_id:1|money_jie:0|money_yu:12000";
  const std::string kept202 = "202:8202:0:code_id:2|money_jie:0|money_dai:0|d2:0";
  // All cases send the same three accounts and differ only in the reply. Where only 5002 is
  // answered, the row keeps id 202 but its sn changes from 8202 to 5002.
  const struct {
    const char* name;
    const char* reply;
    std::vector<std::string> rows;
  } cases[] = {
      {"only the new row", "900,5003|303", {kept201, kept202, "303:5003:8:code_id:3|E5003|d2:5"}},
      {"only a stored row", "900,5002|202", {kept201, "202:5002:8:code_id:2|E5002|d2:9"}},
      {"no pairs", "900", {kept201, kept202}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds a fresh book for each case, since rows rewritten by one case would spoil the next.
    // The framework's own SetUp and TearDown still pair up around the loop.
    TearDown();
    SetUp();
    v().saveAcBalance(body, c.reply);
    EXPECT_EQ(rows(), c.rows);
    EXPECT_EQ(balance().FUpdateKey, 900u);
  }
}

}  // namespace
