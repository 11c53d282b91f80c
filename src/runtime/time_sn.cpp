#include "runtime/time_sn.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <random>
#include <unistd.h>

#include "runtime/datetime.h"

namespace {
constexpr int kCountBits = 20;
constexpr int32_t kMaxCount = (1 << kCountBits) - 1;
constexpr int32_t kMaxStart = (1 << (kCountBits - 1)) - 1;

int32_t randomStart() {
  uint64_t seed;
  try {
    std::random_device device;
    seed = (uint64_t(device()) << 32) ^ device();
  } catch (...) {  // no entropy source: the clock and the process id still set processes apart
    seed = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ (uint64_t(getpid()) << 40);
  }
  std::mt19937_64 gen(seed);
  return std::uniform_int_distribution<int32_t>(1, kMaxStart)(gen);
}

std::mutex gSnLock;
int64_t gSnLastSecond = 0;
int32_t gSnCount = 0;
int32_t gSnStart = 0;  // 0: not drawn yet

int32_t startLocked() {
  if (gSnStart == 0) gSnStart = randomStart();
  return gSnStart;
}

long utcOffsetAt(time_t t) {
  tm local{};
  return localtime_r(&t, &local) ? local.tm_gmtoff : 0;
}
}  // namespace

int64_t getUnixTime() {
  const TDateTimeParts p = DecodeDateTime(NowDateTime());
  // The local wall clock as if it were UTC, then corrected by the offset in force
  // at that moment (asked twice to settle across a daylight-saving change).
  tm wall{};
  wall.tm_year = p.year - 1900;
  wall.tm_mon = p.month - 1;
  wall.tm_mday = p.day;
  wall.tm_hour = p.hour;
  wall.tm_min = p.minute;
  wall.tm_sec = p.second;
  const time_t asUtc = timegm(&wall);
  time_t t = asUtc - utcOffsetAt(asUtc);
  t = asUtc - utcOffsetAt(t);
  return static_cast<int64_t>(t);
}

int64_t getTimeSn(bool withCount) {
  const int64_t now = getUnixTime();
  std::lock_guard<std::mutex> g(gSnLock);
  // Never go back: a clock stepping back keeps counting in the last second used.
  if (now > gSnLastSecond) {
    gSnLastSecond = now;
    gSnCount = startLocked() - 1;
  }
  if (++gSnCount > kMaxCount) {  // this second is used up: borrow the next
    ++gSnLastSecond;
    gSnCount = startLocked();
  }
  return withCount ? (gSnLastSecond << kCountBits) | gSnCount : gSnLastSecond;
}

std::string getTimeSnText(bool withCount) { return std::to_string(getTimeSn(withCount)); }

void ResetTimeSnForTest() {
  std::lock_guard<std::mutex> g(gSnLock);
  gSnLastSecond = 0;
  gSnCount = 0;
  gSnStart = 1;
}

void SetTimeSnStartForTest(int32_t start) {
  std::lock_guard<std::mutex> g(gSnLock);
  gSnStart = start < 1 ? randomStart() : std::min(start, kMaxStart);
}

int32_t timeSnStart() {
  std::lock_guard<std::mutex> g(gSnLock);
  return startLocked();
}
