/*
 * Pins how numbers turn into text and back, with each test walking a table of inputs and exact
 * expected results. Doubles go out through FloatToText15 and FloatToPlacesText and come back
 * through TextToFloat; integers have their own readers, and padding, hex and UTF-8 case mapping
 * are covered beside them. The readers answer with a bool and write into a target, so the tests
 * preset that target to see whether it was written. The numeric locale is state shared by the
 * whole process: one test requires "C", and the last one changes it and puts it back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "runtime/hex_text.h"
#include "runtime/int_text.h"
#include "runtime/number_text.h"
#include "runtime/utf.h"

// Fixed form covers magnitudes from 0.0001 up to just below 1E15; outside that the exponent form
// is used. 0.1 + 0.2 is stored as 0.30000000000000004, which rounds to "0.3" at fifteen digits,
// and the sixteen digits of 1234567890123456 round up to 1.23456789012346E15. Minus zero loses its
// sign, and NaN and the infinities give an empty text.
TEST(NumberText, WritesFifteenSignificantDigits) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {0.0, "0"}, {-0.0, "0"}, {1.0, "1"}, {-2.5, "-2.5"}, {0.1 + 0.2, "0.3"},
      {0.0001, "0.0001"}, {0.00001, "1E-5"}, {1.5e-7, "1.5E-7"},
      {123456789012345.0, "123456789012345"}, {1e15, "1E15"}, {1234567890123456.0, "1.23456789012346E15"},
      {999999999999999.0, "999999999999999"}, {123456789012345678.0, "1.23456789012346E17"},
      {1.0 / 3.0, "0.333333333333333"}, {2.0 / 3.0, "0.666666666666667"}, {100.0, "100"},
      {std::numeric_limits<double>::quiet_NaN(), ""}, {INFINITY, ""}, {-INFINITY, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToText15(c.in), c.out) << c.in;
}

// The second argument moves the lower bound of the fixed form and is inclusive: 0.00001 from 1E-5
// stays fixed, 0.000001 does not. It is compared with the magnitude, so -42 from 100 becomes
// "-4.2E1". The upper bound stays at 1E15, and zero is "0" even though it lies below the bound.
TEST(NumberText, FixedRangeStartsWhereAsked) {
  struct Case {
    double in, from;
    const char* out;
  } cases[] = {
      {0.00001, 1E-5, "0.00001"}, {-0.000012345, 1E-5, "-0.000012345"}, {0.000001, 1E-5, "1E-6"},
      {0.0001, 1E-5, "0.0001"}, {1234.5, 1E-5, "1234.5"}, {1e15, 1E-5, "1E15"}, {0.0001, 1E-3, "1E-4"},
      {0.00001, 1E-4, "1E-5"}, {0.0, 1E-5, "0"}, {7.0, 100, "7E0"}, {-42.0, 100, "-4.2E1"}, {420.0, 100, "420"},
      {-42.0, 1E-4, "-42"}, {-999999999999999.0, 1E-4, "-999999999999999"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToText15(c.in, c.from), c.out) << c.in << " from " << c.from;
}

namespace {
// "%.15g" with its exponent in the program's form: "E", "-" only when negative, no zeros.
std::string printfForm(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  std::string s(buf);
  const auto e = s.find('e');
  // Without an exponent the printf text already has the expected form.
  if (e == std::string::npos) return s;
  std::string mant = s.substr(0, e);
  // printf always writes a sign after the "e", so the digits start two places behind it.
  const bool neg = s[e + 1] == '-';
  std::string digits = s.substr(e + 2);
  // Drops the padding zeros but keeps at least one digit: "05" becomes "5", so 1e-05 ends as
  // "1E-5". For digits that are all zero the search returns npos, and the minimum then leaves the
  // last one.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  return mant + "E" + (neg ? "-" : "") + digits;
}
}  // namespace

TEST(NumberText, AgreesWithPrintfGeneralFormOnRandomDoubles) {
  // snprintf takes its decimal point from the locale; with a comma there the comparison would fail
  // for reasons unrelated to FloatToText15.
  ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  // A fixed seed repeats the same sequence on each run, so the index printed on failure leads back
  // to the value.
  std::mt19937_64 rng(20261212);
  std::uniform_int_distribution<int> expo(-30, 30);
  std::uniform_real_distribution<double> mant(-10, 10);
  for (int i = 0; i < 20000; ++i) {
    double v;
    // Even rounds give everyday magnitudes, odd rounds use raw bit patterns and so reach very
    // large, very small and subnormal values.
    if (i % 2 == 0) {
      v = mant(rng) * std::pow(10.0, expo(rng));
    } else {
      const uint64_t bits = rng();
      std::memcpy(&v, &bits, sizeof v);
      // printf writes words for NaN and infinity, where FloatToText15 gives an empty text.
      if (!std::isfinite(v)) continue;
    }
    // Random bits could also yield minus zero, which printf writes as "-0" and FloatToText15 as
    // "0".
    if (v == 0) continue;
    ASSERT_EQ(FloatToText15(v), printfForm(v)) << i;
  }
}

// Compares texts, not doubles: rounding to fifteen digits may change the value, but its text must
// be stable once read back. 1.7e308 lies close to the largest double, so its text must still be
// readable without overflow.
TEST(NumberText, RoundTripsItsOwnText) {
  for (double v : {0.3, 1e-5, 1.5e-7, 123456789012345.0, 1e15, 1.23456789012346e17, -2.5e-300, 1.7e308}) {
    double back = 0;
    ASSERT_TRUE(TextToFloat(FloatToText15(v), back)) << v;
    EXPECT_EQ(FloatToText15(back), FloatToText15(v));
  }
}

// The whole text has to be a number, so even one trailing blank refuses it. A digit is needed on
// at least one side of the point and after an "E". Too large a value is refused, while too small a
// value is accepted as zero.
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
      {"1.2.3", false, 0}, {"1E", false, 0}, {"1E+", false, 0}, {"1.E2", true, 100}, {".5e1", true, 5},
      {".E5", false, 0}, {"-.5", true, -0.5}, {"1e+2", true, 100}, {"1E2.5", false, 0}, {"+", false, 0},
      {"00042", true, 42}, {"-999999999999999", true, -999999999999999.0},
      {"9007199254740993", true, 9007199254740992.0}, {"12345678901234567890", true, 12345678901234567890.0},
  };
  for (const auto& c : cases) {
    // No case expects -99, so an accepted zero such as "1e-400" passes only if the reader really
    // wrote it.
    double v = -99;
    EXPECT_EQ(TextToFloat(c.in, v), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.in;
    }
  }
  // Minus zero equals zero under ==, so only signbit can show that the sign was kept.
  double negativeZero = 1;
  ASSERT_TRUE(TextToFloat("-0", negativeZero));
  EXPECT_TRUE(std::signbit(negativeZero));
}

// The integer readers: blanks around, one sign, decimal digits, in range; else false and
// the target untouched. Short bare digits take a quicker road that must agree.
TEST(NumberText, IntegerTextsAreDecimalAndInRange) {
  struct Case {
    const char* in;
    bool ok32, ok64, okU;
    int64_t v;
  } cases[] = {
      {"0", true, true, true, 0},
      {"007", true, true, true, 7},
      {"999999999", true, true, true, 999999999},
      {"1234567890", true, true, true, 1234567890},
      {"2147483647", true, true, true, 2147483647},
      {"2147483648", false, true, true, 2147483648},
      {"-2147483648", true, true, false, -2147483648LL},
      {" 12 ", true, true, true, 12},
      {"9\t", true, true, true, 9},
      {"+5", true, true, true, 5},
      {"-3", true, true, false, -3},
      {"", false, false, false, 0},
      {"-", false, false, false, 0},
      {"+-1", false, false, false, 0},
      {"--1", false, false, false, 0},
      {"12a", false, false, false, 0},
      {"1 2", false, false, false, 0},
      {"1.0", false, false, false, 0},
      {"\xef\xbc\x91\xef\xbc\x92", false, false, false, 0},  // full-width digits
  };
  for (const auto& c : cases) {
    // No case has the value -7, so a signed reader that reports success without writing is caught.
    int32_t v32 = -7;
    int64_t v64 = -7;
    uint64_t vU = 7;
    EXPECT_EQ(TextToInt32(c.in, v32), c.ok32) << c.in;
    // "2147483648" is one past INT32_MAX: the 32-bit reader refuses it and leaves -7, while the
    // two wider readers accept it.
    EXPECT_EQ(v32, c.ok32 ? int32_t(c.v) : -7) << c.in;
    EXPECT_EQ(TextToInt64(c.in, v64), c.ok64) << c.in;
    EXPECT_EQ(v64, c.ok64 ? c.v : -7) << c.in;
    EXPECT_EQ(TextToUInt64(c.in, vU), c.okU) << c.in;
    // A negative text is refused here, not wrapped: "-3" leaves the 7 in place.
    EXPECT_EQ(vU, c.okU ? uint64_t(c.v) : 7u) << c.in;
  }
}

// The size of the value decides, not the length of the digits or of the exponent. 0.001E312 is
// 1E309, above the largest double of about 1.8E308, and is refused; 1000E-330 is 1E-327, below the
// smallest subnormal, and reads as zero.
TEST(NumberText, LongLiteralsOverflowOrUnderflowByMagnitude) {
  const std::string nines(400, '9');
  // The 1 stands at the 401st decimal, so this is 1E-401 written without any exponent.
  const std::string tinyFrac = "0." + std::string(400, '0') + "1";
  struct Case {
    std::string in;
    bool ok;
  } cases[] = {
      {nines, false}, {"-" + nines, false}, {nines + ".5", false}, {"0.00" + nines + "E-400", true},
      {tinyFrac, true}, {"1E99999999999999999999", false},
      {"1E-99999999999999999999", true}, {"0.001E312", false}, {"1000E-330", true},
  };
  for (const auto& c : cases) {
    double v = -99;
    EXPECT_EQ(TextToFloat(c.in, v), c.ok) << c.in.substr(0, 40);
    if (c.ok) {
      EXPECT_EQ(v, 0.0) << c.in.substr(0, 40);
    }
  }
}

// The width counts the sign too: "-5" at width 3 gets one zero, at width 2 none. Longer texts are
// not cut, and an empty text becomes all zeros.
TEST(NumberText, ZeroPaddingPutsZerosAfterTheSign) {
  const struct {
    const char* digits;
    std::size_t width;
    const char* padded;
  } cases[] = {{"7", 2, "07"},     {"2026", 4, "2026"}, {"123", 2, "123"}, {"-5", 3, "-05"},
               {"-5", 2, "-5"},    {"0", 0, "0"},       {"", 2, "00"},     {"18446744073709551615", 21, "018446744073709551615"}};
  for (const auto& c : cases) EXPECT_EQ(ZeroPadded(c.digits, c.width), c.padded) << c.digits << " " << c.width;
}

// The width of UpperHex is a minimum number of digits. HexBytes writes two digits per byte in
// memory order, so the leading zero byte stays as "00".
TEST(NumberText, HexTexts) {
  EXPECT_EQ(UpperHex(0xABC, 6), "000ABC");
  EXPECT_EQ(UpperHex(0, 1), "0");
  EXPECT_EQ(UpperHex(0x1234567, 4), "1234567");  // never cut
  EXPECT_EQ(UpperHex(UINT64_MAX, 0), "FFFFFFFFFFFFFFFF");
  const unsigned char bytes[] = {0x00, 0x9F, 0xA0, 0xFF};
  EXPECT_EQ(HexBytes(bytes, sizeof bytes, true), "009FA0FF");
  EXPECT_EQ(HexBytes(bytes, sizeof bytes, false), "009fa0ff");
  EXPECT_EQ(HexBytes(bytes, 0, true), "");
}

// Letters outside ASCII are mapped too, and a character without case, such as 青, passes through.
TEST(Utf, CaseMappingIsUnicodeAware) {
  EXPECT_EQ(utf8LowerCase("ABC Ä Ω 青"), "abc ä ω 青");
  EXPECT_EQ(utf8UpperCase("abc ä"), "ABC Ä");
}

// Rounding follows the decimal text, not the stored binary value: 2.675 is held slightly below
// 2.675, yet gives "2.68". The flag keeps trailing zeros, so 1.5 is "1.50" with it and "1.5"
// without. A negative value that rounds to zero loses its sign, and 1e15 stays in fixed form.
TEST(NumberText, PlacesTextRoundsTheDecimalHalfAwayFromZero) {
  struct Case {
    double in;
    int places;
    bool fixed;
    const char* out;
  } cases[] = {
      {12.3456, 4, false, "12.3456"}, {12.3456, 2, true, "12.35"}, {12.3456, 0, true, "12"},
      {2.675, 2, true, "2.68"},        {-2.675, 2, true, "-2.68"},  {2.5, 0, false, "3"},
      {0.00005, 4, false, "0.0001"},   {0.00004, 4, false, "0"},    {-0.00004, 4, true, "0.0000"},
      {1.5, 2, true, "1.50"},          {1.5, 2, false, "1.5"},      {100.0, 2, false, "100"},
      {9.999, 2, true, "10.00"},       {-999.995, 2, false, "-1000"}, {0.1 + 0.2, 2, true, "0.30"},
      {1e15, 2, true, "1000000000000000.00"}, {1e15, 0, false, "1000000000000000"},
      {123456789012.345, 2, true, "123456789012.35"}, {-0.0, 2, false, "0"},
      {std::numeric_limits<double>::quiet_NaN(), 2, true, ""}, {INFINITY, 2, true, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToPlacesText(c.in, c.places, c.fixed), c.out) << c.in << " " << c.places;
  // Qt may set a locale whose point is a comma: the text never follows it.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // A later setlocale call may overwrite the text behind the returned pointer, so it is copied
  // first.
  const std::string saved = old ? old : "C";
  // Either locale may be absent on the machine; setlocale then returns null, and with neither
  // present the check is skipped.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
    EXPECT_EQ(FloatToPlacesText(1234.5, 2, true), "1234.50");
  }
  // Without this the printf comparison, which asserts the "C" locale, could fail when it runs
  // later in the same process.
  std::setlocale(LC_NUMERIC, saved.c_str());
}
