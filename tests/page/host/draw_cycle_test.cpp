// The draw cycle with a probe page: batches, deferred commands, page closes and loads, image
// frames, the layout filter, the page events after drawing, cursors, failing handlers and
// the present onto a real surface.
#include <QApplication>

#include <random>
#include <set>
#include <stdexcept>

#include "cache/cache_hooks.h"
#include "host_fixture.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "platform/work_surface.h"
#include "runtime/app_flags.h"

namespace {

// Passing 0 as the search position makes rfind test the start of the string only, so a call that
// merely contains the prefix further on is kept. An empty prefix matches at the start of every
// string and would drop the whole list.
std::vector<std::string> without(const std::vector<std::string>& calls, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& c : calls)
    if (c.rfind(prefix, 0) != 0) out.push_back(c);
  return out;
}

// The result keeps the order of the calls, not the order of the prefixes, so tests can check
// sequences with it. The inner loop stops at the first match; without the break a call matching
// two prefixes, such as "event" and "event OnLoadHtml", would be listed twice.
std::vector<std::string> only(const std::vector<std::string>& calls, const std::vector<std::string>& prefixes) {
  std::vector<std::string> out;
  for (const std::string& c : calls)
    for (const std::string& p : prefixes)
      if (c.rfind(p, 0) == 0) {
        out.push_back(c);
        break;
      }
  return out;
}

// The node is created without an id, so the dictionary is updated only after the ID is written;
// before that, commands naming the element by its id have no entry to find. Callers pass the
// parent's tree index, not a pointer.
PTDom addElement(const std::string& id, int32_t parentIndex) {
  PTDom dom = g_domTree.addChildNULLNode(parentIndex);
  dom->base.ID = id;
  g_domTree.updateDict(dom->FTreeNodeIndex);
  return dom;
}

}  // namespace

// Fixture that runs the host's real draw cycle with a small recording dispatch in place of the
// page building. What a cycle applied is read from FApplied, what it did to the page from the
// probe's calls, and what it asked of the host's engines from the trace.
class DrawCycleTest : public HostTest {
 protected:
  // The dispatch of the page building, as far as these tests need it: page loads and
  // plus codes set the cycle state; the DomID "bad" raises.
  void SetUp() override {
    // The base set-up comes first and the options are changed after it. The host is therefore
    // thrown away and made again at the end, or it would go on with the options it was built from.
    HostTest::SetUp();
    FOptions.dispatch = [this](THtml&, TDrawCycle& cycle, TSytleChangeLink& c) {
      // The entry is written before the raise below, so a failing command still shows in FApplied.
      // The format is mode number, colon, element id: a style command for "A" gives "14:A", and a
      // page load without an id gives "97:".
      FApplied.push_back(std::to_string(int(c.mode)) + ":" + c.DomID);
      if (c.DomID == "bad") throw std::runtime_error("handler failed");
      // These flags are all that the later stages of the cycle learn from this dispatch: without
      // pageLoaded the load events would not be expected, and without the plusCodes entry no plus
      // event would follow the draw.
      if (c.mode == scm_LoadHtml || c.mode == scm_LoadWorkHtml) cycle.pageLoaded = true;
      if (c.mode == scm_vifvfor) cycle.vifRefresh = true;
      if (c.mode == scm_runPlusCode) cycle.plusCodes.push_back({c.VclID, c.key, c.value});
    };
    FOptions.engines.updateShopUserCashDataFromServer = [this] { trace("updateShopUserCashDataFromServer"); };
    FOptions.engines.setDocumentThreadEnable = [this](bool on) { trace("documentThread enable=" + std::to_string(on)); };
    destroyHost();
    makeHost();
  }

  // The cycle itself and the work it leaves on the event queue are run as two steps. Tests that
  // must look between them, such as the one for a click before the load events, call
  // runDrawCycleOnce and pump themselves.
  void cycle() {
    FHost->runDrawCycleOnce();
    pump();
  }

  // One entry for each dispatched command, in the order of application. A test that runs several
  // rounds clears it itself.
  std::vector<std::string> FApplied;
};

