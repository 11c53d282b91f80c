// Header, footer and watermark: the setters, the content box, page placeholders and
// line breaks, the angle, and the text that draws them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "pdf/pdf_bands.h"
#include "pdf/pdf_buffer.h"
#include "pdf/pdf_content.h"
#include "pdf/font_codes.h"
#include "pdf/pdf_encode.h"
#include "pdf_test_util.h"
#include "support/log_capture.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();


std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// An A4 document whose bands and watermark use the synthetic font.
struct TBandDoc {
  TVEKPdfDocument Doc;
  TBandDoc() {
    Doc.SetFontFile("syn", SyntheticFontPath());
    Doc.AddPage();
    TVEKPdfPageBand band = Doc.Header();
    band.Style.FFamily = "syn";
    Doc.SetHeader(band);
    Doc.SetFooter(band);
    TVEKPdfWatermark wm = Doc.Watermark();
    wm.Style.FFamily = "syn";
    wm.Style.FSize = FromPoints(10);
    wm.Style.SetBold(false);
    Doc.SetWatermark(wm);
  }
  std::string Watermark(int32_t page = 0) {
    CollectGlyphs(Doc, true);
    Doc.GetFontRes("syn").Face->BuildSubset();
    TVEKPdfBuffer b;
    EmitWatermarkText(b, Doc, Doc.Pages()[static_cast<std::size_t>(page)], page);
    return Text(b.TakeBytes());
  }
};

}  // namespace

TEST(PdfBands, SettersTurnBandsAndWatermarkOnAndOff) {
  TVEKPdfDocument doc;
  doc.SetHeader(" ", "\t", "");
  EXPECT_FALSE(doc.Header().Enabled);
  doc.SetHeader("", "标题", "");
  EXPECT_TRUE(doc.Header().Enabled);
  TVEKPdfPageBand band = doc.Header();
  band.Style.FSize = 20;
  band.Enabled = false;  // writing the record recomputes the flag
  doc.SetHeader(band);
  EXPECT_TRUE(doc.Header().Enabled);
  doc.ClearHeader();
  EXPECT_FALSE(doc.Header().Enabled);
  EXPECT_EQ(doc.Header().CenterText, "");
  EXPECT_EQ(doc.Header().Style.FSize, 20);  // style, margin and rule stay

  doc.SetWatermark(xwmCenter, "内部资料", -30, 1.5f);
  EXPECT_TRUE(doc.Watermark().Enabled);
  EXPECT_EQ(doc.Watermark().AngleDeg, 330);
  EXPECT_EQ(doc.Watermark().Opacity, 1.0f);
  EXPECT_EQ(doc.Watermark().Kind, xwmCenter);
  doc.SetWatermarkOpacity(std::nanf(""));
  EXPECT_EQ(doc.Watermark().Opacity, 0.0f);
  doc.SetWatermark("  ", 45, 0.2f);
  EXPECT_FALSE(doc.Watermark().Enabled);
  EXPECT_EQ(doc.Watermark().Kind, xwmCenter);  // the kind stays
  TVEKPdfWatermark raw = doc.Watermark();
  raw.AngleDeg = -720;
  raw.Opacity = 7;
  doc.SetWatermark(raw);  // the record is copied as it is
  EXPECT_EQ(doc.Watermark().AngleDeg, -720);
  EXPECT_EQ(doc.Watermark().Opacity, 7.0f);
  doc.ClearWatermark();
  EXPECT_FALSE(doc.Watermark().Enabled);
  EXPECT_EQ(doc.Watermark().Text, "");
}

TEST(PdfBands, NormalizeAngleEndsForEveryValue) {
  const struct {
    double in, out;
  } cases[] = {
      {-30, 330}, {720, 0}, {359.5, 359.5}, {-360, 0}, {-kInf, 0}, {kInf, 0},
      {std::nan(""), 0}, {1e300, std::fmod(1e300, 360.0)}, {-1e-20, 0},  // -1e-20 + 360 rounds to 360
  };
  for (const auto& c : cases) {
    const double got = NormalizeAngle(c.in);
    EXPECT_EQ(got, c.out) << c.in;
    EXPECT_TRUE(got >= 0 && got < 360) << c.in;
  }
}

