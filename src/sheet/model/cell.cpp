/*
 * Gives a cell its defaults, its text and formula entry, its font, its in-cell buttons and the
 * display form of a money amount. setValue sorts a text into value or formula, so at most one of
 * the two is filled after it. setCellButton splits its text into specs and lets parseButtonSpec
 * collect the tokens of each in a TComIcoStyleState, whose colours and texts are applied once the
 * last token is read. init and assigned each hold back one field that a plain assignment would
 * overwrite.
 */
#include "sheet/model/cell.h"

#include <algorithm>
#include <cmath>

#include "page/model/color.h"
#include "runtime/big_number.h"
#include "runtime/int_text.h"
#include "runtime/rounding.h"
#include "runtime/strings.h"
#include "xlsx/cell_ref.h"

// Parsed on the first call, so the member initialisers of TCell find the colour ready whenever a
// cell is built.
TAlphaColor CellDefaultTextColor() {
  static const TAlphaColor c = ParseColorText("#333");
  return c;
}

TAlphaColor CellDefaultFillColor() {
  static const TAlphaColor c = ParseColorText("#FFF");
  return c;
}

std::string CellMoneyText(const std::string& text, int32_t decimals, bool scaled, uint8_t zero, bool parentheses,
                          TAlphaColor negative, TAlphaColor& colour) {
  std::string shown = text;
  // A formula's text skips the number formatting, and an empty text stays empty.
  if (!shown.empty() && shown[0] != '=')
    shown = TBigNumber::New(shown, decimals, scaled)->UseSeparator()->ZeroStyle(zero)->asString(-1);
  // Tested on the formatted text: with parentheses "-1,250" becomes "(1,250)". The caller's colour
  // stays when there is no minus sign or the negative colour is 0.
  if (!shown.empty() && shown[0] == '-') {
    if (negative != 0) colour = negative;
    if (parentheses) shown = "(" + shown.substr(1) + ")";
  }
  return shown;
}

// setValue empties FValue when it stores a formula, so this turns true only after a result has
// been put in beside the formula.
bool FormulaShowsResult(const TCell& cell) {
  return TrimBlanks(cell.FFunction).starts_with('=') && !TrimBlanks(cell.FValue).empty();
}

TAlphaColor CellDefaultBorderColor() {
  static const TAlphaColor c = ParseColorText("rgb(153,156,158)");
  return c;
}

TVEKBorder TCell::DefaultBorder() {
  TVEKBorderStyle side;
  side.Width = 1;
  side.Color = CellDefaultBorderColor();
  side.StrokeDash = xsdSolid;
  return TVEKBorder{side, side, side, side};
}

void TCell::init() {
  static const TCell defaults;
  const int32_t keptButtonWidth = cellButtonWidth;
  *this = defaults;  // copy-assignment reuses the texts' and lists' storage
  cellButtonWidth = keptButtonWidth;
}

void TCell::assigned(const TCell& v) {
  if (this == &v) return;
  // isDefault tells a placeholder from a real cell, so copying a placeholder's content must not
  // turn a real cell into one.
  const bool keep = isDefault;
  *this = v;
  isDefault = keep;
}

void TCell::setValue(std::string_view v) {
  const std::string_view trimmed = TrimBlanks(v);
  // " =A1 " is stored as the formula "=A1", while " 5 " stays a value with its blanks; the other
  // text is cleared so that no old result or formula survives.
  if (!trimmed.empty() && trimmed.front() == '=') {
    FFunction.assign(trimmed);
    FValue.clear();
  } else {
    FValue.assign(v);
    FFunction.clear();
  }
}

TDomStyleFont TCell::toFont() const {
  TDomStyleFont f;
  f.name = fontName;
  f.size = fontSize;
  f.color = f.color_over = f.color_down = f.color_check = fontColor;
  f.bold = getOnOff(kCellBold);
  f.italic = getOnOff(kCellItalic);
  f.underline = getOnOff(kCellUnderline);
  f.strikeOut = getOnOff(kCellStrikeOut);
  f.lineHeight = static_cast<float>(lineHeight);
  return f;
}

