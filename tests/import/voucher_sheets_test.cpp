// Reading vouchers from card sheets and list sheets written by openpyxl, and a generated
// list of random balanced vouchers read back and renumbered.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "chart_template.h"
#include "import_fixture.h"
#include "runtime/app_flags.h"
#include "support/log_capture.h"

namespace {

class ImportVoucherSheet : public ImportTest {
 protected:
  void SetUp() override { parser.SetAccountTemplateJson(SmallChartJson()); }
  std::vector<TExcelACVoucher> Vouchers() {
    std::vector<TExcelACVoucher> out;
    TExcelACVoucher v;
    for (int32_t i = 0; i < parser.FBook.Vouchers.Count(); ++i)
      if (parser.FBook.Vouchers.TryGetItem(i, v)) out.push_back(v);
    return out;
  }
  // One flat list for the whole book: the lines of the first voucher, then those of the next.
  // VoucherIndex links a line to its voucher.
  std::vector<TExcelACEntry> Entries() {
    std::vector<TExcelACEntry> out;
    TExcelACEntry e;
    for (int32_t i = 0; i < parser.FBook.Entries.Count(); ++i)
      if (parser.FBook.Entries.TryGetItem(i, e)) out.push_back(e);
    return out;
  }
  // "category@row" per message, in list order.
  std::string Where() {
    std::string s;
    // For example "42@25" is category 42 at sheet row 25. The order is that of the message list,
    // which need not be the row order.
    for (const TExcelACParseError& e : Errors()) s += (s.empty() ? "" : " ") + std::to_string(e.Category) + "@" + std::to_string(e.Ref.Row);
    return s;
  }
};

// The numbers in the comments are sheet rows, one for each line break. Adding or removing a line
// shifts the rows of all later cards and with them the expectations of the test below.
const char* kCards =
    // 1: the base card, an attachment count in its heading, three signers.
    "记账凭证\n"
    "单位：甲公司 记字第1号 2023年1月5日\n"
    "摘要,会计科目,借方金额,贷方金额,附单据3张\n"
    "提现,1001库存现金,500,\n"
    "提现,1002银行存款,,500\n"
    "合计,,500,500\n"
    "制单：张三,审核：李四,记账：王五\n"
    // 8: debit and credit swapped: left out.
    "记账凭证\n"
    "单位：甲公司 记字第2号 2023年1月6日\n"
    "摘要,会计科目,贷方金额,借方金额\n"
    "付款,2202应付账款,,100\n"
    "付款,1002银行存款,100,\n"
    "合计,,100,100\n"
    "制单：张三\n"
    // 15: the entry heading five rows below the title: left out.
    "记账凭证\n"
    "单位：甲公司 记字第3号 2023年1月7日\n"
    "说明一\n说明二\n说明三\n"
    "摘要,会计科目,借方金额,贷方金额\n"
    "收款,1002银行存款,800,\n"
    // 22: read normally; a zero line, a code-only line; no signer row.
    "记账凭证\n"
    "单位：甲公司 记字第4号 2023年1月8日\n"
    "摘要,会计科目,借方金额,贷方金额\n"
    "报销,5602管理费用,,\n"
    "报销,560201办公费,300,\n"
    ",1001,,\n"
    "报销,1001库存现金,,300\n"
    // 29: the last card, ended by the sheet.
    "记账凭证\n"
    "单位：甲公司 记字第5号 2023年1月9日\n"
    "摘要,会计科目,借方金额,贷方金额\n"
    "存现,1002银行存款,50,\n"
    "存现,1001库存现金,,50\n"
    "合计,,50,50\n";

}  // namespace

