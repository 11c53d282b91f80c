#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "cache/disk/disk_read.h"
#include "cache/scene_store.h"
#include "runtime/datetime.h"
#include "doc_vouchers.h"

namespace {

using nlohmann::ordered_json;

class DocBrowse : public DocVouchersTest {
 protected:
  // Index info: tick_count, time_write, person_write, total_debit_side, type, is_summary, isverifyed.
  static std::string info(const std::string& written, int type = 0, int summary = 0) {
    return "1," + written + ",7,100," + std::to_string(type) + "," + std::to_string(summary) + ",0";
  }
};

TEST_F(DocBrowse, OrdersOfTheMonthAndWordLists) {
  struct TVoucher {
    int32_t id, month, pzz, no, status;
    std::string other, body;
  } vouchers[] = {
      {11, 5, 2, 3, 1, info("2024-05-10"), ""},      // equal write time: word 1 before word 2
      {12, 5, 1, 9, 1, info("2024-05-10"), ""},      //   and within a word by number
      {13, 5, 1, 4, 1, info("2024-05-10"), ""},
      {14, 5, 1, 1, 1, info("2024-05-01", 1), ""},   // a transfer written on the first day comes last
      {15, 5, 1, 2, 1, info("2024-05-20"), ""},
      {16, 0, 1, 7, 1, info("2024-05-05"), "I16|hb:5"},  // month from the body
      {17, 5, 1, 8, 6, info("2024-05-06"), ""},      // void: in the full lists only
      {18, 5, 1, 5, 1, "", "I18|hf:2024-05-03"},     // write time from the body
      {19, 4, 1, 6, 1, info("2024-04-01"), ""},      // another month
  };
  for (const TVoucher& d : vouchers) doc(d.id, d.month, d.pzz, d.no, d.status, d.other, d.body);
  v().setDocumantBuiness(5);
  EXPECT_EQ(business("document_id_list_5"), "18,16,17,13,12,11,15,14");
  EXPECT_EQ(business("document_id_listnotvoid_5"), "18,16,13,12,11,15,14");
  EXPECT_EQ(business("document_pzz_list_5"), "1,2");
  EXPECT_EQ(business("document_id_list_5_1"), "14,15,13,18,16,17,12");
  EXPECT_EQ(business("document_id_listnotvoid_5_1"), "14,15,13,18,16,12");
  EXPECT_EQ(business("document_id_list_5_2"), "11");
  EXPECT_TRUE(log->has("document_fill|setDocumantBuiness month=5 all=8 pzz=1,2 monthTail=14"));
  EXPECT_EQ(v().getDocumentBrowseIdList(5, 1, false), "14,15,13,18,16,12");
  EXPECT_EQ(v().getLastDocumentIdOfMonth(5, true), 14);
  EXPECT_EQ(v().getMonthPzzCount(5), 2);
  EXPECT_EQ(v().getMonthPzzNameCsv(5), "记,收");
  EXPECT_EQ(v().sortDocumentIdCsvByMonthOrderLocked(&slot(cs_ac_document_main), "14;11;99;12", ';'), "12;11;14");
  EXPECT_EQ(v().sortDocumentIdCsvByMonthOrderLocked(&slot(cs_ac_document_main), "99", ','), "");
  EXPECT_EQ(v().sortDocumentIdCsvByMonthOrderLocked(nullptr, "3,1", ','), "3,1");

  // A month without vouchers and months out of range.
  v().setDocumantBuiness(7);
  EXPECT_EQ(business("document_id_list_7"), "");
  EXPECT_EQ(v().getMonthPzzComboJson(7), "[]");
  EXPECT_EQ(v().getLastDocumentIdOfMonth(7, true), 0);
  EXPECT_EQ(v().getDocumentBrowseIdList(13, 0, true), "");
  EXPECT_EQ(v().getMonthPzzComboJson(0), "[]");
}

TEST_F(DocBrowse, RemovedFailedAndSummaryVouchers) {
  doc(21, 5, 1, 1, 1, info("2024-05-01"));
  doc(22, 5, 1, 2, 1, info("2024-05-02"), "", 0x40);    // deleted here
  doc(23, 5, 1, 3, 1, info("2024-05-03"), "", 0x4000);  // posting failed: listed
  doc(24, 5, 1, 4, 1, info("2024-05-04", 0, 1));         // summary voucher
  doc(25, 5, 1, 5, 1, info("2024-05-05"), "", 0x1000);
  {
    TCashSceneData& s = slot(cs_ac_document_main);
    std::lock_guard lock(s.FLock);
    s.getCachIndex(21, false)->d.base.is_stop = 1;  // stopped
  }
  doc(26, 5, 1, 6, 1, info("2024-05-06"));
  v().setDocumantBuiness(5);
  EXPECT_EQ(business("document_id_list_5"), "23,24,26");
  struct TCase {
    int32_t id;
    uint8_t option;
  } cases[] = {{26, 1}, {23, 0}, {24, 0}, {22, 0}, {25, 1}, {404, 0}};
  for (const TCase& c : cases) EXPECT_EQ(v().getDocumentDeleteOption(c.id), c.option) << c.id;
}

TEST_F(DocBrowse, CsvReaders) {
  EXPECT_EQ(TCashDataViews::csvNeighborId("5,7,9", 9), 7);
  EXPECT_EQ(TCashDataViews::csvNeighborId("5,7,9", 8), 9);
  EXPECT_EQ(TCashDataViews::csvNeighborId("5,7,9", 5), 7);
  EXPECT_EQ(TCashDataViews::csvNeighborId("7", 7), 0);
  EXPECT_EQ(TCashDataViews::csvNeighborId("", 7), 0);
  EXPECT_EQ(TCashDataViews::csvNeighborId("5,7", 0), 0);
  EXPECT_TRUE(TCashDataViews::csvHasId("5,7,9", 7));
  EXPECT_FALSE(TCashDataViews::csvHasId("5,7,9", 0));
  EXPECT_FALSE(TCashDataViews::csvHasId("57", 5));
  EXPECT_EQ(TCashDataViews::getLastIdFromCsv("5,7,9"), 9);
  EXPECT_EQ(TCashDataViews::getLastIdFromCsv("5,x"), 0);
  EXPECT_EQ(TCashDataViews::getLastIdFromCsv(""), 0);
}

TEST_F(DocBrowse, AWordGoneFromTheMonthLeavesNoStaleList) {
  doc(31, 5, 1, 1);
  doc(32, 5, 2, 1);
  doc(33, 5, 2, 2, 6);
  v().setDocumantBuiness(5);
  EXPECT_EQ(business("document_id_list_5_2"), "32,33");
  doc(32, 5, 2, 1, 1, "", "", 0x40);
  doc(33, 4, 2, 2, 6);  // moved to April
  v().setDocumantBuiness(5);
  EXPECT_EQ(business("document_pzz_list_5"), "1");
  EXPECT_EQ(v().getDocumentBrowseIdList(5, 2, true), "");
  EXPECT_EQ(v().getDocumentBrowseIdList(5, 2, false), "");
  EXPECT_EQ(v().getDocumentBrowseIdList(5, 1, true), "31");
}

TEST_F(DocBrowse, WordTextsInJsonAndTheListCacheDrop) {
  indexRow(cs_ac_document_type, "I3|E6003|T转|pzz:<d>a\"b\tc\\d</d>");
  doc(41, 5, 3, 1);
  doc(42, 5, 1, 1);
  v().setBuinessValue(cs_ac_document_main, "limitlist_x", "1;2");
  v().setBuinessValue(cs_ac_document_main, "keep", "1");
  v().setDocumantBuiness(5);
  const std::string json = v().getMonthPzzComboJson(5);
  const ordered_json j = ordered_json::parse(json);
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["id"], 1);
  EXPECT_EQ(j[0]["text"], "记");
  EXPECT_EQ(j[1]["pzz"], "a\"b\tc\\d");
  EXPECT_EQ(j[1]["name"], j[1]["text"]);
  EXPECT_EQ(business("limitlist_x"), "");
  EXPECT_EQ(business("keep"), "1");
}

