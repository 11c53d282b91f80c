// The real page behind the draw cycle's page calls. A call the page does not offer yet does
// nothing; the page engine's later parts fill them here.
#include "page/engine/commands/class_styles.h"
#include "page/engine/commands/list_commands.h"
#include "page/engine/commands/style_handlers.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/script/js_calls.h"
#include "page/engine/web_html.h"
#include "page/host/host_seams.h"
#include "page/host/input/dom_edit.h"

// Passes the host's page calls on to the given TWebHtml or to a free engine function, and keeps no
// state between calls. Most methods only forward their arguments. The others adapt a signature:
// they supply an out-parameter, turn one into a return value, or test a hook before using it.
// runAfterEvent is the one with real branching, as it picks the handler for a deferred command by
// its code. The methods are virtual and the host calls them through a pointer, so a derived class
// can replace any of them.
void THostPageOps::Draw(TWebHtml& page, QImage* bmp, bool updateVcl, int reDrawLevel) {
  page.Draw(bmp, updateVcl, reDrawLevel);
}

void THostPageOps::callEvent(TWebHtml& page, const std::string& name, const std::vector<std::string>& args) {
  page.callJavaScriptFunctionByName(name, args);
}

void THostPageOps::rebindImageViewLabelsAfterHtmlReload(TWebHtml& page) { page.rebindImageViewLabelsAfterHtmlReload(); }
void THostPageOps::beginWorkrootPixelPatch(TWebHtml& page) { page.beginWorkrootPixelPatch(); }
void THostPageOps::limitDrawTo(TWebHtml& page, const std::vector<std::string>& ids) { page.limitNextDrawTo(ids); }
void THostPageOps::WorkOwerHtmlShow(TWebHtml& page) { page.WorkOwerHtmlShow(); }
bool THostPageOps::isLiveMouseDragMove(TWebHtml& page, const std::string& domID, const std::string& key) {
  return page.isLiveMouseDragMove(domID, key);
}
void THostPageOps::markDCDirtyFromDomID(TWebHtml& page, const std::string& domID, bool ancestors, bool overflowCanvas,
                                        bool skipStart) {
  page.markDCDirtyFromDomID(domID, ancestors, overflowCanvas, skipStart);
}
void THostPageOps::markDCDirtyFromDomIDUpTo(TWebHtml& page, const std::string& domID, const std::string& stopAtDomID) {
  page.markDCDirtyFromDomIDUpTo(domID, stopAtDomID);
}
void THostPageOps::freeAllDCCache(TWebHtml& page) { page.freeAllDCCache(); }
void THostPageOps::invalidateAllDC(TWebHtml& page) { page.invalidateAllDC(); }
void THostPageOps::advanceImageViewFrame(TWebHtml& page, const std::string& domID) {
  page.advanceImageViewFrame(domID);
}
// The free function fills the list through its second argument, and this method returns it by
// value. The leading :: is needed because an unqualified name would find this member first and
// hide the free function.
std::vector<std::string> THostPageOps::applyDomInspectEdits(TWebHtml& page) {
  std::vector<std::string> ids;
  ::applyDomInspectEdits(page, ids);
  return ids;
}
void THostPageOps::replayPendingScanLoginQR(TWebHtml&) {}
void THostPageOps::EditHide(TWebHtml& page) {
  // The hook is looked up at every call, so one installed or removed later takes effect at once.
  // While it is unset the call does nothing.
  if (const auto& hide = PageEngineHooks().input.EditHide) hide(page);
}
// Sets rebuild to true at most and never clears it, so one flag can be passed through a whole
// batch without losing an earlier request.
void THostPageOps::runAfterEvent(TWebHtml& page, const TAtferEvent& event, bool& rebuild) {
  switch (event.event) {
    case scm_setInputValue:
    case scm_setInputValueAndReSetVcl: {
      // The braces around this case are required: C++ forbids a jump to a later label past an
      // initialised local in the same scope.
      bool clearIco = false;
      SCMSetInputValue(page, event.domID, event.value, clearIco);
      // The snapshot is settled with strarr[0], not with the event.value just set, so a sender of
      // either command has to fill both.
      settleDomEditValueInSnapshot(event.domID, event.strarr[0]);
      if (clearIco) rebuild = true;
      break;
    }
    case scm_setHtmlText:
      SCMsetHtmlText(page, event.domID, event.value);
      break;
    case scm_SetInputComboboxListItemByDataList:
      SCMSetInputComboboxListItemByDataList(page, event.domID, event.key, event.value);
      break;
    case scm_SetInputComboboxListItemByJsonListString:
      SCMSetInputComboboxListItemByJsonListString(page, event.domID, event.value, event.strarr[0]);
      break;
    case scm_ListScroller:
      // Here value goes before key, while the data-list case above passes key before value;
      // swapping two strings would still compile.
      SCMListScroller(page, event.domID, event.vclID, event.value, event.key);
      break;
    case scm_ListItemCheckClick:
      // Only vclID is used, so a domID in the event has no effect on this command.
      SCMListItemCheckClick(page, event.vclID);
      break;
    case scm_InputAllComboboxItemCheck:
      SCMInputAllComboboxItemCheck(page, event.domID, event.value);
      break;
    case scm_overflow_scroll:
      SCMOverflowScroll(page, event.domID, event.value, event.key);
      break;
    // A command without a case is dropped here and leaves rebuild as it was.
    default:
      break;
  }
}
void THostPageOps::selfWorkMouseMove(TWebHtml& page, TShiftState shift, float x, float y) {
  page.selfWorkMouseMove(shift, x, y);
}
void THostPageOps::SelfMouseDown(TWebHtml& page, TMouseButton button, TShiftState shift, float x, float y) {
  page.SelfMouseDown(button, shift, x, y);
}
void THostPageOps::SelfMouseUp(TWebHtml& page, TMouseButton button, TShiftState shift, float x, float y) {
  page.SelfMouseUp(button, shift, x, y);
}
void THostPageOps::selfOnMouseWheel(TWebHtml& page, TShiftState shift, int32_t wheelDelta) {
  // The page reports through this flag, but the method returns nothing, so its result ends here
  // and the caller cannot see it.
  bool handled = false;
  page.selfOnMouseWheel(shift, wheelDelta, handled);
}

