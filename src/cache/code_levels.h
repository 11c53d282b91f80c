#pragma once
// Account code levels under a book's level rule ("ac_book_bm", e.g. "42": a 4-digit first
// level and 2 digits for every further one). Codes written with "-" between levels are
// measured by their parts. Pure functions; a rule character that is not a digit is width 0.
#include <cstdint>
#include <string>
#include <string_view>

int32_t CodeLevelLength(int32_t level, std::string_view rule);
int32_t CodeLevelWidth(int32_t level, std::string_view rule);
int32_t CodeLevel(std::string_view code, std::string_view rule);
std::string CodeParent(std::string_view code, std::string_view rule);
bool CodeUnderParent(std::string_view code, std::string_view parent, bool anyDepth, std::string_view rule);
// 0 unrelated, 1 direct child, 2 deeper descendant. The prefix test is a plain text prefix.
int32_t CodeIsChildOf(std::string_view code, std::string_view parent, std::string_view rule);
