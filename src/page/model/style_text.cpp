#include "page/model/style_text.h"

#include "runtime/strings.h"

std::vector<std::string> SplitStyleText(std::string_view s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t p = s.find(sep, start);
    if (p == std::string_view::npos) {
      parts.emplace_back(s.substr(start));
      return parts;
    }
    parts.emplace_back(s.substr(start, p - start));
    start = p + 1;
  }
}

std::string trimLower(std::string_view s) { return asciiLowerCase(TrimBlanks(s)); }
