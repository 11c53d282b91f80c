/*
 * Keeps one process-wide pointer to the read limits in force, swapped atomically; a replacement
 * must outlive its use.
 */
#include "xlsx/limits.h"

#include <atomic>

namespace VEKXlsx {
namespace {
std::atomic<const TXlsxReadLimits*> gLimits{&kXlsxReadLimits};
}

const TXlsxReadLimits& XlsxReadLimits() { return *gLimits.load(std::memory_order_acquire); }

void SetXlsxReadLimitsForTest(const TXlsxReadLimits* ALimits) {
  gLimits.store(ALimits ? ALimits : &kXlsxReadLimits, std::memory_order_release);
}

}  // namespace VEKXlsx
