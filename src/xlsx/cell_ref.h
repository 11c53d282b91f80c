#pragma once
// Column letters and the "A1" form of cell references. Rows and columns count from 1.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/vek_array.h"
#include "page/model/value_types.h"

namespace VEKXlsx {

// Bijective base 26: 1 "A", 26 "Z", 27 "AA", 16384 "XFD"; 0 or below gives "".
std::string ColIndexToLetters(int32_t ACol);
// a-z count as A-Z, every other character is skipped; wraps in unsigned 32-bit arithmetic,
// so a long run of letters can come out at or below 0.
int32_t LettersToColIndex(std::string_view AText);
// Trimmed and upper-cased; the leading letters give the column (0 without letters), the
// whole rest the row, which is 1 when the rest is empty or no integer ("A1B" is A1).
void ParseCellRef(std::string_view AText, int32_t& ARow, int32_t& ACol);
// "Sheet1!$B$3" gives "B3".
std::string StripSheetAndDollar(std::string_view AText);
// "3:7" for row 3, column 7.
std::string RowColKey(int32_t ARow, int32_t ACol);
// Fills AList (emptied first) with one normalised area per comma-separated reference or
// range whose numbers are all above 0; other pieces are skipped silently.
void ParseRangeList(std::string_view AText, TVekArray<TIntegerArea>& AList);

}  // namespace VEKXlsx
