// List clicks, the subsidiary combobox keyboard and the page click actions. They run on the
// click dispatch's thread (the main thread), read copies of regions and snapshot elements,
// and change the page through posted commands; only the drawn picker's close and its
// keyboard highlight are written directly, under FPickerLock. Page functions, element
// events, the shared picker, the grid and the voucher worker are called with no lock held.
#include "page/engine/commands/page_clicks.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "page/engine/draw/overlay_state.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "page/model/dom_tree.h"
#include "page/model/html_edit_info.h"
#include "page/model/html_vcls.h"
#include "page/model/list_item.h"
#include "page/model/page_hooks.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/settings.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

constexpr const char* kDefaultFileFilter =
    "wqf表格 (*.wqf)|*.wqf|excel97格式 (*.xls)|*.xls|excel表格 (*.xlsx)|*.xlsx";

TPageEngineHooks::TPageClicks& clicks() { return PageEngineHooks().clicks; }


// Gives a copy of the region. An empty id or a missing registry yields a default region, so
// callers test vcl.ID.empty() before they read any field.
THtmlVcl regionOf(const std::string& vclID) {
  if (!g_htmlVcls || vclID.empty()) return {};
  return g_htmlVcls->getHtmlVcl(vclID);
}

// Does nothing for a null element or while the hook is unset, so click actions can pass a snapshot
// lookup on without testing it first.
void fireDomEvent(TWebHtml& page, const TDom& dom, const std::string& name, const std::string& data) {
  if (dom.isNull()) return;
  if (const auto& call = PageEngineHooks().input.callJavaScriptFunctionByDom) call(page, dom, name, data);
}

// Reads the count from the row's JSON. The parse throws nothing: malformed text gives a value that
// is not an object and so 0. A count of 3 and a text "3" both give 3; a missing key or another
// type gives 0.
int32_t itemChildCount(const std::string& json) {
  const nlohmann::json jo = nlohmann::json::parse(json, nullptr, false);
  if (!jo.is_object()) return 0;
  const auto it = jo.find("child_count");
  if (it == jo.end()) return 0;
  if (it->is_number()) return it->get<int32_t>();
  if (it->is_string()) return TextToInt32Def(it->get<std::string>(), 0);
  return 0;
}

// Without the hook nothing is blocked and a parent row can be picked like a leaf.
bool pickerBlocks(const THtmlVcl& vcl, bool onlySelectLeaf) {
  const auto& block = clicks().pickerTryBlockNonLeafClick;
  return block && block(vcl, onlySelectLeaf);
}

bool sharedPickerShowing() {
  // The call needs a variable for the owner, but only its result is used here.
  TPickerOwen owen = po_input;
  return pagePickerOwen(owen);
}

void sharedPickerHide() {
  pagePickerHide();
}

// The item ids of the element's list in shown order; empty without a list.
std::vector<int32_t> shownItemIds(TDom& dom) {
  std::vector<int32_t> ids;
  // The guard is held from the lookup to the end of the loop because the list and its items are
  // reached through pointers. The caller gets plain ids, which stay usable after the guard is
  // gone.
  TDisplayListGuard guard = displayListGuard();
  TListItemInfoList* list = dom.listOfDom();
  if (!list) return ids;
  // The show array holds indexes into the full list, so each entry is resolved through
  // itemByIndex. The result follows the shown order, not the order of the full list.
  for (int32_t i = 0; i < list->show.Count(); ++i) {
    const PTListItemInfo item = list->itemByIndex(list->show.GetItem(i));
    if (item) ids.push_back(item->id);
  }
  return ids;
}

}  // namespace

bool isSubsidiaryComboInput(std::string_view domID) {
  static constexpr std::string_view kFixed[] = {"d_cash_item_id", "d_department", "d_person",
                                                "d_supplier",     "d_coustomer",  "d_fa_ledger"};
  for (std::string_view id : kFixed)
    if (asciiSameText(domID, id)) return true;
  return domID.substr(0, 6) == "d_dim_";
}

