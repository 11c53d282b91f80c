/*
 * Sums times, counts and byte totals per slot in three parallel arrays and turns them into one log
 * line. A report first passes the slot check and the cached marker test, then takes the mutex for
 * its addition. m0AddTime goes on to m0Dump, but only after giving up the mutex, because m0Dump
 * locks it again. The summary reads a fixed layout of slots and clears the sums, so each line
 * covers the time since the previous one.
 */
#include "runtime/profiling.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "runtime/clock.h"
#include "runtime/file_info.h"
#include "runtime/log.h"
#include "runtime/workspace.h"

namespace {
// One more than the highest slot, since index 0 of gTime holds the interval.
constexpr int32_t kSlots = 65;
constexpr uint64_t kMarkerTestMs = 2000;
const char* const kMarkerName = "紧凑M0.enabled";

// Guards the slot sums. gTime[0] is read without it, which works because nothing writes that entry
// after initialisation.
std::mutex gLock;
uint64_t gTime[kSlots] = {5000};  // entry 0: the summary interval in ms, never cleared
uint64_t gCount[kSlots] = {};
int64_t gBytes[kSlots] = {};

// The marker test and the summary timing run without the lock: a race costs at worst
// one extra file test or one extra short line.
std::atomic<bool> gTested{false};
std::atomic<bool> gEnabled{false};
std::atomic<uint64_t> gLastTest{0};
// While false the interval test is skipped, so the first timed report after a start or reset is
// summarised at once.
std::atomic<bool> gDumped{false};
std::atomic<uint64_t> gLastDump{0};

bool validSlot(int32_t slot) { return slot >= 1 && slot < kSlots; }

void appendU(std::string& s, uint64_t v) { s += std::to_string(v); }
void appendI(std::string& s, int64_t v) { s += std::to_string(v); }
}  // namespace

uint64_t m0NowMicros() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// The fallback path is returned without a test of its own; m0Enabled checks whether it exists.
std::string m0MarkerPath() {
  const std::string ws = WorkspaceFolder();
  if (!ws.empty() && pathExists(ws + kMarkerName)) return ws + kMarkerName;
  return ProgramFolder() + kMarkerName;
}

bool m0Enabled() {
  const uint64_t now = TickCount64();
  // The acquire pairs with the release store below: a thread that sees gTested set also sees the
  // first result. At exactly 2000 ms the cached answer still serves, at 2001 ms the file is looked
  // up again.
  if (!gTested.load(std::memory_order_acquire) || now - gLastTest.load(std::memory_order_relaxed) > kMarkerTestMs) {
    // Stamped before the lookup, so threads arriving during a later retest find a fresh time and
    // use the previous answer.
    gLastTest.store(now, std::memory_order_relaxed);
    gEnabled.store(pathExists(m0MarkerPath()), std::memory_order_relaxed);
    gTested.store(true, std::memory_order_release);
  }
  return gEnabled.load(std::memory_order_relaxed);
}

void m0AddTime(int32_t slot, uint64_t microseconds) {
  if (!validSlot(slot) || !m0Enabled()) return;
  {
    std::lock_guard<std::mutex> g(gLock);
    gTime[slot] += microseconds;
    gCount[slot] += 1;
  }
  m0Dump();
}

void m0AddCount(int32_t slot, int32_t n) {
  if (!validSlot(slot) || !m0Enabled()) return;
  std::lock_guard<std::mutex> g(gLock);
  // For n = -1 the addend is 2^64 - 1, so a count of 10 becomes 9.
  gCount[slot] += static_cast<uint64_t>(static_cast<int64_t>(n));  // sign-extended, wraps like the original
}

void m0AddBytes(int32_t slot, int64_t n) {
  if (!validSlot(slot) || !m0Enabled()) return;
  std::lock_guard<std::mutex> g(gLock);
  // Added as unsigned because overflow of a signed sum would be undefined.
  gBytes[slot] = static_cast<int64_t>(static_cast<uint64_t>(gBytes[slot]) + static_cast<uint64_t>(n));
}

