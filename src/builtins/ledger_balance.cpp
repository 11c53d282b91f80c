// The ledger pages, the plug-in record update and the opening-balance sheet's fronts.
#include <string>
#include <vector>

#include "balance/ac_balance.h"
#include "balance/begin_draft.h"
#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "net/plus_pages.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "builtins/builtin_groups.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"

namespace {
constexpr const char* kPrint = "账簿打印";

// Shows one account's ledger in the current grid. Arguments in order: account id, reset flag,
// style, year, month. The first three are required; year and month have fallbacks below. The read
// runs inside this call, so the grid's progress ring is started before it and settled right after
// it.
void showLedger(std::string&, TFunction* func, const std::string& text) {
  const std::vector<std::string> a = builtinArgs(func, text);
  if (a.size() < 3) {
    WriteLog("showLedger exit=params code=" + text, kPrint, 2);
    return;
  }
  const int32_t codeId = builtinInt(a, 0);
  if (codeId <= 0) {
    WriteLog("showLedger exit=code_id params0=" + a[0], kPrint, 2);
    return;
  }
  // Just a trimmed "1" asks for a reset; other texts keep the grid on the page it already shows.
  const bool reset = TrimBlanks(a[1]) == "1";
  const uint8_t style = uint8_t(builtinInt(a, 2));
  if (style != 1 && style != 2) return;
  uint16_t year = uint16_t(builtinInt(a, 3));
  uint8_t month = uint8_t(builtinInt(a, 4));
  // A month of 13 becomes 0 here, so an out-of-range month widens the period instead of stopping
  // the call.
  if (month > 12) month = 0;  // the whole year
  // Year 0 means the user's current year, taken from the cached "cur_year" word. Without a cache
  // it stays 0 and is passed on as 0.
  if (year == 0)
    if (TCashData* cash = g_cashData.load()) year = cash->UserWord("cur_year");
  TExcelManager* manager = ExcelManager();
  // The shared pointer keeps the grid alive through the slow read below, even if another grid
  // becomes current meanwhile.
  const std::shared_ptr<TExcel> grid = manager ? manager->curExcel() : nullptr;
  if (!grid) {
    WriteLog("showLedger exit=no excel code_id=" + std::to_string(codeId), kPrint, 2);
    return;
  }
  // The reset has to come before the page number is read, otherwise the old page would be fetched:
  // on page 4, a reset makes the next line return 1.
  if (reset) grid->setLayuiPage(1);
  const int32_t page = grid->LayuiPage();
  const int32_t limit = grid->LayuiLimit();
  WriteLog("showLedger code=" + std::to_string(codeId) + " style=" + std::to_string(style) +
               " year=" + std::to_string(year) + " month=" + std::to_string(month) + " page=" + std::to_string(page),
           "账簿期间", 2);
  // Tested before the ring starts, so this early return leaves no ring turning over the list.
  TCashDataViews* views = g_cashDataViews.load();
  if (!views) return;
  // The rows are worked out here, seconds in a big book: a ring over the list says so until
  // they are in (an empty list read as an account without entries).
  grid->showLayuiPageProgress("正在读取账簿…");
  std::string pageText, rows;
  // On success the callback receives both the pager text and the rows. On failure there is nothing
  // to hand over, so the ring is ended explicitly.
  if (views->getLayuiDataListBookLayuiData(style, codeId, g_shop.load(), year, page, limit, month, pageText, rows))
    grid->layuiGetListDataCallBack(pageText, rows);
  else
    grid->endLayuiPageProgress();
}

// The script passes its first two arguments in the opposite order to updateServerPlus: a[1] goes
// first and a[0] second. The fourth is cut to its low byte, so 257 arrives as 1.
void updatePlusInfo(std::string&, TFunction* func, const std::string& text) {
  const std::vector<std::string> a = builtinArgs(func, text);
  if (a.size() < 4) return;
  updateServerPlus(builtinInt(a, 1), builtinInt(a, 0), a[2], builtinInt(a, 3) & 0xff);
}

// The balance object is initialised before the draft is loaded. Without a balance object the draft
// is left alone too.
void initBeginBalance(std::string&, TFunction*, const std::string&) {
  if (!AcBalance) return;
  AcBalance->init();
  if (TAcBeginDraft* draft = AcBeginDraft.load()) draft->Load();
}

// Without a balance object the result is not touched, so the caller keeps whatever it held before
// the call.
void getBeginBalance(std::string& result, TFunction*, const std::string&) {
  if (AcBalance) result = AcBalance->getBeginBalanceData();
}

void balanceAndSave(std::string& result, TFunction* func, const std::string& text) {
  const std::vector<std::string> a = builtinArgs(func, text);
  if (AcBalance) result = AcBalance->balanceAccountAndSave(builtinArg(a, 0));
}

// Needs at least two arguments and hands over the whole list, not single fields, so their order is
// the contract between the script and balanceDataChanged.
void balanceChanged(std::string& result, TFunction* func, const std::string& text) {
  const std::vector<std::string> a = builtinArgs(func, text);
  if (a.size() < 2 || !AcBalance) return;
  result = AcBalance->balanceDataChanged(a);
}
}  // namespace

std::vector<TBuiltinEntry> ledgerBalanceBuiltins() {
  return {
      {fn_showLedger, &showLedger},
      {fn_updatePlusInfo, &updatePlusInfo},
      {fn_initBeginBalanceData, &initBeginBalance},
      {fn_getBeginBalanceData, &getBeginBalance},
      {fn_BalanceAccountAndSave, &balanceAndSave},
      {fn_BalanceDataChanged, &balanceChanged},
  };
}
