#pragma once
// The page storage: small key and value texts that page scripts keep across pages and runs.
// Keys belong to the user logged in ("u" + id + "." + key) except six global keys. Entries
// marked for local saving are written to "storage/sto.db" at most every 500 ms after a
// change (the timer thread) and once more at the host's end.
//
// The file (little-endian): Int32 text-area start (8 + 16 x count), Int32 count, count
// entries of two Int64 text references (offset into the text area << 32 | byte length; 0 for
// an empty text), then the text area: each entry's key and value in the compact text form.
// A file whose header or index does not fit is moved into "storage/quarantine/" (the newest
// three kept) and the storage starts empty.
//
// Any thread; FStorageLock guards the dictionary, the save flag, the tick and the user. The
// file is built and written outside the lock.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct TStorageData {
  std::string key;  // the full key
  std::string value;
  bool saveToLocal = false;
};

struct TStorageDataMemory {
  int64_t key = 0;
  int64_t value = 0;
};

inline constexpr int32_t kQuarantineKeepFiles = 3;

class TPageStorage {
 public:
  // filePath: the storage file ("…/data/storage/sto.db").
  explicit TPageStorage(std::string filePath);

  void setStorage(const std::string& key, const std::string& value, bool saveToLocal);
  std::string getStorage(const std::string& key);
  bool keyExistInStorage(const std::string& key);
  std::string storageAsString();
  void switchStorageUser(int32_t userId);
  int32_t storageUserId();
  std::string storageKeyForUser(const std::string& key);

  // At construction only; nothing when the file does not exist.
  void loadStorageFile();
  // Writes when a change is pending and 500 ms have passed since the last write.
  void saveStorageFile();
  // The host's end: a pending change is written now.
  void saveStorageFileAtExit();
  bool saveFlag();

  static bool isGlobalStorageKey(const std::string& key);
  static bool isUserScopedStorageKey(const std::string& key);
  // The file's bytes for these entries (only those marked saveToLocal, in order).
  static std::string buildStorageFile(const std::vector<TStorageData>& entries);
  const std::string& filePath() const { return FPath; }

 private:
  void put(TStorageData entry);  // FStorageLock held
  TStorageData* find(const std::string& fullKey);
  bool quarantine(const std::string& why);

  const std::string FPath;
  std::recursive_mutex FStorageLock;
  std::vector<TStorageData> FStorage;  // in insertion order
  std::unordered_map<std::string, size_t> FStorageIndex;
  bool FStorageSaveFlag = false;
  uint64_t FStorageTick = 0;
  int32_t FStorageUserId = 0;
};
