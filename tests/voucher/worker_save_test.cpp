// Saving the open voucher: the checks and their first answer, the write into the cache, a
// write that fails, pending edits settled before the save, and random vouchers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <functional>
#include <random>

#include "cache/cash_engine.h"
#include "cache/disk/disk_key.h"
#include "cache/scenes.h"
#include "cache/views/cash_data_views.h"
#include "page/model/html_vcls.h"
#include "voucher/document_read.h"
#include "voucher/document_text.h"
#include "runtime/switches.h"
#include "cache/voucher_keys.h"
#include "support/full_disk_ops.h"
#include "support/temp_dir.h"
#include "worker_fixture.h"

namespace {

struct TLineSpec {
  const char* memo;
  int32_t account;  // 0: none
  int64_t debit, credit;
  int32_t customer = 0, department = 0, dim = 0;
  int64_t goodsNum = 0, goodsPrice = 0;
  int32_t years = 0;
  const char* assetName = "";
};

class WorkerSaveTest : public VoucherWorkerTest {
 protected:
  void SetUp() override {
    VoucherWorkerTest::SetUp();
    g_user = 7;
    initHitRegions();
    indexRow(cs_ac_document_type, "I4|E6004|T转|pzz:转");
    // The words' rules come with their data text.
    bodyOf(cs_ac_document_type, 1, "pzz:记");
    bodyOf(cs_ac_document_type, 2, "pzz:收|control_type:1|control_code_text:1001,1002");
    bodyOf(cs_ac_document_type, 3, "pzz:付|control_type:2|control_code_text:1001,1002");
    bodyOf(cs_ac_document_type, 4, "pzz:转|control_type:2|control_code_text:2202,1122");
    makeWorker();
    openPage(0);
    newVoucher();
  }
  void TearDown() override {
    worker.reset();
    freeHitRegions();
    VoucherWorkerTest::TearDown();
  }
  void newVoucher() {
    worker->createNewDocument("");
    pump();
    take();
  }
  TDocumentData& doc() { return worker->FDocumentData; }
  void lines(const std::vector<TLineSpec>& specs) {
    TDocumentTHread::TDocGuard g(*worker);
    doc().clearFenLu();
    for (const TLineSpec& s : specs) {
      PTFenLu L = doc().addFenLu();
      L->memo = s.memo;
      L->b.code_sn = s.account ? engine->Id2ClientSn(cs_ac_code, s.account) : 0;
      L->b.money_64_J = s.debit;
      L->b.money_64_D = s.credit;
      L->b.coustomer = s.customer;
      L->b.department = s.department;
      L->b.goods_num = s.goodsNum;
      L->b.goods_price = s.goodsPrice;
      L->b.depreciation_years = s.years;
      L->asset_name = s.assetName;
      if (s.dim) {
        PTDimAccount a = takeDimAccountFromPool();
        a->dim_grounp_id = 7;
        a->dim_id = s.dim;
        L->dim_item.Add(a);
      }
    }
    doc().fenluIndex = 0;
  }
  // The save's answers to the page.
  std::vector<std::string> save(uint8_t saveType) {
    take();
    worker->saveDocument(saveType);
    pump(40);
    // Accounts without a data text wait for the server until the fetch expires.
    clock->Advance(91000);
    engine->expireServerFetches();
    pump(10);
    std::vector<std::string> out;
    for (const std::string& e : take("call "))
      if (e.rfind("call onDocumentSaveDone", 0) == 0 || e.rfind("call ask", 0) == 0) out.push_back(e);
    return out;
  }
  std::string stored(int32_t id) {
    return engine->getCashIndexExByID(cs_ac_document_main, id, true).strValue.data_json;
  }
  int32_t voucherRows() { return engine->getCashDataCount(cs_ac_document_main, false, -1); }
};

const char* kIncomplete = "条分录，分录摘要、科目不完整，请先检查，请更正后再保存";

TEST_F(WorkerSaveTest, TheFirstRefusalIsAnswered) {
  const struct {
    const char* name;
    std::vector<TLineSpec> lines;
    uint8_t saveType;
    std::string answer;
  } cases[] = {
      {"balanced", {{"收款", 21, 10000, 0}, {"收款", 29, 0, 10000}}, 1, "call onDocumentSaveDone(0)"},
      {"save type", {{"收款", 21, 10000, 0}, {"收款", 29, 0, 10000}}, 3, "call onDocumentSaveDone(1,保存类型不合法)"},
      {"only memos", {{"收款", 0, 0, 0}}, 1, "call onDocumentSaveDone(1,没有会计分录，不能保存)"},
      {"lines 2 and 5 without memo",
       {{"甲乙", 21, 100, 0}, {"", 21, 100, 0}, {"丙丁", 29, 0, 100}, {"戊己", 29, 0, 100}, {"", 29, 0, 0}},
       1, std::string("call onDocumentSaveDone(1,第5") + kIncomplete + ")"},
      {"a one-character memo", {{"甲", 0, 100, 0}, {"收款", 29, 0, 100}}, 1,
       "call onDocumentSaveDone(1,第1条分录，分录摘要字数不满足最低2个字的字数要求)"},
      {"both sides", {{"收款", 21, 100, 100}, {"收款", 29, 0, 100}}, 1,
       "call onDocumentSaveDone(1,第1条分录，不能同时存在借贷方金额，请先检查，请更正后再保存)"},
      {"a parent account", {{"收款", 22, 100, 0}, {"收款", 29, 0, 100}}, 1,
       "call onDocumentSaveDone(1,第1条分录，会计科目1002 银行存款含有下级科目，不能使用，请检查)"},
      {"no customer", {{"收款", 25, 100, 0}, {"收款", 29, 0, 100}}, 1,
       "call onDocumentSaveDone(1,第1条分录，有客户辅助核算，请补充后再保存)"},
      {"no department", {{"办公", 31, 100, 0}, {"收款", 29, 0, 100}}, 1,
       "call onDocumentSaveDone(1,第1条分录，有部门辅助核算，请补充后再保存)"},
      {"no project", {{"办公", 31, 100, 0, 0, 5}, {"收款", 29, 0, 100}}, 1,
       "call onDocumentSaveDone(1,第1条分录，有项目辅助核算，请补充后再保存)"},
      {"with project", {{"办公", 31, 100, 0, 0, 5, 71}, {"收款", 29, 0, 100}}, 1, "call onDocumentSaveDone(0)"},
      {"one line", {{"收款", 21, 100, 0}}, 1, "call onDocumentSaveDone(1,分录必须两条及以上，请先检查，请更正后再保存)"},
      {"unbalanced", {{"收款", 21, 100, 0}, {"收款", 29, 0, 90}}, 1,
       "call onDocumentSaveDone(1,凭证借贷方不平衡，请先检查，请更正后再保存)"},
      {"overflowing debits", {{"收款", 21, INT64_MAX, 0}, {"收款", 21, 1, 0}, {"收款", 29, 0, 1}}, 2,
       "call onDocumentSaveDone(1,凭证借贷方不平衡，请先检查，请更正后再保存)"},
      // Accounts alone balance at 0: no voucher is numbered that records nothing.
      {"an all-zero voucher of two kept lines", {{"收款", 21, 0, 0}, {"收款", 29, 0, 0}}, 1,
       "call onDocumentSaveDone(1,凭证没有金额：分录的借方、贷方金额都是0，不能保存)"},
      {"an all-zero stored voucher saved again", {{"收款", 21, 0, 0}, {"收款", 29, 0, 0}}, 2,
       "call onDocumentSaveDone(1,凭证没有金额：分录的借方、贷方金额都是0，不能保存)"},
      {"a stopped account", {{"收款", 24, 100, 0}, {"收款", 29, 0, 100}}, 1,
       "call onDocumentSaveDone(1,第1条分录，会计科目100202 建设银行已经停用，不能使用，请检查)"},
      {"no quantity", {{"购货", 26, 100, 0}, {"购货", 29, 0, 100}}, 1,
       "call onDocumentSaveDone(1,第1条分录，有数量金额辅助核算，但数量为0，请补充后再保存)"},
      {"no price", {{"购货", 26, 100, 0, 0, 0, 0, 500}, {"购货", 29, 0, 100}}, 1,
       "call onDocumentSaveDone(1,第1条分录，有数量金额辅助核算，但单价为0，请补充后再保存)"},
      {"no person", {{"借款", 41, 100, 0}, {"借款", 29, 0, 100}}, 1,
       "call onDocumentSaveDone(1,第1条分录，有人员辅助核算，请补充后再保存)"},
      {"no supplier on line 2", {{"付款", 29, 100, 0}, {"付款", 28, 0, 100}}, 1,
       "call onDocumentSaveDone(1,第2条分录，有供应商辅助核算，请补充后再保存)"},
      {"no cash-flow mark", {{"存入", 42, 100, 0}, {"存入", 29, 0, 100}}, 1,
       "call onDocumentSaveDone(1,第1条分录，需要现金流量标记，请补充后再保存)"},
      {"an asset debit without years", {{"购入设备", 43, 100, 0}, {"购入设备", 29, 0, 100}}, 1,
       "call onDocumentSaveDone(1,第1条分录，固定资产借方请填写1到20年的折旧年限后再保存)"},
      {"an asset debit of 21 years", {{"购入设备", 43, 100, 0, 0, 0, 0, 0, 0, 21, "打印机"}, {"购入设备", 29, 0, 100}},
       1, "call onDocumentSaveDone(1,第1条分录，固定资产借方请填写1到20年的折旧年限后再保存)"},
      {"an asset debit without a name", {{"购入设备", 43, 100, 0, 0, 0, 0, 0, 0, 5, " "}, {"购入设备", 29, 0, 100}},
       1, "call onDocumentSaveDone(1,第1条分录，固定资产借方请填写资产名称后再保存)"},
      {"a complete asset debit", {{"购入设备", 43, 100, 0, 0, 0, 0, 0, 0, 20, "打印机"}, {"购入设备", 29, 0, 100}},
       1, "call onDocumentSaveDone(0)"},
  };
  // Accounts asking for a person, for a cash-flow mark, and one holding assets at cost.
  accounts({{41, "1221", 1, 0, "其他应收款", "|account_person:1"},
            {42, "1015", 1, 0, "备用金", "|account_cash:1"},
            {43, "1611", 1, 0, "办公设备", "|is_fixed_assets:1"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    newVoucher();
    lines(c.lines);
    const int32_t before = voucherRows();
    const std::vector<std::string> answers = save(c.saveType);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], c.answer);
    const bool ok = c.answer == "call onDocumentSaveDone(0)";
    EXPECT_EQ(voucherRows(), before + (ok ? 1 : 0));
    EXPECT_EQ(worker->getEditModelStatus(), !ok);
  }
}

TEST_F(WorkerSaveTest, ADepreciationCreditAsksUntilTheUserConfirms) {
  // Account 27 holds accumulated depreciation: a credit to it is depreciation booked by hand.
  lines({{"计提折旧", 29, 100, 0}, {"计提折旧", 27, 0, 100}});
  const int32_t before = voucherRows();
  EXPECT_EQ(save(1), std::vector<std::string>{"call askFaManualDepConfirm()"});
  EXPECT_EQ(voucherRows(), before);
  EXPECT_TRUE(worker->getEditModelStatus());
  {
    std::lock_guard<std::mutex> g(storageLock);
    storage["fa_manual_dep_ok"] = "1";
  }
  EXPECT_EQ(save(1), std::vector<std::string>{"call onDocumentSaveDone(0)"});
  EXPECT_EQ(voucherRows(), before + 1);
}

TEST_F(WorkerSaveTest, TheWordsRuleOnCreditLines) {
  for (const bool payable : {true, false}) {
    newVoucher();
    worker->documentGetNewSnAndSetToDom(4);
    lines({{"付款", 21, 100, 0}, {"付款", payable ? 25 : 23, 0, 100, payable ? 31 : 0}});
    const std::vector<std::string> answers = save(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], payable ? "call onDocumentSaveDone(0)"
                                  : "call onDocumentSaveDone(1,凭证待方分录，必须要有以下会计科目：2202,1122)");
  }
}

