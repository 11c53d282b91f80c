/*
 * Feeds small handwritten style texts to ParseStyles and checks the fonts, fills, borders, cell
 * formats and number format codes it collects. ApplyCellXf then takes one cell format by its index
 * and brings the parts it points to into a cell, so the ids in the text must match positions in
 * the parsed lists. ParseColor, SplitElements and IsAmountFormat are also called directly, where
 * odd input is easier to follow than through a whole style sheet. The tests share no state.
 */
#include <gtest/gtest.h>

#include "xlsx/styles_reader.h"

using namespace VEKXlsx;

TEST(StylesReader, FormatsApplyTheirParts) {
  const std::string styles =
      "<styleSheet><fonts count=\"2\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/></font>"
      "<font><b val=\"0\"/><i/><sz val=\"10.5\"/><color rgb=\"FF0000FF\"/><name val=\"A&amp;B\"/></font></fonts>"
      "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
      "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFF00\"/><bgColor indexed=\"64\"/></patternFill></fill></fills>"
      "<borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/></border>"
      "<border><left style=\"medium\"><color indexed=\"10\"/></left><right style=\"dashDot\"/>"
      "<top style=\"DOUBLE\"><color rgb=\"FF00FF00\"/></top><bottom></bottom></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"1\"/></cellStyleXfs>"
      "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
      "<xf numFmtId=\"14\" fontId=\"1\" fillId=\"2\" borderId=\"1\" applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\" "
      "applyAlignment=\"1\"><alignment horizontal=\"center\" vertical=\"center\"/></xf>"
      "<xf fontId=\"1\" fillId=\"2\" borderId=\"1\"/>"
      "<xf fontId=\"1\" fillId=\"2\" borderId=\"1\" applyFont=\"true\" applyFill=\"TRUE\" applyBorder=\"true\" "
      "applyAlignment=\"true\"/>"
      "<xf fontId=\"1\" fillId=\"2\" borderId=\"1\" applyFont=\"0\" applyFill=\"false\" applyBorder=\"0\"/>"
      "</cellXfs></styleSheet>";
  const TVEKXlsxStyleContext ctx = ParseStyles(styles);
  ASSERT_EQ(ctx.Fonts.size(), 2u);
  ASSERT_EQ(ctx.Fills.size(), 3u);
  ASSERT_EQ(ctx.Borders.size(), 2u);
  // The list claims count="4" but holds five formats, so the size comes from the elements found
  // and not from the attribute.
  ASSERT_EQ(ctx.Xfs.size(), 5u);  // the cell style formats are not cell formats
  EXPECT_EQ(ctx.Xfs[1].NumFmtId, 14);
  EXPECT_EQ(ctx.Fonts[0].Color, 0xFF000000u);  // a theme font colour keeps reading black
  EXPECT_EQ(ctx.Fonts[1].Name, "A&B");
  EXPECT_FLOAT_EQ(ctx.Fonts[1].Size, 10.5f);
  EXPECT_TRUE(ctx.Fonts[1].Bold);  // "<b" anywhere, whatever its val
  // A gray125 pattern is not solid and reads as 0, the value for no fill.
  EXPECT_EQ(ctx.Fills[1].Color, 0u);
  EXPECT_EQ(ctx.Fills[2].Color, 0xFFFFFF00u);
  const TVEKBorder& b = ctx.Borders[1].Border;
  EXPECT_EQ(b.left.Width, 1);
  EXPECT_EQ(b.left.StrokeDash, xsdSolid);
  EXPECT_EQ(b.left.Color, 0xFFFF0000u);
  // The right side names a style but no colour and falls back to opaque black. The bottom side has
  // no style at all, which is what leaves its width at 0.
  EXPECT_EQ(b.right.StrokeDash, xsdDashDot);
  EXPECT_EQ(b.right.Color, 0xFF000000u);
  // The text says DOUBLE, so style names match without regard to case.
  EXPECT_EQ(b.top.StrokeDash, xsdDouble);
  EXPECT_EQ(b.top.Color, 0xFF00FF00u);
  EXPECT_EQ(b.bottom.Width, 0);

  // "1", no flags at all (openpyxl writes none) and LibreOffice's "true".
  for (int32_t style : {1, 2, 3}) {
    // A fresh cell for each format keeps the result of one from hiding a missing step in the next.
    TVEKXlsxCell c;
    c.Init(1, 1);
    ApplyCellXf(ctx, style, c);
    EXPECT_EQ(c.FontName, "A&B") << style;
    EXPECT_TRUE(c.FontItalic);
    EXPECT_EQ(c.FontColor, 0xFF0000FFu);
    EXPECT_EQ(c.BackgroundColor, 0xFFFFFF00u);
    EXPECT_EQ(c.Border.top.StrokeDash, xsdDouble);
    // Alignment only with its flag or child; a flag without a child gives left.
    EXPECT_EQ(c.TextAlign, style == 1 ? xdl_center : style == 2 ? xdl_topLeft : xdl_left);
  }
  // Flags turned off leave the cell's font, fill and border; a format number out of range
  // changes nothing.
  for (int32_t style : {0, 4, 5, -1}) {
    // Format 0 has no flags and is applied, but its font and fill equal those of a fresh cell.
    // Format 4 has its flags off, and 5 and -1 lie outside the five formats, so there the values
    // set by Init remain.
    TVEKXlsxCell c;
    c.Init(1, 1);
    ApplyCellXf(ctx, style, c);
    EXPECT_EQ(c.FontName, "Calibri") << style;
    EXPECT_EQ(c.BackgroundColor, 0u);
    EXPECT_EQ(c.TextAlign, xdl_topLeft);
  }
}

