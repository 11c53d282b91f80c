#pragma once
// One worksheet in memory: cells addressed by 1-based row and column, row heights, column
// widths, merged areas, frozen panes and per-cell looks with fixed defaults.
//
// Cells are stored sparsely in row-major order, so a cell at XFD1048576 costs only itself,
// and compactly: a value, a look shared with other cells and the formula only when there is
// one; the record is built when it is read.
// The extent (RowCount, ColCount) is kept as numbers: it grows with every cell written and
// is cut only by SetRowCount, SetColCount and Clear. A sheet has no lock: one thread uses
// it at a time; the three lists take their own locks.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/vek_array.h"
#include "foundation/vek_array_dict.h"
#include "xlsx/cell.h"
#include "xlsx/cell_looks.h"

namespace VEKXlsx {

// Unit conversions; a DPI or digit width of 0 or less means 96 or 7. Results saturate.
int32_t PtToPx(float APt, int32_t ADpi);  // nearest, halves to even
float PtToPxExact(float APt, int32_t ADpi);
float PxToPt(float APx, int32_t ADpi);
int32_t ColCharsToPx(float AWidth, int32_t AMdw);  // truncated toward zero
float PxToColChars(int32_t APx, int32_t AMdw);

class TVEKXlsxSheet {
 public:
  explicit TVEKXlsxSheet(std::string AName);
  ~TVEKXlsxSheet();
  TVEKXlsxSheet(const TVEKXlsxSheet&) = delete;
  TVEKXlsxSheet& operator=(const TVEKXlsxSheet&) = delete;

  // Empties cells and lists; freeze and extent become 0; name and defaults stay.
  void Clear();

  const std::string& Name() const { return FName; }
  void SetName(std::string AName) { FName = std::move(AName); }
  TVekArrayDict<TVEKXlsxRowHeightItem>& RowHeights() { return FRowHeights; }
  TVekArrayDict<TVEKXlsxColWidthItem>& ColWidths() { return FColWidths; }
  // Change merges through AddMerge; the look-up index follows the list's count.
  TVekArray<TIntegerArea>& Merges() { return FMerges; }
  int32_t FreezeRow() const { return FFreezeRow; }
  void SetFreezeRow(int32_t AValue) { FFreezeRow = AValue; }
  int32_t FreezeCol() const { return FFreezeCol; }
  void SetFreezeCol(int32_t AValue) { FFreezeCol = AValue; }
  int32_t RowCount() const { return FRows; }
  int32_t ColCount() const { return FCols; }
  // Negative values raise; otherwise the count is set and EnforceBounds runs.
  void SetRowCount(int32_t AValue);
  void SetColCount(int32_t AValue);
  float DefaultRowHeight() const { return FDefaultRowHeightPt; }
  void SetDefaultRowHeight(float AValue) { FDefaultRowHeightPt = AValue; }
  float DefaultColWidthChar() const { return FDefaultColWidthChar; }
  void SetDefaultColWidthChar(float AValue) { FDefaultColWidthChar = AValue; }
  int32_t MaxDigitWidth() const { return FMaxDigitWidth; }
  void SetMaxDigitWidth(int32_t AValue) { FMaxDigitWidth = AValue; }
  int32_t LayoutDpi() const { return FLayoutDpi; }
  void SetLayoutDpi(int32_t AValue) { FLayoutDpi = AValue; }
  int32_t AccountFunctionDepth() const { return FAccountFunctionDepth; }
  int32_t AccountFunctionCallSeq() const { return FAccountFunctionCallSeq; }

  // Callers loop rows 1..IterMaxRow and columns 1..IterMaxCol and ask TryGetCell; a row
  // never holds a slot past ColCount, so IterMaxCol is ColCount for every row.
  int32_t IterMaxRow() const { return FRows; }
  int32_t IterMaxCol(int32_t ARow) const;
  static std::string ColToLetters(int32_t ACol);
  static std::string CellReference(int32_t ARow, int32_t ACol);

