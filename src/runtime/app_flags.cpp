/*
 * Holds the flags' single definitions, atomic so threads can share them.
 */
#include "runtime/app_flags.h"

std::atomic<bool> appClosing{false};
std::atomic<bool> appDrawReady{false};
