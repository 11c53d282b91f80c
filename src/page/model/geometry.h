#pragma once
// Plain drawing values of the page model (colour, point, rectangle, polygon,
// matrix, cursor). No UI library here: drawing routines convert at their edge.
#include <cstdint>
#include <vector>

// 32-bit ARGB, alpha in the top byte (the layout of QRgb).
using TAlphaColor = uint32_t;
// Pointer shape: 0 the default cursor, negative values the named ones.
using TCursor = int16_t;

struct TPointF {
  float X = 0, Y = 0;
  bool operator==(const TPointF&) const = default;
};

struct TRectF {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
  float Width() const { return Right - Left; }
  float Height() const { return Bottom - Top; }
  bool operator==(const TRectF&) const = default;
};

using TPolygon = std::vector<TPointF>;

// 3 x 3 single-precision matrix applied to row vectors:
// (x, y) -> (x m11 + y m21 + m31, x m12 + y m22 + m32). A * B applies A first.
struct TMatrix {
  float m11 = 1, m12 = 0, m13 = 0;
  float m21 = 0, m22 = 1, m23 = 0;
  float m31 = 0, m32 = 0, m33 = 1;

  static TMatrix Identity() { return {}; }
  static TMatrix Translation(float dx, float dy);
  // Positive angles turn clockwise on a surface whose y axis points down.
  static TMatrix Rotation(float radians);
  TMatrix operator*(const TMatrix& b) const;
  TPointF Apply(TPointF p) const;
};
