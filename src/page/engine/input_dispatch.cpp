// Mouse, click and wheel dispatch of the page (main thread). The host passes the surface's
// events in; the registry finds the region and reports clicks and wheel turns back by id.
// Everything read here is a copy (regions, snapshot elements, FPicker under its lock); the
// page changes only through queued commands, the hooks and FPicker under FPickerLock, and
// commands are queued after the lock is released.
#include <algorithm>
#include <cmath>
#include <string>

#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "page/model/dom_tree.h"
#include "page/model/html_edit_info.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "page/model/scroll_ancestor.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace {

constexpr int32_t kBusyGuardElements = 64;   // the element and 63 ancestors
constexpr int32_t kScrollSearchSteps = 16;   // containers looked at above one that cannot scroll
// Ranges and moves no larger than this count as zero, so a rounding remainder neither makes a
// container scrollable nor queues a scroll command.
constexpr float kScrollEpsilon = 0.01f;


// The text must be longer than the tail: "a_tip_ok" matches "_tip_ok", but "_tip_ok" alone does
// not. The size test comes first because the unsigned subtraction would otherwise wrap.
bool endsWithIgnoreCase(const std::string& text, std::string_view tail) {
  return text.size() > tail.size() && asciiSameText(std::string_view(text).substr(text.size() - tail.size()), tail);
}

std::string numberText(float value) { return FloatToText15(double(value)); }

TPageEngineHooks::TInput& input() { return PageEngineHooks().input; }

void editHide(TWebHtml& page) {
  if (input().EditHide) input().EditHide(page);
}

// The in-place editor's region id and element; false while there is none.
bool editorState(THtmlEditInfo& info, std::string& vclID) {
  return pageOverlayEditState(info, vclID);
}

// The preset owner does not count by itself: when pagePickerOwen returns false the result is
// false, whatever owen holds.
bool sharedPickerOwnedByGrid() {
  TPickerOwen owen = po_input;
  return pagePickerOwen(owen) && owen == po_excel;
}

// An unset handler is skipped silently, and the caller goes on as if it had run.
void inputDispatchRunHandler(const std::function<void(TWebHtml&, const std::string&)>& handler, TWebHtml& page,
                const std::string& vclID) {
  if (handler) handler(page, vclID);
}


bool isListItemKind(THtmlVclClassify k) {
  return k == hvc_list_item || k == hvc_list_item_check || k == hvc_list_item_excepand || k == hvc_list_item_button;
}

}  // namespace

// ---- the surface's mouse events ----

void TWebHtml::selfWorkMouseMove(TShiftState Shift, float X, float Y) {
  // Passed on before the colour panel test, so the host also gets positions that lie inside the
  // panel.
  if (input().setMousePosition) input().setMousePosition(X, Y);
  // A move inside the colour panel ends here and never reaches the regions of the page; presses
  // and releases follow the same rule.
  if (input().pointInColorPanel && input().pointInColorPanel(X, Y)) return;
  if (g_htmlVcls) g_htmlVcls->UserCallMouseOver(Shift, X, Y);
}

void TWebHtml::SelfMouseDown(TMouseButton Button, TShiftState Shift, float X, float Y) {
  if (input().pointInColorPanel && input().pointInColorPanel(X, Y)) return;
  if (g_htmlVcls) g_htmlVcls->UserCallMouseDown(Button, Shift, X, Y);
}

void TWebHtml::SelfMouseUp(TMouseButton Button, TShiftState Shift, float X, float Y) {
  if (input().pointInColorPanel && input().pointInColorPanel(X, Y)) return;
  if (g_htmlVcls) g_htmlVcls->UserCallMouseUp(Button, Shift, X, Y);
}

void TWebHtml::selfOnMouseWheel(TShiftState Shift, int32_t WheelDelta, bool& Handled) {
  (void)Handled;
  if (g_htmlVcls) g_htmlVcls->UserCallMouseWheel(Shift, WheelDelta);
}

// ---- clicks ----

