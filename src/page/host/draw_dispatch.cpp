/*
 * Turns one style-change command into calls on the page engine and changes to the draw cycle's
 * state. dispatchDrawCommand first sends deferred modes aside, then picks a handler by mode; the
 * handlers reach the picker, grids and markup mostly through a seam table, which makeDrawDispatch
 * binds into the host's callback. The commands of a cycle share one TDrawCycle, so their order
 * matters: layoutIds may be replaced, emptied or left as an earlier command set it. The grid
 * level, in contrast, is only raised here, and the handlers only add host status bits.
 */
#include "page/host/draw_dispatch.h"

#include <algorithm>
#include <utility>

#include "page/engine/commands/list_commands.h"
#include "page/engine/commands/style_handlers.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/list_tokens.h"
#include "page/engine/web_html.h"
#include "page/host/host_seams.h"
#include "page/host/input/picker.h"
#include "page/host/markup/markup_parse.h"
#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "page/model/record_pools.h"
#include "runtime/log.h"

namespace {

// Goes into layoutIds in place of element ids when a command concerns the page as a whole: a page
// load, a child-page close, or an account command with neither DomID nor key.
constexpr const char* kDrawDispatchRoot = "_ROOT_B_";

void addStatus(THtml& host, TStyleAccountStatus status) { THtmlDrawCycleRun::addAccountStatus(host, status); }

// Drops the seam's result. Seams whose answer steers the cycle, such as updateVifVfor or
// runStyleChangeLink, are therefore tested and called by hand in their handlers.
template <typename F, typename... Args>
void callSeam(const F& seam, Args&&... args) {
  if (seam) seam(std::forward<Args>(args)...);
}

// After a v-if refresh and a child-page close: a bound page relays out as its last patch says.
void bindingRule(THtml& host, TDrawCycle& cycle) {
  const TWebHtml* page = cycle.page.get();
  // Without a page, or before its binding tree is ready, there is no patch to go by, so the code
  // falls through to the full rule: a DOM load and a grid level of at least 1.
  if (page && page->FBindTreeReady.load()) {
    if (page->FBindPatchStruct) addStatus(host, esas_dom_load);
    // The maximum keeps a stronger request from an earlier command: level 0 becomes 1, but level 2
    // stays 2.
    if (page->FBindPatchExcel) cycle.gridLevel = std::max(cycle.gridLevel, 1);
    return;
  }
  addStatus(host, esas_dom_load);
  cycle.gridLevel = std::max(cycle.gridLevel, 1);
}

// An empty key only empties the layout ids. Key "*" hands the value to SCMSetDomInfos, and another
// key sets a single style.
void repaintCommand(TDrawCycle& cycle, TSytleChangeLink& c) {
  TWebHtml& page = *cycle.page;
  std::string ids;
  if (c.key.empty()) {
    cycle.layoutIds.clear();
  } else if (c.key == "*") {
    cycle.layoutIds.clear();
    if (SCMSetDomInfos(page, c.DomID, c.value, ids)) {
      cycle.layoutIds = ids;
      // Cleared only when SCMSetDomInfos reports success; a failed "*" command leaves the flag
      // alone and the layout ids empty.
      cycle.treeUnchanged = false;
    }
  } else if (SCMSetDomStyle(page, c.DomID, c.key, c.value, ids)) {
    // Replaces the ids instead of adding to them. When SCMSetDomStyle returns false, the ids of an
    // earlier command stay.
    cycle.layoutIds = ids;
  }
}

// Serves three modes, but the empty target, the "*" key, the "pos" key and the live-drag shortcut
// apply to scm_account alone. The other two modes treat such keys as ordinary style names.
void styleCommand(THtml& host, TDrawCycle& cycle, TSytleChangeLink& c, const TDrawDispatchSeams& seams) {
  TWebHtml& page = *cycle.page;
  const bool account = c.mode == scm_account;
  std::string ids;
  if (account && c.DomID.empty() && c.key.empty()) {
    cycle.layoutIds = kDrawDispatchRoot;
    return;
  }
  if (account && c.key == "*") {
    // Emptied before the call, so that a failed change does not leave an earlier command's ids
    // behind. The single-style path below differs: on failure it returns with the old ids in
    // place.
    cycle.layoutIds.clear();
    if (SCMSetDomInfos(page, c.DomID, c.value, ids)) cycle.layoutIds = ids;
    return;
  }
  THostPageOps& ops = THtmlDrawCycleRun::pageOps(host);
  if (!(account && c.key == "pos")) {
    if (!SCMSetDomStyle(page, c.DomID, c.key, c.value, ids)) return;
    // During a live drag the style is already stored at this point; the seam then moves the
    // element, and the emptied ids keep it out of the layout request.
    if (account && ops.isLiveMouseDragMove(page, c.DomID, c.key)) {
      cycle.layoutIds.clear();
      callSeam(seams.applyMouseDragCssPos, page, c.DomID, c.key, c.value);
    } else {
      cycle.layoutIds = ids;
    }
    return;
  }
  // "pos" carries "left|top".
  std::string all;
  // Splits at the first bar: "120|40" sets left to "120" and top to "40". Without a bar neither
  // style is set and the collected list stays empty.
  if (const size_t bar = c.value.find('|'); bar != std::string::npos) {
    for (const auto& [key, value] : {std::pair<const char*, std::string>{"left", c.value.substr(0, bar)},
                                     std::pair<const char*, std::string>{"top", c.value.substr(bar + 1)}}) {
      SCMSetDomStyle(page, c.DomID, key, value, ids);
      // Left and top often touch the same elements, so ids already collected are not added twice.
      // The commas around both sides make whole ids match: ",12," is not found in ",112,", while a
      // bare "12" would be.
      if (!ids.empty() && ("," + all + ",").find("," + ids + ",") == std::string::npos)
        all += (all.empty() ? "" : ",") + ids;
    }
  }
  // Tested after both coordinates are stored, so the element's styles hold the new position in the
  // drag case too. The seam gets the unsplit "left|top" value.
  if (ops.isLiveMouseDragMove(page, c.DomID, "pos")) {
    cycle.layoutIds.clear();
    callSeam(seams.applyMouseDragCssPos, page, c.DomID, std::string("pos"), c.value);
  } else {
    cycle.layoutIds = all;
  }
}

// Only scm_pickerRepaint changes the cycle state here; the other modes act on the picker and leave
// the layout ids as they were.
void pickerCommand(THtml& host, TDrawCycle& cycle, TSytleChangeLink& c, const TDrawDispatchSeams& seams) {
  switch (c.mode) {
    case scm_pickerItemMoveToNext:
      callSeam(seams.itemMoveToNextInLink);
      break;
    case scm_pickerItemMoveToPrive:
      callSeam(seams.itemMoveToPriveInLink);
      break;
    case scm_pickerRepaint:
      addStatus(host, esas_pickerShowHide);
      cycle.layoutIds.clear();
      break;
    case scm_layuiEnableCombobox:
      // Called directly and not through a seam, so it also runs with an empty seam table.
      pagePickerLayuiEnableCombobox(c.DomID, c.VclID, c.int32[0], po_none, "", -1, -1);
      break;
    case scm_pickerItemChange:
      // Same seam as scm_pickerQueryValue below, but the query text travels in strArr[0] here and
      // in value there.
      callSeam(seams.AccountShowLitInLink, c.strArr[0]);
      break;
    case scm_pickerQueryValue:
      callSeam(seams.AccountShowLitInLink, c.value);
      break;
    case scm_pickerScroll:
      // The delta is fixed at 0; the command itself goes along and carries the rest.
      callSeam(seams.VScroller, 0, c);
      break;
    default:
      break;
  }
}

// Commands whose effect needs the finished layout wait in the after-event list.
void deferredCommand(TDrawCycle& cycle, TSytleChangeLink& c) {
  // The command is queued only while the after-event list is live; otherwise it has no later
  // effect.
  if (g_atferEventList.IsLive()) deferStyleChangeAfterLayout(c);
  if (c.mode == scm_overflow_scroll) cycle.layoutIds.clear();
}

void listCommand(THtml& host, TDrawCycle& cycle, TSytleChangeLink& c, const TDrawDispatchSeams& seams) {
  TWebHtml& page = *cycle.page;
  switch (c.mode) {
    case scm_InputIcoItemClick:
      callSeam(seams.SCMInputIcoItemClick, page, c.VclID);
      break;
    case scm_InputIcoPickerScroller:
    case scm_InputComboboxPickerScroller:
      // Value comes before key, as the seam declares them. Both are strings, so a swap would still
      // compile.
      callSeam(seams.SCMInputPickerScroller, page, c.VclID, c.value, c.key);
      break;
    case scm_ListItemExcapendClick:
      callSeam(seams.SCMListItemExcapendClick, page, c.VclID);
      break;
    case scm_SetMenuList:
      SCMSetMenuList(page, c.DomID, c.value);
      break;
    case scm_OpenPopMenuBox:
      SCMOpenPopMenuBox(page, c);
      break;
    case scm_DomMouseOver:
      // An empty seam counts as false, so the alert status bit is set only when the handler ran
      // and returned true.
      if (seams.SCMDomMouseOver && seams.SCMDomMouseOver(page, c)) addStatus(host, esas_alertShowHide);
      break;
    default:
      break;
  }
}

void gridCommand(TDrawCycle& cycle, TSytleChangeLink& c, const TDrawDispatchSeams& seams) {
  // Done before the grid look-up, so these two modes empty the layout ids even when no grid is
  // found.
  if (c.mode == scm_rePaintByOneCell || c.mode == scm_setCellValue) cycle.layoutIds.clear();
  std::shared_ptr<TPageModelGrid> grid;
  if (!c.excelKey.empty()) {
    const size_t bar = c.excelKey.find('|');
    const std::string workName = c.excelKey.substr(0, bar);
    // For "book|g1" the work name is "book" and the element id "g1". Without a bar the whole key
    // is the work name; the test is needed because npos + 1 wraps to 0 and would return the whole
    // key as the id.
    const std::string domID = bar == std::string::npos ? std::string() : c.excelKey.substr(bar + 1);
    grid = seams.getExcel ? seams.getExcel(workName, domID) : pageGridGetExcel(workName, domID);
  }
  // Reached with an empty excelKey as well, since no look-up was made then.
  if (!grid) {
    // The list the command carried is never applied: its slot goes.
    if (isM7bToken(c.strArr[0])) m7bDiscard(c.strArr[0]);
    return;
  }
  // Results above 2 count as 2, and a missing seam counts as 0. A result of 1 thus empties the
  // layout ids and raises the grid level to at least 1, while 2 keeps the ids already there.
  const int32_t r = seams.runStyleChangeLink ? std::min<int32_t>(seams.runStyleChangeLink(*grid, c), 2) : 0;
  if (r < 2) cycle.layoutIds.clear();
  cycle.gridLevel = std::max(cycle.gridLevel, r);
  // Filled in only after the grid ran, so the grid saw the command as it was sent. The command is
  // a reference, so the caller sees the id afterwards.
  if (c.DomID.empty()) c.DomID = grid->excelDomID();
}

void treeCommand(THtml& host, TSytleChangeLink& c, const TDrawDispatchSeams& seams) {
  if (c.mode == scm_deleteDom)
    g_domTree.deleteChildNode(c.DomID);
  else
    callSeam(seams.addDom, host, c);
}

std::string refreshVifVfor(THtml& host, TDrawCycle& cycle, const TDrawDispatchSeams& seams) {
  // Set even when the seam is empty and no ids come back.
  cycle.vifRefresh = true;
  return seams.updateVifVfor ? seams.updateVifVfor(host) : std::string();
}

// A child-page close works in a fixed order: parse the parent's markup, put its work page back,
// keep the runtime texts, refresh v-if and v-for, then apply the binding rule. The refresh needs
// the newly parsed tree.
void bindingCommand(THtml& host, TDrawCycle& cycle, TSytleChangeLink& c, const TDrawDispatchSeams& seams) {
  if (c.mode == scm_vifvfor) {
    cycle.layoutIds = refreshVifVfor(host, cycle, seams);
    bindingRule(host, cycle);
    return;
  }
  // scm_closeChildHtml: only when the cycle closed a child page.
  if (!cycle.childClosed) return;
  cycle.layoutIds = kDrawDispatchRoot;
  // Withdraws the flag a page-load command earlier in the same cycle may have set.
  cycle.pageLoaded = false;
  cycle.step = "parse";
  callSeam(seams.ParseHtmlDom, host);
  // A page that shows its work page in its "workroot" without a "[workhtml]" marker gets it back:
  // its markup alone has an empty work area.
  if (cycle.page && !cycle.page->FIsWorkParentHtml.load() && !cycle.page->childHtmlCode().empty())
    callSeam(seams.createWorkInStyleLink, host, std::string());
  // Before the bindings fill their templates and before later commands of this cycle set
  // texts of their own: those win over the restored ones.
  g_domTree.keepRuntimeTextOnClose();
  if (cycle.importClose)
    WriteLog("close.parsed parent=" + (cycle.page ? cycle.page->url() : std::string("nil")) +
                 " treeHome=" + (g_domTree.findDomInTree("__home") ? "1" : "0") +
                 " treeTop=" + (g_domTree.findDomInTree("worktophtmlbox") ? "1" : "0"),
             "importbook", 2);
  cycle.step = "vifvfor";
  const std::string ids = refreshVifVfor(host, cycle, seams);
  // Appended, not assigned, so the root marker stays first: "_ROOT_B_,a,b".
  if (!ids.empty()) cycle.layoutIds += "," + ids;
  WriteLog("close.vifvfor name=" + cycle.closedName + " ids=" + ids, "刷新占位", 2);
  bindingRule(host, cycle);
}

void pageLoadCommand(THtml& host, TDrawCycle& cycle, TSytleChangeLink& c, const TDrawDispatchSeams& seams) {
  TWebHtml& page = *cycle.page;
  // The seam from pageDrawDispatchSeams ignores its page argument, so this test is what leaves the
  // grids in place when a child pop box loads its own markup with scm_LoadHtml.
  if (c.mode == scm_LoadWorkHtml || !page.FIsChildPopBoxHtml) callSeam(seams.deleteAllExcel, page);
  page.setExcelDomID("");
  cycle.layoutIds = kDrawDispatchRoot;
  if (c.mode == scm_LoadHtml) page.FCallOnShowFlag = false;  // the page's onShow runs again at its next drawing
  cycle.pageLoaded = true;
  if (c.mode == scm_LoadWorkHtml)
    callSeam(seams.createWorkInStyleLink, host, std::string());
  else
    callSeam(seams.ParseHtmlDom, host);
  addStatus(host, esas_dom_load);
}

}  // namespace

