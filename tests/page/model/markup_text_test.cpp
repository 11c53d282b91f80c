// Markup tests, entities and the scroll-ancestor search over the snapshot.
#include <gtest/gtest.h>

#include <random>

#include "page/model/markup_text.h"
#include "page/model/page_model_fixture.h"
#include "page/model/scroll_ancestor.h"
#include "runtime/strings.h"

namespace {

// The text must begin with the bracket, and the name runs to the next blank, closing bracket or
// end of text. Its case is kept, and so is a slash directly behind it, so callers that compare
// names have to expect "br/".
TEST(MarkupText, TagName) {
  const std::pair<std::string, std::string> cases[] = {
      {"<input id=\"a\" name=b>", "input"}, {"<Div>", "Div"}, {"<br/>", "br/"}, {"<span", "span"},
      {"<>", ""},                           {"<", ""},         {"text <b>", ""}, {"", ""},
      {" <div>", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(markupTagName(text), want) << text;
}

// The test is for certain opening tags anywhere in the text, in lower case. A div counts only with
// a blank after its name, so "<div class=a>" is markup while "<div>" is plain rich text; excel,
// chart and timeline count in both forms.
TEST(MarkupText, IsMarkupContent) {
  const std::pair<std::string, bool> cases[] = {
      {"<div class=a>x</div>", true}, {"<div>x</div>", false},   {"<DIV class=a>", false},
      {"a <image src=x>", true},      {"<ico a>", true},         {"<excel>", true},
      {"<excel id=g>", true},         {"<list k>", true},        {"<input x>", true},
      {"<chart>", true},              {"<chart x>", true},       {"<timeline>", true},
      {"<timeline t>", true},         {"<span>x</span>", false}, {"div image", false},
      {"", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(isMarkupContent(text), want) << text;
}

// A bubble is rich text whatever it contains. A div is rich text only while its inner text holds
// no markup in the sense of isMarkupContent, which is why "<div>inner</div>" still passes and
// "<div class=x>" does not. Labels are compared as whole words without regard to case.
TEST(MarkupText, RichTextAndListLabels) {
  struct Case {
    const char* label;
    const char* inner;
    bool rich, list;
  };
  const Case cases[] = {
      {"bubble", "<div class=a>", true, false}, {"BUBBLE", "", true, false},
      {"div", "plain <b>bold</b>", true, false}, {"Div", "<div>inner</div>", true, false},
      {"div", "<div class=x>child</div>", false, false}, {"span", "plain", false, false},
      {"list", "", false, true}, {"TimeLine", "", false, true}, {"lists", "", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isRichTextLabel(c.label, c.inner), c.rich) << c.label << " " << c.inner;
    EXPECT_EQ(isListOrTimelineLabel(c.label), c.list) << c.label;
  }
}

// A word counts when it stands alone outside quotes within the opening tag, with or without a
// value. Case does not matter, a missing closing bracket does no harm, and the empty word is not
// found even between two blanks.
TEST(MarkupText, HasMarkupAttribute) {
  struct Case {
    const char* markup;
    const char* word;
    bool want;
  };
  const Case cases[] = {
      {"<div DC id=a>", "DC", true},
      {"<div dc=1>", "DC", true},
      {"<div id=a DC>", "dc", true},
      {"<div DC/>", "DC", true},
      {"<div\tmouse-drag\n>", "mouse-drag", true},
      {"<div title=\"DC\">", "DC", false},
      {"<div title=\"a DC b\" x>", "DC", false},
      {"<div id=DCX>", "DC", false},
      {"<div id=a> DC", "DC", false},  // only the opening tag counts
      {"<div loadding>", "loading", false},
      {"<div loadding>", "loadding", true},
      {"<div DC", "DC", true},
      {"<div x>", "", false},
      {"<div  >", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasMarkupAttribute(c.markup, c.word), c.want) << c.markup << " " << c.word;
  EXPECT_TRUE(hasDCAttribute("<input DC>"));
  // Neither part may match: the name "data-dc" is one word, and the value is quoted.
  EXPECT_FALSE(hasDCAttribute("<input data-dc=\"DC\">"));
}

// The word-by-word reading the one-pass one replaced, kept as the reference.
bool wordByWordReference(std::string_view markup, std::string_view word) {
  // Without the test for an empty word, two separators in a row would match it, since nothing has
  // been collected between them.
  if (word.empty() || word.size() > 64) return false;
  // The cut is made at the first closing bracket even when it lies inside quotes, so words behind
  // such a value are not seen.
  const std::size_t gt = markup.find('>');
  if (gt != std::string_view::npos) markup = markup.substr(0, gt);
  std::string collected;
  bool quoted = false;
  for (char c : markup) {
    // A quote is skipped without ending the word being collected: D"x"C reads as DC. The pass
    // under test has to agree on such input too.
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    switch (c) {
      // The equals sign separates like a blank, so an unquoted value is a word of its own: in
      // "<div id=DC>" the word DC is found.
      case '\t': case '\n': case '\r': case ' ': case '/': case '<': case '=':
        if (asciiSameText(collected, word)) return true;
        collected.clear();
        break;
      default:
        collected += c;
    }
  }
  // The last word has no separator behind it, as in "<div DC", and still has to be compared.
  return asciiSameText(collected, word);
}

// The one-pass reading of several words against the word-by-word one, over opening tags
// pieced together from words, near-misses, quotes, separators and over-long words.
TEST(MarkupText, AttributeWordsInOnePassAgreeWithEachWord) {
  // These lie on both sides of the 64 character limit. A run of 65 must not be taken for the 64
  // character word because its beginning fits.
  const std::string longest(64, 'w'), tooLong(65, 'w');
  const std::vector<std::string> pieces = {
      "<div", " ", "\t", "\n", "\r", "=", "\"", "/", "<", ">", "DC", "dc", "D", "C", "mouse-drag", "Mouse",
      "-drag", "loading", "LOADDING", "load", "ding", "d", "id", "x1", longest, tooLong, "\xE5\x90\x8D"};
  const std::vector<std::vector<std::string>> wordSets = {
      {"DC", "mouse-drag", "loading", "loadding"}, {"", "x1", longest, "d"}, {"loadding", "loading", "dc"}};
  // The fixed seed makes each run build the same tags, so a failure can be repeated.
  std::mt19937 random(20261214);
  for (int round = 0; round < 4000; ++round) {
    std::string tag;
    // Between 1 and 14 pieces are joined without anything in between, so words also arise from
    // parts, such as "load" and "ding".
    for (int n = int(random() % 14); n >= 0; --n) tag += pieces[random() % pieces.size()];
    for (const auto& words : wordSets) {
      const std::vector<std::string_view> views(words.begin(), words.end());
      uint32_t want = 0;
      // Bit i of the result stands for word i of the set; for the empty word it must stay clear.
      for (size_t i = 0; i < words.size(); ++i)
        if (wordByWordReference(tag, words[i])) want |= 1u << i;
      uint32_t got = 0;
      // The words are passed as a braced list whose length is fixed in the source. A set of
      // another size needs its own case here, otherwise the result stays 0 whatever the tag holds.
      switch (views.size()) {
        case 3: got = markupAttributesPresent(tag, {views[0], views[1], views[2]}); break;
        case 4: got = markupAttributesPresent(tag, {views[0], views[1], views[2], views[3]}); break;
      }
      ASSERT_EQ(got, want) << tag;
    }
  }
}

// Names and hexadecimal digits are read in either case, and "&mbsp;" gives two spaces. The closing
// semicolon is required. Replaced text is not read again: "&amp;nbsp;" stays as it is, and in
// "&&nbsp;nbsp;" only the inner entity is replaced.
TEST(MarkupText, NormalizeNbsp) {
  const std::pair<std::string, std::string> cases[] = {
      {"a&nbsp;b", "a\u00A0b"},
      {"&NBSP;&Nbsp;", "\u00A0\u00A0"},
      {"x&mbsp;y", "x\u00A0\u00A0y"},
      {"&#160;&#xA0;&#Xa0;", "\u00A0\u00A0\u00A0"},
      {"&nbsp", "&nbsp"},
      {"&amp;nbsp;", "&amp;nbsp;"},
      {"&&nbsp;nbsp;", "&\u00A0nbsp;"},
      {"青&nbsp;禾", "青\u00A0禾"},
      {"", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(normalizeNbsp(text), want) << text;
}

class ScrollAncestorTest : public PageModelTest {
 protected:
  // Writes the overflow straight into the draw style, so no layout pass is needed before the
  // search.
  PTDom scroller(const std::string& id, int32_t parent = -1, const char* axis = "y") {
    PTDom d = add(id, "div", parent);
    (std::string(axis) == "y" ? d->drawStyle.overflow_y : d->drawStyle.overflow_x) = "auto";
    return d;
  }
  // Reads from the snapshot and not from the live tree, so the tests take the snapshot after their
  // last change to an element.
  TDom snap(const std::string& id) { return g_domTree.getDomInSnapshot(id, true); }
};

TEST_F(ScrollAncestorTest, FindsTheElementItselfOrTheNearestAncestor) {
  PTDom outer = scroller("outer");
  PTDom inner = scroller("inner", outer->FTreeNodeIndex);
  PTDom list = add("list", "list", inner->FTreeNodeIndex);
  // This one has the right overflow but is no div, so the search from "leaf" must pass it as well
  // as the list and end at "inner".
  scroller("notdiv", list->FTreeNodeIndex)->base.LabelName = "span";
  add("leaf", "div", g_domTree.findDomInTree("notdiv")->FTreeNodeIndex);
  PTDom sideways = scroller("sideways", -1, "x");
  add("xleaf", "div", sideways->FTreeNodeIndex);
  PTDom upper = add("upper", "div", inner->FTreeNodeIndex);
  upper->drawStyle.overflow_y = "AUTO";  // exact text only
  g_domTree.TakeSnapshot();

  EXPECT_EQ(findScrollAncestorY(snap("inner")).base.ID, "inner");
  EXPECT_EQ(findScrollAncestorY(snap("leaf")).base.ID, "inner");
  EXPECT_EQ(findScrollAncestorY(snap("upper")).base.ID, "inner");
  EXPECT_TRUE(findScrollAncestorY(snap("xleaf")).isNull());
  EXPECT_EQ(findScrollAncestorX(snap("xleaf")).base.ID, "sideways");
  EXPECT_TRUE(findScrollAncestorX(snap("leaf")).isNull());
  EXPECT_TRUE(findScrollAncestorY(TDom()).isNull());
}

TEST_F(ScrollAncestorTest, FollowsTheWrittenParentId) {
  scroller("host");
  PTDom pop = add("pop");  // a pop-up placed under the root, logically inside "host"
  // The written parent takes precedence over the place in the tree. By the tree alone the search
  // would go from the pop-up to the root and find nothing.
  pop->ParentID = "host";
  add("popChild", "div", pop->FTreeNodeIndex);
  g_domTree.TakeSnapshot();
  EXPECT_EQ(findScrollAncestorY(snap("popChild")).base.ID, "host");
}

TEST_F(ScrollAncestorTest, ExaminesAtMostSixtyFourElements) {
  PTDom s = scroller("s");
  int32_t parent = s->FTreeNodeIndex;
  // Builds a chain in which c1 lies in s and each further element in the one before. The starting
  // element counts towards the limit: from c63 the search looks at 63 links and then s as the
  // 64th, while from c64 s would be the 65th.
  for (int i = 1; i <= 64; ++i) parent = add("c" + std::to_string(i), "div", parent)->FTreeNodeIndex;
  g_domTree.TakeSnapshot();
  EXPECT_EQ(findScrollAncestorY(snap("c63")).base.ID, "s");  // s is the 63rd ancestor
  EXPECT_TRUE(findScrollAncestorY(snap("c64")).isNull());     // ... and here the 64th
}

TEST_F(ScrollAncestorTest, TheRootCountsAsNone) {
  // The root is given everything that would make it a match, so the empty results show that it is
  // excluded as such, whether it is reached through the tree or through a written parent id.
  PTDom root = g_domTree.rootB();
  root->base.LabelName = "div";
  root->drawStyle.overflow_y = "auto";
  add("top");
  PTDom written = add("written");
  written->ParentID = kRootDomID;
  g_domTree.TakeSnapshot();
  EXPECT_TRUE(findScrollAncestorY(snap("top")).isNull());
  EXPECT_TRUE(findScrollAncestorY(snap("written")).isNull());
}

}  // namespace
