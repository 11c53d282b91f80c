/*
 * Keeps a table of downloaded resource files with a local and a server version for each, and asks
 * the server for a file when the two do not prove it current. A check marks the entry as in flight
 * and sends the request; once the bytes are saved, aligning the version clears the mark and
 * schedules a write of "sfi.db". At startup that index is read back and compared with the files on
 * disk. The table, the skip log and the index saver each have their own lock, and no code here
 * holds two of them at once.
 */
#include "net/resource_cache.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_map>

#include "net/frame.h"
#include "net/net_paths.h"
#include "net/win_client.h"
#include "runtime/clock.h"
#include "runtime/file_info.h"
#include "runtime/file_read.h"
#include "runtime/file_replace.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/workspace.h"

namespace {
const char* const kResourceCacheChannel = "缓存下载";
const char* const kIndexChannel = "文件资源缓存";

struct TResourceTable {
  std::mutex lock;
  // Owns the entries. Each sits in its own allocation, so the pointers in byName stay valid while
  // the vector grows.
  std::vector<std::unique_ptr<TDownWebFileMessage>> entries;  // enumeration (insertion) order
  std::unordered_map<std::string, TDownWebFileMessage*> byName;
  int32_t counter = 0;

  // The caller must hold the lock, and may use the returned pointer only while holding it, because
  // clear() destroys the entries.
  TDownWebFileMessage* find(const std::string& name) {
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
  }
  // Call only after find() has returned null: a second add of a name would append an entry that
  // the map does not point to, and the index would then list the name twice.
  TDownWebFileMessage* add(const std::string& name) {
    auto e = std::make_unique<TDownWebFileMessage>();
    e->filename = name;
    TDownWebFileMessage* p = e.get();
    entries.push_back(std::move(e));
    byName.emplace(name, p);
    return p;
  }
  void clear() {
    byName.clear();
    entries.clear();
  }
};

struct TSkipLog {
  std::mutex lock;
  std::unordered_map<std::string, uint64_t> last;

  // True when a line for the name may be written now.
  bool take(const std::string& name) {
    // Limits repeated lines per name: a refused call leaves the stored time alone, so a name that
    // is checked constantly still gets a line once kResourceSkipLogMs has passed since its last
    // one.
    const uint64_t now = TickCount64();
    std::lock_guard<std::mutex> g(lock);
    auto it = last.find(name);
    if (it != last.end() && now - it->second < kResourceSkipLogMs) return false;
    last[name] = now;
    return true;
  }
};

// One thread at a time writes "sfi.db"; a request during a run makes one more run after it.
struct TIndexSaver {
  std::mutex lock;
  std::condition_variable idle;
  bool running = false;
  // Holds one pending request however many arrive, since one more run writes the table as it then
  // stands.
  bool again = false;
  std::thread thread;

