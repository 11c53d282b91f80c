// Scrolling and the viewport: the scrolling pane's size and largest offsets, wheel steps
// turned into pending pixels, their application on the draw thread, and bringing a row or
// an area into view.
#include <algorithm>
#include <cstdlib>

#include "page/model/page_hooks.h"
#include "runtime/clock.h"
#include "runtime/rounding.h"
#include "sheet/grid/excel.h"

namespace {
constexpr int32_t kDefaultLine = 40;
constexpr int32_t kMinWheelStep = 24;
constexpr int32_t kMaxWheelStep = 240;

// Takes 64 bits so that a position plus a delta cannot overflow before it is limited. lo must not
// exceed hi, which is why the largest offsets are kept at 0 or more.
int32_t clampTo(int64_t v, int32_t lo, int32_t hi) { return ClampToInt32(std::clamp<int64_t>(v, lo, hi)); }
}  // namespace

// Height left for the scrolling rows: 300 drawn with 60 fixed gives 240. If the fixed rows take
// everything, the whole drawn height is used, and the result is at least 1.
int32_t TExcel::getScrollViewH() {
  const PTExcelStyleBase& b = FExcelStyle.b;
  int32_t v = b.CellsHeightDraw - b.FixedHeightAll;
  if (v < 1) v = b.CellsHeightDraw;
  return std::max(v, 1);
}

int32_t TExcel::getScrollViewW() {
  const PTExcelStyleBase& b = FExcelStyle.b;
  int32_t v = b.CellsWidthDraw - b.FixedLeftWidthAll - b.FIxedRightWidthAll;
  if (v < 1) v = b.CellsWidthDraw;
  return std::max(v, 1);
}

// With 1000 in all, 60 fixed and a view of 240, the largest offset is 700. Content that fits gives
// 0.
int32_t TExcel::getScrollMaxY() {
  const PTExcelStyleBase& b = FExcelStyle.b;
  return std::max(b.CellsHeightAll - b.FixedHeightAll - getScrollViewH(), 0);
}

int32_t TExcel::getScrollMaxX() {
  const PTExcelStyleBase& b = FExcelStyle.b;
  const int32_t fixed = b.FixedLeftWidthAll + b.FIxedRightWidthAll;
  // The view may be 0 here, without the fallback of getScrollViewW: 200 drawn with 220 fixed and
  // 500 in all gives an offset up to 280.
  const int32_t view = std::max(b.CellsWidthDraw - fixed, 0);
  return std::max(b.CellsWidthAll - fixed - view, 0);
}

// Without right-fixed columns the answer is one past the last column, so callers can test "col <
// first" with no special case. Ten columns with two fixed give 9; more fixed ones than columns
// give 1.
int32_t TExcel::getFirstRightFixedCol() {
  const int32_t r = FGrid.getFixedRightColsInMain(), c = FGrid.getColCountInMain();
  if (r <= 0) return c + 1;
  return c >= r ? c - r + 1 : 1;
}

int32_t TExcel::getLastScrollCol() { return std::max(getFirstRightFixedCol() - 1, FGrid.getFixedLeftColsInMain()); }

// Corrects the stored position in place, for instance after the content got narrower, and returns
// the limit it used.
int32_t TExcel::clampScrollX() {
  const int32_t maxX = getScrollMaxX();
  int32_t& pos = FExcelStyle.b.ScrollerH.FScrollPos;
  pos = std::clamp(pos, 0, maxX);
  return maxX;
}

int32_t TExcel::calcWheelDeltaPx(int32_t data, int32_t lineH) {
  if (lineH < kMinWheelStep) lineH = kDefaultLine;
  // Data of up to 10 either way counts as one line, whatever its size. The sign turns round:
  // positive data moves back towards the start. Widening to 64 bits first keeps std::abs defined
  // for the smallest int32.
  if (std::abs(int64_t{data}) <= 10) return data == 0 ? 0 : (data > 0 ? -lineH : lineH);
  // Data of -120 with a 40-pixel line gives 60 pixels. Data of 20 with a 24-pixel line gives -6,
  // raised below to -24, so a small turn still moves visibly; large ones stop at 240.
  int32_t px = RoundToInt32(-(double(data) / 120.0 * lineH * 1.5));
  px = std::clamp(px, -kMaxWheelStep, kMaxWheelStep);
  if (px != 0 && std::abs(px) < kMinWheelStep) px = px < 0 ? -kMinWheelStep : kMinWheelStep;
  return px;
}

