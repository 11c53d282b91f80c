// Clicks inside a grid's cells: the tree expander (children fetched from the cache on first
// opening), the check column, cell buttons, dimension icons, the top edit box, and the
// selection-area tests of the mouse-up routing.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "cache/code_levels.h"
#include "cache/scenes.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"
#include "sheet/datatable/layui_code_root.h"
#include "sheet/datatable/layui_source.h"
#include "sheet/grid/excel.h"

namespace {
using TJson = nlohmann::ordered_json;

// Unreadable text gives 0, which is below the first grid row and so marks a missing position.
int32_t clickValueInt(const THtmlVcl& vcl, size_t i) { return TextToInt32Def(TrimBlanks(vcl.value[i]), 0); }

// Callers append "-" to the prefix. That way "1001-" matches "1001-01" but not the neighbouring
// code "10010".
bool codeStartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A grid that outlives work on another thread only while it lives and is not disposed; its
// key never changes, so the reference alone names it.
std::shared_ptr<TExcel> liveClickGrid(const std::weak_ptr<TExcel>& weak) {
  std::shared_ptr<TExcel> grid = weak.lock();
  return grid && !grid->disposed() ? grid : nullptr;
}

void runCurrentPageFunction(const std::string& name, const std::vector<std::string>& params) {
  if (name.empty()) return;
  if (std::shared_ptr<TPageModelPage> page = pageHostCurHtml()) pageRunFunction(*page, name, params);
}
}  // namespace

// ---- the tree expander ----

void TExcel::clickCellExcepand(const std::string& vclID, const TSytleChangeLink* ec) {
  if (!ec) {
    // The region is looked up now and its row and column travel with the command, so a redraw
    // before the command runs cannot lose them. If nothing is found the row stays below 1 and the
    // lookup is repeated from the id later.
    const THtmlVcl v = findRegion(vclID);
    TSytleChangeLink c = newCommand(scm_clickCellExcepand, false, false);
    c.strArr[0] = vclID;
    if (!v.ID.empty()) c.int32[0] = clickValueInt(v, 0), c.int32[1] = clickValueInt(v, 1);
    return post(c);
  }
  TLock g(*this);
  if (disposed()) return;
  int32_t r = ec->int32[0];
  if (r < 1) {
    const THtmlVcl v = findRegion(ec->strArr[0]);
    if (v.ID.empty()) return;
    r = clickValueInt(v, 0);
  }
  TLayuiStyle& l = FLayuiStyle;
  // A report tree has no table rows. Its expander flips a flag and recomputes row heights, and a
  // row without children is left alone.
  if (FReportTree.active && !l.enable) {
    const int32_t k = r - FReportTree.startRow;
    if (k < 0 || k >= static_cast<int32_t>(FReportTree.rows.size())) return;
    TReportTreeRow& row = FReportTree.rows[size_t(k)];
    if (row.child_count == 0) return;
    row.expand = !row.expand;
    applyReportTreeRowHeights();
    return;
  }
  const int32_t i = r - l.header_rows - 1;
  if (i < 0 || i >= static_cast<int32_t>(l.showdataList.size())) return;
  const TLayuiRow item = l.showdataList[size_t(i)];
  const int32_t id = layuiRowId(item.get());
  const int32_t cc = std::max(0, layuiRowInt(item.get(), "child_count"));
  const std::string code = getJsonFieldText(item.get(), "code");
  // Rows with a negative id are type roots, whose children are found by code. For the others
  // countChildRows compares parent ids and ignores code and format.
  const int32_t loaded = id < 0 ? countChildRows(l.dataList, id, code, l.treeCodeFormat) : countChildRows(l.dataList, id, code, "");

  const int32_t was = layuiRowInt(item.get(), "excepand");
  (*item)["excepand"] = 1 - std::max(0, was);
  const bool nowOpen = layuiRowInt(item.get(), "excepand") == 1;
  // Fetching is needed only when the row has just opened, claims children and has none loaded. In
  // the other cases the rows are already there and a rewrite with the rebuild flag is enough.
  if (!(nowOpen && cc >= 1 && loaded == 0)) return LayuiShowDataListSetToCellInfo(-1, nullptr, false, true);

  // One fetch at a time: the row stays as it was.
  if (FExcepandPending) {
    (*item)["excepand"] = was == 1 ? 1 : 0;
    return;
  }
  // Cleared only in the completion below, so any path that leaves a living grid must call it, or
  // later fetches on this grid stay blocked.
  FExcepandPending = true;
  const size_t before = l.dataList.size();
  const std::weak_ptr<TExcel> weak = weak_from_this();
  // The completion may run on another thread after the fetch, or at once on this one with the lock
  // already held. It compares the list size with the size before the fetch: if rows came, the page
  // function is told the grid row, otherwise the cells are just rewritten.
  LayuiCheckAndAddChild(id, [weak, r, before] {
    const std::shared_ptr<TExcel> grid = liveClickGrid(weak);
    if (!grid) return;
    TLock g(*grid);
    grid->FExcepandPending = false;
    if (grid->FLayuiStyle.dataList.size() > before)
      grid->callJsFunctionAfterAccount("OnExcepand", std::to_string(r), "1");
    else
      grid->LayuiShowDataListSetToCellInfo(-1, nullptr, false, true);
  });
}

