// Acknowledgements of posted edits and the voucher header write-back: server ids and their
// aliases, deletions, refusals, the three write-back forms, and a newer local edit that an
// older acknowledgement must not undo.
#include <mutex>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "engine_fixture.h"

#include "cache/voucher_keys.h"

namespace {

class TAck : public CacheEngineTest {
 protected:
  void SetUp() override {
    CacheEngineTest::SetUp();
    openBook(5, 2024);
  }
  void apply(const std::string& packet) { engine->LiteSyncCashData(packet); }
  // A row with a pending edit and its queued entry.
  TCashDataNode& queued(TCashSceneStyle scene, int32_t id, uint64_t sn, const std::string& text, uint16_t flags,
                        const std::string& code = "", int32_t parent = 0) {
    TCashDataNode& row = put(scene, id, sn, text, code, parent, 1);
    row.setData("memo:" + text);
    row.d.base.flag = flags;
    engine->addOnePostDataToList(row);
    return row;
  }
  // Every queued entry as posted and awaiting its answer.
  void markSent() {
    TSpinLockGuard lock(engine->FPostToServerDataLock);
    for (TCashDataNode* e = engine->FPostToServerData; e; e = e->next) e->d.base.flag |= cdf_PostSent;
  }
  std::vector<uint64_t> queuedSns() {
    std::vector<uint64_t> sns;
    for (const TCashDataNode& e : queue()) sns.push_back(e.d.base.sn);
    return sns;
  }
  std::vector<std::string> posts() {
    std::vector<std::string> out;
    for (const auto& c : server->calls())
      if (c.name == "cash\\clientpostdata") out.push_back(c.data.substr(c.data.find("_@@_") + 4));
    return out;
  }
};

constexpr uint16_t kAdd = 0x0414;
constexpr uint16_t kEdit = 0x0424;

TEST_F(TAck, StoredRowTakesTheServerIdAndKeepsTheLocalIdAsAlias) {
  put(cs_ac_memo, 700, 7000, "omega", "z");
  queued(cs_ac_memo, 1000000001, 501, "rent", kAdd, "r");
  put(cs_ac_memo, 5, 5000, "alpha", "a");
  markSent();
  apply("(up)(1|1|77|5|0|33)I640|E501|A77");
  std::vector<int32_t> ids;
  for (const TCashDataNode& r : engine->getIndexList(cs_ac_memo)) ids.push_back(r.d.base.id);
  EXPECT_EQ(ids, (std::vector<int32_t>{5, 640, 700}));
  TCashSceneData& memo = slot(cs_ac_memo);
  EXPECT_EQ(memo.FDictID.count(1000000001), 0u);
  ASSERT_TRUE(memo.FDashIdAlias);
  EXPECT_EQ(memo.FDashIdAlias->at(1000000001), 640);
  EXPECT_EQ(memo.FUpdateKey, 77u);
  EXPECT_TRUE(queuedSns().empty());
  const TCashDataNode byLocal = engine->getCashIndexExByID(cs_ac_memo, 1000000001, true);
  EXPECT_EQ(byLocal.d.base.id, 640);
  EXPECT_EQ(byLocal.d.base.flag, cdf_ServerChanged);
  // Look-ups by text and code after the re-sort find the right rows.
  for (const auto& [text, id] : {std::pair{"alpha", 5}, {"rent", 640}, {"omega", 700}})
    EXPECT_EQ(engine->getCashIndexExByText(cs_ac_memo, text, true).d.base.id, id) << text;
  EXPECT_EQ(engine->getCashIndexExByKeyValue(cs_ac_memo, "code", "z", true).d.base.id, 700);
  TCashDataNode* byCode = memo.getCashIndexByCode("r", true);
  ASSERT_NE(byCode, nullptr);
  EXPECT_EQ(byCode->d.base.id, 640);
  EXPECT_TRUE(log->has("同步数据流向排查|服务器已经落库 501"));
}

TEST_F(TAck, TreeRowsRewriteParentIdsAndCodePaths) {
  queued(cs_conf_department, 1000000001, 11, "parent", kAdd, "1000000001");
  queued(cs_conf_department, 1000000002, 12, "child", kAdd, "1000000001-1000000002", 1000000001);
  markSent();
  apply("(up)(1|1|5|5|0|37)I640|E11|A5|C640");
  const TCashDataNode child = engine->getCashIndexExByID(cs_conf_department, 1000000002, true);
  EXPECT_EQ(child.d.level.parent_id, 640);
  EXPECT_EQ(child.strValue.level_code, "640-1000000002");
  EXPECT_EQ(engine->getCashIndexExByID(cs_conf_department, 1000000001, true).d.base.id, 640);
  EXPECT_EQ(queuedSns(), std::vector<uint64_t>{12});
}

TEST_F(TAck, DeletionsAndItemsThatAreSkippedOrMatchNoRow) {
  queued(cs_ac_memo, 57, 5701, "gone", 0x0C44);
  TCashDataNode& other = put(cs_ac_memo, 58, 5801, "by id");
  other.d.base.flag = 0x0C44;
  queued(cs_ac_memo, 59, 5901, "kept", kEdit);
  queued(cs_ac_memo, 60, 8888, "no row", kEdit);
  apply("(up)(1|1|0|5|0|33)D57|5701;D58|999");
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_memo, 57, true).d.base.flag, cdf_ServerDropped);
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_memo, 58, true).d.base.flag, cdf_ServerDropped);
  EXPECT_EQ(queuedSns(), (std::vector<uint64_t>{5901, 8888}));
  log->Clear();
  apply("(up)(1|1|0|5|0|33)I0|E5901|A3");  // no server id: skipped whole
  EXPECT_EQ(queuedSns(), (std::vector<uint64_t>{5901, 8888}));
  EXPECT_FALSE(log->has("服务器已经落库"));
  {
    std::lock_guard lock(slot(cs_ac_memo).FLock);
    slot(cs_ac_memo).FDataList.pop_back();  // the row of 8888 goes; its entry stays
  }
  markSent();
  apply("(up)(1|1|0|5|0|33)I90|E8888|A3");
  EXPECT_EQ(queuedSns(), std::vector<uint64_t>{5901});
}

