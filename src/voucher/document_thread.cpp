#include "voucher/document_thread.h"

#include "voucher/document_panel.h"

#include "cache/cash_engine.h"
#include "foundation/wait_pool.h"
#include "net/ajax.h"
#include "page/model/dom_tree.h"
#include "page/model/page_callback.h"
#include "page/model/page_hooks.h"
#include "runtime/app_flags.h"
#include "runtime/clock.h"
#include "runtime/escaping.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "cache/cache_hooks.h"
#include "voucher/document_anchor.h"
#include "voucher/document_hooks.h"
#include "voucher/document_text.h"

std::atomic<TDocumentTHread*> g_documentThread{nullptr};

namespace {

constexpr const char* kThreadName = "凭证业务线程";
constexpr uint64_t kDraftQuietMs = 500;

PTDocumentTHreadComand takeRecord() {
  return g_htmlPool ? g_htmlPool->getOnePTDocumentTHreadComand() : new TDocumentTHreadComand();
}

void giveRecordBack(PTDocumentTHreadComand record) {
  if (!record) return;
  if (g_htmlPool)
    g_htmlPool->returnOnePTDocumentTHreadComand(record);
  else
    delete record;
}

void giveChainBack(PTDocumentTHreadComand chain) {
  while (chain) {
    PTDocumentTHreadComand next = chain->next;
    giveRecordBack(chain);
    chain = next;
  }
}

std::string boolText(bool b) { return b ? "True" : "False"; }

// Commands that carry a whole edit: a value of the page's form or picker, a line added, removed
// or moved to, a money cell's space. Keys typed into a cell come as text changes and are not.
bool commitsDraft(TDocumentTHreadComandStyle command) {
  switch (command) {
    case dcs_editFenLu:
    case dcs_addFenLu:
    case dcs_deleteFenLu:
    case dcs_checkFenLuIndex:
    case dcs_moneyColEnterSpace: return true;
    default: return false;
  }
}

}  // namespace

// ---- shared routines ----

void workerLog(const std::string& text) { WriteLog("[DocumentThread] " + text, "document_fill", 2); }
void editWatchLog(const std::string& text) { WriteLog("[EditWatch] " + text, "document_edit", 2); }

std::string jsonTextEscape(const std::string& text) { return jsonEscapeText(decodeSpecialChars(text), jsc_escaped); }

bool cashNodeIsNull(const TCashDataNode& row) { return row.d.base.id < 1 || (row.d.base.flag & 0x1800) != 0; }

bool isAcCodeStopped(int32_t id) {
  TCashData* engine = g_cashData.load();
  if (!engine) return false;
  std::string visited = "|";
  for (int step = 0; step < 24 && id > 0; ++step) {
    const std::string mark = "|" + std::to_string(id) + "|";
    if (visited.find(mark) != std::string::npos) return false;
    visited += std::to_string(id) + "|";
    const TCashDataNode row = engine->getCashIndexExByID(cs_ac_code, id, true);
    if (cashNodeIsNull(row)) return false;
    if (row.d.base.is_stop == 1) return true;
    id = row.d.level.parent_id;
  }
  return false;
}

// ---- life cycle ----

TDocumentTHread::TDocumentTHread(TDocumentTHreadOptions options)
    : TVekThread([this] { run(); }, options.periodMs, kThreadName, false), FOptions(options) {
  FEditModelFlag.Initialize(60, 10);
  FDocumentOverStatus = std::make_shared<TThreadSafe<TOverStatus>>();
  FDocumentOverStatus->Initialize(60, 10);
  FDocumentOverStatus->SetValue(os_defaultOver);
  FAnchor = installDocumentThreadHooks(this);
  if (FOptions.startThread) Start();
}

TDocumentTHread::~TDocumentTHread() {
  StopAndWait();
  removeDocumentThreadHooks(this, *FAnchor);
  clearCommands();
  TDocGuard g(*this);
  FDocumentData.init();
}

void TDocumentTHread::addCommand(PTDocumentTHreadComand command) {
  if (!command) return;
  if (appClosing.load()) {
    giveRecordBack(command);
    return;
  }
  command->next = nullptr;
  {
    std::lock_guard<std::mutex> g(FComandListLock);
    if (!FComandList)
      FComandList = command;
    else
      FComandListLast->next = command;
    FComandListLast = command;
  }
  // A keystroke is applied now, not at the next tick; the tick stays for the timed duties.
  Wake();
}

