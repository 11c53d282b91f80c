// Voucher queries over years other than the open one: which years have their voucher index
// in an overlay and their bodies fetched, and the one query that waits while the years it
// needs are prepared in turn.
#include <algorithm>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/utf.h"
#include "runtime/whole_text.h"

namespace {

constexpr const char* kDocQueryYearsCacheChannel = "凭证查询缓存";
constexpr const char* kDocQueryYearsListChannel = "凭证列表查询";


bool listed(const std::vector<uint16_t>& years, uint16_t year) {
  return std::find(years.begin(), years.end(), year) != years.end();
}

}  // namespace

// The open year counts as ready only once its cover state is dicsComplete; another year is ready
// when it stands in FDocQueryPreparedYears. Years below 2000 are refused here and in the marking
// methods, so 0 enters neither the prepared nor the fetch-done list.
bool TCashDataViews::docYearIndexReady(uint16_t year) {
  if (year < 2000) return false;
  if (year == FEngine.FYear.load()) return docCoverYearState() == dicsComplete;
  std::lock_guard lock(FDocQuery.FDocYearsLock);
  return listed(FDocQuery.FDocQueryPreparedYears, year);
}

// docYearIndexReady takes FDocYearsLock itself, so it is asked before the lock is held here. The
// list is searched again under the lock because another thread may have added the year in between.
void TCashDataViews::markDocYearPrepared(uint16_t year) {
  if (year < 2000 || docYearIndexReady(year)) return;
  std::lock_guard lock(FDocQuery.FDocYearsLock);
  if (!listed(FDocQuery.FDocQueryPreparedYears, year)) FDocQuery.FDocQueryPreparedYears.push_back(year);
}

bool TCashDataViews::docYearFetchDone(uint16_t year) {
  if (year < 2000) return false;
  std::lock_guard lock(FDocQuery.FDocYearsLock);
  return listed(FDocQuery.FDocQueryFetchDoneYears, year);
}

void TCashDataViews::markDocYearFetchDone(uint16_t year) {
  if (year < 2000) return;
  std::lock_guard lock(FDocQuery.FDocYearsLock);
  if (!listed(FDocQuery.FDocQueryFetchDoneYears, year)) FDocQuery.FDocQueryFetchDoneYears.push_back(year);
}

void TCashDataViews::clearDocYearFetchDone() {
  std::lock_guard lock(FDocQuery.FDocYearsLock);
  FDocQuery.FDocQueryFetchDoneYears.clear();
}

// A year whose overlay is missing or has no rows is marked fetch-done at once, since it has no
// bodies to fetch. A year with rows gets only the prepared mark here.
void TCashDataViews::noteDocYearOverlayReady(uint16_t year) {
  markDocYearPrepared(year);
  TCashSlotHandle slot = sceneDataForYearHandle(cs_ac_document_main, year);
  if (!slot) {
    markDocYearFetchDone(year);
    WriteLog("doc year empty ready miss overlay year=" + IntText(year), kDocQueryYearsCacheChannel, 2);
    return;
  }
  bool empty;
  {
    // The slot's lock ends with this block, so it is not held while markDocYearFetchDone takes
    // FDocYearsLock.
    std::lock_guard lock(slot->FLock);
    empty = slot->FDataList.empty();
  }
  if (!empty) return;
  markDocYearFetchDone(year);
  WriteLog("doc year empty ready no index year=" + IntText(year), kDocQueryYearsCacheChannel, 2);
}

std::vector<uint16_t> TCashDataViews::docYearsNeedingPrepare(int32_t firstYear, int32_t lastYear) {
  std::vector<uint16_t> years;
  const uint16_t open = FEngine.FYear.load();
  // The counter is 32 bits wide and stops at 65535, so the casts to uint16_t lose nothing and a
  // huge lastYear cannot wrap. With 2022 to 2025 asked, 2025 open and 2023 prepared, the result is
  // 2022 and 2024.
  for (int32_t y = std::max(firstYear, 2000); y <= lastYear && y <= 65535; ++y)
    if (y != open && !docYearIndexReady(uint16_t(y))) years.push_back(uint16_t(y));
  return years;
}

void TCashDataViews::dropDocQueryResume() {
  TDocQueryResumeState& r = FDocQueryResume;
  // Kind 0 means that no query waits. FDocQueryWaitYears keeps its old entries, which
  // resumeDocQueryAfterYear does not reach while the kind is 0.
  r.FDocQueryResumeKind = 0;
  r.FDocQueryResumeWhere.clear();
  if (r.FDocQueryResumeCallback) r.FDocQueryResumeCallback->release();
  r.FDocQueryResumeCallback.reset();
}

