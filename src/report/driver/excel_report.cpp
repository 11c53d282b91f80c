/*
 * Decides where the figures of a grid's report come from: stored table data for a sealed period, a
 * calculation over cached rows when an open period covers the work month, or none. calcTable picks
 * the route. The work-period route tries a kept result first, then fetches missing carry templates
 * and vouchers and evaluates. Fetches continue through callbacks with weak references, so a
 * vanished grid ends the chain. Parameters, kept results and the one-fetch flag are shared between
 * these steps under FLock. Painting goes through the grid's AccountPlusTableCallBack.
 */
#include "report/driver/excel_report.h"

#include <algorithm>

#include "cache/cache_hooks.h"
#include "cache/cash_engine.h"
#include "cache/scenes.h"
#include "cache/views/cash_data_views.h"
#include "net/net_hooks.h"
#include "page/model/page_hooks.h"
#include "report/driver/cache_rows.h"
#include "report/driver/load_dump.h"
#include "report/formula/calc_eval.h"
#include "report/formula/carry_balance.h"
#include "report/formula/cents.h"
#include "report/formula/report_functions.h"
#include "report/formula/snap_eval.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "runtime/text_fields.h"
#include "runtime/utf.h"
#include "script/script_hooks.h"
#include "sheet/grid/excel.h"

namespace {

constexpr const char* kPeriodChannel = "报表期间";
constexpr const char* kTableChannel = "表格计算";
constexpr const char* kDone = "OnExcelAccountFunctionDone";
constexpr const char* kBookLoading = "账套数据正在载入…，载入完整后自动计算";

std::string flag(bool v) { return v ? "1" : "0"; }
void logPeriod(const std::string& text) { WriteLog(text, kPeriodChannel, 2); }

// The versions of the cache rows a work-period evaluation reads. A result kept from rows that
// have changed since (a close's figures arriving after the page first calculated) is no result
// for the rows now held.
std::string workPeriodDataStamp(TCashData& engine) {
  std::string out;
  const int32_t scenes[] = {cs_ac_code,           cs_ac_beginbalance, cs_ac_over, cs_ac_document_main,
                            cs_ac_carry_over_dim, report_load::sceneNamed("ac_period_end_summary")};
  // Each scene adds "key/rows,", so key 7 with 120 rows gives "7/120,". A scene the cache does not
  // have adds "0/0," and keeps its place in the text.
  for (int32_t scene : scenes) {
    TCashSceneData* slot = scene >= 0 ? engine.sceneSlot(scene) : nullptr;
    uint64_t key = 0;
    size_t rows = 0;
    if (slot) {
      // Key and row count are read under the same lock so they belong together. The lock is held
      // for one scene at a time, so the stamp as a whole is not one single moment.
      std::lock_guard lock(slot->FLock);
      key = slot->FUpdateKey;
      rows = slot->FDataList.size();
    }
    out += IntText(int64_t(key)) + "/" + IntText(int64_t(rows)) + ",";
  }
  return out;
}
void logTable(const std::string& text) { WriteLog(text, kTableChannel, 2); }
std::string len(const std::string& s) { return IntText(int64_t(utf8Length(s))); }

void toast(const std::string& text, int32_t classify, int32_t seconds) {
  // The hook may be unset, in which case the message is dropped.
  const auto add = NetHooks().addOneToast;
  if (add) add(text, classify, seconds);
}

// The period ids accepted are 1 to 12, 21 to 24, 31 and 32. calcTable tests this first, so the
// rest of the code works with these values only.
bool validPeriod(uint8_t id) { return (id >= 1 && id <= 12) || (id >= 21 && id <= 24) || id == 31 || id == 32; }

std::string currentWorkName() {
  const std::shared_ptr<TPageModelPage> page = pageHostCurHtml();
  return page ? page->GetworkName() : std::string();
}

// A grid as work that completes later sees it: alive, not disposed, same key.
struct TGridRef {
  // Weak, so a pending fetch does not keep a closed grid alive. A grid that no shared_ptr owns
  // gives an empty reference, and lock() then returns null.
  std::weak_ptr<TExcel> grid;
  std::string key;
  explicit TGridRef(TExcel& g) : grid(g.weak_from_this()), key(g.DictKey()) {}
  std::shared_ptr<TExcel> lock() const {
    std::shared_ptr<TExcel> g = grid.lock();
    // The key test stops a late answer from being painted into a grid that has since taken another
    // key.
    return g && !g->disposed() && g->DictKey() == key ? g : nullptr;
  }
};

// The plug-in row's function list and settings; the settings get "[have_list]" in front
// when the table has list functions.
void plusSoftTexts(const TCashDataNode& row, std::string& funInfo, std::string& settings) {
  funInfo = getPackValue(row.strValue.data_json, "fun_info", "");
  // The settings are a client-ext field and the function list is in data_json, so both are read
  // from the same row. Without an engine the settings stay empty.
  settings = g_cashData.load() ? report_load::clientExt(*g_cashData.load(), cs_plus_soft, row, "show") : "";
  if (getPackInt(row.strValue.data_json, "have_list_function", 0) == 1) settings = "[have_list]" + settings;
}

// Adds the mark once only. Kept results are stored with the mark already in front, and the cache
// hit path calls this again.
void markWorkVirtual(std::string& settings) {
  if (!containsText(settings, "[work_virtual]")) settings = "[work_virtual]" + settings;
}

// The month must be 1 to 12, as it indexes the table. February has 29 days in 2024 and 2000 but 28
// in 1900.
int daysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string twoDigits(int v) { return ZeroPadded(std::to_string(v), 2); }

// Releases an evaluation's snapshot on every way out.
struct TSnapGuard {
  // A reference, so the guard must be declared after the context it releases; it then runs before
  // the context is destroyed.
  TReportCalcSnapCtx& ctx;
  ~TSnapGuard() { FreeReportSnapCtx(ctx); }
};

}  // namespace

