#pragma once
// Report amounts are signed 64-bit cents. Sums wrap instead of overflowing: the amounts
// come from the ledger and from formulas, never trusted to stay in range.
#include <cstdint>
#include <string>

inline int64_t addCents(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t subCents(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// Cents as trace text: the integer, then the amount in yuan: "-5(-0.05元)".
std::string ReportCentsText(int64_t cents);
