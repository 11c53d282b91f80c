// PNG reader: 8-bit, non-interlaced images of every colour type, inflated row by row
// and only as far as the image needs, so trailing or bomb data is never expanded.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pdf/image_decoders.h"

namespace {
// The casts come first because a byte of 128 or more shifted left by 24 does not fit a signed int.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Ties the zlib state to a scope, so it is also released when a row throws halfway through
// decoding.
struct TInflater {
  z_stream zs{};
  bool open = false;
  TInflater() {
    if (inflateInit(&zs) != Z_OK) throw EVEKPdfError("zlib error: inflateInit failed");
    open = true;
  }
  ~TInflater() {
    if (open) inflateEnd(&zs);
  }
};

// Returns whichever neighbour (left, above, above left) is nearest to a + b - c; ties go to a,
// then b. For 10, 20, 15 the estimate is 15, so c is returned.
uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Undoes a row's filter in place, from left to right, so row[i - bpp] is already restored when it
// is read. prev must hold the restored row above. Neighbours left of the first pixel count as 0,
// and sums wrap at 256.
void unfilter(uint8_t filter, uint8_t* row, const uint8_t* prev, std::size_t len, std::size_t bpp) {
  switch (filter) {
    case 0:
      return;
    case 1:
      for (std::size_t i = bpp; i < len; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      return;
    case 2:
      for (std::size_t i = 0; i < len; ++i) row[i] = static_cast<uint8_t>(row[i] + prev[i]);
      return;
    case 3:
      // The two neighbours are added as int and halved before the result wraps: 200 and 100 give
      // 150, and a stored 200 then becomes 350 - 256 = 94.
      for (std::size_t i = 0; i < len; ++i)
        row[i] = static_cast<uint8_t>(row[i] + ((i >= bpp ? row[i - bpp] : 0) + prev[i]) / 2);
      return;
    case 4:
      for (std::size_t i = 0; i < len; ++i)
        row[i] = static_cast<uint8_t>(
            row[i] + paeth(i >= bpp ? row[i - bpp] : 0, prev[i], i >= bpp ? prev[i - bpp] : 0));
      return;
    default:
      throw EVEKPdfError("Unknown PNG filter");
  }
}
}  // namespace

std::unique_ptr<TVEKPdfRgbImage> DecodePng(const TPdfBytes& data, TPngDecodeStats* stats) {
  if (data.size() < 33) throw EVEKPdfError("Invalid PNG");
  if (data[0] != 0x89 || data[1] != 'P' || data[2] != 'N' || data[3] != 'G') throw EVEKPdfError("Invalid PNG signature");
  int32_t width = 0, height = 0;
  uint8_t depth = 0, colorType = 0, interlace = 0;
  const uint8_t *plte = nullptr, *trns = nullptr;
  std::size_t plteLen = 0, trnsLen = 0;
  std::vector<std::pair<std::size_t, std::size_t>> idat;  // offset, length
  uint64_t idatTotal = 0;
  // A chunk has 12 bytes besides its body: length, type and checksum. pos never passes the end,
  // since the length is checked before each step, so the subtraction cannot wrap.
  for (std::size_t pos = 8; data.size() - pos >= 12;) {
    const uint32_t len = be32(&data[pos]);
    // A chunk reaching past the end stops the scan without an error; the chunks found so far are
    // still used.
    if (len >= 0x80000000u || uint64_t(len) + 12 > data.size() - pos) break;
    const std::string_view type(reinterpret_cast<const char*>(&data[pos + 4]), 4);
    const std::size_t body = pos + 8;
    if (type == "IHDR" && len >= 13) {
      width = static_cast<int32_t>(be32(&data[body]));
      height = static_cast<int32_t>(be32(&data[body + 4]));
      depth = data[body + 8];
      colorType = data[body + 9];
      interlace = data[body + 12];
    } else if (type == "PLTE") {
      // Points into data instead of copying, as do trns and the IDAT offsets, so data must stay
      // unchanged until the last row.
      plte = &data[body];
      plteLen = len;
    } else if (type == "tRNS") {
      trns = &data[body];
      trnsLen = len;
    } else if (type == "IDAT") {
      idat.emplace_back(body, len);
      idatTotal += len;
    } else if (type == "IEND") {
      break;
    }
    pos = body + len + 4;
  }
  // Also refuses sizes of 2^31 and more, which turn negative in the conversion.
  if (width <= 0 || height <= 0) throw EVEKPdfError("PNG IHDR missing");
  if (depth != 8) throw EVEKPdfError("Only 8-bit PNG is supported");
  std::size_t bpp;
  switch (colorType) {
    case 0: bpp = 1; break;
    case 2: bpp = 3; break;
    case 3: bpp = 1; break;
    case 4: bpp = 2; break;
    case 6: bpp = 4; break;
    default: throw EVEKPdfError("Unsupported PNG color type");
  }
  if (interlace != 0) throw EVEKPdfError("Interlaced PNG is not supported");
  CheckImagePixels(uint64_t(width), uint64_t(height));

  const std::size_t rowLen = std::size_t(width) * bpp;
  // Three RGB pixels make a row of 9 bytes, so the buffer has 20 and prev starts at 10. The zeros
  // serve as the row above the first one.
  std::vector<uint8_t> rows(2 * (rowLen + 1), 0);  // filter byte + row, current and previous
  uint8_t* cur = rows.data();
  uint8_t* prev = rows.data() + rowLen + 1;
  TPdfBytes samples;
  // Never more than the compressed data can hold (deflate expands at most ~1032 times),
  // so a header that lies about its size costs nothing.
  const uint64_t total = uint64_t(width) * uint64_t(height) * 3;
  samples.reserve(static_cast<std::size_t>(std::min<uint64_t>(total, (idatTotal * 1032 + 1024) * 3)));

  TInflater inf;
  std::size_t chunk = 0;
  uint64_t inflated = 0;
  int rc = Z_OK;
  for (int32_t y = 0; y < height; ++y) {
    // The output space is exactly one row with its filter byte, so inflate stops at the row's end
    // and resumes there for the next.
    inf.zs.next_out = cur;
    inf.zs.avail_out = static_cast<uInt>(rowLen + 1);
    while (inf.zs.avail_out > 0) {
      // The IDAT chunks form one zlib stream that may be cut at any byte, so the next is fed to
      // the same state, even in the middle of a row.
      if (inf.zs.avail_in == 0) {
        if (chunk == idat.size() || rc == Z_STREAM_END) break;
        inf.zs.next_in = const_cast<Bytef*>(&data[idat[chunk].first]);
        inf.zs.avail_in = static_cast<uInt>(idat[chunk].second);
        ++chunk;
        continue;
      }
      if (rc == Z_STREAM_END) break;
      const uInt before = inf.zs.avail_out;
      rc = inflate(&inf.zs, Z_NO_FLUSH);
      inflated += before - inf.zs.avail_out;
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        throw EVEKPdfError(std::string("PNG zlib error: ") + (inf.zs.msg ? inf.zs.msg : zError(rc)));
      // No progress although input is left would repeat forever. With the input used up, the loop
      // goes on to fetch the next chunk.
      if (rc == Z_BUF_ERROR && inf.zs.avail_in > 0) break;
    }
    if (stats) stats->InflatedBytes = inflated;
    // All early exits from the loop end here: data that runs out before the row is full is an
    // error, not a partly filled image.
    if (inf.zs.avail_out > 0) throw EVEKPdfError("PNG image data truncated");
    uint8_t* row = cur + 1;
    unfilter(cur[0], row, prev + 1, rowLen, bpp);
    for (std::size_t x = 0; x < std::size_t(width); ++x) {
      uint8_t r, g, b, a = 255;
      const uint8_t* px = row + x * bpp;
      switch (colorType) {
        case 0: r = g = b = px[0]; break;
        case 2: r = px[0]; g = px[1]; b = px[2]; break;
        case 3: {
          const std::size_t i = px[0];
          // An index past the palette, or without one, is black.
          if (plte && 3 * i + 2 < plteLen) {
            r = plte[3 * i];
            g = plte[3 * i + 1];
            b = plte[3 * i + 2];
          } else {
            r = g = b = 0;
          }
          // Indexes beyond the tRNS table stay opaque.
          if (trns && i < trnsLen) a = trns[i];
          break;
        }
        case 4: r = g = b = px[0]; a = px[1]; break;
        default: r = px[0]; g = px[1]; b = px[2]; a = px[3]; break;
      }
      if (a == 0) r = g = b = 255;
      samples.push_back(r);
      samples.push_back(g);
      samples.push_back(b);
    }
    // The restored row becomes the previous one without a copy, and the older buffer is
    // overwritten next.
    std::swap(cur, prev);
  }
  return std::make_unique<TVEKPdfRgbImage>(width, height, std::move(samples));
}
