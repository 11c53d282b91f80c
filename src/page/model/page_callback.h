#pragma once
// Calls of the open page's script functions by name from any thread. The call is
// queued on the page host's script-event thread and never waited for.
#include <string>
#include <vector>

inline constexpr int32_t kPageCallbackAliveMs = 60000;

// Queues a call of the page function `ev` with a copy of `p`; nothing is queued while
// the program closes or when there is no page host.
void callJavaScript(const std::string& ev, const std::vector<std::string>& p);
