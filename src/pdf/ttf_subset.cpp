/*
 * Copies one TrueType face out of font bytes into a standalone font file, FFontData, and answers
 * glyph and width look-ups from that copy. Loading resets the object, checks the table directory
 * and lets ParseTables fill the metrics, table references and cmap choice that the look-ups need.
 * AddChars then decodes text, finds a glyph for each new code point through GlyphOf and the chosen
 * cmap subtable, and records its advance. BuildSubset works from those records and the same glyph
 * cache, so text has to be added after loading and before building.
 */
#include "pdf/ttf_subset.h"

#include "pdf/file_bytes.h"
#include "pdf/sfnt_data.h"
#include "runtime/utf.h"

namespace {
// The tag as four printable characters, for messages.
std::string tagText(const uint8_t* p) {
  std::string t(reinterpret_cast<const char*>(p), 4);
  for (char& c : t)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
  return t;
}

[[noreturn]] void damaged(std::string_view tag) { throw EVEKPdfError("Damaged font table " + std::string(tag)); }
}  // namespace

void TVEKPdfFontSubset::LoadFromFile(const std::string& AFileName, int32_t AFaceIndex) {
  const TPdfBytes data = ReadPdfInputFile(AFileName, "Font");
  LoadFromBytes(data.data(), data.size(), AFaceIndex);
}

// The reset comes first, so a failure at any later point leaves FFontData empty, which AddChars
// and BuildSubset test for. AData must therefore not point into this object's own FontData().
void TVEKPdfFontSubset::LoadFromBytes(const uint8_t* AData, std::size_t ASize, int32_t AFaceIndex) {
  *this = TVEKPdfFontSubset();
  const TSfntView src{AData, ASize};
  if (ASize < 12) throw EVEKPdfError("Font data too small");
  uint64_t dir = 0;
  if (std::string_view(reinterpret_cast<const char*>(AData), 4) == "ttcf") {
    const uint32_t count = src.U32(8);
    // The cast turns a negative index into a huge one, so a single comparison rejects both kinds.
    if (static_cast<uint32_t>(AFaceIndex) >= count) throw EVEKPdfError("TTC face index out of range");
    // Face offsets of 4 bytes follow a 12-byte header: index 2 is read at 12 + 8 = 20. The 64-bit
    // sum cannot wrap for a large index.
    const uint64_t entry = 12 + 4 * uint64_t(static_cast<uint32_t>(AFaceIndex));
    if (!src.Has(entry, 4)) throw EVEKPdfError("Font data too small");
    dir = src.U32(entry);
  }
  if (!src.Has(dir, 12)) throw EVEKPdfError("Font data too small");
  const uint32_t version = src.U32(dir);
  // Other signatures, such as OTTO with its CFF outlines, stop here because the subset is built
  // from glyf outlines.
  if (version != 0x00010000 && version != 0x74727565 /* "true" */) throw EVEKPdfError("Unsupported font format");
  const uint32_t numTables = src.U16(dir + 4);
  // Checks the whole directory once; the loop below hands tagText a raw pointer to each record and
  // relies on this.
  if (!src.Has(dir + 12, 16 * uint64_t(numTables))) throw EVEKPdfError("Font data too small");

  std::vector<TSfntTable> tables;
  tables.reserve(numTables);
  for (uint32_t i = 0; i < numTables; ++i) {
    const uint64_t rec = dir + 12 + 16 * uint64_t(i);
    const uint32_t off = src.U32(rec + 8), len = src.U32(rec + 12);
    const std::string tag = tagText(AData + rec);
    // Table offsets count from the start of the data, also inside a collection, and not from dir.
    if (!src.Has(off, len)) damaged(tag);
    tables.push_back({tag, AData + off, len});
  }
  // The table entries refer to the caller's bytes; the file written here replaces them as the
  // source for later reads.
  TPdfBytes file = WriteSfntFile(tables);
  FFontData = std::move(file);
  try {
    ParseTables();
  } catch (...) {
    *this = TVEKPdfFontSubset();
    // The half-parsed face is dropped before the error goes on to the caller.
    throw;
  }
}

