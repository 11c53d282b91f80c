#pragma once
// TVEKXlsx, the workbook the rest of the program handles: sheets with an active one,
// loading and saving xlsx files, formula evaluation over all sheets, and cell and size
// accessors on the active sheet. One thread uses a workbook at a time.
#include <cstdint>
#include <memory>
#include <string>

#include "xlsx/cell.h"

namespace VEKXlsx {

class TVEKXlsxSheet;
class TVEKXlsxStorage;

class TVEKXlsx {
 public:
  TVEKXlsx();
  virtual ~TVEKXlsx();
  TVEKXlsx(const TVEKXlsx&) = delete;
  TVEKXlsx& operator=(const TVEKXlsx&) = delete;

  TVEKXlsxStorage& Storage() { return *FStorage; }
  void Clear();
  int32_t SheetCount() const;
  // Adds "Sheet<position>" sheets or drops the last ones; the active index follows.
  void SetSheetCount(int32_t AValue);
  int32_t SheetIndex() const;
  // Raises "SheetIndex out of range" outside 0..count-1; without sheets -1 is stored.
  void SetSheetIndex(int32_t AValue);
  // The active sheet; raises "No active sheet".
  TVEKXlsxSheet& Sheet();
  // Raise "Sheet index out of range".
  TVEKXlsxSheet& GetSheet(int32_t AIndex);
  std::string GetSheetName(int32_t AIndex);
  void SetSheetName(int32_t AIndex, const std::string& AValue);

  // False for no file, no package, no workbook part or no sheet; errors in the package's
  // data and the read limits raise, and the sheets read so far stay.
  bool LoadFromFile(const std::string& AFileName);
  bool LoadFromFile(const std::string& AFileName, const TVEKXlsxLoadProgressProc& AOnProgress);
  // The same, keeping the values of cells covered by merged areas (otherwise emptied).
  bool LoadFromFile(const std::string& AFileName, const TVEKXlsxLoadProgressProc& AOnProgress, bool AKeepCoveredCells);
  // Replaces the file only when the whole workbook is written; errors raise.
  void SaveToFile(const std::string& AFileName);
  void RepairFunction();
  // Evaluates every sheet once, in order.
  void accountFunction();
  // "r=%d, c=%d, value=%s, func=%s" and CR LF per cell of the active sheet.
  std::string AsString();

  // ---- the active sheet's accessors ----
  std::string GetCellValue(int32_t ARow, int32_t ACol);
  void SetCellValue(int32_t ARow, int32_t ACol, const std::string& AValue);
  std::string GetCellFunction(int32_t ARow, int32_t ACol);
  void SetCellFunction(int32_t ARow, int32_t ACol, const std::string& AValue);
  float GetRowHeight(int32_t ARow);
  void SetRowHeight(int32_t ARow, float AValue);
  float GetColWidth(int32_t ACol);
  void SetColWidth(int32_t ACol, float AValue);
  int32_t GetRowHeightPx(int32_t ARow);
  void SetRowHeightPx(int32_t ARow, int32_t APx);
  int32_t GetColWidthPx(int32_t ACol);
  void SetColWidthPx(int32_t ACol, int32_t APx);
  std::string GetCellFontName(int32_t ARow, int32_t ACol);
  void SetCellFontName(int32_t ARow, int32_t ACol, const std::string& AValue);
  float GetCellFontSize(int32_t ARow, int32_t ACol);
  void SetCellFontSize(int32_t ARow, int32_t ACol, float AValue);
  float GetCellFontSizePx(int32_t ARow, int32_t ACol);
  void SetCellFontSizePx(int32_t ARow, int32_t ACol, float AValue);
  bool GetCellFontBold(int32_t ARow, int32_t ACol);
  void SetCellFontBold(int32_t ARow, int32_t ACol, bool AValue);
  bool GetCellFontItalic(int32_t ARow, int32_t ACol);
  void SetCellFontItalic(int32_t ARow, int32_t ACol, bool AValue);
  std::string GetCellFontColor(int32_t ARow, int32_t ACol);
  void SetCellFontColor(int32_t ARow, int32_t ACol, const std::string& AValue);
  std::string GetCellBackgroundColor(int32_t ARow, int32_t ACol);
  void SetCellBackgroundColor(int32_t ARow, int32_t ACol, const std::string& AValue);
  TVEKDomLayout GetCellTextAlign(int32_t ARow, int32_t ACol);
  void SetCellTextAlign(int32_t ARow, int32_t ACol, TVEKDomLayout AValue);
  TVEKBorder GetCellBorder(int32_t ARow, int32_t ACol);
  void SetCellBorder(int32_t ARow, int32_t ACol, const TVEKBorder& AValue);
  float GetCellBorderLeftWidth(int32_t ARow, int32_t ACol);
  void SetCellBorderLeftWidth(int32_t ARow, int32_t ACol, float AValue);
  float GetCellBorderTopWidth(int32_t ARow, int32_t ACol);
  void SetCellBorderTopWidth(int32_t ARow, int32_t ACol, float AValue);
  float GetCellBorderRightWidth(int32_t ARow, int32_t ACol);
  void SetCellBorderRightWidth(int32_t ARow, int32_t ACol, float AValue);
  float GetCellBorderBottomWidth(int32_t ARow, int32_t ACol);
  void SetCellBorderBottomWidth(int32_t ARow, int32_t ACol, float AValue);
  std::string GetCellBorderLeftColor(int32_t ARow, int32_t ACol);
  void SetCellBorderLeftColor(int32_t ARow, int32_t ACol, const std::string& AValue);
  std::string GetCellBorderTopColor(int32_t ARow, int32_t ACol);
  void SetCellBorderTopColor(int32_t ARow, int32_t ACol, const std::string& AValue);
  std::string GetCellBorderRightColor(int32_t ARow, int32_t ACol);
  void SetCellBorderRightColor(int32_t ARow, int32_t ACol, const std::string& AValue);
  std::string GetCellBorderBottomColor(int32_t ARow, int32_t ACol);
  void SetCellBorderBottomColor(int32_t ARow, int32_t ACol, const std::string& AValue);
  TVEKXlsxDataType GetCellDataType(int32_t ARow, int32_t ACol);
  void SetCellDataType(int32_t ARow, int32_t ACol, TVEKXlsxDataType AValue);
  std::string GetCellDataFormat(int32_t ARow, int32_t ACol);
  void SetCellDataFormat(int32_t ARow, int32_t ACol, const std::string& AValue);
  std::string GetCellNegativeColor(int32_t ARow, int32_t ACol);
  void SetCellNegativeColor(int32_t ARow, int32_t ACol, const std::string& AValue);
  uint8_t GetCellDecimalPlaces(int32_t ARow, int32_t ACol);
  void SetCellDecimalPlaces(int32_t ARow, int32_t ACol, uint8_t AValue);
  std::string GetCellCurrencySymbol(int32_t ARow, int32_t ACol);
  void SetCellCurrencySymbol(int32_t ARow, int32_t ACol, const std::string& AValue);
  uint8_t GetCellZeroStyle(int32_t ARow, int32_t ACol);
  void SetCellZeroStyle(int32_t ARow, int32_t ACol, uint8_t AValue);

 private:
  std::unique_ptr<TVEKXlsxStorage> FStorage;
};

}  // namespace VEKXlsx
