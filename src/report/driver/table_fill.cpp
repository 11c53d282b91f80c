/*
 * Writes evaluated call results into a report grid. fillReportTable parses the numbered call list,
 * fills the grid by the list path or cell by cell, then has a temporary workbook compute the sheet
 * formulas and queues the page's notice. On the cell path matchValues joins results to calls by
 * number, and the calls in a cell's text are replaced before that text is classed as a date, a
 * sheet formula or arithmetic. Rows and columns count from 1 here, while getCellInMain takes them
 * from 0.
 */
#include "report/driver/table_fill.h"

#include <set>

#include "cache/cache_hooks.h"
#include "net/net_hooks.h"
#include "report/calc/exp_calc.h"
#include "report/driver/excel_report.h"
#include "report/formula/formula_scan.h"
#include "report/formula/report_functions.h"
#include "runtime/big_number.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "sheet/grid/excel.h"
#include "xlsx/workbook.h"

namespace report_fill {

namespace {

// Adjacent separators give empty items and an empty text gives one empty item, so "a,,b" yields
// three. sep must not be empty: the search would then match at start forever.
std::vector<std::string> splitText(std::string_view text, std::string_view sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, at - start));
    start = at + sep.size();
  }
}

// One call of the report. index joins it to its result, and matched tells a result that arrived
// empty from one that did not arrive at all.
struct TFillEntry {
  int32_t index = 0;
  std::string fun;
  std::string value;
  bool matched = false;
};

// Items read "number:call" and split at the first colon, so later colons stay in the call. Items
// without a positive number or without a call are skipped.
std::vector<TFillEntry> parseFunctionList(const std::string& funInfo) {
  std::vector<TFillEntry> entries;
  for (const std::string& raw : splitText(funInfo, kCellFormulaSeparator)) {
    const std::string item = TrimmedText(raw);
    const size_t colon = item.find(':');
    if (item.empty() || colon == std::string::npos || colon == 0) continue;
    int32_t id = 0;
    if (!TextToInt32(TrimmedText(item.substr(0, colon)), id) || id <= 0) continue;
    std::string fun = item.substr(colon + 1);
    // The marker is not part of the call as it stands in a cell, so it must go before fun is used
    // as search text.
    if (fun.starts_with("[listfunction]")) fun.erase(0, std::string_view("[listfunction]").size());
    if (fun.empty()) continue;
    TPlusOneFunctionData d;
    d.index = id;
    d.fun = fun;
    d.setDedaultValue();
    // The record's default stays as the value when the result data has no item for this number.
    entries.push_back({id, fun, d.value, false});
  }
  return entries;
}

// Everything from "_#3_" on is cut off first. The usual separator is tried, then "_#1_"; data with
// neither comes back as one item, so a lone "3:12" still works.
std::vector<std::string> valueItems(std::string data) {
  const size_t cut = data.find("_#3_");
  if (cut != std::string::npos) data.erase(cut);
  std::vector<std::string> items = splitText(data, kCellFormulaSeparator);
  if (items.size() < 2) {
    items = splitText(data, "_#1_");
    if (items.size() < 2 && containsText(data, ":")) items = {data};
  }
  return items;
}

// The value is what follows the first colon, untrimmed: "5:a:b" gives call 5 the value "a:b". A
// later item with the same number overwrites an earlier one, but of several entries sharing a
// number just the first is set.
void matchValues(std::vector<TFillEntry>& entries, const std::string& data) {
  for (const std::string& item : valueItems(data)) {
    if (TrimmedText(item).empty()) continue;
    const size_t colon = item.find(':');
    if (colon == std::string::npos || colon < 1) continue;
    int32_t id = 0;
    if (!TextToInt32(TrimmedText(item.substr(0, colon)), id) || id <= 0) continue;
    for (TFillEntry& e : entries)
      if (e.index == id) {
        e.value = item.substr(colon + 1);
        // Set even for an empty value, which lets fillFormulaCells replace the call with nothing
        // instead of leaving it in the cell.
        e.matched = true;
        break;
      }
  }
}

// The special rows whose columns 3 and 4 take the cumulative and current amounts.
struct TLabelRule {
  std::vector<const char*> label;
  std::vector<const char*> entries;
  // A call containing this text is left out even if entries match, so interest income does not end
  // up in the interest expense row. Null excludes nothing.
  const char* exclude = nullptr;
};

