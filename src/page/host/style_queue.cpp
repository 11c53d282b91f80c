// The style-change command queue: every post coalesces with the producers' list under the
// store's structure lock; the draw thread swaps the lists once per cycle.
#include <exception>

#include "page/engine/list_tokens.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "runtime/app_flags.h"
#include "runtime/strings.h"

namespace {

// Indexed by the mode's number, so the names must stand in the order of the enumerators. The
// assertion below compares only the count: two swapped names still build and would name the wrong
// mode.
constexpr const char* kModeNames[] = {
    "scm_none", "scm_repaint", "scm_imageviewFrame", "scm_pickerItemMoveToNext", "scm_pickerItemMoveToPrive", 
    "scm_pickerRepaint", "scm_layuiEnableCombobox", "scm_pickerItemChange", "scm_setInputValue", 
    "scm_setHtmlText", "scm_InputIcoItemClick", "scm_showPostFilePopBox", "scm_excelreppaint", 
    "scm_repaintAndResetVcl", "scm_setDomStyle", "scm_setDomStyleAndNeedRepaint", 
    "scm_setInputValueAndReSetVcl", "scm_SetInputComboboxListItemByDataList", 
    "scm_SetInputComboboxListItemByJsonListString", "scm_SetMenuList", "scm_InputIcoPickerScroller", 
    "scm_InputComboboxPickerScroller", "scm_ListScroller", "scm_ListItemExcapendClick", 
    "scm_ListItemCheckClick", "scm_InputAllComboboxItemCheck", "scm_OpenPopMenuBox", "scm_account", 
    "scm_setDomStyleAndNeedAccountParams", "scm_pickerOpenOrClose", "scm_pickerQueryValue", 
    "scm_pickerScroll", "scm_runPlusCode", "scm_overflow_scroll", "scm_DomMouseOver", "scm_excel_begin", 
    "scm_rePaintByOneCell", "scm_rePaintColRowSizeLine", "scm_setCellValue", "scm_CellNeedDrawOnVcl", 
    "scm_clearAreaValue", "scm_setSelectArea", "scm_setCellEdit", "scm_setColComboboxListForExcelColIndex", 
    "scm_setColComboboxListForExcelColFiedName", "scm_MergerCell", "scm_UnMergerCell", "scm_setCellInfo", 
    "scm_setCellDataInfo", "scm_setCellBorderInfo", "scm_setRowInfo", "scm_clickCellCheckBox", 
    "scm_clickCellExcepand", "scm_ShowPageListPicker", "scm_callJsFunction", "scm_ExcelFree", 
    "scm_ExcelMouseVclOver", "scm_nexttick", "scm_accountinfoBegin", "scm_openWqfFile", "scm_openExcelFile", 
    "scm_reSetColWidthOrRowHeight", "scm_loadCellDataFromExcel", "scm_setRows", "scm_setCols", 
    "scm_setFixedRows", "scm_setFixedCols", "scm_setOneRowHeight", "scm_setOneColWidth", 
    "scm_LayuiShowDataListSetToCellInfo", "scm_setCellUserDimIco", "scm_deletecol", "scm_deleterow", 
    "scm_clearAllCellUserDimIco", "scm_clearLayuiTable", "scm_excelInit", "scm_Layuiinit", 
    "scm_AccountPlusTableCallBack", "scm_TopToolIcoButtonUpdate", "scm_setTopToolBarVisible", 
    "scm_setTopToolBarHeight", "scm_setTopToolBarLines", "scm_setSelectAreaRowHeight", 
    "scm_setSelectAreaColWidth", "scm_setShowCellFunction", "scm_excelReadOnly", 
    "scm_showLoadDataToExcelHtml", "scm_scrollV", "scm_scrollToRow", "scm_PageInfoRePaint", "scm_excel_end", 
    "scm_alertOpenOrClose", "scm_deleteDom", "scm_addDom", "scm_vifvfor", "scm_closeChildHtml", 
    "scm_LoadWorkHtml", "scm_LoadHtml", 
};
static_assert(sizeof kModeNames / sizeof kModeNames[0] == scm_LoadHtml + 1, "a name for every mode");

// Releases the store's lock on every path out of a post.
struct TLinksUnlock {
  TVekArrayLink<TSytleChangeLink>& link;
  ~TLinksUnlock() { link.UnlockLinks(); }
};

// Relies on the enumerators' order and counts both end markers. A grid mode placed outside them
// would not get its grid named in addOneStyleChangeNode.
bool isGridMode(TSytleChangeLinkMode mode) { return mode >= scm_excel_begin && mode <= scm_excel_end; }

// The text a command carries as a list token: the value of mode 18, the first text of 43 and 44.
const std::string* tokenTextOf(const TSytleChangeLink& node) {
  // discardToken and clearWaitingList find tokens through this switch alone, so a mode that is to
  // carry one must be added here too.
  switch (node.mode) {
    case scm_SetInputComboboxListItemByJsonListString:
      return &node.value;
    case scm_setColComboboxListForExcelColIndex:
    case scm_setColComboboxListForExcelColFiedName:
      return &node.strArr[0];
    default:
      return nullptr;
  }
}

// Decides what FRepaintWaiting counts. Push and pop both ask it, so the DomID and key of a queued
// node must not change, or the count goes astray. A repaint with a key is not counted.
bool isElementRepaint(const TSytleChangeLink& node) {
  return node.mode == scm_repaint && !node.DomID.empty() && node.key.empty();
}

}  // namespace

