#pragma once
// Running a page's script functions: calls with arguments, element events that bubble to
// their ancestors, and the small accessors of the last result and the running state.
// Each call gets a fresh call frame and a fresh control state on the calling thread and
// gives both back on every path, exceptions included.
#include <cstdint>
#include <string>
#include <vector>

#include "script/script_records.h"

class TWebHtml;
struct TDom;

// Page-function calls nested on one thread beyond this raise TJsValueError.
constexpr int32_t kJsMaxCallNesting = 256;

void callJavaScriptFunction(TWebHtml& page, PTFunction fun, const std::vector<std::string>& params);
// The live element and its ancestors in the tree.
void callJavaScriptFunction(TWebHtml& page, TDom* dom, const std::string& eventname, const std::string& data);
// A copy from the element snapshot and its ancestors there.
void callJavaScriptFunction(TWebHtml& page, const TDom& dom, std::string& eventname, const std::string& data);
// FLastJsReturnValue of the calling thread's last completed call on the page.
std::string getJavaScriptFunctionResult(TWebHtml& page);
bool GetRunInJSEvent(TWebHtml& page);
void setJavaScriptFunctionInParam(PTFunction fun, int32_t index, const std::string& value);
void setJsValue(TWebHtml& page, const std::string& functionName, const std::string& valName,
                const std::string& valValue);
// The page's script nesting; leaving the outermost level flushes the bindings.
void enterJsDepth(TWebHtml& page);
void leaveJsDepth(TWebHtml& page);

// Fills the engine hooks of the page's script: calls, element events, results, variables and
// binding.
void installPageScriptHooks();
