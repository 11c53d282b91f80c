#pragma once
// Small text steps shared by the page model's style, colour and icon parsers, beside
// the runtime's TrimBlanks and TextToInt32Def.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/int_text.h"

// Trimmed (code 32 or less at both ends), then asciiLowerCase.
std::string trimLower(std::string_view s);
