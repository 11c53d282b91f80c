/*
 * Opens a plug-in by its id: the entry point builds one shared request, and run() looks up the row
 * in the cache, fetches it if it is missing, and then takes either the page route or the table
 * route. The table route opens a checked local file into a grid or starts a download, whose
 * callback runs a copy of the request again in local-only mode. The callbacks hold the request by
 * shared pointer, so it can outlive the call that made it. Every pass repeats the disclaimer check
 * and the row lookup, so a later pass works on the row as it is then.
 */
#include "builtins/plus_open.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cache/cash_engine.h"
#include "cache/scenes.h"
#include "foundation/vek_hash.h"
#include "net/net_hooks.h"
#include "net/net_paths.h"
#include "net/plus_pages.h"
#include "net/wire.h"
#include "page/host/html_host.h"
#include "page/host/tipbox/tip_box_window.h"
#include "runtime/file_info.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/text_fields.h"
#include "runtime/workspace.h"
#include "builtins/builtin_groups.h"
#include "builtins/server_seam.h"
#include "script/script_hooks.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"
#include "sheet/model/table_file.h"

namespace {
constexpr const char* kPlusOpenChannel = "报表右键";
// Positions in the row's fetch_client_ext: the signature the file must carry and its path below
// the file cache.
constexpr size_t kExtSignature = 1, kExtFilePath = 2;
// Used only by the static_assert in fileAcceptable: 64 bytes are eight words of 8 bytes, the step
// its loop reads in.
constexpr uint32_t kHashRecordSize = 64;

// One call's state, shared with the fetch and download callbacks that may outlive it.
struct TPlusOpenRequest {
  int32_t plusid = 0;
  // Stops the table route from starting a download. It is set on the pass after a download, so a
  // file that is still missing or failing cannot cause an endless loop.
  bool onlyreadLocal = false;
  bool isplusMode = false;
  bool popup = false;
  std::string filePath;
  bool refetched = false;  // the row was fetched once already in this call
};
using PPlusOpenRequest = std::shared_ptr<TPlusOpenRequest>;

// Declared ahead because downloaded() calls back into run(), which reaches downloaded() through
// the table route.
void run(const PPlusOpenRequest& request);

// Does nothing when no toast hook is installed, so callers need not check.
void plusOpenToast(const std::string& text, int32_t classify) {
  if (const auto& hook = NetHooks().addOneToast) hook(text, classify, 3);
}

std::string idText(const TPlusOpenRequest& r) { return std::to_string(r.plusid); }
const char* flagText(bool v) { return v ? "-1" : "0"; }

// False when the page is a report table page whose user declined the disclaimer; the page
// then closes its table.
bool disclaimerAccepted() {
  THtml* host = g_html.load();
  // Without a page host there is no report page to guard, so the open goes on.
  if (!host) return true;
  // A substring test on the lower-cased name, so TableMain_2.html also counts as a report table
  // page.
  if (asciiLowerCase(host->getCurHtmlName()).find("tablemain") == std::string::npos) return true;
  if (showTipBoxIfNeeded("report_disclaimer")) return true;
  if (const std::shared_ptr<TScriptPage> page = scriptCurHtml())
    if (TFunction* f = page->getOneFunction("closeTable")) page->callJavaScriptFunction(f, {});
  return false;
}

// The file passes when it holds a header, its hash record names the row's signature and seals
// the body. The body is streamed, never loaded whole.
bool fileAcceptable(const std::string& path, const std::string& signature) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char header[kWqfHeaderSize];
  // A file shorter than the header is refused here, before its bytes are taken for a hash record.
  if (!in.read(header, kWqfHeaderSize)) return false;
  TVekHash stored;
  // The words lie 8 bytes apart from kDigest on, so w = 3 reads at kDigest + 24.
  for (size_t w = 0; w < stored.data.size(); ++w)
    stored.data[w] = int64_t(GetUInt64LE(reinterpret_cast<const uint8_t*>(header) + wqf::kDigest + 8 * w));
  static_assert(sizeof(TVekHashData) == kHashRecordSize);
  // Tested before the body: a file made for another signature is refused without reading the rest
  // of it.
  if (stored.asString() != signature) return false;
  in.clear();
  return stored.compare(&in, int32_t(kWqfHeaderSize));
}

