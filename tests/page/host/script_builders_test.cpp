// The script command builders, run by the script-event cycle on the fake clock: waiting for
// the element, the lists from the cache, the key variants of setDomInfo, the data table's
// set-up, the page callback of waitForDomShowed and the left menu.
#include "cache/cash_node.h"
#include "cache/scene_slot.h"
#include "cache/scenes.h"
#include "host_fixture.h"
#include "net/server_data.h"
#include "page/engine/engine_hooks.h"
#include "page/host/script_builders.h"
#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "runtime/clock.h"
#include "support/quiet_grid.h"

namespace {

// A published element with its shown area; display "none" hides it.
void publishElement(const std::string& id, float width, float height, const std::string& display = "") {
  // An element already in the tree is changed in place, so a later call can hide it or give it
  // another size.
  PTDom dom = g_domTree.findDomInTree(id);
  if (!dom) {
    dom = g_domTree.addChildNULLNode(g_domTree.rootNodeIndexB());
    dom->base.ID = id;
    dom->base.LabelName = "div";
    g_domTree.updateDict(dom->FTreeNodeIndex);
  }
  TDomStyleArea a;
  a.width = width, a.height = height;
  dom->drawStyle.FShowArea = a;
  dom->drawStyle.FWorkArea = a;
  dom->drawStyle.FDisplay = display;
  // The builders look for their element in the snapshot, not in the live tree; without this line
  // they would not see the change.
  g_domTree.TakeSnapshot();
}

// Keeps each set-up it is asked for as text, with " repaint" added when the flag was set.
class TInitGrid : public TQuietGrid {
 public:
  TInitGrid() : TQuietGrid("grid") {}
  void Layuiinit(const std::string& config, bool repaint) override {
    inits.push_back(config + (repaint ? " repaint" : ""));
  }
  std::vector<std::string> inits;
};

}  // namespace

class ScriptBuildersTest : public HostTest {
 protected:
  void SetUp() override {
    // The clock is set before the host is built and removed after it is torn down, so the host's
    // times come from the fake clock throughout.
    FClock = std::make_unique<TFakeClock>();
    HostTest::SetUp();
    FPage = openMain("main.html");
    // Script functions are not run but written down: onshown with the arguments a and b becomes
    // "onshown(a|b)".
    PageEngineHooks().engine.callJavaScriptFunction = [this](TWebHtml&, TFunction* f,
                                                             const std::vector<std::string>& args) {
      std::string call = f->name + "(";
      for (size_t i = 0; i < args.size(); ++i) call += (i ? "|" : "") + args[i];
      FRun.push_back(call + ")");
    };
  }
  void TearDown() override {
    // A test may set this hook to a lambda that refers to its locals, so the hook must not stay
    // set for the next test.
    g_pageModelHooks.getExcel = nullptr;
    setMenuListExists(false);
    setCurrentMenuList({});
    FPage.reset();
    HostTest::TearDown();
    FClock.reset();
  }
  // One pass of the script-event thread, 50 ms after the last.
  void pass() {
    FClock->Advance(50);
    FHost->runJsEventCycleOnce();
  }
  // The posted commands as "mode:DomID:key=value[strArr0]", then cleared.
  std::vector<std::string> posted() {
    std::vector<std::string> out;
    for (const TSytleChangeLink& c : FHost->waitingStyleChanges())
      out.push_back(std::to_string(int(c.mode)) + ":" + c.DomID + ":" + c.key + "=" + c.value +
                    (c.strArr[0].empty() ? "" : "[" + c.strArr[0] + "]"));
    // Empties the queue, so the next call returns what was posted since this one. The draw cycle
    // also lays the page out anew, after which a test has to publish an element again to give it
    // its size back.
    FHost->runDrawCycleOnce();  // takes the batch
    return out;
  }
  static std::string m(TSytleChangeLinkMode mode) { return std::to_string(int(mode)); }

  std::unique_ptr<TFakeClock> FClock;
  std::shared_ptr<TWebHtml> FPage;
  std::vector<std::string> FRun;
};

