// The page rasteriser: device numbers through a recording surface, the watermark layer
// and bitmap, pixel limits, and the reference pixel cases on the Qt surface.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "pdf/pdf_bands.h"
#include "pdf/pdf_encode.h"
#include "pdf/pdf_fonts.h"
#include "pdf/pdf_raster.h"
#include "pdf/rgb_image.h"
#include "pdf_test_util.h"
#include "raster_support.h"
#include "runtime/rounding.h"
#include "support/log_capture.h"

namespace {

TPage PageOf(double w, double h, std::vector<TDrawOp> ops) {
  TPage page(w, h);
  page.Ops = std::move(ops);
  return page;
}

TTextOp FontTextOp(double x, double y, double size, uint8_t style, std::string family, std::string text) {
  TTextOp op;
  op.X = x;
  op.Y = y;
  op.Style = TVEKFont::Create(family, size);
  op.Style.FStyle = style;
  op.Style.FColor = 0xFF102030;
  op.FontKey = NormalizeFontAlias(family);
  op.Text = std::move(text);
  return op;
}

// Points of a text in one of the built-in faces, from its advance widths.
double BuiltinWidth(const std::string& key, const std::string& text, double sizePt) {
  static std::map<std::string, TFontRes> faces;
  TFontRes& res = faces[key];
  if (!res.Face) {
    res.Face = std::make_unique<TVEKPdfFontSubset>();
    res.Face->LoadFromFile(ResolveSystemFontFile(key), 0);
  }
  res.Face->AddChars(text);
  return MeasureTextPt(res, text, sizePt);
}

struct TPixels {
  TPdfBitmap Bitmap;
  TRasterColor At(int32_t x, int32_t y) const {
    const std::size_t i = (std::size_t(y) * std::size_t(Bitmap.Width) + std::size_t(x)) * 3;
    return {Bitmap.Rgb[i], Bitmap.Rgb[i + 1], Bitmap.Rgb[i + 2]};
  }
  int Count(TRasterColor c) const {
    int n = 0;
    for (int32_t y = 0; y < Bitmap.Height; ++y)
      for (int32_t x = 0; x < Bitmap.Width; ++x) n += At(x, y) == c;
    return n;
  }
};

const TRasterColor kWhite{255, 255, 255}, kBlack{0, 0, 0};

}  // namespace

TEST(PdfRaster, DeviceNumbersOfEveryOperation) {
  TRecordingSurfaces surfaces;
  TVEKPdfDocument doc;
  doc.AddPage();
  doc.DrawImageData(0, 0, 0, 1, 1, WritePngRgb(2, 1, {255, 255, 255, 9, 9, 9}), "png", true);
  doc.DrawImageData(0, 0, 0, 1, 1, WritePngRgb(1, 1, {1, 2, 3}), "png", false);
  doc.DrawImageData(0, 0, 0, 1, 1, WriteJpegRgb(1, 1, {1, 2, 3}), "jpg", false);
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  // 144 dpi: two pixels a point, so halves of a pixel are exact and go to the even neighbour.
  const TPage page = PageOf(
      200, 100,
      {
          TRectOp{10, 20, 30, 40, 0xFFFF0000, true, 0},
          TRectOp{10.25, 20.25, 30, 40, 0xFF00FF00, false, 0.1},  // 20.5 → 20, 60.5 → 60, pen at least 1
          TRectOp{40, 20, -30, -10, 0xFF0000FF, false, 1.25},     // a negative size is the same box; pen 2.5 → 2
          TLineOp{1.25, 1.75, 1e12, 50, 0xFF000000, 1.75},        // 3.5 → 4; far coordinates saturate
          TLineOp{nan, 0, 1, 1, 0xFF000000, 1},                  // not drawable: skipped
          TEllipseOp{0, 0, 10, 5, 0xFF112233, true, 0},
          TEllipseOp{0, 0, 10, 5, 0xFF112233, false, 3},
          TPolyOp{{{0, 0}, {10, 0}, {5, 5}}, false, true, 0xFF445566, 0},  // filled: always closed
          TPolyOp{{{0, 0}, {10, 0}, {5, 5}}, false, false, 0xFF445566, 2},
          TPolyOp{{}, true, true, 0xFF445566, 0},
          TImageOp{10, 10, 20.25, 0.1, 0},  // height at least 1 pixel; white keyed out as magenta
          TImageOp{10, 10, 5, 5, 1},
          TImageOp{10, 10, 5, 5, 2},   // JPEG: skipped
          TImageOp{10, 10, 5, 5, 3},   // no such image
          TImageOp{10, 10, 5, 5, -1},
          FontTextOp(5, 7.25, 12, 1 | 2, "黑体", "水印"),  // baseline 14.5 → 14, y 200 − 14
          FontTextOp(5, 7, 0.1, 0, "仿宋", "字"),           // em at least 1
      });
  TPdfRasterizer(doc).RenderPageBitmap(page, 0, 144);
  EXPECT_EQ(surfaces.Log.Calls,
            (std::vector<std::string>{
                "Surface 400x200",
                "FillRect 20 80 80 160 #ff0000",
                "OutlineRect 20 80 80 160 #00ff00 pen 1",
                "OutlineRect 20 160 80 180 #0000ff pen 2",
                "Line 2,196 2147483647,100 #000000 pen 4",
                "FillEllipse 0 190 20 200 #112233",
                "OutlineEllipse 0 190 20 200 #112233 pen 1",
                "OutlineEllipse 0 190 20 200 #112233 pen 6",
                "FillPolygon 0,200 20,200 10,190 #445566",
                "OutlinePolygon 0,200 20,200 10,190 #445566 pen 1",
                "Polyline 0,200 20,200 10,190 #445566 pen 4",
                "Image 2x1 20 180 60 181 key #ff00ff",
                "Image 1x1 20 170 30 180",
                "Text \"水印\" em 24 at 10,186 turn 0 about 10,186 bold italic aa #102030",
                "Text \"字\" em 1 at 10,186 turn 0 about 10,186 aa #102030",
            }));
}

