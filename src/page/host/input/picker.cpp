// The shared drop-down picker: opening and closing, the two filters, the box geometry, the
// scrolling and the keyboard highlight.
#include "page/host/input/picker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "cache/code_levels.h"
#include "page/engine/web_html.h"
#include "page/host/input/picker_lists.h"
#include "page/model/dom_tree.h"
#include "page/model/font_ico.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "page/model/text_fit.h"
#include "platform/dom_cache.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/number_text.h"
#include "runtime/profiling.h"
#include "runtime/strings.h"
#include "runtime/switches.h"
#include "runtime/utf.h"

namespace {

// Index of the picker's entry in g_domCacheDraw, whose list of partial repaints is cleared when
// the visible rows may change.
constexpr int kPickerSlot = 13;
using picker_shared::findPickerList;
using picker_shared::hundredths;
using picker_shared::kChannel;

// Null before initPicker and after finalizePicker, so callers of Picker() must test the result.
std::unique_ptr<TPiker> g_piker;

// Copies the pointers, not the items, so flags set through the vector land on the shared items.
// The callers hold the display-list guard; a negative count gives an empty vector.
std::vector<PTListItemInfo> itemsOf(TListItemInfoList& list) {
  std::vector<PTListItemInfo> items(size_t(std::max(list.list.Count(), 0)));
  for (size_t i = 0; i < items.size(); ++i) items[i] = list.list.GetItem(int32_t(i));
  return items;
}

std::vector<int32_t> showOf(TListItemInfoList& list) {
  std::vector<int32_t> show(size_t(std::max(list.show.Count(), 0)));
  for (size_t i = 0; i < show.size(); ++i) show[i] = list.show.GetItem(int32_t(i));
  return show;
}

// Replaces the visible rows, given as item indices. The caller holds the display-list guard.
void setShow(TListItemInfoList& list, const std::vector<int32_t>& show) {
  list.show.SetCount(0);
  for (int32_t i : show) list.show.Add(i);
}

// A code piece must begin with the query, while the memo may contain it anywhere. With queryCode
// "1001|cash", the query "ca" matches and "01" matches only through the memo. A memo of just "|"
// counts as empty. Comparison is by bytes, and the query arrives already in lower case.
bool itemMatches(const TListItemInfo& item, const std::string& query) {
  if (!item.queryCode.empty())
    for (const std::string& piece : splitAtChar(item.queryCode, '|'))
      if (piece.compare(0, query.size(), query) == 0) return true;
  return !item.queryMemo.empty() && item.queryMemo != "|" && item.queryMemo.find(query) != std::string::npos;
}

// The rows a query marked shown (bit 2) in list order; the first that matched itself (bit 1)
// becomes the highlight.
void showMarked(const std::vector<PTListItemInfo>& items, std::vector<int32_t>& show, int32_t& showIndex) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (!(items[i]->_flag & 2)) continue;
    // showIndex is a position in show, not an item index: if item 4 is kept as a parent and item 7
    // matched, show is {4, 7} and the highlight is 1.
    if (showIndex < 0 && (items[i]->_flag & 1)) showIndex = int32_t(show.size());
    show.push_back(int32_t(i));
  }
}

void postPickerCommand(TSytleChangeLink command) { pageHostPostStyleChange(command); }

}  // namespace

namespace picker_shared {

std::string hundredths(double v) { return FloatToText15(std::round(v * 100) / 100); }

// The exact key wins over its lower-case form. An empty key gives null, which the callers treat as
// no open list.
PTListItemInfoList findPickerList(const std::string& key) {
  if (key.empty()) return nullptr;
  TListItemManager& manager = ListItemManager();
  PTListItemInfoList list = manager.findList(key);
  return list ? list : manager.findList(utf8LowerCase(key));
}

bool isSubsidiaryField(const std::string& id) {
  static const char* const kFields[] = {"d_cash_item_id", "d_department", "d_person",
                                        "d_supplier",     "d_coustomer",  "d_fa_ledger"};
  for (const char* f : kFields)
    if (asciiSameText(id, f)) return true;
  return id.compare(0, 6, "d_dim_") == 0;
}

}  // namespace picker_shared

TPiker* Picker() { return g_piker.get(); }
void initPicker() {
  // A repeated call keeps the existing picker and its state.
  if (!g_piker) g_piker = std::make_unique<TPiker>();
}
void finalizePicker() { g_piker.reset(); }

