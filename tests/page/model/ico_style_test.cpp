/*
 * Checks how icon descriptions written as text become style records, click calls, hints, texts,
 * ids and cursors. Both spec tables run through Parse, which hands the parser stale outputs, so an
 * empty expectation also proves a reset. The first table mainly covers specs built from tokens,
 * the second a single key:value setting. The remaining tests take the splitters, the copying and
 * resetting of records, and the two list parsers, which cut at semicolons and decide which entries
 * become items.
 */
#include <gtest/gtest.h>

#include "page/model/ico_style.h"

namespace {

// Alpha comes first and is opaque; a short form doubles each digit, so #f00 reads as 0xFFFF0000.
// kGrey is the colour a style keeps when the spec names none.
constexpr TAlphaColor kGrey = 0xFF212121u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

struct SpecResult {
  TDomIcoStyle style;
  std::string click, hint, text, id;
  TCursor cursor = 0;
};

SpecResult Parse(const std::string& spec) {
  SpecResult r;
  // The outputs start with values that no case expects. A parser that left one untouched would
  // show "stale" or cursor 5 instead of the empty string or 0.
  r.click = r.hint = r.text = r.id = "stale";
  r.cursor = 5;
  parseIcoStyleSpec(r.style, spec, r.click, r.hint, r.text, r.cursor, r.id);
  return r;
}

TEST(IcoSpec, Table) {
  struct Case {
    const char* spec;
    const char* name;
    float size;
    uint8_t layout;
    TAlphaColor color, over, down;
    const char* click;
    const char* hint;
    const char* text;
    const char* id;
    TCursor cursor;
  };
  constexpr TAlphaColor k999 = 0xFF999999u;
  // Bare colours fill colour, over and down in that order and further ones are ignored: #f00 #0f0
  // gives red and green, and down takes green from over. A color- token sets all three, but a bare
  // colour replaces it. Sizes below 7 are raised to 7, so size3 gives 7 while size20 stays 20.
  // Once a bar is present, blanks no longer split, which is why "HINT-Go up" keeps both words. In
  // a click, the part after # becomes the argument list: @open#3,4 gives open(3,4).
  const Case cases[] = {
      {"fa-search size-12 color-#999 @openPicker#3 hint-查找", "search", 12, dl_left, k999, k999, k999,
       "openPicker(3)", "查找", "", "", 0},
      {"fa-Home|size3", "Home", 7, dl_left, kGrey, kGrey, kGrey, "", "", "", "", 0},
      {"size", "", 7, dl_left, kGrey, kGrey, kGrey, "", "", "", "", 0},
      {"fa-x size20", "x", 20, dl_left, kGrey, kGrey, kGrey, "", "", "", "", 0},
      {"fa-x  align-right", "x", 7, dl_right, kGrey, kGrey, kGrey, "", "", "", "", 0},
      {"fa-x align-Right", "x", 7, dl_right, kGrey, kGrey, kGrey, "", "", "", "", 0},
      {"fa-x align-middle", "x", 7, dl_left, kGrey, kGrey, kGrey, "", "", "", "", 0},
      {"fa-x align-", "x", 7, dl_left, kGrey, kGrey, kGrey, "", "", "", "", 0},
      {"fa-x #f00 #0f0", "x", 7, dl_left, kRed, kGreen, kGreen, "", "", "", "", 0},
      {"fa-x #f00 #0f0 #00f #fff #000", "x", 7, dl_left, kRed, kGreen, kBlue, "", "", "", "", 0},
      {"fa-x color-#00f #f00", "x", 7, dl_left, kRed, kRed, kRed, "", "", "", "", 0},
      {"fa-x color-#00f", "x", 7, dl_left, kBlue, kBlue, kBlue, "", "", "", "", 0},
      {"fa-x overcolor-#0f0", "x", 7, dl_left, kGrey, kGreen, kGrey, "", "", "", "", 0},
      {"fa-x downcolor-#0f0", "x", 7, dl_left, kGrey, kGrey, kGreen, "", "", "", "", 0},
      // Colours left 0 fall back: over to the colour, down to over.
      {"fa-x color-red", "x", 7, dl_left, 0, 0, 0, "", "", "", "", 0},
      {"fa-x overcolor-none downcolor-none", "x", 7, dl_left, kGrey, kGrey, kGrey, "", "", "", "", 0},
      {"fa-x color-#00f overcolor-bad", "x", 7, dl_left, kBlue, kBlue, kBlue, "", "", "", "", 0},
      {"fa:home", "home", 7, dl_left, kGrey, kGrey, kGrey, "", "", "", "", 0},
      {"hint:two words", "", 7, dl_left, kGrey, kGrey, kGrey, "", "", "words", "", 0},
      {"@save", "", 7, dl_left, kGrey, kGrey, kGrey, "save", "", "", "", 0},
      {"@click-save#1", "", 7, dl_left, kGrey, kGrey, kGrey, "save(1)", "", "", "", 0},
      {"fa-x @open#3,4 id-Ico1 cursor-HandPoint", "x", 7, dl_left, kGrey, kGrey, kGrey, "open(3,4)", "", "", "Ico1",
       -21},
      {"fa-x cursor-hand", "x", 7, dl_left, kGrey, kGrey, kGrey, "", "", "", "", 0},
      {"FA-Up|HINT-Go up|hover|plain", "Up", 7, dl_left, kGrey, kGrey, kGrey, "", "Go up", "plain", "", 0},
      {"  ", "", 7, dl_left, kGrey, kGrey, kGrey, "", "", "", "", 0},
  };
  for (const Case& c : cases) {
    // Names the spec in each failure message, since all rows share the same expectations.
    SCOPED_TRACE(c.spec);
    const SpecResult r = Parse(c.spec);
    EXPECT_EQ(r.style.name, c.name);
    EXPECT_EQ(r.style.size, c.size);
    EXPECT_EQ(r.style.layout, c.layout);
    EXPECT_EQ(r.style.color, c.color);
    EXPECT_EQ(r.style.colorOver, c.over);
    EXPECT_EQ(r.style.colorDown, c.down);
    EXPECT_EQ(r.click, c.click);
    EXPECT_EQ(r.hint, c.hint);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.id, c.id);
    EXPECT_EQ(r.cursor, c.cursor);
  }
}

