/*
 * Builds rounded outlines, copies pixel blocks and turns dash kinds into Qt pen styles; the
 * functions keep no state between calls, so they can be used in any order.
 */
#include "page/engine/paint_util.h"

#include <QImage>
#include <cstring>

QPainterPath roundedCornersPath(const QRectF& r, qreal radius, bool topLeft, bool topRight, bool bottomLeft,
                                bool bottomRight) {
  QPainterPath path;
  const qreal d = radius * 2;
  const qreal l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
  // The outline runs clockwise from the top left. Qt measures arc angles counter-clockwise from
  // three o'clock, hence the sweeps of -90: with r at (0, 0) and radius 8, the first arc goes from
  // (0, 8) to (8, 0).
  if (topLeft) {
    path.moveTo(l, t + radius);
    path.arcTo(l, t, d, d, 180, -90);
  } else {
    path.moveTo(l, t);
  }
  if (topRight) {
    path.lineTo(rt - radius, t);
    path.arcTo(rt - d, t, d, d, 90, -90);
  } else {
    path.lineTo(rt, t);
  }
  if (bottomRight) {
    path.lineTo(rt, b - radius);
    path.arcTo(rt - d, b - d, d, d, 0, -90);
  } else {
    path.lineTo(rt, b);
  }
  if (bottomLeft) {
    path.lineTo(l + radius, b);
    path.arcTo(l, b - d, d, d, 270, -90);
  } else {
    path.lineTo(l, b);
  }
  path.closeSubpath();
  return path;
}

void copyPixelsExact(const QImage& from, int x, int y, int w, int h, QImage& to, int toX, int toY) {
  if (w <= 0 || h <= 0) return;
  // Both tests guard the raw byte copy below, which counts 4 bytes per pixel and converts nothing.
  if (from.format() == to.format() && from.depth() == 32) {
    for (int row = 0; row < h; ++row)
      std::memcpy(to.scanLine(toY + row) + size_t(toX) * 4, from.constScanLine(y + row) + size_t(x) * 4,
                  size_t(w) * 4);
    return;
  }
  QPainter p(&to);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(QPoint(toX, toY), from, QRect(x, y, w, h));
}

Qt::PenStyle penStyleOf(TVEKStrokeDash dash) {
  switch (dash) {
    case xsdDash: return Qt::DashLine;
    case xsdDot: return Qt::DotLine;
    case xsdDashDot: return Qt::DashDotLine;
    case xsdDashDotDot: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
  }
}
