// The data table's rows and the grid: the page reply, the rows written into cells, row
// access and index mapping, a loaded workbook sheet, and the pending-flags text.
#include <algorithm>
#include <charconv>
#include <mutex>
#include <nlohmann/json.hpp>

#include "page/model/page_callback.h"
#include "page/model/page_hooks.h"
#include "runtime/app_flags.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/profiling.h"
#include "runtime/strings.h"
#include "runtime/switches.h"
#include "runtime/utf.h"
#include "sheet/datatable/layui_source.h"
#include "sheet/grid/excel.h"

namespace {
using TJson = nlohmann::ordered_json;
// Rows of this scene keep the page progress running after the reply is taken in. The ending is
// left to the event queued by queueDataSetToCelled, once the cells are written.
constexpr const char* kVoucherScene = "ac_document_main";

// A trimmed decimal integer; 0 when the text is not one.
int32_t pageNumber(std::string_view text) {
  text = TrimBlanks(text);
  int32_t v = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The number must fill the whole text and fit 32 bits. "12" gives 12, while "12a", an empty text
  // and an overflowing number give 0. from_chars takes no leading plus sign, so "+5" gives 0 too.
  return ec == std::errc() && p == text.data() + text.size() ? v : 0;
}

// Catches the word itself, in any case and with blanks around it. An empty text is not a match, so
// callers test for that separately.
bool isNullText(const std::string& text) { return asciiLowerCase(TrimBlanks(text)) == "null"; }

// The callback is dropped silently while the application closes, without a page host or without
// the hook. It runs later than the call, so it must own what it captures and look up pages and
// grids afresh.
void queueJsEvent(TJsEventCallback callback) {
  if (appClosing.load() || !pageHostExists() || !g_pageModelHooks.addOneJsEvent) return;
  g_pageModelHooks.addOneJsEvent(fn_none, {}, std::move(callback), kPageCallbackAliveMs);
}
}  // namespace

// ---- the page reply ----

void TExcel::layuiGetListDataCallBack(const std::string& pageinfo, const std::string& info) {
  if (disposed()) return;
  bool voucherRows = false;
  std::string workName;
  {
    TLock g(*this);
    // Asked again because the grid may have been disposed while this thread waited for the lock.
    if (disposed()) return;
    TLayuiStyle& l = FLayuiStyle;
    // The reply replaces the loaded rows rather than adding to them, and the header's check-all
    // state goes with the old rows.
    l.dataList.clear();
    l.allcheck = false;
    const bool profiling = m0Enabled();
    const uint64_t started = profiling ? m0NowMicros() : 0;

    TJson rows;
    // Parsing with exceptions turned off: bad text gives a discarded value, which is neither an
    // object nor an array and so falls through the tests below.
    const TJson parsed = TJson::parse(info, nullptr, false);
    // Both branches accept "data" as a string that itself holds JSON. This one first tries "data"
    // as a ready array and parses its text only when it is not one, which saves writing the rows
    // out and reading them back.
    if (isM10Enabled()) {
      if (parsed.is_object() && parsed.contains("data")) {
        rows = parsed["data"];
        if (!rows.is_array()) rows = TJson::parse(getJsonFieldText(&parsed, "data"), nullptr, false);
      }
    } else if (!parsed.is_discarded()) {
      rows = TJson::parse(getJsonFieldText(&parsed, "data"), nullptr, false);
    } else {
      rows = TJson::parse(info, nullptr, false);
    }
    if (rows.is_array()) {
      // Each row object is moved into its own shared pointer, so the data list and the shown list
      // can hold the same object. Array elements that are not objects are skipped.
      for (TJson& row : rows)
        if (row.is_object()) l.jsonItemInsertToDataList(std::make_shared<TJson>(std::move(row)));
      // The shown list has to be worked out before the cells, because the cell writer reads only
      // showdataList. The call after it passes neither a command nor runnow, so it posts a command
      // for all rows.
      l.AccountShowList(nullptr, false);
      LayuiShowDataListSetToCellInfo(-1, nullptr, false, false);
      voucherRows = l.scene == kVoucherScene;
    }
    if (profiling) {
      m0AddTime(48, m0NowMicros() - started);
      m0AddCount(49, 1);
    }
    // The network layer cuts the reply's paging prefix as "page|count"; other callers pass
    // "page,count".
    size_t comma = pageinfo.find(',');
    // A comma wins over a bar when both occur. "2|57" splits at position 1 into page 2 and count
    // 57.
    if (comma == std::string::npos) comma = pageinfo.find('|');
    if (comma != std::string::npos) {
      {
        // The page number is also written by setLayuiPage, which takes this lock and not the grid
        // lock, so holding the grid lock alone would not protect it.
        std::lock_guard<std::mutex> s(FStateLock);
        // An unreadable page number comes back as 0 and is lifted to 1, the lowest page. The count
        // may stay 0.
        l.page = std::max(1, pageNumber(std::string_view(pageinfo).substr(0, comma)));
      }
      l.pagecount = std::max(0, pageNumber(std::string_view(pageinfo).substr(comma + 1)));
      PageInfoRePaint();
    }
    publishState();
    // The work name is the part of the key before the first bar, and the whole key when there is
    // no bar.
    workName = FDictKey.substr(0, FDictKey.find('|'));
  }
  // Queued after the grid lock is released, with the work name copied. The page is looked up by
  // that name when the event runs, as it may have been closed by then.
  queueJsEvent([workName](const std::vector<std::string>&) {
    if (appClosing.load() || !pageHostExists() || workName.empty()) return;
    const std::shared_ptr<TPageModelPage> page = pageHostGetHtmlByWorkName(workName);
    if (page && page->hasJsData()) pageRunFunction(*page, "OnLayuiGetListDataDone");
  });
  if (!voucherRows) endLayuiPageProgress();
}