TEST_F(DrawCycleTest, AnEmptyBatchDrawsAndPresentsNothing) {
  // Two cycles are run so that neither the first one after opening a page nor a later one draws
  // without a command.
  openMain("main.html");
  cycle();
  cycle();
  EXPECT_TRUE(FProbe->calls().empty());
  EXPECT_TRUE(FSurface.FShownBits.empty());
}

TEST_F(DrawCycleTest, NothingIsTakenWithoutAPageOrASurface) {
  FHost->addOneStyleChangeNodeByDomID("A", "x", "1", scm_setDomStyle, "t");
  cycle();
  // The cycle without a page must leave the command in the waiting list and not take and lose it.
  // The same command is then applied by the first cycle after the page is opened, without being
  // posted again.
  EXPECT_EQ(FHost->waitingStyleChanges().size(), 1u) << "commands wait for a page";
  openMain("main.html");
  cycle();
  EXPECT_EQ(FApplied, std::vector<std::string>{"14:A"});
}

TEST_F(DrawCycleTest, ACommandWithRunRefTwoIsAppliedInTheThirdCycleAndKeepsCyclesRunning) {
  openMain("main.html");
  TSytleChangeLink later = command(scm_setDomStyle, "L", "x");
  // With 2 here the command is put back by two cycles and applied by the third: cycle one applies
  // N, cycle two applies M, cycle three applies L.
  later.runRef = 2;
  FHost->addOneStyleChangeNode(later);
  FHost->addOneStyleChangeNodeByDomID("N", "x", "1", scm_setDomStyle, "t");
  cycle();
  EXPECT_EQ(FApplied, std::vector<std::string>{"14:N"});
  FHost->addOneStyleChangeNodeByDomID("M", "x", "1", scm_setDomStyle, "t");
  cycle();
  EXPECT_EQ(FApplied, (std::vector<std::string>{"14:N", "14:M"})) << "the put-back command follows what came before it";
  // Nothing new was posted before this cycle. Only the put-back command is waiting, and it alone
  // must be enough for the cycle to run and draw, which makes the third Draw counted below.
  cycle();
  EXPECT_EQ(FApplied, (std::vector<std::string>{"14:N", "14:M", "14:L"}));
  EXPECT_EQ(only(FProbe->calls(), {"Draw"}).size(), 3u);
  // If putting a command back raised the highest mode, a later cycle could be steered by a command
  // that it does not apply yet.
  EXPECT_EQ(FHost->maxModeMessage(), scm_none) << "the put-back does not raise the highest mode";
}

TEST_F(DrawCycleTest, ACloseAndALoadInOneBatchCloseNothing) {
  openMain("main.html");
  FHost->pushChildHtml(newPage("child.html"));
  // Both commands still reach the dispatch, the load as "97:" and the close as "95:". What the
  // load suppresses is the host's own part of the close: the child page stays on the stack and its
  // before-close event is not raised.
  FHost->addOneStyleChangeNodeByDomID("", "", "", scm_LoadHtml, "t");
  FHost->addOneStyleChangeNode(command(scm_closeChildHtml));
  cycle();
  EXPECT_EQ(FHost->childHtmlCount(), 1);
  EXPECT_TRUE(only(FProbe->calls(), {"event OnCloseChildHtmlBefore"}).empty());
  EXPECT_EQ(FApplied, (std::vector<std::string>{"97:", "95:"}));
}