TEST_F(WorkerSaveTest, AStoredBodyCarriesTotalsOfItsLines) {
  lines({{"收款\"|", 21, 100000, 0}, {"收款", 23, 0, 60000}, {"收款", 25, 0, 40000, 31}});
  {
    TDocumentTHread::TDocGuard g(*worker);
    doc().total_debit_side = 5;  // stale: the save adds the lines itself
    doc().total_credit_side = 7;
  }
  ASSERT_EQ(save(1), std::vector<std::string>{"call onDocumentSaveDone(0)"});
  const int32_t id = doc().id;
  ASSERT_GT(id, 0);
  EXPECT_FALSE(worker->getEditModelStatus());
  const std::string body = stored(id);
  ASSERT_NE(body.find("~1|"), std::string::npos);
  TDocumentData back;
  loadDocumentFromNewAText(back, body.substr(body.find("~1|")));
  {
    // The compact text alone, before the cache: the memo's quote and bar survive it.
    TDocumentTHread::TDocGuard g(*worker);
    TDocumentData direct;
    loadDocumentFromNewAText(direct, documentToVoucherNewAText(doc(), 0));
    ASSERT_GE(direct.fenLuCount(), 1);
    EXPECT_EQ(direct.fenLuAt(0)->memo, "收款\"|") << "text form";
    direct.init();
    loadDocumentFromNewAText(direct, voucherBodySetIds("savetype:1|" + documentToVoucherNewAText(doc(), 0), 5, 6).substr(11));
    ASSERT_GE(direct.fenLuCount(), 1);
    EXPECT_EQ(direct.fenLuAt(0)->memo, "收款\"|") << "codec";
    direct.init();
  }
  EXPECT_EQ(back.total_debit_side, 100000);
  EXPECT_EQ(back.total_credit_side, 100000);
  ASSERT_EQ(back.fenLuCount(), 3);
  // The cache stores the body as it was written: the memo's escaped bar and the voucher's id.
  EXPECT_EQ(back.fenLuAt(0)->memo, "收款\"|");
  EXPECT_EQ(back.fenLuAt(1)->memo, "收款");
  EXPECT_EQ(back.id, id);
  EXPECT_EQ(back.fenLuAt(2)->b.coustomer, 31);
  back.init();
}

