#pragma once
// Small pieces shared by the voucher list queries.
#include <cstdint>
#include <string>
#include <vector>

#include "cache/views/doc_query_cache.h"

class TCashSceneData;

// The order of hits: year, month, word, number, voucher, entry line.
bool docQueryHitBefore(const TDocQueryHit& a, const TDocQueryHit& b);
// The page of hits: from (page - 1) * size, at most size of them; size 50 when limit is 0 or
// less, page 1 when below 1. Offsets in 64 bits.
std::vector<TDocQueryHit> docQueryPageOf(const std::vector<TDocQueryHit>& hits, int32_t page, int32_t limit);
// docQueryPageOf of the hits stable-sorted by docQueryHitBefore, ordering no more of them
// than the page needs.
std::vector<TDocQueryHit> docQuerySortedPageOf(const std::vector<TDocQueryHit>& hits, int32_t page, int32_t limit);
// The number of rows of a slot (its lock taken here); 0 without a slot.
int64_t docSlotRowCount(TCashSceneData* slot);
// Hundredths as the pattern "0.##" writes them: 250 "2.5", 100 "1", -5 "-0.05".
std::string docAmountText(int64_t hundredths);
