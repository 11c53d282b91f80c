#pragma once
// Calls by name: the built-in table (handlers installed by the built-in subsystems) and
// the current page's script functions; argument lists of call texts.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "script/function_names.h"

struct TFunction;

// The uniform handler: result starts empty; reads its own arguments from the call text.
using TSystemFunctionHandler = std::function<void(std::string& result, TFunction* func, const std::string& callText)>;
// Install at start-up, before scripts run (slots are read without a lock). Ids 0, 62,
// 134 and 299 keep no handler; an empty handler clears the slot.
void setSystemFunctionHandler(TFunctionSystemName id, TSystemFunctionHandler handler);
void clearSystemFunctionHandlers();

std::string runOne(std::string& result, TFunction* func, std::string_view callText);
inline std::string runOne(TFunction* func, std::string_view callText) {
  std::string r;
  return runOne(r, func, callText);
}
std::string jsCallSystemFunction(std::string& result, TFunction* func, TFunctionSystemName id,
                                 std::string_view callText);

std::vector<std::string> jsEvalArgs(TFunction* func, std::string_view callText, bool unquote, bool useJson,
                                    const std::vector<int32_t>& callbackPositions, bool keepHandles);
std::vector<std::string> jsEvalArgsJs1(TFunction* func, std::string_view callText, bool unquote, bool useJson);
std::vector<std::string> jsEvalArgsJs2(TFunction* func, std::string_view callText, bool unquote, bool useJson,
                                       const std::vector<int32_t>& callbackPositions, bool keepHandles);

// State kept beside the dispatcher for the login built-ins; every field under FLock.
struct TLoginState {
  std::recursive_mutex FLock;
  bool pending = false;
  uint64_t generation = 0;
  std::string account;
  std::string password;
  bool hadLocal = false;    // the cached users know the account
  bool passwordOk = false;  // and accept the password
  std::string parserLastError;  // the workbook parser built-in's last error text
  void clearTexts();            // at shut-down
};
TLoginState& loginState();
