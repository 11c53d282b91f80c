// Mouse input over the hit regions: which region is under the pointer, pressed and
// released, the events raised for the page host, hover repaints, grid selection by
// dragging, right-click calls into the page, element and thumb drags.
#include <cstring>

#include "page/model/dom_tree.h"
#include "page/model/html_edit_info.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "page/model/scroll_ancestor.h"
#include "page/model/scroller_drag.h"
#include "page/model/style_value.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"

// Set by a press on a draggable region. While it is set and the right button is not flagged down,
// moves go to OnVclMouseDrag and hover handling stops. The next press clears it too, so a lost
// release cannot keep a drag alive.
std::atomic<bool> g_mouseDragActive{false};
float g_mouseDragStartX = 0, g_mouseDragStartY = 0;

namespace {
constexpr const char* kBusyChannel = "凭证列表查询";

// Looks anywhere in the text. The closing underscore in the parts matters: "_excel_index_v_" is
// not found in an id with "_excel_index_vs_", which keeps row headers and size handles apart.
bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Works as a list of kinds that may drag: a kind not named in the switch is skipped, so a new one
// stays undraggable until it is added. Edit fields and pickers are ruled out before their kind is
// looked at.
bool vclSkipsMouseDrag(const THtmlVcl& v) {
  if (v.ID.empty() || v.isEdit || asciiSameText(v.bigClassify, "picker")) return true;
  switch (v.vclClassify) {
    case hvc_none:
    case hvc_dom:
    case hvc_alert:
    case hvc_childpopbox_min:
    case hvc_childpopbox_back:
    case hvc_childpopbox_box:
    case hvc_childpopbox_max:
      return false;
    default:
      return true;
  }
}

// Both the press and the hover cursor use this test, so the size-all cursor and the start of a
// drag must keep following the same rule. The element lookup comes last, after the tests on the
// region alone.
bool vclAllowsMouseDrag(const THtmlVcl& v) {
  if (vclSkipsMouseDrag(v)) return false;
  const TDom dom = v.selfDom();
  return dom.notNull() && dom.allowMouseDragFromHere().notNull();
}

// hvc_list_item_button is left out, so moving between an item and a button in it still raises the
// out and in events.
bool isListItemKind(THtmlVclClassify k) {
  return k == hvc_list_item || k == hvc_list_item_check || k == hvc_list_item_excepand;
}

bool isListLabel(const std::string& label) { return asciiSameText(label, "list") || asciiSameText(label, "timeline"); }

// The grid a region was drawn by; none for a region without id.
std::shared_ptr<TPageModelGrid> gridOf(const THtmlVcl& v) { return v.ID.empty() ? nullptr : pageGridGetExcel(v); }

// Row and column from the last two "_"-parts of a cell id; false unless both are whole numbers.
bool cellRowCol(const std::string& id, int32_t& row, int32_t& col) {
  // Reads from the end, so underscores in front do no harm: "a_b_12_3" gives row 12 and column 3.
  // The test for position 0 keeps last - 1 from wrapping around to npos.
  const size_t last = id.rfind('_');
  if (last == std::string::npos || last == 0) return false;
  const size_t before = id.rfind('_', last - 1);
  if (before == std::string::npos) return false;
  // The column is not parsed when the row fails, so row and col may be used only after a true
  // result.
  return TextToInt32(std::string_view(id).substr(before + 1, last - before - 1), row) &&
         TextToInt32(std::string_view(id).substr(last + 1), col);
}

// Scroll bars of scrolling lists show while the pointer is over the list or its picker.
std::string listScrollerHoverDomID(const THtmlVcl& v) {
  return !v.ID.empty() && isListLabel(v.domBase.LabelName) ? v.domBase.ID : std::string();
}

bool vclIsPickerHover(const THtmlVcl& v) {
  // List and timeline elements are repainted by element id in listScrollerHoverChange, so they
  // must not count as picker hover as well.
  if (v.ID.empty() || isListLabel(v.domBase.LabelName)) return false;
  if (asciiSameText(v.bigClassify, "picker") || v.vclClassify == hvc_input_picker_scroller ||
      v.vclClassify == hvc_list_scroller)
    return true;
  return THtmlVcls::vclIsPickerOverlay(v);
}

// Lists are compared by element id and pickers by a plain yes or no. Moving from one list to
// another posts two repaints; moving between two picker regions posts none.
void listScrollerHoverChange(const THtmlVcl& oldVcl, const THtmlVcl& newVcl) {
  const std::string oldID = listScrollerHoverDomID(oldVcl), newID = listScrollerHoverDomID(newVcl);
  if (oldID != newID) {
    if (!oldID.empty()) pageHostPostStyleChange(oldID, "", "", scm_repaint, "list scroller hover out");
    if (!newID.empty()) pageHostPostStyleChange(newID, "", "", scm_repaint, "list scroller hover in");
  }
  if (vclIsPickerHover(oldVcl) != vclIsPickerHover(newVcl)) {
    TSytleChangeLink cmd;
    cmd.init();
    cmd.mode = scm_pickerRepaint;
    pageHostPostStyleChange(cmd);
  }
}

// The scrolling container whose bar shows while the pointer is over the region's element:
// the nearest one that can actually scroll.
std::string overflowHoverDomID(const THtmlVcl& v) {
  if (v.domIsNull()) return std::string();
  const TDom box = findScrollAncestorY(g_domTree.getDomInSnapshot(v.domBase.ID, true));
  // A scroll range of 0.01 or less gives the empty id, which overflowHoverChange treats as no
  // container, so no repaint is posted for it.
  return box.notNull() && box.drawStyle.domdata.overflow_y_maxScrollTop > 0.01f ? box.base.ID : std::string();
}

// Text that is no number becomes 0; the header selections below leave such a value unswapped.
int32_t valueInt(const THtmlVcl& v, size_t i) { return TextToInt32Def(v.value[i], 0); }
}  // namespace

