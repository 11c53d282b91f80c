// The parse result as one JSON data set per accounting year, written compactly in a fixed
// member order; files are replaced crash-safely.
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "import/excel_ac_parser.h"
#include "runtime/file_replace.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/number_text.h"

namespace {

// A compact writer that keeps members in the order they are written; a comma goes before
// every member but the first of its object or array.
class TYearJsonWriter {
 public:
  // Grows in place and is complete JSON only once each Open has had its Close.
  std::string Text;

  // The new flag covers the inner level only. An object inside an array therefore needs Key("")
  // first, which puts the comma on the outer level; without it two elements would run together.
  void Open(char ABracket) {
    Text += ABracket;
    FFirst.push_back(true);
  }
  void Close(char ABracket) {
    Text += ABracket;
    FFirst.pop_back();
  }
  // The key of the next member (or a bare array element with an empty key).
  void Key(std::string_view AKey) {
    // Reads the innermost flag, so at least one bracket must be open. After Open the flag is true
    // and no comma is written; every later key at that level gets one.
    if (!FFirst.back()) Text += ',';
    FFirst.back() = false;
    if (AKey.empty()) return;
    Text += '"';
    // The name goes out unescaped, unlike the values in Str, so it must be plain text without
    // quotes or backslashes.
    Text += AKey;
    Text += "\":";
  }
  void Str(std::string_view AKey, std::string_view AValue) {
    Key(AKey);
    Text += '"';
    Text += jsonEscapeText(AValue, jsc_named_slash);
    Text += '"';
  }
  void Int(std::string_view AKey, int64_t AValue) {
    Key(AKey);
    Text += std::to_string(AValue);
  }
  void Bool(std::string_view AKey, bool AValue) {
    Key(AKey);
    Text += AValue ? "true" : "false";
  }
  // Money: 15 significant digits, fixed notation from 0.00001 on.
  void Money(std::string_view AKey, double AValue) {
    Key(AKey);
    const std::string s = FloatToText15(AValue, 1E-5);
    Text += s.empty() ? "0" : s;  // NaN has no JSON form
  }
  // An empty value drops the whole member, so a reader must take a missing key as empty.
  void StrIf(std::string_view AKey, std::string_view AValue) {
    if (!AValue.empty()) Str(AKey, AValue);
  }
  void IntIf(std::string_view AKey, int64_t AValue) {
    if (AValue != 0) Int(AKey, AValue);
  }

