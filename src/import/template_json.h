#pragma once
// Members of the chart template's JSON objects, read by the template's own rules (unlike
// getJsonInt/getJsonText of runtime/json_text.h: Booleans do not convert and no member
// falls back to another).
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

// A number truncated and saturated to 32 bits, a string read as a trimmed decimal integer
// (0 when it is not one); anything else, or no member, 0.
int32_t TemplateJsonInt(const nlohmann::ordered_json& AObj, const char* AKey);
// A string as it is, a number in its written form, any other value but null as its JSON
// text; trimmed. Null or no member gives an empty text.
std::string TemplateJsonText(const nlohmann::ordered_json& AObj, const char* AKey);
