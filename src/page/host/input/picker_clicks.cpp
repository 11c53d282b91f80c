// Clicks in the shared picker: choosing a row, toggling a tree node in place, the arrow
// regions, the combobox icon, and the rule that refuses an item with children where only
// leaves may be chosen. Page functions and grid calls run after the picker's lock is let go.
#include <cmath>
#include <nlohmann/json.hpp>

#include "page/engine/web_html.h"
#include "page/host/input/picker.h"
#include "page/host/input/picker_lists.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

using nlohmann::ordered_json;

namespace {

using picker_shared::findPickerList;
using picker_shared::hundredths;
using picker_shared::isSubsidiaryField;
using picker_shared::kChannel;

// Lists count as the same whatever the case of their keys, so "D_Code" and "d_code" match.
bool sameKey(const std::string& a, const std::string& b) { return utf8LowerCase(a) == utf8LowerCase(b); }

// The grid of the picker's element, else the current grid.
std::shared_ptr<TPageModelGrid> pickerGrid(const std::string& domID) {
  std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel("", domID);
  return grid ? grid : pageGridCurExcel();
}

// "name(a,b)" or "name": the name and the arguments (none for an empty argument text).
void splitCall(const std::string& call, size_t open, size_t argsEnd, std::string& name,
               std::vector<std::string>& args) {
  // With open at npos, substr takes the whole text, so a bare name comes back unchanged and
  // without arguments.
  name = call.substr(0, open);
  args.clear();
  if (open == std::string::npos) return;
  // argsEnd is exclusive. For "pick(3,7)" open is 4 and argsEnd 8, so three characters from
  // position 5 are cut out: "3,7".
  const std::string text = call.substr(open + 1, argsEnd - open - 1);
  if (!text.empty()) args = splitAtChar(text, ',');
}

// The two numbers after "_cell_" in a cell region id ("…_cell_<row>_<col>"); 0 when not numbers.
void cellOfRegionId(const std::string& vclID, int32_t& row, int32_t& col) {
  // For "g_cell_3_12" the text after the mark is "3_12", which gives row 3 and column 12. Both are
  // zeroed first, so an id without the mark reads as 0,0, and itemClick rejects that.
  row = col = 0;
  const size_t at = vclID.find("_cell_");
  if (at == std::string::npos) return;
  const std::string rest = vclID.substr(at + 6);
  const size_t sep = rest.find('_');
  row = TextToInt32Def(rest.substr(0, sep), 0);
  if (sep != std::string::npos) col = TextToInt32Def(rest.substr(sep + 1), 0);
}

}  // namespace

// With tag "@click", the text "a|@click-open#1|b" yields "open#1". The painter uses this to take a
// button's action out of a grid column's icon style.
std::string pickTaggedValue(const std::string& text, const std::string& tag) {
  const std::string mark = tag + "-";
  const size_t at = text.find(mark);
  if (at == std::string::npos) return {};
  const size_t from = at + mark.size();
  const size_t bar = text.find('|', from);
  return text.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
}

bool pickerPageHasFunction(const std::string& name) {
  const std::shared_ptr<TPageModelPage> page = pageHostCurHtml();
  if (!page || name.empty()) return false;
  if (auto* web = dynamic_cast<TWebHtml*>(page.get())) {
    // The pin spans the lookup only. The function found is compared with null and must not be
    // carried out of this scope.
    TWebHtml::TRunPin pin(*web);
    return web->getOneFunction(name) != nullptr;
  }
  return page->getOneFunction(name) != nullptr;
}

void pickerCallPageFunction(const std::string& name, const std::vector<std::string>& args) {
  const std::shared_ptr<TPageModelPage> page = pageHostCurHtml();
  if (!page || name.empty()) return;
  // A web page is called by name. For other page kinds the function is looked up first, and a
  // missing one ends the call silently.
  if (auto* web = dynamic_cast<TWebHtml*>(page.get())) {
    web->callJavaScriptFunctionByName(name, args);
    return;
  }
  if (PTFunction function = page->getOneFunction(name)) page->callJavaScriptFunction(function, args);
}

void TPiker::clickDom(const THtmlVcl& vcl) {
  switch (vcl.vclClassify) {
    case hvc_list_item:
      itemClick(vcl);
      break;
    case hvc_list_item_excepand:
      itemExcepand(vcl);
      break;
    case hvc_list_scroller:
      // The arrows queue a wheel step of 30, since a null command makes VScroller post instead of
      // apply. Other scroller regions, such as the thumb, do nothing here.
      if (vcl.ID.find("_scroller_up") != std::string::npos)
        VScroller(30, nullptr);
      else if (vcl.ID.find("_scroller_down") != std::string::npos)
        VScroller(-30, nullptr);
      break;
    case hvc_combobox_ico_button:
      comboboxIcoClick(vcl);
      break;
    default:
      break;
  }
}

