// Image decoding against libpng and libjpeg, a BMP writer of our own, and hostile files.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "alloc_probe.h"
#include "pdf/image_decoders.h"
#include "pdf/rgb_image.h"
#include "pdf_test_util.h"
#include "support/temp_dir.h"

namespace {
struct TPngSpec {
  int width, height, colorType;
  int filter;  // PNG_FILTER_* forced on every row
  TPdfBytes pixels;  // channels per colour type, rows top down
  std::vector<png_color> palette;
  TPdfBytes trns;
};

void pngWrite(png_structp png, png_bytep data, png_size_t len) {
  auto* out = static_cast<TPdfBytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + len);
}

TPdfBytes WritePng(const TPngSpec& spec) {
  TPdfBytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng write failed");
  }
  png_set_write_fn(png, &out, pngWrite, nullptr);
  png_set_IHDR(png, info, spec.width, spec.height, 8, spec.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  if (!spec.trns.empty())
    png_set_tRNS(png, info, const_cast<png_bytep>(spec.trns.data()), static_cast<int>(spec.trns.size()), nullptr);
  png_set_filter(png, 0, spec.filter);
  png_write_info(png, info);
  const std::size_t rowBytes = spec.pixels.size() / static_cast<std::size_t>(spec.height);
  for (int y = 0; y < spec.height; ++y)
    png_write_row(png, const_cast<png_bytep>(spec.pixels.data() + rowBytes * static_cast<std::size_t>(y)));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// libpng's own reading as RGBA, with alpha 0 made white as our decoder does.
TPdfBytes LibpngRgbWhite(const TPdfBytes& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) throw std::runtime_error(image.message);
  image.format = PNG_FORMAT_RGBA;
  TPdfBytes rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) throw std::runtime_error(image.message);
  TPdfBytes rgb;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    const bool clear = rgba[i + 3] == 0;
    for (int k = 0; k < 3; ++k) rgb.push_back(clear ? 255 : rgba[i + static_cast<std::size_t>(k)]);
  }
  return rgb;
}

TPdfBytes Pattern(std::size_t n, unsigned seed) {
  TPdfBytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 37 + seed * 11 + (i * i) % 13) & 0xFF);
  return b;
}

std::string DecodeError(const TPdfBytes& data, std::string_view hint) {
  return ErrorOf([&] { TVEKPdfRgbImage::LoadFromBytes(data, hint); });
}

// Bottom-up (or top-down) uncompressed BMP of palette indexes or BGR(X) pixels.
TPdfBytes WriteBmp(int width, int height, int bits, bool topDown, const TPdfBytes& packedRows,
                   const std::vector<std::array<uint8_t, 3>>& palette) {
  const std::size_t stride = ((std::size_t(width) * bits + 31) / 32) * 4;
  const std::size_t packed = (std::size_t(width) * bits + 7) / 8;
  const std::size_t paletteBytes = 4 * palette.size();
  const std::size_t offset = 54 + paletteBytes;
  TPdfBytes f(offset + stride * std::size_t(height), 0);
  auto le32 = [&](std::size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) f[at + std::size_t(k)] = static_cast<uint8_t>(v >> (8 * k));
  };
  f[0] = 'B', f[1] = 'M';
  le32(2, static_cast<uint32_t>(f.size()));
  le32(10, static_cast<uint32_t>(offset));
  le32(14, 40);
  le32(18, static_cast<uint32_t>(width));
  le32(22, static_cast<uint32_t>(topDown ? -height : height));
  f[26] = 1;
  f[28] = static_cast<uint8_t>(bits);
  le32(46, static_cast<uint32_t>(palette.size()));
  for (std::size_t i = 0; i < palette.size(); ++i) {
    f[54 + 4 * i] = palette[i][2];
    f[54 + 4 * i + 1] = palette[i][1];
    f[54 + 4 * i + 2] = palette[i][0];
  }
  for (int y = 0; y < height; ++y) {
    const int stored = topDown ? y : height - 1 - y;
    std::memcpy(&f[offset + stride * std::size_t(stored)], &packedRows[packed * std::size_t(y)], packed);
  }
  return f;
}

TPdfBytes WriteJpeg(int width, int height, bool progressive) {
  TPdfBytes rgb;
  const TPdfBytes row = Pattern(std::size_t(width) * 3, 1);
  for (int y = 0; y < height; ++y) rgb.insert(rgb.end(), row.begin(), row.end());
  return WriteJpegRgb(width, height, rgb, progressive);
}

