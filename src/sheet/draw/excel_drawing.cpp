// The grid drawing pipeline: the checks, the shared draw slots and the last drawn grid, the
// passes in their fixed order, the snapshot rebuild and the publishing of the regions; the
// empty-data placard, the cache blits and the selection frame.
#include <QPen>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "page/engine/draw/empty_data.h"
#include "page/engine/paint_util.h"
#include "page/model/canvas_text_safe.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "platform/bitmaps.h"
#include "platform/dom_cache.h"
#include "runtime/rounding.h"
#include "sheet/draw/excel_painter.h"
#include "sheet/grid/excel_draw_seam.h"

// Draws one grid frame: draw() checks the grid and its page element, copies the frame's geometry
// into the painter, runs the passes from toolbar to pager and ends by publishing the regions they
// registered. The painter lives for a single call, so what must last between frames sits in the
// grid, its draw record and the shared slots. Those slots serve one grid at a time, and the
// last-drawn record, guarded by its mutex, tells when another grid takes over and they must be
// reset.
std::function<void(const std::string& pass)> g_excelPassProbe;

namespace {
// The grid drawn last owns the shared slots; read and written by the draw thread and by
// the grids' disposal.
struct TLastDrawn {
  std::mutex lock;
  const TExcel* grid = nullptr;  // compared only, never followed
  std::string key;
  const TExcel* colorPanelGrid = nullptr;
};
TLastDrawn& lastDrawn() {
  static TLastDrawn l;
  return l;
}

void probe(const char* pass) {
  if (g_excelPassProbe) g_excelPassProbe(pass);
}

void resetSlot(int32_t s) {
  TDomCacheDraw& d = g_domCacheDraw[s];
  try {
    d.SelectAffectedCell.Clear();
    // The slot keeps its link handle: the list behind it is emptied, and a handle that is 0 or no
    // longer valid is skipped.
    if (d.vclLink != 0 && g_vcllink.CheckHandleValid(d.vclLink)) g_vcllink.clearLink(d.vclLink);
  } catch (const std::exception&) {
    // The drawing cache is already torn down: nothing is left to reset.
  }
  freeBitmapLocked(d.FCacheBmp);
  d.FCacheBmp = std::make_unique<QImage>();
  d.domID.clear();
  d.keystring.clear();
}

void forgetGrid(TExcel& grid) {
  TLastDrawn& l = lastDrawn();
  std::lock_guard<std::mutex> g(l.lock);
  // The panel's grid can differ from the grid drawn last, so this mark is dropped before the early
  // return below.
  if (l.colorPanelGrid == &grid) l.colorPanelGrid = nullptr;
  if (l.grid != &grid) return;
  l.grid = nullptr;
  l.key.clear();
  // Runs with the record's lock held, as it does in draw(). The mutex is not recursive, so
  // resetGridDrawSlots must not take it itself.
  resetGridDrawSlots();
}

// Drops the bookkeeping and leaves the slots as they are; with grid null, the next draw sees a
// mismatch and resets them then.
void clearGlobals() {
  TLastDrawn& l = lastDrawn();
  std::lock_guard<std::mutex> g(l.lock);
  l.grid = nullptr;
  l.key.clear();
  l.colorPanelGrid = nullptr;
}
}  // namespace

TExcelDrawRecord::~TExcelDrawRecord() { freeBitmapLocked(FScrollBlitTmp); }

void resetGridDrawSlots() {
  for (int32_t s : {3, 4, 5, 6, 7, 8, 9, 1, 2, 10, 11, 12}) resetSlot(s);
}

void installExcelDrawing() {
  TExcelDrawingSeam s;
  s.draw = [](TExcel& grid, QPainter* canvas, const std::string& domID) { TExcelPainter(grid).draw(canvas, domID); };
  // The shared_ptr<void> still destroys a TExcelDrawRecord, because make_shared fixed the deleter.
  // tryBlitScrollCache casts the pointer back to that type, so the two places must agree.
  s.makeRecord = [](TExcel&) -> std::shared_ptr<void> { return std::make_shared<TExcelDrawRecord>(); };
  s.forgetGrid = forgetGrid;
  s.clearGlobals = clearGlobals;
  installExcelDrawingSeam(std::move(s));
  installExcelToolbarSeams();
}

void uninstallExcelDrawing() {
  uninstallExcelToolbarSeams();
  clearGlobals();
  resetExcelDrawingSeam();
}

TExcelPainter::TExcelPainter(TExcel& grid) : E(grid), b(grid.FExcelStyle.b) {}

// ---- the pipeline ----

