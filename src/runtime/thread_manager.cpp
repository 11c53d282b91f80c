/*
 * Runs each worker as a loop of pass and pause on its own thread and keeps the managed workers in
 * one list until they are stopped. A stop sets a lasting flag and a one-shot event: the flag ends
 * the loop, the event cuts the pause short. The manager waits for workers with its list lock free,
 * first until the loop reports its end, then through the join in the worker's destructor. Once
 * shut-down has begun the list can only shrink.
 */
#include "runtime/thread_manager.h"

#include <chrono>
#include <exception>

#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"

std::atomic<TVekThreadManager*> GlobalThreadManager{nullptr};

namespace {
const char* const kChannel = "线程管理";
std::atomic<bool> gPauseOnClock{false};
}  // namespace

TVekThread::TVekThread(TVekThreadWorkProcdure pro, int32_t internal, std::string name, bool start)
    : FName(std::move(name)), FWorkProcedure(std::move(pro)), FInternal(internal) {
  if (start) Start();
}

// The join must come before the members go, as Execute uses them to its end; destroying a
// std::thread that is still joinable would also end the process.
TVekThread::~TVekThread() { StopAndWait(); }

void TVekThread::SetPauseOnClockForTest(bool onClock) { gPauseOnClock.store(onClock); }

void TVekThread::Start() {
  if (FThread.joinable()) return;
  // Cleared before the thread exists, so a waiter cannot take a worker that has not yet run for a
  // finished one.
  FFinished.store(false);
  FThread = std::thread([this] { Execute(); });
}

void TVekThread::Terminate() {
  // The flag goes first, so a pause ended by the event finds Terminated() true. Nothing clears it:
  // Start() after a stop runs no further pass.
  FTerminated.store(true);
  {
    std::lock_guard<std::mutex> g(FStopLock);
    FStopEvent = true;
  }
  FStopCv.notify_all();
}

void TVekThread::Wake() {
  {
    std::lock_guard<std::mutex> g(FStopLock);
    FWakeEvent = true;
  }
  FStopCv.notify_all();
}

void TVekThread::StopAndWait() {
  Terminate();
  if (FThread.joinable()) FThread.join();
}

bool TVekThread::pause() {
  // A zero or negative period means no wait, and passes follow each other directly.
  const uint32_t ms = FInternal > 0 ? static_cast<uint32_t>(FInternal) : 0;
  if (!gPauseOnClock.load()) {
    std::unique_lock<std::mutex> g(FStopLock);
    FStopCv.wait_for(g, std::chrono::milliseconds(ms), [this] { return FStopEvent || FWakeEvent; });
    const bool set = FStopEvent;
    // Both events are used up together: three wakes during one pass bring one early pass, not
    // three.
    FStopEvent = FWakeEvent = false;
    return set;
  }
  const uint64_t deadline = TickCount64() + ms;
  for (;;) {
    {
      std::lock_guard<std::mutex> g(FStopLock);
      if (FStopEvent || FWakeEvent) {
        const bool set = FStopEvent;
        FStopEvent = FWakeEvent = false;
        return set;
      }
    }
    const uint64_t now = TickCount64();
    if (now >= deadline) return false;
    // Sleeps with the lock free, so Terminate and Wake can get in between two looks.
    SleepMs(1);
  }
}

void TVekThread::Execute() {
  while (!Terminated()) {
    if (FWorkProcedure) {
      // One bad pass must never end the worker.
      try {
        FWorkProcedure();
      } catch (const std::exception& e) {
        WriteLog("线程[" + FName + "]错误 ERROR:" + e.what(), kChannel, 2);
      } catch (...) {
        WriteLog("线程[" + FName + "]错误 ERROR:未知异常", kChannel, 2);
      }
    }
    if (Terminated()) break;
    if (pause() && Terminated()) break;
  }
  WriteLog("线程[" + FName + "]结束", kChannel, 2);
  // Set after the last log call, so the join that follows a wait has only the thread's return left
  // to wait for.
  FFinished.store(true);
}

