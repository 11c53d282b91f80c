// Navigation: addresses and their parameters, the history, the group rule, child pages with
// their loading refusal, the placeholder page, and a child page opened and closed through
// its close region.
#include <thread>

#include "markup_fixture.h"
#include "net/net_hooks.h"
#include "page/engine/engine_hooks.h"
#include "page/host/draw_dispatch.h"
#include "page/host/markup/markup_parse.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "support/fake_text_engine.h"

namespace {

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

// Replaces page loading with a recorder: a request is noted as "name#kind" and its callback is
// kept, so a test decides when, or whether, the page text arrives. In these tests kind 0 is a
// whole page, 1 a work page and 2 a child page.
class NavigationTest : public MarkupTest {
 protected:
  void SetUp() override {
    // Created before the base set-up and released after the base tear-down, so the fake text
    // engine is there for as long as the host is.
    FText = std::make_unique<TFakeTextScope>();  // toasts wrap their text
    MarkupTest::SetUp();
    TPageEngineHooks& e = PageEngineHooks();
    e.pageFiles.openHtml = [this](const std::string& name, uint8_t kind, std::function<void(const std::string&)> cb) {
      FOpened.push_back(name + "#" + std::to_string(kind));
      // Just the latest callback is kept; a second request replaces the first one's.
      FDeliver = std::move(cb);
      // False stands for a load that could not start.
      return FOpenStarts;
    };
    e.pageFiles.openingModel = [this] { return FOpeningModel; };
    e.pageFiles.openingName = [this] { return FOpeningName; };
    e.pageFiles.setOpeningModel = [this](uint8_t model) { FOpeningModel = model; };
  }
  // The host's toasts as "text classify seconds", newest first.
  std::vector<std::string> toasts() {
    std::vector<std::string> out;
    for (const TToast& t : FHost->getToastArray()) {
      // The wrapped lines are joined again, so the expected texts do not depend on where a toast
      // breaks.
      std::string text;
      for (const std::string& line : t.texxts) text += line;
      out.push_back(text + " " + std::to_string(t.classify) + " " + std::to_string(t.timeout));
    }
    return out;
  }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const std::string& call : FProbe->calls())
      if (call.rfind("event ", 0) == 0) out.push_back(call);
    return out;
  }

  void TearDown() override {
    MarkupTest::TearDown();
    FText.reset();
  }
  std::unique_ptr<TFakeTextScope> FText;
  std::vector<std::string> FOpened;
  std::function<void(const std::string&)> FDeliver;
  bool FOpenStarts = true;
  uint8_t FOpeningModel = 0;
  std::string FOpeningName;
};

TEST_F(NavigationTest, AnAddressOpensInLowerCaseWithItsParameters) {
  // Blanks around the address are dropped, and the parameters are lowered along with the path:
  // "B=2" is stored as "b=2".
  FHost->nativeToHtml("  Main/Work.html?a=1&B=2 ");
  EXPECT_EQ(FOpened, std::vector<std::string>{"main/work.html#0"});
  ASSERT_NE(FHost->CurHtml(), nullptr);
  EXPECT_EQ(FHost->CurHtml()->url(), "main/work.html");
  EXPECT_EQ(FHost->urlParams(), "a=1&b=2");
  EXPECT_TRUE(has(logOn("log"), "打开一个页面url=main/work.html"));
  EXPECT_EQ(FHost->getCurHtmlName(), "main/work.html");

  struct TCase {
    std::string params, key, expected;
  };
  // The key is trimmed and matched in lower case, the first of two equal keys wins, and a part is
  // divided at its first "=", so "a==3" gives "=3".
  const TCase cases[] = {
      {"a=1&b=2", "b", "2"},    {"a=1&b=2", " B ", "2"},    {"a=1&b=2", "c", "x"},
      {"flag&a=1", "flag", "x"},  // a part without "=" gives the default
      {"a=1&a=2", "a", "1"},    {"a==3", "a", "=3"},        {"", "a", "x"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.params + " " + c.key);
    FHost->setUrlParams(c.params);
    EXPECT_EQ(FHost->getUrlParamsValue(c.key, "x"), c.expected);
  }

  FHost->nativeToHtml("Dir\\Page.html");
  EXPECT_EQ(FOpened.back(), "dir/page.html#0");
  EXPECT_EQ(FHost->urlParams(), "") << "a new address clears the parameters";
  FOpened.clear();
  // Nothing but blanks stands before the "?", so no page is opened and the history stays at the
  // two pages already there.
  FHost->nativeToHtml(" \t?x=1");
  EXPECT_TRUE(FOpened.empty());
  EXPECT_EQ(FHost->historyCount(), 2);
}