void TExcel::LayuiCheckAndAddChild(int32_t parentId, std::function<void()> done) {
  std::string scene;
  bool roots = false;
  {
    // Only the scene and the root mode are read under the lock; the fetch itself is set up from
    // these copies.
    TLock g(*this);
    scene = FLayuiStyle.scene;
    roots = FLayuiStyle.codeTypeRoot && scene == "ac_code";
  }
  // Negative parents in the account tree are type roots, unknown to the cache as parent ids, so
  // their children are fetched by code.
  if (roots && parentId < 0) return addAcCodeUnderTypeRoot(shared_from_this(), parentId, std::move(done));

  const int sceneIndex = cashSceneByName("cs_" + scene);
  const std::weak_ptr<TExcel> weak = weak_from_this();
  auto merge = [weak, parentId, roots, done = std::move(done)](const std::vector<TLayuiSourceRow>& rows, int32_t) {
    // Parsed before the grid lock is taken.
    TLayuiRows children;
    for (const TLayuiSourceRow& r : rows) {
      if (r.deletedOrHidden || r.json.empty()) continue;
      TJson json = TJson::parse(r.json, nullptr, false);
      if (json.is_object()) children.push_back(std::make_shared<TJson>(std::move(json)));
    }
    const std::shared_ptr<TExcel> grid = liveClickGrid(weak);
    if (!grid) return;
    if (!children.empty()) {
      TLock g(*grid);
      if (grid->disposed()) return;
      TLayuiStyle& l = grid->FLayuiStyle;
      // The open roots are noted before the insertions and opened again afterwards, because
      // recounting a parent may alter its expand state.
      const std::vector<int32_t> open = roots ? expandedCodeTypeRootIds(l.dataList) : std::vector<int32_t>{};
      for (const TLayuiRow& child : children) {
        const int32_t id = layuiRowId(child.get());
        // A row whose id is already in the list is skipped, so an answer that overlaps the loaded
        // rows adds no duplicates.
        if (std::any_of(l.dataList.begin(), l.dataList.end(),
                        [id](const TLayuiRow& row) { return layuiRowId(row.get()) == id; }))
          continue;
        // The level shift must come before the insertion, so that the row enters the list with its
        // final level.
        if (roots) moveUnderCodeTypeRoot(child.get(), l.dataList, l.treeCodeFormat);
        if (l.jsonItemInsertToDataList(child)) l.ReAccountParentChildCountAndExcepand(child.get(), true, false);
      }
      // The parent's child_count becomes a 0 or 1 mark taken from the rows really loaded, not a
      // total. An answer without usable rows leaves it as it was.
      const int32_t count = countChildRows(l.dataList, parentId, "", "");
      for (const TLayuiRow& row : l.dataList)
        if (layuiRowId(row.get()) == parentId) {
          (*row)["child_count"] = count > 0 ? 1 : 0;
          break;
        }
      if (roots) reExpandCodeTypeRoots(l.dataList, open, 0);
      grid->LayuiShowDataListSetToCellInfo(-1, nullptr, false, true);
    }
    // Reached with the lock of the merge released, and also when no children came, so the caller's
    // pending flag is always cleared on a living grid.
    if (done) done();
  };
  // An unknown scene has nothing to fetch: the answer is empty at once.
  if (sceneIndex < 1) return merge({}, 0);
  // Asked once the grid lock is released: the cache may answer at once and take it.
  callAfterUnlock([sceneIndex, parentId, merge = std::move(merge)] {
    layuiCacheSource().getSourceDataChild(sceneIndex, parentId, merge);
  });
}