void TVEKPdfFontSubset::ParseTables() {
  const TSfntView font{FFontData.data(), FFontData.size()};
  const uint32_t numTables = font.U16(4);
  for (uint32_t i = 0; i < numTables; ++i) {
    // The rewritten file holds a single face, so its directory starts at 12 whatever dir was in
    // the source.
    const uint64_t rec = 12 + 16 * uint64_t(i);
    // When a tag occurs twice, the later record replaces the earlier one.
    FTables[tagText(FFontData.data() + rec)] = {font.U32(rec + 8), font.U32(rec + 12)};
  }
  // The minimum lengths cover the fixed fields read afterwards: head needs 52 bytes for the word
  // at 50, hhea 36 for the one at 34.
  auto required = [&](const char* tag, uint32_t minLength) -> TSfntView {
    const TTableRef* t = Table(tag);
    if (!t) throw EVEKPdfError(std::string("Missing font table ") + tag);
    if (t->Length < minLength) damaged(tag);
    return View(*t);
  };
  const TSfntView head = required("head", 52);
  FMetrics.UnitsPerEm = head.U16(18);
  FMetrics.XMin = head.I16(36);
  FMetrics.YMin = head.I16(38);
  FMetrics.XMax = head.I16(40);
  FMetrics.YMax = head.I16(42);
  FIndexToLocFormat = head.I16(50);
  const TSfntView hhea = required("hhea", 36);
  FMetrics.Ascent = hhea.I16(4);
  FMetrics.Descent = hhea.I16(6);
  // The ascent stands in for the cap height unless a long enough OS/2 table supplies one below.
  FMetrics.CapHeight = FMetrics.Ascent;
  FNumberOfHMetrics = hhea.U16(34);
  const TSfntView maxp = required("maxp", 6);
  FNumGlyphs = maxp.U16(4);

  const TSfntView loca = required("loca", 0);
  // GlyphRange also reads the entry after a glyph's own, hence one more than the glyph count: 100
  // glyphs need 202 bytes in the short format and 404 in the long one.
  if (loca.Size / (FIndexToLocFormat == 0 ? 2 : 4) < uint64_t(FNumGlyphs) + 1) damaged("loca");
  required("glyf", 0);
  // AdvanceOfGlyph falls back to the last full metric, which a count of 0 would not have.
  if (FNumberOfHMetrics == 0) damaged("hhea");
  if (required("hmtx", 0).Size < 4 * uint64_t(FNumberOfHMetrics)) damaged("hmtx");
  FLoca = *Table("loca");
  FGlyf = *Table("glyf");
  FHmtx = *Table("hmtx");
  if (const TTableRef* cmap = Table("cmap")) FCmap = *cmap;

  // The cap height at 88 ends at byte 90. A shorter table changes nothing, so the three values
  // come either from OS/2 together or from hhea.
  if (const TTableRef* os2 = Table("OS/2"); os2 && os2->Length >= 90) {
    const TSfntView t = View(*os2);
    FMetrics.Ascent = t.I16(68);
    FMetrics.Descent = t.I16(70);
    FMetrics.CapHeight = t.I16(88);
  }
  ReadBaseFontName();
  ChooseCmapSubtables();
  ResetUsage();
}

TSfntView TVEKPdfFontSubset::View(const TTableRef& t) const {
  return TSfntView{FFontData.data(), FFontData.size()}.Sub(t.Offset, t.Length);
}

const TVEKPdfFontSubset::TTableRef* TVEKPdfFontSubset::Table(std::string_view tag) const {
  const auto it = FTables.find(std::string(tag));
  return it == FTables.end() ? nullptr : &it->second;
}

// Takes the first record with name 6 that leaves some text after filtering; without one the name
// stays "Embedded".
void TVEKPdfFontSubset::ReadBaseFontName() {
  FBaseFontName = "Embedded";
  const TTableRef* t = Table("name");
  if (!t) return;
  const TSfntView name = View(*t);
  const uint32_t count = name.U16(2), storage = name.U16(4);
  for (uint32_t i = 0; i < count && name.Has(6 + 12 * uint64_t(i), 12); ++i) {
    const uint64_t rec = 6 + 12 * uint64_t(i);
    if (name.U16(rec + 6) != 6) continue;
    const uint32_t platform = name.U16(rec), length = name.U16(rec + 8);
    // A string reaching past the table is read as far as the table goes.
    const uint64_t start = uint64_t(storage) + name.U16(rec + 10);
    const uint64_t avail = start >= name.Size ? 0 : std::min<uint64_t>(length, name.Size - start);
    std::string out;
    // Leading characters other than letters and digits are dropped and later ones become a hyphen,
    // so " Noto Sans" gives "Noto-Sans".
    auto add = [&](uint32_t ch) {
      const bool alnum = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
      if (alnum)
        out += static_cast<char>(ch);
      else if (!out.empty())
        out += '-';
    };
    if (platform == 3 && length >= 2) {
      // Platform 3 text is read as two-byte units, and an odd last byte is ignored.
      for (uint64_t k = 0; k + 2 <= avail; k += 2) add(name.U16(start + k));
    } else {
      // This reads Data directly, so avail is what keeps the index inside the table.
      for (uint64_t k = 0; k < avail; ++k) add(name.Data[start + k]);
    }
    if (!out.empty()) {
      FBaseFontName = out;
      return;
    }
  }
}

