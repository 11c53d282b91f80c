// Building the subset font file of the used characters.
#include <algorithm>

#include "pdf/sfnt_data.h"
#include "pdf/ttf_subset.h"

namespace {
// Calls visit(offset of the component's glyph number) for each component record of a
// composite glyph whose first four bytes lie inside it; a record running past the glyph
// ends the walk after that call.
template <typename Visit>
void walkComponents(const uint8_t* glyph, std::size_t length, Visit visit) {
  const TSfntView g{glyph, length};
  // A composite glyph has a negative contour count in its first word, so simple glyphs leave here,
  // and so does an empty range or one shorter than the 10-byte glyph header. Component records
  // start right after that header.
  if (length < 10 || g.I16(0) >= 0) return;
  uint64_t pos = 10;
  for (;;) {
    if (!g.Has(pos, 4)) return;
    const uint32_t flags = g.U16(pos);
    visit(pos + 2);
    // A record holds flags and glyph number (4 bytes), arguments (4 or 2) and at most one
    // transform (2, 4 or 8). Flags 0x0021 without a transform give 4 + 4 = 8, so the next record
    // starts 8 bytes further on.
    uint64_t size = 4 + ((flags & 0x0001) ? 4 : 2);
    if (flags & 0x0008)
      size += 2;
    else if (flags & 0x0040)
      size += 4;
    else if (flags & 0x0080)
      size += 8;
    // Flag 0x0020 announces another record. A record has at least 6 bytes, so pos grows on each
    // round and the loop ends.
    if (!(flags & 0x0020) || !g.Has(pos, size)) return;
    pos += size;
  }
}

void putU16(TPdfBytes& b, std::size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

void putU32(TPdfBytes& b, std::size_t at, uint32_t v) {
  putU16(b, at, v >> 16);
  putU16(b, at + 2, v & 0xFFFF);
}
}  // namespace

// Glyph 0, every used character's glyph and all their components, ascending. The walk
// keeps its own stack, and the set ends cycles.
std::vector<uint16_t> TVEKPdfFontSubset::CollectGlyphs() const {
  // One entry more than the face has glyphs, so glyph 0 has a slot even when the maxp count is 0.
  std::vector<uint8_t> inSet(static_cast<std::size_t>(FNumGlyphs) + 1, 0);
  std::vector<uint16_t> set, stack;
  auto push = [&](uint32_t glyph) {
    // A component number outside the face counts as glyph 0. BuildSubset writes 0 for the same
    // numbers, so both agree.
    if (glyph >= static_cast<uint32_t>(FNumGlyphs)) glyph = 0;
    if (inSet[glyph]) return;
    inSet[glyph] = 1;
    set.push_back(static_cast<uint16_t>(glyph));
    stack.push_back(static_cast<uint16_t>(glyph));
  };
  auto drain = [&] {
    while (!stack.empty()) {
      // The range is copied and the entry popped before the walk, because push appends to this
      // same stack.
      const TGlyphRange r = GlyphRange(stack.back());
      stack.pop_back();
      walkComponents(FFontData.data() + r.Offset, r.Length,
                     [&](uint64_t at) { push(TSfntView{FFontData.data() + r.Offset, r.Length}.U16(at)); });
    }
  };
  push(0);
  drain();
  for (const auto& u : FUsed) {
    // GlyphOf changes its cache and cannot be called from this const method; AddChars has already
    // cached a glyph for each entry of FUsed.
    const auto it = FGlyphCache.find(u.Unicode);
    push(it == FGlyphCache.end() ? 0 : it->second);
    drain();
  }
  // Sorting puts glyph 0 first, so numbering by position keeps it at 0.
  std::sort(set.begin(), set.end());
  return set;
}

const TPdfBytes& TVEKPdfFontSubset::BuildSubset() {
  if (FFontData.empty()) throw EVEKPdfError("No font loaded");
  const std::vector<uint16_t> glyphs = CollectGlyphs();
  const uint32_t n = static_cast<uint32_t>(glyphs.size());
  std::vector<uint16_t> newOf(static_cast<std::size_t>(FNumGlyphs) + 1, 0);
  // Glyphs {0, 5, 9} give newOf[5] = 1 and newOf[9] = 2; a glyph outside the set keeps 0.
  for (uint32_t i = 0; i < n; ++i) newOf[glyphs[i]] = static_cast<uint16_t>(i);

  // AddChars stored 0 as a placeholder for these characters; the real subset numbers replace it
  // here.
  FUnicodeToNewGID.clear();
  for (auto& u : FUsed) {
    const uint16_t old = FGlyphCache.count(u.Unicode) ? FGlyphCache.at(u.Unicode) : 0;
    u.NewGID = newOf[old];
    u.AdvanceWidth = AdvanceOfGlyph(old);
    FUnicodeToNewGID[u.Unicode] = u.NewGID;
    FUnicodeToAdvance[u.Unicode] = u.AdvanceWidth;
  }

  TPdfBytes glyf, loca, hmtx;
  loca.reserve(4 * (n + 1));
  hmtx.reserve(4 * n);
  auto appendU32 = [](TPdfBytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 24));
    b.push_back(static_cast<uint8_t>(v >> 16));
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  };
  for (uint16_t old : glyphs) {
    // An offset is written before its glyph and one more after the loop, giving n + 1 entries. A
    // glyph's length is the difference of two neighbours, so an empty glyph simply repeats an
    // offset.
    appendU32(loca, static_cast<uint32_t>(glyf.size()));
    const TGlyphRange r = GlyphRange(old);
    const std::size_t at = glyf.size();
    glyf.insert(glyf.end(), FFontData.begin() + static_cast<std::ptrdiff_t>(r.Offset),
                FFontData.begin() + static_cast<std::ptrdiff_t>(r.Offset + r.Length));
    // The walk reads the original glyph while the copy is patched. CollectGlyphs used the same
    // walk, so the components met here already have new numbers.
    walkComponents(FFontData.data() + r.Offset, r.Length, [&](uint64_t pos) {
      const uint32_t component = TSfntView{FFontData.data() + r.Offset, r.Length}.U16(pos);
      putU16(glyf, at + pos, component < static_cast<uint32_t>(FNumGlyphs) ? newOf[component] : 0);
    });
    // Rounds up to a multiple of 4: 13 bytes become 16, with zeros that count as part of the
    // glyph.
    glyf.resize((glyf.size() + 3) & ~std::size_t(3), 0);
    // The cast to 16 bits keeps a negative bearing from spilling into the advance: advance 500 and
    // bearing -2 give 0x01F4FFFE. A full pair per glyph is why hhea's metric count becomes n
    // below.
    appendU32(hmtx, static_cast<uint32_t>(AdvanceOfGlyph(old)) << 16 |
                        static_cast<uint16_t>(LeftSideBearingOfGlyph(old)));
  }
  appendU32(loca, static_cast<uint32_t>(glyf.size()));

  auto copyOf = [&](const char* tag, std::size_t limit = SIZE_MAX) -> TPdfBytes {
    const TTableRef* t = Table(tag);
    if (!t) return {};
    const std::size_t len = std::min<std::size_t>(t->Length, limit);
    return TPdfBytes(FFontData.begin() + t->Offset, FFontData.begin() + t->Offset + static_cast<std::ptrdiff_t>(len));
  };
  TPdfBytes head = copyOf("head"), hhea = copyOf("hhea"), maxp = copyOf("maxp");
  // The file checksum at the end has to be summed with this field at 0.
  putU32(head, 8, 0);
  // Says that loca holds 4-byte offsets, as written above, whatever the source face used.
  putU16(head, 50, 1);
  putU16(hhea, 34, n);
  putU16(maxp, 4, n);
  const TPdfBytes os2 = copyOf("OS/2"), fpgm = copyOf("fpgm"), prep = copyOf("prep"), cvt = copyOf("cvt ");
  // The 32-byte header is enough for version 3, which carries no glyph names; the old names would
  // follow the old numbering.
  TPdfBytes post = copyOf("post", 32);
  if (post.size() > 3) putU32(post, 0, 0x00030000);

  FBaseFontName = ("SUB" + FBaseFontName).substr(0, 31);
  TPdfBytes name;
  // Three header words put the strings at 18 = 6 + 12, after one record: platform 3, encoding 1,
  // language 1033, name 6, length, offset 0. The text follows in two bytes a character, high byte
  // 0.
  for (uint32_t v : {0u, 1u, 18u, 3u, 1u, 1033u, 6u, static_cast<uint32_t>(2 * FBaseFontName.size()), 0u}) {
    name.push_back(static_cast<uint8_t>(v >> 8));
    name.push_back(static_cast<uint8_t>(v));
  }
  for (char c : FBaseFontName) {
    name.push_back(0);
    name.push_back(static_cast<uint8_t>(c));
  }
  const TPdfBytes cmap = BuildCmapTable();

  std::vector<TSfntTable> tables;
  auto add = [&](const char* tag, const TPdfBytes& bytes, bool present = true) {
    if (present) tables.push_back({tag, bytes.data(), bytes.size()});
  };
  add("cmap", cmap);
  add("glyf", glyf);
  add("head", head);
  add("hhea", hhea);
  add("hmtx", hmtx);
  add("loca", loca);
  add("maxp", maxp);
  add("name", name);
  add("OS/2", os2, Table("OS/2") != nullptr);
  add("post", post, Table("post") != nullptr);
  add("fpgm", fpgm, Table("fpgm") != nullptr);
  add("prep", prep, Table("prep") != nullptr);
  add("cvt ", cvt, Table("cvt ") != nullptr);
  std::vector<uint32_t> offsets;
  FSubsetData = WriteSfntFile(tables, &offsets);
  // offsets[2] is head because it is the third table added; adding one before it would move the
  // index. This must stay the last change, as a later one would alter the sum.
  putU32(FSubsetData, offsets[2] + 8, 0xB1B0AFBAu - SfntChecksum(FSubsetData.data(), FSubsetData.size()));
  return FSubsetData;
}