// ---- the check column ----

int32_t TExcel::layuiAncestorCheckState(int32_t k) {
  // Relies on the data list keeping descendants directly behind their parent. It returns 0 when
  // nothing below is checked, 1 when all are, and 2 for a mix: states 1, 1 give 1, while 1, 0 give
  // 2. A descendant already at 2 settles it at once.
  const TLayuiRows& list = FLayuiStyle.dataList;
  if (k < 0 || k >= static_cast<int32_t>(list.size())) return 0;
  const std::string prefix = layuiRowCode(list[size_t(k)].get()) + "-";
  int32_t unchecked = 0, checked = 0;
  for (size_t j = size_t(k) + 1; j < list.size() && codeStartsWith(layuiRowCode(list[j].get()), prefix); ++j) {
    const int32_t state = layuiRowInt(list[j].get(), "check");
    if (state == 2) return 2;
    if (state == 0) ++unchecked;
    if (state == 1) ++checked;
    if (unchecked > 0 && checked > 0) return 2;
  }
  return checked > 0 ? 1 : 0;
}

void TExcel::clickCellCheckBox(const std::string& vclID, const TSytleChangeLink* ec) {
  if (!ec) {
    TSytleChangeLink c = newCommand(scm_clickCellCheckBox, false, false);
    c.VclID = vclID;
    return post(c);
  }
  TLock g(*this);
  if (disposed()) return;
  // The back list holds the boxes of the draw before the last; the boxes of the pane passes
  // are found through the grid's own list or the registry.
  THtmlVcl v = g_htmlVcls ? g_htmlVcls->getHtmlVclInBack(FExcelVclBackLink.load(), ec->VclID) : THtmlVcl();
  if (v.ID.empty()) v = findRegion(ec->VclID);
  if (v.ID.empty()) return;
  TLayuiStyle& l = FLayuiStyle;
  const int32_t row = clickValueInt(v, 0);
  if (row > l.header_rows) {
    const int32_t col = clickValueInt(v, 1);
    const int32_t i = row - l.header_rows - 1;
    if (i < 0 || i >= static_cast<int32_t>(l.showdataList.size())) return;
    const TLayuiRow item = l.showdataList[size_t(i)];
    // A partly checked box, state 2, counts as checked, so a click clears it.
    const int32_t state = layuiRowInt(item.get(), "check") == 0 ? 1 : 0;
    (*item)["check"] = state;
    const int32_t id = layuiRowId(item.get());
    const std::string code = layuiRowCode(item.get());
    bool topLeft = false;
    TIntegerArea merged;
    // When the check cell is merged over several rows, the other shown rows it covers take the
    // same state.
    if (col > 0 && FGrid.cellInMergerInMain(row, col, topLeft, merged)) {
      for (int32_t r = merged.top; r <= merged.bottom; ++r) {
        const int32_t s = r - l.header_rows - 1;
        if (r != row && r > l.header_rows && s >= 0 && s < static_cast<int32_t>(l.showdataList.size()))
          (*l.showdataList[size_t(s)])["check"] = state;
      }
    }
    const std::string prefix = code + "-";
    // The state goes down to all descendants first and only then up. The ancestors are derived
    // from the rows below them, so the other order would read old values.
    for (size_t j = 0; j < l.dataList.size(); ++j) {
      if (layuiRowId(l.dataList[j].get()) != id) continue;
      for (size_t d = j + 1; d < l.dataList.size() && codeStartsWith(layuiRowCode(l.dataList[d].get()), prefix); ++d)
        (*l.dataList[d])["check"] = state;
      // Walks backwards, nearest ancestor first. A higher ancestor also reads the state of the
      // ones between, so those must be settled already.
      for (size_t a = j; a-- > 0;) {
        const std::string ancestor = layuiRowCode(l.dataList[a].get()) + "-";
        if (codeStartsWith(code, ancestor)) (*l.dataList[a])["check"] = layuiAncestorCheckState(static_cast<int32_t>(a));
      }
    }
  } else {
    l.allcheck = !l.allcheck;
    // The header box covers every loaded row, including those not in the shown list.
    for (const TLayuiRow& r : l.dataList) (*r)["check"] = l.allcheck ? 1 : 0;
  }
  // A pane with dirty cells repaints only those, even when flagged whole: a hover or selection
  // mark landing in the same frame would otherwise keep the other boxes as they were.
  const int32_t firstRow = FExcelStyle.b.ScrollerAreaBeginRow, lastRow = FExcelStyle.b.ScrollerAreaEndRow;
  for (size_t c = 0; c < l.UseCellList.size(); ++c) {
    if (!l.UseCellList[c] || l.UseCellList[c]->field != "check") continue;
    for (int32_t r = 1; r <= l.header_rows; ++r) markCellDirty(r, static_cast<int32_t>(c) + 1);
    // Starts below the header even when the visible area begins higher, as the header rows were
    // marked by the loop before.
    for (int32_t r = std::max(firstRow, l.header_rows + 1); r <= lastRow; ++r)
      markCellDirty(r, static_cast<int32_t>(c) + 1);
  }
  FExcelStyle.b.accountStatus.add(StatusBits({esas_cellTopLeft, esas_cellTop, esas_cellLeft, esas_cellBottomRight}));
  callPageFunctionAfterUnlock("OnLayuiCheckBoxChanged", {});
}

