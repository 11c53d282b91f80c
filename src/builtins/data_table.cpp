// Data-table built-ins: thin fronts to the grid's data-table operations, and the set-up that
// hands its work to the page host's script-event thread.
#include <memory>
#include <string>
#include <vector>

#include "net/net_hooks.h"
#include "net/plus_pages.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/model/layout_read.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "builtins/builtin_groups.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"

namespace {
using TArgs = std::vector<std::string>;
using TTableOp = void (*)(TExcel& grid, const TArgs& a, std::string& result);
// Answers script calls on a page's data table by finding a grid, evaluating the call's arguments
// and passing them to one grid operation. Simple calls are rows of a table, and one shared runner
// settles their default answer, argument count and grid lookup. Calls that search for the grid
// differently, log, or read their arguments in their own way have separate functions, and
// dataTableBuiltins gives both kinds the same entry signature. The set-up call does not change the
// grid itself: after its checks it queues the arguments on the host as a script event.
constexpr const char* kQueryChannel = "凭证列表查询";

// One row per built-in. The op runs only after the row's checks have passed, so it may index a[0]
// up to a[needs - 1] without a test. Later arguments are optional and must be read through a
// helper such as builtinArg or behind a size test.
struct TTableBuiltin {
  TFunctionSystemName id;
  size_t needs;        // fewer arguments: the default answer, nothing done
  bool gridFirst;      // without a grid the arguments are not evaluated
  // Needs a row whose needs is at least 1, because the runner reads a[0] on the strength of that
  // count.
  bool firstNonEmpty;  // an empty first argument does nothing either
  const char* none;    // the answer without a grid or with too few arguments
  TTableOp op;
};

// Null both without a manager and without a current grid, so callers need one test. The shared
// pointer keeps the grid alive until the operation has ended.
std::shared_ptr<TExcel> currentGrid() {
  TExcelManager* manager = ExcelManager();
  return manager ? manager->curExcel() : nullptr;
}

// The page's "excel" element first, as the set-up and query built-ins look for it.
std::shared_ptr<TExcel> excelOrCurrentGrid() {
  TExcelManager* manager = ExcelManager();
  if (!manager) return nullptr;
  std::shared_ptr<TExcel> grid = manager->getExcel("", "excel");
  return grid ? grid : manager->curExcel();
}

std::string num(int32_t v) { return std::to_string(v); }
// The fallback is -1, so a row argument that cannot be read is not taken for row 0. The grid still
// receives the -1.
int32_t rowIndex(const TArgs& a) { return builtinInt(a, 0, -1); }

// Serves the text built-in directly and the integer built-in as its first step. Both rows ask for
// two arguments, which is what makes a[1] valid; the third is optional.
void showListText(TExcel& g, const TArgs& a, std::string& r) {
  r = g.getLayuiFieldValueFromShowListRow(rowIndex(a), a[1], builtinArg(a, 2));
}

// The lambdas capture nothing, so they convert to the plain function pointers of TTableOp.
// Operations that only change the grid leave r alone, and the script then gets the row's default
// answer.
const TTableBuiltin kTableBuiltins[] = {
    {fn_getLayuiDataListCount, 0, false, false, "0",
     [](TExcel& g, const TArgs&, std::string& r) { r = num(g.getLayuiDataListCount()); }},
    {fn_getLayuiShowListCount, 0, false, false, "0",
     [](TExcel& g, const TArgs&, std::string& r) { r = num(g.getLayuiShowListCount()); }},
    {fn_getLayuiHeaderRowCount, 0, false, false, "0",
     [](TExcel& g, const TArgs&, std::string& r) { r = num(g.getLayuiHeaderRowCount()); }},
    {fn_getLayuiDataForJsonString, 0, false, false, "",
     [](TExcel& g, const TArgs&, std::string& r) { r = g.GetLayuiDataForJsonString(); }},
    {fn_getLayuiFieldValueFromDataListRow, 2, false, false, "",
     [](TExcel& g, const TArgs& a, std::string& r) { r = g.getLayuiFieldValueFromDataListRow(rowIndex(a), a[1]); }},
    {fn_setLayuiFieldValueToDataListRow, 2, false, false, "",
     [](TExcel& g, const TArgs& a, std::string&) {
       g.setLayuiFieldValueToDataListRow(rowIndex(a), a[1], builtinArg(a, 2));
     }},
    {fn_getLayuiFieldValueFromShowListRow, 2, false, false, "", &showListText},
    {fn_getLayuiFieldIntegerFromShowListRow, 2, false, false, "",
     [](TExcel& g, const TArgs& a, std::string& r) {
       showListText(g, a, r);
       // Text that is no number becomes "0", so an empty cell answers "0". Without a grid this
       // line is not reached and the answer is the row's empty text.
       r = num(TextToInt32Def(r, 0));
     }},
    {fn_setLayuiFieldValueToShowListRow, 2, false, false, "",
     [](TExcel& g, const TArgs& a, std::string&) {
       // Only the exact text "1" sets the last flag; "true" counts as false here, and a missing
       // fourth argument does too.
       g.setLayuiFieldValueToShowListRow(rowIndex(a), a[1], builtinArg(a, 2), a.size() >= 4 && a[3] == "1");
     }},
    {fn_excelRowIndexToLayuiShowIndex, 1, false, false, "-1",
     [](TExcel& g, const TArgs& a, std::string& r) {
       const int32_t row = builtinInt(a, 0);
       // Sheet rows count from 1, so row 0 or a negative one answers "-1" without asking the grid.
       r = num(row < 1 ? -1 : g.excelRowIndexToLayuiShowIndex(row));
     }},
    {fn_LayuiReShowCurPage, 0, true, false, "",
     [](TExcel& g, const TArgs& a, std::string&) { g.ReShowCurPage(builtinFlag(a, 0)); }},
    {fn_layuiTableUpdateRow, 1, false, true, "",
     [](TExcel& g, const TArgs& a, std::string&) { g.LayuiTableUpdateRow(a[0], false, false); }},
    {fn_layuiTableDeleteRowById, 1, false, true, "",
     [](TExcel& g, const TArgs& a, std::string&) { g.LayuiTableDeleteRowById(builtinInt(a, 0), false); }},
    {fn_LayuiTableDeleteRowByIds, 1, false, true, "",
     [](TExcel& g, const TArgs& a, std::string&) { g.LayuiTableDeleteRowByIds(a[0]); }},
    {fn_LayuiHaveRowChecked, 0, false, false, "0",
     [](TExcel& g, const TArgs&, std::string& r) { r = g.LayuiHaveRowChecked() ? "1" : "0"; }},
    {fn_LayuiChexckRowsId, 0, false, false, "",
     [](TExcel& g, const TArgs& a, std::string& r) { r = g.LayuiChexckRowsId(flagOneOrTrue(builtinArg(a, 0))); }},
};

// Stores the default answer first, so each early return leaves a defined result. The order matters
// because evaluating arguments can have side effects: a gridFirst row stops before them when there
// is no grid, while other rows evaluate them in any case.
void runTableBuiltin(const TTableBuiltin& b, std::string& result, TFunction* func, const std::string& text) {
  result = b.none;
  std::shared_ptr<TExcel> grid;
  if (b.gridFirst && !(grid = currentGrid())) return;
  const TArgs a = builtinArgs(func, text);
  if (a.size() < b.needs || (b.firstNonEmpty && a[0].empty())) return;
  // Rows without gridFirst look up the grid only now, so an argument that switches the current
  // grid already counts for this call. gridFirst rows keep the grid they found earlier.
  if (!grid && !(grid = currentGrid())) return;
  b.op(*grid, a, result);
}

// The text after "scene:" (at most 80 characters), cut at its first "," and line break.
std::string sceneOfConfig(const std::string& config) {
  const size_t at = config.find("scene:");
  if (at == std::string::npos) return {};
  // The 6 skips "scene:" itself. For "id:1,scene: stock ,b:2" the copy is " stock ,b:2", trimming
  // gives "stock ,b:2", and the comma cut below leaves "stock".
  std::string scene(TrimBlanks(utf8Copy(std::string_view(config).substr(at + 6), 0, 80)));
  if (const size_t comma = scene.find(','); comma != std::string::npos) scene = TrimBlanks(scene.substr(0, comma));
  // Needed when the scene is the last member and no comma ends it: "stock", a line break and "}"
  // become "stock".
  if (const size_t br = scene.find_first_of("\r\n"); br != std::string::npos) scene = TrimBlanks(scene.substr(0, br));
  return scene;
}

// Makes its checks on the calling thread and leaves the set-up to the queued event, so the script
// gets no answer from it. The page is tested before the arguments are evaluated, so without a page
// they have no side effects.
void excelLayuiInit(std::string&, TFunction* func, const std::string& text) {
  THtml* host = g_html.load();
  const std::shared_ptr<TWebHtml> page = host ? host->CurHtml() : nullptr;
  if (!page) return;
  TArgs a = builtinArgs(func, text);
  const std::shared_ptr<TExcel> grid = excelOrCurrentGrid();
  if (a.empty() || !grid) {
    WriteLog(std::string("excelLayuiInit skip excelNil=") + (grid ? "False" : "True") +
                 " paramN=" + std::to_string(a.size()),
             kQueryChannel, 2);
    return;
  }
  const std::string scene = sceneOfConfig(a[0]);
  std::string group, pageName;
  splitPlusHtmlPath(host->getCurHtmlName(), group, pageName);
  // The check applies only when the config names a scene; a config without one goes straight on to
  // the queue.
  if (!scene.empty() && !plusTableWriterAllowed(scene, pageName)) {
    WriteLog("excelLayuiInit deny scene=" + scene + " cp=" + pageName, "plus_save", 2);
    host->AddOneToast("同组私表不能直接读取，请走所有者动作", 2, 3);
    return;
  }
  const std::string work = page->workName();
  WriteLog("excelLayuiInit excel=" + grid->excelDomID() + " work=" + work, kQueryChannel, 2);
  // The event is handled later, so the call's own work and grid travel with it. Work "orders" and
  // grid "excel" give "@excelkey@orders#excel". It goes last so that the script's own arguments
  // keep their positions.
  a.push_back("@excelkey@" + work + "#" + grid->excelDomID());
  host->addOneJsEvent(fn_excelLayuiInit, std::move(a), nullptr, 5000);
}

// Evaluates the condition before looking for a grid, so the log can show it even when there is
// none. A call without arguments still runs the query.
void queryInLayuiTable(std::string&, TFunction* func, const std::string& text) {
  const TArgs a = builtinArgs(func, text);
  const std::string where = builtinArg(a, 0);
  const std::shared_ptr<TExcel> grid = excelOrCurrentGrid();
  if (!grid) {
    WriteLog("queryInLayuiTable excel=nil where=" + LogData(where), kQueryChannel, 2);
    return;
  }
  WriteLog("queryInLayuiTable where=" + LogData(where) + " excel=" + grid->excelDomID(), kQueryChannel, 2);
  grid->LayuiQuery(where);
}

void layuiTableAddNewRow(std::string&, TFunction* func, const std::string& text) {
  const TArgs a = builtinArgs(func, text);
  if (a.empty() || a[0].empty()) return;
  // Defaults to true: a missing, empty or unknown second argument hides the other nodes, and only
  // "0" or "false" in any letter case turns that off.
  const bool hideOtherNode = a.size() < 2 || (a[1] != "0" && asciiLowerCase(a[1]) != "false");
  if (const std::shared_ptr<TExcel> grid = currentGrid()) grid->LayuiTableInsertRow(a[0], true, hideOtherNode, false);
}

// The answer is the id of the child found, or "0" for no match, too few arguments or no grid; the
// script cannot tell these apart.
void layuiDirectChildTextExists(std::string& result, TFunction* func, const std::string& text) {
  result = "0";
  const TArgs a = builtinArgs(func, text);
  const std::shared_ptr<TExcel> grid = a.size() < 2 ? nullptr : currentGrid();
  if (!grid) return;
  std::string field(TrimBlanks(builtinArg(a, 3)));
  if (field.empty()) field = "text";
  const int32_t id = grid->LayuiDirectChildTextExists(builtinInt(a, 0), std::string(TrimBlanks(a[1])),
                                                      builtinInt(a, 2), field);
  if (id > 0) result = std::to_string(id);
}

void setLayuiColComboboxList(std::string&, TFunction* func, const std::string& text) {
  const TArgs a = builtinArgs(func, text);
  const std::shared_ptr<TExcel> grid = a.size() < 3 ? nullptr : currentGrid();
  if (!grid) return;
  THtml* host = g_html.load();
  const std::shared_ptr<TWebHtml> page = host ? host->CurHtml() : nullptr;
  const std::string work = page ? page->workName() : std::string();
  // Logging only, limited to works with this text in their name; the grid call below is the same
  // either way. The list's full byte length is logged because its text is passed with a limit of
  // 160.
  if (asciiLowerCase(work).find("beginaux") != std::string::npos)
    WriteLog("aux setlayui col=" + a[1] + " jsonlen=" + std::to_string(a[0].size()) +
                 " json=" + LogData(a[0], 160) + " work=" + work,
             "期初辅助", 2);
  grid->SetExcelColComboboxList(a[0], builtinInt(a, 1), builtinInt(a, 2));
}
}  // namespace

std::vector<TBuiltinEntry> dataTableBuiltins() {
  std::vector<TBuiltinEntry> entries;
  for (const TTableBuiltin& b : kTableBuiltins) {
    // The lambda outlives this loop, so it captures a pointer to the table row. That stays valid
    // because the table has static storage.
    const TTableBuiltin* row = &b;
    entries.push_back({b.id, [row](std::string& result, TFunction* func, const std::string& text) {
                         runTableBuiltin(*row, result, func, text);
                       }});
  }
  entries.push_back({fn_excelLayuiInit, &excelLayuiInit});
  entries.push_back({fn_queryInLayuiTable, &queryInLayuiTable});
  entries.push_back({fn_layuiTableAddNewRow, &layuiTableAddNewRow});
  entries.push_back({fn_LayuiDirectChildTextExists, &layuiDirectChildTextExists});
  entries.push_back({fn_SetLayuiColComboboxList, &setLayuiColComboboxList});
  return entries;
}
