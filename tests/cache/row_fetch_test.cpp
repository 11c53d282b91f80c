// Row fetches: which rows are served from memory, the slot file or the server, waiters of a
// fetch in flight, the 90-second window, unsent requests, expiry and paged answers.
#include "cache/cash_engine.h"
#include "cache/disk/disk_key.h"
#include "cache/voucher_text.h"
#include "support/temp_dir.h"
#include "engine_fixture.h"
#include "store_fixture.h"

namespace {

class TFetch : public CacheEngineTest {
 protected:
  void SetUp() override {
    CacheEngineTest::SetUp();
    openBook(5, 2024);
  }
  struct TAnswer {
    std::vector<std::vector<TCashDataNode>> calls;
    std::vector<int32_t> codes;
    std::vector<std::string> messages;
    TGetCashDataPro pro() {
      return [this](const std::vector<TCashDataNode>& rows, int32_t code, const std::string& msg) {
        calls.push_back(rows);
        codes.push_back(code);
        messages.push_back(msg);
      };
    }
  };
  void fetch(TCashSceneStyle scene, std::vector<int32_t> ids, TAnswer& a) {
    engine->getSourceData(scene, ids, a.pro(), 0, "");
    tick();
  }
  size_t sourceRequests() {
    size_t n = 0;
    for (const auto& c : server->calls()) n += c.name == "cash\\getSourceData";
    return n;
  }
  std::string lastRequest() {
    std::string data;
    for (const auto& c : server->calls())
      if (c.name == "cash\\getSourceData") data = c.data;
    return data;
  }
  void apply(const std::string& packet) { engine->LiteSyncCashData(packet); }
};

// A voucher body with a model name whose debit lines do not add up: incomplete.
std::string incompleteVoucher(int32_t id) {
  TVoucherNewADoc doc;
  InitVoucherNewADoc(doc, false);
  doc.num[8] = id;
  doc.num[27] = 3;
  doc.num[29] = 500;
  doc.txt[47] = "model";
  return EncodeVoucherNewA(doc, false);
}

struct TClassCase {
  std::string name;
  TCashSceneStyle scene;
  int32_t id;
  std::function<void(TCashDataNode&)> prepare;
  bool fromServer;  // requested (else served at once with 0x0200)
  std::string line = {};  // a log line the fetch writes
};

TEST_F(TFetch, WhereEachRowComesFrom) {
  const TClassCase cases[] = {
      {"intact data", cs_ac_code, 1, [](TCashDataNode& r) { r.setData("fx:1"); }, false},
      {"no data and no fingerprint", cs_ac_code, 1, [](TCashDataNode&) {}, true},
      {"fingerprint but no slot file", cs_ac_code, 1,
       [](TCashDataNode& r) {
         r.setData("fx:1");
         r.strValue.data_json.clear();
       },
       true},
      {"stale index over a pending intact edit", cs_ac_code, 1,
       [](TCashDataNode& r) {
         r.setData("fx:1");
         r.d.base.flag = 0x0424 | cdf_DataStale;
       },
       false},
      {"stale index without a pending edit", cs_ac_code, 1,
       [](TCashDataNode& r) {
         r.setData("fx:1");
         r.d.base.flag = cdf_DataStale;
       },
       true},
      {"damaged data", cs_ac_code, 1,
       [](TCashDataNode& r) {
         r.setData("fx:1");
         r.strValue.data_json = "fx:2";
       },
       true},
      {"a voucher of the server without its number", cs_ac_document_main, 7, [](TCashDataNode& r) { r.setData("~1|I7|H1"); },
       true},
      {"a local voucher without its number", cs_ac_document_main, 1000000007,
       [](TCashDataNode& r) { r.setData("~1|I1000000007|H1"); }, false},
      {"a voucher with its number", cs_ac_document_main, 7, [](TCashDataNode& r) { r.setData("~1|I7|*3"); }, false},
      {"an incomplete voucher", cs_ac_document_main, 7, [](TCashDataNode& r) { r.setData(incompleteVoucher(7)); }, true},
      {"an index-only scene", cs_shop_user, 1, [](TCashDataNode&) {}, false},
      {"a plug-in row", cs_plus_soft, 4, [](TCashDataNode& r) { r.setData("page_type:0"); }, false,
       "plus_detail|getSourceData plus_soft id=4 json_len=11 hashNull=False canUse=True needUp=False"},
  };
  for (const TClassCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    TCashDataNode& row = put(c.scene, c.id, uint64_t(c.id) + 100);
    c.prepare(row);
    TAnswer a;
    fetch(c.scene, {c.id, 99}, a);
    EXPECT_EQ(sourceRequests(), c.fromServer ? 1u : 0u);
    if (!c.line.empty()) {
      EXPECT_TRUE(log->has(c.line));
    }
    if (c.fromServer) {
      EXPECT_TRUE(a.calls.empty());
      EXPECT_TRUE(lastRequest().ends_with("&ids=" + std::to_string(c.id))) << lastRequest();
    } else {
      ASSERT_EQ(a.calls.size(), 1u);
      ASSERT_EQ(a.calls[0].size(), 1u);  // the id without a row is left out
      EXPECT_TRUE(a.calls[0][0].d.base.flag & cdf_DataPresent);
      EXPECT_EQ(a.codes[0], 0);
    }
  }
}

TEST_F(TFetch, RowsOfTheSlotFileAreReadBack) {
  // Data texts written to the store are read back into rows that lost them.
  TTempDir dir;
  CashDiskSetMachineSecretForTest(std::string("machine-A"));
  setCacheFolderTexts(dir.path());
  put(cs_ac_code, 1, 101, "cash").setData("fx:1|memo:from disk");
  slot(cs_ac_code).FDataList[0].d.base.flag = cdf_ServerChanged;
  slot(cs_ac_code).markChanged();
  engine->saveCashScenes(true);
  {
    std::lock_guard lock(slot(cs_ac_code).FLock);
    TCashDataNode& r = slot(cs_ac_code).FDataList[0];
    r.strValue.data_json.clear();  // the fingerprint stays: the text is on disk
    r.d.base.flag = cdf_ServerChanged;
  }
  TAnswer a;
  fetch(cs_ac_code, {1}, a);
  setCacheFolderTexts("");
  CashDiskSetMachineSecretForTest(std::nullopt);
  EXPECT_EQ(sourceRequests(), 0u);
  ASSERT_EQ(a.calls.size(), 1u);
  EXPECT_EQ(a.calls[0][0].strValue.data_json, "fx:1|memo:from disk");
  const TCashDataNode row = engine->getCashIndexExByID(cs_ac_code, 1, true);
  EXPECT_EQ(row.strValue.data_json, "fx:1|memo:from disk");
  EXPECT_EQ(row.d.base.flag, cdf_ServerChanged | cdf_DataPresent);  // still to be written
}

TEST_F(TFetch, EmptyIdListFetchesEveryLiveRowAndMenusAreAskedWhole) {
  for (int32_t id = 1; id <= 5; ++id) put(cs_ac_code, id, uint64_t(id)).setData("fx:1");
  slot(cs_ac_code).FDataList[1].d.base.flag = cdf_ServerDropped;
  slot(cs_ac_code).FDataList[2].d.base.flag = cdf_ClientDelete;
  slot(cs_ac_code).FDataList[3].d.base.is_stop = 1;
  TAnswer a;
  fetch(cs_ac_code, {}, a);
  ASSERT_EQ(a.calls.size(), 1u);
  std::vector<int32_t> ids;
  for (const TCashDataNode& r : a.calls[0]) ids.push_back(r.d.base.id);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 5}));

  // A user-level scene outside the named ones is asked whole, without "&ids=" (menu rows never
  // need data, so the rule is seen on another such scene's request).
  TCashSceneStyle whole = cs_none;
  for (TCashSceneStyle s : {cs_plus_group, cs_user_soft, cs_jsfile, cs_user_feedback})
    if (!slot(s).FOnlyIndexData) {
      whole = s;
      break;
    }
  ASSERT_NE(whole, cs_none);
  put(whole, 9, 9);
  TAnswer b;
  fetch(whole, {9}, b);
  EXPECT_TRUE(lastRequest().ends_with("&scene=" + std::to_string(int(whole)))) << lastRequest();
  // Rows kept only on the client are never asked for.
  put(cs_user_actions, 4, 4);
  put(cs_user_actions, 6, 6).setData("x");
  TAnswer c;
  fetch(cs_user_actions, {4, 6}, c);
  EXPECT_EQ(sourceRequests(), 1u);
  ASSERT_EQ(c.calls.size(), 1u);
  ASSERT_EQ(c.calls[0].size(), 1u);
  EXPECT_EQ(c.calls[0][0].d.base.id, 6);
  EXPECT_EQ(engine->getCashIndexExByID(cs_user_actions, 4, true).fetchingTick, 0u);
}

