// What the host answers to the data cache and the page engine once both are there: the
// cache's page calls (names, published elements, queue, events, storage), the book-list
// script event, the main backdrop of the page's drawing and the real page behind the draw
// cycle's drawing-cache calls.
#include <QImage>

#include "cache/cache_hooks.h"
#include "host_fixture.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/commands/style_handlers.h"
#include "page/host/binding/bind_seams.h"
#include "page/host/draw_dispatch.h"
#include "page/host/input/picker.h"
#include "page/model/dom_tree.h"
#include "platform/dom_cache.h"
#include "runtime/app_flags.h"
#include "script/function_names.h"

namespace {

// The id and label are set before updateDict() and TakeSnapshot(), so the published copy carries
// both. Changes made later through the returned pointer come after that snapshot.
PTDom addPublished(const std::string& id, const std::string& label = "div") {
  PTDom dom = g_domTree.addChildNULLNode(g_domTree.rootNodeIndexB());
  dom->base.ID = id;
  dom->base.LabelName = label;
  g_domTree.updateDict(dom->FTreeNodeIndex);
  g_domTree.TakeSnapshot();
  return dom;
}

// Unlike describe(), this shows the value and leaves out VclID.
std::string describeWithValue(const TSytleChangeLink& c) {
  return std::to_string(int(c.mode)) + ":" + c.DomID + ":" + c.key + ":" + c.value;
}

}  // namespace

using HostWiringTest = HostTest;

TEST_F(HostWiringTest, TheCacheReachesTheCurrentPageTheQueueTheEventsAndTheStorage) {
  const auto home = openMain("home.html");
  const TCachePageHooks pages = cachePageHooks();
  ASSERT_TRUE(pages.CurHtml && pages.addOneStyleChangeNodeByDomID && pages.addOneJsEvent && pages.getStorage &&
              pages.setStorage);
  TCachePage* current = pages.CurHtml();
  ASSERT_EQ(current, home->cachePage());
  EXPECT_EQ(current->fileName(), "home.html");
  // Without work pages, the work name falls back to the file name.
  EXPECT_EQ(current->workName(), "home.html");
  // A page hosting work pages is named by the work page shown; its file name stays.
  home->setWorkHtmnlList({TWorkHtml{"voucher.html", "", "", ""}, TWorkHtml{"ledger.html", "", "", ""}});
  EXPECT_EQ(current->fileName(), "home.html");
  // Of the two work pages, the last in the list counts as the one shown.
  EXPECT_EQ(current->workName(), "ledger.html");
  // Asked before the element exists as well, so the later true is known to come from publishing
  // it.
  EXPECT_FALSE(current->hasPublishedElement("book_list"));
  addPublished("book_list");
  EXPECT_TRUE(current->hasPublishedElement("book_list"));

  pages.setStorage("user_bookcount", "3", true);
  EXPECT_EQ(FHost->getStorage("user_bookcount"), "3");
  EXPECT_EQ(pages.getStorage("user_bookcount"), "3");
  EXPECT_EQ(pages.getStorage("absent"), "");

  pages.addOneStyleChangeNodeByDomID("book_list", "setlistitem", "[]", scm_SetMenuList, "t");
  const std::vector<TSytleChangeLink> waiting = FHost->waitingStyleChanges();
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(describeWithValue(waiting[0]),
            std::to_string(int(scm_SetMenuList)) + ":book_list:setlistitem:[]");

  pages.addOneJsEvent(fn_setLeftMenu, "", 30000);
  // The event stays queued because no script cycle runs in this test.
  EXPECT_EQ(FHost->queuedJsEventCount(), 1u);

  destroyHost();
  // Asks for the hooks afresh: "pages" is a copy taken while the host lived and would still look
  // set.
  EXPECT_FALSE(cachePageHooks().setStorage) << "reset with the host";
  EXPECT_FALSE(cachePageHooks().addOneStyleChangeNodeByDomID);
}

TEST_F(HostWiringTest, TheBookListEventWaitsForTheHomePagesListThenFillsIt) {
  struct TCase {
    const char* page;
    bool published;
    size_t queuedAfter;          // 1: answered "not ready" and kept
    std::vector<std::string> commands;
  };
  // The expected command carries an empty JSON array, so filling with no books still sends a
  // command.
  const std::string fill = std::to_string(int(scm_SetMenuList)) + ":book_list:setlistitem:[]";
  // Only the first row keeps its event, since home.html may still publish the list. On other.html
  // the event is used up without a command even though the element is there, so it does not wait
  // for a page that is not shown.
  const TCase cases[] = {
      {"home.html", false, 1, {}},
      {"home.html", true, 0, {fill}},
      {"other.html", true, 0, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.page) + (c.published ? " published" : ""));
    destroyHost();
    // A new host for each row, so events and commands left waiting by the row before are not
    // counted.
    makeHost();
    openMain(c.page);
    if (c.published) addPublished("book_list");
    FHost->addOneJsEvent(fn_setUserBookListDataByUserPublicCashBooList, {}, nullptr, 0);
    // Without workers the cycle is run by hand, and exactly once, so a kept event shows up as
    // still queued.
    FHost->runJsEventCycleOnce();
    EXPECT_EQ(FHost->queuedJsEventCount(), c.queuedAfter);
    std::vector<std::string> commands;
    for (const TSytleChangeLink& command : FHost->waitingStyleChanges()) commands.push_back(describeWithValue(command));
    EXPECT_EQ(commands, c.commands);
  }
}

