/*
 * Keeps the acceptance flags of the built-in tips in an ini file, with one section per client
 * version, and serves the tips' texts from a table in code. Asking about a tip or marking it first
 * runs the migration, then resolves the id through the table, so an unknown id does not reach the
 * file. Marking reads the file again, changes it and replaces it under TipBoxLock. The folder
 * function has a lock of its own, which is released before the function runs.
 */
#include "page/host/tipbox/tip_box.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "runtime/file_read.h"
#include "runtime/file_replace.h"
#include "runtime/ini_text.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/strings.h"
#include "runtime/workspace.h"

namespace {

constexpr const char* kDefaultOkText = "我知道了";
constexpr const char* kDefaultCheckText = "我已经完整阅读提示，明白了责任申明";
constexpr std::size_t kMaxIniBytes = 1u << 20;  // a handful of flags

// Held through a whole read, change and replace of the file: two threads marking different tips
// could otherwise each save a text that lacks the other's flag.
std::recursive_mutex TipBoxLock;
std::atomic<bool> g_migrated{false};

std::mutex g_folderLock;
std::function<std::string()> g_folder;


// A missing file reads as empty; one that exists but cannot be read raises, so that a save
// never replaces flags it could not see.
TIniText openTipBoxIni(const std::string& path) {
  std::string bytes;
  const TFileReadResult r = ReadFileBytes(path, bytes, kMaxIniBytes);
  if (r.ok()) return TIniText(bytes);
  // Only ENOENT means that there are no flags yet; a refused permission also fails to open, and it
  // must raise.
  if (r.status == frs_cannot_open && r.error == ENOENT) return TIniText();
  throw std::runtime_error("无法读取 " + path);
}

void saveTipBoxIni(const std::string& path, const TIniText& ini) {
  // /w/tipbox.ini gives /w/, and a path without a slash gives an empty folder, because npos + 1 is
  // 0.
  ForceDirectories(path.substr(0, path.rfind('/') + 1));
  const std::string err = ReplaceFileDurably(path, ini.text());
  if (!err.empty()) throw std::runtime_error(path + " " + err);
}

void writeTipBoxSeen(const std::string& id) {
  const std::string path = tipBoxIniPath();
  if (path.empty()) return;
  TIniText ini = openTipBoxIni(path);
  // Written with each flag, as the file may have been removed since the migration. A file without
  // a version counts as the old layout, and the next start would then delete the flags of tips
  // that ask again.
  ini.set("meta", "version", kTipBoxClientVersion);
  ini.set(kTipBoxClientVersion, id, "1");
  saveTipBoxIni(path, ini);
}

// False when the file already has the current layout (it is then left as it is).
bool migrateTipBoxIni(TIniText& ini) {
  const std::string old = TrimmedText(ini.get("meta", "version").value_or(""));
  if (asciiSameText(old, kTipBoxClientVersion)) return false;
  const std::string source = old.empty() ? std::string("seen") : old;
  for (int32_t i = 0; i < tipBoxCount; ++i) {
    TTipBoxItem tip = TTipBoxItem::byIndex(i);
    tip.normalize();
    if (tip.id.empty()) continue;
    // A tip that asks again starts from 0 whatever the old section says, so the branch below
    // removes its key. Both tips in the table are of this kind; a tip with rePrompt off would keep
    // its acceptance.
    const int32_t flag = tip.rePrompt ? 0 : ini.readInt(source, tip.id, 0);
    if (flag != 0)
      ini.set(kTipBoxClientVersion, tip.id, "1");
    else
      ini.deleteKey(kTipBoxClientVersion, tip.id);
  }
  // The old sections go only after their flags were copied. Without an old version this step is
  // skipped and the next one erases seen.
  if (!old.empty()) ini.eraseSection(old);
  if (!asciiSameText(source, kTipBoxClientVersion)) ini.eraseSection(source);
  ini.set("meta", "version", kTipBoxClientVersion);
  return true;
}

// On failure the flag stays unset and the error reaches the caller: the next call retries.
void ensureTipBoxIniMigrated() {
  if (g_migrated.load(std::memory_order_acquire)) return;
  std::lock_guard lock(TipBoxLock);
  // Tested again under the lock, since another thread may have finished the migration while this
  // one waited.
  if (g_migrated.load(std::memory_order_relaxed)) return;
  const std::string path = tipBoxIniPath();
  if (!path.empty()) {
    TIniText ini = openTipBoxIni(path);
    if (migrateTipBoxIni(ini)) saveTipBoxIni(path, ini);
  }
  g_migrated.store(true, std::memory_order_release);
}

TTipBoxItem normalizedTip(const std::string& id) {
  TTipBoxItem tip = TTipBoxItem::byId(id);
  // An unknown id stays empty but still gets the default captions, so getTipBoxOkText does not
  // answer it with an empty text.
  tip.normalize();
  return tip;
}

}  // namespace