void openPagePlus(TPlusOpenRequest& r, const std::string& extra) {
  WriteLog("OpenOnePlusByPlusID html plusid=" + idText(r) + " path=" + r.filePath, "plus_save", 2);
  // Either the row's extra text or the file name can ask for a popup. The marker in the extra text
  // must match in case, the file name need not.
  r.popup = extra.find("open_mode=popup") != std::string::npos ||
            asciiLowerCase(r.filePath).find("fa_popup.html") != std::string::npos;
  openOnePlusHtml(r.filePath, "", r.popup);
}

void downloaded(const PPlusOpenRequest& request, const std::string& error) {
  TPlusOpenRequest& r = *request;
  if (!error.empty()) {
    WriteLog("OpenOnePlusByPlusID 下载失败 plusid=" + idText(r) + " err=" + error, kPlusOpenChannel, 2);
    // This text says that a download is already running, so it is logged but not shown as an
    // error.
    if (error != "正在下载中") plusOpenToast(error, 2);
    return;
  }
  WriteLog("OpenOnePlusByPlusID 下载完成，打开本地文件 plusid=" + idText(r), kPlusOpenChannel, 2);
  // A copy, so that setting the flag does not change the request other callbacks may still hold.
  // The copy takes refetched along, which keeps the limit of one row fetch across the second pass.
  auto again = std::make_shared<TPlusOpenRequest>(r);
  again->onlyreadLocal = true;
  run(again);
}

// Judges by the state of the disk: a missing folder, a missing file or a failed check leads to a
// download, and anything else opens the file in the grid.
void openTablePlus(const PPlusOpenRequest& request, const std::string& storedPath, const std::string& signature) {
  TPlusOpenRequest& r = *request;
  const std::string folder = g_dataPath + "cash/file/";
  bool needDown = false;
  if (!std::filesystem::is_directory(folder)) {
    ForceDirectories(folder);
    // A folder that was only just created cannot hold the file yet.
    needDown = true;
  }
  // The stored path stays inside the file cache: "..", a drive or a NUL refuses it.
  std::string path;
  // A path that ends in a separator names a folder, not a file, and is refused like an empty one.
  if (storedPath.empty() || storedPath.back() == '/' || storedPath.back() == '\\' ||
      !confinePath(folder, storedPath, path)) {
    WriteLog("OpenOnePlusByPlusID plusid=" + idText(r) + " file_path empty", kPlusOpenChannel, 2);
    plusOpenToast("插件文件信息不完整", 2);
    return;
  }
  // Keeps the last slash: for x/y.wqf the folder is x/.
  const std::string dir = path.substr(0, path.rfind('/') + 1);
  if (!std::filesystem::is_directory(dir)) {
    ForceDirectories(dir);
    needDown = true;
  } else if (!std::filesystem::exists(path)) {
    needDown = true;
  }
  // The file is checked only when it exists, so rejected means present but failing, never missing.
  // The local-only branch below relies on that difference.
  const bool rejected = !needDown && !fileAcceptable(path, signature);
  needDown = needDown || rejected;
  WriteLog("OpenOnePlusByPlusID plusid=" + idText(r) + " onlyLocal=" + flagText(r.onlyreadLocal) +
               " plusMode=" + flagText(r.isplusMode) + " needDown=" + flagText(needDown) +
               " path=" + backslashPath(path),
           kPlusOpenChannel, 2);
  if (!needDown) {
    TExcelManager* manager = ExcelManager();
    std::shared_ptr<TExcel> grid = manager ? manager->getExcel("", "excel") : nullptr;
    // The grid asked for as "excel" comes first; the current grid is only the fallback.
    if (!grid && manager) grid = manager->curExcel();
    if (!grid) {
      WriteLog("OpenOnePlusByPlusID curExcel=nil plusid=" + idText(r) + " path=" + backslashPath(path), kPlusOpenChannel, 2);
      plusOpenToast("表格尚未就绪，请稍后重试", 2);
      return;
    }
    grid->OpenWqfFile(path, r.isplusMode);
    return;
  }
  // In local-only mode a missing file ends with just the log line above, while a failing one is
  // also reported to the user.
  if (r.onlyreadLocal) {
    // A download that still fails the checks is never opened.
    if (rejected) {
      WriteLog("OpenOnePlusByPlusID plusid=" + idText(r) + " 校验失败", kPlusOpenChannel, 2);
      plusOpenToast("插件文件校验失败", 2);
    }
    return;
  }
  // Shown before the request goes out, so that a quick error reply is not followed by this
  // message.
  plusOpenToast("正在下载报表插件...", 0);
  builtinDownFileFromServerByID(r.plusid, 1, [request](const std::string& error) { downloaded(request, error); });
}

