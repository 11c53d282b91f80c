/*
 * Turns numbers and byte runs into hexadecimal digits without using the locale.
 */
#include "runtime/hex_text.h"

#include <charconv>

#include "runtime/strings.h"

std::string UpperHex(uint64_t value, int32_t minDigits) {
  // Sixteen digits hold any 64-bit value, so to_chars cannot run out of room.
  char buf[16];
  const char* end = std::to_chars(buf, buf + sizeof buf, value, 16).ptr;
  // For 0x1A and minDigits 4, two zeros precede the two digits: "001A".
  std::string out(static_cast<std::size_t>(minDigits > end - buf ? minDigits - (end - buf) : 0), '0');
  for (const char* p = buf; p != end; ++p) out += asciiUpperChar(*p);
  return out;
}

std::string HexBytes(const unsigned char* data, std::size_t size, bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}
