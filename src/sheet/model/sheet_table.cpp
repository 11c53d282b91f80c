/*
 * Keeps the sheets of a table: grids of pool slot indexes, row and column sizes with running sums,
 * frozen panes and merged areas. A cell gets a record only when getCellInMainSheet is asked for
 * it, and the slot must go back through returnSlot before its row, column or sheet is dropped, or
 * the cell stays lent. Most operations act on the current sheet, chosen by FSI, and do nothing
 * without one. Changes to sizes end in sizesChanged, and changes to FSheets or FSI in
 * sheetsChanged, so that sums and readers follow.
 */
#include "sheet/model/sheet_table.h"

#include <algorithm>

#include "runtime/log.h"
#include "runtime/rounding.h"
#include "sheet/model/cell_pool.h"

namespace {

constexpr const char* kFixedRowsChannel = "FFixedRowsCount";

// Sizes 40, 40, 60 give sums 0, 40, 80, 140; the leading 0 lets a range starting at 1 need no
// special case.
void buildSums(const std::vector<int32_t>& sizes, std::vector<int64_t>& sums) {
  sums.resize(sizes.size() + 1);
  sums[0] = 0;
  for (size_t i = 0; i < sizes.size(); ++i) sums[i + 1] = sums[i] + sizes[i];
}

// With sums 0, 40, 80, 140, the range 2 to 3 gives 140 - 40 = 100. Ends outside the sheet are
// pulled in, and a range left empty gives 0.
int64_t rangeSum(const std::vector<int64_t>& sums, int32_t first, int32_t last) {
  const int32_t n = static_cast<int32_t>(sums.size()) - 1;
  first = std::max(first, 1);
  last = std::min(last, n);
  return last < first ? 0 : sums[size_t(last)] - sums[size_t(first) - 1];
}

// A kBlankCellSlot has no record to give back and just becomes -1, so calling this twice on a slot
// returns its cell once.
void returnSlot(int32_t& slot) {
  if (slot >= 0) CellPool().returnOneIndex(slot);
  slot = -1;
}

// Cells that moved up or left take their new position, so that what the file stores and
// what the snapshots copy stay where the grid shows them.
void renumberCells(TExcelTaleSheet& sheet, size_t fromRow, size_t fromCol) {
  for (size_t r = fromRow; r < sheet.FGrid.size(); ++r)
    for (size_t c = fromCol; c < sheet.FGrid[r].size(); ++c) {
      PTCell cell = nullptr;
      if (sheet.FGrid[r][c] < 0 || !CellPool().nodeByIndex(sheet.FGrid[r][c], cell) || !cell) continue;
      cell->row = static_cast<int32_t>(r) + 1;
      cell->col = static_cast<uint16_t>(c + 1);
    }
}

}  // namespace

// For a blank slot the result points into the caller's `blank`, so it lasts only until that object
// is used for another slot.
const TCell* slotCell(int32_t slot, int32_t row, int32_t col, TCell& blank) {
  if (slot == kBlankCellSlot) {
    blank = TCell();
    blank.row = row;
    blank.col = static_cast<uint16_t>(col);
    return &blank;
  }
  PTCell cell = nullptr;
  return slot >= 0 && CellPool().nodeByIndex(slot, cell) ? cell : nullptr;
}

// ---- sheet records ----

void TExcelTaleSheetBase::init() {
  FFixedRowsCount = 0;
  FFixedLeftColsCount = 0;
  FFixedRightColsCount = 0;
  FRowHeight.clear();
  FColWidth.clear();
  sizesChanged();
  WriteLog("TExcelTaleSheetBase.init set 0", kFixedRowsChannel, 2);
}

void TExcelTaleSheetBase::assigned(const TExcelTaleSheetBase& v) {
  FFixedRowsCount = v.FFixedRowsCount;
  FFixedLeftColsCount = v.FFixedLeftColsCount;
  FFixedRightColsCount = v.FFixedRightColsCount;
  FRowHeight = v.FRowHeight;
  FColWidth = v.FColWidth;
  // Built here and not on demand, because a build on demand writes mutable members inside a const
  // method, which readers on several threads could not share.
  buildSums(FRowHeight, FRowSums);
  buildSums(FColWidth, FColSums);
  FRowSumsValid = FColSumsValid = true;
  WriteLog("TExcelTaleSheetBase.assigned set " + std::to_string(FFixedRowsCount), kFixedRowsChannel, 2);
}

