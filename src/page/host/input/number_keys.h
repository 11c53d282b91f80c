#pragma once
// The key rules of numeric inputs and cells: which keys may reach the overlay editor while
// the user types a number, a "=" formula or a function call. Positions count characters.
#include <cstdint>
#include <string>

struct TNumberKeyContext {
  std::u32string text;      // the control's text
  int32_t selStart = 0;     // the caret
  int32_t selLength = 0;
  bool allowDecimals = true;
};

// Text trimmed (taken as empty when the selection covers it all) begins with "=" or a
// function prefix, or the caret is at 0 and keyChar is one of them.
bool isFormulaEntry(const TNumberKeyContext& c, char32_t keyChar);
// In the text before the caret, the last function prefix is followed by no "(" or "（".
bool isTypingFunctionName(const TNumberKeyContext& c);
// Refusing sets key 0 and keyChar 0; a space outside formula entry keeps only its code.
// ctrl: the control key is held.
void applyNumberKeyRules(const TNumberKeyContext& c, uint16_t& key, char32_t& keyChar, bool ctrl);
