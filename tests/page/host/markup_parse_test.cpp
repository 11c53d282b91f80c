// Page markup into the live tree with the legacy builder: a sample page opened through the
// page-file source, the attribute and splitting rules as a table, the work area, appended
// markup and the nesting cap.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <regex>

#include "markup_fixture.h"
#include "page/engine/web_html.h"
#include "page/host/markup/dom_adder.h"
#include "page/host/markup/markup_parse.h"
#include "page/model/dom_tree.h"
#include "page/model/markup_text.h"
#include "page/model/style_text.h"
#include "runtime/datetime.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"

namespace {

using MarkupParse = MarkupTest;

// Compares whole lines; where a line ends in text that varies, the tests look for a prefix
// instead.
bool hasLogLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(MarkupParse, SamplePageBuildsItsTree) {
  const std::string text = crlfPage(
      {"function OnWorkOwerHtmlCreated(){", "}", "function go(a){", "}"}, {".box{", "color:red;", "}"},
      {"<div id=\"head\" class=\"Box a box\" style=\"color: red; background: url(http://x)\" DC "
       "@click.stop.loading=\"go(\\\"a\\\")\">",
       "  <div id=\"title\">Hello <b>World</b></div>",
       "  <excel id=\"grid1\"></excel>",
       "  <imageview id=\"pic\"> a.png | b.png || </imageview>",
       "  <div mouse-drag><input id=\"in1\" name=\"amount\" loading></input></div>",
       "</div>",
       "<bubble id=\"tip1\" DC>tip text</bubble>",
       "<div id=\"workroot\">[workhtml]</div>"});
  FPageFiles["main.html"] = text;
  std::shared_ptr<TWebHtml> page = newPage("main.html");
  page->setWorkHtmnlList({TWorkHtml{"w.html", "<div id=\"work1\" class=\"w\">w</div>", "", ""}});
  // ParseHtmlDom builds the host's current page and does nothing without one, so the page has to
  // be added and selected first.
  FHost->addHistoryHtml("main.html", page);
  FHost->setCurHtmlIndex(0);
  // The file's lines ended in CR LF, so this shows that loading removed the carriage returns
  // before the builder reads the markup.
  ASSERT_EQ(page->htmlcode().find('\r'), std::string::npos);
  ASSERT_NE(page->getOneFunction("OnWorkOwerHtmlCreated"), nullptr);

  const uint8_t level = LogLevel.load();
  LogLevel = 3;  // the style dump of each div is a raised-level trace
  ParseHtmlDom(*FHost);
  // Restored before the expectations, because a failing ASSERT leaves the test at once and would
  // pass the raised level on to later tests.
  LogLevel = level;
  EXPECT_EQ(childrenOfRoot(), (std::vector<std::string>{"div#head", "bubble#tip1", "div#workroot"}));
  // The classes "Box a box" become box,a: lower-cased, with the repeat dropped. The background
  // style has a second colon in its address and is left out. The modifiers add up: stop counts 1
  // and loading 2, which gives 3.
  EXPECT_EQ(describeDom("head"), "div#head class=box,a style=color:red; @click/3=go(\"a\") DC");
  EXPECT_EQ(describeDom("title"), "div#title text=Hello <b>World</b>");
  // No bind mount took this page, so the tree checked here is the legacy builder's.
  EXPECT_FALSE(page->FBindTreeReady);
  EXPECT_EQ(describeDom("grid1"), "excel#grid1");
  EXPECT_EQ(FBoundGrids, std::vector<std::string>{"grid1"});
  // The markup has no DC word: an image view with an id of its own gets the drawing cache anyway.
  EXPECT_EQ(describeDom("pic"), "imageview#pic DC");
  PTDom pic = g_domTree.findDomInTree("pic");
  // The content is split at the bars and trimmed, and blank pieces are dropped, so the double bar
  // adds no image.
  EXPECT_EQ(pic->FImages, (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_TRUE(childrenOf("pic").empty());
  EXPECT_EQ(page->FImageViewLabel.values(), std::vector<std::string>{"pic"});

  const std::vector<std::string> headChildren = childrenOf("head");
  ASSERT_EQ(headChildren.size(), 4u);
  // Drops the four characters "div#" to leave the generated id.
  const std::string dragID = headChildren[3].substr(4);
  EXPECT_TRUE(std::regex_match(dragID, std::regex("___domid_[0-9]{25}"))) << dragID;
  // The element has no DC word either; mouse-drag brings the drawing cache with it.
  EXPECT_EQ(describeDom(dragID), "div#" + dragID + " DC drag");
  // The bare word loading is stored as a style entry with the value 1.
  EXPECT_EQ(describeDom("in1"), "input#in1 name=amount style=loading:1;");
  // The bubble carries the DC word in its markup but gets no drawing cache, which the log line
  // below confirms with dc=False.
  EXPECT_EQ(describeDom("tip1"), "bubble#tip1 text=tip text");
  EXPECT_TRUE(hasLogLine(logOn("tip"), "tip parse id=tip1 htmltextLen=8 dc=False child=0"));
  // The work page's markup stands where the placeholder [workhtml] was.
  EXPECT_EQ(childrenOf("workroot"), std::vector<std::string>{"div#work1"});
  bool logged = false;
  for (const std::string& line : logOn("样式")) logged |= line.rfind("__addDom 后 <div id=\"head\">", 0) == 0;
  EXPECT_TRUE(logged);

  // A second build replaces the tree; the work page's created event stays run once.
  ParseHtmlDom(*FHost);
  EXPECT_EQ(childrenOfRoot().size(), 3u);
  // The list of image views must not gain a second entry for the same id when the page is built
  // again.
  EXPECT_EQ(page->FImageViewLabel.values(), std::vector<std::string>{"pic"});
  // Counted under both spellings, so the check does not depend on whether the recorded name keeps
  // its capitals.
  EXPECT_EQ(std::count(FFunctionsRun.begin(), FFunctionsRun.end(), "onworkowerhtmlcreated") +
                std::count(FFunctionsRun.begin(), FFunctionsRun.end(), "OnWorkOwerHtmlCreated"),
            1);
}

// Generated class and style texts and bare words, built twice over (the second load reuses
// the first one's pooled records), against a reading that splits the texts into copies.
TEST_F(MarkupParse, GeneratedAttributesAgreeWithASplitReading) {
  // Separators are pieces of their own, so the texts contain empty parts, parts without a colon
  // and parts with several. An address is cut at its colon for the same reason.
  const std::vector<std::string> stylePieces = {";", ":", " ", "\t", "Color", "WIDTH", "10", "url(http", "//x)",
                                                "a", "-", "#FF0000", "background-color", ";;"};
  const std::vector<std::string> classPieces = {" ", "\t", "A", "b", "Bb", "a", "x-1"};
  const std::vector<std::string> bareWords = {"", " loading", " LOADDING", " DC", " mouse-drag", " dc=\"1\""};
  // The fixed seed lets a failing round be repeated with the same texts.
  std::mt19937 random(1214);
  const auto pick = [&](const std::vector<std::string>& from, int most) {
    std::string text;
    // The limit itself is not reached: a limit of 6 gives 0 to 5 pieces.
    for (int n = int(random() % most); n > 0; --n) text += from[random() % from.size()];
    return text;
  };
  struct TWant {
    std::string id;
    std::vector<std::string> classes, styles;
    bool dc, drag;
  };
  for (int round = 0; round < 2; ++round) {
    std::string markup;
    std::vector<TWant> wants;
    for (int k = 0; k < 60; ++k) {
      const std::string id = "g" + std::to_string(k);
      const std::string text = "<div id=\"" + id + "\" class=\"" + pick(classPieces, 6) + "\"" +
                               pick(bareWords, 3) + " style=\"" + pick(stylePieces, 12) + "\">";
      markup += text + "</div>";
      const std::string elementText = text + "</div>";
      TWant w{id, {}, {}, false, false};
      // The wanted classes are split at blanks alone, so a tab between two names keeps them
      // together as one class. The first appearance decides the order: "A b a" gives a, b.
      for (const std::string& part : splitAtChar(markupQuotedAttrValue(elementText, " class="), ' ')) {
        const std::string cls = trimLower(part);
        if (!cls.empty() && std::find(w.classes.begin(), w.classes.end(), cls) == w.classes.end())
          w.classes.push_back(cls);
      }
      for (const std::string& part : splitAtChar(markupQuotedAttrValue(elementText, " style="), ';')) {
        if (part.empty()) continue;
        const std::vector<std::string> kv = splitAtChar(part, ':');
        // Exactly one colon makes an entry. The key is lower-cased while the value is just
        // trimmed, so "WIDTH: #FF0000" gives width=#FF0000.
        if (kv.size() == 2) w.styles.push_back(trimLower(kv[0]) + "=" + std::string(TrimBlanks(kv[1])));
      }
      // One entry comes after the attribute's own styles, even when both spellings stand in the
      // tag; the lists are compared in order.
      if (hasMarkupAttribute(elementText, "loading") || hasMarkupAttribute(elementText, "loadding"))
        w.styles.push_back("loading=1");
      w.dc = hasMarkupAttribute(elementText, "DC");
      w.drag = hasMarkupAttribute(elementText, "mouse-drag");
      wants.push_back(w);
    }
    openMarkup(markup);
    ParseHtmlDom(*FHost);
    for (const TWant& w : wants) {
      PTDom d = g_domTree.findDomInTree(w.id);
      ASSERT_NE(d, nullptr) << w.id;
      std::vector<std::string> classes, styles, runtime;
      for (int32_t i = 0; i < d->classNames.size(); ++i) classes.push_back(d->classNames.at(i));
      // ASSERT needs a function returning void. On a null entry it leaves this lambda and not the
      // test, and the list left short then fails the comparison below.
      const auto entries = [](TPooledHolder<PTStyle>& list, std::vector<std::string>& out) {
        for (int32_t i = 0; i < list.size(); ++i) {
          PTStyle st = list.at(i);
          ASSERT_NE(st, nullptr);
          // These fields must be at their defaults, since a record taken from the pool could still
          // carry what its last use put there.
          EXPECT_TRUE(st->num_value == 0 && st->str_value.empty() && !st->canOverLoad) << st->key;
          out.push_back(st->key + "=" + st->code_value);
        }
      };
      entries(d->code_style, styles);
      entries(d->curStyle, runtime);
      EXPECT_EQ(classes, w.classes) << w.id;
      EXPECT_EQ(styles, w.styles) << w.id;
      // Right after a build the runtime styles equal the styles from the markup, entry for entry.
      EXPECT_EQ(runtime, w.styles) << w.id;
      // Dragging implies the drawing cache, so either word is enough.
      EXPECT_EQ(d->DC, w.dc || w.drag) << w.id;
      EXPECT_EQ(d->drawStyle.FMouseDrag, w.drag) << w.id;
    }
  }
}

// The element adder reads its plain attributes in one pass; each value must be the one the
// name-by-name reading gives, whatever overlaps (" pid=" inside " vfor_pid=", names inside
// values, repeats, a name without its leading blank).
TEST(MarkupAttrValues, OnePassAgreesWithReadingEachName) {
  const std::vector<std::string> pieces = {" id=", " pid=", " vfor_id=", " vfor_pid=", " name=", "name=",
                                           "\"", "\"x\"", " ", "  ", "\t", "v", "p", "_", "=", "<div", ">"};
  // Some names are contained in others: "name=" also matches within " name=", with and without the
  // blank.
  const std::string_view names[] = {" id=", " pid=", " vfor_id=", " vfor_pid=", " name=", "name=", ""};
  std::mt19937 random(20261214);
  // Counts the values that are not empty. Of the 3000 * 7 = 21000 comparisons more than 1000 must
  // have one, or the two readings might agree merely by finding nothing.
  int found = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int n = int(random() % 14); n > 0; --n) text += pieces[random() % pieces.size()];
    std::array<std::string, std::size(names)> values;
    markupAttrValues(text, names, values);
    for (size_t k = 0; k < std::size(names); ++k) {
      EXPECT_EQ(values[k], markupAttrValue(text, names[k])) << "[" << text << "] " << names[k];
      found += !values[k].empty();
    }
  }
  EXPECT_GT(found, 1000);
}

TEST_F(MarkupParse, GeneratedIdsAreTheMarkTimeAndEightDigits) {
  // With the clock held still both ids share their 17 time digits, the 89 milliseconds padded to
  // 089, so the difference has to come from the last eight digits.
  SetNowForTest([] { return EncodeDateTime(2026, 3, 4, 5, 6, 7, 89); });
  const std::string a = newGeneratedDomID(), b = newGeneratedDomID();
  // The real clock is put back before the expectations, so that a fixed time does not reach other
  // tests.
  SetNowForTest(nullptr);
  EXPECT_TRUE(std::regex_match(a, std::regex("___domid_20260304050607089[0-9]{8}"))) << a;
  EXPECT_NE(a, b);
}

TEST_F(MarkupParse, AttributeAndSplittingRules) {
  struct TCase {
    const char* what;
    std::string markup;
    std::vector<std::string> expected;  // describeDom of each root child, in order
  };
  // Some rows need tracing. An unquoted abc runs on to the next quote and loses its first
  // character, leaving bc. In the unclosed case c and z use up both closing tags, so b never
  // closes and is dropped with its children, while a was already built. In the list case listitem
  // counts as another opening of list, but its closing tag does not count as a closing one, so
  // even the div that follows is not reached.
  const std::vector<TCase> cases = {
      {"names are case-sensitive after a blank", "<div id=\"a\" CLASS=\"x\" Style=\"w:1\"></div>", {"div#a"}},
      {"a value loses its first character even without quotes", "<div id=abc\" class=\"k\"></div>",
       {"div#bc class=k"}},
      {"classes lower-cased, each once", "<div id=\"c\" class=\" A b  a \"></div>", {"div#c class=a,b"}},
      {"a style part with a further colon is dropped",
       "<div id=\"s\" style=\"Color : red ; background:url(http://x);;\"></div>", {"div#s style=color:red;"}},
      {"text outside elements and comments are dropped",
       "lead<!-- <div id=\"c1\"></div> --><div id=\"d\">x</div>tail", {"div#d text=x"}},
      {"\"loadding\" counts as loading", "<div id=\"l\" loadding @Click.LOADDING=\" f() \"></div>",
       {"div#l style=loading:1; @click/2= f() "}},
      {"several events, the backslash keeps its quote",
       "<div id=\"e\" @click.stop=\"a(\\\"x\\\")\" @dblclick=\"b()\"></div>",
       {"div#e @click/1=a(\"x\") @dblclick/0=b()"}},
      {"an element whose closing tag is missing ends its level",
       "<div id=\"a\"></div><div id=\"b\"><div id=\"c\"></div><div id=\"z\"></div>", {"div#a"}},
      {"a \">\" inside a value ends the opening tag", "<div id=\"g\" title=\"x>y\">t</div>",
       {"div#g text=y\">t"}},
      {"a list holding an element whose name begins with list never closes",
       "<list id=\"L\"><listitem id=\"i\"></listitem></list><div id=\"after\"></div>", {}},
      {"a user id with the bare word DC gets a drawing cache; bubble and chart never",
       "<div id=\"u\" dc></div><chart id=\"ch\" DC></chart><bubble id=\"bb\" DC=\"1\">t</bubble>",
       {"div#u DC", "chart#ch", "bubble#bb text=t"}},
      {"a quoted DC is no bare word", "<div id=\"q\" title=\"DC\"></div>", {"div#q"}},
      {"pid, vfor ids and name", "<div id=\"p\" pid=\"x\" vfor_id=\"v\" vfor_pid=\"w\" name=\"n\"></div>",
       {"div#p name=n"}},
  };
  for (const TCase& c : cases) {
    openMarkup(c.markup);
    clearLog();
    ParseHtmlDom(*FHost);
    std::vector<std::string> got;
    // The id is what follows the first "#" of "label#id"; describeDom looks the element up again
    // by it, so ids must be unique within a row.
    for (const std::string& child : childrenOfRoot()) got.push_back(describeDom(child.substr(child.find('#') + 1)));
    EXPECT_EQ(got, c.expected) << c.what;
  }
  // Reads the tree left by the last row, so the row with p must stay last. These three fields are
  // checked here because describeDom does not show them.
  PTDom p = g_domTree.findDomInTree("p");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->ParentID + "|" + p->vforID + "|" + p->vforPID, "x|v|w");

