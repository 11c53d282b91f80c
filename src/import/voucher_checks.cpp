// Closing each voucher read from a sheet (sums, balance, date order, statistics) and, once
// all sheets are read, the numbering: per month or per year, duplicates and gaps reported,
// every period renumbered 1..n in date order.
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>

#include "import/excel_ac_parser.h"
#include "import/import_text.h"
#include "runtime/int_text.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace {

// Compared with the gap between two already rounded sums: a gap of 0.01 is an imbalance, while
// floating-point residue far below half a cent passes.
constexpr double kMoneyTolerance = 0.005;

// Vouchers of these kinds stay out of the choice of numbering mode and out of renumbering, so they
// keep the number read from the sheet.
bool isSpecial(const TExcelACVoucher& AVoucher) {
  return AVoucher.IsOpening || AVoucher.IsPeriodClose || AVoucher.IsYearCarry;
}

// (first, last) runs as "a-b" or "a", joined by "、".
std::string rangesText(const std::vector<std::pair<int64_t, int64_t>>& ARuns) {
  // The runs (1,3) and (5,5) give "1-3、5".
  std::string out;
  for (const auto& [first, last] : ARuns) {
    if (!out.empty()) out += "、";
    out += std::to_string(first);
    if (last != first) out += "-" + std::to_string(last);
  }
  return out;
}

}  // namespace

// ---- closing a voucher ----

void TExcelACParser::FinishVoucher(TExcelACVoucher& AVoucher, int32_t AIndex) {
  // Takes the caller's working copy, completes it and writes it back at AIndex. Its entries are
  // read as one block, EntryCount items from EntryFrom, so no other voucher's entries may be added
  // in between. Call it once per voucher: a second call would count the voucher twice in the month
  // statistics.
  double debit = 0, credit = 0;
  TExcelACEntry e;
  for (int32_t k = 0; k < AVoucher.EntryCount; ++k)
    if (FBook.Entries.TryGetItem(AVoucher.EntryFrom + k, e)) debit += e.Debit, credit += e.Credit;
  // Both sums are rounded before they are compared, so that residue from adding doubles, such as
  // 0.1 + 0.2 giving 0.30000000000000004, does not look like a difference.
  AVoucher.DebitSum = RoundImportMoney(debit, FBook.MoneyDecimals);
  AVoucher.CreditSum = RoundImportMoney(credit, FBook.MoneyDecimals);
  AVoucher.Balanced = std::fabs(AVoucher.DebitSum - AVoucher.CreditSum) <= kMoneyTolerance;
  // A refused amount has already left its line out of the sums, so an imbalance is then expected
  // and gets no message of its own; Balanced still stays false.
  if (!AVoucher.Balanced && !AVoucher.AmountRefused)
    FBook.AddError(AVoucher.SheetName, AVoucher.RowBegin, 0, AVoucher.RowEnd, aelError, 20,
                   FormatText("第%d行到%d行的凭证[%s]分录借贷方不平衡：借方=%s 贷方=%s", AVoucher.RowBegin, AVoucher.RowEnd,
                              AVoucher.NumberText, FloatToPlacesText(AVoucher.DebitSum, 2, true),
                              FloatToPlacesText(AVoucher.CreditSum, 2, true)));
  CheckVoucherOrder(AVoucher);
  // The default must be set before the voucher is stored and its word listed, because renumbering
  // later finds groups by matching listed words against the stored Word.
  if (TrimBlanks(AVoucher.Word).empty()) AVoucher.Word = "记";
  if (AIndex >= 0 && AIndex < FBook.Vouchers.Count()) FBook.Vouchers.SetItem(AIndex, AVoucher);
  AddYearMonthStat(AVoucher.DocDate);
  AddVoucherWord(AVoucher.Word, AVoucher.Number);
  AddPerson(AVoucher.Maker, "制单");
  AddPerson(AVoucher.Checker, "审核");
  AddPerson(AVoucher.Bookkeeper, "记账");
  AddPerson(AVoucher.Cashier, "出纳");
  AddPerson(AVoucher.Supervisor, "主管");
  // The first voucher that carries a unit name sets it for the whole book; later names do not
  // replace it.
  if (FBook.UnitName.empty() && !AVoucher.UnitName.empty()) FBook.UnitName = AVoucher.UnitName;
}