namespace {

// The "#" colours of one spec, in order: each later one reaches fewer of the states.
void applyButtonFontColors(TDomStyleFont& font, const TComIcoStyleState& state) {
  // With two colours the normal state takes the first and over, down and check take the second; a
  // fifth or later colour has no effect here.
  const int32_t n = state.hashColorCount;
  if (n >= 1) font.color = font.color_over = font.color_down = font.color_check = state.hashColors[0];
  if (n >= 2) font.color_over = font.color_down = font.color_check = state.hashColors[1];
  if (n >= 3) font.color_down = font.color_check = state.hashColors[2];
  if (n >= 4) font.color_check = state.hashColors[3];
}

// One non-spacer spec; false when it holds no token.
bool parseButtonSpec(std::string_view spec, TCellButton& button, float& firstSize, bool& haveFirstSize) {
  button.init();
  TComIcoStyleState state;
  state.init();
  bool anyToken = false;
  for (const std::string& raw : splitIcoTokens(spec)) {
    const std::string_view token = TrimBlanks(raw);
    if (token.empty()) continue;
    anyToken = true;
    applyIcoToken(button.ico, token, state);
    if (asciiLowerCase(token).starts_with("size")) {
      // Read after applyIcoToken has updated the icon. The text size is rounded and at least 8, so
      // an icon of size 5 gets a text of size 8, while firstSize keeps the unrounded 5.
      button.textfont.size = static_cast<float>(std::max(RoundToInt32(button.ico.size), 8));
      if (!haveFirstSize) {
        firstSize = button.ico.size;
        haveFirstSize = true;
      }
    }
  }
  if (!anyToken) return false;
  button.clickFunction = state.clickFunction;
  button.hint = state.hint;
  button.cursor = state.cursor;
  if (!state.plainText.empty()) button.text = state.plainText;
  applyIcoHashColors(button.ico, state);
  applyButtonFontColors(button.textfont, state);
  // An icon name makes it an icon button even when it also has a text.
  button.buttonstyle = button.ico.name.empty() ? 1 : 2;
  return true;
}

}  // namespace

void TCell::setCellButton(std::string_view info) {
  if (TrimBlanks(info).empty()) return;
  const std::vector<std::string> specs = splitIcoList(info);
  std::vector<TCellButton> list(specs.size());
  std::vector<size_t> spacers;
  float firstSize = 0;
  bool haveFirstSize = false;
  size_t kept = 0;
  for (const std::string& spec : specs) {
    // A spec without tokens leaves kept where it is, so the next spec reuses this entry.
    TCellButton& b = list[kept];
    if (asciiLowerCase(TrimBlanks(spec)) == "null") {
      b.init();
      b.buttonstyle = 3;
      spacers.push_back(kept++);
    } else if (parseButtonSpec(spec, b, firstSize, haveFirstSize)) {
      ++kept;
    }
  }
  list.resize(kept);
  // Spacers are sized after the loop because the first size may stand in a later spec. A first
  // size of 16 gives width 16 and 12.5 gives 13; 7 or less, or none, gives 7.
  const float spacerSize = haveFirstSize && firstSize > 7 ? firstSize : 7.0f;
  for (size_t i : spacers) {
    list[i].ico.size = spacerSize;
    list[i].textfont.size = spacerSize;
    list[i].width = static_cast<int32_t>(std::ceil(spacerSize));
  }
  cellButtonlist = std::move(list);
  setOnOff(kCellHasButtons, true);
}

void TCell::applyCellDimIcoConfig(std::string_view info) { cellDimIcoList = parseCellDimIcoList(info); }

// Keeps the raw text beside the parsed list; applyCellDimIcoConfig alone replaces just the list.
void TCell::setCellDimIcoOverride(std::string_view info, bool isOverride) {
  user_dim_ico.assign(info);
  setOnOff(kCellDimIcoOverride, isOverride);
  applyCellDimIcoConfig(info);
}

// Only columns 1 to 702 have a name here: below them "A", above them nothing.
std::string ExcelColName(int32_t n) {
  if (n < 1) return "A";
  if (n > 702) return {};
  return VEKXlsx::ColIndexToLetters(n);
}