TEST_F(ImportVoucherSheet, CardsReadSkipAndFinish) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(LoadSheet({"卡片", kCards}));
  parser.DetectLayout();
  EXPECT_EQ(parser.FLayout.Kind, askCardVoucher);
  parser.ParseCardSheet();

  const auto vs = Vouchers();
  // Five cards minus the second and the third, which are left out with a message.
  ASSERT_EQ(vs.size(), 3u);
  EXPECT_EQ(vs[0].Id, 1);
  EXPECT_EQ(vs[1].Id, 4);  // ids are taken by skipped cards too
  EXPECT_EQ(vs[2].Id, 5);
  EXPECT_EQ(vs[0].AttachCount, 3);
  // -1 tells a card without an attachment count from one that states 0.
  EXPECT_EQ(vs[1].AttachCount, -1);
  EXPECT_EQ(vs[0].Maker + "/" + vs[0].Checker + "/" + vs[0].Bookkeeper, "张三/李四/王五");
  EXPECT_EQ(vs[0].RowBegin, 1);
  EXPECT_EQ(vs[0].RowEnd, 7);
  EXPECT_EQ(vs[1].RowEnd, 28);  // finished by the next title
  EXPECT_EQ(vs[2].RowEnd, 34);  // finished by the end of the sheet
  EXPECT_EQ(vs[1].Number, 4);
  EXPECT_EQ(vs[1].Month, 1);
  for (const TExcelACVoucher& v : vs) EXPECT_TRUE(v.Balanced) << v.NumberText;
  // Of the four lines of this card, row 25 has no amount and row 27 has just a code. Neither
  // becomes an entry, but only row 25 is reported.
  EXPECT_EQ(vs[1].EntryCount, 2);
  EXPECT_EQ(vs[0].UnitName, "甲公司");

  const auto es = Entries();
  ASSERT_EQ(es.size(), 6u);
  // Index 2 is the first line of the fourth card, because the skipped cards leave no entries
  // behind.
  EXPECT_EQ(es[2].AccountCode, "560201");
  EXPECT_EQ(es[2].AccountId, 35);
  // The position among the vouchers kept, not the card's number or id, which are both 4.
  EXPECT_EQ(es[2].VoucherIndex, 1);
  EXPECT_EQ(es[2].SrcRow, 26);

  // The row shows where to look: the differing entry heading at 10, the title of the card without
  // a heading at 15, and the empty line itself at 25.
  EXPECT_EQ(Where(), "32@10 31@15 42@25");
  const auto errors = Errors();
  EXPECT_NE(errors[0].Message.find("第8行起凭证["), std::string::npos) << errors[0].Message;
  // The first card sets the columns for the whole sheet, debit in 3 and credit in 4. The second
  // card has them the other way round, and reading it with the first card's columns would swap its
  // sides.
  EXPECT_NE(errors[0].Message.find("分录列与第一张凭证不一致，本凭证不解析。不一致项：Debit(基准列3/本凭证列4); "
                                   "Credit(基准列4/本凭证列3)"),
            std::string::npos)
      << errors[0].Message;
  EXPECT_NE(errors[1].Message.find("未识别到分录表头，已跳过解析"), std::string::npos);
  EXPECT_EQ(errors[2].Message, "第25行分录金额为0，已忽略不计入凭证");
  EXPECT_EQ(errors[2].Level, aelAuto);
}

TEST_F(ImportVoucherSheet, CardsWithAmountAndDirectionReadAsZero) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(LoadSheet({"卡片",
                                     "记账凭证\n"
                                     "记字第1号\n"
                                     "摘要,科目编码,科目名称,金额,方向\n"
                                     "提现,1001,库存现金,500,借\n"
                                     "提现,1002,银行存款,500,贷\n"}));
  parser.ParseCardSheet();
  // The card reader takes no amounts from the 金额 and 方向 columns, so rows 4 and 5 are treated as
  // lines without an amount.
  EXPECT_EQ(Where(), "42@4 42@5");
  EXPECT_EQ(parser.FBook.Entries.Count(), 0);
  // The voucher itself is kept although it has no lines.
  EXPECT_EQ(parser.FBook.Vouchers.Count(), 1);
}

