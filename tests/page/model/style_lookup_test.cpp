/*
 * Tests how an element finds a style: its runtime styles first, then its classes with the last one
 * winning, then, when asked to climb, its parents. Fonts and italics are built on that lookup, and
 * an open TStyleLookupPass may keep answers but must not change them. The pass tests therefore ask
 * once without a pass, open one and compare. The elements live in the global g_domTree, and the
 * classes come from the fixture's page through curPage. The last tests cover the sibling searches
 * of layout and the text form of a draw style.
 */
#include <gtest/gtest.h>

#include <optional>

#include "page/model/color.h"
#include "page/model/dom.h"
#include "page/model/layout_read.h"
#include "page/model/record_pools.h"
#include "page_model_fixture.h"

namespace {

// Both classes set color, so their order on an element matters, while only a sets margin-top.
// curPage points at a member of the fixture, which googletest builds anew for each test, so class
// edits don't leak into the next one.
class StyleLookup : public PageModelTest {
 protected:
  void SetUp() override {
    PageModelTest::SetUp();
    page.classes["a"] = {{"color", "rgb(1,1,1)"}, {"margin-top", "4px"}};
    page.classes["b"] = {{"color", "rgb(2,2,2)"}};
    curPage = &page;
  }
  TFakePage page;
};

TEST_F(StyleLookup, RuntimeStylesThenLastClassThenParents) {
  PTDom top = add("top");
  top->addCurStyle("font-size", "14px");
  PTDom el = add("el", "div", top->FTreeNodeIndex);
  el->addClassName("a");
  el->addClassName("b");
  std::string v;
  EXPECT_TRUE(el->getStyleInTree("color", v, "", false));
  EXPECT_EQ(v, "rgb(2,2,2)");
  el->addCurStyle("color", "red");
  // The asked key is trimmed and compared without regard to case, and the runtime red now beats
  // both classes.
  EXPECT_TRUE(el->getStyleInTree(" Color ", v, "", false));
  EXPECT_EQ(v, "red");
  // Class b has no margin-top, so the search goes on to the earlier class a; its 4px comes back
  // without the unit.
  EXPECT_EQ(el->getStyleInTree("margin-top", "", false), "4");
  EXPECT_EQ(el->getStyleInTree("font-size", "", true), "14");
  // Without the climb the parent's 14px is not seen and the caller's default is returned.
  EXPECT_EQ(el->getStyleInTree("font-size", "9", false), "9");

  // Nothing climbs to the root, even when it carries the style.
  g_domTree.rootB()->addCurStyle("cursor", "pointer");
  EXPECT_FALSE(top->getStyleInTree("cursor", v, "", true));

  // Defaults: the Boolean form strips px, the text form does not.
  EXPECT_FALSE(el->getStyleInTree("padding", v, "12px", false));
  EXPECT_EQ(v, "12");
  EXPECT_EQ(el->getStyleInTree("padding", "12px", false), "12px");
}

TEST_F(StyleLookup, PlaceholdersAndCalcBases) {
  g_pageModelHooks.replaceConfigPlaceholders = [](std::string& t) {
    if (t == "{#w#}") t = "calc(50% + 150%)";
  };
  PTDom top = add("top");
  top->drawStyle.FWorkArea.width = 200;
  top->drawStyle.FWorkArea.height = 300;
  PTDom el = add("el", "div", top->FTreeNodeIndex);
  el->drawStyle.FWorkArea.height = 40;
  el->addCurStyle("width", "{#w#}");
  el->addCurStyle("height", "calc(100% - 20px)");
  el->addCurStyle("line-height", "calc(50%)");
  el->addCurStyle("margin-top", "calc(100% - 20px)");
  // The placeholder is replaced before the calc() is worked out: 50% + 150% is 200% of the
  // parent's width 200, so 400.
  EXPECT_EQ(el->getStyleInTree("width", "", false), "400");
  // Height takes the parent's height as its base: 300 - 20 = 280.
  EXPECT_EQ(el->getStyleInTree("height", "", false), "280");
  // Line height is measured against the element's own height, not the parent's: half of 40 is 20.
  EXPECT_EQ(el->getStyleInTree("line-height", "", false), "20");
  // Margins get no percentage base here, so the calc() stays as text and only its px is removed.
  EXPECT_EQ(el->getStyleInTree("margin-top", "", false), "calc(100% - 20)");
  // Without a parent the drawing surface is the base.
  TDom loose;
  // An element that is not made by the tree has to be initialized and finalized by hand.
  loose.Initialize();
  loose.addCurStyle("width", "calc(50%)");
  loose.addCurStyle("height", "calc(50%)");
  // Half of each side gives 400 and 300, so the surface used as the base measures 800 by 600.
  EXPECT_EQ(loose.getStyleInTree("width", "", false), "400");
  EXPECT_EQ(loose.getStyleInTree("height", "", false), "300");
  loose.init();
  loose.Finalize();
}

TEST_F(StyleLookup, NearestElementSettingAStyle) {
  PTDom top = add("top");
  top->addClassName("a");
  PTDom mid = add("mid", "div", top->FTreeNodeIndex);
  PTDom el = add("el", "div", mid->FTreeNodeIndex);
  mid->addCurStyle("cursor", "pointer");
  EXPECT_EQ(el->findDomInMeAndParentHaveOneSetStyle("cursor"), mid);
  // A class counts as setting the style just as a runtime style does; mid has no margin-top, so
  // the search passes it and stops at top.
  EXPECT_EQ(el->findDomInMeAndParentHaveOneSetStyle("margin-top"), top);
  EXPECT_EQ(el->findDomInMeAndParentHaveOneSetStyle("nothing"), nullptr);
}

TEST_F(StyleLookup, FontFromInheritedStyles) {
  PTDom top = add("top");
  PTDom el = add("el", "div", top->FTreeNodeIndex);
  struct Case {
    std::string key, value;
    std::function<bool(const TDomStyleFont&)> check;
  };
  // Each value is set on the parent and read through the child. Sizes that are not taken as given
  // end at 8: a font size of 12.5 and a line height of 5 both do. Weights 700 and 400 give bold,
  // while 300 and the word bold do not. An unknown alignment leaves 255.
  const Case cases[] = {
      {"font-size", "12.5", [](const TDomStyleFont& f) { return f.size == 8; }},
      {"font-size", "14", [](const TDomStyleFont& f) { return f.size == 14; }},
      {"font-weight", "700", [](const TDomStyleFont& f) { return f.bold; }},
      {"font-weight", "400", [](const TDomStyleFont& f) { return f.bold; }},
      {"font-weight", "bold", [](const TDomStyleFont& f) { return !f.bold; }},
      {"font-weight", "300", [](const TDomStyleFont& f) { return !f.bold; }},
      {"text-align", "CENTER", [](const TDomStyleFont& f) { return f.textAlign == dl_center; }},
      {"text-align", "middle", [](const TDomStyleFont& f) { return uint8_t(f.textAlign) == 255; }},
      {"color", "", [](const TDomStyleFont& f) { return f.color == RGBColor(33, 33, 33); }},
      {"line-height", "5", [](const TDomStyleFont& f) { return f.lineHeight == 8; }},
      {"font-underline", "1", [](const TDomStyleFont& f) { return f.underline; }},
      {"font-name", "黑体", [](const TDomStyleFont& f) { return f.name == "黑体"; }},
  };
  for (const Case& c : cases) {
    top->clearCurStyle();
    // An empty value means the style is not set at all, which is how the color row reaches the
    // default color.
    if (!c.value.empty()) top->addCurStyle(c.key, c.value);
    TDomStyleFont f;
    el->asFontStyle(f);
    EXPECT_TRUE(c.check(f)) << c.key << "=" << c.value;
  }
}

TEST_F(StyleLookup, ItalicWalksParents) {
  PTDom top = add("top");
  PTDom el = add("el", "div", top->FTreeNodeIndex);
  top->addCurStyle("font-style", "italic");
  el->addCurStyle("font-style", "normal");
  // The element's own normal ends the walk, so the parent's italic is never reached.
  EXPECT_FALSE(el->asFontItalic());
  el->clearCurStyle();
  top->clearCurStyle();
  // The flag form font-italic is honoured as well as font-style, and it is inherited the same way.
  top->addCurStyle("font-italic", "1");
  EXPECT_TRUE(el->asFontItalic());
  top->clearCurStyle();
  EXPECT_FALSE(el->asFontItalic());
}

// Inside a pass each element settles its italic once, from its parent's settled answer.
TEST_F(StyleLookup, ItalicSettledOncePerPassEqualsTheWalk) {
  struct Case {
    const char* top;  // font-style of the top element
    const char* mid;  // italic flag of the middle one ("" none)
    const char* own;  // font-style of the leaf ("" none)
  };
  const Case cases[] = {{"italic", "", ""}, {"italic", "0", ""}, {"normal", "1", ""}, {"", "", "oblique"},
                        {"italic", "", "normal"}, {"", "", ""}};
  for (const Case& c : cases) {
    PTDom top = add("top");
    PTDom mid = add("mid", "div", top->FTreeNodeIndex);
    PTDom leaf = add("leaf", "div", mid->FTreeNodeIndex);
    if (*c.top) top->addCurStyle("font-style", c.top);
    if (*c.mid) mid->addCurStyle("italic", c.mid);
    if (*c.own) leaf->addCurStyle("font-style", c.own);
    // Taken before the pass opens, so it is the plain walk and cannot be an answer the pass has
    // kept.
    const bool walked = leaf->asFontItalic();
    {
      TStyleLookupPass pass;
      top->asFontItalic();  // the ancestors settle first, as in tree order
      mid->asFontItalic();
      EXPECT_EQ(leaf->asFontItalic(), walked) << c.top << "/" << c.mid << "/" << c.own;
    }
    // Removes all three elements, so the next case can add the same ids without styles left over
    // from this one.
    g_domTree.deleteChildNodeAndSelf(top->FTreeNodeIndex);
  }
}

// Inside a pass an element's font is settled once, but a calc() line height follows the
// element's height as the pass changes it.
TEST_F(StyleLookup, FontSettledOncePerPassKeepsTheLineHeightLive) {
  PTDom top = add("top");
  PTDom el = add("el", "div", top->FTreeNodeIndex);
  top->addCurStyle("font-size", "16");
  top->addClassName("a");
  el->addCurStyle("line-height", "calc(50%)");
  el->drawStyle.FWorkArea.height = 40;
  TDomStyleFont walked;
  el->asFontStyle(walked);
  TStyleLookupPass pass;
  TDomStyleFont first, second;
  el->asFontStyle(first);
  EXPECT_EQ(first.size, 16);
  // The color is inherited from class a on top, so this also covers a class value reaching the
  // child through the pass.
  EXPECT_EQ(first.color, walked.color);
  EXPECT_EQ(first.lineHeight, 20);
  el->drawStyle.FWorkArea.height = 60;
  el->asFontStyle(second);
  EXPECT_EQ(second.size, 16);
  // The font is not settled again, yet the line height is worked out from the new height: half of
  // 60 is 30. Keeping the number 20 from the first call would fail here.
  EXPECT_EQ(second.lineHeight, 30);
}

// Inside a pass an element skips the keys that neither it nor an ancestor sets; every
// answer must equal the one outside the pass, set or not, own or inherited.
TEST_F(StyleLookup, AnOpenPassAnswersEveryLookupAsWithoutIt) {
  g_pageModelHooks.replaceConfigPlaceholders = [](std::string& t) {
    if (t == "{#c#}") t = "rgb(9,9,9)";
  };
  g_domTree.rootB()->addCurStyle("cursor", "pointer");  // never reached by a climb
  PTDom top = add("top");
  top->addCurStyle("font-size", "16px");
  top->addCurStyle("color", "{#c#}");
  PTStyle raw = g_cPool.FPoolStyle.getOnePointer();  // a key written as the page wrote it
  raw->key = "Text-Align";
  raw->code_value = "center";
  // Added to the list directly, because addCurStyle might change the spelling of the key, and the
  // mixed case is what this record is for.
  top->curStyle.Add(raw);
  PTDom mid = add("mid", "div", top->FTreeNodeIndex);
  mid->addClassName("a");
  PTDom leaf = add("leaf", "div", mid->FTreeNodeIndex);
  leaf->addCurStyle("color", "red");
  PTDom other = add("other", "div", top->FTreeNodeIndex);
  const PTDom elements[] = {top, mid, leaf, other};
  // The keys cover own, inherited and class styles, odd spelling, a style found only on the root,
  // keys set nowhere and the empty key.
  const char* const keys[] = {"font-size", "COLOR", " text-align ", "text-align", "margin-top",
                              "cursor",    "width", "nothing",      ""};
  struct Answer {
    bool found;
    std::string value;
    bool operator==(const Answer&) const = default;
  };
  // The order of the loops is fixed, so an answer's position identifies its question: 4 elements,
  // 9 keys and 2 climb settings make 72 answers a round.
  auto ask = [&](std::vector<Answer>& out) {
    for (PTDom el : elements)
      for (const char* key : keys)
        for (const bool climb : {false, true}) {
          Answer a;
          a.found = el->getStyleInTree(key, a.value, "7px", climb);
          out.push_back(a);
        }
  };
  std::vector<Answer> outside, inside;
  ask(outside);
  {
    TStyleLookupPass pass;
    ask(inside);
    ask(inside);  // the masks kept from the first round
  }
  ASSERT_EQ(inside.size(), 2 * outside.size());
  size_t found = 0;
  for (size_t i = 0; i < inside.size(); ++i) {
    const Answer& want = outside[i % outside.size()];
    found += want.found;
    EXPECT_EQ(inside[i], want) << i % outside.size() << ": " << inside[i].value << " against " << want.value;
  }
  // Some lookups must succeed and some must fail, or equal answers would prove little about
  // skipping unset keys.
  EXPECT_GT(found, 0u);
  EXPECT_LT(found, outside.size());
  g_domTree.rootB()->clearCurStyle();
}

// A key asked in capitals answers as the lower-case key: its own records, a class, the
// parents, and the calc() of a size, which follows the key it was asked for.
TEST_F(StyleLookup, AKeyInCapitalsAnswersAsItsLowerCase) {
  PTDom top = add("top");
  top->drawStyle.FWorkArea.width = 400;
  top->drawStyle.FWorkArea.height = 200;
  top->addCurStyle("font-size", "15px");
  PTDom el = add("el", "div", top->FTreeNodeIndex);
  el->addClassName("a");
  el->addCurStyle("height", "calc(50% + 2)");
  el->addCurStyle("width", "calc(10%)");
  el->drawStyle.FWorkArea.height = 30;
  el->addCurStyle("line-height", "calc(50%)");
  const std::pair<const char*, const char*> keys[] = {
      {"HEIGHT", "height"},       {"Width", "width"},           {"LINE-height", "line-height"},
      {"Color", "color"},         {"MARGIN-TOP", "margin-top"}, {"Font-Size", "font-size"},
      {" Height ", "height"},     {"NOTHING", "nothing"}};
  for (const bool inPass : {false, true}) {
    // The optional opens a pass in the second turn only and closes it when that turn ends, so the
    // same questions run both ways.
    std::optional<TStyleLookupPass> pass;
    if (inPass) pass.emplace();
    for (const auto& [asked, lower] : keys)
      for (const bool climb : {false, true}) {
        std::string got, want;
        const bool gotFound = el->getStyleInTree(asked, got, "calc(20%)", climb);
        const bool wantFound = el->getStyleInTree(lower, want, "calc(20%)", climb);
        EXPECT_EQ(gotFound, wantFound) << asked << (inPass ? " in a pass" : "");
        EXPECT_EQ(got, want) << asked << (inPass ? " in a pass" : "");
        EXPECT_EQ(el->getStyleInTree(asked, "-", climb), el->getStyleInTree(lower, "-", climb)) << asked;
      }
  }
  std::string v;
  el->getStyleInTree("HEIGHT", v, "", false);
  // Half of the parent's height 200, plus 2. Had the capitals hidden that this is a height, the
  // calc() would not have been resolved against that side.
  EXPECT_EQ(v, "102");
  el->getStyleInTree("Color", v, "", false);
  EXPECT_EQ(v, "rgb(1,1,1)");
  el->getStyleInTree("Font-Size", v, "", true);
  // Found on the parent by climbing, with the px removed from 15px.
  EXPECT_EQ(v, "15");
}

// Inside a pass an element's font comes from its parent's settled keys. It must match the
// climb: a first-of pair is decided key by key up the tree (the parent's font-family beats
// the element's font-name), and every level applies the placeholders to what it passes on.
TEST_F(StyleLookup, FontSettledFromTheParentEqualsTheClimb) {
  g_pageModelHooks.replaceConfigPlaceholders = [](std::string& t) {
    if (t.rfind("lvl", 0) == 0) t += "+";  // counts the levels a value passed
  };
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> top, mid, leaf;
  };
  const Case cases[] = {
      {"family over a nearer name", {{"font-family", "宋体"}}, {}, {{"font-name", "黑体"}}},
      {"name when no family", {{"font-name", "楷体"}}, {{"font-size", "15"}}, {}},
      {"bold pair against weight", {{"bold", "1"}}, {{"font-weight", "300"}}, {{"font-bold", "0"}}},
      {"weight only", {}, {{"font-weight", "700"}}, {}},
      {"placeholder per level", {{"font-family", "lvl"}}, {}, {}},
      {"colours", {{"color", "#123456"}, {"color-over", "#654321"}}, {{"color-check", "red"}}, {}},
      {"underline and strikeout", {{"underline", "1"}}, {{"font-strikeout", "1"}}, {{"text-align", "right"}}},
      {"class in the middle", {{"font-size", "9"}}, {{"class", "a"}}, {}},
  };
  for (const Case& c : cases) {
    PTDom top = add("top");
    PTDom mid = add("mid", "div", top->FTreeNodeIndex);
    PTDom leaf = add("leaf", "div", mid->FTreeNodeIndex);
    // The key class is a marker of this table: its value goes in as a class name, while other
    // pairs become runtime styles.
    for (auto [el, styles] : {std::pair{top, &c.top}, {mid, &c.mid}, {leaf, &c.leaf}})
      for (const auto& [k, v] : *styles) k == "class" ? el->addClassName(v) : el->addCurStyle(k, v);
    TDomStyleFont climbed;
    leaf->asFontStyle(climbed);
    TDomStyleFont settled;
    {
      TStyleLookupPass pass;
      // Only the leaf is asked, so the pass has to settle mid and top on its own; the italic test
      // above visits the ancestors first instead.
      leaf->asFontStyle(settled);
    }
    EXPECT_EQ(settled.name, climbed.name) << c.name;
    EXPECT_EQ(settled.size, climbed.size) << c.name;
    EXPECT_EQ(settled.bold, climbed.bold) << c.name;
    EXPECT_EQ(settled.underline, climbed.underline) << c.name;
    EXPECT_EQ(settled.strikeOut, climbed.strikeOut) << c.name;
    EXPECT_EQ(settled.textAlign, climbed.textAlign) << c.name;
    EXPECT_EQ(settled.color, climbed.color) << c.name;
    EXPECT_EQ(settled.color_over, climbed.color_over) << c.name;
    EXPECT_EQ(settled.color_check, climbed.color_check) << c.name;
    g_domTree.deleteChildNodeAndSelf(top->FTreeNodeIndex);
  }
  TDomStyleFont f;
  PTDom top = add("top");
  top->addCurStyle("font-family", "lvl");
  PTDom leaf = add("leaf", "div", add("mid", "div", top->FTreeNodeIndex)->FTreeNodeIndex);
  TStyleLookupPass pass;
  leaf->asFontStyle(f);
  // One plus for each level the value passes: top, mid and leaf. A pass that applied the
  // placeholders only once would give lvl+.
  EXPECT_EQ(f.name, "lvl+++");  // the case above is not vacuous
}

