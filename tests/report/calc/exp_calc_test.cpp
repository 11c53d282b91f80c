/*
 * Checks the expression calculator against one shared table of expressions with their exact value
 * or error text. runCase evaluates a row and returns what differed, so the table test and the
 * eight-thread test apply the same check, while the mutation test uses the table's expressions as
 * seeds. Other tests cover the tax brackets with their inverse, very deep nesting, the validator
 * on its own and the table of named constants.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "report/calc/exp_calc.h"
#include "runtime/number_text.h"

namespace {
// A row gives the value text of a success, or "" with the exact error text of a failure.
struct TCalcCase {
  std::string expr;
  std::string value;
  // Each message ends in ';' and several can be joined. Empty together with an empty value means a
  // failure without a message.
  std::string error;
};

// The function-local static is built once even when several threads call first, and it is const,
// so the reference can be shared without a lock.
const std::vector<TCalcCase>& calcCases() {
  // Powers group from the left, so 2^3^2 is 8^2 = 64, and a leading sign binds before the power,
  // so -2^2 is 4. 1/3*3 gives 0.999999999999999, as 0.333333333333333*3 does, where plain doubles
  // give 1. pi*2 ends in 58, as twice 3.14159265358979 does, while s_ellip(1,2) ends in 59. round
  // takes halves to the even neighbour, mod keeps the dividend's sign, and roundto with -2 keeps
  // two decimals while 2 rounds to hundreds.
  static const std::vector<TCalcCase> cases = {
      // empty texts fail without a message
      {"", "", ""}, {"   ", "", ""},
      // operators, signs and associativity
      {"1+2*3", "7", ""}, {"(1+2)*3", "9", ""}, {"2^3^2", "64", ""}, {"-2^2", "4", ""},
      {"2^-1", "0.5", ""}, {"2*-3", "-6", ""}, {"2--3", "5", ""}, {"-(2+3)*2", "-10", ""},
      {"+5", "5", ""}, {" 1 + 1 ", "2", ""}, {"0^0", "1", ""}, {"0^2", "0", ""},
      {"5!", "120", ""}, {"(1+2)!", "6", ""},
      {"0!", "", "阶乘计算只能为整数，范围1至150!;"}, {"2.5!", "", "阶乘计算只能为整数，范围1至150!;"},
      {"-3!", "", "阶乘计算只能为整数，范围1至150!;"}, {"151!", "", "阶乘计算只能为整数，范围1至150!;"},
      {"50%", "0.5", ""}, {"200*5%", "10", ""}, {"1/0", "", "除数不能为零!;"},
      {"3>2", "1", ""}, {"2>=3", "0", ""}, {"2<>3", "1", ""}, {"2=2", "1", ""}, {"2<=2", "1", ""},
      {"1/3*3", "0.999999999999999", ""}, {"0.1+0.2", "0.3", ""},
      {"pi*2", "6.28318530717958", ""}, {"PI", "3.14159265358979", ""}, {"e", "2.71828182845905", ""},
      {"2pi", "", "表达式中有无效字符;"}, {"Pi", "", "表达式中有无效字符;"},
      {"pie", "", "表达式中有无效字符;"}, {"1E-5*2", "", "表达式中有无效字符;"},
      // functions
      {"SIN(0)", "0", ""}, {"max(1,2,3)+min(4,5)", "7", ""}, {"if(1<2,5,6)", "5", ""},
      {"if(1,2>1,3)", "", ""}, {"sqrt(sqrt(16))", "2", ""}, {"-sin(0)+1", "1", ""},
      {"1,2", "", "表达式中有无效字符;"}, {"foo(1)", "", "无法识别的函数名！;"},
      {"power(2)", "", "函数参数个数不符！;"}, {"sin(1", "", "函数参数个数不符！;"},
      {"sin((1,2))", "", "表达式中有无效字符;"}, {"sin()", "", "表达式中括弧前后有误！;表达式中括弧配对有误！;"},
      {"x+sin(1)", "", "函数名有误;无法识别的函数名！;"},
      // brackets, operators and points
      {"2(3)", "", "表达式中括弧前后有误！;表达式中括弧配对有误！;"},
      {"(1+2", "", "表达式中括弧配对有误！;"},
      {")1(", "", "表达式中括弧有误！;表达式中括弧配对有误！;"},
      {"(2)(3)", "", "表达式中括弧前后有误！;"}, {"(.5)", "", "表达式中括弧前后有误！;表达式中括弧配对有误！;"},
      {"*2", "", "表达式中首字符有误！;"}, {"2+", "", "表达式中尾字符有误！;"},
      {"2*/3", "", "表达式中运算符前后有误！;"}, {"1+.5", "", "表达式中运算符前后有误！;"},
      {".5", "", "表达式中小数点出现在首尾！;"}, {"1..2", "", "表达式中小数点相邻有误！;"},
      {"1.2.3", "", "表达式中小数点有误！;"}, {"1.2+3.4", "4.6", ""},
      // the function library
      {"intax(5000)", "45", ""}, {"intax(8000)", "345", ""}, {"intax(3500)", "0", ""},
      {"intax(100000)", "29920", ""}, {"arcintax(45)", "5000", ""}, {"arcintax(345)", "8000", ""},
      {"arcintax(100)", "5550", ""}, {"arcintax(0)", "", "未交个人所得税时无法反算工资！;"},
      {"round(2.5)", "2", ""}, {"round(3.5)", "4", ""}, {"trunc(-2.7)", "-2", ""},
      {"int(-2.7)", "-2", ""}, {"frac(-2.7)", "-0.7", ""},
      {"roundto(1234.5678,-2)", "1234.57", ""}, {"roundto(1234,2)", "1200", ""},
      {"roundto(1,15)", "", "数据约位数有误!;"}, {"roundto(1,1.5)", "", "数据约位数有误!;"},
      {"mod(7,3)", "1", ""}, {"mod(-7,3)", "-1", ""}, {"mod(7,0)", "", "求余必须为正整数!;"},
      {"mod(7.5,2)", "", "求余必须为正整数!;"}, {"degrad(180)", "3.14159265358979", ""},
      {"raddeg(pi)", "180", ""}, {"if(0,1)", "0", ""}, {"if(2,5,6)", "5", ""},
      {"if(1)", "", "IF参数个数须为2或3!;"}, {"if(1,2,3,4)", "", "IF参数个数须为2或3!;"},
      {"avg(1,2,3,4)", "2.5", ""}, {"stddev(2,4,4,4,5,5,7,9)", "2.1380899352994", ""},
      {"max(-1)", "-1", ""}, {"sum(1,2,3)", "6", ""}, {"costh(3,4,5)", "0", ""}, {"s_tria(3,4,5)", "6", ""},
      {"costh(1,2,3)", "", "三边不能构成一个三角形 !;"}, {"s_tria(1,1,5)", "", "三边不能构成一个三角形 !;"},
      {"pdisplanes(0,0,3,4)", "5", ""}, {"pdisspace(0,0,0,2,3,6)", "7", ""},
      {"p_line(0,0,3,4,-10)", "2", ""}, {"p_planes(0,0,0,0,0,1,-5)", "5", ""},
      {"sqn(1,2,3)", "7", ""}, {"sqn(1,1,3)", "", "等比数列参数输入有误，公比不能为1 !;"},
      {"sn(1,1,10)", "55", ""}, {"sn(1,1,0)", "", "等差数列参数输入有误 !;"},
      {"s_poly(2,4)", "4", ""}, {"s_poly(2,2.5)", "", "正多边形参数有误！;"},
      {"s_circ(1)", "3.14159265358979", ""}, {"s_circ(0)", "", "圆半径必须为正数！;"},
      {"s_ellip(1,2)", "6.28318530717959", ""}, {"s_ellip(1,0)", "", "椭圆长短半轴值必须为正数！;"},
      {"s_rect(2,3)", "6", ""}, {"s_rect(-2,3)", "", "矩形长宽必须为正数！;"},
      {"sqrt(-1)", "", "根号内必须为正数!;"}, {"arcsin(2)", "", "反正弦函数值必须在-1到1之间!;"},
      {"arccos(-2)", "", "反余弦函数值必须在-1到1之间!;"}, {"ln(0)", "", "对数函数值必须大于0!;"},
      {"log2(8)", "3", ""}, {"log10(1000)", "3", ""}, {"logn(2,8)", "3", ""}, {"logN(10,100)", "2", ""},
      {"logn(1,8)", "", "对数函数值与底数必须大于0，且底数不能等于1!;"},
      {"logn(2,-1)", "", "对数函数值与底数必须大于0，且底数不能等于1!;"},
      {"power(2,10)", "1024", ""}, {"abs(-3)", "3", ""}, {"exp(0)", "1", ""},
      // arithmetic faults end silently
      {std::string(400, '9'), "", ""}, {"10^400", "", ""}, {"stddev(1)", "", ""}, {"(-8)^0.5", "", ""},
      {"trunc(10^300)", "", ""}, {"mod(10^300,7)", "", ""}, {"2^1000000000000", "", ""},
      {"1^1000000000000", "1", ""}, {"power(-8,0.5)", "", ""}, {"0^-1", "", ""},
  };
  return cases;
}

