// The surface's, the registry's, the edit overlay's and the colour panel's input as the host
// routes it: most events go to the current page or run an element's script event; the host
// itself decides the subsidiary combobox keys, the "keyin" event of inputs, element drags and
// the repaints that hovering needs. Main thread; everything that changes a drawn page is
// posted to the style-change queue.
#include <charconv>

#include "page/engine/commands/page_clicks.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/script/js_calls.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/model/color.h"
#include "page/model/dom_tree.h"
#include "page/model/html_edit_info.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "platform/page_surface.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/main_thread.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

constexpr uint16_t kKeyTab = 9, kKeyEnter = 13, kKeyUp = 38, kKeyDown = 40;
// Measured from the last accepted Enter on the same input; see fireInputKeyin.
constexpr uint64_t kEnterDebounceMs = 80;
constexpr const char* kFillChannel = "document_fill";

// The Enter debounce of the subsidiary combobox (main thread only).
std::string g_lastEnterCommitID;
uint64_t g_lastEnterCommitTick = 0;

// Without a registry, or for an empty ID, the result is a default region; callers recognise it by
// its empty ID.
THtmlVcl regionOf(const std::string& vclID) {
  if (!g_htmlVcls || vclID.empty()) return {};
  return g_htmlVcls->getHtmlVcl(vclID);
}

TDom elementOf(const THtmlVcl& vcl) {
  return vcl.ID.empty() ? TDom() : g_domTree.getDomInSnapshot(vcl.domBase.ID, true);
}

// The overlay's edited element and region; false while it edits nothing.
bool overlayState(THtmlEditInfo& info, std::string& vclID) {
  return pageOverlayEditState(info, vclID);
}

bool overlayShowing() {
  return pageOverlayIsShowing();
}

std::string overlayText() {
  const auto& text = g_pageModelHooks.edit.getText;
  return text ? text() : std::string();
}

// Shortest round-trip text of a float, locale-free.
std::string floatText(float value) {
  char buf[32];
  // The shortest form of a float fits well within 32 characters, so the error code of the result
  // is not looked at.
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// The row of a grid cell region: the integer after "_excel_cell_" up to the next "_".
int32_t cellRowOf(const std::string& vclID) {
  static constexpr std::string_view kMark = "_excel_cell_";
  const size_t at = vclID.find(kMark);
  if (at == std::string::npos) return 0;
  const size_t from = at + kMark.size();
  const size_t end = vclID.find('_', from);
  // In "t_excel_cell_12_3" the mark starts at 1, from is 13 and end is 15, which gives row 12. An
  // ID without the mark or without the second underscore gives 0.
  if (end == std::string::npos) return 0;
  return TextToInt32Def(std::string_view(vclID).substr(from, end - from), 0);
}

// Index, column-width and row-height handles, user icons, scrollers, toolbars and the
// data-table pager.
bool isGridChromeKind(THtmlVclClassify kind) {
  // The second test relies on the order of the enum: a kind inserted between these two bounds
  // counts as grid chrome too.
  return kind == hvc_excel_index || kind == hvc_excel_ColWidthRowHeightChange ||
         (kind >= hvc_excel_cell_userdimico && kind <= hvc_LayuiPage_pageitem);
}


}  // namespace

// ---- the registry's events ----

void THtml::attachRegistryEvents() {
  // The handlers hold a plain pointer to this host, so the registry must not fire them once the
  // host is gone.
  if (!g_htmlVcls) return;
  THtmlVcls& r = *g_htmlVcls;
  r.OnVclClick = [this](const std::string& id) { selfVclClick(id); };
  r.OnVclRightClick = [this](const std::string& id) { selfVclRightClick(id); };
  r.OnMouseDown = [this](const std::string& id, TMouseButton b, TShiftState s, float x, float y) {
    selfVclMouseDown(id, b, s, x, y);
  };
  r.OnMouseUp = [this](const std::string& id, TMouseButton b, TShiftState s, float x, float y) {
    selfVclMouseUp(id, b, s, x, y);
  };
  r.OnMouseOver = [this](const std::string& id, TMouseButton b, TShiftState s, float x, float y) {
    selfVclMouseOver(id, b, s, x, y);
  };
  r.OnMouseIn = [this](const std::string& id) { selfVclMouseIn(id); };
  r.OnMouseOut = [this](const std::string& id) { selfVclMouseOut(id); };
  r.OnVclMouseWheel = [this](const std::string& id, TShiftState s, int32_t delta) { selfVclMouseWheel(id, s, delta); };
  r.OnVclMouseDrag = [this](const std::string& id, float x0, float y0, float x1, float y1, TVclDragMode mode) {
    selfOnVclMouseDrag(id, x0, y0, x1, y1, mode);
  };
  r.OnVclChanged = [this](const std::string& over, const std::string& down, const std::string& up, float x,
                          float y) { selfVclChanged(over, down, up, x, y); };
}

