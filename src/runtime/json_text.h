#pragma once
// Reading members of JSON objects with defaults. The object is a possibly null
// pointer to an ordered_json (only the forward declaration is included here).
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

// A JSON object or array text: "{" + "\"" … "}" (or "{}") or "[" … "]", and it parses.
bool isJsonText(std::string_view text);

// The member as text (strings as their text, other values as JSON, null as "").
// Asking for "text", "name" or "title" gives the first of those three the object has.
std::string getJsonText(const nlohmann::ordered_json* obj, std::string_view key, std::string_view def);
// Numbers (low 32 bits), numeric strings and booleans convert; anything else gives 0.
int32_t getJsonInt(const nlohmann::ordered_json* obj, std::string_view key, int32_t def);
// The member's text read as a signed 64-bit number; 0 (not the default) when it is not one.
int64_t getJsonInt64(const nlohmann::ordered_json* obj, std::string_view key, int64_t def);
// The member's text through strToInt64Ex.
int64_t getJsonInt64Ex(const nlohmann::ordered_json* obj, std::string_view key, int64_t def);
uint8_t getJsonByte(const nlohmann::ordered_json* obj, std::string_view key, uint8_t def);  // clamped

// How jsonEscapeText writes CR, LF and the other characters below 0x20.
enum TJsonControls : uint8_t {
  jsc_escaped,        // CR and LF as \r and \n, the others as \u00XX
  jsc_lines_blank,    // a CR LF pair, a lone CR and a lone LF each as one blank; the others as \u00XX
  jsc_lines_newline,  // a CR LF pair, a lone CR and a lone LF each as \n; the others kept as they are
  jsc_all_unicode,    // every one as \u00xx (lower-case hex digits)
  // As jsc_all_unicode, and the double quote as \u0022, "<" as \u003c and "|" as \u007c: the
  // string then holds nothing a packed row text reads as structure (quotes, "<d>" blocks, field
  // bars, so no "~1|" or "|fenlu:" either).
  jsc_packed,
  jsc_lines_newline_escaped,  // a CR LF pair, a lone CR and a lone LF each as \n; the others as \u00XX
  // BS, TAB, LF, FF and CR as \b \t \n \f \r, the others as \u00XX; "/" as \/ as well.
  jsc_named_slash,
};
// The text made safe inside a JSON string: backslash and double quote get a backslash, the
// characters below 0x20 are written as `controls` says; every other byte is kept.
std::string jsonEscapeText(std::string_view text, TJsonControls controls = jsc_escaped);