TEST(PdfBands, ContentBoxOfMarginsAndBands) {
  TVEKPdfDocument doc;
  doc.AddPage();
  double x, y, w, h;
  doc.GetMainContentRect(0, x, y, w, h);
  EXPECT_EQ(x, 96);
  EXPECT_EQ(y, 96);
  EXPECT_NEAR(w, 601.7008, 5e-5);
  EXPECT_NEAR(h, 930.5197, 5e-5);
  EXPECT_EQ(ErrorOf([&] { doc.GetContentRect(1, x, y, w, h); }), "Invalid page index");

  const TPage& page = doc.Pages()[0];
  doc.SetHeader("页眉", "", "");  // 36 + 1.4 × 9 = 48.6 is below the 72 pt margin
  EXPECT_NEAR(page.Height - ComputeContentBox(doc, page, false).H, 144, 1e-9);
  TVEKPdfPageBand band = doc.Header();
  band.ShowLine = true;
  doc.SetHeader(band);
  EXPECT_NEAR(page.Height - ComputeContentBox(doc, page, false).H, 144.5, 1e-9);
  band.Margin = FromPoints(60);  // 60 + 12.6 = 72.6, then the rule's 0.5
  doc.SetHeader(band);
  EXPECT_NEAR(page.Height - ComputeContentBox(doc, page, false).H, 145.1, 1e-9);

  TVEKPdfWatermark wm = doc.Watermark();
  wm.Margin = FromPoints(10);
  doc.SetWatermark(wm);
  doc.ClearHeader();
  doc.SetPageMargins(-5, FromPoints(20), FromPoints(30), FromPoints(40));  // a negative margin counts as 0
  const TPdfBox box = ComputeContentBox(doc, page, true);
  EXPECT_NEAR(box.X, 10, 1e-9);
  EXPECT_NEAR(box.Y, 50, 1e-9);
  EXPECT_NEAR(box.W, page.Width - 30 - 20, 1e-9);
  EXPECT_NEAR(box.H, page.Height - 30 - 50, 1e-9);
  doc.SetPageMargins(FromPoints(400));
  EXPECT_EQ(ComputeContentBox(doc, page, false).W, 0);
}

TEST(PdfBands, PagePlaceholdersAndLineBreaks) {
  EXPECT_EQ(ExpandPageVars("第{page}页/共{pages}页", 1, 5), "第2页/共5页");
  EXPECT_EQ(ExpandPageVars("第{PAGE}页/共{Pages}页", 1, 5), "第2页/共5页");
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"内部<br>资料", {"内部", "资料"}},
      {"内部<BR>资料", {"内部", "资料"}},
      {"a<br/>b<Br />c", {"a", "b", "c"}},
      {"a\r\nb", {"a\r", "b"}},
      {"", {""}},
      {"<br>", {"", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitBandLines(c.text), c.lines) << c.text;
}

TEST(PdfBands, BandTextAndRule) {
  TBandDoc d;
  TVEKPdfPageBand band = d.Doc.Header();
  band.LeftText = "A";
  band.RightText = "{page}B";
  band.ShowLine = true;
  band.Style.SetBold(true);
  band.Style.SetItalic(true);  // not drawn in bands
  d.Doc.SetHeader(band);
  CollectGlyphs(d.Doc, false);
  d.Doc.GetFontRes("syn").Face->BuildSubset();
  TVEKPdfBuffer b;
  const TPage& page = d.Doc.Pages()[0];
  EmitBand(b, d.Doc, d.Doc.Header(), page, 0, true);
  // 9 pt at margin 36: baseline 841.8898 − 36 − 1.8; "1B" is 0.25 + 0.6 em of a font without "1".
  const std::string run = "BT\n/F1 9 Tf\n0 0 0 rg\n0.315 w\n0 0 0 RG\n2 Tr\n";
  const std::string right = FormatPdfNumber(595.2756 - 36 - MeasureTextPt(d.Doc.GetFontRes("syn"), "1B", 9));
  EXPECT_EQ(Text(b.TakeBytes()), run + "36 804.0898 Td\n<0001> Tj\nET\n" + run + right + " 804.0898 Td\n<" +
                                     GlyphHexText(d.Doc.GetFontRes("syn"), "1B") +
                                     "> Tj\nET\nq\n0.6275 0.6275 0.6275 RG\n0.5 w\n36 800.9398 m \n559.2756 800.9398 l S\nQ\n");
  band.ShowLine = false;
  band.Margin = -10;  // counts as 0 here
  band.Style.SetBold(false);
  d.Doc.SetFooter(band);
  EmitBand(b, d.Doc, d.Doc.Footer(), page, 0, false);
  EXPECT_EQ(Text(b.AsBytes()).substr(0, 44), "BT\n/F1 9 Tf\n0 0 0 rg\n0 Tr\n0 0 Td\n<0001> Tj\nE");
}