// With key:value the rest of the spec is one value, and the rules differ from the token form: a
// click keeps its # as written, and an unknown layout yields 255 instead of leaving dl_left.
TEST(IcoSpec, KeyValueForm) {
  struct Case { const char* spec; void (*check)(const SpecResult&); };
  const Case cases[] = {
      {"fa:home", [](const SpecResult& r) { EXPECT_EQ(r.style.name, "home"); }},
      {"font-size:3", [](const SpecResult& r) { EXPECT_EQ(r.style.size, 7); }},
      {"font-size:14", [](const SpecResult& r) { EXPECT_EQ(r.style.size, 14); }},
      {"layout:", [](const SpecResult& r) { EXPECT_EQ(r.style.layout, dl_left); }},
      {"layout:TopRight", [](const SpecResult& r) { EXPECT_EQ(r.style.layout, dl_topRight); }},
      {"layout:middle", [](const SpecResult& r) { EXPECT_EQ(uint8_t(r.style.layout), 255); }},
      {"color:#f00",
       [](const SpecResult& r) {
         EXPECT_EQ(r.style.color, kRed);
         // The plain colour key also sets the pressed colour, as color- does among tokens.
         EXPECT_EQ(r.style.colorDown, kRed);
       }},
      {"color-over:#zzz",  // no fallback in this form
       [](const SpecResult& r) {
         // An unreadable colour stays 0 here, whereas in the token form an over colour of 0 is
         // replaced by the main colour.
         EXPECT_EQ(r.style.colorOver, 0u);
         EXPECT_EQ(r.style.color, kGrey);
       }},
      {"color-down:#0f0", [](const SpecResult& r) { EXPECT_EQ(r.style.colorDown, kGreen); }},
      {"hint:tip", [](const SpecResult& r) { EXPECT_EQ(r.hint, "tip"); }},
      {"cursor:crHandPoint", [](const SpecResult& r) { EXPECT_EQ(r.cursor, -21); }},
      {"id:a1", [](const SpecResult& r) { EXPECT_EQ(r.id, "a1"); }},
      {"@click:go#1", [](const SpecResult& r) { EXPECT_EQ(r.click, "go#1"); }},  // no rewrite
      {"CLICK:go", [](const SpecResult& r) { EXPECT_EQ(r.click, "go"); }},
      {"other:1",
       [](const SpecResult& r) {
         EXPECT_EQ(r.style.name, "");
         EXPECT_EQ(r.text, "");
         EXPECT_EQ(r.click, "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    c.check(Parse(c.spec));
  }
  TDomIcoStyle s;
  std::string click, hint, id;
  TCursor cursor = 3;
  // This entry point has no output for plain text, but otherwise reads the tokens as above. The
  // cursor starts at 3 to show that it is reset even when the spec names none.
  parseIcoStyleText(s, "fa-a @b hint-c", click, hint, cursor, id);
  EXPECT_EQ(s.name, "a");
  EXPECT_EQ(click, "b");
  EXPECT_EQ(hint, "c");
  EXPECT_EQ(cursor, 0);
}

TEST(IcoSpec, Splitters) {
  EXPECT_EQ(splitIcoList(""), std::vector<std::string>{});
  // Blanks around the list are dropped, but an empty entry between two semicolons is kept;
  // skipping it is left to the callers.
  EXPECT_EQ(splitIcoList(" a;;b "), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(splitIcoTokens("  "), std::vector<std::string>{});
  EXPECT_EQ(splitIcoTokens("a b|c"), (std::vector<std::string>{"a b", "c"}));
  EXPECT_EQ(splitIcoTokens("a  b"), (std::vector<std::string>{"a", "b"}));
  // Double blanks are halved once and not repeatedly: four blanks become two, and splitting at
  // both leaves an empty token between a and b.
  EXPECT_EQ(splitIcoTokens("a    b"), (std::vector<std::string>{"a", "", "b"}));  // one pass
}

TEST(IcoSpec, RecordsCopyAndInit) {
  TCellDimIco a;
  a.ico.name = "x";
  a.ico.area = {1, 2, 3, 4, 5, 6};
  a.clickFunction = "f";
  a.cursor = -21;
  a.showOnHover = true;
  TCellDimIco b;
  // Set before the copy, so that the check for 9 can tell a kept value from one taken over from a.
  b.ico.area.right = 9;
  b.assigned(a);
  EXPECT_EQ(b.ico.name, "x");
  EXPECT_EQ(b.ico.area.width, 3);
  EXPECT_EQ(b.ico.area.right, 9);  // right and bottom are not copied
  EXPECT_EQ(b.clickFunction, "f");
  EXPECT_TRUE(b.showOnHover);
  b.init();
  EXPECT_EQ(b.ico.size, 7);
  EXPECT_EQ(b.ico.color, kGrey);
  EXPECT_FALSE(b.showOnHover);
  EXPECT_EQ(b.cursor, 0);
  TComIcoStyleState st;
  st.hashColorCount = 3;
  st.hashColors[0] = kRed;
  st.hint = "h";
  st.init();
  EXPECT_EQ(st.hashColorCount, 0);
  EXPECT_EQ(st.hint, "");
}

TEST(IcoList, CellIcons) {
  struct Case { const char* text; std::vector<std::pair<std::string, bool>> want; };
  // Only entries that yield an icon name count, so empty ones and "bold text" vanish and five
  // entries give two icons. The hover flag needs the bar and ignores case; after a blank, as in
  // "fa-x hover", it is not recognised.
  const Case cases[] = {
      {";;fa-a;bold text;fa-b|hover", {{"a", false}, {"b", true}}},
      {"fa-x|HOVER", {{"x", true}}},
      {"fa-x hover", {{"x", false}}},
      {"fa:home;color:#f00", {{"home", false}}},
      {"  ", {}},
      {"plain", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto icons = parseCellDimIcoList(c.text);
    // Must stop the test on a mismatch, because the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(icons.size(), c.want.size());
    for (std::size_t i = 0; i < icons.size(); ++i) {
      EXPECT_EQ(icons[i].ico.name, c.want[i].first);
      EXPECT_EQ(icons[i].showOnHover, c.want[i].second);
    }
  }
  const auto home = parseCellDimIcoList("fa:home;color:#f00");
  // The semicolon separates entries before any key is read, so color:#f00 is an entry of its own
  // without a name and never reaches the home icon.
  EXPECT_EQ(home[0].ico.color, kGrey);
}

TEST(IcoList, ListItems) {
  struct Case { const char* text; std::vector<std::tuple<std::string, std::string, uint8_t>> want; };
  // An entry is kept if it has an icon name or a text, so "@only", which has just a click, gives
  // nothing. Without align- the layout is dl_right, unlike the dl_left of a single spec. Of
  // several plain words the last one stays: "x y" gives y.
  const Case cases[] = {
      {"plain", {{"", "plain", dl_right}}},
      {"fa-a align-left;fa-b|hover;;x y", {{"a", "", dl_left}, {"b", "", dl_right}, {"", "y", dl_right}}},
      {"fa-a ALIGN-middle", {{"a", "", dl_left}}},  // "align-" present: the default is kept
      {"@only", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto items = parseListItemIcoList(c.text);
    ASSERT_EQ(items.size(), c.want.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].ico.name, std::get<0>(c.want[i]));
      EXPECT_EQ(items[i].text, std::get<1>(c.want[i]));
      EXPECT_EQ(items[i].ico.layout, std::get<2>(c.want[i]));
      // Holds for "fa-b|hover" too: list items do not take up the hover flag, and the word does
      // not become their text either.
      EXPECT_FALSE(items[i].showOnHover);
    }
  }
}

}  // namespace
