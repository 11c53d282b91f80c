#pragma once
// Small text routines the cache shares: a plain split and the replacement of one value of a
// request query text.
#include <string>
#include <string_view>
#include <vector>

// Pieces between every separator, kept as they are: n separators give n + 1 pieces; an
// empty text gives no piece.
std::vector<std::string> splitPlainText(std::string_view text, char sep);

// The query with the value of "&name=" (up to the next "&" or the end) replaced by value;
// "&name=" + value is appended when the query has no such parameter.
std::string replaceQueryValue(std::string_view query, std::string_view name, std::string_view value);