int64_t TExcelTaleSheetBase::rowsHeight(int32_t first, int32_t last) const {
  // The first call after a size change rebuilds all the sums; later calls only subtract.
  if (!FRowSumsValid) {
    buildSums(FRowHeight, FRowSums);
    FRowSumsValid = true;
  }
  return rangeSum(FRowSums, first, last);
}

int64_t TExcelTaleSheetBase::colsWidth(int32_t first, int32_t last) const {
  if (!FColSumsValid) {
    buildSums(FColWidth, FColSums);
    FColSumsValid = true;
  }
  return rangeSum(FColSums, first, last);
}

// Clearing FGrid forgets the slot indexes, so releaseCells has to run before this on a sheet that
// holds cells.
void TExcelTaleSheet::init() {
  base.init();
  FHand = 0;
  FName.clear();
  FGrid.clear();
  FMergeCell.clear();
}

void TExcelTaleSheet::releaseCells() {
  for (auto& row : FGrid)
    for (int32_t& slot : row) returnSlot(slot);
}

// ---- life cycle ----

TExcelTable::TExcelTable() { Initialize(); }

TExcelTable::~TExcelTable() { Finalize(); }

void TExcelTable::Initialize() {
  // Makes a repeated call start clean: the old cells go back to the pool and the old snapshots are
  // finalised before new ones are made.
  Finalize();
  FLockSnapshot.Initialize(60, 10);
  FGridSnapshotUser = std::make_unique<TExcelSnapShot>();
  FGridSnapshotBlack = std::make_unique<TExcelSnapShot>();
  FGridSnapshotUser->Initialize();
  FGridSnapshotBlack->Initialize();
  FDefaultNullCell = TCell();
  FDefaultNullCell.isDefault = true;
}

void TExcelTable::Finalize() {
  // A pool already torn down has freed every cell with itself.
  if (CellPool().FArray.IsLive())
    for (auto& sheet : FSheets) sheet.releaseCells();
  FSheets.clear();
  FSI = -1;
  FFileName.clear();
  FPassWord.clear();
  // Tells the snapshot readers that there is no current sheet before the snapshots themselves are
  // taken away.
  sheetsChanged();
  // The snapshots are only moved out under the lock, which leaves null pointers behind; their
  // contents are finalised after it is released, so readers wait for no more than the move.
  std::unique_ptr<TExcelSnapShot> user, back;
  {
    TSpinLockGuard g(FLockSnapshot);
    user = std::move(FGridSnapshotUser);
    back = std::move(FGridSnapshotBlack);
  }
  if (user) user->Finalize();
  if (back) back->Finalize();
}

void TExcelTable::deleteAllSheet() {
  for (auto& sheet : FSheets) sheet.releaseCells();
  FSheets.clear();
  FSI = -1;
  sheetsChanged();
}

// Readers on other threads may not look at FSheets or FSI, which have no lock, so the answer is
// published to them in this atomic flag.
void TExcelTable::sheetsChanged() { FReadersSeeSheet.store(curSheetValid(), std::memory_order_release); }

// ---- sheets ----

TExcelTaleSheet* TExcelTable::sheetAt(int32_t sheetIndex) {
  const int32_t si = sheetIndex < 0 ? FSI : sheetIndex;
  return si >= 0 && si < getSheetCountInMain() ? &FSheets[size_t(si)] : nullptr;
}

// Draws ids until one is used by no sheet of this table. After 201 clashes it gives 0, the value
// of a sheet without a hand, for which initTable draws anew.
uint64_t TExcelTable::newSheetHand() const {
  for (int draw = 0; draw < 201; ++draw) {
    const uint64_t id = NewUniqueId64();
    if (std::none_of(FSheets.begin(), FSheets.end(), [id](const TExcelTaleSheet& s) { return s.FHand == id; }))
      return id;
  }
  return 0;
}

