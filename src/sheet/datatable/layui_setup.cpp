// The data table's set-up from its description text: columns, options, the sheet, the
// header cells, fixed panes, widths, and the first page.
#include <algorithm>
#include <mutex>

#include "net/server_data.h"
#include "page/model/color.h"
#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "sheet/datatable/layui_source.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_pool.h"
#include "sheet/grid/option_text.h"

namespace {
constexpr const char* kLayuiSetupListChannel = "凭证列表查询";

// Blanks around the number are trimmed, and a missing or unreadable value comes out as 0, so
// callers put their own minimum on top with std::max.
int32_t optionInt(std::string_view text, std::string_view key, std::string_view sep) {
  return TextToInt32Def(TrimBlanks(getOptionValue(text, key, sep)), 0);
}

bool optionFlag(std::string_view text, std::string_view key, std::string_view sep) {
  return TExcel::isStyleFlagOn(getOptionValue(text, key, sep));
}

TAlphaColor optionColor(std::string_view text, std::string_view key, std::string_view sep) {
  return ParseColorText(getOptionValue(text, key, sep));
}

// The first key's value, else the second's.
std::string optionEither(std::string_view text, std::string_view key, std::string_view other) {
  // An empty value counts as an absent one here, so `key=` with nothing behind it still falls
  // through to the other spelling.
  std::string v = getOptionValue(text, key, " ");
  return v.empty() ? getOptionValue(text, other, " ") : v;
}

// Cells come from the pool when there is one and from the heap otherwise. giveBack makes the same
// choice, so cells made here must be released through it.
PTLayuiCell newLayuiCell() {
  if (TExcelPool* pool = ExcelPool()) return pool->getOnePTLayuiCellFromPool();
  PTLayuiCell cell = new TLayuiCell();
  cell->init();
  return cell;
}

// Takes its text by value because it rewrites it. treeCodeFormat belongs to the whole table, not
// to this column, and changes only when the column names a format.
void readLeafOptions(TLayuiCell& c, std::string text, std::string& treeCodeFormat) {
  // Braces become brackets before the first lookup, so each option below sees the bracket form
  // only.
  std::replace(text.begin(), text.end(), '{', '[');
  std::replace(text.begin(), text.end(), '}', ']');
  const std::string_view t = text, sp = " ";
  c.title = getOptionValue(t, "title", sp);
  c.field = getOptionValue(t, "field", sp);
  c.width = optionInt(t, "width", sp);
  std::string type = getOptionValue(t, "datatype", sp);
  if (type.empty()) type = "text";
  // An absent type and an unknown word both end as plain text.
  if (!InputDataTypeFromWord(type, c.datatype)) c.datatype = dt_text;
  // These floors also serve as defaults: an absent icosize reads as 0 and becomes 7, an absent
  // fontsize becomes 8.
  c.icosize = std::max(7, optionInt(t, "icosize", sp));
  c.fontsize = std::max(8, optionInt(t, "fontsize", sp));
  c.fontname = getOptionValue(t, "fontname", sp);
  if (c.fontname.empty()) c.fontname = "宋体";
  c.fontBold = optionFlag(t, "fb", sp);
  c.fontItalic = optionFlag(t, "fi", sp);
  c.fontUnderline = optionFlag(t, "fu", sp);
  c.fontStrikeOut = optionFlag(t, "fs", sp);
  const std::string align = getOptionValue(t, "align", sp);
  c.align = dl_left;
  if (!align.empty()) {
    const uint8_t layout = DomLayoutFromWord(align);
    // A word that names no layout leaves the left alignment set above.
    if (layout != kNoLayout) c.align = static_cast<TDomLayout>(layout);
  }
  const std::string color = getOptionValue(t, "fontcolor", sp);
  c.fontcolor = color.empty() ? 0xFF000000u : ParseColorText(color);
  c.textbuttom = getOptionValue(t, "textbuttom", sp);
  c.tree = optionFlag(t, "tree", sp);
  const std::string format = optionEither(t, "code_code_format", "tree_code_style");
  // A column without a format must not wipe one set earlier in the list; of several named, the
  // last in text order stands.
  if (!format.empty()) treeCodeFormat = format;
  c.wordwarp_title = optionFlag(t, "wordwarp_title", sp);
  c.wordwarp_text = optionFlag(t, "wordwarp_text", sp);
  c.textClick = optionEither(t, "textclick", "text-click");
  const std::string underline = asciiLowerCase(optionEither(t, "textclick_underline", "textclick-underline"));
  // Underlining is on unless switched off: only "0" or "false", in either case of letters, clears
  // it, and an absent option keeps it.
  c.textClickUnderline = !(underline == "0" || underline == "false");
  c.onlySelectInCombobox = optionFlag(t, "onlyselectincombobox", sp);
  c.onlySelectLeaf = TExcel::isStyleFlagOn(optionEither(t, "only-select-leaf", "onlySelectLeaf"));
  c.textUseCombobox = optionFlag(t, "textUseCombobox", sp);
  c.dataformat = getOptionValue(t, "data_format", sp);
  c.itemformat = getOptionValue(t, "item_format", sp);
  c.query_field = getOptionValue(t, "query_field", sp);
  c.micrometer = optionFlag(t, "micrometer", sp);
  c.negative_color = getOptionValue(t, "negative_color", sp);
  // Clamped before the cast, since narrowing alone would wrap: 300 would turn into 44 and -1 into
  // 255, where the clamp gives 255 and 0.
  c.decimal_places = static_cast<uint8_t>(std::clamp(optionInt(t, "decimal_places", sp), 0, 255));
  c.zero_style = static_cast<uint8_t>(std::clamp(optionInt(t, "zero_style", sp), 0, 255));
  c.negative_Parentheses = optionFlag(t, "negative_Parentheses", sp);
  c.combobox_ico = getOptionValue(t, "combobox_ico", sp);
  c.dim_ico = getOptionValue(t, "dim_ico", sp);
}

// One column list into `into`, in text order; every list starts the code format afresh.
void parseColumnList(std::string text, std::vector<PTLayuiCell>& into, std::string& treeCodeFormat) {
  // The recursion for a group comes through here too, so a format named by a column before the
  // group is dropped when the group's list begins.
  treeCodeFormat.clear();
  while (!text.empty()) {
    const std::string item = popTopLevelItem(text, ",");
    // Stray commas leave empty items, which make no column.
    if (item.empty()) continue;
    PTLayuiCell cell = newLayuiCell();
    into.push_back(cell);
    // An item holding a list of its own is a group: only its title is read, and its other fields
    // stay as newLayuiCell left them. The test ignores case by searching a lowered copy, while the
    // text itself is read from the original.
    if (asciiLowerCase(item).find("cell:[") != std::string::npos) {
      cell->title = getOptionValue(item, "title", " ");
      parseColumnList(getPairText(item, "cell:[", "]", true), cell->child, treeCodeFormat);
    } else {
      readLeafOptions(*cell, item, treeCodeFormat);
    }
  }
}

// A leaf counts 0, a group 1 plus the sum of its children's counts.
int32_t nestingCount(const TLayuiCell* c) {
  if (c->child.empty()) return 0;
  int32_t n = 1;
  for (const TLayuiCell* child : c->child) n += nestingCount(child);
  return n;
}

// Walks depth first, left to right, the same order in which layuiHeaderCells hands out columns, so
// leaf i of the result belongs to grid column i + 1. The pointers are shared with the tree, which
// stays their owner.
void collectLeaves(const std::vector<PTLayuiCell>& list, std::vector<PTLayuiCell>& leaves) {
  for (PTLayuiCell c : list) {
    if (c->child.empty())
      leaves.push_back(c);
    else
      collectLeaves(c->child, leaves);
  }
}

// The number of grid columns a header cell spans. A cell with no children counts as one column, as
// in collectLeaves, so the sum over the top list equals colCount.
int32_t leafCount(const TLayuiCell* c) {
  if (c->child.empty()) return 1;
  int32_t n = 0;
  for (const TLayuiCell* child : c->child) n += leafCount(child);
  return n;
}

// With a pool the cell is handed over as it is, without walking its children here; without one the
// children are deleted before their parent. Null is accepted.
void giveBack(PTLayuiCell cell) {
  if (!cell) return;
  if (TExcelPool* pool = ExcelPool()) return pool->returnOnePTLayuiCell(cell);
  for (PTLayuiCell child : cell->child) giveBack(child);
  delete cell;
}
}  // namespace