std::string styleChangeModeName(TSytleChangeLinkMode mode) {
  return mode <= scm_LoadHtml ? kModeNames[mode] : "scm_" + std::to_string(int(mode));
}

// Initialize comes first because the callbacks and both lists belong to the store it sets up. The
// lists share that store, so one structure lock covers them both.
void THtml::initStyleChangeLink() {
  FStyleChangeLinkMaxModeMessage = scm_none;
  FStyleChangeLinkMaxModeBuiness = scm_none;
  FSytleChangeLink.Initialize();
  FSytleChangeLink.SetAsStringProc([](const TSytleChangeLink& c) {
    return styleChangeModeName(c.mode) + "  DomID=" + c.DomID + "  VclID=" + c.VclID;
  });
  FSytleChangeLink.SetCreateNewProc([] { return TSytleChangeLink(); });
  // The pool releases the record's texts itself; the disposer leaves the record as it is.
  FSytleChangeLink.SetFreeItemProc([](TSytleChangeLink&) {});
  FSytleChangeMessage = FSytleChangeLink.createLink();
  FSytleChangeBuiness = FSytleChangeLink.createLink();
}

// Lets go of the token a post made for a command that will not be queued. Text equal to what was
// posted was not made by this post, so it stays with whoever supplied it.
void THtml::discardToken(const TSytleChangeLink& node, const std::string& postedText) {
  const std::string* carried = tokenTextOf(node);
  if (carried && *carried != postedText && isM7bToken(*carried)) m7bDiscard(*carried);
}

// True with the structure lock held and the store set up. A post that found the store set
// up may take the lock after it was finalised: it then lets go and drops its command. A
// lock time-out raises after the command's token was released.
bool THtml::lockLinksForPost() {
  if (appClosing.load()) return false;
  if (!FSytleChangeLink.TryLockLinks()) return false;
  if (!FSytleChangeLink.FNodePool.FArray.IsLive()) {
    FSytleChangeLink.UnlockLinks();
    return false;
  }
  return true;
}

// Discards the token on both failing ways, a false answer and an exception, so the caller must not
// discard it again.
bool THtml::lockLinksForPost(const TSytleChangeLink& node, const std::string& postedText) {
  bool locked = false;
  try {
    locked = lockLinksForPost();
  } catch (...) {
    discardToken(node, postedText);
    throw;
  }
  if (!locked) discardToken(node, postedText);
  return locked;
}

void THtml::pushWaiting(const TSytleChangeLink& node) {
  FSytleChangeLink.pushToTail(FSytleChangeMessage, node);
  // A count and not a flag: addOneStyleChangeNode appends element repaints without looking for a
  // waiting one, so an element may have several.
  if (isElementRepaint(node)) ++FRepaintWaiting[node.DomID];
}

