/*
 * Edits a font in place from a style text, taking the pieces in text order, so each piece works on
 * what earlier pieces and earlier calls left behind.
 */
#include "page/model/dom_font.h"

#include <algorithm>

#include "page/model/color.h"
#include "page/model/style_text.h"
#include "runtime/strings.h"

void TDomStyleFont::parseStyleOnlyAddOrEdit(std::string_view style) {
  // A state colour named earlier in the same text is not overwritten by "color".
  bool overSet = false, downSet = false, checkSet = false;
  for (const std::string& piece : splitAtChar(style, ';')) {
    const auto kv = splitAtChar(piece, ':');
    // A value that itself holds a colon splits into three parts and is dropped whole, as is a
    // piece with no colon.
    if (kv.size() != 2) continue;
    const std::string key = asciiLowerCase(TrimBlanks(kv[0]));
    const std::string_view value = TrimBlanks(kv[1]);
    if (key == "font-size") {
      // Text that is no number counts as 0 and is raised to 8: "font-size:5" and "font-size:big"
      // both give 8, "font-size:14" gives 14.
      size = static_cast<float>(std::max(TextToInt32Def(value, 0), 8));
    } else if (key == "color") {
      color = ParseColorText(value);
      // The flags last for one call, so a later text with just "color" resets all three state
      // colours, even those an earlier call had set.
      if (!overSet) color_over = color;
      if (!downSet) color_down = color;
      if (!checkSet) color_check = color;
    } else if (key == "color-over") {
      color_over = ParseColorText(value), overSet = true;
    } else if (key == "color-down") {
      color_down = ParseColorText(value), downSet = true;
    } else if (key == "color-check") {
      color_check = ParseColorText(value), checkSet = true;
    } else if (key == "font-bold" || key == "blod") {
      bold = value == "1";
    } else if (key == "font-weight") {
      // Only sets: after "font-bold:1", a "font-weight:300" leaves bold true.
      if (TextToInt32Def(value, 0) >= 400) bold = true;
    } else if (key == "font-style") {
      if (asciiSameText(value, "normal")) italic = false;
      else if (asciiSameText(value, "italic") || asciiSameText(value, "oblique")) italic = true;
    } else if (key == "font-italic" || key == "italic") {
      italic = value == "1";
    } else if (key == "font-underline" || key == "underline") {
      underline = value == "1";
    } else if (key == "font-strikeout" || key == "strikeout") {
      strikeOut = value == "1";
    } else if (key == "line-height") {
      lineHeight = static_cast<float>(std::max(TextToInt32Def(value, 0), 8));
    } else if (key == "text-align") {
      textAlign = static_cast<TDomLayout>(DomLayoutFromWord(value));
    } else if (key == "font-name" || key == "font-family") {
      name = std::string(value);
    }
  }
}
