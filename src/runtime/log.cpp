#include "runtime/log.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <ctime>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/datetime.h"
#include "runtime/main_thread.h"
#include "runtime/utf.h"
#include "runtime/workspace.h"

std::atomic<uint8_t> LogLevel{2};

namespace {
constexpr int32_t kQueueLimit = 2048;
constexpr std::size_t kPoolLimit = 256;
constexpr int64_t kFileLimit = 31457280;  // 30 MiB

struct TLogData {
  std::string filename;  // channel, already safe
  std::string msg;
  TDateTime whenAt = 0;
  uint64_t mainTid = 0, markTid = 0, curTid = 0;
  TLogData* next = nullptr;
  TLogData* preive = nullptr;
};

struct TLogChannelRoll {
  int32_t seq = 1;
  int64_t bytes = 0;
};

bool isForbidden(unsigned char c) {
  switch (c) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return c < 0x20;
  }
}

bool onlyUnderscores(std::string_view s) { return s.find_first_not_of('_') == std::string_view::npos; }

// The common case, a channel that needs no change, costs no allocation.
bool isSafeChannel(std::string_view s) {
  if (s.empty() || static_cast<unsigned char>(s.front()) <= 0x20 || static_cast<unsigned char>(s.back()) <= 0x20)
    return false;
  for (char c : s)
    if (isForbidden(static_cast<unsigned char>(c))) return false;
  return !onlyUnderscores(s);
}

// The local wall clock for line stamps, cheap enough for every log call: the local
// time is looked up once per second per thread, the milliseconds are added to it.
TDateTime lineStampNow() {
  thread_local time_t cachedSec = -1;
  thread_local TDateTime cachedBase = 0;
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec != cachedSec) {
    tm local{};
    ::localtime_r(&ts.tv_sec, &local);
    cachedBase = EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                local.tm_sec > 59 ? 59 : local.tm_sec);
    cachedSec = ts.tv_sec;
  }
  return cachedBase + static_cast<double>(ts.tv_nsec / 1000000) / 86400000.0;
}

// getpid is a system call, and until a main thread is set every line asks for it; the child
// of a fork asks again.
std::atomic<uint64_t> gProcessId{0};

uint64_t processId() {
  uint64_t pid = gProcessId.load(std::memory_order_relaxed);
  if (pid != 0) return pid;
  static const bool forkHook = [] {
    ::pthread_atfork(nullptr, nullptr, [] { gProcessId.store(0, std::memory_order_relaxed); });
    return true;
  }();
  (void)forkHook;
  pid = static_cast<uint64_t>(::getpid());
  gProcessId.store(pid, std::memory_order_relaxed);
  return pid;
}

uint64_t processMainThreadId() {
  const uint32_t m = MainThreadId();
  return m != 0 ? m : processId();
}

void appendNumber(std::string& out, uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void appendDigits(std::string& out, int v, int width) {
  char buf[8];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  out.append(buf, static_cast<std::size_t>(width));
}

// "YYYY-MM-DD HH:mm:ss:zzz"
void appendLineTime(std::string& out, TDateTime t) {
  const TDateTimeParts p = DecodeDateTime(t);
  appendDigits(out, p.year, 4);
  out += '-';
  appendDigits(out, p.month, 2);
  out += '-';
  appendDigits(out, p.day, 2);
  out += ' ';
  appendDigits(out, p.hour, 2);
  out += ':';
  appendDigits(out, p.minute, 2);
  out += ':';
  appendDigits(out, p.second, 2);
  out += ':';
  appendDigits(out, p.msec, 3);
}

std::string formatDate(TDateTime t, bool withDay) {
  const TDateTimeParts p = DecodeDateTime(t);
  std::string s;
  appendDigits(s, p.year, 4);
  appendDigits(s, p.month, 2);
  if (withDay) appendDigits(s, p.day, 2);
  return s;
}

int64_t fileSize(const std::string& path, bool& exists) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    exists = errno != ENOENT;  // present but unreadable counts as an empty file
    return 0;
  }
  exists = true;
  return static_cast<int64_t>(st.st_size);
}

