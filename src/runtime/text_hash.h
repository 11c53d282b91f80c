#pragma once
// A 64-bit hash of a text over its UTF-16 code units (the values equal the original
// program's, which the cache keys its dictionaries by): the upper half hashes the text,
// the lower half the text reversed.
#include <cstdint>
#include <string_view>

int64_t getStrHash64(std::string_view text);
