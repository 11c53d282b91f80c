#pragma once
// Heap items whose container callbacks count every call, to show who made,
// cleared, freed and copied what. Live() catches leaks and double frees.
#include <atomic>
#include <string>

struct TCounted {
  int value = 0;
};

struct TCallCounts {
  std::atomic<int> created{0}, cleared{0}, freed{0}, assigned{0}, live{0};
};

template <typename Array>
void installCountingCallbacks(Array& a, TCallCounts& c) {
  a.SetCreateNewProc([&c] {
    ++c.created;
    ++c.live;
    return new TCounted{};
  });
  a.SetClearItemDataProc([&c](TCounted*& p) {
    ++c.cleared;
    if (p) p->value = 0;
  });
  a.SetFreeItemProc([&c](TCounted*& p) {
    if (!p) return;
    ++c.freed;
    --c.live;
    delete p;
    p = nullptr;
  });
  a.SetAssignItemProc([&c](TCounted*& dest, TCounted* const& src) {
    ++c.assigned;
    if (dest && src) dest->value = src->value;
  });
}