std::string qtFileFilter(std::string_view filter) {
  const std::vector<std::string> parts = splitAtChar(filter, '|');
  std::string out;
  // Captions sit at even positions and patterns at the odd ones after them. "A|*.x;*.y|B
  // (*.b)|*.b" becomes "A (*.x *.y);;B (*.b)". A trailing caption without a pattern is kept as it
  // is, and a pair with both parts empty is dropped.
  for (size_t i = 0; i < parts.size(); i += 2) {
    std::string caption(TrimBlanks(parts[i]));
    const std::string pattern = i + 1 < parts.size() ? std::string(TrimBlanks(parts[i + 1])) : std::string();
    if (caption.empty() && pattern.empty()) continue;
    // A caption that already has a bracket is taken unchanged and its pattern part is not used.
    // Otherwise the pattern is appended with blanks for ";", because Qt separates the patterns
    // inside the brackets by blanks.
    if (caption.find('(') == std::string::npos && !pattern.empty()) {
      std::string patterns = pattern;
      replaceAllText(patterns, ";", " ");
      caption += (caption.empty() ? "(" : " (") + patterns + ")";
    }
    if (!out.empty()) out += ";;";
    out += caption;
  }
  return out;
}

bool splitCallText(std::string_view text, std::string& name, std::vector<std::string>& args) {
  name.clear();
  args.clear();
  const std::string call(TrimBlanks(text));
  if (call.empty()) return false;
  const size_t open = call.find('(');
  if (open == std::string::npos) {
    name = call;
    return true;
  }
  name = std::string(TrimBlanks(std::string_view(call).substr(0, open)));
  std::string rest = call.substr(open + 1);
  // Only one final ")" is removed, so "f(g(1))" gives the name "f" and the argument text "g(1)".
  // For "f()" nothing is left and args stays empty.
  if (!rest.empty() && rest.back() == ')') rest.pop_back();
  if (!rest.empty()) args = splitAtChar(rest, ',');
  return !name.empty();
}

// "OK|@save|FC_1" gives "save". A text without "@" gives "", which selfAlertClickEvent takes as no
// function to call.
std::string alertActionFunction(std::string_view text) {
  const size_t at = text.find('@');
  if (at == std::string_view::npos) return {};
  std::string_view fn = text.substr(at + 1);
  // "caption|@fn|FC_colour": the name ends at the next "|".
  const size_t bar = fn.find('|');
  if (bar != std::string_view::npos) fn = fn.substr(0, bar);
  return std::string(TrimBlanks(fn));
}

// ---- TWebHtml ----

void TWebHtml::InitStatus() { FCallOnShowFlag = false; }

void TWebHtml::selectListItem(const std::string& vclID) {
  // The page's own selection is set before any check, so an empty id clears it. The id kept in the
  // list changes only when the region, its element and the list are all found.
  setListItemSelectedID(vclID);
  if (vclID.empty()) return;
  const THtmlVcl vcl = regionOf(vclID);
  if (vcl.ID.empty()) return;
  TDom dom = g_domTree.getDomInSnapshot(vcl.domBase.ID, true);
  if (dom.isNull()) return;
  TDisplayListGuard guard = displayListGuard();
  if (TListItemInfoList* list = dom.listOfDom()) list->selectedVclID = vclID;
}

