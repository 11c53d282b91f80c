#pragma once
// A grid's screen geometry: the scroll state of each direction, the metrics block that one
// accounting pass writes and the drawing passes read, and the set of change flags that
// setters raise instead of recomputing anything. All sizes are pixels, rows and columns
// 1-based.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "page/model/common_enum.h"

// Fixed parts of the geometry.
inline constexpr int32_t kExcelIndexWidth = 40;      // row number bar
inline constexpr int32_t kExcelIndexHeight = 30;     // column letter bar
inline constexpr int32_t kExcelTopEditHeight = 40;   // top edit bar
inline constexpr int32_t kExcelToolBarDefault = 100;
inline constexpr int32_t kExcelSheetNameHeight = 15;
inline constexpr int32_t kExcelPagerHeight = 60;     // data-table pager

// The scroll state of one direction.
struct TScrollerVInfo {
  int32_t FScrollPos = 0;  // pixels past the first scrolling row (column), 0 .. the maximum
  uint64_t lastUserOptionTick = 0;
  int32_t FPendingDelta = 0;  // requested and not applied yet; only under the grid's scroll lock
  bool FCacheValid = false;   // the scrolling panes' cached bitmap may be reused
  int32_t FLastScrollPos = 0;
  int32_t LastBegin = 0, LastEnd = 0;
  int32_t ScrollOffset = 0;  // part of the first shown row (column) above (left of) the view

  bool operator==(const TScrollerVInfo&) const = default;
};

// The change flags: raised from any thread, read and cleared by the draw thread. A copy
// takes the value.
class TAccountStatus {
 public:
  TAccountStatus() = default;
  TAccountStatus(const TAccountStatus& v) : FBits(v.get()) {}
  TAccountStatus& operator=(const TAccountStatus& v) {
    FBits.store(v.get(), std::memory_order_relaxed);
    return *this;
  }
  bool operator==(const TAccountStatus& v) const { return get() == v.get(); }

  TStyleAccountStatuss get() const { return FBits.load(std::memory_order_relaxed); }
  void add(TStyleAccountStatuss bits) { FBits.fetch_or(bits, std::memory_order_relaxed); }
  void add(TStyleAccountStatus flag) { add(StatusBit(flag)); }
  bool has(TStyleAccountStatus flag) const { return (get() & StatusBit(flag)) != 0; }
  void clear() { FBits.store(0, std::memory_order_relaxed); }

 private:
  std::atomic<TStyleAccountStatuss> FBits{0};
};

inline constexpr TStyleAccountStatuss StatusBits(std::initializer_list<TStyleAccountStatus> flags) {
  TStyleAccountStatuss bits = 0;
  for (TStyleAccountStatus f : flags) bits |= StatusBit(f);
  return bits;
}
// What a vertical (horizontal) scroll makes the passes lay out and paint again.
inline constexpr TStyleAccountStatuss kExcelScrollYFlags =
    StatusBits({esas_indexLeft, esas_scroolY, esas_cellLeft, esas_cellBottomRight});
inline constexpr TStyleAccountStatuss kExcelScrollXFlags =
    StatusBits({esas_indexTop, esas_scroolX, esas_cellTop, esas_cellBottomRight});

// The metrics block (held inline despite its name).
struct PTExcelStyleBase {
  bool showIndex = false;
  bool showToolBar = false;
  bool showTopEdit = false;
  bool showVScroller = false;
  bool showHScroller = false;
  bool showSheelNameBar = false;
  int32_t WidthDraw = 0;
  int32_t HeightDraw = 0;
  int32_t HeightToolBar = 0;
  int32_t HeightToolBarSocure = 0;  // asked for by the page; below 1 means the default
  int32_t UserSetTopToolLines = 0;
  int32_t topEditTop = 0;
  int32_t topEditHeight = 0;
  int32_t IndexWidth = 0;
  int32_t IndexHeight = 0;
  int32_t IndexTop = 0;
  int32_t ScrollerAreaBeginCol = 0;
  int32_t ScrollerAreaEndCol = 0;
  TScrollerVInfo ScrollerH;
  int32_t ScrollerAreaBeginRow = 0;
  int32_t ScrollerAreaEndRow = 0;
  TScrollerVInfo ScrollerV;
  int32_t cellScrolBmpWidth = 0;
  int32_t cellScrolBmpHeight = 0;
  int32_t CellTopLeftFiexdAreaLeft = 0;
  int32_t CellTopLeftFiexdAreaTop = 0;
  int32_t CellLeftFiexdAreaLeft = 0;
  int32_t CellLeftFiexdAreaTop = 0;
  int32_t CellTopFiexdAreaLeft = 0;
  int32_t CellTopFiexdAreaTop = 0;
  int32_t CellScorllAreaLeft = 0;
  int32_t CellScorllAreaTop = 0;
  int32_t CellsWidthAll = 0;
  int32_t CellsHeightAll = 0;
  int32_t CellsWidthDraw = 0;
  int32_t CellsHeightDraw = 0;
  int32_t FixedLeftWidthAll = 0;
  int32_t FIxedRightWidthAll = 0;
  int32_t FixedHeightAll = 0;
  // Kept by no pass: the pager is placed from the element's bottom edge.
  int32_t pageTop = 0;
  int32_t VScrollLeft = 0;
  int32_t VScrollDivTop = 0;
  int32_t VScrollDivHeight = 0;
  int32_t VScrollY = 0;
  TScrollerStatus vscrollerStatus = ss_autohide;
  TScrollerStatus hscrollerStatus = ss_autohide;
  TAccountStatus accountStatus;

  bool operator==(const PTExcelStyleBase&) const = default;
};

struct TExcelStyleV2 {
  PTExcelStyleBase b;
  std::string domID;
  std::string TopToolIcoButton;  // the element's "top-tool-button" text

  void init() { *this = TExcelStyleV2(); }
  void assigned(const TExcelStyleV2& v) { *this = v; }
};
