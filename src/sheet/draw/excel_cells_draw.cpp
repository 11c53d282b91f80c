// The cell pane pass: the four cached panes (slots 6 to 9) repainted only as their flags,
// dirty cells and scrolls ask, copied onto the page every frame, and the right fixed columns
// painted straight onto the page.
#include <iterator>

#include "page/engine/paint_util.h"
#include "page/model/dom_tree.h"
#include "platform/bitmaps.h"
#include "platform/dom_cache.h"
#include "runtime/rounding.h"
#include "sheet/draw/excel_painter.h"

namespace {
bool hasBitmap(int32_t s) { return slotBmp(s).width() >= 1 && slotBmp(s).height() >= 1; }

uint64_t excelCellsDrawCellKey(int32_t row, int32_t col) { return (uint64_t(uint32_t(row)) << 32) | uint32_t(col); }

// Changes that can move or resize cells. After any of them the recorded cell rectangles may be out
// of date, so repainting dirty cells alone is ruled out.
constexpr TStyleAccountStatuss kStructural =
    StatusBits({esas_rowsChange, esas_colsChange, esas_FixedRowsChange, esas_FixedColsChange,
                esas_FixedRowHeightChange, esas_FixedColWidthChange, esas_toolBarSize, esas_indexShowHide,
                esas_topEditBarShowHide, esas_scroolX, esas_scroolY});
}  // namespace

// Maps a cell to its cached pane, or to -1 for the right fixed columns, which have none. With two
// fixed rows and one fixed left column, row 1 column 1 is in slot 6, row 2 column 5 in 7, row 3
// column 1 in 8 and row 3 column 5 in 9.
int32_t TExcelPainter::cellPaneSlot(int32_t row, int32_t col) {
  if (col >= E.getFirstRightFixedCol()) return -1;
  const int32_t fixedRows = E.FGrid.getFixedRowsInMain(), fixedLeft = E.FGrid.getFixedLeftColsInMain();
  if (row <= fixedRows) return col <= fixedLeft ? 6 : 7;
  return col <= fixedLeft ? 8 : 9;
}

// True only if the bitmap is still usable and at least one dirty cell belongs to this pane. Dirty
// cells of other panes are passed over.
bool TExcelPainter::canRepaintDirtyCellsOnly(int32_t slot) {
  TVekArray<TPosition>& dirty = g_domCacheDraw[slot].SelectAffectedCell;
  const int32_t n = dirty.Count();
  if (n == 0 || (FStatus & kStructural) != 0 || !b.ScrollerV.FCacheValid || !hasBitmap(slot)) return false;
  bool any = false;
  for (int32_t i = 0; i < n; ++i) {
    TPosition p;
    if (!dirty.TryGetItem(i, p) || cellPaneSlot(p.Y, p.X) != slot) continue;
    // Without a recorded rectangle there is no telling where the cell goes, so a single such cell
    // makes the whole pane repaint.
    if (!E.FDrawCellPositionArea.count(excelCellsDrawCellKey(p.Y, p.X))) return false;
    any = true;
  }
  return any;
}

// Walks the rows and columns, both counted from 1 and inclusive, and hands each cell its
// rectangle, starting at x0, y0. It serves painting and hit-only passes alike; the call decides
// which. Recording stores the rectangles that dirtyPaneRepaint later paints into.
void TExcelPainter::layOutPane(const TCellCall& call, int32_t rowFrom, int32_t rowTo, int32_t colFrom, int32_t colTo,
                               bool skipEmptyRows, bool record, int32_t x0, int32_t y0) {
  TExcelTable& t = E.FGrid;
  int32_t y = y0;
  for (int32_t r = rowFrom; r <= rowTo; ++r) {
    const int32_t h = t.getRowHeightInMain(r);
    if (skipEmptyRows && h <= 0) continue;
    int32_t x = x0;
    for (int32_t c = colFrom; c <= colTo; ++c) {
      const TCell* cell = t.getCellInMain(r - 1, c - 1, false);
      if (!cell) continue;
      const int32_t w = t.getColWidthInMain(c);
      bool topLeft = false;
      TIntegerArea m;
      TIntegerArea2 rect{x, y, w, h};
      if (t.cellInMergerInMain(r, c, topLeft, m)) {
        if (!topLeft) {
          // A covered cell draws nothing but still takes up its column width, which is why the
          // top-left cell also advances by its own column only.
          x += w;
          continue;
        }
        // The merged size is a difference of running totals. With columns of 50, 60, 70 and 80, a
        // merge over columns 2 to 4 is 260 - 50 = 210 wide.
        rect.width = t.getColsWidthForCount(m.right) - t.getColsWidthForCount(m.left - 1);
        rect.height = t.getRowsHeightForCount(m.bottom) - t.getRowsHeightForCount(m.top - 1);
      }
      if (record) E.FDrawCellPositionArea[excelCellsDrawCellKey(r, c)] = rect;
      drawCell(call, *cell, rect);
      x += w;
    }
    y += h;
  }
  // Must follow the last cell, so that no background is painted over a finished border.
  drawNotedCellBorders(call.target);
}