void TDocumentTHread::clearCommands() {
  PTDocumentTHreadComand chain = nullptr;
  {
    std::lock_guard<std::mutex> g(FComandListLock);
    chain = FComandList;
    FComandList = FComandListLast = nullptr;
  }
  giveChainBack(chain);
  FLineMovesDone.store(FLineMovesQueued.load());  // the dropped moves never run
}

void TDocumentTHread::clearQueuedEdits() {
  PTDocumentTHreadComand dropped = nullptr;
  {
    std::lock_guard<std::mutex> g(FComandListLock);
    PTDocumentTHreadComand kept = nullptr, keptLast = nullptr;
    for (PTDocumentTHreadComand c = FComandList; c;) {
      PTDocumentTHreadComand next = c->next;
      c->next = nullptr;
      if (c->command == dcs_documentHtmlInit || c->command == dcs_tryShowWhenCacheReady) {
        (keptLast ? keptLast->next : kept) = c;
        keptLast = c;
      } else {
        c->next = dropped;
        dropped = c;
      }
      c = next;
    }
    FComandList = kept;
    FComandListLast = keptLast;
  }
  giveChainBack(dropped);
  FLineMovesDone.store(FLineMovesQueued.load());  // the dropped moves never run
}

void TDocumentTHread::queue(TDocumentTHreadComandStyle style, int32_t int0, const std::string& str0, uint64_t edit) {
  PTDocumentTHreadComand c = takeRecord();
  c->command = style;
  c->int32[0] = int0;
  c->str[0] = str0;
  c->edit = edit;
  addCommand(c);
}

// ---- the run loop ----

void TDocumentTHread::run() {
  if (!FEnable.load()) {
    bool queued;
    {
      std::lock_guard<std::mutex> g(FComandListLock);
      queued = FComandList != nullptr;
    }
    // Once per stretch of waiting, not on every turn of the loop while the commands wait.
    if (!queued)
      FSkipLogged = false;
    else if (!FSkipLogged.exchange(true))
      workerLog("run skipped Enable=false (queued cmds not processed)");
    return;
  }
  FSkipLogged = false;
  // Each step on its own: an error is logged and the next step still runs, so no edit that
  // waits behind a failing one is lost.
  auto guarded = [this](const auto& step) {
    try {
      TDocGuard g(*this);
      step();
      return true;
    } catch (const std::exception& e) {
      WriteLog("线程[" + name() + "]错误 ERROR:" + e.what(), "线程管理", 2);
    } catch (...) {
      WriteLog("线程[" + name() + "]错误 ERROR:", "线程管理", 2);
    }
    return false;
  };
  guarded([this] { applyStoredComboLists(); });
  PTDocumentTHreadComand chain = nullptr;
  {
    std::lock_guard<std::mutex> g(FComandListLock);
    chain = FComandList;
    FComandList = FComandListLast = nullptr;
  }
  if (chain) workerLog("run batch begin");
  bool totals = false;
  while (chain) {
    PTDocumentTHreadComand c = chain;
    chain = c->next;
    c->next = nullptr;
    workerLog("run cmd=" + DocumentTHreadComandStyleName(c->command));
    // The batch's last whole edit writes the draft before the voucher lock is let go: whoever
    // finds that edit in the voucher finds it in the draft on disk too.
    const bool commits = commitsDraft(c->command);
    bool lastCommit = commits;
    for (PTDocumentTHreadComand rest = chain; rest && lastCommit; rest = rest->next)
      lastCommit = !commitsDraft(rest->command);
    if (guarded([this, c, &totals, commits, lastCommit] {
          runCommand(*c, totals);
          if (commits) FDraftCommitted = true;
          if (lastCommit) saveDraftIfDue();
        }))
      delete c;
    else
      giveRecordBack(c);
  }
  guarded([this] { runPostedJobs(); });
  if (totals) {
    workerLog("run accountTotalMoney");
    guarded([this] { totalsNow(); });
  }
  guarded([this] { saveDraftIfDue(); });
}

