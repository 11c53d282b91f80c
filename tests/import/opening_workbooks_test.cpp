// Opening balances through whole parses of workbooks written by the workbook peer: a separate
// opening workbook answered and parsed again, a corrected one loaded after the first, account
// trees by code, two-row headings merged or not, and the balance rule of sheet and submission.
#include <gtest/gtest.h>

#include <cmath>

#include "chart_template.h"
#include "import_fixture.h"

namespace {

const char* const kJanuaryVouchers =
    "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额\n"
    "2024-01-05,记-1,提现,1001,库存现金,500,\n"
    "2024-01-05,记-1,提现,1012,其他货币资金,,500\n"
    "2024-01-06,记-2,付办公费,560201,办公费,80,\n"
    "2024-01-06,记-2,付办公费,1001,库存现金,,80\n";

class ImportOpening : public ImportTest {
 protected:
  void SetUp() override {
    parser.SetAccountTemplateJson(SmallChartJson());
    parser.setAcModelID(3);
  }
  // The voucher workbook parsed, with the begin-data question answered "add an opening sheet".
  void ParseVouchers() {
    ASSERT_NO_FATAL_FAILURE(Load({{"一月", kJanuaryVouchers}}));
    parser.Parse();
    ASSERT_EQ(parser.FBook.Vouchers.Count(), 2);
    parser.ResolveBeginChoice();
    ASSERT_EQ(parser.MustFixErrorCount(), 0) << MessagesOf(parser);
  }
  void LoadOpening(const std::string& AName, const TSheetSpec& ASheet) {
    std::string error;
    ASSERT_TRUE(MakeWorkbook(dir.file(AName), {ASheet}, &error)) << error;
    parser.LoadExcelOpening(dir.file(AName));
    ASSERT_GT(parser.FXlsx.SheetCount(), 0);
  }
  // "code:debit/credit " per opening balance, amounts in cents.
  std::string Balances() {
    std::string s;
    TExcelACOpeningBalance b;
    for (int32_t i = 0; i < parser.FBook.OpeningBalances.Count(); ++i)
      if (parser.FBook.OpeningBalances.TryGetItem(i, b))
        s += b.AccountCode + ":" + std::to_string(std::lround(b.Debit * 100)) + "/" +
             std::to_string(std::lround(b.Credit * 100)) + " ";
    return s;
  }
  std::string IssueKinds() {
    std::string s;
    TExcelACBeginIssue x;
    for (int32_t i = 0; i < parser.FBeginIssues.Count(); ++i)
      if (parser.FBeginIssues.TryGetItem(i, x)) s += x.Kind + " ";
    return s;
  }
  int32_t IssueIndex(const std::string& AKind) {
    TExcelACBeginIssue x;
    for (int32_t i = 0; i < parser.FBeginIssues.Count(); ++i)
      if (parser.FBeginIssues.TryGetItem(i, x) && x.Kind == AKind) return i;
    return -1;
  }
  std::string AccountName(const std::string& ACode) {
    int32_t i;
    TExcelACAccount a;
    return parser.FindAccountIndexByCode(ACode, i) && parser.FBook.Accounts.TryGetItem(i, a) ? a.Name : "";
  }
};

// Opening and closing columns: the sheet asks which group to read, and a row has money on both
// sides; both answers must reach the next parse, which keeps the vouchers.
const char* const kOpeningAndClosingSheet =
    "科目编码,科目名称,期初借方,期初贷方,期末借方,期末贷方\n"
    "1001,库存现金,120,20,300,\n"
    "3001,实收资本,,100,,300\n";

TEST_F(ImportOpening, AnswersOfAnOpeningWorkbookReachTheNextParse) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(ParseVouchers());
  ASSERT_NO_FATAL_FAILURE(LoadOpening("open.xlsx", {"期初", kOpeningAndClosingSheet}));
  parser.Parse();
  EXPECT_EQ(IssueKinds(), "cols ");
  EXPECT_NE(MessagesOf(parser).find("96:这张期初数据表不能导入;"), std::string::npos);

