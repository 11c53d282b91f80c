/*
 * Checks the dates and number texts offered while a voucher is entered, and the way a verification
 * travels to the server. The date tests fill the voucher slot by hand and ask for bounds, defaults
 * and corrections against a fixed clock. The verification tests call documentVerify, which
 * rewrites the cached row and queues a post; ticks send the queue, and LiteSyncCashData plays the
 * server's acknowledgement. Restarts in between show that what is still owed survives on disk.
 */
#include <cstring>

#include "cache/row_readers.h"
#include "cache/voucher_keys.h"
#include "doc_vouchers.h"
#include "runtime/datetime.h"

namespace {

// Pins the clock to 18 May 2024, because defaults and corrections of a missing date start from
// today. The real clock is put back before the base class is torn down.
class DocDates : public DocVouchersTest {
 protected:
  void SetUp() override {
    DocVouchersTest::SetUp();
    SetNowForTest([] { return EncodeDateTime(2024, 5, 18, 10, 30); });
  }
  void TearDown() override {
    SetNowForTest(nullptr);
    DocVouchersTest::TearDown();
  }
  // The id index is rebuilt under the same lock as the clearing, so no reader meets an index that
  // points to rows already gone.
  void clearVouchers() {
    TCashSceneData& s = slot(cs_ac_document_main);
    std::lock_guard lock(s.FLock);
    s.FDataList.clear();
    s.rebuildIdIndex();
  }
  // Text of the row's "other" column. The second field is the write date; a 1 in the fifth marks a
  // transfer voucher.
  static std::string written(const std::string& date) { return "1," + date + ",7,100,0,0,0"; }
};

TEST_F(DocDates, CorrectionsOfAnEnteredDate) {
  struct TDoc {
    int32_t id, no;
    const char* date;
  };
  // documentNo 0 stands for a new voucher. moved is the expected return value; corrected is filled
  // even when nothing moves, since a date-time is cut down to its date.
  struct TCase {
    const char* name;
    const char* begin;
    std::vector<TDoc> docs;  // word 1, month 5
    int32_t documentNo;
    const char* entered;
    bool singleUser;
    bool moved;
    const char* corrected;
    const char* hint;
  } cases[] = {
      {"period starts on the 15th", "2024-05-15", {}, 0, "2024-05-10", false, true, "2024-05-15",
       "凭证日期不能早于本期起始日（2024-05-15）"},
      {"after the previous voucher", "2023-01-01", {{4, 4, "2024-05-10"}}, 5, "2024-05-08", false, true,
       "2024-05-10", "凭证日期不能早于前一张凭证（2024-05-10）"},
      {"before the next voucher in single-user mode", "2023-01-01", {{4, 4, "2024-05-10"}, {6, 6, "2024-05-20"}}, 5,
       "2024-05-25", true, true, "2024-05-20", "凭证日期须在前后凭证日期之间，建议调整为2024-05-20"},
      {"the next voucher binds nothing with several users", "2023-01-01", {{6, 6, "2024-05-20"}}, 5, "2024-05-25",
       false, false, "2024-05-25", ""},
      {"after the month end", "2023-01-01", {{6, 6, "2024-05-20"}}, 5, "2024-06-02", false, true, "2024-05-31",
       "凭证日期不能晚于当月最后一天（2024-05-31）"},
      {"not a date", "2023-01-01", {}, 0, "abc", false, true, "2024-05-18", "未填写凭证日期，建议调整为2024-05-18"},
      {"empty, today after the next voucher", "2023-01-01", {{6, 6, "2024-05-12"}}, 5, "", true, true, "2024-05-12",
       "未填写凭证日期，建议调整为2024-05-12"},
      {"previous dated after the next", "2023-01-01", {{4, 4, "2024-05-22"}, {6, 6, "2024-05-20"}}, 5, "2024-05-21",
       true, true, "2024-05-22", "凭证日期不能早于前一张凭证（2024-05-22）"},
      {"new voucher after the largest number", "2023-01-01", {{4, 4, "2024-05-22"}, {2, 2, "2024-05-25"}}, 0,
       "2024-05-21", false, true, "2024-05-22", "凭证日期不能早于前一张凭证（2024-05-22）"},
      {"a date-time inside the bounds", "2023-01-01", {{4, 4, "2024-05-10 08:00:00"}}, 5, "2024-05-11 09:00:00",
       false, false, "2024-05-11", ""},
  };
  // The lower bound wins when the bounds cross: with the previous voucher on the 22nd and the next
  // on the 20th, an entered 21st becomes the 22nd. A missing date starts from today and is then
  // fitted in, so the 18th becomes the 12th when the next voucher is dated the 12th in single-user
  // mode.
  for (const TCase& c : cases) {
    clearVouchers();
    shopDate(c.begin);
    // Set for each case, as the setting would otherwise carry over from the case before.
    engine->setShopSingleUser(c.singleUser ? 1 : 0);
    for (const TDoc& d : c.docs) doc(d.id, 5, 1, d.no, 1, written(d.date));
    // Dated the 30th, it would push the lower bound up in these cases if numbers were compared
    // across words.
    doc(99, 5, 2, 3, 1, written("2024-05-30"));  // another word
    std::string corrected, hint;
    EXPECT_EQ(v().correctDocumentWriteDate(1, c.documentNo, 5, 0, c.entered, corrected, hint), c.moved) << c.name;
    EXPECT_EQ(corrected, c.corrected) << c.name;
    EXPECT_EQ(hint, c.hint) << c.name;
  }
}

TEST_F(DocDates, BoundsDefaultsAndTheLatestDate) {
  // Rows 7, 8 and 9 carry the latest dates of May, yet the month's last date is the 20th: the
  // flagged, the void and the transfer row are left out. Row 6 has an empty column, so its date
  // comes from the body field hf.
  doc(4, 5, 1, 4, 1, written("2024-05-10"));
  doc(6, 5, 1, 6, 1, "", "I6|hf:2024-05-20");
  doc(7, 5, 1, 7, 1, written("2024-05-29"), "", 0x40);
  doc(8, 5, 1, 8, 6, written("2024-05-28"));                  // void
  doc(9, 5, 1, 9, 1, "1,2024-05-27,7,100,1,0,0");             // transfer
  doc(10, 4, 1, 1, 1, written("2024-04-28"));
  std::string lo, hi;
  EXPECT_TRUE(v().getDocumentWriteDateBounds(1, 5, 13, 0, lo, hi));  // the work month
  EXPECT_EQ(lo + "/" + hi, "2024-05-10/2024-05-31");
  EXPECT_TRUE(v().getDocumentWriteDateBounds(1, 5, 0, 0, lo, hi));
  EXPECT_EQ(lo + "/" + hi, "2024-05-10/2024-05-31");
  // Without voucher 4 no lower number is left in May, and the bound falls back to the first of the
  // month. The April voucher does not count.
  EXPECT_TRUE(v().getDocumentWriteDateBounds(1, 5, 5, 4, lo, hi));  // voucher 4 left out
  EXPECT_EQ(lo, "2024-05-01");
  // Today, the 18th, lies between the 10th and the 31st and is kept. For a new voucher it is
  // raised to the 27th, the date of number 9, so a transfer does count here. For April it is
  // pulled back to the last day.
  EXPECT_EQ(v().getDefaultDocumentWriteDate(5, 0, 1, 5), "2024-05-18");
  EXPECT_EQ(v().getDefaultDocumentWriteDate(5, 0, 1, 0), "2024-05-27");  // after the largest number, 9
  EXPECT_EQ(v().getDefaultDocumentWriteDate(4, 0, 0, 0), "2024-04-30");
  EXPECT_EQ(v().getMonthLastWriteDate(5, 0), "2024-05-20");
  EXPECT_EQ(v().getMonthLastWriteDate(5, 6), "2024-05-10");
  EXPECT_EQ(v().getMonthLastWriteDate(0, 0), "");

  // With year scope the previous number may lie in another month: it does not move the bound.
  config("ac_book_documentNoStyle", "1");
  EXPECT_TRUE(v().getDocumentWriteDateBounds(1, 2, 5, 0, lo, hi));
  EXPECT_EQ(lo, "2024-05-01");
}

TEST_F(DocDates, NumberTexts) {
  doc(11, 5, 1, 7);
  doc(12, 5, 2, 0, 1, "", "I12|hd:0");
  // The number column of this row is 0. The 23 written into the body below is what the text must
  // show, padded to four digits.
  doc(1000000005, 5, 1, 0, 1, "", ViewsTest::compactVoucher(1000000005, 5, {}));
  {
    TCashSceneData& s = slot(cs_ac_document_main);
    std::lock_guard lock(s.FLock);
    TCashDataNode* row = s.getCachIndex(1000000005, false);
    row->setData(voucherBodySetNumber(row->strValue.data_json, voucherNewAKeySlot("hdc"), 23));
  }
  doc(13, 5, 0, 3, 1, "", "I13|hc:9");
  EXPECT_EQ(v().getDocumentTypeSnText(11, 0), "记0007");
  EXPECT_EQ(v().getDocumentTypeSnText(12, 0), "收0000");
  EXPECT_EQ(v().getDocumentTypeSnText(1000000005, 0), "记0023");
  EXPECT_EQ(v().getDocumentTypeSnText(13, 0), "0003");  // a word that is not there
  EXPECT_EQ(v().getDocumentTypeSnText(0, 0), "");
  EXPECT_EQ(v().getDocumentTypeSnText(404, 0), "");
  EXPECT_EQ(v().getDocumentTypeSnText(11, 2021), "");  // no data of that year
}

// Runs documentVerify with and without a completion. Each completion adds its error text to
// outcomes, so "done:" with nothing after it is a success.
class DocVerify : public DocVouchersTest {
 protected:
  std::vector<std::string> outcomes;
  // With a completion (the voucher worker's), the completion's owner tells the page of a success.
  void verify(int32_t id, uint8_t status, bool completion = true) {
    if (completion)
      EXPECT_FALSE(v().documentVerify(id, status, "ok", 7, "2024-05-18 10:00:00",
                                      [this](const std::string& error) { outcomes.push_back("done:" + error); }));
    else
      EXPECT_FALSE(v().documentVerify(id, status, "ok", 7, "2024-05-18 10:00:00"));
    // Without a tick the verification would stay queued and unsent.
    tick();
  }
  // Copies the bytes out, which is valid whatever the alignment of append_data.
  static uint64_t appendWord(const TCashDataNode& row) {
    uint64_t w;
    std::memcpy(&w, row.d.base.append_data, sizeof w);
    return w;
  }
};

TEST_F(DocVerify, CompactAndPipeBodies) {
  doc(21, 5, 1, 1, 1, "1,2024-05-10,7,100", ViewsTest::compactVoucher(21, 5, {{1, 5001, 100, 1}, {7, 5007, 100, 2}}));
  doc(22, 5, 1, 2, 1, "", "I22|hb:5|hu:1");
  // The first call has a completion and the second has none. So one success lands in outcomes and
  // just one page call is made, for voucher 22.
  verify(21, 2);
  verify(22, 3, false);
  EXPECT_EQ(outcomes, (std::vector<std::string>{"done:"}));
  EXPECT_EQ(pageCalls("OnDocumentVerifyed"), (std::vector<std::string>{"1"}));
  // Pending posts, written to the store before they were sent (the write bit 0x0004 is spent).
  const TCashDataNode a = engine->getCashIndexExByID(cs_ac_document_main, 21, true);
  EXPECT_EQ(a.d.base.flag, 0x420);
  EXPECT_EQ(appendWord(a), 1u);
  EXPECT_EQ(a.strValue.fetch_client_ext[3], "2");
  // The column held four fields. It is filled up with zeros to seven and the last one set to 1; an
  // empty column becomes six zeros and the 1.
  EXPECT_EQ(a.strValue.fetch_client_ext[4], "1,2024-05-10,7,100,0,0,1");
  TVoucherNewADoc body;
  ASSERT_TRUE(parseVoucherNewAText(a.strValue.data_json, body));
  // Both entries must survive the rewriting of the compact body.
  EXPECT_EQ(body.entry.size(), 2u);
  EXPECT_EQ(rowFieldInt(a.strValue.data_json, "hu", 0), 2);
  EXPECT_EQ(rowFieldInt(a.strValue.data_json, "hh", 0), 7);
  EXPECT_EQ(rowFieldInt(a.strValue.data_json, "jx", 0), 1);
  EXPECT_EQ(rowFieldText(a.strValue.data_json, "hw", ""), "ok");
  EXPECT_TRUE(log->has("凭证打开审核|凭证打开审核 verifyNewA entries=2 status=2"));
  EXPECT_TRUE(log->has("凭证打开审核|凭证打开审核 cashVerify id=21 status=2 hu=2 ext3=2"));

  const TCashDataNode b = engine->getCashIndexExByID(cs_ac_document_main, 22, true);
  EXPECT_EQ(b.d.base.flag, 0x420);
  EXPECT_EQ(b.strValue.fetch_client_ext[4], "0,0,0,0,0,0,1");
  const std::string& t = b.strValue.data_json;
  for (const char* field : {"hu:3", "hw:ok", "hh:7", "hi:2024-05-18 10:00:00", "jx:1", "shop_id:1234"})
    EXPECT_NE(t.find(field), std::string::npos) << field << " in " << t;
  EXPECT_NE(t.find("|year:"), std::string::npos) << t;

  const std::vector<TCashDataNode> posts = queue();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].d.base.id, 21);
  EXPECT_EQ(posts[1].d.base.id, 22);
  EXPECT_FALSE(slot(cs_ac_document_main).FNeedSave);
}

