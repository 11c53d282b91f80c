// Opening-sheet rows matched to the account store and written as the book's opening
// balances.
#include <cmath>
#include <unordered_set>

#include "import/excel_ac_parser.h"
#include "import/import_text.h"
#include "runtime/app_flags.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace {

constexpr const char* kBeginLog = "ExcelAC.Begin";
// BuildBeginIssues compares FailReason with this same text to raise its blocking issue, so both
// literals have to change together.
constexpr const char* kHasChildrenText = "主体里还有下级科目";
// A parent row of an opening sheet whose money is not the sum of its sub-accounts'.
constexpr int32_t kParentSumCategory = 98;

void logBegin(const std::string& ALine) { WriteLog(ALine, kBeginLog, kImportLogLevel); }

}  // namespace

// Settles MatchKind in two passes, account codes first and names second, then replays earlier
// answers. 0 marks a row stopped by sub-accounts, 1 hit an account, 2 resembles a child of the
// found parent, 3 becomes a new child, 4 found no place and 5 is an auxiliary row hooked to its
// account. Rows are edited as copies, so SetItem has to follow. FBeginBlocked is only raised here;
// callers clear it first.
void TExcelACParser::MatchBeginRows() {
  TExcelACAccount acc;
  auto childNames = [this](int32_t AId) {
    std::string list;
    TExcelACAccount a;
    for (int32_t i = 0; i < FBook.Accounts.Count(); ++i)
      if (FBook.Accounts.TryGetItem(i, a) && a.ParentId == AId) list += (list.empty() ? "" : "、") + a.Name;
    return list;
  };
  // A row with sub-accounts on its sheet stays a parent: its money comes from its leaves, and
  // the account may have children. Any other row must hit an account without children.
  const std::vector<bool> sheetParent = beginRowsWithChildren(beginRowsCopy());
  auto takeHit = [&](TExcelACBeginRow& ARow, int32_t AIndex, int32_t ARowIndex) {
    FBook.Accounts.TryGetItem(AIndex, acc);
    const bool parent = sheetParent[size_t(ARowIndex)];
    if (!parent && (HasChildAccount(acc.Id) || !acc.IsLeaf)) {
      ARow.MatchKind = 0;
      // Clearing IsLeaf keeps the name pass from touching a row blocked by its code: with IsAux
      // false as well, it reaches the last branch there and stays blocked.
      ARow.IsLeaf = false;
      ARow.ChildList = childNames(acc.Id);
      ARow.FailReason = kHasChildrenText;
      FBeginBlocked = true;
      return;
    }
    ARow.MatchKind = 1;
    // A sheet parent counts as matched but not as a leaf, so ApplyBeginRows skips its money and
    // books the sub-accounts instead of counting both.
    ARow.IsLeaf = !parent;
    ARow.SubjectId = acc.Id;
    ARow.SubjectCode = acc.Code;
    ARow.SubjectName = acc.Name;
    ARow.FailReason.clear();
  };
  TExcelACBeginRow row;
  for (int32_t i = 0; i < FBeginRows.Count(); ++i) {
    int32_t idx;
    if (!FBeginRows.TryGetItem(i, row) || row.IsSynthetic || !FindAccountIndexByCode(TrimBlanks(row.RawCode), idx)) continue;
    row.IsAux = false;
    takeHit(row, idx, i);
    FBeginRows.SetItem(i, row);
  }
  for (int32_t i = 0; i < FBeginRows.Count(); ++i) {
    if (!FBeginRows.TryGetItem(i, row) || row.IsSynthetic || row.MatchKind == 1 || row.MatchKind == 3) continue;
    int32_t idx = -1;
    if (row.IsAux) {
      if (!FindAccountIndexByCode(TrimBlanks(row.RawCode), idx) && !FindAccountIndexByLooseName(row.ParentName, idx))
        FindAccountIndexByLooseName(row.LeafName, idx);
      if (idx < 0 || !FBook.Accounts.TryGetItem(idx, acc)) {
        row.MatchKind = 4;
        row.FailReason = "未挂上科目的辅助行";
      } else if (HasChildAccount(acc.Id) || !acc.IsLeaf) {
        row.FailReason = kHasChildrenText;
        row.SubjectId = acc.Id;
        row.MatchKind = 0;
        FBeginBlocked = true;
      } else {
        row.SubjectId = acc.Id;
        row.SubjectCode = acc.Code;
        row.SubjectName = acc.Name;
        row.MatchKind = 5;
        row.FailReason.clear();
      }
    } else if (row.IsLeaf) {
      // An exact name hit is kept only when path and parent name are filled and the parent does
      // not contradict it; otherwise idx goes back to -1 and the loose name lookup decides.
      if (!row.Path.empty() && FindAccountIndexByName(row.LeafName, idx) && !row.ParentName.empty()) {
        int32_t p;
        TExcelACAccount parent;
        FBook.Accounts.TryGetItem(idx, acc);
        if (NormalizeAccountName(acc.Name) == NormalizeAccountName(row.LeafName) &&
            FindAccountIndexByLooseName(row.ParentName, p) && FBook.Accounts.TryGetItem(p, parent) &&
            acc.ParentId != parent.Id)
          idx = -1;
      } else {
        idx = -1;
      }
      if (idx < 0) FindAccountIndexByLooseName(row.LeafName, idx);
      if (idx >= 0) {
        takeHit(row, idx, i);
      } else {
        int32_t p = -1;
        // The code is consulted only when the row names no parent; a named parent that cannot be
        // found leads to kind 4 without trying the code.
        const bool found = !row.ParentName.empty() ? FindAccountIndexByLooseName(row.ParentName, p)
                           : !TrimBlanks(row.RawCode).empty() ? FindAncestorIndexByCode(TrimBlanks(row.RawCode), p)
                                                             : false;
        if (found && FBook.Accounts.TryGetItem(p, acc)) {
          // For kinds 2 and 3 SubjectId holds the parent's id, not the row's own account.
          // ApplyBeginRows relies on this when it asks for the child of a kind 3 row.
          row.MatchKind = HasSimilarTemplateChild(acc.Id, row.LeafName) ? 2 : 3;
          row.SubjectId = acc.Id;
          row.SubjectName = acc.Name;
        } else {
          row.MatchKind = 4;
          row.FailReason = "挂不上已有上级";
        }
      }
    } else {
      continue;
    }
    FBeginRows.SetItem(i, row);
  }
  // The answers given for these rows when they were read before.
  if (FBeginAnswers.empty()) return;
  for (int32_t i = 0; i < FBeginRows.Count(); ++i) {
    if (!FBeginRows.TryGetItem(i, row)) continue;
    const auto it = FBeginAnswers.find(BeginAnswerKey(row));
    if (it == FBeginAnswers.end()) continue;
    // A stored similar answer counts only while the row is still an open question; a row that now
    // hits an account directly keeps that hit.
    if (it->second.Similar != 0 && row.MatchKind == 2) ApplySimilarAnswer(row, it->second.Similar);
    if (it->second.SideChoice != 0) row.SideChoice = it->second.SideChoice;
    FBeginRows.SetItem(i, row);
  }
}