void THtml::callDomEventByVclID(const std::string& vclID, const std::string& eventName, const std::string& data) {
  const auto page = CurHtml();
  if (!page) return;
  const TDom dom = elementOf(regionOf(vclID));
  if (dom.notNull()) FPageOps->callDomEvent(*page, dom, eventName, data);
}

// Returns true when the call was kept, and the caller must then do nothing more. The flag is
// tested and the call stored under one lock, so a call cannot slip into the list after
// releaseHeldInput has emptied it.
bool THtml::heldWhilePageLoads(std::function<void(THtml&)> call) {
  std::lock_guard<std::mutex> g(FHeldInputLock);
  if (!FLoadEventsPending) return false;
  FHeldInput.push_back(std::move(call));
  return true;
}

void THtml::holdInputForLoadEvents() {
  std::lock_guard<std::mutex> g(FHeldInputLock);
  FLoadEventsPending = true;
}

void THtml::releaseHeldInput() {
  std::vector<std::function<void(THtml&)>> held;
  {
    std::lock_guard<std::mutex> g(FHeldInputLock);
    FLoadEventsPending = false;
    // Swapping moves the calls out, so they run without the lock. That matters because a replayed
    // click enters heldWhilePageLoads again, which takes the same lock; with the flag cleared it
    // now goes through.
    held.swap(FHeldInput);
  }
  if (held.empty()) return;
  // The calls run later on the main thread, in the order they arrived. The host is loaded again
  // before each one, because it may be gone or replaced by then.
  QueueToMainThread([held = std::move(held)] {
    for (const auto& call : held)
      if (THtml* h = g_html.load()) call(*h);
  });
}

void THtml::selfVclClick(const std::string& vclID) {
  if (heldWhilePageLoads([vclID](THtml& h) { h.selfVclClick(vclID); })) return;
  const auto page = CurHtml();
  if (!page) return;
  const THtmlVcl vcl = regionOf(vclID);
  const TDom dom = elementOf(vcl);
  // Makes the clicked input the target of later surface keys: workKeyDown sends arrows, Tab and
  // Enter to this ID. It is set before the page handles the click. A click elsewhere leaves the
  // previous target in place.
  if (dom.notNull() && dom.base.LabelName == "input") FLastInputKeyinDomID = dom.base.ID;
  FPageOps->selfDomClick(*page, vclID);
}

void THtml::selfVclRightClick(const std::string& vclID) {
  if (heldWhilePageLoads([vclID](THtml& h) { h.selfVclRightClick(vclID); })) return;
  callDomEventByVclID(vclID, "rightclick", "");
}

void THtml::selfVclMouseDown(const std::string& vclID, TMouseButton, TShiftState, float, float) {
  const auto page = CurHtml();
  if (!page) return;
  // The pressed cell is passed as both corners, so a press starts with a selection of one cell.
  if (regionOf(vclID).vclClassify == hvc_excel_cell) FPageOps->setExcelSelectArea(*page, vclID, vclID);
}

void THtml::selfVclMouseUp(const std::string&, TMouseButton button, TShiftState, float x, float y) {
  if (button != mbLeft || !g_htmlVcls) return;
  // The resize belongs to the handle where the button went down. By the time of release the
  // pointer may be over another region, so the reported ID is not used.
  const THtmlVcl down = g_htmlVcls->VclDown();
  if (down.vclClassify != hvc_excel_ColWidthRowHeightChange) return;
  if (std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel(down)) grid->reSetColWidthOrRowHeight(x, y);
}

