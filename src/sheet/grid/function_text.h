#pragma once
// Function calls written in cell texts for the plug-in table's function list: a sign ("$",
// "&", "＄" or "＆"), at least one name character (CJK ideographs, ASCII letters, digits,
// "_"), then a bracket of either width through the bracket that closes it. Code points.
#include <string>
#include <string_view>

// The first call in text and the text after it; false (both empty) when there is none. A
// call whose bracket never closes is none.
bool collectFunctionText(std::string_view text, std::string& call, std::string& rest);