namespace {
// Takes no lock itself because m0Dump calls it with the mutex held, and std::mutex must not be
// locked twice by one thread. With the name "us", 1500 us, 3 calls and 20 bytes give
// "us=1500us/3n/20b".
std::string slotText(int32_t slot, const std::string& name) {  // gLock held
  if (gCount[slot] == 0) return {};
  std::string s = name + "=";
  appendU(s, gTime[slot]);
  s += "us/";
  appendU(s, gCount[slot]);
  s += "n/";
  appendI(s, gBytes[slot]);
  return s + "b";
}
}  // namespace

std::string m0SlotText(int32_t slot, const std::string& name) {
  if (!validSlot(slot)) return {};
  std::lock_guard<std::mutex> g(gLock);
  return slotText(slot, name);
}

void m0Dump() {
  if (!m0Enabled()) return;
  const uint64_t now = TickCount64();
  // 4999 ms after the last summary this returns; at 5000 ms a new one is written.
  if (gDumped.load(std::memory_order_acquire) && now - gLastDump.load(std::memory_order_relaxed) < gTime[0]) return;
  gLastDump.store(now, std::memory_order_relaxed);
  gDumped.store(true, std::memory_order_release);

  std::string line;
  {
    std::lock_guard<std::mutex> g(gLock);
    line = "encode " + slotText(1, "us");
    auto u = [&](const char* label, uint64_t v) {
      line += label;
      appendU(line, v);
    };
    auto b = [&](const char* label, int64_t v) {
      line += label;
      appendI(line, v);
    };
    u(" calls=", gCount[2]);
    b(" utf8in=", gBytes[3]);
    b(" utf8out=", gBytes[4]);
    // The call counter decides whether a group appears. m0AddTime on slot 10 raises only the count
    // of slot 10, so slot 11 must be counted separately for this group to show.
    if (gCount[11] != 0) {
      u(" | cashIdx us=", gTime[10]);
      u(" calls=", gCount[11]);
      b(" outLen=", gBytes[12]);
      u(" nodes=", gCount[13]);
      u(" cacheHit=", gCount[14]);
    }
    if (gCount[24] != 0) {
      u(" | updList tot=", gTime[20]);
      u(" so=", gTime[21]);
      u(" rechild=", gTime[22]);
      u(" qry=", gTime[23]);
      u(" calls=", gCount[24]);
      u(" items=", gCount[25]);
    }
    if (gCount[31] != 0) {
      u(" | drawSlow us=", gTime[30]);
      u(" n=", gCount[31]);
      u(" cmds=", gCount[32]);
    }
    if (gCount[41] != 0) {
      u(" | cellCombo us=", gTime[40]);
      u(" calls=", gCount[41]);
    }
    if (gCount[43] != 0) {
      u(" | picker us=", gTime[42]);
      u(" calls=", gCount[43]);
    }
    if (gCount[45] != 0) {
      u(" | layuiJoin us=", gTime[44]);
      u(" calls=", gCount[45]);
      b(" jsonLen=", gBytes[46]);
      u(" rows=", gCount[47]);
    }
    if (gCount[49] != 0) {
      u(" | layuiCb us=", gTime[48]);
      u(" calls=", gCount[49]);
    }
    // Time and count share slot 50 here, so m0AddTime alone makes the group appear.
    if (gCount[50] != 0) {
      u(" | enterDiff us=", gTime[50]);
      b(" pushBytes=", gBytes[51]);
    }
    if (gCount[60] != 0) u(" | srvGetDiff us=", gTime[60]);
    // Cleared under the same lock that covered the formatting, so no report can fall between the
    // two and be lost. Starting at 1 keeps the interval in entry 0.
    for (int32_t i = 1; i < kSlots; ++i) gTime[i] = gCount[i] = 0, gBytes[i] = 0;
  }
  // Written after the lock is released, so reporting threads do not wait for the log.
  WriteLog(line, "紧凑M0", 2);
}

void m0ResetForTest() {
  {
    std::lock_guard<std::mutex> g(gLock);
    for (int32_t i = 1; i < kSlots; ++i) gTime[i] = gCount[i] = 0, gBytes[i] = 0;
  }
  // The stored tick values may stay, because both are ignored while their flags are false.
  gTested.store(false);
  gDumped.store(false);
}
