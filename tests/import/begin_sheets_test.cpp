// Opening-balance sheets read by the parser: money groups, rows with levels, paths and
// auxiliary items, leaves, and the company and period above the heading.
#include <gtest/gtest.h>

#include <random>

#include "chart_template.h"
#include "import_fixture.h"
#include "support/log_capture.h"

namespace {

class ImportBeginSheet : public ImportTest {
 protected:
  void SetUp() override { parser.SetAccountTemplateJson(SmallChartJson()); }
  std::vector<TExcelACBeginRow> Rows() {
    std::vector<TExcelACBeginRow> out;
    TExcelACBeginRow r;
    for (int32_t i = 0; i < parser.FBeginRows.Count(); ++i)
      if (parser.FBeginRows.TryGetItem(i, r)) out.push_back(r);
    return out;
  }
  std::string Groups() {
    std::string s;
    TExcelACBeginMoneyGroup g;
    for (int32_t i = 0; i < parser.FBeginGroups.Count(); ++i)
      if (parser.FBeginGroups.TryGetItem(i, g))
        s += (s.empty() ? "" : " ") + std::to_string(g.GroupKind) + ":" + std::to_string(g.DebitCol) + "/" +
             std::to_string(g.CreditCol) + "/" + std::to_string(g.BalCol) + "/" + std::to_string(g.DirCol);
    return s;
  }
};

TEST_F(ImportBeginSheet, TwoRowHeadingGivesOpeningAndClosingGroups) {
  REQUIRE_PEER();
  LoadSheet({"期初",
             ",,期初余额,期初余额,期末余额,期末余额,本期发生,本期发生\n"
             "科目编码,科目名称,借方,贷方,借方,贷方,借方,贷方\n"
             "1001,库存现金,500,,600,,1,\n"
             "1002,银行存款,,,12.5,,,1\n"});
  parser.DetectLayout();
  ASSERT_EQ(parser.FLayout.Kind, askBeginSheet);
  parser.CollectBeginRows();
  // Movement columns are never read; nothing is chosen while two groups are offered.
  EXPECT_EQ(Groups(), "1:3/4/0/0 4:5/6/0/0");
  EXPECT_EQ(parser.FBeginGroupPick, -1);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_DOUBLE_EQ(rows[0].Debit[0], 500);
  EXPECT_DOUBLE_EQ(rows[0].Debit[1], 600);
  EXPECT_DOUBLE_EQ(rows[1].Debit[1], 12.5);
  EXPECT_EQ(rows[0].RawCode + rows[0].LeafName, "1001库存现金");
  EXPECT_TRUE(parser.FCollectSawBeginSheet);
}

// The trailing 方向 heading lets the heading row be found; it belongs to no money group.
const char* kTreeSheet =
    "编制单位：甲乙有限公司,,期间：2024年3月\n"
    "科目名称,期初余额,期初方向,期末余额,期末方向,本期发生,方向\n"
    "库存现金,100,借,100,借,9\n"
    "应付账款,300,贷,300,贷方,9\n"
    "　　甲供应商,200,贷方,200,,9\n"
    "　　乙供应商,100,平,100,借方,9\n"
    "短期借款,50,,50,贷,\n"
    "合计,550,,550,,\n"
    "资产小计,1,,1,,\n";

TEST_F(ImportBeginSheet, TreeRowsDirectionsCompanyAndPeriod) {
  REQUIRE_PEER();
  LoadSheet({"期初余额", kTreeSheet});
  parser.DetectLayout();
  ASSERT_EQ(parser.FLayout.Kind, askBeginSheet);
  TLogCapture log;
  parser.CollectBeginRows();
  EXPECT_EQ(Groups(), "5:0/0/2/3 8:0/0/4/5");
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 5u);  // 合计 and 小计 rows are not read
  // The direction of a balance: anything with 贷 is credit, everything else debit.
  struct {
    const char* name;
    double d0, c0, d1, c1;
  } want[] = {
      {"库存现金", 100, 0, 100, 0}, {"应付账款", 0, 300, 0, 300}, {"甲供应商", 0, 200, 200, 0},
      {"乙供应商", 100, 0, 100, 0}, {"短期借款", 50, 0, 0, 50},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(rows[i].IsAux ? rows[i].AuxName : rows[i].LeafName, want[i].name);
    EXPECT_DOUBLE_EQ(rows[i].Debit[0], want[i].d0);
    EXPECT_DOUBLE_EQ(rows[i].Credit[0], want[i].c0);
    EXPECT_DOUBLE_EQ(rows[i].Debit[1], want[i].d1);
    EXPECT_DOUBLE_EQ(rows[i].Credit[1], want[i].c1);
  }
  // Indented names without codes are items under the account above them.
  EXPECT_EQ(rows[2].Level, 2);
  EXPECT_TRUE(rows[2].IsAux);
  EXPECT_EQ(rows[2].LeafName, "应付账款");
  EXPECT_TRUE(rows[1].IsLeaf);
  EXPECT_FALSE(rows[2].IsLeaf);
  EXPECT_TRUE(rows[4].IsLeaf);
  EXPECT_EQ(rows[4].Level, 1);
  EXPECT_EQ(parser.FBeginUnitName, "甲乙有限公司");
  EXPECT_EQ(parser.FBeginYear, 2024);
  EXPECT_EQ(parser.FBeginMonth, 3);
  EXPECT_TRUE(log.has("ExcelAC.Begin|[ExcelAC.Begin] collect sheet=期初余额 rows=5 groups=2 sep="));
}

