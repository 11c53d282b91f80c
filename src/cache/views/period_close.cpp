// Period-end close: the server's report of a close taken into the book's settings, the
// per-year differential request, and the answers to "which period is closed".
#include <algorithm>
#include <mutex>

#include "cache/cache_text.h"
#include "cache/cash_engine.h"
#include "cache/row_readers.h"
#include "cache/views/cash_data_views.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

constexpr const char* kPeriodCloseChannel = "期末结账";
constexpr size_t kOverMonth = 0;  // "month,status,manual_fa_dep"
constexpr size_t kOverStatus = 1;
// The tables a close changes, in the order they are asked for.
constexpr TCashSceneStyle kCloseScenes[] = {cs_ac_document_main, cs_ac_over,         cs_ac_subledger,
                                            cs_ac_generalledger, cs_plus_table_data, cs_ac_period_end_summary,
                                            cs_ac_period_end_cashflow};


bool validMonth(int32_t m) { return m >= 1 && m <= 12; }

}  // namespace

// Fills in missing values of the report first, then drops it if it concerns another book. A report
// for another year only refreshes that year's overlay; one for the work year updates the book's
// settings, perhaps the user's own period, and then asks for the tables the close changed.
void TCashDataViews::serverDocumentOverDone(int32_t shop, uint16_t year, uint8_t month, uint64_t serverUpdateKey,
                                            int32_t userId) {
  const uint16_t work = FEngine.FYear.load();
  if (year < 2000) {
    year = work;
    WriteLog("serverDocumentOverDone 工作年无效 按当前工作年兜底=" + IntText(year), kPeriodCloseChannel, 2);
  }
  if (!validMonth(month)) {
    month = FEngine.ShopByte("work_month");
    WriteLog("serverDocumentOverDone 工作月无效 按当前工作月兜底=" + IntText(month), kPeriodCloseChannel, 2);
  }
  // The reported month is the work month after the close, so month 1 means the previous December
  // was affected: 2024 with month 1 gives 2023, with month 5 it stays 2024. The test for year 0
  // prevents a wrap to 65535.
  const uint16_t changedYear = month <= 1 && year != 0 ? uint16_t(year - 1) : year;
  if (shop <= 0) {
    shop = g_shop.load();
    WriteLog("serverDocumentOverDone 账套ID为空 按当前账套兜底=" + IntText(shop), kPeriodCloseChannel, 2);
    if (shop <= 0) {
      WriteLog("serverDocumentOverDone 退出原因=账套ID为空", kPeriodCloseChannel, 2);
      return;
    }
  }
  const int32_t open = FEngine.FShopID.load();
  if (shop != open) {
    WriteLog("serverDocumentOverDone 退出原因=账套不一致 本地=" + IntText(open), kPeriodCloseChannel, 2);
    return;
  }
  // Compares the reported year, not changedYear. A report of 2024 month 1 in work year 2024 goes
  // on below, though the tables requested are those of 2023.
  if (year != work) {
    // The overlay of that year is brought up to date without becoming the view year.
    FEngine.pushCashCommandNoCallback(
        cdct_prepareReportViewYear,
        {IntText(changedYear), "plus_table_data,ac_over,ac_period_end_summary,ac_period_end_cashflow", "0"});
    return;
  }
  FEngine.ShopSetValue({"work_year", "work_month", "shop_server_updatekey"},
                       {IntText(year), IntText(month), std::to_string(serverUpdateKey)}, true);
  // Only the user who made the close is moved to the new period, and only while the closing page
  // is open.
  if (userId == g_user.load()) {
    TCachePageHooks pages = cachePageHooks();
    if (TCachePage* page = pages.CurHtml ? pages.CurHtml() : nullptr) {
      std::string name = page->workName();
      // Page names may use either slash; after this one pattern matches both.
      replaceAllText(name, "\\", "/");
      if (name.find("/over.html") != std::string::npos) {
        FEngine.UserSetValue(open, {"cur_year", "cur_month"}, {IntText(year), IntText(month)});
        page->setInputValue("datechoose", IntText(year) + (month < 10 ? "-0" : "-") + IntText(month) + "-01");
      }
    }
  }
  std::string list;
  for (TCashSceneStyle scene : kCloseScenes) {
    TCashSceneData& slot = *FEngine.sceneSlot(scene);
    // The list pairs each scene with the update key its slot holds, as "scene,key;scene,key". Each
    // slot is locked just for reading its key, so no two slot locks are held together here.
    uint64_t key = 0;
    {
      std::lock_guard lock(slot.FLock);
      key = slot.FUpdateKey;
    }
    if (!list.empty()) list += ';';
    list += IntText(scene) + "," + std::to_string(key);
  }
  requestDifferentialUpdateForYear(changedYear, list);
}