  ASSERT_EQ(parser.SetBeginIssueChoice(IssueIndex("cols"), 0), "1");
  EXPECT_EQ(IssueKinds(), "both ");
  parser.Parse();
  EXPECT_EQ(parser.FBook.Vouchers.Count(), 2) << "the opening workbook was read as the voucher workbook";
  EXPECT_EQ(IssueKinds(), "both ");  // the group answer held; the row asks its own question
  EXPECT_EQ(MessagesOf(parser).find("这张期初数据表不能导入"), MessagesOf(parser).rfind("这张期初数据表不能导入"))
      << MessagesOf(parser);

  ASSERT_EQ(parser.SetBeginIssueChoice(IssueIndex("both"), 3), "1");  // net: 100 on the debit side
  parser.Parse();
  EXPECT_EQ(parser.FBook.Vouchers.Count(), 2);
  EXPECT_EQ(parser.FBook.Entries.Count(), 4);
  EXPECT_EQ(IssueKinds(), "");
  EXPECT_EQ(parser.MustFixErrorCount(), 0) << MessagesOf(parser);
  EXPECT_EQ(Balances(), "1001:10000/0 3001:0/10000 ");
  const std::string text = parser.asSubmitBookJson();
  EXPECT_NE(text.find("hqc:<d>I1|C1001|T库存现金|hj:100;I23|C3001|T实收资本|hd:100</d>"), std::string::npos) << text;
  EXPECT_NE(text.find("hv:<d>I1|"), std::string::npos) << text;
}

// A second opening workbook replaces the first one's balances: accounts it leaves out go, and
// auxiliary rows are not added twice.
TEST_F(ImportOpening, ACorrectedOpeningWorkbookReplacesTheFirst) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(ParseVouchers());
  const char* first =
      "科目名称,期初借方,期初贷方\n"
      "库存现金,80,\n"
      "其他应收款,20,\n"
      "应付账款,,30\n"
      "　　甲供应商,,30\n"
      "实收资本,,70\n";
  ASSERT_NO_FATAL_FAILURE(LoadOpening("first.xlsx", {"期初", first}));
  parser.Parse();
  ASSERT_EQ(Balances(), "1001:8000/0 1221:2000/0 2202:0/3000 3001:0/7000 ");

  const char* corrected =
      "科目名称,期初借方,期初贷方\n"
      "库存现金,100,\n"
      "应付账款,,30\n"
      "　　甲供应商,,30\n"
      "实收资本,,70\n";
  ASSERT_NO_FATAL_FAILURE(LoadOpening("second.xlsx", {"期初", corrected}));
  parser.Parse();
  EXPECT_EQ(Balances(), "1001:10000/0 2202:0/3000 3001:0/7000 ");
  EXPECT_TRUE(parser.FBook.OpeningBalanced);
  EXPECT_EQ(parser.MustFixErrorCount(), 0) << MessagesOf(parser);
  EXPECT_EQ(parser.FBook.Vouchers.Count(), 2);
}

// Debit and credit of an opening sheet must agree to the cent; the question names both totals.
TEST_F(ImportOpening, AnOpeningSheetOffByAFewCentsIsNotApplied) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(
      Load({{"一月", kJanuaryVouchers}, {"期初", "科目编码,科目名称,期初借方,期初贷方\n1001,库存现金,70,\n3001,实收资本,,69.97\n"}}));
  parser.Parse();
  EXPECT_EQ(IssueKinds(), "unbalanced ");
  EXPECT_EQ(parser.FBeginIssues.GetItem(0).Text, "借方合计 70.00，贷方合计 69.97，差额 0.03");
  EXPECT_NE(MessagesOf(parser).find("96:这张期初数据表不能导入;"), std::string::npos);
  EXPECT_EQ(parser.asSubmitBookJson(), "");
}

