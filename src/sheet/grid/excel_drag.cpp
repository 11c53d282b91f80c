// Drag options and remembered column widths: the option-text reader, the two options from
// an option text and the element's style, widths kept in page storage per grid, and the
// page's notifications about column widths and horizontal scrolling.
#include <algorithm>

#include "cache/cache_hooks.h"
#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"
#include "runtime/text_fields.h"
#include "runtime/utf.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/option_text.h"

namespace {
constexpr TStyleAccountStatuss kExcelDragCellPanes =
    StatusBits({esas_cellTopLeft, esas_cellTop, esas_cellLeft, esas_cellBottomRight});

// Both spellings are accepted, in lower case only; applyDragRememberStyle lowers the key first.
bool isDragKey(const std::string& key) { return key == "drag-size" || key == "drag_size"; }
bool isRememberKey(const std::string& key) { return key == "remember-col-width" || key == "remember_col_width"; }

// A whole number of 1 or more, else 0.
int32_t positiveNumber(std::string_view text) { return std::max(TextToInt32Def(TrimBlanks(text), 0), 0); }

bool pageHasFunction(const std::string& name) {
  const std::shared_ptr<TPageModelPage> page = pageHostCurHtml();
  return page && page->getOneFunction(name);
}
}  // namespace

// Finds one option in a separated list; the first match wins and key case is ignored. In
// "drag-size=1, remember_col_width" the second key has no value and yields "1". With a space as
// separator the pairs are written with ":" instead of "=".
std::string getOptionValue(std::string_view text, std::string_view key, std::string_view sep) {
  const std::string wanted = utf8LowerCase(key);
  const std::string_view pair = sep == " " ? ":" : "=";
  // An empty separator would be found at the same place forever, so it is replaced by a comma.
  if (sep.empty()) sep = ",";
  size_t from = 0;
  while (from <= text.size()) {
    size_t end = text.find(sep, from);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = TrimBlanks(text.substr(from, end - from));
    // Moved on before the continue statements below, so that skipped items still advance the loop.
    // After the last item it exceeds text.size() and ends the loop.
    from = end + sep.size();
    if (item.empty()) continue;
    const size_t at = item.find(pair);
    if (at == std::string_view::npos) {
      if (utf8LowerCase(item) == wanted) return "1";
      continue;
    }
    // Split at the first pair sign only: "a=b=c" gives "b=c" for a.
    if (utf8LowerCase(item.substr(0, at)) == wanted) return std::string(TrimBlanks(item.substr(at + pair.size())));
  }
  // The same result as for a key with an empty value, so callers cannot tell the two apart.
  return {};
}

bool TExcel::isStyleFlagOn(const std::string& text) {
  const std::string v = utf8LowerCase(TrimBlanks(text));
  return v == "1" || v == "true";
}

void TExcel::setExcelDomStyle(const std::string& key, const std::string& value) {
  const std::shared_ptr<TPageModelPage> page = pageHostCurHtml();
  if (!page) return;
  std::string relayout;
  page->SCMSetDomStyle(FDomID, key, value, relayout);
}

void TExcel::applyDragRememberOptions(const std::string& info) {
  TLock g(*this);
  const auto option = [&](const char* underscore, const char* dash, const char* style) {
    std::string v = getOptionValue(info, underscore, ",");
    // The underscore spelling wins when both are given. If neither has a value the element's style
    // is left alone.
    if (v.empty()) v = getOptionValue(info, dash, ",");
    if (!v.empty()) setExcelDomStyle(style, isStyleFlagOn(v) ? "1" : "0");
  };
  option("drag_size", "drag-size", "drag-size");
  option("remember_col_width", "remember-col-width", "remember-col-width");
  // Reads the style values just written back into the two member flags, so the style remains the
  // source of both.
  applyDragRememberStyle("", "");
}

