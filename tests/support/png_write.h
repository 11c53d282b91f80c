#pragma once
// A PNG written by libpng from 8-bit RGB samples (rows top down, 3 bytes a pixel), for the
// tests and benchmarks that feed the image decoders. The includer links libpng.
#include <png.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

inline std::vector<uint8_t> WritePngRgb(int width, int height, const std::vector<uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr))
    throw std::runtime_error("libpng write failed");
  out.resize(size);
  return out;
}