// Another client closed or reopened a month of the open book; this client hears of it by the
// book's membership row, while connected or on its return. The close's tables are asked for at
// once, ahead of the year's queued updates (which go one at a time), so the closed months and
// the stored figures do not lag behind the work month. A user left in the former work period
// moves with it: a voucher typed there would go into a month closed now, or a reopened one
// would look closed. One who chose another month stays there.
void TCashDataViews::followBookWorkPeriod(const std::string& formerDate, const std::string& text) {
  if (text.empty() || g_user.load() <= 0) return;
  const int32_t shop = TextToInt32Def(rowFieldText(text, "shop_id", ""), 0);
  const std::vector<std::string> was = splitPlainText(formerDate, '_');
  const std::vector<std::string> now = splitPlainText(rowFieldText(text, "date", ""), '_');
  // The date must split into exactly three parts, with the year second and the month third:
  // "5_2024_3" gives 2024 and 3. Anything else is ignored.
  if (shop <= 0 || was.size() != 3 || now.size() != 3) return;
  const int32_t wasYear = TextToInt32Def(was[1], 0), wasMonth = TextToInt32Def(was[2], 0);
  const int32_t nowYear = TextToInt32Def(now[1], 0), nowMonth = TextToInt32Def(now[2], 0);
  if (nowYear < 2000 || !validMonth(nowMonth) || (wasYear == nowYear && wasMonth == nowMonth)) return;
  const uint16_t open = FEngine.FYear.load();
  // Tables are requested only if the row's book is the open one, and for the open work year. The
  // user's period below is moved for the row's book even when it is not open.
  if (shop == FEngine.FShopID.load() && open >= 2000)
    for (TCashSceneStyle scene : kCloseScenes) diffSchedAdd(1, dskSceneDiff, shop, open, scene, 0, "");
  // Both year and month must equal the former period. When the book goes from 2024-3 to 2024-4, a
  // user at 2024-3 follows and one at 2024-1 stays.
  const bool follows = FEngine.UserInteger(shop, "cur_year") == wasYear && FEngine.UserInteger(shop, "cur_month") == wasMonth;
  WriteLog("followBookWorkPeriod shop=" + IntText(shop) + " " + IntText(wasYear) + "-" + IntText(wasMonth) + " -> " +
               IntText(nowYear) + "-" + IntText(nowMonth) + " user=" + (follows ? "follows" : "stays"),
           kPeriodCloseChannel, 2);
  if (follows) FEngine.UserSetValue(shop, {"cur_year", "cur_month"}, {IntText(nowYear), IntText(nowMonth)});
}

bool TCashDataViews::requestDifferentialUpdateForYear(uint16_t year, const std::string& scenePostData) {
  std::string query = cacheServerQueryParams();
  // The year is replaced before the data is appended, so the replacement cannot touch the scene
  // list. Year 0 keeps the query's own year.
  if (year != 0) query = replaceQueryYear(query, year);
  WriteLog("[FLOW] diffReq year=" + IntText(year) + " work=" + IntText(FEngine.FYear.load()) +
               " view=" + IntText(FViewYear.FReportViewYear.load()) + " shop=" + IntText(FEngine.FShopID.load()) +
               " data=" + utf8Copy(scenePostData, 0, 160),
           kViewYearLogChannel, 2);
  return cacheAjax("Cash\\getDifferentialUpdate", query + "&data=" + scenePostData, nullptr, nullptr, true);
}

