// Sync packets: envelope, routing, tiers, the three special scenes, index transfers over
// pages, data and deletion packets, key delivery and dirty notices.
#include <set>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "host_fake.h"
#include "net/server_data.h"
#include "engine_fixture.h"

namespace {

class TPackets : public CacheEngineTest {
 protected:
  void SetUp() override {
    CacheEngineTest::SetUp();
    openBook(5, 2024);
  }
  void apply(const std::string& packet) { engine->LiteSyncCashData(packet); }
  // "id/flag/text/data" of every row of the scene, ";"-separated.
  std::string rows(TCashSceneStyle scene) {
    std::string out;
    for (const TCashDataNode& r : engine->getIndexList(scene)) {
      char flag[8];
      std::snprintf(flag, sizeof flag, "%04x", r.d.base.flag);
      if (!out.empty()) out += ';';
      out += std::to_string(r.d.base.id) + "/" + flag + "/" + r.strValue.fetch_text + "/" + r.strValue.data_json;
    }
    return out;
  }
  uint64_t key(TCashSceneStyle scene) {
    std::lock_guard lock(slot(scene).FLock);
    return slot(scene).FUpdateKey;
  }
};

struct TPacketCase {
  std::string name;
  std::vector<std::string> packets;
  TCashSceneStyle scene;
  std::string rows;          // the scene's rows afterwards
  uint64_t key;              // its update key afterwards
  std::string logLine;       // "channel|text" that must be logged ("" none)
  std::vector<std::string> pageCalls;
};

TEST_F(TPackets, PacketTable) {
  const TPacketCase cases[] = {
      {"a paged index transfer ends on its last page, even an empty one",
       {"(index)(1|3|120|5|2024|60)I1|E1|Tcash|C1001", "(index)(2|3|120|5|2024|60)I2|E2|Tbank|C1002",
        "(index)(3|3|120|5|2024|60)"},
       cs_ac_code, "1/0009/cash/;2/0009/bank/", 120, "", {"OnCashSceneIndexReady(ac_code)"}},
      {"pages before the last leave the key and raise nothing", {"(index)(1|3|120|5|2024|60)I1|E1|Tcash"}, cs_ac_code,
       "1/0009/cash/", 0, "", {}},
      {"a last page with a smaller key keeps the larger one",
       {"(index)(1|1|120|5|2024|60)I1|E1|Tcash", "(index)(1|1|90|5|2024|60)I2|E2|Tbank"}, cs_ac_code,
       "1/0009/cash/;2/0009/bank/", 120, "", {"OnCashSceneIndexReady(ac_code)", "OnCashSceneIndexReady(ac_code)"}},
      {"a header of five fields is skipped", {"(index)(1|1|120|5|2024)I1|E1|Tcash"}, cs_ac_code, "", 0,
       "enterbook|LiteSync header skip len=5 isIndex=1 head=1|1|120|5|2024 prefix=(index)(1|1|120|5|2024)I",
       {}},
      {"a shop-year packet of book 0 does not fit the tier", {"(data)(key7)(1|1|0|0|2024|60)I1|E1|Tx"}, cs_ac_code, "",
       0, "enterbook|LiteSync table skip type=3 shop=0 year=2024 scene=60 isIndex=0", {}},
      {"a shop-year index of year 0 finds no slot", {"(index)(1|1|5|5|0|60)I1|E1|Tx"}, cs_ac_code, "", 0,
       "报表跨年|差量丢弃 串年或无叠加层 shop=5 year=0 scene=60 workYear=2024 viewYear=0", {}},
      {"a user-level packet with a book does not fit", {"(index)(1|1|5|5|0|3)I1|E1|Tx"}, cs_ac_model, "", 0,
       "enterbook|LiteSync table skip type=1 shop=5 year=0 scene=3 isIndex=1", {}},
      {"base config: any tag, three pieces, the key assigned even when smaller",
       {"(index)(1|1|50|0|0|9)1|k1|v1;2|k2", "(1|1|30|0|0|9)3|k3|line1\nline2 \"q\" \\b;x|k4|v4;5|k5|v5|extra"},
       cs_base_config, "1/0008//;3/0008//", 30, "", {}},
      {"nulldata marks exactly 0x1000; an empty body changes nothing", {"(nulldata)(1|1|0|5|2024|61)12,18,", "(nulldata)(1|1|0|5|2024|61)"},
       cs_ac_beginbalance, "12/1000/a/;15/0424/b/I15|E15|Tlocal|jd:9;18/1000/c/", 0, "", {}},
      {"a data row of no cached row is dropped silently", {"(data)(1|1|0|5|2024|61)I99|E99|Tnew"}, cs_ac_beginbalance,
       "12/0000/a/;15/0424/b/I15|E15|Tlocal|jd:9;18/0000/c/", 0, "", {}},
      {"a data row is written over a row that has no pending edit", {"(data)(1|1|0|5|2024|61)I12|E12|Tnew|jd:5"},
       cs_ac_beginbalance, "12/0208/a/I12|E12|Tnew|jd:5;15/0424/b/I15|E15|Tlocal|jd:9;18/0000/c/", 0, "", {}},
      {"a data row does not replace a pending edit", {"(data)(1|1|0|5|2024|61)I15|E15|Tserver|jd:1"},
       cs_ac_beginbalance, "12/0000/a/;15/0424/b/I15|E15|Tlocal|jd:9;18/0000/c/", 0, "", {}},
      {"person answer", {"(1|1|0|0|0|11)I3|A44|isnew:1|keyname:name|Tmanager wang"}, cs_person,
       "3/0008//", 0, "", {"OnGetManager(3,name,manager wang)"}},
      {"user list of a book", {"(index)(1|1|8|0|0|5)I1|E1|T账本|user_id:7|shop_id:5|date:2021-03-01_2024_6"}, cs_shop_user,
       "1/0009/账本/", 8, "enterbook|shop_user index page done n=1 updateKey=8 g_user=7",
       {"OnUserShopListInfoIsRady()"}},
  };
  for (const TPacketCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    g_user = 7;
    for (int32_t id : {12, 15, 18}) {
      TCashDataNode& r = put(cs_ac_beginbalance, id, uint64_t(id), id == 12 ? "a" : id == 15 ? "b" : "c");
      if (id == 15) {
        r.setData("I15|E15|Tlocal|jd:9");
        r.d.base.flag = 0x0424;
      }
    }
    put(cs_person, 3, 3);
    for (const std::string& p : c.packets) apply(p);
    EXPECT_EQ(rows(c.scene), c.rows);
    EXPECT_EQ(key(c.scene), c.key);
    if (!c.logLine.empty()) {
      EXPECT_TRUE(log->has(c.logLine)) << c.logLine;
    }
    EXPECT_EQ(pageCalls(), c.pageCalls);
  }
}

TEST_F(TPackets, BaseConfigTextsOfAnyCharacterReachTheSettings) {
  apply("(1|1|30|0|0|9)3|k3|line1\nline2 \"q\" \\b;abc|k4|v4");
  ASSERT_EQ(slot(cs_base_config).FDataList.size(), 1u);  // the item without a numeric id is refused
  const TCashDataNode& row = slot(cs_base_config).FDataList[0];
  EXPECT_EQ(row.strValue.fetch_client_ext[0], "k3");
  EXPECT_EQ(row.strValue.fetch_client_ext[1], "line1\nline2 \"q\" \\b");
  EXPECT_EQ(engine->configValue("k3", ""), "line1\nline2 \"q\" \\b");
}

TEST_F(TPackets, BaseConfigLastPageRedrawsTheAccountArea) {
  TFakeHost host;
  apply("(1|2|30|0|0|9)1|a|b");
  EXPECT_TRUE(host.events().empty());
  apply("(2|2|30|0|0|9)");
  EXPECT_EQ(host.events(), std::vector<std::string>{"layout"});
  apply("(index)(1|2|3|5|0|30)I1|E1|Tx");  // every configuration index page redraws
  EXPECT_EQ(host.events().size(), 2u);
}

TEST_F(TPackets, MenuSnapshotDropsUnlistedRowsAndRebuildsTheLeftMenu) {
  TFakeHost host;
  apply("(1|1|7|0|0|10)I1|T账簿|L1|C10;I2|T凭证|L2|C1001;I3|T旧");
  apply("(1|1|8|0|0|10)I1|T账簿|L1|C10;I2|T凭证|L2|C1001");
  EXPECT_EQ(rows(cs_menu_list), "1/0008/账簿/;2/0008/凭证/;3/1000/旧/");
  EXPECT_EQ(key(cs_menu_list), 8u);
  tick();  // the menu rows are fetched, the left menu rebuilt and the page told
  std::vector<std::string> texts;
  for (const TMenuUnit& u : currentMenuList().list) texts.push_back(u.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"账簿", "凭证"}));
  EXPECT_EQ(host.events().back(), "js 52 30000");
  setCurrentMenuList({});
  setMenuListExists(false);
}

