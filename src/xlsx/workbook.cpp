/*
 * Gives callers one object for a whole workbook: its sheet list, the active sheet, loading and
 * saving, and the cells. The sheets and the active index live in FStorage, which the reader and
 * writer also work on. Cell, row and column calls pass through Sheet(), which looks up the active
 * sheet anew each time and throws when there is none. So a workbook has to be loaded or given
 * sheets before its cells are used, and changing SheetIndex redirects all later cell calls.
 */
#include "xlsx/workbook.h"

#include <stdexcept>
#include <unordered_set>

#include "runtime/log.h"
#include "xlsx/formula_eval.h"
#include "xlsx/reader.h"
#include "xlsx/sheet.h"
#include "xlsx/storage.h"
#include "xlsx/writer.h"

namespace VEKXlsx {
namespace {
constexpr const char* kWorkbookChannel = "excel璁＄畻璋冭瘯";
}

TVEKXlsx::TVEKXlsx() : FStorage(std::make_unique<TVEKXlsxStorage>()) {}
// Defined here because storage.h makes TVEKXlsxStorage complete in this file, and a
// std::unique_ptr can delete only a complete type.
TVEKXlsx::~TVEKXlsx() = default;

// Frees the sheets, so references obtained from Sheet() or GetSheet() are no longer valid. The
// index goes back to -1 to match the empty list.
void TVEKXlsx::Clear() {
  FStorage->Sheets.clear();
  FStorage->SheetIndex = -1;
}

int32_t TVEKXlsx::SheetCount() const { return FStorage->Count(); }

// Adds or removes at the end, so the sheets that stay keep their indexes and contents. Going from
// 1 to 3 adds "Sheet2" and "Sheet3"; a negative count empties the workbook like 0.
void TVEKXlsx::SetSheetCount(int32_t AValue) {
  while (FStorage->Count() < AValue) FStorage->AddSheet("Sheet" + std::to_string(FStorage->Count() + 1));
  while (FStorage->Count() > std::max(AValue, 0)) FStorage->Sheets.pop_back();
  // Keeps the active index inside the list: with three sheets and index 2, shrinking to two sheets
  // makes it 1.
  if (FStorage->Count() == 0) FStorage->SheetIndex = -1;
  else if (FStorage->SheetIndex >= FStorage->Count()) FStorage->SheetIndex = FStorage->Count() - 1;
  // A workbook that just got its first sheets starts on the first one, so cell calls work at once.
  if (FStorage->SheetIndex < 0 && FStorage->Count() > 0) FStorage->SheetIndex = 0;
}

int32_t TVEKXlsx::SheetIndex() const { return FStorage->SheetIndex; }

void TVEKXlsx::SetSheetIndex(int32_t AValue) {
  // In an empty workbook any value is accepted without an error and the index stays at none; the
  // range check applies once there are sheets.
  if (FStorage->Count() == 0) {
    FStorage->SheetIndex = -1;
    return;
  }
  if (AValue < 0 || AValue >= FStorage->Count()) throw std::runtime_error("SheetIndex out of range");
  FStorage->SheetIndex = AValue;
}

// The reference stays good only while the sheet is in the list; Clear, a smaller SetSheetCount or
// destroying the workbook ends it.
TVEKXlsxSheet& TVEKXlsx::Sheet() {
  const int32_t i = FStorage->SheetIndex;
  if (i < 0 || i >= FStorage->Count()) throw std::runtime_error("No active sheet");
  return *FStorage->Sheets[size_t(i)];
}

// Reaches a sheet by position without changing the active one. The name calls below use it too,
// and so throw on a bad index.
TVEKXlsxSheet& TVEKXlsx::GetSheet(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= FStorage->Count()) throw std::runtime_error("Sheet index out of range");
  return *FStorage->Sheets[size_t(AIndex)];
}

std::string TVEKXlsx::GetSheetName(int32_t AIndex) { return GetSheet(AIndex).Name(); }
void TVEKXlsx::SetSheetName(int32_t AIndex, const std::string& AValue) { GetSheet(AIndex).SetName(AValue); }

// The two shorter forms end in the three-argument one, here without a progress callback and with
// AKeepCoveredCells false.
bool TVEKXlsx::LoadFromFile(const std::string& AFileName) { return LoadFromFile(AFileName, nullptr); }

bool TVEKXlsx::LoadFromFile(const std::string& AFileName, const TVEKXlsxLoadProgressProc& AOnProgress) {
  return LoadFromFile(AFileName, AOnProgress, false);
}