  // Tabs hide attributes: the element gets a generated id.
  openMarkup("<div\tid=\"t\" DC></div>");
  ParseHtmlDom(*FHost);
  ASSERT_EQ(childrenOfRoot().size(), 1u);
  EXPECT_EQ(childrenOfRoot()[0].rfind("div#___domid_", 0), 0u);
  // The bare word DC has no effect because the element has no id of its own, just a generated one.
  EXPECT_FALSE(g_domTree.domInTree(g_domTree.childIndexes(g_domTree.rootNodeIndexB())[0])->DC);

  // Unknown modifiers are logged and ignored.
  openMarkup("<div id=\"m\" @click.once.stop=\"f()\"></div>");
  clearLog();
  ParseHtmlDom(*FHost);
  // The unknown modifier does not spoil the known one beside it: stop still gives 1.
  EXPECT_EQ(describeDom("m"), "div#m @click/1=f()");
  EXPECT_EQ(logOn("dom解析"), std::vector<std::string>{"忽略未知 DOM 事件修饰符 @click.once.stop: once"});

  // An image view without a user id warns on the console in red.
  openMarkup("<imageview>a.png</imageview>");
  ParseHtmlDom(*FHost);
  ASSERT_EQ(FConsole.size(), 1u);
  // Compares a prefix, since the generated id at the end of the message differs on each run.
  EXPECT_EQ(FConsole[0].rfind("FFFF0000 imageview 未配置明确 id，DC 无效，自动 id=___domid_", 0), 0u) << FConsole[0];
}