void TWebHtml::SelfListItemClick(const std::string& vclID) {
  const THtmlVcl vcl = regionOf(vclID);
  if (vcl.ID.empty()) return;
  const std::string& domID = vcl.domBase.ID;
  TDom dom = g_domTree.getDomInSnapshot(domID, true);
  if (asciiSameText(domID, "issue_list") || asciiSameText(domID, "aux_type_list"))
    WriteLog("CLICK vclID=" + vclID + " listDom=" + domID + " key=" + (dom.isNull() ? std::string() : dom.asListKey()) +
                 " itemData=" + utf8Copy(vcl.value[0], 0, 160),
             "期初导入", 2);
  // A row with children is expanded instead of selected when only leaves may be picked or the
  // element is gone; the null test comes first so that the style of a null element is not read.
  // With child_count 3 and onlySelectLeaf the expand command is posted and no "itemclick" fires.
  // Without onlySelectLeaf the same row is selected like a leaf.
  if (itemChildCount(vcl.value[0]) > 0 && (dom.isNull() || dom.drawStyle.FList.onlySelectLeaf)) {
    enginePostStyleChangeByVclID(vclID, "", "", scm_ListItemExcapendClick, "TWebHtml.SelfListItemClick expand");
    return;
  }
  // The selection is set before the event, so a page function bound to "itemclick" finds the
  // clicked row already selected.
  selectListItem(vclID);
  fireDomEvent(*this, dom, "itemclick", vcl.value[0]);
}

void TWebHtml::selfListItemBtnClick(const std::string& vclID) {
  const THtmlVcl vcl = regionOf(vclID);
  if (vcl.ID.empty()) return;
  // The button region carries its row's item id in value[1]. The row's region id is built from it:
  // element "info_list" and id 7 select "info_list_listitem_7", the same form that SCMSetMenuList
  // writes.
  selectListItem(vcl.domBase.ID + "_listitem_" + vcl.value[1]);
  fireDomEvent(*this, g_domTree.getDomInSnapshot(vcl.domBase.ID, true), "itemclick", vcl.value[0]);
  std::string name;
  std::vector<std::string> args;
  // The button's own call in value[2] runs after the row's "itemclick", so it works with the row
  // already selected. An empty text calls nothing.
  if (splitCallText(vcl.value[2], name, args)) callJavaScriptFunctionByName(name, args);
}

void TWebHtml::selfComboboxIcoClick(const std::string& vclID) {
  const THtmlVcl vcl = regionOf(vclID);
  if (vcl.ID.empty()) return;
  const std::string& domID = vcl.domBase.ID;
  const TDom dom = g_domTree.getDomInSnapshot(domID, true);
  // This text only goes into the log line; the choice of what to call is made below without it.
  std::string state;
  TDomEvent event;
  if (dom.isNull())
    state = "snap=null";
  else if (dom.getDomEventInSnapshot("comboboxicoclick", event))
    state = "event=" + event.callfunction;
  else
    state = "event=none evstr=" + dom.FAddrSnapshotData.FDomEvent;
  WriteLog("combobox ico click vcl=" + vclID + " dom=" + domID + " val0=" + vcl.value[0] + " " + state,
           "document_fill", 2);
  // Exactly one of three ways is taken: the page function when the page defines it, else the
  // action text in the region's value[0], else the element's "comboboxicoclick" event.
  if (getOneFunction("onSubsidiaryComboboxIcoClick")) {
    WriteLog("combobox ico pageFn id=" + domID, "document_fill", 2);
    callJavaScriptFunctionByName("onSubsidiaryComboboxIcoClick", {domID});
  } else if (!vcl.value[0].empty()) {
    const std::string& action = vcl.value[0];
    // The action is "function#arg,arg": "pick#a,b" calls pick with a and b. Without "#" the cut at
    // npos keeps the whole text as the name, and "pick#" passes no arguments.
    const size_t hash = action.find('#');
    std::vector<std::string> args;
    if (hash != std::string::npos && hash + 1 < action.size()) args = splitAtChar(action.substr(hash + 1), ',');
    callJavaScriptFunctionByName(action.substr(0, hash), args);
  } else {
    fireDomEvent(*this, dom, "comboboxicoclick", "");
  }
}

