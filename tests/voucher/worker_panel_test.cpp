// The subsidiary-accounting panel: what it keeps shown per account, stale commands and
// fetches, silent writes and their echoes, the values it fills in, the fixed-asset ledger,
// reading the panel back, the required-field checks and the money column of a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "cache/cash_engine.h"
#include "page/model/dom_tree.h"
#include "runtime/clock.h"
#include "worker_fixture.h"

namespace {

class WorkerPanelTest : public VoucherWorkerTest {
 protected:
  void SetUp() override {
    VoucherWorkerTest::SetUp();
    accounts({
        {40, "1701", 1, 0, "在建设备", "|is_fixed_assets:1"},
        {41, "1131", 1, 0, "其他应收", "|account_department:1|account_customer:1"},
        {42, "1132", 1, 0, "预付", "|account_person:1|account_supplier:1|account_cash:1"},
    });
    makeWorker();
    openPage(0);
    worker->setEditModelStatus(true);
    {
      TDocumentTHread::TDocGuard g(*worker);
      worker->FDocumentData.init();
      worker->FDocumentData.year = 2024;
      worker->fitFenLuRows(pageGridCurExcel());
    }
    worker->checkFenLuIndex(1, true);
    pump();
    take();
    log->Clear();
  }
  TDocumentData& doc() { return worker->FDocumentData; }
  TFenLu& line(int i) { return *doc().fenLuAt(i); }
  void setLine(int i, uint64_t codeSn, int64_t debit, int64_t credit = 0) {
    TDocumentTHread::TDocGuard g(*worker);
    line(i).b.code_sn = codeSn;
    line(i).b.money_64_J = debit;
    line(i).b.money_64_D = credit;
  }
  // Builds the panel for the current line again.
  void rebuild() {
    worker->setFenLuSubsidiary(doc().fenluIndex, 0);
    pump();
  }
  void moveTo(int n) {
    worker->queueCheckFenLuIndex(n, true);
    pump();
  }
  // The keep list of the last rebuild.
  std::string keep() {
    std::string k;
    for (const std::string& l : lines("document_fill")) {
      const size_t at = l.find("resetSubsidiaryPanelUi ");
      const size_t from = l.find(" keep=");
      if (at == std::string::npos || from == std::string::npos) continue;
      k = l.substr(from + 6, l.find(" sub[", from) - from - 6);
    }
    return k;
  }
  bool logged(const std::string& part) {
    for (const std::string& l : lines("document_fill"))
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  void ledger(int32_t id, const std::string& trace, int64_t cost) {
    TCashDataNode& row = put(cs_fa_ledger, id, uint64_t(90000 + id));
    row.setData("deleted_at:0|data:<d>" + trace + "</d>|ext_val_2:<d>L" + std::to_string(id) + "</d>");
    row.strValue.fetch_client_ext[0] = "0";
    TCashDataNode& mv = put(cs_fa_ledger_mv, id, uint64_t(91000 + id));
    mv.setData("deleted_at:0|amount:" + std::to_string(cost) + "|doc:0");
    mv.strValue.fetch_client_ext = {std::to_string(id), "2024", "1", "2", ""};
  }
};

TEST_F(WorkerPanelTest, TheKeepListFollowsTheAccount) {
  const struct {
    uint64_t sn;
    int64_t debit, credit;
    const char* keep;
  } cases[] = {
      {0, 100, 0, "|d_tick_no|d_tick_time|"},
      {5025, 100, 0, "|d_tick_no|d_tick_time|d_coustomer|"},
      {5026, 100, 0, "|d_tick_no|d_tick_time|d_number|d_goods_price|d_goods_num|d_goods_unit|"},
      {5028, 100, 0, "|d_tick_no|d_tick_time|d_supplier|"},
      {5031, 100, 0, "|d_tick_no|d_tick_time|d_department|d_dim_7|"},
      {5042, 100, 0, "|d_tick_no|d_tick_time|d_person|d_supplier|d_cash_item_id|"},
      {5040, 100, 0, "|d_tick_no|d_tick_time|d_depreciation_years|d_asset_name|"},
      {5040, 0, 100, "|d_tick_no|d_tick_time|d_fa_ledger|"},
      {5027, 100, 0, "|d_tick_no|d_tick_time|d_fa_ledger|"},  // kind 2 with a debit names its ledger
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sn);
    setLine(0, c.sn, c.debit, c.credit);
    rebuild();
    EXPECT_EQ(keep(), c.keep);
  }
  setLine(0, 0, 0);
  rebuild();
  EXPECT_EQ(worker->getShownSubsidiaryIds(), "d_tick_no,d_tick_time");
  EXPECT_TRUE(logged("CMD_SetFenLuSubsidiary no-code keep hidden idx=0"));
}

TEST_F(WorkerPanelTest, StaleCommandsAndFetchesDoNothing) {
  setLine(0, 5025, 100);
  worker->setFenLuSubsidiary(0, 25);
  worker->bumpSubsidiarySyncGen("test");
  take();
  pump();
  EXPECT_TRUE(logged("CMD_SetFenLuSubsidiary SKIP stale idx=0 cur=0 cmdGen="));
  EXPECT_TRUE(take("style").empty());

  // An account of which only the index entry is cached is fetched once.
  put(cs_ac_code, 60, 5060, "", "1601", 0, 1);
  setLine(0, 5060, 100);
  worker->setFenLuSubsidiary(0, 60);
  worker->run();
  worker->setFenLuSubsidiary(0, 60);
  worker->run();
  std::vector<std::string> fill = lines("document_fill");
  EXPECT_EQ(std::count_if(fill.begin(), fill.end(),
                          [](const std::string& l) { return l.find("fetch code data codeID=60") != std::string::npos; }),
            1);
  // The line changes before the answer comes.
  setLine(1, 5025, 100);
  worker->queueCheckFenLuIndex(2, true);
  worker->run();
  bodyOf(cs_ac_code, 60, "is_fixed_assets:0");
  pump();
  worker->run();  // the answer is checked on the worker
  EXPECT_TRUE(logged("fetch callback skip idx=0 cur=1 fetchGen="));
}

TEST_F(WorkerPanelTest, ASilentWriteSwallowsOnlyItsOwnEcho) {
  pick("d_department", "5", "销售部");  // left over from another line
  setLine(0, 5041, 100);
  line(0).b.coustomer = 31;
  rebuild();
  EXPECT_EQ(worker->silentPending("d_department"), 1);
  // The user clears the customer: a real edit, not the department's echo.
  worker->editFenLu("coustomer", "");
  pump();
  EXPECT_EQ(line(0).b.coustomer, 0);
  EXPECT_EQ(worker->silentPending("d_department"), 1);
  // The department's echo is swallowed once; the next empty value is real.
  EXPECT_TRUE(worker->consumeSilent("department", ""));
  EXPECT_FALSE(worker->consumeSilent("department", ""));
  EXPECT_FALSE(worker->consumeSilent("department", "7"));

  // A drop-down showing no real selection is not written.
  pick("d_coustomer", "-1", "");
  take();
  worker->setSubsidiaryVis("d_coustomer", true, "");
  EXPECT_TRUE(take("input").empty());
  EXPECT_EQ(worker->silentPending("d_coustomer"), 0);
}

TEST_F(WorkerPanelTest, QuantityAndPriceAreSetOnTheFirstAmountOnly) {
  setLine(0, 5026, 0);
  worker->editFenLu("money_j", "300");
  pump();
  EXPECT_EQ(line(0).b.goods_num, 100);
  EXPECT_EQ(line(0).b.goods_price, 30000);
  EXPECT_EQ(worker->FGoodsMoneyAppearedFenlu, -1);
  EXPECT_EQ(display("d_goods_num"), "block");
  {
    TDocumentTHread::TDocGuard g(*worker);
    line(0).b.goods_num = 200;
  }
  rebuild();
  EXPECT_EQ(line(0).b.goods_price, 30000);  // not again

  // A quantity that is already there gives the price on the first amount.
  setLine(1, 5026, 0);
  line(1).b.goods_num = 400;
  moveTo(2);
  worker->editFenLu("money_j", "100");
  pump();
  EXPECT_EQ(line(1).b.goods_price, 2500);
}

TEST_F(WorkerPanelTest, TheFixedAssetLedgerOfADecrease) {
  ledger(1, "src:doc|doc:900|info:3051|year:2024", 25000);
  ledger(2, "src:begin|year:2024", 8000);
  setLine(0, 5040, -25000);
  line(0).b.id = 3051;
  rebuild();
  EXPECT_EQ(line(0).b.fa_ledger_id, 1);
  EXPECT_EQ(keep(), "|d_tick_no|d_tick_time|");
  EXPECT_EQ(display("d_fa_ledger"), "none");
  EXPECT_TRUE(logged("CMD_SetFenLuSubsidiary fa auto idx=0 ledger=1"));

  setLine(0, 5040, 0, 25000);
  line(0).b.id = 0;
  line(0).b.fa_ledger_id = 0;
  rebuild();
  EXPECT_EQ(display("d_fa_ledger"), "block");
  std::lock_guard<std::mutex> g(storageLock);
  EXPECT_NE(storage["fa_pick_all"].find("\"id\":1"), std::string::npos);
  EXPECT_NE(storage["fa_pick_all"].find("\"id\":2"), std::string::npos);
  EXPECT_NE(storage["fa_pick_begin"].find("\"id\":2"), std::string::npos);
  EXPECT_EQ(storage["fa_pick_begin"].find("\"id\":1"), std::string::npos);
  EXPECT_NE(storage["fa_pick_doc"].find("\"id\":1"), std::string::npos);
}

// The page takes a list command's list from its value and the preselected id from its extra
// text; a list sent as the key leaves the drop-down empty.
TEST_F(WorkerPanelTest, ThePanelsListsReachThePageAsTheCommandsValue) {
  ledger(2, "src:begin|year:2024", 8000);
  const struct {
    uint64_t sn;
    int64_t debit, credit;
    const char* element;
  } cases[] = {{5031, 100, 0, "d_dim_7"}, {5040, 0, 100, "d_fa_ledger"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    take();
    setLine(0, c.sn, c.debit, c.credit);
    rebuild();
    const std::vector<std::string> posts = take(std::string("post ") + c.element + " list");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].rfind(std::string("post ") + c.element + " list [", 0), 0u) << posts[0];
  }
}