TEST_F(MarkupParse, NestedDivsAndRichText) {
  // Tags are paired without regard to case, so i closes inside o and n stays its sibling. The b
  // tags make no element and remain in the text.
  openMarkup("<div id=\"o\"><DIV id=\"i\"><div id=\"t\">plain <b>bold</b></div></Div></div><div id=\"n\">x</div>");
  ParseHtmlDom(*FHost);
  EXPECT_EQ(childrenOfRoot(), (std::vector<std::string>{"div#o", "div#n"}));
  EXPECT_EQ(childrenOf("o"), std::vector<std::string>{"div#i"});  // the inner name takes the outer's case
  EXPECT_EQ(describeDom("t"), "div#t text=plain <b>bold</b>");
}

TEST_F(MarkupParse, WorkAreaRefusesHostMarkup) {
  std::shared_ptr<TWebHtml> page = openMarkup("<div id=\"top\"></div><div id=\"workroot\"><div id=\"old\"></div></div>");
  ParseHtmlDom(*FHost);
  ASSERT_EQ(childrenOf("workroot"), std::vector<std::string>{"div#old"});

  // A work page's own markup replaces the children of the work area.
  page->setWorkHtmnlList({TWorkHtml{"a.html", "<div id=\"wa\"></div>", "", ""}});
  // The content comes from the page's work list here; the calls further down that pass markup use
  // that instead.
  createWorkInStyleLink(*FHost, "");
  EXPECT_EQ(childrenOf("workroot"), std::vector<std::string>{"div#wa"});

  // Host markup as work content: the second-to-last work page is built instead.
  const std::string host = "<div ID=\"WorkRoot\"></div>";
  page->setWorkHtmnlList({TWorkHtml{"a.html", "<div id=\"wa2\"></div>", "", ""}, TWorkHtml{"b.html", host, "", ""}});
  clearLog();
  createWorkInStyleLink(*FHost, "");
  // The length 25 is that of the host text. Its id is spelled WorkRoot, so the check for host ids
  // ignores case.
  EXPECT_EQ(logOn("文件下载"), std::vector<std::string>{"createWorkInStyleLink reject host html as child len=25"});
  EXPECT_EQ(childrenOf("workroot"), std::vector<std::string>{"div#wa2"});

  // ... unless that one holds a host id too, or there is none: nothing is built.
  page->setWorkHtmnlList({TWorkHtml{"a.html", "<div id=\"soft_update_box\"></div>", "", ""},
                          TWorkHtml{"b.html", host, "", ""}});
  createWorkInStyleLink(*FHost, "");
  // The earlier child is still there: a refusal leaves the work area as it was and does not empty
  // it first.
  EXPECT_EQ(childrenOf("workroot"), std::vector<std::string>{"div#wa2"});
  createWorkInStyleLink(*FHost, host);
  EXPECT_EQ(childrenOf("workroot"), std::vector<std::string>{"div#wa2"});

  // A page whose markup holds the work page's host ids is never put into its own work area.
  page->setWorkHtmnlList({TWorkHtml{"self.html", page->htmlcode(), "", ""}});
  // The page's own markup contains the id workroot, which is enough for the refusal.
  createWorkInStyleLink(*FHost, "");
  EXPECT_EQ(childrenOf("workroot"), std::vector<std::string>{"div#wa2"});

  // Without a work area nothing happens.
  openMarkup("<div id=\"x\"></div>");
  ParseHtmlDom(*FHost);
  createWorkInStyleLink(*FHost, "<div id=\"y\"></div>");
  // The one element counted is x; y was not placed under the root as a substitute.
  EXPECT_EQ(treeSize(), 1);
}

