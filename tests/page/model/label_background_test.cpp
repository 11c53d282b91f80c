#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "page/model/css_transform.h"
#include "page/model/label_background.h"
#include "page/model/model_draw.h"

namespace {

TEST(LabelBackground, ParseStyle) {
  struct Case { const char* text; uint8_t want; };
  const Case cases[] = {{" 2 ", 2}, {"1", 1}, {"3", 3}, {"4", 1}, {"0", 1}, {"-1", 1},
                        {"abc", 1}, {"", 1},  {"2.5", 1}, {"99999999999", 1}};
  for (const Case& c : cases) EXPECT_EQ(ParseLabelBackgroundStyle(c.text), c.want) << '"' << c.text << '"';
}

TEST(LabelBackground, Outlines) {
  const TRectF r{10, 20, 110, 70};
  EXPECT_EQ(BuildLabelPolygon(r, 1).size(), 42u);
  EXPECT_EQ(BuildLabelPolygon(r, 2).size(), 23u);
  EXPECT_EQ(BuildLabelPolygon(r, 3).size(), 37u);
  EXPECT_EQ(BuildLabelPolygon(r, 0), BuildLabelPolygon(r, 1));
  EXPECT_EQ(BuildLabelPolygon(r, 5), BuildLabelPolygon(r, 1));
  const TPolygon one = BuildLabelPolygon(r, 1);
  EXPECT_EQ(one.front(), (TPointF{13, 23.5f}));
  EXPECT_EQ(one.back(), (TPointF{14, 29.5f}));
  EXPECT_EQ(BuildLabelPolygon(r, 3)[10], (TPointF{110, 26.5f}));
  EXPECT_TRUE(BuildLabelPolygon({0, 0, 0, 10}, 1).empty());
  EXPECT_TRUE(BuildLabelPolygon({0, 0, 10, 0}, 2).empty());
  EXPECT_TRUE(BuildLabelPolygon({5, 5, 0, 10}, 3).empty());
}

TEST(LabelBackground, TicketTeeth) {
  const TPolygon narrow = BuildLabelPolygon({0, 0, 30, 100}, 2);
  EXPECT_NEAR(narrow[0].X, 2.4f, 1e-5);
  EXPECT_NEAR(narrow[1].X, 30 - 2.4f, 1e-5);
  const TPolygon wide = BuildLabelPolygon({0, 0, 100, 100}, 2);
  EXPECT_EQ(wide[0], (TPointF{4, 0}));
  EXPECT_EQ(wide[1], (TPointF{96, 0}));
  EXPECT_EQ(wide[2], (TPointF{100, 10}));  // odd steps reach the edge
  EXPECT_EQ(wide[3], (TPointF{96, 20}));
  EXPECT_EQ(wide[11], (TPointF{96, 100}));
  EXPECT_EQ(wide[12], (TPointF{4, 100}));
  EXPECT_EQ(wide[13], (TPointF{0, 90}));
  EXPECT_EQ(wide[22], (TPointF{4, 0}));
}

TEST(LabelBackground, DrawFillsInsideTheOutlineOnly) {
  QImage img(120, 80, QImage::Format_ARGB32);
  img.fill(Qt::white);
  const TRectF r{10, 10, 110, 70};
  {
    QPainter painter(&img);
    painter.setBrush(QBrush(QColor(200, 0, 0), Qt::NoBrush));
    painter.setOpacity(0.25);
    DrawLabelBackground(&painter, r, 1);
    EXPECT_EQ(painter.brush().style(), Qt::SolidPattern);
    EXPECT_EQ(painter.opacity(), 0.25);
  }
  const QRgb red = qRgb(200, 0, 0), white = qRgb(255, 255, 255);
  EXPECT_EQ(img.pixel(60, 40), red);
  for (auto [x, y] : {std::pair{10, 10}, {109, 10}, {10, 69}, {109, 69}}) EXPECT_EQ(img.pixel(x, y), white);
  EXPECT_EQ(img.pixel(5, 40), white);
  // Every pixel centre well inside the outline is painted.
  const TPolygon outline = BuildLabelPolygon(r, 1);
  for (int y = 10; y < 70; y += 3)
    for (int x = 10; x < 110; x += 3) {
      const TPointF p{x + 0.5f, y + 0.5f};
      bool clear = true;
      for (float dx : {-1.5f, 1.5f})
        for (float dy : {-1.5f, 1.5f}) clear = clear && PointInPolygon({p.X + dx, p.Y + dy}, outline);
      if (clear) {
        EXPECT_EQ(img.pixel(x, y), red) << x << "," << y;
      }
    }

  const QImage before = img;
  {
    QPainter painter(&img);
    painter.setBrush(QColor(0, 200, 0));
    DrawLabelBackground(&painter, TRectF{10, 10, 10, 70}, 1);
    DrawLabelBackground(&painter, TRectF{10, 10, 110, 10}, 2);
  }
  DrawLabelBackground(nullptr, r, 1);
  EXPECT_EQ(img, before);
}

}  // namespace
