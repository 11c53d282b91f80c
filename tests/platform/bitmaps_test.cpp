// Bitmap resizing, freeing, icon tinting and down-scaling.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "page/model/canvas_text_safe.h"
#include "platform/bitmaps.h"
#include "support/log_capture.h"

namespace {

// The lock that SafeFreeBitmap uses exists between SetUp and TearDown, so a test that wants to run
// without it has to finalize it first.
class BitmapsTest : public ::testing::Test {
 protected:
  void SetUp() override { InitCanvasTextSafe(); }
  void TearDown() override { FinalizeCanvasTextSafe(); }

  static QImage filled(int w, int h, QRgb colour) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(colour);
    return img;
  }
};

TEST_F(BitmapsTest, SafeFreeBitmapClearsTheReferenceWithOrWithoutTheLock) {
  std::unique_ptr<QImage> none;
  SafeFreeBitmap(none);
  freeBitmapLocked(none);
  EXPECT_EQ(none, nullptr);
  auto a = std::make_unique<QImage>(4, 4, QImage::Format_ARGB32_Premultiplied);
  SafeFreeBitmap(a);
  EXPECT_EQ(a, nullptr);
  auto b = std::make_unique<QImage>(4, 4, QImage::Format_ARGB32_Premultiplied);
  freeBitmapLocked(b);
  EXPECT_EQ(b, nullptr);
  // From here on there is no lock, and freeing must still work. TearDown finalizes once more, so a
  // second call has to be harmless.
  FinalizeCanvasTextSafe();
  auto c = std::make_unique<QImage>(4, 4, QImage::Format_ARGB32_Premultiplied);
  SafeFreeBitmap(c);
  EXPECT_EQ(c, nullptr);
}

TEST_F(BitmapsTest, SetBmpCanvasSize) {
  struct Case {
    const char* name;
    int32_t w, h;
    bool growOnly;
    QSize want;
  };
  const Case cases[] = {
      {"width over the limit", 4961, 10, false, {100, 50}},
      {"height over the limit", 10, 4961, true, {100, 50}},
      {"zero", 0, 10, false, {100, 50}},
      {"negative", 10, -1, false, {100, 50}},
      {"exact size", 30, 70, false, {30, 70}},
      {"the limit itself", 4960, 1, false, {4960, 1}},
      {"grow-only never shrinks", 60, 20, true, {100, 50}},
      {"grow-only takes the larger side each way", 200, 20, true, {200, 50}},
      {"grow-only in both", 120, 90, true, {120, 90}},
  };
  for (const Case& c : cases) {
    QImage img = filled(100, 50, qRgba(255, 0, 0, 255));
    setBmpCanvasSize(&img, c.w, c.h, c.growOnly);
    EXPECT_EQ(img.size(), c.want) << c.name;
    // The size tells the two outcomes apart. A refused or needless resize leaves the pixels alone;
    // a real one starts transparent and does not carry the old picture over.
    if (img.size() == QSize(100, 50)) {
      EXPECT_EQ(img.pixel(0, 0), qRgba(255, 0, 0, 255)) << c.name << ": untouched";
    } else {
      EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
      EXPECT_EQ(img.pixel(0, 0), 0u) << c.name << ": starts transparent";
      EXPECT_EQ(img.pixel(img.width() - 1, img.height() - 1), 0u) << c.name;
    }
  }
  QImage same = filled(30, 70, qRgba(1, 2, 3, 255));
  // QImage changes its cache key when its pixels are altered or replaced, so an equal key shows
  // that a resize to the same size did not even reallocate.
  const qint64 key = same.cacheKey();
  setBmpCanvasSize(&same, 30, 70, false);
  EXPECT_EQ(same.cacheKey(), key);
  // A null image counts as 0 x 0, so grow-only takes both requested sides.
  QImage empty;
  setBmpCanvasSize(&empty, 8, 9, true);
  EXPECT_EQ(empty.size(), QSize(8, 9));
  setBmpCanvasSize(nullptr, 8, 9, true);
}

TEST_F(BitmapsTest, ABitmapInUseIsNotResized) {
  TLogCapture log;
  QImage img = filled(40, 30, qRgba(0, 0, 255, 255));
  {
    QPainter p(&img);
    // While a painter is active on the image, its buffer must not be replaced, because the painter
    // would go on drawing into the old one.
    setBmpCanvasSize(&img, 200, 100, false);
    EXPECT_EQ(img.size(), QSize(40, 30));
    p.fillRect(0, 0, 1, 1, Qt::green);  // the painter still works on the old pixels
  }
  // Green here shows that the painter's buffer is still the one the image owns; the refusal is
  // reported only in the log.
  EXPECT_EQ(img.pixel(0, 0), qRgba(0, 255, 0, 255));
  EXPECT_EQ(log.On("document_fill"), std::vector<std::string>{"setBmpCanvasSize SetSize fail w=200 h=100"});
}

