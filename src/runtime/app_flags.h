#pragma once
// Process-wide state flags: the main window sets appDrawReady while it is created and
// appClosing first thing when it is destroyed; loops and events test them on any thread.
#include <atomic>

extern std::atomic<bool> appClosing;
extern std::atomic<bool> appDrawReady;