bool TDocumentTHread::saveDraftIfDue() {
  TDocGuard g(*this);
  const uint64_t now = TickCount64();
  if (!FDraftNeedSave || !getEditModelStatus()) {
    FDraftCommitted = false;  // nothing of it waits to be written
    return false;
  }
  if (!FDraftCommitted && now < FEditTick + kDraftQuietMs) return false;
  // A whole edit is written before the pass that sums the lines has run: the draft takes the
  // totals of the lines it holds.
  if (FDraftCommitted) totalsNow();
  FEditTick = now;
  FDraftNeedSave = false;
  FDraftCommitted = false;
  workerLog("run saveDocumentDraft");
  saveDocumentDraft();
  return true;
}

void TDocumentTHread::draftCommitted() {
  FDraftCommitted = true;
  Wake();
}

void TDocumentTHread::runCommand(TDocumentTHreadComand& c, bool& totals) {
  switch (c.command) {
    case dcs_none: break;
    case dcs_init:
    case dcs_assignedOneDocument:
      clearOpenVoucher();
      break;
    case dcs_EditInfo: CMD_EditInfo(c.str[0], c.str[1]); break;
    case dcs_editFenLu: CMD_EditFenLu(c.int32[0], c.str[0], c.str[1]); break;
    case dcs_CreateNewDocument: CMD_CreateNewDocument(c.str[0]); break;
    case dcs_copyAndCreateNewDocument: CMD_CopyAndCreateNewDocument(); break;
    case dcs_CancelEditDocument: CMD_CancelEditDocument(c.edit); break;
    case dcs_openOneDocument_Done:
      // A fetch's answer (token above 0) is read only while the page still waits for it; the
      // page is then made read-only before the voucher is shown.
      if (c.int32[0] != 0) {
        if (!takeAwaitedOpen(c.int32[0], "cmd")) break;
        setGridDataReadOnly(pageGridCurExcel());
        setDocumentInputsReadOnly(true);
      }
      CMD_OpenOneDocumentDone(c.str[0]);
      break;
    case dcs_setFenLuSubsidiary:
      if (c.str[0] == kFetchedSubsidiaryCode)
        subsidiaryCodeFetched(c.int32[1], c.int32[0], c.int32[2]);
      else
        CMD_SetFenLuSubsidiary(c.int32[0], c.int32[1], c.int32[2]);
      break;
    case dcs_textChanged: CMD_TextChanged(c.str[0], c.str[1], c.edit); break;
    case dcs_moneyColEnterSpace: CMD_MoneyColEnterSpace(c.int32[0], c.int32[1], c.str[0]); break;
    case dcs_accountTotalMoney: totals = true; break;
    case dcs_clearDraft: CMD_ClearDraft(); break;
    case dcs_UpdateStatusUI: showStatusUI(); break;
    case dcs_addFenLu:
      CMD_AddFenLu(uint8_t(c.int32[0]), c.edit);
      FLineMovesDone.fetch_add(1);
      break;
    case dcs_deleteFenLu:
      CMD_DeleteFenLu(c.int32[0]);
      FLineMovesDone.fetch_add(1);
      break;
    case dcs_checkFenLuIndex:
      CMD_CheckFenLuIndex(c.int32[0], c.int32[1] == 1);
      FLineMovesDone.fetch_add(1);
      break;
    case dcs_documentHtmlInit: CMD_DocumentHtmlInit(c.int32[0]); break;
    case dcs_tryShowWhenCacheReady: CMD_TryShowWhenCacheReady(c.int32[0]); break;
    case dcs_resetForShopSwitch: CMD_ResetForShopSwitch(); break;
    case dcs_fillPreNumberWhenSingleUser: CMD_FillPreNumberWhenSingleUser(); break;
  }
}

// The voucher page's script stores these lists; each is posted once per opening of the page,
// as soon as its element and its key are both there.
void TDocumentTHread::applyStoredComboLists() {
  struct TList {
    bool TDocumentTHread::*flag;
    const char* domID;
    const char* key;
  };
  static const TList kLists[] = {
      {&TDocumentTHread::FSetCombobox_Department, "d_department", "d_departmentlist"},
      {&TDocumentTHread::FSetCombobox_Person, "d_person", "d_persionlist"},
      {&TDocumentTHread::FSetCombobox_Supplier, "d_supplier", "d_supplierlist"},
      {&TDocumentTHread::FSetCombobox_Coustomer, "d_coustomer", "d_coustomerlist"},
      {&TDocumentTHread::FSetCombobox_CashFlow, "d_cash_item_id", "d_cashitemlist"},
  };
  TCachePageHooks storage;
  bool haveStorage = false;
  for (const TList& l : kLists) {
    if (this->*l.flag) continue;
    if (!g_domTree.getDomInSnapshot(l.domID, false).notNull()) continue;
    if (!haveStorage) {
      storage = cachePageHooks();
      haveStorage = true;
    }
    if (!storage.keyExistInStorage || !storage.keyExistInStorage(l.key)) continue;
    const std::string text = storage.getStorage ? storage.getStorage(l.key) : std::string();
    this->*l.flag = true;
    pageHostPostStyleChange(l.domID, "", text, scm_SetInputComboboxListItemByJsonListString, "TDocumentTHread.run");
  }
}

