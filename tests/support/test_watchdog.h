#pragma once
// A test program that hangs would otherwise show up only as ctest's time-out of the whole part,
// without saying which case hung or where. Shortly before that time-out the watchdog names the
// case running, prints every thread's stack and the processes the test started, and ends the
// program (so that the peers reading our pipes end with it).
//
// QH_TEST_DEADLINE_S: seconds after the start at which it does so; unset or 0, no watchdog.
// ctest sets it a little below its own time-out, leaving time for the stacks.
void InstallTestWatchdog();
