/*
 * Evaluates cell formulas by rewriting text: function calls become their results, references
 * become values, and what remains is computed as arithmetic or kept as text. Full recalculation
 * repeats passes over the waiting formulas, putting off those whose inputs are not yet calculated,
 * until all are done, none advances or the pass limit is reached. A separate routine fills in
 * missing results where the inputs leave no doubt. The sheet and current cell are kept per thread,
 * so a formula context must be begun before the context-based functions are used and ended
 * afterwards.
 */
#include "xlsx/formula_eval.h"

#include <map>
#include <vector>

#include "runtime/hex_text.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "xlsx/cell_ref.h"
#include "xlsx/functions.h"
#include "xlsx/math_expr.h"
#include "xlsx/sheet.h"

namespace VEKXlsx {
namespace {

thread_local const TVEKXlsxSheet* tContextSheet = nullptr;
// The cell under evaluation; GetReferencedValue lets it read its own value although it is not
// calculated yet.
thread_local int32_t tCurrentRow = 0;
thread_local int32_t tCurrentCol = 0;

constexpr const char* kCalcChannel = "excel计算调试";
constexpr const char* kDependencyChannel = "excel依赖";
// In a column of 40 formulas where each reads the one below, a pass solves one cell, so 8 still
// wait after 32 passes.
constexpr int32_t kMaxPasses = 32;

bool pending(const TVEKXlsxCell& ACell) { return !ACell.Calculated && HasComputableFormula(ACell); }

void logCalc(const std::string& AText) { WriteLog(AText, kCalcChannel, 2); }

}  // namespace

std::string AddressText(const void* AObject) { return UpperHex(reinterpret_cast<uintptr_t>(AObject), 16); }

void BeginFormulaContext(TVEKXlsxSheet* ASheet) {
  tContextSheet = ASheet;
  TVEKXlsxFunctionFuncs::SetActiveSheet(ASheet);
}

void EndFormulaContext() {
  tCurrentRow = tCurrentCol = 0;
  tContextSheet = nullptr;
  TVEKXlsxFunctionFuncs::ClearActiveSheet();
}

std::string EvaluateInFormulaContext(int32_t ARow, int32_t ACol, std::string_view AFormula, bool& ABlocked) {
  ABlocked = false;
  // Without a context the answer is empty text and not blocked, so a caller cannot tell it from an
  // empty result.
  if (!tContextSheet) return {};
  return EvaluateCellFormula(*tContextSheet, ARow, ACol, AFormula, ABlocked);
}

bool FormulaDependenciesReady(std::string_view AFormula, int32_t ARow, int32_t ACol) {
  if (!tContextSheet) return false;
  TFormulaRefs refs;
  CollectReferences(AFormula, refs, ARow, ACol);
  return DependenciesReady(*tContextSheet, refs);
}

// Looks at stored cells only, so gaps in a range never hold a formula back. The formula's own cell
// is passed over, or a range covering it would wait for itself.
bool DependenciesReady(const TVEKXlsxSheet& ASheet, const TFormulaRefs& ARefs) {
  for (const TFormulaRefs::TRect& r : ARefs.Rects()) {
    const bool ready = ASheet.VisitStoredTextsIn(r.top, r.left, r.bottom, r.right, [&](const TVEKXlsxCellText& c) {
      return ARefs.IsOwn(c.Row, c.Col) || c.Calculated || !HasComputableFormula(c.FunctionText, c.Value);
    });
    if (!ready) return false;
  }
  return true;
}

std::string EvaluateCellFormula(const TVEKXlsxSheet& ASheet, int32_t ARow, int32_t ACol, std::string_view AFormula,
                                bool& ABlocked) {
  ABlocked = false;
  // The members copy the current position before it is overwritten, and the destructor puts it
  // back on every return, so a nested evaluation leaves the outer one's position intact.
  struct TCurrentCell {
    int32_t row = tCurrentRow, col = tCurrentCol;
    ~TCurrentCell() {
      tCurrentRow = row;
      tCurrentCol = col;
    }
  } saved;
  tCurrentRow = ARow;
  tCurrentCol = ACol;
  std::string t = StripFormulaPrefix(AFormula);
  if (t.empty()) return {};
  // Calls go first because their arguments may hold ranges, which the reference step does not
  // expand into values.
  t = std::string(TrimBlanks(EvaluateFunctionCalls(t)));
  if (t.empty()) return {};
  // An error from a call is the final result; it must not go through reference substitution as if
  // it were formula text.
  if (IsErrorValue(t)) return t;
  const std::string u = SubstituteReferences(ASheet, t, ABlocked);
  if (ABlocked) return {};
  // Empty means "not arithmetic" rather than a failed calculation, which comes back as error text.
  std::string r = EvaluateArithmeticText(u);
  if (!r.empty()) return r;
  double v;
  // Catches numbers the arithmetic filter refuses, such as "1E5" with its letter. Blank text also
  // counts as 0 here.
  if (TryParseCellNumber(u, v)) return FormatCellNumber(v);
  return std::string(TrimBlanks(u));
}

std::string EvaluateFunctionCalls(std::string_view AText) {
  std::string text(AText);
  std::size_t start, end;
  std::string name, args;
  // The search restarts on the new text each time, since a replacement shifts the offsets. The end
  // is inclusive: in "1+SUM(A1:A2)*2" the call spans 2 to 11, so 10 characters are replaced, and a
  // result of 7 leaves "1+7*2".
  while (FindFirstFunctionCall(text, start, end, name, args)) {
    const std::string result = TVEKXlsxFunctionFuncs::AccountInRTTI(std::string_view(text).substr(start, end - start + 1));
    text = text.substr(0, start) + result + text.substr(end + 1);
  }
  return text;
}

// Copies the text, replacing single-cell references with values. On a formula that is still to be
// calculated it sets ABlocked and drops the partial text, so the flag must be tested before the
// result is used.
std::string SubstituteReferences(const TVEKXlsxSheet& ASheet, std::string_view AText, bool& ABlocked) {
  ABlocked = false;
  std::string out;
  std::string token;
  std::size_t p = 0;
  while (p < AText.size()) {
    const std::size_t s = p;
    if (!ReadCellRefToken(AText, p, token)) {
      if (p < AText.size()) out.push_back(AText[p++]);
      continue;
    }
    if (s > 0 && ((AText[s - 1] >= '0' && AText[s - 1] <= '9') || AText[s - 1] == '.')) {
      out.append(AText.substr(s, p - s));  // the exponent of a number such as 1E5
      continue;
    }
    // Blanks are skipped before the colon test so that "A1 :B2" is still seen as a range.
    SkipBlanks(AText, p);
    if (p < AText.size() && AText[p] == ':') {
      out.append(AText.substr(s, p - s));  // a range; only those inside calls make sense
      continue;
    }
    int32_t row, col;
    ParseCellRef(StripSheetAndDollar(token), row, col);
    if (row <= 0 || col <= 0) {
      out.append(AText.substr(s, p - s));
      continue;
    }
    TVEKXlsxCell cell;
    if (ASheet.TryGetCell(row, col, cell) && pending(cell)) {
      ABlocked = true;
      return {};
    }
    const std::string v = GetReferencedValue(&ASheet, row, col);
    double number;
    // A missing or blank cell counts as 0, so "A1+5" still computes. Text and error values are
    // inserted unchanged.
    out += TryParseCellNumber(v, number) ? FormatCellNumber(number) : v;
  }
  return out;
}

std::string GetReferencedValue(const TVEKXlsxSheet* ASheet, int32_t ARow, int32_t ACol) {
  TVEKXlsxCell cell;
  if (!ASheet || !ASheet->TryGetCell(ARow, ACol, cell)) return {};
  // An uncalculated cell reads as empty instead of giving a stale value; the cell being evaluated
  // is the exception.
  if (cell.Calculated || (ARow == tCurrentRow && ACol == tCurrentCol)) return std::string(TrimBlanks(cell.Value));
  return {};
}

// A cheap character filter ahead of the real grammar check. At least one digit is required, so "-"
// alone or "()" is not arithmetic.
bool LooksLikeArithmetic(std::string_view AText) {
  const std::string_view t = TrimBlanks(AText);
  if (t.empty()) return false;
  bool digit = false;
  for (char c : t) {
    if (c >= '0' && c <= '9') digit = true;
    else if (std::string_view(" %()*+-./").find(c) == std::string_view::npos) return false;
  }
  return digit;
}

// Three outcomes: empty when the text is no expression, the result when it computes, or error text
// when the expression is valid but its evaluation fails.
std::string EvaluateArithmeticText(std::string_view AText) {
  const std::string_view t = TrimBlanks(AText);
  if (!LooksLikeArithmetic(t)) {
    logCalc("excel计算调试 数学表达式判定=否 含非数学字符 内容=" + utf8Copy(t, 0, 40));
    return {};
  }
  if (!IsMathExpr(t)) {
    logCalc("excel计算调试 数学表达式判定=否 语法不成立 内容=" + utf8Copy(t, 0, 40));
    return {};
  }
  std::string result;
  const std::string err = EvaluateMathExprToText(t, result);
  if (err.empty()) return result;
  return IsDivisionByZeroError(err) ? "#DIV/0!" : "#VALUE!";
}

bool TryParseCellNumber(std::string_view AText, double& AValue) {
  AValue = 0;
  // Blank succeeds with 0, unlike error text, which fails; callers wanting to tell blank from 0
  // must test before calling.
  if (TrimBlanks(AText).empty()) return true;
  if (IsErrorValue(AText)) return false;
  return IsCellNumberText(AText, &AValue);
}

std::string FormatCellNumber(double AValue) { return FormatMathNumber(AValue); }

// ---- the passes over one sheet ----

void TVEKXlsxSheet::RepairFunction() {
  NormalizeCellPositions();
  for (auto& [row, cells] : FCells)
    for (TStoredCell& cell : cells) {
      // Works on a local copy because a cell without a formula has no string to edit in place;
      // setFunction stores the outcome.
      std::string function = functionOf(cell);
      bool calculated = cell.Calculated;
      NormalizeValueFormula(cell.Value, function, calculated);
      cell.Calculated = calculated;
      setFunction(cell, std::move(function));
    }
}

void TVEKXlsxSheet::accountFunction() {
  // A nested run would end the shared formula context when it finished and leave the outer run
  // without a sheet, so it is skipped.
  if (FAccountFunctionDepth > 0) {
    logCalc("accountFunction 重入跳过 Sheet=" + FName + " CallSeq=" + std::to_string(FAccountFunctionCallSeq + 1) +
            " Depth=" + std::to_string(FAccountFunctionDepth));
    return;
  }
  const int32_t seq = ++FAccountFunctionCallSeq;
  logCalc("accountFunction BEGIN Sheet=" + FName + " CallSeq=" + std::to_string(seq) + " Self=" + AddressText(this));
  ++FAccountFunctionDepth;
  BeginFormulaContext(this);
  // The destructor closes the context and lowers the depth even if evaluation throws; a depth left
  // above 0 would turn later calls into skips.
  struct TCleanUp {
    TVEKXlsxSheet& sheet;
    int32_t seq;
    ~TCleanUp() {
      EndFormulaContext();
      --sheet.FAccountFunctionDepth;
      logCalc("accountFunction END Sheet=" + sheet.FName + " CallSeq=" + std::to_string(seq));
    }
  } cleanUp{*this, seq};
  NormalizeCellPositions();
  evaluatePasses();
}

// The waiting list holds pointers into FCells, so cells must not be added, removed or moved while
// the passes run.
void TVEKXlsxSheet::evaluatePasses() {
  // Preparation: plain values and earlier plain results are done; other formulas wait.
  std::vector<std::pair<TKey, TStoredCell*>> waiting;
  for (auto& [row, cells] : FCells)
    for (TStoredCell& cell : cells) {
      const TKey key = keyOf(row, cell.Col);
      if (cell.Function) {
        MoveFormulaValueToFunction(cell.Value, *cell.Function);
      } else {
        std::string function;
        MoveFormulaValueToFunction(cell.Value, function);
        setFunction(cell, std::move(function));
      }
      // Tested after the move above, so a formula typed into the value field is recognised as one.
      if (!HasComputableFormula(functionOf(cell), cell.Value)) {
        cell.Calculated = true;
      } else if (cell.Calculated && !TrimBlanks(cell.Value).empty() && !LooksLikeFormula(cell.Value)) {
        // keeps its result
      } else {
        cell.Calculated = false;
        waiting.push_back({key, &cell});
      }
    }
  TFormulaRefs refs;
  // With A1 "=B1+1", B1 "=C1*2" and C1 5, visited in that order, pass 1 skips A1 and sets B1 to
  // 10; pass 2 sets A1 to 11.
  for (int32_t pass = 1; !waiting.empty(); ++pass) {
    int32_t progress = 0, skips = 0;
    std::vector<std::pair<TKey, TStoredCell*>> skipped;
    for (const auto& [key, stored] : waiting) {
      if (stored->Calculated) continue;
      if (!HasComputableFormula(functionOf(*stored), stored->Value)) {
        stored->Calculated = true;
        ++progress;
        continue;
      }
      const int32_t row = rowOf(key), col = colOf(key);
      std::string value = stored->Value, function = functionOf(*stored);  // a skipped cell is not stored back
      MoveFormulaValueToFunction(value, function);
      std::string s(TrimBlanks(function));
      // The formula field has priority; the value is consulted when that field is blank. The text
      // found here is what gets stored with the result.
      if (s.empty()) s = GetFormulaSource(function, value);
      if (!s.empty()) function = s;
      const std::string f = GetFormulaSource(function, value);
      if (f.empty()) {
        stored->Value = std::move(value);
        setFunction(*stored, std::move(function));
        stored->Calculated = true;
        ++progress;
        continue;
      }
      CollectReferences(f, refs, row, col);
      // Checks whole ranges before anything is evaluated, so a SUM never adds up a half-calculated
      // area.
      if (!DependenciesReady(*this, refs)) {
        ++skips;
        skipped.push_back({key, stored});
        const bool sum = asciiUpperCase(f).find("SUM(") != std::string::npos;
        WriteLog(std::string("excel依赖 类型=") + (sum ? "SUM区域" : "单格引用") + " 应等待格数=" +
                     std::to_string(refs.Count()) + " 跳过=是 轮次=" + std::to_string(pass),
                 kDependencyChannel, 2);
        continue;
      }
      bool blocked = false;
      std::string r = EvaluateInFormulaContext(row, col, f, blocked);
      // A second check, for references that show up only once function calls have been replaced by
      // their results.
      if (blocked) {
        ++skips;
        skipped.push_back({key, stored});
        WriteLog("excel依赖 类型=引用未就绪 展开后仍含未算完格 跳过=是 轮次=" + std::to_string(pass), kDependencyChannel, 2);
        continue;
      }
      // Error results are stored as finished too, so dependent formulas go on and see the error
      // instead of waiting.
      stored->Value = std::move(r);
      setFunction(*stored, std::move(s));
      stored->Calculated = true;
      ++progress;
    }
    waiting = std::move(skipped);
    if (waiting.empty() || skips == 0) break;
    // Another pass would find the same state, so the rest is stuck. A1 "=B1" with B1 "=A1" gives
    // two skips and no progress, and both become circular; formulas that merely depend on such a
    // loop are marked as well.
    if (progress == 0) {
      for (const auto& [key, stored] : waiting) {
        if (stored->Calculated || !HasComputableFormula(functionOf(*stored), stored->Value)) continue;
        stored->Value = "#CIRCULAR!";
        stored->Calculated = true;
      }
      break;
    }
    if (pass >= kMaxPasses) break;  // what still waits keeps its state, without an error
  }
}

// Fills in formulas stored without a result, but only where the outcome is certain to be a number.
// Cells left kUnsure, or kUnknown because they wait on each other, keep their blank value.
void TVEKXlsxSheet::ComputeMissingResults() {
  enum TState : uint8_t { kUnknown, kSure, kUnsure };
  auto missing = [](const TStoredCell& c) {
    const std::string_view f = TrimBlanks(functionOf(c));
    return f.starts_with('=') && TrimBlanks(c.Value).empty();
  };
  // Row-major: a formula reading the rows above it (a running balance) finds them done.
  std::map<TKey, TState> open;
  for (auto& [row, cells] : FCells)
    for (TStoredCell& cell : cells) {
      if (missing(cell)) open.emplace(keyOf(row, cell.Col), kUnknown);
      else cell.Calculated = true;  // the references below read it as it stands
    }
  if (open.empty()) return;
  // Calls other than SUM are not sure: a name this calculator lacks would vanish from the text.
  auto callsOnlySum = [](std::string_view AFormula) {
    std::string t = asciiUpperCase(AFormula);
    // Erases the name but keeps the bracket: "SUM(A1:A3)+1" becomes "(A1:A3)+1", with no call
    // left, while "DSUM(" becomes "D(" and still counts as a call.
    for (std::size_t at = t.find("SUM("); at != std::string::npos; at = t.find("SUM(", at)) t.erase(at, 3);
    return !ContainsFunctionCall(t);
  };
  BeginFormulaContext(this);
  struct TEnd {
    ~TEnd() { EndFormulaContext(); }
  } end;
  TFormulaRefs refs;
  // A formula reading an open cell further down needs another round. Each round that continues has
  // settled at least one cell, so the loop ends.
  for (bool progress = true; progress;) {
    progress = false;
    for (auto& [key, state] : open) {
      if (state != kUnknown) continue;
      const int32_t row = rowOf(key), col = colOf(key);
      // The keys in open were taken from stored cells, so the lookup finds one.
      TStoredCell* stored = const_cast<TStoredCell*>(findCell(row, col));
      const std::string formula = StripFormulaPrefix(functionOf(*stored));
      // Another sheet's cells are not read: "Sheet2!B2" would read this sheet's B2.
      TState next = callsOnlySum(formula) && formula.find('!') == std::string::npos ? kSure : kUnsure;
      CollectReferences(formula, refs, row, col);
      for (const TFormulaRefs::TRect& r : refs.Rects()) {
        if (next != kSure) break;
        VisitStoredTextsIn(r.top, r.left, r.bottom, r.right, [&](const TVEKXlsxCellText& c) {
          if (refs.IsOwn(c.Row, c.Col)) next = kUnsure;  // a range over itself
          else if (const auto it = open.find(keyOf(c.Row, c.Col)); it != open.end()) {
            // Doubt spreads: an unsure input makes this formula unsure for good, while an
            // undecided one just makes it wait.
            if (it->second != kSure) next = it->second == kUnsure ? kUnsure : kUnknown;
          } else {
            const std::string_view f = TrimBlanks(c.FunctionText), v = TrimBlanks(c.Value);
            // A blank input passes because it is read as 0; text or an error value in the range
            // rules the formula out.
            const bool number = v.empty() || (!IsErrorValue(v) && IsCellNumberText(v));
            if (!number || (!f.empty() && !f.starts_with('='))) next = kUnsure;
          }
          return next == kSure;
        });
      }
      if (next == kUnknown) continue;
      progress = true;
      state = next;
      if (next == kUnsure) continue;
      bool blocked = false;
      std::string value = EvaluateCellFormula(*this, row, col, formula, blocked);
      // The state was set to sure before evaluating, so a result that is blocked, an error or not
      // numeric has to take it back, or dependents would build on it.
      if (blocked || IsErrorValue(value) || !IsCellNumberText(value)) {
        state = kUnsure;
        continue;
      }
      stored->Value = std::move(value);
      // Needed within this run as well: later formulas read this cell through GetReferencedValue,
      // which returns nothing for uncalculated cells.
      stored->Calculated = true;
    }
  }
}

}  // namespace VEKXlsx
