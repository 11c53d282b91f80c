/*
 * Scans a query text from left to right and returns the first value under a name; the number forms
 * convert that text and take the caller's default along.
 */
#include "runtime/url_param.h"

#include "runtime/int_text.h"
#include "runtime/strings.h"

std::string getUrlParam(std::string_view query, std::string_view name) {
  const std::string wanted = asciiLowerCase(name);
  std::size_t from = 0;
  while (from <= query.size()) {
    std::size_t amp = query.find('&', from);
    if (amp == std::string_view::npos) amp = query.size();
    const std::string_view item = TrimBlanks(query.substr(from, amp - from));
    const std::size_t eq = item.find('=');
    // Items without "=" are skipped, and only the first "=" splits: x=a=b gives a=b.
    if (eq != std::string_view::npos && asciiLowerCase(item.substr(0, eq)) == wanted) return std::string(item.substr(eq + 1));
    from = amp + 1;
  }
  return {};
}

int32_t getUrlParamInt(std::string_view query, std::string_view name, int32_t def) {
  return TextToInt32Def(getUrlParam(query, name), def);
}

uint8_t getUrlParamByte(std::string_view query, std::string_view name, uint8_t def) {
  const int32_t v = getUrlParamInt(query, name, def);
  // 300 becomes 255 and -4 becomes 0.
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}