TEST_F(WorkerSaveTest, AStoredVoucherOfOneLine) {
  openPage(501);
  ASSERT_EQ(doc().id, 501);
  worker->DocumentAutoIntoEditModel();
  lines({{"更正", 21, 100, 0}});
  EXPECT_EQ(save(1), std::vector<std::string>{"call onDocumentSaveDone(1,分录必须两条及以上，请先检查，请更正后再保存)"});
  EXPECT_EQ(doc().id, 501);
  EXPECT_EQ(save(2), std::vector<std::string>{"call onDocumentSaveDone(0)"});
  EXPECT_EQ(doc().id, 501);  // the stored voucher keeps its id
  EXPECT_NE(stored(501).find("更正"), std::string::npos);
}

TEST_F(WorkerSaveTest, AFailedWriteKeepsTheVoucherInEditMode) {
  lines({{"收款", 21, 100, 0}, {"收款", 29, 0, 100}});
  {
    TDocumentTHread::TDocGuard g(*worker);
    doc().id = 987654;  // the server replaced the row meanwhile
    doc().status = 1;
  }
  worker->saveDocumentDraft();
  const int32_t before = voucherRows();
  const std::vector<std::string> answers = save(2);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], "call onDocumentSaveDone(1,未找到要保存的数据)");
  EXPECT_TRUE(worker->getEditModelStatus());
  EXPECT_EQ(voucherRows(), before);
  EXPECT_FALSE(g_cashDataViews.load()->getDocumentDraft().empty());
}

