#pragma once
// Code-point walking shared by the report formula units (internal to the library).
// Positions are byte offsets into UTF-8 text and always fall on a code point's start.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace reportwalk {

inline constexpr std::size_t npos = std::string_view::npos;

// The code point at pos (0 at or past the end); next gets the offset after it.
char32_t at(std::string_view s, std::size_t pos, std::size_t& next);
// The offset after the code point at pos.
std::size_t after(std::string_view s, std::size_t pos);

bool isQuote(char32_t ch);  // " ' “ ”

// Which parentheses count when a closing one is looked for.
enum class TParens {
  Both,       // "(" and "（" open, ")" and "）" close alike; quoted runs are skipped
  SameKind,   // only the kind of the opening one; quoted runs are skipped
  AsciiOnly,  // only "(" and ")"; quotes mean nothing
  WideOnly,   // only "（" and "）"; quotes mean nothing
};
// The offset of the parenthesis that brings the depth back to 0, counting from the
// opening one at open (a wide opening one counts as one level in AsciiOnly); npos when
// the text ends first. A quoted run starts at a quote character and ends at the next
// occurrence of that character not preceded by a backslash.
std::size_t matchParen(std::string_view s, std::size_t open, TParens mode);

// Pieces between separators, empty ones kept: "" gives one empty piece.
std::vector<std::string_view> split(std::string_view s, std::string_view sep);
// The same at either of two separators.
std::vector<std::string_view> split2(std::string_view s, std::string_view sepA, std::string_view sepB);

bool startsWith(std::string_view s, std::string_view head);
bool contains(std::string_view s, std::string_view part);

}  // namespace reportwalk
