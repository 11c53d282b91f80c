// Where a cell lies on the page: the visible rectangle the drawing passes use and the
// editor's rectangle, both from one cell-rectangle routine over a sheet's sizes.
#include <algorithm>

#include "page/model/dom_tree.h"
#include "runtime/strings.h"
#include "sheet/grid/excel.h"

namespace {
// The two flags say whether the cell moves with the scroll position. Only such directions are
// clipped to the scrolling pane; fixed rows and columns lie outside it.
struct TCellRect {
  float left = 0, top = 0, width = 0, height = 0;
  bool scrollRow = false, scrollCol = false;
};

struct TViewport {
  float x = 0, y = 0, w = 0, h = 0;
};

// The cell's rectangle before clipping, grown over the merged areas it meets. X and Y are
// the element's drawn corner.
TCellRect cellRect(const PTExcelStyleBase& b, float X, float Y, const TExcelTaleSheetBase& sizes,
                   const std::vector<TMergerCell>& merges, int32_t firstRightFixedCol, int32_t arow, int32_t acol) {
  int32_t c0 = acol, r0 = arow, c1 = acol, r1 = arow;
  TExcelTable::expandAreaByMerges(merges, c0, r0, c1, r1);
  // H and W are running sums, 0 for no rows or columns. With row heights 20, 30 and 40, row 2
  // starts at H(1) = 20 and is H(2) - H(1) = 30 high.
  const auto H = [&sizes](int32_t n) { return n >= 1 ? float(sizes.rowsHeight(1, n)) : 0.0f; };
  const auto W = [&sizes](int32_t n) { return n >= 1 ? float(sizes.colsWidth(1, n)) : 0.0f; };
  const int32_t fixedRows = sizes.FFixedRowsCount, fixedLeft = sizes.FFixedLeftColsCount;
  TCellRect r;
  // The first row decides, so a merged area that begins in the fixed rows stays fixed even if it
  // reaches below them. With those heights, one fixed row and a scroll position of 10, row 3 lies
  // 50 - 20 - 10 = 20 below the pane's top.
  r.scrollRow = r0 > fixedRows;
  r.top = r.scrollRow ? Y + b.CellScorllAreaTop + H(r0 - 1) - H(fixedRows) - b.ScrollerV.FScrollPos
                      : Y + b.CellTopFiexdAreaTop + H(r0 - 1);
  r.height = H(r1) - H(r0 - 1);
  // Right-fixed columns are measured from the drawn right edge: their block starts at the drawn
  // width less its own width, and only columns from the first right-fixed one add to that. The
  // scroll position plays no part there.
  r.scrollCol = c0 > fixedLeft && c0 < firstRightFixedCol;
  if (r.scrollCol)
    r.left = X + b.CellScorllAreaLeft + W(c0 - 1) - W(fixedLeft) - b.ScrollerH.FScrollPos;
  else if (c0 >= firstRightFixedCol)
    r.left = X + b.CellTopLeftFiexdAreaLeft + b.CellsWidthDraw - b.FIxedRightWidthAll + W(c0 - 1) -
             W(firstRightFixedCol - 1);
  else
    r.left = X + b.CellLeftFiexdAreaLeft + W(c0 - 1);
  r.width = W(c1) - W(c0 - 1);
  return r;
}

// Cuts the near edge first, then the far one. A span at 10 of size 30 in a view from 20 to 35
// becomes 20 with size 20, then size 15. A span wholly outside ends with a zero or negative size,
// which the callers must handle.
void clip(float& pos, float& size, float viewPos, float viewSize) {
  if (viewPos > pos) {
    size -= viewPos - pos;
    pos = viewPos;
  }
  if (pos + size > viewPos + viewSize) size = viewPos + viewSize - pos;
}

// The half pixel keeps rounding from making a neighbour visible: a span ending at 100.4 is outside
// a view that starts at 100.
bool overlaps(float pos, float size, float viewPos, float viewSize) {
  return size > 0 && pos + size > viewPos + 0.5f && pos < viewPos + viewSize - 0.5f;
}
}  // namespace

// Reads the live grid, so it holds the grid lock throughout. On false the four outputs are zero;
// on true they hold just the visible part of the cell.
bool TExcel::getCellScreenArea(int32_t arow, int32_t acol, float& L, float& T, float& W, float& H) {
  L = T = W = H = 0;
  if (arow < 1 || acol < 1) return false;
  TLock g(*this);
  const TDom* dom = g_domTree.findDomInTree(FDomID);
  if (!dom || asciiSameText(dom->drawStyle.FDisplay, "none")) return false;
  const TDomStyleArea& show = dom->drawStyle.FShowArea;
  const TExcelTaleSheetBase* sizes = FGrid.curSizes();
  if (show.width < 1 || show.height < 1 || !sizes) return false;
  const PTExcelStyleBase& b = FExcelStyle.b;
  TCellRect r = cellRect(b, show.left, show.top, *sizes, *FGrid.curMerges(), getFirstRightFixedCol(), arow, acol);
  if (r.width < 1 || r.height < 1) return false;
  const TViewport v{show.left + b.CellScorllAreaLeft, show.top + b.CellScorllAreaTop, float(getScrollViewW()),
                    float(getScrollViewH())};
  if (r.scrollRow) {
    if (!overlaps(r.top, r.height, v.y, v.h)) return false;
    clip(r.top, r.height, v.y, v.h);
  }
  if (r.scrollCol) {
    if (!overlaps(r.left, r.width, v.x, v.w)) return false;
    clip(r.left, r.width, v.x, v.w);
  }
  // Tested again because clipping can leave less than a pixel of a cell that passed the first size
  // test.
  if (r.width < 1 || r.height < 1) return false;
  L = r.left, T = r.top, W = r.width, H = r.height;
  return true;
}

