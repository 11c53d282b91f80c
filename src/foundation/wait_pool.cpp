/*
 * Lends waiters from one process-wide pool and carries signals between threads. An acquired waiter
 * gets a new generation, its ticket goes to the answering thread, and WaitFor watches the flag
 * that a matching signal sets, then gives the waiter back. The registry owns the waiters, while
 * the free stack and the in-use list hold plain pointers to them. Nested locks follow one order:
 * pool lock, then a waiter's FLock, then its FEventMutex. Shut-down raises the closing flag, wakes
 * the waiters and rebuilds the free stack; WaitePoolStart lowers the flag again.
 */
#include "foundation/wait_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "runtime/clock.h"

namespace {
struct TWaitePoolState {
  TThreadSafe<Byte> lock;
  std::atomic<bool> closing{false};
  std::atomic<bool> started{false};
  std::mutex startMutex;
  std::vector<PWaite> freeStack;
  std::vector<PWaite> inUse;
  std::vector<std::unique_ptr<TWaite>> registry;  // every waiter ever made
};

TWaitePoolState& pool() {
  // Never destroyed: a waiter may be given back by a thread that outlives shut-down.
  static TWaitePoolState* state = new TWaitePoolState();
  return *state;
}

// Under the pool lock or during start-up.
void growPool(int n) {
  auto& p = pool();
  for (int i = 0; i < n; ++i) {
    auto w = std::make_unique<TWaite>();
    w->Initialize();
    p.freeStack.push_back(w.get());
    p.registry.push_back(std::move(w));
  }
}

// The second look at started, under the mutex, keeps two first callers from both filling the pool.
// started is set last, so the lock-free fast path sees it only once the lock and the first 16
// waiters are ready.
void ensureStarted() {
  auto& p = pool();
  if (p.started.load()) return;
  std::lock_guard<std::mutex> g(p.startMutex);
  if (p.started.load()) return;
  p.lock.Initialize(60, 10);
  growPool(16);
  p.closing = false;
  p.started = true;
}
}  // namespace

void TWaiteTicket::SetEvent() const {
  if (waiter) waiter->SetEvent(generation);
}

void TWaite::Initialize() {
  FLock.Initialize(60, 10);
  InUse = false;
  FWaitFlag = false;
  FWaitTimeoutMs = 60000;
  std::lock_guard<std::mutex> g(FEventMutex);
  FEventSet = false;
  FHasEvent = true;
}

void TWaite::SetTimeout(double seconds) {
  TSpinLockGuard g(FLock);
  if (!g.Held()) return;
  // 1.5 s becomes 1500 ms; 0 or a negative value becomes 60000 ms.
  const double s = seconds <= 0 ? 60.0 : seconds;
  FWaitTimeoutMs = static_cast<uint64_t>(std::nearbyint(s * 1000.0));
}

void TWaite::Reset() {
  TSpinLockGuard g(FLock);
  if (!g.Held()) return;
  FWaitFlag = false;
  std::lock_guard<std::mutex> e(FEventMutex);
  FEventSet = false;
}

void TWaite::Free() {
  TSpinLockGuard g(FLock);
  std::lock_guard<std::mutex> e(FEventMutex);
  FHasEvent = false;
  FEventSet = false;
  InUse = false;
  FWaitFlag = false;
}

TWaiteTicket TWaite::Ticket() {
  TSpinLockGuard g(FLock);
  return {this, FGeneration};
}

void TWaite::SetEvent() {
  uint64_t gen;
  {
    TSpinLockGuard g(FLock);
    gen = FGeneration;
  }
  SetEvent(gen);
}

void TWaite::SetEvent(uint64_t generation) {
  if (pool().closing.load()) return;
  TSpinLockGuard g(FLock);
  if (!g.Held() || !InUse || generation != FGeneration) return;
  FWaitFlag = true;
  setEventLocked();
}

void TWaite::setEventLocked() {
  std::lock_guard<std::mutex> e(FEventMutex);
  if (!FHasEvent) return;
  FEventSet = true;
  FEventCond.notify_all();
}

void TWaite::waitEvent(uint32_t ms) {
  std::unique_lock<std::mutex> e(FEventMutex);
  if (FEventCond.wait_for(e, std::chrono::milliseconds(ms), [this] { return FEventSet; })) FEventSet = false;
}