// Titles merged over B:E stand in column 2: the cards are read from there, header lines
// included; a card sheet that still yields nothing says so.
TEST_F(ImportVoucherSheet, CardsTitledInColumnTwo) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(LoadSheet({"卡片",
                                     ",记账凭证\n"
                                     ",单位：甲公司 记字第1号 2023年1月5日\n"
                                     "摘要,会计科目,借方金额,贷方金额\n"
                                     "提现,1001库存现金,500,\n"
                                     "提现,1002银行存款,,500\n"
                                     "合计,,500,500\n"
                                     "制单：张三\n"
                                     ",记账凭证\n"
                                     "单位：甲公司 记字第2号 2023年1月6日\n"
                                     "摘要,会计科目,借方金额,贷方金额\n"
                                     "报销,560201办公费,300,\n"
                                     "报销,1001库存现金,,300\n",
                                     {"B1:E1", "B8:E8"}}));
  // ParseActiveSheet detects the layout by itself, so no DetectLayout call is needed before it,
  // unlike with the single readers.
  parser.ParseActiveSheet();
  ASSERT_EQ(parser.FLayout.Kind, askCardVoucher);
  const auto vs = Vouchers();
  ASSERT_EQ(vs.size(), 2u) << MessagesOf(parser);
  EXPECT_EQ(vs[0].Number, 1);
  EXPECT_EQ(vs[0].Month, 1);
  EXPECT_EQ(vs[0].UnitName, "甲公司");
  EXPECT_EQ(vs[0].Maker, "张三");
  EXPECT_EQ(vs[1].Number, 2);  // its header line stands in column 1
  EXPECT_EQ(vs[1].RowBegin, 8);
  for (const TExcelACVoucher& v : vs) EXPECT_TRUE(v.Balanced) << v.NumberText;
  // The titles start in column 2 but the entry tables in column 1. The sums show that the amount
  // columns are taken from the entry heading and not shifted with the title.
  EXPECT_DOUBLE_EQ(vs[0].DebitSum, 500);
  EXPECT_DOUBLE_EQ(vs[1].DebitSum, 300);
  EXPECT_EQ(Entries().size(), 4u);
  EXPECT_EQ(Where(), "");
}

TEST_F(ImportVoucherSheet, CardSheetWithoutVouchersSaysSo) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(LoadSheet({"空卡片",
                                     ",记账凭证\n"
                                     ",单位：甲公司 记字第1号\n"
                                     "说明一\n说明二\n说明三\n说明四\n"
                                     "摘要,会计科目,借方金额,贷方金额\n"
                                     "提现,1001库存现金,500,\n"}));
  parser.ParseActiveSheet();
  ASSERT_EQ(parser.FLayout.Kind, askCardVoucher);
  EXPECT_EQ(parser.FBook.Vouchers.Count(), 0);
  // The first message is for the card, whose heading stands in row 7, six rows below its title.
  // The second is for the sheet as a whole, and both point to row 1.
  EXPECT_EQ(Where(), "31@1 31@1");
  const auto errors = Errors();
  ASSERT_EQ(errors.size(), 2u);
  // The message for the whole sheet is an error, so a sheet that gave nothing does not pass
  // unnoticed.
  EXPECT_EQ(errors[1].Level, aelError);
  EXPECT_EQ(errors[1].Ref.SheetName, "空卡片");
  EXPECT_NE(errors[1].Message.find("工作表「空卡片」"), std::string::npos) << errors[1].Message;
}

