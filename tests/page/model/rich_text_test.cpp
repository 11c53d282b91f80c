// Rich text layout into pooled lines and runs, with the fake engine at font size 16
// (8 per Latin character, 16 per CJK one, lines 20 high; a whole run reports ceil(w) + 2).
#include <gtest/gtest.h>

#include "page/model/dom.h"
#include "page/model/page_model_fixture.h"
#include "support/fake_text_engine.h"

namespace {

// A plain copy of the run fields that matter for layout. Floats are compared exactly, which works
// because the fake engine's measures in these cases are whole numbers.
struct RunView {
  std::string text, styleStr;
  float left, width;
  bool operator==(const RunView&) const = default;
};
struct LineView {
  float top, height, total;
  std::vector<RunView> runs;
  bool operator==(const LineView&) const = default;
};

// Lets a failed comparison print the lines in readable form instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const LineView& l) {
  os << "{top " << l.top << " h " << l.height << " w " << l.total << ":";
  for (const auto& r : l.runs) os << " [" << r.text << "|" << r.styleStr << "@" << r.left << "+" << r.width << "]";
  return os << "}";
}

class RichTextTest : public PageModelTest {
 protected:
  TFakeTextScope text;

  // Builds an element with a fresh ID and the font size that the expected numbers rest on. The
  // width is written straight into the work area, so no page layout has to run first.
  PTDom div(const std::string& html, float width, const std::string& label = "div") {
    PTDom d = add("d" + std::to_string(++FCount), label);
    d->addCurStyle("font-size", "16");
    d->htmltext = html;
    d->drawStyle.FWorkArea.width = width;
    return d;
  }
  // Copies the values out, because the lines and runs go back to their pools on the next layout
  // and pointers kept from before could then show other content.
  static std::vector<LineView> lines(PTDom d) {
    std::vector<LineView> out;
    for (int32_t i = 0; i < d->textShow.data.size(); ++i) {
      PTDivTextCodeShowLine line = d->textShow.data.at(i);
      LineView v{line->top, line->maxLineHeigh, line->total_text_width, {}};
      for (int32_t k = 0; k < line->lines.size(); ++k) {
        PTDivText run = line->lines.at(k);
        v.runs.push_back({run->text, run->styleStr, run->left, run->font.textWidth});
      }
      out.push_back(v);
    }
    return out;
  }
  int FCount = 0;
};

// Lays out each text in a new element and compares all lines and runs with the expected ones.
TEST_F(RichTextTest, LayoutCases) {
  struct Case {
    const char* name;
    std::string html;
    float width;
    std::vector<LineView> want;
  };
  // Expected widths follow from the fake measures: "red" is 3 x 8 + 2 = 26 and "tail" 4 x 8 + 2 =
  // 34, so tail starts at 26 and the line is 60 wide. Empty lines have height 0, which is why x
  // still sits at top 0 after two breaks. After "abc" in a box of 40 only 14 remain, less than one
  // CJK character, so the span moves down.
  const Case cases[] = {
      {"a break in any case", "a<BR>b", 200, {{0, 20, 10, {{"a", "", 0, 10}}}, {20, 20, 10, {{"b", "", 0, 10}}}}},
      {"leading breaks give empty lines", "<br><br>x", 200,
       {{0, 0, 0, {}}, {0, 0, 0, {}}, {0, 20, 10, {{"x", "", 0, 10}}}}},
      {"a span and plain text on one line", "<span style=\"color:red\">red</span>tail", 200,
       {{0, 20, 60, {{"red", "color:red", 0, 26}, {"tail", "", 26, 34}}}}},
      {"upper-case tags keep a lower-case style", "<SPAN style=\"font-bold:1\">B</SPAN>", 200,
       {{0, 20, 10, {{"B", "font-bold:1", 0, 10}}}}},
      {"an upper-case attribute gives no style", "<span STYLE=\"font-bold:1\">B</span>", 200,
       {{0, 20, 10, {{"B", "", 0, 10}}}}},
      {"a word wider than the box is cut", "abcdef", 30,
       {{0, 20, 32, {{"ab", "", 0, 32}}}, {20, 20, 32, {{"cd", "", 0, 32}}}, {40, 20, 18, {{"ef", "", 0, 18}}}}},
      {"not one character fits", "青", 10, {{0, 0, 0, {}}}},
      {"a piece moves to a new line when nothing fits beside", "abc<span style=\"x:1\">青青</span>", 40,
       {{0, 20, 26, {{"abc", "", 0, 26}}}, {20, 20, 34, {{"青青", "x:1", 0, 34}}}}},
      {"a span without a following tag yields no text", "x<span style=\"a:b\">tail", 200,
       {{0, 20, 10, {{"x", "", 0, 10}}}}},
      {"a span cut off by the end is dropped", "ab<span", 200, {{0, 20, 18, {{"ab", "", 0, 18}}}}},
      {"other tags stay as characters", "a<i>b</i>", 200, {{0, 20, 74, {{"a<i>b</i>", "", 0, 74}}}}},
      {"a break inside a span ends its text", "<span style=\"k:v\">a<br>b</span>c", 200,
       {{0, 20, 20, {{"a", "k:v", 0, 10}, {"c", "", 10, 10}}}}},
      {"entities", "a&nbsp;b", 200, {{0, 20, 26, {{"a\u00A0b", "", 0, 26}}}}},
      {"empty", "", 200, {}},
  };
  for (const Case& c : cases) {
    PTDom d = div(c.html, c.width);
    d->aaccountHtmlText();
    EXPECT_EQ(lines(d), c.want) << c.name;
  }
}