// FWaitFlag decides the outcome and the event only shortens the sleep, so a signal sent before the
// wait began is still found. The flag is read before the clock, so a signal arriving in the last
// 100 ms slice beats the time-out.
bool TWaite::WaitFor(TWaitStatus& status) {
  status = wsNone;
  {
    std::lock_guard<std::mutex> e(FEventMutex);
    if (!FHasEvent) {
      status = wsError;
      return false;
    }
  }
  const uint64_t start = TickCount64();
  bool result = false;
  for (;;) {
    if (pool().closing.load()) {
      status = wsShutdown;
      break;
    }
    {
      TSpinLockGuard g(FLock);
      if (g.Held() && FWaitFlag) {
        status = wsSignaled;
        result = true;
        break;
      }
    }
    uint64_t timeout;
    {
      TSpinLockGuard g(FLock);
      timeout = FWaitTimeoutMs;
    }
    if (TickCount64() - start >= timeout) {
      status = wsTimeout;
      break;
    }
    waitEvent(100);
  }
  WaitePoolRelease(this);
  return result;
}

bool TWaite::WaitFor() {
  TWaitStatus ignored;
  return WaitFor(ignored);
}

PWaite WaitePoolAcquire(double seconds) {
  ensureStarted();
  auto& p = pool();
  if (p.closing.load()) return nullptr;
  TSpinLockGuard g(p.lock);
  if (!g.Held()) return nullptr;
  if (p.freeStack.empty()) growPool(8);
  PWaite w = p.freeStack.back();
  p.freeStack.pop_back();
  {
    TSpinLockGuard wl(w->FLock);
    w->InUse = true;
    // With generation 5 lent, the give-back makes it 6 and the next loan 7, so a ticket still
    // holding 5 no longer matches. The block ends here because SetTimeout and Reset take FLock
    // themselves.
    ++w->FGeneration;
  }
  p.inUse.push_back(w);
  w->SetTimeout(seconds);
  w->Reset();
  return w;
}

void WaitePoolRelease(PWaite waiter) {
  if (!waiter) return;
  auto& p = pool();
  TSpinLockGuard g(p.lock);
  if (!g.Held()) return;
  auto it = std::find(p.inUse.begin(), p.inUse.end(), waiter);
  if (it == p.inUse.end()) return;  // not lent (a second give-back, or after shut-down)
  p.inUse.erase(it);
  {
    TSpinLockGuard wl(waiter->FLock);
    waiter->InUse = false;
    ++waiter->FGeneration;  // signals for the hand-out just ended are stale now
  }
  waiter->Reset();
  p.freeStack.push_back(waiter);
}

void WaitePoolStart() {
  auto& p = pool();
  std::lock_guard<std::mutex> g(p.startMutex);
  if (!p.started.load()) {
    p.lock.Initialize(60, 10);
    growPool(16);
    p.started = true;
  }
  p.closing = false;
}

void WaitePoolShutdown() {
  auto& p = pool();
  if (!p.started.load()) return;
  p.closing = true;
  {
    TSpinLockGuard g(p.lock);
    // This leaves FWaitFlag alone, so a woken WaitFor loops, sees closing and answers wsShutdown
    // instead of wsSignaled.
    for (PWaite w : p.inUse) w->setEventLocked();
    for (PWaite w : p.freeStack) w->setEventLocked();
  }
  // The pool lock is free during this sleep, because the woken waiters need it in
  // WaitePoolRelease.
  SleepMs(100);
  // The waiters stay allocated: a late give-back or signal finds live memory.
  TSpinLockGuard g(p.lock);
  for (PWaite w : p.inUse) {
    TSpinLockGuard wl(w->FLock);
    w->InUse = false;
    ++w->FGeneration;
  }
  p.inUse.clear();
  p.freeStack.clear();
  // Refilling from the registry puts each waiter on the free stack exactly once, including those
  // not given back in time.
  for (auto& w : p.registry) {
    w->Reset();
    p.freeStack.push_back(w.get());
  }
}

int32_t WaitePoolMadeCount() {
  auto& p = pool();
  ensureStarted();
  TSpinLockGuard g(p.lock);
  return static_cast<int32_t>(p.registry.size());
}

int32_t WaitePoolFreeCount() {
  auto& p = pool();
  ensureStarted();
  TSpinLockGuard g(p.lock);
  return static_cast<int32_t>(p.freeStack.size());
}