// Log files and their folders are the user's alone: a file or folder left readable to others by
// an earlier version is narrowed as it is next written.
void narrowMode(int fd, const std::string& path) {
  struct stat st {};
  if ((fd >= 0 ? ::fstat(fd, &st) : ::stat(path.c_str(), &st)) != 0 || (st.st_mode & 077) == 0) return;
  const mode_t mode = st.st_mode & 0700;
  if (fd >= 0) ::fchmod(fd, mode); else ::chmod(path.c_str(), mode);
}

// A pass that cannot write (a full disk) leaves the file as it was: no empty file it created,
// no part of a line.
bool appendBytes(const std::string& path, std::string_view bytes) {
  bool created = false;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    created = fd >= 0;
  }
  if (fd < 0) return false;
  if (!created) narrowMode(fd, path);
  struct stat st {};
  const off_t before = created ? 0 : ::fstat(fd, &st) == 0 ? st.st_size : -1;
  bool ok = true;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!ok) {
    if (created) ::unlink(path.c_str());
    else if (before >= 0) (void)!::ftruncate(fd, before);
  }
  return ::close(fd) == 0 && ok;
}

class TLogManage {
 public:
  TLogManage() : LogStartTime(NowDateTime()) {
    FPool.reserve(kPoolLimit);
    LogHread = std::thread([this] { writerLoop(); });
  }
  ~TLogManage() {
    shutdown();
    std::lock_guard<std::mutex> g(FLock);
    freeChain(FFirst);
    FFirst = FLast = nullptr;
    for (TLogData* r : FPool) delete r;
    FPool.clear();
  }

  std::atomic<uint64_t> FMainTHreadID{0};

  // One short critical section per line: a pooled record is filled and linked in place.
  // The strings of pooled records keep their capacity, so a warm pool allocates nothing.
  void AddLog(std::string_view msg, std::string_view channel, TDateTime whenAt, uint64_t mainTid, uint64_t markTid,
              uint64_t curTid) {
    bool notify = false;
    {
      std::lock_guard<std::mutex> g(FLock);
      if (FCount >= kQueueLimit || FStopped) {
        ++FDrop;
        return;
      }
      TLogData* rec;
      if (!FPool.empty()) {
        rec = FPool.back();
        FPool.pop_back();
      } else {
        rec = new TLogData;
      }
      rec->filename.assign(channel);
      rec->msg.assign(msg);
      rec->whenAt = whenAt;
      rec->mainTid = mainTid;
      rec->markTid = markTid;
      rec->curTid = curTid;
      rec->next = nullptr;
      rec->preive = FLast;
      if (FLast) FLast->next = rec; else FFirst = rec;
      FLast = rec;
      ++FCount;
      notify = !FWake && FWriterWaiting;
      FWake = true;
    }
    if (notify) FWakeCv.notify_one();
  }

  void setFolder(const std::string& folder, const std::string& delimiter) {
    {
      std::lock_guard<std::mutex> g(FLock);
      FFolder = folder;
      FDelimiter = delimiter;
      FWake = true;
    }
    FWakeCv.notify_one();
  }

  std::string folder() {
    std::lock_guard<std::mutex> g(FLock);
    return FFolder;
  }

  void flush() {
    std::unique_lock<std::mutex> g(FLock);
    if (FStopped) return;
    const uint64_t ticket = ++FFlushRequested;
    FWake = true;
    FWakeCv.notify_one();
    FPassCv.wait(g, [&] { return FPassDone >= ticket || FStopped; });
  }

  void shutdown() {
    {
      std::lock_guard<std::mutex> g(FLock);
      if (FStopping) return;
      FStopping = true;
    }
    FWakeCv.notify_one();
    LogHread.join();
    // The writer is gone: the last lines are written here rather than lost.
    pass();
    {
      std::lock_guard<std::mutex> g(FLock);
      FStopped = true;
    }
    FPassCv.notify_all();
  }

