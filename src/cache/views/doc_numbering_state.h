#pragma once
// What the voucher numbering keeps between calls: the numbered vouchers of one pass over the
// work year's voucher slot, and the number lists answered from it, for as long as the slot's
// rows stay exactly as they were read.
//
// Guarded by that slot's FLock. The lists are immutable once made, so a caller may keep one
// after it lets the lock go.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct TDocNumberList {
  std::vector<int32_t> used;  // ascending, no repeats
  int32_t largest = 0;
};

struct TDocNumberMemo {
  // Everything that moves when the slot's rows change: its change marks and key changes, the
  // process-wide row write count, and where and how many the rows are.
  struct TStamp {
    const void* slot = nullptr;
    const void* rows = nullptr;
    size_t rowCount = 0;
    uint64_t changes = 0;
    uint64_t keyChanges = 0;
    uint64_t rowWrites = 0;
    bool operator==(const TStamp&) const = default;
  };
  // A voucher that holds a number and is not gone, ordered by number.
  struct TRow {
    int32_t no, pzz, month, id;
    bool operator==(const TRow&) const = default;
  };
  struct TKey {
    int32_t pzz, month, excludeId;  // 0: any word, any month, none left out
    bool operator==(const TKey&) const = default;
  };
  bool valid = false;
  TStamp stamp;
  std::vector<TRow> rows;
  // What the pass read at each position of the slot (all zero: no number, or gone), so that
  // the next pass after a change mark patches rows where they differ instead of sorting anew.
  std::vector<TRow> atPosition;
  std::vector<std::pair<TKey, std::shared_ptr<const TDocNumberList>>> lists;  // newest last
};
