/*
 * Checks how the next free account code is picked below a parent or a type's header digit, and
 * what the page is told about a title already taken or an account to be deleted. Script calls go
 * through run() against the fixture's chart, to which a test may add accounts, and the log shows
 * what was decided. The gap search is also tested alone, on plain numbers.
 */
#include <string>
#include <vector>

#include "book_builtins_fixture.h"
#include "builtins/account_codes.h"

namespace {
class AccountCodeBuiltinsTest : public BookBuiltinsTest {
 protected:
  void SetUp() override {
    BookBuiltinsTest::SetUp();
    indexRow(cs_ac_code_type, "I1|E6101|T资产|header:1");
    indexRow(cs_ac_code_type, "I6|E6106|T损益|header:6");
  }
  std::string lastAlloc() {
    const auto lines = log->On("ac_code_add");
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if (it->starts_with("[AcCode] AllocAcCode")) return *it;
    return {};
  }
};

TEST_F(AccountCodeBuiltinsTest, NewCodesFillTheFirstGap) {
  // Chart: 1001, 1002 (100201, 100202), 1122, 2202, 6001, 6602 (660201).
  accounts({{20, "1002001", 2, 2, "七位"}, {21, "100200", 2, 2, "零号"}, {22, "100204", 2, 2, "四号"}});
  struct TCase {
    const char* call;
    const char* code;
  };
  // Below 1002 the numbers 01, 02 and 04 are taken, so 03 is next. At the top level 1001 and 1002
  // lead to 1003, and 6001 leads to 6002.
  for (const TCase& c : std::vector<TCase>{
           {"GetNewAcCode(\"0\", \"1\")", "1003"},
           {"GetNewAcCode(\"2\", \"0\")", "100203"},  // 7 digits and "00" count for nothing
           {"GetNewAcCode(\"2\", \"1\")", "100203"},
           {"GetNewAcCode(\"8\", \"1\")", "1003"},    // a parent of another type: a top-level code
           {"GetNewAcCode(\"8\", \"0\")", "660202"},
           {"GetNewAcCode(\"999\", \"0\")", "6002"},  // unknown parent: the last type
           {"GetNewAcCode(\"0\", \"6\")", "6002"},
           {"GetNewAcCode(\"0\", \"0\")", ""},
           {"GetNewAcCode(\"-2\", \"-1\")", ""},
           {"GetNewAcCode()", ""},
       })
    EXPECT_EQ(run(c.call), c.code) << c.call;
  // The three calls after the one for type 6 answer with nothing and log no AllocAcCode line, so
  // its line is still the newest.
  EXPECT_EQ(lastAlloc(), "[AcCode] AllocAcCode out code=6002 N=2 level=1");
  const size_t lines = log->On("ac_code_add").size();
  run("GetNewAcCode(\"-2\", \"0\")");
  EXPECT_EQ(log->On("ac_code_add").size(), lines);
  // Nothing is reserved: a second call answers the same.
  EXPECT_EQ(run("GetNewAcCode(\"2\", \"0\")"), "100203");
}

TEST_F(AccountCodeBuiltinsTest, NoHeaderOrFullLevelGivesNothing) {
  EXPECT_EQ(AllocAcCode(0, 42), "6002") << "an unknown type falls back to the last type";
  // Sized beforehand, so the strings do not move and the c_str() pointers taken in the loop stay
  // valid. The loop takes 01 to 99, which leaves no two-digit number free below 1122.
  std::vector<std::string> codes(100);
  std::vector<TAccount> full;
  for (int n = 1; n <= 99; ++n) {
    codes[n] = "1122" + std::string(n < 10 ? "0" : "") + std::to_string(n);
    full.push_back({100 + n, codes[n].c_str(), 2, 5, "满"});
  }
  accounts(full);
  EXPECT_EQ(AllocAcCode(5, 0), "");
  EXPECT_EQ(lastAlloc(), "[AcCode] AllocAcCode out empty: no free seq W=2");
}

TEST_F(AccountCodeBuiltinsTest, RepeatedRuleDigitWidensDeepLevels) {
  // The rule 422 gives widths for three levels, and level four uses the last one again: 10020101
  // gets two more digits, 02 because 01 is taken.
  indexRow(cs_config_data, "I21|E21|key:ac_book_bm|value:422");
  accounts({{30, "10020101", 3, 3, "三级"}, {31, "1002010101", 4, 30, "四级"}});
  EXPECT_EQ(AllocAcCode(30, 0), "1002010102");
  EXPECT_EQ(lastAlloc(), "[AcCode] AllocAcCode out code=1002010102 N=2 level=4");
}

TEST(AccountCodeGaps, SmallestFreeNumber) {
  struct TCase {
    std::vector<uint64_t> used;
    uint64_t max, want;
  };
  // A result of 0 means that nothing up to max is free, as with 1, 2, 3 and max 3. In the last
  // case the largest 64-bit value is in use, where counting one further would wrap round to 0.
  for (TCase c : std::vector<TCase>{{{}, 9, 1},
                                    {{3, 1, 2}, 9, 4},
                                    {{2, 2, 5}, 9, 1},
                                    {{1, 1, 3}, 9, 2},
                                    {{1, 2, 3}, 3, 0},
                                    {{18446744073709551615ull}, 18446744073709551615ull, 1}})
    EXPECT_EQ(smallestFreeNumber(c.used, c.max), c.want);
}

TEST_F(AccountCodeBuiltinsTest, TitleAndDeletionChecksInThePagesForm) {
  balances();
  struct TCase {
    const char* call;
    const char* answer;
  };
  // The third argument leaves one account out, so account 3 does not collide with its own title.
  for (const TCase& c : std::vector<TCase>{
           {"AcCodeSiblingTitleExists(\"2\", \"  工商银行 \")", "3"},
           {"AcCodeSiblingTitleExists(\"2\", \"工商银行\", \"3\")", "0"},
           {"AcCodeSiblingTitleExists(\"2\")", "0"},
           {"AcCodeSiblingTitleExists(\"2\", \"  \")", "0"},
           {"AcCodeDeleteOccupyCheck()", "0|0|0|0"},
           {"AcCodeDeleteOccupyCheck(\"1\")", "0|1|0|0"},
           {"AcCodeDeleteOccupyCheck(\"6\")", "1|0|0|0"},
           {"AcCodeDeleteOccupyCheck(\"x\")", "1|0|0|0"},
       })
    EXPECT_EQ(run(c.call), c.answer) << c.call;
  const auto lines = log->On("科目删除占用");
  // The call without an argument logs nothing, hence three lines for four calls. The log writes -1
  // for yes where the answer has 1: account 1 has an opening balance, so the page gets 0|1|0|0.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "科目删除占用：科目ID=1 编码=1001 期初占用=-1 分录占用=0 草稿占用=0 是否允许删=0");
  EXPECT_EQ(lines[2], "科目删除占用：科目ID=0 编码= 期初占用=0 分录占用=0 草稿占用=0 是否允许删=-1");
}
}  // namespace