// Returns the highest month whose status is "1" in the engine's own ac_over slot, or 0 if there is
// none. Row order does not matter and gaps are not noticed: months 1 and 3 closed with 2 open
// gives 3.
uint8_t TCashDataViews::GetLastOverMonth() {
  TCashSceneData& slot = *FEngine.sceneSlot(cs_ac_over);
  int32_t best = 0;
  size_t rows = 0;
  uint16_t slotYear = 0;
  {
    std::lock_guard lock(slot.FLock);
    rows = slot.FDataList.size();
    slotYear = slot.FYear;
    for (const TCashDataNode& row : slot.FDataList) {
      if (row.strValue.fetch_client_ext[kOverStatus] != "1") continue;
      best = std::max(best, TextToInt32Def(row.strValue.fetch_client_ext[kOverMonth], 0));
    }
  }
  // Clamped before narrowing, since a bad value such as 300 would otherwise turn into 44.
  const uint8_t result = uint8_t(std::clamp(best, 0, 255));
  const uint16_t view = FViewYear.FReportViewYear.load();
  if (view >= 2000)
    WriteLog("[USE] lastOver workCidYear=" + IntText(slotYear) + " work=" + IntText(FEngine.FYear.load()) + " view=" +
                 IntText(view) + " month=" + IntText(result) + " rows=" + IntText(int64_t(rows)) + " ptrWork=1",
             kViewYearLogChannel, 2);
  return result;
}

// Derives the last closed month from the work period, moves it forward if ac_over shows a later
// closed month, and rejects a result that lies before the book's beginning. The outputs count only
// on true: some false returns leave 0 in them, others a partial value.
bool TCashDataViews::GetShopLastClosed(uint16_t& lastYear, uint8_t& lastMonth) {
  lastYear = 0;
  lastMonth = 0;
  int32_t beginYear = FEngine.ShopWord("begin_year");
  int32_t beginMonth = FEngine.ShopByte("begin_month");
  if (beginYear < 2000 || !validMonth(beginMonth)) {
    const std::string beginTime = FEngine.ShopValue("begin_time");
    // Seven characters are needed to hold year and month: "2023-07-01" gives 2023 and 7. Only the
    // part that was invalid is replaced.
    if (utf8Length(beginTime) > 6) {
      if (beginYear < 2000) beginYear = TextToInt32Def(utf8Copy(beginTime, 0, 4), 0);
      if (!validMonth(beginMonth)) beginMonth = TextToInt32Def(utf8Copy(beginTime, 5, 2), 0);
    }
  }
  int32_t workYear = FEngine.ShopWord("work_year");
  if (workYear < 2000) workYear = FEngine.UserWord("cur_year");
  int32_t workMonth = FEngine.ShopByte("work_month");
  if (!validMonth(workMonth)) workMonth = FEngine.UserByte("cur_month");

  int32_t year = 0, month = 0;
  // The month before the work month counts as closed: 2024-5 gives 2024-4, and 2024-1 gives
  // 2023-12. An invalid work month also takes the second branch.
  if (workMonth >= 2 && workMonth <= 12) {
    year = workYear;
    month = workMonth - 1;
  } else if (workYear >= 2001) {
    year = workYear - 1;
    month = 12;
  }
  // Year and month become one comparable number, so 2023-12 (202312) sorts before 2024-1 (202401).
  auto earlier = [](int32_t y1, int32_t m1, int32_t y2, int32_t m2) { return y1 * 100 + m1 < y2 * 100 + m2; };
  if (workYear >= 2000) {
    const int32_t over = GetLastOverMonth();
    // Can only move the result later: work month 2024-5 implies 2024-4, but a closed month 6 makes
    // it 2024-6.
    if (validMonth(over) && earlier(year, month, workYear, over)) {
      year = workYear;
      month = over;
    }
  }
  // A book that begins in its current work month has closed nothing yet: begin and work both
  // 2024-5 give 2024-4, which is too early. The outputs are still 0 here.
  if (beginYear >= 2000 && validMonth(beginMonth) && earlier(year, month, beginYear, beginMonth)) return false;
  lastYear = uint16_t(year);
  lastMonth = uint8_t(month);
  return year >= 2000 && validMonth(month);
}

uint8_t TCashDataViews::GetYearLastClosedMonth(uint16_t year) {
  uint16_t lastYear = 0;
  uint8_t lastMonth = 0;
  if (year < 2000 || !GetShopLastClosed(lastYear, lastMonth)) return 0;
  // With 2024-4 as the last closed month, 2023 gives 12, 2024 gives 4 and 2025 gives 0.
  if (year < lastYear) return 12;
  return year == lastYear ? lastMonth : 0;
}