void TWebHtml::selfInputListItemClick(const std::string& vclID) {
  const THtmlVcl vcl = regionOf(vclID);
  if (vcl.ID.empty()) return;
  const std::string& domID = vcl.domBase.ID;
  const TDom dom = g_domTree.getDomInSnapshot(domID, true);
  // A blocked parent row is expanded and the method ends here, so the picker stays enabled and the
  // value unchanged. An input element is expanded by a posted command, other elements through the
  // shared picker.
  if (dom.notNull() && pickerBlocks(vcl, dom.drawStyle.FInput.onlySelectLeaf)) {
    if (dom.base.LabelName == "input")
      enginePostStyleChangeByVclID(vclID, "", "", scm_ListItemExcapendClick, "input only-select-leaf expand");
    else
      pagePickerItemExcepand(vcl);
    return;
  }
  {
    // Clearing the flag at once makes a following subsidiaryComboKbdStep or
    // subsidiaryComboKbdCommit refuse the key, before the posted close has run. The block ends the
    // lock before the value is set and page events fire.
    std::lock_guard<std::recursive_mutex> g(FPickerLock);
    FPicker.enabled = false;
  }
  // Picking the value the input already has sets nothing, and "shop_name" is not written from here
  // at all. The "itemclick" event below fires in both cases.
  if (vcl.domBase.FInputValue != vcl.value[0] && !asciiSameText(domID, "shop_name"))
    setInputValue(domID, vcl.value[0], scm_setInputValue);
  fireDomEvent(*this, dom, "itemclick", vcl.value[0]);
  enginePostStyleChange(domID, "", "", scm_pickerOpenOrClose, "TWebHtml.selfInputListItemClick");
  const TPageEngineHooks::THost& host = PageEngineHooks().host;
  if (host.rememberInputKeyin) host.rememberInputKeyin(domID);
  if (host.focusSurface) host.focusSurface();
}

// Moves the keyboard highlight by delta rows. The picker's state is copied under FPickerLock, the
// rows are read without it, and the result is written under the lock again. False means that
// nothing was moved: no delta, no open combobox picker of this element, or no shown rows.
bool TWebHtml::subsidiaryComboKbdStep(const std::string& domId, int32_t delta) {
  if (delta == 0) return false;
  std::string kbdVcl, pickerDomID;
  {
    std::lock_guard<std::recursive_mutex> g(FPickerLock);
    if (!FPicker.enabled || FPicker.ppit != ppit_combobox || !asciiSameText(FPicker.domBase.ID, domId)) return false;
    kbdVcl = FPicker.kbdVcl;
    pickerDomID = FPicker.domBase.ID;
  }
  // FPickerLock has been released by now, so the list guard taken inside shownItemIds is not
  // nested in it.
  TDom dom = g_domTree.getDomInSnapshot(pickerDomID, true);
  if (dom.isNull() || dom.base.FInputDataType != dt_combobox) return false;
  const std::vector<int32_t> ids = shownItemIds(dom);
  if (ids.empty()) return false;
  // The highlight is kept as a region id built from the item id, not as a row number, so it stays
  // on its item when rows above it appear or vanish. If the item is no longer shown, current stays
  // -1 and the move starts from an end again.
  const auto rowVcl = [&](size_t row) { return domId + "_inputlistitem_" + std::to_string(ids[row]); };
  int32_t current = -1;
  if (!kbdVcl.empty())
    for (size_t i = 0; i < ids.size(); ++i)
      if (asciiSameText(rowVcl(i), kbdVcl)) {
        current = int32_t(i);
        break;
      }
  const int32_t last = int32_t(ids.size()) - 1;
  // Without a highlight, down starts at the first row and up at the last. Otherwise the move stops
  // at the ends and does not wrap: with 5 rows, last is 4, and a step of 1 from row 4 stays on 4.
  int32_t row = current < 0 ? (delta > 0 ? 0 : last) : std::clamp(current + delta, 0, last);
  {
    std::lock_guard<std::recursive_mutex> g(FPickerLock);
    TPickerPaintInfo& p = FPicker;
    p.kbdVcl = rowVcl(size_t(row));
    // Without a row height and count there is nothing to scroll by, so only the highlight moves.
    if (p.itemRowHeight > 0 && p.itemRowCount > 0) {
      const float old = p.scrollerY;
      // Scrolls just far enough to bring the row into view. With rows 30 high, a box of 150 and
      // endShowRow 4, row 5 gives 6 * 30 - 150 = 30, which puts it at the bottom edge. A row above
      // the view is put at the top edge: row 1 gives 30. The max keeps a box taller than the rows
      // from getting a negative position.
      if (row < p.beginShowRow)
        p.scrollerY = float(row) * float(p.itemRowHeight);
      else if (row > p.endShowRow)
        p.scrollerY = std::max(float(row + 1) * float(p.itemRowHeight) - p.pickerHeight, 0.0f);
      // The scroll area is computed again only after a real change; if neither branch ran, the
      // position is exactly the old one.
      if (p.scrollerY != old) AccountPickerBoxScrollerAreaAndPositon();
    }
  }
  enginePostStyleChange(domId, "", "", scm_pickerRepaint, "subsidiaryComboKbdStep");
  return true;
}

