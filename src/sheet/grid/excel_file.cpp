// The grid's table file operations: saving a sealed image crash-safely and opening a file
// into the grid on the draw thread.
#include <filesystem>
#include <string_view>
#include <system_error>

#include "net/wire.h"
#include "page/model/page_hooks.h"
#include "runtime/file_failure.h"
#include "runtime/file_read.h"
#include "runtime/file_replace.h"
#include "runtime/log.h"
#include "sheet/grid/excel.h"
#include "sheet/model/table_file.h"

namespace {
constexpr const char* kFileChannel = "excel";
constexpr const char* kNoFileText = "文件不存在";

// Logged with the system's words; the page gets the user's.
std::string saveFailure(const std::string& filename, const std::string& why, const std::string& reason) {
  // `why` goes to the log, while `reason` is handed back unchanged so that callers can return the
  // result directly.
  WriteLog("saveToWqfFile 保存失败 file=" + filename + " err=" + why, kFileChannel, 2);
  return reason;
}
}  // namespace

// Builds the whole image in memory first and writes it to disk after the lock is released, so slow
// storage doesn't hold up the grid and a failed image never touches the target. An empty result
// means saved.
std::string TExcel::saveToWqfFile(const std::string& filename, uint8_t style) {
  if (disposed()) return "表格已关闭";
  TMemoryStream ms;
  {
    // Writers of the live table wait while the image is built.
    TLock g(*this);
    // Asked a second time because the grid may have been closed between the first test and getting
    // the lock.
    if (disposed() || !FGrid.writeWqfStream(filename, style, ms)) return saveFailure(filename, "image", "无法打包表格");
  }
  const std::filesystem::path folder = std::filesystem::path(filename).parent_path();
  std::error_code error;
  // A bare file name has no parent path and needs no folder. Folders that already exist are no
  // error.
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  if (error) return saveFailure(filename, error.message(), fileWriteFailureReason(error.value(), filename));
  const TBytes& bytes = ms.Bytes();
  TDurableFileWriter writer;
  // The steps form a chain in which a filled `failure` skips the rest, so a failed write is never
  // committed.
  std::string failure = writer.Begin(filename, rfm_document);
  if (failure.empty())
    failure = writer.Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (failure.empty()) failure = writer.Commit();
  // The writer's own text goes to the log; the user's wording is derived from the error number it
  // kept.
  if (!failure.empty()) return saveFailure(filename, failure, fileWriteFailureReason(writer.LastErrno(), filename));
  if (std::shared_ptr<TPageModelPage> page = pageHostCurHtml()) pageRunFunction(*page, "OnSaveExcelSuccess", {"wqf"});
  return {};
}

// Without a command the open is posted and the result is empty whatever becomes of it. With one,
// name and mode come from the command and the parameters are ignored.
std::string TExcel::OpenWqfFile(const std::string& filename, bool isplusMode, const TSytleChangeLink* ec) {
  if (!ec) {
    TSytleChangeLink c = newCommand(scm_openWqfFile, true, false);
    c.strArr[0] = filename;
    c.bool_[0] = isplusMode;
    post(c);
    return {};
  }
  applyOpenWqfFile(ec->strArr[0], ec->bool_[0]);
  return {};
}

void TExcel::applyOpenWqfFile(const std::string& filename, bool isplusMode) {
  TLock g(*this);
  // Plug-in mode flips both flags: cell functions are marked as not shown and formula results as
  // not shown either. They are set before the file is checked, so a failed open changes them too.
  FNotShowCellFunction.store(isplusMode);
  FFormulaResultsShown = !isplusMode;
  if (!pageHostCurHtml()) return;
  std::error_code error;
  // This function holds the lock until it returns, so page calls are handed to the after-unlock
  // variants instead of being made here.
  if (!std::filesystem::is_regular_file(filename, error))
    return callPageFunctionAfterUnlock("OnOpenExcelFileError", {"wqf", kNoFileText});
  TBytes bytes;
  // The size limit applies to the read itself. A file above it is reported as bad data, and other
  // read failures as a missing file.
  const TFileReadResult read = ReadFileBytes(filename, bytes, WqfImageLimit());
  if (!read.ok())
    return callPageFunctionAfterUnlock("OnOpenExcelFileError",
                                       {"wqf", read.status == frs_too_large ? kWqfBadDataText : kNoFileText});
  // `bytes` is emptied by the move; from here on the image is reached through `ms`.
  const TMemoryStream ms(std::move(bytes));
  const std::string failure = FGrid.loadFromStream(&ms);
  if (!failure.empty()) return callPageFunctionAfterUnlock("OnOpenExcelFileError", {"wqf", failure});

  // The old selection belongs to the replaced table and may lie outside the new one.
  TIntegerArea none;
  none.clear();
  setSelectAreaValue(none);
  // Read after the load has accepted the image, not before.
  const uint8_t fileType = ms.Bytes()[wqf::kFileType];
  callPageFunctionAfterUnlock("OnOpenExcelFileSuccess", {"wqf"});
  if (isplusMode && fileType == 1) {
    if (std::shared_ptr<TPageModelPage> page = pageHostCurHtml()) callAfterUnlock([page] { page->AddPlusCodeToWeb(); });
    // The element id is captured by value, so this later step doesn't depend on the grid object.
    // It is queued behind the plug-in code step above.
    callAfterUnlock([domID = FDomID] {
      pageHostPostStyleChange(domID, "onOpenPlusComplete", "", scm_runPlusCode, "excel完成绘制");
    });
  }
  resetViewAfterOpen();
  FGrid.createSnapshot();
}

// A table replaced by a file starts scrolled to the top left with every pane laid out again.
void TExcel::resetViewAfterOpen() {
  // Shared by both open paths, which call it with the lock held and take the snapshot afterwards.
  PTExcelStyleBase& b = FExcelStyle.b;
  b.ScrollerH.FScrollPos = b.ScrollerV.FScrollPos = 0;
  b.ScrollerH.FCacheValid = b.ScrollerV.FCacheValid = false;
  b.ScrollerAreaBeginRow = b.ScrollerAreaBeginCol = 0;
  FLayuiColWidthPending = false;
  b.accountStatus.add(StatusBits({esas_size, esas_indexShowHide, esas_indexTopLeft, esas_indexTop, esas_indexLeft,
                                  esas_rowsChange, esas_colsChange, esas_scroolX, esas_scroolY, esas_cellTopLeft,
                                  esas_cellTop, esas_cellLeft, esas_cellBottomRight}));
}
