#pragma once
// The font families installed on the machine, for the spreadsheet toolbar's font choice.
#include <string>
#include <vector>

// Names beginning with "@" are skipped; the rest are sorted with ASCII case folded (then
// by code point, so every machine gives one order), keeping the first of names equal so
// compared. Trimmed and non-empty, names not starting with an ASCII letter come first in
// descending order, then the others in ascending order.
std::vector<std::string> orderSystemFontList(const std::vector<std::string>& names);
// orderSystemFontList over QFontDatabase::families(); needs the GUI application.
std::vector<std::string> GetSystemFontList();