// Called without ec, it only packs the text into a command and posts it; called with ec, it does
// the work under the grid's lock. Callers of the first kind therefore can't count on the columns
// being there on return.
void TExcel::Layuiinit(const std::string& info, bool rePaint, const TSytleChangeLink* ec) {
  if (!ec) {
    TSytleChangeLink c = newCommand(scm_Layuiinit, true, true);
    c.strArr[0] = info;
    c.bool_[0] = rePaint;
    return post(c);
  }
  TLock g(*this);
  // Checked after the lock is taken, because the sheet may have been disposed while the command
  // waited.
  if (disposed()) return;
  applyLayuiinit(ec->strArr[0]);
}

// Expects the grid's lock to be held, as Layuiinit does. The steps build on each other: columns
// give the header depth and column count, these size the sheet, and only then can panes, heights,
// header cells and widths be set.
void TExcel::applyLayuiinit(const std::string& info) {
  TLayuiStyle& l = FLayuiStyle;
  FNotShowCellFunction = false;
  l.enable = true;
  // Emptied first, since it points at the same cells that are given back next.
  l.UseCellList.clear();
  for (PTLayuiCell cell : l.cells) giveBack(cell);
  l.cells.clear();

  std::string desc = info;
  replaceAllText(desc, "  ", " ");
  const std::string columns = getPairText(desc, "cell:[", "]", true);
  // The column list is cut out so that the table's options are looked up in the remaining text
  // only, where commas separate them, and no column's text can answer for them.
  if (!columns.empty())
    if (const size_t at = desc.find(columns); at != std::string::npos) desc.erase(at, columns.size());
  parseColumnList(columns, l.cells, l.treeCodeFormat);

  const std::string_view d = desc, cm = ",";
  l.title_background = optionColor(d, "title_background", cm);
  l.title_size = std::max(8, optionInt(d, "title_size", cm));
  l.title_color = optionColor(d, "title_color", cm);
  l.title_Name = getOptionValue(d, "title_Name", cm);
  l.title_Bold = optionFlag(d, "title_Bold", cm);
  l.header_rowheight = optionInt(d, "header_rowheight", cm);
  // The line height follows the row height unless a value of at least 9 is given: with a row
  // height of 40, a line height of 8 is ignored and stays 40, while 20 is taken.
  l.header_line_height = l.header_rowheight;
  if (const int32_t lh = optionInt(d, "header_line_height", cm); lh >= 9) l.header_line_height = lh;
  l.cell_font_size = std::max(8, optionInt(d, "cell_font_size", cm));
  l.row_count = optionInt(d, "row_count", cm);
  l.height = optionInt(d, "height", cm);
  l.df = getOptionValue(d, "df", cm);
  l.scene = getOptionValue(d, "scene", cm);
  l.where = getOptionValue(d, "where", cm);
  l.run_now = optionFlag(d, "run_now", cm);
  l.loadAllTree = optionFlag(d, "load_all_tree", cm);
  l.codeTypeRoot = optionFlag(d, "code_type_root", cm);
  l.row_color = optionColor(d, "row_color", cm);
  l.row_over_color = optionColor(d, "row_over_color", cm);
  l.row_check_color = optionColor(d, "row_check_color", cm);
  l.border_color = optionColor(d, "border_color", cm);
  l.cell_can_edit = optionFlag(d, "cell_can_edit", cm);
  l.left_ico_width = optionInt(d, "left_ico_width", cm);
  l.isPage = optionFlag(d, "is_page", cm);
  l.excepandTreeCode.clear();
  {
    // The paging fields change together under the state lock, so a reader holding it can't see the
    // new limit with the old page.
    std::lock_guard<std::mutex> s(FStateLock);
    l.limit = optionInt(d, "limit", cm);
    l.page = 1;
    l.pagecount = 0;
    l.limitList.clear();
    std::string sizes(TrimBlanks(getOptionValue(d, "limit_list", cm)));
    // All three separators are reduced to one, and sizes outside 1 to 100 are dropped: "10|20;500"
    // leaves 10 and 20.
    std::replace(sizes.begin(), sizes.end(), '|', '/');
    std::replace(sizes.begin(), sizes.end(), ';', '/');
    for (const std::string& part : splitAtChar(sizes, '/')) {
      const int32_t v = TextToInt32Def(TrimBlanks(part), 0);
      if (v >= 1 && v <= 100) l.limitList.push_back(v);
    }
    l.ensureLimitList();
  }
  FExcelStyle.b.accountStatus.add(esas_pagelimitChange);

  int32_t headerRows = 1;
  // A plain list needs one header row. A group holding a leaf and a subgroup of two leaves counts
  // 1 + 0 + 1 = 2, which makes three rows.
  for (const TLayuiCell* c : l.cells) headerRows = std::max(headerRows, 1 + nestingCount(c));
  l.header_rows = headerRows;
  collectLeaves(l.cells, l.UseCellList);
  l.colCount = static_cast<int32_t>(l.UseCellList.size());

  // Read before initTable sets the sheet up anew; these counts stay in force when the page element
  // gives no style of its own.
  int32_t fixedLeft = FGrid.getFixedLeftColsInMain(), fixedRight = FGrid.getFixedRightColsInMain();
  if (TDom* dom = g_domTree.findDomInTree(FDomID)) {
    std::string v;
    if (dom->getStyleInTree("fixed-cols", v, "", true)) fixedLeft = std::max(0, TextToInt32Def(TrimBlanks(v), 0));
    if (dom->getStyleInTree("fixed-right-cols", v, "", true))
      fixedRight = std::max(0, TextToInt32Def(TrimBlanks(v), 0));
  }
  // row_count is data rows only, so 6 of them under 2 header rows make a sheet of 8.
  FGrid.initTable(1, l.row_count + l.header_rows, l.colCount);
  applyLayuiBorderColor();
  const int32_t n = FGrid.getColCountInMain();
  fixedLeft = std::min(fixedLeft, n);
  // The left pane has priority and the right one gets what remains: of 5 columns with 4 fixed left
  // and 3 asked for on the right, 1 is fixed right.
  fixedRight = std::max(0, std::min(fixedRight, n - fixedLeft));
  FGrid.setFixedRowColCountInMain(l.header_rows, fixedLeft, fixedRight);
  FExcelStyle.b.accountStatus.add(
      StatusBits({esas_size, esas_rowsChange, esas_colsChange, esas_FixedRowsChange, esas_FixedColsChange}));

  // Gets the original info, not desc, from which the column list was cut.
  applyDragRememberOptions(info);
  // Lowered before the widths are worked out and tested again below: while it is up, no column
  // width is set here.
  FLayuiColWidthPending = false;
  accountLayuiTableColWidth();

  for (int32_t r = 1; r <= l.header_rows; ++r) FGrid.setOneRowHeight(r, l.header_rowheight);
  // The rows the sheet is sized for stand at the data rows' height, as the rows they will hold
  // do: at a new sheet's 40 px only four of the voucher's six empty lines showed beside the menu.
  if (l.height > 8)
    for (int32_t r = l.header_rows + 1; r <= l.header_rows + l.row_count; ++r) FGrid.setOneRowHeight(r, l.height);
  FExcelStyle.b.accountStatus.add(StatusBits({esas_indexTopLeft, esas_FixedRowHeightChange, esas_cellTopLeft,
                                              esas_cellTop, esas_indexLeft, esas_cellLeft, esas_cellBottomRight}));
  layuiHeaderCells(1, 1, l.cells);
  if (!FLayuiColWidthPending) {
    // Leaves count from 0 and grid columns from 1. Remembered widths are applied afterwards so
    // that they win over the calculated ones.
    for (int32_t c = 0; c < l.colCount; ++c) FGrid.setOneColWidth(c + 1, l.UseCellList[size_t(c)]->n_width);
    if (FRememberColWidth) applyRememberedColWidth();
  }
  FExcelStyle.b.accountStatus.add(StatusBits({esas_indexTopLeft, esas_FixedColWidthChange, esas_cellTopLeft,
                                              esas_cellTop, esas_indexTop, esas_cellBottomRight}));

  if (pageHostCurHtml()) {
    WriteLog("Layuiinit call OnLayuiInitDone scene=" + l.scene + " where=" + l.where, kLayuiSetupListChannel, 2);
    callPageFunctionAfterUnlock("OnLayuiInitDone", {});
  }
  // Posted as a command instead of being called here, and sent whether or not a first page is
  // loaded.
  TSytleChangeLink first = newCommand(scm_callJsFunction, false, false);
  first.strArr[0] = "OnLayuiFirstDrawDone";
  post(first);

  if (!l.run_now) return;
  // A named data call takes precedence over a scene; with neither, the table stays empty until
  // something else fills it.
  if (!l.df.empty()) {
    TLayuiCacheSource& source = layuiCacheSource();
    const TShop shop = currentShop();
    std::string data = "seller_id=" + std::to_string(shop.seller_id) + "&shop_id=" + std::to_string(shop.id) +
                       "&user_id=" + std::to_string(source.loggedInUser()) + "&workmonth=" +
                       source.UserValue("cur_month") + "&year=" + source.UserValue("cur_year") +
                       "&page=1&limit=" + std::to_string(l.limit);
    // Appended as it stands, so it has to be in name=value form already.
    if (!l.where.empty()) data += "&" + l.where;
    // The call goes out once the grid is free again: its reply may come on another thread. A
    // ring over the list says it is on its way: an empty list read as a book without figures.
    callAfterUnlock([weak = weak_from_this(), df = l.df, data] {
      const std::shared_ptr<TExcel> grid = weak.lock();
      uint64_t ring = 0;
      if (grid) {
        grid->endLayuiPageProgress();  // a ring the last call's failure ended is not reused
        grid->showLayuiPageProgress("正在读取…");
        ring = grid->layuiPageProgressId();
      }
      // A call that did not start brings no reply to end the ring, so it is ended here.
      if (!layuiCacheSource().listDataCall(df, data, ring) && grid) grid->endLayuiPageProgress();
    });
  } else if (!l.scene.empty()) {
    callAfterUnlock([weak = weak_from_this()] {
      if (const std::shared_ptr<TExcel> grid = weak.lock()) grid->showLayuiListData();
    });
  }
}