void TPiker::itemClick(const THtmlVcl& vcl) {
  if (vcl.ID.empty()) return;
  TPickerOwen owen;
  std::string domID, openerID;
  bool onlyLeaf;
  {
    // The opener's state is copied in one go and the lock dropped, because everything below may
    // call the grid or the page, which must not happen under FLock.
    std::lock_guard<std::recursive_mutex> g(FLock);
    owen = FPickerOwen, domID = FDomId, openerID = FVclID, onlyLeaf = FOnlySelectLeaf;
  }
  // A menu row carries its action in the row's JSON, for example "copy(1,2)". The end passed to
  // splitCall leaves out the final bracket. The menu closes even when there is no action to run.
  if (owen == po_rightPopMenu) {
    const ordered_json row = ordered_json::parse(vcl.value[0], nullptr, false);
    const std::string action = getJsonText(&row, "jsfunction", "");
    if (!action.empty() && pageHostCurHtml()) {
      std::string name;
      std::vector<std::string> args;
      const size_t open = action.find('(');
      splitCall(action, open, action.size() - 1, name, args);
      pickerCallPageFunction(name, args);
    }
    hide();
    return;
  }
  std::shared_ptr<TPageModelGrid> grid = pickerGrid(domID);
  if (!grid || !g_htmlVcls) return;
  // What a chosen row means depends on the region that opened the picker: a grid cell takes the
  // value, while a font button of the grid's tool bar hands the choice to the grid.
  const THtmlVcl opener = g_htmlVcls->getHtmlVcl(openerID);
  if (opener.vclClassify == hvc_excel_cell) {
    int32_t row = 0, col = 0;
    cellOfRegionId(openerID, row, col);
    // Cells count from 1 here, so a zero means that the opener's id held no usable position.
    if (row <= 0 || col <= 0) return;
    // A refused parent item empties the cell, tells the page and then toggles the node, so the
    // click still leads the user towards its children.
    if (tryBlockNonLeafClick(vcl, onlyLeaf)) {
      grid->setCellValue(row, col, "");
      pickerCallPageFunction("onNeedSelectLeafAccount", {std::to_string(row), std::to_string(col)});
      itemExcepand(vcl);
      return;
    }
    // The cell gets the item's whole JSON, not just its text. It is written before the editor
    // loses focus and before the page is told, and the page receives the same JSON.
    grid->setCellValue(row, col, vcl.value[0]);
    if (const auto& loseFocus = PageEngineHooks().input.editLoseFocus) loseFocus();
    pickerCallPageFunction("onCellPickerItemClick", {std::to_string(row), std::to_string(col), vcl.value[0]});
  } else if (opener.vclClassify == hvc_toptool && (openerID.find("_toptool_fontsize") != std::string::npos ||
                                                   openerID.find("_toptool_fontname") != std::string::npos)) {
    grid->TopToolIcoButtonClick(vcl.ID, openerID);
  }
}

// Flips the node's open flag in the shared list, notes where its row stands in the view, then
// queues a picker change with the current query. The rows are not rebuilt here.
void TPiker::itemExcepand(const THtmlVcl& vcl) {
  if (vcl.ID.empty()) return;
  const ordered_json row = ordered_json::parse(vcl.value[0], nullptr, false);
  if (row.is_discarded()) return;
  const int32_t id = getJsonInt(&row, "id", 0);
  const std::string key = getVclListKey(vcl);
  std::lock_guard<std::recursive_mutex> g(FLock);
  PTListItemInfoList list = findPickerList(key);
  if (!list) return;
  bool before = false, after = false;
  int32_t position = -1;
  {
    // This lock nests inside FLock, as the lock order demands, and ends with the block, before the
    // command is posted. The found pointer is not used after it.
    TDisplayListGuard lg = displayListGuard();
    PTListItemInfo found = nullptr;
    for (int32_t i = 0, n = list->list.Count(); i < n && !found; ++i)
      if (PTListItemInfo item = list->itemByIndex(i); item && item->id == id) found = item;
    if (!found) return;
    before = found->excepand;
    found->excepand = !found->excepand;
    after = found->excepand;
    // The show list holds indexes into the item list, so position is a row number among the shown
    // rows, taken before any rebuild. It stays -1 when the node is not shown.
    for (int32_t i = 0, n = list->show.Count(); i < n && position < 0; ++i)
      if (PTListItemInfo item = list->itemByIndex(list->show.GetItem(i)); item && item->id == id) position = i;
  }
  FKeepScrollAnchorId = id;
  // This is the row's distance from the top of the view: row 7 at height 30 with scrollerY 150
  // gives 210 - 150 = 60. A hidden row or an unset row height gives 0.
  FKeepScrollOffsetInView = position < 0 || itemRowHeight <= 0 ? 0 : float(position) * float(itemRowHeight) - scrollerY;
  FNotInitScrollerY = true;
  WriteLog("凭证下拉展开：是否展开图标=true 节点ID=" + std::to_string(id) + " 翻转前=" + boolText(before) +
               " 翻转后=" + boolText(after) + " 检索串=" + LogData(FQuery_Value) + " anchorShow=" + std::to_string(position) +
               " offsetInView=" + hundredths(FKeepScrollOffsetInView) + " scrollerY=" + hundredths(scrollerY),
           kChannel, 2);
  TSytleChangeLink command;
  command.mode = scm_pickerItemChange;
  command.DomID = FDomId;
  // The query goes along unchanged, so toggling a node does not drop what the user has typed.
  command.strArr[0] = FQuery_Value;  // "凭证下拉展开 enqueue"
  pageHostPostStyleChange(command);
}

