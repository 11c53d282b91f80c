/*
 * Carries out the list and input commands on the live element tree: item clicks, hover, filling
 * combobox lists, setting values and scrolling. A command finds its element by id, or through the
 * drawn region whose id it was given, and does nothing when either is gone. Item lists are shared
 * with the drawing, so counts and marks are handled under the display list guard, and picker
 * geometry under FPickerLock. Events of a changed value pass through a per-thread batch, which can
 * hold them back until the outermost batch on that thread fires.
 */
#include "page/engine/commands/list_commands.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <unordered_set>
#include <utility>

#include "page/engine/engine_hooks.h"
#include "page/engine/list_manager.h"
#include "page/engine/list_tokens.h"
#include "page/engine/script/js_calls.h"
#include "page/engine/web_html.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/markup_text.h"
#include "page/model/style_change.h"
#include "platform/dom_cache.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {
constexpr const char* kFillChannel = "document_fill";
constexpr const char* kMultiChannel = "多选下拉框排查";
constexpr const char* kSheetList = "excel_sheet_list";

// Returns a copy of the region; callers test for an empty ID to see that nothing was found.
THtmlVcl regionById(const std::string& vclID) {
  if (!g_htmlVcls || vclID.empty()) return {};
  return g_htmlVcls->getHtmlVcl(vclID);
}

// "id" of an item's JSON text (a number or a numeric text); 0 when there is none.
int32_t itemIdOfJson(const std::string& text) {
  // Parsing is told not to throw: malformed text gives a discarded value, which is no object and
  // so ends in 0.
  const nlohmann::ordered_json jo = nlohmann::ordered_json::parse(text, nullptr, false);
  if (!jo.is_object()) return 0;
  const auto it = jo.find("id");
  if (it == jo.end()) return 0;
  if (it->is_number_integer()) {
    const int64_t v = it->get<int64_t>();
    // The range is tested before narrowing, so an id too large for 32 bits becomes 0 instead of
    // some other item's id.
    return v > INT32_MIN && v < INT32_MAX ? int32_t(v) : 0;
  }
  if (it->is_number()) {
    const double v = it->get<double>();
    // A fraction is cut off: 7.9 gives 7.
    return v > INT32_MIN && v < INT32_MAX ? int32_t(v) : 0;
  }
  if (it->is_string()) return TextToInt32Def(it->get<std::string>(), 0);
  return 0;
}

// Blanks around the number are ignored; text that is not a number gives def.
double numberOr(const std::string& text, double def) {
  double v = 0;
  return TextToFloat(TrimBlanks(text), v) ? v : def;
}

bool isFillDiagId(const std::string& id) { return asciiSameText(id, "d_view_pzz") || asciiSameText(id, "d_sn_1"); }

bool isKnownDataType(TInputDataType type) { return type != dt____checkbegin && type < dt____max; }


// The positive integers among the comma-separated parts, in order.
std::vector<int32_t> positiveIds(const std::string& text) {
  // Order and duplicates are kept: "3,x,0,-2,3" gives 3 and 3.
  std::vector<int32_t> ids;
  for (const std::string& part : splitAtChar(text, ',')) {
    const int32_t id = TextToInt32Def(part, 0);
    if (id > 0) ids.push_back(id);
  }
  return ids;
}

// Takes no lock itself; the caller must hold the display list guard for the walk. When two items
// share an id, the earlier one is returned.
PTListItemInfo firstItemWithId(PTListItemInfoList list, int32_t id) {
  for (PTListItemInfo item : list->list.values())
    if (item && item->id == id) return item;
  return nullptr;
}

// Answers a reference to the thread's own slot, so that a batch can enter and remove itself.
// Events queued on another thread do not land in it.
TInputEventBatch*& collectingBatch() {
  thread_local TInputEventBatch* batch = nullptr;
  return batch;
}

// A failing event is logged and swallowed, so the events held behind it still run.
void runEvent(const std::function<void()>& event) {
  try {
    event();
  } catch (const std::exception& e) {
    WriteLog(std::string("input event failed: ") + e.what(), "脚本解析告警", 2);
  }
}

