/*
 * Computes entry ages for the cache's time-based expiry.
 */
#include "foundation/lru_cache.h"

#include <cmath>

namespace lrucache {
int64_t WholeSecondsBetween(TDateTime a, TDateTime b) {
  // Rounded first, so 999.9999 ms counts as 1 s, not 0.
  const double ms = std::llround(std::fabs(a - b) * 86400000.0);
  return static_cast<int64_t>(ms) / 1000;
}
}  // namespace lrucache
