#pragma once
// Small text steps shared by the page model's style, colour and icon parsers, beside
// the runtime's TrimBlanks and TextToInt32Def.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/int_text.h"

// Every piece, empty ones included; an empty text gives one empty piece.
std::vector<std::string> SplitStyleText(std::string_view s, char sep);