TPdfBytes PngChunk(const std::string& type, const TPdfBytes& body) {
  TPdfBytes c(8);
  PutBE32(c, 0, static_cast<uint32_t>(body.size()));
  std::memcpy(&c[4], type.data(), 4);
  c.insert(c.end(), body.begin(), body.end());
  c.insert(c.end(), 4, 0);  // CRCs are not checked
  return c;
}

TPdfBytes HandPng(uint32_t width, uint32_t height, uint8_t colorType, const TPdfBytes& idat, uint8_t interlace = 0,
                  const TPdfBytes& before = {}) {
  TPdfBytes f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  TPdfBytes ihdr(13, 0);
  PutBE32(ihdr, 0, width);
  PutBE32(ihdr, 4, height);
  ihdr[8] = 8;
  ihdr[9] = colorType;
  ihdr[12] = interlace;
  for (const auto& c : {PngChunk("IHDR", ihdr), before, PngChunk("IDAT", idat), PngChunk("IEND", {})})
    f.insert(f.end(), c.begin(), c.end());
  return f;
}

TPdfBytes Zlib(const TPdfBytes& raw) {
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  TPdfBytes out(n);
  compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 9);
  out.resize(n);
  return out;
}
}  // namespace

TEST(PdfImage, PngDecodesLikeLibpng) {
  const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH};
  const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
  std::vector<png_color> palette;
  for (int i = 0; i < 6; ++i)
    palette.push_back({static_cast<png_byte>(40 * i), static_cast<png_byte>(255 - 30 * i), static_cast<png_byte>(7 * i)});
  struct Variant {
    int colorType;
    TPdfBytes trns;
  } variants[] = {{0, {}}, {2, {}}, {3, {}}, {3, {0}}, {3, {255, 0, 128}}, {3, {0, 0, 0, 0, 0, 0}}, {4, {}}, {6, {}}};
  for (const auto& v : variants) {
    for (int filter : filters) {
      SCOPED_TRACE("colour type " + std::to_string(v.colorType) + " tRNS " + std::to_string(v.trns.size()) +
                   " filter " + std::to_string(filter));
      const int w = 7, h = 5;
      TPngSpec spec{w, h, v.colorType, filter, Pattern(std::size_t(w * h * channels[v.colorType]), 3), {}, v.trns};
      if (v.colorType == 3) {
        spec.palette = palette;
        for (auto& p : spec.pixels) p %= 6;
      }
      if (v.colorType == 6 || v.colorType == 4)
        for (std::size_t i = std::size_t(channels[v.colorType]) - 1; i < spec.pixels.size(); i += 9) spec.pixels[i] = 0;
      const TPdfBytes file = WritePng(spec);
      const auto image = TVEKPdfRgbImage::LoadFromBytes(file, "");
      ASSERT_EQ(image->Width(), w);
      ASSERT_EQ(image->Height(), h);
      EXPECT_EQ(image->GetRgbSamples(), LibpngRgbWhite(file));
    }
  }
}

TEST(PdfImage, PngPixelRulesAndPalettes) {
  // RGBA (10, 20, 30, 0) is white, alpha 1 keeps the colour.
  TPngSpec rgba{2, 1, 6, PNG_FILTER_NONE, {10, 20, 30, 0, 10, 20, 30, 1}, {}, {}};
  EXPECT_EQ(TVEKPdfRgbImage::LoadFromBytes(WritePng(rgba), "png")->GetRgbSamples(),
            (TPdfBytes{255, 255, 255, 10, 20, 30}));
  // A palette image without PLTE draws black; so does an index past PLTE, and a tRNS
  // shorter than the palette leaves the later entries opaque.
  const TPdfBytes raw = {0, 0, 1, 2, 3};
  EXPECT_EQ(TVEKPdfRgbImage::LoadFromBytes(HandPng(4, 1, 3, Zlib(raw)), "")->GetRgbSamples(), TPdfBytes(12, 0));
  TPdfBytes chunks = PngChunk("PLTE", {10, 20, 30, 40, 50, 60});
  const TPdfBytes trns = PngChunk("tRNS", {255, 0});
  chunks.insert(chunks.end(), trns.begin(), trns.end());
  EXPECT_EQ(TVEKPdfRgbImage::LoadFromBytes(HandPng(4, 1, 3, Zlib(raw), 0, chunks), "")->GetRgbSamples(),
            (TPdfBytes{10, 20, 30, 255, 255, 255, 0, 0, 0, 0, 0, 0}));
}

