/*
 * Keeps small texts in a vector, with a hash index from full key to position, and mirrors those
 * marked for saving to one binary file. Setting and getting first turn the caller's key into a
 * full key for the current user, then look it up; a real change raises the save flag. Saving
 * copies the entries under FStorageLock and writes the copy unlocked. Loading checks the header
 * and index before it stores an entry, and moves a file it cannot use aside.
 */
#include "page/host/page_storage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>

#include "net/net_paths.h"
#include "net/wire.h"
#include "page/model/style_text.h"
#include "runtime/clock.h"
#include "runtime/datetime_text.h"
#include "runtime/file_read.h"
#include "runtime/file_replace.h"
#include "runtime/log.h"
#include "runtime/workspace.h"

namespace {

constexpr const char* kGlobalKeys[] = {"remember_login", "account",           "password",
                                       "server_version", "client_notice_ref", "client_notice_version"};
constexpr uint64_t kSaveSpacingMs = 500;

// The result keeps its trailing slash, so a name can be appended directly: "data/sto.db" gives
// "data/", and a bare "sto.db" gives an empty text.
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string quarantineStamp() {
  return utcStampText(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count());
}

}  // namespace

TPageStorage::TPageStorage(std::string filePath) : FPath(std::move(filePath)), FStorageTick(TickCount64()) {}

bool TPageStorage::isGlobalStorageKey(const std::string& key) {
  const std::string k = trimLower(key);
  return std::any_of(std::begin(kGlobalKeys), std::end(kGlobalKeys), [&](const char* g) { return k == g; });
}

// True for a u, at least one digit, then a dot: in "u12.theme" the scan stops at i = 3, on the
// dot. "user.x" fails because no digit follows the u, so i stays 1.
bool TPageStorage::isUserScopedStorageKey(const std::string& key) {
  const std::string k = trimLower(key);
  if (k.size() <= 3 || k[0] != 'u') return false;
  size_t i = 1;
  while (i < k.size() && k[i] >= '0' && k[i] <= '9') ++i;
  return i > 1 && i < k.size() && k[i] == '.';
}

// With user 12, "Theme" becomes "u12.theme", while "Account" becomes "account" for every user.
// Callers already holding FStorageLock can call this because the mutex is recursive.
std::string TPageStorage::storageKeyForUser(const std::string& key) {
  const std::string k = trimLower(key);
  if (isGlobalStorageKey(k)) return k;
  std::lock_guard<std::recursive_mutex> g(FStorageLock);
  return "u" + std::to_string(FStorageUserId) + "." + k;
}

// The pointer goes into the vector, so a later push_back in put can invalidate it. Use it only
// under FStorageLock and before adding an entry.
TStorageData* TPageStorage::find(const std::string& fullKey) {
  const auto it = FStorageIndex.find(fullKey);
  return it == FStorageIndex.end() ? nullptr : &FStorage[it->second];
}

void TPageStorage::put(TStorageData entry) {
  if (TStorageData* old = find(entry.key)) {
    *old = std::move(entry);
    return;
  }
  // The size before the push is the position the new entry will get. The key must be copied here,
  // before the next line moves the entry away.
  FStorageIndex.emplace(entry.key, FStorage.size());
  FStorage.push_back(std::move(entry));
}

void TPageStorage::setStorage(const std::string& key, const std::string& value, bool saveToLocal) {
  std::lock_guard<std::recursive_mutex> g(FStorageLock);
  const std::string full = storageKeyForUser(key);
  const TStorageData* old = find(full);
  // Storing an identical text causes no file write. A change of saveToLocal alone does count,
  // since it adds the entry to the file or drops it.
  if (old && old->value == value && old->saveToLocal == saveToLocal) return;
  put({full, value, saveToLocal});
  FStorageSaveFlag = true;
}

// A missing key and a stored empty text look the same here; keyExistInStorage tells them apart.
std::string TPageStorage::getStorage(const std::string& key) {
  std::lock_guard<std::recursive_mutex> g(FStorageLock);
  const TStorageData* found = find(storageKeyForUser(key));
  return found ? found->value : std::string();
}

bool TPageStorage::keyExistInStorage(const std::string& key) {
  std::lock_guard<std::recursive_mutex> g(FStorageLock);
  return find(storageKeyForUser(key)) != nullptr;
}

std::string TPageStorage::storageAsString() {
  std::lock_guard<std::recursive_mutex> g(FStorageLock);
  std::string text;
  for (size_t i = 0; i < FStorage.size(); ++i) {
    if (i > 0) text += "\x1f\n";
    text += FStorage[i].key + " : " + FStorage[i].value;
  }
  return text;
}

// Only the prefix for later keys changes: the former user's entries stay in memory and are found
// again after switching back. Negative ids count as user 0.
void TPageStorage::switchStorageUser(int32_t userId) {
  if (userId < 0) userId = 0;
  std::lock_guard<std::recursive_mutex> g(FStorageLock);
  if (userId == FStorageUserId) return;
  WriteLog("switchStorageUser " + std::to_string(FStorageUserId) + " -> " + std::to_string(userId), "enterbook", 2);
  FStorageUserId = userId;
}

int32_t TPageStorage::storageUserId() {
  std::lock_guard<std::recursive_mutex> g(FStorageLock);
  return FStorageUserId;
}

bool TPageStorage::saveFlag() {
  std::lock_guard<std::recursive_mutex> g(FStorageLock);
  return FStorageSaveFlag;
}

