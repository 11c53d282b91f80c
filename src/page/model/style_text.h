#pragma once
// Small text steps shared by the page model's style, colour and icon parsers, beside
// the runtime's TrimBlanks and TextToInt32Def.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/int_text.h"

// ASCII letters only; other bytes (UTF-8 included) are kept.
std::string AsciiLower(std::string_view s);
bool SameTextAscii(std::string_view a, std::string_view b);
// Trimmed (code 32 or less at both ends), then AsciiLower.
std::string trimLower(std::string_view s);
// Every piece, empty ones included; an empty text gives one empty piece.
std::vector<std::string> SplitStyleText(std::string_view s, char sep);