TPiker::TPiker() { FQFieldArray.clear(); }

// The open key has its own small lock, so holdsList can answer without waiting for FLock, which is
// held through a whole filter run. It must be set whenever FListKey changes, or the two disagree
// on which list is open.
void TPiker::setOpenKey(const std::string& key) {
  std::lock_guard<std::mutex> g(FOpenKeyLock);
  FOpenKey = utf8LowerCase(key);
}

void TPiker::addStatus(TStyleAccountStatus status) {
  if (FHooks.addAccountStatus) FHooks.addAccountStatus(status);
}

bool TPiker::holdsList(const std::string& listkey) {
  if (listkey.empty()) return false;
  std::lock_guard<std::mutex> g(FOpenKeyLock);
  return !FOpenKey.empty() && FOpenKey == utf8LowerCase(listkey);
}

bool isListShownInPicker(const std::string& listkey) {
  if (listkey.empty()) return false;
  if (TPiker* picker = Picker(); picker && picker->holdsList(listkey)) return true;
  const std::shared_ptr<TWebHtml> page = engineCurHtml();
  if (!page) return false;
  std::string id;
  {
    // Only the id is copied under the page's picker lock, which is released again before the
    // element tree is searched.
    std::lock_guard<std::recursive_mutex> g(page->FPickerLock);
    if (!page->FPicker.enabled || page->FPicker.ppit != ppit_combobox) return false;
    id = page->FPicker.domBase.ID;
  }
  PTDom dom = g_domTree.findDomInTree(id);
  return dom && utf8LowerCase(dom->asListKey()) == utf8LowerCase(listkey);
}

// ---- opening and closing ----

void TPiker::layuiEnableComboboxInUser(const std::string& domID, const std::string& vclID, int32_t layuiCellCol) {
  // Opens nothing itself: the cell is packed into a command and posted.
  TSytleChangeLink command;
  command.mode = scm_layuiEnableCombobox;
  command.DomID = domID;
  command.VclID = vclID;
  command.int32[0] = layuiCellCol;
  std::lock_guard<std::recursive_mutex> g(FLock);
  postPickerCommand(command);
}

TPiker::TCellRegion TPiker::fetchCellRegion() {
  std::string vclID;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (FPickerOwen != po_excel) return {};
    // Only the id is read under FLock; the area is fetched after its release. Callers therefore
    // take the region before they lock. For an owner other than po_excel the region stays not
    // found.
    vclID = FVclID;
  }
  TCellRegion cell;
  if (g_htmlVcls && !vclID.empty()) {
    const THtmlVcl vcl = g_htmlVcls->getHtmlVcl(vclID);
    cell.found = !vcl.ID.empty();
    cell.area = vcl.area;
  }
  return cell;
}

