// Text fitting and wrapping with the fake engine (size 16: 8 per Latin character, 16 per
// CJK one, lines 20 high), and the easing.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "page/model/text_fit.h"
#include "support/fake_text_engine.h"
#include "support/text_fit_reference.h"

namespace {

// GoogleTest builds a new fixture for each test, so every test gets its own text scope and no
// recorded calls carry over.
class TextFitTest : public ::testing::Test {
 protected:
  TFakeTextScope text;
};

struct FitCase {
  const char* name;
  std::string text;
  float maxWidth;
  std::string want;
  float width, height;
};

TEST_F(TextFitTest, FitTextToWidth) {
  // The width reported is the glyph total plus 2 when the whole text fits (abcd: 32 + 2 = 34) and
  // plus 16 when it is cut (ab: 16 + 16 = 32), so a cut row can report more than its limit. A
  // whole text may fill the limit exactly, but a cut needs spare room: abc is 24 wide and still
  // refused at 30.
  const FitCase cases[] = {
      {"empty", "", 100, "", 0, 0},
      {"nbsp entity", "&nbsp;", 100, "\u00A0", 10, 20},
      {"exact fit", "abcd", 32, "abcd", 34, 20},
      {"fits with room", "青禾", 100, "青禾", 34, 20},
      {"first character too wide", "青abc", 20, "", 0, 0},
      {"cut prefix", "abcdef", 30, "ab", 32, 20},
      {"cut after a pair beyond U+FFFF", "青𠀀禾簿", 42, "青𠀀", 48, 20},
      {"cut before a pair beyond U+FFFF", "青𠀀禾簿", 38, "青", 32, 20},
      {"an entity counts as its characters", "a&mbsp;b", 30, "a\u00A0", 32, 20},
  };
  for (const FitCase& c : cases) {
    // Starting at -1 proves that the empty results write their zeros.
    float w = -1, h = -1;
    EXPECT_EQ(fitTextToWidth(c.text, 16, false, c.maxWidth, w, h), c.want) << c.name;
    EXPECT_EQ(w, c.width) << c.name;
    EXPECT_EQ(h, c.height) << c.name;
  }
}

TEST_F(TextFitTest, MeasuresInTheGivenFamilyAndBoldness) {
  float w, h;
  fitTextToWidth("ab", 12, true, 100, w, h, "黑体");
  fitTextToWidth("ab", 12, false, 100, w, h);
  const auto calls = text.engine().calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.front().settings.font, (TTextFont{"黑体", 12, true}));
  EXPECT_EQ(calls.back().settings.font, (TTextFont{"宋体", 12, false}));
  // The engine is given 10000 and no wrapping, not the caller's limit of 100, so it measures the
  // text as a single line.
  EXPECT_EQ(calls.back().settings.maxWidth, 10000);
  EXPECT_FALSE(calls.back().settings.wordWrap);
}

// The bisection finds the cut of the character-by-character scan.
// Inside a pass each text is shaped once per font; a new engine and the pass's end forget.
TEST_F(TextFitTest, APassMeasuresEachTextOncePerFont) {
  // Lists the fonts of the update calls and then clears the record, so each use sees just what was
  // measured since the one before.
  auto updates = [](TFakeTextEngine& engine) {
    std::vector<TTextFont> fonts;
    for (const TFakeTextCall& c : engine.calls())
      if (c.kind == TFakeTextCall::update) fonts.push_back(c.settings.font);
    engine.clearCalls();
    return fonts;
  };
  // Each later font differs from the first in one field: boldness, family or size. Leaving any of
  // these out of the cache key would merge two entries and shorten the list.
  const TTextFont fonts[] = {{"宋体", 12, false}, {"宋体", 12, true}, {"黑体", 12, false}, {"宋体", 16, false}};
  float w, h;
  auto other = std::make_shared<TFakeTextEngine>();
  {
    TTextMeasurePass pass;
    // Eight requests are made, but the second round must be answered from the pass, leaving four
    // updates in the order of the first round.
    for (int round = 0; round < 2; ++round)
      for (const TTextFont& f : fonts) fitTextToWidth("ab", f.size, f.bold, 100, w, h, f.family);
    EXPECT_EQ(updates(text.engine()), std::vector<TTextFont>(std::begin(fonts), std::end(fonts)));

    InstallTextEngine(other);
    // This text and font were already measured in the pass, so one update on the new engine means
    // the old sizes were dropped.
    fitTextToWidth("ab", 12, false, 100, w, h);
    EXPECT_EQ(updates(*other).size(), 1u) << "measured again by the new engine";
  }
  fitTextToWidth("ab", 12, false, 100, w, h);
  EXPECT_EQ(updates(*other).size(), 1u) << "outside a pass";
}