// A name is compared as a whole, so mediumDashed is not taken for dashed. Names without a dash
// pattern of their own give a solid line, and the width is 1 even for hair and thick.
TEST(StylesReader, BorderStyleNames) {
  const struct {
    const char* name;
    TVEKStrokeDash dash;
  } cases[] = {{"dashed", xsdDash}, {"Dashed", xsdDash}, {"dash", xsdDash},  // "dash": files written before
               {"mediumDashed", xsdSolid}, {"dotted", xsdDot}, {"hair", xsdSolid}, {"thick", xsdSolid}};
  for (const auto& c : cases) {
    // There is no styleSheet root here; ParseStyles finds the list without it.
    const TVEKXlsxStyleContext ctx = ParseStyles(std::string("<borders count=\"1\"><border><left style=\"") + c.name +
                                                 "\"/></border></borders>");
    ASSERT_EQ(ctx.Borders.size(), 1u) << c.name;
    EXPECT_EQ(ctx.Borders[0].Border.left.StrokeDash, c.dash) << c.name;
    EXPECT_EQ(ctx.Borders[0].Border.left.Width, 1) << c.name;
  }
}

TEST(StylesReader, Colours) {
  // Eight digits are alpha, red, green, blue; six digits get alpha FF. An unreadable pair falls
  // back by itself: GG as alpha becomes FF, while 3X as blue becomes 00, so 11223X gives FF112200.
  // Four digits are too short, and the indexed attribute is used instead. Theme, auto and negative
  // index give black with readable false, which lets a caller tell them from a real black such as
  // index 64.
  const struct {
    const char* element;
    TAlphaColor color;
    bool readable;
  } cases[] = {
      {"<color rgb=\"FFFF0000\"/>", 0xFFFF0000, true},
      {"<color rgb=\"80112233\"/>", 0x80112233, true},
      {"<color rgb=\"00FFFFFF\"/>", 0x00FFFFFF, true},
      {"<color rgb=\"GG112233\"/>", 0xFF112233, true},
      {"<color rgb=\"11223X\"/>", 0xFF112200, true},
      {"<color rgb=\"123456\"/>", 0xFF123456, true},
      {"<color rgb=\"FF11\" indexed=\"2\"/>", 0xFFFF0000, true},
      {"<color indexed=\"22\"/>", 0xFFC0C0C0, true},
      {"<color indexed=\"63\"/>", 0xFF333333, true},
      {"<color indexed=\"64\"/>", 0xFF000000, true},
      {"<color indexed=\"-1\"/>", 0xFF000000, false},
      {"<color theme=\"4\" tint=\"0.5\"/>", 0xFF000000, false},
      {"<color auto=\"1\"/>", 0xFF000000, false},
  };
  for (const auto& c : cases) {
    // Starting from the opposite answer proves that ParseColor writes the flag on success and on
    // failure.
    bool readable = !c.readable;
    EXPECT_EQ(ParseColor(c.element, &readable), c.color) << c.element;
    EXPECT_EQ(readable, c.readable) << c.element;
  }
  // A solid fill in a theme colour is no fill; without any colour element it stays black.
  // The chosen element is read alone, never an attribute of the element after it.
  const TVEKXlsxStyleContext ctx = ParseStyles(
      "<fills><fill><patternFill patternType=\"solid\"><fgColor theme=\"4\" tint=\"0.5\"/><bgColor indexed=\"64\"/>"
      "</patternFill></fill><fill><patternFill patternType=\"Solid\"><bgColor rgb=\"FF00FF00\"/></patternFill></fill>"
      "<fill><patternFill patternType=\"solid\"/></fill><fill><patternFill patternType=\"solid\">"
      "<fgColor indexed=\"5\"/><bgColor rgb=\"FF00FF00\"/></patternFill></fill></fills>");
  ASSERT_EQ(ctx.Fills.size(), 4u);
  // The foreground is a theme colour, so the fill is dropped even though the background, index 64,
  // could be read. The background counts only when there is no foreground element, as in the
  // second fill.
  EXPECT_EQ(ctx.Fills[0].Color, 0u);
  EXPECT_EQ(ctx.Fills[1].Color, 0xFF00FF00u);
  EXPECT_EQ(ctx.Fills[2].Color, 0xFF000000u);
  EXPECT_EQ(ctx.Fills[3].Color, 0xFFFFFF00u);
}

