// Text measuring and drawing through the Qt engine with the machine's real fonts.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <thread>

#include "page/model/canvas_text_safe.h"
#include "page/model/text_fit.h"
#include "platform/qt_text_engine.h"
#include "support/text_fit_reference.h"

namespace {

class QtTextEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitCanvasTextSafe();
    InstallQtTextEngine();
  }
  void TearDown() override {
    FinalizeCanvasTextSafe();
    // InstallTextEngine changes state that outlives the fixture, so the Qt engine is taken out
    // again for whatever test runs next.
    InstallTextEngine(nullptr);
  }
  static QImage surface(int w = 300, int h = 200) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    return img;
  }
};

TEST_F(QtTextEngineTest, PageFamiliesResolveToAnInstalledFont) {
  for (const char* family : {"宋体", "黑体", ""})
    EXPECT_EQ(QFontInfo(MakeTextQFont({family, 16})).family(), QStringLiteral("WenQuanYi Zen Hei")) << family;
  EXPECT_EQ(QFontInfo(MakeTextQFont({"DejaVu Sans", 16})).family(), QStringLiteral("DejaVu Sans"));
  // A plain QFont resolves the same way, so the replacement does not depend on MakeTextQFont.
  EXPECT_EQ(QFontInfo(QFont(QString::fromUtf8("宋体"))).family(), QStringLiteral("WenQuanYi Zen Hei"));
}

TEST_F(QtTextEngineTest, SizesArePixels) {
  const QFont whole = MakeTextQFont({"", 16, true, true, true, true});
  EXPECT_EQ(whole.pixelSize(), 16);
  EXPECT_TRUE(whole.bold() && whole.italic() && whole.underline() && whole.strikeOut());
  EXPECT_EQ(whole.hintingPreference(), QFont::PreferNoHinting);
  // QFont holds pixel sizes as whole numbers, so a fractional size is kept in points: 10.5 * 72 /
  // 96 = 7.875.
  EXPECT_DOUBLE_EQ(MakeTextQFont({"", 10.5f}).pointSizeF(), 7.875);

  // The painter's device does not change a measurement.
  QImage a = surface(), b = surface();
  // 7000 dots per metre is about 178 dpi. A font sized in points would grow with it if the
  // painter's device were consulted.
  b.setDotsPerMeterX(7000);
  b.setDotsPerMeterY(7000);
  QPainter pa(&a), pb(&b);
  for (float size : {12.f, 10.5f}) {
    pa.setFont(MakeTextQFont({"宋体", size}));
    pb.setFont(MakeTextQFont({"宋体", size}));
    EXPECT_EQ(TextFontOfPainter(&pa), (TTextFont{"WenQuanYi Zen Hei", size}));
    EXPECT_EQ(SafeTextWidth(&pa, "记账凭证 Voucher"), SafeTextWidth(&pb, "记账凭证 Voucher")) << size;
  }
  // Qt makes its fonts in whole pixels: a fractional size measures as a neighbouring whole one.
  pa.setFont(MakeTextQFont({"宋体", 10}));
  const float w10 = SafeTextWidth(&pa, "记账凭证");
  pa.setFont(MakeTextQFont({"宋体", 10.5f}));
  const float w105 = SafeTextWidth(&pa, "记账凭证");
  pa.setFont(MakeTextQFont({"宋体", 11}));
  const float w11 = SafeTextWidth(&pa, "记账凭证");
  EXPECT_TRUE(w105 == w10 || w105 == w11) << w10 << " " << w105 << " " << w11;
  // Sizes 10 and 11 must differ, or the check above would hold for any result that repeats one
  // width.
  EXPECT_LT(w10, w11);
}

TEST_F(QtTextEngineTest, MeasuresAndWraps) {
  QImage img = surface();
  QPainter p(&img);
  p.setFont(MakeTextQFont({"宋体", 16}));
  EXPECT_GT(SafeTextWidth(&p, "青禾簿"), 30);
  EXPECT_EQ(SafeTextWidth(&p, ""), 0);

  const std::string text = "会计凭证 accounting voucher 记账 ledger 总账";
  // The rectangles go in as the box to wrap in and come back as the extent of the text, so wide
  // and narrow hold results after the calls.
  TRectF wide{0, 0, 1000, 1000}, narrow{0, 0, 120, 1000};
  SafeMeasureText(&p, wide, text, true, 0, ta_leading, ta_leading);
  SafeMeasureText(&p, narrow, text, true, 0, ta_leading, ta_leading);
  EXPECT_GT(narrow.Height(), 2 * wide.Height());
  EXPECT_LE(narrow.Width(), 120);
  EXPECT_GT(wide.Width(), 120);
  // A box of no width still lays every character out, one or so per line.
  TRectF none{0, 0, -5, 10};
  SafeMeasureText(&p, none, "记账 ab", true, 0, ta_leading, ta_leading);
  // Four visible characters at about one per line need more than three times the height of the
  // single wide line.
  EXPECT_GT(none.Height(), 3 * wide.Height());
}