bool TVEKXlsx::LoadFromFile(const std::string& AFileName, const TVEKXlsxLoadProgressProc& AOnProgress,
                            bool AKeepCoveredCells) {
  const bool ok = LoadXlsx(*FStorage, AFileName, AOnProgress, AKeepCoveredCells);
  // Set after every load that returns: the first sheet on success, none on failure or when no
  // sheet came in. After a failed load, cell calls therefore throw even if sheets are in the list.
  FStorage->SheetIndex = ok && FStorage->Count() > 0 ? 0 : -1;
  return ok;
}

void TVEKXlsx::SaveToFile(const std::string& AFileName) { SaveXlsx(*FStorage, AFileName); }

// Runs over all sheets in workbook order, whichever is active.
void TVEKXlsx::RepairFunction() {
  for (auto& sheet : FStorage->Sheets) sheet->RepairFunction();
}

// Goes through the sheets in workbook order and logs each one before its own accountFunction runs,
// so the last log entry shows which sheet was reached if one of them throws.
void TVEKXlsx::accountFunction() {
  WriteLog("TVEKXlsx.accountFunction Xls=" + AddressText(this) + " SheetCount=" + std::to_string(FStorage->Count()),
           kWorkbookChannel, 2);
  // Holds addresses, not names: two different sheets with the same name are both processed.
  std::unordered_set<const TVEKXlsxSheet*> done;
  for (int32_t i = 0; i < FStorage->Count(); ++i) {
    TVEKXlsxSheet* sheet = FStorage->Sheets[size_t(i)].get();
    WriteLog("  -> Sheet[" + std::to_string(i) + "] Name=" + sheet->Name() + " Self=" + AddressText(sheet),
             kWorkbookChannel, 2);
    // insert reports false when this object was met at an earlier index; it is then logged and
    // skipped, so no sheet runs twice.
    if (!done.insert(sheet).second) {
      WriteLog("  -> 跳过重复 Sheet[" + std::to_string(i) + "]（与前面索引指向同一对象 " +
                   AddressText(sheet) + "）",
               kWorkbookChannel, 2);
      continue;
    }
    sheet->accountFunction();
  }
}

std::string TVEKXlsx::AsString() {
  std::string out;
  // Without an active sheet the text is empty; this check comes before Sheet(), which would throw.
  if (FStorage->SheetIndex < 0) return out;
  Sheet().ForEachCell([&](TVEKXlsxCell& c) {
    // A cell at row 1, column 2 with value 5 and no function gives "r=1, c=2, value=5, func=" and
    // a line end. Values go in unescaped, so one with a line break covers several lines.
    out += "r=" + std::to_string(c.Row) + ", c=" + std::to_string(c.Col) + ", value=" + c.Value +
           ", func=" + c.FunctionText + "\r\n";
  });
  return out;
}

