#include "alloc_probe.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> gProbing{false};
std::atomic<std::size_t> gLargest{0};
std::atomic<int64_t> gHeld{0}, gPeak{0};

void* allocate(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  if (gProbing.load(std::memory_order_relaxed)) {
    std::size_t seen = gLargest.load(std::memory_order_relaxed);
    while (n > seen && !gLargest.compare_exchange_weak(seen, n)) {
    }
    const int64_t held = gHeld += static_cast<int64_t>(malloc_usable_size(p));
    int64_t peak = gPeak.load(std::memory_order_relaxed);
    while (held > peak && !gPeak.compare_exchange_weak(peak, held)) {
    }
  }
  return p;
}

void release(void* p) {
  if (p && gProbing.load(std::memory_order_relaxed)) gHeld -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

TAllocProbe::TAllocProbe() {
  gLargest = 0;
  gHeld = 0;
  gPeak = 0;
  gProbing = true;
}
TAllocProbe::~TAllocProbe() { gProbing = false; }
std::size_t TAllocProbe::Largest() const { return gLargest; }
int64_t TAllocProbe::PeakGrowth() const { return gPeak; }
