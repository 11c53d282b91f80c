#pragma once
// Process-wide flags, false at start and set once by the main window.
#include <atomic>

// Set first thing when the main window is destroyed: loops, the socket client and
// page callbacks stop starting new work.
extern std::atomic<bool> appClosing;
// Set while the main window is created: page drawing does nothing before.
extern std::atomic<bool> appDrawReady;