// The map of places is shared by the cached panes, so only this slot's entries go. Otherwise cells
// that have scrolled out would keep rectangles that no longer hold.
void TExcelPainter::forgetPanePlaces(int32_t slot) {
  auto& places = E.FDrawCellPositionArea;
  for (auto it = places.begin(); it != places.end();) {
    const int32_t row = int32_t(uint32_t(it->first >> 32)), col = int32_t(uint32_t(it->first));
    it = cellPaneSlot(row, col) == slot ? places.erase(it) : std::next(it);
  }
}

// Rebuilds a pane from nothing: its regions, bitmap size and recorded places are reset before the
// cells are laid out again.
void TExcelPainter::fullPaneRepaint(int32_t slot, const TCellCall& call, int32_t w, int32_t h, bool growOnly,
                                    bool clear, int32_t rowFrom, int32_t rowTo, int32_t colFrom, int32_t colTo,
                                    bool skipEmptyRows) {
  TDomCacheDraw& d = g_domCacheDraw[slot];
  if (d.vclLink) g_vcllink.clearLink(d.vclLink);
  if (w >= 1 && h >= 1) setBmpCanvasSize(&slotBmp(slot), w, h, growOnly);
  forgetPanePlaces(slot);
  QPainter scene;
  if (hasBitmap(slot) && scene.begin(&slotBmp(slot))) {
    scene.setRenderHint(QPainter::Antialiasing, false);
    if (clear) {
      // Source mode replaces the old pixels, where normal blending of a translucent background
      // would let them show through.
      scene.setCompositionMode(QPainter::CompositionMode_Source);
      scene.fillRect(slotBmp(slot).rect(), qColor(FBackground));
      scene.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    TCellCall c = call;
    c.target = &scene;
    c.list = d.vclLink;
    layOutPane(c, rowFrom, rowTo, colFrom, colTo, skipEmptyRows, true);
    scene.end();
  }
  // The whole pane is fresh, so its list of changed cells is done with.
  d.SelectAffectedCell.Clear();
}

// Repaints the pane's dirty cells into their recorded rectangles. The cells have not moved, so the
// regions in the pane's list still hold and none are registered.
void TExcelPainter::dirtyPaneRepaint(int32_t slot) {
  TDomCacheDraw& d = g_domCacheDraw[slot];
  QPainter scene;
  if (scene.begin(&slotBmp(slot))) {
    scene.setRenderHint(QPainter::Antialiasing, false);
    TCellCall c;
    c.target = &scene;
    c.originX = RoundToInt32(ShowLeft + b.CellScorllAreaLeft);
    c.originY = RoundToInt32(ShowTop + b.CellScorllAreaTop);
    c.registerHits = false;
    const int32_t n = d.SelectAffectedCell.Count();
    for (int32_t i = 0; i < n; ++i) {
      TPosition p;
      if (!d.SelectAffectedCell.TryGetItem(i, p) || cellPaneSlot(p.Y, p.X) != slot) continue;
      const auto at = E.FDrawCellPositionArea.find(excelCellsDrawCellKey(p.Y, p.X));
      if (at == E.FDrawCellPositionArea.end()) continue;
      const TCell* cell = E.FGrid.getCellInMain(p.Y - 1, p.X - 1, false);
      if (!cell) {
        FSpare.init();
        FSpare.row = p.Y;
        FSpare.col = uint16_t(p.X);
        cell = &FSpare;
      }
      drawCell(c, *cell, at->second);
    }
    drawNotedCellBorders(&scene);
    scene.end();
  }
  d.SelectAffectedCell.Clear();
}

// Does nothing when none of the pane's flags is set and a bitmap exists. Otherwise it tries the
// dirty cells alone before repainting everything.
void TExcelPainter::repaintPane(int32_t slot, TStyleAccountStatuss flags, const TCellCall& call, int32_t w, int32_t h,
                                bool clear, int32_t rowFrom, int32_t rowTo, int32_t colFrom, int32_t colTo) {
  if ((FStatus & flags) == 0 && hasBitmap(slot)) return;
  if (canRepaintDirtyCellsOnly(slot)) return dirtyPaneRepaint(slot);
  fullPaneRepaint(slot, call, w, h, false, clear, rowFrom, rowTo, colFrom, colTo, true);
}

// Brings each pane up to date and then copies it onto the page. The flags are read once into
// FStatus, so all panes decide on the same state, and leftovers of noted cells are dropped first.
void TExcelPainter::drawCells(QPainter* page) {
  if (!g_domTree.findDomInTree(FElementID)) return;
  FStatus = b.accountStatus.get();
  FSpare.init();
  FNotedKeys.clear();
  FNotedRects.clear();
  TExcelTable& t = E.FGrid;
  const int32_t fixedRows = t.getFixedRowsInMain(), fixedLeft = t.getFixedLeftColsInMain();
  const uint64_t back = E.ExcelVclBackLink();
  // Each pane keeps its regions in its own list. They are copied to the page's list every frame,
  // including frames in which the pane was not repainted.
  const auto append = [back](int32_t slot) {
    if (back && g_domCacheDraw[slot].vclLink) g_vcllink.copyFrom(back, g_domCacheDraw[slot].vclLink);
  };
  const auto origin = [this](int32_t left, int32_t top) {
    TCellCall c;
    c.originX = RoundToInt32(ShowLeft + float(left));
    c.originY = RoundToInt32(ShowTop + float(top));
    return c;
  };
  const int32_t beginRow = b.ScrollerAreaBeginRow, endRow = b.ScrollerAreaEndRow;
  const int32_t beginCol = b.ScrollerAreaBeginCol, endCol = b.ScrollerAreaEndCol;

  if (fixedRows >= 1 && fixedLeft >= 1) {
    repaintPane(6, StatusBits({esas_size, esas_cellTopLeft}),
                origin(b.CellTopLeftFiexdAreaLeft, b.CellTopLeftFiexdAreaTop), b.FixedLeftWidthAll, b.FixedHeightAll,
                false, 1, fixedRows, 1, fixedLeft);
    if (hasBitmap(6))
      page->drawImage(QPointF(ShowLeft + float(b.CellTopLeftFiexdAreaLeft), ShowTop + float(b.CellTopLeftFiexdAreaTop)),
                      slotBmp(6));
    append(6);
  }
  if (fixedRows >= 1) {
    TCellCall c = origin(b.CellTopFiexdAreaLeft, b.CellTopFiexdAreaTop);
    // This pane scrolls sideways only, so its regions subtract the horizontal offset that the copy
    // below applies to the pixels. The left pane does the same vertically.
    c.minusH = true;
    repaintPane(7, StatusBits({esas_size, esas_cellTop, esas_FixedRowsChange}), c, b.cellScrolBmpWidth,
                b.FixedHeightAll, true, 1, fixedRows, beginCol, endCol);
    blitExcelCache(page, slotBmp(7), ShowLeft + float(b.CellTopFiexdAreaLeft), ShowTop + float(b.CellTopFiexdAreaTop),
                   b.ScrollerH.ScrollOffset, 0, E.getScrollViewW(), 0, 0);
    append(7);
  }
  if (fixedLeft >= 1) {
    TCellCall c = origin(b.CellLeftFiexdAreaLeft, b.CellLeftFiexdAreaTop);
    c.minusV = true;
    repaintPane(8, StatusBits({esas_size, esas_cellLeft}), c, b.FixedLeftWidthAll, b.cellScrolBmpHeight, true,
                beginRow, endRow, 1, fixedLeft);
    blitExcelCache(page, slotBmp(8), ShowLeft + float(b.CellLeftFiexdAreaLeft), ShowTop + float(b.CellLeftFiexdAreaTop),
                   0, b.ScrollerV.ScrollOffset, 0, E.getScrollViewH(), 0);
    append(8);
  }
  {
    TCellCall c = origin(b.CellScorllAreaLeft, b.CellScorllAreaTop);
    c.minusH = c.minusV = true;
    if ((FStatus & StatusBits({esas_size, esas_cellBottomRight})) != 0 || !b.ScrollerV.FCacheValid || !hasBitmap(9)) {
      if (canRepaintDirtyCellsOnly(9))
        dirtyPaneRepaint(9);
      else
        repaintScrollPane(c);
    }
    blitExcelCache(page, slotBmp(9), ShowLeft + float(b.CellScorllAreaLeft), ShowTop + float(b.CellScorllAreaTop),
                   b.ScrollerH.ScrollOffset, b.ScrollerV.ScrollOffset, E.getScrollViewW(), E.getScrollViewH(),
                   FBackground);
    append(9);
  }
  if (b.FIxedRightWidthAll > 0) drawRightFixedColumns(page);
}

// Reuses the bitmap after a scroll where possible. It shifts the pixels, paints the rows that came
// into view, registers the regions again without painting and then repaints dirty cells. If the
// shift is not possible, the pane is repainted in full.
void TExcelPainter::repaintScrollPane(const TCellCall& call) {
  TScrollerVInfo& V = b.ScrollerV;
  TScrollerVInfo& H = b.ScrollerH;
  const int32_t newFirstRow = b.ScrollerAreaBeginRow, newLastRow = b.ScrollerAreaEndRow;
  const int32_t newFirstCol = b.ScrollerAreaBeginCol, newLastCol = b.ScrollerAreaEndCol;
  const auto has = [this](TStyleAccountStatus f) { return (FStatus & StatusBit(f)) != 0; };
  const bool vertOnly = has(esas_scroolY) && !has(esas_scroolX) && newFirstCol == H.LastBegin;
  const bool horizOnly = has(esas_scroolX) && !has(esas_scroolY) && newFirstRow == V.LastBegin;
  // The same rows and columns are loaded and only the pixel offset changed, so the bitmap can stay
  // as it is. LastBegin must be above 0, which shows that an earlier pass recorded a range.
  const bool unmoved = V.LastBegin == newFirstRow && V.LastEnd == newLastRow && H.LastBegin == newFirstCol &&
                       H.LastEnd == newLastCol && V.LastBegin > 0;
  const bool scrolled = (has(esas_scroolX) || has(esas_scroolY)) && !has(esas_size);
  bool shifted = false;
  QImage& bmp = slotBmp(9);
  if (scrolled && V.FCacheValid && hasBitmap(9) && (unmoved || vertOnly || horizOnly)) {
    if (unmoved)
      shifted = true;
    else if (vertOnly)
      shifted = tryBlitScrollCache(bmp, V.LastBegin, V.LastEnd, newFirstRow, newLastRow, true, b.cellScrolBmpWidth,
                                   b.cellScrolBmpHeight);
    else
      shifted = tryBlitScrollCache(bmp, H.LastBegin, H.LastEnd, newFirstCol, newLastCol, false, b.cellScrolBmpWidth,
                                   b.cellScrolBmpHeight);
  }
  TDomCacheDraw& d = g_domCacheDraw[9];
  if (shifted && !unmoved) {
    forgetPanePlaces(9);
    int32_t from = newFirstRow, to = newLastRow;
    if (vertOnly) {
      // Scrolling up from first row 10 to 7 leaves rows 7 to 9 to paint. Scrolling down from rows
      // 10 to 30 to rows 14 to 34 paints 30 to 34. After a sideways shift the full row range
      // stands.
      if (newFirstRow < V.LastBegin) {
        to = V.LastBegin - 1;
      } else {
        // The old last row is painted again too: its bottom line was pulled inside the
        // bitmap's last pixel row, which the shift has moved into the row itself.
        from = std::max(V.LastEnd, newFirstRow);
      }
    }
    if (from <= to) {
      QPainter scene;
      if (scene.begin(&bmp)) {
        scene.setRenderHint(QPainter::Antialiasing, false);
        TCellCall c = call;
        c.target = &scene;
        c.list = d.vclLink;
        c.registerHits = false;
        // The strip's top within the bitmap is the height of the rows before it. With rows of 20,
        // first row 14 and strip start 30, it is 580 - 260 = 320.
        const int32_t y0 = E.FGrid.getRowsHeightForCount(from - 1) - E.FGrid.getRowsHeightForCount(newFirstRow - 1);
        layOutPane(c, from, to, newFirstCol, newLastCol, false, true, 0, y0);
        scene.end();
      }
    }
  }
  // The regions of all visible cells are registered anew, since their page positions changed with
  // the scroll. The same pass records the places that were forgotten above, which the dirty
  // repaint below needs.
  if (shifted) {
    if (d.vclLink) g_vcllink.clearLink(d.vclLink);
    TCellCall c = call;
    c.target = nullptr;
    c.list = d.vclLink;
    c.paint = false;
    layOutPane(c, newFirstRow, newLastRow, newFirstCol, newLastCol, false, true);
    // Cells changed in this frame among the rows the shift kept are painted at their new places,
    // or they keep showing what they held before.
    if (d.SelectAffectedCell.Count() > 0) dirtyPaneRepaint(9);
  } else {
    fullPaneRepaint(9, call, b.cellScrolBmpWidth, b.cellScrolBmpHeight, true, true, newFirstRow, newLastRow,
                    newFirstCol, newLastCol, false);
  }
  // Remembers which range the bitmap now holds; the next scroll compares against it to choose
  // between keeping, shifting and repainting.
  V.LastBegin = newFirstRow;
  V.LastEnd = newLastRow;
  V.FLastScrollPos = V.FScrollPos;
  V.FCacheValid = true;
  H.LastBegin = newFirstCol;
  H.LastEnd = newLastCol;
  H.FLastScrollPos = H.FScrollPos;
  H.FCacheValid = true;
  d.SelectAffectedCell.Clear();
}

// These columns have no cached bitmap, so they are painted on the page each frame, with their
// regions going directly into the page's list. Their places are not recorded, because the recorded
// ones refer to pane bitmaps.
void TExcelPainter::drawRightFixedColumns(QPainter* page) {
  TExcelTable& t = E.FGrid;
  const int32_t first = E.getFirstRightFixedCol(), last = t.getColCountInMain();
  if (first > last) return;
  const int32_t L =
      RoundToInt32(ShowLeft + float(b.CellTopLeftFiexdAreaLeft + b.CellsWidthDraw - b.FIxedRightWidthAll));
  TCellCall c;
  c.target = page;
  c.list = E.ExcelVclBackLink();
  const int32_t fixedRows = t.getFixedRowsInMain();
  if (fixedRows > 0) {
    TPainterStateGuard guard(page);
    page->setClipRect(QRectF(L, ShowTop + float(b.CellTopFiexdAreaTop), b.FIxedRightWidthAll, b.FixedHeightAll),
                      Qt::IntersectClip);
    layOutPane(c, 1, fixedRows, first, last, true, false, L, RoundToInt32(ShowTop + float(b.CellTopFiexdAreaTop)));
  }
  if (b.ScrollerAreaBeginRow > 0) {
    // The first and last rows may be only partly in view, so the clip keeps them out of the fixed
    // rows above and whatever lies below.
    TPainterStateGuard guard(page);
    page->setClipRect(QRectF(L, ShowTop + float(b.CellScorllAreaTop), b.FIxedRightWidthAll, E.getScrollViewH()),
                      Qt::IntersectClip);
    const int32_t T = RoundToInt32(ShowTop + float(b.CellScorllAreaTop));
    // The scroll offset is already part of the starting y, so the call does not set minusV;
    // subtracting it again would misplace the regions.
    layOutPane(c, b.ScrollerAreaBeginRow, b.ScrollerAreaEndRow, first, last, true, false, L,
               T - b.ScrollerV.ScrollOffset);
  }
}
