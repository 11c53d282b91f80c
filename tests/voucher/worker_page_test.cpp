// The voucher page's text changes, cell choices, key values and read-only inputs.
#include <gtest/gtest.h>

#include <algorithm>

#include "cache/cash_engine.h"
#include "page/model/html_vcls.h"
#include "worker_fixture.h"

namespace {

class WorkerPageTest : public VoucherWorkerTest {
 protected:
  void SetUp() override {
    VoucherWorkerTest::SetUp();
    initHitRegions();
    makeWorker();
    openPage(0);
    worker->setEditModelStatus(true);
    {
      TDocumentTHread::TDocGuard g(*worker);
      worker->FDocumentData.init();
      worker->fitFenLuRows(pageGridCurExcel());
    }
    worker->checkFenLuIndex(1, true);
    pump();
    editShowing = false;
    editText.clear();
    take();
  }
  void TearDown() override {
    worker.reset();
    freeHitRegions();
    VoucherWorkerTest::TearDown();
  }
  TDocumentData& doc() { return worker->FDocumentData; }
  TFenLu& line(int i) { return *doc().fenLuAt(i); }
  bool has(const std::vector<std::string>& events, const std::string& e) {
    return std::find(events.begin(), events.end(), e) != events.end();
  }
};

TEST_F(WorkerPageTest, KeyValuesOfTheOpenVoucher) {
  {
    TDocumentTHread::TDocGuard g(*worker);
    doc().id = 501;
    doc().document_pzzid = 1;
    doc().document_no = 7;
    doc().month = 5;
    doc().time_write = "2024/05/12";
    line(0).b.money_64_J = 12345;
    line(0).memo = "m";
    doc().fenluIndex = 1;
  }
  const struct {
    const char* key;
    const char* want;
  } cases[] = {
      {"pzzid", "1"},
      {"ID", "501"},
      {"document_no", "7"},
      {"no", "7"},
      {"month", "5"},
      {"time_write", "2024/05/12"},
      {"date", "2024/05/12"},
      {"fenlu_excel_row", "3"},
      {"fenlu_index", "2"},
      {"money_j", "0"},
      {"money_enter_col", "4"},  // debits lead: the new line's amount goes to the credit
      {"money_enter_field", "money_d"},
      {"money_enter_value", "123.45"},
      {"enter_subsidiary_ready", "0"},
      {"subsidiary_missing_id", ""},
      {"edit_dom_id", ""},
      {"no_such_key", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(worker->getDocuemntKeyValue(c.key), c.want) << c.key;
  EXPECT_NE(worker->getDocuemntKeyValue("sn").find("记"), std::string::npos);
  EXPECT_EQ(worker->getDocuemntKeyValue("sn"), worker->getDocuemntKeyValue("sntext"));
  {
    TDocumentTHread::TDocGuard g(*worker);
    doc().fenluIndex = 0;
  }
  // The raw scaled debit, whatever the key's case; a line with an amount proposes nothing.
  EXPECT_EQ(worker->getDocuemntKeyValue("MONEY_J"), "12345");
  EXPECT_EQ(worker->getDocuemntKeyValue("money_enter_value"), "");
  EXPECT_EQ(worker->getDocuemntKeyValue("money_enter_col"), "3");
  EXPECT_EQ(worker->getDocuemntKeyValue("money_enter_field"), "money_J");
}

TEST_F(WorkerPageTest, TextChangesReachTheirField) {
  // The asset inputs apply at once, whatever the case of their id.
  worker->TextChanged("D_ASSET_NAME", "打印机");
  EXPECT_EQ(line(0).asset_name, "打印机");
  // The attachment count applies at once in edit mode.
  worker->TextChanged("d_tick_count", "3");
  EXPECT_EQ(doc().tick_count, 3);
  // A memo cell's text is queued and reaches the line with the worker's batch.
  worker->TextChanged("document_table_excel_cell_2_1", "差旅费");
  EXPECT_EQ(line(0).memo, "");
  worker->run();
  EXPECT_EQ(line(0).memo, "差旅费");
  // An amount cell too; the header row and columns without behaviour are ignored.
  worker->TextChanged("document_table_excel_cell_2_3", "1,234.5");
  worker->TextChanged("document_table_excel_cell_1_1", "表头");
  worker->TextChanged("document_table_excel_cell_2_2", "9999");
  worker->run();
  EXPECT_EQ(line(0).b.money_64_J, 123450);
  EXPECT_EQ(line(0).memo, "差旅费");
  EXPECT_EQ(line(0).b.code_sn, 0u);
  // A pasted picture: the cell is emptied, the toast shown, the memo kept.
  take();
  worker->TextChanged("document_table_excel_cell_2_1", "(TBitmapSurface @ 0x55)");
  worker->run();
  const std::vector<std::string> ev = take();
  EXPECT_EQ(line(0).memo, "差旅费");
  EXPECT_TRUE(has(ev, "toast 粘贴内容不是文字，请重新输入摘要 2 3"));
  EXPECT_TRUE(has(ev, "grid cell 2,1="));
}

TEST_F(WorkerPageTest, CellChoices) {
  // An account chosen as "id|client serial"; a text without a number clears the account.
  worker->DocumentCellComboboxListItemClick(2, 2, "21|" + std::to_string(engine->Id2ClientSn(cs_ac_code, 21)));
  EXPECT_EQ(line(0).b.code_sn, engine->Id2ClientSn(cs_ac_code, 21));
  EXPECT_EQ(line(0).code_text, "1001：库存现金");
  worker->DocumentCellComboboxListItemClick(2, 2, "abc");
  EXPECT_EQ(line(0).b.code_sn, 0u);
  // A memo chosen as JSON takes its "id" text.
  worker->DocumentCellComboboxListItemClick(3, 1, "{\"id\":\"提现\"}");
  worker->run();
  EXPECT_EQ(line(1).memo, "提现");
}

TEST_F(WorkerPageTest, TheNumberIsEditableOnlyInASingleUserBook) {
  for (const int single : {0, 1}) {
    engine->setShopSingleUser(single);
    take();
    worker->setDocumentInputsReadOnly(false);
    const std::vector<std::string> ev = take();
    EXPECT_TRUE(has(ev, "style d_date read-only=0"));
    EXPECT_TRUE(has(ev, "style d_fa_ledger read-only=0"));
    EXPECT_TRUE(has(ev, std::string("style d_sn_2 read-only=") + (single ? "0" : "1")));
    worker->setDocumentInputsReadOnly(true);
    EXPECT_TRUE(has(take(), "style d_sn_2 read-only=1"));
  }
}

}  // namespace
