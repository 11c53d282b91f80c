#pragma once
// The report functions a report table calls by name ($借方发生额(1001,1-3)), their
// numeric ids, and the report period id (one byte naming the months a report covers).
// Everything else in the report units dispatches on the id, never on the name.
//
// The table is built once, on first use, and only read afterwards: safe from any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

struct TFunctionMethod {
  std::string functionName;  // without prefix and blanks
  int32_t FunID = 0;         // never 0 in the table
  std::string functionTips;  // may be empty
};

// Name (exact, case-sensitive) -> entry.
const std::unordered_map<std::string, TFunctionMethod>& ReportFunctionTable();

// The id of the function a call text names, -1 when none. One prefix character is
// dropped before anything is trimmed, so a leading blank gives -1; the text is cut at
// the first ASCII "(", or failing that at the first "（".
int32_t GetFunctionId(std::string_view callText);

// "$", "&", "＄" and "＆".
bool IsFunctionPrefix(char32_t ch);
// CJK ideographs U+4E00..U+9FA5, ASCII letters, digits and "_".
bool IsFunctionNameChar(char32_t ch);

// Months of a period id: 1..12 that month, 21..24 the quarters, 31 the first half
// year, 32 the whole year; 0 for any other id.
uint8_t ReportPeriodFirstMonth(uint8_t periodId);
uint8_t ReportPeriodLastMonth(uint8_t periodId);
// "本月"/"本期"/"本年" and "月报"/"季报"/"半年报"/"年报"; empty for an invalid id.
std::string ReportPeriodThisText(uint8_t periodId);
std::string ReportPeriodKindText(uint8_t periodId);
