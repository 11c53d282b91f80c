// Panes and repaint marks: which pane and header strips a cell or area touches, the cells
// queued for repaint in the draw slots of the four cell panes, the data-table hover row and
// the fixed pane counts.
#include <algorithm>

#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "runtime/int_text.h"
#include "runtime/main_thread.h"
#include "sheet/grid/excel.h"

namespace {
// The draw slots of the panes: 6 top-left, 7 top, 8 left, 9 scrolling.
int32_t paneSlot(TStyleAccountStatus pane) {
  // The default takes in esas_cellBottomRight, the only other pane that paneOf returns.
  switch (pane) {
    case esas_cellTopLeft:
      return 6;
    case esas_cellTop:
      return 7;
    case esas_cellLeft:
      return 8;
    default:
      return 9;
  }
}

// Stands in a cell region's id between the grid's element id and the row and column numbers.
constexpr const char* kCellMarker = "_excel_cell_";

// Indices count from 1, and a row or column equal to the fixed count is still fixed. With 2 fixed
// rows and 1 fixed column, cell (2,1) is top-left, (2,2) top, (3,1) left and (3,2) scrolling.
TStyleAccountStatus paneOf(int32_t row, int32_t col, int32_t fixedRows, int32_t fixedCols) {
  if (row <= fixedRows) return col <= fixedCols ? esas_cellTopLeft : esas_cellTop;
  return col <= fixedCols ? esas_cellLeft : esas_cellBottomRight;
}

// The four tests are independent, so an area across a fixed edge collects the bits of each pane it
// touches. With 1 fixed row and 1 fixed column, rows 1 to 2 of column 2 raise the top pane and the
// scrolling pane, with both index strips.
TStyleAccountStatuss areaStatus(const TIntegerArea& area, int32_t fixedRows, int32_t fixedCols, bool showTopEdit) {
  TStyleAccountStatuss s = 0;
  if (area.left <= fixedCols && area.top <= fixedRows) s |= StatusBit(esas_indexTopLeft) | StatusBit(esas_cellTopLeft);
  if (area.right > fixedCols && area.top <= fixedRows) s |= StatusBit(esas_indexTop) | StatusBit(esas_cellTop);
  if (area.left <= fixedCols && area.bottom > fixedRows) s |= StatusBit(esas_indexLeft) | StatusBit(esas_cellLeft);
  if (area.right > fixedCols && area.bottom > fixedRows)
    s |= StatusBit(esas_indexTop) | StatusBit(esas_indexLeft) | StatusBit(esas_cellBottomRight);
  if (showTopEdit) s |= StatusBit(esas_topEditChange);
  return s;
}
}  // namespace

TStyleAccountStatus TExcel::getCellPaneStatus(int32_t row, int32_t col) {
  TLock g(*this);
  return paneOf(row, col, FGrid.getFixedRowsInMain(), FGrid.getFixedLeftColsInMain());
}

// Takes no grid lock: the counts come from the snapshot, which is what markCellDirtyForRepaint
// needs on the main thread.
TStyleAccountStatus TExcel::getCellPaneStatusUser(int32_t row, int32_t col) {
  return paneOf(row, col, FGrid.getSnapshotFixedRows(), FGrid.getSnapshotFixedLeftCols());
}

// Also called while the grid lock is held, as from markLayuiRowDirty, so TLock has to nest on one
// thread.
TStyleAccountStatuss TExcel::getAreaAccountStatus(const TIntegerArea& area) {
  TLock g(*this);
  return areaStatus(area, FGrid.getFixedRowsInMain(), FGrid.getFixedLeftColsInMain(), FExcelStyle.b.showTopEdit);
}

TStyleAccountStatuss TExcel::getCellAccountStatus(int32_t row, int32_t col) {
  TIntegerArea area;
  area.enable = true;
  area.left = area.right = col;
  area.top = area.bottom = row;
  return getAreaAccountStatus(area);
}

void TExcel::markCellDirty(int32_t row, int32_t col) {
  if (HtmlDispose()) return;
  markPaneCellDirty(row, col);
}

// Only queues the cell in the slot of its pane. The account status bits are left to the caller, as
// markLayuiRowDirty adds them after its loop.
void TExcel::markPaneCellDirty(int32_t row, int32_t col) {
  if (row < 1 || col < 1) return;
  if (TAffectedCellList* list = drawSlotAffectedCells(paneSlot(getCellPaneStatus(row, col))))
    addAffectedCell(*list, row, col);
}