TEST_F(TAck, RefusalBlocksTheEntryAndNamesWhatWaitsBehindIt) {
  queued(cs_ac_code, 31, 601, "cash", kEdit);
  queued(cs_ac_document_main, 7, 701, "voucher", kEdit);
  queued(cs_ac_beginbalance, 8, 801, "balance", kEdit);
  queued(cs_ac_memo, 9, 901, "memo", kEdit);  // another table: independent
  apply("(uperror)(1|1|0|5|2024|60)E601|I31|error:科目已被使用");
  EXPECT_EQ(pageCalls(), std::vector<std::string>{"OnServerUpdateError(60,5,2024,601,科目已被使用,"
                                                  "31|cs_ac_document_main,7,701;cs_ac_beginbalance,8,801)"});
  // The refused row is not given up for the user: it still waits to be posted, so the load after
  // a restart queues it again, and only 放弃 hides it.
  const TCashDataNode refused = engine->getCashIndexExByID(cs_ac_code, 31, true);
  EXPECT_FALSE(refused.d.base.flag & cdf_PostAbandoned);
  EXPECT_TRUE(refused.d.base.flag & cdf_ClientChanged);
  EXPECT_TRUE(refused.isNeedPostToServer()) << refused.d.base.flag;
  EXPECT_TRUE(queue().at(0).d.base.flag & cdf_PostRejected);
  EXPECT_EQ(queuedSns().size(), 4u);
  apply("(uperror)(1|1|0|5|2024|60)E601|I31");  // already blocked: the row changes, nothing is raised
  EXPECT_EQ(pageCalls().size(), 1u);
  apply("(uperror)(1|1|0|5|2024|62)E9999|I44");  // not queued, no row
  EXPECT_TRUE(log->has("同步落库观察|uperrorMiss sn=9999"));
  queued(cs_ac_memo, 10, 1001, "second", kEdit);
  apply("(uperror)(1|1|0|5|0|33)E1001");
  EXPECT_EQ(pageCalls().back(), "OnServerUpdateError(33,5,0,1001,数据同步失败,10)");
}

