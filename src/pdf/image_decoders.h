#pragma once
// The format readers behind TVEKPdfRgbImage::LoadFromBytes.
#include <cstdint>
#include <memory>

#include "pdf/rgb_image.h"

struct TPngDecodeStats {
  uint64_t InflatedBytes = 0;  // what the inflater produced before decoding stopped
};

std::unique_ptr<TVEKPdfRgbImage> DecodePng(const TPdfBytes& data, TPngDecodeStats* stats = nullptr);
std::unique_ptr<TVEKPdfRgbImage> DecodeBmp(const TPdfBytes& data);
std::unique_ptr<TVEKPdfRgbImage> ProbeJpeg(const TPdfBytes& data);
// Raises "Image too large" when width × height exceeds kMaxImagePixels.
void CheckImagePixels(uint64_t width, uint64_t height);
