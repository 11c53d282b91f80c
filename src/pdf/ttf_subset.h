#pragma once
// One TrueType face (a .ttf, or one face of a .ttc) loaded as a standalone file: which
// characters a document uses, their advance widths, and the subset font file that is
// embedded for them. Only glyf outlines; every read is bounds-checked, damage inside
// one glyph or cmap is clipped, damage to the face's structure fails the load.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf/pdf_error.h"

struct TSfntView;

struct TVEKPdfFontMetrics {
  int32_t UnitsPerEm = 0, Ascent = 0, Descent = 0, CapHeight = 0;
  int32_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
};

struct TVEKPdfUsedGlyph {
  int32_t Unicode = 0;
  uint16_t NewGID = 0;  // 0 until BuildSubset
  int32_t AdvanceWidth = 0;
};

class TVEKPdfFontSubset {
 public:
  // Reads the file once and keeps a copy of the face's tables only.
  void LoadFromFile(const std::string& AFileName, int32_t AFaceIndex);
  // AFaceIndex counts only for a collection. A failed load leaves no usable face.
  void LoadFromBytes(const uint8_t* AData, std::size_t ASize, int32_t AFaceIndex);
  void LoadFromBytes(const TPdfBytes& AData, int32_t AFaceIndex) { LoadFromBytes(AData.data(), AData.size(), AFaceIndex); }

  void ResetUsage();
  // Notes every code point of the UTF-8 text not used yet, with or without a glyph.
  void AddChars(std::string_view AText);
  // 0 for a code point never added, and for all before the first BuildSubset.
  uint16_t GetNewGID(int32_t AUnicode) const;
  // Design units; UnitsPerEm for a code point never added.
  int32_t GetAdvanceWidth(int32_t AUnicode) const;
  // Renumbers the used glyphs, renames the face "SUB…" and keeps the file.
  const TPdfBytes& BuildSubset();

  // The face's own glyph of a code point (0 without one), cached.
  uint16_t GlyphOf(int32_t AUnicode);

  const TVEKPdfFontMetrics& Metrics() const { return FMetrics; }
  const std::string& BaseFontName() const { return FBaseFontName; }
  const std::vector<TVEKPdfUsedGlyph>& Used() const { return FUsed; }
  const TPdfBytes& SubsetData() const { return FSubsetData; }
  const TPdfBytes& FontData() const { return FFontData; }
  int32_t NumGlyphs() const { return FNumGlyphs; }

 private:
  struct TTableRef {
    uint32_t Offset = 0, Length = 0;
  };
  struct TGlyphRange {
    std::size_t Offset = 0, Length = 0;
  };

  void ParseTables();
  void ReadBaseFontName();
  void ChooseCmapSubtables();
  const TTableRef* Table(std::string_view tag) const;
  // The bytes of a table of FFontData.
  TSfntView View(const TTableRef& t) const;
  TGlyphRange GlyphRange(uint32_t glyph) const;
  int32_t AdvanceOfGlyph(uint32_t glyph) const;
  int32_t LeftSideBearingOfGlyph(uint32_t glyph) const;
  uint32_t LookupCmap(int64_t subtable, int32_t cp) const;
  std::vector<uint16_t> CollectGlyphs() const;
  TPdfBytes BuildCmapTable() const;

  TPdfBytes FFontData;
  TPdfBytes FSubsetData;
  TVEKPdfFontMetrics FMetrics;
  std::string FBaseFontName;
  std::vector<TVEKPdfUsedGlyph> FUsed;
  std::unordered_map<int32_t, uint16_t> FUnicodeToNewGID;
  std::unordered_map<int32_t, int32_t> FUnicodeToAdvance;
  std::unordered_map<int32_t, uint16_t> FGlyphCache;
  int32_t FNumGlyphs = 0, FIndexToLocFormat = 0, FNumberOfHMetrics = 0;
  std::map<std::string, TTableRef> FTables;
  // The tables every character and glyph look-up reads (cmap may be empty).
  TTableRef FCmap, FGlyf, FLoca, FHmtx;
  // Offsets of the chosen cmap subtables inside the cmap table; -1 for none.
  int64_t FCmapBmp = -1, FCmapFull = -1;
};
