#pragma once
// The capability word of socket frames: 0x4D36 ("M6") in the upper half, flags in the
// low three bits. Every flag test is false for an invalid word.
#include <cstdint>

constexpr uint32_t kNetCapMagic = 0x4D360000u;
constexpr uint32_t kNetCapCompact = 1u;    // reply text is plain JSON, not placeholder-escaped
constexpr uint32_t kNetCapLz4Packed = 2u;  // payload is LZ4-compressed
constexpr uint32_t kNetCapPeerLz4 = 4u;    // sender accepts LZ4-compressed payloads

constexpr bool netCapIsValid(uint32_t word) { return (word & ~7u) == kNetCapMagic; }
constexpr bool netCapIsCompact(uint32_t word) { return netCapIsValid(word) && (word & kNetCapCompact); }
constexpr bool netCapIsLz4Packed(uint32_t word) { return netCapIsValid(word) && (word & kNetCapLz4Packed); }
constexpr bool netCapPeerLz4(uint32_t word) { return netCapIsValid(word) && (word & kNetCapPeerLz4); }
