/*
 * Pins down decimal amounts held as a 64-bit integer plus a number of decimal places, so 12345 at
 * 2 places is 123.45. Text, doubles and integers go in through New, arithmetic changes the object
 * in place, and asString, asInt64 and asBigText read it back, with -1 meaning the places it has
 * now. Reading at other places rescales the object itself, so the order of reads matters. Free
 * functions check typed text separately, because parsing reports bad or oversized input as a plain
 * 0.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "runtime/big_number.h"

TEST(BigNumber, ChineseMoneyText) {
  struct Case {
    int64_t cents;
    const char* text;
  } cases[] = {
      {100250, "壹仟零贰元伍角整"},
      {10000000000, "壹亿元整"},
      {-5, "(负)伍分"},
      {1005, "壹拾元零伍分"},
      {100000000, "壹佰万元整"},
      {0, ""},
      {1, "壹分"},
      {10, "壹角整"},
      {50, "伍角整"},
      {10100, "壹佰零壹元整"},
      {11000, "壹佰壹拾元整"},
      {101000, "壹仟零壹拾元整"},
      {505000, "伍仟零伍拾元整"},
      {1000100, "壹万零壹元整"},
      {10001000, "壹拾万零壹拾元整"},
      {1000050, "壹万元伍角整"},
      {2000030, "贰万元叁角整"},
      {10000001, "壹拾万元零壹分"},
      {100000001, "壹佰万元零壹分"},
      {20000000, "贰拾万元整"},
      {100000000100, "壹拾亿零壹元整"},
      {300000000000, "叁拾亿元整"},
      {100000000000000, "壹万亿元整"},
      {-123450, "(负)壹仟贰佰叁拾肆元伍角整"},
      {999999999999999, "玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分"},
      {1000000000000000, ""},  // beyond the 15 digits of cents the text holds
  };
  // The table fixes where the filler 零 and the closing 整 go. 整 ends a text that has no 分 digit.
  // 1005 cents needs 零 because the 角 digit is zero between 元 and 分, while 1 cent has no 元 part and
  // is just 壹分. A run of zeros inside the whole part gives a single 零, as in 1000100, and 1000050
  // puts none between 元 and 角.
  for (const auto& c : cases) EXPECT_EQ(TBigNumber::New(c.cents, 2)->asBigText(-1), c.text) << c.cents;

  // Excess places round half to even here: 12.345 is 1234.5 cents and goes to 1234, while 0.375
  // below is 37.5 cents and goes to 38.
  EXPECT_EQ(TBigNumber::New(12345, 3)->asBigText(-1), "壹拾贰元叁角肆分");
  EXPECT_EQ(TBigNumber::New(125, 3)->asBigText(-1), "壹角贰分");  // 12.5 cents to the even 12
  EXPECT_EQ(TBigNumber::New(375, 3)->asBigText(-1), "叁角捌分");
  // A negative amount that rounds to no cents is empty, like zero.
  EXPECT_EQ(TBigNumber::New(-4, 3)->asBigText(-1), "");
  // Half a cent goes to the even 0, so no sign is written; -0.006 is the first of these to reach a
  // whole cent.
  EXPECT_EQ(TBigNumber::New(-5, 3)->asBigText(-1), "");
  EXPECT_EQ(TBigNumber::New(-6, 3)->asBigText(-1), "(负)壹分");
  // At other places the object is rescaled first (and keeps the new places).
  const IBigNumber n = TBigNumber::New(12345, 3);
  EXPECT_EQ(n->asBigText(1), "壹拾贰元叁角整");
  // Still 123 with -1, because the read at one place turned 12345 at 3 places into 123 at 1.
  EXPECT_EQ(n->asInt64(-1), 123);
}

TEST(BigNumber, DecimalText) {
  EXPECT_EQ(TBigNumber::New(123456789, 2)->UseSeparator()->asString(-1), "1,234,567.89");
  EXPECT_EQ(TBigNumber::New(123456789, 2)->asString(-1), "1234567.89");
  // With no decimal places the point is still written, so whole numbers end in ".".
  EXPECT_EQ(TBigNumber::New(-123456789, 0)->UseSeparator()->asString(-1), "-123,456,789.");
  EXPECT_EQ(TBigNumber::New(5, 2)->asString(-1), "0.05");
  EXPECT_EQ(TBigNumber::New(-5, 2)->asString(-1), "-0.05");
  EXPECT_EQ(TBigNumber::New(123, 0)->asString(-1), "123.");
  // Zero has its own styles: by default a bare "0", style 1 an empty text, style 2 all the places.
  EXPECT_EQ(TBigNumber::New(0, 2)->asString(-1), "0");
  EXPECT_EQ(TBigNumber::New(0, 2)->ZeroStyle(1)->asString(-1), "");
  EXPECT_EQ(TBigNumber::New(0, 2)->ZeroStyle(2)->asString(-1), "0.00");
  EXPECT_EQ(TBigNumber::New(0, 0)->ZeroStyle(2)->asString(-1), "0.");
  // Style 3 is not taken, and the style set before it stays in force.
  EXPECT_EQ(TBigNumber::New(0, 2)->ZeroStyle(2)->ZeroStyle(3)->asString(-1), "0.00");
  // The smallest 64-bit value has no positive counterpart, so its digits cannot come from simply
  // negating it.
  EXPECT_EQ(TBigNumber::New(std::numeric_limits<int64_t>::min(), 2)->asString(-1), "-92233720368547758.08");
  // Amounts as the money columns show them: whole up to the largest a book takes, and beyond.
  const struct {
    int64_t cents;
    const char* shown;
  } money[] = {
      {99999999999999, "999,999,999,999.99"}, {-99999999999999, "-999,999,999,999.99"},
      {1, "0.01"},                            {-1, "-0.01"},
      {100000, "1,000.00"},                   {99999, "999.99"},
      {100000000000000, "1,000,000,000,000.00"}, {std::numeric_limits<int64_t>::max(), "92,233,720,368,547,758.07"},
  };
  for (const auto& m : money) EXPECT_EQ(formatScaled(m.cents, 2, 1, true), m.shown) << m.cents;

  const IBigNumber n = TBigNumber::New(12345, 2);
  EXPECT_EQ(n->asString(3), "123.450");
  // The asString(3) call above left the object at 3 places; read first, this would be 12345.
  EXPECT_EQ(n->asInt64(-1), 123450);
  EXPECT_EQ(TBigNumber::New(12345, 2)->asString(1), "123.4");
  // Dropped digits do not push a negative value down: flooring would give -123.5.
  EXPECT_EQ(TBigNumber::New(-12345, 2)->asString(1), "-123.4");
  // Two more places would multiply the maximum by 100, and a result that does not fit in 64 bits
  // becomes 0.
  EXPECT_EQ(TBigNumber::New(std::numeric_limits<int64_t>::max(), 0)->asInt64(2), 0);  // out of range
}

TEST(BigNumber, ReadingText) {
  struct Case {
    const char* text;
    int64_t scaled;
  } cases[] = {
      {"1,234.567", 123456}, {"-12.345", -1234}, {".5", 50}, {"1.", 100}, {"-.5", -50}, {" 12", 1200},
      {"12.3.4", 0},         {"abc", 0},         {"+5", 0},  {"12 ", 0},  {"1E-5", 0},  {"99999999999999999", 0},
      {"", 0},               {"-", 0},           {".", 0},   {"0.009", 0}, {"92233720368547758.07", INT64_MAX},
      {"-92233720368547758.08", INT64_MIN}, {"000000000000000000001.5", 150}, {"92233720368547758.08", 0},
      // Blanks after the number stay in the joined text unless the fraction they follow is cut.
      {"1.5 ", 0}, {"1.555 ", 155}, {" -1.25\t", -125}, {"- 1", 0}, {"1 000", 0},
  };
  // Digits past the places are cut, not rounded: "-12.345" gives -1234 and "0.009" gives 0. The
  // 64-bit limits are exact on both sides, so ".08" at the end fits only the negative number.
  // Leading zeros do not count towards size. Since 0 also stands for unreadable text, the result
  // alone cannot tell a bad entry from a real zero.
  for (const auto& c : cases) EXPECT_EQ(TBigNumber::New(c.text, 2)->asInt64(-1), c.scaled) << c.text;
  // With the third argument true the text is the scaled integer itself, so "12345" means 123.45
  // and a decimal point makes it unreadable.
  EXPECT_EQ(TBigNumber::New("12345", 2, true)->asInt64(-1), 12345);
  EXPECT_EQ(TBigNumber::New("123.45", 2, true)->asInt64(-1), 0);
  EXPECT_EQ(TBigNumber::New("12.9", 0)->asInt64(-1), 12);
  EXPECT_EQ(parseScaled("1,5", 1, false), 0);  // a "," that groups no thousands: no number
}

// A typed amount is taken with its separators only where they group thousands: any other ","
// would be dropped into a figure ten or a hundred times the one meant ("1000,5" as 10005).
TEST(BigNumber, SeparatorsGroupThousands) {
  const struct {
    const char* text;
    bool grouped;
    int64_t cents;  // parseScaled at two places
  } cases[] = {
      {"1,000", true, 100000},
      {"1,000.5", true, 100050},
      {"12,345,678.90", true, 1234567890},
      {"1000.5", true, 100050},
      {"-1,000.25", true, -100025},
      {" 999,999,999,999.99", true, 99999999999999},
      {"1,000,000,000,000", true, 100000000000000},
      {"1000,5", false, 0},
      {"1,00", false, 0},
      {"10,00,000", false, 0},
      {",100", false, 0},
      {"100,", false, 0},
      {"1000,000", false, 0},
      {"1,000,00", false, 0},
      {"1,,000", false, 0},
      {"1.000,5", false, 0},
      {"1,000.5,0", false, 0},
      {"1,000 2,000", false, 0},
  };
  for (const auto& c : cases) {
    // Text without any "," passes, so true says nothing about whether the rest is a number.
    EXPECT_EQ(separatorsGroupThousands(c.text), c.grouped) << c.text;
    EXPECT_EQ(parseScaled(c.text, 2, false), c.cents) << c.text;
  }
  // Refused for their decimals or their size, not for their separators.
  EXPECT_TRUE(separatorsGroupThousands("1,000.999"));
  // The third decimal, 9, lies past two places.
  EXPECT_TRUE(fractionBeyondPlaces("1,000.999", 2));
  // Thirteen whole digits, one over the limit; separators are not counted.
  EXPECT_TRUE(wholeDigitsBeyond("1,000,000,000,000", kAmountWholeDigits));
}

// The one reading of an amount as written: what stands around the number and between its
// thousands, and what is no amount at all; a spreadsheet's exponent only where asked for.
TEST(BigNumber, ReadAmountText) {
  const struct {
    const char* text;
    bool ok;
    const char* number;  // the plain decimal text, "" for none
    bool sheetOnly;      // taken only as a sheet's number
  } cases[] = {
      {"100", true, "100", false},           {" 1,234.50 ", true, "1234.50", false},
      {"￥1，234.5", true, "1234.5", false}, {"¥ 12.5 元", true, "12.5", false},
      {"100元", true, "100", false},         {"+3", true, "3", false},
      {"-500", true, "-500", false},         {".5", true, ".5", false},
      {"", true, "", false},                 {"  ", true, "", false},
      {"-", true, "", false},                {"——", true, "", false},
      {"1e3", true, "1e3", true},            {"1.1368683772161603E-13", true, "1.1368683772161603E-13", true},
      {"１０００", false, "", false},        {"--5", false, "", false},
      {"(100)", false, "", false},           {"1000,5", false, "", false},
      {"1,00", false, "", false},            {"￥", false, "", false},
      {"元", false, "", false},              {"1 000", false, "", false},
      {"1.2.3", false, "", false},           {".", false, "", false},
      {"100元整", false, "", false},         {"1e400", false, "", false},
      {"nan", false, "", false},             {"0x10", false, "", false},
  };
  for (const auto& c : cases) {
    for (const bool sheet : {false, true}) {
      // Starts non-empty so that a refusal which left the old text in place would show.
      std::string number = "x";
      // Rows marked sheetOnly must be refused on the pass without sheet and accepted on the one
      // with it.
      const bool ok = c.ok && (sheet || !c.sheetOnly);
      EXPECT_EQ(readAmountText(c.text, number, sheet), ok) << c.text << " sheet=" << sheet;
      // An accepted text can still yield no number: blanks and lone dashes return true with an
      // empty string, so a caller has to look at both results.
      EXPECT_EQ(number, ok ? c.number : "") << c.text << " sheet=" << sheet;
    }
  }
}

// What parseScaled would cut: a digit other than 0 past the places.
TEST(BigNumber, FractionBeyondPlaces) {
  const struct {
    const char* text;
    int32_t places;
    bool beyond;
  } cases[] = {
      {"12.349", 2, true},  {"100.0090", 2, true}, {"0.001", 2, true},  {"1,234.567", 2, true},
      {"12.34", 2, false},  {"12.340", 2, false},  {"12", 2, false},    {"", 2, false},
      {"12.5", 0, true},    {"12.0", 0, false},    {"-1.239", 2, true}, {"1.2.9", 2, false},
  };
  // Zeros past the places lose nothing, so "12.340" is fine at 2, but "100.0090" is not, because
  // of its 9. Malformed text such as "1.2.9" is not reported here.
  for (const auto& c : cases) EXPECT_EQ(fractionBeyondPlaces(c.text, c.places), c.beyond) << c.text << " at " << c.places;
}

// The largest amount a book takes: twelve digits before the point, whatever stands around them.
TEST(BigNumber, WholeDigitsBeyond) {
  const struct {
    const char* text;
    bool beyond;
  } cases[] = {
      {"999999999999.99", false}, {"1000000000000", true},   {"1,000,000,000,000.00", true},
      {"-1000000000000", true},   {"000999999999999", false}, {"999999999999.999999", false},
      {"12", false},              {"", false},                {".5", false},
  };
  // Sign, separators, leading zeros and decimals are left out of the count: "000999999999999" has
  // twelve digits that matter.
  for (const auto& c : cases) EXPECT_EQ(wholeDigitsBeyond(c.text, kAmountWholeDigits), c.beyond) << c.text;
}

TEST(BigNumber, Arithmetic) {
  // The second argument gives the divisor's places. 2.00 / 3 keeps two places and is cut to 0.66,
  // not rounded to 0.67.
  EXPECT_EQ(TBigNumber::New(200, 2)->division(int64_t{3}, 0)->asInt64(-1), 66);
  const IBigNumber q = TBigNumber::New(10000, 2)->division(30000, 4);
  // The quotient takes the finer of the two scales: 100.00 / 3.0000 is 33.3333 at four places.
  EXPECT_EQ(q->asInt64(-1), 333333);
  EXPECT_EQ(q->asInt64(2), 3333);
  EXPECT_EQ(TBigNumber::New(100, 6)->division(3, 0)->asInt64(-1), 0);
  EXPECT_EQ(TBigNumber::New(1000, 2)->division("4", false, 2)->asString(-1), "2.50");
  EXPECT_EQ(TBigNumber::New(1000, 2)->division(2.5, 2)->asString(-1), "4.00");

  // A divisor that comes to zero leaves the number as it was. "0.001" is cut to 0 at two places,
  // and "abc" reads as 0.
  for (const IBigNumber& n : {TBigNumber::New(1234, 2)->division(0, 2), TBigNumber::New(1234, 2)->division("0.001", false, 2),
                              TBigNumber::New(1234, 2)->division("abc", false, 2)})
    EXPECT_EQ(n->asInt64(-1), 1234);
  // Style 1 shows zero as empty text, yet dividing it must still give 0.
  for (uint8_t style : {0, 1, 2})
    EXPECT_EQ(TBigNumber::New(0, 2)->ZeroStyle(style)->division(3, 0)->asInt64(-1), 0);

  const IBigNumber sum = TBigNumber::New(10000, 4)->Add(150, 2);
  // Operands are brought to the finer scale first: 1.0000 + 1.50 is 2.5000, not 10000 + 150.
  EXPECT_EQ(sum->asInt64(-1), 25000);
  const IBigNumber a = TBigNumber::New(100, 2)->Add("0.125", false, 3);
  EXPECT_EQ(a->asInt64(-1), 1125);
  EXPECT_EQ(a->asString(-1), "1.125");
  // At two places the added text is cut to 0.12 before the sum.
  EXPECT_EQ(TBigNumber::New(100, 2)->Add("0.125", false, 2)->asInt64(-1), 112);
  // Scaled text with -1 uses the object's own places: 1.00 + 123.45.
  EXPECT_EQ(TBigNumber::New(100, 2)->Add("12345", true, -1)->asInt64(-1), 12445);
  EXPECT_EQ(TBigNumber::New(100, 2)->sub(0.25, 2)->asInt64(-1), 75);
  EXPECT_EQ(TBigNumber::New(100, 2)->sub(int64_t{250}, 2)->asString(-1), "-1.50");

  // A sum or difference outside 64 bits becomes 0 instead of wrapping round.
  EXPECT_EQ(TBigNumber::New(std::numeric_limits<int64_t>::max(), 0)->Add(1, 0)->asInt64(-1), 0);
  EXPECT_EQ(TBigNumber::New(std::numeric_limits<int64_t>::min(), 0)->sub(1, 0)->asInt64(-1), 0);

  // DecimalPlaces moves the point and keeps the digits, so 123.45 becomes 12.345; asString(3)
  // would keep the value.
  EXPECT_EQ(TBigNumber::New(12345, 2)->DecimalPlaces(3)->asString(-1), "12.345");
  // Places are held between 0 and 10: asking for 12 gives ten decimals, and -3 gives none.
  EXPECT_EQ(TBigNumber::New(1, 2)->DecimalPlaces(12)->asString(-1), "0.0000000001");
  EXPECT_EQ(TBigNumber::New(1, 2)->DecimalPlaces(-3)->asString(-1), "1.");

  EXPECT_EQ(TBigNumber::New(0.1 + 0.2, 2)->asInt64(-1), 30);
  // The third decimal does not round up to 101.
  EXPECT_EQ(TBigNumber::New(1.005, 2)->asInt64(-1), 100);
  EXPECT_EQ(TBigNumber::New(0.00001, 6)->asInt64(-1), 0);
}

TEST(BigNumber, ChainsActOnOneObject) {
  const IBigNumber n = TBigNumber::New(100, 2);
  const IBigNumber same = n->UseSeparator()->Add(int64_t{100000}, 2);
  // Both handles refer to one object, so the separator setting and the sum show through n: 1.00 +
  // 1000.00.
  EXPECT_EQ(same.get(), n.get());
  EXPECT_EQ(n->asString(-1), "1,001.00");
}
