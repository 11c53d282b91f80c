// Loading TrueType faces: collections, refusals, and damaged or hostile data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>

#include "pdf/ttf_subset.h"
#include "pdf_test_util.h"
#include "support/temp_dir.h"

namespace {
// Each call loads into a temporary subset of its own, so a refused font leaves nothing behind for
// the next check.
std::string LoadError(const TPdfBytes& data, int32_t face = 0) {
  return ErrorOf([&] { TVEKPdfFontSubset().LoadFromBytes(data, face); });
}

// Offset in the font file of the glyph's data (the synthetic font has short loca).
std::size_t GlyphOffset(const TPdfBytes& font, uint16_t glyph) {
  // A short loca stores each offset halved in a 16-bit word, so the entry is read at 2 * glyph and
  // doubled again to get bytes into glyf.
  const TTestSfnt dir = ReadSfntDirectory(font);
  return dir.Tables.at("glyf").Offset + 2u * BE16(font, dir.Tables.at("loca").Offset + 2u * glyph);
}

// Offsets of the component glyph numbers of composite glyph 5 ("C" = A + B).
std::pair<std::size_t, std::size_t> ComponentOffsets(const TPdfBytes& font) {
  // A glyph starts with 10 header bytes, then each component holds flags, a glyph number and two
  // arguments. Bit 0 of the flags makes the arguments words (4 bytes) instead of bytes (2). With
  // byte arguments the two numbers sit at g + 12 and g + 18. Scale flags are not looked at, so the
  // first component must carry no transform.
  const std::size_t g = GlyphOffset(font, 5);
  const uint16_t flags = BE16(font, g + 10);
  return {g + 12, g + 10 + 4 + ((flags & 1) ? 4 : 2) + 2};
}
}  // namespace

TEST(PdfTtfLoad, CollectionsAndRefusals) {
  // The collection holds faces 0 to 2, so 3 and -1 below are the nearest indices outside it on
  // either side.
  const TPdfBytes wqy = ReadBytes(kWqyZenHei);
  for (int32_t face = 0; face < 3; ++face) {
    TVEKPdfFontSubset f;
    ASSERT_NO_THROW(f.LoadFromBytes(wqy, face)) << face;
    EXPECT_GT(f.NumGlyphs(), 40000);
    // An OS/2 of 86 bytes leaves the hhea metrics, cap height = ascent.
    EXPECT_EQ(f.Metrics().CapHeight, f.Metrics().Ascent);
  }
  EXPECT_EQ(LoadError(wqy, 3), "TTC face index out of range");
  EXPECT_EQ(LoadError(wqy, -1), "TTC face index out of range");

  TVEKPdfFontSubset plain;
  plain.LoadFromFile(kDejaVuSans, 7);  // a plain font ignores the face index
  EXPECT_EQ(plain.Metrics().UnitsPerEm, 2048);

  // Only the four-byte version tag changes. The table directory behind it stays intact, so the
  // refusal comes from the tag alone.
  TPdfBytes otto = SyntheticFontBytes();
  otto[0] = 'O', otto[1] = 'T', otto[2] = 'T', otto[3] = 'O';
  EXPECT_EQ(LoadError(otto), "Unsupported font format");
  // One byte short of the 12-byte header that precedes the table records.
  EXPECT_EQ(LoadError(TPdfBytes(11, 0)), "Font data too small");
  TPdfBytes noHead = SyntheticFontBytes();
  // Changing the last letter of the tag in the directory hides the table from a lookup by name,
  // while its data and every other record stay as they were.
  const std::size_t headRecord = ReadSfntDirectory(noHead).Tables.at("head").Record;
  noHead[headRecord + 3] = 'X';
  EXPECT_EQ(LoadError(noHead), "Missing font table head");

  TVEKPdfFontSubset missing;
  EXPECT_THROW(missing.LoadFromFile("/nonexistent/font.ttf", 0), EVEKPdfError);
  TTempDir dir;
  WriteBytes(dir.file("huge.ttf"), {});
  // 300 << 20 is 314,572,800 bytes, above the limit of 268,435,456. Extending an empty file gives
  // it that size without writing the data.
  ASSERT_EQ(truncate(dir.file("huge.ttf").c_str(), 300 << 20), 0);  // sparse: nothing is read
  EXPECT_EQ(ErrorOf([&] { missing.LoadFromFile(dir.file("huge.ttf"), 0); }),
            "Font file too large (over 256 MiB): " + dir.file("huge.ttf"));
}

