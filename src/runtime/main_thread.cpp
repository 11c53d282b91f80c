/*
 * Passes calls from other threads to one marked thread through a locked queue. QueueToMainThread
 * appends, signals the condition variable and then runs the wake hook; ServeMainThreadQueue takes
 * the whole queue and runs it in order. SynchronizeToMainThread builds on both and waits, so it
 * returns only once the marked thread has served the queue.
 */
#include "runtime/main_thread.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

#include "runtime/log.h"

namespace {
std::atomic<uint32_t> gMainTid{0};
std::mutex gQueueLock;
std::condition_variable gQueued;
std::deque<std::function<void()>> gQueue;
// Shared, so a queuing thread can go on using its copy while another thread replaces the hook.
std::shared_ptr<std::function<void()>> gWakeHook;

// Lets no exception out, so one failing call does not stop the rest of a batch.
void runLogged(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    WriteLog(std::string("主线程调用错误 ERROR:") + e.what(), "线程管理", 2);
  } catch (...) {
    WriteLog("主线程调用错误 ERROR:未知异常", "线程管理", 2);
  }
}
}  // namespace

uint32_t CurrentThreadId() {
  thread_local const uint32_t tid = static_cast<uint32_t>(::syscall(SYS_gettid));
  return tid;
}

void SetMainThread() { gMainTid.store(CurrentThreadId()); }
uint32_t MainThreadId() { return gMainTid.load(); }
bool IsMainThread() { return gMainTid.load() == CurrentThreadId(); }

void QueueToMainThread(std::function<void()> call) {
  std::shared_ptr<std::function<void()>> hook;
  {
    std::lock_guard<std::mutex> g(gQueueLock);
    gQueue.push_back(std::move(call));
    hook = gWakeHook;
  }
  gQueued.notify_all();
  // Runs after the lock is released, so the hook may use the queue itself without a deadlock.
  if (hook) (*hook)();
}

void SynchronizeToMainThread(std::function<void()> call) {
  // Without a main thread (headless tools and tests) the caller stands in for it.
  if (IsMainThread() || gMainTid.load() == 0) {
    runLogged(call);
    return;
  }
  // Held by shared_ptr because std::function needs a copyable callable and a promise can only be
  // moved.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  QueueToMainThread([call = std::move(call), done] {
    runLogged(call);
    done->set_value();
  });
  // The caller must not hold a lock that the main thread needs before it serves the queue.
  finished.wait();
}

int ServeMainThreadQueue(uint32_t waitMs) {
  if (!IsMainThread()) return 0;
  std::deque<std::function<void()>> batch;
  {
    std::unique_lock<std::mutex> g(gQueueLock);
    if (gQueue.empty() && waitMs > 0)
      gQueued.wait_for(g, std::chrono::milliseconds(waitMs), [] { return !gQueue.empty(); });
    // The batch runs unlocked; calls queued meanwhile wait for the next serve.
    batch.swap(gQueue);
  }
  for (auto& call : batch) runLogged(call);
  return static_cast<int>(batch.size());
}

std::size_t PendingMainThreadCalls() {
  std::lock_guard<std::mutex> g(gQueueLock);
  return gQueue.size();
}

void SetMainThreadWakeHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> g(gQueueLock);
  gWakeHook = hook ? std::make_shared<std::function<void()>>(std::move(hook)) : nullptr;
}