// Adds one bit and keeps those set before, so several commands can each ask for their own step;
// setAccountStatus replaces the whole set.
void THtmlDrawCycleRun::addAccountStatus(THtml& host, TStyleAccountStatus status) {
  host.FAccountStatus |= StatusBit(status);
}

TStyleAccountStatuss THtmlDrawCycleRun::accountStatus(THtml& host) { return host.FAccountStatus; }

void THtmlDrawCycleRun::setAccountStatus(THtml& host, TStyleAccountStatuss statuss) { host.FAccountStatus = statuss; }

// The host's FPageOps must be set before style commands are dispatched, as it is dereferenced
// without a test.
THostPageOps& THtmlDrawCycleRun::pageOps(THtml& host) { return *host.FPageOps; }

void dispatchDrawCommand(THtml& host, TDrawCycle& cycle, TSytleChangeLink& command, const TDrawDispatchSeams& seams) {
  // The handlers dereference cycle.page on the strength of this test.
  if (!cycle.page) return;
  // Comes before the switch, so a deferred mode does not reach a case below even if it has one.
  if (isDeferredStyleChange(command.mode)) {
    deferredCommand(cycle, command);
    return;
  }
  switch (command.mode) {
    case scm_repaint:
      repaintCommand(cycle, command);
      break;
    case scm_imageviewFrame:
      cycle.layoutIds.clear();
      break;
    case scm_pickerItemMoveToNext:
    case scm_pickerItemMoveToPrive:
    case scm_pickerRepaint:
    case scm_layuiEnableCombobox:
    case scm_pickerItemChange:
    case scm_pickerQueryValue:
    case scm_pickerScroll:
      pickerCommand(host, cycle, command, seams);
      break;
    case scm_setDomStyle:
    case scm_account:
    case scm_setDomStyleAndNeedAccountParams:
      styleCommand(host, cycle, command, seams);
      break;
    case scm_setDomStyleAndNeedRepaint: {
      std::string ids;
      SCMSetDomStyle(*cycle.page, command.DomID, command.key, command.value, ids);
      // The ids SCMSetDomStyle returns are dropped on purpose of the mode: the layout request is
      // emptied whether or not the style changed.
      cycle.layoutIds.clear();
      break;
    }
    case scm_InputIcoItemClick:
    case scm_InputIcoPickerScroller:
    case scm_InputComboboxPickerScroller:
    case scm_ListItemExcapendClick:
    case scm_SetMenuList:
    case scm_OpenPopMenuBox:
    case scm_DomMouseOver:
      listCommand(host, cycle, command, seams);
      break;
    case scm_runPlusCode:
      // Only collected here, in command order; nothing in the dispatch runs the code.
      cycle.plusCodes.push_back({command.VclID, command.key, command.value});
      break;
    case scm_deleteDom:
    case scm_addDom:
      treeCommand(host, command, seams);
      break;
    case scm_vifvfor:
    case scm_closeChildHtml:
      bindingCommand(host, cycle, command, seams);
      break;
    case scm_LoadWorkHtml:
    case scm_LoadHtml:
      pageLoadCommand(host, cycle, command, seams);
      break;
    default:
      // The grid range; scm_none and the modes above the last have no handler.
      if (command.mode >= scm_excel_begin && command.mode <= scm_excel_end) gridCommand(cycle, command, seams);
      break;
  }
}

