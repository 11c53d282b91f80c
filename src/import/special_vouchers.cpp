// Vouchers that the new book must not take as business: the opening voucher (its lines
// become opening balances), the carry into the next year and the period-end closing of
// profit and loss; then the check that every line books on a leaf.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "import/excel_ac_parser.h"
#include "import/import_text.h"
#include "runtime/int_text.h"
#include "runtime/datetime.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace {

// Sorts the vouchers of a parsed workbook by memo wording, sheet name, month and account codes, so
// that opening, next-year carry and profit-and-loss closing vouchers are not taken as business.
// The memo tests feed memoHits, whose counts the detection methods weigh against the number of
// lines. Results go into shared state in FBook: flags on the vouchers, the opening balance rows
// and the message list. Opening detection has to run first, since the carry and closing passes
// skip the voucher it flagged. The leaf check comes last because it passes over vouchers flagged
// as carry or closing.
constexpr double kOpeningTolerance = 0.005;

// Word tests look at the trimmed text, ASCII case ignored.
std::string wordText(std::string_view AText) { return asciiLowerCase(TrimBlanks(AText)); }

}  // namespace

// The refusals come first because one memo can hold both kinds of wording: 上年结转转入下年 contains 上年结转,
// yet 转入下年 rules it out.
bool TExcelACParser::IsOpeningMemo(std::string_view AText) {
  const std::string t = wordText(AText);
  if (t.empty() || containsAnyText(t, {"结转本期", "结转本年利润", "结转下年", "转入下年"})) return false;
  return containsAnyText(t, {"上年结转", "结转上年", "上年度结转", "结转上年度", "期初余额", "年初余额", "上年余额",
                             "期初结转", "年初结转"});
}

// Narrower than IsOpeningMemo: wording about the prior year is required, so 期初余额 or 年初余额 gives
// false here. IsOpeningCandidate uses it to relax the test for the first voucher.
bool TExcelACParser::IsPriorYearCarryMemo(std::string_view AText) {
  const std::string t = wordText(AText);
  if (t.empty() || containsText(t, "结转下年")) return false;
  return containsAnyText(t, {"上年结转", "结转上年", "上年度结转", "结转上年度", "上年余额"});
}

// The second test lets other words stand between the two parts, as in 期初科目余额.
bool TExcelACParser::SheetNameLooksOpening(std::string_view AText) {
  const std::string t = wordText(AText);
  if (t.empty()) return false;
  return containsAnyText(t, {"期初余额", "年初余额", "上年结转", "期初数"}) ||
         (containsText(t, "期初") && containsText(t, "余额"));
}

// Asks IsOpeningMemo first, so a memo is never both an opening and a next-year carry. The last
// test takes 下年结转 within other text, but not when 上年 also appears.
bool TExcelACParser::IsNextYearCarryMemo(std::string_view AText) {
  const std::string t = wordText(AText);
  if (t.empty() || containsAnyText(t, {"结转本期", "结转本年利润"}) || IsOpeningMemo(t)) return false;
  return containsAnyText(t, {"结转下年", "转入下年", "结转至下年", "结转到下年"}) ||
         (containsText(t, "下年结转") && !containsText(t, "上年"));
}

bool TExcelACParser::SheetNameLooksYearCarry(std::string_view AText) {
  const std::string t = wordText(AText);
  if (t.empty()) return false;
  return containsAnyText(t, {"结转下年", "转入下年"}) || (containsText(t, "年度结转") && containsText(t, "下年"));
}

// Gives way to the two other kinds, so a memo counts for at most one of the three. Without a fixed
// phrase it needs 结转 together with 收入 or 费用: 结转主营业务收入 passes, 结转销售成本 does not. 结转制造费用 passes as
// well, so the wording alone can't settle a closing and the caller's account check has to agree.
bool TExcelACParser::IsPeriodCloseMemo(std::string_view AText) {
  const std::string t = wordText(AText);
  if (t.empty() || IsOpeningMemo(t) || IsNextYearCarryMemo(t)) return false;
  if (containsAnyText(t, {"损益结转", "结转损益", "结转本期损益", "结转本期收入", "结转本期成本", "结转本期费用",
                          "结转本期", "结转本年利润", "期末结转损益", "月末结转损益", "月末结转", "期末结转"}))
    return true;
  if (!containsText(t, "结转") || containsText(t, "下年")) return false;
  return containsText(t, "收入") || containsText(t, "费用");
}

