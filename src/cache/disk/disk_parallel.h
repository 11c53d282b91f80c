#pragma once
// The threads that open the rows of a large store in parallel.
#include <cstddef>
#include <functional>

// Cores this process may run on (its CPU affinity).
size_t CashDiskAvailableCores();

// Runs part(0) to part(parts - 1) on the calling thread and on helper threads kept for this
// (started on first use, at most one fewer than the available cores and 7), and returns once
// every part has ended. Calls from several threads share the helpers. Parts must not throw.
void CashDiskRunParts(size_t parts, const std::function<void(size_t part)>& part);
