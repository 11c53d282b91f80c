#pragma once
// TExcelACParser, the one workbook import engine of the program: it owns the loaded
// workbook, the chart template's accounts, the parse result and the state of the
// account-mapping and opening-balance screens, and reports progress.
//
// Threads: the page jobs (one loader and one parse at a time) and the script thread's
// built-ins take FParserLock where they enter the parser; readers that find it taken answer
// as without a parser. The progress procedure has its own guard, because the script thread
// may rebind it while a worker reports. The Parts of the
// import share the fields below directly; they are public for them and for their tests.
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <thread>
#include <vector>

#include "import/import_records.h"
#include "runtime/app_flags.h"
#include "runtime/log_privacy.h"
#include "xlsx/workbook.h"

// (stage, current, total, message): the reader's own reports have the same form.
using TExcelACProgressProc = VEKXlsx::TVEKXlsxLoadProgressProc;

class TExcelACParser {
 public:
  TExcelACParser();
  ~TExcelACParser();
  TExcelACParser(const TExcelACParser&) = delete;
  TExcelACParser& operator=(const TExcelACParser&) = delete;

  // ---- the object, template and workbook ----
  // Back to the empty state, chart template and workbook included; the progress procedure
  // stays, and so do the list auxiliary items (the next parse resets them).
  void Clear();
  void setAcModelID(int32_t ami) { FAcModelID = ami; }
  void SetAccountTemplateJson(const std::string& AJson);
  // Loads a voucher workbook. Any failure files the category-2 message and leaves no
  // sheets; an exception of the reader then goes on to the caller.
  void LoadExcel(const std::string& AFileName);
  std::string asSheetNameListJson();
  void SetParserSheetNames(const std::string& ASheetNames);
  void SetParserSheetIndex(const std::string& ASheetIndex);
  void SetUnitName(const std::string& AName);
  std::string GetUnitName() const;
  void SetShopNameDup(bool ADup);
  bool HasOpeningBalance() const { return FBook.HasOpeningBalance; }
  bool HasMustFixErrors() const { return FBook.MustFixErrorCount > 0; }
  int32_t MustFixErrorCount() const { return FBook.MustFixErrorCount; }
  // ---- the year data sets ----
  // One year of the parse result as compact JSON; empty with must-fix errors or year 0.
  std::string BuildYearDataSetJson(uint16_t AYear);
  // One file "<unit>_<year>.json" (BOM + UTF-8) per year into an existing folder, replaced
  // crash-safely; AFiles gets the paths in year order. -1 with must-fix errors, 0 for a blank
  // or missing folder or no year. A failed write raises std::runtime_error; the files
  // written before it stay.
  int32_t ExportDataSetByYear(const std::string& ADir, std::vector<std::string>& AFiles);
  // Binds (or with an empty procedure unbinds) the progress procedure; any thread.
  void SetOnProgress(TExcelACProgressProc AProc);
  // Makes a sheet the one being read: index, the workbook's active sheet and the trimmed
  // name. False (nothing changed) for an index outside the sheets.
  bool SetActiveSheet(int32_t AIndex);

  // Forced reports, the first one, and reports at least 1800 ms after the last one reach the
  // procedure; the others are dropped. The procedure runs outside the guard.
  void ReportProgress(const std::string& AStage, int32_t ACurrent, int32_t ATotal, const std::string& AMessage,
                      bool AForce);
  // Forgets the parse result; the workbook and the template stay.
  void ResetParseState();
  // Reads the selected sheets (all when none are selected) into a fresh book and runs the
  // passes over the whole book; every problem becomes a message. With an opening workbook
  // loaded, only that workbook is read.
  void Parse();
  void ParseSelectedSheet(int32_t AIndex, int32_t ANumber, int32_t ATotal);