// Returns 0 when there is no highlighted row to commit, 1 when the row was blocked and went to the
// expand way, and 2 when its value was picked.
int32_t TWebHtml::subsidiaryComboKbdCommit(const std::string& domId) {
  std::string kbdVcl;
  {
    std::lock_guard<std::recursive_mutex> g(FPickerLock);
    if (!FPicker.enabled || FPicker.ppit != ppit_combobox || !asciiSameText(FPicker.domBase.ID, domId)) return 0;
    kbdVcl = FPicker.kbdVcl;
  }
  if (kbdVcl.empty()) return 0;
  // The highlight is only an id. If no region is found for it there is no value to pick, and the
  // call gives 0.
  const THtmlVcl vcl = regionOf(kbdVcl);
  if (vcl.ID.empty()) return 0;
  const TDom dom = g_domTree.getDomInSnapshot(vcl.domBase.ID, true);
  if (dom.isNull()) return 0;
  if (pickerBlocks(vcl, dom.drawStyle.FInput.onlySelectLeaf)) {
    selfInputListItemClick(vcl.ID);
    return 1;
  }
  {
    // The highlight is dropped only when a value is picked. After an expand it stays, so the next
    // arrow key goes on from the same row.
    std::lock_guard<std::recursive_mutex> g(FPickerLock);
    FPicker.kbdVcl.clear();
  }
  selfInputListItemClick(vcl.ID);
  return 2;
}

void TWebHtml::selfInputIcoItemClickEvent(const std::string& vclID) {
  enginePostStyleChangeByVclID(vclID, "", "", scm_InputIcoItemClick, "TWebHtml.selfInputIcoItemClickEvent");
}

