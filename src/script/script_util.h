#pragma once
// Small text helpers shared inside the script folder.
#include <string>
#include <string_view>

#include "runtime/int_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

inline std::string jsTrim(std::string_view s) { return std::string(TrimBlanks(s)); }
// Names are nearly always ASCII, where the ASCII mapping is the same and far cheaper.
inline std::string jsLowerTrim(std::string_view s) {
  const std::string_view t = TrimBlanks(s);
  for (const char c : t)
    if (static_cast<unsigned char>(c) >= 0x80) return utf8LowerCase(t);
  return asciiLowerCase(t);
}
inline bool jsStartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
inline bool jsEndsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
// One level of a recursion bounded per thread: counts on depth for the life of the object.
class TJsDepthGuard {
 public:
  TJsDepthGuard(int& depth, int limit) : depth_(depth), limit_(limit) { ++depth_; }
  ~TJsDepthGuard() { --depth_; }
  TJsDepthGuard(const TJsDepthGuard&) = delete;
  TJsDepthGuard& operator=(const TJsDepthGuard&) = delete;
  bool tooDeep() const { return depth_ > limit_; }

 private:
  int& depth_;
  const int limit_;
};

// Brace and bracket depths of a value text, outside double-quoted runs (a quote toggles,
// no escapes); fed one byte at a time.
struct TJsNesting {
  bool quoted = false;
  int braces = 0, brackets = 0;
  void step(char c) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == '{') ++braces;
      else if (c == '}') --braces;
      else if (c == '[') ++brackets;
      else if (c == ']') --brackets;
    }
  }
  bool closedTooOften() const { return braces < 0 || brackets < 0; }
  bool balanced() const { return !quoted && braces == 0 && brackets == 0; }
};

// The first n code points, never splitting one.
inline std::string jsFirstChars(std::string_view s, size_t n) { return utf8Copy(s, 0, n); }