  ~TIndexSaver() {
    std::unique_lock<std::mutex> g(lock);
    // The run clears running in its last locked step and needs the lock no more, so joining while
    // holding it cannot deadlock.
    idle.wait(g, [this] { return !running; });
    if (thread.joinable()) thread.join();
  }
};

// The saver is declared last, so it is gone (its thread joined) before the tables.
struct TResourceCache {
  TResourceTable table;
  TSkipLog skips;
  TIndexSaver saver;
};

TResourceCache& cache() {
  static TResourceCache c;
  return c;
}

bool isPicture(const std::string& name) {
  std::string lower = asciiLowerCase(name);
  for (const char* ext : {".jpg", ".jpeg", ".png", ".bmp", ".gif"}) {
    std::size_t n = std::strlen(ext);
    if (lower.size() >= n && lower.compare(lower.size() - n, n, ext) == 0) return true;
  }
  return false;
}

// downDoned is set when a request is made and cleared when the version is aligned or the mark is
// reset. A mark older than markMs no longer counts, so a lost reply blocks a new request only for
// that long.
bool inFlight(const TDownWebFileMessage& e, uint64_t now) {
  return e.downDoned && now - e.postTick < e.markMs;
}

// Keeps the trailing slash: "a/b/c.js" gives "a/b/". A path without a slash gives an empty text,
// because npos + 1 wraps to 0.
std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

void writeIndexOnce() {
  // The bytes are built under the table lock, which is free again before the slow disk work
  // starts.
  std::string bytes = serverFileInfoBytes();
  std::string path = netDataFolder() + "sfi.db";
  ForceDirectories(netDataFolder());
  std::string error = ReplaceFileDurably(path, bytes);
  if (!error.empty()) WriteLog("[资源] sfi.db 保存失败 " + error, kIndexChannel, 2);
}

void indexSaverRun() {
  TIndexSaver& s = cache().saver;
  for (;;) {
    try {
      writeIndexOnce();
    } catch (const std::exception& e) {
      WriteLog(std::string("[资源] sfi.db 保存异常 ") + e.what(), kIndexChannel, 2);
    }
    // Testing again and clearing running under one lock means no request is lost: a caller either
    // sees running and sets again, or finds it false and starts a new thread.
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.again) {
      s.running = false;
      s.idle.notify_all();
      return;
    }
    s.again = false;
  }
}
}  // namespace

std::string normalizeResourceName(std::string_view name) {
  std::string n = backslashPath(name);
  // The prefix gets the same separators as the name, so a full path below "file/" and its relative
  // form lead to the same table key. Case is kept.
  const std::string prefix = backslashPath(netDataFolder() + "file/");
  if (!prefix.empty() && n.rfind(prefix, 0) == 0) n.erase(0, prefix.size());
  return n;
}

bool resourceLocalPath(std::string_view name, std::string& path) {
  return confinePath(netDataFolder() + "file/", name, path);
}

// ---- state and requests -------------------------------------------------------------------
uint8_t getResourceFileState(const std::string& name) {
  const std::string n = normalizeResourceName(name);
  std::string path;
  // The disk is checked before the lock is taken, so slow file access does not hold up other users
  // of the table.
  const bool exists = resourceLocalPath(n, path) && fileExists(path);
  TResourceTable& t = cache().table;
  std::lock_guard<std::mutex> g(t.lock);
  const TDownWebFileMessage* e = t.find(n);
  if (!e) return 0;
  // States: 2 is a request in flight, 1 a file on disk whose non-empty versions agree, and 0 the
  // rest, including unknown names. In flight is tested first, so an old copy being replaced
  // reports 2.
  if (inFlight(*e, TickCount64())) return 2;
  return exists && !e->localVersion.empty() && e->localVersion == e->serverVersion ? 1 : 0;
}

