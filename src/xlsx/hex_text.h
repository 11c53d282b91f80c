#pragma once
// Upper-case hexadecimal digits of a number, padded with zeros to at least AMinDigits
// (colour keys and texts, object addresses in log lines).
#include <charconv>
#include <cstdint>
#include <string>

namespace VEKXlsx {

inline std::string UpperHex(uint64_t AValue, int32_t AMinDigits) {
  char buf[16];
  const char* end = std::to_chars(buf, buf + sizeof buf, AValue, 16).ptr;
  std::string out(static_cast<std::size_t>(AMinDigits > end - buf ? AMinDigits - (end - buf) : 0), '0');
  for (const char* p = buf; p != end; ++p) out += *p >= 'a' ? static_cast<char>(*p - 'a' + 'A') : *p;
  return out;
}

}  // namespace VEKXlsx
