// Workbook exchange of a table: importing an xlsx file into new sheets, and copying values
// and formulas into an in-memory workbook and back for the report calculation.
#include <algorithm>
#include <new>
#include <utility>

#include "net/net_hooks.h"
#include "page/model/color.h"
#include "page/model/page_callback.h"
#include "runtime/log.h"
#include "sheet/model/cell_pool.h"
#include "sheet/model/sheet_table.h"
#include "xlsx/cell_ref.h"
#include "xlsx/sheet.h"
#include "xlsx/workbook.h"

using VEKXlsx::TVEKXlsx;
using VEKXlsx::TVEKXlsxSheet;

namespace {

// The slot at a 1-based position, -1 outside the sheet.
int32_t slotAt(const TExcelTaleSheet& sheet, int32_t row, int32_t col) {
  if (row < 1 || col < 1 || size_t(row) > sheet.FGrid.size()) return -1;
  const auto& cells = sheet.FGrid[size_t(row) - 1];
  return size_t(col) <= cells.size() ? cells[size_t(col) - 1] : -1;
}

constexpr const char* kLoadError = "加载Excel文件发生错误";
constexpr const char* kExcelChannel = "excel";

std::string areaText(const TIntegerArea& a) {
  return VEKXlsx::ColIndexToLetters(a.left) + std::to_string(a.top) + ":" + VEKXlsx::ColIndexToLetters(a.right) +
         std::to_string(a.bottom);
}

// The workbook's merged areas as they are, and with every cell its value: an area is only
// clipped or skipped where it leaves the sheet (columns past the grid's limit), and the log says so.
void importMerges(TVEKXlsxSheet& ws, TExcelTable& t, const std::string& fileName) {
  TExcelTaleSheet& sheet = t.FSheets[size_t(t.FSI)];
  const int32_t rows = t.getRowCountInMain(), cols = t.getColCountInMain();
  for (const TIntegerArea& m : ws.Merges().values()) {
    TIntegerArea area = m;
    area.enable = true;
    if (area.left > area.right) std::swap(area.left, area.right);
    if (area.top > area.bottom) std::swap(area.top, area.bottom);
    const std::string where = "file=" + fileName + " Sheet=" + ws.Name() + " area=" + areaText(area);
    if (area.left < 1 || area.top < 1 || area.left > cols || area.top > rows) {
      WriteLog("导入合并区超出表格，已跳过 " + where, kExcelChannel, 2);
      continue;
    }
    if (area.right > cols || area.bottom > rows) {
      area.right = std::min(area.right, cols);
      area.bottom = std::min(area.bottom, rows);
      WriteLog("导入合并区超出表格，已截为" + areaText(area) + " " + where, kExcelChannel, 2);
    }
    sheet.FMergeCell.push_back(TMergerCell{area, false});
  }
}

// One workbook sheet into the table's current sheet, within the sizes the sheet accepted.
// Answers the note for the user when columns had to be left out, else "".
std::string importSheet(TVEKXlsx& xls, TExcelTable& t, const std::string& fileName) {
  TVEKXlsxSheet& ws = xls.Sheet();
  ws.ComputeMissingResults();
  t.setRowColCount(ws.RowCount(), ws.ColCount());
  const int32_t rows = t.getRowCountInMain(), cols = t.getColCountInMain();
  const TAlphaColor white = ParseColorText("#FFF");
  for (int32_t r = 1; r <= rows; ++r) {
    t.setOneRowHeight(r, xls.GetRowHeightPx(r));
    for (int32_t c = 1; c <= cols; ++c) {
      if (r == 1) t.setOneColWidth(c, xls.GetColWidthPx(c));
      TCell* cell = t.getCellInMain(r - 1, c - 1, true);
      if (!cell || cell->isDefault) continue;
      cell->FFunction = xls.GetCellFunction(r, c);
      cell->FValue = xls.GetCellValue(r, c);
      cell->fontSize = xls.GetCellFontSizePx(r, c);
      cell->fontName = xls.GetCellFontName(r, c);
      cell->fontColor = ParseColorText(xls.GetCellFontColor(r, c));
      cell->setOnOff(kCellBold, xls.GetCellFontBold(r, c));
      cell->setOnOff(kCellItalic, xls.GetCellFontItalic(r, c));
      const TAlphaColor fill = ParseColorText(xls.GetCellBackgroundColor(r, c));
      cell->backGroundColor = fill == 0 ? white : fill;
      cell->textAlign = static_cast<TDomLayout>(xls.GetCellTextAlign(r, c));
      cell->border = xls.GetCellBorder(r, c);
      // An amount format ("#,##0.00") shows the number as the workbook did: grouped, its decimals fixed.
      if (xls.GetCellDataType(r, c) == VEKXlsx::xdt_money) {
        cell->datatype = dt_money;
        cell->decimal_places = xls.GetCellDecimalPlaces(r, c);
      }
    }
  }
  // Frozen panes are not taken (the fixed counts stay 0).
  importMerges(ws, t, fileName);
  if (ws.ColCount() <= cols || rows == 0) return {};
  const std::string note = "工作表“" + ws.Name() + "”共" + std::to_string(ws.ColCount()) + "列，只载入了前" +
                           std::to_string(cols) + "列，第" + std::to_string(cols + 1) + "列（" +
                           VEKXlsx::ColIndexToLetters(cols + 1) + "列）起未载入";
  WriteLog("导入表格已截断 file=" + fileName + " " + note, kExcelChannel, 2);
  return note;
}
}  // namespace

