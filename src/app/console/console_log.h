#pragma once
// The console log: producers on any thread Push messages; a worker classifies them, splits
// them into lines and stores them in a ring of 50,000 lines, then notifies the view on the
// main thread (at most one notice outstanding). The view reads lines by sequence number.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/datetime.h"

enum TConsoleLogKind : uint8_t { clkNormal, clkInfo, clkWarn, clkError };

// One physical line. Colours are ARGB; 0 means the view's default.
struct TConsoleLogItem {
  int64_t Seq = 0;      // never reused, not even after Clear
  int64_t LineNo = 0;   // message number since start-up or Clear
  int32_t SubIndex = 0; // line within its message
  TDateTime Time = 0;
  TConsoleLogKind Kind = clkNormal;
  uint32_t TextColor = 0;
  uint32_t BackColor = 0;
  float FontSize = 0;
  bool Bold = false;
  std::string Text;
};

class TConsoleLogBuffer : public std::enable_shared_from_this<TConsoleLogBuffer> {
 public:
  static constexpr int32_t kCapacity = 50000;     // lines in the ring
  static constexpr std::size_t kPendingLimit = 50000;
  static constexpr std::size_t kPendingDrop = 5000;
  static constexpr std::size_t kMaxLineChars = 4000;
  static constexpr std::size_t kClassifyChars = 300;

  // With startWorker false nothing drains until DrainStepForTest.
  static std::shared_ptr<TConsoleLogBuffer> Create(bool startWorker = true);
  // Stops and joins the worker; messages still pending are dropped.
  ~TConsoleLogBuffer();
  TConsoleLogBuffer(const TConsoleLogBuffer&) = delete;
  TConsoleLogBuffer& operator=(const TConsoleLogBuffer&) = delete;

  // Any thread; one append under a short lock.
  void Push(std::string_view text, uint32_t textColor = 0, uint32_t backColor = 0, float fontSize = 0,
            bool bold = false);
  void Clear();
  void GetState(int32_t& count, int64_t& firstSeq, int64_t& lastLineNo);
  // Copies up to maxCount lines from startSeq (or the oldest stored); rows grows, never shrinks.
  int32_t CopyRangeFromSeq(int64_t startSeq, int32_t maxCount, std::vector<TConsoleLogItem>& rows);
  bool GetBySeq(int64_t seq, TConsoleLogItem& item);
  std::string GetAllText();  // every line + CR LF, oldest first
  int64_t Dropped();         // lines overwritten because the ring was full

  void SetViewActive(bool value);
  bool IsViewActive() const;
  // Main thread. The view sets its handler with itself as owner and clears it on destruction;
  // a clear by another owner does nothing.
  void SetOnChanged(std::function<void(TConsoleLogBuffer*)> handler, const void* owner);
  void ClearOnChanged(const void* owner);

  // One drain with its change notice, as the worker runs it; true when lines were stored.
  bool DrainStepForTest() { return DrainStep(); }

 private:
  TConsoleLogBuffer();
  void WorkerRun();
  bool WaitForWake(uint32_t ms);  // true when woken by a push
  void Pause(uint32_t ms);
  bool DrainStep();
  bool Drain();
  void DeliverNotice();

  // Messages pushed and not yet stored, oldest first from Head: a ring whose slots
  // are built as it first fills, so a full list drops its oldest by moving the head. Slots
  // keep their text's room when a drain hands the storage back, so a push into a recycled
  // slot need not allocate.
  struct TPendingRing {
    std::vector<TConsoleLogItem> Slots;
    std::size_t Head = 0;
    std::size_t Count = 0;
  };
  std::mutex FPendingLock;  // guards FPending and FWakeFlag
  TPendingRing FPending;
  bool FWakeFlag = false;
  TPendingRing FDrained;    // the worker's: the last batch taken, recycled into FPending
  std::condition_variable FWakeEvent;
  std::mutex FDataLock;     // guards the ring and its counters; never held with FPendingLock
  std::vector<TConsoleLogItem> FItems;
  int32_t FHead = 0;
  int32_t FCount = 0;
  int64_t FNextSeq = 1;
  int64_t FNextLineNo = 0;
  int64_t FDropped = 0;
  std::atomic<int32_t> FViewActive{0};
  std::atomic<int32_t> FNotifyPending{0};
  std::atomic<bool> FStop{false};
  std::function<void(TConsoleLogBuffer*)> FOnChanged;
  const void* FOnChangedOwner = nullptr;
  std::thread FWorker;
};

// The process-wide buffer: created at start-up, released last, after the pushing threads
// have stopped. GetConsoleLogBuffer gives null outside that span.
void CreateConsoleLogBuffer();
void ReleaseConsoleLogBuffer();
std::shared_ptr<TConsoleLogBuffer> GetConsoleLogBuffer();

// Classification and line splitting of one message (used by the drain).
void ClassifyConsoleMessage(TConsoleLogItem& item);
void SplitConsoleMessage(const TConsoleLogItem& message, std::vector<TConsoleLogItem>& lines);