// Two empty ids are equal as well, so moves outside scrolling containers post nothing.
void overflowHoverChange(const std::string& oldID, const std::string& newID) {
  if (oldID == newID) return;
  if (!oldID.empty()) pageHostPostStyleChange(oldID, "", "", scm_repaint, "overflow hover out");
  if (!newID.empty()) pageHostPostStyleChange(newID, "", "", scm_repaint, "overflow hover in");
}

// ---- press ----

void THtmlVcls::UserCallMouseDown(TMouseButton Button, TShiftState Shift, float X, float Y) {
  // The guard lasts to the end of the method, so OnMouseDown, OnVclChanged and OnVclMouseDrag run
  // inside it. Without the lock the press is dropped before any state changes.
  TSpinLockGuard lock(FLock);
  if (!lock.Held()) return;
  // Both drags are ended before the progress test, so a swallowed press also stops one left over
  // from an earlier press.
  g_mouseDragActive = false;
  g_scrollerDrag.reset();
  if (pageHostProgressHolds(X, Y)) {
    WriteLog("UserCallMouseDown swallowed by progress", kBusyChannel, 2);
    pageHostProgressKeptInput();
    return;
  }
  THtmlVcl hit = getVclByXY(X, Y);
  // Moves read this flag to keep a held right button out of drags and grid selection.
  FIsMouseRightDown = Button == mbRight;
  bool handled = false;
  if (!hit.ID.empty() && hit.domIsNotNull()) {
    // The press point is written into the region before it is stored, so that VclDown() carries
    // it.
    hit.mouse_x = X;
    hit.mouse_y = Y;
    setMouseVcl(msDown, hit);
    if (OnMouseDown) OnMouseDown(hit.ID, Button, Shift, X, Y);
    if (hit.vclClassify == hvc_excel_ColWidthRowHeightChange && OnVclNeedRePaint) OnVclNeedRePaint();
    handled = true;
  }
  if (OnVclChanged) OnVclChanged(VclOver().ID, VclDown().ID, VclUp().ID, X, Y);
  const THtmlVcl down = VclDown();
  // The scroll thumb is tried first; an element drag can start only when no thumb was caught.
  if (scrollerDragBegin(down, X, Y)) {
    setScrollerCursor();
  } else if (down.domIsNotNull() && vclAllowsMouseDrag(down)) {
    g_mouseDragActive = true;
    pageSurfaceSetCursor(crSizeAll);
    if (OnVclMouseDrag) {
      g_mouseDragStartX = X;
      g_mouseDragStartY = Y;
      // Start and current point are the same at the beginning. Later calls repeat the stored start
      // point and change only the second pair.
      OnVclMouseDrag(down.ID, X, Y, X, Y, dm_begin);
    }
  }
  // OnMouseDown is raised once per press: above with the hit region, or here when no region with
  // an element was hit.
  if (!handled && OnMouseDown) OnMouseDown(VclDown().ID, Button, Shift, X, Y);
}

