// Report periods, the plug-in versions of a report, and the report table fetch that waits for
// the year's stored tables before a sealed period's report is finished.
#include "cache/views/report_periods.h"

#include <charconv>
#include <ctime>
#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "net/net_hooks.h"
#include "runtime/clock.h"
#include "runtime/datetime.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"

namespace {

using nlohmann::ordered_json;

constexpr const char* kPeriodChannel = "报表期间";
constexpr const char* kVersionChannel = "报表右键";
constexpr const char* kCrossYearChannel = "报表跨年";
constexpr uint16_t kTableSkipFlags = 0x40 | 0x800 | 0x1000 | 0x4000;
// How long a fetch may stay unanswered before checkReportTableFetchTimeout lets the report go on
// with what the cache holds.
constexpr uint64_t kFetchWaitMs = 15000;
// Client-ext columns: cs_plus_table_data "month,day,plus_id,functionmd5"; cs_plus_soft's info.
constexpr size_t kTableMonth = 0, kTablePlus = 2, kPlusFilePath = 2, kPlusInfo = 3;

// Guards only the stored look-up function; the look-up itself runs outside it.
std::mutex g_gridLock;
TReportGridLookup g_gridLookup;


bool usableTableRow(const TCashDataNode& row) { return (row.d.base.flag & kTableSkipFlags) == 0; }

// Text that is no number reads as 0. The callers turn away period ids without a last month
// beforehand, so such a row matches none of their searches.
bool tableRowIs(const TCashDataNode& row, uint8_t monthID) {
  return TextToInt32Def(row.strValue.fetch_client_ext[kTableMonth], 0) == monthID;
}

int32_t tableRowPlus(const TCashDataNode& row) { return TextToInt32Def(row.strValue.fetch_client_ext[kTablePlus], 0); }

// Seconds since 1970-01-01 UTC of a local "YYYY-MM-DD hh:mm:ss" text; 0 when it is not one.
int64_t localTextToUnix(const std::string& text) {
  int v[6] = {};
  const char* p = text.data();
  const char* end = p + text.size();
  // The character required after each of the first five numbers; the sixth has none to check. A
  // missing number or a wrong separator ends in 0.
  const char seps[] = {'-', '-', ' ', ':', ':', '\0'};
  for (int i = 0; i < 6; ++i) {
    auto [next, ec] = std::from_chars(p, end, v[i]);
    if (ec != std::errc() || (i < 5 && (next == end || *next != seps[i]))) return 0;
    p = i < 5 ? next + 1 : next;
  }
  if (!IsValidDate(v[0], v[1], v[2])) return 0;
  std::tm tm{};
  tm.tm_year = v[0] - 1900;
  tm.tm_mon = v[1] - 1;
  tm.tm_mday = v[2];
  tm.tm_hour = v[3];
  tm.tm_min = v[4];
  tm.tm_sec = v[5];
  // A negative value lets mktime work out whether daylight saving applied on that date; a fixed 0
  // could shift summer times by an hour.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return t == std::time_t(-1) ? 0 : int64_t(t);
}

// The fetch state when no fetch exists (the caller holds its lock).
void clearFetch(TReportFetchState& f) {
  // Fields are reset one by one because the state also holds its mutex, which can't be assigned
  // and is locked at this moment.
  f.FReportFetchActive = f.FReportFetchInFlight = f.FReportFetchPending = false;
  f.FReportFetchPlusId = 0;
  f.FReportFetchMonthId = 0;
  f.FReportFetchDeadline = 0;
  f.FReportFetchDomID.clear();
  f.FReportFetchWorkName.clear();
}

}  // namespace

void setReportGridLookup(TReportGridLookup lookup) {
  std::lock_guard lock(g_gridLock);
  g_gridLookup = std::move(lookup);
}

std::shared_ptr<TReportGrid> reportGridOf(const std::string& workName, const std::string& domID) {
  // The look-up is copied under the lock and called after it, so it may take other locks or call
  // setReportGridLookup without deadlock.
  TReportGridLookup lookup;
  {
    std::lock_guard lock(g_gridLock);
    lookup = g_gridLookup;
  }
  return lookup ? lookup(workName, domID) : nullptr;
}

