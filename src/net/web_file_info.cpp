/*
 * Holds the table of page files in memory and mirrors it to one binary file. FRecords owns the
 * records in insertion order, while FList finds the same objects by normalised name, so the two
 * change together under FLock. A load rebuilds both from the file's bytes, version announcements
 * then update or add records, and saveImage turns the table back into bytes. The save thread calls
 * saveToCashTick, which writes the file once FSaveToCash is set and the pause between saves has
 * passed.
 */
#include "net/web_file_info.h"

#include "net/net_hooks.h"
#include "net/net_paths.h"
#include "runtime/clock.h"
#include "runtime/file_info.h"
#include "runtime/file_read.h"
#include "runtime/file_replace.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/text_fields.h"
#include "runtime/strings.h"
#include "runtime/thread_manager.h"
#include "runtime/utf.h"
#include "runtime/workspace.h"

namespace {
const char* const kWebFileInfoChannel = "缓存下载";

// Guards only the pointer. Callers get their own shared_ptr, so an instance that is replaced lives
// on until the last of them lets go.
std::mutex gInstanceLock;
std::shared_ptr<TWebFileInfo> gInstance;

// Does no bounds check: loadFromBytes compares the file's size with the header and entries before
// it reads at an offset.
int32_t readInt32LE(const std::string& b, std::size_t at) {
  return int32_t(GetUInt32LE(reinterpret_cast<const uint8_t*>(b.data()) + at));
}
int64_t readInt64LE(const std::string& b, std::size_t at) {
  return int64_t(GetUInt64LE(reinterpret_cast<const uint8_t*>(b.data()) + at));
}
}  // namespace

// Loaded, announced and looked-up names all pass through here, which is what makes them meet at
// one key: " JS\Main.js " and "js/main.js" name the same record.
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
  // Counting from creation keeps the first save at least a second away from start-up.
  FSaveToCashTick = TickCount64();
}

std::shared_ptr<TWebFileInfo> TWebFileInfo::Create(const std::string& aCashFileName, bool saveFileToCash) {
  std::shared_ptr<TWebFileInfo> info(new TWebFileInfo(aCashFileName, saveFileToCash));
  // The thread gets a plain pointer, because a shared_ptr held by the object's own thread would
  // keep the object alive for good. The destructor drops the thread first, so the pointer stays
  // valid for every pass.
  TWebFileInfo* self = info.get();
  info->FSaveThread = std::make_unique<TVekThread>([self] { self->saveToCashTick(); }, 100,
                                                   "缓存文件线程" + aCashFileName);
  return info;
}

TWebFileInfo::~TWebFileInfo() {
  // Must come before FLock is taken: a pass still running needs that lock in saveImage to finish.
  FSaveThread.reset();
  std::lock_guard<std::recursive_mutex> g(FLock);
  clearRecords();
}

void TWebFileInfo::clearRecords() {
  // FOpenHtmlList and FList hold plain pointers into FRecords, so they are emptied before the
  // owners go. The caller holds FLock, and any PTWebVersion obtained earlier is invalid
  // afterwards.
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

// Returns the record already held under the name, or null when the name is blank after
// normalising. With lock false the caller must already hold FLock.
PTWebVersion TWebFileInfo::addWebVersion(const std::string& name, bool lock) {
  std::unique_lock<std::recursive_mutex> g(FLock, std::defer_lock);
  if (lock) g.lock();
  std::string key = normalizeWebFileName(name);
  if (key.empty()) return nullptr;
  if (PTWebVersion found = findWebVersion(key)) return found;
  auto rec = std::make_unique<TWebVersion>();
  rec->filename = key;
  // With the client version still empty the two versions differ, so a record known by name alone
  // does not look up to date.
  rec->server_version = "0";
  // The record stays at its heap address when its owner moves into FRecords or the vector grows,
  // so this pointer and FList's remain good.
  PTWebVersion p = rec.get();
  FRecords.push_back(std::move(rec));
  FList.emplace(key, p);
  return p;
}

bool TWebFileInfo::copyWebVersion(const std::string& name, TWebVersion& out) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  PTWebVersion p = findWebVersion(normalizeWebFileName(name));
  // An unknown name leaves `out` untouched.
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
  ReadFileBytes(cacheFilePath(), bytes);  // empty when it cannot be read
  loadFromBytes(bytes);
}

