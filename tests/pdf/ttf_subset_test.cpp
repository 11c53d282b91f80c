// Subset font files: the exact layout on the synthetic font, and real faces checked
// glyph by glyph with fontTools.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "support/test_paths.h"
#include "pdf/ttf_subset.h"
#include "pdf_test_util.h"
#include "runtime/utf.h"
#include "support/temp_dir.h"

namespace {
// Adds the big-endian 32-bit words modulo 2^32. A tail of fewer than four bytes is ignored, so
// callers with an odd length must pad first.
uint32_t FileChecksum(const TPdfBytes& b) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i + 4 <= b.size(); i += 4) sum += BE32(b, i);
  return sum;
}

uint32_t TableChecksum(const TPdfBytes& b, std::size_t off, std::size_t len) {
  TPdfBytes t(b.begin() + static_cast<std::ptrdiff_t>(off), b.begin() + static_cast<std::ptrdiff_t>(off + len));
  // Rounds the length up to a multiple of four and fills with zeros, so 54 bytes are summed as 56
  // and the last partial word still counts.
  t.resize((len + 3) & ~std::size_t(3), 0);
  return FileChecksum(t);
}

TPdfBytes Slice(const TPdfBytes& b, const TTestTable& t) {
  return TPdfBytes(b.begin() + t.Offset, b.begin() + t.Offset + t.Length);
}

std::vector<uint16_t> Words(const TPdfBytes& b) {
  std::vector<uint16_t> w;
  for (std::size_t i = 0; i + 2 <= b.size(); i += 2) w.push_back(BE16(b, i));
  return w;
}

// Runs the fontTools comparison on a built subset of face; "" when it agrees. cmapOnly
// checks the cmap alone and lets it leave characters out.
std::string CheckWithFontTools(const std::string& source, int face, TVEKPdfFontSubset& subset, bool cmapOnly) {
  TTempDir dir;
  // The subset must already be built: this writes its stored bytes, and the map below needs the
  // new glyph numbers, which are 0 before a build.
  WriteBytes(dir.file("subset.ttf"), subset.SubsetData());
  std::ofstream map(dir.file("map.txt"));
  for (const auto& u : subset.Used()) map << u.Unicode << ' ' << u.NewGID << '\n';
  // Closing flushes the map to disk before the script, a separate process, opens it.
  map.close();
  std::string out;
  const std::string script = std::string(QhTestSourceDir()) + "/tests/pdf/check_subset.py";
  const int rc = RunCommand(Python3() + " '" + script + "' '" + source + "' " + std::to_string(face) + " '" +
                                dir.file("subset.ttf") + "' '" + dir.file("map.txt") + "'" +
                                (cmapOnly ? " --partial-cmap --cmap-only" : ""),
                            out);
  // Agreement needs both exit code 0 and output that begins with OK. Otherwise the script's own
  // output is returned, so that the caller's EXPECT_EQ prints it.
  return rc == 0 && out.rfind("OK", 0) == 0 ? "" : out;
}
}  // namespace

TEST(PdfTtfSubset, UsageAndNewGlyphNumbers) {
  TVEKPdfFontSubset f;
  f.LoadFromFile(SyntheticFontPath(), 0);
  f.AddChars("AAB");
  f.AddChars("A");
  // Repeats within one call and across calls count once: "AAB" and "A" leave two characters.
  ASSERT_EQ(f.Used().size(), 2u);
  // New numbers are handed out by BuildSubset, so they are 0 until then, although the advance
  // widths are already known.
  EXPECT_EQ(f.GetNewGID('A'), 0);
  EXPECT_EQ(f.GetNewGID('B'), 0);
  EXPECT_EQ(f.GetAdvanceWidth('B'), 600);
  EXPECT_EQ(f.GetAdvanceWidth('Z'), 1000);  // never added: units per em
  f.BuildSubset();
  EXPECT_EQ(f.GetNewGID('A'), 1);
  EXPECT_EQ(f.GetNewGID('B'), 2);
  EXPECT_EQ(f.GetNewGID('Z'), 0);
  // A character without a glyph is kept and drawn with glyph 0 at its advance.
  f.AddChars("Z");
  EXPECT_EQ(f.Used().back().Unicode, 'Z');
  EXPECT_EQ(f.GetAdvanceWidth('Z'), 500);
  f.BuildSubset();
  EXPECT_EQ(f.GetNewGID('Z'), 0);
  // Each build puts another SUB in front of the name, and this is the second one. A caller that
  // needs the name used in the file must read it after the last build.
  EXPECT_EQ(f.BaseFontName(), "SUBSUBEmbedded");
  // Dropping the usage also drops the built bytes, so no subset remains that belongs to characters
  // no longer listed.
  f.ResetUsage();
  EXPECT_TRUE(f.Used().empty());
  EXPECT_TRUE(f.SubsetData().empty());
}

