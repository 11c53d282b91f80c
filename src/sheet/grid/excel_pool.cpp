/*
 * Reuses grid records through free lists under one lock: a lend takes a free record, or makes one
 * when the list is empty, and hands it out reset. Records on loan are not tracked, so the
 * destructor frees only what has come back. One pool is published through an atomic pointer, and a
 * pointer got from ExcelPool must not be used after TearDownExcelPool.
 */
#include "sheet/grid/excel_pool.h"

#include <memory>
#include <string>

#include "runtime/log.h"

namespace {
std::atomic<TExcelPool*> g_excelPool{nullptr};

std::string counterLine(const char* what, uint64_t lend, uint64_t back, uint64_t made, uint64_t freed) {
  return std::string(what) + std::to_string(lend) + "   被归还 " + std::to_string(back) + "   共创建 " +
         std::to_string(made) + "   共释放 " + std::to_string(freed);
}
}  // namespace

TExcelPool::~TExcelPool() {
  {
    std::lock_guard<std::mutex> g(FPoolLock);
    for (PTMergerCell m : FPoolPTMergerCell) delete m;
    FPoolPTMergerCell.clear();
    for (PTMergerCell m : FPoolMergerList) delete m;
    FPoolMergerList.clear();
    for (PTCell cell : FPoolCellList) {
      WriteLog(std::to_string(reinterpret_cast<uintptr_t>(cell)), "单元格池子释放", 2);
      cell->init();
      delete cell;
      ++FPoolCellFree;
    }
    FPoolCellList.clear();
    for (PTLayuiCell c : FPoolLayuiCell) delete c;
    FPoolLayuiCell.clear();
  }
  // Created minus freed is the number of cells still on loan: 10 created and 8 freed means 2 never
  // came back.
  WriteLog(counterLine("Ecxcel Cell 池子借出 ", FPoolCellLend, FPoolCellReturn, FPoolCellCreate, FPoolCellFree),
           "内存泄露", 2);
  WriteLog(counterLine("Ecxcel FPoolPTCellButton 池子借出 ", FPoolPTCellButtonLend, FPoolPTCellButtonReturn,
                       FPoolPTCellButtonCreate, FPoolPTCellButtonFree),
           "内存泄露", 2);
}

PTCell TExcelPool::getOneCellFromPool() {
  PTCell cell = nullptr;
  {
    std::lock_guard<std::mutex> g(FPoolLock);
    if (!FPoolCellList.empty()) {
      cell = FPoolCellList.back();
      FPoolCellList.pop_back();
    } else {
      cell = new TCell();
      ++FPoolCellCreate;
    }
  }
  // Runs outside the lock because the cell is already off the list and belongs to this caller
  // alone.
  cell->init();
  ++FPoolCellLend;
  return cell;
}

void TExcelPool::returnOneCellToPool(PTCell v) {
  if (!v) return;
  // Reset before the push, since another thread may borrow the cell as soon as the lock is
  // released. The caller must not touch it afterwards or return it twice.
  v->init();
  {
    std::lock_guard<std::mutex> g(FPoolLock);
    FPoolCellList.push_front(v);
  }
  ++FPoolCellReturn;
}

PTMergerCell TExcelPool::getOnePTMergerCell() {
  PTMergerCell m = nullptr;
  {
    std::lock_guard<std::mutex> g(FPoolLock);
    if (!FPoolPTMergerCell.empty()) {
      m = FPoolPTMergerCell.back();
      FPoolPTMergerCell.pop_back();
    }
  }
  if (!m) m = new TMergerCell();
  // The return leaves the old area in place, so the record is cleared here.
  m->area.clear();
  m->drawflag = false;
  return m;
}

void TExcelPool::returnOnePTMergerCell(PTMergerCell v) {
  if (!v) return;
  std::lock_guard<std::mutex> g(FPoolLock);
  FPoolPTMergerCell.push_front(v);
}

PTLayuiCell TExcelPool::getOnePTLayuiCellFromPool() {
  PTLayuiCell c = nullptr;
  {
    std::lock_guard<std::mutex> g(FPoolLock);
    if (!FPoolLayuiCell.empty()) {
      c = FPoolLayuiCell.back();
      FPoolLayuiCell.pop_back();
    }
  }
  if (!c) c = new TLayuiCell();
  c->init();
  return c;
}

void TExcelPool::returnOnePTLayuiCell(PTLayuiCell v) {
  if (!v) return;
  // Each child's return takes the pool lock, which is not recursive, so this loop must finish
  // before the lock is taken below.
  for (PTLayuiCell child : v->child) returnOnePTLayuiCell(child);
  v->init();
  std::lock_guard<std::mutex> g(FPoolLock);
  FPoolLayuiCell.push_back(v);
}

size_t TExcelPool::freeLayuiCells() {
  std::lock_guard<std::mutex> g(FPoolLock);
  return FPoolLayuiCell.size();
}

void SetUpExcelPool() {
  auto pool = std::make_unique<TExcelPool>();
  TExcelPool* expected = nullptr;
  // When a pool is already set, the exchange fails and the new one is destroyed; the first stays.
  if (g_excelPool.compare_exchange_strong(expected, pool.get())) pool.release();
}

// The pointer becomes null before the delete, so a second call deletes nothing.
void TearDownExcelPool() { delete g_excelPool.exchange(nullptr); }

TExcelPool* ExcelPool() { return g_excelPool.load(); }
