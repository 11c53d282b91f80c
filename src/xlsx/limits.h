#pragma once
// What one workbook load may take. Workbooks come from users and other programs; past a
// limit the load fails with a clear error instead of exhausting memory or time.
#include <cstdint>

namespace VEKXlsx {

struct TXlsxReadLimits {
  uint64_t PartBytes;      // uncompressed size of one package part
  uint64_t InflatedBytes;  // all parts read in one load together
  int32_t Sheets;
  int64_t Cells;           // stored cells of the whole workbook
  int64_t StyleElements;   // elements of one list of the styles part
  int64_t SharedStrings;
};

inline constexpr TXlsxReadLimits kXlsxReadLimits{
    512ull << 20, 2ull << 30, 10000, 10'000'000, 1'000'000, 10'000'000,
};

// The positions a workbook can hold.
inline constexpr int32_t kXlsxMaxRows = 1048576;
inline constexpr int32_t kXlsxMaxCols = 16384;

// The limits in force; tests lower them to reach each one with small packages.
const TXlsxReadLimits& XlsxReadLimits();
void SetXlsxReadLimitsForTest(const TXlsxReadLimits* ALimits);  // nullptr restores

}  // namespace VEKXlsx