TEST(PdfTtfSubset, SyntheticLayoutByteForByte) {
  TVEKPdfFontSubset f;
  f.LoadFromFile(SyntheticFontPath(), 0);
  EXPECT_EQ(f.BaseFontName(), "Embedded");
  EXPECT_EQ(f.Metrics().Ascent, 800);  // OS/2 of 96 bytes
  EXPECT_EQ(f.Metrics().Descent, -200);
  EXPECT_EQ(f.Metrics().CapHeight, 700);
  f.AddChars("CA中𠀀");
  const TPdfBytes s = f.BuildSubset();
  // The adjustment field in head is chosen so that the words of a complete font file add up to
  // this constant. A byte changed after that step would break the sum.
  EXPECT_EQ(FileChecksum(s), 0xB1B0AFBAu);

  // C pulls in A and B: glyphs 0, A, B, C, 中, 𠀀 in the face's order.
  EXPECT_EQ(f.GetNewGID('A'), 1);
  EXPECT_EQ(f.GetNewGID('C'), 3);
  EXPECT_EQ(f.GetNewGID(0x4E2D), 4);
  EXPECT_EQ(f.GetNewGID(0x20000), 5);

  const TTestSfnt dir = ReadSfntDirectory(s);
  EXPECT_EQ(dir.Order, (std::vector<std::string>{"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name",
                                                  "OS/2", "post"}));
  EXPECT_EQ(BE32(s, 0), 0x00010000u);
  EXPECT_EQ(BE16(s, 4), 10);
  // The search fields follow from the 10 tables: the largest power of two within 10 is 8, giving 8
  // * 16 = 128, its exponent 3, and the rest 160 - 128 = 32.
  EXPECT_EQ(BE16(s, 6), 128);
  EXPECT_EQ(BE16(s, 8), 3);
  EXPECT_EQ(BE16(s, 10), 32);
  // The tables start right after the header and ten records, at 172, and each next one at the
  // previous length rounded up to four. Ending exactly at the file size rules out gaps and
  // trailing bytes.
  std::size_t expectAt = 12 + 16 * 10;
  for (const auto& tag : dir.Order) {
    const TTestTable& t = dir.Tables.at(tag);
    SCOPED_TRACE(tag);
    EXPECT_EQ(t.Offset, expectAt);
    for (std::size_t pad = t.Offset + t.Length; pad % 4; ++pad) EXPECT_EQ(s[pad], 0);
    // The checksum of head is defined with its adjustment field at zero, so summing the finished
    // bytes would not give the recorded value.
    if (tag != "head") {
      EXPECT_EQ(t.Checksum, TableChecksum(s, t.Offset, t.Length));
    }
    expectAt += (t.Length + 3) & ~std::size_t(3);
  }
  EXPECT_EQ(expectAt, s.size());

  const TPdfBytes head = Slice(s, dir.Tables.at("head"));
  EXPECT_EQ(BE16(head, 50), 1);  // long loca
  // Six full metrics for six glyphs, so hmtx has an advance and a left side bearing for each glyph
  // and no shortened tail.
  EXPECT_EQ(BE16(Slice(s, dir.Tables.at("hhea")), 34), 6);
  EXPECT_EQ(BE16(Slice(s, dir.Tables.at("maxp")), 4), 6);
  const TPdfBytes loca = Slice(s, dir.Tables.at("loca"));
  // Six glyphs need seven entries. The last, at byte 24, marks the end of the last glyph and
  // therefore equals the length of glyf.
  ASSERT_EQ(loca.size(), 4u * 7);
  EXPECT_EQ(BE32(loca, 24), dir.Tables.at("glyf").Length);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(BE32(loca, 4 * i) % 4, 0u);
  EXPECT_EQ(Words(Slice(s, dir.Tables.at("hmtx"))),
            (std::vector<uint16_t>{500, 50, 500, 20, 600, 40, 700, 20, 1000, 100, 1000, 50}));

  // The composite's components carry their new numbers.
  const TPdfBytes glyf = Slice(s, dir.Tables.at("glyf"));
  // Entry 3 of the long loca, at byte 12, is C. Its contour count of -1 marks a composite, and
  // with byte arguments the component numbers lie 6 bytes apart, at 12 and 18.
  const std::size_t c = BE32(loca, 12);
  EXPECT_EQ(static_cast<int16_t>(BE16(glyf, c)), -1);
  EXPECT_EQ(BE16(glyf, c + 12), 1);
  EXPECT_EQ(BE16(glyf, c + 18), 2);

  // One name record: 3, 1, 1033, id 6, the name in UTF-16BE.
  const TPdfBytes name = Slice(s, dir.Tables.at("name"));
  // The text starts at 18, after 6 header bytes and one 12-byte record. Its length of 22 is the 11
  // characters of "SUBEmbedded" at two bytes each.
  std::vector<uint16_t> expectName = {0, 1, 18, 3, 1, 1033, 6, 22, 0};
  for (char ch : std::string("SUBEmbedded")) expectName.push_back(static_cast<uint16_t>(ch));
  EXPECT_EQ(Words(name), expectName);
  EXPECT_EQ(f.BaseFontName(), "SUBEmbedded");

  // One segment per BMP character and the closing FFFF; none for U+20000.
  EXPECT_EQ(Words(Slice(s, dir.Tables.at("cmap"))),
            (std::vector<uint16_t>{0, 1, 3, 1, 0, 12, 4, 48, 0, 8, 8, 2, 0,
                                   0x41, 0x43, 0x4E2D, 0xFFFF, 0, 0x41, 0x43, 0x4E2D, 0xFFFF,
                                   0xFFC0, 0xFFC0, 0xB1D7, 1, 0, 0, 0, 0}));

  const TPdfBytes post = Slice(s, dir.Tables.at("post"));
  EXPECT_EQ(post.size(), 32u);
  // Version 3 of post is the 32-byte header alone, without glyph names.
  EXPECT_EQ(BE32(post, 0), 0x00030000u);
  const TPdfBytes source = SyntheticFontBytes();
  const TTestSfnt sourceDir = ReadSfntDirectory(source);
  EXPECT_EQ(Slice(s, dir.Tables.at("OS/2")), Slice(source, sourceDir.Tables.at("OS/2")));
}

