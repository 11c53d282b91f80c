// Flex rows: the shorthand parser, base widths, grow and shrink, justify-content, wrapping,
// the row state and its diagnostic line, and the pass's plan cache against the rebuild of
// every plan for every item.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>

#include "page/model/box_model.h"
#include "page/model/flex_layout.h"
#include "page/model/kept_text_lines.h"
#include "page/model/layout_fixture.h"
#include "page/model/layout_read.h"
#include "page/model/text_fit.h"
#include "runtime/number_text.h"

namespace {

class FlexTest : public LayoutTest {
 protected:
  // The cache switches are process-wide, so a test that ends with one off, or stops at a failed
  // assertion, would change what later tests measure. Both are put back on before the base class
  // tears down.
  void TearDown() override {
    SetFlexPlanCacheEnabled(true);
    SetTextMeasureCacheEnabled(true);
    LayoutTest::TearDown();
  }
  // A flex container whose work area starts at x 10, y 20 and is `width` wide.
  PTDom row(const std::string& id, const std::string& width, TStyles extra = {}) {
    // Being absolute, several rows in one test all sit at the same place and never push each other
    // down, so each row's expected numbers can be worked out alone.
    PTDom c = el(id, "div", nullptr,
                 {{"display", "flex"}, {"position", "absolute"}, {"left", "10"}, {"top", "20"}, {"width", width.c_str()},
                  {"height", "300"}});
    for (const auto& [k, v] : extra) c->addCurStyle(k, v);
    return c;
  }
  // Reads the full areas the layout wrote, in the order given, so it means something only after a
  // layout. Lefts are page coordinates: an item at the start of a row() container reads 10, not 0.
  std::vector<float> lefts(std::initializer_list<PTDom> items) {
    std::vector<float> out;
    for (PTDom d : items) out.push_back(d->drawStyle.FFullArea.left);
    return out;
  }
  // The full area's width takes in the item's margin and padding, as the 68 in ContentBasedWidths
  // shows, so it can be larger than the width style.
  std::vector<float> widths(std::initializer_list<PTDom> items) {
    std::vector<float> out;
    for (PTDom d : items) out.push_back(d->drawStyle.FFullArea.width);
    return out;
  }
};

TEST_F(FlexTest, ParseTable) {
  // `base` is the length a percentage resolves against: "50%" of 400 gives a basis of 200, and
  // "calc(50%-10)" gives 190. The text is cut at spaces first, so the same calc written with
  // spaces becomes three separate pieces and its basis ends as 0.
  struct Case {
    const char* text;
    float base;
    float grow, shrink, basis;
    bool basisAuto;
  };
  // A piece that can't be read falls back instead of failing the parse. Alone, "abc" gives grow 1,
  // shrink 1 and basis 0, while in first place of several, as in "x 3", it gives grow 0. A single
  // number is a grow factor with basis 0. Pieces after the third are ignored, so "1 2 3 4" reads
  // as 1, 2 and 3.
  const Case cases[] = {
      {"", 0, 0, 1, 0, true},
      {" None ", 0, 0, 0, 0, true},
      {"AUTO", 0, 1, 1, 0, true},
      {"initial", 0, 0, 1, 0, true},
      {"2", 0, 2, 1, 0, false},
      {"100", 0, 100, 1, 0, false},  // '100px' after the style lookup
      {"50%", 400, 1, 1, 200, false},
      {"calc(50%-10)", 400, 1, 1, 190, false},
      {"calc(50% - 10)", 400, 0, 1, 0, false},  // three pieces, none readable
      {"abc", 400, 1, 1, 0, false},
      {"2 3", 0, 2, 3, 0, false},
      {"2  auto", 0, 2, 1, 0, true},
      {"2 30%", 400, 2, 1, 120, false},
      {"x 3", 0, 0, 3, 0, false},
      {"1 1 50%", 400, 1, 1, 200, false},
      {"2 x 10", 0, 2, 1, 10, false},
      {"x y Auto", 0, 0, 1, 0, true},
      {"1 2 3 4", 0, 1, 2, 3, false},
  };
  for (const Case& c : cases) {
    // A new spec for each row keeps a field the parser left alone from passing on the previous
    // row's value.
    TCssFlexSpec spec;
    EXPECT_TRUE(parseFlexText(c.text, c.base, spec)) << c.text;
    EXPECT_TRUE(spec.valid) << c.text;
    EXPECT_EQ(spec.grow, c.grow) << c.text;
    EXPECT_EQ(spec.shrink, c.shrink) << c.text;
    EXPECT_EQ(spec.basis, c.basis) << c.text;
    EXPECT_EQ(spec.basisAuto, c.basisAuto) << c.text;
  }
  // Unreadable pieces are handled quietly: none of the texts above may leave a line under this
  // tag.
  EXPECT_TRUE(lines("脚本用例").empty());
}

TEST_F(FlexTest, FlexTextFromTheLonghands) {
  // A "flex" text of its own wins over the longhands and comes back trimmed. Without one, the
  // three longhands are joined as grow, shrink, basis, with 0, 1 and auto standing in for those
  // not set. With none of them set the text stays empty, not "0 1 auto".
  struct Case {
    TStyles styles;
    const char* text;
  };
  const Case cases[] = {
      {{}, ""},
      {{{"flex", " 1 "}, {"flex-grow", "5"}}, "1"},
      {{{"flex-grow", "2"}}, "2 1 auto"},
      {{{"flex-shrink", "0"}}, "0 0 auto"},
      {{{"flex-basis", "40"}}, "0 1 40"},
  };
  int n = 0;
  for (const Case& c : cases) EXPECT_EQ(getFlexText(el("f" + std::to_string(++n), "div", nullptr, c.styles)), c.text);
}

TEST_F(FlexTest, JustifyContentOffsets) {
  // With 100 free, space-between over 3 items leaves 100 / 2 = 50 between them. Space-around over
  // 4 gives each 25, half of it (12.5) before the first. Space-evenly over 4 makes five equal gaps
  // of 20. Negative free space, a count of 0 and keywords that don't distribute give 0 for both.
  struct Case {
    const char* keyword;
    float freeSpace;
    int32_t count;
    float offset, gap;
  };
  const Case cases[] = {
      {"flex-start", 100, 2, 0, 0},     {"flex-end", 100, 2, 100, 0},   {" End ", 100, 2, 100, 0},
      {"center", 100, 2, 50, 0},        {"space-between", 100, 3, 0, 50}, {"space-between", 100, 1, 0, 0},
      {"space-around", 100, 4, 12.5, 25}, {"space-evenly", 100, 4, 20, 20}, {"stretch", 100, 2, 0, 0},
      {"center", -60, 2, 0, 0},         {"flex-end", -60, 2, 0, 0},     {"center", 100, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that both outputs are written in every case, also where the answer is
    // 0.
    float offset = -1, gap = -1;
    justifyContentOffsets(c.keyword, c.freeSpace, c.count, offset, gap);
    EXPECT_EQ(offset, c.offset) << c.keyword << " " << c.freeSpace << " " << c.count;
    EXPECT_EQ(gap, c.gap) << c.keyword << " " << c.freeSpace << " " << c.count;
  }
}

TEST_F(FlexTest, GrowAndShrink) {
  PTDom c = row("c", "300");
  PTDom a = el("a", "div", c, {{"flex", "1"}, {"height", "20"}});
  PTDom b = el("b", "div", c, {{"flex", "1"}, {"height", "20"}});
  PTDom d = el("d", "div", c, {{"flex", "1"}, {"height", "20"}});
  // Shrinking is weighted by base width. The items want 300 in a row of 240, so 60 must go: 40
  // from the 200 wide item and 20 from the 100 wide one, leaving 160 and 80. An equal split would
  // give 170 and 70.
  PTDom s = row("s", "240");
  PTDom s1 = el("s1", "div", s, {{"width", "200"}, {"height", "20"}});
  PTDom s2 = el("s2", "div", s, {{"width", "100"}, {"height", "20"}});
  // The free 303 is shared 100 to 1, so one part is 303 / 101 = 3 and the first item gets 300.
  // Were "100px" taken as a basis, the items would come out at 100 and 203.
  PTDom g = row("g", "303");
  PTDom g1 = el("g1", "div", g, {{"flex", "100px"}, {"height", "20"}});
  PTDom g2 = el("g2", "div", g, {{"flex", "1"}, {"height", "20"}});
  // The basis is half of 400, and the second item keeps its 50 because "none" neither grows nor
  // shrinks. That leaves 400 - 200 - 50 = 150, all of it for the only item with a grow factor.
  PTDom h = row("h", "400");
  PTDom h1 = el("h1", "div", h, {{"flex", "1 1 50%"}, {"height", "20"}});
  PTDom h2 = el("h2", "div", h, {{"flex", "none"}, {"width", "50"}, {"height", "20"}});
  layoutPage();
  EXPECT_EQ(widths({a, b, d}), (std::vector<float>{100, 100, 100}));
  EXPECT_EQ(lefts({a, b, d}), (std::vector<float>{10, 110, 210}));
  EXPECT_EQ(full(a).top, 20);
  EXPECT_EQ(widths({s1, s2}), (std::vector<float>{160, 80}));
  EXPECT_EQ(widths({g1, g2}), (std::vector<float>{300, 3})) << "'100px' is a grow factor of 100";
  EXPECT_EQ(widths({h1, h2}), (std::vector<float>{350, 50})) << "basis 200 grows by the whole free 150";
}

TEST_F(FlexTest, JustifyContentPlacesARow) {
  // Two items of 50 leave 200 free. Half of it goes in front, so the first starts at 10 + 100 =
  // 110 and the second at 160.
  PTDom center = row("c", "300", {{"justify-content", "center"}});
  PTDom c1 = el("c1", "div", center, {{"width", "50"}, {"height", "20"}});
  PTDom c2 = el("c2", "div", center, {{"width", "50"}, {"height", "20"}});
  // The whole free 200 goes between the two items: 10 + 50 + 200 = 260. With a single item there
  // is no gap to widen, so it stays at the row's start.
  PTDom between = row("b", "300", {{"justify-content", "space-between"}});
  PTDom b1 = el("b1", "div", between, {{"width", "50"}, {"height", "20"}});
  PTDom b2 = el("b2", "div", between, {{"width", "50"}, {"height", "20"}});
  PTDom single = row("one", "300", {{"justify-content", "space-between"}});
  PTDom o1 = el("o1", "div", single, {{"width", "50"}, {"height", "20"}});
  PTDom over = row("over", "300", {{"justify-content", "center"}});
  // The items need "none" here: with the default shrink factor of 1 they would shrink to 150 each,
  // fill the row exactly, and the negative free space this case is about (300 - 400 = -100) would
  // never arise.
  PTDom v1 = el("v1", "div", over, {{"flex", "none"}, {"width", "200"}, {"height", "20"}});
  PTDom v2 = el("v2", "div", over, {{"flex", "none"}, {"width", "200"}, {"height", "20"}});
  PTDom end = row("end", "300", {{"justify-content", "flex-end"}});
  PTDom e1 = el("e1", "div", end, {{"flex", "none"}, {"width", "200"}, {"height", "20"}});
  PTDom e2 = el("e2", "div", end, {{"flex", "none"}, {"width", "200"}, {"height", "20"}});
  layoutPage();
  EXPECT_EQ(lefts({c1, c2}), (std::vector<float>{110, 160}));
  EXPECT_EQ(lefts({b1, b2}), (std::vector<float>{10, 260}));
  EXPECT_EQ(lefts({o1}), (std::vector<float>{10}));
  EXPECT_EQ(lefts({v1, v2}), (std::vector<float>{10, 210})) << "negative free space never moves left of x0";
  EXPECT_EQ(lefts({e1, e2}), (std::vector<float>{10, 210}));
}

TEST_F(FlexTest, OwnJustifyContentComesBeforeTheComputedOne) {
  PTDom c = row("c", "300", {{"justify-content", "center"}});
  PTDom a = el("a", "div", c, {{"width", "100"}, {"height", "20"}});
  layoutPage();
  // Written after the layout, since a pass fills the draw style itself. The own style still says
  // center and the computed one now says flex-end, so the result tells which of them was read.
  c->drawStyle.FJustify_content = "flex-end";
  float x = 0, y = 0, w = 0, h = 0;
  // Called outside a pass, with the work area handed in as origin 10, 20 and size 300 by 300. The
  // own center keyword places the item at 10 + (300 - 100) / 2 = 110.
  accountFlexItem(a, c, 10, 20, 300, 300, "20", "", x, y, w, h);
  EXPECT_EQ(x, 110);
  // This removes every own style of the container, its width and display too. The next call still
  // works because the work area comes in as arguments, and it must not reuse the placement worked
  // out before: flex-end gives 10 + 200 = 210.
  c->clearCurStyle();
  accountFlexItem(a, c, 10, 20, 300, 300, "20", "", x, y, w, h);
  EXPECT_EQ(x, 210) << "without its own text the computed keyword counts";
}

TEST_F(FlexTest, WrappedRowsStackByTheTallestItem) {
  // Two items take 240 of the 300, and a third would need 360, so it opens a new row. That row
  // starts below the tallest item of the first one, at 20 + 40 = 60, not below the last one
  // placed.
  PTDom wrap = row("w", "300", {{"flex-wrap", "wrap"}});
  PTDom w1 = el("w1", "div", wrap, {{"flex", "none"}, {"width", "120"}, {"height", "30"}});
  PTDom w2 = el("w2", "div", wrap, {{"flex", "none"}, {"width", "120"}, {"height", "40"}});
  PTDom w3 = el("w3", "div", wrap, {{"flex", "none"}, {"width", "120"}, {"height", "10"}});
  PTDom no = row("n", "300", {{"flex-wrap", "wrap-reverse"}});
  PTDom n1 = el("n1", "div", no, {{"flex", "none"}, {"width", "120"}, {"height", "30"}});
  PTDom n2 = el("n2", "div", no, {{"flex", "none"}, {"width", "120"}, {"height", "40"}});
  PTDom n3 = el("n3", "div", no, {{"flex", "none"}, {"width", "120"}, {"height", "10"}});
  layoutPage();
  EXPECT_EQ(full(w1), (TAreaView{10, 20, 120, 30}));
  EXPECT_EQ(full(w2), (TAreaView{130, 20, 120, 40}));
  EXPECT_EQ(full(w3), (TAreaView{10, 60, 120, 10}));
  // The row state stays on the container after the pass and describes the last row: its top
  // measured from the work area (40, not the page's 60), whether the last item placed was first in
  // its row, and the tallest height in that row so far.
  EXPECT_EQ(wrap->drawStyle.FFlex_curTop, 40);
  EXPECT_TRUE(wrap->drawStyle.FFlex_FirstCol);
  EXPECT_EQ(wrap->drawStyle.FFlex_rowMaxHeight, 10);
  // Only "wrap" itself starts new rows. Here the third item stays on the line and runs to 370,
  // past the work area's end at 310, since "none" forbids shrinking.
  EXPECT_EQ(lefts({n1, n2, n3}), (std::vector<float>{10, 130, 250})) << "'wrap-reverse' does not wrap";
  EXPECT_EQ(full(n3).top, 20);
  EXPECT_FALSE(no->drawStyle.FFlex_FirstCol);
  EXPECT_EQ(no->drawStyle.FFlex_rowMaxHeight, 40);
}

TEST_F(FlexTest, ContentBasedWidths) {
  // Size 16: "abcd" measures 32 and is reported 34 wide.
  PTDom c = row("c", "600");
  // A percentage is not taken as the base width here: 50% of 600 would be 300, but the item comes
  // out as wide as its text, 34.
  PTDom half = el("half", "div", c, {{"width", "50%"}, {"height", "20"}, {"font-size", "16"}}, "abcd");
  // The width adds up as 34 for the text, 26 for the loading indicator, 5 of left margin and 3 of
  // right padding, 68 in all. The negative right margin takes nothing off. The loading value is
  // read without regard to case or surrounding spaces.
  PTDom loading = el("ld", "div", c,
                     {{"width", "auto"}, {"height", "20"}, {"font-size", "16"}, {"loading", " TRUE "},
                      {"margin-left", "5"}, {"padding-right", "3"}, {"margin-right", "-4"}},
                     "abcd");
  PTDom clicked = el("ck", "div", c, {{"width", "auto"}, {"height", "20"}, {"font-size", "16"}}, "abcd");
  // A click event alone brings the indicator's 26 as well, without a loading style: 34 + 26 = 60,
  // although the event is added after the element was built.
  clicked->addDomEvent("Click", 2, "save()");
  PTDom plain = el("pl", "div", c, {{"width", "auto"}, {"height", "20"}, {"font-size", "16"}}, "abcd");
  PTDom nested = el("ne", "div", c, {{"width", "auto"}, {"height", "20"}});
  // The nested item has no text of its own, so its width comes from its child: eight characters
  // measure 64 and are reported as 66. The absolute child beside it, 500 wide, counts for nothing.
  el("inner", "div", nested, {{"width", "auto"}, {"font-size", "16"}}, "abcdefgh");
  el("abs", "div", nested, {{"position", "absolute"}, {"width", "500"}});
  layoutPage();
  EXPECT_EQ(widths({half, loading, clicked, plain, nested}), (std::vector<float>{34, 68, 60, 34, 66}));
  EXPECT_TRUE(hasLoadingIndicator(loading));
  EXPECT_TRUE(hasLoadingIndicator(clicked));
  EXPECT_FALSE(hasLoadingIndicator(plain));
}

TEST_F(FlexTest, OutOfFlowChildrenAreInNoRow) {
  PTDom c = row("c", "300", {{"justify-content", "center"}});
  // An absolute child is placed from the container's work area: 10 + 5 = 15 and 20 + 5 = 25.
  // Neither it nor the hidden child uses up row space, so the remaining item is centred as if
  // alone, at 10 + (300 - 50) / 2 = 135.
  PTDom abs = el("abs", "div", c, {{"position", "absolute"}, {"left", "5"}, {"top", "5"}, {"width", "40"},
                                   {"height", "10"}});
  PTDom hidden = el("hid", "div", c, {{"display", "none"}, {"width", "40"}});
  PTDom b = el("b", "div", c, {{"width", "50"}, {"height", "20"}});
  layoutPage();
  EXPECT_EQ(full(abs), (TAreaView{15, 25, 40, 10}));
  EXPECT_EQ(full(hidden), (TAreaView{0, 0, 0, 0}));
  EXPECT_EQ(full(b).left, 135);
  // None of these starting values is a possible answer, so the check shows that all four outputs
  // are written even for an item that has no place in the row.
  float x = -1, y = -1, w = -1, h = -1;
  accountFlexItem(abs, c, 10, 20, 300, 300, "", "", x, y, w, h);
  EXPECT_EQ((TAreaView{x, y, w, h}), (TAreaView{10, 20, 0, 0})) << "an item not in the plan keeps the origin";
}

TEST_F(FlexTest, ItemLineAndRowState) {
  PTDom c = row("c", "300", {{"flex-wrap", "wrap"}});
  // Only the first two ids appear in the expected lines; "other" takes part in the row but must
  // leave no line. The widths 200 and 150 exceed 300 together, so the second item starts a row at
  // 20 + 30.5 = 50.5.
  el("d_dim_a", "div", c, {{"flex", "none"}, {"width", "200"}, {"height", "30.5"}});
  el("d_number", "div", c, {{"flex", "none"}, {"width", "150"}, {"height", "auto"}, {"font-size", "16"}}, "x");
  el("other", "div", c, {{"width", "10"}, {"height", "5"}});
  layoutPage();
  EXPECT_EQ(lines("document_fill"),
            (std::vector<std::string>{
                "flex子项 id=d_dim_a disp=block flex=none top=20 left=10 w=200 h=30.5 curTop=0 rowMax=30.5 pW=300",
                "flex子项 id=d_number disp=block flex=none top=50.5 left=10 w=150 h=0 curTop=30.5 rowMax=0 pW=300"}));
  // The diagnostic line for the auto-height item is written before its content height is known,
  // which is why it shows h=0 and rowMax=0. Its text then raises the value to 20, and the last
  // item, 5 high, does not lower it.
  EXPECT_EQ(c->drawStyle.FFlex_rowMaxHeight, 20) << "auto heights raise the row's tallest";
}

// ---- the plan cache against the literal rebuild ----

// A small deterministic generator (the same numbers on every platform).
class TRng {
 public:
  explicit TRng(uint32_t seed) : FState(seed) {}
  // Returns a number from 0 to n - 1; n must not be 0, as it is a divisor. The state wraps modulo
  // 2^32, which unsigned arithmetic defines, so a seed gives one fixed sequence.
  uint32_t next(uint32_t n) {
    FState = FState * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after very few steps, so they are dropped before the
    // remainder is taken.
    return (FState >> 8) % n;
  }

 private:
  uint32_t FState;
};

class FlexPlanCacheTest : public FlexTest {
 protected:
  // Each call uses exactly one draw, whatever it returns, and the list must not be empty. An
  // option written twice is twice as likely: the empty flex text in addItems comes up in 2 of 8
  // cases.
  std::string pick(TRng& rng, std::initializer_list<const char*> options) {
    return *(options.begin() + rng.next(uint32_t(options.size())));
  }
  std::string words(TRng& rng) {
    static const char* const kWords[] = {"凭证", "ledger", "银行存款", "a", "total 12.50", "科目", "x<br>y"};
    std::string out;
    // The count, 1 to 6, is drawn once, before the loop, and the draws inside pick the words. The
    // 7 must stay equal to the number of entries in kWords.
    for (uint32_t i = 0, n = 1 + rng.next(6); i < n; ++i) out += std::string(i ? " " : "") + kWords[rng.next(7)];
    return out;
  }
  // Twin pages are equal only because both make the same draws in the same order. A new draw
  // anywhere in here changes everything generated after it, for every seed; the prefix must never
  // influence the draws.
  void addItems(TRng& rng, PTDom container, const std::string& prefix, int depth) {
    for (uint32_t i = 0, n = 2 + rng.next(7); i < n; ++i) {
      const std::string id = prefix + "_" + std::to_string(i);
      PTDom item = el(id, "div", container, {});
      item->addCurStyle("flex", pick(rng, {"", "", "1", "2 1 auto", "0 0 auto", "1 1 40%", "none", "3"}));
      item->addCurStyle("width", pick(rng, {"", "auto", "auto", "80", "50%", "120"}));
      item->addCurStyle("height", pick(rng, {"auto", "auto", "24", "40%"}));
      item->addCurStyle("padding", pick(rng, {"", "2", "3 5", "1 2 3 4"}));
      item->addCurStyle("margin", pick(rng, {"", "1", "0 4"}));
      item->addCurStyle("font-size", pick(rng, {"8", "12", "16"}));
      if (rng.next(5) == 0) item->addCurStyle("loading", "1");
      if (rng.next(6) == 0) item->addCurStyle("position", "absolute");
      if (rng.next(8) == 0) item->addCurStyle("display", "none");
      item->htmltext = rng.next(4) == 0 ? "" : words(rng);
      // Containers are built at depths 0, 1 and 2, so at most three flex rows lie inside one
      // another and the recursion ends. An item that doesn't get an inner row gets a plain text
      // child half of the time.
      if (depth < 2 && rng.next(3) == 0) {
        PTDom inner = el(id + "_in", "div", item,
                         {{"display", "flex"}, {"width", "auto"}, {"height", "auto"},
                          {"flex-wrap", rng.next(2) ? "wrap" : "nowrap"}});
        addItems(rng, inner, id + "_in", depth + 1);
      } else if (rng.next(2) == 0) {
        el(id + "_txt", "div", item, {{"width", "auto"}, {"height", "auto"}}, words(rng));
      }
    }
  }
  // The top element is absolute at 0, 0, so a page's boxes don't depend on pages built earlier in
  // the same test. The seed alone decides the content, and the prefix only names the elements.
  PTDom makePage(uint32_t seed, const std::string& prefix) {
    TRng rng(seed);
    PTDom top = el(prefix, "div", nullptr,
                   {{"position", "absolute"}, {"left", "0"}, {"top", "0"}, {"width", "780"}, {"height", "auto"}});
    for (int k = 0; k < 3; ++k) {
      PTDom c = el(prefix + std::to_string(k), "div", top, {{"display", "flex"}, {"height", "auto"}});
      c->addCurStyle("width", pick(rng, {"auto", "300", "50%"}));
      c->addCurStyle("flex-wrap", pick(rng, {"wrap", "nowrap", "wrap"}));
      c->addCurStyle("justify-content", pick(rng, {"flex-start", "center", "space-between", "space-evenly"}));
      addItems(rng, c, prefix + std::to_string(k), 0);
    }
    return top;
  }
  static std::string num(float v) { return FloatToText15(v); }
  static void dumpArea(std::ostringstream& out, const TDomStyleArea& a) {
    out << num(a.left) << "," << num(a.top) << "," << num(a.width) << "," << num(a.height) << "," << num(a.right)
        << "," << num(a.bottom) << " ";
  }
  // Everything the layout wrote, element by element in tree order; ids without their prefix.
  void dump(PTDom d, std::vector<std::string>& out) {
    // One text line for each element, appended to `out` without clearing it. Comparing these texts
    // shows at once which box, row state or text line differs.
    std::ostringstream s;
    const TDomStyle& st = d->drawStyle;
    // Only the first character of the id is dropped. Twin pages must therefore have prefixes that
    // differ in that character and nowhere else, such as "c7" and "l7", or every line would
    // differ.
    s << d->base.ID.substr(1) << " " << st.FDisplay << " " << st.Fflex << " ";
    dumpArea(s, st.FFullArea);
    dumpArea(s, st.FShowArea);
    dumpArea(s, st.FWorkArea);
    s << num(st.FFlex_curTop) << " " << num(st.FFlex_rowMaxHeight) << " " << st.FFlex_FirstCol << " |";
    for (int32_t i = 0; i < d->textShow.data.size(); ++i) {
      PTDivTextCodeShowLine line = d->textShow.data.at(i);
      s << " [" << num(line->top) << " " << num(line->maxLineHeigh) << " " << num(line->total_text_width);
      for (int32_t k = 0; k < line->lines.size(); ++k) s << " " << line->lines.at(k)->text;
      s << "]";
    }
    out.push_back(s.str());
    // Children follow their parent directly, so equal indexes in two dumps mean the same element
    // as long as both trees have the same shape.
    for (int32_t child : g_domTree.childIndexes(d->FTreeNodeIndex)) dump(g_domTree.domInTree(child), out);
  }
};

TEST_F(FlexPlanCacheTest, CachedPlansEqualTheLiteralRebuild) {
  layoutPage();  // the root's areas
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    PTDom cached = makePage(seed, "c" + std::to_string(seed));
    PTDom literal = makePage(seed, "l" + std::to_string(seed));
    // Only the plan cache is switched between the twins; the text measuring cache keeps its
    // setting for both. A difference can thus come only from reusing plans.
    SetFlexPlanCacheEnabled(true);
    layout(cached);
    SetFlexPlanCacheEnabled(false);
    layout(literal);
    std::vector<std::string> a, b;
    dump(cached, a);
    dump(literal, b);
    // The sizes must agree before the loop, which indexes both dumps by the length of the first.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << "seed " << seed;
  }
}

// Long wrapping rows of items of mixed heights, laid out twice so that the second pass starts
// from the first one's heights: the row tops the pass carries from item to item equal the
// literal sums over every earlier row.
TEST_F(FlexPlanCacheTest, ManyWrappedRowsEqualTheLiteralSums) {
  layoutPage();
  auto build = [this](uint32_t seed, const std::string& prefix) {
    TRng rng(seed);
    PTDom top = el(prefix, "div", nullptr,
                   {{"position", "absolute"}, {"left", "0"}, {"top", "0"}, {"width", "600"}, {"height", "auto"}});
    PTDom c = el(prefix + "c", "div", top,
                 {{"display", "flex"}, {"flex-wrap", "wrap"}, {"width", "auto"}, {"height", "auto"}});
    c->addCurStyle("justify-content", pick(rng, {"flex-start", "center", "space-between"}));
    // Seventy items make rows enough for an error in the carried row top to add up. The hidden and
    // absolute ones among them must be passed over without moving it.
    for (int i = 0; i < 70; ++i) {
      PTDom item = el(prefix + "_" + std::to_string(i), "div", c, {});
      item->addCurStyle("width", pick(rng, {"", "70", "130", "45%"}));
      item->addCurStyle("height", pick(rng, {"auto", "auto", "18", "31"}));
      item->addCurStyle("font-size", pick(rng, {"8", "12", "16"}));
      if (rng.next(9) == 0) item->addCurStyle("display", "none");
      if (rng.next(11) == 0) item->addCurStyle("position", "absolute");
      item->htmltext = rng.next(3) == 0 ? "" : words(rng);
    }
    return top;
  };
  for (uint32_t seed = 21; seed <= 22; ++seed) {
    PTDom cached = build(seed, "c" + std::to_string(seed));
    PTDom literal = build(seed, "l" + std::to_string(seed));
    // In the second pass auto heights start from the boxes the first one left, not from nothing.
    // The same two pages are therefore laid out again instead of being built anew.
    for (int pass = 0; pass < 2; ++pass) {
      SetFlexPlanCacheEnabled(true);
      layout(cached);
      SetFlexPlanCacheEnabled(false);
      layout(literal);
      std::vector<std::string> a, b;
      dump(cached, a);
      dump(literal, b);
      ASSERT_EQ(a.size(), b.size());
      for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << "seed " << seed << " pass " << pass;
    }
    SetFlexPlanCacheEnabled(true);
    // Guards the comparison itself: if the items had ended up in a row or two, both ways of
    // finding the row tops would agree without proving much.
    EXPECT_GT(cached->drawStyle.FFullArea.height, 200) << "many rows";
  }
}

TEST_F(FlexPlanCacheTest, APassMeasuresEachItemsContentOnce) {
  auto build = [this](const std::string& prefix) {
    PTDom c = row(prefix, "700");
    for (int i = 0; i < 12; ++i) el(prefix + std::to_string(i), "div", c, {{"height", "10"}}, "content text");
    return c;
  };
  PTDom cached = build("c");
  PTDom literal = build("l");
  // With this cache on, repeated measuring of the same text would not reach the engine, and the
  // rebuild would look as cheap as the cached plan.
  SetTextMeasureCacheEnabled(false);  // the plan cache's own saving
  // Both containers are laid out once beforehand, so the two counted passes are both repeats and
  // start alike.
  layoutPage();
  text.engine().clearCalls();
  layout(cached);
  const size_t withCache = text.engine().calls().size();
  SetFlexPlanCacheEnabled(false);
  text.engine().clearCalls();
  layout(literal);
  const size_t rebuilt = text.engine().calls().size();
  // Rebuilding the plan of 12 items for each of the 12 measures content about 144 times, against
  // 12 with one kept plan. The factor of 4 leaves room for calls that both passes make anyway.
  EXPECT_LT(withCache * 4, rebuilt) << withCache << " against " << rebuilt;
}

}  // namespace