TEST_F(NavigationTest, PagesInTheHistoryAreReusedExceptWorkPagesAndTheirParents) {
  FHost->nativeToHtml("a.html");
  const std::shared_ptr<TWebHtml> a = FHost->CurHtml();
  FHost->nativeToHtml("b.html");
  // A weak reference, so the test can see the host let go of the page; a shared one would keep it
  // alive.
  std::weak_ptr<TWebHtml> b = FHost->CurHtml();
  // Drains the queued changes, so the list checked below holds just what the switch back adds.
  FHost->runDrawCycleOnce();
  FHost->nativeToHtml("A.html");
  EXPECT_EQ(FHost->CurHtml(), a);
  EXPECT_EQ(FHost->curHtmlIndex(), 0);
  EXPECT_EQ(FOpened, (std::vector<std::string>{"a.html#0", "b.html#0"})) << "switching back does not reload";
  EXPECT_EQ(describe(FHost->waitingStyleChanges()), std::vector<std::string>{std::to_string(int(scm_LoadHtml)) + ":::"})
      << "the reused page is asked to update";

  // A work parent is made anew; the page after it keeps its place as the current one moves.
  b.lock()->FIsWorkParentHtml = true;
  FHost->nativeToHtml("b.html");
  EXPECT_TRUE(b.expired()) << "the replaced page went with its last reference";
  EXPECT_EQ(FHost->historyCount(), 2);
  EXPECT_EQ(FHost->CurHtml()->url(), "b.html");
  EXPECT_EQ(FHost->curHtmlIndex(), 1);

  // This page is made anew on its second visit without any flag being set, unlike "b.html". The
  // history grows to three and stays there, while the file is requested twice.
  FHost->nativeToHtml("main/work.html");
  std::weak_ptr<TWebHtml> work = FHost->CurHtml();
  FHost->nativeToHtml("a.html");
  FHost->nativeToHtml("main/work.html");
  EXPECT_TRUE(work.expired());
  EXPECT_EQ(FHost->historyCount(), 3);
  EXPECT_EQ(FHost->CurHtml()->url(), "main/work.html");
  EXPECT_EQ(FOpened.back(), "main/work.html#0");
  EXPECT_EQ(std::count(FOpened.begin(), FOpened.end(), "main/work.html#0"), 2);
}

TEST_F(NavigationTest, APageReachedAgainFromAWorkPageIsDrawnWhole) {
  FHost->nativeToHtml("document.html");
  FHost->nativeToHtml("home.html");
  const std::shared_ptr<TWebHtml> home = FHost->CurHtml();
  home->FIsWorkParentHtml = true;
  // With this value left at 1, the test shows that the reused page still gets scm_LoadHtml and not
  // scm_LoadWorkHtml.
  FOpeningModel = 1;  // the work page beside the menu was the last page opened
  FHost->runDrawCycleOnce();
  FHost->nativeToHtml("document.html");
  EXPECT_EQ(FHost->CurHtml()->url(), "document.html");
  EXPECT_EQ(describe(FHost->waitingStyleChanges()), std::vector<std::string>{std::to_string(int(scm_LoadHtml)) + ":::"});

  // The work parent itself, asked again while current, still redraws its work page.
  FHost->runDrawCycleOnce();
  FHost->nativeToHtml("home.html");
  // Returning to a work parent made a new page object, so the flag set on the earlier one does not
  // carry over and is set again.
  FHost->CurHtml()->FIsWorkParentHtml = true;
  FOpeningModel = 1;
  FHost->runDrawCycleOnce();
  // Home is already the current page here, which is what turns the request into scm_LoadWorkHtml.
  FHost->nativeToHtml("home.html");
  EXPECT_EQ(describe(FHost->waitingStyleChanges()),
            std::vector<std::string>{std::to_string(int(scm_LoadWorkHtml)) + ":::"});
}

