#include "runtime/time_sn.h"

#include <cmath>
#include <ctime>
#include <mutex>

#include "runtime/datetime.h"

namespace {
constexpr int kCountBits = 20;
constexpr int32_t kMaxCount = (1 << kCountBits) - 1;

std::mutex gSnLock;
int64_t gLastSecond = 0;
int32_t gCount = 0;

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
  if (now > gLastSecond) {
    gLastSecond = now;
    gCount = 0;
  }
  if (++gCount > kMaxCount) {  // this second is used up: borrow the next
    ++gLastSecond;
    gCount = 1;
  }
  return withCount ? (gLastSecond << kCountBits) | gCount : gLastSecond;
}

std::string getTimeSnText(bool withCount) { return std::to_string(getTimeSn(withCount)); }

void ResetTimeSnForTest() {
  std::lock_guard<std::mutex> g(gSnLock);
  gLastSecond = 0;
  gCount = 0;
}