// ---- every cache of the pass against the uncached pass ----

class PassCachesTest : public FlexPlanCacheTest {
 protected:
  // Looks the child up by its position at the time of the call, so positions shift after a
  // deletion. A position past the last child throws instead of returning something wrong.
  static PTDom child(PTDom d, size_t i) {
    return g_domTree.domInTree(g_domTree.childIndexes(d->FTreeNodeIndex).at(i));
  }
  // An element's own style, changed in place or added.
  static void setStyle(PTDom d, const char* key, const char* value) {
    PTStyle s;
    // An existing entry has its value overwritten through the pointer, with no entry added or
    // removed. Edits of this kind test whether a cache notices a changed value and not just a
    // changed list.
    if (d->getCurStyle(key, s))
      s->code_value = value;
    else
      d->addCurStyle(key, value);
  }
  // The base class restores only two of the four switches, so all four are turned on here first.
  void TearDown() override {
    setPassCaches(true);
    FlexPlanCacheTest::TearDown();
  }
  // The four switches move together, so a page laid out with them off is the plain reference.
  // Leaving one out would let both twins share that cache and hide its errors.
  static void setPassCaches(bool on) {
    SetFlexPlanCacheEnabled(on);
    SetTextMeasureCacheEnabled(on);
    SetStyleLookupCacheEnabled(on);
    SetKeptTextLinesEnabled(on);
  }
  // Lays kept out with the pass caches and fresh without: every box, line and draw style
  // must be alike.
  void expectLaidOutAlike(PTDom kept, PTDom fresh, const std::string& when) {
    // The kept page is laid out with whatever earlier passes left on it, while the fresh page has
    // everything worked out again. The switches are left off on return.
    setPassCaches(true);
    layout(kept);
    setPassCaches(false);
    layout(fresh);
    std::vector<std::string> a, b;
    dump(kept, a);
    dump(fresh, b);
    // A failed assertion only leaves this helper. Callers wrap it in ASSERT_NO_FATAL_FAILURE so
    // that the test stops too and later edits don't run on pages that already differ.
    ASSERT_EQ(a.size(), b.size()) << when;
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << when;
  }
  using TBuild = PTDom (PassCachesTest::*)(uint32_t seed, const std::string& prefix);