// With a key, only the option it names is set from value. With an empty key both are read from the
// element's style, and nothing changes if the element is not found.
void TExcel::applyDragRememberStyle(const std::string& key, const std::string& value) {
  TLock g(*this);
  if (disposed()) return;
  const bool oldDrag = FDragSize, oldRemember = FRememberColWidth;
  const std::string k = utf8LowerCase(TrimBlanks(key));
  if (!k.empty()) {
    if (isDragKey(k)) FDragSize = isStyleFlagOn(value);
    if (isRememberKey(k)) FRememberColWidth = isStyleFlagOn(value);
  } else {
    TDom* dom = g_domTree.findDomInTree(FDomID);
    if (!dom) return;
    std::string drag;
    // Without a style of its own, dragging follows FLayuiStyle.enable, while remembering widths is
    // on only when the style says so.
    FDragSize = dom->getStyleInTree("drag-size", drag, "", false) ? isStyleFlagOn(drag) : FLayuiStyle.enable;
    FRememberColWidth = isStyleFlagOn(dom->getStyleInTree("remember-col-width", "", false));
  }
  // Flags are raised only on a real change: accountExcelStyle calls this in its pass, and raising
  // them regardless would ask for new drawing each time.
  if (FDragSize != oldDrag)
    FExcelStyle.b.accountStatus.add(StatusBits({esas_indexTop, esas_indexLeft}) | kExcelDragCellPanes);
  // Only a page switching the memory on applies the stored widths now; the set-up applies
  // them itself.
  if (!oldRemember && FRememberColWidth && isRememberKey(k)) applyRememberedColWidth();
}

// Names a column by its field, numbering repeats from the second on: fields id, name, name give
// "id", "name", "name#2". The index is 0-based; one out of range, or an empty slot, gives an empty
// key.
std::string TExcel::layuiColRememberKey(int32_t index) {
  TLock g(*this);
  const std::vector<PTLayuiCell>& used = FLayuiStyle.UseCellList;
  if (index < 0 || index >= static_cast<int32_t>(used.size()) || !used[size_t(index)]) return {};
  const std::string& field = used[size_t(index)]->field;
  int32_t seen = 0;
  for (int32_t i = 0; i <= index; ++i)
    if (used[size_t(i)] && used[size_t(i)]->field == field) ++seen;
  return seen > 1 ? field + "#" + std::to_string(seen) : field;
}

// Reads the format saveRememberedColWidth writes, so the two must change together.
void TExcel::applyRememberedColWidth() {
  TLock g(*this);
  if (!FRememberColWidth || FDictKey.empty()) return;
  const auto read = cachePageHooks().getStorage;
  const std::string stored(TrimBlanks(read ? read(colWidthStorageKey()) : std::string()));
  if (stored.empty()) return;
  if (FLayuiStyle.enable) {
    for (int32_t i = 0; i < static_cast<int32_t>(FLayuiStyle.UseCellList.size()); ++i) {
      // Looked up by column key rather than position, so a width still finds its field after
      // columns have moved. A missing or unreadable entry gives 0 and leaves the column as it is.
      const int32_t w = positiveNumber(getPackValue(stored, layuiColRememberKey(i), ""));
      if (w < 1 || !FLayuiStyle.UseCellList[size_t(i)]) continue;
      // Stored in both places because the list entry and the grid column each hold a width; list
      // index i belongs to grid column i + 1.
      FLayuiStyle.UseCellList[size_t(i)]->n_width = w;
      FGrid.setOneColWidth(i + 1, w);
    }
  } else {
    const int32_t cols = FGrid.getColCountInMain();
    for (const std::string& part : splitAtChar(stored, '|')) {
      const std::string_view item = TrimBlanks(part);
      const size_t at = item.find(':');
      if (at == std::string_view::npos) continue;
      // Plain grids store numbers, as in "1:80|2:120". Unreadable numbers become 0 and fail the
      // test below, as do columns the sheet no longer has.
      const int32_t col = positiveNumber(item.substr(0, at)), w = positiveNumber(item.substr(at + 1));
      if (col >= 1 && w >= 1 && col <= cols) FGrid.setOneColWidth(col, w);
    }
  }
  PTExcelStyleBase& b = FExcelStyle.b;
  b.accountStatus.add(
      StatusBits({esas_indexTop, esas_colsChange, esas_FixedColWidthChange, esas_cellTop, esas_cellBottomRight}));
  b.ScrollerH.FCacheValid = false;
  clampScrollX();
  // Taken last, so that the snapshot holds the new widths.
  FGrid.createSnapshot();
}

