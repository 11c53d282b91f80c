#pragma once
// Icon records and the parsers of icon specs such as
// "fa-search size-12 color-#999 @openPicker#3 hint-查找" and ";"-separated lists of them.
// The name is looked up in the font-icon table only when the icon is drawn.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "page/model/value_types.h"

struct TDomIcoStyle {
  std::string name;  // without the "fa-" prefix
  float size = 7;    // parsers never set less than 7
  TDomLayout layout = dl_left;  // may hold kNoLayout after an unknown "layout" key
  TAlphaColor color = 0xFF212121u;
  TAlphaColor colorOver = 0xFF212121u;
  TAlphaColor colorDown = 0xFF212121u;
  TDomStyleArea area;  // where the icon was drawn

  void init() { *this = TDomIcoStyle(); }
  // The area's right and bottom are left as they were.
  void assigned(const TDomIcoStyle& v);
  bool operator==(const TDomIcoStyle&) const = default;
};

// An icon of a grid cell or list item with what clicking it does.
struct TCellDimIco {
  TDomIcoStyle ico;
  std::string clickFunction;  // a function name, alone or followed by "(arguments)"
  std::string hint;
  TCursor cursor = 0;
  std::string id;
  std::string text;  // plain text shown with or instead of the icon
  bool showOnHover = false;

  void init() { *this = TCellDimIco(); }
  void assigned(const TCellDimIco& v);
  bool operator==(const TCellDimIco&) const = default;
};

// Working state of one token-form parse.
struct TComIcoStyleState {
  std::string clickFunction, hint, id, plainText;
  TCursor cursor = 0;
  int32_t hashColorCount = 0;
  std::array<TAlphaColor, 4> hashColors{};

  // Only the count of "#" colours is reset; their slots are simply overwritten.
  void init();
};

std::vector<std::string> splitIcoList(std::string_view text);
std::vector<std::string> splitIcoTokens(std::string_view text);
void applyIcoToken(TDomIcoStyle& style, std::string_view token, TComIcoStyleState& state);
void applyIcoHashColors(TDomIcoStyle& style, const TComIcoStyleState& state);
void parseIcoStyleKeyValues(TDomIcoStyle& style, std::string_view spec, std::string& clickFunction,
                            std::string& hint, TCursor& cursor, std::string& id);
// Token form when the icon text holds "|" or a blank or no ":"; key:value form otherwise.
void parseIcoStyleSpec(TDomIcoStyle& style, std::string_view spec, std::string& clickFunction, std::string& hint,
                       std::string& text, TCursor& cursor, std::string& id);
void parseIcoStyleText(TDomIcoStyle& style, std::string_view spec, std::string& clickFunction, std::string& hint,
                       TCursor& cursor, std::string& id);
// Icons with a name, in spec order; "hover" as a whole "|" token shows the icon on hover only.
std::vector<TCellDimIco> parseCellDimIcoList(std::string_view text);
// Items with a name or a text; right-aligned unless the icon text says "align-".
std::vector<TCellDimIco> parseListItemIcoList(std::string_view text);
