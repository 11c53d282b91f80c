#include "runtime/text_hash.h"

#include <bit>

#include "runtime/utf.h"

// One pass, no buffer: the hash of the reversed units equals the exclusive-or of every unit
// rotated left by 5 bits per unit before it (unit i by 5 * i), so both halves grow together.
int64_t getStrHash64(std::string_view text) {
  uint32_t forward = 0, backward = 0;
  int shift = 0;
  auto add = [&](uint32_t unit) {
    forward = std::rotl(forward, 5) ^ unit;
    backward ^= std::rotl(unit, shift);
    shift = (shift + 5) & 31;
  };
  std::size_t pos = 0;
  char32_t cp;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      add(byte);
      ++pos;
      continue;
    }
    utf8Next(text, pos, cp);
    if (cp >= 0x10000) {
      add(0xD800 + ((cp - 0x10000) >> 10));
      add(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      add(cp);
    }
  }
  return static_cast<int64_t>(static_cast<uint64_t>(forward) << 32 | backward);
}