// The window's first page posts its load, the login page follows at once: a cycle that took the
// first page's load must not build the login page ahead of its own load (its grids would be made
// twice, its OnLoadHtml run twice).
TEST_F(DrawCycleTest, ALoadPostedByAPageNoLongerShownBuildsNothing) {
  struct TCase {
    std::string mark;
    bool builds;
  };
  // The page shown is login.html in each round. A mark for another page makes the load stale, the
  // mark of the page shown lets it build, and an empty mark counts as a load for whatever page is
  // shown.
  for (const TCase& c : {TCase{TWebHtml::loadMark("clientnull"), false}, TCase{TWebHtml::loadMark("login.html"), true},
                         TCase{"", true}}) {
    SCOPED_TRACE(c.mark);
    FApplied.clear();
    FProbe->clear();
    openMain("login.html");
    TSytleChangeLink load = command(scm_LoadHtml);
    // The mark travels in the first string slot of the command; this is what the cycle compares
    // with the page shown.
    load.strArr[0] = c.mark;
    FHost->addOneStyleChangeNode(load);
    // An ordinary command behind the load shows that a stale load is skipped alone: "14:A" is
    // applied in all three rounds.
    FHost->addOneStyleChangeNodeByDomID("A", "x", "1", scm_setDomStyle, "t");
    cycle();
    EXPECT_EQ(FApplied, c.builds ? (std::vector<std::string>{"97:", "14:A"}) : std::vector<std::string>{"14:A"});
    // The two prefixes are counted together, so a load that builds gives 2 and a stale one gives
    // 0. A second run of OnLoadHtml would raise the count and fail here.
    EXPECT_EQ(only(FProbe->calls(), {"event OnLoadHtml", "freeAllDCCache"}).size(), c.builds ? 2u : 0u);
  }
  // Its text arriving late, once the page shown has commands waiting, leaves them waiting.
  FApplied.clear();
  FHost->addOneStyleChangeNodeByDomID("B", "x", "1", scm_setDomStyle, "t");
  // This overload takes the mark as a text of its own. B was posted first and must survive the
  // stale load, while the load itself must not appear as "97:".
  FHost->addOneStyleChangeNodeByDomID("", "", "", TWebHtml::loadMark("clientnull"), scm_LoadHtml, "t");
  cycle();
  EXPECT_EQ(FApplied, std::vector<std::string>{"14:B"});
}

// The user sees the page built before its load events have run; a click made then runs after
// them, or the page's OnLoadHtml would undo what the click's script did.
TEST_F(DrawCycleTest, AClickOnAPageWhoseLoadEventsHaveNotRunWaitsForThem) {
  openMain("home.html");
  // The click is made from inside OnLoadHtml, the earliest moment at which a page script could
  // make one, while OnWorkReLoad is still to come.
  FProbe->onEvent = [this](TWebHtml&, const std::string& name) {
    if (name == "OnLoadHtml") FHost->selfVclClick("tile");
  };
  FHost->addOneStyleChangeNodeByDomID("", "", "", scm_LoadHtml, "t");
  // The queue is deliberately not pumped here, so the check that follows sees the state right
  // after the draw, with the page built and no click run.
  FHost->runDrawCycleOnce();
  EXPECT_TRUE(only(FProbe->calls(), {"click"}).empty());
  pump();
  // The click was asked for during the first of these events but comes after the second, so it
  // waits for the whole group of load events and not just for the one that is running.
  EXPECT_EQ(only(FProbe->calls(), {"event OnLoadHtml", "event OnWorkReLoad", "click"}),
            (std::vector<std::string>{"event OnLoadHtml @home.html", "event OnWorkReLoad @home.html",
                                      "click tile @home.html"}));
  // Once they ran, a click runs at once.
  FProbe->onEvent = nullptr;
  FProbe->clear();
  // No cycle and no pump follow this call, so the click can only have run inside it.
  FHost->selfVclClick("tile");
  EXPECT_EQ(only(FProbe->calls(), {"click"}), std::vector<std::string>{"click tile @home.html"});
}