// The editor's mark, on the main thread: the dirty list has its own lock and the flags are
// atomic, so the grid lock is not taken; the panes come from the snapshot.
void TExcel::markCellDirtyForRepaint(int32_t aRow, int32_t aCol) {
  if (HtmlDispose() || disposed() || aRow < 1 || aCol < 1) return;
  if (TAffectedCellList* list = drawSlotAffectedCells(paneSlot(getCellPaneStatusUser(aRow, aCol))))
    addAffectedCell(*list, aRow, aCol);
  TIntegerArea cell;
  cell.enable = true;
  cell.left = cell.right = aCol;
  cell.top = cell.bottom = aRow;
  FExcelStyle.b.accountStatus.add(areaStatus(cell, FGrid.getSnapshotFixedRows(), FGrid.getSnapshotFixedLeftCols(),
                                             publishedMetrics().showTopEdit));
  // Other threads leave just the queue entry and the status bits; only the main thread also posts
  // the repaint.
  if (IsMainThread()) postCellRepaint(aRow, aCol);
}

// Queues the cells on both sides of each edge. For rows 3 to 5 and columns 2 to 4 the bands are
// rows 2-3 and 5-6 over columns 1-5, then columns 1-2 and 4-5 over rows 2-6, so the inner cell
// (4,3) stays out.
void TExcel::markAreaBorderDirty(const TIntegerArea& area) {
  if (!area.enable) return;
  const int32_t l = area.left, t = area.top, r = area.right, b = area.bottom;
  const auto band = [this](int32_t rowFrom, int32_t rowTo, int32_t colFrom, int32_t colTo) {
    for (int32_t row = std::max(rowFrom, 1); row <= rowTo; ++row)
      for (int32_t col = std::max(colFrom, 1); col <= colTo; ++col) markCellDirty(row, col);
  };
  // For a one-row area this band also takes the row below, which is why the bottom band is then
  // skipped; the left band does the same for one column.
  band(t - 1, t == b ? t + 1 : t, l - 1, r + 1);
  if (t != b) band(b, b + 1, l - 1, r + 1);
  band(t - 1, b + 1, l - 1, l == r ? l + 1 : l);
  if (l != r) band(t - 1, b + 1, r, r + 1);
}

void TExcel::markLayuiRowDirty(int32_t row) {
  TLock g(*this);
  // Hovering changes nothing visible in header rows or when the row colours are equal, so no
  // repaint is queued.
  if (!FLayuiStyle.enable || row <= FLayuiStyle.header_rows || !FLayuiStyle.rowColorDiffers()) return;
  const int32_t cols = FGrid.getColCountInMain();
  for (int32_t col = 1; col <= cols; ++col) markCellDirty(row, col);
  TIntegerArea area;
  area.enable = true;
  area.left = 1;
  area.top = area.bottom = row;
  // Keeps right from falling below left when the sheet has no columns.
  area.right = std::max(cols, 1);
  FExcelStyle.b.accountStatus.add(getAreaAccountStatus(area));
}

int32_t TExcel::getLayuiHoverRow() {
  if (!isLayuiTale() || FDomID.empty() || !g_htmlVcls) return 0;
  return layuiHoverRowOf(g_htmlVcls->VclOver().ID);
}

// For a grid with id "g1", "g1_excel_cell_12_3" leaves "12_3" after the marker, then "12", so the
// row is 12. An id of another grid or an unreadable number gives 0, meaning no row.
int32_t TExcel::layuiHoverRowOf(const std::string& id) {
  if (!isLayuiTale() || FDomID.empty()) return 0;
  if (id.find(FDomID + kCellMarker) == std::string::npos) return 0;
  std::string rest = id.substr(id.find(kCellMarker) + std::char_traits<char>::length(kCellMarker));
  rest = rest.substr(0, rest.find('_'));
  return TextToInt32Def(rest, 0);
}

void TExcel::setFixedRowColCount(int32_t rows, int32_t cols, int32_t rightCols) {
  TLock g(*this);
  // The counts are stored in a sheet, so one has to exist first; a new one also raises the size
  // bit.
  if (FGrid.noCurSheet()) {
    FGrid.CreateNewSheet();
    FExcelStyle.b.accountStatus.add(esas_size);
  }
  FGrid.setFixedRowColCountInMain(rows, cols, rightCols);
}