// ---- the shared core ----

class TExcelReportCore : public std::enable_shared_from_this<TExcelReportCore> {
 public:
  // ---- state under FLock ----
  std::mutex FLock;
  // The parameters of the latest work-period calculation. Fetch callbacks read them when they run,
  // so they may see newer ones than those that started the fetch.
  TWorkPeriodParams FParams;
  // Set once the plug-in row has been fetched for an empty function list. It is reset with each
  // calculation and limits that fetch to one.
  bool FWorkPeriodPlusSoftTried = false;
  std::string FWorkPeriodShopName, FWorkPeriodTaxId;
  // Holds at most one result per parameter set, found by a linear search.
  std::vector<TWorkPeriodEvalCacheItem> FWorkPeriodEvalCache;

  // The parameters are copied in and out as a whole under the lock, so no reader sees a mix of two
  // calculations.
  void storeParams(const TWorkPeriodParams& p) {
    std::lock_guard g(FLock);
    FParams = p;
  }
  TWorkPeriodParams params() {
    std::lock_guard g(FLock);
    return FParams;
  }

  // ---- entry ----
  void calcTable(const std::shared_ptr<TExcel>& grid, int32_t plusId, uint8_t monthID);
  // Tells the page that the calculation has ended; used on exits that paint nothing.
  void notify() { netCallPageFunction(kDone, {}); }

 private:
  void calcWorkPeriodVirtual(const std::shared_ptr<TExcel>& grid, int32_t plusId, uint8_t monthID, uint16_t year,
                             uint8_t workMonth);
  void requestWorkPeriodCarryDim(const std::shared_ptr<TExcel>& grid);
  void requestWorkPeriodDocs(const std::shared_ptr<TExcel>& grid);
  void requestWorkPeriodPlusSoft(const std::shared_ptr<TExcel>& grid);
  void evalWorkPeriodReport(const std::shared_ptr<TExcel>& grid, const TWorkPeriodParams& p);
  void getPlusSoftFunInfo(int32_t plusId, std::string& funInfo, std::string& settings);
  void saveWorkPeriodEvalCache(const TWorkPeriodParams& key, const std::string& funInfo, const std::string& setStr,
                               const std::string& data, const std::string& stamp);
  bool tryWorkPeriodEvalCache(const std::shared_ptr<TExcel>& grid, const TWorkPeriodParams& key);
  void paintWorkPeriodEmpty(const std::shared_ptr<TExcel>& grid, int32_t plusId, const std::string& msg);
  void showClosedPeriod(const std::shared_ptr<TExcel>& grid, int32_t plusId, uint8_t monthID, int32_t rowId);

  // A fetch callback that reaches this core and the grid only while both are there.
  using TStep = std::function<void(TExcelReportCore& core, const std::shared_ptr<TExcel>& grid,
                                   const std::vector<TCashDataNode>& rows, int32_t code, const std::string& msg)>;
  // Wraps a step so that it holds neither the core nor the grid while the fetch runs. Both are
  // locked again when the answer arrives and stay alive during the step. If either is gone the
  // answer is dropped, without a notification.
  TGetCashDataPro step(const std::shared_ptr<TExcel>& grid, TStep next) {
    return [core = weak_from_this(), ref = TGridRef(*grid), next = std::move(next)](
               const std::vector<TCashDataNode>& rows, int32_t code, const std::string& msg) {
      const std::shared_ptr<TExcelReportCore> c = core.lock();
      const std::shared_ptr<TExcel> g = c ? ref.lock() : nullptr;
      if (g) next(*c, g, rows, code, msg);
    };
  }
};

