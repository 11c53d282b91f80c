#pragma once
// TExcelTable: the sheets of one grid, their cell slots and merged areas, and the two
// drawing snapshots of the current sheet.
//
// Threads: the live sheets belong to the thread that owns the grid (the draw thread) and
// carry no lock. Other threads read only through the snapshot readers, which take
// FLockSnapshot, copy and release it; when the lock cannot be had within its time-out
// they answer 0 or an empty cell, and a swap or patch is skipped. Nothing here raises for
// a bad index: positions outside a sheet are ignored or answered with nil, 0 or the
// placeholder cell. Public rows and columns are 1-based unless a 0-based form is stated.
//
// Cells live in the cell pool (cell_pool.h), which must be set up before the first table
// operation and torn down only after the last table is finalised.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/threadsafe.h"
#include "foundation/vek_array.h"
#include "page/model/common_enum.h"
#include "page/model/value_types.h"
#include "pdf/pdf_heading.h"
#include "sheet/model/cell.h"

class TMemoryStream;
namespace VEKXlsx {
class TVEKXlsx;
}

inline constexpr int32_t kMaxSheetCols = 512;
// Rows x columns of one sheet; a resize past it is refused (64 MiB of slot indexes).
inline constexpr int64_t kMaxSheetSlots = 16777216;
inline constexpr int32_t kNewRowHeight = 40;
inline constexpr int32_t kNewColWidth = 90;

// What a statement's pages carry above and below its table.
using TTablePdfHeading = TPdfSheetHeading;

// Sizes and frozen panes of a sheet (also the first field of a snapshot). Whoever changes
// FRowHeight or FColWidth calls sizesChanged(), so that the cached sums follow.
struct TExcelTaleSheetBase {
  int32_t FFixedRowsCount = 0;
  int32_t FFixedLeftColsCount = 0;
  int32_t FFixedRightColsCount = 0;
  std::vector<int32_t> FRowHeight;
  std::vector<int32_t> FColWidth;

  void init();
  // Copies the counts and sizes and builds the sums at once, so that readers of a copy
  // published to other threads never build them.
  void assigned(const TExcelTaleSheetBase& v);
  void sizesChanged() {
    FRowSumsValid = false;
    FColSumsValid = false;
  }
  int32_t rowCount() const { return static_cast<int32_t>(FRowHeight.size()); }
  int32_t colCount() const { return static_cast<int32_t>(FColWidth.size()); }
  // Sum over rows (columns) first..last, 1-based and inclusive, of those that exist;
  // O(1) once the sums are built.
  int64_t rowsHeight(int32_t first, int32_t last) const;
  int64_t colsWidth(int32_t first, int32_t last) const;

 private:
  mutable std::vector<int64_t> FRowSums;  // FRowSums[i] = heights of rows 1..i
  mutable std::vector<int64_t> FColSums;
  mutable bool FRowSumsValid = false;
  mutable bool FColSumsValid = false;
};

struct TMergerCell {
  TIntegerArea area;
  bool drawflag = false;
};

// A workbook load leaves its empty positions as this slot rather than a record each: a
// sparse sheet of thousands of rows would otherwise lend a cell per position. The cell
// exists all the same: any access through the table makes it a record, and the readers
// that walk the slots (file writer, workbook copy, snapshots) see it through slotCell.
constexpr int32_t kBlankCellSlot = -2;
// The cell a slot holds; for kBlankCellSlot the fresh, empty cell it stands for at (row,
// col), 1-based, built in `blank`; nullptr for no cell. Lends no record.
const TCell* slotCell(int32_t slot, int32_t row, int32_t col, TCell& blank);

struct TExcelTaleSheet {
  TExcelTaleSheetBase base;
  uint64_t FHand = 0;
  std::string FName;
  // [row][col] pool index, -1 no cell, kBlankCellSlot a cell that holds nothing and has no
  // record yet.
  std::vector<std::vector<int32_t>> FGrid;
  std::vector<TMergerCell> FMergeCell;

  // Empties the sheet without giving cells back (releaseCells does that).
  void init();
  // Every cell back to the pool; the slots become -1.
  void releaseCells();
};