// Returns true when the click must be refused, which takes both a leaf-only rule and an item with
// children. It only decides; the caller does the clearing and toggling.
bool TPiker::tryBlockNonLeafClick(const THtmlVcl& vcl, bool onlyLeaf) {
  if (vcl.ID.empty()) return false;
  const std::string key = getVclListKey(vcl);
  std::string listKey, domID;
  bool columnLeaf = false;
  int32_t col = 0;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    listKey = FListKey, domID = FDomId, columnLeaf = FOnlySelectLeaf, col = FLayuiCellCol;
  }
  bool rule = onlyLeaf;
  // The picker's own settings count only if the clicked row belongs to the list that is open; for
  // another list the caller's flag alone decides.
  if (!key.empty() && sameKey(key, listKey)) {
    // The list "d_code" is leaf-only whatever the column says.
    if (!rule) rule = columnLeaf || asciiSameText(listKey, "d_code");
    // The grid column is asked last, and only for a real column number. FLock is already released,
    // as a grid call requires.
    if (!rule && col > 0)
      if (std::shared_ptr<TPageModelGrid> grid = pickerGrid(domID)) {
        TPageModelGrid::TLayuiCell cell;
        rule = grid->getlayuiCell(col, cell) && cell.onlySelectLeaf;
      }
  }
  if (!rule || !vclItemHasChild(vcl)) return false;
  WriteLog("only-select-leaf block id=" + vcl.value[1] + " list=" + key, kChannel, 2);
  return true;
}

// Settles which list a clicked region belongs to. An input's own key comes first if it names a
// known list, then the open key for a grid column, then the element's key, and finally the open
// key, which may be empty.
std::string TPiker::getVclListKey(const THtmlVcl& vcl) {
  TDom dom = vcl.selfDom();
  if (dom.notNull() && asciiSameText(dom.base.LabelName, "input")) {
    const std::string key = dom.asListKey();
    if (findPickerList(key)) return key;
  }
  TPickerOwen owen;
  std::string listKey;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    owen = FPickerOwen, listKey = FListKey;
  }
  if (owen == po_excel && !listKey.empty()) return listKey;
  if (dom.isNull()) return listKey;
  const std::string key = dom.asListKey();
  return findPickerList(key) ? key : listKey;
}

bool TPiker::vclItemHasChild(const THtmlVcl& vcl) {
  if (vcl.ID.empty()) return false;
  // The id comes from value[1], which the painter fills. If that is not a positive number, the
  // "id" in the row's JSON is used.
  int32_t id = TextToInt32Def(vcl.value[1], 0);
  const ordered_json row = ordered_json::parse(vcl.value[0], nullptr, false);
  const ordered_json* jo = row.is_object() ? &row : nullptr;
  if (id <= 0 && jo) id = getJsonInt(jo, "id", 0);
  // The row's JSON is the cheap test and needs no lock. Only when it shows no children is the list
  // itself searched.
  if (jo && getJsonInt(jo, "child_count", 0) > 0) return true;
  if (id <= 0) return false;
  PTListItemInfoList list = findPickerList(getVclListKey(vcl));
  if (!list) return false;
  TDisplayListGuard lg = displayListGuard();
  for (int32_t i = 0, n = list->list.Count(); i < n; ++i) {
    PTListItemInfo item = list->itemByIndex(i);
    // Two signs count: the item's own child_count, or another item naming it as parent. Item 12
    // with child_count 0 still has a child if some item has parent_id 12.
    if (item && ((item->id == id && item->child_count > 0) || item->parent_id == id)) return true;
  }
  return false;
}

void TPiker::comboboxIcoClick(const THtmlVcl& vcl) {
  if (vcl.ID.empty() || !pageHostCurHtml()) return;
  const std::string& domID = vcl.domBase.ID;
  // For a subsidiary field the page's handler replaces the button's own action, which is then not
  // run.
  if (isSubsidiaryField(domID) && pickerPageHasFunction("onSubsidiaryComboboxIcoClick")) {
    pickerCallPageFunction("onSubsidiaryComboboxIcoClick", {domID});
    return;
  }
  const std::string& action = vcl.value[0];
  if (action.empty()) return;
  std::string name;
  std::vector<std::string> args;
  // Button actions have the form "name#args", so "pick#3,7" calls pick with "3" and "7". There is
  // no closing bracket to leave out, hence the full size as the end.
  const size_t hash = action.find('#');
  splitCall(action, hash, action.size(), name, args);
  pickerCallPageFunction(name, args);
}
