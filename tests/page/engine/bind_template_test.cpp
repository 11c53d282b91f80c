// The binding template compiler: attribute access, template parsing, directives, else chains.
#include <gtest/gtest.h>

#include <random>

#include "page/engine/binding/bind_template.h"
#include "page/engine/engine_fixture.h"
#include "runtime/strings.h"

namespace {
// The parser moves pos forward as it reads. It is local here, so where parsing stopped goes
// unchecked and the tests judge the nodes alone. An exception from the parser passes through to
// the caller, which the random markup test relies on.
std::vector<TBindNode> parse(const std::string& src) {
  std::vector<TBindNode> out;
  size_t pos = 0;
  bindParseTemplate(src, pos, "", out);
  return out;
}

// Writes a node list as tag names in document order, children in round brackets and the else chain
// in square ones, so one string comparison checks the nesting. An a with an else b, followed by a
// div holding p, reads "a[b] div(p)". Attributes and text don't show and need checks of their own.
std::string shape(const std::vector<TBindNode>& list) {
  std::string out;
  for (const TBindNode& n : list) {
    if (!out.empty()) out += ' ';
    out += n.tagName;
    if (!n.children.empty()) out += "(" + shape(n.children) + ")";
    if (!n.elseChain.empty()) out += "[" + shape(n.elseChain) + "]";
  }
  return out;
}
}  // namespace

// The log lines go to the fixture's sink.
class BindTemplate : public EngineTest {};

