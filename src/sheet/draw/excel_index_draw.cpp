// The index: the corner box, the column letters and the row numbers, each in a persistent
// draw slot (3 corner, 4 column bar, 5 row bar) that is repainted only when flagged; the row
// bar reuses its bitmap across a vertical scroll and paints only the rows that came in.
#include <QPen>

#include "page/engine/paint_util.h"
#include "page/model/color.h"
#include "page/model/text_fit.h"
#include "platform/bitmaps.h"
#include "platform/dom_cache.h"
#include "platform/qt_text_engine.h"
#include "sheet/draw/excel_painter.h"

namespace {
// Draws the row and column headings and supplies the slot and region helpers that the edit bar and
// scroll bars also use. A heading part whose flags are raised repaints its bitmap and refills the
// slot's own region list; on other frames both are kept. Either way the bitmap is then copied to
// the page and the list into the grid's back list, which draw() empties at the start of a frame.
// The corner goes first because its bitmap width places the column bar.
const TAlphaColor kIndexFill = ParseColorText("rgb(223,227,232)");
const TAlphaColor kIndexSelected = ParseColorText("rgb(255,233,152)");
const TAlphaColor kIndexLine = ParseColorText("rgb(153,156,158)");
const TAlphaColor kIndexText = ParseColorText("rgb(54,54,54)");

// One index cell: fill, 1-pixel outline inside the cell, centred text.
void paintIndexCell(QPainter& p, int32_t x, int32_t y, int32_t w, int32_t h, bool highlighted, const std::string& text) {
  if (w < 1 || h < 1) return;
  p.fillRect(QRect(x, y, w, h), qColor(highlighted ? kIndexSelected : kIndexFill));
  p.setPen(QPen(qColor(kIndexLine), 1));
  p.setBrush(Qt::NoBrush);
  // The outline of a QRect is one pixel larger than its size, hence the minus 1; neighbouring
  // cells then do not paint over each other.
  p.drawRect(QRect(x, y, w - 1, h - 1));
  if (text.empty()) return;
  p.setBrush(qColor(kIndexText));
  canvasFillText(&p, TRectF{float(x), float(y), float(x + w), float(y + h)}, text, false, 1, 0, ta_center, ta_center);
}
}  // namespace

// Creates the image on first use. The reference dies when the slot's bitmap is replaced, as
// sizeSlot and the slot reset do, so callers ask again instead of keeping it.
QImage& slotBmp(int32_t s) {
  std::unique_ptr<QImage>& bmp = g_domCacheDraw[s].FCacheBmp;
  if (!bmp) bmp = std::make_unique<QImage>();
  return *bmp;
}

// Empties the list but keeps its handle, which the bars go on to fill again through FList; a
// handle of 0 is skipped.
void clearSlotList(int32_t s) {
  if (const uint64_t h = g_domCacheDraw[s].vclLink) g_vcllink.clearLink(h);
}

// Sizes the slot bitmap; a 0 side leaves an empty bitmap.
void sizeSlot(int32_t s, int32_t w, int32_t h, bool growOnly) {
  QImage& bmp = slotBmp(s);
  if (w >= 1 && h >= 1) return setBmpCanvasSize(&bmp, w, h, growOnly);
  // With growOnly set, a 0 side leaves the present bitmap alone.
  if (!growOnly) {
    freeBitmapLocked(g_domCacheDraw[s].FCacheBmp);
    g_domCacheDraw[s].FCacheBmp = std::make_unique<QImage>();
  }
}