// ---- the opening voucher ----

int32_t TExcelACParser::memoHits(const TExcelACVoucher& AVoucher, bool (*ATest)(std::string_view)) {
  // Counts the voucher's lines whose memo passes ATest. The lines are EntryCount entries of
  // FBook.Entries from EntryFrom on; one that can't be read counts as a miss, while the callers
  // still measure against the full EntryCount.
  int32_t hits = 0;
  TExcelACEntry e;
  for (int32_t i = AVoucher.EntryFrom; i < AVoucher.EntryFrom + AVoucher.EntryCount; ++i)
    if (FBook.Entries.TryGetItem(i, e) && ATest(e.Memo)) ++hits;
  return hits;
}

// Sets AMemoHits on every path, also for a false result. The evidence is tried in turn: a first
// voucher with prior-year wording, the sheet name, then the share of opening memos.
bool TExcelACParser::IsOpeningCandidate(const TExcelACVoucher& AVoucher, bool AIsFirst, int32_t& AMemoHits) {
  const int32_t n = AVoucher.EntryCount;
  AMemoHits = memoHits(AVoucher, IsOpeningMemo);
  if (n <= 0) return false;
  const int32_t carryHits = memoHits(AVoucher, IsPriorYearCarryMemo);
  // For the first voucher one prior-year memo is enough up to three lines. Above that, half the
  // lines must have prior-year wording or half must be opening memos: with 10 lines, one 上年结转 and
  // four 期初余额 make AMemoHits 5, and 2 * 5 >= 10 accepts it.
  if (AIsFirst && carryHits >= 1 && (n <= 3 || 2 * carryHits >= n || 2 * AMemoHits >= n)) return true;
  // An opening sheet name settles it either way: four or more lines without an opening memo return
  // false here and never reach the share tests.
  if (SheetNameLooksOpening(AVoucher.SheetName)) return AMemoHits >= 1 || n <= 3;
  if (AMemoHits <= 0) return false;
  if (n == 1) return true;
  // Half the lines, rounded up: 3 of 5, 2 of 4.
  if (AMemoHits < (n + 1) / 2) return false;
  // December, January, February and an unknown month 0 are content with that half. From March to
  // November four fifths are needed, so 8 of 10 pass and 7 of 10 fail (35 < 40).
  if (AVoucher.Month < 3 || AVoucher.Month > 11) return true;
  return 5 * AMemoHits >= 4 * n;
}