TEST_F(HostWiringTest, DrawingAChildPageKeepsTheMainBackdropAndAnyOtherPageDropsIt) {
  // exchange() returns the earlier value, which the last line of the test puts back because the
  // flag is global.
  const bool drawReady = appDrawReady.exchange(true);
  QImage* shown = FHost->showBitmap();
  *shown = QImage(20, 10, QImage::Format_ARGB32_Premultiplied);
  // The unusual size and colour make this image recognisable when it turns up as the backdrop. The
  // colour is opaque, so premultiplied storage leaves it unchanged.
  shown->fill(0xFF112233);
  QImage bmp;

  const auto child = newPage("child.html");
  // The page is not pushed to the host as a child; this flag alone marks it as one for the
  // drawing.
  child->FIsChildPopBoxHtml = true;
  child->Draw(&bmp, false, 0);
  EXPECT_TRUE(FHost->mainBackdropReady());
  ASSERT_EQ(FHost->mainBackdrop()->size(), QSize(20, 10));
  EXPECT_EQ(FHost->mainBackdrop()->pixel(3, 3), 0xFF112233u);

  const auto main = newPage("main.html");
  main->Draw(&bmp, false, 0);
  // The second page differs in not having the child flag set, and drawing it must drop the
  // backdrop kept just before.
  EXPECT_FALSE(FHost->mainBackdropReady());
  appDrawReady = drawReady;
}

TEST_F(HostWiringTest, TheDefaultPageCallsReachThePagesDrawingCaches) {
  // The default operations themselves, not the fixture's probe, so the calls reach a real page.
  THostPageOps ops;
  const auto page = newPage("p.html");
  PTDom leaf = addPublished("leaf");
  leaf->DC = true;
  PTDom view = addPublished("iv", "imageview");
  view->FImages = {"a.png", "b.png"};
  view->DC = true;

  // Cleared before each marking call, so a true flag afterwards comes from that call and not from
  // an earlier one.
  page->getDC("leaf")->needRedraw = false;
  ops.markDCDirtyFromDomID(*page, "leaf", false, false, false);
  EXPECT_TRUE(page->findDC("leaf")->needRedraw);

  page->getDC("leaf")->needRedraw = false;
  ops.markDCDirtyFromDomIDUpTo(*page, "leaf", "workroot");
  EXPECT_TRUE(page->findDC("leaf")->needRedraw);

  ops.advanceImageViewFrame(*page, "iv");
  // With two images the index now points at the second.
  EXPECT_EQ(view->FImageIndex, 1);

  page->getDC("leaf")->needRedraw = false;
  ops.invalidateAllDC(*page);
  EXPECT_TRUE(page->findDC("leaf")->needRedraw);
  EXPECT_TRUE(page->FWrForce);
  // Relies on invalidateAllDC() having just set FWrForce; without that, the false below would
  // prove nothing.
  ops.beginWorkrootPixelPatch(*page);
  EXPECT_FALSE(page->FWrForce);

  // Comes last because the checks above need the cache entry of "leaf".
  ops.freeAllDCCache(*page);
  EXPECT_TRUE(page->FDCCache.empty());
}

// The page-building parts reach each other through the host: the binding sets styles, input
// values and texts with the engine's handlers, a script's right-click menu opens the shared
// picker, and the draw cycle's picker commands reach it; nothing is left behind the host.
TEST_F(HostWiringTest, BindingPickerAndFocusAreWiredWhileTheHostLives) {
  const auto home = openMain("home.html");
  const TBindSetters& s = BindSetters();
  EXPECT_TRUE(s.setDomStyleOnDom && s.setInputValue && s.setHtmlText && s.addElement);
  const TPageEngineHooks& e = PageEngineHooks();
  ASSERT_TRUE(g_pageModelHooks.picker.layuiEnableComboboxInLink && e.commands.focusInputEditor);

  PTDom input = addPublished("amount", "input");
  s.setInputValue(*home, "amount", "12.5");
  EXPECT_EQ(input->base.FInputValue, "12.5");

  ASSERT_NE(Picker(), nullptr);
  TSytleChangeLink menu;
  // The command carries its data in numbered slots: the items as a JSON array in strArr[1] and the
  // id of the input in strArr[3].
  menu.strArr[1] = R"([{"id":1,"text":"复制"},{"id":2,"text":"删除"}])";
  menu.strArr[3] = "amount";
  menu.int32[0] = 10;
  menu.int32[1] = 20;
  SCMOpenPopMenuBox(*home, menu);
  // The picker is shared, so its owner mark shows that the right-click menu is what opened it.
  EXPECT_EQ(int(Picker()->FPickerOwen), int(po_rightPopMenu));
  const TDrawDispatchSeams seams = pageDrawDispatchSeams();
  // These are only checked for being set; none of them is called here.
  EXPECT_TRUE(seams.itemMoveToNextInLink && seams.itemMoveToPriveInLink && seams.AccountShowLitInLink &&
              seams.VScroller && seams.applyMouseDragCssPos);

  // TearDown destroys the host again, which does nothing on an empty pointer.
  FHost.reset();
  // One hook from each table is asked for again, because a setter left behind would still be
  // callable after its host is gone.
  EXPECT_FALSE(BindSetters().setInputValue);
  EXPECT_FALSE(g_pageModelHooks.picker.layuiEnableComboboxInLink);
  EXPECT_FALSE(PageEngineHooks().commands.focusInputEditor);
}