// Fills the header for one list from row r and column c, both counted from 1, and returns the next
// free column. With two header rows, leaf A and group G of x and y: A covers rows 1 to 2 of column
// 1, G covers columns 2 to 3 of row 1, x and y stand in row 2, and 4 is returned.
int32_t TExcel::layuiHeaderCells(int32_t r, int32_t c, const std::vector<PTLayuiCell>& list) {
  const TLayuiStyle& l = FLayuiStyle;
  for (const TLayuiCell* col : list) {
    // Cells are addressed from 0 here, while the merge areas below count from 1. A default cell is
    // left unwritten.
    if (TCell* cell = FGrid.getCellInMain(r - 1, c - 1, true); cell && !cell->isDefault) {
      cell->textAlign = dl_center;
      cell->backGroundColor = l.title_background;
      cell->fontSize = static_cast<float>(l.title_size);
      cell->fontColor = l.title_color;
      cell->fontName = l.title_Name;
      cell->setOnOff(kCellBold, l.title_Bold);
      cell->setValue(col->title);
    }
    TIntegerArea area;
    area.enable = true;
    if (col->child.empty()) {
      area.left = area.right = c;
      area.top = r;
      // A leaf reaches down to the last header row, so that no gap stays below it beside deeper
      // groups.
      area.bottom = l.header_rows;
      FGrid.mergeCell(area);
      c += 1;
    } else {
      const int32_t k = leafCount(col);
      area.left = c;
      area.right = c + k - 1;
      area.top = area.bottom = r;
      FGrid.mergeCell(area);
      // The children fill exactly the k columns merged above them, so the returned column isn't
      // needed.
      layuiHeaderCells(r + 1, c, col->child);
      c += k;
    }
  }
  return c;
}
