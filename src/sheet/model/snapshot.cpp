// The two drawing snapshots of a table's current sheet: the back one is rebuilt on the
// owning thread without the lock and published by swapping the pointers under
// FLockSnapshot; readers copy under the lock. A rebuild assigns into the records kept in
// FNodes from the last build, so an unchanged sheet is rebuilt without allocating.
#include <algorithm>

#include "runtime/rounding.h"
#include "sheet/model/cell_pool.h"
#include "sheet/model/sheet_table.h"

// Sets up an empty snapshot. The assign proc copies a whole record into a slot that already
// exists, which is what lets later builds reuse the records.
void TExcelSnapShot::Initialize() {
  FNodes.Initialize();
  // Manual memory mode: Clear keeps the records (and their texts' storage) in their slots.
  FNodes.SetCreateNewProc([] { return TCell(); });
  FNodes.SetFreeItemProc([](TCell&) {});
  FNodes.SetAssignItemProc([](TCell& dest, const TCell& source) { dest = source; });
  FNodes.SetManualMemoryMode(true);
  base.init();
  // An empty FInfo marks a snapshot that was never built: patching leaves it alone,
  // snapshotNeedsFullRebuild answers true and cell reads find no row in it.
  FInfo.clear();
}

void TExcelSnapShot::Finalize() { FNodes.Finalize(); }

// Sets the merge fields of one record: status 0 outside a merged area, 1 on its top left cell, 2
// on a cell it covers. Just the top left cell carries a size, so an area over columns of 60 and 80
// and two rows of 20 gives 140 by 40 there and 0 by 0 elsewhere. It reads the live sheet at FSI,
// not a snapshot.
void TExcelTable::fillSnapshotMerge(TCell& copy, int32_t row, int32_t col) const {
  copy.mergeStatus = 0;
  copy.mergeWidth = 0;
  copy.mergeHeight = 0;
  bool topLeft = false;
  TIntegerArea area;
  if (!cellInMergerInMain(row, col, topLeft, area)) return;
  if (!topLeft) {
    copy.mergeStatus = 2;
    return;
  }
  const TExcelTaleSheetBase& base = FSheets[size_t(FSI)].base;
  copy.mergeStatus = 1;
  copy.mergeWidth = ClampToInt32(base.colsWidth(area.left, area.right));
  copy.mergeHeight = ClampToInt32(base.rowsHeight(area.top, area.bottom));
}

// Rebuilds the back snapshot from the current sheet and publishes it. Records are packed in
// reading order and FInfo maps each position to its record: a 2 by 3 sheet with cells at (1,2) and
// (2,1) gives {-1, 0, -1} and {1, -1, -1}.
void TExcelTable::createSnapshot() {
  const TExcelTaleSheet* sheet = cur();
  if (!sheet || !FGridSnapshotBlack) return;
  TExcelSnapShot& back = *FGridSnapshotBlack;
  const size_t rows = sheet->FGrid.size();
  // The first row sets the width of the snapshot; a shorter row keeps -1 in its missing columns.
  const size_t cols = rows > 0 ? sheet->FGrid[0].size() : 0;
  {
    // The guard ends with this block, before FLockSnapshot is taken. Readers and patchSnapshotCell
    // take the two the other way round, lock first.
    TVekGuard nodes(back.FNodes);
    TCell blank;
    back.FNodes.Clear();
    back.FInfo.resize(rows);
    for (size_t i = 0; i < rows; ++i) {
      auto& info = back.FInfo[i];
      info.assign(cols, -1);
      const auto& live = sheet->FGrid[i];
      for (size_t j = 0; j < cols && j < live.size(); ++j) {
        const TCell* cell = slotCell(live[j], int32_t(i) + 1, int32_t(j) + 1, blank);
        if (!cell) continue;
        const int32_t at = back.FNodes.Count();
        back.FNodes.FillItem(at, *cell);
        // Must follow FillItem, which copies the live cell over the whole record, merge fields
        // included.
        fillSnapshotMerge(back.FNodes.slot(at), int32_t(i) + 1, int32_t(j) + 1);
        info[j] = at;
      }
    }
  }
  back.base.assigned(sheet->base);
  TSpinLockGuard g(FLockSnapshot);
  // Readers keep no reference once they release the lock, so after the swap the former front
  // snapshot can be rebuilt without it. If the lock is not held, readers stay on the previous
  // snapshot.
  if (g.Held()) std::swap(FGridSnapshotUser, FGridSnapshotBlack);
}