// The page events of a changed input value, in their order.
void fireValueChanged(TWebHtml& page, const std::string& domID, const std::string& value) {
  // Held events may run later than this call, so they share ownership of a page that is managed by
  // a shared_ptr.
  std::shared_ptr<TWebHtml> keep = page.weak_from_this().lock();
  TWebHtml* at = &page;
  queueInputEvent([keep, at, domID, value] {
    // The element is searched again when the event runs, since it may have left the tree while the
    // event was held; the event is then skipped.
    if (PTDom dom = g_domTree.findDomInTree(domID)) callJavaScriptFunction(*at, dom, "changed", value);
  });
  // The function named after the element comes before the general one, so for d_a
  // OnInputValueChange_d_a runs first.
  queueInputEvent([keep, at, domID, value] { at->callJavaScriptFunctionByName("OnInputValueChange_" + domID, {value}); });
  queueInputEvent([keep, at, domID, value] { at->callJavaScriptFunctionByName("OnInputValueChange", {domID, value}); });
  queueInputEvent([value] { engineEditChanged(value); });
}

// A multi-select value: the marks follow the named items exactly; the ids of the named items
// that the list holds, in the value's order.
std::string checkNamedItems(PTListItemInfoList list, const std::string& value) {
  const std::vector<int32_t> named = positiveIds(value);
  // Holds item pointers, not ids: if two items share an id, only the first one gets the mark.
  std::unordered_set<PTListItemInfo> chosen;
  std::string ids;
  for (int32_t id : named) {
    PTListItemInfo item = firstItemWithId(list, id);
    // Ids the list does not hold are dropped: with items 2, 5 and 8, the value "5,9,2" gives
    // "5,2", marks 2 and 5, and unmarks 8.
    if (!item) continue;
    chosen.insert(item);
    if (!ids.empty()) ids += ',';
    ids += std::to_string(id);
  }
  // Earlier choices go first, so that the drawn marks and the value agree.
  for (PTListItemInfo item : list->list.values())
    if (item) item->checked = chosen.count(item) ? 1 : 0;
  return ids;
}
}  // namespace

// ---- held page events ----

TInputEventBatch::TInputEventBatch() {
  // Only the first batch on a thread collects. One created inside it stays passive, and its events
  // go to the outer batch.
  if (!collectingBatch()) {
    collectingBatch() = this;
    FOuter = true;
    FCollecting = true;
  }
}

// The destructor runs whatever is still held; after an explicit fire nothing is left for it.
TInputEventBatch::~TInputEventBatch() {
  if (FOuter) fire();
}

void TInputEventBatch::fire() {
  // Firing a nested batch has no effect, so the events stay held until the outer one fires.
  if (!FOuter) return;
  if (FCollecting) {
    // Collecting ends before the first event runs; otherwise an event queued by an event would
    // land in a list no longer being read.
    FCollecting = false;
    if (collectingBatch() == this) collectingBatch() = nullptr;
  }
  // An event may fire further events: they run at once now.
  std::vector<std::function<void()>> events;
  // The events are moved out first, so a second fire, even one called from an event, cannot run
  // them again.
  events.swap(FEvents);
  for (const auto& event : events) runEvent(event);
}

void queueInputEvent(std::function<void()> event) {
  // Without a batch the event runs at once on the calling thread, and an exception from it reaches
  // the caller instead of the log.
  if (TInputEventBatch* batch = collectingBatch()) {
    batch->FEvents.push_back(std::move(event));
    return;
  }
  event();
}

// ---- list clicks and hover ----

void SCMListItemExcapendClick(TWebHtml& page, const std::string& vclID) {
  const THtmlVcl vcl = regionById(vclID);
  if (vcl.ID.empty()) return;
  // The region of a list item carries that item's JSON in value[0].
  const int32_t id = itemIdOfJson(vcl.value[0]);
  PTDom dom = g_domTree.findDomInTree(vcl.domBase.ID);
  if (!dom) return;
  // The item opens or closes before the picker's box is worked out, so the box is computed from
  // the changed list. The tips follow once the lock is released.
  dom->listItemExcepandByID(id);
  {
    std::lock_guard<std::recursive_mutex> g(page.FPickerLock);
    page.AccountPickerBoxAreaAndPositon(true);
  }
  page.reaccountTipsForList(dom->base.ID);
}

bool SCMDomMouseOver(TWebHtml& page, const TSytleChangeLink& data) {
  (void)page;
  const int32_t slot = data.int32[1];
  // The slot comes with the command and is used as an array index, so anything outside 0 to
  // kDomCacheDrawCount - 1 is refused.
  if (slot < 0 || slot >= kDomCacheDrawCount) return false;
  THtmlVcl vcl = regionById(data.strArr[0]);
  if (vcl.ID.empty()) return false;
  vcl.mouse_over_status = TDomMouseOverStaus(data.int32[0]);
  // The changed copy goes into the draw cache of that slot; the region held by g_htmlVcls is not
  // touched here.
  g_domCacheDraw[slot].addOrSetValueForPaintVcl(vcl);
  return vcl.vclClassify == hvc_alert_button;
}

