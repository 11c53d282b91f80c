#pragma once
// The date-time value of the program: a double counting days since 1899-12-30,
// the fraction being the time of day (for days before that, the fraction's
// magnitude is the time). Local time throughout.
#include <functional>

using TDateTime = double;

struct TDateTimeParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, msec = 0;
  int dayOfWeek = 7;  // 1 = Sunday … 7 = Saturday
};

bool IsValidDate(int year, int month, int day);
int DaysInMonth(int year, int month);
// False (and out untouched) for an impossible date or time.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec, TDateTime& out);
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0);
TDateTimeParts DecodeDateTime(TDateTime value);

// Local time now, through the test seam.
TDateTime NowDateTime();
// Test seam: an empty function restores the real clock.
void SetNowForTest(std::function<TDateTime()> source);
// The local wall clock read from the system regardless of the seam.
TDateTime SystemNowDateTime();