void THtml::selfVclMouseOver(const std::string& vclID, TMouseButton, TShiftState, float, float) {
  (void)regionOf(vclID);
}

void THtml::selfVclMouseIn(const std::string& vclID) {
  selfDomMouseInOutRepaintHtml(vclID);
  callDomEventByVclID(vclID, "mousein", "");
}

void THtml::selfVclMouseOut(const std::string& vclID) {
  selfDomMouseInOutRepaintHtml(vclID);
  callDomEventByVclID(vclID, "mouseout", "");
}

void THtml::selfVclMouseWheel(const std::string& vclID, TShiftState shift, int32_t wheelDelta) {
  if (const auto page = CurHtml()) FPageOps->selfDomWheelByVclID(*page, vclID, shift, wheelDelta);
}

void THtml::selfVclChanged(const std::string& overID, const std::string& downID, const std::string& upID, float x,
                           float y) {
  if (FVclChanged) FVclChanged(overID, downID, upID, x, y);
}

// A drag runs through three fields: dm_begin stores the element's ID and start position, dm_over
// adds the pointer's travel to that start, and dm_end clears the ID. With a start of 40 and a
// pointer going from 100 to 130, the new left is 70. Each step is computed from the start, not
// from the previous step, so rounding does not add up.
void THtml::selfOnVclMouseDrag(const std::string& vclID, float x0, float y0, float x1, float y1,
                               TVclDragMode dragmode) {
  const auto page = CurHtml();
  const auto postPos = [&] {
    // Empty when dm_begin found nothing to drag; moves and the end of such a drag then post no
    // position.
    if (FDragDomID.empty()) return;
    const std::string pos = floatText(FDragVclOldLeft + (x1 - x0)) + "|" + floatText(FDragVclOldTop + (y1 - y0));
    addOneStyleChangeNodeByDomID(FDragDomID, "pos", pos, scm_account, "THtml.selfOnVclMouseDrag");
  };
  switch (dragmode) {
    case dm_begin: {
      const TDom dom = elementOf(regionOf(vclID));
      if (dom.isNull()) return;
      // The element that moves need not be the one under the pointer, so its own ID is what the
      // later steps use.
      const TDom drag = dom.findDomInMeAndParentIsMouseDrag();
      if (drag.isNull()) return;
      FDragDomID = drag.base.ID;
      FDragVclOldLeft = drag.drawStyle.FShowArea.left;
      FDragVclOldTop = drag.drawStyle.FShowArea.top;
      const TDom parent = drag.parentInSnapshot(true);
      // The shown area and the parent's work area share one coordinate space, while left and top
      // are relative to the parent. An element shown at 240 in a work area that starts at 200 gets
      // left 40.
      if (parent.notNull()) {
        FDragVclOldLeft -= parent.drawStyle.FWorkArea.left;
        FDragVclOldTop -= parent.drawStyle.FWorkArea.top;
      }
      if (page) FPageOps->prepareMouseDragFast(*page, FDragDomID);
      addOneStyleChangeNodeByDomID(FDragDomID, "left", floatText(FDragVclOldLeft), scm_account,
                                   "THtml.selfOnVclMouseDrag begin");
      addOneStyleChangeNodeByDomID(FDragDomID, "top", floatText(FDragVclOldTop), scm_account,
                                   "THtml.selfOnVclMouseDrag begin");
      // The start position has just been posted as plain left and top. Setting the transform to
      // none keeps an earlier shift, such as one used for centring, from being added to the
      // dragged position.
      addOneStyleChangeNodeByDomID(FDragDomID, "transform", "none", scm_account, "THtml.selfOnVclMouseDrag begin");
      break;
    }
    case dm_over: postPos(); break;
    case dm_end:
      // Must come before the ID is cleared, since postPos does nothing without it and the final
      // position would be lost.
      postPos();
      if (page) FPageOps->endMouseDragFast(*page);
      FDragDomID.clear();
      break;
  }
}

// ---- hover repaints ----

void THtml::selfDomMouseInOutRepaintHtml(const std::string& vclID) {
  if (vclID.empty()) return;
  const THtmlVcl vcl = regionOf(vclID);
  // An ID that the registry does not know is tried as an element ID.
  const std::string domID = vcl.ID.empty() ? vclID : vcl.domBase.ID;
  const TDom dom = g_domTree.getDomInSnapshot(domID, true);
  if (dom.notNull() && dom.mouseMoveNeedRepaint)
    __addOneStyleChangeNode(domID, vclID, "", "", "", "", "", "", scm_repaint, "THtml.selfDomMouseInOutRepaintHtml");
}