  // ---- cell text and heading keywords ----
  // ";", "|" and ":" as "；", "｜" and "：": texts handed to the import never hold the
  // separators of the submission text.
  static std::string FullWidthSeparators(std::string AText);
  std::string CellTextRaw(int32_t ARow, int32_t ACol) const;
  std::string CellText(int32_t ARow, int32_t ACol) const;
  int32_t SheetMaxRow() const;
  int32_t SheetMaxCol(int32_t ARow) const;
  static std::string NormHeaderText(std::string_view AText);
  static TExcelACColRole HeaderRoleOf(std::string_view AText);
  static bool IsCardTitleText(std::string_view AText);
  bool IsEntryHeaderRow(int32_t ARow) const;
  bool IsTotalRow(int32_t ARow) const;
  bool IsSignerRow(int32_t ARow) const;
  bool IsEmptyRow(int32_t ARow) const;
  static bool IsOrigDocNoHeader(std::string_view AText);
  static bool IsAuxHeader(std::string_view AText);
  static bool IsAttachHeader(std::string_view AText);
  static bool ParseCellDate(std::string_view AText, TDateTime& ADate);
  // A date written as year, month and day in numbers ("2024/02/30", "2024年2月30日") that
  // ParseCellDate refuses: no such day.
  static bool IsImpossibleDate(std::string_view AText);
  // A number, or text that reads as one amount (readAmountText, a sheet's exponent form taken).
  // False (0) for an empty text, dashes only, and any other.
  static bool ParseMoney(std::string_view AText, double& AAmount);
  // An amount cell's text: empty, or only a dash (how sheets fill a cell that has nothing), is no
  // amount (0, true); otherwise as ParseMoney.
  static bool ReadAmountText(std::string_view AText, double& AAmount);
  // Text that ReadAmountText reads as 0 though the cell is not empty: a dash ("-", "—"), as many
  // sheets fill a cell without money.
  static bool IsDashAmountText(std::string_view AText);
  // One note for the cells so read, each given as its name and text ("D2“-”"): the first eight,
  // then their count. "" for none.
  static std::string DashCellsNote(const std::vector<std::string>& ACells);
  // A voucher line's amount cell: an empty cell is no amount (0); text that is no amount is
  // refused with an error naming the cell ("凭证!E5"), and false.
  bool ReadAmountCell(int32_t ARow, int32_t ACol, double& AAmount);
  // Files an automatic correction for each of the cells whose text had ";", "|" or ":" turned
  // full-width (as the book stores them).
  void NoteFullWidthCells(int32_t ARow, std::initializer_list<int32_t> ACols);
  static bool ParseVoucherWordNo(std::string_view AText, std::string& AWord, int32_t& ANumber);
  void SplitAccountText(std::string_view AText, std::string& ACode, std::string& AName, std::string& ADetail);
  static bool ParseCardHeadText(std::string_view AText, std::string& AUnit, std::string& ANumberText,
                                TDateTime& ADate);
  // The date of a card's header line as written ("2024年2月30日"), "" when it has none.
  static std::string CardHeadDateText(std::string_view AText);
  std::string AccountCodeFormat() const;
  // Raises with the Part's text for a pattern with anything but 1..9; nothing calls it.
  void SetAccountCodeFormat(const std::string& APattern);

  // ---- list-sheet account fields ----
  static std::string NormalizeListNameSeps(std::string_view S);
  static void CollectListNameParts(std::string_view ANamePath, std::string_view ASep,
                                   std::vector<std::string>& AParts);
  static int32_t CountListNameParts(std::string_view ANamePath, std::string_view ASep);
  static int32_t GuessListLevelByAccDigits(std::string_view AAccDigits);
  static void SplitAccountFieldList(std::string_view S, std::string& AAccDigits, std::string& AAuxCand,
                                    std::string& ANamePath);
  static std::string DetectNameSepFromSamples(const std::vector<std::string>& AAccDigits,
                                              const std::vector<std::string>& ANamePaths);
  static bool DetectRowHasAux(std::string_view AAuxCand, int32_t AAccLevel, int32_t ANamePartCount,
                              bool AHasOwnAccDigits, int32_t ATreeLevel, int32_t AParentAccLevel);
  static void SplitListNamePath(std::string_view ANamePath, std::string_view ASep, std::string_view AAuxCand,
                                std::string& ATopName, std::string& ASubPath, std::string& AAuxName);
  void ReadListAccountFields(int32_t ARow, const TExcelACLayout& ALayout, std::string& AAccDigits,
                             std::string& ATopName, std::string& ASubPath, std::string& AAuxCand,
                             std::string& ANamePath) const;
  void PrepareListSheet();
  void DetectListExtraColumns();
  void DetectListNameSep();

  // ---- sheet layout and dispatch ----
  void DetectLayout();
  void DetectHeaderRow();
  void DetectUnitName();
  void DetectCardTitle();
  void DecideSheetKind();
  int32_t ListLayoutScore() const;
  int32_t CardLayoutScore() const;
  int32_t BusinessLayoutScore() const;
  static int32_t ScoreUnitNameCell(std::string_view AText, int32_t ARow, int32_t ACol, std::string& AName);
  static std::string StripUnitLabel(std::string_view AText);
  void ParseActiveSheet();
  // The card and list voucher readers. They report "parse_row" unforced and stop between
  // rows once the program is closing.
  void ParseCardSheet();
  void ParseListSheet();
  static std::vector<std::string> SplitSheetNames(std::string_view AText);
  std::vector<int32_t> SplitSheetIndexes(std::string_view AText);
  int32_t FindSheetIndexByName(std::string_view AName);

