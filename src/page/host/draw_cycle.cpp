// The draw thread's cycle: take the batch of style-change commands, apply it, close or load
// pages when it asks for it, lay out what changed, draw, present on the main thread, run the
// page events of the cycle.
#include <chrono>
#include <exception>
#include <unordered_set>

#include "app/console/dom_inspect.h"
#include "cache/cash_engine.h"
#include "page/engine/paint_util.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/host/input/dom_edit.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/layout_pass.h"
#include "platform/dom_cache.h"
#include "platform/page_surface.h"
#include "runtime/app_flags.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/profiling.h"
#include "runtime/strings.h"

std::string styleChangeModeName(TSytleChangeLinkMode mode);
std::string drawBitmapSizeText(const QImage* bmp);

namespace {

constexpr const char* kRoot = "_ROOT_B_";
constexpr const char* kImportChannel = "importbook";

bool isPageLevelMode(TSytleChangeLinkMode mode) {
  return mode == scm_closeChildHtml || mode == scm_LoadWorkHtml || mode == scm_LoadHtml;
}

// Empty pieces are dropped, so "a,,b," gives a and b, and an empty text gives an empty list.
// Blanks around an id are kept as part of it.
std::vector<std::string> splitIds(const std::string& ids) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= ids.size()) {
    const size_t comma = ids.find(',', start);
    const size_t end = comma == std::string::npos ? ids.size() : comma;
    if (end > start) out.push_back(ids.substr(start, end - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// The elements of a batch that only sets background colours; none when any command does more.
std::vector<std::string> backgroundOnlyIds(const std::vector<TSytleChangeLink>& batch) {
  std::vector<std::string> ids;
  for (const TSytleChangeLink& c : batch) {
    // One command that does anything else, waits for a later cycle or names no element discards
    // the ids gathered so far. The caller takes the empty list as no limit on the draw.
    if (c.mode != scm_setDomStyle || c.runRef > 0 || c.DomID.empty()) return {};
    const std::string key = asciiLowerCase(TrimBlanks(c.key));
    if (key != "background-color" && key != "background-over-color" && key != "background-down-color") return {};
    ids.push_back(c.DomID);
  }
  return ids;
}

bool inSnapshot(const std::string& id) { return !g_domTree.getDomInSnapshot(id, false).base.ID.empty(); }
bool inLiveTree(const std::string& id) { return g_domTree.findDomInTree(id) != nullptr; }

}  // namespace

// The event goes to whichever page the cycle holds at that moment: after closeChildHtml that is
// the page beneath the closed one, not the page the cycle began with.
void THtml::runPageEvent(TDrawCycle& cycle, const std::string& name, const std::vector<std::string>& args) {
  if (cycle.page) FPageOps->callEvent(*cycle.page, name, args);
}

void THtml::closeChildHtml(TDrawCycle& cycle) {
  std::shared_ptr<TWebHtml> child;
  {
    std::lock_guard<std::mutex> g(FHostLock);
    if (FChildHtmlTaskList.empty()) return;
    child = FChildHtmlTaskList.back();
  }
  // Copied now because child is reset further down, while the log lines and the OnCloseChildHtmled
  // event of drawAndPresent still need the name.
  cycle.closedName = child->url();
  cycle.importClose = asciiSameText(cycle.closedName, "acwork/importvouchers.html") ||
                      asciiSameText(cycle.closedName, "acwork/createnullbook.html");
  cycle.step = "begin";
  if (cycle.importClose)
    WriteLog("close.begin name=" + cycle.closedName + " excel=" + child->ExcelDomID() +
                 " childCount=" + std::to_string(childHtmlCount()),
             kImportChannel, 2);
  try {
    if (FOptions.grids.deleteHtmlExcel) FOptions.grids.deleteHtmlExcel(*child);
    cycle.step = "beforeJs";
    FPageOps->callEvent(*child, "OnCloseChildHtmlBefore", {});
    cycle.step = "filterJs";
    dropJsEventsOf(fn_excelLayuiInit);
    cycle.step = "clearTree";
    g_domTree.clearTree();
    cycle.step = "freeChild";
    {
      std::lock_guard<std::mutex> g(FHostLock);
      // The lock was free while the page event ran, so the top of the list is compared again: a
      // page that has come on top since then is not popped by mistake.
      if (!FChildHtmlTaskList.empty() && FChildHtmlTaskList.back() == child) FChildHtmlTaskList.pop_back();
    }
    child.reset();  // freed here unless a reader still holds it
    cycle.childClosed = true;
    // Read again after the pop, so that the rest of the cycle works on the page now current. It
    // may be null, in which case runDrawCycleOnce stops right after its preparation switch.
    cycle.page = CurHtml();
    if (cycle.page) {
      FPageOps->EditHide(*cycle.page);
      if (FOptions.grids.clearEditID)
        for (const std::string& id : splitIds(cycle.page->ExcelDomID())) FOptions.grids.clearEditID(*cycle.page, id);
    }
    cycle.step = "restoreSnap";
    // Has to follow clearTree above, which would otherwise wipe the elements brought back here.
    g_domTree.copySnapshotFromParentHtmlDom();
    if (cycle.importClose)
      WriteLog("close.restored parent=" + (cycle.page ? cycle.page->url() : std::string("nil")) +
                   " homeSnap=" + (inSnapshot("__home") ? "1" : "0") +
                   " topSnap=" + (inSnapshot("worktophtmlbox") ? "1" : "0"),
               kImportChannel, 2);
  } catch (const std::exception& e) {
    WriteLog("close.except step=" + cycle.step + " name=" + cycle.closedName + " err=" + e.what(), kImportChannel, 2);
    throw;
  }
}

// Marks the cached drawings that one applied command makes stale. A page-level command frees them
// all and an image frame marks none here. Otherwise the element is sought in a fixed order: DomID,
// then the element of VclID, then the element of the control named in strArr[0]. The cycle must
// hold a page.
void THtml::markCommandCaches(TDrawCycle& cycle, const TSytleChangeLink& command) {
  TWebHtml& page = *cycle.page;
  const TSytleChangeLinkMode mode = command.mode;
  if (isPageLevelMode(mode)) {
    FPageOps->freeAllDCCache(page);
    return;
  }
  if (mode == scm_imageviewFrame) return;
  std::string dirty = command.DomID;
  if (dirty.empty() && !command.VclID.empty() && g_htmlVcls) dirty = g_htmlVcls->getHtmlVcl(command.VclID).domBase.ID;
  if (dirty.empty() && !command.strArr[0].empty() && g_htmlVcls)
    dirty = g_htmlVcls->getHtmlVcl(command.strArr[0]).domBase.ID;
  if (dirty.empty()) {
    // No single element was found, so the ids queued for layout stand in for it: layoutIds "a,b"
    // marks both a and b. This is why the call must come after dispatch, which is handed the cycle
    // and can change that list.
    for (const std::string& id : splitIds(cycle.layoutIds)) FPageOps->markDCDirtyFromDomID(page, id, true, true, false);
    return;
  }
  switch (mode) {
    case scm_repaint:
    case scm_ListScroller:
    case scm_overflow_scroll:
      FPageOps->markDCDirtyFromDomID(page, dirty, true, false, false);
      return;
    case scm_pickerRepaint:
      return;
    case scm_rePaintByOneCell:
    case scm_setCellValue:
    case scm_setCellEdit:
    case scm_ExcelMouseVclOver:
      FPageOps->markDCDirtyFromDomIDUpTo(page, dirty, "workroot");
      return;
    default:
      break;
  }
  if (mode == scm_account) {
    // A live drag move marks nothing here; the same test keeps such a command from counting as a
    // tree change in runDrawCycleOnce.
    if (FPageOps->isLiveMouseDragMove(page, command.DomID, command.key)) return;
    // Only these position keys on an element with FMouseDrag set take the variant with the last
    // flag true. Any other layout command, or a position change of an ordinary element, falls
    // through to the general marking below.
    if (command.key == "left" || command.key == "top" || command.key == "pos" || command.key == "transform") {
      const PTDom dom = g_domTree.findDomInTree(dirty);
      if (dom && dom->drawStyle.FMouseDrag) {
        FPageOps->markDCDirtyFromDomID(page, dirty, true, true, true);
        return;
      }
    }
  }
  FPageOps->markDCDirtyFromDomID(page, dirty, true, true, false);
}

// Each queued element is laid out unless a queued ancestor's pass covers it: the queued
// indexes go into a set and each entry walks its own ancestors.
std::vector<int32_t> THtml::queuedLayoutRoots() {
  const std::vector<TNodeInfo> entries = accountDoms();
  std::unordered_set<int32_t> queued;
  for (const TNodeInfo& e : entries) queued.insert(e.treeNodeIndex);
  std::vector<int32_t> roots;
  for (const TNodeInfo& e : entries) {
    // Example: with 5 and 9 queued and 9 somewhere inside 5, the walk up from 9 meets 5 and drops
    // 9, while 5 finds no queued ancestor and stays. The walk goes through all ancestors, so
    // unqueued elements in between do not matter.
    bool covered = false;
    for (PTDom parent = g_domTree.ParentForDomInTree(e.treeNodeIndex); parent && !covered;
         parent = g_domTree.ParentForDomInTree(parent->FTreeNodeIndex))
      covered = parent->FTreeNodeIndex != e.treeNodeIndex && queued.count(parent->FTreeNodeIndex) > 0;
    if (!covered) roots.push_back(e.treeNodeIndex);
  }
  return roots;
}

void THtml::layOutQueued() {
  for (const int32_t index : queuedLayoutRoots()) accountDomParam(index, true);
}

// A load taken just before the next page posts its own would build that page before its text
// is whole or build it twice: its grids made anew under whatever a caller had set on them, its
// OnLoadHtml and onShow run twice.
bool THtml::isLoadOfLeftPage(const TSytleChangeLink& c, TWebHtml& current) {
  // loadMark("") serves as the prefix that marked loads share. A load without that prefix is kept
  // whatever page is current; a marked one is kept only when it carries the current page's own
  // mark.
  return c.mode == scm_LoadHtml && c.strArr[0].rfind(TWebHtml::loadMark(""), 0) == 0 &&
         c.strArr[0] != TWebHtml::loadMark(current.url());
}

void THtml::dropLoadsOfLeftPages(TDrawCycle& cycle) {
  if (std::erase_if(cycle.batch, [&](const TSytleChangeLink& c) { return isLoadOfLeftPage(c, *cycle.page); }) == 0)
    return;
  // The highest mode was gathered when the commands were queued, so it may come from a load just
  // dropped. Left as it was, it would still make the preparation switch clear the whole tree with
  // no load following to fill it.
  cycle.highestMode = scm_none;
  for (const TSytleChangeLink& c : cycle.batch)
    if (c.mode > cycle.highestMode) cycle.highestMode = c.mode;
}

// One turn of the draw thread: takes the queued batch, tears down what its highest mode replaces,
// applies the commands one by one, brings values over from the snapshot, lays out, runs the
// after-events and draws. Without a page or a parent it returns before touching the queue, so the
// commands stay for a later turn.
void THtml::runDrawCycleOnce() {
  const TCycleTurn turn{FDrawTurns};
  if (appClosing.load()) return;
  TDrawCycle cycle;
  cycle.page = CurHtml();
  if (!cycle.page || !FParent.load()) return;
  SetLogMarkThreadId(CurrentThreadId());
  FAccount_dom.Clear();
  if (g_atferEventList.IsLive()) g_atferEventList.Clear();
  // Values of edits the main thread ended, before this cycle's batch reads the tree.
  applyDomEditLiveWrites();

  // When the lock is not free the cycle gives up before anything was swapped, so the waiting
  // commands remain queued.
  if (appClosing.load() || !FSytleChangeLink.TryLockLinks()) return;
  {
    struct TUnlock {
      TVekArrayLink<TSytleChangeLink>& l;
      ~TUnlock() { l.UnlockLinks(); }
    } unlock{FSytleChangeLink};
    if (!FSytleChangeLink.FNodePool.FArray.IsLive()) return;
    // Two chains trade places under the lock: what was being filled becomes this cycle's batch,
    // and the other, emptied, receives the commands pushed from now on. The highest mode moves
    // along with its chain and starts again from scm_none.
    std::swap(FSytleChangeMessage, FSytleChangeBuiness);
    FSytleChangeLink.clearLink(FSytleChangeMessage);
    FRepaintWaiting.clear();
    FStyleChangeLinkMaxModeBuiness = FStyleChangeLinkMaxModeMessage;
    FStyleChangeLinkMaxModeMessage = scm_none;
  }
  cycle.batch = FSytleChangeLink.asArray(FSytleChangeBuiness);
  FSytleChangeLink.clearLink(FSytleChangeBuiness);
  cycle.highestMode = FStyleChangeLinkMaxModeBuiness;
  // The page may have changed while the batch was waited for: a load in it is the new page's.
  if (std::shared_ptr<TWebHtml> now = CurHtml()) cycle.page = std::move(now);
  // Has to come after the page was read again: compared with the page held at the start, the new
  // page's own load would look like one of a page left behind.
  dropLoadsOfLeftPages(cycle);

  const bool profiling = m0Enabled();
  const auto started = std::chrono::steady_clock::now();
  // Also reached when every command was a dropped load. The idle line is written at log level 3
  // and above, at most once in 1000 ms.
  if (cycle.batch.empty()) {
    const uint64_t now = TickCount64();
    if (LogLevel.load() >= 3 && now - FLastIdleLogTick >= 1000) {
      FLastIdleLogTick = now;
      WriteLog("空闲CPU draw earlyExit emptyQueue", "空闲CPU", 3);
    }
    return;
  }
  ++FWokenDraws;

  // Prepare the frame.
  clearDomCacheRepaintLists();
  if (FOptions.grids.InitExcelStyleAccount) FOptions.grids.InitExcelStyleAccount();
  FAccountStatus = 0;
  // The teardown runs once, before any command is applied, and only for the highest mode in the
  // batch. A work page load empties just "workroot", whereas a full load clears the whole tree.
  switch (cycle.highestMode) {
    case scm_closeChildHtml:
      clearProgress();
      cancelExcelEditFocus();
      hidePicker();
      if (childHtmlCount() > 0) closeChildHtml(cycle);
      break;
    case scm_LoadWorkHtml:
      clearProgress();
      g_domTree.deleteChildNode(std::string("workroot"));
      break;
    case scm_LoadHtml:
      g_domTree.clearTree();
      clearProgress();
      break;
    default:
      break;
  }
  if (!cycle.page) return;
  cycle.imageFrame = false;
  // Stays true only if no command below can alter the tree. It decides later whether snapshot
  // values are copied in, whether the regions are rebuilt and whether a new snapshot is taken.
  cycle.treeUnchanged = true;
  cycle.rebuildRegions = false;
  FPageOps->beginWorkrootPixelPatch(*cycle.page);

  // These point into cycle.batch, so the batch must not grow or shrink until the frames have been
  // advanced below.
  std::vector<const TSytleChangeLink*> appliedFrames;
  for (TSytleChangeLink& command : cycle.batch) {
    const TSytleChangeLinkMode mode = command.mode;
    if (mode == scm_imageviewFrame) cycle.imageFrame = true;
    // The key matters for two modes: a repaint keeps the tree only with an empty key or "*", and a
    // picker repaint only when its key is not "vcl". The test comes before the runRef check, so a
    // postponed command counts as well.
    const bool keepsTree = mode == scm_imageviewFrame ||
                           (mode == scm_repaint && (command.key.empty() || command.key == "*")) ||
                           mode == scm_ExcelMouseVclOver || (mode == scm_pickerRepaint && command.key != "vcl") ||
                           (mode == scm_account && FPageOps->isLiveMouseDragMove(*cycle.page, command.DomID, command.key));
    if (!keepsTree) cycle.treeUnchanged = false;
    if (command.runRef > 0) {
      TSytleChangeLink later = command;
      // runRef counts the cycles a command still waits: one queued with 2 goes back with 1, then
      // with 0, and is dispatched by the third cycle that takes it.
      --later.runRef;
      if (FSytleChangeLink.TryLockLinks()) {
        struct TUnlock {
          TVekArrayLink<TSytleChangeLink>& l;
          ~TUnlock() { l.UnlockLinks(); }
        } unlock{FSytleChangeLink};
        if (FSytleChangeLink.FNodePool.FArray.IsLive()) pushWaiting(later);
      }
      continue;
    }
    // Set anew for each command, so ids left by the previous one are not laid out again. Dispatch
    // receives the cycle and may put other ids here, separated by commas.
    cycle.layoutIds = command.DomID;
    if (FOptions.dispatch) {
      // One bad command loses only itself; a child page's re-parse still ends the cycle.
      try {
        FOptions.dispatch(*this, cycle, command);
      } catch (const std::exception& e) {
        if (mode == scm_closeChildHtml) throw;
        WriteLog("drawCycle command failed mode=" + styleChangeModeName(mode) + " domID=" + command.DomID +
                     " err=" + e.what(),
                 "线程管理", 2);
        // Besides the command itself this skips its status bit, its layout entries and its cache
        // marks. Changes that it made before failing are not undone.
        continue;
      }
    }
    // Only frames that dispatch took without an error get here; postponed ones have already left
    // the loop.
    if (mode == scm_imageviewFrame) appliedFrames.push_back(&command);
    // Status bits.
    switch (mode) {
      case scm_alertOpenOrClose:
        FAccountStatus |= 1u << esas_alertShowHide;
        break;
      case scm_deleteDom:
      case scm_addDom:
      case scm_closeChildHtml:
      case scm_LoadWorkHtml:
      case scm_LoadHtml:
        FAccountStatus |= 1u << esas_dom_load;
        break;
      case scm_vifvfor:
        // A conditional or list refresh counts as a load unless the binding tree is ready and the
        // patch created or removed no elements. A patch that only replaced values leaves the bit
        // alone.
        if (!(cycle.page->FBindTreeReady.load() && !cycle.page->FBindPatchStruct))
          FAccountStatus |= 1u << esas_dom_load;
        break;
      default:
        break;
    }
    // Layout queue.
    for (const std::string& id : splitIds(cycle.layoutIds)) {
      // The root is fetched through rootB() and queued under its own base.ID. Ids that are not in
      // the live tree are passed over.
      if (id == kRoot) {
        if (const PTDom root = g_domTree.rootB()) addOneAccountDom(root->FTreeNodeIndex, root->base.ID, mode);
      } else if (const PTDom dom = g_domTree.findDomInTree(id)) {
        addOneAccountDom(dom->FTreeNodeIndex, id, mode);
      }
    }
    markCommandCaches(cycle, command);
  }
  // From here the page's new regions can take clicks; its load events run at the cycle's end.
  if (cycle.pageLoaded) holdInputForLoadEvents();
  // The guard lives to the end of the function, so input is let go only after drawAndPresent has
  // run OnLoadHtml and OnWorkReLoad. It reads pageLoaded at that point, not here.
  TScopeExit loadEventsRun([&] {
    if (cycle.pageLoaded) releaseHeldInput();  // on every way out: a held click is never lost
  });

  // A page loaded in place of another starts from its own markup: the snapshot still holds the
  // elements of the page it replaced, and those of the same id would hand it their values.
  const bool replacedPage = cycle.highestMode == scm_LoadHtml && FTreePage.lock() != cycle.page;
  FTreePage = cycle.page;
  // So does a work page put in place of another: the last one's "status" at top 22 handed the
  // balance sheet's, set at the bottom, its top, over the title.
  const bool replacedWork = cycle.highestMode == scm_LoadWorkHtml;
  if (!cycle.treeUnchanged && !replacedPage) {
    try {
      // An empty name is passed for an ordinary cycle; after a work page load "workroot" is named,
      // because its elements are the ones that must not inherit values.
      g_domTree.copySnapshotDataToTree(replacedWork ? std::string("workroot") : std::string());
      if (cycle.childClosed) g_domTree.keepRuntimeDisplayOnClose();
    } catch (const std::exception& e) {
      if (cycle.importClose)
        WriteLog("close.except step=syncTree name=" + cycle.closedName + " err=" + e.what(), kImportChannel, 2);
      throw;
    }
  }

  // Image frames: one step per element however many frames were queued for it.
  {
    std::unordered_set<std::string> advanced;
    for (const TSytleChangeLink* frame : appliedFrames)
      if (advanced.insert(frame->DomID).second) FPageOps->advanceImageViewFrame(*cycle.page, frame->DomID);
  }

  const std::vector<std::string> inspected = FPageOps->applyDomInspectEdits(*cycle.page);
  if (!inspected.empty()) {
    cycle.treeUnchanged = false;
    for (const std::string& id : inspected) {
      if (asciiSameText(id, kRoot)) {
        // A class edit can change any element's drawn style: the whole page is laid out
        // again, or the edit would show only after some later layout.
        FPageOps->invalidateAllDC(*cycle.page);
        if (const PTDom root = g_domTree.rootB()) addOneAccountDom(root->FTreeNodeIndex, root->base.ID, scm_account);
      } else if (const PTDom dom = g_domTree.findDomInTree(id)) {
        addOneAccountDom(dom->FTreeNodeIndex, id, scm_account);
      } else {
        // An id that is not in the live tree has nothing to lay out, so only its cached drawing is
        // marked.
        FPageOps->markDCDirtyFromDomID(*cycle.page, id, true, true, false);
      }
    }
  }

  // Waits until the snapshot values and the inspector's edits are in the tree, since both can
  // change sizes. Positions are thereby settled before the after-events run.
  layOutQueued();

  bool afterEvents = false;
  if (g_atferEventList.IsLive()) {
    const int32_t count = g_atferEventList.Count();
    afterEvents = count > 0;
    std::vector<TAtferEvent> events;
    // The events are copied out first, so one that adds to the list while running does not
    // lengthen this loop. The list itself is cleared at the start of the next cycle.
    for (int32_t i = 0; i < count; ++i) events.push_back(g_atferEventList.GetItem(i));
    for (const TAtferEvent& event : events) {
      bool rebuild = false;
      FPageOps->runAfterEvent(*cycle.page, event, rebuild);
      if (rebuild) cycle.rebuildRegions = true;
    }
    // A second pass, after all events have run, so that no cache is marked before a later event
    // has made its change.
    for (const TAtferEvent& event : events)
      for (const std::string& id : atferEventDirtyCaches(event))
        FPageOps->markDCDirtyFromDomID(*cycle.page, id, true, true, false);
  }

  if (!cycle.treeUnchanged) {
    if (FOptions.grids.accountExcelStyleData) FOptions.grids.accountExcelStyleData();
    cycle.rebuildRegions = true;
  }
  if (isPageLevelMode(cycle.highestMode) && g_htmlVcls) g_htmlVcls->clearMouseVclLocked();

  if (!appClosing.load() && FParent.load() && cycle.page) {
    // The draw is narrowed to the recoloured elements only if nothing besides the batch had a say:
    // a single inspector edit or after-event may have changed other parts of the page, and a
    // page-level mode replaces them.
    if (inspected.empty() && !afterEvents && !isPageLevelMode(cycle.highestMode))
      if (std::vector<std::string> ids = backgroundOnlyIds(cycle.batch); !ids.empty())
        FPageOps->limitDrawTo(*cycle.page, ids);
    drawAndPresent(cycle);
  } else {
    if (cycle.importClose)
      WriteLog("close.drawSkip exit=" + std::string(appClosing.load() ? "1" : "0") +
                   " parentNil=" + (FParent.load() ? "0" : "1") + " webNil=" + (cycle.page ? "0" : "1") +
                   " name=" + cycle.closedName,
               kImportChannel, 2);
    if (appClosing.load()) WriteLog("第二道门跳过Draw", "关窗绘制", 2);
  }

  if (profiling) {
    const uint64_t elapsed = uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
    // Only cycles longer than 16000 microseconds, or 16 ms, are recorded. The clock started once
    // the batch was taken, so waiting for the queue is left out, while applying, layout, drawing
    // and the page events of drawAndPresent are included.
    if (elapsed > 16000) {
      m0AddTime(30, elapsed);
      m0AddCount(31, 1);
      m0AddCount(32, int32_t(cycle.batch.size()));
    }
  }
}

// Draws into the draw bitmap, publishes the regions and the snapshot, copies the picture to the
// show bitmap, presents it on the main thread and only then fires the page events. Page code run
// by those events therefore starts after the new snapshot was taken and the frame handed over.
void THtml::drawAndPresent(TDrawCycle& cycle) {
  TWebHtml& page = *cycle.page;
  if (cycle.highestMode == scm_LoadWorkHtml) FPageOps->rebindImageViewLabelsAfterHtmlReload(page);
  if (cycle.importClose) {
    cycle.step = "draw";
    WriteLog("close.draw name=" + cycle.closedName + " parent=" + page.url(), kImportChannel, 2);
  }
  try {
    FPageOps->Draw(page, FDrawBitmap.get(), cycle.rebuildRegions, cycle.gridLevel);
  } catch (const std::exception& e) {
    if (cycle.importClose)
      WriteLog("close.except step=draw name=" + cycle.closedName + " err=" + e.what(), kImportChannel, 2);
    throw;
  }
  if (cycle.importClose) WriteLog("close.drawn bmp=" + drawBitmapSizeText(FDrawBitmap.get()), kImportChannel, 2);

  if ((cycle.rebuildRegions || !cycle.treeUnchanged) && g_htmlVcls && g_htmlVcls->lockMouseEvent()) {
    // Gives the lock back on every way out of the block, an exception included. The region list
    // and the snapshot are renewed under the same hold, so they change together for whoever takes
    // this lock.
    struct TUnlock {
      ~TUnlock() { g_htmlVcls->unlockMouseEvent(); }
    } unlock;
    if (cycle.rebuildRegions) g_htmlVcls->updateNewUserVclList();
    if (!cycle.treeUnchanged) {
      g_domTree.TakeSnapshot();
      // An edit ended while this cycle ran is newer than the live values just copied.
      patchDomEditLiveWritesToSnapshot();
      publishInspectDirty();
    }
  }
  // With an unchanged tree no full snapshot was taken above, so the frames just advanced are
  // carried over singly, once per element. Commands with runRef left have not been applied and are
  // passed over.
  if (cycle.treeUnchanged && cycle.imageFrame) {
    std::unordered_set<std::string> patched;
    for (const TSytleChangeLink& c : cycle.batch)
      if (c.mode == scm_imageviewFrame && c.runRef == 0 && patched.insert(c.DomID).second)
        g_domTree.patchImageViewFrameToSnapshot(c.DomID);
  }

  CopyDrawBitmapToShowBitmap();
  FPageOps->WorkOwerHtmlShow(page);
  if (!appClosing.load()) SynchronizeToMainThread([this] { present(); });

  if (FOptions.grids.accountAfter) FOptions.grids.accountAfter();
  setSurfaceCursorFromHover();

  if (cycle.vifRefresh) {
    {
      // The callback is cleared before the event, so one that the event installs is not wiped. The
      // lock ends with the inner block and is not held while page code runs.
      std::lock_guard<std::mutex> g(FCheckJsValLock);
      FCheckJsValAndReUpdateHtmlCallBack = nullptr;
    }
    runPageEvent(cycle, "onSetHtmlVIfVfored", {});
  }
  if (cycle.childClosed) {
    cycle.step = "jsed";
    runPageEvent(cycle, "OnCloseChildHtmled", {cycle.closedName});
    if (cycle.importClose) WriteLog("close.jsed name=" + cycle.closedName, kImportChannel, 2);
  }
  if (cycle.pageLoaded) {
    if (FOptions.engines.setDocumentThreadEnable) FOptions.engines.setDocumentThreadEnable(false);
    runPageEvent(cycle, "OnLoadHtml", {});
    runPageEvent(cycle, "OnWorkReLoad", {});
    FPageOps->replayPendingScanLoginQR(page);
    if (page.url() == "home.html") {
      if (FOptions.engines.updateShopUserCashDataFromServer)
        FOptions.engines.updateShopUserCashDataFromServer();
      else if (FCashData)
        FCashData->updateShopUserCashDataFromServer();
      showTipBoxLater("startup_disclaimer");
    }
  }
  for (const TPlusCodeListUnit& plus : cycle.plusCodes) runPageEvent(cycle, plus.name, {});
  // When the close also loaded the page anew, this comes last, after OnCloseChildHtmled, the load
  // events and the plus codes.
  if (cycle.pageLoaded && cycle.childClosed) runPageEvent(cycle, "OnCloseChildHtmledAndMainReLoad", {cycle.closedName});
}

// Chooses the pointer shape from the control under the mouse. Grid edges are told apart by a piece
// of their id: "_hs_" gives the horizontal split and "_vs_" the vertical one. Buttons and
// scrollers get the hand.
void THtml::setSurfaceCursorFromHover() {
  if (appClosing.load() || !FParent.load() || !g_htmlVcls) return;
  const THtmlVcl over = g_htmlVcls->VclOver();
  if (over.ID.empty()) return;
  switch (over.vclClassify) {
    case hvc_excel_ColWidthRowHeightChange:
      if (over.ID.find("excel_index_hs_") != std::string::npos || over.ID.find("excel_edge_hs_") != std::string::npos)
        setSurfaceCursor(crHSplit);
      else if (over.ID.find("excel_index_vs_") != std::string::npos ||
               over.ID.find("excel_edge_vs_") != std::string::npos)
        setSurfaceCursor(crVSplit);
      break;
    case hvc_alert_button:
    case hvc_combobox_ico_button:
    case hvc_childpopbox_close_toprigt:
    case hvc_excel_cell_tree_excepand:
    case hvc_LayuiPage:
    case hvc_LayuiPage_pageitem:
      setSurfaceCursor(crHandPoint);
      break;
    case hvc_input_picker_scroller:
    case hvc_list_scroller:
    case hvc_overflow_y_scroll_div:
    case hvc_excel_vscroller:
    case hvc_excel_hscroller:
    case hvc_overflow_x_scroll_div:
      // The surface takes every cursor it is given, so the arrow fallback never applies.
      setSurfaceCursor(crHandPoint);
      break;
    default:
      break;
  }
  // A cursor already set, by the switch above or elsewhere, is left alone. Only then is a div or
  // image view looked up in the snapshot, and it gets the hand if it has a click event.
  if (surfaceCursor() != 0) return;
  const std::string& tag = over.domBase.LabelName;
  if (!asciiSameText(tag, "div") && !asciiSameText(tag, "imageview")) return;
  const TDom dom = g_domTree.getDomInSnapshot(over.domBase.ID, true);
  TDomEvent click;
  if (dom.getDomEventInSnapshot("click", click)) setSurfaceCursor(crHandPoint);
}
