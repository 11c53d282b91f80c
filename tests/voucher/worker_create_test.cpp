// Creating, copying, deleting and numbering vouchers, and following the server's renumbering.
#include <gtest/gtest.h>

#include <algorithm>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "voucher/document_text.h"
#include "worker_fixture.h"

namespace {

class WorkerCreateTest : public VoucherWorkerTest {
 protected:
  void SetUp() override {
    VoucherWorkerTest::SetUp();
    g_user = 7;
    g_pageModelHooks.showAlert = [this](const std::string& text, const std::string& ico, int32_t timeout,
                                        const std::string& ok, const std::string& cancel, bool autoSize,
                                        const std::string&) {
      events.add("alert " + text + " | " + ico + " " + std::to_string(timeout) + " " + ok + " | " + cancel + " " +
                 (autoSize ? "auto" : "fixed"));
    };
    makeWorker();
  }
  TDocumentData& doc() { return worker->FDocumentData; }
  TFenLu& line(int i) { return *doc().fenLuAt(i); }
  bool has(const std::vector<std::string>& events, const std::string& e) {
    return std::find(events.begin(), events.end(), e) != events.end();
  }
  bool hasPrefix(const std::vector<std::string>& events, const std::string& p) {
    return std::any_of(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(p, 0) == 0; });
  }
  bool rowLive(int32_t id) {
    const TCashDataNode row = engine->getCashIndexExByID(cs_ac_document_main, id, true);
    return row.d.base.id == id && (row.d.base.flag & 0x0840) == 0;
  }
  void open(int32_t id) {
    openPage(id);
    ASSERT_EQ(doc().id, id);
  }
};

TEST_F(WorkerCreateTest, ANewVoucherOnlyInTheWorkPeriod) {
  openPage(0);
  userValue("cur_month", "3");
  take();
  const std::string refusal = worker->createNewDocument("");
  EXPECT_EQ(refusal, "不在账套工作期间，不能新增凭证,当前账套工作期间在2024年5月，请再页面左上角先调整工作期间");
  EXPECT_TRUE(has(take(), "alert " + refusal + " | exclamation_triangle 0 知道了|FC_#F33 | 切换到2024年5月|@switchToShopWorkPeriod auto"));
  pump();
  EXPECT_FALSE(worker->getEditModelStatus());

  userValue("cur_month", "5");
  pump();  // the browse that the period change starts
  EXPECT_EQ(worker->createNewDocument(""), "");
  pump();
  EXPECT_TRUE(worker->getEditModelStatus());
  EXPECT_EQ(doc().id, 0);
  EXPECT_EQ(doc().person_write, 7);
  EXPECT_EQ(doc().document_pzzid, 1);
  EXPECT_EQ(doc().document_no, 0);  // a shared book: the server numbers it
  const std::vector<std::string> ev = take();
  EXPECT_TRUE(has(ev, "input d_sn_2=[未编号]"));
  EXPECT_TRUE(has(ev, "style d_sn_2 read-only=1"));
  EXPECT_EQ(doc().month, 5);
  EXPECT_EQ(doc().year, 2024);
}

TEST_F(WorkerCreateTest, APageOpenedWithAutonew) {
  urlParams["autonew"] = "1";
  openPage(0);
  EXPECT_TRUE(worker->getEditModelStatus());
  EXPECT_EQ(doc().person_write, 7);

  // Outside the work period the page shows the refusal instead.
  worker.reset();
  userValue("cur_month", "4");
  makeWorker();
  take();
  openPage(0);
  EXPECT_FALSE(worker->getEditModelStatus());
  EXPECT_TRUE(hasPrefix(take(), "alert 不在账套工作期间"));
}

TEST_F(WorkerCreateTest, ASingleUserBookNumbersAtOnceAndReportsGaps) {
  engine->setShopSingleUser(1);
  openPage(0);
  take();
  worker->createNewDocument("");
  pump();
  EXPECT_EQ(doc().document_no, 5);  // 记 has 1 to 4 in May
  const std::vector<std::string> ev = take();
  EXPECT_TRUE(has(ev, "input d_sn_2=0005"));
  EXPECT_TRUE(has(ev, "style d_sn_2 read-only=0"));
  EXPECT_TRUE(hasPrefix(ev, "call onDocumentNoGapReady({"));
  // Another word numbers within that word.
  worker->documentGetNewSnAndSetToDom(3);
  EXPECT_EQ(doc().document_pzzid, 3);
  EXPECT_EQ(doc().document_no, 2);
  EXPECT_TRUE(has(take(), "input d_sn_2=0002"));
}

