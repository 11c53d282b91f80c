/*
 * Checks how colour texts turn into 32-bit values and back, and how a style text changes a font
 * record. The colour tests feed ParseColorText with a table and with generated texts, use
 * ColorToRGBAText as its inverse, and ask the same texts again in changing order. The font tests
 * start from a fresh TDomStyleFont, may change it first, apply one style text and run a check on
 * the result. No test needs state from another, and the random inputs come from fixed seeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "page/model/color.h"
#include "page/model/dom_font.h"

namespace {

// A text that cannot be read gives 0, the same value as fully transparent black. Red, green and
// blue are clamped to 0..255 and a piece that is no number counts as 0, so 300, -4 and x give FF,
// 00 and 00.
TEST(Color, ParseTable) {
  struct Case { const char* text; TAlphaColor want; };
  // An alpha without a point is the byte itself, so 1 gives 0x01; 0.18 is a fraction and gives
  // 0.18 * 255 = 45.9, rounded to 46 = 0x2E. Hex texts carry alpha last while the value keeps it
  // in the top byte: #11223344 becomes 0x44112233.
  const Case cases[] = {
      {"rgb(33,33,33)", 0xFF212121u},
      {" RGB ( 300 , -4 , x ) ", 0xFFFF0000u},
      {"rgb(1,2)", 0},
      {"rgb(1,2,3,4)", 0},
      {"rgb(1,2,3]", 0xFF010203u},  // the last character is dropped whatever it is
      {"rgb(", 0},
      {"rgba(1,2,3)", 0xFF010203u},
      {"rgba(255,0,0,0.5)", 0x80FF0000u},  // 127.5 goes to the even neighbour
      {"rgba(255,0,0,128)", 0x80FF0000u},
      {"rgba(255,0,0,-1)", 0x00FF0000u},
      {"rgba(255,0,0,999)", 0xFFFF0000u},
      {"rgba(0,0,0,1)", 0x01000000u},
      {"rgba(0,0,0,1.0)", 0},
      {"rgba(0,0,0,0.18)", 0x2E000000u},
      {"rgba(0,0,0,.5)", 0x80000000u},
      {"rgba(0,0,0,x.5)", 0},
      {"rgba(0,0,0,0.5x)", 0},
      {"rgba(0,0,0,0.99999999999999999999999999)", 0},  // fraction too long for its integer
      {"rgba(0,0,0,99999999999)", 0},                     // no Int32: no number
      {"rgba(1,2)", 0},
      {"rgba(1,2,3,4,5)", 0},
      {"rgba(1,2,3,4,)", 0},
      {"rgb(1,2,3,)", 0},
      {"RGBA( 0000000000000000000000000000000000000000000000000000000000000000001 , 2 , 3 , 0.5 )", 0x80010203u},
      {"#FFF", 0xFFFFFFFFu},
      {"#fff", 0xFFFFFFFFu},
      {"# f f f", 0xFFFFFFFFu},
      {"#abc", 0xFFAABBCCu},
      {"#abc8", 0x88AABBCCu},
      {"#123456", 0xFF123456u},
      {"#DDDDDDDD", 0xDDDDDDDDu},
      {"#11223344", 0x44112233u},
      {"#12345", 0},
      {"#", 0},
      {"#ggg", 0},
      {"#abcx", 0},
      {"#12345g", 0},
      {"#1122334z", 0},
      {"red", 0},
      {"transparent", 0},
      {"", 0},
      {"   ", 0},
  };
  // The quotes around the text make blank inputs visible in a failure message.
  for (const Case& c : cases) EXPECT_EQ(ParseColorText(c.text), c.want) << '"' << c.text << '"';
}

// The constructor takes red, green, blue and then alpha, though alpha lands in the top byte;
// RGBColor fills in FF.
TEST(Color, ConstructorsAndRoundTrip) {
  EXPECT_EQ(ARGBColor(1, 2, 3, 4), 0x04010203u);
  EXPECT_EQ(RGBColor(1, 2, 3), 0xFF010203u);
  // Alpha is written as a whole number, 0x80 as 128, and the parser takes a whole number as the
  // byte itself. The round trip below depends on both sides agreeing on this.
  EXPECT_EQ(ColorToRGBAText(0x80FF0000u), "RGBA(255,0,0,128)");
  EXPECT_EQ(ColorToRGBAText(0xFF212121u), "RGBA(33,33,33,255)");
  std::mt19937 rng(12345);
  for (int i = 0; i < 2000; ++i) {
    const TAlphaColor c = rng();
    ASSERT_EQ(ParseColorText(ColorToRGBAText(c)), c) << ColorToRGBAText(c);
  }
  // 0x00FFFFFF shows that the colour channels survive an alpha of 0, and 0x01000000 that an alpha
  // of 1 is not taken for fully opaque.
  for (TAlphaColor c : {0u, 0xFFFFFFFFu, 0x01000000u, 0x00FFFFFFu})
    EXPECT_EQ(ParseColorText(ColorToRGBAText(c)), c);
}

// Layouts parse the same texts over and over: a text asked again, after any others,
// answers as it did the first time. Neighbours differ in one character at one place, the
// same length and ends, so that a remembered answer of one cannot pass for the other.
TEST(Color, RepeatedTextsAnswerAsTheirFirstParse) {
  std::vector<std::pair<std::string, TAlphaColor>> cases;
  std::mt19937 rng(777);
  const char* const hex = "0123456789abcdef";
  // Each base colour adds six hex texts and two RGBA texts, so 40 colours give 320 cases; the five
  // fixed ones below make 325.
  for (int i = 0; i < 40; ++i) {
    // Six hex digits carry no alpha and parse as opaque, so the expected value must have FF there.
    const TAlphaColor c = rng() | 0xFF000000u;
    // Exactly large enough for the hash sign, six digits and the closing null. The mask to 24 bits
    // keeps the number from printing more than six digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", unsigned(c & 0xFFFFFF));
    for (int at = 1; at <= 6; ++at) {
      std::string t = text;
      const int digit = int(rng() % 16);
      t[size_t(at)] = hex[digit];
      // Position 1 is the highest digit (shift 20) and position 6 the lowest (shift 0). With
      // 0xFF123456, position 2 and digit a, the shift is 16 and the result 0xFF1A3456.
      const int shift = 4 * (6 - at);
      cases.emplace_back(t, (c & ~(0xFu << shift)) | (TAlphaColor(digit) << shift));
    }
    cases.emplace_back(ColorToRGBAText(c ^ 0x00010000u), c ^ 0x00010000u);
    cases.emplace_back(ColorToRGBAText(c ^ 0x00000100u), c ^ 0x00000100u);
  }
  cases.emplace_back("rgb(150,150,150)", 0xFF969696u);
  cases.emplace_back("rgb(150,105,150)", 0xFF966996u);
  cases.emplace_back(" #FFF", 0xFFFFFFFFu);
  cases.emplace_back("#FFF ", 0xFFFFFFFFu);
  cases.emplace_back("#FFE", 0xFFFFFFEEu);
  for (int round = 0; round < 3; ++round) {
    for (const auto& [text, want] : cases) {
      ASSERT_EQ(ParseColorText(text), want) << '"' << text << "\" round " << round;
      ASSERT_EQ(ParseColorText(text), want) << '"' << text << "\" asked again, round " << round;
    }
    // A new order in each round puts different texts between two asks of the same one. The shuffle
    // waits until the loop over the cases has ended, since that loop holds references into them.
    std::shuffle(cases.begin(), cases.end(), rng);
  }
}

TEST(DomFont, Defaults) {
  TDomStyleFont f;
  // A size other than the default shows that init() itself resets the field.
  f.size = 99;
  f.init();
  EXPECT_EQ(f.name, "宋体");
  EXPECT_EQ(f.size, 8);
  EXPECT_EQ(f.color, 0xFF212121u);
  EXPECT_EQ(f.color_over, 0xFF212121u);
  EXPECT_EQ(f.color_down, 0xFF212121u);
  EXPECT_EQ(f.color_check, 0xFF212121u);
  EXPECT_FALSE(f.bold || f.italic || f.underline || f.strikeOut);
  EXPECT_EQ(f.lineHeight, 8);
  EXPECT_EQ(f.textAlign, dl_left);
}

constexpr TAlphaColor kFontRed = 0xFFFF0000u, kFontGreen = 0xFF00FF00u, kFontGrey = 0xFF212121u;

// Plain function pointers take only lambdas that capture nothing, so a check works on the record
// alone. A null setup leaves the record at its defaults.
struct FontCase {
  const char* style;
  void (*setup)(TDomStyleFont&);
  void (*check)(const TDomStyleFont&);
};

TEST(DomFont, ParseStyleOnlyAddOrEdit) {
  // The plain colour also fills the over, down and check colours that have no key of their own, in
  // whichever order the keys come. A weight of 700 turns bold on, but 300 or normal does not turn
  // it off; font-bold:0 does.
  const FontCase cases[] = {
      {"color:#f00;color-over:#0f0", nullptr,
       [](const TDomStyleFont& f) {
         EXPECT_EQ(f.color, kFontRed);
         EXPECT_EQ(f.color_over, kFontGreen);
         EXPECT_EQ(f.color_down, kFontRed);
         EXPECT_EQ(f.color_check, kFontRed);
       }},
      {"color-over:#0f0;color:#f00", nullptr,
       [](const TDomStyleFont& f) {
         EXPECT_EQ(f.color, kFontRed);
         EXPECT_EQ(f.color_over, kFontGreen);
         EXPECT_EQ(f.color_down, kFontRed);
       }},
      {"color-down:#0f0;color-check:#0f0;color:#f00", nullptr,
       [](const TDomStyleFont& f) {
         EXPECT_EQ(f.color_over, kFontRed);
         EXPECT_EQ(f.color_down, kFontGreen);
         EXPECT_EQ(f.color_check, kFontGreen);
       }},
      {"font-size:5", nullptr, [](const TDomStyleFont& f) { EXPECT_EQ(f.size, 8); }},
      {"font-size:12px", nullptr, [](const TDomStyleFont& f) { EXPECT_EQ(f.size, 8); }},
      {"font-size: 14 ", nullptr, [](const TDomStyleFont& f) { EXPECT_EQ(f.size, 14); }},
      {"line-height:3", nullptr, [](const TDomStyleFont& f) { EXPECT_EQ(f.lineHeight, 8); }},
      {"line-height:20", nullptr, [](const TDomStyleFont& f) { EXPECT_EQ(f.lineHeight, 20); }},
      {"font-weight:700;font-weight:300", nullptr, [](const TDomStyleFont& f) { EXPECT_TRUE(f.bold); }},
      {"font-weight:700;font-bold:0", nullptr, [](const TDomStyleFont& f) { EXPECT_FALSE(f.bold); }},
      {"font-weight:bold", nullptr, [](const TDomStyleFont& f) { EXPECT_FALSE(f.bold); }},
      {"font-weight:normal", [](TDomStyleFont& f) { f.bold = true; },
       [](const TDomStyleFont& f) { EXPECT_TRUE(f.bold); }},
      {"blod:1", nullptr, [](const TDomStyleFont& f) { EXPECT_TRUE(f.bold); }},
      {"font-bold:true", [](TDomStyleFont& f) { f.bold = true; },
       [](const TDomStyleFont& f) { EXPECT_FALSE(f.bold); }},
      {"font-style:Italic", nullptr, [](const TDomStyleFont& f) { EXPECT_TRUE(f.italic); }},
      {"font-style:OBLIQUE", nullptr, [](const TDomStyleFont& f) { EXPECT_TRUE(f.italic); }},
      {"font-style:NORMAL", [](TDomStyleFont& f) { f.italic = true; },
       [](const TDomStyleFont& f) { EXPECT_FALSE(f.italic); }},
      {"font-style:slanted", [](TDomStyleFont& f) { f.italic = true; },
       [](const TDomStyleFont& f) { EXPECT_TRUE(f.italic); }},
      {"italic:1;underline:1;strikeout:1", nullptr,
       [](const TDomStyleFont& f) { EXPECT_TRUE(f.italic && f.underline && f.strikeOut); }},
      {"font-italic:1;font-underline:1;font-strikeout:1;font-italic:yes", nullptr,
       [](const TDomStyleFont& f) {
         // The later font-italic wins, and yes does not count as 1, so the flag ends up off.
         EXPECT_FALSE(f.italic);
         EXPECT_TRUE(f.underline && f.strikeOut);
       }},
      {"text-align:CENTER", nullptr, [](const TDomStyleFont& f) { EXPECT_EQ(f.textAlign, dl_center); }},
      {"text-align:middle", nullptr, [](const TDomStyleFont& f) { EXPECT_EQ(uint8_t(f.textAlign), 255); }},
      {"font-family:Arial;foo:bar;a:b:c", nullptr,
       [](const TDomStyleFont& f) {
         TDomStyleFont d;
         d.name = "Arial";
         EXPECT_EQ(f.name, d.name);
         EXPECT_EQ(f.size, d.size);
         EXPECT_EQ(f.color, kFontGrey);
         EXPECT_FALSE(f.bold);
       }},
      {"FONT-NAME: Noto Sans ;color:a:b", nullptr,
       [](const TDomStyleFont& f) {
         EXPECT_EQ(f.name, "Noto Sans");
         EXPECT_EQ(f.color, kFontGrey);  // a value with ":" is ignored as a whole
       }},
      {"color:red", nullptr, [](const TDomStyleFont& f) { EXPECT_EQ(f.color, 0u); }},
  };
  for (const FontCase& c : cases) {
    // Puts the style text into failures raised inside the check lambda, which does not know its
    // case.
    SCOPED_TRACE(c.style);
    TDomStyleFont f;
    if (c.setup) c.setup(f);
    f.parseStyleOnlyAddOrEdit(c.style);
    c.check(f);
  }
}

}  // namespace