// The key uses what was read from the sheet, not the match result, so it survives a new match. The
// control character keeps neighbouring fields apart: row 1 with code 12 and row 11 with code 2
// would otherwise both read 112.
std::string TExcelACParser::BeginAnswerKey(const TExcelACBeginRow& ARow) {
  return ARow.SheetName + '\x1f' + std::to_string(ARow.Row) + '\x1f' + ARow.RawCode + '\x1f' + ARow.Path + '\x1f' +
         ARow.AuxName;
}

void TExcelACParser::ApplySimilarAnswer(TExcelACBeginRow& ARow, int32_t AChoice) {
  if (AChoice != 1) {
    ARow.MatchKind = 3;
    return;
  }
  ARow.MatchKind = 1;
  TExcelACAccount a;
  for (int32_t i = 0; i < FBook.Accounts.Count(); ++i)
    if (FBook.Accounts.TryGetItem(i, a) && SameAccountName(a.Name, ARow.LeafName)) {
      ARow.SubjectId = a.Id;
      ARow.SubjectCode = a.Code;
      ARow.SubjectName = a.Name;
      break;
    }
}

// Runs before the opening sheets are parsed again, so that messages of an earlier apply do not
// pile up. Going backwards, a deletion cannot shift entries still to be visited. Category 94
// stays, since SyncBeginChoiceError looks after it.
void TExcelACParser::DropBeginApplyMessages() {
  TExcelACParseError e;
  for (int32_t i = FBook.Errors.Count() - 1; i >= 0; --i) {
    if (!FBook.Errors.TryGetItem(i, e) || (e.Category != 95 && e.Category != 96 && e.Category != kParentSumCategory))
      continue;
    FBook.DeleteError(i);
  }
}