// A 4 x 4 icon on white: the top-left pixel is the reference.
QImage sampleIcon(QRgb background) {
  QImage icon(4, 4, QImage::Format_ARGB32_Premultiplied);
  icon.fill(background);
  // All three channels differ by 5 and the pixel still counts as background, so differences are
  // judged per channel and not added up. The next pixel differs by 6 in green alone, which is
  // enough.
  icon.setPixel(1, 1, qRgb(250, 250, 250));  // 5 from white: background
  icon.setPixel(2, 1, qRgb(255, 249, 255));  // 6 from white: glyph
  icon.setPixel(1, 2, qRgb(0, 0, 0));
  icon.setPixel(3, 3, qRgb(255, 255, 0));    // blue differs
  return icon;
}

TEST_F(BitmapsTest, TintingRecoloursWhatDiffersFromTheTopLeftPixel) {
  const QImage icon = sampleIcon(qRgb(255, 255, 255));
  // Twice the icon's size, so each icon pixel becomes a 2 x 2 block and the loop below finds its
  // source at x / 2, y / 2. Smoothing would blend the block edges and break the exact comparison.
  QImage target = filled(8, 8, 0);
  {
    QPainter p(&target);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);  // the routine turns it off
    drawIcoBitmapTinted(&p, &icon, 0xFF00AA00u, 0xFFFF0000u, 0, 0, 8, 8);
  }
  const bool glyph[4][4] = {{0, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}};  // [y][x]
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(target.pixel(x, y), glyph[y / 2][x / 2] ? 0xFF00AA00u : 0u) << x << "," << y;

  // A dark background with a light glyph; a colour with alpha is stored premultiplied.
  QImage inverse(2, 2, QImage::Format_ARGB32_Premultiplied);
  inverse.fill(qRgb(0, 0, 0));
  inverse.setPixel(1, 1, qRgb(255, 255, 255));
  QImage t2 = filled(2, 2, 0);
  {
    QPainter p(&t2);
    drawIcoBitmapTintedRectSimple(&p, &inverse, 0x80FF0000u, TRectF{0, 0, 2, 2});
  }
  EXPECT_EQ(t2.pixel(0, 0), 0u);
  EXPECT_EQ(qAlpha(t2.pixel(1, 1)), 0x80);
  // QImage::pixel converts a premultiplied pixel back, so the stored value is read from the scan
  // line instead: 0x80FF0000 is kept as 0x80800000.
  EXPECT_EQ(reinterpret_cast<const QRgb*>(t2.constScanLine(1))[1], qPremultiply(0x80FF0000u));
}

TEST_F(BitmapsTest, TintingDrawsNothingWithoutTargetOrIconOrRoom) {
  QImage icon(2, 2, QImage::Format_ARGB32_Premultiplied);  // all glyph but the top-left pixel
  icon.fill(qRgb(0, 0, 0));
  icon.setPixel(0, 0, qRgb(255, 255, 255));
  const QImage nullIcon, empty = filled(8, 8, 0);
  auto drawnAt = [&](float left, bool asRect) {
    QImage target = empty;
    QPainter p(&target);
    if (asRect)
      drawIcoBitmapTintedRect(&p, &icon, 0xFF000000u, 0, TRectF{left, 0, left + 2, 2});
    else
      drawIcoBitmapTinted(&p, &icon, 0xFF000000u, 0, left, 0, 2, 2);
    // Painting has to end before the target is compared and returned. Comparing with the blank
    // image then tells whether a single pixel was drawn.
    p.end();
    return target != empty;
  };
  // The target is 8 wide, so the rounded left edge must be below 7. The half goes to the even
  // neighbour, 6.
  EXPECT_TRUE(drawnAt(6.5f, false));  // 6.5 rounds to 6, left of the width - 1
  EXPECT_FALSE(drawnAt(6.6f, false));  // 7 is not
  EXPECT_TRUE(drawnAt(6.4f, true));
  EXPECT_FALSE(drawnAt(7, true));

  QImage target = empty;
  QPainter p(&target);
  drawIcoBitmapTinted(&p, nullptr, 0xFF000000u, 0, 0, 0, 8, 8);
  drawIcoBitmapTinted(nullptr, &icon, 0xFF000000u, 0, 0, 0, 8, 8);
  drawIcoBitmapTinted(&p, &nullIcon, 0xFF000000u, 0, 0, 0, 8, 8);
  p.end();
  EXPECT_EQ(target, empty);
  // This painter was never started on a device, which must be handled like a null painter: the
  // call returns without drawing.
  QPainter inactive;
  drawIcoBitmapTinted(&inactive, &icon, 0xFF000000u, 0, 0, 0, 8, 8);
}

