// The parser object: creation and clearing, the workbook, sheet choice, progress and the
// company name.
#include "import/excel_ac_parser.h"

#include <mutex>

#include "import/import_text.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "xlsx/sheet.h"

namespace {
// An unforced report that comes sooner than this after the last delivered one is dropped: with the
// last at tick 10000, one at 11799 is lost and one at 11800 passes.
constexpr uint64_t kProgressGapMs = 1800;
}  // namespace

TExcelACParser::TExcelACParser() {
  static std::once_flag unitLoaded;
  // The once flag is shared by all parsers of the process, so creating a second parser does not
  // write the line again.
  std::call_once(unitLoaded, [] { WriteLog("[ExcelAC] UNIT_LOADED leaf-diag-20260811", kExcelACLog, kImportLogLevel); });
  FBook.Initialize();
  FBook.Accounts.AddIntKeyProc([](const TExcelACAccount& a) { return a.Id; });
  FBook.Accounts.AddStrKeyProc([](const TExcelACAccount& a) { return a.Code; });
  FLayout.Init();
  FBook.AccountCodePattern = "42";
  InitImportArray(FCardSigns);
  InitImportArray(FUnmatched);
  InitImportArray(FNameMaps);
  InitImportArray(FBeginGroups);
  InitImportArray(FBeginRows);
  InitImportArray(FBeginIssues);
  InitImportArray(FListAuxItems);
  InitImportArray(FListLevelSuffixes);
  InitImportArray(FListCustomGroups);
  InitImportArray(FPersonPool);
}

TExcelACParser::~TExcelACParser() {
  // The flag goes up before the join because jobs poll it through Stopping() and can then end
  // early. The join must finish before the arrays below are finalized, since the jobs work on the
  // same fields.
  FFreeing = true;
  JoinJobs();
  FCardSigns.Finalize();
  FUnmatched.Finalize();
  FNameMaps.Finalize();
  FBeginGroups.Finalize();
  FBeginRows.Finalize();
  FBeginIssues.Finalize();
  FListAuxItems.Finalize();
  FListLevelSuffixes.Finalize();
  FListCustomGroups.Finalize();
  FPersonPool.Finalize();
  FBook.Finalize();
}

void TExcelACParser::ResetParseState() {
  FLayout.Init();
  FSheetAccountCols.clear();
  FCardSigns.Clear();
  FBook.ClearParseResults();
  FParseLastYear = 0;
  FParseLastMonth = 0;
  FParsed = false;
  FPersonPool.Clear();
}

void TExcelACParser::resetBeginState() {
  FOpeningOnly = false;
  FOpeningLoaded = false;
  FBeginAnswers.clear();
  FBeginChoiceResolved = false;
  FCollectSawBeginSheet = false;
  FBeginGroups.Clear();
  FBeginRows.Clear();
  FBeginIssues.Clear();
  FBeginUnitName.clear();
  FBeginYear = 0;
  FBeginMonth = 0;
  FBeginGroupPick = -1;
  FBeginSourceChoice = 0;
  FBeginBlocked = false;
  FBeginCompanyOk = false;
  FBeginPeriodOk = false;
  FVoucherOpeningKept = false;
  FKeepVoucherCount = 0;
  FKeepEntryCount = 0;
}

void TExcelACParser::Clear() {
  ResetParseState();
  FXlsx.Clear();
  FAcModelID = 0;
  FActiveSheetIndex = -1;
  FActiveSheetName.clear();
  FParserSheetNames.clear();
  FParserSheetIndex.clear();
  FPnLCodeHeads.clear();
  FEquityCodeHeads.clear();
  FTemplateLoaded = false;
  FParsed = false;
  FBook.Accounts.Clear();
  // Ids restart at 1 together with the emptied account store, which keeps 0 free to mean "no
  // account".
  FBook.NextAccountId = FBook.NextVoucherId = FBook.NextEntryId = 1;
  FBook.AccountCodePattern = "42";
  FBook.AccountNameSeparator.clear();
  FBook.UnitName.clear();
  FBook.Year = 0;
  FBook.MinMonth = FBook.MaxMonth = 0;
  FBook.VoucherNoMode = avnByMonth;
  FBook.VoucherNoByMonth = true;
  FBook.SheetKind = askUnknown;
  FBook.ClearErrors();
  FUnmatched.Clear();
  FNameMaps.Clear();
  FListCustomGroups.Clear();
  FPersonPool.Clear();
  FListAuxChoiceMap.clear();
  FListDimMaxId = 0;
  FExcelFileName.clear();
  resetBeginState();
  ClearNameCaches();
  FUnmatchedKeyIndex.clear();
  FAccMapFilter = 0;
}