void TVEKPdfFontSubset::ChooseCmapSubtables() {
  FCmapBmp = FCmapFull = -1;
  const TSfntView cmap = View(FCmap);
  const uint32_t count = cmap.U16(2);
  int64_t win = -1, full = -1, uni = -1;
  for (uint32_t i = 0; i < count && cmap.Has(4 + 8 * uint64_t(i), 8); ++i) {
    const uint64_t rec = 4 + 8 * uint64_t(i);
    const uint32_t platform = cmap.U16(rec), encoding = cmap.U16(rec + 2), off = cmap.U32(rec + 4);
    if (platform == 3 && encoding == 1 && win < 0) win = off;
    if (platform == 3 && encoding == 10 && full < 0) full = off;
    if (platform == 0 && uni < 0) uni = off;
  }
  // For the BMP the order is (3,1), then (3,10), then the first platform 0 subtable; within each
  // kind the first record wins.
  FCmapBmp = win >= 0 ? win : full >= 0 ? full : uni;
  // The (3,1) subtable is format 4 and cannot reach past U+FFFF.
  FCmapFull = full >= 0 ? full : FCmapBmp;
}

uint32_t TVEKPdfFontSubset::LookupCmap(int64_t subtable, int32_t cp) const {
  if (subtable < 0) return 0;
  const TSfntView cmap = View(FCmap);
  const uint64_t sub = static_cast<uint64_t>(subtable);
  if (!cmap.Has(sub, 2)) return 0;
  const uint32_t format = cmap.U16(sub);
  const uint32_t code = static_cast<uint32_t>(cp);
  if (format == 4) {
    if (code > 0xFFFF) return 0;
    // The field holds twice the segment count; clearing the low bit keeps the walk on whole words.
    const uint64_t segX2 = cmap.U16(sub + 6) & ~1u;
    const uint64_t ends = sub + 14, starts = ends + segX2 + 2, deltas = starts + segX2, ranges = deltas + segX2;
    // 14 header bytes, four arrays of segX2 bytes and a 2-byte gap make 16 + 4 * segX2, so the
    // array reads below need no check of their own.
    if (!cmap.Has(sub, 16 + 4 * segX2)) return 0;
    for (uint64_t k = 0; k < segX2; k += 2) {
      const uint32_t start = cmap.U16(starts + k), end = cmap.U16(ends + k);
      if (code < start || code > end) continue;
      const uint32_t delta = cmap.U16(deltas + k), rangeOffset = cmap.U16(ranges + k);
      if (rangeOffset == 0) return (code + delta) & 0xFFFF;
      // A range offset counts from its own position: k = 4, offset 8 and the fourth code of the
      // segment lead to ranges + 4 + 8 + 6.
      const uint64_t at = ranges + k + rangeOffset + 2 * uint64_t(code - start);
      if (!cmap.Has(at, 2)) return 0;
      const uint32_t glyph = cmap.U16(at);
      // A 0 in the glyph array means no glyph, so the delta is not added to it.
      return glyph == 0 ? 0 : (glyph + delta) & 0xFFFF;
    }
    return 0;
  }
  if (format == 12) {
    if (!cmap.Has(sub, 16)) return 0;
    // A group count larger than the table can hold is cut to the groups that fit.
    const uint64_t fit = (cmap.Size - sub - 16) / 12;
    const uint64_t groups = std::min<uint64_t>(cmap.U32(sub + 12), fit);
    for (uint64_t k = 0; k < groups; ++k) {
      const uint64_t g = sub + 16 + 12 * k;
      const uint32_t start = cmap.U32(g), end = cmap.U32(g + 4);
      // With a group starting at 0x1F600 and glyph 500, code 0x1F603 gives 503.
      if (code >= start && code <= end) return ((cmap.U32(g + 8) & 0xFFFF) + (code - start)) & 0xFFFF;
    }
  }
  return 0;
}

