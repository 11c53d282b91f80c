/*
 * Tests the in-memory sheet on its own, with no file involved: defaults, unit conversions,
 * borders, colours, merges, formulas and the storage of cells that lie far apart. Small cases run
 * from a table, each on a new sheet. The larger tests hold the sheet against something plainer:
 * TDenseSheet, which keeps a slot per position, or a linear scan over the merged areas. In the
 * dense comparison random steps go to both sides in the same order and the visible state is
 * compared after each, so a difference shows up at the step that caused it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>

#include "page/model/color.h"
#include "xlsx/sheet.h"

using namespace VEKXlsx;

namespace {

// Takes the column before the row, left then top, while the sheet's own methods take row before
// column.
TIntegerArea area(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  TIntegerArea a;
  a.enable = true;
  a.left = left, a.top = top, a.right = right, a.bottom = bottom;
  return a;
}

// Lists positions in the order ForEachCell delivers them, which the tests expect to be row by row
// and by column within a row.
std::vector<std::pair<int32_t, int32_t>> visitOrder(TVEKXlsxSheet& s) {
  std::vector<std::pair<int32_t, int32_t>> out;
  s.ForEachCell([&](TVEKXlsxCell& c) { out.push_back({c.Row, c.Col}); });
  return out;
}

}  // namespace

TEST(Sheet, ModelCases) {
  const struct {
    const char* name;
    std::function<void(TVEKXlsxSheet&)> check;
  } cases[] = {
      {"new sheet defaults",
       [](TVEKXlsxSheet& s) {
         EXPECT_EQ(s.RowCount(), 0);
         EXPECT_EQ(s.ColCount(), 0);
         // The default height of 15 points is 15 * 96 / 72 = 20 pixels. The default width of 8.43
         // characters is 8.43 * 7 + 5, about 64 pixels.
         EXPECT_EQ(s.GetRowHeightPx(7), 20);
         EXPECT_EQ(s.GetColWidthPx(3), 64);
         EXPECT_FLOAT_EQ(s.DefaultColWidthChar(), 8.43f);
         TVEKXlsxCell c;
         // A miss still fills the record with the position asked for and the default look, so
         // callers can use it without a branch.
         EXPECT_FALSE(s.TryGetCell(2, 3, c));
         EXPECT_EQ(c.Row, 2);
         EXPECT_EQ(c.FontName, "Calibri");
       }},
      {"a value creates one default cell and the extent",
       [](TVEKXlsxSheet& s) {
         s.SetCellValue(3, 2, " x ");
         EXPECT_EQ(s.RowCount(), 3);
         EXPECT_EQ(s.ColCount(), 2);
         TVEKXlsxCell c;
         ASSERT_TRUE(s.TryGetCell(3, 2, c));
         EXPECT_EQ(c.Value, " x ");
         EXPECT_FLOAT_EQ(c.FontSize, 11);
         EXPECT_EQ(c.FontColor, 0xFF000000u);
         EXPECT_EQ(c.NegativeColor, 0xFFFF0000u);
         EXPECT_EQ(c.TextAlign, xdl_topLeft);
         EXPECT_EQ(c.DecimalPlaces, 2);
         // GetCellValueAt trims what it returns; the stored value keeps its blanks.
         EXPECT_EQ(s.GetCellValueAt(3, 2), "x");
         EXPECT_EQ(s.GetCellFontName(10, 10), "Calibri");  // reads create nothing
         EXPECT_EQ(s.StoredCellCount(), 1);
         EXPECT_EQ(s.RowCount(), 3);
         // Positions below 1 are ignored without an error, and column 5 does not widen the extent
         // either.
         s.SetCellValue(0, 5, "nowhere");
         s.SetCellFontBold(5, -1, true);
         EXPECT_EQ(s.StoredCellCount(), 1);
         EXPECT_EQ(s.ColCount(), 2);
       }},
      {"column widths in pixels",
       [](TVEKXlsxSheet& s) {
         s.SetColWidthPx(1, 64);
         // The way back from pixels is (64 - 5) / 7: 5 pixels of padding, 7 per character.
         EXPECT_FLOAT_EQ(s.GetColWidth(1), 59.0f / 7);
         EXPECT_EQ(s.GetColWidthPx(1), 64);
         // 3 pixels are less than the padding, so no width is left and the entry goes away instead
         // of being stored as 0.
         s.SetColWidthPx(1, 3);
         EXPECT_EQ(s.GetColWidth(1), 0);
         EXPECT_EQ(s.ColWidths().Count(), 0);
         s.SetRowHeightPx(2, 40);
         EXPECT_FLOAT_EQ(s.GetRowHeight(2), 30);
         // A NaN height removes the 30 points set just before.
         s.SetRowHeight(2, std::numeric_limits<float>::quiet_NaN());
         EXPECT_EQ(s.RowHeights().Count(), 0);
       }},
      {"unit conversions",
       [](TVEKXlsxSheet&) {
         EXPECT_EQ(PtToPx(10.5f, 96), 14);
         EXPECT_EQ(PtToPx(0.375f, 96), 0);   // 0.5 goes to the even neighbour
         EXPECT_EQ(PtToPx(1.125f, 96), 2);   // 1.5 likewise
         // A resolution of 0 or below is read as 96, here and for PxToPt below, where 20 * 72 / 96
         // = 15.
         EXPECT_EQ(PtToPx(10.5f, 0), 14);
         // Results too large for an int32_t stop at its ends, and NaN gives 0; a plain cast would
         // be undefined for such values.
         EXPECT_EQ(PtToPx(1e30f, 96), INT32_MAX);
         EXPECT_EQ(ColCharsToPx(8.43f, 0), 64);
         EXPECT_EQ(ColCharsToPx(1e30f, 7), INT32_MAX);
         EXPECT_EQ(ColCharsToPx(-1e30f, 7), INT32_MIN);
         EXPECT_EQ(ColCharsToPx(std::numeric_limits<float>::quiet_NaN(), 7), 0);
         EXPECT_EQ(PxToColChars(0, 7), 0);
         EXPECT_FLOAT_EQ(PxToPt(20, -3), 15);
         EXPECT_FLOAT_EQ(PtToPxExact(10.5f, 96), 14);
       }},
      {"border sides",
       [](TVEKXlsxSheet& s) {
         // An empty colour text gives black, and setting a colour on a side without width gives it
         // width 1. Setting the width to 0 clears the colour again.
         s.SetCellBorderTopColor(1, 1, "");
         TVEKBorder b = s.GetCellBorder(1, 1);
         EXPECT_EQ(b.top.Width, 1);
         EXPECT_EQ(b.top.Color, 0xFF000000u);
         s.SetCellBorderTopWidth(1, 1, 0);
         b = s.GetCellBorder(1, 1);
         EXPECT_EQ(b.top.Width, 0);
         EXPECT_EQ(b.top.Color, 0u);
         TVEKBorder given;
         // A width without a colour takes black, so a visible side does not end up transparent.
         given.left.Width = 2;
         given.right.Color = 0xFF123456;  // no width: reset
         s.SetCellBorder(1, 1, given);
         b = s.GetCellBorder(1, 1);
         EXPECT_EQ(b.left.Color, 0xFF000000u);
         EXPECT_EQ(b.right.Color, 0u);
         EXPECT_EQ(s.GetCellBorderLeftColor(1, 1), ColorToRGBAText(0xFF000000));
         // No cell exists at 4, 4; the getter answers black for it.
         EXPECT_EQ(s.GetCellBorderBottomColor(4, 4), ColorToRGBAText(0xFF000000));
       }},
      {"colours as text",
       [](TVEKXlsxSheet& s) {
         EXPECT_EQ(s.GetCellBackgroundColor(1, 1), ColorToRGBAText(0xFFFFFFFF));
         s.SetCellBackgroundColor(1, 1, "#FF0000");
         EXPECT_EQ(s.GetCellBackgroundColor(1, 1), ColorToRGBAText(0xFFFF0000));
         // Blank text stores 0, meaning no background. The first line of this case shows that a
         // cell without one reads as white.
         s.SetCellBackgroundColor(1, 1, "  ");
         EXPECT_EQ(s.Cell(1, 1).BackgroundColor, 0u);
         s.SetCellFontColor(1, 1, "rgb(0,0,255)");
         EXPECT_EQ(s.Cell(1, 1).FontColor, 0xFF0000FFu);
         EXPECT_EQ(s.GetCellNegativeColor(1, 1), ColorToRGBAText(0xFFFF0000));
         // Blank names and sizes below zero fall back to the defaults, Calibri and 11.
         s.SetCellFontName(1, 1, " ");
         EXPECT_EQ(s.GetCellFontName(1, 1), "Calibri");
         s.SetCellFontSize(1, 1, -2);
         EXPECT_FLOAT_EQ(s.GetCellFontSize(1, 1), 11);
         // 16 pixels * 72 / 96 = 12 points.
         s.SetCellFontSizePx(1, 1, 16);
         EXPECT_FLOAT_EQ(s.GetCellFontSize(1, 1), 12);
         EXPECT_FLOAT_EQ(s.GetCellFontSizePx(1, 1), 16);
       }},
      {"row count -1 raises, 0 empties",
       [](TVEKXlsxSheet& s) {
         s.SetCellValue(2, 2, "a");
         s.SetRowHeight(2, 30);
         s.AddMerge(area(1, 1, 2, 2));
         s.SetFreezeRow(1);
         try {
           s.SetRowCount(-1);
           FAIL();
         } catch (const std::runtime_error& e) {
           EXPECT_STREQ(e.what(), "Rows must be >= 0, got -1");
         }
         // The refused count left the two rows in place, so the check comes before the change.
         EXPECT_EQ(s.RowCount(), 2);
         EXPECT_THROW(s.SetColCount(-3), std::runtime_error);
         // No row is left to hold a cell, a height, a merge or a freeze line, so they go together.
         // The column count is separate and stays at 2.
         s.SetRowCount(0);
         EXPECT_EQ(s.StoredCellCount(), 0);
         EXPECT_EQ(s.RowHeights().Count(), 0);
         EXPECT_EQ(s.Merges().Count(), 0);
         EXPECT_EQ(s.FreezeRow(), 0);
         EXPECT_EQ(s.ColCount(), 2);
       }},
      {"merges",
       [](TVEKXlsxSheet& s) {
         s.AddMerge(area(1, 1, 3, 3));
         TIntegerArea second = area(1, 1, 3, 3);
         // The flag marks the second of two equal areas, so the lookup below can tell which one
         // was found.
         second.enable = false;
         s.AddMerge(second);
         TIntegerArea found;
         ASSERT_TRUE(s.FindMergeAt(2, 2, found));
         EXPECT_TRUE(found.enable);  // the first one
         EXPECT_TRUE(s.IsMergeAnchor(1, 1));
         EXPECT_FALSE(s.IsMergeAnchor(2, 2));
         EXPECT_FALSE(s.FindMergeAt(4, 1, found));
         s.SetCellValue(1, 1, "anchor");
         s.SetCellValue(2, 2, "covered");
         s.PruneNonAnchorMergeCells();
         EXPECT_TRUE(s.HasCell(1, 1));
         EXPECT_FALSE(s.HasCell(2, 2));
         // Pruning removes the covered cell but does not shrink the extent.
         EXPECT_EQ(s.RowCount(), 2);
       }},
      {"a callback cannot move a cell",
       [](TVEKXlsxSheet& s) {
         s.SetCellValue(2, 3, "v");
         // The record handed to the callback is written back under the position it came from, so
         // the new value is kept and the new Row and Col are ignored.
         s.ForEachCell([](TVEKXlsxCell& c) {
           c.Row = 0;
           c.Col = 9;
           c.Value = "changed";
         });
         EXPECT_EQ(s.GetCellValue(2, 3), "changed");
         EXPECT_EQ(s.StoredCellCount(), 1);
       }},
      {"formulas set and cleared",
       [](TVEKXlsxSheet& s) {
         s.SetCellValue(1, 1, "5");
         s.SetCellFunction(1, 1, "=A2+1");
         // Setting a formula drops the old value, and the display text shows the formula until
         // there is a result.
         EXPECT_EQ(s.GetCellValue(1, 1), "");
         EXPECT_EQ(s.GetCellDisplayValue(1, 1), "=A2+1");
         TVEKXlsxCell c = s.Cell(1, 1);
         c.Value = "7";
         c.Calculated = true;
         s.SetCell(1, 1, c);
         // A blank formula removes the formula but keeps its last result as an ordinary value, no
         // longer marked as calculated.
         s.SetCellFunction(1, 1, "  ");
         EXPECT_EQ(s.GetCellValue(1, 1), "7");
         EXPECT_FALSE(s.Cell(1, 1).Calculated);
         s.SetCellValue(1, 2, "$列表取数(1)");
         s.SetCellFunction(1, 2, "");
         // Text written as a value that begins with $ still reads as the cell's formula after an
         // empty formula has been set.
         EXPECT_EQ(s.GetCellFunction(1, 2), "$列表取数(1)");
       }},
      {"summable numbers",
       [](TVEKXlsxSheet& s) {
         double v;
         // Blanks are trimmed and the comma counts as a decimal point.
         s.SetCellValue(1, 1, " 2,5 ");
         EXPECT_TRUE(s.TryGetSummableNumeric(1, 1, v));
         EXPECT_EQ(v, 2.5);
         s.SetCellValue(1, 2, "abc");
         EXPECT_FALSE(s.TryGetSummableNumeric(1, 2, v));
         s.SetCellFunction(1, 3, "=1+1");
         // A formula that has no result yet cannot be summed.
         EXPECT_FALSE(s.TryGetSummableNumeric(1, 3, v));
         EXPECT_FALSE(s.TryGetSummableNumeric(9, 9, v));
       }},
  };
  for (const auto& c : cases) {
    // A fatal assertion leaves just the lambda of its own case, so the later cases still run; the
    // trace names the one that failed.
    SCOPED_TRACE(c.name);
    TVEKXlsxSheet sheet("S");
    c.check(sheet);
  }
}

TEST(Sheet, SparseStorage) {
  TVEKXlsxSheet s("S");
  // With a slot per position these two cells would need 1048576 * 16384, about 17 billion slots.
  s.SetCellValue(1048576, 16384, "far");
  s.SetCellValue(1, 1, "near");
  EXPECT_EQ(s.StoredCellCount(), 2);
  EXPECT_EQ(s.RowCount(), 1048576);
  EXPECT_EQ(s.ColCount(), 16384);
  EXPECT_EQ(visitOrder(s), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1048576, 16384}}));
  int32_t seen = 0;
  // The box misses the near cell by one row and the far one by one column. The comma expression
  // counts the visit and returns true to go on.
  s.VisitStoredCellsIn(2, 1, 1048576, 16383, [&](const TVEKXlsxCell&) { return ++seen, true; });
  EXPECT_EQ(seen, 0);

  // A slot emptied by a merge still counts in the row's extent.
  TVEKXlsxSheet m("M");
  m.SetCellValue(1, 5, "covered");
  // The area covers columns 1 to 6 of row 1, and its anchor in column 1 holds no cell. After
  // pruning nothing is stored, yet the row still reaches to column 5.
  m.AddMerge(area(1, 1, 6, 1));
  m.PruneNonAnchorMergeCells();
  EXPECT_EQ(m.StoredCellCount(), 0);
  EXPECT_EQ(m.IterMaxCol(1), 5);
  EXPECT_EQ(m.IterMaxRow(), 1);

  // Cells written at the far end of the row range and the edge of the key space.
  TVEKXlsxSheet e("E");
  // Row and column are the largest int32_t, so a loop that counted one past the last position
  // would overflow, and a key that packs both has no room to spare.
  e.SetCellValue(INT32_MAX, INT32_MAX, "edge");
  e.SetCellValue(INT32_MAX, 1, "edge row");
  EXPECT_EQ(visitOrder(e).size(), 2u);
  e.SetColCount(1);
  // Only the cell in column 1 is within the new column count.
  EXPECT_EQ(e.StoredCellCount(), 1);
}

// Cells share a stored look: changing one cell's look leaves the others, and every record
// reads back field for field, numbers to the bit.
TEST(Sheet, CellsThatShareALookKeepTheirOwnRecords) {
  TVEKXlsxSheet s("S");
  TVEKXlsxCell odd;
  odd.Init(1, 1);
  // Under == a negative zero equals 0 and a NaN differs from itself. Looks matched that way could
  // lose the sign, or would not be found again, so these two values show whether the comparison
  // goes by bits.
  odd.FontSize = -0.0f;
  odd.Border.left = {std::numeric_limits<float>::quiet_NaN(), 0xFF112233u, xsdDot};
  odd.DataFormat = "0.00";
  odd.CurrencySymbol = "¥";
  odd.FunctionText = "=B1";
  odd.Calculated = true;
  // The record says 1, 1 throughout, but the arguments of SetCell decide where it is stored.
  for (int32_t c = 1; c <= 3; ++c) s.SetCell(1, c, odd);
  s.SetCellFontBold(1, 2, true);
  s.SetCellBorderLeftWidth(1, 3, 2);
  // Setting the value leaves the formula and the calculated mark of this cell alone, as the checks
  // on a show.
  s.SetCellValue(1, 1, "v");
  TVEKXlsxCell a, b, c;
  ASSERT_TRUE(s.TryGetCell(1, 1, a));
  ASSERT_TRUE(s.TryGetCell(1, 2, b));
  ASSERT_TRUE(s.TryGetCell(1, 3, c));
  EXPECT_TRUE(std::signbit(a.FontSize));
  EXPECT_TRUE(std::isnan(a.Border.left.Width));
  EXPECT_EQ(a.Border.left.StrokeDash, xsdDot);
  EXPECT_EQ(a.DataFormat, "0.00");
  EXPECT_EQ(a.CurrencySymbol, "¥");
  EXPECT_EQ(a.FunctionText, "=B1");
  EXPECT_TRUE(a.Calculated);
  EXPECT_EQ(a.Value, "v");
  EXPECT_FALSE(a.FontBold);
  EXPECT_TRUE(b.FontBold);
  EXPECT_TRUE(std::isnan(b.Border.left.Width));
  EXPECT_EQ(b.Value, "");
  EXPECT_FALSE(c.FontBold);
  EXPECT_EQ(c.Border.left.Width, 2);
  // Changing the width kept the colour that was there before.
  EXPECT_EQ(c.Border.left.Color, 0xFF112233u);

  s.Clear();
  s.SetCellValue(2, 2, "after");
  ASSERT_TRUE(s.TryGetCell(2, 2, a));
  // After Clear a new cell gets the default look, not the odd one used before.
  EXPECT_EQ(a.FontName, "Calibri");
  EXPECT_FALSE(std::signbit(a.FontSize));
  EXPECT_EQ(a.FunctionText, "");
}

// A callback that adds cells sees those it adds further on in a row it has begun only up
// to that row's last slot, and none in rows past the extent it started with.
TEST(Sheet, ForEachCellWhileTheCallbackWrites) {
  TVEKXlsxSheet s("S");
  s.SetCellValue(1, 1, "a");
  s.SetCellValue(1, 3, "c");
  s.SetCellValue(2, 1, "d");
  std::vector<std::pair<int32_t, int32_t>> seen;
  s.ForEachCell([&](TVEKXlsxCell& c) {
    seen.push_back({c.Row, c.Col});
    if (c.Row == 1 && c.Col == 1) {
      // At this moment the row's last slot is column 3, so column 2 is still to come, column 9
      // lies behind the end and row 5 behind the extent of 2 rows. The three are stored but only
      // the first is visited, which makes 6 cells in the end.
      s.SetCellValue(1, 2, "inside the row");
      s.SetCellValue(1, 9, "past the row's end");
      s.SetCellValue(5, 1, "past the extent");
    }
  });
  EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, 2}, {1, 3}, {2, 1}}));
  EXPECT_EQ(s.StoredCellCount(), 6);
}

namespace {

// The sheet as the model first had it: dense jagged rows of slots, an empty record
// marking no cell. Only what the random test below needs.
struct TDenseSheet {
  std::vector<std::vector<std::optional<std::string>>> grid;
  int32_t rows = 0, cols = 0, freezeRow = 0, freezeCol = 0;
  std::map<int32_t, float> heights, widths;
  std::vector<TIntegerArea> merges;

  // Positions below 1 are ignored. The grid and the row grow on demand, and the counts only go up
  // here.
  void store(int32_t r, int32_t c, const std::string& v) {
    if (r < 1 || c < 1) return;
    if (int32_t(grid.size()) < r) grid.resize(size_t(r));
    auto& row = grid[size_t(r - 1)];
    if (int32_t(row.size()) < c) row.resize(size_t(c));
    row[size_t(c - 1)] = v;
    rows = std::max(rows, r);
    cols = std::max(cols, c);
  }
  int32_t iterMaxRow() const { return std::max(rows, int32_t(grid.size())); }
  int32_t iterMaxCol(int32_t r) const {
    return r >= 1 && r <= int32_t(grid.size()) ? std::max(cols, int32_t(grid[size_t(r - 1)].size())) : cols;
  }
  // Returns null outside the grid and a pointer to an empty optional for a slot without a cell; a
  // caller has to test both.
  const std::optional<std::string>* at(int32_t r, int32_t c) const {
    if (r < 1 || c < 1 || r > int32_t(grid.size()) || c > int32_t(grid[size_t(r - 1)].size())) return nullptr;
    return &grid[size_t(r - 1)][size_t(c - 1)];
  }
  // Index of the first area added that covers the position, or -1. The enable flag plays no part.
  int32_t findMerge(int32_t r, int32_t c) const {
    for (size_t i = 0; i < merges.size(); ++i)
      if (merges[i].top <= r && r <= merges[i].bottom && merges[i].left <= c && c <= merges[i].right) return int32_t(i);
    return -1;
  }
  void prune() {
    for (const TIntegerArea& a : merges) {
      if (a.top <= 0 || a.left <= 0) continue;
      // Both loops stop at the stored slots, so an area that reaches far outside costs nothing and
      // creates none.
      for (int32_t r = a.top; r <= a.bottom && r <= int32_t(grid.size()); ++r)
        for (int32_t c = a.left; c <= a.right && c <= int32_t(grid[size_t(r - 1)].size()); ++c)
          if (!(r == a.top && c == a.left)) grid[size_t(r - 1)][size_t(c - 1)].reset();
    }
  }
  // Applied after a count was set. Slots beyond the counts are cut off, but a larger count adds
  // none.
  void enforce() {
    if (int32_t(grid.size()) > rows) grid.resize(size_t(std::max(rows, 0)));
    for (auto& row : grid)
      if (int32_t(row.size()) > cols) row.resize(size_t(cols));
    std::erase_if(heights, [&](const auto& h) { return rows <= 0 || h.first > rows; });
    std::erase_if(widths, [&](const auto& w) { return cols <= 0 || w.first > cols; });
    // An area that sticks out is dropped, not clipped: with 5 rows, one from row 4 to row 6 goes.
    // Both ends are tested because the random areas may have bottom above top.
    std::erase_if(merges, [&](const TIntegerArea& a) {
      return rows <= 0 || rows < a.top || rows < a.bottom || cols <= 0 || cols < a.left || cols < a.right;
    });
    freezeRow = rows <= 0 ? 0 : std::min(freezeRow, rows);
    freezeCol = cols <= 0 ? 0 : std::min(freezeCol, cols);
  }
};

}  // namespace

// Four steps in ten write a cell; the other kinds, merge, prune, normalize, resize, row or column
// size and freeze, get one in ten apiece. The grid is kept to about ten by ten so that writes,
// merges and cuts meet often.
TEST(Sheet, SparseStorageMatchesTheDenseModel) {
  std::mt19937 rng(20240601);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::mt19937 boxRng(7);  // its own stream: the steps stay those the seed above gives
  for (int round = 0; round < 40; ++round) {
    TVEKXlsxSheet s("S");
    TDenseSheet d;
    for (int step = 0; step < 60; ++step) {
      const std::string value = "v" + std::to_string(round) + "." + std::to_string(step);
      switch (pick(0, 9)) {
        case 0: case 1: case 2: case 3: {
          // From -1 on, so some writes fall outside and have to be ignored by both sides.
          const int r = pick(-1, 10), c = pick(-1, 10);
          s.SetCellValue(r, c, value);
          d.store(r, c, value);
          break;
        }
        case 4: {
          // Corners are drawn independently, so areas may be turned round or start below 1; both
          // sides keep them as given.
          const TIntegerArea a = area(pick(-1, 8), pick(-1, 8), pick(-1, 10), pick(-1, 10));
          s.AddMerge(a);
          d.merges.push_back(a);
          break;
        }
        case 5:
          s.PruneNonAnchorMergeCells();
          d.prune();
          break;
        case 6:
          // The model has no such step: normalizing must leave everything compared below as it
          // was.
          s.NormalizeCellPositions();
          break;
        case 7: {
          const int n = pick(0, 11);
          if (pick(0, 1)) {
            s.SetRowCount(n);
            d.rows = n;
          } else {
            s.SetColCount(n);
            d.cols = n;
          }
          d.enforce();
          break;
        }
        case 8: {
          const int at = pick(1, 10);
          // Gives 0, 7.5, 15 or 22.5, and 0 stands for removing the entry.
          const float size = float(pick(0, 3)) * 7.5f;
          if (pick(0, 1)) {
            s.SetRowHeight(at, size);
            if (size > 0) d.heights[at] = size; else d.heights.erase(at);
          } else {
            s.SetColWidth(at, size);
            if (size > 0) d.widths[at] = size; else d.widths.erase(at);
          }
          break;
        }
        default:
          s.SetFreezeRow(pick(0, 6));
          s.SetFreezeCol(pick(0, 6));
          // The model takes over what the setters settled on; what is tested is how a later change
          // of the counts cuts it down.
          d.freezeRow = s.FreezeRow();
          d.freezeCol = s.FreezeCol();
          break;
      }
      SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step));
      ASSERT_EQ(s.RowCount(), d.rows);
      ASSERT_EQ(s.ColCount(), d.cols);
      ASSERT_EQ(s.IterMaxRow(), d.iterMaxRow());
      ASSERT_EQ(s.FreezeRow(), d.freezeRow);
      ASSERT_EQ(s.FreezeCol(), d.freezeCol);
      std::vector<std::pair<int32_t, int32_t>> dense;
      // Cells reach row 10 and counts reach 11, so 12 also covers positions outside everything.
      for (int32_t r = 1; r <= 12; ++r) {
        // IterMaxCol is compared for rows without slots too, where the column count alone answers.
        ASSERT_EQ(s.IterMaxCol(r), d.iterMaxCol(r)) << r;
        for (int32_t c = 1; c <= 12; ++c) {
          const auto* slot = d.at(r, c);
          const bool has = slot && slot->has_value();
          if (has) dense.push_back({r, c});
          TVEKXlsxCell cell;
          ASSERT_EQ(s.TryGetCell(r, c, cell), has) << r << "," << c;
          if (has) {
            ASSERT_EQ(cell.Value, **slot);
          }
          TIntegerArea m;
          const int32_t want = d.findMerge(r, c);
          ASSERT_EQ(s.FindMergeAt(r, c, m), want >= 0);
          if (want >= 0) {
            // With overlapping areas it matters which one is returned, not merely that one is
            // found.
            ASSERT_TRUE(m.isSame(d.merges[size_t(want)]));
          }
        }
      }
      // The list was built row by row, so this checks the order as well as the positions.
      ASSERT_EQ(visitOrder(s), dense);
      ASSERT_EQ(s.StoredCellCount(), int64_t(dense.size()));
      auto box = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(boxRng); };
      // A bottom or right of one less than top or left makes an empty box, which has to visit
      // nothing.
      const int top = box(0, 8), left = box(0, 8), bottom = top + box(-1, 4), right = left + box(-1, 4);
      std::vector<std::pair<int32_t, int32_t>> inside, visited;
      for (const auto& [r, c] : dense)
        if (r >= top && r <= bottom && c >= left && c <= right) inside.push_back({r, c});
      s.VisitStoredCellsIn(top, left, bottom, right, [&](const TVEKXlsxCell& c) {
        visited.push_back({c.Row, c.Col});
        return true;
      });
      ASSERT_EQ(visited, inside);
      std::map<int32_t, float> heights, widths;
      // Collected into maps first, so the order in which the sheet lists its sizes does not
      // matter.
      for (const auto& h : s.RowHeights().values()) heights[h.Row] = h.Height;
      for (const auto& w : s.ColWidths().values()) widths[w.Col] = w.Width;
      ASSERT_EQ(heights, d.heights);
      ASSERT_EQ(widths, d.widths);
      ASSERT_EQ(s.Merges().Count(), int32_t(d.merges.size()));
    }
  }
}

TEST(Sheet, MergeLookupOfManyAreas) {
  // Short, tall and large areas, overlapping: the first in insertion order always wins.
  TVEKXlsxSheet s("S");
  std::vector<TIntegerArea> all;
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int i = 0; i < 300; ++i) {
    const int top = pick(1, 200), left = pick(1, 200);
    const int kind = pick(0, 2);
    // Kind 0 is wide and tall, up to 41 columns by 91 rows, kind 1 narrow and tall, kind 2 at most
    // 4 by 4. The tall ones span at least 18 rows.
    const TIntegerArea a = area(left, top, left + (kind == 0 ? pick(0, 40) : pick(0, 3)),
                                top + (kind == 2 ? pick(0, 3) : pick(17, 90)));
    all.push_back(a);
    s.AddMerge(a);
  }
  for (int i = 0; i < 4000; ++i) {
    // Areas end at row 290 and column 240 at the latest, so some of the positions lie outside all
    // of them.
    const int r = pick(1, 300), c = pick(1, 250);
    // The scan from the front stops at the first hit, which is the answer the sheet has to give.
    int32_t want = -1;
    for (size_t k = 0; k < all.size() && want < 0; ++k)
      if (all[k].top <= r && r <= all[k].bottom && all[k].left <= c && c <= all[k].right) want = int32_t(k);
    TIntegerArea m;
    ASSERT_EQ(s.FindMergeAt(r, c, m), want >= 0);
    if (want >= 0) {
      ASSERT_TRUE(m.isSame(all[size_t(want)])) << r << "," << c;
    }
  }
}