 public:

  // The benchmark's page: sections of a text, an input with a title, a list, a button, a
  // flex row of texts and a nested div; fonts, classes and texts vary with the seed.
  PTDom sections(uint32_t seed, const std::string& p) {
    // The texts vary in script and length, and two carry markup: a span that changes the font in
    // mid-line and a forced break. Line layout thus can't treat a text as one run in one font.
    static const char* const kTexts[] = {
        "本月凭证已全部审核，银行存款余额与对账单一致。",
        "Vouchers for January were posted and numbered; the trial balance agrees.",
        "应收账款<span style=\"color:#c00000;font-bold:1;font-size:16\">逾期 30 天</span>以上的客户共 12 家",
        "管理费用 — 办公用品 1,280.00 元<br>合计",
    };
    TRng rng(seed);
    PTDom top = el(p, "div", nullptr,
                   {{"position", "absolute"}, {"left", "0"}, {"top", "0"}, {"width", "760"}, {"height", "auto"},
                    {"padding", "8"}});
    top->addCurStyle("font-size", pick(rng, {"12", "16"}));
    for (int s = 0; s < 12; ++s) {
      const std::string id = p + "s" + std::to_string(s);
      PTDom section = el(id, "div", top, {{"width", "auto"}, {"height", "auto"}, {"padding", "4"}, {"margin", "2 0"}});
      if (rng.next(3) == 0) section->addClassName("strong");
      if (rng.next(4) == 0) section->addCurStyle("font-size", pick(rng, {"8", "12", "16"}));
      // A percentage resolved for each asking element means that a value found once on the section
      // can't serve all the elements below it.
      if (rng.next(3) == 0) section->addCurStyle("line-height", "calc(10% + 14)");  // of the asker's height
      // The same text goes into the section's first block and into the nested block further down,
      // whose width differs. Lines laid out for one must not be handed to the other just because
      // the texts match.
      const std::string text = kTexts[rng.next(4)];
      el(id + "t", "div", section, {{"width", "auto"}, {"height", "auto"}}, text);
      el(id + "i", "input", section, {{"width", "auto"}, {"height", "28"}, {"title", "往来单位"}, {"clear-ico", "1"}});
      el(id + "l", "list", section, {{"width", "200"}, {"height", "100"}, {"cbi-height", "24"}});
      el(id + "b", "button", section, {{"width", "80"}, {"height", "28"}, {"b-ico", "save"}});
      PTDom row = el(id + "r", "div", section, {{"display", "flex"}, {"width", "auto"}, {"height", "auto"}});
      row->addCurStyle("flex-wrap", pick(rng, {"wrap", "nowrap"}));
      for (int i = 0; i < 4; ++i)
        el(id + "r" + std::to_string(i), "div", row, {{"flex", pick(rng, {"1", "", "0 0 auto"}).c_str()},
                                                     {"height", "auto"}}, kTexts[rng.next(4)]);
      PTDom nested = el(id + "n", "div", section, {{"width", "auto"}, {"height", "auto"}, {"padding", "2 6"}});
      // The string returned by pick is a temporary that lives until the end of this statement, so
      // the pointer from c_str() stays valid throughout the call to el.
      el(id + "nt", "div", nested, {{"width", pick(rng, {"80%", "auto", "120"}).c_str()}, {"height", "auto"}}, text);
    }
    return top;
  }
  // Cards nested four deep, the font set at the top only.
  PTDom nestedCards(uint32_t seed, const std::string& p) {
    TRng rng(seed);
    PTDom top = el(p, "div", nullptr,
                   {{"position", "absolute"}, {"left", "0"}, {"top", "0"}, {"width", "700"}, {"height", "auto"}});
    top->addCurStyle("font-size", pick(rng, {"12", "16"}));
    for (int c = 0; c < 40; ++c) {
      // Every card starts again at the top, and each step down makes the new element the next
      // parent. This gives 40 separate chains of four, where the innermost element reaches the
      // font size only through all its ancestors.
      PTDom parent = top;
      for (int depth = 0; depth < 4; ++depth) {
        const std::string id = p + std::to_string(c) + "_" + std::to_string(depth);
        parent = el(id, "div", parent, {{"width", "auto"}, {"height", "auto"}, {"padding", "2"}}, words(rng));
        if (rng.next(3) == 0) parent->addClassName("strong");
      }
    }
    return top;
  }
  // One parent of many text blocks.
  PTDom flatBlocks(uint32_t seed, const std::string& p) {
    TRng rng(seed);
    PTDom top = el(p, "div", nullptr,
                   {{"position", "absolute"}, {"left", "0"}, {"top", "0"}, {"width", "500"}, {"height", "auto"}});
    for (int i = 0; i < 200; ++i) {
      PTDom d = el(p + std::to_string(i), "div", top, {{"width", "auto"}, {"height", "auto"}}, words(rng));
      // The two draws are independent, so one block can be both relative and hidden. Hidden blocks
      // must not leave a gap in the stack.
      if (rng.next(5) == 0) d->addCurStyle("position", "relative");
      if (rng.next(7) == 0) d->addCurStyle("display", "none");
    }
    return top;
  }
  // One wrapping flex container of content-sized items.
  PTDom flexWrap(uint32_t seed, const std::string& p) {
    TRng rng(seed);
    PTDom top = el(p, "div", nullptr,
                   {{"position", "absolute"}, {"left", "0"}, {"top", "0"}, {"width", "640"}, {"height", "auto"}});
    PTDom c = el(p + "c", "div", top, {{"display", "flex"}, {"flex-wrap", "wrap"}, {"width", "auto"}, {"height", "auto"}});
    // No item has a width, so each is as wide as its content. That is the case where planning a
    // row needs the most measuring, at three font sizes.
    for (int i = 0; i < 60; ++i)
      el(p + "_" + std::to_string(i), "div", c, {{"height", "auto"}, {"font-size", pick(rng, {"8", "12", "16"}).c_str()}},
         words(rng));
    return top;
  }
};

