// The page object: opening a page text of each kind, work pages, the small accessors, the
// hooks it fills for the data cache and the page model, and its end.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "cache/cache_hooks.h"
#include "net/net_hooks.h"
#include "page/engine/engine_fixture.h"
#include "page/engine/engine_install.h"
#include "page/model/dom.h"

namespace {

// Fixture for tests that feed page texts to a page with deliver and then check two things: what
// the page stored, and the order of events in the trace. Logs, host calls, page function calls and
// queued commands share that one trace, so a single list comparison fixes their relative order.
// The third argument of deliver is the kind of text: 0 a normal page, 1 a work page, 2 a child
// page.
class PageOpen : public EngineTest {
 protected:
  // Function count, class count and whether the markup is there, when a page function runs
  // or a command is queued.
  void noteState(TWebHtml& page) {
    // The note holds a plain reference and does not keep the page alive, so the page must outlive
    // every event traced with it.
    stateNote = [&page] {
      return "fns=" + std::to_string(page.Fjsfunction.items.Count()) +
             " css=" + std::to_string(page.FCssClass.Count()) + " html=" + (page.htmlcode().empty() ? "0" : "1");
    };
  }
  // Pool objects handed out and not yet returned. The pool is global, so functions held by another
  // live page would count too.
  int32_t functionsInUse() { return g_cPool.FPoolFunction.GetCount() - g_cPool.FPoolFunction.GetIdleCount(); }
};

// Three functions, one style class and one element, which give the fns=3, css=1 and html=1 of the
// notes below.
const std::string kLoginPage =
    "<script>\r\nfunction onLoad(){\r\n}\r\nfunction onScanLoginQR(qr){\r\n}\r\nfunction onfinalization(){\r\n}\r\n"
    "</script><style>\r\n.box{\r\ncolor:red;\r\n}</style><html>\r\n<div id=\"qr\"></div>\r\n</html>";

// Fixes the order of a normal load and what is already in place at each step, first on an empty
// page and then over an earlier load.
TEST_F(PageOpen, NormalPageSequence) {
  std::shared_ptr<TWebHtml> page = newPage("login.html");
  EXPECT_EQ(opened, (std::vector<std::pair<std::string, uint8_t>>{{"login.html", 0}}));
  loading = true;
  // With no function to call yet, the argument is kept as pending and replayed once the page's
  // script is parsed.
  applyServerCallUseJs("onScanLoginQR", {"QR-1"});  // the login page's script is not there yet
  clearTrace();
  noteState(*page);

  deliver(*page, kLoginPage, 0, "login.html");
  const std::string ready = "code ready login.html (" + std::to_string(kLoginPage.size()) + " bytes)";
  // The notes show the stages: functions are parsed before onload runs, while the style classes
  // and the markup are in place only when the draw command is queued. Hence fns=3 css=0 html=0 in
  // both calls and css=1 html=1 at the end. The pending length 4 is that of "QR-1".
  const std::vector<std::string> firstLoad = {
      "log THread_DrawImage|login.html加载完成,开始回调",
      "log THread_DrawImage|这是一个普通页面",
      ready,
      "clear loading",
      "call onload() fns=3 css=0 html=0",
      "log login_qr|OpenHtmlCallBack login.html JS已解析 onScanLoginQR=True pendingQrLen=4",
      "log login_qr|replayPendingScanLoginQR html=login.html qrLen=4 qr=QR-1",
      "call onscanloginqr(QR-1) fns=3 css=0 html=0",
      "command scm_LoadHtml OpenHtmlCallBack 整个页面渲染 fns=3 css=1 html=1",
  };
  EXPECT_EQ(traced(), firstLoad);
  EXPECT_EQ(page->htmlcode(), "<div id=\"qr\"></div>");
  EXPECT_EQ(page->htmlcodeAfterAddWork(), page->htmlcode());
  EXPECT_EQ(page->sourceCode(), kLoginPage);

  // The same text again: the old script's "onfinalization" runs first.
  clearTrace();
  deliver(*page, kLoginPage, 0, "login.html");
  std::vector<std::string> again = {"call onfinalization() fns=3 css=1 html=1"};
  again.insert(again.end(), firstLoad.begin(), firstLoad.end());
  // The finalization call in front moves every entry by one, so onload goes from 4 to 5 and the
  // replayed call from 7 to 8. Both now see css=1 html=1 because the first load's styles and
  // markup are still there. The replay happens again, so the first one did not use up the pending
  // argument.
  again[5] = "call onload() fns=3 css=1 html=1";
  again[8] = "call onscanloginqr(QR-1) fns=3 css=1 html=1";
  EXPECT_EQ(traced(), again);
}

// A work page adds to its parent instead of replacing it. The parent has two functions and one
// class, the work page another two and one, so the counts go from 2 and 1 to 4 and 2.
TEST_F(PageOpen, WorkPageSequence) {
  std::shared_ptr<TWebHtml> page = newPage("main.html");
  const std::string parentScript = "\nfunction onfinalization(){\r\n}\r\nfunction parentFn(){\r\n}\r\n";
  deliver(*page,
          "<script>\r" + parentScript + "</script><style>\r\n.p{\r\nx:1\r\n}</style><html><div>[workhtml]</div></html>", 0,
          "main.html");
  EXPECT_TRUE(page->FIsWorkParentHtml);
  // With nothing to put in, the marker is replaced by empty text and does not reach the parser.
  EXPECT_EQ(page->getParseHtmlCode(), "<div></div>");  // no work page open yet
  clearTrace();
  stateNote = [&page] {
    // "-" means no entry yet, an empty text means an entry without markup. The three values in the
    // trace show that the entry exists before onload runs and gets its markup only afterwards.
    const std::vector<TWorkHtml> work = page->workHtmnlList();
    return "fns=" + std::to_string(page->Fjsfunction.items.Count()) +
           " css=" + std::to_string(page->FCssClass.Count()) + " work=" + (work.empty() ? "-" : work.back().domstr);
  };

  const std::string workText =
      "<script>\r\nfunction onLoad(){\r\n}\r\nfunction workFn(){\r\n}\r\n</script><style>\r\n.w{\r\ny:2\r\n}</style>"
      "<html><p>w</p></html>";
  deliver(*page, workText, 1, "work1.html");
  // The parent's own onfinalization runs before the work page is handled, and the ready line
  // carries the parent's name with the work text's size.
  EXPECT_EQ(traced(), (std::vector<std::string>{
                          "call onfinalization() fns=2 css=1 work=-",
                          "log THread_DrawImage|work1.html加载完成,开始回调",
                          "log THread_DrawImage|这是一个工作页面",
                          "code ready main.html (" + std::to_string(workText.size()) + " bytes)",
                          "clear loading",
                          "call onload() fns=4 css=1 work=",
                          "command scm_LoadWorkHtml OpenHtmlCallBack 工作页面渲染 fns=4 css=2 work=<p>w</p>",
                      }));
  // The parent's script and markup stay; the work page's sections go to its entry.
  EXPECT_EQ(page->jsCode(), parentScript);
  EXPECT_EQ(page->htmlcode(), "<div>[workhtml]</div>");
  const std::vector<TWorkHtml> work = page->workHtmnlList();
  ASSERT_EQ(work.size(), 1u);
  EXPECT_EQ(work[0].htmlname, "work1.html");
  // The stored script begins at the line feed after the tag, while the style and markup sections
  // come back without their outer line breaks.
  EXPECT_EQ(work[0].jsStr, "\nfunction onLoad(){\r\n}\r\nfunction workFn(){\r\n}\r\n");
  EXPECT_EQ(work[0].cssStr, ".w{\r\ny:2\r\n}");
  EXPECT_EQ(work[0].domstr, "<p>w</p>");
  // Names are kept in lower case, the parent's functions before those of the work page.
  EXPECT_EQ(page->getJsFunctionArray(false),
            (std::vector<std::string>{"onfinalization", "parentfn", "onload", "workfn"}));

  // A second work page: its markup is the one put in.
  deliver(*page, "<html><p>second</p></html>", 1, "work2.html");
  EXPECT_EQ(page->getParseHtmlCode(), "<div><p>second</p></div>");
  EXPECT_EQ(page->childHtmlCode(), "<p>second</p>");
  EXPECT_EQ(page->getJsFunctionArray(false).size(), 4u);  // no script section: functions kept

  // The work flag is never cleared by a text.
  deliver(*page, "<html><div>no marker</div></html>", 0, "main.html");
  // Must be checked before the next line, as getParseHtmlCode is what resets the flag when the
  // markup has no marker.
  EXPECT_TRUE(page->FIsWorkParentHtml);
  EXPECT_EQ(page->getParseHtmlCode(), "<div>no marker</div>");
  EXPECT_FALSE(page->FIsWorkParentHtml);  // the parse itself follows the markup
}

// For kind 2 the whole text, tags included, is handed to the host, and the page itself parses and
// stores nothing.
TEST_F(PageOpen, ChildPageTextGoesToTheHost) {
  std::shared_ptr<TWebHtml> page = newPage("main.html");
  clearTrace();
  deliver(*page, "<script>\r\nfunction onLoad(){\r\n}\r\n</script><html>x</html>", 2, "child.html");
  EXPECT_EQ(traced(), (std::vector<std::string>{
                          "child page <script>\r\nfunction onLoad(){\r\n}\r\n</script><html>x</html>",
                          "clear loading"}));
  EXPECT_EQ(page->Fjsfunction.items.Count(), 0);
  EXPECT_EQ(page->sourceCode(), "");
}

TEST_F(PageOpen, MissingAndUnclosedSections) {
  std::shared_ptr<TWebHtml> page = newPage("main.html");
  deliver(*page, kLoginPage, 0, "main.html");
  // No section at all: every field and function stays.
  deliver(*page, "nothing here", 0, "main.html");
  EXPECT_EQ(page->htmlcode(), "<div id=\"qr\"></div>");
  EXPECT_EQ(page->cssCode(), ".box{\r\ncolor:red;\r\n}");
  EXPECT_EQ(page->Fjsfunction.items.Count(), 3);
  EXPECT_EQ(page->FCssClass.Count(), 1);
  // "<script>" without its end: an empty script clears every function; "onLoad" is missing then.
  clearTrace();
  deliver(*page, "<script>\r\nfunction onLoad(){\r\n}", 0, "main.html");
  EXPECT_EQ(page->Fjsfunction.items.Count(), 0);
  // The old script's function still runs, since finalization comes before the functions are
  // cleared. No onload follows because the new script section counts as empty.
  EXPECT_EQ(calls(), (std::vector<std::string>{"onfinalization()"}));
  EXPECT_EQ(page->jsCode(), "");
  EXPECT_EQ(page->htmlcode(), "<div id=\"qr\"></div>");
  // Cleared functions go back to the pool and are not merely dropped from the page's list.
  EXPECT_EQ(functionsInUse(), 0);
}

TEST_F(PageOpen, SettingTheUrl) {
  std::shared_ptr<TWebHtml> page = newPage("a.html");
  page->setFileName("a.html");  // the current name: nothing
  // The one entry is the open made by newPage itself.
  EXPECT_EQ(opened.size(), 1u);
  openStarts = false;
  clearTrace();
  page->setFileName("b.html");
  EXPECT_EQ(opened.back(), (std::pair<std::string, uint8_t>{"b.html", 0}));
  // The new name stays even though the load was refused; only the loading state is taken back.
  EXPECT_EQ(page->url(), "b.html");
  EXPECT_EQ(traced(), (std::vector<std::string>{"clear loading"}));  // the load did not start

  // The store's callback reaches the page while it lives and is dropped after.
  openStarts = true;
  page->setFileName("c.html");
  // Copied so that it can still be called after the page is gone.
  auto callback = lastOpenCallback;
  openingName = "c.html";
  callback("<html><i>c</i></html>");
  EXPECT_EQ(page->htmlcode(), "<i>c</i>");
  std::weak_ptr<TWebHtml> gone = page;
  // The page expires only when both the local reference and the fixture's current one are
  // released. That it does expire while the callback copy still exists shows that the callback
  // holds no owning reference.
  page.reset();
  current.reset();
  EXPECT_TRUE(gone.expired());
  callback("<html><i>late</i></html>");  // nothing to deliver to
}

TEST_F(PageOpen, UpdateRefreshAndBindingRefresh) {
  std::shared_ptr<TWebHtml> page = newPage("main.html");
  struct TCase {
    uint8_t lastKind;
    TSytleChangeLinkMode mode, queued;
  };
  // With scm_none the kind of the last opened text decides: 1 redraws the work page, 0 and 2 the
  // whole page. An explicit mode is queued as given, even when the last kind is 1.
  for (const TCase& c : std::vector<TCase>{{1, scm_none, scm_LoadWorkHtml},
                                           {0, scm_none, scm_LoadHtml},
                                           {2, scm_none, scm_LoadHtml},
                                           {1, scm_account, scm_account}}) {
    clearTrace();
    openingKind = c.lastKind;
    page->UpdateCurHtml(c.mode);
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].mode, c.queued);
    EXPECT_EQ(commands()[0].logText, "TWebHtml.UpdateCurHtml");
    // Joined so that one comparison proves all three fields empty.
    EXPECT_EQ(commands()[0].domID + commands()[0].key + commands()[0].value, "");
  }

  clearTrace();
  page->RefreshCurHtml();
  deliver(*page, "<html>[workhtml]</html>", 0, "main.html");
  deliver(*page, "<html>1</html>", 1, "w1.html");
  deliver(*page, "<html>2</html>", 1, "w2.html");
  // The refresh before any work page asked for main.html; with two work pages open, the last one
  // is asked for.
  page->RefreshCurHtml();
  const std::vector<std::string> t = traced();
  EXPECT_EQ(t.front(), "nativeToHtml main.html");
  EXPECT_EQ(t.back(), "nativeToWorkHtml w2.html");

  // Binding refresh: the callback is kept by the host, the command carries the key.
  std::vector<std::string> kept;
  // This host hook runs the callback at once, so its effect can be checked right after the call.
  PageEngineHooks().host.keepCheckJsValAndReUpdateHtmlCallBack =
      [&](std::function<void(const std::string&)> cb) { cb("kept"); };
  clearTrace();
  page->checkJsValAndReUpdateHtml([&](const std::string& s) { kept.push_back(s); });
  EXPECT_TRUE(page->FBindFullRefresh);
  EXPECT_EQ(kept, std::vector<std::string>{"kept"});
  ASSERT_EQ(commands().size(), 1u);
  EXPECT_EQ(commands()[0].mode, scm_vifvfor);
  EXPECT_EQ(commands()[0].key, "vifvfor");
  EXPECT_EQ(commands()[0].logText, "TWebHtml.checkJsValAndReUpdateHtml");
  {
    std::lock_guard<std::recursive_mutex> g(page->FBindDirtyLock);
    page->FBindDirtyPaths = {"a", "b"};
  }
  // Clears both the dirty paths and the full refresh flag set by the call above.
  page->bindClearDirty();
  EXPECT_TRUE(page->FBindDirtyPaths.empty());
  EXPECT_FALSE(page->FBindFullRefresh);
}

