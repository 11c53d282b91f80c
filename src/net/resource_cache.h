#pragma once
// The resource file cache: copies of the server's resource files (pictures above all) under
// the data folder's "file/", the version of each copy in a table kept in "sfi.db", and the
// requests (kind 3, "downFile") that fetch a file that is missing or whose version is in
// doubt. Names keep "\" in the table, requests, log lines and "sfi.db"; they reach the file
// system only through confinePath below "data/file/".
// Process-wide state; every access to the table is made under its lock, files are written,
// requests sent and the index saved outside it. One saver thread writes "sfi.db": a save
// asked for while one runs makes exactly one more run after it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/wire.h"

constexpr int32_t kSfiMagic = 51577126;
constexpr int32_t kResourceRefWrap = 2147483646;  // the counter's last value before 0
// An in-flight mark expires, so that a request never answered is made again.
constexpr uint64_t kResourceUnsentMarkMs = 5000;  // the request could not be sent
constexpr uint64_t kResourceSentMarkMs = 60000;
constexpr uint64_t kResourceSkipLogMs = 60000;    // one skip line per name and period

struct TDownWebFileMessage {
  int32_t ref = 0;
  std::string filename;
  bool downDoned = false;  // a request is in flight (until markMs after postTick)
  std::string localVersion;
  std::string serverVersion;
  uint64_t postTick = 0;
  uint64_t recvieTick = 0;
  uint64_t markMs = 0;
};

// "/" becomes "\" and a leading data folder + "file\" goes.
std::string normalizeResourceName(std::string_view name);
// The local file of a name; false for a name that would leave the folder.
bool resourceLocalPath(std::string_view name, std::string& path);

// 2 in flight, 1 stored and current, 0 otherwise (then the drawing calls checkNeedDownFile).
uint8_t getResourceFileState(const std::string& name);
void checkNeedDownFile(const std::string& name);
// Writes received bytes through a ".part" file; true when stored (a picture that could not
// replace its target stays as ".part" and counts as stored).
bool saveDownFileToDisk(const std::string& name, const TBytes& bytes);
void alignResourceVersion(const std::string& name, const std::string& version);
void resetDownloadMark(const std::string& name);
void markResourcesForRecheck();

void loadServerFileInfo();
void loadServerFileInfoFromBytes(const std::string& bytes);
void saveServerFileInfoToLoacal();
// The "sfi.db" image of the table (logging each text as it is appended).
std::string serverFileInfoBytes();

// Copies for callers outside the lock.
bool copyResourceEntry(const std::string& name, TDownWebFileMessage& out);
std::vector<TDownWebFileMessage> copyResourceTable();

// Test seams: waits until no index save runs; empties both tables and sets the counter.
void waitServerFileInfoSaved();
void resetResourceCacheForTest(int32_t counter = 0);
