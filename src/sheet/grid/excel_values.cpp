// Cell values and shown text: setting a value or formula (with the data table's list picks),
// clearing an area, the snapshot readers, the shown text of a cell and its dimension icons.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "cache/code_levels.h"
#include "page/model/dom.h"
#include "page/model/html_vcls.h"
#include "page/model/list_item.h"
#include "page/model/page_callback.h"
#include "page/model/page_hooks.h"
#include "report/formula/cell_formula.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/profiling.h"
#include "runtime/switches.h"
#include "runtime/utf.h"
#include "sheet/grid/excel.h"

namespace {
constexpr const char* kFormulaPrefix = "公式=";
constexpr const char* kLeafChannel = "凭证下拉展开";

// compare clamps the length to what text holds, so a text shorter than head simply fails to match.
bool beginsWith(const std::string& text, std::string_view head) { return text.compare(0, head.size(), head) == 0; }

// The region where the pointer went down, when it has an id.
THtmlVcl pressedRegion() {
  // An empty result stands both for a press outside any region with an id and for g_htmlVcls not
  // being set, so callers can test its fields without a null check.
  THtmlVcl none;
  if (!g_htmlVcls) return none;
  THtmlVcl down = g_htmlVcls->VclDown();
  return down.ID.empty() ? none : down;
}

bool pickerShowing() {
  std::string vclID;
  return pagePickerShowing(vclID);
}

// An item of the list by id: the id index with the compact switch on, else a scan.
PTListItemInfo findItemById(TListItemInfoList& list, int64_t id, bool indexed) {
  // The index is keyed by the decimal text of the id, so 42 is looked up as "42".
  if (indexed) return list.findByIdKey(std::to_string(id));
  for (int32_t i = 0, n = list.list.Count(); i < n; ++i) {
    PTListItemInfo item = list.itemByIndex(i);
    if (item && item->id == id) return item;
  }
  return nullptr;
}

// Without the id index a child count may lag: another item naming it as parent, or holding
// a direct child code, also makes a branch.
bool itemIsLeaf(TListItemInfoList& list, const TListItemInfo& item, bool indexed, const std::string& codeFormat) {
  if (item.child_count >= 1) return false;
  if (indexed) return true;
  for (int32_t i = 0, n = list.list.Count(); i < n; ++i) {
    PTListItemInfo other = list.itemByIndex(i);
    if (!other || other == &item) continue;
    // An item whose own id is 0 is kept out of this test, since every entry with parent_id 0 would
    // otherwise count as its child.
    if (other->parent_id == item.id && item.id != 0) return false;
    if (!item.code.empty() && CodeIsChildOf(other->code, item.code, codeFormat) == 1) return false;
  }
  return true;
}

TDom& formatDom() {
  // getformatText reads no element state for these formats; one element per thread serves.
  thread_local TDom dom;
  return dom;
}
}  // namespace

// ---- setting values ----

void TExcel::setCellValue(int32_t arow, int32_t acol, const std::string& value, const TSytleChangeLink* ec) {
  if (!ec) {
    // A click on a node's expander in the picker is no pick.
    std::string vclID;
    if (pagePickerShowing(vclID) && pressedRegion().vclClassify == hvc_list_item_excepand) return;
    return postArgs(scm_setCellValue, true, false, {arow, acol}, {value});
  }
  // applySetCellValue takes no lock itself and relies on this one for the cell, the layout style
  // and the status bits it changes.
  TLock g(*this);
  applySetCellValue(ec->int32[0], ec->int32[1], ec->strArr[0]);
}

