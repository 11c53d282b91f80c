// Voucher query texts: the entry-line conditions split from the rest, the grouped view, the
// book's year policy and the window of years and months a query covers.
#include "cache/cache_text.h"
#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

// Parses the voucher list's where text, a chain of conditions joined by "&", and derives from it
// what to query. Conditions are cut into field, operator and value once, in wherePieces; the
// splitter takes the memo and account conditions out, and the window reader takes the years and
// months. The window is then bounded by the year policy, which is rebuilt from the engine's
// settings on every call. For a query over several years, docQueryYearWindow comes first, and its
// four numbers are passed to docQueryWhereForYear to build the text for a single year.
constexpr const char* kDocQueryTextListChannel = "凭证列表查询";


// The pieces between every occurrence of the separator.
std::vector<std::string> cutAt(const std::string& text, const std::string& separator) {
  // The result has one more piece than there are separators, so it is never empty. The separator
  // must not be empty: the search would then stay on one spot and never end.
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(separator, from);
    if (at == std::string::npos) break;
    out.push_back(text.substr(from, at - from));
    from = at + separator.size();
  }
  out.push_back(text.substr(from));
  return out;
}

// Operators are found by substring, the longer ones first.
std::string operatorOf(const std::string& piece) {
  // ">=" contains ">", so testing ">" first would cut "month>=3" into "month" and "=3".
  for (const char* op : {">=", "<=", ">", "<"})
    if (piece.find(op) != std::string::npos) return op;
  return "=";
}

// One condition of a where text; ok when the piece cuts into exactly field and value.
struct TWherePiece {
  std::string text;  // trimmed piece
  std::string op;
  std::string field;  // trimmed, lower case
  std::string value;  // trimmed
  // While this is false, field and value stay empty and only text may be used.
  bool ok = false;
};

std::vector<TWherePiece> wherePieces(const std::string& where) {
  std::vector<TWherePiece> out;
  for (const std::string& raw : splitPlainText(where, '&')) {
    TWherePiece p;
    p.text = TrimmedText(raw);
    // Doubled, leading or trailing "&" leave blank pieces, which are not conditions.
    if (p.text.empty()) continue;
    p.op = operatorOf(p.text);
    const std::vector<std::string> parts = cutAt(p.text, p.op);
    if (parts.size() == 2) {
      p.ok = true;
      p.field = utf8LowerCase(TrimBlanks(parts[0]));
      p.value = TrimmedText(parts[1]);
    }
    out.push_back(std::move(p));
  }
  return out;
}

bool isMemoField(const std::string& f) { return f == "memo" || f == "docquery_memo"; }
bool isCodeField(const std::string& f) { return f == "code_id" || f == "ac_code_id" || f == "docquery_code"; }

}  // namespace

// Overwrites the caller's record completely and returns that same record. Years below 2000 count
// as not set.
TDocumentQueryYearPolicy& TCashDataViews::resolveDocumentQueryYearPolicy(TDocumentQueryYearPolicy& result) {
  result = TDocumentQueryYearPolicy();
  auto setting = [&](const char* key) {
    const std::string text = TrimmedText(FEngine.configValue(key, ""));
    // A missing or unreadable setting both give 10, while a readable 0 or negative number is
    // raised to 1 below.
    return text.empty() ? 10 : TextToInt32Def(text, 10);
  };
  result.hard_cap = std::max(setting("ac_query_year_span_cap"), 1);
  // The cap must be settled first, since it bounds the span: a span of 25 with no cap set gives
  // 10.
  result.max_span_years = std::min(std::max(setting("ac_query_year_span"), 1), result.hard_cap);
  const std::string enable = utf8LowerCase(TrimBlanks(FEngine.configValue("ac_query_year_span_enable", "")));
  result.span_enabled = !(enable == "0" || enable == "false" || enable == "off" || enable == "no");
  result.begin_year = FEngine.ShopWord("begin_year");
  result.work_year = FEngine.ShopWord("work_year");
  // The work year has to be final before the begin year, which falls back to it and may not lie
  // after it.
  if (result.work_year < 2000) result.work_year = FEngine.UserWord("cur_year");
  if (result.begin_year < 2000) result.begin_year = result.work_year;
  if (result.work_year >= 2000 && result.work_year < result.begin_year) result.begin_year = result.work_year;
  result.allow_min_year = result.begin_year;
  result.allow_max_year = result.work_year;
  return result;
}

