/*
 * Expands a list report inside a grid: one template row holding a list call becomes one row per
 * data record. The parsed data first decides how far the sheet grows, and rows below the template
 * are moved down before its copies are pasted in. Mapped values are then written, calls to other
 * columns of the same row are worked out, and a collapsible tree is built if the template asks for
 * one. Totals below the list come last because they read the finished cells. Texts outside the
 * list go through the shared replace-and-calculate step, which also collects the dates that must
 * stay plain.
 */
#include <algorithm>
#include <set>
#include <unordered_map>

#include "cache/cash_engine.h"
#include "cache/code_levels.h"
#include "cache/scenes.h"
#include "cache/views/cash_data_views.h"
#include "report/driver/table_fill.h"
#include "report/formula/calc_eval.h"
#include "report/formula/calc_records.h"
#include "report/formula/report_functions.h"
#include "report/formula/text_walk.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "sheet/grid/excel.h"

namespace report_fill {

namespace {

constexpr const char* kListChannel = "科目余额表";
// A column value naming its own column (or two naming each other) would be searched again
// forever; past this many substitutions in one cell the text is left as it stands.
constexpr int kMaxColumnValueSteps = 1000;
// The tree stores level and child count in 16 bits, so both are clamped to this before the cast; a
// larger number would wrap round.
constexpr int32_t kMaxTreeField = 65535;


// The ")" closing the "(" at open, ASCII parentheses counted; npos when none.
size_t closingParen(const std::string& text, size_t open) {
  // Counting starts at the opening bracket itself, so nested pairs are stepped over: for
  // "f(a(1),2)" with open 1, the bracket at 5 brings depth back to 1 and the one at 8 is returned.
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    else if (text[i] == ')' && --depth == 0) return i;
  }
  return std::string::npos;
}

// Call k is replaced by result k, in list order. A call without a result is replaced by nothing,
// so its text does not stay in the cell.
void replaceOutsideCalls(std::string& text, const TFunctionListData& list) {
  for (size_t k = 0; k < list.withoutmapFuntion.size(); ++k)
    replaceAllIgnoringCase(text, list.withoutmapFuntion[k],
                           k < list.withoutmapResult.size() ? list.withoutmapResult[k] : std::string());
}

// A tax-period date stays a value: as arithmetic "2024-01-01" would be 2022.
void finishCell(TExcel& grid, int32_t r, int32_t c, std::string text, const std::set<std::string>& dates,
                std::vector<TPlainCell>& plain) {
  text = replaceShopTextFunctions(std::move(text));
  std::string error;
  std::string calc = text;
  // The comparison ignores one leading equals sign, so "=2024-01-01" also matches a known date.
  // Such a cell is recorded in plain as well as written.
  if (dates.count(dropOneEquals(text))) {
    text = dropOneEquals(text);
    plain.push_back({r, c, text});
  } else {
    // The calculation runs on a copy, so if it fails the uncalculated text is still there to be
    // shown, less one equals sign.
    text = calcText(calc, error) ? calc : dropOneEquals(text);
  }
  writeCell(grid, r, c, text);
}

std::set<std::string> dateValues(const TFunctionListData& list) {
  std::set<std::string> dates;
  for (size_t k = 0; k < list.withoutmapFuntion.size() && k < list.withoutmapResult.size(); ++k) {
    // Empty results are kept out of the set; otherwise a cell whose text came out empty would be
    // taken for a date.
    const int32_t id = GetFunctionId(list.withoutmapFuntion[k]);
    if ((id == 1008 || id == 1009) && !list.withoutmapResult[k].empty()) dates.insert(list.withoutmapResult[k]);
  }
  return dates;
}

std::string cellValue(TExcel& grid, int32_t r, int32_t c) {
  // Rows and columns count from 1 here but from 0 in getCellInMain, so anything below 1 is
  // answered with an empty text instead of a negative index.
  if (r < 1 || c < 1) return {};
  const TCell* cell = grid.FGrid.getCellInMain(r - 1, c - 1, false);
  return cell && !cell->isDefault ? cell->FValue : std::string();
}

// The non-default cells of a row, copied out (making target cells may move the pool).
std::vector<std::pair<int32_t, TCell>> rowCells(TExcel& grid, int32_t row, int32_t cols) {
  // Columns are collected in ascending order; pasteRow walks the list once and depends on that.
  std::vector<std::pair<int32_t, TCell>> cells;
  for (int32_t c = 1; c <= cols; ++c) {
    const TCell* cell = grid.FGrid.getCellInMain(row - 1, c - 1, false);
    if (cell && !cell->isDefault) cells.emplace_back(c, *cell);
  }
  return cells;
}

// Row `to` becomes a copy of the source row: a cell the source leaves empty is emptied too,
// or a refill would show what an earlier fill or a moved row left there.
void pasteRow(TExcel& grid, const std::vector<std::pair<int32_t, TCell>>& cells, int32_t height, int32_t to,
              int32_t cols) {
  TExcelTable& t = grid.FGrid;
  t.setOneRowHeight(to, height);
  size_t next = 0;
  for (int32_t c = 1; c <= cols; ++c) {
    const bool copied = next < cells.size() && cells[next].first == c;
    // A target cell is asked for only where the source has one. Elsewhere an existing cell is
    // reset, and a missing one stays missing.
    TCell* dst = t.getCellInMain(to - 1, c - 1, copied);
    if (dst && !dst->isDefault) {
      if (copied) dst->assigned(cells[next].second);
      else dst->init();
      // The position is set last, so that whatever the copy or the reset left there, the cell
      // carries its own row and column.
      dst->row = to;
      dst->col = uint16_t(c);
    }
    if (copied) ++next;
  }
}

// Takes the first argument of the list call, without quotes and in lower case: $列表("AC_Code",1)
// gives ac_code. If the closing bracket is missing, the rest of the text is used; with no opening
// bracket the result is empty.
std::string listSceneName(const std::string& listfunction) {
  const size_t open = listfunction.find('(');
  if (open == std::string::npos) return {};
  size_t close = closingParen(listfunction, open);
  std::string inner = listfunction.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  inner = inner.substr(0, inner.find(','));
  std::string out;
  for (char ch : std::string(TrimBlanks(inner)))
    if (ch != '"' && ch != '\'') out += ch;
  return utf8LowerCase(out);
}

// Fills the grid's tree description for the rows shown. Level and parent id come from the cached
// scene when it knows the row; otherwise the level is derived from the code's format and the
// parent from key prefixes. With no scene or no views, field returns 0 and these fallbacks do all
// the work.
void buildReportTree(TExcel& grid, const TFunctionListData& list, size_t used, int32_t templateRow, int32_t treeCol) {
  TCashDataViews* views = g_cashDataViews.load();
  TCashData* engine = g_cashData.load();
  int scene = cashSceneByName("cs_" + listSceneName(list.listfunction));
  if (scene >= 0 && isUnknownSceneByIndex(scene)) scene = -1;
  const std::string format = engine ? engine->configValue("ac_book_bm", "42") : std::string("42");
  TReportTreeInfo& tree = grid.FReportTree;
  tree.active = true;
  tree.treeCol = treeCol;
  tree.startRow = templateRow;
  tree.leftIcoWidth = 0;
  tree.shrinkExpandIcon = scene == cs_ac_code;
  tree.rowHeight = grid.FGrid.getRowHeightInMain(templateRow);
  tree.rows.assign(used, {});
  auto field = [&](const TFunctionListRow& row, const char* name) {
    if (!views || scene < 0) return 0;
    // The row is looked up by client_sn first and by its key text second; a value below 1 counts
    // as not found.
    int32_t v = TextToInt32Def(views->getKeyValue(TCashSceneStyle(scene), "E", std::to_string(row.client_sn), name), 0);
    if (v < 1) v = TextToInt32Def(views->getKeyValue(TCashSceneStyle(scene), "C", row.listData, name), 0);
    return v;
  };
  std::vector<int32_t> parent(used, 0), parentIndex(used, -1);
  std::unordered_map<std::string, int32_t> latest;  // a key text -> its latest row so far
  for (size_t i = 0; i < used; ++i) {
    const TFunctionListRow& row = list.rowData[i];
    int32_t level = field(row, "level");
    if (level < 1) level = CodeLevel(row.listData, format);
    tree.rows[i].level = uint16_t(std::clamp(level, 1, kMaxTreeField));
    tree.rows[i].expand = true;
    parent[i] = field(row, "parent_id");
    // The nearest earlier row whose key is a proper prefix of this one's.
    const std::u32string key = utf8CodePoints(row.listData);
    std::string prefix;
    for (size_t k = 0; k + 1 < key.size(); ++k) {
      utf8Append(prefix, key[k]);
      const auto it = latest.find(prefix);
      if (it != latest.end()) parentIndex[i] = std::max(parentIndex[i], it->second);
    }
    // A row without a parent id takes the id of its prefix parent, so the two ways of counting
    // below can recognise the same child.
    if (parentIndex[i] >= 0 && parent[i] < 1) parent[i] = list.rowData[size_t(parentIndex[i])].id;
    if (!row.listData.empty()) latest[row.listData] = int32_t(i);
  }
  // A child counts once, whether found by its key's prefix or by its parent id.
  std::vector<int64_t> byIndex(used, 0), both(used, 0);
  std::unordered_map<int32_t, int64_t> byParentId;
  for (size_t k = 0; k < used; ++k) {
    if (parent[k] > 0) ++byParentId[parent[k]];
    if (parentIndex[k] >= 0) {
      ++byIndex[size_t(parentIndex[k])];
      const int32_t pid = list.rowData[size_t(parentIndex[k])].id;
      if (pid > 0 && parent[k] == pid) ++both[size_t(parentIndex[k])];
    }
  }
  for (size_t i = 0; i < used; ++i) {
    const int32_t id = list.rowData[i].id;
    int64_t count = byIndex[i];
    if (id > 0) {
      const auto it = byParentId.find(id);
      // Three children found by prefix and three by parent id, two of them the same rows, give 3 +
      // 3 - 2 = 4.
      count += (it == byParentId.end() ? 0 : it->second) - both[i];
    }
    tree.rows[i].child_count = uint16_t(std::clamp<int64_t>(count, 0, kMaxTreeField));
  }
}

}  // namespace

