/*
 * Collects log messages from many threads and turns them into a bounded, numbered list of display
 * lines. Push fills the pending ring and wakes the worker; Drain swaps the whole ring out,
 * classifies and splits the messages without holding a lock, and stores the lines under the data
 * lock. DrainStep then queues a notice for the main thread, where DeliverNotice calls the view's
 * handler. The functions at the end manage the one shared buffer of the process through a pointer
 * with its own lock.
 */
#include "app/console/console_log.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <pthread.h>

#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {
std::mutex gBufferLock;
std::shared_ptr<TConsoleLogBuffer> gBuffer;

constexpr uint32_t kWaitMs = 200;
constexpr uint32_t kPauseMs = 40;
constexpr uint32_t kPauseSliceMs = 10;  // a stop is noticed within one slice
const char* const kCutMark = " …(已截断)";
// What a recycled pending slot may keep: text room and, after a burst, slots.
constexpr std::size_t kKeptTextRoom = 256;
constexpr std::size_t kKeptSlots = 1024;

void addLine(const TConsoleLogItem& message, std::string_view text, std::vector<TConsoleLogItem>& lines,
             int32_t& sub) {
  TConsoleLogItem& line = lines.emplace_back();  // every field of the message but its text
  line.Seq = message.Seq;
  line.LineNo = message.LineNo;
  line.Time = message.Time;
  line.Kind = message.Kind;
  line.TextColor = message.TextColor;
  line.BackColor = message.BackColor;
  line.FontSize = message.FontSize;
  line.Bold = message.Bold;
  line.SubIndex = sub++;
  // A character takes at least one byte, so a text of up to 4000 bytes needs no count. 6000 bytes
  // of three-byte characters are counted, found to be 2000 characters and kept whole.
  if (text.size() > TConsoleLogBuffer::kMaxLineChars && utf8Length(text) > TConsoleLogBuffer::kMaxLineChars) {
    line.Text.assign(text.substr(0, utf8ByteOffset(text, TConsoleLogBuffer::kMaxLineChars)));
    line.Text += kCutMark;
  } else {
    line.Text.assign(text);
  }
}
}  // namespace

// The first match wins, so a head with both [ERROR] and WARNING is an error. A mark past the
// examined head is not seen. Kind then supplies a colour only where the caller left 0: pure red
// text makes an error, stays red, and gets the error background if it had none.
void ClassifyConsoleMessage(TConsoleLogItem& item) {
  // A head of plain ASCII (when its first bytes are ASCII, they are its first characters)
  // is upper-cased without the locale's mapping.
  const std::string_view bytes = std::string_view(item.Text).substr(0, TConsoleLogBuffer::kClassifyChars);
  const bool ascii =
      std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::string head = ascii ? asciiUpperCase(bytes)
                                 : utf8UpperCase(utf8Copy(item.Text, 0, TConsoleLogBuffer::kClassifyChars));
  auto has = [&](const char* needle) { return head.find(needle) != std::string::npos; };
  if (item.TextColor == 0xFFFF0000u || has("[ERROR]") || has("!!!") || has("EXCEPTION"))
    item.Kind = clkError;
  else if (has("[WARN") || has("WARNING"))
    item.Kind = clkWarn;
  else if (has("[INFO]"))
    item.Kind = clkInfo;
  else
    item.Kind = clkNormal;
  uint32_t text = 0, back = 0;
  switch (item.Kind) {
    case clkInfo: text = 0xFF1565C0u; break;
    case clkWarn: text = 0xFF8D6E00u; back = 0xFFFFF8E1u; break;
    case clkError: text = 0xFFC62828u; back = 0xFFFDECEAu; break;
    default: break;
  }
  if (item.TextColor == 0) item.TextColor = text;
  if (item.BackColor == 0) item.BackColor = back;
}

