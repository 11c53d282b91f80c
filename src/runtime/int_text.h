#pragma once
// Locale-independent integer text: blanks (code 32 or less) around the number are
// allowed, then an optional sign and decimal digits only. False for anything else and
// for values out of range.
#include <cstdint>
#include <string>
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

// A decimal text with zeros put in front (after a leading "-") up to `width` characters, as
// printf's "%0*d" pads a number: ("7", 2) "07", ("-5", 3) "-05", ("123", 2) "123".
std::string ZeroPadded(std::string digits, std::size_t width);

// Removes characters with code 32 or less at both ends.
std::string_view TrimBlanks(std::string_view text);