 private:
  std::vector<bool> FFirst;
};

std::string DateText(TDateTime ADate) {
  const TDateTimeParts p = DecodeDateTime(ADate);
  return ZeroPadded(std::to_string(p.year), 4) + "-" + ZeroPadded(std::to_string(p.month), 2) + "-" +
         ZeroPadded(std::to_string(p.day), 2);
}

void WriteAccount(TYearJsonWriter& W, const TExcelACAccount& A) {
  W.Key("");
  W.Open('{');
  W.Int("id", A.Id);
  W.Str("code", A.Code);
  W.Str("name", A.Name);
  W.Int("parentId", A.ParentId);
  W.Str("parentCode", A.ParentCode);
  W.Int("level", A.Level);
  W.Bool("isLeaf", A.IsLeaf);
  W.Bool("fromTemplate", A.FromTemplate);
  W.IntIf("fx", A.Fx);
  W.IntIf("cashType", A.CashType);
  W.IntIf("cashFlow", A.CashFlow);
  W.Close('}');
}

void WriteOpening(TYearJsonWriter& W, const TExcelACOpeningBalance& O) {
  W.Key("");
  W.Open('{');
  W.Int("accountId", O.AccountId);
  W.Str("accountCode", O.AccountCode);
  W.Str("accountName", O.AccountName);
  W.Money("debit", O.Debit);
  W.Money("credit", O.Credit);
  W.Money("balance", O.Balance);
  W.StrIf("memo", O.Memo);
  W.Close('}');
}

void WriteEntry(TYearJsonWriter& W, const TExcelACEntry& E) {
  W.Key("");
  W.Open('{');
  W.Int("id", E.Id);
  W.Int("accountId", E.AccountId);
  W.Str("accountCode", E.AccountCode);
  W.Str("accountName", E.AccountName);
  W.StrIf("detailName", E.DetailName);
  W.Str("memo", E.Memo);
  W.StrIf("tickNo", E.TickNo);
  W.Money("debit", E.Debit);
  W.Money("credit", E.Credit);
  // Zero and negative rows are both left out, where IntIf would still write a negative one.
  if (E.SrcRow > 0) W.Int("srcRow", E.SrcRow);
  W.Close('}');
}

// A voucher holds no entries itself. EntryFrom and EntryCount mark its run in the shared list, so
// that list must keep its order for as long as the vouchers are used.
void WriteVoucher(TYearJsonWriter& W, const TExcelACVoucher& V, TVekArray<TExcelACEntry>& AEntries) {
  W.Key("");
  W.Open('{');
  W.Int("id", V.Id);
  W.Str("word", V.Word);
  W.Int("number", V.Number);
  W.Str("numberText", V.NumberText);
  // Without a positive date the member is missing altogether, and a reader has only the month to
  // go by.
  if (V.DocDate > 0) W.Str("date", DateText(V.DocDate));
  W.Int("month", V.Month);
  W.Int("attachCount", V.AttachCount);
  W.StrIf("maker", V.Maker);
  W.StrIf("checker", V.Checker);
  W.StrIf("bookkeeper", V.Bookkeeper);
  W.StrIf("cashier", V.Cashier);
  W.StrIf("supervisor", V.Supervisor);
  W.Money("debitSum", V.DebitSum);
  W.Money("creditSum", V.CreditSum);
  W.Bool("balanced", V.Balanced);
  W.StrIf("sheetName", V.SheetName);
  W.Key("entries");
  W.Open('[');
  TExcelACEntry e;
  for (int64_t k = 0; k < V.EntryCount; ++k) {
    // Added in 64 bits so that a large start plus k cannot overflow; the range check below then
    // makes the cast back to int32_t lossless.
    const int64_t i = int64_t(V.EntryFrom) + k;
    if (i < 0 || i >= AEntries.Count()) continue;
    if (AEntries.TryGetItem(int32_t(i), e)) WriteEntry(W, e);
  }
  W.Close(']');
  W.Close('}');
}

// The unit name made fit for a file name.
std::string DataSetBaseName(const std::string& AUnitName) {
  std::string s(TrimBlanks(AUnitName));
  // Each forbidden character is replaced one for one, so "A/B:C" becomes "A_B_C". Different unit
  // names can therefore end in the same file name.
  for (char& c : s)
    if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
  return s.empty() ? "excelac" : s;
}

}  // namespace

