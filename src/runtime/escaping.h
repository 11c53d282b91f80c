#pragma once
// Reversible escaping of structure characters as katakana placeholders (& " / \ < > , ;
// | { } [ ] ( ) : = # become ノハバパフブウゥクソゾッツイアミチナ), and the full-width
// form of structure characters for display.
#include <string>
#include <string_view>

std::string encodeSpecialChars(std::string_view text);
// Also turns placeholder katakana that were in the text before encoding into structure
// characters: stored texts and the server rely on that.
std::string decodeSpecialChars(std::string_view text);
// A value sent inside a query text ("&key=value"): placeholders when it holds "&", which
// would cut the value short; the server undoes them as for every escaped text.
std::string encodeQueryValue(std::string_view text);
std::string encodeVerticalBar(std::string_view text);  // "|" → "ク"
std::string textToFullWidth(std::string_view text);     // | : " , ; ( ) [ ] { } → ｜：”，；（）【】｛｝
