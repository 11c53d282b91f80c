#pragma once
// TVekHash: a SHA-256 fingerprint in a fixed 64-byte record. Words 0..3 hold the
// digest, big-endian packed (word i = digest bytes 8i..8i+7, byte 8i most
// significant); words 4..7 stay 0. All zero means "no fingerprint", which is also
// what an empty input gives.
#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

using TVekHashData = std::array<int64_t, 8>;

struct TVekHash {
  TVekHashData data{};

  void init() { data.fill(0); }
  void hash(std::string_view v);
  // From beginPosition to the end of the stream; the stream's position is kept.
  // A null stream gives the zero value.
  void hash(std::istream* v, int32_t beginPosition);
  bool compare(const TVekHash& v) const { return data == v.data; }
  bool compare(std::istream* ms, int32_t beginPosition) const;
  bool compare(std::string_view v) const;
  // 64 upper-case hexadecimal digits of the digest.
  std::string asString() const;
  TVekHashData asData() const { return data; }
  bool isNull() const;
  void assigned(const TVekHash& v) { data = v.data; }
};
static_assert(sizeof(TVekHash) == 64);