// The draft is what a killed program leaves of the voucher being typed: it is in its store as
// soon as it is written, and its clearing at the next pass of the cache. A store backing off
// after a failure, or a draft slot of another book than the open one, waits for the pass.
TEST_F(DocBrowse, TheDraftIsInTheStoreAsSoonAsItIsWritten) {
  const std::string path = storePath(engine->FShopID.load(), engine->FYear.load(), cs_ac_docment_draft);
  TCashSceneData& s = slot(cs_ac_docment_draft);
  const auto stored = [&](const std::string& text) {
    const TCashDiskLoadResult loaded = CashDiskLoadAll(path, s.FShop_id, s.FYear, cs_ac_docment_draft, kCashNodeBytes);
    EXPECT_TRUE(loaded.ok) << loaded.message;
    return loaded.rows.size() == 1 && loaded.rows[0].plain.find(text) != std::string::npos;
  };
  v().saveDocumentDraft("hb:5|fenlu:[{\"jg\":1}]");
  EXPECT_TRUE(stored("fenlu:[{\"jg\":1}"));
  EXPECT_FALSE(s.FNeedSave);
  v().clearDocumentDraft();
  EXPECT_FALSE(stored("fenlu:[{")) << "a cleared draft stayed on disk until the next pass";
  engine->saveCashScenes(false);
  EXPECT_FALSE(stored("fenlu:[{"));

  const struct {
    const char* name;
    std::function<void()> hold, release;
  } waits[] = {
      {"a store backing off", [&] { s.FSaveRetryTick = TickCount64() + 60000; }, [&] { s.FSaveRetryTick = 0; }},
      {"another book's slot", [&] { ++s.FShop_id; }, [&] { --s.FShop_id; }},
  };
  for (const auto& w : waits) {
    SCOPED_TRACE(w.name);
    w.hold();
    v().saveDocumentDraft("hb:5|fenlu:[{\"jg\":2}]");
    w.release();
    EXPECT_FALSE(stored("fenlu:[{\"jg\":2}"));
    EXPECT_TRUE(s.FNeedSave);
    engine->saveCashScenes(false);
    EXPECT_TRUE(stored("fenlu:[{\"jg\":2}"));
    v().clearDocumentDraft();
    engine->saveCashScenes(false);
  }
}