// Runs a row; an empty string on agreement, else what differed.
std::string runCase(const TCalcCase& c) {
  // Both start values are markers: a failed call must leave v at -12345, and err must end up as
  // exactly the row's text, so even a success has to clear "stale".
  double v = -12345;
  std::string err = "stale";
  const bool ok = ExpCalc(c.expr, v, err);
  const bool wantOk = !c.value.empty();
  if (ok != wantOk) return "result " + std::to_string(ok) + " err=" + err;
  if (ok && FloatToText15(v) != c.value) return "value " + FloatToText15(v);
  if (!ok && v != -12345) return "value touched";
  if (err != c.error) return "error " + err;
  return {};
}
}  // namespace

TEST(ExpCalc, EdgeCaseTable) {
  // The cut to 60 characters keeps the row of 400 nines from flooding the failure message.
  for (const auto& c : calcCases()) EXPECT_EQ(runCase(c), "") << c.expr.substr(0, 60);
}

// The value just above a limit shows the next bracket's rate: 5000.01 adds 0.001 to 45, which is
// 10% of 0.01, and 8000.01 adds 0.002, which is 20%. The tax at a limit adds up from the one
// before: 45 + 3000*10% = 345.
TEST(ExpCalc, IncomeTaxBracketLimits) {
  struct Case {
    double salary;
    const char* tax;
  } cases[] = {
      {5000, "45"}, {5000.01, "45.001"}, {8000, "345"}, {8000.01, "345.002"},
      {12500, "1245"}, {12500.01, "1245.0025"}, {38500, "7745"}, {38500.01, "7745.003"},
      {58500, "13745"}, {58500.01, "13745.0035"}, {83500, "22495"}, {83500.01, "22495.0045"},
      {3500, "0"}, {3501, "0.03"},
  };
  for (const auto& c : cases) {
    double v = 0, back = 0;
    std::string err;
    const std::string salary = FloatToText15(c.salary);
    ASSERT_TRUE(ExpCalc("intax(" + salary + ")", v, err)) << salary << err;
    EXPECT_EQ(FloatToText15(v), c.tax) << salary;
    // The inverse gives the salary back at every limit and just above it.
    if (c.salary > 3500) {
      // Salaries up to 3500 all have a tax of 0, so no single salary belongs to it and arcintax(0)
      // fails.
      ASSERT_TRUE(ExpCalc(std::string("arcintax(") + c.tax + ")", back, err)) << c.tax << err;
      EXPECT_NEAR(back, c.salary, 1e-6) << c.tax;
    }
  }
}

