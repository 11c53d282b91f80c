/*
 * Keeps the process-wide driver factory behind one lock, and makes each driver from a copy of it.
 */
#include "sheet/grid/excel_report.h"

#include <mutex>

namespace {
std::mutex g_factoryLock;
TExcelReportDriverFactory g_factory;  // under g_factoryLock
}  // namespace

void SetExcelReportDriverFactory(TExcelReportDriverFactory factory) {
  std::lock_guard<std::mutex> g(g_factoryLock);
  g_factory = std::move(factory);
}

std::unique_ptr<TExcelReportDriver> MakeExcelReportDriver(TExcel& grid) {
  TExcelReportDriverFactory factory;
  {
    // Only the copy is made under the lock, so a slow factory blocks nobody and may itself install
    // another.
    std::lock_guard<std::mutex> g(g_factoryLock);
    factory = g_factory;
  }
  return factory ? factory(grid) : nullptr;
}