TEST_F(DrawCycleTest, ClosingTheVoucherImportPageRunsItsStepsAndLogsThem) {
  openMain("main.html");
  FHost->pushChildHtml(newPage("acwork/importvouchers.html"));
  // The queue gets two data-table starts with another event between them. The close must take out
  // both starts and keep the one in the middle, which leaves a count of 1.
  FHost->addOneJsEvent(fn_excelLayuiInit, {"grid"}, nullptr, 0);
  FHost->addOneJsEvent(fn_setDomInfo, {"a"}, nullptr, 0);
  FHost->addOneJsEvent(fn_excelLayuiInit, {"grid2"}, nullptr, 0);
  FHost->addOneStyleChangeNodeByDomID("", "", "", scm_closeChildHtml, "t");
  cycle();
  EXPECT_EQ(FHost->childHtmlCount(), 0);
  EXPECT_EQ(FHost->queuedJsEventCount(), 1u) << "only the data-table starts are dropped";
  // Cache marks and releases are filtered out because their number and place are not the point
  // here. The rest fixes the order: the child hears of the close while it is still the page, then
  // the parent is drawn and shown, and only then does the parent get the closed event with the
  // child's name.
  EXPECT_EQ(without(without(FProbe->calls(), "markDC"), "freeAllDCCache"),
            (std::vector<std::string>{"event OnCloseChildHtmlBefore @acwork/importvouchers.html", "EditHide @main.html",
                                       "beginWorkrootPixelPatch @main.html", "Draw updateVcl=1 level=0 @main.html",
                                       "WorkOwerHtmlShow @main.html",
                                       "event OnCloseChildHtmled acwork/importvouchers.html @main.html"}));
  // childCount=1 shows that the first line is logged while the child is still on the stack. The
  // later lines name the parent as well, since by then it is the page being drawn.
  EXPECT_EQ(logOn("importbook"),
            (std::vector<std::string>{"close.begin name=acwork/importvouchers.html excel= childCount=1",
                                      "close.restored parent=main.html homeSnap=0 topSnap=0",
                                      "close.draw name=acwork/importvouchers.html parent=main.html",
                                      "close.drawn bmp=800x600", "close.jsed name=acwork/importvouchers.html"}));
}

TEST_F(DrawCycleTest, ACloseWithoutAChildPageDoesNothing) {
  openMain("main.html");
  FHost->addOneStyleChangeNodeByDomID("", "", "", scm_closeChildHtml, "t");
  cycle();
  // Without a child there is no page to go back to, so neither the events nor the hiding of the
  // editor may run on the main page.
  EXPECT_TRUE(only(FProbe->calls(), {"event", "EditHide"}).empty());
  EXPECT_TRUE(logOn("importbook").empty());
}

TEST_F(DrawCycleTest, TwoFramesOfOneImageViewAdvanceItOnce) {
  openMain("main.html");
  // A is posted twice with B in between, so the duplicate is not next to its first entry. The
  // result is one advance for A and one for B, in the order of their first commands.
  for (const char* id : {"A", "B", "A"}) FHost->addOneStyleChangeNodeByDomID(id, "", "", scm_imageviewFrame, "t");
  cycle();
  EXPECT_EQ(only(FProbe->calls(), {"advanceFrame"}),
            (std::vector<std::string>{"advanceFrame A @main.html", "advanceFrame B @main.html"}));
  EXPECT_EQ(only(FProbe->calls(), {"Draw"}), std::vector<std::string>{"Draw updateVcl=0 level=0 @main.html"})
      << "frames leave the tree and the regions alone";
}

TEST_F(DrawCycleTest, AnElementAndItsAncestorLayOutOnlyTheAncestor) {
  openMain("main.html");
  // The tree is root with P and S below it, and C below P. C is therefore covered by a layout of
  // P, while S is not covered by anything else in the batch.
  const PTDom p = addElement("P", g_domTree.rootNodeIndexB());
  const PTDom c = addElement("C", p->FTreeNodeIndex);
  const PTDom s = addElement("S", g_domTree.rootNodeIndexB());
  const int32_t pi = p->FTreeNodeIndex, ci = c->FTreeNodeIndex, si = s->FTreeNodeIndex;
  FHost->addOneStyleChangeNodeByDomID("C", "color", "red", scm_setDomStyle, "t");
  FHost->addOneStyleChangeNodeByDomID("P", "color", "red", scm_setDomStyle, "t");
  FHost->addOneStyleChangeNodeByDomID("S", "color", "red", scm_setDomStyle, "t");
  // C now has two commands. Its entry keeps the first place in the queue but takes this command's
  // mode, so three elements remain from four commands.
  FHost->addOneStyleChangeNodeByDomID("C", "width", "1", scm_account, "t");
  cycle();
  const std::vector<TNodeInfo> queued = FHost->accountDoms();
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[0].treeNodeIndex, ci);
  EXPECT_EQ(queued[0].model, scm_account) << "one entry per element, with the higher mode";
  // C is in the queue of elements but not among the layout roots, because laying out P reaches it.
  // The roots keep the queue order: P, then S.
  EXPECT_EQ(FHost->queuedLayoutRoots(), (std::vector<int32_t>{pi, si}));
}

