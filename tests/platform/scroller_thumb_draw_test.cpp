// The scroll-bar thumb's pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "platform/scroller_thumb_draw.h"

namespace {

TEST(ScrollerThumbDraw, RoundedThumbAtSeventyPercent) {
  QImage img(40, 40, QImage::Format_ARGB32);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    drawScrollerThumb(&p, TRectF{10, 10, 30, 30});
  }
  // rgb(187,190,196) at 0.7 over white.
  const QRgb centre = img.pixel(20, 20);
  EXPECT_NEAR(qRed(centre), 0.7 * 187 + 0.3 * 255, 1);
  EXPECT_NEAR(qGreen(centre), 0.7 * 190 + 0.3 * 255, 1);
  EXPECT_NEAR(qBlue(centre), 0.7 * 196 + 0.3 * 255, 1);
  EXPECT_EQ(img.pixel(11, 20), centre);  // the straight edges are filled
  for (const QPoint corner : {QPoint(10, 10), QPoint(29, 10), QPoint(10, 29), QPoint(29, 29), QPoint(5, 5)})
    EXPECT_EQ(img.pixel(corner), qRgb(255, 255, 255)) << corner.x() << "," << corner.y();
}

TEST(ScrollerThumbDraw, NoPainterDrawsNothing) {
  drawScrollerThumb(nullptr, TRectF{0, 0, 10, 10});
  QImage img(10, 10, QImage::Format_ARGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setOpacity(0.3);
  drawScrollerThumb(&p, TRectF{0, 0, 10, 10});
  EXPECT_EQ(p.opacity(), 0.3);  // the painter's state is left as it was
}

}  // namespace