bool THtml::popWaitingTail(TSytleChangeLink& removed) {
  if (!FSytleChangeLink.popTail(FSytleChangeMessage, removed)) return false;
  if (isElementRepaint(removed)) {
    auto it = FRepaintWaiting.find(removed.DomID);
    // The entry must go at zero, because the repaint test asks only whether the key exists. With
    // two repaints of one element waiting, the first removal leaves 1 and still blocks a third;
    // the second erases the entry and a new repaint gets in.
    if (it != FRepaintWaiting.end() && --it->second <= 0) FRepaintWaiting.erase(it);
  }
  return true;
}

// Once queued, a token belongs to the list, so it is discarded whoever made it. The walk must come
// before clearLink, which drops the nodes that hold the tokens.
void THtml::clearWaitingList(bool discardTokens) {
  if (discardTokens)
    FSytleChangeLink.ForEach(FSytleChangeMessage, [](int32_t, TSytleChangeLink c) {
      const std::string* carried = tokenTextOf(c);
      if (carried && isM7bToken(*carried)) m7bDiscard(*carried);
      return true;
    });
  FSytleChangeLink.clearLink(FSytleChangeMessage);
  // Left as it was, the map would go on suppressing repaints of elements that no longer wait.
  FRepaintWaiting.clear();
}

// Completes a copy of the command, then merges it with the tail only. Looking no further back
// keeps the order against other commands: select areas A and B posted in a row leave B, while A, a
// repaint and B leave three entries.
void THtml::addOneStyleChangeNode(const TSytleChangeLink& node) {
  if (node.mode == scm_none) return;
  TSytleChangeLink n = node;
  std::string posted;
  if (n.mode == scm_SetInputComboboxListItemByJsonListString) {
    // The token is made before the lock is taken, which keeps that work out of the locked stretch.
    // posted keeps the original text, so a later refusal can tell a token made here from one
    // passed in.
    posted = n.value;
    n.value = m7bTokenizeList(n.value, 0, "", "");
  } else if (n.mode == scm_setColComboboxListForExcelColIndex || n.mode == scm_setColComboboxListForExcelColFiedName) {
    posted = n.strArr[0];
    const int32_t scene = n.mode == scm_setColComboboxListForExcelColIndex ? n.int32[1] : n.int32[0];
    n.strArr[0] = m7bTokenizeList(n.strArr[0], scene, "", "");
  }
  // A grid command names its grid by the current page, read before the lock is taken.
  if (isGridMode(n.mode) && n.excelKey.empty())
    if (const std::shared_ptr<TWebHtml> page = CurHtml()) n.excelKey = page->GetworkName() + "|" + n.DomID;
  if (!lockLinksForPost(n, posted)) return;
  TLinksUnlock unlock{FSytleChangeLink};
  // Asked under the lock. A command refused here was not queued, so its token has to go.
  if (postedDuringALeftVisit(n)) {
    discardToken(n, posted);
    return;
  }
  // Raised before the merging below, so a command that is then dropped as a duplicate still
  // counts.
  if (n.mode > FStyleChangeLinkMaxModeMessage) FStyleChangeLinkMaxModeMessage = n.mode;
  TSytleChangeLink tail;
  const bool hasTail = FSytleChangeLink.GetTail(FSytleChangeMessage, tail);
  switch (n.mode) {
    case scm_imageviewFrame:
      if (hasTail && tail.mode == scm_imageviewFrame && tail.DomID == n.DomID) return;
      break;
    case scm_setSelectArea:
    case scm_ExcelMouseVclOver:
      if (hasTail && tail.mode == n.mode) popWaitingTail(tail);
      break;
    case scm_LayuiShowDataListSetToCellInfo:
      if (hasTail && tail.mode == n.mode && tail.excelKey == n.excelKey) {
        popWaitingTail(tail);
        // The flag is carried over from the removed command: if the waiting one has 1 and the new
        // one 0, the queued one gets 1, so the merge does not lose the earlier request.
        if (tail.int32[1] != 0) n.int32[1] = 1;
      }
      break;
    case scm_scrollV:
      if (hasTail && tail.mode == n.mode && tail.excelKey == n.excelKey) popWaitingTail(tail);
      break;
    default: {
      // Scroll posts that give a final position replace a waiting one for the same target. Others,
      // such as a scm_ListScroller whose key is not abs, are queued one by one, since dropping one
      // would lose its movement.
      const bool replacing = n.mode == scm_overflow_scroll || (n.mode == scm_pickerScroll && n.bool_[0]) ||
                             ((n.mode == scm_InputIcoPickerScroller || n.mode == scm_InputComboboxPickerScroller ||
                               n.mode == scm_ListScroller) &&
                              asciiSameText(n.key, "abs"));
      if (replacing && hasTail && tail.mode == n.mode && tail.DomID == n.DomID && tail.VclID == n.VclID &&
          tail.key == n.key)
        popWaitingTail(tail);
    }
  }
  pushWaiting(n);
}

