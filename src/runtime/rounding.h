#pragma once
// The double-to-integer steps every subsystem shares: rounding to the nearest integer with
// halves to the even neighbour (2.5 -> 2, 3.5 -> 4), and conversions that saturate at the
// target's range instead of overflowing. NaN gives 0.
#include <cmath>
#include <cstdint>
#include <limits>

// Truncation toward zero clamped to the type's range. The limits as doubles: max() rounds
// up to 2^31 / 2^63, which no valid value reaches.
inline int32_t SaturateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(value);
}

inline int64_t SaturateToInt64(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(INT64_MIN)) return INT64_MIN;
  if (value >= static_cast<double>(INT64_MAX)) return INT64_MAX;
  return static_cast<int64_t>(value);
}

// Nearest integer, halves to even (the default rounding mode), clamped like SaturateToInt32.
inline int32_t RoundToInt32(double value) { return SaturateToInt32(std::nearbyint(value)); }

// A 64-bit sum answered in 32 bits.
inline int32_t ClampToInt32(int64_t value) {
  return value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value));
}