  // ---- card and list voucher sheets ----
  void ReadEntryHeaderLayout(int32_t ARow, TExcelACLayout& ALayout) const;
  static bool CompareEntryLayouts(const TExcelACLayout& ABase, const TExcelACLayout& ACard, std::string& ADiff);
  static std::string ColRoleTag(TExcelACColRole ARole);

  // ---- voucher checks and numbering ----
  // Closes a voucher read from a sheet: sums, balance, order of dates, statistics; stores it
  // at AIndex.
  void FinishVoucher(TExcelACVoucher& AVoucher, int32_t AIndex);
  void CheckVoucherOrder(const TExcelACVoucher& AVoucher);
  void AddYearMonthStat(TDateTime ADate);
  void AddVoucherWord(std::string_view AWord, int32_t ANumber);
  void AddPerson(std::string_view AName, const std::string& ARole);
  void CheckAndRenumberVouchers();
  void DecideVoucherNoMode();
  void RenumberGroup(const std::string& AWord, uint16_t AYear, uint8_t AMonth);
  void CheckNumberSequence(const std::string& AWord, uint16_t AYear, uint8_t AMonth, std::vector<int32_t> ANumbers);
  static std::string FormatNumberRanges(const std::vector<int32_t>& ANumbers);

  // ---- opening-sheet headings (layout detection uses them) ----
  static int32_t ClassifyBeginHeader(std::string_view AText);
  // A heading cell's text; an empty cell inside a merged area reads the area's text, so that
  // 期初余额 merged over two columns heads both and a name merged down two rows heads the lower.
  std::string BeginHeadingText(int32_t ARow, int32_t ACol) const;
  // Rows ARow - 1 and ARow are one heading: a money group (期初余额) above its sides (借方).
  bool IsTwoRowBeginHeading(int32_t ARow) const;
  // The upper and lower text of a heading column whose lower row is ARow. In a two-row heading
  // without merged areas an empty upper cell over a side takes the money group to its left,
  // and an empty lower cell under an account heading takes the text above it.
  void BeginHeadingPair(int32_t ARow, int32_t ACol, bool ATwoRow, std::string& AUpper, std::string& ALower) const;
  void DetectBeginColumns();
  bool IsCompleteVoucherLayout() const;
  bool LooksLikeBeginSheet() const;

  // ---- account store ----
  int32_t PatternLevelWidth(int32_t ALevel) const;
  static std::string NormalizeAccountName(std::string_view AName);
  bool FindAccountIndexById(int32_t AId, int32_t& AIndex);
  bool FindAccountIndexByCode(std::string_view ACode, int32_t& AIndex);
  void RebuildNameExactIndex();
  void ClearNameCaches();

  // ---- account tree and template matching ----
  // Indexes are store positions (-1 none), ids account ids (0 none). Names compare trimmed.
  static bool SameAccountName(std::string_view A, std::string_view B);
  bool FindAccountIndexByName(std::string_view AName, int32_t& AIndex);
  bool FindAccountIndexByLooseName(std::string_view AName, int32_t& AIndex);
  bool FindChildIndexByName(int32_t AParentId, std::string_view AName, int32_t& AIndex);
  bool FindAncestorIndexByCode(std::string_view ACode, int32_t& AIndex);
  int32_t TopLevelAccountIndex(int32_t AIndex);
  void TemplateChildList(int32_t AParentId, std::vector<int32_t>& AIds, std::vector<std::string>& ATexts);
  bool FindSimilarChildIndex(int32_t AParentId, std::string_view AName, int32_t AExcluded, int32_t& AIndex);
  // Only leaves resolve; every answer (found or not) is cached until the caches are cleared.
  bool ResolveLeafAccount(std::string_view AName, std::string_view AParentHint, int32_t& AIndex);
  static void SplitLeafAndParentHint(std::string_view AName, std::string_view ADetail, std::string& ALeaf,
                                     std::string& AParentHint);
  bool NextFreeChildCode(int32_t AParentIndex, std::string& ACode);
  int32_t AddChildAccount(int32_t AParentIndex, const std::string& ACode, const std::string& AName);
  bool EnsureChild(int32_t AParentIndex, const std::string& AName, int32_t ARow, const std::string& ACodeHint,
                   int32_t& AId);
  bool Match(const std::string& ACode, const std::string& AName, const std::string& ADetail, int32_t ARow,
             int32_t& AId);
  bool MatchListAccount(const std::string& ACode, const std::string& AName, const std::string& ADetail,
                        const std::string& ANamePath, const std::string& ASep, const std::string& AAuxCand,
                        int32_t ARow, int32_t& AId);
  // ATopIndex -1: the level-1 account comes from the code's first segment.
  bool EnsureListCodePath(const std::string& ACode, const std::vector<std::string>& ANames, int32_t ARow,
                          int32_t ATopIndex, int32_t& AId);
  // The first name map for this leaf (and parent, when both sides name one); -1 when none.
  int32_t FindNameMapIndex(std::string_view ASrcName, std::string_view AParentName);
  // Lists a failed account for the account-map screen.
  void NoteFailedAccount(const std::string& ACode, const std::string& AName, const std::string& ADetail = "");

