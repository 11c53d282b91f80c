// Data-table columns seen from outside the grid: look-ups by column number and field name,
// the combobox lists of columns (held by the display lists under the field name), and an
// input's combobox list filled from the grid's data rows.
#include <nlohmann/json.hpp>

#include "page/model/dom_tree.h"
#include "page/model/list_item.h"
#include "page/model/page_hooks.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "sheet/grid/excel.h"

namespace {
const char* const kM7bChannel = "紧凑M7b";

// With no hook installed every text counts as a plain list, so the callers neither discard it nor
// hold it back for an open picker.
bool isListToken(const std::string& text) { return g_pageModelHooks.isM7bToken && g_pageModelHooks.isM7bToken(text); }

bool listShownInPicker(const std::string& key) {
  const auto& shown = g_pageModelHooks.picker.isListShownInPicker;
  return shown && shown(key);
}

// The filter of an input list: a row passes when its field compares with the value.
bool rowPasses(const nlohmann::ordered_json& row, const std::string& key, const std::string& op,
               const std::string& keyValue) {
  // A filter without a field or an operator lets every row through, and so does an operator the
  // chain below does not know.
  if (key.empty() || op.empty()) return true;
  std::string v = getJsonFieldText(&row, key);
  // An absent or null field counts as "0", so key "state" with "=" and "0" accepts a row that has
  // no "state" at all. A field present as an empty string stays empty for "=" and "!=".
  if (v.empty() && (!row.contains(key) || row[key].is_null())) v = "0";
  // Equality compares text, so "01" and "1" differ; the four ordering operators compare integers,
  // so "10" is greater than "9".
  const int32_t a = TextToInt32Def(v, 0), b = TextToInt32Def(keyValue, 0);
  if (op == "=") return v == keyValue;
  if (op == "!=") return v != keyValue;
  if (op == "<") return a < b;
  if (op == "<=") return a <= b;
  if (op == ">") return a > b;
  if (op == ">=") return a >= b;
  return true;
}

void fillListItem(TListItemInfo& item, const nlohmann::ordered_json& row) {
  const auto text = [&row](const char* name) { return getJsonFieldText(&row, name); };
  item.id = layuiRowInt(&row, "id");
  item.text = text("text");
  // The caption falls back from "text" to "name" to "title", while the json fields below keep each
  // raw value: a row with just a name shows that name and leaves jsonText empty.
  if (item.text.empty()) item.text = text("name");
  if (item.text.empty()) item.text = text("title");
  // The floor of 1 lets a row whose level reads as 0 enter the shown list, which takes level 1.
  item.level = std::max(1, layuiRowInt(&row, "level"));
  item.child_count = layuiRowInt(&row, "child_count");
  item.code = text("code");
  item.client_sn = uint64_t(layuiRowClientSn(&row));
  item.user_code = text("user_code");
  item.jsonText = text("text");
  item.jsonName = text("name");
  item.jsonTitle = text("title");
  item.jsonTitleFull = text("title_full");
  item.leftico.name = text("leftico");
  if (item.leftico.name.empty()) item.leftico.name = text("ico");
  item.data = row.dump();
  item.parent_id = 0;
  item.checked = 0;
  item.excepand = false;
}
}  // namespace

// ---- look-ups ----

int32_t TExcel::getLayuiColByFieldName(const std::string& fieldname) {
  // Answers from the published columns, without taking the grid lock here. The result counts from
  // 1; 0 means no match or nothing published, and the first of two equal fields wins.
  const TExcelShownColumns columns = publishedColumns();
  if (!columns) return 0;
  // Fields are compared as written: one with capitals never matches the lowered name.
  const std::string name = asciiLowerCase(TrimBlanks(fieldname));
  for (size_t i = 0; i < columns->size(); ++i)
    if ((*columns)[i].field == name) return int32_t(i + 1);
  return 0;
}

TInputDataType TExcel::getLayuiColDataType(int32_t acol) {
  TExcelShownColumn c;
  return getlayuiCell(acol, c) ? c.datatype : dt_text;
}

std::string TExcel::getLayuiColComboboxButtonIcoStyle(int32_t acol) {
  TExcelShownColumn c;
  return getlayuiCell(acol, c) ? c.combobox_ico : std::string();
}

// ---- column combobox lists ----

