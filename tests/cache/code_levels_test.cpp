/*
 * Checks the functions that split account codes into levels by a rule of digit widths: the first
 * digit is the length of level one, the next ones the widths of deeper levels, and the last digit
 * repeats. A code containing dashes is split at the dashes instead, whatever the rule. Parent and
 * child answers combine these levels with a prefix comparison.
 */
#include "cache/code_levels.h"

#include <gtest/gtest.h>

TEST(CodeLevels, LengthsAndWidths) {
  EXPECT_EQ(CodeLevelLength(1, "42"), 4);
  EXPECT_EQ(CodeLevelLength(2, "42"), 6);
  EXPECT_EQ(CodeLevelLength(3, "42"), 8);
  EXPECT_EQ(CodeLevelLength(3, "4222"), 8);
  // Past the end of the rule the last digit repeats: 4 + 3 + 3 + 3 = 13.
  EXPECT_EQ(CodeLevelLength(4, "433"), 13);
  EXPECT_EQ(CodeLevelLength(0, "42"), 0);
  EXPECT_EQ(CodeLevelLength(-3, "42"), 0);
  EXPECT_EQ(CodeLevelLength(3, ""), 0);
  // A character that is no digit counts as width 0: 4 + 0 + 2 = 6.
  EXPECT_EQ(CodeLevelLength(3, "4x2"), 6);
  // The true sum is near four billion, so the result is held at the largest int32_t.
  EXPECT_EQ(CodeLevelLength(2000000000, "42"), 2147483647);  // no loop over the level count
  EXPECT_EQ(CodeLevelWidth(1, "42"), 4);
  EXPECT_EQ(CodeLevelWidth(2, "42"), 2);
  EXPECT_EQ(CodeLevelWidth(5, "42"), 2);
  EXPECT_EQ(CodeLevelWidth(0, "42"), 0);
  EXPECT_EQ(CodeLevelWidth(2, "433"), 3);
}

TEST(CodeLevels, Levels) {
  struct Case { const char* code; const char* rule; int32_t level; };
  // An incomplete level is rounded down, so five digits under "42" are still level 1. A zero-width
  // level is reached at once, so "1001" under "40" is level 2, and "10010101" under "4x2" ends its
  // levels at 4, 4, 6 and 8 digits.
  const Case cases[] = {
      {"1001", "42", 1}, {"10010", "42", 1}, {"100101", "42", 2}, {"100", "42", 0}, {"", "42", 0},
      {"10010101", "42", 3}, {"1001", "433", 1}, {"1001001", "433", 2}, {"1001001001", "433", 3},
      {"1001", "", 1}, {"1001-01", "", 2}, {"1001--01", "", 3}, {"1001-01", "42", 2}, {"", "", 1},
      // Rules outside the digits 1 to 9 answer without raising or hanging.
      {"100101", "0", 1}, {"", "0", 1}, {"1001", "40", 2}, {"100", "40", 0}, {"10010101", "4x2", 4},
      {"1001", "4x2", 2}, {"12345678901234567890", "40", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(CodeLevel(c.code, c.rule), c.level) << c.code << " / " << c.rule;
}

TEST(CodeLevels, ParentsAndChildren) {
  EXPECT_EQ(CodeParent("100101", "42"), "1001");
  EXPECT_EQ(CodeParent("10010101", "42"), "100101");
  EXPECT_EQ(CodeParent("1001001", "433"), "1001");
  EXPECT_EQ(CodeParent("1001", "42"), "");
  EXPECT_EQ(CodeParent("1001", ""), "");
  EXPECT_EQ(CodeParent("1001-01-02", ""), "1001-01");
  EXPECT_EQ(CodeParent("1001-01", "42"), "1001");
  EXPECT_EQ(CodeParent("10010101", "0"), "");

  // The third argument admits every depth, and then the code itself as well. An empty parent with
  // false stands for the root and accepts first-level codes.
  EXPECT_TRUE(CodeUnderParent("100101", "1001", false, "42"));
  EXPECT_FALSE(CodeUnderParent("10010101", "1001", false, "42"));
  EXPECT_TRUE(CodeUnderParent("10010101", "1001", true, "42"));
  EXPECT_TRUE(CodeUnderParent("1001", "", false, "42"));
  EXPECT_FALSE(CodeUnderParent("", "", false, "42"));
  EXPECT_FALSE(CodeUnderParent("100101", "", false, "42"));
  EXPECT_TRUE(CodeUnderParent("1001", "1001", true, "42"));
  EXPECT_FALSE(CodeUnderParent("1001", "1001", false, "42"));
  EXPECT_FALSE(CodeUnderParent("200101", "1001", true, "42"));
  EXPECT_TRUE(CodeUnderParent("1001-01", "1001", false, ""));

  // Returns how many levels lie between the two codes, or 0 if they are unrelated. Without a rule
  // a dash must follow the prefix, and an empty parent gives 0, unlike in CodeUnderParent.
  EXPECT_EQ(CodeIsChildOf("1001-01-02", "1001", ""), 2);
  EXPECT_EQ(CodeIsChildOf("1001-01", "1001", ""), 1);
  EXPECT_EQ(CodeIsChildOf("100101", "1001", ""), 0);
  EXPECT_EQ(CodeIsChildOf("100101", "1001", "42"), 1);
  EXPECT_EQ(CodeIsChildOf("10010101", "1001", "42"), 2);
  EXPECT_EQ(CodeIsChildOf("1001", "1001", "42"), 0);
  EXPECT_EQ(CodeIsChildOf("1001", "", "42"), 0);
  EXPECT_EQ(CodeIsChildOf("1001", "100", "42"), 1);  // plain prefix: levels 1 and 0
  EXPECT_EQ(CodeIsChildOf("1001001", "1001", "433"), 1);
  // Under "4x2" the levels are 3 and 2, since the zero-width level also counts for 1001.
  EXPECT_EQ(CodeIsChildOf("100101", "1001", "4x2"), 1);
}