// With a workspace on disk the page hears "saved" only once the voucher is in the store. On a
// full disk it hears why the voucher is not kept; the voucher stays in edit mode with its draft
// and no row, none queued, and the 保存 after space came back keeps it as one row.
TEST_F(WorkerSaveTest, ASaveOnAFullDiskIsRefusedPlainlyAndTheNextOneKeepsIt) {
  TTempDir workspace;
  setCacheFolderTexts(workspace.path());
  CashDiskSetMachineSecretForTest(std::string("machine-A"));
  auto disk = std::make_unique<TFullDiskOps>();
  disk->full = true;
  lines({{"满盘", 21, 100, 0}, {"满盘", 29, 0, 100}});
  worker->saveDocumentDraft();
  const int32_t before = voucherRows();
  EXPECT_EQ(save(1), std::vector<std::string>{"call onDocumentSaveDone(1,保存失败：本机磁盘已满，请清理磁盘后再保存)"});
  EXPECT_TRUE(worker->getEditModelStatus());
  EXPECT_FALSE(g_cashDataViews.load()->getDocumentDraft().empty());
  EXPECT_EQ(doc().id, 0);
  EXPECT_EQ(voucherRows(), before);
  {
    TSpinLockGuard post(engine->FPostToServerDataLock);
    EXPECT_EQ(engine->postQueueStatusText(), "empty");
  }

  disk->full = false;
  EXPECT_EQ(save(1), std::vector<std::string>{"call onDocumentSaveDone(0)"});
  EXPECT_FALSE(worker->getEditModelStatus());
  const int32_t id = doc().id;
  EXPECT_GT(id, 0);
  EXPECT_EQ(voucherRows(), before + 1);
  EXPECT_TRUE(g_cashDataViews.load()->getDocumentDraft().empty());
  EXPECT_NE(stored(id).find("满盘"), std::string::npos);
  disk.reset();
  CashDiskSetMachineSecretForTest(std::nullopt);
  setCacheFolderTexts("");
}

TEST_F(WorkerSaveTest, AMemoStillQueuedIsInTheStoredBody) {
  lines({{"旧摘要", 21, 100, 0}, {"收款", 29, 0, 100}});
  worker->TextChanged("document_table_excel_cell_2_1", "新摘要");
  ASSERT_EQ(save(1), std::vector<std::string>{"call onDocumentSaveDone(0)"});
  EXPECT_NE(stored(doc().id).find("新摘要"), std::string::npos);
}

TEST_F(WorkerSaveTest, TheWriteDateQuestion) {
  lines({{"收款", 21, 100, 0}, {"收款", 29, 0, 100}});
  {
    TDocumentTHread::TDocGuard g(*worker);
    doc().time_write = "2024/03/01";
  }
  const std::vector<std::string> answers = save(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].rfind("call askDocumentWriteDateCorrect(", 0), 0u);
  // The date it asks about is named: the page tells a question about a former date by it.
  EXPECT_NE(answers[0].find("2024/03/01"), std::string::npos) << answers[0];
  EXPECT_TRUE(worker->getEditModelStatus());
}

