// The calculator and the workbook evaluator against muparser (parse and evaluate per text).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "report/calc/exp_calc.h"
#include "xlsx/math_expr.h"

#if __has_include(<muParser.h>)
#include <muParser.h>
#define QH_HAVE_MUPARSER 1
#endif

namespace {
// 10,000 terms; one-digit operands keep it within muparser's 20,000-character limit.
std::string longExpression() {
  std::string big = "1";
  for (int i = 1; i < 10000; ++i) big += (i % 3 == 0 ? "*1" : i % 3 == 1 ? "+3" : "-2");
  return big;
}

// calc() values and script expressions in the syntax both evaluators share.
std::vector<std::string> calcTexts() {
  std::vector<std::string> t = {
      "100-20*2",  "(320-16)/2",     "12.5*3+4",        "sqrt(2)*10",       "max(1,2,3)+min(4,5)",
      "abs(-3.5)", "2^10",           "sin(0.5)+cos(0.5)", "(1+2)*(3+4)/5",  "1024/8-3*7+0.25",
  };
  t.push_back(longExpression());
  return t;
}

std::vector<std::string> arithmeticTexts() {
  std::vector<std::string> t = {"100-20*2", "(320-16)/2", "12.5*3+4", "(1+2)*(3+4)/5", "1024/8-3*7+0.25",
                                "-(5+6)*-2", "((1.5+2.5)*4)/(2+2)"};
  t.push_back(longExpression());
  return t;
}

void BM_ExpCalc(benchmark::State& state) {
  const auto texts = calcTexts();
  std::string err;
  for (auto _ : state)
    for (const auto& t : texts) {
      double v = 0;
      benchmark::DoNotOptimize(ExpCalc(t, v, err));
      benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ExpCalc);

void BM_EvaluateMathExprToText(benchmark::State& state) {
  const auto texts = arithmeticTexts();
  std::string out;
  for (auto _ : state)
    for (const auto& t : texts) benchmark::DoNotOptimize(VEKXlsx::EvaluateMathExprToText(t, out));
}
BENCHMARK(BM_EvaluateMathExprToText);

#ifdef QH_HAVE_MUPARSER
void runMuParser(benchmark::State& state, const std::vector<std::string>& texts) {
  mu::Parser parser;
  for (auto _ : state)
    for (const auto& t : texts) {
      parser.SetExpr(t);
      benchmark::DoNotOptimize(parser.Eval());
    }
}
void BM_MuParser_CalcTexts(benchmark::State& state) { runMuParser(state, calcTexts()); }
void BM_MuParser_ArithmeticTexts(benchmark::State& state) { runMuParser(state, arithmeticTexts()); }
BENCHMARK(BM_MuParser_CalcTexts);
BENCHMARK(BM_MuParser_ArithmeticTexts);
#endif
}  // namespace

BENCHMARK_MAIN();