// ---- buttons, icons and the top edit box (main thread) ----

void TExcel::clickCellIcoTextButton(const std::string& vclID) {
  const THtmlVcl v = findRegion(vclID);
  if (v.ID.empty()) return;
  const int32_t row = clickValueInt(v, 0), col = clickValueInt(v, 1);
  const TCell cell = FGrid.getCellFromSnapshot(row, col);
  if (!cell.noNull() || v.value[2] == "excepand") return;
  // Here the fallback is -1 and not 0, since 0 would be a valid index and run the first button.
  const int32_t b = TextToInt32Def(v.value[2], -1);
  if (b < 0 || b >= static_cast<int32_t>(cell.cellButtonlist.size())) return;
  runCurrentPageFunction(cell.cellButtonlist[size_t(b)].clickFunction, {std::to_string(row)});
}

void TExcel::clickCellUserDimIco(const THtmlVcl& vcl) {
  const std::string& t = vcl.value[2];
  std::vector<std::string> params;
  // The cell's row and column lead the arguments. For row 3 and column 2, "f(a, b)" calls f with
  // "3", "2", "a", "b"; a text without a bracket is taken whole as the function name.
  if (!vcl.value[0].empty() && !vcl.value[1].empty()) params = {vcl.value[0], vcl.value[1]};
  const size_t open = t.find('(');
  if (open == std::string::npos) return runCurrentPageFunction(t, params);
  const size_t close = t.find(')', open + 1);
  // The arguments end at the first closing bracket, or at the end of the text when there is none.
  // In "f(a,b)" the brackets are at 1 and 5, which leaves 3 characters.
  const std::string inner = t.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  // "f()" has no arguments of its own.
  if (!TrimBlanks(inner).empty())
    for (const std::string& a : splitAtChar(inner, ',')) params.emplace_back(TrimBlanks(a));
  runCurrentPageFunction(t.substr(0, open), params);
}

void TExcel::clickTopEditCellText() {
  const TIntegerArea a = selectArea();
  if (a.enable && a.top > 0 && a.left > 0) postCellEdit(a.top, a.left, true);
}

// ---- area tests ----

bool TExcel::cellInArea(int32_t row, int32_t col) { return cellInArea(row, col, selectArea()); }

bool TExcel::cellInArea(int32_t row, int32_t col, const TIntegerArea& area) {
  // Both edges belong to the area, and an area that is not enabled contains nothing.
  return area.enable && area.left <= col && col <= area.right && area.top <= row && row <= area.bottom;
}

bool TExcel::RowIndexInSelectArea(int32_t arow) {
  const TIntegerArea a = selectArea();
  // True only when the selection spans the full width. In a grid of 5 columns, an area over
  // columns 1 to 5 and rows 2 to 4 holds rows 2, 3 and 4; over columns 1 to 4 it holds none.
  return a.left == 1 && a.right == Cols() && a.top <= arow && arow <= a.bottom;
}

bool TExcel::ColIndexInSelectArea(int32_t acol) {
  const TIntegerArea a = selectArea();
  return a.top == 1 && a.bottom == Rows() && a.left <= acol && acol <= a.right;
}
