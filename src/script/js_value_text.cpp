/*
 * Turns script literals into trees of pooled nodes, writes such trees back as JSON, and issues
 * short per-thread handle texts that stand for a node. getOneParseKeyValue cuts one item at a time
 * off the front of a list; parse and parseArrayItems call each other on the inner text of
 * bracketed values, while varCodeParse passes its items to setStringValue. The writer walks the
 * same nodes with appendNodeText and appendMembers calling each other. Handles work as a stack: a
 * caller notes scriptHandleMark, makes handles, then gives the mark to releaseScriptHandlesTo,
 * after which resolveScriptHandle refuses the released ones.
 */
#include "script/js_value_text.h"

#include <memory>
#include <vector>

#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "script/js_value.h"
#include "script/script_util.h"

namespace {
constexpr const char* kValueTextErrChannel = "Error_脚本变量";
const std::string kBad = "\uFFFD\uFFFD?";

void logError(const std::string& text) { WriteLog(text, kValueTextErrChannel, 2); }

// One counter per thread for parse and parseArrayItems together, so objects inside arrays inside
// objects add up towards the same limit.
thread_local int parseDepth = 0;
struct TDepth : TJsDepthGuard {
  TDepth() : TJsDepthGuard(parseDepth, kJsMaxNesting) {}
};

// parse works on any node; the store object only supplies the method.
TJsValue& memberParser() {
  // Created on first use and never deleted, so it stays usable while other statics are destroyed.
  // Its own root is not the target, since parseArrayItems passes the element as the parent.
  static TJsValue* store = new TJsValue();
  return *store;
}

// Drops the first and last character: "{a:1}" gives "a:1". A lone bracket gives an empty text.
std::string inner(std::string_view text) {
  return text.size() >= 2 ? std::string(text.substr(1, text.size() - 2)) : std::string();
}
}  // namespace

// With valueOnly false, "a:1,b:2" at pos 0 gives key a, value 1 and pos 4, just past the comma.
// pos moves only when an item was completed, so a refused item leaves it where it was.
bool getOneParseKeyValue(std::string_view code, size_t& pos, bool valueOnly, std::string& key, std::string& value) {
  key.clear();
  value.clear();
  bool result = false;
  std::string buf;
  size_t i = pos;
  if (!valueOnly) {
    // Running out of text before a colon returns false without a log line. This is also the normal
    // end of parse's loop, when pos has reached the end.
    for (; i < code.size() && code[i] != ':'; ++i) buf.push_back(code[i]);
    if (i >= code.size()) return false;
    // Quotes come off before the name check, so a quoted and a bare key end up as the same
    // lower-case name.
    const std::string k = jsTrim(stripQuotes(TrimBlanks(buf)));
    if (!isVarName(k)) {
      logError("getOneParseKeyValue中key不合" + kBad + ":" + k);
      return false;
    }
    key = jsLowerTrim(k);
    buf.clear();
    ++i;
  }
  TJsNesting nesting;
  for (; i < code.size(); ++i) {
    const char c = code[i];
    nesting.step(c);
    if (nesting.closedTooOften()) {
      logError("getOneParseKeyValue" + kBad + " " + key + " 的value不合" + kBad);
      return false;
    }
    const bool last = i + 1 == code.size();
    // A comma ends the item only outside nesting, so "[1,2]" stays one value. Text that ends while
    // still nested never gets here: value stays empty and the result is false, with no log line.
    if ((c == ',' || last) && nesting.balanced()) {
      // The last character belongs to the item, even when it is a comma; varCodeParse relies on
      // this and removes that comma itself.
      if (last) buf.push_back(c);
      value = jsTrim(buf);
      // An empty value ends the whole list, not just the item: in "a:,b:2" b is never reached.
      if (value.empty()) {
        logError("getOneParseKeyValue" + kBad + " " + key + " 的value(不能为空)");
        return false;
      }
      pos = i + 1;
      result = true;
      break;
    }
    buf.push_back(c);
  }
  // Reached with an empty key only in valueOnly mode. The split is at the first colon whatever the
  // text is, so the item "{a:1}" comes back as key "{a" and value "1}", and callers must join the
  // halves again.
  if (key.empty()) {
    const size_t colon = value.find(':');
    if (colon != std::string::npos) {
      key = jsLowerTrim(value.substr(0, colon));
      value = jsTrim(value.substr(colon + 1));
      if (isVarName(key)) result = true;
    }
  }
  return result;
}

