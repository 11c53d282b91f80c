/*
 * Replaces the global operator new and delete with versions on malloc and free, and keeps the
 * largest size requested between a probe's construction and destruction.
 */
#include "alloc_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> gProbing{false};
std::atomic<std::size_t> gLargest{0};

void* allocate(std::size_t n) {
  if (gProbing.load(std::memory_order_relaxed)) {
    std::size_t seen = gLargest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once another thread has stored a larger
    // size.
    while (n > seen && !gLargest.compare_exchange_weak(seen, n)) {
    }
  }
  // malloc(0) may return null, which would look like exhausted memory.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

TAllocProbe::TAllocProbe() {
  gLargest = 0;
  gProbing = true;
}
TAllocProbe::~TAllocProbe() { gProbing = false; }
std::size_t TAllocProbe::Largest() const { return gLargest; }
