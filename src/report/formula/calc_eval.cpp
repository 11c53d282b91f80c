/*
 * Evaluates a report's calls through a callback and packs the results into one text.
 * ReportCalcEval turns the month id into a first and last month, parses the call text and
 * evaluates the normal calls. It then returns either numbered results or, for a table with a list
 * call, a row per account. The list branch carries the normal calls' values along, so they must be
 * evaluated before it. Failures in these steps travel as exceptions and end up in carry_msg.
 */
#include "report/formula/calc_eval.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "report/formula/report_functions.h"
#include "report/formula/text_walk.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

using namespace reportwalk;

// With distinct keys every sort gives the same order; with equal keys the exchange sort's
// own order of ties is kept.
void sortListRows(std::vector<TFunctionListRow>& rows) {
  const std::size_t n = rows.size();
  if (n < 2) return;
  std::vector<std::u16string> keys;
  keys.reserve(n);
  // Keys compare by UTF-16 unit, which orders characters beyond U+FFFF differently from UTF-8
  // bytes.
  for (const auto& row : rows) keys.push_back(utf8ToUtf16(row.listData));
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  bool tie = false;
  for (std::size_t i = 1; i < n && !tie; ++i) tie = keys[order[i - 1]] == keys[order[i]];
  if (tie) {
    // std::sort promises no order for equal keys, so a tie restarts from the input order with the
    // exchange sort. That sort is not stable: keys B1, B2, A with B1 equal to B2 come out as A,
    // B2, B1.
    std::iota(order.begin(), order.end(), 0);
    for (std::size_t i = 0; i + 1 < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j)
        if (keys[order[j]] < keys[order[i]]) std::swap(order[i], order[j]);
  }
  std::vector<TFunctionListRow> sorted;
  sorted.reserve(n);
  // Rows move only once the order is settled; order holds each index once, so no row is moved from
  // twice.
  for (std::size_t i : order) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

namespace {
// The argument of a fetch call: trimmed, cut before "," and then before "，".
std::string fetchArgument(std::string_view arg) {
  arg = TrimBlanks(arg);
  arg = TrimBlanks(arg.substr(0, arg.find(',')));
  arg = TrimBlanks(arg.substr(0, arg.find("，")));
  return std::string(arg);
}
}  // namespace

void EvalNormalFunctions(TVekArray<TPlusOneFunctionData>& calls, uint8_t first, uint8_t last, uint8_t periodId,
                         const TReportEvalFunc& evalFun) {
  // A single month whose id is the month itself needs no range, and the call goes out as written.
  // Other periods get first and last added to it.
  const bool monthly = first == last && periodId == first;
  for (int32_t i = 0; i < calls.Count(); ++i) {
    TPlusOneFunctionData call = calls.GetItem(i);
    call.realFun = monthly ? call.fun : AddPeriodRange(call.fun, first, last);
    call.value = evalFun(call.realFun);
    // call is a copy, so realFun and value are lost unless it is stored back.
    calls.SetItem(i, call);
  }
}

// Empty and "0" results are left out: values 5, 0 and 8 for calls 1 to 3 give just items "1:5" and
// "3:8". An empty 1007 is still sent, as its number and a colon, so that the receiver can tell it
// was answered.
std::string FormatFunctionResults(TVekArray<TPlusOneFunctionData>& calls) {
  std::string out;
  calls.ForEach([&](int32_t, const TPlusOneFunctionData& call) {
    const bool emptyTaxId = call.value.empty() && GetFunctionId(call.fun) == 1007;
    if ((call.value.empty() || call.value == "0") && !emptyTaxId) return;
    if (!out.empty()) out += kCellFormulaSeparator;
    out += std::to_string(call.index) + ":" + call.value;
  });
  return out;
}

// Builds the list table's text: the anchor's source and field, a column for each usable formula,
// the normal calls' results and the account rows. A missing position or unsupported source throws,
// which ReportCalcEval turns into a message.
std::string BuildListFunctionData(TPlusTableFunctions& table, const std::vector<TAcCodeOverInfo>& codes, uint8_t first,
                                  uint8_t last, uint8_t periodId, const TReportEvalFunc& evalFun) {
  std::string scene = table.list_scene, field = table.list_field;
  if (scene.empty()) {
    // The anchor of a cell without list position: its "cs_" stays.
    const std::string inner = getPairText(table.fun_list_code, "(", ")", false);
    const auto pieces = split2(inner, ",", "，");
    scene = utf8LowerCase(stripQuotes(TrimBlanks(pieces[0])));
    field = pieces.size() > 1 ? stripQuotes(TrimBlanks(pieces[1])) : std::string();
  }
  if (scene != "ac_code") throw std::runtime_error("本地报表暂不支持列表数据源：" + scene);
  if (table.list_col <= 0 || table.list_row <= 0)
    throw std::runtime_error("报表模板缺少列表行列位置，请重新保存报表模板");

  TFunctionListData list;
  list.listfunction = table.fun_list_code;
  list.listCol = table.list_col;
  list.listRow = table.list_row;
  // The anchor's column comes first, matching the list field that ReportCalcFillAcCodeList puts
  // first in each row's mapData.
  list.colIndex.push_back(table.list_col);

  std::vector<std::string> formulas;
  table.fun_list.ForEach([&](int32_t, const std::string& entry) {
    int32_t column = 0;
    std::string_view formula = entry;
    if (startsWith(entry, "[lc=")) {
      const std::size_t close = entry.find(']');
      if (close != npos) {
        // "[lc=7]" has its bracket at 5 and gives column 7; "[lc=]" leaves 0, which is refused
        // below unless the formula is skipped.
        if (close >= 5) column = TextToInt32Def(std::string_view(entry).substr(4, close - 4), 0);
        formula = std::string_view(entry).substr(close + 1);
      }
    }
    if (GetFunctionId(formula) == 203) return;
    if (contains(formula, "$列表列值") && !contains(formula, "$列表取数") && !contains(formula, "$树列表取数")) return;
    // Tested after the two skips, so an entry that is not evaluated needs no column.
    if (column <= 0) throw std::runtime_error("报表模板缺少列表列号，请重新保存报表模板");
    formulas.emplace_back(formula);
    // formulas and colIndex must grow together: formula k belongs to colIndex[k + 1] and to
    // mapData[k + 1].
    list.colIndex.push_back(column);
  });

  table.fun_Normal.ForEach([&](int32_t, const TPlusOneFunctionData& call) {
    if (GetFunctionId(call.fun) == 204) return;
    // Two parallel lists, one name and one value per call. Unlike in FormatFunctionResults, empty
    // and zero values are kept.
    list.withoutmapFuntion.push_back(call.fun);
    list.withoutmapResult.push_back(call.value);
  });

  ReportCalcFillAcCodeList(list, codes, formulas, field, first, last, periodId, evalFun);
  return list.asString();
}

void ReportCalcFillAcCodeList(TFunctionListData& listData, const std::vector<TAcCodeOverInfo>& codes,
                              const std::vector<std::string>& formulas, std::string_view listField, uint8_t first,
                              uint8_t last, uint8_t periodId, const TReportEvalFunc& evalFun) {
  for (const TAcCodeOverInfo& account : codes) {
    // Holds the account by reference, so it must not outlive this turn of the loop.
    const TReportRowFieldGetter getter = [&account](std::string_view name) { return AcCodeListField(account, name); };
    TFunctionListRow& row = listData.rowData.emplace_back();
    row.id = account.base.id;
    row.client_sn = account.base.sn;
    row.listData = getter(listField);
    row.mapData.reserve(formulas.size() + 1);
    row.mapData.push_back(row.listData);
    for (const std::string& formula : formulas)
      row.mapData.push_back(ReplaceListFetchCalls(formula, getter, first, last, periodId, evalFun));
  }
  // Whole rows are moved, so the values stay with their account. An unknown list field makes all
  // keys empty, and the accounts then keep their given order.
  sortListRows(listData.rowData);
}

// Puts the account's fields in place of the fetch calls, then evaluates the outcome if it is a
// call. With code 1001, "$F($列表取数(code))" becomes "$F(1001)" before evalFun sees it.
std::string ReplaceListFetchCalls(std::string_view formula, const TReportRowFieldGetter& getter, uint8_t first,
                                  uint8_t last, uint8_t periodId, const TReportEvalFunc& evalFun) {
  std::string text(formula);
  for (std::string_view marker : {std::string_view("$列表取数("), std::string_view("$树列表取数(")}) {
    std::size_t from = 0;
    for (std::size_t hit; (hit = text.find(marker, from)) != npos;) {
      const std::size_t open = hit + marker.size() - 1;
      const std::size_t close = matchParen(text, open, TParens::AsciiOnly);
      if (close == npos) break;
      const std::string value = getter(fetchArgument(std::string_view(text).substr(open + 1, close - open - 1)));
      text.replace(hit, close + 1 - hit, value);
      // Skips the inserted value, so a field whose text looks like a fetch call is not expanded
      // again.
      from = hit + value.size();
    }
  }
  std::size_t next;
  // Text that does not begin with a call sign, such as a bare fetched title, is the cell's value
  // as it stands.
  if (text.empty() || !IsFunctionPrefix(at(text, 0, next))) return text;
  if (first != last || periodId != last) text = AddPeriodRange(text, first, last);
  return evalFun(text);
}

// Names match without regard to case or outer blanks. An unknown name gives empty text, not an
// error.
std::string AcCodeListField(const TAcCodeOverInfo& account, std::string_view fieldName) {
  const std::string name = asciiLowerCase(TrimBlanks(fieldName));
  if (name == "code") return account.base.code;
  if (name == "id") return std::to_string(account.base.id);
  if (name == "sn") return std::to_string(account.base.sn);
  if (name == "title" || name == "name") return account.base.title;
  if (name == "fx") return std::to_string(account.fx);
  return {};
}

void ReportCalcEval(TReportCalcResult& result, const TReportCalcRequest& request, const TReportEvalFunc& evalFun) {
  result = TReportCalcResult{};
  // Stays false when a virtual carry was requested, since nothing here performs one.
  result.carry_ok = !request.do_virtual_carry;
  if (!evalFun) {
    result.carry_msg = "ReportCalcEval 需要 EvalFun 回调（快照内建引擎尚未迁入）";
    return;
  }
  const uint8_t first = ReportPeriodFirstMonth(request.month_id);
  const uint8_t last = ReportPeriodLastMonth(request.month_id);
  // A first month of 0 marks an invalid month id, refused before anything is parsed.
  if (first == 0) {
    result.carry_msg = "非法 month_id";
    return;
  }
  TPlusTableFunctions table;
  TPlusTableFunctionsGuard guard(table);
  try {
    ParseCellFunctions(request.fun_info, table);
    EvalNormalFunctions(table.fun_Normal, first, last, request.month_id, evalFun);
    result.data = table.have_list_function
                      ? BuildListFunctionData(table, request.codes, first, last, request.month_id, evalFun)
                      : FormatFunctionResults(table.fun_Normal);
    result.ok = true;
  } catch (const std::exception& e) {
    result.ok = false;
    // Drops the text of a failed run, so a caller never gets data together with ok false.
    result.data.clear();
    result.carry_msg = e.what();
  } catch (...) {
    result.ok = false;
    result.data.clear();
    result.carry_msg = "ReportCalcEval 未知异常";
  }
}