void TPiker::layuiEnableComboboxInLink(const std::string& domID, const std::string& vclID, int32_t layuiCellCol,
                                       TPickerOwen PickerOwen, const std::string& listkey, int32_t x, int32_t y) {
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    // Stored before the checks, so the position changes even if nothing opens. Only the
    // right-click menu is placed by it.
    FMouseX = x, FMouseY = y;
  }
  if (PickerOwen == po_rightPopMenu) {
    const std::string key = listkey.empty() ? vclID : listkey;
    std::lock_guard<std::recursive_mutex> g(FLock);
    // Tested before the fields change, so an unknown key leaves the open picker as it was.
    if (!findPickerList(key)) return;
    FPickerOwen = po_rightPopMenu;
    FListKey = key;
    FDomId = domID;
    FVclID = vclID;
    FLayuiCellCol = 0;
    FOnlySelectLeaf = false;
    FPickerStyle = ps_combobox;
    setOpenKey(key);
    scrollerY = 0;
    beginShowRow = 0;
    item_format = "[text]";
    // With no query field, AccountShowLitInLink ignores any query text and shows the tree view.
    FQuery_field.clear();
    FQuery_Value.clear();
    FPicker_tree_code_style.clear();
    // A menu is placed by the mouse, so an empty region is enough.
    AccountShowLitInLink("", TCellRegion());
    return;
  }
  // The grid is asked before the picker's lock is taken.
  std::shared_ptr<TPageModelGrid> grid = pageGridCurExcel();
  if (!grid || layuiCellCol <= 0) return;
  TPageModelGrid::TLayuiCell column;
  if (!grid->getlayuiCell(layuiCellCol, column)) return;
  const std::string treeFormat = grid->treeCodeFormat();
  // Read here and not through fetchCellRegion, which would answer from FPickerOwen and FVclID of
  // the previous opening.
  TCellRegion cell;
  if (g_htmlVcls && !vclID.empty()) {
    const THtmlVcl vcl = g_htmlVcls->getHtmlVcl(vclID);
    cell.found = !vcl.ID.empty();
    cell.area = vcl.area;
  }
  PTDom dom = g_domTree.findDomInTree(domID);
  if (!dom) return;
  const std::string tag = dom->base.LabelName;
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (asciiSameText(tag, "input"))
    FPickerOwen = po_input;
  else if (asciiSameText(tag, "excel"))
    FPickerOwen = po_excel;
  else
    return;
  // The former key goes before the lookup: if the column has no list, the return below leaves the
  // picker without one instead of still naming the old list.
  FListKey.clear();
  setOpenKey("");
  PTListItemInfoList list = findPickerList(column.field);
  if (!list) return;
  FListKey = column.field;
  FDomId = domID;
  FVclID = vclID;
  FLayuiCellCol = layuiCellCol;
  FOnlySelectLeaf = column.onlySelectLeaf;
  WriteLog("only-select-leaf open field=" + column.field + " col=" + std::to_string(layuiCellCol) +
               " flag=" + boolText(column.onlySelectLeaf),
           kChannel, 2);
  FPickerStyle = ps_combobox;
  setOpenKey(FListKey);
  scrollerY = 0;
  beginShowRow = 0;
  item_format = column.itemformat;
  FQuery_field = column.query_field;
  FPicker_tree_code_style = treeFormat;
  // The search texts are prepared for this column's query fields before the first filter run.
  ListItemManager().ensureQueryCache(list, FQuery_field);
  FQuery_Value.clear();
  AccountShowLitInLink("", cell);
}

void TPiker::hide() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // FPickerStyle tells whether the picker is open, so a second hide posts no further command.
  if (FPickerStyle == ps_none) return;
  FPickerStyle = ps_none;
  TSytleChangeLink command;
  command.mode = scm_pickerOpenOrClose;
  command.DomID = FDomId;
  postPickerCommand(command);
  FLayuiCellCol = 0;
  FOnlySelectLeaf = false;
  FShowing = false;
  FListKey.clear();
  setOpenKey("");
}

void TPiker::checkNeedHideThenHide(const THtmlVcl& vcl) {
  const THtmlVclClassify kind = vcl.vclClassify;
  // These kinds belong to the list itself, so using them must not close it.
  if (kind == hvc_list_item_check || kind == hvc_list_item_excepand || kind == hvc_list_scroller) return;
  {
    // The block ends the lock before the grid is asked, the same order as when opening.
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (FPickerOwen != po_excel) return;
  }
  if (kind == hvc_excel_cell) {
    std::shared_ptr<TPageModelGrid> grid = pageGridCurExcel();
    // A cell closes the picker only in such a table and only while the grid's row lies in the
    // header: with one header row, row 1 closes it and row 2 leaves it open.
    if (!grid || !grid->GetisLayuiTale() || grid->getLayuiHeaderRowCount() < grid->Getrow()) return;
  }
  hide();
}

// ---- filtering ----

void TPiker::filterByAncestorIndex(TListItemInfoList& list, const std::string& query) {
  TDisplayListGuard g = displayListGuard();
  // Must run before ancestorIdx is read, under the same guard, so the index fits the items copied
  // below.
  ListItemManager().ensureAncestorIndex(&list, FPicker_tree_code_style);
  const std::vector<PTListItemInfo> items = itemsOf(list);
  const auto& ancestors = list.ancestorIdx;
  std::vector<int32_t> show;
  FShowIndex = -1;
  if (query.empty()) {
    for (size_t i = 0; i < items.size(); ++i) {
      bool shown = true;
      // Top-level items are shown without a look at ancestors, and the size test covers items the
      // index does not reach.
      if (items[i]->level > 1 && i < ancestors.size())
        for (int32_t a : ancestors[i])
          if (!items[size_t(a)]->excepand) {
            shown = false;
            break;
          }
      if (shown) show.push_back(int32_t(i));
    }
  } else {
    // The flags live on the shared items and would otherwise still carry the marks of the previous
    // query.
    for (PTListItemInfo item : items) item->_flag = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      if (!itemMatches(*items[i], query)) continue;
      items[i]->_flag |= 3;
      if (items[i]->level > 1 && i < ancestors.size())
        for (int32_t a : ancestors[i]) items[size_t(a)]->_flag |= 2;
    }
    showMarked(items, show, FShowIndex);
  }
  setShow(list, show);
}

