/*
 * Resets and edits the result of one workbook parse, and maps column roles to the fields of the
 * sheet layout. A book goes through Initialize first; ClearParseResults then empties it between
 * parses. Messages sit in Errors with FLevelCounts and MustFixErrorCount beside it, and AddError,
 * DeleteError and SettleError change the list and its counts together. Reading and setting a
 * role's column share one lookup, roleField.
 */
#include "import/import_records.h"

#include <algorithm>

#include "runtime/int_text.h"
#include "runtime/strings.h"

int32_t* TExcelACLayout::roleField(TExcelACColRole ARole) {
  switch (ARole) {
    case acrDate: return &ColDate;
    case acrVoucherNo: return &ColVoucherNo;
    case acrMemo: return &ColMemo;
    case acrAccount: return &ColAccount;
    case acrAccountName: return &ColAccountName;
    case acrDetail: return &ColDetail;
    case acrDebit: return &ColDebit;
    case acrCredit: return &ColCredit;
    case acrAmount: return &ColAmount;
    case acrDirection: return &ColDir;
    case acrAttach: return &ColAttach;
    case acrMaker: return &ColMaker;
    case acrChecker: return &ColChecker;
    case acrBookkeeper: return &ColBookkeeper;
    case acrCashier: return &ColCashier;
    case acrSupervisor: return &ColSupervisor;
    case acrOrigDocNo: return &ColOrigDocNo;
    case acrNone: break;
  }
  return nullptr;
}

int32_t TExcelACLayout::RoleCol(TExcelACColRole ARole) const {
  // The cast only lets the shared lookup run on a const layout; nothing is written through the
  // pointer.
  const int32_t* field = const_cast<TExcelACLayout*>(this)->roleField(ARole);
  return field ? *field : 0;
}

void TExcelACLayout::SetRoleCol(TExcelACColRole ARole, int32_t ACol) {
  int32_t* field = roleField(ARole);
  // Zero means "not found yet", so with acrMemo already at column 3, a later hit in column 5
  // changes nothing.
  if (field && ACol > 0 && *field == 0) *field = ACol;
}

void TExcelACBook::Initialize() {
  BookCode.clear();
  VoucherNoByMonth = true;
  VoucherNoMode = avnByMonth;
  VoucherNoWidth = 4;
  MoneyDecimals = 2;
  QtyDecimals = 2;
  SheetKind = askUnknown;
  UnitName.clear();
  Year = 0;
  MinMonth = MaxMonth = 0;
  AccountCodePattern = "42";
  SourceAccountCodePattern.clear();
  CodePadWidth = 0;
  ListForce42Failed = false;
  AccountNameSeparator.clear();
  NextAccountId = NextVoucherId = NextEntryId = 1;
  HasOpeningBalance = false;
  OpeningVoucherId = 0;
  OpeningDebitSum = OpeningCreditSum = 0;
  OpeningBalanced = false;
  MustFixErrorCount = 0;
  FLevelCounts = {};
  InitImportArray(Accounts);
  InitImportArray(Vouchers);
  InitImportArray(Entries);
  InitImportArray(VoucherWords);
  InitImportArray(YearMonths);
  InitImportArray(Persons);
  InitImportArray(OpeningBalances);
  InitImportArray(Errors);
}

// Finalizes the lists only; the plain fields and the message counts keep their last values.
void TExcelACBook::Finalize() {
  Accounts.Finalize();
  Vouchers.Finalize();
  Entries.Finalize();
  VoucherWords.Finalize();
  YearMonths.Finalize();
  Persons.Finalize();
  OpeningBalances.Finalize();
  Errors.Finalize();
}

