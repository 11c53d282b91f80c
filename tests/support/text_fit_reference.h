/*
 * Lays out the whole text first and returns it if it fits; otherwise lays out prefixes one
 * character longer each time and returns the last one accepted, with its size in width and height.
 */
#pragma once
// The prefix search of text fitting written out character by character, as the reference
// that any faster search must agree with. Measures through the installed text engine.
#include <cmath>
#include <mutex>
#include <string>
#include <string_view>

#include "page/model/canvas_text_safe.h"
#include "page/model/markup_text.h"
#include "runtime/utf.h"

inline std::string ReferenceFitTextToWidth(std::string_view text, float fontSize, bool bold, float maxWidth,
                                           float& width, float& height, std::string_view fontFamily = "") {
  width = height = 0;
  const std::string whole = normalizeNbsp(text);
  std::recursive_mutex* lock = TextLayoutLock();
  // Empty text or no layout lock gives an empty result with both sizes 0.
  if (whole.empty() || !lock) return {};
  std::lock_guard<std::recursive_mutex> g(*lock);
  TTextLayoutObject* layout = GetThreadTextLayout();
  TTextLayoutSettings s;
  s.font.family = fontFamily.empty() ? std::string("宋体") : std::string(fontFamily);
  s.font.size = fontSize;
  s.font.bold = bold;
  s.maxWidth = s.maxHeight = 10000;
  s.text = whole;
  layout->update(s);
  const float w = layout->textWidth();
  if (maxWidth >= w) {
    width = std::ceil(w) + 2;
    height = layout->textHeight();
    return whole;
  }
  std::string result;
  const std::size_t n = utf8Length(whole);
  for (std::size_t i = 1; i <= n; ++i) {
    s.text = utf8Copy(whole, 0, i);
    layout->update(s);
    const float pw = layout->textWidth();
    // Half a font size is kept free: with fontSize 20 and maxWidth 100, a prefix 90 wide is
    // accepted and reported as 110, and the first wider one ends the search.
    if (double(pw) > double(maxWidth) - double(fontSize) / 2) break;
    width = pw + fontSize;
    height = layout->textHeight();
    result = s.text;
  }
  return result;
}
