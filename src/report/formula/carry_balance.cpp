/*
 * Works out the amounts of a carry-forward voucher in two passes and checks that it balances. The
 * first pass evaluates ordinary formulas; the second fills the lines that depend on the others,
 * which need those amounts to exist. The local book helper keeps both side totals current, and a
 * remaining difference is put on one line before the final checks. ReportCarryEmitLines reads the
 * stored amounts without checking the balance, so it belongs after a true return of
 * ReportCarryBalance.
 */
#include "report/formula/carry_balance.h"

#include "report/calc/exp_calc.h"
#include "report/formula/cents.h"
#include "runtime/int_text.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace {
constexpr std::string_view kCounterFunction = "$凭证对方分录合计";
constexpr std::string_view kCounterCall = "$凭证对方分录合计()";

// A formula value as an amount: whole numbers only, anything else (a fraction too) 0, as the
// period close that this carry mirrors reads it.
int64_t amountFromText(std::string_view text) { return TextToInt64Def(text, 0); }

const char* flag(bool b) { return b ? "1" : "0"; }
}  // namespace

bool ReportCarryBalance(TReportCarryDocument& doc, uint8_t workMonth, uint8_t /*moneyDigits*/,
                        const TReportEvalFunc& evaluator, std::string& reason) {
  reason.clear();
  if (!evaluator) {
    reason = "ParseFun is nil";
    return false;
  }
  const std::string month = std::to_string(workMonth);
  // Commas on both sides make the match exact: month 1 is not found in ",12,".
  if (!doc.overMonth.empty() && ("," + doc.overMonth + ",").find("," + month + ",") == std::string::npos) {
    reason = "月份限制 month=" + month + " allow=" + doc.overMonth;
    return false;
  }

  int64_t sumJ = 0, sumD = 0;
  bool hasJ = false, hasD = false, hasCounter = false;
  const auto book = [&](const TReportCarryFenLu& line) {
    // Zero lines do not set hasJ or hasD, so a side made up of zeros counts as missing below.
    if (line.money == 0) return;
    if (line.fx == 1) {
      sumJ = addCents(sumJ, line.money);
      hasJ = true;
    } else {
      sumD = addCents(sumD, line.money);
      hasD = true;
    }
  };

  for (TReportCarryFenLu& line : doc.FenLu) {
    line.money = 0;
    line.accounded = false;
    if (line.fun.find(kCounterFunction) != std::string::npos) {
      hasCounter = true;
      continue;
    }
    line.money = amountFromText(evaluator(line.fun));
    line.accounded = true;
    book(line);
  }

  if (hasCounter) {
    for (TReportCarryFenLu& line : doc.FenLu) {
      if (line.accounded || line.fun.find(kCounterFunction) == std::string::npos) continue;
      // Lines not computed yet count with 0, so a later counterpart line sees this one.
      int64_t other = 0;
      for (const TReportCarryFenLu& o : doc.FenLu) {
        if (&o == &line) continue;
        // The opposite side adds and the line's own side subtracts: with a debit of 300 and
        // another credit of 100, a credit line gets 300 - 100 = 200, just what evens the voucher.
        other = o.fx == line.fx ? subCents(other, o.money) : addCents(other, o.money);
      }
      std::string text = line.fun;
      replaceAllText(text, kCounterCall, std::to_string(other));
      double value;
      std::string err;
      if (ExpCalc(text, value, err)) text = FloatToText15(value);
      line.accounded = true;
      line.money = amountFromText(text);
      book(line);
    }
  }

  if (!hasJ || !hasD) {
    reason = std::string("缺借贷 jie=") + flag(hasJ) + " dai=" + flag(hasD) + " N64J=" + std::to_string(sumJ) +
             " N64D=" + std::to_string(sumD);
    return false;
  }

  if (sumJ != sumD) {
    for (TReportCarryFenLu& line : doc.FenLu) {
      if (line.ac_code != "3103") continue;
      if (line.fx == 1) {
        // The other debit lines are kept and this one takes the rest: sumJ 500 with 100 on this
        // line and sumD 700 gives 700 - (500 - 100) = 300.
        line.money = subCents(sumD, subCents(sumJ, line.money));
        sumJ = sumD;
      } else {
        line.money = subCents(sumJ, subCents(sumD, line.money));
        sumD = sumJ;
      }
      break;
    }
  }

  if (sumJ != sumD) {
    reason = "借贷不平 N64J=" + std::to_string(sumJ) + " N64D=" + std::to_string(sumD);
    return false;
  }
  int32_t count = 0;
  for (const TReportCarryFenLu& line : doc.FenLu)
    if (line.money != 0) ++count;
  if (count < 2) {
    reason = "有效分录不足2条 count=" + std::to_string(count);
    return false;
  }
  // Set only on success; after a failed balance check the lines keep their computed amounts.
  doc.totalMoney = sumJ;
  return true;
}

void ReportCarryEmitLines(const TReportCarryDocument& doc, uint8_t workMonth, const TReportCarrySink& sink) {
  if (!sink) return;
  for (const TReportCarryFenLu& line : doc.FenLu)
    if (line.money != 0) sink(workMonth, line.ac_code_id, line.fx == 1 ? 1 : 2, line.money);
}