TEST_F(WorkerPanelTest, AHiddenQuantityIsNotCopiedIntoTheNextLine) {
  setLine(0, 5026, 30000);
  line(0).b.goods_num = 300;
  line(0).b.goods_price = 10000;
  rebuild();
  EXPECT_EQ(take("input d_goods_num"), std::vector<std::string>{"input d_goods_num=3.00"});
  setLine(1, 5025, 100);
  line(1).b.coustomer = 31;
  moveTo(2);
  EXPECT_EQ(display("d_goods_num"), "none");
  moveTo(3);
  EXPECT_EQ(line(1).b.goods_num, 0);
  EXPECT_EQ(line(1).b.goods_price, 0);
  EXPECT_EQ(line(0).b.goods_num, 300);
}

TEST_F(WorkerPanelTest, ReadingBackTheShownDropDowns) {
  setLine(0, 5031, 100);
  line(0).b.department = 9;
  rebuild();
  pick("d_department", "", "{\"id\":12}");
  pick("d_dim_7", "", "");
  {
    TDocumentTHread::TDocGuard g(*worker);
    PTDimAccount item = takeDimAccountFromPool();
    item->dim_grounp_id = 7;
    item->dim_id = 71;
    line(0).dim_item.Add(item);
  }
  worker->flushSubsidiaryPanel();
  EXPECT_EQ(line(0).b.department, 12);
  EXPECT_EQ(line(0).dims().at(0).dim_id, 71);  // an empty group drop-down keeps the item
  pick("d_department", "", "");
  pick("d_dim_7", "72", "华南项目");
  worker->flushSubsidiaryPanel();
  EXPECT_EQ(line(0).b.department, 0);
  EXPECT_EQ(line(0).dims().at(0).dim_id, 72);
  EXPECT_EQ(line(0).dims().at(0).name, "华南项目");
}