  // ---- cells ----
  // A copy of the stored cell; otherwise false and the Init cell of the position.
  bool TryGetCell(int32_t ARow, int32_t ACol, TVEKXlsxCell& ACell) const;
  bool HasCell(int32_t ARow, int32_t ACol) const;
  // With ACreate the Init cell is stored when there is none (positions from 1 only).
  TVEKXlsxCell GetCell(int32_t ARow, int32_t ACol, bool ACreate);
  TVEKXlsxCell GetCellOrDefault(int32_t ARow, int32_t ACol) const;
  // Stores at the cell's own Row and Col when both are above 0.
  void SetCell(const TVEKXlsxCell& ACell);
  void SetCell(TVEKXlsxCell&& ACell);
  // Stores a copy with Row and Col set to the position (from 1) and extends the extent.
  void StoreCell(int32_t ARow, int32_t ACol, TVEKXlsxCell ACell);
  // The indexed Cell property: reading does not create; writing stores at (ARow, ACol).
  TVEKXlsxCell Cell(int32_t ARow, int32_t ACol) { return GetCell(ARow, ACol, false); }
  void SetCell(int32_t ARow, int32_t ACol, TVEKXlsxCell ACell);
  // Every stored cell in row-major order, as a copy that is stored back at its position:
  // the callback can change a cell but neither move nor remove it.
  void ForEachCell(const TVEKXlsxCellProc& AProc);
  int64_t StoredCellCount() const { return FCellCount; }
  // The stored cells inside the rectangle, row-major; the visitor answers false to stop,
  // and so does the whole call.
  bool VisitStoredCellsIn(int32_t ATop, int32_t ALeft, int32_t ABottom, int32_t ARight,
                          const std::function<bool(const TVEKXlsxCell&)>& AVisit) const;
  // The same walk for formulas, which read no looks: no record is built.
  bool VisitStoredTextsIn(int32_t ATop, int32_t ALeft, int32_t ABottom, int32_t ARight,
                          const std::function<bool(const TVEKXlsxCellText&)>& AVisit) const;

  // ---- sizes ----
  void SetRowHeight(int32_t ARow, float AValue);  // 0 or less deletes the entry
  float GetRowHeight(int32_t ARow);               // 0 without an entry
  void SetColWidth(int32_t ACol, float AValue);
  float GetColWidth(int32_t ACol);
  float EffectiveRowHeight(int32_t ARow);
  float EffectiveColWidth(int32_t ACol);
  int32_t GetRowHeightPx(int32_t ARow);
  void SetRowHeightPx(int32_t ARow, int32_t APx);
  int32_t GetColWidthPx(int32_t ACol);
  void SetColWidthPx(int32_t ACol, int32_t APx);

  // ---- values ----
  std::string GetCellValue(int32_t ARow, int32_t ACol) const;
  std::string GetCellFunction(int32_t ARow, int32_t ACol) const;
  std::string GetCellValueAt(int32_t ARow, int32_t ACol) const;       // trimmed
  std::string GetCellDisplayValue(int32_t ARow, int32_t ACol) const;  // Value, else FunctionText
  void SetCellValue(int32_t ARow, int32_t ACol, const std::string& AValue);
  void SetCellFunction(int32_t ARow, int32_t ACol, const std::string& AValue);
  // A stored cell without a pending formula whose trimmed Value ("," read as ".") is a number.
  bool TryGetSummableNumeric(int32_t ARow, int32_t ACol, double& AValue) const;
  static bool IsSummableCell(const TVEKXlsxCell& ACell, double& AValue);
  static bool IsSummableCell(const TVEKXlsxCellText& ACell, double& AValue);

