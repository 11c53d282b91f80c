// The canvas: top-down integer coordinates turned into the document's operations,
// opacity as a blend toward white, and what it shares with the document.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include "pdf/pdf_canvas.h"
#include "pdf/pdf_encode.h"
#include "pdf_test_util.h"

namespace {

// The tests draw on a canvas and read back what was recorded in its document; no file is written.
// Ops takes the operations of the canvas's current page and Describe turns them into lines of
// text, so a whole drawing is compared with a list of strings. The later tests check page
// selection, the font settings and the state that two canvases on one borrowed document have in
// common. The document has to outlive its canvases, and a page has to exist before a canvas is
// opened on it.
std::string Hex(TAlphaColor c) {
  // Padding to eight digits keeps colour 0 readable as 00000000 and gives the colour a fixed
  // length, which the text test relies on when it cuts off the last eight characters.
  char buf[12];
  std::snprintf(buf, sizeof buf, "%08x", c);
  return buf;
}

// Four decimals at most and no trailing zeros, so expected lines can be exact strings: 841.8898 −
// 3 reads 838.8898.
std::string N(double v) { return FormatPdfNumber(v); }

// Each recorded operation as a line: kind, numbers in points, colour, stroke width.
std::string Describe(const TDrawOp& op) {
  // std::visit needs an overload for every alternative of TDrawOp, so a new kind of operation does
  // not compile here until it has its own line format.
  struct {
    std::string operator()(const TTextOp& o) const { return "text " + N(o.X) + " " + N(o.Y) + " " + o.FontKey + " " + o.Text + " " + Hex(o.Style.FColor); }
    std::string operator()(const TImageOp& o) const { return "image " + N(o.X) + " " + N(o.Y) + " " + N(o.W) + " " + N(o.H); }
    std::string operator()(const TRectOp& o) const {
      return std::string(o.Fill ? "fill" : "stroke") + " rect " + N(o.X) + " " + N(o.Y) + " " + N(o.W) + " " + N(o.H) + " " + Hex(o.Color) + " " + N(o.StrokeWidth);
    }
    std::string operator()(const TLineOp& o) const { return "line " + N(o.X1) + " " + N(o.Y1) + " " + N(o.X2) + " " + N(o.Y2) + " " + Hex(o.Color) + " " + N(o.StrokeWidth); }
    // Ellipse and polygon lines end with the colour; a change of stroke width does not show in
    // them.
    std::string operator()(const TEllipseOp& o) const {
      return std::string(o.Fill ? "fill" : "stroke") + " ellipse " + N(o.X) + " " + N(o.Y) + " " + N(o.W) + " " + N(o.H) + " " + Hex(o.Color);
    }
    std::string operator()(const TPolyOp& o) const {
      std::string s = std::string(o.Fill ? "fill" : "stroke") + (o.ClosePath ? " polygon" : " polyline");
      for (const auto& p : o.Pts) s += " " + N(p.X) + "," + N(p.Y);
      return s + " " + Hex(o.Color);
    }
  } describe;
  return std::visit(describe, op);
}

// Only the current page is read. A case that adds a page would see the operations of the new page
// alone.
std::vector<std::string> Ops(const TVEKPdfCanvas& canvas) {
  std::vector<std::string> out;
  for (const auto& op : canvas.Document().Pages()[std::size_t(canvas.PageIndex())].Ops) out.push_back(Describe(op));
  return out;
}


}  // namespace