TEST(PdfImage, BmpDecodesToTheSourceMatrix) {
  const std::vector<std::array<uint8_t, 3>> palette16 = {
      {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}, {200, 100, 50}, {1, 2, 3}, {4, 5, 6},
      {7, 8, 9}, {10, 11, 12}, {13, 14, 15}, {16, 17, 18}, {19, 20, 21}, {22, 23, 24}, {25, 26, 27}, {28, 29, 30}};
  for (int bits : {1, 4, 8, 24, 32})
    for (bool topDown : {false, true})
      for (int w = 1; w <= 9; ++w) {
        SCOPED_TRACE(std::to_string(bits) + " bits, width " + std::to_string(w) + (topDown ? " top-down" : ""));
        const int h = 3;
        std::vector<std::array<uint8_t, 3>> palette;
        if (bits <= 8) palette.assign(palette16.begin(), palette16.begin() + std::min<std::size_t>(16, 1u << bits));
        // The source matrix: palette indexes or colours, and its packed stored rows.
        TPdfBytes packed, expect;
        const std::size_t rowBytes = (std::size_t(w) * std::size_t(bits) + 7) / 8;
        for (int y = 0; y < h; ++y) {
          TPdfBytes row(rowBytes, 0);
          for (int x = 0; x < w; ++x) {
            if (bits <= 8) {
              const unsigned index = static_cast<unsigned>(x * 3 + y) % palette.size();
              const std::size_t bit = std::size_t(x) * std::size_t(bits);
              row[bit / 8] |= static_cast<uint8_t>(index << (8 - bits - bit % 8));
              expect.insert(expect.end(), palette[index].begin(), palette[index].end());
            } else {
              const uint8_t r = static_cast<uint8_t>(x * 20 + y), g = static_cast<uint8_t>(100 + x), b = static_cast<uint8_t>(200 - y);
              uint8_t* px = &row[std::size_t(x) * std::size_t(bits / 8)];
              px[0] = b, px[1] = g, px[2] = r;
              if (bits == 32) px[3] = 0x55;
              expect.insert(expect.end(), {r, g, b});
            }
          }
          packed.insert(packed.end(), row.begin(), row.end());
        }
        const auto image = TVEKPdfRgbImage::LoadFromBytes(WriteBmp(w, h, bits, topDown, packed, palette), ".BMP");
        EXPECT_EQ(image->Width(), w);
        EXPECT_EQ(image->Height(), h);
        EXPECT_EQ(image->GetRgbSamples(), expect);
      }
}

TEST(PdfImage, JpegProbe) {
  for (bool progressive : {false, true}) {
    const TPdfBytes jpeg = WriteJpeg(37, 21, progressive);
    for (const char* hint : {"", ".JPEG", "jpg"}) {
      const auto image = TVEKPdfRgbImage::LoadFromBytes(jpeg, hint);
      EXPECT_TRUE(image->IsJpeg());
      EXPECT_EQ(image->Width(), 37);
      EXPECT_EQ(image->Height(), 21);
      EXPECT_EQ(image->JpegData(), jpeg);
      uint8_t r = 1, g = 1, b = 1;
      EXPECT_FALSE(image->TopLeftColor(r, g, b));
      EXPECT_EQ(r + g + b, 0);
    }
  }
  // A lossless frame (SOF3) is not a size the probe knows.
  const TPdfBytes sof3 = {0xFF, 0xD8, 0xFF, 0xC3, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xD9};
  EXPECT_EQ(DecodeError(sof3, ""), "JPEG size not found");
}

