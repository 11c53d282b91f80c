// Page content streams: every operation kind as exact bytes, and the order of content,
// watermark and bands on a page.
#include <gtest/gtest.h>

#include <string>

#include "pdf/font_codes.h"
#include "pdf/pdf_content.h"
#include "pdf/pdf_document.h"
#include "pdf_test_util.h"

namespace {


// A document with the synthetic font as "syn", its subset built for "AB中".
struct TSynDoc {
  TVEKPdfDocument Doc;
  // The order matters: the characters must be added before the subset is built, because the codes
  // written in the content are the glyph numbers of that subset. A becomes 0001 and B becomes
  // 0002.
  TSynDoc() {
    Doc.SetFontFile("syn", SyntheticFontPath());
    Doc.AddPage();
    TFontRes& f = Doc.GetFontRes("syn");
    f.Face->AddChars("AB中");
    f.Face->BuildSubset();
  }
  // Gives the expected codes by the same function and subset as the document uses, four hex digits
  // per glyph.
  std::string Hex(std::string_view text) { return GlyphHexText(Doc.GetFontRes("syn"), text); }
  // The page is a local one that is never added to the document; fonts, images, watermark and
  // bands still come from Doc. Both watermark flags are on, yet they add nothing while no
  // watermark is set.
  std::string Content(const std::vector<TDrawOp>& ops) {
    TPage page(595.2756, 841.8898);
    page.Ops = ops;
    return Text(BuildPageContent(Doc, page, 0, true, true));
  }
};

// Fills the operation by hand, past DrawText, so position and size are already points. The style
// bits are 1 bold, 2 italic, 4 underline and 8 strike-out.
TTextOp TextOp(double x, double y, double size, uint8_t style, std::string text, TAlphaColor color = 0xFF000000) {
  TTextOp op;
  op.X = x;
  op.Y = y;
  op.Style = TVEKFont::Create("syn", size);
  op.Style.FStyle = style;
  op.Style.FColor = color;
  op.FontKey = "syn";
  op.Text = std::move(text);
  return op;
}

}  // namespace