// Saved and verified while the server was away: the server stores a new voucher unverified, so
// the voucher goes first, whole, and the verification after the server has acknowledged it, by
// the server's id. A restart at either step posts what is still owed, nothing twice.
TEST_F(DocVerify, AVoucherVerifiedBeforeTheServerHasItIsPostedWholeThenVerified) {
  // An id of the kind a voucher has before the server gives it one. The row is found again by its
  // serial number, here 70000 + 1000000021 = 1000070021, which stays the same when the id changes.
  const int32_t local = 1000000021;
  const uint64_t sn = 70000 + local;
  const std::string sns = std::to_string(sn);
  server->connected = false;
  doc(local, 5, 1, 0, 1, "", ViewsTest::compactVoucher(local, 5, {{1, 5001, 100, 1}, {7, 5007, 100, 2}}), 0x0414);
  engine->addOnePostDataToList(*slot(cs_ac_document_main).getCachIndex(local, false));  // as the save queues it
  verify(local, 2, false);
  // The page hears of the success at once, although the server is away and nothing has been
  // posted.
  EXPECT_EQ(pageCalls("OnDocumentVerifyed"), std::vector<std::string>{"1"});
  // Bodies of the posts sent so far, in order, each cut after the "_@@_" separator.
  auto posts = [this] {
    std::vector<std::string> out;
    for (const auto& c : server->calls())
      if (c.name == "cash\\clientpostdata") out.push_back(c.data.substr(c.data.find("_@@_") + 4));
    return out;
  };
  // Stands for a restart of the program: whatever was not saved is lost, and the queue has to be
  // built again from the stored rows.
  auto reload = [this] {
    engine->saveCashScenes(true);
    restartViews();
    engine->_LoadLocalCashData(cs_ac_document_main, cs_ac_document_main, false);
  };
  auto verified = [](const TCashDataNode& row) {
    return rowFieldInt(row.strValue.data_json, "hu", 0) == 2 && rowFieldInt(row.strValue.data_json, "hh", 0) == 7;
  };
  EXPECT_TRUE(posts().empty());
  reload();
  // One row gives one queue entry, although both the voucher and its verification are owed.
  ASSERT_EQ(queue().size(), 1u);

  server->connected = true;
  tick();
  tick();  // the verification waits for the voucher's acknowledgement
  ASSERT_EQ(posts().size(), 1u);
  // The third field is 1 for the add and 2 for the verification that follows.
  EXPECT_TRUE(posts()[0].starts_with("63_@_" + sns + "_@_1_@_")) << posts()[0];
  TVoucherNewADoc whole;
  ASSERT_TRUE(parseVoucherNewAText(posts()[0].substr(posts()[0].find("~1|")), whole)) << posts()[0];
  EXPECT_EQ(whole.entry.size(), 2u);

  // The server stores it unverified, numbered 3: the row takes the id and still shows the
  // verification it owes the server.
  engine->LiteSyncCashData("(up)(1|1|9|1234|2024|63)~1|A9|E" + sns + "|H1|I812|M5|Y2024|*3");
  TCashDataNode row = engine->getCashIndexExBySN(cs_ac_document_main, sn, true);
  EXPECT_EQ(row.d.base.id, 812);
  EXPECT_TRUE(verified(row)) << row.strValue.data_json;
  EXPECT_TRUE(row.isNeedPostToServer());
  reload();
  ASSERT_EQ(queue().size(), 1u);
  EXPECT_EQ(queue()[0].d.base.id, 812);
  tick();
  ASSERT_EQ(posts().size(), 2u);
  EXPECT_TRUE(posts()[1].starts_with("63_@_" + sns + "_@_2_@_")) << posts()[1];
  // Under a key of its own: a server takes a post of the add's key for the add sent again.
  const auto key = [](const std::string& body) {  // scene_@_sn_@_option_@_key_@_...
    size_t at = 0;
    // Each step moves past one three-character separator, so after three steps the key starts at
    // this position; stoull stops at the separator behind it.
    for (int i = 0; i < 3; ++i) at = body.find("_@_", at) + 3;
    return std::stoull(body.substr(at));
  };
  EXPECT_GT(key(posts()[1]), key(posts()[0]));
  // This post carries the verification fields and no entries, under the server's id and no longer
  // the local one.
  EXPECT_TRUE(posts()[1].ends_with("_@_0_@_I812|E" + sns + "|is_verify:1|shop_id:1234|year:2024|hu:2|hh:7|hw:ok"))
      << posts()[1];

  // The add's acknowledgement heard again (the add went twice) while the verification is on its
  // way: the row still owes the verification, and a restart sends it again.
  engine->LiteSyncCashData("(up)(1|1|10|1234|2024|63)~1|A9|E" + sns + "|H1|I812|M5|Y2024|*3");
  row = engine->getCashIndexExBySN(cs_ac_document_main, sn, true);
  EXPECT_TRUE(verified(row)) << row.strValue.data_json;
  EXPECT_TRUE(row.isNeedPostToServer());
  ASSERT_EQ(queue().size(), 1u);
  reload();
  tick();
  ASSERT_EQ(posts().size(), 3u);
  EXPECT_TRUE(posts()[2].ends_with("_@_0_@_I812|E" + sns + "|is_verify:1|shop_id:1234|year:2024|hu:2|hh:7|hw:ok"))
      << posts()[2];

  // The second acknowledgement answers the verification. It empties the queue and clears the owed
  // post, so the restart below sends nothing more.
  engine->LiteSyncCashData("(up)(1|1|11|1234|2024|63)~1|A10|E" + sns + "|H2|I812|M5|Y2024|*3|17");
  row = engine->getCashIndexExBySN(cs_ac_document_main, sn, true);
  EXPECT_TRUE(queue().empty());
  EXPECT_FALSE(row.isNeedPostToServer());
  EXPECT_EQ(row.strValue.fetch_client_ext[3], "2");
  EXPECT_EQ(row.strValue.fetch_client_ext[2], "3");
  reload();
  tick();
  EXPECT_EQ(posts().size(), 3u);
}