// Picks at most one opening voucher, flags it and folds its lines into balance rows. The stages
// build on each other: find the first voucher and the base year, choose the best candidate, then
// build the rows. The result fields are reset up front, so a return without a candidate leaves no
// balances from an earlier run.
void TExcelACParser::DetectAndBuildOpeningBalances() {
  auto log = [](const std::string& ALine) { WriteLog(ALine, kExcelACLog, kImportLogLevel); };
  log("[ExcelAC.Opening] DetectAndBuildOpeningBalances ENTER");
  FBook.HasOpeningBalance = false;
  FBook.OpeningVoucherId = 0;
  FBook.OpeningDebitSum = FBook.OpeningCreditSum = 0;
  // A book without an opening voucher counts as balanced.
  FBook.OpeningBalanced = true;
  FBook.OpeningBalances.Clear();
  if (FBook.Vouchers.Count() == 0) return log("[ExcelAC.Opening] EXIT no vouchers");

  int32_t firstIdx = -1;
  uint16_t baseYear = 0;
  TExcelACVoucher v;
  for (int32_t i = 0; i < FBook.Vouchers.Count(); ++i) {
    // Vouchers without lines take no part: they can neither be the first voucher nor set the base
    // year, which is the lowest year above 0.
    if (!FBook.Vouchers.TryGetItem(i, v) || v.EntryCount <= 0) continue;
    if (firstIdx < 0) firstIdx = i;
    if (v.Year > 0 && (baseYear == 0 || v.Year < baseYear)) baseYear = v.Year;
  }
  std::vector<int32_t> candidates;
  for (int32_t i = 0; i < FBook.Vouchers.Count(); ++i) {
    int32_t hits;
    if (!FBook.Vouchers.TryGetItem(i, v) || v.EntryCount <= 0 || !IsOpeningCandidate(v, i == firstIdx, hits)) continue;
    candidates.push_back(i);
    log(FormatText("[ExcelAC.Opening] CAND voucherIdx=%d id=%d year=%d month=%d first=%s sheet=%s memoHits=%d/%d "
                   "sheetOpen=%s",
                   i, v.Id, v.Year, v.Month, boolText(i == firstIdx), v.SheetName, hits, v.EntryCount,
                   boolText(SheetNameLooksOpening(v.SheetName))));
  }
  int32_t best = -1, bestHits = -1, bestMonth = 99;
  for (int32_t i : candidates) {
    FBook.Vouchers.TryGetItem(i, v);
    // An opening belongs to the base year. A candidate from a later year raises an error and drops
    // out of the choice, so with base year 2023 a 上年结转 voucher of 2024 never supplies balances. A
    // voucher with year 0 stays in.
    if (baseYear > 0 && v.Year > baseYear) {
      FBook.AddError(v.SheetName, v.RowBegin, 0, v.RowEnd, aelError, 45,
                     FormatText("跨年连续业务已产生（基准年%d），%d年不再需要电子版期初数据，但仍识别到期初类凭证或摘要（%s "
                                "R%d），请删除或改为业务摘要",
                                baseYear, v.Year, v.SheetName, v.RowBegin));
      continue;
    }
    const int32_t hits = memoHits(v, IsOpeningMemo);
    // The most opening memos win, and on equal counts the earlier month. With 4 hits in month 12
    // and 4 in month 1 the January voucher is taken, whichever is met first.
    if (best < 0 || hits > bestHits || (hits == bestHits && v.Month >= 1 && v.Month < bestMonth)) {
      best = i;
      bestHits = hits;
      // Month 0 is held as 1, so a later candidate with as many hits can't displace it just by
      // having a month.
      bestMonth = v.Month == 0 ? 1 : v.Month;
    }
  }
  if (best < 0) return log("[ExcelAC.Opening] EXIT no base-year opening voucher");

  FBook.Vouchers.TryGetItem(best, v);
  double debit = 0, credit = 0;
  TExcelACEntry e;
  TExcelACOpeningBalance row;
  int32_t ai;
  TExcelACAccount a;
  for (int32_t k = v.EntryFrom; k < v.EntryFrom + v.EntryCount; ++k) {
    if (!FBook.Entries.TryGetItem(k, e)) continue;
    debit += e.Debit;
    credit += e.Credit;
    // Read a only when known is true; otherwise it may still hold the account of an earlier line.
    const bool known = e.AccountId > 0 && FindAccountIndexById(e.AccountId, ai) && FBook.Accounts.TryGetItem(ai, a);
    std::string name(TrimBlanks(e.AccountName));
    if (name.empty() && known) name = a.Name;
    // The detail becomes part of the name unless the name already contains it: 应收账款 with detail
    // 甲公司 gives 应收账款-甲公司. This has to precede the search below, which compares the finished name.
    if (!e.DetailName.empty()) {
      if (name.empty())
        name = e.DetailName;
      else if (!containsText(name, e.DetailName))
        name += "-" + e.DetailName;
    }
    // Lines with an account id merge by id alone, whatever their names; lines without one need the
    // same code and name. The loop stops at the match, so row still holds the matched row when the
    // amounts are added.
    int32_t at = -1;
    for (int32_t r = 0; r < FBook.OpeningBalances.Count() && at < 0; ++r)
      if (FBook.OpeningBalances.TryGetItem(r, row) &&
          (e.AccountId > 0 ? row.AccountId == e.AccountId : row.AccountCode == e.AccountCode && row.AccountName == name))
        at = r;
    if (at >= 0) {
      row.Debit += e.Debit;
      row.Credit += e.Credit;
      // Signed balance with debit positive: 500 debit and 700 credit give -200.
      row.Balance = row.Debit - row.Credit;
      if (row.Memo.empty()) row.Memo = e.Memo;
      FBook.OpeningBalances.SetItem(at, row);
      continue;
    }
    // The search above may have left another account's data in row, so it is cleared before reuse.
    row.init();
    row.AccountId = e.AccountId;
    row.AccountCode = std::string(TrimBlanks(e.AccountCode));
    if (row.AccountCode.empty() && known) row.AccountCode = a.Code;
    row.AccountName = name;
    row.Debit = e.Debit;
    row.Credit = e.Credit;
    row.Balance = row.Debit - row.Credit;
    row.Memo = e.Memo;
    FBook.OpeningBalances.Add(row);
    log(FormatText("[ExcelAC.Opening] OB row id=%d code=%s name=%s debit=%s credit=%s detail=%s", row.AccountId,
                   row.AccountCode, row.AccountName, FloatToPlacesText(row.Debit, 2, true),
                   FloatToPlacesText(row.Credit, 2, true), e.DetailName));
  }
  // The lines are summed unrounded and each total is rounded once, so rounding differences of
  // single lines don't pile up.
  FBook.OpeningDebitSum = RoundImportMoney(debit, FBook.MoneyDecimals);
  FBook.OpeningCreditSum = RoundImportMoney(credit, FBook.MoneyDecimals);
  FBook.OpeningBalanced = std::fabs(FBook.OpeningDebitSum - FBook.OpeningCreditSum) <= kOpeningTolerance;
  // v still holds the best voucher. SetItem puts the flag into the book, where the later passes
  // and the submission look for it.
  v.IsOpening = true;
  FBook.Vouchers.SetItem(best, v);
  FBook.HasOpeningBalance = true;
  FBook.OpeningVoucherId = v.Id;
  FBook.AddError(v.SheetName, v.RowBegin, 0, v.RowEnd, aelAuto, 43,
                 "已识别首张凭证为期初数据（上年结转/期初余额等），已单独归集科目期初余额");
  const std::string debitText = FloatToPlacesText(FBook.OpeningDebitSum, 2, true);
  const std::string creditText = FloatToPlacesText(FBook.OpeningCreditSum, 2, true);
  // An unbalanced opening is reported as an error, but its rows and flag stay in the book.
  if (!FBook.OpeningBalanced)
    FBook.AddError(v.SheetName, v.RowBegin, 0, v.RowEnd, aelError, 44,
                   FormatText("期初余额借贷方不平衡：借方=%s 贷方=%s (%s R%d)", debitText, creditText, v.SheetName,
                              v.RowBegin));
  log(FormatText("[ExcelAC.Opening] DONE openingId=%d year=%d month=%d rows=%d balanced=%s debit=%s credit=%s cand=%d",
                 FBook.OpeningVoucherId, v.Year, v.Month, FBook.OpeningBalances.Count(), boolText(FBook.OpeningBalanced),
                 debitText, creditText, int32_t(candidates.size())));
}

