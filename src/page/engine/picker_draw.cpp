// The picker layer of a frame: the icon picker, the combobox drop-down frame and the picker
// border. The layer copies FPicker under FPickerLock and paints from the copy, so the click
// and wheel handlers never wait for painting; the hovered region is read before the lock
// (the registry's mouse lock is held by the main thread while it takes FPickerLock).
#include <QPen>

#include <algorithm>
#include <cmath>

#include "page/engine/engine_hooks.h"
#include "page/engine/list_manager.h"
#include "page/engine/paint_util.h"
#include "page/engine/picker_draw.h"
#include "page/engine/web_html.h"
#include "page/model/font_ico.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/scroller_drag.h"
#include "platform/bitmaps.h"
#include "platform/scroller_thumb_draw.h"
#include "foundation/vek_types.h"
#include "runtime/hex_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"

namespace {

void sideLine(QPainter* canvas, const TVEKBorderStyle& side, QPointF from, QPointF to) {
  if (side.Width < 1) return;
  QPen pen(qColor(side.Color));
  pen.setWidthF(side.Width);
  pen.setStyle(penStyleOf(side.StrokeDash));
  // A flat cap ends the stroke exactly at the given corner; Qt's default square cap would run half
  // the pen width past it.
  pen.setCapStyle(Qt::FlatCap);
  canvas->setPen(pen);
  canvas->drawLine(from, to);
}

}  // namespace

QImage* pickerWorkBitmap(int32_t kind, int32_t w, int32_t h) {
  const auto& bmpList = PageEngineHooks().hostBitmaps.bmpList;
  QImage* bitmap = bmpList ? bmpList(kind) : nullptr;
  if (!bitmap || w <= 0 || h <= 0) return nullptr;
  setBmpCanvasSize(bitmap, w, h, false);
  // The size is read back after the resize because the painters address the bitmap by the size
  // they asked for.
  if (bitmap->width() != w || bitmap->height() != h) return nullptr;
  return bitmap;
}

THtmlVcl pickerVcl(const std::string& id, THtmlVclClassify kind, const TDomBase& domBase, float left, float top,
                   float width, float height) {
  THtmlVcl vcl;
  vcl.ID = id;
  vcl.vclClassify = kind;
  vcl.domBase = domBase;
  vcl.area.left = left;
  vcl.area.top = top;
  vcl.area.width = width;
  vcl.area.height = height;
  return vcl;
}

void TWebHtml::drawDomPicker(QImage* bmp, QPainter* canvas) {
  if (!bmp || !canvas) return;
  const THtmlVcl over = g_htmlVcls ? g_htmlVcls->VclOver() : THtmlVcl();
  TPickerPaintInfo p;
  {
    std::lock_guard<std::recursive_mutex> g(FPickerLock);
    if (!FPicker.enabled) return;
    // These steps come before the copy below, so any change they make to FPicker is already in the
    // values this frame paints. They stay under the lock because they work on the shared picker.
    if (FPicker.ppit == ppit_datetime) {
      // The live element is the draw thread's: its date follows the nav date before painting.
      TDom* dom = g_domTree.findDomInTree(FPicker.domBase.ID);
      if (!dom) return;
      if (dom->FInputDateValue.isNull) dom->FInputDateValue.init();
      syncDomDateFromPicker(*dom);
      datetimePickerBoxArea(*dom);
    }
    p = FPicker;
  }
  // The lock is released by now; the painters get the copy, so a scroll or close arriving
  // meanwhile shows in a later frame.
  switch (p.ppit) {
    case ppit_ico: drawInputIcoPicker(p, over, bmp, canvas); break;
    case ppit_datetime: drawInputDatetimePicker(p, over, bmp, canvas); break;
    case ppit_combobox: drawInputComboboxList(p, bmp, canvas); break;
    default: break;  // the grid paints its pager pickers
  }
}