// The editor is placed on the main thread while the draw thread may be laying the grid out,
// so everything comes from copies: the published metrics and geometry, the element snapshot.
bool TExcel::getCellScreenEditArea(int32_t arow, int32_t acol, float& L, float& T, float& W, float& H) {
  L = T = W = H = 0;
  if (arow < 1 || acol < 1) return false;
  const TDom dom = g_domTree.getDomInSnapshot(FDomID, false);
  if (dom.base.ID.empty()) return false;
  const TExcelPublished p = published();
  // There is no geometry until publishScreenGeometry has run with a current sheet.
  if (!p.screen) return false;
  const TExcelScreenGeometry& s = *p.screen;
  const PTExcelStyleBase& b = p.metrics;
  const TDomStyleArea& show = dom.drawStyle.FShowArea;
  TCellRect r = cellRect(b, show.left, show.top, s.sizes, s.merges, s.firstRightFixedCol, arow, acol);
  if (r.width < 1 || r.height < 1) return false;
  const TViewport v{show.left + b.CellScorllAreaLeft, show.top + b.CellScorllAreaTop, float(s.scrollViewW),
                    float(s.scrollViewH)};
  // No overlap test here, unlike getCellScreenArea: a cell scrolled out of view still gives true,
  // with its size raised to at least one pixel below.
  if (r.scrollRow) clip(r.top, r.height, v.y, v.h);
  if (r.scrollCol) clip(r.left, r.width, v.x, v.w);
  r.width = std::max(r.width, 1.0f);
  r.height = std::max(r.height, 1.0f);
  // The editor sits 5 pixels inside the cell on each side: a width of 80 leaves 70. A cell 8 wide
  // would leave -2, so 1 is used.
  L = r.left + 5;
  T = r.top + 5;
  W = std::max(r.width - 10, 1.0f);
  H = std::max(r.height - 10, 1.0f);
  if (L + W > r.left + r.width) W = std::max(r.left + r.width - L, 1.0f);
  if (T + H > r.top + r.height) H = std::max(r.top + r.height - T, 1.0f);
  return true;
}

// Fills only the screen part of the publication; without a current sheet it leaves that part as it
// came.
void TExcel::publishScreenGeometry(TExcelPublished& p) {
  const TExcelTaleSheetBase* sizes = FGrid.curSizes();
  if (!sizes) return;
  const std::vector<TMergerCell>& merges = *FGrid.curMerges();
  const int32_t firstRight = getFirstRightFixedCol(), viewW = getScrollViewW(), viewH = getScrollViewH();
  const auto sameMerges = [&merges](const std::vector<TMergerCell>& old) {
    return old.size() == merges.size() && std::equal(old.begin(), old.end(), merges.begin(), [](const auto& a, const auto& b) {
             return a.area.left == b.area.left && a.area.top == b.area.top && a.area.right == b.area.right &&
                    a.area.bottom == b.area.bottom;
           });
  };
  // Only this thread writes FPublished, so reading the previous copy needs no lock.
  const std::shared_ptr<const TExcelScreenGeometry>& old = FPublished.screen;
  // An unchanged geometry is shared, so such a publication copies a pointer instead of the size
  // and merge lists. Scroll positions are not compared because readers take them from the
  // published metrics; scrolling alone therefore makes no new copy.
  if (old && old->firstRightFixedCol == firstRight && old->scrollViewW == viewW && old->scrollViewH == viewH &&
      old->sizes.FFixedRowsCount == sizes->FFixedRowsCount &&
      old->sizes.FFixedLeftColsCount == sizes->FFixedLeftColsCount &&
      old->sizes.FFixedRightColsCount == sizes->FFixedRightColsCount && old->sizes.FRowHeight == sizes->FRowHeight &&
      old->sizes.FColWidth == sizes->FColWidth && sameMerges(old->merges)) {
    p.screen = old;
    return;
  }
  // A change builds a new object and never edits the old one, which a reader on another thread may
  // still hold.
  auto s = std::make_shared<TExcelScreenGeometry>();
  s->sizes.assigned(*sizes);
  s->merges = merges;
  s->firstRightFixedCol = firstRight;
  s->scrollViewW = viewW;
  s->scrollViewH = viewH;
  p.screen = std::move(s);
}
