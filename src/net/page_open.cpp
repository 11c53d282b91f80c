// Opening a page: its parts from the cache or the server, include tags, "_devtest/" sources.
//
// An opening is a work list run under FLock: a part to get (cached, or to fetch) and a part
// whose text arrived (which registers its includes as new parts). Sends and the callback
// happen between rounds, outside the lock. Each distinct name is one part per opening, so
// pages that include themselves or each other finish; every reply carries the generation
// of its opening and its part's name, so a late reply of an earlier opening changes nothing.
#include <cstring>
#include <deque>

#include "net/ajax.h"
#include "net/net_hooks.h"
#include "net/net_paths.h"
#include "net/server_data.h"
#include "net/web_file_info.h"
#include "runtime/escaping.h"
#include "runtime/file_info.h"
#include "runtime/file_read.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/utf.h"
#include "runtime/workspace.h"

namespace {
const char* const kChannel = "缓存下载";
const char* const kOpenChannel = "打开页面调试";
const char* const kDevTestPrefix = "_devtest/";
const char* const kDevTestVersion = "devtest";
// The trailing blank is part of the match, so neither "<include>" nor "</include>" counts as an
// opening.
constexpr std::string_view kIncludeOpen = "<include ";

std::mutex gSeamLock;
std::string gProgramFolder;
std::function<bool(const std::string& request)> gSender;
// 0 selects kAssembleSizeLimit in assembleIncludes.
std::atomic<std::size_t> gSizeLimit{0};

std::string programFolder() {
  std::lock_guard<std::mutex> g(gSeamLock);
  return gProgramFolder.empty() ? ProgramFolder() : gProgramFolder;
}

std::string lengthText(std::string_view s) { return std::to_string(utf8Length(s)); }

// Without the cast, bytes of multi-byte UTF-8 characters would be negative where char is signed
// and count as blanks.
bool isBlank(char c) { return uint8_t(c) <= 32; }

// An include tag's text split into name and attributes; false for a ":" tag.
bool splitTag(std::string_view tagText, std::string_view& name, std::string_view& attrs) {
  tagText = TrimBlanks(tagText);
  if (!tagText.empty() && tagText[0] == ':') return false;
  // "a.html id=1" gives name "a.html" and attrs "id=1". A tag of blanks alone still returns true,
  // with an empty name, so callers must expect one.
  std::size_t blank = 0;
  while (blank < tagText.size() && !isBlank(tagText[blank])) ++blank;
  name = TrimBlanks(tagText.substr(0, blank));
  attrs = TrimBlanks(tagText.substr(blank));
  return true;
}

// CR LF and lone LF both end as CR LF.
std::string crlfLines(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The CR of a pair is dropped here and written again with its LF, so pairs are not doubled. A
    // lone CR stays as it is.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n') out += '\r';
    out += text[i];
  }
  return out;
}

// A "_devtest/" source below folder; false when refused, missing or empty.
bool readDevFile(const std::string& folder, const std::string& name, std::string& text) {
  std::string path;
  if (!confinePath(folder, name, path)) {
    WriteLog("openHtml devtest 路径被拒绝 name=" + name, kOpenChannel, 2);
    return false;
  }
  if (!fileExists(path) || !ReadFileBytes(path, text).ok() || text.empty()) return false;
  text = crlfLines(text);
  return true;
}
}  // namespace

// Lives on the stack of one openHtml or getWebFileReply call and is handed to drive. Items are
// worked off under FLock; sends are only collected there and go out once the lock is released.
struct TWebFileInfo::TWork {
  struct TItem {
    bool arrived = false;  // else: get the part
    int32_t index = 0;
    std::string code;
    bool fromRecord = false;  // the text the record holds
    bool fetched = true;      // the text is the record's server version
  };
  struct TSend {
    std::string name;
    int32_t index = 0;
  };
  std::deque<TItem> items;
  std::vector<TSend> sends;

  void get(int32_t index) {
    items.emplace_back();
    items.back().index = index;
  }
  void arrived(int32_t index, std::string code) {
    get(index);
    items.back().arrived = true;
    items.back().code = std::move(code);
  }
  // The text the record holds; fetched false when it could not be fetched.
  void held(int32_t index, bool fetched) {
    get(index);
    items.back().arrived = true;
    items.back().fromRecord = true;
    items.back().fetched = fetched;
  }
};

void TWebFileInfo::SetProgramFolderForTest(const std::string& folder) {
  std::lock_guard<std::mutex> g(gSeamLock);
  gProgramFolder = folder;
}