// Paints the visible icons onto a work bitmap in scrolled content coordinates, then puts that
// bitmap on the page and draws the border over it. Hit regions are recorded in page coordinates
// along the way, so each position is worked out twice and both forms must stay in step.
void TWebHtml::drawInputIcoPicker(const TPickerPaintInfo& p, const THtmlVcl& over, QImage* bmp, QPainter* canvas) {
  TDom* dom = g_domTree.findDomInTree(p.domBase.ID);
  if (!dom || !g_fontIco) return;
  const TInputStyle& input = dom->drawStyle.FInput;
  const TDomStyleArea& show = dom->drawStyle.FShowArea;
  float left = input.editArea.left, top = show.top + show.height;
  // The box opens under the element and is pulled back when it would pass the right or bottom
  // edge: with the element's bottom at 700, a picker height of 200 and a bitmap height of 800, top
  // becomes 600.
  if (left + p.pickerWidth > float(bmp->width())) left = float(bmp->width()) - p.pickerWidth;
  if (top + p.pickerHeight > float(bmp->height())) top = float(bmp->height()) - p.pickerHeight;

  // Only the shown window of the content is painted: the content of a large font can be far
  // taller than any bitmap.
  const float windowH = p.pickerHeight - 20;
  QImage* work = pickerWorkBitmap(kBmpPickerIco, int32_t(std::ceil(p.pickerWidth)), int32_t(std::ceil(windowH)));
  if (!work || p.Maxheight <= 0) return;
  // Without a region pass the painting is the same; only the registry is left untouched.
  const bool regions = FupdateVclInThisDraw && g_htmlVcls;
  const std::string& id = p.domBase.ID;
  if (regions)
    g_htmlVcls->addOrEditVcl(
        pickerVcl(id + "_picker_ico_box", hvc_picker_box, p.domBase, left, top, p.pickerWidth, p.pickerHeight));
  {
    QPainter scene(work);
    TSceneGuard end(scene);
    if (!scene.isActive()) return;
    // The work bitmap is reused, so the background replaces the old pixels outright, alpha
    // included; blending a translucent colour would let the previous picture show through. The
    // icons then need normal blending again.
    scene.setCompositionMode(QPainter::CompositionMode_Source);
    scene.fillRect(work->rect(), qColor(input.picker_background_color));
    scene.setCompositionMode(QPainter::CompositionMode_SourceOver);
    scene.setRenderHint(QPainter::Antialiasing);
    scene.translate(0, -p.scrollerY);  // content coordinates from here on

    const float size = input.item_font.size;
    const int32_t cols = std::max(1, p.itemColCount);
    int32_t row = p.beginShowRow, col = 0;
    float y = p.beginShowTop + 10;
    // The products are taken in 64 bits because the scroll search can yield a row as high as
    // INT32_MAX. The count test in the loop keeps the later cast to int32_t in range.
    const int64_t last = int64_t(p.endShowRow) * cols - 1;
    for (int64_t index = int64_t(p.beginShowRow) * cols; index <= last && index < g_fontIco->count(); ++index) {
      if (index < 0) continue;
      PTFontIcoUnit unit = g_fontIco->getFontIcoByIndex(int32_t(index));
      if (!unit) continue;
      const float x = float(col) * size;
      // The same ID names the region and decides the hover colour, so both must be built from the
      // same row and column. The row is counted in the whole content, not in the window.
      const std::string cellID = id + "_picker_ico_" + std::to_string(row) + "_" + std::to_string(col);
      if (regions) {
        // From content to page: with y 70, scrollerY 60 and top 600 the region starts at 620, just
        // where the icon lands, at 10 in the bitmap drawn at 610.
        THtmlVcl cell = pickerVcl(cellID, hvc_input_ico_item, p.domBase, x + left, y - p.scrollerY + top + 10, size,
                                  size);
        cell.value[0] = unit->class_name;
        g_htmlVcls->addOrEditVcl(cell);
      }
      const TAlphaColor colour = over.ID == cellID ? input.item_font.color_over : input.item_font.color;
      drawIcoBitmapTintedRect(&scene, unit->ico.get(), colour, 0, TRectF{x, y, x + size, y + size});
      if (++col >= cols) {
        col = 0;
        ++row;
        y += float(p.itemRowHeight);
      }
    }

    if (p.needScroller && scrollerMouseActive(id, left, top, p.pickerWidth, p.pickerHeight)) {
      // scrollerDivTop already includes the scroll, which the scene's translation takes off again.
      // With Maxheight 600, pickerHeight 150 and scrollerY 225, the thumb height is 37.5 and its
      // top 281.25; inset by 2, it is drawn at 283.25, which is 58.25 down the window.
      const float thumbY = p.scrollerDivTop + 2, thumbH = std::max(15.0f, p.scrollerDivHeight - 4);
      drawScrollerThumb(&scene, TRectF{p.pickerWidth - 10, thumbY, p.pickerWidth - 2, thumbY + thumbH});
      if (regions) {
        THtmlVcl thumb = pickerVcl("input_ico_picker_scroller", hvc_input_picker_scroller, p.domBase,
                                   left + p.pickerWidth - 10, top + 10 + std::max(0.0f, thumbY - p.scrollerY), 8,
                                   thumbH);
        // The scroll, its greatest value and the thumb's travel: 225, 450 and 112.5 in the same
        // example.
        thumb.setVclScrollerValues(p.scrollerY, std::max(0.0f, float(p.Maxheight) - p.pickerHeight),
                                   std::max(1.0f, p.pickerHeight - p.scrollerDivHeight));
        g_htmlVcls->addOrEditVcl(thumb);
      }
    }
  }
  // The scene has ended with its scope, so the bitmap can be read. Its size was rounded up to
  // whole pixels; the source rectangle takes only the exact part.
  canvas->drawImage(QPointF(left, top + 10), *work, QRectF(0, 0, p.pickerWidth, windowH));
  drawPickerBorder(p, *dom, left, top, canvas);
}

