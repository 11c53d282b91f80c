// Who may edit the open voucher, voiding it and verifying it.
#include <gtest/gtest.h>

#include <algorithm>

#include "cache/cash_engine.h"
#include "cache/row_readers.h"
#include "worker_fixture.h"

namespace {

class WorkerStatusTest : public VoucherWorkerTest {
 protected:
  void SetUp() override {
    VoucherWorkerTest::SetUp();
    g_user = 7;
    g_pageModelHooks.showAlert = [this](const std::string& text, const std::string&, int32_t timeout,
                                        const std::string&, const std::string&, bool, const std::string&) {
      events.add("alert " + text + " " + std::to_string(timeout));
    };
    makeWorker();
  }
  TDocumentData& doc() { return worker->FDocumentData; }
  void set(int32_t id, uint16_t year, uint8_t month, int32_t status, int32_t writer, int32_t type, int32_t summary = 0) {
    TDocumentTHread::TDocGuard g(*worker);
    doc().id = id;
    doc().year = year;
    doc().month = month;
    doc().status = status;
    doc().person_write = writer;
    doc().document_type = type;
    doc().is_summary = summary;
  }
  std::string rowBody(int32_t id) {
    return engine->getCashIndexExByID(cs_ac_document_main, id, true).strValue.data_json;
  }
};

TEST_F(WorkerStatusTest, WhoMayEditAndVoid) {
  const struct {
    int32_t id;
    uint16_t year;
    uint8_t month;
    int32_t status, writer, type, summary;
    const char* edit;
    const char* voidText;
  } cases[] = {
      {501, 2024, 5, 1, 7, 0, 0, "", ""},
      {0, 2024, 5, 0, 7, 0, 0, "当前会计凭证不能编辑", "当前没有打开会计凭证"},
      {501, 2024, 4, 0, 7, 0, 0, "非当前账套工作期间的凭证，不能编辑", ""},
      {501, 2023, 5, 0, 7, 0, 0, "非当前账套工作期间的凭证，不能编辑", ""},
      {501, 2024, 5, 2, 7, 0, 0, "当凭证已经进入流程，不能编辑", "当前凭证不是\u201c未审核状态\"状态，不能作废"},
      {501, 2024, 5, 1, 8, 0, 0, "当凭证不是您生成的，不能编辑", ""},
      {501, 2024, 5, 1, 7, 1, 0, "当凭证是系统凭证，不能编辑", "当前凭证是系统凭证，不能作废"},
      {501, 2024, 5, 1, 7, 2, 0, "", "当前凭证是系统凭证，不能作废"},
      {501, 2024, 5, 0, 7, 0, 1, "", "当前凭证已汇总，不能作废"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.edit + " / " + c.voidText);
    set(c.id, c.year, c.month, c.status, c.writer, c.type, c.summary);
    EXPECT_EQ(worker->curDocumentCanEdit(), c.edit);
    take();
    EXPECT_EQ(worker->voidDocument(), c.voidText);
    const std::vector<std::string> ev = take();
    if (*c.voidText)
      EXPECT_TRUE(std::find(ev.begin(), ev.end(), std::string("alert ") + c.voidText + " 2") != ev.end());
    else
      EXPECT_TRUE(ev.empty());
  }
  set(501, 2024, 5, 1, 7, 0);
  EXPECT_EQ(worker->getDocumentDeleteOption(), 1);

  // A voucher the server refused stays open to correction in a month that is not the work
  // month (after a restart too: the refusal waits in the post queue), until it is given up.
  TCashDataNode refused;
  refused.sceneIndex = cs_ac_document_main;
  refused.d.base.id = 502;
  refused.d.base.sn = 5020;
  refused.d.base.flag = 0x0424;  // a local change waiting to be posted
  engine->addOnePostDataToList(refused);
  ASSERT_NE(engine->FPostToServerData, nullptr);
  set(502, 2024, 4, 0, 7, 0);
  EXPECT_EQ(worker->curDocumentCanEdit(), "非当前账套工作期间的凭证，不能编辑");  // waiting, not refused
  engine->FPostToServerData->d.base.flag |= cdf_PostRejected;
  EXPECT_EQ(worker->curDocumentCanEdit(), "");
  set(502, 2024, 4, 0, 8, 0);
  EXPECT_EQ(worker->curDocumentCanEdit(), "当凭证不是您生成的，不能编辑");
  engine->abandonCashSync();
  set(502, 2024, 4, 0, 7, 0);
  EXPECT_EQ(worker->curDocumentCanEdit(), "非当前账套工作期间的凭证，不能编辑");
  set(0, 2024, 5, 1, 7, 0);
  EXPECT_EQ(worker->getDocumentDeleteOption(), 0);
}

TEST_F(WorkerStatusTest, AVoidReplyResetsOnlyTheVoidedVoucher) {
  set(501, 2024, 5, 1, 7, 0);
  // The user moved on to 502 before the reply for 501 came.
  set(502, 2024, 5, 1, 7, 0);
  take();
  TDocumentTHread::voidDocumentReplied(worker->anchor(), 501, "[{\"id\":501}]");
  EXPECT_EQ(doc().id, 502);
  EXPECT_EQ(take(), std::vector<std::string>{"toast 操作成功 1 3"});
  // A reply that is no array still reports success and changes nothing.
  TDocumentTHread::voidDocumentReplied(worker->anchor(), 502, "ok");
  EXPECT_EQ(doc().id, 502);
  EXPECT_EQ(take(), std::vector<std::string>{"toast 操作成功 1 3"});
  TDocumentTHread::voidDocumentReplied(worker->anchor(), 502, "[1]");
  EXPECT_EQ(doc().id, 0);
}

TEST_F(WorkerStatusTest, VerifyingPassesOrRejectsTheStoredVoucher) {
  openPage(501);
  ASSERT_EQ(doc().id, 501);
  // A rejection's reason is stored with full-width punctuation; the open voucher follows the store.
  worker->verifyDocument(1, " 金额(含税)不对 ", 0);
  EXPECT_EQ(doc().status, 1);  // not before the cache has stored it
  // Nor does the page hear of it before the open voucher has it: a 修改 clicked as soon as the
  // page shows the voucher verified must find it verified.
  take();
  engine->runCommand();
  EXPECT_TRUE(pageCalls("OnDocumentVerifyed").empty());
  EXPECT_TRUE(take("call OnDocumentVerifyed").empty());
  pump();
  EXPECT_EQ(doc().status, 3);
  EXPECT_EQ(take("call OnDocumentVerifyed"), std::vector<std::string>{"call OnDocumentVerifyed(1)"});
  // The page's status label follows without the page asking for it.
  EXPECT_EQ(display("d_lable_3"), "block");
  EXPECT_EQ(display("d_lable_1"), "none");
  EXPECT_EQ(doc().status_info, "金额（含税）不对");
  EXPECT_EQ(doc().person_verify, 7);
  EXPECT_EQ(rowFieldText(rowBody(501), "hu", ""), "3");
  EXPECT_NE(rowBody(501).find("金额（含税）不对"), std::string::npos);

  // Refusals leave everything as it was.
  const struct {
    uint8_t status;
    const char* info;
    int32_t memStatus;
    const char* message;
  } refusals[] = {
      {3, "", 1, "审核凭证数据错误"},
      {2, "", 1, "当前凭证没有审核，不用取消审核"},
      {1, "  ", 1, "不通过审核，需要说明原因"},
      {0, "", 2, "当前凭证不是可审核状态"},
  };
  for (const auto& r : refusals) {
    {
      TDocumentTHread::TDocGuard g(*worker);
      doc().status = r.memStatus;
    }
    take();
    worker->verifyDocument(r.status, r.info, 0);
    pump();
    EXPECT_EQ(take("call OnDocumentVerifyed"), std::vector<std::string>{std::string("call OnDocumentVerifyed(0,") + r.message + ")"});
    EXPECT_EQ(doc().status, r.memStatus);
  }
}

TEST_F(WorkerStatusTest, AVerificationTakenBackLeavesTheVoucherWaitingAndCorrectable) {
  openPage(501);
  for (const uint8_t verdict : {0, 1}) {
    SCOPED_TRACE(int(verdict));
    worker->verifyDocument(verdict, "不对", 0);
    engine->runCommand();
    pump();
    ASSERT_EQ(doc().status, verdict + 2);
    take();
    worker->verifyDocument(2, "", 0);
    EXPECT_EQ(doc().status, verdict + 2);  // not before the cache has stored it
    engine->runCommand();
    pump();
    EXPECT_EQ(take("call OnDocumentVerifyed"), std::vector<std::string>{"call OnDocumentVerifyed(1)"});
    EXPECT_EQ(doc().status, 1);
    EXPECT_EQ(doc().person_verify, 0);
    EXPECT_EQ(doc().status_info, "");
    EXPECT_EQ(display("d_lable_1"), "block");
    EXPECT_EQ(rowFieldText(rowBody(501), "hu", ""), "1");
    EXPECT_EQ(rowFieldText(rowBody(501), "jx", "0"), "0");  // left out at its default
    // Corrected only once the server has the verification taken back: an edit queued before
    // would take its place in the queue.
    EXPECT_EQ(worker->curDocumentCanEdit(), "取消审核还没有送到服务器，连上服务器后再修改");
    ASSERT_NE(engine->FPostToServerData, nullptr);
    engine->dequeuePostDataBySn(engine->FPostToServerData->d.base.sn);  // as the server's acknowledgement does
    EXPECT_EQ(worker->curDocumentCanEdit(), "");
  }
  // In a closed month the verification stands, and the page says why.
  set(502, 2024, 4, 2, 7, 0);
  take();
  worker->verifyDocument(2, "", 0);
  engine->runCommand();
  pump();
  EXPECT_EQ(take("call OnDocumentVerifyed"),
            std::vector<std::string>{"call OnDocumentVerifyed(0,2024年4月已结账，请先反结账再取消审核)"});
  EXPECT_EQ(doc().status, 2);
}

TEST_F(WorkerStatusTest, AFailedVerificationLeavesTheOpenVoucherUnchanged) {
  openPage(501);
  {
    TDocumentTHread::TDocGuard g(*worker);
    doc().id = 999;  // not in the cache
    doc().status = 1;
  }
  worker->verifyDocument(0, "", 0);
  pump();
  EXPECT_EQ(doc().status, 1);
  EXPECT_EQ(doc().person_verify, 0);
  ASSERT_FALSE(pageCalls("OnDocumentVerifyed").empty());
  EXPECT_EQ(pageCalls("OnDocumentVerifyed").back(), "0,数据保存失败");
}

}  // namespace
