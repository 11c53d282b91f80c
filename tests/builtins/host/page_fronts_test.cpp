// Child pages and the thin page fronts against the real host, with pages delivered from a
// fake page-file source when the test says so.
#include <string>
#include <vector>

#include "page/host/markup_fixture.h"
#include "page/engine/engine_hooks.h"
#include "page/host/markup/markup_parse.h"
#include "page/model/dom_tree.h"
#include "page/model/value_types.h"
#include "runtime/clock.h"
#include "builtins/builtins.h"
#include "script/js_call.h"
#include "script/script_records.h"

// Runs page built-ins and checks three results: which page file was asked for, what state a child
// page received, and which style change commands wait in the host. SetUp replaces the page-file
// hooks, so a request is noted in FOpened and either answered at once from FPageFiles or parked in
// FDeliver. deliverChild completes a parked request, with FOpeningModel and FOpeningName telling
// the host what is being opened. Tests that read inputs call publishPage first, which rebuilds the
// host with a parsing dispatch and runs one draw cycle.
class PageFrontsTest : public MarkupTest {
 protected:
  void SetUp() override {
    FClock = std::make_unique<TFakeClock>();
    MarkupTest::SetUp();
    registerScriptBuiltins();
    // Set after the base SetUp, so nothing done there can replace these hooks.
    TPageEngineHooks& e = PageEngineHooks();
    e.pageFiles.openHtml = [this](const std::string& name, uint8_t kind, std::function<void(const std::string&)> cb) {
      // Noted as name, "#" and kind, for example "acwork/doculist.html#1" for a work page; child
      // pages carry kind 2.
      FOpened.push_back(name + "#" + std::to_string(kind));
      if (auto it = FPageFiles.find(name); it != FPageFiles.end()) {
        cb(it->second);  // a page of the fixture's files arrives at once
        return true;
      }
      // Only the latest unanswered request is kept, so a child must be delivered before the next
      // one is opened.
      FDeliver = std::move(cb);
      return true;
    };
    e.pageFiles.openingModel = [this] { return FOpeningModel; };
    e.pageFiles.openingName = [this] { return FOpeningName; };
    e.pageFiles.setOpeningModel = [this](uint8_t model) { FOpeningModel = model; };
  }
  void TearDown() override {
    MarkupTest::TearDown();
    FClock.reset();
  }
  std::string run(const std::string& call) { return runOne(&fn1, call); }
  // Delivers the child page the last request asked for.
  std::shared_ptr<TWebHtml> deliverChild(const std::string& name) {
    // Both values are set before the callback runs, because the hooks hand them out while the host
    // is taking in the page. The openHtml hook above sets neither.
    FOpeningModel = 2;
    FOpeningName = name;
    FDeliver(crlfPage({}, {}, {"<div id=\"childbox\" style=\"width:50;height:20;\">C</div>"}));
    // Once delivered, the child is the host's current page, so this returns the child and not the
    // main page.
    return FHost->CurHtml();
  }
  // A main page whose elements the draw cycle publishes.
  void publishPage(const std::vector<std::string>& markup) {
    // The dispatch has to be in FOptions before makeHost, hence the host is destroyed and built
    // again. It acts on page loads alone and ignores other commands.
    FOptions.dispatch = [](THtml& host, TDrawCycle& cycle, TSytleChangeLink& c) {
      if (c.mode != scm_LoadHtml) return;
      ParseHtmlDom(host);
      cycle.pageLoaded = true;
    };
    destroyHost();
    makeHost();
    const std::shared_ptr<TWebHtml> main = openMain("main.html");
    main->OpenHtmlCallBack(crlfPage({}, {}, markup));
    // This single cycle carries out the waiting load. Without it the elements would not be in the
    // snapshot the input tests read.
    FHost->runDrawCycleOnce();
  }
  // What was posted since `from`, as "mode:DomID:VclID:key=value".
  std::vector<std::string> postedSince(size_t from) {
    // A start at or past the end of the queue gives an empty list, which is how the tests show
    // that a call posted nothing.
    std::vector<std::string> out;
    const auto posted = FHost->waitingStyleChanges();
    for (size_t i = from; i < posted.size(); ++i)
      out.push_back(std::to_string(int(posted[i].mode)) + ":" + posted[i].DomID + ":" + posted[i].VclID + ":" +
                    posted[i].key + "=" + posted[i].value);
    return out;
  }
  static std::string post(TSytleChangeLinkMode mode, const std::string& dom, const std::string& key = "",
                          const std::string& value = "") {
    // Gives the same text as postedSince for a command with an empty VclID: a deleteDom on "gone"
    // reads as the mode number followed by ":gone::=".
    return std::to_string(int(mode)) + ":" + dom + "::" + key + "=" + value;
  }
  std::unique_ptr<TFakeClock> FClock;
  TFunction fn1;
  std::vector<std::string> FOpened;
  std::function<void(const std::string&)> FDeliver;
  uint8_t FOpeningModel = 0;
  std::string FOpeningName;
};