TEST(PdfImage, ErrorTexts) {
  TPdfBytes bmp16 = WriteBmp(2, 2, 24, false, TPdfBytes(12, 0), {});
  bmp16[28] = 16;
  TPdfBytes rle = WriteBmp(2, 2, 8, false, TPdfBytes(4, 0), {{0, 0, 0}});
  rle[30] = 1;
  TPdfBytes zeroWidth = WriteBmp(2, 2, 24, false, TPdfBytes(12, 0), {});
  PutBE32(zeroWidth, 18, 0);
  const TPdfBytes ok = WritePng({1, 1, 2, PNG_FILTER_NONE, {1, 2, 3}, {}, {}});
  TPdfBytes badFilter = HandPng(1, 1, 0, Zlib({9, 0}));
  TPdfBytes depth16 = ok;
  depth16[24] = 16;
  TPdfBytes colorType5 = ok;
  colorType5[25] = 5;
  TPdfBytes badZlib = HandPng(1, 1, 0, {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF});
  struct Case {
    std::string name;
    TPdfBytes data;
    std::string hint, error;
  } cases[] = {
      {"gif hint", WriteJpeg(2, 2, false), "gif", "Unsupported image format"},
      {"unknown bytes", {1, 2, 3, 4}, "", "Unsupported image format"},
      {"two bytes", {'B', 'M'}, "", "Unsupported image format"},
      {"png hint on JPEG", WriteJpeg(2, 2, false), ".png", "Invalid PNG signature"},
      {"short JPEG", {0xFF, 0xD8, 0xFF}, "jpg", "Invalid JPEG"},
      {"not JPEG", {0x00, 0xD8, 0xFF, 0xE0, 0, 0}, "jpeg", "Invalid JPEG"},
      {"JPEG without frame", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0, 0, 0xFF, 0xD9}, "", "JPEG size not found"},
      {"short BMP", TPdfBytes(53, 'B'), "bmp", "Invalid BMP"},
      {"16-bit BMP", bmp16, "", "Unsupported BMP bit depth"},
      {"RLE BMP", rle, "", "Compressed BMP not supported"},
      {"zero-width BMP", zeroWidth, "", "Invalid BMP size"},
      {"short PNG", TPdfBytes(ok.begin(), ok.begin() + 32), "png", "Invalid PNG"},
      {"no IHDR", HandPng(0, 1, 0, {}), "", "PNG IHDR missing"},
      {"16-bit PNG", depth16, "", "Only 8-bit PNG is supported"},
      {"colour type 5", colorType5, "", "Unsupported PNG color type"},
      {"interlaced", HandPng(1, 1, 0, Zlib({0, 0}), 1), "", "Interlaced PNG is not supported"},
      {"unknown filter", badFilter, "", "Unknown PNG filter"},
      {"short image data", HandPng(2, 2, 0, Zlib({0, 0, 0})), "", "PNG image data truncated"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeError(c.data, c.hint), c.error) << c.name;
  EXPECT_EQ(DecodeError(badZlib, "").rfind("PNG zlib error: ", 0), 0u) << DecodeError(badZlib, "");

  EXPECT_NO_THROW(TVEKPdfRgbImage::CreateFromRgb(2, 2, TPdfBytes(13, 1)));
  EXPECT_EQ(TVEKPdfRgbImage::CreateFromRgb(2, 2, TPdfBytes(13, 1))->GetRgbSamples().size(), 12u);
  auto createError = [](int32_t w, int32_t h, std::size_t n) {
    return ErrorOf([&] { TVEKPdfRgbImage::CreateFromRgb(w, h, TPdfBytes(n, 0)); });
  };
  EXPECT_EQ(createError(2, 2, 11), "CreateFromRgb: sample buffer too small");
  EXPECT_EQ(createError(0, 2, 11), "CreateFromRgb: invalid size");
  EXPECT_EQ(createError(65536, 65536, 12), "CreateFromRgb: sample buffer too small");  // 64-bit product
  const auto jpeg = TVEKPdfRgbImage::LoadFromBytes(WriteJpeg(2, 2, false), "");
  EXPECT_THROW(jpeg->GetRgbSamples(), EVEKPdfError);

  TTempDir dir;
  EXPECT_THROW(TVEKPdfRgbImage::LoadFromFile(dir.file("missing.png")), EVEKPdfError);
  EXPECT_EQ(ErrorOf([&] { TVEKPdfRgbImage::LoadFromFile(dir.file("missing.png")); }),
            "Cannot open file \"" + dir.file("missing.png") + "\": No such file or directory");
  EXPECT_EQ(ErrorOf([&] { TVEKPdfRgbImage::LoadFromFile(dir.path()); }),
            "Cannot read file \"" + dir.path() + "\": Is a directory");
  // Files above the input limit are refused before they are read (a sparse file here).
  WriteBytes(dir.file("huge.bmp"), {});
  ASSERT_EQ(truncate(dir.file("huge.bmp").c_str(), 300 << 20), 0);
  EXPECT_EQ(ErrorOf([&] { TVEKPdfRgbImage::LoadFromFile(dir.file("huge.bmp")); }), "Image file too large (over 256 MiB): " + dir.file("huge.bmp"));
  WriteBytes(dir.file("picture.Png"), ok);
  EXPECT_EQ(TVEKPdfRgbImage::LoadFromFile(dir.file("picture.Png"))->GetRgbSamples(), (TPdfBytes{1, 2, 3}));
}