TEST_F(DocBrowse, DraftStates) {
  EXPECT_FALSE(v().haveDocumentDraft());
  v().clearDocumentDraft();  // nothing to clear
  EXPECT_TRUE(slot(cs_ac_docment_draft).FDataList.empty());
  v().saveDocumentDraft("hb:5|fenlu:[{\"jg\":1}]");
  EXPECT_TRUE(v().haveDocumentDraft());
  EXPECT_EQ(v().getDocumentDraft(), "hb:5|fenlu:[{\"jg\":1}]");
  // The draft is the user's voucher: the log names its fields, never their values.
  EXPECT_TRUE(log->has("凭证草稿排除|TCashData.saveDocumentDraft   value=<len=21 fields=hb,fenlu>"));
  {
    TCashSceneData& s = slot(cs_ac_docment_draft);
    std::lock_guard lock(s.FLock);
    ASSERT_EQ(s.FDataList.size(), 1u);
    EXPECT_EQ(s.FDataList[0].d.base.id, 1);
    EXPECT_EQ(s.FDataList[0].d.base.sn, 1u);
    EXPECT_EQ(s.FDataList[0].d.base.flag, 0);  // in its store already: no write bit (0x04) left
  }
  v().saveDocumentDraft("hb:5|fenlu:[]");  // empty: no draft
  EXPECT_FALSE(v().haveDocumentDraft());
  EXPECT_EQ(v().getDocumentDraft(), "");
  v().saveDocumentDraft("hb:6|fenlu:[{\"jg\":2}]");
  engine->views().clearDocumentDraft();
  EXPECT_FALSE(v().haveDocumentDraft());
  EXPECT_TRUE(log->has("凭证草稿排除|TCashData.clearDocumentDraft"));
  TCashSceneData& s = slot(cs_ac_docment_draft);
  std::lock_guard lock(s.FLock);
  ASSERT_EQ(s.FDataList.size(), 1u);  // the row stays
  EXPECT_EQ(s.FDataList[0].d.base.flag, 0x840);  // cleared in its store already: no write bit (0x04) left
  EXPECT_TRUE(s.FDataList[0].strValue.fetch_client_ext[0].empty());
  EXPECT_TRUE(s.FDictID.empty());
  EXPECT_FALSE(s.FNeedSave);
}

// A draft written as its new voucher is saved names the row the voucher becomes: it is offered,
// without the mark, until that row is in the voucher slot, and then no longer (taken, it would
// store the voucher a second time). A mark that names nothing is the draft's own text.
TEST_F(DocBrowse, AMarkedDraftIsOfferedUntilItsVoucherIsStored) {
  const std::string draft = "hb:5|hc:1|fenlu:[{\"jg\":1}]";
  v().saveDocumentDraft("S9061|" + draft);
  EXPECT_EQ(v().getDocumentDraft(), draft);
  indexRow(cs_ac_document_main, "I61|E9062|hb:5");
  EXPECT_TRUE(v().haveDocumentDraft()) << "another voucher's row hid the draft";
  indexRow(cs_ac_document_main, "I62|E9061|hb:5");
  EXPECT_FALSE(v().haveDocumentDraft());
  EXPECT_EQ(v().getDocumentDraft(), "");
  for (const std::string& text : {"S|" + draft, "Sx1|" + draft, "S12" + draft}) {
    v().saveDocumentDraft(text);
    EXPECT_EQ(v().getDocumentDraft(), text);
  }
}

