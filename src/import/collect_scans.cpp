// The passes over the selected sheets that run before any voucher is built: the list
// pre-scan that lets the code analysis see every list row, and the collection that lists
// the accounts the chart lacks.
#include <cmath>

#include "import/excel_ac_parser.h"
#include "import/import_text.h"
#include "runtime/app_flags.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"

namespace {

bool isZeroMoney(double AValue) { return std::fabs(AValue) <= 0.005; }

}  // namespace

// Sheet names win over sheet indexes, and when both are blank the whole workbook is taken. An
// index text that is not blank but yields no index selects nothing. The passes read the active
// sheet, so each sheet is activated before they run; with both flags set, a sheet is collected
// before it is pre-scanned.
void TExcelACParser::ForEachSelectedSheet(bool ACollect, bool APrescan) {
  const std::vector<std::string> names = SplitSheetNames(FParserSheetNames);
  std::vector<int32_t> indexes;
  int32_t total;
  if (!names.empty()) {
    total = int32_t(names.size());
  } else if (!TrimBlanks(FParserSheetIndex).empty()) {
    indexes = SplitSheetIndexes(FParserSheetIndex);
    total = int32_t(indexes.size());
  } else {
    total = FXlsx.SheetCount();
    for (int32_t i = 0; i < total; ++i) indexes.push_back(i);
  }
  const size_t count = names.empty() ? indexes.size() : names.size();
  int32_t done = 0;
  for (size_t k = 0; k < count; ++k) {
    if (Stopping()) return;
    const int32_t index = names.empty() ? indexes[k] : FindSheetIndexByName(names[k]);
    // A sheet that cannot be activated is passed over without raising done, so with three names
    // and one refused the progress ends at 2/3.
    if (!SetActiveSheet(index)) continue;
    ++done;
    ReportProgress("collect_sheet", done, total, FormatText("核对科目%d/%d", done, total), true);
    if (ACollect) CollectSheet();
    if (APrescan) PrescanSheet();
  }
}

void TExcelACParser::PrescanSheet() {
  DetectLayout();
  // FLayout is shared by the passes, so it is read after DetectLayout has run for this sheet.
  if (FLayout.Kind != askListVoucher) return;
  PrepareListSheet();
  PrescanListSheet();
}

// Applies the same row filters as CollectListSheet and notes the rows with the same arguments, but
// neither counts them nor collects accounts. The filters have to stay alike, or the code analysis
// would see other rows than the collection does.
void TExcelACParser::PrescanListSheet() {
  for (int32_t r = FLayout.ListDataStartRow, last = SheetMaxRow(); r <= last; ++r) {
    if (Stopping()) return;
    if (IsEmptyRow(r)) continue;
    const std::string memo = FLayout.ColMemo >= 1 ? CellText(r, FLayout.ColMemo) : std::string();
    if (IsPeriodCloseMemo(memo) || IsNextYearCarryMemo(memo)) continue;
    std::string code, name, detail, aux, path;
    double debit, credit;
    ReadRowAccountMoney(r, FLayout, code, name, detail, debit, credit);
    // A row matters when it has some account text and at least one side that is not zero. A row
    // with a name, debit 0.004 and credit 0 is left out.
    if ((code.empty() && name.empty() && detail.empty()) || (isZeroMoney(debit) && isZeroMoney(credit))) continue;
    // The fields are read a second time because ReadRowAccountMoney keeps the auxiliary text and
    // the path to itself.
    ReadListAccountFields(r, FLayout, code, name, detail, aux, path);
    NoteListCodeRow(code, aux, path, memo, ListAccountDisplayText(code, name, detail, path));
  }
}

void TExcelACParser::CollectSheet() {
  DetectLayout();
  // The sheet name alone is enough to raise this flag, even when the detected kind leads to no
  // collection below.
  if (FLayout.Kind == askBeginSheet || SheetNameLooksOpening(FActiveSheetName)) FCollectSawBeginSheet = true;
  if (FLayout.Kind == askListVoucher) PrepareListSheet();
  switch (FLayout.Kind) {
    case askCardVoucher: CollectCardSheet(); break;
    case askListVoucher: CollectListSheet(); break;
    case askBeginSheet: CollectBeginRows(); break;
    default: break;
  }
}