std::string TExcelTable::loadFromFile(const std::string& filename) {
  // Everything is read aside first: a workbook that fails halfway leaves the table as it was.
  TExcelTable built;
  bool ok = false;
  std::string cutNotes;
  try {
    TVEKXlsx xls;
    // The cells under merged areas keep their values: the areas are taken over as they are.
    if (xls.LoadFromFile(filename, nullptr, true)) {
      for (int32_t i = 0; i < xls.SheetCount(); ++i) {
        built.CreateNewSheet();
        xls.SetSheetIndex(i);
        const std::string note = importSheet(xls, built, filename);
        if (!note.empty()) cutNotes += (cutNotes.empty() ? "" : "；") + note;
      }
      ok = built.getSheetCountInMain() > 0;
    }
  } catch (const std::bad_alloc&) {
    WriteLog("loadFromFile 内存不足 file=" + filename, "excel", 2);
  } catch (const std::exception& e) {
    WriteLog("loadFromFile 失败 file=" + filename + " err=" + e.what(), "excel", 2);
  }
  if (!ok) {
    callJavaScript("OnOpenExcelFileError", {"excel", kLoadError});
    return {};
  }
  // The old sheets go with `built`, which gives their cells back.
  std::swap(FSheets, built.FSheets);
  built.FSI = -1;
  built.sheetsChanged();
  FSI = getSheetCountInMain() - 1;
  sheetsChanged();
  if (!cutNotes.empty())
    if (const auto& toast = NetHooks().addOneToast) toast("表格已截断：" + cutNotes, 3, 5);
  callJavaScript("OnOpenExcelFileSuccess", {"excel"});
  return {};
}

void TExcelTable::asExcelMemoryInMain(TVEKXlsx* xls, bool onlyCellData) {
  (void)onlyCellData;
  if (!xls) return;
  xls->Clear();
  xls->SetSheetCount(getSheetCountInMain());
  for (int32_t v = 0; v < getSheetCountInMain(); ++v) {
    xls->SetSheetIndex(v);
    const TExcelTaleSheet& sheet = FSheets[size_t(v)];
    const int32_t rows = sheet.base.rowCount(), cols = sheet.base.colCount();
    xls->Sheet().SetRowCount(rows);
    xls->Sheet().SetColCount(cols);
    TCell blank;
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 1; c <= cols; ++c) {
        // A blank slot is read as the cell it stands for, without making it a record.
        const int32_t slot = slotAt(sheet, r, c);
        const TCell* cell =
            slot == kBlankCellSlot ? slotCell(slot, r, c, blank) : getCellInMainSheet(v, r - 1, c - 1, false);
        // An empty slot's placeholder adds nothing to the cleared workbook.
        if (!cell || (cell->isDefault && cell->FValue.empty() && cell->FFunction.empty())) continue;
        xls->SetCellValue(r, c, cell->FValue);
        xls->SetCellFunction(r, c, cell->FFunction);
      }
  }
}

void TExcelTable::loadCellDataFromExcel(TVEKXlsx* xls) {
  if (!xls) return;
  const int32_t current = FSI;
  const int32_t count = std::max(getSheetCountInMain(), xls->SheetCount());
  for (int32_t i = 0; i < count; ++i) {
    if (i >= getSheetCountInMain()) CreateNewSheet();
    if (i >= xls->SheetCount()) continue;
    TVEKXlsxSheet& ws = xls->GetSheet(i);
    TExcelTaleSheet& sheet = FSheets[size_t(i)];
    const int32_t rows = std::max(sheet.base.rowCount(), ws.RowCount());
    const int32_t cols = std::max(sheet.base.colCount(), ws.ColCount());
    if (rows != sheet.base.rowCount() || cols != sheet.base.colCount()) setRowColCount(rows, cols, i);
    TExcelTaleSheet& sized = FSheets[size_t(i)];
    const int32_t r1 = std::min(sized.base.rowCount(), ws.RowCount());
    const int32_t c1 = std::min(sized.base.colCount(), ws.ColCount());
    // Every position inside both takes the workbook's cell, an empty one included: a cell
    // with a record is emptied, one without stays a blank slot until something reads it.
    for (int32_t r = 1; r <= r1 && r <= static_cast<int32_t>(sized.FGrid.size()); ++r) {
      auto& row = sized.FGrid[size_t(r) - 1];
      for (int32_t c = 1; c <= c1 && c <= static_cast<int32_t>(row.size()); ++c) {
        int32_t& slot = row[size_t(c) - 1];
        PTCell cell = nullptr;
        if (slot >= 0 && CellPool().nodeByIndex(slot, cell) && cell) {
          cell->FValue.clear();
          cell->FFunction.clear();
        } else if (slot < 0) {
          slot = kBlankCellSlot;
        }
      }
    }
    ws.VisitStoredTextsIn(1, 1, r1, c1, [&](const VEKXlsx::TVEKXlsxCellText& from) {
      if (from.Value.empty() && from.FunctionText.empty()) return true;
      TCell* cell = getCellInMainSheet(i, from.Row - 1, from.Col - 1, true);
      if (cell && !cell->isDefault) {
        cell->FValue = from.Value;
        cell->FFunction = from.FunctionText;
      }
      return true;
    });
  }
  // Appending a sheet makes it current: the current sheet stays the one it was.
  if (current >= 0 && current < getSheetCountInMain()) FSI = current;
  sheetsChanged();
}