void TWebFileInfo::loadFromBytes(const std::string& bytes) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  clearRecords();
  // Goes in before the file is read. saveImage writes the placeholder like any other record, and
  // the copy that comes back is then dropped as a duplicate name.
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
    // Computed in 64 bits so that a huge count cannot wrap. Two entries give 144 + 2 * 168 = 480,
    // and a file shorter than that adds no records. The same value is the base of the text
    // locators.
    const uint64_t area = kWebCacheHeaderSize + uint64_t(kWebCacheEntrySize) * uint64_t(count < 0 ? 0 : count);
    if (count > 0 && bytes.size() >= area) {
      TByteView stream(bytes.data(), bytes.size());
      for (int64_t i = 0; i < count; ++i) {
        const std::size_t at = kWebCacheHeaderSize + std::size_t(i) * kWebCacheEntrySize;
        auto rec = std::make_unique<TWebVersion>();
        rec->filename = normalizeWebFileName(ReadCompactText(&stream, readInt64LE(bytes, at), area));
        rec->isPublic = readInt32LE(bytes, at + 8) == 0;
        rec->client_version = ReadCompactText(&stream, readInt64LE(bytes, at + 16), area);
        rec->server_version = ReadCompactText(&stream, readInt64LE(bytes, at + 24), area);
        // Without FSaveFileToCash the texts in the file are ignored and the code stays empty.
        if (FSaveFileToCash) rec->code = ReadCompactText(&stream, readInt64LE(bytes, at + 32), area);
        // A text with a known client version but no server version counts as current until the
        // server announces something else.
        if (!rec->code.empty() && !rec->client_version.empty() && rec->server_version.empty())
          rec->server_version = rec->client_version;
        if (FList.count(rec->filename)) continue;  // the first record of a name stays
        FList.emplace(rec->filename, rec.get());
        FRecords.push_back(std::move(rec));
        ++added;
      }
    }
  }
  WriteLog("[脚本] 启动webhtml 完成 count=" + std::to_string(added), kWebFileInfoChannel, 2);
}

// ---- saving -------------------------------------------------------------------------------
// Header, entries and string area in one buffer: the texts are appended behind the entries,
// and their locators made relative to the area.
TBytes TWebFileInfo::saveImage() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  const std::size_t count = FRecords.size();
  // The string area starts right behind the last entry, at the offset loadFromBytes computes from
  // the count.
  const std::size_t areaAt = kWebCacheHeaderSize + count * kWebCacheEntrySize;
  std::size_t textBytes = 0;
  for (const auto& r : FRecords)
    textBytes += r->filename.size() + r->client_version.size() + r->server_version.size() + r->code.size();
  TMemoryStream file;
  file.Bytes().reserve(areaAt + textBytes + textBytes / 2);  // the compact form is at most 1.5 times UTF-8
  // Zero-fills header and entries, so whatever is not written below reads as 0, including the code
  // locator when texts are not saved.
  file.Bytes().resize(areaAt, 0);
  auto put = [&](std::size_t at, const std::string& text) {
    // Appending may move the buffer, so data() is fetched again afterwards. A text placed at 500
    // with the area at 480 is stored with offset 20; a zero locator stays 0 and is not rebased.
    const int64_t loc = AppendCompactText(&file, text);
    SetUInt64LE(file.Bytes().data() + at, loc ? uint64_t(MakeLocator(LocatorOffset(loc) - areaAt, uint32_t(LocatorLength(loc)))) : 0);
  };
  // Valid only until the first put, which may reallocate the buffer.
  uint8_t* head = file.Bytes().data();
  SetUInt32LE(head, uint32_t(kWebCacheMagic));
  SetUInt32LE(head + 4, 0);  // the settings' seller id, always 0 here
  SetUInt32LE(head + 8, uint32_t(count));
  SetUInt32LE(head + 12, uint32_t(areaAt));
  for (std::size_t i = 0; i < count; ++i) {
    const TWebVersion& r = *FRecords[i];
    const std::size_t at = kWebCacheHeaderSize + i * kWebCacheEntrySize;
    // The entry's seller id: the settings' for public records, 0 for others; 0 either way here.
    put(at, r.filename);
    put(at + 16, r.client_version);
    put(at + 24, r.server_version);
    if (FSaveFileToCash) put(at + 32, r.code);
  }
  return std::move(file.Bytes());
}