// Each case begins without the element. Two passes put the event back in the queue, and the third,
// after the element was published, posts and finishes it. At 50 ms a pass this stays well within
// the five seconds an event lives by default.
TEST_F(ScriptBuildersTest, EachBuilderWaitsForItsTargetThenPostsOnce) {
  struct TCase {
    const char* name;
    TFunctionSystemName kind;
    std::vector<std::string> args;
    std::vector<std::string> posts;  // once the element is published
  };
  // In the first case the key is k and the arguments after it are joined with "|" to "=|5|d"; the
  // first "=" in "k==|5|d" is added by posted(). Missing arguments leave their separators, giving
  // "||". The style pairs are joined with ";", so the empty one in the middle stays visible as
  // ";;".
  const TCase cases[] = {
      {"data list", fn_SetInputComboboxListItemByDataList, {"box", "k", "=", "5", "d"},
       {m(scm_SetInputComboboxListItemByDataList) + ":box:k==|5|d"}},
      {"data list, optional arguments empty", fn_SetInputComboboxListItemByDataList, {"box"},
       {m(scm_SetInputComboboxListItemByDataList) + ":box:=||"}},
      {"all checked", fn_inputAllComboboxItemCheck, {"box", "1"}, {m(scm_InputAllComboboxItemCheck) + ":box:=1"}},
      {"scroll-x in other letters and blanks", fn_setDomInfo, {"box", " Scroll-X ", "40"},
       {m(scm_overflow_scroll) + ":box:x=40"}},
      {"drag-size", fn_setDomInfo, {"box", "drag-size", "3"}, {m(scm_setDomStyleAndNeedRepaint) + ":box:drag-size=3"}},
      {"remember-col-width", fn_setDomInfo, {"box", "remember-col-width", "a"},
       {m(scm_setDomStyleAndNeedRepaint) + ":box:remember-col-width=a"}},
      {"any other key needs layout", fn_setDomInfo, {"box", "Color", "red"}, {m(scm_account) + ":box:Color=red"}},
      {"style pairs", fn_setDomInfos, {"box", "a:1", "", "b:2"}, {m(scm_repaint) + ":box:*=a:1;;b:2"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the tree alone would leave the last case's element in the snapshot, where the
    // builder would still find it.
    g_domTree.clearTree();
    g_domTree.TakeSnapshot();
    FHost->addOneJsEvent(c.kind, c.args, nullptr, 0);
    pass();
    pass();
    EXPECT_TRUE(posted().empty()) << "retried while the element is not in the snapshot";
    EXPECT_EQ(FHost->queuedJsEventCount(), 1u);
    publishElement("box", 10, 10);
    pass();
    EXPECT_EQ(posted(), c.posts);
    EXPECT_EQ(FHost->queuedJsEventCount(), 0u);
  }
}

// After 返回 from a work page the home page's work area came back over its menu: the work
// page's load had asked to show it, and that change ran after the home page was loaded again.
TEST_F(ScriptBuildersTest, ElementChangesAskedForBeforeThePageWasLeftNeverReachTheNextPage) {
  // The element is there from the start, so a missing post comes from the move to the next page
  // and not from waiting.
  publishElement("workroot", 10, 10, "none");
  const std::string load = m(scm_LoadHtml) + "::=";
  FHost->addOneJsEvent(fn_setDomInfo, {"workroot", "display", "block"}, nullptr, 0);
  FHost->addOneJsEvent(fn_setDomInfos, {"workroot", "display:block"}, nullptr, 0);
  FHost->addOneJsEvent(fn_setHtmlText, {"workroot", "old"}, nullptr, 0);
  // The page has the same name before and after. It is the new load that cuts off the events
  // queued earlier, not a change of name.
  FHost->nativeToHtml("main.html");
  pass();
  EXPECT_EQ(posted(), std::vector<std::string>{load}) << "queued before the move";
  EXPECT_EQ(FHost->queuedJsEventCount(), 0u) << "not kept waiting for an element of that name either";

  // One already running when the user moves on.
  publishElement("workroot", 10, 10, "none");
  // This builder moves on first and posts afterwards. The change is asked for when the new load is
  // already queued, yet it belongs to an event of the old page, so it has to be discarded too.
  FHost->setJsEventBuiltin(fn_setDomInfo, [](THtml& host, TJsEvent&) {
    host.nativeToHtml("main.html");
    host.addOneStyleChangeNodeByDomID("workroot", "display", "block", scm_account, "");
    return uint8_t(1);
  });
  FHost->addOneJsEvent(fn_setDomInfo, {"workroot", "display", "block"}, nullptr, 0);
  pass();
  EXPECT_EQ(posted(), std::vector<std::string>{load});

  // Asked for by the page now shown: it reaches it.
  publishElement("workroot", 10, 10, "none");
  FHost->addOneJsEvent(fn_setHtmlText, {"workroot", "new"}, nullptr, 0);
  pass();
  EXPECT_EQ(posted(), std::vector<std::string>{m(scm_setHtmlText) + ":workroot:=new"});
}

// The element is published, so there is nothing to wait for: too few arguments must end the event
// at once and run its procedure, or it would be retried until it expires. For setDomInfos a single
// empty pair counts as none.
TEST_F(ScriptBuildersTest, TooFewArgumentsFinishTheEventWithoutAPost) {
  publishElement("box", 10, 10);
  struct TCase {
    TFunctionSystemName kind;
    std::vector<std::string> args;
  };
  for (const TCase& c : {TCase{fn_SetInputComboboxListItemByDataList, {}}, TCase{fn_setDomInfo, {"box"}},
                         TCase{fn_setDomInfos, {"box"}}, TCase{fn_setDomInfos, {"box", ""}},
                         TCase{fn_waitForDomShowed, {"box"}}, TCase{fn_SetInputComboboxListItemByScene, {"t"}},
                         TCase{fn_inputAllComboboxItemCheck, {"box"}}, TCase{fn_excelLayuiInit, {}}}) {
    SCOPED_TRACE(int(c.kind));
    bool done = false;
    FHost->addOneJsEvent(c.kind, c.args, [&](const std::vector<std::string>&) { done = true; }, 0);
    pass();
    EXPECT_TRUE(done);
    EXPECT_EQ(FHost->queuedJsEventCount(), 0u);
    EXPECT_TRUE(posted().empty());
  }
}

TEST_F(ScriptBuildersTest, SceneListsWaitForTheirDataAndPlaceholderScenesPostNothing) {
  publishElement("post_opp", 10, 10);
  publishElement("other", 10, 10);
  // The account codes are still empty: the voucher inputs wait, logging every pass.
  FHost->addOneJsEvent(fn_SetInputComboboxListItemByScene, {" ac_code ", "post_opp", "1001"}, nullptr, 0);
  pass();
  pass();
  pass();
  EXPECT_EQ(logOn("document_fill"),
            std::vector<std::string>(3, "runJsSetInputComboboxListItemByScene wait empty ac_code dom=post_opp"));
  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(FHost->queuedJsEventCount(), 1u);

  // Any other input takes the empty list at once.
  FHost->addOneJsEvent(fn_SetInputComboboxListItemByScene, {"ac_code", "other", " 7 "}, nullptr, 0);
  pass();
  // The event for post_opp is still queued and goes through this cycle as well, but the one post
  // is that of "other".
  const std::vector<std::string> list = posted();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].substr(0, list[0].find(':')), m(scm_SetInputComboboxListItemByJsonListString));
  EXPECT_NE(list[0].find("[7]"), std::string::npos) << "the default value, trimmed";

  // A reserved placeholder scene is done without a post.
  bool done = false;
  // The first three characters of the scene's name are cut off, because the script passes it
  // without them.
  const std::string placeholder(cashSceneName(cs_gl_simple_unkown_17).substr(3));
  FHost->addOneJsEvent(fn_SetInputComboboxListItemByScene, {placeholder, "other"},
                       [&](const std::vector<std::string>&) { done = true; }, 0);
  pass();
  EXPECT_TRUE(done);
  EXPECT_TRUE(posted().empty());

  // A plug-in table without its rows yet is retried.
  clearLog();
  FHost->addOneJsEvent(fn_SetInputComboboxListItemByScene, {"my_plus_table", "other", "", "a=1"}, nullptr, 0);
  pass();
  pass();
  EXPECT_EQ(logOn("插件列表"),
            std::vector<std::string>(2, "runJsSetInputComboboxListItemByScene 场景未就绪 my_plus_table where=a=1"));
  EXPECT_TRUE(posted().empty());
}

