/*
 * Holds each switch as an atomic int, 1 at start, with a getter and setter stamped out by one
 * macro.
 */
#include "runtime/switches.h"

#include <atomic>

namespace {
std::atomic<int> gM1{1}, gM2{1}, gM3a{1}, gM3b{1}, gM5{1}, gM6{1}, gM7a{1}, gM7b{1}, gM8{1}, gM9{1}, gM10{1},
    gLz4{1};
}  // namespace

// Relaxed order suffices for a lone flag; it publishes no other data.
#define QH_SWITCH(Name, var)                                            \
  bool is##Name##Enabled() { return var.load(std::memory_order_relaxed) != 0; } \
  void set##Name##Enabled(int v) { var.store(v != 0 ? 1 : 0, std::memory_order_relaxed); }

QH_SWITCH(M1, gM1)
QH_SWITCH(M2, gM2)
QH_SWITCH(M3a, gM3a)
QH_SWITCH(M3b, gM3b)
QH_SWITCH(M5, gM5)
QH_SWITCH(M6, gM6)
QH_SWITCH(M7a, gM7a)
QH_SWITCH(M7b, gM7b)
QH_SWITCH(M8, gM8)
QH_SWITCH(M9, gM9)
QH_SWITCH(M10, gM10)
QH_SWITCH(Lz4, gLz4)

void resetSwitches() {
  // A new switch must be listed here too, or a reset skips it.
  for (auto* s : {&gM1, &gM2, &gM3a, &gM3b, &gM5, &gM6, &gM7a, &gM7b, &gM8, &gM9, &gM10, &gLz4}) s->store(1);
}

#undef QH_SWITCH
