#include "page/engine/dispatch_fixture.h"

#include "platform/progress_ring.h"
#include "runtime/strings.h"

// Gives the trace a readable name for the modes listed; another mode appears as its number, so an
// unexpected one still shows in a failed comparison.
std::string modeText(TSytleChangeLinkMode mode) {
  switch (mode) {
    case scm_pickerRepaint: return "pickerRepaint";
    case scm_setInputValue: return "setInputValue";
    case scm_overflow_scroll: return "overflow_scroll";
    case scm_InputIcoPickerScroller: return "InputIcoPickerScroller";
    case scm_InputComboboxPickerScroller: return "InputComboboxPickerScroller";
    case scm_ListScroller: return "ListScroller";
    case scm_account: return "account";
    default: return "mode" + std::to_string(int(mode));
  }
}

// The lambdas read the fixture's fields when they are called, so a test can change values such as
// editorOn or colorPanelHit after SetUp().
void DispatchTest::SetUp() {
  DrawTest::SetUp();
  TPageEngineHooks& h = PageEngineHooks();
  h.host.addOneStyleChangeNodeByDomID = [this](const std::string& domID, const std::string& key,
                                               const std::string& value, TSytleChangeLinkMode mode,
                                               const std::string& logText) {
    // The bars around the log text make an empty text or outer spaces visible.
    trace("post dom=" + domID + " " + modeText(mode) + " key=" + key + " value=" + value + " |" + logText + "|");
  };
  g_pageModelHooks.edit.isShowing = [this] { return editorShowing; };
  // With the editor off it returns false and leaves both output arguments as they were.
  g_pageModelHooks.edit.editState = [this](THtmlEditInfo& info, std::string& vclID) {
    if (!editorOn) return false;
    info = editor;
    vclID = editorVcl;
    return true;
  };
  TPageEngineHooks::TInput& in = h.input;
  in.addOneStyleChangeNodeByVclID = [this](const std::string& vclID, const std::string& key,
                                          const std::string& value, TSytleChangeLinkMode mode,
                                          const std::string& logText) {
    trace("post vcl=" + vclID + " " + modeText(mode) + " key=" + key + " value=" + value + " |" + logText + "|");
  };
  // Coordinates are cut to whole numbers, so 10.9 is traced as 10.
  in.setMousePosition = [this](float x, float y) {
    trace("mouse at " + std::to_string(int(x)) + "," + std::to_string(int(y)));
  };
  in.pointInColorPanel = [this](float, float) { return colorPanelHit; };
  in.holdProgress = [this](uint64_t id) { trace("hold " + std::to_string(id)); };
  in.addProgressPending = [this](uint64_t id) { trace("pending " + std::to_string(id)); };
  in.setProgressText = [this](uint64_t id, const std::string& text) {
    trace("text " + std::to_string(id) + " " + text);
  };
  in.endProgress = [this](uint64_t id) { trace("end " + std::to_string(id)); };
  // The id is lower-cased before the search, so a test has to store its spinners under lower-case
  // ids. The id handed back is that stored key and not the caller's spelling, and a page other
  // than the fixture's gets false.
  in.getInlineProgress = [this](TWebHtml& owner, const std::string& domID, TProgress& progress) {
    const auto it = spinners.find(asciiLowerCase(domID));
    if (&owner != page.get() || it == spinners.end()) return false;
    progress.id = it->second;
    progress.domid = it->first;
    return true;
  };
  in.isInlineProgressBusy = [this](TWebHtml& owner, const std::string& domID) {
    return &owner == page.get() && spinners.count(asciiLowerCase(domID)) > 0;
  };
  // The owner is filled in even when the picker is closed; the return value alone says whether it
  // is open.
  g_pageModelHooks.picker.owen = [this](TPickerOwen& owen) {
    owen = sharedPickerOwen;
    return sharedPickerOpen;
  };
  g_pageModelHooks.picker.hide = [this] { trace("picker hide"); };
  g_pageModelHooks.picker.clickDom = [this](const THtmlVcl& vcl) { trace("picker clickDom " + vcl.ID); };
  in.pickerVScroller = [this](int32_t delta, const std::string& command) {
    trace("picker VScroller " + std::to_string(delta) + " [" + command + "]");
  };
  in.editLoseFocus = [this] { trace("editor loseFocus"); };
  in.EditHide = [this](TWebHtml&) { trace("EditHide"); };
  // Builds a hook that traces its name and the region id. The inner lambda copies the name,
  // because the parameter is gone once this one returns.
  const auto named = [this](const std::string& name) {
    return [this, name](TWebHtml&, const std::string& vclID) { trace(name + " " + vclID); };
  };
  in.setVclEditModel = named("setVclEditModel");
  in.selfAlertClickEvent = named("selfAlertClickEvent");
  in.selfChildPopBoxCloseClick = [this](TWebHtml&) { trace("selfChildPopBoxCloseClick"); };
  in.selfInputButtonClickEvent = named("selfInputButtonClickEvent");
  in.selfInputIcoItemClickEvent = named("selfInputIcoItemClickEvent");
  in.selfComboboxIcoClickEvent = named("selfComboboxIcoClickEvent");
  in.selfListClickEvent = named("selfListClickEvent");
  in.selfExcelClickEvent = named("selfExcelClickEvent");
  in.openInputPicker = [this](TWebHtml&, const TDomBase& base) { trace("openInputPicker " + base.ID); };
  in.callJavaScriptFunctionByDom = [this](TWebHtml&, const TDom& element, const std::string& eventName,
                                          const std::string& argument) {
    trace("event " + eventName + " " + element.base.ID + " [" + argument + "]");
  };
  // The grid is looked up at each call, so a test may create or replace it after SetUp().
  g_pageModelHooks.curExcel = [this]() -> std::shared_ptr<TPageModelGrid> { return borrowedGrid(grid.get()); };
  // The region passed in is ignored: gridByRegion alone decides whether the grid or null is used.
  g_pageModelHooks.getExcelByVcl = [this](const THtmlVcl&) -> std::shared_ptr<TPageModelGrid> {
    return borrowedGrid(gridByRegion ? grid.get() : nullptr);
  };
  g_pageModelHooks.CurHtml = [this] { return std::static_pointer_cast<TPageModelPage>(page); };
}