// Format 4, one segment per used BMP code point plus the closing FFFF. When that would
// not fit the table's 16-bit length, runs with consecutive glyphs share a segment, and
// what still does not fit is left out: text is drawn by glyph number and extracted
// through ToUnicode, so the cmap only serves readers that look characters up.
TPdfBytes TVEKPdfFontSubset::BuildCmapTable() const {
  struct TSegment {
    uint32_t Start, End, Delta;
  };
  std::vector<std::pair<uint32_t, uint32_t>> codes;  // code point, new glyph
  for (const auto& u : FUsed)
    if (static_cast<uint32_t>(u.Unicode) <= 0xFFFF) codes.emplace_back(static_cast<uint32_t>(u.Unicode), u.NewGID);
  std::sort(codes.begin(), codes.end());
  std::vector<TSegment> segments;
  // The delta wraps at 16 bits: code 65 and glyph 3 give 65474, and 65 + 65474 = 65539 wraps back
  // to 3.
  for (const auto& [code, glyph] : codes) segments.push_back({code, code, (glyph - code) & 0xFFFF});
  // 65519 / 8 gives 8189 segments, a length of 65528; one more would reach 65536 and overflow the
  // field.
  constexpr std::size_t kMaxSegments = (0xFFFF - 16) / 8;  // closing segment included
  if (segments.size() + 1 > kMaxSegments) {
    std::vector<TSegment> merged;
    for (const auto& s : segments) {
      // Equal deltas on adjoining codes mean consecutive glyphs: codes 65 and 66 with glyphs 3 and
      // 4 become one segment.
      if (!merged.empty() && merged.back().End + 1 == s.Start && merged.back().Delta == s.Delta)
        merged.back().End = s.End;
      else
        merged.push_back(s);
    }
    // The codes are sorted, so the highest ones are dropped.
    if (merged.size() + 1 > kMaxSegments) merged.resize(kMaxSegments - 1);
    segments = std::move(merged);
  }
  // Delta 1 sends U+FFFF to glyph 0, since the sum wraps.
  segments.push_back({0xFFFF, 0xFFFF, 1});

  const uint32_t segCount = static_cast<uint32_t>(segments.size());
  uint32_t power = 1, log2 = 0;
  // Finds the largest power of two up to segCount for the search fields: 5 segments give power 4
  // and log2 2, written as 10, 8, 2 and 2.
  while (power * 2 <= segCount) {
    power *= 2;
    ++log2;
  }
  TVEKPdfBuffer b(static_cast<int32_t>(12 + 16 + 8 * segCount));
  b.WriteWordBE(0);
  b.WriteWordBE(1);
  b.WriteWordBE(3);
  b.WriteWordBE(1);
  b.WriteCardinalBE(12);
  b.WriteWordBE(4);
  b.WriteWordBE(16 + 8 * segCount);
  b.WriteWordBE(0);
  b.WriteWordBE(2 * segCount);
  b.WriteWordBE(2 * power);
  b.WriteWordBE(log2);
  b.WriteWordBE(2 * segCount - 2 * power);
  // The arrays run in parallel, with one zero word between ends and starts. Zero range offsets at
  // the end mean the glyph is code plus delta.
  for (const auto& s : segments) b.WriteWordBE(s.End);
  b.WriteWordBE(0);
  for (const auto& s : segments) b.WriteWordBE(s.Start);
  for (const auto& s : segments) b.WriteWordBE(s.Delta);
  for (std::size_t i = 0; i < segments.size(); ++i) b.WriteWordBE(0);
  return b.TakeBytes();
}