  // ---- unmatched accounts and account-map choices ----
  void CollectUnmatchedAccounts();
  int32_t UnmatchedCount() { return FUnmatched.Count(); }
  int32_t AccMapUiPendingCount();
  void CollectRowAccount(const std::string& ACode, const std::string& AName, const std::string& ADetail,
                         double ADebit, double ACredit, const std::string& AMemo, uint8_t ASrcFrom);
  static std::string BuildSourceFullName(std::string_view AName, std::string_view ADetail, std::string_view ALeaf,
                                         std::string_view AParentName);
  bool HasTemplateChildren(int32_t AParentId);
  bool HasSimilarTemplateChild(int32_t AParentId, std::string_view AName);
  static bool IsGenericOtherName(std::string_view AName);
  int32_t ResolveUnmatchedParentId(const TExcelACUnmatchedAcc& AAcc);
  int32_t UnmatchedParentIdAt(int32_t AIndex);
  bool IsAutoNewCandidate(const TExcelACUnmatchedAcc& AAcc);
  bool NeedsUserDecision(const TExcelACUnmatchedAcc& AAcc) { return !IsAutoNewCandidate(AAcc); }
  std::string UnmatchedReason(const TExcelACUnmatchedAcc& AAcc);
  void InitAccMapChoices();
  void ApplyAutoNewRules();
  void LogCollectDecision(std::string_view ADecision, std::string_view AParent, std::string_view ALeaf,
                          std::string_view AReason);
  void OrderUnmatchedByDecision();
  void RebuildUnmatchedKeyIndex();
  int32_t ResolveAccMapChoiceId(int32_t AIndex, const std::string& AValue);
  std::string SetAccMapChoice(int32_t AIndex, int32_t AChoiceId);
  int32_t AccMapChoiceId(int32_t AIndex);
  std::string AccMapChoiceText(int32_t AIndex);
  static bool IsAccountError(const TExcelACParseError& AError);
  static bool ErrorConcernsUnmatched(const TExcelACParseError& AError, const TExcelACUnmatchedAcc& AAcc);
  void RebuildNameMapsFromChoices();
  std::string AccMapFileCacheKey() const;
  std::string asAccMapConfirmJson();
  void SetAccountNameMapJson(const std::string& AJson);
  int32_t ApplyCachedMapJson(const std::string& AJson);
  void MarkAllUnmatchedHandled();
  bool MarkErrorHandled(int32_t AIndex);
  void AddRuntimeError(const std::string& AMsg);
  static uint8_t MergeBeginSource(uint8_t A, uint8_t B) { return A == B ? A : 2; }

  // ---- account collection scans ----
  void ForEachSelectedSheet(bool ACollect, bool APrescan);
  void PrescanSheet();
  void CollectSheet();
  void CollectCardSheet();
  void CollectListSheet();
  void PrescanListSheet();
  void ReadRowAccountMoney(int32_t ARow, const TExcelACLayout& ALayout, std::string& ACode, std::string& AName,
                           std::string& ADetail, double& ADebit, double& ACredit);

  // ---- special vouchers and the leaf check ----
  static bool IsOpeningMemo(std::string_view AText);
  static bool IsPriorYearCarryMemo(std::string_view AText);
  static bool IsNextYearCarryMemo(std::string_view AText);
  static bool IsPeriodCloseMemo(std::string_view AText);
  static bool SheetNameLooksOpening(std::string_view AText);
  static bool SheetNameLooksYearCarry(std::string_view AText);
  bool IsOpeningCandidate(const TExcelACVoucher& AVoucher, bool AIsFirst, int32_t& AMemoHits);
  void DetectAndBuildOpeningBalances();
  void DetectAndSkipYearCarryVouchers();
  void DetectAndSkipPeriodCloseVouchers();
  bool HasChildAccount(int32_t AId);
  void CheckLeafAccounts();

