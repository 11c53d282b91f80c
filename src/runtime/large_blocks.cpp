/*
 * Rounds the start up and the end down to 2 MiB: 5 MiB starting at 3 MiB gives the range from 4 to
 * 8 MiB.
 */
#include "runtime/large_blocks.h"

#include <sys/mman.h>

#include <cstdint>

void adviseHugePages(void* at, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  const uintptr_t begin = (uintptr_t(at) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (uintptr_t(at) + bytes) & ~(kHuge - 1);
  if (!at || end <= begin) return;
  (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // advice only
#else
  (void)at;
  (void)bytes;
#endif
}
