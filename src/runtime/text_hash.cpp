#include "runtime/text_hash.h"

#include <bit>
#include <memory>

#include "runtime/utf.h"

namespace {
// UTF-16 units of the text into buf (at least text.size() long); returns the count.
std::size_t toUnits(std::string_view text, char16_t* buf) {
  std::size_t n = 0, pos = 0;
  char32_t cp;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      buf[n++] = static_cast<char16_t>(text[pos++]);
      continue;
    }
    utf8Next(text, pos, cp);
    if (cp >= 0x10000) {
      buf[n++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      buf[n++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      buf[n++] = static_cast<char16_t>(cp);
    }
  }
  return n;
}
}  // namespace

int64_t getStrHash64(std::string_view text) {
  // A text never has more UTF-16 units than UTF-8 bytes.
  char16_t local[256];
  std::unique_ptr<char16_t[]> heap;
  char16_t* units = local;
  if (text.size() > std::size(local)) {
    heap = std::make_unique<char16_t[]>(text.size());
    units = heap.get();
  }
  const std::size_t n = toUnits(text, units);
  uint32_t forward = 0, backward = 0;
  for (std::size_t i = 0; i < n; ++i) forward = std::rotl(forward, 5) ^ units[i];
  for (std::size_t i = n; i-- > 0;) backward = std::rotl(backward, 5) ^ units[i];
  return static_cast<int64_t>(static_cast<uint64_t>(forward) << 32 | backward);
}
