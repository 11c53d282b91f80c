// Placeholder until the counters land: profiling stays off.
#include "runtime/profiling.h"

bool m0Enabled() { return false; }
void m0AddTime(int32_t, uint64_t) {}
void m0AddCount(int32_t, int32_t) {}
void m0AddBytes(int32_t, int64_t) {}
std::string m0MarkerPath() { return {}; }