  // ---- opening sheets ----
  void BuildBeginMoneyGroups();
  void CollectBeginRows();
  static int32_t GuessBeginRowLevel(std::string_view AName, std::string_view ACode);
  static std::string CleanBeginName(std::string_view AText);
  void MarkBeginLeaves();
  std::string FindBeginUnitName();
  bool FindBeginPeriod(uint16_t& AYear, uint8_t& AMonth);
  static bool ParseHeaderYearMonth(std::string_view AText, uint16_t& AYear, uint8_t& AMonth);

  // ---- opening sheets: matching and applying ----
  void SupplementBeginFromSheets();
  // Loads an opening workbook beside the parsed book, which stays. Failures as LoadExcel.
  void LoadExcelOpening(const std::string& AFileName);
  void ParseOpeningOnly();
  void ApplyBeginRows();
  static bool BeginRowMoney(const TExcelACBeginRow& ARow, int32_t APick, double& ADebit, double& ACredit);
  static std::string BeginSourceText(uint8_t ASource);

  // ---- opening sheets: issues and the begin-data choice ----
  void MatchBeginRows();
  void BuildBeginIssues();
  void SyncBeginChoiceError();
  void RefuseWorkbookWithoutData();
  int32_t PendingBeginIssueCount();
  bool BeginWorkPending() { return PendingBeginIssueCount() > 0 || FBeginBlocked; }
  std::string BeginIssueDetailHtml(int32_t AIndex);
  std::string SetBeginIssueChoice(int32_t AIndex, int32_t AChoice);
  // The user's answers to row questions by the row they were given for (sheet, row, code,
  // path, item): re-reading the same sheet gives them back to the row. Forgotten with the
  // opening-sheet state and when another opening workbook is loaded.
  struct TBeginAnswer {
    int32_t SideChoice = 0;
    int32_t Similar = 0;
  };
  std::unordered_map<std::string, TBeginAnswer> FBeginAnswers;
  static std::string BeginAnswerKey(const TExcelACBeginRow& ARow);
  // The "similar" answer on a row: 1 takes the first account of that name, else a new account.
  void ApplySimilarAnswer(TExcelACBeginRow& ARow, int32_t AChoice);
  // Removes the messages an earlier apply of opening rows filed.
  void DropBeginApplyMessages();
  void ResolveBeginChoice();
  bool HasBeginChoicePending();

  // ---- list account codes ----
  bool SplitCodeByBookPattern(std::string_view ACode, std::vector<std::string>& ASegments) const;
  static std::vector<std::string> AlignNameParts(const std::vector<std::string>& ANames, int32_t ACount);
  static std::string TrimZeroSegments(std::string_view ACode, int32_t AFirstWidth, int32_t AFurtherWidth);
  static bool ConvertCodeTo42(std::string_view ACode, std::string_view APattern, std::string& ACode42);
  std::string MapListCode(std::string_view ACode);
  void NoteListCodeRow(const std::string& AAccDigits, const std::string& AAuxCand, const std::string& ANamePath,
                       const std::string& AMemo, const std::string& ADisplay);
  std::string ListAccountDisplayText(std::string_view ACode, std::string_view ATopName, std::string_view ASubPath,
                                     std::string_view ANamePath) const;
  static void NoteAuxSample(std::string& AMemo1, std::string& AAcc1, std::string& AMemo2, std::string& AAcc2,
                            std::string_view AMemo, std::string_view AAcc);
  static bool AppendUniqueBarItem(std::string& AList, std::string_view AItem);
  std::string ListLeafName(std::string_view ANamePath) const;
  void ResetListCodeState();
  void AnalyzeListAccountCodes();
  bool DetectFixedWidthCodes(const std::vector<std::string>& ACodes, int32_t& AWidth,
                             std::vector<std::string>& AShortCodes);
  static void DetectListCodePattern(const std::vector<std::string>& ACodes, std::string& APattern, int32_t& AL1,
                                    int32_t& AStep, int32_t& AMaxK);
  void StripListAuxSuffixes(std::vector<std::string>& ACodes, int32_t AL1, int32_t AStep);
  bool NamePathLevelAgrees(std::string_view ACode, int32_t AL1, int32_t AStep) const;
  void BackfillListAuxNames();
  void ForceListCodesTo42(const std::vector<std::string>& ACodes, std::string_view APattern);
  bool ListForce42Failed() const { return FBook.ListForce42Failed; }

