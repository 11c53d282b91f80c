#pragma once
// Rules of the simple fixed-asset mode shared by the voucher worker and the cache: the trace
// text that records where a fixed-asset ledger came from ("src:doc|doc:812|info:3051|
// year:2024", fields in any order, any missing), whether the mode is on, whether an account
// code belongs to the fixed assets, which movement types count to cost or depreciation, the
// tests on entry amounts, and the escaping of ledger texts for JSON.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct TFaLedgerTrace {
  std::string src;  // "doc" (from a voucher) or "begin" (from the opening balances)
  int64_t doc = 0;
  int64_t info = 0;
  int32_t year = 0;
  void init() { *this = TFaLedgerTrace(); }
};

// The value after the first name + ":" (case-sensitive, anywhere in the text) up to the next
// "|"; empty when the name is missing.
std::string faTraceField(std::string_view text, std::string_view name);
// Numbers that are not integers read 0.
TFaLedgerTrace parseFaLedgerTrace(std::string_view text);
// Off when the book retired the mode; otherwise on unless the setting is present and "0".
bool shopUseSimpleFaDepRule(int32_t retired, const std::string& setting, bool present);

// Yields the parent code's id, the code's "is_fixed_assets" value and a text; false when the
// code is unknown.
using TFaCodeResolver = std::function<bool(int32_t id, int32_t& parentId, int32_t& isFixedAssets, std::string& text)>;
// The code, or its nearest ancestor marked 1 to 4, is marked 1 (at most 16 look-ups).
bool faCodeChainIsFixedAsset(int32_t id, const TFaCodeResolver& resolver);

bool faMvCountsToOriginal(int64_t mvType);  // 2, 4, 5, 6
bool faMvCountsToAccum(int64_t mvType);     // 1, 3
bool faIsDecreaseEntry(int64_t debit, int64_t credit);
bool faIsNegativeDebit(int64_t debit);
int64_t faDecreaseAmount(int64_t debit, int64_t credit);
bool faNeedManualDepConfirm(int32_t isFixedAssets, int64_t debit, int64_t credit);
bool faEntryTouchesKind(int32_t isFixedAssets, int64_t debit, int64_t credit);

// The text inside a JSON string: backslash and double quote escaped, a CR LF pair, a CR and
// an LF each one blank, the other control characters as \u00XX.
std::string escapeJsonText(std::string_view text);