  void restartRun() {
    std::lock_guard<std::mutex> w(FWriterLock);
    LogStartTime = NowDateTime();
    LogRunPrefix.clear();
    LogChannelRolls.clear();
    FDayFolder.clear();
  }

  std::string runPrefix() {
    std::lock_guard<std::mutex> w(FWriterLock);
    return ensureRunPrefix();
  }

 private:
  void writerLoop() {
    // Below normal priority: logging must not compete with the drawing and the workers.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()), ::getpriority(PRIO_PROCESS, 0) + 1);
    for (;;) {
      {
        std::unique_lock<std::mutex> g(FLock);
        if (!FWake && !FStopping) {
          const bool folderSet = !FFolder.empty() && !FDelimiter.empty();
          FWriterWaiting = true;
          FWakeCv.wait_for(g, std::chrono::milliseconds(folderSet ? 2000 : 200),
                           [&] { return FWake || FStopping; });
          FWriterWaiting = false;
        }
        FWake = false;
        if (FStopping) return;
      }
      pass();
    }
  }

  // One writer pass: takes the whole queue (only once the folder is known) and writes it.
  void pass() {
    TLogData* chain = nullptr;
    int32_t drop = 0;
    uint64_t ticket = 0;
    std::string folder, delimiter;
    {
      std::lock_guard<std::mutex> g(FLock);
      ticket = FFlushRequested;
      folder = FFolder;
      delimiter = FDelimiter;
      if (!folder.empty() && !delimiter.empty()) {
        chain = FFirst;
        FFirst = FLast = nullptr;
        FCount = 0;
        drop = FDrop;
        FDrop = 0;
      }
    }
    if (chain || drop > 0) {
      std::lock_guard<std::mutex> w(FWriterLock);
      writeChain(chain, drop, folder, delimiter);
    }
    Recycle(chain);
    {
      std::lock_guard<std::mutex> g(FLock);
      if (ticket > FPassDone) FPassDone = ticket;
    }
    FPassCv.notify_all();
  }

  void writeChain(TLogData* chain, int32_t drop, const std::string& logFolder, const std::string& delimiter) {
    try {
      // Channels in the order of their first line; each channel's lines in queue order.
      std::vector<std::pair<std::string, std::string>> blocks;
      std::unordered_map<std::string, std::size_t> index;
      auto blockOf = [&](const std::string& channel) -> std::string& {
        auto [it, added] = index.try_emplace(channel, blocks.size());
        if (added) blocks.emplace_back(channel, std::string());
        return blocks[it->second].second;
      };
      for (TLogData* r = chain; r; r = r->next) {
        std::string& out = blockOf(r->filename);
        appendLineTime(out, r->whenAt);
        out += '[';
        appendNumber(out, r->mainTid);
        out += '/';
        appendNumber(out, r->markTid);
        out += '/';
        appendNumber(out, r->curTid);
        out += "]: ";
        out += r->msg;
        out += "\r\n";
      }
      const TDateTime now = NowDateTime();
      if (drop > 0) {
        std::string& out = blockOf("log");
        appendLineTime(out, now);
        out += "[0/0/0]: 日志队列已满，本轮丢弃";
        appendNumber(out, static_cast<uint64_t>(drop));
        out += " 条\r\n";
      }
      // The day of a file is the day of the pass that writes it.
      const std::string day = formatDate(now, true);
      if (FDayFolder.empty() || day != FDayText || logFolder != FDayLogFolder) {
        std::string base = logFolder;
        if (base.back() != '/') base += '/';
        const std::string dayFolder = base + formatDate(now, false) + delimiter + day + delimiter;
        if (!ForceDirectories(dayFolder)) return;  // the pass is lost; the next one tries again
        narrowMode(-1, base);
        narrowMode(-1, base + formatDate(now, false));
        narrowMode(-1, dayFolder);
        FDayFolder = dayFolder;
        FDayText = day;
        FDayLogFolder = logFolder;
      }
      for (const auto& [channel, text] : blocks) appendLogFile(FDayFolder, safeLogChannel(channel), text);
    } catch (...) {
      // A failing pass loses its lines, never the writer.
    }
  }

