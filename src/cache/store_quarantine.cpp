#include "cache/store_quarantine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "cache/disk/disk_fileops.h"
#include "cache/disk/disk_key.h"
#include "cache/disk/disk_replace.h"
#include "runtime/datetime_text.h"
#include "runtime/log.h"

namespace {

constexpr const char* kChannel = "cdd磁盘";
constexpr const char* kQuarantineFolder = "quarantine";
constexpr size_t kStampLength = 19;  // "YYYYMMDD-HHMMSS-mmm"

std::string nameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stampText(int64_t ms) { return utcStampText(ms); }

// The milliseconds of a stamp; -1 when the text is none.
int64_t stampMs(const std::string& stamp) {
  std::tm tm{};
  int ms = 0;
  if (stamp.size() != kStampLength ||
      std::sscanf(stamp.c_str(), "%4d%2d%2d-%2d%2d%2d-%3d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &ms) != 7)
    return -1;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return int64_t(timegm(&tm)) * 1000 + ms;
}

// The sets of one store in the quarantine folder, oldest first (the stamps sort by time).
std::vector<std::string> setsOf(const std::string& quarantine, const std::string& name) {
  std::vector<std::string> sets;
  for (std::string& entry : D05Ops().listFolder(quarantine))
    if (entry.size() == kStampLength + 1 + name.size() && entry[kStampLength] == '_' &&
        entry.compare(kStampLength + 1, std::string::npos, name) == 0 && stampMs(entry.substr(0, kStampLength)) >= 0)
      sets.push_back(std::move(entry));
  std::sort(sets.begin(), sets.end());
  return sets;
}

// A new set folder for the store, later than every set of it already there.
std::string newSetFolder(const std::string& quarantine, const std::string& name) {
  int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  const std::vector<std::string> sets = setsOf(quarantine, name);
  if (!sets.empty()) ms = std::max(ms, stampMs(sets.back().substr(0, kStampLength)) + 1);
  std::string folder = quarantine + stampText(ms) + "_" + name;
  while (D05Ops().exists(folder)) folder = quarantine + stampText(++ms) + "_" + name;
  return folder;
}

// Removes the sets of the store beyond the newest kQuarantineKeepSets; failures are logged.
void pruneSets(const std::string& quarantine, const std::string& name) {
  std::vector<std::string> sets = setsOf(quarantine, name);
  if (sets.size() <= kQuarantineKeepSets) return;
  sets.resize(sets.size() - kQuarantineKeepSets);
  for (const std::string& set : sets) {
    const std::string folder = quarantine + set;
    try {
      for (const std::string& file : D05Ops().listFolder(folder)) D05Ops().remove(folder + "/" + file);
      D05Ops().removeFolder(folder);
      D05Ops().syncFolder(quarantine);
      WriteLog("D05 隔离区旧文件已清理 " + folder, kChannel, 2);
    } catch (const std::exception& e) {
      WriteLog("D05 隔离区旧文件清理失败 " + folder + " " + e.what(), kChannel, 2);
    }
  }
}

// Moves the files into a new set folder of the store; on a failure the files moved so far
// go back, so a store is never split between its folder and a set.
bool moveSet(const std::string& folder, const std::string& setName, const std::vector<std::string>& files,
             const std::string& source, std::string* movedTo = nullptr) {
  const std::string quarantine = folder + kQuarantineFolder + "/";
  std::vector<std::pair<std::string, std::string>> moved;
  std::string target;
  try {
    D05ForceFolder(quarantine);
    target = newSetFolder(quarantine, setName);
    D05Ops().makeFolder(target);
    D05Ops().syncFolder(quarantine);
    for (const std::string& file : files) {
      const std::string to = target + "/" + nameOf(file);
      D05Ops().rename(file, to);
      moved.emplace_back(file, to);
    }
    D05Ops().syncFolder(target);
    D05Ops().syncFolder(folder);
  } catch (const std::exception& e) {
    std::string back;
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) try {
        D05Ops().rename(it->second, it->first);
      } catch (const std::exception& again) {
        back += std::string(" ") + again.what();
      }
    if (!moved.empty()) try {
        D05Ops().syncFolder(folder);
      } catch (const std::exception&) {
      }
    WriteLog("D05 缓存隔离失败，文件保留原处 " + source + " " + e.what() + back, kChannel, 2);
    return false;
  }
  WriteLog("D05 缓存读取失败，已移入隔离区以便重拉 " + source + " -> " + target, kChannel, 2);
  pruneSets(quarantine, setName);
  if (movedTo) *movedTo = target;
  return true;
}

bool isStoreFileName(const std::string& name) {
  for (const char* ext : {".cdd", ".cdi"}) {
    const size_t at = name.find(ext);
    if (at != std::string::npos && at > 0 && (at + 4 == name.size() || name[at + 4] == '.')) return true;
  }
  return false;
}

}  // namespace

bool cashDiskQuarantineStore(const std::string& dataPath, std::string* movedTo) {
  try {
    TD05ScopedLock lock(dataPath);
    const std::vector<std::string> files = CashDiskStoreFiles(dataPath);
    if (files.empty()) return true;
    return moveSet(D05FolderOf(dataPath), nameOf(dataPath), files, dataPath, movedTo);
  } catch (const std::exception& e) {
    WriteLog("D05 缓存隔离失败，文件保留原处 " + dataPath + " " + e.what(), kChannel, 2);
    return false;
  }
}

bool cashDiskQuarantineKeyLoss(const std::string& folder, std::string* movedTo) {
  const std::string keyPath = folder + "cdd.key";
  try {
    TD05ScopedLock lock(keyPath);
    std::vector<std::string> files;
    for (const std::string& name : D05Ops().listFolder(folder))
      if (name == "cdd.key" || name == "cdd.key.tmp" || isStoreFileName(name)) files.push_back(folder + name);
    if (files.empty()) return true;
    std::sort(files.begin(), files.end());
    return moveSet(folder, nameOf(keyPath), files, keyPath, movedTo);
  } catch (const std::exception& e) {
    WriteLog("D05 缓存隔离失败，文件保留原处 " + keyPath + " " + e.what(), kChannel, 2);
    return false;
  }
}

bool cashDiskMachineSecretPresent() {
  // Protecting a throw-away key succeeds exactly when the machine secret can be derived.
  std::string sealed;
  try {
    return CashDiskProtectKey(std::string(32, '\0'), sealed);
  } catch (const std::exception&) {
    return false;
  }
}
