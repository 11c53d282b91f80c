#pragma once
// The spreadsheet's one rounding: to the nearest integer, halves to the even neighbour
// (2.5 -> 2, 1.5 -> 2), as the stored widths and font sizes and the pixel arithmetic of
// the grid expect. Saturates at the 32-bit range; NaN gives 0.
#include <cmath>
#include <cstdint>

inline int32_t RoundHalfEven(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::nearbyint(v);  // the default rounding mode is to nearest, ties to even
  if (r >= 2147483647.0) return INT32_MAX;
  if (r <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(r);
}

// Sums of sizes are kept in 64 bits and answered in 32.
inline int32_t SaturateInt32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}