void TExcelReportCore::getPlusSoftFunInfo(int32_t plusId, std::string& funInfo, std::string& settings) {
  TCashData* engine = g_cashData.load();
  // Texts the caller already has are kept, settings included; only an empty function list triggers
  // the lookup. A row that is not cached leaves both as they were.
  if (!funInfo.empty() || !engine) return;
  const TCashDataNode row = engine->getCashIndexExByID(cs_plus_soft, plusId, true);
  if (row.d.base.id > 0) plusSoftTexts(row, funInfo, settings);
}

void TExcelReportCore::calcTable(const std::shared_ptr<TExcel>& grid, int32_t plusId, uint8_t monthID) {
  if (!validPeriod(monthID)) {
    logPeriod("calcTable 非法期间 month_id=" + IntText(monthID));
    return notify();
  }
  TCashData* engine = g_cashData.load();
  TCashDataViews* views = g_cashDataViews.load();
  if (!engine || !views) return notify();
  views->cancelWorkPeriodIndexWait();  // a newer calculation of the grid replaces the waiting one
  // A recalculation leaves a running table fetch alone; any other call drops it here.
  if (!grid->ReportCalcRecalc()) views->cancelReportTableFetch();
  const uint16_t workYear = engine->ShopWord("work_year");
  const uint8_t workMonth = engine->ShopByte("work_month");
  const bool sealed = views->isReportPeriodSealed(monthID);
  // The work-period route needs an unsealed period, a scene year equal to the work year and a work
  // month inside the period. With work month 5, a period from month 4 to 6 qualifies and one from
  // 1 to 3 does not.
  if (!sealed && views->reportSceneYear() == workYear && workMonth >= 1 && workMonth <= 12 &&
      ReportPeriodFirstMonth(monthID) <= workMonth && workMonth <= ReportPeriodLastMonth(monthID))
    return calcWorkPeriodVirtual(grid, plusId, monthID, workYear, workMonth);
  // From here on the period is not calculated from vouchers, so a retry still waiting for a
  // snapshot has no use.
  views->cancelWorkPeriodSnapRetry();
  if (!sealed) {
    logTable("表格计算 未封存非工作月报 空表 plus=" + IntText(plusId) + " month=" + IntText(monthID) + "（V1 仅工作月虚算）");
    // Paints the function list with empty data: an open period without the work month has no
    // stored figures and is not calculated.
    engine->getSourceData(
        cs_plus_soft, {plusId},
        step(grid,
             [](TExcelReportCore& core, const std::shared_ptr<TExcel>& g, const std::vector<TCashDataNode>& rows,
                int32_t, const std::string&) {
               // Exactly one row must come back for the one id asked for; anything else ends in a
               // notification.
               if (rows.size() != 1) return core.notify();
               std::string funInfo, settings;
               plusSoftTexts(rows[0], funInfo, settings);
               g->AccountPlusTableCallBack(funInfo, settings, "");
             }),
        0, "");
    return;
  }
  const TCashDataNode stored = views->getPlusExcelFunctionDataIndexEx(plusId, monthID);
  if (stored.d.base.id <= 0) {
    const std::string what = " 插件=" + IntText(plusId) + " 期间=" + IntText(monthID) + " 年=" + IntText(workYear);
    logTable("表格计算 已结未命中" + what);
    // The stored row is not cached yet. The fetch is given the grid's DOM id and page name instead
    // of a callback, and this call ends without painting or notifying.
    views->beginReportTableFetch(plusId, monthID, grid->excelDomID(), currentWorkName());
    logTable("表格计算 已结未命中 等待缓存" + what);
    return;
  }
  showClosedPeriod(grid, plusId, monthID, stored.d.base.id);
}

// Two fetches in a row: first the stored table data, then the plug-in row with the functions and
// settings. Both are needed before the grid can be painted.
void TExcelReportCore::showClosedPeriod(const std::shared_ptr<TExcel>& grid, int32_t plusId, uint8_t monthID,
                                        int32_t rowId) {
  TCashData* engine = g_cashData.load();
  auto withPlus = [plusId, monthID](TExcelReportCore& core, const std::shared_ptr<TExcel>& g,
                                    const std::vector<TCashDataNode>& rows, int32_t, const std::string&) {
    if (rows.size() != 1) return core.notify();
    // Taken out as a copy, because the second callback needs the text after this one has returned.
    const std::string data = getPackValue(rows[0].strValue.data_json, "data", "");
    TCashData* e = g_cashData.load();
    if (!e) return core.notify();
    e->getSourceData(
        cs_plus_soft, {plusId},
        core.step(g,
                  [plusId, monthID, data](TExcelReportCore& c, const std::shared_ptr<TExcel>& g2,
                                          const std::vector<TCashDataNode>& plus, int32_t, const std::string&) {
                    // The engine is loaded again in each callback, as it may have gone while the
                    // fetch was running.
                    TCashData* e2 = g_cashData.load();
                    if (plus.size() != 1 || !e2) return c.notify();
                    std::string funInfo, settings, name;
                    plusSoftTexts(plus[0], funInfo, settings);
                    report_load::DumpPlusInfo(*e2, plusId, name);
                    report_load::DumpTrace("[已结展示] plus=" + IntText(plusId) + " " + name + " month=" + IntText(monthID) +
                                           " dataLen=" + len(data) + " （只读 plus_table_data，未虚算）");
                    report_load::DumpFunctionList(funInfo, data, monthID);
                    g2->AccountPlusTableCallBack(funInfo, settings, data);
                  }),
        0, "");
  };
  engine->getSourceData(cs_plus_table_data, {rowId}, step(grid, withPlus), 0, "");
}

