/*
 * Checks the evaluator for plain arithmetic text, from whole expressions down to hand-made postfix
 * tokens. The functions return an error text, empty on success, and deliver the result through a
 * reference. The exact messages are compared, so rewording one breaks these tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "xlsx/math_expr.h"

using namespace VEKXlsx;

TEST(MathExpr, EdgeCaseTable) {
  struct Case {
    // A std::string, because one case is built at run time: 400 nines, beyond the largest double
    // (about 1.8E308), must be an error and not infinity.
    std::string text;
    std::string result;  // value text on success
    std::string error;
  } cases[] = {
      {"=1+2*3", "7", ""}, {"(1+2)*3", "9", ""}, {"[1+{2}]*(3)", "9", ""},
      {"(1+2]", "", "括号不匹配"}, {"((1)", "", "括号不匹配"}, {"1)", "", "括号不匹配"},
      {"-2*3", "-6", ""}, {"2*-3", "-6", ""}, {"--6", "6", ""}, {"-50%", "-0.5", ""},
      {"1+2%", "1.02", ""}, {"50%*2", "1", ""}, {"5%%", "0.0005", ""}, {"(10)%", "0.1", ""},
      {"2^3", "", "非数学表达式"}, {"1,5", "", "非数学表达式"}, {"A1+1", "", "非数学表达式"},
      {"1 2", "", "表达式语法错误"}, {"2(3)", "", "表达式语法错误"}, {"()", "", "表达式语法错误"},
      {"1e5", "100000", ""}, {"1e", "", "表达式语法错误"}, {"1e+", "", "表达式语法错误"},
      {"1.5E-3*2", "0.003", ""}, {"1..2", "", "表达式语法错误"}, {".5+1.", "1.5", ""},
      {"", "", "表达式为空"}, {"=", "", "表达式为空"}, {"  =  ", "", "表达式为空"}, {"1+", "", "表达式语法错误"},
      {"*2", "", "表达式语法错误"}, {"%", "", "表达式语法错误"}, {"1/0", "", "除数不能为零"},
      {"1/(1e-16)", "", "除数不能为零"}, {"1e308*10", "", "表达式计算错误"}, {"0.1+0.2", "0.3", ""},
      {"10/4", "2.5", ""}, {"1e15", "1E15", ""}, {"0.00001", "1E-5", ""}, {"0.0001", "0.0001", ""},
      {"\t1 +\n2 ", "3", ""}, {"-0", "0", ""}, {std::string(400, '9'), "", "表达式语法错误"},
  };
  for (const auto& c : cases) {
    // Starts filled, so a failing case passes only if the call clears the old result.
    std::string text = "stale";
    EXPECT_EQ(EvaluateMathExprToText(c.text, text), c.error) << c.text.substr(0, 40);
    EXPECT_EQ(text, c.result) << c.text.substr(0, 40);
  }
  // The form decides, not the result: 1/0 is a valid expression although evaluating it fails.
  EXPECT_TRUE(IsMathExpr("1/0"));
  EXPECT_FALSE(IsMathExpr("A1+1"));
  EXPECT_FALSE(IsMathExpr("(1"));
  EXPECT_TRUE(IsDivisionByZeroError("除数不能为零"));
  EXPECT_FALSE(IsDivisionByZeroError("表达式计算错误"));
}

TEST(MathExpr, EvaluateRejectsBadPostfix) {
  double v = 7;
  EXPECT_EQ(EvaluateRPN({{0, 1}, {1, 0}}, v), "表达式计算错误");
  // v held 7 before the call; an error must reset it to 0.
  EXPECT_EQ(v, 0);
  EXPECT_EQ(EvaluateRPN({{0, 1}, {0, 2}}, v), "表达式计算错误");
  EXPECT_EQ(EvaluateRPN({{8, 0}}, v), "表达式语法错误");
  EXPECT_EQ(EvaluateRPN({{6, 0}}, v), "表达式计算错误");
  std::vector<TToken> rpn;
  EXPECT_EQ(MathTokensToRPN({{14, 0}}, rpn), "表达式语法错误");
  EXPECT_EQ(MathTokensToRPN({}, rpn), "表达式语法错误");
  EXPECT_EQ(OperatorPrecedence(5), 4);
  EXPECT_EQ(OperatorPrecedence(7), 3);
}

TEST(MathExpr, DeepNestingOfEveryBracketKind) {
  // Deep enough that a parser recursing once per bracket could exhaust the call stack.
  const int depth = 100000;
  const char pairs[][2] = {{'(', ')'}, {'[', ']'}, {'{', '}'}};
  for (const auto& p : pairs) {
    const std::string text = std::string(depth, p[0]) + "-1" + std::string(depth, p[1]);
    double v = 0;
    ASSERT_EQ(EvaluateMathExpr(text, v), "") << p[0];
    EXPECT_EQ(v, -1);
  }
  // Opening and closing brackets balance in number, 100000 each; only the kind of the last one is
  // wrong, so counting alone would not notice.
  const std::string mixed = std::string(depth, '(') + "1" + std::string(depth - 1, ')') + "]";
  double v = 0;
  EXPECT_EQ(EvaluateMathExpr(mixed, v), "括号不匹配");
}
