#pragma once
// Locale-independent integer text: blanks (code 32 or less) around the number are
// allowed, then an optional sign and decimal digits only. False for anything else and
// for values out of range.
#include <cstdint>
#include <string_view>

bool TextToInt32(std::string_view text, int32_t& out);
bool TextToInt64(std::string_view text, int64_t& out);
bool TextToUInt64(std::string_view text, uint64_t& out);  // no "-" sign

inline int32_t TextToInt32Def(std::string_view text, int32_t def) {
  int32_t v;
  return TextToInt32(text, v) ? v : def;
}
inline int64_t TextToInt64Def(std::string_view text, int64_t def) {
  int64_t v;
  return TextToInt64(text, v) ? v : def;
}

// Removes characters with code 32 or less at both ends.
std::string_view TrimBlanks(std::string_view text);