int32_t TExcelTable::initTable(uint8_t sheetCount, int32_t rowCount, int32_t colCount) {
  // Comes before the resize, which may drop sheets, and before init, which clears the grids;
  // either would lose the slot indexes.
  for (auto& sheet : FSheets) sheet.releaseCells();
  FSheets.resize(sheetCount);
  for (int32_t k = 0; k < sheetCount; ++k) {
    TExcelTaleSheet& sheet = FSheets[size_t(k)];
    // A sheet that survives the resize keeps its hand across the reset. It is saved first because
    // init sets FHand to 0.
    const uint64_t hand = sheet.FHand != 0 ? sheet.FHand : newSheetHand();
    sheet.init();
    sheet.FHand = hand;
    setRowColCount(rowCount, colCount, k);
  }
  // The last sheet becomes the current one; with a sheetCount of 0 this gives -1, no current
  // sheet.
  FSI = int32_t(sheetCount) - 1;
  sheetsChanged();
  return FSI;
}

// The new sheet has no rows or columns until setRowColCount gives it some. It becomes the current
// sheet.
int32_t TExcelTable::CreateNewSheet() {
  TExcelTaleSheet sheet;
  sheet.init();
  sheet.FHand = newSheetHand();
  FSheets.push_back(std::move(sheet));
  FSI = getSheetCountInMain() - 1;
  sheetsChanged();
  return FSI;
}

void TExcelTable::setRowColCount(int32_t rows, int32_t cols, int32_t sheetIndex) {
  TExcelTaleSheet* sheet = sheetAt(sheetIndex);
  if (!sheet) return;
  // Any negative count means "keep"; columns above kMaxSheetCols are cut to it, while too many
  // rows are left for the slot limit below to refuse.
  rows = std::max(rows, -1);
  cols = std::clamp(cols, -1, kMaxSheetCols);
  auto& grid = sheet->FGrid;
  auto& base = sheet->base;
  const int32_t oldRows = static_cast<int32_t>(grid.size());
  const int32_t newRows = rows >= 0 ? rows : oldRows;
  // A sheet left without rows keeps its widths; new rows take the sheet's column count.
  const bool colStep = cols >= 0 && rows != 0;
  // A 3 x 4 sheet called with (5, -1) keeps its 4 columns and gains two rows of 4 slots; called
  // with (0, 6) it loses its rows but keeps its 4 widths.
  const int32_t newCols = colStep ? cols : base.colCount();
  // Multiplied in 64 bits so that the product cannot overflow. At 512 columns 32768 rows still
  // pass and 32769 are refused, before anything has changed.
  if (int64_t{newRows} * newCols > kMaxSheetSlots) {
    WriteLog("TExcelTable.setRowColCount 拒绝: " + std::to_string(newRows) + " x " + std::to_string(newCols) +
                 " 格超过上限 " + std::to_string(kMaxSheetSlots),
             "excel", 2);
    return;
  }
  // Shrink first, so that no step ever holds more slots than the result.
  for (int32_t r = oldRows - 1; r >= newRows; --r)
    for (int32_t c = static_cast<int32_t>(grid[size_t(r)].size()) - 1; c >= 0; --c) returnSlot(grid[size_t(r)][size_t(c)]);
  if (newRows < oldRows) {
    grid.resize(size_t(newRows));
    base.FRowHeight.resize(size_t(newRows));
  }
  if (colStep) {
    if (newRows > 0) {
      // Only the rows that stay are in the grid here; rows to be added get their full width
      // further down. New slots are -1, so growing a sheet lends no cells.
      for (auto& row : grid) {
        for (int32_t c = static_cast<int32_t>(row.size()) - 1; c >= newCols; --c) returnSlot(row[size_t(c)]);
        row.resize(size_t(newCols), -1);
      }
      base.FColWidth.resize(size_t(newCols), kNewColWidth);
    } else {
      // assign, unlike the resize above, also sets existing widths back to kNewColWidth when the
      // sheet has no rows.
      base.FColWidth.assign(size_t(newCols), kNewColWidth);
    }
  }
  for (int32_t r = oldRows; r < newRows; ++r) {
    grid.emplace_back(size_t(newCols), -1);
    base.FRowHeight.push_back(kNewRowHeight);
  }
  base.sizesChanged();
}

