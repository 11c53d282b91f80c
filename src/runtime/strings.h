#pragma once
// Small shared text routines on UTF-8 strings: counting, quoting, bracket-aware
// scanning and number/name tests. They keep no state and never raise; characters are
// code points, and to trim is to remove code 32 or less at both ends.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

inline bool containsText(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}
// Whether any of the parts occurs in the text.
inline bool containsAnyText(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts)
    if (text.find(part) != std::string_view::npos) return true;
  return false;
}
// A flag as the log lines write it.
inline const char* boolText(bool value) { return value ? "True" : "False"; }

// Every occurrence, left to right, not overlapping; an empty search changes nothing.
void replaceAllText(std::string& text, std::string_view search, std::string_view replacement);
int32_t countChar(std::string_view text, char32_t ch);
// Replaces the first occurrence, count times, each time searching the previous result.
std::string replaceTimes(std::string_view text, std::string_view search, std::string_view replacement, int32_t count);
std::string repeatText(std::string_view text, int32_t count);
// Removes a pair of enclosing "…" or ”…” (both ends the same kind).
std::string stripQuotes(std::string_view text);
// Encloses in "…" unless the text (of 2 or more characters) starts or ends with one.
std::string addQuotes(std::string_view text);
// Every piece between separators, empty ones included: n separators give n + 1 pieces, so an
// empty text gives one empty piece.
std::vector<std::string> splitAtChar(std::string_view text, char sep);
// Drops each backslash and copies the character after it unchanged; a final one stays.
std::string unescapeBackslash(std::string_view text);

// The text strictly between the first opening delimiter and its matching closing one;
// the case flag folds A–Z when comparing.
std::string getPairText(std::string_view text, std::string_view open, std::string_view close, bool ignoreCase);
// Cuts the first item ending at a top-level one-character separator (or the end) off
// text and returns it trimmed, without the separator.
std::string popTopLevelItem(std::string& text, std::string_view separator);
// Splits an expression after top-level operators (each separator one character),
// telling a sign from a minus operator: "2*-3+4" gives "2*", "-3+", "4" with keep.
std::vector<std::string> splitByOperators(std::string_view text, const std::vector<std::string>& separators,
                                          bool keepSeparator);
// Finds the first server function call ("$name(…)" or "&name(…)", nested brackets
// counted). False when disabled or none; rest is then the whole text.
bool getOneServerFunctionText(std::string_view text, bool enabled, std::string& call, std::string& rest);

// One byte: A–Z to a–z (a–z to A–Z); every other byte is kept.
inline char asciiLowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
inline char asciiUpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
// Equal when A–Z are folded to a–z; other bytes must match exactly.
bool asciiSameText(std::string_view a, std::string_view b);
// Only A–Z (a–z) change; every other byte is kept.
std::string asciiLowerCase(std::string_view text);
std::string asciiUpperCase(std::string_view text);
// replaceAllText with A–Z folded when comparing.
void asciiReplaceAllIgnoreCase(std::string& text, std::string_view search, std::string_view replacement);

bool isFloatText(std::string_view text);  // [-]digits with at most one "."; "." and "1." count
bool isIntText(std::string_view text);    // [-]digits
bool isVarName(std::string_view text);    // letter or "_", then letters, digits, "_", "[", "]"