void TWebFileInfo::SetAssembleSizeLimitForTest(std::size_t limit) { gSizeLimit = limit; }

// The sender gets only the request, not the reply handlers. Returning false counts as a failed
// send; an empty function brings ajax back.
void TWebFileInfo::SetGetWebFileSenderForTest(std::function<bool(const std::string& request)> sender) {
  std::lock_guard<std::mutex> g(gSeamLock);
  gSender = std::move(sender);
}

// Names come in text order as written: not normalised, repeats kept, ":" tags left out. An
// unclosed tag ends the scan, as it does in assembleIncludes, so both see the same tags.
std::vector<std::string> getIncludeNames(std::string_view text) {
  std::vector<std::string> names;
  for (std::size_t pos = 0;;) {
    std::size_t p = text.find(kIncludeOpen, pos);
    if (p == std::string_view::npos) break;
    std::size_t gt = text.find('>', p + kIncludeOpen.size());
    if (gt == std::string_view::npos) break;
    std::string_view name, attrs;
    if (splitTag(text.substr(p + kIncludeOpen.size(), gt - p - kIncludeOpen.size()), name, attrs))
      names.emplace_back(name);
    pos = gt + 1;
  }
  return names;
}

uint64_t TWebFileInfo::openingGeneration() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FOpenHtmlGeneration;
}

// Empty from the start of an opening until its last part has arrived and the page is assembled.
std::string TWebFileInfo::openedCode() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FOpenHtmlCode;
}

std::string TWebFileInfo::openingName() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FOpenHtmlFileName;
}

uint8_t TWebFileInfo::openingModel() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FOpenHtmlModel;
}

void TWebFileInfo::setOpeningModel(uint8_t model) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  FOpenHtmlModel = model;
}

// ---- opening ------------------------------------------------------------------------------
bool TWebFileInfo::openHtml(const std::string& htmlname, uint8_t htmlModel, TOpenHtmlEvent callback) {
  // Records are looked up by the normalised name; FOpenHtmlFileName keeps the name as the caller
  // gave it.
  const std::string name = normalizeWebFileName(htmlname);
  TWork work;
  uint64_t generation;
  bool result = false;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    FOpenHtmlModel = htmlModel;
    FOpenHtmlFileName = htmlname;
    FOpenHtmlEvent = std::move(callback);
    FOpenHtmlIndex = 0;
    FOpenHtmlList.clear();
    FOpenHtmlCode.clear();
    FOpenHtmlNames.clear();
    FOpenHtmlArrived.clear();
    FOpenHtmlHeld.clear();
    FOpenHtmlDone = false;
    // Raised in the same lock hold that clears the lists, so a reply of the previous opening can't
    // pass the generation check and write into the new slots.
    generation = ++FOpenHtmlGeneration;
  }
  // When the local source can't be read, the name goes through the ordinary record lookup below.
  if (name.rfind(kDevTestPrefix, 0) == 0 && openDevTest(generation, name, work)) {
    result = true;
  } else {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (generation != FOpenHtmlGeneration) return false;  // a newer opening began meanwhile
    PTWebVersion rec = findWebVersion(name);
    if (!rec && name.rfind("plus/", 0) == 0) {
      WriteLog("openHtml plus miss, fetch " + name, kOpenChannel, 2);
      rec = addWebVersion(name, false);
    } else if (!rec) {
      WriteLog("openHtml miss, fallback clientnull name=" + name, kOpenChannel, 2);
      // The name that missed is remembered, and the placeholder page's record takes its place. If
      // that record is missing too, nothing is queued and the result is false.
      FLastNativeHtmlButIsNull = name;
      rec = findWebVersion(kClientNullPage);
    }
    if (rec) {
      result = true;
      WriteLog("[脚本] openHtml page=" + rec->filename + " client=" + rec->client_version + " server=" +
                   rec->server_version + " codeLen=" + lengthText(rec->code),
               kChannel, 2);
      int32_t index = getcurIndex();
      // The slot must be filled before the part is queued: getOneWebFileCode ignores an index
      // whose slot is empty.
      OpenHtmlPushFile(index, rec);
      work.get(index);
    }
  }
  // With no record the work is empty and so is FOpenHtmlList, which does not count as complete, so
  // drive returns without a callback.
  drive(generation, work);
  // True means that an opening began, not that the page is ready. With all parts cached, the
  // callback may already have run inside drive.
  return result;
}

