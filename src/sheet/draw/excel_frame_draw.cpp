// The frame around and over the cells: the top edit bar (slot 2, rebuilt only on its
// flags), the fixed pane dividers, the resize guide and the two scroll bars.
#include <QPen>
#include <algorithm>

#include "page/engine/paint_util.h"
#include "page/model/color.h"
#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "page/model/scroller_drag.h"
#include "page/model/text_fit.h"
#include "platform/dom_cache.h"
#include "platform/qt_text_engine.h"
#include "runtime/rounding.h"
#include "sheet/draw/excel_painter.h"

namespace {
// Paints the parts of a grid that frame its cells and registers the regions that make them respond
// to the mouse. The edit bar is cached in a slot and copied to the page each frame, while
// dividers, guide and scroll bars are drawn directly, after the cells, so they lie on top. Regions
// go to the grid's back list: fillRegion resets the shared scratch region, the caller adds its
// extra fields, and registerRegion pushes it, in that order.
const TAlphaColor kDivider = ParseColorText("rgb(34,139,34)");
const TAlphaColor kGuide = ParseColorText("#DEB887");
const TAlphaColor kTrack = ParseColorText("rgb(221,226,232)");
const TAlphaColor kThumb = ParseColorText("rgb(187,190,196)");
const TAlphaColor kEditBack = ParseColorText("#eee");
const TAlphaColor kEditFrame = ParseColorText("rgb(153,156,158)");
const TAlphaColor kEditInk = ParseColorText("#333");

constexpr int32_t kBar = 15, kBox = 36;

void line(QPainter* page, TAlphaColor colour, float x, float y, float w, float h) {
  // Written as a negated comparison so that a NaN size is rejected along with zero and negative
  // ones.
  if (!(w > 0) || !(h > 0)) return;
  TPainterStateGuard guard(page);
  page->setOpacity(1);
  page->fillRect(QRectF(x, y, w, h), qColor(colour));
}

void roundedFill(QPainter* page, TAlphaColor colour, float opacity, int32_t x, int32_t y, int32_t w, int32_t h) {
  TPainterStateGuard guard(page);
  // Antialiasing is off for the whole frame; it is turned on here for the round corners, and the
  // guard puts it back.
  page->setRenderHint(QPainter::Antialiasing, true);
  page->setOpacity(opacity);
  page->setPen(Qt::NoPen);
  page->setBrush(qColor(colour));
  page->drawRoundedRect(QRectF(x, y, w, h), 4, 4);
}

void editBox(QPainter& p, bool fill, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (fill) p.fillRect(QRect(x, y, w, h), Qt::white);
  p.setPen(QPen(qColor(kEditFrame), 1));
  p.setBrush(Qt::NoBrush);
  // A 1-pixel outline of a QRect covers one pixel more than its width and height, so 1 is taken
  // off to stay inside the box.
  p.drawRect(QRect(x, y, w - 1, h - 1));
}

void editText(QPainter& p, const std::string& text, TTextAlign align, int32_t x, int32_t y, int32_t w, int32_t h) {
  // canvasFillText has no colour argument; the ink is set through the brush beforehand.
  p.setBrush(qColor(kEditInk));
  canvasFillText(&p, TRectF{float(x), float(y), float(x + w), float(y + h)}, text, false, 1, 0, align, ta_center);
}
}  // namespace

// ---- the top edit bar ----

void TExcelPainter::drawTopEditBar(QPainter* page) {
  if (!g_domTree.findDomInTree(FElementID)) return;
  // The text box starts at 186 and leaves 10 pixels on the right: a bar 800 wide gives w = 604, so
  // the box ends at 790.
  const int32_t W = b.WidthDraw, H = b.topEditHeight, w = W - 196;
  const TStyleAccountStatuss flags = StatusBits({esas_size, esas_toolBarSize, esas_topEditChange});
  // Without one of these flags the bitmap from an earlier frame is reused, so a change to the
  // shown cell name or text must raise esas_topEditChange to become visible.
  if (b.accountStatus.get() & flags) paintTopEditBar();
  if (!slotBmp(2).isNull())
    page->drawImage(QPointF(ShowLeft, ShowTop + float(b.topEditTop)), slotBmp(2), QRectF(0, 0, W, H));
  // A box narrower than 20 gets no edit region, though the bar itself has already been drawn.
  if (H <= 0 || W <= 0 || w < 20) return;
  FList = E.ExcelVclBackLink();
  const float left = ShowLeft + 186, top = ShowTop + float(b.topEditTop + (H - kBox) / 2);
  fillRegion(FElementID + "_topEdit_celltext", hvc_excel_topEdit_celltext, {}, left, top, float(w), kBox);
  THtmlVcl& v = E.FWillAddVcl;
  // The editable area is the box less 5 pixels on both sides. These fields must follow fillRegion,
  // whose init() would wipe them, and come before the push.
  v.editarea = v.area;
  v.editarea.left += 5;
  v.editarea.width -= 10;
  v.isEdit = true;
  registerRegion();
}