TVekThreadManager::~TVekThreadManager() { Shutdown(); }

void TVekThreadManager::Thread(TVekThreadWorkProcdure pro, const std::string& name, int32_t internal) {
  std::size_t n = 0;
  {
    std::lock_guard<std::recursive_mutex> g(FThreadListLock);
    if (FShuttingDown) return;
    FThreadList.push_back(std::make_unique<TVekThread>(std::move(pro), internal, name));
    n = FThreadList.size();
  }
  WriteLog("增加一个线程  " + name + "[ID:" + std::to_string(CurrentThreadId()) + "] [周期：" +
               std::to_string(internal) + "ms], 当前线程总数:" + std::to_string(n) + "个",
           kChannel, 2);
}

void TVekThreadManager::Thread(std::unique_ptr<TVekThread> pro) {
  if (!pro) return;
  // Copied now: after the move pro is empty, and another thread may delete the worker once the
  // lock is free.
  const std::string name = pro->name();
  const int32_t internal = pro->internal();
  std::size_t n = 0;
  {
    std::lock_guard<std::recursive_mutex> g(FThreadListLock);
    if (!FShuttingDown) {
      pro->Start();
      FThreadList.push_back(std::move(pro));
      n = FThreadList.size();
    }
  }
  if (pro) {  // refused: shut-down has begun
    pro->Terminate();
    waitFinished([&] { return pro->Finished(); });
    pro.reset();
    return;
  }
  WriteLog("增加一个线程  " + name + "[ID:] [周期：" + std::to_string(internal) + "ms], 当前线程总数:" +
               std::to_string(n) + "个",
           kChannel, 2);
}

void TVekThreadManager::deleteThread(const std::string& threadName) {
  for (;;) {
    std::unique_ptr<TVekThread> worker;
    {
      std::lock_guard<std::recursive_mutex> g(FThreadListLock);
      for (auto it = FThreadList.rbegin(); it != FThreadList.rend(); ++it) {
        if ((*it)->name() == threadName) {
          worker = std::move(*it);
          // A reverse iterator's base() lies one element further on: for a match at index 2,
          // it.base() is index 3 and next(it).base() is index 2, the emptied slot.
          FThreadList.erase(std::next(it).base());
          break;
        }
      }
    }
    if (!worker) return;
    worker->Terminate();
    // The list lock is free here, so the worker's last pass can still call the manager. The caller
    // must not be that worker, whose pass would have to end first.
    waitFinished([&] { return worker->Finished(); });
    worker.reset();
  }
}

void TVekThreadManager::Shutdown() {
  {
    std::lock_guard<std::recursive_mutex> g(FThreadListLock);
    FShuttingDown = true;
    // Every worker hears the stop request before the wait for any of them begins.
    for (auto& w : FThreadList) w->Terminate();
  }
  waitFinished([this] {
    std::lock_guard<std::recursive_mutex> g(FThreadListLock);
    for (auto& w : FThreadList)
      if (!w->Finished()) return false;
    return true;
  });
  // Swapped out so that the joins run without the lock. A second call, as from the destructor,
  // finds an empty list and returns at once.
  std::vector<std::unique_ptr<TVekThread>> done;
  {
    std::lock_guard<std::recursive_mutex> g(FThreadListLock);
    done.swap(FThreadList);
  }
  while (!done.empty()) done.pop_back();  // last registered first
}

std::size_t TVekThreadManager::Count() {
  std::lock_guard<std::recursive_mutex> g(FThreadListLock);
  return FThreadList.size();
}

bool TVekThreadManager::ShuttingDown() {
  std::lock_guard<std::recursive_mutex> g(FThreadListLock);
  return FShuttingDown;
}

// Polls instead of joining, because a join would block the main thread while a worker waits for
// it. Call it without the list lock held.
void TVekThreadManager::waitFinished(const std::function<bool()>& done) {
  while (!done()) {
    if (IsMainThread())
      ServeMainThreadQueue(1);  // a worker may be waiting for the main thread
    else
      SleepMs(1);
  }
}
