// Opening-sheet rows matched to the chart and written as the book's opening balances.
#include <gtest/gtest.h>

#include "chart_template.h"
#include "support/log_capture.h"

namespace {

// Builds one opening-sheet row with its money in slot 0, the slot the fixture picks. An auxiliary
// row swaps roles: parent 应付账款 with leaf 甲供应商 gives the path 应付账款-甲供应商, AuxName 甲供应商 and LeafName
// 应付账款, so the account is sought by the parent's name.
TExcelACBeginRow beginRow(const char* code, const char* parent, const char* leaf, double debit, double credit,
                          bool aux = false) {
  TExcelACBeginRow r;
  r.RawCode = code;
  r.ParentName = parent;
  r.LeafName = leaf;
  r.Path = std::string(parent).empty() ? std::string(leaf) : std::string(parent) + "-" + leaf;
  r.IsLeaf = !aux;
  r.IsAux = aux;
  if (aux) r.AuxName = leaf, r.LeafName = parent;
  r.Debit[0] = debit;
  r.Credit[0] = credit;
  return r;
}

// Starts each test with the small chart and a single money group that is already picked, so
// amounts can be read without a column question. Tests that need the question add a group and
// reset the pick.
class ImportBeginApply : public ::testing::Test {
 protected:
  void SetUp() override {
    p.SetAccountTemplateJson(SmallChartJson());
    TExcelACBeginMoneyGroup g;
    g.GroupKind = 1;
    p.FBeginGroups.Add(g);
    p.FBeginGroupPick = 0;
  }
  // Lists the balances in stored order as code:debit/credit, each followed by a blank, so the
  // expected strings end in a blank too.
  std::string Balances() {
    std::string s;
    TExcelACOpeningBalance b;
    for (int32_t i = 0; i < p.FBook.OpeningBalances.Count(); ++i)
      if (p.FBook.OpeningBalances.TryGetItem(i, b))
        s += b.AccountCode + ":" + FloatToText(b.Debit) + "/" + FloatToText(b.Credit) + " ";
    return s;
  }
  // Relies on std::to_string printing six decimals: 70 becomes 70.000000, then "70." and finally
  // 70. The decimal point stops the trimming, so the zeros of 100 survive.
  static std::string FloatToText(double v) {
    std::string t = std::to_string(v);
    t.erase(t.find_last_not_of('0') + 1);
    if (t.back() == '.') t.pop_back();
    return t;
  }
  TExcelACParser p;
};

TEST_F(ImportBeginApply, MatchKinds) {
  struct {
    TExcelACBeginRow row;
    int32_t kind;
    const char* subject;  // code, or the parent's name for kinds 2 and 3
    const char* fail;
  } cases[] = {
      {beginRow("5601", "", "销售费用", 1, 0), 0, "", "主体里还有下级科目"},
      {beginRow("1001", "", "现金", 1, 0), 1, "1001", ""},
      {beginRow("", "管理费用", "办公费", 1, 0), 1, "560201", ""},
      // A loose hit anywhere in the chart wins before the parent is looked at.
      {beginRow("", "管理费用", "业务招待", 1, 0), 1, "560101", ""},
      {beginRow("", "管理费用", "会议费", 1, 0), 3, "管理费用", ""},
      {beginRow("", "无此上级", "无此科目", 1, 0), 4, "", "挂不上已有上级"},
      {beginRow("", "应付账款", "甲供应商", 0, 5, true), 5, "2202", ""},
      {beginRow("", "无此上级", "乙", 0, 5, true), 4, "", "未挂上科目的辅助行"},
  };
  for (const auto& c : cases) p.FBeginRows.Add(c.row);
  // Matching writes its results back into FBeginRows, so the rows are read again by index
  // afterwards.
  p.MatchBeginRows();
  for (int32_t i = 0; i < int32_t(std::size(cases)); ++i) {
    const TExcelACBeginRow r = p.FBeginRows.GetItem(i);
    SCOPED_TRACE(r.Path);
    EXPECT_EQ(r.MatchKind, cases[i].kind);
    // Kinds 2 and 3 are compared by the parent's name, because the account to be created has no
    // code at this stage.
    EXPECT_EQ(r.MatchKind == 2 || r.MatchKind == 3 ? r.SubjectName : r.SubjectCode, cases[i].subject);
    EXPECT_EQ(r.FailReason, cases[i].fail);
  }
  EXPECT_EQ(p.FBeginRows.GetItem(0).ChildList, "交际应酬费");
  EXPECT_TRUE(p.FBeginBlocked);
}

// Three balances come from five rows. 1001 is netted to 70, 会议费 gets the next free code 560203
// under 5602, and the two suppliers add up to 60 + 30 = 90 on 2202. The row for 2202 itself is
// left out, or its 90 would count twice. Both sides then total 90.
TEST_F(ImportBeginApply, ApplyWritesLeavesAndCreatesUnderParents) {
  p.FBeginRows.Add(beginRow("1001", "", "库存现金", 100, 30));
  p.FBeginRows.Add(beginRow("", "管理费用", "会议费", 20, 0));
  p.FBeginRows.Add(beginRow("", "应付账款", "甲供应商", 0, 60, true));
  p.FBeginRows.Add(beginRow("", "应付账款", "乙供应商", 0, 30, true));
  p.FBeginRows.Add(beginRow("2202", "", "应付账款", 0, 90));  // its items give the money
  // The row is changed in a local copy, so it has to be stored again with SetItem.
  TExcelACBeginRow side = p.FBeginRows.GetItem(0);
  side.SideChoice = 3;
  p.FBeginRows.SetItem(0, side);
  p.MatchBeginRows();
  TLogCapture log;
  p.ApplyBeginRows();
  EXPECT_EQ(Balances(), "1001:70/0 560203:20/0 2202:0/90 ");
  EXPECT_TRUE(p.FBook.HasOpeningBalance);
  EXPECT_TRUE(p.FBook.OpeningBalanced);
  EXPECT_TRUE(log.has("ExcelAC.Begin|[ExcelAC.Begin] apply rows=3 debit=90.00 credit=90.00"));
}

TEST_F(ImportBeginApply, TwoSourcesAndBlockedSheets) {
  // Puts the book in the state an opening voucher leaves behind: one balance of 5 on 1001, with
  // the flag, voucher id and debit sum set to agree with it.
  auto withVoucherOpening = [&] {
    p.FBook.OpeningBalances.Clear();
    TExcelACOpeningBalance b;
    b.AccountId = 1;
    b.AccountCode = "1001";
    b.Debit = b.Balance = 5;
    p.FBook.OpeningBalances.Add(b);
    p.FBook.HasOpeningBalance = true;
    p.FBook.OpeningVoucherId = 1;
    p.FBook.OpeningDebitSum = 5;
  };
  p.FBeginRows.Add(beginRow("1002", "", "银行存款", 40, 0));
  p.FBeginRows.Add(beginRow("3001", "", "实收资本", 0, 40));
  p.MatchBeginRows();
  withVoucherOpening();
  // With no source chosen, the apply drops the opening flag and raises an issue but keeps the
  // voucher's balances. That is why choice 2 below can bring them back without building them
  // again.
  p.ApplyBeginRows();
  EXPECT_FALSE(p.FBook.HasOpeningBalance);
  EXPECT_EQ(MessagesOf(p), "95:期初数据表和期初凭证同时存在，请只保留一个来源;");
  EXPECT_EQ(p.PendingBeginIssueCount(), 1);

  p.FBeginIssues.Clear();
  p.FBeginSourceChoice = 2;
  p.ApplyBeginRows();
  EXPECT_TRUE(p.FBook.HasOpeningBalance);
  EXPECT_EQ(Balances(), "1001:5/0 ");

  // Choice 1 replaces the list instead of adding to it: the voucher's 1001 entry is gone.
  p.FBeginSourceChoice = 1;
  p.ApplyBeginRows();
  EXPECT_EQ(Balances(), "1002:40/0 3001:0/40 ");

  p.FBook.ClearErrors();
  p.FBeginRows.Add(beginRow("5602", "", "管理费用", 0, 0));  // an account with children blocks the sheet
  p.MatchBeginRows();
  // Emptied first, so that an empty result shows the blocked sheet wrote nothing.
  p.FBook.OpeningBalances.Clear();
  p.ApplyBeginRows();
  EXPECT_EQ(MessagesOf(p), "96:这张期初数据表不能导入;");
  EXPECT_EQ(Balances(), "");
}

TEST_F(ImportBeginApply, IssuesAndAnswers) {
  p.FBeginRows.Add(beginRow("5602", "", "管理费用", 1, 0));
  p.FBeginRows.Add(beginRow("", "无此上级", "乙<div @click.stop=\"x()\">", 0, 5, true));
  p.FBeginRows.Add(beginRow("1001", "", "库存现金", 1000, 3));
  p.FBeginRows.Add(beginRow("3001", "", "实收资本", 0, 999.96));
  TExcelACBeginMoneyGroup g;
  g.GroupKind = 4;
  g.Title = "期末借/贷";
  p.FBeginGroups.Add(g);
  // Two groups and no pick raise the cols issue. The unit names differ only in separators and
  // blanks, and no issue is expected for that.
  p.FBeginGroupPick = -1;
  p.FBeginUnitName = "甲_乙 公司";
  p.FBook.UnitName = "甲-乙公司";
  p.FBeginYear = 2024;
  p.FBeginMonth = 3;
  p.FBook.Year = 2024;
  p.FBook.MinMonth = 1;
  p.MatchBeginRows();
  p.BuildBeginIssues();
  auto kinds = [&] {
    std::string s;
    TExcelACBeginIssue x;
    for (int32_t i = 0; i < p.FBeginIssues.Count(); ++i)
      if (p.FBeginIssues.TryGetItem(i, x)) s += x.Kind + " ";
    return s;
  };
  EXPECT_EQ(kinds(), "notleaf nf cols failnew period ");
  EXPECT_TRUE(p.FBeginBlocked);
  EXPECT_EQ(p.FBeginIssues.GetItem(4).Text, "表头期间 2024年3月 不是启用年月。确定后放过，仍然使用这张表");
  // Issue 1 is about the row whose name holds markup, which must come out escaped and be shown as
  // text.
  const std::string html = p.BeginIssueDetailHtml(1);
  EXPECT_EQ(html.find("<div @click"), std::string::npos);
  EXPECT_NE(html.find("&lt;div @click.stop="), std::string::npos);
  // The raw string needs its own delimiter x, because the text contains a closing bracket followed
  // by a quote, which would end a plain one. The handler's arguments are the issue index and the
  // option index.
  const std::string option = R"x(<div id="begin_opt_1" class="acc-map-sib-item" @click.stop="onBeginIssuePick(2,1)">期末借/贷</div>)x";
  EXPECT_NE(p.BeginIssueDetailHtml(2).find(option), std::string::npos);
  EXPECT_EQ(p.BeginIssueDetailHtml(9), "");
  EXPECT_EQ(p.AccMapUiPendingCount(), 2 + 1);  // cols, period, blocked

  // Answers change the rows and fields; the list is rebuilt.
  EXPECT_EQ(p.SetBeginIssueChoice(2, 0), "1");
  EXPECT_EQ(kinds(), "notleaf nf failnew both period ");
  EXPECT_EQ(p.FBeginIssues.GetItem(3).Text, "第0行 库存现金 借方 1000.00 贷方 3.00");
  // Choice 3 nets the row to 1000 - 3 = 997 and removes its issue. The rebuilt list moves period
  // up to index 3, so the next call, with the same index, answers period.
  p.SetBeginIssueChoice(3, 3);
  p.SetBeginIssueChoice(3, 1);
  // The higher index goes first, so that the other one stays valid. Deleting does not refresh the
  // issues, hence the rebuild after it.
  p.FBeginRows.Delete(1);
  p.FBeginRows.Delete(0);
  p.BuildBeginIssues();
  EXPECT_EQ(kinds(), "unbalanced ");  // the net answer left 997.00 against 999.96
  EXPECT_EQ(p.FBeginIssues.GetItem(0).Text, "借方合计 997.00，贷方合计 999.96，差额 -2.96");
}

TEST_F(ImportBeginApply, BalanceToleranceAndTheBeginChoice) {
  struct {
    double credit;
    const char* kinds;
  } cases[] = {{999.996, ""}, {999.99, "unbalanced"}};
  // A difference of 0.004 passes as balanced while 0.01 is reported. The check after the loop
  // reads the issue left by the last case, so the order of the cases matters.
  for (const auto& c : cases) {
    p.FBeginRows.Clear();
    p.FBeginRows.Add(beginRow("1001", "", "库存现金", 1000, 0));
    p.FBeginRows.Add(beginRow("3001", "", "实收资本", 0, c.credit));
    p.MatchBeginRows();
    p.BuildBeginIssues();
    std::string s;
    for (int32_t i = 0; i < p.FBeginIssues.Count(); ++i) s += p.FBeginIssues.GetItem(i).Kind;
    EXPECT_EQ(s, c.kinds);
  }
  EXPECT_EQ(p.FBeginIssues.GetItem(0).Text, "借方合计 1000.00，贷方合计 999.99，差额 0.01");

  p.FBeginRows.Clear();
  // With neither rows nor an opening sheet seen, the missing choice counts as one must-fix error.
  // Seeing a sheet withdraws it at the next sync.
  p.SyncBeginChoiceError();
  EXPECT_TRUE(p.HasBeginChoicePending());
  EXPECT_EQ(p.MustFixErrorCount(), 1);
  p.FCollectSawBeginSheet = true;
  p.SyncBeginChoiceError();
  EXPECT_FALSE(p.HasBeginChoicePending());
  EXPECT_EQ(p.MustFixErrorCount(), 0);
  p.FCollectSawBeginSheet = false;
  p.SyncBeginChoiceError();
  p.ResolveBeginChoice();
  // The second call must change nothing; the error count stays at 0.
  p.ResolveBeginChoice();
  EXPECT_FALSE(p.HasBeginChoicePending());
  EXPECT_EQ(p.MustFixErrorCount(), 0);
  // Clearing the errors does not forget the answer, so the next sync raises nothing.
  p.FBook.ClearErrors();
  p.SyncBeginChoiceError();
  EXPECT_FALSE(p.HasBeginChoicePending());  // answered until the next collection
}

// Runs one row of 100 debit and 30 credit through the side choices: 0 keeps both, 1 and 2 keep one
// side, 3 nets them to 70 debit, and 4 leaves the row out and returns false with zero amounts.
TEST(ImportBeginMoney, SideChoices) {
  TExcelACBeginRow r;
  r.Debit[1] = 100;
  r.Credit[1] = 30;
  struct {
    int32_t side;
    double debit, credit;
    bool used;
  } cases[] = {{0, 100, 30, true}, {1, 100, 0, true}, {2, 0, 30, true}, {3, 70, 0, true}, {4, 0, 0, false}};
  for (const auto& c : cases) {
    r.SideChoice = c.side;
    double d, cr;
    EXPECT_EQ(TExcelACParser::BeginRowMoney(r, 1, d, cr), c.used) << c.side;
    EXPECT_DOUBLE_EQ(d, c.debit);
    EXPECT_DOUBLE_EQ(cr, c.credit);
  }
  double d, cr;
  EXPECT_FALSE(TExcelACParser::BeginRowMoney(r, 8, d, cr));
  EXPECT_EQ(TExcelACParser::BeginSourceText(1) + TExcelACParser::BeginSourceText(2) + TExcelACParser::BeginSourceText(0),
            "期初数据表两边都有凭证表");
}

}  // namespace