// Codes that continue another code of the sheet are its sub-accounts: only the leaves carry
// money, and the bank balance is counted once.
TEST_F(ImportOpening, CodesBuildTheTreeAndOnlyLeavesCarryMoney) {
  REQUIRE_PEER();
  const char* sheet =
      "科目编码,科目名称,期初借方,期初贷方\n"
      "1001,库存现金,100,\n"
      "1002,银行存款,500,\n"
      "100201,工商银行,300,\n"
      "100202,建设银行,200,\n"
      "5602,管理费用,30,\n"
      "560201,办公费,30,\n"
      "3001,实收资本,,630\n";
  ASSERT_NO_FATAL_FAILURE(Load({{"一月", kJanuaryVouchers}, {"期初", sheet}}));
  parser.Parse();
  EXPECT_EQ(parser.MustFixErrorCount(), 0) << MessagesOf(parser);
  EXPECT_EQ(Balances(), "1001:10000/0 100201:30000/0 100202:20000/0 560201:3000/0 3001:0/63000 ");
  EXPECT_TRUE(parser.FBook.OpeningBalanced);
  EXPECT_EQ(AccountName("100201"), "工商银行");
  EXPECT_EQ(AccountName("100202"), "建设银行");
  std::vector<TExcelACBeginRow> rows;
  for (int32_t i = 0; i < parser.FBeginRows.Count(); ++i) rows.push_back(parser.FBeginRows.GetItem(i));
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_FALSE(rows[1].IsLeaf);
  EXPECT_EQ(rows[2].ParentName, "银行存款");
  EXPECT_EQ(rows[2].Level, rows[1].Level + 1);
  EXPECT_TRUE(rows[2].IsLeaf);
  EXPECT_FALSE(rows[4].IsLeaf);  // 管理费用 has sub-accounts in the chart and on the sheet
  EXPECT_EQ(rows[4].FailReason, "");
  // Matching again (as the account-map screen does) leaves the levels alone.
  parser.MatchBeginRows();
  EXPECT_FALSE(parser.FBeginRows.GetItem(1).IsLeaf);
}

TEST_F(ImportOpening, AParentThatDiffersFromItsChildrenIsNamed) {
  REQUIRE_PEER();
  const char* sheet =
      "科目编码,科目名称,期初借方,期初贷方\n"
      "1002,银行存款,550,\n"
      "100201,工商银行,300,\n"
      "100202,建设银行,200,\n"
      "3001,实收资本,,500\n";
  ASSERT_NO_FATAL_FAILURE(Load({{"一月", kJanuaryVouchers}, {"期初", sheet}}));
  parser.Parse();
  EXPECT_EQ(Balances(), "100201:30000/0 100202:20000/0 3001:0/50000 ");
  EXPECT_NE(MessagesOf(parser).find("第2行 银行存款 期初 550.00 与下级合计 500.00 不一致，已按下级科目导入"),
            std::string::npos)
      << MessagesOf(parser);
  EXPECT_EQ(parser.MustFixErrorCount(), 0) << MessagesOf(parser);
}