// Returns false both when the page can't be read and when a newer opening has begun; openHtml
// tells the two apart by checking the generation again.
bool TWebFileInfo::openDevTest(uint64_t generation, const std::string& name, TWork& work) {
  // Read outside the lock: the page and those of its includes that lie beside it.
  const std::string base = programFolder() + "../../../public/html/public/";
  std::string text;
  if (!readDevFile(base, name, text)) return false;
  std::string path;
  // Can't fail here, as readDevFile has just accepted the same folder and name.
  confinePath(base, name, path);
  // Includes are looked for beside the page: "_devtest/a/b.html" gives the folder ending in
  // "_devtest/a/".
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  std::vector<std::pair<std::string, std::string>> locals;
  // Only the page's direct includes are read from disk. One that isn't there keeps whatever record
  // the ordinary lookup finds for it.
  for (const std::string& include : getIncludeNames(text)) {
    std::string key = normalizeWebFileName(include), code;
    if (!key.empty() && readDevFile(folder, key, code)) locals.emplace_back(key, code);
  }

  std::lock_guard<std::recursive_mutex> g(FLock);
  if (generation != FOpenHtmlGeneration) return false;
  WriteLog("[脚本] devtest本地源码 file=" + name + " codeLen=" + lengthText(text), kChannel, 2);
  for (auto& [key, code] : locals) {
    PTWebVersion r = addWebVersion(key, false);
    // Equal versions make getOneWebFileCode use this text without asking the server and let
    // assembleIncludes insert it.
    r->server_version = r->client_version = kDevTestVersion;
    r->code = decodeSpecialChars(code);  // as a fetched part is kept
  }
  PTWebVersion rec = addWebVersion(name, false);
  rec->server_version = kDevTestVersion;
  // Stays empty only until the arrived item is worked off: OpenHtmlPushFileDone then copies the
  // server version into it.
  rec->client_version.clear();
  rec->code = text;
  int32_t index = getcurIndex();
  OpenHtmlPushFile(index, rec);
  work.arrived(index, std::move(text));
  return true;
}

void TWebFileInfo::OpenHtmlPushFile(int32_t index, PTWebVersion web) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (index < 0) return;
  // The record list and the arrival flags grow together, so one index is valid in both. Slots
  // skipped by a jump in the index stay null with a false flag, which holds completion back.
  if (FOpenHtmlList.size() < std::size_t(index) + 1) {
    FOpenHtmlList.resize(std::size_t(index) + 1, nullptr);
    FOpenHtmlArrived.resize(std::size_t(index) + 1, false);
  }
  web->isDowning = true;
  FOpenHtmlList[std::size_t(index)] = web;
  // emplace keeps the first index should the name already be present.
  FOpenHtmlNames.emplace(web->filename, index);
}

void TWebFileInfo::getOneWebFileCode(int32_t index, TWork& work) {
  if (index < 0 || std::size_t(index) >= FOpenHtmlList.size() || !FOpenHtmlList[std::size_t(index)]) return;
  PTWebVersion rec = FOpenHtmlList[std::size_t(index)];
  rec->isDowning = true;
  // The placeholder is the host's own page: never asked of the server.
  const bool builtIn = rec->filename == kClientNullPage;
  if (builtIn && rec->code.empty() && NetHooks().nullWebCode) rec->code = NetHooks().nullWebCode();
  // Client "3" and server "4" leads to a request, as does "4" and "4" with an empty text; "4" and
  // "4" with a text uses the cache.
  if (!builtIn && (rec->server_version != rec->client_version || rec->code.empty())) {
    WriteLog("[脚本] 请求getWebFile file=" + rec->filename + " client=" + rec->client_version + " server=" +
                 rec->server_version + " codeLen=" + lengthText(rec->code),
             kChannel, 2);
    // Only noted here, since this runs under FLock; drive sends it after releasing the lock.
    work.sends.push_back({rec->filename, index});
    return;
  }
  WriteLog("[脚本] 使用本地缓存 file=" + rec->filename + " ver=" + rec->client_version + " codeLen=" +
               lengthText(rec->code),
           kChannel, 2);
  // A cached part takes the same path as a fetched one, so that its own includes are registered as
  // well.
  work.held(index, true);
}