// Keeps the latest year and month met so far in reading order, with year 0 meaning none yet. A
// voucher that falls behind is reported but does not move the mark, so months 1, 3, 2, 3 give one
// error, for the 2. Undated vouchers are passed over.
void TExcelACParser::CheckVoucherOrder(const TExcelACVoucher& AVoucher) {
  if (AVoucher.DocDate <= 0) return;
  const TDateTimeParts d = DecodeDateTime(AVoucher.DocDate);
  const int32_t y = AVoucher.Year ? AVoucher.Year : d.year;
  const int32_t m = AVoucher.Month ? AVoucher.Month : d.month;
  if (FParseLastYear == 0) {
    FParseLastYear = uint16_t(y);
    FParseLastMonth = uint8_t(m);
  } else if (y < FParseLastYear) {
    FBook.AddError(AVoucher.SheetName, AVoucher.RowBegin, 0, AVoucher.RowEnd, aelError, 12,
                   FormatText("年度必须依次递增：上一年度%d，本凭证%d年(%s R%d)", FParseLastYear, y, AVoucher.SheetName,
                              AVoucher.RowBegin));
  } else if (y > FParseLastYear) {
    // A later year takes its month as it comes, even a lower one: December 2023 followed by
    // January 2024 is in order.
    FParseLastYear = uint16_t(y);
    FParseLastMonth = uint8_t(m);
  } else if (FParseLastMonth != 0 && m < FParseLastMonth) {
    FBook.AddError(AVoucher.SheetName, AVoucher.RowBegin, 0, AVoucher.RowEnd, aelError, 16,
                   FormatText("月份必须依次递增（%d年）：上一月份%d，本凭证月份%d（%s R%d）", y, FParseLastMonth, m,
                              AVoucher.SheetName, AVoucher.RowBegin));
  } else if (m > FParseLastMonth) {
    FParseLastMonth = uint8_t(m);
  }
}

// Keeps two summaries in step: one row per year in YearMonths, and the book's own year and month
// range, which holds a value only while all dated vouchers fall in a single year.
void TExcelACParser::AddYearMonthStat(TDateTime ADate) {
  if (ADate <= 0) return;
  const TDateTimeParts d = DecodeDateTime(ADate);
  const uint16_t y = uint16_t(d.year);
  const uint8_t m = uint8_t(d.month);
  // An empty list marks the first dated voucher, so this test has to run before the row for the
  // year is added below.
  if (FBook.YearMonths.Count() == 0) {
    FBook.Year = y;
    FBook.MinMonth = FBook.MaxMonth = m;
  } else if (FBook.Year != 0 && FBook.Year != y) {
    // Year 0 stands for more than one year. It is final: the list is no longer empty, and neither
    // of the other branches matches a zero year.
    FBook.Year = 0;
    FBook.MinMonth = FBook.MaxMonth = 0;
  } else if (FBook.Year == y) {
    if (FBook.MinMonth == 0 || m < FBook.MinMonth) FBook.MinMonth = m;
    if (m > FBook.MaxMonth) FBook.MaxMonth = m;
  }
  TExcelACYearMonthStat s;
  for (int32_t k = 0; k < FBook.YearMonths.Count(); ++k) {
    if (!FBook.YearMonths.TryGetItem(k, s) || s.Year != y) continue;
    if (s.MinMonth == 0 || m < s.MinMonth) s.MinMonth = m;
    if (m > s.MaxMonth) s.MaxMonth = m;
    ++s.VoucherCount;
    FBook.YearMonths.SetItem(k, s);
    return;
  }
  // The first voucher of a year opens its row with the same month at both ends and a count of 1.
  FBook.YearMonths.Add({y, m, m, 1});
}

// Keeps one row per trimmed word, in order of first appearance, with the highest number seen. That
// maximum is provisional, since CheckAndRenumberVouchers computes it again from the new numbers.
void TExcelACParser::AddVoucherWord(std::string_view AWord, int32_t ANumber) {
  std::string word(TrimBlanks(AWord));
  if (word.empty()) word = "记";
  TExcelACVoucherWord w;
  for (int32_t k = 0; k < FBook.VoucherWords.Count(); ++k) {
    if (!FBook.VoucherWords.TryGetItem(k, w) || w.Word != word) continue;
    if (ANumber > w.MaxNumber) {
      w.MaxNumber = ANumber;
      FBook.VoucherWords.SetItem(k, w);
    }
    return;
  }
  FBook.VoucherWords.Add({word, ANumber});
}

// A person is identified by name and role together, so someone who both makes and checks vouchers
// gets two rows. A text containing "未审核" says that nobody has checked the voucher and is not taken
// as a name.
void TExcelACParser::AddPerson(std::string_view AName, const std::string& ARole) {
  const std::string name(TrimBlanks(AName));
  if (name.empty() || containsText(name, "未审核")) return;
  TExcelACPerson p;
  for (int32_t k = 0; k < FBook.Persons.Count(); ++k)
    if (FBook.Persons.TryGetItem(k, p) && p.Name == name && p.Role == ARole) return;
  FBook.Persons.Add({name, ARole});
}

// ---- numbering ----

