// Spreadsheet set-up, report recalculation and table files from page scripts, plus the
// account-code parent and the script action editor that share the id range.
#include <memory>
#include <string>
#include <vector>

#include "cache/code_levels.h"
#include "net/net_hooks.h"
#include "page/host/host_seams.h"
#include "page/model/page_callback.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "builtins/builtin_groups.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"

namespace {
using TSetupArgs = std::vector<std::string>;

// The shared pointer keeps the grid alive until the built-in is done with it, even if another grid
// becomes current meanwhile. Null when there is no manager or no current grid.
std::shared_ptr<TExcel> currentSetupGrid() {
  TExcelManager* manager = ExcelManager();
  return manager ? manager->curExcel() : nullptr;
}

void setExcelCellData(std::string&, TFunction* func, const std::string& text) {
  const TSetupArgs a = builtinArgs(func, text);
  // Row of checks shared by these setters: the leading arguments are required, the last one may be
  // left out.
  if (a.size() < 3) return;
  if (const auto grid = currentSetupGrid())
    grid->setCellInfo(builtinInt(a, 0), builtinInt(a, 1), std::string(TrimBlanks(a[2])), builtinArg(a, 3));
}

void setExcelRowInfo(std::string&, TFunction* func, const std::string& text) {
  const TSetupArgs a = builtinArgs(func, text);
  if (a.size() < 2) return;
  if (const auto grid = currentSetupGrid()) grid->setRowInfo(builtinInt(a, 0), a[1], builtinArg(a, 2));
}

void excelInit(std::string&, TFunction* func, const std::string& text) {
  const auto grid = currentSetupGrid();
  if (!grid) return;  // the option text is not evaluated
  const TSetupArgs a = builtinArgs(func, text);
  if (!a.empty()) grid->ExcelInit(a[0]);
}

// Accepts 1 to 12, 21 to 24, 31 and 32, so 13 or 25 is refused. With 32 as the largest id, the
// cast to uint8_t in excelAccountFunction loses nothing.
bool reportPeriod(int32_t id) { return (id >= 1 && id <= 12) || (id >= 21 && id <= 24) || id == 31 || id == 32; }

// Ends in one of three ways: it calls the page's done function directly when no grid can
// calculate, starts the calculation, or has the grid send the done notice.
void excelAccountFunction(std::string&, TFunction* func, const std::string& text) {
  const TSetupArgs a = builtinArgs(func, text);
  const int32_t plusId = builtinInt(a, 0), period = builtinInt(a, 1);
  const auto grid = currentSetupGrid();
  // The page waits for this call whatever happens, so it is made even without a grid or with
  // one that cannot calculate: a page left waiting keeps its ring, and the ring holds every click.
  if (!grid || !grid->reportDriver() || grid->disposed()) return callJavaScript("OnExcelAccountFunctionDone", {});
  // A period that is not accepted calculates nothing but still sends the done notice, so a wrong
  // id does not leave the page waiting.
  if (reportPeriod(period))
    grid->calcTable(plusId, uint8_t(period), "");
  else
    grid->notifyAccountFunctionDone();
}

void curWqfFileName(std::string& result, TFunction*, const std::string&) {
  if (const auto grid = currentSetupGrid()) {
    // Held to the end of the block, so the file name is copied into result while the grid is
    // locked.
    TExcel::TLock g(*grid);
    result = grid->FGrid.FFileName;
  }
}

void openTableFile(std::string& result, TFunction* func, const std::string& text) {
  const TSetupArgs a = builtinArgs(func, text);
  // The reply of OpenFile goes to the page as it is; without a grid the result is left as it came
  // in.
  if (const auto grid = currentSetupGrid()) result = grid->OpenFile(builtinArg(a, 0));
}

void openWqfFile(std::string&, TFunction* func, const std::string& text) {
  const TSetupArgs a = builtinArgs(func, text);
  if (a.size() < 2) return;
  // Plus mode needs exactly "1" as the second argument; any other text opens the file without it.
  if (const auto grid = currentSetupGrid()) grid->OpenWqfFile(a[0], a[1] == "1");
}

void saveWqfFile(std::string& result, TFunction* func, const std::string& text) {
  const TSetupArgs a = builtinArgs(func, text);
  if (a.size() < 2) return;
  // '' once written; else why not, for the page to say.
  if (const auto grid = currentSetupGrid()) result = grid->saveToWqfFile(a[0], uint8_t(builtinInt(a, 1)));
}

void savePlusFile(std::string&, TFunction* func, const std::string& text) {
  const TSetupArgs a = builtinArgs(func, text);
  // Saves only when the second argument is exactly "1"; otherwise it returns before looking for a
  // grid, without a message.
  if (a.size() < 2 || a[1] != "1") return;
  const auto grid = currentSetupGrid();
  // The user asked for a save, so a missing grid is logged and, if a toast hook is installed, also
  // shown.
  if (!grid) {
    WriteLog("SavePlusFile curExcel=nil", "报表右键", 2);
    if (const auto& toast = NetHooks().addOneToast) toast("表格尚未就绪，请稍后重试", 2, 3);
    return;
  }
  grid->saveToPlusFile(a[0]);
}

void getParentCode(std::string& result, TFunction* func, const std::string& text) {
  const TSetupArgs a = builtinArgs(func, text);
  if (a.empty()) return;
  // The second argument is optional. Both the code passed in and the parent found are logged, so a
  // wrong parent can be traced.
  result = CodeParent(a[0], builtinArg(a, 1));
  WriteLog("[AcCode] GetParentCode in=" + a[0] + " out=" + result, "ac_code_add", 2);
}

void openJavascriptEditBox(std::string&, TFunction* func, const std::string& text) {
  const TSetupArgs a = builtinArgs(func, text);
  if (!a.empty()) openScriptActionEditor(a[0]);
}
}  // namespace

// The handlers above are local to this source file, so a new one can be reached from scripts only
// through a pair in this table.
std::vector<TBuiltinEntry> sheetSetupBuiltins() {
  return {
      {fn_setExcelCellData, &setExcelCellData},
      {fn_setExcelRowInfo, &setExcelRowInfo},
      {fn_ExcelInit, &excelInit},
      {fn_ExcelAccountFunction, &excelAccountFunction},
      {fn_getCurWqfFileName, &curWqfFileName},
      {fn_OpenTableFile, &openTableFile},
      {fn_OpenWQFFile, &openWqfFile},
      {fn_saveWqfFile, &saveWqfFile},
      {fn_SavePlusFile, &savePlusFile},
      {fn_getParentCode, &getParentCode},
      {fn_openJavascriptEditBox, &openJavascriptEditBox},
  };
}