void THtml::addMouseOverAction(const TDom& aDom, TDomMouseOverStaus) {
  if (aDom.isNull()) return;
  // The element is read again from the snapshot, so the decision rests on its present repaint flag
  // and not on the caller's copy.
  const TDom dom = g_domTree.getDomInSnapshot(aDom.base.ID, true);
  if (dom.notNull() && dom.mouseMoveNeedRepaint)
    addOneStyleChangeNodeByDomID(aDom.base.ID, "", "", scm_repaint, "THtml.addMouseOverAction dom");
}

// Picks the cheapest way to show a hover: the picker repaints itself, an alert button gets its own
// node with the mouse state, other regions outside grids get a repaint of the region, and a grid
// is told directly, but only when its look can change.
void THtml::addMouseOverAction(const THtmlVcl& aVcl, TDomMouseOverStaus mouse_move, const THtmlVcl& aOldVcl) {
  if (!THtmlVcls::vclHoverMayRepaint(aVcl)) return;
  if (THtmlVcls::vclIsPickerOverlay(aVcl)) {
    TSytleChangeLink node;
    node.mode = scm_pickerRepaint;
    addOneStyleChangeNode(node);
    return;
  }
  if (aVcl.domBase.LabelName != "excel") {
    if (aVcl.vclClassify == hvc_alert_button) {
      TSytleChangeLink node;
      node.mode = scm_DomMouseOver;
      node.int32[0] = mouse_move;
      node.int32[1] = 14;  // the alert's draw slot
      node.strArr[0] = aVcl.ID;
      addOneStyleChangeNode(node);
    } else {
      __addOneStyleChangeNode(aVcl.domBase.ID, aVcl.ID, "", "", "", "", "", "", scm_repaint,
                              "THtml.addMouseOverAction vcl");
    }
    return;
  }
  std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel(aVcl);
  if (!grid) return;
  const bool isCell = aVcl.vclClassify == hvc_excel_cell;
  // Both the new and the old region are tested, so going from a handle to a plain cell still tells
  // the grid to drop the old highlight. In a table with row colours, moving from cell 4_2 to 4_5
  // stays in row 4 and this test is false, while moving to 5_2 makes it true. Hover icons depend
  // on the cell, so there a change of cell within the same grid is enough.
  const bool tell =
      isGridChromeKind(aVcl.vclClassify) ||
      (isCell && grid->GetisLayuiTale() && grid->layuiRowColorDiffers() && cellRowOf(aVcl.ID) != cellRowOf(aOldVcl.ID)) ||
      (isCell && grid->hasHoverDimIco() && aOldVcl.vclClassify == hvc_excel_cell &&
       asciiSameText(aOldVcl.domBase.ID, aVcl.domBase.ID) && aOldVcl.ID != aVcl.ID) ||
      isGridChromeKind(aOldVcl.vclClassify) || (!aOldVcl.ID.empty() && aOldVcl.domBase.ID != aVcl.domBase.ID);
  if (tell) grid->vclMouseMoveChange(aVcl.ID, mouse_move);
}

// ---- keys ----

// The key routing reads these on the main thread; the draw thread's "focus" style hands them over.
bool THtml::handedToMainThread(std::function<void(THtml&)> call) {
  // False means the caller goes on in place: it is on the main thread already, or no main thread
  // is known yet to queue to. After true the caller must return; the queued call comes back
  // through the same method and then passes this test.
  if (IsMainThread() || MainThreadId() == 0) return false;
  QueueToMainThread([call = std::move(call)] {
    if (THtml* h = g_html.load()) call(*h);
  });
  return true;
}

void THtml::rememberInputKeyin(const std::string& domID) {
  if (handedToMainThread([domID](THtml& h) { h.rememberInputKeyin(domID); })) return;
  // An empty ID is ignored, so the previous key target stays.
  if (!domID.empty()) FLastInputKeyinDomID = domID;
}

