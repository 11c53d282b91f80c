#pragma once
// An image as the PDF writer embeds it: packed 8-bit RGB samples (rows top to bottom,
// no padding) decoded from PNG or BMP by our own readers, or an untouched JPEG file
// with its size. Transparency becomes white (alpha 0) or is dropped.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pdf/pdf_error.h"

// The most pixels a decoded image or a page bitmap may have (192 MiB of samples);
// declared sizes above it fail with "Image too large" before anything is allocated.
constexpr uint64_t kMaxImagePixels = uint64_t(64) << 20;

class TVEKPdfRgbImage {
 public:
  // The creating operations hand a new image to the caller, who owns it.
  static std::unique_ptr<TVEKPdfRgbImage> LoadFromFile(const std::string& AFileName);
  // A non-empty hint ("png", ".JPEG", …) decides the format; an empty one the signature.
  static std::unique_ptr<TVEKPdfRgbImage> LoadFromBytes(const TPdfBytes& AData, std::string_view AExtHint);
  static std::unique_ptr<TVEKPdfRgbImage> CreateFromRgb(int32_t AWidth, int32_t AHeight, const TPdfBytes& ASamples);

  // The first pixel; false (and black) for JPEG or without samples.
  bool TopLeftColor(uint8_t& R, uint8_t& G, uint8_t& B) const;
  const TPdfBytes& GetRgbSamples() const;

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  bool IsJpeg() const { return FIsJpeg; }
  const TPdfBytes& JpegData() const { return FJpegData; }

  // For the decoders: both sizes at least 1, samples exactly width × height × 3.
  TVEKPdfRgbImage(int32_t AWidth, int32_t AHeight, TPdfBytes ASamples);
  // A JPEG file of the given size.
  TVEKPdfRgbImage(int32_t AWidth, int32_t AHeight, TPdfBytes AJpegData, bool);

 private:
  int32_t FWidth = 0, FHeight = 0;
  TPdfBytes FSamples;
  TPdfBytes FJpegData;
  bool FIsJpeg = false;
};
