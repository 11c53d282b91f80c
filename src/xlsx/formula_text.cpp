/*
 * Classifies cell texts, moves formulas from a cell's value into its function text, and scans
 * formulas for references and calls. LooksLikeFormula joins the report-function test with
 * IsFormulaText, and the Move and Normalize functions act on its answer. CollectReferences resets
 * a TFormulaRefs for the formula's own cell, walks the text with ReadCellRefToken and adds a
 * rectangle per reference or range. TFormulaRefs then answers membership by looking through its
 * rectangles, and its count by a sweep over them that relies on TCoverTree.
 */
#include "xlsx/formula_text.h"

#include <algorithm>
#include <tuple>

#include "runtime/int_text.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "xlsx/cell_ref.h"
#include "xlsx/math_expr.h"

namespace VEKXlsx {
namespace {

bool isBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }

}  // namespace

std::string StripFormulaPrefix(std::string_view AText) {
  std::string_view t = TrimBlanks(AText);
  if (!t.empty() && t.front() == '=') t = TrimBlanks(t.substr(1));
  return std::string(t);
}

bool IsErrorValue(std::string_view AText) {
  const std::string_view t = TrimBlanks(AText);
  if (t.empty() || t.front() != '#') return false;
  return asciiSameText(t, "#N/A") || t.back() == '!' || t.back() == '?';
}

bool IsDollarFunction(std::string_view AText) {
  const std::string_view t = TrimBlanks(AText);
  if (t.empty() || t.front() != '$') return false;
  const auto open = std::count(t.begin(), t.end(), '(');
  return open > 0 && open == std::count(t.begin(), t.end(), ')');
}

std::string DollarFunctionName(std::string_view AText) {
  const std::string_view t = TrimBlanks(AText);
  if (t.empty() || t.front() != '$') return {};
  const std::size_t open = t.find('(');
  // The name lies between the "$" and the first "(": in "$AB(1)" the bracket is at 3, so two
  // characters from offset 1 are taken. Without a bracket the whole rest is the name.
  return std::string(TrimBlanks(t.substr(1, open == std::string_view::npos ? std::string_view::npos : open - 1)));
}

bool IsCjkIdeograph(char32_t ACh) {
  return (ACh >= 0x4E00 && ACh <= 0x9FFF) || (ACh >= 0x3400 && ACh <= 0x4DBF) || (ACh >= 0xF900 && ACh <= 0xFAFF);
}

bool IsCjkDollarFunction(std::string_view AText) {
  if (!IsDollarFunction(AText)) return false;
  const std::string name = DollarFunctionName(AText);
  if (name.empty()) return false;
  std::size_t pos = 0;
  char32_t cp;
  while (utf8Next(name, pos, cp))
    if (!IsCjkIdeograph(cp)) return false;
  return true;
}

bool HasCellReference(std::string_view AText) {
  std::size_t i = 0;
  while (i < AText.size()) {
    if (!isLetter(AText[i])) {
      ++i;
      continue;
    }
    // Every start inside this run of letters and "$" reaches the same end.
    std::size_t j = i + 1;
    while (j < AText.size() && (isLetter(AText[j]) || AText[j] == '$')) ++j;
    if (j < AText.size() && isDigit(AText[j])) return true;
    // Jumping to the end of the run keeps the scan linear in the text length.
    i = j;
  }
  return false;
}

bool ContainsFunctionCall(std::string_view AText) {
  std::size_t i = 0;
  while (i < AText.size()) {
    if (!isLetter(AText[i]) && AText[i] != '_') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < AText.size() && isIdentChar(AText[j])) ++j;
    std::size_t k = j;
    while (k < AText.size() && isBlank(AText[k])) ++k;
    if (k < AText.size() && AText[k] == '(') return true;
    // Resuming after the identifier is enough, because a start further inside it would meet the
    // same following character.
    i = j;
  }
  return false;
}

bool IsCellNumberText(std::string_view AText, double* AValue) {
  std::string t(TrimBlanks(AText));
  // A decimal comma becomes a point before the conversion, so "1,5" is read as 1.5.
  std::replace(t.begin(), t.end(), ',', '.');
  double v = 0;
  const bool ok = TextToFloat(t, v);
  // The caller's variable is written on failure too, as 0, so it never keeps an old number.
  if (AValue) *AValue = ok ? v : 0;
  return ok;
}

bool IsFormulaText(std::string_view AText) {
  const std::string s = StripFormulaPrefix(AText);
  // These exclusions have to run before the scans below. A number such as 1e5 would pass as a
  // reference because of its "e5", and a "$" function would pass as a function call. As the prefix
  // is already gone, "=5" is a plain number here and no formula.
  if (s.empty() || IsDollarFunction(s) || IsErrorValue(s) || IsCellNumberText(s)) return false;
  if (HasCellReference(s) || ContainsFunctionCall(s)) return true;
  // What is left is arithmetic without references or calls, such as "1+2". Only its syntax is
  // tested, so "1/0" is a formula as well.
  return IsMathExpr(s);
}