// A sum row between vouchers is no entry line: it would join the voucher above it.
TEST_F(ImportVoucherSheet, ListTotalRowsAreNoLines) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(LoadSheet({"列表",
                                     "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额\n"
                                     "2023-01-05,记-1,提现,1001,库存现金,500,\n"
                                     ",,提现,1002,银行存款,,500\n"
                                     "合计,,,,,500,500\n"
                                     "2023-01-06,记-3,报销,560201,办公费,300,\n"
                                     ",,报销,1001,库存现金,,300\n"
                                     ",,合计,,,800,800\n"
                                     "2023-01-07,记-4,存现,1002,银行存款,50,\n"
                                     ",,存现,1001,库存现金,,50\n"}));
  parser.ParseActiveSheet();
  const auto vs = Vouchers();
  ASSERT_EQ(vs.size(), 3u);
  // With the total row 4 added to the voucher above it, this would be 1000. It would still
  // balance, so the balance check could not reveal the mistake.
  EXPECT_DOUBLE_EQ(vs[0].DebitSum, 500);
  EXPECT_DOUBLE_EQ(vs[1].DebitSum, 300);
  EXPECT_DOUBLE_EQ(vs[1].CreditSum, 300);
  // The total row 7 has its 合计 in the summary column, not in the first one, and has to be
  // recognised there as well.
  EXPECT_EQ(vs[1].EntryCount, 2);
  EXPECT_DOUBLE_EQ(vs[2].DebitSum, 50);
  EXPECT_EQ(Entries().size(), 6u);
  // Leaving a total row out is reported, once for each of the two rows.
  EXPECT_EQ(Where(), "42@4 42@7");
  EXPECT_EQ(Errors()[0].Level, aelAuto);
  EXPECT_EQ(Errors()[1].Message, "合计行：第7行为合计行，未计入凭证");
}

TEST_F(ImportVoucherSheet, ListsCarryNumbersDatesAndDocumentNumbers) {
  REQUIRE_PEER();
  TLogCapture log;
  ASSERT_NO_FATAL_FAILURE(LoadSheet({"列表",
                                     "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额,原始单据号\n"
                                     ",,期初无号,1001,库存现金,1,,\n"
                                     "2023-01-05,记-1,提现,1001,库存现金,500,,D1\n"
                                     ",,提现,1002,银行存款,,500,\n"
                                     "2023-01-06,记-2,收款,1002,银行存款,800,,\n"
                                     "2023-01-07,,收款,1122,应收账款,,800,\n"
                                     "某日,记-3,坏日期,1001,库存现金,10,,\n"
                                     ",,坏日期,1002,银行存款,,10,\n"
                                     "2023-01-08,记-4,零,1001,库存现金,,,\n"}));
  parser.ParseActiveSheet();
  ASSERT_EQ(parser.FLayout.Kind, askListVoucher);
  const auto vs = Vouchers();
  // They start at rows 3, 5, 6, 7 and 9. Row 2 has no number and no voucher above it to join, so
  // it is skipped.
  ASSERT_EQ(vs.size(), 5u);
  EXPECT_EQ(vs[0].RowBegin, 3);
  EXPECT_EQ(vs[0].RowEnd, 4);
  EXPECT_EQ(vs[0].EntryCount, 2);
  EXPECT_EQ(vs[2].NumberText, "记-2");  // a date change without a number starts a voucher
  EXPECT_EQ(vs[2].Month, 1);
  EXPECT_EQ(vs[3].DocDate, 0);  // the unreadable date: no date, lines kept
  EXPECT_EQ(vs[3].EntryCount, 2);
  // 记-4 has just one line and no amount in it; the voucher stays in the book without entries.
  EXPECT_EQ(vs[4].EntryCount, 0);
  const auto es = Entries();
  ASSERT_EQ(es.size(), 6u);
  EXPECT_EQ(es[0].TickNo, "D1");
  EXPECT_EQ(es[1].TickNo, "D1");  // copied down within its voucher
  EXPECT_EQ(es[2].TickNo, "");    // not into the next one
  EXPECT_EQ(es[1].AccountId, 2);
  EXPECT_EQ(es[1].AccountCode, "1002");
  // The change of date splits 记-2 into two vouchers of one line each, so rows 5 and 6 are both out
  // of balance. These messages stand before the one for row 2, so the indexes below do not follow
  // the rows.
  EXPECT_EQ(Where(), "20@5 20@6 11@2 13@7 42@9");
  EXPECT_EQ(Errors()[2].Message, "第2行缺少凭证字号，已跳过");
  EXPECT_EQ(Errors()[3].Message, "第7行日期无法解析：某日");
  EXPECT_TRUE(log.has("科目收集|[列表收集] ParseList 辅助候选行=0 NameSep="));
  // Column 8 is 原始单据号. The 2 matches the two entries that hold D1, the one read and the one copied
  // down.
  EXPECT_TRUE(log.has("colDocNo=8 colAux=0 tickFilled=2"));
  // The voucher without a date joins no numbering group.
  parser.CheckAndRenumberVouchers();
  EXPECT_EQ(Vouchers()[3].NumberText, "记-3");
}