// Returns false, with the grid untouched, when no cell holds a list call. The steps depend on
// their order: each reads cells or row positions that the step before has settled.
bool fillListTable(TExcel& grid, const std::string& plusData, std::vector<TPlainCell>& plain) {
  TFunctionListData list;
  list.parse(plusData);
  const size_t n = list.rowData.size();
  if (containsText(list.listfunction, "$列表(ac_code") && n >= 2) sortListRows(list.rowData);
  TExcelTable& t = grid.FGrid;
  const int32_t rows = t.getRowCountInMain(), cols = t.getColCountInMain();
  int32_t templateRow = 0;
  for (int32_t r = 1; r <= rows && templateRow == 0; ++r)
    for (int32_t c = 1; c <= cols; ++c) {
      const TCell* cell = t.getCellInMain(r - 1, c - 1, false);
      if (cell && !cell->isDefault &&
          (containsText(cell->FFunction, "$列表(") || containsText(cell->FValue, "$列表("))) {
        templateRow = r;
        break;
      }
    }
  if (templateRow == 0) return false;
  // The template's texts are saved before anything is written, because the column-value and tree
  // steps need the original calls after the values have replaced them. Index 0 is unused.
  std::vector<std::string> templateText(size_t(cols) + 1);
  for (int32_t c = 1; c <= cols; ++c) templateText[size_t(c)] = cellText(grid, templateRow, c);

  // Row expansion, as far as the sheet may grow.
  const int64_t extra = n > 1 ? int64_t(n) - 1 : 0;
  int32_t grown = 0;
  if (extra > 0) {
    // The row limit follows from the slot limit divided by the columns, but the target never falls
    // below the present row count. With 20 rows and 5 records the target is 24.
    const int64_t most = kMaxSheetSlots / std::max(cols, 1);
    const int32_t target = int32_t(std::min<int64_t>(rows + extra, std::max<int64_t>(most, rows)));
    TSytleChangeLink ec;
    ec.mode = scm_setRows;
    ec.int32[0] = target;
    grid.setRows(target, &ec);
    // Growth is measured from the grid after the call rather than assumed from the target, so
    // later positions match the rows that exist.
    grown = std::max(t.getRowCountInMain() - rows, 0);
    // Rows move from the bottom up; going down, a moved row would overwrite one not yet copied.
    // With 20 rows and growth of 4, row 20 goes to 24 first.
    for (int32_t r = rows; r > templateRow; --r)
      pasteRow(grid, rowCells(grid, r, cols), t.getRowHeightInMain(r), r + grown, cols);
    const auto templateCells = rowCells(grid, templateRow, cols);
    const int32_t templateHeight = t.getRowHeightInMain(templateRow);
    for (int32_t i = 1; i <= grown; ++i) pasteRow(grid, templateCells, templateHeight, templateRow + i, cols);
  }
  const size_t used = std::min<size_t>(n, size_t(grown) + 1);
  if (used < n)
    WriteLog("列表行超出表格上限 rows=" + IntText(int64_t(n)) + " shown=" + IntText(int64_t(used)) +
                 " left=" + IntText(int64_t(n - used)),
             kListChannel, 2);

  const std::set<std::string> dates = dateValues(list);
  for (int32_t r = 1; r < templateRow; ++r)
    for (int32_t c = 1; c <= cols; ++c) {
      std::string text = cellText(grid, r, c);
      if (text.empty()) continue;
      replaceOutsideCalls(text, list);
      finishCell(grid, r, c, std::move(text), dates, plain);
    }

  for (size_t i = 0; i < used; ++i) {
    const TFunctionListRow& row = list.rowData[i];
    for (size_t k = 0; k < list.colIndex.size() && k < row.mapData.size(); ++k)
      if (list.colIndex[k] > 0) writeCell(grid, templateRow + int32_t(i), list.colIndex[k], row.mapData[k]);
  }

  // Columns are worked out left to right, so a call naming an earlier column reads a value already
  // calculated.
  for (int32_t c = 1; c <= cols; ++c) {
    if (!containsText(templateText[size_t(c)], "$列表列值")) continue;
    for (size_t i = 0; i < used; ++i) {
      const int32_t r = templateRow + int32_t(i);
      std::string text = templateText[size_t(c)];
      const std::string own = cellValue(grid, r, c);
      // A mapped value that itself holds a column-value call takes the place of the template's
      // text, unless it still contains a list fetch.
      if (containsText(own, "$列表列值") && !containsText(own, "$列表取数") && !containsText(own, "$树列表取数"))
        text = own;
      for (int steps = 0; steps < kMaxColumnValueSteps; ++steps) {
        const size_t at = text.find("$列表列值(");
        if (at == std::string::npos) break;
        const size_t open = at + std::string_view("$列表列值(").size() - 1;
        const size_t close = closingParen(text, open);
        if (close == std::string::npos) break;
        const int32_t col = columnLettersToIndex(std::string_view(text).substr(open + 1, close - open - 1));
        std::string v = col >= 1 ? cellValue(grid, r, col) : std::string();
        // An empty or unresolvable column counts as zero, which keeps the surrounding arithmetic
        // calculable.
        if (v.empty()) v = "0";
        text = text.substr(0, at) + v + text.substr(close + 1);
      }
      std::string calc = text, error;
      if (calcText(calc, error)) text = calc;
      else {
        text = dropOneEquals(text);
        WriteLog("列表列值计算失败 row=" + IntText(r) + " col=" + IntText(c) + " exp=" + text + " info=" + error, kListChannel,
                 2);
      }
      writeCell(grid, r, c, text);
    }
  }

  int32_t treeCol = 0;
  for (int32_t c = 1; c <= cols && treeCol == 0; ++c)
    if (containsText(templateText[size_t(c)], "$树列表取数")) treeCol = c;
  if (treeCol > 0 && used > 0) buildReportTree(grid, list, used, templateRow, treeCol);

  const int32_t lastRow = t.getRowCountInMain();
  // With no records this is the template row itself, so its remaining calls are finished by the
  // loop below.
  const int32_t below = templateRow + int32_t(used);
  for (int32_t r = below; r <= lastRow; ++r)
    for (int32_t c = 1; c <= cols; ++c) {
      std::string text = cellText(grid, r, c);
      if (text.empty()) continue;
      if (containsText(text, "$列表合计")) {
        double sum = 0;
        for (size_t i = 0; i < used; ++i) {
          double v = 0;
          // Only cells that read as numbers are added. The column summed is the one the total
          // stands in; the text between the call's brackets is not consulted.
          if (TextToFloat(TrimBlanks(cellValue(grid, templateRow + int32_t(i), c)), v)) sum += v;
        }
        const std::string total = FloatToText15(sum);
        for (size_t at; (at = text.find("$列表合计(")) != std::string::npos;) {
          const size_t close = closingParen(text, at + std::string_view("$列表合计(").size() - 1);
          if (close == std::string::npos) break;
          text = text.substr(0, at) + total + text.substr(close + 1);
        }
      } else {
        replaceOutsideCalls(text, list);
      }
      finishCell(grid, r, c, std::move(text), dates, plain);
    }
  return true;
}

}  // namespace report_fill
