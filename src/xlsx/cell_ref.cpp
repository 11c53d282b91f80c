/*
 * Converts between column numbers and letters and turns reference text into row and column numbers
 * or areas. The range parser removes dollar signs, splits at the colon and hands both ends to the
 * single-cell parser. A column or row at or below 0 marks text that is no usable reference, and
 * callers test for that.
 */
#include "xlsx/cell_ref.h"

#include <algorithm>

#include "runtime/int_text.h"
#include "runtime/strings.h"

namespace VEKXlsx {

std::string ColIndexToLetters(int32_t ACol) {
  std::string out;
  // There is no zero digit, hence the minus 1: 28 gives 27 % 26 = 1, "B", then 27 / 26 = 1, "A",
  // so "AB".
  while (ACol > 0) {
    out.insert(out.begin(), static_cast<char>('A' + (ACol - 1) % 26));
    ACol = (ACol - 1) / 26;
  }
  return out;
}

int32_t LettersToColIndex(std::string_view AText) {
  uint32_t result = 0;
  for (char c : AText) {
    c = asciiUpperChar(c);
    // "AB" runs 1, then 1 * 26 + 2 = 28.
    if (c >= 'A' && c <= 'Z') result = result * 26u + static_cast<uint32_t>(c - 'A' + 1);
  }
  return static_cast<int32_t>(result);
}

void ParseCellRef(std::string_view AText, int32_t& ARow, int32_t& ACol) {
  const std::string_view t = TrimBlanks(AText);
  // A leading dollar sign stops the letter scan at once and gives column 0, so "$B$3" has to be
  // stripped before it comes here.
  std::size_t i = 0;
  while (i < t.size() && ((t[i] >= 'A' && t[i] <= 'Z') || (t[i] >= 'a' && t[i] <= 'z'))) ++i;
  ACol = LettersToColIndex(t.substr(0, i));
  ARow = TextToInt32Def(t.substr(i), 1);
}

std::string StripSheetAndDollar(std::string_view AText) {
  std::string_view t = TrimBlanks(AText);
  if (const std::size_t bang = t.find('!'); bang != std::string_view::npos) t = TrimBlanks(t.substr(bang + 1));
  std::string out;
  out.reserve(t.size());
  for (char c : t)
    if (c != '$') out.push_back(c);
  return out;
}

std::string RowColKey(int32_t ARow, int32_t ACol) { return std::to_string(ARow) + ":" + std::to_string(ACol); }

void ParseRangeList(std::string_view AText, TVekArray<TIntegerArea>& AList) {
  AList.Clear();
  for (const std::string& item : splitAtChar(AText, ',')) {
    std::string piece;
    for (char c : item)
      if (c != '$') piece.push_back(c);
    piece = asciiUpperCase(piece);
    TIntegerArea area;
    area.enable = true;
    const std::size_t colon = piece.find(':');
    if (colon == std::string::npos) {
      int32_t r = 0, c = 0;
      ParseCellRef(piece, r, c);
      if (r > 0 && c > 0) {
        area.left = area.right = c;
        area.top = area.bottom = r;
        AList.Add(area);
      }
    } else {
      int32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
      ParseCellRef(std::string_view(piece).substr(0, colon), r1, c1);
      ParseCellRef(std::string_view(piece).substr(colon + 1), r2, c2);
      // Corners may come in either order: "$C$5:A2" gives left 1, right 3, top 2, bottom 5. "5:7"
      // has no letters, so its columns are 0 and it is dropped.
      if (r1 > 0 && c1 > 0 && r2 > 0 && c2 > 0) {
        area.left = std::min(c1, c2);
        area.right = std::max(c1, c2);
        area.top = std::min(r1, r2);
        area.bottom = std::max(r1, r2);
        AList.Add(area);
      }
    }
  }
}

}  // namespace VEKXlsx