// Accounts are named from the chart where it knows the code; a lone name beside a longer
// code is the leaf's; only a code unknown to the chart is named by itself, with a message.
TEST_F(ImportVoucherSheet, ListAccountNamesFromCodesAndLeaves) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(Load({{"科目列",
                                 "日期,凭证字号,摘要,科目,借方金额,贷方金额\n"
                                 "2023-01-05,记-1,提现,1001,500,\n"
                                 "2023-01-05,记-1,提现,100209,,500\n"},
                                {"叶子名",
                                 "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额\n"
                                 "2023-01-06,记-2,存现,100201,工行一部,80,\n"
                                 "2023-01-06,记-2,存现,1001,库存现金,,80\n"}}));
  // Follows the entry's account id into the chart and gives "code=name", or "none" if the id leads
  // to no account, so a wrong link shows up in the failure text.
  auto accountOf = [&](const TExcelACEntry& AEntry) {
    int32_t i;
    TExcelACAccount a;
    return parser.FindAccountIndexById(AEntry.AccountId, i) && parser.FBook.Accounts.TryGetItem(i, a)
               ? a.Code + "=" + a.Name
               : std::string("none");
  };
  // Both sheets go into the same book: entries 0 and 1 come from the first, 2 and 3 from the
  // second.
  for (int32_t sheet : {0, 1}) {
    ASSERT_TRUE(parser.SetActiveSheet(sheet));
    parser.ParseActiveSheet();
  }
  const auto es = Entries();
  ASSERT_EQ(es.size(), 4u) << MessagesOf(parser);
  EXPECT_EQ(accountOf(es[0]), "1001=库存现金");
  EXPECT_EQ(es[0].AccountName, "库存现金");
  // The chart does not know 100209 and the row gives no name, so the code serves as the name too.
  EXPECT_EQ(accountOf(es[1]), "100209=100209");
  EXPECT_EQ(accountOf(es[2]), "100201=工行一部");
  EXPECT_EQ(es[2].AccountName, "工行一部");
  const auto errors = Errors();
  // Just the unnamed 100209 leaves a hint. 1001 takes its name from the chart and 100201 takes it
  // from the row, both without a message.
  ASSERT_EQ(errors.size(), 1u) << MessagesOf(parser);
  EXPECT_EQ(errors[0].Level, aelHint);
  EXPECT_EQ(errors[0].Ref.SheetName, "科目列");
  EXPECT_EQ(errors[0].Ref.Row, 3);
  EXPECT_NE(errors[0].Message.find("code=100209"), std::string::npos) << errors[0].Message;
}