void TWebHtml::selfDomClick(const std::string& vclID) {
  if (!g_htmlVcls) return;
  // The region is looked up afresh by id. An id the registry no longer knows gives an empty ID and
  // the click is dropped, as it is when the element is missing from the snapshot.
  const THtmlVcl vcl = g_htmlVcls->getHtmlVcl(vclID);
  if (vcl.ID.empty()) return;
  const TDom dom = g_domTree.getDomInSnapshot(vcl.domBase.ID, true);
  if (dom.isNull()) return;

  // A click under a live inline spinner of the page has no effect at all.
  {
    // The walk starts at the clicked element itself and ends at the root or after 64 elements. It
    // comes before the editor clean-up, so a blocked click also leaves open pickers and editors as
    // they are.
    TDom at = dom;
    for (int32_t i = 0; i < kBusyGuardElements && at.notNull(); ++i) {
      if (isDomLoading(at.base.ID)) return;
      at = at.parentInSnapshot(false);
    }
  }

  const std::string& tag = dom.base.LabelName;
  const std::string& domID = vcl.domBase.ID;
  TPageEngineHooks::TInput& in = input();

  // Stale editors: a drawn picker of another element, an editor on another element, the
  // shared picker of a grid when the click is elsewhere.
  bool pickerOpen = false;
  std::string pickerDomID;
  {
    // Only the two values needed are copied under the lock, so that it is released before EditHide
    // runs.
    std::lock_guard<std::recursive_mutex> g(FPickerLock);
    pickerOpen = FPicker.enabled;
    pickerDomID = FPicker.domBase.ID;
  }
  if (pickerOpen && pickerDomID != domID) editHide(*this);
  {
    THtmlEditInfo info;
    std::string editVcl;
    // The editor state is read after the possible hide above. An editor whose element ID is empty
    // is not taken for one on another element.
    if (editorState(info, editVcl) && !info.DomBase.ID.empty() && info.DomBase.ID != domID) editHide(*this);
  }
  if (tag != "excel" && sharedPickerOwnedByGrid()) pagePickerHide();

  // Leaving an edited grid cell for another place of a grid.
  {
    THtmlEditInfo info;
    std::string editVcl;
    // An editor on the same grid passes the element test above, because both ids are equal, so the
    // regions are compared here. Moving from one cell to another region of that grid closes the
    // editor; a click in the edited cell itself keeps it open.
    if (editorState(info, editVcl) && editVcl != vclID && info.DomBase.LabelName == "excel" && tag == "excel" &&
        containsText(editVcl, "_cell_")) {
      editHide(*this);
      // editVcl was filled before the hide, so the script still receives the id of the cell that
      // was left.
      callJavaScriptFunctionByName("OnExcelClickThenCellLoseFocus", {editVcl});
    }
  }

  // The data table's page pickers stay open only while its pager is clicked.
  if (std::shared_ptr<TPageModelGrid> grid = pageGridCurExcel(); grid && grid->GetisLayuiTale()) {
    const bool pagerItem = vcl.vclClassify == hvc_LayuiPage_pageitem;
    // For this region class the kind alone is not enough: the id must also name the page or the
    // limit box, otherwise the click closes the list like a click elsewhere.
    const bool pagerPicker =
        vcl.vclClassify == hvc_LayuiPage && (containsText(vcl.ID, "_layuipage_page") || containsText(vcl.ID, "_layuipage_limit"));
    if (!pagerItem && !pagerPicker) grid->ShowPageListPicker(0);
  }

  // Set when a branch has dealt with the click in a way that must not be followed by
  // setVclEditModel. It stays false for the other branches, so the edit model step still runs
  // after them.
  bool handled = false;
  // The region's class is tested before the element's tag, so an alert or close button is
  // recognised whatever element it belongs to.
  if (vcl.vclClassify == hvc_alert_button) {
    inputDispatchRunHandler(in.selfAlertClickEvent, *this, vclID);
  } else if (vcl.vclClassify == hvc_childpopbox_close_toprigt) {
    if (in.selfChildPopBoxCloseClick) in.selfChildPopBoxCloseClick(*this);
  } else if (asciiSameText(tag, "bubble") && endsWithIgnoreCase(vclID, "_tip_ok")) {
    tipButtonClick(vclID);
    // Leaves the method at once: neither the edit model step nor the element's click script
    // follows.
    return;
  } else if (tag == "input") {
    // A read-only input skips all its own actions, but the edit model step and the click script
    // below still run.
    if (!dom.drawStyle.readOnly) {
      const TInputDataType type = dom.base.FInputDataType;
      const THtmlVclClassify kind = vcl.vclClassify;
      // Tested before the data type, so the icon button of a date input runs its own handler and
      // does not open the date picker.
      if (kind == hvc_input_ico_button) {
        inputDispatchRunHandler(in.selfInputButtonClickEvent, *this, vclID);
        handled = true;
      } else if (isDateDataType(type)) {
        bool open = false;
        {
          std::lock_guard<std::recursive_mutex> g(FPickerLock);
          // Read again, not taken from pickerOpen, because the clean-up above may have closed the
          // picker since.
          open = FPicker.enabled;
        }
        if (!open && in.openInputPicker) in.openInputPicker(*this, vcl.domBase);
        // The picker is opened before this step if it was not. Any other region, such as the field
        // itself, runs none of the four picker clicks.
        switch (kind) {
          case hvc_input_datetime_button: clickPickerDatetimeButton(vclID); break;
          case hvc_input_datetime_day: clickPickerDatetimeDay(vclID); break;
          case hvc_input_datetime_year: clickPickerDatetimeYear(vclID); break;
          case hvc_input_datetime_month: clickPickerDatetimeMonth(vclID); break;
          default: break;
        }
        if (dom.drawStyle.FInput.clickClosePick) editHide(*this);
        // Queued for every region of a date input, also when the picker was just asked to close.
        enginePostStyleChange(dom.base.ID, "vcl", "", scm_pickerRepaint, "TWebHtml.selfDomClick inputclick datetime ");
      } else if (type == dt_combobox || type == dt_color) {
        if (kind == hvc_dom) {
          if (in.openInputPicker) in.openInputPicker(*this, vcl.domBase);
        } else if (isListItemKind(kind)) {
          inputDispatchRunHandler(in.selfListClickEvent, *this, vclID);
        } else if (kind == hvc_combobox_ico_button) {
          inputDispatchRunHandler(in.selfComboboxIcoClickEvent, *this, vclID);
        }
      } else if (type == dt_ico) {
        if (kind == hvc_dom) {
          if (in.openInputPicker) in.openInputPicker(*this, vcl.domBase);
        } else if (kind == hvc_input_ico_item) {
          inputDispatchRunHandler(in.selfInputIcoItemClickEvent, *this, vclID);
        }
      } else if (type == dt_onoff) {
        const std::string& value = dom.base.FInputValue;
        // "1" and "true" in any letter case count as on and turn to "0"; everything else, an empty
        // value included, turns to "1".
        const bool on = value == "1" || asciiSameText(value, "true");
        setInputValue(dom.base.ID, on ? "0" : "1", scm_setInputValue);
      }
    }
  } else if (tag == "excel") {
    inputDispatchRunHandler(in.selfExcelClickEvent, *this, vclID);
    handled = true;
  } else if (vcl.bigClassify == "picker") {
    if (g_pageModelHooks.picker.clickDom) g_pageModelHooks.picker.clickDom(vcl);
  } else if (tag == "list") {
    inputDispatchRunHandler(in.selfListClickEvent, *this, vclID);
  }

  if (!handled) inputDispatchRunHandler(in.setVclEditModel, *this, vclID);

  // The click script is for the element proper. The tree expander, regions with a bigClassify and
  // clicks with the right button down end here, after their own handling.
  if (vcl.vclClassify == hvc_excel_cell_tree_excepand || !vcl.bigClassify.empty() || g_htmlVcls->IsMouseRightDown())
    return;
  if (in.callJavaScriptFunctionByDom) in.callJavaScriptFunctionByDom(*this, dom, "click", "");
}

