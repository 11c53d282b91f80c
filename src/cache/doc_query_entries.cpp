/*
 * Builds both cache entry kinds, stamping last_used so new entries count as just used.
 */
#include "cache/doc_query_entries.h"

#include "runtime/clock.h"

TDocQueryMonthSlot::TDocQueryMonthSlot(uint16_t y, uint8_t m) : year(y), month(m), last_used(TickCount64()) {}

TDocQueryHotWord::TDocQueryHotWord(std::string word) : word_norm(std::move(word)), last_used(TickCount64()) {}