// Walks back from each item to the start of the list for its ancestors: quadratic, kept as
// the reference the index variant is checked against.
void TPiker::filterByScan(TListItemInfoList& list, const std::string& query) {
  TDisplayListGuard g = displayListGuard();
  const std::vector<PTListItemInfo> items = itemsOf(list);
  const std::string& format = FPicker_tree_code_style;
  std::vector<int32_t> show;
  FShowIndex = -1;
  if (query.empty()) {
    for (size_t i = 0; i < items.size(); ++i) {
      bool shown = true;
      // Ancestors are found by comparing codes with earlier items only, so a parent listed after
      // its child is not seen. One collapsed ancestor is enough to hide the item and end the walk.
      if (items[i]->level > 1)
        for (size_t n = i; n-- > 0 && shown;)
          if (!items[n]->excepand && CodeUnderParent(items[i]->code, items[n]->code, true, format)) shown = false;
      if (shown) show.push_back(int32_t(i));
    }
  } else {
    for (PTListItemInfo item : items) item->_flag = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      if (!itemMatches(*items[i], query)) continue;
      items[i]->_flag |= 3;
      if (items[i]->level > 1)
        for (size_t n = i; n-- > 0;)
          if (CodeUnderParent(items[i]->code, items[n]->code, true, format)) items[n]->_flag |= 2;
    }
    showMarked(items, show, FShowIndex);
  }
  setShow(list, show);
}

// Chooses the indexed filter or the scan. While profiling with the index on, the scan runs a
// second time as a check; a difference is only logged, and the indexed result stays in use. The
// time is taken before that check, so it covers the chosen filter alone.
void TPiker::runFilter(TListItemInfoList& list, const std::string& query) {
  const bool profiling = m0Enabled();
  const bool m9 = isM9Enabled();
  const auto started = std::chrono::steady_clock::now();
  if (m9)
    filterByAncestorIndex(list, query);
  else
    filterByScan(list, query);
  if (!profiling) return;
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  m0AddTime(42, uint64_t(micros.count()));
  m0AddCount(43, 1);
  if (!m9) return;
  // Held over the whole check so that no other holder sees the scan's temporary rows. filterByScan
  // takes the guard again, so it must allow nesting.
  TDisplayListGuard g = displayListGuard();
  const std::vector<int32_t> kept = showOf(list);
  // The scan overwrites both show and FShowIndex, so each is saved here and put back at the end.
  const int32_t keptIndex = FShowIndex;
  list.show.SetCount(0);
  filterByScan(list, query);
  const std::vector<int32_t> scan = showOf(list);
  if (kept == scan) {
    WriteLog("m9show match n=" + std::to_string(kept.size()) + " q=" + LogData(query), "紧凑M9", 2);
  } else {
    // For lists of equal length this becomes the first differing position; for different lengths
    // it stays 0.
    size_t first = 0;
    if (kept.size() == scan.size())
      while (first < kept.size() && kept[first] == scan[first]) ++first;
    WriteLog("m9show DIFF n9=" + std::to_string(kept.size()) + " n0=" + std::to_string(scan.size()) +
                 " first=" + std::to_string(first) + " q=" + LogData(query),
             "紧凑M9", 2);
  }
  setShow(list, kept);
  FShowIndex = keptIndex;
}

void TPiker::AccountShowLitInLink(const std::string& querytext) { AccountShowLitInLink(querytext, fetchCellRegion()); }