TEST_F(TextFitTest, PrefixSearchAgreesWithTheCharacterScan) {
  // A fixed seed gives the same 500 texts on each run, so a mismatch can be reproduced. The
  // alphabet mixes characters of one to four UTF-8 bytes with an entity, which exposes a cut at a
  // wrong byte.
  std::mt19937 random(19);
  const std::vector<std::string> alphabet = {"a", "W", " ", "\u00A0", "青", "禾", "𠀀", "&nbsp;", "é"};
  for (int round = 0; round < 500; ++round) {
    std::string t;
    const int n = int(random() % 120);  // long texts at small widths are probed from the start
    for (int i = 0; i < n; ++i) t += alphabet[random() % alphabet.size()];
    const float size = float(8 + 4 * (random() % 4));
    // Limits run from -20 to 379, so zero and negative widths are covered too.
    const float maxWidth = float(random() % 400) - 20;
    float w1, h1, w2, h2;
    const std::string fast = fitTextToWidth(t, size, false, maxWidth, w1, h1);
    const std::string slow = ReferenceFitTextToWidth(t, size, false, maxWidth, w2, h2);
    ASSERT_EQ(fast, slow) << t << " at " << maxWidth;
    ASSERT_EQ(w1, w2);
    ASSERT_EQ(h1, h2);
  }
}

TEST_F(TextFitTest, WrapTextLines) {
  struct Case {
    const char* name;
    std::string text;
    float maxWidth;
    std::vector<std::string> lines;
    float widest;
  };
  // Empty pieces between marks yield no line. In "ab青cd" the wide character does not fit at 20, so
  // wrapping of that piece ends there and cd is lost, yet the next piece still gives x. Its widest
  // is 24 because a cut line counts as 8 + 16.
  const Case cases[] = {
      {"consecutive marks", "a<br><br>b", 100, {"a", "b"}, 10},
      {"every mark spelling", "a<BR>b<Br>c<bR>d<b>e<B>f", 100, {"a", "b", "c", "d", "e", "f"}, 10},
      {"other tags stay", "a<br/>b<BR >c", 200, {"a<br/>b<BR >c"}, 106},
      {"wrapped piece", "abcdef", 30, {"ab", "cd", "ef"}, 32},
      {"a piece nothing fits", "青青<br>ab", 20, {"ab"}, 18},
      {"the rest of a piece is dropped", "ab青cd<br>x", 20, {"a", "b", "x"}, 24},
      {"only marks", "<br><b>&nbsp;&nbsp;<B>", 100, {"\u00A0\u00A0"}, 18},
      {"nothing", "<br><br>", 100, {}, 0},
  };
  for (const Case& c : cases) {
    float widest = -1;
    EXPECT_EQ(wrapTextLines(c.text, 16, false, c.maxWidth, widest), c.lines) << c.name;
    EXPECT_EQ(widest, c.widest) << c.name;
  }
}

TEST(EaseOutCubic300, Table) {
  struct Case {
    int64_t start, now;
    int32_t target, want;
  };
  // The curve is 1 - (1 - t)³ over a span of 300: a third of the way to 1000 is 703.7, hence 704.
  // A time before the start or a target of zero or less gives 0. The two extreme rows have a
  // difference that does not fit in 64 bits, so a plain subtraction would overflow.
  const Case cases[] = {
      {0, 150, 100, 88},   // 87.5 goes to the even neighbour
      {1000, 1100, 1000, 704},
      {0, 0, 100, 0},
      {500, 400, 100, 0},
      {0, 150, 0, 0},
      {0, 150, -40, 0},
      {0, 300, 100, 100},
      {0, 5000, 100, 100},
      {LLONG_MIN, LLONG_MAX, 7, 7},
      {LLONG_MAX, LLONG_MIN, 7, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(easeOutCubic300(c.start, c.now, c.target), c.want) << c.start << " " << c.now << " " << c.target;
}

}  // namespace