// Completes one part and registers its includes. A null arrived means that the text is already in
// the record; otherwise the record's text is replaced.
void TWebFileInfo::OpenHtmlPushFileDone(int32_t index, std::string* arrived, bool fetched, TWork& work) {
  if (index < 0 || std::size_t(index) >= FOpenHtmlList.size() || !FOpenHtmlList[std::size_t(index)]) return;
  PTWebVersion rec = FOpenHtmlList[std::size_t(index)];
  // A part that could not be fetched completes with its held text but keeps its version,
  // so that the next opening asks for it again.
  if (fetched) rec->client_version = rec->server_version;
  else FOpenHtmlHeld.insert(rec->filename);
  rec->isDowning = false;
  // Texts are kept with their placeholders restored, so a held text needs no second pass.
  if (arrived) rec->code = decodeSpecialChars(*arrived);
  std::string& code = rec->code;

  // These are copies, not views, so the replacements in code below don't invalidate them.
  std::vector<std::string> names = getIncludeNames(code);
  for (std::string& name : names) {
    if (name.find("{#") == std::string::npos || !NetHooks().replaceConfigPlaceholders) continue;
    std::string resolved = name;
    NetHooks().replaceConfigPlaceholders(resolved);
    if (resolved == name) continue;
    // The tag in the text must carry the resolved name, because assembleIncludes looks the record
    // up by what the tag says. As code refers to the record, the resolved text also stays for
    // later openings.
    replaceAllIgnoreCase(code, name, resolved);
    name = resolved;
  }
  // The flag may be set before the includes are registered: each new slot starts out false, and
  // drive checks for completion only once its item list is empty.
  FOpenHtmlArrived[std::size_t(index)] = true;

  for (const std::string& name : names) {
    std::string key = normalizeWebFileName(name);
    if (key.empty() || FOpenHtmlNames.count(key)) continue;  // a repeat is assembled from the same record
    PTWebVersion part = findWebVersion(key);
    // An include without a record is not requested; assembleIncludes later puts no text in its
    // place.
    if (!part) continue;
    int32_t next = getcurIndex();
    OpenHtmlPushFile(next, part);
    work.get(next);
  }
}

// Works in rounds: empty the item list under FLock, check for completion, then either deliver or
// send. A failed send queues another item and so another round. Otherwise the function returns,
// and each usable reply calls it again with a work list of its own.
void TWebFileInfo::drive(uint64_t generation, TWork& work) {
  // Reply handlers hold only a weak reference, so a pending request doesn't keep the object alive
  // and a reply after its end does nothing.
  std::weak_ptr<TWebFileInfo> weak = weak_from_this();
  for (;;) {
    TOpenHtmlEvent deliver;
    std::string assembled;
    std::vector<TWork::TSend> sends;
    {
      std::lock_guard<std::recursive_mutex> g(FLock);
      // Checked in each round, because another thread may begin a new opening while the lock is
      // released for sending.
      if (generation != FOpenHtmlGeneration) return;
      while (!work.items.empty()) {
        TWork::TItem item = std::move(work.items.front());
        work.items.pop_front();
        if (!item.arrived) {
          // May append a held item to the same list, and completing a part may append its
          // includes. The loop therefore runs through a whole tree of cached parts in one round.
          getOneWebFileCode(item.index, work);
          continue;
        }
        OpenHtmlPushFileDone(item.index, item.fromRecord ? nullptr : &item.code, item.fetched, work);
      }
      sends.swap(work.sends);
      // A part waiting for its reply has a false flag. A complete round thus has no sends that the
      // return after delivery could lose.
      bool complete = !FOpenHtmlDone && !FOpenHtmlList.empty();
      for (std::size_t i = 0; complete && i < FOpenHtmlArrived.size(); ++i) complete = FOpenHtmlArrived[i];
      if (complete) {
        // Set under the lock, so that of several threads bringing replies only one delivers the
        // page; replies after that are dropped.
        FOpenHtmlDone = true;
        FSaveToCash = true;
        // Slot 0 is the page that was asked for; the other parts are reached by name through its
        // tags.
        FOpenHtmlCode = assembleIncludes(FOpenHtmlList[0]->code);
        if (FOpenHtmlEvent) {
          WriteLog("[脚本] 页面组装完成 root=" + FOpenHtmlList[0]->filename + " parts=" +
                       std::to_string(FOpenHtmlList.size()) + " codeLen=" + lengthText(FOpenHtmlCode),
                   kChannel, 2);
          // Callback and text are copied so that they can be used without the lock, even if the
          // callback opens another page and thereby clears both members.
          deliver = FOpenHtmlEvent;
          assembled = FOpenHtmlCode;
        }
      }
    }
    if (deliver) {
      deliver(assembled);
      return;
    }
    std::function<bool(const std::string&)> sender;
    {
      std::lock_guard<std::mutex> g(gSeamLock);
      sender = gSender;
    }
    for (const TWork::TSend& s : sends) {
      // The index travels with the request, as in "a.html|2", and getWebFileReply expects it back
      // at the start of the reply.
      const std::string name = s.name, request = name + "|" + std::to_string(s.index);
      TAjaxPro onReply = [weak, generation, name](const std::string& text) {
        if (auto self = weak.lock()) self->getWebFileReply(generation, name, text);
      };
      TAjaxPro onError = [weak, generation, name](const std::string& msg) {
        if (auto self = weak.lock()) self->getWebFileError(generation, name, msg);
      };
      const bool sent = sender ? sender(request) : ajax("getWebFile", request, onReply, onError);
      // A request that never left gets no reply. The part is completed with the text its record
      // holds, even an empty one, so the page can still be assembled.
      if (!sent) work.held(s.index, false);
    }
    if (work.items.empty()) return;
  }
}