// Reading, testing and removing an attribute each have their own rule for the blank before the
// name. A space suits all three, a tab suits reading and removing, a line feed suits reading
// alone. The rows pin these differences, so sharing one matcher between the three functions would
// change results here.
TEST_F(BindTemplate, AttributeAccessOverATableOfTags) {
  struct Case {
    const char* tag;
    const char* name;
    const char* value;  // bindGetAttr
    bool has;           // bindHasAttr
    const char* removed;
  } cases[] = {
      {"<div id=\"a\" v-if=\"x\">", "v-if", "x", true, "<div id=\"a\" >"},
      {"<div\tV-IF='Ok'>", "v-if", "Ok", false, "<div >"},            // tab: read and removed, not "has"
      {"<div\nv-if=\"x\">", "v-if", "x", false, "<div\nv-if=\"x\">"},  // line feed: read only
      {"<div v-else>", "v-else", "", true, "<div >"},
      {"<div v-else-if=\"y\">", "v-else", "", false, "<div >"},       // a bare match removes the longer name
      {"<div v-if= abc >", "v-if", "abc", true, "<div >"},
      {"<div v-if =\"x\">", "v-if", "", true, "<div =\"x\">"},        // blank before "=" prevents a read
      {"<div v-if=\"x>", "v-if", "x>", true, "<div "},               // unclosed quote runs to the end
      {"<div v-if", "v-if", "", true, "<div "},
      {"<div\tv-if=\"t\" v-if=\"s\">", "v-if", "s", true, "<div >"},           // a blank wins over an earlier tab
      {"<div data-v-if=\"d\" v-if=\"x\">", "v-if", "x", true, "<div data-v-if=\"d\" >"},  // a longer name is no match
      {"<div data-v-once>", "v-once", "", false, "<div data-v-once>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bindGetAttr(c.tag, c.name), c.value) << c.tag;
    EXPECT_EQ(bindHasAttr(c.tag, c.name), c.has) << c.tag;
    // Removal edits the string in place, so each row works on a copy.
    std::string tag = c.tag;
    bindRemoveAttr(tag, c.name);
    EXPECT_EQ(tag, c.removed) << c.tag;
  }
  // Blanks go both outside and inside the braces.
  EXPECT_EQ(bindStripMustache(" {{ ok }} "), "ok");
  EXPECT_EQ(bindUnquote(" 'a' "), "a");
  // Quotes come off only as a matching pair; a single quote closed by a double one leaves the text
  // as it was.
  EXPECT_EQ(bindUnquote("'a\""), "'a\"");
}

TEST_F(BindTemplate, ParsesElementsSkippingTextCommentsScriptsAndStyles) {
  const std::vector<TBindNode> list =
      parse("text<div id=\"a\"><br><img src=x><span/>inner<!-- <p>no</p> --><script>var s='<b>';</script>"
            "<STYLE>.c{}</STYLE><p>x</p></div><!doctype><hr></i><ul><li>unclosed</ul>");
  // The br, img and hr elements end without a closing tag and the span closes itself, so what
  // follows them is a sibling and not a child. The stray closing i, the doctype and the upper-case
  // STYLE leave no node.
  EXPECT_EQ(shape(list), "div(br img span p) hr ul(li)");
  EXPECT_EQ(list[0].openTag, "<div id=\"a\">");
  EXPECT_EQ(list[0].children[0].innerSrc, "");
  // Index 3 is the p: the text, comment, script and style before it take no place among the
  // children.
  EXPECT_EQ(list[0].children[3].innerSrc, "x");
  EXPECT_EQ(list[2].children[0].innerSrc, "unclosed</ul>");  // unbalanced: takes the rest of its parent
  // Directives inside a comment are not compiled either.
  EXPECT_EQ(shape(parse("<!-- <div v-if=\"a\"></div> -->")), "");
}

TEST_F(BindTemplate, DirectivesCompileIntoTheirFields) {
  const std::vector<TBindNode> list = parse(
      "<li v-for=\"(Item, Idx) in Rows\" :key=\"{{item.id}}\" id=\"r{{idx}}\"></li>"
      "<li v-for=\"row in rows\"></li><li v-for=\"item of rows\"></li>"
      "<p :class=\"{'a-b': x, c: 'y,z'}\" :style=\"{Color: c1, 'font-size': fs}\" style=\"width:{{w}}px; height:3px\"></p>"
      "<p :class=\"cls\" :style=\"st\" v-if=\"{{ok}}\" v-show=\"s\" v-html=\"h\" v-once :title=\"t\"></p>"
      "<input v-model.number=\"form.qty\"/><input v-model=\"{{ form.name }}\"/>"
      "<include :item=\"{{ rows[0] }}\"></include>");
  // Stops the test here on a wrong count, since the lines below index up to list[7].
  ASSERT_EQ(list.size(), 8u);
  // Loop names come out in lower case, so Item, Idx and Rows match expressions written in any
  // case. The key loses its mustache braces, while the id template on the next line keeps them
  // because its text is filled in per row.
  EXPECT_EQ(list[0].forItem + "|" + list[0].forIndex + "|" + list[0].forData + "|" + list[0].forKey, "item|idx|rows|item.id");
  EXPECT_EQ(list[0].idTemplate, "r{{idx}}");
  EXPECT_EQ(list[1].forItem + "|" + list[1].forIndex + "|" + list[1].forData, "row||rows");
  // With "of" in place of "in" the node still counts as a loop, but its item and data names stay
  // empty.
  EXPECT_TRUE(list[2].hasFor);
  EXPECT_EQ(list[2].forItem + list[2].forData, "");
  // Kind 2 is the object form, with one class and expression per entry; a plain expression gives
  // kind 1, as list[4] shows.
  ASSERT_EQ(list[3].classKind, 2);
  ASSERT_EQ(list[3].classObjs.size(), 2u);
  EXPECT_EQ(list[3].classObjs[0].cls + "=" + list[3].classObjs[0].expr, "a-b=x");
  // The comma inside the quotes doesn't split the entry. Quotes around a class name are dropped,
  // as in a-b above, but quotes in the expression stay, since there they mark a string.
  EXPECT_EQ(list[3].classObjs[1].cls + "=" + list[3].classObjs[1].expr, "c='y,z'");
  ASSERT_EQ(list[3].styleObjs.size(), 2u);
  EXPECT_EQ(list[3].styleObjs[0].key + "=" + list[3].styleObjs[1].key, "color=font-size");
  // Of the plain style attribute only width has a mustache, so height:3px gives no entry. The
  // braces go and the unit stays joined to the name: {{w}}px becomes wpx.
  ASSERT_EQ(list[3].styleMustache.size(), 1u);
  EXPECT_EQ(list[3].styleMustache[0].key + "=" + list[3].styleMustache[0].expr, "width=wpx");
  // Packs two checks into one number: 1 * 10 + 1 means both class and style are plain expressions.
  EXPECT_EQ(list[4].classKind * 10 + list[4].styleKind, 11);
  // The four expressions joined: ok without its braces, then s, h and t.
  EXPECT_EQ(list[4].ifExpr + list[4].showExpr + list[4].htmlExpr + list[4].attrTitle, "oksht");
  EXPECT_TRUE(list[4].hasOnce);
  // The .number suffix sets a flag and stays out of the path.
  EXPECT_EQ(list[5].vmodelPath, "form.qty");
  EXPECT_TRUE(list[5].vmodelNumber);
  EXPECT_EQ(list[6].vmodelPath, "form.name");
  EXPECT_EQ(list[7].includeItemExpr, "rows[0]");
}

TEST_F(BindTemplate, ElseChainsLinkAtTopLevelAndNested) {
  const std::vector<TBindNode> list = parse(
      "<a v-if=\"x\"></a><b v-else-if=\"y\"></b><c v-else></c><d v-else></d>"
      "<div><e v-if=\"p\"></e><f v-else></f></div><g v-else></g>");
  // The chain of a doesn't end at its first v-else: d joins it as well. The g follows a div
  // without v-if, so it has no chain to join and stays a node of its own at the top level.
  EXPECT_EQ(shape(list), "a[b c d] div(e[f]) g");
  EXPECT_TRUE(list[2].hasIf);
  EXPECT_EQ(list[2].ifExpr, "0");  // a v-else without v-if never shows
  EXPECT_FALSE(list[0].elseChain[0].hasElse);  // v-else-if is not v-else
}

TEST_F(BindTemplate, NeedsBindingTheGreaterThanQuirkAndDeepMarkup) {
  // A tree and the ready flag are separate results. Markup without bindings still gives a tree but
  // is not ready, and so does markup that compiles to nothing, which also logs a line.
  struct Case {
    const char* markup;
    bool hasTree;
    bool ready;
    std::vector<std::string> log;
  } cases[] = {
      {"plain text", true, false, {}},
      {"<div><p>x</p></div>", true, false, {}},
      {"<div><p>{{x}}</p></div>", true, true, {}},
      {"<div><p v-if=\"\">x</p></div>", true, false, {}},  // an empty v-if is no conditional
      {"<!-- only -->", true, false, {"绑定 编译结果为空"}},
  };
  for (const Case& c : cases) {
    std::shared_ptr<TWebHtml> page = newPage();
    deliver(*page, std::string("<html>") + c.markup + "</html>", 0, "p.html");
    // Drops what loading the page logged, so the log compared below comes from the compile alone.
    clearTrace();
    bindCompileFromWeb(page.get());
    EXPECT_EQ(page->FBindTree != nullptr, c.hasTree) << c.markup;
    EXPECT_EQ(page->FBindTreeReady.load(), c.ready) << c.markup;
    EXPECT_EQ(logOn("绑定"), c.log) << c.markup;
  }
  // ">" inside an attribute value ends the tag: the id after it is lost.
  const std::vector<TBindNode> quirk = parse("<p v-if=\"n > 0\" id=\"x\">t</p>");
  // The open tag ends as <p v-if="n > and its quote is never closed, so the value runs to the end
  // of the tag and takes the ">" along. The rest, up to the closing p, becomes the content.
  ASSERT_EQ(quirk.size(), 1u);
  EXPECT_EQ(quirk[0].ifExpr, "n >");
  EXPECT_EQ(quirk[0].idTemplate, "");
  EXPECT_EQ(quirk[0].innerSrc, " 0\" id=\"x\">t");

  // Each unclosed div nests in the one before, so this goes 10000 levels deep, past the limit of
  // 512 named in the log line. The compile must give up as a whole: no partial tree, not ready,
  // and no exception out of the call.
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "<div>";
  std::shared_ptr<TWebHtml> page = newPage();
  deliver(*page, "<html>" + deep + "</html>", 0, "deep.html");
  clearTrace();
  bindCompileFromWeb(page.get());
  EXPECT_EQ(page->FBindTree, nullptr);
  EXPECT_FALSE(page->FBindTreeReady);
  EXPECT_EQ(logOn("绑定"), std::vector<std::string>{"绑定 编译失败 元素嵌套超过 512 层"});
}

TEST_F(BindTemplate, FindsNodesByIdTemplateAndCopiesDeeply) {
  std::vector<TBindNode> list = parse("<a id=\"x\"><b id=\"Y{{i}}\"></b></a><c v-if=\"1\"></c><d v-else id=\"z\"></d>");
  TBindNode root;
  root.children = list;
  const TBindNode* found = nullptr;
  // The id is matched as raw template text, braces included, without regard to case. The b sits
  // two levels below the root, so the search goes down through children.
  ASSERT_TRUE(root.findByIdTemplate("y{{I}}", found));
  EXPECT_EQ(found->tagName, "b");
  // The d hangs in the else chain of c and not among the children, so the search has to follow
  // both lists.
  ASSERT_TRUE(root.findByIdTemplate("z", found));
  EXPECT_EQ(found->tagName, "d");
  // Nodes without an id hold an empty template, so an empty search text must be refused or it
  // would match the first of them.
  EXPECT_FALSE(root.findByIdTemplate("", found));
  TBindNode copy = root;
  // Changes a grandchild of the copy; the original keeping its text shows that no level of the
  // tree is shared.
  copy.children[0].children[0].idTemplate = "changed";
  EXPECT_EQ(root.children[0].children[0].idTemplate, "Y{{i}}");
}

TEST_F(BindTemplate, RandomMarkupNeitherCrashesNorHangs) {
  // A fixed seed gives the same 3000 texts on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  // Mostly markup punctuation, with letters enough to spell tags such as div, br and p, so that
  // some texts get past the tag name.
  const std::string alphabet = "<>/!-{}\"' =abdivpr";
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    const size_t len = rng() % 60;
    for (size_t i = 0; i < len; ++i) text += alphabet[rng() % alphabet.size()];
    // Rejecting bad markup with a standard exception is allowed. A crash, an endless loop or an
    // exception of another type still fails the test.
    try {
      (void)parse(text);
    } catch (const std::exception&) {
    }
  }
}