void TExcelACParser::CollectCardSheet() {
  // Starts at row 1 rather than below a header, so titles, headers, totals and signer rows are
  // filtered out wherever they stand.
  for (int32_t r = 1, last = SheetMaxRow(); r <= last; ++r) {
    if (Stopping()) return;
    if (IsEmptyRow(r) || IsCardTitleText(CellText(r, 1)) || IsEntryHeaderRow(r) || IsTotalRow(r) || IsSignerRow(r))
      continue;
    // Without a memo column the first column serves as memo, both for the closing tests and for
    // the collected account.
    const std::string memo = FLayout.ColMemo > 0 ? CellText(r, FLayout.ColMemo) : CellText(r, 1);
    if (IsPeriodCloseMemo(memo) || IsNextYearCarryMemo(memo)) continue;
    std::string code, name, detail;
    double debit, credit;
    ReadRowAccountMoney(r, FLayout, code, name, detail, debit, credit);
    if ((code.empty() && name.empty() && detail.empty()) || (isZeroMoney(debit) && isZeroMoney(credit))) continue;
    ++FCollectScanRows;
    CollectRowAccount(code, name, detail, debit, credit, memo, 0);
  }
}

void TExcelACParser::CollectListSheet() {
  const int32_t last = SheetMaxRow();
  WriteLog(FormatText("[ExcelAC.Collect] list sheet=%s header=%d start=%d colAcc=%d colName=%d colDetail=%d maxRow=%d "
                      "NameSep=%s colDocNo=%d colAux=%d",
                      FActiveSheetName, FLayout.HeaderRow, FLayout.ListDataStartRow, FLayout.ColAccount,
                      FLayout.ColAccountName, FLayout.ColDetail, last, FLayout.NameSep, FLayout.ColOrigDocNo,
                      FLayout.ColAux),
           kExcelACLog, kImportLogLevel);
  for (int32_t r = FLayout.ListDataStartRow; r <= last; ++r) {
    if (Stopping()) return;
    if (IsEmptyRow(r)) continue;
    const std::string memo = FLayout.ColMemo >= 1 ? CellText(r, FLayout.ColMemo) : std::string();
    if (IsPeriodCloseMemo(memo) || IsNextYearCarryMemo(memo)) continue;
    std::string code, name, detail, aux, path;
    double debit, credit;
    ReadRowAccountMoney(r, FLayout, code, name, detail, debit, credit);
    if ((code.empty() && name.empty() && detail.empty()) || (isZeroMoney(debit) && isZeroMoney(credit))) continue;
    ++FCollectScanRows;
    ReadListAccountFields(r, FLayout, code, name, detail, aux, path);
    // Counts rows with an auxiliary text, not distinct items, and the count runs on over all list
    // sheets collected.
    if (!aux.empty()) ++FListAuxCandCount;
    NoteListCodeRow(code, aux, path, memo, ListAccountDisplayText(code, name, detail, path));
    CollectRowAccount(code, name, detail, debit, credit, memo, 0);
  }
  WriteLog(FormatText("[列表收集] CollectList 辅助候选行=%d 扫描行=%d NameSep=%s", FListAuxCandCount, FCollectScanRows,
                      FLayout.NameSep),
           kListCollectLog, kImportLogLevel);
}

void TExcelACParser::ReadRowAccountMoney(int32_t ARow, const TExcelACLayout& ALayout, std::string& ACode,
                                         std::string& AName, std::string& ADetail, double& ADebit, double& ACredit) {
  ACode.clear();
  AName.clear();
  ADetail.clear();
  ADebit = ACredit = 0;
  if (ALayout.Kind == askListVoucher) {
    std::string aux, path;
    ReadListAccountFields(ARow, ALayout, ACode, AName, ADetail, aux, path);
  } else {
    // The account cell is split first; the separate name and detail columns fill in what the split
    // left empty and do not override it.
    if (ALayout.ColAccount > 0) SplitAccountText(CellText(ARow, ALayout.ColAccount), ACode, AName, ADetail);
    if (AName.empty() && ALayout.ColAccountName > 0) AName = CellText(ARow, ALayout.ColAccountName);
    if (ADetail.empty() && ALayout.ColDetail > 0) ADetail = CellText(ARow, ALayout.ColDetail);
  }
  // A money layout that is neither of these two leaves both amounts at 0, so the scans above drop
  // the row.
  if (ALayout.MoneyLayout == amlDebitCredit) {
    if (ALayout.ColDebit > 0) ParseMoney(CellText(ARow, ALayout.ColDebit), ADebit);
    if (ALayout.ColCredit > 0) ParseMoney(CellText(ARow, ALayout.ColCredit), ACredit);
  } else if (ALayout.MoneyLayout == amlAmountDirection) {
    double amount = 0;
    if (ALayout.ColAmount > 0) ParseMoney(CellText(ARow, ALayout.ColAmount), amount);
    // Text containing 借, or exactly 1, puts the amount on the debit side. Anything else goes to
    // credit, including an empty cell or a missing direction column: 120 with 贷 gives debit 0 and
    // credit 120.
    const std::string dir = ALayout.ColDir > 0 ? NormHeaderText(CellText(ARow, ALayout.ColDir)) : std::string();
    (containsText(dir, "借") || dir == "1" ? ADebit : ACredit) = amount;
  }
}