TEST(PdfTtfSubset, ShortOs2GivesHheaMetrics) {
  TPdfBytes font = SyntheticFontBytes();
  // Only the length in the directory record shrinks, from 96 to 86; the data stays in place. The
  // cap height field starts at byte 88, so the shorter table no longer reaches it.
  PutBE32(font, ReadSfntDirectory(font).Tables.at("OS/2").Record + 12, 86);
  TVEKPdfFontSubset f;
  f.LoadFromBytes(font, 0);
  EXPECT_EQ(f.Metrics().Ascent, 900);
  EXPECT_EQ(f.Metrics().Descent, -250);
  EXPECT_EQ(f.Metrics().CapHeight, 900);
  EXPECT_EQ(f.Metrics().UnitsPerEm, 1000);
}

TEST(PdfTtfSubset, RealFacesMatchTheirSourceGlyphs) {
  struct Face {
    const char* path;
    int face;
    std::vector<std::pair<char32_t, char32_t>> ranges;  // inclusive
    char32_t astral;                                    // a character above U+FFFF the face has
  } faces[] = {
      {kWqyZenHei, 1, {{0x20, 0x7E}, {0x4E00, 0x4F00}, {0x3000, 0x3011}, {0xFF01, 0xFF0F}}, 0x1D300},
      {kDejaVuMath, 0, {{0x20, 0x7E}, {0x391, 0x3C9}, {0x2200, 0x2260}}, 0x1D400},
      {kDejaVuSans, 0, {{0x20, 0x17F}}, 0},  // fpgm, prep and "cvt " travel along
  };
  for (const auto& face : faces) {
    SCOPED_TRACE(face.path);
    TVEKPdfFontSubset f;
    f.LoadFromFile(face.path, face.face);
    std::string text;
    for (const auto& [from, to] : face.ranges)
      for (char32_t c = from; c <= to; ++c) utf8Append(text, c);
    // Zero means the face has no such character to test. Otherwise two neighbours are added, which
    // the BMP-only format 4 cannot hold.
    if (face.astral) {
      utf8Append(text, face.astral);
      utf8Append(text, face.astral + 1);
    }
    f.AddChars(text);
    const TPdfBytes s = f.BuildSubset();
    EXPECT_EQ(FileChecksum(s), 0xB1B0AFBAu);
    if (face.astral) {
      EXPECT_NE(f.GetNewGID(static_cast<int32_t>(face.astral)), 0);
      EXPECT_NE(f.GetAdvanceWidth(static_cast<int32_t>(face.astral)), 0);
    }
    // A few hundred characters: one segment each, plus the closing one.
    std::size_t bmp = 0;
    for (const auto& u : f.Used()) bmp += u.Unicode <= 0xFFFF;
    const TTestSfnt cmapDir = ReadSfntDirectory(s);
    // The first subtable starts at 12, after the header and one record, and keeps twice its
    // segment count at + 6, hence 18.
    EXPECT_EQ(BE16(s, cmapDir.Tables.at("cmap").Offset + 18) / 2u, bmp + 1);
    if (std::string(face.path) == kDejaVuSans) {
      const TTestSfnt dir = ReadSfntDirectory(s);
      EXPECT_EQ(dir.Order.back(), "cvt ");
      EXPECT_EQ(dir.Tables.count("fpgm") + dir.Tables.count("prep"), 2u);
    }
    EXPECT_EQ(CheckWithFontTools(face.path, face.face, f, false), "");
  }
}

