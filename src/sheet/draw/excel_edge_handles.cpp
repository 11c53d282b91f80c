// Resize handles on the cell edges of a grid without index bars: regions only, one thin
// strip on the right edge of each visible column (in the first data row's band) and on the
// bottom edge of each visible row (in column 1's band).
#include <algorithm>

#include "page/model/dom_tree.h"
#include "sheet/draw/excel_painter.h"

namespace {
// Registers drag strips for changing column widths and row heights straight on the cells, painting
// nothing. The method works out the screen bounds of the fixed and scrolling panes, then hands
// runs of columns or rows to a local function that walks their edges and pushes a region for each
// edge inside its pane. A band gives the strip's extent across the run, so an empty band cancels
// the whole run. Later steps rely on the pane bounds being clamped in order, left to right and top
// to bottom.
struct TBand {
  float from = 0, to = 0;  // across the run
};
}  // namespace

void TExcelPainter::addEdgeResizeHandles(QPainter* page) {
  // With the index shown, the index bars register their own resize strips, so these would be
  // duplicates.
  if (!page || !E.FDragSize || b.showIndex) return;
  TDom* dom = g_domTree.findDomInTree(FElementID);
  if (!dom || dom->drawStyle.FDisplay == "none") return;
  TExcelTable& t = E.FGrid;
  const int32_t rows = t.getRowCountInMain(), cols = t.getColCountInMain();
  if (rows < 1 || cols < 1) return;
  const TDomStyleArea& show = dom->drawStyle.FShowArea;
  const float X = show.left, Y = show.top;
  const float x0 = X + float(b.CellTopLeftFiexdAreaLeft), y0 = Y + float(b.CellTopFiexdAreaTop);
  const float xr = std::min(x0 + float(b.CellsWidthDraw), X + show.width);
  const float yb = std::min(y0 + float(b.CellsHeightDraw), Y + show.height);
  const float xl = std::min(x0 + float(b.FixedLeftWidthAll), xr);
  const float xrf = std::max(xr - float(b.FIxedRightWidthAll), xl);
  const float yf = std::min(y0 + float(b.FixedHeightAll), yb);
  const int32_t fixedLeft = t.getFixedLeftColsInMain(), fixedRows = t.getFixedRowsInMain();
  const int32_t firstRight = E.getFirstRightFixedCol();
  const float scrollX = float(b.ScrollerH.FScrollPos), scrollY = float(b.ScrollerV.FScrollPos);
  const uint64_t back = E.ExcelVclBackLink();
  // The part of the key before the first bar; a key without one is taken whole, since find then
  // gives npos.
  const std::string webname = E.DictKey().substr(0, E.DictKey().find('|'));
  const TDomBase base = E.DomBase();

  // One run of columns (isCol) or rows across the band.
  const auto run = [&](bool isCol, int32_t first, int32_t last, float start, float clipFrom, float clipTo,
                       const TBand& band) {
    first = std::max(first, 1);
    last = std::min(last, isCol ? cols : rows);
  if (first > last || !(band.from < band.to) || !(clipFrom < clipTo)) return;
    // The walk starts at the near edge of the first item, so start must be where item 1 would
    // begin, whatever number the run begins with.
    float edge = start + float(isCol ? t.getColsWidthForCount(first - 1) : t.getRowsHeightForCount(first - 1));
    for (int32_t n = first; n <= last; ++n) {
      const int32_t size = isCol ? t.getColWidthInMain(n) : t.getRowHeightInMain(n);
      edge += float(size);
      // Hidden items still count in edge but get no strip. With start 100, widths 60 and 80 and a
      // clip of 100 to 200, column 1 gets 155 to 160 and column 2, ending at 240, is dropped. The
      // half pixel tolerates rounding at the far end.
      if (size <= 0 || !(clipFrom < edge && edge <= clipTo + 0.5f)) continue;
      const float lo = std::max(clipFrom, edge - 5), hi = std::min(edge, clipTo);
      if (!(lo < hi)) continue;
      THtmlVcl& v = E.FWillAddVcl;
      v.init();
      v.vclClassify = hvc_excel_ColWidthRowHeightChange;
      v.domBase = base;
      v.webname = webname;
      v.ID = FElementID + (isCol ? "_excel_edge_hs_" : "_excel_edge_vs_") + std::to_string(n);
      v.setValue({std::to_string(n)});
      if (isCol) {
        v.area.left = lo;
        v.area.width = hi - lo;
        v.area.top = band.from;
        v.area.height = band.to - band.from;
      } else {
        v.area.top = lo;
        v.area.height = hi - lo;
        v.area.left = band.from;
        v.area.width = band.to - band.from;
      }
      if (back) g_vcllink.pushToTail(back, v);
    }
  };

  // Columns, in the band of the first data row.
  const int32_t first = E.FLayuiStyle.enable ? std::max(1, E.FLayuiStyle.header_rows) : 1;
  const bool firstScrolls = first > fixedRows;
  TBand rowBand;
  rowBand.from = y0 + float(t.getRowsHeightForCount(first - 1)) - (firstScrolls ? scrollY : 0);
  rowBand.to = std::min(rowBand.from + float(t.getRowHeightInMain(first)), yb);
  // The top is clamped after the bottom was derived from it; the other order would stretch a
  // partly scrolled row. A row scrolled wholly under the fixed rows ends with from past to, and
  // run() skips it.
  rowBand.from = std::max(rowBand.from, firstScrolls ? yf : y0);
  run(true, 1, fixedLeft, x0, x0, xl, rowBand);
  // Starting after the fixed columns and stopping before the right-fixed ones keeps a column from
  // being registered by two runs.
  run(true, std::max(fixedLeft + 1, b.ScrollerAreaBeginCol), std::min(firstRight - 1, b.ScrollerAreaEndCol),
      x0 - scrollX, xl, xrf, rowBand);
  // The widths before firstRight are subtracted here because run() adds them back, which puts the
  // first right-fixed column exactly at the pane's left edge.
  run(true, firstRight, cols, xr - float(b.FIxedRightWidthAll) - float(t.getColsWidthForCount(firstRight - 1)), xrf, xr,
      rowBand);

  // Rows, in the band of column 1.
  TBand colBand;
  const float w1 = float(t.getColWidthInMain(1));
  colBand.from = x0;
  colBand.to = x0 + w1;
  // Column 1 can lie in any of three panes: fixed left, scrolling, or fixed right when firstRight
  // is 1. In the scrolling case, x0 100, width 80, scroll 30 and no fixed width give a band of 100
  // to 150.
  if (fixedLeft >= 1) {
    colBand.to = std::min(colBand.to, xl);
  } else if (firstRight >= 2) {
    colBand.from = std::max(colBand.from - scrollX, xl);
    colBand.to = std::min(colBand.to - scrollX, xrf);
  } else {
    colBand.from = xr - float(b.FIxedRightWidthAll);
    colBand.to = std::min(xr, colBand.from + w1);
  }
  if (E.FLayuiStyle.enable) {
    // In this mode row heights can be dragged only within the fixed rows, up to the row whose band
    // carries the column strips.
    run(false, 1, std::min(first, fixedRows), y0, y0, yf, colBand);
    return;
  }
  run(false, 1, fixedRows, y0, y0, yf, colBand);
  run(false, std::max(b.ScrollerAreaBeginRow, fixedRows + 1), b.ScrollerAreaEndRow, y0 - scrollY, yf, yb, colBand);
}