TEST(PdfTtfLoad, DamagedFontsFailOrAreClipped) {
  const TPdfBytes good = SyntheticFontBytes();
  const TTestSfnt dir = ReadSfntDirectory(good);
  // Positions come from the undamaged font and fit every copy until its damage is done. In a
  // directory record the table's offset is at + 8 and its length at + 12.
  auto record = [&](const char* tag) { return dir.Tables.at(tag).Record; };
  struct Case {
    std::string name;
    std::function<void(TPdfBytes&)> damage;
    std::string error;  // empty: loads, and the subset builds
  } cases[] = {
      {"truncated file", [](TPdfBytes& f) { f.resize(0x300); }, "Damaged font table glyf"},
      {"directory cut", [](TPdfBytes& f) { f.resize(40); }, "Font data too small"},
      {"record past the end", [&](TPdfBytes& f) { PutBE32(f, record("name") + 8, 0xFFFFFFF0u); },
       "Damaged font table name"},
      {"record length past the end", [&](TPdfBytes& f) { PutBE32(f, record("post") + 12, 0x7FFFFFFFu); },
       "Damaged font table post"},
      {"head too short", [&](TPdfBytes& f) { PutBE32(f, record("head") + 12, 50); }, "Damaged font table head"},
      {"hhea too short", [&](TPdfBytes& f) { PutBE32(f, record("hhea") + 12, 34); }, "Damaged font table hhea"},
      {"maxp too short", [&](TPdfBytes& f) { PutBE32(f, record("maxp") + 12, 5); }, "Damaged font table maxp"},
      {"loca too short", [&](TPdfBytes& f) { PutBE32(f, record("loca") + 12, 20); }, "Damaged font table loca"},
      {"numberOfHMetrics 0", [&](TPdfBytes& f) { PutBE16(f, dir.Tables.at("hhea").Offset + 34, 0); },
       "Damaged font table hhea"},
      {"hmtx too short", [&](TPdfBytes& f) { PutBE32(f, record("hmtx") + 12, 27); }, "Damaged font table hmtx"},
      {"loca past glyf", [&](TPdfBytes& f) { PutBE16(f, dir.Tables.at("loca").Offset + 2 * 4, 0xFFFF); }, ""},
      {"loca decreasing", [&](TPdfBytes& f) { PutBE16(f, dir.Tables.at("loca").Offset + 2 * 4, 0); }, ""},
      {"composite contains itself", [](TPdfBytes& f) { PutBE16(f, ComponentOffsets(f).second, 5); }, ""},
      {"component 65535", [](TPdfBytes& f) { PutBE16(f, ComponentOffsets(f).first, 0xFFFF); }, ""},
      {"composite record cut", [](TPdfBytes& f) { PutBE16(f, GlyphOffset(f, 5) + 10, 0x0021 | 0x0080); }, ""},
      {"cmap subtable outside", [&](TPdfBytes& f) {
         // After the 4-byte cmap header come 8-byte records whose last four bytes are the subtable
         // offset. All three are redirected, so no intact subtable is left to fall back on.
         for (uint16_t i = 0; i < 3; ++i) PutBE32(f, dir.Tables.at("cmap").Offset + 4 + 8 * i + 4, 0xFFFFFF00u);
       }, ""},
      {"cmap segments past the table", [&](TPdfBytes& f) {
         const std::size_t cmap = dir.Tables.at("cmap").Offset;
         for (uint16_t i = 0; i < 3; ++i) {
           const std::size_t sub = cmap + BE32(f, cmap + 4 + 8 * i + 4);
           // Format 4 keeps twice its segment count here, so 0xFFFE claims 32,767 segments. The
           // group count of format 12 below claims 0x10000000 groups of 12 bytes, about 3 GB.
           if (BE16(f, sub) == 4) PutBE16(f, sub + 6, 0xFFFE);
           if (BE16(f, sub) == 12) PutBE32(f, sub + 12, 0x10000000u);
         }
       }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPdfBytes bad = good;
    c.damage(bad);
    TVEKPdfFontSubset f;
    if (!c.error.empty()) {
      // Refused cases load through LoadError and leave f unused; the others go on to build a
      // subset from the damaged data.
      EXPECT_EQ(LoadError(bad), c.error);
      continue;
    }
    ASSERT_NO_THROW(f.LoadFromBytes(bad, 0));
    f.AddChars("ABC中𠀀");
    const TPdfBytes subset = f.BuildSubset();
    TVEKPdfFontSubset again;  // the subset is a loadable font itself
    ASSERT_NO_THROW(again.LoadFromBytes(subset, 0));
    // Glyph 0 and the five characters account for six glyphs. This is an upper bound, not an exact
    // count, because damage to the cmap or to a composite changes which glyphs are reached.
    EXPECT_LE(again.NumGlyphs(), 7);
  }
}

TEST(PdfTtfLoad, ClippedGlyphsInTheSubset) {
  TPdfBytes font = SyntheticFontBytes();
  const auto [first, second] = ComponentOffsets(font);
  PutBE16(font, first, 0xFFFF);  // A → glyph 0
  PutBE16(font, second, 5);      // B → C itself
  TVEKPdfFontSubset f;
  f.LoadFromBytes(font, 0);
  f.AddChars("C");
  const TPdfBytes subset = f.BuildSubset();
  // Only glyph 0 and C: the cycle ends, the bad number becomes 0, C refers to itself as 1.
  const TTestSfnt dir = ReadSfntDirectory(subset);
  // The glyph count sits at offset 4 of maxp. Two means that neither A nor B was pulled in through
  // the overwritten component numbers.
  EXPECT_EQ(BE16(subset, dir.Tables.at("maxp").Offset + 4), 2);
  EXPECT_EQ(f.GetNewGID('C'), 1);
  // The subset has a long loca with four bytes per entry, so the entry at + 4 is the start of
  // glyph 1, which is C.
  const std::size_t c = dir.Tables.at("glyf").Offset + BE32(subset, dir.Tables.at("loca").Offset + 4);
  // The overwritten glyph numbers do not touch the flags, so this finds the same places as before.
  // Taken relative to g, they also hold for the copied glyph in the subset.
  const auto [a, b] = ComponentOffsets(font);
  const std::size_t g = GlyphOffset(font, 5);
  EXPECT_EQ(BE16(subset, c + (a - g)), 0);
  EXPECT_EQ(BE16(subset, c + (b - g)), 1);
}

// Only EVEKPdfError is caught. A different exception fails the test, so damage has to end either
// in a working subset or in the library's own error.
TEST(PdfTtfLoad, RandomDamageNeverCrashes) {
  const TPdfBytes good = SyntheticFontBytes();
  // Every truncation, then random byte flips from a fixed seed.
  for (std::size_t n = 0; n < good.size(); ++n) {
    TVEKPdfFontSubset f;
    try {
      f.LoadFromBytes(TPdfBytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)), 0);
      f.AddChars("ABC .中。𠀀");
      f.BuildSubset();
    } catch (const EVEKPdfError&) {
    }
  }
  // The fixed seed repeats the same damage on each run with the same standard library, so a
  // failing round can be reproduced.
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<std::size_t> at(0, good.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255), count(1, 8);
  int loaded = 0;
  for (int round = 0; round < 3000; ++round) {
    TPdfBytes bad = good;
    // One to eight bytes are overwritten. A position may come up twice and a new value may equal
    // the old one, so some rounds change fewer bytes.
    for (int k = count(rng); k > 0; --k) bad[at(rng)] = static_cast<uint8_t>(byte(rng));
    TVEKPdfFontSubset f;
    try {
      f.LoadFromBytes(bad, 0);
      f.AddChars("ABC .中。𠀀");
      f.BuildSubset();
      // The second build starts from a subset that already exists: B is known by now, U+3000 is
      // new. A round counts as loaded only when both builds succeed.
      f.AddChars("B\u3000");
      f.BuildSubset();
      ++loaded;
    } catch (const EVEKPdfError&) {
    }
  }
  EXPECT_GT(loaded, 100);  // most flips hit table data, which must stay usable
}