void TExcelPainter::draw(QPainter* canvas, const std::string& domID) {
  if (E.HtmlDispose() || !canvas) return;
  TDom* dom = g_domTree.findDomInTree(domID);
  if (!dom || !E.FGrid.curSheetValid()) return;
  FHovered = E.drawHovered();
  // A row was hovered in an earlier frame and the pointer is no longer on a row: the old row is
  // marked dirty and the remembered position zeroed, so this runs once per departure.
  if (E.FLastHoverRow >= 1 && E.layuiHoverRowOf(FHovered.ID) < 1) {
    E.markLayuiRowDirty(E.FLastHoverRow);
    E.FLastHoverRow = E.FLastHoverCol = 0;
  }
  const uint64_t back = E.ExcelVclBackLink();
  // The passes append to this list, so it is emptied first; otherwise the regions of earlier
  // frames would pile up in it.
  if (back != 0) g_vcllink.clearLink(back);
  E.setDomBase(dom->base);
  FElementID = dom->base.ID;
  FDomBase = dom->base;
  FEditID = E.EditID();
  ShowLeft = dom->drawStyle.FShowArea.left;
  ShowTop = dom->drawStyle.FShowArea.top;
  FBackground = dom->drawStyle.FBackgroundColor;
  {
    TLastDrawn& l = lastDrawn();
    std::lock_guard<std::mutex> g(l.lock);
    // The key is compared too, so the same grid object under a new DictKey also counts as a
    // change. The added flags make the slot-based passes repaint, and the two cache marks keep the
    // row bar from shifting pixels that belonged to another grid.
    if (l.grid != &E || l.key != E.DictKey()) {
      b.accountStatus.add(StatusBits({esas_size, esas_indexShowHide, esas_indexTopLeft, esas_indexTop, esas_indexLeft,
                                      esas_cellTopLeft, esas_cellTop, esas_cellLeft, esas_cellBottomRight}));
      resetGridDrawSlots();
      b.ScrollerV.FCacheValid = b.ScrollerH.FCacheValid = false;
      l.grid = &E;
      l.key = E.DictKey();
    }
  }
  // The early returns lie above this save, so the restore at the end always matches it.
  canvas->save();
  canvas->setRenderHint(QPainter::Antialiasing, false);
  canvas->setOpacity(1);
  if (b.showToolBar) {
    probe("toolbar");
    drawToolBar(canvas);
  }
  if (b.showTopEdit) {
    probe("topEditBar");
    drawTopEditBar(canvas);
  }
  if (b.showIndex) {
    probe("indexBars");
    drawIndexBars(canvas);
  }
  probe("cells");
  drawCells(canvas);
  probe("edgeResizeHandles");
  addEdgeResizeHandles(canvas);
  probe("selectFrame");
  drawSelectAreaFrame(canvas);
  probe("emptyData");
  drawEmptyDataPass(canvas, *dom);
  probe("fixedPaneLines");
  drawFixedPaneLines(canvas);
  probe("resizeGuideLine");
  drawResizeGuideLine(canvas);
  probe("scrollBars");
  // Covers both bars: the horizontal one is drawn from the end of this method, even when the
  // vertical one is not needed.
  drawVScroller(canvas);
  if (!E.toolDownPopBoxName().empty()) {
    probe("toolDownPopBox");
    drawToolDownPopBox(canvas);
  }
  if (E.FLayuiStyle.enable && E.FLayuiStyle.isPage && E.FLayuiStyle.pagecount >= 1) {
    probe("layuiPager");
    drawLayuiPager(canvas);
    // The two lists come after the pager, so they lie over it where they overlap.
    if (E.drawPageList()) {
      probe("layuiPageList");
      drawLayuiPageList(canvas);
    }
    if (E.drawLimitList()) {
      probe("layuiLimitList");
      drawLayuiLimitList(canvas);
    }
  }
  canvas->restore();
  // The passes drew from the old snapshot; readers elsewhere see the new one from here on.
  if (E.FGrid.snapshotNeedsFullRebuild(b.accountStatus.get())) E.FGrid.createSnapshot();
  // Comes last because passes up to the pager may still add regions to the back list.
  E.publishDrawnRegions();
}

void TExcelPainter::drawEmptyDataPass(QPainter* page, TDom& dom) {
  if (!E.FLayuiStyle.enable || dom.getStyleInTree("show-not-data", "", false) != "1" ||
      !E.FLayuiStyle.dataList.empty())
    return;
  if (pageHostProgressBusy()) return;
  const float left = float(RoundToInt32(dom.drawStyle.FShowArea.left));
  const float top = float(RoundToInt32(dom.drawStyle.FShowArea.top + b.CellScorllAreaTop));
  const int32_t w = b.WidthDraw, h = b.CellsHeightDraw - b.FixedHeightAll;
  // No placard in an area under 80 pixels either way; the height counted here is what remains
  // below the fixed rows.
  if (w < 80 || h < 80) return;
  drawEmptyDataPlacard(page, TRectF{left, top, left + float(w), top + float(h)},
                       dom.getStyleInTree("empty-text", "", false), 1);
}

// ---- cache blits ----

