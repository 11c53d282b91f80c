// The parse: the selected sheets read one by one, then the passes over the whole book.
#include "import/excel_ac_parser.h"
#include "import/import_text.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"
#include "runtime/log.h"

namespace {

void logParse(const std::string& ALine) { WriteLog(ALine, kExcelACLog, kImportLogLevel); }

constexpr const char* kNoDataInWorkbookText =
    "工作簿中没有读到凭证或期初数据：各工作表为空，或不是凭证表、期初数据表的版式。请选择导出的凭证工作簿";

}  // namespace

void TExcelACParser::ParseSelectedSheet(int32_t AIndex, int32_t ANumber, int32_t ATotal) {
  if (Stopping()) return;
  SetActiveSheet(AIndex);
  ReportProgress("parse_sheet", ANumber, ATotal, FormatText("解析表%d/%d", ANumber, ATotal), true);
  logParse(FormatText("[ExcelAC.Parse] sheet START idx=%d name=%s", AIndex, FActiveSheetName));
  ParseActiveSheet();
  ReportProgress("parse_read", ANumber, ATotal, FormatText("已读凭证 %d 张", FBook.Vouchers.Count()), true);
  FSheetAccountCols[FActiveSheetName] = FLayout.AccountCol();
  logParse(FormatText("[ExcelAC.Parse] sheet DONE name=%s vouchers=%d entries=%d mustFix=%d", FActiveSheetName,
                      FBook.Vouchers.Count(), FBook.Entries.Count(), FBook.MustFixErrorCount));
}