TEST_F(TPackets, PageFileIndexRecordsTheServerVersions) {
  std::vector<std::string> versions;
  setCacheWebVersionHook([&](const std::string& info, bool isPublic) {
    EXPECT_FALSE(isPublic);
    versions.push_back(info);
  });
  apply("(index)(1|1||||2)I4|E4|Tlogin.html|C7;I5|E5|Thome.html|C3");
  setCacheWebVersionHook(nullptr);
  // Each row as it merges, then every row of the slot once the transfer ends.
  EXPECT_EQ(versions, (std::vector<std::string>{"Tlogin.html|C7", "Thome.html|C3", "Tlogin.html|C7", "Thome.html|C3"}));
}

TEST_F(TPackets, KeyedDataPagesReachTheWaitingFetch) {
  put(cs_ac_code, 1, 11, "cash");
  put(cs_ac_code, 2, 12, "bank");
  std::vector<size_t> delivered;
  engine->getSourceData(cs_ac_code, {1, 2}, [&](const std::vector<TCashDataNode>& r, int32_t code, const std::string&) {
    EXPECT_EQ(code, 0);
    delivered.push_back(r.size());
  }, 0, "");
  tick();
  ASSERT_EQ(server->count(), 1u);
  const std::string request = server->call(0).data;
  EXPECT_NE(request.find("&key=1&scene=60&ids=1,2"), std::string::npos) << request;
  apply("(data)(key1)(1|2|0|5|2024|60)I1|E11|Tcash|fx:1");
  apply("(data)(key1)(2|2|0|5|2024|60)I2|E12|Tbank|fx:2");
  EXPECT_EQ(delivered, (std::vector<size_t>{2, 2}));  // the rows prepared at the start, then each page
  apply("(data)(key1)(2|2|0|5|2024|60)I2|E12|Tbank|fx:3");  // the fetch is gone: nothing more
  EXPECT_EQ(delivered.size(), 2u);
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_code, 2, true).strValue.data_json, "I2|E12|Tbank|fx:3");
}