TEST_F(ScriptBuildersTest, SceneNamesFromScriptsIgnoreCase) {
  publishElement("post_opp", 10, 10);
  // Found as the account codes (still empty, so the voucher input waits), not taken for a
  // plug-in table.
  FHost->addOneJsEvent(fn_SetInputComboboxListItemByScene, {"AC_Code", "post_opp"}, nullptr, 0);
  pass();
  EXPECT_EQ(logOn("document_fill"),
            std::vector<std::string>(1, "runJsSetInputComboboxListItemByScene wait empty ac_code dom=post_opp"));
  EXPECT_TRUE(logOn("插件列表").empty());
}

TEST_F(ScriptBuildersTest, ThePlugInRowFilterKeepsLiveRowsMatchingEveryPart) {
  const auto row = [](int32_t id, uint8_t stop, const std::string& code, const std::string& data, uint16_t flag = 0) {
    TCashDataNode r;
    r.d.base.id = id;
    r.d.base.is_stop = stop;
    r.d.base.flag = flag;
    r.strValue.level_code = code;
    r.strValue.data_json = data;
    return r;
  };
  struct TCase {
    TCashDataNode r;
    std::string filter;
    bool keeps;
  };
  // A filter is split at "&" and the parts must all fit: row 2 passes is_stop=0 but fails with
  // code 1002. Blanks around "=" and "&" do not count. Row 3 has no level_code, so 1001 is taken
  // from the part "C1001" of its data text. "nothing" has no "=" and is passed over, and an empty
  // filter keeps the row.
  const TCase cases[] = {
      {row(1, 0, "1001", ""), "is_stop=0&code=1001", true},
      {row(2, 0, "1002", ""), "is_stop=0&code=1001", false},
      {row(3, 0, "", "I3|C1001"), "is_stop = 0 & code = 1001", true},  // the code from the data text
      {row(4, 0, "1001", ""), "=x&code=1001", true},                  // a part beginning with "=" is ignored
      {row(5, 0, "1001", ""), "nothing&Code=1001", true},             // keys without regard to case
      {row(6, 0, "1001", ""), "", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.filter + " row " + std::to_string(c.r.d.base.id));
    EXPECT_EQ(plusRowMatchesWhere(c.r, c.filter), c.keeps);
  }
  // The list leaves out stopped, unsaved and dropped rows before filtering.
  TCashSceneData branch;
  // One of the six rows is left: the second has id 0, row 7 is stopped, rows 8 and 9 carry a flag
  // that excludes them, and row 10 fails the filter with code 1002. Hence n=1 in the log line.
  branch.FDataList = {row(1, 0, "1001", ""), row(0, 0, "1001", ""), row(7, 1, "1001", ""),
                      row(8, 0, "1001", "", 0x800), row(9, 0, "1001", "", 0x1000), row(10, 0, "1002", "")};
  clearLog();
  const std::string list = plusRowsAsJsonList(branch, "code=1001");
  EXPECT_EQ(list.front(), '[');
  EXPECT_EQ(list.back(), ']');
  ASSERT_EQ(logOn("插件列表").size(), 1u);
  // Compares only the beginning, since the length at the end depends on how the row is written
  // out.
  EXPECT_EQ(logOn("插件列表")[0].rfind("runJsSetInputComboboxListItemByScene plus n=1 where=code=1001 len=", 0), 0u);
}