TEST_F(TAck, ANewerEditSurvivesTheAcknowledgementOfAnOlderPost) {
  edit(cs_ac_memo, 1, "I1000000001|E501|Trent");
  tick();  // applied, queued and posted
  ASSERT_EQ(posts().size(), 1u);
  EXPECT_NE(posts()[0].find("I1000000001|E501"), std::string::npos);
  edit(cs_ac_memo, 2, "I1000000001|E501|Trent in May");
  engine->runCommand();  // the newer edit replaces the queued entry before the answer comes
  apply("(up)(1|1|12|5|0|33)I640|E501|A12");
  TCashDataNode row = engine->getCashIndexExByID(cs_ac_memo, 640, true);
  EXPECT_EQ(row.d.base.id, 640);
  EXPECT_EQ(row.strValue.fetch_text, "rent in May");
  EXPECT_TRUE(row.isNeedPostToServer());
  ASSERT_EQ(queue().size(), 1u);
  EXPECT_EQ(queue()[0].d.base.id, 640);
  EXPECT_EQ(slot(cs_ac_memo).FUpdateKey, 12u);
  EXPECT_TRUE(log->has("同步落库观察|upStale sc=33 sn=501"));
  tick();  // the newer edit is posted under the server id
  ASSERT_EQ(posts().size(), 2u);
  EXPECT_NE(posts()[1].find("I640|E501"), std::string::npos) << posts()[1];
  EXPECT_NE(posts()[1].find("Trent in May"), std::string::npos) << posts()[1];
  apply("(up)(1|1|13|5|0|33)I640|E501|A13");
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_memo, 640, true).d.base.flag, cdf_ServerChanged);
}

// ---- voucher header write-back ------------------------------------------------------------------

class TWriteBack : public TAck {
 protected:
  TCashDataNode row(uint64_t sn) { return engine->getCashIndexExBySN(cs_ac_document_main, sn, true); }
  std::vector<std::string> flowLines() { return log->On("同步数据流向排查"); }
};

TEST_F(TWriteBack, CompactAcknowledgements) {
  struct TCase {
    std::string name, ack;
    std::string refusal;  // the log line of a refusal, "" when written
  } refused[] = {
      {"no update time", "~1|E70|I812|Y2024", "凭证落库回写失败：新A缺 E/A/I"},
      {"no server id", "~1|A9|E70|I0|Y2024", "凭证落库回写失败：新A缺 E/A/I"},
      {"another year", "~1|A9|E70|I812|Y2023", "凭证落库回写失败：新A年度不一致"},
  };
  for (const TCase& c : refused) {
    SCOPED_TRACE(c.name);
    engine->updateCashData_DocumentMain(c.ack);
    EXPECT_TRUE(slot(cs_ac_document_main).FDataList.empty());
    EXPECT_EQ(flowLines().back(), c.refusal);
  }
  // Unknown serial number: the row is made, without "ha" too.
  engine->updateCashData_DocumentMain("~1|A9|E70|H2|I812|M3|*15|#m|$100");
  const TCashDataNode made = row(70);
  EXPECT_EQ(made.d.base.id, 812);
  EXPECT_EQ(made.d.base.flag, cdf_ServerChanged);
  EXPECT_EQ(made.d.base.server_updated_at, 9u);
  EXPECT_EQ(made.strValue.data_json, "~1|A9|E70|H2|I812|M3|*15|#m|$100");
  const TExtValueArray& ext = made.strValue.fetch_client_ext;
  EXPECT_EQ(ext[0] + "," + ext[2] + "," + ext[3], "3,15,2");
  EXPECT_EQ(slot(cs_ac_document_main).FUpdateKey, 9u);
  EXPECT_EQ(pageCalls(), std::vector<std::string>{"OnCashSceneIndexReady(ac_document_main)"});

  // Status 0 keeps a status already there; an empty status becomes "1".
  TCashDataNode& other = put(cs_ac_document_main, 9, 90);
  other.strValue.fetch_client_ext[3] = "4";
  engine->updateCashData_DocumentMain("~1|A10|E90|I9|Y2024");
  EXPECT_EQ(row(90).strValue.fetch_client_ext[3], "4");
  put(cs_ac_document_main, 11, 110);
  engine->updateCashData_DocumentMain("~1|A11|E110|I11");
  EXPECT_EQ(row(110).strValue.fetch_client_ext[3], "1");
}