const std::vector<TLabelRule>& labelRules() {
  static const std::vector<TLabelRule> kRules = {
      {{"业务招待"}, {"交际应酬", "业务招待"}},
      {{"利息收入"}, {"利息收入"}},
      {{"利息费用"}, {"利息费用", "利息支出"}, "利息收入"},
      {{"广告费", "业务宣传"}, {"广告费", "业务宣传"}},
      {{"开办费"}, {"开办费"}},
      {{"研究费"}, {"研究费"}},
      {{"商品维修"}, {"商品维修"}},
      {{"政府补助"}, {"政府补助"}},
  };
  return kRules;
}

bool containsAny(std::string_view text, const std::vector<const char*>& parts) {
  for (const char* p : parts)
    if (containsText(text, p)) return true;
  return false;
}

// Picks the rule by the text in column 1; the first rule that fits ends the search, whether or not
// it finds amounts. Where several calls fit, the last one in the list gives the amount.
void fillSpecialRows(TExcel& grid, const std::vector<TFillEntry>& entries) {
  const int32_t rows = grid.FGrid.getRowCountInMain();
  for (int32_t r = 1; r <= rows; ++r) {
    const TCell* first = grid.FGrid.getCellInMain(r - 1, 0, false);
    if (!first || first->isDefault) continue;
    const std::string label = first->FValue.empty() ? first->FFunction : first->FValue;
    if (label.empty()) continue;
    for (const TLabelRule& rule : labelRules()) {
      if (!containsAny(label, rule.label)) continue;
      std::string cumulative, current;
      for (const TFillEntry& e : entries) {
        if (!containsAny(e.fun, rule.entries) || (rule.exclude && containsText(e.fun, rule.exclude))) continue;
        (containsText(e.fun, "累计") ? cumulative : current) = e.value;
      }
      // With one amount found the other column gets "0"; with neither the row stays as it is. A
      // column that still holds an unreplaced call is not overwritten.
      if (!cumulative.empty() || !current.empty()) {
        if (!hasFunctionPrefix(cellText(grid, r, 3))) writeCell(grid, r, 3, cumulative.empty() ? "0" : cumulative);
        if (!hasFunctionPrefix(cellText(grid, r, 4))) writeCell(grid, r, 4, current.empty() ? "0" : current);
      }
      break;
    }
  }
}

// The calls whose value is an amount in hundredths: the movements and balances, the cash flow
// and the voucher's other side.
bool isMoneyFunction(int32_t id) { return (id >= 2011 && id <= 2032) || id == 4001 || id == 4002 || id == 101; }

// at keeps the place of the prefix before utf8Next moves on, so GetFunctionId sees the call from
// its sign. Malformed UTF-8 ends the scan with false.
bool callsMoneyFunction(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t at = pos;
    char32_t cp = 0;
    if (!utf8Next(text, pos, cp)) return false;
    if (IsFunctionPrefix(cp) && isMoneyFunction(GetFunctionId(text.substr(at)))) return true;
  }
  return false;
}

// A cell the designer left in the default format shows an amount's hundredths as they come: a
// cell calling for an amount takes the money form instead, unless it was given a format.
void moneyFormatByDefault(TExcel& grid, int32_t row, int32_t col, std::string_view text) {
  TCell* cell = grid.FGrid.getCellInMain(row - 1, col - 1, true);
  // Any sign of a chosen format stops the change: another data type, decimal places or the
  // hundredths mark.
  if (!cell || cell->isDefault || cell->datatype != dt_text || cell->getOnOff(kCellBigNumber) ||
      cell->decimal_places != 0 || !callsMoneyFunction(text))
    return;
  cell->datatype = dt_money;
  cell->decimal_places = 2;
  cell->zero_style = 2;
  cell->setOnOff(kCellBigNumber, true);
  // Amounts go to the right, but an alignment other than left is kept.
  if (cell->textAlign == dl_left) cell->textAlign = dl_right;
}

// Decimal text as a user types an amount: [-]digits with at most one ".", "," only between
// thousands.
bool isTypedAmount(std::string_view text) {
  // "-1,234.50" passes; "1.2.3", "12-" and "+5" do not, nor does a lone "-", which has no digit.
  const std::string t = TrimmedText(text);
  if (t.empty() || !separatorsGroupThousands(t)) return false;
  bool digit = false, point = false;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') digit = true;
    else if (c == '.' && !point) point = true;
    else if (!(c == ',' || (c == '-' && i == 0))) return false;
  }
  return digit;
}