void TExcelTable::setFixedRowColCountInMain(int32_t arows, int32_t acols, int32_t aRightCols) {
  // Without a sheet, one just large enough for the frozen panes is made: 3 rows, 2 left and 1
  // right column give a 3 x 3 sheet. The sum is taken in 64 bits and cut to 32 before
  // setRowColCount limits it.
  if (FSI < 0) {
    CreateNewSheet();
    const int64_t cols = aRightCols > 0 ? int64_t{acols} + aRightCols : acols;
    setRowColCount(arows, static_cast<int32_t>(std::min<int64_t>(cols, INT32_MAX)), FSI);
  }
  TExcelTaleSheet* sheet = cur();
  if (!sheet) return;
  TExcelTaleSheetBase& base = sheet->base;
  // A negative count leaves that pane as it is; a larger one than the sheet has is cut to the
  // sheet's own count.
  if (arows >= 0) {
    base.FFixedRowsCount = std::min(arows, base.rowCount());
    WriteLog("TExcelTable.setFixedRowColCountInMain " + std::to_string(base.FFixedRowsCount), kFixedRowsChannel,
             2);
  }
  if (acols >= 0) base.FFixedLeftColsCount = std::min(acols, base.colCount());
  if (aRightCols >= 0) base.FFixedRightColsCount = std::min(aRightCols, base.colCount());
}

// ---- cells ----

TCell* TExcelTable::getCellInMainSheet(int32_t sheetIndex, int32_t r, int32_t c, bool createNullCell) {
  TExcelTaleSheet* sheet = sheetAt(sheetIndex);
  if (!sheet || r < 0 || c < 0) return nullptr;
  // Both the size lists and the grid are checked, since the slot is read from the grid and a row
  // may hold fewer slots than there are widths.
  if (r >= sheet->base.rowCount() || r >= static_cast<int32_t>(sheet->FGrid.size())) return nullptr;
  auto& row = sheet->FGrid[size_t(r)];
  if (c >= sheet->base.colCount() || c >= static_cast<int32_t>(row.size())) return nullptr;
  int32_t& slot = row[size_t(c)];
  PTCell cell = nullptr;
  // A blank slot stands for an existing cell and gets its record even when createNullCell is
  // false; an empty one (-1) gets it only on request. The pool lends cells already reset, so only
  // the position needs setting.
  if (slot == kBlankCellSlot || (slot < 0 && createNullCell)) {
    int32_t index = -1;
    cell = CellPool().getOnePointer(index);
    cell->row = r + 1;
    cell->col = static_cast<uint16_t>(c + 1);
    slot = index;
    return cell;
  }
  if (slot >= 0 && CellPool().nodeByIndex(slot, cell) && cell) return cell;
  // One placeholder serves every empty slot of the table, so its row and col hold only until the
  // next such call; callers tell it by isDefault.
  FDefaultNullCell.row = r + 1;
  FDefaultNullCell.col = static_cast<uint16_t>(c + 1);
  return &FDefaultNullCell;
}

void TExcelTable::setCellValue(int32_t r, int32_t c, std::string_view value) {
  TCell* cell = getCellInMain(r, c, true);
  // The cell was asked for with createNullCell, so the placeholder comes back only when the pool
  // cannot resolve the slot; it must not be written to.
  if (cell && !cell->isDefault) cell->setValue(value);
}

// ---- sizes ----

int32_t TExcelTable::getRowCountInMain() const { return cur() ? cur()->base.rowCount() : 0; }
int32_t TExcelTable::getColCountInMain() const { return cur() ? cur()->base.colCount() : 0; }
int32_t TExcelTable::getFixedRowsInMain() const { return cur() ? cur()->base.FFixedRowsCount : 0; }
int32_t TExcelTable::getFixedLeftColsInMain() const { return cur() ? cur()->base.FFixedLeftColsCount : 0; }
int32_t TExcelTable::getFixedRightColsInMain() const { return cur() ? cur()->base.FFixedRightColsCount : 0; }

int32_t TExcelTable::getRowHeightInMain(int32_t row) const {
  const TExcelTaleSheet* s = cur();
  return s && row >= 1 && row <= s->base.rowCount() ? s->base.FRowHeight[size_t(row) - 1] : 0;
}

int32_t TExcelTable::getColWidthInMain(int32_t col) const {
  const TExcelTaleSheet* s = cur();
  return s && col >= 1 && col <= s->base.colCount() ? s->base.FColWidth[size_t(col) - 1] : 0;
}

// The sum is kept in 64 bits and limited to the 32-bit range on return; a count beyond the last
// row gives the height of the whole sheet.
int32_t TExcelTable::getRowsHeightForCount(int32_t count) const {
  const TExcelTaleSheet* s = cur();
  return s && count > 0 ? ClampToInt32(s->base.rowsHeight(1, count)) : 0;
}

int32_t TExcelTable::getColsWidthForCount(int32_t count) const {
  const TExcelTaleSheet* s = cur();
  return s && count > 0 ? ClampToInt32(s->base.colsWidth(1, count)) : 0;
}