TEST_F(PageFrontsTest, ChildPagesTakeTheirLayoutTitleAndCloseButton) {
  openMain("main.html");
  // Drops whatever opening the main page noted, so that an empty list proves the two calls without
  // a full size asked for no file.
  FOpened.clear();
  run("openChildHtml(\"dialog/pick\")");
  run("openChildHtml(\"dialog/pick\", 300)");
  EXPECT_TRUE(FOpened.empty()) << "without a size nothing opens";

  struct Case {
    const char* call;
    uint8_t layout;
    const char* title;
    bool showClose;
  };
  // Without a layout the child is centred, while an unknown word such as "sideways" gives
  // kNoLayout. Only "0" hides the close button; "no" leaves it shown.
  const Case cases[] = {
      {"openChildHtml(\"dialog/a?id=3\", 300, 200)", uint8_t(dl_center), "", true},
      {"openChildHtml(\"dialog/b\", 300, 200, \"right\", \"选择\")", uint8_t(dl_right), "选择", true},
      {"openChildHtml(\"dialog/c\", 300, 200, \"sideways\", \"t\", \"1\")", kNoLayout, "t", true},
      {"openChildHtml(\"dialog/d\", 300, 200, \"right\", \"t\", \"0\")", uint8_t(dl_right), "t", false},
      {"openChildHtml(\"dialog/e\", 300, 200, \"right\", \"t\", \"no\")", uint8_t(dl_right), "t", true},
  };
  int32_t children = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    FOpened.clear();
    run(c.call);
    ASSERT_EQ(FOpened.size(), 1u);
    // The seven last characters hold the extension and the kind. For "dialog/a?id=3" the query
    // must be cut and the extension added, giving "dialog/a.html#2"; the next line takes off the
    // "#2" to get the name.
    EXPECT_EQ(FOpened[0].substr(FOpened[0].size() - 7), ".html#2");
    std::shared_ptr<TWebHtml> child = deliverChild(FOpened[0].substr(0, FOpened[0].size() - 2));
    // Children add up: opening the next one does not close those before it.
    ASSERT_EQ(FHost->childHtmlCount(), ++children);
    EXPECT_TRUE(child->FIsChildPopBoxHtml);
    EXPECT_EQ(uint8_t(child->FChildPopBoxAlign), c.layout);
    EXPECT_EQ(child->FChildPopBoxTitle, c.title);
    EXPECT_EQ(child->FChildPopBoxShowClose, c.showClose);
    EXPECT_EQ(child->FChildPopBoxWidth, 300);
    EXPECT_EQ(child->FChildPopBoxHeight, 200);
  }
  // The first child was opened with id=3 and is still among the host's children, yet its value
  // must not answer for the current page.
  EXPECT_EQ(run("getUrlParamValue(\"ID\")"), "") << "the last child's address had no parameters";
}

TEST_F(PageFrontsTest, AddressParametersAndNames) {
  openMain("main.html");
  run("nativeToWorkHtml(\"acwork/doculist?Month=5&flag\")");
  ASSERT_FALSE(FOpened.empty());
  EXPECT_EQ(FOpened.back(), "acwork/doculist.html#1");
  struct Case {
    const char* call;
    const char* answer;
  };
  // Names match without regard to case or surrounding spaces. The second piece is a fallback for a
  // name that is absent or, like flag, has no value; a value that is found wins over it, so "
  // MONTH " with "1" still gives 5.
  for (const Case& c : {Case{"getUrlParamValue(\"month\")", "5"}, Case{"getUrlParamValue(\" MONTH \", \"1\")", "5"},
                        Case{"getUrlParamValue(\"year\", \"2024\")", "2024"},
                        Case{"getUrlParamValue(\"flag\", \"x\")", "x"}, Case{"getUrlParamValue()", ""}})
    EXPECT_EQ(run(c.call), c.answer) << c.call;
  EXPECT_EQ(run("curhtmlname()"), FHost->getCurHtmlName());
  EXPECT_FALSE(run("curhtmlname()").empty());
  FHost->FMouseX = 12.5f;
  FHost->FMouseY = 40;
  // Coordinates are floats but print without padding zeros, so 40 gives "40".
  EXPECT_EQ(run("curMouseX()"), "12.5");
  EXPECT_EQ(run("curMouseY()"), "40");
}

