// The host's life: the order of construction and destruction, the hooks around the threads,
// the shut-down preparation with a draw thread blocked in its present, the page accessors
// and the console line.
#include <chrono>
#include <stdexcept>
#include <thread>

#include "host_fixture.h"
#include "net/net_hooks.h"
#include "page/engine/engine_hooks.h"
#include "page/model/page_hooks.h"
#include "runtime/app_flags.h"
#include "runtime/datetime.h"
#include "runtime/main_thread.h"
#include "runtime/thread_manager.h"
#include "script/script_hooks.h"

namespace {

// Starts once the base is fully built and waits in its own destructor, so the thread has stopped
// before any part of the object is torn down.
class TWorker : public TVekThread {
 public:
  explicit TWorker(std::function<void()> work) : TVekThread(std::move(work), 50, "凭证线程", false) { Start(); }
  ~TWorker() override { StopAndWait(); }
};

// Samples the page model, page engine and network tables. One missing hook is enough for false, so
// "none" in the test below means that the set is incomplete, not that every hook is gone.
bool hostHooksInstalled() {
  return g_pageModelHooks.hostExists && g_pageModelHooks.CurHtml && PageEngineHooks().host.CurHtml &&
         NetHooks().hasCurrentPage && g_pageModelHooks.addOneJsEvent;
}

}  // namespace

using HostLifeTest = HostTest;

TEST_F(HostLifeTest, ConstructionAndDestructionRunTheirStepsInOrder) {
  // SetUp built its host with startThreads off, so it is replaced by one built from the options
  // changed below.
  destroyHost();
  std::vector<std::string> hooksAt;
  FOptions.startThreads = true;
  FOptions.engines.createExcelManager = [this] { trace("createExcelManager"); };
  FOptions.engines.freeExcelManager = [this] { trace("freeExcelManager"); };
  FOptions.engines.createDocumentThread = [this]() -> std::unique_ptr<TVekThread> {
    trace("createDocumentThread");
    // An idle worker is enough here: it only has to be counted by the thread manager.
    return std::make_unique<TWorker>([] {});
  };
  FOptions.engines.createExcelACParser = [this] { trace("createExcelACParser"); };
  FOptions.engines.freeExcelACParser = [this] { trace("freeExcelACParser"); };
  // Takes over from the fixture's own step callback and refers to the local hooksAt, so the host
  // has to be destroyed before this test returns.
  FOptions.traceStep = [&](const std::string& step) {
    trace("step " + step);
    // These are the first and the last step of the host's life. Hooks present at both ends mean
    // that they were installed before a host thread started and were still there after the threads
    // had stopped.
    if (step == "threadManager" || step == "excelACParserFreed")
      hooksAt.push_back(step + (hostHooksInstalled() ? " hooks" : " none"));
    // The document thread is made after this step, so the count is 4 here and 5 once construction
    // has finished.
    if (step == "threads") hooksAt.push_back("workers " + std::to_string(GlobalThreadManager.load()->Count()));
  };
  // Drops the steps traced by the fixture's first host, which was built in SetUp and destroyed
  // above.
  clearTraced();
  makeHost();
  EXPECT_EQ(g_html.load(), FHost.get());
  EXPECT_EQ(GlobalThreadManager.load()->Count(), 5u) << "cache worker, three host threads, voucher worker";
  destroyHost();
  EXPECT_EQ(g_html.load(), nullptr);
  EXPECT_EQ(GlobalThreadManager.load(), nullptr);
  EXPECT_FALSE(g_pageModelHooks.hostExists) << "reset after the last thread stopped";
  EXPECT_FALSE(PageEngineHooks().host.CurHtml);
  EXPECT_EQ(hooksAt, (std::vector<std::string>{"threadManager hooks", "workers 4", "excelACParserFreed hooks"}));
  // The order is the rule being kept: "threadsStopped" comes before the first free, so the host's
  // threads are finished when the Excel manager, the pages and the storage go. A new step that
  // frees something the threads use belongs after it.
  EXPECT_EQ(traced(),
            (std::vector<std::string>{
                "step threadManager", "step cashData", "step surface", "step storage", "step hitRegions",
                "step styleChangeLink", "step domTree", "step bitmaps", "createExcelManager", "step excelManager",
                "step staticFunctions", "step threads", "createDocumentThread", "createExcelACParser",
                "step documentThread", "step threadsStopped", "freeExcelManager", "step excelManagerFreed",
                "step styleChangeLinkFreed", "step pagesFreed", "step storageSaved", "step hitRegionsFreed",
                "step cashDataFreed", "freeExcelACParser", "step excelACParserFreed"}));
}