TEST_F(TFetch, ASecondFetchWithinTheWindowWaitsForTheFirst) {
  put(cs_ac_code, 1, 101, "cash");
  TAnswer first, second;
  fetch(cs_ac_code, {1}, first);
  clock->Advance(5000);
  fetch(cs_ac_code, {1}, second);
  EXPECT_EQ(sourceRequests(), 1u);
  apply("(data)(key1)(1|1|0|5|2024|60)I1|E101|Tcash|fx:7");
  ASSERT_EQ(first.calls.size(), 1u);
  ASSERT_EQ(second.calls.size(), 1u);  // the waiter gets the first fetch's rows
  EXPECT_EQ(second.calls[0].at(0).strValue.data_json, "I1|E101|Tcash|fx:7");

  // Unanswered, the row is asked again only once the window of the first request has passed.
  put(cs_ac_code, 2, 102, "bank");
  TAnswer third, fourth, fifth;
  fetch(cs_ac_code, {2}, third);
  clock->Advance(5000);
  fetch(cs_ac_code, {2}, fourth);
  EXPECT_EQ(sourceRequests(), 2u);
  clock->Advance(90000);
  fetch(cs_ac_code, {2}, fifth);
  EXPECT_EQ(sourceRequests(), 3u);
  EXPECT_EQ(third.codes, std::vector<int32_t>{404});  // expired unanswered, with its waiter
  EXPECT_EQ(fourth.codes, std::vector<int32_t>{404});
  EXPECT_TRUE(fifth.calls.empty());
}