void TTipBoxItem::normalize() {
  id = TrimmedText(id);
  title = TrimmedText(title);
  okText = TrimmedText(okText);
  cancelText = TrimmedText(cancelText);
  checkText = TrimmedText(checkText);
  if (okText.empty()) okText = kDefaultOkText;
  if (checkText.empty()) checkText = kDefaultCheckText;
  // The table's exitApp becomes exitapp here, the spelling showTipBoxModal compares with.
  cancelAction = asciiLowerCase(TrimBlanks(cancelAction));
  if (cancelAction != "exitapp" && cancelAction != "closepage") cancelAction = "none";
}

TTipBoxItem TTipBoxItem::byIndex(int32_t index) {
  TTipBoxItem tip;
  switch (index) {
    case 0:
      tip.id = "startup_disclaimer";
      tip.title = "免责声明";
      tip.content =
          "本软件只是财务工具，不提供自动报税等功能。\r\n"
          "软件通过税务格式整理并展示财务报表数据。\r\n"
          "用户在使用报表数据前，必须进行人工核对。\r\n"
          "本软件不对报表数据的准确性、完整性承担责任，请在使用时自行审核。";
      tip.okText = "我同意";
      tip.cancelText = "我不同意";
      tip.cancelAction = "exitApp";
      break;
    case 1:
      tip.id = "report_disclaimer";
      tip.title = "报表使用提示";
      tip.content =
          "再次提示：本软件只是财务工具，不提供自动报税等功能。\r\n"
          "本次生成的报表数据仅按税务格式整理展示，使用前请务必人工核对。\r\n"
          "本软件不对报表数据负责，请自行审核后再对外使用。";
      tip.okText = "我知道了";
      tip.cancelText = "我不同意";
      tip.cancelAction = "closePage";
      break;
    default:
      return tip;
  }
  tip.rePrompt = true;
  tip.enabled = true;
  tip.needCheck = true;
  tip.checkText = kDefaultCheckText;
  return tip;
}

TTipBoxItem TTipBoxItem::byId(const std::string& id) { return byIndex(tipBoxIndexOf(id)); }

int32_t tipBoxIndexOf(const std::string& id) {
  const std::string_view key = TrimBlanks(id);
  if (key.empty()) return -1;
  for (int32_t i = 0; i < tipBoxCount; ++i)
    if (asciiSameText(TrimBlanks(TTipBoxItem::byIndex(i).id), key)) return i;
  return -1;
}

std::string tipBoxIniPath() {
  std::function<std::string()> seam;
  {
    std::lock_guard lock(g_folderLock);
    // Copied out so that the function runs without the lock and may itself set another folder
    // function.
    seam = g_folder;
  }
  const std::string folder = seam ? seam() : WorkspaceFolder();
  if (folder.empty()) return {};
  return folder.back() == '/' ? folder + "tipbox.ini" : folder + "/tipbox.ini";
}

bool readTipBoxSeen(const std::string& id) {
  const std::string path = tipBoxIniPath();
  if (path.empty()) return false;
  std::string bytes;
  // A file that cannot be read counts as not accepted, so the tip is asked again; openTipBoxIni
  // raises instead because a save follows it.
  if (!ReadFileBytes(path, bytes, kMaxIniBytes).ok()) return false;
  return TIniText(bytes).readInt(kTipBoxClientVersion, id, 0) != 0;
}

bool needShowTipBox(const std::string& id) {
  ensureTipBoxIniMigrated();
  const TTipBoxItem tip = normalizedTip(id);
  return !tip.id.empty() && tip.enabled && !readTipBoxSeen(tip.id);
}

bool isTipBoxSeen(const std::string& id) {
  ensureTipBoxIniMigrated();
  const TTipBoxItem tip = normalizedTip(id);
  // Not the plain opposite of needShowTipBox: a disabled tip that was not accepted is neither
  // needed nor seen.
  return tip.id.empty() || readTipBoxSeen(tip.id);
}

void markTipBoxSeen(const std::string& id) {
  ensureTipBoxIniMigrated();
  const TTipBoxItem tip = normalizedTip(id);
  if (tip.id.empty()) return;
  std::lock_guard lock(TipBoxLock);
  writeTipBoxSeen(tip.id);
}

std::string getTipBoxTitle(const std::string& id) { return normalizedTip(id).title; }

std::string getTipBoxContent(const std::string& id) {
  std::string text = TTipBoxItem::byId(id).content;
  // The pair must go first; otherwise one CR LF would turn into two breaks.
  replaceAllText(text, "\r\n", "<br>");
  replaceAllText(text, "\r", "<br>");
  replaceAllText(text, "\n", "<br>");
  return text;
}

std::string getTipBoxOkText(const std::string& id) { return normalizedTip(id).okText; }
std::string getTipBoxCancelText(const std::string& id) { return normalizedTip(id).cancelText; }
std::string getTipBoxCancelAction(const std::string& id) { return normalizedTip(id).cancelAction; }

void SetTipBoxFolderForTest(std::function<std::string()> folder) {
  std::lock_guard lock(g_folderLock);
  g_folder = std::move(folder);
}

void ResetTipBoxMigrationForTest() { g_migrated.store(false); }
