#pragma once
// The report driver's side of a grid: each grid holds one driver object, made by an
// installed factory when the grid is made (none while no factory is installed). The grid
// calls it under its grid lock; the driver's own lock is a leaf.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TExcel;

class TExcelReportDriver {
 public:
  virtual ~TExcelReportDriver() = default;
  // The applied plug-in table callback (scm_AccountPlusTableCallBack).
  virtual void AccountPlusTableCallBack(TExcel& grid, const std::string& plusSourceFunction,
                                        const std::string& plusSettinds, const std::string& plusData) = 0;
  virtual void clearWorkPeriodEvalCache() = 0;
  virtual void releaseWorkPeriodSnapCtx() = 0;
  // Starts a report calculation of the plug-in for the period (the script built-in and the
  // cache's re-entries, on their own threads; no grid lock held).
  virtual void calcTable(TExcel& grid, int32_t plusId, uint8_t monthID, const std::string& plusTableData) {
    (void)grid, (void)plusId, (void)monthID, (void)plusTableData;
  }
  // Tells the current page that the grid's report calculation has ended.
  virtual void notifyAccountFunctionDone(TExcel& grid) { (void)grid; }
};

using TExcelReportDriverFactory = std::function<std::unique_ptr<TExcelReportDriver>(TExcel& grid)>;
// Empty removes it; grids made before keep the driver they have.
void SetExcelReportDriverFactory(TExcelReportDriverFactory factory);
std::unique_ptr<TExcelReportDriver> MakeExcelReportDriver(TExcel& grid);