  // ---- list auxiliary items, custom groups and persons ----
  void TypeListAuxItems();
  static bool IsListAuxPending(const TExcelACListAuxItem& AItem);
  static std::string ListAuxDisplayName(const TExcelACListAuxItem& AItem);
  std::string ListAuxAccountsText(std::string_view AAccList);
  static std::string AuxTypeLabel(TExcelACAuxType AType, std::string_view AGroupName);
  // A cell may name the item's type before its name ("客户：杭州明远商贸"): when that label is the
  // type the item got, the label is no part of the item's code or name.
  static std::string WithoutAuxTypeLabel(std::string_view AText, TExcelACAuxType AType);
  static std::string AuxTypeToken(TExcelACAuxType AType);
  static bool LooksLikePersonName(std::string_view AName);
  static bool LooksLikeDeptName(std::string_view AName);
  static bool ParseAuxChoiceToken(std::string_view AToken, TExcelACAuxType& AType, int32_t& AGroupId);
  bool ApplyListAuxChoice(int32_t AIndex, const std::string& AToken, bool ARemember);
  void ReapplyListAuxChoiceMap();
  void ApplyCachedAuxChoices(const std::string& AJson);
  static std::string NormalizeSignerName(std::string_view AText);
  void AddPoolPerson(std::string_view AName, std::string_view ACode);
  void BuildPersonPool();
  int32_t PersonPoolIdByName(std::string_view AName);
  bool FindListAuxItem(std::string_view ACode, TExcelACListAuxItem& AItem);
  void AssignListArchiveIds();
  // Group id, or 0 when the group limit refuses a new one.
  int32_t CreateListCustomGroup(const std::string& AName);
  bool ListCustomGroupLimitAllows();
  int32_t ListAuxPendingCount();
  void ComputeAcClassHeads();
  void RecomputeLeafFlags();
  static bool IsPnLAccountName(std::string_view AName);
  static bool IsEquityAccountName(std::string_view AName);

  // ---- custom auxiliary groups ----
  void EnsureListCustomGroupBase();
  // Rebuilds the groups from a template value ("codedimitem"; null reads none); the user's
  // groups are carried over.
  void LoadTemplateDimGroups(const nlohmann::ordered_json* AValue);
  int32_t CustomGroupIndexById(int32_t AId);
  int32_t CustomGroupIndexByName(std::string_view AName);

  // ---- account-map and auxiliary confirmation views ----
  // Keys and fields are compared trimmed and lower-cased; indexes outside a list give "".
  std::string UnmatchedField(int32_t AIndex, const std::string& AKey);
  std::string asUnmatchedRowJson(int32_t AIndex);
  std::string asUnmatchedAccountJson();
  std::string asUnmatchedSiblingsJson(int32_t AParentId);
  std::string asUnmatchedSiblingsByIndex(int32_t AIndex);
  int32_t MaxTemplateSiblingCount();
  int32_t UnmatchedSiblingCount(int32_t AIndex);
  std::string UnmatchedSiblingField(int32_t AIndex, int32_t AItem, const std::string& AField);
  void SetAccMapFilter(int32_t AFilter);
  int32_t AccMapFilter() const { return FAccMapFilter; }
  std::string asAccMapLayuiJson(int32_t AFilter);
  std::string UnmatchedDetailHtml(int32_t AIndex);
  bool ListHasConfirmedAux();
  int32_t ListAuxFirstPendingIndex();
  std::string ListAuxField(int32_t AIndex, const std::string& AKey);
  std::string ListAuxDetailHtml(int32_t AIndex);
  std::string ListAuxChoiceText(int32_t AIndex);
  std::string SetListAuxChoice(int32_t AIndex, const std::string& AToken);
  int32_t ListCustomGroupCount();
  int32_t ListAuxSiblingCount(int32_t AIndex);
  std::string ListAuxSiblingField(int32_t AIndex, int32_t AItem, const std::string& AField);
  // Lines of at most 24 width units (CJK 1, others 0.6), each an escaped block of markup.
  static std::string WrapDetailText(std::string_view AText);
  static std::string SampleLineText(int32_t AN, std::string_view AMemo, std::string_view AAccount);
  std::string TemplateChildListJson(int32_t AParentId);