void TExcelReportCore::calcWorkPeriodVirtual(const std::shared_ptr<TExcel>& grid, int32_t plusId, uint8_t monthID,
                                             uint16_t year, uint8_t workMonth) {
  TWorkPeriodParams p;
  p.plus_id = plusId;
  p.monthID = monthID;
  p.workY = year;
  p.workM = workMonth;
  // Defaults when the page has no such option: audited vouchers counted, unaudited ones not,
  // carry-over applied in advance.
  p.includeAudited = pageOptionFlag("opt_audited", true);
  p.includeUnaudited = pageOptionFlag("opt_unaudited", false);
  p.usePreCarry = pageOptionFlag("opt_pre_carry", true);
  {
    std::lock_guard g(FLock);
    // Reset together with the parameters, so this calculation may again fetch the plug-in row
    // once.
    FWorkPeriodPlusSoftTried = false;
    FParams = p;
  }
  // With neither kind of voucher selected there is nothing to sum, so the user is told and no
  // evaluation starts.
  if (!p.includeAudited && !p.includeUnaudited) {
    toast("请至少勾选一种凭证状态", 2, 3);
    return notify();
  }
  TCashData* engine = g_cashData.load();
  TCashDataViews* views = g_cashDataViews.load();
  views->cancelReportTableFetch();
  logPeriod("[F] workPeriod virtual plus=" + IntText(plusId) + " month=" + IntText(monthID) + " year=" + IntText(year) +
            " workM=" + IntText(workMonth) + " audited=" + flag(p.includeAudited) +
            " unaudited=" + flag(p.includeUnaudited) + " preCarry=" + flag(p.usePreCarry));
  // Tried before any snapshot check or fetch, so a result that still matches the cached rows is
  // painted at once.
  if (tryWorkPeriodEvalCache(grid, p)) return;
  // The closed months' snapshot is incomplete. A retry that is already waiting is left to finish,
  // one that was tried and did not help ends in an empty table, and otherwise a retry is
  // registered and the full index requested.
  if (views->periodEndSnapshotNeedFullIndex()) {
    if (views->workPeriodSnapRetryWaiting()) return logPeriod("[F] snapRetry already waiting");
    if (views->workPeriodSnapRetryTried())
      return paintWorkPeriodEmpty(grid, plusId, "已结月科目快照未同步到金额，无法计算当期报表");
    views->markWorkPeriodSnapRetry(plusId, monthID, grid->excelDomID(), currentWorkName());
    views->requestPeriodEndSnapshotFullIndex(year);
    toast("正在同步已结月科目快照，请稍候", 1, 3);
    // Requests the missing bodies now, without callbacks: the answers only have to reach the cache
    // before the retry reads them.
    const std::vector<int32_t> carry = views->collectCarryDocsNeedBody();
    if (!carry.empty()) engine->getSourceData(cs_ac_carry_over_dim, carry, nullptr, 0, "");
    const std::vector<int32_t> docs =
        views->collectWorkMonthDocsNeedBody(workMonth, p.includeAudited, p.includeUnaudited);
    if (!docs.empty()) engine->getSourceData(cs_ac_document_main, docs, nullptr, 0, "");
    return;
  }
  requestWorkPeriodCarryDim(grid);
}

// First link of a chain: carry templates, then vouchers, then the evaluation. When nothing is
// missing, a step calls the next one directly instead of waiting for a fetch.
void TExcelReportCore::requestWorkPeriodCarryDim(const std::shared_ptr<TExcel>& grid) {
  TCashDataViews* views = g_cashDataViews.load();
  TCashData* engine = g_cashData.load();
  if (!views || !engine) return notify();
  const std::vector<int32_t> ids = views->collectCarryDocsNeedBody();
  if (ids.empty()) return requestWorkPeriodDocs(grid);
  logPeriod("[F] preload carry dim n=" + IntText(int64_t(ids.size())));
  engine->getSourceData(cs_ac_carry_over_dim, ids,
                        step(grid,
                             [](TExcelReportCore& core, const std::shared_ptr<TExcel>& g,
                                const std::vector<TCashDataNode>& rows, int32_t code, const std::string&) {
                               logPeriod("[F] carry dim ready n=" + IntText(int64_t(rows.size())) +
                                         " code=" + IntText(code));
                               // Goes on whatever the code and row count say; they are only
                               // logged. A failed fetch therefore does not stop the calculation,
                               // and the evaluation works with the rows the cache has.
                               core.requestWorkPeriodDocs(g);
                             }),
                        0, "");
}

