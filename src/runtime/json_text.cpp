/*
 * Reads members of parsed JSON with fallbacks, and escapes text on its way into JSON strings. The
 * getters share member for the lookup, so a null pointer, a non-object and an absent key all lead
 * to the caller's default. A member that is present but does not convert is handled by each getter
 * in its own way.
 */
#include "runtime/json_text.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "runtime/hex_text.h"
#include "runtime/int_text.h"
#include "runtime/text_fields.h"

using nlohmann::ordered_json;

namespace {
// The result points into obj and is valid only while that object stays unchanged.
const ordered_json* member(const ordered_json* obj, std::string_view key) {
  if (!obj || !obj->is_object()) return nullptr;
  const auto it = obj->find(key);
  return it == obj->end() ? nullptr : &*it;
}

std::string asText(const ordered_json& v) {
  if (v.is_string()) return v.get_ref<const std::string&>();
  if (v.is_null()) return {};
  return v.dump();
}
}  // namespace

bool isJsonText(std::string_view text) {
  if (text.size() < 2) return false;
  if (text.front() == '{') {
    if (text.back() != '}') return false;
    // The quote must follow the brace directly, so "{ \"a\":1}" is refused although it would
    // parse.
    if (text.size() >= 3 && text[1] != '"') return false;
  } else if (text.front() == '[') {
    if (text.back() != ']') return false;
  } else {
    return false;
  }
  // The flags turn exceptions off, so bad text comes back as a discarded value, and let comments
  // pass.
  const ordered_json v = ordered_json::parse(text, nullptr, false, true);
  return !v.is_discarded() && !v.is_null();
}

std::string getJsonText(const ordered_json* obj, std::string_view key, std::string_view def) {
  if (key == "text" || key == "name" || key == "title") {
    // The order is fixed whichever of the three was asked for: "title" on {"name":"a","title":"b"}
    // gives "a". A null member also ends the search, with an empty text.
    for (std::string_view k : {"text", "name", "title"})
      if (const ordered_json* m = member(obj, k)) return asText(*m);
    return std::string(def);
  }
  const ordered_json* m = member(obj, key);
  return m ? asText(*m) : std::string(def);
}

int32_t getJsonInt(const ordered_json* obj, std::string_view key, int32_t def) {
  const ordered_json* m = member(obj, key);
  if (!m) return def;
  // Keeps the low 32 bits instead of clamping: 4294967297 gives 1 and 4294967295 gives -1.
  if (m->is_number_integer()) return static_cast<int32_t>(static_cast<uint32_t>(m->get<int64_t>()));
  if (m->is_number_unsigned()) return static_cast<int32_t>(static_cast<uint32_t>(m->get<uint64_t>()));
  if (m->is_number_float()) {
    const double d = std::trunc(m->get<double>());
    // Written as a negated "less than" so that NaN is caught too. The bound lies just under 2^63,
    // which keeps the cast below defined.
    if (!(std::fabs(d) < 9.2e18)) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(d)));
  }
  if (m->is_boolean()) return m->get<bool>() ? 1 : 0;
  if (m->is_string()) {
    const int64_t v = TextToInt64Def(m->get_ref<const std::string&>(), 0);
    return static_cast<int32_t>(static_cast<uint32_t>(v));
  }
  return 0;
}

int64_t getJsonInt64(const ordered_json* obj, std::string_view key, int64_t def) {
  const ordered_json* m = member(obj, key);
  // Works on the JSON text, so true and 1.5 give 0 here, while getJsonInt gives 1 for both.
  return m ? TextToInt64Def(asText(*m), 0) : def;
}

int64_t getJsonInt64Ex(const ordered_json* obj, std::string_view key, int64_t def) {
  const ordered_json* m = member(obj, key);
  return m ? strToInt64Ex(asText(*m), def) : def;
}

uint8_t getJsonByte(const ordered_json* obj, std::string_view key, uint8_t def) {
  const int32_t v = getJsonInt(obj, key, def);
  // 300 becomes 255 and -5 becomes 0, after getJsonInt has already cut the number to 32 bits.
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

std::string jsonEscapeText(std::string_view text, TJsonControls controls) {
  const bool packed = controls == jsc_packed;
  const bool named = controls == jsc_named_slash;
  bool needs = false;
  // Text that needs no change is found in one scan and copied whole. The uint8_t cast keeps UTF-8
  // bytes, negative where char is signed, from counting as controls.
  for (char c : text)
    needs |= c == '\\' || c == '"' || uint8_t(c) < 0x20 || (packed && (c == '<' || c == '|')) || (named && c == '/');
  if (!needs) return std::string(text);
  const bool lines =
      controls == jsc_lines_blank || controls == jsc_lines_newline || controls == jsc_lines_newline_escaped;
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Must come before the backslash branch, which would otherwise write the quote as \".
    if (packed && (c == '"' || c == '<' || c == '|')) {
      out += c == '"' ? "\\u0022" : c == '<' ? "\\u003c" : "\\u007c";
    } else if (c == '\\' || c == '"' || (named && c == '/')) {
      out += '\\';
      out += c;
    } else if (uint8_t(c) >= 0x20) {
      out += c;
    } else if (lines && (c == '\r' || c == '\n')) {
      out += controls == jsc_lines_blank ? " " : "\\n";
      // Skips the LF of a pair, so "a\r\nb" gives one break; "\n\r" still gives two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (controls == jsc_lines_newline) {
      out += c;
    } else if (controls == jsc_escaped && (c == '\r' || c == '\n')) {
      out += c == '\r' ? "\\r" : "\\n";
    } else if (named && (c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r')) {
      out += '\\';
      out += c == '\b' ? 'b' : c == '\t' ? 't' : c == '\n' ? 'n' : c == '\f' ? 'f' : 'r';
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out += "\\u00" + HexBytes(&byte, 1, controls != jsc_all_unicode && !packed);
    }
  }
  return out;
}