TEST_F(MarkupParse, AppendedMarkupSkipsTopLevelConditions) {
  std::shared_ptr<TWebHtml> page = openMarkup("<div id=\"box\"></div>");
  ParseHtmlDom(*FHost);
  // Set after the page was built, so the appended markup has to read the current data.
  page->FJsData()->setStringValue("show", "0");
  TSytleChangeLink link;
  link.DomID = "box";
  link.value = "<div id=\"a\" v-if=\"show\"><div id=\"a1\" v-if=\"show\"></div><div id=\"a2\"></div></div>"
               "<div id=\"b\">{{show}}</div>";
  // With show at 0, a is built because it stands at the top level of the appended text. Inside it
  // the condition applies again, so a1 is left out and a2 stays. The placeholder in b is filled
  // with 0.
  addDomFromLink(*FHost, link);
  EXPECT_EQ(childrenOf("box"), (std::vector<std::string>{"div#a", "div#b"}));
  EXPECT_EQ(childrenOf("a"), std::vector<std::string>{"div#a2"});
  EXPECT_EQ(describeDom("b"), "div#b text=0");

  link.DomID = "nowhere";
  link.value = "<div id=\"c\"></div>";
  addDomFromLink(*FHost, link);
  // A target id that names no element puts the new markup under the root, after what is already
  // there.
  EXPECT_EQ(childrenOfRoot(), (std::vector<std::string>{"div#box", "div#c"}));
}