void TExcel::saveRememberedColWidth() {
  std::string text;
  {
    TLock g(*this);
    if (!FRememberColWidth || FDictKey.empty()) return;
    if (FLayuiStyle.enable) {
      for (int32_t i = 0; i < static_cast<int32_t>(FLayuiStyle.UseCellList.size()); ++i) {
        int32_t w = FGrid.getColWidthInMain(i + 1);
        // A column without a width in the grid is saved with the one from its list entry.
        if (w < 1 && FLayuiStyle.UseCellList[size_t(i)]) w = FLayuiStyle.UseCellList[size_t(i)]->n_width;
        setPackValue(text, layuiColRememberKey(i), std::to_string(w));
      }
    } else {
      for (int32_t c = 1, n = FGrid.getColCountInMain(); c <= n; ++c)
        text += (c > 1 ? "|" : "") + std::to_string(c) + ":" + std::to_string(FGrid.getColWidthInMain(c));
    }
  }
  // The text is complete by now, so the storage hook runs after this method's own lock is
  // released.
  if (const auto write = cachePageHooks().setStorage) write(colWidthStorageKey(), text, true);
}

void TExcel::applyPendingLayuiColWidth() {
  TLock g(*this);
  // Without a drawn width the pending mark stays set, and a later accounting pass tries again.
  if (!FLayuiColWidthPending || FExcelStyle.b.CellsWidthDraw < 1) return;
  accountLayuiTableColWidth();
  // Comes after the computed widths so that remembered ones replace them.
  if (FRememberColWidth) applyRememberedColWidth();
  FLayuiColWidthPending = false;
  FExcelStyle.b.accountStatus.add(
      StatusBits({esas_indexTopLeft, esas_indexTop, esas_colsChange, esas_FixedColWidthChange}) | kExcelDragCellPanes);
}

// Builds a list such as "1:80|2:120", or with column keys in place of the numbers, and hands it to
// the page when it differs from the last one sent.
void TExcel::notifyColWidthChanged() {
  TLock g(*this);
  std::string list;
  int64_t total = 0;
  const auto add = [&](const std::string& name, int32_t w) {
    list += (list.empty() ? "" : "|") + name + ":" + std::to_string(w);
    total += w;
  };
  const int32_t cols = FGrid.getColCountInMain();
  if (FLayuiStyle.enable) {
    for (int32_t i = 0; i < static_cast<int32_t>(FLayuiStyle.UseCellList.size()) && i < cols; ++i)
      add(layuiColRememberKey(i), FGrid.getColWidthInMain(i + 1));
  } else {
    for (int32_t c = 1; c <= cols; ++c) add(std::to_string(c), FGrid.getColWidthInMain(c));
  }
  // When the page lacks the function, the list is not recorded as sent, so a function that appears
  // later still gets the current widths.
  if (list.empty() || total < 1 || list == FLastNotifyColWidth || !pageHasFunction("OnExcelColWidthChanged")) return;
  FLastNotifyColWidth = list;
  // Queued to run once the lock is free, so the page's handler does not run while the grid is
  // held.
  callPageFunctionAfterUnlock("OnExcelColWidthChanged", {FDomID, list});
}

void TExcel::notifyHScroll() {
  TLock g(*this);
  const int32_t p = std::max(FExcelStyle.b.ScrollerH.FScrollPos, 0);
  // Only a changed position is reported, and as with the widths it is recorded only if the page
  // has the function.
  if (p == FLastNotifyHScroll || !pageHasFunction("OnExcelHScroll")) return;
  FLastNotifyHScroll = p;
  callPageFunctionAfterUnlock("OnExcelHScroll", {FDomID, std::to_string(p)});
}