void TExcelReportCore::requestWorkPeriodDocs(const std::shared_ptr<TExcel>& grid) {
  TCashDataViews* views = g_cashDataViews.load();
  TCashData* engine = g_cashData.load();
  if (!views || !engine) return notify();
  // Read from the shared state because this step can be reached from a callback, which carries no
  // parameters of its own.
  const TWorkPeriodParams p = params();
  const std::vector<int32_t> ids = views->collectWorkMonthDocsNeedBody(p.workM, p.includeAudited, p.includeUnaudited);
  if (ids.empty()) return evalWorkPeriodReport(grid, p);
  logPeriod("[F] preload work month docs n=" + IntText(int64_t(ids.size())));
  engine->getSourceData(cs_ac_document_main, ids,
                        step(grid,
                             [](TExcelReportCore& core, const std::shared_ptr<TExcel>& g,
                                const std::vector<TCashDataNode>& rows, int32_t code, const std::string&) {
                               logPeriod("[F] work month docs ready n=" + IntText(int64_t(rows.size())) +
                                         " code=" + IntText(code));
                               // Uses the parameters held at this moment, so after a newer
                               // calculation the late answer evaluates the newer selection.
                               core.evalWorkPeriodReport(g, core.params());
                             }),
                        0, "");
}

void TExcelReportCore::requestWorkPeriodPlusSoft(const std::shared_ptr<TExcel>& grid) {
  TCashData* engine = g_cashData.load();
  if (!engine) return notify();
  engine->getSourceData(cs_plus_soft, {params().plus_id},
                        step(grid,
                             [](TExcelReportCore& core, const std::shared_ptr<TExcel>& g,
                                const std::vector<TCashDataNode>& rows, int32_t code, const std::string& msg) {
                               logPeriod("[F] plus_soft ready n=" + IntText(int64_t(rows.size())) + " code=" +
                                         IntText(code) + " msg=" + msg);
                               // Starts the evaluation again from the top, including the loading
                               // of the request. FWorkPeriodPlusSoftTried keeps this from becoming
                               // a loop when the function list is still empty.
                               core.evalWorkPeriodReport(g, core.params());
                             }),
                        0, "");
}

void TExcelReportCore::saveWorkPeriodEvalCache(const TWorkPeriodParams& key, const std::string& funInfo,
                                               const std::string& setStr, const std::string& data,
                                               const std::string& stamp) {
  size_t count = 0;
  {
    std::lock_guard g(FLock);
    // A result for the same parameters is replaced, so the list grows only with new combinations
    // of plug-in, period and options.
    auto it = std::find_if(FWorkPeriodEvalCache.begin(), FWorkPeriodEvalCache.end(),
                           [&](const TWorkPeriodEvalCacheItem& i) { return i.key == key; });
    TWorkPeriodEvalCacheItem item{key, funInfo, setStr, data, stamp};
    if (it != FWorkPeriodEvalCache.end()) *it = std::move(item);
    else FWorkPeriodEvalCache.push_back(std::move(item));
    count = FWorkPeriodEvalCache.size();
  }
  logPeriod("[F] workPeriod cache save plus=" + IntText(key.plus_id) + " month=" + IntText(key.monthID) +
            " year=" + IntText(key.workY) + " dataLen=" + len(data) + " n=" + IntText(int64_t(count)));
}

bool TExcelReportCore::tryWorkPeriodEvalCache(const std::shared_ptr<TExcel>& grid, const TWorkPeriodParams& key) {
  TWorkPeriodEvalCacheItem item;
  TCashData* engine = g_cashData.load();
  // Built before FLock is taken, so the scene locks and FLock are never held together here.
  const std::string stamp = engine ? workPeriodDataStamp(*engine) : std::string();
  {
    std::lock_guard g(FLock);
    auto it = std::find_if(FWorkPeriodEvalCache.begin(), FWorkPeriodEvalCache.end(),
                           [&](const TWorkPeriodEvalCacheItem& i) { return i.key == key; });
    if (it == FWorkPeriodEvalCache.end()) return false;
    // Rows have changed since the result was stored. The item is erased and the caller goes on to
    // a full calculation.
    if (it->dataStamp != stamp) {
      FWorkPeriodEvalCache.erase(it);
      logPeriod("[F] workPeriod cache stale plus=" + IntText(key.plus_id) + " month=" + IntText(key.monthID));
      return false;
    }
    // Copied out, so painting and the lookup below run without the lock.
    item = *it;
  }
  getPlusSoftFunInfo(key.plus_id, item.funInfo, item.setStr);
  markWorkVirtual(item.setStr);
  logPeriod("[F] workPeriod cache hit plus=" + IntText(key.plus_id) + " month=" + IntText(key.monthID) +
            " year=" + IntText(key.workY) + " dataLen=" + len(item.data));
  grid->AccountPlusTableCallBack(item.funInfo, item.setStr, item.data);
  return true;
}

