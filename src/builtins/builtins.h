#pragma once
// The script built-ins: each group keeps a table {id, handler}; registerScriptBuiltins()
// installs every group once, before scripts run.
#include <cstdint>
#include <string>
#include <vector>

#include "cache/views/script_save.h"  // fixTableAccessAllowed
#include "script/js_call.h"

struct TBuiltinEntry {
  TFunctionSystemName id;
  TSystemFunctionHandler handler;
};

struct TBuiltinGroup {
  const char* name;
  std::vector<TBuiltinEntry> (*entries)();
};

// Every group of this library, in registration order.
const std::vector<TBuiltinGroup>& scriptBuiltinGroups();
// Installs all groups and the page engine's logged-in user entry.
void registerScriptBuiltins();

// ---- argument readers shared by every group ----
// The evaluated, unquoted argument list.
std::vector<std::string> builtinArgs(TFunction* func, const std::string& callText);
// The entry, empty when missing.
std::string builtinArg(const std::vector<std::string>& args, size_t index);
// A decimal integer with an optional sign and blanks around it; def when missing or not one.
int32_t builtinInt(const std::vector<std::string>& args, size_t index, int32_t def = 0);
int64_t builtinInt64(const std::vector<std::string>& args, size_t index, int64_t def = 0);
// An unsigned 64-bit id; 0 when missing or not one.
uint64_t builtinId(const std::vector<std::string>& args, size_t index);
// True exactly for "1".
bool builtinFlag(const std::vector<std::string>& args, size_t index);
// Float texts with "." whatever the locale.
bool builtinParseFloat(const std::string& text, double& value);
std::string builtinFloatText(double value);