TEST_F(PassCachesTest, EveryBoxEqualsTheUncachedPass) {
  page.classes["strong"] = {{"font-bold", "1"}, {"font-size", "16"}, {"color", "#333"}};
  layoutPage();
  // The builders are public because a test class derived from PassCachesTest may not form a
  // pointer to a protected member through the base class's name.
  const std::pair<const char*, TBuild> shapes[] = {{"sections", &PassCachesTest::sections},
                                                   {"nested", &PassCachesTest::nestedCards},
                                                   {"flat", &PassCachesTest::flatBlocks},
                                                   {"flex", &PassCachesTest::flexWrap}};
  for (const auto& [name, build] : shapes) {
    for (uint32_t seed = 1; seed <= 2; ++seed) {
      const std::string tag = std::string(name).substr(0, 2) + std::to_string(seed);
      PTDom cached = (this->*build)(seed, "c" + tag);
      PTDom literal = (this->*build)(seed, "l" + tag);
      // The first pass fills the caches from a new page, and the second may reuse what is kept. A
      // cache that is right only when empty would pass the first and fail here.
      for (int pass = 0; pass < 2; ++pass) {  // the second from the first one's boxes
        setPassCaches(true);
        layout(cached);
        setPassCaches(false);
        layout(literal);
        std::vector<std::string> a, b;
        dump(cached, a);
        dump(literal, b);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << name << " seed " << seed << " pass " << pass;
      }
    }
  }
}