// Returns true when the query needs entry lines: a memo condition is present, even with an empty
// value, or at least one account id is positive. With "year=2024&month>=3&memo=rent&status=0" rest
// becomes "month>=3", memo "rent", and the result is true. The outputs are cleared before where is
// read, so none of them may be the same string as where.
bool TCashDataViews::splitDocQueryWhere(const std::string& where, std::string& rest, std::string& memo,
                                        std::string& codeText) {
  rest.clear();
  memo.clear();
  codeText.clear();
  bool fenlu = false;
  if (where.empty()) return false;
  std::vector<std::string> kept;
  for (const TWherePiece& p : wherePieces(where)) {
    if (!p.ok) {
      // A piece that did not cut cleanly is passed on unchanged rather than lost.
      kept.push_back(p.text);
      continue;
    }
    if (isMemoField(p.field)) {
      memo = p.value;
      fenlu = true;
    } else if (isCodeField(p.field)) {
      codeText = p.value;
      // The separators are unified on a copy; codeText keeps the value as it was written. A list
      // without a positive id leaves the result alone, yet the condition is still taken out of
      // rest.
      std::string items = p.value;
      for (char& c : items)
        if (c == ';' || c == '|') c = ',';
      for (const std::string& item : splitPlainText(items, ','))
        if (TextToInt32Def(TrimBlanks(item), 0) > 0) fenlu = true;
    } else if (p.field == "document_pzzid" || p.field == "status") {
      // Zero or an unreadable number means no filter, so the condition is dropped.
      if (TextToInt32Def(p.value, 0) > 0) kept.push_back(p.text);
    } else if (p.field == "year_begin" || p.field == "year_end" || p.field == "year" || p.field == "document_view") {
      // never passed on
    } else {
      kept.push_back(p.text);
    }
  }
  for (size_t i = 0; i < kept.size(); ++i) rest += (i ? "&" : "") + kept[i];
  return fenlu;
}

bool TCashDataViews::docQueryWhereHasFenlu(const std::string& where) {
  std::string rest, memo, code;
  return splitDocQueryWhere(where, rest, memo, code);
}

bool TCashDataViews::documentQueryIsGrouped(const std::string& where) {
  // The whole piece is compared, ignoring ASCII case, so blanks around "=" prevent a match.
  for (const std::string& piece : splitPlainText(where, '&'))
    if (asciiSameText(TrimBlanks(piece), "document_view=group")) return true;
  return false;
}

bool TCashDataViews::documentQueryIsFenlu(const std::string& where) {
  return documentQueryIsGrouped(where) || docQueryWhereHasFenlu(where);
}

bool TCashDataViews::documentListExportBusy() {
  // A query parked for other years counts as busy too. The two flags are read one after the other,
  // not as one snapshot.
  return FDocQueryList.FDocQueryUiBusy.load() || FDocQueryResume.FDocQueryResumeKind.load() != 0;
}

void TCashDataViews::queryDocumentListForExport(const std::string& where, bool fenlu,
                                                const TGetCashDataPro& callback) {
  std::string limit = "200000";
  if (documentQueryIsGrouped(where)) {
    // For the grouped view the caller's flag is overruled by the conditions themselves, so a
    // grouped query without memo or account goes to the main query.
    fenlu = docQueryWhereHasFenlu(where);
    // The largest int32 value, in effect no row limit.
    limit = "2147483647";
  }
  FEngine.pushCashCommand(fenlu ? cdct_queryDocumentFenlu : cdct_queryDocumentMain, {where, "1", limit, "0"},
                          callback);
}