// The drawing copy of the current sheet that readers on other threads see.
struct TExcelSnapShot {
  TExcelTaleSheetBase base;
  TVekArray<TCell> FNodes;  // cell copies; records are kept between rebuilds and assigned into
  std::vector<std::vector<int32_t>> FInfo;  // [row][col] index into FNodes, -1 none

  void Initialize();
  void Finalize();
};

// Compiled once, in cell_pool.cpp.
extern template class TVekArray<TCell>;

class TExcelTable {
 public:
  TExcelTable();
  ~TExcelTable();
  TExcelTable(const TExcelTable&) = delete;
  TExcelTable& operator=(const TExcelTable&) = delete;

  // The constructor initialises and the destructor finalises; both may also be called
  // directly (again) by owners that reuse a table.
  void Initialize();
  void Finalize();
  void deleteAllSheet();

  // ---- sheets ----
  int32_t initTable(uint8_t sheetCount, int32_t rowCount, int32_t colCount);
  int32_t CreateNewSheet();
  int32_t getSheetCountInMain() const { return static_cast<int32_t>(FSheets.size()); }
  bool curSheetValid() const { return !FSheets.empty() && FSI >= 0 && FSI < getSheetCountInMain(); }
  bool noCurSheet() const { return FSI < 0 || FSheets.empty(); }
  // -1 for rows or cols keeps that count; sheetIndex -1 is the current sheet. Columns stop
  // at 512; a resize past kMaxSheetSlots is refused and logged.
  void setRowColCount(int32_t rows, int32_t cols, int32_t sheetIndex = -1);
  void setFixedRowColCountInMain(int32_t arows, int32_t acols, int32_t aRightCols);
  // Code that assigns FSheets or FSI itself calls this afterwards, for the readers.
  void sheetsChanged();

  // ---- cells (0-based r and c) ----
  TCell* getCellInMainSheet(int32_t sheetIndex, int32_t r, int32_t c, bool createNullCell);
  TCell* getCellInMain(int32_t r, int32_t c, bool createNullCell) {
    return getCellInMainSheet(-1, r, c, createNullCell);
  }
  // Positions outside the current sheet are ignored.
  void setCellValue(int32_t r, int32_t c, std::string_view value);

  // ---- sizes of the current sheet (0 or nothing without one) ----
  int32_t getRowCountInMain() const;
  int32_t getColCountInMain() const;
  int32_t getFixedRowsInMain() const;
  int32_t getFixedLeftColsInMain() const;
  int32_t getFixedRightColsInMain() const;
  int32_t getRowHeightInMain(int32_t row) const;
  int32_t getColWidthInMain(int32_t col) const;
  int32_t getRowsHeightForCount(int32_t count) const;
  int32_t getColsWidthForCount(int32_t count) const;
  void setOneRowHeight(int32_t aRow, int32_t aHeight);
  void setOneColWidth(int32_t aCol, int32_t aWidth);
  void deleteRow(int32_t arow);
  void deleteCol(int32_t acol);

  // ---- merged areas of the current sheet (areas may lie partly outside it) ----
  bool cellInMergerInMain(int32_t aRow, int32_t aCol, bool& isTopLeftCell, TIntegerArea& mergeArea) const;
  bool cellInMergerInMain(int32_t aRow, int32_t aCol, bool& isTopLeftCell) const;
  bool cellInMergerInMain(int32_t aRow, int32_t aCol) const;
  bool cellAreaIsMergeCellInMain(const TIntegerArea& area) const;
  void mergeCell(const TIntegerArea& area);
  // Removes the merged areas lying wholly inside the area (a merge's own clean-up).
  void unmergeCell(const TIntegerArea& area);
  // Removes every merged area sharing a cell with the area: what the user's unmerge does, so
  // that a merged area's top-left cell alone unmerges it.
  void unmergeCellsMeeting(const TIntegerArea& area);
  TIntegerArea cellToAreaInMain(const TCell& aCell) const;
  void expandAreaByMerge(int32_t& aLeft, int32_t& aTop, int32_t& aRight, int32_t& aBottom) const;
  // The same over a list of merged areas (a published copy of a sheet's).
  static void expandAreaByMerges(const std::vector<TMergerCell>& merges, int32_t& aLeft, int32_t& aTop,
                                 int32_t& aRight, int32_t& aBottom);
  // The current sheet's merged areas; empty without a sheet.
  const std::vector<TMergerCell>* curMerges() const { return cur() ? &cur()->FMergeCell : nullptr; }
  const TExcelTaleSheetBase* curSizes() const { return cur() ? &cur()->base : nullptr; }