// Sums the net amount, debit minus credit, of direct children under sheet and parent name, then
// compares it with the parent's own net. Children of 600.00 and 300.00 debit and 50.00 credit give
// 850.00; a parent showing 850.01 gets a hint. The hint changes no amounts.
void TExcelACParser::noteBeginParentSums(const std::vector<TExcelACBeginRow>& ARows, int32_t APick) {
  const std::vector<bool> parent = beginRowsWithChildren(ARows);
  std::unordered_map<std::string, double> childNet;
  for (const TExcelACBeginRow& x : ARows) {
    double d, c;
    if (x.IsSynthetic || x.IsAux || x.ParentName.empty()) continue;
    BeginRowMoney(x, APick, d, c);
    childNet[x.SheetName + '\x1f' + CleanBeginName(x.ParentName)] += d - c;
  }
  for (size_t i = 0; i < ARows.size(); ++i) {
    const TExcelACBeginRow& x = ARows[i];
    const auto it = childNet.find(x.SheetName + '\x1f' + CleanBeginName(x.Path));
    if (!parent[i] || it == childNet.end()) continue;
    double d, c;
    BeginRowMoney(x, APick, d, c);
    if (std::fabs((d - c) - it->second) <= 0.005) continue;
    FBook.AddError(x.SheetName, x.Row, 0, x.Row, aelHint, kParentSumCategory,
                   FormatText("第%d行 %s 期初 %s 与下级合计 %s 不一致，已按下级科目导入", x.Row, x.LeafName,
                              FloatToPlacesText(d - c, 2, true), FloatToPlacesText(it->second, 2, true)));
  }
}

// Gathers and matches opening rows from the sheets of the loaded workbook, without writing
// balances. Matching waits until collection is finished, because a row's parent status is worked
// out from the whole list.
void TExcelACParser::SupplementBeginFromSheets() {
  if (OpeningWorkbookLoaded()) return;
  const int32_t kept = FActiveSheetIndex;
  FBeginRows.Clear();
  FBeginIssues.Clear();
  FBeginBlocked = false;
  for (int32_t i = 0; i < FXlsx.SheetCount(); ++i) {
    if (!SetActiveSheet(i)) continue;
    DetectLayout();
    if (FLayout.Kind != askBeginSheet) continue;
    logBegin(FormatText("[ExcelAC.Begin] 凭证已解析，期初表按科目树补充 sheet=%s accounts=%d", FActiveSheetName,
                        FBook.Accounts.Count()));
    CollectBeginRows();
  }
  MatchBeginRows();
  if (kept >= 0) SetActiveSheet(kept);
}

// Reads one debit and credit pair, APick being 0 to 7, and applies the user's SideChoice: 1 debit
// only, 2 credit only, 3 netted, 4 neither. Both outputs are set even when it answers false, which
// means that neither side exceeds half a cent in size.
bool TExcelACParser::BeginRowMoney(const TExcelACBeginRow& ARow, int32_t APick, double& ADebit, double& ACredit) {
  ADebit = ACredit = 0;
  if (APick < 0 || APick > 7) return false;
  ADebit = ARow.Debit[size_t(APick)];
  ACredit = ARow.Credit[size_t(APick)];
  switch (ARow.SideChoice) {
    case 1: ACredit = 0; break;
    case 2: ADebit = 0; break;
    case 3:
      // Netting leaves the difference on the larger side: 120 against 50 gives debit 70, and 50
      // against 120 gives credit 70. The subtraction must come before the other side is zeroed.
      if (ADebit >= ACredit)
        ADebit -= ACredit, ACredit = 0;
      else
        ACredit -= ADebit, ADebit = 0;
      break;
    case 4: ADebit = ACredit = 0; break;
    default: break;
  }
  return std::fabs(ADebit) > 0.005 || std::fabs(ACredit) > 0.005;
}

std::string TExcelACParser::BeginSourceText(uint8_t ASource) {
  return ASource == 1 ? "期初数据表" : ASource == 2 ? "两边都有" : "凭证表";
}