// ---- carry and closing vouchers ----

void TExcelACParser::DetectAndSkipYearCarryVouchers() {
  WriteLog("[ExcelAC.YearCarry] DetectAndSkipYearCarryVouchers ENTER", kExcelACLog, kImportLogLevel);
  if (FBook.Vouchers.Count() == 0) return;
  TExcelACVoucher v;
  for (int32_t i = 0; i < FBook.Vouchers.Count(); ++i) {
    if (!FBook.Vouchers.TryGetItem(i, v) || v.EntryCount <= 0) continue;
    if (v.IsOpening || v.IsPeriodClose || v.IsYearCarry || v.Id == FBook.OpeningVoucherId) continue;
    const int32_t n = v.EntryCount, hits = memoHits(v, IsNextYearCarryMemo);
    bool carry;
    // A matching sheet name decides alone. Otherwise half the lines, rounded up, must have the
    // wording, which is enough in November, December or month 0. Other months need four fifths: 3
    // of 5 pass in December, but in June 15 < 20 fails.
    if (SheetNameLooksYearCarry(v.SheetName))
      carry = hits >= 1 || n <= 3;
    else if (hits <= 0)
      carry = false;
    else if (n == 1)
      carry = true;
    else if (hits < (n + 1) / 2)
      carry = false;
    else
      carry = v.Month < 1 || v.Month > 10 || 5 * hits >= 4 * n;
    if (!carry) continue;
    v.IsYearCarry = true;
    FBook.Vouchers.SetItem(i, v);
    WriteLog(FormatText("[ExcelAC.YearCarry] SKIP id=%d year=%d month=%d sheet=%s hits=%d/%d", v.Id, v.Year, v.Month,
                        v.SheetName, hits, n),
             kExcelACLog, kImportLogLevel);
    FBook.AddError(v.SheetName, v.RowBegin, 0, v.RowEnd, aelHint, 46,
                   FormatText("已识别跨年结转凭证（结转下年类 %d年 %s R%d），不提取（由系统自行结转），仅提醒", v.Year,
                              v.SheetName, v.RowBegin));
  }
  WriteLog("[ExcelAC.YearCarry] DONE", kExcelACLog, kImportLogLevel);
}