// Adds to the node and does not clear it first. The loop stops at the first refused item, and
// members stored before it remain.
void TJsValue::parse(PTJsValueUnit parentNode, std::string_view codeIn, bool iswatch) {
  TScriptStoreGuard g;
  TDepth depth;
  PTJsValueUnit parent = parentNode != nullptr ? parentNode : FRoot;
  if (!isValidJsValueUnit(parent)) return;
  std::string code;
  code.reserve(codeIn.size());
  for (char c : codeIn)
    if (c != '\r' && c != '\n') code.push_back(c);
  code = jsTrim(code);
  size_t pos = 0;
  std::string key, value;
  while (getOneParseKeyValue(code, pos, false, key, value)) {
    // value[0] exists here, because with valueOnly false a true result always carries a non-empty
    // value.
    if (depth.tooDeep() && (value[0] == '{' || value[0] == '[')) {
      logError("getOneParseKeyValue" + kBad + " " + key + " 的value不合" + kBad);
      return;
    }
    // A member that is found is reused, so a key repeated in the text does not add a second node.
    PTJsValueUnit m = getPTJsValueUnit(key, parent, false, false);
    if (m == nullptr) {
      m = getOnePTJsValueUnitFromPool();
      m->key = key;
      m->watch = iswatch;
      parent->data.push_back(m);
    }
    if (value[0] == '{') {
      m->model = jvm_object;
      parse(m, inner(value), iswatch);
    } else if (value[0] == '[') {
      m->model = jvm_array;
      parseArrayItems(m, jsTrim(inner(value)), iswatch);
    } else {
      m->Value = value;
    }
  }
}

// Appends one new node per item after those already in the node, with no lookup by key.
void parseArrayItems(PTJsValueUnit node, std::string_view code, bool iswatch) {
  TScriptStoreGuard g;
  TDepth depth;
  if (!isValidJsValueUnit(node)) return;
  size_t pos = 0;
  std::string key, value;
  while (getOneParseKeyValue(code, pos, true, key, value)) {
    // Undoes the colon split, so that "{a" and "1}" are again "{a:1}" before the first character
    // decides the element's kind.
    const std::string item = key.empty() ? value : key + ":" + value;
    if (depth.tooDeep() && (item[0] == '{' || item[0] == '[')) {
      logError("getOneParseKeyValue" + kBad + " " + key + " 的value不合" + kBad);
      return;
    }
    PTJsValueUnit el = getOnePTJsValueUnitFromPool();
    el->watch = iswatch;
    // Linked before it is filled, so when the inner parse stops early the partly filled element
    // still belongs to the tree.
    node->data.push_back(el);
    if (item[0] == '{') {
      el->model = jvm_object;
      memberParser().parse(el, inner(item), iswatch);
    } else if (item[0] == '[') {
      el->model = jvm_array;
      parseArrayItems(el, jsTrim(inner(item)), iswatch);
    } else {
      el->Value = item;
    }
  }
}