std::string TWebFileInfo::saveToBytes() {
  TBytes image = saveImage();
  return std::string(image.begin(), image.end());
}

std::string TWebFileInfo::saveNow() {
  // The image is built under FLock and written after its release, so a slow disk does not hold up
  // the table's users.
  TBytes image = saveImage();
  ForceDirectories(netDataFolder());
  return ReplaceFileDurably(cacheFilePath(), std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
}

void TWebFileInfo::saveToCashTick() {
  if (!FSaveToCash.load()) return;
  const uint64_t now = TickCount64(), last = FSaveToCashTick.load();
  // The first test keeps the unsigned subtraction from wrapping. With the last save at 5000, a
  // pass at 6000 still waits and one at 6001 saves.
  if (now <= last || now - last <= 1000) return;
  {
    std::lock_guard<std::mutex> g(FSaveToCashingLock);
    // FSaveToCash is still set here, so a later pass tries again.
    if (FSaveToCashing) return;
    FSaveToCashing = true;
  }
  // Cleared before the image is taken: a change made during the save sets it again and gets a save
  // of its own.
  FSaveToCash = false;
  FSaveToCashTick = now;
  std::string error = saveNow();
  if (!error.empty()) WriteLog("[脚本] webhtml 保存失败 " + error, kWebFileInfoChannel, 2);
  ++FSaves;
  std::lock_guard<std::mutex> g(FSaveToCashingLock);
  FSaveToCashing = false;
}

// ---- versions -----------------------------------------------------------------------------
void TWebFileInfo::updateWebVersionInfo(const std::string& info, bool isPublic) {
  std::string reopen;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    for (const std::string& entry : splitAtChar(info, ';')) {
      if (entry.empty()) continue;
      std::string name = normalizeWebFileName(getPackValue(entry, "T", ""));
      std::string version = getPackValue(entry, "C", "");
      if (name.empty()) continue;
      if (PTWebVersion r = findWebVersion(name)) {
        if (r->server_version != version || (r->client_version != version && !r->code.empty()))
          WriteLog("[脚本] jsfile版本 file=" + name + " server=" + version + " client=" + r->client_version +
                       " codeLen=" + std::to_string(utf8Length(r->code)),
                   kWebFileInfoChannel, 2);
        // Only the announced version changes. The held text and client version stay, and their
        // difference from the new version shows that the text is stale.
        r->server_version = version;
        r->isDowning = false;
        continue;
      }
      PTWebVersion r = addWebVersion(name, false);
      r->isPublic = isPublic;
      r->server_version = version;
      // Looked at only for records made just now, so an announcement of a known name never reopens
      // a page. Blank names were skipped above and cannot match an empty field.
      if (name == FLastNativeHtmlButIsNull) reopen = name;
    }
  }
  // Queued after FLock is released, so the hook runs on the main thread without it.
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
      // Text and client version are kept; with no server version to match, the held text no longer
      // counts as current.
      r->server_version.clear();
      r->isDowning = false;
    }
    count = FRecords.size();
  }
  WriteLog("[脚本] reloadhtml 使 HTML 缓存失效 count=" + std::to_string(count), kWebFileInfoChannel, 2);
}
