#pragma once
// The page-file cache: for every page file the client has heard of, the version the server
// announced and the version and text the client holds, kept in "webhtml.db" of the data
// folder; and the opening of a page, assembled from its parts (include tags), each taken
// from the cache or fetched with the named call "getWebFile" when it is stale.
//
// One instance, created when the main window is first shown, reached through
// getWebFileInfo(). FLock (recursive) guards the records and the opening's fields; the
// server is called, files are read and written and the opening's callback runs outside it.
// Any thread may call in: openings come from the page host, replies on the dispatch or main
// thread, version announcements from the cache engine's worker.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "net/wire.h"

class TVekThread;

struct TWebVersion {
  std::string filename;  // normalised; the key
  bool isPublic = true;
  std::string server_version;
  std::string client_version;
  bool isDowning = false;  // waited for by the current opening
  std::string code;
};
using PTWebVersion = TWebVersion*;
using TOpenHtmlEvent = std::function<void(const std::string& code)>;

constexpr int32_t kWebCacheMagic = 842006;
constexpr std::size_t kWebCacheHeaderSize = 144;
constexpr std::size_t kWebCacheEntrySize = 168;
constexpr const char* kClientNullPage = "clientnull";
// Assembly stops after this many include tags, or once the text would pass the size limit
// (a page including itself, or two pages including each other, would otherwise grow
// until memory runs out).
constexpr int32_t kAssembleTagLimit = 10000;
constexpr std::size_t kAssembleSizeLimit = std::size_t(64) << 20;

// "\" becomes "/", lower-cased, trimmed.
std::string normalizeWebFileName(std::string_view name);
// The include names of a text in order of appearance, repeats kept; ":" tags are not includes.
std::vector<std::string> getIncludeNames(std::string_view text);

class TWebFileInfo : public std::enable_shared_from_this<TWebFileInfo> {
 public:
  // Starts the save thread "缓存文件线程" + name (100 ms).
  static std::shared_ptr<TWebFileInfo> Create(const std::string& aCashFileName, bool saveFileToCash);
  ~TWebFileInfo();  // stops the save thread, then frees the records
  TWebFileInfo(const TWebFileInfo&) = delete;
  TWebFileInfo& operator=(const TWebFileInfo&) = delete;

  // The data folder + name + ".db".
  std::string cacheFilePath() const;
  // Replaces every record by the placeholder "clientnull" and the entries of the file.
  void LoadFromCash();
  // The same from the file's bytes; a foreign or damaged image leaves the placeholder only.
  void loadFromBytes(const std::string& bytes);
  // The file image of the current records.
  std::string saveToBytes();
  // Writes the file now (what a save of the save thread does); an error text, empty on success.
  std::string saveNow();
  // One pass of the save thread: saves when changed and the last save is more than 1 s old.
  void saveToCashTick();

  // ";"-separated packed rows, "T" the name and "C" the version announced by the server.
  void updateWebVersionInfo(const std::string& info, bool isPublic);
  // The reload order: every server version is forgotten.
  void invalidateAllCachedHtml();
  bool clearLastNativeHtmlButIsNull();
  int32_t getcurIndex();

  // Starts an opening; false when there was nothing to open (the caller ends its loading).
  // A page whose parts are all cached reaches the callback before this returns.
  bool openHtml(const std::string& htmlname, uint8_t htmlModel, TOpenHtmlEvent callback);
  // The "getWebFile" reply of the part `name` sent in opening `generation`; a reply of any
  // other opening or part is logged and dropped.
  void getWebFileReply(uint64_t generation, const std::string& name, const std::string& text);
  void getWebFileError(uint64_t generation, const std::string& name, const std::string& msg);
  // The text with its include tags resolved from the cache (parts of the current opening
  // that had to complete with their held text count as resolved).
  std::string assembleIncludes(const std::string& text);

  // Copies, for callers outside the lock.
  bool copyWebVersion(const std::string& name, TWebVersion& out);
  std::vector<TWebVersion> copyAll();
  uint64_t openingGeneration();
  std::string openedCode();     // FOpenHtmlCode
  std::string openingName();    // FOpenHtmlFileName
  uint8_t openingModel();       // FOpenHtmlModel
  void setOpeningModel(uint8_t model);
  bool changedSinceSave() const { return FSaveToCash.load(); }

  // Test seams: the folder that stands for the program's own ("" restores it); the size
  // limit of assembly (0 restores kAssembleSizeLimit); the number of saves made.
  static void SetProgramFolderForTest(const std::string& folder);
  static void SetAssembleSizeLimitForTest(std::size_t limit);
  // Replaces the "getWebFile" call (its result: sent); empty restores it.
  static void SetGetWebFileSenderForTest(std::function<bool(const std::string& request)> sender);
  int32_t savesForTest() const { return FSaves.load(); }

 private:
  struct TWork;
  TWebFileInfo(const std::string& aCashFileName, bool saveFileToCash);

  TBytes saveImage();
  PTWebVersion findWebVersion(const std::string& normalised);
  PTWebVersion addWebVersion(const std::string& name, bool lock);
  void clearRecords();
  void OpenHtmlPushFile(int32_t index, PTWebVersion web);
  // The opening's steps under FLock; sends and the callback are left to drive().
  void getOneWebFileCode(int32_t index, TWork& work);
  void OpenHtmlPushFileDone(int32_t index, std::string* arrived, bool fetched, TWork& work);
  void drive(uint64_t generation, TWork& work);
  bool openDevTest(uint64_t generation, const std::string& name, TWork& work);
  void failPart(uint64_t generation, const std::string& name, std::size_t resLen);

  const std::string FCashFileName;
  const bool FSaveFileToCash;
  std::recursive_mutex FLock;
  std::vector<std::unique_ptr<TWebVersion>> FRecords;  // enumeration (insertion) order
  std::unordered_map<std::string, PTWebVersion> FList;

  uint8_t FOpenHtmlModel = 0;
  TOpenHtmlEvent FOpenHtmlEvent;
  int32_t FOpenHtmlIndex = 0;
  std::string FOpenHtmlFileName;
  std::vector<PTWebVersion> FOpenHtmlList;
  std::string FOpenHtmlCode;
  // The opening's generation, each distinct part name with its index, the parts arrived,
  // those completed with the text held because they could not be fetched, and whether the
  // callback has had the page.
  uint64_t FOpenHtmlGeneration = 0;
  std::unordered_map<std::string, int32_t> FOpenHtmlNames;
  std::vector<bool> FOpenHtmlArrived;
  std::unordered_set<std::string> FOpenHtmlHeld;
  bool FOpenHtmlDone = false;

  std::atomic<bool> FSaveToCash{false};
  std::atomic<uint64_t> FSaveToCashTick{0};
  std::mutex FSaveToCashingLock;
  bool FSaveToCashing = false;
  std::atomic<int32_t> FSaves{0};
  std::string FLastNativeHtmlButIsNull;
  std::unique_ptr<TVekThread> FSaveThread;
};

// The program's one instance (empty before the main window is shown and after it is freed).
void setWebFileInfo(std::shared_ptr<TWebFileInfo> info);
std::shared_ptr<TWebFileInfo> getWebFileInfo();