// Random vouchers over the chart: stored ones balance and read back, refused ones store nothing,
// and every save is answered once.
TEST_F(WorkerSaveTest, RandomVouchers) {
  std::mt19937 rng(60);
  const int32_t accounts[] = {21, 23, 25, 29, 30, 31, 28};
  const int64_t extremes[] = {1, 99, 100000, INT64_MAX / 4, INT64_MAX};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    newVoucher();
    std::vector<TLineSpec> specs;
    const int n = 1 + int(rng() % 30);
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) {
      TLineSpec s{"摘要", accounts[rng() % 7], 0, 0, int32_t(rng() % 2 ? 31 : 0), int32_t(rng() % 2 ? 3 : 0),
                  int32_t(rng() % 2 ? 71 : 0)};
      const int64_t amount = rng() % 10 == 0 ? extremes[rng() % 5] : int64_t(rng() % 100000);
      (rng() % 2 ? s.debit : s.credit) = amount;
      if (s.debit > 0 && sum < INT64_MAX - s.debit) sum += s.debit;
      specs.push_back(s);
    }
    if (rng() % 2) specs.push_back({"平衡", 21, 0, 0});  // sometimes balanced below
    lines(specs);
    if (rng() % 2) {
      int64_t d = 0, c = 0;
      bool over = false;
      for (const TLineSpec& s : specs)
        over = over || __builtin_add_overflow(d, s.debit, &d) || __builtin_add_overflow(c, s.credit, &c);
      if (!over && d != c) {
        TDocumentTHread::TDocGuard g(*worker);
        PTFenLu L = doc().addFenLu();
        L->memo = "平衡";
        L->b.code_sn = engine->Id2ClientSn(cs_ac_code, 21);
        (d > c ? L->b.money_64_D : L->b.money_64_J) = d > c ? d - c : c - d;
      }
    }
    const int32_t before = voucherRows();
    const std::vector<std::string> answers = save(1);
    ASSERT_EQ(answers.size(), 1u);
    if (answers[0] != "call onDocumentSaveDone(0)") {
      EXPECT_EQ(voucherRows(), before);
      continue;
    }
    EXPECT_EQ(voucherRows(), before + 1);
    const std::string body = stored(doc().id);
    TDocumentData back;
    loadDocumentFromNewAText(back, body.substr(body.find("~1|")));
    int64_t d = 0, c = 0;
    for (int32_t i = 0; i < back.fenLuCount(); ++i) {
      d += back.fenLuAt(i)->b.money_64_J;
      c += back.fenLuAt(i)->b.money_64_D;
    }
    EXPECT_GE(back.fenLuCount(), 2);
    EXPECT_EQ(d, c);
    EXPECT_EQ(back.total_debit_side, d);
    EXPECT_EQ(back.total_credit_side, c);
    back.init();
  }
}

// Cancelled while its later stages wait for the cache: they never act on the voucher that the
// cancel opens again.
TEST_F(WorkerSaveTest, ACancelledSaveLeavesTheVoucherOpenedAfterIt) {
  openPage(501);
  ASSERT_EQ(doc().id, 501);
  newVoucher();
  lines({{"收款", 21, 100, 0}, {"收款", 29, 0, 100}});
  const int32_t before = voucherRows();
  const std::string body501 = stored(501);
  worker->saveDocument(1);
  worker->run();  // the first stage asks the cache for the word
  worker->documentCancelEdit();
  pump(40);
  clock->Advance(91000);
  engine->expireServerFetches();
  pump(10);
  EXPECT_EQ(doc().id, 501);
  EXPECT_FALSE(worker->getEditModelStatus());
  EXPECT_TRUE(take("call onDocumentSaveDone").empty());
  EXPECT_EQ(voucherRows(), before);
  EXPECT_EQ(stored(501), body501);
}

// A draft taken while stored voucher 501 was edited edits 501 again when it is used after a
// restart: the book holds 501 once, with the draft's lines. A cancel gives the edit up, draft and all.
class WorkerDraftOfStoredTest : public WorkerSaveTest {
 protected:
  void useTheDraftOf501(bool restart) {
    const std::string memo = "草稿摘要";
    openPage(501);
    ASSERT_EQ(doc().id, 501);
    worker->DocumentAutoIntoEditModel();
    worker->editFenLu("memo", memo);
    pump();
    clock->Advance(600);
    worker->run();
    ASSERT_NE(g_cashDataViews.load()->getDocumentDraft().find(memo), std::string::npos);
    if (restart) {
      worker.reset();
      makeWorker();
      openPage(501);
    } else {
      worker->documentCancelEdit();
      pump();
      EXPECT_EQ(doc().id, 501);
      EXPECT_FALSE(worker->getEditModelStatus());
      EXPECT_FALSE(g_cashDataViews.load()->haveDocumentDraft());
      EXPECT_EQ(g_cashDataViews.load()->getDocumentDraft().find(memo), std::string::npos);
      return;
    }
    ASSERT_EQ(doc().id, 501);
    ASSERT_FALSE(worker->getEditModelStatus());
    const int32_t before = voucherRows();
    worker->useDraftEdit();
    pump();
    EXPECT_TRUE(worker->getEditModelStatus());
    EXPECT_EQ(doc().id, 501);
    EXPECT_EQ(save(1), std::vector<std::string>{"call onDocumentSaveDone(0)"});
    EXPECT_EQ(doc().id, 501);
    EXPECT_EQ(voucherRows(), before);
    EXPECT_NE(stored(501).find(memo), std::string::npos);
  }
};

TEST_F(WorkerDraftOfStoredTest, ACancelDropsIt) { useTheDraftOf501(false); }

TEST_F(WorkerDraftOfStoredTest, AfterARestart) { useTheDraftOf501(true); }

// A draft of a new voucher still starts a new one.
TEST_F(WorkerSaveTest, TheDraftOfANewVoucherStartsANewOne) {
  lines({{"新的草稿", 21, 100, 0}, {"新的草稿", 29, 0, 100}});
  worker->saveDocumentDraft();
  worker.reset();
  makeWorker();
  openPage(0);
  const int32_t before = voucherRows();
  worker->useDraftEdit();
  pump();
  EXPECT_TRUE(worker->getEditModelStatus());
  EXPECT_EQ(doc().id, 0);
  EXPECT_EQ(save(1), std::vector<std::string>{"call onDocumentSaveDone(0)"});
  EXPECT_EQ(voucherRows(), before + 1);
  EXPECT_NE(stored(doc().id).find("新的草稿"), std::string::npos);
}