// An answer that leaves out a row asked for: whoever waits on that row is answered with what
// came, and a later request asks the server again instead of waiting on a fetch that is over.
TEST_F(TFetch, ARowTheAnswerLeftOutStrandsNoCaller) {
  put(cs_ac_code, 1, 101, "cash");
  put(cs_ac_code, 2, 102, "bank");
  TAnswer both, waiter;
  fetch(cs_ac_code, {1, 2}, both);
  fetch(cs_ac_code, {2}, waiter);
  EXPECT_EQ(sourceRequests(), 1u);
  apply("(data)(key1)(1|1|0|5|2024|60)I1|E101|Tcash|fx:7");
  ASSERT_EQ(both.calls.size(), 1u);
  ASSERT_EQ(waiter.calls.size(), 1u) << "the caller waiting on the row left out was never answered";
  EXPECT_EQ(waiter.codes[0], 0);
  TAnswer later;
  fetch(cs_ac_code, {2}, later);
  EXPECT_EQ(sourceRequests(), 2u) << "a later request waited on the fetch that was over";
  apply("(data)(key2)(1|1|0|5|2024|60)I2|E102|Tbank|fx:7");
  ASSERT_EQ(later.calls.size(), 1u);
  ASSERT_EQ(later.calls[0].size(), 1u);
  EXPECT_EQ(later.calls[0][0].strValue.data_json, "I2|E102|Tbank|fx:7");
}

TEST_F(TFetch, AnUnsentRequestIsAnsweredAtOnceAndOnlyOnce) {
  put(cs_ac_code, 1, 101, "cash");
  server->accept = false;
  TAnswer a;
  fetch(cs_ac_code, {1}, a);
  ASSERT_EQ(a.calls.size(), 1u);
  EXPECT_TRUE(a.calls[0].empty());
  EXPECT_EQ(a.codes[0], 404);
  EXPECT_EQ(a.messages[0], "网络不畅通");
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_code, 1, true).fetchingTick, 0u);
  clock->Advance(91000);
  tick();
  EXPECT_EQ(a.calls.size(), 1u);  // the expiry has nothing left to answer
  server->accept = true;
  TAnswer b;
  fetch(cs_ac_code, {1}, b);
  EXPECT_EQ(sourceRequests(), 1u);
}

TEST_F(TFetch, ExpiryAnswersTheCallbackAndItsWaitersOnce) {
  put(cs_ac_code, 1, 101, "cash");
  put(cs_ac_code, 2, 102, "bank");
  // No page came: not sent, for the caller and for the one waiting for row 2.
  TAnswer a, waiter;
  fetch(cs_ac_code, {1, 2}, a);
  fetch(cs_ac_code, {2}, waiter);
  clock->Advance(90001);
  tick();
  ASSERT_EQ(a.calls.size(), 1u);
  ASSERT_EQ(waiter.calls.size(), 1u);
  EXPECT_EQ(a.codes[0], 404);
  EXPECT_EQ(waiter.codes[0], 404);
  EXPECT_EQ(waiter.messages[0], "网络不畅通");
  clock->Advance(90001);
  tick();
  EXPECT_EQ(a.calls.size(), 1u);
  EXPECT_EQ(waiter.calls.size(), 1u);

  // One of two pages came: the rows so far, code 0; a late page then finds nothing.
  TAnswer b;
  fetch(cs_ac_document_main, {}, b);  // no rows: nothing asked
  put(cs_ac_document_main, 7, 70);
  put(cs_ac_document_main, 8, 80);
  TAnswer c;
  fetch(cs_ac_document_main, {7, 8}, c);
  apply("(data)(key2)(1|2|0|5|2024|63)~1|E70|I7|*1");
  EXPECT_TRUE(c.calls.empty());  // voucher headers answer on the last page only
  clock->Advance(90001);
  tick();
  ASSERT_EQ(c.calls.size(), 1u);
  EXPECT_EQ(c.codes[0], 0);
  ASSERT_EQ(c.calls[0].size(), 2u);
  EXPECT_EQ(c.calls[0][0].strValue.data_json, "~1|E70|I7|*1");
  apply("(data)(key2)(2|2|0|5|2024|63)~1|E80|I8|*2");
  EXPECT_EQ(c.calls.size(), 1u);
}