// ---- replies ------------------------------------------------------------------------------
void TWebFileInfo::getWebFileReply(uint64_t generation, const std::string& name, const std::string& text) {
  TWork work;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (generation != FOpenHtmlGeneration || FOpenHtmlDone || !FOpenHtmlNames.count(name)) {
      WriteLog("getWebFile 过期回包已丢弃 file=" + name + " resLen=" + lengthText(text), kOpenChannel, 2);
      return;
    }
    const std::size_t bar = text.find('|');
    // In "1|x|___|<p>" the index is 1 and the text starts after "|___|", at "<p>". A start that is
    // not a number gives -1 and fails the part.
    const int32_t index = TextToInt32Def(std::string_view(text).substr(0, bar), -1);
    const std::size_t body = text.find("|___|");
    if (body == std::string::npos || index < 0) {
      failPart(generation, name, utf8Length(text));
      return;
    }
    // The index comes from the server, so it must point to the very part this request was for;
    // otherwise the text would end up in another part's record.
    if (std::size_t(index) >= FOpenHtmlList.size() || !FOpenHtmlList[std::size_t(index)] ||
        FOpenHtmlList[std::size_t(index)]->filename != name) {
      WriteLog("getWebFile 回包序号不符已丢弃 file=" + name + " index=" + std::to_string(index), kOpenChannel, 2);
      return;
    }
    std::string code = text.substr(body + 5);
    WriteLog("[脚本] getWebFile回包 file=" + name + " index=" + std::to_string(index) + " bodyLen=" +
                 lengthText(code),
             kChannel, 2);
    work.arrived(index, std::move(code));
  }
  // The lock was released in between; drive takes it again and repeats the generation check before
  // it touches the item.
  drive(generation, work);
}

void TWebFileInfo::getWebFileError(uint64_t generation, const std::string& name, const std::string& msg) {
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (generation != FOpenHtmlGeneration || FOpenHtmlDone || !FOpenHtmlNames.count(name)) {
      WriteLog("getWebFile 过期回包已丢弃 file=" + name + " resLen=" + lengthText(msg), kOpenChannel, 2);
      return;
    }
    WriteLog("getWebFile 错误回包 file=" + name + " msg=" + msg, kOpenChannel, 2);
  }
  failPart(generation, name, utf8Length(msg));
}

// Reports the failure without completing the part: its flag stays false, so this opening does not
// reach its callback through it. A failed send differs, as drive completes that part with the held
// text.
void TWebFileInfo::failPart(uint64_t generation, const std::string& name, std::size_t resLen) {
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (generation != FOpenHtmlGeneration) return;
    WriteLog("getWebFile 没有页面内容 " + name + " resLen=" + std::to_string(resLen), kOpenChannel, 2);
    // Undoes the mark set by OpenHtmlPushFile, as no OpenHtmlPushFileDone follows for this part.
    if (PTWebVersion rec = findWebVersion(name)) rec->isDowning = false;
  }
  const TNetHooks& h = NetHooks();
  if (h.endHtmlLoading) h.endHtmlLoading();
  if (h.addOneToast) h.addOneToast("页面加载失败", 2, 3);
}