// ---- workbook ----

void TExcelACParser::resetProgressThrottle() {
  std::lock_guard<std::mutex> g(FProgressLock);
  FProgressLastTick = 0;
}

void TExcelACParser::loadWorkbookFile(const std::string& AFileName, const std::string& ALoadingText,
                                      const std::string& ADoneText, bool ANeedSheets) {
  // The old workbook and its sheet selection go first, so a failed load cannot leave sheets of the
  // previous file under the new file's name.
  FXlsx.Clear();
  FActiveSheetIndex = -1;
  FActiveSheetName.clear();
  FParserSheetNames.clear();
  FParserSheetIndex.clear();
  resetProgressThrottle();
  ReportProgress("load", 0, 1, ALoadingText, true);
  const auto failed = [&] {
    // Whatever the reader kept of a damaged package goes: a book is never made from part of
    // a workbook.
    FXlsx.Clear();
    FBook.AddError("", 0, 0, 0, aelError, 2, "无法加载 Excel 文件: " + AFileName);
  };
  bool ok = false;
  try {
    // The reader's reports are passed on as forced, so none of them is held back by the gap
    // between reports.
    ok = FXlsx.LoadFromFile(AFileName, [this](const std::string& stage, int32_t current, int32_t total,
                                              const std::string& message) {
      ReportProgress(stage, current, total, message, true);
    });
  } catch (...) {
    // The message is filed before the rethrow, so it stays in the book whatever the caller does
    // with the exception.
    failed();
    throw;
  }
  // Without ANeedSheets a readable workbook that has no sheets still counts as loaded.
  if (ok && (!ANeedSheets || FXlsx.SheetCount() > 0))
    ReportProgress("load", 1, 1, ADoneText, true);
  else
    failed();
}

void TExcelACParser::LoadExcel(const std::string& AFileName) {
  ResetParseState();
  // A voucher workbook replaces an opening workbook loaded before it.
  FOpeningOnly = FOpeningLoaded = false;
  // The name is kept even when the load fails.
  FExcelFileName = AFileName;
  loadWorkbookFile(AFileName, "正在加载Excel文件...", "Excel文件加载完成", true);
}

const VEKXlsx::TVEKXlsxSheet* TExcelACParser::activeSheet() const {
  // The index is -1 after each load, so this answers nullptr until SetActiveSheet has picked a
  // sheet.
  if (FActiveSheetIndex < 0 || FActiveSheetIndex >= FXlsx.SheetCount()) return nullptr;
  return &const_cast<VEKXlsx::TVEKXlsx&>(FXlsx).GetSheet(FActiveSheetIndex);
}

bool TExcelACParser::SetActiveSheet(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= FXlsx.SheetCount()) return false;
  FActiveSheetIndex = AIndex;
  FXlsx.SetSheetIndex(AIndex);
  FActiveSheetName = std::string(TrimBlanks(FXlsx.GetSheetName(AIndex)));
  return true;
}

std::string TExcelACParser::asSheetNameListJson() {
  std::string out = "[";
  for (int32_t i = 0; i < FXlsx.SheetCount(); ++i) {
    if (i > 0) out += ',';
    // Ids count from 1 while SetActiveSheet counts from 0, so the first sheet is listed as id 1
    // but is activated with 0. A workbook without sheets gives "[]".
    out += "{\"id\":" + std::to_string(i + 1) + ",\"name\":\"" + JsonEscapeText(FXlsx.GetSheetName(i)) + "\"}";
  }
  return out + "]";
}