void THtml::addOneStyleChangeNode(TSytleChangeLinkMode styleMode) {
  TSytleChangeLink node;
  node.mode = styleMode;
  addOneStyleChangeNode(node);
}

void THtml::addOneStyleChangeNodeByDomID(const std::string& domID, const std::string& key, const std::string& value,
                                         TSytleChangeLinkMode mode, const std::string& logstr) {
  __addOneStyleChangeNode(domID, "", key, value, "", "", "", "", mode, logstr);
}

void THtml::addOneStyleChangeNodeByDomID(const std::string& domID, const std::string& key, const std::string& value,
                                         const std::string& info0, TSytleChangeLinkMode mode,
                                         const std::string& logstr) {
  __addOneStyleChangeNode(domID, "", key, value, info0, "", "", "", mode, logstr);
}

void THtml::addOneStyleChangeNodeByVclID(const std::string& vclID, const std::string& key, const std::string& value,
                                         TSytleChangeLinkMode mode, const std::string& logstr) {
  __addOneStyleChangeNode("", vclID, key, value, "", "", "", "", mode, logstr);
}

// The second way into the queue, with merging rules of its own: element repaints are held to one
// and page changes empty the list here, while scroll merging and the naming of grids belong to
// addOneStyleChangeNode.
void THtml::__addOneStyleChangeNode(const std::string& domID, const std::string& vclID, const std::string& key,
                                    const std::string& value, const std::string& s0, const std::string& s1,
                                    const std::string& s2, const std::string& s3, TSytleChangeLinkMode mode,
                                    const std::string&) {
  TSytleChangeLink n;
  n.mode = mode;
  n.DomID = domID;
  n.VclID = vclID;
  n.key = key;
  n.value = value;
  n.strArr[0] = s0;
  n.strArr[1] = s1;
  n.strArr[2] = s2;
  n.strArr[3] = s3;
  // A page's text that arrives after another page became current must not build that page, nor
  // clear what waits for it.
  if (mode == scm_LoadHtml)
    if (const std::shared_ptr<TWebHtml> page = CurHtml(); page && isLoadOfLeftPage(n, *page)) return;
  if (mode == scm_SetInputComboboxListItemByJsonListString) n.value = m7bTokenizeList(n.value, 0, "", "");
  if (!lockLinksForPost(n, value)) return;
  TLinksUnlock unlock{FSytleChangeLink};
  if (postedDuringALeftVisit(n)) {
    discardToken(n, value);
    return;
  }
  if (mode > FStyleChangeLinkMaxModeMessage) FStyleChangeLinkMaxModeMessage = mode;
  TSytleChangeLink tail;
  switch (mode) {
    case scm_imageviewFrame:
      if (FSytleChangeLink.GetTail(FSytleChangeMessage, tail) && tail.mode == mode && tail.DomID == domID) return;
      break;
    case scm_vifvfor:
      if (FSytleChangeLink.GetTail(FSytleChangeMessage, tail) && tail.mode == mode) return;
      break;
    case scm_account:
      // A newer position makes the waiting one useless, so only the last of an unbroken run stays.
      // left and top do not replace each other, since the keys must match.
      if ((key == "left" || key == "top" || key == "pos") && FSytleChangeLink.GetTail(FSytleChangeMessage, tail) &&
          tail.mode == mode && tail.DomID == domID && tail.key == key)
        popWaitingTail(tail);
      break;
    case scm_closeChildHtml:
    case scm_LoadWorkHtml:
    case scm_LoadHtml:
      // What waits was meant for the content being replaced, so it goes before the new command is
      // added, together with the tokens that no draw would now pick up.
      clearWaitingList(true);
      break;
    case scm_repaint:
      // One waiting repaint per element; the set stands for the walk over the list.
      if (!domID.empty() && key.empty() && FRepaintWaiting.count(domID)) return;
      [[fallthrough]];
    case scm_excelreppaint:
      // A repaint without a target is dropped when other commands wait, unless the highest mode is
      // the image frame. With scm_setDomStyle (14) waiting the maximum is 14 and the repaint is
      // dropped; with only image frames (2) it is queued. For scm_excelreppaint (12) the maximum
      // is already at least 12, so the exception concerns plain repaints alone.
      if (domID.empty() && vclID.empty() && FSytleChangeLink.linkNodeCount(FSytleChangeMessage) > 0 &&
          FStyleChangeLinkMaxModeMessage != scm_imageviewFrame)
        return;
      break;
    default:
      break;
  }
  pushWaiting(n);
}

