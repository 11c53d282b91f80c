// Operations over the whole current sheet: report tree row heights, the data table's border
// colour, the server function calls of the cell formulas, and full visibility of a cell.
#include <algorithm>

#include "runtime/strings.h"
#include "sheet/grid/excel.h"

namespace {
constexpr int32_t kDefaultTreeRowHeight = 18;
}

void TExcel::applyReportTreeRowHeights() {
  TLock g(*this);
  TReportTreeInfo& tree = FReportTree;
  if (!tree.active || tree.rows.empty()) return;
  // The height found is kept in tree.rowHeight, so later calls reuse it and do not measure the
  // start row again.
  if (tree.rowHeight < 1) tree.rowHeight = FGrid.getRowHeightInMain(tree.startRow);
  if (tree.rowHeight < 1) tree.rowHeight = kDefaultTreeRowHeight;
  for (size_t k = 0; k < tree.rows.size(); ++k) {
    // A row shows while every ancestor (the nearest earlier row of each smaller level) is open.
    bool shown = true;
    uint16_t level = tree.rows[k].level;
    // Walks upward, lowering level at each ancestor, so siblings and their subtrees are skipped.
    // With levels 1, 2, 3 and the second row closed, the third row meets the closed level 2 and is
    // hidden, while the second stays visible under the open first.
    for (size_t j = k; j-- > 0 && shown;) {
      if (tree.rows[j].level >= level) continue;
      level = tree.rows[j].level;
      shown = tree.rows[j].expand;
    }
    FGrid.setOneRowHeight(tree.startRow + int32_t(k), shown ? tree.rowHeight : 0);
  }
  // Rows were hidden or shown above, so the vertical scroller must not go on using figures cached
  // for the old heights.
  FExcelStyle.b.ScrollerV.FCacheValid = false;
  FExcelStyle.b.accountStatus.add(StatusBits(
      {esas_indexLeft, esas_rowsChange, esas_FixedRowHeightChange, esas_cellLeft, esas_cellBottomRight}));
}

void TExcel::applyLayuiBorderColor() {
  TLock g(*this);
  // A border_color of 0 means none is set, and the cells keep their own colours.
  if (!FLayuiStyle.enable || FLayuiStyle.border_color == 0) return;
  const TAlphaColor color = FLayuiStyle.border_color;
  const int32_t rows = FGrid.getRowCountInMain(), cols = FGrid.getColCountInMain();
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      TCell* cell = FGrid.getCellInMain(r, c, true);
      if (!cell || cell->isDefault) continue;
      cell->border.left.Color = cell->border.top.Color = color;
      cell->border.right.Color = cell->border.bottom.Color = color;
    }
}

std::vector<TExcelFunction> TExcel::getServerFunctionInExcel() {
  std::vector<TExcelFunction> out;
  const int32_t rows = FGrid.getSnapshotRowCount(), cols = FGrid.getSnapshotColCount();
  for (int32_t r = 1; r <= rows; ++r)
    for (int32_t c = 1; c <= cols; ++c) {
      std::string rest = FGrid.getCellFromSnapshot(r, c).FFunction;
      std::string call;
      // rest is both input and output, hence the copy passed in. The loop relies on each
      // successful call shortening rest. Entries are numbered from 0 across the sheet, row by row,
      // and repeated calls are kept.
      while (!rest.empty() && getOneServerFunctionText(std::string(rest), true, call, rest))
        out.push_back({static_cast<int32_t>(out.size()), call, ""});
    }
  return out;
}

// True only when the whole cell is in view; a partly scrolled cell counts as not drawn.
bool TExcel::cellIsDrawInHtml(int32_t arow, int32_t acol) {
  if (arow < 1 || acol < 1) return false;
  TLock g(*this);
  const PTExcelStyleBase& b = FExcelStyle.b;
  const int32_t fixedRows = FGrid.getFixedRowsInMain(), fixedCols = FGrid.getFixedLeftColsInMain();
  if (arow > fixedRows) {
    const int64_t fixedH = FGrid.getRowsHeightForCount(fixedRows);
    // Edges are measured from the end of the fixed rows, as the scroll position is. With 2 fixed
    // rows and all rows 20 high, row 5 spans 40 to 60: scroll position 30 with a view height of
    // 100 passes, position 50 fails.
    const int64_t top = FGrid.getRowsHeightForCount(arow - 1) - fixedH, bottom = FGrid.getRowsHeightForCount(arow) - fixedH;
    const int64_t pos = b.ScrollerV.FScrollPos;
    if (top < pos || bottom > pos + getScrollViewH()) return false;
  }
  // A fixed column needs no horizontal test, but its row has already had to pass the vertical one.
  if (acol <= fixedCols) return true;
  const int64_t fixedW = FGrid.getColsWidthForCount(fixedCols);
  const int64_t left = FGrid.getColsWidthForCount(acol - 1) - fixedW, right = FGrid.getColsWidthForCount(acol) - fixedW;
  const int64_t pos = b.ScrollerH.FScrollPos;
  return left >= pos && right <= pos + getScrollViewW();
}