// ---- rows into cells ----

void TExcel::LayuiShowDataListSetToCellInfo(int32_t arow, const TSytleChangeLink* ec, bool runnow,
                                            bool rebuildShowList) {
  // A plain call only packs its arguments into a command and posts it. The command comes back here
  // with ec set and does the work under the grid lock; runnow skips the queue and works at once
  // with the caller's arow.
  if (!ec && !runnow) {
    TSytleChangeLink c = newCommand(scm_LayuiShowDataListSetToCellInfo, true, true);
    c.strArr[1] = FDictKey;
    c.int32[0] = arow;
    c.int32[1] = rebuildShowList ? 1 : 0;
    return post(c);
  }
  if (ec) arow = ec->int32[0];
  TLock g(*this);
  if (disposed()) return;
  applyLayuiRowsToCells(arow);
}

// Expects the grid lock to be held by the caller. A negative arow resizes the grid and rewrites
// every shown row, an index inside the shown list rewrites that row alone, and a larger index does
// nothing and queues no event.
void TExcel::applyLayuiRowsToCells(int32_t arow) {
  TLayuiStyle& l = FLayuiStyle;
  const int32_t shown = static_cast<int32_t>(l.showdataList.size());
  const int32_t cols = static_cast<int32_t>(l.UseCellList.size());
  if (arow < 0) {
    FHasHoverDimIco = false;
    // The row count comes first, so that the cells written below exist. With 2 header rows and 3
    // shown rows the grid gets 5 rows, and the height loop covers rows 3 to 5, counted from 1.
    FGrid.setRowColCount(l.header_rows + shown, -1, -1);
    FExcelStyle.b.accountStatus.add(esas_rowsChange);
    if (l.height > 8)
      for (int32_t r = l.header_rows + 1; r <= l.header_rows + shown; ++r) FGrid.setOneRowHeight(r, l.height);
    for (int32_t i = 0; i < shown; ++i)
      for (int32_t j = 0; j < cols; ++j) writeLayuiCell(i, j);
    FExcelStyle.b.accountStatus.add(StatusBits({esas_cellTopLeft, esas_cellTop, esas_cellLeft, esas_cellBottomRight}));
    FExcelStyle.b.ScrollerV.FCacheValid = false;
    if (const std::shared_ptr<TPageModelPage> page = pageHostCurHtml())
      page->markDCDirtyFromDomID(FDomID, true, true, false);
  } else if (arow < shown) {
    for (int32_t j = 0; j < cols; ++j) writeLayuiCell(arow, j);
  } else {
    return;
  }
  queueDataSetToCelled();
}

// Remembers the current page by name. If that page is gone when the event runs, the page current
// at that time gets the call. The grid is held weakly, so a waiting event does not keep it alive.
void TExcel::queueDataSetToCelled() {
  const std::shared_ptr<TPageModelPage> page = pageHostCurHtml();
  if (!page) return;
  const std::string workName = page->GetworkName();
  queueJsEvent([workName, weak = weak_from_this()](const std::vector<std::string>&) {
    if (!appClosing.load()) {
      std::shared_ptr<TPageModelPage> target = pageHostGetHtmlByWorkName(workName);
      if (!target) target = pageHostCurHtml();
      if (target) pageRunFunction(*target, "OnLayuiDataSetToCelled");
    }
    // The voucher list's ring stays until its rows are in the cells.
    if (const std::shared_ptr<TExcel> grid = weak.lock(); grid && grid->LayuiScene() == kVoucherScene)
      grid->endLayuiPageProgress();
  });
}

