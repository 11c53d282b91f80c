// An opening workbook loaded after a voucher parse: only its first sheet is read and the
// parsed book stays, also when the workbook is damaged.
#include <gtest/gtest.h>

#include "chart_template.h"
#include "import_fixture.h"
#include "support/log_capture.h"

namespace {

// Each test begins with a parser that already holds one voucher, one entry and one hint, so data
// kept from before can be told from data read out of the opening workbook.
class ImportOpeningWorkbook : public ImportTest {
 protected:
  void SetUp() override {
    parser.SetAccountTemplateJson(SmallChartJson());
    TExcelACVoucher v;
    v.Id = 1;
    v.EntryCount = 0;
    parser.FBook.Vouchers.Add(v);
    TExcelACEntry e;
    e.Id = 1;
    parser.FBook.Entries.Add(e);
    parser.FBook.AddError("凭证", 3, 1, 3, aelHint, 46, "早先的消息");
  }
  // Makes two sheets that could both pass for opening sheets. The first balances, 80 debit against
  // 80 credit; reading the second as well would add a debit of 5 and spoil both the row count and
  // the balance.
  void Write(const std::string& AName) {
    std::string error;
    ASSERT_TRUE(MakeWorkbook(dir.file(AName),
                             {{"期初", "科目编码,科目名称,期初借方,期初贷方\n1001,库存现金,80,\n3001,实收资本,,80\n"},
                              {"期初2", "科目编码,科目名称,期初借方,期初贷方\n1002,银行存款,5,\n"}},
                             &error))
        << error;
  }
};

TEST_F(ImportOpeningWorkbook, OnlyTheFirstSheetIsApplied) {
  REQUIRE_PEER();
  Write("open.xlsx");
  parser.LoadExcelOpening(dir.file("open.xlsx"));
  EXPECT_TRUE(parser.FOpeningOnly);
  EXPECT_EQ(parser.FKeepVoucherCount, 1);
  // Groups count from 0, and -1 means nothing is chosen, so a pick is set before the rows are
  // applied.
  parser.FBeginGroupPick = 0;
  TLogCapture log;
  parser.ParseOpeningOnly();
  EXPECT_FALSE(parser.FOpeningOnly);
  EXPECT_EQ(parser.FBeginRows.Count(), 2);
  EXPECT_EQ(parser.FBook.OpeningBalances.Count(), 2);
  EXPECT_TRUE(parser.FBook.OpeningBalanced);
  EXPECT_EQ(parser.FBook.Vouchers.Count(), 1);
  EXPECT_TRUE(log.has("排查解析日志|[ExcelAC.Parse] OPENING-ONLY END hasOpening=True mustFix=0 beginRows=2"));
}

TEST_F(ImportOpeningWorkbook, DamagedWorkbookLeavesTheBook) {
  REQUIRE_PEER();
  Write("open.xlsx");
  ASSERT_TRUE(DamageEntry(dir.file("open.xlsx"), "xl/worksheets/sheet1.xml", dir.file("bad.xlsx")));
  // Taken before the load, so the comparison below shows the older text unchanged and in its
  // place: a category 2 message, then "46:早先的消息;".
  const std::string before = MessagesOf(parser);
  bool raised = false;
  try {
    parser.LoadExcelOpening(dir.file("bad.xlsx"));
  } catch (...) {
    raised = true;
  }
  EXPECT_TRUE(raised);
  EXPECT_EQ(parser.FXlsx.SheetCount(), 0);
  EXPECT_EQ(MessagesOf(parser), "2:无法加载 Excel 文件: " + dir.file("bad.xlsx") + ";" + before);  // errors first
  EXPECT_EQ(parser.FBook.Vouchers.Count(), 1);
  EXPECT_EQ(parser.FBook.Entries.Count(), 1);
}

}  // namespace
