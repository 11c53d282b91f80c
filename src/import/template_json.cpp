/*
 * Reads loosely typed members of a JSON object as plain integers and text; both readers fetch the
 * value through member and then pick the conversion by its JSON type.
 */
#include "import/template_json.h"

#include <nlohmann/json.hpp>

#include "runtime/int_text.h"
#include "runtime/rounding.h"

using nlohmann::ordered_json;

namespace {
// The pointer leads into AObj and lasts only as long as that object is unchanged.
const ordered_json* member(const ordered_json& AObj, const char* AKey) {
  if (!AObj.is_object()) return nullptr;
  const auto it = AObj.find(AKey);
  return it == AObj.end() ? nullptr : &*it;
}
}  // namespace

int32_t TemplateJsonInt(const ordered_json& AObj, const char* AKey) {
  const ordered_json* v = member(AObj, AKey);
  if (!v) return 0;
  if (v->is_number_integer()) {
    const int64_t n = v->get<int64_t>();
    // Clamped before narrowing: 3000000000 becomes 2147483647 instead of wrapping to a negative
    // id.
    return n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : static_cast<int32_t>(n);
  }
  if (v->is_number_unsigned()) {
    const uint64_t n = v->get<uint64_t>();
    return n > uint64_t(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
  }
  if (v->is_number_float()) return SaturateToInt32(v->get<double>());
  if (v->is_string()) return TextToInt32Def(TrimBlanks(v->get_ref<const std::string&>()), 0);
  return 0;
}

std::string TemplateJsonText(const ordered_json& AObj, const char* AKey) {
  const ordered_json* v = member(AObj, AKey);
  if (!v || v->is_null()) return {};
  if (v->is_string()) return std::string(TrimBlanks(v->get_ref<const std::string&>()));
  // A code written as the number 1001 becomes the text "1001".
  return std::string(TrimBlanks(v->dump()));
}