TEST_F(MarkupParse, DeepMarkupStopsAtTheCap) {
  constexpr int kLevels = 10000;
  std::string markup;
  // The longest level takes 16 characters to open and 6 to close, so 24 for each holds the whole
  // text without regrowing.
  markup.reserve(kLevels * 24);
  for (int i = 0; i < kLevels; ++i) markup += "<div id=\"d" + std::to_string(i) + "\">";
  markup += "x";
  for (int i = 0; i < kLevels; ++i) markup += "</div>";
  openMarkup(markup);
  clearLog();
  ParseHtmlDom(*FHost);
  // The levels count from d0, so the 512 that are built end with d511, and d512 is the first one
  // missing.
  EXPECT_EQ(treeSize(), kMarkupMaxNesting);
  EXPECT_NE(g_domTree.findDomInTree("d511"), nullptr);
  EXPECT_EQ(g_domTree.findDomInTree("d512"), nullptr);
  // The stop is logged once, naming the deepest element built, and not again for the thousands of
  // levels below it.
  EXPECT_EQ(logOn("dom解析"), std::vector<std::string>{"嵌套超过 512 层，已停止 d511"});
}

TEST_F(MarkupParse, BoundPagesGoToTheBinding) {
  std::vector<std::string> calls;
  // The fake hooks hold references to this test's local variables, so they must not outlive it;
  // TearDown resets them.
  markupBindHooks().bindMountFromWeb = [&](THtml&, TWebHtml& page) { calls.push_back("mount " + page.url()); };
  bool workMounted = false;
  // The result tells the caller whether the work area was mounted: false sends the markup on to
  // the legacy builder.
  markupBindHooks().bindMountWorkRootFromWeb = [&](THtml&, TWebHtml&) {
    calls.push_back("mountWork");
    return workMounted;
  };
  markupBindHooks().bindPatchFromWeb = [&](THtml&, TWebHtml& page) {
    calls.push_back("patch");
    page.FBindPatchAffect = "a,b,";
  };
  std::shared_ptr<TWebHtml> page =
      openPage("bound.html", "<html><div id=\"workroot\"></div><div id=\"t\" v-if=\"ok\">{{name}}</div></html>");
  ParseHtmlDom(*FHost);
  EXPECT_TRUE(page->FBindTreeReady);
  EXPECT_EQ(calls, std::vector<std::string>{"mount bound.html"});
  EXPECT_EQ(treeSize(), 0);  // the fake mount built nothing, and neither did the legacy builder

  std::string affected;
  // For a bound page the refresh calls the patch hook and returns the id list the hook left on the
  // page.
  EXPECT_EQ(updateVifVfor(*FHost, affected), "a,b,");

  // The work area: a failed mount falls back to the legacy builder.
  g_domTree.clearTree();
  // The fake mount made no elements, so the work area is built by hand for the next steps.
  buildChildren(*FHost, "<div id=\"workroot\"></div>", g_domTree.rootNodeIndexB());
  createWorkInStyleLink(*FHost, "<div id=\"w1\"></div>");
  EXPECT_EQ(childrenOf("workroot"), std::vector<std::string>{"div#w1"});
  workMounted = true;
  createWorkInStyleLink(*FHost, "<div id=\"w2\"></div>");
  // A successful mount keeps the legacy builder away. The fake draws nothing, so w1 remains and w2
  // never appears.
  EXPECT_EQ(childrenOf("workroot"), std::vector<std::string>{"div#w1"});
  // The mount hook was asked both times, also when the legacy builder did the work in the end.
  EXPECT_EQ(calls, (std::vector<std::string>{"mount bound.html", "patch", "mountWork", "mountWork"}));
}