// A heading of two rows: 期初余额 written once above 借方 and 贷方, code and name only in the
// upper row. Merged over their columns or not, the heading reads the same columns and rows,
// whether the code and name make the upper row the heading row (one group) or the sides make
// the lower one (three groups).
TEST_F(ImportOpening, TwoRowHeadingsReadAlikeMergedOrNot) {
  REQUIRE_PEER();
  const std::string three =
      "科目编码,科目名称,期初余额,,本期发生额,,期末余额,\n"
      ",,借方,贷方,借方,贷方,借方,贷方\n"
      "1001,库存现金,100,,5,,105,\n"
      "3001,实收资本,,100,,5,,105\n";
  const std::string one =
      "科目编码,科目名称,期初余额,\n"
      ",,借方,贷方\n"
      "1001,库存现金,100,\n"
      "3001,实收资本,,100\n";
  const struct {
    const char* name;
    std::string rows;
    std::vector<std::string> merges;
    const char* groups;  // "kind:debit/credit " per money group
    const char* read;    // "row:code:debit/credit " of the first group per row
  } cases[] = {
      {"三组合并", three, {"A1:A2", "B1:B2", "C1:D1", "E1:F1", "G1:H1"}, "1:3/4 4:7/8 ", "3:1001:100/0 4:3001:0/100 "},
      {"三组不合并", three, {}, "1:3/4 4:7/8 ", "3:1001:100/0 4:3001:0/100 "},
      {"一组合并", one, {"A1:A2", "B1:B2", "C1:D1"}, "1:3/4 ", "3:1001:100/0 4:3001:0/100 "},
      {"一组不合并", one, {}, "1:3/4 ", "3:1001:100/0 4:3001:0/100 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(LoadSheet({c.name, c.rows, c.merges}));
    parser.DetectLayout();
    ASSERT_EQ(parser.FLayout.Kind, askBeginSheet);
    EXPECT_EQ(parser.FLayout.HeaderRow, 2);
    EXPECT_EQ(parser.FLayout.ColSheetCode, 1);
    EXPECT_EQ(parser.FLayout.ColAccountName, 2);
    parser.FBeginRows.Clear();
    parser.CollectBeginRows();
    std::string groups;
    TExcelACBeginMoneyGroup g;
    for (int32_t i = 0; i < parser.FBeginGroups.Count(); ++i)
      if (parser.FBeginGroups.TryGetItem(i, g))
        groups += std::to_string(g.GroupKind) + ":" + std::to_string(g.DebitCol) + "/" + std::to_string(g.CreditCol) + " ";
    EXPECT_EQ(groups, c.groups);
    std::string read;
    TExcelACBeginRow x;
    for (int32_t i = 0; i < parser.FBeginRows.Count(); ++i)
      if (parser.FBeginRows.TryGetItem(i, x))
        read += std::to_string(x.Row) + ":" + x.RawCode + ":" + std::to_string(std::lround(x.Debit[0])) + "/" +
                std::to_string(std::lround(x.Credit[0])) + " ";
    EXPECT_EQ(read, c.read);
  }
}

// Without merged areas an empty upper cell over a side takes the money group to its left,
// never one beyond a column without a side or beyond a merged area, nor a title standing over
// no side; an empty lower cell under an account heading takes the heading.
TEST_F(ImportOpening, EmptyCellsOfAnUnmergedTwoRowHeading) {
  REQUIRE_PEER();
  const struct {
    const char* name;
    const char* rows;
    std::vector<std::string> merges;
    int32_t code, name_, beginDebit, beginCredit, endDebit, endCredit;
  } cases[] = {
      // The movement group between takes its own sides.
      {"中间发生额", "科目编码,科目名称,期初余额,,本期发生额,,期末余额,\n,,借方,贷方,借方,贷方,借方,贷方\n1001,库存现金,1,,,,1,\n",
       {}, 1, 2, 3, 4, 7, 8},
      // 会计科目 above an empty cell names the accounts; the code is in a heading of its own.
      {"会计科目", "会计科目,期初余额,,编码\n,借方,贷方,\n库存现金,1,,1001\n", {}, 4, 1, 2, 3, 0, 0},
      // A column without a side ends the group: 贷方 beyond it has none.
      {"断开", "科目编码,科目名称,期初余额,,\n,,借方,,贷方\n1001,库存现金,1,,\n", {}, 1, 2, 3, 0, 0, 0},
      // A merged 期初余额 covers only its area; the unmerged cell beyond is no part of it.
      {"合并边界", "科目编码,科目名称,期初余额,,,\n,,借方,贷方,贷方\n1001,库存现金,1,,\n", {"C1:D1"}, 1, 2, 3, 4, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(LoadSheet({c.name, c.rows, c.merges}));
    parser.DetectLayout();
    const TExcelACLayout& l = parser.FLayout;
    EXPECT_EQ(l.ColSheetCode, c.code);
    EXPECT_EQ(l.ColAccountName, c.name_);
    EXPECT_EQ(l.ColBeginDebit, c.beginDebit);
    EXPECT_EQ(l.ColBeginCredit, c.beginCredit);
    EXPECT_EQ(l.ColEndDebit, c.endDebit);
    EXPECT_EQ(l.ColEndCredit, c.endCredit);
  }
}

}  // namespace