TEST_F(NavigationTest, WorkAndChildPagesOfAnotherPlugInGroupAreRefused) {
  // The current page sets the group that the requests are compared with, here "plus/html/a".
  openMain("plus/html/a/main.html");
  struct TCase {
    std::string url;
    std::string opened;  // empty: refused with the toast
    std::string params;
  };
  // Separators and letter case are evened out before groups are compared, so the mixed slashes do
  // not hide group b and "A" counts as "a". A page outside the plug-in folders is accepted. A
  // refusal keeps the old parameters, while an accepted address replaces or clears them.
  const TCase cases[] = {
      {"plus/html/b/x.html", "", "keep=1"},
      {"Plus\\/Html\\/B\\/z.html", "", "keep=1"},
      {"plus/html/A/y.html?k=2", "plus/html/a/y.html#1", "k=2"},
      {"main/other", "main/other.html#1", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.url);
    // Parameters, loading flag and opened list are reset so that no case depends on the one before
    // it.
    FHost->setUrlParams("keep=1");
    FHost->setHtmlIsLoading(false);
    FOpened.clear();
    // Toasts pile up over the loop, so a refusal is recognised by one more than before.
    const size_t before = toasts().size();
    FHost->nativeToWorkHtml(c.url);
    EXPECT_EQ(FOpened, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened});
    if (c.opened.empty()) {
      ASSERT_EQ(toasts().size(), before + 1);
      EXPECT_EQ(toasts().front(), "跨组页面已拒绝 2 3");
    } else {
      EXPECT_EQ(toasts().size(), before);
    }
    EXPECT_EQ(FHost->urlParams(), c.params);
  }
  EXPECT_TRUE(has(logOn("报表右键"), "nativeToWorkHtml page=plus/html/a/y.html params=k=2"));

  FHost->setHtmlIsLoading(false);
  FOpened.clear();
  const size_t before = toasts().size();
  // The group rule holds for child pages too, and the refusal must leave the loading flag down or
  // later child pages would be turned away.
  FHost->nativeToChildHtml("plus/html/b/pick", 300, 200, dl_center, "", true);
  EXPECT_TRUE(FOpened.empty());
  ASSERT_EQ(toasts().size(), before + 1);
  EXPECT_EQ(toasts().front(), "跨组页面已拒绝 2 3");
  EXPECT_FALSE(FHost->htmlIsLoading());
}

