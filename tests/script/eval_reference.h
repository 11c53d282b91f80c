#pragma once
// The evaluator as it was before expressions were parsed once and cached: every call
// searches the text for its operators again and substitutes values as text. Kept only
// so that the differential test can hold the parsed evaluator to the same results.
// Calls, variable reads, postfixes and typeof go through the shared routines.
#include <string>
#include <string_view>

struct TFunction;

std::string refEvalExpression(TFunction* func, std::string_view text, bool useJson);
bool refEvalCondition(TFunction* func, std::string_view text);