TEST_F(DocVerify, AVoucherNeitherCachedNorFetchableFails) {
  // The vouchers are not cached and the server refuses the fetch. Unlike a success, a failure is
  // told to the page even when there is a completion, so both calls reach it.
  server->accept = false;
  engine->views().documentVerify(404, 2, "x", 7, "2024-05-18 10:00:00");
  verify(405, 2);
  EXPECT_EQ(pageCalls("OnDocumentVerifyed"),
            (std::vector<std::string>{"0,数据保存失败", "0,数据保存失败"}));
  EXPECT_EQ(outcomes, std::vector<std::string>{"done:数据保存失败"});
  EXPECT_TRUE(queue().empty());
}

}  // namespace

namespace {
// Month 0 asks for the work month, and the book's own month is 0 too, so there is nothing to bound
// the date by. lo and hi start filled to show that a refusal clears them. A correction then just
// cuts the time off and gives no hint.
TEST_F(DocDates, NoValidMonthGivesNoBounds) {
  shopDate("2023-01-01", 0);
  std::string lo = "x", hi = "y", corrected, hint;
  EXPECT_FALSE(v().getDocumentWriteDateBounds(1, 5, 0, 0, lo, hi));
  EXPECT_EQ(lo + hi, "");
  EXPECT_FALSE(v().correctDocumentWriteDate(1, 5, 0, 0, "2024-05-03 10:00", corrected, hint));
  EXPECT_EQ(corrected, "2024-05-03");
  EXPECT_EQ(hint, "");
}
}  // namespace
