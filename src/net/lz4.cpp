#include "net/lz4.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr int kHashEntries = 65536;
constexpr std::size_t kMinMatch = 4;
constexpr std::size_t kMaxOffset = 65535;
constexpr std::size_t kNoMatchTail = 12;  // no match is searched in the last 12 bytes
constexpr std::size_t kLastLiterals = 5;  // a match ends at least 5 bytes before the end
constexpr uint32_t kStepStart = 64;
constexpr uint64_t kMaxFramedRaw = 2147483647;

inline uint32_t read32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint32_t hashAt(const uint8_t* p) { return (read32(p) * 2654435761u) >> 16; }

// Lengths of 15 or more: the nibble holds 15 and the rest follows as bytes of 255 and a remainder.
inline uint8_t* writeLengthTail(uint8_t* out, std::size_t len) {
  if (len < 15) return out;
  len -= 15;
  while (len >= 255) {
    *out++ = 255;
    len -= 255;
  }
  *out++ = uint8_t(len);
  return out;
}

// The 256 KiB table is the only sizeable state of a call; one per thread saves its allocation.
int32_t* hashTable() {
  thread_local std::vector<int32_t> table(kHashEntries);
  return table.data();
}

// Worst case: all literals with their length bytes.
std::size_t blockBound(std::size_t n) { return n + n / 255 + 16; }

// Compresses into out (blockBound(n) bytes) and returns the block's length.
std::size_t compressInto(const uint8_t* src, std::size_t n, uint8_t* const outStart) {
  uint8_t* out = outStart;
  int32_t* table = hashTable();
  std::fill(table, table + kHashEntries, -1);

  std::size_t anchor = 0, p = 0;
  uint32_t counter = kStepStart;
  while (p + kNoMatchTail <= n) {
    uint32_t h = hashAt(src + p);
    int64_t candidate = table[h];
    table[h] = int32_t(p);
    if (candidate < 0 || std::size_t(candidate) >= p || p - std::size_t(candidate) > kMaxOffset ||
        read32(src + candidate) != read32(src + p)) {
      p += counter >> 6;
      ++counter;
      continue;
    }
    std::size_t c = std::size_t(candidate);
    std::size_t len = kMinMatch;
    // Eight bytes at a time while all eight may still belong to the match, then byte by byte.
    bool differs = false;
    while (p + len + kLastLiterals + 8 <= n) {
      uint64_t a, b;
      std::memcpy(&a, src + c + len, 8);
      std::memcpy(&b, src + p + len, 8);
      if (a != b) {
        len += std::size_t(__builtin_ctzll(a ^ b) >> 3);  // little-endian: lowest byte first
        differs = true;
        break;
      }
      len += 8;
    }
    if (!differs)
      while (p + len + kLastLiterals < n && src[c + len] == src[p + len]) ++len;

    std::size_t literals = p - anchor;
    std::size_t matchCode = len - kMinMatch;
    *out++ = uint8_t((literals >= 15 ? 15 : literals) << 4 | (matchCode >= 15 ? 15 : matchCode));
    out = writeLengthTail(out, literals);
    std::memcpy(out, src + anchor, literals);
    out += literals;
    std::size_t offset = p - c;
    *out++ = uint8_t(offset);
    *out++ = uint8_t(offset >> 8);
    out = writeLengthTail(out, matchCode);

    for (std::size_t j = p + 1; j < p + len && j + kNoMatchTail <= n; ++j) table[hashAt(src + j)] = int32_t(j);
    p = anchor = p + len;
    counter = kStepStart;
  }
  std::size_t literals = n - anchor;
  if (literals > 0) {
    *out++ = uint8_t((literals >= 15 ? 15 : literals) << 4);
    out = writeLengthTail(out, literals);
    std::memcpy(out, src + anchor, literals);
    out += literals;
  }
  return std::size_t(out - outStart);
}

// Uninitialised scratch: only the pages the block really uses are ever touched.
std::unique_ptr<uint8_t[]> scratch(std::size_t n) { return std::unique_ptr<uint8_t[]>(new uint8_t[n]); }

}  // namespace

