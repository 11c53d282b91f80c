// Selection and in-cell editing: changing the selected area with its page events, and
// starting the native editor (or the data table's combobox picker) on one cell.
#include <algorithm>

#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "runtime/log.h"
#include "runtime/utf.h"
#include "sheet/grid/excel.h"

namespace {
constexpr const char* kSelectChannel = "selectarea";
constexpr const char* kCellMarker = "_excel_cell_";
constexpr const char* kTopEditMarker = "_topEdit_celltext";

// Gives 0, 0 for a selection that is not a single cell; the page events pass these values on as
// they are.
void singleCellOf(const TIntegerArea& a, int32_t& row, int32_t& col) {
  const bool single = a.isSignl();
  row = single ? a.top : 0;
  col = single ? a.left : 0;
}
}  // namespace

// Runs twice: without ec it filters the request and posts it, and with ec it applies the posted
// numbers under the grid lock. The second pass reads the area from ec, not from the arguments.
void TExcel::setSelectArea(int32_t left, int32_t top, int32_t right, int32_t bottom, const std::string& logstr,
                           const TSytleChangeLink* ec) {
  if (!ec) {
    // Dragging a column or row edge selects nothing.
    if (g_htmlVcls) {
      const THtmlVcl down = g_htmlVcls->VclDown();
      if (!down.ID.empty() && down.vclClassify == hvc_excel_ColWidthRowHeightChange) return;
    }
    if (selectArea().isSame(left, top, right, bottom)) return;
    // A data table selects one cell at a time, so a dragged area shrinks to its left top cell.
    if (isLayuiTale()) right = left, bottom = top;
    return postInts(scm_setSelectArea, true, {left, top, right, bottom});
  }
  TLock g(*this);
  left = ec->int32[0], top = ec->int32[1], right = ec->int32[2], bottom = ec->int32[3];
  WriteLog("TExcel.setSelectArea B " + logstr + "  left=" + std::to_string(left) + "  top=" + std::to_string(top) +
               "  right=" + std::to_string(right) + "  bottom=" + std::to_string(bottom),
           kSelectChannel, 2);
  const TIntegerArea old = selectArea();
  int32_t oldRow = 0, oldCol = 0;
  singleCellOf(old, oldRow, oldCol);
  // Expansion comes before the comparison with the old area, so clicking another part of an
  // already selected merged cell can end at setarea without raising events.
  FGrid.expandAreaByMerge(left, top, right, bottom);
  TIntegerArea area = old;
  if (!area.setarea(left, top, right, bottom)) return;
  setSelectAreaValue(area);

  const bool layui = FLayuiStyle.enable;
  const bool rowColors = layui && FLayuiStyle.rowColorDiffers();
  // Where the selected row has its own colours, the whole old and new rows need drawing. Otherwise
  // only the borders of the two areas change.
  if (rowColors) {
    if (old.enable) markLayuiRowDirty(old.top);
    markLayuiRowDirty(area.top);
  } else if (layui) {
    markAreaBorderDirty(old);
    markAreaBorderDirty(area);
  }
  int32_t newRow = 0, newCol = 0;
  singleCellOf(area, newRow, newCol);
  if (newRow != oldRow || newCol != oldCol) {
    // The picker of another cell closes; the one opened for the new cell stays.
    std::string vclID;
    if (pagePickerShowing(vclID)) {
      const size_t at = vclID.find("_cell_");
      // Skips the six characters of "_cell_": an ID ending in "_excel_cell_3_2" gives "3_2". An ID
      // without the marker gives an empty text, which matches no cell, so that picker closes.
      const std::string cellOfPicker = at == std::string::npos ? std::string() : vclID.substr(at + 6);
      if (cellOfPicker != std::to_string(newRow) + "_" + std::to_string(newCol)) pagePickerHide();
    }
  }
  refreshTopToolButtonState();
  const std::string oR = std::to_string(oldRow), oC = std::to_string(oldCol);
  const std::string nR = std::to_string(newRow), nC = std::to_string(newCol);
  // The page hears of leaving, then of the change, then of entering. The calls wait until the grid
  // lock is released, so page code does not run under it. They are also made when both selections
  // span several cells, with zeros.
  callPageFunctionAfterUnlock("OnExceloutCell", {oR, oC});
  callPageFunctionAfterUnlock("OnExcelCellRowColChanged", {nR, nC, oR, oC});
  callPageFunctionAfterUnlock("OnExcelInCell", {nR, nC});
  PTExcelStyleBase& b = FExcelStyle.b;
  // With row colours nothing is added here, as the rows were marked above. An ordinary grid
  // redraws just its index strips, and only when they are shown.
  if (layui && !rowColors) {
    if (old.enable) b.accountStatus.add(getAreaAccountStatus(old));
    b.accountStatus.add(getAreaAccountStatus(area));
  } else if (!layui && b.showIndex) {
    b.accountStatus.add(StatusBits({esas_indexTopLeft, esas_indexTop, esas_indexLeft}));
  }
  applyEnsureAreaFullyVisible(area.left, area.top, area.right, area.bottom);
}