// Taking the draft leaves it stored, so that a crash right after still finds it; a voucher
// started afresh, new or copied, ends it.
TEST_F(WorkerSaveTest, TheDraftStaysWhenTakenAndEndsWithAFreshVoucher) {
  TCashDataViews* views = g_cashDataViews.load();
  const auto draftAfter = [&](const std::function<void()>& step) {
    lines({{"草稿", 21, 100, 0}});
    worker->saveDocumentDraft();
    step();
    pump();
    return views->haveDocumentDraft();
  };
  EXPECT_TRUE(draftAfter([&] { worker->useDraftEdit(); }));
  EXPECT_FALSE(draftAfter([&] { worker->createNewDocument(""); }));
  lines({{"收款", 21, 100, 0}, {"收款", 29, 0, 100}});
  ASSERT_EQ(save(1), std::vector<std::string>{"call onDocumentSaveDone(0)"});
  EXPECT_FALSE(draftAfter([&] { EXPECT_EQ(worker->copyAndCreateNewDocument(), ""); }));
}

// The program killed at each step of a new voucher's save, the disk as the kill leaves it: until
// the voucher is in its store, its draft brings it back; once it is, the draft is not offered,
// since taking it would store the voucher a second time.
TEST_F(WorkerSaveTest, AKillAtEachStepOfASaveLeavesTheVoucherOrItsDraftNeverBoth) {
  namespace fs = std::filesystem;
  const std::string memo = "杀在保存中";
  lines({{memo.c_str(), 21, 100, 0}, {memo.c_str(), 29, 0, 100}});
  worker->saveDocumentDraft();
  std::map<TVoucherSaveStep, std::unique_ptr<TTempDir>> left;  // the disk a kill at the step leaves
  setVoucherSaveStepHookForTest([&](TVoucherSaveStep step) {
    std::unique_ptr<TTempDir>& copy = left[step];
    copy = std::make_unique<TTempDir>();
    fs::copy(cashFolder(), copy->path(), fs::copy_options::recursive);
  });
  const std::vector<std::string> answers = save(1);
  setVoucherSaveStepHookForTest(nullptr);
  ASSERT_EQ(answers, std::vector<std::string>{"call onDocumentSaveDone(0)"});
  ASSERT_EQ(left.size(), 3u);
  const uint64_t sn = engine->getCashIndexExByID(cs_ac_document_main, doc().id, true).d.base.sn;
  ASSERT_NE(sn, 0u);
  worker.reset();

  const struct {
    TVoucherSaveStep step;
    const char* name;
    bool stored;
  } cases[] = {{TVoucherSaveStep::draftMarked, "draft marked", false},
               {TVoucherSaveStep::voucherStored, "voucher stored, draft not cleared yet", true},
               {TVoucherSaveStep::draftCleared, "draft cleared", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restartViews();  // the old engine writes its slots as it goes: the kill's disk replaces them after
    fs::remove_all(cashFolder());
    fs::copy(left[c.step]->path(), cashFolder(), fs::copy_options::recursive);
    engine->_LoadLocalCashData(cs_ac_document_main, cs_ac_document_main, false);
    engine->_LoadLocalCashData(cs_ac_docment_draft, cs_ac_docment_draft, false);
    EXPECT_EQ(engine->getCashIndexExBySN(cs_ac_document_main, sn, true).d.base.id != 0, c.stored);
    const std::string draft = real->getDocumentDraft();
    if (c.stored) {
      EXPECT_EQ(draft, "") << "the stored voucher is offered as a draft as well";
      EXPECT_FALSE(real->haveDocumentDraft());
    } else {
      EXPECT_NE(draft.find(memo), std::string::npos) << draft;
      EXPECT_EQ(draft.rfind("shop_id:", 0), 0u) << "the saving mark reached the voucher's text: " << draft;
    }
  }
}

// A draft of a saved voucher written before the server's acknowledgement names the voucher by
// its local id, which the acknowledgement replaces: after a restart the draft still edits that
// voucher, found by its serial, and its 保存 adds no second one.
TEST_F(WorkerSaveTest, ADraftOfASavedVoucherFollowsItToTheServersId) {
  const std::string memo = "改过未存";
  lines({{"收款", 21, 100, 0}, {"收款", 29, 0, 100}});
  ASSERT_EQ(save(1), std::vector<std::string>{"call onDocumentSaveDone(0)"});
  const int32_t localId = doc().id;
  const uint64_t sn = engine->getCashIndexExByID(cs_ac_document_main, localId, true).d.base.sn;
  worker->DocumentAutoIntoEditModel();
  worker->editFenLu("memo", memo);
  pump();
  clock->Advance(600);
  worker->run();
  ASSERT_NE(g_cashDataViews.load()->getDocumentDraft().find(memo), std::string::npos);
  engine->updateCashData_DocumentMain("~1|A91|E" + std::to_string(sn) + "|I902|M" + std::to_string(doc().month) + "|*17");
  pump();
  worker.reset();
  makeWorker();
  openPage(0);
  const int32_t before = voucherRows();
  worker->useDraftEdit();
  pump();
  EXPECT_EQ(doc().id, 902);
  EXPECT_EQ(save(1), std::vector<std::string>{"call onDocumentSaveDone(0)"});
  EXPECT_EQ(doc().id, 902);
  EXPECT_EQ(voucherRows(), before);
  EXPECT_NE(stored(902).find(memo), std::string::npos);
}

// The attachment count still in the box's editor when the save is clicked is what is saved, and
// the log says so.
TEST_F(WorkerSaveTest, TheAttachmentCountStillBeingTypedIsSaved) {
  lines({{"收款", 21, 100, 0}, {"收款", 29, 0, 100}});
  g_pageModelHooks.edit.editDom = [](TDomBase& dom) {
    dom.ID = "d_tick_count";
    return true;
  };
  editing(0, 0, "7");
  ASSERT_EQ(save(1), std::vector<std::string>{"call onDocumentSaveDone(0)"});
  EXPECT_EQ(doc().tick_count, 7);
  EXPECT_TRUE(log->has("票据张数排查|[Tick] saveBegin saveType=1 id=0 model=7 dom= liveFocus=True live=7 pending="));
  TDocumentData back;
  loadDocumentFromNewAText(back, cutToCompactBody(stored(doc().id)));
  EXPECT_EQ(back.tick_count, 7);
}

}  // namespace