void LZ4CompressBlock(const uint8_t* src, std::size_t n, TBytes& block) {
  block.clear();
  if (n == 0 || src == nullptr) return;
  auto out = scratch(blockBound(n));
  block.assign(out.get(), out.get() + compressInto(src, n, out.get()));
}

bool LZ4DecompressBlock(const uint8_t* src, std::size_t n, uint8_t* out, std::size_t rawLength) {
  std::size_t i = 0, o = 0;
  // Adds extension bytes until one below 255; false when the input runs out first.
  auto readTail = [&](std::size_t& len) {
    for (;;) {
      if (i >= n) return false;
      uint8_t b = src[i++];
      len += b;
      if (b != 255) return true;
    }
  };
  while (i < n) {
    uint8_t token = src[i++];
    std::size_t literals = token >> 4;
    if (literals == 15 && !readTail(literals)) return false;
    if (literals > n - i || literals > rawLength - o) return false;
    // Short runs with room on both sides: one fixed-size copy (the excess is overwritten later).
    if (literals <= 16 && n - i >= 16 && rawLength - o >= 16) std::memcpy(out + o, src + i, 16);
    else std::memcpy(out + o, src + i, literals);
    i += literals;
    o += literals;
    if (i == n) break;
    if (n - i < 2) return false;
    std::size_t offset = std::size_t(src[i]) | std::size_t(src[i + 1]) << 8;
    i += 2;
    if (offset == 0 || offset > o) return false;
    std::size_t len = token & 15;
    if (len == 15 && !readTail(len)) return false;
    len += kMinMatch;
    if (len > rawLength - o) return false;
    const uint8_t* from = out + o - offset;
    uint8_t* to = out + o;
    if (offset >= 16 && len <= 16 && rawLength - o >= 16) {
      std::memcpy(to, from, 16);
    } else if (offset >= len) {
      std::memcpy(to, from, len);
    } else if (offset >= 8) {
      std::size_t k = 0;
      for (; k + 8 <= len; k += 8) std::memcpy(to + k, from + k, 8);  // chunks never overlap
      for (; k < len; ++k) to[k] = from[k];
    } else {
      for (std::size_t k = 0; k < len; ++k) to[k] = from[k];  // overlap repeats the pattern
    }
    o += len;
  }
  return o == rawLength;
}

bool LZ4PackBuffer(const void* data, std::size_t length, TBytes& framed) {
  framed.clear();
  if (data == nullptr || length < kLz4MinPackInput || length > kMaxFramedRaw) return false;
  auto out = scratch(4 + blockBound(length));
  std::size_t blockLength = compressInto(static_cast<const uint8_t*>(data), length, out.get() + 4);
  if (blockLength + 4 >= length) return false;
  SetUInt32BE(out.get(), uint32_t(length));
  framed.assign(out.get(), out.get() + 4 + blockLength);
  return true;
}

bool LZ4Pack(const TBytes& raw, TBytes& framed) {
  if (raw.empty()) {
    framed.clear();
    return false;
  }
  return LZ4PackBuffer(raw.data(), raw.size(), framed);
}

bool LZ4UnpackBuffer(const void* data, std::size_t length, int64_t maxRaw, TBytes& raw) {
  raw.clear();
  if (data == nullptr || length <= 3 || maxRaw <= 0) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  int32_t stored = int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
  if (stored <= 0 || stored > maxRaw) return false;
  // No block expands more than 255-fold; a larger claim is refused without reserving it.
  if (uint64_t(stored) > uint64_t(length - 4) * 256 + 64) return false;
  raw.resize(std::size_t(stored));
  if (!LZ4DecompressBlock(p + 4, length - 4, raw.data(), raw.size())) {
    raw.clear();
    raw.shrink_to_fit();
    return false;
  }
  return true;
}

bool LZ4Unpack(const TBytes& framed, int64_t maxRaw, TBytes& raw) {
  return LZ4UnpackBuffer(framed.data(), framed.size(), maxRaw, raw);
}
