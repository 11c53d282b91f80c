/*
 * Exercises the shared pool that lends cells by slot number. A cell is borrowed with
 * getOnePointer, which also reports its slot, and goes back through returnOneIndex with that slot;
 * the pool grows in blocks of 32 when none is idle. Further tests check that cells copied out of
 * an array are independent, and that tables on two threads can borrow at once.
 */
#include "sheet/model/cell_pool.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "sheet_fixture.h"

using CellPoolTest = SheetTest;

TEST_F(CellPoolTest, LendingFromAnEmptyPoolMakes32CellsAndHandsOutOneReset) {
  EXPECT_EQ(CellPool().GetCount(), 0);
  // A negative start value exposes a call that fails to set the slot.
  int32_t index = -5;
  PTCell cell = CellPool().getOnePointer(index);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(CellPool().GetCount(), 32);
  EXPECT_EQ(CellPool().GetIdleCount(), 31);
  EXPECT_GE(index, 0);
  PTCell same = nullptr;
  ASSERT_TRUE(CellPool().nodeByIndex(index, same));
  EXPECT_EQ(same, cell);
  EXPECT_EQ(cell->fontName, "宋体");
  EXPECT_EQ(cell->FLayuiSet_level, 1);

  // A used cell comes back reset.
  cell->setValue("dirty");
  cell->row = 9;
  // The reset happens on return, not on the next loan, so the old pointer already shows an empty
  // cell.
  CellPool().returnOneIndex(index);
  EXPECT_EQ(cell->FValue, "");
  EXPECT_EQ(cell->row, 0);
  int32_t again = -1;
  EXPECT_EQ(CellPool().getOnePointer(again), cell);  // the last returned is lent first
  EXPECT_EQ(again, index);
  CellPool().returnOneIndex(again);
}

TEST_F(CellPoolTest, HandingBackNothingLentChangesNothing) {
  int32_t index = -1;
  PTCell cell = CellPool().getOnePointer(index);
  cell->setValue("kept");
  // Covers a negative slot, the first one past the end, one far beyond, and a valid slot that is
  // idle: 1 if ours is 0, otherwise 0.
  for (int32_t bad : {-1, 32, 1000, index == 0 ? 1 : 0}) CellPool().returnOneIndex(bad);
  EXPECT_EQ(CellPool().GetCount(), 32);
  EXPECT_EQ(CellPool().GetIdleCount(), 31);
  EXPECT_EQ(cell->FValue, "kept");
  CellPool().returnOneIndex(index);
  CellPool().returnOneIndex(index);  // already idle
  EXPECT_EQ(CellPool().GetIdleCount(), 32);
}

TEST_F(CellPoolTest, GrowsBy32AndKeepsSlotNumbersWhileGrowing) {
  std::set<int32_t> lent;
  // One loan more than a block holds forces the second block; insert() fails if a slot number is
  // lent twice.
  for (int i = 0; i < 33; ++i) {
    int32_t index = -1;
    CellPool().getOnePointer(index);
    EXPECT_TRUE(lent.insert(index).second);
  }
  EXPECT_EQ(CellPool().GetCount(), 64);
  for (int32_t i : lent) CellPool().returnOneIndex(i);
}

TEST(CellContainers, ACopyFromTheSnapshotArrayIsIndependent) {
  TVekArray<TCell> nodes;
  nodes.Initialize();
  nodes.SetFastMemOp(true);  // refused for a record with texts: moves stay cell by cell
  EXPECT_FALSE(nodes.FUseFastMemOp);
  TCell cell;
  cell.setValue("stored");
  cell.setCellButton("fa-a;fa-b");
  nodes.Add(cell);
  TCell copy = nodes.GetItem(0);
  copy.FValue = "changed";
  copy.cellButtonlist.clear();
  const TCell again = nodes.GetItem(0);
  EXPECT_EQ(again.FValue, "stored");
  EXPECT_EQ(again.cellButtonlist.size(), 2u);
  TCell first;
  first.setValue("first");
  nodes.Insert(0, first);
  EXPECT_EQ(nodes.GetItem(0).FValue, "first");
  EXPECT_EQ(nodes.GetItem(1).FValue, "stored");
  nodes.Finalize();
}

// Tables on two threads share the one pool.
TEST(CellPoolThreads, TablesOnTwoThreadsShareThePool) {
  // This test does not use the fixture, so it sets up and tears down the pool itself.
  SetUpCellPool();
  auto work = [] {
    TExcelTable t;
    for (int round = 0; round < 20; ++round) {
      t.initTable(1, 10, 10);
      for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c) t.setCellValue(r, c, std::to_string(r * 10 + c));
      EXPECT_EQ(t.getCellInMain(9, 9, false)->FValue, "99");
    }
    t.Finalize();
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  // Counted after both joins, when no thread can still be borrowing.
  EXPECT_EQ(LentCells(), 0);
  TearDownCellPool();
}