// Takes zero-based indexes into the shown rows and used columns. With 2 header rows, i = 0 reaches
// grid index 2, while cell->row is stored counted from 1 as 3.
void TExcel::writeLayuiCell(int32_t i, int32_t j) {
  const TLayuiStyle& l = FLayuiStyle;
  if (i < 0 || i >= static_cast<int32_t>(l.showdataList.size()) || j < 0 ||
      j >= static_cast<int32_t>(l.UseCellList.size()))
    return;
  TCell* cell = FGrid.getCellInMain(l.header_rows + i, j, true);
  if (!cell || cell->isDefault) return;
  const TLayuiCell& d = *l.UseCellList[size_t(j)];
  const TJson* r = l.showdataList[size_t(i)].get();
  const bool buttons = d.field == "cellbutton";
  // Four kinds of column: "auto" shows the running number in the shown list, "cellbutton" drops
  // its old buttons so none survive from a previous row, "check" leaves the value alone, and the
  // others show the row's field.
  if (d.field == "auto") {
    cell->setValue(std::to_string(i + 1));
  } else if (buttons) {
    cell->cellButtonlist.clear();
    cell->cellButtonWidth = 0;
    cell->setOnOff(kCellHasButtons, false);
  } else if (d.field != "check") {
    cell->setValue(getJsonFieldText(r, d.field));
  }
  // The position is set before the buttons are built, because the button accounting below is given
  // cell->row.
  cell->row = l.header_rows + i + 1;
  cell->col = static_cast<uint16_t>(j + 1);
  if (buttons) {
    const std::string op = getJsonFieldText(r, "op_btn");
    const bool opEmpty = op.empty() || isNullText(op);
    if (i < 8)
      WriteLog("操作列绘制 show=" + std::to_string(i) + " excelRow=" + std::to_string(cell->row) +
                   " header=" + std::to_string(l.header_rows) + " code=" + getJsonFieldText(r, "code") +
                   " title=" + LogData(getJsonFieldText(r, "title")) + " opEmpty=" + boolText(opEmpty) +
                   " op=" + utf8Copy(op, 0, 40),
               "操作列", 2);
    if (!opEmpty) {
      cell->setCellButton(op);
      accountLayuiColIcoAndTextButton(j + 1, cell->row);
    }
  }
  cell->setOnOff(kCellTreeColumn, d.tree);
  // Level and child count are cut to what their 8-bit and 16-bit fields hold; without this a level
  // of 256 would wrap to 0.
  cell->FLayuiSet_level = static_cast<uint8_t>(std::min(layuiRowLevel(r), 255));
  cell->setOnOff(kCellTreeExpanded, layuiRowInt(r, "excepand") == 1);
  cell->FLayuiSet_child_count = static_cast<uint16_t>(std::clamp(layuiRowInt(r, "child_count"), 0, 65535));
  cell->datatype = d.datatype;
  // The type normally comes from the column. In a "value" column each row may override it, so one
  // column can mix colour cells with ordinary ones.
  if (d.field == "value" && asciiLowerCase(TrimBlanks(getJsonFieldText(r, "data_type"))) == "color")
    cell->datatype = dt_color;
  cell->fontColor = d.fontcolor;
  // Icon columns take their size from icosize. A size of 8 or less counts as not set and falls
  // back to the table's own: 0 and 8 give cell_font_size, 9 gives 9.
  const int32_t size = d.datatype == dt_ico ? d.icosize : d.fontsize;
  cell->fontSize = static_cast<float>(size <= 8 ? l.cell_font_size : size);
  cell->fontName = d.fontname;
  cell->setOnOff(kCellBold, d.fontBold);
  cell->setOnOff(kCellItalic, d.fontItalic);
  cell->setOnOff(kCellUnderline, d.fontUnderline);
  cell->setOnOff(kCellStrikeOut, d.fontStrikeOut);
  cell->textAlign = d.align;
  cell->setCellDimIcoOverride("", false);
}

// ---- list operations ----

