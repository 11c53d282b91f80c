#pragma once
// The growable byte buffer in which content streams and CMaps are assembled.
// Capacity doubles from its current value (never below 16) until the append fits.
#include <cstdint>
#include <string_view>
#include <vector>

#include "pdf/pdf_error.h"

class TVEKPdfBuffer {
 public:
  explicit TVEKPdfBuffer(int32_t ACapacity = 16);

  void Clear() { FSize = 0; }
  void WriteByte(int32_t AValue);
  void WriteBytes(const TPdfBytes& ABytes) { WriteBytes(ABytes.data(), static_cast<int64_t>(ABytes.size())); }
  void WriteBytes(const void* ABuffer, int64_t ACount);
  // Bytes unchanged; the writer passes ASCII only, so the three text forms are one.
  void WriteRaw(std::string_view AText) { WriteBytes(AText.data(), static_cast<int64_t>(AText.size())); }
  void WriteAnsi(std::string_view AText) { WriteRaw(AText); }
  void WriteString(std::string_view S) { WriteRaw(S); }
  void WriteInt(int64_t AValue);
  void WriteCardinalBE(uint32_t AValue);
  void WriteWordBE(uint32_t AValue);

  // Hands the content over and leaves the buffer empty at the smallest capacity.
  TPdfBytes TakeBytes();
  TPdfBytes AsBytes() const { return TPdfBytes(FData.begin(), FData.begin() + static_cast<std::ptrdiff_t>(FSize)); }
  const uint8_t* Data() const { return FData.data(); }
  std::size_t Size() const { return FSize; }
  std::size_t Capacity() const { return FData.size(); }

 private:
  uint8_t* Grow(std::size_t n);

  TPdfBytes FData;
  std::size_t FSize = 0;
};
