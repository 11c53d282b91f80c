#pragma once
// Bob Jenkins' lookup3 hash ("hashlittle"), the byte-order-independent form: the same value for
// the same bytes on every machine.
#include <cstddef>
#include <cstdint>

uint32_t hashLittle(const void* key, std::size_t length, uint32_t initval);