void checkNeedDownFile(const std::string& name) {
  const std::string n = normalizeResourceName(name);
  std::string path;
  if (!resourceLocalPath(n, path)) {
    if (cache().skips.take(n)) WriteLog("[资源] 拒绝路径 file=" + n, kResourceCacheChannel, 2);
    return;
  }
  ForceDirectories(folderOf(path));
  const bool exists = fileExists(path);
  // The date text is used only for a name not yet in the table, where it stands in as the local
  // version.
  const std::string stamp = exists ? getFileDateText(path) : std::string();

  TResourceTable& t = cache().table;
  int32_t ref;
  const char* reason;
  bool request;
  std::string local, server;
  {
    std::lock_guard<std::mutex> g(t.lock);
    ref = t.counter;
    // The number advances even when no request follows, so sent numbers can have gaps. After
    // kResourceRefWrap it starts again at 0.
    t.counter = t.counter >= kResourceRefWrap ? 0 : t.counter + 1;
    const uint64_t now = TickCount64();
    TDownWebFileMessage* e = t.find(n);
    if (!e) {
      reason = exists ? "no_sfi" : "first_no_file";
      e = t.add(n);
      e->localVersion = stamp;
    } else if (inFlight(*e, now)) {
      reason = "downloading";
    } else if (!exists) {
      reason = "file_missing";
    } else if (e->localVersion != e->serverVersion) {
      reason = "version_mismatch";
    } else if (!e->localVersion.empty()) {
      reason = "version_ok";
    } else {
      reason = "version_empty";
    }
    request = std::strcmp(reason, "downloading") != 0 && std::strcmp(reason, "version_ok") != 0;
    if (request) {
      // The mark is set in the same locked section as the decision, so a second thread checking
      // this name finds "downloading" and does not send a duplicate request.
      e->downDoned = true;
      e->ref = ref;
      e->postTick = now;
      e->recvieTick = 0;
      e->markMs = kResourceSentMarkMs;
    }
    // Copied out because the entry may be changed or destroyed once the lock is released.
    local = e->localVersion;
    server = e->serverVersion;
  }
  const std::string tail = " file=" + n + " reason=" + reason + " local=" + local + " server=" + server;
  if (!request) {
    if (cache().skips.take(n)) WriteLog("[资源] 跳过" + tail, kResourceCacheChannel, 2);
    return;
  }
  WriteLog("[资源] 请求下载 ref=" + std::to_string(ref) + tail, kResourceCacheChannel, 2);
  nlohmann::ordered_json j;
  j["f"] = "downFile";
  // The fields are number, name and local version, so number 7 for "img\a.png" without a local
  // version becomes "7|img\a.png|".
  j["d"] = std::to_string(ref) + "|" + n + "|" + local;
  // The replace handler puts a substitute character for invalid UTF-8, where the default handler
  // would throw after the mark has been set.
  if (sendToServer(nw_downfile, j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) != 0)
    return;
  std::lock_guard<std::mutex> g(t.lock);
  // The entry is looked up again because the table was unlocked during the send. Comparing ref
  // keeps this from changing the mark of a later request for the same file.
  if (TDownWebFileMessage* e = t.find(n); e && e->downDoned && e->ref == ref) e->markMs = kResourceUnsentMarkMs;
}

// ---- replies ------------------------------------------------------------------------------
bool saveDownFileToDisk(const std::string& name, const TBytes& bytes) {
  const std::string n = normalizeResourceName(name);
  if (n.empty()) return false;
  std::string path;
  if (!resourceLocalPath(n, path)) {
    WriteLog("[资源] 落盘失败 file=" + n + " 路径被拒绝", kResourceCacheChannel, 2);
    return false;
  }
  ForceDirectories(folderOf(path));
  // The bytes go to a side file first, so a failed or partial write leaves the existing file as it
  // was.
  const std::string part = path + ".part";
  std::string error = writeWholeFile(part, std::string(bytes.begin(), bytes.end()));
  if (!error.empty()) {
    WriteLog("[资源] 落盘失败 file=" + n + " 写临时文件 " + error, kResourceCacheChannel, 2);
    return false;
  }
  // The rename is tried up to eight times with 20 ms between tries, so a lasting failure costs
  // about 140 ms of waiting.
  for (int attempt = 1; attempt <= 8; ++attempt) {
    if (std::rename(part.c_str(), path.c_str()) == 0) {
      WriteLog("[资源] 落盘 ok file=" + n + " bytes=" + std::to_string(bytes.size()), kResourceCacheChannel, 2);
      return true;
    }
    // Read at once, before the sleep or the log call can change errno.
    error = std::strerror(errno);
    if (attempt < 8) SleepMs(20);
  }
  WriteLog("[资源] 落盘失败 file=" + n + " err=" + error, kResourceCacheChannel, 2);
  // A picture that cannot be put in place keeps its ".part" file and still reports true. True
  // therefore means the bytes are on disk, not that the final path already holds them.
  if (isPicture(n)) {
    WriteLog("[资源] 落盘待换入 file=" + n + " part=" + part, kResourceCacheChannel, 2);
    return true;
  }
  std::remove(part.c_str());
  return false;
}

