/*
 * Keeps one process-wide table of callbacks and forwards the interpreter's requests through it.
 * Where an entry is empty, the answer is a fixed default, the function's params or the page's own
 * virtual call. The partial installers overwrite just their own entries, so they can run in turn,
 * while installScriptHooks replaces the whole table and would wipe what they set earlier.
 */
#include "script/script_hooks.h"

#include <utility>

#include "script/script_records.h"

namespace {
TScriptHooks& hooks() {
  static TScriptHooks h;
  return h;
}
}  // namespace

void installScriptHooks(TScriptHooks h) { hooks() = std::move(h); }

void installScriptFrameHooks(const TScriptHooks& h) {
  hooks().currentFrameVars = h.currentFrameVars;
  hooks().isJs2Context = h.isJs2Context;
  hooks().resolveIntValue = h.resolveIntValue;
  hooks().scriptVarLogSample = h.scriptVarLogSample;
}

void installScriptPageHooks(const TScriptHooks& h) {
  hooks().curHtml = h.curHtml;
  hooks().consoleLog = h.consoleLog;
}

void installScriptVarHooks(const TScriptHooks& h) {
  hooks().readVar = h.readVar;
  hooks().takeVar = h.takeVar;
}

std::shared_ptr<TScriptPage> scriptCurHtml() { return hooks().curHtml ? hooks().curHtml() : nullptr; }

void scriptConsoleLog(const std::string& text) {
  if (hooks().consoleLog) hooks().consoleLog(text);
}

TJsValue* scriptFrameVars(TFunction* func) {
  if (func == nullptr) return nullptr;
  if (hooks().currentFrameVars) {
    // A null from the hook also falls through to params, so a non-null func always yields a store.
    if (TJsValue* v = hooks().currentFrameVars(func)) return v;
  }
  return &func->params;
}

bool scriptIsJs2Context() { return hooks().isJs2Context ? hooks().isJs2Context() : false; }

bool scriptResolveIntValue(const std::string& text, int32_t& value) {
  value = 0;
  return hooks().resolveIntValue ? hooks().resolveIntValue(text, value) : false;
}

bool scriptVarLogSampled() { return hooks().scriptVarLogSample ? hooks().scriptVarLogSample() : false; }

bool scriptGetVar(TScriptPage& page, TFunction* func, const std::string& name, std::string& value, std::string& json,
                  bool& jsonIsValue) {
  json.clear();
  if (hooks().readVar) {
    // 1 means resolved, 0 unresolved, and a negative result leaves the answer to the page. With 0
    // the page is not asked, and jsonIsValue is still true.
    const int found = hooks().readVar(page, func, name, &value);
    jsonIsValue = found >= 0;
    if (found >= 0) return found == 1;
  }
  jsonIsValue = false;
  return page.getHtmlValValue(func, name, value, json);
}

bool scriptVarExists(TScriptPage& page, TFunction* func, const std::string& name) {
  if (hooks().readVar) {
    const int found = hooks().readVar(page, func, name, nullptr);
    if (found >= 0) return found == 1;
  }
  return page.getHtmlValValue(func, name);
}

bool scriptTakeVar(TScriptPage& page, TFunction* func, const std::string& name, std::string& text) {
  if (hooks().takeVar) {
    // A negative result must leave text intact, since the same string then goes to
    // setHtmlValValue.
    const int written = hooks().takeVar(page, func, name, text);
    if (written >= 0) return written == 1;
  }
  return page.setHtmlValValue(func, name, text);
}