  std::string& ensureRunPrefix() {
    if (LogRunPrefix.empty()) {
      const TDateTimeParts p = DecodeDateTime(LogStartTime);
      appendDigits(LogRunPrefix, p.hour, 2);
      appendDigits(LogRunPrefix, p.minute, 2);
      appendDigits(LogRunPrefix, p.second, 2);
      LogRunPrefix += '_';
      appendNumber(LogRunPrefix, processMainThreadId());
    }
    return LogRunPrefix;
  }

  std::string rollFileName(const std::string& folder, const std::string& channel, int32_t seq) {
    std::string name = folder + ensureRunPrefix() + '_' + channel + '_';
    appendNumber(name, static_cast<uint64_t>(seq));
    return name + ".log";
  }

  void appendLogFile(const std::string& folder, const std::string& channel, const std::string& text) {
    if (!folder.empty()) ForceDirectories(folder);
    auto it = LogChannelRolls.find(channel);
    if (it == LogChannelRolls.end()) {
      TLogChannelRoll roll;
      for (roll.seq = 1;; ++roll.seq) {
        bool exists = false;
        const int64_t size = fileSize(rollFileName(folder, channel, roll.seq), exists);
        if (!exists || size < kFileLimit) {
          roll.bytes = size;
          break;
        }
      }
      it = LogChannelRolls.emplace(channel, roll).first;
    }
    TLogChannelRoll& roll = it->second;
    const auto n = static_cast<int64_t>(text.size());
    if (roll.bytes + n > kFileLimit) {
      ++roll.seq;
      roll.bytes = 0;
    }
    if (appendBytes(rollFileName(folder, channel, roll.seq), text)) roll.bytes += n;
  }

  void Recycle(TLogData* chain) {
    TLogData* surplus = nullptr;  // freed outside the lock
    {
      std::lock_guard<std::mutex> g(FLock);
      while (chain) {
        TLogData* next = chain->next;
        chain->next = chain->preive = nullptr;
        if (FPool.size() < kPoolLimit) {
          chain->filename.clear();
          chain->msg.clear();
          FPool.push_back(chain);
        } else {
          chain->next = surplus;
          surplus = chain;
        }
        chain = next;
      }
    }
    freeChain(surplus);
  }

  static void freeChain(TLogData* r) {
    while (r) {
      TLogData* next = r->next;
      delete r;
      r = next;
    }
  }

  // FLock: queue, pool, counters, folder, wake and flush state. Held only for pointer work.
  std::mutex FLock;
  std::condition_variable FWakeCv, FPassCv;
  std::vector<TLogData*> FPool;
  TLogData* FFirst = nullptr;
  TLogData* FLast = nullptr;
  int32_t FCount = 0;
  int32_t FDrop = 0;
  bool FWake = false;
  bool FWriterWaiting = false;
  bool FStopping = false;
  bool FStopped = false;
  uint64_t FFlushRequested = 0, FPassDone = 0;
  std::string FFolder, FDelimiter;

  // FWriterLock: the writer's own state; only the writer pass (and test seams) take it.
  std::mutex FWriterLock;
  TDateTime LogStartTime;
  std::string LogRunPrefix;
  std::map<std::string, TLogChannelRoll> LogChannelRolls;
  std::string FDayFolder, FDayText, FDayLogFolder;

  std::thread LogHread;  // last: starts after every field above exists
};

// Never destroyed: a log call made while the program exits (from another static's
// destructor, say) must find the manager; after the shut-down below it only drops lines.
TLogManage& GlobalLogManage() {
  static TLogManage* const manage = new TLogManage;
  return *manage;
}

// The writer starts with the program, so that lines can be queued before anything else
// runs, and writes what is left when the program exits.
struct TLogLifetime {
  TLogLifetime() { GlobalLogManage(); }
  ~TLogLifetime() { GlobalLogManage().shutdown(); }
} gLogLifetime;

