// The layout accounting pass: the metrics the raised change flags touch, read from the
// table's prefix sums, and the fitting of cell buttons into their column.
#include <algorithm>

#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "page/model/text_fit.h"
#include "runtime/log.h"
#include "runtime/rounding.h"
#include "runtime/strings.h"
#include "sheet/grid/excel.h"

namespace {
// Which steps a pass runs, from the flags raised before it. Beyond the flag table, every
// value is recomputed when a value it is made from was: the totals after a row height
// changed, the fixed sums after the row or column count changed, the visible ranges after
// the view's height or width changed, the pane origins after the fixed sums changed.
struct TAccountSteps {
  bool caches, totals, toolBar, topEdit, index, fixedHeight, fixedWidths, cellsHeight, cellsWidth, rangeV, rangeH,
      origins;

  // Assignment order matters here: rangeV, rangeH and origins read switches set above them.
  // Showing the sheet name bar raises only esas_sheetNameShowHide, which turns on cellsHeight and
  // through it rangeV, while rangeH stays off.
  explicit TAccountSteps(TStyleAccountStatuss f) {
    const auto any = [f](TStyleAccountStatuss mask) { return (f & mask) != 0; };
    caches = any(StatusBits({esas_size, esas_rowsChange, esas_colsChange, esas_FixedRowHeightChange,
                             esas_FixedColWidthChange}));
    totals = caches;
    toolBar = any(StatusBits({esas_size, esas_toolBarSize}));
    topEdit = any(StatusBits({esas_size, esas_toolBarSize, esas_topEditBarShowHide}));
    index = topEdit || any(StatusBit(esas_indexShowHide));
    fixedHeight = any(StatusBits({esas_size, esas_FixedRowsChange, esas_FixedRowHeightChange, esas_rowsChange}));
    fixedWidths = any(StatusBits({esas_size, esas_FixedColsChange, esas_FixedColWidthChange, esas_colsChange}));
    cellsHeight = any(StatusBits({esas_size, esas_toolBarSize, esas_indexShowHide, esas_topEditBarShowHide,
                                  esas_sheetNameShowHide, esas_pagelimitChange, esas_FixedRowsChange,
                                  esas_FixedRowHeightChange}));
    cellsWidth = any(StatusBits({esas_size, esas_indexShowHide, esas_FixedColsChange, esas_FixedColWidthChange}));
    rangeV = any(StatusBits({esas_size, esas_FixedRowsChange, esas_rowsChange, esas_scroolY,
                             esas_FixedRowHeightChange})) ||
             fixedHeight || cellsHeight;
    rangeH = any(StatusBits({esas_size, esas_FixedColsChange, esas_colsChange, esas_scroolX,
                             esas_FixedColWidthChange})) ||
             fixedWidths || cellsWidth;
    // esas_rowsChange and esas_colsChange are not in this mask; they reach the origins through
    // fixedHeight and fixedWidths.
    origins = any(StatusBits({esas_size, esas_toolBarSize, esas_indexShowHide, esas_FixedRowsChange,
                              esas_FixedColsChange, esas_topEditBarShowHide, esas_FixedRowHeightChange,
                              esas_FixedColWidthChange})) ||
              fixedHeight || fixedWidths;
  }
};

// The first and last of the sizes first..last (1-based) that fill `view` pixels from `pos`
// on, and the part of the first lying before pos; past the end both are `last`. prefix(n)
// is the sum of sizes 1..n, so both ends are found by bisection, not by walking.
struct TRange {
  int32_t begin = 0, end = 0, offset = 0;
};

// Needs a prefix that does not fall as n grows, or the bisection misses. Sizes 20, 30, 40, 50 with
// pos 25 and view 60: the sums are 20, 50, 90, 140, so begin is 2, offset is 25 - 20 = 5, and from
// item 2 on the sums 30, 70 reach 60 + 5 at item 3, which is end.
template <typename Prefix>
TRange visibleRange(int32_t first, int32_t last, int32_t pos, int32_t view, Prefix&& prefix) {
  TRange r{first, first, 0};
  // With nothing to show, begin and end are both first, although first lies beyond last.
  if (last < first) return r;
  // The first index in [from, last] whose sum from `from` reaches past `limit`, else last + 1.
  const auto firstPast = [&](int32_t from, int64_t limit, bool inclusive) {
    const int64_t base = prefix(from - 1);
    // hi starts at last + 1, so that value comes back when no sum gets past the limit; the callers
    // below have to handle it.
    int32_t lo = from, hi = last + 1;
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      const int64_t sum = prefix(mid) - base;
      // The start uses the strict test, since an item ending exactly at pos is scrolled out
      // completely; the end uses the inclusive one, since an item ending exactly at the view's
      // edge already fills it. With sizes of 20, pos 20 and view 40 this gives items 2 to 3, not 1
      // to 4.
      if (inclusive ? sum >= limit : sum > limit)
        hi = mid;
      else
        lo = mid + 1;
    }
    return lo;
  };
  const int32_t begin = firstPast(first, pos, false);
  if (begin > last) {
    r.begin = r.end = last;
    return r;
  }
  r.begin = begin;
  r.offset = std::max<int32_t>(0, ClampToInt32(int64_t{pos} - (prefix(begin - 1) - prefix(first - 1))));
  // The sum for the end starts at the top of begin, which lies offset pixels before the view, so
  // the limit grows by offset.
  r.end = std::min(firstPast(begin, int64_t{view} + r.offset, true), last);
  return r;
}
}  // namespace