namespace {
// Every field of a node and its subtree, so two compiles can be compared whole.
std::string wholeNode(const TBindNode& n) {
  // The comparisons below see a field only if it is written here, so a field added to the node has
  // to be added to this text too.
  std::string s = n.tagName + "|" + n.openTag + "|" + n.innerSrc + "|" + n.includeItemExpr + "|";
  for (bool b : {n.isTemplate, n.isInclude, n.hasFor, n.hasIf, n.hasElseIf, n.hasElse, n.hasShow, n.hasOnce, n.hasHtml,
                 n.vmodelTrim, n.vmodelNumber})
    s += b ? '1' : '0';
  for (const std::string* f : {&n.ifExpr, &n.showExpr, &n.htmlExpr, &n.forItem, &n.forIndex, &n.forData, &n.forKey,
                               &n.vforID, &n.vforPID, &n.pidAttr, &n.idTemplate, &n.staticClass, &n.staticStyle,
                               &n.classExpr, &n.styleExpr, &n.attrTitle, &n.attrHint, &n.attrReadOnly,
                               &n.attrDisabled, &n.vmodelPath})
    s += "|" + *f;
  s += "|" + std::to_string(n.classKind) + std::to_string(n.styleKind);
  // The letters c, s, m and d name the list an entry came from, so an entry that lands in the
  // wrong list changes the text even when its key and expression are right.
  for (const TBindClassObj& c : n.classObjs) s += "|c:" + c.cls + "=" + c.expr;
  for (const TBindStyleKV& kv : n.styleObjs) s += "|s:" + kv.key + "=" + kv.expr;
  for (const TBindStyleKV& kv : n.styleMustache) s += "|m:" + kv.key + "=" + kv.expr;
  for (const std::string& d : n.deps) s += "|d:" + d;
  // Children and else nodes get different brackets, so a node moved from one list to the other
  // shows up.
  for (const TBindNode& c : n.children) s += "{" + wholeNode(c) + "}";
  for (const TBindNode& c : n.elseChain) s += "[" + wholeNode(c) + "]";
  return s;
}

std::string generatedMarkup(std::mt19937& rng, int depth) {
  static const char* const tags[] = {
      "<div id=\"a{{i}}\" v-for=\"(It, ix) in Rows\" :key=\"it.id\" class=\" c1 \" style=\"width:{{w}}px;top:2\">",
      "<p v-if=\"{{ok}}\" v-show=\"s\" v-html=\"h\" v-once :title=\"t\" :hint=\"h2\" :read-only=\"r\" :disabled=\"d\">",
      "<span :class=\"{a: x, 'B-c': y}\" :style=\"{Color: c, top: t}\">",
      "<include :item=\"{{ r }}\">",
      "<template vfor_id=\"v1\" vfor_pid=\"v0\" pid=\"p\" :class=\"k\" :style=\"st\">",
      "<div>",
      "<input v-model.trim=\"f.a\"/>",
      "<input v-model.number=\"f.n\"/>",
  };
  std::string out;
  // One to four elements per level, nested down to depth 3. The first element of a level is
  // followed by the text t0, and the reload test relies on finding t0 in every generated markup.
  for (int i = 0, n = 1 + int(rng() % 4); i < n; ++i) {
    const std::string open = tags[rng() % std::size(tags)];
    out += open + "t" + std::to_string(i);
    // A self-closing input has neither content nor closing tag; its text becomes text of the
    // parent.
    if (open.ends_with("/>")) continue;
    if (depth < 3) out += generatedMarkup(rng, depth + 1);
    // Takes the tag name up to the first blank or ">", so <div id=... closes with div.
    const size_t end = open.find_first_of(" >", 1);
    out += "</" + open.substr(1, end - 1) + ">";
  }
  return out;
}
}  // namespace