TEST_F(ImportVoucherSheet, ListDirections) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(LoadSheet({"列表",
                                     "日期,凭证字号,摘要,科目编码,科目名称,金额,方向\n"
                                     "2023-01-05,记-1,a,1001,库存现金,100,借\n"
                                     "2023-01-05,记-1,b,1001,库存现金,20,借方\n"
                                     "2023-01-05,记-1,c,1001,库存现金,30,1\n"
                                     "2023-01-05,记-1,d,1002,银行存款,100,贷\n"
                                     "2023-01-05,记-1,e,1002,银行存款,20,2\n"
                                     "2023-01-05,记-1,f,1002,银行存款,10,-1\n"
                                     "2023-01-05,记-1,g,1002,银行存款,20,\n"}));
  parser.ParseActiveSheet();
  ASSERT_EQ(parser.FLayout.MoneyLayout, amlAmountDirection);
  std::string sides;
  // One letter for each entry in row order; "0" would mean that neither side got a positive
  // amount.
  for (const TExcelACEntry& e : Entries()) sides += e.Debit > 0 ? "D" : e.Credit > 0 ? "C" : "0";
  // 借, 借方 and 1 are read as debit; 贷, 2, -1 and an empty direction as credit.
  EXPECT_EQ(sides, "DDDCCCC");
  ASSERT_EQ(Vouchers().size(), 1u);
  EXPECT_TRUE(Vouchers()[0].Balanced);
  // 100 + 20 + 30 on the debit side against 100 + 20 + 10 + 20 on the credit side. The voucher
  // balances only if the line without a direction counts as credit.
  EXPECT_DOUBLE_EQ(Vouchers()[0].DebitSum, 150);
}