// True once an item has been assigned. An item without a name returns false at once, though
// assignments made before it stay.
bool TJsValue::varCodeParse(std::string_view codeIn, PTJsValueUnit jv) {
  std::string code = jsTrim(codeIn);
  if (code.empty()) return false;
  TScriptStoreGuard g;
  PTJsValueUnit start = jv != nullptr ? jv : FRoot;
  if (!isValidJsValueUnit(start)) return false;
  // Lower case is used for the test only; the text that is cut keeps its case, and so do the
  // values.
  if (jsStartsWith(asciiLowerCase(code), "var ")) code = jsTrim(code.substr(4));
  // "a=1, b=2;" becomes "a=1, b=2,", whose last item arrives as "b=2," and loses the comma in the
  // loop.
  if (!code.empty() && code.back() == ';') code.back() = ',';
  bool result = false;
  size_t pos = 0;
  std::string key, value;
  while (getOneParseKeyValue(code, pos, true, key, value)) {
    // "a: 5" arrives split and is joined as "a=5", so both forms go through the same code below.
    std::string item = key.empty() ? value : key + "=" + value;
    if (!item.empty() && item.back() == ',') item.pop_back();
    item = jsTrim(item);
    // Only the first '=' separates, so "a=b=c" gives a the value "b=c". Without any '=' the whole
    // item is the name and the value is empty, as in "var a".
    const size_t eq = item.find('=');
    const std::string name = jsLowerTrim(item.substr(0, eq));
    // "var a = 1;" means "var a=1;": a blank kept before the value made a number a text.
    const std::string val = eq == std::string::npos ? std::string() : jsTrim(item.substr(eq + 1));
    if (name.empty()) {
      logError(kBad + "句解析错" + kBad + " " + code.substr(pos));
      return false;
    }
    setStringValue(name, val, start, false);
    result = true;
  }
  return result;
}

// ---- writer ----

std::string jsonQuote(std::string_view text) { return '"' + jsonEscapeText(text, jsc_lines_newline) + '"'; }

// Stored text has no type, so its look decides: 12 is written as a number, TRUE as true, abc in
// quotes. Text already in double quotes is copied unchanged and not escaped again.
std::string jsonScalarText(std::string_view valueIn) {
  const std::string_view v = TrimBlanks(valueIn);
  if (isFloatText(v)) return std::string(v);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return std::string(v);
  const std::string lower = asciiLowerCase(v);
  if (lower == "true" || lower == "false" || lower == "null") return lower;
  return jsonQuote(v);
}

namespace {
constexpr int32_t kMaxWriteLevel = 2048;  // paths and copies can nest deeper than the parser does

void appendNodeText(std::string& out, const TJsValueUnit* node, int32_t level, bool formatted);

void appendMembers(std::string& out, const TJsValueUnit* node, int32_t level, bool formatted, bool isArray) {
  bool first = true;
  bool any = false;
  for (const TJsValueUnit* c : node->data) {
    // Nameless empty plain nodes are left out of objects and the root, but kept in arrays, where
    // dropping one would shift the index of those after it.
    if (!isArray && c->model == jvm_plain && c->key.empty() && c->Value.empty()) continue;
    any = true;
    if (formatted) {
      out += first ? "\r\n" : ",\r\n";
      out.append(static_cast<size_t>(level + 1) * 4, ' ');
    } else if (!first) {
      out.push_back(',');
    }
    // Cleared only once a node is really written, so a skipped leading node leaves no stray comma.
    first = false;
    if (!c->key.empty()) {
      out += jsonQuote(c->key);
      out.push_back(':');
    }
    appendNodeText(out, c, level + 1, formatted);
  }
  // Without members no line break is added, so an empty object stays "{}" in formatted output too.
  if (formatted && any) {
    out += "\r\n";
    out.append(static_cast<size_t>(level) * 4, ' ');
  }
}

void appendNodeText(std::string& out, const TJsValueUnit* node, int32_t level, bool formatted) {
  // Writing null in place of a branch that is too deep bounds the recursion and still leaves a
  // complete value after the key.
  if (node == nullptr || level > kMaxWriteLevel) {
    out += "null";
    return;
  }
  switch (node->model) {
    case jvm_object:
      out.push_back('{');
      appendMembers(out, node, level, formatted, false);
      out.push_back('}');
      break;
    case jvm_array:
      out.push_back('[');
      appendMembers(out, node, level, formatted, true);
      out.push_back(']');
      break;
    // The root has no braces of its own; its text is a bare member list, the form parse accepts.
    case jvm_root:
      appendMembers(out, node, level, formatted, false);
      break;
    default:
      out += jsonScalarText(node->Value);
  }
}
}  // namespace

std::string jsonMembersText(const TJsValueUnit* node, int32_t level, bool formatted, bool isArray) {
  std::string out;
  if (node == nullptr) return out;
  TScriptStoreGuard g;
  appendMembers(out, node, level, formatted, isArray);
  return out;
}

