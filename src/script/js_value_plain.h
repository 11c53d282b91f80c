#pragma once
// The loop counter's write, done in place where a full path write would change nothing else.
#include <string_view>

#include "script/js_value.h"

// store.setStringValue(key, text) for a member that already is a plain value without
// children, key a plain lower-case name and text neither JSON, quoted nor a value handle:
// the node is written in place (kind reset, the change mark called as the store calls it).
// False, nothing done, when any of that does not hold. `number`, when given, is what the
// calculator reads text as, kept with it (TJsValueUnit::keepNumber).
bool jsSetPlainMember(TJsValue& store, std::string_view key, std::string_view text, const double* number = nullptr);