// Rebuilds the visible list in a fixed order: filter, box, scroll position, rows. The box needs
// the number of filtered rows, and the row range needs the box's height, row height and content
// height. If the list is no longer found, nothing changes.
void TPiker::AccountShowLitInLink(const std::string& querytext, const TCellRegion& cell) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  PTListItemInfoList list = findPickerList(FListKey);
  if (!list) return;
  FQuery_Value = querytext;
  {
    TDisplayListGuard lg = displayListGuard();
    list->show.SetCount(0);
  }
  FShowIndex = -1;
  if (!FQuery_field.empty()) ListItemManager().ensureQueryCache(list, FQuery_field);
  // Without query fields there is nothing to search: the tree view.
  const std::string query = FQuery_field.empty() ? std::string() : utf8LowerCase(querytext);
  runFilter(*list, query);
  accountPickerBox(cell);
  // Keeps one item in place when rows above it appear or vanish. If the item is now at position
  // 12, rows are 30 high and it stood 45 below the top of the view, scrollerY becomes 360 - 45 =
  // 315. An item that is no longer shown leaves scrollerY alone. This has to follow
  // accountPickerBox, which may reset scrollerY.
  if (FKeepScrollAnchorId > 0) {
    int32_t position = -1, shown = 0;
    {
      TDisplayListGuard lg = displayListGuard();
      shown = list->show.Count();
      for (int32_t i = 0; i < shown && position < 0; ++i) {
        PTListItemInfo item = list->itemByIndex(list->show.GetItem(i));
        if (item && item->id == FKeepScrollAnchorId) position = i;
      }
    }
    if (position >= 0 && itemRowHeight > 0)
      scrollerY = float(position) * float(itemRowHeight) - FKeepScrollOffsetInView;
    // The anchor serves once; with the flag cleared, the next accountPickerBox starts from the top
    // again.
    FKeepScrollAnchorId = 0;
    FNotInitScrollerY = false;
    WriteLog("凭证下拉展开：钉住滚动 newShowIdx=" + std::to_string(position) + " scrollerY=" + hundredths(scrollerY) +
                 " showCount=" + std::to_string(shown),
             kChannel, 2);
  }
  accountShowRows();
}

// ---- geometry ----

void TPiker::accountPickerBox() { accountPickerBox(fetchCellRegion()); }