// The show function needs a page with the work marker, the created flag and a normal load since
// its last run. The trace is not cleared here, so the call counts are running totals.
TEST_F(PageOpen, WorkOwnerShowRunsOncePerLoad) {
  std::shared_ptr<TWebHtml> page = newPage("main.html");
  deliver(*page, "<script>\r\nfunction OnWorkOwerHtmlShow(){\r\n}\r\n</script><html>[workhtml]</html>", 0, "main.html");
  page->WorkOwerHtmlShow();  // not parsed yet (no "OnWorkOwerHtmlCreated")
  page->FWorkOwerHtmlCallCreate = true;
  for (int i = 0; i < 3; ++i) page->WorkOwerHtmlShow();
  EXPECT_EQ(calls(), std::vector<std::string>{"onworkowerhtmlshow()"});
  deliver(*page, "<html>[workhtml]</html>", 1, "w.html");  // a work page load does not arm it
  page->WorkOwerHtmlShow();
  EXPECT_EQ(calls().size(), 1u);
  // This text has no script section, so the function from the first load is kept and can run a
  // second time.
  deliver(*page, "<html>[workhtml]</html>", 0, "main.html");  // a normal load does
  page->WorkOwerHtmlShow();
  page->WorkOwerHtmlShow();
  EXPECT_EQ(calls().size(), 2u);

  std::shared_ptr<TWebHtml> plain = newPage("plain.html");
  // Same script and same created flag, but no marker in the markup, so the page is no work owner
  // and the total stays at 2.
  deliver(*plain, "<script>\r\nfunction OnWorkOwerHtmlShow(){\r\n}\r\n</script><html>x</html>", 0, "plain.html");
  plain->FWorkOwerHtmlCallCreate = true;
  plain->WorkOwerHtmlShow();
  EXPECT_EQ(calls().size(), 2u);
}