void TExcelPainter::paintTopEditBar() {
  const int32_t W = b.WidthDraw, H = b.topEditHeight, w = W - 196;
  sizeSlot(2, W, H, false);
  QPainter p;
  if (slotBmp(2).width() < 1 || !p.begin(&slotBmp(2))) return;
  // Source mode overwrites the old pixels of the reused bitmap instead of blending with them;
  // normal blending returns for the text and icon.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(slotBmp(2).rect(), qColor(kEditBack));
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.setFont(MakeTextQFont(TTextFont{"黑体", 12}));
  const int32_t nameTop = (H - kBox) / 2;
  editBox(p, false, 10, nameTop, 150, kBox);
  editText(p, E.topEditCellName(), ta_center, 10, nameTop, 130, kBox);
  drawIco(&p, "function", kEditInk, 170, float(RoundToInt32((H - 16) / 2.0)), 16);
  const int32_t boxTop = RoundToInt32((H - kBox) / 2.0);
  editBox(p, true, 186, boxTop, w, kBox);
  // The editor covers the box while it edits it; the text under it would show through.
  THtmlEditInfo info;
  std::string editing;
  // The overlay state is asked for only while an overlay shows, and editing then names the edited
  // region. The id must match the one drawTopEditBar registers, or the text would be painted under
  // the editor.
  const bool underEditor = pageOverlayIsShowing() && pageOverlayEditState(info, editing) &&
                           editing == FElementID + "_topEdit_celltext";
  if (!underEditor && w - 20 > 0) {
    float fw = 0, fh = 0;
    // Fitted with the same font and size as the painter's, so the measured width holds for the
    // drawn text. The limit w - 20 leaves 10 pixels at both ends of the box.
    const std::string text = fitTextToWidth(E.topEditCellText(), 12, false, float(w - 20), fw, fh, "黑体");
    editText(p, text, ta_leading, 196, boxTop, w - 20, kBox);
  }
  p.end();
}

// ---- dividers and the resize guide ----

void TExcelPainter::drawFixedPaneLines(QPainter* page) {
  TExcelTable& t = E.FGrid;
  const int32_t fixedRows = t.getFixedRowsInMain(), fixedLeft = t.getFixedLeftColsInMain();
  if (fixedRows < 1 && fixedLeft < 1) return;
  if (fixedRows >= 1) {
    // The line ends with the last column when the columns are narrower than the cell area: columns
    // totalling 300 in an area of 500 give a line of 300.
    const int32_t all = t.getColsWidthForCount(t.getColCountInMain());
    line(page, kDivider, ShowLeft + float(b.IndexWidth), ShowTop + float(b.CellScorllAreaTop),
         float(std::min(b.CellsWidthDraw, all)), 1);
  }
  if (fixedLeft >= 1)
    line(page, kDivider, ShowLeft + float(b.IndexWidth + b.FixedLeftWidthAll), ShowTop + float(b.IndexTop), 1,
         float(30 + b.FixedHeightAll + b.CellsHeightDraw));
}

void TExcelPainter::drawResizeGuideLine(QPainter* page) {
  if (!g_htmlVcls) return;
  bool column = false;
  float pos = 0;
  // Fills column and pos when a guide is due, judged from the pressed and the hovered region; pos
  // is already a page coordinate, so no offset is added below.
  if (!E.resizeGuide(g_htmlVcls->VclDown(), FHovered, column, pos)) return;
  if (column) {
    line(page, kGuide, pos, ShowTop + float(b.IndexTop), 1, float(b.IndexHeight + b.CellsHeightDraw));
  } else {
    TExcelTable& t = E.FGrid;
    const int32_t all = t.getColsWidthForCount(t.getColCountInMain());
    line(page, kGuide, ShowLeft, pos, float(b.IndexWidth + std::min(all, b.CellsWidthDraw)), 1);
  }
}

