/*
 * Checks the helpers that tell formula text from plain text and take it apart, with no workbook
 * involved. Tables pair a text with its expected answer, and the text is streamed on failure so
 * that the report names the row. The cell cases build one cell at a time and watch formula text
 * pass between Value and FunctionText. The scanner and reference cases check positions and counts
 * as well as the text found.
 */
#include <gtest/gtest.h>

#include "xlsx/formula_text.h"

using namespace VEKXlsx;

TEST(FormulaText, TextTests) {
  const struct {
    const char* text;
    bool formula;
  } formulas[] = {
      {"=A1+B2", true}, {"SUM(A1:A3)", true}, {"1+2", true}, {"Sheet1", true}, {" = (1+2)*3 ", true},
      {"VAT (13%)", true}, {"12", false}, {"1,5", false}, {"=", false}, {"#DIV/0!", false},
      {"$利润表(1,2)", false}, {"abc", false}, {"", false}, {"1,234.5", false}, {"-1.5e3", false},
  };
  for (const auto& c : formulas) EXPECT_EQ(IsFormulaText(c.text), c.formula) << c.text;

  const struct {
    const char* text;
    bool error;
  } errors[] = {{"#n/a", true}, {"#REF!", true}, {"#NAME?", true}, {" #VALUE! ", true},
                {"#12", false}, {"N/A", false}, {"#", false}, {"", false}};
  for (const auto& c : errors) EXPECT_EQ(IsErrorValue(c.text), c.error) << c.text;

  EXPECT_TRUE(IsCjkDollarFunction("$列表取数(1,2)"));
  // Blanks around the dollar sign and the name are allowed, and 㐀 (U+3400) lies outside the basic
  // CJK block that starts at U+4E00.
  EXPECT_TRUE(IsCjkDollarFunction(" $ 㐀豈 (x) "));
  EXPECT_FALSE(IsCjkDollarFunction("$SUM(1)"));
  EXPECT_FALSE(IsCjkDollarFunction("$列表取数(1"));
  EXPECT_FALSE(IsCjkDollarFunction("$(1)"));
  EXPECT_TRUE(IsDollarFunction("$SUM(1)"));
  EXPECT_EQ(DollarFunctionName(" $ 利润表 (1)"), "利润表");
  EXPECT_TRUE(LooksLikeFormula("$列表取数(1,2)"));
  // Only one equals sign goes, along with the outer blanks; the second one stays part of the
  // result.
  EXPECT_EQ(StripFormulaPrefix("  = =A1 "), "=A1");
  EXPECT_TRUE(HasCellReference("b$2"));
  EXPECT_FALSE(HasCellReference("$2 abc"));
  EXPECT_TRUE(ContainsFunctionCall("x_1 ("));
  EXPECT_FALSE(ContainsFunctionCall("1(2)"));
}

TEST(FormulaText, CellOperations) {
  auto cell = [](const char* value, const char* function, bool calculated = false) {
    TVEKXlsxCell c;
    c.Init(1, 1);
    c.Value = value;
    c.FunctionText = function;
    c.Calculated = calculated;
    return c;
  };
  TVEKXlsxCell c = cell("=A1*2", "");
  NormalizeValueFormula(c);
  EXPECT_EQ(c.FunctionText, "=A1*2");
  EXPECT_EQ(c.Value, "");
  EXPECT_FALSE(c.Calculated);

  // Dollar calls end with Calculated set although it started false, while the plain formula above
  // leaves it false.
  c = cell(" $利润表(1) ", "", false);
  NormalizeValueFormula(c);
  EXPECT_EQ(c.FunctionText, "$利润表(1)");
  EXPECT_TRUE(c.Calculated);

  c = cell("a1+1", "=B1", true);  // another formula already there: nothing changes
  NormalizeValueFormula(c);
  EXPECT_EQ(c.Value, "a1+1");
  c = cell("a1+1", "A1+1", true);  // the same formula in another case: Value goes
  NormalizeValueFormula(c);
  EXPECT_EQ(c.Value, "");
  EXPECT_EQ(c.FunctionText, "A1+1");

  c = cell(" =B1 ", "");
  MoveFormulaValueToFunction(c);
  EXPECT_EQ(c.FunctionText, "=B1");
  EXPECT_EQ(c.Value, "");
  // Unlike the move above, adopting copies: Value keeps its text and FunctionText gets the same.
  c = cell("$列表取数(1)", "");
  AdoptDollarValueAsFunction(c);
  EXPECT_EQ(c.FunctionText, "$列表取数(1)");
  EXPECT_EQ(c.Value, "$列表取数(1)");

  EXPECT_TRUE(HasComputableFormula(cell("", "=1+1")));
  EXPECT_FALSE(HasComputableFormula(cell("", "$列表取数(1)")));
  EXPECT_TRUE(HasComputableFormula(cell("A1*2", "")));
  EXPECT_FALSE(HasComputableFormula(cell("12", "")));
  // FunctionText wins over Value when both are filled; Value is the fallback, and only if it is a
  // formula.
  EXPECT_EQ(GetFormulaSource(cell("x", " =A1 ")), "A1");
  EXPECT_EQ(GetFormulaSource(cell("=B2", "")), "B2");
  EXPECT_EQ(GetFormulaSource(cell("text", "")), "");
}