TEST_F(HostLifeTest, TheHostAnswersThroughTheHooksOnlyWhileItLives) {
  const auto page = openMain("main.html");
  EXPECT_TRUE(pageHostExists());
  // Both hooks hand out the one current page, each as the base type its own caller knows.
  EXPECT_EQ(pageHostCurHtml().get(), static_cast<TPageModelPage*>(page.get()));
  EXPECT_EQ(scriptCurHtml().get(), static_cast<TScriptPage*>(page.get()));
  EXPECT_EQ(pageSurfaceWidth(), 800);
  EXPECT_TRUE(FSurface.FCanFocus);
  EXPECT_TRUE(NetHooks().hasCurrentPage());
  // Set on the host and cleared through the network hook, which shows that the hook reaches this
  // very host.
  FHost->setHtmlIsLoading(true);
  NetHooks().endHtmlLoading();
  EXPECT_FALSE(FHost->htmlIsLoading());
  QImage* picker = PageEngineHooks().hostBitmaps.bmpList(hbt_topEditArea);
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->size(), QSize(400, 1600));
  EXPECT_EQ(PageEngineHooks().hostBitmaps.bmpList(hbt_picker)->size(), QSize(1, 1));
  pageHostPostStyleChange("A", "k", "v", scm_setDomStyle, "test");
  // The command is still waiting because this host has no workers and the test runs no draw cycle.
  EXPECT_EQ(FHost->waitingStyleChanges().size(), 1u);
}

