/*
 * Runs the whole work-period evaluation on several threads at once and compares the results with
 * those of a single-threaded run. Each evaluation owns its request, document and context, so the
 * threads share only what the library itself keeps, such as the function table that a further
 * thread reads meanwhile.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ledger_fixture.h"
#include "report/formula/calc_eval.h"
#include "report/formula/carry_balance.h"
#include "report/formula/report_functions.h"
#include "report/formula/snap_eval.h"

namespace {
// The work-period evaluation in small: freeze, carry forward, evaluate a list table
// and an ordinary one.
std::string evaluatePeriod(uint8_t workMonth, bool trace) {
  TReportCalcRequest request = ledgerfixture::request(workMonth, workMonth);
  request.use_pre_carry = true;
  TReportCarryDocument doc;
  doc.FenLu.resize(2);
  doc.FenLu[0].ac_code_id = 12;
  doc.FenLu[0].ac_code = "6001";
  doc.FenLu[0].fx = 1;
  // In month 5 this is 50000 + 700 = 50700, and the counterpart line gets the same. Months 2 and
  // 12 have no such amounts, so there the balance fails and nothing is appended.
  doc.FenLu[0].fun = "$贷方发生额(6001)+$借方发生额(1001)";
  doc.FenLu[1].ac_code_id = 13;
  doc.FenLu[1].ac_code = "3103";
  doc.FenLu[1].fx = 2;
  doc.FenLu[1].fun = "$凭证对方分录合计()";

  TReportCalcSnapCtx ctx;
  BuildReportSnapCtx(ctx, request);
  ctx.TraceOn = trace;
  // Freezing comes before the append, so that amount functions keep reading the movement from
  // before the transfer.
  FreezeReportSnapMonth(ctx, workMonth);
  std::string out, reason;
  if (ReportCarryBalance(doc, workMonth, 2, [&](const std::string& e) { return EvalReportExpression(ctx, e); }, reason))
    ReportCarryEmitLines(doc, workMonth, [&](uint8_t m, int32_t id, uint8_t side, int64_t amount) {
      AppendReportSnapAmount(ctx, m, id, side, amount);
    });
  out += reason + "|";
  const TReportEvalFunc eval = [&](const std::string& call) { return EvalReportFunction(ctx, call); };
  TReportCalcResult result;
  request.fun_info = "1:$科目余额(3103)\uE7962:$借方发生额(1001-1002)\uE7963:$工作月份天数()";
  ReportCalcEval(result, request, eval);
  out += result.data + "|";
  request.fun_info = "1:[lc=1,lr=2]$列表(ac_code,code)\uE7962:[lc=2]$科目余额($列表取数(code))";
  ReportCalcEval(result, request, eval);
  out += result.data;
  FreeReportSnapCtx(ctx);
  return out;
}
}  // namespace

TEST(ReportFormulaConcurrency, RequestsEvaluateSideBySide) {
  const std::vector<uint8_t> months = {2, 5, 8, 12};
  std::vector<std::string> expected;
  for (uint8_t m : months) expected.push_back(evaluatePeriod(m, false));
  EXPECT_NE(expected[0], expected[1]);

  std::atomic<bool> done{false};
  std::atomic<int64_t> lookups{0};
  std::thread reader([&] {
    while (!done.load()) {
      EXPECT_EQ(GetFunctionId("$科目余额(1001)"), 2019);
      EXPECT_EQ(GetFunctionId("＆树列表取数（x）"), 205);
      ++lookups;
    }
  });
  std::vector<std::thread> workers;
  // Sized before the threads start: each worker writes only its own element, so no lock is needed.
  std::vector<std::string> got(months.size());
  for (std::size_t i = 0; i < months.size(); ++i)
    workers.emplace_back([&, i] {
      // The first worker traces although the expected texts were made without tracing, so tracing
      // must not change a result.
      for (int round = 0; round < 5; ++round) got[i] = evaluatePeriod(months[i], i == 0);
    });
  for (auto& w : workers) w.join();
  // Set only after the workers are joined, which keeps the reader looking up names for as long as
  // they run.
  done = true;
  reader.join();
  EXPECT_EQ(got, expected);
  EXPECT_GT(lookups.load(), 0);
}
