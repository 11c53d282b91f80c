#pragma once
// The spreadsheet functions a formula may call by name (SUM is the only one) and the
// active sheet they read. The active sheet belongs to the calling thread, so formula
// evaluations on different threads do not see each other's sheets.
#include <cstdint>
#include <string>
#include <string_view>

namespace VEKXlsx {

class TVEKXlsxSheet;

class TVEKXlsxFunctionFuncs {
 public:
  static void SetActiveSheet(TVEKXlsxSheet* ASheet);
  static void ClearActiveSheet();
  static TVEKXlsxSheet* ActiveSheet();
  // One call text such as "SUM(A1:B3)": "" when it does not split or names no function,
  // "#VALUE!" when the function fails, else the function's result.
  static std::string AccountInRTTI(std::string_view ACode);
  // Adds the summable numbers of every stored cell in the ranges of ACode; plain numbers
  // among the arguments are ignored, a cell in two ranges counts twice.
  static bool Sum(std::string_view ACode, std::string& AResult);
};

// The leading name (letters, digits, "_") and the trimmed text inside its brackets;
// quotes (" or ') hide brackets. Anything after the matching ")" is ignored.
bool SplitFunctionCall(std::string_view AText, std::string& AName, std::string& AArgs);
// Runs the function of that name (any letter case); false with AFound false when none.
bool InvokeSpreadsheetFunction(std::string_view AName, std::string_view AArgs, std::string& AResult, bool& AFound);

// Stored cells that SUM has looked at on this thread.
uint64_t SumCellVisitsForTest();

}  // namespace VEKXlsx
