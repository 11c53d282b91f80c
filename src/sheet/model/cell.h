#pragma once
// TCell, one spreadsheet cell, and TCellButton, one button drawn inside it. Plain value
// records: every copy is deep (texts, the eight other texts, both lists). Enumerations are
// one byte and may hold a value read from a file that names none of their members: code
// reading them never indexes with them or switches without a default.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "page/model/common_enum.h"
#include "page/model/dom_font.h"
#include "page/model/ico_style.h"
#include "page/model/value_types.h"

struct TCellButton {
  uint8_t buttonstyle = 0;  // 0 unset, 1 text button, 2 icon button, 3 spacer
  TDomIcoStyle ico;
  std::string text;
  TDomStyleFont textfont;
  std::string hint;
  TCursor cursor = 0;
  std::string clickFunction;
  bool show = false;
  int32_t width = 0;
  int32_t Height = 0;

  void init() { *this = TCellButton(); }
  void assigned(const TCellButton& v) { *this = v; }
};

// boolInfo bits.
inline constexpr int32_t kCellNoInPlaceEdit = 1;
inline constexpr int32_t kCellWrap = 2;
inline constexpr int32_t kCellBold = 16;
inline constexpr int32_t kCellItalic = 32;
inline constexpr int32_t kCellUnderline = 64;
inline constexpr int32_t kCellStrikeOut = 128;
inline constexpr int32_t kCellPermille = 512;
inline constexpr int32_t kCellMoneyUnit = 1024;
inline constexpr int32_t kCellTreeColumn = 2048;
inline constexpr int32_t kCellTreeExpanded = 4096;
inline constexpr int32_t kCellHasButtons = 8192;
inline constexpr int32_t kCellNegativeFormat = 65536;
inline constexpr int32_t kCellBigNumber = 131072;
inline constexpr int32_t kCellExplicitColors = 262144;
inline constexpr int32_t kCellDimIcoOverride = 524288;  // never stored in a table file

// The cell defaults "#333", "#FFF" and "rgb(153,156,158)", parsed once.
TAlphaColor CellDefaultTextColor();
TAlphaColor CellDefaultFillColor();
TAlphaColor CellDefaultBorderColor();

// A money cell's text as the grid shows it: a value (not a formula) scaled to its places when it
// holds hundredths, thousands separated, the zero style applied; a negative amount takes the
// negative colour when one is set, and brackets instead of its sign when asked for.
std::string CellMoneyText(const std::string& text, int32_t decimals, bool scaled, uint8_t zero, bool parentheses,
                          TAlphaColor negative, TAlphaColor& colour);

struct TCell;
// A "=" formula holding its result, as a workbook's formulas do: a grid that shows formulas shows
// this one's result while it lasts (its editor still shows the formula).
bool FormulaShowsResult(const TCell& cell);

struct TCell {
  bool isDefault = false;  // placeholders only: never written to a file
  uint8_t mergeStatus = 0;  // snapshot copies: 0 none, 1 top-left of a merged area, 2 other
  int32_t row = 0;          // 1-based; 0 for a record that is no cell
  uint16_t col = 0;
  int32_t mergeWidth = 0;
  int32_t mergeHeight = 0;
  TInputDataType datatype = dt_text;
  float fontSize = 12;
  std::string fontName = "宋体";
  TAlphaColor fontColor = CellDefaultTextColor();
  TAlphaColor backGroundColor = CellDefaultFillColor();
  TDomLayout textAlign = dl_left;
  int32_t lineHeight = 0;
  TVEKBorder border = DefaultBorder();
  std::string FValue;
  std::string FFunction;  // with its leading "="; empty for a plain value
  std::array<std::string, 8> FOtherValue;
  uint8_t FLayuiSet_level = 1;
  uint16_t FLayuiSet_child_count = 0;
  std::vector<TCellButton> cellButtonlist;
  int32_t cellButtonWidth = 0;  // set by the grid's layout; init leaves it alone
  int32_t boolInfo = 0;
  std::string dataForamt;
  TAlphaColor negative_color = CellDefaultTextColor();
  uint8_t decimal_places = 0;
  std::string currency_symbol;
  uint8_t zero_style = 0;
  std::string user_dim_ico;
  std::vector<TCellDimIco> cellDimIcoList;

  // Back to the defaults, keeping the storage of the texts and lists.
  void init();
  // Every field of v except isDefault.
  void assigned(const TCell& v);
  bool getOnOff(int32_t mask) const { return (boolInfo & mask) > 0; }
  void setOnOff(int32_t mask, bool on) { boolInfo = on ? (boolInfo | mask) : (boolInfo & ~mask); }
  // A trimmed text beginning with "=" becomes the formula; anything else the value, as given.
  void setValue(std::string_view v);
  TDomStyleFont toFont() const;
  // Builds the button list from "spec;spec;..." (each spec as icon tokens, "null" a spacer).
  void setCellButton(std::string_view info);
  void applyCellDimIcoConfig(std::string_view info);
  void setCellDimIcoOverride(std::string_view info, bool isOverride);
  bool noNull() const { return row > 0 && col != 0; }
  bool isNull() const { return !noNull(); }

  static TVEKBorder DefaultBorder();
};

using PTCell = TCell*;

// Column letters: "A".."Z" for 1..26, "AA".."ZZ" for 27..702; "A" below 1, "" above 702.
std::string ExcelColName(int32_t n);
