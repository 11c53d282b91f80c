#pragma once
// The font of a drawn element's text, with its default and its style-text parser.
#include <string>
#include <string_view>

#include "page/model/value_types.h"

struct TDomStyleFont {
  std::string name = "宋体";
  float size = 8;
  TAlphaColor color = 0xFF212121u;
  TAlphaColor color_over = 0xFF212121u;
  TAlphaColor color_down = 0xFF212121u;
  TAlphaColor color_check = 0xFF212121u;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  float lineHeight = 8;
  float textWidth = 0;   // written by text measuring
  float textHeight = 0;
  TDomLayout textAlign = dl_left;  // may hold kNoLayout after an unknown "text-align"

  void init() { *this = TDomStyleFont(); }
  void assigned(const TDomStyleFont& font) { *this = font; }
  // "key:value;..." changes only the properties it names; unknown keys and
  // malformed pieces are ignored.
  void parseStyleOnlyAddOrEdit(std::string_view style);
  bool operator==(const TDomStyleFont&) const = default;
};
