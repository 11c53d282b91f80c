#pragma once
// Small text helpers shared inside the script folder.
#include <string>
#include <string_view>

#include "runtime/int_text.h"
#include "runtime/utf.h"

inline std::string jsTrim(std::string_view s) { return std::string(TrimBlanks(s)); }
inline std::string jsLowerTrim(std::string_view s) { return utf8LowerCase(TrimBlanks(s)); }
// ASCII-only lower case: the forms the interpreter recognises are ASCII.
inline std::string jsAsciiLower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}
inline bool jsStartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
inline bool jsEndsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
// The first n code points, never splitting one.
inline std::string jsFirstChars(std::string_view s, size_t n) { return utf8Copy(s, 0, n); }
