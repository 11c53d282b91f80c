// The host's side of the hooks that subsystems built before it declared. Every hook reaches
// the host through g_html, so it answers "no host" before the constructor ends and after
// the destructor begins; the hooks themselves are installed before the first thread starts
// and reset after the last one stopped.
#include "cache/cache_hooks.h"
#include "cache/settings.h"
#include "cache/views/cash_data_views.h"
#include "net/net_hooks.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "page/host/host_wiring.h"
#include "page/host/html_host.h"
#include "page/host/input/picker.h"
#include "page/host/input/dom_edit.h"
#include "page/host/input/host_input.h"
#include "page/model/page_callback.h"
#include "page/model/page_hooks.h"
#include "platform/page_surface.h"
#include "script/script_hooks.h"

namespace {

// Read again at each hook call. The lambdas below capture nothing, so no installed hook holds a
// pointer to a host that has gone.
THtml* host() { return g_html.load(); }

// Hands out shared ownership, so a caller that keeps the result can work on the page even if the
// host switches to another one meanwhile. Null means no host or no current page.
std::shared_ptr<TWebHtml> curHtml() {
  THtml* h = host();
  return h ? h->CurHtml() : nullptr;
}

std::shared_ptr<TWebHtml> curMainHtml() {
  THtml* h = host();
  return h ? h->CurMainHtml() : nullptr;
}

// The kind arrives as a plain number from the engine, so both ends are checked: 0 to hbt_max are
// valid, while -1 or hbt_max + 1 give null. The result points into the host's own bitmap list and
// must not outlive the host.
TCanvasBmp* workBitmap(int32_t kind) {
  THtml* h = host();
  return h && kind >= 0 && kind <= hbt_max ? &h->BmpList(THtmlBmpType(kind)) : nullptr;
}

}  // namespace

