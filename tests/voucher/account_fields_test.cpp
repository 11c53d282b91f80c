// Fields of an entry line's account and the fixed-asset tests over the voucher chart.
#include <gtest/gtest.h>

#include "book_test_fixture.h"
#include "voucher/document_fields.h"

namespace {

class AccountFieldsTest : public VoucherBookTest {
 protected:
  void SetUp() override {
    VoucherBookTest::SetUp();
    accounts({
        {40, "1701", 1, 0, "在建设备", "|is_fixed_assets:1"},
        {41, "170101", 2, 40, "机床"},
        {42, "1801", 1, 0, "无形资产", "|is_fixed_assets:2"},
        {43, "180101", 2, 42, "专利"},
        {70, "1901", 1, 71, "环甲"},
        {71, "1902", 1, 70, "环乙"},
    });
    // A chain 50 (kind 1) <- 51 <- ... <- 67.
    for (int32_t id = 50; id <= 67; ++id) {
      const std::string code = "2" + std::to_string(id);
      accounts({{id, code.c_str(), 1, id == 50 ? 0 : id - 1, "链", id == 50 ? "|is_fixed_assets:1" : ""}});
    }
  }
  // A ledger traced to voucher doc with one cost movement of amount.
  void ledger(int32_t id, int64_t doc, int64_t amount) {
    TCashDataNode& row = put(cs_fa_ledger, id, uint64_t(id));
    row.setData("deleted_at:0|data:<d>src:doc|doc:" + std::to_string(doc) + "|year:2024</d>|ext_val_2:<d>L" +
                std::to_string(id) + "</d>");
    row.strValue.fetch_client_ext[0] = "0";
    TCashDataNode& mv = put(cs_fa_ledger_mv, id, uint64_t(id));
    mv.setData("deleted_at:0|amount:" + std::to_string(amount) + "|doc:0");
    mv.strValue.fetch_client_ext = {std::to_string(id), "2024", "1", "2", ""};
  }
  TFenLu line;
};

TEST_F(AccountFieldsTest, FieldsAreReadFromEveryPlaceTheRowKeepsThem) {
  EXPECT_EQ(acCodeFieldText(25, "account_customer"), "1");
  EXPECT_EQ(acCodeFieldInt(26, "is_number_price"), 1);
  EXPECT_EQ(acCodeFieldText(31, "dim_item"), "7");
  EXPECT_EQ(acCodeFieldText(23, "code"), "100201");
  {
    // A field only in the packed index text.
    TCashSceneData& s = slot(cs_ac_code);
    std::lock_guard lock(s.FLock);
    TCashDataNode* row = s.getCachIndex(21, false);
    ASSERT_NE(row, nullptr);
    row->strValue.index_more += "|only_index:9";
  }
  EXPECT_EQ(acCodeFieldText(21, "only_index"), "9");
  EXPECT_EQ(acCodeFieldText(21, "account_customer"), "");
  EXPECT_EQ(acCodeFieldText(0, "code"), "");
  EXPECT_EQ(acCodeFieldText(404, "code"), "");
  EXPECT_EQ(acCodeFieldInt(23, "code_type"), 1);
}

TEST_F(AccountFieldsTest, FixedAssetAccountsFollowTheirChain) {
  const struct {
    int32_t id;
    bool fixedAsset;
  } cases[] = {
      {40, true},  {41, true},  // kind 0 under kind 1
      {42, false}, {43, false},  // kind 0 under kind 2
      {27, false},              // kind 2 itself
      {21, false},              // no kind anywhere
      {65, true},               // found at the 16th look-up
      {66, false},              // would need a 17th
      {70, false},              // a loop
      {0, false},  {404, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isFixedAssetCode(c.id), c.fixedAsset) << c.id;

  int32_t parent = 0, kind = 0;
  std::string code;
  ASSERT_TRUE(faAcCodeLookup(41, parent, kind, code));
  EXPECT_EQ(parent, 40);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(code, "170101");
  EXPECT_FALSE(faAcCodeLookup(404, parent, kind, code));
}

TEST_F(AccountFieldsTest, LineTestsAndTheSimpleDepreciationSwitch) {
  line.b.money_64_J = 100000;
  EXPECT_TRUE(isFixedAssetDebitLine(41, &line));
  EXPECT_FALSE(isFaDecreaseLine(41, &line));
  EXPECT_FALSE(isFixedAssetDebitLine(41, nullptr));
  line.b.money_64_J = 0;
  line.b.money_64_D = 5000;
  EXPECT_TRUE(isFaDecreaseLine(41, &line));
  EXPECT_TRUE(isFaLedgerLine(41, &line));
  line.b.money_64_D = 0;
  line.b.money_64_J = 5000;
  EXPECT_TRUE(faLineTouchesKind(27, &line));  // kind 2 with a debit
  EXPECT_TRUE(isFaLedgerLine(27, &line));

  config("use_simple_fa_dep", "0");
  EXPECT_FALSE(isFixedAssetCode(40));
  EXPECT_FALSE(isFixedAssetDebitLine(41, &line));
  EXPECT_FALSE(faLineTouchesKind(27, &line));
  line.b.money_64_J = 0;
  line.b.money_64_D = 5000;
  EXPECT_FALSE(isFaLedgerLine(41, &line));
}

TEST_F(AccountFieldsTest, PurchaseLinesGetQuantityAndPrice) {
  const struct {
    int64_t debit, num, price;
    int64_t wantNum, wantPrice;
  } cases[] = {
      {1000000, 0, 0, 100, 1000000},   // 10000.00: quantity 1, price 10000.00
      {1000000, 400, 0, 400, 250000},  // quantity 4: 2500.00
      {1000000, 400, 123, 400, 123},   // a set price stays
      {1000000, 0, 77, 100, 77},
      {-1000000, 0, 0, 0, 0},          // not a purchase
  };
  for (const auto& c : cases) {
    line.b.money_64_J = c.debit;
    line.b.goods_num = c.num;
    line.b.goods_price = c.price;
    fillFaNumAndPrice(&line, 41, 2, 2);
    EXPECT_EQ(line.b.goods_num, c.wantNum) << c.debit << " " << c.num;
    EXPECT_EQ(line.b.goods_price, c.wantPrice) << c.debit << " " << c.num;
  }
  // A quantity that is 0 at the book's places keeps the price as it is.
  line.b.money_64_J = 1000000;
  line.b.goods_num = 0;
  line.b.goods_price = 0;
  fillFaNumAndPrice(&line, 41, 0, 2);
  EXPECT_EQ(line.b.goods_num, 1);
  EXPECT_EQ(line.b.goods_price, 1000000);
}

TEST_F(AccountFieldsTest, TheLedgerOfARedDebit) {
  TDocumentData doc;
  doc.year = 2024;
  doc.document_copy_id = 900;
  line.b.id = 0;
  line.b.money_64_D = 25000;  // a credit decreases, yet only red debits are looked for
  ledger(1, 900, 25000);
  EXPECT_TRUE(isFaDecreaseLine(41, &line));
  EXPECT_EQ(findFaLedgerForLine(doc, &line), 0);

  line.b.money_64_D = 0;
  line.b.money_64_J = -25000;
  ledger(2, 900, 30000);
  EXPECT_EQ(findFaLedgerForLine(doc, &line), 1);  // the one whose value equals the amount
  ledger(3, 900, 25000);
  EXPECT_EQ(findFaLedgerForLine(doc, &line), 0);  // two equal it
  line.b.fa_ledger_id = 5;
  EXPECT_EQ(findFaLedgerForLine(doc, &line), 5);
  EXPECT_EQ(findFaLedgerForLine(doc, nullptr), 0);
}

}  // namespace