// Works on single bytes, which is sound in UTF-8 because CR, LF and tab never occur inside a
// longer character. The text a, CR LF, b, LF gives two lines; a, LF, LF, b gives three, the middle
// one empty.
void SplitConsoleMessage(const TConsoleLogItem& message, std::vector<TConsoleLogItem>& lines) {
  std::string expanded;
  std::string_view text = message.Text;
  if (text.find('\t') != std::string_view::npos) {
    for (char c : text) {
      if (c == '\t') expanded += "    ";
      else expanded += c;
    }
    text = expanded;
  }
  int32_t sub = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    addLine(message, text.substr(start, i - start), lines, sub);
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;  // CR LF is one break
    start = i + 1;
  }
  // A trailing break adds no empty line; an empty message still gives one.
  if (start < text.size() || sub == 0) addLine(message, text.substr(start), lines, sub);
}

TConsoleLogBuffer::TConsoleLogBuffer() : FItems(kCapacity) {}

std::shared_ptr<TConsoleLogBuffer> TConsoleLogBuffer::Create(bool startWorker) {
  std::shared_ptr<TConsoleLogBuffer> b(new TConsoleLogBuffer());
  // The worker gets a raw pointer: a shared one would keep the buffer alive from its own thread,
  // and the destructor would not run. The destructor's join keeps the raw pointer valid.
  if (startWorker) b->FWorker = std::thread([raw = b.get()] { raw->WorkerRun(); });
  return b;
}

TConsoleLogBuffer::~TConsoleLogBuffer() {
  FOnChanged = nullptr;
  FViewActive.store(0);
  {
    std::lock_guard<std::mutex> g(FPendingLock);
    // Set under the lock so that it cannot fall between the worker's test of FStop and its wait,
    // where the notify would be lost and the wait would run to its timeout.
    FStop.store(true);
  }
  FWakeEvent.notify_all();
  if (FWorker.joinable()) FWorker.join();
}

void TConsoleLogBuffer::Push(std::string_view text, uint32_t textColor, uint32_t backColor, float fontSize,
                             bool bold) {
  const TDateTime now = NowDateTime();
  bool wasEmpty;
  {
    std::lock_guard<std::mutex> g(FPendingLock);
    TPendingRing& ring = FPending;
    wasEmpty = ring.Count == 0;
    // Dropping a block at once makes room for the next 5000 pushes. From Head 0 and Count 50000
    // this gives Head 5000 and Count 45000, so the next message goes to slot 50000 % 50000 = 0,
    // the first one freed.
    if (ring.Count >= kPendingLimit) {
      ring.Head = (ring.Head + kPendingDrop) % kPendingLimit;
      ring.Count -= kPendingDrop;
    }
    // Until the ring first fills the head is 0, so the next slot is at most one past the end.
    const std::size_t at = (ring.Head + ring.Count) % kPendingLimit;
    if (at == ring.Slots.size()) ring.Slots.emplace_back();
    TConsoleLogItem& item = ring.Slots[at];
    item.Time = now;
    item.TextColor = textColor;
    item.BackColor = backColor;
    item.FontSize = fontSize;
    item.Bold = bold;
    item.Text.assign(text);
    ++ring.Count;
    // Only the push that ends the empty state wakes the worker, since a drain takes all that has
    // gathered by then.
    if (wasEmpty) FWakeFlag = true;
  }
  if (wasEmpty) FWakeEvent.notify_one();
}

void TConsoleLogBuffer::Clear() {
  {
    std::lock_guard<std::mutex> g(FPendingLock);
    FPending.Head = FPending.Count = 0;
  }
  std::lock_guard<std::mutex> g(FDataLock);
  FItems.assign(kCapacity, TConsoleLogItem{});
  FHead = FCount = 0;
  FNextLineNo = 0;
  FDropped = 0;
}