// ---- assembly -----------------------------------------------------------------------------
// As if each tag were replaced in place and the search went on at the start of the inserted
// text, in linear time: the text still to search is kept reversed, so that inserting before
// it is an append and taking from its front a truncation.
std::string TWebFileInfo::assembleIncludes(const std::string& text) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  const std::size_t limit = gSizeLimit.load() ? gSizeLimit.load() : kAssembleSizeLimit;
  // Reads " edulcni<": the "<" is its last character, which is why lastOpen works with openLen -
  // 1.
  static const std::string kOpenReversed(kIncludeOpen.rbegin(), kIncludeOpen.rend());
  static const std::string kCloseReversed = ">edulcni/<";
  const std::size_t openLen = kIncludeOpen.size();
  std::string out;
  std::string rest(text.rbegin(), text.rend());
  // Moves the first n characters of the rest to the output.
  auto take = [&](std::size_t n) {
    out.append(rest.rbegin(), rest.rbegin() + std::ptrdiff_t(n));
    rest.resize(rest.size() - n);
  };
  // The last occurrence of the reversed tag opening: its "<" is found with memrchr.
  auto lastOpen = [&]() -> std::size_t {
    // The last match in the reversed text is the first tag in reading order. After a "<" that
    // opens no include tag, end moves to that "<", so each step searches a shorter stretch.
    for (std::size_t end = rest.size(); end >= openLen;) {
      const void* lt = ::memrchr(rest.data() + openLen - 1, '<', end - (openLen - 1));
      if (!lt) return std::string::npos;
      const std::size_t at = std::size_t(static_cast<const char*>(lt) - rest.data()) - (openLen - 1);
      if (rest.compare(at, openLen, kOpenReversed) == 0) return at;
      end = at + openLen - 1;
    }
    return std::string::npos;
  };
  for (int32_t tags = 0;; ++tags) {
    const std::size_t q = lastOpen();
    if (q == std::string::npos) break;
    // "x<include a>y" is held as "y>a edulcni<x": q is 3, so p = 13 - 3 - 9 = 1, the single "x"
    // before the tag.
    const std::size_t p = rest.size() - q - openLen;  // the tag's start in reading order
    // What follows the opening in reading order lies below q, so searching backwards from q - 1
    // finds the nearest ">" after it.
    const std::size_t close = q == 0 ? std::string::npos : rest.rfind('>', q - 1);
    if (close == std::string::npos) break;  // an unclosed tag ends the search
    // Pages that include themselves would expand without end; this stops them. ":" tags count too.
    if (tags >= kAssembleTagLimit) {
      WriteLog("[脚本] 页面组装 include 超过上限 tags=" + std::to_string(tags), kOpenChannel, 2);
      break;
    }
    take(p);
    const std::size_t tagLen = rest.size() - close;  // through the ">"
    // A copy, because name and attrs are views into it and are still used after rest has been
    // changed.
    const std::string tagText(rest.rbegin() + std::ptrdiff_t(openLen), rest.rbegin() + std::ptrdiff_t(tagLen - 1));
    std::string_view name, attrs;
    if (!splitTag(tagText, name, attrs)) {
      // The whole tag goes to the output, so the search can't find it a second time.
      take(tagLen);  // ":" tags belong to the page
      continue;
    }
    std::string_view included;
    const std::string key = normalizeWebFileName(name);
    // Only a text at the server's version is inserted, or one noted in FOpenHtmlHeld after a
    // failed send; otherwise the tag yields no text. The view into the record stays valid because
    // FLock is held throughout.
    if (PTWebVersion r = findWebVersion(key))
      if (r->server_version == r->client_version || FOpenHtmlHeld.count(key)) included = r->code;
    // "<include a.html id=1>" becomes "<include id=1>", the text and "</include>". This opening is
    // written straight to out; in rest it would be taken for a tag naming "id=1".
    const std::string open = attrs.empty() ? std::string() : std::string(kIncludeOpen) + std::string(attrs) + ">";
    const std::size_t added = included.size() + (attrs.empty() ? 0 : open.size() + kCloseReversed.size());
    // Checked before anything is changed, so on a break the tag is still in rest and reaches the
    // output unexpanded.
    if (out.size() + rest.size() - tagLen + added > limit) {
      WriteLog("[脚本] 页面组装超过大小上限 size=" + std::to_string(out.size() + rest.size()) + " limit=" +
                   std::to_string(limit),
               kOpenChannel, 2);
      break;
    }
    rest.resize(rest.size() - tagLen);
    out += open;
    // The end of rest is read first, so the closing tag is appended before the included text. That
    // text is then searched next, which expands nested includes.
    if (!attrs.empty()) rest += kCloseReversed;
    rest.append(included.rbegin(), included.rend());
  }
  // Carries over what is left: the text after the last tag, or everything from the tag at which
  // the loop stopped.
  out.append(rest.rbegin(), rest.rend());
  return out;
}