std::string TPageStorage::buildStorageFile(const std::vector<TStorageData>& entries) {
  TMemoryStream texts;
  std::string index;
  int32_t count = 0;
  for (const TStorageData& e : entries) {
    if (!e.saveToLocal) continue;
    uint8_t ref[16];
    SetUInt64LE(ref, uint64_t(AppendCompactText(&texts, e.key)));
    SetUInt64LE(ref + 8, uint64_t(AppendCompactText(&texts, e.value)));
    index.append(reinterpret_cast<const char*>(ref), sizeof ref);
    ++count;
  }
  std::string file(8, '\0');
  // The text area follows the 8 header bytes and the index, so two saved entries give 8 + 32 = 40.
  SetUInt32LE(reinterpret_cast<uint8_t*>(file.data()), uint32_t(8 + index.size()));
  SetUInt32LE(reinterpret_cast<uint8_t*>(file.data()) + 4, uint32_t(count));
  file += index;
  file.append(reinterpret_cast<const char*>(texts.Bytes().data()), texts.Bytes().size());
  return file;
}

void TPageStorage::saveStorageFile() {
  std::vector<TStorageData> copy;
  {
    std::lock_guard<std::recursive_mutex> g(FStorageLock);
    const uint64_t now = TickCount64();
    if (!FStorageSaveFlag || now - FStorageTick < kSaveSpacingMs) return;
    copy = FStorage;
    // The flag drops before the write starts, so a setStorage during the write raises it again and
    // is not lost. The tick moves even if the write then fails, which spaces out the retries too.
    FStorageSaveFlag = false;
    FStorageTick = now;
  }
  const std::string folder = folderOf(FPath);
  std::string error;
  if (!folder.empty() && !ForceDirectories(folder)) error = "创建目录失败 " + folder;
  if (error.empty()) error = ReplaceFileDurably(FPath, buildStorageFile(copy), rfm_private);
  if (error.empty()) return;
  // The change stays pending: the next due write tries again.
  WriteLog("saveStorageFile 写入失败 " + FPath + " " + error, "ERROR", 2);
  std::lock_guard<std::recursive_mutex> g(FStorageLock);
  FStorageSaveFlag = true;
}

void TPageStorage::saveStorageFileAtExit() {
  {
    std::lock_guard<std::recursive_mutex> g(FStorageLock);
    // A zero tick lets the spacing test in saveStorageFile pass. The lock is released before that
    // call, or this thread would hold it throughout the file write.
    if (FStorageSaveFlag) FStorageTick = 0;
  }
  saveStorageFile();
}

bool TPageStorage::quarantine(const std::string& why) {
  namespace fs = std::filesystem;
  const std::string folder = folderOf(FPath) + "quarantine/";
  const std::string name = FPath.substr(folderOf(FPath).size());
  std::error_code ec;
  if (!ForceDirectories(folder)) {
    WriteLog("loadStorageFile 无法隔离 " + FPath + " " + why, "ERROR", 2);
    return false;
  }
  std::string target = folder + quarantineStamp() + "_" + name;
  for (int n = 1; fs::exists(target, ec); ++n) target = folder + quarantineStamp() + "-" + std::to_string(n) + "_" + name;
  fs::rename(FPath, target, ec);
  if (ec) {
    WriteLog("loadStorageFile 无法隔离 " + FPath + " " + why + " " + ec.message(), "ERROR", 2);
    return false;
  }
  WriteLog("loadStorageFile 文件损坏，已移入隔离区 " + why + " -> " + target, "ERROR", 2);
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string file = entry.path().filename().string();
    if (file.size() > name.size() && file.compare(file.size() - name.size(), name.size(), name) == 0)
      kept.push_back(file);
  }
  std::sort(kept.begin(), kept.end());
  // With five copies, i = 0 and 1 are removed and the last three in name order stay. Adding to i,
  // rather than subtracting from the size, avoids unsigned wraparound when there are fewer than
  // three.
  for (size_t i = 0; i + kQuarantineKeepFiles < kept.size(); ++i) fs::remove(folder + kept[i], ec);
  return true;
}

void TPageStorage::loadStorageFile() {
  std::string bytes;
  const TFileReadResult read = ReadFileBytes(FPath, bytes);
  if (!read.ok()) {
    // No file: an empty storage. One that is there but unreadable is moved aside, so that the
    // next save cannot overwrite what it holds.
    if (!(read.status == frs_cannot_open && read.error == ENOENT)) quarantine("unreadable");
    return;
  }
  const uint64_t size = bytes.size();
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (size < 8) {
    quarantine("header");
    return;
  }
  // Going through int32_t lets a negative count show as negative, and widening to 64 bits keeps 16
  // * count from overflowing.
  const int64_t textStart = int32_t(GetUInt32LE(data));
  const int64_t count = int32_t(GetUInt32LE(data + 4));
  // Once this passes, the whole index lies within the bytes read, so the loop can read each
  // entry's references unchecked: count 2 needs textStart 40 and at least 40 bytes.
  if (count < 0 || textStart != 8 + 16 * count || uint64_t(textStart) > size) {
    quarantine("count=" + std::to_string(count) + " textStart=" + std::to_string(textStart) +
               " size=" + std::to_string(size));
    return;
  }
  const TByteView view(data, bytes.size());
  std::lock_guard<std::recursive_mutex> g(FStorageLock);
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* entry = data + 8 + 16 * i;
    const std::string key = ReadCompactText(&view, int64_t(GetUInt64LE(entry)), uint64_t(textStart));
    const std::string value = ReadCompactText(&view, int64_t(GetUInt64LE(entry + 8)), uint64_t(textStart));
    // put replaces a repeated key, so the later value wins and keeps the first one's position.
    if (isGlobalStorageKey(key) || isUserScopedStorageKey(key))
      put({key, value, true});
    else
      FStorageSaveFlag = true;  // the next write leaves it out
  }
}