// Accepts the last seven days of the month: from the 25th with 31 days, from the 22nd with 28. A
// memo such as 月末结转 overrides the date. A missing date or year also gives true, which leaves the
// decision to the account and memo tests.
bool TExcelACParser::isNearPeriodEnd(const TExcelACVoucher& AVoucher) {
  if (AVoucher.Month == 0 || AVoucher.Month > 12) return false;
  TExcelACEntry e;
  for (int32_t i = AVoucher.EntryFrom; i < AVoucher.EntryFrom + AVoucher.EntryCount; ++i)
    if (FBook.Entries.TryGetItem(i, e) && containsAnyText(e.Memo, {"月末结转", "期末结转", "月度结转"})) return true;
  if (AVoucher.DocDate <= 0) return true;
  const TDateTimeParts parts = DecodeDateTime(AVoucher.DocDate);
  int year = parts.year;
  if (year == 0) year = AVoucher.Year;
  if (year == 0) return true;
  return parts.day >= std::max(DaysInMonth(year, AVoucher.Month) - 6, 1);
}

// True when every line's code starts with a profit-and-loss or equity head and both kinds occur.
// With heads 5 and 3, lines on 5001, 5602 and 3103 pass; one more line on 1002 makes it false. A
// line with no code, even through its account id, fails the voucher too.
bool TExcelACParser::isPnLEquityOnly(const TExcelACVoucher& AVoucher) {
  if (AVoucher.EntryCount < 2 || FPnLCodeHeads.empty() || FEquityCodeHeads.empty()) return false;
  bool pnl = false, equity = false;
  TExcelACEntry e;
  int32_t ai;
  TExcelACAccount a;
  for (int32_t i = AVoucher.EntryFrom; i < AVoucher.EntryFrom + AVoucher.EntryCount; ++i) {
    if (!FBook.Entries.TryGetItem(i, e)) return false;
    std::string code(TrimBlanks(e.AccountCode));
    if (code.empty() && e.AccountId > 0 && FindAccountIndexById(e.AccountId, ai) && FBook.Accounts.TryGetItem(ai, a))
      code = std::string(TrimBlanks(a.Code));
    if (code.empty()) return false;
    const bool p = FPnLCodeHeads.find(code.front()) != std::string::npos;
    const bool q = FEquityCodeHeads.find(code.front()) != std::string::npos;
    if (!p && !q) return false;
    pnl |= p;
    equity |= q;
  }
  return pnl && equity;
}

// Flags a voucher when period end, accounts and memos all agree, working on what the opening and
// carry passes left unflagged.
void TExcelACParser::DetectAndSkipPeriodCloseVouchers() {
  WriteLog("[ExcelAC.PeriodClose] DetectAndSkipPeriodCloseVouchers ENTER", kExcelACLog, kImportLogLevel);
  if (FBook.Vouchers.Count() == 0) return;
  // isPnLEquityOnly refuses every voucher while the heads are empty, so they have to be computed
  // before the loop.
  if (FPnLCodeHeads.empty()) ComputeAcClassHeads();
  TExcelACVoucher v;
  for (int32_t i = 0; i < FBook.Vouchers.Count(); ++i) {
    if (!FBook.Vouchers.TryGetItem(i, v) || v.IsOpening || v.IsPeriodClose || v.IsYearCarry ||
        v.Id == FBook.OpeningVoucherId)
      continue;
    const int32_t n = v.EntryCount;
    if (n < 2 || !isNearPeriodEnd(v) || !isPnLEquityOnly(v)) continue;
    const int32_t hits = memoHits(v, IsPeriodCloseMemo);
    // Up to three lines one closing memo is enough; above that half the lines, rounded up, so 3 of
    // 5.
    if (!((n > 3 && hits >= (n + 1) / 2) || (n <= 3 && hits >= 1))) continue;
    v.IsPeriodClose = true;
    FBook.Vouchers.SetItem(i, v);
    WriteLog(FormatText("[ExcelAC.PeriodClose] SKIP id=%d year=%d month=%d sheet=%s hits=%d/%d PnL=%s Eq=%s", v.Id,
                        v.Year, v.Month, v.SheetName, hits, n, FPnLCodeHeads, FEquityCodeHeads),
             kExcelACLog, kImportLogLevel);
    FBook.AddError(v.SheetName, v.RowBegin, 0, v.RowEnd, aelHint, 47,
                   FormatText("已识别期末损益结转凭证（%d年%d月 %s R%d），不提取（由系统自行结转），仅提醒", v.Year, v.Month,
                              v.SheetName, v.RowBegin));
  }
  WriteLog("[ExcelAC.PeriodClose] DONE", kExcelACLog, kImportLogLevel);
}

