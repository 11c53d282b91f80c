/*
 * Turns a thumb drag into scroll positions, keeping the drag's state in one slot between calls. A
 * press fills the slot from the region's values; each move then takes a copy, computes the
 * position from the press point, applies it according to the bar's kind and stores the copy back.
 * Grid bars are scrolled by whole pixels through the grid itself, while the other handled kinds
 * get an absolute position in a posted command. A move without a successful press before it does
 * nothing. The same slot tells painters whether a picker or list bar is being dragged.
 */
#include "page/model/scroller_drag.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "page/model/style_value.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

TScrollerDragSlot g_scrollerDrag;

namespace {
// A region value as a number; 0 for anything that is not a finite plain decimal.
float regionNumber(const std::string& text) {
  double d = 0;
  if (!TextToFloat(text, d)) return 0;
  // A finite double can still exceed the float range, so finiteness is tested after narrowing.
  const float f = static_cast<float>(d);
  return std::isfinite(f) ? f : 0;
}

bool isGridThumb(THtmlVclClassify kind) { return kind == hvc_excel_vscroller || kind == hvc_excel_hscroller; }

bool isListLabel(const std::string& label) { return asciiSameText(label, "list") || asciiSameText(label, "timeline"); }

// A command for one of the picker and list scroll bars, at an absolute position.
void postAbsoluteScroll(TSytleChangeLinkMode mode, const TScrollerDragState& s, float position) {
  TSytleChangeLink cmd;
  cmd.init();
  cmd.mode = mode;
  cmd.DomID = s.domID;
  cmd.VclID = s.vclID;
  cmd.key = "abs";
  cmd.value = shortestFloatText(position);
  pageHostPostStyleChange(cmd);
}

void applyStep(const TScrollerDragState& s, float position) {
  switch (s.kind) {
    case hvc_excel_hscroller:
    case hvc_excel_vscroller: {
      // Both ends are rounded, not their difference, so the steps add up to the rounded travel: 0,
      // 0.6, 1.2, 1.8 gives 1, 0, 1 pixels, not 1, 1, 1.
      const double whole = std::nearbyint(double(position)) - std::nearbyint(double(s.lastScroll));
      const int32_t px = static_cast<int32_t>(std::clamp(whole, double(INT32_MIN), double(INT32_MAX)));
      if (px == 0) return;
      if (std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel(s.webname, s.domID))
        grid->userScrollExcelByPx(s.kind == hvc_excel_vscroller ? 1 : 2, px);
      return;
    }
    case hvc_overflow_x_scroll_div:
      pageHostPostStyleChange(s.domID, "x", shortestFloatText(position), scm_overflow_scroll,
                              "scroller drag overflow x");
      return;
    case hvc_overflow_y_scroll_div:
      pageHostPostStyleChange(s.domID, "abs", shortestFloatText(position), scm_overflow_scroll,
                              "scroller drag overflow");
      return;
    case hvc_input_picker_scroller:
      postAbsoluteScroll(scm_InputIcoPickerScroller, s, position);
      return;
    case hvc_list_scroller:
      // The picker overlay is tested before the label; its command carries the position as a
      // number in float_[0] and names no element. A label matching no branch posts nothing.
      if (asciiSameText(s.bigClassify, "picker")) {
        TSytleChangeLink cmd;
        cmd.init();
        cmd.mode = scm_pickerScroll;
        cmd.bool_[0] = true;
        cmd.float_[0] = position;
        pageHostPostStyleChange(cmd);
      } else if (asciiSameText(s.labelName, "input")) {
        postAbsoluteScroll(scm_InputComboboxPickerScroller, s, position);
      } else if (isListLabel(s.labelName)) {
        postAbsoluteScroll(scm_ListScroller, s, position);
      }
      return;
    default:
      return;
  }
}
}  // namespace

bool scrollerDragBegin(const THtmlVcl& vcl, float x, float y) {
  // Cleared first, so a refused press also ends the previous drag.
  g_scrollerDrag.reset();
  if (!vcl.isVerticalScrollerVcl() && !vcl.isHorizontalScrollerVcl()) return false;
  TScrollerDragState s;
  if (isGridThumb(vcl.vclClassify)) {
    std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel(vcl);
    if (grid == nullptr) return false;
    const std::string key = grid->FDictKey();
    // The page name is what precedes the first bar: "a|b" gives "a". A key with no bar, or
    // starting with one, refuses the drag.
    const size_t bar = key.find('|');
    s.webname = bar == std::string::npos ? std::string() : key.substr(0, bar);
    if (s.webname.empty()) return false;
  }
  s.active = true;
  s.kind = vcl.vclClassify;
  s.vclID = vcl.ID;
  s.domID = vcl.domBase.ID;
  s.bigClassify = vcl.bigClassify;
  s.labelName = vcl.domBase.LabelName;
  s.startY = y;
  s.startX = x;
  s.startScroll = s.lastScroll = regionNumber(vcl.value[0]);
  s.maxScroll = std::max(regionNumber(vcl.value[1]), 0.0f);
  s.movableH = regionNumber(vcl.value[2]);
  // Keeps the division in scrollerDragMove away from zero.
  if (s.movableH < 0.5f) s.movableH = 1;
  g_scrollerDrag.set(s);
  return true;
}

void scrollerDragMove(float x, float y, bool isEnd) {
  TScrollerDragState s = g_scrollerDrag.get();
  if (!s.active) return;
  const bool alongX = s.kind == hvc_excel_hscroller || s.kind == hvc_overflow_x_scroll_div;
  const float delta = alongX ? x - s.startX : y - s.startY;
  // Once moved is set, later steps count even when the pointer comes back within 2 pixels of the
  // press.
  if (!isEnd && std::fabs(delta) < 2 && !s.moved) return;
  if (std::fabs(delta) >= 2) s.moved = true;
  // With a start of 100, a maximum of 600 and a movable length of 200, 50 pixels of travel give
  // 100 + 50 / 200 * 600 = 250.
  float position = s.startScroll + delta / s.movableH * s.maxScroll;
  if (position < 0) position = 0;
  if (position > s.maxScroll) position = s.maxScroll;
  if (isEnd || std::fabs(position - s.lastScroll) >= 0.5f) {
    applyStep(s, position);
    // Grid thumbs too, when no whole pixel was due: sub-pixel travel accumulates.
    s.lastScroll = position;
  }
  // Stored even when no step was applied, so that moved survives to the next call.
  g_scrollerDrag.set(s);
}

void setScrollerCursor() {
  if (!pageSurfaceExists()) return;
  pageSurfaceSetCursor(crHandPoint);
  if (pageSurfaceCursor() != crHandPoint) pageSurfaceSetCursor(crArrow);
}

bool scrollerMouseActive(const std::string& domID, float left, float top, float width, float height) {
  const TScrollerDragState s = g_scrollerDrag.get();
  // An empty domID matches a drag of any picker or list bar.
  if (s.active && (s.kind == hvc_input_picker_scroller || s.kind == hvc_list_scroller) &&
      (domID.empty() || asciiSameText(domID, s.domID)))
    return true;
  if (g_htmlVcls == nullptr) return false;
  const THtmlVcl over = g_htmlVcls->VclOver();
  if (over.ID.empty()) return false;
  if (!domID.empty() && asciiSameText(domID, over.domBase.ID)) return true;
  return over.mouse_x >= left && over.mouse_x <= left + width && over.mouse_y >= top &&
         over.mouse_y <= top + height;
}