// Once the word list has come, the box holds the chosen item's data and its id among the picked
// ids: a new voucher and a copy take that word and its number series (a single-user book).
TEST_F(WorkerCreateTest, NewAndCopiedVouchersTakeTheWordChosenOnThePage) {
  engine->setShopSingleUser(1);
  const struct {
    const char* name;
    const char* value;
    const char* picked;
    int32_t word, no;  // 记 holds 1 to 4 in May, 付 holds 1
  } boxes[] = {
      {"an item's text", "付", "3", 3, 2},
      {"an item's JSON data", "{\"id\":3,\"text\":\"付\"}", "", 3, 2},
      {"the id as text before the list came", "3", "", 3, 2},
      {"the id as text over an older pick", "3", "1", 3, 2},
      {"an empty box", "", "3", 1, 5},
  };
  for (const bool copy : {false, true}) {
    for (const auto& box : boxes) {
      SCOPED_TRACE(std::string(copy ? "copy, " : "new, ") + box.name);
      worker->setEditModelStatus(false);
      open(501);
      pick("d_sn_1", box.picked, box.value);
      EXPECT_EQ(copy ? worker->copyAndCreateNewDocument() : worker->createNewDocument(""), "");
      pump();
      EXPECT_EQ(doc().document_pzzid, box.word);
      EXPECT_EQ(doc().document_no, box.no);
      EXPECT_EQ(doc().document_copy_id, copy ? 501 : 0);
      worker->documentCancelEdit();
      pump();
    }
  }
  // A draft keeps its own word whatever the box shows.
  pick("d_sn_1", "1", "记");
  worker->createNewDocument("shop_id:1234|year:2024|ha:2024|hb:5|hc:3|fenlu:[{\"jh\":\"草稿\",\"jj\":100,\"jk\":1}]}");
  pump();
  EXPECT_EQ(doc().document_pzzid, 3);
  EXPECT_EQ(doc().document_no, 2);
}

// A voucher of a closed month copied: the copy is dated in the work month, as a new voucher is,
// and carries no server update time of its source.
TEST_F(WorkerCreateTest, ACopyOfAnotherMonthsVoucherIsDatedInTheWorkMonth) {
  openPage(0);
  userValue("cur_month", "5");
  pump();
  ASSERT_EQ(worker->createNewDocument(""), "");
  pump();
  const std::string newDate = doc().time_write;
  const int32_t workMonth = doc().month;
  ASSERT_FALSE(newDate.empty());
  open(501);
  {
    TDocumentTHread::TDocGuard g(*worker);
    doc().month = uint8_t(workMonth == 1 ? 2 : 1);
    doc().time_write = workMonth == 1 ? "2024-02-15" : "2024-01-15";
    doc().updated_at = "1700000000";
  }
  EXPECT_EQ(worker->copyAndCreateNewDocument(), "");
  pump();
  EXPECT_EQ(doc().document_copy_id, 501);
  EXPECT_EQ(doc().month, workMonth);
  EXPECT_EQ(doc().time_write, newDate);
  EXPECT_TRUE(doc().updated_at.empty());
}

TEST_F(WorkerCreateTest, ACopyKeepsEverythingButTheAmounts) {
  open(501);
  {
    TDocumentTHread::TDocGuard g(*worker);
    doc().clearFenLu();
    for (int i = 0; i < 3; ++i) {
      PTFenLu L = doc().addFenLu();
      L->b.id = 9000 + i;
      L->memo = "行" + std::to_string(i);
      L->b.code_sn = engine->Id2ClientSn(cs_ac_code, 21);
      (i == 0 ? L->b.money_64_J : L->b.money_64_D) = 10000;
    }
  }
  const int32_t month = doc().month;
  const std::string date = doc().time_write;
  EXPECT_EQ(worker->copyAndCreateNewDocument(), "");
  pump();
  EXPECT_EQ(doc().id, 0);
  EXPECT_EQ(doc().status, 0);
  EXPECT_EQ(doc().document_copy_id, 501);
  EXPECT_EQ(doc().month, month);
  EXPECT_EQ(doc().time_write, date);
  EXPECT_TRUE(worker->getEditModelStatus());
  ASSERT_GE(doc().fenLuCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(line(i).b.money_64_J, 0);
    EXPECT_EQ(line(i).b.money_64_D, 0);
    EXPECT_EQ(line(i).memo, "行" + std::to_string(i));
    EXPECT_EQ(line(i).b.id, 9000 + i);
    EXPECT_EQ(line(i).b.code_sn, engine->Id2ClientSn(cs_ac_code, 21));
  }
  // The unsaved copy itself, and a draft status, cannot be copied.
  take();
  EXPECT_EQ(worker->copyAndCreateNewDocument(), "当前没有打开会计凭证");
  EXPECT_TRUE(has(take(), "alert 当前没有打开会计凭证 | exclamation_triangle 2 知道了|FC_#F33 |  fixed"));
  {
    TDocumentTHread::TDocGuard g(*worker);
    doc().id = 501;
    doc().status = 3;
  }
  EXPECT_EQ(worker->copyAndCreateNewDocument(), "当前凭证不能复制");
}

