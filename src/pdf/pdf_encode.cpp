/*
 * Turns numbers, colours and font widths into the values a PDF stores, and packs byte buffers with
 * zlib. The functions keep no state; ColorToPdfRgb formats each channel through FormatPdfNumber.
 */
#include "pdf/pdf_encode.h"

#include <zlib.h>

#include <charconv>
#include <cmath>

#include "runtime/rounding.h"

std::string FormatPdfNumber(double value) {
  if (!std::isfinite(value)) return "0";
  // Fixed notation of 1e308 needs 309 digits plus the point and decimals.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 4);
  std::string s(buf, r.ptr);
  const auto point = s.find('.');
  if (point != std::string::npos) {
    // 12.5 arrives as "12.5000" and leaves as "12.5"; 12 arrives as "12.0000" and loses its zeros,
    // then the bare point.
    std::size_t end = s.size();
    while (end > point + 1 && s[end - 1] == '0') --end;
    if (end == point + 1) --end;
    s.resize(end);
  }
  // -0.00001 prints as "-0.0000" and is trimmed to this.
  if (s == "-0") return "0";
  return s;
}

std::string ColorToPdfRgb(TAlphaColor color) {
  return FormatPdfNumber(((color >> 16) & 0xFF) / 255.0) + ' ' + FormatPdfNumber(((color >> 8) & 0xFF) / 255.0) +
         ' ' + FormatPdfNumber((color & 0xFF) / 255.0);
}

int32_t ToThousandthsEm(int32_t value, int32_t unitsPerEm) {
  const double upem = unitsPerEm == 0 ? 1000.0 : unitsPerEm;
  return RoundToInt32(static_cast<double>(value) * 1000.0 / upem);
}

TPdfBytes CompressBytes(const TPdfBytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  TPdfBytes out(size);
  // compressBound sized the buffer for the worst case; this call overwrites size with the length
  // really used.
  const int rc = compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) throw EVEKPdfError(std::string("zlib compression failed: ") + zError(rc));
  out.resize(size);
  return out;
}
