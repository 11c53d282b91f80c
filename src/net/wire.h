#pragma once
// Byte-level building blocks of every format of our own: the compact encoding of UTF-16
// text (1, 2 or 3 bytes per code unit), big-endian and little-endian integer access, and
// the 64-bit text locator (offset << 32 | encoded length) that points into a string area.
// Free functions without state; safe on any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using TBytes = std::vector<uint8_t>;

// The codec itself works on UTF-16 code units, so every unit round-trips, lone surrogates too.
TBytes EncodeCompactText16(std::u16string_view text);
std::u16string DecodeCompactText16(const uint8_t* data, std::size_t length);
// UTF-8 entry points: convert with the shared helper, then the codec.
TBytes EncodeCompactText(std::string_view text);
std::string DecodeCompactText(const TBytes& bytes);
std::string DecodeCompactText(const uint8_t* data, std::size_t length);

// Writes nothing when the four bytes do not fit inside the array.
void WriteInt32BE(TBytes& bytes, int32_t value, int64_t pos);
// Grows dest to pos + source.size() when shorter; an empty source changes nothing.
void PutBytesAt(const TBytes& source, TBytes& dest, std::size_t pos);

// Fixed-width integers at a position the caller has bounds-checked.
inline uint32_t GetUInt32BE(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void SetUInt32BE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
inline uint32_t GetUInt32LE(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t GetUInt64LE(const uint8_t* p) { return GetUInt32LE(p) | uint64_t(GetUInt32LE(p + 4)) << 32; }
inline void SetUInt32LE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline void SetUInt64LE(uint8_t* p, uint64_t v) {
  SetUInt32LE(p, uint32_t(v));
  SetUInt32LE(p + 4, uint32_t(v >> 32));
}

// A seekable byte stream that texts are appended to and read from. Memory-backed here;
// file formats add file-backed ones. Failures of the medium throw (std::runtime_error).
class TByteStream {
 public:
  virtual ~TByteStream() = default;
  virtual uint64_t Size() const = 0;
  // Writes at pos, growing the stream when needed.
  virtual void WriteAt(uint64_t pos, const uint8_t* data, std::size_t length) = 0;
  // Reads exactly length bytes at pos; the caller has checked pos + length <= Size().
  virtual void ReadAt(uint64_t pos, uint8_t* data, std::size_t length) const = 0;
};

class TMemoryStream : public TByteStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(TBytes bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  void WriteAt(uint64_t pos, const uint8_t* data, std::size_t length) override;
  void ReadAt(uint64_t pos, uint8_t* data, std::size_t length) const override;
  const TBytes& Bytes() const { return bytes_; }
  TBytes& Bytes() { return bytes_; }

 private:
  TBytes bytes_;
};

// A read-only stream over bytes owned elsewhere, which must outlive it: a reader of a file
// image needs no copy of it. Writing throws.
class TByteView : public TByteStream {
 public:
  TByteView(const void* data, std::size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  uint64_t Size() const override { return size_; }
  void WriteAt(uint64_t pos, const uint8_t* data, std::size_t length) override;
  void ReadAt(uint64_t pos, uint8_t* data, std::size_t length) const override;

 private:
  const uint8_t* data_;
  std::size_t size_;
};

// Locator parts: the offset is unsigned 32-bit, the length signed 32-bit (<= 0 is empty).
inline uint32_t LocatorOffset(int64_t locator) { return uint32_t(uint64_t(locator) >> 32); }
inline int32_t LocatorLength(int64_t locator) { return int32_t(uint32_t(uint64_t(locator))); }
inline int64_t MakeLocator(uint64_t offset, uint64_t length) { return int64_t(offset << 32 | (length & 0xFFFFFFFFu)); }

// Appends the encoded text at the stream's end and returns its locator; 0 (nothing written)
// for no stream, an empty text or a stream already longer than 2,147,483,647 bytes.
int64_t AppendCompactText(TByteStream* stream, std::string_view text);
int64_t AppendCompactText16(TByteStream* stream, std::u16string_view text);
// The text a locator names, at offset + base (64-bit sum); empty for no stream, a length
// <= 0 or bytes past the stream's end.
std::string ReadCompactText(const TByteStream* stream, int64_t locator, uint64_t base = 0);
std::u16string ReadCompactText16(const TByteStream* stream, int64_t locator, uint64_t base = 0);
