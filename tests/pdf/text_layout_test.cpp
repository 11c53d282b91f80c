// Measuring, wrapping and text boxes with the synthetic font: at the default 16 units
// (12 pt) "A" is 8 units wide, "B" 9.6, "." and the space 4, 中, 。 and U+3000 16.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pdf/pdf_document.h"
#include "pdf_test_util.h"

namespace {
struct TLayoutDoc {
  TVEKPdfDocument doc;
  TVEKFont style = TVEKFont::Create("syn", 16);
  int32_t page;
  TLayoutDoc() {
    doc.SetFontFile("syn", SyntheticFontPath(), 0);
    page = doc.AddPage();
  }
  std::vector<const TTextOp*> texts() const {
    std::vector<const TTextOp*> out;
    for (const auto& op : doc.Pages()[0].Ops) out.push_back(&std::get<TTextOp>(op));
    return out;
  }
};
}  // namespace

TEST(PdfText, MeasuringAndLineHeights) {
  TLayoutDoc s;
  EXPECT_DOUBLE_EQ(s.doc.TextWidth("AB中", s.style), 33.6);
  EXPECT_DOUBLE_EQ(s.doc.TextWidth("AB中", TVEKFont::Create("syn", 0)), 33.6);  // 0 or less: 16 units
  EXPECT_DOUBLE_EQ(s.doc.TextWidth("A", TVEKFont::Create("syn", NAN)), 8);
  EXPECT_DOUBLE_EQ(s.doc.TextWidth("", s.style), 0);
  // Measuring adds the characters to the embedded font.
  EXPECT_EQ(s.doc.GetFontRes("syn").Face->Used().size(), 3u);
  // A character without a glyph is measured at glyph 0's advance (500).
  EXPECT_DOUBLE_EQ(s.doc.TextWidth("Z", s.style), 8);
  EXPECT_DOUBLE_EQ(s.doc.FirstLineIndentWidth(s.style), 32);
  EXPECT_DOUBLE_EQ(MeasureTextPt(s.doc.GetFontRes("syn"), "AB", 10), 11);

  const struct {
    TVEKPdfLineSpacing spacing;
    double size, height;
  } heights[] = {
      {TVEKPdfLineSpacing::Multiple(0), 16, 16}, {TVEKPdfLineSpacing::FixedValue(20), 50, 20},
      {TVEKPdfLineSpacing::FixedValue(-1), 20, 20}, {TVEKPdfLineSpacing::SingleSpacing(), 20, 20},
      {TVEKPdfLineSpacing::DoubleSpacing(), 20, 40}, {TVEKPdfLineSpacing::Default(), 20, 30},
      {TVEKPdfLineSpacing::Default(), 0, 24},
  };
  for (const auto& h : heights)
    EXPECT_DOUBLE_EQ(s.doc.LineHeight(TVEKFont::Create("syn", h.size), h.spacing), h.height);
}

