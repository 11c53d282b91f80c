#pragma once
// The draw thread's handlers of the list, combobox, input-value and scroll commands, one per
// command mode; the dispatch passes the page the command was posted for and the command's
// fields. Elements are found in the live tree, regions in the hit-region registry. A missing
// element, region or list ends a handler without a change. Draw thread only.
//
// Entries used: the picker's isListShownInPicker (page_hooks.h); of engine_hooks.h addOneStyleChangeNode (the deferred
// list token), editChanged (the overlay's change event) and callJavaScript (the queued "OnInputListSetDone").
#include <functional>
#include <string>
#include <vector>

class TWebHtml;
struct TSytleChangeLink;

// scm_ListItemExcapendClick (VclID): toggles the item's expanded state, lays the picker box
// out again keeping its scroll position and re-places the list's bubble tips.
void SCMListItemExcapendClick(TWebHtml& page, const std::string& vclID);
// scm_DomMouseOver (strArr[0] region id, int32[0] hover state, int32[1] drawing slot 0..16):
// the region goes into that slot's repaint list. True when the region is an alert button:
// the host then adds esas_alertShowHide to its status.
bool SCMDomMouseOver(TWebHtml& page, const TSytleChangeLink& data);
// scm_ListItemCheckClick (VclID): toggles the item's check with the tree rules.
void SCMListItemCheckClick(TWebHtml& page, const std::string& vclID);
// scm_SetInputComboboxListItemByJsonListString (DomID, value, strArr[0]): fills the combobox's
// list from a JSON text or a list token and selects defaultID. A token whose list shows in a
// picker is posted again for the next cycle instead. Queues "OnInputListSetDone"(DomID).
void SCMSetInputComboboxListItemByJsonListString(TWebHtml& page, const std::string& DomID, const std::string& json,
                                                 const std::string& defaultID);
// scm_InputAllComboboxItemCheck (DomID, value): checks (non-zero integer) or unchecks all.
void SCMInputAllComboboxItemCheck(TWebHtml& page, const std::string& DomID, const std::string& checkFlag);
// scm_SetInputComboboxListItemByDataList (DomID, key, value "operator|key value|default").
void SCMSetInputComboboxListItemByDataList(TWebHtml& page, const std::string& domID, const std::string& key,
                                           const std::string& value);
// scm_setInputValue and scm_setInputValueAndReSetVcl (DomID, value). When the value changed it
// fires, in order: the element event "changed", "OnInputValueChange_" + id, "OnInputValueChange"
// and the overlay's change event. showOrHideClearIco: the clear icon must be shown or hidden.
void SCMSetInputValue(TWebHtml& page, const std::string& domID, const std::string& value, bool& showOrHideClearIco);
// scm_InputIcoItemClick (VclID): the icon name becomes the input's value.
void SCMInputIcoItemClick(TWebHtml& page, const std::string& vclID);
// scm_InputIcoPickerScroller, scm_InputComboboxPickerScroller (VclID, value, key): key "abs"
// sets the position, otherwise value is a wheel delta (two thirds of it scrolled).
void SCMInputPickerScroller(TWebHtml& page, const std::string& vclID, const std::string& value,
                            const std::string& key);
// scm_overflow_scroll (DomID, value, key "x" or else vertical).
void SCMOverflowScroll(TWebHtml& page, const std::string& domID, const std::string& value, const std::string& key);
// scm_ListScroller (DomID, VclID, value, key): like the picker scroller, for a list or timeline.
void SCMListScroller(TWebHtml& page, const std::string& domID, const std::string& vclID, const std::string& value,
                     const std::string& key);

// Holds back the page events that SCMSetInputValue fires on this thread while it lives, for a
// render that runs under the store lock (a script may wait for a thread that waits for that
// lock). Make it before taking the lock, release the lock, then fire(): the events run in the
// order they were fired, values unchanged. Only the outermost batch of a thread collects; inner
// ones leave their events to it. Events still held when it ends are fired then.
class TInputEventBatch {
 public:
  TInputEventBatch();
  ~TInputEventBatch();
  TInputEventBatch(const TInputEventBatch&) = delete;
  TInputEventBatch& operator=(const TInputEventBatch&) = delete;
  // Stops collecting and runs the held events in the order they were fired.
  void fire();
  size_t pending() const { return FEvents.size(); }

 private:
  bool FOuter = false;
  bool FCollecting = false;
  std::vector<std::function<void()>> FEvents;
  friend void queueInputEvent(std::function<void()> event);
};
// Runs the event now, or holds it in the collecting batch of this thread.
void queueInputEvent(std::function<void()> event);
