// The Qt raster surface: exact pixels for shapes and images, text from the face's own
// bytes (boxes of a synthetic font, so coverage is exact), synthetic styles, rotation.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <climits>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "support/test_paths.h"
#include "platform/qt_raster_surface.h"

namespace {

const TRasterColor kWhite{255, 255, 255}, kBlack{0, 0, 0}, kRed{255, 0, 0}, kRgbBlue{0, 0, 255};

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Glyph boxes in 1/1000 em: "A" (20, 0)–(480, 700) advance 500, "B" (40, 0)–(560, 700) advance 600,
// .notdef (50, 0)–(450, 700); "中" (100, −100)–(900, 800).
const std::vector<uint8_t>& SyntheticFace() {
  static const std::vector<uint8_t> face = ReadFile(std::string(QhTestSourceDir()) + "/tests/fixtures/qh_synthetic.ttf");
  return face;
}

struct TPixels {
  int32_t W = 0, H = 0;
  std::vector<uint8_t> Rgb;
  explicit TPixels(const TRasterSurface& s) : W(s.Width()), H(s.Height()), Rgb(s.ReadRgb()) {}
  TRasterColor At(int32_t x, int32_t y) const {
    const std::size_t i = (std::size_t(y) * std::size_t(W) + std::size_t(x)) * 3;
    return {Rgb[i], Rgb[i + 1], Rgb[i + 2]};
  }
  // Pixels not white, and their bounding box (right and bottom excluded).
  int Count(TRasterBox* bounds = nullptr) const {
    int n = 0;
    TRasterBox b{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        if (!(At(x, y) == kWhite)) {
          ++n;
          b = {std::min(b.Left, x), std::min(b.Top, y), std::max(b.Right, x + 1), std::max(b.Bottom, y + 1)};
        }
    if (bounds) *bounds = b;
    return n;
  }
  bool OnlyTwoColours(TRasterColor ink) const {
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        if (!(At(x, y) == kWhite) && !(At(x, y) == ink)) return false;
    return true;
  }
};

TRasterText TextRun(std::string_view text, int32_t em, TRasterPoint baseline) {
  TRasterText run;
  run.FaceData = SyntheticFace().data();
  run.FaceSize = SyntheticFace().size();
  run.EmPixels = em;
  run.Antialias = false;
  run.Color = kBlack;
  run.Text = text;
  run.Baseline = baseline;
  run.Pivot = baseline;
  return run;
}

// The suite's one QGuiApplication comes from the shared GUI test environment.
class RasterSurface : public testing::Test {};

}  // namespace

TEST_F(RasterSurface, StartsWhiteAndReadsBackPackedRows) {
  const auto s = CreateQtRasterSurface(7, 3);
  EXPECT_EQ(s->Width(), 7);
  EXPECT_EQ(s->Height(), 3);
  const TPixels px(*s);
  EXPECT_EQ(px.Rgb, std::vector<uint8_t>(7 * 3 * 3, 255));
  s->FillRect({6, 2, 7, 3}, TRasterColor{1, 2, 3});
  const auto rgb = s->ReadRgb();
  EXPECT_EQ(std::vector<uint8_t>(rgb.end() - 3, rgb.end()), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_THROW(CreateQtRasterSurface(0, 5), std::runtime_error);
}

TEST_F(RasterSurface, RectanglesCoverTheirBoxExactly) {
  struct {
    const char* name;
    TRasterBox box;
    int count;
    TRasterBox bounds;
  } cases[] = {
      {"10 x 10", {3, 4, 13, 14}, 100, {3, 4, 13, 14}},
      {"empty", {5, 5, 5, 9}, 0, {}},
      {"reversed", {9, 9, 5, 5}, 0, {}},
      {"extreme coordinates", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 20 * 20, {0, 0, 20, 20}},
      {"partly outside", {-5, 15, 3, 100}, 3 * 5, {0, 15, 3, 20}},
  };
  for (const auto& c : cases) {
    const auto s = CreateQtRasterSurface(20, 20);
    s->FillRect(c.box, kRed);
    const TPixels px(*s);
    TRasterBox bounds;
    EXPECT_EQ(px.Count(&bounds), c.count) << c.name;
    if (c.count) {
      EXPECT_EQ(bounds, c.bounds) << c.name;
    }
    EXPECT_TRUE(px.OnlyTwoColours(kRed)) << c.name;
  }
}

TEST_F(RasterSurface, OutlinesAreAliasedWithTheirPenWidth) {
  {  // a one-pixel outline lies on the box's last pixels; the inside stays white
    const auto s = CreateQtRasterSurface(20, 20);
    s->OutlineRect({2, 3, 12, 9}, kRgbBlue, 1);
    const TPixels px(*s);
    TRasterBox bounds;
    EXPECT_EQ(px.Count(&bounds), 2 * 10 + 2 * 4);
    EXPECT_EQ(bounds, (TRasterBox{2, 3, 12, 9}));
    EXPECT_TRUE(px.At(5, 5) == kWhite);
  }
  for (const int pen : {1, 3}) {  // a horizontal line is pen pixels thick
    const auto s = CreateQtRasterSurface(40, 20);
    s->Line({5, 10}, {30, 10}, kBlack, pen);
    const TPixels px(*s);
    int rows = 0;
    for (int y = 0; y < 20; ++y) rows += px.At(15, y) == kBlack;
    EXPECT_EQ(rows, pen);
    EXPECT_TRUE(px.OnlyTwoColours(kBlack));
  }
  {  // ellipses and polygons, filled or outlined, never blend with the background
    const auto s = CreateQtRasterSurface(60, 60);
    s->FillEllipse({5, 5, 30, 25}, kRed);
    s->OutlineEllipse({5, 30, 30, 55}, kRed, 2);
    s->FillPolygon({{35, 5}, {55, 10}, {40, 28}}, kRed);
    s->OutlinePolygon({{35, 35}, {55, 40}, {40, 55}}, false, kRed, 1);
    const TPixels px(*s);
    EXPECT_TRUE(px.OnlyTwoColours(kRed));
    EXPECT_TRUE(px.At(17, 15) == kRed);    // inside the filled ellipse
    EXPECT_TRUE(px.At(17, 42) == kWhite);  // inside the outlined one
  }
  {  // an open polyline leaves its closing edge undrawn, a closed one draws it
    for (const bool closed : {false, true}) {
      const auto s = CreateQtRasterSurface(30, 30);
      s->OutlinePolygon({{5, 5}, {25, 5}, {25, 25}}, closed, kBlack, 1);
      EXPECT_EQ(TPixels(*s).At(15, 15) == kBlack, closed);
    }
  }
}

TEST_F(RasterSurface, ImagesStretchWithoutSmoothingAndSkipTheKeyColour) {
  const std::vector<uint8_t> image = {255, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 255};  // red blue / white blue
  const auto s = CreateQtRasterSurface(20, 10);
  s->FillRect({0, 0, 20, 10}, kBlack);
  s->DrawImage(image.data(), 2, 2, {2, 1, 12, 9}, TRasterColor{255, 255, 255});
  const TPixels px(*s);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      TRasterColor want = kBlack;
      if (x >= 2 && x < 12 && y >= 1 && y < 9) want = x < 7 ? (y < 5 ? kRed : kBlack) : kRgbBlue;
      ASSERT_TRUE(px.At(x, y) == want) << x << "," << y;
    }
  // A box far larger than the surface draws its visible part only.
  s->DrawImage(image.data(), 2, 2, {-1000000000, -1000000000, 1000000010, 1000000005}, std::nullopt);
  EXPECT_TRUE(TPixels(*s).At(0, 0) == kRed);
}

TEST_F(RasterSurface, TextComesFromTheFaceBytesAtItsEmSize) {
  {  // "A" at 100 px: 20..480 and 0..700 thousandths; "B" follows after the advance of A
    const auto s = CreateQtRasterSurface(200, 120);
    s->DrawText(TextRun("AB", 100, {10, 100}));
    const TPixels px(*s);
    TRasterBox bounds;
    px.Count(&bounds);
    EXPECT_EQ(bounds, (TRasterBox{12, 30, 116, 100}));
    EXPECT_TRUE(px.At(40, 50) == kBlack);
    EXPECT_TRUE(px.At(59, 50) == kWhite);  // the gap between the two boxes
    EXPECT_TRUE(px.OnlyTwoColours(kBlack));
  }
  {  // characters the face lacks all draw its .notdef, never another font's glyph
    const auto draw = [](std::string_view text) {
      const auto s = CreateQtRasterSurface(60, 60);
      s->DrawText(TextRun(text, 50, {5, 50}));
      return s->ReadRgb();
    };
    const auto missing = draw("青");
    EXPECT_EQ(missing, draw("禾"));
    EXPECT_NE(missing, draw("中"));
  }
  {  // antialiasing on gives intermediate tones at fractional edges, in the same place
    const auto draw = [](bool antialias, TRasterBox& bounds) {
      const auto s = CreateQtRasterSurface(120, 60);
      TRasterText run = TextRun("AB", 33, {5, 50});
      run.Antialias = antialias;
      s->DrawText(run);
      const TPixels px(*s);
      px.Count(&bounds);
      return px.OnlyTwoColours(kBlack);
    };
    TRasterBox aliased, smooth;
    EXPECT_TRUE(draw(false, aliased));
    EXPECT_FALSE(draw(true, smooth));
    EXPECT_NEAR(smooth.Left, aliased.Left, 1);
    EXPECT_NEAR(smooth.Right, aliased.Right, 1);
    EXPECT_NEAR(smooth.Top, aliased.Top, 1);
    EXPECT_NEAR(smooth.Bottom, aliased.Bottom, 1);
  }
}

TEST_F(RasterSurface, SyntheticBoldItalicAndRotation) {
  const auto bounds = [](const TRasterText& run) {
    const auto s = CreateQtRasterSurface(300, 300);
    s->DrawText(run);
    TRasterBox b;
    TPixels(*s).Count(&b);
    return b;
  };
  const TRasterText plain = TextRun("A", 96, {100, 200});
  const TRasterBox regular = bounds(plain);
  EXPECT_EQ(regular, (TRasterBox{102, 133, 146, 200}));  // 1.92..46.08 and 67.2 px high, pixel centres in

  TRasterText bold = plain;
  bold.Bold = true;
  const TRasterBox heavy = bounds(bold);
  EXPECT_LT(heavy.Left, regular.Left);  // a stroke of 1/24 em around the outline
  EXPECT_GT(heavy.Right, regular.Right);

  TRasterText italic = plain;
  italic.Italic = true;
  const TRasterBox slanted = bounds(italic);
  EXPECT_EQ(slanted.Bottom, regular.Bottom);
  EXPECT_EQ(slanted.Left, regular.Left);          // the baseline stays
  EXPECT_NEAR(slanted.Right, regular.Right + 14, 1);  // the top moves right by 0.2126 × 67.2

  TRasterText turned = plain;
  turned.AngleDeg = 90;  // counter-clockwise about the baseline start: the run reads upward
  const TRasterBox up = bounds(turned);
  EXPECT_EQ(up, (TRasterBox{33, 154, 100, 198}));
  turned.Pivot = {150, 200};  // the baseline start now lies 50 px left of the pivot
  const TRasterBox moved = bounds(turned);
  EXPECT_EQ(moved.Left - up.Left, 50);
  EXPECT_EQ(moved.Top - up.Top, 50);
}

TEST_F(RasterSurface, CollectionFaceOnAWorkerThread) {
  // A collection's first face, drawn on a worker thread, equals the same run drawn here.
  const std::vector<uint8_t> zenhei = ReadFile("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc");
  ASSERT_FALSE(zenhei.empty());
  const auto draw = [&] {
    const auto s = CreateQtRasterSurface(120, 60);
    TRasterText run = TextRun("青禾簿", 32, {4, 40});
    run.FaceData = zenhei.data();
    run.FaceSize = zenhei.size();
    s->DrawText(run);
    return s->ReadRgb();
  };
  std::vector<uint8_t> rgb;
  std::thread worker([&] { rgb = draw(); });
  worker.join();
  EXPECT_EQ(rgb, draw());
  int dark = 0;
  for (std::size_t i = 0; i < rgb.size(); i += 3) dark += rgb[i] == 0;
  EXPECT_GT(dark, 200);
}