TEST_F(NavigationTest, AChildPageIsFetchedAsHtmlAndASecondOneWaitsForTheFirst) {
  FHost->nativeToChildHtml("dialog/pick", 300, 200, dl_center, "选择", true);
  EXPECT_TRUE(FOpened.empty()) << "no main page: nothing";
  openMain("main.html");
  FOpened.clear();
  struct TCase {
    std::string url;
    float pw, ph;
  };
  // An empty address, a zero width and a negative height are each dropped before anything is
  // requested.
  for (const TCase& c : {TCase{"", 300, 200}, TCase{"x", 0, 200}, TCase{"x", 300, -1}}) {
    FHost->nativeToChildHtml(c.url, c.pw, c.ph, dl_center, "", true);
    EXPECT_TRUE(FOpened.empty()) << c.url << " " << c.pw << "x" << c.ph;
  }
  // The missing ".html" is added before the "?" part is split off into the parameters, giving
  // "dialog/pick.html" and "id=3".
  FHost->nativeToChildHtml("dialog/pick?id=3", 300, 200, dl_center, "选择", true);
  EXPECT_EQ(FOpened, std::vector<std::string>{"dialog/pick.html#2"});
  EXPECT_EQ(FHost->urlParams(), "id=3");
  EXPECT_TRUE(FHost->htmlIsLoading());
  FProbe->clear();
  // The first load has not been delivered, so this request is not queued for later: it opens
  // nothing and the main page gets an error event instead.
  FHost->nativeToChildHtml("dialog/other", 300, 200, dl_center, "", true);
  EXPECT_EQ(FOpened.size(), 1u);
  EXPECT_EQ(events(), std::vector<std::string>{"event onWorkHtmlListChangedError 1 @main.html"});

  // The callback was never run, so the flag is lowered by hand to let the next request through.
  FHost->setHtmlIsLoading(false);
  FOpenStarts = false;
  // A child address keeps its letter case, unlike one given to nativeToHtml, and ".HTML" already
  // counts as the extension, so none is added.
  FHost->nativeToChildHtml("Dialog/PICK.HTML", 300, 200, dl_center, "", true);
  EXPECT_EQ(FOpened.back(), "Dialog/PICK.HTML#2");
  EXPECT_FALSE(FHost->htmlIsLoading()) << "a load that did not start leaves the host free";
}

TEST_F(NavigationTest, TheLoginPageSwitchesTheStorageToNoUser) {
  FHost->switchStorageUser(5);
  // An ordinary page leaves the storage user at 5; the login page, matched whatever its letter
  // case, sets it to 0.
  FHost->nativeToHtml("Main.html");
  EXPECT_EQ(FHost->storage().storageUserId(), 5);
  FHost->nativeToHtml("user/Login.html");
  EXPECT_EQ(FHost->storage().storageUserId(), 0);
}

TEST_F(NavigationTest, ThePlaceholderPageIsOneConstantText) {
  // The comparison is exact, so the line ends, tabs and trailing blanks in these joined literals
  // are part of what is checked.
  const std::string expected =
      "<html> \r\n"
      "<div style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;background-color: #FFF;\">\r\n"
      "   <div style=\"position: absolute;width: 400;text-align: center;color: #999;height: 60;width:60;top:30;"
      "right:100; font-size: 36;fa:signal_alt;\"></div>\r\n"
      "   <div style=\"position: absolute;width: 400;text-align: center;left: 50%;transform: translate(-50%, -50%);"
      "color: #333;height: 40;line-height: 40;top:calc(50% - 90);font-size: 30;\">欢迎使用青禾簿</div>\r\n"
      "\t  <div style=\"position: absolute;width: 400;text-align: center;left: 50%;transform: translate(-50%, -50%);"
      "color: #666;height: 20;line-height: 20;top:50%;font-size: 15;\">当前未连接到服务器，请先检查你的网络</div>\r\n"
      "\t  <div style=\"position: absolute;width: 400;text-align: center;left: 50%;transform: translate(-50%, -50%);"
      "color: RGB(204, 153, 0);height: 20;line-height: 20;top:calc(50% + 20);font-size: 15;\">"
      "网络畅通后，将自动正常进入软件</div>\r\n"
      "</div>\r\n"
      "<script> \r\n"
      "    data:{\r\n"
      "} \r\n"
      "\r\n"
      "function create(){ \r\n"
      "\r\n"
      "}\r\n"
      " \r\n"
      "function OnLoadHtml(){ \r\n"
      "  \r\n"
      "consolelog(\"in 11111111111111111\"); \r\n"
      "} \r\n"
      "</script>\r\n"
      "<style> \r\n"
      "</style>\r\n"
      "</html> ";
  EXPECT_EQ(THtml::nullWebCode(), expected);
  ASSERT_TRUE(NetHooks().nullWebCode);
  EXPECT_EQ(NetHooks().nullWebCode(), expected) << "the page-file cache serves it as \"clientnull\"";

  // The placeholder goes through the ordinary page opening with kind 0, and its name gets no
  // ".html".
  FHost->addNullWeb();
  EXPECT_EQ(FOpened, std::vector<std::string>{"clientnull#0"});
  EXPECT_EQ(FHost->CurHtml()->url(), "clientnull");
  EXPECT_EQ(FHost->historyCount(), 1);
}