void TExcel::setCellEdit(int32_t arow, int32_t acol, const TSytleChangeLink* ec) {
  if (!ec) {
    if (isLayuiTale() && arow <= layuiHeaderRowCount()) return;
    // The selection is requested before the edit because the edit pass tests the current selection
    // before it opens the editor.
    setSelectArea(acol, arow, acol, arow, "setCellEdit");
    return postCellEdit(arow, acol, false);
  }
  TLock g(*this);
  const int32_t row = ec->int32[0], col = ec->int32[1];
  const bool topEdit = ec->bool_[0];
  if (row < 1 || col < 1) return;
  int32_t left = col, top = row, right = col, bottom = row;
  FGrid.expandAreaByMerge(left, top, right, bottom);
  // Scrolling happens before the checks below, so a cell that turns out not to be editable is
  // still brought into view.
  applyEnsureAreaFullyVisible(left, top, right, bottom);
  const std::shared_ptr<TPageModelPage> page = pageHostCurHtml();
  if (!page) return;
  const TCell* cell = FGrid.getCellInMain(row - 1, col - 1, false);
  if ((!cell || cell->isDefault) && !isReadOnly()) {
    // The empty cells of a new or grown grid have no record yet: the first edit makes it,
    // and the editor finds it in the snapshot.
    cell = FGrid.getCellInMain(row - 1, col - 1, true);
    if (cell && !cell->isDefault) FGrid.patchSnapshotCell(row, col);
  }
  if (!cell || cell->isDefault) return;

  // The top editor has one ID for the whole grid, while in-cell editors are named by row and
  // column.
  const std::string vclID =
      topEdit ? FDomID + kTopEditMarker : FDomID + kCellMarker + std::to_string(row) + "_" + std::to_string(col);
  THtmlVcl vcl;
  if (g_htmlVcls) {
    // The back link is searched first, then the user link, then the general lookup; the first
    // element with an ID wins. If none has one, the method ends without even a click event.
    vcl = g_htmlVcls->getHtmlVclInBack(FExcelVclBackLink.load(), vclID);
    if (vcl.ID.empty()) vcl = g_htmlVcls->getHtmlVclInBack(FExcelVclUserLink.load(), vclID);
    if (vcl.ID.empty()) vcl = g_htmlVcls->getHtmlVcl(vclID);
  }
  if (vcl.ID.empty()) return;

  const bool layui = FLayuiStyle.enable;
  const int32_t headerRows = FLayuiStyle.header_rows;
  // Stays null for an ordinary grid and for a column past the list. Column 3 reads element 2.
  const TLayuiCell* column = layui && col <= static_cast<int32_t>(FLayuiStyle.UseCellList.size())
                                 ? FLayuiStyle.UseCellList[size_t(col) - 1]
                                 : nullptr;
  // Set once the combobox branch has started the overlay, so that the end of the method does not
  // start it a second time.
  bool handled = false;
  if (!topEdit && column) {
    if (column->datatype != dt_combobox) {
      pagePickerHide();
    } else if (g_domTree.findDomInTree(vcl.domBase.ID) && !isReadOnly()) {
      if (listManagerFindList(utf8LowerCase(column->field)))
        pagePickerLayuiEnableCombobox(vcl.domBase.ID, vcl.ID, col, po_none, "", -1, -1);
      pageOverlayStartCell(FDomID, row, col, vcl);
      handled = true;
    }
  }
  // Clicks are reported before the editing checks, so the page also hears of clicks on read-only
  // cells.
  if (!topEdit) callPageFunctionAfterUnlock("OnCellClick", {std::to_string(row), std::to_string(col)});
  bool editable;
  if (layui) {
    editable = row > headerRows && FLayuiStyle.cell_can_edit;
    if (!topEdit)
      callPageFunctionAfterUnlock("OnLayuiCellClick", {std::to_string(row - headerRows), std::to_string(col)});
  } else {
    editable = !cell->getOnOff(kCellNoInPlaceEdit);
  }
  if (!editable || handled || isReadOnly()) return;
  const TIntegerArea selection = selectArea();
  // A selection of several cells may be edited only if it is exactly one merged cell.
  if (!selection.isSignl() && !FGrid.cellAreaIsMergeCellInMain(selection)) return;
  if (topEdit) {
    // The top editor refuses types that use a picker. A data table takes the type from its column,
    // other grids from the cell.
    const TInputDataType type = layui ? (column ? column->datatype : dt_text) : cell->datatype;
    if ((!layui || column) && isPickerDataType(type)) return;
  }
  pageOverlayStartCell(FDomID, row, col, vcl);
}

// The slots must match what setCellEdit reads back: row, column, then the top editor flag.
void TExcel::postCellEdit(int32_t arow, int32_t acol, bool topEdit) {
  TSytleChangeLink c = newCommand(scm_setCellEdit, true, false);
  c.int32[0] = arow;
  c.int32[1] = acol;
  c.bool_[0] = topEdit;
  post(c);
}