namespace {

// A word the cache cannot deliver: the fetch expires and the save is refused, answered once.
TEST_F(WorkerSaveTest, AWordFetchThatExpiresIsRefusedOnce) {
  indexRow(cs_ac_document_type, "I5|E6005|T现|pzz:现");  // no data text: only the server has it
  worker->documentGetNewSnAndSetToDom(5);
  lines({{"收款", 21, 100, 0}, {"收款", 29, 0, 100}});
  const int32_t before = voucherRows();
  EXPECT_EQ(save(1), std::vector<std::string>{"call onDocumentSaveDone(1,没有获取到凭证类型数据)"});
  EXPECT_EQ(voucherRows(), before);
  EXPECT_TRUE(worker->getEditModelStatus());
}

// A second save replaces the first: the first one's late stages only log.
// The page's call asks while one in-place edit runs; before the worker carries it out the user
// may have begun another (a click into the next line's memo). The end of editing, and the
// emptying before it, name the edit of the call, which the editor then drops: the later edit
// stays open with what is typed into it. An edit still running when the end comes is ended.
TEST_F(WorkerSaveTest, AQueuedEndOfEditingNamesTheEditRunningWhenItWasAsked) {
  const struct {
    const char* name;
    std::function<void()> ask;
    bool emptied;
    const char* answer;  // the page call that shows it was carried out, "" for none
  } cases[] = {
      {"a save", [this] { worker->saveDocument(1); }, true, "call onDocumentSaveDone(0)"},
      {"a line added", [this] { worker->addFenLu(1); }, false, ""},
      {"an edit cancelled", [this] { worker->documentCancelEdit(); }, true, ""},
  };
  const auto has = [](const std::vector<std::string>& ev, const std::string& e) {
    return std::find(ev.begin(), ev.end(), e) != ev.end();
  };
  for (const auto& c : cases)
    for (const bool begunAfter : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (begunAfter ? ", another edit begun before it runs" : ", the edit still running"));
      newVoucher();
      lines({{"收款", 21, 10000, 0}, {"收款", 29, 0, 10000}});
      editing(2, 1, "收款");
      const uint64_t asked = g_pageModelHooks.edit.runningEdit();
      c.ask();
      take();  // what the call did at once reached the edit running then
      if (begunAfter) editing(4, 1, "AB");
      pump(40);
      clock->Advance(91000);
      engine->expireServerFetches();
      pump(10);
      const std::vector<std::string> ev = take();
      const std::string target = begunAfter ? "edit " + std::to_string(asked) : "edit";
      EXPECT_TRUE(has(ev, target + " loseFocus"));
      EXPECT_EQ(has(ev, target + " text="), c.emptied);
      if (begunAfter) {
        EXPECT_FALSE(has(ev, "edit loseFocus"));
        EXPECT_FALSE(has(ev, "edit text="));
      }
      // The picker goes with the edit that was ended, not with one begun after it.
      if (c.emptied) EXPECT_EQ(has(ev, "picker hide"), !begunAfter);
      if (*c.answer) EXPECT_TRUE(has(ev, c.answer));
    }
}

TEST_F(WorkerSaveTest, AReplacedSaveIsNotAnswered) {
  lines({{"收款", 21, 100, 0}, {"收款", 29, 0, 100}});
  take();
  worker->saveDocument(1);
  worker->saveDocument(1);
  pump(40);
  clock->Advance(91000);
  engine->expireServerFetches();
  pump(10);
  EXPECT_EQ(take("call onDocumentSaveDone"), std::vector<std::string>{"call onDocumentSaveDone(0)"});
}

}  // namespace

