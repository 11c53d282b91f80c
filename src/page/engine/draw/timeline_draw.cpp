// A timeline: one entry per shown row of the element's display list, with a rail, a dot and
// up to five texts read from the row's JSON; an empty picture when there are no rows.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "page/engine/draw/draw_common.h"
#include "page/engine/draw/element_draw.h"
#include "page/engine/list_manager.h"
#include "page/engine/paint_util.h"
#include "page/engine/web_html.h"
#include "page/model/color.h"
#include "page/model/dom.h"
#include "page/model/scroller_drag.h"
#include "platform/bitmaps.h"
#include "platform/scroller_thumb_draw.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"

using namespace elemdraw;

namespace {

constexpr TAlphaColor kTeal = 0xFF16BAAAu, kDark = 0xFF333333u, kGrey = 0xFF666666u;

// The timeline is drawn again and again with the same values, so a line is written only when it
// differs from the last one. That last line is shared by all timelines.
void logTimelineChanged(const std::string& text) {
  static std::mutex lock;
  static std::string last;
  {
    std::lock_guard<std::mutex> g(lock);
    if (text == last) return;
    last = text;
  }
  WriteLog("drawLabelTimeline " + text, "意见反馈", 2);
}

QPen pen(const char* colour, qreal width) {
  QPen p(qColor(ParseColorText(colour)), width);
  p.setStyle(Qt::SolidLine);
  return p;
}

void roundRect(QPainter& p, qreal l, qreal t, qreal r, qreal b, qreal radius, const QPen& stroke, QColor fill) {
  QPainterPath path;
  path.addRoundedRect(QRectF(l, t, r - l, b - t), radius, radius);
  // The fill comes first so that the outline, centred on the path, keeps its inner half.
  p.fillPath(path, fill);
  p.strokePath(path, stroke);
}

// The empty picture at (ox, oy), 140 x 118 units.
void drawEmptyTimelinePicture(QPainter& p, qreal ox, qreal oy) {
  // The guard puts back the painter state, so the translation and opacity set here do not reach
  // the caller's later drawing.
  TPainterStateGuard keep(&p);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(1);
  p.translate(ox, oy);
  const QPen dark = pen("#888", 1.8), light = pen("#aaa", 1.4);
  // The shapes go back to front: the grey sheet with its lines first, then two white shapes whose
  // fills hide the parts of the sheet behind them.
  roundRect(p, 71, 10, 125, 67, 3, dark, qColor(ParseColorText("#f3f3f3")));
  p.setPen(dark);
  p.drawLine(QLineF(78, 21, 118, 21));
  p.drawLine(QLineF(78, 30, 118, 30));
  p.drawLine(QLineF(78, 39, 118, 39));
  p.drawLine(QLineF(78, 48, 111, 48));
  roundRect(p, 38, 49, 102, 88, 5, light, Qt::white);
  roundRect(p, 33, 36, 106, 48, 4, light, Qt::white);
  p.setPen(Qt::NoPen);
  p.setBrush(qColor(ParseColorText("#aaa")));
  p.drawEllipse(QRectF(58, 61, 6, 5));
  p.drawEllipse(QRectF(76, 61, 5, 5));
  p.setPen(light);
  p.drawLine(QLineF(64, 74, 70, 78));
  p.drawLine(QLineF(70, 78, 77, 74));
}

}  // namespace