TEST(PdfRaster, BandsAtTheirSizeInPointsWhateverTheUnit) {
  TRecordingSurfaces surfaces;
  TVEKPdfDocument doc;
  doc.AddPage(FromPoints(300), FromPoints(200));
  doc.AddPage(FromPoints(300), FromPoints(200));
  TVEKPdfPageBand band = doc.Header();  // 12 units = 9 pt, margin 36 pt
  band.LeftText = "左{page}";
  band.CenterText = " ";
  band.RightText = "共{pages}页";
  band.ShowLine = true;  // not drawn in bitmaps
  doc.SetHeader(band);
  band.LeftText = "";
  band.CenterText = "";
  band.Margin = FromPoints(-10);  // used as it is
  band.Style.FSize = 0;           // 9 pt
  band.RightText = "脚";
  doc.SetFooter(band);
  TPdfRasterizer(doc).RenderPageBitmap(doc.Pages()[1], 1, 144);
  // Header baseline 200 − 36 − 1.8 = 162.2 pt → 400 − 324; right text ends at 300 − 36 pt.
  const double right = 2 * (300 - 36 - BuiltinWidth("song", "共2页", 9));
  const double center = 2 * (300 - BuiltinWidth("song", " ", 9)) / 2;
  const double foot = 2 * (300 + 10 - BuiltinWidth("song", "脚", 9));
  EXPECT_EQ(surfaces.Log.Starting("Text"),
            (std::vector<std::string>{
                "Text \"左2\" em 18 at 72,76 turn 0 about 72,76 aa #000000",
                "Text \" \" em 18 at " + std::to_string(RoundToInt32(center)) + ",76 turn 0 about " +
                    std::to_string(RoundToInt32(center)) + ",76 aa #000000",
                "Text \"共2页\" em 18 at " + std::to_string(RoundToInt32(right)) + ",76 turn 0 about " +
                    std::to_string(RoundToInt32(right)) + ",76 aa #000000",
                "Text \"脚\" em 18 at " + std::to_string(RoundToInt32(foot)) + ",420 turn 0 about " +
                    std::to_string(RoundToInt32(foot)) + ",420 aa #000000",
            }));
  EXPECT_TRUE(surfaces.Log.Starting("Line").empty());
}

