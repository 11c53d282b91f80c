#pragma once
// Every sheet test runs with a fresh cell pool and checks, at its end, that its table gave
// every cell back.
#include <gtest/gtest.h>

#include "sheet/model/cell_pool.h"
#include "sheet/model/sheet_table.h"

inline TIntegerArea Area(int32_t left, int32_t top, int32_t right, int32_t bottom, bool enable = true) {
  TIntegerArea a;
  a.enable = enable;
  a.left = left;
  a.top = top;
  a.right = right;
  a.bottom = bottom;
  return a;
}

inline int32_t LentCells() { return CellPool().GetCount() - CellPool().GetIdleCount(); }

struct SheetTest : ::testing::Test {
  TExcelTable table;
  void SetUp() override { SetUpCellPool(); }
  void TearDown() override {
    table.Finalize();
    EXPECT_EQ(LentCells(), 0) << "cells still lent after Finalize";
    TearDownCellPool();
  }
  // The pool index held by a 1-based position of the current sheet.
  int32_t slotAt(int32_t row, int32_t col) const { return table.FSheets[size_t(table.FSI)].FGrid[size_t(row) - 1][size_t(col) - 1]; }
  TCell& cellAt(int32_t row, int32_t col) { return *table.getCellInMain(row - 1, col - 1, true); }
};