void TExcelACBook::ClearParseResults() {
  SheetKind = askUnknown;
  UnitName.clear();
  AccountNameSeparator.clear();
  SourceAccountCodePattern.clear();
  Year = 0;
  MinMonth = MaxMonth = 0;
  VoucherNoMode = avnUnknown;
  CodePadWidth = 0;
  ListForce42Failed = false;
  // These numberings can restart because their lists are emptied below; NextAccountId must run on,
  // or new accounts would repeat the ids of those kept.
  NextVoucherId = NextEntryId = 1;
  Vouchers.Clear();
  Entries.Clear();
  VoucherWords.Clear();
  YearMonths.Clear();
  Persons.Clear();
  OpeningBalances.Clear();
  HasOpeningBalance = false;
  OpeningVoucherId = 0;
  OpeningDebitSum = OpeningCreditSum = 0;
  OpeningBalanced = true;
  ClearErrors();
}

void TExcelACBook::ClearErrors() {
  Errors.Clear();
  FLevelCounts = {};
  MustFixErrorCount = 0;
}

namespace {
// Levels above the known ones count as errors: they sort first either way.
size_t levelSlot(uint8_t ALevel) { return std::min<size_t>(ALevel, 2); }
}  // namespace

void TExcelACBook::recountLevels() {
  FLevelCounts = {};
  TExcelACParseError e;
  for (int32_t i = 0; i < Errors.Count(); ++i)
    if (Errors.TryGetItem(i, e)) ++FLevelCounts[levelSlot(e.Level)];
}

void TExcelACBook::AddError(const std::string& ASheet, int32_t ARow, int32_t ACol, int32_t ARowEnd,
                            TExcelACErrorLevel ALevel, int32_t ACategory, const std::string& AMsg) {
  TExcelACParseError e;
  e.Ref = {ASheet, ARow, ACol, ARowEnd};
  e.Level = ALevel;
  e.Category = ACategory;
  e.Message = AMsg;
  e.MustFix = ALevel == aelError;
  if (FLevelCounts[0] + FLevelCounts[1] + FLevelCounts[2] != Errors.Count()) recountLevels();
  // The list is ordered by falling level: the new message goes after every message of its
  // level or higher.
  int32_t at = 0;
  // With 1 error, 2 hints and 3 auto messages filed, a new hint gets 1 + 2 = 3: behind the last
  // hint, ahead of the first auto message.
  for (size_t l = levelSlot(ALevel); l < FLevelCounts.size(); ++l) at += FLevelCounts[l];
  if (at >= Errors.Count())
    Errors.Add(e);
  else
    Errors.Insert(at, e);
  ++FLevelCounts[levelSlot(ALevel)];
  if (e.MustFix) ++MustFixErrorCount;
}

void TExcelACBook::DeleteError(int32_t AIndex) {
  TExcelACParseError e;
  // The message is read before it goes, since its level and MustFix decide which counts drop; an
  // index outside the list changes nothing.
  if (!Errors.TryGetItem(AIndex, e)) return;
  Errors.Delete(AIndex);
  int32_t& n = FLevelCounts[levelSlot(e.Level)];
  if (n > 0) --n;
  if (e.MustFix && MustFixErrorCount > 0) --MustFixErrorCount;
}

void TExcelACBook::SettleError(int32_t AIndex) {
  TExcelACParseError e;
  if (!Errors.TryGetItem(AIndex, e)) return;
  e.Handled = true;
  if (e.MustFix && MustFixErrorCount > 0) --MustFixErrorCount;
  // Clearing the flag keeps a second settling, or a later DeleteError, from lowering the count
  // again. Level stays as it is, so the message keeps its place and FLevelCounts still holds.
  e.MustFix = false;
  Errors.SetItem(AIndex, e);
}

std::string StripFieldLabel(const std::string& AText, const std::string& ALabel) {
  std::string s = AText;
  // An empty label would turn the patterns into bare colons and strip every colon from the text,
  // so such text is only trimmed.
  if (!ALabel.empty()) {
    replaceAllText(s, ALabel + "：", "");
    replaceAllText(s, ALabel + ":", "");
  }
  return std::string(TrimBlanks(s));
}
