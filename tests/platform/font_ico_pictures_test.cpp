// The embedded icon pictures: every key has one, and each is a usable one-colour glyph.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>

#include "page/model/font_ico.h"
#include "platform/font_ico_pictures.h"

namespace {

// Compares colour channels only and ignores alpha. A difference of 5 still counts as the same
// colour, 6 does not.
bool farFrom(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) > 5 || std::abs(qGreen(a) - qGreen(b)) > 5 || std::abs(qBlue(a) - qBlue(b)) > 5;
}

TEST(FontIcoPictures, EveryKeyHasAOneColourGlyph) {
  InitFontIcoPictures();
  ASSERT_NE(g_fontIco, nullptr);
  ASSERT_EQ(g_fontIco->count(), 720);
  for (int32_t i = 0; i < g_fontIco->count(); ++i) {
    const PTFontIcoUnit unit = g_fontIco->getFontIcoByIndex(i);
    ASSERT_NE(unit->ico, nullptr) << unit->class_name;
    const QImage& ico = *unit->ico;
    EXPECT_EQ(ico.size(), QSize(32, 32)) << unit->class_name;
    EXPECT_EQ(ico.format(), QImage::Format_ARGB32_Premultiplied);
    // The corner stands for the background. qRgb() has full alpha, so a transparent corner fails
    // as well.
    const QRgb background = ico.pixel(0, 0);
    EXPECT_EQ(background, qRgb(255, 255, 255)) << unit->class_name;
    // More than 10 glyph pixels rule out a blank picture, and none on the outer ring shows that
    // the glyph is not cut off.
    int glyph = 0, onBorder = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        if (farFrom(ico.pixel(x, y), background)) {
          ++glyph;
          if (x == 0 || y == 0 || x == 31 || y == 31) ++onBorder;
        }
    EXPECT_GT(glyph, 10) << unit->class_name;
    EXPECT_EQ(onBorder, 0) << unit->class_name;
  }
  // Both spellings must lead to the same unit, so the pointers are compared.
  EXPECT_EQ(g_fontIco->getFontIco("fa-angle-down"), g_fontIco->getFontIco("angle_down"));
  EXPECT_NE(g_fontIco->getFontIco("fa-angle-down")->ico, nullptr);
  FinalizeFontIco();
  EXPECT_EQ(g_fontIco, nullptr);
}

}  // namespace