TEST_F(PageOpen, LabelIdsInTheMarkup) {
  std::shared_ptr<TWebHtml> page = newPage("main.html");
  deliver(*page, "<html><div id=\"a\"></div><div id='b'></div><div ID=\"c\"></div><p id = \"d\"></p></html>", 0,
          "main.html");
  struct TCase {
    const char* id;
    bool found;
  };
  // Only the exact form id="a" is found. Single quotes, an upper-case ID and spaces around the
  // equals sign do not match, and neither does an empty id.
  for (const TCase& c : std::vector<TCase>{{"a", true}, {"b", false}, {"c", false}, {"d", false}, {"", false}})
    EXPECT_EQ(page->haveLabelIDInSourceCode(c.id), c.found) << c.id;
  page->setHtmlcodeAfterAddWork("<i id=\"w\"></i>");  // the text with the work page put in wins
  EXPECT_TRUE(page->haveLabelIDInSourceCode("w"));
  EXPECT_FALSE(page->haveLabelIDInSourceCode("a"));
}

TEST_F(PageOpen, PickerCopyAndExcelIdsAcrossThreads) {
  std::shared_ptr<TWebHtml> page = newPage("main.html");
  {
    std::lock_guard<std::recursive_mutex> g(page->FPickerLock);
    page->FPicker.navYear = 2024;
    page->FPicker.pickerWidth = 120;
  }
  // While the picker is disabled the accessor returns default values, so the year reads 0 although
  // 2024 is stored. Enabling it makes the stored fields visible.
  EXPECT_FALSE(page->picker().enabled);
  EXPECT_EQ(page->picker().navYear, 0);
  {
    std::lock_guard<std::recursive_mutex> g(page->FPickerLock);
    page->FPicker.enabled = true;
  }
  EXPECT_EQ(page->picker().navYear, 2024);
  EXPECT_EQ(page->picker().pickerWidth, 120);

  // The texts differ in length and share beginnings, so a read mixed from two writes would most
  // likely match none of them.
  const std::vector<std::string> values = {"grid1", "grid1,grid2", "g3", "g4,g5"};
  std::atomic<bool> bad{false};
  std::vector<std::thread> threads;
  // Each thread gets its own copy of the index, as the loop variable changes while the threads
  // run. A thread may read another's value, so the check accepts any of the four.
  for (size_t t = 0; t < values.size(); ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        page->setExcelDomID(values[t]);
        const std::string seen = page->ExcelDomID();
        if (std::find(values.begin(), values.end(), seen) == values.end()) bad = true;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(bad);
}

// A grid the data cache sees too.
class TBothGrid : public TModelGrid, public TCacheGrid {
 public:
  bool isLayuiTale() override { return true; }
  // A value to recognise this grid by when it is reached through the cache's interface.
  std::string LayuiScene() override { return "ac_code"; }
  bool layuiCodeTreeAlreadyOpen() override { return false; }
  void showLayuiListData() override {}
};

TEST_F(PageOpen, InstalledHooksReachTheCurrentPage) {
  std::shared_ptr<TWebHtml> page = newPage("login.html");
  page->setExcelDomID("g1,g2");
  page->addExcel("g1", std::make_shared<TBothGrid>());
  // Only a page model grid, so the cache's look-up yields null for it although the page has it
  // registered.
  page->addExcel("g2", std::make_shared<TModelGrid>());
  // The installation brings the real page-function calls; the recording one stays for this test.
  const auto recorder = PageEngineHooks().engine.callJavaScriptFunction;
  installPageEngineHooks();
  PageEngineHooks().engine.callJavaScriptFunction = recorder;

  TCachePage* seen = cachePageHooks().CurHtml();
  ASSERT_EQ(seen, page->cachePage());
  EXPECT_EQ(seen->ExcelDomID(), "g1,g2");
  ASSERT_NE(seen->getExcelByDomID("g1"), nullptr);
  EXPECT_EQ(seen->getExcelByDomID("g1")->LayuiScene(), "ac_code");
  EXPECT_EQ(seen->getExcelByDomID("g2"), nullptr);  // not a grid the cache knows
  EXPECT_EQ(seen->getExcelByDomID("g3"), nullptr);
  clearTrace();
  seen->updateAccountArea();
  NetHooks().redrawCurrentPage();
  ASSERT_EQ(commands().size(), 2u);
  EXPECT_EQ(commands()[0].mode, scm_account);
  EXPECT_EQ(commands()[1].mode, scm_LoadHtml);
  // The net hook goes through the page's normal update, which picks the whole page redraw since no
  // work page was opened.
  EXPECT_EQ(commands()[1].logText, "TWebHtml.UpdateCurHtml");

  // The server's page-call push and the display lists.
  deliver(*page, "<script>\r\nfunction hello(a){\r\n}\r\n</script>", 0, "login.html");
  clearTrace();
  NetHooks().applyServerCallUseJs("Hello", {"x"});
  // The server's spelling "Hello" finds the function stored as hello, so letter case does not
  // matter.
  EXPECT_EQ(calls(), std::vector<std::string>{"hello(x)"});
  ListItemManager().updateListItem("k", "[{\"id\":1,\"text\":\"a\"}]", 0, "", "", "");
  EXPECT_EQ(listManagerFindList("k"), ListItemManager().findList("k"));
  EXPECT_EQ(listManagerCheckAll("k", true), "1");

  // The page model reads the page's name through the page.
  g_pageModelHooks.CurHtml = [&page]() -> std::shared_ptr<TPageModelPage> { return page; };
  PTDom list = g_domTree.addChildNULLNode(g_domTree.rootNodeIndexB());
  list->base.ID = "L1";
  list->base.LabelName = "list";
  // The key joins the page's name and the element id in lower case, so equal ids on different
  // pages give different keys.
  EXPECT_EQ(list->asListKey(), "login.html|l1");

  // The page itself still lives here; the hook follows the current page and returns null as soon
  // as there is none.
  current.reset();
  EXPECT_EQ(cachePageHooks().CurHtml(), nullptr);
  // These hooks are global, so they are emptied to keep later tests from reaching this page's
  // installation.
  NetHooks() = TNetHooks();
  setCachePageHooks({});
}

TEST_F(PageOpen, DestroyReleasesWhatThePageOwns) {
  std::shared_ptr<TWebHtml> page = newPage("main.html");
  deliver(*page, kLoginPage, 0, "main.html");
  const int32_t stylesBefore = g_cPool.FPoolStyle.GetCount() - g_cPool.FPoolStyle.GetIdleCount();
  EXPECT_GT(functionsInUse(), 0);
  // Makes sure that something is in use, as the pool comparisons at the end would otherwise hold
  // without any release.
  EXPECT_GT(stylesBefore, 0);
  // The page takes over a tree pointer with its own deleter, which casts back to int because that
  // is the type that was allocated.
  page->bindSetCompiled(TBindTreePtr(reinterpret_cast<TBindNode*>(new int(7)),
                                     [](TBindNode* n) { delete reinterpret_cast<int*>(n); }),
                        true);
  clearTrace();
  page.reset();
  current.reset();
  // Only the spinners are ended: destruction does not call onfinalization, although this page's
  // script defines it.
  EXPECT_EQ(traced(), std::vector<std::string>{"end spinners of main.html"});
  EXPECT_EQ(functionsInUse(), 0);
  // All objects idle means that each one taken from the pool has been given back.
  EXPECT_EQ(g_cPool.FPoolJSCode.GetCount(), g_cPool.FPoolJSCode.GetIdleCount());
  EXPECT_EQ(g_cPool.FPoolStyle.GetCount(), g_cPool.FPoolStyle.GetIdleCount());
  EXPECT_EQ(g_cPool.FPoolCssClass.GetCount(), g_cPool.FPoolCssClass.GetIdleCount());
}

}  // namespace