TEST_F(MarkupParse, FeedbackPageDiagnostics) {
  openPage("feedback.html", "<html><div id=\"fb\"><timeline id=\"fb_timeline\"></timeline></div></html>");
  ParseHtmlDom(*FHost);
  const std::vector<std::string> lines = logOn("意见反馈");
  // The whole list is compared, so an extra or reordered line fails. The length 57 is that of the
  // markup without the html tags. The timeline is traced before its id is read and again once
  // added, the outer div is not, and the finished tree is printed last with the root as level 0.
  const std::vector<std::string> expected = {
      "ParseHtmlDom file=feedback.html work=feedback.html hasTimeline=True codeLen=57 head="
      "<div id=\"fb\"><timeline id=\"fb_timeline\"></timeline></div>",
      "__addDom label=timeline idPending code=<timeline id=\"fb_timeline\"></timeline>",
      "__addDom ok label=timeline id=fb_timeline",
      "parse树 lv=0 < id=_ROOT_B_>",
      "parse树 lv=1 <div id=fb>",
      "parse树 lv=2 <timeline id=fb_timeline>",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(MarkupParse, NothingWithoutAPage) {
  ParseHtmlDom(*FHost);
  createWorkInStyleLink(*FHost, "<div id=\"x\"></div>");
  // Starts with text in it, so an empty result cannot be confused with the caller's string handed
  // back.
  std::string affected = "stale";
  EXPECT_EQ(updateVifVfor(*FHost, affected), "");
  EXPECT_EQ(treeSize(), 0);
}

}  // namespace
