// Work-period report requests (thin entries into the report calculation's loader) and the one
// retry of a closed month's period-end snapshot that is still a shell.
#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "cache/views/report_calc_hooks.h"
#include "net/net_hooks.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/whole_text.h"

namespace {

constexpr const char* kChannel = "报表期间";
// Added to TickCount64() when a retry is marked: one marked at tick 100000 times out from tick
// 115000 on.
constexpr uint64_t kRetryWaitMs = 15000;
constexpr const char* kSnapshotScenes = "70,0;71,0";
constexpr const char* kToastShell = "已结月科目快照仍无金额，无法计算当期报表";
constexpr const char* kToastTimeout = "同步已结月科目快照超时，请稍后重开当期报表";
constexpr int32_t kToastError = 2;
constexpr int32_t kToastSeconds = 4;


// Without a toast hook the message is silently dropped.
void snapshotRetryToast(const std::string& text) {
  if (NetHooks().addOneToast) NetHooks().addOneToast(text, kToastError, kToastSeconds);
}

// Taken under the state's lock, so that page lookups, logging and the recalculation can run after
// it is released. The serial later tells whether the state still belongs to this retry.
struct TRetryCopy {
  uint64_t serial = 0;
  int32_t plus = 0;
  uint8_t month = 0;
  std::string domID, workName;
};

// The current page, when it is the one the retry belongs to (an empty work name matches any).
enum class TPageMatch { none, other, same };
// A missing hook and a missing page both give none. The callers only test for same, so none and
// other end a retry alike.
TPageMatch retryPage(const std::string& workName) {
  TCachePageHooks pages = cachePageHooks();
  TCachePage* page = pages.CurHtml ? pages.CurHtml() : nullptr;
  if (!page) return TPageMatch::none;
  return !workName.empty() && page->workName() != workName ? TPageMatch::other : TPageMatch::same;
}

// The caller must hold r.lock. The serial is not reset: if it went back to 0, a later mark could
// reach the number of an old copy, and cancelRetry would then clear the wrong retry.
void clearSnapRetry(TSnapRetryState& r) {
  r.FWorkPeriodSnapRetryActive = r.FWorkPeriodSnapRetryPending = r.FWorkPeriodSnapRetryTried = false;
  r.FWorkPeriodSnapRetryPlusId = 0;
  r.FWorkPeriodSnapRetryMonthId = 0;
  r.FWorkPeriodSnapRetryDeadline = 0;
  r.FWorkPeriodSnapRetryDomID.clear();
  r.FWorkPeriodSnapRetryWorkName.clear();
}

// Ends the retry that was copied, not one marked since.
void cancelRetry(TSnapRetryState& r, uint64_t serial) {
  std::lock_guard lock(r.lock);
  // If the copy was taken at serial 3 and another thread has marked again since, the state is at 4
  // and the newer retry is left to run.
  if (r.FWorkPeriodSnapRetrySerial == serial) clearSnapRetry(r);
}

// Drops only the waiting flag: workPeriodSnapRetryWaiting() turns false while
// workPeriodSnapRetryTried() still answers true.
void endRetryWait(TSnapRetryState& r, uint64_t serial) {
  std::lock_guard lock(r.lock);
  if (r.FWorkPeriodSnapRetrySerial == serial) r.FWorkPeriodSnapRetryActive = false;
}

TRetryCopy copyRetry(const TSnapRetryState& s) {
  // Filled by position, so the order must match the fields of TRetryCopy. The caller holds s.lock.
  return {s.FWorkPeriodSnapRetrySerial, s.FWorkPeriodSnapRetryPlusId, s.FWorkPeriodSnapRetryMonthId,
          s.FWorkPeriodSnapRetryDomID, s.FWorkPeriodSnapRetryWorkName};
}

}  // namespace

bool TCashDataViews::loadReportCalcWorkPeriodRequest(uint16_t workYear, uint8_t workMonth, uint8_t monthId,
                                                     bool includeAudited, bool includeUnaudited,
                                                     TReportCalcRequest& Req, std::string& Err, int32_t plusId) {
  // Cleared before the loader runs, so that values or error text of an earlier request cannot
  // remain when the load fails.
  ReportCalcResetRequest(Req);
  Err.clear();
  return ReportCalcLoadWorkPeriod(FEngine, workYear, workMonth, monthId, includeAudited, includeUnaudited, Req, Err,
                                  plusId);
}