TEST_F(StyleLookup, SiblingsForLayout) {
  PTDom box = add("box");
  box->drawStyle.FDisplay = "flex";
  PTDom a = add("a", "div", box->FTreeNodeIndex);
  PTDom abs = add("abs", "div", box->FTreeNodeIndex);
  PTDom empty = add("empty", "div", box->FTreeNodeIndex);
  PTDom me = add("me", "div", box->FTreeNodeIndex);
  PTDom hidden = add("hidden", "div", box->FTreeNodeIndex);
  a->drawStyle.FFullArea.width = 10;
  abs->drawStyle.FFullArea.width = 10;
  abs->drawStyle.FPosition = "absolute";
  me->drawStyle.FFullArea.width = 10;
  hidden->drawStyle.FDisplay = " None ";
  (void)empty;
  // The flex search steps over empty, which has no width, and abs, which is positioned absolutely,
  // and so reaches a.
  EXPECT_EQ(me->getPreviousFlexeBrother(), a);
  // With false the nearest brother counts even without a width; with true, empty is skipped as
  // well, and then abs, which leaves a.
  EXPECT_EQ(me->getPreviousRelativeBrother(false), empty);
  EXPECT_EQ(me->getPreviousRelativeBrother(true), a);
  // The only later brother is hidden: its display " None " is recognized despite the spaces and
  // the capital.
  EXPECT_TRUE(me->isLastFlex());
  EXPECT_FALSE(a->isLastFlex());
  box->drawStyle.FDisplay = "Flex";
  // isLastFlex depends on the exact spelling flex in the parent, so Flex gives false, while the
  // search for the previous brother still finds a.
  EXPECT_FALSE(me->isLastFlex());
  EXPECT_EQ(me->getPreviousFlexeBrother(), a);
  EXPECT_EQ(box->getPreviousFlexeBrother(), nullptr);
}