void TExcel::AccountShowList() {
  TLock g(*this);
  if (!disposed()) FLayuiStyle.AccountShowList(nullptr, false);
}

void TExcel::ReShowCurPage(bool) { showLayuiListData(); }

void TExcel::setLayuiPage(int32_t page) {
  std::lock_guard<std::mutex> s(FStateLock);
  FLayuiStyle.page = std::max(1, page);
}

void TExcel::showLoadDataToExcelHtml(const TSytleChangeLink* ec) {
  if (!ec) return post(newCommand(scm_showLoadDataToExcelHtml, true, true));
  TLock g(*this);
  if (!disposed()) applyShowLoadDataToExcelHtml();
}

void TExcel::applyShowLoadDataToExcelHtml() {
  const int32_t rowCount = loadedSheetRowCount(), colCount = loadedSheetColCount();
  TSytleChangeLink rec;
  rec.int32[0] = colCount;
  setCols(colCount, &rec);
  rec.int32[0] = rowCount;
  // One record serves both calls, so its count is refilled with the rows before the second.
  setRows(rowCount, &rec);
  // The sheet may hold fewer columns (and rows) than the workbook: only its own are written.
  const int32_t rows = std::min(rowCount, FGrid.getRowCountInMain());
  const int32_t cols = std::min(colCount, FGrid.getColCountInMain());
  // Grid indexes start at 0 and those of the loaded sheet at 1, hence the shift when the text is
  // fetched.
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < cols; ++j)
      if (TCell* cell = FGrid.getCellInMain(i, j, true); cell && !cell->isDefault)
        cell->FValue = loadedSheetCellText(i + 1, j + 1);
}

std::string TExcel::asAccountInfo() {
  return "[" + StyleAccountStatusText(FExcelStyle.b.accountStatus.get()) + "]";
}

// ---- row access ----

int32_t TExcel::getLayuiDataListCount() {
  TLock g(*this);
  return FLayuiStyle.enable ? static_cast<int32_t>(FLayuiStyle.dataList.size()) : 0;
}

int32_t TExcel::getLayuiShowListCount() {
  TLock g(*this);
  return FLayuiStyle.enable ? static_cast<int32_t>(FLayuiStyle.showdataList.size()) : 0;
}

int32_t TExcel::getLayuiHeaderRowCount() {
  TLock g(*this);
  return FLayuiStyle.enable ? FLayuiStyle.header_rows : 0;
}

int32_t TExcel::getLayuiSetRowCount() {
  TLock g(*this);
  return FLayuiStyle.enable ? FLayuiStyle.row_count : 0;
}

std::string TExcel::GetLayuiDataForJsonString() {
  TLock g(*this);
  std::string text = "[";
  for (size_t i = 0; i < FLayuiStyle.dataList.size(); ++i) {
    if (i > 0) text += ',';
    text += FLayuiStyle.dataList[i]->dump();
  }
  return text + "]";
}

TLayuiRows TExcel::getLayuiDataListJsonArray() {
  TLock g(*this);
  // The list is copied but its rows are not: the caller gets the same JSON objects the grid works
  // with, and changes to them reach the grid.
  return FLayuiStyle.enable ? FLayuiStyle.dataList : TLayuiRows();
}

TLayuiRow TExcel::getLayuiJsonFromDataListRow(int32_t index) {
  TLock g(*this);
  const TLayuiRows& list = FLayuiStyle.dataList;
  return index >= 0 && index < static_cast<int32_t>(list.size()) ? list[size_t(index)] : nullptr;
}

TLayuiRow TExcel::getLayuiJsonFromShowListRow(int32_t index) {
  TLock g(*this);
  const TLayuiRows& list = FLayuiStyle.showdataList;
  return index >= 0 && index < static_cast<int32_t>(list.size()) ? list[size_t(index)] : nullptr;
}

std::string TExcel::getLayuiFieldValueFromDataListRow(int32_t index, const std::string& fieldname) {
  if (fieldname.empty()) return {};
  // The lock is taken again inside the row getter, so it must allow the same thread to enter
  // twice. Holding it here keeps the row unchanged until its text is read.
  TLock g(*this);
  const TLayuiRow row = getLayuiJsonFromDataListRow(index);
  return row ? getJsonFieldText(row.get(), fieldname) : std::string();
}