TEST_F(DrawCycleTest, InspectorEditsLayOutTheirElementsAndAClassEditTheWholePage) {
  openMain("main.html");
  addElement("E", g_domTree.rootNodeIndexB());
  // The probe reports these two ids as edited in the inspector. The repaint posted next names no
  // element, so whatever is laid out comes from the edits alone.
  FProbe->inspectEdits = {"E", "_ROOT_B_"};
  FHost->addOneStyleChangeNodeByDomID("", "", "", scm_repaint, "t");
  cycle();
  std::vector<std::string> laidOut;
  for (const TNodeInfo& n : FHost->accountDoms()) laidOut.push_back(n.domID);
  // The class edit's root: without its layout the edit would be drawn only after a later one.
  EXPECT_EQ(laidOut, (std::vector<std::string>{"E", "_ROOT_B_"}));
  // The cached drawings of the whole page are dropped once for the batch, not once per edited
  // element.
  EXPECT_EQ(only(FProbe->calls(), {"invalidateAllDC"}), std::vector<std::string>{"invalidateAllDC @main.html"});
}

// The ancestor walk over a set agrees with testing every pair, on random trees.
TEST_F(DrawCycleTest, TheLayoutFilterAgreesWithThePairwiseTest) {
  openMain("main.html");
  // The fixed seed makes every run build the same trees, so a failing round can be repeated.
  std::mt19937 random(11);
  for (int round = 0; round < 20; ++round) {
    // Each round starts from a cleared tree, so the root index is read again and no node of the
    // round before is used as a parent.
    g_domTree.clearTree();
    std::vector<int32_t> nodes = {g_domTree.rootNodeIndexB()};
    // Each new element picks its parent among the root and the elements made so far. That gives
    // chains and wide levels alike and can never make a loop.
    for (int i = 0; i < 40; ++i)
      nodes.push_back(addElement("e" + std::to_string(i), nodes[random() % nodes.size()])->FTreeNodeIndex);
    // Twelve edits fall on 40 elements at random, so an id may come up twice and the queue may
    // hold fewer than twelve entries.
    for (int i = 0; i < 12; ++i)
      FHost->addOneStyleChangeNodeByDomID("e" + std::to_string(random() % 40), "x", std::to_string(i), scm_setDomStyle,
                                          "t");
    cycle();
    const std::vector<TNodeInfo> queued = FHost->accountDoms();
    std::vector<int32_t> pairwise;
    // The slow but plain version of the rule: an entry is dropped when another queued entry is its
    // ancestor. Entries are visited in queue order, so the comparison below checks the order of
    // the roots too, not only which ones remain.
    for (const TNodeInfo& a : queued) {
      bool covered = false;
      // An entry is not compared with itself, so the result does not depend on whether
      // isAncestorInTree counts a node as its own ancestor.
      for (const TNodeInfo& b : queued)
        covered |= b.treeNodeIndex != a.treeNodeIndex && g_domTree.isAncestorInTree(b.treeNodeIndex, a.treeNodeIndex);
      if (!covered) pairwise.push_back(a.treeNodeIndex);
    }
    EXPECT_EQ(FHost->queuedLayoutRoots(), pairwise) << "round " << round;
  }
}