TEST_F(ScriptBuildersTest, WaitForDomShowedRunsTheCallbackOnceTheElementShows) {
  FPage->compileScript("function onShown(a,b){\r\n}\r\n", false);
  publishElement("dashboard_trend", 100, 50, "none");
  // The callback is given as source text. It is taken apart into name and arguments, the quotes
  // and blanks around the arguments are dropped and the name is matched in small letters, so
  // onshown runs with a and b.
  FHost->addOneJsEvent(fn_waitForDomShowed, {"dashboard_trend", "onShown( \"a\" , b )"}, nullptr, 0);
  pass();
  publishElement("dashboard_trend", 0, 50);
  pass();
  EXPECT_TRUE(FRun.empty()) << "hidden, then without width";
  publishElement("dashboard_trend", 100, 50);
  pass();
  EXPECT_EQ(FRun, (std::vector<std::string>{"onshown(a|b)"}));
  // Three passes of 50 ms since the event was queued make elapsedMs=150. The log keeps the
  // callback as it was written.
  EXPECT_EQ(logOn("首页图表").back(), "chartdiag wait.ready dom=dashboard_trend callback=onShown( \"a\" , b ) "
                                      "page=main.html found=True area=100x50 elapsedMs=150");
  // The dialog's callback is logged with its arguments.
  publishElement("editpopbox", 10, 10);
  FHost->addOneJsEvent(fn_waitForDomShowed, {"editpopbox", "missing(x)"}, nullptr, 0);
  pass();
  EXPECT_EQ(logOn("parenttree"), std::vector<std::string>{"waitForDomShowed 回调=missing(x) 实参个数=1 实参0=x"});
}