std::string TExcel::getLayuiFieldValueFromShowListRow(int32_t index, const std::string& fieldname,
                                                      const std::string& defaultValue) {
  if (fieldname.empty()) return {};
  TLock g(*this);
  const TLayuiRow row = getLayuiJsonFromShowListRow(index);
  // A missing row gives an empty text, not defaultValue. The default stands in only when the row
  // exists and its field is empty.
  if (!row) return {};
  // The one-letter name "e", in either case, is a short form for client_sn.
  const std::string name = fieldname.size() == 1 && (fieldname[0] == 'e' || fieldname[0] == 'E') ? "client_sn" : fieldname;
  std::string value = getJsonFieldText(row.get(), name);
  return value.empty() ? defaultValue : value;
}

void TExcel::setLayuiFieldValueToDataListRow(int32_t row, const std::string& fieldname, const std::string& value) {
  if (fieldname.empty()) return;
  TLock g(*this);
  if (const TLayuiRow r = getLayuiJsonFromDataListRow(row)) {
    (*r)[fieldname] = value;
    // The value is stored as a JSON string whatever type the field had. The derived local rows are
    // dropped, since they were made from the old value.
    FLayuiStyle.forgetLocalRows();
  }
}

void TExcel::setLayuiFieldValueToShowListRow(int32_t row, const std::string& fieldname, const std::string& value,
                                             bool updateExcel) {
  if (fieldname.empty()) return;
  {
    TLock g(*this);
    const TLayuiRow r = getLayuiJsonFromShowListRow(row);
    if (!r) return;
    (*r)[fieldname] = value;
    FLayuiStyle.forgetLocalRows();
  }
  // Done after the lock is released, and only as a posted command. It rewrites all shown rows, not
  // just the changed one.
  if (updateExcel) LayuiShowDataListSetToCellInfo(-1, nullptr, false, false);
}

void TExcel::appendLayuiDataRow(const nlohmann::ordered_json& json) {
  if (!json.is_object()) return;
  TLock g(*this);
  // The row is copied into the data list only. The shown list and the cells are not touched here.
  if (FLayuiStyle.enable) FLayuiStyle.dataList.push_back(std::make_shared<TJson>(json));
}

void TExcel::setLayuiJsonFromDataListRow(int32_t index, const nlohmann::ordered_json& json) {
  TLock g(*this);
  TLayuiRows& list = FLayuiStyle.dataList;
  if (index < 0 || index >= static_cast<int32_t>(list.size())) return;
  // In place, so that the shown list, which holds the same object, sees the new row.
  if (list[size_t(index)])
    *list[size_t(index)] = json;
  else
    list[size_t(index)] = std::make_shared<TJson>(json);
  FLayuiStyle.forgetLocalRows();
}

int32_t TExcel::excelRowIndexToLayuiShowIndex(int32_t aRow) {
  TLock g(*this);
  const TLayuiStyle& l = FLayuiStyle;
  if (aRow < 1 || !l.enable || aRow <= l.header_rows) return -1;
  // With 2 header rows and 3 shown rows, grid rows 3, 4 and 5 give 0, 1 and 2. Header rows and row
  // 6 give -1.
  const int32_t s = aRow - l.header_rows - 1;
  return s <= static_cast<int32_t>(l.showdataList.size()) - 1 ? s : -1;
}

int32_t TExcel::excelRowIndexToLayuiDataIndex(int32_t aRow) {
  TLock g(*this);
  const int32_t s = excelRowIndexToLayuiShowIndex(aRow);
  if (s < 0) return -1;
  const TLayuiRows& data = FLayuiStyle.dataList;
  const TJson* r = FLayuiStyle.showdataList[size_t(s)].get();
  // The two lists normally share their row objects, so comparing pointers is the exact test. The
  // passes below handle a shown row that is a separate object, matching client_sn first.
  for (size_t i = 0; i < data.size(); ++i)
    if (data[i].get() == r) return static_cast<int32_t>(i);
  if (const std::string sn = getJsonFieldText(r, "client_sn"); !sn.empty()) {
    for (size_t i = 0; i < data.size(); ++i)
      if (getJsonFieldText(data[i].get(), "client_sn") == sn) return static_cast<int32_t>(i);
  }
  // The last resort matches by a positive id, and by code as well when the shown row has one.
  if (const int32_t id = layuiRowId(r); id >= 1) {
    const std::string code = layuiRowCode(r);
    for (size_t i = 0; i < data.size(); ++i)
      if (layuiRowId(data[i].get()) == id && (code.empty() || layuiRowCode(data[i].get()) == code))
        return static_cast<int32_t>(i);
  }
  return -1;
}
