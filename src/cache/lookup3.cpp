/*
 * Hashes a byte run by folding twelve bytes at a time into three 32-bit words, then scrambling the
 * last block.
 */
#include "cache/lookup3.h"

namespace {

// k must stay within 1 to 31, since 0 would shift by 32.
constexpr uint32_t rot(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= c; a ^= rot(c, 4);  c += b;
  b -= a; b ^= rot(a, 6);  a += c;
  c -= b; c ^= rot(b, 8);  b += a;
  a -= c; a ^= rot(c, 16); c += b;
  b -= a; b ^= rot(a, 19); a += c;
  c -= b; c ^= rot(b, 4);  b += a;
}

void finalMix(uint32_t& a, uint32_t& b, uint32_t& c) {
  c ^= b; c -= rot(b, 14);
  a ^= c; a -= rot(c, 11);
  b ^= a; b -= rot(a, 25);
  c ^= b; c -= rot(b, 16);
  a ^= c; a -= rot(c, 4);
  b ^= a; b -= rot(a, 14);
  c ^= b; c -= rot(b, 24);
}

// Takes at most four bytes even when n is larger; 01 02 with n = 2 gives 0x0201.
uint32_t word(const uint8_t* k, std::size_t n) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < n && i < 4; ++i) v |= uint32_t(k[i]) << (8 * i);
  return v;
}

}  // namespace

uint32_t hashLittle(const void* key, std::size_t length, uint32_t initval) {
  const uint8_t* k = static_cast<const uint8_t*>(key);
  uint32_t a, b, c;
  a = b = c = 0xdeadbeef + uint32_t(length) + initval;
  // Strictly greater, so a 12-byte key skips the loop and goes whole through finalMix.
  while (length > 12) {
    a += word(k, 4);
    b += word(k + 4, 4);
    c += word(k + 8, 4);
    mix(a, b, c);
    length -= 12;
    k += 12;
  }
  if (length == 0) return c;
  // The last block, zero-padded, read as three little-endian words.
  a += word(k, length);
  if (length > 4) b += word(k + 4, length - 4);
  if (length > 8) c += word(k + 8, length - 8);
  finalMix(a, b, c);
  return c;
}