  // ---- per-cell looks: getters read the default cell where there is none; setters create ----
  std::string GetCellFontName(int32_t ARow, int32_t ACol) const;
  void SetCellFontName(int32_t ARow, int32_t ACol, const std::string& AValue);
  float GetCellFontSize(int32_t ARow, int32_t ACol) const;
  void SetCellFontSize(int32_t ARow, int32_t ACol, float AValue);
  float GetCellFontSizePx(int32_t ARow, int32_t ACol) const;
  void SetCellFontSizePx(int32_t ARow, int32_t ACol, float AValue);
  bool GetCellFontBold(int32_t ARow, int32_t ACol) const;
  void SetCellFontBold(int32_t ARow, int32_t ACol, bool AValue);
  bool GetCellFontItalic(int32_t ARow, int32_t ACol) const;
  void SetCellFontItalic(int32_t ARow, int32_t ACol, bool AValue);
  std::string GetCellFontColor(int32_t ARow, int32_t ACol) const;
  void SetCellFontColor(int32_t ARow, int32_t ACol, const std::string& AValue);
  std::string GetCellBackgroundColor(int32_t ARow, int32_t ACol) const;
  void SetCellBackgroundColor(int32_t ARow, int32_t ACol, const std::string& AValue);
  TVEKDomLayout GetCellTextAlign(int32_t ARow, int32_t ACol) const;
  void SetCellTextAlign(int32_t ARow, int32_t ACol, TVEKDomLayout AValue);
  TVEKBorder GetCellBorder(int32_t ARow, int32_t ACol) const;
  void SetCellBorder(int32_t ARow, int32_t ACol, const TVEKBorder& AValue);
  // Sides: 0 left, 1 top, 2 right, 3 bottom.
  float GetCellBorderSideWidth(int32_t ARow, int32_t ACol, int32_t ASide) const;
  void SetCellBorderSideWidth(int32_t ARow, int32_t ACol, int32_t ASide, float AValue);
  std::string GetCellBorderSideColor(int32_t ARow, int32_t ACol, int32_t ASide) const;
  void SetCellBorderSideColor(int32_t ARow, int32_t ACol, int32_t ASide, const std::string& AValue);
  float GetCellBorderLeftWidth(int32_t r, int32_t c) const { return GetCellBorderSideWidth(r, c, 0); }
  float GetCellBorderTopWidth(int32_t r, int32_t c) const { return GetCellBorderSideWidth(r, c, 1); }
  float GetCellBorderRightWidth(int32_t r, int32_t c) const { return GetCellBorderSideWidth(r, c, 2); }
  float GetCellBorderBottomWidth(int32_t r, int32_t c) const { return GetCellBorderSideWidth(r, c, 3); }
  void SetCellBorderLeftWidth(int32_t r, int32_t c, float v) { SetCellBorderSideWidth(r, c, 0, v); }
  void SetCellBorderTopWidth(int32_t r, int32_t c, float v) { SetCellBorderSideWidth(r, c, 1, v); }
  void SetCellBorderRightWidth(int32_t r, int32_t c, float v) { SetCellBorderSideWidth(r, c, 2, v); }
  void SetCellBorderBottomWidth(int32_t r, int32_t c, float v) { SetCellBorderSideWidth(r, c, 3, v); }
  std::string GetCellBorderLeftColor(int32_t r, int32_t c) const { return GetCellBorderSideColor(r, c, 0); }
  std::string GetCellBorderTopColor(int32_t r, int32_t c) const { return GetCellBorderSideColor(r, c, 1); }
  std::string GetCellBorderRightColor(int32_t r, int32_t c) const { return GetCellBorderSideColor(r, c, 2); }
  std::string GetCellBorderBottomColor(int32_t r, int32_t c) const { return GetCellBorderSideColor(r, c, 3); }
  void SetCellBorderLeftColor(int32_t r, int32_t c, const std::string& v) { SetCellBorderSideColor(r, c, 0, v); }
  void SetCellBorderTopColor(int32_t r, int32_t c, const std::string& v) { SetCellBorderSideColor(r, c, 1, v); }
  void SetCellBorderRightColor(int32_t r, int32_t c, const std::string& v) { SetCellBorderSideColor(r, c, 2, v); }
  void SetCellBorderBottomColor(int32_t r, int32_t c, const std::string& v) { SetCellBorderSideColor(r, c, 3, v); }
  TVEKXlsxDataType GetCellDataType(int32_t ARow, int32_t ACol) const;
  void SetCellDataType(int32_t ARow, int32_t ACol, TVEKXlsxDataType AValue);
  std::string GetCellDataFormat(int32_t ARow, int32_t ACol) const;
  void SetCellDataFormat(int32_t ARow, int32_t ACol, const std::string& AValue);
  std::string GetCellNegativeColor(int32_t ARow, int32_t ACol) const;
  void SetCellNegativeColor(int32_t ARow, int32_t ACol, const std::string& AValue);
  uint8_t GetCellDecimalPlaces(int32_t ARow, int32_t ACol) const;
  void SetCellDecimalPlaces(int32_t ARow, int32_t ACol, uint8_t AValue);
  std::string GetCellCurrencySymbol(int32_t ARow, int32_t ACol) const;
  void SetCellCurrencySymbol(int32_t ARow, int32_t ACol, const std::string& AValue);
  uint8_t GetCellZeroStyle(int32_t ARow, int32_t ACol) const;
  void SetCellZeroStyle(int32_t ARow, int32_t ACol, uint8_t AValue);
  // A side of 0 width or less is reset; a drawn side without colour becomes opaque black.
  static void NormalizeBorderSide(TVEKBorderStyle& ASide);