void THostPageOps::callDomEvent(TWebHtml& page, const TDom& dom, const std::string& eventName,
                                const std::string& data) {
  // A local copy is handed on, so the caller's eventName stays unchanged whatever the call does
  // with its argument.
  std::string name = eventName;
  callJavaScriptFunction(page, dom, name, data);
}
// Needs the :: for the same lookup reason as applyDomInspectEdits.
void THostPageOps::setJsValue(TWebHtml& page, const std::string& name, const std::string& value) {
  ::setJsValue(page, "", name, value);
}
void THostPageOps::selfDomClick(TWebHtml& page, const std::string& vclID) { page.selfDomClick(vclID); }
void THostPageOps::selfDomWheelByVclID(TWebHtml& page, const std::string& vclID, TShiftState shift,
                                       int32_t wheelDelta) {
  page.selfDomWheelByVclID(vclID, shift, wheelDelta);
}
void THostPageOps::setExcelSelectArea(TWebHtml& page, const std::string& downID, const std::string& upID) {
  page.setExcelSelectArea(downID, upID);
}
bool THostPageOps::subsidiaryComboKbdStep(TWebHtml& page, const std::string& domID, int32_t delta) {
  return page.subsidiaryComboKbdStep(domID, delta);
}
int32_t THostPageOps::subsidiaryComboKbdCommit(TWebHtml& page, const std::string& domID) {
  return page.subsidiaryComboKbdCommit(domID);
}
void THostPageOps::prepareMouseDragFast(TWebHtml& page, const std::string& domID) { page.prepareMouseDragFast(domID); }
void THostPageOps::endMouseDragFast(TWebHtml& page) { page.endMouseDragFast(); }
// Sends the same command code that runAfterEvent handles first, but through the page's own method,
// and reports no rebuild to the caller.
void THostPageOps::setInputValue(TWebHtml& page, const std::string& domID, const std::string& value) {
  page.setInputValue(domID, value, scm_setInputValue);
}