TEST_F(NavigationTest, ElementInsertionsAndDeletionsAreQueuedUncoalesced) {
  openMain("main.html");
  // Both repeats are kept, since each insertion or deletion is a separate act. The two calls with
  // an empty text or id add nothing, so six calls leave four entries: op 1 for the insertions, op
  // 2 for the deletions.
  FHost->addChildDomInLink("<div id=\"n\"></div>", "n");
  FHost->addChildDomInLink("<div id=\"n\"></div>", "n");
  FHost->deleteChildDomInLink("n");
  FHost->deleteChildDomInLink("n");
  FHost->addChildDomInLink("", "n");
  FHost->deleteChildDomInLink("");
  const std::vector<TSytleChangeLink> waiting = FHost->waitingStyleChanges();
  ASSERT_EQ(waiting.size(), 4u);
  EXPECT_EQ(waiting[0].mode, scm_addDom);
  EXPECT_EQ(waiting[0].op, 1);
  EXPECT_EQ(waiting[0].value, "<div id=\"n\"></div>");
  EXPECT_EQ(waiting[3].mode, scm_deleteDom);
  EXPECT_EQ(waiting[3].op, 2);
  // The host reports the highest mode waiting, so the expected value is picked by comparing the
  // two constants and does not rely on their order.
  EXPECT_EQ(FHost->maxModeMessage(), scm_deleteDom > scm_addDom ? scm_deleteDom : scm_addDom);
}