// ---- the leaf check ----

bool TExcelACParser::HasChildAccount(int32_t AId) {
  if (AId <= 0) return false;
  TExcelACAccount a;
  for (int32_t i = 0; i < FBook.Accounts.Count(); ++i)
    if (FBook.Accounts.TryGetItem(i, a) && a.ParentId == AId) return true;
  return false;
}

// Gathers the non-leaf accounts, then reports opening rows and voucher lines that book on one.
// Parents come from parent links, leaf flags and code prefixes, so one of these signs is enough.
void TExcelACParser::CheckLeafAccounts() {
  auto log = [](const std::string& ALine) { WriteLog(ALine, kExcelACLog, kImportLogLevel); };
  log(FormatText("[ExcelAC.Leaf] Analyze ENTER openingRows=%d vouchers=%d entries=%d accounts=%d",
                 FBook.OpeningBalances.Count(), FBook.Vouchers.Count(), FBook.Entries.Count(), FBook.Accounts.Count()));
  RecomputeLeafFlags();
  std::unordered_set<int32_t> ids;
  std::unordered_set<std::string> codes, reported;
  TExcelACAccount a;
  // Enters the account by id and by code, and writes IsLeaf back into FBook.Accounts, where the
  // submission reads it.
  auto mark = [&](int32_t AIndex) {
    TExcelACAccount m;
    if (!FBook.Accounts.TryGetItem(AIndex, m)) return;
    ids.insert(m.Id);
    if (const std::string_view c = TrimBlanks(m.Code); !c.empty()) codes.emplace(c);
    m.IsLeaf = false;
    FBook.Accounts.SetItem(AIndex, m);
  };
  // Codes sorted case-folded: an account is a parent when the next longer code starts with it.
  std::vector<std::pair<std::string, int32_t>> sorted;
  for (int32_t i = 0; i < FBook.Accounts.Count(); ++i) {
    if (!FBook.Accounts.TryGetItem(i, a)) continue;
    if (a.ParentId > 0) {
      int32_t p;
      if (FindAccountIndexById(a.ParentId, p)) mark(p);
      // The parent's code is noted even when its id leads to no account.
      if (const std::string_view c = TrimBlanks(a.ParentCode); !c.empty()) codes.emplace(c);
    }
    if (const std::string_view c = TrimBlanks(a.Code); !c.empty()) sorted.emplace_back(asciiLowerCase(c), i);
    if (!a.IsLeaf) mark(i);
  }
  // Sorting puts longer codes right behind the code they start with, so the inner loop can stop at
  // the first one that doesn't match.
  std::sort(sorted.begin(), sorted.end());
  for (size_t k = 0; k < sorted.size(); ++k) {
    const std::string& c = sorted[k].first;
    // Equal codes are passed over, since a duplicate is not a child. In 1001, 1001, 100101 both
    // copies of 1001 are marked; in 1001, 1002 neither is.
    for (size_t j = k + 1; j < sorted.size() && sorted[j].first.compare(0, c.size(), c) == 0; ++j)
      if (sorted[j].first != c) {
        mark(sorted[k].second);
        break;
      }
  }
  log(FormatText("[ExcelAC.Leaf] nonLeaf count id=%d code=%d", int32_t(ids.size()), int32_t(codes.size())));
  auto colOf = [&](const std::string& ASheet) {
    const auto it = FSheetAccountCols.find(ASheet);
    return it != FSheetAccountCols.end() ? it->second : FLayout.AccountCol();
  };

  // Fills code and name from the account found; true when the pair is not a leaf.
  auto notLeaf = [&](int32_t& AId, std::string& ACode, std::string& AName) {
    ACode = std::string(TrimBlanks(ACode));
    AName = std::string(TrimBlanks(AName));
    int32_t i;
    TExcelACAccount f;
    // An id that leads to no account falls back to the code, which then supplies the id. The
    // callers pass local copies, so the book keeps its own values.
    if (AId > 0 && FindAccountIndexById(AId, i) && FBook.Accounts.TryGetItem(i, f)) {
      if (ACode.empty()) ACode = f.Code;
      if (AName.empty()) AName = f.Name;
    } else if (FindAccountIndexByCode(ACode, i) && FBook.Accounts.TryGetItem(i, f)) {
      AId = f.Id;
      if (AName.empty()) AName = f.Name;
    }
    if (AId > 0 && ids.count(AId)) return true;
    if (codes.count(std::string(TrimBlanks(ACode)))) return true;
    return AId <= 0 && FindAccountIndexByCode(ACode, i) && FBook.Accounts.TryGetItem(i, f) && ids.count(f.Id) > 0;
  };
  TExcelACVoucher ov;
  bool haveOpening = false;
  // The loop stops at the match, so ov keeps the opening voucher, whose sheet and rows place the
  // balance errors.
  for (int32_t i = 0; i < FBook.Vouchers.Count() && !haveOpening; ++i)
    haveOpening = FBook.Vouchers.TryGetItem(i, ov) && ov.Id == FBook.OpeningVoucherId;
  const char* kOpeningText = "期初余额使用的会计科目不是末级科目：code=%s name=%s";
  if (FBook.HasOpeningBalance) {
    TExcelACOpeningBalance row;
    for (int32_t r = 0; r < FBook.OpeningBalances.Count(); ++r) {
      if (!FBook.OpeningBalances.TryGetItem(r, row)) continue;
      int32_t id = row.AccountId;
      std::string code = row.AccountCode, name = row.AccountName;
      // The OB key holds the code alone, and the opening voucher's lines use the same key further
      // down, so an account is reported once for the opening.
      if (!notLeaf(id, code, name) || !reported.insert("OB:" + code).second) continue;
      log(FormatText("[ExcelAC.Leaf] ERROR opening-bal code=%s name=%s id=%d", code, name, id));
      if (haveOpening) {
        FBook.AddError(ov.SheetName, ov.RowBegin, colOf(ov.SheetName), ov.RowEnd, aelError, 45,
                       FormatText(kOpeningText, code, name));
        NoteFailedAccount(code, name);
      }
    }
  }
  TExcelACVoucher v;
  TExcelACEntry e;
  for (int32_t i = 0; i < FBook.Vouchers.Count(); ++i) {
    if (!FBook.Vouchers.TryGetItem(i, v) || v.IsPeriodClose || v.IsYearCarry) continue;
    const bool opening = v.IsOpening || v.Id == FBook.OpeningVoucherId;
    for (int32_t k = v.EntryFrom; k < v.EntryFrom + v.EntryCount; ++k) {
      if (!FBook.Entries.TryGetItem(k, e)) continue;
      int32_t id = e.AccountId;
      std::string code = e.AccountCode, name = e.AccountName;
      if (!notLeaf(id, code, name)) continue;
      if (opening) {
        if (!reported.insert("OB:" + code).second) continue;
        log(FormatText("[ExcelAC.Leaf] ERROR opening-entry row=%d code=%s name=%s id=%d", e.SrcRow, code, name, id));
        FBook.AddError(v.SheetName, e.SrcRow, colOf(v.SheetName), e.SrcRow, aelError, 45,
                       FormatText(kOpeningText, code, name));
      } else {
        // Ordinary lines are keyed by voucher, source row and code, so a parent account is
        // reported again for another row that uses it.
        if (!reported.insert("E:" + std::to_string(v.Id) + ":" + std::to_string(e.SrcRow) + ":" + code).second) continue;
        log(FormatText("[ExcelAC.Leaf] ERROR entry v=%d row=%d code=%s name=%s id=%d", v.Id, e.SrcRow, code, name, id));
        FBook.AddError(v.SheetName, e.SrcRow, colOf(v.SheetName), e.SrcRow, aelError, 17,
                       FormatText("分录使用的会计科目不是末级科目：code=%s name=%s", code, name));
      }
      NoteFailedAccount(code, name);
    }
  }
  log(FormatText("[ExcelAC.Leaf] Analyze END mustFix=%d errors=%d", FBook.MustFixErrorCount, FBook.Errors.Count()));
}
