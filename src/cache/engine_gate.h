#pragma once
// The engine's side of work that may outlive it (worker passes, server replies).
#include <mutex>
#include <shared_mutex>

class TCashData;

// Lets work that may outlive the engine (worker passes, server replies) reach it only while it
// lives: close() waits for the running ones and turns later ones into no-ops.
class TEngineGate {
 public:
  explicit TEngineGate(TCashData* engine) : FEngine(engine) {}

  template <typename F>
  void run(F&& f) {
    if (tHeld == this) {  // re-entered on a thread already inside (a reply delivered at once)
      f(*FEngine);
      return;
    }
    std::shared_lock lock(FLock);
    if (!FEngine) return;
    tHeld = this;
    struct Reset {
      ~Reset() { tHeld = nullptr; }
    } reset;
    f(*FEngine);
  }

  void close() {
    std::unique_lock lock(FLock);
    FEngine = nullptr;
  }

 private:
  static thread_local TEngineGate* tHeld;
  std::shared_mutex FLock;
  TCashData* FEngine;
};
