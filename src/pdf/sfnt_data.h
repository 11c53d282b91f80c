#pragma once
// Bounds-checked big-endian reads over font bytes, and the sfnt file pieces that the
// face loader and the subset builder both write.
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/pdf_buffer.h"

struct TSfntView {
  const uint8_t* Data = nullptr;
  std::size_t Size = 0;

  bool Has(uint64_t off, uint64_t len) const { return off <= Size && len <= Size - off; }
  // Reads outside the view give 0: callers that must tell damage apart test Has first.
  uint16_t U16(uint64_t off) const { return Has(off, 2) ? static_cast<uint16_t>(Data[off] << 8 | Data[off + 1]) : 0; }
  int16_t I16(uint64_t off) const { return static_cast<int16_t>(U16(off)); }
  uint32_t U32(uint64_t off) const {
    return Has(off, 4) ? uint32_t(Data[off]) << 24 | uint32_t(Data[off + 1]) << 16 | uint32_t(Data[off + 2]) << 8 |
                             uint32_t(Data[off + 3])
                       : 0;
  }
  TSfntView Sub(uint64_t off, uint64_t len) const {
    return Has(off, len) ? TSfntView{Data + off, static_cast<std::size_t>(len)} : TSfntView{};
  }
};

// Sum of the big-endian words over the length rounded up to 4; missing bytes count as 0.
uint32_t SfntChecksum(const uint8_t* data, std::size_t length);

struct TSfntTable {
  std::string Tag;  // four characters
  const uint8_t* Data = nullptr;
  std::size_t Length = 0;
};

// Header, directory in the given order, then every table on a 4-byte boundary padded
// with zeros; each record holds the table's checksum, offset and unpadded length.
// offsets receives where each table starts.
TPdfBytes WriteSfntFile(const std::vector<TSfntTable>& tables, std::vector<uint32_t>* offsets = nullptr);