TEST_F(TPackets, TierRefusalDeliversNoKey) {
  put(cs_ac_code, 1, 11, "cash");
  int calls = 0;
  engine->getSourceData(cs_ac_code, {1}, [&](const std::vector<TCashDataNode>&, int32_t, const std::string&) { ++calls; },
                        0, "");
  tick();
  apply("(data)(key1)(1|1|0|0|2024|60)I1|E11|Tcash|fx:1");
  EXPECT_EQ(calls, 0);
  apply("(data)(key1)(1|1|0|5|2024|60)I1|E11|Tcash|fx:1");
  EXPECT_EQ(calls, 1);
}

TEST_F(TPackets, VoucherDataEscapesAndCompactBodies) {
  put(cs_ac_document_main, 7, 70);
  put(cs_ac_document_main, 8, 80);
  apply("(data)(1|1|0|5|2024|63)I7|E70|hd:3|memo:_#1__#5_a_#5__#2_");
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_document_main, 7, true).strValue.data_json, "I7|E70|hd:3|memo:{\"a\"}");
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_document_main, 7, true).strValue.fetch_client_ext[2], "3");
  apply("(data)(1|1|0|5|2024|63)~1|E80|I8|*12|G_#1_;x");  // one compact item, taken as it is
  const TCashDataNode eight = engine->getCashIndexExByID(cs_ac_document_main, 8, true);
  EXPECT_EQ(eight.strValue.data_json, "~1|E80|I8|*12|G_#1_;x");
  EXPECT_EQ(eight.strValue.fetch_client_ext[2], "12");
  EXPECT_EQ(eight.d.base.flag, cdf_DataPresent | cdf_ServerChanged);
  apply("(data)(1|1|0|5|2024|63)I9|E90|hd:1");
  EXPECT_TRUE(log->has("凭证落库排查|凭证主数据丢弃 无缓存节点 E=90 I=9 raw=<len=11 id=9 fields=I,E,hd>"));
}