std::string jsonNodeText(const TJsValueUnit* node, int32_t level, bool formatted) {
  std::string out;
  TScriptStoreGuard g;
  appendNodeText(out, node, level, formatted);
  return out;
}

std::string jsonNodeTextWithKey(const TJsValueUnit* node, int32_t level, bool formatted) {
  // Held across key and value so both come from the same state; jsonNodeText takes the lock again,
  // which nests.
  TScriptStoreGuard g;
  if (node != nullptr && !node->key.empty() && node->model != jvm_root)
    return jsonQuote(node->key) + ":" + jsonNodeText(node, level, formatted);
  return jsonNodeText(node, level, formatted);
}

std::string TJsValueUnit::asString(int32_t level) const { return jsonNodeTextWithKey(this, level, false); }
std::string TJsValueUnit::asStringFormat(int32_t level) const { return jsonNodeTextWithKey(this, level, true); }

// ---- value handles ----

namespace {
// Three bytes: the hex escape ends before H, which is no hex digit. The literal 3 in
// isScriptHandleText and parseScriptHandleText is this length and must change with it.
const std::string kHandlePrefix = "#\x01H";

struct TScriptHandleTable {
  // Slots below top are in use; those above keep old contents until they are overwritten.
  int32_t top = 0;
  std::vector<TScriptHandleSlot> slots;
};

// Owned by the thread: freed when it ends, never by probing thread ids.
thread_local std::unique_ptr<TScriptHandleTable> handleTable;
// Lives outside the table, so purging does not restart the count and an old text does not match a
// slot of the new table.
thread_local uint32_t handleTicket = 0;
thread_local int32_t handleModeDepth = 0;
thread_local int32_t keepHandleDepth = 0;
}  // namespace

bool isScriptHandleText(std::string_view text) { return text.size() > 3 && jsStartsWith(text, kHandlePrefix); }

// The first handle on a thread ends in "0:1", the next in "1:2": slot, then ticket. The slot
// records the node without owning it. An invalid node gives an empty text.
std::string newScriptHandle(PTJsValueUnit node) {
  if (!isValidJsValueUnit(node)) return {};
  if (!handleTable) handleTable = std::make_unique<TScriptHandleTable>();
  TScriptHandleTable& t = *handleTable;
  if (static_cast<size_t>(t.top) >= t.slots.size()) t.slots.resize(static_cast<size_t>(t.top) + 32);
  // Wraps to 1 and not 0, because parseScriptHandleText accepts only tickets above 0.
  handleTicket = handleTicket == 0xFFFFFFFFu ? 1u : handleTicket + 1;
  TScriptHandleSlot& s = t.slots[static_cast<size_t>(t.top)];
  s.node = node;
  {
    TScriptStoreGuard g;
    s.nodeGen = node->generation;
  }
  s.ticket = handleTicket;
  const int32_t idx = t.top++;
  return kHandlePrefix + std::to_string(idx) + ":" + std::to_string(handleTicket);
}

// The outputs count only on true: a body of "3:x" sets index to 3 and still returns false.
bool parseScriptHandleText(std::string_view text, int32_t& index, int64_t& ticket) {
  index = -1;
  ticket = -1;
  if (!isScriptHandleText(text)) return false;
  const std::string_view body = text.substr(3);
  const size_t colon = body.find(':');
  if (colon == std::string_view::npos || colon < 1) return false;
  index = TextToInt32Def(body.substr(0, colon), -1);
  ticket = TextToInt64Def(body.substr(colon + 1), -1);
  return index >= 0 && ticket > 0;
}

// The ticket catches a reused slot: after "0:1" is released, the next handle may be "0:2", and the
// old text no longer matches. The generation catches a node that was given back and reused. The
// lock is let go before returning, so a caller that goes on to read the node must hold it around
// the call.
bool resolveScriptHandle(std::string_view text, PTJsValueUnit& node) {
  node = nullptr;
  int32_t index;
  int64_t ticket;
  if (!parseScriptHandleText(text, index, ticket)) {
    logError("句柄格式无效");
    return false;
  }
  if (!handleTable || index >= handleTable->top) {
    logError("句柄已失效 idx=" + std::to_string(index));
    return false;
  }
  const TScriptHandleSlot& s = handleTable->slots[static_cast<size_t>(index)];
  if (s.ticket != static_cast<uint32_t>(ticket)) {
    logError("句柄世代不符 idx=" + std::to_string(index));
    return false;
  }
  bool live;
  {
    TScriptStoreGuard g;
    live = isValidJsValueUnit(s.node) && s.node->generation == s.nodeGen;
  }
  if (!live) {
    logError("句柄节点已还池 idx=" + std::to_string(index));
    return false;
  }
  node = s.node;
  return true;
}

