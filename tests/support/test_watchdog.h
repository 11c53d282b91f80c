#pragma once
// A test that hangs would otherwise show up only as ctest's time-out of the whole program part,
// without saying which case hung or where. The watchdog names the case once it has run longer
// than its limit, prints every thread's stack and the processes the test started, and ends
// the program (so ctest fails the part at once, and peers reading our pipes end with it).
//
// Limit: QH_TEST_WATCHDOG_S seconds per case (0 turns it off), 120 by default.
void InstallTestWatchdog();