void TExcelPainter::drawIndexBars(QPainter* page) {
  if (E.FLayuiStyle.enable) return;
  TExcelTable& t = E.FGrid;
  const TStyleAccountStatuss s = b.accountStatus.get();
  const auto has = [s](std::initializer_list<TStyleAccountStatus> flags) { return (s & StatusBits(flags)) != 0; };
  const int32_t fixedLeft = t.getFixedLeftColsInMain(), fixedRows = t.getFixedRowsInMain();
  const TIntegerArea sel = E.selectArea();
  // Both ends of the selection count: left 2 and right 4 highlight columns 2, 3 and 4. A disabled
  // selection highlights nothing.
  const auto colSelected = [&sel](int32_t c) { return sel.enable && c >= sel.left && c <= sel.right; };
  const auto rowSelected = [&sel](int32_t r) { return sel.enable && r >= sel.top && r <= sel.bottom; };
  const QFont font = MakeTextQFont(TTextFont{"宋体", 12});
  const uint64_t back = E.ExcelVclBackLink();
  const float top = ShowTop + float(b.IndexTop);
  const std::string id = FElementID;

  // Corner (slot 3).
  if (has({esas_size, esas_indexShowHide, esas_indexTopLeft, esas_indexTop})) {
    // The corner bitmap also holds the headings of the fixed columns and rows, which do not
    // scroll. An index width of 40 with fixed columns of 120 makes it 160 wide.
    const int32_t W = b.IndexWidth + (fixedLeft >= 1 ? b.FixedLeftWidthAll : 0);
    const int32_t H = b.IndexHeight + (fixedRows >= 1 ? b.FixedHeightAll : 0);
    // Clearing goes with repainting, since the loops below register the regions again and would
    // otherwise double them.
    clearSlotList(3);
    FList = g_domCacheDraw[3].vclLink;
    sizeSlot(3, W, H, false);
    QPainter p;
    if (slotBmp(3).width() >= 1 && p.begin(&slotBmp(3))) {
      p.setFont(font);
      p.setCompositionMode(QPainter::CompositionMode_Source);
      // The part right of the row numbers and below the letters stays transparent, so copying the
      // bitmap does not cover the area of the fixed cells.
      p.fillRect(slotBmp(3).rect(), Qt::transparent);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      const std::string corner = id + "_excel_index_null";
      addRegion(corner, hvc_excel_index, {""}, ShowLeft, top, float(b.IndexWidth), float(b.IndexHeight));
      paintIndexCell(p, 0, 0, b.IndexWidth, b.IndexHeight, FHovered.ID == corner, "");
      int32_t x = b.IndexWidth;
      for (int32_t c = 1; c <= fixedLeft; ++c) {
        const int32_t w = t.getColWidthInMain(c);
        addRegion(id + "_excel_index_h_" + std::to_string(c), hvc_excel_index, {std::to_string(c)}, ShowLeft + x, top,
                  float(w), float(b.IndexHeight));
        paintIndexCell(p, x, 0, w, b.IndexHeight, colSelected(c), ExcelColName(c));
        // The 5-pixel resize strip overlaps the far end of the heading just registered and follows
        // it in the list.
        addRegion(id + "_excel_index_hs_" + std::to_string(c), hvc_excel_ColWidthRowHeightChange, {std::to_string(c)},
                  ShowLeft + x + w - 5, top, 5, float(b.IndexHeight));
        x += w;
      }
      int32_t y = kExcelIndexHeight;
      for (int32_t r = 1; r <= fixedRows; ++r) {
        const int32_t h = t.getRowHeightInMain(r);
        addRegion(id + "_excel_index_v_" + std::to_string(r), hvc_excel_index, {std::to_string(r)}, ShowLeft, top + y,
                  float(b.IndexWidth), float(h));
        paintIndexCell(p, 0, y, b.IndexWidth, h, rowSelected(r), std::to_string(r));
        addRegion(id + "_excel_index_vs_" + std::to_string(r), hvc_excel_ColWidthRowHeightChange, {std::to_string(r)},
                  ShowLeft, top + y + h - 5, float(b.IndexWidth), 5);
        y += h;
      }
      p.end();
    }
  }
  // Read from the bitmap, so it also holds on frames where the corner was not repainted.
  const int32_t cornerW = slotBmp(3).width();
  if (!slotBmp(3).isNull()) page->drawImage(QPointF(ShowLeft, top), slotBmp(3));
  // Copied on each frame, repainted or not, because the back list starts the frame empty.
  if (back) g_vcllink.copyFrom(back, g_domCacheDraw[3].vclLink);

  // Column bar (slot 4).
  if (has({esas_size, esas_indexShowHide, esas_indexTop})) {
    const int32_t W = b.CellsWidthDraw - t.getColsWidthForCount(fixedLeft);
    clearSlotList(4);
    FList = g_domCacheDraw[4].vclLink;
    sizeSlot(4, W, b.IndexHeight, false);
    QPainter p;
    if (slotBmp(4).width() >= 1 && p.begin(&slotBmp(4))) {
      p.setFont(font);
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.fillRect(slotBmp(4).rect(), Qt::transparent);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      int32_t first = b.ScrollerAreaBeginCol;
      // Fixed columns are already in the corner: with 2 of them and a scroll range beginning at 1,
      // the bar starts at column 3.
      if (fixedLeft >= first) first = fixedLeft + 1;
      first = std::max(first, 1);
      int32_t x = 0;
      for (int32_t c = first; c <= b.ScrollerAreaEndCol; ++c) {
        const int32_t w = t.getColWidthInMain(c);
        // Regions carry the scroll offset because the bitmap is cropped by it when copied: x 80
        // with offset 30 shows at 50 past the corner. The copy uses the current offset each frame,
        // but the regions are refreshed only on a repaint, so a changed offset has to raise a
        // flag.
        const float left = ShowLeft + float(cornerW + x - b.ScrollerH.ScrollOffset);
        addRegion(id + "_excel_index_h_" + std::to_string(c), hvc_excel_index, {std::to_string(c)}, left, top,
                  float(w), float(b.IndexHeight));
        paintIndexCell(p, x, 0, w, kExcelIndexHeight, colSelected(c), ExcelColName(c));
        addRegion(id + "_excel_index_hs_" + std::to_string(c), hvc_excel_ColWidthRowHeightChange, {std::to_string(c)},
                  left + float(w) - 5, top, 5, float(b.IndexHeight));
        x += w;
        if (x >= b.CellsWidthDraw) break;
      }
      p.end();
    }
  }
  blitExcelCache(page, slotBmp(4), ShowLeft + float(cornerW), top, b.ScrollerH.ScrollOffset, 0, E.getScrollViewW(),
                 b.IndexHeight, 0);
  if (back) g_vcllink.copyFrom(back, g_domCacheDraw[4].vclLink);

  // Row bar (slot 5).
  if (has({esas_size, esas_indexShowHide, esas_indexLeft})) {
    const int32_t beginRow = b.ScrollerAreaBeginRow, endRow = b.ScrollerAreaEndRow;
    // Height of the rows in range as a difference of running totals: rows 5 to 24 at 20 pixels
    // give 480 - 80 = 400.
    const int32_t H = t.getRowsHeightForCount(endRow) - t.getRowsHeightForCount(beginRow - 1);
    const TScrollerVInfo& v = b.ScrollerV;
    bool reused = false;
    // Old pixels are usable only if neither size nor index visibility changed and the cache is
    // marked valid. The same range needs no shift; another range is tried through
    // tryBlitScrollCache, which may refuse.
    if (!has({esas_size, esas_indexShowHide}) && v.FCacheValid && slotBmp(5).height() >= 1) {
      if (v.LastBegin == beginRow && v.LastEnd == endRow)
        reused = true;
      else
        reused = tryBlitScrollCache(slotBmp(5), v.LastBegin, v.LastEnd, beginRow, endRow, true, b.IndexWidth, H);
    }
    clearSlotList(5);
    FList = g_domCacheDraw[5].vclLink;
    // Must not run after a successful reuse, as the bitmap already has the right size and holds
    // the shifted rows.
    if (!reused) sizeSlot(5, b.IndexWidth, H, false);
    int32_t paintFrom = beginRow, paintTo = endRow;
    // Picks the rows that came in. With 5 to 24 cached, a range of 7 to 26 paints 25 and 26, and a
    // range of 3 to 22 paints 3 and 4. An unchanged range gives 25 to 24, so nothing is painted.
    if (reused) {
      if (beginRow < v.LastBegin)
        paintFrom = beginRow, paintTo = v.LastBegin - 1;
      else
        paintFrom = v.LastEnd + 1, paintTo = endRow;
    }
    QPainter p;
    if (slotBmp(5).width() >= 1 && p.begin(&slotBmp(5))) {
      p.setFont(font);
      // Clearing is for a fresh bitmap; on a reused one it would erase the rows being kept.
      if (!reused) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(slotBmp(5).rect(), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      }
      const float barTop = top + float(kExcelIndexHeight + b.FixedHeightAll - v.ScrollOffset);
      int32_t y = 0;
      for (int32_t r = beginRow; r <= endRow; ++r) {
        const int32_t h = t.getRowHeightInMain(r);
        // Registered for rows that are not repainted too, since the slot's list was cleared above
        // and the rows have moved on screen.
        addRegion(id + "_excel_index_v_" + std::to_string(r), hvc_excel_index, {std::to_string(r)}, ShowLeft,
                  barTop + float(y), float(b.IndexWidth), float(h));
        if (r >= paintFrom && r <= paintTo) paintIndexCell(p, 0, y, kExcelIndexWidth, h, rowSelected(r), std::to_string(r));
        addRegion(id + "_excel_index_vs_" + std::to_string(r), hvc_excel_ColWidthRowHeightChange, {std::to_string(r)},
                  ShowLeft, barTop + float(y + h - 5), float(b.IndexWidth), 5);
        // Advances for skipped rows as well, so an incoming row lands at its true place in the
        // bitmap.
        y += h;
        if (y > b.CellsHeightDraw) break;
      }
      p.end();
    }
  }
  // Cropping by the scroll offset lets a partly scrolled first row show its lower part; the fill
  // colour 0 leaves the page behind the bar as it is.
  blitExcelCache(page, slotBmp(5), ShowLeft, top + float(b.FixedHeightAll + b.IndexHeight), 0, b.ScrollerV.ScrollOffset,
                 b.IndexWidth, E.getScrollViewH(), 0);
  if (back) g_vcllink.copyFrom(back, g_domCacheDraw[5].vclLink);
}