// Sets the position, size, row layout and content height that accountShowRows works from. If the
// element, list, cell or mouse position is missing, it returns and the previous values stay.
void TPiker::accountPickerBox(const TCellRegion& cell) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  PTDom dom = g_domTree.findDomInTree(FDomId);
  PTListItemInfoList list = findPickerList(FListKey);
  if (!dom || !list) return;
  const float sw = pageSurfaceWidth(), sh = pageSurfaceHeight();
  const bool surface = sw > 0 && sh > 0;
  int32_t shown = 0;
  {
    TDisplayListGuard lg = displayListGuard();
    shown = list->show.Count();
  }
  const std::string& tag = dom->base.LabelName;
  // The box below its anchor (an element or a cell), moved above or to the left at the edges.
  auto placeBelow = [&](float left, float top, float anchorHeight) {
    pickerHeight = 200;
    top += anchorHeight;
    // On a surface 800 high, an anchor at 700 with height 30 would put the box at 730 to 930. It
    // moves to 730 - 200 - 30 = 500 and so ends at the anchor's top. The result never goes above
    // 10.
    if (top + 200 > sh - 10) top = std::max(top - 200 - anchorHeight, 10.0f);
    if (left + pickerWidth > sw - 5) left -= pickerWidth;
    pickerLeft = left, pickerTop = top;
  };
  if (FPickerOwen == po_rightPopMenu) {
    if (FMouseX < 0 || FMouseY < 0) return;
    itemRowHeight = 40;
    itemColCount = 1;
    itemRowCount = shown;
    float widest = 0;
    {
      TDisplayListGuard lg = displayListGuard();
      for (int32_t i = 0; i < shown; ++i) {
        PTListItemInfo item = list->itemByIndex(list->show.GetItem(i));
        if (!item) continue;
        float w = 0, h = 0;
        fitTextToWidth(item->text, 12, false, 9999, w, h);
        widest = std::max(widest, w);
      }
    }
    // The text width gets 34 of extra room and at least 140 in total: a widest text of 80 gives
    // 114, raised to 140.
    pickerWidth = std::max(std::round(widest) + 34, 140.0f);
    if (surface) pickerWidth = std::min(pickerWidth, std::max(sw - 20, 140.0f));
    // An empty menu still gets the height of one row.
    const int32_t rows = std::max(itemRowCount, 1);
    pickerHeight = float(rows * 40);
    if (surface && pickerHeight > sh - 20) pickerHeight = std::max(sh - 20, 40.0f);
    // The content height is not cut to the surface: 30 rows on a surface 800 high give a box of
    // 780 and a content of 1200, which makes the menu scroll.
    Maxheight = rows * 40;
    float left = float(FMouseX), top = float(FMouseY);
    if (surface) {
      // Near an edge the menu flips to the other side of the mouse; without a known surface size
      // it stays where it was opened.
      if (top + pickerHeight > sh - 10) top = float(FMouseY) - pickerHeight;
      if (left + pickerWidth > sw - 5) left = float(FMouseX) - pickerWidth;
    }
    pickerLeft = std::max(left, 0.0f), pickerTop = std::max(top, 0.0f);
  } else if (asciiSameText(tag, "input")) {
    const TDomStyleArea& area = dom->drawStyle.FShowArea;
    pickerWidth = dom->drawStyle.FInput.item_width;
    placeBelow(area.left, area.top, area.height);
    if (dom->base.FInputDataType == dt_ico) {
      // A font size of 0 or less counts as 1 and at least one column is used: both divide.
      const float size = dom->drawStyle.FInput.item_font.size > 0 ? dom->drawStyle.FInput.item_font.size : 1;
      itemRowHeight = int32_t(std::ceil(size)) + 3;
      // A width of 300 and a font size of 20 give 280 / 20 = 14 columns, and 100 icons then need
      // (100 + 13) / 14 = 8 rows, rounded up.
      itemColCount = std::max(1, int32_t(std::lround((pickerWidth - 20) / size)));
      const int32_t icons = g_fontIco ? g_fontIco->count() : 0;
      itemRowCount = (icons + itemColCount - 1) / itemColCount;
    } else {
      itemRowHeight = 30;
      itemColCount = 1;
      itemRowCount = shown;
    }
  } else if (asciiSameText(tag, "excel")) {
    if (!cell.found) return;
    pickerWidth = cell.area.width;
    placeBelow(cell.area.left, cell.area.top, cell.area.height);
    if (FPickerStyle == ps_combobox) {
      itemRowHeight = 30;
      itemColCount = 1;
      itemRowCount = shown;
    }
  } else {
    return;
  }
  // Half the box height is added to the rows as blank space: a box of 200 with 20 rows of 30 gives
  // 100 + 600 = 700. A menu has set its own value without it.
  if (FPickerOwen != po_rightPopMenu) Maxheight = int32_t(std::ceil(pickerHeight / 2)) + itemRowCount * itemRowHeight;
  // Filtering again returns to the top unless the flag asks to keep the position.
  if (!FNotInitScrollerY) scrollerY = 0;
}

void TPiker::accountShowRows() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  g_domCacheDraw[kPickerSlot].onlyRepaintVcls.Clear();
  scrollerY = std::max(scrollerY, 0.0f);
  // Negative for a short list: the rows are then still drawn from the top.
  const float bound = float(Maxheight) - pickerHeight * 4 / 3;
  // With a content of 700 and a box of 200 the bound is about 433, so the view ends near 633, just
  // past the last row at 600.
  if (scrollerY > bound) scrollerY = bound;
  // A negative position still shows the box from the top: measured from it, a menu (whose
  // content is exactly the box) would lose its last third of rows.
  const float viewTop = std::max(scrollerY, 0.0f);
  const float h = float(itemRowHeight);
  beginShowRow = 0, endShowRow = 0, beginShowTop = 0, endShowBottom = 0;
  float top = 0;
  // Finds the first row whose bottom reaches the view, then adds rows until the box is filled.
  // With rows of 30, a box of 200 and scrollerY 45, row 1 (30 to 60) is first and row 8, ending at
  // 270, is last if the list is that long. Partly visible rows count; without rows all four values
  // stay 0.
  int32_t row = 0;
  for (; row < itemRowCount; ++row, top += h)
    if (top + h >= viewTop) break;
  if (row < itemRowCount) {
    beginShowRow = row, beginShowTop = top;
    float bottom = top + h;
    while (bottom < viewTop + pickerHeight && row < itemRowCount - 1) ++row, bottom += h;
    endShowRow = row, endShowBottom = bottom;
  }
  needScroller = float(Maxheight) > pickerHeight;
  if (!needScroller || pickerHeight >= float(Maxheight)) {
    scrollerDivHeight = 0, scrollerDivTop = 0;
  } else {
    // The thumb takes the share of the box that the box has of the content: 200 / 700 * 200 is
    // about 57. It is kept at 20 or more so that it can still be grabbed.
    float thumb = pickerHeight / float(std::max(Maxheight, 1)) * pickerHeight;
    thumb = std::min(std::max(thumb, 20.0f), std::max(pickerHeight - 4, 20.0f));
    // Maps the scroll position to the thumb's free travel: about 143 * 250 / 500 = 71 for
    // scrollerY 250. The lower limits keep the division from reaching zero.
    float thumbTop =
        std::max(pickerHeight - thumb, 1.0f) * scrollerY / std::max(float(Maxheight) - pickerHeight, 0.01f);
    thumbTop = std::min(std::max(thumbTop, 0.0f), pickerHeight - thumb);
    scrollerDivHeight = thumb, scrollerDivTop = thumbTop;
  }
  addStatus(esas_pickerShowHide);
}

