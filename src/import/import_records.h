#pragma once
// The records of the workbook import: the parse result (TExcelACBook) with its accounts,
// vouchers, entry lines, statistics and messages, the sheet layout, and every working record
// the parser keeps (unmatched accounts, name maps, opening-sheet rows and issues, list
// auxiliary items, custom groups, persons). Texts are UTF-8; money read from workbooks stays
// double, compared with the tolerances of the import.
//
// Every list is a TVekArray set up with fast moves off; readers bound their loops by Count()
// and read with TryGetItem, because GetItem past the end would grow the array.
#include <array>
#include <cstdint>
#include <string>

#include "foundation/vek_array.h"
#include "foundation/vek_array_dict.h"
#include "runtime/datetime.h"

// The support page that ends the message about list codes that do not fit the book's code
// format; a placeholder, set at deployment.
inline constexpr const char* kExcelACSupportAddress = "https://support.example.invalid/";

enum TExcelACSheetKind : uint8_t { askUnknown, askCardVoucher, askListVoucher, askListBusiness, askBeginSheet };
enum TExcelACMoneyLayout : uint8_t { amlNone, amlDebitCredit, amlAmountDirection };
enum TExcelACErrorLevel : uint8_t { aelAuto, aelHint, aelError };
enum TExcelACVoucherNoMode : uint8_t { avnUnknown, avnByMonth, avnByYear };
enum TExcelACColRole : uint8_t {
  acrNone, acrDate, acrVoucherNo, acrMemo, acrAccount, acrAccountName, acrDetail, acrDebit, acrCredit,
  acrAmount, acrDirection, acrAttach, acrMaker, acrChecker, acrBookkeeper, acrCashier, acrSupervisor,
  acrOrigDocNo
};
enum TExcelACAuxType : uint8_t { latUnknown, latDept, latPerson, latSupplier, latCustomer, latPending, latCustom };
enum TExcelACListAuxKind : uint8_t { lakConfirmed, lakPendingLevel };

// Where a message points; an empty sheet and zeros mean the whole workbook.
struct TExcelACCellRef {
  std::string SheetName;
  int32_t Row = 0;
  int32_t Col = 0;
  int32_t RowEnd = 0;
  void init() { *this = {}; }
};

struct TExcelACParseError {
  TExcelACCellRef Ref;
  TExcelACErrorLevel Level = aelAuto;
  int32_t Category = 0;
  std::string Message;
  bool Handled = false;
  // Still counted in the book's MustFixErrorCount: set when an error is filed, cleared only
  // when the book settles it. Marking it Handled alone leaves it counted.
  bool MustFix = false;
  void init() { *this = {}; }
};

struct TExcelACAccount {
  int32_t Id = 0;
  std::string Code;
  std::string Name;
  int32_t ParentId = 0;
  std::string ParentCode;
  uint8_t Level = 0;
  bool IsLeaf = false;
  bool FromTemplate = false;
  int32_t Fx = 0;
  int32_t CashType = 0;
  int32_t CashFlow = 0;
  int32_t IsCash = 0;
  int32_t IsBankCash = 0;
  int32_t IsFixedAssets = 0;
  void init() { *this = {}; }
};

struct TExcelACVoucher {
  int32_t Id = 0;
  std::string SheetName;
  int32_t RowBegin = 0;
  int32_t RowEnd = 0;
  TDateTime DocDate = 0;
  uint16_t Year = 0;
  uint8_t Month = 0;
  std::string Word;
  int32_t Number = 0;
  std::string NumberText;
  int32_t AttachCount = 0;
  std::string UnitName;
  std::string Maker, Checker, Bookkeeper, Cashier, Supervisor;
  double DebitSum = 0;
  double CreditSum = 0;
  bool Balanced = false;
  bool IsOpening = false;
  bool IsPeriodClose = false;
  bool IsYearCarry = false;
  // A line's amount cell held text that reads as no amount: refused where it stands, so the
  // sums say nothing of their own.
  bool AmountRefused = false;
  int32_t EntryFrom = 0;
  int32_t EntryCount = 0;
  void init() { *this = {}; }
};

struct TExcelACEntry {
  int32_t Id = 0;
  int32_t VoucherId = 0;
  int32_t VoucherIndex = 0;
  int32_t SrcRow = 0;
  std::string Memo;
  std::string AccountCode;
  std::string AccountName;
  std::string DetailName;
  double Debit = 0;
  double Credit = 0;
  int32_t AccountId = 0;
  std::string AuxCandidate;
  std::string TickNo;
  std::string NamePath;
  void init() { *this = {}; }
};