TEST_F(TWriteBack, LocalIdReplacedByTheServersId) {
  put(cs_ac_document_main, 1000000007, 70).setData("~1|E70|I1000000007|M3");
  engine->updateCashData_DocumentMain("~1|A9|E70|I812|M3|*15");
  TCashSceneData& docs = slot(cs_ac_document_main);
  EXPECT_EQ(docs.FDictID.count(1000000007), 0u);
  EXPECT_EQ(docs.FDictID.at(812), 0);
  const std::vector<std::string> notes = views->notes();
  EXPECT_NE(std::find(notes.begin(), notes.end(), "docQueryForgetDocument 1000000007"), notes.end());
}

TEST_F(TWriteBack, FullPackedAnswerPatchesNumberStatusAndEntryLineIds) {
  const std::string lines =
      "[{\"memo\":\"a\",\"jf\":0,\"jl\":0,\"x\":{\"k\":1}},{\"memo\":\"b\",\"jf\":0},{\"memo\":\"c\"}]";
  put(cs_ac_document_main, 1000000007, 70).setData("I1000000007|E70|hd:0|savetype:1|hu:1|savetype:2|fenlu:" + lines + "}");
  engine->updateCashData_DocumentMain(
      "I812|E70|A9|ha:2024|hb:3|hd:15|hu:2|fenlu:jf:101|jl:201_F0_jf:102|jl:202_F0_jf:103|jl:203_F0_");
  const TCashDataNode r = row(70);
  EXPECT_EQ(r.d.base.id, 812);
  EXPECT_EQ(r.d.base.flag, cdf_ServerChanged);
  const std::string& data = r.strValue.data_json;
  EXPECT_EQ(data.find("savetype"), std::string::npos);
  const size_t cut = data.find("|fenlu:");
  ASSERT_NE(cut, std::string::npos);
  EXPECT_EQ(data.substr(0, cut), "I1000000007|E70|hd:15|hu:2");
  const auto patched = nlohmann::ordered_json::parse(data.substr(cut + 7));
  EXPECT_EQ(patched.dump(), "[{\"memo\":\"a\",\"jf\":101,\"jl\":201,\"x\":{\"k\":1}},{\"memo\":\"b\",\"jf\":102,"
                            "\"jl\":202},{\"memo\":\"c\",\"jf\":103,\"jl\":203}]");
  EXPECT_EQ(r.strValue.fetch_client_ext[2], "15");
  EXPECT_EQ(r.strValue.fetch_client_ext[3], "2");
  EXPECT_EQ(r.strValue.fetch_client_ext[0], "3");
  EXPECT_TRUE(log->has("同步数据流向排查|凭证落库回写成功 oldID=1000000007 newID=812 hd=15 fenluPatched=1"));

  // Two server lines for three local ones: number and status still written, lines kept.
  put(cs_ac_document_main, 8, 80).setData("I8|E80|hd:0|hu:1|fenlu:" + lines);
  engine->updateCashData_DocumentMain("I8|E80|A10|ha:2024|hd:16|hu:2|fenlu:jf:1|jl:2_F0_jf:3|jl:4");
  EXPECT_EQ(row(80).strValue.data_json, "I8|E80|hd:16|hu:2|fenlu:" + lines);
  EXPECT_TRUE(log->has("凭证落库回写：分录条数不一致，仍回写主表编号 sn=80"));
}