void TExcel::SetExcelColComboboxList(const std::string& jsonstr, int32_t acol, int32_t sceneIndex,
                                     const TSytleChangeLink* ec) {
  // Without ec the call just posts its arguments; the run with ec reads them back by position: the
  // column in int32[0], the scene in int32[1], the list in strArr[0].
  if (!ec) return postArgs(scm_setColComboboxListForExcelColIndex, true, true, {acol, sceneIndex}, {jsonstr});
  const std::string& text = ec->strArr[0];
  acol = ec->int32[0];
  TLock g(*this);
  // The column counts from 1: with five columns in use, 5 reads slot 4, while 0 and 6 are refused.
  // The check belongs to this run, since the columns may have changed after the posting.
  const bool valid = acol >= 1 && size_t(acol) <= FLayuiStyle.UseCellList.size() &&
                     acol <= FGrid.getColCountInMain() && FLayuiStyle.UseCellList[size_t(acol - 1)];
  if (!valid) {
    // Dropped: a token's items are released so that its slot does not stay taken.
    if (isListToken(text) && g_pageModelHooks.m7bDiscard) g_pageModelHooks.m7bDiscard(text);
    return;
  }
  const TLayuiCell& column = *FLayuiStyle.UseCellList[size_t(acol - 1)];
  if (isListToken(text) && listShownInPicker(column.field)) {
    // The open picker keeps its items: the list is applied on a pass after it closes.
    TSytleChangeLink again = *ec;
    // A copy goes back to the queue because ec is read-only; its next run starts again at the
    // column check.
    again.runRef = 1;
    post(again);
    WriteLog("m7b delay picker excel col=" + column.field, kM7bChannel, 2);
    return;
  }
  if (g_pageModelHooks.m7bUpdateListItem)
    g_pageModelHooks.m7bUpdateListItem(column.field, text, ec->int32[1], "", "", column.query_field);
  FExcelStyle.b.accountStatus.add(StatusBits({esas_cellTopLeft, esas_cellTop, esas_cellLeft, esas_cellBottomRight}));
}

void TExcel::SetExcelColComboboxList(const std::string& jsonstr, const std::string& listitemKey, int32_t sceneIndex,
                                     const TSytleChangeLink* ec) {
  // The slots differ from the overload by column number: here int32[0] is the scene, and the field
  // name travels in strArr[1].
  if (!ec) return postArgs(scm_setColComboboxListForExcelColFiedName, true, true, {sceneIndex}, {jsonstr, listitemKey});
  const std::string& text = ec->strArr[0];
  const std::string& key = ec->strArr[1];
  TLock g(*this);
  if (isListToken(text) && listShownInPicker(key)) {
    TSytleChangeLink again = *ec;
    again.runRef = 1;
    post(again);
    WriteLog("m7b delay picker excel field=" + key, kM7bChannel, 2);
    return;
  }
  if (g_pageModelHooks.m7bUpdateListItem) g_pageModelHooks.m7bUpdateListItem(key, text, ec->int32[0], "", "", "");
  FExcelStyle.b.accountStatus.add(StatusBits({esas_cellTopLeft, esas_cellTop, esas_cellLeft, esas_cellBottomRight}));
}

// ---- an input's list from the data rows ----

void TExcel::LayuiDataList2InputListItem(const std::string& domID, const std::string& key, const std::string& op,
                                         const std::string& keyvalue, const std::string& defaultValue) {
  TDom* dom = domID.empty() ? nullptr : g_domTree.findDomInTree(domID);
  if (!dom) return;
  std::string matchField = "id", matchValue = defaultValue;
  // The default may name its own field: "Code = 1001" looks for "1001" in "code", while plain "7"
  // is compared with "id". The first "=" splits, so "name=a=b" looks for "a=b".
  if (const size_t eq = defaultValue.find('='); eq != std::string::npos) {
    matchField = asciiLowerCase(TrimBlanks(std::string_view(defaultValue).substr(0, eq)));
    matchValue = std::string(TrimBlanks(std::string_view(defaultValue).substr(eq + 1)));
  }
  const TPageModelHooks& h = g_pageModelHooks;
  if (!h.getOnePointer || !h.clearItemInfoSource) return;
  const std::string listKey = dom->asListKey();
  int32_t selected = 0;
  {
    // Display-list lock inside the grid lock, as everywhere.
    TLock g(*this);
    TDisplayListGuard lists = displayListGuard();
    TListItemInfoList* list = h.findList ? h.findList(listKey) : nullptr;
    if (!list && h.createList) list = h.createList(listKey);
    if (!list) return;
    // Emptied before filling, so a repeated call replaces the items instead of adding to them.
    h.clearItemInfoSource(list);
    for (const TLayuiRow& row : FLayuiStyle.dataList) {
      if (!row || !rowPasses(*row, key, op, keyvalue)) continue;
      TListItemInfo* item = h.getOnePointer();
      if (!item) continue;
      fillListItem(*item, *row);
      // The loop runs on after a match, so with several matching rows the last one is selected.
      if (getJsonFieldText(row.get(), matchField) == matchValue) selected = item->id;
      // The item goes in before its index is taken, because the shown list holds positions in the
      // full list: levels 1, 2, 2, 1 give shown entries 0 and 3.
      list->list.Add(item);
      if (item->level == 1) list->show.Add(list->list.Count() - 1);
    }
    if (h.reUpdateItemChildCount) h.reUpdateItemChildCount(list);
    list->markListChanged();
  }
  // Set after both locks are released, so the element is not changed from inside them; 0 means no
  // row matched and leaves the input as it was.
  if (selected > 0) dom->setInputComboboxValueByID(selected);
}
