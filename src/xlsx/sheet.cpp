/*
 * Stores one sheet's cells, sizes and merged areas and converts between points, character widths
 * and pixels. Cells lie in a map of rows, each a vector sorted by column; a stored cell keeps its
 * texts and an index into a table of looks, and expand and compact translate to and from the full
 * record that callers see. Setters therefore fetch a copy, change it and store it back, and
 * slotFor is where new slots arise. FCellsVersion rises when cell positions change, which tells
 * ForEachCell whether its place still holds. The merge index is built at the first look-up and
 * dropped when areas change. Storing cells widens the sheet's bounds, while setting a row or
 * column count cuts away what lies beyond it.
 */
#include "xlsx/sheet.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "page/model/color.h"
#include "runtime/int_text.h"
#include "runtime/rounding.h"
#include "xlsx/cell_ref.h"
#include "xlsx/formula_text.h"

namespace VEKXlsx {

namespace {

// The fallbacks here and in mdwOrDefault also keep the divisions below from a zero or negative
// divisor.
int32_t dpiOrDefault(int32_t dpi) { return dpi <= 0 ? 96 : dpi; }
int32_t mdwOrDefault(int32_t mdw) { return mdw <= 0 ? 7 : mdw; }
bool isBlankText(std::string_view s) { return TrimBlanks(s).empty(); }

// Keeps the items that pass, in order, rebuilding the key maps once.
template <typename T, typename Keep>
void keepOnly(TVekArrayDict<T>& dict, Keep&& keep) {
  // A copy, since the dict is cleared before the kept items go back in. keep runs twice per item
  // and must answer the same both times.
  std::vector<T> all = dict.values();
  const auto kept = std::count_if(all.begin(), all.end(), keep);
  // With nothing to drop, the dict and its key maps are left untouched.
  if (kept == static_cast<std::ptrdiff_t>(all.size())) return;
  dict.Clear();
  for (const T& item : all)
    if (keep(item)) dict.Add(item);
}

}  // namespace

// Rounded to whole pixels: 15 pt at 96 dpi is 15 * 96 / 72 = 20.
int32_t PtToPx(float APt, int32_t ADpi) {
  return RoundToInt32(static_cast<double>(APt) * dpiOrDefault(ADpi) / 72.0);
}
// Not rounded, for font sizes: 11 pt at 96 dpi is about 14.67 px.
float PtToPxExact(float APt, int32_t ADpi) { return static_cast<float>(static_cast<double>(APt) * dpiOrDefault(ADpi) / 72.0); }
float PxToPt(float APx, int32_t ADpi) { return static_cast<float>(static_cast<double>(APx) * 72.0 / dpiOrDefault(ADpi)); }
// Five pixels are added to the digits' width and the fraction is cut: 8.43 characters at 7 px make
// 59.01 + 5, so 64. An oversized width ends at the int32 limit.
int32_t ColCharsToPx(float AWidth, int32_t AMdw) {
  return SaturateToInt32(std::trunc(static_cast<double>(AWidth) * mdwOrDefault(AMdw) + 5.0));
}
// Undoes ColCharsToPx: 64 px at 7 px per digit give 59 / 7, about 8.43. Widths of 1 to 4 px would
// turn negative and become 0.
float PxToColChars(int32_t APx, int32_t AMdw) {
  if (APx <= 0) return 0;
  const double w = (static_cast<double>(APx) - 5.0) / mdwOrDefault(AMdw);
  return w < 0 ? 0.0f : static_cast<float>(w);
}

// First-match look-up of merged areas. Short areas are listed under each of their rows,
// narrow tall ones under each of their columns, and the few large ones are scanned; every
// list is in insertion order, so the lowest index that contains a position wins.
struct TVEKXlsxSheet::TMergeIndex {
  static constexpr int64_t kSpan = 16;
  std::vector<TIntegerArea> areas;
  std::vector<std::pair<int32_t, int32_t>> byRow, byCol;  // (row or column, index), sorted
  std::vector<int32_t> large;