// ---- scroll bars ----

bool TExcelPainter::scrollBarsShown() {
  // With no region registry a blank region stands for "nothing pressed", so the check still works.
  const THtmlVcl down = g_htmlVcls ? g_htmlVcls->VclDown() : THtmlVcl();
  const TScrollerDragState drag = g_scrollerDrag.get();
  return E.scrollBarsActive(FHovered, down, drag.active, drag.domID);
}

void TExcelPainter::addThumbRegion(bool vertical, float left, float top, float width, float height, int32_t pos,
                                   int32_t maxScroll, int32_t travel) {
  FList = E.ExcelVclBackLink();
  fillRegion(FElementID + (vertical ? "_excel_vscroller_div" : "_excel_hscroller_div"),
             vertical ? hvc_excel_vscroller : hvc_excel_hscroller, {}, left, top, width, height);
  THtmlVcl& v = E.FWillAddVcl;
  v.webname = E.DictKey().substr(0, E.DictKey().find('|'));
  v.setVclScrollerValues(float(pos), float(maxScroll), float(travel));
  registerRegion();
}

void TExcelPainter::drawVScroller(QPainter* page) {
  if (!g_domTree.findDomInTree(FElementID)) return;
  const int32_t maxY = E.getScrollMaxY();
  if (maxY >= 1 && scrollBarsShown()) {
    const int32_t X = RoundToInt32(ShowLeft + float(b.WidthDraw) - kBar);
    const int32_t Y = RoundToInt32(ShowTop + float(b.CellScorllAreaTop));
    const int32_t viewH = E.getScrollViewH();
    // A viewport under 20 pixels gets no vertical bar; the horizontal one is still tried after
    // this block.
    if (viewH >= 20) {
      const TExcel::TScrollThumb t = TExcel::scrollThumb(viewH, maxY, b.ScrollerV.FScrollPos);
      roundedFill(page, kTrack, 0.45f, X, Y, kBar, viewH);
      // The painted thumb is 11 wide with 2 pixels of track on both sides (2 + 11 + 2 = 15), while
      // its region takes the full 15 and is easier to grab.
      roundedFill(page, kThumb, 0.85f, X + 2, Y + t.offset, 11, t.length);
      addThumbRegion(true, float(X), float(Y + t.offset), kBar, float(t.length), b.ScrollerV.FScrollPos, maxY,
                     t.travel);
    }
  }
  drawHScroller(page);
}

void TExcelPainter::drawHScroller(QPainter* page) {
  TDom* dom = g_domTree.findDomInTree(FElementID);
  if (!dom || dom->getStyleInTree("show-hscroller", "", true) == "0") return;
  const int32_t maxX = E.getScrollMaxX();
  if (maxX < 1 || !scrollBarsShown()) return;
  const int32_t left = RoundToInt32(ShowLeft + float(b.CellScorllAreaLeft));
  int32_t right = RoundToInt32(ShowLeft + float(b.CellTopLeftFiexdAreaLeft + b.CellsWidthDraw));
  // The bar stops at the right-fixed columns if there are any, otherwise it leaves 15 pixels for
  // the vertical bar. With a right edge at 640 it ends at 520 for fixed columns of 120, or at 625
  // without them.
  right -= b.FIxedRightWidthAll >= 1 ? b.FIxedRightWidthAll : kBar;
  const int32_t y = RoundToInt32(ShowTop + float(b.CellScorllAreaTop + E.getScrollViewH() - kBar));
  // Nothing is drawn when the fixed columns leave no width, or when a very low viewport would put
  // the bar above the grid's top.
  if (!(left < right) || RoundToInt32(ShowTop) > y) return;
  const int32_t w = right - left;
  if (w < 20) return;
  const TExcel::TScrollThumb t = TExcel::scrollThumb(w, maxX, b.ScrollerH.FScrollPos);
  roundedFill(page, kTrack, 0.45f, left, y, w, kBar);
  // The painted thumb is inset by 2 at both ends: with left 100, offset 40 and length 60 it spans
  // 142 to 198, while its region spans 140 to 200.
  roundedFill(page, kThumb, 0.85f, left + t.offset + 2, y + 2, t.length - 4, 11);
  addThumbRegion(false, float(left + t.offset), float(y), float(t.length), kBar, b.ScrollerH.FScrollPos, maxX,
                 t.travel);
}
