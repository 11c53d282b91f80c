// Legacy v-if, v-for and placeholders: built with the page's markup, then refreshed against
// changed page data, with the id lists the refresh reports.
#include <gtest/gtest.h>

#include "markup_fixture.h"
#include "net/server_data.h"
#include "page/engine/web_html.h"
#include "page/host/markup/legacy_vfor.h"
#include "page/host/markup/markup_parse.h"
#include "page/model/dom_tree.h"

namespace {

class LegacyVFor : public MarkupTest {
 protected:
  // The legacy branch of the page build: the page's markup with its placeholders filled,
  // built from the root.
  std::shared_ptr<TWebHtml> build(const std::string& markup) {
    std::shared_ptr<TWebHtml> page = openMarkup(markup);
    data(*page);
    std::string code = page->getParseHtmlCode();
    replacePageTemplateVars(code);
    g_domTree.clearTree();
    buildChildren(*FHost, code, g_domTree.rootNodeIndexB());
    return page;
  }
  std::string refresh() {
    std::string affected;
    const std::string result = updateVifVfor(*FHost, affected);
    EXPECT_EQ(result, affected);
    return result;
  }
  std::string text(const std::string& id) {
    PTDom d = g_domTree.findDomInTree(id);
    return d ? d->htmltext : "(missing)";
  }
  std::string style(const std::string& id, bool runtime, const std::string& key) {
    PTDom d = g_domTree.findDomInTree(id);
    if (!d) return "(missing)";
    TPooledHolder<PTStyle>& list = runtime ? d->curStyle : d->code_style;
    for (int32_t i = 0; i < list.size(); ++i)
      if (PTStyle s = list.at(i); s && s->key == key) return s->code_value;
    return "(none)";
  }
  std::function<void(TWebHtml&)> data = [](TWebHtml&) {};
};

const std::string kVforRows = R"("rows":[{"name":"a","w":"10"},{"name":"b","w":"20"},{"name":"c","w":"30"}])";
const std::string kTwoRows = R"("rows":[{"name":"a","w":"10"},{"name":"c","w":"30"}])";

TEST_F(LegacyVFor, ListCopiesFollowTheData) {
  data = [](TWebHtml& page) { page.FJsData()->parse(nullptr, kVforRows, false); };
  std::shared_ptr<TWebHtml> page =
      build("<div id=\"holder\"><div id=\"r{{i}}\" vfor_id=\"rv\" vfor_pid=\"holder\" v-for=\"row, i in rows\" "
            "style=\"width:{{row.w}}px\">{{row.name}}-{{i}}</div></div>");
  EXPECT_EQ(childrenOf("holder"), (std::vector<std::string>{"div#r0", "div#r1", "div#r2"}));
  EXPECT_EQ(text("r1"), "b-1");
  EXPECT_EQ(style("r2", true, "width"), "30px");
  PTDom r0 = g_domTree.findDomInTree("r0");
  EXPECT_EQ(r0->vforID, "rv");

  page->FJsData()->setStringValue("rows", "");
  page->FJsData()->parse(nullptr, kTwoRows, false);
  ASSERT_EQ(page->FJsData()->arrayLength("rows"), 2);
  EXPECT_EQ(refresh(), "holder,r0,r1,");
  EXPECT_EQ(childrenOf("holder"), (std::vector<std::string>{"div#r0", "div#r1"}));
  EXPECT_EQ(text("r1"), "c-1");
  EXPECT_TRUE(std::find(logOn("刷新占位").begin(), logOn("刷新占位").end(),
                        "updateVifVfor 入口 htmlcodeLen=" + std::to_string(page->htmlcode().size())) !=
              logOn("刷新占位").end());

  // An empty list leaves no copies but still reports the holder.
  page->FJsData()->setStringValue("rows", "");
  EXPECT_EQ(refresh(), "holder,");
  EXPECT_TRUE(childrenOf("holder").empty());
}

TEST_F(LegacyVFor, IndexNamesAndHolders) {
  data = [](TWebHtml& page) { page.FJsData()->parse(nullptr, kVforRows, false); };
  // Capitals in the index name never match at build time; the refresh lower-cases them.
  build("<div id=\"h\"><div id=\"x{{i}}\" vfor_id=\"xv\" vfor_pid=\"h\" v-for=\"Row, I in rows\">"
        "{{row.name}}</div></div>"
        "<div id=\"y{{i}}\" vfor_id=\"yv\" vfor_pid=\"nothere\" v-for=\"r, i in rows\"></div>"
        "<div id=\"z{{i}}\" v-for=\"r, i in rows\"></div>");
  EXPECT_EQ(childrenOf("h"), (std::vector<std::string>{"div#x", "div#x", "div#x"}));
  EXPECT_EQ(text("x"), "");
  // The holder naming no element reports the copies' ids and makes none; an element without
  // vfor_id keeps its build-time copies.
  EXPECT_EQ(refresh(), "h,x0,x1,x2,nothere,y0,y1,y2,");
  EXPECT_EQ(childrenOf("h"), (std::vector<std::string>{"div#x0", "div#x1", "div#x2"}));
  EXPECT_EQ(text("x2"), "c");
  EXPECT_EQ(childrenOfRoot(), (std::vector<std::string>{"div#h", "div#y0", "div#y1", "div#y2", "div#z0", "div#z1",
                                                        "div#z2"}));
}

TEST_F(LegacyVFor, ConditionsAtBuildTime) {
  struct TCase {
    const char* value;  // nullptr: no such variable
    bool built;
  };
  const std::vector<TCase> cases = {{"true", true}, {"1", true}, {" TRUE ", true}, {"0", false},
                                    {"false", false}, {"yes", false}, {nullptr, false}};
  for (const TCase& c : cases) {
    data = [&](TWebHtml& page) {
      if (c.value) page.FJsData()->setStringValue("flag", c.value);
    };
    build("<div id=\"f\" v-if=\"flag\">x</div><div v-if=\"1==1\">no id</div>");
    EXPECT_EQ(childrenOfRoot(), c.built ? std::vector<std::string>{"div#f"} : std::vector<std::string>{})
        << (c.value ? c.value : "(missing)");
  }
}

TEST_F(LegacyVFor, ConditionsOnRefresh) {
  data = [](TWebHtml& page) { page.FJsData()->setStringValue("flag", "1"); };
  std::shared_ptr<TWebHtml> page =
      build("<div id=\"f\" v-if=\"flag\"><div id=\"f1\">in</div></div><div id=\"o\" pid=\"gone\" v-if=\"flag\">o</div>");
  ASSERT_EQ(childrenOfRoot(), (std::vector<std::string>{"div#f", "div#o"}));
  // Unchanged data: nothing changed; a pid naming no element reports the root every time.
  EXPECT_EQ(refresh(), "_ROOT_B_,");

  page->FJsData()->setStringValue("flag", "false");
  EXPECT_EQ(refresh(), "_ROOT_B_,");
  EXPECT_TRUE(childrenOfRoot().empty());

  page->FJsData()->setStringValue("flag", "1");
  EXPECT_EQ(refresh(), "f,o,");
  // With a pid naming no element, and without a pid, the element is made anew under the root.
  EXPECT_EQ(childrenOfRoot(), (std::vector<std::string>{"div#f", "div#o"}));
  EXPECT_EQ(childrenOf("f"), std::vector<std::string>{"div#f1"});
  // ... so clearing the tree for the next page build takes it with the rest.
  g_domTree.clearTree();
  EXPECT_EQ(g_domTree.findDomInTree("f"), nullptr);
}

TEST_F(LegacyVFor, ComparisonsReadTheTrimmedRightOperand) {
  struct TCase {
    const char* cond;
    const char* count;
    bool shown;
  };
  const std::vector<TCase> cases = {
      {"count>3", "5", true},    {"count > 3", "5", true},   {"count>3", "2", false},  {"count > 3", "2", false},
      {"count>=4", "4", true},   {"count >= 5", "4", false}, {"count<3", "2", true},   {"count< 3", "5", false},
      {"count!=2", "2", false},  {"count == 2", "2", true},  {"count<0", "many", true}, {"count==0", "2", false},
      // placeholders in the condition take the page's values first
      {"{{count}} > 3", "5", true}, {"{{count}} > 3", "2", false}, {"count == {{count}}", "7", true},
  };
  for (const TCase& c : cases) {
    // The page holds the conditional element; the tree starts without it.
    std::shared_ptr<TWebHtml> page = openMarkup("<div id=\"box\"></div><div id=\"c\" pid=\"box\" v-if=\"" +
                                                std::string(c.cond) + "\">a</div>");
    g_domTree.clearTree();
    buildChildren(*FHost, "<div id=\"box\"></div>", g_domTree.rootNodeIndexB());
    page->FJsData()->setStringValue("count", c.count);
    EXPECT_EQ(refresh(), c.shown ? "c," : "box,") << c.cond << " with " << c.count;
    EXPECT_EQ(childrenOf("box"), c.shown ? std::vector<std::string>{"div#c"} : std::vector<std::string>{})
        << c.cond << " with " << c.count;
    // Refreshing again keeps the element as it is.
    EXPECT_EQ(refresh(), c.shown ? "" : "box,") << c.cond;
  }
}

TEST_F(LegacyVFor, PlaceholdersInStylesAndTexts) {
  data = [](TWebHtml& page) {
    page.FJsData()->setStringValue("w", "100");
    page.FJsData()->setStringValue("name", "Ann");
    page.FJsData()->setStringValue("body", "plain");
  };
  std::shared_ptr<TWebHtml> page =
      build("<div id=\"w\" style=\"width:{{w}}px;color:red\">x</div><div id=\"msg\">Hi {{name}}</div>"
            "<div id=\"rt\">{{body}}</div><div id=\"still\" style=\"height:5px\">s</div>");
  EXPECT_EQ(style("w", true, "width"), "100px");
  EXPECT_EQ(text("msg"), "Hi Ann");

  EXPECT_EQ(refresh(), "");  // the same values again
  page->FJsData()->setStringValue("w", "120");
  page->FJsData()->setStringValue("name", "Bo");
  page->FJsData()->setStringValue("body", "<div id=\"k1\" class=\"n\">deep</div>");
  clearLog();
  EXPECT_EQ(refresh(), "w,msg,rt,");
  EXPECT_EQ(style("w", true, "width"), "120px");
  EXPECT_EQ(style("w", false, "width"), "120px");
  EXPECT_EQ(style("w", true, "color"), "red");
  EXPECT_EQ(text("msg"), "Hi Bo");
  EXPECT_EQ(text("rt"), "");
  EXPECT_EQ(childrenOf("rt"), std::vector<std::string>{"div#k1"});
  EXPECT_EQ(style("still", true, "height"), "5px");
  const std::vector<std::string> lines = logOn("刷新占位");
  EXPECT_TRUE(std::find(lines.begin(), lines.end(), "refreshOne domID=w style key=width newValue=120px") != lines.end());
  // The texts are the book's: only their lengths at the everyday level.
  EXPECT_TRUE(std::find(lines.begin(), lines.end(), "refreshOne domID=msg htmltext [<len=6>] -> [<len=5>]") !=
              lines.end());
  EXPECT_EQ(lines.back(), "updateVifVfor 结束 result=w,msg,rt,");
}

TEST_F(LegacyVFor, SelfReproducingValueEndsAtTheCap) {
  data = [](TWebHtml& page) {
    page.FJsData()->parse(nullptr, R"("one":[{"v":"1"}])", false);
    page.FJsData()->setStringValue("loop", "a{{loop}}");
  };
  clearLog();
  build("<div id=\"sh\"><div id=\"s{{i}}\" vfor_id=\"sv\" vfor_pid=\"sh\" v-for=\"x, i in one\">[{{loop}}]</div></div>");
  // Filled once by the page build before the copy was made, 1,000 times for the copy, and
  // once more as the copy's rich text.
  EXPECT_EQ(text("s0"), "[" + std::string(1002, 'a') + "{{loop}}]");
  EXPECT_EQ(logOn("刷新占位"), std::vector<std::string>{"fillVForItem 占位替换超过 1000 次，已停止 path=one[0]"});
  EXPECT_EQ(fillVForItem(*FHost, "{{a}}{{", nullptr, "one[0]", "x", "i", 0), "");
}

TEST_F(LegacyVFor, IdLists) {
  struct TCase {
    std::string list, ids, expected;
  };
  const std::vector<TCase> cases = {
      {"", "", ""},           {"", "a", "a,"},         {"a", "b", "a,b,"},       {"a,", "a,b,,a", "a,b,"},
      {"ab,", "b", "ab,b,"},  {"x,y,", "y,x", "x,y,"}, {"", ",,", ""},
  };
  for (const TCase& c : cases) {
    std::string list = c.list;
    addToIdList(list, c.ids);
    EXPECT_EQ(list, c.expected) << "[" << c.list << "] + [" << c.ids << "]";
  }
}

TEST_F(LegacyVFor, DeepRefreshStopsAtTheCap) {
  data = [](TWebHtml& page) { page.FJsData()->setStringValue("v", "1"); };
  std::string markup;
  for (int i = 0; i < 600; ++i) markup += "<list id=\"l" + std::to_string(i) + "\">{{v}}";
  for (int i = 0; i < 600; ++i) markup += "</list>";
  build("<div id=\"top\"></div>");
  clearLog();
  EXPECT_EQ(refreshExist(*FHost, markup), "");
  bool capped = false;
  for (const std::string& line : logOn("dom解析")) capped |= line == "嵌套超过 512 层，已停止 l511";
  EXPECT_TRUE(capped);
}

// A page without a bind tree is patched by this pass alone: it serves the paths changed so far,
// or every later script call (a page timer's each second) would find the page dirty and have it
// refreshed and drawn again for ever.
TEST_F(LegacyVFor, ARefreshServesTheChangedPaths) {
  data = [](TWebHtml& page) { page.FJsData()->parse(nullptr, kVforRows, false); };
  std::shared_ptr<TWebHtml> page =
      build("<div id=\"holder\"><div id=\"r{{i}}\" vfor_id=\"rv\" vfor_pid=\"holder\" v-for=\"row, i in rows\">"
            "{{row.name}}</div></div>");
  {
    std::lock_guard<std::recursive_mutex> g(page->FBindDirtyLock);
    page->FBindDirtyPaths = {"rows", "rows.*.name"};
  }
  page->FBindFullRefresh = true;
  refresh();
  std::lock_guard<std::recursive_mutex> g(page->FBindDirtyLock);
  EXPECT_TRUE(page->FBindDirtyPaths.empty());
  EXPECT_FALSE(page->FBindFullRefresh.load());
}

}  // namespace