// Settles the size, registers the box region, then either paints the empty picture straight on the
// canvas or builds the rows in a scratch bitmap that is copied over at the end. The scroller comes
// last so that it lies above the rows.
void drawLabelTimeline(TWebHtml& page, TDom* dom, QImage* bmp, QPainter* canvas, float offsetX, float offsetY) {
  if (!dom || !canvas) return;
  TDomStyle& style = dom->drawStyle;
  style.FBorder = TVEKBorder();
  const std::string& id = dom->base.ID;
  int32_t w = int32_t(std::lround(style.FShowArea.width)), h = int32_t(std::lround(style.FShowArea.height));
  // A side under 8 pixels counts as not laid out and falls back to the work area, then, in a child
  // pop box, to the size of the box.
  if (w < 8) w = int32_t(std::lround(style.FWorkArea.width));
  if (h < 8) h = int32_t(std::lround(style.FWorkArea.height));
  if (page.FIsChildPopBoxHtml) {
    // The pop box fallback takes margins off and never goes below 8: a box 600 x 500 gives 576 x
    // 404.
    if (w < 8) w = std::max(8, int32_t(std::lround(page.FChildPopBoxWidth)) - 24);
    if (h < 8) h = std::max(8, int32_t(std::lround(page.FChildPopBoxHeight - 40)) - 56);
  }
  // The settled size is written back to the style, so code that reads FShowArea later sees the
  // size really drawn.
  if (w > 7 && h > 7) style.FShowArea.width = float(w), style.FShowArea.height = float(h);
  const int32_t x = int32_t(std::lround(style.FShowArea.left + offsetX));
  const int32_t y = int32_t(std::lround(style.FShowArea.top + offsetY));
  if (w <= 0 || h <= 0) return;
  // Inside a scrolling div's canvas the regions lie where the timeline is drawn.
  const float rx = page.FDrawingOverflowCanvas ? float(x) : float(x) - offsetX;
  const float ry = page.FDrawingOverflowCanvas ? float(y) : float(y) - offsetY;

  const std::string key = dom->asListKey();
  // The guard is held while the list and its items are read, since the pointers below point into
  // the manager's data.
  TDisplayListGuard guard = ListItemManager().guard();
  PTListItemInfoList list = ListItemManager().findList(key);
  // A list with items but no shown rows also counts as empty.
  const bool empty = !list || list->list.Count() == 0 || list->show.Count() == 0;
  // Row heights under 48 are replaced by 96. The four text lines of a row take 80 pixels, so a
  // height between 48 and 79 lets the next row overlap the last lines.
  const int32_t rowH = style.FList.itemHeight < 48 ? 96 : style.FList.itemHeight;
  logTimelineChanged("id=" + id + " empty=" + (empty ? "True" : "False") + " area=" + std::to_string(x) + "," +
                     std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h) + " key=" + key);

  // The region is added before the test for rows, so an empty timeline has its box region too.
  THtmlVcl box;
  box.ID = id + "_timelineitem_box";
  box.vclClassify = hvc_list_pickerbox;
  box.domBase = dom->base;
  box.area.left = rx, box.area.top = ry, box.area.width = float(w), box.area.height = float(h);
  addRegion(page, box);

  if (empty) {
    // Nothing below needs the list any more, so the lock is released before the painting.
    guard.unlock();
    // The 140 x 118 picture is centred: in a 400 x 300 area it starts 130 to the right and 91
    // down.
    const int32_t ox = x + (w - 140) / 2, oy = y + (h - 118) / 2;
    drawEmptyTimelinePicture(*canvas, ox, oy);
    std::string text(TrimBlanks(dom->getStyleInTree("empty-text", "", false)));
    if (text.empty()) text = "没有找到数据";
    drawTextLine(canvas, TRectF{float(x + 16), float(oy + 96), float(x + std::max(w - 16, 32)), float(oy + 128)}, text,
                 "黑体", 12, false, kGrey, ta_center, ta_center);
    return;
  }

  QImage* scratch = page.getListScratch(id, w, h);
  if (!scratch) return;
  setBmpCanvasSize(scratch, w, h, true);
  if (scratch->isNull()) return;
  QPainter scene(scratch);
  // This runs on each way out below, also when the scene did not open. Being declared after the
  // scene it runs before the scene's destructor, so it ends the painter itself before the bitmap
  // is read.
  TScopeExit finish([&] {
    if (scene.isActive()) scene.end();
    TPainterStateGuard keep(canvas);
    canvas->setOpacity(1);
    canvas->drawImage(QPoint(x, y), *scratch, QRect(0, 0, w, h));
  });
  if (!scene.isActive()) return;
  scene.setRenderHint(QPainter::Antialiasing);
  // Source mode makes the background replace the old pixels, so a translucent colour does not
  // blend with what the bitmap held.
  scene.setCompositionMode(QPainter::CompositionMode_Source);
  scene.fillRect(scratch->rect(), qColor(style.FBackgroundColor));
  scene.setCompositionMode(QPainter::CompositionMode_SourceOver);

  const int32_t shown = list->show.Count();
  const float fw = float(w);
  int32_t r = 0;
  // Drawing starts at the first visible row and stops at the first row that would begin below the
  // area. With h 300 and rows of 96 the tops are 0, 96, 192 and 288, the last one cut off by the
  // bitmap.
  for (int32_t index = std::max(0, dom->base.FScrollerInfo.FList_ShowBeginRow); index < shown && r < h; ++index) {
    PTListItemInfo item = list->itemByIndex(list->show.GetItem(index));
    if (item) {
      const float top = float(r);
      scene.setPen(pen("#e6e6e6", 1));
      // The rail runs through x 18, the centre of the dot, down to the next row's top. The dot is
      // drawn after it and its white fill hides the rail inside.
      scene.drawLine(QLineF(18, top + 6, 18, std::min(top + rowH, float(h))));
      scene.setPen(QPen(qColor(kTeal), 2));
      scene.setBrush(Qt::white);
      scene.drawEllipse(QRectF(13, top + 4, 10, 10));
      scene.setBrush(Qt::NoBrush);

      // With the last argument false a bad text gives a discarded value instead of an exception.
      // That is not an object, so obj becomes null for such rows.
      const nlohmann::ordered_json row = nlohmann::ordered_json::parse(item->data, nullptr, false);
      const nlohmann::ordered_json* obj = row.is_object() ? &row : nullptr;
      std::string rowText = item->text;
      if (rowText.empty()) rowText = getJsonText(obj, "text", "");
      // The heading is the first non-empty of title, time and the row's own text.
      std::string title = getJsonText(obj, "title", "");
      if (title.empty()) title = getJsonText(obj, "time", "");
      if (title.empty()) title = rowText;
      const std::string kind = getJsonText(obj, "kind_text", "");
      std::string fourth = getJsonText(obj, "detail", "");
      if (fourth.empty()) fourth = getJsonText(obj, "reply", "");
      const float lineW = std::max(fw - 50, 40.0f);
      drawTextLine(&scene, TRectF{36, top, 36 + std::max(fw - 110, 40.0f), top + 20}, title, "黑体", 13, true, kDark,
                   ta_leading, ta_center);
      drawTextLine(&scene, TRectF{fw - 86, top, fw - 10, top + 20}, getJsonText(obj, "status_text", ""), "黑体", 12,
                   false, kTeal, ta_trailing, ta_center);
      drawTextLine(&scene, TRectF{36, top + 20, 36 + lineW, top + 40}, kind.empty() ? rowText : kind + "  " + rowText,
                   "黑体", 12, false, kDark, ta_leading, ta_center);
      drawTextLine(&scene, TRectF{36, top + 40, 36 + lineW, top + 60}, getJsonText(obj, "body", ""), "黑体", 12, false,
                   kGrey, ta_leading, ta_center);
      drawTextLine(&scene, TRectF{36, top + 60, 36 + lineW, top + 80}, fourth, "黑体", 12, false, kTeal, ta_leading,
                   ta_center);
    }
    // The step is taken even when the item is missing, which leaves a gap and keeps the later rows
    // in their places.
    r += rowH;
  }

  // Ten rows of 96 in a height of 300 give content 960 and maxScroll 660. The thumb is 300 / 960 *
  // 300 = 93.75 high, and a scroll of 330 puts it at offset 103.125, half of its travel.
  const float content = float(shown) * float(rowH);
  const float maxScroll = std::max(0.0f, content - h);
  if (maxScroll > 0.5f && scrollerMouseActive(id, rx, ry, fw, float(h))) {
    const float scroll = std::min(float(dom->base.FScrollerInfo.FList_ScorllerY), maxScroll);
    float thumbH = std::max(20.0f, h / std::max(content, 1.0f) * h);
    // The thumb is kept 4 pixels shorter than the area, though not under 20.
    if (thumbH > h - 4) thumbH = std::max(20.0f, float(h) - 4);
    const float offset = scroll / maxScroll * (h - thumbH);
    const float left = fw - 10, top = offset + 2, height = std::max(15.0f, thumbH - 4);
    drawScrollerThumb(&scene, TRectF{left, top, left + 8, top + height});
    THtmlVcl v;
    v.ID = id + "_timelineitem_scroller_div";
    v.vclClassify = hvc_list_scroller;
    // The region uses rx and ry instead of the scratch bitmap's own coordinates, so that it
    // matches the box region. The travel passed on is at least 1, even when the thumb fills the
    // area.
    v.domBase = dom->base;
    v.area.left = rx + left, v.area.top = ry + top, v.area.width = 8, v.area.height = height;
    v.setVclScrollerValues(scroll, maxScroll, std::max(1.0f, h - thumbH));
    addRegion(page, v);
  }
}
