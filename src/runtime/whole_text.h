#pragma once
// Small text forms that many files need alike.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/int_text.h"

// Decimal text of a whole number; the fixed parameter types decide how a caller's argument
// converts (an int32_t widens, a double is cut to its whole part).
inline std::string IntText(int64_t v) { return std::to_string(v); }
inline std::string UIntText(uint64_t v) { return std::to_string(v); }

// TrimBlanks as a string of its own.
inline std::string TrimmedText(std::string_view text) { return std::string(TrimBlanks(text)); }
