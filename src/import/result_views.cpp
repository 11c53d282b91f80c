// Read-only views of a parse: the message list (JSON, rows of markup, flat nodes), the
// voucher list, the opening balances and the summary the result page shows.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "import/excel_ac_parser.h"
#include "import/import_text.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"

using nlohmann::ordered_json;

namespace {

// Plain pointers suffice because levelTexts fills them with string literals, which live as long as
// the program.
struct TLevelTexts {
  const char* Json;
  const char* IdPrefix;
  const char* Class;
  const char* Label;
};

// An unlisted level is "unknown" in JSON but takes the hint's prefix, class and label, so the
// markup needs no fourth style.
TLevelTexts levelTexts(int32_t ALevel) {
  switch (ALevel) {
    case aelAuto: return {"auto", "auto", "info-auto", "自动纠正"};
    case aelHint: return {"hint", "hint", "info-hint", "提示"};
    case aelError: return {"error", "error", "info-error", "错误"};
    default: return {"unknown", "hint", "info-hint", "提示"};
  }
}

// Gives the day as 2023-03-05 and drops the time. Callers test DocDate > 0 first and leave the
// date out otherwise.
std::string dateText(TDateTime ADate) {
  const TDateTimeParts p = DecodeDateTime(ADate);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
  return buf;
}

// The voucher list, the counts and the business period all use this one test, so the figures shown
// agree with the vouchers listed. Opening vouchers are reported through the opening balance
// instead.
bool isOrdinary(const TExcelACVoucher& AVoucher) {
  return !AVoucher.IsOpening && !AVoucher.IsPeriodClose && !AVoucher.IsYearCarry;
}

// Packs year and month into one number that sorts by time: 2023 and 3 give 202303. A zero year or
// a month outside 1..12 gives 0, which foldPeriod takes as no period.
int32_t composePeriod(int32_t AYear, int32_t AMonth) {
  return AYear != 0 && AMonth >= 1 && AMonth <= 12 ? AYear * 100 + AMonth : 0;
}

// Widens the range AMin..AMax. Both start at 0, and a zero AMin means nothing has been folded yet,
// so the first period sets both ends. Folding 202303 and then 202301 leaves 202301 and 202303.
void foldPeriod(int32_t APeriod, int32_t& AMin, int32_t& AMax) {
  if (APeriod == 0) return;
  if (AMin == 0 || APeriod < AMin) AMin = APeriod;
  if (APeriod > AMax) AMax = APeriod;
}

void logHtml(const std::string& ALine) { WriteLog(ALine, kExcelACLog, kImportLogLevel); }

// The numbers the workbook gives its vouchers are not kept: every group is numbered 1..n again
// in date order, and the user is told before the book is built.
constexpr const char* kRenumberedText = "按日期重新编号，不沿用表中的凭证号";

}  // namespace

// Sheet1 with row 5, row end 8 and column 3 gives "Sheet1 R5-8 C3". Zero numbers are left out, and
// a row end equal to the row is not repeated. The text is raw, so whoever puts it in markup or
// JSON must escape it.
std::string TExcelACParser::MessageLocationText(const TExcelACParseError& AError) {
  std::string s = AError.Ref.SheetName;
  if (AError.Ref.Row > 0) {
    if (!s.empty()) s += " ";
    s += "R" + std::to_string(AError.Ref.Row);
    if (AError.Ref.RowEnd > 0 && AError.Ref.RowEnd != AError.Ref.Row) s += "-" + std::to_string(AError.Ref.RowEnd);
  }
  if (AError.Ref.Col > 0) s += " C" + std::to_string(AError.Ref.Col);
  return s;
}

// Puts the place before the message, or gives the message alone when it has no place. The result
// is not escaped; asErrorListNodesJson hands it to FlatNodeJson, which does that.
std::string TExcelACParser::LocatedMessageText(const TExcelACParseError& AError) {
  const std::string where = MessageLocationText(AError);
  return where.empty() ? AError.Message : where + " · " + AError.Message;
}

// The object is written by hand, so AText has to pass through JsonEscapeText or a quote in a sheet
// name would end the string early. Each node has level 1 and parent 0, which makes the result a
// flat list.
std::string TExcelACParser::FlatNodeJson(int32_t AId, std::string_view AText) {
  return "{\"id\":" + std::to_string(AId) + ",\"level\":1,\"parent_id\":0,\"text\":\"" + JsonEscapeText(AText) +
         "\",\"map_idx\":-1}";
}