// Lines kept from the last layout may be reused only while the element's text, width and
// font, and the lines it holds, are what they were laid out from. Each edit, made alike to
// both pages, must show in the kept page's next layout exactly as in the fresh page's.
TEST_F(PassCachesTest, KeptLinesFollowEveryEditThatChangesThem) {
  page.classes["strong"] = {{"font-bold", "1"}, {"font-size", "16"}, {"color", "#333"}};
  layoutPage();
  PTDom kept = sections(3, "kse");
  PTDom fresh = sections(3, "fse");
  // Relies on sections() adding the text block as the first child of each section; another child
  // order there would send these edits to the wrong element.
  auto text = [&](PTDom top, size_t section) { return child(child(top, section), 0); };  // a section's text block
  // Edits pile up and are never undone, so their order matters: "text back" needs the block
  // emptied just before. "none" comes first and gives the kept page its first set of lines. "lines
  // cleared" changes neither text, width nor font, so it is caught only if the held lines
  // themselves are checked. The class edit reaches both pages at once and is harmless to repeat.
  const std::pair<const char*, std::function<void(PTDom)>> edits[] = {
      {"none", [](PTDom) {}},
      {"text", [&](PTDom top) { text(top, 0)->htmltext = "改过的文字 changed<br>and a second line"; }},
      {"own font size", [&](PTDom top) { setStyle(text(top, 1), "font-size", "16"); }},
      {"font size of the page", [&](PTDom top) { setStyle(top, "font-size", "8"); }},
      {"font-bold of a class", [&](PTDom) { page.classes["strong"]["font-bold"] = "0"; }},
      {"width", [&](PTDom top) { setStyle(top, "width", "430"); }},
      {"width of a text block", [&](PTDom top) { setStyle(text(top, 2), "width", "90"); }},
      {"lines cleared", [&](PTDom top) { text(top, 3)->textShow.initClear(); }},
      {"text emptied", [&](PTDom top) { text(top, 4)->htmltext.clear(); }},
      {"text back", [&](PTDom top) { text(top, 4)->htmltext = "管理费用 — 办公用品"; }},
  };
  for (const auto& [name, edit] : edits) {
    edit(kept);
    edit(fresh);
    ASSERT_NO_FATAL_FAILURE(expectLaidOutAlike(kept, fresh, std::string("after the edit: ") + name));
  }
}