// A marked cell: the card title found first.
struct TExcelACMark {
  int32_t Row = 0;
  int32_t Col = 0;
  std::string Text;
  void init() { *this = {}; }
};

struct TExcelACLayout {
  TExcelACSheetKind Kind = askUnknown;
  int32_t TitleRow = 0;
  int32_t HeaderRow = 0;
  TExcelACMoneyLayout MoneyLayout = amlNone;
  int32_t MaxCol = 0;
  int32_t ColDate = 0, ColVoucherNo = 0, ColMemo = 0, ColAccount = 0, ColAccountName = 0, ColDetail = 0,
          ColDebit = 0, ColCredit = 0, ColAmount = 0, ColDir = 0, ColAttach = 0, ColMaker = 0, ColChecker = 0,
          ColBookkeeper = 0, ColCashier = 0, ColSupervisor = 0, ColOrigDocNo = 0;
  int32_t ColAux = 0;
  std::string NameSep;
  int32_t ListDataStartRow = 0;
  TExcelACMark CardTitleHit;
  int32_t ColBeginDebit = 0, ColBeginCredit = 0, ColBeginBal = 0, ColBeginDir = 0;
  int32_t ColEndDebit = 0, ColEndCredit = 0, ColEndBal = 0, ColEndDir = 0;
  int32_t ColYearDebit = 0, ColYearCredit = 0, ColYearBal = 0;
  int32_t ColSheetCode = 0;

  void Init() { *this = {}; }
  // The column of a role; 0 for acrNone.
  int32_t RoleCol(TExcelACColRole ARole) const;
  // The first column found for a role stays; columns below 1 are ignored.
  void SetRoleCol(TExcelACColRole ARole, int32_t ACol);
  // Where a message about a line's account points: the detail, else the name, else the code.
  int32_t AccountCol() const { return ColDetail > 0 ? ColDetail : ColAccountName > 0 ? ColAccountName : ColAccount; }

 private:
  int32_t* roleField(TExcelACColRole ARole);
};

struct TExcelACVoucherWord {
  std::string Word;
  int32_t MaxNumber = 0;
  void init() { *this = {}; }
};

struct TExcelACYearMonthStat {
  uint16_t Year = 0;
  uint8_t MinMonth = 0;
  uint8_t MaxMonth = 0;
  int32_t VoucherCount = 0;
  void init() { *this = {}; }
};

struct TExcelACPerson {
  std::string Name;
  std::string Role;
  void init() { *this = {}; }
};

struct TExcelACOpeningBalance {
  int32_t AccountId = 0;
  std::string AccountCode;
  std::string AccountName;
  double Debit = 0;
  double Credit = 0;
  double Balance = 0;
  std::string Memo;
  void init() { *this = {}; }
};

struct TExcelACUnmatchedAcc {
  std::string SrcCode;
  std::string SrcName;
  std::string SrcFullName;
  std::string ParentName;
  int32_t ParentId = 0;
  std::string ParentCode;
  double Amount = 0;
  int32_t ChoiceId = 0;
  bool Handled = false;
  bool AutoNew = false;
  std::string SampleMemo1, SampleAcc1, SampleMemo2, SampleAcc2;
  uint8_t SrcFrom = 0;
  void init() { *this = {}; }
};

struct TExcelACNameMapItem {
  std::string SrcName;
  std::string ParentName;
  std::string Action;
  int32_t TplId = 0;
  std::string TplCode;
  std::string TplName;
  void init() { *this = {}; }
};

struct TExcelACBeginMoneyGroup {
  int32_t GroupKind = 0;
  std::string Title;
  int32_t DebitCol = 0, CreditCol = 0, BalCol = 0, DirCol = 0;
  std::string DebitHeader, CreditHeader, BalHeader, DirHeader;
  void init() { *this = {}; }
};

struct TExcelACBeginRow {
  std::string SheetName;
  int32_t Row = 0;
  std::string RawCode;
  std::string RawName;
  std::string Path;
  std::string LeafName;
  std::string ParentName;
  int32_t Level = 0;
  bool IsLeaf = false;
  bool IsAux = false;
  bool IsSynthetic = false;
  std::string AuxName;
  std::array<double, 8> Debit{};   // slot k: what money group k reads
  std::array<double, 8> Credit{};
  int32_t SideChoice = 0;
  int32_t MatchKind = 0;
  int32_t SubjectId = 0;
  std::string SubjectCode;
  std::string SubjectName;
  std::string FailReason;
  std::string ChildList;
  void init() { *this = {}; }
};

