#pragma once
// The page model's record pools: g_cPool (seven slot pools of page records),
// g_htmlPool (queued script events, voucher-worker commands and the script value
// nodes), and the draw thread's list of deferred style-change commands.
//
// Set-up and tear-down are explicit: the page host calls g_cPool.init and
// g_cPool.Finalize; the main window creates and destroys g_htmlPool; the program (or
// a test) calls InitAtferEventList and FinalizeAtferEventList.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/vek_pool.h"
#include "page/model/div_text.h"
#include "page/model/dom_style.h"
#include "page/model/style_change.h"
#include "script/function_names.h"
#include "script/js_value_unit.h"
#include "script/script_records.h"

struct TDomEvent {
  std::string name;
  uint8_t modify = 0;  // 1 "stop", 2 "loading"
  std::string callfunction;

  void init() { *this = TDomEvent(); }
  bool operator==(const TDomEvent&) const = default;
};
using PTDomEvent = TDomEvent*;

struct TCPool {
  TVekPool<PTFunction> FPoolFunction;
  TVekPool<PTJSCode> FPoolJSCode;
  TVekPool<PTStyle> FPoolStyle;
  TVekPool<PTDomEvent> FPoolDomEvent;
  TVekPool<PTDivText> FPoolDivText;
  TVekPool<PTCssClass> FPoolCssClass;
  TVekPool<PTDivTextCodeShowLine> FPoolDivTextCodeShowLine;

  void init();
  // Holders (classes, lines, functions) are finalised before the pools of the
  // records they hold, so a holder still lent at shut-down hands its entries to a
  // live pool and nothing leaks.
  void Finalize();
};
extern TCPool g_cPool;

// Gives every statement back to g_cPool.FPoolJSCode and empties the function.
void clearFunction(TFunction& f);

// One queued call of a built-in or page function for the page host's script-event thread.
struct TJsEvent;
using pJsEvent = TJsEvent*;
using TJsEventCallback = std::function<void(const std::vector<std::string>& param)>;
struct TJsEvent {
  TFunctionSystemName functionSystemName = fn_none;
  TJsEventCallback callback;
  std::vector<std::string> param;
  pJsEvent next = nullptr;
  uint64_t created_at = 0;
  int32_t aliveTime = 5000;
  // For a change to a page's element: the visit of the page whose script asked for it (0: none).
  uint64_t pageVisit = 0;

  void init() { *this = TJsEvent(); }
};

enum TDocumentTHreadComandStyle : uint8_t {
  dcs_none, dcs_init, dcs_assignedOneDocument, dcs_EditInfo, dcs_editFenLu, dcs_CreateNewDocument,
  dcs_copyAndCreateNewDocument, dcs_CancelEditDocument, dcs_openOneDocument_Done, dcs_setFenLuSubsidiary,
  dcs_textChanged, dcs_moneyColEnterSpace, dcs_accountTotalMoney, dcs_clearDraft, dcs_UpdateStatusUI,
  dcs_addFenLu, dcs_deleteFenLu, dcs_checkFenLuIndex, dcs_documentHtmlInit, dcs_tryShowWhenCacheReady,
  dcs_resetForShopSwitch, dcs_fillPreNumberWhenSingleUser
};
static_assert(dcs_fillPreNumberWhenSingleUser == 21, "22 voucher-worker commands");
// The command's own name ("dcs_EditInfo"), written into the worker's log lines.
std::string DocumentTHreadComandStyleName(TDocumentTHreadComandStyle style);

struct TDocumentTHreadComand;
using PTDocumentTHreadComand = TDocumentTHreadComand*;
struct TDocumentTHreadComand {
  TDocumentTHreadComandStyle command = dcs_none;
  std::array<std::string, 3> str{};
  std::array<int32_t, 3> int32{};
  uint64_t edit = 0;  // the in-place edit running when it was asked for (runningEdit), 0: none
  PTDocumentTHreadComand next = nullptr;

  void init() { *this = TDocumentTHreadComand(); }
};

// Free lists behind one lock. Value nodes are the script values' one free list.
// Events come out in the order they were given back; commands and value nodes last
// in, first out. Nothing is trimmed while the pool lives.
class THtmlPool {
 public:
  THtmlPool() = default;
  ~THtmlPool();
  THtmlPool(const THtmlPool&) = delete;
  THtmlPool& operator=(const THtmlPool&) = delete;

  PTJsValueUnit getOnePTJsValueUnitFromPool();
  void returnOnJsValueToPool(PTJsValueUnit unit);
  pJsEvent getOnePJsEvent();
  void returnOnePJsEvent(pJsEvent event);
  PTDocumentTHreadComand getOnePTDocumentTHreadComand();
  void returnOnePTDocumentTHreadComand(PTDocumentTHreadComand command);

  size_t freeEventCount();
  size_t freeCommandCount();

 private:
  std::recursive_mutex FPoolLock;
  std::vector<PTDocumentTHreadComand> FDocumentTHreadComand;
  pJsEvent FJsEventPoolHeader = nullptr;
  pJsEvent FJsEventPoolTail = nullptr;
};
// Made by the main window's creation, deleted when it is destroyed; null otherwise.
extern THtmlPool* g_htmlPool;

// One style-change command held back until after the layout pass.
struct TAtferEvent {
  TSytleChangeLinkMode event = scm_none;
  std::string key, domID, vclID, value;
  std::array<std::string, 8> strarr{};
};
extern TVekArray<TAtferEvent> g_atferEventList;
void InitAtferEventList();
void FinalizeAtferEventList();

// Commands whose effect needs the finished layout (nine modes).
bool isDeferredStyleChange(TSytleChangeLinkMode mode);
TAtferEvent atferEventFromStyleChange(const TSytleChangeLink& link);
// Adds a deferred command to g_atferEventList; false (nothing added) for other modes.
bool deferStyleChangeAfterLayout(const TSytleChangeLink& link);
// The draw caches to mark dirty after replaying the entry: "d_sn_1", "sn_box" and
// "document_box" for a value change of the voucher number input, else none.
std::vector<std::string> atferEventDirtyCaches(const TAtferEvent& event);
