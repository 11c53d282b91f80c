#include "page/engine/engine_install.h"

#include "cache/cache_hooks.h"
#include "net/net_hooks.h"
#include "page/engine/commands/input_editing.h"
#include "page/engine/draw/element_draw.h"
#include "page/engine/draw/overlay_layers.h"
#include "page/engine/commands/class_styles.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/list_manager.h"
#include "page/engine/script/js_calls.h"
#include "page/engine/script/js_vars.h"
#include "page/engine/server_calls.h"
#include "page/engine/web_html.h"

void installPageEngineHooks() {
  NetHooks().applyServerCallUseJs = [](const std::string& name, const std::vector<std::string>& args) {
    applyServerCallUseJs(name, args);
  };
  // A downloaded resource the current page may show.
  NetHooks().redrawCurrentPage = [] { updateCurrentPage(scm_none); };
  TCachePageHooks pages = cachePageHooks();
  // The host keeps its pages alive while they are current; the pointer serves one call.
  pages.CurHtml = []() -> TCachePage* {
    const std::shared_ptr<TWebHtml> page = engineCurHtml();
    return page ? page->cachePage() : nullptr;
  };
  setCachePageHooks(pages);
  installDisplayListHooks();
  installInputEditingHooks();
  installPageScriptHooks();
  installClassStyleHooks();
  // The element drawers (lists, timelines, pictures, QR codes, charts, div text), then the
  // layers over the page (pop-box frame, alert, progress, hint, inspector, toasts, upload box).
  installElementDrawers();
  installOverlayLayerDrawers();
  NetHooks().callPageFunction = [](const std::string& name, const std::vector<std::string>& args) {
    const std::shared_ptr<TWebHtml> page = engineCurHtml();
    if (!page) return false;
    TWebHtml::TRunPin pin(*page);
    PTFunction fun = page->getOneFunction(name);
    if (!fun) return false;
    callJavaScriptFunction(*page, fun, args);
    return true;
  };
  NetHooks().getHtmlValValue = [](const std::string& key, std::string& value) {
    value.clear();
    const std::shared_ptr<TWebHtml> page = engineCurHtml();
    std::string val;
    return page && getHtmlValValue(*page, nullptr, key, val, value);
  };
}

void updateCurrentPage(TSytleChangeLinkMode mode) {
  if (const std::shared_ptr<TWebHtml> page = engineCurHtml()) page->UpdateCurHtml(mode);
}
