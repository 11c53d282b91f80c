/*
 * Gives the engine one set of replaceable functions and thin calls over them. A call first tries
 * the installed hook. Without one, page-file calls go to the web file store, style changes and
 * script callbacks go to the page model's routes, and the rest return a neutral value or do
 * nothing. All of them read the same unlocked object, so hooks must be in place before other
 * threads call in.
 */
#include "page/engine/engine_hooks.h"

#include "net/web_file_info.h"
#include "page/model/page_callback.h"
#include "page/model/page_hooks.h"

// The object is created on first use, so other static initialisers may call this whatever their
// order.
TPageEngineHooks& PageEngineHooks() {
  static TPageEngineHooks hooks;
  return hooks;
}

// The object is emptied in place, so references to it stay valid. The helpers call hooks through
// references, however, and a reset during a call would destroy the running function.
void ResetPageEngineHooks() { PageEngineHooks() = TPageEngineHooks(); }

std::shared_ptr<TWebHtml> engineCurHtml() {
  const auto& h = PageEngineHooks().host;
  return h.CurHtml ? h.CurHtml() : nullptr;
}

bool engineHtmlIsLoading() {
  const auto& h = PageEngineHooks().host;
  return h.htmlIsLoading && h.htmlIsLoading();
}

void engineClearHtmlLoading() {
  if (const auto& clear = PageEngineHooks().host.clearHtmlLoading) clear();
}

bool engineOpenHtml(const std::string& name, uint8_t kind, std::function<void(const std::string& code)> callback) {
  // Only one of the two paths runs, so each may move the callback. Without a hook or a store the
  // result is false and the callback is never called.
  if (const auto& open = PageEngineHooks().pageFiles.openHtml) return open(name, kind, std::move(callback));
  const std::shared_ptr<TWebFileInfo> store = getWebFileInfo();
  return store && store->openHtml(name, kind, std::move(callback));
}

uint8_t engineOpeningModel() {
  if (const auto& model = PageEngineHooks().pageFiles.openingModel) return model();
  const std::shared_ptr<TWebFileInfo> store = getWebFileInfo();
  // Without a store the answer is 0, the same value as a normal opening.
  return store ? store->openingModel() : 0;
}

std::string engineOpeningName() {
  if (const auto& name = PageEngineHooks().pageFiles.openingName) return name();
  const std::shared_ptr<TWebFileInfo> store = getWebFileInfo();
  return store ? store->openingName() : std::string();
}

void engineSetOpeningModel(uint8_t model) {
  if (const auto& set = PageEngineHooks().pageFiles.setOpeningModel) return set(model);
  if (const std::shared_ptr<TWebFileInfo> store = getWebFileInfo()) store->setOpeningModel(model);
}

void enginePostStyleChange(const std::string& domID, const std::string& key, const std::string& value,
                           TSytleChangeLinkMode mode, const std::string& logText) {
  if (const auto& add = PageEngineHooks().host.addOneStyleChangeNodeByDomID)
    add(domID, key, value, mode, logText);
  else
    pageHostPostStyleChange(domID, key, value, mode, logText);
}

void enginePostStyleChangeByVclID(const std::string& vclID, const std::string& key, const std::string& value,
                                  TSytleChangeLinkMode mode, const std::string& logText) {
  if (const auto& add = PageEngineHooks().input.addOneStyleChangeNodeByVclID) {
    add(vclID, key, value, mode, logText);
    return;
  }
  // The fallback command carries the region id in VclID and no element id; logText reaches only
  // the hook.
  TSytleChangeLink command;
  command.mode = mode;
  command.VclID = vclID;
  command.key = key;
  command.value = value;
  pageHostPostStyleChange(command);
}

bool engineIsListShownInPicker(const std::string& listKey) {
  // This hook sits with the page model's picker hooks, so ResetPageEngineHooks does not clear it.
  const auto& shown = g_pageModelHooks.picker.isListShownInPicker;
  return shown && shown(listKey);
}

void engineEditChanged(const std::string& value) {
  if (const auto& changed = PageEngineHooks().host.editChanged) changed(value);
}

void enginePostStyleChangeLink(const TSytleChangeLink& command) {
  if (const auto& add = PageEngineHooks().host.addOneStyleChangeNode)
    add(command);
  else
    pageHostPostStyleChange(command);
}

void engineCallJavaScript(const std::string& ev, const std::vector<std::string>& params) {
  if (const auto& call = PageEngineHooks().host.callJavaScript)
    call(ev, params);
  else
    callJavaScript(ev, params);
}

void engineDraw(const TPageLayerDrawer& drawer, TWebHtml& page, TDom* dom, QImage* bmp, QPainter* canvas,
                float offsetX, float offsetY) {
  if (drawer) drawer(page, dom, bmp, canvas, offsetX, offsetY);
}
