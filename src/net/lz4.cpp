#include "net/lz4.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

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

// The last sequence: literals only, no offset.
inline uint8_t* writeLastLiterals(uint8_t* out, const uint8_t* literals, std::size_t count) {
  *out++ = uint8_t((count >= 15 ? 15 : count) << 4);
  out = writeLengthTail(out, count);
  std::memcpy(out, literals, count);
  return out + count;
}

// The hash table of one thread, reused across calls. An entry holds a position plus the base of
// the call that stored it; entries below the current call's base are from earlier calls and read
// as empty, so a call starts with an empty table without clearing 256 KiB.
struct THashTable {
  std::vector<uint32_t> entries = std::vector<uint32_t>(kHashEntries, 0);
  uint32_t nextBase = 1;

  // The base for a call over n bytes: base + n must stay below 2^32.
  uint32_t Begin(std::size_t n) {
    if (uint64_t(nextBase) + n >= 0xFFFFFFFFu) {
      std::fill(entries.begin(), entries.end(), 0u);
      nextBase = 1;
    }
    uint32_t base = nextBase;
    nextBase += uint32_t(n) + 1;
    return base;
  }
};

// Worst case: all literals with their length bytes.
std::size_t blockBound(std::size_t n) { return n + n / 255 + 16; }
// Room past the block's bound for the 16-byte literal copies, so no copy needs an exact length.
constexpr std::size_t kOutputSlack = 16;

// Compresses into out (blockBound(n) + kOutputSlack bytes) and returns the block's length.
// The output is exactly that of the plain algorithm: a hash table of 65,536 positions, every
// searched position stored, every position inside a match stored in order, the step rule.
std::size_t compressInto(const uint8_t* src, std::size_t n, uint8_t* const outStart) {
  uint8_t* out = outStart;
  if (n < kNoMatchTail) return n == 0 ? 0 : std::size_t(writeLastLiterals(out, src, n) - outStart);
  thread_local THashTable hashTable;
  uint32_t* const table = hashTable.entries.data();
  const uint32_t base = hashTable.Begin(n);
  const std::size_t searchEnd = n - kNoMatchTail;  // the last position a match may start at
  auto store = [&](std::size_t at) { table[hashAt(src + at)] = uint32_t(at) + base; };

  std::size_t anchor = 0, p = 0;
  uint32_t counter = kStepStart;
  while (p <= searchEnd) {
    const uint32_t h = hashAt(src + p);
    const uint32_t entry = table[h];
    table[h] = uint32_t(p) + base;
    const std::size_t c = std::size_t(entry) - base;  // an entry of an earlier call wraps to a huge value
    // One comparison covers "empty", "not before p" and "more than 65,535 back".
    if (entry < base || p - c - 1 >= kMaxOffset || read32(src + c) != read32(src + p)) {
      p += counter >> 6;
      ++counter;
      continue;
    }
    // Extend eight bytes at a time. Where all of them may still belong to the match and the
    // positions they cover may all be stored, the positions are stored as the bytes are
    // confirmed (from p + 1 on, in order; `next` - p stays len - 3), one loop for both.
    std::size_t len = kMinMatch;
    std::size_t next = p + 1;  // the next position inside the match to store
    bool differs = false;
    while (p + len + 16 <= n) {
      uint64_t a, b;
      std::memcpy(&a, src + c + len, 8);
      std::memcpy(&b, src + p + len, 8);
      if (a != b) {
        len += std::size_t(__builtin_ctzll(a ^ b) >> 3);  // little-endian: lowest byte first
        differs = true;
        break;
      }
      for (std::size_t k = 0; k < 8; ++k) store(next + k);
      next += 8;
      len += 8;
    }
    while (!differs && p + len + kLastLiterals + 8 <= n) {
      uint64_t a, b;
      std::memcpy(&a, src + c + len, 8);
      std::memcpy(&b, src + p + len, 8);
      if (a != b) {
        len += std::size_t(__builtin_ctzll(a ^ b) >> 3);
        differs = true;
        break;
      }
      len += 8;
    }
    if (!differs)
      while (p + len + kLastLiterals < n && src[c + len] == src[p + len]) ++len;

    const std::size_t literals = p - anchor;
    const std::size_t matchCode = len - kMinMatch;
    *out++ = uint8_t((literals >= 15 ? 15 : literals) << 4 | (matchCode >= 15 ? 15 : matchCode));
    if (literals < 15 && anchor + 16 <= n) {
      std::memcpy(out, src + anchor, 16);  // the excess is overwritten next
    } else {
      out = writeLengthTail(out, literals);
      std::memcpy(out, src + anchor, literals);
    }
    out += literals;
    const std::size_t offset = p - c;
    *out++ = uint8_t(offset);
    *out++ = uint8_t(offset >> 8);
    out = writeLengthTail(out, matchCode);

    // The rest of the positions inside the match, in order. Where eight or more were to be
    // stored, the last one to three are finished by storing the last three positions again in
    // order, which leaves each entry holding the latest of its positions, as one loop would.
    const std::size_t end = std::min(p + len, searchEnd + 1);
    std::size_t j = next;
    if (end > j && end - (p + 1) >= 8) {
      for (; j + 8 <= end; j += 8)
        for (std::size_t k = 0; k < 8; ++k) store(j + k);
      if (end - j >= 4) {
        for (std::size_t k = 0; k < 4; ++k) store(j + k);
        j += 4;
      }
      if (j < end)
        for (std::size_t k = end - 3; k < end; ++k) store(k);
      j = end;
    }
    for (; j < end; ++j) store(j);
    p = anchor = p + len;
    counter = kStepStart;
  }
  if (anchor < n) out = writeLastLiterals(out, src + anchor, n - anchor);
  return std::size_t(out - outStart);
}

