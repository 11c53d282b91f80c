/*
 * Reads style values for the layout: lookups go to the element, and small converters turn the
 * texts into numbers, flags, layouts and border sides. Unusable number and layout texts give the
 * caller's default, while a border text reports failure instead.
 */
#include "page/model/layout_read.h"

#include <algorithm>
#include <array>
#include <vector>

#include "page/model/color.h"
#include "page/model/style_text.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

std::string ownStyle(PTDom dom, std::string_view key, std::string_view def) {
  // The last argument decides whether the ancestors are searched: false here, true in
  // inheritedStyle.
  return dom->getStyleInTree(key, def, false);
}

std::string inheritedStyle(PTDom dom, std::string_view key, std::string_view def) {
  return dom->getStyleInTree(key, def, true);
}

bool isOutOfFlowPosition(std::string_view position) { return position == "absolute" || position == "fixed"; }

void zeroAreas(TDomStyle& style) {
  style.FFullArea.init();
  style.FShowArea.init();
  style.FWorkArea.init();
}

int32_t styleInt(std::string_view text, int32_t def) { return TextToInt32Def(text, def); }

float styleFloat(std::string_view text, float def) {
  double v = 0;
  return TextToFloat(TrimBlanks(text), v) ? float(v) : def;
}

bool flagOne(std::string_view text) { return text == "1"; }

bool flagOneOrTrue(std::string_view text) { return text == "1" || asciiLowerCase(text) == "true"; }

TDomLayout layoutOrDefault(std::string_view text, TDomLayout def) {
  if (text.empty()) return def;
  const uint8_t layout = DomLayoutFromWord(text);
  // A name that is not known is treated like an unset one.
  return layout == kNoLayout ? def : static_cast<TDomLayout>(layout);
}

// The pieces may come in any order: "2 DASH red" sets width 2, the dash stroke and the colour. A
// field that no piece names keeps its value, and when two pieces name the same field the later one
// wins.
bool parseBorderText(std::string_view text, TVEKBorderStyle& side) {
  const std::string_view trimmed = TrimBlanks(text);
  // Halving double spaces never adds one: under two spaces there are never three pieces.
  // Most asks are of unset sides (empty), answered without building anything.
  if (std::count(trimmed.begin(), trimmed.end(), ' ') < 2) return false;
  std::string t(trimmed);
  replaceAllText(t, "  ", " ");
  // Must be finished before the split, since the pieces are views into t.
  for (char& c : t) c = asciiLowerChar(c);
  std::array<std::string_view, 3> pieces;
  size_t count = 0;
  for (size_t start = 0;;) {
    const size_t at = t.find(' ', start);
    // Stops a fourth piece before it is written past the array, and before side is touched.
    if (count == pieces.size()) return false;
    pieces[count++] = std::string_view(t).substr(start, at == std::string::npos ? std::string::npos : at - start);
    if (at == std::string::npos) break;
    start = at + 1;
  }
  if (count != pieces.size()) return false;
  static constexpr std::string_view kStrokes = "|solid|dash|dot|dashdot|dashdotdot|custom|";
  for (const std::string_view piece : pieces) {
    double width = 0;
    if (isFloatText(piece)) {
      side.Width = TextToFloat(piece, width) ? float(width) : 0;
    } else if (kStrokes.find(piece) == std::string_view::npos) {
      side.Color = ParseColorText(piece);
    } else if (piece == "dash") {
      side.StrokeDash = xsdDash;
    } else if (piece == "dot") {
      side.StrokeDash = xsdDot;
    } else if (piece == "dashdot") {
      side.StrokeDash = xsdDashDot;
    } else if (piece == "dashdotdot") {
      side.StrokeDash = xsdDashDotDot;
    } else {
      // Reached by the listed names without a branch of their own, such as "solid" and "custom".
      side.StrokeDash = xsdSolid;
    }
  }
  return true;
}