// ---- user requests (any thread; the main thread takes no grid lock) ----

void TExcel::addPendingDelta(int32_t status, int32_t delta) {
  const uint64_t now = TickCount64();  // read before the lock: the lock is held only for the sums
  TSpinLockGuard g(FScrollLock);
  if (!g.Held()) return;
  TScrollPending& p = status == 1 ? FPendingV : FPendingH;
  p.FPendingDelta = clampTo(int64_t{p.FPendingDelta} + delta, INT32_MIN, INT32_MAX);
  p.lastUserOptionTick = now;
}

void TExcel::userScrollExcel(int32_t status, int32_t data) {
  if (disposed() || (status != 1 && status != 2)) return;
  // The step is the size of the first row or column in the scrolling area, read from published
  // copies so that no grid lock is needed. A begin index of 0, as after resetLayuiBeginShowRow,
  // means the default step.
  const PTExcelStyleBase m = publishedMetrics();
  int32_t step = kDefaultLine;
  if (status == 1 && m.ScrollerAreaBeginRow > 0) step = FGrid.getSnapshotRowHeight(m.ScrollerAreaBeginRow);
  if (status == 2 && m.ScrollerAreaBeginCol > 0) step = FGrid.getSnapshotColWidth(m.ScrollerAreaBeginCol);
  if (step < 1) step = kDefaultLine;
  const int32_t delta = calcWheelDeltaPx(data, step);
  if (delta == 0) return;
  addPendingDelta(status, delta);
  // The same command serves both directions, since ScrollVInLink takes both sums.
  post(newCommand(scm_scrollV, true, false));
}

void TExcel::userScrollExcelByPx(int32_t status, int32_t px) {
  if (disposed() || px == 0 || (status != 1 && status != 2)) return;
  addPendingDelta(status, px);
  post(newCommand(scm_scrollV, true, true));
}

// ---- applied on the draw thread ----

void TExcel::ScrollVInLink() {
  TLock g(*this);
  int32_t dv = 0, dh = 0;
  {
    TSpinLockGuard s(FScrollLock);
    if (!s.Held()) return;
    // Reading and zeroing under one lock loses no delta added meanwhile. Several requests may
    // collapse into one: the first command applies the whole sum and later ones find 0 and mark
    // nothing.
    dv = std::exchange(FPendingV.FPendingDelta, 0);
    dh = std::exchange(FPendingH.FPendingDelta, 0);
  }
  PTExcelStyleBase& b = FExcelStyle.b;
  if (dv != 0) {
    // Anything beyond the limit is discarded: at 690 with a limit of 700, a delta of 60 ends at
    // 700.
    b.ScrollerV.FScrollPos = clampTo(int64_t{b.ScrollerV.FScrollPos} + dv, 0, getScrollMaxY());
    b.accountStatus.add(kExcelScrollYFlags);
  }
  if (dh != 0) {
    b.ScrollerH.FScrollPos = clampTo(int64_t{b.ScrollerH.FScrollPos} + dh, 0, getScrollMaxX());
    b.accountStatus.add(kExcelScrollXFlags);
  }
}

// Returns to the top only: the horizontal position and its pending delta stay, though both scroll
// caches are made invalid.
void TExcel::resetLayuiBeginShowRow() {
  TLock g(*this);
  {
    // The pending amount is the main thread's too: cleared under its lock.
    TSpinLockGuard s(FScrollLock);
    if (s.Held()) FPendingV.FPendingDelta = 0;
  }
  PTExcelStyleBase& b = FExcelStyle.b;
  b.ScrollerV.FScrollPos = 0;
  b.ScrollerV.FCacheValid = false;
  b.ScrollerH.FCacheValid = false;
  b.ScrollerAreaBeginRow = 0;
  b.accountStatus.add(kExcelScrollYFlags);
}