TEST_F(StyleLookup, DrawStyleText) {
  TDomStyle s;
  s.FBackgroundColor = ARGBColor(1, 2, 3, 4);
  s.FCursor = -21;
  s.FMouseDrag = true;
  s.FBorderRadius = {1.5f, 2, 0, 0};
  const std::string text = s.asString();
  // Only the text before the areas is compared whole. The position reads relative although it was
  // never set, and unset values still get their line.
  EXPECT_EQ(text.substr(0, text.find("full-area")), "position：relative\r\ndisplay：\r\nflex：\r\n");
  EXPECT_NE(text.find("border-radius：tl:1.5, tr:2, bl:0, br:0\r\n"), std::string::npos);
  // The expected color is built with ColorToRGBAText, so this checks the label and the place of
  // the value, not the color format itself.
  EXPECT_NE(text.find("background-color：" + ColorToRGBAText(ARGBColor(1, 2, 3, 4)) + "\r\n"), std::string::npos);
  EXPECT_NE(text.find("z-index：0\r\nmouse-drag：1\r\nmouse-drag-id：\r\ncursor：crhandpoint\r\nloading：False\r\n"
                      "border："),
            std::string::npos);
  // Comparing the tail by length shows that the border text comes last, with nothing after it.
  EXPECT_EQ(text.substr(text.size() - s.FBorder.asString().size()), s.FBorder.asString());
}

}  // namespace
