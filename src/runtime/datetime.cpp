/*
 * Converts between calendar fields and the day-counting double, and supplies the current local
 * time. Both directions go through a day number relative to 1970-01-01, shifted by kEpochShift to
 * the 1899-12-30 base. The current time comes from a replaceable source held under a lock, or from
 * the system clock when none is set.
 */
#include "runtime/datetime.h"

#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>

namespace {
constexpr long long kMsPerDay = 86400000LL;

// Days from 0001-01-01 (proleptic Gregorian) to the given date, 0-based.
long long daysFromCivil(int y, int m, int d) {
  // January and February count as months 10 and 11 of the previous year, so the leap day falls at
  // the end of the year. For 2024-02-29 the year becomes 2023, doy is 365 and the result 19782.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;  // days since 1970-01-01
}

// The inverse of daysFromCivil, using the same 400-year eras of 146097 days and years that begin
// in March.
void civilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

const long long kEpochShift = daysFromCivil(1899, 12, 30);  // 1899-12-30 relative to 1970-01-01

std::mutex gNowLock;
// Shared ownership lets a caller keep using a source that another thread has just replaced.
std::shared_ptr<std::function<TDateTime()>> gNowSource;
}  // namespace

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

// A month outside 1..12 gives 0, a length that no day from 1 upwards can fit.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec, TDateTime& out) {
  if (!IsValidDate(year, month, day)) return false;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
    return false;
  const double days = static_cast<double>(daysFromCivil(year, month, day) - kEpochShift);
  const double time = ((hour * 3600.0 + minute * 60.0 + second) * 1000.0 + msec) / kMsPerDay;
  // Before the base date the time is subtracted, so its magnitude still tells the hour: 1899-12-29
  // 06:00 is -1.25. DecodeDateTime relies on this by truncating towards zero.
  out = days < 0 ? days - time : days + time;
  return true;
}

// An impossible date or time gives 0, which is also the value of 1899-12-30 at midnight.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  TDateTime v = 0;
  TryEncodeDateTime(year, month, day, hour, minute, second, msec, v);
  return v;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
  TDateTimeParts p;
  // Infinities and NaN have no day number, so they return the default parts.
  if (!std::isfinite(value)) return p;
  double whole = std::trunc(value);
  long long ms = std::llround(std::fabs(value - whole) * kMsPerDay);
  if (ms >= kMsPerDay) {  // rounding carried into the next day
    ms -= kMsPerDay;
    whole += value < 0 ? -1 : 1;
  }
  const long long days = static_cast<long long>(whole);
  civilFromDays(days + kEpochShift, p.year, p.month, p.day);
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.msec = static_cast<int>(ms % 1000);
  // 1899-12-30 was a Saturday.
  long long dow = (days % 7 + 7) % 7;  // 0 = Saturday
  p.dayOfWeek = static_cast<int>(dow == 0 ? 7 : dow);
  return p;
}

TDateTime SystemNowDateTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  // A leap second is held at 59, because the encoder refuses 60 and the result would be 0.
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec > 59 ? 59 : local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

TDateTime NowDateTime() {
  std::shared_ptr<std::function<TDateTime()>> src;
  {
    std::lock_guard<std::mutex> g(gNowLock);
    src = gNowSource;
  }
  // Called after the lock is released, so a source may itself call SetNowForTest without deadlock.
  return src ? (*src)() : SystemNowDateTime();
}

void SetNowForTest(std::function<TDateTime()> source) {
  std::lock_guard<std::mutex> g(gNowLock);
  gNowSource = source ? std::make_shared<std::function<TDateTime()>>(std::move(source)) : nullptr;
}