TEST(PdfRaster, WatermarkLayerTilesAndBlend) {
  TRecordingSurfaces surfaces;
  TVEKPdfDocument doc;
  doc.AddPage(FromPoints(400), FromPoints(400));
  doc.SetPageMargins(0);
  TVEKPdfWatermark wm = doc.Watermark();
  wm.Style.FSize = FromPoints(20);
  wm.HSpacing = FromPoints(40);
  wm.VSpacing = FromPoints(30);
  doc.SetWatermark(wm);
  doc.SetWatermark(xwmTile, "水印", 0, 0.5f);
  TPdfRasterizer(doc).RenderPageBitmap(doc.Pages()[0], 0, 72);
  // Tiles every 80 and 50 pt about the centre (200, 200); a copy starts half its width
  // left of its tile point with its baseline 0.35 em below. Only copies that reach the
  // surface are drawn: i in −3..3, j in −5..5.
  const double w = BuiltinWidth("hei", "水印", 20);
  std::vector<std::string> expected;
  for (int j = -5; j <= 5; ++j)
    for (int i = -3; i <= 3; ++i)
      expected.push_back("Text \"水印\" em 20 at " + std::to_string(200 + RoundToInt32(80 * i - w / 2)) + "," +
                         std::to_string(200 + RoundToInt32(-(50 * j - 7))) + " turn 0 about 200,200 bold aa #a0a0a0");
  EXPECT_EQ(surfaces.Log.Starting("Text"), expected);
  EXPECT_EQ(surfaces.Log.Starting("Surface"), (std::vector<std::string>{"Surface 400x400", "Surface 400x400"}));
  EXPECT_EQ(surfaces.Log.Starting("Image"), std::vector<std::string>{"Image 400x400 0 0 400 400"});

  // At opacity 0 the layer would change nothing, so none is made.
  surfaces.Log.Calls.clear();
  doc.SetWatermarkOpacity(0);
  TPdfRasterizer(doc).RenderPageBitmap(doc.Pages()[0], 0, 72);
  EXPECT_EQ(surfaces.Log.Calls, std::vector<std::string>{"Surface 400x400"});

  // The watermark bitmap: the area's size, the text faded by the opacity and drawn
  // without antialiasing, 36 pt hei by default, turned about the area's centre.
  surfaces.Log.Calls.clear();
  wm = doc.Watermark();
  wm.Style = TVEKPdfWatermark::Default().Style;
  wm.Style.FSize = 0;
  wm.Style.FFamily = "";
  wm.Kind = xwmCenter;
  wm.AngleDeg = -90;  // normalised to 270
  wm.Opacity = 0.5f;
  doc.SetWatermark(wm);
  doc.SetPageMargins(FromPoints(100));
  const TPdfBitmap mark = TPdfRasterizer(doc).RenderWatermarkBitmap(doc.Pages()[0], 0, 144);
  EXPECT_EQ(mark.Width, 400);
  EXPECT_EQ(mark.Height, 400);
  const double em = 72;  // 36 pt at two pixels a point
  const int32_t tx = RoundToInt32(-std::nearbyint(BuiltinWidth("hei", "水印", em)) / 2 / 2 * 2);
  EXPECT_EQ(surfaces.Log.Starting("Text"),
            std::vector<std::string>{"Text \"水印\" em 72 at " + std::to_string(200 + tx) + "," +
                                     std::to_string(200 + RoundToInt32(0.35 * 36 * 2)) +
                                     " turn 270 about 200,200 bold #d0d0d0"});
}

TEST(PdfRaster, HugePagesRenderWithinThePixelLimit) {
  TRecordingSurfaces surfaces;
  TLogCapture log;
  TVEKPdfDocument doc;
  doc.AddPage(100000, 100000);
  doc.AddPagePaper(pkA3, poPortrait);
  const TPdfBitmap big = TPdfRasterizer(doc).RenderPageBitmap(doc.Pages()[0], 0, 150);
  const uint64_t pixels = uint64_t(big.Width) * uint64_t(big.Height);
  EXPECT_LE(pixels, kMaxImagePixels);
  EXPECT_GT(pixels, kMaxImagePixels / 100 * 99);  // the largest resolution that fits
  EXPECT_EQ(big.Rgb.size(), pixels * 3);
  const auto lines = log.On("PDF");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("page=1 size=75000x75000pt dpi=150"), std::string::npos) << lines[0];

  // A3 at 300 dpi is an ordinary page: full resolution, nothing logged.
  log.Clear();
  surfaces.Log.Calls.clear();
  TPdfRasterizer(doc).RenderPageBitmap(doc.Pages()[1], 1, 300);
  EXPECT_EQ(surfaces.Log.Starting("Surface"), std::vector<std::string>{"Surface 3508x4961"});
  EXPECT_TRUE(log.On("PDF").empty());

  // Sizes that are no lengths give one pixel.
  const TPdfBitmapSize odd = FitBitmapSize(std::numeric_limits<double>::infinity(), -5, 300);
  EXPECT_EQ(odd.Width, 1);
  EXPECT_EQ(odd.Height, 1);
  const TPdfBitmapSize thin = FitBitmapSize(1e300, 10, 150);
  EXPECT_LE(uint64_t(thin.Width) * uint64_t(thin.Height), kMaxImagePixels);
  EXPECT_TRUE(thin.Fitted);

  // The watermark bitmap of such a page fits as well.
  doc.SetWatermark(xwmCenter, "内部资料", 45, 0.2f);
  const TPdfBitmap mark = TPdfRasterizer(doc).RenderWatermarkBitmap(doc.Pages()[0], 0, 150);
  EXPECT_LE(uint64_t(mark.Width) * uint64_t(mark.Height), kMaxImagePixels);
}

class PdfRasterQt : public QtSurfaceSuite {};