// ---- small public methods ----

void TDocumentTHread::documentHtmlInit(int32_t firstDocumentId) {
  FEnable = true;
  queue(dcs_documentHtmlInit, firstDocumentId);
}

void TDocumentTHread::tryShowWhenCacheReady(int32_t firstDocumentId) { queue(dcs_tryShowWhenCacheReady, firstDocumentId); }

void TDocumentTHread::resetForShopSwitch() {
  FEnable = false;
  forgetAwaitedOpen("resetForShopSwitch");
  clearCommands();
  queue(dcs_resetForShopSwitch);
}

void TDocumentTHread::notifyShopSingleUserReady() {
  TCashData* engine = g_cashData.load();
  if (FEnable.load() && engine && engine->isShopSingleUser()) queue(dcs_fillPreNumberWhenSingleUser);
}

void TDocumentTHread::UpdateStatusUI() { queue(dcs_UpdateStatusUI); }

bool TDocumentTHread::getEditModelStatus() { return FEditModelFlag.GetValue(); }

void TDocumentTHread::setEditModelStatus(bool b) {
  TDocGuard g(*this);
  if (!FEditModelFlag.Lock()) return;
  FEditModelFlag.SetValue(b);
  FEditTick = TickCount64();
  FDraftNeedSave = false;
  FDraftCommitted = false;
  FEditModelFlag.Unlock();
}

std::string TDocumentTHread::asCurDocumentString() {
  TDocGuard g(*this);
  return documentDumpText(FDocumentData);
}

int32_t TDocumentTHread::documentIDBeforEdit() {
  TDocGuard g(*this);
  return FDocumentIDBeforEdit;
}

void TDocumentTHread::DocumentWorkDateChanged() {
  TDocGuard g(*this);
  const int32_t oldPzz = FDocumentData.document_pzzid;
  TCashData* engine = g_cashData.load();
  workerLog("DocumentWorkDateChanged enable=" + boolText(FEnable.load()) +
            " curYM=" + std::to_string(engine ? engine->UserWord("cur_year") : 0) + "-" +
            std::to_string(engine ? engine->UserByte("cur_month") : 0) + " curId=" +
            std::to_string(FDocumentData.id) + " oldPzz=" + std::to_string(oldPzz));
  if (getEditModelStatus()) {
    setEditModelStatus(false);
    callJavaScript("setToolBarButtonFlag", {"0"});
  }
  FDocumentIDBeforEdit = 0;
  clearOpenVoucher();
  clearShow();
  browseDefaultPzz(oldPzz);
}

// ---- month-end posting status ----

TOverStatus TDocumentTHread::getShoptStatus() {
  const std::shared_ptr<TThreadSafe<TOverStatus>> status = FDocumentOverStatus;
  const TOverStatus known = status->GetValue();
  if (known != os_defaultOver) return known;
  PWaite waiter = WaitePoolAcquire(FOptions.overStatusWaitSeconds);
  const TWaiteTicket ticket = waiter ? waiter->Ticket() : TWaiteTicket{};
  // The reply may come after the wait: it still stores its status, and its signal then finds
  // the waiter given to someone else and is ignored.
  const bool sent = ajax("acDocument/overStatus", "", [status, ticket](const std::string& reply) {
    const int64_t v = TextToInt64Def(reply, 0);
    status->SetValue(v >= 0 && v <= 2 ? TOverStatus(v) : os_defaultOver);
    ticket.SetEvent();
  });
  if (waiter) {
    if (sent)
      waiter->WaitFor();
    else
      WaitePoolRelease(waiter);  // nothing will answer
  }
  return status->GetValue();
}

void TDocumentTHread::setShoptStatus(TOverStatus overStatus) { FDocumentOverStatus->SetValue(overStatus); }