// Shows the report's functions without figures. A message is also shown as a toast; an empty one
// paints silently.
void TExcelReportCore::paintWorkPeriodEmpty(const std::shared_ptr<TExcel>& grid, int32_t plusId,
                                            const std::string& msg) {
  if (!msg.empty()) toast(msg, 2, 4);
  logPeriod("[F] paintEmpty " + msg);
  std::string funInfo, settings;
  getPlusSoftFunInfo(plusId, funInfo, settings);
  markWorkVirtual(settings);
  grid->AccountPlusTableCallBack(funInfo, settings, "");
}

void TExcelReportCore::evalWorkPeriodReport(const std::shared_ptr<TExcel>& grid, const TWorkPeriodParams& p) {
  // Stored again, so that a fetch started from here finds the parameters of this evaluation.
  storeParams(p);
  TCashData* engine = g_cashData.load();
  TCashDataViews* views = g_cashDataViews.load();
  if (!engine || !views) return notify();
  // Taken before the rows are read: rows that arrive during the evaluation make the result stale.
  const std::string stamp = workPeriodDataStamp(*engine);
  TReportCalcRequest req;
  std::string err;
  const bool loaded = views->loadReportCalcWorkPeriodRequest(p.workY, p.workM, p.monthID, p.includeAudited,
                                                             p.includeUnaudited, req, err, p.plus_id);
  // Summed from a voucher index that is still coming, a figure would be a part of the book's:
  // the cells keep their formulas (no figure, not even 0) until the months are whole, and then
  // the report is calculated again.
  const uint8_t firstSummed = std::max<uint8_t>(req.first_voucher_month, 1);
  // Tested before the load result: while months are still loading, a failed load leads to waiting
  // and not to an empty table. A first month of 0 counts as 1, so with work month 5 months 1 to 5
  // must be complete.
  if (views->docIndexLoading(p.workY, firstSummed, p.workM)) {
    logPeriod("[F] index loading months=" + IntText(firstSummed) + "-" + IntText(p.workM));
    views->markWorkPeriodIndexWait(p.plus_id, p.monthID, grid->excelDomID(), currentWorkName(), p.workY, firstSummed,
                                   p.workM);
    toast(kBookLoading, 0, 6);
    // Only notifies. Painting here would replace what the cells show now.
    return notify();
  }
  if (!loaded) {
    logPeriod("[F] load fail " + err);
    return paintWorkPeriodEmpty(grid, p.plus_id, err);
  }
  // Texts that came with the request are preferred; the cached plug-in row fills in only when the
  // function list is empty.
  std::string funInfo = req.fun_info, settings = req.settings;
  getPlusSoftFunInfo(p.plus_id, funInfo, settings);
  if (funInfo.empty()) {
    bool first = false;
    {
      std::lock_guard g(FLock);
      // Read and set under one lock, so of two evaluations running together only one starts the
      // fetch.
      first = !FWorkPeriodPlusSoftTried;
      FWorkPeriodPlusSoftTried = true;
    }
    if (first) {
      logPeriod("[F] plus_soft fun_info 空，拉正文 plus=" + IntText(p.plus_id));
      return requestWorkPeriodPlusSoft(grid);
    }
    logPeriod("[F] plus_soft fun_info 拉后仍空 plus=" + IntText(p.plus_id));
    // The function list was fetched and is still empty, so the table is painted without figures
    // and without a toast.
    return paintWorkPeriodEmpty(grid, p.plus_id, "");
  }
  // Written back so the evaluation works with the same texts that are stored and painted below.
  req.fun_info = funInfo;
  req.settings = settings;
  const TCachePageHooks page = cachePageHooks();
  // The hook may be unset; the shop name is then empty.
  const std::string shopName = page.getStorage ? page.getStorage("user_shop_name") : std::string();
  const std::string taxId;
  {
    std::lock_guard g(FLock);
    FWorkPeriodShopName = shopName;
    FWorkPeriodTaxId = taxId;
  }
  // The callbacks read this evaluation's own copy: another evaluation may store newer ones.
  req.on_shop_text = [p, shopName, taxId](int32_t kind) { return workPeriodShopText(kind, p, shopName, taxId); };
  // One option drives both request fields; evalWorkPeriodRequest tests the same option for its
  // freeze and carry steps.
  req.use_pre_carry = req.do_virtual_carry = p.usePreCarry;
  const uint8_t lastOver = views->GetLastOverMonth();
  std::string name;
  report_load::DumpPlusInfo(*engine, p.plus_id, name);
  using report_load::DumpTrace;
  DumpTrace("[开始] plus=" + IntText(p.plus_id) + " " + name + " year=" + IntText(p.workY) + " workM=" + IntText(p.workM) +
            " monthID=" + IntText(p.monthID) + " lastOver=" + IntText(lastOver) + " audited=" + flag(p.includeAudited) +
            " unaudited=" + flag(p.includeUnaudited) + " preCarry=" + flag(p.usePreCarry) + " funLen=" + len(funInfo));
  // These dumps record the input before the evaluation changes it, so they can be compared with
  // the ones taken after the freeze and the carry.
  report_load::DumpWorkMonthVouchers(*engine, p.workY, p.workM, p.includeAudited, p.includeUnaudited);
  report_load::DumpCodesSnapshot(req.codes, p.workM, lastOver, "装填后");
  report_load::DumpCashflows(req.cashflows, lastOver, "装填后");
  report_load::DumpCarryDocs(req.carry_docs, "装填后");

  const TReportCalcResult result =
      evalWorkPeriodRequest(req, p, engine->configByte("decimal_digits_money", 2), lastOver, name);
  // A failed result is painted empty and not stored, so the next call calculates again.
  if (!result.ok) {
    logPeriod("[F] eval fail " + result.carry_msg);
    DumpTrace("[求值失败] " + result.carry_msg);
    return paintWorkPeriodEmpty(grid, p.plus_id, result.carry_msg);
  }
  report_load::DumpFunctionList(funInfo, result.data, p.monthID);
  logPeriod("[F] eval ok dataLen=" + len(result.data) + " noFetch=1 noPlusWrite=1");
  DumpTrace("[求值结束] plus=" + IntText(p.plus_id) + " " + name + " dataLen=" + len(result.data));
  markWorkVirtual(settings);
  // Stored with the stamp from the start of the evaluation and with the settings already marked.
  saveWorkPeriodEvalCache(p, funInfo, settings, result.data, stamp);
  grid->AccountPlusTableCallBack(funInfo, settings, result.data);
}