TEST(PdfBands, WatermarkCopiesLinesAndAngle) {
  TBandDoc d;
  // "AB" at 10 pt is 11 pt wide: steps 11 + 8.8 and 10 + 22; A4's box gives r = 447.54,
  // nx = 24 and ny = 15, so 49 × 31 copies of each line.
  d.Doc.SetWatermark(xwmTile, "AB", 45, 0.25f);
  std::string tile = d.Watermark();
  EXPECT_EQ(Count(tile, " Tm\n"), 49u * 31u);
  EXPECT_NE(tile.find("q\n/GSWm gs\n72 72 451.2756 697.8898 re W n\n0.7071 0.7071 -0.7071 0.7071 297.6378 420.9449 cm\n"
                      "BT\n/F1 10 Tf\n0.6275 0.6275 0.6275 rg\n0 Tr\n"),
            std::string::npos);
  // Three lines make a block of 35 pt: r = 472.54, nx = 25, ny = 10; the empty line is not drawn.
  d.Doc.SetWatermark(xwmTile, "AB<br>AB<br>", 45, 0.25f);
  EXPECT_EQ(Count(d.Watermark(), " Tm\n"), 2u * 51u * 21u);

  // One copy per line in the centre, stacked 1.25 × size apart around the tile point.
  d.Doc.SetWatermark(xwmCenter, "AB<BR>A", 0, 0.25f);
  EXPECT_EQ(d.Watermark(),
            "q\n/GSWm gs\n72 72 451.2756 697.8898 re W n\n1 0 0 1 297.6378 420.9449 cm\nBT\n/F1 10 Tf\n"
            "0.6275 0.6275 0.6275 rg\n0 Tr\n1 0 0 1 -5.5 2.75 Tm\n<00010002> Tj\n1 0 0 1 -2.5 -9.75 Tm\n<0001> Tj\nET\nQ\n");

  // Italic slants the copies; an angle that never normalised by repeated steps is 0 or
  // its remainder.
  TVEKPdfWatermark wm = d.Doc.Watermark();
  wm.Style.SetItalic(true);
  for (const double angle : {kInf, -kInf, std::nan(""), 1e300}) {
    wm.AngleDeg = angle;
    d.Doc.SetWatermark(wm);
    const std::string text = d.Watermark();
    const double theta = NormalizeAngle(angle) * std::numbers::pi / 180;
    EXPECT_NE(text.find("\n" + FormatPdfNumber(std::cos(theta)) + " " + FormatPdfNumber(std::sin(theta)) + " " +
                        FormatPdfNumber(-std::sin(theta)) + " " + FormatPdfNumber(std::cos(theta)) + " 297.6378"),
              std::string::npos)
        << angle;
    EXPECT_NE(text.find("1 0 0.2126 1 -5.5 2.75 Tm\n"), std::string::npos) << angle;
  }

  // A box narrower than 8 pt gets no watermark; the bands are still written.
  d.Doc.SetPageMargins(FromPoints(293.7), 96, FromPoints(293.7), 96);
  d.Doc.SetFooter("", "B", "");
  EXPECT_EQ(d.Watermark(), "");
  const std::string page = Text(BuildPageContent(d.Doc, d.Doc.Pages()[0], 0, true, false));
  EXPECT_EQ(page.find("GSWm"), std::string::npos);
  EXPECT_NE(page.find("<0002> Tj"), std::string::npos);
}

TEST(PdfBands, AbsurdAreasAreBounded) {
  // Tiles stop at 511 on each side of the centre, with one log line; A4 stays far below.
  TLogCapture log;
  const TVEKPdfWatermark wm = TVEKPdfWatermark::Default();
  const TPdfLineMetrics lines = LineMetricsOf({2}, 1);
  const TPdfWatermarkGrid huge = WatermarkGrid(wm, lines, 1, 1e6, 1e6);
  EXPECT_EQ(huge.Nx, kMaxWatermarkTilesPerSide);
  EXPECT_EQ(huge.Ny, kMaxWatermarkTilesPerSide);
  EXPECT_EQ(log.On("PDF").size(), 1u);
  const TPdfWatermarkGrid a4 = WatermarkGrid(wm, lines, 1, 451.2756, 697.8898);
  EXPECT_EQ(a4.Nx, 106);  // r = 415.54 + 4 over steps of 4
  EXPECT_EQ(a4.Ny, 106);
  EXPECT_EQ(log.On("PDF").size(), 1u);

  // An infinite page draws no watermark copies, and its stream stays finite.
  TBandDoc d;
  d.Doc.AddPage(std::numeric_limits<double>::infinity(), 500);
  d.Doc.SetWatermark(xwmTile, "AB", 45, 0.5f);
  EXPECT_EQ(d.Watermark(1), "");
}
