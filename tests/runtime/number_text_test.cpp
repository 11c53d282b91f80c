#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/number_text.h"
#include "runtime/utf.h"

TEST(NumberText, WritesFifteenSignificantDigits) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {0.0, "0"}, {-0.0, "0"}, {1.0, "1"}, {-2.5, "-2.5"}, {0.1 + 0.2, "0.3"},
      {0.0001, "0.0001"}, {0.00001, "1E-5"}, {1.5e-7, "1.5E-7"},
      {123456789012345.0, "123456789012345"}, {1e15, "1E15"}, {1234567890123456.0, "1.23456789012346E15"},
      {1.0 / 3.0, "0.333333333333333"}, {2.0 / 3.0, "0.666666666666667"}, {100.0, "100"},
      {std::numeric_limits<double>::quiet_NaN(), ""}, {INFINITY, ""}, {-INFINITY, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToText15(c.in), c.out) << c.in;
}

TEST(NumberText, ReadsDecimalTextOnly) {
  struct Case {
    const char* in;
    bool ok;
    double v;
  } cases[] = {
      {"1", true, 1}, {"-2.5", true, -2.5}, {"1.", true, 1}, {".5", true, 0.5}, {"+3", true, 3},
      {"1E3", true, 1000}, {"2e-2", true, 0.02}, {"1e-400", true, 0},
      {"", false, 0}, {".", false, 0}, {"1,5", false, 0}, {"1e400", false, 0}, {"abc", false, 0},
      {"1 ", false, 0}, {"--1", false, 0}, {"0x10", false, 0}, {"inf", false, 0}, {"nan", false, 0},
  };
  for (const auto& c : cases) {
    double v = -99;
    EXPECT_EQ(TextToFloat(c.in, v), c.ok) << c.in;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.v) << c.in;
    }
  }
}

TEST(Utf, CaseMappingIsUnicodeAware) {
  EXPECT_EQ(utf8LowerCase("ABC Ä Ω 青"), "abc ä ω 青");
  EXPECT_EQ(utf8UpperCase("abc ä"), "ABC Ä");
}