TEST_F(TWriteBack, APackedAnswerNumbersAStoredCompactBodyWithoutCuttingIt) {
  // The row as a voucher save stores it: packed fields, then the compact body whose memo holds
  // an escaped bar.
  const std::string body = "~1|H1|I1000000007|M3|V7|Y2024|>G收款\\||J100|95021|>G付|D100|95023";
  put(cs_ac_document_main, 1000000007, 70).setData("savetype:1|shop_id:5|" + body);
  engine->updateCashData_DocumentMain("I812|E70|A9|ha:2024|hb:3|hd:15|hu:2");
  const TCashDataNode r = row(70);
  EXPECT_EQ(r.d.base.id, 812);
  const std::string& data = r.strValue.data_json;
  EXPECT_EQ(data.find("savetype"), std::string::npos) << data;
  EXPECT_EQ(data.substr(0, data.find("~1|")), "shop_id:5|");
  EXPECT_EQ(data.substr(data.find("~1|")), voucherBodySetNoAndStatus(body, 15, 2));
  EXPECT_NE(data.find("收款\\||J100"), std::string::npos) << data;
  EXPECT_NE(data.find("|*15|"), std::string::npos) << data;
  EXPECT_EQ(r.strValue.fetch_client_ext[2], "15");
}

TEST_F(TWriteBack, StatusOnlyAnswersAndRefusals) {
  TCashDataNode& r = put(cs_ac_document_main, 8, 80);
  r.setData("~1|E80|I8|H1|*3");
  r.d.base.flag = cdf_ServerChanged;
  engine->updateCashData_DocumentMain("I8|E80|A10|ha:2024|flag:1|hu:0|status:3");
  const TCashDataNode after = row(80);
  EXPECT_EQ(after.strValue.fetch_client_ext[3], "3");
  EXPECT_EQ(after.strValue.data_json, "~1|E80|H3|I8|*3");
  EXPECT_TRUE(after.checkDataIsCanUse());
  EXPECT_EQ(after.d.base.flag, 0);
  EXPECT_TRUE(log->has("凭证打开审核|凭证打开审核 flag1 hu=3 id=8"));

  engine->updateCashData_DocumentMain("I8|E81|A10|ha:2024|flag:1|hu:2");  // no such row: silent
  engine->updateCashData_DocumentMain("I8|E0|A10|hd:1");
  EXPECT_TRUE(log->has("凭证落库排查|凭证落库排查 documentWriteback fail noE raw=<len=14 id=8 fields=I,E,A,hd>"));
  engine->updateCashData_DocumentMain("I8|E80|hd:1");
  EXPECT_EQ(flowLines().back(), "凭证落库回写失败：无A");
  engine->updateCashData_DocumentMain("I9|E99|A10|ha:2024|hd:1");
  EXPECT_TRUE(log->has("同步数据流向排查|凭证落库回写失败：缓存无此sn=99"));
  EXPECT_TRUE(log->has("凭证落库排查|凭证落库排查 documentWriteback missSn=99 newId=9"));
  engine->updateCashData_DocumentMain("I8|E80|A10|ha:2023|hd:1");
  EXPECT_EQ(flowLines().back(), "凭证落库回写失败：年度不一致 cacheYear=2024");
}

TEST_F(TWriteBack, ANewerVoucherEditKeepsItsTextAndTakesOnlyTheId) {
  TCashDataNode& local = queued(cs_ac_document_main, 1000000007, 70, "v", kEdit);
  local.setData("~1|E70|I1000000007|M3|#newer");
  local.d.base.flag = kEdit;
  engine->addOnePostDataToList(local);  // the entry holds the newer edit, not yet sent
  apply("(up)(1|1|9|5|2024|63)~1|A9|E70|I812|M3|*15");
  const TCashDataNode r = row(70);
  EXPECT_EQ(r.d.base.id, 812);
  EXPECT_EQ(r.strValue.data_json, "~1|E70|I1000000007|M3|#newer");
  EXPECT_EQ(r.d.base.flag, kEdit);
  ASSERT_EQ(queue().size(), 1u);
  EXPECT_EQ(queue()[0].d.base.id, 812);
}