  // ---- merges ----
  void AddMerge(const TIntegerArea& AMerge);  // appended unchanged
  // The first area in insertion order that contains the position (enable is not looked at).
  bool FindMergeAt(int32_t ARow, int32_t ACol, TIntegerArea& AMerge);
  bool IsMergeAnchor(int32_t ARow, int32_t ACol);
  // Empties every stored cell that an area (top and left above 0) contains without being
  // its anchor; the extent stays.
  void PruneNonAnchorMergeCells();

  // ---- whole sheet ----
  // Stores every cell whose record names another position there. Cells are stored by
  // position alone, so no stored record names another one.
  void NormalizeCellPositions() {}
  // Cuts cells, sizes, merges and freeze to the extent.
  void EnforceBounds();
  // Formula evaluation in passes, and moving formulas found in Value to FunctionText.
  void accountFunction();
  void RepairFunction();
  // Gives a "=" formula saved without its result (openpyxl saves none) the result this
  // calculator is sure of: arithmetic and SUM over numbers, blanks and other such formulas.
  // A formula that calls another function or reads text, a "$" report call or a formula it
  // cannot be sure of keeps no result. Cells with a result are left as they are.
  void ComputeMissingResults();

 private:
  using TKey = uint64_t;
  static TKey keyOf(int32_t ARow, int32_t ACol) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(ARow)) << 32) | static_cast<uint32_t>(ACol);
  }
  static TKey nextRowKey(int32_t ARow) { return (static_cast<uint64_t>(static_cast<uint32_t>(ARow)) + 1) << 32; }
  static int32_t rowOf(TKey k) { return static_cast<int32_t>(k >> 32); }
  static int32_t colOf(TKey k) { return static_cast<int32_t>(k & 0xFFFFFFFFu); }
  // A stored cell: the record without its row and with its look by index; the flag shares
  // the look's word so a cell of a large sheet stays at 48 bytes.
  struct TStoredCell {
    std::string Value;
    std::unique_ptr<std::string> Function;  // null: an empty formula text
    int32_t Col = 0;
    uint32_t Look : 31 = 0;
    uint32_t Calculated : 1 = 0;
  };
  // The stored cells of one row, in column order.
  using TRowCells = std::vector<TStoredCell>;
  static const std::string& functionOf(const TStoredCell& ACell);
  static void setFunction(TStoredCell& ACell, std::string AText);
  void expand(TKey AKey, const TStoredCell& AStored, TVEKXlsxCell& ACell) const;
  TStoredCell compact(TVEKXlsxCell&& ACell, int32_t ACol);
  static TRowCells::const_iterator colAt(const TRowCells& ACells, int32_t ACol);
  const TStoredCell* findCell(int32_t ARow, int32_t ACol) const;
  // Calls AVisit(key, stored cell) for the stored cells inside the rectangle, row-major,
  // until it answers false.
  template <typename F>
  bool walkIn(int32_t ATop, int32_t ALeft, int32_t ABottom, int32_t ARight, F&& AVisit) const;
  TStoredCell& slotFor(int32_t ARow, int32_t ACol);
  void extend(int32_t ARow, int32_t ACol);
  template <typename F>
  void modifyCell(int32_t ARow, int32_t ACol, F&& AChange);
  void initArrays();
  bool findMergeIndex(int32_t ARow, int32_t ACol, int32_t& AIndex);
  void evaluatePasses();

  struct TMergeIndex;

  std::string FName;
  // Rows of cells rather than one node per cell: a map node per cell cost more than the
  // cell itself on large sheets.
  std::map<int32_t, TRowCells> FCells;
  int64_t FCellCount = 0;
  TVEKXlsxCellLooks FLooks;
  uint64_t FCellsVersion = 0;  // changes whenever a position is added or removed
  TVekArrayDict<TVEKXlsxRowHeightItem> FRowHeights;
  TVekArrayDict<TVEKXlsxColWidthItem> FColWidths;
  TVekArray<TIntegerArea> FMerges;
  std::unique_ptr<TMergeIndex> FMergeIndex;
  int32_t FFreezeRow = 0, FFreezeCol = 0;
  int32_t FRows = 0, FCols = 0;
  float FDefaultRowHeightPt = 15;
  float FDefaultColWidthChar = 8.43f;
  int32_t FMaxDigitWidth = 7;
  int32_t FLayoutDpi = 96;
  int32_t FAccountFunctionDepth = 0;
  int32_t FAccountFunctionCallSeq = 0;
};

}  // namespace VEKXlsx
