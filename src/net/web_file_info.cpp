#include "net/web_file_info.h"

#include "net/net_hooks.h"
#include "net/net_paths.h"
#include "runtime/clock.h"
#include "runtime/file_replace.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/text_fields.h"
#include "runtime/thread_manager.h"
#include "runtime/utf.h"
#include "runtime/workspace.h"

namespace {
const char* const kChannel = "缓存下载";

std::mutex gInstanceLock;
std::shared_ptr<TWebFileInfo> gInstance;

int32_t readInt32LE(const std::string& b, std::size_t at) {
  return int32_t(GetUInt32LE(reinterpret_cast<const uint8_t*>(b.data()) + at));
}
int64_t readInt64LE(const std::string& b, std::size_t at) {
  return int64_t(GetUInt64LE(reinterpret_cast<const uint8_t*>(b.data()) + at));
}
void putInt32LE(std::string& b, std::size_t at, int32_t v) {
  SetUInt32LE(reinterpret_cast<uint8_t*>(b.data()) + at, uint32_t(v));
}
void putInt64LE(std::string& b, std::size_t at, int64_t v) {
  SetUInt64LE(reinterpret_cast<uint8_t*>(b.data()) + at, uint64_t(v));
}
}  // namespace

std::string normalizeWebFileName(std::string_view name) {
  return std::string(TrimBlanks(utf8LowerCase(slashPath(name))));
}

void setWebFileInfo(std::shared_ptr<TWebFileInfo> info) {
  std::lock_guard<std::mutex> g(gInstanceLock);
  gInstance = std::move(info);
}

std::shared_ptr<TWebFileInfo> getWebFileInfo() {
  std::lock_guard<std::mutex> g(gInstanceLock);
  return gInstance;
}

// ---- life ---------------------------------------------------------------------------------
TWebFileInfo::TWebFileInfo(const std::string& aCashFileName, bool saveFileToCash)
    : FCashFileName(aCashFileName), FSaveFileToCash(saveFileToCash) {
  FSaveToCashTick = TickCount64();
}

std::shared_ptr<TWebFileInfo> TWebFileInfo::Create(const std::string& aCashFileName, bool saveFileToCash) {
  std::shared_ptr<TWebFileInfo> info(new TWebFileInfo(aCashFileName, saveFileToCash));
  TWebFileInfo* self = info.get();
  info->FSaveThread = std::make_unique<TVekThread>([self] { self->saveToCashTick(); }, 100,
                                                   "缓存文件线程" + aCashFileName);
  return info;
}

TWebFileInfo::~TWebFileInfo() {
  FSaveThread.reset();
  std::lock_guard<std::recursive_mutex> g(FLock);
  clearRecords();
}

void TWebFileInfo::clearRecords() {
  FOpenHtmlList.clear();
  FOpenHtmlNames.clear();
  FOpenHtmlArrived.clear();
  FList.clear();
  FRecords.clear();
}

std::string TWebFileInfo::cacheFilePath() const { return netDataFolder() + FCashFileName + ".db"; }

// ---- records ------------------------------------------------------------------------------
PTWebVersion TWebFileInfo::findWebVersion(const std::string& normalised) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  auto it = FList.find(normalised);
  return it == FList.end() ? nullptr : it->second;
}

PTWebVersion TWebFileInfo::addWebVersion(const std::string& name, bool lock) {
  std::unique_lock<std::recursive_mutex> g(FLock, std::defer_lock);
  if (lock) g.lock();
  std::string key = normalizeWebFileName(name);
  if (key.empty()) return nullptr;
  if (PTWebVersion found = findWebVersion(key)) return found;
  auto rec = std::make_unique<TWebVersion>();
  rec->filename = key;
  rec->server_version = "0";
  PTWebVersion p = rec.get();
  FRecords.push_back(std::move(rec));
  FList.emplace(key, p);
  return p;
}

bool TWebFileInfo::copyWebVersion(const std::string& name, TWebVersion& out) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  PTWebVersion p = findWebVersion(normalizeWebFileName(name));
  if (!p) return false;
  out = *p;
  return true;
}

std::vector<TWebVersion> TWebFileInfo::copyAll() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  std::vector<TWebVersion> out;
  for (const auto& r : FRecords) out.push_back(*r);
  return out;
}

int32_t TWebFileInfo::getcurIndex() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FOpenHtmlIndex++;
}

bool TWebFileInfo::clearLastNativeHtmlButIsNull() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  bool had = !FLastNativeHtmlButIsNull.empty();
  FLastNativeHtmlButIsNull.clear();
  return had;
}

// ---- loading ------------------------------------------------------------------------------
void TWebFileInfo::LoadFromCash() {
  std::string bytes;
  if (!readWholeFile(cacheFilePath(), bytes)) bytes.clear();
  loadFromBytes(bytes);
}

