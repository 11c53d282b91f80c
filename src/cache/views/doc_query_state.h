#pragma once
// The voucher list's request epoch and busy flag, shared by the list requests, their
// answers, the export guard and the view-year clear. Any thread reads and writes them.
#include <atomic>
#include <cstdint>

struct TDocQueryListState {
  // Raised by every voucher list request and by the view-year clear; an answer whose epoch is
  // no longer current is dropped. fetch_add wraps without harm.
  std::atomic<int32_t> FDocQueryEpoch{0};
  // Set while the latest voucher list request waits for its answer.
  std::atomic<bool> FDocQueryUiBusy{false};
};
