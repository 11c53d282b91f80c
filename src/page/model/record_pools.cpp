/*
 * Keeps used records for reuse instead of allocating them anew, and queues style changes to be
 * handled after layout. TCPool sets up one pool per record type, each with its own way to create,
 * reset and dispose. THtmlPool keeps free events in a linked list and free commands in an array,
 * both under FPoolLock; whoever takes a record owns it until handing it back. The deferred part
 * copies chosen style changes into g_atferEventList, which must be initialised before the first
 * one is added.
 */
#include "page/model/record_pools.h"

#include <unordered_set>

#include "runtime/log.h"
#include "page/model/style_text.h"
#include "runtime/strings.h"

TCPool g_cPool;
THtmlPool* g_htmlPool = nullptr;
TVekArray<TAtferEvent> g_atferEventList;

namespace {
// The procedures go into the pool's callbacks as they are, so a reset is one call.
template <typename R, typename Make, typename Reset, typename Dispose>
void setUpPool(TVekPool<R*>& pool, Make make, Reset reset, Dispose dispose) {
  pool.Initialize(sl_small);
  pool.SetCreateNewProc(std::move(make));
  pool.SetClearItemDataProc([reset](R*& r) {
    if (r) reset(*r);
  });
  // dispose runs before the delete, so a record can first give back what it borrowed from other
  // pools.
  pool.SetFreeItemProc([dispose](R*& r) {
    if (r) dispose(*r);
    delete r;
    r = nullptr;
  });
}
}  // namespace

// Serves as both the reset and the dispose step of FPoolFunction. The code records in the list go
// back to FPoolJSCode, so that pool must still be usable whenever a function is cleared.
void clearFunction(TFunction& f) {
  f.name.clear();
  f.dropRunPlan();
  VekReturnAllToPool(f.list, g_cPool.FPoolJSCode);
  f.params.clear();
  f.inparamVal.Clear();
  f.js2 = false;
}

void TCPool::init() {
  setUpPool<TJSCode>(
      FPoolJSCode, [] { return new TJSCode(); }, [](TJSCode& c) { c = TJSCode(); }, [](TJSCode&) {});
  setUpPool<TFunction>(
      FPoolFunction,
      [] {
        auto* f = new TFunction();
        // Set once at creation; clearing a function for reuse does not set it again.
        f->inparamVal.SetExpandStep(4);
        return f;
      },
      [](TFunction& f) { clearFunction(f); }, [](TFunction& f) { clearFunction(f); });
  setUpPool<TStyle>(
      FPoolStyle, [] { return new TStyle(); }, [](TStyle& s) { s.init(); }, [](TStyle&) {});
  setUpPool<TDomEvent>(
      FPoolDomEvent, [] { return new TDomEvent(); }, [](TDomEvent& e) { e.init(); }, [](TDomEvent&) {});
  // Unlike styles and events, a text is also reset before it is deleted.
  setUpPool<TDivText>(
      FPoolDivText, [] { return new TDivText(); }, [](TDivText& t) { t.init(); }, [](TDivText& t) { t.init(); });
  setUpPool<TCssClass>(
      FPoolCssClass,
      [] {
        auto* c = new TCssClass();
        c->List.Initialize();
        return c;
      },
      [](TCssClass& c) {
        c.clear();
        c.name.clear();
      },
      [](TCssClass& c) { c.clear(); });
  setUpPool<TDivTextCodeShowLine>(
      FPoolDivTextCodeShowLine,
      [] {
        auto* l = new TDivTextCodeShowLine();
        l->lines.Initialize();
        return l;
      },
      [](TDivTextCodeShowLine& l) { l.clearData(); }, [](TDivTextCodeShowLine& l) { l.clearData(); });
}

void TCPool::Finalize() {
  FPoolCssClass.Finalize();
  FPoolDivTextCodeShowLine.Finalize();
  FPoolStyle.Finalize();
  FPoolDivText.Finalize();
  FPoolDomEvent.Finalize();
  // Functions must go before FPoolJSCode: disposing of one returns its code records to that pool.
  FPoolFunction.Finalize();
  FPoolJSCode.Finalize();
}

std::string DocumentTHreadComandStyleName(TDocumentTHreadComandStyle style) {
  static const char* const kNames[] = {
      "dcs_none", "dcs_init", "dcs_assignedOneDocument", "dcs_EditInfo", "dcs_editFenLu", "dcs_CreateNewDocument",
      "dcs_copyAndCreateNewDocument", "dcs_CancelEditDocument", "dcs_openOneDocument_Done",
      "dcs_setFenLuSubsidiary", "dcs_textChanged", "dcs_moneyColEnterSpace", "dcs_accountTotalMoney",
      "dcs_clearDraft", "dcs_UpdateStatusUI", "dcs_addFenLu", "dcs_deleteFenLu", "dcs_checkFenLuIndex",
      "dcs_documentHtmlInit", "dcs_tryShowWhenCacheReady", "dcs_resetForShopSwitch",
      "dcs_fillPreNumberWhenSingleUser"};
  // The enum value is the index, so the names must stay in the enum's order. A value past the last
  // one gives an empty text instead of reading beyond the table.
  return style <= dcs_fillPreNumberWhenSingleUser ? kNames[style] : std::string();
}

// ---- THtmlPool ----