// A money cell of two places not marked as holding hundredths holds what was typed, in yuan;
// the book's amounts come in hundredths. Such a cell is marked before its text is written, and a
// number typed in it turned into hundredths, so that it shows what was typed and a total over
// typed and computed amounts adds like with like.
void amountsInHundredths(TExcel& grid, int32_t row, int32_t col, bool typed, std::string& text) {
  TCell* cell = grid.FGrid.getCellInMain(row - 1, col - 1, true);
  if (!cell || cell->isDefault || cell->datatype != dt_money || cell->decimal_places != 2 ||
      cell->getOnOff(kCellBigNumber))
    return;
  // The mark also keeps a number from being scaled twice: a second fill finds it set and returns
  // above. A typed "12.5" becomes "1250" here.
  cell->setOnOff(kCellBigNumber, true);
  if (typed && isTypedAmount(text)) text = std::to_string(parseScaled(TrimmedText(text), 2, false));
}

void fillFormulaCells(TExcel& grid, std::vector<TFillEntry>& entries, const std::string& data, bool workVirtual,
                      std::vector<TPlainCell>& plain) {
  // Cleared so that matched speaks for this data alone.
  for (TFillEntry& e : entries) e.matched = false;
  matchValues(entries, data);
  // Dates of the tax-period functions are values: as arithmetic "2024-01-01" would be 2022.
  std::set<std::string> dateValues;
  for (const TFillEntry& e : entries) {
    const int32_t id = GetFunctionId(e.fun);
    // Kept by value, since after replacement a cell's text no longer shows which call it came
    // from.
    if ((id == 1008 || id == 1009) && !e.value.empty()) dateValues.insert(e.value);
  }
  const int32_t rows = grid.FGrid.getRowCountInMain(), cols = grid.FGrid.getColCountInMain();
  for (int32_t r = 1; r <= rows; ++r)
    for (int32_t c = 1; c <= cols; ++c) {
      const TCell* cell = grid.FGrid.getCellInMain(r - 1, c - 1, false);
      if (!cell || cell->isDefault) continue;
      std::string text = cell->FFunction.empty() ? cell->FValue : cell->FFunction;
      // Decided before any replacement: a computed amount is already in hundredths and must not be
      // scaled like a typed one.
      const bool typed = !hasFunctionPrefix(text);
      if (!typed) {
        moneyFormatByDefault(grid, r, c, text);
        for (const TFillEntry& e : entries) {
          if (!hasFunctionPrefix(text)) break;
          // A call without a result stays in the text, except 1007, which may be empty, and in a
          // virtual run, where an empty value removes it.
          if (!e.matched && e.value.empty() && GetFunctionId(e.fun) != 1007 && !workVirtual) continue;
          replaceAllIgnoringCase(text, e.fun, e.value);
        }
        text = replaceShopTextFunctions(std::move(text));
        // Takes out calls that no entry replaced, so a virtual run leaves no complete call behind.
        if (workVirtual) text = removeFunctionCalls(text);
      }
      const std::string bare = dropOneEquals(text);
      // The whole text must equal a date value, apart from one leading "=". A date inside a longer
      // text is treated like other text.
      if (!dateValues.empty() && dateValues.count(bare)) {
        text = bare;
        plain.push_back({r, c, text});
      } else if (looksLikeSheetFormula(text)) {
        // The "=" is added so that the workbook pass sees a formula: "A1+B2" becomes "=A1+B2".
        if (!text.empty() && text[0] != '=') text = "=" + text;
      } else {
        text = bare;
        bool hasOperator = false;
        double value = 0;
        std::string error;
        // Text without an operator is not recalculated, so "007" keeps its zeros. If the
        // calculation fails the text stays as it was.
        if (isNumericExpression(text, hasOperator) && hasOperator && ExpCalc(text, value, error))
          text = FloatToText15(value);
      }
      // Runs after the arithmetic, so in an unmarked two-place money cell a typed "10+5" is first
      // "15" and then "1500".
      amountsInHundredths(grid, r, c, typed, text);
      writeCell(grid, r, c, text);
    }
  // Comes last because it tests the columns' texts as the loop above left them.
  fillSpecialRows(grid, entries);
}

// The workbook reads "2024-01-01" as arithmetic: the plain cells are put back after it.
void workbookPass(TExcel& grid, const std::vector<TPlainCell>& plain) {
  VEKXlsx::TVEKXlsx xls;
  // The grid is copied out, its formulas computed in the temporary workbook and the cells loaded
  // back, so the plain cells can be restored only after the load.
  grid.asExcelMemoryInMain(&xls, true);
  xls.RepairFunction();
  xls.accountFunction();
  grid.loadCellDataFromExcel(&xls);
  for (const TPlainCell& cell : plain) writeCell(grid, cell.row, cell.col, cell.text);
  // Published before the page hears the fill is done: a page reading a computed total then
  // must not get the formula left from before the pass.
  grid.FGrid.createSnapshot();
  grid.FExcelStyle.b.accountStatus.add(esas_size);
}