// ---- a voucher edit made on an older version than the server's ----------------------------------

// Another client changed voucher 7 (the server's version 12) after this client read it (version
// 10); this client's edit, made on 10, is refused. The server's version is fetched and shown
// before the user chooses; 重试 posts the edit on top of it, 放弃 takes it.
class TStaleEdit : public TWriteBack {
 protected:
  void SetUp() override {
    TWriteBack::SetUp();
    TCacheVoucherHooks hooks;
    hooks.voucherRowChanged = [this](int32_t id, bool byChoice) {
      std::lock_guard lock(FLock);
      shown.push_back(std::to_string(id) + (byChoice ? " chosen" : " server"));
    };
    setCacheVoucherHooks(std::move(hooks));
    TCashDataNode& row = put(cs_ac_document_main, 7, 701);
    row.setData(kMine);
    row.d.base.server_updated_at = 10;
    row.d.base.flag = kEdit;
    engine->addOnePostDataToList(row);
    markSent();
  }
  void TearDown() override {
    setCacheVoucherHooks({});
    TWriteBack::TearDown();
  }
  void refuse() { apply("(uperror)(1|1|0|5|2024|63)E701|I7|error:这张凭证已被别人修改"); }
  // The key of the server fetch asking for voucher 7, "" when none was asked.
  std::string askedKey() {
    for (const auto& c : server->calls())
      if (c.name == "cash\\getSourceData" && c.data.find("&scene=63&ids=7") != std::string::npos) {
        const size_t at = c.data.find("&key=") + 5;
        return c.data.substr(at, c.data.find('&', at) - at);
      }
    return "";
  }
  void answer(const std::string& key, const std::string& body) {
    apply("(data)(key" + key + ")(1|1|12|5|2024|63)" + body);
  }
  std::vector<std::string> shownNow() {
    std::lock_guard lock(FLock);
    return shown;
  }
  static constexpr const char* kMine = "~1|A10|E701|I7|M7|#mine";
  static constexpr const char* kTheirs = "~1|A12|E701|I7|M7|#theirs";
  std::mutex FLock;
  std::vector<std::string> shown;
};

TEST_F(TStaleEdit, TheServersNewerVersionIsFetchedAndHeldBesideTheUsersEdit) {
  refuse();
  const std::string key = askedKey();
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(engine->refusedRowServerVersion(cs_ac_document_main, 7).d.base.id, 0);  // not arrived yet
  answer(key, kTheirs);
  const TCashDataNode theirs = engine->refusedRowServerVersion(cs_ac_document_main, 7);
  EXPECT_EQ(theirs.d.base.id, 7);
  EXPECT_EQ(theirs.strValue.data_json, kTheirs);
  EXPECT_EQ(theirs.d.base.server_updated_at, 12u);
  // The row keeps the user's edit, still to be posted, until the user chooses.
  const TCashDataNode r = row(701);
  EXPECT_EQ(r.strValue.data_json, kMine);
  EXPECT_TRUE(r.isNeedPostToServer());
  EXPECT_EQ(shownNow(), std::vector<std::string>{"7 server"});
  EXPECT_TRUE(engine->postRefusedFor(cs_ac_document_main, 7));

  // An answer no newer than the edit's own version, or for a row whose edit was not refused, is
  // not held.
  engine->abandonCashSync();
  TCashDataNode& other = put(cs_ac_document_main, 8, 801);
  other.setData("~1|A12|E801|I8|M7|#mine");
  other.d.base.flag = kEdit;
  engine->addOnePostDataToList(other);
  apply("(uperror)(1|1|0|5|2024|63)E801|I8|error:不对");
  apply("(data)(1|1|12|5|2024|63)~1|A12|E801|I8|M7|#same");
  EXPECT_EQ(engine->refusedRowServerVersion(cs_ac_document_main, 8).d.base.id, 0);
  // A new voucher the server never stored has no version to fetch.
  server->clear();
  TCashDataNode& fresh = put(cs_ac_document_main, 1000000009, 901);
  fresh.setData("~1|E901|I1000000009|M7|#new");
  fresh.d.base.flag = kAdd;
  engine->addOnePostDataToList(fresh);
  apply("(uperror)(1|1|0|5|2024|63)E901|I1000000009|error:日期不对");
  EXPECT_EQ(server->count(), 0u);
}

