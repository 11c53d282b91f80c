// QR symbols and label outlines drawn on a Qt painter.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "page/model/css_transform.h"
#include "page/model/label_background.h"
#include "page/model/qr_test_cases.h"
#include "platform/model_draw.h"
#include "support/temp_dir.h"

namespace {

using qr_test::RunCapture;
using qr_test::SymbolCases;
using qr_test::TextCase;

// Blue is neither of the symbol's colours, so a pixel left unpainted differs from both black and
// white.
QImage Canvas(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(QColor(0, 0, 255));
  return img;
}

// A real decoder reads every symbol drawn.
TEST(QrDraw, DecoderReadsEverySymbol) {
  TTempDir dir;
  int n = 0;
  for (const TextCase& c : SymbolCases()) {
    const TQrCodeMatrix m = QrEncodeText(c.text, c.level);
    // A margin of 4 modules on each side and 4 pixels per module: a symbol of size 21 needs (21 +
    // 8) * 4 = 116 pixels.
    const int px = (m.Size + 8) * 4;
    QImage img = Canvas(px, px);
    {
      // The block ends the painter before the image is saved.
      QPainter painter(&img);
      DrawQrMatrix(&painter, TRectF{0, 0, float(px), float(px)}, m, 4, 0xFF000000u, 0xFFFFFFFFu);
    }
    const std::string file = dir.file("qr" + std::to_string(n++) + ".png");
    ASSERT_TRUE(img.save(QString::fromStdString(file), "PNG"));
    // With --raw the decoder prints only the text and a line end, hence the added "\n".
    EXPECT_EQ(RunCapture("zbarimg -q --raw '" + file + "' 2>/dev/null"), c.text + "\n")
        << "version " << c.version << " level " << int(c.level);
  }
}

TEST(QrDraw, Geometry) {
  const TQrCodeMatrix m = QrEncodeText("HELLO", 1);
  ASSERT_EQ(m.Size, 21);
  // Larger than the rectangle drawn into, so the pixels past its edges can be checked for blue.
  // The symbol takes the shorter side, 200, and is centred across: (290 - 200) / 2 = 45.
  QImage img = Canvas(300, 210);
  {
    QPainter painter(&img);
    painter.setOpacity(0.5);  // symbols are always drawn opaque
    DrawQrMatrix(&painter, TRectF{0, 0, 290, 200}, m, 4, 0xFF000000u, 0xFFFFFFFFu);
    EXPECT_EQ(painter.opacity(), 0.5);
  }
  const QRgb blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
  // Square of side 200 from x 45 to 245; the first finder starts at 45 + 4 * 200 / 29 - 0.25 = 72.34.
  EXPECT_EQ(img.pixel(44, 10), blue);
  EXPECT_EQ(img.pixel(45, 10), white);
  EXPECT_EQ(img.pixel(244, 10), white);
  EXPECT_EQ(img.pixel(245, 10), blue);
  EXPECT_EQ(img.pixel(100, 0), white);
  EXPECT_EQ(img.pixel(100, 199), white);
  EXPECT_EQ(img.pixel(100, 200), blue);
  // Edges round to whole pixels: 72.34 starts at pixel 72 only because of the 0.25 growth.
  EXPECT_EQ(img.pixel(71, 40), white);
  // Without the growth the edge would be at 72.59 and round to 73, leaving this pixel white.
  EXPECT_EQ(img.pixel(72, 40), black);
  EXPECT_EQ(img.pixel(40, 71), blue);
  EXPECT_EQ(img.pixel(80, 26), white);
  // The same sum holds downwards from y 0: 4 * 200 / 29 - 0.25 = 27.34, so the finder starts at
  // row 27.
  EXPECT_EQ(img.pixel(80, 27), black);

  // A negative margin draws as 0: the finder then starts at the square's corner.
  QImage zero = Canvas(300, 210), negative = Canvas(300, 210);
  {
    QPainter a(&zero), b(&negative);
    DrawQrMatrix(&a, TRectF{0, 0, 290, 200}, m, 0, 0xFF000000u, 0xFFFFFFFFu);
    DrawQrMatrix(&b, TRectF{0, 0, 290, 200}, m, -3, 0xFF000000u, 0xFFFFFFFFu);
  }
  EXPECT_EQ(zero, negative);
  EXPECT_EQ(zero.pixel(46, 1), black);
}

TEST(QrDraw, NothingDrawnWithoutCanvasRectOrSymbol) {
  const TQrCodeMatrix m = QrEncodeText("HELLO", 1);
  const QImage before = Canvas(50, 50);
  QImage img = before;
  {
    QPainter painter(&img);
    // No width, then a bottom above the top, then both sides reversed: each counts as an empty
    // rectangle.
    DrawQrMatrix(&painter, TRectF{10, 10, 10, 40}, m, 4, 0xFF000000u, 0xFFFFFFFFu);
    DrawQrMatrix(&painter, TRectF{10, 10, 40, 5}, m, 4, 0xFF000000u, 0xFFFFFFFFu);
    DrawQrMatrix(&painter, TRectF{40, 40, 10, 10}, m, 4, 0xFF000000u, 0xFFFFFFFFu);
    DrawQrMatrix(&painter, TRectF{0, 0, 50, 50}, TQrCodeMatrix(), 4, 0xFF000000u, 0xFFFFFFFFu);
    // A text too long to encode throws instead of drawing a part, and the image comparison below
    // covers this call too.
    EXPECT_THROW(DrawQrCode(&painter, TRectF{0, 0, 50, 50}, std::string(700, 'a'), 1, 4, 0xFF000000u, 0xFFFFFFFFu),
                 EQrError);
  }
  DrawQrMatrix(nullptr, TRectF{0, 0, 50, 50}, m, 4, 0xFF000000u, 0xFFFFFFFFu);
  DrawQrCode(nullptr, TRectF{0, 0, 50, 50}, "x", 1, 4, 0xFF000000u, 0xFFFFFFFFu);
  EXPECT_EQ(img, before);
  {
    QPainter painter(&img);
    DrawQrCode(&painter, TRectF{0, 0, 50, 50}, "x", 1, 4, 0xFF000000u, 0xFFFFFFFFu);
  }
  // The same call with a painter does change the image, so the equality above is not met just
  // because nothing can ever be drawn.
  EXPECT_NE(img, before);
}

TEST(LabelBackground, DrawFillsInsideTheOutlineOnly) {
  QImage img(120, 80, QImage::Format_ARGB32);
  img.fill(Qt::white);
  const TRectF r{10, 10, 110, 70};
  {
    QPainter painter(&img);
    // Only the brush's colour is used. The pattern is switched to solid and stays so after the
    // call, while the opacity is put back.
    painter.setBrush(QBrush(QColor(200, 0, 0), Qt::NoBrush));
    painter.setOpacity(0.25);
    DrawLabelBackground(&painter, r, 1);
    EXPECT_EQ(painter.brush().style(), Qt::SolidPattern);
    EXPECT_EQ(painter.opacity(), 0.25);
  }
  const QRgb red = qRgb(200, 0, 0), white = qRgb(255, 255, 255);
  // Exact red in spite of the opacity of 0.25: the label is filled opaque.
  EXPECT_EQ(img.pixel(60, 40), red);
  // The corners lie inside the rectangle but outside the outline, so a plain rectangle fill would
  // fail here.
  for (auto [x, y] : {std::pair{10, 10}, {109, 10}, {10, 69}, {109, 69}}) EXPECT_EQ(img.pixel(x, y), white);
  EXPECT_EQ(img.pixel(5, 40), white);
  // Every pixel centre well inside the outline is painted.
  const TPolygon outline = BuildLabelPolygon(r, 1);
  for (int y = 10; y < 70; y += 3)
    for (int x = 10; x < 110; x += 3) {
      const TPointF p{x + 0.5f, y + 0.5f};
      // A pixel is judged only if four points 1.5 away from its centre, one on each diagonal, are
      // inside. That leaves out the pixels along the edge, which may be partly covered.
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
    // First no width, then no height: neither may paint anything.
    DrawLabelBackground(&painter, TRectF{10, 10, 10, 70}, 1);
    DrawLabelBackground(&painter, TRectF{10, 10, 110, 10}, 2);
  }
  DrawLabelBackground(nullptr, r, 1);
  EXPECT_EQ(img, before);
}

}  // namespace
