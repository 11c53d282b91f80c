#pragma once
// Plain records of compiled page script: statement classes, the built-in ids and
// the function and statement records the page engine fills and pools.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/vek_array.h"
#include "script/js_value.h"

enum TCodeClassify : uint8_t {
  cc_none = 0,
  cc_var = 1,
  cc_if = 2,
  cc_for = 3,
  cc_while = 4,
  cc_switch = 5,
  cc_do = 6,
  cc_try = 7,
  cc_throw = 8,
  cc_case = 9,
  cc_assigned = 10,
  cc_break = 11,
  cc_continue = 12,
  cc_return = 13,
  cc_call = 14,
  cc_end = 15
};

struct TKeyValue {
  std::string key;
  std::string value;
};

struct TJSCode {
  TCodeClassify codeclassify = cc_none;
  std::string text;
};
using PTJSCode = TJSCode*;

// One compiled function. `inparamVal` and `list` are initialised by the constructor
// and finalised by the destructor; the page model's pools reset it with its own
// clearFunction.
struct TFunction {
  std::string name;
  TVekArray<TKeyValue> inparamVal;
  TJsValue params;
  TVekArray<PTJSCode> list;
  bool js2 = false;
  // The statement interpreter's reading of `list` (block spans), made on first run. Whoever
  // empties or refills `list` drops it with dropRunPlan; a plan made while lines were still
  // being appended is recognised by its line count.
  std::mutex runPlanLock;
  std::shared_ptr<const void> runPlan;  // under runPlanLock
  void dropRunPlan();

  TFunction();
  ~TFunction();
  TFunction(const TFunction&) = delete;
  TFunction& operator=(const TFunction&) = delete;
};
using PTFunction = TFunction*;