TEST_F(TStaleEdit, RetryPostsTheEditOnTopOfTheVersionShownAndAbandonTakesThatVersion) {
  for (const bool retry : {true, false}) {
    SCOPED_TRACE(retry ? "重试" : "放弃");
    if (!retry) {  // a second round on the same voucher: its edit made and refused again
      TCashDataNode& r = slot(cs_ac_document_main).FDataList[0];
      r.setData(kMine);
      r.d.base.server_updated_at = 10;
      r.d.base.flag = kEdit;
      engine->addOnePostDataToList(r);
      markSent();
      server->clear();
      std::lock_guard lock(FLock);
      shown.clear();
    }
    refuse();
    answer(askedKey(), kTheirs);
    if (retry) {
      engine->retryCashSync();
      ASSERT_EQ(queue().size(), 1u);
      EXPECT_EQ(voucherBodyUpdatedAt(queue()[0].strValue.data_json), 12u);
      const TCashDataNode r = row(701);
      EXPECT_EQ(voucherBodyUpdatedAt(r.strValue.data_json), 12u);
      EXPECT_NE(r.strValue.data_json.find("#mine"), std::string::npos);
      EXPECT_TRUE(r.isNeedPostToServer());
      tick();
      ASSERT_FALSE(posts().empty());
      EXPECT_NE(posts().back().find("A12|"), std::string::npos) << posts().back();
      EXPECT_NE(posts().back().find("#mine"), std::string::npos) << posts().back();
      apply("(up)(1|1|13|5|2024|63)~1|A13|E701|I7|M7|#mine");
      EXPECT_TRUE(queue().empty());
    } else {
      engine->abandonCashSync();
      EXPECT_TRUE(queue().empty());
      const TCashDataNode r = row(701);
      EXPECT_EQ(r.strValue.data_json, kTheirs);
      EXPECT_EQ(r.d.base.server_updated_at, 12u);
      EXPECT_FALSE(r.isNeedPostToServer());
      EXPECT_FALSE(r.d.base.flag & cdf_PostAbandoned);
      EXPECT_TRUE(r.checkDataIsCanUse());
    }
    EXPECT_EQ(engine->refusedRowServerVersion(cs_ac_document_main, 7).d.base.id, 0);
    EXPECT_EQ(shownNow(), (std::vector<std::string>{"7 server", "7 chosen"}));
  }
}

TEST_F(TStaleEdit, AnotherClientsChangeOfAVoucherReadHereIsAnnounced) {
  engine->abandonCashSync();  // nothing refused: nothing happens
  engine->retryCashSync();
  TCashDataNode& read = put(cs_ac_document_main, 9, 901);
  read.setData("~1|A10|E901|I9|M7|#read");
  read.d.base.server_updated_at = 10;
  read.d.base.flag = cdf_ServerChanged;
  apply("(index)(1|1|12|5|2024|63)I9|E901|A12|hb:7");
  EXPECT_EQ(shownNow(), std::vector<std::string>{"9 server"});
  EXPECT_TRUE(row(901).d.base.flag & cdf_DataStale);
  apply("(index)(1|1|12|5|2024|63)I9|E901|A12|hb:7");  // the same version again: nothing new
  EXPECT_EQ(shownNow().size(), 1u);
}

}  // namespace