// The steps depend on each other in this order: drawn size, pending column widths, totals, bars,
// fixed sums, pane size, visible ranges, origins. Moving one up makes it work with values of the
// previous pass.
void TExcel::accountExcelStyle() {
  TLock g(*this);
  if (disposed() || HtmlDispose() || !FGrid.curSheetValid()) return;
  TDom* dom = g_domTree.findDomInTree(FDomID);
  if (!dom) return;
  PTExcelStyleBase& b = FExcelStyle.b;

  // 1, 3: the element's drawn size; a hidden element keeps its last one.
  const int32_t shownW = RoundToInt32(dom->drawStyle.FShowArea.width);
  const int32_t shownH = RoundToInt32(dom->drawStyle.FShowArea.height);
  // Rounded sizes are compared, so a width going from 800.2 to 800.4 does not count as a change.
  if (!asciiSameText(dom->drawStyle.FDisplay, "none") && (shownW != b.WidthDraw || shownH != b.HeightDraw))
    b.accountStatus.add(esas_size);
  if (b.accountStatus.has(esas_size)) {
    b.WidthDraw = shownW;
    b.HeightDraw = shownH;
  }
  // 4: data-table widths waiting for a drawn width; the column steps then run now.
  if (FLayuiColWidthPending) {
    b.CellsWidthDraw = b.WidthDraw - (b.showIndex ? kExcelIndexWidth : 0);
    applyPendingLayuiColWidth();
  }
  const TAccountSteps step(b.accountStatus.get());

  if (step.caches) b.ScrollerV.FCacheValid = b.ScrollerH.FCacheValid = false;
  // The current sheet's sizes, read through their prefix sums.
  const TExcelTaleSheetBase& sizes = FGrid.FSheets[size_t(FGrid.FSI)].base;
  const int32_t rows = FGrid.getRowCountInMain(), cols = FGrid.getColCountInMain();
  const int32_t fixedRows = FGrid.getFixedRowsInMain(), fixedCols = FGrid.getFixedLeftColsInMain();
  if (step.totals) {
    b.CellsWidthAll = FGrid.getColsWidthForCount(cols);
    b.CellsHeightAll = FGrid.getRowsHeightForCount(rows);
  }
  if (step.toolBar) {
    // In this mode a style value other than "1" also clears showToolBar itself, so the later steps
    // that test the flag leave the bar out too.
    if (FLayuiStyle.enable && dom->getStyleInTree("show-toolbar", "", true) != "1") {
      b.showToolBar = false;
      b.HeightToolBar = 0;
    } else if (b.showToolBar) {
      b.HeightToolBar = b.HeightToolBarSocure >= 1 ? b.HeightToolBarSocure : kExcelToolBarDefault;
    } else {
      b.HeightToolBar = 0;
    }
  }
  if (step.topEdit) {
    b.topEditTop = b.showTopEdit ? (b.showToolBar ? b.HeightToolBar : 0) : 0;
    b.topEditHeight = b.showTopEdit ? kExcelTopEditHeight : 0;
  }
  if (step.index) {
    // HeightToolBar and topEditHeight are 0 for hidden bars, so they can be added without testing
    // the show flags; this relies on the two steps above having run first.
    b.IndexTop = b.showIndex ? b.HeightToolBar + b.topEditHeight : 0;
    b.IndexWidth = b.showIndex ? kExcelIndexWidth : 0;
    b.IndexHeight = b.showIndex ? kExcelIndexHeight : 0;
  }
  if (step.fixedHeight) b.FixedHeightAll = FGrid.getRowsHeightForCount(fixedRows);
  if (step.fixedWidths) {
    b.FixedLeftWidthAll = FGrid.getColsWidthForCount(fixedCols);
    const int32_t r = FGrid.getFixedRightColsInMain(), c = getFirstRightFixedCol();
    const int32_t all = FGrid.getColsWidthForCount(cols);
    // Width of the columns from c to the last, as the full sum less the sum before c. Widths 50,
    // 60, 70, 80 with c = 3 give 260 - 110 = 150; when c is below 2 there is nothing to subtract.
    b.FIxedRightWidthAll = r >= 1 ? (c >= 2 ? all - FGrid.getColsWidthForCount(c - 1) : all) : 0;
  }
  if (step.cellsHeight) {
    int32_t h = b.HeightDraw;
    if (b.showToolBar) h -= b.HeightToolBar;
    if (b.showIndex) h -= kExcelIndexHeight;
    if (b.showTopEdit) h -= kExcelTopEditHeight;
    if (b.showSheelNameBar) h -= kExcelSheetNameHeight;
    if (FLayuiStyle.enable && FLayuiStyle.isPage && layuiLimitLocked() >= 1) h -= kExcelPagerHeight;
    b.CellsHeightDraw = h;
  }
  if (step.cellsWidth) b.CellsWidthDraw = b.WidthDraw - (b.showIndex ? kExcelIndexWidth : 0);

  // 13: the rows of the scrolling pane.
  if (step.rangeV || b.ScrollerAreaBeginRow < 1 || b.cellScrolBmpHeight < 1) {
    // The position is limited before the range is looked up, since the content may have shrunk:
    // 900 with a maximum of 400 becomes 400. The outer max comes last so that a negative maximum
    // still gives 0.
    b.ScrollerV.FScrollPos = std::max(std::min(getScrollMaxY(), b.ScrollerV.FScrollPos), 0);
    // Scrolling starts after the fixed rows, and FScrollPos counts from the top of this row, not
    // from the top of the sheet.
    const int32_t first = std::max(fixedRows + 1, 1);
    const TRange r = visibleRange(first, rows, b.ScrollerV.FScrollPos, getScrollViewH(),
                                  [&sizes](int32_t n) { return sizes.rowsHeight(1, n); });
    b.ScrollerAreaBeginRow = r.begin;
    b.ScrollerAreaEndRow = r.end;
    b.ScrollerV.ScrollOffset = r.offset;
    // Full height of the rows begin to end, including the parts cut off at either edge, so it can
    // exceed the view; ScrollOffset tells how much of the first row is hidden.
    b.cellScrolBmpHeight = FGrid.getRowsHeightForCount(r.end) -
                           (r.begin > 1 ? FGrid.getRowsHeightForCount(r.begin - 1) : 0);
  }
  // 14: the columns of the scrolling pane.
  if (step.rangeH || b.ScrollerAreaBeginCol < 1 || b.cellScrolBmpWidth < 1) {
    b.ScrollerH.FScrollPos = std::max(std::min(getScrollMaxX(), b.ScrollerH.FScrollPos), 0);
    const int32_t first = std::max(fixedCols + 1, 1);
    int32_t last = getLastScrollCol();
    // When the fixed columns leave nothing to scroll, last becomes first - 1 and the range stays
    // empty with end just before begin. Both sums below then cover the same columns and the bitmap
    // width comes out as 0.
    if (last < first) last = first - 1;
    TRange r{first, first - 1, 0};
    if (last >= first)
      r = visibleRange(first, last, b.ScrollerH.FScrollPos, getScrollViewW(),
                       [&sizes](int32_t n) { return sizes.colsWidth(1, n); });
    b.ScrollerAreaBeginCol = r.begin;
    b.ScrollerAreaEndCol = r.end;
    b.ScrollerH.ScrollOffset = r.offset;
    b.cellScrolBmpWidth = FGrid.getColsWidthForCount(r.end) -
                          (r.begin > 1 ? FGrid.getColsWidthForCount(r.begin - 1) : 0);
    // Called once the scroll position has been limited, so the page is told the final one. Both
    // methods compare with what they last reported, so repeated passes do not repeat the call.
    notifyColWidthChanged();
    notifyHScroll();
  }
  // 15: the pane origins.
  if (step.origins) {
    const int32_t left = b.showIndex ? kExcelIndexWidth : 0;
    const int32_t top = (b.showToolBar ? b.HeightToolBar : 0) + (b.showTopEdit ? kExcelTopEditHeight : 0) +
                        (b.showIndex ? kExcelIndexHeight : 0);
    const int32_t fixedW = fixedCols > 0 ? b.FixedLeftWidthAll : 0, fixedH = fixedRows > 0 ? b.FixedHeightAll : 0;
    // The four panes share two left edges and two top edges. With left 40, top 60, fixedW 100 and
    // fixedH 30 the scrolling pane starts at 140, 90.
    b.CellTopLeftFiexdAreaLeft = b.CellLeftFiexdAreaLeft = left;
    b.CellTopFiexdAreaLeft = b.CellScorllAreaLeft = left + fixedW;
    b.CellTopLeftFiexdAreaTop = b.CellTopFiexdAreaTop = top;
    b.CellLeftFiexdAreaTop = b.CellScorllAreaTop = top + fixedH;
  }
  // 16.
  clampScrollX();
  // Empty arguments make it read both options again from the element's style.
  applyDragRememberStyle("", "");
  // The callback runs after the lock is released, so it holds its own shared pointer to the page
  // and its own copy of the id.
  if (!FDomID.empty())
    if (std::shared_ptr<TPageModelPage> page = pageHostCurHtml())
      callAfterUnlock([page, id = FDomID] { page->reaccountTipsForExcel(id); });
  publishState();
}

