// Report plug-in lists and the report view year: fronts to the cache views.
#include <string>

#include "cache/views/cash_data_views.h"
#include "runtime/int_text.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"
#include "sheet/grid/excel_report.h"
#include "builtins/builtin_groups.h"

namespace {
// May be null, so each caller tests the pointer it loaded instead of loading it a second time.
TCashDataViews* reportViews() { return g_cashDataViews.load(); }

// A value outside 0 to 255 becomes 0 instead of losing its high bits: 300 gives 0, where a bare
// cast would give 44.
uint8_t byteArg(const std::vector<std::string>& a, size_t i) {
  const int32_t v = builtinInt(a, i, 0);
  return v >= 0 && v <= 255 ? uint8_t(v) : 0;
}

void plusSoftList(std::string& result, TFunction* func, const std::string& text) {
  const std::vector<std::string> a = builtinArgs(func, text);
  // Set before the guards, so too few arguments or missing views still give the page a valid empty
  // list.
  result = "[]";
  TCashDataViews* v = reportViews();
  if (a.size() < 2 || !v) return;
  // The view takes the two values in the opposite order to the script call.
  result = v->buildPlusSoftListJson(byteArg(a, 1), byteArg(a, 0));
}

void resolvePlusId(std::string& result, TFunction* func, const std::string& text) {
  const std::vector<std::string> a = builtinArgs(func, text);
  // The answer when the arguments or the views are missing, so the page still gets a number.
  result = "0";
  TCashDataViews* v = reportViews();
  if (a.size() < 3 || !v) return;
  result = std::to_string(v->resolveReportPlusId(builtinInt(a, 0), builtinInt(a, 1), byteArg(a, 2)));
}

void resolveCurrentPlusId(std::string& result, TFunction* func, const std::string& text) {
  const std::vector<std::string> a = builtinArgs(func, text);
  result = "0";
  TCashDataViews* v = reportViews();
  if (a.empty() || !v) return;
  result = std::to_string(v->resolveCurrentReportPlusId(builtinInt(a, 0), builtinInt(a, 1)));
}

void filterByPeriod(std::string& result, TFunction* func, const std::string& text) {
  const std::vector<std::string> a = builtinArgs(func, text);
  result = "[]";
  TCashDataViews* v = reportViews();
  if (a.size() < 2 || !v) return;
  result = v->filterPlusListJsonByPeriod(a[0], byteArg(a, 1));
}

void prepareViewYear(std::string&, TFunction* func, const std::string& text) {
  const std::vector<std::string> a = builtinArgs(func, text);
  TCashDataViews* v = reportViews();
  if (a.empty() || !v) return;
  const int32_t year = builtinInt(a, 0);
  std::string tables(TrimBlanks(builtinArg(a, 1)));
  // A blank or missing table list falls back to these two tables.
  if (tables.empty()) tables = "plus_table_data,ac_over";
  // A year that does not fit 16 bits is passed as 0: 70000 would otherwise wrap to 4464. The last
  // flag is off only when the third argument is "0" after trimming.
  v->prepareReportViewYear(year >= 0 && year <= 0xFFFF ? uint16_t(year) : 0, tables,
                           TrimBlanks(builtinArg(a, 2)) != "0");
}
// The grid's cached period results belong to the view year; the next calculation must use the
// work year again.
void clearViewYear(std::string&, TFunction*, const std::string&) {
  // The manager, the grid or its report driver may be missing; the view year below is cleared in
  // each of these cases.
  if (TExcelManager* manager = ExcelManager())
    if (const std::shared_ptr<TExcel> grid = manager->curExcel())
      if (TExcelReportDriver* report = grid->reportDriver()) report->clearWorkPeriodEvalCache();
  if (TCashDataViews* v = reportViews()) v->clearReportViewYear();
}
}  // namespace

std::vector<TBuiltinEntry> reportPlusBuiltins() {
  return {
      {fn_GetPlusSoftList, &plusSoftList},
      {fn_resolveReportPlusId, &resolvePlusId},
      {fn_resolveCurrentReportPlusId, &resolveCurrentPlusId},
      {fn_filterPlusListByPeriod, &filterByPeriod},
      {fn_prepareReportViewYear, &prepareViewYear},
      {fn_clearReportViewYear, &clearViewYear},
  };
}
