// The byte buffer, the subset tag, glyph code texts and the ToUnicode CMap.
#include <gtest/gtest.h>

#include <string>

#include "pdf/font_codes.h"
#include "pdf/pdf_buffer.h"
#include "pdf/pdf_fonts.h"
#include "pdf_test_util.h"
#include "runtime/utf.h"

namespace {

std::string BytesHex(const TPdfBytes& b) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t v : b) s += {d[v >> 4], d[v & 15]};
  return s;
}

// Adds the characters but does not build the subset; a caller that needs real glyph codes must
// call BuildSubset first.
TFontRes SyntheticFont(std::string_view chars) {
  TFontRes f;
  f.FontKey = "synthetic";
  f.Face = std::make_unique<TVEKPdfFontSubset>();
  f.Face->LoadFromBytes(SyntheticFontBytes(), 0);
  f.Face->AddChars(chars);
  f.ResName = "F1";
  f.Tag = SubsetTag(1);
  return f;
}
}  // namespace

TEST(PdfBuffer, GrowthAndBigEndianWrites) {
  TVEKPdfBuffer oneByOne(0);
  EXPECT_EQ(oneByOne.Capacity(), 16u);
  // The requested capacity of 0 became 16, so the 17th byte doubles it to 32. That byte is written
  // as 0x110 and kept as 16.
  for (int i = 0; i < 17; ++i) oneByOne.WriteByte(0x100 + i);  // only the low 8 bits
  EXPECT_EQ(oneByOne.Capacity(), 32u);
  EXPECT_EQ(oneByOne.AsBytes()[16], 16);

  TVEKPdfBuffer atOnce(16);
  atOnce.WriteBytes(TPdfBytes(100, 7));
  // Doubling goes on until the data fits: 16, 32, 64, 128.
  EXPECT_EQ(atOnce.Capacity(), 128u);
  EXPECT_EQ(atOnce.Size(), 100u);

  atOnce.Clear();
  EXPECT_TRUE(atOnce.AsBytes().empty());
  EXPECT_EQ(atOnce.Capacity(), 128u);
  atOnce.WriteWordBE(0x12345);
  atOnce.WriteCardinalBE(static_cast<uint32_t>(-1));
  atOnce.WriteInt(-42);
  atOnce.WriteRaw("");
  atOnce.WriteBytes("xyz", 0);
  atOnce.WriteBytes("xyz", -1);
  atOnce.WriteString(" ok");
  // The word keeps its low 16 bits (2345), -1 fills four bytes, and -42 is written as its three
  // ASCII characters. The empty text and the counts of 0 and -1 add nothing.
  EXPECT_EQ(BytesHex(atOnce.AsBytes()), "2345FFFFFFFF2D3432206F6B");
  EXPECT_EQ(atOnce.Capacity(), 128u);
}

TEST(PdfFontCodes, TagsGlyphCodesAndToUnicode) {
  // Read as base 26 with A as 0, the tags are 20 and 26 + 11 = 37, so neighbouring numbers lie 17
  // apart.
  EXPECT_EQ(SubsetTag(1), "AAAAAU");
  EXPECT_EQ(SubsetTag(2), "AAAABL");

  TFontRes font = SyntheticFont("B中𠀀");
  // Before a build every character is glyph 0; one never added stays 0 afterwards.
  EXPECT_EQ(GlyphHexText(font, "B中"), "00000000");
  font.Face->BuildSubset();
  // A was never added, so it gets glyph 0 even after the build.
  EXPECT_EQ(GlyphHexText(font, "B中𠀀A"), "0001000200030000");

  const std::string cmap = Text(BuildToUnicodeCMap(font));
  // Targets are UTF-16, so U+20000 appears as the surrogate pair D840 DC00.
  EXPECT_EQ(cmap,
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
            "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
            "3 beginbfchar\n<0001> <0042>\n<0002> <4E2D>\n<0003> <D840DC00>\nendbfchar\n"
            "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");

  // 250 characters: blocks of 100, 100 and 50; none at all writes no block.
  std::string many;
  for (char32_t c = 0x4E00; c < 0x4E00 + 250; ++c) utf8Append(many, c);
  const std::string blocks = Text(BuildToUnicodeCMap(SyntheticFont(many)));
  std::vector<std::string> counts;
  // Takes the number between the preceding line break and each " beginbfchar"; stepping at by one
  // keeps find from returning the same match again.
  for (std::size_t at = 0; (at = blocks.find(" beginbfchar\n", at)) != std::string::npos; ++at)
    counts.push_back(blocks.substr(blocks.rfind('\n', at) + 1, at - blocks.rfind('\n', at) - 1));
  EXPECT_EQ(counts, (std::vector<std::string>{"100", "100", "50"}));
  EXPECT_EQ(Text(BuildToUnicodeCMap(SyntheticFont(""))).find("beginbfchar"), std::string::npos);
}