// Runs its gates before touching the balances: rows present, source settled, nothing blocked or
// unanswered. Up to there a return leaves the earlier OpeningBalances as they were; past it they
// are rebuilt from the rows.
void TExcelACParser::ApplyBeginRows() {
  if (FBeginRows.Count() == 0) return;
  BuildBeginIssues();
  // An opening workbook parsed again finds the book as the last apply left it: an opening
  // voucher still competes with the sheet when that apply set the book's flag aside.
  FVoucherOpeningKept = FBook.OpeningVoucherId > 0 && (FBook.HasOpeningBalance || FVoucherOpeningKept);
  // The issue is added after BuildBeginIssues because that call empties the list. Clearing
  // HasOpeningBalance does not lose the conflict on the next run, since FVoucherOpeningKept stays
  // true while OpeningVoucherId is set.
  if (FVoucherOpeningKept && FBeginSourceChoice == 0) {
    FBook.HasOpeningBalance = false;
    FBook.AddError(FActiveSheetName, 1, 0, 1, aelError, 95, "期初数据表和期初凭证同时存在，请只保留一个来源");
    TExcelACBeginIssue x;
    x.Bucket = 2;
    x.Kind = "source";
    x.Title = "期初来源";
    x.Text = "期初数据表和第一张期初凭证同时存在。只使用期初表单，或只使用期初凭证";
    FBeginIssues.Add(x);
    return logBegin("[ExcelAC.Begin] source both pending");
  }
  if (FBeginSourceChoice == 2) {
    FBook.HasOpeningBalance = true;
    return logBegin("[ExcelAC.Begin] source=voucher");
  }
  if (FBeginBlocked || PendingBeginIssueCount() > 0) {
    FBook.AddError("", 0, 0, 0, aelError, 96, "这张期初数据表不能导入");
    return logBegin("[ExcelAC.Begin] blocked or pending, skip write");
  }
  // The sheet's rows are the whole opening balance: an opening voucher is only kept when the
  // user chose it (above), and a sheet applied before, of this or an earlier opening workbook,
  // leaves nothing behind.
  FBook.OpeningBalances.Clear();
  FBook.OpeningDebitSum = FBook.OpeningCreditSum = 0;
  FBook.HasOpeningBalance = false;
  const int32_t pick = FBeginGroupPick;
  if (pick < 0 || pick >= FBeginGroups.Count()) return;
  double sumD = 0, sumC = 0;
  std::vector<TExcelACBeginRow> rows = beginRowsCopy();
  noteBeginParentSums(rows, pick);
  // Accounts with hooked auxiliary rows are booked from those rows alone. An account row of 1000
  // with auxiliary rows of 600 and 400 would otherwise enter twice.
  std::unordered_set<int32_t> auxSubjects;
  for (const auto& x : rows)
    if (x.IsAux && x.MatchKind == 5 && x.SubjectId > 0) auxSubjects.insert(x.SubjectId);
  for (TExcelACBeginRow& row : rows) {
    // After a stop HasOpeningBalance stays false, because it is set only past the loop.
    if (Stopping()) return;
    if (row.IsSynthetic || row.MatchKind == 4) continue;
    if (row.IsAux ? !(row.MatchKind == 5 && row.SubjectId > 0) : !row.IsLeaf) continue;
    if (!row.IsAux && row.SubjectId > 0 && auxSubjects.count(row.SubjectId)) continue;
    double debit, credit;
    if (!BeginRowMoney(row, pick, debit, credit)) continue;
    int32_t ai = -1;
    TExcelACAccount acc;
    if (row.MatchKind == 3) {
      int32_t pi = -1, id;
      if (!FindAccountIndexById(row.SubjectId, pi) && !FindAccountIndexByLooseName(row.ParentName, pi)) continue;
      if (!EnsureChild(pi, row.LeafName, row.Row, row.RawCode, id) || !FindAccountIndexById(id, ai)) continue;
    } else if (row.SubjectId > 0 && FindAccountIndexById(row.SubjectId, ai)) {
      FBook.Accounts.TryGetItem(ai, acc);
      if (!acc.IsLeaf) continue;
    } else if (row.IsAux || !FindAccountIndexByName(row.LeafName, ai)) {
      continue;
    }
    if (!FBook.Accounts.TryGetItem(ai, acc)) continue;
    TExcelACOpeningBalance ob;
    int32_t at = -1;
    for (int32_t k = 0; k < FBook.OpeningBalances.Count() && at < 0; ++k)
      if (FBook.OpeningBalances.TryGetItem(k, ob) && ob.AccountId == acc.Id) at = k;
    if (at >= 0) {
      // Auxiliary rows add up, while a repeated account row replaces the earlier one and moves the
      // totals by the difference: 80 after 100 changes sumD by -20. Either way the totals equal
      // the sum of the entries.
      if (row.IsAux) {
        ob.Debit += debit;
        ob.Credit += credit;
        sumD += debit;
        sumC += credit;
      } else {
        sumD += debit - ob.Debit;
        sumC += credit - ob.Credit;
        ob.Debit = debit;
        ob.Credit = credit;
      }
      ob.Balance = ob.Debit - ob.Credit;
      FBook.OpeningBalances.SetItem(at, ob);
    } else {
      ob.init();
      ob.AccountId = acc.Id;
      ob.AccountCode = acc.Code;
      ob.AccountName = acc.Name;
      ob.Debit = debit;
      ob.Credit = credit;
      ob.Balance = debit - credit;
      FBook.OpeningBalances.Add(ob);
      sumD += debit;
      sumC += credit;
    }
  }
  FBook.OpeningDebitSum = sumD;
  FBook.OpeningCreditSum = sumC;
  FBook.OpeningBalanced = std::fabs(sumD - sumC) <= 0.005;
  if (FBook.OpeningBalances.Count() > 0) FBook.HasOpeningBalance = true;
  logBegin(FormatText("[ExcelAC.Begin] apply rows=%d debit=%s credit=%s", FBook.OpeningBalances.Count(),
                      FloatToPlacesText(sumD, 2, true), FloatToPlacesText(sumC, 2, true)));
}

