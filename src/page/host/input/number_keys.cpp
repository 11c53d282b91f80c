/*
 * Decides which keystrokes a numeric edit field accepts, from its text, its selection and the
 * pressed key. Editing and clipboard keys pass first; isFormulaEntry then picks between a strict
 * rule set for plain numbers and a wider one for formulas. The caller's key and character are
 * changed in place, and nothing is kept between calls.
 */
#include "page/host/input/number_keys.h"

#include <algorithm>

#include "report/formula/report_functions.h"

namespace {

bool selectsAll(const TNumberKeyContext& c) {
  return !c.text.empty() && c.selStart <= 0 && c.selLength >= int32_t(c.text.size());
}

bool isBlank(char32_t ch) { return ch == U' ' || ch == U'\t' || ch == U'\r' || ch == U'\n'; }

bool inFormulaSet(char32_t ch) {
  if ((ch >= U'0' && ch <= U'9') || (ch >= U'A' && ch <= U'Z') || (ch >= U'a' && ch <= U'z')) return true;
  switch (ch) {
    case U'!': case U'$': case U'%': case U'&': case U'(': case U')': case U'*': case U'+': case U',':
    case U'-': case U'.': case U'/': case U':': case U'@': case U'[': case U']': case U'^': case U'_':
    case U'{': case U'}': case U'（': case U'）':
      return true;
    default:
      return false;
  }
}

void refuse(uint16_t& key, char32_t& keyChar) {
  key = 0;
  keyChar = 0;
}

}  // namespace

bool isFormulaEntry(const TNumberKeyContext& c, char32_t keyChar) {
  // A fully selected text is about to be replaced, so its own "=" no longer counts and the new key
  // alone decides.
  if (!selectsAll(c)) {
    size_t i = 0;
    while (i < c.text.size() && isBlank(c.text[i])) ++i;
    if (i < c.text.size() && (c.text[i] == U'=' || IsFunctionPrefix(c.text[i]))) return true;
  }
  return c.selStart == 0 && (keyChar == U'=' || IsFunctionPrefix(keyChar));
}

bool isTypingFunctionName(const TNumberKeyContext& c) {
  // Clamped because selStart may lie outside the text, and both loops below index up to it.
  const size_t caret = size_t(std::max<int32_t>(0, std::min<int32_t>(c.selStart, int32_t(c.text.size()))));
  size_t prefix = std::u32string::npos;
  for (size_t i = 0; i < caret; ++i)
    if (IsFunctionPrefix(c.text[i])) prefix = i;
  if (prefix == std::u32string::npos) return false;
  for (size_t i = prefix + 1; i < caret; ++i)
    if (c.text[i] == U'(' || c.text[i] == U'（') return false;
  return true;
}

void applyNumberKeyRules(const TNumberKeyContext& c, uint16_t& key, char32_t& keyChar, bool ctrl) {
  switch (key) {
    // These codes pass before any character rule, in number and formula entry alike.
    case 8: case 9: case 13: case 27: case 35: case 36: case 37: case 39: case 46:
      return;
    default:
      break;
  }
  if (ctrl) {
    // Subtracting 32 raises an ASCII lower-case letter, so c and C are treated alike.
    const char32_t upper = keyChar >= U'a' && keyChar <= U'z' ? keyChar - 32 : keyChar;
    if (upper == U'A' || upper == U'C' || upper == U'V' || upper == U'X') return;
  }
  const bool formula = isFormulaEntry(c, keyChar);
  if (keyChar == U'=') {
    if (c.selStart != 0) refuse(key, keyChar);
    return;
  }
  if (IsFunctionPrefix(keyChar)) {
    if (c.selStart != 0 && !formula) refuse(key, keyChar);
    return;
  }
  const bool space = key == 32 || keyChar == U' ';
  if (!formula) {
    // With its character cleared, a space passes the candidate test just as keys without a
    // character do.
    if (space) keyChar = 0;
    const bool candidate =
        keyChar == 0 || keyChar == U'-' || (keyChar == U'.' && c.allowDecimals) || (keyChar >= U'0' && keyChar <= U'9');
    if (!candidate) return refuse(key, keyChar);
    if (keyChar == U'-' && c.selStart != 0 && !selectsAll(c)) return refuse(key, keyChar);
    if (keyChar == U'.') {
      const size_t dot = c.text.find(U'.');
      if (dot != std::u32string::npos) {
        // A second point is accepted only if the selection covers the first: in "1.25" with
        // selStart 1 and selLength 2, the point at 1 is replaced.
        const bool replaced = c.selLength > 0 && int32_t(dot) >= c.selStart && int32_t(dot) < c.selStart + c.selLength;
        if (!replaced) return refuse(key, keyChar);
      }
    }
    return;
  }
  if (space) return;
  if (keyChar >= 0x4E00 && keyChar <= 0x9FA5) {
    // Chinese characters may only spell a function name, so they are refused once a bracket
    // follows the last prefix.
    if (!isTypingFunctionName(c)) refuse(key, keyChar);
    return;
  }
  if (!inFormulaSet(keyChar)) refuse(key, keyChar);
}
