// The grid's exchange with files and the server: the open dialog, opening a workbook, the
// workbook copies of the report calculation, the PDF of the current sheet and the plug-in
// table upload with its function list.
#include <filesystem>
#include <system_error>

#include "net/file_transfer.h"
#include "net/net_hooks.h"
#include "net/wire.h"
#include "page/model/page_callback.h"
#include "page/model/page_hooks.h"
#include "runtime/log.h"
#include "runtime/int_text.h"
#include "runtime/settings.h"
#include "runtime/strings.h"
#include "runtime/url_param.h"
#include "runtime/utf.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/function_text.h"

namespace {
constexpr const char* kDefaultFilter = "wqf表格 (*.wqf)|*.wqf|excel97格式 (*.xls)|*.xls|excel表格 (*.xlsx)|*.xlsx";
constexpr const char* kPlusChannel = "报表右键";
constexpr const char* kListMark = "$列表(";

// A name holds ASCII letters and digits, "_" and code points U+4E00 to U+9FA5. Anything else, a
// blank or a dot included, ends it.
bool isNameChar(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FA5) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_';
}
bool isSign(char32_t c) { return c == '$' || c == '&' || c == U'＄' || c == U'＆'; }
bool isOpen(char32_t c) { return c == '(' || c == U'（'; }
bool isClose(char32_t c) { return c == ')' || c == U'）'; }
}  // namespace

// Finds the first call, meaning a sign, a name and a balanced bracket pair. Text before the call
// is dropped and `rest` gets what follows, so callers can loop on it: "1+$a((b))+2" gives call
// "$a((b))" and rest "+2".
bool collectFunctionText(std::string_view text, std::string& call, std::string& rest) {
  const std::u32string cps = utf8CodePoints(text);
  for (size_t start = 0; start < cps.size(); ++start) {
    if (!isSign(cps[start])) continue;
    size_t i = start + 1;
    while (i < cps.size() && isNameChar(cps[i])) ++i;
    // At least one name character must stand between the sign and the bracket, so "$(" is no call
    // and the scan moves on to the next sign.
    if (i == start + 1 || i >= cps.size() || !isOpen(cps[i])) continue;
    // `end` starts on the opening bracket itself, so the first round raises the depth to 1 and the
    // matching close brings it back to 0. Half-width and full-width brackets count alike and may
    // close each other.
    int32_t depth = 0;
    size_t end = i;
    for (; end < cps.size(); ++end) {
      if (isOpen(cps[end])) ++depth;
      if (isClose(cps[end]) && --depth == 0) break;
    }
    // The scan goes on behind this sign, so a closed call inside an open one is still found:
    // "$a($b(1)" yields "$b(1)".
    if (end >= cps.size()) continue;  // never closed: no call here
    // `start` and `end` index code points, not bytes. The closing bracket belongs to the call,
    // hence the + 1.
    call = utf8Copy(text, start, end + 1 - start);
    rest = utf8Copy(text, end + 1);
    return true;
  }
  // Clearing `rest` as well as `call` lets a loop that runs while `rest` is filled come to its
  // end.
  call.clear();
  rest.clear();
  return false;
}

// ---- the open dialog and workbooks ----

std::string TExcel::OpenFile(const std::string& AFilter) {
  FNotShowCellFunction.store(false);
  const std::string filter = TrimBlanks(AFilter).empty() ? std::string(kDefaultFilter) : AFilter;
  const std::string defaultExt = containsText(filter, "*.xlsx") ? "xlsx" : "";
  std::string fileName;
  // A cancelled dialog and an empty name end alike, and the remembered folder stays as it was.
  if (!pageFileDialog(false, filter, defaultExt, ConfigIniData.excel_open_dir, fileName) || fileName.empty())
    return "没有选择文件";
  // The folder is stored before the extension is checked, so picking an unsupported file still
  // moves the start of the next dialog.
  ConfigIniData.excel_open_dir = std::filesystem::path(fileName).parent_path().string();
  ConfigIniData.save();
  const std::string ext = utf8LowerCase(std::filesystem::path(fileName).extension().string());
  // Both open calls here pass no command and so merely queue the work. An empty result therefore
  // means "queued"; a load that fails later is reported to the page by the apply step.
  if (ext == ".wqf") return OpenWqfFile(fileName, false);
  // ".xls" is offered by the default filter but not read.
  if (ext != ".xlsx") return "未打开任何文件";
  OpenExcelFile(fileName);
  return {};
}

// Runs in two steps: without a command it posts the name, and with one it does the work, taking
// the name from the command and ignoring `filename`.
void TExcel::OpenExcelFile(const std::string& filename, const TSytleChangeLink* ec) {
  if (!ec) {
    return postArgs(scm_openExcelFile, true, false, {}, {filename});
  }
  applyOpenExcelFile(ec->strArr[0]);
}