// Gives one code point for one, which keeps positions in a lowered text equal to those in the
// source. A letter whose lower case takes several code points is returned unchanged.
char32_t lowerCp(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
  std::string one;
  utf8Append(one, cp);
  const std::u32string low = utf8CodePoints(utf8LowerCase(one));
  return low.size() == 1 ? low[0] : cp;
}

}  // namespace

// ---- text routines ----

bool hasFunctionPrefix(std::string_view text) { return containsAnyText(text, {"$", "&", "＆"}); }

std::string replaceShopTextFunctions(std::string text) {
  if (!hasFunctionPrefix(text)) return text;
  const TCachePageHooks page = cachePageHooks();
  // Without a storage hook or a stored name the company calls stay in the text, while the
  // taxpayer-id calls are removed regardless.
  const std::string shop = page.getStorage ? page.getStorage("user_shop_name") : std::string();
  if (!shop.empty())
    for (const char* call : {"$公司全名称()", "$公司全名()", "&公司全名称()", "&公司全名()", "＆公司全名称()", "＆公司全名()"})
      replaceAllText(text, call, shop);
  for (const char* call : {"$纳税人识别号()", "&纳税人识别号()", "＄纳税人识别号()", "＆纳税人识别号()", "$纳税人识别号（）",
                           "&纳税人识别号（）"})
    replaceAllText(text, call, "");
  return text;
}

// Removes a call with its nested brackets: "1+$A(2,(3))*4" becomes "1+*4". Operators around it
// stay. Working on code points makes a full-width sign a single element.
std::string removeFunctionCalls(std::string_view input) {
  std::u32string t = utf8CodePoints(input);
  auto isPrefix = [](char32_t c) { return c == U'$' || c == U'&' || c == U'＄' || c == U'＆'; };
  size_t i = 0;
  while (i < t.size()) {
    if (!isPrefix(t[i])) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < t.size() && t[j] != U'(' && t[j] != U'（' && t[j] != U'$' && t[j] != U'&' && t[j] > U' ') ++j;
    bool removed = false;
    // A prefix counts as a call only with a name of at least one character directly before the
    // bracket; a blank or another "$" or "&" ends the name.
    if (j > i + 1 && j < t.size() && (t[j] == U'(' || t[j] == U'（')) {
      int depth = 0;
      // ASCII and full-width brackets share one depth count, so a mixed pair closes too. A call
      // that never closes is left in place.
      for (size_t k = j; k < t.size(); ++k) {
        if (t[k] == U'(' || t[k] == U'（') ++depth;
        else if ((t[k] == U')' || t[k] == U'）') && --depth == 0) {
          // i stays where it is after the erase, so a call right behind this one is examined next.
          t.erase(i, k - i + 1);
          removed = true;
          break;
        }
      }
    }
    if (!removed) ++i;
  }
  std::string out;
  for (char32_t c : t) utf8Append(out, c);
  return out;
}

// True for a leading "=", for "SUM(" in any case, or for something shaped like a cell reference.
// "A1" counts, while the "e5" of "1e5" does not because a digit stands before the letter.
bool looksLikeSheetFormula(std::string_view text) {
  const std::string t = TrimmedText(text);
  if (t.empty()) return false;
  if (t[0] == '=' || containsText(asciiUpperCase(t), "SUM(")) return true;
  auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  for (size_t i = 0; i + 1 < t.size(); ++i)
    if (isLetter(t[i]) && isDigit(t[i + 1]) && (i == 0 || (t[i - 1] != '.' && !isDigit(t[i - 1])))) return true;
  return false;
}

// Checks characters, not structure: "1++" passes and is left to ExpCalc. A leading minus counts as
// an operator, and so do the dashes of "2024-01-01". hasOperator may be set even when the result
// is false.
bool isNumericExpression(std::string_view text, bool& hasOperator) {
  hasOperator = false;
  const std::string t = TrimmedText(text);
  if (t.empty()) return false;
  bool digit = false;
  for (char c : t) {
    if (c >= '0' && c <= '9') digit = true;
    else if (c == '%' || c == '*' || c == '+' || c == '-' || c == '/') hasOperator = true;
    else if (c != ' ' && c != '(' && c != ')' && c != '.' && uint8_t(c) > ' ') return false;
    else if (uint8_t(c) < ' ' && c != ' ') return false;
  }
  return digit;
}