// Deleted elements give their records and tree slots to the elements added after them:
// lines kept for a deleted element must neither serve nor outlive it.
TEST_F(PassCachesTest, KeptLinesDieWithTheirElementAndServeNoSuccessor) {
  layoutPage();
  auto build = [this](const std::string& p) {
    PTDom top = el(p, "div", nullptr,
                   {{"position", "absolute"}, {"left", "0"}, {"top", "0"}, {"width", "300"}, {"height", "auto"}});
    for (int i = 0; i < 6; ++i)
      el(p + std::to_string(i), "div", top, {{"width", "auto"}, {"height", "auto"}}, "凭证 ledger " + std::to_string(i));
    return top;
  };
  PTDom kept = build("kdi");
  PTDom fresh = build("fdi");
  // Each round deletes two text blocks and adds two; a successor may bring the same text.
  const std::pair<const char*, const char*> rounds[] = {
      {"银行存款 a much longer text that wraps over several lines", "x<br>y"},
      {"凭证 ledger 0", "凭证 ledger 1"},
      {"", "科目"},
      {"凭证 ledger 1", "凭证 ledger 0"},
  };
  // Numbers the ids of added elements. It advances only after both pages are edited, so the twins
  // get matching ids and no id comes up twice.
  int added = 0;
  auto edit = [&](PTDom top, const std::string& p, const char* first, const char* second) {
    // Position 1 goes before position 0, because deleting the first child would move the second
    // one into its place.
    g_domTree.deleteChildNodeAndSelf(child(top, 1)->FTreeNodeIndex);
    g_domTree.deleteChildNodeAndSelf(child(top, 0)->FTreeNodeIndex);
    el(p + "n" + std::to_string(added), "div", top, {{"width", "auto"}, {"height", "auto"}}, first);
    el(p + "n" + std::to_string(added + 1), "div", top, {{"width", "auto"}, {"height", "auto"}}, second);
  };
  for (const auto& [first, second] : rounds) {
    // Both pages are laid out before the edit so that the blocks about to be deleted do hold
    // lines. Without this the first round would have nothing stale to pass on to a successor.
    setPassCaches(true);
    layout(kept);
    setPassCaches(false);
    layout(fresh);
    edit(kept, "kdi", first, second);
    edit(fresh, "fdi", first, second);
    added += 2;
    ASSERT_NO_FATAL_FAILURE(
        expectLaidOutAlike(kept, fresh, std::string("after adding ") + first + " / " + second));
  }
  // The kept page has just been laid out with the caches on, so its blocks are deleted while lines
  // are still kept for them.
  g_domTree.deleteChildNodeAndSelf(kept->FTreeNodeIndex);
  g_domTree.deleteChildNodeAndSelf(fresh->FTreeNodeIndex);
}

