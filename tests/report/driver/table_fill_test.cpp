// The report table fill: report calls in the cells replaced by their values on the draw thread.
#include <gtest/gtest.h>

#include "report/driver/excel_report.h"
#include "report/driver/table_fill.h"
#include "report/formula/formula_scan.h"
#include "report_grid.h"

namespace {

const std::string kSep(kCellFormulaSeparator);

std::string joined(std::initializer_list<std::string> items) {
  std::string out;
  for (const std::string& i : items) out += (out.empty() ? "" : kSep) + i;
  return out;
}

}  // namespace

class TableFillTest : public ReportGridTest {
 protected:
  // Posts the fill as any thread does, then lets the draw thread run it.
  void fill(TExcel& grid, const std::string& funInfo, const std::string& settings, const std::string& data) {
    grid.AccountPlusTableCallBack(funInfo, settings, data);
    grids.drain();
  }
};

TEST_F(TableFillTest, PostedOnceAndAppliedOnTheDrawThread) {
  const auto grid = reportGrid(4, 3);
  setCell(*grid, 1, 1, "$借方发生额(1001)");
  grid->AccountPlusTableCallBack("5:$借方发生额(1001)", "", "5:1200");
  const std::vector<TQueued> posted = grids.queued();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].command.mode, scm_AccountPlusTableCallBack);
  EXPECT_EQ(posted[0].command.DomID, "g1");
  EXPECT_EQ(posted[0].command.strArr[2], "5:1200");
  EXPECT_EQ(valueOf(*grid, 1, 1), "$借方发生额(1001)");  // nothing written before the draw thread runs it
  EXPECT_EQ(doneCount(), 0);
  grids.drain();
  EXPECT_EQ(valueOf(*grid, 1, 1), "1200");
  EXPECT_EQ(doneCount(), 1);
}

TEST_F(TableFillTest, FormulaPathCells) {
  struct TCase {
    std::string settings, data;
    std::vector<std::pair<std::string, std::string>> cells;  // template -> shown
  };
  const std::string funInfo = joined({"5:$借方发生额(1001)", "6:$工作年度()", "7:$期间字样()", "9:$贷方发生额(1001)"});
  const std::vector<TCase> cases = {
      {"", "5:1200",
       {{"=$借方发生额(1001)*2", "2400"},  // a formula the workbook computes
        {"$借方发生额(1001)*2", "2400"},   // arithmetic at once
        {"$借方发生额(1001)", "1200"},
        {"A1+B1", "2405"},               // a sheet formula: =A1+B1 with B1 5
        {"$工作年度()", "f:$工作年度()"},  // a text call without a value stays (the workbook keeps it as a call)
        {"$贷方发生额(1001)", "0"}}},     // balance calls without a value become 0
      {"[work_virtual]", "",
       {{"$借方发生额(1001)", "0"}, {"$工作年度()", ""}, {"$工作年度()年", "年"}}},
      {"", "7:abc_#3_9:1", {{"$期间字样()", "abc"}, {"$贷方发生额(1001)", "0"}}},  // from "_#3_" on ignored
      {"", "7:abc_#1_9:15", {{"$期间字样()", "abc"}, {"$贷方发生额(1001)", "15"}}},  // the older separator
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.settings + " " + c.data);
    const auto grid = reportGrid(8, 3);
    setCell(*grid, 1, 2, "5");
    for (size_t i = 0; i < c.cells.size(); ++i) setCell(*grid, int32_t(i) + 1, 1, c.cells[i].first);
    grids.current->clearCalls();
    fill(*grid, funInfo, c.settings, c.data);
    for (size_t i = 0; i < c.cells.size(); ++i) EXPECT_EQ(valueOf(*grid, int32_t(i) + 1, 1), c.cells[i].second) << i;
    EXPECT_EQ(doneCount(), 1);
  }
}

// A statement's totals add up totals: sheet formulas that read other formulas' results. A page
// reads them when it hears the fill is done, from the grid's published snapshot.
TEST_F(TableFillTest, TotalsOfTotalsAreComputedAndPublishedBeforeThePageHears) {
  const auto grid = reportGrid(6, 2);
  const std::vector<std::string> cells = {"$借方发生额(1001)", "7", "=SUM(B1:B2)", "=B3+B1", "=B4-B2", ""};
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    for (size_t i = 0; i < cells.size(); ++i) setCell(*grid, int32_t(i) + 1, 2, cells[i]);
    fill(*grid, "5:$借方发生额(1001)", "", "5:1200");
    EXPECT_EQ(valueOf(*grid, 3, 2), "1207");
    EXPECT_EQ(valueOf(*grid, 4, 2), "2407");
    EXPECT_EQ(valueOf(*grid, 5, 2), "2400");
    EXPECT_EQ(grid->getCellSnapshotText(3, 2), "1207");
    EXPECT_EQ(grid->getCellSnapshotText(5, 2), "2400");
  }
}