THtmlPool::~THtmlPool() {
  std::lock_guard<std::recursive_mutex> g(FPoolLock);
  for (pJsEvent e = FJsEventPoolHeader; e;) {
    pJsEvent next = e->next;
    delete e;
    e = next;
  }
  FJsEventPoolHeader = FJsEventPoolTail = nullptr;
  std::unordered_set<PTDocumentTHreadComand> freed;
  // The set makes sure a command listed twice is deleted only once.
  for (PTDocumentTHreadComand c : FDocumentTHreadComand)
    if (freed.insert(c).second) delete c;
  FDocumentTHreadComand.clear();
}

// The leading :: selects the free function; without it the method would call itself.
PTJsValueUnit THtmlPool::getOnePTJsValueUnitFromPool() { return ::getOnePTJsValueUnitFromPool(); }
void THtmlPool::returnOnJsValueToPool(PTJsValueUnit unit) { ::returnOnJsValueToPool(unit); }

pJsEvent THtmlPool::getOnePJsEvent() {
  pJsEvent e = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(FPoolLock);
    if (FJsEventPoolHeader) {
      e = FJsEventPoolHeader;
      FJsEventPoolHeader = e->next;
      // When the last free event leaves, the tail must go too, or the next return would be linked
      // behind an event that is in use.
      if (!FJsEventPoolHeader) FJsEventPoolTail = nullptr;
    }
  }
  if (!e) e = new TJsEvent();
  // Done outside the lock: the event has left the list, so no other taker can reach it.
  e->init();
  return e;
}

void THtmlPool::returnOnePJsEvent(pJsEvent event) {
  if (!event) return;
  std::lock_guard<std::recursive_mutex> g(FPoolLock);
  // Already free: resetting it would cut the list, appending it would loop it.
  for (pJsEvent e = FJsEventPoolHeader; e; e = e->next)
    if (e == event) return;
  // Reset before linking, because the new tail must not carry an old next pointer. Events join at
  // the tail and leave from the head, so the one free the longest is reused first.
  event->init();
  if (FJsEventPoolTail)
    FJsEventPoolTail->next = event;
  else
    FJsEventPoolHeader = event;
  FJsEventPoolTail = event;
}

PTDocumentTHreadComand THtmlPool::getOnePTDocumentTHreadComand() {
  PTDocumentTHreadComand c = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(FPoolLock);
    if (!FDocumentTHreadComand.empty()) {
      // Commands are taken from the end, so the one returned last is reused first.
      c = FDocumentTHreadComand.back();
      FDocumentTHreadComand.pop_back();
    }
  }
  if (!c) c = new TDocumentTHreadComand();
  c->init();
  return c;
}

void THtmlPool::returnOnePTDocumentTHreadComand(PTDocumentTHreadComand command) {
  if (!command) return;
  std::lock_guard<std::recursive_mutex> g(FPoolLock);
  // A command already in the array is left alone; a second entry would lend the same record to two
  // takers.
  for (PTDocumentTHreadComand c : FDocumentTHreadComand)
    if (c == command) return;
  command->init();
  FDocumentTHreadComand.push_back(command);
}

// Walks the whole list under the lock, so the cost grows with the number of free events.
size_t THtmlPool::freeEventCount() {
  std::lock_guard<std::recursive_mutex> g(FPoolLock);
  size_t n = 0;
  for (pJsEvent e = FJsEventPoolHeader; e; e = e->next) ++n;
  return n;
}

size_t THtmlPool::freeCommandCount() {
  std::lock_guard<std::recursive_mutex> g(FPoolLock);
  return FDocumentTHreadComand.size();
}

// ---- deferred style-change commands ----

void InitAtferEventList() { g_atferEventList.Initialize(); }
void FinalizeAtferEventList() { g_atferEventList.Finalize(); }

// Only the modes listed here wait until after layout. A newly added mode is not deferred until it
// gets a case.
bool isDeferredStyleChange(TSytleChangeLinkMode mode) {
  switch (mode) {
    case scm_setInputValue:
    case scm_setHtmlText:
    case scm_setInputValueAndReSetVcl:
    case scm_SetInputComboboxListItemByDataList:
    case scm_SetInputComboboxListItemByJsonListString:
    case scm_ListScroller:
    case scm_ListItemCheckClick:
    case scm_InputAllComboboxItemCheck:
    case scm_overflow_scroll:
      return true;
    default:
      return false;
  }
}

// Copies the fields into an event of its own, with the mode stored as event.
TAtferEvent atferEventFromStyleChange(const TSytleChangeLink& link) {
  TAtferEvent e;
  e.event = link.mode;
  e.key = link.key;
  e.domID = link.DomID;
  e.vclID = link.VclID;
  e.value = link.value;
  e.strarr = link.strArr;
  return e;
}

// True means the change has been queued. False means nothing was stored and the caller still has
// the change to deal with.
bool deferStyleChangeAfterLayout(const TSytleChangeLink& link) {
  if (!isDeferredStyleChange(link.mode)) return false;
  g_atferEventList.Add(atferEventFromStyleChange(link));
  return true;
}

// Names the caches made stale by a new value in "d_sn_1", compared without regard to case. Only
// three of the deferred modes count: scm_setHtmlText on the same element, for example, returns an
// empty list.
std::vector<std::string> atferEventDirtyCaches(const TAtferEvent& event) {
  const bool valueChange = event.event == scm_setInputValue || event.event == scm_setInputValueAndReSetVcl ||
                           event.event == scm_SetInputComboboxListItemByJsonListString;
  if (!valueChange || !asciiSameText(event.domID, "d_sn_1")) return {};
  return {"d_sn_1", "sn_box", "document_box"};
}