void TWebHtml::drawInputComboboxList(const TPickerPaintInfo& p, QImage* bmp, QPainter* canvas) {
  if (p.domBase.LabelName != "input" || p.domBase.FInputDataType != dt_combobox) return;
  TDom* dom = g_domTree.findDomInTree(p.domBase.ID);
  if (!dom) return;
  const bool traced = asciiSameText(p.domBase.ID, "d_view_pzz");
  if (dom->drawStyle.readOnly) {
    if (traced) WriteLog("drawInputComboboxList d_view_pzz skip readOnly", "document_fill", 2);
    return;
  }
  const TDomStyleArea& show = dom->drawStyle.FShowArea;
  // Whole pixels for the list box; under the default rounding mode a half goes to the even
  // neighbour, so 100.5 gives 100 and 101.5 gives 102.
  const float left = std::nearbyint(dom->drawStyle.FInput.editArea.left);
  const float top = std::nearbyint(show.top + show.height);
  const float width = std::nearbyint(p.pickerWidth), height = std::nearbyint(p.pickerHeight);
  if (traced) {
    const std::string key = dom->asListKey();
    bool listNil = true;
    int32_t listN = 0, showN = 0;
    {
      // The guard covers the lookup and both counts, and is released before the log is written.
      TDisplayListGuard lists = displayListGuard();
      if (PTListItemInfoList list = ListItemManager().findList(key)) {
        listNil = false;
        listN = list->list.Count();
        showN = list->show.Count();
      }
    }
    const TListStyle& ls = dom->drawStyle.FList;
    WriteLog("drawInputComboboxList d_view_pzz key=" + key + " listNil=" + vekBoolText(listNil) +
                 " listN=" + std::to_string(listN) + " showN=" + std::to_string(showN) +
                 " box=" + std::to_string(int32_t(left)) + "," + std::to_string(int32_t(top)) + "x" +
                 std::to_string(int32_t(width)) + "x" + std::to_string(int32_t(height)) +
                 " itemH=" + std::to_string(ls.itemHeight) + " font=" + UpperHex(ls.itemFontColor, 8) +
                 " begin=" + std::to_string(p.beginShowRow) + " end=" + std::to_string(p.endShowRow),
             "document_fill", 2);
  }
  // The rows come from the host's drawer; without one only the border below is painted.
  if (const auto& drawListBox = PageEngineHooks().drawers.drawListBox)
    drawListBox(*this, dom, bmp, canvas, kBmpInputCombobox, left, top, width, height);
  drawPickerBorder(p, *dom, left, top, canvas);
}

void TWebHtml::drawPickerBorder(const TPickerPaintInfo& p, const TDom& dom, float left, float top,
                                QPainter* canvas) {
  if (!canvas) return;
  const TVEKBorder& b = dom.drawStyle.FInput.picker_border;
  const float right = left + p.pickerWidth, bottom = top + p.pickerHeight;
  // sideLine changes the pen, so the painter's state is put back for whatever is drawn next.
  TPainterStateGuard keep(canvas);
  sideLine(canvas, b.left, {left, top}, {left, bottom});
  sideLine(canvas, b.top, {left, top}, {right, top});
  sideLine(canvas, b.right, {right, top}, {right, bottom});
  sideLine(canvas, b.bottom, {left, bottom}, {right, bottom});
}