TEST(PdfCanvas, DrawingCallsBecomeFlippedDocumentOperations) {
  // A4: 1122.5197 units high, 841.8898 pt; one unit is 0.75 pt.
  const struct {
    const char* name;
    std::function<void(TVEKPdfCanvas&)> draw;
    std::vector<std::string> ops;
  } cases[] = {
      {"fill rect flips y", [](TVEKPdfCanvas& c) {
         // The bottom edge of the area gives the y: 841.8898 − 70 × 0.75 = 789.3898, with the 50
         // units of height becoming 37.5 pt.
         c.Fill().SetColor(0xFFFF0000);
         c.FillRect(Area(10, 20, 110, 70), 1);
       }, {"fill rect 7.5 789.3898 75 37.5 ffff0000 0"}},
      {"opacity 0.5 blends toward white, halves to even", [](TVEKPdfCanvas& c) {
         // Halfway from black to white is 127.5 per channel, which goes to the even 128, hex 80.
         c.Fill().SetColor(0xFF000000);
         c.FillRect(Area(0, 0, 4, 4), 0.5f);
       }, {"fill rect 0 838.8898 3 3 ff808080 0"}},
      {"opacity 0 is opaque white, 1 keeps the colour with its alpha", [](TVEKPdfCanvas& c) {
         c.Fill().SetColor(0x40123456);
         c.FillRect(Area(0, 0, 4, 4), 0);
         c.FillRect(Area(0, 0, 4, 4), 1);
       }, {"fill rect 0 838.8898 3 3 ffffffff 0", "fill rect 0 838.8898 3 3 40123456 0"}},
      {"new brush and stroke: colour 0, 1 pt", [](TVEKPdfCanvas& c) {
         // The starting thickness of 1.3333 units is 1 pt after the factor 0.75.
         c.DrawRect(Area(0, 0, 4, 4), 1);
         c.FillEllipse(Area(0, 0, 4, 4), 1);
       }, {"stroke rect 0 838.8898 3 3 00000000 1", "fill ellipse 0 838.8898 3 3 00000000"}},
      {"empty rectangles draw nothing", [](TVEKPdfCanvas& c) {
         // Empty means a width or height of zero or less, so areas with swapped edges are skipped
         // too.
         c.DrawRect(Area(5, 5, 5, 9), 1);
         c.FillRect(Area(5, 9, 9, 5), 1);
         c.DrawEllipse(Area(5, 5, 4, 9), 1);
         c.DrawBitmapData(WritePngRgb(1, 1, {1, 2, 3}), Area(5, 5, 5, 5), "png", false);
         c.FillText(Area(0, 0, 100, 0), "中");
       }, {}},
      {"a line between equal points is still drawn", [](TVEKPdfCanvas& c) {
         c.Stroke().SetColor(0xFF0000FF);
         c.Stroke().SetThickness(2);
         // The zero length is no reason to skip: y is 841.8898 − 8 × 0.75 = 835.8898 at both ends,
         // and thickness 2 becomes 1.5 pt.
         c.DrawLine(TIntegerPoint{4, 8}, TIntegerPoint{4, 8}, 1);
         c.DrawLine(0, 0, 8, 4, 1);
       }, {"line 3 835.8898 3 835.8898 ff0000ff 1.5", "line 0 841.8898 6 838.8898 ff0000ff 1.5"}},
      {"circle box (8, 8, 12, 12) for 10 ± 2.5", [](TVEKPdfCanvas& c) {
         // The edges 7.5 and 12.5 are ties and go to the even 8 and 12, so the box is 4 units
         // wide, 3 pt, and not 5. The circle of radius 0 below leaves no operation.
         c.FillCircle(TIntegerPoint{10, 10}, 2.5f, 1);
         c.DrawCircle(TIntegerPoint{10, 10}, 0, 1);
       }, {"fill ellipse 6 832.8898 3 3 00000000"}},
      {"polylines need 2 points, polygons 3", [](TVEKPdfCanvas& c) {
         // The first two calls have one point too few and record nothing, which is why five calls
         // give three lines.
         c.DrawPolyline({{0, 0}}, 1);
         c.FillPolygon({{0, 0}, {4, 0}}, 1);
         c.DrawPolyline({{0, 0}, {4, 4}}, 1);
         c.FillPolygon({{0, 0}, {4, 0}, {4, 4}}, 1);
         c.DrawPolygon({{0, 0}, {4, 0}, {4, 4}}, 1);
       }, {"stroke polyline 0,841.8898 3,838.8898 00000000", "fill polygon 0,841.8898 3,841.8898 3,838.8898 00000000",
           "stroke polygon 0,841.8898 3,841.8898 3,838.8898 00000000"}},
      {"extreme integers: sizes in 64 bits", [](TVEKPdfCanvas& c) {
         // The width is 2^32 − 1 units, 3221225471.25 pt. Subtracted in 32 bits it would overflow.
         c.FillRect(Area(INT_MIN, INT_MIN, INT_MAX, INT_MAX), 1);
       }, {"fill rect -1610612736 -1610611893.3602 3221225471.25 3221225471.25 00000000 0"}},
      {"bitmaps in the flipped rectangle", [](TVEKPdfCanvas& c) {
         c.DrawBitmapData(WritePngRgb(1, 1, {1, 2, 3}), Area(10, 20, 110, 70), "png", false);
       }, {"image 7.5 789.3898 75 37.5"}},
      {"clear covers the page in the colour as it is", [](TVEKPdfCanvas& c) { c.Clear(0x11223344); },
       {"fill rect 0 0 595.2756 841.8898 11223344 0"}},
  };
  for (const auto& c : cases) {
    // A new canvas for each case, so colours, thickness and operations never carry over to the
    // next one.
    TVEKPdfCanvas canvas;
    c.draw(canvas);
    EXPECT_EQ(Ops(canvas), c.ops) << c.name;
  }
}