TEST_F(BitmapsTest, DownscaleAveragesExactly) {
  // Plain ARGB32, so the test's pixel values are stored as written.
  QImage four(4, 4, QImage::Format_ARGB32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) four.setPixel(x, y, qRgba(10 * x + 40 * y, 3 * x, 200, 100 + x + y));
  // Each target pixel averages a block of 2 x 2 source pixels, channel by channel. The division
  // drops the fraction: green 6 / 4 gives 1 in the first block and 30 / 4 gives 7 in the last.
  auto half = downscaleBitmap(&four, 2, 2);
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->format(), QImage::Format_ARGB32);
  auto raw = [](const QImage& img, int x, int y) { return reinterpret_cast<const QRgb*>(img.constScanLine(y))[x]; };
  // Block (0,0) holds x 0..1, y 0..1: red (0+10+40+50)/4 = 25, green (0+3+0+3)/4 = 1, alpha (100+101+101+102)/4.
  EXPECT_EQ(raw(*half, 0, 0), qRgba(25, 1, 200, 101));
  EXPECT_EQ(raw(*half, 1, 1), qRgba((100 + 110 + 140 + 150) / 4, (6 + 9 + 6 + 9) / 4, 200, 105));

  QImage three(3, 3, QImage::Format_ARGB32);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) three.setPixel(x, y, qRgba(x * 3 + y * 30, 0, 0, 255));
  // Three does not divide by two. The bounds i * 3 / 2 are 0, 1 and 3, so the first row and column
  // cover one source line and the second two, and the divisor varies from 1 to 4 pixels.
  auto two = downscaleBitmap(&three, 2, 2);
  // Rows and columns split 0 | 1..2.
  EXPECT_EQ(raw(*two, 0, 0), qRgba(0, 0, 0, 255));
  EXPECT_EQ(raw(*two, 1, 0), qRgba((3 + 6) / 2, 0, 0, 255));
  EXPECT_EQ(raw(*two, 0, 1), qRgba((30 + 60) / 2, 0, 0, 255));
  EXPECT_EQ(raw(*two, 1, 1), qRgba((33 + 36 + 63 + 66) / 4, 0, 0, 255));

  QImage column(1, 2, QImage::Format_ARGB32);
  column.setPixel(0, 0, qRgba(10, 20, 30, 255));
  column.setPixel(0, 1, qRgba(50, 60, 70, 255));
  // Two rows spread over four leave half a source row for each target row. Each still has to take
  // a whole one, in the order 0, 0, 1, 1, as an average over no rows would divide by zero.
  auto taller = downscaleBitmap(&column, 1, 4);  // every target row covers one source row
  ASSERT_NE(taller, nullptr);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(raw(*taller, 0, y), y < 2 ? qRgba(10, 20, 30, 255) : qRgba(50, 60, 70, 255));

  // The null image has no pixels to average, and RGB888 packs three bytes per pixel, so it cannot
  // be read as 32-bit words. Both give a null result, as do a null pointer and sizes of zero or
  // less.
  const QImage empty, rgb888(4, 4, QImage::Format_RGB888);
  EXPECT_EQ(downscaleBitmap(nullptr, 2, 2), nullptr);
  EXPECT_EQ(downscaleBitmap(&four, 0, 2), nullptr);
  EXPECT_EQ(downscaleBitmap(&four, 2, -1), nullptr);
  EXPECT_EQ(downscaleBitmap(&empty, 2, 2), nullptr);
  EXPECT_EQ(downscaleBitmap(&rgb888, 2, 2), nullptr);
}

// 4200 x 4100 white pixels sum to 255 x 17,220,000, beyond 32 bits.
TEST_F(BitmapsTest, DownscaleSumsInSixtyFourBits) {
  const QImage big = filled(4200, 4100, qRgba(255, 255, 255, 255));
  // One target pixel collects the whole image: 4,391,100,000 per channel. Wrapped to 32 bits that
  // would be 96,132,704, and the average would come out as 5 instead of 255.
  auto one = downscaleBitmap(&big, 1, 1);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->pixel(0, 0), qRgba(255, 255, 255, 255));
}

}  // namespace