void alignResourceVersion(const std::string& name, const std::string& version) {
  const std::string n = normalizeResourceName(name);
  std::string path, stamp;
  if (version.empty() && resourceLocalPath(n, path)) stamp = getFileDateText(path);
  {
    TResourceTable& t = cache().table;
    std::lock_guard<std::mutex> g(t.lock);
    if (TDownWebFileMessage* e = t.find(n)) {
      // The given version wins, then the file's date text, then "0". The result is never empty, so
      // with both versions equal the next check finds "version_ok", provided the file exists.
      std::string v = !version.empty() ? version : !stamp.empty() ? stamp : "0";
      e->localVersion = e->serverVersion = v;
      e->downDoned = false;
      WriteLog("[资源] 版本对齐 file=" + n + " ver=" + v, kResourceCacheChannel, 2);
    } else {
      WriteLog("[资源] 版本对齐(无索引) file=" + n + " ver=" + version, kResourceCacheChannel, 2);
    }
  }
  // Called after the table lock is released, and also when no entry was found.
  saveServerFileInfoToLoacal();
}

void resetDownloadMark(const std::string& name) {
  const std::string n = normalizeResourceName(name);
  TResourceTable& t = cache().table;
  {
    std::lock_guard<std::mutex> g(t.lock);
    // The versions stay as they are; the next check may request again at once instead of waiting
    // for the mark to expire.
    if (TDownWebFileMessage* e = t.find(n)) e->downDoned = false;
  }
  WriteLog("[资源] 重置下载标记 file=" + n, kResourceCacheChannel, 2);
}

void markResourcesForRecheck() {
  TResourceTable& t = cache().table;
  {
    std::lock_guard<std::mutex> g(t.lock);
    // With the server version empty, no entry can count as current, so the next check of each
    // requests it again unless a request is still in flight.
    for (auto& e : t.entries) e->serverVersion.clear();
  }
  WriteLog("[资源] reloadhtml 后资源版本待重比", kResourceCacheChannel, 2);
}

// ---- the index ----------------------------------------------------------------------------
std::string serverFileInfoBytes() {
  TResourceTable& t = cache().table;
  std::lock_guard<std::mutex> g(t.lock);
  const std::size_t n = t.entries.size();
  // Layout: magic and count in 4 bytes each, then two 8-byte text positions per entry, then the
  // texts. Two entries make a head of 40 bytes, with positions at 8, 16, 24 and 32. The server
  // version is not stored.
  TBytes head(8 + 16 * n, 0);
  SetUInt32LE(head.data(), uint32_t(kSfiMagic));
  SetUInt32LE(head.data() + 4, uint32_t(n));
  TMemoryStream area;
  std::size_t headSize = 8;
  auto append = [&](const std::string& text) {
    // The position counts from the start of the text area, not of the file; the loader adds the
    // head size back as its base.
    int64_t loc = AppendCompactText(&area, text);
    WriteLog("写入" + text + "后，msdata的长度变化" + std::to_string(area.Size()) + "  ms的长度变化" +
                 std::to_string(headSize),
             kIndexChannel, 2);
    SetUInt64LE(head.data() + headSize, uint64_t(loc));
    headSize += 8;
  };
  for (const auto& e : t.entries) {
    append(e->filename);
    append(e->localVersion);
  }
  std::string bytes(head.begin(), head.end());
  bytes.append(reinterpret_cast<const char*>(area.Bytes().data()), area.Bytes().size());
  WriteLog("最后文件总长度" + std::to_string(bytes.size()), kIndexChannel, 2);
  return bytes;
}

void saveServerFileInfoToLoacal() {
  TIndexSaver& s = cache().saver;
  std::lock_guard<std::mutex> g(s.lock);
  if (s.running) {
    s.again = true;
    return;
  }
  s.running = true;
  // Assigning to a thread that is still joinable would terminate the process, so the finished one
  // is joined first.
  if (s.thread.joinable()) s.thread.join();  // the last run has left its loop
  s.thread = std::thread(indexSaverRun);
}

