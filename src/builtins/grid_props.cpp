// Grid properties from page scripts: each built-in finds the current grid, reads its arguments
// and calls one grid operation. Setters post; getters read the last drawn frame.
#include <memory>
#include <string>
#include <vector>

#include "cache/cash_engine.h"
#include "runtime/int_text.h"
#include "builtins/builtin_groups.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"

namespace {
using TPropArgs = std::vector<std::string>;
using TGridOp = void (*)(TExcel& grid, const TPropArgs& a, std::string& result);

// Maps script calls for grid properties onto single grid operations through a table of rows and
// one runner. A row holds the built-in's id, its checks, its default answer and its op; the runner
// applies the checks, and the op can then index its first needs arguments without testing them.
// gridPropertyBuiltins wraps each row in an entry that points back into the static table. Reading
// a cell's text stands apart, because it names its grid by element id and does not use the current
// one.
struct TGridBuiltin {
  TFunctionSystemName id;
  size_t needs;       // fewer arguments: nothing
  bool gridFirst;     // without a grid the arguments are not evaluated
  const char* noGrid; // the answer without a grid (or with too few arguments)
  TGridOp op;
};

// Returns null when either the manager or its current grid is missing. Holding the shared pointer
// keeps the grid alive while the op runs.
std::shared_ptr<TExcel> currentPropsGrid() {
  TExcelManager* manager = ExcelManager();
  return manager ? manager->curExcel() : nullptr;
}

std::string propNum(int32_t v) { return std::to_string(v); }
int32_t intArg(const TPropArgs& a, size_t i) { return builtinInt(a, i); }

// Row and column counts answer empty text without a grid, so a script can tell that from a count
// of 0; the selection's height and width answer "0" instead. Ops that set something leave r alone
// and so answer the row's default. The toolbar line count is reduced to 0 or 1 before it reaches
// the grid: 3 becomes 1 and -2 becomes 0.
const TGridBuiltin kGridBuiltins[] = {
    {fn_ExcelSetRows, 1, true, "", [](TExcel& g, const TPropArgs& a, std::string&) { g.setRows(intArg(a, 0)); }},
    {fn_ExcelSetCols, 1, true, "", [](TExcel& g, const TPropArgs& a, std::string&) { g.setCols(intArg(a, 0)); }},
    {fn_ExcelSetFixedRows, 1, true, "", [](TExcel& g, const TPropArgs& a, std::string&) { g.setFixedRows(intArg(a, 0)); }},
    {fn_ExcelSetFixedCols, 1, true, "", [](TExcel& g, const TPropArgs& a, std::string&) { g.setFixedCols(intArg(a, 0)); }},
    {fn_ExcelRows, 0, false, "", [](TExcel& g, const TPropArgs&, std::string& r) { r = propNum(g.Rows()); }},
    {fn_ExcelCols, 0, false, "", [](TExcel& g, const TPropArgs&, std::string& r) { r = propNum(g.Cols()); }},
    {fn_ExcelFixedRows, 0, false, "", [](TExcel& g, const TPropArgs&, std::string& r) { r = propNum(g.FixedRows()); }},
    {fn_ExcelFixedCols, 0, false, "", [](TExcel& g, const TPropArgs&, std::string& r) { r = propNum(g.FixedCols()); }},
    {fn_ExcelDeleteCol, 1, false, "", [](TExcel& g, const TPropArgs& a, std::string&) { g.deleteCol(intArg(a, 0)); }},
    {fn_ExcelDeleteRow, 1, false, "", [](TExcel& g, const TPropArgs& a, std::string&) { g.deleteRow(intArg(a, 0)); }},
    {fn_ExcelSetTopToolIcoButton, 0, false, "",
     [](TExcel& g, const TPropArgs& a, std::string&) { g.TopToolIcoButtonUpdate(builtinArg(a, 0)); }},
    {fn_ExcelShowTopToolBar, 0, false, "",
     [](TExcel& g, const TPropArgs& a, std::string&) { g.setTopToolBarVisible(builtinFlag(a, 0)); }},
    {fn_ExcelSetTopToolBarHeight, 1, false, "",
     [](TExcel& g, const TPropArgs& a, std::string&) { g.setTopToolBarHeight(intArg(a, 0)); }},
    {fn_ExcelSetTopToolBarLines, 1, false, "",
     [](TExcel& g, const TPropArgs& a, std::string&) { g.setTopToolBarLines(intArg(a, 0) > 0 ? 1 : 0); }},
    {fn_ExcelNotShowCellFunction, 0, false, "",
     [](TExcel& g, const TPropArgs& a, std::string&) { g.setShowCellFunction(builtinFlag(a, 0)); }},
    {fn_ExcelSelectFirstRowHeight, 0, false, "0",
     [](TExcel& g, const TPropArgs&, std::string& r) { r = propNum(g.getSelectFirstRowHeight()); }},
    {fn_ExcelSelectRowHeight, 1, false, "",
     [](TExcel& g, const TPropArgs& a, std::string&) { g.setSelectAreaRowHeight(intArg(a, 0)); }},
    {fn_ExcelSelectFirstColWidth, 0, false, "0",
     [](TExcel& g, const TPropArgs&, std::string& r) { r = propNum(g.getSelectFirstColWidth()); }},
    {fn_ExcelSelectColWidth, 1, false, "",
     [](TExcel& g, const TPropArgs& a, std::string&) { g.setSelectAreaColWidth(intArg(a, 0)); }},
    {fn_ExcelReadOnly, 1, false, "", [](TExcel& g, const TPropArgs& a, std::string&) { g.setExcelReadOnly(builtinFlag(a, 0)); }},
    {fn_excelScrollToRow, 1, false, "", [](TExcel& g, const TPropArgs& a, std::string&) { g.scrollToRow(intArg(a, 0)); }},
    {fn_excelSelectCell, 2, false, "",
     [](TExcel& g, const TPropArgs& a, std::string&) {
       const int32_t row = intArg(a, 0), col = intArg(a, 1);
       // The script gives the row first, but setSelectArea takes the column first. Row 5, column 2
       // becomes (2, 5, 2, 5), an area whose two corners are the same cell.
       g.setSelectArea(col, row, col, row, "sysFunOfExcelSelectCell");
     }},
    {fn_excelSelectRow, 1, false, "",
     [](TExcel& g, const TPropArgs& a, std::string&) {
       const int32_t row = intArg(a, 0);
       // Columns count from 1 and the end is included, so row 3 of an 8-column grid selects (1, 3,
       // 8, 3).
       g.setSelectArea(1, row, g.Cols(), row, "sysFunOfExcelSelectRow");
     }},
    {fn_ExcelDataInfo, 1, false, "",
     [](TExcel& g, const TPropArgs& a, std::string& r) {
       // An empty argument does not reach the grid, and the answer stays empty.
       if (!a[0].empty()) r = g.getCellDataInfo(a[0]);
     }},
    {fn_ExcelSetDataInfo, 1, false, "",
     [](TExcel& g, const TPropArgs& a, std::string&) {
       // The count check lets an empty text through, so it is stopped here before it can change
       // any cell. The border setter below does the same.
       if (!a[0].empty()) g.setCellDataInfo(a[0]);
     }},
    {fn_ExcelBorderInfo, 1, false, "",
     [](TExcel& g, const TPropArgs& a, std::string& r) {
       if (!a[0].empty()) r = g.getCellBorderInfo(a[0]);
     }},
    {fn_ExcelSetBorderInfo, 1, false, "",
     [](TExcel& g, const TPropArgs& a, std::string&) {
       if (!a[0].empty()) g.setCellBorderInfo(a[0]);
     }},
    {fn_ExcelToPDF, 1, false, "",
     [](TExcel& g, const TPropArgs& a, std::string& r) {
       if (a[0].empty()) return;
       // A title (and period) makes it a statement on paper: heading, the book's company, unit, page numbers.
       TTablePdfHeading heading;
       // The title decides: without one the heading stays as constructed, even when a period is
       // given. With a title but no third argument, the period is empty text.
       if (a.size() >= 2 && !a[1].empty()) {
         heading.title = a[1];
         heading.period = a.size() >= 3 ? a[2] : std::string();
         heading.unit = "单位：元";
         // Without a data engine the heading keeps its default company, and the file is still
         // written.
         if (TCashData* engine = g_cashData.load()) heading.company = engine->ShopValue("shop_name");
       }
       // '' once the file is written, else why not: the page must not claim a file it has not.
       r = g.toPdf(a[0], heading);
     }},
};

// Sets the default answer before any check, so an early return still answers. A gridFirst row
// without a grid returns before builtinArgs, so its arguments have no side effects; the others are
// evaluated even if no grid is found afterwards.
void runGridBuiltin(const TGridBuiltin& b, std::string& result, TFunction* func, const std::string& text) {
  result = b.noGrid;
  std::shared_ptr<TExcel> grid;
  if (b.gridFirst && !(grid = currentPropsGrid())) return;
  const TPropArgs a = builtinArgs(func, text);
  if (a.size() < b.needs) return;
  // Looks up the grid only if gridFirst has not already done so. For the other rows it is
  // therefore the grid that is current after the arguments were evaluated.
  if (!grid && !(grid = currentPropsGrid())) return;
  b.op(*grid, a, result);
}

// Takes an element id, a row and a column. On any failure it leaves result as the caller passed
// it, since it has no default answer of its own.
void getExcelCellValue(std::string& result, TFunction* func, const std::string& text) {
  const TPropArgs a = builtinArgs(func, text);
  if (a.size() < 3) return;
  const std::string domID(TrimBlanks(a[0]));
  const int32_t row = intArg(a, 1), col = intArg(a, 2);
  // Rows and columns count from 1 here, so 0 and negative numbers are refused before the grid is
  // asked.
  if (domID.empty() || row < 1 || col < 1) return;
  TExcelManager* manager = ExcelManager();
  // Only the named grid is read, with no fall-back to the current one, so a wrong id cannot return
  // another grid's cell. The text comes from the snapshot and is trimmed.
  if (const std::shared_ptr<TExcel> grid = manager ? manager->getExcel("", domID) : nullptr)
    result = std::string(TrimBlanks(grid->getCellSnapshotText(row, col)));
}

}  // namespace

std::vector<TBuiltinEntry> gridPropertyBuiltins() {
  std::vector<TBuiltinEntry> entries;
  for (const TGridBuiltin& b : kGridBuiltins) {
    // Each entry keeps this pointer after the loop has ended, which works because kGridBuiltins
    // lives as long as the program.
    const TGridBuiltin* row = &b;
    entries.push_back({b.id, [row](std::string& result, TFunction* func, const std::string& text) {
                         runGridBuiltin(*row, result, func, text);
                       }});
  }
  // Registered by hand because the table's runner can only supply the current grid.
  entries.push_back({fn_getExcelCellValue, &getExcelCellValue});
  return entries;
}