std::vector<int32_t> TCashDataViews::collectWorkMonthDocsNeedBody(uint8_t workMonth, bool includeAudited,
                                                                  bool includeUnaudited) {
  return ReportCalcCollectWorkMonthDocs(FEngine, workMonth, includeAudited, includeUnaudited);
}

std::vector<int32_t> TCashDataViews::collectCarryDocsNeedBody() { return ReportCalcCollectCarryDocs(FEngine); }

bool TCashDataViews::workPeriodSnapRetryWaiting() {
  std::lock_guard lock(FSnapRetry.lock);
  return FSnapRetry.FWorkPeriodSnapRetryActive;
}

bool TCashDataViews::workPeriodSnapRetryTried() {
  std::lock_guard lock(FSnapRetry.lock);
  return FSnapRetry.FWorkPeriodSnapRetryTried;
}

// There is one retry slot, so a new mark replaces an unfinished one and starts a fresh deadline.
void TCashDataViews::markWorkPeriodSnapRetry(int32_t plus_id, uint8_t monthID, const std::string& domID,
                                             const std::string& workName) {
  {
    std::lock_guard lock(FSnapRetry.lock);
    TSnapRetryState& r = FSnapRetry;
    r.FWorkPeriodSnapRetryActive = true;
    // An arrival noted for an earlier retry must not finish this one.
    r.FWorkPeriodSnapRetryPending = false;
    r.FWorkPeriodSnapRetryTried = true;
    r.FWorkPeriodSnapRetryPlusId = plus_id;
    r.FWorkPeriodSnapRetryMonthId = monthID;
    r.FWorkPeriodSnapRetryDomID = domID;
    r.FWorkPeriodSnapRetryWorkName = workName;
    r.FWorkPeriodSnapRetryDeadline = TickCount64() + kRetryWaitMs;
    // Raised under the same lock as the fields, so a copy cannot pair one retry's serial with
    // another's page or grid.
    ++r.FWorkPeriodSnapRetrySerial;
  }
  WriteLog("[F] snapRetry mark plus=" + IntText(plus_id) + " month=" + IntText(monthID) + " excel=" + workName + "|" + domID,
           kChannel, 2);
}

void TCashDataViews::requestPeriodEndSnapshotFullIndex(uint16_t ayear) {
  // A year below 2000, such as 0, is replaced by the year in FEngine.FYear.
  const uint16_t year = ayear < 2000 ? FEngine.FYear.load() : ayear;
  WriteLog("[E] request snapshot full index year=" + IntText(year) + " data=" + kSnapshotScenes, kChannel, 2);
  requestDifferentialUpdateForYear(year, kSnapshotScenes);
}

void TCashDataViews::cancelWorkPeriodSnapRetry() {
  std::lock_guard lock(FSnapRetry.lock);
  // No serial check here: whichever retry is current ends, and its tried flag goes with it.
  clearSnapRetry(FSnapRetry);
}

void TCashDataViews::noteWorkPeriodSnapSceneArrived() {
  std::lock_guard lock(FSnapRetry.lock);
  // An arrival outside a wait is ignored. Within one it only sets the flag;
  // tryFinishWorkPeriodSnapRetry() does the work.
  if (FSnapRetry.FWorkPeriodSnapRetryActive) FSnapRetry.FWorkPeriodSnapRetryPending = true;
}

// Needs both a wait and a noted arrival. It then ends in one of three ways: still a shell (toast,
// and the grid is told to stop waiting), page or grid gone (dropped), or a recalculation.
void TCashDataViews::tryFinishWorkPeriodSnapRetry() {
  TRetryCopy r;
  {
    std::lock_guard lock(FSnapRetry.lock);
    TSnapRetryState& s = FSnapRetry;
    if (!s.FWorkPeriodSnapRetryActive || !s.FWorkPeriodSnapRetryPending) return;
    // Taking the flag under the lock lets one caller act on an arrival; a second call returns
    // above until another scene is noted.
    s.FWorkPeriodSnapRetryPending = false;
    r = copyRetry(s);
  }
  if (periodEndSnapshotNeedFullIndex()) {
    WriteLog("[F] snapRetry arrived but still shell", kChannel, 2);
    // The wait ends before the grid is notified, so a query made from the notification no longer
    // sees a retry waiting.
    endRetryWait(FSnapRetry, r.serial);
    if (retryPage(r.workName) == TPageMatch::same)
      if (std::shared_ptr<TReportGrid> grid = reportGridOf(r.workName, r.domID)) {
        snapshotRetryToast(kToastShell);
        grid->notifyAccountFunctionDone();
      }
    // Clears the tried flag as well, which stayed set during the notification.
    cancelRetry(FSnapRetry, r.serial);
    return;
  }
  if (retryPage(r.workName) != TPageMatch::same) {
    WriteLog("[F] snapRetry cancel html changed", kChannel, 2);
    cancelRetry(FSnapRetry, r.serial);
    return;
  }
  std::shared_ptr<TReportGrid> grid = reportGridOf(r.workName, r.domID);
  if (!grid) {
    WriteLog("[F] snapRetry cancel excel lost", kChannel, 2);
    cancelRetry(FSnapRetry, r.serial);
    return;
  }
  endRetryWait(FSnapRetry, r.serial);  // the tried flag stays
  WriteLog("[F] snapRetry recalc plus=" + IntText(r.plus) + " month=" + IntText(r.month), kChannel, 2);
  // Runs without the retry lock, so a long calculation does not block the other retry methods.
  grid->calcTable(r.plus, r.month, "");
}