TEST_F(ScriptBuildersTest, TheDataTableIsSetUpOnlyForAGridOfTheCurrentPageWithWidth) {
  TInitGrid grid;
  std::vector<std::string> asked;
  // Notes each lookup, so the test can tell a grid that was not asked for from one that was found
  // but not yet set up.
  g_pageModelHooks.getExcel = [&](const std::string& work, const std::string& id) -> std::shared_ptr<TPageModelGrid> {
    asked.push_back(work + "#" + id);
    return borrowedGrid(id == "grid" ? &grid : nullptr);
  };
  publishElement("grid", 0, 0);
  // Another page's grid: done without effect.
  bool done = false;
  // The argument beginning with "@excelkey@" names the page and, after "#", the grid. It is
  // recognised by that beginning, here as the second argument and below as the first. It names
  // other.html while main.html is shown, so the event ends without a lookup.
  FHost->addOneJsEvent(fn_excelLayuiInit, {"{cfg}", "@excelkey@other.html#grid"},
                       [&](const std::vector<std::string>&) { done = true; }, 0);
  pass();
  EXPECT_TRUE(done);
  EXPECT_TRUE(asked.empty());
  // This page's grid waits for its width; later flags other than "1" or "true" are ignored.
  FHost->addOneJsEvent(fn_excelLayuiInit, {"@excelkey@main.html#grid", "{cfg}", "no", "TRUE"}, nullptr, 0);
  pass();
  EXPECT_TRUE(grid.inits.empty());
  EXPECT_EQ(FHost->queuedJsEventCount(), 1u);
  publishElement("grid", 300, 100);
  pass();
  // "no" is passed over, and "TRUE" sets the repaint flag although it is in capitals. The event
  // waited through one pass and still set the grid up just once.
  EXPECT_EQ(grid.inits, std::vector<std::string>{"{cfg} repaint"});
  EXPECT_EQ(FHost->queuedJsEventCount(), 0u);
}

TEST_F(ScriptBuildersTest, TheLeftMenuWaitsForTheMenuListAndItsShownElement) {
  // The event needs both the shown element and the menu list. The first pass has neither and the
  // second has only the element, so it stays queued through both.
  FHost->addOneJsEvent(fn_setLeftMenu, {}, nullptr, 0);
  pass();
  publishElement("menulist", 120, 300);
  pass();
  EXPECT_TRUE(posted().empty()) << "no menu list yet";
  TMenuList menu;
  menu.list.resize(2);
  menu.list[0].text = "凭证";
  menu.list[1].text = "账簿";
  setCurrentMenuList(menu);
  setMenuListExists(true);
  pass();
  EXPECT_EQ(posted(), std::vector<std::string>{m(scm_SetMenuList) + ":menulist:setlistitem=" + menu.asJson()});
  publishElement("menulist", 120, 300);  // the cycle that took the post laid it out without styles
  // Asking again enqueues the menu again; what differs in the log is firstTime, now False.
  FHost->addOneJsEvent(fn_setLeftMenu, {}, nullptr, 0);
  pass();
  const std::vector<std::string> lines = logOn("leftmenu");
  ASSERT_EQ(lines.size(), 2u);
  // One pass lies between the two lines, so the first carries a tick 50 ms before the present one.
  const std::string tick = std::to_string(FClock->Now());
  EXPECT_EQ(lines[0], "runJsSetLeftMenu enqueue scm_SetMenuList: firstTime=True count=2 area=120x300 tick=" +
                          std::to_string(FClock->Now() - 50));
  EXPECT_EQ(lines[1], "runJsSetLeftMenu enqueue scm_SetMenuList: firstTime=False count=2 area=120x300 tick=" + tick);
}