TEST_F(TFetch, PagedAnswersPerPageOrOnTheLastPage) {
  for (int32_t id = 1; id <= 3; ++id) put(cs_ac_code, id, uint64_t(id) + 10);
  TAnswer codes;
  fetch(cs_ac_code, {1, 2, 3}, codes);
  for (int32_t page = 1; page <= 3; ++page)
    apply("(data)(key1)(" + std::to_string(page) + "|3|0|5|2024|60)I" + std::to_string(page) + "|E" +
          std::to_string(page + 10) + "|fx:" + std::to_string(page));
  ASSERT_EQ(codes.calls.size(), 3u);
  for (size_t call = 0; call < 3; ++call) {
    size_t withData = 0;
    for (const TCashDataNode& r : codes.calls[call]) withData += !r.strValue.data_json.empty();
    EXPECT_EQ(withData, call + 1) << "call " << call;
  }

  for (int32_t id = 1; id <= 3; ++id) put(cs_ac_document_main, id, uint64_t(id) + 10);
  TAnswer vouchers;
  fetch(cs_ac_document_main, {1, 2, 3}, vouchers);
  for (int32_t page = 1; page <= 3; ++page)
    apply("(data)(key2)(" + std::to_string(page) + "|3|0|5|2024|63)~1|E" + std::to_string(page + 10) + "|I" +
          std::to_string(page) + "|*" + std::to_string(page));
  ASSERT_EQ(vouchers.calls.size(), 1u);
  EXPECT_EQ(vouchers.calls[0].size(), 3u);
}

class TOtherYearViews : public TFakeViews {
 public:
  using TFakeViews::TFakeViews;
  TCashSceneData* sceneDataForYear(int32_t scene, uint16_t) override { return FEngine.sceneSlot(scene); }
};

TEST_F(TFetch, OtherYearsVoucherQueryCarriesItsMemoWithPlaceholders) {
  TOtherYearViews years(*engine);
  engine->setViewHooks(&years);
  put(cs_ac_document_main, 7, 70);
  TAnswer a;
  engine->getSourceDataInCommandList(cs_ac_document_main, {7}, a.pro(), 2023, "rent|May", "1001", "");
  engine->setViewHooks(views.get());
  const std::string data = lastRequest();
  EXPECT_TRUE(data.ends_with("&key=1&scene=63&ids=7&query_memo=rentクMay&query_code=1001")) << data;
  // The memo searched for is the user's text: only its length and shape go in.
  EXPECT_TRUE(log->has("凭证查询缓存|getSourceData hit-split year=2023 memo=<len=8 fields=M> code=1001"));
  server->clear();
  engine->getSourceDataInCommandList(cs_ac_document_main, {7}, a.pro(), 2024, "rent", "", "");
  EXPECT_EQ(lastRequest(), "");  // row 7 is still being fetched: the caller waits
}

TEST_F(TFetch, ChildRowsComeThroughTheFetch) {
  put(cs_ac_code, 1, 11, "assets", "1001", 0, 1);
  put(cs_ac_code, 2, 12, "cash", "100101", 1, 2);
  put(cs_ac_code, 3, 13, "bank", "100102", 1, 2);
  TAnswer a;
  engine->getSourceDataChild(cs_ac_code, 1, a.pro());
  tick();
  EXPECT_TRUE(lastRequest().ends_with("&ids=2,3")) << lastRequest();
  apply("(data)(key1)(1|1|0|5|2024|60)I2|E12|fx:1;I3|E13|fx:2");
  ASSERT_EQ(a.calls.size(), 1u);
  ASSERT_EQ(a.calls[0].size(), 2u);
  EXPECT_EQ(a.calls[0][1].strValue.data_json, "I3|E13|fx:2");
}

}  // namespace
