#pragma once
// Which style keys an element, or it and its ancestors, may set: one bit per key hash. A
// layout asks ~150 keys of every element and most are set nowhere; an inherited ask
// otherwise climbs to the root for each. A set bit only means "look"; a clear one "unset".
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

struct TKeyMask {
  std::array<uint64_t, 4> words{};
  static constexpr std::pair<uint32_t, uint64_t> bitOf(uint32_t hash) {
    hash ^= hash >> 15;
    return {(hash >> 6) & 3u, uint64_t(1) << (hash & 63u)};
  }
  void add(uint32_t hash) {
    const auto [w, bit] = bitOf(hash);
    words[w] |= bit;
  }
  bool has(uint32_t hash) const {
    const auto [w, bit] = bitOf(hash);
    return (words[w] & bit) != 0;
  }
  void merge(const TKeyMask& o) {
    for (size_t i = 0; i < words.size(); ++i) words[i] |= o.words[i];
  }
  static TKeyMask all() {
    TKeyMask m;
    m.words.fill(~uint64_t(0));
    return m;
  }
};

// Hashes as the lookups compare keys: ASCII letters without case. The length and four
// letters tell the layout's keys apart well enough; a byte-by-byte hash cost more than the
// climbs it saved. Always inlined, even into a large caller: a literal key folds to a
// constant at the call.
[[gnu::always_inline]] constexpr uint32_t styleKeyLetter(char c) {
  return uint8_t(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}
[[gnu::always_inline]] constexpr uint32_t styleKeyHash(std::string_view key) {
  const size_t n = key.size();
  if (n == 0) return 0;
  const uint32_t h = uint32_t(n) ^ styleKeyLetter(key[0]) << 8 ^ styleKeyLetter(key[n / 3]) << 16 ^
                     styleKeyLetter(key[n / 2]) << 24 ^ styleKeyLetter(key[n - 1]) << 4;
  return h * 2654435761u >> 8;
}