// One stack frame per bracket could overflow the stack here, and a rescan per bracket would take
// about 10^10 steps. No time is measured, so slowness shows only as a long run.
TEST(ExpCalc, DeepNestingStaysLinear) {
  const int depth = 100000;
  const std::string nested = std::string(depth, '(') + "1" + std::string(depth, ')');
  double v = 0;
  std::string err;
  ASSERT_TRUE(ExpCalc(nested, v, err)) << err;
  EXPECT_EQ(v, 1);
  EXPECT_FALSE(ExpCalc(nested.substr(0, nested.size() - 1), v, err));
  EXPECT_EQ(err, "表达式中括弧配对有误！;");

  std::string calls;
  for (int i = 0; i < depth; ++i) calls += "abs(";
  calls += "-1" + std::string(depth, ')');
  ASSERT_TRUE(ExpCalc(calls, v, err)) << err;
  EXPECT_EQ(v, 1);
}

// ExpCheck adds its message after the text already in err, while ExpCalc replaces that text, so a
// caller of the validator has to clear err between checks.
TEST(ExpCalc, ValidatorLeavesTextAndAppends) {
  std::string err = "before;";
  const std::string expr = "1,2";
  EXPECT_FALSE(ExpCheck(expr, err));
  EXPECT_EQ(err, "before;表达式中有无效字符;");
  EXPECT_EQ(expr, "1,2");
  err.clear();
  EXPECT_TRUE(ExpCheck("max(1,2)%+3!", err));
  EXPECT_EQ(err, "");
}

