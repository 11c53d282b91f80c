#pragma once
// Seconds since 1970 (UTC) and the client serial numbers drawn from them, which key
// locally created rows: second << 20 | count within that second. Serials are unique and
// increasing across all threads, also when the clock steps back or the count runs past
// 0xFFFFF in one second (it then borrows the next second).
//
// Other clients draw serials the same way and the server may hold one row of each under one
// serial: every second's count starts at a start drawn at random once per process, in the
// lower half of the count's range (1 to 0x7FFFF), so two clients saving in the same second
// practically never draw the same serial; at least 0x80000 serials stay for each second.
#include <cstdint>
#include <string>

// From the local wall clock (NowDateTime, so tests can set it) and the time zone offset.
int64_t getUnixTime();
// With withCount a serial; without, the second the serial generator is at.
int64_t getTimeSn(bool withCount);
std::string getTimeSnText(bool withCount);

// Test seams: ResetTimeSnForTest forgets the generator's last second and count and fixes
// the start at 1; SetTimeSnStartForTest fixes it at start (1 to 0x7FFFF), or with 0 draws
// it at random again as a fresh process does. Both take effect from the next second.
void ResetTimeSnForTest();
void SetTimeSnStartForTest(int32_t start);
// The count the first serial of every second has.
int32_t timeSnStart();