// For regions that need no extra fields; FList must already name the target list.
void TExcelPainter::addRegion(const std::string& id, THtmlVclClassify kind, std::vector<std::string> values,
                              float left, float top, float width, float height) {
  fillRegion(id, kind, std::move(values), left, top, width, height);
  registerRegion();
}

void TExcelPainter::fillRegion(const std::string& id, THtmlVclClassify kind, std::vector<std::string> values,
                               float left, float top, float width, float height) {
  THtmlVcl& v = E.FWillAddVcl;
  // The scratch region is shared by the whole grid, so it is reset first and nothing carries over
  // from the region before.
  v.init();
  v.ID = id;
  v.vclClassify = kind;
  v.domBase = FDomBase;
  v.setValue(values);
  v.area.left = left;
  v.area.top = top;
  v.area.width = width;
  v.area.height = height;
  // Of the index cells only the corner, whose id ends in "_null", changes colour under the
  // pointer, so only it asks for a redraw. The length test comes first because size() - 5 would
  // wrap round for a shorter id.
  v.mouse_over_need_redraw = kind == hvc_excel_index && id.size() >= 5 && id.compare(id.size() - 5, 5, "_null") == 0;
}

void TExcelPainter::registerRegion() {
  // With no list, the region is dropped silently.
  if (FList != 0) g_vcllink.pushToTail(FList, E.FWillAddVcl);
}