void TExcelACParser::SetParserSheetNames(const std::string& ASheetNames) {
  FParserSheetNames = std::string(TrimBlanks(ASheetNames));
  // Names and indexes exclude each other and the last non-blank setting wins: "2" given as index
  // after "凭证" as name leaves only the index. A blank text empties just its own field, so blanking
  // both selects no sheet.
  if (!FParserSheetNames.empty()) FParserSheetIndex.clear();
}

void TExcelACParser::SetParserSheetIndex(const std::string& ASheetIndex) {
  FParserSheetIndex = std::string(TrimBlanks(ASheetIndex));
  if (!FParserSheetIndex.empty()) FParserSheetNames.clear();
}

// ---- progress ----

void TExcelACParser::SetOnProgress(TExcelACProgressProc AProc) {
  // A report that has already copied the old procedure may still run it after this returns, so
  // whatever that procedure captures has to live on until then.
  std::lock_guard<std::mutex> g(FProgressLock);
  FOnProgress = std::move(AProc);
}

void TExcelACParser::ReportProgress(const std::string& AStage, int32_t ACurrent, int32_t ATotal,
                                    const std::string& AMessage, bool AForce) {
  TExcelACProgressProc proc;
  {
    std::lock_guard<std::mutex> g(FProgressLock);
    // Leaving before the tick is stored means that reports made while nothing is bound do not
    // delay the first one after binding.
    if (!FOnProgress) return;
    const uint64_t now = TickCount64();
    // A last tick of 0 means nothing was delivered since the reset. Forced reports also move the
    // tick, so an unforced one shortly after a forced one is dropped.
    if (!AForce && FProgressLastTick != 0 && now - FProgressLastTick < kProgressGapMs) return;
    FProgressLastTick = now;
    // The procedure is copied under the lock and called after it is released. It may therefore
    // call SetOnProgress itself, which would deadlock on this non-recursive mutex if the lock were
    // still held.
    proc = FOnProgress;
  }
  proc(AStage, ACurrent, ATotal, AMessage);
}

// ---- company name ----

void TExcelACParser::SetUnitName(const std::string& AName) {
  // The cell reader's rule: a typed name may not carry the separators of the submission text.
  FBook.UnitName = std::string(TrimBlanks(FullWidthSeparators(AName)));
}

std::string TExcelACParser::GetUnitName() const { return std::string(TrimBlanks(FBook.UnitName)); }

void TExcelACParser::SetShopNameDup(bool ADup) {
  TExcelACParseError e;
  // Earlier category-80 messages go first, so repeated calls never pile them up. The walk runs
  // backwards because deleting an entry moves only those behind it, which have been visited
  // already.
  for (int32_t i = FBook.Errors.Count() - 1; i >= 0; --i) {
    if (!FBook.Errors.TryGetItem(i, e) || e.Category != 80) continue;
    FBook.DeleteError(i);
  }
  if (!ADup) return;
  std::string name(TrimBlanks(FBook.UnitName));
  // A blank name would leave the quotation marks in the message empty, so a dash stands in for it.
  if (name.empty()) name = "-";
  FBook.AddError("", 0, 0, 0, aelError, 80, "当前账号下已有同名账套「" + name + "」，请修改账套名称");
}

// ---- escapes ----

std::string TExcelACParser::JsonEscapeText(std::string_view AText) {
  return jsonEscapeText(AText, jsc_lines_newline_escaped);
}

std::string TExcelACParser::HtmlEscapeText(std::string_view AText) {
  std::string s(AText);
  // The ampersand has to be replaced first: done after the others, it would turn the "&lt;" made
  // from "<" into "&amp;lt;".
  replaceAllText(s, "&", "&amp;");
  replaceAllText(s, "<", "&lt;");
  replaceAllText(s, ">", "&gt;");
  replaceAllText(s, "\"", "&quot;");
  return s;
}