// The target is the given ID, else the remembered input, else the element in the overlay. Whatever
// is found is stored as the new target, and elements other than inputs are dropped without an
// event.
void THtml::fireInputKeyin(const std::string& domID, int32_t key) {
  const auto page = CurHtml();
  if (!page) return;
  std::string id = domID.empty() ? FLastInputKeyinDomID : domID;
  if (id.empty()) {
    THtmlEditInfo info;
    std::string editVcl;
    if (overlayState(info, editVcl)) id = info.DomBase.ID;
  }
  if (id.empty()) return;
  // The ID may name a region or an element, because callers pass both; the registry is asked first
  // and the snapshot second.
  const THtmlVcl vcl = regionOf(id);
  const TDom dom = vcl.ID.empty() ? g_domTree.getDomInSnapshot(id, true) : elementOf(vcl);
  if (dom.isNull() || dom.base.LabelName != "input") return;
  id = dom.base.ID;
  FLastInputKeyinDomID = id;
  const std::string keyText = key == kKeyEnter ? "13" : std::to_string(key);
  if (key == kKeyEnter && isSubsidiaryComboInput(id)) {
    const uint64_t now = TickCount64();
    // After an Enter accepted at tick 1000, one at 1050 is dropped and one at 1080 is accepted. A
    // dropped press does not move the stored tick, so a held key still gets through about once per
    // interval. Another input is not held back.
    if (id == g_lastEnterCommitID && now - g_lastEnterCommitTick < kEnterDebounceMs) return;
    g_lastEnterCommitID = id;
    g_lastEnterCommitTick = now;
    // Result 1 means the list was expanded, and the press ends there without a "keyin" event.
    // Result 2 means a row was taken. Other results mean nothing was picked, and the editor is
    // hidden. The flag is set before the event is called, so the page's script can read which case
    // it was.
    switch (FPageOps->subsidiaryComboKbdCommit(*page, id)) {
      case 1: WriteLog("fireInputKeyin expand id=" + id, kFillChannel, 2); return;
      case 2: FPageOps->setJsValue(*page, "subsidiary_enter_picked", "1"); break;
      default:
        FPageOps->setJsValue(*page, "subsidiary_enter_picked", "0");
        FPageOps->EditHide(*page);
        break;
    }
  }
  WriteLog("fireInputKeyin id=" + id + " key=" + keyText, kFillChannel, 2);
  FPageOps->callDomEvent(*page, dom, "keyin", keyText + "," + id);
}

void THtml::onSurfaceKeyDown(int32_t key, TShiftState shift) {
  // The page takes no press while a ring of kind 0 runs; a key waits the same, and says so.
  if (isProgressBusy()) {
    WriteLog("onSurfaceKeyDown kept by progress key=" + std::to_string(key), "凭证列表查询", 2);
    sayProgressKeepsInput();
    return;
  }
  // These are local copies: the zero that workKeyDown writes to mark a key as used does not reach
  // the surface.
  uint16_t code = uint16_t(key);
  char32_t keyChar = key == kKeyEnter ? char32_t(kKeyEnter) : 0;
  workKeyDown(code, keyChar, shift);
}

// A key set to 0 on return has been used here; a key left unchanged has not. Without a current
// page nothing is used.
void THtml::workKeyDown(uint16_t& key, char32_t& keyChar, TShiftState) {
  const auto page = CurHtml();
  if (!page) return;
  if (key == kKeyUp || key == kKeyDown) {
    const std::string target = FLastInputKeyinDomID;
    // The key is cleared only if the list really took the step; otherwise it stays for the caller,
    // and either way the arrow goes no further here.
    if (isSubsidiaryComboInput(target) && FPageOps->subsidiaryComboKbdStep(*page, target, key == kKeyDown ? 1 : -1)) {
      key = 0;
      keyChar = 0;
    }
    return;
  }
  if (key == kKeyTab) {
    // Tab in an auxiliary box with its list open takes the row the arrows stand on, as Enter
    // does, and leaves the keyboard there.
    const std::string target = FLastInputKeyinDomID;
    // While the overlay is showing, the commit is not tried and Tab stays with the caller. Unlike
    // Enter, Tab sends no "keyin" event and does not touch the debounce.
    if (!overlayShowing() && isSubsidiaryComboInput(target) && FPageOps->subsidiaryComboKbdCommit(*page, target) != 0)
      key = 0;
    return;
  }
  if (key != kKeyEnter && keyChar != char32_t(kKeyEnter)) return;
  THtmlEditInfo info;
  std::string editVcl;
  if (overlayShowing() && overlayState(info, editVcl)) {
    // The overlay handles its own Enter on text inputs and grid cells.
    if (info.DomBase.LabelName == "input" && !isPickerDataType(info.DomBase.FInputDataType)) return;
    if (info.DomBase.LabelName == "excel") return;
  }
  const std::string id = FLastInputKeyinDomID;
  if (id.empty()) return;
  // For a subsidiary combobox the editor is left alone here, because fireInputKeyin hides it only
  // when nothing was expanded or picked.
  if (!isSubsidiaryComboInput(id)) FPageOps->EditHide(*page);
  fireInputKeyin(id, kKeyEnter);
  // Enter counts as used even when fireInputKeyin dropped it as a repeat.
  key = 0;
}

