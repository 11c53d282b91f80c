/*
 * Joins font tables into one sfnt file and computes the checksums in its directory. The directory
 * comes first, so table offsets are worked out before the data is written; both passes must keep
 * the same order and padding, or the offsets would miss their tables.
 */
#include "pdf/sfnt_data.h"

uint32_t SfntChecksum(const uint8_t* data, std::size_t length) {
  uint32_t sum = 0;
  std::size_t i = 0;
  for (; i + 4 <= length; i += 4)
    sum += uint32_t(data[i]) << 24 | uint32_t(data[i + 1]) << 16 | uint32_t(data[i + 2]) << 8 | uint32_t(data[i + 3]);
  if (i < length) {
    uint32_t last = 0;
    // Left-over bytes fill the word from its high end: AB CD counts as 0xABCD0000.
    for (std::size_t k = 0; k < 4; ++k) last = last << 8 | (i + k < length ? data[i + k] : 0);
    sum += last;
  }
  return sum;
}

TPdfBytes WriteSfntFile(const std::vector<TSfntTable>& tables, std::vector<uint32_t>* offsets) {
  const uint32_t count = static_cast<uint32_t>(tables.size());
  uint32_t power = 1, log2 = 0;
  // Finds the largest power of two not above count. Ten tables give 8 and 3, so the header fields
  // are 128, 3 and 32.
  while (power * 2 <= count) {
    power *= 2;
    ++log2;
  }
  std::size_t total = 12 + 16 * std::size_t(count);
  for (const auto& t : tables) total += (t.Length + 3) & ~std::size_t(3);
  TVEKPdfBuffer out(static_cast<int32_t>(total > INT32_MAX ? INT32_MAX : total));
  out.WriteCardinalBE(0x00010000);
  out.WriteWordBE(count);
  out.WriteWordBE(count == 0 ? 0 : 16 * power);
  out.WriteWordBE(count == 0 ? 0 : log2);
  out.WriteWordBE(count == 0 ? 0 : 16 * count - 16 * power);
  std::size_t at = 12 + 16 * std::size_t(count);
  if (offsets) offsets->clear();
  for (const auto& t : tables) {
    out.WriteRaw(t.Tag);
    out.WriteCardinalBE(SfntChecksum(t.Data, t.Length));
    out.WriteCardinalBE(static_cast<uint32_t>(at));
    out.WriteCardinalBE(static_cast<uint32_t>(t.Length));
    if (offsets) offsets->push_back(static_cast<uint32_t>(at));
    at += (t.Length + 3) & ~std::size_t(3);
  }
  static const uint8_t zeros[4] = {0, 0, 0, 0};
  for (const auto& t : tables) {
    out.WriteBytes(t.Data, static_cast<int64_t>(t.Length));
    // The outer remainder turns 4 into 0 for lengths already aligned; length 5 gets 3 zeros.
    out.WriteBytes(zeros, static_cast<int64_t>((4 - t.Length % 4) % 4));
  }
  return out.TakeBytes();
}
