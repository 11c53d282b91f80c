#pragma once
// The report object of one grid: where a report's numbers come from (the client's own
// evaluation of the open work period, the server's stored values of a closed period, or
// none), the fetches of missing rows, the per-grid cache of evaluated results, and the
// table fill that writes them into the grid's cells on the draw thread.
//
// Threads and locks. calcTable runs on its caller's thread (the script thread, the cache's
// worker for re-entries and fetch callbacks), the fill on the draw thread under the grid
// lock. FLock is a leaf: held only to copy the parameters, the tried flag, the shop texts
// or a cache item in or out, never across a call into the cache, the grid or a page. Each
// evaluation owns its snapshot and a copy of what its callbacks read.
//
// Lifetime. The grid owns the object; its state lives in a shared core that fetch
// callbacks hold weakly, together with the grid (weakly) and its key: a callback whose
// grid is gone, disposed or re-keyed does nothing.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "report/formula/calc_records.h"
#include "sheet/grid/excel_report.h"

class TExcel;
struct TCashDataNode;

// The seven values of a work-period calculation; also the evaluation cache's key.
struct TWorkPeriodParams {
  int32_t plus_id = 0;
  uint8_t monthID = 0;
  uint16_t workY = 0;
  uint8_t workM = 0;
  bool includeAudited = false;
  bool includeUnaudited = false;
  bool usePreCarry = false;
  bool operator==(const TWorkPeriodParams&) const = default;
};

struct TWorkPeriodEvalCacheItem {
  TWorkPeriodParams key;
  std::string funInfo;
  std::string setStr;  // marked "[work_virtual]"
  std::string data;
  std::string dataStamp;  // the versions of the rows it was worked out from
};

class TExcelReportCore;

class TExcelReport : public TExcelReportDriver {
 public:
  TExcelReport();
  ~TExcelReport() override;

  void AccountPlusTableCallBack(TExcel& grid, const std::string& plusSourceFunction, const std::string& plusSettinds,
                                const std::string& plusData) override;
  void clearWorkPeriodEvalCache() override;
  void releaseWorkPeriodSnapCtx() override;
  void calcTable(TExcel& grid, int32_t plusId, uint8_t monthID, const std::string& plusTableData) override;
  void notifyAccountFunctionDone(TExcel& grid) override;

  // Test seams: the cache's items and the stored parameters.
  std::vector<TWorkPeriodEvalCacheItem> evalCacheItems();
  TWorkPeriodParams workPeriodParams();

 private:
  std::shared_ptr<TExcelReportCore> FCore;
};

// The report object of a grid made while installReportCalc is in force; null otherwise.
TExcelReport* excelReportOf(TExcel& grid);

// "1" true, "0" false, anything else (or no page) the default.
bool pageOptionFlag(const std::string& name, bool dflt);
// The taxpayer-id and date texts of kinds 0..5 for a period of a work year.
std::string workPeriodShopText(int32_t kind, const TWorkPeriodParams& params, const std::string& shopName,
                               const std::string& taxId);

// A loaded request evaluated as the open work period shows it: its own snapshot, the
// carry-forward preview when p.usePreCarry, then the calls. `name` is the plug-in's, for the trace.
TReportCalcResult evalWorkPeriodRequest(TReportCalcRequest& req, const TWorkPeriodParams& p, uint8_t moneyDigits,
                                        uint8_t lastOver, const std::string& name);

// The fill (draw thread, grid lock held): the cells' report calls replaced by their values.
void fillReportTable(TExcel& grid, std::string funInfo, std::string settings, const std::string& data);