namespace {

// A stored voucher saved as new keeps its id: the write updates its row, not a second one.
TEST_F(WorkerSaveTest, AStoredVoucherSavedAsNewKeepsItsId) {
  openPage(501);
  ASSERT_EQ(doc().id, 501);
  worker->DocumentAutoIntoEditModel();
  lines({{"更正", 21, 100, 0}, {"更正", 29, 0, 100}});
  const int32_t before = voucherRows();
  EXPECT_EQ(save(1), std::vector<std::string>{"call onDocumentSaveDone(0)"});
  EXPECT_EQ(doc().id, 501);
  EXPECT_EQ(voucherRows(), before);
  EXPECT_NE(stored(501).find("更正"), std::string::npos);
}

// The server numbers a saved voucher by its serial number. A differential update that moves the
// row to the server's id before the acknowledgement comes must not leave the open voucher on
// its local id and unnumbered.
TEST_F(WorkerSaveTest, TheOpenVoucherTakesTheServersIdAndNumberWhicheverArrivesFirst) {
  struct TCase {
    const char* name;
    bool diffFirst;
  } cases[] = {{"acknowledgement only", false}, {"differential update first", true}};
  int32_t serverId = 901;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    newVoucher();
    lines({{"销售", 21, 100, 0}, {"销售", 29, 0, 100}});
    ASSERT_EQ(save(1), std::vector<std::string>{"call onDocumentSaveDone(0)"});
    const int32_t localId = doc().id;
    ASSERT_GT(localId, 999999999);
    const TCashDataNode row = engine->getCashIndexExByID(cs_ac_document_main, localId, true);
    const std::string sn = std::to_string(row.d.base.sn);
    const std::string month = std::to_string(doc().month);
    const std::string id = std::to_string(++serverId);
    if (c.diffFirst) indexRow(cs_ac_document_main, "I" + id + "|E" + sn + "|A90|hb:" + month);
    take();
    engine->updateCashData_DocumentMain("~1|A91|E" + sn + "|I" + id + "|M" + month + "|*17");
    pump();
    EXPECT_EQ(doc().id, serverId);
    EXPECT_EQ(doc().document_no, 17);
    const std::vector<std::string> shown = take("input d_sn_2=");
    EXPECT_FALSE(shown.empty());
    if (!shown.empty()) EXPECT_EQ(shown.back(), "input d_sn_2=0017");
  }
}

}  // namespace

namespace {

// Memos holding the texts' own structure (the compact body's marker, the key text's entry-line
// member, quotes, bars and backslashes) through save, post, the server's acknowledgement and a
// reload from the cache, in both body forms: memo, amounts and id come back unchanged.
TEST_F(WorkerSaveTest, MemosWithStructureSurviveSaveAcknowledgementAndReload) {
  const char* memos[] = {"x~1|I9|M3", "收|fenlu:[1]", "收款\"|", "a|b", "收款~1", "收款\\"};
  int32_t serverId = 700;
  for (const bool compact : {false, true}) {
    setM1Enabled(compact ? 1 : 0);
    for (const char* memo : memos) {
      SCOPED_TRACE(std::string(compact ? "compact " : "key text ") + memo);
      newVoucher();
      lines({{memo, 21, 12345, 0}, {"收款", 29, 0, 12345}});
      const int32_t before = voucherRows();
      ASSERT_EQ(save(1), std::vector<std::string>{"call onDocumentSaveDone(0)"});
      ASSERT_EQ(voucherRows(), before + 1);
      const int32_t localId = doc().id;
      const TCashDataNode row = engine->getCashIndexExByID(cs_ac_document_main, localId, true);
      ASSERT_EQ(row.d.base.id, localId);
      bool posted = false;
      {
        TSpinLockGuard lock(engine->FPostToServerDataLock);
        for (TCashDataNode* e = engine->FPostToServerData; e; e = e->next)
          if (e->d.base.sn == row.d.base.sn) {
            posted = true;
            e->d.base.flag |= cdf_PostSent;  // on its way: the answer below is its acknowledgement
          }
      }
      EXPECT_TRUE(posted);

      // The server's packed acknowledgement: its id, number and status, and the lines' ids.
      const std::string id = std::to_string(++serverId);
      engine->updateCashData_DocumentMain("I" + id + "|E" + std::to_string(row.d.base.sn) + "|A91|ha:" +
                                          std::to_string(doc().year) + "|hb:" + std::to_string(doc().month) +
                                          "|hd:17|hu:1|fenlu:jf:" + id + "1_F0_jf:" + id + "2");
      pump();
      openPage(serverId);
      TDocumentTHread::TDocGuard g(*worker);
      EXPECT_EQ(doc().id, serverId);
      ASSERT_GE(doc().fenLuCount(), 2);
      EXPECT_EQ(doc().fenLuAt(0)->memo, memo);
      EXPECT_EQ(doc().fenLuAt(0)->b.money_64_J, 12345);
      EXPECT_EQ(doc().fenLuAt(1)->memo, "收款");
      EXPECT_EQ(doc().fenLuAt(1)->b.money_64_D, 12345);
      EXPECT_EQ(doc().total_debit_side, 12345);
    }
  }
  resetSwitches();
}

}  // namespace