// An opening amount is read as the voucher sheets read one; a cell that reads as no amount is
// refused naming it, never taken as a zero balance.
TEST_F(ImportBeginSheet, AmountCellsAreReadOrRefusedNeverZeroed) {
  REQUIRE_PEER();
  LoadSheet({"期初",
             "科目编码,科目名称,期初借方,期初贷方\n"
             "1001,库存现金,\"1,000.00元\",-\n"
             "1002,银行存款,￥2000,—\n"
             "2001,短期借款,－,五百\n"
             "2202,应付账款,,\"1000,5\"\n"});
  parser.DetectLayout();
  ASSERT_EQ(parser.FLayout.Kind, askBeginSheet);
  parser.CollectBeginRows();
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_DOUBLE_EQ(rows[0].Debit[0], 1000);
  EXPECT_DOUBLE_EQ(rows[1].Debit[0], 2000);
  EXPECT_DOUBLE_EQ(rows[1].Credit[0] + rows[2].Debit[0], 0);
  std::string refused;
  for (const TExcelACParseError& e : Errors())
    if (e.MustFix) refused += std::to_string(e.Category) + ":" + e.Message + ";";
  EXPECT_EQ(refused,
            "21:金额无法识别：期初!D4 的“五百”不是金额;21:金额无法识别：期初!D5 的“1000,5”不是金额;");
  // The dashes read as 0 are named in one hint.
  std::string hints;
  for (const TExcelACParseError& e : Errors())
    if (e.Level == aelHint) hints += e.Message + ";";
  EXPECT_EQ(hints, "只有短横的金额格按 0 读：期初!D2“-”、期初!D3“—”、期初!C4“－”;");
}

TEST_F(ImportBeginSheet, SeparatorPathsAndGroupLimits) {
  REQUIRE_PEER();
  LoadSheet({"期初",
             "科目编码,科目名称,年初余额,期初借方,期初贷方\n"
             "1001,库存现金,1,10,\n"
             ",管理费用-差旅费-市内,1,3,\n"
             ",财务费用_利息,1,,2\n"});
  parser.DetectLayout();
  parser.CollectBeginRows();
  // 年初余额 without a direction column gives no group.
  EXPECT_EQ(Groups(), "1:4/5/0/0");
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].Path, "管理费用-差旅费-市内");
  EXPECT_EQ(rows[1].Level, 3);
  EXPECT_EQ(rows[1].ParentName, "管理费用-差旅费");
  EXPECT_EQ(rows[1].LeafName, "市内");
  // "-" and "_" equal in number: "-" wins, and the "_" name is one level, cleaned.
  EXPECT_EQ(rows[2].Path, "财务费用-利息");
  EXPECT_EQ(rows[2].ParentName, "");
  EXPECT_DOUBLE_EQ(rows[2].Credit[0], 2);
}

