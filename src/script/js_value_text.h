#pragma once
// Script values as text: the tolerant literal parser, the JSON writer and value
// handles ("#\x01H" slot ":" ticket), which stand for an object or array node inside
// the thread that made them while a script function runs.
//
// Parsing and writing run under the store lock (taken here when the caller has not).
// Nesting is bounded: content nested deeper than kJsMaxNesting levels is refused like a
// bad item, with its log line.
#include <cstdint>
#include <string>
#include <string_view>

#include "script/js_value_unit.h"

constexpr int kJsMaxNesting = 256;

// One item of a members or items list, consumed from the front of code (pos moves).
bool getOneParseKeyValue(std::string_view code, size_t& pos, bool valueOnly, std::string& key, std::string& value);
void parseArrayItems(PTJsValueUnit node, std::string_view code, bool iswatch);

std::string jsonQuote(std::string_view text);
std::string jsonScalarText(std::string_view value);
std::string jsonMembersText(const TJsValueUnit* node, int32_t level, bool formatted, bool isArray);
std::string jsonNodeText(const TJsValueUnit* node, int32_t level, bool formatted);
std::string jsonNodeTextWithKey(const TJsValueUnit* node, int32_t level, bool formatted);

// ---- value handles (per thread) ----
struct TScriptHandleSlot {
  PTJsValueUnit node = nullptr;
  uint32_t nodeGen = 0;
  uint32_t ticket = 0;
};

std::string newScriptHandle(PTJsValueUnit node);
bool resolveScriptHandle(std::string_view text, PTJsValueUnit& node);
bool parseScriptHandleText(std::string_view text, int32_t& index, int64_t& ticket);
bool isScriptHandleText(std::string_view text);
std::string scriptHandleToText(std::string_view text);
bool assignFromScriptHandle(PTJsValueUnit node, std::string_view text);
bool scriptHandleArrayItem(std::string_view text, int32_t index, std::string& value);
bool scriptHandleArrayLength(std::string_view text, int32_t& count);
int32_t scriptHandleMark();
void releaseScriptHandlesTo(int32_t mark);
void enterScriptHandleMode();
void leaveScriptHandleMode();
bool inScriptHandleMode();
void enterKeepHandleMode();
void leaveKeepHandleMode();
bool inKeepHandleMode();
// Frees the calling thread's handle table (a thread's table is otherwise freed when
// the thread ends).
void purgeScriptHandleTables();
// Test seam: the last ticket issued on this thread.
void setScriptHandleTicketForTest(uint32_t ticket);
