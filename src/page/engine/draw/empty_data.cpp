/*
 * Draws the placard for missing data: a picture made of fixed shapes and a caption below it.
 * drawEmptyDataPlacard works out the scale and the centred position, then lets
 * drawEmptyDataPicture paint in its own units under a changed matrix. The caption is drawn after
 * the matrix is put back, with its position and font size scaled by hand.
 */
#include "page/engine/draw/empty_data.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "page/engine/paint_util.h"
#include "page/model/color.h"
#include "page/model/text_fit.h"
#include "platform/qt_text_engine.h"
#include "runtime/int_text.h"

namespace {

QColor colour(const char* text) { return qColor(ParseColorText(text)); }

// Takes edges, not a size. The fill comes before the stroke, so the inner half of the outline
// stays visible.
void emptyDataBox(QPainter* p, qreal l, qreal t, qreal r, qreal b, qreal radius, const QPen& stroke, const QColor& fill) {
  QPainterPath path;
  path.addRoundedRect(QRectF(l, t, r - l, b - t), radius, radius);
  p->fillPath(path, fill);
  p->strokePath(path, stroke);
}

}  // namespace

void drawEmptyDataPicture(QPainter* canvas) {
  if (!canvas) return;
  TPainterStateGuard keep(canvas);
  canvas->setRenderHint(QPainter::Antialiasing);
  const QPen dark(colour("#888"), 2.5), light(colour("#aaa"), 2);
  emptyDataBox(canvas, 101, 14, 179, 95, 4, dark, colour("#f3f3f3"));
  canvas->setPen(dark);
  canvas->drawLine(QLineF(112, 30, 168, 30));
  canvas->drawLine(QLineF(112, 43, 168, 43));
  canvas->drawLine(QLineF(112, 56, 168, 56));
  canvas->drawLine(QLineF(112, 68, 159, 68));
  // The order matters: this box and the next are filled white over the sheet drawn above, hiding
  // its lower part and the ends of its lines.
  emptyDataBox(canvas, 54, 70, 145, 126, 7, light, Qt::white);
  emptyDataBox(canvas, 47, 51, 152, 69, 5, light, Qt::white);
  canvas->setPen(Qt::NoPen);
  canvas->setBrush(colour("#aaa"));
  canvas->drawEllipse(QRectF(83, 87, 8, 7));
  canvas->drawEllipse(QRectF(109, 87, 7, 7));
  canvas->setPen(light);
  canvas->drawLine(QLineF(91, 106, 100, 111));
  canvas->drawLine(QLineF(100, 111, 110, 106));
}

void drawEmptyDataPlacard(QPainter* canvas, const TRectF& rect, const std::string& text, float scale) {
  const float w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
  if (!canvas || w <= 0 || h <= 0) return;
  // For a rectangle of 400 x 168 the limits are 2 and 1, so a requested scale of 2 becomes 1 and
  // the picture starts 100 from the left edge.
  const float fits = std::min(w / 200, h / 168);
  if (scale <= 0) scale = 1;
  scale = std::min(scale, fits);
  if (scale <= 0) return;
  const float left = rect.Left + (w - 200 * scale) / 2, top = rect.Top + (h - 168 * scale) / 2;
  TPainterStateGuard keep(canvas);
  const QTransform matrix = canvas->transform();
  canvas->translate(left, top);
  canvas->scale(scale, scale);
  drawEmptyDataPicture(canvas);
  // Without this the caption would be scaled twice, as its numbers already contain scale: at 0.5
  // the font size is 8 and the band runs from 71 to 83 below top.
  canvas->setTransform(matrix);
  std::string caption(TrimBlanks(text));
  if (caption.empty()) caption = "没有找到数据";
  TTextFont font;
  font.family = "黑体";
  font.size = 16 * scale;
  canvas->setFont(MakeTextQFont(font));
  canvas->setBrush(colour("#666666"));
  canvasDrawText(canvas, TRectF{left + 10 * scale, top + 142 * scale, left + 190 * scale, top + 166 * scale}, caption,
                 false, 1, ta_center, ta_center);
}