TEST(PdfTtfSubset, NineThousandCharactersKeepAValidCmap) {
  // Consecutive characters share segments; every other one leaves no runs, so the
  // segments that do not fit are left out and the closing FFFF stays.
  for (char32_t step : {1, 2}) {
    SCOPED_TRACE(static_cast<int>(step));
    TVEKPdfFontSubset f;
    f.LoadFromFile(kWqyZenHei, 0);
    std::string text;
    for (char32_t i = 0; i < 9000; ++i) utf8Append(text, 0x4E00 + i * step);
    f.AddChars(text);
    const TPdfBytes s = f.BuildSubset();
    const TTestSfnt dir = ReadSfntDirectory(s);
    const TPdfBytes cmap = Slice(s, dir.Tables.at("cmap"));
    // The length field is at + 2 in the subtable, at byte 14 of the table. It equals the real size
    // only as long as that size does not overflow 16 bits.
    EXPECT_EQ(BE16(cmap, 14), cmap.size() - 12);  // the format-4 length fits its 16 bits
    const std::size_t segments = BE16(cmap, 18) / 2u;
    // A format 4 subtable takes 16 bytes plus 8 per segment. 8189 segments make 65,528 bytes,
    // while 8190 would make 65,536, one more than the length field can hold.
    EXPECT_LE(segments, 8189u);
    if (step == 2) {
      EXPECT_EQ(segments, 8189u);
    }
    // The end codes begin 14 bytes into the subtable. The last one must be FFFF even when segments
    // were left out, because a search relies on it to stop.
    EXPECT_EQ(BE16(cmap, 12 + 14 + 2 * (segments - 1)), 0xFFFF);
    EXPECT_EQ(FileChecksum(s), 0xB1B0AFBAu);
    // Checks the cmap alone and accepts missing characters, since those whose segments did not fit
    // cannot be looked up.
    EXPECT_EQ(CheckWithFontTools(kWqyZenHei, 0, f, true), "");
  }
}