// Compares lowered copies but builds the output from the original text, so the parts around a
// match keep their case. Without a match text is not touched.
void replaceAllIgnoringCase(std::string& text, std::string_view search, std::string_view replacement) {
  if (search.empty()) return;
  const std::u32string t = utf8CodePoints(text), s = utf8CodePoints(search);
  if (s.empty() || t.size() < s.size()) return;
  std::u32string lt(t.size(), 0), ls(s.size(), 0);
  for (size_t i = 0; i < t.size(); ++i) lt[i] = lowerCp(t[i]);
  for (size_t i = 0; i < s.size(); ++i) ls[i] = lowerCp(s[i]);
  std::string out;
  size_t i = 0, copied = 0;
  bool any = false;
  while (i + s.size() <= t.size()) {
    if (lt.compare(i, s.size(), ls) == 0) {
      for (size_t k = copied; k < i; ++k) utf8Append(out, t[k]);
      out += replacement;
      // Continues behind the match, so the inserted replacement is never searched itself.
      i += s.size();
      copied = i;
      any = true;
    } else {
      ++i;
    }
  }
  if (!any) return;
  for (size_t k = copied; k < t.size(); ++k) utf8Append(out, t[k]);
  text = std::move(out);
}

std::string dropOneEquals(std::string_view text) {
  return std::string(!text.empty() && text[0] == '=' ? text.substr(1) : text);
}

// When the calculation fails, text is left without its leading "=", and error holds the reason.
bool calcText(std::string& text, std::string& error) {
  text = dropOneEquals(text);
  double value = 0;
  if (!ExpCalc(text, value, error)) return false;
  text = FloatToText15(value);
  return true;
}

// Reads base 26 with A as 1 and stops at the first other character: "AB12" is 1*26+2 = 28.
int32_t columnLettersToIndex(std::string_view text) {
  const std::string t = asciiUpperCase(TrimmedText(text));
  int64_t value = 0;
  for (char c : t) {
    if (c < 'A' || c > 'Z') break;
    value = value * 26 + (c - 'A' + 1);
    if (value > INT32_MAX / 26) break;
  }
  return int32_t(value);
}

void writeCell(TExcel& grid, int32_t row, int32_t col, const std::string& text) {
  // The change link repeats the row, column and text of the call below, so the two must be kept in
  // step.
  TSytleChangeLink ec;
  ec.init();
  ec.mode = scm_setCellValue;
  ec.int32[0] = row;
  ec.int32[1] = col;
  ec.strArr[0] = text;
  grid.setCellValue(row, col, text, &ec);
}

std::string cellText(TExcel& grid, int32_t row, int32_t col) {
  // Guards the step to 0-based indexes, which would turn negative.
  if (row < 1 || col < 1) return {};
  const TCell* cell = grid.FGrid.getCellInMain(row - 1, col - 1, false);
  if (!cell || cell->isDefault) return {};
  return cell->FFunction.empty() ? cell->FValue : cell->FFunction;
}

}  // namespace report_fill

using namespace report_fill;

// Either path may be followed by the workbook pass, and the closing steps run even when that pass
// is skipped. The grid lock must be held, as writeCell requires.
void fillReportTable(TExcel& grid, std::string funInfo, std::string settings, const std::string& data) {
  const size_t mark = settings.find("[work_virtual]");
  const bool workVirtual = mark != std::string::npos;
  // Erased before the split at commas: attached to the eleventh item it would make
  // "1[work_virtual]", which fails the test for "1" below.
  if (workVirtual) settings.erase(mark, std::string_view("[work_virtual]").size());
  grid.FReportTree.reset();
  std::vector<TFillEntry> entries = parseFunctionList(funInfo);
  const std::vector<std::string> items = splitText(settings, ",");
  const bool listPath = containsText(settings, "[have_list]") || containsText(funInfo, "[listfunction]") ||
                        containsText(funInfo, "$列表(") || (items.size() > 10 && items[10] == "1");
  bool workbook = true;
  std::vector<TPlainCell> plain;
  // A list table without a template row returns false, which leaves nothing for the workbook to
  // compute.
  if (listPath) workbook = fillListTable(grid, data, plain);
  else fillFormulaCells(grid, entries, data, workVirtual, plain);
  if (workbook) workbookPass(grid, plain);
  grid.setReportCalcRecalc(false);
  // Queued until the lock is released, so the page hears of the fill after the grid is free to
  // read.
  grid.callAfterUnlock([] { netCallPageFunction("OnExcelAccountFunctionDone", {}); });
}