TEST(PdfImage, HostileImages) {
  // A 1 x 1 image whose IDAT inflates to a gigabyte: only its 4 bytes are inflated.
  z_stream zs{};
  deflateInit(&zs, 9);
  TPdfBytes zeros(1 << 20, 0), block(1 << 16);
  zs.next_in = zeros.data();
  zs.avail_in = static_cast<uInt>(zeros.size());
  zs.next_out = block.data();
  zs.avail_out = static_cast<uInt>(block.size());
  deflate(&zs, Z_FULL_FLUSH);  // byte-aligned and self-contained: repeatable
  block.resize(block.size() - zs.avail_out);
  deflateEnd(&zs);
  TPdfBytes idat = {block.begin(), block.end()};
  for (int i = 1; i < 1024; ++i) idat.insert(idat.end(), block.begin() + 2, block.end());  // header once
  TPngDecodeStats stats;
  const auto pixel = DecodePng(HandPng(1, 1, 2, idat), &stats);
  EXPECT_EQ(pixel->GetRgbSamples(), TPdfBytes(3, 0));
  EXPECT_LE(stats.InflatedBytes, 4u);

  // A 5000 x 5000 header with a few bytes of data allocates nothing near its 75 MB.
  const TPdfBytes big = HandPng(5000, 5000, 2, Zlib(TPdfBytes(100, 0)));
  {
    TAllocProbe probe;
    EXPECT_EQ(DecodeError(big, ""), "PNG image data truncated");
    EXPECT_GT(probe.Largest(), 0u);  // the probe sees the decoder's allocations
    EXPECT_LT(probe.Largest(), 1u << 20);
  }
  EXPECT_EQ(DecodeError(HandPng(10000, 10000, 2, Zlib({0})), ""), "Image too large");

  TPdfBytes bmp = WriteBmp(4, 4, 24, false, TPdfBytes(48, 0), {});
  auto patched = [&](std::size_t at, uint32_t v) {
    TPdfBytes b = bmp;
    for (int k = 0; k < 4; ++k) b[at + std::size_t(k)] = static_cast<uint8_t>(v >> (8 * k));
    return b;
  };
  {
    TAllocProbe probe;
    EXPECT_EQ(DecodeError(patched(22, 0x80000000u), ""), "Image too large");  // height INT_MIN
    EXPECT_EQ(DecodeError(patched(10, 0xFFFFFFF0u), ""), "Invalid BMP");     // negative data offset
    EXPECT_EQ(DecodeError(patched(10, 0x7FFFFFF0u), ""), "BMP pixel data truncated");
    EXPECT_EQ(DecodeError(TPdfBytes(bmp.begin(), bmp.end() - 20), ""), "BMP pixel data truncated");
    EXPECT_EQ(DecodeError(patched(18, 8000), ""), "BMP pixel data truncated");  // 8000 x 4 claimed
    EXPECT_LT(probe.Largest(), 4096u);
  }
  // 2^32 - 1 colours claimed by a 1-bit image: two palette entries are read.
  TPdfBytes mono = WriteBmp(3, 1, 1, false, TPdfBytes{0x40}, {{1, 2, 3}, {4, 5, 6}});
  for (int k = 0; k < 4; ++k) mono[46 + std::size_t(k)] = 0xFF;
  EXPECT_EQ(TVEKPdfRgbImage::LoadFromBytes(mono, "")->GetRgbSamples(), (TPdfBytes{1, 2, 3, 4, 5, 6, 1, 2, 3}));
  // An 8-bit image with a palette of 2: indexes past it are black.
  const TPdfBytes indexed = WriteBmp(3, 1, 8, false, TPdfBytes{0, 1, 200}, {{1, 2, 3}, {4, 5, 6}});
  EXPECT_EQ(TVEKPdfRgbImage::LoadFromBytes(indexed, "")->GetRgbSamples(), (TPdfBytes{1, 2, 3, 4, 5, 6, 0, 0, 0}));
}