  // A 3 by 26 area puts 3 entries in byRow, one of 200 rows by 2 columns puts 2 in byCol, and one
  // of 100 by 100 goes to large. An area thus costs at most kSpan entries.
  explicit TMergeIndex(std::vector<TIntegerArea> all) : areas(std::move(all)) {
    for (int32_t i = 0; i < static_cast<int32_t>(areas.size()); ++i) {
      const TIntegerArea& a = areas[size_t(i)];
      // Computed in 64 bits so that extreme coordinates cannot overflow; the loops below count in
      // 64 bits for the same reason.
      const int64_t h = int64_t(a.bottom) - a.top + 1, w = int64_t(a.right) - a.left + 1;
      if (h <= 0 || w <= 0) continue;  // contains nothing
      if (h <= kSpan) {
        for (int64_t r = a.top; r <= a.bottom; ++r) byRow.push_back({int32_t(r), i});
      } else if (w <= kSpan) {
        for (int64_t c = a.left; c <= a.right; ++c) byCol.push_back({int32_t(c), i});
      } else {
        large.push_back(i);
      }
    }
    // Pairs sort by row and then by index, so the entries of one row keep insertion order; find
    // depends on that to stop early.
    std::sort(byRow.begin(), byRow.end());
    std::sort(byCol.begin(), byCol.end());
  }
  bool contains(int32_t i, int32_t r, int32_t c) const {
    const TIntegerArea& a = areas[size_t(i)];
    return a.top <= r && r <= a.bottom && a.left <= c && c <= a.right;
  }
  // Answers the lowest index that contains the position, or -1. best is shared by the three
  // searches, so each looks only at indexes below what was already found.
  int32_t find(int32_t r, int32_t c) const {
    int32_t best = INT32_MAX;
    auto scan = [&](const std::vector<std::pair<int32_t, int32_t>>& list, int32_t at) {
      // INT32_MIN as the second member lands on the first entry of this row or column. After a hit
      // the next index is no longer below best, which ends the loop.
      for (auto it = std::lower_bound(list.begin(), list.end(), std::pair<int32_t, int32_t>{at, INT32_MIN});
           it != list.end() && it->first == at && it->second < best; ++it)
        if (contains(it->second, r, c)) best = it->second;
    };
    scan(byRow, r);
    scan(byCol, c);
    for (int32_t i : large) {
      // large is filled in rising order, so nothing after this point can win.
      if (i >= best) break;
      if (contains(i, r, c)) best = i;
    }
    return best == INT32_MAX ? -1 : best;
  }
};

TVEKXlsxSheet::TVEKXlsxSheet(std::string AName) : FName(std::move(AName)) { initArrays(); }

TVEKXlsxSheet::~TVEKXlsxSheet() {
  FMerges.Finalize();
  FColWidths.Finalize();
  FRowHeights.Finalize();
}

void TVEKXlsxSheet::initArrays() {
  FRowHeights.Initialize();
  // Has to be the first key added to its dict: the size look-ups ask for key 0. FMerges gets no
  // key, as areas are found through the merge index and may repeat.
  FRowHeights.AddIntKeyProc([](const TVEKXlsxRowHeightItem& i) { return i.Row; });
  FColWidths.Initialize();
  FColWidths.AddIntKeyProc([](const TVEKXlsxColWidthItem& i) { return i.Col; });
  FMerges.Initialize();
}

// Default sizes, layout dpi and digit width are not reset. The looks can go because the cells that
// held indexes into them are gone as well.
void TVEKXlsxSheet::Clear() {
  FCells.clear();
  FCellCount = 0;
  FLooks.Clear();
  ++FCellsVersion;
  FRowHeights.Clear();
  FColWidths.Clear();
  FMerges.Clear();
  FMergeIndex.reset();
  FFreezeRow = FFreezeCol = FRows = FCols = 0;
}

// A smaller count deletes the rows beyond it for good, along with their heights and any merged
// area reaching past it. A negative count raises before anything changes.
void TVEKXlsxSheet::SetRowCount(int32_t AValue) {
  if (AValue < 0) throw std::runtime_error("Rows must be >= 0, got " + std::to_string(AValue));
  FRows = AValue;
  EnforceBounds();
}

void TVEKXlsxSheet::SetColCount(int32_t AValue) {
  if (AValue < 0) throw std::runtime_error("Cols must be >= 0, got " + std::to_string(AValue));
  FCols = AValue;
  EnforceBounds();
}

int32_t TVEKXlsxSheet::IterMaxCol(int32_t) const { return FCols; }

std::string TVEKXlsxSheet::ColToLetters(int32_t ACol) { return ColIndexToLetters(ACol); }

std::string TVEKXlsxSheet::CellReference(int32_t ARow, int32_t ACol) {
  return ColIndexToLetters(ACol) + std::to_string(ARow);
}

// ---- cells ----

const std::string& TVEKXlsxSheet::functionOf(const TStoredCell& ACell) {
  // Callers get a reference, so a cell without a function needs a string that lives on.
  static const std::string kNone;
  return ACell.Function ? *ACell.Function : kNone;
}

// A null pointer stands for "no function text", so cells without one carry no second string.
void TVEKXlsxSheet::setFunction(TStoredCell& ACell, std::string AText) {
  if (AText.empty()) ACell.Function.reset();
  else if (ACell.Function) *ACell.Function = std::move(AText);
  else ACell.Function = std::make_unique<std::string>(std::move(AText));
}

void TVEKXlsxSheet::expand(TKey AKey, const TStoredCell& AStored, TVEKXlsxCell& ACell) const {
  // Must come first: it overwrites the whole record, including the position and texts filled in
  // below.
  ACell = FLooks.At(AStored.Look);
  ACell.Row = rowOf(AKey);
  ACell.Col = colOf(AKey);
  ACell.Value = AStored.Value;
  ACell.FunctionText = functionOf(AStored);
  ACell.Calculated = AStored.Calculated;
}

// Takes the record apart, moving its texts out. The record's own Row and Col are ignored: the row
// is the key of the map and the column is the argument.
TVEKXlsxSheet::TStoredCell TVEKXlsxSheet::compact(TVEKXlsxCell&& ACell, int32_t ACol) {
  TStoredCell s;
  s.Col = ACol;
  s.Value = std::move(ACell.Value);
  s.Value.shrink_to_fit();  // a moved-in value may carry the capacity of a longer text
  setFunction(s, std::move(ACell.FunctionText));
  s.Look = FLooks.Intern(ACell);
  s.Calculated = ACell.Calculated;
  return s;
}

// The first slot at or after ACol, or the end. It relies on the row being sorted by column without
// repeats.
TVEKXlsxSheet::TRowCells::const_iterator TVEKXlsxSheet::colAt(const TRowCells& ACells, int32_t ACol) {
  return std::lower_bound(ACells.begin(), ACells.end(), ACol,
                          [](const TStoredCell& c, int32_t col) { return c.Col < col; });
}

// The pointer holds only until a slot is added or removed.
const TVEKXlsxSheet::TStoredCell* TVEKXlsxSheet::findCell(int32_t ARow, int32_t ACol) const {
  if (ARow < 1 || ACol < 1) return nullptr;
  const auto row = FCells.find(ARow);
  if (row == FCells.end()) return nullptr;
  const auto it = colAt(row->second, ACol);
  return it != row->second.end() && it->Col == ACol ? &*it : nullptr;
}

bool TVEKXlsxSheet::HasCell(int32_t ARow, int32_t ACol) const { return findCell(ARow, ACol) != nullptr; }

void TVEKXlsxSheet::extend(int32_t ARow, int32_t ACol) {
  FRows = std::max(FRows, ARow);
  FCols = std::max(FCols, ACol);
}

// Returns the slot at a position, creating it where needed. In a row with columns 1, 3 and 7,
// column 9 is appended, 3 is returned as it is and 5 goes in before 7. The caller must fill a new
// slot, and the reference ends with the next insertion.
TVEKXlsxSheet::TStoredCell& TVEKXlsxSheet::slotFor(int32_t ARow, int32_t ACol) {
  // Loaders append in row-major order: then the new slot goes at the end without a search.
  std::map<int32_t, TRowCells>::iterator row;
  if (FCells.empty() || FCells.rbegin()->first < ARow) {
    if (!FCells.empty()) FCells.rbegin()->second.shrink_to_fit();  // a finished row keeps no room to grow
    row = FCells.emplace_hint(FCells.end(), ARow, TRowCells());
  } else {
    row = FCells.try_emplace(ARow).first;
  }
  TRowCells& cells = row->second;
  auto it = cells.end();
  if (!cells.empty() && cells.back().Col >= ACol) {
    it = cells.begin() + (colAt(cells, ACol) - cells.cbegin());
    // An existing slot moves nothing, so neither the version nor the count changes.
    if (it != cells.end() && it->Col == ACol) return *it;
  }
  ++FCellsVersion;
  ++FCellCount;
  it = cells.emplace(it);
  it->Col = ACol;
  return *it;
}

// On a miss the record is still reset to the defaults for this position, so callers may use it
// whatever the answer.
bool TVEKXlsxSheet::TryGetCell(int32_t ARow, int32_t ACol, TVEKXlsxCell& ACell) const {
  if (const TStoredCell* c = findCell(ARow, ACol)) {
    expand(keyOf(ARow, ACol), *c, ACell);
    return true;
  }
  ACell.Init(ARow, ACol);
  return false;
}

// Hands out a copy, so changes reach the sheet only through SetCell. Even a plain read of a stored
// cell may widen the row and column counts. Positions below 1 are not created.
TVEKXlsxCell TVEKXlsxSheet::GetCell(int32_t ARow, int32_t ACol, bool ACreate) {
  TVEKXlsxCell cell;
  if (TryGetCell(ARow, ACol, cell)) {
    extend(ARow, ACol);
  } else if (ACreate && ARow >= 1 && ACol >= 1) {
    slotFor(ARow, ACol) = compact(TVEKXlsxCell(cell), ACol);
    extend(ARow, ACol);
  }
  return cell;
}

TVEKXlsxCell TVEKXlsxSheet::GetCellOrDefault(int32_t ARow, int32_t ACol) const {
  TVEKXlsxCell cell;
  TryGetCell(ARow, ACol, cell);
  return cell;
}

void TVEKXlsxSheet::SetCell(const TVEKXlsxCell& ACell) {
  if (ACell.Row > 0 && ACell.Col > 0) StoreCell(ACell.Row, ACell.Col, ACell);
}

void TVEKXlsxSheet::SetCell(TVEKXlsxCell&& ACell) {
  if (ACell.Row > 0 && ACell.Col > 0) StoreCell(ACell.Row, ACell.Col, std::move(ACell));
}

// The arguments override the position inside the record, so a cell can be copied to another place.
void TVEKXlsxSheet::SetCell(int32_t ARow, int32_t ACol, TVEKXlsxCell ACell) {
  ACell.Row = ARow;
  ACell.Col = ACol;
  SetCell(std::move(ACell));
}

void TVEKXlsxSheet::StoreCell(int32_t ARow, int32_t ACol, TVEKXlsxCell ACell) {
  if (ARow < 1 || ACol < 1) return;
  // Replaces the stored cell whole; nothing of the old texts or look survives.
  slotFor(ARow, ACol) = compact(std::move(ACell), ACol);
  extend(ARow, ACol);
}

// The callback works on a copy that is stored back afterwards. What it writes to the same cell
// through the sheet is overwritten by that copy, and changing Row or Col in the copy does not move
// the cell.
void TVEKXlsxSheet::ForEachCell(const TVEKXlsxCellProc& AProc) {
  if (!AProc) return;
  const int32_t lastRow = IterMaxRow();  // rows the callback adds further down are not visited
  for (auto row = FCells.begin(); row != FCells.end() && row->first <= lastRow;) {
    const int32_t r = row->first;
    const int32_t rowEnd = row->second.back().Col;  // a row's slots are those it had when its visit began
    std::size_t i = 0;
    // Slots added within the row's old range are still visited: with columns 1 and 4, a column 2
    // added during the visit of 1 comes next, while a column 9 is left out.
    while (i < row->second.size() && row->second[i].Col <= rowEnd) {
      const int32_t c = row->second[i].Col;
      TVEKXlsxCell copy;
      expand(keyOf(r, c), row->second[i], copy);
      const uint64_t version = FCellsVersion;
      AProc(copy);
      if (version == FCellsVersion) {  // the callback left the positions alone
        row->second[i] = compact(std::move(copy), c);
        extend(r, c);
        ++i;
        continue;
      }
      // The callback added or removed positions, so row and i may point nowhere. Storing first
      // guarantees that the row and the slot exist for the look-up that follows; a cell the
      // callback removed comes back this way.
      StoreCell(r, c, std::move(copy));
      row = FCells.find(r);
      i = static_cast<std::size_t>(colAt(row->second, c) - row->second.cbegin()) + 1;
    }
    row = FCells.upper_bound(r);
  }
}

// Walks the stored cells of a rectangle, bounds included, in row-major order. False means the
// visitor stopped the walk; an empty rectangle answers true. The visitor must not add or remove
// cells, since the iterators are live.
template <typename F>
bool TVEKXlsxSheet::walkIn(int32_t ATop, int32_t ALeft, int32_t ABottom, int32_t ARight, F&& AVisit) const {
  ATop = std::max(ATop, 1);
  ALeft = std::max(ALeft, 1);
  if (ATop > ABottom || ALeft > ARight) return true;
  for (auto row = FCells.lower_bound(ATop); row != FCells.end() && row->first <= ABottom; ++row)
    for (auto it = colAt(row->second, ALeft); it != row->second.end() && it->Col <= ARight; ++it)
      if (!AVisit(keyOf(row->first, it->Col), *it)) return false;
  return true;
}

bool TVEKXlsxSheet::VisitStoredCellsIn(int32_t ATop, int32_t ALeft, int32_t ABottom, int32_t ARight,
                                       const std::function<bool(const TVEKXlsxCell&)>& AVisit) const {
  TVEKXlsxCell cell;  // one record for the walk: its texts keep their room from cell to cell
  return walkIn(ATop, ALeft, ABottom, ARight, [&](TKey k, const TStoredCell& s) {
    expand(k, s, cell);
    return AVisit(cell);
  });
}

bool TVEKXlsxSheet::VisitStoredTextsIn(int32_t ATop, int32_t ALeft, int32_t ABottom, int32_t ARight,
                                       const std::function<bool(const TVEKXlsxCellText&)>& AVisit) const {
  // Leaves the looks out, which spares callers that need only texts the filling of a full record.
  return walkIn(ATop, ALeft, ABottom, ARight, [&](TKey k, const TStoredCell& s) {
    return AVisit(TVEKXlsxCellText{rowOf(k), colOf(k), s.Value, functionOf(s), s.Calculated != 0});
  });
}

// ---- sizes ----

namespace {

// An explicit size: a value of 0 or less (or no number) deletes the entry.
template <typename TItem>
void setSize(TVekArrayDict<TItem>& ADict, int32_t AKey, float AValue) {
  int32_t index = -1;
  const bool found = ADict.FindDataIndexByIntKey(0, AKey, index);
  // Written as a negated test so that NaN, which fails every comparison, deletes the entry too;
  // infinity needs its own check. Without an entry the default size applies again.
  if (!(AValue > 0) || !std::isfinite(AValue)) {
    if (found) ADict.Delete(index);
  } else if (found) {
    ADict.SetItem(index, {AKey, AValue});
  } else {
    ADict.Add({AKey, AValue});
  }
}

}  // namespace

void TVEKXlsxSheet::SetRowHeight(int32_t ARow, float AValue) { setSize(FRowHeights, ARow, AValue); }
void TVEKXlsxSheet::SetColWidth(int32_t ACol, float AValue) { setSize(FColWidths, ACol, AValue); }

float TVEKXlsxSheet::GetRowHeight(int32_t ARow) {
  TVEKXlsxRowHeightItem item;
  return FRowHeights.FindDataValueByIntKey(0, ARow, item) ? item.Height : 0;
}

float TVEKXlsxSheet::GetColWidth(int32_t ACol) {
  TVEKXlsxColWidthItem item;
  return FColWidths.FindDataValueByIntKey(0, ACol, item) ? item.Width : 0;
}

// GetRowHeight answers 0 for a row without an entry, which selects the sheet's default here.
float TVEKXlsxSheet::EffectiveRowHeight(int32_t ARow) {
  const float h = GetRowHeight(ARow);
  return h <= 0 ? FDefaultRowHeightPt : h;
}

float TVEKXlsxSheet::EffectiveColWidth(int32_t ACol) {
  const float w = GetColWidth(ACol);
  return w <= 0 ? FDefaultColWidthChar : w;
}

int32_t TVEKXlsxSheet::GetRowHeightPx(int32_t ARow) { return PtToPx(EffectiveRowHeight(ARow), FLayoutDpi); }

void TVEKXlsxSheet::SetRowHeightPx(int32_t ARow, int32_t APx) {
  SetRowHeight(ARow, APx > 0 ? PxToPt(static_cast<float>(APx), FLayoutDpi) : 0);
}

int32_t TVEKXlsxSheet::GetColWidthPx(int32_t ACol) { return ColCharsToPx(EffectiveColWidth(ACol), FMaxDigitWidth); }

// A width of 5 px or less converts to 0 characters and so removes the entry, as a width of 0 does.
void TVEKXlsxSheet::SetColWidthPx(int32_t ACol, int32_t APx) {
  SetColWidth(ACol, APx > 0 ? PxToColChars(APx, FMaxDigitWidth) : 0);
}

// ---- values ----

std::string TVEKXlsxSheet::GetCellValue(int32_t ARow, int32_t ACol) const {
  const TStoredCell* c = findCell(ARow, ACol);
  return c ? c->Value : std::string();
}

std::string TVEKXlsxSheet::GetCellFunction(int32_t ARow, int32_t ACol) const {
  const TStoredCell* c = findCell(ARow, ACol);
  return c ? functionOf(*c) : std::string();
}

std::string TVEKXlsxSheet::GetCellValueAt(int32_t ARow, int32_t ACol) const {
  const TStoredCell* c = findCell(ARow, ACol);
  return c ? std::string(TrimBlanks(c->Value)) : std::string();
}

std::string TVEKXlsxSheet::GetCellDisplayValue(int32_t ARow, int32_t ACol) const {
  const TStoredCell* c = findCell(ARow, ACol);
  if (!c) return {};
  // A function without a result yet shows its own text instead of an empty cell.
  return isBlankText(c->Value) ? functionOf(*c) : c->Value;
}

// Creates the cell when it is missing, so setting any property on an empty position stores a cell
// and may widen the sheet. Below row or column 1 the change lands in a record that SetCell drops.
template <typename F>
void TVEKXlsxSheet::modifyCell(int32_t ARow, int32_t ACol, F&& AChange) {
  TVEKXlsxCell cell = GetCell(ARow, ACol, true);
  AChange(cell);
  SetCell(std::move(cell));
}

void TVEKXlsxSheet::SetCellValue(int32_t ARow, int32_t ACol, const std::string& AValue) {
  // The function text and the calculated mark stay as they are.
  modifyCell(ARow, ACol, [&](TVEKXlsxCell& c) { c.Value = AValue; });
}

void TVEKXlsxSheet::SetCellFunction(int32_t ARow, int32_t ACol, const std::string& AValue) {
  modifyCell(ARow, ACol, [&](TVEKXlsxCell& c) {
    c.FunctionText = AValue;
    // The old value belonged to the previous content and must not pass for the new function's
    // result. A blank function text leaves the value alone.
    if (!isBlankText(AValue)) c.Value.clear();
    c.Calculated = false;
    AdoptDollarValueAsFunction(c);
  });
}

namespace {
// A formula counts only once calculated; until then even a numeric value may be left over from
// before. ANumber is zeroed first, so a refused formula leaves 0.
bool summable(std::string_view AFunctionText, std::string_view AValue, bool ACalculated, double& ANumber) {
  ANumber = 0;
  if (HasComputableFormula(AFunctionText, AValue) && !ACalculated) return false;
  return IsCellNumberText(AValue, &ANumber);
}
}  // namespace

bool TVEKXlsxSheet::IsSummableCell(const TVEKXlsxCell& ACell, double& AValue) {
  return summable(ACell.FunctionText, ACell.Value, ACell.Calculated, AValue);
}

bool TVEKXlsxSheet::IsSummableCell(const TVEKXlsxCellText& ACell, double& AValue) {
  return summable(ACell.FunctionText, ACell.Value, ACell.Calculated, AValue);
}

// An empty position answers false with 0.
bool TVEKXlsxSheet::TryGetSummableNumeric(int32_t ARow, int32_t ACol, double& AValue) const {
  AValue = 0;
  const TStoredCell* c = findCell(ARow, ACol);
  return c && summable(functionOf(*c), c->Value, c->Calculated, AValue);
}

// ---- looks ----

void TVEKXlsxSheet::NormalizeBorderSide(TVEKBorderStyle& ASide) {
  // A side without a positive width, NaN included, loses its colour as well. A visible side with
  // colour 0 becomes opaque black.
  if (!(ASide.Width > 0)) ASide.init();
  else if (ASide.Color == 0) ASide.Color = 0xFF000000;
}

namespace {
TVEKBorderStyle& sideOf(TVEKBorder& b, int32_t side) {
  switch (side) {
    case 0: return b.left;
    case 1: return b.top;
    case 2: return b.right;
    // Every number other than 0, 1 and 2 means the bottom side.
    default: return b.bottom;
  }
}
TAlphaColor colorOr(const std::string& text, TAlphaColor blank) {
  return isBlankText(text) ? blank : ParseColorText(text);
}
}  // namespace

// This and the getters below answer the defaults for a position without a cell and do not create
// one.
std::string TVEKXlsxSheet::GetCellFontName(int32_t r, int32_t c) const { return GetCellOrDefault(r, c).FontName; }
void TVEKXlsxSheet::SetCellFontName(int32_t r, int32_t c, const std::string& v) {
  modifyCell(r, c, [&](TVEKXlsxCell& x) { x.FontName = isBlankText(v) ? "Calibri" : v; });
}
float TVEKXlsxSheet::GetCellFontSize(int32_t r, int32_t c) const { return GetCellOrDefault(r, c).FontSize; }
void TVEKXlsxSheet::SetCellFontSize(int32_t r, int32_t c, float v) {
  modifyCell(r, c, [&](TVEKXlsxCell& x) { x.FontSize = v <= 0 ? 11 : v; });
}
float TVEKXlsxSheet::GetCellFontSizePx(int32_t r, int32_t c) const {
  return PtToPxExact(GetCellOrDefault(r, c).FontSize, FLayoutDpi);
}
void TVEKXlsxSheet::SetCellFontSizePx(int32_t r, int32_t c, float v) {
  // The 11 is already in points and skips the conversion; 16 px at 96 dpi is stored as 12 pt.
  SetCellFontSize(r, c, v <= 0 ? 11 : PxToPt(v, FLayoutDpi));
}
bool TVEKXlsxSheet::GetCellFontBold(int32_t r, int32_t c) const { return GetCellOrDefault(r, c).FontBold; }
void TVEKXlsxSheet::SetCellFontBold(int32_t r, int32_t c, bool v) {
  modifyCell(r, c, [&](TVEKXlsxCell& x) { x.FontBold = v; });
}
bool TVEKXlsxSheet::GetCellFontItalic(int32_t r, int32_t c) const { return GetCellOrDefault(r, c).FontItalic; }
void TVEKXlsxSheet::SetCellFontItalic(int32_t r, int32_t c, bool v) {
  modifyCell(r, c, [&](TVEKXlsxCell& x) { x.FontItalic = v; });
}
std::string TVEKXlsxSheet::GetCellFontColor(int32_t r, int32_t c) const {
  const TAlphaColor v = GetCellOrDefault(r, c).FontColor;
  // Colour 0 stands for "not set" and is reported as opaque black; the getters below do the same
  // with their own fallback colours.
  return ColorToRGBAText(v == 0 ? 0xFF000000 : v);
}
void TVEKXlsxSheet::SetCellFontColor(int32_t r, int32_t c, const std::string& v) {
  modifyCell(r, c, [&](TVEKXlsxCell& x) { x.FontColor = colorOr(v, 0xFF000000); });
}
std::string TVEKXlsxSheet::GetCellBackgroundColor(int32_t r, int32_t c) const {
  const TAlphaColor v = GetCellOrDefault(r, c).BackgroundColor;
  return ColorToRGBAText(v == 0 ? 0xFFFFFFFF : v);
}
void TVEKXlsxSheet::SetCellBackgroundColor(int32_t r, int32_t c, const std::string& v) {
  // Blank text stores 0, so the cell stays without a fill of its own and reads back as white.
  modifyCell(r, c, [&](TVEKXlsxCell& x) { x.BackgroundColor = colorOr(v, 0); });
}
TVEKDomLayout TVEKXlsxSheet::GetCellTextAlign(int32_t r, int32_t c) const { return GetCellOrDefault(r, c).TextAlign; }
void TVEKXlsxSheet::SetCellTextAlign(int32_t r, int32_t c, TVEKDomLayout v) {
  modifyCell(r, c, [&](TVEKXlsxCell& x) { x.TextAlign = v; });
}
TVEKBorder TVEKXlsxSheet::GetCellBorder(int32_t r, int32_t c) const { return GetCellOrDefault(r, c).Border; }
void TVEKXlsxSheet::SetCellBorder(int32_t r, int32_t c, const TVEKBorder& v) {
  modifyCell(r, c, [&](TVEKXlsxCell& x) {
    x.Border = v;
    for (int32_t side = 0; side < 4; ++side) NormalizeBorderSide(sideOf(x.Border, side));
  });
}
float TVEKXlsxSheet::GetCellBorderSideWidth(int32_t r, int32_t c, int32_t side) const {
  // A local copy, because sideOf hands out a changeable reference.
  TVEKBorder b = GetCellOrDefault(r, c).Border;
  return sideOf(b, side).Width;
}
void TVEKXlsxSheet::SetCellBorderSideWidth(int32_t r, int32_t c, int32_t side, float v) {
  modifyCell(r, c, [&](TVEKXlsxCell& x) {
    TVEKBorderStyle& s = sideOf(x.Border, side);
    // Setting 0 here clears the whole side, so its colour has to be set again later.
    s.Width = v;
    NormalizeBorderSide(s);
  });
}
std::string TVEKXlsxSheet::GetCellBorderSideColor(int32_t r, int32_t c, int32_t side) const {
  TVEKBorder b = GetCellOrDefault(r, c).Border;
  const TAlphaColor v = sideOf(b, side).Color;
  return ColorToRGBAText(v == 0 ? 0xFF000000 : v);
}
void TVEKXlsxSheet::SetCellBorderSideColor(int32_t r, int32_t c, int32_t side, const std::string& v) {
  modifyCell(r, c, [&](TVEKXlsxCell& x) {
    TVEKBorderStyle& s = sideOf(x.Border, side);
    s.Color = colorOr(v, 0xFF000000);
    // Colouring an absent side makes it visible with width 1. This must precede the normalising,
    // which would wipe the colour of a side without width.
    if (s.Width <= 0) s.Width = 1;
    NormalizeBorderSide(s);
  });
}
TVEKXlsxDataType TVEKXlsxSheet::GetCellDataType(int32_t r, int32_t c) const { return GetCellOrDefault(r, c).DataType; }
void TVEKXlsxSheet::SetCellDataType(int32_t r, int32_t c, TVEKXlsxDataType v) {
  modifyCell(r, c, [&](TVEKXlsxCell& x) { x.DataType = v; });
}
std::string TVEKXlsxSheet::GetCellDataFormat(int32_t r, int32_t c) const { return GetCellOrDefault(r, c).DataFormat; }
void TVEKXlsxSheet::SetCellDataFormat(int32_t r, int32_t c, const std::string& v) {
  modifyCell(r, c, [&](TVEKXlsxCell& x) { x.DataFormat = v; });
}
std::string TVEKXlsxSheet::GetCellNegativeColor(int32_t r, int32_t c) const {
  const TAlphaColor v = GetCellOrDefault(r, c).NegativeColor;
  return ColorToRGBAText(v == 0 ? 0xFFFF0000 : v);
}
void TVEKXlsxSheet::SetCellNegativeColor(int32_t r, int32_t c, const std::string& v) {
  modifyCell(r, c, [&](TVEKXlsxCell& x) { x.NegativeColor = colorOr(v, 0xFFFF0000); });
}
uint8_t TVEKXlsxSheet::GetCellDecimalPlaces(int32_t r, int32_t c) const { return GetCellOrDefault(r, c).DecimalPlaces; }
void TVEKXlsxSheet::SetCellDecimalPlaces(int32_t r, int32_t c, uint8_t v) {
  modifyCell(r, c, [&](TVEKXlsxCell& x) { x.DecimalPlaces = v; });
}
std::string TVEKXlsxSheet::GetCellCurrencySymbol(int32_t r, int32_t c) const {
  return GetCellOrDefault(r, c).CurrencySymbol;
}
void TVEKXlsxSheet::SetCellCurrencySymbol(int32_t r, int32_t c, const std::string& v) {
  modifyCell(r, c, [&](TVEKXlsxCell& x) { x.CurrencySymbol = v; });
}
uint8_t TVEKXlsxSheet::GetCellZeroStyle(int32_t r, int32_t c) const { return GetCellOrDefault(r, c).ZeroStyle; }
void TVEKXlsxSheet::SetCellZeroStyle(int32_t r, int32_t c, uint8_t v) {
  modifyCell(r, c, [&](TVEKXlsxCell& x) { x.ZeroStyle = v; });
}

// ---- merges ----

void TVEKXlsxSheet::AddMerge(const TIntegerArea& AMerge) {
  FMerges.Add(AMerge);
  // The index works on its own copy of the areas and would miss the new one.
  FMergeIndex.reset();
}

bool TVEKXlsxSheet::findMergeIndex(int32_t ARow, int32_t ACol, int32_t& AIndex) {
  // The size check catches a changed number of areas. Code that alters areas while keeping their
  // number has to reset the index itself.
  if (!FMergeIndex || FMergeIndex->areas.size() != static_cast<std::size_t>(FMerges.Count()))
    FMergeIndex = std::make_unique<TMergeIndex>(FMerges.values());
  AIndex = FMergeIndex->find(ARow, ACol);
  return AIndex >= 0;
}

bool TVEKXlsxSheet::FindMergeAt(int32_t ARow, int32_t ACol, TIntegerArea& AMerge) {
  int32_t index;
  if (!findMergeIndex(ARow, ACol, index)) {
    AMerge = TIntegerArea();
    return false;
  }
  AMerge = FMergeIndex->areas[size_t(index)];
  return true;
}

bool TVEKXlsxSheet::IsMergeAnchor(int32_t ARow, int32_t ACol) {
  TIntegerArea m;
  // Where areas overlap, only the first added one that contains the position decides.
  return FindMergeAt(ARow, ACol, m) && m.top == ARow && m.left == ACol;
}

// With the area A1:B2, A1 has cover 1 and 1 anchor and stays, B1 has cover 1 and no anchor and
// goes, and C1 has cover 0 and stays. A second area B1:C1 raises B1 to cover 2 with 1 anchor, so
// it still goes. Row and column counts do not shrink.
void TVEKXlsxSheet::PruneNonAnchorMergeCells() {
  // One sweep down the stored rows: areas join a column cover count at their top and leave
  // after their bottom; a cell goes when more areas cover it than are anchored on it.
  std::vector<TIntegerArea> areas;
  // Reversed areas and those starting below 1 cover nothing and would upset the counting.
  for (const TIntegerArea& a : FMerges.values())
    if (a.top > 0 && a.left > 0 && a.top <= a.bottom && a.left <= a.right) areas.push_back(a);
  if (areas.empty() || FCells.empty()) return;
  // The columns where cover can change: each left edge and the column after each right edge. The
  // counter tree needs room only for these and not for every column.
  std::vector<int64_t> xs;
  for (const TIntegerArea& a : areas) {
    xs.push_back(a.left);
    xs.push_back(int64_t(a.right) + 1);
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::vector<int32_t> fenwick(xs.size() + 1, 0);
  auto slot = [&](int64_t x) { return std::size_t(std::lower_bound(xs.begin(), xs.end(), x) - xs.begin()); };
  auto add = [&](std::size_t i, int32_t d) {
    // The tree counts from 1, hence the first step. i & (~i + 1) is the lowest set bit, here the
    // distance to the next node to update.
    for (++i; i < fenwick.size(); i += i & (~i + 1)) fenwick[i] += d;
  };
  auto coverAt = [&](int32_t col) {
    // The sum of all changes at or left of col is the number of open areas over it. Columns 2 to 4
    // add 1 at 2 and take it back at 5, so column 4 sees 1 and column 5 sees 0.
    const auto upto = std::size_t(std::upper_bound(xs.begin(), xs.end(), int64_t(col)) - xs.begin());
    int32_t sum = 0;
    for (std::size_t i = upto; i > 0; i -= i & (~i + 1)) sum += fenwick[i];
    return sum;
  };
  struct TEvent {
    int64_t row;
    int32_t area, delta;
  };
  std::vector<TEvent> events;
  std::unordered_map<TKey, int32_t> anchors;
  for (int32_t i = 0; i < static_cast<int32_t>(areas.size()); ++i) {
    events.push_back({areas[size_t(i)].top, i, 1});
    events.push_back({int64_t(areas[size_t(i)].bottom) + 1, i, -1});
    // Counted rather than flagged, because several areas may start at the same cell; each of them
    // covers it and anchors on it.
    ++anchors[keyOf(areas[size_t(i)].top, areas[size_t(i)].left)];
  }
  // The order within one row does not matter, as all events up to a row are applied before its
  // cells are tested.
  std::sort(events.begin(), events.end(), [](const TEvent& a, const TEvent& b) { return a.row < b.row; });
  std::size_t next = 0;
  for (auto row = FCells.begin(); row != FCells.end();) {
    const int32_t r = row->first;
    // Also catches up on areas that began or ended in rows without stored cells.
    for (; next < events.size() && events[next].row <= r; ++next) {
      const TIntegerArea& a = areas[size_t(events[next].area)];
      add(slot(a.left), events[next].delta);
      add(slot(int64_t(a.right) + 1), -events[next].delta);
    }
    const std::size_t removed = std::erase_if(row->second, [&](const TStoredCell& s) {
      const auto anchored = anchors.find(keyOf(r, s.Col));
      return coverAt(s.Col) > (anchored == anchors.end() ? 0 : anchored->second);
    });
    if (removed > 0) {
      FCellCount -= static_cast<int64_t>(removed);
      ++FCellsVersion;
    }
    // An empty row must not stay in the map: ForEachCell reads the last slot of each row it
    // visits.
    row = row->second.empty() ? FCells.erase(row) : std::next(row);
  }
}

// ---- whole sheet ----

void TVEKXlsxSheet::EnforceBounds() {
  // Cuts all rows past the bound at once, since the map is sorted. The cell count is then rebuilt
  // from the rows that remain.
  FCells.erase(FCells.upper_bound(std::max(FRows, 0)), FCells.end());
  FCellCount = 0;
  for (auto row = FCells.begin(); row != FCells.end();) {
    TRowCells& cells = row->second;
    const auto past = std::upper_bound(cells.begin(), cells.end(), FCols,
                                       [](int32_t col, const TStoredCell& c) { return col < c.Col; });
    cells.erase(past, cells.end());
    FCellCount += static_cast<int64_t>(cells.size());
    row = cells.empty() ? FCells.erase(row) : std::next(row);
  }
  // Raised even when nothing was cut; a running ForEachCell then merely looks its place up again.
  ++FCellsVersion;
  keepOnly(FRowHeights, [&](const TVEKXlsxRowHeightItem& i) { return FRows > 0 && i.Row <= FRows; });
  keepOnly(FColWidths, [&](const TVEKXlsxColWidthItem& i) { return FCols > 0 && i.Col <= FCols; });
  std::vector<TIntegerArea> merges = FMerges.values();
  // An area reaching past a bound is dropped whole and not clipped: with 5 rows left, one over
  // rows 4 to 6 goes.
  const auto outside = [&](const TIntegerArea& a) {
    return FRows <= 0 || FRows < a.top || FRows < a.bottom || FCols <= 0 || FCols < a.left || FCols < a.right;
  };
  if (std::any_of(merges.begin(), merges.end(), outside)) {
    FMerges.Clear();
    for (const TIntegerArea& a : merges)
      if (!outside(a)) FMerges.Add(a);
    FMergeIndex.reset();
  }
  // Frozen rows and columns cannot outnumber those left: 3 frozen rows in a sheet cut to 2 become
  // 2.
  if (FRows <= 0) FFreezeRow = 0;
  else if (FFreezeRow > FRows) FFreezeRow = FRows;
  if (FCols <= 0) FFreezeCol = 0;
  else if (FFreezeCol > FCols) FFreezeCol = FCols;
}

}  // namespace VEKXlsx
