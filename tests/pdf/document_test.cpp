// The document: pages and paper sizes, recorded operations, images, switches, and the
// number, colour, width and compression helpers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <functional>
#include <limits>
#include <locale>
#include <stdexcept>

#include "pdf/pdf_document.h"
#include "pdf/pdf_encode.h"
#include "pdf_test_util.h"
#include "support/temp_dir.h"

namespace {

// The tests call a document directly and inspect its recorded pages, operations and images,
// without saving it. Lengths go in as canvas units of 1/96 inch and are recorded in points,
// multiplied by 0.75, with y kept top-down as given. Drawing calls need an existing page, and
// their operations are appended in the order of the calls, which the index-based checks depend on.
// The last test covers the encoding helpers on their own.
void ExpectSize(TVEKPdfDocument& doc, int32_t page, double w, double h) {
  EXPECT_NEAR(doc.PageWidth(page), w, 5e-5);
  EXPECT_NEAR(doc.PageHeight(page), h, 5e-5);
}

// A 2 x 1 RGB PNG through libpng's simplified writer.
TPdfBytes TinyPng() { return WritePngRgb(2, 1, {9, 8, 7, 1, 2, 3}); }

// Under this locale a stream would print 1234567.125 as 1.234.567,125, which is no number in a
// PDF.
struct TCommaPoint : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The character with the value 3, not the digit: groups of three.
  std::string do_grouping() const override { return "\3"; }
};
}  // namespace

TEST(PdfDocument, PagesAndPaperSizes) {
  TVEKPdfDocument doc;
  EXPECT_EQ(doc.AddPage(), 0);
  // With no page before it, the first one is A4 portrait: 210 mm / 25.4 × 96 = 793.7008.
  ExpectSize(doc, 0, 793.7008, 1122.5197);
  EXPECT_EQ(doc.AddPagePaper(pkA4, poLandscape), 1);
  ExpectSize(doc, 1, 1122.5197, 793.7008);
  doc.AddPage();  // the size of the last page
  ExpectSize(doc, 2, 1122.5197, 793.7008);
  // The orientation decides which side is the width: 800 by 600 as portrait becomes 600 by 800.
  doc.AddPagePaper(pkCustom, poPortrait, 800, 600);
  ExpectSize(doc, 3, 600, 800);
  doc.AddPage();
  ExpectSize(doc, 4, 600, 800);
  doc.AddPage(-5, 0);  // taken without validation
  ExpectSize(doc, 5, -5, 0);
  EXPECT_EQ(doc.PageCount(), 6);
  EXPECT_EQ(ErrorOf([&] { doc.AddPagePaper(pkCustom, poPortrait, 0, 600); }), "Invalid paper size");
  EXPECT_EQ(ErrorOf([&] { doc.AddPagePaper(pkCustom, poLandscape, NAN, 600); }), "Invalid paper size");
  // The refused sizes, zero and NaN, have added no page.
  EXPECT_EQ(doc.PageCount(), 6);
  EXPECT_THROW(doc.PageWidth(6), std::out_of_range);
  EXPECT_THROW(doc.PageHeight(-1), std::out_of_range);

  // Portrait sizes in points, from millimetres or inches: B5 is the ISO size, 176 mm / 25.4 × 72 =
  // 498.8976.
  const struct {
    TVEKPdfPaperKind kind;
    double wPt, hPt;
  } papers[] = {{pkA3, 841.8898, 1190.5512}, {pkA4, 595.2756, 841.8898}, {pkA5, 419.5276, 595.2756},
                {pkB5, 498.8976, 708.6614}, {pkLetter, 612, 792}, {pkLegal, 612, 1008}};
  for (const auto& p : papers) {
    double w, h;
    // The two zeros are the custom sides, which a named paper ignores.
    TVEKPdfDocument::PaperSizePoints(p.kind, poPortrait, 0, 0, w, h);
    EXPECT_NEAR(w, p.wPt, 5e-5) << int(p.kind);
    EXPECT_NEAR(h, p.hPt, 5e-5) << int(p.kind);
  }
}