// The page's snapshot trails both the user's pick and the worker's own writes by a frame or more;
// a save or a line switch reads the panel back in between.
TEST_F(WorkerPanelTest, ReadingBackKeepsAPickTheSnapshotHasNotShownYet) {
  setLine(0, 5025, 100);
  rebuild();
  worker->editFenLu("coustomer", "31");  // the pick reported, not drawn yet
  pump();
  worker->flushSubsidiaryPanel();
  EXPECT_EQ(line(0).b.coustomer, 31);
  std::string message, domID;
  EXPECT_FALSE(worker->checkSubsidiaryPanel(message, domID, false)) << message;
  // Once the snapshot has shown the pick it is read as it stands again.
  pick("d_coustomer", "31", "甲公司");
  worker->flushSubsidiaryPanel();
  EXPECT_EQ(line(0).b.coustomer, 31);
  pick("d_coustomer", "", "");
  worker->flushSubsidiaryPanel();
  EXPECT_EQ(line(0).b.coustomer, 0);
  // A pick reported for one line holds nothing back on the next.
  setLine(0, 5025, 100);
  worker->editFenLu("coustomer", "31");
  pump();
  setLine(1, 5025, 0, 100);
  moveTo(2);
  ASSERT_EQ(doc().fenluIndex, 1);
  line(1).b.coustomer = 44;
  worker->flushSubsidiaryPanel();
  EXPECT_EQ(line(1).b.coustomer, 0);
}

TEST_F(WorkerPanelTest, ALineNeverTakesTheItemOfAPanelHiddenForIt) {
  setLine(0, 5025, 100);
  rebuild();
  pick("d_coustomer", "31", "甲公司");
  worker->editFenLu("coustomer", "31");
  pump();
  setLine(1, 5021, 0, 100);
  moveTo(2);
  ASSERT_EQ(doc().fenluIndex, 1);
  ASSERT_EQ(display("d_coustomer"), "none");
  // The page has not drawn the hide yet: its snapshot still shows line 1's customer.
  if (PTDom d = g_domTree.findDomInTree("d_coustomer")) d->drawStyle.FDisplay = "block";
  pick("d_coustomer", "31", "甲公司");
  worker->flushSubsidiaryPanel();
  EXPECT_EQ(line(1).b.coustomer, 0);
  EXPECT_EQ(line(0).b.coustomer, 31);
}