namespace {

// The input element an overlay key belongs to: the reported region's, else the overlay's.
TDom overlayInput(const std::string& vclID) {
  THtmlVcl vcl = regionOf(vclID);
  if (vcl.ID.empty()) {
    THtmlEditInfo info;
    std::string editVcl;
    if (overlayState(info, editVcl)) vcl = regionOf(info.DomBase.ID);
  }
  // A region that belongs to something other than an input, a grid cell for example, gives a null
  // element, and the callers then leave the key alone.
  const TDom dom = elementOf(vcl);
  return dom.notNull() && dom.base.LabelName == "input" ? dom : TDom();
}

}  // namespace

void THtml::selfEditKeyDown(const std::string& vclID, uint16_t& key, char32_t& keyChar, TShiftState) {
  const auto page = CurHtml();
  if (!page) return;
  if (key == kKeyUp || key == kKeyDown) {
    const TDom dom = overlayInput(vclID);
    if (dom.notNull() && isSubsidiaryComboInput(dom.base.ID) &&
        FPageOps->subsidiaryComboKbdStep(*page, dom.base.ID, key == kKeyDown ? 1 : -1)) {
      key = 0;
      keyChar = 0;
    }
    return;
  }
  if (key == kKeyEnter || keyChar == char32_t(kKeyEnter)) {
    const TDom dom = overlayInput(vclID);
    // Runs the event but leaves key unchanged, so the caller still sees the Enter.
    if (dom.notNull()) fireInputKeyin(dom.base.ID, kKeyEnter);
  }
}

void THtml::selfEditKeyUp(const std::string& vclID, uint16_t& key, char32_t& keyChar, TShiftState shift) {
  const auto page = CurHtml();
  if (!page) return;
  THtmlVcl vcl = regionOf(vclID);
  if (vcl.ID.empty()) {
    THtmlEditInfo info;
    std::string editVcl;
    if (overlayState(info, editVcl)) vcl = regionOf(info.DomBase.ID);
  }
  if (vcl.ID.empty()) return;
  if (vcl.vclClassify == hvc_excel_cell) {
    // The last two parts are row and column: "document_table_excel_cell_3_5" gives row 3 and
    // column 5. Both count from 1, so a part that is not a number becomes 0 and the event is
    // dropped.
    const std::vector<std::string> parts = splitAtChar(vcl.ID, '_');
    if (parts.size() <= 3) return;
    const int32_t row = TextToInt32Def(parts[parts.size() - 2], 0);
    const int32_t col = TextToInt32Def(parts.back(), 0);
    if (row <= 0 || col <= 0) return;
    std::string shiftText;
    // Builds eleven characters, lowest bit first, of which the last four are always 0. A shift
    // value of 5, bits 0 and 2, becomes "10100000000".
    for (int bit = 0; bit < 11; ++bit) shiftText += bit < 7 && (shift & (1u << bit)) ? '1' : '0';
    const std::string text = overlayText();
    if (voucherWorkerEnabled() && vcl.ID.find("document_table_excel_cell") != std::string::npos)
      voucherMemoWatch("html.selfEditKeyUp", row, col, text, key);
    std::string keyCharText;  // no character: empty
    if (keyChar != 0) utf8Append(keyCharText, keyChar);
    FPageOps->callEvent(*page, "OnCellKeyUp",
                        {std::to_string(row), std::to_string(col), vcl.ID, text, std::to_string(key), keyCharText,
                         shiftText});
    return;
  }
  const TDom dom = elementOf(vcl);
  // Enter is left out because selfEditKeyDown has already sent its "keyin" on the press; sending
  // it here as well would run the script twice.
  if (dom.notNull() && dom.base.LabelName == "input" && key != kKeyEnter && keyChar != char32_t(kKeyEnter))
    FPageOps->callDomEvent(*page, dom, "keyin", std::to_string(key) + "," + dom.base.ID);
}

