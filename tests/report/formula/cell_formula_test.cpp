/*
 * Checks how the text of a table cell is told apart as a formula or a plain value. The first test
 * runs whole cell texts through cellTextIsFormula; the second tests the smaller checks for
 * reference boundaries, plain numbers and calls on their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/formula/cell_formula.h"

TEST(CellFormulaText, FormulaOrValue) {
  // A reference has to end at a boundary: "x2 y" holds one, "x2y" does not. Plain numbers such as
  // "-12" or "1,234.50" stay values although they contain arithmetic characters.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"=A1", true},
      {"$借方发生额(1001)", true},
      {"＆x", true},                 // a function prefix first
      {"1+$借方发生额(1001)", true},  // a report call inside
      {"SUM(A1:A3)", true},
      {"B12", true},
      {"AB12", true},
      {"C:C", true},
      {"AB:AB", true},
      {"1:2", true},
      {"1-2", true},
      {"(1+2)*3", true},
      {"", false},
      {"   ", false},
      {"1,234.50", false},
      {"-12", false},
      {" 42 ", false},
      {"ABC12", false},
      {"A1x", false},
      {"营业收入(合计)", false},
      {"x2y", false},
      {"x2 y", true},
      {"[1]", true},                 // "[" is a letter, and brackets make arithmetic
      {"_1", true},
      {"1.2.3", false},
      {"12-", false},
      {"😀1", false},
      {"A1😀", false},
      {"合计 A1", true},
      {"1:", true},
      {"a(1)", true},
      {"1a(1)", false},
  };
  for (const auto& [text, formula] : cases) EXPECT_EQ(cellTextIsFormula(text), formula) << text;
}

TEST(CellFormulaText, Pieces) {
  EXPECT_TRUE(isReferenceBoundary("A1", 0));
  EXPECT_TRUE(isReferenceBoundary("A1", 3));
  EXPECT_FALSE(isReferenceBoundary("A1", 1));
  // Positions count characters: 合 takes three bytes in UTF-8, so byte 2 would still lie inside it.
  EXPECT_TRUE(isReferenceBoundary("合 1", 2));
  EXPECT_FALSE(isReferenceBoundary("合1", 1));
  // Commas are accepted anywhere, without checking groups of three; one dot and one leading minus
  // are allowed.
  for (const std::string plain : {"0", "-1", "1,2,3", ",1", "1.", ".5", "-,1"}) EXPECT_TRUE(isPlainNumberText(plain)) << plain;
  for (const std::string other : {"", "-", ".", "1..2", "1-", "--1", "+1", "1e3", " 1"})
    EXPECT_FALSE(isPlainNumberText(other)) << other;
  EXPECT_FALSE(hasCallOrCellReference("1(2)"));
  EXPECT_TRUE(hasCallOrCellReference("x+max(1)"));
  EXPECT_FALSE(hasCallOrCellReference("x+max1(1)"));
}