// A pass keeps its flex plans' storage for the next pass, but no plan: each edit, made alike
// to both pages, must show in the kept page's next layout as in the uncached page's.
TEST_F(PassCachesTest, FlexPlansFollowEveryEditBetweenPasses) {
  layoutPage();
  PTDom kept = flexWrap(4, "kfe");
  PTDom fresh = flexWrap(4, "ffe");
  // flexWrap() gives the page one child, the wrapping container, so position 0 is that container
  // even after a second row has been appended.
  auto row = [](PTDom top) { return child(top, 0); };
  int added = 0;
  const std::pair<const char*, std::function<void(PTDom)>> edits[] = {
      {"none", [](PTDom) {}},
      {"an item's flex", [&](PTDom top) { setStyle(child(row(top), 3), "flex", "1 0 120"); }},
      {"an item's width", [&](PTDom top) { setStyle(child(row(top), 5), "width", "210"); }},
      {"an item hidden", [&](PTDom top) { setStyle(child(row(top), 0), "display", "none"); }},
      {"no wrap", [&](PTDom top) { setStyle(row(top), "flex-wrap", "nowrap"); }},
      {"wrap again", [&](PTDom top) { setStyle(row(top), "flex-wrap", "wrap"); }},
      {"the page narrower", [&](PTDom top) { setStyle(top, "width", "410"); }},
      {"items deleted",
       [&](PTDom top) {
         // The later child is deleted first, since removing position 1 would shift the item at 2
         // down to 1.
         g_domTree.deleteChildNodeAndSelf(child(row(top), 2)->FTreeNodeIndex);
         g_domTree.deleteChildNodeAndSelf(child(row(top), 1)->FTreeNodeIndex);
       }},
      {"items added",
       [&](PTDom top) {
         for (int i = 0; i < 3; ++i)
           el(top->base.ID + "n" + std::to_string(added + i), "div", row(top), {{"height", "auto"}, {"flex", "1"}},
              "新增 item " + std::to_string(i));
       }},
      {"a second flex row", [&](PTDom top) {
         PTDom r = el(top->base.ID + "r" + std::to_string(added), "div", top,
                      {{"display", "flex"}, {"width", "auto"}, {"height", "auto"}});
         for (int i = 0; i < 4; ++i)
           el(top->base.ID + "ri" + std::to_string(added + i), "div", r, {{"height", "auto"}}, "凭证 " + std::to_string(i));
       }},
  };
  for (const auto& [name, edit] : edits) {
    edit(kept);
    edit(fresh);
    // Steps by 4 because the second flex row uses four numbers, the most any edit takes, so ids
    // stay unique. The step comes after both edits, which keeps the twins' ids alike.
    added += 4;
    ASSERT_NO_FATAL_FAILURE(expectLaidOutAlike(kept, fresh, std::string("after the edit: ") + name));
  }
  g_domTree.deleteChildNodeAndSelf(kept->FTreeNodeIndex);
  g_domTree.deleteChildNodeAndSelf(fresh->FTreeNodeIndex);
}

namespace {
// Every style the pass reads for paint and controls, set on the element, on an ancestor
// (inherited keys), through a class, or nowhere.
class PassStylesTest : public PassCachesTest {
 protected:
  PTDom controls(uint32_t seed, const std::string& p) {
    TRng rng(seed);
    // The keys set here, such as cursor and title-color, are looked for by elements further down,
    // so the sections below test lookups that climb to an ancestor.
    PTDom top = el(p, "div", nullptr,
                   {{"position", "absolute"}, {"left", "0"}, {"top", "0"}, {"width", "760"}, {"height", "auto"},
                    {"cursor", "pointer"}, {"cbi-font-color", "#0a0"}, {"title-color", "#00f"}, {"b-ico-size", "15"},
                    {"read-only", "1"}, {"left-ico-color", "#f0f"}, {"item-size", "14"}});
    for (int s = 0; s < 6; ++s) {
      const std::string id = p + "s" + std::to_string(s);
      PTDom section = el(id, "div", top, {{"width", "auto"}, {"height", "auto"}});
      // Key and value are drawn separately, so some pairs make little sense, such as a z-index of
      // "5 2". Both passes must then read the odd value in the same way. The border and background
      // line below works likewise.
      section->addCurStyle(pick(rng, {"padding", "padding-left", "margin-top", "z-index"}), pick(rng, {"3", "5 2"}));
      section->addCurStyle(pick(rng, {"border", "border-left", "border-radius", "background-color"}),
                           pick(rng, {"1 solid #c00", "4", "#eee", "2 dash red"}));
      if (rng.next(3) == 0) section->addClassName("framed");
      // The children of a section stand in a fixed order: text 0, input 1, list 2, button 3. The
      // edits in the test below address them by these positions.
      el(id + "t", "div", section,
         {{"width", "auto"}, {"height", "auto"}, {"background-over-color", "#ddd"}, {"hint", "提示"},
          {"border-top-left-radius", pick(rng, {"2", "6"}).c_str()}, {"overflow-y", pick(rng, {"", "auto"}).c_str()}},
         "往来单位 " + std::to_string(s));
      PTDom input = el(id + "i", "input", section,
                       {{"width", "auto"}, {"height", "28"}, {"title", "科目"}, {"clear-ico", "1"},
                        {"placeholder", "请输入"}, {"data-ico", pick(rng, {"", "1"}).c_str()}});
      input->addCurStyle(pick(rng, {"item-colorover", "com-but-color", "title-width", "data-type"}),
                         pick(rng, {"#123", "combobox", "60"}));
      if (rng.next(2) == 0) input->addClassName("framed");
      el(id + "l", "list", section,
         {{"width", "200"}, {"height", "100"}, {"cbi-height", pick(rng, {"20", "30"}).c_str()},
          {"cbi-background-over-color", "#eef"}});
      el(id + "b", "button", section,
         {{"width", "80"}, {"height", "28"}, {"b-ico", "save"}, {"disabled", pick(rng, {"", "true"}).c_str()}});
    }
    return top;
  }
  // Every element's draw style and repaint flag, the cached page's against the literal one's.
  static void expectSameStyles(PTDom cached, PTDom literal, const std::string& when) {
    const std::vector<int32_t> a = g_domTree.childIndexes(cached->FTreeNodeIndex);
    const std::vector<int32_t> b = g_domTree.childIndexes(literal->FTreeNodeIndex);
    ASSERT_EQ(a.size(), b.size()) << when;
    // The draw styles are compared as a whole, so a field added to them is covered if their
    // equality operator knows it. Both are printed on failure, as the comparison itself only says
    // yes or no.
    EXPECT_TRUE(cached->drawStyle == literal->drawStyle)
        << when << " at " << cached->base.ID << "\n" << cached->drawStyle.asString() << "\nagainst\n"
        << literal->drawStyle.asString();
    // This flag lies on the element and not in its draw style, so the comparison above would miss
    // it.
    EXPECT_EQ(cached->mouseMoveNeedRepaint, literal->mouseMoveNeedRepaint) << when << " at " << cached->base.ID;
    for (size_t i = 0; i < a.size(); ++i)
      expectSameStyles(g_domTree.domInTree(a[i]), g_domTree.domInTree(b[i]), when);
  }
};

TEST_F(PassStylesTest, EveryDrawStyleEqualsTheUncachedPass) {
  page.classes["framed"] = {{"border", "1 solid #999"}, {"background-color", "#fafafa"}, {"padding", "2"}};
  layoutPage();
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    PTDom cached = controls(seed, "c" + std::to_string(seed));
    PTDom literal = controls(seed, "l" + std::to_string(seed));
    setPassCaches(true);
    layout(cached);
    setPassCaches(false);
    layout(literal);
    expectSameStyles(cached, literal, "seed " + std::to_string(seed));
    // Two pages with nothing read at all would also be equal; this shows that the cursor set at
    // the top did arrive.
    EXPECT_NE(cached->drawStyle.FCursor, 0);  // the inherited keys were read
  }
}