// Fills the hook tables of the model, script, net, cache and engine layers. The model, net and
// engine tables are changed in place through references, while the script and cache tables are
// built locally and take effect only when handed over. An entry added here needs its counterpart
// in resetHooks.
void THtml::installHooks() {
  TPageModelHooks& m = g_pageModelHooks;
  m.hostExists = [] { return host() != nullptr; };
  // The page is returned as the model's base type but still shares ownership with the TWebHtml
  // pointer it came from.
  m.CurHtml = []() -> std::shared_ptr<TPageModelPage> { return curHtml(); };
  m.CurMainHtml = []() -> std::shared_ptr<TPageModelPage> { return curMainHtml(); };
  // Without a host the size is 0, so callers that divide by it must test first.
  m.surfaceWidth = [] { return host() ? host()->width() : 0.0f; };
  m.surfaceHeight = [] { return host() ? host()->height() : 0.0f; };
  // Parameters and callback are taken by value and moved on. Without a host the event is dropped
  // and its callback is not called.
  m.addOneJsEvent = [](TFunctionSystemName id, std::vector<std::string> param, TJsEventCallback callback,
                       int32_t aliveTime) {
    if (THtml* h = host()) h->addOneJsEvent(id, std::move(param), std::move(callback), aliveTime);
  };
  m.addOneStyleChangeNode = [](const TSytleChangeLink& command) {
    if (THtml* h = host()) h->addOneStyleChangeNode(command);
  };
  m.addOneStyleChangeNodeByDomID = [](const std::string& domID, const std::string& key, const std::string& value,
                                      TSytleChangeLinkMode mode, const std::string& logText) {
    if (THtml* h = host()) h->addOneStyleChangeNodeByDomID(domID, key, value, mode, logText);
  };
  m.setSurfaceCursor = [](TCursor cursor) {
    if (THtml* h = host()) h->setSurfaceCursor(cursor);
  };
  m.surfaceCursor = [] { return host() ? host()->surfaceCursor() : TCursor(0); };
  m.FMouseX = [] { return host() ? host()->FMouseX.load() : 0.0f; };
  m.FMouseY = [] { return host() ? host()->FMouseY.load() : 0.0f; };
  // Needs no host and changes the text in place through the reference.
  m.replaceConfigPlaceholders = [](std::string& text) { replaceConfigPlaceholders(text); };
  m.getHtmlByWorkName = [](const std::string& workName) -> std::shared_ptr<TPageModelPage> {
    THtml* h = host();
    return h ? h->getHtmlByWorkName(workName) : nullptr;
  };
  m.getUrlParamsValue = [](const std::string& key, const std::string& def) {
    // Without a host the caller's default comes back, the same answer it would supply for itself.
    return host() ? host()->getUrlParamsValue(key, def) : def;
  };
  m.getInputDataByID = [](const std::string& domID) {
    return host() ? host()->getInputDataByID(domID) : std::string();
  };
  m.showAlert = [](const std::string& text, const std::string& ico, int32_t timeout, const std::string& buttonOkText,
                   const std::string& buttonCancelClick, bool autoBoxSize, const std::string& title) {
    if (THtml* h = host()) h->showAlert(text, ico, timeout, buttonOkText, buttonCancelClick, autoBoxSize, title);
  };
  // A hook of its own, because a std::function entry cannot be overloaded: it reaches the host
  // overload that takes extra between value and mode.
  m.addOneStyleChangeNodeByDomIDExtra = [](const std::string& domID, const std::string& key, const std::string& value,
                                           const std::string& extra, TSytleChangeLinkMode mode,
                                           const std::string& logText) {
    if (THtml* h = host()) h->addOneStyleChangeNodeByDomID(domID, key, value, extra, mode, logText);
  };

  // Collected in a local table and installed in one piece; entries not set here keep their
  // defaults.
  TScriptHooks s;
  s.curHtml = []() -> std::shared_ptr<TScriptPage> { return curHtml(); };
  s.consoleLog = [](const std::string& text) {
    if (THtml* h = host()) h->consoleLog(text);
  };
  installScriptPageHooks(s);

  TNetHooks& n = NetHooks();
  // Asks for a page, not just a host: a host without a current page answers false.
  n.hasCurrentPage = [] { return curHtml() != nullptr; };
  n.endHtmlLoading = [] {
    if (THtml* h = host()) h->setHtmlIsLoading(false);
  };

  setCacheConsoleLogHook([](std::string_view text, uint32_t argb) {
    // The view is copied into a string because it refers to the caller's text, which need not
    // exist after the call.
    if (THtml* h = host()) h->consoleLog(std::string(text), argb);
  });
  // Starts from a copy of the installed table, so entries not assigned below keep what was there.
  // The assignments change only the copy until setCachePageHooks puts it back.
  TCachePageHooks pages = cachePageHooks();
  // The page stays alive while it is current; the pointer serves one call.
  pages.CurHtml = []() -> TCachePage* {
    // This local reference ends on return, so the raw pointer relies on the host still holding the
    // page.
    const auto page = curHtml();
    return page ? page->cachePage() : nullptr;
  };
  pages.CurMainHtml = []() -> TCachePage* {
    const auto page = curMainHtml();
    return page ? page->cachePage() : nullptr;
  };
  // The cache side passes the mode as a bare uint8_t; its numbers must stay equal to those of
  // TSytleChangeLinkMode.
  pages.addOneStyleChangeNodeByDomID = [](const std::string& domId, const std::string& key, const std::string& value,
                                          uint8_t mode, const std::string& logText) {
    if (THtml* h = host()) h->addOneStyleChangeNodeByDomID(domId, key, value, TSytleChangeLinkMode(mode), logText);
  };
  pages.addOneJsEvent = [](int32_t function, const std::string& param, int32_t ttlMs) {
    THtml* h = host();
    if (!h) return;
    std::vector<std::string> params;
    // The cache side has a single text parameter where the host takes a list: "12" becomes a list
    // of one, and an empty text becomes an empty list, not a list with one empty string. A
    // deliberately empty argument therefore cannot be passed this way.
    if (!param.empty()) params.push_back(param);
    // The null callback means the cache side gets no result back from the script.
    h->addOneJsEvent(TFunctionSystemName(function), std::move(params), nullptr, ttlMs);
  };
  // An empty text can mean no host, no such key or an empty stored value; keyExistInStorage is the
  // way to tell whether the key is there.
  pages.getStorage = [](const std::string& key) { return host() ? host()->getStorage(key) : std::string(); };
  pages.keyExistInStorage = [](const std::string& key) { return host() && host()->keyExistInStorage(key); };
  pages.setStorage = [](const std::string& key, const std::string& value, bool saveToLocal) {
    if (THtml* h = host()) h->setStorage(key, value, saveToLocal);
  };
  pages.toast = [](const std::string& text, uint8_t classify, int32_t timeoutSeconds) {
    if (THtml* h = host()) h->AddOneToast(text, classify, timeoutSeconds);
  };
  setCachePageHooks(pages);
  // Installed apart from the cache table, and it does not test for a host.
  setCachePageCallHook([](const std::string& name, const std::vector<std::string>& args) { callJavaScript(name, args); });

  TPageEngineHooks& e = PageEngineHooks();
  e.host.CurHtml = [] { return curHtml(); };
  // False without a host, so nothing waits for a load that cannot end.
  e.host.htmlIsLoading = [] { return host() && host()->htmlIsLoading(); };
  e.host.clearHtmlLoading = [] {
    if (THtml* h = host()) h->setHtmlIsLoading(false);
  };
  e.host.keepCheckJsValAndReUpdateHtmlCallBack = [](std::function<void(const std::string&)> callback) {
    // Without a host the callback is destroyed without being called, so a caller must not depend
    // on it to finish its work.
    if (THtml* h = host()) h->keepCheckJsValAndReUpdateHtmlCallBack(std::move(callback));
  };
  e.host.addOneStyleChangeNodeByDomID = [](const std::string& domID, const std::string& key, const std::string& value,
                                            TSytleChangeLinkMode mode, const std::string& logText) {
    if (THtml* h = host()) h->addOneStyleChangeNodeByDomID(domID, key, value, mode, logText);
  };
  e.host.ensureMainBackdropFromShow = [] {
    if (THtml* h = host()) h->ensureMainBackdropFromShow();
  };
  e.host.invalidateMainBackdrop = [] {
    if (THtml* h = host()) h->invalidateMainBackdrop();
  };
  e.commands.getStorage = [](const std::string& key) { return host() ? host()->getStorage(key) : std::string(); };
  e.cache.noteNewBookCreated = [](int32_t shop, uint16_t year) {
    // Goes to the cache views and not to the host, so it has its own null test; without views the
    // notice is dropped.
    if (TCashDataViews* views = g_cashDataViews.load()) views->noteNewBookCreated(shop, year);
  };
  // The slot keeps ownership of the image. The pointer is null for a kind out of range and becomes
  // invalid once the host frees or replaces that bitmap.
  e.hostBitmaps.bmpList = [](int32_t kind) -> QImage* {
    TCanvasBmp* slot = workBitmap(kind);
    return slot ? slot->bmp.get() : nullptr;
  };
  e.hostBitmaps.needRedraw = [](int32_t kind) {
    const TCanvasBmp* slot = workBitmap(kind);
    // A kind out of range reads as "no redraw needed", and the setter below ignores it in the same
    // way.
    return slot && slot->needRedraw;
  };
  e.hostBitmaps.setNeedRedraw = [](int32_t kind, bool needRedraw) {
    if (TCanvasBmp* slot = workBitmap(kind)) slot->needRedraw = needRedraw;
  };
  // Surface input routing and the page click actions the dispatch reaches by hook.
  m.addMouseOverAction = [](const TDom& dom, TDomMouseOverStaus mouse_move) {
    if (THtml* h = host()) h->addMouseOverAction(dom, mouse_move);
  };
  // The host has one overloaded addMouseOverAction for elements and controls; the model needs two
  // names for it. This form also takes the control the pointer was on before.
  m.addMouseOverActionVcl = [](const THtmlVcl& vcl, TDomMouseOverStaus mouse_move, const THtmlVcl& oldVcl) {
    if (THtml* h = host()) h->addMouseOverAction(vcl, mouse_move, oldVcl);
  };
  // The input hooks act on the page they are given, not on the current page, so they need neither
  // a host nor a current-page look-up.
  e.input.selfAlertClickEvent = [](TWebHtml& page, const std::string& vclID) { page.selfAlertClickEvent(vclID); };
  e.input.selfChildPopBoxCloseClick = [](TWebHtml& page) { page.selfChildPopBoxCloseClick(); };
  e.input.selfInputButtonClickEvent = [](TWebHtml& page, const std::string& vclID) {
    // The names differ on the two sides here and in the combobox hook below: the hook's ClickEvent
    // ends in a page method without that suffix.
    page.selfInputIcoButtonClick(vclID);
  };
  e.input.selfInputIcoItemClickEvent = [](TWebHtml& page, const std::string& vclID) {
    page.selfInputIcoItemClickEvent(vclID);
  };
  e.input.selfComboboxIcoClickEvent = [](TWebHtml& page, const std::string& vclID) {
    page.selfComboboxIcoClick(vclID);
  };
  e.input.SelfListItemClick = [](TWebHtml& page, const std::string& vclID) { page.SelfListItemClick(vclID); };
  e.input.selfListItemBtnClick = [](TWebHtml& page, const std::string& vclID) { page.selfListItemBtnClick(vclID); };
  e.input.selfInputListItemClick = [](TWebHtml& page, const std::string& vclID) {
    page.selfInputListItemClick(vclID);
  };
  e.host.rememberInputKeyin = [](const std::string& domID) {
    if (THtml* h = host()) h->rememberInputKeyin(domID);
  };
  e.host.focusSurface = [] {
    if (THtml* h = host()) h->focusSurface();
  };
  e.clicks.pickerTryBlockNonLeafClick = [](const THtmlVcl& vcl, bool onlySelectLeaf) {
    TPiker* picker = Picker();
    // Without a picker the answer is false, so the click is not blocked.
    return picker && picker->tryBlockNonLeafClick(vcl, onlySelectLeaf);
  };
  e.clicks.pickerQueryField = [] {
    TPiker* picker = Picker();
    if (!picker) return std::string();
    // The text is copied while the picker's lock is held: the return value is built before the
    // guard is released. The mutex is recursive, so a thread that already holds it can call this
    // hook.
    std::lock_guard<std::recursive_mutex> g(picker->FLock);
    return picker->FQuery_field;
  };
  e.clicks.editSetText = [](const std::string& text) {
    // DomEdit is loaded once and tested, so the call is skipped while no editor exists.
    if (TDomEdit* edit = DomEdit.load()) edit->setText(text);
  };
  e.clicks.editSetFocusAndNotCallEvent = [] {
    if (TDomEdit* edit = DomEdit.load()) edit->setFocusAndNotCallEvent();
  };
  // These install the hooks kept in other subsystems. resetHooks calls the matching reset
  // functions in the same order, so a new pair belongs in both lists.
  installNavigationHooks();
  installProgressHooks();
  installHostEditorHooks();
  installOverlayHooks();
  installPickerHooks();
  installHostWiringHooks();
}