TEST(StylesReader, SplitElements) {
  // The views are copied into strings so that whole lists can be compared.
  auto texts = [](std::string_view text, std::string_view tag) {
    std::vector<std::string> out;
    for (std::string_view e : SplitElements(text, tag)) out.emplace_back(e);
    return out;
  };
  // The tag must match as a whole name, which leaves out fonts. Opening tags match in either case,
  // but the end is the lower case closing tag, so the second element runs past </FONT> to </font>.
  EXPECT_EQ(texts("<font/><FONT a=\"1\"><b/></FONT></font><fonts/><font>x</font>", "font"),
            (std::vector<std::string>{"<font/>", "<FONT a=\"1\"><b/></FONT></font>", "<font>x</font>"}));
  // No closing tag: up to the next "/>"; none at all: the elements never reached stay empty.
  EXPECT_EQ(texts("<xf a=\"1\"><alignment/> <xf b=\"2\">", "xf"),
            (std::vector<std::string>{"<xf a=\"1\"><alignment/>", ""}));
  // A start without an end still yields one empty entry, so later positions do not shift.
  EXPECT_EQ(texts("<xf", "xf"), (std::vector<std::string>{""}));
  const TVEKXlsxStyleContext empty = ParseStyles("");
  EXPECT_TRUE(empty.Fonts.empty() && empty.Fills.empty() && empty.Borders.empty() && empty.Xfs.empty());
  // A list without its closing tag holds nothing.
  EXPECT_TRUE(ParseStyles("<fonts><font/>").Fonts.empty());
}

// Amount formats are told by their positive section: grouped, with fixed decimals; currency
// signs, colours, quoted text and padding around them do not matter.
TEST(StylesReader, AmountFormats) {
  // The percent sign rules a format out even when it is grouped, and a pattern inside quotes is
  // plain text. In the third case only the part before the semicolon counts, giving 3 decimals.
  struct TCase {
    const char* code;
    bool amount;
    int decimals;
  } const cases[] = {
      {"#,##0.00", true, 2},
      {"#,##0", true, 0},
      {"#,##0.000_);[Red](#,##0.000)", true, 3},
      {"[$¥-804]#,##0.00;[Red]\\-[$¥-804]#,##0.00", true, 2},
      {"\"RMB\"#,##0.0", true, 1},
      {"0.00", false, 0},
      {"0.00%", false, 0},
      {"#,##0.00%", false, 0},
      {"\"#,##0.00\"@", false, 0},
      {"General", false, 0},
      {"", false, 0},
  };
  for (const TCase& c : cases) {
    // No case expects 99, so a call that reports an amount without setting the decimals fails the
    // check below.
    uint8_t decimals = 99;
    EXPECT_EQ(VEKXlsx::IsAmountFormat(c.code, decimals), c.amount) << c.code;
    if (c.amount) EXPECT_EQ(decimals, c.decimals) << c.code;
  }
  VEKXlsx::TVEKXlsxStyleContext styles = VEKXlsx::ParseStyles(
      R"(<numFmts count="1"><numFmt numFmtId="4" formatCode="#,##0.0"/><numFmt numFmtId="170" formatCode="&quot;¥&quot;#,##0.00"/></numFmts>)");
  // The entities are decoded before the code is stored: &quot; comes back as a plain quote.
  EXPECT_EQ(VEKXlsx::NumFmtCode(styles, 170), "\"¥\"#,##0.00");
  EXPECT_EQ(VEKXlsx::NumFmtCode(styles, 4), "#,##0.0") << "the workbook's own code of a built-in id";
  // Id 3 is not in the list above, so its code comes from the built-in formats.
  EXPECT_EQ(VEKXlsx::NumFmtCode(styles, 3), "#,##0");
  EXPECT_EQ(VEKXlsx::NumFmtCode(styles, 0), "");
}
