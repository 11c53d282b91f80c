/*
 * Builds, combines and applies the matrices, with the shift in the third row because points are
 * row vectors.
 */
#include "page/model/geometry.h"

#include <cmath>

TMatrix TMatrix::Translation(float dx, float dy) {
  TMatrix m;
  m.m31 = dx;
  m.m32 = dy;
  return m;
}

TMatrix TMatrix::Rotation(float radians) {
  TMatrix m;
  const float c = std::cos(radians), s = std::sin(radians);
  m.m11 = c;
  m.m12 = s;
  m.m21 = -s;
  m.m22 = c;
  return m;
}

// Order matters: Translation(10, 0) * Rotation(quarter turn) takes (1, 0) to (11, 0) and then to
// (0, 11).
TMatrix TMatrix::operator*(const TMatrix& b) const {
  const float a[3][3] = {{m11, m12, m13}, {m21, m22, m23}, {m31, m32, m33}};
  const float c[3][3] = {{b.m11, b.m12, b.m13}, {b.m21, b.m22, b.m23}, {b.m31, b.m32, b.m33}};
  float r[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * c[0][j] + a[i][1] * c[1][j] + a[i][2] * c[2][j];
  TMatrix m;
  m.m11 = r[0][0], m.m12 = r[0][1], m.m13 = r[0][2];
  m.m21 = r[1][0], m.m22 = r[1][1], m.m23 = r[1][2];
  m.m31 = r[2][0], m.m32 = r[2][1], m.m33 = r[2][2];
  return m;
}

// The third column is ignored, so there is no perspective division.
TPointF TMatrix::Apply(TPointF p) const {
  return {p.X * m11 + p.Y * m21 + m31, p.X * m12 + p.Y * m22 + m32};
}