// Messages come in the order they were added. A place that is empty or zero leaves its key out, so
// a reader must treat sheetName, row, col and rowEnd as optional.
std::string TExcelACParser::asErrorListJson() {
  ordered_json list = ordered_json::array();
  TExcelACParseError e;
  for (int32_t i = 0; i < FBook.Errors.Count(); ++i) {
    if (!FBook.Errors.TryGetItem(i, e)) continue;
    ordered_json o;
    o["level"] = levelTexts(e.Level).Json;
    o["levelCode"] = static_cast<int32_t>(e.Level);
    o["category"] = e.Category;
    o["message"] = e.Message;
    if (!e.Ref.SheetName.empty()) o["sheetName"] = e.Ref.SheetName;
    if (e.Ref.Row > 0) o["row"] = e.Ref.Row;
    if (e.Ref.Col > 0) o["col"] = e.Ref.Col;
    if (e.Ref.RowEnd > 0) o["rowEnd"] = e.Ref.RowEnd;
    list.push_back(std::move(o));
  }
  // By default dump throws on invalid UTF-8. With the replace handler a bad byte in a cell's text
  // becomes a replacement character and the rest of the list still goes out. The -1 keeps it on
  // one line and false leaves Chinese text unescaped.
  return list.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string TExcelACParser::asErrorListHtml() {
  logHtml(FormatText("[ExcelAC.Html] asErrorListHtml ENTER mustFix=%d errors=%d", FBook.MustFixErrorCount,
                     FBook.Errors.Count()));
  std::string s;
  // One counter per level, indexed by the level's value, so ids run separately: error_1, hint_1,
  // error_2. The array fits only while aelError is at most 3; a new level needs a larger array.
  int32_t numbers[4] = {0, 0, 0, 0};
  TExcelACParseError e;
  for (int32_t i = 0; i < FBook.Errors.Count(); ++i) {
    if (!FBook.Errors.TryGetItem(i, e)) continue;
    const TLevelTexts t = levelTexts(e.Level);
    // Unknown levels are numbered with the hints, whose prefix they share.
    const int32_t slot = e.Level <= aelError ? int32_t(e.Level) : int32_t(aelHint);
    const std::string where = MessageLocationText(e);
    // Message and place are escaped separately before they are joined, since both can carry text
    // from the workbook.
    std::string text = HtmlEscapeText(e.Message);
    if (!where.empty()) text = HtmlEscapeText(where) + " · " + text;
    s += std::string("<div id=\"") + t.IdPrefix + "_" + std::to_string(++numbers[slot]) +
         "\" class=\"info-row\"><div class=\"info-label " + t.Class + "\">" + t.Label +
         "</div><div class=\"info-text\">" + text + "</div></div>";
  }
  return s;
}

std::string TExcelACParser::asErrorListNodesJson() {
  std::string s = "[";
  TExcelACParseError e;
  int32_t n = 0;
  for (int32_t i = 0; i < FBook.Errors.Count(); ++i) {
    if (!FBook.Errors.TryGetItem(i, e)) continue;
    if (n) s += ",";
    // The id is raised only for an item that was read, so ids run 1, 2, 3 without gaps and the
    // comma test above also works when the first item is skipped.
    s += FlatNodeJson(++n, std::string("[") + levelTexts(e.Level).Label + "] " + LocatedMessageText(e));
  }
  return s + "]";
}

// Lists the ordinary vouchers, each with its entries nested inside. ordered_json keeps the keys in
// the order they are set here, where the plain json type would sort them by name.
std::string TExcelACParser::asVoucherListJson() {
  ordered_json list = ordered_json::array();
  TExcelACVoucher v;
  TExcelACEntry en;
  for (int32_t i = 0; i < FBook.Vouchers.Count(); ++i) {
    if (!FBook.Vouchers.TryGetItem(i, v) || !isOrdinary(v)) continue;
    ordered_json o;
    o["id"] = v.Id;
    o["word"] = v.Word;
    o["number"] = v.Number;
    o["numberText"] = v.NumberText;
    if (v.DocDate > 0) o["date"] = dateText(v.DocDate);
    o["year"] = v.Year;
    o["month"] = v.Month;
    o["attachCount"] = v.AttachCount;
    // The pointers refer to fields of v, so the table is built anew for each voucher and must not
    // outlive it. Names that are empty get no key.
    const std::pair<const char*, const std::string*> people[] = {
        {"unitName", &v.UnitName}, {"maker", &v.Maker},   {"checker", &v.Checker},
        {"bookkeeper", &v.Bookkeeper}, {"cashier", &v.Cashier}, {"supervisor", &v.Supervisor}};
    for (const auto& [key, value] : people)
      if (!value->empty()) o[key] = *value;
    o["debitSum"] = v.DebitSum;
    o["creditSum"] = v.CreditSum;
    o["balanced"] = v.Balanced;
    if (!v.SheetName.empty()) o["sheetName"] = v.SheetName;
    if (v.RowBegin > 0) o["rowBegin"] = v.RowBegin;
    if (v.RowEnd > 0) o["rowEnd"] = v.RowEnd;
    ordered_json entries = ordered_json::array();
    // A voucher does not hold its entries but a range in the book's shared list: EntryFrom 10 and
    // EntryCount 3 read positions 10, 11 and 12. Positions that are negative or cannot be read are
    // skipped, so entries may be fewer than EntryCount.
    for (int32_t k = v.EntryFrom; k < v.EntryFrom + v.EntryCount; ++k) {
      if (k < 0 || !FBook.Entries.TryGetItem(k, en)) continue;
      ordered_json x;
      x["id"] = en.Id;
      x["accountId"] = en.AccountId;
      x["accountCode"] = en.AccountCode;
      x["accountName"] = en.AccountName;
      if (!en.DetailName.empty()) x["detailName"] = en.DetailName;
      x["memo"] = en.Memo;
      if (!en.TickNo.empty()) x["tickNo"] = en.TickNo;
      x["debit"] = en.Debit;
      x["credit"] = en.Credit;
      if (en.SrcRow > 0) x["srcRow"] = en.SrcRow;
      entries.push_back(std::move(x));
    }
    o["entries"] = std::move(entries);
    list.push_back(std::move(o));
  }
  return list.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// The items array is present even without an opening balance; the answer is then hasOpeningBalance
// false with empty items. The sums come from the book as stored and are not added up again here.
std::string TExcelACParser::asOpeningBalanceJson() {
  ordered_json o;
  o["hasOpeningBalance"] = FBook.HasOpeningBalance;
  if (FBook.HasOpeningBalance) {
    TExcelACVoucher v;
    bool found = false;
    // The loop ends as soon as found is true, so v still holds the first opening voucher when its
    // date, sheet and year are read below.
    for (int32_t i = 0; i < FBook.Vouchers.Count() && !found; ++i) found = FBook.Vouchers.TryGetItem(i, v) && v.IsOpening;
    if (found) {
      if (v.DocDate > 0) o["date"] = dateText(v.DocDate);
      if (!v.SheetName.empty()) o["sheetName"] = v.SheetName;
      if (v.Year != 0) o["year"] = v.Year;
    }
    if (FBook.OpeningVoucherId > 0) o["voucherId"] = FBook.OpeningVoucherId;
    o["debitSum"] = FBook.OpeningDebitSum;
    o["creditSum"] = FBook.OpeningCreditSum;
    o["balanced"] = FBook.OpeningBalanced;
  }
  ordered_json items = ordered_json::array();
  TExcelACOpeningBalance b;
  for (int32_t i = 0; FBook.HasOpeningBalance && i < FBook.OpeningBalances.Count(); ++i) {
    if (!FBook.OpeningBalances.TryGetItem(i, b)) continue;
    ordered_json x;
    x["accountId"] = b.AccountId;
    x["accountCode"] = b.AccountCode;
    x["accountName"] = b.AccountName;
    x["debit"] = b.Debit;
    x["credit"] = b.Credit;
    x["balance"] = b.Balance;
    if (!b.Memo.empty()) x["memo"] = b.Memo;
    items.push_back(std::move(x));
  }
  o["items"] = std::move(items);
  return o.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Tries three sources in turn: the ordinary vouchers, the year and month statistics, then the
// book's own year and months. A later source is asked only when the earlier ones gave no period at
// all, so the sources are never mixed. If all fail the text is "-".
std::string TExcelACParser::BusinessPeriodText() {
  int32_t lo = 0, hi = 0;
  TExcelACVoucher v;
  for (int32_t i = 0; i < FBook.Vouchers.Count(); ++i) {
    if (!FBook.Vouchers.TryGetItem(i, v) || !isOrdinary(v)) continue;
    int32_t p = composePeriod(v.Year, v.Month);
    // The voucher's own year and month come first; its date stands in only when they do not make a
    // valid period.
    if (p == 0 && v.DocDate > 0) {
      const TDateTimeParts d = DecodeDateTime(v.DocDate);
      p = composePeriod(d.year, d.month);
    }
    foldPeriod(p, lo, hi);
  }
  if (lo == 0) {
    TExcelACYearMonthStat ym;
    for (int32_t i = 0; i < FBook.YearMonths.Count(); ++i) {
      if (!FBook.YearMonths.TryGetItem(i, ym)) continue;
      foldPeriod(composePeriod(ym.Year, ym.MinMonth), lo, hi);
      foldPeriod(composePeriod(ym.Year, ym.MaxMonth), lo, hi);
    }
  }
  if (lo == 0) {
    foldPeriod(composePeriod(FBook.Year, FBook.MinMonth), lo, hi);
    foldPeriod(composePeriod(FBook.Year, FBook.MaxMonth), lo, hi);
  }
  if (lo == 0) return "-";
  // Undoes composePeriod: 202303 / 100 is 2023 and 202303 % 100 is 3, giving "2023年3月". A range of
  // one month is printed once, not as a range.
  auto text = [](int32_t p) { return std::to_string(p / 100) + "年" + std::to_string(p % 100) + "月"; };
  return hi > lo ? text(lo) + "-" + text(hi) : text(lo);
}

// Counts everything from the book at each call, so it follows the book's present state. Both
// result views build on it, and "-" or a fixed word fills each text with no value, so no row stays
// blank. Texts are returned unescaped.
TExcelACParser::TResultSummary TExcelACParser::ResultSummary() {
  TResultSummary r;
  TExcelACVoucher v;
  for (int32_t i = 0; i < FBook.Vouchers.Count(); ++i)
    if (FBook.Vouchers.TryGetItem(i, v) && isOrdinary(v)) {
      ++r.VoucherCount;
      r.EntryCount += v.EntryCount;
    }
  TExcelACAccount a;
  // An account that is not from the template counts as new. Parse deletes such accounts before it
  // reads the voucher sheets again, so repeated parses do not add up.
  for (int32_t i = 0; i < FBook.Accounts.Count(); ++i)
    if (FBook.Accounts.TryGetItem(i, a) && !a.FromTemplate) ++r.NewAccountCount;
  TExcelACParseError e;
  for (int32_t i = 0; i < FBook.Errors.Count(); ++i) {
    if (!FBook.Errors.TryGetItem(i, e)) continue;
    if (e.Level == aelHint) ++r.HintCount;
    if (e.Level == aelAuto) ++r.AutoCount;
  }
  switch (FBook.SheetKind) {
    case askCardVoucher: r.Format = "卡片式电子凭证数据"; break;
    case askListVoucher: r.Format = "列表式电子凭证数据"; break;
    case askListBusiness: r.Format = "列表式业务数据"; break;
    default: r.Format = "未知格式";
  }
  r.Numbering = FBook.VoucherNoMode == avnByMonth ? "按月编码" : FBook.VoucherNoMode == avnByYear ? "按年编码" : "-";
  TExcelACVoucherWord w;
  for (int32_t i = 0; i < FBook.VoucherWords.Count(); ++i)
    if (FBook.VoucherWords.TryGetItem(i, w))
      r.Words += (r.Words.empty() ? "" : "、") + w.Word + "字(1-" + std::to_string(w.MaxNumber) + ")";
  if (r.Words.empty()) r.Words = "-";
  r.Opening = FBook.HasOpeningBalance ? "已识别 " + std::to_string(FBook.OpeningBalances.Count()) + "个科目" : "无";
  r.Unit = GetUnitName();
  if (r.Unit.empty()) r.Unit = "-";
  // A begin year from 2000 on with a valid month wins over the vouchers. Otherwise the first
  // opening voucher with a year decides, and its month is left out when zero, as in "2023年".
  if (FBeginYear >= 2000 && FBeginMonth >= 1 && FBeginMonth <= 12) {
    r.OpeningPeriod = std::to_string(FBeginYear) + "年" + std::to_string(FBeginMonth) + "月";
  } else {
    for (int32_t i = 0; i < FBook.Vouchers.Count(); ++i) {
      if (!FBook.Vouchers.TryGetItem(i, v) || !v.IsOpening || v.Year == 0) continue;
      r.OpeningPeriod = std::to_string(v.Year) + "年" + (v.Month ? std::to_string(v.Month) + "月" : "");
      break;
    }
    if (r.OpeningPeriod.empty()) r.OpeningPeriod = "-";
  }
  r.Period = BusinessPeriodText();
  return r;
}

// Gives the empty text while must-fix errors remain, so a caller has to check for that and show
// the error list instead.
std::string TExcelACParser::asParseResultHtml() {
  logHtml(FormatText("[ExcelAC.Html] asParseResultHtml HasMustFix=%s mustFix=%d errors=%d",
                     boolText(HasMustFixErrors()), FBook.MustFixErrorCount, FBook.Errors.Count()));
  if (HasMustFixErrors()) {
    logHtml("[ExcelAC.Html] asParseResultHtml EXIT empty (mustFix>0, host should show error html)");
    return {};
  }
  const TResultSummary r = ResultSummary();
  // AValue goes in as it stands. Values that can hold workbook text are escaped by the calls
  // below; the others are numbers or fixed words. A new row with cell text needs HtmlEscapeText
  // too.
  auto row = [](const char* ATitle, const std::string& AValue) {
    return std::string("<div class=\"result-row\"><div class=\"info-title\">") + ATitle +
           "</div><div class=\"info-text\">" + AValue + "</div></div>";
  };
  // Without ordinary vouchers the business period row says so, while the accounting year row still
  // shows r.Period, which may come from the book's statistics.
  const std::string periodRow = r.VoucherCount == 0 ? std::string("无业务凭证（建账起止期间=期初期间）") : r.Period;
  std::string s = "<div class=\"info-row\" style=\"text-align: center;\">解析完成，可以开始创建新账套</div>";
  s += row("数据格式：", r.Format);
  s += row("单位名称：", HtmlEscapeText(r.Unit));
  s += row("会计模板：", std::to_string(FAcModelID));
  s += row("期初期间：", HtmlEscapeText(r.OpeningPeriod));
  s += row("业务期间：", HtmlEscapeText(periodRow));
  s += row("会计年度：", HtmlEscapeText(r.Period));
  s += row("凭证编码：", r.Numbering);
  if (r.VoucherCount > 0) s += row("凭证编号：", kRenumberedText);
  s += row("凭证张数：", std::to_string(r.VoucherCount) + " 张");
  s += row("分录行数：", std::to_string(r.EntryCount) + " 行");
  s += row("凭证字：", HtmlEscapeText(r.Words));
  s += row("新增科目：", std::to_string(r.NewAccountCount) + " 个");
  s += row("期初余额：", r.Opening);
  s += row("提示/自动：", std::to_string(r.HintCount) + " / " + std::to_string(r.AutoCount));
  s += "<div class=\"info-row\"><div class=\"info-text\" style=\"color:#409EFF;\">请确认上述信息后提交建账</div></div>";
  return s;
}

// The same summary as flat nodes, without the rows for template, opening period and business
// period. While must-fix errors remain it gives "[]", which still parses as JSON, unlike the empty
// text of the markup view.
std::string TExcelACParser::asParseResultListJson() {
  if (HasMustFixErrors()) return "[]";
  const TResultSummary r = ResultSummary();
  const std::string texts[] = {
      "解析完成，可以开始创建新账套",
      "数据格式：" + r.Format,
      "单位名称：" + r.Unit,
      "会计年度：" + r.Period,
      "凭证编码：" + r.Numbering,
      r.VoucherCount > 0 ? std::string("凭证编号：") + kRenumberedText : std::string(),
      "凭证张数：" + std::to_string(r.VoucherCount) + " 张",
      "分录行数：" + std::to_string(r.EntryCount) + " 行",
      "凭证字：" + r.Words,
      "新增科目：" + std::to_string(r.NewAccountCount) + " 个",
      "期初余额：" + r.Opening,
      "提示/自动：" + std::to_string(r.HintCount) + " / " + std::to_string(r.AutoCount),
      "请确认上述信息后提交建账",
  };
  std::string s = "[";
  int32_t n = 0;
  for (const std::string& t : texts) {
    // An empty entry stands for the renumbering note when there are no vouchers. Skipping it
    // before n is raised keeps the ids consecutive.
    if (t.empty()) continue;
    // Separate statements: in one expression the order of reading n and ++n is unspecified.
    if (n) s += ',';
    s += FlatNodeJson(++n, t);
  }
  return s + "]";
}