// A copy of a verified, posted voucher of another writer is a new voucher of the user who
// copies it: none of the source's verification, cashier, posting or summary marks is kept, in
// the voucher or in the text its save sends.
TEST_F(WorkerCreateTest, ACopyIsANewUnverifiedVoucherOfTheUserWhoCopies) {
  open(501);
  {
    TDocumentTHread::TDocGuard g(*worker);
    TDocumentData& d = doc();
    d.status = 2;
    d.person_write = 8;
    d.person_verify = d.person_cashier = d.person_account = 9;
    d.time_verify = d.time_cashier = d.time_account = "2024-05-03 18:00:00";
    d.account_document_id = 77;
    d.status_info = "核对无误";
    d.isverifyed = 1;
    d.status_cashier = d.is_summary = d.document_type = 1;
  }
  EXPECT_EQ(worker->copyAndCreateNewDocument(), "");
  pump();
  TDocumentTHread::TDocGuard g(*worker);
  const TDocumentData& d = doc();
  EXPECT_EQ(d.document_copy_id, 501);
  EXPECT_EQ(d.id, 0);
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.person_write, 7);
  EXPECT_EQ(std::vector<int32_t>({d.person_verify, d.person_cashier, d.person_account, d.account_document_id,
                                  d.isverifyed, d.status_cashier, d.is_summary, d.document_type}),
            std::vector<int32_t>(8, 0));
  EXPECT_EQ(d.time_verify + d.time_cashier + d.time_account + d.status_info, "");
  const std::string sent = documentKeyText(d, 1234, false);
  for (const char* key : {"|hh:", "|hi:", "|hw:", "|jx:1"}) EXPECT_EQ(sent.find(key), std::string::npos) << key << " in " << sent;
  EXPECT_NE(sent.find("|hg:7"), std::string::npos) << sent;
}

TEST_F(WorkerCreateTest, DeletingShowsTheNeighbourOrAnEmptyVoucher) {
  // The last of the month's 记 list: the one before it is shown.
  open(505);
  worker->deleteDocument();
  pump();
  EXPECT_FALSE(rowLive(505));
  EXPECT_EQ(doc().id, 503);
  // The only voucher of its word: an empty voucher.
  worker.reset();
  makeWorker();
  open(506);
  worker->deleteDocument();
  pump();
  EXPECT_FALSE(rowLive(506));
  EXPECT_EQ(doc().id, 0);
}

TEST_F(WorkerCreateTest, DeletingAnUnsavedVoucherRemovesNothing) {
  openPage(0);
  worker->createNewDocument("");
  pump();
  const int32_t before = engine->getCashDataCount(cs_ac_document_main, false, -1);
  worker->deleteDocument();
  pump();
  EXPECT_EQ(engine->getCashDataCount(cs_ac_document_main, false, -1), before);
  for (const int32_t id : {501, 502, 503, 505, 506}) EXPECT_TRUE(rowLive(id)) << id;
}

TEST_F(WorkerCreateTest, TheServersRenumberingIsFollowed) {
  open(502);
  {
    TDocumentTHread::TDocGuard g(*worker);
    worker->FDocumentIDBeforEdit = 501;
  }
  if (TCashDataViews* views = g_cashDataViews.load()) views->rememberLastViewDocument(502);
  take();
  worker->reShowThisDocumentWhenServerUpdated(501, 801, 9);
  EXPECT_EQ(worker->documentIDBeforEdit(), 801);
  EXPECT_EQ(doc().id, 502);  // not the open voucher
  worker->reShowThisDocumentWhenServerUpdated(502, 802, 12);
  EXPECT_EQ(doc().id, 802);
  EXPECT_EQ(doc().document_no, 12);
  EXPECT_EQ(engine->UserInteger("lastViewDocumentKey"), 802);
  EXPECT_TRUE(has(take(), "input d_sn_2=0012"));
  // A renumbering keeps the id.
  worker->reShowThisDocumentWhenServerUpdated(802, 802, 14);
  EXPECT_EQ(doc().document_no, 14);
  EXPECT_TRUE(has(take(), "input d_sn_2=0014"));
  // A voucher being edited keeps its id until it is saved or cancelled.
  worker->setEditModelStatus(true);
  worker->reShowThisDocumentWhenServerUpdated(802, 803, 13);
  EXPECT_EQ(doc().id, 802);
}

}  // namespace