TEST(ImportBeginText, LevelsNamesAndPeriods) {
  using P = TExcelACParser;
  EXPECT_EQ(P::GuessBeginRowLevel("　　甲", ""), 2);
  EXPECT_EQ(P::GuessBeginRowLevel("　　　　甲", ""), 3);
  EXPECT_EQ(P::GuessBeginRowLevel("甲", ""), 1);
  EXPECT_EQ(P::GuessBeginRowLevel("甲", "560201"), 3);
  EXPECT_EQ(P::CleanBeginName(" 管理 费用__办公　费 "), "管理费用-办公费");
  struct {
    const char* text;
    bool ok;
    int year, month;
  } cases[] = {
      {"2024年3月", true, 2024, 3},  {"期间：2024年12月31日", true, 2024, 12}, {"1989年12月", false, 0, 0},
      {"2024年13月", false, 0, 0},    {"2024", false, 0, 0},                  {"0999年2099年5月", true, 2099, 5},
      {"2101年1月", false, 0, 0},
  };
  for (const auto& c : cases) {
    uint16_t y = 0;
    uint8_t m = 0;
    EXPECT_EQ(P::ParseHeaderYearMonth(c.text, y, m), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(y * 100 + m, c.year * 100 + c.month) << c.text;
  }
}

// The leaf flags against the plain rule: a row is a parent when some other account row names
// its path as parent, or continues its path with "-".
TEST(ImportBeginLeaves, SameFlagsAsThePairwiseRule) {
  std::mt19937 rng(7);
  for (int round = 0; round < 30; ++round) {
    TExcelACParser p;
    std::vector<std::string> paths;
    const int n = 1 + int(rng() % 60);
    for (int i = 0; i < n; ++i) {
      TExcelACBeginRow r;
      std::string parent = paths.empty() || rng() % 4 == 0 ? "" : paths[rng() % paths.size()];
      if (std::count(parent.begin(), parent.end(), '-') >= 5) parent.clear();
      const std::string leaf = std::string(rng() % 3 ? "科" : "目_") + std::to_string(rng() % 5);
      r.Path = parent.empty() ? leaf : parent + (rng() % 2 ? "-" : " _") + leaf;
      r.ParentName = parent;
      r.IsAux = rng() % 7 == 0;
      r.IsSynthetic = rng() % 11 == 0;
      paths.push_back(TExcelACParser::CleanBeginName(r.Path));
      p.FBeginRows.Add(r);
    }
    p.MarkBeginLeaves();
    for (int i = 0; i < n; ++i) {
      const TExcelACBeginRow x = p.FBeginRows.GetItem(i);
      bool want = !x.IsAux && !x.IsSynthetic;
      for (int j = 0; j < n && want; ++j) {
        const TExcelACBeginRow o = p.FBeginRows.GetItem(j);
        if (j == i || o.IsAux) continue;
        const std::string mine = TExcelACParser::CleanBeginName(x.Path);
        if (!o.ParentName.empty() && TExcelACParser::CleanBeginName(o.ParentName) == mine) want = false;
        if (!x.Path.empty() && TExcelACParser::CleanBeginName(o.Path).rfind(mine + "-", 0) == 0) want = false;
      }
      EXPECT_EQ(x.IsLeaf, want) << round << ":" << i << " " << x.Path;
    }
  }
}

}  // namespace