void installReportPeriodNetHooks() {
  NetHooks().getPlusPathFileName = [](int32_t id) {
    // The views pointer is loaded on each call instead of being captured, so the hook follows a
    // later change of it and answers with empty text while there is none.
    TCashDataViews* views = g_cashDataViews.load();
    return views ? views->getPlusPathFileName(id) : std::string();
  };
  NetHooks().getPathFileName = [](int32_t id) { return TCashDataViews::getPathFileName(id); };
}

// Maps a period id to the last calendar month it covers: 1 to 12 are themselves, 21 to 24 are
// quarters, so 23 gives (23 - 20) * 3 = 9, and 31 and 32 end in June and December. The 0 for other
// ids is what the callers test to reject a period.
uint8_t TCashDataViews::reportPeriodLastMonth(uint8_t monthID) {
  if (monthID >= 1 && monthID <= 12) return monthID;
  if (monthID >= 21 && monthID <= 24) return uint8_t((monthID - 20) * 3);
  if (monthID == 31) return 6;
  if (monthID == 32) return 12;
  return 0;
}

// Period 22 of 2024 ends in month 6 with 30 days, giving "2024-06-30 23:59:59". The zero padding
// matters: filterPlusListJsonByPeriod compares this text with creation times character by
// character.
std::string TCashDataViews::getReportPeriodEndDate(uint8_t monthID, uint16_t workYear) {
  const uint8_t month = reportPeriodLastMonth(monthID);
  if (month == 0) return {};
  const int day = DaysInMonth(workYear, month);
  // Large enough for the longest date, as a 16-bit year has at most five digits and the rest takes
  // six characters.
  char buf[16];
  auto put = [&](char* at, int value, int width) {
    char digits[8];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;
    const int len = int(end - digits);
    int pad = width - len;
    while (pad-- > 0) *at++ = '0';
    for (int i = 0; i < len; ++i) *at++ = digits[i];
    return at;
  };
  char* p = put(buf, workYear, 4);
  *p++ = '-';
  p = put(p, month, 2);
  *p++ = '-';
  p = put(p, day, 2);
  return std::string(buf, p) + " 23:59:59";
}

// A period is sealed once the year's last closed month reaches the period's last month: quarter 21
// ends in month 3, so it is open with month 2 closed and sealed with month 3 closed.
bool TCashDataViews::isReportPeriodSealed(uint8_t monthID) {
  const uint8_t last = reportPeriodLastMonth(monthID);
  if (last == 0) return false;
  const uint16_t year = reportSceneYear();
  const uint8_t workMonth = FEngine.ShopByte("work_month");
  // The month being worked on in the current work year is never sealed, whatever the closed month
  // says. Quarters and half-years skip this test.
  if (monthID <= 12 && workMonth >= 1 && workMonth <= 12 && monthID == workMonth &&
      FEngine.ShopWord("work_year") == year)
    return false;
  const uint8_t closed = GetYearLastClosedMonth(year);
  return closed != 0 && closed >= last;
}

int32_t TCashDataViews::getPlusEditionGroupId(int32_t plus_id) {
  if (plus_id <= 0) return 0;
  TCashSceneData* slot = FEngine.sceneSlot(cs_plus_soft);
  if (!slot) return 0;
  // firstPlusOfGroup gets here while holding the table slot's lock, so the order is table data
  // first, plug-ins second. Code that holds the plug-in lock must not go on to take the table
  // lock.
  std::lock_guard lock(slot->FLock);
  TCashDataNode* row = slot->getCachIndex(plus_id, false);
  if (!row) return 0;
  ensurePlusInfo(*row);
  return plusRowEditionGroupId(row->strValue.fetch_client_ext[kPlusInfo], row->d.base.id);
}

// Returns a copy made under the lock, so it stays valid afterwards. An empty node, whose id is 0,
// means that no stored table was found; tryFinishReportTableFetch relies on that.
TCashDataNode TCashDataViews::getPlusExcelFunctionDataIndexEx(int32_t plus_id, uint8_t monthID) {
  TCashDataNode result;
  if (reportPeriodLastMonth(monthID) == 0) return result;
  TCashSlotHandle slot = reportSceneData(cs_plus_table_data);
  if (!slot) return result;
  std::lock_guard lock(slot->FLock);
  // Walking from the end makes the last matching row win when a plug-in has several for the same
  // period.
  for (auto it = slot->FDataList.rbegin(); it != slot->FDataList.rend(); ++it)
    if (usableTableRow(*it) && tableRowIs(*it, monthID) && tableRowPlus(*it) == plus_id) return *it;
  return result;
}