TEST_F(DrawCycleTest, PageEventsFollowTheDrawInTheirOrder) {
  struct TCase {
    const char* page;
    bool homeExtras;
  };
  for (const TCase& c : {TCase{"home.html", true}, TCase{"other.html", false}}) {
    SCOPED_TRACE(c.page);
    // A new host for each page keeps the callback, the open page and the waiting commands of the
    // first round out of the second.
    destroyHost();
    makeHost();
    FProbe->clear();
    // The trace is not cleared between the rounds, so its length is remembered and only the lines
    // added after this point are compared.
    const size_t tracedBefore = traced().size();
    openMain(c.page);
    FHost->keepCheckJsValAndReUpdateHtmlCallBack([](const std::string&) {});
    FHost->addOneStyleChangeNodeByDomID("", "", "", scm_LoadHtml, "t");
    // The dispatch of the fixture turns the key into the name of the plus code, which comes back
    // as "event plusOne" at the end of the list.
    TSytleChangeLink plus = command(scm_runPlusCode, "", "plusOne");
    FHost->addOneStyleChangeNode(plus);
    // This command is posted last, yet its event is the first after the draw. The order of the
    // page events is set by the cycle and not by the order of the commands.
    FHost->addOneStyleChangeNode(command(scm_vifvfor));
    cycle();
    const std::string at = std::string(" @") + c.page;
    EXPECT_EQ(without(without(FProbe->calls(), "markDC"), "freeAllDCCache"),
              (std::vector<std::string>{"beginWorkrootPixelPatch" + at, "Draw updateVcl=1 level=0" + at,
                                        "WorkOwerHtmlShow" + at, "event onSetHtmlVIfVfored" + at,
                                        "event OnLoadHtml" + at, "event OnWorkReLoad" + at, "replayQR" + at,
                                        "event plusOne" + at}));
    // The callback serves one page load: it was set before the cycle and must be gone after it.
    EXPECT_FALSE(FHost->hasCheckJsValAndReUpdateHtmlCallBack());
    std::vector<std::string> hostSteps;
    const std::vector<std::string> all = traced();
    for (size_t i = tracedBefore; i < all.size(); ++i)
      if (all[i].rfind("step", 0) != 0) hostSteps.push_back(all[i]);
    std::vector<std::string> expected = {"documentThread enable=0"};
    // Only home.html asks for the user data, and it does so after the document thread has been
    // switched off.
    if (c.homeExtras) expected.push_back("updateShopUserCashDataFromServer");
    EXPECT_EQ(hostSteps, expected);
  }
}

TEST_F(DrawCycleTest, WithoutAnOverrideTheHostsCacheEngineRefreshesTheBooksWhenTheHomePageLoads) {
  std::vector<std::string> calls;
  TCacheServerCalls server;
  // The stub notes the name of the call and reports success without running either reply callback,
  // so the test sees the request and nothing that a reply would cause.
  server.ajax = [&calls](const std::string& call, const std::string&, TCacheReplyPro, TCacheReplyPro, bool) {
    calls.push_back(call);
    return true;
  };
  server.isConnected = [] { return true; };
  server.queryParams = [] { return std::string("q=1"); };
  setCacheServerCalls(server);
  // The fixture's override is taken away and the host made again, so that the host has to use its
  // own cache engine.
  FOptions.engines.updateShopUserCashDataFromServer = nullptr;
  destroyHost();
  makeHost();
  // Both pages are loaded, but the list below holds one call, so the refresh belongs to the home
  // page and not to every load.
  for (const char* name : {"other.html", "home.html"}) {
    openMain(name);
    FHost->addOneStyleChangeNodeByDomID("", "", "", scm_LoadHtml, "t");
    cycle();
  }
  EXPECT_EQ(calls, std::vector<std::string>{"Cash\\getDifferentialUpdateShopUser"});
  // The stub holds a reference to the local list of calls. It is replaced before that list goes
  // away, or a later request would write through a dead reference.
  setCacheServerCalls({});
}

TEST_F(DrawCycleTest, AWorkPageLoadOverACloseRebindsImageViewsAndClosesNothing) {
  openMain("main.html");
  FHost->pushChildHtml(newPage("child.html"));
  FHost->addOneStyleChangeNodeByDomID("", "", "", scm_closeChildHtml, "t");
  TSytleChangeLink load = command(scm_LoadWorkHtml);
  FHost->addOneStyleChangeNode(load);  // the record entry point keeps the close
  FApplied.clear();
  // The highest mode is the work-page load: the close is not run, so no reload event.
  cycle();
  EXPECT_TRUE(only(FProbe->calls(), {"event OnCloseChildHtmledAndMainReLoad"}).empty());
  // The image views are bound again once for the batch, even though a close was waiting in it as
  // well.
  EXPECT_EQ(only(FProbe->calls(), {"rebindImageViews"}).size(), 1u);
}

