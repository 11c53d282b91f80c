#pragma once
// Period-end carry-forward templates (for example income and expenses into the year's
// profit) evaluated on the report snapshot: each line's amount comes from its formula,
// lines with $凭证对方分录合计() take the total of the other lines, the first "3103"
// line balances the voucher, and the balanced lines are handed to a sink. Nothing is posted.
#include <cstdint>
#include <functional>
#include <string>

#include "report/formula/calc_records.h"

// Adds one carry-forward line to the snapshot: side 1 debit, 2 credit.
using TReportCarrySink = std::function<void(uint8_t month, int32_t codeId, uint8_t side, int64_t amount)>;

// Evaluates, completes and balances one template in place (lines' money and accounded,
// the document's totalMoney). False with the reason when the template does not apply
// or does not balance. A value counts only as a whole number: a fraction, an exponent or
// no number at all counts as 0. moneyDigits is the book's
// places of money: amounts are already in that unit and are not scaled.
bool ReportCarryBalance(TReportCarryDocument& doc, uint8_t workMonth, uint8_t moneyDigits,
                        const TReportEvalFunc& evaluator, std::string& reason);
// The sink gets every line whose money is not 0, in order: side 1 for fx 1, else 2.
void ReportCarryEmitLines(const TReportCarryDocument& doc, uint8_t workMonth, const TReportCarrySink& sink);