TEST_F(HostLifeTest, PrepareForAppExitStopsADrawThreadBlockedInItsPresent) {
  destroyHost();
  FOptions.startThreads = true;
  std::vector<std::string> console;
  makeHost();
  FHost->FOnHtmlConsoleLog = [&](const std::string& text, TAlphaColor) { console.push_back(text); };
  openMain("main.html");
  // Gives the draw thread something to draw, which leads it to a present that needs the main
  // thread.
  FHost->addOneStyleChangeNodeByDomID("a", "x", "1", scm_setDomStyle, "t");
  // The main thread does not serve: the draw thread waits in its present.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The time limit turns a draw thread that does not get this far into a failed assertion instead
  // of an endless wait.
  while (PendingMainThreadCalls() == 0 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GT(PendingMainThreadCalls(), 0u) << "the draw thread reached its present";
  const auto started = std::chrono::steady_clock::now();
  // Called on the same thread the blocked present is waiting for, so simply joining the draw
  // thread here would leave each waiting for the other.
  FHost->prepareForAppExit();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(GlobalThreadManager.load(), nullptr);
  // The abandoned present must not stay queued, or a later pump would run it against a surface
  // already detached.
  EXPECT_EQ(PendingMainThreadCalls(), 0u);
  EXPECT_FALSE(FSurface.FInput.mouseMove) << "the surface is detached";
  EXPECT_EQ(FHost->width(), 0);
  // The host object outlives the preparation, so a late caller can still reach it; its line must
  // be dropped.
  FHost->consoleLog("after");
  EXPECT_TRUE(console.empty());
  EXPECT_EQ(logOn("关窗绘制"), (std::vector<std::string>{"prepareForAppExit进入", "prepareForAppExit gTH已释放",
                                                         "prepareForAppExit 父控件已置空"}));
}

TEST_F(HostLifeTest, PageAccessors) {
  // One row: the pages to open and the index to set, then what CurHtml(), the index and
  // getHtmlByWorkName() must give.
  struct TCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> history;  // file name, work name
    std::vector<std::pair<std::string, std::string>> children;
    int32_t index;
    const char* curHtml;            // file name, "" for none
    int32_t indexAfter;
    const char* workName;
    const char* foundByWorkName;    // file name, "" for none
  };
  // Together the rows fix the lookup order for a work name: child pages from the last opened, then
  // the main page shown, then the history from its newest end. With "w", "w", "x" and index 2, the
  // shown c.html does not match, so the search meets b.html before a.html.
  const TCase cases[] = {
      {"no page at all", {}, {}, 0, "", -1, "w", ""},
      {"the current main page", {{"a.html", "w"}, {"b.html", "x"}}, {}, 0, "a.html", 0, "x", "b.html"},
      {"an index past the history takes the last page", {{"a.html", "w"}, {"b.html", "x"}}, {}, 5, "b.html", 1, "", ""},
      {"the child opened last is current", {{"a.html", "w"}}, {{"c1.html", "c"}, {"c2.html", "c"}}, 0, "c2.html", 0, "c",
       "c2.html"},
      {"a child page before a main page of the same work name", {{"a.html", "w"}}, {{"c1.html", "w"}}, 0, "c1.html", 0,
       "w", "c1.html"},
      {"the newer of two main pages of one work name", {{"a.html", "w"}, {"b.html", "w"}, {"c.html", "x"}}, {}, 2,
       "c.html", 2, "w", "b.html"},
      // A list opened whole and left stays in the history under the name the page now shown
      // beside the menu has: the shown one's grid and rows must not go to the other.
      {"the page shown before a newer one of its work name", {{"a.html", "w"}, {"b.html", "w"}}, {}, 0, "a.html", 0,
       "w", "a.html"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    destroyHost();
    makeHost();
    for (const auto& [file, work] : c.history) FHost->addHistoryHtml(file, newPage(file, work));
    for (const auto& [file, work] : c.children) FHost->pushChildHtml(newPage(file, work));
    FHost->setCurHtmlIndex(c.index);
    const auto cur = FHost->CurHtml();
    EXPECT_EQ(cur ? cur->url() : "", c.curHtml);
    // The result is dropped; what counts is that the index is in range by now. Index 5 with two
    // pages has become 1, and index 0 with no page has become -1.
    FHost->CurMainHtml();
    EXPECT_EQ(FHost->curHtmlIndex(), c.indexAfter);
    const auto found = FHost->getHtmlByWorkName(c.workName);
    EXPECT_EQ(found ? found->url() : "", c.foundByWorkName);
  }
  // Closing the top child makes the one below it current.
  FHost->pushChildHtml(newPage("c1.html"));
  // This goes on with the last row's host, which has two main pages and no child, so c1.html and
  // c2.html are its only children.
  FHost->pushChildHtml(newPage("c2.html"));
  FHost->popChildHtml();
  EXPECT_EQ(FHost->CurHtml()->url(), "c1.html");
}

TEST_F(HostLifeTest, TheConsoleLineCarriesTheTimeAndIsSilentOnceClosing) {
  std::vector<std::pair<std::string, TAlphaColor>> lines;
  FHost->FOnHtmlConsoleLog = [&](const std::string& text, TAlphaColor color) { lines.emplace_back(text, color); };
  // A fixed clock makes the text exact, and the small numbers show the padding: 9, 8, 7 and 65 ms
  // become "09:08:07:065".
  SetNowForTest([] { return EncodeDateTime(2026, 3, 4, 9, 8, 7, 65); });
  FHost->consoleLog("hello");
  FHost->consoleLog("red", 0xFFFF0000);
  appClosing = true;
  FHost->consoleLog("late");
  appClosing = false;
  SetNowForTest(nullptr);
  // A call without a colour reports 0, and "late" is absent because appClosing was set at the
  // time.
  EXPECT_EQ(lines, (std::vector<std::pair<std::string, TAlphaColor>>{{"09:08:07:065：hello", 0},
                                                                     {"09:08:07:065：red", 0xFFFF0000}}));
}

TEST_F(HostLifeTest, AFailedConstructionLeavesNoWorkerBehind) {
  destroyHost();
  FOptions.startThreads = true;
  // In the step order tested above, the parser is made after the host threads start, so this
  // throws while workers are running. C++ runs no destructor for an object whose constructor
  // threw, so the constructor has to stop them and take back its globals itself.
  FOptions.engines.createExcelACParser = [] { throw std::runtime_error("no parser"); };
  appClosing = false;
  EXPECT_THROW(makeHost(), std::runtime_error);
  EXPECT_EQ(GlobalThreadManager.load(), nullptr);
  EXPECT_EQ(g_html.load(), nullptr);
  EXPECT_FALSE(g_pageModelHooks.hostExists);
  FOptions.engines.createExcelACParser = nullptr;
  makeHost();  // a later start works
  EXPECT_EQ(g_html.load(), FHost.get());
}