void TExcel::scrollToRow(int32_t arow, const TSytleChangeLink* ec) {
  if (!ec) return postInts(scm_scrollToRow, false, {arow});
  TLock g(*this);
  // Column 1 is passed along with the row, so a grid without left-fixed columns also returns to
  // its left edge.
  applyEnsureAreaFullyVisible(1, ec->int32[0], 1, ec->int32[0]);
}

void TExcel::ensureAreaFullyVisible(const TIntegerArea& area, const TSytleChangeLink* ec) {
  // Shares its command with CellNeedDrawOnVcl, which reads the slots in this order: top, left,
  // right, bottom.
  if (!ec) return postInts(scm_CellNeedDrawOnVcl, true, {area.top, area.left, area.right, area.bottom});
  TLock g(*this);
  applyEnsureAreaFullyVisible(area.left, area.top, area.right, area.bottom);
}

void TExcel::CellNeedDrawOnVcl(int32_t arow, int32_t acol, const TSytleChangeLink* ec) {
  if (!ec) {
    TIntegerArea area;
    area.enable = true;
    area.left = area.right = acol;
    area.top = area.bottom = arow;
    return ensureAreaFullyVisible(area);
  }
  TLock g(*this);
  int32_t top = ec->int32[0], left = ec->int32[1], right = ec->int32[2], bottom = ec->int32[3];
  // A right or bottom of 0 or less stands for a single cell. This must come before the merge
  // expansion, which needs a full area.
  if (right <= 0) right = left;
  if (bottom <= 0) bottom = top;
  if (top <= 0 || top > FGrid.getRowCountInMain()) return;
  FGrid.expandAreaByMerge(left, top, right, bottom);
  applyEnsureAreaFullyVisible(left, top, right, bottom);
}

// An area taller (wider) than the view is aligned at its top (left) edge; one ending past
// the view at its far edge, with a 2-pixel margin. Fixed rows and columns never scroll.
void TExcel::applyEnsureAreaFullyVisible(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (top < 1 || left < 1) return;
  PTExcelStyleBase& b = FExcelStyle.b;
  // Moves one direction's position so that sizes from..to (after `fixed` fixed ones) show.
  const auto bring = [&](auto sizes, int32_t fixed, int32_t from, int32_t to, int32_t view, int32_t maxPos,
                         TScrollerVInfo& scroller, TStyleAccountStatuss flags) {
    const int64_t fixedSum = sizes(fixed);
    // Offsets are counted from the end of the fixed part, like the scroll position. In a view of
    // 240 at position 0, an area from 300 to 340 moves the position to 340 + 2 - 240 = 102.
    const int64_t t = sizes(from - 1) - fixedSum, e = sizes(to) - fixedSum, pos = scroller.FScrollPos;
    int64_t p = pos;
    if (e - t > view || t < pos)
      p = t;
    else if (e + 2 > pos + view)
      p = e + 2 - view;
    const int32_t clamped = clampTo(p, 0, maxPos);
    // No redraw flags are added when the position stays where it was.
    if (clamped == scroller.FScrollPos) return;
    scroller.FScrollPos = clamped;
    b.accountStatus.add(flags);
  };
  const int32_t fixedRows = FGrid.getFixedRowsInMain(), fixedCols = FGrid.getFixedLeftColsInMain();
  if (top > fixedRows)
    bring([this](int32_t n) { return int64_t{FGrid.getRowsHeightForCount(n)}; }, fixedRows, top, bottom,
          getScrollViewH(), getScrollMaxY(), b.ScrollerV, kExcelScrollYFlags);
  if (left > fixedCols && left < getFirstRightFixedCol())
    bring([this](int32_t n) { return int64_t{FGrid.getColsWidthForCount(n)}; }, fixedCols, left, right,
          getScrollViewW(), getScrollMaxX(), b.ScrollerH, kExcelScrollXFlags);
}

// Queues the callback as a grid command instead of running it here; an empty one posts nothing.
void TExcel::nextTick(TDefaultReferenceProcedure excelNextTickPro) {
  if (!excelNextTickPro) return;
  TSytleChangeLink c = newCommand(scm_nexttick, true, false);
  c.runRef = 1;
  c.nextTickPro = std::move(excelNextTickPro);
  post(c);
}