// ---- move ----

void THtmlVcls::UserCallMouseOver(TShiftState Shift, float X, float Y) {
  const bool rightDown = FIsMouseRightDown;
  // A running drag takes the move before any hit test, so the hovered region stays as it was until
  // the drag ends.
  if (g_scrollerDrag.get().active && !rightDown) {
    setScrollerCursor();
    scrollerDragMove(X, Y, false);
    return;
  }
  if (g_mouseDragActive && !rightDown) {
    pageSurfaceSetCursor(crSizeAll);
    if (OnVclMouseDrag) OnVclMouseDrag(VclDown().ID, g_mouseDragStartX, g_mouseDragStartY, X, Y, dm_over);
    return;
  }
  // Must be read before setMouseVcl replaces the hovered region, since the comparisons below need
  // the previous one.
  const THtmlVcl old = VclOver();
  THtmlVcl hit = getVclByXY(X, Y);

  if (hit.ID.empty()) {
    // With the pointer over no region, the new ids are empty and only the "hover out" repaints are
    // posted. The grid is told of the leave with an empty id.
    overflowHoverChange(overflowHoverDomID(old), std::string());
    listScrollerHoverChange(old, hit);
    {
      TSpinLockGuard lock(FLock);
      if (lock.Held()) setMouseVcl(msOver, THtmlVcl());
    }
    if (old.domBase.LabelName == "excel")
      if (std::shared_ptr<TPageModelGrid> grid = gridOf(old)) grid->vclMouseMoveChange("", dmos_mouse_out);
    return;
  }

  hit.mouse_x = X;
  hit.mouse_y = Y;
  {
    // The lock covers just this assignment, unlike press and release, so the handlers below run
    // outside it. If it is not held, the move goes on with the local hit.
    TSpinLockGuard lock(FLock);
    if (lock.Held()) setMouseVcl(msOver, hit);
  }

  const bool idsDiffer = old.ID != hit.ID;
  // A drag still active here goes with a right button flagged down, as the branch above returned
  // for the others. The cursor is kept and no enter or leave events follow.
  if (g_mouseDragActive) {
    pageSurfaceSetCursor(crSizeAll);
  } else if (idsDiffer) {
    // Region ids change from cell to cell, element ids do not. Comparing elements keeps moves
    // inside one grid from telling it that the pointer left and came back.
    const bool otherElement = old.domBase.ID != hit.domBase.ID;
    if (old.domBase.LabelName == "excel" && otherElement)
      if (std::shared_ptr<TPageModelGrid> grid = gridOf(old)) grid->vclMouseMoveChange(hit.ID, dmos_mouse_out);
    if (hit.domBase.LabelName == "excel" && otherElement)
      if (std::shared_ptr<TPageModelGrid> grid = gridOf(hit)) grid->vclMouseMoveChange(hit.ID, dmos_mouse_in);
  }

  // Two item regions of one element with the same value[1], say "7" and "7", count as one item, so
  // crossing between them raises no events. An empty value[1] never matches.
  const bool sameListGroup = isListItemKind(old.vclClassify) && isListItemKind(hit.vclClassify) &&
                             old.domBase.ID == hit.domBase.ID && !old.value[1].empty() &&
                             old.value[1] == hit.value[1];
  bool needRepaint = false;
  if (!g_mouseDragActive && idsDiffer && !sameListGroup) {
    if (!old.ID.empty() && OnMouseOut) OnMouseOut(old.ID);
    if (OnMouseIn) OnMouseIn(hit.ID);
    const TDom hitDom = hit.selfDom();
    if (hitDom.notNull()) {
      // The first match wins: a draggable element shows crSizeAll even if its style names a
      // cursor. List buttons carry their cursor number in value[3].
      TCursor cursor = crDefault;
      if (vclAllowsMouseDrag(hit))
        cursor = crSizeAll;
      else if (hit.vclClassify == hvc_list_item_button)
        cursor = static_cast<TCursor>(valueInt(hit, 3));
      else if (hit.vclClassify == hvc_dom)
        cursor = hitDom.drawStyle.FCursor;
      pageSurfaceSetCursor(cursor);
      if (OnMouseOver) OnMouseOver(hit.ID, mbLeft, Shift, X, Y);
      const THtmlVcl down = VclDown();
      if (OnVclChanged) OnVclChanged(hit.ID, down.ID, VclUp().ID, X, Y);
      // A pressed width or height handle forces the repaint without asking either region.
      needRepaint = !down.ID.empty() && down.vclClassify == hvc_excel_ColWidthRowHeightChange
                        ? true
                        : needRepaintOnMouseOver(old, hit);
    }
    overflowHoverChange(overflowHoverDomID(old), overflowHoverDomID(hit));
    listScrollerHoverChange(old, hit);
  }

  if (needRepaint) {
    // A change of element posts one action for each element still found. Within one element a
    // single action carries the new and the old region.
    if (old.domBase.ID != hit.domBase.ID) {
      const TDom oldDom = old.selfDom(), hitDom = hit.selfDom();
      if (oldDom.notNull()) pageHostAddMouseOverAction(oldDom, dmos_mouse_out);
      if (hitDom.notNull()) pageHostAddMouseOverAction(hitDom, dmos_mouse_in);
    } else {
      pageHostAddMouseOverAction(hit, dmos_mouse_in, old);
    }
  }

  // From here on a held button works on the grid it was pressed in. Moves onto no region have
  // already returned, so the selection keeps its last extent there.
  const THtmlVcl down = VclDown();
  if (down.ID.empty() || FIsMouseRightDown) return;
  std::shared_ptr<TPageModelGrid> grid = gridOf(down);
  if (grid == nullptr) return;
  const THtmlVcl over = VclOver();
  // This branch does not ask whether the region changed, so the size line is repainted on every
  // move that gets here.
  if (has(down.ID, "_excel_index_vs_") || has(down.ID, "_excel_index_hs_") || has(down.ID, "_excel_edge_vs_") ||
      has(down.ID, "_excel_edge_hs_")) {
    TSytleChangeLink cmd;
    cmd.init();
    cmd.mode = scm_rePaintColRowSizeLine;
    cmd.DomID = grid->excelDomID();
    cmd.excelKey = grid->FDictKey();
    cmd.VclID = down.ID;
    pageHostPostStyleChange(cmd);
  } else if (has(down.ID, "_excel_index_v_") && has(over.ID, "_excel_index_v_") && down.ID != over.ID) {
    // setSelectArea takes column, row, column, row. Pressing row header 5 and moving to 2 swaps
    // the pair and selects rows 2 to 5 over columns 1 to Cols().
    int32_t a = valueInt(down, 0), b = valueInt(over, 0);
    if (a > 0 && b > 0 && a > b) std::swap(a, b);
    grid->setSelectArea(1, a, grid->Cols(), b, "UserCallMouseOver A");
  } else if (has(down.ID, "_excel_index_h_") && has(over.ID, "_excel_index_h_") && down.ID != over.ID) {
    // The same for column headers: from 4 to 2 gives columns 2 to 4 over rows 1 to Rows().
    int32_t a = valueInt(down, 0), b = valueInt(over, 0);
    if (a > 0 && b > 0 && a > b) std::swap(a, b);
    // Recomputed only when the hovered region changes. The corners are passed unsorted: from row
    // 5, column 3 to row 2, column 1 the call is (3, 5, 1, 2). Returning to the pressed cell
    // selects that cell alone.
    grid->setSelectArea(a, 1, b, grid->Rows(), "UserCallMouseOver B");
  } else if (down.vclClassify == hvc_excel_cell && over.vclClassify == hvc_excel_cell && old.ID != over.ID) {
    int32_t downRow = 0, downCol = 0, overRow = 0, overCol = 0;
    if (cellRowCol(down.ID, downRow, downCol) && cellRowCol(over.ID, overRow, overCol))
      grid->setSelectArea(downCol, downRow, overCol, overRow, "UserCallMouseOver C");
  }
}

