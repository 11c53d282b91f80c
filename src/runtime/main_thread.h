#pragma once
// Hand-off of work to the main thread, without any UI library: calls are queued here
// and served by ServeMainThreadQueue on the main thread. The window installs a wake
// hook that schedules a serve on its event loop; tests pump the queue by hand.
#include <cstdint>
#include <functional>

// 32-bit kernel thread id of the caller (gettid).
uint32_t CurrentThreadId();

// Marks the calling thread as the main thread (once, at start-up or in a test).
void SetMainThread();
uint32_t MainThreadId();  // 0 until SetMainThread
bool IsMainThread();

// Queue a call for the main thread; never runs it at once.
void QueueToMainThread(std::function<void()> call);
// Run on the main thread and wait: at once when the caller is the main thread
// or no main thread was marked.
// An exception of the call is logged and does not reach the caller.
void SynchronizeToMainThread(std::function<void()> call);

// Main thread: runs every queued call; when none is queued, waits up to waitMs for one.
// Returns the number of calls run. Calls from other threads do nothing and return 0.
int ServeMainThreadQueue(uint32_t waitMs = 0);
// Number of calls waiting.
std::size_t PendingMainThreadCalls();

// Called after each queued call (from the queuing thread); empty to remove.
void SetMainThreadWakeHook(std::function<void()> hook);