// Updates one cell inside the published snapshot, under the lock, which avoids a full rebuild when
// just that cell changed. Positions outside the sheet or the snapshot are ignored.
void TExcelTable::patchSnapshotCell(int32_t aRow, int32_t aCol) {
  TExcelTaleSheet* sheet = cur();
  if (!sheet || !FGridSnapshotUser || aRow < 1 || aCol < 1) return;
  if (aRow > static_cast<int32_t>(sheet->FGrid.size()) ||
      aCol > static_cast<int32_t>(sheet->FGrid[size_t(aRow) - 1].size()))
    return;
  TSpinLockGuard g(FLockSnapshot);
  if (!g.Held()) return;
  TExcelSnapShot& user = *FGridSnapshotUser;
  // The snapshot may have been built from a sheet of another size, so its own bounds are checked
  // as well as those of the live grid.
  if (user.FInfo.empty() || aRow > static_cast<int32_t>(user.FInfo.size()) ||
      aCol > static_cast<int32_t>(user.FInfo[size_t(aRow) - 1].size()))
    return;
  TCell record;
  const int32_t slot = sheet->FGrid[size_t(aRow) - 1][size_t(aCol) - 1];
  TCell blank;
  if (const TCell* live = slotCell(slot, aRow, aCol, blank)) {
    record = *live;
    record.isDefault = false;
  } else if (cellInMergerInMain(aRow, aCol)) {
    // A merged position without a live cell still needs a record, since its merge status has
    // nowhere else to be kept.
    record.isDefault = true;
    record.row = aRow;
    record.col = static_cast<uint16_t>(aCol);
  } else {
    return;  // an older copy stays
  }
  fillSnapshotMerge(record, aRow, aCol);
  // A reference into FInfo: storing the new index below is what links an appended record to its
  // position.
  int32_t& idx = user.FInfo[size_t(aRow) - 1][size_t(aCol) - 1];
  TVekGuard nodes(user.FNodes);
  if (idx >= 0 && idx < user.FNodes.Count()) {
    user.FNodes.FillItem(idx, record);
  } else {
    idx = user.FNodes.Count();
    user.FNodes.FillItem(idx, record);
  }
}

// Tells whether patching single cells is not enough. Only the row counts are compared here; a
// change in the number of columns has to arrive as a status bit.
bool TExcelTable::snapshotNeedsFullRebuild(TStyleAccountStatuss status) const {
  const TExcelTaleSheet* sheet = cur();
  if (!sheet || !FGridSnapshotUser || FGridSnapshotUser->FInfo.empty()) return true;
  if (FGridSnapshotUser->FInfo.size() != sheet->FGrid.size()) return true;
  constexpr TStyleAccountStatuss kRebuild =
      StatusBit(esas_size) | StatusBit(esas_toolBarSize) | StatusBit(esas_topEditBarShowHide) |
      StatusBit(esas_indexShowHide) | StatusBit(esas_rowsChange) | StatusBit(esas_colsChange) |
      StatusBit(esas_FixedRowsChange) | StatusBit(esas_FixedColsChange) | StatusBit(esas_FixedRowHeightChange) |
      StatusBit(esas_FixedColWidthChange) | StatusBit(esas_scroolX) | StatusBit(esas_scroolY) |
      StatusBit(esas_sheetNameShowHide) | StatusBit(esas_pagelimitChange);
  return (status & kRebuild) != 0;
}

// ---- readers (any thread) ----