void TExcelTable::setOneRowHeight(int32_t aRow, int32_t aHeight) {
  TExcelTaleSheet* s = cur();
  if (!s || aRow < 1 || aRow > s->base.rowCount()) return;
  // A negative height is stored as 0, which leaves the row in place without any height.
  s->base.FRowHeight[size_t(aRow) - 1] = std::max(aHeight, 0);
  s->base.sizesChanged();
}

void TExcelTable::setOneColWidth(int32_t aCol, int32_t aWidth) {
  TExcelTaleSheet* s = cur();
  if (!s || aCol < 1 || aCol > s->base.colCount()) return;
  s->base.FColWidth[size_t(aCol) - 1] = std::max(aWidth, 0);
  s->base.sizesChanged();
}

void TExcelTable::deleteRow(int32_t arow) {
  TExcelTaleSheet* s = cur();
  if (!s || arow < 1 || arow > s->base.rowCount() || arow > static_cast<int32_t>(s->FGrid.size())) return;
  // The cells go back before the row is erased, as the erase discards their slot indexes.
  for (int32_t& slot : s->FGrid[size_t(arow) - 1]) returnSlot(slot);
  s->FGrid.erase(s->FGrid.begin() + (arow - 1));
  s->base.FRowHeight.erase(s->base.FRowHeight.begin() + (arow - 1));
  s->base.sizesChanged();
  // The rows below have moved up by one, so the cells from the deleted position on get their new
  // row numbers.
  renumberCells(*s, size_t(arow) - 1, 0);
  int32_t& fixed = s->base.FFixedRowsCount;
  // With 3 frozen rows, deleting row 2 leaves 2 frozen, while deleting row 4 leaves all 3.
  if (fixed > 0 && fixed >= arow) {
    --fixed;
    WriteLog("TExcelTable.deleteRow A sub 1 =" + std::to_string(fixed), kFixedRowsChannel, 2);
    if (fixed > s->base.rowCount()) {
      fixed = s->base.rowCount();
      WriteLog("TExcelTable.deleteRow B sub 1 =" + std::to_string(fixed), kFixedRowsChannel, 2);
    }
  }
}

void TExcelTable::deleteCol(int32_t acol) {
  TExcelTaleSheet* s = cur();
  if (!s || acol < 1 || acol > s->base.colCount()) return;
  for (auto& row : s->FGrid) {
    // A row shorter than the deleted column has no slot there and stays as it is.
    if (acol > static_cast<int32_t>(row.size())) continue;
    returnSlot(row[size_t(acol) - 1]);
    row.erase(row.begin() + (acol - 1));
  }
  s->base.FColWidth.erase(s->base.FColWidth.begin() + (acol - 1));
  s->base.sizesChanged();
  // Columns shift in every row, so renumbering starts at row 0 but only from the deleted column
  // on.
  renumberCells(*s, 0, size_t(acol) - 1);
  int32_t& fixed = s->base.FFixedLeftColsCount;
  if (fixed > 0 && fixed >= acol) {
    --fixed;
    fixed = std::min(fixed, s->base.colCount());
  }
}

// ---- merged areas ----

bool TExcelTable::cellInMergerInMain(int32_t aRow, int32_t aCol, bool& isTopLeftCell,
                                     TIntegerArea& mergeArea) const {
  // Both results are set first, so a caller gets false and a cleared area when nothing matches.
  // The first matching area in the list wins.
  isTopLeftCell = false;
  mergeArea.clear();
  const TExcelTaleSheet* s = cur();
  if (!s) return false;
  for (const TMergerCell& m : s->FMergeCell) {
    const TIntegerArea& a = m.area;
    if (aCol >= a.left && aCol <= a.right && aRow >= a.top && aRow <= a.bottom) {
      isTopLeftCell = aRow == a.top && aCol == a.left;
      mergeArea = a;
      return true;
    }
  }
  return false;
}

bool TExcelTable::cellInMergerInMain(int32_t aRow, int32_t aCol, bool& isTopLeftCell) const {
  TIntegerArea ignored;
  return cellInMergerInMain(aRow, aCol, isTopLeftCell, ignored);
}

bool TExcelTable::cellInMergerInMain(int32_t aRow, int32_t aCol) const {
  bool ignored = false;
  return cellInMergerInMain(aRow, aCol, ignored);
}