TEST_F(PageFrontsTest, ElementFrontsPostTheirCommands) {
  openMain("main.html");
  // Each call's commands, read before the next call (a later, larger command supersedes them).
  const auto posts = [this](const std::string& call) {
    const size_t before = FHost->waitingStyleChanges().size();
    run(call);
    return postedSince(before);
  };
  using Posts = std::vector<std::string>;
  EXPECT_EQ(posts("appendChildDom(\"box\", \"<div id=a></div>\")"), Posts{post(scm_addDom, "box", "", "<div id=a></div>")});
  EXPECT_EQ(posts("appendChildDom(\"box\")"), Posts{}) << "no markup: nothing";
  EXPECT_EQ(posts("removeChildDom(\"gone\")"), Posts{post(scm_deleteDom, "gone")});
  EXPECT_EQ(posts("removeChildDom()"), Posts{});
  EXPECT_EQ(posts("reUpdateHtml()"), Posts{post(scm_vifvfor, "", "vifvfor")});
  run("rePaintHtml()");  // a page load replaces what waits
  // The queue may now be shorter than before the call, and a remembered size would then skip the
  // new command, so the last entry is read instead.
  EXPECT_EQ(postedSince(FHost->waitingStyleChanges().size() - 1), Posts{post(scm_LoadHtml, "")});
  EXPECT_EQ(posts("append(\"box\")"), Posts{});
  // append wants exactly two pieces: one is too few, and a third makes it post nothing.
  EXPECT_EQ(posts("append(\"box\", \"<i>3</i>\", \"x\")"), Posts{});
  run("closeChildhtml(\"ignored\")");
  // The argument does not travel with the command; its DomID stays empty.
  EXPECT_EQ(postedSince(FHost->waitingStyleChanges().size() - 1), Posts{post(scm_closeChildHtml, "")});
  // append posts every call, past the queue's merging of commands on one element.
  const size_t mid = FHost->waitingStyleChanges().size();
  run("append(\"box\", \"<i>1</i>\")");
  run("append(\"box\", \"<i>2</i>\")");
  // Both commands on "box" must survive, in call order. Merging them would lose the first markup.
  EXPECT_EQ(postedSince(mid), (Posts{post(scm_addDom, "box", "", "<i>1</i>"), post(scm_addDom, "box", "", "<i>2</i>")}));
}

TEST_F(PageFrontsTest, InputReadersOfThePublishedPage) {
  publishPage({"<input id=\"t1\" name=\"q\"></input>", "<input id=\"t2\" name=\"q\"></input>",
               "<input id=\"t3\" name=\"r\"></input>"});
  // The patches below write into the published snapshot, so the test stops here if the page never
  // got there.
  ASSERT_FALSE(g_domTree.getDomInSnapshot("t1", false).isNull());
  g_domTree.patchInputValueToSnapshot("t1", "甲");
  g_domTree.patchInputValueToSnapshot("t2", "&x");
  g_domTree.patchInputValueToSnapshot("t3", "r");
  const std::string all = FHost->getInputDataByName("q", "_ROOT_B_");
  // Fixes the host's own text first, so the next check shows just what the built-in changes. The &
  // inside the value of t2 is swapped for another character, as a plain one would read as the
  // start of a new pair; t3 has another name and is left out.
  ASSERT_EQ(all, "&t1=甲&t2=ノx") << "the host's text of the inputs named q";
  EXPECT_EQ(run("getInputValueByName(\"q\")"), "t1=甲&t2=ノx") << "one leading & dropped";
  EXPECT_EQ(run("getInputValueByName(\"Q\")"), "t1=甲&t2=ノx");
  EXPECT_EQ(run("getInputValueByName(\"none\")"), "");
  // Reading by id returns the stored value as it is, with no name, separator or swapped character.
  EXPECT_EQ(run("getInputValueByID(\"t1\")"), "甲");
  EXPECT_EQ(run("getInputValueByID(\"t2\")"), "&x") << "only the by-name reader drops the &";
  EXPECT_EQ(run("getInputValueByID(\"none\")"), "");
}