bool LooksLikeFormula(std::string_view AText) { return IsCjkDollarFunction(AText) || IsFormulaText(AText); }

bool HasComputableFormula(std::string_view AFunctionText, std::string_view AValue) {
  const std::string_view f = TrimBlanks(AFunctionText);
  // A filled function text decides alone; the value is looked at only when the function text is
  // blank.
  if (!f.empty()) return !IsCjkDollarFunction(f);
  return IsFormulaText(AValue);
}

bool HasComputableFormula(const TVEKXlsxCell& ACell) { return HasComputableFormula(ACell.FunctionText, ACell.Value); }

std::string GetFormulaSource(std::string_view AFunctionText, std::string_view AValue) {
  // The function text is taken without a check of its kind, so a "$" report function comes back as
  // well. HasComputableFormula is the test that tells the two apart.
  if (!TrimBlanks(AFunctionText).empty()) return StripFormulaPrefix(AFunctionText);
  if (IsFormulaText(AValue)) return StripFormulaPrefix(AValue);
  return {};
}

std::string GetFormulaSource(const TVEKXlsxCell& ACell) { return GetFormulaSource(ACell.FunctionText, ACell.Value); }

void MoveFormulaValueToFunction(std::string& AValue, std::string& AFunctionText) {
  if (!TrimBlanks(AFunctionText).empty()) return;
  const std::string_view v = TrimBlanks(AValue);
  if (v.empty() || !LooksLikeFormula(v)) return;
  // The view points into AValue, so the text must be copied before AValue is cleared. A leading
  // "=" is kept; GetFormulaSource removes it when the formula is read.
  AFunctionText = std::string(v);
  AValue.clear();
}

void MoveFormulaValueToFunction(TVEKXlsxCell& ACell) { MoveFormulaValueToFunction(ACell.Value, ACell.FunctionText); }

// Unlike MoveFormulaValueToFunction, this leaves the value in place and takes over only "$" report
// functions, not ordinary formulas.
void AdoptDollarValueAsFunction(TVEKXlsxCell& ACell) {
  if (TrimBlanks(ACell.FunctionText).empty() && IsCjkDollarFunction(ACell.Value))
    ACell.FunctionText = std::string(TrimBlanks(ACell.Value));
}

void NormalizeValueFormula(std::string& AValue, std::string& AFunctionText, bool& ACalculated) {
  // An owned copy, since AValue is cleared below.
  const std::string v(TrimBlanks(AValue));
  if (v.empty() || !LooksLikeFormula(v)) return;
  const std::string_view f = TrimBlanks(AFunctionText);
  // When the function text already holds something else, the value is not its duplicate, and all
  // three fields stay as they are.
  if (!f.empty() && !asciiSameText(f, v)) return;
  if (f.empty()) AFunctionText = v;
  AValue.clear();
  // A report function is marked as calculated because no evaluation follows for it; any other
  // formula is marked as still to be calculated.
  ACalculated = IsCjkDollarFunction(AFunctionText);
}

void NormalizeValueFormula(TVEKXlsxCell& ACell) {
  NormalizeValueFormula(ACell.Value, ACell.FunctionText, ACell.Calculated);
}

bool SkipBlanks(std::string_view AText, std::size_t& APos) {
  const std::size_t start = APos;
  while (APos < AText.size() && isBlank(AText[APos])) ++APos;
  return APos != start;
}

bool ReadCellRefToken(std::string_view AText, std::size_t& APos, std::string& AToken) {
  AToken.clear();
  SkipBlanks(AText, APos);
  const std::size_t start = APos;
  std::size_t i = start;
  if (i < AText.size() && AText[i] == '$') ++i;
  // One leading "$" may precede the column, but a letter must follow it, so "$1" is no token.
  if (i >= AText.size() || !isLetter(AText[i])) return false;
  while (i < AText.size() && (isLetter(AText[i]) || AText[i] == '$')) ++i;
  if (i >= AText.size() || !isDigit(AText[i])) return false;
  while (i < AText.size() && isDigit(AText[i])) ++i;
  AToken = std::string(AText.substr(start, i - start));
  APos = i;
  return true;
}

