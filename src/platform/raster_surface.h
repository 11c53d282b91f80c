#pragma once
// A white RGB bitmap that shapes, text runs and images are drawn on and that is read
// back as packed RGB. Device pixels: origin at the top-left corner, y downward. Shapes
// are not antialiased. A surface is used by the thread that made it; nothing is shared
// between surfaces. Header only: the code that draws knows no drawing library.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

struct TRasterColor {
  uint8_t R = 0, G = 0, B = 0;
  bool operator==(const TRasterColor&) const = default;
};

struct TRasterPoint {
  int32_t X = 0, Y = 0;
  bool operator==(const TRasterPoint&) const = default;
};

// Left and top included, right and bottom excluded.
struct TRasterBox {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TRasterBox&) const = default;
};

// One run of text on its baseline. The glyphs come from the font file's bytes alone (a
// collection gives its first face), never from another font; bold and italic are
// synthesised when the face has no such style. The bytes must stay unchanged while
// the surface lives.
struct TRasterText {
  const uint8_t* FaceData = nullptr;
  std::size_t FaceSize = 0;
  int32_t EmPixels = 1;
  bool Bold = false, Italic = false, Antialias = true;
  TRasterColor Color;
  std::string_view Text;  // UTF-8
  TRasterPoint Baseline;  // start of the baseline before the rotation
  double AngleDeg = 0;    // counter-clockwise about Pivot
  TRasterPoint Pivot;
};

class TRasterSurface {
 public:
  virtual ~TRasterSurface() = default;

  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;

  // Pens are widths in pixels, at least 1.
  virtual void FillRect(const TRasterBox& box, TRasterColor color) = 0;
  virtual void OutlineRect(const TRasterBox& box, TRasterColor color, int32_t pen) = 0;
  virtual void FillEllipse(const TRasterBox& box, TRasterColor color) = 0;
  virtual void OutlineEllipse(const TRasterBox& box, TRasterColor color, int32_t pen) = 0;
  virtual void Line(TRasterPoint from, TRasterPoint to, TRasterColor color, int32_t pen) = 0;
  virtual void FillPolygon(const std::vector<TRasterPoint>& points, TRasterColor color) = 0;
  virtual void OutlinePolygon(const std::vector<TRasterPoint>& points, bool closed, TRasterColor color,
                              int32_t pen) = 0;
  virtual void DrawText(const TRasterText& run) = 0;
  // width × height packed RGB samples, top row first, stretched into the box without
  // smoothing; pixels of the key colour are left undrawn.
  virtual void DrawImage(const uint8_t* rgb, int32_t width, int32_t height, const TRasterBox& box,
                         std::optional<TRasterColor> key) = 0;

  // Width × height × 3 bytes, top row first, no padding.
  virtual std::vector<uint8_t> ReadRgb() const = 0;
};