TEST_F(QtTextEngineTest, FillTextDrawsExactlyWhatDrawTextDraws) {
  const TRectF r{10, 10, 250, 150};
  QImage drawn = surface();
  {
    QPainter p(&drawn);
    p.setFont(MakeTextQFont({"黑体", 18}));
    p.setBrush(QColor(200, 30, 30));
    SafeDrawText(&p, r, "科目余额 balance", true, 0.8f, ta_center, ta_center);
  }
  EXPECT_NE(drawn, surface());
  // The same pixels are expected whatever flags holds, down to all bits set.
  for (uint32_t flags : {0u, 1u, 2u, 0xFFFFFFFFu}) {
    QImage filled = surface();
    QPainter p(&filled);
    p.setFont(MakeTextQFont({"黑体", 18}));
    p.setBrush(QColor(200, 30, 30));
    SafeFillText(&p, r, "科目余额 balance", true, 0.8f, flags, ta_center, ta_center);
    // The painter still lives in this scope, so it is ended before the image is compared.
    p.end();
    EXPECT_EQ(filled, drawn) << flags;
  }
}

TEST_F(QtTextEngineTest, DrawsInTheBrushColourPlacedByTheAlignment) {
  QImage img = surface(200, 60);
  {
    QPainter p(&img);
    p.setFont(MakeTextQFont({"", 20}));
    p.setBrush(QColor(0, 0, 255));
    SafeDrawText(&p, TRectF{0, 0, 200, 60}, "账", false, 1, ta_trailing, ta_leading);
  }
  int left = 200, blue = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = img.pixel(x, y);
      // Counts nearly pure ink only. White has red at 255 and fails the second test, as do pale
      // edge tones, so left marks the solid part of the glyph.
      if (qBlue(c) > 200 && qRed(c) < 60) ++blue, left = std::min(left, x);
      // Blue blended over white keeps blue at 255 while red falls, so grey antialiasing passes and
      // a reddish subpixel fringe would fail.
      ASSERT_GE(qBlue(c), qRed(c)) << "blue ink on white only";
    }
  EXPECT_GT(blue, 10);
  EXPECT_GT(left, 170);  // at the right edge
}

// The bisection of fitTextToWidth cuts where the character scan cuts, with real glyphs.
TEST_F(QtTextEngineTest, FittingAgreesWithTheCharacterScan) {
  // The texts are chosen to upset a width estimate: very narrow beside very wide letters,
  // characters that take two UTF-16 units, ligature and kerning pairs, and a long line that starts
  // thin and ends wide.
  const std::vector<std::string> texts = {
      "记账凭证打印测试", "Accounting voucher, printed 2024-01-31", "科目 Account 余额 balance ¥1,234.56",
      "iiiiiiiiiiWWWWWWWWWW", "青𠀀禾𠀁簿", "fi fl ffi AV To",
      std::string(40, 'i') + "记账凭证 Accounting voucher printed on 2024-01-31, 银行存款 bank deposit " +
          std::string(30, 'W')};
  for (const std::string& t : texts)
    for (float size : {12.f, 14.5f, 20.f})
      for (float maxWidth : {0.f, 20.f, 55.f, 100.f, 170.f, 400.f}) {
        float w1, h1, w2, h2;
        ASSERT_EQ(fitTextToWidth(t, size, size > 15, maxWidth, w1, h1),
                  ReferenceFitTextToWidth(t, size, size > 15, maxWidth, w2, h2))
            << t << " " << size << " " << maxWidth;
        // Exact equality is intended: both ways must end on the same cut and measure the same
        // string.
        EXPECT_EQ(w1, w2);
        EXPECT_EQ(h1, h2);
      }
}

TEST_F(QtTextEngineTest, ThreadsGetWhatOneThreadGetsAlone) {
  const std::vector<std::string> texts = {"记账凭证", "Voucher 2024", "科目余额表 balance", "总账 ledger 明细账"};
  auto run = [&](std::vector<float>& widths, QImage& image) {
    image = surface(400, 200);
    QPainter p(&image);
    p.setFont(MakeTextQFont({"宋体", 15}));
    p.setBrush(QColor(20, 20, 20));
    float y = 0;
    for (int round = 0; round < 5; ++round)
      for (const std::string& t : texts) {
        widths.push_back(SafeTextWidth(&p, t));
        float w, h;
        // Folds the length of the fitted text, its width and its height into one number, so a
        // difference in one of them shows up in the comparison.
        widths.push_back(fitTextToWidth(t, 13, false, 60, w, h).size() + w + h);
        SafeDrawText(&p, TRectF{0, y, 400, y + 40}, t, true, 1, ta_leading, ta_leading);
        // The rows step by 9 up to 153 and then return to 0, so the last two of the 20 draws land
        // on earlier text and the drawing order shows in the pixels.
        y = y > 150 ? 0 : y + 9;
      }
  };
  std::vector<float> alone;
  QImage aloneImage;
  run(alone, aloneImage);
  // Both vectors get their full size before a thread starts. The references handed to run stay
  // valid, and a thread writes only to its own slot, so no lock is needed here.
  std::vector<std::vector<float>> widths(4);
  std::vector<QImage> images(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { run(widths[i], images[i]); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(widths[i], alone) << i;
    EXPECT_EQ(images[i], aloneImage) << i;
  }
}

}  // namespace