void SCMListItemCheckClick(TWebHtml& page, const std::string& vclID) {
  (void)page;
  const THtmlVcl vcl = regionById(vclID);
  if (vcl.ID.empty()) return;
  const int32_t id = itemIdOfJson(vcl.value[0]);
  if (PTDom dom = g_domTree.findDomInTree(vcl.domBase.ID)) dom->listItemCheckByID(id);
}

// ---- combobox lists ----

namespace {

// A list that exists but has no items answers false, the same as a missing one.
bool listHasItems(const std::string& key) {
  const PTListItemInfoList list = ListItemManager().findList(key);
  if (!list) return false;
  TDisplayListGuard g = displayListGuard();
  return list->list.Count() > 0;
}

}  // namespace

void SCMSetInputComboboxListItemByJsonListString(TWebHtml& page, const std::string& DomID, const std::string& json,
                                                 const std::string& defaultID) {
  (void)page;
  // The text is either a token for a list parsed earlier or the JSON itself. Only a token can be
  // delayed, and only a token has a parsed list to discard.
  const bool token = isM7bToken(json);
  const std::string jsonLen = std::to_string(utf8Length(json));
  PTDom dom = g_domTree.findDomInTree(DomID);
  if (!dom) {
    if (isFillDiagId(DomID))
      WriteLog("SCMSetInputComboboxListItem " + DomID + " DOM=nil jsonLen=" + jsonLen + " json=" + utf8Copy(json, 0, 160),
               kFillChannel, 2);
    // The parsed list of a token must not outlive its element.
    if (token) m7bDiscard(json);
    return;
  }
  // Receiving a list makes the element a combobox, whatever its type was. This comes before the
  // key is asked for and the value is set.
  dom->base.FInputDataType = dt_combobox;
  const std::string key = dom->asListKey();
  if (token && engineIsListShownInPicker(key) && listHasItems(key)) {
    // The list on screen is not replaced under the picker: the same command, one cycle later.
    // A picker opened before the list came shows nothing to keep, and would hold it back for
    // as long as it stays open: that list is filled at once.
    TSytleChangeLink again;
    again.mode = scm_SetInputComboboxListItemByJsonListString;
    again.DomID = DomID;
    again.value = json;
    again.strArr[0] = defaultID;
    again.runRef = 1;
    enginePostStyleChangeLink(again);
    WriteLog("m7b delay picker key=" + key, "紧凑M7b", 2);
    return;
  }
  // Without a list the command ends here, with the old value kept and no script told.
  PTListItemInfoList list = m7bUpdateListItem(key, json, 0, "", "", "");
  if (!list) return;
  if (!token && asciiSameText(DomID, "d_department")) ListItemManager().reUpdateItemChildCount(list);

  int32_t listCount = 0;
  if (dom->drawStyle.FInput.item_multiple) {
    // The ids are stored as given, even those the new list does not hold; only items found in the
    // list get a mark.
    dom->base.FInputValueComboboxListItemIDs = defaultID;
    if (dom->base.ID == kSheetList)
      WriteLog("TWebHtml.SCMSetInputComboboxListItemByJsonListString  " + defaultID, kMultiChannel, 2);
    // The marks and the change notice are made under one guard, so the drawing does not meet a
    // half-marked list.
    TDisplayListGuard g = displayListGuard();
    if (!defaultID.empty())
      for (int32_t id : positiveIds(defaultID))
        if (PTListItemInfo item = firstItemWithId(list, id)) item->checked = 1;
    list->markListChanged();
  } else {
    int32_t id = TextToInt32Def(defaultID, 0);
    // The first positive id wins: the given default, then the stored item id, then the input's own
    // value. With default "" , no stored id and the value "7", item 7 is chosen.
    if (id <= 0) id = TextToInt32Def(dom->base.FInputValueComboboxListItemIDs, 0);
    if (id <= 0) id = TextToInt32Def(dom->base.FInputValue, 0);
    // If none of the three gives a positive id, no item is chosen and the input keeps its value.
    if (id > 0) dom->setInputComboboxValueByID(id);
    if (isFillDiagId(DomID)) {
      {
        TDisplayListGuard g = displayListGuard();
        listCount = list->list.Count();
      }
      WriteLog("SCMSetInputComboboxListItem " + DomID + " default=" + defaultID + " useId=" + std::to_string(id) +
                   " jsonLen=" + jsonLen + " listCount=" + std::to_string(listCount) + " key=" + key +
                   " keepEmpty=" + (id <= 0 ? "True" : "False") + " val=" + utf8Copy(dom->base.FInputValue, 0, 80) +
                   " json=" + utf8Copy(json, 0, 160),
               kFillChannel, 2);
    }
  }
  // The layout follows the marks and the chosen value, and runs outside the guard taken above.
  dom->accountListStyle("SCMSetInputComboboxListItemByJsonListString");
  if (asciiSameText(DomID, "d_view_pzz")) {
    int32_t shown = 0;
    {
      TDisplayListGuard g = displayListGuard();
      listCount = list->list.Count();
      shown = list->show.Count();
    }
    WriteLog("SCMSetInputComboboxListItem d_view_pzz afterShow key=" + key + " listCount=" + std::to_string(listCount) +
                 " showCount=" + std::to_string(shown) + " itemH=" + std::to_string(dom->drawStyle.FList.itemHeight) +
                 " itemW=" + FloatToText15(dom->drawStyle.FInput.item_width) +
                 " fmt=" + dom->drawStyle.FInput.item_format,
             kFillChannel, 2);
  }
  // Told last, when list, value and layout are in place. A delayed command does not get here until
  // it runs again.
  engineCallJavaScript("OnInputListSetDone", {DomID});
}