bool TCashDataViews::hasReportTableDataForEditionGroup(int32_t plus_edition_group_id, uint8_t monthID) {
  if (plus_edition_group_id <= 0 || reportPeriodLastMonth(monthID) == 0) return false;
  TCashSlotHandle slot = reportSceneData(cs_plus_table_data);
  if (!slot) return false;
  return firstPlusOfGroup(*slot, plus_edition_group_id, monthID) > 0;
}

// Finds the first plug-in, in row order, that belongs to the group and has a stored table for the
// period. Rows name only their plug-in, so the group is looked up for each candidate; 0 means
// none.
int32_t TCashDataViews::firstPlusOfGroup(TCashSceneData& slot, int32_t group, uint8_t monthID) {
  std::lock_guard lock(slot.FLock);
  for (const TCashDataNode& row : slot.FDataList) {
    if (!usableTableRow(row) || !tableRowIs(row, monthID)) continue;
    const int32_t plus = tableRowPlus(row);
    if (plus > 0 && getPlusEditionGroupId(plus) == group) return plus;
  }
  return 0;
}

// A sealed period is shown with the plug-in version that has stored tables for it, not with the
// listed one. If version 45 is listed but only version 30 of the same group has a table for that
// month, the answer is 30. Open periods, unknown groups and groups without tables keep the listed
// id.
int32_t TCashDataViews::resolveReportPlusId(int32_t list_plus_id, int32_t plus_edition_group_id, uint8_t monthID) {
  if (list_plus_id <= 0) return list_plus_id;
  int32_t group = plus_edition_group_id > 0 ? plus_edition_group_id : getPlusEditionGroupId(list_plus_id);
  if (group <= 0 || !isReportPeriodSealed(monthID)) return list_plus_id;
  TCashSlotHandle slot = reportSceneData(cs_plus_table_data);
  if (!slot) return list_plus_id;
  if (const int32_t plus = firstPlusOfGroup(*slot, group, monthID); plus > 0) {
    WriteLog("[USE] plusHit year=" + IntText(reportSceneYear()) + " cidYear=" + IntText(slot->view()->FYear) + " month=" +
                 IntText(monthID) + " plus=" + IntText(plus) + " work=" + IntText(FEngine.FYear.load()) +
                 " view=" + IntText(FViewYear.FReportViewYear.load()) +
                 " ptrWork=" + (isOwnSceneSlot(slot.get()) ? "True" : "False"),
             kViewYearLogChannel, 2);
    return plus;
  }
  return list_plus_id;
}

// Goes from any version of a report to the one marked current in its edition group, and keeps the
// given id when none is found.
int32_t TCashDataViews::resolveCurrentReportPlusId(int32_t plus_id, int32_t plus_edition_group_id) {
  if (plus_id <= 0) return plus_id;
  // The group is looked up before the plug-in slot is locked below, because the look-up takes that
  // same lock.
  const int32_t group = plus_edition_group_id > 0 ? plus_edition_group_id : getPlusEditionGroupId(plus_id);
  if (group <= 0) {
    WriteLog("resolveCurrentReportPlusId plus_id=" + IntText(plus_id) + " 无group，沿用原id", kVersionChannel, 2);
    return plus_id;
  }
  int32_t result = 0;
  bool self = false;
  if (TCashSceneData* slot = FEngine.sceneSlot(cs_plus_soft)) {
    std::lock_guard lock(slot->FLock);
    // The given version is tested first, so it keeps its place even if another row of the group is
    // marked current too. The result is only noted here and logged after the lock is released.
    if (TCashDataNode* own = slot->getCachIndex(plus_id, false)) {
      ensurePlusInfo(*own);
      const std::string& info = own->strValue.fetch_client_ext[kPlusInfo];
      self = plusRowEditionGroupId(info, plus_id) == group && plusRowIsCurrent(info) == 1;
    }
    for (TCashDataNode& row : slot->FDataList) {
      if (self || result != 0) break;
      if ((row.d.base.flag & kTableSkipFlags) != 0) continue;
      ensurePlusInfo(row);
      const std::string& info = row.strValue.fetch_client_ext[kPlusInfo];
      if (plusRowEditionGroupId(info, row.d.base.id) == group && plusRowIsCurrent(info) == 1) result = row.d.base.id;
    }
  }
  if (self) {
    WriteLog("resolveCurrentReportPlusId 已是当前版 plus_id=" + IntText(plus_id) + " group=" + IntText(group), kVersionChannel,
             2);
    return plus_id;
  }
  if (result != 0) {
    WriteLog("resolveCurrentReportPlusId 历史版=" + IntText(plus_id) + " 解析到当前版=" + IntText(result) + " group=" + IntText(group),
             kVersionChannel, 2);
    return result;
  }
  WriteLog("resolveCurrentReportPlusId 未找到当前版 plus_id=" + IntText(plus_id) + " group=" + IntText(group) + " 沿用原id",
           kVersionChannel, 2);
  return plus_id;
}