// Keeps one entry per tree node and raises its mode but does not lower it: scm_account (27) and
// scm_setDomStyleAndNeedAccountParams (28) leave 28 in either order. The domID of the first post
// stays.
void THtml::addOneAccountDom(int32_t treeNodeIndex, const std::string& domID, TSytleChangeLinkMode mode) {
  const int32_t count = FAccount_dom.Count();
  for (int32_t i = 0; i < count; ++i) {
    TNodeInfo item = FAccount_dom.GetItem(i);
    if (item.treeNodeIndex != treeNodeIndex) continue;
    if (item.model < mode) {
      item.model = mode;
      FAccount_dom.SetItem(i, item);
    }
    return;
  }
  TNodeInfo entry = FAccount_dom.AddEmpty();
  entry.domID = domID;
  entry.treeNodeIndex = treeNodeIndex;
  entry.model = mode;
  FAccount_dom.updateToLast(entry);
}

// Returns a copy made under the guard, so the caller can walk it while producers go on posting.
// The live test comes first: a store that is not set up gives an empty list and is not locked.
std::vector<TSytleChangeLink> THtml::waitingStyleChanges() {
  if (!FSytleChangeLink.FNodePool.FArray.IsLive()) return {};
  TVekGuard g(FSytleChangeLink.FNodePool.FArray);
  return FSytleChangeLink.asArray(FSytleChangeMessage);
}

TSytleChangeLinkMode THtml::maxModeMessage() {
  if (!FSytleChangeLink.FNodePool.FArray.IsLive()) return FStyleChangeLinkMaxModeMessage;
  TVekGuard g(FSytleChangeLink.FNodePool.FArray);
  return FStyleChangeLinkMaxModeMessage;
}

std::vector<TNodeInfo> THtml::accountDoms() {
  std::vector<TNodeInfo> out;
  for (int32_t i = 0, n = FAccount_dom.Count(); i < n; ++i) out.push_back(FAccount_dom.GetItem(i));
  return out;
}

// Counts the slots of the node pool that both lists share, not the waiting commands.
int32_t THtml::styleChangeSlotCount() {
  if (!FSytleChangeLink.FNodePool.FArray.IsLive()) return 0;
  TVekGuard g(FSytleChangeLink.FNodePool.FArray);
  return FSytleChangeLink.FNodePool.FArray.Capacity();
}

void THtml::holdStyleChangeLockForTest(const std::function<void()>& work) {
  if (!FSytleChangeLink.TryLockLinks()) return;
  TLinksUnlock unlock{FSytleChangeLink};
  work();
}

std::string THtml::styleChangeLinkAsString() {
  if (!FSytleChangeLink.FNodePool.FArray.IsLive()) return {};
  return FSytleChangeLink.asString(FSytleChangeMessage);
}