void run(const PPlusOpenRequest& request) {
  TPlusOpenRequest& r = *request;
  if (r.plusid <= 0) return;
  if (!disclaimerAccepted()) return;
  TCashData* cash = g_cashData.load();
  if (!cash) return;
  const TCashDataNode row = cash->getCashIndexExByID(cs_plus_soft, r.plusid, true);
  if (row.d.base.id <= 0) {
    // One fetch per call: a 200 answer without the row must not fetch again and again.
    if (r.refetched) {
      WriteLog("OpenOnePlusByPlusID plusid=" + idText(r) + " 缓存未命中", kPlusOpenChannel, 2);
      return;
    }
    WriteLog("OpenOnePlusByPlusID plusid=" + idText(r) + " 缓存未命中，拉取 cs_plus_soft", kPlusOpenChannel, 2);
    // Set before the fetch starts, because its callback runs this same request again.
    r.refetched = true;
    cash->getSourceData(
        cs_plus_soft, {r.plusid},
        [request](const std::vector<TCashDataNode>&, int32_t code, const std::string&) {
          // The cache reports a delivered fetch as 0, the server's own answer as 200.
          if (code == 0 || code == 200) run(request);
        },
        0, "");
    return;
  }
  const std::string storedPath = row.strValue.fetch_client_ext[kExtFilePath];
  const std::string signature = row.strValue.fetch_client_ext[kExtSignature];
  // Whichever text is chosen supplies file_path, page_type and open_mode together; the two are
  // never mixed.
  const std::string extra = !row.strValue.index_more.empty() ? row.strValue.index_more : row.strValue.data_json;
  r.filePath = std::string(TrimBlanks(storedPath));
  if (r.filePath.empty()) r.filePath = std::string(TrimBlanks(getPackValue(extra, "file_path", "")));
  // A missing or unreadable page_type becomes 0, which lets the file extension decide.
  int32_t pageType = TextToInt32Def(getPackValue(extra, "page_type", "0"), 0);
  const std::string lowerPath = asciiLowerCase(r.filePath);
  // A type of 1 or more is kept as given. Otherwise Notes.HTML becomes notes.html, whose last 5
  // characters match, and counts as a page. The size test keeps the subtraction from wrapping on
  // short names.
  if (pageType < 1 && lowerPath.size() >= 5 && lowerPath.compare(lowerPath.size() - 5, 5, ".html") == 0) pageType = 1;
  // Only type 1 is a page; any other value, such as 2, takes the table route.
  if (pageType == 1) return openPagePlus(r, extra);
  openTablePlus(request, storedPath, signature);
}

void openByUserSoftID(std::string&, TFunction* func, const std::string& text) {
  const std::vector<std::string> a = builtinArgs(func, text);
  const int32_t id = builtinInt(a, 0);
  if (!a.empty() && id > 0) OpenOnePlusByPlusID(id, false, true);
}

void openByPlusID(std::string&, TFunction* func, const std::string& text) {
  const std::vector<std::string> a = builtinArgs(func, text);
  if (a.empty()) return;
  // With the id alone plus mode is on; a second argument keeps it on only when it is exactly "1".
  OpenOnePlusByPlusID(builtinInt(a, 0), false, a.size() == 1 || a[1] == "1");
}
}  // namespace

// Each call gets a request of its own, so its flags never affect another open of the same plug-in.
void OpenOnePlusByPlusID(int32_t plusid, bool onlyreadLocal, bool isplusMode) {
  auto request = std::make_shared<TPlusOpenRequest>();
  request->plusid = plusid;
  request->onlyreadLocal = onlyreadLocal;
  request->isplusMode = isplusMode;
  run(request);
}

std::vector<TBuiltinEntry> plusOpenBuiltins() {
  return {{fn_openOnePlusByUserSoftID, &openByUserSoftID}, {fn_openOnePlusByPlusID, &openByPlusID}};
}
