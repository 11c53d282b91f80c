// The ledger page built-in over the real ledger view and a data-table grid, the last closed
// month, and the opening-balance fronts over the real sheet object.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "balance/ac_balance.h"
#include "book_builtins_fixture.h"
#include "cache/views/ledger_fixture.h"
#include "book_grid_fixture.h"

namespace {
class ShowLedgerTest : public BookGridTest<LedgerTest> {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    ledgerBook();
    tickWhileSleeping();
    setUpGrids();
  }
  std::vector<std::string> logged() {
    std::vector<std::string> out = lines->On("账簿打印");
    for (const std::string& l : lines->On("账簿期间"))
      if (l.rfind("showLedger", 0) == 0) out.push_back(l);
    return out;
  }
};

TEST_F(ShowLedgerTest, ExitsBeforeTheGrid) {
  struct Case {
    const char* call;
    std::vector<std::string> lines;
  } cases[] = {
      {"showLedger(15, 1)", {"showLedger exit=params code=showLedger(15, 1)"}},
      {"showLedger(\"x15\", 1, 1)", {"showLedger exit=code_id params0=x15"}},
      {"showLedger(-2, 1, 1)", {"showLedger exit=code_id params0=-2"}},
      {"showLedger(15, 1, 3)", {}},
      {"showLedger(15, 1, 259)", {}},  // style 3 as a byte
      {"showLedger(15, 1, 1)", {"showLedger exit=no excel code_id=15"}},
  };
  for (const Case& c : cases) {
    lines->Clear();
    EXPECT_EQ(run(c.call), "") << c.call;
    EXPECT_EQ(logged(), c.lines) << c.call;
  }
}

TEST_F(ShowLedgerTest, FillsTheCurrentGridWithOnePage) {
  const auto grid = grids.table("cell:[field:memo,field:jie,field:dai,field:yue]");
  ASSERT_EQ(engine->UserWord("cur_year"), kYear);
  grid->setLayuiPage(3);
  // Blanks around the reset flag, year 0 as the user's year, month 13 as the whole year.
  EXPECT_EQ(run("showLedger(2, \" 1 \", 2, 0, 13)"), "");
  EXPECT_EQ(logged(), std::vector<std::string>{"showLedger code=2 style=2 year=2024 month=0 page=1"});
  std::string pagestr, msg;
  ASSERT_TRUE(ledger(2, 2, kYear, 1, grid->LayuiLimit(), 0, pagestr, msg));
  const auto want = nlohmann::ordered_json::parse(msg)["data"];
  ASSERT_GT(want.size(), 0u);
  ASSERT_EQ(grid->getLayuiDataListCount(), int32_t(want.size()));
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(grid->getLayuiFieldValueFromDataListRow(int32_t(i), "memo"), want[i]["memo"].get<std::string>()) << i;

  // Without the reset the grid's own page is asked for; a month is passed as given.
  grid->setLayuiPage(2);
  lines->Clear();
  run("showLedger(2, 0, 1, 2024, 3)");
  EXPECT_EQ(logged(), std::vector<std::string>{"showLedger code=2 style=1 year=2024 month=3 page=2"});
}
}  // namespace

TEST_F(BookBuiltinsTest, LastOverMonthOfTheWorkYear) {
  EXPECT_EQ(run("getLastOverMonth()"), "0");
  closes();
  EXPECT_EQ(run("getLastOverMonth()"), "2");
}

TEST_F(BookBuiltinsTest, OpeningBalanceFrontsNeedTheSheet) {
  ASSERT_EQ(AcBalance, nullptr);
  for (const char* call : {"initBeginBalanceData()", "getBeginBalanceData()", "BalanceAccountAndSave()",
                           "BalanceAccountAndSave(\"@\")", "BalanceDataChanged(1, 2, \"3\")"})
    EXPECT_EQ(run(call), "") << call;

  CreateAcBalance();
  struct Free {
    ~Free() { FreeAcBalance(); }
  } free;
  AcBalance->init();
  AcBalance->FDataChanged = true;
  AcBalance->FEditData.Add(TEditDataUnit{});
  EXPECT_EQ(run("initBeginBalanceData()"), "");
  EXPECT_FALSE(AcBalance->FDataChanged);
  EXPECT_EQ(AcBalance->FEditData.Count(), 0);
  // Nothing edited: the sheet's own answer, the same with no argument and with "no lines";
  // an aux pack is handed on and changes the signature.
  const std::string unchanged = "签名相同，没有修改数据，不需要提交";
  EXPECT_EQ(run("BalanceAccountAndSave()"), unchanged);
  EXPECT_EQ(run("BalanceAccountAndSave(\"@\")"), unchanged);
  EXPECT_NE(run("BalanceAccountAndSave(\"5|1|100\")"), unchanged);
  EXPECT_EQ(run("getBeginBalanceData()"), "");
  EXPECT_EQ(run("BalanceDataChanged(1)"), "");
}