// ---- wheel turns ----

namespace {

// The shop-name list of the drawn combobox picker (FPickerLock held): positive deltas move
// towards the top, and it never scrolls past its end.
void shopNameWheel(TWebHtml& page, int32_t delta) {
  TPickerPaintInfo& p = page.FPicker;
  // Zero when the list fits into the picker, so it cannot scroll then.
  const float room = std::max(0.0f, float(p.Maxheight) - p.pickerHeight);
  float value = p.scrollerY;
  if (delta > 0)
    value = std::max(0.0f, p.scrollerY - float(delta));
  else if (delta < 0)
    value = std::min(room, p.scrollerY - float(delta));
  // The picker's areas are worked out again only when the position really changed.
  if (value != p.scrollerY) {
    p.scrollerY = value;
    page.AccountPickerBoxScrollerAreaAndPositon();
  }
}

void gridWheel(TWebHtml& page, const THtmlVcl& vcl, int32_t delta) {
  const TPageEngineHooks& h = PageEngineHooks();
  // An editor showing over the page loses focus before the grid moves under it.
  if (pageOverlayIsShowing() && h.input.editLoseFocus) h.input.editLoseFocus();
  std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel(vcl);
  // A region that leads to no grid falls back to the current one; without either the turn is
  // dropped.
  if (!grid) grid = pageGridCurExcel();
  if (!grid) return;
  bool pageListMoved = false;
  {
    // The lock covers the picker fields only; the grid is called after it is released.
    std::lock_guard<std::recursive_mutex> g(page.FPickerLock);
    TPickerPaintInfo& p = page.FPicker;
    if (p.enabled && p.ppit == ppit_layui_page && containsText(vcl.ID, "_layuipagelist_page_")) {
      // The page list moves by two thirds of the delta: from 0, a delta of -120 gives 80, which
      // the next line limits to the end of the list.
      float value = std::max(0.0f, p.scrollerY - 2.0f * float(delta) / 3.0f);
      value = std::min(value, float(p.Maxheight) - p.pickerHeight);
      if (value != p.scrollerY) {
        p.scrollerY = value;
        page.layuiPickerScrollerArea();
        pageListMoved = true;
      }
    }
  }
  // When the page list is already at its end, nothing has moved and the turn scrolls the grid
  // instead.
  if (pageListMoved)
    grid->ShowPageListPicker(1);
  else
    grid->userScrollExcel(1, delta);
}

// A container that cannot scroll hands the wheel to the nearest enclosing one that can.
TDom scrollContainerY(const TDom& element) {
  TDom first = findScrollAncestorY(element);
  if (first.isNull() || first.drawStyle.domdata.overflow_y_maxScrollTop > kScrollEpsilon) return first;
  TDom cur = first;
  for (int32_t steps = 0; cur.drawStyle.domdata.overflow_y_maxScrollTop <= kScrollEpsilon && steps < kScrollSearchSteps;
       ++steps) {
    const TDom parent = cur.parentInSnapshot(true);
    if (parent.isNull()) break;
    TDom next = findScrollAncestorY(parent);
    // Finding the same container again would repeat the search without getting higher, so it ends
    // the walk.
    if (next.isNull() || next.base.ID == cur.base.ID) break;
    cur = std::move(next);
  }
  // If no enclosing container can scroll either, the first one is returned, not a null element, so
  // the caller still sees that a vertical container exists.
  return cur.drawStyle.domdata.overflow_y_maxScrollTop > kScrollEpsilon ? cur : first;
}

void containerWheel(const THtmlVcl& vcl, int32_t delta) {
  const std::string& hitID = vcl.domBase.ID;
  const TDom element = g_domTree.getDomInSnapshot(hitID, true);
  const std::string deltaText = std::to_string(delta);
  const TDom ovy = scrollContainerY(element);
  if (ovy.notNull()) {
    const TDomStyleData& d = ovy.drawStyle.domdata;
    // A positive delta moves towards the top. At 50 with a maximum of 200, a delta of -120 gives
    // 170 and a delta of 120 stops at 0.
    const float value = std::min(std::max(0.0f, d.overflow_y_value - float(delta)), d.overflow_y_maxScrollTop);
    WriteLog("wheel hit=" + hitID + " ovyID=" + ovy.base.ID + " val=" + numberText(d.overflow_y_value) +
                 " maxH=" + numberText(d.overflow_y_maxHeight) + " maxST=" + numberText(d.overflow_y_maxScrollTop) +
                 " newVal=" + numberText(value) + " delta=" + deltaText,
             "overflow", 2);
    // The command carries the new position, not the delta, and a turn at either end queues
    // nothing.
    if (std::fabs(value - d.overflow_y_value) > kScrollEpsilon)
      enginePostStyleChange(ovy.base.ID, "", numberText(value), scm_overflow_scroll,
                            "TWebHtml.selfDomWheelByVclID D");
    // A vertical container ends the search even when it did not move; the horizontal one is tried
    // only when there is none.
    return;
  }
  const TDom ovx = findScrollAncestorX(element);
  const TDomStyleData& d = ovx.drawStyle.domdata;
  // Horizontal scrolling needs overflow "auto", a bar that is not hidden and a real range;
  // otherwise the turn is only logged.
  if (ovx.notNull() && ovx.drawStyle.overflow_x == "auto" && !ovx.drawStyle.overflow_x_hide_bar &&
      d.overflow_x_maxScrollLeft > kScrollEpsilon) {
    const float value = std::min(std::max(0.0f, d.overflow_x_value - float(delta)), d.overflow_x_maxScrollLeft);
    if (std::fabs(value - d.overflow_x_value) > kScrollEpsilon)
      enginePostStyleChange(ovx.base.ID, "x", numberText(value), scm_overflow_scroll,
                            "TWebHtml.selfDomWheelByVclID X");
    return;
  }
  WriteLog("wheel hit=" + hitID + " overflow=null", "overflow", 2);
}

}  // namespace