  // ---- parse result views ----
  // "凭证 R5-9 C2": sheet, rows and column of a message; empty for the whole workbook.
  static std::string MessageLocationText(const TExcelACParseError& AError);
  // The location, " · " and the message; the message alone without a location.
  static std::string LocatedMessageText(const TExcelACParseError& AError);
  static std::string FlatNodeJson(int32_t AId, std::string_view AText);
  std::string asErrorListJson();
  std::string asErrorListHtml();
  std::string asErrorListNodesJson();
  std::string asVoucherListJson();
  std::string asOpeningBalanceJson();
  std::string asParseResultHtml();
  std::string asParseResultListJson();
  std::string BusinessPeriodText();

  // ---- message and question tree ----
  // APart 0: the open questions and handled items; 1: the messages by kind; else "[]".
  std::string asInfoTreeJson(int32_t APart);
  // The short name a tree node shows for a message.
  static std::string MessageCategoryName(const TExcelACParseError& AError);

  // ---- new-book submission ----
  // The tagged text the server creates the book from; empty while must-fix errors exist or
  // when a refusal rule fires (its category-97 message is filed then).
  std::string asSubmitBookJson();
  // The vouchers that text carries: what a page says it sent.
  int32_t SubmitVoucherCount();

  // ---- text escapes of the import's page texts ----
  // Backslash, quote and line breaks (each CR LF, CR and LF as \n); other controls as \u00XX.
  static std::string JsonEscapeText(std::string_view AText);
  static std::string HtmlEscapeText(std::string_view AText);

  // ---- fields ----
  VEKXlsx::TVEKXlsx FXlsx;
  TExcelACBook FBook;
  TExcelACLayout FLayout;
  // The account column of each sheet read by this parse: messages filed after the sheet loop
  // point at their own sheet's column, not at the last sheet's layout.
  std::unordered_map<std::string, int32_t> FSheetAccountCols;
  TVekArray<TExcelACMark> FCardSigns;
  bool FTemplateLoaded = false;
  bool FParsed = false;
  std::string FActiveSheetName;
  int32_t FActiveSheetIndex = -1;
  std::string FParserSheetNames;
  std::string FParserSheetIndex;
  uint16_t FParseLastYear = 0;
  uint8_t FParseLastMonth = 0;
  int32_t FAcModelID = 0;
  std::string FPnLCodeHeads;
  std::string FEquityCodeHeads;
  TVekArray<TExcelACUnmatchedAcc> FUnmatched;
  TVekArray<TExcelACNameMapItem> FNameMaps;
  std::string FExcelFileName;
  bool FOpeningOnly = false;
  // FXlsx holds a separately loaded opening workbook beside the book parsed before it: every
  // parse and collection reads that workbook alone, until a voucher workbook is loaded.
  bool FOpeningLoaded = false;
  bool OpeningWorkbookLoaded() const { return FOpeningOnly || FOpeningLoaded; }
  bool FBeginChoiceResolved = false;
  bool FCollectSawBeginSheet = false;
  TVekArray<TExcelACBeginMoneyGroup> FBeginGroups;
  TVekArray<TExcelACBeginRow> FBeginRows;
  TVekArray<TExcelACBeginIssue> FBeginIssues;
  std::string FBeginUnitName;
  uint16_t FBeginYear = 0;
  uint8_t FBeginMonth = 0;
  int32_t FBeginGroupPick = -1;
  int32_t FBeginSourceChoice = 0;
  bool FBeginBlocked = false;
  bool FBeginCompanyOk = false;
  bool FBeginPeriodOk = false;
  bool FVoucherOpeningKept = false;
  int32_t FKeepVoucherCount = 0;
  int32_t FKeepEntryCount = 0;
  std::unordered_map<std::string, int32_t> FNameExactIndex;
  std::unordered_map<std::string, int32_t> FNameResolveCache;
  std::unordered_map<std::string, int32_t> FUnmatchedKeyIndex;
  std::unordered_set<std::string> FCollectLogKeys;
  int32_t FAccMapFilter = 0;
  int32_t FCollectScanRows = 0;
  int32_t FCollectMatched = 0;
  int32_t FListAuxCandCount = 0;
  int32_t FListTickFillCount = 0;
  std::unordered_map<std::string, bool> FListAccSet;
  std::unordered_map<std::string, std::string> FListCodeNamePath;
  std::unordered_map<std::string, int32_t> FListCodeHits;
  std::unordered_map<std::string, std::string> FListCode42Map;
  int32_t FListInferL1 = 0;
  int32_t FListInferRest = 0;
  TVekArray<TExcelACListAuxItem> FListAuxItems;
  TVekArray<TExcelACListLevelSuffix> FListLevelSuffixes;
  TVekArray<TExcelACCustomGroup> FListCustomGroups;
  std::unordered_map<std::string, std::string> FListAuxChoiceMap;
  TVekArray<TExcelACPersonPoolItem> FPersonPool;
  int32_t FListDimMaxId = 0;
  // The page jobs' lock: taken only where a job or a built-in enters the parser, never inside
  // its methods, so one thread never takes it twice.
  std::mutex FParserLock;
  // Set while the parser is being freed: jobs stop between sheets and rows and queue nothing.
  std::atomic<bool> FFreeing{false};
  // The readers stop between sheets and rows: the program closes or the parser is freed.
  bool Stopping() const { return appClosing.load(std::memory_order_relaxed) || FFreeing.load(std::memory_order_relaxed); }
  // Worker threads of the page jobs; finished ones are joined when the next one starts.
  void StartJob(std::function<void()> ABody);
  void JoinJobs();
  // Test seams: run at the start of the loader's and the parse job's work, under the lock.
  std::function<void()> FLoadJobHook;
  std::function<void()> FParseJobHook;

