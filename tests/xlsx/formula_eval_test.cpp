/*
 * Exercises the sheet's formula calculator: accountFunction, which goes over pending formulas in
 * passes, ComputeMissingResults, which fills in only the results it is sure of, and the SUM,
 * call-splitting and arithmetic helpers. Many tests read the log as well as the cells, since its
 * lines show in which pass a formula had to wait and why. The helpers work on an active sheet or a
 * formula context that must be set up first, and the last test checks that two threads keep theirs
 * apart.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/log_capture.h"
#include "xlsx/cell_ref.h"
#include "xlsx/formula_eval.h"
#include "xlsx/functions.h"
#include "xlsx/sheet.h"

using namespace VEKXlsx;

namespace {

struct TCellSpec {
  const char* ref;
  const char* text;  // "=..." goes in as a formula, anything else as a value
};

void fill(TVEKXlsxSheet& s, std::initializer_list<TCellSpec> cells) {
  for (const TCellSpec& c : cells) {
    // Row comes first both in ParseCellRef's outputs and in the sheet's methods.
    int32_t r = 0, col = 0;
    ParseCellRef(c.ref, r, col);
    if (c.text[0] == '=') s.SetCellFunction(r, col, c.text);
    else s.SetCellValue(r, col, c.text);
  }
}

// Keeps three outcomes apart that would otherwise all look empty: no such cell, a formula still
// pending, and a formula calculated to an empty text.
std::string value(TVEKXlsxSheet& s, const char* ref) {
  int32_t r = 0, c = 0;
  ParseCellRef(ref, r, c);
  TVEKXlsxCell cell;
  if (!s.TryGetCell(r, c, cell)) return "<none>";
  return cell.Calculated ? cell.Value : "<pending>";
}

}  // namespace

// A formula waits while a cell it refers to is pending. In "chain bottom-up" A1 is skipped once,
// A2 becomes 4 in the same pass, and the next pass gives A1 its 8, hence one dependency line. In
// "circular pair" pass 1 settles nothing, so both cells get #CIRCULAR! and no line of a second
// pass appears. Text that is not arithmetic stays as the result, with the references already
// replaced: an empty C4 goes in as 0.
TEST(FormulaPasses, Cases) {
  const struct {
    const char* name;
    std::initializer_list<TCellSpec> cells;
    std::vector<std::pair<const char*, const char*>> expect;
    std::vector<std::string> dependencyLines;
    std::vector<std::string> calcLines;  // besides BEGIN and END
  } cases[] = {
      {"chain top-down", {{"A1", "1"}, {"A2", "=A1+1"}, {"A3", "=A2*2"}}, {{"A2", "2"}, {"A3", "4"}}, {}, {}},
      {"chain bottom-up",
       {{"A1", "=A2*2"}, {"A2", "=A3+1"}, {"A3", "3"}},
       {{"A1", "8"}, {"A2", "4"}},
       {"excel依赖 类型=单格引用 应等待格数=1 跳过=是 轮次=1"},
       {}},
      {"circular pair",
       {{"A1", "=B1"}, {"B1", "=A1"}},
       {{"A1", "#CIRCULAR!"}, {"B1", "#CIRCULAR!"}},
       {"excel依赖 类型=单格引用 应等待格数=1 跳过=是 轮次=1", "excel依赖 类型=单格引用 应等待格数=1 跳过=是 轮次=1"},
       {}},
      {"own reference",
       {{"A1", "=A1+1"}},
       {{"A1", "#CIRCULAR!"}},
       {"excel依赖 类型=引用未就绪 展开后仍含未算完格 跳过=是 轮次=1"},
       {}},
      {"division by zero", {{"A1", "=1/0"}}, {{"A1", "#DIV/0!"}}, {}, {}},
      {"unbalanced bracket",
       {{"A1", "=(1+2"}},
       {{"A1", "(1+2"}},
       {},
       {"excel计算调试 数学表达式判定=否 语法不成立 内容=(1+2"}},
      {"sum and absolute reference",
       {{"A1", "=SUM(B1:B2)"}, {"B1", "1"}, {"B2", "2"}, {"A2", "=$B$1*2"}, {"B3", "4"}, {"A3", "=$B$3*2"}},
       {{"A1", "3"}, {"A2", "2"}, {"A3", "8"}},
       {},
       {"excel璁＄畻璋冭瘯 SUM鏈夋晥鏁板瓧=2 绌烘牸鏁?0 缁撴灉=3"}},
      {"referenced values",
       {{"A1", "=B1"}, {"A2", "=C2"}, {"C2", "abc"}, {"A3", "=C3"}, {"C3", "#VALUE!"}, {"A4", "=C4 & \"x\""}},
       {{"A1", "0"}, {"A2", "abc"}, {"A3", "#VALUE!"}, {"A4", "0&\"x\""}},
       {},
       {"excel计算调试 数学表达式判定=否 含非数学字符 内容=abc",
        "excel计算调试 数学表达式判定=否 含非数学字符 内容=#VALUE!",
        "excel计算调试 数学表达式判定=否 含非数学字符 内容=0&\"x\""}},
      {"text results stay text",
       {{"A1", "=B1"}, {"B1", "  1,5 "}, {"A2", "=B2*2"}, {"B2", "x"}},
       {{"A1", "1.5"}, {"A2", "x*2"}},
       {},
       {"excel计算调试 数学表达式判定=否 含非数学字符 内容=x*2"}},
      {"the log shows 40 characters of a long text",
       {{"A1", "=B1"}, {"B1", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十多余"}},
       {{"A1", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十多余"}},
       {},
       {"excel计算调试 数学表达式判定=否 含非数学字符 内容=一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"}},
      {"constant arithmetic",
       {{"A1", "=1+1"}},
       {{"A1", "2"}},
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sheet for each case, because the log lines checked below must carry CallSeq=1.
    TVEKXlsxSheet s("S");
    fill(s, c.cells);
    TLogCapture log;
    s.accountFunction();
    for (const auto& [ref, want] : c.expect) EXPECT_EQ(value(s, ref), want) << ref;
    EXPECT_EQ(log.On("excel依赖"), c.dependencyLines);
    std::vector<std::string> calc = log.On("excel计算调试");
    // Stops the case here if BEGIN or END is missing; cutting off the first and last line below
    // needs both.
    ASSERT_GE(calc.size(), 2u);
    EXPECT_EQ(calc.front(), "accountFunction BEGIN Sheet=S CallSeq=1 Self=" + AddressText(&s));
    EXPECT_EQ(calc.back(), "accountFunction END Sheet=S CallSeq=1");
    calc = {calc.begin() + 1, calc.end() - 1};
    // SUM writes to a channel of its own. Its lines are appended after the others, so calcLines
    // has to list them last whatever the real order was.
    std::vector<std::string> sums = log.On("excel璁＄畻璋冭瘯");
    calc.insert(calc.end(), sums.begin(), sums.end());
    EXPECT_EQ(calc, c.calcLines);
  }
}

TEST(FormulaPasses, ChainLongerThanThePassLimit) {
  TVEKXlsxSheet s("S");
  // Each cell needs the one below it, the worst order for passes that go down the sheet: pass 1
  // settles only A39, pass 2 only A38, and so on.
  for (int r = 1; r <= 39; ++r) s.SetCellFunction(r, 1, "=A" + std::to_string(r + 1) + "+1");
  s.SetCellValue(40, 1, "1");
  TLogCapture log;
  s.accountFunction();
  // Pass 32, the last one, reaches A8 (40 - 32). The seven cells above stay pending and empty;
  // they are not marked #CIRCULAR!, since every pass still made progress.
  for (int r = 1; r <= 7; ++r) {
    TVEKXlsxCell c = s.Cell(r, 1);
    EXPECT_FALSE(c.Calculated) << r;
    EXPECT_EQ(c.Value, "") << r;
  }
  // A40 holds 1 and each row up adds 1, so A8 is 1 + 32 = 33.
  EXPECT_EQ(s.GetCellValue(8, 1), "33");
  EXPECT_EQ(s.GetCellValue(39, 1), "2");
  const auto lines = log.On("excel依赖");
  EXPECT_EQ(lines.back(), "excel依赖 类型=单格引用 应等待格数=1 跳过=是 轮次=32");

  // A calculated formula with a plain result is not recomputed; setting it again is.
  s.SetCellValue(40, 1, "100");
  // Changing A40 does not make the formulas that refer to it pending again, so A39 keeps its old
  // 2.
  s.accountFunction();
  EXPECT_EQ(s.GetCellValue(39, 1), "2");
  s.SetCellFunction(39, 1, "=A40+1");
  s.accountFunction();
  EXPECT_EQ(s.GetCellValue(39, 1), "101");
}

TEST(FormulaPasses, UnknownFunctions) {
  TVEKXlsxSheet s("S");
  fill(s, {{"B1", "2"}, {"B2", "4"}, {"B5", "100"},
           {"A1", "=AVERAGE(B1:B2)"}, {"A2", "=AVERAGE(B1:B2)+1"}, {"A3", "=B5-ROUND(B5*0.03,2)"},
           {"A4", "=A1"}, {"A5", "=SUM(B1:B2)+sum(B1)"}});
  s.SetCellFunction(6, 1, "AVERAGE(B1:B2)+1");  // without "=" alike
  s.SetCellValue(7, 1, "VAT (13%)");            // a label that looks like a call
  s.accountFunction();
  // A call of a name no function has disappears from the formula; what is left is computed.
  EXPECT_EQ(value(s, "A1"), "");
  // With the AVERAGE call gone, +1 is left and gives 1.
  EXPECT_EQ(value(s, "A2"), "1");
  // Here the remainder is 100-, which is no arithmetic and stays as text.
  EXPECT_EQ(value(s, "A3"), "100-");
  // A1's empty result counts as 0 when another formula refers to it.
  EXPECT_EQ(value(s, "A4"), "0");
  // Both spellings of SUM are replaced before the arithmetic: 6 + 2 = 8.
  EXPECT_EQ(value(s, "A5"), "8");
  EXPECT_EQ(value(s, "A6"), "1");
  // The label was set as a value, yet it is treated as a call: the text ends up as the cell's
  // formula and the result is empty.
  EXPECT_EQ(value(s, "A7"), "");
  EXPECT_EQ(s.GetCellFunction(7, 1), "VAT (13%)");
  EXPECT_TRUE(IsErrorValue("#NAME?"));
}

TEST(FormulaPasses, SumOverTheWholeSheetVisitsStoredCellsOnly) {
  TVEKXlsxSheet s("S");
  fill(s, {{"A1", "1"}, {"B2", "2"}, {"XFD1048576", "3"}, {"D1", "=SUM(A1:XFD1048576)"}, {"E1", "=A1+1"}});
  TLogCapture log;
  const uint64_t before = SumCellVisitsForTest();
  s.accountFunction();
  // E1 is still pending when pass 1 comes to D1, so the sum is put off before a single cell is
  // visited. Pass 2 visits A1, B2, XFD1048576, D1 itself and E1.
  EXPECT_EQ(SumCellVisitsForTest() - before, 5u);  // pass 2 only, the five stored cells
  // 1 + 2 + 3, plus E1's 2; D1 lies in its own range but adds nothing.
  EXPECT_EQ(value(s, "D1"), "8");
  // The range has 16384 * 1048576 = 17179869184 cells, and D1 does not wait for itself. Counts
  // like this do not fit in 32 bits.
  EXPECT_EQ(log.On("excel依赖"),
            (std::vector<std::string>{"excel依赖 类型=SUM区域 应等待格数=17179869183 跳过=是 轮次=1"}));
  EXPECT_EQ(log.On("excel璁＄畻璋冭瘯"),
            (std::vector<std::string>{"excel璁＄畻璋冭瘯 SUM鏈夋晥鏁板瓧=4 绌烘牸鏁?17179869180 缁撴灉=8"}));
}

// Formulas saved without results get the ones this calculator is sure of; where it is not
// (another function, text, a cycle, another sheet, a report call) they keep none rather than a
// wrong number. A result the workbook saved stays.
TEST(FormulaResults, MissingResultsAreGivenWhereSure) {
  TVEKXlsxSheet s("S");
  fill(s, {{"B1", "2"}, {"B2", "4"}, {"B3", "名称"}, {"C1", "=B1*100"},
           {"A1", "=B1+B2"}, {"A2", "=SUM(B1:B2)*2"}, {"A3", "=A4+1"}, {"A4", "=A1*2"},
           {"A5", "=B5-ROUND(B5*0.03,2)"}, {"A6", "=B3+1"}, {"A7", "=A6+1"}, {"A8", "=A9+1"}, {"A9", "=A8+1"},
           {"A10", "=SUM(A1:A10)"}, {"A11", "=Other!B1"}, {"A12", "=C1+1"}, {"A13", "=$借方发生额(1001)*2"}});
  // Set after the formula, because setting a formula makes the cell pending again. The 9 differs
  // from what B1*100 would give (200), so A12 = 10 shows that the saved result was used.
  s.SetCellValue(1, 3, "9");  // C1's saved result
  // A running balance down 2000 rows is done in one pass.
  s.SetCellValue(20, 4, "1");
  // Rows 21 to 2019 are 1999 formulas on top of the 1 in D20, which makes D2019 2000.
  for (int r = 21; r < 2020; ++r) s.SetCellFunction(r, 4, "=D" + std::to_string(r - 1) + "+1");
  s.ComputeMissingResults();
  const std::pair<const char*, const char*> cases[] = {
      {"A1", "6"}, {"A2", "12"}, {"A3", "13"}, {"A4", "12"}, {"A5", ""}, {"A6", ""}, {"A7", ""}, {"A8", ""}, {"A9", ""},
      {"A10", ""}, {"A11", ""}, {"A12", "10"}, {"A13", ""}, {"C1", "9"}, {"D2019", "2000"},
  };
  for (const auto& [ref, expected] : cases) {
    int32_t r = 0, c = 0;
    ParseCellRef(ref, r, c);
    EXPECT_EQ(s.GetCellValue(r, c), expected) << ref;
    // A formula left without a result must still be there, even one this calculator cannot work
    // out.
    if (c == 1) EXPECT_FALSE(s.GetCellFunction(r, c).empty()) << ref << " keeps its formula";
  }
}

TEST(SpreadsheetFunctions, Sum) {
  TVEKXlsxSheet s("S");
  s.SetCellValue(1, 1, "1");
  s.SetCellValue(3, 1, "2,5");
  s.SetCellValue(1, 2, "abc");
  s.SetCellFunction(2, 2, "=1+1");  // pending: a blank
  // AccountInRTTI is given only the text of a call, so the sheet its references mean has to be set
  // beforehand.
  TVEKXlsxFunctionFuncs::SetActiveSheet(&s);
  // Overlapping arguments count twice: SUM(A1:A2,A1) is 1 + 1. A bare number is no reference and
  // adds nothing, so SUM(5) is 0. In A1:B2 only A1 is a number; the text in B1, the empty A2 and
  // the pending B2 make up the 3 in the log. A call that is not recognised or not closed gives an
  // empty text and logs nothing.
  const struct {
    const char* call;
    const char* result;
    const char* log;  // nullptr: none
  } cases[] = {
      {"SUM(A1:A3)", "3.5", "excel璁＄畻璋冭瘯 SUM鏈夋晥鏁板瓧=2 绌烘牸鏁?1 缁撴灉=3.5"},
      {"sum($A$1:$A$3)", "3.5", "excel璁＄畻璋冭瘯 SUM鏈夋晥鏁板瓧=2 绌烘牸鏁?1 缁撴灉=3.5"},
      {"SUM(A1:A2,A1)", "2", "excel璁＄畻璋冭瘯 SUM鏈夋晥鏁板瓧=2 绌烘牸鏁?1 缁撴灉=2"},
      {"SUM(5)", "0", "excel璁＄畻璋冭瘯 SUM鏈夋晥鏁板瓧=0 绌烘牸鏁?0 缁撴灉=0"},
      {"Sum ( A1:B2 ) tail", "1", "excel璁＄畻璋冭瘯 SUM鏈夋晥鏁板瓧=1 绌烘牸鏁?3 缁撴灉=1"},
      {"AVERAGE(A1:A3)", "", nullptr},
      {"SUM(A1:A3", "", nullptr},
      {"X.SUM(A1)", "", nullptr},
      {"SUM", "", nullptr},
  };
  for (const auto& c : cases) {
    TLogCapture log;
    EXPECT_EQ(TVEKXlsxFunctionFuncs::AccountInRTTI(c.call), c.result) << c.call;
    EXPECT_EQ(log.On("excel璁＄畻璋冭瘯"), c.log ? std::vector<std::string>{c.log} : std::vector<std::string>{}) << c.call;
  }
  TVEKXlsxFunctionFuncs::ClearActiveSheet();
  // Without an active sheet the same function gives an error value, not the empty text of an
  // unknown call.
  EXPECT_EQ(TVEKXlsxFunctionFuncs::AccountInRTTI("SUM(A1)"), "#VALUE!");
  std::string name, args;
  // The bracket inside the quotes does not end the arguments; the next one does, and what follows
  // it is ignored.
  EXPECT_TRUE(SplitFunctionCall(" f_1 (a, \")\") ) x", name, args));
  EXPECT_EQ(name, "f_1");
  EXPECT_EQ(args, "a, \")\"");
}

TEST(FormulaPasses, ReentryRepairAndContext) {
  TVEKXlsxSheet s("S");
  s.SetCellFunction(1, 1, "=(1+2");
  std::vector<std::string> lines;
  // The evaluation's own log line calls back into the same sheet while it runs.
  SetLogSinkForTest([&](std::string_view text, std::string_view channel, uint8_t) {
    // The nested call logs on this channel too, but its line lacks 语法不成立, so the callback does not
    // recurse further.
    if (channel != "excel计算调试") return;
    lines.emplace_back(text);
    if (text.find("语法不成立") != std::string_view::npos) s.accountFunction();
  });
  s.accountFunction();
  // The sink refers to local variables of this test, so it must be removed before they go out of
  // scope.
  SetLogSinkForTest(nullptr);
  // BEGIN, the syntax line, the skipped nested call, END.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "accountFunction 重入跳过 Sheet=S CallSeq=2 Depth=1");
  // The skipped call shows number 2 in its line but does not use it up: the counter stays at 1.
  EXPECT_EQ(s.AccountFunctionCallSeq(), 1);
  EXPECT_EQ(s.AccountFunctionDepth(), 0);

  TVEKXlsxSheet r("R");
  r.SetCellValue(1, 1, "=A1+1");
  r.SetCellValue(1, 2, "$利润表(1)");
  r.SetCellValue(1, 3, "plain");
  // Moves values that are really formulas into the formula field. The "=" text leaves an empty
  // value behind, and plain text is untouched.
  r.RepairFunction();
  EXPECT_EQ(r.GetCellFunction(1, 1), "=A1+1");
  EXPECT_EQ(r.GetCellValue(1, 1), "");
  EXPECT_EQ(r.GetCellFunction(1, 2), "$利润表(1)");
  EXPECT_TRUE(r.Cell(1, 2).Calculated);
  EXPECT_EQ(r.GetCellValue(1, 3), "plain");

  // Outside a run there is no context: nothing is evaluated or ready.
  bool blocked = true;
  // blocked starts as true, so the check after this call proves that it was written.
  EXPECT_EQ(EvaluateInFormulaContext(1, 1, "1+1", blocked), "");
  EXPECT_FALSE(blocked);
  EXPECT_FALSE(FormulaDependenciesReady("A1", 2, 2));
  EXPECT_EQ(TVEKXlsxFunctionFuncs::ActiveSheet(), nullptr);
  // 1e200 squared is 1e400, beyond the largest double.
  const std::string huge = "1" + std::string(200, '0');
  EXPECT_EQ(EvaluateArithmeticText(huge + "*" + huge), "#VALUE!");  // not finite
  // Neither a digit in foreign characters nor an operator without digits is enough to count as
  // arithmetic.
  EXPECT_FALSE(LooksLikeArithmetic("[1]"));
  EXPECT_FALSE(LooksLikeArithmetic(" + "));
}

// Each thread evaluates its own sheet; neither sees the other's sheet or current cell.
TEST(FormulaThreads, TwoSheetsAtOnce) {
  auto run = [](int base, std::atomic<int>& wrong) {
    TVEKXlsxSheet s("T" + std::to_string(base));
    for (int r = 1; r <= 50; ++r) s.SetCellValue(r, 1, std::to_string(base + r));
    for (int round = 0; round < 30; ++round) {
      // Setting the formulas again makes them pending; without it, the later rounds would
      // recompute nothing.
      s.SetCellFunction(1, 2, "=SUM(A1:A50)");
      for (int r = 2; r <= 20; ++r) s.SetCellFunction(r, 2, "=B" + std::to_string(r + 1) + "+A" + std::to_string(r));
      // The chain starts at the bottom, so B21 is ready in pass 1 and B2 in pass 20, within the
      // limit of 32.
      s.SetCellFunction(21, 2, "=A1");
      s.accountFunction();
      // For base 1000 the sum is 50000 + 1275 = 51275 and the chain, A1 to A20 added up, is 20000
      // + 210 = 20210.
      const int sum = 50 * base + 50 * 51 / 2;
      int chain = base + 1;
      for (int r = 20; r >= 2; --r) chain += base + r;
      if (s.GetCellValue(1, 2) != std::to_string(sum) || s.GetCellValue(2, 2) != std::to_string(chain)) ++wrong;
    }
  };
  std::atomic<int> wrong{0};
  // The bases lie far enough apart that a value read from the other thread's sheet would change
  // the totals.
  std::thread a(run, 1000, std::ref(wrong)), b(run, 5000, std::ref(wrong));
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}