void SCMInputAllComboboxItemCheck(TWebHtml& page, const std::string& DomID, const std::string& checkFlag) {
  (void)page;
  PTDom dom = g_domTree.findDomInTree(DomID);
  // Checking all items has a meaning only for a multi-select list; other inputs are left as they
  // are.
  if (!dom || !dom->drawStyle.FInput.item_multiple) return;
  // "0", an empty text or one that is not a number clears the marks; any other number sets them.
  dom->listItemCheckAll(TextToInt32Def(checkFlag, 0) != 0);
  dom->accountListStyle("SCMInputAllComboboxItemCheck");
}

void SCMSetInputComboboxListItemByDataList(TWebHtml& page, const std::string& domID, const std::string& key,
                                           const std::string& value) {
  PTDom dom = g_domTree.findDomInTree(domID);
  // Unlike the JSON command, this one does not turn the element into a combobox; it must be one
  // already.
  if (!dom || dom->base.FInputDataType != dt_combobox) return;
  // The page's own grid is preferred, and the current grid serves when the page has none.
  std::shared_ptr<TPageModelGrid> grid = page.getExcelByDomID("");
  if (!grid) grid = pageGridCurExcel();
  const std::vector<std::string> parts = splitAtChar(value, '|');
  // The value must have exactly three parts, as in "a|b|c". With any other number the items stay
  // as they are and only the layout is redone.
  if (grid && parts.size() == 3) grid->LayuiDataList2InputListItem(dom->base.ID, key, parts[0], parts[1], parts[2]);
  dom->accountListStyle("SCMSetInputComboboxListItemByDataList");
}

// ---- input values ----