  // Insertion order beside FListAccSet and FListCodeNamePath: the analysis and the name
  // back-fill visit codes in the order they were met.
  std::vector<std::string> FListAccOrder;
  std::vector<std::string> FListCodeNamePathOrder;

 private:
  // The next progress report is shown whatever the throttle last let through.
  void resetProgressThrottle();
  // Reads AFileName into FXlsx with throttled progress and no sheet chosen; a damaged package,
  // or one without sheets when ANeedSheets, leaves nothing loaded and files category 2. A
  // reader's exception reaches the caller after that.
  void loadWorkbookFile(const std::string& AFileName, const std::string& ALoadingText,
                        const std::string& ADoneText, bool ANeedSheets);
  // FListAuxItems by exact trimmed code and by ASCII-lower-cased trimmed code (first item
  // wins); rebuilt whenever the list's length is not the one indexed.
  int32_t listAuxIndexOf(const std::string& ACode, bool AIgnoreCase);
  std::unordered_map<std::string, int32_t> FListAuxByCode, FListAuxByLowerCode;
  int32_t FListAuxIndexed = 0;
  // Checks and renumbers one group of vouchers, given by their indexes.
  void renumberVouchers(const std::string& AWord, uint16_t AYear, uint8_t AMonth, std::vector<int32_t> AIndexes);
  void readCardEntry(int32_t ARow, const TExcelACLayout& ALayout, int32_t AVoucherIndex, TExcelACVoucher& AVoucher);
  // The sheet being read, or none.
  const VEKXlsx::TVEKXlsxSheet* activeSheet() const;
  void resetBeginState();
  // Per row: another account row (not an item) lies below it on its sheet, by parent name or
  // by a path that continues its own.
  static std::vector<bool> beginRowsWithChildren(const std::vector<TExcelACBeginRow>& ARows);
  std::vector<TExcelACBeginRow> beginRowsCopy();
  // Files a hint for every parent row whose money differs from the sum of its children's.
  void noteBeginParentSums(const std::vector<TExcelACBeginRow>& ARows, int32_t APick);
  // Lines of a voucher whose memo passes a word test.
  int32_t memoHits(const TExcelACVoucher& AVoucher, bool (*ATest)(std::string_view));
  bool isNearPeriodEnd(const TExcelACVoucher& AVoucher);
  bool isPnLEquityOnly(const TExcelACVoucher& AVoucher);

  struct TResultSummary {
    int32_t VoucherCount = 0, EntryCount = 0, NewAccountCount = 0, HintCount = 0, AutoCount = 0;
    std::string Format, Numbering, Words, Opening, Unit, OpeningPeriod, Period;
  };
  TResultSummary ResultSummary();

  struct TJob {
    std::thread Thread;
    std::shared_ptr<std::atomic<bool>> Done;
  };
  std::mutex FJobsLock;
  std::vector<TJob> FJobs;

  std::mutex FProgressLock;  // guards the two below
  TExcelACProgressProc FOnProgress;
  uint64_t FProgressLastTick = 0;
};

// The log channels of the import.
inline constexpr const char* kExcelACLog = "排查解析日志";
inline constexpr const char* kListCollectLog = "科目收集";
// The import's traces name a workbook's accounts, items, memos and amounts: they are written
// only while the user keeps a diagnostic log.
inline constexpr uint8_t kImportLogLevel = kLogDiagnosticLevel;
