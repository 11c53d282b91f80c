/*
 * Tests the copy of the current sheet that readers use in place of the live table. createSnapshot
 * publishes a whole copy through FGridSnapshotUser and patchSnapshotCell refreshes one position of
 * it; until one of them runs, readers keep seeing the old state. Both calls and the readers depend
 * on FLockSnapshot, and without it they do no work and answer with an empty cell or 0. The last
 * test runs one owner thread against several readers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime/clock.h"
#include "sheet_fixture.h"
#include "support/log_capture.h"

using Snapshot = SheetTest;

TEST_F(Snapshot, ReadersBeforeTheFirstBuildAnswerNothing) {
  table.initTable(1, 3, 3);
  table.setCellValue(0, 0, "a");
  const TCell c = table.getCellFromSnapshot(1, 1);
  EXPECT_FALSE(c.noNull());
  EXPECT_FALSE(c.isDefault);
  EXPECT_EQ(c.fontName, "宋体");  // a cell reset by init
  EXPECT_EQ(table.getSnapshotRowCount(), 0);
  EXPECT_EQ(table.getSnapshotColCount(), 0);
  EXPECT_EQ(table.getSnapshotRowHeight(1), 0);
  EXPECT_EQ(table.getSnapshotColWidth(1), 0);
  EXPECT_EQ(table.getSnapshotFixedRows(), 0);
  EXPECT_EQ(table.getSnapshotFixedLeftCols(), 0);
  EXPECT_EQ(table.getRowsHeightForBeginAndEnd(1, 3), 0);
  // No status bit is set, yet a table without a snapshot still needs a full build.
  EXPECT_TRUE(table.snapshotNeedsFullRebuild(0));
  table.createSnapshot();
  EXPECT_EQ(table.getCellFromSnapshot(1, 1).FValue, "a");
}

TEST_F(Snapshot, MergedAreasCarryTheirStatusAndSizes) {
  table.initTable(1, 4, 4);
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 4; ++c) table.setCellValue(r, c, "v");
  table.mergeCell(Area(2, 2, 3, 3));
  table.createSnapshot();

  const TCell topLeft = table.getCellFromSnapshot(2, 2);
  EXPECT_EQ(topLeft.mergeStatus, 1);
  // The top-left copy carries the size of the whole area: 2 x 90 wide and 2 x 40 high.
  EXPECT_EQ(topLeft.mergeWidth, 180);
  EXPECT_EQ(topLeft.mergeHeight, 80);
  EXPECT_EQ(table.getCellFromSnapshot(1, 1).mergeStatus, 0);
  // FInfo is indexed from 0 and holds the index of a position's node, or -1. The patch below
  // changes this same snapshot, so the reference sees the update.
  const auto& info = table.FGridSnapshotUser->FInfo;
  EXPECT_EQ(info[2][2], -1);  // emptied by the merge: no node
  EXPECT_FALSE(table.getCellFromSnapshot(3, 3).noNull());
  const int32_t nodes = table.FGridSnapshotUser->FNodes.Count();
  // The merge emptied three of the sixteen slots, and only filled slots get a node.
  EXPECT_EQ(nodes, 13);

  table.patchSnapshotCell(3, 3);  // a placeholder for the empty slot of the area
  EXPECT_EQ(table.FGridSnapshotUser->FNodes.Count(), nodes + 1);
  // The node is appended, so its index equals the count before the patch.
  EXPECT_EQ(info[2][2], nodes);
  EXPECT_TRUE(table.FGridSnapshotUser->FNodes.GetItem(nodes).isDefault);
  const TCell patched = table.getCellFromSnapshot(3, 3);
  EXPECT_FALSE(patched.isDefault);  // readers get a copy, never a placeholder
  // 2 marks a covered cell of the area, 1 its top-left and 0 a cell outside; only the top-left
  // holds the size.
  EXPECT_EQ(patched.mergeStatus, 2);
  EXPECT_EQ(patched.row, 3);
  EXPECT_EQ(patched.col, 3);
  EXPECT_EQ(patched.mergeWidth, 0);

  // A rebuild assigns over the placeholder's record: it comes back as a real copy.
  table.createSnapshot();
  table.createSnapshot();
  EXPECT_FALSE(table.FGridSnapshotUser->FNodes.GetItem(0).isDefault);
}

TEST_F(Snapshot, ChangesShowOnlyAfterAPatchOrRebuild) {
  table.initTable(1, 3, 3);
  table.setCellValue(1, 1, "old");
  table.createSnapshot();
  table.setCellValue(1, 1, "new");
  EXPECT_EQ(table.getCellFromSnapshot(2, 2).FValue, "old");
  table.patchSnapshotCell(2, 2);
  EXPECT_EQ(table.getCellFromSnapshot(2, 2).FValue, "new");
  EXPECT_EQ(table.FGridSnapshotUser->FNodes.Count(), 1);  // replaced in place

  table.setCellValue(0, 2, "added");
  table.patchSnapshotCell(1, 3);  // no node yet: appended
  EXPECT_EQ(table.FGridSnapshotUser->FNodes.Count(), 2);
  EXPECT_EQ(table.getCellFromSnapshot(1, 3).FValue, "added");

  // An empty slot outside merged areas keeps the older copy.
  table.setRowColCount(-1, 2);
  // Dropping and re-adding column 3 empties its live slot, while the snapshot still has the node
  // copied from it.
  table.setRowColCount(-1, 3);
  table.patchSnapshotCell(1, 3);
  EXPECT_EQ(table.getCellFromSnapshot(1, 3).FValue, "added");
  // Positions outside the live grid or the snapshot are ignored.
  for (auto [r, c] : {std::pair{0, 1}, {1, 0}, {4, 1}, {1, 4}}) table.patchSnapshotCell(r, c);
  EXPECT_EQ(table.FGridSnapshotUser->FNodes.Count(), 2);
}

TEST_F(Snapshot, WhenAFullRebuildIsNeeded) {
  table.initTable(1, 3, 3);
  table.createSnapshot();
  EXPECT_FALSE(table.snapshotNeedsFullRebuild(0));
  EXPECT_FALSE(table.snapshotNeedsFullRebuild(StatusBit(esas_cellTop) | StatusBit(esas_toolBarIcoChange)));
  // Each of these bits must force a rebuild by itself, so they are tried one at a time, with the
  // sheet unchanged.
  for (TStyleAccountStatus s : {esas_size, esas_toolBarSize, esas_topEditBarShowHide, esas_indexShowHide,
                                esas_rowsChange, esas_colsChange, esas_FixedRowsChange, esas_FixedColsChange,
                                esas_FixedRowHeightChange, esas_FixedColWidthChange, esas_scroolX, esas_scroolY,
                                esas_sheetNameShowHide, esas_pagelimitChange})
    EXPECT_TRUE(table.snapshotNeedsFullRebuild(StatusBit(s))) << int(s);
  table.setRowColCount(4, -1);
  // A row count that differs from the snapshot's is enough without a bit.
  EXPECT_TRUE(table.snapshotNeedsFullRebuild(0));
  table.deleteAllSheet();
  EXPECT_TRUE(table.snapshotNeedsFullRebuild(0));
  EXPECT_FALSE(table.getCellFromSnapshot(1, 1).noNull());  // no current sheet: nothing
}

TEST_F(Snapshot, SizeReadersAndSums) {
  table.initTable(1, 4, 3);
  table.setOneRowHeight(2, 10);
  table.setOneColWidth(1, 7);
  table.setFixedRowColCountInMain(2, 1, -1);
  // Opened after the setup, so the one line expected is from copying the sheet's sizes and fixed
  // counts into the snapshot.
  TLogCapture log;
  table.createSnapshot();
  EXPECT_EQ(log.On("FFixedRowsCount"), std::vector<std::string>{"TExcelTaleSheetBase.assigned set 2"});
  table.setOneRowHeight(1, 1000);  // live change: not seen
  EXPECT_EQ(table.getSnapshotRowCount(), 4);
  EXPECT_EQ(table.getSnapshotColCount(), 3);
  EXPECT_EQ(table.getSnapshotRowHeight(2), 10);
  EXPECT_EQ(table.getSnapshotRowHeight(5), 0);
  EXPECT_EQ(table.getSnapshotColWidth(1), 7);
  EXPECT_EQ(table.getSnapshotColWidth(0), 0);
  EXPECT_EQ(table.getSnapshotFixedRows(), 2);
  EXPECT_EQ(table.getSnapshotFixedLeftCols(), 1);
  struct Case {
    // Heights are 40, 10, 40, 40 and widths 7, 90, 90. Reversed ends are swapped and the range is
    // then cut to the sheet: 3 to 0 sums rows 1 to 3, 40 + 10 + 40 = 90, and a range wholly
    // outside gives 0.
    int32_t begin, end, rows, cols;
  } cases[] = {{1, 3, 90, 187}, {3, 1, 90, 187},  {2, 2, 10, 90},  {0, 2, 50, 97}, {2, 99, 90, 180},
               {3, 0, 90, 187}, {-5, -1, 0, 0},   {5, 9, 0, 0},    {1, 0, 40, 7}};
  for (const Case& k : cases) {
    EXPECT_EQ(table.getRowsHeightForBeginAndEnd(k.begin, k.end), k.rows) << k.begin << ".." << k.end;
    EXPECT_EQ(table.getColsWidthForBeginAndEnd(k.begin, k.end), k.cols) << k.begin << ".." << k.end;
  }
}

TEST_F(Snapshot, ARebuildOfAnUnchangedSheetReusesTheRecords) {
  table.initTable(1, 2, 2);
  const std::string longText(100, 'x');  // beyond the short-text buffer
  table.setCellValue(0, 0, longText);
  table.createSnapshot();
  const TExcelSnapShot* first = table.FGridSnapshotUser.get();
  // Text this long lives in its own heap block, so an unchanged address shows that the record's
  // string was reused.
  const char* storage = first->FNodes.FItems->at(0).FValue.data();
  // Two snapshots take turns, so it takes two rebuilds to come back to the first.
  table.createSnapshot();
  table.createSnapshot();  // refills the first snapshot again
  ASSERT_EQ(table.FGridSnapshotUser.get(), first);
  EXPECT_EQ(first->FNodes.FItems->at(0).FValue.data(), storage);
  EXPECT_EQ(table.getCellFromSnapshot(1, 1).FValue, longText);
}

TEST_F(Snapshot, ALockThatCannotBeHadSkipsTheWorkWithoutRaising) {
  table.initTable(1, 2, 2);
  table.setCellValue(0, 0, "published");
  table.createSnapshot();
  TExcelSnapShot* published = table.FGridSnapshotUser.get();

  std::atomic<bool> held{false}, release{false};
  // The lock is held by another thread, and the held flag is set only once it has it, so the calls
  // below surely meet a taken lock.
  std::thread holder([&] {
    table.FLockSnapshot.Lock();
    held = true;
    while (!release) std::this_thread::yield();
    table.FLockSnapshot.Unlock();
  });
  while (!held) std::this_thread::yield();
  {
    TFakeClock clock;
    // Each sleep moves the fake clock on instead of waiting, so an attempt to get the lock runs
    // out at once.
    SetSleepForTest([&](uint32_t) { clock.Advance(5000); });
    EXPECT_FALSE(table.getCellFromSnapshot(1, 1).noNull());
    EXPECT_EQ(table.getSnapshotRowCount(), 0);
    EXPECT_EQ(table.getColsWidthForBeginAndEnd(1, 2), 0);
    table.setCellValue(0, 0, "changed");
    table.patchSnapshotCell(1, 1);
    table.createSnapshot();
    EXPECT_EQ(table.FGridSnapshotUser.get(), published);  // not swapped
  }
  // Must come before join, as the holder spins until it is set.
  release = true;
  holder.join();
  EXPECT_EQ(table.getCellFromSnapshot(1, 1).FValue, "published");
}

// One thread owns the table and rebuilds or patches while four threads read: every cell
// read shows one published state (its value and its marker agree).
TEST(SnapshotThreads, ReadersSeeOnePublishedStateWhileTheOwnerRebuilds) {
  // There is no fixture here, so the pool is set up by hand, and the inner block ends the table's
  // life before the pool is torn down.
  SetUpCellPool();
  {
    TExcelTable t;
    t.initTable(1, 6, 4);
    // Value and marker carry the same number, so a copy taken halfway between two writes would
    // show two different ones.
    auto write = [&t](int32_t n) {
      for (int32_t r = 0; r < t.getRowCountInMain(); ++r)
        for (int32_t c = 0; c < 4; ++c) {
          TCell* cell = t.getCellInMain(r, c, true);
          cell->setValue("v" + std::to_string(n));
          cell->FOtherValue[0] = "m" + std::to_string(n);
        }
    };
    write(0);
    // Published before the readers start, since they accept only 6 or 7 rows and an absent
    // snapshot would answer 0.
    t.createSnapshot();
    std::atomic<bool> done{false};
    std::atomic<int64_t> reads{0};
    std::vector<std::thread> readers;
    for (int k = 0; k < 4; ++k)
      readers.emplace_back([&, k] {
        while (!done) {
          // The four readers stay on cells 1,1 to 4,4, which exist with six rows as well as seven.
          const TCell c = t.getCellFromSnapshot(1 + k % 6, 1 + k % 4);
          if (c.noNull()) {
            EXPECT_EQ(c.FValue.substr(1), c.FOtherValue[0].substr(1));
          }
          const int32_t rows = t.getSnapshotRowCount();
          EXPECT_TRUE(rows == 6 || rows == 7) << rows;
          const int32_t sum = t.getRowsHeightForBeginAndEnd(1, 100);
          // 6 x 40 = 240 or 7 x 40 = 280. It is not compared with the row count above, because a
          // rebuild may fall between the two calls.
          EXPECT_TRUE(sum == 240 || sum == 280) << sum;
          EXPECT_EQ(t.getColsWidthForBeginAndEnd(4, 1), 360);
          ++reads;
        }
      });
    for (int32_t n = 1; n <= 300; ++n) {
      write(n);
      if (n % 3 == 0) {
        // Every third round resizes and rebuilds at once, to 7 rows when n is odd and 6 when even;
        // the other rounds patch cell by cell. Each resize needs its rebuild, or the patches would
        // address rows the snapshot lacks.
        t.setRowColCount(n % 2 ? 7 : 6, -1);
        t.createSnapshot();
      } else {
        for (int32_t r = 1; r <= t.getRowCountInMain(); ++r)
          for (int32_t c = 1; c <= 4; ++c) t.patchSnapshotCell(r, c);
      }
    }
    done = true;
    // The readers use t, so they must have ended before it is finalized.
    for (auto& th : readers) th.join();
    EXPECT_GT(reads.load(), 0);
    t.Finalize();
  }
  EXPECT_EQ(LentCells(), 0);
  TearDownCellPool();
}
