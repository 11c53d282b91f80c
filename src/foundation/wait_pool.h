#pragma once
// Wait objects: a thread takes a TWaite from the process-wide pool, hands a ticket
// to the code that will answer, and waits with a time-out; the answering thread
// signals the ticket. WaitFor gives the waiter back on every outcome but wsError.
//
// Each hand-out has its own generation: a late signal meant for an earlier user
// of the same waiter is ignored. Waiters are never freed (a late give-back after
// shut-down only touches live memory); shut-down wakes every waiter.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "foundation/threadsafe.h"

enum TWaitStatus : uint8_t { wsNone, wsSignaled, wsTimeout, wsShutdown, wsError };

struct TWaite;
using PWaite = TWaite*;

// What the answering side keeps: the waiter and the hand-out it belongs to.
struct TWaiteTicket {
  PWaite waiter = nullptr;
  uint64_t generation = 0;
  void SetEvent() const;
};

struct TWaite {
  // Signals the current hand-out (for code that answers before giving the waiter away).
  void SetEvent();
  // Signals only when `generation` is still the current hand-out.
  void SetEvent(uint64_t generation);
  TWaiteTicket Ticket();
  bool WaitFor(TWaitStatus& status);
  bool WaitFor();

  // Inside the pool.
  void Initialize();
  void SetTimeout(double seconds);  // <= 0 means 60 s
  void Reset();
  void Free();  // the event is gone: WaitFor answers wsError

  std::mutex FEventMutex;  // the event: auto-reset flag + condition
  std::condition_variable FEventCond;
  bool FEventSet = false;
  bool FHasEvent = false;
  bool InUse = false;  // guarded by the pool lock
  bool FWaitFlag = false;
  uint64_t FWaitTimeoutMs = 60000;
  uint64_t FGeneration = 0;
  TThreadSafe<Byte> FLock;

  // Sets the event alone (no flag): wakes the waiter to look again.
  void setEventLocked();

 private:
  void waitEvent(uint32_t ms);
};

// nil while the pool is closing or its lock times out. seconds <= 0 means 60.
PWaite WaitePoolAcquire(double seconds);
void WaitePoolRelease(PWaite waiter);
// Starts (or restarts after a shut-down) the pool; Acquire starts it on first use.
void WaitePoolStart();
// Wakes every waiter, waits 100 ms for them to leave, and refuses hand-outs from then on.
void WaitePoolShutdown();
// Counts for tests and diagnostics.
int32_t WaitePoolMadeCount();
int32_t WaitePoolFreeCount();
