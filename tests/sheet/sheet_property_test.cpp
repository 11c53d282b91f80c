// Random sequences of sheet operations keep the table's invariants after every step.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "sheet_fixture.h"

namespace {

// Holds a generator and no expected table state. The caller gives the seed, and a failure's trace
// names seed and step, so the same build can draw the same sequence again.
struct TSheetModel {
  std::mt19937 rng;
  explicit TSheetModel(uint32_t seed) : rng(seed) {}
  // Both ends can be drawn: pick(0, 4) gives five values, so a test against 0 holds about one time
  // in five.
  int32_t pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
};

// Compares each grid's shape with its height and width lists, the slots held by all sheets with
// the pool, and the summing methods with a plain loop. An ASSERT here returns from this function
// only, so the caller must ask for a fatal failure itself.
void CheckInvariants(TExcelTable& t, const std::string& step) {
  SCOPED_TRACE(step);
  // Shared by the sheets, so a slot held by two different sheets is caught as well.
  std::set<int32_t> held;
  for (const TExcelTaleSheet& s : t.FSheets) {
    const size_t rows = s.base.FRowHeight.size();
    ASSERT_EQ(s.FGrid.size(), rows);
    ASSERT_LE(s.base.FColWidth.size(), 512u);
    for (const auto& row : s.FGrid) ASSERT_EQ(row.size(), s.base.FColWidth.size());
    for (const auto& row : s.FGrid)
      for (int32_t slot : row) {
        if (slot < 0) continue;
        EXPECT_TRUE(CellPool().IsSlotInUse(slot)) << "slot " << slot << " is idle in the pool";
        EXPECT_TRUE(held.insert(slot).second) << "slot " << slot << " held twice";
      }
  }
  // Catches the reverse case: a cell still lent that no grid holds any more.
  EXPECT_EQ(LentCells(), int32_t(held.size()));
  if (!t.curSheetValid()) return;
  const auto& base = t.FSheets[size_t(t.FSI)].base;
  // Counts below one must sum to 0, and 1000 lies past both lists, so it must give the whole sum.
  for (int32_t n : {-1, 0, 1, 3, int32_t(base.FRowHeight.size()), 1000}) {
    int64_t rows = 0, cols = 0;
    for (int32_t i = 0; i < n && i < int32_t(base.FRowHeight.size()); ++i) rows += base.FRowHeight[size_t(i)];
    for (int32_t i = 0; i < n && i < int32_t(base.FColWidth.size()); ++i) cols += base.FColWidth[size_t(i)];
    EXPECT_EQ(t.getRowsHeightForCount(n), rows) << n;
    EXPECT_EQ(t.getColsWidthForCount(n), cols) << n;
  }
}

}  // namespace

using SheetProperty = SheetTest;

TEST_F(SheetProperty, RandomOperationsKeepTheInvariants) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    TSheetModel m(seed);
    table.initTable(1, 4, 4);
    for (int step = 0; step < 400; ++step) {
      // Read before the step, so the draws below can reach just outside the sheet as it stands.
      const int32_t rows = table.getRowCountInMain(), cols = table.getColCountInMain();
      std::string what;
      switch (m.pick(0, 10)) {
        case 0:
          what = "setRowColCount";
          table.setRowColCount(m.pick(-2, 30), m.pick(0, 20) == 0 ? 600 : m.pick(-2, 40), m.pick(-1, 2));
          break;
        case 1:
          what = "deleteRow";
          table.deleteRow(m.pick(0, rows + 1));
          break;
        case 2:
          what = "deleteCol";
          table.deleteCol(m.pick(0, cols + 1));
          break;
        case 3: {
          what = "mergeCell";
          // The corners are drawn apart from each other, so the area may be reversed, partly or
          // wholly outside, or disabled.
          TIntegerArea a;
          a.enable = m.pick(0, 4) != 0;
          a.left = m.pick(-1, cols + 2);
          a.top = m.pick(-1, rows + 2);
          a.right = m.pick(-1, cols + 2);
          a.bottom = m.pick(-1, rows + 2);
          const auto mergesNow = [&] {
            std::vector<std::string> out;
            if (table.curSheetValid())
              for (const TMergerCell& mc : table.FSheets[size_t(table.FSI)].FMergeCell)
                out.push_back(std::to_string(mc.area.left) + "," + std::to_string(mc.area.top) + "," +
                              std::to_string(mc.area.right) + "," + std::to_string(mc.area.bottom) +
                              (mc.area.enable ? "" : " off"));
            return out;
          };
          const auto before = mergesNow();
          table.mergeCell(a);
          // Leaves the switch only; the invariants are still checked for a merge that did nothing.
          if (mergesNow() == before) break;
          // Something changed: mergeCell appended the area it made.
          const TIntegerArea& made = table.FSheets[size_t(table.FSI)].FMergeCell.back().area;
          EXPECT_GE(made.left, 1);
          EXPECT_GE(made.top, 1);
          EXPECT_LE(made.right, cols);
          EXPECT_LE(made.bottom, rows);
          EXPECT_GE(int64_t(made.right - made.left + 1) * (made.bottom - made.top + 1), 2);
          break;
        }
        case 4: {
          what = "unmergeCell";
          TIntegerArea a;
          a.enable = true;
          a.left = m.pick(1, cols + 1);
          a.top = m.pick(1, rows + 1);
          a.right = a.left + m.pick(0, 6);
          a.bottom = a.top + m.pick(0, 6);
          table.unmergeCell(a);
          break;
        }
        case 5:
          what = "setFixedRowColCountInMain";
          table.setFixedRowColCountInMain(m.pick(-1, rows + 2), m.pick(-1, cols + 2), m.pick(-1, 3));
          break;
        case 6:
          what = "initTable";
          if (m.pick(0, 5) == 0) table.initTable(uint8_t(m.pick(0, 3)), m.pick(0, 12), m.pick(0, 12));
          break;
        case 7:
          what = "CreateNewSheet";
          if (m.pick(0, 8) == 0) table.CreateNewSheet();
          break;
        default:
          what = "cell";
          // These positions are 0-based, so -1 and rows or cols itself fall just outside.
          for (int k = 0; k < 6; ++k) table.setCellValue(m.pick(-1, rows), m.pick(-1, cols), std::to_string(step));
          break;
      }
      CheckInvariants(table, "seed " + std::to_string(seed) + " step " + std::to_string(step) + " " + what);
      // Stops at the first broken shape instead of running more steps on it.
      if (HasFatalFailure()) return;
    }
    // The next seed uses the same table, so its cells go back and Initialize makes it ready again.
    table.Finalize();
    EXPECT_EQ(LentCells(), 0);
    table.Initialize();
  }
}