void TExcelACParser::Parse() {
  // The book parsed from the voucher workbook stays while an opening workbook is loaded: a
  // parse after an answer reads the opening workbook again, never as vouchers.
  if (OpeningWorkbookLoaded()) {
    ParseOpeningOnly();
    return;
  }
  logParse(FormatText("[ExcelAC.Parse] BEGIN sheetNames=[%s] sheetIndex=[%s] xlsxSheets=%d tplLoaded=%s acc=%d",
                      FParserSheetNames, FParserSheetIndex, FXlsx.SheetCount(), boolText(FTemplateLoaded),
                      FBook.Accounts.Count()));
  ResetParseState();
  ResetListCodeState();
  FParsed = true;
  resetProgressThrottle();
  ReportProgress("parse", 0, 1, "开始解析Excel数据", true);

  // Accounts made by an earlier parse would otherwise match this parse's names; the name
  // caches hold positions, so they go too.
  TExcelACAccount a;
  for (int32_t i = FBook.Accounts.Count() - 1; i >= 0; --i)
    if (FBook.Accounts.TryGetItem(i, a) && !a.FromTemplate) FBook.Accounts.Delete(i);
  ClearNameCaches();
  RecomputeLeafFlags();

  if (!FTemplateLoaded || FBook.Accounts.Count() == 0)
    FBook.AddError("", 0, 0, 0, aelError, 1, "会计科目模板未加载或解析失败，无法对应科目");
  const int32_t sheetCount = FXlsx.SheetCount();
  if (sheetCount == 0) {
    FBook.AddError("", 0, 0, 0, aelError, 2, "Excel 中没有任何工作表");
    logParse("[ExcelAC.Parse] EXIT no sheets");
    return;
  }

  ReportProgress("parse", 0, 1, "正在分析列表科目编码", true);
  ForEachSelectedSheet(false, true);
  if (Stopping()) {
    logParse("[ExcelAC.Parse] EXIT closing");
    return;
  }
  AnalyzeListAccountCodes();

  const std::vector<std::string> names = SplitSheetNames(FParserSheetNames);
  if (!names.empty()) {
    const int32_t total = int32_t(names.size());
    logParse(FormatText("[ExcelAC.Parse] mode=SheetNames count=%d", total));
    int32_t done = 0;
    for (const std::string& name : names) {
      if (Stopping()) break;
      const int32_t index = FindSheetIndexByName(name);
      if (index < 0) {
        FBook.AddError(name, 0, 0, 0, aelError, 3, "未找到工作表: " + name);
        logParse("[ExcelAC.Parse] sheet MISSING name=" + name);
        continue;
      }
      ParseSelectedSheet(index, ++done, total);
    }
  } else if (!TrimBlanks(FParserSheetIndex).empty()) {
    const std::vector<int32_t> indexes = SplitSheetIndexes(FParserSheetIndex);
    const int32_t total = int32_t(indexes.size());
    logParse(FormatText("[ExcelAC.Parse] mode=SheetIndex count=%d", total));
    int32_t done = 0;
    for (const int32_t v : indexes) {
      if (Stopping()) break;
      if (v < 0 || v >= sheetCount) {
        const std::string text = std::to_string(v);
        FBook.AddError(text, 0, 0, 0, aelError, 3, "工作表下标无效: " + text);
        continue;
      }
      ParseSelectedSheet(v, ++done, total);
    }
  } else {
    logParse(FormatText("[ExcelAC.Parse] mode=ALL sheets=%d", sheetCount));
    for (int32_t v = 0; v < sheetCount && !Stopping(); ++v) ParseSelectedSheet(v, v + 1, sheetCount);
  }
  // Closing: the passes over the whole book would only keep the program from ending.
  if (Stopping()) {
    logParse("[ExcelAC.Parse] EXIT closing");
    return;
  }

  logParse(FormatText("[ExcelAC.Parse] before Opening+Leaf vouchers=%d entries=%d accounts=%d mustFix=%d",
                      FBook.Vouchers.Count(), FBook.Entries.Count(), FBook.Accounts.Count(),
                      FBook.MustFixErrorCount));
  AnalyzeListAccountCodes();

  ReportProgress("post", 1, 5, "正在归集期初余额", true);
  DetectAndBuildOpeningBalances();
  SupplementBeginFromSheets();
  ApplyBeginRows();
  ReportProgress("post", 2, 5, "正在识别跨年结转", true);
  DetectAndSkipYearCarryVouchers();
  ReportProgress("post", 3, 5, "正在识别期末损益结转", true);
  DetectAndSkipPeriodCloseVouchers();
  ReportProgress("post", 4, 5, "正在校验科目末级", true);
  CheckLeafAccounts();
  ReportProgress("post", 5, 5, "正在检查凭证编号", true);
  CheckAndRenumberVouchers();
  ApplyAutoNewRules();
  BuildPersonPool();
  SyncBeginChoiceError();
  RefuseWorkbookWithoutData();

  ReportProgress("parse", 1, 1, "解析完成", true);
  logParse(FormatText("[ExcelAC.Parse] END hasOpening=%s openingId=%d openingRows=%d mustFix=%d errors=%d "
                      "HasMustFix=%s",
                      boolText(FBook.HasOpeningBalance), FBook.OpeningVoucherId, FBook.OpeningBalances.Count(),
                      FBook.MustFixErrorCount, FBook.Errors.Count(), boolText(FBook.MustFixErrorCount > 0)));
}

// A workbook that gave no voucher and no opening row has nothing to build a book from: it is
// refused here with that reason, not passed on to fail at the build over its openings. Sheets
// refused for a reason of their own already say why.
void TExcelACParser::RefuseWorkbookWithoutData() {
  if (FBook.Vouchers.Count() > 0 || FBeginRows.Count() > 0 || FBook.HasOpeningBalance || FCollectSawBeginSheet) return;
  // Without a voucher the question of where the openings come from does not arise.
  TExcelACParseError e;
  for (int32_t i = FBook.Errors.Count() - 1; i >= 0; --i)
    if (FBook.Errors.TryGetItem(i, e) && e.Category == 94) FBook.DeleteError(i);
  for (int32_t i = 0; i < FBook.Errors.Count(); ++i)
    if (FBook.Errors.TryGetItem(i, e) && e.MustFix) return;
  FBook.AddError("", 0, 0, 0, aelError, 2, kNoDataInWorkbookText);
  logParse("[ExcelAC.Parse] no vouchers and no opening rows");
}
