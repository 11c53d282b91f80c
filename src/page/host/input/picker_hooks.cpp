// The shared picker's place in the host: the engine's picker entries, the host's status
// for the painter, and the draw slot it paints into.
#include "page/engine/engine_hooks.h"
#include "page/host/html_host.h"
#include "page/host/input/picker.h"
#include "page/model/page_hooks.h"

void installPickerHooks() {
  TPiker* picker = Picker();
  if (!picker) return;
  // The status belongs to the draw thread, which is the only one that filters and paints.
  picker->FHooks.addAccountStatus = [](TStyleAccountStatus status) {
    if (THtml* h = g_html.load()) h->addAccountStatus(StatusBit(status));
  };
  picker->FHooks.accountStatus = []() -> uint32_t {
    THtml* h = g_html.load();
    return h ? uint32_t(h->accountStatus()) : 0;
  };
  TPageEngineHooks& e = PageEngineHooks();
  e.host.pickerDraw = [](QImage* bmp, QPainter* canvas) {
    if (TPiker* p = Picker()) p->draw(bmp, canvas);
  };
  TPageModelPicker& m = g_pageModelHooks.picker;
  m.isListShownInPicker = [](const std::string& listKey) { return isListShownInPicker(listKey); };
  m.owen = [](TPickerOwen& owen) {
    TPiker* p = Picker();
    if (!p) return false;
    std::lock_guard<std::recursive_mutex> g(p->FLock);
    owen = p->FPickerOwen;
    return owen != po_none;
  };
  m.showing = [](std::string& vclID) {
    TPiker* p = Picker();
    if (!p) return false;
    std::lock_guard<std::recursive_mutex> g(p->FLock);
    vclID = p->FShowing ? p->FVclID : std::string();
    return p->FShowing;
  };
  m.hide = [] {
    if (TPiker* p = Picker()) p->hide();
  };
  m.itemExcepand = [](const THtmlVcl& vcl) {
    if (TPiker* p = Picker()) p->itemExcepand(vcl);
  };
  m.AccountShowLitInLink = [](const std::string& querytext) {
    if (TPiker* p = Picker()) p->AccountShowLitInLink(querytext);
  };
  m.layuiEnableComboboxInLink = [](const std::string& domID, const std::string& vclID, int32_t col, TPickerOwen owner,
                                   const std::string& listKey, int32_t x, int32_t y) {
    if (TPiker* p = Picker()) p->layuiEnableComboboxInLink(domID, vclID, col, owner, listKey, x, y);
  };
  m.getShowIndexValue = [](int32_t& id, std::string& text) {
    TPiker* p = Picker();
    return p && p->getShowIndexValue(id, text);
  };
  m.clickDom = [](const THtmlVcl& vcl) {
    if (TPiker* p = Picker()) p->clickDom(vcl);
  };
  m.checkNeedHideThenHide = [](const THtmlVcl& vcl) {
    if (TPiker* p = Picker()) p->checkNeedHideThenHide(vcl);
  };
  // The engine asks only for the queued form (no command applied yet).
  e.input.pickerVScroller = [](int32_t delta, const std::string&) {
    if (TPiker* p = Picker()) p->VScroller(delta, nullptr);
  };
}

void resetPickerHooks() {
  if (TPiker* picker = Picker()) picker->FHooks = TPiker::THooks();
  TPageEngineHooks& e = PageEngineHooks();
  e.host.pickerDraw = nullptr;
  g_pageModelHooks.picker = {};
  e.input.pickerVScroller = nullptr;
}
