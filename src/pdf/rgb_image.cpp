/*
 * Turns image files, bytes or raw samples into the object that the PDF writer embeds. Loading from
 * a file reads it whole and passes its extension as a hint to the byte loader, which chooses the
 * decoder. The object then holds either RGB samples or an untouched JPEG file, and FIsJpeg tells
 * which; the sample accessors depend on it.
 */
#include "pdf/rgb_image.h"

#include "pdf/file_bytes.h"
#include "pdf/image_decoders.h"
#include "runtime/strings.h"

TVEKPdfRgbImage::TVEKPdfRgbImage(int32_t AWidth, int32_t AHeight, TPdfBytes ASamples)
    : FWidth(AWidth), FHeight(AHeight), FSamples(std::move(ASamples)) {}

// The unnamed bool only selects this overload; its value is ignored.
TVEKPdfRgbImage::TVEKPdfRgbImage(int32_t AWidth, int32_t AHeight, TPdfBytes AJpegData, bool)
    : FWidth(AWidth), FHeight(AHeight), FJpegData(std::move(AJpegData)), FIsJpeg(true) {}

void CheckImagePixels(uint64_t width, uint64_t height) {
  // Both sizes come from 32-bit fields, so the product fits.
  if (width * height > kMaxImagePixels) throw EVEKPdfError("Image too large");
}

std::unique_ptr<TVEKPdfRgbImage> TVEKPdfRgbImage::LoadFromFile(const std::string& AFileName) {
  const TPdfBytes data = ReadPdfInputFile(AFileName, "Image");
  const auto slash = AFileName.find_last_of('/');
  const auto dot = AFileName.find_last_of('.');
  // A dot before the last slash belongs to a folder: "a.b/pic" gives no extension, so the
  // signature decides, while "a.b/pic.png" gives ".png".
  const std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : AFileName.substr(dot);
  return LoadFromBytes(data, ext);
}

std::unique_ptr<TVEKPdfRgbImage> TVEKPdfRgbImage::LoadFromBytes(const TPdfBytes& AData, std::string_view AExtHint) {
  std::string hint = asciiLowerCase(AExtHint);
  if (!hint.empty() && hint.front() == '.') hint.erase(0, 1);
  if (AExtHint.empty()) {
    const auto& d = AData;
    if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
      hint = "jpg";
    else if (d.size() >= 3 && d[0] == 'B' && d[1] == 'M')
      hint = "bmp";
    else if (d.size() > 7 && d[0] == 0x89 && d[1] == 'P')
      hint = "png";
  }
  if (hint == "jpg" || hint == "jpeg") return ProbeJpeg(AData);
  if (hint == "bmp") return DecodeBmp(AData);
  if (hint == "png") return DecodePng(AData);
  throw EVEKPdfError("Unsupported image format");
}

std::unique_ptr<TVEKPdfRgbImage> TVEKPdfRgbImage::CreateFromRgb(int32_t AWidth, int32_t AHeight, const TPdfBytes& ASamples) {
  if (AWidth < 1 || AHeight < 1) throw EVEKPdfError("CreateFromRgb: invalid size");
  // Widened before multiplying so that large sizes cannot overflow 32 bits. A 2 by 2 image needs
  // 12 bytes; surplus bytes are left out of the copy.
  const uint64_t need = uint64_t(AWidth) * uint64_t(AHeight) * 3;
  if (ASamples.size() < need) throw EVEKPdfError("CreateFromRgb: sample buffer too small");
  return std::make_unique<TVEKPdfRgbImage>(AWidth, AHeight,
                                           TPdfBytes(ASamples.begin(), ASamples.begin() + static_cast<std::ptrdiff_t>(need)));
}

bool TVEKPdfRgbImage::TopLeftColor(uint8_t& R, uint8_t& G, uint8_t& B) const {
  // Set first, so that the outputs are defined even when the result is false.
  R = G = B = 0;
  if (FIsJpeg || FSamples.size() < 3) return false;
  R = FSamples[0];
  G = FSamples[1];
  B = FSamples[2];
  return true;
}

const TPdfBytes& TVEKPdfRgbImage::GetRgbSamples() const {
  // Test IsJpeg first: a JPEG throws here rather than giving an empty buffer.
  if (FIsJpeg) throw EVEKPdfError("JPEG image has no expanded RGB samples");
  return FSamples;
}