void TExcelACParser::DecideVoucherNoMode() {
  // True once some year has vouchers in at least two different months; without that there is
  // nothing to tell yearly numbering from monthly.
  bool spanning = false;
  TExcelACYearMonthStat s;
  for (int32_t k = 0; k < FBook.YearMonths.Count() && !spanning; ++k)
    spanning = FBook.YearMonths.TryGetItem(k, s) && s.MinMonth != 0 && s.MinMonth < s.MaxMonth;
  // One number of one word and year met in two months means numbers restart monthly.
  bool reuse = false;
  std::map<std::tuple<std::string, uint16_t, int32_t>, uint8_t> firstMonth;
  TExcelACVoucher v;
  for (int32_t k = 0; k < FBook.Vouchers.Count() && !reuse; ++k) {
    if (!FBook.Vouchers.TryGetItem(k, v) || isSpecial(v) || v.Number <= 0 || v.Month == 0) continue;
    // emplace leaves an existing entry alone, so at->second is the month where the number was
    // first met. The same number again in that month is a plain duplicate and no sign of a monthly
    // restart.
    const auto [at, fresh] = firstMonth.emplace(std::make_tuple(v.Word, v.Year, v.Number), v.Month);
    reuse = !fresh && at->second != v.Month;
  }
  // Numbers 1-50 in January and 51-90 in February give yearly numbering; 1-50 and then 1-40 give
  // monthly. A book whose years each cover one month also counts as monthly.
  FBook.VoucherNoMode = reuse ? avnByMonth : spanning ? avnByYear : avnByMonth;
  FBook.VoucherNoByMonth = FBook.VoucherNoMode == avnByMonth;
}

// Expects ascending numbers without repeats: 1, 2, 3, 7 gives "1-3、7". A repeated or out-of-order
// number simply starts a new run.
std::string TExcelACParser::FormatNumberRanges(const std::vector<int32_t>& ANumbers) {
  std::vector<std::pair<int64_t, int64_t>> runs;
  for (int32_t n : ANumbers) {
    if (!runs.empty() && n == runs.back().second + 1)
      runs.back().second = n;
    else
      runs.push_back({n, n});
  }
  return rangesText(runs);
}

void TExcelACParser::CheckNumberSequence(const std::string& AWord, uint16_t AYear, uint8_t AMonth,
                                         std::vector<int32_t> ANumbers) {
  // Vouchers without a usable number take part in neither check.
  ANumbers.erase(std::remove_if(ANumbers.begin(), ANumbers.end(), [](int32_t n) { return n <= 0; }), ANumbers.end());
  std::sort(ANumbers.begin(), ANumbers.end());
  // After sorting, equal numbers are neighbours, and each copy beyond the first gives one message:
  // 5, 5, 5 reports twice.
  for (size_t k = 1; k < ANumbers.size(); ++k)
    if (ANumbers[k] == ANumbers[k - 1])
      FBook.AddError("", 0, 0, 0, aelAuto, 40,
                     AMonth == 0 ? FormatText("凭证编号重复：字头%s 年%d 号%d", AWord, AYear, ANumbers[k])
                                 : FormatText("凭证编号重复：字头%s 年%d 月份%d 号%d", AWord, AYear, AMonth, ANumbers[k]));
  // The missing numbers as runs between neighbours: never one by one, since numbers that
  // join all digits of a text may be in the hundreds of millions.
  std::vector<std::pair<int64_t, int64_t>> gaps;
  // Starting from 0 makes numbers missing before the first one count as a gap: 3, 4, 7 gives 1-2
  // and 5-6. The 64-bit type keeps prev + 1 from overflowing at the largest 32-bit number.
  int64_t prev = 0;
  for (int32_t n : ANumbers) {
    if (n > prev + 1) gaps.push_back({prev + 1, int64_t(n) - 1});
    prev = n;
  }
  if (gaps.empty()) return;
  const std::string ranges = rangesText(gaps);
  FBook.AddError("", 0, 0, 0, aelAuto, 41,
                 AMonth == 0 ? FormatText("凭证编号断号：字头%s 年%d 缺号%s", AWord, AYear, ranges)
                             : FormatText("凭证编号断号：字头%s 年%d 月份%d 缺号%s", AWord, AYear, AMonth, ranges));
}