TEST_F(PdfRasterQt, ThePartsPixelCases) {
  TVEKPdfDocument doc;
  doc.AddPage();
  TPdfRasterizer raster(doc);
  {  // a 0.1 × 0.1 pt page is one white pixel
    const TPdfBitmap b = raster.RenderPageBitmap(PageOf(0.1, 0.1, {}), 0, 72);
    EXPECT_EQ(b.Width, 1);
    EXPECT_EQ(b.Height, 1);
    EXPECT_EQ(b.Rgb, (TPdfBytes{255, 255, 255}));
  }
  {  // a 10 × 10 fill covers 10 × 10 pixels
    const TPixels px{raster.RenderPageBitmap(PageOf(40, 40, {TRectOp{5, 5, 10, 10, 0xFF000000, true, 0}}), 0, 72)};
    EXPECT_EQ(px.Count(kBlack), 100);
    EXPECT_TRUE(px.At(5, 25) == kBlack);
    EXPECT_TRUE(px.At(14, 34) == kBlack);
  }
  {  // a 0.1 stroke is a one-pixel pen
    const TPixels px{raster.RenderPageBitmap(PageOf(40, 40, {TLineOp{5, 20, 35, 20, 0xFF000000, 0.1}}), 0, 72)};
    int rows = 0;
    for (int y = 0; y < 40; ++y) rows += px.At(20, y) == kBlack;
    EXPECT_EQ(rows, 1);
  }
  {  // a filled polygon whose path is open is drawn closed
    const TPixels px{raster.RenderPageBitmap(
        PageOf(40, 40, {TPolyOp{{{5, 5}, {35, 5}, {20, 35}}, false, true, 0xFF000000, 0}}), 0, 72)};
    EXPECT_TRUE(px.At(20, 25) == kBlack);
  }
  {  // a white-keyed image leaves its white pixels undrawn over what was drawn before
    doc.DrawImageData(0, 0, 0, 1, 1, WritePngRgb(2, 1, {255, 255, 255, 200, 0, 0}), "png", true);
    const TPixels px{raster.RenderPageBitmap(
        PageOf(40, 40, {TRectOp{0, 0, 40, 40, 0xFF000000, true, 0}, TImageOp{0, 0, 40, 40, 0}}), 0, 72)};
    EXPECT_TRUE(px.At(10, 20) == kBlack);
    EXPECT_TRUE(px.At(30, 20) == (TRasterColor{200, 0, 0}));
  }
}

TEST_F(PdfRasterQt, WatermarkOpacityAndBitmap) {
  TVEKPdfDocument doc;
  doc.AddPage(FromPoints(200), FromPoints(200));
  doc.SetPageMargins(0);
  const TPage page = PageOf(200, 200, {TLineOp{0, 190, 200, 190, 0xFF000000, 2}});
  const TPdfBitmap plain = TPdfRasterizer(doc).RenderPageBitmap(page, 0, 72);
  doc.SetWatermark(xwmCenter, "水印", 45, 0);
  EXPECT_EQ(TPdfRasterizer(doc).RenderPageBitmap(page, 0, 72).Rgb, plain.Rgb);  // opacity 0 changes nothing
  doc.SetWatermarkOpacity(0.5f);
  const TPixels half{TPdfRasterizer(doc).RenderPageBitmap(page, 0, 72)};
  uint8_t darkest = 255;  // on the line, far from the text: half way to white
  for (int y = 0; y < 200; ++y) darkest = std::min(darkest, half.At(5, y).R);
  EXPECT_EQ(darkest, 128);
  EXPECT_EQ(half.Count(kBlack), 0);
  EXPECT_LT(half.Count(kWhite), 200 * 200 - 2 * 200 - 100);  // the line and the text

  // The watermark bitmap of a 5 × 100 pt area is plain white of 5 × 100 pixels at 72 dpi.
  doc.SetPageMargins(FromPoints(97.5), 0, FromPoints(97.5), FromPoints(100));
  const TPdfBitmap thin = TPdfRasterizer(doc).RenderWatermarkBitmap(doc.Pages()[0], 0, 72);
  EXPECT_EQ(thin.Width, 5);
  EXPECT_EQ(thin.Height, 100);
  EXPECT_EQ(thin.Rgb, TPdfBytes(5 * 100 * 3, 255));
  // A drawable one holds only faded ink and pure white (the near-white rule).
  doc.SetPageMargins(0);
  const TPixels mark{TPdfRasterizer(doc).RenderWatermarkBitmap(doc.Pages()[0], 0, 72)};
  int ink = 0;
  for (std::size_t i = 0; i < mark.Bitmap.Rgb.size(); ++i) {
    const uint8_t c = mark.Bitmap.Rgb[i];
    EXPECT_TRUE(c == 255 || c <= 250);
    ink += c < 255;
  }
  EXPECT_GT(ink, 100);
}
