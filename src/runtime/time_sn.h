#pragma once
// Seconds since 1970 (UTC) and the client serial numbers drawn from them, which key
// locally created rows: second << 20 | count within that second (from 1). Serials are
// unique and increasing across all threads, also when the clock steps back or more
// than 0xFFFFF serials are drawn in one second (they then borrow the next second).
#include <cstdint>
#include <string>

// From the local wall clock (NowDateTime, so tests can set it) and the time zone offset.
int64_t getUnixTime();
// With withCount a serial; without, the second the serial generator is at.
int64_t getTimeSn(bool withCount);
std::string getTimeSnText(bool withCount);

// Test seam: forgets the generator's last second and count.
void ResetTimeSnForTest();
