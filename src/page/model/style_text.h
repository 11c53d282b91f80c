#pragma once
// Small text steps shared by the page model's style, colour and icon parsers.
// These parsers never fail: a number they cannot read gives the caller's default.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Removes characters up to and including ' ' (controls too) at both ends.
std::string_view TrimStyleText(std::string_view s);
// ASCII letters only; other bytes (UTF-8 included) are kept.
std::string AsciiLower(std::string_view s);
bool SameTextAscii(std::string_view a, std::string_view b);
// Every piece, empty ones included; an empty text gives one empty piece.
std::vector<std::string> SplitStyleText(std::string_view s, char sep);
// A decimal Int32 with an optional sign and nothing else; a text that is no number
// or does not fit gives def.
int32_t StyleIntDef(std::string_view s, int32_t def);
