#pragma once
// New account codes for the chart page.
#include <cstdint>
#include <string>
#include <vector>

// The smallest number of 1..max not in used (which is sorted in place); 0 when all are used.
uint64_t smallestFreeNumber(std::vector<uint64_t>& used, uint64_t max);
// The code of a new account under the parent or at the top of the type; empty when none.
std::string AllocAcCode(int32_t parentId, int32_t typeId);