// Amounts typed into the designer's money cells are yuan, the book's amounts hundredths: each
// shows what it means, and a total over both adds like with like. A cell already marked as
// holding hundredths (as the designer once marked every money cell) is read as before.
TEST_F(TableFillTest, TypedAmountsAndBookAmountsShowInYuanAndAddUp) {
  struct TCase {
    std::string text;
    bool money, hundredths;
    std::string shown;
  };
  const std::vector<TCase> cases = {
      {"98765", true, false, "98,765.00"},
      {"1234.5", true, false, "1,234.50"},
      {"1234567.891", true, false, "1,234,567.89"},
      {"1,234.50", true, false, "1,234.50"},
      {"-500", true, false, "-500.00"},
      {"$借方发生额(1001)", true, false, "12.00"},
      {"=SUM(A1:A6)", true, false, "1,335,313.89"},
      {"98765", true, true, "987.65"},
      {"98765", false, false, "98765"},
  };
  const auto grid = reportGrid(int32_t(cases.size()), 1);
  {
    TExcel::TLock lock(*grid);
    for (size_t i = 0; i < cases.size(); ++i) {
      TCell* cell = grid->FGrid.getCellInMain(int32_t(i), 0, true);
      cell->setValue(cases[i].text);
      if (!cases[i].money) continue;
      cell->datatype = dt_money;
      cell->decimal_places = 2;
      cell->zero_style = 2;
      cell->setOnOff(kCellBigNumber, cases[i].hundredths);
    }
    grid->FGrid.createSnapshot();
  }
  fill(*grid, "5:$借方发生额(1001)", "", "5:1200");
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].text);
    const TCell cell = grid->getCellUser(int32_t(i) + 1, 1);
    TAlphaColor colour = 0;
    const std::string shown = cell.datatype == dt_money
                                  ? CellMoneyText(cell.FValue, cell.decimal_places, cell.getOnOff(kCellBigNumber),
                                                  cell.zero_style, false, 0, colour)
                                  : cell.FValue;
    EXPECT_EQ(shown, cases[i].shown) << cell.FValue;
  }
}

TEST_F(TableFillTest, LabelledRowsTakeCumulativeAndCurrent) {
  const auto grid = reportGrid(4, 4);
  setCell(*grid, 1, 1, "其中：业务招待费");
  setCell(*grid, 2, 1, "业务招待费（续）");
  setCell(*grid, 2, 3, "$未知函数()");  // still a report call: left alone
  setCell(*grid, 3, 1, "利息收入");
  fill(*grid, joined({"11:$累计发生额(业务招待)", "12:$本期发生额(业务招待)"}), "", joined({"11:300", "12:100"}));
  EXPECT_EQ(valueOf(*grid, 1, 3), "300");
  EXPECT_EQ(valueOf(*grid, 1, 4), "100");
  EXPECT_EQ(formulaOf(*grid, 2, 3), "$未知函数()");
  EXPECT_EQ(valueOf(*grid, 2, 4), "100");
  EXPECT_EQ(valueOf(*grid, 3, 3), "");  // no entry names 利息收入
}

// Tax-period dates are values: read as arithmetic "2024-01-01" would show 2022.
TEST_F(TableFillTest, TaxPeriodDatesStayDates) {
  const auto grid = reportGrid(4, 2);
  setCell(*grid, 1, 1, "$税款所属期起()");
  setCell(*grid, 2, 1, "=$税款所属期起()");
  setCell(*grid, 3, 1, "$借方发生额(1001)-$借方发生额(1002)-$借方发生额(1003)");
  setCell(*grid, 4, 1, "$税款所属期止()");
  fill(*grid,
       joined({"21:$税款所属期起()", "22:$税款所属期止()", "5:$借方发生额(1001)", "6:$借方发生额(1002)",
               "7:$借方发生额(1003)"}),
       "[work_virtual]", joined({"21:2024-01-01", "22:2024-03-31", "5:1200", "6:50", "7:30"}));
  EXPECT_EQ(valueOf(*grid, 1, 1), "2024-01-01");
  EXPECT_EQ(valueOf(*grid, 2, 1), "2024-01-01");
  EXPECT_EQ(formulaOf(*grid, 2, 1), "");
  EXPECT_EQ(valueOf(*grid, 3, 1), "1120");
  EXPECT_EQ(valueOf(*grid, 4, 1), "2024-03-31");
}

TEST_F(TableFillTest, ShopTexts) {
  const auto grid = reportGrid(3, 1);
  grids.storage["user_shop_name"] = "青禾商贸";
  setCell(*grid, 1, 1, "$公司全名称()");
  setCell(*grid, 2, 1, "纳税人：$纳税人识别号()");
  fill(*grid, "1:$期间字样()", "", "");
  EXPECT_EQ(valueOf(*grid, 1, 1), "青禾商贸");
  EXPECT_EQ(valueOf(*grid, 2, 1), "纳税人：");
}

TEST(TableFillText, Helpers) {
  using namespace report_fill;
  EXPECT_EQ(removeFunctionCalls("a$x(1,(2))b＆y（3）c$ d&e"), "abc$ d&e");
  EXPECT_TRUE(looksLikeSheetFormula("a1+2"));
  EXPECT_TRUE(looksLikeSheetFormula("sum(1)"));
  EXPECT_FALSE(looksLikeSheetFormula("1.5e3"));
  EXPECT_FALSE(looksLikeSheetFormula("2024-01-01"));
  bool op = false;
  EXPECT_TRUE(isNumericExpression(" (1+2)*3 ", op));
  EXPECT_TRUE(op);
  EXPECT_TRUE(isNumericExpression("12.5", op));
  EXPECT_FALSE(op);
  EXPECT_FALSE(isNumericExpression("1+a", op));
  EXPECT_FALSE(isNumericExpression("+", op));
  for (const auto& [text, index] : std::vector<std::pair<std::string, int32_t>>{
           {"B", 2}, {"AA", 27}, {"b3", 2}, {"3", 0}, {" c ", 3}, {"", 0}})
    EXPECT_EQ(columnLettersToIndex(text), index) << text;
  std::string t = "$ABC(1)+$abc(1)";
  replaceAllIgnoringCase(t, "$Abc(1)", "7");
  EXPECT_EQ(t, "7+7");
}