TEST(PdfCanvas, PagesFontsAndText) {
  TVEKPdfCanvas canvas;
  EXPECT_NEAR(canvas.Width(), 793.7008, 5e-5);
  EXPECT_NEAR(canvas.Height(), 1122.5197, 5e-5);
  EXPECT_NEAR(canvas.Stroke().Thickness(), 1.3333, 5e-5);
  // AddPage returns the zero-based index of the new page and makes it current; Width and Height
  // then speak of that page.
  EXPECT_EQ(canvas.AddPage(400, 300), 1);
  EXPECT_EQ(canvas.PageIndex(), 1);
  EXPECT_EQ(canvas.Height(), 300);
  EXPECT_EQ(canvas.AddPagePaper(pkA4, poLandscape), 2);
  EXPECT_NEAR(canvas.Width(), 1122.5197, 5e-5);
  canvas.SetPage(1);
  EXPECT_EQ(canvas.Width(), 400);
  // Pages 0 to 2 exist. The failed call leaves page 1 selected.
  EXPECT_THROW(canvas.SetPage(3), std::out_of_range);
  EXPECT_EQ(canvas.PageIndex(), 1);
  EXPECT_EQ(ErrorOf([] { TVEKPdfCanvas(nullptr, 0); }), "Document is nil");
  EXPECT_EQ(ErrorOf([] { TVEKPdfCanvas(pkCustom, poPortrait, 0, 10); }), "Invalid paper size");

  // An empty text loads no font; 黑体 without a file is the built-in hei.
  canvas.FillText(Area(0, 0, 100, 50), "");
  EXPECT_TRUE(canvas.Document().Fonts().empty());
  canvas.SetFontFile("黑体", "");
  EXPECT_EQ(std::get<std::string>(canvas.GetFont(ft_name)), "黑体");
  canvas.SetFont(ft_size, 20.0);
  // A text value is accepted for a switch-like property: 是 turns bold on, and GetFont gives it
  // back as a bool.
  canvas.SetFont(ft_bold, "是");
  canvas.SetFont(0x80FF0000u);
  EXPECT_TRUE(std::get<bool>(canvas.GetFont(ft_bold)));
  EXPECT_EQ(canvas.Font().FColor, 0x80FF0000u);
  canvas.FillText(Area(0, 0, 100, 50), "中", false, 0.5f, xdl_topLeft, xtoClip);
  ASSERT_EQ(canvas.Document().Fonts().size(), 1u);
  EXPECT_EQ(canvas.Document().Fonts()[0]->FontKey, "hei");
  const auto ops = Ops(canvas);
  ASSERT_EQ(ops.size(), 1u);
  // Only the end of the line is compared. Red at 0.5 has green and blue 127.5, so 80, and the
  // result is opaque although the font colour had alpha 80.
  EXPECT_EQ(ops[0].substr(ops[0].size() - 8), "ffff8080");  // the font colour blended at 0.5
  EXPECT_GT(canvas.TextWidth("中中"), 0);
}

TEST(PdfCanvas, SharedDocumentBandsAndContentRect) {
  TVEKPdfDocument doc;
  doc.AddPage();
  doc.AddPage();
  {
    TVEKPdfCanvas first(&doc, 0), second(&doc, 1);
    first.SetHeader("", "账簿", "");
    EXPECT_TRUE(second.Header().Enabled);  // bands, watermark, margins and switches are the document's
    EXPECT_EQ(second.Header().CenterText, "账簿");
    second.SetSwitches(0);
    EXPECT_EQ(first.Switches(), 0u);
    // This is a copy: the document sees the new text only once SetFooter hands it back.
    TVEKPdfPageBand band = second.Footer();
    band.RightText = "页脚";
    second.SetFooter(band);  // through the document's setter: turned on
    EXPECT_TRUE(doc.Footer().Enabled);
    second.SetWatermark(xwmCenter, "内部", 45, 0.3f);
    EXPECT_EQ(first.Watermark().Text, "内部");

    // The content box in canvas coordinates: sides to the nearest integer, left and top at least 1.
    first.ClearHeader();
    first.ClearFooter();
    // The order is left, top, right, bottom.
    first.SetPageMargins(0.4, 10, 20, 30);
    const TIntegerArea box = first.MainContentRect();
    EXPECT_TRUE(box.enable);
    EXPECT_EQ(box.left, 1);  // 0.4 rounds to 0, raised to 1
    EXPECT_EQ(box.top, 10);
    EXPECT_EQ(box.right, 774);   // 793.7008 − 20 = 773.7008
    EXPECT_EQ(box.bottom, 1093);  // 1122.5197 − 30
    // One value sets all four margins: 72 pt are 96 units, which leaves a width of 793.7008 − 192
    // = 601.7008.
    first.SetPageMargins(FromPoints(72));
    const TIntegerArea def = first.ContentRect();
    EXPECT_EQ(def.left, 96);
    EXPECT_EQ(def.top, 96);
    EXPECT_EQ(def.right, 698);  // 96 + 601.7008
    EXPECT_EQ(def.bottom, 1027);
  }
  // The canvases are gone; the borrowed document lives on.
  EXPECT_EQ(doc.PageCount(), 2);
  // Page 1 is still there to draw on, so the end of the canvases did not take the document with
  // them.
  doc.FillRect(1, 0, 0, 1, 1, 0xFF000000);
}