struct TExcelACBeginIssue {
  int32_t Bucket = 0;
  std::string Kind;
  int32_t Row = 0;
  std::string Title;
  std::string Text;
  bool Handled = false;
  int32_t Choice = 0;
  int32_t RefIndex = 0;
  void init() { *this = {}; }
};

struct TExcelACListAuxItem {
  std::string Code;
  std::string Name;
  std::string AccList;
  std::string GlHeads;
  int32_t GlCount = 0;
  int32_t HitCount = 0;
  TExcelACListAuxKind Kind = lakConfirmed;
  TExcelACAuxType AuxType = latUnknown;
  bool AuxHandled = false;
  int32_t CustomGroupId = 0;
  std::string CustomGroupName;
  int32_t ArchiveId = 0;
  std::string SampleMemo1, SampleAcc1, SampleMemo2, SampleAcc2;
  void init() { *this = {}; }
};

struct TExcelACListLevelSuffix {
  std::string ParentCode;
  std::string Suffix;
  int32_t Width = 0;
  int32_t Level = 0;
  int32_t HitCount = 0;
  void init() { *this = {}; }
};

struct TExcelACCustomGroup {
  int32_t Id = 0;
  std::string Name;
  bool FromTemplate = false;
  void init() { *this = {}; }
};

struct TExcelACPersonPoolItem {
  int32_t Id = 0;
  std::string Name;
  std::string Code;
  void init() { *this = {}; }
};

// An array of the import: initialised with fast moves off, no callbacks.
template <typename T>
void InitImportArray(T& AArray) {
  AArray.Initialize();
  AArray.SetFastMemOp(false);
}

// The result of one parse. Initialize once on a fresh book; the parser adds the two key
// functions of Accounts right after.
struct TExcelACBook {
  std::string BookCode;
  bool VoucherNoByMonth = true;
  TExcelACVoucherNoMode VoucherNoMode = avnByMonth;
  uint8_t VoucherNoWidth = 4;
  uint8_t MoneyDecimals = 2;
  uint8_t QtyDecimals = 2;
  TExcelACSheetKind SheetKind = askUnknown;
  std::string UnitName;
  uint16_t Year = 0;
  uint8_t MinMonth = 0, MaxMonth = 0;
  std::string AccountCodePattern = "42";
  std::string SourceAccountCodePattern;
  int32_t CodePadWidth = 0;
  bool ListForce42Failed = false;
  std::string AccountNameSeparator;
  int32_t NextAccountId = 1, NextVoucherId = 1, NextEntryId = 1;
  TVekArrayDict<TExcelACAccount> Accounts;
  TVekArray<TExcelACVoucher> Vouchers;
  TVekArray<TExcelACEntry> Entries;
  TVekArray<TExcelACVoucherWord> VoucherWords;
  TVekArray<TExcelACYearMonthStat> YearMonths;
  TVekArray<TExcelACPerson> Persons;
  TVekArray<TExcelACOpeningBalance> OpeningBalances;
  bool HasOpeningBalance = false;
  int32_t OpeningVoucherId = 0;
  double OpeningDebitSum = 0, OpeningCreditSum = 0;
  bool OpeningBalanced = false;
  TVekArray<TExcelACParseError> Errors;
  int32_t MustFixErrorCount = 0;

  void Initialize();
  void Finalize();
  // Forgets a parse but keeps the chart (accounts, NextAccountId, the code pattern).
  void ClearParseResults();
  void ClearErrors();
  // Files a message before the first one of a lower level; errors raise the must-fix count.
  void AddError(const std::string& ASheet, int32_t ARow, int32_t ACol, int32_t ARowEnd, TExcelACErrorLevel ALevel,
                int32_t ACategory, const std::string& AMsg);
  // Removes one message, keeping the per-level counts and the must-fix count in step.
  void DeleteError(int32_t AIndex);
  // Marks one message handled and no longer counted: the user's answer has settled it.
  void SettleError(int32_t AIndex);

 private:
  // Messages per level, so that AddError finds its place without walking the list; recounted
  // when they no longer add up to the list (the list changed behind AddError's back).
  std::array<int32_t, 3> FLevelCounts{};
  void recountLevels();
};

// The text without every label + "：" and label + ":", trimmed.
std::string StripFieldLabel(const std::string& AText, const std::string& ALabel);
