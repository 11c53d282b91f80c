#pragma once
// UTF-8 is the text of the program; these helpers convert at the points where the
// original's UTF-16 leaks out (hashes, wire codecs) and count characters as code points.
#include <cstddef>
#include <string>
#include <string_view>

// Invalid UTF-8 bytes decode as U+FFFD, one per byte; lone surrogates in UTF-16 likewise.
std::u16string utf8ToUtf16(std::string_view s);
std::string utf16ToUtf8(std::u16string_view s);

// Decodes the code point at pos and advances pos past it; false at the end.
bool utf8Next(std::string_view s, std::size_t& pos, char32_t& cp);
void utf8Append(std::string& out, char32_t cp);

std::size_t utf8Length(std::string_view s);                       // code points
// The code points, for routines that index characters at random.
std::u32string utf8CodePoints(std::string_view s);
std::size_t utf8ByteOffset(std::string_view s, std::size_t cpIndex); // clamped to s.size()
// Code points [start, start+count) as a copy; out-of-range parts are cut off.
std::string utf8Copy(std::string_view s, std::size_t start, std::size_t count = std::string::npos);

// Unicode lower and upper case, code point by code point, through a C.UTF-8 locale
// object of its own (never the global locale, which the UI library may change).
std::string utf8LowerCase(std::string_view s);
std::string utf8UpperCase(std::string_view s);