// A data answer computed before the row's last change must not put the older body back: a
// voucher voided after the fetch was asked keeps its void status.
TEST_F(TPackets, AnOlderDataAnswerLeavesTheNewerRowAlone) {
  put(cs_ac_document_main, 7, 70);
  apply("(index)(1|1|10|5|2024|63)I7|E70|A10|hu:1");
  apply("(index)(1|1|12|5|2024|63)I7|E70|A12|hu:6");  // voided elsewhere
  std::vector<std::string> delivered;
  engine->getSourceData(cs_ac_document_main, {7}, [&](const std::vector<TCashDataNode>& r, int32_t, const std::string&) {
    for (const TCashDataNode& row : r) delivered.push_back(row.strValue.fetch_client_ext[3]);
  }, 0, "");
  tick();
  apply("(data)(key1)(1|1|10|5|2024|63)I7|E70|A10|hu:1|memo:old");
  TCashDataNode row = engine->getCashIndexExByID(cs_ac_document_main, 7, true);
  EXPECT_EQ(row.strValue.data_json, "");
  EXPECT_EQ(row.strValue.fetch_client_ext[3], "6");
  EXPECT_EQ(row.d.base.server_updated_at, 12u);
  EXPECT_EQ(delivered, std::vector<std::string>{"6"});  // the waiting fetch gets the row as it stands
  // An answer as new as the row, and a newer one, are taken.
  for (const std::string& answer : {"I7|E70|A12|hu:6|memo:same", "I7|E70|A15|hu:2|memo:newer"}) {
    SCOPED_TRACE(answer);
    apply("(data)(1|1|15|5|2024|63)" + answer);
    row = engine->getCashIndexExByID(cs_ac_document_main, 7, true);
    EXPECT_EQ(row.strValue.data_json, answer);
  }
  EXPECT_EQ(row.strValue.fetch_client_ext[3], "2");
  EXPECT_EQ(row.d.base.server_updated_at, 15u);
}

TEST_F(TPackets, DirtyNoticeAsksForTheScenesDifferences) {
  {
    std::lock_guard lock(slot(cs_ac_code).FLock);
    slot(cs_ac_code).FUpdateKey = 100;
  }
  struct TCase {
    std::string notice;
    bool sent;
  } cases[] = {{"(dirty)(5|2024|60|120)", true},  {"(dirty)(5|2024|60|100)", false}, {"(dirty)5|2024|60|120", false},
               {"(dirty)(6|2024|60|120)", false}, {"(dirty)(5|2023|60|120)", false}, {"(dirty)(0|1999|60|120", true},
               {"(dirty)(5|2024|60)", false},     {"(dirty)(5|2024|43|120)", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.notice);
    server->clear();
    apply(c.notice);
    ASSERT_EQ(server->count(), c.sent ? 1u : 0u);
    if (c.sent) {
      const std::string data = server->call(0).data;
      EXPECT_TRUE(data.ends_with("&data=60,100")) << data;
      EXPECT_TRUE(data.starts_with("shop_id=")) << data;
      EXPECT_TRUE(server->call(0).markAnswered);
    }
  }
}