// Keeps the reports that could be used in a period: those whose edition group has stored tables
// for it, and otherwise those already created by its end and not yet stopped then. Text that is no
// JSON array gives "[]".
std::string TCashDataViews::filterPlusListJsonByPeriod(const std::string& jsonList, uint8_t monthID) {
  const ordered_json list = ordered_json::parse(jsonList, nullptr, false);
  if (!list.is_array()) return "[]";
  uint16_t year = reportSceneYear();
  // A year below 2000 counts as not set, so the engine's work year is tried next and then the
  // user's current year.
  if (year < 2000) year = FEngine.FYear.load();
  if (year < 2000) year = FEngine.UserWord("cur_year");
  const std::string endText = getReportPeriodEndDate(monthID, year);
  const int64_t endSeconds = endText.empty() ? 0 : localTextToUnix(endText);
  ordered_json kept = ordered_json::array();
  for (const ordered_json& item : list) {
    if (!item.is_object()) continue;
    const int32_t id = getJsonInt(&item, "id", 0);
    const int32_t group = getJsonInt(&item, "plus_edition_group_id", 0);
    // Stored tables outweigh the stop and creation times, so old reports remain reachable for
    // periods they were used in. An item without a group is looked up by its own id.
    if (hasReportTableDataForEditionGroup(group > 0 ? group : id, monthID)) {
      kept.push_back(item);
      continue;
    }
    // "stopped_at" is the moment the plug-in was stopped, in seconds since 1970 UTC.
    const int32_t stoppedAt = getJsonInt(&item, "stopped_at", 0);
    // A stopped report stays only when the period ended before the stop: one stopped in mid-April
    // is kept for March and dropped for April. Without a usable end date it is dropped.
    if (stoppedAt != 0 && !(endSeconds > 0 && endSeconds < int64_t(stoppedAt))) continue;
    const std::string created = getJsonText(&item, "created_at", "");
    // Plain text comparison orders these times correctly as long as both are zero-padded and run
    // from year down to second.
    if (created.empty() || created <= endText) kept.push_back(item);
  }
  // Invalid UTF-8 is replaced in the output, where dump would otherwise throw.
  return kept.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string TCashDataViews::getPlusPathFileName(int32_t plusID) {
  TCashSceneData* slot = FEngine.sceneSlot(cs_plus_soft);
  if (!slot) return {};
  std::lock_guard lock(slot->FLock);
  const TCashDataNode* row = slot->getCachIndex(plusID, false);
  return row ? row->strValue.fetch_client_ext[kPlusFilePath] : std::string();
}

std::string TCashDataViews::getPathFileName(int32_t) { return {}; }

// ---- report table fetch ----

void TCashDataViews::beginReportTableFetch(int32_t plus_id, uint8_t monthID, const std::string& domID,
                                           const std::string& workName) {
  {
    std::lock_guard lock(FReportFetch.lock);
    TReportFetchState& f = FReportFetch;
    // Repeating the fetch under way changes nothing, its deadline included. A fetch for another
    // plug-in or period takes over the single state.
    if (f.FReportFetchActive && f.FReportFetchInFlight && f.FReportFetchPlusId == plus_id &&
        f.FReportFetchMonthId == monthID)
      return;
    f.FReportFetchActive = true;
    f.FReportFetchInFlight = true;
    f.FReportFetchPending = false;
    f.FReportFetchPlusId = plus_id;
    f.FReportFetchMonthId = monthID;
    f.FReportFetchDomID = domID;
    f.FReportFetchWorkName = workName;
    f.FReportFetchDeadline = TickCount64() + kFetchWaitMs;
  }
  const uint16_t work = FEngine.FYear.load();
  uint16_t year = reportSceneYear();
  if (year < 2000) year = work;
  bool sent = false;
  if (TCashSlotHandle slot = sceneDataForYearHandle(cs_plus_table_data, year)) {
    uint64_t key = 0;
    {
      // The update key is copied under the slot's lock and the request sent after it, so no lock
      // is held during the send.
      std::lock_guard lock(slot->FLock);
      key = slot->FUpdateKey;
    }
    sent = requestDifferentialUpdateForYear(year, IntText(cs_plus_table_data) + "," + IntText(int64_t(key)));
  } else {
    WriteLog("报表缓存同步 兜底拒绝 无查看年叠加层 year=" + IntText(year) + " workYear=" + IntText(work), kCrossYearChannel, 2);
  }
  if (!sent) {
    // With no request sent, no answer will come, so the fetch is marked ready at once instead of
    // waiting for the deadline. The ids are compared again because another fetch may have replaced
    // this one while the lock was free.
    std::lock_guard lock(FReportFetch.lock);
    if (FReportFetch.FReportFetchActive && FReportFetch.FReportFetchPlusId == plus_id &&
        FReportFetch.FReportFetchMonthId == monthID)
      FReportFetch.FReportFetchPending = true;
  }
}

// Only marks the fetch as ready; tryFinishReportTableFetch does the work later. An arrival with no
// fetch active is ignored.
void TCashDataViews::markReportTableFetchArrived() {
  std::lock_guard lock(FReportFetch.lock);
  if (!FReportFetch.FReportFetchActive) return;
  FReportFetch.FReportFetchInFlight = false;
  FReportFetch.FReportFetchPending = true;
}

void TCashDataViews::checkReportTableFetchTimeout() {
  std::lock_guard lock(FReportFetch.lock);
  TReportFetchState& f = FReportFetch;
  // A fetch already marked ready is left alone. A late one is marked exactly as if its data had
  // arrived, so both cases finish the same way.
  if (!f.FReportFetchActive || f.FReportFetchPending || f.FReportFetchDeadline == 0 ||
      TickCount64() < f.FReportFetchDeadline)
    return;
  f.FReportFetchInFlight = false;
  f.FReportFetchPending = true;
}

void TCashDataViews::cancelReportTableFetch() {
  std::lock_guard lock(FReportFetch.lock);
  clearFetch(FReportFetch);
}

void TCashDataViews::tryFinishReportTableFetch() {
  int32_t plus = 0;
  uint8_t month = 0;
  std::string domID, workName;
  {
    // Every ending cancels the fetch: done here, so that a fetch begun meanwhile survives.
    std::lock_guard lock(FReportFetch.lock);
    TReportFetchState& f = FReportFetch;
    // Only an active fetch that is ready gets past this point, and it is cleared under the same
    // lock, so two callers can't finish it twice.
    if (!f.FReportFetchActive || !f.FReportFetchPending) return;
    plus = f.FReportFetchPlusId;
    month = f.FReportFetchMonthId;
    domID = f.FReportFetchDomID;
    workName = f.FReportFetchWorkName;
    clearFetch(f);
  }
  TCachePageHooks pages = cachePageHooks();
  TCachePage* page = pages.CurHtml ? pages.CurHtml() : nullptr;
  // If another page is now in front, the result is dropped. A fetch begun without a work name
  // accepts whichever page is current.
  if (!page || (!workName.empty() && page->workName() != workName)) return;
  std::shared_ptr<TReportGrid> grid = reportGridOf(workName, domID);
  if (!grid) return;
  // With a stored table the grid is calculated from it; without one it is only told that the
  // account functions are done, so the report still comes to an end.
  if (getPlusExcelFunctionDataIndexEx(plus, month).d.base.id != 0) {
    // Both flags are set ahead of calcTable so that the calculation already runs under them.
    grid->setReportCalcRecalc(true);
    grid->setSuppressNotifyDone(false);
    grid->calcTable(plus, month, "");
  } else {
    grid->setSuppressNotifyDone(false);
    grid->notifyAccountFunctionDone();
  }
}