// The three values are read under one lock, so they fit together. With FNextSeq 50011 and 50000
// lines stored the oldest is 11; with none stored, firstSeq is the number the next line will get.
void TConsoleLogBuffer::GetState(int32_t& count, int64_t& firstSeq, int64_t& lastLineNo) {
  std::lock_guard<std::mutex> g(FDataLock);
  count = FCount;
  firstSeq = FNextSeq - FCount;
  lastLineNo = FNextLineNo;
}

int32_t TConsoleLogBuffer::CopyRangeFromSeq(int64_t startSeq, int32_t maxCount, std::vector<TConsoleLogItem>& rows) {
  if (maxCount <= 0) return 0;
  std::lock_guard<std::mutex> g(FDataLock);
  const int64_t first = FNextSeq - FCount;
  const int64_t start = std::max(startSeq, first);
  if (start >= FNextSeq) return 0;
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(maxCount, FCount - (start - first)));
  // Only the first n rows are valid after the call; a longer vector keeps its old contents behind
  // them.
  if (rows.size() < static_cast<std::size_t>(n)) rows.resize(static_cast<std::size_t>(n));
  for (int32_t k = 0; k < n; ++k)
    rows[static_cast<std::size_t>(k)] = FItems[static_cast<std::size_t>((FHead + (start - first) + k) % kCapacity)];
  return n;
}

bool TConsoleLogBuffer::GetBySeq(int64_t seq, TConsoleLogItem& item) {
  item = TConsoleLogItem{};
  std::lock_guard<std::mutex> g(FDataLock);
  const int64_t first = FNextSeq - FCount;
  if (seq < first || seq >= FNextSeq) return false;
  item = FItems[static_cast<std::size_t>((FHead + (seq - first)) % kCapacity)];
  return true;
}

std::string TConsoleLogBuffer::GetAllText() {
  std::lock_guard<std::mutex> g(FDataLock);
  std::string out;
  for (int32_t k = 0; k < FCount; ++k) {
    out += FItems[static_cast<std::size_t>((FHead + k) % kCapacity)].Text;
    out += "\r\n";
  }
  return out;
}

int64_t TConsoleLogBuffer::Dropped() {
  std::lock_guard<std::mutex> g(FDataLock);
  return FDropped;
}

void TConsoleLogBuffer::SetViewActive(bool value) { FViewActive.exchange(value ? 1 : 0); }
bool TConsoleLogBuffer::IsViewActive() const { return FViewActive.load() == 1; }

void TConsoleLogBuffer::SetOnChanged(std::function<void(TConsoleLogBuffer*)> handler, const void* owner) {
  FOnChanged = std::move(handler);
  FOnChangedOwner = owner;
}

void TConsoleLogBuffer::ClearOnChanged(const void* owner) {
  // When a new view has set its handler before the old one goes away, the old view's clear must
  // not remove it.
  if (FOnChangedOwner != owner) return;
  FOnChanged = nullptr;
  FOnChangedOwner = nullptr;
}

bool TConsoleLogBuffer::Drain() {
  // The whole ring changes hands; the producers get the previous batch's storage back.
  {
    std::lock_guard<std::mutex> g(FPendingLock);
    if (FPending.Count == 0) return false;
    FDrained.Head = FDrained.Count = 0;
    std::swap(FPending, FDrained);
  }
  std::vector<TConsoleLogItem> lines;
  lines.reserve(FDrained.Count);
  for (std::size_t k = 0; k < FDrained.Count; ++k) {
    TConsoleLogItem& message = FDrained.Slots[(FDrained.Head + k) % kPendingLimit];
    ClassifyConsoleMessage(message);
    SplitConsoleMessage(message, lines);
    // A recycled slot keeps the room of an ordinary line, not of a rare huge message.
    if (message.Text.capacity() > kKeptTextRoom) std::string().swap(message.Text);
  }
  // Once a burst is over, the storage it grew is given back.
  if (FDrained.Slots.size() > kKeptSlots && FDrained.Count <= kKeptSlots) {
    FDrained.Slots.resize(kKeptSlots);
    FDrained.Slots.shrink_to_fit();
  }
  std::lock_guard<std::mutex> g(FDataLock);
  for (auto& line : lines) {
    // Lines of one message share a number: after LineNo 7, a message of three lines gets 8, 8, 8
    // and the next message 9, while Seq rises with each line.
    if (line.SubIndex == 0) ++FNextLineNo;
    line.LineNo = FNextLineNo;
    line.Seq = FNextSeq++;
    if (FCount < kCapacity) {
      FItems[static_cast<std::size_t>((FHead + FCount) % kCapacity)] = std::move(line);
      ++FCount;
    } else {
      FItems[static_cast<std::size_t>(FHead)] = std::move(line);
      FHead = (FHead + 1) % kCapacity;
      ++FDropped;
    }
  }
  return !lines.empty();
}

