/*
 * Runs two book builtins as call text and checks what they leave in the engine or hand back. Each
 * test first writes the user's cur_year and cur_month through UserSetValue, then calls run. The
 * next-date tests read the user's period and the shop's work_year and work_month, since one call
 * has to move both together. The comparison test looks at the returned text, "1" or "0".
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book_builtins_fixture.h"
#include "cache/cash_engine.h"

TEST_F(BookBuiltinsTest, NextWorkDateMovesUserAndBookOneMonthPerCall) {
  struct Case {
    const char* year;
    const char* month;
    uint16_t wantYear;
    uint8_t wantMonth;
  } cases[] = {{"2023", "12", 2024, 1}, {"2024", "3", 2024, 4}, {"2024", "0", 2024, 1}};
  for (const Case& c : cases) {
    // Month 12 rolls into January of the next year, while month 0 steps to 1 and keeps its year.
    engine->UserSetValue(std::vector<std::string>{"cur_year", "cur_month"}, std::vector<std::string>{c.year, c.month});
    EXPECT_EQ(run("toNextWorkDate()"), "");
    EXPECT_EQ(engine->UserWord("cur_year"), c.wantYear) << c.year << "-" << c.month;
    EXPECT_EQ(engine->UserByte("cur_month"), c.wantMonth) << c.year << "-" << c.month;
    EXPECT_EQ(engine->ShopWord("work_year"), c.wantYear) << c.year << "-" << c.month;
    EXPECT_EQ(engine->ShopByte("work_month"), c.wantMonth) << c.year << "-" << c.month;
  }
  run("toNextWorkDate()");  // no check against anything: one more month
  EXPECT_EQ(engine->UserByte("cur_month"), 2);
}

// Given the server's period, the book and the user are set to it: asked twice, or after the
// server's own word moved them already, nothing moves further. A period that is no period
// changes nothing.
TEST_F(BookBuiltinsTest, NextWorkDateWithTheServersPeriodSetsItAndNeverStepsOn) {
  struct Case {
    const char* call;
    uint16_t wantYear;
    uint8_t wantMonth;
  } cases[] = {{"toNextWorkDate(2025, 1)", 2025, 1},
               {"toNextWorkDate(2025, 1)", 2025, 1},
               {"toNextWorkDate(\"2024\", \"12\")", 2024, 12},
               {"toNextWorkDate(2024, 13)", 2024, 12},
               {"toNextWorkDate(0, 5)", 2024, 12}};
  // The cases share one engine and run in order, so the two refused periods must still show
  // 2024-12 from the third call. Starting at 2024-12, a builtin that stepped on would pass the
  // first case and fail the repeated one with month 2.
  engine->UserSetValue(std::vector<std::string>{"cur_year", "cur_month"}, std::vector<std::string>{"2024", "12"});
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.call), "");
    EXPECT_EQ(engine->UserWord("cur_year"), c.wantYear) << c.call;
    EXPECT_EQ(engine->UserByte("cur_month"), c.wantMonth) << c.call;
    EXPECT_EQ(engine->ShopWord("work_year"), c.wantYear) << c.call;
    EXPECT_EQ(engine->ShopByte("work_month"), c.wantMonth) << c.call;
  }
}

TEST_F(BookBuiltinsTest, SameWorkDateComparesTheTextsExactly) {
  auto userPeriod = [&](const char* year, const char* month) {
    engine->UserSetValue(std::vector<std::string>{"cur_year", "cur_month"}, std::vector<std::string>{year, month});
  };
  userPeriod("2024", "5");
  // The fixture's shop has to stand at the same text as 2024-5, or the "1" below would prove
  // nothing.
  ASSERT_EQ(engine->ShopValue("work_date"), engine->UserValue("cur_work_date_cn"));
  EXPECT_EQ(run("checkShopAndUserInSameWorkDate()"), "1");
  userPeriod("2024", "6");
  EXPECT_EQ(run("checkShopAndUserInSameWorkDate()"), "0");
  userPeriod("2023", "5");
  EXPECT_EQ(run("checkShopAndUserInSameWorkDate()"), "0");
}