TEST_F(WorkerPanelTest, TheElevenMessagesInNavigationOrder) {
  setLine(0, 5021, 100);
  for (const char* id : {"d_dim_7", "d_fa_ledger", "d_depreciation_years", "d_asset_name", "d_coustomer", "d_supplier",
                         "d_person", "d_department", "d_goods_num", "d_goods_price", "d_cash_item_id"})
    worker->setSubsidiaryShown(id, true);
  TFenLu& l = line(0);
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"当前分录需要现金流量标记，请先填写", [&] { l.b.cash_item_id = 1; }},
      {"当前分录有数量金额辅助核算，请先填写单价", [&] { l.b.goods_price = 1; }},
      {"当前分录有数量金额辅助核算，请先填写数量", [&] { l.b.goods_num = 1; }},
      {"当前分录有部门辅助核算，请先填写部门", [&] { l.b.department = 1; }},
      {"当前分录有人员辅助核算，请先填写人员", [&] { l.b.person = 1; }},
      {"当前分录有供应商辅助核算，请先填写供应商", [&] { l.b.supplier = 1; }},
      {"当前分录有客户辅助核算，请先填写客户", [&] { l.b.coustomer = 1; }},
      {"当前分录是固定资产借方，请填写资产名称", [&] { l.asset_name = "车"; }},
      {"当前分录是固定资产借方，请填写1到20年的折旧年限", [&] { l.b.depreciation_years = 21; }},
      {"当前分录是固定资产借方，请填写1到20年的折旧年限", [&] { l.b.depreciation_years = 1; }},
      {"当前分录请选择对应的固定资产来源", [&] { l.b.fa_ledger_id = 3; }},
      {"当前分录有项目辅助核算，请先填写", [&] { worker->setFenLuDimItem(0, 71); }},
  };
  std::string message, domID;
  for (const auto& [want, fill] : steps) {
    ASSERT_TRUE(worker->checkSubsidiaryPanel(message, domID, false));
    EXPECT_EQ(message, want);
    fill();
  }
  EXPECT_FALSE(worker->checkSubsidiaryPanel(message, domID, false));
  l.b.depreciation_years = 20;
  EXPECT_FALSE(worker->checkSubsidiaryPanel(message, domID, false));
  l.b.depreciation_years = 0;
  EXPECT_TRUE(worker->checkSubsidiaryPanel(message, domID, false));
  EXPECT_EQ(domID, "d_depreciation_years");
  worker->setEditModelStatus(false);
  EXPECT_FALSE(worker->checkSubsidiaryPanel(message, domID, false));
}

TEST_F(WorkerPanelTest, ABlockedSwitchIsReportedOncePer400Ms) {
  setLine(0, 5025, 100);
  rebuild();
  take();
  moveTo(2);
  moveTo(2);
  EXPECT_EQ(doc().fenluIndex, 0);
  EXPECT_EQ(take("call onFenLuSwitchBlocked"),
            std::vector<std::string>{"call onFenLuSwitchBlocked(2,当前分录有客户辅助核算，请先填写客户,d_coustomer)"});
  clock->Advance(400);
  moveTo(2);
  EXPECT_EQ(take("call onFenLuSwitchBlocked").size(), 1u);
  pick("d_coustomer", "31", "甲公司");  // the user picks a customer
  worker->editFenLu("coustomer", "31");
  pump();
  moveTo(2);
  EXPECT_EQ(doc().fenluIndex, 1);
}

TEST_F(WorkerPanelTest, TheMoneyColumnOfTheCurrentLine) {
  const struct {
    int64_t debit, credit;      // the current line
    int64_t otherJ, otherD;     // line 2
    int32_t col;
  } cases[] = {
      {100, 0, 0, 0, 3},
      {0, 100, 0, 0, 4},
      {0, 0, 500, 0, 4},  // the debit side is larger: the credit column
      {0, 0, 0, 500, 3},
      {0, 0, 0, 0, 3},
      {-5, 0, 0, 0, 3},
  };
  for (const auto& c : cases) {
    setLine(0, 0, c.debit, c.credit);
    setLine(1, 0, c.otherJ, c.otherD);
    EXPECT_EQ(worker->getMoneyEnterCol(), c.col) << c.debit << " " << c.credit << " " << c.otherJ << " " << c.otherD;
  }
  hasGrid = false;
  EXPECT_EQ(worker->getMoneyEnterCol(), 0);
}

}  // namespace