// Serves two independent receivers: the text becomes the picker's query when a grid cell owns the
// picker, and it goes to the voucher worker when that is enabled. One edit can reach both.
void THtml::selfEditChanged(const TDomBase& dom, const THtmlVcl& vcl, const std::string& value) {
  if (vcl.ID.empty()) return;
  std::string queryField;
  TPickerOwen owen = po_input;
  if (dom.LabelName == "excel" && pagePickerOwen(owen) && owen == po_excel && vcl.vclClassify == hvc_excel_cell &&
      PageEngineHooks().clicks.pickerQueryField)
    queryField = PageEngineHooks().clicks.pickerQueryField();
  const bool voucherCell = vcl.ID.find("document_table_excel_cell") != std::string::npos;
  if (!queryField.empty()) {
    const THtmlVcl down = g_htmlVcls ? g_htmlVcls->VclDown() : THtmlVcl();
    // If the last press was on a list's expand region, the change is not taken as typed search
    // text, and the picker keeps its present query.
    if (!down.ID.empty() && down.vclClassify == hvc_list_item_excepand) {
      WriteLog("凭证下拉展开：是否展开图标=true 挡检索 检索串(已忽略)=" + LogData(value), "凭证下拉展开", 2);
    } else {
      if (voucherWorkerEnabled() && voucherCell) voucherMemoWatch("html.selfEditChanged pickerQuery", 0, 0, value, 0);
      // The query travels through the style-change queue because the picker filters on the draw
      // thread. The mode alone addresses it, so the element ID is empty.
      addOneStyleChangeNodeByDomID("", "", value, scm_pickerQueryValue, "THtml.selfEditChanged pickerQuery");
    }
  }
  if (!voucherWorkerEnabled()) return;
  if (voucherCell) {
    const size_t at = vcl.ID.find("_cell_");
    // The 6 is the length of "_cell_": "document_table_excel_cell_3_5" leaves "3_5", which is row
    // 3 and column 5.
    const std::vector<std::string> rc =
        splitAtChar(at == std::string::npos ? std::string() : vcl.ID.substr(at + 6), '_');
    const int32_t row = TextToInt32Def(rc[0], 0);
    const int32_t col = rc.size() > 1 ? TextToInt32Def(rc[1], 0) : 0;
    voucherMemoWatch("html.selfEditChanged", row, col, value, 0);
  }
  // Runs for regions of other kinds too, not just voucher cells, and passes the full region ID.
  voucherTextChanged(vcl.ID, value);
}

void THtml::selfColorChanged(TAlphaColor color) {
  const auto page = CurHtml();
  if (!page) return;
  THtmlEditInfo info;
  std::string editVcl;
  if (!overlayState(info, editVcl) || info.DomBase.ID.empty()) return;
  const std::string& id = info.DomBase.ID;
  FPageOps->setInputValue(*page, id, ColorToRGBAText(color));
  const TDom dom = g_domTree.getDomInSnapshot(id, true);
  // The value is set first. The panel closes only if the input asks for it with clickClosePick;
  // otherwise it stays open and further colours can be tried.
  if (dom.notNull() && dom.drawStyle.FInput.clickClosePick) FPageOps->EditHide(*page);
}

void THtml::focusSurface() {
  if (handedToMainThread([](THtml& h) { h.focusSurface(); })) return;
  // Loaded once, so both calls reach the same surface; without one the request is dropped. Focus
  // is allowed before it is taken, since a surface that cannot have focus could not take it.
  if (TPageSurface* surface = FParent.load()) {
    surface->setCanFocus(true);
    surface->takeFocus();
  }
}
