// BMP reader: uncompressed bitmaps of 1, 4, 8, 24 and 32 bits, bottom-up or top-down.
#include <array>

#include "pdf/image_decoders.h"

namespace {
// Each byte is widened to 32 bits before its shift, so a top byte of 0x80 or more does not run
// into the sign bit of an int. The caller makes sure that four bytes are there.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
}  // namespace

std::unique_ptr<TVEKPdfRgbImage> DecodeBmp(const TPdfBytes& data) {
  // 54 bytes are the 14-byte file header plus a 40-byte info header. The fixed-offset reads below
  // end at byte 49, so this one test covers them.
  if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') throw EVEKPdfError("Invalid BMP");
  const int32_t dataOffset = static_cast<int32_t>(le32(&data[10]));
  const uint32_t headerSize = le32(&data[14]);
  const int32_t width = static_cast<int32_t>(le32(&data[18]));
  const int32_t height = static_cast<int32_t>(le32(&data[22]));
  const uint32_t bits = uint32_t(data[28]) | uint32_t(data[29]) << 8;
  const int32_t compression = static_cast<int32_t>(le32(&data[30]));
  if (compression != 0) throw EVEKPdfError("Compressed BMP not supported");
  const bool bottomUp = height > 0;
  // Negated in 64 bits, because the smallest int32_t has no positive counterpart in 32.
  const uint64_t h = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
  if (width < 1 || h == 0) throw EVEKPdfError("Invalid BMP size");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) throw EVEKPdfError("Unsupported BMP bit depth");
  CheckImagePixels(uint64_t(width), h);
  if (dataOffset < 0) throw EVEKPdfError("Invalid BMP");

  // Never more entries than the depth can index, whatever "colours used" claims.
  std::array<std::array<uint8_t, 3>, 256> palette{};
  if (bits <= 8) {
    const uint64_t maxEntries = uint64_t(1) << bits;
    const uint32_t used = le32(&data[46]);
    const uint64_t entries = used == 0 || used > maxEntries ? maxEntries : used;
    const uint64_t at = 14 + uint64_t(headerSize);
    // A palette that would run past the end of the data is skipped whole; its entries stay zero
    // and such pixels come out black.
    if (at <= data.size() && entries * 4 <= data.size() - at)
      for (uint64_t i = 0; i < entries; ++i)
        palette[i] = {data[at + 4 * i + 2], data[at + 4 * i + 1], data[at + 4 * i]};
  }

  // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, which gives a stride of 16
  // and a lastRow of 15.
  const uint64_t stride = ((uint64_t(width) * bits + 31) / 32) * 4;
  const uint64_t lastRow = (uint64_t(width) * bits + 7) / 8;  // the final row may lack its padding
  const uint64_t need = uint64_t(dataOffset) + stride * (h - 1) + lastRow;
  if (need > data.size()) throw EVEKPdfError("BMP pixel data truncated");

  TPdfBytes samples(static_cast<std::size_t>(uint64_t(width) * h * 3));
  uint8_t* out = samples.data();
  for (uint64_t y = 0; y < h; ++y) {
    // Output runs from the top row down, so a bottom-up file is read from its last stored row.
    const uint8_t* row = data.data() + dataOffset + stride * (bottomUp ? h - 1 - y : y);
    for (uint64_t x = 0; x < uint64_t(width); ++x, out += 3) {
      switch (bits) {
        case 1:
        case 4:
        case 8: {
          const uint64_t bit = x * bits;
          // The leftmost pixel sits in the highest bits. With 4 bits and x = 3, bit is 12, so byte
          // 1 is shifted by 0 and its low half is the index.
          const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
          out[0] = palette[index][0];
          out[1] = palette[index][1];
          out[2] = palette[index][2];
          break;
        }
        default: {
          // Pixels are stored blue, green, red; a fourth byte at 32 bits is skipped.
          const uint8_t* px = row + x * (bits / 8);
          out[0] = px[2];
          out[1] = px[1];
          out[2] = px[0];
        }
      }
    }
  }
  return std::make_unique<TVEKPdfRgbImage>(width, static_cast<int32_t>(h), std::move(samples));
}
