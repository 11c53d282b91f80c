/*
 * Paints QR symbols and label outlines as solid fills. A text is first encoded into a matrix,
 * which DrawQrMatrix scales into square modules; a label's outline comes as a polygon and is
 * filled as one path. Both kinds are drawn at full opacity whatever the painter had set, and the
 * former opacity is put back afterwards.
 */
#include "platform/model_draw.h"

#include <QBrush>
#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>

#include "page/model/label_background.h"

void DrawQrMatrix(QPainter* canvas, const TRectF& rect, const TQrCodeMatrix& matrix, int32_t margin,
                  TAlphaColor darkColor, TAlphaColor lightColor) {
  if (!canvas || matrix.Size <= 0) return;
  margin = std::max(margin, 0);
  const float side = std::min(rect.Width(), rect.Height());
  // Written as a negation so that a side that is no number is refused too.
  if (!(side > 0)) return;
  const double x0 = rect.Left + (rect.Width() - side) / 2, y0 = rect.Top + (rect.Height() - side) / 2;
  canvas->save();
  canvas->setOpacity(1);
  canvas->fillRect(QRectF(x0, y0, side, side), QColor::fromRgba(lightColor));
  // The quiet zone counts on both sides: 21 modules with margin 2 on a side of 100 give 100 / 25 =
  // 4 px a module.
  const double m = double(side) / (matrix.Size + 2.0 * margin);
  const QColor dark = QColor::fromRgba(darkColor);
  // i is the row and j the column. With those 4 px modules, module 0,0 starts 7.75 px from the
  // corner and is 4.5 px wide.
  for (int i = 0; i < matrix.Size; ++i)
    for (int j = 0; j < matrix.Size; ++j)
      if (matrix.Modules[i][j])
        canvas->fillRect(QRectF(x0 + (j + margin) * m - 0.25, y0 + (i + margin) * m - 0.25, m + 0.5, m + 0.5), dark);
  canvas->restore();
}

void DrawQrCode(QPainter* canvas, const TRectF& rect, const std::string& text, uint8_t level, int32_t margin,
                TAlphaColor darkColor, TAlphaColor lightColor) {
  DrawQrMatrix(canvas, rect, QrEncodeText(text, level), margin, darkColor, lightColor);
}

void DrawLabelBackground(QPainter* canvas, const TRectF& rect, uint8_t style) {
  if (!canvas) return;
  const TPolygon outline = BuildLabelPolygon(rect, style);
  if (outline.empty()) return;
  QPolygonF poly;
  for (const TPointF& p : outline) poly << QPointF(p.X, p.Y);
  QPainterPath path;
  path.addPolygon(poly);
  path.closeSubpath();
  // The fill stays solid afterwards, as the caller's canvas would; the opacity is restored.
  canvas->setBrush(QBrush(canvas->brush().color(), Qt::SolidPattern));
  const qreal opacity = canvas->opacity();
  canvas->setOpacity(1);
  canvas->fillPath(path, canvas->brush());
  canvas->setOpacity(opacity);
}
