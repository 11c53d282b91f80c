// The calculator and the workbook evaluator against muparser (parse and evaluate per text).
// Short expressions and the one 20,000-character expression are measured apart. Each
// repetition takes several interleaved timings of each side and reports medians:
//   ns_per_text   ours per text        muparser_ns   muparser per text
//   x_muparser    ours over muparser
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "report/calc/exp_calc.h"
#include "xlsx/math_expr.h"

#if __has_include(<muParser.h>)
#include <muParser.h>
#define QH_HAVE_MUPARSER 1
#endif

namespace {
constexpr int kTimings = 5;

// 10,000 terms; one-digit operands keep it within muparser's 20,000-character limit.
std::string longExpression() {
  std::string big = "1";
  for (int i = 1; i < 10000; ++i) big += (i % 3 == 0 ? "*1" : i % 3 == 1 ? "+3" : "-2");
  return big;
}

// calc() values and script expressions in the syntax both evaluators share.
std::vector<std::string> calcTexts() {
  return {
      "100-20*2",  "(320-16)/2",     "12.5*3+4",        "sqrt(2)*10",       "max(1,2,3)+min(4,5)",
      "abs(-3.5)", "2^10",           "sin(0.5)+cos(0.5)", "(1+2)*(3+4)/5",  "1024/8-3*7+0.25",
  };
}

std::vector<std::string> arithmeticTexts() {
  return {"100-20*2",        "(320-16)/2", "12.5*3+4", "(1+2)*(3+4)/5", "1024/8-3*7+0.25",
          "-(5+6)*-2",       "((1.5+2.5)*4)/(2+2)"};
}

// Range 0: the short texts; range 1: the long expression alone.
std::vector<std::string> textsOf(const benchmark::State& state, std::vector<std::string> shortTexts) {
  if (state.range(0) == 0) return shortTexts;
  return {longExpression()};
}

// Enough passes over the texts for a timing of 20 to 100 ms.
int passesFor(const std::vector<std::string>& texts) { return texts.size() == 1 ? 4 : 4000; }

template <typename Fn>
double nsPerText(const std::vector<std::string>& texts, Fn&& fn) {
  const double perPass = SecondsOf(
      [&] {
        for (const auto& t : texts) fn(t);
      },
      passesFor(texts));
  return perPass * 1e9 / static_cast<double>(texts.size());
}

template <typename Fn>
void runAgainstMuParser(benchmark::State& state, const std::vector<std::string>& texts, Fn&& ours) {
  state.SetLabel(state.range(0) == 0 ? "short texts" : "20,000 characters");
  std::vector<double> o, mu;
#ifdef QH_HAVE_MUPARSER
  mu::Parser parser;
#endif
  for (auto _ : state)
    for (int t = 0; t < kTimings; ++t) {
      o.push_back(nsPerText(texts, ours));
#ifdef QH_HAVE_MUPARSER
      mu.push_back(nsPerText(texts, [&](const std::string& s) {
        parser.SetExpr(s);
        benchmark::DoNotOptimize(parser.Eval());
      }));
#endif
    }
  state.counters["ns_per_text"] = Median(o);
  if (!mu.empty()) {
    state.counters["muparser_ns"] = Median(mu);
    state.counters["x_muparser"] = Median(o) / Median(mu);
  }
}

void BM_ExpCalc(benchmark::State& state) {
  std::string err;
  runAgainstMuParser(state, textsOf(state, calcTexts()), [&](const std::string& t) {
    double v = 0;
    benchmark::DoNotOptimize(ExpCalc(t, v, err));
    benchmark::DoNotOptimize(v);
  });
}
BENCHMARK(BM_ExpCalc)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EvaluateMathExprToText(benchmark::State& state) {
  std::string out;
  runAgainstMuParser(state, textsOf(state, arithmeticTexts()), [&](const std::string& t) {
    benchmark::DoNotOptimize(VEKXlsx::EvaluateMathExprToText(t, out));
  });
}
BENCHMARK(BM_EvaluateMathExprToText)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