void TExcel::applyOpenExcelFile(const std::string& filename) {
  TLock g(*this);
  FNotShowCellFunction.store(false);
  FFormulaResultsShown = true;
  std::error_code error;
  // The overload with an error code doesn't throw. A missing file leaves the current table in
  // place, though the two display flags above have already been changed.
  if (!std::filesystem::is_regular_file(filename, error)) {
    callJavaScript("OnOpenExcelFileError", {"excel", "文件不存在"});
    return;
  }
  FGrid.loadFromFile(filename);
  resetViewAfterOpen();
  FGrid.createSnapshot();
}

void TExcel::asExcelMemoryInMain(VEKXlsx::TVEKXlsx* xls, bool onlyCellData) {
  // Every sheet is copied, not only the one the snapshot holds: the lock is held throughout.
  TLock g(*this);
  FGrid.asExcelMemoryInMain(xls, onlyCellData);
}

void TExcel::loadCellDataFromExcel(VEKXlsx::TVEKXlsx* xlsx, const TSytleChangeLink* ec) {
  (void)ec;
  TLock g(*this);
  FGrid.loadCellDataFromExcel(xlsx);
  FExcelStyle.b.accountStatus.add(esas_size);
}

// The sizes are copied under the lock, which is released before the PDF is made, so the lock isn't
// held while the file is written.
std::string TExcel::toPdf(const std::string& pathfilename, const TTablePdfHeading& heading) {
  TExcelTaleSheetBase sizes;
  {
    TLock g(*this);
    sizes = FGrid.curSheetBase();
  }
  return FGrid.toPdf(pathfilename, sizes, heading);
}

// ---- the plug-in table ----

std::string TExcel::collectPlusFunctions() {
  // Works in two passes over the snapshot: the first copies the cells and finds the list row, the
  // second builds the text. The list row must be known first because cells to the left of its mark
  // are treated as list cells too. A negative count is taken as 0 before it becomes a size.
  const int32_t rows = FGrid.getSnapshotRowCount(), cols = FGrid.getSnapshotColCount();
  std::vector<std::vector<TCell>> cells(size_t(std::max(rows, 0)));
  int32_t listRow = 0;
  for (int32_t r = 1; r <= rows; ++r) {
    cells[size_t(r) - 1].reserve(size_t(std::max(cols, 0)));
    for (int32_t c = 1; c <= cols; ++c) {
      TCell cell = FGrid.getCellFromSnapshot(r, c);
      const std::string& text = cell.FFunction.empty() ? cell.FValue : cell.FFunction;
      // The first row with the mark wins; later ones are handled as ordinary rows. 0 stands for no
      // list row.
      if (listRow == 0 && cell.noNull() && containsText(text, kListMark)) listRow = r;
      cells[size_t(r) - 1].push_back(std::move(cell));
    }
  }
  std::string list;
  const auto add = [&list](const std::string& entry) { list += (list.empty() ? "" : "_F1_") + entry; };
  for (const std::vector<TCell>& row : cells)
    for (const TCell& cell : row) {
      if (!cell.noNull()) continue;
      const std::string& text = cell.FFunction.empty() ? cell.FValue : cell.FFunction;
      std::string call, rest;
      // A list cell with at least one call is kept whole behind its position, so a cell in row 2,
      // column 3 adds "[lc=3,lr=2]" and its full text.
      if (cell.row == listRow) {
        if (collectFunctionText(text, call, rest))
          add("[lc=" + std::to_string(cell.col) + ",lr=" + std::to_string(cell.row) + "]" + text);
        continue;
      }
      // Elsewhere the calls alone are kept: "$a(1)+$b(2)" adds "$a(1)" and "$b(2)", joined by
      // "_F1_". The loop passes a copy of `rest` because the call overwrites `rest` while it reads
      // its input.
      rest = text;
      while (!rest.empty() && collectFunctionText(std::string(rest), call, rest)) add(call);
    }
  return listRow > 0 ? "[listfunction]" + list : list;
}

void TExcel::saveToPlusFile(const std::string& plusInfo) {
  // The name ends at the next "&" or at the end of the text.
  const std::string name = getUrlParam(plusInfo, "excel_plus_name");
  const std::string id = std::to_string(getUrlParamInt(plusInfo, "plus_id", 0));
  WriteLog("saveToPlusFile plus_id=" + id + " name=" + name +
               " direct=" + std::to_string(int(getUrlParamByte(plusInfo, "direct_save", 0))),
           kPlusChannel, 2);
  TMemoryStream ms;
  bool packed = false;
  {
    TLock g(*this);
    // Tested under the lock, since the grid may have been closed while this thread waited for it.
    packed = !disposed() && FGrid.writeWqfStream(name, 1, ms);
  }
  if (!packed) {
    WriteLog("saveToPlusFile 打包wqf失败 plus_id=" + id + " name=" + name, kPlusChannel, 2);
    if (const auto& toast = NetHooks().addOneToast) toast("保存失败：无法打包表格", 2, 3);
    return;
  }
  // "_F0_" parts the caller's parameters from the function list. The list is read from the
  // snapshot after the lock has been released.
  postFileToServer(&ms.Bytes(), plusInfo + "_F0_" + collectPlusFunctions(), true, nullptr, nullptr, nullptr);
}