void TCashDataViews::checkWorkPeriodSnapRetryTimeout() {
  TRetryCopy r;
  {
    std::lock_guard lock(FSnapRetry.lock);
    TSnapRetryState& s = FSnapRetry;
    // A deadline of 0 means none is set. A tick count equal to the deadline already counts as
    // timed out.
    if (!s.FWorkPeriodSnapRetryActive || s.FWorkPeriodSnapRetryDeadline == 0 ||
        TickCount64() < s.FWorkPeriodSnapRetryDeadline)
      return;
    r = copyRetry(s);
  }
  WriteLog("[F] snapRetry timeout plus=" + IntText(r.plus) + " month=" + IntText(r.month), kChannel, 2);
  if (retryPage(r.workName) == TPageMatch::same)
    if (std::shared_ptr<TReportGrid> grid = reportGridOf(r.workName, r.domID)) {
      snapshotRetryToast(kToastTimeout);
      grid->notifyAccountFunctionDone();
    }
  cancelRetry(FSnapRetry, r.serial);
}

// One slot again: a later mark overwrites the earlier. Unlike the snapshot retry, this wait has
// neither a serial nor a deadline.
void TCashDataViews::markWorkPeriodIndexWait(int32_t plusId, uint8_t monthId, const std::string& domID,
                                             const std::string& workName, uint16_t year, uint8_t firstMonth,
                                             uint8_t lastMonth) {
  {
    std::lock_guard lock(FIndexWait.lock);
    TIndexWaitState& w = FIndexWait;
    w.active = true;
    w.plusId = plusId;
    w.monthId = monthId;
    w.year = year;
    w.firstMonth = firstMonth;
    w.lastMonth = lastMonth;
    w.domID = domID;
    w.workName = workName;
  }
  WriteLog("[F] indexWait mark plus=" + IntText(plusId) + " month=" + IntText(monthId) + " months=" + IntText(firstMonth) +
               "-" + IntText(lastMonth),
           kChannel, 2);
}

void TCashDataViews::tryFinishWorkPeriodIndexWait() {
  int32_t plus;
  uint8_t month;
  std::string domID, workName;
  {
    std::lock_guard lock(FIndexWait.lock);
    TIndexWaitState& w = FIndexWait;
    // While the months are loading the wait stays marked for a later call. docIndexLoading runs
    // inside FIndexWait.lock, so any lock it takes nests within this one.
    if (!w.active || docIndexLoading(w.year, w.firstMonth, w.lastMonth)) return;
    // Given up before the recalculation, so a wait that calcTable marks anew is not erased
    // afterwards.
    w.active = false;
    plus = w.plusId;
    month = w.monthId;
    domID = w.domID;
    workName = w.workName;
  }
  if (retryPage(workName) != TPageMatch::same) return WriteLog("[F] indexWait cancel html changed", kChannel, 2);
  std::shared_ptr<TReportGrid> grid = reportGridOf(workName, domID);
  if (!grid) return WriteLog("[F] indexWait cancel excel lost", kChannel, 2);
  WriteLog("[F] indexWait recalc plus=" + IntText(plus) + " month=" + IntText(month), kChannel, 2);
  grid->calcTable(plus, month, "");
}

void TCashDataViews::cancelWorkPeriodIndexWait() {
  std::lock_guard lock(FIndexWait.lock);
  // The other fields keep old values; they are read only while active is set, and the next mark
  // rewrites them.
  FIndexWait.active = false;
}