uint16_t TVEKPdfFontSubset::GlyphOf(int32_t AUnicode) {
  const auto it = FGlyphCache.find(AUnicode);
  if (it != FGlyphCache.end()) return it->second;
  uint32_t glyph = LookupCmap(static_cast<uint32_t>(AUnicode) > 0xFFFF ? FCmapFull : FCmapBmp, AUnicode);
  // A cmap may name a glyph the face lacks. The resulting 0 is cached too, so a missing character
  // is looked up once.
  if (glyph >= static_cast<uint32_t>(FNumGlyphs)) glyph = 0;
  FGlyphCache.emplace(AUnicode, static_cast<uint16_t>(glyph));
  return static_cast<uint16_t>(glyph);
}

TVEKPdfFontSubset::TGlyphRange TVEKPdfFontSubset::GlyphRange(uint32_t glyph) const {
  if (glyph >= static_cast<uint32_t>(FNumGlyphs)) return {};
  const TSfntView l = View(FLoca);
  uint64_t start, end;
  if (FIndexToLocFormat == 0) {
    // The short format stores half the offset.
    start = 2 * uint64_t(l.U16(2 * uint64_t(glyph)));
    end = 2 * uint64_t(l.U16(2 * uint64_t(glyph) + 2));
  } else {
    start = l.U32(4 * uint64_t(glyph));
    end = l.U32(4 * uint64_t(glyph) + 4);
  }
  // The empty range has offset 0, so callers can still add it to the data pointer and copy
  // nothing.
  if (start > end || end > FGlyf.Length) return {};
  return {FGlyf.Offset + static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)};
}

int32_t TVEKPdfFontSubset::AdvanceOfGlyph(uint32_t glyph) const {
  const TSfntView hmtx = View(FHmtx);
  // Glyphs past the full metrics share the last advance: with 4 metrics, glyph 7 uses metric 3.
  const uint64_t metric = glyph < static_cast<uint32_t>(FNumberOfHMetrics) ? glyph : FNumberOfHMetrics - 1;
  return hmtx.U16(4 * metric);
}

int32_t TVEKPdfFontSubset::LeftSideBearingOfGlyph(uint32_t glyph) const {
  const TSfntView hmtx = View(FHmtx);
  if (glyph < static_cast<uint32_t>(FNumberOfHMetrics)) return hmtx.I16(4 * uint64_t(glyph) + 2);
  // Past the H full metrics come 2-byte bearings, so glyph g is at 4H + 2(g - H) = 2H + 2g; H = 4
  // and g = 6 give 20.
  return hmtx.I16(2 * uint64_t(FNumberOfHMetrics) + 2 * uint64_t(glyph));
}

// Forgets the text but keeps the loaded face, its metrics and its name.
void TVEKPdfFontSubset::ResetUsage() {
  FUsed.clear();
  FUnicodeToNewGID.clear();
  FUnicodeToAdvance.clear();
  FGlyphCache.clear();
  FSubsetData.clear();
}

void TVEKPdfFontSubset::AddChars(std::string_view AText) {
  if (FFontData.empty()) return;
  std::size_t pos = 0;
  char32_t cp;
  while (utf8Next(AText, pos, cp)) {
    const int32_t u = static_cast<int32_t>(cp);
    // The presence of the key marks a character as used; its value is 0 until BuildSubset. One
    // without a glyph is recorded as well, with glyph 0's advance.
    if (FUnicodeToNewGID.count(u)) continue;
    const int32_t advance = AdvanceOfGlyph(GlyphOf(u));
    FUsed.push_back({u, 0, advance});
    FUnicodeToNewGID.emplace(u, 0);
    FUnicodeToAdvance.emplace(u, advance);
  }
}

uint16_t TVEKPdfFontSubset::GetNewGID(int32_t AUnicode) const {
  const auto it = FUnicodeToNewGID.find(AUnicode);
  return it == FUnicodeToNewGID.end() ? 0 : it->second;
}

int32_t TVEKPdfFontSubset::GetAdvanceWidth(int32_t AUnicode) const {
  const auto it = FUnicodeToAdvance.find(AUnicode);
  return it == FUnicodeToAdvance.end() ? FMetrics.UnitsPerEm : it->second;
}
