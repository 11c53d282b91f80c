/*
 * Splits a call text into name and arguments, looks the name up in a small table and runs the
 * function found there. Sum parses its arguments into areas, visits the stored cells of the active
 * sheet in each one and returns the total as text. SetActiveSheet has to be called on the same
 * thread beforehand, because without a sheet Sum fails with "#VALUE!".
 */
#include "xlsx/functions.h"

#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "xlsx/cell_ref.h"
#include "xlsx/math_expr.h"
#include "xlsx/sheet.h"

namespace VEKXlsx {
namespace {

// Only a pointer is kept, so the sheet must stay alive until ClearActiveSheet or the next
// SetActiveSheet.
thread_local TVEKXlsxSheet* tActiveSheet = nullptr;
thread_local uint64_t tSumVisits = 0;

bool isNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

using TSpreadsheetFunction = bool (*)(std::string_view, std::string&);

// A further function needs a row here with the same signature; the lookup ignores letter case.
constexpr struct {
  std::string_view name;
  TSpreadsheetFunction function;
} kRegistry[] = {{"Sum", &TVEKXlsxFunctionFuncs::Sum}};

// A range list that is always finalised.
struct TAreaList {
  TVekArray<TIntegerArea> list;
  TAreaList() { list.Initialize(); }
  ~TAreaList() { list.Finalize(); }
};

}  // namespace

void TVEKXlsxFunctionFuncs::SetActiveSheet(TVEKXlsxSheet* ASheet) { tActiveSheet = ASheet; }
void TVEKXlsxFunctionFuncs::ClearActiveSheet() { tActiveSheet = nullptr; }
TVEKXlsxSheet* TVEKXlsxFunctionFuncs::ActiveSheet() { return tActiveSheet; }

bool SplitFunctionCall(std::string_view AText, std::string& AName, std::string& AArgs) {
  AName.clear();
  AArgs.clear();
  const std::string_view t = TrimBlanks(AText);
  std::size_t i = 0;
  while (i < t.size() && isNameChar(t[i])) ++i;
  if (i >= t.size()) return false;
  const std::size_t nameEnd = i;
  while (i < t.size() && static_cast<unsigned char>(t[i]) <= 0x20) ++i;
  if (i >= t.size() || t[i] != '(') return false;
  const std::size_t open = i;
  int64_t depth = 0;
  bool quoted = false;
  // Depth returns to 0 at the partner of the first "(", so in "SUM((1),2)" the inner ")" does not
  // end the arguments.
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '"' || c == '\'') quoted = !quoted;
    else if (!quoted && c == '(') ++depth;
    else if (!quoted && c == ')' && --depth == 0) break;
  }
  if (i >= t.size()) return false;
  AName = std::string(t.substr(0, nameEnd));
  AArgs = std::string(TrimBlanks(t.substr(open + 1, i - open - 1)));
  // A text that starts with "(" has no name and fails here, with AArgs already filled.
  return !AName.empty();
}

bool InvokeSpreadsheetFunction(std::string_view AName, std::string_view AArgs, std::string& AResult, bool& AFound) {
  AResult.clear();
  AFound = false;
  for (const auto& entry : kRegistry)
    if (asciiSameText(entry.name, AName)) {
      // Set before the call, so that a false result from a function that exists differs from an
      // unknown name; AccountInRTTI turns the first into "#VALUE!" and the second into "".
      AFound = true;
      return entry.function(AArgs, AResult);
    }
  return false;
}

std::string TVEKXlsxFunctionFuncs::AccountInRTTI(std::string_view ACode) {
  std::string name, args, result;
  if (!SplitFunctionCall(ACode, name, args)) return {};
  bool found = false;
  const bool ok = InvokeSpreadsheetFunction(name, args, result, found);
  if (!found) return {};
  return ok ? result : std::string("#VALUE!");
}

bool TVEKXlsxFunctionFuncs::Sum(std::string_view ACode, std::string& AResult) {
  TVEKXlsxSheet* sheet = tActiveSheet;
  if (!sheet) {
    AResult = "#VALUE!";
    return false;
  }
  TAreaList areas;
  ParseRangeList(ACode, areas.list);
  double sum = 0;
  int64_t numbers = 0, blanks = 0;
  for (const TIntegerArea& a : areas.list.values()) {
    if (!a.enable) continue;
    // Positions without a stored cell add nothing and count as blanks.
    int64_t found = 0;
    sheet->VisitStoredTextsIn(a.top, a.left, a.bottom, a.right, [&](const TVEKXlsxCellText& cell) {
      ++tSumVisits;
      double v;
      if (TVEKXlsxSheet::IsSummableCell(cell, v)) {
        sum += v;
        ++found;
      }
      return true;
    });
    numbers += found;
    // Whatever was not summed counts as blank, stored texts included: A1:B3 with 4 numbers gives 3
    // * 2 - 4 = 2. The 64-bit factors keep large ranges from overflowing.
    blanks += (int64_t(a.bottom) - a.top + 1) * (int64_t(a.right) - a.left + 1) - found;
  }
  AResult = FormatMathNumber(sum);
  WriteLog("excel璁＄畻璋冭瘯 SUM鏈夋晥鏁板瓧=" + std::to_string(numbers) + " 绌烘牸鏁?" + std::to_string(blanks) +
               " 缁撴灉=" + AResult,
           "excel璁＄畻璋冭瘯", 2);
  return true;
}

uint64_t SumCellVisitsForTest() { return tSumVisits; }

}  // namespace VEKXlsx