TEST_F(DrawCycleTest, ARaisingHandlerLeavesTheRestOfTheBatchApplied) {
  openMain("main.html");
  for (const char* id : {"a", "bad", "c"}) FHost->addOneStyleChangeNodeByDomID(id, "x", "1", scm_setDomStyle, "t");
  cycle();
  // "bad" is listed because the fixture notes a command before it raises. "c" after it shows that
  // the exception ends one command and not the batch.
  EXPECT_EQ(FApplied, (std::vector<std::string>{"14:a", "14:bad", "14:c"}));
  EXPECT_EQ(only(FProbe->calls(), {"Draw"}).size(), 1u);
  // One failure gives one log line, which names the mode, the element and the text of the
  // exception.
  const std::vector<std::string> lines = logOn("线程管理");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "drawCycle command failed mode=scm_setDomStyle domID=bad err=handler failed");
}

TEST_F(DrawCycleTest, ClosingSkipsTheDrawing) {
  // The flag is raised while the batch is being applied, after the cycle has begun. So it is the
  // check between applying and drawing that is tested here, not one at the start of the cycle.
  FOptions.dispatch = [](THtml&, TDrawCycle&, TSytleChangeLink&) { appClosing = true; };
  destroyHost();
  makeHost();
  openMain("main.html");
  FHost->addOneStyleChangeNodeByDomID("a", "x", "1", scm_setDomStyle, "t");
  cycle();
  EXPECT_TRUE(only(FProbe->calls(), {"Draw"}).empty());
  EXPECT_EQ(logOn("关窗绘制"), std::vector<std::string>{"第二道门跳过Draw"});
  // The flag is global and outlives this test's host. Left on, it would stop the drawing in
  // whatever runs next.
  appClosing = false;
}

TEST_F(DrawCycleTest, TheHoveredRegionChoosesTheCursor) {
  openMain("main.html");
  struct TCase {
    const char* id;
    THtmlVclClassify kind;
    TCursor cursor;
  };
  // The first two rows have the same kind and differ in cursor, so there the id decides: "_hs_"
  // gives -14 and "_vs_" gives -15. In the rows with -21 the kind is a button, a page item or a
  // scroller, and a plain element leaves 0.
  const TCase cases[] = {
      {"excel_index_hs_3", hvc_excel_ColWidthRowHeightChange, -14},
      {"grid_excel_edge_vs_2", hvc_excel_ColWidthRowHeightChange, -15},
      {"alert_ok", hvc_alert_button, -21},
      {"page_2", hvc_LayuiPage_pageitem, -21},
      {"list_bar", hvc_list_scroller, -21},
      {"plain", hvc_dom, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.id);
    FHost->addOneStyleChangeNode(command(scm_ExcelMouseVclOver, "g"));  // any command, so that the cycle runs
    THtmlVcl region;
    region.ID = c.id;
    region.vclClassify = c.kind;
    region.area.left = 0;
    region.area.top = 0;
    region.area.width = 100;
    region.area.height = 100;
    // The region is added, the list is refreshed, and only then is the mouse moved to (10, 10),
    // inside the 100 by 100 area. The cycle can only choose a cursor for a region that is already
    // the hovered one.
    g_htmlVcls->addOrEditVcl(region);
    g_htmlVcls->updateNewUserVclList();
    g_htmlVcls->UserCallMouseOver(0, 10, 10);
    // The cursor is zeroed in both places after the hover and the queue is pumped, so the code
    // read at the end is the one this cycle set and not one left by the hover or by the row
    // before.
    FSurface.FCursor = 0;
    g_pageModelHooks.setSurfaceCursor(0);
    pump();
    cycle();
    EXPECT_EQ(FSurface.cursorCode(), c.cursor);
  }
}

