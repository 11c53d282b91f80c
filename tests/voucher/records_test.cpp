// The voucher records: lines and items come from and go back to their pools, copies are deep,
// and the developer dump of a line is exact.
#include <gtest/gtest.h>

#include "voucher/document_base.h"

namespace {

// Sets the pools up around each test, because addFenLu and addDim draw their records from the
// global DocumentPool.
class RecordsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUpDocumentPool(); }
  void TearDown() override { TearDownDocumentPool(); }

  // Appends a pooled item to the line's list; the line's reset is then what returns it to the
  // pool.
  static void addDim(TFenLu& line, int32_t group, int32_t item, const std::string& name = "") {
    PTDimAccount d = takeDimAccountFromPool();
    d->dim_grounp_id = group;
    d->dim_id = item;
    d->name = name;
    line.dim_item.Add(d);
  }
};

TEST_F(RecordsTest, InitGivesEveryLineAndItemBackToItsPool) {
  TDocumentData doc;
  for (int i = 0; i < 7; ++i) {
    PTFenLu line = doc.addFenLu();
    line->memo = "m" + std::to_string(i);
    addDim(*line, 7, 100 + i);
    addDim(*line, 8, 200 + i);
  }
  doc.fenluIndex = 3;
  // Taken while the records are in use: GetCount includes handed-out slots, so 7 lines with 2
  // items each leave the idle counts 7 and 14 below the totals.
  const int32_t lines = DocumentPool.FPoolFenLu.GetCount();
  const int32_t items = DocumentPool.FPoolDimAccount.GetCount();
  EXPECT_EQ(DocumentPool.FPoolFenLu.GetIdleCount(), lines - 7);
  EXPECT_EQ(DocumentPool.FPoolDimAccount.GetIdleCount(), items - 14);

  doc.init();
  EXPECT_EQ(doc.fenLuCount(), 0);
  EXPECT_EQ(doc.fenluIndex, -1);
  EXPECT_EQ(DocumentPool.FPoolFenLu.GetIdleCount(), lines);
  EXPECT_EQ(DocumentPool.FPoolDimAccount.GetIdleCount(), items);

  // Lines handed out again are reset and come from the same slots.
  for (int i = 0; i < 7; ++i) {
    PTFenLu line = doc.addFenLu();
    EXPECT_TRUE(line->memo.empty());
    EXPECT_EQ(line->dim_item.Count(), 0);
  }
  // An unchanged total shows that the second seven lines reused idle slots and the pool did not
  // grow.
  EXPECT_EQ(DocumentPool.FPoolFenLu.GetCount(), lines);
}

TEST_F(RecordsTest, AssignedCopiesLinesAndItemsDeeply) {
  TDocumentData src;
  src.id = 57;
  src.time_write = "2024/05/03";
  src.total_debit_side = 10000;
  src.fenluIndex = 1;
  src.hint = "h";
  PTFenLu a = src.addFenLu();
  a->memo = "收款";
  a->b.money_64_J = 10000;
  a->b.flag = true;
  addDim(*a, 7, 71, "华东");
  PTFenLu b = src.addFenLu();
  b->memo = "货款";
  b->b.money_64_D = 10000;

  TDocumentData copy;
  // Gives the target a line of its own, so that the count of 2 below proves assigned() replaces
  // lines and does not append to them.
  copy.addFenLu()->memo = "stale";  // replaced by the copy
  copy.assigned(src);
  ASSERT_EQ(copy.fenLuCount(), 2);
  EXPECT_EQ(copy.id, 57);
  EXPECT_EQ(copy.time_write, "2024/05/03");
  EXPECT_EQ(copy.fenluIndex, 1);
  EXPECT_EQ(copy.hint, "h");
  PTFenLu ca = copy.fenLuAt(0);
  EXPECT_NE(ca, a);
  EXPECT_EQ(ca->memo, "收款");
  EXPECT_TRUE(ca->b.flag);
  ASSERT_EQ(ca->dim_item.Count(), 1);
  // Different pointers mean the item was copied too; sharing it would return one record to the
  // pool twice.
  EXPECT_NE(ca->dim_item.GetItem(0), a->dim_item.GetItem(0));

  // Changes the copy and then checks the source, which must keep its own memo and item.
  ca->memo = "changed";
  ca->dim_item.GetItem(0)->dim_id = 99;
  EXPECT_EQ(a->memo, "收款");
  EXPECT_EQ(a->dim_item.GetItem(0)->dim_id, 71);
  EXPECT_EQ(a->dim_item.GetItem(0)->name, "华东");

  TFenLu kept;
  kept.memo = "x";
  addDim(kept, 1, 2);
  // A null source leaves the target as it was, without clearing it.
  kept.assigned(nullptr);
  EXPECT_EQ(kept.memo, "x");
  EXPECT_EQ(kept.dim_item.Count(), 1);
}

