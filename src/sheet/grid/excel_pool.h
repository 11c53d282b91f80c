#pragma once
// The process-wide pool of grid records: cells, merged areas and data-table column records,
// with counters that its destruction writes to the log. Set up at start-up and torn down at
// the end (tests per fixture); any thread may lend and return.
//
// Cells and merged areas are lent from the end of their free list and returned to its
// front, so the record lent is the one that waited longest; column records are lent from
// and returned to the end. Tables keep their live cells in the model's own cell pool
// (sheet/model/cell_pool.h): only the data-table set-up and the grids' disposal use this
// one, and its cell counters report what was lent here.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "sheet/datatable/layui_style.h"
#include "sheet/model/cell.h"
#include "sheet/model/sheet_table.h"

using PTMergerCell = TMergerCell*;

class TExcelPool {
 public:
  TExcelPool() = default;
  // Frees every free record and writes the lend and return counts on "内存泄露".
  ~TExcelPool();
  TExcelPool(const TExcelPool&) = delete;
  TExcelPool& operator=(const TExcelPool&) = delete;

  PTCell getOneCellFromPool();              // reset
  void returnOneCellToPool(PTCell v);       // nil ignored
  PTMergerCell getOnePTMergerCell();        // cleared
  void returnOnePTMergerCell(PTMergerCell v);
  PTLayuiCell getOnePTLayuiCellFromPool();  // TLayuiCell::init
  // Children first, depth first; then the record itself.
  void returnOnePTLayuiCell(PTLayuiCell v);

  uint64_t cellsLent() const { return FPoolCellLend.load(); }
  uint64_t cellsReturned() const { return FPoolCellReturn.load(); }
  size_t freeLayuiCells();  // tests

 private:
  std::mutex FPoolLock;
  std::vector<PTMergerCell> FPoolMergerList;  // only emptied at the end
  std::deque<PTMergerCell> FPoolPTMergerCell;
  std::deque<PTCell> FPoolCellList;
  std::vector<PTLayuiCell> FPoolLayuiCell;
  std::atomic<uint64_t> FPoolCellCreate{0}, FPoolCellLend{0}, FPoolCellReturn{0}, FPoolCellFree{0};
  // Reported, never counted.
  std::atomic<uint64_t> FPoolPTCellButtonCreate{0}, FPoolPTCellButtonLend{0}, FPoolPTCellButtonReturn{0},
      FPoolPTCellButtonFree{0};
};

void SetUpExcelPool();
void TearDownExcelPool();
TExcelPool* ExcelPool();  // null outside set-up and tear-down