// Decides which buttons of a cell are shown and the total width they take. An arow below 1 handles
// all rows of the column; a column or row beyond the sheet is ignored.
void TExcel::accountLayuiColIcoAndTextButton(int32_t acol, int32_t arow) {
  TLock g(*this);
  const int32_t rows = FGrid.getRowCountInMain(), cols = FGrid.getColCountInMain();
  if (acol < 1 || acol > cols || (arow >= 1 && arow > rows)) return;
  const int32_t avail = FGrid.getColWidthInMain(acol) - 10;
  const int32_t fromRow = arow >= 1 ? arow : 1, toRow = arow >= 1 ? arow : rows;
  for (int32_t r = fromRow; r <= toRow; ++r) {
    TCell* cell = FGrid.getCellInMain(r - 1, acol - 1, false);
    if (!cell || cell->isDefault || !cell->getOnOff(kCellHasButtons) || cell->cellButtonlist.empty()) continue;
    cell->cellButtonWidth = 0;
    // Buttons start hidden because the loop below stops at the first one that does not fit, and
    // those after it must not keep an old state.
    for (TCellButton& button : cell->cellButtonlist) button.show = false;
    TCellButton* previous = nullptr;
    for (TCellButton& button : cell->cellButtonlist) {
      if (button.buttonstyle == 1) {
        float w = 0, h = 0;
        fitTextToWidth(button.text, button.textfont.size, false, 999, w, h, "");
        button.width = RoundToInt32(w) + 5;
        button.Height = RoundToInt32(h);
      } else if (button.buttonstyle == 2 || button.buttonstyle == 3) {
        button.width = RoundToInt32(button.ico.size) + 5;
        button.Height = button.width;
      } else {
        // Other styles get no size here and stay hidden.
        continue;
      }
      // Example with widths 40, 45, 30: the first two take 85. With avail 100 the third does not
      // fit, and neither does the mark (85 + 20 > 100), so the second is hidden again and the
      // total is 40 + 20 = 60. With avail 110 the mark fits, both stay and the total is 105. At
      // most one shown button is taken back.
      if (cell->cellButtonWidth + button.width > avail) {
        if (avail < cell->cellButtonWidth + 20 && previous) {
          previous->show = false;
          cell->cellButtonWidth -= previous->width;
        }
        cell->cellButtonWidth += 20;  // room for the overflow mark
        break;
      }
      cell->cellButtonWidth += button.width;
      button.show = true;
      previous = &button;
    }
    if (FLayuiStyle.enable) {
      std::string shows;
      for (const TCellButton& button : cell->cellButtonlist)
        shows += std::string(button.show ? "1" : "0") + "(" + std::to_string(button.width) + ")";
      WriteLog("accountLayuiColIcoAndTextButton col=" + std::to_string(acol) + " 可用宽=" + std::to_string(avail) +
                   " 按钮数=" + std::to_string(cell->cellButtonlist.size()) + " 各按钮show(宽)=" + shows +
                   " 合计=" + std::to_string(cell->cellButtonWidth),
               "cellbutton", 2);
    }
  }
}