TEST_F(NavigationTest, AChildPageClosedThroughItsCloseRegionBringsBackTheParentSnapshot) {
  // Loading and closing both parse whichever page is then current, but just a load marks the cycle
  // as having loaded a page.
  FOptions.dispatch = [](THtml& host, TDrawCycle& cycle, TSytleChangeLink& c) {
    if (c.mode == scm_LoadHtml || c.mode == scm_closeChildHtml) ParseHtmlDom(host);
    if (c.mode == scm_LoadHtml) cycle.pageLoaded = true;
  };
  // The host is built again so that it runs with the dispatch set above.
  destroyHost();
  makeHost();
  // The close button's click as the page's click handlers answer it.
  PageEngineHooks().input.selfChildPopBoxCloseClick = [](TWebHtml&) {
    if (THtml* h = g_html.load()) h->addOneStyleChangeNode(scm_closeChildHtml);
  };
  const std::shared_ptr<TWebHtml> main = openMain("main.html");
  // The markup is handed straight to the page, without going through the recorded callback.
  main->OpenHtmlCallBack(crlfPage({}, {}, {"<div id=\"parentbox\" style=\"width:100;height:40;\">P</div>",
                                            "<input id=\"amount\"></input>"}));
  FHost->runDrawCycleOnce();
  ASSERT_FALSE(g_domTree.getDomInSnapshot("parentbox", false).isNull());
  // What the user typed lives in the snapshot, not in the page's markup.
  g_domTree.patchInputValueToSnapshot("amount", "42");

  FHost->nativeToChildHtml("dialog/pick", 300, 200, dl_center, "选择", true);
  ASSERT_TRUE(FDeliver);
  // These two values are set before delivery because the fake opener does not set them; the host
  // takes 2 as a child page and puts the model back to 0 afterwards.
  FOpeningModel = 2;
  FOpeningName = "dialog/pick.html";
  FDeliver(crlfPage({}, {}, {"<div id=\"childbox\" style=\"width:50;height:20;\">C</div>"}));
  ASSERT_EQ(FHost->childHtmlCount(), 1);
  // Held weakly so that the check after closing can prove the host released the child.
  std::weak_ptr<TWebHtml> child = FHost->CurHtml();
  EXPECT_EQ(child.lock()->url(), "dialog/pick.html");
  EXPECT_TRUE(child.lock()->FIsChildPopBoxHtml);
  EXPECT_EQ(child.lock()->FChildPopBoxTitle, "选择");
  EXPECT_FALSE(FHost->htmlIsLoading());
  EXPECT_EQ(FOpeningModel, 0);
  // The snapshot shows one page at a time: after this cycle the child's box is in it and the
  // parent's is gone.
  FHost->runDrawCycleOnce();
  EXPECT_FALSE(g_domTree.getDomInSnapshot("childbox", false).isNull());
  EXPECT_TRUE(g_domTree.getDomInSnapshot("parentbox", false).isNull());

  // The frame draws the close button's region over the child's box.
  THtmlVcl close;
  close.ID = "childpopbox_close";
  close.vclClassify = hvc_childpopbox_close_toprigt;
  // The region borrows the base of the child's own box, which has to be drawn by now for the
  // lookup to find it.
  close.domBase = g_domTree.getDomInSnapshot("childbox", false).base;
  g_htmlVcls->addOrEditVcl(close);
  g_htmlVcls->updateNewUserVclList();
  // The click just queues scm_closeChildHtml through the hook above; the child stays open until
  // the next draw cycle handles it.
  child.lock()->selfDomClick("childpopbox_close");
  FHost->runDrawCycleOnce();
  EXPECT_EQ(FHost->childHtmlCount(), 0);
  EXPECT_TRUE(child.expired());
  EXPECT_EQ(FHost->CurHtml(), main);
  EXPECT_FALSE(g_domTree.getDomInSnapshot("parentbox", false).isNull());
  EXPECT_TRUE(g_domTree.getDomInSnapshot("childbox", false).isNull());
  EXPECT_EQ(g_domTree.getDomInSnapshot("amount", false).base.FInputValue, "42");
}

TEST_F(NavigationTest, TheServerConnectionsRequestsReachNavigation) {
  TNetHooks& n = NetHooks();
  // Stops the test here if a hook is unset, before one is called.
  ASSERT_TRUE(n.nativeToHtml && n.nativeToWorkHtml && n.nativeToChildHtml);
  // A page reopened from a reply thread opens on the main thread; the asker does not wait.
  std::thread([&] { n.nativeToHtml("Home.html"); }).join();
  // The asking thread has already been joined, yet nothing is open: the request waits until pump()
  // runs it on this thread.
  EXPECT_TRUE(FOpened.empty());
  pump();
  EXPECT_EQ(FOpened, std::vector<std::string>{"home.html#0"});

  // On the main thread the request is carried out at once, with no pump. Home belongs to no
  // plug-in group, so the group rule lets this page through.
  n.nativeToWorkHtml("plus/html/a/list");
  EXPECT_EQ(FOpened.back(), "plus/html/a/list.html#1");
  // The work page's text is never delivered, so the flag is cleared to keep the child request from
  // being refused as a second load.
  FHost->setHtmlIsLoading(false);
  n.nativeToChildHtml("plus/html/a/edit", 960, 640, dl_center, "", true);
  EXPECT_EQ(FOpened.back(), "plus/html/a/edit.html#2");
}