namespace {
// Runs read(snapshot) under the lock; def without the lock or a snapshot.
template <typename Read>
int32_t readSnapshot(TThreadSafe<Byte>& lock, const std::unique_ptr<TExcelSnapShot>& user, Read&& read) {
  TSpinLockGuard g(lock);
  // The 0 returned here looks the same to a caller as a real count or size of 0.
  if (!g.Held() || !user) return 0;
  return read(*user);
}

// An end below 0 sums nothing; a begin below 1 starts at 1; reversed bounds are swapped;
// rows (columns) past the last add nothing.
bool normaliseRange(int32_t& begin, int32_t& end) {
  if (end < 0) return false;
  // The begin is raised before the swap: -3 to 4 becomes 1 to 4, and 5 to 2 becomes 2 to 5.
  begin = std::max(begin, 1);
  if (begin > end) std::swap(begin, end);
  return true;
}
}  // namespace

// Returns a copy of the cell, or a default TCell when readers are shut out, the lock is not held,
// or the position is outside the snapshot or has no record.
TCell TExcelTable::getCellFromSnapshot(int32_t row, int32_t col) {
  TCell out;
  if (!FReadersSeeSheet.load(std::memory_order_acquire) || row < 1 || col < 1) return out;
  TSpinLockGuard g(FLockSnapshot);
  if (!g.Held() || !FGridSnapshotUser) return out;
  TExcelSnapShot& user = *FGridSnapshotUser;
  if (row > static_cast<int32_t>(user.FInfo.size()) || col > static_cast<int32_t>(user.FInfo[size_t(row) - 1].size()))
    return out;
  const int32_t idx = user.FInfo[size_t(row) - 1][size_t(col) - 1];
  TVekGuard nodes(user.FNodes);
  // The copy is made while the lock is held, because a later patch or rebuild writes into the same
  // record.
  if (idx >= 0 && idx < user.FNodes.Count()) out.assigned(user.FNodes.slot(idx));
  return out;
}

int32_t TExcelTable::getSnapshotRowCount() {
  return readSnapshot(FLockSnapshot, FGridSnapshotUser, [](const TExcelSnapShot& s) { return s.base.rowCount(); });
}

int32_t TExcelTable::getSnapshotColCount() {
  return readSnapshot(FLockSnapshot, FGridSnapshotUser, [](const TExcelSnapShot& s) { return s.base.colCount(); });
}

int32_t TExcelTable::getSnapshotRowHeight(int32_t row) {
  return readSnapshot(FLockSnapshot, FGridSnapshotUser, [row](const TExcelSnapShot& s) {
    // Rows count from 1 and FRowHeight from 0; a row outside the snapshot has height 0.
    return row >= 1 && row <= s.base.rowCount() ? s.base.FRowHeight[size_t(row) - 1] : 0;
  });
}

int32_t TExcelTable::getSnapshotColWidth(int32_t col) {
  return readSnapshot(FLockSnapshot, FGridSnapshotUser, [col](const TExcelSnapShot& s) {
    return col >= 1 && col <= s.base.colCount() ? s.base.FColWidth[size_t(col) - 1] : 0;
  });
}

int32_t TExcelTable::getSnapshotFixedRows() {
  return readSnapshot(FLockSnapshot, FGridSnapshotUser, [](const TExcelSnapShot& s) { return s.base.FFixedRowsCount; });
}

int32_t TExcelTable::getSnapshotFixedLeftCols() {
  return readSnapshot(FLockSnapshot, FGridSnapshotUser,
                      [](const TExcelSnapShot& s) { return s.base.FFixedLeftColsCount; });
}

int32_t TExcelTable::getRowsHeightForBeginAndEnd(int32_t beginRow, int32_t endRow) {
  // The bounds are put in order before the lock is taken, so an empty request does not touch it.
  if (!normaliseRange(beginRow, endRow)) return 0;
  return readSnapshot(FLockSnapshot, FGridSnapshotUser,
                      [&](const TExcelSnapShot& s) { return ClampToInt32(s.base.rowsHeight(beginRow, endRow)); });
}

int32_t TExcelTable::getColsWidthForBeginAndEnd(int32_t begincol, int32_t endcol) {
  if (!normaliseRange(begincol, endcol)) return 0;
  return readSnapshot(FLockSnapshot, FGridSnapshotUser,
                      [&](const TExcelSnapShot& s) { return ClampToInt32(s.base.colsWidth(begincol, endcol)); });
}