// At size 20 a Latin character is 10 wide, so the run reports 12, and its height is 25 against 20
// for the plain run. The line takes the larger height. The colour gains a full alpha byte in
// front.
TEST_F(RichTextTest, RunsCarryTheirFont) {
  PTDom d = div("<span style=\"font-size:20;font-bold:1;color:#ff0000\">A</span>b", 200, "bubble");
  d->aaccountHtmlText();
  ASSERT_EQ(d->textShow.data.size(), 1);
  PTDivTextCodeShowLine line = d->textShow.data.at(0);
  ASSERT_EQ(line->lines.size(), 2);
  const TDivText& big = *line->lines.at(0);
  EXPECT_EQ(big.font.size, 20);
  EXPECT_TRUE(big.font.bold);
  EXPECT_EQ(big.font.color, 0xFFFF0000u);
  EXPECT_EQ(big.font.textWidth, 12);
  EXPECT_EQ(big.font.textHeight, 25);
  EXPECT_EQ(line->maxLineHeigh, 25);
  const TDivText& plain = *line->lines.at(1);
  EXPECT_EQ(plain.font.size, 16);
  EXPECT_FALSE(plain.font.bold);
  // Runs are measured in the default family whatever their own.
  for (const auto& c : text.engine().calls()) EXPECT_EQ(c.settings.font.family, "宋体");
}

TEST_F(RichTextTest, OnlyDivAndBubbleAreLaidOut) {
  PTDom d = div("first", 200);
  d->aaccountHtmlText();
  // For another label the layout must return without touching anything: the old lines stay even
  // though the text has changed.
  const auto before = lines(d);
  d->base.LabelName = "p";
  d->htmltext = "second<br>text";
  d->aaccountHtmlText();
  EXPECT_EQ(lines(d), before);

  // Laying out again gives the old lines back to the pools first.
  d->base.LabelName = "div";
  // After 50 repeats there are still only the two lines of this text; lines that were added
  // without releasing the old ones would pile up to 100.
  for (int i = 0; i < 50; ++i) d->aaccountHtmlText();
  EXPECT_EQ(lines(d).size(), 2u);
}

// A run's own style string is asked first, then its owner element with the owner's classes and
// parents. The returned flag and the value written are separate answers, and the cases below check
// both.
TEST_F(RichTextTest, RunStyleGetters) {
  TFakePage page;
  page.classes["c1"]["line-height"] = "30";
  curPage = &page;
  PTDom parent = add("p1");
  parent->addCurStyle("font-underline", "1");
  PTDom owner = add("o1", "div", parent->FTreeNodeIndex);
  owner->addCurStyle("color", "blue");
  owner->addCurStyle("font-bold", "1");
  owner->addClassName("c1");

  TDivText run;
  // Packs the awkward forms into one string: a repeated key, blanks around names and values, mixed
  // case, an entry with two colons and a number with a unit.
  run.styleStr = "font-bold:1; font-bold:0;color : red;x:1:2; Size :14;font-size:14px";
  std::string s;
  float f = 0;
  // Starts as true so that the false expected below must really have been written.
  bool b = true;
  EXPECT_TRUE(run.getTextStyleBoolean(owner, "font-bold", b, true));
  EXPECT_FALSE(b);  // the last match wins
  EXPECT_TRUE(run.getTextStyleValue(owner, " COLOR ", s, true));
  EXPECT_EQ(s, "red");
  EXPECT_FALSE(run.getTextStyleValue(nullptr, "x", s, true));  // two colons: no match
  EXPECT_EQ(s, "");
  EXPECT_TRUE(run.getTextStyleNumber(owner, "size", f, 5, true));
  EXPECT_EQ(f, 14);
  // The key matches, so the answer is true, yet the value cannot be read as a number and the
  // default 5 is stored.
  EXPECT_TRUE(run.getTextStyleNumber(owner, "font-size", f, 5, true));
  EXPECT_EQ(f, 5);  // "14px" is no number

  // Without a match the owner element answers, and the result stays false.
  TDivText plain;
  EXPECT_FALSE(plain.getTextStyleValue(owner, "color", s, true));
  EXPECT_EQ(s, "blue");
  EXPECT_FALSE(plain.getTextStyleNumber(owner, "line-height", f, 9, true));
  EXPECT_EQ(f, 30);  // from the page's class
  EXPECT_FALSE(plain.getTextStyleNumber(owner, "missing", f, 9.5f, true));
  EXPECT_EQ(f, 9.5f);
  // With no match and no owner to ask, only the default is left.
  EXPECT_FALSE(plain.getTextStyleNumber(nullptr, "line-height", f, 7, true));
  EXPECT_EQ(f, 7);
  // An inherited "1" answers true but never sets the flag.
  EXPECT_TRUE(plain.getTextStyleBoolean(owner, "font-bold", b, true));
  EXPECT_FALSE(b);
  EXPECT_TRUE(plain.getTextStyleBoolean(owner, "font-underline", b, true));
  // The last argument allows the search to go on to the parent. The underline is set only there,
  // so without it the answer is false.
  EXPECT_FALSE(plain.getTextStyleBoolean(owner, "font-underline", b, false));
  EXPECT_FALSE(plain.getTextStyleBoolean(nullptr, "font-bold", b, true));
  EXPECT_FALSE(b);
}

}  // namespace