// Which keys an element and its ancestors may set is kept from pass to pass until a style
// entry, a class name or the tree changes: a key set, changed or classed, an entry put in
// through any of the arrays' writers, an element added where another was deleted, between
// two passes shows in the next one as in an uncached pass.
TEST_F(PassStylesTest, StyleEditsBetweenPassesShowInTheNextPass) {
  page.classes["framed"] = {{"border", "1 solid #999"}, {"background-color", "#fafafa"}, {"padding", "2"}};
  layoutPage();
  PTDom cached = controls(5, "ce");
  PTDom literal = controls(5, "le");
  auto entry = [](const char* key, const char* value) {
    // The record comes from a pool and may have been used before, so init() clears it before the
    // key and value are set. It is meant to be handed to a style array, which holds it from then
    // on.
    PTStyle s = g_cPool.FPoolStyle.getOnePointer();
    s->init();
    s->key = key;
    s->code_value = value;
    return s;
  };
  const std::pair<const char*, std::function<void(PTDom)>> edits[] = {
      {"none", [](PTDom) {}},
      {"padding set where none was", [&](PTDom top) { setStyle(child(top, 0), "padding-top", "9"); }},
      {"border set where none was", [&](PTDom top) { setStyle(child(child(top, 1), 0), "border", "3 solid #00f"); }},
      {"auto height made fixed", [&](PTDom top) { setStyle(child(top, 2), "height", "70"); }},
      {"fixed height made auto", [&](PTDom top) { setStyle(child(child(top, 2), 2), "height", "auto"); }},
      {"a class added", [&](PTDom top) { child(top, 3)->addClassName("framed"); }},
      {"a class's style changed", [&](PTDom) { page.classes["framed"]["padding"] = "6"; }},
      {"an inherited key at the top", [&](PTDom top) { setStyle(top, "title-color", "#f00"); }},
      {"an input's title", [&](PTDom top) { setStyle(child(child(top, 4), 1), "title", "往来单位名称"); }},
      {"an entry replaced by one of another key",
       [&](PTDom top) {
         PTDom d = child(child(top, 5), 0);  // classless: its own keys are listed
         // Taken before the slot is overwritten, as the pointer can't be reached through the array
         // afterwards. It goes back to the pool only after the replacement, so the array never
         // holds a returned record.
         PTStyle old = d->curStyle.at(0);
         // The number of entries stays the same while the key changes, so a kept key list that was
         // checked only by its length would miss this edit.
         d->curStyle.SetItem(0, entry("margin-left", "13"));
         g_cPool.FPoolStyle.returnOnePointer(old);
       }},
      {"an entry inserted",
       [&](PTDom top) { child(child(top, 4), 0)->curStyle.Insert(0, entry("padding-bottom", "7")); }},
      {"an entry added under the array's lock",
       [&](PTDom top) {
         TPooledHolder<PTStyle>& styles = child(child(top, 3), 0)->curStyle;
         // AddLocked expects the caller to hold the array's lock; the guard takes it here and
         // releases it when the lambda ends.
         TVekGuard g(styles);
         styles.AddLocked(entry("border-bottom", "2 solid #0c0"));
       }},
      {"runtime styles reset from the markup's",
       [&](PTDom top) {
         PTDom d = child(child(top, 2), 0);
         d->addCodeStyle("padding-left", "12");
         d->codeStyle2CurStyle();
       }},
      {"an inherited key set on a section where no ancestor had it",
       [&](PTDom top) { setStyle(child(top, 1), "font-size", "18"); }},
      // Records and tree slots of deleted elements go to the next ones added.
      {"a text deleted and one without styles added under that section",
       [&](PTDom top) {
         // The edit before this one gave section 1 a font size. The new text has no styles of its
         // own, so it must find that 18 by inheritance, even when it takes the record and tree
         // slot of an element from section 0, where no ancestor sets a font size.
         g_domTree.deleteChildNodeAndSelf(child(child(top, 0), 0)->FTreeNodeIndex);
         el(top->base.ID + "x", "div", child(top, 1), {}, "新增 added");
       }},
      {"a list deleted and a text added in its place",
       [&](PTDom top) {
         PTDom section = child(top, 2);
         // The list is the section's third child. Its place may go to a text with other keys and
         // no fixed width, so nothing remembered about the list's own keys may carry over.
         g_domTree.deleteChildNodeAndSelf(child(section, 2)->FTreeNodeIndex);
         el(section->base.ID + "x", "div", section, {{"width", "auto"}, {"height", "auto"}, {"padding", "9"}},
            "新增 added");
       }},
  };
  for (const auto& [name, edit] : edits) {
    edit(cached);
    edit(literal);
    // The edits accumulate on the same two pages, and the cached one is laid out after each of
    // them. Every edit thus meets key lists kept by the pass just before it, not an empty cache.
    setPassCaches(true);
    layout(cached);
    setPassCaches(false);
    layout(literal);
    expectSameStyles(cached, literal, std::string("after the edit: ") + name);
    // Equal draw styles don't cover the text lines an element holds, so the dumps are compared as
    // well.
    std::vector<std::string> a, b;
    dump(cached, a);
    dump(literal, b);
    EXPECT_EQ(a, b) << "after the edit: " << name;  // each later edit rebuilds what the pass keeps
  }
}
}  // namespace