void TCashDataViews::storeDocQueryResume(const std::vector<uint16_t>& years, uint8_t kind, const std::string& where,
                                         int32_t page, int32_t limit, int32_t retry, const TGetCashDataPro& callback) {
  // One query waits at a time: a newer wait releases the older closure uncalled.
  TDocQueryAnswerRef record = docQueryAnswerOf(callback);
  TDocQueryResumeState& r = FDocQueryResume;
  // If the record already waiting is stored again it must not be released, as it is the one to be
  // answered.
  if (r.FDocQueryResumeCallback && r.FDocQueryResumeCallback != record) r.FDocQueryResumeCallback->release();
  {
    std::lock_guard lock(FDocQuery.FDocYearsLock);
    FDocQuery.FDocQueryWaitYears = years;
  }
  r.FDocQueryResumeWhere = where;
  r.FDocQueryResumePage = page;
  r.FDocQueryResumeLimit = limit;
  r.FDocQueryResumeRetry = retry;
  r.FDocQueryResumeCallback = record;
  // Set last: resumeDocQueryAfterYear tests the kind first, so the other fields are in place
  // before it announces a wait.
  r.FDocQueryResumeKind = kind;
}

bool TCashDataViews::docPrepareQueue(const std::vector<uint16_t>& years, uint8_t kind, const std::string& where,
                                     int32_t page, int32_t limit, int32_t retry, const TGetCashDataPro& callback) {
  if (years.empty() || kind == 0) return false;
  // The wait is stored before the first year starts, so its completion finds the query. Only
  // years[0] starts here: for 2022 and 2024, resumeDocQueryAfterYear(2022) starts 2024 and the
  // call for 2024 queues the query.
  storeDocQueryResume(years, kind, where, page, limit, retry, callback);
  WriteLog("doc prepare queue n=" + IntText(int64_t(years.size())) + " first=" + IntText(years[0]) + " kind=" + IntText(kind) +
               " setView=0",
           kDocQueryYearsListChannel, 2);
  runPrepareReportViewYearInLink(years[0], "ac_document_main", false);
  return true;
}

bool TCashDataViews::docQueryWaitOverlay(uint16_t year, uint8_t kind, const std::string& where, int32_t page,
                                         int32_t limit, int32_t retry, const TGetCashDataPro& callback) {
  if (year < 2000 || year == FEngine.FYear.load() || sceneDataForYearHandle(cs_ac_document_main, year)) return false;
  WriteLog("query wait overlay year=" + IntText(year) + " kind=" + IntText(kind), kDocQueryYearsListChannel, 2);
  if (!docPrepareQueue({year}, kind, where, page, limit, retry, callback)) {
    storeDocQueryResume({year}, kind, where, page, limit, retry, callback);
    runPrepareReportViewYearInLink(year, "ac_document_main", false);
  }
  return true;
}

void TCashDataViews::resumeDocQueryAfterYear(uint16_t year) {
  TDocQueryResumeState& r = FDocQueryResume;
  if (r.FDocQueryResumeKind.load() == 0) return;
  // An overlay that came out empty is recorded as ready too, so a year without vouchers does not
  // hold up the years behind it.
  noteDocYearOverlayReady(year);
  uint16_t next = 0;
  {
    std::lock_guard lock(FDocQuery.FDocYearsLock);
    std::erase(FDocQuery.FDocQueryWaitYears, year);
    if (!FDocQuery.FDocQueryWaitYears.empty()) next = FDocQuery.FDocQueryWaitYears.front();
  }
  if (next != 0) {
    WriteLog("doc prepare next year=" + IntText(next), kDocQueryYearsListChannel, 2);
    runPrepareReportViewYearInLink(next, "ac_document_main", false);
    return;
  }
  const uint8_t kind = r.FDocQueryResumeKind.load();
  const std::string where = r.FDocQueryResumeWhere;
  const int32_t page = r.FDocQueryResumePage, limit = r.FDocQueryResumeLimit, retry = r.FDocQueryResumeRetry;
  // The record is moved out first, so dropDocQueryResume finds no callback to release and only
  // resets the state. The kind is 0 again before queueDocQuery runs, which leaves room for a new
  // wait.
  TDocQueryAnswerRef record = std::move(r.FDocQueryResumeCallback);
  r.FDocQueryResumeCallback.reset();
  dropDocQueryResume();
  WriteLog("doc prepare done kind=" + IntText(kind) + " where=" + LogData(where, 80), kDocQueryYearsListChannel, 2);
  queueDocQuery(kind, where, page, limit, retry, record);
}

void TCashDataViews::freePendingCallbacks() {
  dropDocQueryResume();
  clearDocIndexWait();
  for (TDocFenluFetchState::TWaiter& w : FDocFenluFetch.waiters) w.record->release();
  FDocFenluFetch.waiters.clear();
  FEngine.releasePendingFetches();
  TCashViewHooks::freePendingCallbacks();
}