// Undoes installHooks entry by entry where a table may also hold entries of others. Calling an
// empty std::function throws std::bad_function_call, so a caller that can still run after this
// must test the hook first.
void THtml::resetHooks() {
  TPageModelHooks& m = g_pageModelHooks;
  m.hostExists = nullptr;
  m.CurHtml = nullptr;
  m.CurMainHtml = nullptr;
  m.surfaceWidth = nullptr;
  m.surfaceHeight = nullptr;
  m.addOneJsEvent = nullptr;
  m.addOneStyleChangeNode = nullptr;
  m.addOneStyleChangeNodeByDomID = nullptr;
  m.setSurfaceCursor = nullptr;
  m.surfaceCursor = nullptr;
  m.FMouseX = nullptr;
  m.FMouseY = nullptr;
  m.replaceConfigPlaceholders = nullptr;
  m.getHtmlByWorkName = nullptr;
  m.getUrlParamsValue = nullptr;
  m.getInputDataByID = nullptr;
  m.showAlert = nullptr;
  m.addOneStyleChangeNodeByDomIDExtra = nullptr;
  // A default table replaces the script hooks as a whole, matching the way they were installed.
  installScriptPageHooks(TScriptHooks());
  TNetHooks& n = NetHooks();
  n.hasCurrentPage = nullptr;
  n.endHtmlLoading = nullptr;
  setCacheConsoleLogHook(nullptr);
  // Also drops the entries installHooks had only copied over, so this returns to an empty table
  // and not to the one found at installation.
  setCachePageHooks(TCachePageHooks());
  setCachePageCallHook(nullptr);
  TPageEngineHooks& e = PageEngineHooks();
  e.host.CurHtml = nullptr;
  e.host.htmlIsLoading = nullptr;
  e.host.clearHtmlLoading = nullptr;
  e.host.keepCheckJsValAndReUpdateHtmlCallBack = nullptr;
  e.host.addOneStyleChangeNodeByDomID = nullptr;
  e.host.ensureMainBackdropFromShow = nullptr;
  e.host.invalidateMainBackdrop = nullptr;
  e.commands.getStorage = nullptr;
  e.cache.noteNewBookCreated = nullptr;
  // Reset as a whole group, as is clicks further down; entries put there by other code go with it.
  e.hostBitmaps = {};
  m.addMouseOverAction = nullptr;
  m.addMouseOverActionVcl = nullptr;
  e.input.selfAlertClickEvent = nullptr;
  e.input.selfChildPopBoxCloseClick = nullptr;
  e.input.selfInputButtonClickEvent = nullptr;
  e.input.selfInputIcoItemClickEvent = nullptr;
  e.input.selfComboboxIcoClickEvent = nullptr;
  e.input.SelfListItemClick = nullptr;
  e.input.selfListItemBtnClick = nullptr;
  e.input.selfInputListItemClick = nullptr;
  e.clicks = {};
  e.host.rememberInputKeyin = nullptr;
  e.host.focusSurface = nullptr;
  resetNavigationHooks();
  resetProgressHooks();
  resetHostEditorHooks();
  resetOverlayHooks();
  resetPickerHooks();
  resetHostWiringHooks();
}
