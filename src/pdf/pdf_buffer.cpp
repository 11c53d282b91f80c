/*
 * Appends bytes, decimal integers and big-endian words to one vector whose length serves as the
 * capacity, while FSize counts the bytes in use. Appends go through Grow, which makes room and
 * moves FSize at once, so the pointer it returns must be filled straight away and holds only until
 * the next append.
 */
#include "pdf/pdf_buffer.h"

#include <charconv>
#include <cstring>

TVEKPdfBuffer::TVEKPdfBuffer(int32_t ACapacity) : FData(static_cast<std::size_t>(ACapacity < 16 ? 16 : ACapacity)) {}

uint8_t* TVEKPdfBuffer::Grow(std::size_t n) {
  const std::size_t need = FSize + n;
  if (need > FData.size()) {
    // Doubling 0 would never end, hence the 16. With 16 bytes held and 40 needed, cap goes 16, 32,
    // 64.
    std::size_t cap = FData.empty() ? 16 : FData.size();
    while (cap < need) cap *= 2;
    FData.resize(cap);
  }
  uint8_t* at = FData.data() + FSize;
  FSize = need;
  return at;
}

void TVEKPdfBuffer::WriteByte(int32_t AValue) { *Grow(1) = static_cast<uint8_t>(AValue); }

void TVEKPdfBuffer::WriteBytes(const void* ABuffer, int64_t ACount) {
  if (ACount <= 0) return;
  std::memcpy(Grow(static_cast<std::size_t>(ACount)), ABuffer, static_cast<std::size_t>(ACount));
}

void TVEKPdfBuffer::WriteInt(int64_t AValue) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, AValue);
  WriteBytes(buf, r.ptr - buf);
}

void TVEKPdfBuffer::WriteCardinalBE(uint32_t AValue) {
  uint8_t* p = Grow(4);
  p[0] = static_cast<uint8_t>(AValue >> 24);
  p[1] = static_cast<uint8_t>(AValue >> 16);
  p[2] = static_cast<uint8_t>(AValue >> 8);
  p[3] = static_cast<uint8_t>(AValue);
}

void TVEKPdfBuffer::WriteWordBE(uint32_t AValue) {
  uint8_t* p = Grow(2);
  p[0] = static_cast<uint8_t>(AValue >> 8);
  p[1] = static_cast<uint8_t>(AValue);
}

TPdfBytes TVEKPdfBuffer::TakeBytes() {
  // Trimming drops the spare capacity, so the caller gets exactly the bytes written.
  FData.resize(FSize);
  TPdfBytes out = std::move(FData);
  FData.assign(16, 0);
  FSize = 0;
  return out;
}