bool TExcelPainter::tryBlitScrollCache(QImage& cacheBmp, int32_t oldBegin, int32_t oldEnd, int32_t newBegin,
                                       int32_t newEnd, bool isVert, int32_t newW, int32_t newH) {
  (void)newEnd;
  // Reuse is limited to small steps: moving the first row from 5 to 7 may shift the old pixels,
  // moving it from 5 to 8 may not. False tells the caller to repaint the whole bitmap.
  if (cacheBmp.width() < 1 || cacheBmp.height() < 1 || newW < 1 || newH < 1 || oldBegin < 1 || oldEnd < oldBegin ||
      std::abs(newBegin - oldBegin) >= 3)
    return false;
  auto* record = static_cast<TExcelDrawRecord*>(E.drawRecord());
  if (!record) return false;
  const auto sum = [this, isVert](int32_t n) {
    return isVert ? E.FGrid.getRowsHeightForCount(n) : E.FGrid.getColsWidthForCount(n);
  };
  // Distance the old pixels move. With 20-pixel rows, going from first row 5 to 7 gives 80 - 120 =
  // -40, so the picture moves up by 40; scrolling back gives a positive shift.
  const int32_t shift = sum(oldBegin - 1) - sum(newBegin - 1);
  std::unique_ptr<QImage>& tmp = record->FScrollBlitTmp;
  if (!tmp) tmp = std::make_unique<QImage>();
  setBmpCanvasSize(tmp.get(), newW, newH, false);
  {
    QPainter scene;
    if (!scene.begin(tmp.get())) return false;
    scene.setCompositionMode(QPainter::CompositionMode_Source);
    // Source mode replaces what the reused scratch image held. The strip that the shifted picture
    // does not cover stays white until the caller paints the incoming rows there.
    scene.fillRect(QRect(0, 0, tmp->width(), tmp->height()), Qt::white);
    scene.drawImage(isVert ? QPoint(0, shift) : QPoint(shift, 0), cacheBmp);
    scene.end();
  }
  // The cache is replaced only when its size stays the same. Rows of unequal height can change the
  // total, and then the cache is left untouched for the caller to resize.
  if (cacheBmp.width() != newW || cacheBmp.height() != newH) return false;
  std::recursive_mutex* lock = TextLayoutLock();
  std::unique_lock<std::recursive_mutex> g;
  if (lock) g = std::unique_lock<std::recursive_mutex>(*lock);
  // copy() makes a separate image, so later drawing into the scratch image cannot alter the cache.
  cacheBmp = tmp->copy();
  return true;
}

void TExcelPainter::blitExcelCache(QPainter* page, const QImage& cacheBmp, float destLeft, float destTop,
                                   int32_t cropX, int32_t cropY, int32_t viewW, int32_t viewH, TAlphaColor fillColor) {
  if (!page || cacheBmp.isNull() || cacheBmp.width() < 1 || cacheBmp.height() < 1) return;
  cropX = std::max(cropX, 0);
  cropY = std::max(cropY, 0);
  if (fillColor != 0 && viewW >= 1 && viewH >= 1) page->fillRect(QRectF(destLeft, destTop, viewW, viewH), qColor(fillColor));
  int32_t w = cacheBmp.width() - cropX, h = cacheBmp.height() - cropY;
  // A view size below 1 means no limit on that side. A cache 500 wide, cropped by 12, shows
  // min(488, 400) = 400 pixels in a view of 400.
  if (viewW >= 1) w = std::min(w, viewW);
  if (viewH >= 1) h = std::min(h, viewH);
  if (w < 1 || h < 1) return;
  page->drawImage(QRectF(destLeft, destTop, w, h), cacheBmp, QRectF(cropX, cropY, w, h));
}

// ---- the selection frame ----

void TExcelPainter::drawSelectAreaFrame(QPainter* page) {
  if (!page || E.FLayuiStyle.enable) return;
  const TIntegerArea a = E.selectArea();
  if (!a.enable) return;
  float L1, T1, W1, H1;
  if (!E.getCellScreenArea(a.top, a.left, L1, T1, W1, H1)) return;
  float L2 = L1, T2 = T1, W2 = W1, H2 = H1;
  // Two opposite corner cells are enough to span the area. If the second has no screen area, the
  // frame stays around the first cell alone.
  if (a.left != a.right || a.top != a.bottom) {
    float l, t, w, h;
    if (E.getCellScreenArea(a.bottom, a.right, l, t, w, h)) L2 = l, T2 = t, W2 = w, H2 = h;
  }
  // The inset of 1 keeps the 2-pixel pen inside the cells: a cell from 100 to 180 gets lines
  // centred on 101 and 179, which cover 100 to 102 and 178 to 180.
  const float left = std::min(L1, L2) + 1, top = std::min(T1, T2) + 1;
  const float right = std::max(L1 + W1, L2 + W2) - 1, bottom = std::max(T1 + H1, T2 + H2) - 1;
  if (right - left < 2 || bottom - top < 2) return;
  TPainterStateGuard guard(page);
  page->setOpacity(1);
  page->setBrush(Qt::NoBrush);
  page->setPen(QPen(QColor(0, 176, 80), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  page->drawRect(QRectF(left, top, right - left, bottom - top));
}