// ---- free routines ----

TReportCalcResult evalWorkPeriodRequest(TReportCalcRequest& req, const TWorkPeriodParams& p, uint8_t moneyDigits,
                                        uint8_t lastOver, const std::string& name) {
  using report_load::DumpTrace;
  TReportCalcSnapCtx ctx;
  TSnapGuard release{ctx};
  // Everything below works on this one context: the freeze, the carry amounts and the final
  // evaluation. The lambdas refer to it by reference and are used only inside this function.
  BuildReportSnapCtx(ctx, req);
  ctx.TraceOn = true;
  if (p.usePreCarry) {
    // Must come before any carry line is added, so that the month is frozen without the carried
    // amounts.
    FreezeReportSnapMonth(ctx, p.workM);
    report_load::DumpCodesSnapshot(*ctx.Codes, p.workM, lastOver, "freeze后");
    int32_t applied = 0, skipped = 0;
    if (req.carry_docs.empty()) {
      logPeriod("[F] carry_docs 空，跳过虚转只求值");
      DumpTrace("[虚转] carry_docs 空");
    }
    const TReportEvalFunc evalExpression = [&ctx](const std::string& text) { return EvalReportExpression(ctx, text); };
    const TReportCarrySink sink = [&ctx](uint8_t month, int32_t codeId, uint8_t side, int64_t amount) {
      AppendReportSnapAmount(ctx, month, codeId, side, amount);
    };
    for (size_t i = 0; i < req.carry_docs.size(); ++i) {
      TReportCarryDocument& doc = req.carry_docs[i];
      DumpTrace("[虚转] 模板#" + IntText(int64_t(i)) + " " + doc.name + " fenlu=" + IntText(int64_t(doc.FenLu.size())) +
                " overMonth=" + doc.overMonth);
      std::string reason;
      // A document adds its amounts only when the balance succeeds. Otherwise it is counted as
      // skipped with its reason, and the remaining documents still run.
      if (ReportCarryBalance(doc, p.workM, moneyDigits, evalExpression, reason)) {
        ++applied;
        // The log setting decides whether the total is written as plain money text or in the form
        // LogAmount gives.
        DumpTrace("[虚转] 采用#" + IntText(int64_t(i)) + " " + doc.name + " total=" + (LogKeepsBookData() ? ReportCentsText(doc.totalMoney) : LogAmount(doc.totalMoney)));
        ReportCarryEmitLines(doc, p.workM, sink);
      } else {
        ++skipped;
        DumpTrace("[虚转] 跳过#" + IntText(int64_t(i)) + " " + doc.name + " reason=" + reason);
      }
    }
    if (!req.carry_docs.empty()) {
      const std::string summary = "applied=" + IntText(applied) + " skip=" + IntText(skipped);
      report_load::DumpCarryDocs(req.carry_docs, "虚转后");
      report_load::DumpCodesSnapshot(*ctx.Codes, p.workM, lastOver, "虚转后");
      logPeriod("[F] virtualCarry ok=" + flag(applied > 0) + " " + summary);
      // Templates were there but none could be applied. The report is still calculated, and the
      // user is warned that equity lacks the current profit or loss.
      if (applied == 0) toast("未做结转预览，权益不含本期损益", 2, 4);
    }
  } else {
    logPeriod("[F] 关结账口径：不 freeze / 不虚转");
    DumpTrace("[虚转] 关闭结账口径，未 freeze/未虚转");
  }
  DumpTrace("[求值开始] plus=" + IntText(p.plus_id) + " " + name);
  TReportCalcResult result;
  // Comes last, because the report's functions read the context and must find the carried amounts
  // in it.
  ReportCalcEval(result, req, [&ctx](const std::string& call) { return EvalReportFunction(ctx, call); });
  return result;
}