// getExcel is left empty, which makes gridCommand fall back to pageGridGetExcel. The picker seams
// ask Picker() at each call, so the table can be built before a picker exists.
TDrawDispatchSeams pageDrawDispatchSeams() {
  TDrawDispatchSeams s;
  s.SCMInputIcoItemClick = [](TWebHtml& page, const std::string& vclID) { SCMInputIcoItemClick(page, vclID); };
  s.SCMInputPickerScroller = [](TWebHtml& page, const std::string& vclID, const std::string& value,
                                const std::string& key) { SCMInputPickerScroller(page, vclID, value, key); };
  s.SCMListItemExcapendClick = [](TWebHtml& page, const std::string& vclID) { SCMListItemExcapendClick(page, vclID); };
  s.SCMDomMouseOver = [](TWebHtml& page, const TSytleChangeLink& c) { return SCMDomMouseOver(page, c); };
  s.runStyleChangeLink = [](TPageModelGrid& grid, TSytleChangeLink& c) { return grid.runStyleChangeLink(c); };
  s.deleteAllExcel = [](TWebHtml&) { pageGridDeleteAllExcel(); };
  s.ParseHtmlDom = [](THtml& host) { ParseHtmlDom(host); };
  s.createWorkInStyleLink = [](THtml& host, const std::string& code) { createWorkInStyleLink(host, code); };
  s.addDom = [](THtml& host, const TSytleChangeLink& c) { addDomFromLink(host, c); };
  s.updateVifVfor = [](THtml& host) {
    std::string affected;
    // Only the returned string goes on to the cycle; the second argument is a local that ends
    // here.
    return updateVifVfor(host, affected);
  };
  s.itemMoveToNextInLink = [] {
    if (TPiker* picker = Picker()) picker->itemMoveToNextInLink();
  };
  s.itemMoveToPriveInLink = [] {
    if (TPiker* picker = Picker()) picker->itemMoveToPriveInLink();
  };
  s.AccountShowLitInLink = [](const std::string& query) {
    if (TPiker* picker = Picker()) picker->AccountShowLitInLink(query);
  };
  s.VScroller = [](int32_t delta, const TSytleChangeLink& command) {
    // Passes the address of the caller's command, which is valid only for the duration of this
    // call.
    if (TPiker* picker = Picker()) picker->VScroller(delta, &command);
  };
  s.applyMouseDragCssPos = [](TWebHtml& page, const std::string& domID, const std::string& key,
                              const std::string& value) { page.applyMouseDragCssPos(domID, key, value); };
  return s;
}

// The table is moved into the returned callable and lives as long as it does; later changes to the
// caller's table have no effect on it.
TDrawDispatch makeDrawDispatch(TDrawDispatchSeams seams) {
  return [seams = std::move(seams)](THtml& host, TDrawCycle& cycle, TSytleChangeLink& command) {
    dispatchDrawCommand(host, cycle, command, seams);
  };
}
