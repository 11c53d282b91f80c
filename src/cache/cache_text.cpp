/*
 * Cuts a text at a separator and swaps one value inside a query text by plain searching; nothing
 * is trimmed, escaped or decoded.
 */
#include "cache/cache_text.h"

std::vector<std::string> splitPlainText(std::string_view text, char sep) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::string replaceQueryValue(std::string_view query, std::string_view name, std::string_view value) {
  // The surrounding & and = make the match cover a whole name: for b, "&ab=1&b=2" matches at
  // offset 5, not inside ab, and the value 7 gives "&ab=1&b=7".
  std::string key = "&" + std::string(name) + "=";
  size_t at = query.find(key);
  if (at == std::string_view::npos) return std::string(query) + key + std::string(value);
  size_t start = at + key.size();
  size_t end = query.find('&', start);
  if (end == std::string_view::npos) end = query.size();
  std::string out(query.substr(0, start));
  out += value;
  out += query.substr(end);
  return out;
}