// Finds the leftmost identifier that a "(" follows and counts bracket depth up to its partner. In
// "1+SUM(A1,(2))" the start is 2, the end is 12 and the arguments are "A1,(2)". On false both
// offsets are 0 and both strings are empty.
bool FindFirstFunctionCall(std::string_view AText, std::size_t& AStart, std::size_t& AEnd, std::string& AName,
                           std::string& AArgs) {
  AStart = AEnd = 0;
  AName.clear();
  AArgs.clear();
  bool quoted = false;
  std::size_t i = 0;
  const std::size_t n = AText.size();
  while (i < n) {
    const char c = AText[i];
    if (c == '"' || c == '\'') {
      quoted = !quoted;
      ++i;
      continue;
    }
    if (quoted || !(isLetter(c) || c == '_')) {
      ++i;
      continue;
    }
    const std::size_t ident = i;
    while (i < n && isIdentChar(AText[i])) ++i;
    std::size_t j = i;
    while (j < n && isBlank(AText[j])) ++j;
    if (j < n && AText[j] == '(') {
      int64_t depth = 0;
      std::size_t k = j;
      // The scan starts on the opening bracket itself, so the depth is 1 before any ")" can bring
      // it back to 0. Brackets inside quotes leave the depth alone.
      for (; k < n; ++k) {
        const char ch = AText[k];
        if (ch == '"' || ch == '\'') {
          quoted = !quoted;
        } else if (!quoted && ch == '(') {
          ++depth;
        } else if (!quoted && ch == ')' && --depth == 0) {
          break;
        }
      }
      // A call that is never closed ends the whole search: in "A(B(1)" the inner call is not
      // reported, although its own brackets match.
      if (k >= n) return false;
      AStart = ident;
      AEnd = k;
      AName = std::string(TrimBlanks(AText.substr(ident, j - ident)));
      AArgs = std::string(TrimBlanks(AText.substr(j + 1, k - j - 1)));
      return true;
    }
    i = j;
  }
  return false;
}

bool SplitAtFirstFunctionCall(std::string_view AText, std::string& ABefore, std::string& AAfter,
                              std::string& ACall) {
  std::size_t start, end;
  std::string name, args;
  if (!FindFirstFunctionCall(AText, start, end, name, args)) return false;
  // The three pieces joined as before, call, after give the text again: "1+SUM(A1)*2" splits into
  // "1+", "SUM(A1)" and "*2". AText must not be a view of one of the output strings, as they are
  // written one after the other.
  ABefore = std::string(AText.substr(0, start));
  ACall = std::string(AText.substr(start, end - start + 1));
  AAfter = std::string(AText.substr(end + 1));
  return true;
}

void TFormulaRefs::Reset(int32_t AOwnRow, int32_t AOwnCol) {
  FRects.clear();
  FOwnRow = AOwnRow;
  FOwnCol = AOwnCol;
}

void TFormulaRefs::AddDependency(int32_t ARow, int32_t ACol) {
  if (ARow > 0 && ACol > 0) FRects.push_back({ARow, ACol, ARow, ACol});
}

void TFormulaRefs::AddRange(int32_t ATop, int32_t ALeft, int32_t ABottom, int32_t ARight) {
  // One bad corner drops the whole range; it is not clipped to the valid part.
  if (ATop <= 0 || ALeft <= 0 || ABottom <= 0 || ARight <= 0) return;
  // The corners may come in any order, so B3:A1 is stored as A1:B3. Contains and Count depend on
  // top <= bottom and left <= right.
  FRects.push_back({std::min(ATop, ABottom), std::min(ALeft, ARight), std::max(ATop, ABottom),
                    std::max(ALeft, ARight)});
}

bool TFormulaRefs::Contains(int32_t ARow, int32_t ACol) const {
  // The own cell is refused first, even when a range covers it, which keeps Contains in line with
  // Count.
  if (IsOwn(ARow, ACol)) return false;
  for (const TRect& r : FRects)
    if (ARow >= r.top && ARow <= r.bottom && ACol >= r.left && ACol <= r.right) return true;
  return false;
}

namespace {

// Covered length of the column axis during a sweep down the rows (segment tree over the
// compressed column bounds).
class TCoverTree {
 public:
  // A leaf stands for the gap between two neighbouring bounds, so the list must be sorted, free of
  // duplicates and at least two long. Four nodes per bound are enough for the recursive halving.
  explicit TCoverTree(std::vector<int64_t> xs) : FXs(std::move(xs)), FCount(4 * FXs.size()), FLen(4 * FXs.size()) {}
  void Add(int64_t x1, int64_t x2, int32_t d) {
    // Both bounds come from the list itself, so lower_bound finds their exact index.
    const auto a = std::lower_bound(FXs.begin(), FXs.end(), x1) - FXs.begin();
    const auto b = std::lower_bound(FXs.begin(), FXs.end(), x2) - FXs.begin();
    update(1, 0, FXs.size() - 1, static_cast<std::size_t>(a), static_cast<std::size_t>(b), d);
  }
  int64_t Covered() const { return FLen[1]; }

