// JPEG is embedded as it is; only its frame header is read for the size.
#include "pdf/image_decoders.h"

// Steps from segment to segment by their lengths until a frame header gives the size; pixel data
// is not decoded.
std::unique_ptr<TVEKPdfRgbImage> ProbeJpeg(const TPdfBytes& data) {
  const std::size_t n = data.size();
  if (n <= 3 || data[0] != 0xFF || data[1] != 0xD8) throw EVEKPdfError("Invalid JPEG");
  uint32_t width = 0, height = 0;
  std::size_t pos = 2;
  while (pos < n && n - pos >= 4) {
    if (data[pos] != 0xFF) {
      ++pos;
      continue;
    }
    while (pos < n && data[pos] == 0xFF) ++pos;
    if (pos >= n) break;
    const std::size_t mark = pos;
    const uint8_t marker = data[mark];
    // Restart markers and the start-of-image marker have no length field, so only the marker
    // itself is stepped over.
    if (marker >= 0xD0 && marker <= 0xD8) {
      pos = mark + 1;
      continue;
    }
    // At the end of the image or the start of scan data no frame header is expected any more.
    if (marker == 0xD9 || marker == 0xDA || n - mark < 3) break;
    // The length is big-endian and counts its own two bytes, so less than 2 is malformed.
    const std::size_t len = std::size_t(data[mark + 1]) << 8 | data[mark + 2];
    if (len < 2) break;
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      if (n > mark + 8) {
        // One precision byte lies between the length and the height.
        height = uint32_t(data[mark + 4]) << 8 | data[mark + 5];
        width = uint32_t(data[mark + 6]) << 8 | data[mark + 7];
      }
      break;
    }
    pos = mark + 1 + len;
  }
  if (width == 0 || height == 0) throw EVEKPdfError("JPEG size not found");
  return std::make_unique<TVEKPdfRgbImage>(static_cast<int32_t>(width), static_cast<int32_t>(height), data, true);
}