// ---- scrolling and keyboard ----

void TPiker::VScroller(int32_t WheelDelta, const TSytleChangeLink* ec) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // Without a command the call only posts one carrying the delta; with a command it applies the
  // scroll.
  if (!ec) {
    TSytleChangeLink command;
    command.mode = scm_pickerScroll;
    command.DomID = FDomId;
    command.int32[0] = WheelDelta;
    postPickerCommand(command);
    return;
  }
  const float before = scrollerY;
  // bool_[0] selects an absolute position from float_[0]; otherwise int32[0] is a delta, positive
  // towards the top. From 100, a delta of 120 stops at 0 and -120 gives 220, which accountShowRows
  // then limits at the lower end.
  if (ec->bool_[0]) {
    scrollerY = std::max(ec->float_[0], 0.0f);
  } else {
    const int32_t d = ec->int32[0];
    if (d > 0)
      scrollerY = std::max(scrollerY - float(d), 0.0f);
    else if (d < 0)
      scrollerY += float(-d);
  }
  if (scrollerY != before) accountShowRows();
}

// Rows the open list shows now; -1 without a list (FLock held).
int32_t TPiker::shownRowCount() {
  PTListItemInfoList list = findPickerList(FListKey);
  if (!list) return -1;
  TDisplayListGuard lg = displayListGuard();
  return list->show.Count();
}

void TPiker::itemMoveToNextInLink() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  const int32_t shown = shownRowCount();
  if (shown < 0) return;
  if (shown == 0) {
    FShowIndex = -1;
  } else if (FShowIndex < shown - 1) {
    ++FShowIndex;
    addStatus(esas_pickerShowHide);
  } else {
    FShowIndex = shown - 1;
  }
}

void TPiker::itemMoveToPriveInLink() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  const int32_t shown = shownRowCount();
  if (shown < 0) return;
  if (shown == 0) {
    FShowIndex = -1;
    return;
  }
  // The outer limit also pulls in an index left over from a longer list; -1 becomes 0.
  FShowIndex = std::min(std::max(FShowIndex - 1, 0), shown - 1);
  // Partial repaints are kept only while the highlight is strictly between the first and last
  // visible rows.
  if (!(FShowIndex > beginShowRow && FShowIndex < endShowRow)) g_domCacheDraw[kPickerSlot].onlyRepaintVcls.Clear();
  addStatus(esas_pickerShowHide);
}

bool TPiker::getShowIndexValue(int32_t& id, std::string& text) {
  // Cleared before the first return, so a false result comes with 0 and an empty text.
  id = 0;
  text.clear();
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (FShowIndex < 0) return false;
  PTListItemInfoList list = findPickerList(FListKey);
  if (!list) return false;
  TDisplayListGuard lg = displayListGuard();
  // The list may have become shorter since the highlight was set, so the index is tested under the
  // same guard as the read.
  if (FShowIndex >= list->show.Count()) return false;
  PTListItemInfo item = list->itemByIndex(list->show.GetItem(FShowIndex));
  if (!item) return false;
  id = item->id;
  text = item->text;
  return true;
}
