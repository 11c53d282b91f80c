/*
 * Connects two shared hook tables, the binding's setters and the page engine's commands, to the
 * SCM handlers and the overlay input editor. Installing overwrites the slots in place, and the
 * reset undoes it. A slot added to the install therefore needs its counterpart in the reset.
 */
#include "page/host/host_wiring.h"

#include "page/engine/commands/input_editing.h"
#include "page/engine/commands/list_commands.h"
#include "page/engine/commands/style_handlers.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "page/host/binding/bind_seams.h"
#include "page/host/input/picker.h"
#include "page/host/markup/markup_parse.h"
#include "page/model/dom.h"
#include "page/model/page_hooks.h"

void installHostWiringHooks() {
  TBindSetters& s = BindSetters();
  s.setDomStyleOnDom = [](TWebHtml& page, TDom* dom, const std::string& key, const std::string& value,
                          std::string& accountDomID) { return SCMSetDomStyleOnDom(page, dom, key, value, accountDomID); };
  s.setInputValue = [](TWebHtml& page, const std::string& domID, const std::string& value) {
    // The handler requires this out-parameter, but the setter has no way to return it, so the
    // result is dropped.
    bool showOrHideClearIco = false;
    SCMSetInputValue(page, domID, value, showOrHideClearIco);
  };
  s.setHtmlText = [](TWebHtml& page, const std::string& domID, const std::string& value) {
    SCMsetHtmlText(page, domID, value);
  };
  installBindMountHooks();

  TPageEngineHooks& e = PageEngineHooks();
  e.commands.focusInputEditor = [](TWebHtml& page, TDom& dom) {
    // The edit still running loses focus before the editor opens for the new element.
    pageOverlayLoseFocus(pageOverlayRunningEdit());
    openInputEditor(page, dom.base);
    setVclEditModel(page, dom.base.ID);
  };
}

void resetHostWiringHooks() {
  ResetBindSetters();
  resetMarkupBindHooks();
  TPageEngineHooks& e = PageEngineHooks();
  // Clears just the slot set above, because the same table also carries hooks not installed here,
  // such as input.EditHide.
  e.commands.focusInputEditor = nullptr;
}