  // ---- snapshots (builders on the owning thread, readers on any) ----
  void createSnapshot();
  void patchSnapshotCell(int32_t aRow, int32_t aCol);
  bool snapshotNeedsFullRebuild(TStyleAccountStatuss status) const;
  TCell getCellFromSnapshot(int32_t row, int32_t col);
  int32_t getSnapshotRowCount();
  int32_t getSnapshotColCount();
  int32_t getSnapshotRowHeight(int32_t row);
  int32_t getSnapshotColWidth(int32_t col);
  int32_t getSnapshotFixedRows();
  int32_t getSnapshotFixedLeftCols();
  int32_t getRowsHeightForBeginAndEnd(int32_t beginRow, int32_t endRow);
  int32_t getColsWidthForBeginAndEnd(int32_t begincol, int32_t endcol);

  // ---- table file (table_file.cpp) ----
  // The whole table (no code block) into ms; false for no stream, or when the image would
  // reach the size limit or a text could not be stored (ms is then left empty).
  bool getTableMemoryStream(TMemoryStream* ms, bool sign, const std::string& filename);
  // "" on success, else the error text; on an error the table keeps its content.
  std::string loadFromStream(const TMemoryStream* ms);
  // The sealed file image: the table, the user code units when there are any, the digest.
  bool writeWqfStream(const std::string& filename, uint8_t style, TMemoryStream& ms);

  // ---- workbooks (workbook_exchange.cpp) ----
  // Reads an xlsx file into new sheets that replace the table's only once all were read (the
  // last one current); a file that fails keeps the table. The page hears
  // "OnOpenExcelFileSuccess" or "OnOpenExcelFileError" (queued). Always "".
  std::string loadFromFile(const std::string& filename);
  // Values and formulas of every sheet into the cleared workbook (onlyCellData: no effect).
  void asExcelMemoryInMain(VEKXlsx::TVEKXlsx* xls, bool onlyCellData);
  // Values and formulas back, growing the table to the workbook's sheets and sizes.
  void loadCellDataFromExcel(VEKXlsx::TVEKXlsx* xls);

  // ---- PDF of the current sheet (table_pdf.cpp) ----
  // A4 pages, the fixed rows repeated on each; cells from the snapshot, sizes from `sizes` (the
  // live current sheet's: see curSheetBase). A titled table (a statement) prints its heading and
  // page numbers on every page, its first row as the header when it fixes none, and upright when
  // its columns fit. "" or why the file was not written.
  std::string toPdf(const std::string& pathfilename);
  std::string toPdf(const std::string& pathfilename, const TExcelTaleSheetBase& sizes,
                    const TTablePdfHeading& heading = {});
  TExcelTaleSheetBase curSheetBase() const;

  std::vector<TExcelTaleSheet> FSheets;
  int32_t FSI = -1;
  std::string FFileName;
  std::string FPassWord;
  TThreadSafe<Byte> FLockSnapshot;
  std::unique_ptr<TExcelSnapShot> FGridSnapshotUser;
  std::unique_ptr<TExcelSnapShot> FGridSnapshotBlack;
  TCell FDefaultNullCell;  // handed out for empty slots; callers never write into it

 private:
  // The current sheet, or nullptr.
  const TExcelTaleSheet* cur() const { return curSheetValid() ? &FSheets[size_t(FSI)] : nullptr; }
  TExcelTaleSheet* cur() { return curSheetValid() ? &FSheets[size_t(FSI)] : nullptr; }
  // sheetIndex -1 (or below) is the current sheet; nullptr when there is no such sheet.
  TExcelTaleSheet* sheetAt(int32_t sheetIndex);
  uint64_t newSheetHand() const;
  // The snapshot copy of live cell (row, col), merge fields filled in.
  void fillSnapshotMerge(TCell& copy, int32_t row, int32_t col) const;

  std::atomic<bool> FReadersSeeSheet{false};  // curSheetValid, for the snapshot readers
};