std::string scriptHandleToText(std::string_view text) {
  if (!isScriptHandleText(text)) return std::string(text);
  TScriptStoreGuard g;  // the node must not go back between resolving and writing
  PTJsValueUnit node;
  // A handle that no longer resolves is returned as its own text, just like ordinary text.
  if (!resolveScriptHandle(text, node)) return std::string(text);
  return jsonNodeText(node, 0, false);
}

// False means either ordinary text or a handle that did not resolve; in both cases the node is
// left untouched.
bool assignFromScriptHandle(PTJsValueUnit node, std::string_view text) {
  if (!isScriptHandleText(text)) return false;
  TScriptStoreGuard g;
  if (!isValidJsValueUnit(node)) return false;
  PTJsValueUnit src;
  if (!resolveScriptHandle(text, src)) return false;
  // Clearing the node first would destroy the content about to be copied.
  if (src == node) return true;
  // The target keeps its own name: assigning a handle of b to a copies b's content under the key
  // a.
  std::string key = node->key;
  node->clear();
  node->copyFrom(*src, false);
  node->key = std::move(key);
  return true;
}

bool scriptHandleArrayItem(std::string_view text, int32_t index, std::string& value) {
  value.clear();
  TScriptStoreGuard g;
  PTJsValueUnit node;
  if (!isScriptHandleText(text) || !resolveScriptHandle(text, node) || node->model != jvm_array) return false;
  if (index < 0 || index >= static_cast<int32_t>(node->data.size())) return false;
  // Reads the element's own Value only, not its children. One pair of outer quotes is removed;
  // escapes inside stay as they are.
  const std::string& v = node->data[static_cast<size_t>(index)]->Value;
  value = v.size() >= 2 && v.front() == '"' && v.back() == '"' ? v.substr(1, v.size() - 2) : v;
  return true;
}

// An empty array gives true with count 0; false with 0 means there is no array behind the text.
bool scriptHandleArrayLength(std::string_view text, int32_t& count) {
  count = 0;
  TScriptStoreGuard g;
  PTJsValueUnit node;
  if (!isScriptHandleText(text) || !resolveScriptHandle(text, node) || node->model != jvm_array) return false;
  count = static_cast<int32_t>(node->data.size());
  return true;
}

int32_t scriptHandleMark() { return handleTable ? handleTable->top : 0; }

// With mark 2 and top 5, slots 2 to 4 are released. A mark above top changes nothing, since
// raising top would bring released slots back; a negative mark releases all.
void releaseScriptHandlesTo(int32_t mark) {
  if (!handleTable) return;
  if (mark < 0) mark = 0;
  if (mark < handleTable->top) handleTable->top = mark;
}

void enterScriptHandleMode() { ++handleModeDepth; }
void leaveScriptHandleMode() {
  // An unmatched leave is ignored; a negative depth would swallow the next enter.
  if (handleModeDepth > 0) --handleModeDepth;
}
bool inScriptHandleMode() { return handleModeDepth > 0; }
void enterKeepHandleMode() { ++keepHandleDepth; }
void leaveKeepHandleMode() {
  if (keepHandleDepth > 0) --keepHandleDepth;
}
bool inKeepHandleMode() { return keepHandleDepth > 0; }

// Handles made earlier on this thread stop resolving; the next newScriptHandle builds a fresh
// table from slot 0.
void purgeScriptHandleTables() { handleTable.reset(); }

// The next handle gets the following number: after setting 41 it is 42, after 0xFFFFFFFF it is 1.
void setScriptHandleTicketForTest(uint32_t ticket) { handleTicket = ticket; }