TEST(PdfDocument, DrawingRecordsInPointsAndChecksThePage) {
  TVEKPdfDocument doc;
  doc.SetFontFile("syn", SyntheticFontPath(), 0);
  const int32_t p = doc.AddPage();
  // Only page 0 exists, so 1 and −1 are both invalid. The empty text, the missing points and the
  // zero-sized ellipse show that the page is checked before the content.
  const std::vector<std::pair<std::string, std::function<void()>>> calls = {
      {"DrawText", [&] { doc.DrawText(1, 0, 0, "A"); }},
      {"DrawText empty", [&] { doc.DrawText(-1, 0, 0, ""); }},
      {"DrawImageData", [&] { doc.DrawImageData(1, 0, 0, 1, 1, TinyPng(), "", false); }},
      {"FillRect", [&] { doc.FillRect(1, 0, 0, 1, 1, 0); }},
      {"StrokeRect", [&] { doc.StrokeRect(1, 0, 0, 1, 1, 0, 1); }},
      {"DrawLine", [&] { doc.DrawLine(1, 0, 0, 1, 1, 0, 1); }},
      {"FillEllipse", [&] { doc.FillEllipse(1, 0, 0, 0, 0, 0); }},
      {"StrokeEllipse", [&] { doc.StrokeEllipse(1, 0, 0, 1, 1, 0, 1); }},
      {"FillCircle", [&] { doc.FillCircle(1, 0, 0, 1, 0); }},
      {"StrokeCircle", [&] { doc.StrokeCircle(1, 0, 0, 1, 0, 1); }},
      {"DrawPolyline", [&] { doc.DrawPolyline(1, {}, 0, 1); }},
      {"FillPolygon", [&] { doc.FillPolygon(1, {}, 0); }},
      {"StrokePolygon", [&] { doc.StrokePolygon(1, {}, 0, 1); }},
      {"DrawTextInRect", [&] { doc.DrawTextInRect(1, 0, 0, 10, 10, "", TVEKPdfTextOptions::Default()); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(ErrorOf(call), "Invalid page index") << name;
  // The image call failed before it stored its picture, so no unused image is left behind.
  EXPECT_TRUE(doc.Images().empty());

  // Nothing recorded, nothing raised.
  doc.FillCircle(9, 0, 0, 0, 0);
  doc.StrokeCircle(-3, 0, 0, -1, 0, 1);
  doc.DrawPolyline(p, {{1, 1}}, 0, 1);
  doc.FillPolygon(p, {{1, 1}, {2, 2}}, 0);
  doc.StrokePolygon(p, {{1, 1}, {2, 2}}, 0, 1);
  doc.FillEllipse(p, 0, 0, 10, 0, 0);
  doc.StrokeEllipse(p, 0, 0, -1, 10, 0, 1);
  doc.DrawText(p, 0, 0, "");
  EXPECT_TRUE(doc.Pages()[0].Ops.empty());

  // The name is trimmed and lowered to find the font "syn", and size 0 stands for the default of
  // 16 units.
  TVEKFont style = TVEKFont::Create(" SYN ", 0);
  style.SetBold(true);
  doc.DrawText(p, 40, 80, "AB", style);
  // A negative width is recorded as it is, −12 × 0.75 = −9, while ellipses with such sides are
  // dropped.
  doc.FillRect(p, 4, 8, -12, 16, 0xFF00FF00u);
  doc.DrawLine(p, 0, 4, 8, 12, 0xFF000000u, 2);
  // Centre 40 and radius 4 give a box from 36, so 27 pt, with a width of 8 units, 6 pt.
  doc.FillCircle(p, 40, 40, 4, 1);
  doc.DrawPolyline(p, {{4, 8}, {12, 16}}, 2, 4);
  doc.FillPolygon(p, {{4, 8}, {12, 16}, {0, 4}}, 3);
  const auto& ops = doc.Pages()[0].Ops;
  // The indexes below run to 5, so a wrong count must end the test here.
  ASSERT_EQ(ops.size(), 6u);
  const auto& text = std::get<TTextOp>(ops[0]);
  EXPECT_EQ(text.X, 30);
  EXPECT_EQ(text.Y, 60);
  EXPECT_EQ(text.Style.FSize, 12);  // 16 units, the default, in points
  EXPECT_TRUE(text.Style.GetBold());
  EXPECT_EQ(text.FontKey, "syn");
  // Drawing the text has already noted A and B for the font's subset.
  EXPECT_EQ(doc.GetFontRes("syn").Face->Used().size(), 2u);
  const auto& rect = std::get<TRectOp>(ops[1]);
  EXPECT_EQ(rect.W, -9);
  EXPECT_TRUE(rect.Fill);
  EXPECT_EQ(rect.StrokeWidth, 0);
  EXPECT_EQ(std::get<TLineOp>(ops[2]).StrokeWidth, 1.5);
  const auto& circle = std::get<TEllipseOp>(ops[3]);
  EXPECT_EQ(circle.X, 27);
  EXPECT_EQ(circle.W, 6);
  const auto& line = std::get<TPolyOp>(ops[4]);
  EXPECT_FALSE(line.ClosePath);
  EXPECT_FALSE(line.Fill);
  EXPECT_EQ(line.Pts[1].X, 9);
  const auto& poly = std::get<TPolyOp>(ops[5]);
  EXPECT_TRUE(poly.ClosePath && poly.Fill);
}

TEST(PdfDocument, ImagesAndAutoBlack) {
  TVEKPdfDocument doc;
  const int32_t p = doc.AddPage();
  TTempDir dir;
  WriteBytes(dir.file("tiny.png"), TinyPng());
  // With AutoBlack on, the mask takes the colour of the left pixel, 9, 8, 7.
  doc.DrawImage(p, 0, 0, 8, 4, dir.file("tiny.png"), true);
  doc.DrawImage(p, 0, 0, 8, 4, dir.file("tiny.png"), false);
  // The same file drawn twice is stored twice, since the two entries differ in their mask.
  ASSERT_EQ(doc.Images().size(), 2u);
  EXPECT_EQ(doc.Images()[0].ResName, "Im1");
  EXPECT_EQ(doc.Images()[1].ResName, "Im2");
  EXPECT_TRUE(doc.Images()[0].HasMask);
  // The three channels are packed into one number, so a single comparison covers them.
  EXPECT_EQ(doc.Images()[0].MaskR + doc.Images()[0].MaskG * 256 + doc.Images()[0].MaskB * 65536, 9 + 8 * 256 + 7 * 65536);
  EXPECT_FALSE(doc.Images()[1].HasMask);
  EXPECT_EQ(doc.Images()[1].Data, (TPdfBytes{9, 8, 7, 1, 2, 3}));
  // The index counts from 0 while the resource names count from 1: index 1 is Im2.
  EXPECT_EQ(std::get<TImageOp>(doc.Pages()[0].Ops[1]).ImageIndex, 1);
  EXPECT_EQ(std::get<TImageOp>(doc.Pages()[0].Ops[1]).W, 6);

  const TPdfBytes jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x03, 0x00, 0x05, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The format is left empty, so the JPEG is recognised by its content.
  EXPECT_EQ(ErrorOf([&] { doc.DrawImageData(p, 0, 0, 1, 1, jpeg, "", true); }), "AutoBlack requires PNG or BMP (not JPEG)");
  doc.DrawImageData(p, 0, 0, 1, 1, jpeg, "jpg", false);
  EXPECT_TRUE(doc.Images().back().IsJpeg);
  // A JPEG is kept as it came, without decoding; only its size is read from it.
  EXPECT_EQ(doc.Images().back().Data, jpeg);
  EXPECT_EQ(doc.Images().back().Width, 5);
  // Two PNGs and one JPEG: the refused AutoBlack call recorded nothing.
  EXPECT_EQ(doc.Pages()[0].Ops.size(), 3u);

  const int32_t imagePage = doc.AddImagePage(dir.file("tiny.png"));
  EXPECT_EQ(imagePage, 1);
  // One pixel becomes one unit, so the page is 2 by 1 and the image on it 1.5 by 0.75 pt.
  ExpectSize(doc, imagePage, 2, 1);
  const auto& op = std::get<TImageOp>(doc.Pages()[1].Ops.at(0));
  EXPECT_EQ(op.W, 1.5);
  EXPECT_EQ(op.H, 0.75);
  EXPECT_FALSE(doc.Images().back().HasMask);
}

TEST(PdfDocument, Switches) {
  TVEKPdfDocument doc;
  // Bits 0 to 2 are on at the start. Switching off compression, bit 1, leaves 5.
  EXPECT_EQ(doc.Switches(), 7u);
  doc.SwitchOff(xsw_CompressStreams);
  EXPECT_FALSE(doc.SwitchIsOn(xsw_CompressStreams));
  EXPECT_TRUE(doc.SwitchIsOn(xsw_CanPrint));
  EXPECT_TRUE(doc.SwitchIsOn(xsw_EmbedFontSubset));
  // Bits without a name are accepted up to 62; 63 and −1 are refused, for reading as well as for
  // setting.
  doc.SwitchOn(static_cast<TVEKPdfSwitch>(62));
  EXPECT_EQ(doc.Switches(), 5u | (uint64_t(1) << 62));
  EXPECT_EQ(ErrorOf([&] { doc.SwitchOn(static_cast<TVEKPdfSwitch>(63)); }), "Switch bit out of range (0..62)");
  EXPECT_EQ(ErrorOf([&] { doc.SwitchIsOn(static_cast<TVEKPdfSwitch>(-1)); }), "Switch bit out of range (0..62)");
}

TEST(PdfDocument, BandsWatermarkAndMarginsStartAtTheirDefaults) {
  TVEKPdfDocument doc;
  EXPECT_FALSE(doc.Header().Enabled);
  EXPECT_EQ(doc.Footer().Style.FSize, 12);
  // The defaults are in units too: 48 is half an inch, 96 a whole one, and a line of 0.6667 is 0.5
  // pt.
  EXPECT_EQ(doc.Header().Margin, 48);
  EXPECT_EQ(doc.Header().LineColor, 0xFFA0A0A0u);
  EXPECT_NEAR(doc.Header().LineWidth, 0.6667, 5e-5);
  EXPECT_EQ(doc.Watermark().Style.FFamily, "hei");
  EXPECT_EQ(doc.Watermark().Style.FSize, 48);
  EXPECT_TRUE(doc.Watermark().Style.GetBold());
  EXPECT_EQ(doc.Watermark().Kind, xwmTile);
  // The f matters: the nearest float to 0.18 is not equal to the double 0.18.
  EXPECT_EQ(doc.Watermark().Opacity, 0.18f);
  EXPECT_EQ(doc.PageMargins().Left, 96);
  EXPECT_EQ(doc.PageMargins().Bottom, 96);
}

TEST(PdfEncode, NumbersColoursWidthsAndCompression) {
  // The global locale is swapped to prove that the formatting ignores it. The new locale owns the
  // facet and deletes it.
  const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new TCommaPoint));
  // Values that round to zero lose their sign, large ones get no exponent, and NaN and the
  // infinities become 0, so the text is a valid PDF number for each of them.
  const struct {
    double value;
    const char* text;
  } numbers[] = {
      {595.2755905, "595.2756"}, {12, "12"}, {0.5, "0.5"}, {-0.00001, "0"}, {-0.0, "0"}, {1e20, "100000000000000000000"},
      {-1.25, "-1.25"}, {1234567.125, "1234567.125"}, {NAN, "0"}, {INFINITY, "0"}, {-INFINITY, "0"},
      {0.00004, "0"}, {0.99999, "1"},
  };
  for (const auto& n : numbers) EXPECT_EQ(FormatPdfNumber(n.value), n.text) << n.value;
  // Restored before the other checks, so later tests do not print with commas.
  std::locale::global(saved);

  EXPECT_EQ(ColorToPdfRgb(0xFFFF0000u), "1 0 0");
  EXPECT_EQ(ColorToPdfRgb(0xFF808080u), "0.502 0.502 0.502");
  // The alpha byte is ignored: 00 in front of the colour changes nothing. Hex 33 is 51 / 255 =
  // 0.2.
  EXPECT_EQ(ColorToPdfRgb(0x00336699u), "0.2 0.4 0.6");

  EXPECT_EQ(ToThousandthsEm(1, 2000), 0);  // 0.5: ties go to even
  // 3 × 1000 / 2000 = 1.5 goes to 2, and the 2.5 of the next line goes to 2 as well.
  EXPECT_EQ(ToThousandthsEm(3, 2000), 2);
  EXPECT_EQ(ToThousandthsEm(5, 2000), 2);
  EXPECT_EQ(ToThousandthsEm(-3, 2000), -2);
  EXPECT_EQ(ToThousandthsEm(1229, 2048), 600);
  // An em of 0 units would divide by zero; the width is returned unchanged.
  EXPECT_EQ(ToThousandthsEm(700, 0), 700);
  // The product exceeds 32 bits, so the result stops at the largest value.
  EXPECT_EQ(ToThousandthsEm(INT32_MAX, 1), INT32_MAX);

  // No data at all, a long run that compresses well, and a small binary file.
  for (const TPdfBytes& data : {TPdfBytes{}, TPdfBytes(100000, 'x'), TinyPng()}) {
    const TPdfBytes z = CompressBytes(data);
    ASSERT_GE(z.size(), 2u);
    // The first byte of a zlib header, which a raw deflate stream would not have.
    EXPECT_EQ(z[0], 0x78);
    // One byte more than needed, so the buffer is not empty even for empty data.
    TPdfBytes back(data.size() + 1);
    // Goes in as the room in the buffer and comes back as the number of bytes written.
    uLongf n = static_cast<uLongf>(back.size());
    EXPECT_EQ(uncompress(back.data(), &n, z.data(), static_cast<uLong>(z.size())), Z_OK);
    back.resize(n);
    EXPECT_EQ(back, data);
  }
}
