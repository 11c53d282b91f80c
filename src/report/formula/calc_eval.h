#pragma once
// The one entry that evaluates every report function of a table for a report period:
// the cell results text of an ordinary table, or the list-data text of a list table
// (one row per account, list-column formulas evaluated per row). Only the account
// scene "ac_code" feeds a list here. Values come from the caller's evaluation callback.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "report/formula/calc_records.h"
#include "report/formula/formula_scan.h"

// Never raises: template and callback errors come back as ok false with the message in
// carry_msg. The request is only read.
void ReportCalcEval(TReportCalcResult& result, const TReportCalcRequest& request, const TReportEvalFunc& evalFun);

// Outside a monthly report (first = last = periodId) the amount calls get the period's
// month range before they are evaluated.
void EvalNormalFunctions(TVekArray<TPlusOneFunctionData>& calls, uint8_t first, uint8_t last, uint8_t periodId,
                         const TReportEvalFunc& evalFun);
// "index:value" pairs joined by U+E796; "0" and empty values are left out, except that
// an empty taxpayer id is written as "index:".
std::string FormatFunctionResults(TVekArray<TPlusOneFunctionData>& calls);
// Raises std::runtime_error with the user's message on a table it cannot serve.
std::string BuildListFunctionData(TPlusTableFunctions& table, const std::vector<TAcCodeOverInfo>& codes, uint8_t first,
                                  uint8_t last, uint8_t periodId, const TReportEvalFunc& evalFun);

// Rows by their listData in ascending UTF-16 code-unit order.
void sortListRows(std::vector<TFunctionListRow>& rows);

// Reads a field of the list's current row.
using TReportRowFieldGetter = std::function<std::string(std::string_view fieldName)>;

// One row per account (parents too), ordered by listData compared as UTF-16 code units;
// ties come out in the order of a plain exchange sort.
void ReportCalcFillAcCodeList(TFunctionListData& listData, const std::vector<TAcCodeOverInfo>& codes,
                              const std::vector<std::string>& formulas, std::string_view listField, uint8_t first,
                              uint8_t last, uint8_t periodId, const TReportEvalFunc& evalFun);
// $列表取数(field) and $树列表取数(field) become the row's field values (the values put in
// are not searched again); a formula then starting with a prefix is evaluated.
std::string ReplaceListFetchCalls(std::string_view formula, const TReportRowFieldGetter& getter, uint8_t first,
                                  uint8_t last, uint8_t periodId, const TReportEvalFunc& evalFun);
// "code", "id", "sn", "title"/"name", "fx" (any case, blanks around); "" otherwise.
std::string AcCodeListField(const TAcCodeOverInfo& account, std::string_view fieldName);