void TWebHtml::selfInputIcoButtonClick(const std::string& vclID) {
  const THtmlVcl vcl = regionOf(vclID);
  if (vcl.ID.empty()) return;
  const std::string& domID = vcl.domBase.ID;
  // The button's kind is read from its region id: a "_input_closeico" clears the input, a
  // "_file_icobutton" opens a file dialog, and other ids do nothing.
  if (containsText(vclID, "_input_closeico")) {
    enginePostStyleChange(domID, "", "", scm_setInputValueAndReSetVcl, "TWebHtml.selfInputIcoButtonClick clear");
    if (clicks().editSetText) clicks().editSetText("");
    if (clicks().editSetFocusAndNotCallEvent) clicks().editSetFocusAndNotCallEvent();
    // The clearing is only posted above, so a "cleardata" handler that reads the snapshot may
    // still find the old value there.
    fireDomEvent(*this, g_domTree.getDomInSnapshot(domID, true), "cleardata", "");
    return;
  }
  if (!containsText(vclID, "_file_icobutton")) return;
  const TDom dom = g_domTree.getDomInSnapshot(domID, true);
  if (dom.isNull()) return;
  const std::string& type = dom.drawStyle.FInput.file_type;
  const bool save = type == "save";
  if (!save && type != "open") return;
  // The choice yields a temporary string, and binding it to the const reference keeps it alive to
  // the end of the method.
  const std::string& filter =
      dom.drawStyle.FInput.file_filter.empty() ? std::string(kDefaultFileFilter) : dom.drawStyle.FInput.file_filter;
  std::string fileName;
  const std::string& startDir = save ? ConfigIniData.excel_save_dir : ConfigIniData.excel_open_dir;
  // A cancelled dialog or an empty name ends here, before the value, the remembered folder or the
  // page is touched.
  if (!pageFileDialog(save, filter, "", startDir, fileName) || fileName.empty()) return;

  setInputValue(domID, fileName, scm_setInputValue);
  {
    THtmlEditInfo info;
    std::string editVcl;
    // The text goes into the overlay editor only while it edits this very input; otherwise the
    // path would land in another input's editor.
    if (pageOverlayEditState(info, editVcl) && asciiSameText(info.DomBase.ID, domID) && clicks().editSetText)
      clicks().editSetText(fileName);
  }
  // The folder is kept apart for saving and opening: a picked "data/in/a.xls" lets the next dialog
  // of that kind start in "data/in".
  const std::string folder = std::filesystem::path(fileName).parent_path().string();
  (save ? ConfigIniData.excel_save_dir : ConfigIniData.excel_open_dir) = folder;
  // The function is called on the page that is current after the dialog, which need not be this
  // one. Without a current page no call is made.
  if (const auto page = engineCurHtml())
    page->callJavaScriptFunctionByName(save ? "OnSaveFilePicked" : "OnOpenFilePicked", {domID, fileName});
  if (!save && asciiSameText(domID, "begin_file"))
    if (std::shared_ptr<TPageModelGrid> grid = getExcelObj("excel")) grid->OpenExcelFile(fileName);
}

void TWebHtml::setExcelSelectArea(const std::string& vcldownId, const std::string& vclupID) {
  if (vcldownId.empty() || vclupID.empty()) return;
  const THtmlVcl down = regionOf(vcldownId);
  const THtmlVcl up = regionOf(vclupID);
  if (down.vclClassify != hvc_excel_cell || up.vclClassify != hvc_excel_cell) return;
  // A cell region carries its row in value[0] and its column in value[1] as text; text that is no
  // number counts as 0.
  const int32_t downRow = TextToInt32Def(down.value[0], 0), downCol = TextToInt32Def(down.value[1], 0);
  const int32_t upRow = TextToInt32Def(up.value[0], 0), upCol = TextToInt32Def(up.value[1], 0);
  std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel(up);
  if (!grid) return;
  // A drag inside the cell keeps its picker.
  if (downRow != upRow)
    sharedPickerHide();
  else if (downCol != upCol && sharedPickerShowing())
    sharedPickerHide();
  // The grid takes the column before the row: pressing on row 2, column 3 and releasing on row 5,
  // column 4 passes 3, 2, 4, 5.
  grid->setSelectArea(downCol, downRow, upCol, upRow, "setExcelSelectArea");
}

// Runs the function named in the clicked button's text and then closes the alert. Any other region
// id, or a text without "@", runs no function but still closes it.
void TWebHtml::selfAlertClickEvent(const std::string& vclID) {
  const TPageEngineHooks::TOverlays& overlays = PageEngineHooks().overlays;
  TAlert alert = overlays.Alert ? overlays.Alert() : TAlert();
  std::string text;
  if (vclID == "alert_ok")
    text = alert.buttonOkText;
  else if (vclID == "alert_cancel")
    text = alert.buttonCancelClick;
  const std::string fn = alertActionFunction(text);
  if (!fn.empty()) callJavaScriptFunctionByName(fn, {});
  if (overlays.setAlert) {
    // The alert as it is after the function ran, closed.
    alert = overlays.Alert ? overlays.Alert() : alert;
    alert.enable = false;
    overlays.setAlert(alert);
  }
  enginePostStyleChange("", "", "", scm_repaint, "TWebHtml.selfAlertClickEvent");
}

void TWebHtml::selfChildPopBoxCloseClick() {
  enginePostStyleChange("", "", "", scm_closeChildHtml, "TWebHtml.selfChildPopBoxCloseClick");
}