 private:
  // Counts stay on the nodes that lie wholly inside the interval and are never pushed down. This
  // works because each removal repeats the exact interval of an earlier addition and so reaches
  // the same nodes. A leaf is either outside or fully covered, which ends the recursion.
  void update(std::size_t node, std::size_t lo, std::size_t hi, std::size_t a, std::size_t b, int32_t d) {
    if (b <= lo || hi <= a) return;
    if (a <= lo && hi <= b) {
      FCount[node] += d;
    } else {
      const std::size_t mid = (lo + hi) / 2;
      update(2 * node, lo, mid, a, b, d);
      update(2 * node + 1, mid, hi, a, b, d);
    }
    // A node with a count is covered over its full width, whatever its children hold. Otherwise
    // the children are added up, and a leaf, which has none, gives 0.
    if (FCount[node] > 0) FLen[node] = FXs[hi] - FXs[lo];
    else FLen[node] = hi - lo == 1 ? 0 : FLen[2 * node] + FLen[2 * node + 1];
  }
  std::vector<int64_t> FXs;
  std::vector<int32_t> FCount;
  std::vector<int64_t> FLen;
};

}  // namespace

// Sweeps down the rows and adds covered width times height between neighbouring events. For A1:B2
// and B2:C3 the widths in rows 1, 2 and 3 are 2, 3 and 2, which gives 7, with the shared B2
// counted once.
int64_t TFormulaRefs::Count() const {
  if (FRects.empty()) return 0;
  std::vector<TRect> rects = FRects;
  auto key = [](const TRect& r) { return std::tuple(r.top, r.left, r.bottom, r.right); };
  std::sort(rects.begin(), rects.end(), [&](const TRect& a, const TRect& b) { return key(a) < key(b); });
  // Equal rectangles are neighbours after the sort, so unique removes them all. The area would be
  // the same with them; they would only cost events.
  rects.erase(std::unique(rects.begin(), rects.end(), [&](const TRect& a, const TRect& b) { return key(a) == key(b); }),
              rects.end());
  std::vector<int64_t> xs;
  struct TEvent {
    int64_t y, x1, x2;
    int32_t d;
  };
  std::vector<TEvent> events;
  for (const TRect& r : rects) {
    xs.push_back(r.left);
    // Right and bottom bounds are exclusive here, and 64-bit so that adding 1 to the largest
    // int32_t cannot overflow.
    xs.push_back(int64_t(r.right) + 1);
    events.push_back({r.top, r.left, int64_t(r.right) + 1, 1});
    events.push_back({int64_t(r.bottom) + 1, r.left, int64_t(r.right) + 1, -1});
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  // The order within one row does not matter, since the height between such events is 0. A removal
  // lies at least one row below its addition, so counts do not go negative.
  std::sort(events.begin(), events.end(), [](const TEvent& a, const TEvent& b) { return a.y < b.y; });
  TCoverTree tree(std::move(xs));
  int64_t area = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    tree.Add(events[i].x1, events[i].x2, events[i].d);
    if (i + 1 < events.size()) area += tree.Covered() * (events[i + 1].y - events[i].y);
  }
  // Overlapping rectangles may each contain the own cell, but the area holds it once, so at most 1
  // is subtracted.
  bool ownCovered = false;
  for (const TRect& r : rects)
    if (FOwnRow >= r.top && FOwnRow <= r.bottom && FOwnCol >= r.left && FOwnCol <= r.right) ownCovered = true;
  return area - (ownCovered ? 1 : 0);
}

void CollectReferences(std::string_view AFormula, TFormulaRefs& ARefs, int32_t AOwnRow, int32_t AOwnCol) {
  ARefs.Reset(AOwnRow, AOwnCol);
  std::size_t pos = 0;
  std::string first, second;
  while (pos < AFormula.size()) {
    if (!ReadCellRefToken(AFormula, pos, first)) {
      // After a failed read the scan moves on by one character, so in "SUM(A1)" it fails on the
      // name and the bracket and then finds A1.
      ++pos;
      continue;
    }
    // Blanks may stand around the colon: "A1 : B2" is one range.
    SkipBlanks(AFormula, pos);
    if (pos >= AFormula.size() || AFormula[pos] != ':') {
      int32_t r, c;
      ParseCellRef(StripSheetAndDollar(first), r, c);
      ARefs.AddDependency(r, c);
      continue;
    }
    ++pos;
    if (!ReadCellRefToken(AFormula, pos, second)) continue;
    int32_t r1, c1, r2, c2;
    ParseCellRef(StripSheetAndDollar(first), r1, c1);
    ParseCellRef(StripSheetAndDollar(second), r2, c2);
    ARefs.AddRange(r1, c1, r2, c2);
  }
}

}  // namespace VEKXlsx