// ---- release ----

void THtmlVcls::endElementDrag(float X, float Y) {
  // Needs the pressed region for dm_end, so call it before clearMouseVclLocked. The cursor goes
  // back to default even when no drag was active.
  if (g_mouseDragActive && OnVclMouseDrag)
    OnVclMouseDrag(VclDown().ID, g_mouseDragStartX, g_mouseDragStartY, X, Y, dm_end);
  g_mouseDragActive = false;
  pageSurfaceSetCursor(crDefault);
}

// The script function receives seven strings by position: region id, X, Y and value[0] to
// value[3]. Changing their order changes what page scripts read.
void THtmlVcls::callPageRightClick(const THtmlVcl& up, float X, float Y) {
  std::shared_ptr<TPageModelPage> page = pageHostCurHtml();
  if (page == nullptr) return;
  // A page without the function has nothing to run.
  if (PTFunction fn = page->getOneFunction("OnMouseRightClick"))
    page->callJavaScriptFunction(fn, {up.ID, shortestFloatText(X), shortestFloatText(Y), up.value[0], up.value[1],
                                      up.value[2], up.value[3]});
}

void THtmlVcls::UserCallMouseUp(TMouseButton Button, TShiftState Shift, float X, float Y) {
  TSpinLockGuard lock(FLock);
  if (!lock.Held()) return;
  // Copied at the start because the click tests and the grid selection below compare against it
  // after handlers have run.
  const THtmlVcl down = VclDown();
  bool suppressClick = down.vclClassify == hvc_excel_ColWidthRowHeightChange;
  if (g_scrollerDrag.get().active) {
    scrollerDragMove(X, Y, true);
    // Read before the reset wipes it. A thumb pressed and released without moving leaves this
    // false, so the release can still count as a click.
    suppressClick = g_scrollerDrag.get().moved;
    g_scrollerDrag.reset();
  }
  if (pageHostProgressHolds(X, Y)) {
    WriteLog("UserCallMouseUp swallowed by progress", kBusyChannel, 2);
    // A swallowed release still sends dm_end and clears the mouse regions, so no drag or press
    // outlives the progress; no click is raised.
    endElementDrag(X, Y);
    clearMouseVclLocked();
    return;
  }
  if (pageHostCurHtml() == nullptr) {
    g_mouseDragActive = false;
    g_scrollerDrag.reset();
    return;
  }

  const THtmlVcl oldUp = VclUp();
  THtmlVcl hit = getVclByXY(X, Y);
  // A release inside the pressed box counts for the pressed region, even where another
  // region drawn over it was hit.
  if (!down.ID.empty() && X >= down.area.left && X <= down.area.left + down.area.width && Y >= down.area.top &&
      Y <= down.area.top + down.area.height && hit.ID != down.ID && down.selfDom().notNull())
    hit = down;

  bool upChanged = false, clickDone = false;
  if (hit.selfDom().notNull()) {
    setMouseVcl(msUp, hit);
    // oldUp was taken before setMouseVcl, so this tells whether the released region really
    // changed.
    upChanged = hit.ID != oldUp.ID;
    if (down.ID == hit.ID) {
      if (Button == mbRight) {
        if (OnVclRightClick) OnVclRightClick(hit.ID);
      } else if (suppressClick) {
        // Marking a suppressed click as done keeps the second click test further down from raising
        // it after all.
        clickDone = true;
      } else if (OnVclClick) {
        OnVclClick(hit.ID);
        clickDone = true;
      }
    }
  }

  std::shared_ptr<TPageModelGrid> grid = gridOf(down);
  const THtmlVcl up = VclUp();
  if (Button == mbRight && !up.ID.empty() && grid != nullptr && down.ID == up.ID) {
    // value[0] is the row number of a "_v_" header and the column number of an "_h_" header. A
    // right click inside the selection goes straight to the page and returns before OnVclChanged
    // and OnMouseUp.
    const bool wholeRow = has(up.ID, "_excel_index_v_") && grid->RowIndexInSelectArea(valueInt(up, 0));
    const bool wholeCol = has(up.ID, "_excel_index_h_") && grid->ColIndexInSelectArea(valueInt(up, 0));
    if (wholeRow || wholeCol) {
      callPageRightClick(up, X, Y);
      clearMouseVclLocked();
      return;
    }
  }

  if (upChanged && OnVclChanged) OnVclChanged(VclOver().ID, down.ID, up.ID, X, Y);
  if (OnMouseUp) OnMouseUp(up.ID, Button, Shift, X, Y);
  // Cells of a grid share one element, so without this test a selection dragged from one cell to
  // another would be taken as a click on the last cell.
  const bool cellDrag = down.vclClassify == hvc_excel_cell && up.vclClassify == hvc_excel_cell && down.ID != up.ID;
  // Pressing one part of an element and releasing on another is a click on the released part.
  if (Button != mbRight && !suppressClick && !clickDone && !cellDrag && up.domIsNotNull() &&
      up.domBase.ID == down.domBase.ID && OnVclClick)
    OnVclClick(up.ID);
  endElementDrag(X, Y);
  if (down.vclClassify == hvc_excel_cell && VclOver().vclClassify == hvc_excel_cell && grid != nullptr) {
    // With no released region the pressed cell is selected alone: row 4, column 2 gives (2, 4, 2,
    // 4). If an id has no row and column, the selection stays as the moves left it.
    int32_t row1 = 0, col1 = 0, row2 = 0, col2 = 0;
    bool ok = cellRowCol(down.ID, row1, col1);
    if (up.ID.empty()) {
      row2 = row1;
      col2 = col1;
    } else {
      ok = ok && cellRowCol(up.ID, row2, col2);
    }
    if (ok) grid->setSelectArea(col1, row1, col2, row2, "UserCallMouseUp");
  }
  // Selected row and column headers have returned above, so the page is called at most once per
  // release.
  if (Button == mbRight && !down.ID.empty() && down.ID == up.ID) callPageRightClick(up, X, Y);
  clearMouseVclLocked();
}