void TExcelACParser::LoadExcelOpening(const std::string& AFileName) {
  FOpeningOnly = FOpeningLoaded = true;
  // The workbook replaces the opening sheets read before it, with everything said about them.
  FBeginRows.Clear();
  FBeginIssues.Clear();
  // Answers are keyed to rows of the earlier workbook and go with it; ParseOpeningOnly keeps them,
  // so that parsing the same workbook again can replay them.
  FBeginAnswers.clear();
  FBeginUnitName.clear();
  FBeginYear = 0;
  FBeginMonth = 0;
  FBeginGroupPick = -1;
  FBeginBlocked = FBeginCompanyOk = FBeginPeriodOk = false;
  FKeepVoucherCount = FBook.Vouchers.Count();
  FKeepEntryCount = FBook.Entries.Count();
  loadWorkbookFile(AFileName, "正在加载期初数据表...", "期初数据表加载完成", false);
}

// Matches the opening rows to the accounts already in the book, so the vouchers have to be parsed
// beforehand. Sheets are collected, matched and applied in that order, because ApplyBeginRows
// reads the match results. A stop during collection returns before matching and leaves
// FOpeningOnly set.
void TExcelACParser::ParseOpeningOnly() {
  WriteLog(FormatText("[ExcelAC.Parse] OPENING-ONLY 对照已解析凭证科目树 accounts=%d vouchersKeep=%d sheets=%d",
                      FBook.Accounts.Count(), FKeepVoucherCount, FXlsx.SheetCount()),
           kExcelACLog, kImportLogLevel);
  FParsed = true;
  resetProgressThrottle();
  ReportProgress("parse", 0, 1, "正在归集期初数据表", true);
  FBeginRows.Clear();
  FBeginIssues.Clear();
  FBeginBlocked = false;
  DropBeginApplyMessages();
  for (int32_t i = 0; i < FXlsx.SheetCount(); ++i) {
    if (Stopping()) return;
    if (!SetActiveSheet(i)) continue;
    DetectLayout();
    if (FLayout.Kind == askBeginSheet) CollectBeginRows();
  }
  MatchBeginRows();
  ApplyBeginRows();
  if (FBeginRows.Count() == 0 && !FBook.HasOpeningBalance) SyncBeginChoiceError();
  FOpeningOnly = false;
  ReportProgress("parse", 1, 1, "期初数据表处理完成", true);
  WriteLog(FormatText("[ExcelAC.Parse] OPENING-ONLY END hasOpening=%s mustFix=%d beginRows=%d",
                      boolText(FBook.HasOpeningBalance), FBook.MustFixErrorCount, FBeginRows.Count()),
           kExcelACLog, kImportLogLevel);
}