TEST(PdfContentStream, EachOperationAsExactBytes) {
  TSynDoc syn;
  const std::string ab = syn.Hex("AB");
  // Some expected strings below contain <0001> literally; stop here if the subset is numbered
  // otherwise.
  ASSERT_EQ(ab, "00010002");
  // The text lines scale with the font size. Bold at 12 pt strokes with 0.42, which is 0.035 of
  // the size; at 4 pt that would be 0.14, so the minimum of 0.2 shows. At 10 pt the underline lies
  // 1.2 below the baseline and the strike-out 2.8 above it, from x = 5 to 5 + 11 = 16.
  const struct {
    const char* name;
    TDrawOp op;
    // Compared byte for byte, including the blank after "m" in lines. Ellipse control points lie
    // 0.5523 of the radius from the axis: for radius 10 around x = 10 that is 15.5228.
    std::string bytes;
  } cases[] = {
      {"filled red rectangle", TRectOp{10, 20, 30, 40, 0xFFFF0000, true, 0}, "q\n1 0 0 rg\n10 20 30 40 re f\nQ\n"},
      {"outline of width 0 is written 0.1", TRectOp{1.5, 2.25, 3, 4, 0xFF808080, false, 0},
       "q\n0.502 0.502 0.502 RG\n0.1 w\n1.5 2.25 3 4 re S\nQ\n"},
      {"line starts with \" m \"", TLineOp{1, 2, 3, 4, 0xFF0000FF, 0.75},
       "q\n0 0 1 RG\n0.75 w\n1 2 m \n3 4 l S\nQ\n"},
      {"plain text", TextOp(72, 700.5, 12, 0, "AB"),
       "BT\n/F1 12 Tf\n0 0 0 rg\n0 Tr\n72 700.5 Td\n<" + ab + "> Tj\nET\n"},
      {"bold at 12 pt", TextOp(1, 2, 12, 1, "AB", 0xFFFF0000),
       "BT\n/F1 12 Tf\n1 0 0 rg\n0.42 w\n1 0 0 RG\n2 Tr\n1 2 Td\n<" + ab + "> Tj\nET\n"},
      {"bold at 4 pt keeps 0.2", TextOp(1, 2, 4, 1, "AB"),
       "BT\n/F1 4 Tf\n0 0 0 rg\n0.2 w\n0 0 0 RG\n2 Tr\n1 2 Td\n<" + ab + "> Tj\nET\n"},
      {"italic is placed by Tm", TextOp(5, 6, 10, 2, "AB"),
       "BT\n/F1 10 Tf\n0 0 0 rg\n0 Tr\n1 0 0.2126 1 5 6 Tm\n<" + ab + "> Tj\nET\n"},
      // AB is 1.1 em: 11 pt at 10 pt; the lines are not slanted for italic.
      {"italic underline and strike-out at 10 pt", TextOp(5, 6, 10, 2 | 4 | 8, "AB"),
       "BT\n/F1 10 Tf\n0 0 0 rg\n0 Tr\n1 0 0.2126 1 5 6 Tm\n<" + ab +
           "> Tj\nET\nq\n0 0 0 RG\n0.5 w\n5 4.8 m \n16 4.8 l S\n5 8.8 m \n16 8.8 l S\nQ\n"},
      {"underline of a small text keeps 0.4", TextOp(0, 0, 4, 4, "A"),
       "BT\n/F1 4 Tf\n0 0 0 rg\n0 Tr\n0 0 Td\n<0001> Tj\nET\nq\n0 0 0 RG\n0.4 w\n0 -0.48 m \n2 -0.48 l S\nQ\n"},
      {"filled ellipse: four arcs from the rightmost point", TEllipseOp{0, 0, 20, 10, 0xFF00FF00, true, 0},
       "q\n20 5 m\n20 7.7614 15.5228 10 10 10 c\n4.4772 10 0 7.7614 0 5 c\n0 2.2386 4.4772 0 10 0 c\n"
       "15.5228 0 20 2.2386 20 5 c\n0 1 0 rg\nf\nQ\n"},
      {"stroked ellipse", TEllipseOp{0, 0, 2, 2, 0xFF000000, false, 2},
       "q\n2 1 m\n2 1.5523 1.5523 2 1 2 c\n0.4477 2 0 1.5523 0 1 c\n0 0.4477 0.4477 0 1 0 c\n"
       "1.5523 0 2 0.4477 2 1 c\n0 0 0 RG\n2 w\nS\nQ\n"},
      {"closed filled polygon", TPolyOp{{{0, 0}, {10, 0}, {5, 7.5f}}, true, true, 0xFF000000, 0},
       "q\n0 0 m\n10 0 l\n5 7.5 l\nh\n0 0 0 rg\nf\nQ\n"},
      {"open polyline", TPolyOp{{{0, 0}, {10, 0.25f}}, false, false, 0xFF000000, 0},
       "q\n0 0 m\n10 0.25 l\n0 0 0 RG\n0.1 w\nS\nQ\n"},
      {"polygon without points", TPolyOp{{}, true, true, 0xFF000000, 0}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(syn.Content({c.op}), c.bytes) << c.name;
}

TEST(PdfContentStream, PageAssemblyOrderAndImages) {
  TSynDoc syn;
  EXPECT_EQ(syn.Content({}), "");  // no operations, no watermark, no bands: zero bytes
  // Called only to put Im1 into the document; its operation lands on the document's own page, not
  // on the page that Content builds.
  syn.Doc.DrawImageData(0, 0, 0, 10, 10, WritePngRgb(1, 1, {1, 2, 3}), "png", false);
  // The unit square of the image is scaled to 30 by 20 and moved to 7, 8. Index 0 is named Im1.
  EXPECT_EQ(syn.Content({TImageOp{7, 8, 30, 20, 0}}), "q\n30 0 0 20 7 8 cm\n/Im1 Do\nQ\n");
  EXPECT_EQ(syn.Content({TImageOp{7, 8, 30, 20, 5}}), "");  // an index outside the images

  // Content first, then the watermark, then header and footer.
  TVEKPdfWatermark wm = syn.Doc.Watermark();
  // The default family is hei. The synthetic one is set first because the next call takes text,
  // angle and opacity but no font.
  wm.Style.FFamily = "syn";
  syn.Doc.SetWatermark(wm);
  syn.Doc.SetWatermark("AB", 0, 0.5f);
  TVEKPdfPageBand band = syn.Doc.Header();
  band.Style.FFamily = "syn";
  band.LeftText = "A";
  syn.Doc.SetHeader(band);
  // The same band serves as the footer, so the left text is emptied: A then stands for the header
  // and B for the footer.
  band.LeftText = "";
  band.RightText = "B";
  syn.Doc.SetFooter(band);
  TPage page(595.2756, 841.8898);
  page.Ops = {TRectOp{1, 1, 1, 1, 0xFF000000, true, 0}};
  const std::string all = Text(BuildPageContent(syn.Doc, page, 0, true, false));
  // The header is searched from the watermark on. The mark's own text is <00010002>, so it cannot
  // be taken for the header's <0001>.
  const auto rect = all.find("re f"), mark = all.find("/GSWm gs"), header = all.find("<0001> Tj\nET\n", mark);
  const auto footer = all.rfind("<0002> Tj");
  EXPECT_LT(rect, mark);
  EXPECT_LT(mark, header);
  EXPECT_LT(header, footer);
  EXPECT_NE(all.find("1 0 0 1 "), std::string::npos);  // a copy placed by Tm
  // The image flag places the bitmap instead; with both flags off no watermark at all.
  const std::string image = Text(BuildPageContent(syn.Doc, page, 0, false, true));
  EXPECT_NE(image.find("/ImWm Do"), std::string::npos);
  // Without the text watermark no Tm is left, since the upright bands are placed by Td.
  EXPECT_EQ(image.find("Tm\n"), std::string::npos);
  const std::string none = Text(BuildPageContent(syn.Doc, page, 0, false, false));
  EXPECT_EQ(none.find("GSWm"), std::string::npos);
  // The flags concern the watermark alone; the bands are still written.
  EXPECT_NE(none.find("<0001> Tj"), std::string::npos);
}