// The first refused batch holds the valid pair "ok" before the bad name, and the size of 2
// afterwards proves that nothing of it was kept. k_2 shows that digits and underscores may follow
// a letter, though neither may come first.
TEST(ExpCalc, ConstantRegistrationIsAllOrNothing) {
  TExpConstantTable t;
  ASSERT_TRUE(t.Register({{"rate", 0.5}, {"k_2", 2}}));
  EXPECT_FALSE(t.Register({{"ok", 1}, {"2bad", 2}}));
  EXPECT_FALSE(t.Register({{"_x", 1}}));
  EXPECT_FALSE(t.Register({{"a-b", 1}}));
  EXPECT_FALSE(t.Register({{"", 1}}));
  ASSERT_EQ(t.Entries().size(), 2u);
  ASSERT_TRUE(t.Register({{"rate", 0.25}, {"z", 3}}));
  ASSERT_EQ(t.Entries().size(), 3u);
  EXPECT_EQ(t.Entries()[0].second, 0.25);  // replaced in place
  // Replacement takes whole names and respects case, so rates and Rate stay as they are.
  EXPECT_EQ(t.PutIn("rate*k_2+rates+Rate+z"), "0.25*2+rates+Rate+3");
  EXPECT_EQ(ExpConstantTable().Entries().size(), 4u);
  // The function lookup ignores case and answers -1 for an unknown name.
  EXPECT_EQ(ExpFunctionArgCount("LOGN"), 2);
  EXPECT_EQ(ExpFunctionArgCount("sqn"), 3);
  EXPECT_EQ(ExpFunctionArgCount("p_planes"), 7);
  EXPECT_EQ(ExpFunctionArgCount("nope"), -1);
}

// Nothing is asserted: the test passes by returning. The fixed seed repeats the same inputs on
// each run, and since one generator supplies every draw, an added table row or draw changes the
// inputs after it.
TEST(ExpCalc, MutatedExpressionsNeverCrashOrHang) {
  std::mt19937 rng(4242);
  const std::string alphabet = "0123456789.+-*/^%!()<>=,eEpisnmaxlogt_ #~@";
  for (int round = 0; round < 20; ++round)
    for (const auto& c : calcCases()) {
      std::string s = c.expr;
      const int edits = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < edits; ++k) {
        const char ch = alphabet[rng() % alphabet.size()];
        // The position may equal the length, which is valid for an insertion at the end; erasing
        // and overwriting check for it and then do nothing.
        const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 3) {
          case 0: s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), ch); break;
          case 1:
            if (at < s.size()) s.erase(at, 1);
            break;
          default:
            if (at < s.size()) s[at] = ch;
            break;
        }
      }
      double v = 0;
      std::string err;
      ExpCalc(s, v, err);
      ExpCheck(s, err);
    }
}

// The threads only count mismatches in an atomic, and the assertion comes after the joins, which
// also keep the captured locals alive long enough. The count tells that rows failed, not which.
TEST(ExpCalcThreads, EightThreadsAgree) {
  const auto& cases = calcCases();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < 5; ++round)
        for (const auto& c : cases)
          if (!runCase(c).empty()) ++failures;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}
