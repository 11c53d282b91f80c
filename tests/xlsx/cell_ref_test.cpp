/*
 * Checks the conversion between cell addresses as text and row and column numbers counted from 1,
 * from single columns up to comma-separated lists of ranges. Malformed input is not reported as an
 * error: it comes back as column 0, as row 1 or as a dropped item, and the tables pin down which.
 */
#include <gtest/gtest.h>

#include "xlsx/cell_ref.h"

using namespace VEKXlsx;

// Letters act as digits 1 to 26 with no zero, so Z (26) is followed by AA (26 + 1), and XFD is
// 24*676 + 6*26 + 4 = 16384.
TEST(CellRef, ColumnLetters) {
  const struct {
    int32_t col;
    const char* letters;
  } cases[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}, {0, ""}, {-5, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(ColIndexToLetters(c.col), c.letters) << c.col;
    // Columns below 1 have no letters, and "" reads back as 0, so -5 could not make the round
    // trip.
    if (c.col > 0) {
      EXPECT_EQ(LettersToColIndex(c.letters), c.col) << c.letters;
    }
  }
  EXPECT_EQ(LettersToColIndex("xfd"), 16384);
  EXPECT_EQ(LettersToColIndex("A-B"), 28);  // other characters are skipped
  EXPECT_EQ(LettersToColIndex(""), 0);
  // Eight Z's pass 2^32 and wrap (in unsigned arithmetic, clean under UBSan) below zero.
  EXPECT_LT(LettersToColIndex("ZZZZZZZZ"), 0);
  EXPECT_EQ(LettersToColIndex("ZZZZZZZZZZZZZZZZZZZZ"),
            static_cast<int32_t>(static_cast<uint32_t>(LettersToColIndex("ZZZZZZZZZZZZZZZZZZZ")) * 26u + 26u));
}

TEST(CellRef, ParseCellRef) {
  const struct {
    const char* text;
    int32_t row, col;
  } cases[] = {
      {"B7", 7, 2},      {"C", 1, 3},           {"12", 12, 0},  {"A1B", 1, 1},    {"  a12  ", 12, 1},
      {"xfd1048576", 1048576, 16384}, {"A2000000000", 2000000000, 1}, {"1A", 1, 0}, {"", 1, 0},
      {"A99999999999", 1, 1},  // no 32-bit integer: row 1
  };
  for (const auto& c : cases) {
    // No case expects -1, so an output left unwritten would show.
    int32_t r = -1, col = -1;
    ParseCellRef(c.text, r, col);
    EXPECT_EQ(r, c.row) << c.text;
    EXPECT_EQ(col, c.col) << c.text;
  }
  EXPECT_EQ(StripSheetAndDollar(" Sheet1! $B$3 "), "B3");
  EXPECT_EQ(StripSheetAndDollar("$A$1"), "A1");
  EXPECT_EQ(StripSheetAndDollar("a!b!C2"), "b!C2");
  EXPECT_EQ(RowColKey(3, 7), "3:7");
}

TEST(CellRef, ParseRangeList) {
  auto areas = [](const char* text) {
    TVekArray<TIntegerArea> list;
    list.Initialize();
    ParseRangeList(text, list);
    std::string out;
    for (const TIntegerArea& a : list.values())
      out += (a.enable ? "" : "!") + std::to_string(a.left) + "," + std::to_string(a.top) + "-" +
             std::to_string(a.right) + "," + std::to_string(a.bottom) + ";";
    list.Finalize();
    return out;
  };
  // Corners are put in order, a single cell becomes a range of one, the empty item is skipped, and
  // X, having no row, gets row 1.
  EXPECT_EQ(areas("B2:A1,C3,,X"), "1,1-2,2;3,3-3,3;24,1-24,1;");
  EXPECT_EQ(areas("$A$1:$B$2"), "1,1-2,2;");
  // Only the last item survives: 5 and 1A have no column, A0 has row 0, and one bad corner drops
  // its whole range.
  EXPECT_EQ(areas("5,A0,1A:B2,b3:a1"), "1,1-2,3;");
  EXPECT_EQ(areas(""), "");
}