TEST_F(DrawCycleTest, TheSurfaceShowsThePresentedPixelsWithoutACopyPerFrame) {
  destroyHost();
  // The surface is a local of the test, while the host lives in the fixture and keeps a plain
  // pointer to it. That is why the host must be gone before this variable is.
  auto work = std::make_unique<TWorkSurface>();
  work->resize(800, 600);
  work->show();
  QApplication::processEvents();
  // With this flag on, the cycle would skip the drawing and no frame would reach the surface.
  appClosing = false;
  FHost = std::make_unique<THtml>(work.get(), FOptions);
  // Locals are destroyed in reverse order, so this guard, declared after the surface, ends the
  // host first. It does so as well when a failed ASSERT leaves the test early.
  struct TEndHostFirst {
    std::unique_ptr<THtml>& host;
    ~TEndHostFirst() { host.reset(); }
  } endHostFirst{FHost};
  openMain("main.html");
  // Addresses of pixel buffers, not images: holding QImage copies here would add references to the
  // shared pixels and could itself force the copy that the test rules out.
  std::set<const uchar*> buffers;
  const uint32_t colors[] = {0xFF336699, 0xFF996633, 0xFF112233, 0xFF445566};
  for (uint32_t color : colors) {
    FProbe->drawColor = color;
    // The value changes with each colour, so no two commands of the loop are alike. The colour
    // that is drawn comes from the probe, not from this command.
    FHost->addOneStyleChangeNodeByDomID("a", "x", std::to_string(color), scm_setDomStyle, "t");
    FHost->runDrawCycleOnce();
    const QImage& shown = work->surfaceImage();
    ASSERT_FALSE(shown.isNull());
    // QImage shares its pixels between copies until one of them is written to. Equal addresses
    // therefore mean that no pixels were copied, and constBits is used because bits would detach
    // the image and change the answer.
    EXPECT_EQ(shown.constBits(), FHost->showBitmap()->constBits()) << "the surface shares the show bitmap";
    EXPECT_EQ(shown.pixel(5, 5), color);
    buffers.insert(shown.constBits());
  }
  // Four frames give two distinct addresses. A copy for each frame could give more, and a single
  // bitmap would give one.
  EXPECT_EQ(buffers.size(), 2u) << "two bitmaps alternate; no frame copied its pixels";
  // Grabbing renders the widget itself, so this checks what is painted on the screen side and not
  // just the stored image; it must be the last of the four colours.
  const QImage grabbed = work->grab().toImage();
  EXPECT_EQ(grabbed.pixel(10, 10), colors[3]);
}

TEST(WorkSurfaceInput, QtEventsBecomeTheRegistrysTypes) {
  EXPECT_EQ(surfaceMouseButton(Qt::RightButton), mbRight);
  EXPECT_EQ(surfaceMouseButton(Qt::MiddleButton), mbMiddle);
  EXPECT_EQ(surfaceMouseButton(Qt::LeftButton), mbLeft);
  // Modifiers and pressed buttons are joined into one set of flags. The third argument adds the
  // double-click flag and is off when it is left out.
  EXPECT_EQ(surfaceShiftState(Qt::ShiftModifier | Qt::ControlModifier, Qt::LeftButton), ssShift | ssCtrl | ssLeft);
  EXPECT_EQ(surfaceShiftState(Qt::AltModifier, Qt::RightButton | Qt::MiddleButton, true),
            ssAlt | ssRight | ssMiddle | ssDouble);
  // Codes -2 and 0 both give the plain arrow, so a region that chooses no cursor looks the same as
  // one that asks for the default.
  const std::pair<TCursor, Qt::CursorShape> cursors[] = {
      {-14, Qt::SplitHCursor}, {-15, Qt::SplitVCursor}, {-21, Qt::PointingHandCursor}, {-2, Qt::ArrowCursor}, {0, Qt::ArrowCursor}};
  for (const auto& [code, shape] : cursors) EXPECT_EQ(surfaceCursorShape(code), shape) << code;
}