// Random balanced vouchers as a list sheet: every voucher comes back balanced with the
// generator's sums, and the numbering leaves each group 1..n in date order.
TEST_F(ImportVoucherSheet, GeneratedListsReadBackAndRenumber) {
  REQUIRE_PEER();
  // The odd seed writes separate debit and credit columns, the even one an amount with a
  // direction. Fixed seeds repeat a run, but the distribution may give other values with another
  // standard library.
  for (const uint32_t seed : {7u, 1234u}) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const bool byDirection = seed % 2 == 0;
    std::string rows = byDirection ? "日期,凭证字号,摘要,科目编码,科目名称,金额,方向\n"
                                   : "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额\n";
    const char* words[] = {"记", "收", "付"};
    const char* accounts[][2] = {{"1001", "库存现金"}, {"1002", "银行存款"}, {"5602", "管理费用"}, {"1122", "应收账款"}};
    const int count = 60;
    // Kept in whole cents so that the expected total is exact.
    int64_t totalCents = 0;
    // Two neighbouring vouchers with the same date and number would be read as one, and the count
    // of 60 would not be reached. The number is therefore drawn again until date and number differ
    // from the previous pair.
    std::string prevKey;
    int month = 1, day = 1;
    for (int k = 0; k < count; ++k) {
      // Months go up to 4 and the day starts again at 1, so dates never run backwards and the date
      // order check stays quiet. They also fit the single digit written after "2023-0".
      if (pick(0, 4) == 0 && month < 4) month++, day = 1;
      // 28 exists in every month, February included.
      day = std::min(28, day + pick(0, 2));
      const std::string date = "2023-0" + std::to_string(month) + "-" + (day < 10 ? "0" : "") + std::to_string(day);
      std::string no;
      do no = std::string(words[pick(0, 2)]) + "-" + std::to_string(pick(1, 40));  // gaps and repeats
      while (date + no == prevKey);
      prevKey = date + no;
      const int lines = pick(1, 3);
      int64_t sum = 0;
      auto line = [&](int64_t cents, bool debit) {
        const auto& a = accounts[pick(0, 3)];
        // Cents below 10 need the extra zero: 1205 becomes "12.05", not "12.5".
        const std::string amount = std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100);
        rows += date + "," + no + ",摘要," + a[0] + "," + a[1] + ",";
        // With directions the cell is "12.05,借". With two columns a debit is "12.05," and a credit
        // ",12.05", so the comma decides the column.
        rows += byDirection ? amount + "," + (debit ? "借" : "贷") : debit ? amount + "," : "," + amount;
        rows += "\n";
      };
      for (int l = 0; l < lines; ++l) {
        const int64_t cents = pick(1, 1000000);
        sum += cents;
        line(cents, true);
      }
      // One credit line carries the sum of the one to three debit lines, which makes the voucher
      // balance by construction.
      line(sum, false);
      totalCents += sum;
    }
    TExcelACParser& p = parser;
    // The parser is shared by both seeds, so the first seed's book is dropped before the next
    // sheet is loaded.
    p.Clear();
    p.SetAccountTemplateJson(SmallChartJson());
    ASSERT_NO_FATAL_FAILURE(LoadSheet({"生成", rows}));
    p.ParseActiveSheet();
    const auto vs = Vouchers();
    ASSERT_EQ(int(vs.size()), count) << seed;
    double debit = 0;
    for (const TExcelACVoucher& v : vs) {
      EXPECT_TRUE(v.Balanced) << seed << " " << v.NumberText;
      debit += v.DebitSum;
    }
    // Adding doubles with two decimals leaves tiny errors; rounding to whole cents removes them
    // before the exact comparison.
    EXPECT_EQ(std::llround(debit * 100), totalCents) << seed;
    // Repeated and missing numbers are plentiful in this data, but reading alone does not report
    // them; the numbering check runs in the next step.
    EXPECT_EQ(p.FBook.MustFixErrorCount, 0) << seed << MessagesOf(p);

    p.CheckAndRenumberVouchers();
    // Whether the random numbers count as monthly or yearly depends on the data, so the test
    // groups by the mode the parser chose. Under yearly numbering the month in the key is 0, which
    // puts the whole year into one group.
    const bool byMonth = p.FBook.VoucherNoMode == avnByMonth;
    std::map<std::string, std::vector<TExcelACVoucher>> groups;
    for (const TExcelACVoucher& v : Vouchers())
      groups[v.Word + "|" + std::to_string(v.Year) + "|" + std::to_string(byMonth ? v.Month : 0)].push_back(v);
    for (auto& [key, g] : groups) {
      std::sort(g.begin(), g.end(), [](const TExcelACVoucher& a, const TExcelACVoucher& b) {
        // Vouchers of one day are ordered by sheet row and then by id. Renumbering has to break
        // ties the same way, or the check for 1..n below fails.
        return std::tie(a.DocDate, a.RowBegin, a.Id) < std::tie(b.DocDate, b.RowBegin, b.Id);
      });
      for (size_t k = 0; k < g.size(); ++k) {
        EXPECT_EQ(g[k].Number, int32_t(k + 1)) << seed << " " << key;
        EXPECT_EQ(g[k].NumberText, g[k].Word + "-" + std::to_string(k + 1)) << seed << " " << key;
      }
    }
  }
}

// Shutting down does not wait for a large sheet: the readers stop between rows.
TEST_F(ImportVoucherSheet, ReadersStopWhenTheProgramCloses) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(LoadSheet({"列表",
                                     "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额\n"
                                     "2023-01-05,记-1,提现,1001,库存现金,500,\n"
                                     "2023-01-05,记-1,提现,1002,银行存款,,500\n"}));
  parser.DetectLayout();
  // Detection and preparation run before the flag is set, so nothing but the flag can keep the
  // readers from finding the voucher.
  parser.PrepareListSheet();
  appClosing = true;
  parser.ParseListSheet();
  parser.ParseCardSheet();
  // The flag is global: left on, it would stop the readers in later tests too. No assertion stands
  // between setting and clearing it, so the test cannot leave early with the flag still set.
  appClosing = false;
  EXPECT_EQ(parser.FBook.Vouchers.Count(), 0);
  // The same prepared sheet now gives its voucher, which shows that the 0 before came from the
  // flag and that a stopped reader can be run again.
  parser.ParseListSheet();
  EXPECT_EQ(parser.FBook.Vouchers.Count(), 1);
}
