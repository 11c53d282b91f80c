#pragma once
// The compact "~2" balance text: one row per account with up to twelve values, each row
// optionally followed by auxiliary parts. Plain functions without state.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One auxiliary part of a row; v holds d1, d2, d3, e1, e2, e3, f1, f2, f3.
struct TBeginNewAAux {
  int32_t aux_type = 0;
  int32_t item_id = 0;
  std::string item_name;
  int32_t fa_years = 0;
  int32_t fa_code1602_id = 0;
  int32_t fa_expense_id = 0;
  int64_t fa_accum = 0;
  std::array<int64_t, 9> v{};
  bool operator==(const TBeginNewAAux&) const = default;
};

// One account row; data[0..11] are the slots 1..12 (d1..d4, e1..e4, f1..f4).
struct TBeginNewARow {
  int32_t code_id = 0;
  std::string code;
  uint64_t code_sn = 0;
  std::array<int64_t, 12> data{};
  std::vector<TBeginNewAAux> aux;
  bool operator==(const TBeginNewARow&) const = default;
};

std::string BeginNewARowsToText(const std::vector<TBeginNewARow>& rows);
// Empties rows first; false (no rows) when the text does not begin with "~2" after blanks
// and tabs. Serials of 2^63 + 2 and above read back as 2^63 - 1.
bool BeginNewATextToRows(std::string_view text, std::vector<TBeginNewARow>& rows);
// True when the text, trimmed of white space and control characters, begins with "~2".
bool IsBeginNewAText(std::string_view text);
// Exactly 15 texts: id, code, serial (unsigned), then slots 1..12 ("" for a zero value).
std::vector<std::string> BeginNewARowToStrings(const TBeginNewARow& row);

// Lets the data cache decode "~2" texts when it stages opening balances.
void InstallBeginNewATextHook();