bool TConsoleLogBuffer::DrainStep() {
  if (!Drain()) return false;
  // The order of the tests matters: with an inactive view the flag is not touched, or it would
  // stay set with no notice queued to reset it, and block later notices.
  if (FViewActive.load() == 1 && FNotifyPending.exchange(1) == 0) {
    // The closure may outlive the buffer in the main thread's queue.
    QueueToMainThread([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->DeliverNotice();
    });
  }
  return true;
}

void TConsoleLogBuffer::DeliverNotice() {
  // Reset first, so lines stored while the handler runs lead to a new notice.
  FNotifyPending.exchange(0);
  if (FViewActive.load() == 1 && FOnChanged) FOnChanged(this);
}

bool TConsoleLogBuffer::WaitForWake(uint32_t ms) {
  const uint64_t deadline = TickCount64() + ms;
  std::unique_lock<std::mutex> g(FPendingLock);
  // The flag is tested before waiting, so a push made while the worker was busy is not missed, and
  // again after each wake, as a wait may end without a cause.
  while (!FWakeFlag && !FStop.load()) {
    const uint64_t now = TickCount64();
    if (now >= deadline) break;
    FWakeEvent.wait_for(g, std::chrono::milliseconds(std::min<uint64_t>(deadline - now, ms)));
  }
  const bool woke = FWakeFlag;
  FWakeFlag = false;  // resets automatically
  return woke;
}

void TConsoleLogBuffer::Pause(uint32_t ms) {
  for (uint32_t done = 0; done < ms && !FStop.load(); done += kPauseSliceMs)
    SleepMs(std::min(kPauseSliceMs, ms - done));
}

void TConsoleLogBuffer::WorkerRun() {
  pthread_setname_np(pthread_self(), "ConsoleLogWorke");  // Linux keeps 15 bytes
  while (!FStop.load()) {
    WaitForWake(kWaitMs);
    if (FStop.load()) break;
    // An exception leaving the thread's function would end the process through std::terminate, so
    // it is logged and the loop goes on.
    try {
      if (DrainStep()) Pause(kPauseMs);
    } catch (const std::exception& e) {
      WriteLog(std::string("控制台日志错误 ERROR:") + e.what(), "控制台", 2);
    } catch (...) {
      WriteLog("控制台日志错误 ERROR:未知异常", "控制台", 2);
    }
  }
}

void CreateConsoleLogBuffer() {
  auto b = TConsoleLogBuffer::Create(true);
  std::lock_guard<std::mutex> g(gBufferLock);
  gBuffer = std::move(b);
}

void ReleaseConsoleLogBuffer() {
  std::shared_ptr<TConsoleLogBuffer> old;
  {
    std::lock_guard<std::mutex> g(gBufferLock);
    old.swap(gBuffer);
  }
  // The worker is joined here, outside the lock.
}

std::shared_ptr<TConsoleLogBuffer> GetConsoleLogBuffer() {
  std::lock_guard<std::mutex> g(gBufferLock);
  return gBuffer;
}