// A draft is the client's own: when its store does not read at the next start nothing brings it
// back. The voucher page is told once which draft it was, as far as the label kept with the
// user's settings tells, and where its files went; a cleared draft leaves no label behind.
TEST_F(DocBrowse, ADraftWhoseStoreDoesNotReadIsNamedWithWhereItWent) {
  const std::string path = storePath(engine->FShopID.load(), engine->FYear.load(), cs_ac_docment_draft);
  const struct {
    const char* name;
    bool cleared;
    const char* said;
  } cases[] = {
      {"a draft", false, "上次没有保存的凭证草稿（记字，日期2024-05-09，2024-06-03 14:07录入）无法读取，没能恢复；它的文件已移到 "},
      {"a cleared draft", true, "本机凭证草稿的文件无法读取，其中若有没保存的凭证，已不能恢复；它的文件已移到 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetNowForTest([] { return EncodeDateTime(2024, 6, 3, 14, 7, 31); });
    v().saveDocumentDraft("S77|shop_id:1234|year:2024|hb:5|hc:1|hf:2024-05-09|fenlu:[{\"jg\":1}]");
    SetNowForTest(nullptr);
    if (c.cleared) v().clearDocumentDraft();
    engine->saveCashScenes(true);  // the user's settings reach their store with a pass of the cache
    restartViews();
    g_user = kUser;
    {
      std::ofstream junk(path, std::ios::binary | std::ios::trunc);
      junk << "junk";
    }
    voucherWords();
    engine->_LoadLocalCashData(cs_user_actions, cs_user_actions, false);
    engine->_LoadLocalCashData(cs_ac_docment_draft, cs_ac_docment_draft, false);
    EXPECT_FALSE(v().haveDocumentDraft());
    const std::string said = v().takeUnreadDraftNote();
    ASSERT_EQ(said.rfind(c.said, 0), 0u) << said;
    const std::string keptAt = said.substr(std::string(c.said).size());
    EXPECT_EQ(keptAt.rfind(cashFolder() + "quarantine/", 0), 0u) << keptAt;
    EXPECT_TRUE(std::filesystem::exists(keptAt + "/" + std::filesystem::path(path).filename().string())) << keptAt;
    EXPECT_EQ(v().takeUnreadDraftNote(), "") << "told twice";
  }
}

TEST_F(DocBrowse, SavedVoucherSetsTheIndexAndInvalidatesTheMonth) {
  doc(51, 0, 0, 0, 0, "", "I51|hb:5|hc:2|hd:7|hu:0|he:3|hf:2024-05-09|hg:7|hp:100|ht:0|hx:0|jx:0");
  {
    std::lock_guard lock(v().FDocQuery.FDocQueryLock);
    TDocQueryMonthSlot* month = v().docQueryMonthSlotFor(kYear, 5);
    ASSERT_NE(month, nullptr);
    month->extracted_all = true;
    month->extracted_ids.insert(51);
  }
  v().documentSaveDataInCashDone(51);
  const TCashDataNode row = engine->getCashIndexExByID(cs_ac_document_main, 51, true);
  const std::string want[5] = {"5", "2", "7", "1", "3,2024-05-09,7,100,0,0,0"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(row.strValue.fetch_client_ext[i], want[i]) << i;
  EXPECT_TRUE(log->has("document_fill|documentSaveDataInCashDone id=51 hd=7 hu=1 month=5 pzz=2"));
  EXPECT_EQ(business("document_id_list_5_2"), "51");
  std::lock_guard lock(v().FDocQuery.FDocQueryLock);
  EXPECT_FALSE(v().docQueryMonthSlotFor(kYear, 5)->extracted_all);

  v().replaceDocumentBody(51, "I51|hb:5|hd:8");
  v().replaceDocumentBody(51, "");
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_document_main, 51, true).strValue.data_json, "I51|hb:5|hd:8");
}

TEST_F(DocBrowse, LastViewedMemory) {
  doc(61, 5, 2, 1, 1, "", "I61|ha:2024");
  doc(62, 5, 2, 2, 6);
  v().rememberLastViewDocument(61);
  EXPECT_EQ(engine->UserInteger("lastViewDocumentKey"), 61);
  EXPECT_EQ(v().getLastViewDocumentOfPzz(2024, 5, 2), 61);
  EXPECT_EQ(v().getLastViewDocumentOfPzz(2024, 13, 2), 0);
  v().rememberLastViewDocument(0);
  EXPECT_EQ(engine->UserInteger("lastViewDocumentKey"), 0);
  EXPECT_TRUE(v().documentBrowseMemoryValid(61, 2024, 5, 2, false));
  EXPECT_TRUE(v().documentBrowseMemoryValid(61, 0, 0, 0, false));
  EXPECT_FALSE(v().documentBrowseMemoryValid(61, 2023, 5, 2, false));
  EXPECT_FALSE(v().documentBrowseMemoryValid(61, 2024, 4, 2, false));
  EXPECT_FALSE(v().documentBrowseMemoryValid(61, 2024, 5, 1, false));
  EXPECT_FALSE(v().documentBrowseMemoryValid(62, 0, 5, 2, false));
  EXPECT_TRUE(v().documentBrowseMemoryValid(62, 0, 5, 2, true));
  EXPECT_FALSE(v().documentBrowseMemoryValid(99, 0, 0, 0, true));
}

}  // namespace
