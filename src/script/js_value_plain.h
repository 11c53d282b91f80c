#pragma once
// The loop counter's write, done in place where a full path write would change nothing else.
#include <string_view>

#include "script/js_value.h"

// store.setStringValue(key, text) for a member that already is a plain value without
// children, key a plain lower-case name and text neither JSON, quoted nor a value handle:
// the node is written in place (kind reset, the change mark called as the store calls it).
// False, nothing done, when any of that does not hold. `number`, when given, is what the
// calculator reads text as, kept with it (TJsValueUnit::keepNumber).
// A key and a text for which setStringValue(key, text) on an existing plain member without
// children only replaces its text: a one-step lower-case name other than the two logged
// ones; a text with nothing in front to trim, unwrap or parse, and no value handle.
bool jsPlainMemberKey(std::string_view key);
bool jsPlainMemberText(std::string_view text);

bool jsSetPlainMember(TJsValue& store, std::string_view key, std::string_view text, const double* number = nullptr);