// Renumbers one group given by voucher indexes. Copies are sorted through an order list, so
// position k in group still belongs to AIndexes[k] when the results are written back; each index
// must therefore be readable.
void TExcelACParser::renumberVouchers(const std::string& AWord, uint16_t AYear, uint8_t AMonth,
                                      std::vector<int32_t> AIndexes) {
  if (AIndexes.empty()) return;
  std::vector<TExcelACVoucher> group;
  group.reserve(AIndexes.size());
  TExcelACVoucher v;
  for (int32_t i : AIndexes)
    if (FBook.Vouchers.TryGetItem(i, v)) group.push_back(v);
  std::vector<size_t> order(group.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const TExcelACVoucher &x = group[a], &y = group[b];
    // Vouchers of one date keep the order of their rows; the id decides between equal rows, which
    // can come from different sheets.
    return std::tie(x.DocDate, x.RowBegin, x.Id) < std::tie(y.DocDate, y.RowBegin, y.Id);
  });
  std::vector<int32_t> numbers;
  numbers.reserve(order.size());
  for (size_t k : order) numbers.push_back(group[k].Number);
  // The check needs the numbers as read, so it must come before the loop that overwrites them.
  CheckNumberSequence(AWord, AYear, AMonth, std::move(numbers));
  for (size_t k = 0; k < order.size(); ++k) {
    TExcelACVoucher& g = group[order[k]];
    g.Number = int32_t(k + 1);
    // The text is rebuilt along with the number, so the second voucher of word "记" becomes "记-2"
    // whatever the sheet said.
    g.NumberText = AWord + "-" + std::to_string(k + 1);
    FBook.Vouchers.SetItem(AIndexes[order[k]], g);
  }
}

// Collects a single group by scanning all vouchers, with the same selection rule as
// CheckAndRenumberVouchers; month 0 takes the whole year.
void TExcelACParser::RenumberGroup(const std::string& AWord, uint16_t AYear, uint8_t AMonth) {
  std::vector<int32_t> indexes;
  TExcelACVoucher v;
  for (int32_t k = 0; k < FBook.Vouchers.Count(); ++k)
    if (FBook.Vouchers.TryGetItem(k, v) && !isSpecial(v) && v.Word == AWord && v.Year == AYear &&
        (AMonth == 0 || v.Month == AMonth))
      indexes.push_back(k);
  renumberVouchers(AWord, AYear, AMonth, std::move(indexes));
}

void TExcelACParser::CheckAndRenumberVouchers() {
  if (FBook.Vouchers.Count() == 0) return;
  // The mode decides the grouping key below, so it must be settled first.
  DecideVoucherNoMode();
  const bool byMonth = FBook.VoucherNoMode == avnByMonth;
  std::vector<uint16_t> years;
  TExcelACYearMonthStat s;
  for (int32_t k = 0; k < FBook.YearMonths.Count(); ++k)
    if (FBook.YearMonths.TryGetItem(k, s) && s.Year != 0) years.push_back(s.Year);
  // Every eligible voucher goes to its (word, year, month or 0) group once.
  std::map<std::tuple<std::string, uint16_t, uint8_t>, std::vector<int32_t>> groups;
  TExcelACVoucher v;
  for (int32_t k = 0; k < FBook.Vouchers.Count(); ++k) {
    if (!FBook.Vouchers.TryGetItem(k, v)) continue;
    // Year 0 is left out of the list, so groups of vouchers without a year are not looked up below
    // and keep their numbers.
    if (v.Year != 0) years.push_back(v.Year);
    if (!isSpecial(v)) groups[{v.Word, v.Year, byMonth ? v.Month : uint8_t(0)}].push_back(k);
  }
  std::sort(years.begin(), years.end());
  years.erase(std::unique(years.begin(), years.end()), years.end());
  TExcelACVoucherWord w;
  for (int32_t k = 0; k < FBook.VoucherWords.Count(); ++k) {
    if (!FBook.VoucherWords.TryGetItem(k, w)) continue;
    for (uint16_t y : years)
      for (uint8_t m = byMonth ? 1 : 0; m <= (byMonth ? 12 : 0); ++m) {
        const auto g = groups.find({w.Word, y, m});
        if (g == groups.end()) continue;
        renumberVouchers(w.Word, y, m, std::move(g->second));
        groups.erase(g);  // a word listed twice renumbers its groups once
      }
  }
  // The maxima are taken over all vouchers, including the special and undated ones that kept their
  // old numbers.
  std::unordered_map<std::string, int32_t> maxByWord;
  for (int32_t k = 0; k < FBook.Vouchers.Count(); ++k)
    if (FBook.Vouchers.TryGetItem(k, v)) {
      int32_t& top = maxByWord.emplace(v.Word, 0).first->second;
      top = std::max(top, v.Number);
    }
  for (int32_t k = 0; k < FBook.VoucherWords.Count(); ++k)
    if (FBook.VoucherWords.TryGetItem(k, w)) {
      const auto top = maxByWord.find(w.Word);
      // A listed word that no stored voucher carries falls back to 0.
      w.MaxNumber = top == maxByWord.end() ? 0 : top->second;
      FBook.VoucherWords.SetItem(k, w);
    }
}