using TLogSink = std::function<void(std::string_view, std::string_view, uint8_t)>;
std::mutex gSinkLock;
std::shared_ptr<TLogSink> gSink;
std::atomic<bool> gHasSink{false};

// Integer read as 0 when it is not a number.
int readIntOrZero(std::string_view s) {
  int v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() ? v : 0;
}
}  // namespace

void SetLogSinkForTest(std::function<void(std::string_view, std::string_view, uint8_t)> sink) {
  std::lock_guard<std::mutex> g(gSinkLock);
  gSink = sink ? std::make_shared<TLogSink>(std::move(sink)) : nullptr;
  gHasSink.store(gSink != nullptr);
}

void WriteLog(std::string_view text, std::string_view channel, uint8_t level) {
  if (level > LogLevel.load(std::memory_order_relaxed) || text.empty()) return;
  if (gHasSink.load(std::memory_order_relaxed)) {
    std::shared_ptr<TLogSink> sink;
    {
      std::lock_guard<std::mutex> g(gSinkLock);
      sink = gSink;
    }
    if (sink) (*sink)(text, channel, level);
  }
  TLogManage& m = GlobalLogManage();
  const TDateTime now = lineStampNow();
  const uint64_t mark = m.FMainTHreadID.load(std::memory_order_relaxed);
  if (channel.empty()) channel = "log";
  if (isSafeChannel(channel)) {
    m.AddLog(text, channel, now, processMainThreadId(), mark, CurrentThreadId());
  } else {
    const std::string safe = safeLogChannel(channel);
    m.AddLog(text, safe, now, processMainThreadId(), mark, CurrentThreadId());
  }
}

void WriteLogInfo(std::string_view text, std::string_view channel) { WriteLog(text, channel, 2); }

void SetLogFolder(const std::string& folder, const std::string& delimiter) {
  GlobalLogManage().setFolder(folder, delimiter);
}

void SetLogMarkThreadId(uint64_t tid) { GlobalLogManage().FMainTHreadID.store(tid, std::memory_order_relaxed); }

std::string safeLogChannel(std::string_view name) {
  if (name.empty()) return "log";
  if (isSafeChannel(name)) return std::string(name);
  std::string s(name);
  for (char& c : s)
    if (isForbidden(static_cast<unsigned char>(c))) c = '_';
  const auto first = s.find_first_not_of(" ");
  if (first == std::string::npos) return "log";
  s = s.substr(first, s.find_last_not_of(" ") - first + 1);
  return onlyUnderscores(s) ? "log" : s;
}

void cleanLogFiles() {
  namespace fs = std::filesystem;
  const std::string folder = GlobalLogManage().folder();
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return;
  try {
    const TDateTime today = static_cast<double>(static_cast<long long>(NowDateTime()));
    for (const auto& month : fs::directory_iterator(folder)) {
      if (!month.is_directory()) continue;
      for (const auto& day : fs::directory_iterator(month.path())) {
        if (!day.is_directory()) continue;
        const std::string name = day.path().filename().string();
        if (utf8Length(name) != 8) continue;
        TDateTime date = 0;
        if (TryEncodeDateTime(readIntOrZero(utf8Copy(name, 0, 4)), readIntOrZero(utf8Copy(name, 4, 2)),
                              readIntOrZero(utf8Copy(name, 6, 2)), 0, 0, 0, 0, date) &&
            date < today)
          fs::remove_all(day.path());
      }
      if (fs::is_empty(month.path())) fs::remove(month.path());
    }
  } catch (const std::exception& e) {
    WriteLog(std::string("cleanLogFiles fail: ") + e.what(), "ERROR", 2);
  }
}

void LogShutdown() { GlobalLogManage().shutdown(); }
void LogFlushForTest() { GlobalLogManage().flush(); }
void LogRestartRunForTest() { GlobalLogManage().restartRun(); }
std::string LogRunPrefixForTest() { return GlobalLogManage().runPrefix(); }