// Compiling an element among siblings and children must give what compiling it alone gives:
// nothing of one node may reach another.
TEST_F(BindTemplate, AnElementCompilesAmongOthersAsItDoesAlone) {
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    const std::string markup = generatedMarkup(rng, 0);
    const std::vector<TBindNode> whole = parse(markup);
    ASSERT_FALSE(whole.empty()) << markup;
    for (const TBindNode& n : whole) {
      const bool selfClosing = n.openTag.ends_with("/>");
      // Rebuilds the element from the source text its node kept. None of the generated tags is a
      // v-else, so no node depends on a sibling before it and the two results can be equal.
      const std::vector<TBindNode> alone =
          parse(n.openTag + (selfClosing ? "" : n.innerSrc + "</" + n.tagName + ">"));
      ASSERT_EQ(alone.size(), 1u) << markup;
      EXPECT_EQ(wholeNode(alone[0]), wholeNode(n)) << markup;
    }
  }
}

namespace {
struct TCompiled {
  std::string tree;  // empty: no tree
  bool ready = false;
  std::vector<std::string> log;
  // Log lines count in number and order, so a reused compile has to repeat the warnings too.
  bool operator==(const TCompiled&) const = default;
};
}  // namespace

// A page reloaded with the same markup reuses the last compile: every reload must give what
// a compile from scratch gives (tree, ready flag, log lines), and any change to the markup,
// however small, must compile anew.
TEST_F(BindTemplate, ReloadsCompileAsAFreshCompileDoes) {
  const auto compile = [&](const std::string& markup) {
    // A new page object per call, so anything reused must be kept outside the page.
    std::shared_ptr<TWebHtml> page = newPage();
    deliver(*page, "<html>" + markup + "</html>", 0, "p.html");
    clearTrace();
    bindCompileFromWeb(page.get());
    TCompiled out;
    if (page->FBindTree) out.tree = wholeNode(*page->FBindTree);
    out.ready = page->FBindTreeReady;
    out.log = logOn("绑定");
    return out;
  };
  // Another page in between: the next compile cannot reuse anything.
  const auto fresh = [&](const std::string& markup) {
    compile("<b>other</b>");
    return compile(markup);
  };
  std::string deep;
  for (int i = 0; i < 600; ++i) deep += "<div>";
  // The generated pages start at index 9, right after these nine, and the last loop of the test
  // counts on that. A fixed page added here moves that start.
  std::vector<std::string> pages = {
      "<div><p>x</p></div>",
      "<div><p>{{x}}</p></div>",
      "<p id=\"r{{i}}\">x</p>",
      "<p style=\"width:{{w}}px\">x</p>",
      "<a v-if=\"x\"></a><b v-else-if=\"y\"></b><c v-else></c>",
      "<c v-else></c>",  // warns while compiling
      "<!-- only -->",   // compiles to nothing
      "plain text",
      deep,  // fails to compile
  };
  std::mt19937 rng(23);
  for (int i = 0; i < 30; ++i) pages.push_back(generatedMarkup(rng, 0));

  for (const std::string& markup : pages) {
    // The first compile has nothing to reuse, the second may reuse the first, and the third reuses
    // after a reuse.
    const TCompiled first = fresh(markup);
    EXPECT_EQ(compile(markup), first) << markup;
    EXPECT_EQ(compile(markup), first) << markup;  // a reused compile is itself reusable
  }
  // The page's markup changes under it with no load in between (here through the config
  // placeholders): one character changed at the same length, or a binding added, must
  // compile anew.
  const auto recompile = [&](const std::string& before, const std::string& after) {
    compile("<b>other</b>");
    std::shared_ptr<TWebHtml> page = newPage();
    deliver(*page, "<html>" + before + "</html>", 0, "p.html");
    // The hook is global and the new one refers to locals of this call, so the old one must be
    // back before the lambda returns.
    const auto saved = g_pageModelHooks.replaceConfigPlaceholders;
    bindCompileFromWeb(page.get());
    g_pageModelHooks.replaceConfigPlaceholders = [&](std::string& text) {
      if (saved) saved(text);
      replaceAllText(text, before, after);
    };
    // Keeps the first compile's lines out of the result; the log must be that of the second
    // compile.
    clearTrace();
    bindCompileFromWeb(page.get());
    g_pageModelHooks.replaceConfigPlaceholders = saved;
    TCompiled out;
    if (page->FBindTree) out.tree = wholeNode(*page->FBindTree);
    out.ready = page->FBindTreeReady;
    out.log = logOn("绑定");
    return out;
  };
  // Each pair has equal length on both sides, so comparing lengths would miss every change. Two
  // pairs differ in letter case alone, and xxxxx against {{x}} turns a page that isn't ready into
  // one that is.
  const std::pair<std::string, std::string> changes[] = {
      {"<div><p>x</p></div>", "<div><p>y</p></div>"},
      {"<div><p>xxxxx</p></div>", "<div><p>{{x}}</p></div>"},
      {"<p v-if=\"a\">x</p>", "<p v-if=\"b\">x</p>"},
      {"<p :class=\"a\">x</p>", "<p :Class=\"a\">x</p>"},
      {"<c v-if=\"a\"></c><d v-else></d>", "<c v-iF=\"a\"></c><d v-else></d>"},
      {"<!-- only -->", "<!-- onlx -->"},
      {"<a v-else></a>", "<a v-else></b>"},
  };
  for (const auto& [before, after] : changes) {
    const TCompiled wanted = fresh(after);
    EXPECT_EQ(recompile(before, after), wanted) << before << " -> " << after;
  }
  for (size_t i = 9; i < pages.size(); ++i) {
    std::string changed = pages[i];
    // Puts a binding in place of the first text, so the page must turn ready whatever else was
    // generated.
    changed.replace(changed.find("t0"), 2, "{{z}}");
    const TCompiled wanted = fresh(changed);
    EXPECT_TRUE(wanted.ready);
    EXPECT_EQ(recompile(pages[i], changed), wanted) << changed;
  }
}