TEST_F(TPackets, VoucherIndexWhileAQueryRunsRaisesNothing) {
  views->queryState.busy = true;
  apply("(index)(1|1|9|5|2024|63)I7|E70|hd:1");
  EXPECT_TRUE(pageCalls().empty());
  views->queryState.busy = false;
  apply("(index)(1|1|9|5|2024|63)I8|E80|hd:2");
  EXPECT_EQ(pageCalls(), std::vector<std::string>{"OnCashSceneIndexReady(ac_document_main)"});
}

TEST_F(TPackets, VoucherIndexPagesAreObserved) {
  apply("(index)(1|2|9|5|2024|63)I7|E70");
  apply("(index)(2|2|9|5|2024|63)I8|E80");
  const std::vector<std::string> lines = log->On("差量分级");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("obs docIndex first pack page=1/2 shop=5 year=2024 bytes=6 localN=0")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("obs docIndex last pack page=2/2 shop=5 year=2024 key=9 localN=1 enterMs=")) << lines[1];
}

}  // namespace

// What an index transfer leaves does not depend on how it is paged, nor on a first page that
// announces far more pages than come.
TEST_F(TPackets, AnIndexTransferLeavesTheSameRowsHoweverItIsPaged) {
  std::vector<std::string> items;
  for (int i = 1; i <= 40; ++i)
    items.push_back("I" + std::to_string(i) + "|E" + std::to_string(i) + "|T科目" + std::to_string(i) + "|C" +
                    std::to_string(1000 + i));
  items.push_back("D4");
  items.push_back("I3|E3|T改名|C1003");  // a row of an earlier page again
  const auto join = [](std::vector<std::string>::const_iterator from, std::vector<std::string>::const_iterator to) {
    std::string body;
    for (auto it = from; it != to; ++it) body += (body.empty() ? "" : ";") + *it;
    return body;
  };
  // The chart has a tree order; the memo scene, a book-level one, has none.
  struct TScene {
    TCashSceneStyle scene;
    uint16_t year;
    std::string tail;  // "|book|year|scene)" of the headers
  };
  for (const TScene& s : {TScene{cs_ac_code, 2024, "|5|2024|60)"}, TScene{cs_ac_memo, 0, "|5|0|33)"}}) {
    const auto transfer = [&](const std::vector<std::string>& headers, const std::vector<size_t>& cuts) {
      {
        std::lock_guard lock(slot(s.scene).FLock);
        slot(s.scene).initData();
        slot(s.scene).setBookYear(5, s.year);
      }
      apply("(index)(1|1|10" + s.tail + join(items.begin() + 30, items.begin() + 36));  // rows held before
      size_t from = 0;
      for (size_t p = 0; p < headers.size(); ++p) {
        const size_t to = p + 1 < headers.size() ? cuts[p] : items.size();
        apply("(index)(" + headers[p] + "|120" + s.tail + join(items.begin() + long(from), items.begin() + long(to)));
        from = to;
      }
      return rows(s.scene) + " key=" + std::to_string(key(s.scene));
    };
    const std::string whole = transfer({"1|1"}, {});
    ASSERT_NE(whole.find("3/"), std::string::npos);
    EXPECT_EQ(transfer({"1|3", "2|3", "3|3"}, {2, 20}), whole);
    EXPECT_EQ(transfer({"1|2", "2|2"}, {1}), whole);
    EXPECT_EQ(transfer({"1|2000000000", "2|3", "3|3"}, {10, 25}), whole) << "an absurd page count is only a hint";
    EXPECT_EQ(transfer({"1|4", "2|4", "3|4", "4|4"}, {1, 2, 41}), whole) << "pages of one row";
  }
}

// ---- serials two clients drew alike -------------------------------------------------------------

