#pragma once
// The worker as the hooks of other subsystems and the cache's fetch callbacks reach it. They
// may run after the worker began to go; the anchor lets none in from then on and waits for
// those under way, without a lock that could stand in another lock's order.
#include <atomic>
#include <chrono>
#include <thread>

class TDocumentTHread;

struct TDocumentTHreadAnchor {
  std::atomic<TDocumentTHread*> worker{nullptr};
  std::atomic<int32_t> active{0};

  // Runs f with the worker while it lives; false once it is going.
  template <typename F>
  bool with(F&& f) {
    active.fetch_add(1);
    TDocumentTHread* w = worker.load();
    struct TLeave {
      std::atomic<int32_t>& n;
      ~TLeave() { n.fetch_sub(1); }
    } leave{active};
    if (!w) return false;
    f(*w);
    return true;
  }
  // No call reaches the worker after this returns.
  void retire() {
    worker.store(nullptr);
    while (active.load() != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
};
