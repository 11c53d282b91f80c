/*
 * Writes the codes by which page text refers to the glyphs of a subset font, and the CMap that
 * turns those codes back into Unicode. Both take their glyph numbers from the font's Face. The
 * CMap lists what Used() holds at the time of the call, so characters have to be added before it
 * is built.
 */
#include "pdf/font_codes.h"

#include "pdf/pdf_buffer.h"
#include "pdf/pdf_fonts.h"
#include "runtime/hex_text.h"
#include "runtime/utf.h"

namespace {
void appendHex4(std::string& out, uint32_t v) { out += UpperHex(v & 0xFFFF, 4); }
}  // namespace

// Writes ASequence * 17 + 3 in base 26 with A as zero, last letter first. Sequence 2 gives 37 = 1
// * 26 + 11, hence "AAAABL".
std::string SubsetTag(int32_t ASequence) {
  std::string tag = "AAAAAA";
  // In 64 bits: the product cannot overflow, and a negative number still gives letters.
  uint64_t v = static_cast<uint64_t>(static_cast<int64_t>(ASequence) * 17 + 3);
  for (int i = 5; i >= 0; --i) {
    tag[static_cast<std::size_t>(i)] = static_cast<char>('A' + v % 26);
    v /= 26;
  }
  return tag;
}

std::string GlyphHexText(const TFontRes& AFont, std::string_view AText) {
  std::string out;
  // Enough for any text: a code point takes at least one byte and yields four digits.
  out.reserve(AText.size() * 4);
  std::size_t pos = 0;
  char32_t cp;
  while (utf8Next(AText, pos, cp)) appendHex4(out, AFont.Face->GetNewGID(static_cast<int32_t>(cp)));
  return out;
}

TPdfBytes BuildToUnicodeCMap(const TFontRes& AFont) {
  TVEKPdfBuffer b(512);
  b.WriteRaw(
      "/CIDInit /ProcSet findresource begin\n"
      "12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n"
      "/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n");
  const auto& used = AFont.Face->Used();
  std::string entry;
  // A bfchar block may hold at most 100 entries, so 250 glyphs become blocks of 100, 100 and 50.
  for (std::size_t first = 0; first < used.size(); first += 100) {
    const std::size_t count = std::min<std::size_t>(100, used.size() - first);
    b.WriteInt(static_cast<int64_t>(count));
    b.WriteRaw(" beginbfchar\n");
    for (std::size_t i = first; i < first + count; ++i) {
      entry = "<";
      appendHex4(entry, used[i].NewGID);
      entry += "> <";
      const uint32_t u = static_cast<uint32_t>(used[i].Unicode);
      if (u <= 0xFFFF) {
        appendHex4(entry, u);
      } else {
        // Above U+FFFF the target is a UTF-16 surrogate pair: U+1F600 gives 0xF600 >> 10 = 0x3D,
        // so D83D, and the low ten bits 0x200 give DE00.
        appendHex4(entry, ((u - 0x10000) >> 10) + 0xD800);
        appendHex4(entry, (u & 0x3FF) | 0xDC00);
      }
      entry += ">\n";
      b.WriteRaw(entry);
    }
    b.WriteRaw("endbfchar\n");
  }
  b.WriteRaw("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
  return b.TakeBytes();
}
