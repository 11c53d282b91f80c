// A bound page through the host's markup parse and v-if refresh, with the binding installed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "markup_fixture.h"
#include "page/engine/binding/bind_runtime.h"
#include "page/engine/web_html.h"
#include "page/host/binding/bind_seams.h"
#include "page/host/markup/markup_parse.h"
#include "page/model/dom_tree.h"

using ::testing::ElementsAre;

// Installs the binding's hooks on top of the markup fixture, so that an ordinary parse mounts and
// an ordinary refresh patches; TearDown takes them out before the base fixture goes.
class BindPageTest : public MarkupTest {
 protected:
  void SetUp() override {
    MarkupTest::SetUp();
    installBindRuntimeHooks();
    installBindMountHooks();
  }
  void TearDown() override {
    resetMarkupBindHooks();
    ResetBindSetters();
    MarkupTest::TearDown();
  }
};

TEST_F(BindPageTest, ParseMountsAndTheRefreshPatches) {
  std::shared_ptr<TWebHtml> page =
      openMarkup("<div id=\"p\"><div id=\"r{{row}}\" class=\"Row\" v-for=\"row in rows\">{{row}}</div></div>"
                 "<div id=\"workroot\"><div id=\"w\">{{title}}</div></div>");
  // The data has to be in place before the parse, which mounts at once: r1 and r2 are expected
  // right after it.
  setPageData(*page, R"(rows:["1","2"], title:"T")");
  ParseHtmlDom(*FHost);
  ASSERT_TRUE(page->FBindTreeReady.load());
  EXPECT_THAT(childrenOf("p"), ElementsAre("div#r1", "div#r2"));
  EXPECT_EQ(g_domTree.findDomInTree("r2")->htmltext, "2");
  // The list mark joins the parent's id and the array's path.
  EXPECT_EQ(g_domTree.findDomInTree("r2")->vforID, "p|rows");
  const std::vector<int32_t> before = g_domTree.childIndexes(g_domTree.findDomInTree("p")->FTreeNodeIndex);

  page->FJsData()->arrayPush("rows", "3");
  std::string affected;
  updateVifVfor(*FHost, affected);
  EXPECT_EQ(affected, "p");
  EXPECT_THAT(childrenOf("p"), ElementsAre("div#r1", "div#r2", "div#r3"));
  const std::vector<int32_t> after = g_domTree.childIndexes(g_domTree.findDomInTree("p")->FTreeNodeIndex);
  // The first two node indexes are unchanged, so the refresh added r3 beside the existing rows and
  // did not rebuild the list.
  EXPECT_EQ(std::vector<int32_t>(after.begin(), after.begin() + 2), before);

  // The work area is mounted from its binding subtree.
  createWorkInStyleLink(*FHost, "<div id=\"x\">x</div>");
  // The markup passed in has only "x", yet "w" is expected: the compiled tree decides the content
  // here, not the argument.
  EXPECT_THAT(childrenOf("workroot"), ElementsAre("div#w"));
  EXPECT_EQ(g_domTree.findDomInTree("w")->htmltext, "T");
}
