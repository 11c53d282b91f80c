/*
 * Pins the conversions from double and 64-bit integers to narrower integers: out-of-range values
 * stop at the nearest limit, and NaN becomes 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "runtime/rounding.h"

// A tie goes to the even side, so 2.5 gives 2 and 3.5 gives 4.
TEST(Rounding, HalvesGoToTheEvenNeighbour) {
  const struct {
    double value;
    int32_t rounded;
  } cases[] = {
      {0.5, 0},   {1.5, 2},   {2.5, 2},    {3.5, 4},   {-0.5, 0},   {-2.5, -2},
      {2.4999, 2}, {2.5001, 3}, {-7.6, -8}, {1e12, INT32_MAX}, {-1e12, INT32_MIN},
      {2147483647.4, INT32_MAX}, {-2147483648.4, INT32_MIN}, {NAN, 0}, {INFINITY, INT32_MAX}, {-INFINITY, INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundToInt32(c.value), c.rounded) << c.value;
}

// The fraction is cut towards zero, so -2.9 gives -2. ClampToInt32 takes a 64-bit argument, which
// lets it see values just past either limit.
TEST(Rounding, ConversionsTruncateAndSaturate) {
  EXPECT_EQ(SaturateToInt32(-2.9), -2);
  EXPECT_EQ(SaturateToInt32(2147483646.9), 2147483646);
  EXPECT_EQ(SaturateToInt32(NAN), 0);
  EXPECT_EQ(SaturateToInt32(-1e300), INT32_MIN);
  EXPECT_EQ(SaturateToInt64(1e300), INT64_MAX);
  EXPECT_EQ(SaturateToInt64(-1e300), INT64_MIN);
  EXPECT_EQ(SaturateToInt64(-2.9), -2);
  EXPECT_EQ(SaturateToInt64(NAN), 0);

  EXPECT_EQ(ClampToInt32(int64_t(INT32_MAX) + 1), INT32_MAX);
  EXPECT_EQ(ClampToInt32(int64_t(INT32_MIN) - 1), INT32_MIN);
  EXPECT_EQ(ClampToInt32(-42), -42);
}