void loadServerFileInfo() {
  const std::string path = netDataFolder() + "sfi.db";
  std::string bytes;
  // A missing or unreadable index leaves the table as it is.
  if (!fileExists(path) || !ReadFileBytes(path, bytes).ok()) return;
  loadServerFileInfoFromBytes(bytes);
}

void loadServerFileInfoFromBytes(const std::string& bytes) {
  WriteLog("要读取文件总长度" + std::to_string(bytes.size()), kIndexChannel, 2);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
  if (bytes.size() < 8 || int32_t(GetUInt32LE(b)) != kSfiMagic) return;
  const int32_t count = int32_t(GetUInt32LE(b + 4));
  // A damaged count makes the file as foreign as another magic would.
  if (count < 0 || uint64_t(bytes.size()) < 8 + 16 * uint64_t(count)) return;
  const uint64_t base = 8 + 16 * uint64_t(count);
  TByteView stream(bytes.data(), bytes.size());
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(std::size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    const std::size_t at = 8 + 16 * std::size_t(i);
    std::string name = ReadCompactText(&stream, int64_t(GetUInt64LE(b + at)), base);
    WriteLog(std::to_string(at + 8) + "  读到filename  " + name, kIndexChannel, 2);
    std::string version = ReadCompactText(&stream, int64_t(GetUInt64LE(b + at + 8)), base);
    WriteLog(std::to_string(at + 16) + "  读到version  " + version, kIndexChannel, 2);
    pairs.emplace_back(normalizeResourceName(name), std::move(version));
  }
  // File checks run before locking, and present[i] belongs to pairs[i], so both lists must keep
  // the same order.
  std::vector<bool> present(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    std::string path;
    present[i] = resourceLocalPath(pairs[i].first, path) && fileExists(path);
  }
  {
    TResourceTable& t = cache().table;
    std::lock_guard<std::mutex> g(t.lock);
    t.clear();
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      auto& [name, version] = pairs[i];
      if (t.find(name)) continue;  // the first of a name stays
      TDownWebFileMessage* e = t.add(name);
      e->localVersion = version;
      const bool aligned = !version.empty() && present[i];
      // A file that is present counts as current without asking the server. Otherwise the server
      // version stays empty and the next check sends a request.
      if (aligned) e->serverVersion = version;
      WriteLog("[资源] 启动sfi file=" + name + " ver=" + version + " aligned=" + (aligned ? "True" : "False"),
               kResourceCacheChannel, 2);
    }
  }
  WriteLog("[资源] 启动sfi 完成 count=" + std::to_string(count), kResourceCacheChannel, 2);
}

// ---- copies and seams ---------------------------------------------------------------------
bool copyResourceEntry(const std::string& name, TDownWebFileMessage& out) {
  TResourceTable& t = cache().table;
  std::lock_guard<std::mutex> g(t.lock);
  const TDownWebFileMessage* e = t.find(normalizeResourceName(name));
  if (!e) return false;
  // A copy is handed out, so the caller needs no lock; out is untouched when the name is unknown.
  out = *e;
  return true;
}

std::vector<TDownWebFileMessage> copyResourceTable() {
  TResourceTable& t = cache().table;
  std::lock_guard<std::mutex> g(t.lock);
  std::vector<TDownWebFileMessage> out;
  for (const auto& e : t.entries) out.push_back(*e);
  return out;
}

void waitServerFileInfoSaved() {
  TIndexSaver& s = cache().saver;
  std::unique_lock<std::mutex> g(s.lock);
  // Covers a repeat run too, because running stays true until no request is pending.
  s.idle.wait(g, [&s] { return !s.running; });
  if (s.thread.joinable()) s.thread.join();
}

void resetResourceCacheForTest(int32_t counter) {
  // Waiting comes first, so a save already under way cannot write the emptied table.
  waitServerFileInfoSaved();
  {
    TResourceTable& t = cache().table;
    std::lock_guard<std::mutex> g(t.lock);
    t.clear();
    t.counter = counter;
  }
  std::lock_guard<std::mutex> g(cache().skips.lock);
  cache().skips.last.clear();
}