bool pageOptionFlag(const std::string& name, bool dflt) {
  const std::shared_ptr<TScriptPage> page = scriptCurHtml();
  if (!page) return dflt;
  std::string value, raw;
  if (!page->getHtmlValValue(nullptr, name, value, raw)) return dflt;
  // Blanks are trimmed both outside and inside the quotes, so a quoted " 1 " still reads as 1.
  auto tidy = [](const std::string& text) { return std::string(TrimBlanks(stripQuotes(TrimBlanks(text)))); };
  std::string v = tidy(value);
  // The raw text counts only when the value is empty. Anything other than 1 or 0 falls back to the
  // default, so an odd value does not switch an option off.
  if (v.empty()) v = tidy(raw);
  if (v == "1") return true;
  if (v == "0") return false;
  return dflt;
}

std::string workPeriodShopText(int32_t kind, const TWorkPeriodParams& p, const std::string& shopName,
                               const std::string& taxId) {
  switch (kind) {
    case 0: return shopName;
    case 1: return taxId;
    case 2: return ReportPeriodThisText(p.monthID);
    case 3: return ReportPeriodKindText(p.monthID);
    case 4:
    case 5: {
      int month = kind == 4 ? ReportPeriodFirstMonth(p.monthID) : ReportPeriodLastMonth(p.monthID);
      // A period without a valid first or last month falls back to the work month. If that is not
      // 1 to 12 either, or the year is before 2000, the text is empty.
      if (month < 1 || month > 12) month = p.workM;
      if (p.workY < 2000 || month < 1 || month > 12) return {};
      // For work year 2024 and a period covering only month 2, kind 4 gives "2024-02-01" and kind
      // 5 gives "2024-02-29".
      const std::string head = ZeroPadded(std::to_string(p.workY), 4) + "-" + twoDigits(month) + "-";
      return head + (kind == 4 ? "01" : twoDigits(daysInMonth(p.workY, month)));
    }
    default: return {};
  }
}

// ---- the grid's object ----

TExcelReport::TExcelReport() : FCore(std::make_shared<TExcelReportCore>()) {}
// Defined here, where TExcelReportCore is complete. Pending fetches hold the core only weakly, so
// after this their answers do nothing unless one is already running.
TExcelReport::~TExcelReport() = default;

void TExcelReport::AccountPlusTableCallBack(TExcel& grid, const std::string& plusSourceFunction,
                                            const std::string& plusSettinds, const std::string& plusData) {
  fillReportTable(grid, plusSourceFunction, plusSettinds, plusData);
}

void TExcelReport::clearWorkPeriodEvalCache() {
  size_t count = 0;
  {
    std::lock_guard g(FCore->FLock);
    // The count is taken before clearing and logged after the lock is released; an empty cache
    // logs nothing.
    count = FCore->FWorkPeriodEvalCache.size();
    FCore->FWorkPeriodEvalCache.clear();
  }
  if (count > 0) logPeriod("[F] workPeriod cache clear n=" + IntText(int64_t(count)));
}

// Each evaluation releases its own snapshot; none is left on the grid.
void TExcelReport::releaseWorkPeriodSnapCtx() {}

void TExcelReport::calcTable(TExcel& grid, int32_t plusId, uint8_t monthID, const std::string&) {
  // The later steps need shared ownership of the grid. Without it the call does nothing, and the
  // page is not notified either.
  const std::shared_ptr<TExcel> self = grid.weak_from_this().lock();
  if (self) FCore->calcTable(self, plusId, monthID);
}

void TExcelReport::notifyAccountFunctionDone(TExcel&) { FCore->notify(); }

// Returns a copy made under the lock, so the caller can walk it while evaluations add or erase
// items.
std::vector<TWorkPeriodEvalCacheItem> TExcelReport::evalCacheItems() {
  std::lock_guard g(FCore->FLock);
  return FCore->FWorkPeriodEvalCache;
}

TWorkPeriodParams TExcelReport::workPeriodParams() { return FCore->params(); }

// Null when the grid has no report driver or one of another type, so callers must test the result.
TExcelReport* excelReportOf(TExcel& grid) { return dynamic_cast<TExcelReport*>(grid.reportDriver()); }