// Uninitialised scratch: only the pages the block really uses are ever touched.
std::unique_ptr<uint8_t[]> scratch(std::size_t n) { return std::unique_ptr<uint8_t[]>(new uint8_t[n]); }

// Adds extension bytes until one below 255; false when the input runs out first.
inline bool readLengthTail(const uint8_t*& ip, const uint8_t* iend, std::size_t& len) {
  for (;;) {
    if (ip == iend) return false;
    const unsigned b = *ip++;
    len += b;
    if (b != 255) return true;
  }
}

// Copies a match of len bytes from offset back to `to`; `room` bytes of the output follow it.
inline void copyMatch(uint8_t* const to, std::size_t offset, std::size_t len, std::size_t room) {
  const uint8_t* const from = to - offset;
  if (room >= 32) {
    // Whole chunks, the excess overwritten later. No chunk overlaps its own source, and each
    // reads only bytes already written.
    if (offset >= 16) {
      std::memcpy(to, from, 16);
      std::memcpy(to + 16, from + 16, 16);
      for (std::size_t k = 32; k < len; k += 16) std::memcpy(to + k, from + k, 16);
    } else if (offset >= 8) {
      for (std::size_t k = 0; k < len; k += 8) std::memcpy(to + k, from + k, 8);
    } else {
      // The pattern repeats every `offset` bytes: once its first whole multiple of at least
      // 8 bytes is written, 8-byte chunks copy from that distance back.
      const std::size_t d = offset * ((8 + offset - 1) / offset);
      std::size_t k = 0;
      for (; k < d && k < len; ++k) to[k] = from[k];
      for (; k < len; k += 8) std::memcpy(to + k, to + k - d, 8);
    }
  } else if (offset >= len) {
    std::memcpy(to, from, len);
  } else {
    for (std::size_t k = 0; k < len; ++k) to[k] = from[k];  // overlap repeats the pattern
  }
}

}  // namespace

void LZ4CompressBlock(const uint8_t* src, std::size_t n, TBytes& block) {
  block.clear();
  if (n == 0 || src == nullptr) return;
  auto out = scratch(blockBound(n) + kOutputSlack);
  block.assign(out.get(), out.get() + compressInto(src, n, out.get()));
}

bool LZ4DecompressBlock(const uint8_t* src, std::size_t n, uint8_t* out, std::size_t rawLength) {
  const uint8_t* ip = src;
  const uint8_t* const iend = src + n;
  uint8_t* op = out;
  uint8_t* const oend = out + rawLength;
  while (ip != iend) {
    const unsigned token = *ip++;
    std::size_t literals = token >> 4;
    if (literals < 15 && iend - ip >= 16 && oend - op >= 16) {
      // The common case: a run within its nibble and room for one 16-byte copy on both sides;
      // at most 14 literals leave at least the offset's two bytes of input.
      std::memcpy(op, ip, 16);
      ip += literals;
      op += literals;
    } else {
      if (literals == 15 && !readLengthTail(ip, iend, literals)) return false;
      const std::size_t inLeft = std::size_t(iend - ip), outLeft = std::size_t(oend - op);
      if (literals > inLeft || literals > outLeft) return false;
      if (inLeft - literals >= 16 && outLeft - literals >= 16) {
        for (std::size_t k = 0; k < literals; k += 16) std::memcpy(op + k, ip + k, 16);
      } else {
        std::memcpy(op, ip, literals);
      }
      ip += literals;
      op += literals;
      if (ip == iend) break;
      if (iend - ip < 2) return false;
    }
    const std::size_t offset = std::size_t(ip[0]) | std::size_t(ip[1]) << 8;
    ip += 2;
    if (offset == 0 || offset > std::size_t(op - out)) return false;
    std::size_t len = token & 15;
    if (len != 15 && offset >= 16 && oend - op >= 18) {
      // A match within its nibble (at most 18 bytes): two copies, the excess overwritten later.
      std::memcpy(op, op - offset, 16);
      std::memcpy(op + 16, op - offset + 16, 2);
      op += len + kMinMatch;
      continue;
    }
    if (len == 15 && !readLengthTail(ip, iend, len)) return false;
    len += kMinMatch;
    if (len > std::size_t(oend - op)) return false;
    copyMatch(op, offset, len, std::size_t(oend - op) - len);
    op += len;
  }
  return op == oend;
}

bool LZ4PackBuffer(const void* data, std::size_t length, TBytes& framed) {
  framed.clear();
  if (data == nullptr || length < kLz4MinPackInput || length > kMaxFramedRaw) return false;
  auto out = scratch(4 + blockBound(length) + kOutputSlack);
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
  if (data == nullptr || length <= 3 || maxRaw <= 0) {
    raw.clear();
    return false;
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  int32_t stored = int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
  // No block expands more than 255-fold; a larger claim is refused without reserving it.
  if (stored <= 0 || stored > maxRaw || uint64_t(stored) > uint64_t(length - 4) * 256 + 64) {
    raw.clear();
    return false;
  }
  // Every byte is written by the decoder, so a reused output is not cleared first: resize only
  // zero-fills what it grows by.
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
