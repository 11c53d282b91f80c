#pragma once
// The option texts of the grid's set-up: items joined by a separator, each a bare key (the
// value "1") or a name and a value (":" between them when the separator is one blank, else
// "="). Names and the key compare lower-cased; a name keeps its blanks, the value is trimmed.
#include <string>
#include <string_view>

// The value of the first item named key; "" when none.
std::string getOptionValue(std::string_view text, std::string_view key, std::string_view sep);