void TExcel::applySetCellValue(int32_t arow, int32_t acol, const std::string& posted) {
  // Commands count rows and columns from 1, the main grid from 0: row 3, column 2 is read at (2,
  // 1). A cell flagged isDefault is never written to.
  TCell* cell = FGrid.getCellInMain(arow - 1, acol - 1, true);
  if (!cell || cell->isDefault) return;
  std::string text = posted;
  std::string old;
  const char* kind = "1";
  // Only a leading "=" or "公式=" makes a formula: a note such as "计算公式=收入-成本" stays a value.
  if (beginsWith(text, "=") || beginsWith(text, kFormulaPrefix)) {
    kind = "2";
    old = cell->FFunction;
    if (beginsWith(text, kFormulaPrefix)) text = utf8Copy(text, 2);
    cell->FFunction = text;
    // After an edit a cell holds either a formula or a value. A value left here would be the
    // result of the previous formula.
    cell->FValue.clear();
  } else {
    // List handling applies only below the header rows and where the column has a layout entry:
    // with header_rows 2 it starts at row 3. Header cells store their text as it was posted.
    if (FLayuiStyle.enable && arow > FLayuiStyle.header_rows && acol >= 1 &&
        acol <= static_cast<int32_t>(FLayuiStyle.UseCellList.size()) && FLayuiStyle.UseCellList[size_t(acol) - 1]) {
      const TLayuiCell& column = *FLayuiStyle.UseCellList[size_t(acol) - 1];
      // JSON text is treated as a picked list item, and only its id is stored: {"id":42} ends up
      // as "42" when the list has that item. getCellShowTextInMain later turns the id back into
      // readable text.
      if (isJsonText(text)) {
        const bool indexed = isM8Enabled();
        // The guard has to stay held for as long as list and item are used, because both point
        // into the shared lists.
        TDisplayListGuard lists = displayListGuard();
        if (TListItemInfoList* list = listManagerFindList(utf8LowerCase(column.field))) {
          int64_t id = 0;
          try {
            const nlohmann::ordered_json picked = nlohmann::ordered_json::parse(text);
            id = getJsonInt64Ex(&picked, "id", 0);
          } catch (const std::exception&) {
            // Broken JSON and a missing id both give 0, which is still looked up. If no item
            // matches, a textUseCombobox column is emptied and another column keeps the posted
            // text.
            id = 0;
          }
          if (PTListItemInfo item = findItemById(*list, id, indexed)) {
            // A refused branch leaves before the cell is touched, so nothing is marked dirty and
            // no change event is sent. The press expands the branch in the picker instead.
            if (column.onlySelectLeaf && !itemIsLeaf(*list, *item, indexed, FLayuiStyle.treeCodeFormat)) {
              WriteLog("only-select-leaf block write id=" + std::to_string(id) + " child=" +
                           std::to_string(item->child_count) + " code=" + item->code,
                       kLeafChannel, 2);
              // The lists are released before the picker is called; neither list nor item may be
              // used after this point.
              lists.unlock();
              const THtmlVcl down = pressedRegion();
              if (pickerShowing() && !down.ID.empty()) pagePickerItemExcepand(down);
              return;
            }
            text = std::to_string(id);
          } else if (column.textUseCombobox) {
            text.clear();
          }
        }
      } else if (pickerShowing() && pressedRegion().vclClassify != hvc_list_item_excepand) {
        // Plain text typed while the picker is open is also handed to the picker, and the cell
        // still stores it below.
        pagePickerAccountShowLitInLink(text);
      }
    }
    old = cell->FValue;
    cell->FValue = text;
    // getCellValue prefers the formula, so one left behind would hide the new value.
    cell->FFunction.clear();
  }
  markCellDirty(arow, acol);
  FExcelStyle.b.accountStatus.add(getCellAccountStatus(arow, acol));
  // The snapshot is patched before the page is told, so a handler that reads the cell back through
  // getCellValue gets the new content.
  FGrid.patchSnapshotCell(arow, acol);
  dropShownFormulaResults();
  // The page receives the text as posted, for a list pick the whole JSON and not the stored id.
  // The last argument is "1" for a value and "2" for a formula.
  callJavaScript("OnExcelCellValueChanged", {std::to_string(arow), std::to_string(acol), posted, old, kind});
}

// Where formulas show as formulas, one holding a result (a workbook's) shows the result; after
// any edit the result may be out of date and is dropped, so the formula shows again.
void TExcel::dropShownFormulaResults() {
  if (!FFormulaResultsShown || notShowCellFunction() || FLayuiStyle.enable) return;
  // Clearing the flag makes the full sheet scan a one-time cost: later edits return at once until
  // the flag is set again.
  FFormulaResultsShown = false;
  const int32_t rows = FGrid.getRowCountInMain(), cols = FGrid.getColCountInMain();
  for (int32_t r = 1; r <= rows; ++r)
    for (int32_t c = 1; c <= cols; ++c) {
      TCell* cell = FGrid.getCellInMain(r - 1, c - 1, false);
      if (!cell || cell->isDefault || !FormulaShowsResult(*cell)) continue;
      cell->FValue.clear();
      markCellDirty(r, c);
      FExcelStyle.b.accountStatus.add(getCellAccountStatus(r, c));
      FGrid.patchSnapshotCell(r, c);
    }
}

void TExcel::clearAreaVaue(int32_t topRow, int32_t leftCol, int32_t bottomRow, int32_t rightCol) {
  postInts(scm_clearAreaValue, false, {topRow, leftCol, bottomRow, rightCol});
}