// Fills the window and returns the policy it was bounded by. With allowed years 2012 to 2024 and a
// span of 10, "year>=2010&year<=2030" is first clamped to 2012..2024 and then cut to 2012..2021.
TDocumentQueryYearPolicy TCashDataViews::docQueryYearWindow(const std::string& where, int32_t& yb, int32_t& ye,
                                                            int32_t& mb, int32_t& me) {
  TDocumentQueryYearPolicy policy;
  resolveDocumentQueryYearPolicy(policy);
  yb = 0;
  ye = 0;
  mb = 1;
  me = 12;
  for (const TWherePiece& p : wherePieces(where)) {
    if (!p.ok) continue;
    // An unreadable number keeps the value held so far.
    auto read = [&](int32_t& var) { var = TextToInt32Def(p.value, var); };
    if (p.field == "year_begin" || (p.field == "year" && p.op == ">=")) {
      read(yb);
    } else if (p.field == "year_end" || (p.field == "year" && p.op == "<=")) {
      read(ye);
    } else if (p.field == "year" && p.op == "=") {
      read(yb);
      ye = yb;
    } else if (p.field == "month" && p.op == ">=") {
      read(mb);
    } else if (p.field == "month" && p.op == "<=") {
      read(me);
    } else if (p.field == "month" && p.op == "=") {
      read(mb);
      me = mb;
    }
  }
  // A single given end stands for both; with neither given, the work year is used.
  if (yb <= 0) yb = ye;
  if (ye <= 0) ye = yb;
  if (yb <= 0 || ye <= 0) yb = ye = policy.work_year;
  if (policy.allow_min_year >= 2000) {
    // Both ends are clamped, so a window wholly outside the allowed years shrinks to the nearest
    // allowed year instead of becoming empty.
    yb = std::max(yb, policy.allow_min_year);
    ye = std::max(ye, policy.allow_min_year);
  }
  if (policy.allow_max_year >= 2000) {
    yb = std::min(yb, policy.allow_max_year);
    ye = std::min(ye, policy.allow_max_year);
  }
  if (ye < yb) std::swap(yb, ye);
  // Needs yb <= ye, hence the swap before it. The first year is kept and the later ones are cut;
  // the 64-bit difference cannot overflow.
  if (policy.max_span_years >= 1 && int64_t(ye) - yb + 1 > policy.max_span_years) ye = yb + policy.max_span_years - 1;
  if (mb <= 0) mb = 1;
  if (me > 12) me = 12;
  if (mb > me) std::swap(mb, me);
  WriteLog("doc year window yb=" + IntText(yb) + " ye=" + IntText(ye) + " mb=" + IntText(mb) + " me=" + IntText(me) +
               " n=" + IntText(policy.max_span_years) + " work=" + IntText(policy.work_year),
           kDocQueryTextListChannel, 2);
  return policy;
}

// The month limits apply only to the edge years. For 2022..2024 with months 4 and 9, 2022 gets
// 4..12, 2023 gets 1..12 and 2024 gets 1..9. The year is expected to lie within yb..ye; one
// outside gets all twelve months.
void TCashDataViews::docQueryMonthRangeOfYear(int32_t year, int32_t yb, int32_t ye, int32_t mb, int32_t me,
                                              int32_t& firstMonth, int32_t& lastMonth) {
  firstMonth = 1;
  lastMonth = 12;
  if (year == yb) firstMonth = mb;
  if (year == ye) lastMonth = me;
  if (firstMonth <= 0) firstMonth = 1;
  if (lastMonth > 12) lastMonth = 12;
  if (lastMonth < firstMonth) {
    // An empty range is always reported as 1..0, so callers can test last >= first.
    firstMonth = 1;
    lastMonth = 0;
  }
}

// Replaces the window's month conditions with the range valid in this one year.
// "year>=2022&year<=2024&month>=4&status=2" gives "status=2&month>=4&month<=12" for 2022 and
// "status=2&month>=1&month<=12" for 2023. The splitter removes year, memo and account conditions,
// so the caller must carry those separately.
std::string TCashDataViews::docQueryWhereForYear(const std::string& where, int32_t year, int32_t yb, int32_t ye,
                                                 int32_t mb, int32_t me) {
  std::string rest, memo, code;
  splitDocQueryWhere(where, rest, memo, code);
  std::string result;
  for (const std::string& raw : splitPlainText(rest, '&')) {
    const std::string piece = TrimmedText(raw);
    if (piece.empty() || piece.starts_with("month>=") || piece.starts_with("month<=") || piece.starts_with("month="))
      continue;
    result += (result.empty() ? "" : "&") + piece;
  }
  int32_t first = 0, last = 0;
  docQueryMonthRangeOfYear(year, yb, ye, mb, me, first, last);
  // For an empty range no month condition is added.
  if (first > 0 && last >= first)
    result += (result.empty() ? "" : "&") + std::string("month>=") + IntText(first) + "&month<=" + IntText(last);
  return result;
}