TEST(FormulaText, Scanners) {
  const struct {
    const char* text;
    const char* token;  // nullptr: none
    // Expected position after the call. A failed read still steps over leading blanks, so "  $1"
    // ends at 2, but it gives back the characters of a half-read reference, so "A$" ends at 0.
    std::size_t end;
  } tokens[] = {{"$A$1+1", "$A$1", 4}, {"A$1", "A$1", 3}, {"  ab12x", "ab12", 6}, {"A$", nullptr, 0},
                {"1A", nullptr, 0},    {"  $1", nullptr, 2}, {"", nullptr, 0}};
  for (const auto& c : tokens) {
    std::size_t pos = 0;
    std::string token;
    EXPECT_EQ(ReadCellRefToken(c.text, pos, token), c.token != nullptr) << c.text;
    EXPECT_EQ(token, c.token ? c.token : "") << c.text;
    EXPECT_EQ(pos, c.end) << c.text;
  }

  std::size_t start, end;
  std::string name, args;
  // Both quoted parts look like calls and must be passed over, so SUM is the first real one.
  const std::string text = "\"x(1)\" & 'y(2)' + SUM ( A1:B2 ) * 2";
  ASSERT_TRUE(FindFirstFunctionCall(text, start, end, name, args));
  EXPECT_EQ(name, "SUM");
  EXPECT_EQ(args, "A1:B2");
  // The end index is that of the closing bracket itself, hence the + 1 in the length.
  EXPECT_EQ(text.substr(start, end - start + 1), "SUM ( A1:B2 )");
  EXPECT_FALSE(FindFirstFunctionCall("SUM(A1", start, end, name, args));
  EXPECT_TRUE(FindFirstFunctionCall("f(\")\")", start, end, name, args));
  EXPECT_EQ(args, "\")\"");
  std::string before, after, call;
  ASSERT_TRUE(SplitAtFirstFunctionCall("1+max(2,3)*4", before, after, call));
  EXPECT_EQ(before, "1+");
  EXPECT_EQ(call, "max(2,3)");
  EXPECT_EQ(after, "*4");
}

TEST(FormulaText, CollectReferences) {
  TFormulaRefs refs;
  CollectReferences("A1+SUM(B1:C2)+A1", refs, 1, 1);
  EXPECT_EQ(refs.Count(), 4);
  for (auto [r, c] : {std::pair{1, 2}, {1, 3}, {2, 2}, {2, 3}}) EXPECT_TRUE(refs.Contains(r, c));
  EXPECT_FALSE(refs.Contains(1, 1));
  EXPECT_FALSE(refs.Contains(3, 2));

  // Counted from the rectangles: overlaps once, the own cell never, whole-sheet ranges cheaply.
  const struct {
    const char* formula;
    // The own cell is taken off only if a rectangle covers it: two 2x2 blocks sharing B2 give 4 +
    // 4 - 1 = 7, and 6 when B2 is the own cell.
    int32_t ownRow, ownCol;
    int64_t count;
  } cases[] = {
      {"SUM(A1:B2)+SUM(B2:C3)", 9, 9, 7},
      {"SUM(A1:B2)+SUM(B2:C3)", 2, 2, 6},
      {"SUM(A1:XFD1048576)", 5, 5, 1048576LL * 16384 - 1},
      {"SUM(A1:XFD1048576,A1:XFD1048576)+Z9", 1, 1, 1048576LL * 16384 - 1},
      {"$B$2 + B2 + b2:b2", 1, 1, 1},
      {"SUM(A1:ZZZZZZZZ1)+A0", 1, 2, 0},  // a wrapping column and row 0 are skipped
      {"1E5+2", 1, 1, 1},                // E5 inside a number counts, as a cell that holds nothing
      {"A1:", 2, 2, 0},
  };
  for (const auto& c : cases) {
    // The same refs object serves every case, so the counts hold only if each call drops what the
    // previous one collected.
    CollectReferences(c.formula, refs, c.ownRow, c.ownCol);
    EXPECT_EQ(refs.Count(), c.count) << c.formula;
  }
}