// Another client may have drawn the serial of a new row of this client: a row the server sends
// under it is never that new row before the server acknowledged it. It is kept apart, found by
// its id, and the add's acknowledgement binds the add; each keeps its own lines.
class TSerialMeeting : public TPackets {
 protected:
  static constexpr uint64_t kSn = 1884774869237761;
  static constexpr int32_t kLocalId = 1000000014;
  std::string sn() const { return std::to_string(kSn); }
  // A new voucher of this client, posted and not acknowledged.
  void addPosted(TCashSceneStyle scene, const std::string& data) {
    TCashDataNode& row = put(scene, kLocalId, kSn, "mine");
    row.setData(data);
    row.d.base.flag = 0x0414;
    engine->addOnePostDataToList(row);
    TSpinLockGuard lock(engine->FPostToServerDataLock);
    for (TCashDataNode* e = engine->FPostToServerData; e; e = e->next) e->d.base.flag |= cdf_PostSent;
  }
  // "id:data" of every live row, and whether the rows' serials are all distinct.
  std::string live(TCashSceneStyle scene) {
    std::string out;
    std::set<uint64_t> sns;
    for (const TCashDataNode& r : engine->getIndexList(scene)) {
      if (r.d.base.flag & cdf_ServerDropped) continue;
      EXPECT_TRUE(sns.insert(r.d.base.sn).second) << "serial " << r.d.base.sn << " held twice";
      out += (out.empty() ? "" : ";") + std::to_string(r.d.base.id) + ":" + r.strValue.data_json;
    }
    return out;
  }
  int32_t idOf(TCashSceneStyle scene, uint64_t serial) {
    return engine->getCashIndexExBySN(scene, serial, true).d.base.id;
  }
};

TEST_F(TSerialMeeting, AnotherClientsRowIsNeverTakenForAnUnacknowledgedAdd) {
  const std::string mine = "~1|E" + sn() + "|I1000000014|M7|#mine";
  addPosted(cs_ac_document_main, mine);
  apply("(index)(1|1|10|5|2024|63)I63638|E" + sn() + "|A10|hb:7|hd:3");
  // The add keeps its local id, text and flags; its queued post stays an add of its own.
  EXPECT_EQ(idOf(cs_ac_document_main, kSn), kLocalId);
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_document_main, kLocalId, true).d.base.flag, 0x0414);
  ASSERT_EQ(queue().size(), 1u);
  EXPECT_EQ(queue()[0].d.base.id, kLocalId);
  EXPECT_TRUE(queue()[0].d.base.flag & cdf_ClientAdd);
  // The other's row, its lines and its next versions reach the row of its id.
  apply("(index)(1|1|11|5|2024|63)I63638|E" + sn() + "|A11|hb:7|hd:3");
  apply("(data)(1|1|11|5|2024|63)~1|A11|E" + sn() + "|I63638|M7|#theirs");
  EXPECT_EQ(live(cs_ac_document_main), "63638:~1|A11|E" + sn() + "|I63638|M7|#theirs;1000000014:" + mine);
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_document_main, 63638, true).strValue.fetch_client_ext[2], "3");

  // The acknowledgement binds the add; the other's row stays, also when sent again.
  apply("(up)(1|1|12|5|2024|63)~1|A12|E" + sn() + "|I63639|M7|*4|#mine");
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(idOf(cs_ac_document_main, kSn), 63639);
  apply("(index)(1|1|13|5|2024|63)I63638|E" + sn() + "|A13|hb:7|hd:3");
  apply("(data)(1|1|13|5|2024|63)~1|A13|E" + sn() + "|I63638|M7|*3|#theirs");
  EXPECT_EQ(live(cs_ac_document_main),
            "63638:~1|A13|E" + sn() + "|I63638|M7|*3|#theirs;63639:~1|A12|E" + sn() + "|I63639|M7|*4|#mine");
  EXPECT_TRUE(log->has("同步数据流向排查|(index) keptApart scene=63 id=63638 sn=" + sn() + " beside id=1000000014"));
}