// ---- wheel ----

void THtmlVcls::UserCallMouseWheel(TShiftState Shift, int32_t WheelDelta) {
  // A busy progress stops the wheel everywhere, while press and release ask whether it holds their
  // point.
  if (pageHostProgressBusy()) return;
  WriteLog("UserCallMouseWheel WheelDelta=" + std::to_string(WheelDelta), "鼠标滚动", 2);
  if (WheelDelta != 0 && OnVclMouseWheel) OnVclMouseWheel(VclOver().ID, Shift, WheelDelta);
}

// ---- queries for painters and the page host ----

TCurDomMouseStatus THtmlVcls::CurDomMouseStatus(const TDom* dom, bool) {
  // The pressed region is tested first, so an element both pressed and hovered reports
  // cdms_down_move. Element ids are compared, so it does not matter which of its regions was hit.
  if (dom == nullptr) return cdms_none;
  const THtmlVcl down = mouseVcl(msDown);
  if (down.domIsNotNull() && down.domBase.ID == dom->base.ID) return cdms_down_move;
  const THtmlVcl over = mouseVcl(msOver);
  if (over.domIsNotNull() && over.domBase.ID == dom->base.ID) return cdms_move;
  return cdms_none;
}

bool THtmlVcls::vclIsPickerOverlay(const THtmlVcl& v) {
  if (v.bigClassify == "picker") return true;
  switch (v.vclClassify) {
    case hvc_picker_box:
    case hvc_input_ico_item:
    case hvc_input_datetime_pickerbox:
    case hvc_input_datetime_button:
    case hvc_input_datetime_day:
    case hvc_input_datetime_year:
    case hvc_input_datetime_month:
    case hvc_list_pickerbox:
      return true;
    // List items are drawn in lists and in pickers alike; they count as overlay only when their
    // element is an input.
    case hvc_list_item:
    case hvc_list_item_check:
    case hvc_list_item_excepand:
    case hvc_list_item_button:
      return asciiSameText(v.domBase.LabelName, "input");
    default:
      return false;
  }
}

// The tests on the region itself come first, and the element is looked up in the snapshot only
// when they all fail.
bool THtmlVcls::vclHoverMayRepaint(const THtmlVcl& v) {
  if (v.mouse_over_need_redraw || v.vclClassify == hvc_alert_button || v.vclClassify == hvc_LayuiPage_pageitem ||
      v.domBase.LabelName == "excel" || vclIsPickerOverlay(v))
    return true;
  if (v.domBase.ID.empty()) return false;
  const TDom dom = g_domTree.getDomInSnapshot(v.domBase.ID, true);
  return dom.notNull() && dom.mouseMoveNeedRepaint;
}

bool THtmlVcls::needRepaintOnMouseOver(const THtmlVcl& aOldVcl, const THtmlVcl& aNewVcl) {
  // The old region counts too, because its hover look has to be taken away.
  return vclHoverMayRepaint(aOldVcl) || vclHoverMayRepaint(aNewVcl);
}

THtmlVclClassify THtmlEditInfo::vclClassify(bool) const {
  if (vclID.empty() || g_htmlVcls == nullptr) return hvc_none;
  return g_htmlVcls->getHtmlVcl(vclID).vclClassify;
}
