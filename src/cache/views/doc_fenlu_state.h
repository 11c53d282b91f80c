#pragma once
// What the entry-line query keeps about its body fetches (the engine's worker only).
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cache/views/doc_query_cache.h"

struct TDocFenluFetchState {
  // Vouchers (year, id) whose bodies came for this where text and epoch: one that still gives
  // no entry lines is not fetched again, so a body that never parses ends in an answer.
  std::string attemptWhere;
  int32_t attemptEpoch = 0;
  std::set<std::pair<uint16_t, int32_t>> attempted;
  // Runs that met the outstanding fetch of their where text; each record is run again once.
  struct TWaiter {
    TDocQueryAnswerRef record;
    int32_t page = 0, limit = 0, retry = 0;
  };
  std::vector<TWaiter> waiters;
};