// The fixture's own grid and regions go first, while the base fixture is still set up.
void DispatchTest::TearDown() {
  grid.reset();
  FRegions.clear();
  DrawTest::TearDown();
}

// Only queues the region; it takes effect in publish(). Without an element the area and element
// data keep their defaults.
void DispatchTest::addRegion(const std::string& id, THtmlVclClassify kind, TDom* dom, const std::string& bigClassify) {
  THtmlVcl v;
  v.ID = id;
  v.vclClassify = kind;
  v.bigClassify = bigClassify;
  if (dom) {
    v.domBase = dom->base;
    // Copies the place the element has now, so it must be positioned before this call.
    v.area = dom->drawStyle.FShowArea;
  }
  FRegions.push_back(v);
}

// Takes the tree snapshot, empties the old regions and adds the queued ones in the order of the
// addRegion() calls.
void DispatchTest::publish() {
  g_domTree.TakeSnapshot();
  resetRegions();
  for (const THtmlVcl& v : FRegions) g_htmlVcls->addOrEditVcl(v);
  // Runs after the last region is added, so that the new list is complete when it is taken over.
  g_htmlVcls->updateNewUserVclList();
  // Empties the queue, so a second publish() has to be given its regions again and does not repeat
  // the old ones.
  FRegions.clear();
}

std::vector<std::string> DispatchTest::events() {
  std::vector<std::string> out;
  // Lines starting with "log " are dropped, so tests on behaviour do not depend on logging.
  for (const std::string& line : traced())
    if (line.rfind("log ", 0) != 0) out.push_back(line);
  return out;
}