void TWebHtml::selfDomWheelByVclID(const std::string& vclID, TShiftState Shift, int32_t WheelDelta) {
  (void)Shift;
  if (!g_htmlVcls) return;
  THtmlVcl vcl = g_htmlVcls->getHtmlVcl(vclID);
  // The region may have gone between the event and this call, so the one now under the mouse takes
  // its place.
  if (vcl.ID.empty()) vcl = g_htmlVcls->VclOver();
  if (vcl.ID.empty()) return;
  const std::string& tag = vcl.domBase.LabelName;
  const std::string delta = std::to_string(WheelDelta);

  if (tag == "input") {
    // Only the entries of an open combobox or icon list scroll. Over other parts of an input the
    // turn is used up, and no container behind it moves.
    const TInputDataType type = vcl.domBase.FInputDataType;
    if (type == dt_combobox && containsText(vcl.ID, "_inputlistitem_"))
      enginePostStyleChangeByVclID(vcl.ID, "", delta, scm_InputComboboxPickerScroller,
                                   "TWebHtml.selfDomWheelByVclID B");
    else if (type == dt_ico && containsText(vcl.ID, "_picker_ico_"))
      enginePostStyleChangeByVclID(vcl.ID, "", delta, scm_InputIcoPickerScroller, "TWebHtml.selfDomWheelByVclID A");
    return;
  }
  if (tag == "list" || tag == "timeline") {
    // The raw delta is queued with the item's region id; a list or timeline hit outside its items
    // ends the turn without scrolling.
    if (containsText(vcl.ID, "_listitem_") || containsText(vcl.ID, "listitembtn_") || containsText(vcl.ID, "_timelineitem_"))
      enginePostStyleChangeByVclID(vcl.ID, "", delta, scm_ListScroller, "TWebHtml.selfDomWheelByVclID C");
    return;
  }
  if (vcl.bigClassify == "picker") {
    bool shopName = false;
    {
      std::lock_guard<std::recursive_mutex> g(FPickerLock);
      // Test and scroll happen under one hold of the lock, so the picker cannot change in between;
      // the repaint is queued after it is released.
      shopName = FPicker.enabled && FPicker.ppit == ppit_combobox && asciiSameText(FPicker.domBase.ID, "shop_name") &&
                 containsText(vcl.ID, "shop_name");
      if (shopName) shopNameWheel(*this, WheelDelta);
    }
    if (shopName)
      enginePostStyleChange("shop_name", "", "", scm_pickerRepaint, "shop_name wheel");
    else if (const auto& scroll = input().pickerVScroller)
      scroll(WheelDelta, "");
    return;
  }
  if (tag == "excel") {
    gridWheel(*this, vcl, WheelDelta);
    return;
  }
  // Elements with no wheel handling of their own scroll the container around them.
  containerWheel(vcl, WheelDelta);
}
