#pragma once
// Plain functions of the settings (the typed getters and setters are TCashData's).
#include <string>

class TCashData;

// The built-in default of a configuration key ("ac_book_bm" gives "42"); "" for others.
std::string cashConfigDefault(const std::string& key);

// Replaces "{%" name "%}" by the layout value of the name ("" when none) and "{#" name "#}"
// by its configuration value (left as written when that is ""), names trimmed and
// lower-cased, every occurrence ignoring case. A name met a second time in one call (a
// value that names itself or a value naming another that names it) is left as written.
// This form reads the engine that lives (g_cashData), the second the given one.
void replaceConfigPlaceholders(std::string& text);
void replaceConfigPlaceholdersOf(TCashData& engine, std::string& text);