TEST(PdfText, Wrapping) {
  TLayoutDoc s;
  const struct {
    std::string text;
    double width;
    bool indent;
    std::vector<std::string> lines;
    std::vector<bool> starts;
  } cases[] = {
      {"", 100, false, {""}, {true}},
      {"A\r\nB", 100, false, {"A", "B"}, {true, true}},
      {"A\n", 100, false, {"A", ""}, {true, true}},
      {"\r\r", 100, false, {"", "", ""}, {true, true, true}},
      {"A\n\rB", 100, false, {"A", "", "B"}, {true, true, true}},
      // A full line keeps a following 。 and overhangs; the next ordinary character starts a line.
      {"中中。中", 32, false, {"中中。", "中"}, {true, false}},
      {"AA.A", 16, false, {"AA.", "A"}, {true, false}},
      // A character wider than the box is a line of its own.
      {"中A", 10, false, {"中", "A"}, {true, false}},
      {"A中", 10, false, {"A", "中"}, {true, false}},
      // Every boundary may break; spaces stay where they fall.
      {"A AA", 16, false, {"A ", "AA"}, {true, false}},
      {"A AA", 12, false, {"A ", "A", "A"}, {true, false, false}},
      {"AB中", 0, false, {"AB中"}, {true}},
      // The first line of every paragraph is shorter by two ideographic spaces.
      {"中中中中中中\n中中中", 64, true, {"中中", "中中中中", "中中", "中"}, {true, false, true, false}},
      // Narrower than the indent plus half the size: the full width for the first line.
      {"中中中", 38, true, {"中中", "中"}, {true, false}},
      {"A𠀀B", 17.6, false, {"A", "𠀀", "B"}, {true, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<bool> starts;
    EXPECT_EQ(s.doc.WrapText(c.text, c.width, s.style, c.indent, starts), c.lines);
    EXPECT_EQ(starts, c.starts);
    if (!c.indent) {
      EXPECT_EQ(s.doc.WrapText(c.text, c.width, s.style), c.lines);
    }
  }
}

TEST(PdfText, TextBoxes) {
  const TVEKPdfTextOptions plain = [] {
    TVEKPdfTextOptions o = TVEKPdfTextOptions::Default();
    o.FirstLineIndent = false;
    return o;
  }();
  {
    // Placement: x and the baseline per layout, in points after conversion.
    const struct {
      TVEKDomLayout layout;
      bool indent;
      double x, y;  // document units
    } layouts[] = {
        {xdl_topLeft, true, 10 + 32, 148 - 13.6},       {xdl_topLeft, false, 10, 148 - 13.6},
        {xdl_top, true, 10 + (200 - 17.6) / 2, 134.4}, {xdl_topRight, true, 210 - 17.6, 134.4},
        {xdl_left, true, 42, 148 - 12 - 13.6},           {xdl_center, false, 101.2, 122.4},
        {xdl_right, false, 192.4, 122.4},                {xdl_bottomLeft, true, 42, 103.2},
        {xdl_bottom, false, 101.2, 103.2},               {xdl_bottomRight, false, 192.4, 103.2},
    };
    for (const auto& l : layouts) {
      TLayoutDoc s;
      TVEKPdfTextOptions o = TVEKPdfTextOptions::Default();
      o.Layout = l.layout;
      o.FirstLineIndent = l.indent;
      s.doc.DrawTextInRect(s.page, 10, 100, 200, 48, "AB", s.style, o);
      ASSERT_EQ(s.texts().size(), 1u) << int(l.layout);
      EXPECT_NEAR(s.texts()[0]->X, ToPoints(l.x), 1e-9) << int(l.layout);
      EXPECT_NEAR(s.texts()[0]->Y, ToPoints(l.y), 1e-9) << int(l.layout);
    }
  }
  TLayoutDoc s;
  auto drawn = [&](double w, double h, const std::string& text, const TVEKPdfTextOptions& o) {
    TLayoutDoc d;
    d.doc.DrawTextInRect(d.page, 0, 0, w, h, text, d.style, o);
    std::vector<std::string> out;
    for (const auto* t : d.texts()) out.push_back(t->Text);
    return out;
  };
  using V = std::vector<std::string>;
  TVEKPdfTextOptions ellipsis = plain;
  ellipsis.Overflow = xtoEllipsis;
  TVEKPdfTextOptions single = plain;
  single.WordWrap = false;
  TVEKPdfTextOptions tight = plain;
  tight.LineSpacing = TVEKPdfLineSpacing::FixedValue(5);
  EXPECT_EQ(drawn(100, 7.9, "A", plain), V{});       // lower than half the size
  EXPECT_EQ(drawn(100, 20, "A\nB", plain), V{"A"});  // one line between half and a whole line
  EXPECT_EQ(drawn(100, 72, "A\nA\nA\nA\nA\nA\nA\nA\nA\nA", plain), (V{"A", "A", "A"}));
  EXPECT_EQ(drawn(10, 24, "AAAA", ellipsis), V{});  // narrower than "...": the line is empty
  EXPECT_EQ(drawn(100, 24, "A\nB", ellipsis), V{"A..."});  // added even when nothing is cut
  EXPECT_EQ(drawn(24, 24, "AB\nB", ellipsis), V{"A..."});  // "AB..." is 29.6 wide
  EXPECT_EQ(drawn(20, 100, "AB中AB", single), V{"AB中AB"});  // runs past the box unclipped
  EXPECT_EQ(drawn(100, 100, "A\nB", single), V{"A\nB"});
  EXPECT_EQ(drawn(100, 20, "A\nB\nA\nB", tight), (V{"A", "B"}));  // baselines below the box end it
  EXPECT_EQ(drawn(0, 20, "A", plain), V{});
  EXPECT_EQ(drawn(100, 20, "", plain), V{});

  // The short forms use the current style and their own options.
  s.doc.SetTextStyle(TVEKFont::Create("syn", 32));
  s.doc.DrawTextInRect(s.page, 0, 0, 500, 100, "中中", true, xdl_topLeft, xtoClip);
  ASSERT_EQ(s.texts().size(), 1u);
  EXPECT_EQ(s.texts()[0]->X, 0);  // no first-line indent
  EXPECT_EQ(s.texts()[0]->Style.FSize, 24);
  EXPECT_NEAR(s.texts()[0]->Y, ToPoints(100 - 0.85 * 32), 1e-9);
}
