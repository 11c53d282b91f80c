#pragma once
// Mouse cursor names as page styles write them ("pointer", "crHandPoint", …) and the
// cursor codes of the drawing layer; 0 is the default cursor.
#include <cstdint>
#include <string>
#include <string_view>

int16_t cursorNameToValue(std::string_view name);  // 0 for an unknown name
std::string cursorValueToName(int16_t code);       // empty for a code without a name
