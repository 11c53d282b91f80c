#pragma once
// State of the report table fetch, the closed-month snapshot retry and the dashboard's last
// requests, and the grid seam through which a finished fetch or retry reaches its report.
//
// Each state block has one small mutex of its own, taken alone: the owner copies what it
// needs, releases it, and only then calls grids, pages or toasts.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct TReportFetchState {
  std::mutex lock;
  bool FReportFetchActive = false;
  int32_t FReportFetchPlusId = 0;
  uint8_t FReportFetchMonthId = 0;
  std::string FReportFetchDomID;
  std::string FReportFetchWorkName;
  bool FReportFetchInFlight = false;
  bool FReportFetchPending = false;
  uint64_t FReportFetchDeadline = 0;
};

struct TSnapRetryState {
  std::mutex lock;
  bool FWorkPeriodSnapRetryActive = false;
  bool FWorkPeriodSnapRetryPending = false;
  bool FWorkPeriodSnapRetryTried = false;
  int32_t FWorkPeriodSnapRetryPlusId = 0;
  uint8_t FWorkPeriodSnapRetryMonthId = 0;
  std::string FWorkPeriodSnapRetryDomID;
  std::string FWorkPeriodSnapRetryWorkName;
  uint64_t FWorkPeriodSnapRetryDeadline = 0;
  uint64_t FWorkPeriodSnapRetrySerial = 0;  // raised by every mark: a finish ends only its own retry
};

// A work-period report that found the voucher index of its months still coming: it is
// calculated again once they are whole, while its page still shows it.
struct TIndexWaitState {
  std::mutex lock;
  bool active = false;
  int32_t plusId = 0;
  uint8_t monthId = 0;
  uint16_t year = 0;
  uint8_t firstMonth = 0, lastMonth = 0;
  std::string domID, workName;
};

struct TDashboardRequestState {
  std::mutex lock;
  std::string FDashboardFinanceBodyKey;
  uint64_t FDashboardFinanceBodyTick = 0;
  std::string FDashboardFinanceSummaryKey;
  uint64_t FDashboardFinanceSummaryTick = 0;
};

// A report's grid as a finished fetch or retry drives it.
class TReportGrid {
 public:
  virtual ~TReportGrid() = default;
  virtual void setReportCalcRecalc(bool value) = 0;     // FReportCalcRecalc
  virtual void setSuppressNotifyDone(bool value) = 0;   // FSuppressNotifyDone
  virtual void calcTable(int32_t plusId, uint8_t monthId, const std::string& tableText) = 0;
  virtual void notifyAccountFunctionDone() = 0;
};

// TExcelManager.getExcel (work name, element id); the grids install it. Uninstalled: no grid.
using TReportGridLookup = std::function<std::shared_ptr<TReportGrid>(const std::string& workName,
                                                                     const std::string& domID)>;
void setReportGridLookup(TReportGridLookup lookup);
std::shared_ptr<TReportGrid> reportGridOf(const std::string& workName, const std::string& domID);

// Points the server connection's plug-in file-path look-ups at the live views object.
void installReportPeriodNetHooks();
