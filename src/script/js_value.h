#pragma once
// TJsValue: a script value store, a tree of pooled value nodes under a root (model 99)
// whose children are the variables. Paths are dotted, one optional "[index]" per step;
// names compare lower-cased and trimmed.
//
// Locking: every store shares one process-wide re-entrant lock, taken through the
// access pair (lockForBind / unlockForBind, and inside every operation). One lock,
// because copies and value handles cross stores. A thread may nest the pair freely; an
// unmatched release does nothing. Lock order: this lock before the node free list's.
// No operation calls OnBindDirty, a script or a hook while holding it.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "script/js_value_unit.h"

using TJsBindDirtyProc = std::function<void(const std::string& path)>;

class TJsValue {
 public:
  TJsValue();
  virtual ~TJsValue();
  TJsValue(const TJsValue&) = delete;
  TJsValue& operator=(const TJsValue&) = delete;

  PTJsValueUnit FRoot = nullptr;
  TJsBindDirtyProc OnBindDirty;  // set by the owning page; called with the path as passed

  void clear();
  PTJsValueUnit getPTJsValueUnit(std::string_view val, PTJsValueUnit jv, bool addNew, bool NotcheckModel);
  bool valIsExist(std::string_view val);
  std::string getStringValue(std::string_view val, PTJsValueUnit jv = nullptr);
  bool getBooleanValue(std::string_view val, PTJsValueUnit jv = nullptr);
  int32_t getIntegerValue(std::string_view val, PTJsValueUnit jv = nullptr);
  // Plain nodes: the value as stored; objects and arrays: a value handle in handle
  // mode, else compact JSON without the key. False (both outs empty) when missing.
  bool CheckValAndGetStringValue(std::string_view val, PTJsValueUnit jv, std::string& valname, std::string& value);
  // The same text once, into `text`; null `text`: only whether it resolves (a value handle is
  // made all the same).
  bool CheckValAndGetText(std::string_view val, PTJsValueUnit jv, std::string* text);
  void setStringValue(std::string_view val, std::string_view value, PTJsValueUnit jv = nullptr, bool iswatch = false);
  // Raises TJsValueError when the member exists and is not an array.
  void arrayPush(std::string_view val, std::string_view value, PTJsValueUnit jv = nullptr);
  void arrayPush(std::string_view val, PTJsValueUnit value, PTJsValueUnit jv = nullptr);  // does nothing
  int32_t arrayLength(std::string_view val, PTJsValueUnit jv = nullptr);
  void deleteItem(std::string_view val, std::string_view key, std::string_view value);
  void addKeyValue(PTJsValueUnit jv, std::string_view key, std::string_view value);
  void lockForBind(bool aWrite);
  void unlockForBind();
  std::string asstring();
  // Object members text (without the braces) into a node (null = root).
  void parse(PTJsValueUnit parentNode, std::string_view code, bool iswatch);
  // "var a=1, b=2;" and "a: 5" forms; the outcome of the last item.
  bool varCodeParse(std::string_view code, PTJsValueUnit jv = nullptr);
};

class TJsValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// 1 object text, 2 array text, 0 otherwise (quotes toggle, no escapes).
int jsonShape(std::string_view text);
bool hasJsonShape(std::string_view text, char open, char close);
void setJsArrayValue(PTJsValueUnit node, std::string_view arrayName, int32_t index, std::string_view key,
                     std::string_view value);
void setJsArrayValueByKey(PTJsValueUnit node, std::string_view arrayName, std::string_view findKey,
                          std::string_view findValue, std::string_view key, std::string_view value);
