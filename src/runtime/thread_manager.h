#pragma once
// Named worker threads that run one work procedure again and again, pausing a fixed
// number of milliseconds after each pass, until told to stop; and the one manager that
// registers them, logs each on channel "线程管理", and stops them all at shut-down.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The work of one pass. Every exception it throws is logged and the worker goes on.
using TVekThreadWorkProcdure = std::function<void()>;

class TVekThread {
 public:
  // Starts the thread at once when start is true. A subclass whose procedure uses its
  // own members passes false, calls Start() at the end of its constructor and
  // StopAndWait() in its destructor.
  TVekThread(TVekThreadWorkProcdure pro, int32_t internal, std::string name, bool start = true);
  virtual ~TVekThread();  // stops and waits
  TVekThread(const TVekThread&) = delete;
  TVekThread& operator=(const TVekThread&) = delete;

  const std::string& name() const { return FName; }
  int32_t internal() const { return FInternal; }

  void Start();      // idempotent
  void Terminate();  // tells the thread to stop and ends its pause
  // Ends the current pause (or the next one, when called during a pass): the work waiting for
  // the thread runs now instead of after the period.
  void Wake();
  bool Terminated() const { return FTerminated.load(); }
  bool Finished() const { return FFinished.load(); }  // the thread body has ended (or never started)
  void StopAndWait();

  // Test seam: pauses count the clock of runtime/clock.h (TickCount64, SleepMs), so a
  // TFakeClock drives the periods; false restores waiting in real time.
  static void SetPauseOnClockForTest(bool onClock);

 private:
  void Execute();
  bool pause();  // true when a stop request ended it

  const std::string FName;
  const TVekThreadWorkProcdure FWorkProcedure;
  const int32_t FInternal;
  // FStopEvent: auto-reset; a stop request during a pass ends the next pause at once.
  std::mutex FStopLock;
  std::condition_variable FStopCv;
  bool FStopEvent = false;
  bool FWakeEvent = false;  // auto-reset like the stop event; ends a pause without stopping
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{true};
  std::thread FThread;
};

class TVekThreadManager {
 public:
  TVekThreadManager() = default;
  ~TVekThreadManager();  // Shutdown()
  TVekThreadManager(const TVekThreadManager&) = delete;
  TVekThreadManager& operator=(const TVekThreadManager&) = delete;

  // Creates, starts and registers a worker. Does nothing once shut-down has begun.
  void Thread(TVekThreadWorkProcdure pro, const std::string& name, int32_t internal);
  // Registers (and starts) a worker made elsewhere; once shut-down has begun it is
  // stopped and freed instead.
  void Thread(std::unique_ptr<TVekThread> pro);
  // Stops and frees every worker of that exact name.
  void deleteThread(const std::string& threadName);
  // Stops every worker, waits for all of them and frees them. On the main thread the
  // wait serves calls posted to the main thread, so a worker blocked in one finishes.
  void Shutdown();

  std::size_t Count();
  bool ShuttingDown();

 private:
  void waitFinished(const std::function<bool()>& done);

  std::vector<std::unique_ptr<TVekThread>> FThreadList;
  std::recursive_mutex FThreadListLock;  // guards the list and FShuttingDown only
  bool FShuttingDown = false;
};

// The process-wide manager: created by the page host (or the small program) at start-up
// before any worker, destroyed after the closing flag is set.
extern std::atomic<TVekThreadManager*> GlobalThreadManager;