void TExcel::applyClearAreaValue(const TSytleChangeLink* ec) {
  if (!ec) return;
  TLock g(*this);
  // The area is clamped to the sheet: (0, 0) to (999, 999) on 10 rows and 5 columns becomes (1, 1)
  // to (10, 5). An inverted area leaves the loops empty.
  const int32_t top = std::max(ec->int32[0], 1), left = std::max(ec->int32[1], 1);
  const int32_t bottom = std::min(ec->int32[2], Rows()), right = std::min(ec->int32[3], Cols());
  for (int32_t r = top; r <= bottom; ++r)
    for (int32_t c = left; c <= right; ++c) {
      // Each cell goes through the normal edit path, so each one gets its own snapshot patch and
      // change event. setCellValue locks again while this method holds the lock, so TLock has to
      // allow nesting on one thread.
      TSytleChangeLink one;
      one.mode = scm_setCellValue;
      one.int32[0] = r;
      one.int32[1] = c;
      setCellValue(0, 0, "", &one);
    }
}

// ---- snapshot readers ----

std::string TExcel::getCellValue(int32_t arow, int32_t acol) {
  const TCell cell = FGrid.getCellFromSnapshot(arow, acol);
  return cell.FFunction.empty() ? cell.FValue : cell.FFunction;
}

// Prefers the opposite of getCellValue: the trimmed value comes first and the formula is used only
// when that is blank. A value of two spaces with formula "=A1" gives "=A1".
std::string TExcel::getCellSnapshotText(int32_t aRow, int32_t aCol) {
  if (aRow < 1 || aCol < 1) return {};
  const TCell cell = FGrid.getCellFromSnapshot(aRow, aCol);
  const std::string_view value = TrimBlanks(cell.FValue);
  // The trimmed views point into the local cell, so the text is copied out before it goes away.
  return std::string(value.empty() ? TrimBlanks(cell.FFunction) : value);
}

TCell TExcel::getCellUser(int32_t aRow, int32_t aCol) { return FGrid.getCellFromSnapshot(aRow, aCol); }

// Hands out the published column set under FStateLock, so readers need not take the sheet lock. A
// null result means the data table is off, and headerRows is then 0.
TExcelShownColumns TExcel::publishedColumns(int32_t* headerRows) {
  std::lock_guard<std::mutex> g(FStateLock);
  if (headerRows) *headerRows = FPublished.layuiEnable ? FPublished.layuiHeaderRows : 0;
  return FPublished.layuiEnable ? FPublished.layuiColumns : nullptr;
}

std::string TExcel::getCellShowTextInMain(const TCell& ce, const TDom* dom, bool notShowFunction) {
  if (ce.row <= 0 || ce.col == 0) return {};
  if (!ce.FFunction.empty() && !notShowFunction) return ce.FFunction;
  int32_t headerRows = 0;
  const TExcelShownColumns columns = publishedColumns(&headerRows);
  const TExcelShownColumn* column = nullptr;
  // Header cells and cells past the last column keep a null column. In a data table they are then
  // not treated as combobox cells, whatever their own datatype says.
  if (columns && ce.row > headerRows && ce.col <= columns->size()) column = &(*columns)[size_t(ce.col) - 1];
  const bool combobox = columns ? (column && column->datatype == dt_combobox) : ce.datatype == dt_combobox;
  const std::string& value = ce.FValue;
  if (!notShowFunction && !value.empty() && !combobox && cellTextIsFormula(value)) return value;

  std::string shown = value;
  TInputDataType type = ce.datatype;
  std::string format = ce.dataForamt;
  std::string source = value;
  TDom& formatter = dom ? const_cast<TDom&>(*dom) : formatDom();
  if (column) {
    type = column->datatype;
    format = column->dataformat;
    bool resolved = false, resolvedIndexed = false, consulted = false;
    // The clock starts before the list guard is taken, so the recorded time includes waiting for
    // it. A start of 0 means that nothing is measured.
    const uint64_t started = m0Enabled() ? m0NowMicros() : 0;
    if (!value.empty()) {
      const bool indexed = isM8Enabled();
      TDisplayListGuard lists = displayListGuard();
      if (TListItemInfoList* list = listManagerFindList(utf8LowerCase(column->field))) {
        consulted = true;
        if (indexed) {
          if (PTListItemInfo item = list->findByIdKey(value)) {
            // The formatted text is cached per value and format, so the formatter runs only on a
            // miss. The item is looked up first, so a cached text is not used for an id that has
            // left the list.
            if (!list->peekShowText(value, format, shown)) {
              shown = formatter.getformatText(format, item);
              list->putShowText(value, format, shown);
            }
            resolved = resolvedIndexed = true;
          }
        } else {
          for (int32_t i = 0, n = list->list.Count(); i < n && !resolved; ++i) {
            PTListItemInfo item = list->itemByIndex(i);
            // Ids are compared as text, so "042" does not match id 42.
            if (item && std::to_string(item->id) == value) {
              // The data is copied out because formatting happens further down, after the list
              // guard is released.
              source = item->data;
              resolved = true;
            }
          }
        }
      }
    }
    if (consulted && started != 0) {
      m0AddTime(40, m0NowMicros() - started);
      m0AddCount(41, 1);
    }
    // Reached for an empty value, a missing list or an unknown id. A textUseCombobox column then
    // shows nothing, while another column shows the raw value, such as "42".
    if (!resolved) return column->textUseCombobox ? std::string() : value;
    if (resolvedIndexed) return shown;
  }
  if (type == dt_combobox) return formatter.getformatText(format, source);
  return value;
}