TEST_F(RecordsTest, LineDumpIsExact) {
  const std::string p = "        ";
  TFenLu bare;
  bare.b.id = 5;
  bare.memo = "备用金";
  bare.b.code_sn = 5001;
  bare.code_title = "库存现金";
  bare.b.money_64_J = 12345;
  // Label 3 gives the "not checked" ending. The optional fields left at zero or empty here, such
  // as ticket, quantity and person, get no line at all, while the heading for custom items is
  // printed even with none.
  bare.b.cashier_label = 3;
  EXPECT_EQ(bare.asString(), p + "ID:5\r\n" + p + "摘要：备用金\r\n" + p + "科目sn：[5001   库存现金\r\n" + p +
                                 "金额：12345  / 0\r\n" + p + "自定义辅助核算：\r\n" + p + "出纳未核对");

  TFenLu full;
  // The largest 64-bit value; printed as signed it would come out as -1.
  full.b.code_sn = 18446744073709551615ull;  // written unsigned
  // Amounts and quantities are dumped as raw integers with their sign: -700 stays "-700", with no
  // decimal point.
  full.b.money_64_D = -700;
  full.b.cash_item_id = 4;
  full.tick_no = "T9";
  full.tick_time = "2024-05-01";
  full.b.goods_num = -5;
  full.b.goods_price = 140;
  full.b.person = 1;
  full.b.coustomer = 2;
  full.b.department = 3;
  full.b.supplier = 4;
  full.b.depreciation_years = 5;
  full.asset_name = "车";
  full.b.fa_ledger_id = 6;
  full.b.cashier_label = 2;
  // Each item is dumped as group/item after four spaces, in the order added: "7/70", then "8/80".
  addDim(full, 7, 70);
  addDim(full, 8, 80);
  EXPECT_EQ(full.asString(),
            p + "ID:0\r\n" + p + "摘要：\r\n" + p + "科目sn：[18446744073709551615   \r\n" + p + "金额：0  / -700\r\n" +
                p + "现金流量项目ID：4\r\n" + p + "票号：T9  票号日期：2024-05-01\r\n" + p + "数量：-5  单价：140\r\n" +
                p + "人员：1\r\n" + p + "客户：2\r\n" + p + "部门：3\r\n" + p + "供应商：4\r\n" + p +
                "折旧年限：5年\r\n" + p + "资产名称：车\r\n" + p + "固定资产档案：6\r\n" + p +
                "自定义辅助核算：    7/70    8/80\r\n" + p + "出纳核对有误");
  // Label 1 changes only the closing text from "wrong" to "correct", so comparing the end is
  // enough.
  full.b.cashier_label = 1;
  EXPECT_TRUE(full.asString().ends_with(p + "出纳核对无误"));
}

// A record reset after the pools are gone leaves its lines alone instead of raising.
TEST_F(RecordsTest, ResetAfterTearDownIsHarmless) {
  // Held by pointer so that its destructor can be run at a chosen moment, while the pools are
  // down.
  auto doc = std::make_unique<TDocumentData>();
  doc->addFenLu()->memo = "m";
  TearDownDocumentPool();
  EXPECT_NO_THROW(doc->init());
  // Runs the destructor in the same state as the init() above.
  doc.reset();
  // Restores the pools for the fixture's TearDown, which takes them down once more.
  SetUpDocumentPool();
}

}  // namespace