void TWebFileInfo::loadFromBytes(const std::string& bytes) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  clearRecords();
  auto placeholder = std::make_unique<TWebVersion>();
  placeholder->filename = kClientNullPage;
  placeholder->client_version = placeholder->server_version = "1";
  placeholder->code = NetHooks().nullWebCode ? NetHooks().nullWebCode() : "";
  FList.emplace(placeholder->filename, placeholder.get());
  FRecords.push_back(std::move(placeholder));

  int32_t added = 0;
  // A negative count, or one the file is too short for, makes the file foreign (missing).
  if (bytes.size() >= kWebCacheHeaderSize && readInt32LE(bytes, 0) == kWebCacheMagic) {
    const int64_t count = readInt32LE(bytes, 8);
    const uint64_t area = kWebCacheHeaderSize + uint64_t(kWebCacheEntrySize) * uint64_t(count < 0 ? 0 : count);
    if (count > 0 && bytes.size() >= area) {
      TMemoryStream stream(TBytes(bytes.begin(), bytes.end()));
      for (int64_t i = 0; i < count; ++i) {
        const std::size_t at = kWebCacheHeaderSize + std::size_t(i) * kWebCacheEntrySize;
        auto rec = std::make_unique<TWebVersion>();
        rec->filename = normalizeWebFileName(ReadCompactText(&stream, readInt64LE(bytes, at), area));
        rec->isPublic = readInt32LE(bytes, at + 8) == 0;
        rec->client_version = ReadCompactText(&stream, readInt64LE(bytes, at + 16), area);
        rec->server_version = ReadCompactText(&stream, readInt64LE(bytes, at + 24), area);
        if (FSaveFileToCash) rec->code = ReadCompactText(&stream, readInt64LE(bytes, at + 32), area);
        if (!rec->code.empty() && !rec->client_version.empty() && rec->server_version.empty())
          rec->server_version = rec->client_version;
        if (FList.count(rec->filename)) continue;  // the first record of a name stays
        FList.emplace(rec->filename, rec.get());
        FRecords.push_back(std::move(rec));
        ++added;
      }
    }
  }
  WriteLog("[脚本] 启动webhtml 完成 count=" + std::to_string(added), kChannel, 2);
}

// ---- saving -------------------------------------------------------------------------------
std::string TWebFileInfo::saveToBytes() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  const std::size_t count = FRecords.size();
  std::string head(kWebCacheHeaderSize + count * kWebCacheEntrySize, '\0');
  putInt32LE(head, 0, kWebCacheMagic);
  putInt32LE(head, 4, 0);  // the settings' seller id, always 0 here
  putInt32LE(head, 8, int32_t(count));
  putInt32LE(head, 12, int32_t(head.size()));
  TMemoryStream area;
  for (std::size_t i = 0; i < count; ++i) {
    const TWebVersion& r = *FRecords[i];
    const std::size_t at = kWebCacheHeaderSize + i * kWebCacheEntrySize;
    putInt64LE(head, at, AppendCompactText(&area, r.filename));
    putInt32LE(head, at + 8, 0);  // public records carry the seller id, others 0: both 0 here
    putInt64LE(head, at + 16, AppendCompactText(&area, r.client_version));
    putInt64LE(head, at + 24, AppendCompactText(&area, r.server_version));
    putInt64LE(head, at + 32, FSaveFileToCash ? AppendCompactText(&area, r.code) : 0);
  }
  head.append(reinterpret_cast<const char*>(area.Bytes().data()), area.Bytes().size());
  return head;
}

void TWebFileInfo::saveToCashTick() {
  if (!FSaveToCash.load()) return;
  const uint64_t now = TickCount64(), last = FSaveToCashTick.load();
  if (now <= last || now - last <= 1000) return;
  {
    std::lock_guard<std::mutex> g(FSaveToCashingLock);
    if (FSaveToCashing) return;
    FSaveToCashing = true;
  }
  FSaveToCash = false;
  FSaveToCashTick = now;
  std::string bytes = saveToBytes();
  ForceDirectories(netDataFolder());
  std::string error = ReplaceFileDurably(cacheFilePath(), bytes);
  if (!error.empty()) WriteLog("[脚本] webhtml 保存失败 " + error, kChannel, 2);
  ++FSaves;
  std::lock_guard<std::mutex> g(FSaveToCashingLock);
  FSaveToCashing = false;
}

// ---- versions -----------------------------------------------------------------------------
void TWebFileInfo::updateWebVersionInfo(const std::string& info, bool isPublic) {
  std::string reopen;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    std::size_t start = 0;
    while (start <= info.size()) {
      std::size_t end = info.find(';', start);
      if (end == std::string::npos) end = info.size();
      std::string_view entry(info.data() + start, end - start);
      start = end + 1;
      if (entry.empty()) continue;
      std::string name = normalizeWebFileName(getPackValue(entry, "T", ""));
      std::string version = getPackValue(entry, "C", "");
      if (name.empty()) continue;
      if (PTWebVersion r = findWebVersion(name)) {
        if (r->server_version != version || (r->client_version != version && !r->code.empty()))
          WriteLog("[脚本] jsfile版本 file=" + name + " server=" + version + " client=" + r->client_version +
                       " codeLen=" + std::to_string(utf8Length(r->code)),
                   kChannel, 2);
        r->server_version = version;
        r->isDowning = false;
        continue;
      }
      PTWebVersion r = addWebVersion(name, false);
      r->isPublic = isPublic;
      r->server_version = version;
      if (name == FLastNativeHtmlButIsNull) reopen = name;
    }
  }
  if (!reopen.empty())
    QueueToMainThread([reopen] {
      if (NetHooks().nativeToHtml) NetHooks().nativeToHtml(reopen);
    });
}

void TWebFileInfo::invalidateAllCachedHtml() {
  std::size_t count;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    for (auto& r : FRecords) {
      r->server_version.clear();
      r->isDowning = false;
    }
    count = FRecords.size();
  }
  WriteLog("[脚本] reloadhtml 使 HTML 缓存失效 count=" + std::to_string(count), kChannel, 2);
}