TEST_F(NavigationTest, APageOpenedInPlaceOfAnotherStartsFromItsOwnInputValues) {
  FOptions.dispatch = [](THtml& host, TDrawCycle& cycle, TSytleChangeLink& c) {
    if (c.mode == scm_LoadHtml) {
      ParseHtmlDom(host);
      cycle.pageLoaded = true;
    }
  };
  destroyHost();
  makeHost();
  // Requests a page, delivers its markup and draws it. A failed ASSERT in here leaves the lambda,
  // not the whole test.
  const auto open = [this](const std::string& name, const std::vector<std::string>& markup) {
    FHost->nativeToHtml(name);
    ASSERT_TRUE(FDeliver);
    FDeliver(crlfPage({}, {}, markup));
    FHost->runDrawCycleOnce();
  };
  // Gives "live|shown", the input's value in the tree and in the snapshot, so a stale value in
  // either one is seen. A missing element reads "(missing)", which keeps it apart from an empty
  // value.
  const auto value = [](const std::string& id) {
    const PTDom live = g_domTree.findDomInTree(id);
    const std::string shown = g_domTree.getDomInSnapshot(id, false).base.FInputValue;
    return (live ? live->base.FInputValue : std::string("(missing)")) + "|" + shown;
  };
  open("ledger.html", {"<input id=\"month\"></input>", "<input id=\"code\" value=\"1001\"></input>"});
  EXPECT_EQ(value("code"), "1001|1001");
  // What the user typed lives in the snapshot.
  g_domTree.patchInputValueToSnapshot("month", "6");
  // Both ids occur again on the next page, one without a value and one with its own, so a leftover
  // would show as "6" or "1122".
  g_domTree.patchInputValueToSnapshot("code", "1122");

  open("gledger.html", {"<input id=\"month\"></input>", "<input id=\"code\" value=\"6001\"></input>",
                        "<input id=\"year\" value=\"2024\"></input>"});
  // Empty on both sides: the "6" typed on the previous page did not pass to the input of the same
  // id.
  EXPECT_EQ(value("month"), "|");
  EXPECT_EQ(value("code"), "6001|6001");
  EXPECT_EQ(value("year"), "2024|2024");

  // Back to the first page, kept in the history: it is built again from its markup too.
  g_domTree.patchInputValueToSnapshot("month", "7");
  // No text is delivered this time, because the page in the history still has its markup; the
  // queued load parses that again and "code" returns to 1001 instead of the typed 1122.
  FHost->nativeToHtml("ledger.html");
  FHost->runDrawCycleOnce();
  EXPECT_EQ(value("month"), "|");
  EXPECT_EQ(value("code"), "1001|1001");
}

// A page that shows work pages in its "workroot" without a "[workhtml]" marker, as the demo's
// home page does beside its menu, through the program's own draw dispatch.
class WorkAreaNavigationTest : public MarkupTest {
 protected:
  void SetUp() override {
    MarkupTest::SetUp();
    // The host is rebuilt afterwards so that it uses this dispatch in place of the fixture's own.
    FOptions.dispatch = makeDrawDispatch(pageDrawDispatchSeams());
    destroyHost();
    makeHost();
    TPageEngineHooks& e = PageEngineHooks();
    e.pageFiles.openHtml = [this](const std::string& name, uint8_t kind, std::function<void(const std::string&)> cb) {
      auto it = FPageFiles.find(name);
      if (it == FPageFiles.end()) return false;
      // Model and name are stored before the callback runs, because the host asks for them while
      // it takes in the page. Delivery happens inside the request, so no test here has a load left
      // pending; an unknown name returns false and calls nothing.
      FModel = kind;
      FName = name;
      cb(it->second);
      return true;
    };
    e.pageFiles.openingModel = [this] { return FModel; };
    e.pageFiles.openingName = [this] { return FName; };
    e.pageFiles.setOpeningModel = [this](uint8_t model) { FModel = model; };
    // Each of the two scripts has one function the other lacks, which lets a test tell whose
    // script is loaded.
    FPageFiles["home.html"] = crlfPage({"function OnLoadHtml(){", "}", "function homeOnly(){", "}"}, {},
                                       {"<div id=\"top\"></div>", "<div id=\"workroot\"></div>"});
    FPageFiles["accounts.html"] = crlfPage({"function OnLoadHtml(){", "}", "function accountsOnly(){", "}"}, {},
                                           {"<div id=\"grid_box\"><div id=\"row1\">1001</div></div>"});
    FPageFiles["account_form.html"] = crlfPage({}, {}, {"<div id=\"form_box\"></div>"});
    FPageFiles["document.html"] = crlfPage({}, {}, {"<div id=\"voucher\"></div>"});
  }
  void cycle() {
    FHost->runDrawCycleOnce();
    // Runs the work that the draw posted to the main thread, so the checks see the settled state.
    pump();
  }
  // Home drawn, its work area showing the chart of accounts.
  std::shared_ptr<TWebHtml> homeWithAccounts() {
    FHost->nativeToHtml("home.html");
    cycle();
    FHost->nativeToWorkHtml("accounts.html");
    cycle();
    // The current page is still home: a work page fills its "workroot" and gives its name to
    // getCurHtmlName(), but does not replace the page object.
    return FHost->CurHtml();
  }
  uint8_t FModel = 0;
  std::string FName;
};