void SCMSetInputValue(TWebHtml& page, const std::string& domID, const std::string& value, bool& showOrHideClearIco) {
  // Cleared first, so each early return reports no change to the clear icon.
  showOrHideClearIco = false;
  PTDom dom = g_domTree.findDomInTree(domID);
  if (!dom || dom->base.LabelName != "input") return;
  const std::string old = dom->base.FInputValue;
  // A reference, so the type found below is stored in the element and also decides the branch
  // taken.
  TInputDataType& type = dom->base.FInputDataType;
  // Text may be no more than a default, so the data-type style is read again. With no style, or a
  // word that is not recognised, the type is text.
  if (type == dt_text || !isKnownDataType(type)) {
    std::string word = dom->getStyleInTree("data-type", "", false);
    if (word.empty()) word = "text";
    if (!InputDataTypeFromWord(word, type)) type = dt_text;
  }

  if (isDateDataType(type)) {
    dom->assignedDateTime(value);
  } else if (type == dt_combobox) {
    PTListItemInfoList list = dom->listOfDom();
    int32_t count = 0;
    if (list) {
      TDisplayListGuard g = displayListGuard();
      count = list->list.Count();
    }
    // A list with items is left alone; only when there are none is one built from the style text,
    // so that the value has something to select from.
    if (count == 0) {
      const std::string itemText = dom->getStyleInTree("list-item-text", "", false);
      if (!itemText.empty()) {
        list = ListItemManager().UpdateListItemByStyleString(dom->base.ID, dom->asListKey(), itemText);
        dom->accountListStyle("TDom.setListItemByStyleString");
        if (list) {
          TDisplayListGuard g = displayListGuard();
          count = list->list.Count();
        }
      }
    }
    if (list && count > 0) {
      // A value in braces is an item's JSON, so {"id":7} selects item 7. The length is tested
      // first because front and back need a text that is not empty.
      if (utf8Length(value) > 2 && value.front() == '{' && value.back() == '}') {
        dom->setInputComboboxValueByID(itemIdOfJson(value));
      } else if (dom->drawStyle.FInput.item_multiple) {
        std::string ids;
        {
          // The guard is taken here because checkNamedItems walks and marks the items without one.
          TDisplayListGuard g = displayListGuard();
          ids = checkNamedItems(list, value);
        }
        dom->base.FInputValueComboboxListItemIDs = ids;
        if (dom->base.ID == kSheetList) WriteLog("TWebHtml.SCMsetInputValue  " + ids, kMultiChannel, 2);
      } else {
        // Text that is not a number is passed on as -1.
        dom->setInputComboboxValueByID(TextToInt32Def(value, -1));
      }
    }
  } else {
    dom->base.FInputValue = value;
    if (!dom->drawStyle.listItemText.empty()) {
      PTListItemInfoList list = dom->listOfDom();
      int32_t count = -1;
      if (list) {
        TDisplayListGuard g = displayListGuard();
        count = list->list.Count();
      }
      if (count == 0)
        ListItemManager().UpdateListItemByStyleString(dom->base.ID, dom->asListKey(), dom->drawStyle.listItemText);
      else
        dom->setInputComboboxValueByID(TextToInt32Def(value, -1));
    }
    // The input editor and the picker's close scripts read values from the snapshot, so the new
    // one is copied there at once. The field is read again because selecting an item above may
    // have changed it.
    g_domTree.patchInputValueToSnapshot(dom->base.ID, dom->base.FInputValue);
  }

  const std::string now = dom->base.FInputValue;
  // An unchanged value ends here, so setting the same text twice runs no page events.
  if (now == old) return;
  // Going from "" to "a" reports true, from "a" to "ab" false, and from "a" to "" true only if the
  // input shows a clear icon.
  showOrHideClearIco = old.empty() || (now.empty() && dom->drawStyle.FInput.showClearIco);
  fireValueChanged(page, dom->base.ID, now);
}

void SCMInputIcoItemClick(TWebHtml& page, const std::string& vclID) {
  const THtmlVcl vcl = regionById(vclID);
  if (vcl.ID.empty()) return;
  const std::string name = vcl.value[0];
  // The drawn region may be older than the tree, so the value is compared here and again with the
  // live element before anything changes.
  if (vcl.domBase.FInputValue == name) return;
  PTDom dom = g_domTree.findDomInTree(vcl.domBase.ID);
  if (!dom || dom->base.FInputValue == name) return;
  dom->base.FInputValue = name;
  // The id is copied, so both calls can use it whatever the first script does to the element.
  const std::string id = dom->base.ID;
  page.callJavaScriptFunctionByName("OnInputValueChange_" + id, {name});
  page.callJavaScriptFunctionByName("OnInputValueChange", {id, name});
}

// ---- scrolling ----

void SCMInputPickerScroller(TWebHtml& page, const std::string& vclID, const std::string& value,
                            const std::string& key) {
  (void)vclID;
  // Held until the scroll area is recomputed, so no other holder of the lock sees the new position
  // with the old area.
  std::lock_guard<std::recursive_mutex> g(page.FPickerLock);
  TPickerPaintInfo& picker = page.FPicker;
  const double current = picker.scrollerY;
  // "abs" sets the position; otherwise two thirds of the value are subtracted, so at 200 a value
  // of 120 gives 120 and a negative value moves further down. Text that is not a number keeps the
  // position in both cases.
  double pos = asciiSameText(key, "abs") ? numberOr(value, current) : current - numberOr(value, 0) * 2 / 3;
  pos = std::max(pos, 0.0);
  // The end is reached when the last of the content is in view: content of 500 in a picker of 300
  // stops at 200.
  pos = std::min(pos, double(picker.Maxheight) - double(picker.pickerHeight));
  // Compared after narrowing to float, so a difference lost in storing does not count as a move.
  if (float(pos) == picker.scrollerY) return;
  picker.scrollerY = float(pos);
  page.AccountPickerBoxScrollerAreaAndPositon();
}

