/*
 * Binds a generic tree store to page elements by giving it the callbacks that create, free, key
 * and copy records, then wraps its live and snapshot operations. init must come first: it makes
 * the root and the snapshot entries that the other methods reach through handles. Live changes
 * reach readers by TakeSnapshot, and values patched into the snapshot return to live records by
 * copySnapshotDataToTree. A patch resolves an id, alters a copy of the node and puts it back under
 * one hold of the snapshot lock. Saved snapshots are stacked, so nested child pages can each give
 * back the page they covered.
 */
#include "page/model/dom_tree.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "page/model/style_text.h"
#include "runtime/escaping.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

TDomTree g_domTree;

namespace {
// The blank that the store resets snapshot data to, and the "not found" answer of the snapshot
// lookups, so callers test isNull instead of a pointer.
TDom clearedDom() {
  TDom d;
  d.initNotAddrData();
  return d;
}

// A matched live element takes the snapshot's data, keeping its text and a newer image
// frame, and merging (never overwriting) events and runtime styles.
void snapshotToLive(const TDom& snap, TDom& live, bool changedOnly) {
  // Read before the copy below, which may replace both; the tick comparison further down decides
  // whether they are put back.
  const int32_t imageIndex = live.FImageIndex;
  const uint64_t imageTick = live.FImageLastTick;
  if (changedOnly && live.sameCopiedFields(snap, false)) {
    // The copy would write back what is there: only its reset and its log lines remain.
    TDom::logCopyOf(snap);
    live.FAddrSnapshotData.init();
  } else {
    // The whole-record copy would bring the snapshot's text along, so the live text is set aside
    // and restored. keepRuntimeTextOnClose is the separate step that takes texts from a snapshot.
    const std::string text = live.htmltext;
    live.assigned(&snap, true);
    live.htmltext = text;
  }
  live.copyFromSnapshotData(snap);
  // The live frame wins when its tick is at least the snapshot's or the snapshot has none. With
  // live 500 and snapshot 400 the live frame stays; with 300 and 400 the snapshot's does. A live
  // tick of 0 means there is no frame worth keeping.
  if (imageTick != 0 && (snap.FImageLastTick == 0 || imageTick >= snap.FImageLastTick)) {
    live.FImageIndex = imageIndex;
    live.FImageLastTick = imageTick;
  }
  // The order of these three tests matters, as a later one overrides an earlier: a bubble clears
  // the flag, and a draggable element sets it again even when it is a bubble.
  if (asciiSameText(live.base.LabelName, "imageview") && isUserDomID(live.base.ID)) live.DC = true;
  if (live.base.LabelName == "bubble") live.DC = false;
  if (live.drawStyle.FMouseDrag) live.DC = true;
}

// True when the tree-to-snapshot copy of `live` would equal `copy`, a copy made by it
// (its other fields are as constructed).
bool copyIsCurrent(const TDom& copy, TDom& live) {
  // The plain fields and the data held in FAddrSnapshotData are compared separately, and both must
  // agree. The log line comes after the test, so a failed match writes nothing for a copy that did
  // not take place.
  if (!copy.sameCopiedFields(live, true) || !copy.FAddrSnapshotData.sameAs(&live)) return false;
  TDom::logCopyOf(live);  // what the copy it stands for would have logged
  return true;
}

// Carries identity, parent, images and styles; fields such as htmltext, chartOption and chartState
// stay as cleared. Code that needs those must ask for the full record, as keepRuntimeTextOnClose
// does.
TDom reducedCopy(const TDom& full) {
  TDom d = clearedDom();
  d.base = full.base;
  d.ParentID = full.ParentID;
  d.FImages = full.FImages;
  d.FImageIndex = full.FImageIndex;
  d.FImageLastTick = full.FImageLastTick;
  d.drawStyle.assigned(full.drawStyle);
  d.FAddrSnapshotData = full.FAddrSnapshotData;
  return d;
}

// The "id" member of a braced combobox value as text; false when it is no JSON object.
bool comboboxJsonId(const std::string& value, std::string& id) {
  // With exceptions turned off, malformed text comes back as a discarded value, so a bad input
  // value cannot throw out of a form query.
  const auto j = nlohmann::ordered_json::parse(value, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return false;
  // An object without "id" is still a success with empty text; false is kept for values that are
  // no object, which collectInputs turns into "0". {"id":12} gives 12, and {"id":"A7"} gives A7
  // without its quotes.
  id.clear();
  const auto it = j.find("id");
  if (it == j.end()) return true;
  id = it->is_string() ? it->get<std::string>() : it->dump();
  return true;
}

// A one-character name becomes an upper-case letter with no separator, a longer one a lower-case
// word with a colon: with the value 5, collectInputs writes "A5|" for "a" and "qty:5|" for "Qty".
// Length is taken in UTF-8 characters, not bytes.
std::string fieldCode(std::string_view fieldName) {
  if (utf8Length(fieldName) == 1) return utf8UpperCase(fieldName);
  return utf8LowerCase(fieldName) + ":";
}
}  // namespace

// ---- set-up ----

void TDomTree::init() {
  TStyleShapeChange change;
  FDomTree.Initialize();
  // Records are allocated here and deleted by the free callback below, so the two must stay a
  // matching pair.
  FDomTree.SetCreateNewProc([] {
    auto* d = new TDom();
    d->Initialize();
    d->textShow.initClear();
    d->FInputDateValue.init();
    return d;
  });
  // The pointer comes by reference, so the store's own slot is nulled with the delete and a second
  // call on it returns at once.
  FDomTree.SetFreeItemProc([](PTDom& d) {
    if (!d) return;
    d->init();
    d->Finalize();
    delete d;
    d = nullptr;
  });
  // Empties the record but keeps the allocation, so the pointer in the node stays valid.
  FDomTree.SetClearItemDataProc([](PTDom& d) {
    if (d) d->init();
  });
  FDomTree.SetAsStringProc([](const PTDom& d) { return d ? d->asConsoleString(false) : std::string(); });
  FDomBackgroundUpdate = FDomTree.createTree();
  // Live records and snapshot records are both keyed by base.ID, which lets one id be resolved on
  // either side, as patchNode does.
  FDomTree.AddStrKeyProc([](const PTDom& d) { return d ? d->base.ID : std::string(); }, FDomBackgroundUpdate);
  FDomTree.AddSnapshotStrKeyProc([](const TDom& d) { return d.base.ID; });
  FDomTree.SetSnapshotDataClearProc(clearedDom);
  // flatCopyOf serves existing records; the lines after it handle a null one, for which assigned
  // is handed the null pointer itself.
  FDomTree.SetTreeToSnapshotPro([](const PTDom& live) {
    if (live) return TDom::flatCopyOf(*live);
    TDom d;
    d.assigned(live, true);
    d.FAddrSnapshotData.assigned(live);
    return d;
  });
  // The switch is read at each write-back, so it can be flipped at run time. Relaxed order is
  // enough because no other data is published through it.
  FDomTree.SetSnapshotToTreePro([this](const TDom& snap, PTDom& live) {
    if (live) snapshotToLive(snap, *live, FCopyChangedOnly.load(std::memory_order_relaxed));
  });
  FDomTree.SetTreeMatchesSnapshotPro([](const PTDom& live, const TDom& copy) { return live && copyIsCurrent(copy, *live); });
  FDomTree.SetSnapshotOutDataProcSimple(reducedCopy);
  FDomTree.SetSnapshotAsStringProc([](const TDom& d) { return TDom(d).asConsoleString(true); });
  FDomTree.setNodeKeyAddrDataProc([](const TDom& d) { return d.base.ID; });
  FDomTree.setNodeKeyAddrProc([](const PTDom& d) { return d ? d->base.ID : std::string(); });
  int32_t rootIndex = -1;
  PTDom root = FDomTree.addChildNodeEmptyEX(-1, rootIndex, FDomBackgroundUpdate);
  // Cleared first, then given its index and id: init after those assignments would wipe them.
  root->init();
  root->FTreeNodeIndex = rootIndex;
  FDomBackgroundUpdateNodeIndex = rootIndex;
  root->base.ID = kRootDomID;
  // The published entry has to be created before the parent-page one, because FPublished is taken
  // from the front of the entry list on the next line.
  FSnapshotHandle = FDomTree.createSnapshotEnter(true);
  FPublished = FDomTree.FSnapshotEntries.front().get();
  FDomParentHtmlSnapshotHandel = FDomTree.createSnapshotEnter(false);
  std::lock_guard<std::recursive_mutex> g(FParentLock);
  // Slot 0 is the entry just made, so the first child page to open needs no new snapshot entry.
  FParentSlots = {FDomParentHtmlSnapshotHandel};
  FParentDepth = 0;
}

void TDomTree::Finalize() {
  TStyleShapeChange change;
  FDomTree.Finalize();
  // With this null, the snapshot reads and patches that test it return empty or do nothing after
  // shutdown.
  FPublished = nullptr;
  FDomBackgroundUpdate = FSnapshotHandle = FDomParentHtmlSnapshotHandel = 0;
  FDomBackgroundUpdateNodeIndex = -1;
  std::lock_guard<std::recursive_mutex> g(FParentLock);
  FParentSlots.clear();
  FParentDepth = 0;
}

// ---- live tree ----

bool TDomTree::liveNode(int32_t n) {
  // The table also holds unused slots and nodes of other handles, so an index counts as live when
  // it is in range, in use and under the live tree's handle. The lock keeps the table still across
  // these tests.
  TVekGuard g(FDomTree.FNodePool.FArray);
  return n >= 0 && size_t(n) < FDomTree.FNodeInfo.size() && FDomTree.FNodeInfo[size_t(n)].IsUsed &&
         FDomTree.FNodeInfo[size_t(n)].Handle == FDomBackgroundUpdate;
}

PTDom TDomTree::findDomInTree(const std::string& id) {
  PTDom d = nullptr;
  return FDomTree.findByStrKey(0, id, d, FDomBackgroundUpdate) ? d : nullptr;
}

PTDom TDomTree::findDomInTree(const TDom* dom, const std::string& id) {
  // dom may be null or may have left the tree since its index was stored, so the index is checked
  // against the table before the store is asked.
  if (!dom || !liveNode(dom->FTreeNodeIndex)) return nullptr;
  PTDom d = nullptr;
  return FDomTree.findByStrKey(dom->FTreeNodeIndex, 0, id, d) ? d : nullptr;
}

PTDom TDomTree::domInTree(int32_t treeNodeIndex) {
  PTDom d = nullptr;
  return FDomTree.getNode(treeNodeIndex, d) ? d : nullptr;
}

PTDom TDomTree::ParentForDomInTree(int32_t treeNodeIndex) {
  // One hold for the three steps: inherited lookups ask for parents all the time, and the
  // nested takes are then re-entries rather than fresh atomic exchanges.
  TVekGuard g(FDomTree.FNodePool.FArray);
  if (!liveNode(treeNodeIndex)) return nullptr;
  PTDom d = nullptr;
  return FDomTree.getParent(treeNodeIndex, d) ? d : nullptr;
}

PTDom TDomTree::ParentForDomInTree(const std::string& domID) {
  PTDom d = findDomInTree(domID);
  return d ? ParentForDomInTree(d->FTreeNodeIndex) : nullptr;
}

bool TDomTree::isAncestorInTree(int32_t indexA, int32_t indexB) {
  // The order of arguments is ancestor first: isChildDomByIDInTree passes the parent as A and the
  // child as B. An index that is no longer live gives false.
  if (!liveNode(indexA) || !liveNode(indexB)) return false;
  return FDomTree.isChildDom(indexA, indexB, FDomBackgroundUpdate);
}

bool TDomTree::isChildDomByIDInTree(const std::string& pDomID, const std::string& cDomID) {
  PTDom p = findDomInTree(pDomID);
  PTDom c = findDomInTree(cDomID);
  return p && c && isAncestorInTree(p->FTreeNodeIndex, c->FTreeNodeIndex);
}

PTDom TDomTree::rootB() { return domInTree(FDomBackgroundUpdateNodeIndex); }

// Tree changes raise the style-shape stamp: what a layout keeps of an element's keys
// holds its ancestors' too.
PTDom TDomTree::addChildNULLNode(int32_t AParentIndex) {
  TStyleShapeChange change;
  int32_t index = -1;
  PTDom d = FDomTree.addChildNodeEmptyEX(AParentIndex, index, FDomBackgroundUpdate);
  // The record comes back with its node index set but without an id; the caller fills in base.ID
  // and then calls updateDict.
  if (d) d->FTreeNodeIndex = index;
  return d;
}

// Enters the node into the id lookup. Call it once base.ID is set, since the lookup goes by that
// text.
void TDomTree::updateDict(int32_t treeNodeIndex) {
  FDomTree.UpdateDictOnAddByTreeHwd(treeNodeIndex, FDomBackgroundUpdate);
}

void TDomTree::moveChildBefore(int32_t nodeIndex, int32_t brotherIndex) {
  TStyleShapeChange change;
  FDomTree.MoveExistingNodeBefore(nodeIndex, brotherIndex);
}

void TDomTree::moveChildAfter(int32_t nodeIndex, int32_t brotherIndex) {
  TStyleShapeChange change;
  FDomTree.MoveExistingNodeAfter(nodeIndex, brotherIndex);
}

void TDomTree::deleteChildNode(int32_t treeNodeIndex) {
  // Does nothing for the root; clearTree is the call that empties the whole tree. For other nodes
  // the children go and the node itself stays.
  if (treeNodeIndex == FDomBackgroundUpdateNodeIndex) return;
  TStyleShapeChange change;
  FDomTree.deleteSonNode(treeNodeIndex);
}

void TDomTree::deleteChildNode(const std::string& dom_id) {
  if (PTDom d = findDomInTree(dom_id)) deleteChildNode(d->FTreeNodeIndex);
}

void TDomTree::deleteChildNodeAndSelf(int32_t treeNodeIndex) {
  // The root must outlive page changes: FDomBackgroundUpdateNodeIndex is set once in init, and
  // rootB and clearTree rely on it.
  if (treeNodeIndex == FDomBackgroundUpdateNodeIndex) return;
  TStyleShapeChange change;
  FDomTree.deleteMe(treeNodeIndex);
}

void TDomTree::deleteChildNodeAndSelf(const std::string& dom_id) {
  if (PTDom d = findDomInTree(dom_id)) deleteChildNodeAndSelf(d->FTreeNodeIndex);
}

void TDomTree::clearTree() {
  TStyleShapeChange change;
  FDomTree.deleteSonNode(FDomBackgroundUpdateNodeIndex);
}
bool TDomTree::lockTree() { return FDomTree.lock(); }
void TDomTree::unlockTree() { FDomTree.unlock(); }
std::string TDomTree::asTreeString() { return FDomTree.asString(FDomBackgroundUpdate); }

std::vector<int32_t> TDomTree::childIndexes(int32_t treeNodeIndex) {
  if (treeNodeIndex < 0) return {};
  return FDomTree.childArrayInTree(treeNodeIndex, FDomBackgroundUpdate);
}

void TDomTree::childIndexesInto(int32_t treeNodeIndex, std::vector<int32_t>& out) {
  if (treeNodeIndex < 0) {  // the root chain, rare enough to copy
    out = childIndexes(treeNodeIndex);
    return;
  }
  // Emptied before the checks, so a bad index leaves an empty list and not the previous element's
  // children.
  out.clear();
  TVekGuard g(FDomTree.FNodePool.FArray);
  const vektree::TNodeTable& t = FDomTree.FNodeInfo;
  if (treeNodeIndex >= FDomTree.FNodePool.FArray.Count() || !vektree::InTable(t, treeNodeIndex) ||
      !t[size_t(treeNodeIndex)].IsUsed)
    return;
  // Follows the sibling links from the first child and copies the indexes out, so later moves or
  // deletions do not change the list a caller is walking.
  vektree::ChainInto(t, t[size_t(treeNodeIndex)].FirstChildIndex, out);
}

namespace {
// One buffer for each depth of nested walks. The vectors sit behind pointers because growing
// "lists" moves its elements, while outer scopes still hold addresses of their own lists.
struct TChildListStack {
  std::vector<std::unique_ptr<std::vector<int32_t>>> lists;  // by depth; stable addresses
  size_t depth = 0;
};
thread_local TChildListStack t_childLists;
}  // namespace

TChildIndexList::TChildIndexList(int32_t treeNodeIndex) {
  TChildListStack& s = t_childLists;
  // A buffer is allocated the first time a depth is reached and reused with its capacity
  // afterwards: a walk three levels deep needs three lists, however many siblings it visits.
  if (s.depth == s.lists.size()) s.lists.push_back(std::make_unique<std::vector<int32_t>>());
  FList = s.lists[s.depth++].get();
  try {
    g_domTree.childIndexesInto(treeNodeIndex, *FList);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the depth is given
    // back here.
    --s.depth;
    throw;
  }
}

// The buffer itself stays for the next scope at this depth. Scopes ended out of order would hand a
// list still in use to another walk.
TChildIndexList::~TChildIndexList() { --t_childLists.depth; }

int32_t TDomTree::prevSiblingIndex(int32_t treeNodeIndex) {
  TVekGuard g(FDomTree.FNodePool.FArray);
  if (!vektree::InTable(FDomTree.FNodeInfo, treeNodeIndex)) return -1;
  // Whatever negative value the link holds is folded into -1, the one end mark that callers have
  // to test.
  return std::max(FDomTree.FNodeInfo[size_t(treeNodeIndex)].PrevBrotherIndex, -1);
}

int32_t TDomTree::lastChildIndex(int32_t treeNodeIndex) {
  TVekGuard g(FDomTree.FNodePool.FArray);
  if (!vektree::InTable(FDomTree.FNodeInfo, treeNodeIndex) || !FDomTree.FNodeInfo[size_t(treeNodeIndex)].IsUsed)
    return -1;
  return std::max(FDomTree.FNodeInfo[size_t(treeNodeIndex)].LastChildIndex, -1);
}

// ---- snapshot ----

TDom TDomTree::getDomInSnapshot(const std::string& id, bool isFull) {
  TDom d = clearedDom();
  if (!FPublished) return d;
  TVekGuard g(FPublished->FSnapshots);
  int32_t index = -1;
  if (FDomTree.findSnapshotByStrKey(0, id, index, FSnapshotHandle) &&
      FDomTree.GetSnapshotData(index, d, isFull, FSnapshotHandle))
    return d;
  // A new blank is returned instead of d, as a failed read may have left something in it.
  return clearedDom();
}

int32_t TDomTree::getSnapshotNodeIndex(const std::string& domId) {
  int32_t index = -1;
  // No lock is held after the return, so the index belongs to the publication it was found in;
  // patchNode does its own lookup under the lock for that reason.
  return FDomTree.findSnapshotByStrKey(0, domId, index, FSnapshotHandle) ? index : -1;
}

TDom TDomTree::ParentForDomInSnapshot(const std::string& domID, bool isFull) {
  if (!FPublished) return clearedDom();
  TVekGuard g(FPublished->FSnapshots);
  int32_t index = -1;
  TDom d;
  if (FDomTree.findSnapshotByStrKey(0, domID, index, FSnapshotHandle) &&
      FDomTree.getParentInSnapshot(index, d, isFull, 0))
    return d;
  return clearedDom();
}

TDom TDomTree::snapshotRoot() { return getDomInSnapshot(kRootDomID, false); }

std::vector<TDom> TDomTree::childDomsInSnapshot(const std::string& id) {
  if (!FPublished) return {};
  TVekGuard g(FPublished->FSnapshots);
  int32_t index = -1;
  if (!FDomTree.findSnapshotByStrKey(0, id, index, FSnapshotHandle)) return {};
  // The records are copies, so the caller may go on using them after the lock is released.
  return FDomTree.childArrayInSnapshot(index, true, FSnapshotHandle);
}

void TDomTree::TakeSnapshot() {
  // The last argument asks for a full rebuild, which happens when FCopyChangedOnly is off.
  FDomTree.TakeSnapshot(FDomBackgroundUpdate, FSnapshotHandle, !FCopyChangedOnly.load(std::memory_order_relaxed));
}

void TDomTree::copySnapshotDataToTree(const std::string& keepChildrenOf) {
  TStyleShapeChange change;
  if (keepChildrenOf.empty()) {
    FDomTree.SyncTreeFromSnapshot(FDomBackgroundUpdate, FSnapshotHandle, 0, 0);
    return;
  }
  // The predicate picks out the element whose children keep their own data; the id is compared
  // without regard to ASCII case.
  FDomTree.SyncTreeFromSnapshot(FDomBackgroundUpdate, FSnapshotHandle, 0, 0, [&](const PTDom& d) {
    return d && asciiSameText(d->base.ID, keepChildrenOf);
  });
}

std::string TDomTree::asSnapshotString() { return FDomTree.asSnapshotString(FSnapshotHandle); }
uint64_t TDomTree::copySnapshot() { return FDomTree.createSnapshotEnter(true); }

// ---- form queries ----

void TDomTree::collectInputs(const std::string& rootDomID, const std::string& name, bool cashForm,
                             std::string& out, int32_t& budget) {
  // Counts visits, since the walk goes by id and a child sharing an ancestor's id would lead back
  // to that ancestor without end. A snapshot of 10 nodes starts with 11, so the twelfth visit
  // returns here.
  if (--budget < 0) return;
  const TDom d = getDomInSnapshot(rootDomID, false);
  if (d.isNull()) return;
  const std::string fieldName(TrimBlanks(d.drawStyle.FInput.fieldName));
  // The callers have already lowered "name", so lowering the element's side makes the match
  // case-insensitive. The cash form also skips inputs without a field name, as it has no code to
  // write for them.
  if (d.base.LabelName == "input" && asciiLowerCase(d.base.Name) == name && (!cashForm || !fieldName.empty())) {
    const std::string& value = d.base.FInputValue;
    const std::string& ids = d.base.FInputValueComboboxListItemIDs;
    std::string text;
    if (d.base.FInputDataType != dt_combobox) {
      // A combobox sends an id, not its shown text: held ids go out as they are,
      // {"id":7,"text":"Red"} gives 7, "12" gives 12, and text that is no number gives 0. Other
      // inputs send their value, encoded for the form being built.
      text = cashForm ? encodeVerticalBar(value) : encodeSpecialChars(value);
    } else if (d.drawStyle.FInput.item_multiple || !ids.empty()) {
      text = ids;
    } else if (value.size() >= 2 && value.front() == '{' && value.back() == '}') {
      if (!comboboxJsonId(value, text)) text = "0";
    } else {
      text = std::to_string(TextToInt32Def(value, 0));
    }
    // An input with id "qty" and value 5 adds "&qty=5" in the plain form. The cash form drops the
    // id and uses the field code, with "|" closing the entry.
    if (cashForm)
      out += fieldCode(fieldName) + text + "|";
    else
      out += "&" + d.base.ID + "=" + text;
  }
  // A parent's entry comes before those of its children. The snapshot lock is taken anew for each
  // lookup, so a publication may fall between two steps.
  for (const TDom& child : childDomsInSnapshot(d.base.ID)) collectInputs(child.base.ID, name, cashForm, out, budget);
}

std::string TDomTree::getInputDataByName(const std::string& name, const std::string& rootDomID) {
  std::string out;
  int32_t budget = (FPublished ? FPublished->NodeCount() : 0) + 1;
  collectInputs(rootDomID, asciiLowerCase(name), false, out, budget);
  return out;
}

std::string TDomTree::getInputCashDataByName(const std::string& name, const std::string& rootDomID) {
  std::string out;
  int32_t budget = (FPublished ? FPublished->NodeCount() : 0) + 1;
  // An empty root id means the whole page here, whereas getInputDataByName passes its root id on
  // unchanged.
  collectInputs(rootDomID.empty() ? std::string(kRootDomID) : rootDomID, asciiLowerCase(name), true, out, budget);
  return out;
}

// ---- patches ----

void TDomTree::patchNode(const std::string& domID, bool needsLive, const std::function<void(TDom&)>& change) {
  if (domID.empty() || !FPublished) return;
  // Held until the node is replaced, so the index found below cannot go stale in between. The
  // change callback runs inside this hold and may take the store lock, which keeps the order
  // snapshot lock first.
  TVekGuard g(FPublished->FSnapshots);
  int32_t index = -1;
  if (!FDomTree.findSnapshotByStrKey(0, domID, index, FSnapshotHandle)) return;
  if (needsLive && !findDomInTree(domID)) return;
  FDomTree.PatchSnapshotNode(
      index,
      [&](const TDom& old) {
        // The change is made on a copy, and the store receives the finished record.
        TDom d = old;
        change(d);
        return d;
      },
      FSnapshotHandle);
}

void TDomTree::patchImageViewFrameToSnapshot(const std::string& domID) {
  patchNode(domID, true, [&](TDom& d) {
    TVekGuard g(FDomTree.FNodePool.FArray);
    // Looked up again because patchNode's own check no longer holds the store lock. If the element
    // has gone meanwhile, the snapshot record goes back unchanged.
    if (PTDom live = findDomInTree(domID)) {
      d.FImageIndex = live->FImageIndex;
      d.FImageLastTick = live->FImageLastTick;
      d.drawStyle.frame_rate = live->drawStyle.frame_rate;
    }
  });
}

void TDomTree::patchImageViewFrameRateToSnapshot(const std::string& domID, int32_t frameRate) {
  // Zero and negative rates are ignored, so the rate already in the snapshot stays.
  if (frameRate <= 0) return;
  patchNode(domID, false, [&](TDom& d) { d.drawStyle.frame_rate = frameRate; });
}

void TDomTree::patchDrawStyleToSnapshot(const std::string& domID) {
  patchNode(domID, true, [&](TDom& d) {
    TVekGuard g(FDomTree.FNodePool.FArray);
    if (PTDom live = findDomInTree(domID)) {
      d.drawStyle.assigned(live->drawStyle);
      d.mouseMoveNeedRepaint = live->mouseMoveNeedRepaint;
    }
  });
}

void TDomTree::patchInputValueToSnapshot(const std::string& domID, const std::string& value) {
  patchNode(domID, false, [&](TDom& d) { d.base.FInputValue = value; });
}

void TDomTree::patchInputIdsToSnapshot(const std::string& domID, const std::string& ids) {
  patchNode(domID, false, [&](TDom& d) { d.base.FInputValueComboboxListItemIDs = ids; });
}

void TDomTree::patchChartOptionToSnapshot(const std::string& domID, const std::string& value) {
  patchNode(domID, true, [&](TDom& d) {
    d.chartOption = value;
    // Written in both places because reducedCopy carries FAddrSnapshotData but leaves chartOption
    // cleared, and readers of either kind of copy should see the new value. The chart state below
    // follows the same rule.
    d.FAddrSnapshotData.FChartOption = value;
  });
}

void TDomTree::patchChartStateToSnapshot(const std::string& domID, const std::string& value) {
  patchNode(domID, true, [&](TDom& d) {
    d.chartState = value;
    d.FAddrSnapshotData.FChartState = value;
  });
}

// ---- page snapshots ----

void TDomTree::saveSnapshotForParentHtmlDom() {
  std::lock_guard<std::recursive_mutex> g(FParentLock);
  // Slots are kept after use, so a new entry is created when the nesting goes deeper than before:
  // the first save uses slot 0, and a second one on top of it adds slot 1.
  if (FParentDepth == FParentSlots.size()) FParentSlots.push_back(FDomTree.createSnapshotEnter(false));
  FDomTree.CopySnapshot(FSnapshotHandle, FParentSlots[FParentDepth]);
  ++FParentDepth;
}

void TDomTree::copySnapshotFromParentHtmlDom() {
  std::lock_guard<std::recursive_mutex> g(FParentLock);
  // With nothing saved, the first slot is used and the depth stays 0, so the unsigned count never
  // wraps.
  const uint64_t slot = FParentDepth > 0 ? FParentSlots[--FParentDepth] : FDomParentHtmlSnapshotHandel;
  FDomTree.CopySnapshot(slot, FSnapshotHandle);
  // The slot is emptied once its content is published again, but its handle stays in FParentSlots
  // for the next save.
  FDomTree.clearSnapshot(slot);
}

size_t TDomTree::parentHtmlSnapshotDepth() {
  std::lock_guard<std::recursive_mutex> g(FParentLock);
  return FParentDepth;
}

void TDomTree::keepRuntimeTextOnClose() {
  struct TLive {
    int32_t index;
    std::string id, parentID, text;
  };
  // The snapshot's lock comes before the store lock: the live texts are read first, the
  // snapshot's after, and the changes written under the store lock again.
  std::vector<TLive> live;
  {
    TVekGuard g(FDomTree.FNodePool.FArray);
    std::vector<int32_t> stack{FDomBackgroundUpdateNodeIndex};
    while (!stack.empty()) {
      const int32_t n = stack.back();
      stack.pop_back();
      const PTDom d = domInTree(n);
      if (!d) continue;
      // A template's text is the binding's to fill; a repeated block's copies are made anew.
      if (isUserDomID(d->base.ID) && d->vforID.empty() && d->bindKey.empty() &&
          d->htmltext.find("{{") == std::string::npos)
        live.push_back({n, d->base.ID, d->ParentID, d->htmltext});
      const std::vector<int32_t> children = childIndexes(n);
      // Pushed last to first, so that popping visits the children in tree order.
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
  }
  std::vector<std::pair<TLive, std::string>> kept;
  for (TLive& e : live) {
    // The full record is needed, since the reduced one has no htmltext.
    const TDom snap = getDomInSnapshot(e.id, true);
    // The same id under another parent is taken for a different element, and equal texts leave
    // nothing to write.
    if (snap.isNull() || snap.ParentID != e.parentID || snap.htmltext == e.text) continue;
    std::string text = snap.htmltext;
    kept.emplace_back(std::move(e), std::move(text));
  }
  if (kept.empty()) return;
  std::string ids;
  {
    TVekGuard g(FDomTree.FNodePool.FArray);
    for (auto& [e, text] : kept) {
      const PTDom d = domInTree(e.index);
      // The store lock was released in between, so the slot may hold another element or the text
      // may have changed again; in either case the current state is left alone.
      if (!d || d->base.ID != e.id || d->htmltext != e.text) continue;
      d->htmltext = std::move(text);
      ids += (ids.empty() ? "" : ",") + e.id;
    }
  }
  if (!ids.empty()) WriteLog("close keep text " + ids, "document_fill", 2);
}

void TDomTree::keepRuntimeDisplayOnClose() {
  std::vector<std::string> changed;
  TVekGuard g(FDomTree.FNodePool.FArray);
  std::vector<int32_t> stack{FDomBackgroundUpdateNodeIndex};
  while (!stack.empty()) {
    const int32_t n = stack.back();
    stack.pop_back();
    PTDom d = domInTree(n);
    if (!d) continue;
    // An empty value says nothing about visibility, so such an element is skipped along with those
    // already drawn as "none".
    const std::string shown = asciiLowerCase(TrimBlanks(d->drawStyle.FDisplay));
    if (!shown.empty() && shown != "none") {
      for (int32_t i = 0, c = d->curStyle.size(); i < c; ++i) {
        PTStyle s = d->curStyle.at(i);
        // The first "display" entry decides; the break below ends the search whether or not it was
        // changed.
        if (!s || !asciiSameText(s->key, "display")) continue;
        if (asciiLowerCase(TrimBlanks(s->code_value)) == "none") {
          // Both texts are set so that they agree: with FDisplay " Block " and a style of "none",
          // both become "block".
          s->code_value = shown;
          s->str_value = shown;
          changed.push_back(d->base.ID);
        }
        break;
      }
    }
    const std::vector<int32_t> children = childIndexes(n);
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  if (changed.empty()) return;
  std::string ids;
  for (const std::string& id : changed) ids += (ids.empty() ? "" : ",") + id;
  WriteLog("close keep display " + ids, "document_fill", 2);
}
