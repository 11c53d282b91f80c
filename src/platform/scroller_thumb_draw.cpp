/*
 * Paints a scroll bar thumb as one borderless rounded rectangle, saving and restoring the painter
 * so that the caller's opacity, pen and brush survive.
 */
#include "platform/scroller_thumb_draw.h"

#include <QColor>
#include <QPainter>

#include "page/model/color.h"

void drawScrollerThumb(QPainter* canvas, const TRectF& rect) {
  if (canvas == nullptr) return;
  canvas->save();
  canvas->setRenderHint(QPainter::Antialiasing);
  canvas->setOpacity(0.7);
  canvas->setPen(Qt::NoPen);
  canvas->setBrush(QColor::fromRgba(ParseColorText("rgb(187,190,196)")));
  canvas->drawRoundedRect(QRectF(rect.Left, rect.Top, rect.Width(), rect.Height()), 4, 4);
  canvas->restore();
}
