#pragma once
// Font resources of a PDF document: alias normalisation to font keys, the files of the
// three built-in keys, and the loaded face with its resource name and subset tag.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/ttf_subset.h"

struct TFontRes {
  std::string FontKey;
  std::unique_ptr<TVEKPdfFontSubset> Face;
  std::string ResName;  // "F" + sequence number
  std::string Tag;      // six-letter subset tag of that number
};

struct TFontFileInfo {
  std::string FileName;
  int32_t FaceIndex = 0;
};

// "song", "fangsong", "hei" for their aliases (宋体/仿宋/黑体 by the first two
// characters); any other text trimmed and ASCII lower-cased; blank gives "song".
std::string NormalizeFontAlias(std::string_view AAlias);
// "1", "true", "yes" (any case) or "是", after trimming.
bool ParseBoolText(std::string_view AText);

// Where the built-in keys' files are looked for: $SystemRoot/Fonts/ by the Windows
// names, then the same names anywhere below the font folders, then the Debian CJK
// collections relative to those folders.
struct TPdfFontSearch {
  std::string SystemRoot;
  std::vector<std::string> Folders;
};
TPdfFontSearch DefaultPdfFontSearch();
// Tests point the search at folders of their own; nullopt restores the default.
void SetPdfFontSearchForTest(std::optional<TPdfFontSearch> search);

// The file for "song", "fangsong" or "hei" (face 0); empty when none is found or the
// key is another. Files whose outlines are not glyf are never chosen.
std::string ResolveSystemFontFile(std::string_view AKey);
