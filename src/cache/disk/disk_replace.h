#pragma once
// Crash-safe replacement of a store's pair of files (data file P, index file I) and the
// primitives every writer of the disk store uses. A compaction writes P.new and I.new, then
// D05Compact puts them in place under a 256-byte journal so that a crash at any moment leaves
// the whole old pair or the whole new pair; D05Recover finishes or rolls back on the next open.
// Callers hold the store's lock (D05LockFile of P) around D05Compact and D05Recover.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cache/disk/disk_fileops.h"

// Fault hook: called at every named point of the store's writers with the point's name and
// the path concerned. The product installs none; tests throw from it (an input/output error)
// or end the process there.
using TD05FaultHook = std::function<void(const std::string& point, const std::string& path)>;
void D05SetFaultHookForTest(TD05FaultHook hook);
void D05FaultPoint(const std::string& point, const std::string& path);

// SHA-256 of the absolute path's UTF-8 bytes with a-z upper-cased (no symlink resolving).
std::string D05PathIdentity(const std::string& path);

// The store lock: flock(LOCK_EX) on <folder>/.d05-locks/<identity hex>.lock, opened afresh
// per thread so it excludes other threads and processes; re-entrant for the holding thread.
// Waits without a time-out. Unlock on the thread that locked.
struct TD05LockHandle {
  std::string key;  // empty: no lock
};
TD05LockHandle D05LockFile(const std::string& path);
void D05UnlockFile(TD05LockHandle& handle);

class TD05ScopedLock {
 public:
  explicit TD05ScopedLock(const std::string& path) : handle_(D05LockFile(path)) {}
  ~TD05ScopedLock() { D05UnlockFile(handle_); }
  TD05ScopedLock(const TD05ScopedLock&) = delete;
  TD05ScopedLock& operator=(const TD05ScopedLock&) = delete;

 private:
  TD05LockHandle handle_;
};

// Creates (truncates) a file, after the "create" fault point.
std::unique_ptr<TD05File> D05CreateFile(const std::string& path);
// Writes count bytes at offset ("write"); fewer raises "D05 short write " + file name.
void D05WriteAll(TD05File& file, int64_t offset, const void* buf, size_t count);
void D05FlushFile(TD05File& file);                                   // "flush"
void D05ReplaceFile(const std::string& source, const std::string& target);  // "replace", durable
void D05CopyFile(const std::string& source, const std::string& target);     // target flushed

// Length and SHA-256 of a whole file (40 bytes on disk); raises on read errors.
struct TD05FileFingerprint {
  int64_t length = 0;
  std::string digest;  // 32 bytes
};
TD05FileFingerprint D05FileFingerprint(const std::string& path);

// Decides whether (data path, index path) form a valid, fully readable store.
using TD05PairChecker = std::function<bool(const std::string& dataPath, const std::string& indexPath)>;

struct TD05Result {
  bool ok = false;
  std::string message;
};

TD05Result D05Compact(const std::string& P, int32_t shop, uint16_t year, uint16_t scene, uint32_t oldGeneration,
                      uint32_t newGeneration, const TD05PairChecker& checker);
TD05Result D05Recover(const std::string& P, const TD05PairChecker& checker);
// Deletes the replacement files, journal last; raises the first failing delete.
void D05Cleanup(const std::string& P);

// Files of one store named by its data path P.
std::string CashDiskIndexPath(const std::string& P);  // extension replaced by ".cdi"
std::string CashDiskKeyPath(const std::string& P);    // folder of P + "cdd.key"
std::string D05JournalPath(const std::string& P);     // P + ".d05-journal"
// Every existing file of the store's set: data, index, candidate index and the eight
// replacement files (not the key file, which the folder's stores share).
std::vector<std::string> CashDiskStoreFiles(const std::string& P);