bool TExcelTable::cellAreaIsMergeCellInMain(const TIntegerArea& area) const {
  const TExcelTaleSheet* s = cur();
  return s && std::any_of(s->FMergeCell.begin(), s->FMergeCell.end(),
                          [&](const TMergerCell& m) { return m.area.isSame(area); });
}

void TExcelTable::mergeCell(const TIntegerArea& area) {
  TExcelTaleSheet* s = cur();
  if (!s || s->FGrid.empty() || s->FGrid[0].empty()) return;
  // The area is cut to the grid, with the first row giving the width. If nothing or only a single
  // cell is left, no merge is made.
  TIntegerArea a = area;
  a.left = std::max(a.left, 1);
  a.top = std::max(a.top, 1);
  a.right = std::min(a.right, static_cast<int32_t>(s->FGrid[0].size()));
  a.bottom = std::min(a.bottom, static_cast<int32_t>(s->FGrid.size()));
  if (a.right < a.left || a.bottom < a.top || (a.left == a.right && a.top == a.bottom)) return;
  // Removes the merges lying wholly inside the new one, so merging the same area again does not
  // list it twice; unmergeCell acts only when the area's enable is set.
  unmergeCell(a);
  s->FMergeCell.push_back(TMergerCell{a, false});
  for (int32_t r = a.top; r <= a.bottom; ++r) {
    auto& row = s->FGrid[size_t(r) - 1];
    for (int32_t c = a.left; c <= a.right && c <= static_cast<int32_t>(row.size()); ++c)
      if (r != a.top || c != a.left) returnSlot(row[size_t(c) - 1]);
  }
}

void TExcelTable::unmergeCell(const TIntegerArea& area) {
  TExcelTaleSheet* s = cur();
  if (!s || !area.enable) return;
  auto& list = s->FMergeCell;
  // Runs from the end, so that an erase shifts only entries already looked at.
  for (size_t i = list.size(); i-- > 0;) {
    const TIntegerArea& m = list[i].area;
    // For columns 1 to 3, a merge over 2 to 3 passes this test and one over 2 to 4 fails it and
    // stays.
    if (m.enable && m.left >= area.left && m.right <= area.right && m.top >= area.top && m.bottom <= area.bottom)
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void TExcelTable::unmergeCellsMeeting(const TIntegerArea& area) {
  TExcelTaleSheet* s = cur();
  if (!s || !area.enable) return;
  auto& list = s->FMergeCell;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const TMergerCell& m) {
                              // Two ranges meet when each starts no later than the other ends, and
                              // this must hold for both columns and rows: columns 2 to 4 and 4 to
                              // 6 meet in column 4.
                              return m.area.enable && m.area.left <= area.right && area.left <= m.area.right &&
                                     m.area.top <= area.bottom && area.top <= m.area.bottom;
                            }),
             list.end());
}

TIntegerArea TExcelTable::cellToAreaInMain(const TCell& aCell) const {
  TIntegerArea area;
  bool topLeft = false;
  if (cellInMergerInMain(aCell.row, aCell.col, topLeft, area)) return area;
  // A cell outside every merge gives an area of itself alone, with enable false to tell it from a
  // merged one.
  area.enable = false;
  area.left = area.right = aCell.col;
  area.top = area.bottom = aCell.row;
  return area;
}

void TExcelTable::expandAreaByMerge(int32_t& aLeft, int32_t& aTop, int32_t& aRight, int32_t& aBottom) const {
  if (const TExcelTaleSheet* s = cur()) expandAreaByMerges(s->FMergeCell, aLeft, aTop, aRight, aBottom);
}

void TExcelTable::expandAreaByMerges(const std::vector<TMergerCell>& merges, int32_t& aLeft, int32_t& aTop,
                                     int32_t& aRight, int32_t& aBottom) {
  // Each merge is tested against the area as widened so far: columns 1 to 2 grow to 4 with a merge
  // over 2 to 4, and a later one over 4 to 5 then takes them to 5.
  for (const TMergerCell& m : merges) {
    if (!m.area.meet(aLeft, aTop, aRight, aBottom)) continue;
    aLeft = std::min(aLeft, m.area.left);
    aTop = std::min(aTop, m.area.top);
    aRight = std::max(aRight, m.area.right);
    aBottom = std::max(aBottom, m.area.bottom);
  }
}