// ---- dimension icons ----

std::string TExcel::getCellUserDimIco(int32_t arow, int32_t acol) {
  const TCell cell = FGrid.getCellFromSnapshot(arow, acol);
  // The override flag decides, not the text: a cell with the flag set never falls back to the
  // column icon.
  if (cell.getOnOff(kCellDimIcoOverride)) return cell.user_dim_ico;
  const TExcelShownColumns columns = publishedColumns();
  if (columns && acol >= 1 && acol <= static_cast<int32_t>(columns->size())) return (*columns)[size_t(acol) - 1].dim_ico;
  return {};
}

// Same precedence as getCellUserDimIco, but the column icon comes from the live layout under the
// sheet lock instead of the published columns.
std::string TExcel::cellUserDimIcoText(const TCell& cell, int32_t col) {
  if (cell.getOnOff(kCellDimIcoOverride)) return cell.user_dim_ico;
  TLock g(*this);
  if (FLayuiStyle.enable && col >= 1 && col <= static_cast<int32_t>(FLayuiStyle.UseCellList.size()) &&
      FLayuiStyle.UseCellList[size_t(col) - 1])
    return FLayuiStyle.UseCellList[size_t(col) - 1]->dim_ico;
  return {};
}

std::vector<TCellDimIco> TExcel::cellDimIcoList(const TCell* cell, int32_t col) {
  if (!cell) return {};
  if (cell->getOnOff(kCellDimIcoOverride)) {
    if (cell->user_dim_ico.empty()) return {};
    // The icon text is parsed only when the cell carries no ready list.
    return cell->cellDimIcoList.empty() ? parseCellDimIcoList(cell->user_dim_ico) : cell->cellDimIcoList;
  }
  TLock g(*this);
  // Column icons are for data rows only. An override was handled above, so a header cell can still
  // show its own icons.
  if (!FLayuiStyle.enable || cell->row <= FLayuiStyle.header_rows || col < 1 ||
      col > static_cast<int32_t>(FLayuiStyle.UseCellList.size()) || !FLayuiStyle.UseCellList[size_t(col) - 1])
    return {};
  const std::string& icons = FLayuiStyle.UseCellList[size_t(col) - 1]->dim_ico;
  return icons.empty() ? std::vector<TCellDimIco>() : parseCellDimIcoList(icons);
}

void TExcel::setCellUserDimIco(int32_t arow, int32_t acol, const std::string& value, const TSytleChangeLink* ec) {
  if (!ec) {
    return postArgs(scm_setCellUserDimIco, false, false, {arow, acol}, {value});
  }
  TLock g(*this);
  const int32_t row = ec->int32[0], col = ec->int32[1];
  TCell* cell = FGrid.getCellInMain(row - 1, col - 1, true);
  if (!cell || cell->isDefault) return;
  const std::string& text = ec->strArr[0];
  // Empty text switches the override off, which brings the column icon back.
  cell->setCellDimIcoOverride(text, !text.empty());
  FExcelStyle.b.accountStatus.add(getCellPaneStatus(row, col));
}

void TExcel::clearAllCellUserDimIco(const TSytleChangeLink* ec) {
  if (!ec) return post(newCommand(scm_clearAllCellUserDimIco, false, false));
  TLock g(*this);
  const int32_t rows = Rows(), cols = Cols();
  for (int32_t r = 1; r <= rows; ++r)
    for (int32_t c = 1; c <= cols; ++c) {
      TCell* cell = FGrid.getCellInMain(r - 1, c - 1, false);
      if (cell && !cell->isDefault) cell->setCellDimIcoOverride("", false);
    }
}
