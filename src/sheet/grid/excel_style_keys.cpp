// The grid element's style keys, read from the live element tree by the page's layout pass.
#include <algorithm>

#include "page/model/dom_tree.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "sheet/grid/excel.h"

namespace {
// Names are compared trimmed and lower-cased, so " Layui-Table " counts; an element whose class
// list is not live has no names and gives false.
bool hasLayuiTableClass(TDom& dom) {
  for (const std::string& name : dom.classNames.IsLive() ? dom.classNames.values() : std::vector<std::string>())
    if (utf8LowerCase(TrimBlanks(name)) == "layui-table") return true;
  return false;
}

// Only the exact text "1" switches a flag on; an absent key reads as the empty default and so as
// off.
bool flagOn(TDom& dom, const char* key, bool inherit) { return dom.getStyleInTree(key, "", inherit) == "1"; }

// -1 when absent; an unparsable value 0, a negative one 0.
int32_t fixedCount(TDom& dom, const char* key, int32_t absent) {
  std::string value;
  // This overload reports whether the key was found, which keeps an absent key apart from a
  // present but unusable one: with absent = -1, "2" gives 2, "abc" and "-3" give 0, and no key
  // gives -1.
  if (!dom.getStyleInTree(key, value, "", true)) return absent;
  return std::max(TextToInt32Def(value, 0), 0);
}
}  // namespace

// Reads every key under the grid lock, then compares with the state held on entry and raises flags
// for what differs. A disposed grid, or an ID not found in the live tree, keeps its old style.
void TExcel::parseExcelStyleCode() {
  TLock g(*this);
  if (disposed()) return;
  TDom* dom = g_domTree.findDomInTree(FDomID);
  if (!dom) return;
  PTExcelStyleBase& b = FExcelStyle.b;
  // Must be copied before the first assignment below, since the comparisons at the end need the
  // old switches.
  const PTExcelStyleBase before = b;
  // Taken before setFixedRowColCount, which may alter these counts; the flags further down compare
  // against them.
  const int32_t fixedRows = FGrid.getFixedRowsInMain(), fixedCols = FGrid.getFixedLeftColsInMain(),
                rightCols = FGrid.getFixedRightColsInMain();
  const bool layui = FLayuiStyle.enable;
  // The page-level switches reach only a plain grid from its ancestors.
  const bool plain = !layui && !hasLayuiTableClass(*dom);
  b.showIndex = flagOn(*dom, "show-index", plain);
  b.showToolBar = flagOn(*dom, "show-toolbar", plain);
  b.showTopEdit = flagOn(*dom, "show-topedit", plain);
  b.showVScroller = flagOn(*dom, "show-vscroller", true);
  b.showHScroller = flagOn(*dom, "show-hscroller", true);
  const auto status = [&](const char* key) {
    // Any other word, and an absent key, means auto-hide.
    return asciiSameText(TrimBlanks(dom->getStyleInTree(key, "", true)), "normal") ? ss_Normal : ss_autohide;
  };
  b.vscrollerStatus = status("v-scroller-status");
  b.hscrollerStatus = status("h-scroller-status");
  b.showSheelNameBar = flagOn(*dom, "show-sheelname", true);
  FLayuiStyle.showNotData = layui && flagOn(*dom, "show-not-data", false);
  // Without a fixed-rows key a layui grid falls back to its header rows; the other absent counts
  // go in as -1, distinct from an explicit 0.
  setFixedRowColCount(fixedCount(*dom, "fixed-rows", layui ? FLayuiStyle.header_rows : -1),
                      fixedCount(*dom, "fixed-cols", -1), fixedCount(*dom, "fixed-right-cols", -1));
  FExcelStyle.TopToolIcoButton = dom->getStyleInTree("top-tool-button", "", false);
  // A bar or a fixed pane switched by the page is laid out in the same cycle.
  const auto changed = [&](bool was, bool now, TStyleAccountStatus flag) {
    if (was != now) b.accountStatus.add(flag);
  };
  changed(before.showIndex, b.showIndex, esas_indexShowHide);
  changed(before.showToolBar, b.showToolBar, esas_toolBarSize);
  changed(before.showTopEdit, b.showTopEdit, esas_topEditBarShowHide);
  changed(before.showSheelNameBar, b.showSheelNameBar, esas_sheetNameShowHide);
  // The counts are asked from the grid again, not taken from the keys, so the flag follows what
  // the grid really holds now.
  if (FGrid.getFixedRowsInMain() != fixedRows) b.accountStatus.add(esas_FixedRowsChange);
  if (FGrid.getFixedLeftColsInMain() != fixedCols || FGrid.getFixedRightColsInMain() != rightCols)
    b.accountStatus.add(esas_FixedColsChange);
  applyDragRememberStyle("", "");
  publishState();
}