// The other's row may come after the add was acknowledged: the serial then names a row the
// server knows by another id, which is never replaced by it, nor gets its pending edit.
TEST_F(TSerialMeeting, AnotherClientsRowNeverTakesAnAcknowledgedRow) {
  struct TCase {
    bool editing;
    uint64_t serial;
    int32_t ours, theirs;
  } cases[] = {{false, kSn, 63639, 63638}, {true, kSn + 1, 63641, 63640}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.editing ? "with an edit pending" : "settled");
    const std::string e = std::to_string(c.serial), o = std::to_string(c.ours), t = std::to_string(c.theirs);
    TCashDataNode& added = put(cs_ac_document_main, kLocalId + int32_t(c.serial - kSn), c.serial, "mine");
    added.setData("~1|E" + e + "|M7|#mine");
    added.d.base.flag = 0x0414;
    apply("(up)(1|1|10|5|2024|63)~1|A10|E" + e + "|I" + o + "|M7|*4|#mine");
    ASSERT_EQ(idOf(cs_ac_document_main, c.serial), c.ours);
    const std::string kept = "~1|A10|E" + e + "|I" + o + "|M7|*4|#mine" + (c.editing ? " edited" : "");
    if (c.editing) {
      TCashDataNode& row = *slot(cs_ac_document_main).getCachIndex(c.ours, false);
      row.setData(kept);
      row.d.base.flag |= cdf_ClientEdit;
    }
    apply("(index)(1|1|11|5|2024|63)I" + t + "|E" + e + "|A11|hb:7|hd:3");
    apply("(data)(1|1|11|5|2024|63)~1|A11|E" + e + "|I" + t + "|M7|*3|#theirs");
    const TCashDataNode ours = engine->getCashIndexExByID(cs_ac_document_main, c.ours, true);
    EXPECT_EQ(ours.strValue.data_json, kept);
    EXPECT_EQ(bool(ours.d.base.flag & cdf_ClientEdit), c.editing);
    EXPECT_EQ(engine->getCashIndexExByID(cs_ac_document_main, c.theirs, true).strValue.data_json,
              "~1|A11|E" + e + "|I" + t + "|M7|*3|#theirs");
  }
  EXPECT_EQ(engine->getIndexList(cs_ac_document_main).size(), 4u);
}

// The server may send this client's own add, stored, before its acknowledgement: it cannot be
// told from another's row then, so both are shown until the acknowledgement names the add's id.
TEST_F(TSerialMeeting, TheAddHeardBeforeItsAcknowledgementIsShownOnceAfterIt) {
  struct TCase {
    TCashSceneStyle scene;
    std::string local, index, ack, after;
  } cases[] = {
      {cs_ac_document_main, "~1|E" + sn() + "|I1000000014|M7|#mine", "(index)(1|1|10|5|2024|63)I812|E" + sn() + "|A10|hb:7",
       "(up)(1|1|11|5|2024|63)~1|A11|E" + sn() + "|I812|M7|*4|#mine", "812:~1|A11|E" + sn() + "|I812|M7|*4|#mine"},
      {cs_ac_memo, "memo:mine", "(index)(1|1|10|5|0|33)I640|E" + sn() + "|A10|Tmine",
       "(up)(1|1|11|5|0|33)I640|E" + sn() + "|A11", "640:memo:mine"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.scene);
    addPosted(c.scene, c.local);
    apply(c.index);
    EXPECT_EQ(engine->getIndexList(c.scene).size(), 2u);
    EXPECT_EQ(idOf(c.scene, kSn), kLocalId);
    apply(c.ack);
    EXPECT_EQ(live(c.scene), c.after);
    EXPECT_EQ(idOf(c.scene, kSn), std::stoi(c.after));
    EXPECT_EQ(engine->getCashIndexExByID(c.scene, std::stoi(c.after), true).d.base.sn, kSn);
    EXPECT_TRUE(queue().empty());
  }
}