// This and the calls below act on the active sheet and throw "No active sheet" without one. Row
// and column go on unchanged, so any check of them is up to the sheet.
std::string TVEKXlsx::GetCellValue(int32_t ARow, int32_t ACol) { return Sheet().GetCellValue(ARow, ACol); }
void TVEKXlsx::SetCellValue(int32_t ARow, int32_t ACol, const std::string& AValue) {
  Sheet().SetCellValue(ARow, ACol, AValue);
}
std::string TVEKXlsx::GetCellFunction(int32_t ARow, int32_t ACol) { return Sheet().GetCellFunction(ARow, ACol); }
void TVEKXlsx::SetCellFunction(int32_t ARow, int32_t ACol, const std::string& AValue) {
  Sheet().SetCellFunction(ARow, ACol, AValue);
}
// Heights belong to a row and widths to a column, so these calls take one index. The pixel forms
// are separate calls on the sheet; nothing is converted here.
float TVEKXlsx::GetRowHeight(int32_t ARow) { return Sheet().GetRowHeight(ARow); }
void TVEKXlsx::SetRowHeight(int32_t ARow, float AValue) { Sheet().SetRowHeight(ARow, AValue); }
float TVEKXlsx::GetColWidth(int32_t ACol) { return Sheet().GetColWidth(ACol); }
void TVEKXlsx::SetColWidth(int32_t ACol, float AValue) { Sheet().SetColWidth(ACol, AValue); }
int32_t TVEKXlsx::GetRowHeightPx(int32_t ARow) { return Sheet().GetRowHeightPx(ARow); }
void TVEKXlsx::SetRowHeightPx(int32_t ARow, int32_t APx) { Sheet().SetRowHeightPx(ARow, APx); }
int32_t TVEKXlsx::GetColWidthPx(int32_t ACol) { return Sheet().GetColWidthPx(ACol); }
void TVEKXlsx::SetColWidthPx(int32_t ACol, int32_t APx) { Sheet().SetColWidthPx(ACol, APx); }
std::string TVEKXlsx::GetCellFontName(int32_t ARow, int32_t ACol) { return Sheet().GetCellFontName(ARow, ACol); }
void TVEKXlsx::SetCellFontName(int32_t ARow, int32_t ACol, const std::string& AValue) {
  Sheet().SetCellFontName(ARow, ACol, AValue);
}
float TVEKXlsx::GetCellFontSize(int32_t ARow, int32_t ACol) { return Sheet().GetCellFontSize(ARow, ACol); }
void TVEKXlsx::SetCellFontSize(int32_t ARow, int32_t ACol, float AValue) {
  Sheet().SetCellFontSize(ARow, ACol, AValue);
}
// Like the plain size but through the sheet's own pixel call, so use the getter and setter of the
// same unit together.
float TVEKXlsx::GetCellFontSizePx(int32_t ARow, int32_t ACol) { return Sheet().GetCellFontSizePx(ARow, ACol); }
void TVEKXlsx::SetCellFontSizePx(int32_t ARow, int32_t ACol, float AValue) {
  Sheet().SetCellFontSizePx(ARow, ACol, AValue);
}
bool TVEKXlsx::GetCellFontBold(int32_t ARow, int32_t ACol) { return Sheet().GetCellFontBold(ARow, ACol); }
void TVEKXlsx::SetCellFontBold(int32_t ARow, int32_t ACol, bool AValue) {
  Sheet().SetCellFontBold(ARow, ACol, AValue);
}
bool TVEKXlsx::GetCellFontItalic(int32_t ARow, int32_t ACol) { return Sheet().GetCellFontItalic(ARow, ACol); }
void TVEKXlsx::SetCellFontItalic(int32_t ARow, int32_t ACol, bool AValue) {
  Sheet().SetCellFontItalic(ARow, ACol, AValue);
}
// Colours pass through this class as text in both directions, while the cell itself stores them as
// TAlphaColor numbers.
std::string TVEKXlsx::GetCellFontColor(int32_t ARow, int32_t ACol) { return Sheet().GetCellFontColor(ARow, ACol); }
void TVEKXlsx::SetCellFontColor(int32_t ARow, int32_t ACol, const std::string& AValue) {
  Sheet().SetCellFontColor(ARow, ACol, AValue);
}
std::string TVEKXlsx::GetCellBackgroundColor(int32_t ARow, int32_t ACol) {
  return Sheet().GetCellBackgroundColor(ARow, ACol);
}
void TVEKXlsx::SetCellBackgroundColor(int32_t ARow, int32_t ACol, const std::string& AValue) {
  Sheet().SetCellBackgroundColor(ARow, ACol, AValue);
}
TVEKDomLayout TVEKXlsx::GetCellTextAlign(int32_t ARow, int32_t ACol) { return Sheet().GetCellTextAlign(ARow, ACol); }
void TVEKXlsx::SetCellTextAlign(int32_t ARow, int32_t ACol, TVEKDomLayout AValue) {
  Sheet().SetCellTextAlign(ARow, ACol, AValue);
}
// Returns a copy: changing it does not alter the cell until it is handed to SetCellBorder, which
// takes all four sides at once.
TVEKBorder TVEKXlsx::GetCellBorder(int32_t ARow, int32_t ACol) { return Sheet().GetCellBorder(ARow, ACol); }
void TVEKXlsx::SetCellBorder(int32_t ARow, int32_t ACol, const TVEKBorder& AValue) {
  Sheet().SetCellBorder(ARow, ACol, AValue);
}
// The calls for a single side spare the caller from reading the whole border and writing it back
// to change one value.
float TVEKXlsx::GetCellBorderLeftWidth(int32_t ARow, int32_t ACol) {
  return Sheet().GetCellBorderLeftWidth(ARow, ACol);
}
void TVEKXlsx::SetCellBorderLeftWidth(int32_t ARow, int32_t ACol, float AValue) {
  Sheet().SetCellBorderLeftWidth(ARow, ACol, AValue);
}
float TVEKXlsx::GetCellBorderTopWidth(int32_t ARow, int32_t ACol) {
  return Sheet().GetCellBorderTopWidth(ARow, ACol);
}
void TVEKXlsx::SetCellBorderTopWidth(int32_t ARow, int32_t ACol, float AValue) {
  Sheet().SetCellBorderTopWidth(ARow, ACol, AValue);
}
float TVEKXlsx::GetCellBorderRightWidth(int32_t ARow, int32_t ACol) {
  return Sheet().GetCellBorderRightWidth(ARow, ACol);
}
void TVEKXlsx::SetCellBorderRightWidth(int32_t ARow, int32_t ACol, float AValue) {
  Sheet().SetCellBorderRightWidth(ARow, ACol, AValue);
}
float TVEKXlsx::GetCellBorderBottomWidth(int32_t ARow, int32_t ACol) {
  return Sheet().GetCellBorderBottomWidth(ARow, ACol);
}
void TVEKXlsx::SetCellBorderBottomWidth(int32_t ARow, int32_t ACol, float AValue) {
  Sheet().SetCellBorderBottomWidth(ARow, ACol, AValue);
}
// A side's colour and width are set by separate calls. When saving, a side whose width is not
// above 0 is written without its colour.
std::string TVEKXlsx::GetCellBorderLeftColor(int32_t ARow, int32_t ACol) {
  return Sheet().GetCellBorderLeftColor(ARow, ACol);
}
void TVEKXlsx::SetCellBorderLeftColor(int32_t ARow, int32_t ACol, const std::string& AValue) {
  Sheet().SetCellBorderLeftColor(ARow, ACol, AValue);
}
std::string TVEKXlsx::GetCellBorderTopColor(int32_t ARow, int32_t ACol) {
  return Sheet().GetCellBorderTopColor(ARow, ACol);
}
void TVEKXlsx::SetCellBorderTopColor(int32_t ARow, int32_t ACol, const std::string& AValue) {
  Sheet().SetCellBorderTopColor(ARow, ACol, AValue);
}
std::string TVEKXlsx::GetCellBorderRightColor(int32_t ARow, int32_t ACol) {
  return Sheet().GetCellBorderRightColor(ARow, ACol);
}
void TVEKXlsx::SetCellBorderRightColor(int32_t ARow, int32_t ACol, const std::string& AValue) {
  Sheet().SetCellBorderRightColor(ARow, ACol, AValue);
}
std::string TVEKXlsx::GetCellBorderBottomColor(int32_t ARow, int32_t ACol) {
  return Sheet().GetCellBorderBottomColor(ARow, ACol);
}
void TVEKXlsx::SetCellBorderBottomColor(int32_t ARow, int32_t ACol, const std::string& AValue) {
  Sheet().SetCellBorderBottomColor(ARow, ACol, AValue);
}
// When a style is applied to a cell, an amount format makes this xdt_money. Here the type is
// passed on alone; format, decimals and currency symbol have calls of their own.
TVEKXlsxDataType TVEKXlsx::GetCellDataType(int32_t ARow, int32_t ACol) { return Sheet().GetCellDataType(ARow, ACol); }
void TVEKXlsx::SetCellDataType(int32_t ARow, int32_t ACol, TVEKXlsxDataType AValue) {
  Sheet().SetCellDataType(ARow, ACol, AValue);
}
std::string TVEKXlsx::GetCellDataFormat(int32_t ARow, int32_t ACol) { return Sheet().GetCellDataFormat(ARow, ACol); }
void TVEKXlsx::SetCellDataFormat(int32_t ARow, int32_t ACol, const std::string& AValue) {
  Sheet().SetCellDataFormat(ARow, ACol, AValue);
}
std::string TVEKXlsx::GetCellNegativeColor(int32_t ARow, int32_t ACol) {
  return Sheet().GetCellNegativeColor(ARow, ACol);
}
void TVEKXlsx::SetCellNegativeColor(int32_t ARow, int32_t ACol, const std::string& AValue) {
  Sheet().SetCellNegativeColor(ARow, ACol, AValue);
}
// uint8_t is a character type to C++ streams, so convert the result to int before printing it. A
// larger integer passed to the setter is cut to its low eight bits: 256 arrives as 0.
uint8_t TVEKXlsx::GetCellDecimalPlaces(int32_t ARow, int32_t ACol) {
  return Sheet().GetCellDecimalPlaces(ARow, ACol);
}
void TVEKXlsx::SetCellDecimalPlaces(int32_t ARow, int32_t ACol, uint8_t AValue) {
  Sheet().SetCellDecimalPlaces(ARow, ACol, AValue);
}
std::string TVEKXlsx::GetCellCurrencySymbol(int32_t ARow, int32_t ACol) {
  return Sheet().GetCellCurrencySymbol(ARow, ACol);
}
void TVEKXlsx::SetCellCurrencySymbol(int32_t ARow, int32_t ACol, const std::string& AValue) {
  Sheet().SetCellCurrencySymbol(ARow, ACol, AValue);
}
// Passed on as a plain number, with no check of its range here.
uint8_t TVEKXlsx::GetCellZeroStyle(int32_t ARow, int32_t ACol) { return Sheet().GetCellZeroStyle(ARow, ACol); }
void TVEKXlsx::SetCellZeroStyle(int32_t ARow, int32_t ACol, uint8_t AValue) {
  Sheet().SetCellZeroStyle(ARow, ACol, AValue);
}

}  // namespace VEKXlsx