void SCMOverflowScroll(TWebHtml& page, const std::string& domID, const std::string& value, const std::string& key) {
  (void)page;
  PTDom dom = g_domTree.findDomInTree(domID);
  if (!dom) return;
  // A negative offset or text that is not a number scrolls back to the start.
  const float offset = float(std::max(numberOr(value, 0), 0.0));
  TDomStyleData& st = dom->drawStyle.domdata;
  // Any key other than "x" means the vertical direction. The offset is capped at the element's
  // stored maximum for that direction.
  if (asciiSameText(key, "x"))
    st.overflow_x_value = std::min(offset, st.overflow_x_maxScrollLeft);
  else
    st.overflow_y_value = std::min(offset, st.overflow_y_maxScrollTop);
}

void SCMListScroller(TWebHtml& page, const std::string& domID, const std::string& vclID, const std::string& value,
                     const std::string& key) {
  std::string id = domID;
  // A given element id is used directly; the region is needed only without one, and must then
  // belong to a list or timeline.
  if (id.empty()) {
    const THtmlVcl vcl = regionById(vclID);
    if (vcl.ID.empty() || !isListOrTimelineLabel(vcl.domBase.LabelName)) return;
    id = vcl.domBase.ID;
  }
  PTDom dom = g_domTree.findDomInTree(id);
  if (!dom || !isListOrTimelineLabel(dom->base.LabelName)) return;
  PTListItemInfoList list = dom->listOfDom();
  if (!list) return;
  int32_t shown = 0;
  {
    TDisplayListGuard g = displayListGuard();
    // Rows are counted in show, not in list, so only the items on display add to the height.
    shown = list->show.Count();
  }
  const double itemHeight = dom->drawStyle.FList.itemHeight;
  // The furthest offset: 50 rows of 30 in an area of 410 give 1090, and a list shorter than its
  // area gives 0.
  const double largest = std::max(shown * itemHeight - double(dom->drawStyle.FWorkArea.height), 0.0);
  TScrollerInfo& scroll = dom->base.FScrollerInfo;
  double offset = 0;
  // "abs" takes the value as the offset, with 0 for text that is not a number. Otherwise two
  // thirds are subtracted, so 90 and a value of 30 give 70. Both are held between 0 and the
  // furthest offset.
  if (asciiSameText(key, "abs"))
    offset = std::clamp(numberOr(value, 0), 0.0, largest);
  else
    offset = std::min(std::max(scroll.FList_ScorllerY - numberOr(value, 0) * 2 / 3, 0.0), largest);
  // The stored position is a whole number, so the offset is rounded before the comparison; a move
  // of less than half a unit leaves the first row unchanged.
  const int32_t rounded = int32_t(std::lround(offset));
  if (rounded != scroll.FList_ScorllerY) {
    scroll.FList_ScorllerY = std::max(rounded, 0);
    // The loop below finds the row, and the list's end then overrides it. With 50 rows of 30 and a
    // furthest offset of 1090 the loop gives 36, but 1090 / 30 rounded up gives 37, from where the
    // last 13 rows need 390 of the 410.
    scroll.FList_ShowBeginRow = 0;
    // Both ends of a row count as inside and the first match wins, so with a height of 30 the
    // offset 60 gives row 1 and 61 gives row 2.
    for (int32_t i = 0; i < shown; ++i)
      if (itemHeight * i <= scroll.FList_ScorllerY && scroll.FList_ScorllerY <= itemHeight * (i + 1)) {
        scroll.FList_ShowBeginRow = i;
        break;
      }
    // Rows are drawn whole from the first shown one: at the end of the list that is the row from
    // which the rest fits, or the last row would stay cut off however far the user scrolls.
    if (largest > 0 && itemHeight > 0 && scroll.FList_ScorllerY >= int32_t(std::floor(largest)))
      scroll.FList_ShowBeginRow = std::clamp(int32_t(std::ceil(largest / itemHeight - 1e-9)), 0, std::max(shown - 1, 0));
  }
  WriteLog("滚动发生  " + scroll.asString(), "list滚动调试", 2);
  // The tips are worked out again even when the position did not change.
  page.reaccountTipsForList(dom->base.ID);
}