std::string TExcelACParser::BuildYearDataSetJson(uint16_t AYear) {
  // Empty text means there is no data set, and ExportDataSetByYear skips such a year.
  if (HasMustFixErrors() || AYear == 0) return {};
  TExcelACBook& B = FBook;  // read only; the lists read through non-const calls
  // Opening balances carry no year here, so it is taken from the first opening voucher. Without
  // one it stays 0, which never equals AYear, and the balances are left out.
  uint16_t openingYear = 0;
  TExcelACVoucher v;
  if (B.HasOpeningBalance)
    for (int32_t i = 0; i < B.Vouchers.Count(); ++i)
      if (B.Vouchers.TryGetItem(i, v) && v.IsOpening) {
        openingYear = v.Year;
        break;
      }

  TYearJsonWriter W;
  W.Open('{');
  W.Str("unitName", B.UnitName);
  W.Int("year", AYear);
  W.Str("accountCodeFormat", AccountCodeFormat());
  W.StrIf("accountNameSeparator", B.AccountNameSeparator);
  W.Str("voucherNoMode", B.VoucherNoMode == avnByMonth  ? "byMonth"
                         : B.VoucherNoMode == avnByYear ? "byYear"
                                                        : "unknown");
  TExcelACYearMonthStat ym;
  // Only the first match is written; without one the member is missing. The count is copied from
  // the stored statistics, not taken from the vouchers written below.
  for (int32_t i = 0; i < B.YearMonths.Count(); ++i)
    if (B.YearMonths.TryGetItem(i, ym) && ym.Year == AYear) {
      W.Key("yearStat");
      W.Open('{');
      W.Int("minMonth", ym.MinMonth);
      W.Int("maxMonth", ym.MaxMonth);
      W.Int("voucherCount", ym.VoucherCount);
      W.Close('}');
      break;
    }

  W.Key("accounts");
  W.Open('[');
  TExcelACAccount a;
  // The account list is not filtered by year, so each year's file carries the same accounts.
  for (int32_t i = 0; i < B.Accounts.Count(); ++i)
    if (B.Accounts.TryGetItem(i, a) && !a.FromTemplate) WriteAccount(W, a);
  W.Close(']');

  if (B.HasOpeningBalance && openingYear == AYear) {
    W.Key("openingBalances");
    W.Open('[');
    TExcelACOpeningBalance o;
    for (int32_t i = 0; i < B.OpeningBalances.Count(); ++i)
      if (B.OpeningBalances.TryGetItem(i, o)) WriteOpening(W, o);
    W.Close(']');
    W.Money("openingDebitSum", B.OpeningDebitSum);
    W.Money("openingCreditSum", B.OpeningCreditSum);
    W.Bool("openingBalanced", B.OpeningBalanced);
  }

  W.Key("vouchers");
  W.Open('[');
  // Opening, period-close and year-carry vouchers are skipped. A year that has nothing else still
  // gets its file, with an empty array.
  for (int32_t i = 0; i < B.Vouchers.Count(); ++i)
    if (B.Vouchers.TryGetItem(i, v) && !v.IsOpening && !v.IsPeriodClose && !v.IsYearCarry && v.Year == AYear)
      WriteVoucher(W, v, B.Entries);
  W.Close(']');
  W.Close('}');
  // A member of a local object is not moved implicitly on return, so the move saves copying the
  // whole text.
  return std::move(W.Text);
}

// Returns -1 when errors must be fixed first, 0 when there is no usable folder or no year,
// otherwise the number of files written.
int32_t TExcelACParser::ExportDataSetByYear(const std::string& ADir, std::vector<std::string>& AFiles) {
  AFiles.clear();
  if (HasMustFixErrors()) return -1;
  const std::string dir(TrimBlanks(ADir));
  std::error_code ec;
  // With the error code given, a failed check counts as no folder instead of throwing.
  if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return 0;

  std::vector<uint16_t> years;
  auto add = [&years](uint16_t AYear) {
    if (AYear != 0 && std::find(years.begin(), years.end(), AYear) == years.end()) years.push_back(AYear);
  };
  TExcelACYearMonthStat ym;
  for (int32_t i = 0; i < FBook.YearMonths.Count(); ++i)
    if (FBook.YearMonths.TryGetItem(i, ym)) add(ym.Year);
  TExcelACVoucher v;
  // Years come from both the statistics and the vouchers, so one known to only one of them is
  // exported too.
  for (int32_t i = 0; i < FBook.Vouchers.Count(); ++i)
    if (FBook.Vouchers.TryGetItem(i, v)) add(v.Year);
  if (years.empty()) return 0;
  std::sort(years.begin(), years.end());

  const std::string base = DataSetBaseName(FBook.UnitName);
  std::vector<std::string> written;
  for (uint16_t year : years) {
    const std::string json = BuildYearDataSetJson(year);
    if (json.empty()) continue;
    // A unit without a name gives, for example, "excelac_2024.json" for 2024.
    const std::string path = (std::filesystem::path(dir) / (base + "_" + std::to_string(year) + ".json")).string();
    // The three leading bytes are the UTF-8 byte order mark, so a reader must accept or skip it
    // before the opening brace.
    const std::string error = ReplaceFileDurably(path, "\xEF\xBB\xBF" + json, rfm_document);
    // One failed file ends the export. Files of earlier years stay on disk, but AFiles remains
    // empty because it is filled only after the loop.
    if (!error.empty()) throw std::runtime_error(path + ": " + error);
    written.push_back(path);
  }
  AFiles = std::move(written);
  return int32_t(AFiles.size());
}
