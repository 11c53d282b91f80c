// Toolbar clicks, the drop-down entries, merging and the colour panel. Clicks run on the
// main thread without the grid lock: cells change only through posted setCellInfo, the
// open drop-down under the state lock, and repaints are posted.
#include <mutex>

#include <nlohmann/json.hpp>

#include "page/model/color.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "runtime/int_text.h"
#include "runtime/main_thread.h"
#include "runtime/rounding.h"
#include "runtime/strings.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_toolbar.h"

namespace {

bool excelToolbarClicksHas(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// A missing marker and a marker with nothing behind it both give an empty text; callers treat the
// two alike.
std::string after(const std::string& text, std::string_view marker) {
  const size_t at = text.find(marker);
  return at == std::string::npos ? std::string() : text.substr(at + marker.size());
}

// The grid whose colour panel is open. Weak: the panel's pick may come after the grid went.
std::mutex g_openPanelLock;
std::weak_ptr<TExcel> g_openPanelGrid;
std::mutex g_createPanelLock;  // one panel creation at a time

// The returned pointer keeps the grid alive while the caller uses it; it is null when no panel is
// open or the grid is gone.
std::shared_ptr<TExcel> openPanelGrid() {
  std::lock_guard<std::mutex> g(g_openPanelLock);
  return g_openPanelGrid.lock();
}

void setOpenPanelGrid(const std::shared_ptr<TExcel>& grid) {
  std::lock_guard<std::mutex> g(g_openPanelLock);
  g_openPanelGrid = grid;
}

}  // namespace

// ---- selection helpers ----

void TExcel::setSelectedCellsInfo(const TIntegerArea& sel, const std::string& key, const std::string& value,
                                  bool realOnly) {
  // Bounds are inclusive, so rows 2 to 3 and columns 1 to 2 make four setCellInfo calls. With
  // realOnly, positions that have no cell in the snapshot are skipped instead of being passed on.
  for (int32_t r = sel.top; r <= sel.bottom; ++r)
    for (int32_t c = sel.left; c <= sel.right; ++c)
      if (!realOnly || FGrid.getCellFromSnapshot(r, c).noNull()) setCellInfo(r, c, key, value);
}

// The grid's own regions come first, then the page-wide list; an empty ID in the result means
// neither has it.
THtmlVcl TExcel::findRegion(const std::string& id) {
  THtmlVcl v = getHtmlVcl(id);
  if (v.ID.empty() && g_htmlVcls) v = g_htmlVcls->getHtmlVcl(id);
  return v;
}

// The same name again closes the box, another name switches straight to that list. The scroll
// index goes back to 0 because it belonged to the previous list. The state lock is released before
// the repaint is posted.
void TExcel::toggleToolDownPopBox(const std::string& name, const std::string& logText) {
  {
    std::lock_guard<std::mutex> g(FStateLock);
    FToolDownPopBoxName = FToolDownPopBoxName == name ? std::string() : name;
    FToolDownPopBoxScrollIndex = 0;
  }
  pageHostPostStyleChange(FDomID, "", "", scm_repaint, logText);
}

void TExcel::closeToolDownPopBox(const std::string& logText) {
  setToolDownPopBoxName("");
  pageHostPostStyleChange(FDomID, "", "", scm_repaint, logText);
}

int32_t TExcel::toolDownPopBoxScrollIndex() {
  std::lock_guard<std::mutex> g(FStateLock);
  return FToolDownPopBoxScrollIndex;
}

void TExcel::setToolDownPopBoxScrollIndex(int32_t index) {
  std::lock_guard<std::mutex> g(FStateLock);
  FToolDownPopBoxScrollIndex = index;
}

// The arguments are joined with '|': ("f", "", "x") posts "f||x", so an empty first argument keeps
// its place, while two empty ones post just "f".
void TExcel::callJsFunctionAfterAccount(const std::string& funName, const std::string& arg0, const std::string& arg1) {
  if (funName.empty()) return;
  const std::string entry = arg0.empty() && arg1.empty() ? funName : funName + "|" + arg0 + "|" + arg1;
  postArgs(scm_callJsFunction, true, false, {}, {entry});
}

// ---- toolbar button clicks ----

void TExcel::clickTopToolButton(const std::string& vclID) {
  // Looks up the region, then picks the action by searching the ID for a marker. Branches that
  // return at once, such as the arrows, the drop-down lists and the alignment buttons, tell the
  // page nothing; those that fall through end in the page callback at the bottom. A click on an
  // unknown region, or for a grid missing from the snapshot, is ignored.
  const THtmlVcl vcl = findRegion(vclID);
  if (vcl.ID.empty() || g_domTree.getDomInSnapshot(FDomID, false).base.ID.empty()) return;
  const TIntegerArea sel = selectArea();
  TTopToolButtonIco button;
  std::string oldValue;
  // Takes the button the row works on; the rows that took one tell the page afterwards.
  const auto take = [&](const char* name) {
    // The old value is saved before any cell changes, because the page callback receives the state
    // from before the click.
    button = getTopToolButton(name);
    oldValue = button.value;
    return !button.ID.empty();
  };
  // The button's stored value decides, not each cell: in a mixed selection all cells get the same
  // new state.
  const auto toggled = [&] { return std::string(button.value != "1" ? "1" : ""); };

  // The arrow opens the panel, whereas a click on the button itself, handled below, applies the
  // colour already in its value. "_toptoolarrow_" does not contain "_toptool_", so the two cannot
  // be confused.
  if (excelToolbarClicksHas(vclID, "_toptoolarrow_fontcolor")) return openColorPanel("fontcolor", vcl);
  if (excelToolbarClicksHas(vclID, "_toptoolarrow_cellcolor")) return openColorPanel("cellcolor", vcl);
  // The order of this chain matters: "_toptool_fontsize" is also part of "_toptool_fontsizeadd"
  // and "_toptool_fontsizesub", so those two must be tested before it, or their clicks would open
  // the size list.
  if (excelToolbarClicksHas(vclID, "_toptool_fontcolor")) {
    if (!sel.enable || !take("fontcolor")) return;
    setSelectedCellsInfo(sel, "font_color", button.value, false);
  } else if (excelToolbarClicksHas(vclID, "_toptool_fontsizeadd")) {
    if (!sel.enable || !take("fontsizeadd")) return;
    // The floor is applied before the step: "12" gives 14, while an empty or unreadable value
    // counts as 8 and gives 10.
    const int32_t n = std::max(8, TextToInt32Def(button.value, 0));
    setSelectedCellsInfo(sel, "font_size", std::to_string(n + 2), false);
  } else if (excelToolbarClicksHas(vclID, "_toptool_fontsizesub")) {
    if (!sel.enable || !take("fontsizesub")) return;
    // Here the floor comes after the step: "12" gives 10, and "9" would give 7 but stays at 8.
    const int32_t n = std::max(8, TextToInt32Def(button.value, 0) - 2);
    setSelectedCellsInfo(sel, "font_size", std::to_string(n), false);
  } else if (excelToolbarClicksHas(vclID, "_toptoolarrow_border")) {
    return toggleToolDownPopBox("border", "openBorderDropdown");
  } else if (excelToolbarClicksHas(vclID, "_toptool_merger")) {
    if (!take("merger")) return;
    // refreshTopToolButtonState sets "1" when the selection is a merged cell, so the same button
    // undoes the merge.
    if (button.value != "1")
      mergeSelectArea();
    else
      UnMergerCell();
  } else if (excelToolbarClicksHas(vclID, "_toptool_bold") || excelToolbarClicksHas(vclID, "_toptool_italic") || excelToolbarClicksHas(vclID, "_toptool_underline") ||
             excelToolbarClicksHas(vclID, "_toptool_strikeout")) {
    const char* key = excelToolbarClicksHas(vclID, "_toptool_bold")     ? "bold"
                      : excelToolbarClicksHas(vclID, "_toptool_italic") ? "italic"
                      : excelToolbarClicksHas(vclID, "_toptool_underline") ? "underline"
                                                         : "strikeout";
    if (!sel.enable || !take(key)) return;
    setSelectedCellsInfo(sel, key, toggled(), false);
  } else if (excelToolbarClicksHas(vclID, "_toptool_fontname")) {
    return toggleToolDownPopBox("fontname", "openFontNameDropdown");
  } else if (excelToolbarClicksHas(vclID, "_toptool_fontsize")) {
    return toggleToolDownPopBox("fontsize", "openFontSizeDropdown");
  } else if (excelToolbarClicksHas(vclID, "_toptool_warp")) {
    if (!sel.enable || !take("warp")) return;
    setSelectedCellsInfo(sel, "coo_warp", toggled(), false);
  } else if (excelToolbarClicksHas(vclID, "_toptool_textalign_")) {
    if (!sel.enable) return;
    // A click changes only one direction and keeps the other from the top-left cell, then applies
    // the result to the whole selection. With dl_bottomRight there, the centre button gives h = 1,
    // v = 2 and so dl_bottom. If that cell does not exist, left and middle are the start.
    const TCell corner = FGrid.getCellFromSnapshot(sel.top, sel.left);
    int32_t h = 0, v = 1;
    if (corner.noNull()) {
      h = layoutHorzPart(corner.textAlign);
      v = layoutVertPart(corner.textAlign);
    }
    if (excelToolbarClicksHas(vclID, "_toptool_textalign_v_center")) v = 1;
    else if (excelToolbarClicksHas(vclID, "_toptool_textalign_top")) v = 0;
    else if (excelToolbarClicksHas(vclID, "_toptool_textalign_bottom")) v = 2;
    else if (excelToolbarClicksHas(vclID, "_toptool_textalign_left")) h = 0;
    else if (excelToolbarClicksHas(vclID, "_toptool_textalign_center")) h = 1;
    else if (excelToolbarClicksHas(vclID, "_toptool_textalign_right")) h = 2;
    else return;
    setSelectedCellsInfo(sel, "text_align", std::to_string(int32_t(layoutFromParts(h, v))), false);
    return;
  } else {
    std::string id = vclID;
    // 14 is the length of the prefix. It contains "_toptool_" itself, so it must go first for a
    // later marker to be found: "excel_toptool_g1_toptool_save" becomes "g1_toptool_save" and then
    // "save"; "excel_toptool_save" is already "save" after this line.
    if (id.rfind("excel_toptool_", 0) == 0) id.erase(0, 14);
    button = getTopToolButton(after(id, "_toptool_").empty() ? id : after(id, "_toptool_"));
    oldValue = button.value;
    if (button.ID.empty()) return;
  }
  std::shared_ptr<TPageModelPage> page = pageHostCurHtml();
  if (!page) return;
  // A button with its own script runs that without arguments. Otherwise the page function is named
  // after the button, for example OnExcelToolIcoButton_bold, and gets the value from before the
  // click.
  if (!button.js.empty())
    pageRunFunction(*page, button.js, {});
  else
    pageRunFunction(*page, "OnExcelToolIcoButton_" + button.ID, {oldValue});
}

// ---- drop-down entries ----

void TExcel::TopToolIcoButtonClick(const std::string& vclComboboxItemVcl, const std::string& masterVclID) {
  clickToolDownPopItem(vclComboboxItemVcl, masterVclID);
}

void TExcel::clickToolDownPopItem(const std::string& vclID, const std::string& masterVclID) {
  // Serves two kinds of entries. Those of the grid's own drop-downs are recognised by the clicked
  // ID and close the box in every case, even when nothing is applied. After them come the entries
  // recognised through the master ID, which must name an existing toolbar button.
  const THtmlVcl vcl = findRegion(vclID);
  if (vcl.ID.empty()) return;
  const TIntegerArea sel = selectArea();
  if (excelToolbarClicksHas(vclID, "_toptooldownpop_fontname_") || excelToolbarClicksHas(vclID, "_toptooldownpop_fontsize_")) {
    const bool name = excelToolbarClicksHas(vclID, "_toptooldownpop_fontname_");
    // The value is whatever follows the marker: "g1_toptooldownpop_fontsize_14" gives "14".
    const std::string value = after(vclID, name ? "_toptooldownpop_fontname_" : "_toptooldownpop_fontsize_");
    if (!value.empty() && sel.enable) setSelectedCellsInfo(sel, name ? "font_name" : "font_size", value, false);
    return closeToolDownPopBox(name ? "closeFontNameDropdown" : "closeFontSizeDropdown");
  }
  if (excelToolbarClicksHas(vclID, "_toptooldownpop_border_")) {
    if (excelToolbarClicksHas(vclID, "_toptooldownpop_border_setborder")) {
      // This entry sets no border itself; it closes the list and leaves the rest to the page's
      // function.
      closeToolDownPopBox("closeBorderDropdown");
      if (sel.enable) callJsFunctionAfterAccount("OnExcelToolIcoButton_setborder", "", "");
      return;
    }
    if (sel.enable) {
      static const char* const patterns[] = {"noborder", "allborder", "outborder", "bottomborder",
                                             "topborder", "leftborder", "rightborder"};
      const char* pattern = nullptr;
      for (const char* p : patterns)
        if (excelToolbarClicksHas(vclID, std::string("_toptooldownpop_border_") + p)) {
          pattern = p;
          break;
        }
      // An entry that matches none of the patterns changes no cell and just closes the list.
      if (pattern) {
        const std::string_view p = pattern;
        for (int32_t r = sel.top; r <= sel.bottom; ++r)
          for (int32_t c = sel.left; c <= sel.right; ++c) {
            // Each side is decided per cell. For "outborder" on rows 2 to 3 and columns 2 to 4,
            // cell (2,2) gets left and top, (2,3) only top, and (3,4) right and bottom.
            const bool out = p == "outborder";
            const bool all = p == "allborder";
            const bool l = all || p == "leftborder" || (out && c == sel.left);
            const bool t = all || p == "topborder" || (out && r == sel.top);
            const bool rt = all || p == "rightborder" || (out && c == sel.right);
            const bool b = all || p == "bottomborder" || (out && r == sel.bottom);
            // Sides not in the pattern are written as "0", so a choice replaces the earlier
            // borders: "leftborder" removes the other three, and "noborder", which matches none of
            // the tests, clears all four.
            setCellInfo(r, c, "border_left_width", l ? "1" : "0");
            setCellInfo(r, c, "border_top_width", t ? "1" : "0");
            setCellInfo(r, c, "border_right_width", rt ? "1" : "0");
            setCellInfo(r, c, "border_bottom_width", b ? "1" : "0");
          }
      }
    }
    return closeToolDownPopBox("closeBorderDropdown");
  }
  // Entries of the page's picker opened for a toolbar combobox.
  if (getTopToolButton(masterVclID).ID.empty() || !sel.enable) return;
  if (excelToolbarClicksHas(masterVclID, "_toptool_fontname")) {
    // Exceptions are switched off, so malformed text yields a discarded value, which fails the
    // object test below instead of throwing.
    const nlohmann::json item = nlohmann::json::parse(vcl.value[0], nullptr, false);
    if (!item.is_object()) return;
    std::string name = item.contains("text") && item["text"].is_string() ? item["text"].get<std::string>() : "";
    if (name.empty()) name = "宋体";
    setSelectedCellsInfo(sel, "font_name", name, true);
    if (g_pageModelHooks.picker.hide) g_pageModelHooks.picker.hide();
  } else if (excelToolbarClicksHas(masterVclID, "_toptool_fontsize")) {
    const std::vector<std::string> parts = splitAtChar(vclID, '_');
    // The size is the last '_' part of the ID, with a floor of 12 on this path: "..._18" gives 18,
    // "..._9" gives 12, and a part that is no number also gives 12.
    const int32_t n = std::max(12, TextToInt32Def(parts.empty() ? "" : parts.back(), 0));
    setSelectedCellsInfo(sel, "font_size", std::to_string(n), true);
    if (g_pageModelHooks.picker.hide) g_pageModelHooks.picker.hide();
  } else if (excelToolbarClicksHas(vclID, "_toptooldownpop_textalign_")) {
    // "toptight" names no layout: nothing is applied for it.
    const uint8_t layout = DomLayoutFromWord(after(vclID, "_toptooldownpop_textalign_"));
    if (layout == kNoLayout) return;
    setSelectedCellsInfo(sel, "text_align", std::to_string(layout), true);
  }
}

// ---- merging ----

void TExcel::mergeSelectArea() {
  // A selection of one cell is dropped by MergerCell before anything is posted.
  const TIntegerArea sel = selectArea();
  MergerCell(sel.left, sel.top, sel.right, sel.bottom);
}

// Called with the grid lock held, after the cells were merged or split. A merge can change the
// picture without moving the scroll position, so both cached bitmaps are marked unusable as well
// as the panes being flagged.
void TExcel::markMergeRepaint(const TIntegerArea& area) {
  FExcelStyle.b.accountStatus.add(getAreaAccountStatus(area));
  FExcelStyle.b.accountStatus.add(StatusBits({esas_cellTopLeft, esas_cellTop, esas_cellLeft, esas_cellBottomRight}));
  FExcelStyle.b.ScrollerV.FCacheValid = false;
  FExcelStyle.b.ScrollerH.FCacheValid = false;
}

void TExcel::MergerCell(int32_t left, int32_t top, int32_t right, int32_t bottom, const TSytleChangeLink* ec) {
  if (!ec) {
    // A single cell has nothing to merge with.
    if (left == right && top == bottom) return;
    return postInts(scm_MergerCell, false, {left, top, right, bottom});
  }
  TLock g(*this);
  TIntegerArea area;
  area.enable = true;
  // The order must match the list posted above: left, top, right, bottom.
  area.left = ec->int32[0];
  area.top = ec->int32[1];
  area.right = ec->int32[2];
  area.bottom = ec->int32[3];
  FGrid.mergeCell(area);
  // The button switches together with the cells, without waiting for the next refresh from the
  // selection.
  setTopToolButtonValue("merger", "1", "取消合并", true);
  markMergeRepaint(area);
}

void TExcel::UnMergerCell(const TSytleChangeLink* ec) {
  if (!ec) {
    const TIntegerArea sel = selectArea();
    // The selection is captured when the command is posted, so moving it before the command runs
    // does not change which cells are split.
    if (sel.enable) postInts(scm_UnMergerCell, false, {sel.left, sel.top, sel.right, sel.bottom});
    return;
  }
  TLock g(*this);
  TIntegerArea area;
  area.enable = true;
  area.left = ec->int32[0];
  area.top = ec->int32[1];
  area.right = ec->int32[2];
  area.bottom = ec->int32[3];
  FGrid.unmergeCellsMeeting(area);
  setTopToolButtonValue("merger", "", "合并表格", true);
  markMergeRepaint(area);
}

bool TExcel::selectAreaIsMergeCell() {
  TLock g(*this);
  return FGrid.cellAreaIsMergeCellInMain(selectArea());
}

bool TExcel::cellInMerger(int32_t aRow, int32_t aCol, bool& isTopLeft) {
  // Cleared before the lookup, so the caller never reads an old value.
  isTopLeft = false;
  TLock g(*this);
  return FGrid.cellInMergerInMain(aRow, aCol, isTopLeft);
}

// ---- the colour panel (main thread) ----

std::shared_ptr<TExcelColorPanel> TExcel::editColor() {
  // Hands out a shared owner: a caller can go on using the panel even if releaseColorPanel takes
  // it from the grid meanwhile.
  std::lock_guard<std::mutex> g(FPanelLock);
  return FEditColor;
}

// The widget has to be made on the main thread, so a call from another thread passes the work
// over; the captured pointer keeps the grid alive until it has run.
void TExcel::ensureColorPanel() {
  if (editColor()) return;
  if (IsMainThread()) return createColorPanel();
  std::shared_ptr<TExcel> self = shared_from_this();
  SynchronizeToMainThread([self] { self->createColorPanel(); });
}

void TExcel::createColorPanel() {
  if (editColor() || !g_excelColorPanelFactory || disposed()) return;
  std::lock_guard<std::mutex> g(g_createPanelLock);
  // Tested again under the lock, since another call may have finished a panel between the first
  // test and this point.
  if (editColor()) return;
  std::shared_ptr<TExcelColorPanel> panel = g_excelColorPanelFactory(-999, 0, 200, 200);
  if (!panel) return;
  // The grid owns the panel and the panel owns its handlers; a strong pointer in them would close
  // the circle, and neither would ever be freed.
  std::weak_ptr<TExcel> self = weak_from_this();
  panel->onChange = [self] {
    if (std::shared_ptr<TExcel> grid = self.lock(); grid && !grid->disposed()) grid->applyColorPanelColor();
  };
  panel->onClick = [self] {
    if (std::shared_ptr<TExcel> grid = self.lock(); grid && !grid->disposed()) grid->colorPanelClick();
  };
  panel->setVisible(false);
  panel->place(-999, 0);
  {
    // dispose marks the grid before it takes the panel: one made meanwhile is not kept.
    std::lock_guard<std::mutex> p(FPanelLock);
    if (!disposed()) {
      FEditColor = std::move(panel);
      return;
    }
  }
  // The grid was disposed meanwhile, so this panel is dropped at the end of the function; its
  // handlers are taken off first.
  panel->onChange = nullptr;
  panel->onClick = nullptr;
}

void TExcel::openColorPanel(const std::string& hint, const THtmlVcl& arrow) {
  ensureColorPanel();
  const std::shared_ptr<TExcelColorPanel> panel = editColor();
  if (!panel) return;
  // Placed directly under the arrow: a region with top 100 and height 20 puts the panel at y =
  // 120.
  panel->place(RoundToInt32(arrow.area.left), RoundToInt32(arrow.area.top + arrow.area.height));
  // The hint is more than a label: applyColorPanelColor reads it back to learn which cell property
  // the colour is for.
  panel->setHint(hint);
  panel->setVisible(true);
  // Must come before the hook: the hook's function captures no grid and finds it through this
  // shared entry.
  setOpenPanelGrid(shared_from_this());
  panel->hook([] {
    std::shared_ptr<TExcel> grid = openPanelGrid();
    if (grid && !grid->disposed()) grid->colorPanelClick();
  });
  panel->bringToFront();
}

void TExcel::hideColorPanel() {
  // Cleared first, so a pick arriving through the hook from now on finds no grid. This happens
  // even when the grid has no panel.
  setOpenPanelGrid(nullptr);
  const std::shared_ptr<TExcelColorPanel> panel = editColor();
  if (!panel) return;
  panel->unhook();
  panel->setVisible(false);
  panel->place(-999, 0);
}

// A pick applies the colour and closes the panel, whereas onChange only applies it and leaves the
// panel open.
void TExcel::colorPanelClick() {
  applyColorPanelColor();
  hideColorPanel();
}

void TExcel::applyColorPanelColor() {
  // Held for the whole pick: the grid may be disposed on the draw thread meanwhile.
  const std::shared_ptr<TExcelColorPanel> panel = editColor();
  const TIntegerArea sel = selectArea();
  if (!sel.enable || !panel) return;
  const std::string hint = panel->hint();
  // A hint other than the two set by the colour arrows selects no property, and the cells stay as
  // they are.
  const char* key = hint == "fontcolor" ? "font_color" : hint == "cellcolor" ? "background_color" : nullptr;
  if (!key) return;
  setSelectedCellsInfo(sel, key, ColorToRGBAText(panel->color()), false);
}

void TExcel::releaseColorPanel() {
  {
    std::lock_guard<std::mutex> g(g_openPanelLock);
    // Another grid's open panel is left registered. The expired test covers an entry whose grid
    // has lost its last owner, for which lock() gives null and could not match this.
    if (g_openPanelGrid.lock().get() == this || g_openPanelGrid.expired()) g_openPanelGrid.reset();
  }
  std::shared_ptr<TExcelColorPanel> panel;
  {
    std::lock_guard<std::mutex> g(FPanelLock);
    // Swapping under the lock leaves the grid without a panel at once, so a second call finds
    // nothing to release; the rest runs outside the lock.
    panel.swap(FEditColor);
  }
  if (!panel) return;
  // A pick may be running on the main thread right now, holding the panel: its handlers
  // and hooks are dropped there, and the widget goes with the last holder, also there.
  // While the program closes the window takes its widgets down itself (the panel only unhooks).
  auto release = [panel = std::move(panel)]() mutable {
    panel->onChange = nullptr;
    panel->onClick = nullptr;
    panel->unhook();
    panel.reset();
  };
  // On the main thread the release happens at once; from any other it is queued, and the moved-in
  // pointer keeps the panel alive until then.
  if (IsMainThread())
    release();
  else
    QueueToMainThread(std::move(release));
}
