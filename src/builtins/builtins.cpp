/*
 * Collects the group tables, hands their handlers to the script engine and supplies the argument
 * readers the handlers share. A handler first turns its call text into a list with builtinArgs,
 * then reads entries by index; the readers answer a default for a missing or malformed entry, so
 * handlers need few checks of their own.
 */
#include "builtins/builtins.h"

#include <charconv>
#include <system_error>

#include "cache/cash_engine.h"
#include "page/engine/engine_hooks.h"
#include "builtins/builtin_groups.h"
#include "runtime/int_text.h"

const std::vector<TBuiltinGroup>& scriptBuiltinGroups() {
  // Built on the first call and kept for the program's life, so the returned reference stays
  // valid.
  static const std::vector<TBuiltinGroup> groups{
      {"server", &serverCallBuiltins},
      {"user", &userValueBuiltins},
      {"cache", &cacheDataBuiltins},
      {"pdf", &pdfExportBuiltins},
      {"cache write", &cacheWriteBuiltins},
      {"account codes", &accountCodeBuiltins},
      {"voucher", &voucherBuiltins},
      {"login", &loginBuiltins},
      {"text", &textValueBuiltins},
      {"json", &jsonArrayBuiltins},
      {"tipbox", &tipBoxBuiltins},
      {"message", &messageBuiltins},
      {"dom", &domValueBuiltins},
      {"page", &pageNavBuiltins},
      {"dashboard", &dashboardBuiltins},
      {"list", &listItemBuiltins},
      {"reportplus", &reportPlusBuiltins},
      {"glflow", &glFlowBuiltins},
      {"workdate", &workDateBuiltins},
      {"ledgerbalance", &ledgerBalanceBuiltins},
      {"gridprops", &gridPropertyBuiltins},
      {"sheetsetup", &sheetSetupBuiltins},
      {"plusopen", &plusOpenBuiltins},
      {"datatable", &dataTableBuiltins},
  };
  return groups;
}

void registerScriptBuiltins() {
  // entries() returns a fresh vector that lives as long as the inner loop, so its handlers can be
  // moved out without emptying a shared table.
  for (const TBuiltinGroup& g : scriptBuiltinGroups())
    for (TBuiltinEntry& e : g.entries()) setSystemFunctionHandler(e.id, std::move(e.handler));
  // Read at each call, so a later login is seen without registering again.
  PageEngineHooks().host.loginUserId = [] { return g_user.load(); };
}

std::vector<std::string> builtinArgs(TFunction* func, const std::string& callText) {
  return jsEvalArgs(func, callText, true, false, {}, false);
}

std::string builtinArg(const std::vector<std::string>& args, size_t index) {
  return index < args.size() ? args[index] : std::string();
}

namespace {
// The whole text must be used up: "12x" fails although 12 was already written to value, so callers
// must look at the return value first. Leading blanks and a plus sign fail too.
template <typename T>
bool wholeNumber(const std::string& text, T& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end;
}
}  // namespace

int32_t builtinInt(const std::vector<std::string>& args, size_t index, int32_t def) {
  return index < args.size() ? TextToInt32Def(args[index], def) : def;
}

int64_t builtinInt64(const std::vector<std::string>& args, size_t index, int64_t def) {
  return index < args.size() ? TextToInt64Def(args[index], def) : def;
}

// 0 doubles as the answer for bad input, so a caller cannot tell it from a real "0".
uint64_t builtinId(const std::vector<std::string>& args, size_t index) {
  uint64_t v = 0;
  return index < args.size() && TextToUInt64(args[index], v) ? v : 0;
}

bool builtinFlag(const std::vector<std::string>& args, size_t index) {
  return index < args.size() && args[index] == "1";
}

bool builtinParseFloat(const std::string& text, double& value) {
  return wholeNumber(text, value);
}

// Gives the shortest text that reads back as the same double, so 0.1 stays "0.1".
std::string builtinFloatText(double value) {
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, p) : std::string();
}