TEST_F(WorkAreaNavigationTest, AWorkPageOutlivesAChildPageOpenedAndClosedOverIt) {
  const std::shared_ptr<TWebHtml> home = homeWithAccounts();
  ASSERT_EQ(FHost->getCurHtmlName(), "accounts.html");
  ASSERT_EQ(childrenOf("workroot"), std::vector<std::string>{"div#grid_box"});

  FHost->nativeToChildHtml("account_form.html", 420, 260, dl_center, "修改科目", false);
  cycle();
  ASSERT_EQ(FHost->childHtmlCount(), 1);
  // Queues the close directly, without a close region; the following cycle carries it out.
  FHost->addOneStyleChangeNode(scm_closeChildHtml);
  cycle();
  EXPECT_EQ(FHost->childHtmlCount(), 0);
  EXPECT_EQ(FHost->CurHtml(), home);
  // "top" must stay empty as well, so the restored work content went back to its own place.
  EXPECT_EQ(childrenOf("top"), std::vector<std::string>{});
  EXPECT_EQ(childrenOf("workroot"), std::vector<std::string>{"div#grid_box"}) << "the work area came back empty";
  EXPECT_EQ(childrenOf("grid_box"), std::vector<std::string>{"div#row1"});
  EXPECT_EQ(FHost->getCurHtmlName(), "accounts.html");
}

TEST_F(WorkAreaNavigationTest, APageReachedWholeAgainRunsItsOwnScriptWithAnEmptyWorkArea) {
  // From the work page itself, and from a page opened whole after it.
  for (const bool viaOtherPage : {false, true}) {
    SCOPED_TRACE(viaOtherPage ? "via another page" : "from the work page");
    const std::shared_ptr<TWebHtml> home = homeWithAccounts();
    ASSERT_NE(home->getOneFunction("accountsOnly"), nullptr) << "the work page's script joins the page's";
    if (viaOtherPage) {
      FHost->nativeToHtml("document.html");
      cycle();
      ASSERT_EQ(FHost->CurHtml()->url(), "document.html");
    }
    FHost->nativeToHtml("home.html");
    cycle();
    // Home is reused, not made anew, so the work page's functions have to be removed from this
    // same object; a fresh page would lack them anyway.
    ASSERT_EQ(FHost->CurHtml(), home);
    EXPECT_EQ(FHost->getCurHtmlName(), "home.html");
    EXPECT_NE(home->getOneFunction("homeOnly"), nullptr);
    EXPECT_EQ(home->getOneFunction("accountsOnly"), nullptr) << "the work page's script outlived it";
    EXPECT_EQ(childrenOf("workroot"), std::vector<std::string>{});
    // The root holds home's own two elements once each, so building the page again did not add to
    // the old tree.
    EXPECT_EQ(childrenOfRoot(), (std::vector<std::string>{"div#top", "div#workroot"}));
  }
}
