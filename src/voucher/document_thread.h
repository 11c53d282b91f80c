#pragma once
// TDocumentTHread: the voucher worker. It owns the one voucher of the voucher page and does
// everything to that page: public methods queue commands, and the periodic run (every 50 ms
// on the worker thread "凭证业务线程", and at once when a command or job is queued) detaches
// the whole queue and runs the commands in order.
// Browsing, edit mode and a few cache callbacks work on their caller's thread.
//
// Threads and locks:
//  - FComandListLock guards the two queue pointers only; it is a leaf and never held while
//    a command runs or a record goes back to its pool.
//  - FDocLock (re-entrant) guards FDocumentData and every plain field. The run loop holds it
//    around each command, every public method that reads or changes the voucher holds it on
//    its caller's thread. It comes before any lock of the cache, the page host, the picker
//    and the grids; those call in holding none of their own. It is never held while waiting
//    for the server.
//  - curID, FEnable and getEditModelStatus never take FDocLock: the cache's voucher views ask
//    them with a slot lock held.
// The page is changed only through the page model's hook tables (style-change commands, queued
// page calls, posted grid commands).
#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "cache/cash_node.h"
#include "foundation/threadsafe.h"
#include "page/model/common_enum.h"
#include "page/model/page_hooks.h"
#include "page/model/record_pools.h"
#include "runtime/thread_manager.h"
#include "voucher/document_base.h"

// A grid as the page model's finders hand it out.
using TVoucherGridRef = decltype(pageGridCurExcel());

// An auxiliary group with its items.
struct TDimList {
  int32_t id = 0;
  std::string name;
  std::vector<TDimAccount> list;
};

struct TDocumentTHreadOptions {
  bool startThread = true;             // false: the thread is not started (tests call run)
  double overStatusWaitSeconds = 60;   // how long getShoptStatus waits for the server
  int32_t periodMs = 50;               // the pause between passes; a queued command ends it early
};

// The moments of a save around its voucher's write: just before the write (the draft names the
// row the voucher is becoming), the voucher on disk, the draft cleared. A test stops or kills the program at one
// (the hook runs on the worker's thread under the voucher lock); none is installed otherwise.
enum class TVoucherSaveStep { draftMarked, voucherStored, draftCleared };
void setVoucherSaveStepHookForTest(std::function<void(TVoucherSaveStep)> hook);

// What the hooks of other subsystems hold: it outlives the worker and answers "no worker"
// once the worker is going (see document_hooks.cpp).
struct TDocumentTHreadAnchor;
// One save of the open voucher, from its first stage to its answer.
struct TDocumentSave;
struct TEditWritten;

class TDocumentTHread : public TVekThread {
 public:
  explicit TDocumentTHread(TDocumentTHreadOptions options = {});
  ~TDocumentTHread() override;

  // ---- the queue (any thread) ----
  // Appends at the tail; nothing once the program is closing (the record goes back).
  void addCommand(PTDocumentTHreadComand command);
  // Drops every queued command.
  void clearCommands();
  // Drops the queued edits; an opening of a voucher asked meanwhile still runs.
  void clearQueuedEdits();
  // The periodic procedure (the worker thread; tests call it on the fake clock).
  void run();

  // ---- life cycle and small public methods (any thread) ----
  void documentHtmlInit(int32_t firstDocumentId);
  void tryShowWhenCacheReady(int32_t firstDocumentId);
  void resetForShopSwitch();
  void notifyShopSingleUserReady();
  void UpdateStatusUI();
  // false queues the totals for after the batch; true computes and shows them now (run loop).
  void accountTotalMoney(bool now);
  bool getEditModelStatus();
  void setEditModelStatus(bool b);
  int32_t curID() const { return FCurDocumentId.load(); }
  std::string getNeedSaveMemoText() { return {}; }
  std::string asCurDocumentString();
  int32_t documentIDBeforEdit();  // FDocumentIDBeforEdit, read under the voucher lock
  void DocumentWorkDateChanged();
  // Asks the server while unknown; blocks the caller up to the constructor's wait.
  TOverStatus getShoptStatus();
  void setShoptStatus(TOverStatus overStatus);

  // ---- opening and showing ----
  void CMD_DocumentHtmlInit(int32_t firstDocumentId);
  void openDefaultDocument(int32_t firstDocumentId);
  void CMD_TryShowWhenCacheReady(int32_t firstDocumentId);
  void CMD_ResetForShopSwitch();
  void CMD_FillPreNumberWhenSingleUser();
  // again: fetched and shown even when it is the voucher shown (another version of it came).
  void showOneDocument(int32_t id, uint16_t year, bool again = false);
  void CMD_OpenOneDocumentDone(const std::string& text);
  void showDocument();
  void clearShow();
  void showStatusUI();
  // The debit-credit difference and the larger side (1 debit, 2 credit); 0 and 0 when equal
  // or when a side's sum overflows.
  void getUnbalanceMoney(uint64_t& amount, uint8_t& side);
  // Writes the difference into the current line's balancing side and the grid's row; that
  // side (1 debit, 2 credit), or 0 when balanced.
  uint8_t fillBalancingAmount(TPageModelGrid& grid, int32_t row, int32_t J, int32_t D);
  int32_t getDefaultPzzId();
  void repaintPzzBox();
  void highlightFenLuByIndex(int32_t index);
  std::shared_ptr<TPageModelPage> curPage();
  TVoucherGridRef getDocumentExcel();
  // Empties and ends the in-place edit named (the one running when the caller was asked;
  // nothing when it has ended since) and closes the picker.
  void resetShareEditControls(uint64_t edit);
  void ReShowCommonMemoIco() {}

  // ---- browsing and leaving edit mode ----
  void DocumentMoveToFirst();
  void DocumentMoveToPrive();
  void DocumentMoveToNext();
  void DocumentMoveToLast();
  void DocumentBrowseByPzz(int32_t pzzid);
  void browseDefaultPzz(int32_t word);
  int32_t getBrowsePzzId();
  void notifyDocumentBrowseBar();
  void DocumentAutoIntoEditModel();
  void documentCancelEdit();
  void CMD_CancelEditDocument(uint64_t edit);

  // ---- editing the header and the entry lines (callers' threads queue; the two asset
  // fields and "tick_count" in edit mode apply at once under the voucher lock) ----
  void editInfo(const std::string& key, const std::string& value);
  void editFenLu(const std::string& key, const std::string& value);
  void addFenLu(uint8_t v);
  void deleteFenLu(int32_t excelRow);
  void queueCheckFenLuIndex(int32_t index, bool updateSubsidiary);
  void useDraftEdit();
  void clearDraft();
  void syncFenLuIndex(int32_t gridRow);
  void traceDocument(const std::string& tag);
  // Upkeep of the entry lines against the grid: filled lines followed by five empty ones.
  static bool fenLuHasContent(const TFenLu* line);
  int32_t lastFilledFenLuIndex();
  int32_t emptyTailCount();
  int32_t wantedEmptyTailCount();
  int32_t wantedFenLuCount();
  // The JSON object's "id", else the number; 0 when neither.
  static int32_t valueToId(const std::string& value);
  // valueToId, else the picked ids of the page input; never negative.
  static int32_t valueToIdOrPicked(const std::string& value, const std::string& inputId);

  // ---- drop-down lists ----
  std::string getAccountItemGroupListJson();
  std::string getFenLuDimItemValue(int32_t group);

  // ---- the subsidiary-accounting panel ----
  void bumpSubsidiarySyncGen(const std::string& reason);
  void setFenLuSubsidiary(int32_t index, int32_t codeID);
  // The fetched account row is cached (the cache's thread): rebuilds the panel when the line
  // and the generation are still those of the fetch.
  void subsidiaryCodeFetched(int32_t codeID, int32_t fetchIndex, int32_t fetchGen);
  // True when the change is the echo of one of the panel's own empty writes.
  bool consumeSilent(const std::string& field, const std::string& value);
  void setSubsidiaryVis(const std::string& id, bool visible, const std::string& value);
  void silentSetInput(const std::string& id, const std::string& value);
  void resetSubsidiaryPanelUi(const std::string& keep);
  void clearFaInput(const std::string& id);
  void setSubsidiaryShown(const std::string& id, bool shown);
  // Pending silent writes of one panel element.
  int32_t silentPending(const std::string& domID);
  // ---- reading back and checking the panel ----
  void flushSubsidiaryPanel();
  void setFenLuDimItem(int32_t index, int32_t id);
  bool checkSubsidiaryPanel(std::string& message, std::string& domID, bool markFa);
  bool checkCurFenLuSubsidiary(std::string& message);
  bool canLeaveCurFenLu();
  void fireFenLuSwitchBlocked(const std::string& message);
  std::string getShownSubsidiaryIds();
  int32_t getMoneyEnterCol();
  std::string getFenLuSubsidiaryTrace();

  // ---- the entry-line grid: cells (script thread, under the voucher lock) ----
  void ExcelInCell(int32_t arow, int32_t acol);
  void mouseClickOutCelsl(const std::string& cell_vcl_name);
  void submitFenLuCell(int32_t row, int32_t col, const std::string& value);
  // Writes a line's kept amounts into its money cells, but for the one being edited.
  void showLineAmounts(TPageModelGrid& grid, int32_t index, int32_t editedCol);
  // False when the account was not applied (missing, stopped, or it has live sub-accounts).
  bool applyFenLuAcCodeByID(int32_t row, int32_t col, int32_t id, uint64_t clientSn);
  // Why a line cannot take the account, naming its code and name; "" when it can.
  std::string accountRefusal(int32_t id);
  // The account cell's typed text when it names no account a line can take: the reason is kept
  // for the page and told it; false when the text is empty or names such an account.
  bool refuseTypedAccount(int32_t row, int32_t col);
  void clearFenLuAccount(int32_t row, int32_t col);
  // True when the account is in the "d_code" display list; childCount is its item's count.
  bool isComboParentAccount(int32_t id, int32_t& childCount);
  bool hasLiveChildAccount(int32_t id);
  void rejectBitmapMemo(int32_t row, int32_t col, uint64_t edit);
  static bool isSingleAsciiLetter(const std::string& text);
  // The amount at the book's money places, "-" and all fraction digits, no separators.
  std::string amountText(int64_t amount);
  // What the grid's cells show: an amount in the money form ("5,000.00", empty for 0) and a
  // line's account as its id, empty for a line without one.
  std::string moneyCellText(int64_t amount);
  static std::string accountCellText(const TFenLu* line);
  // ---- the entry-line grid: keys and quick amounts ----
  void DocumentCellKeyUp(int32_t row, int32_t col, const std::string& vcl_id, const std::string& text, uint16_t key,
                         const std::string& KeyChar, const std::string& Shift);
  void ExcelCellToRight(int32_t row, int32_t col, bool enter);
  void ExcelCellDown(int32_t row, int32_t col);
  void ExcelCellUp(int32_t row, int32_t col);
  void ExcelCellKeySpace(int32_t row, int32_t col);
  void enterMemoCopy(int32_t row, int32_t col);
  void DocumentMoneyColDoubleClick(int32_t row, int32_t col);
  void moneyColDblClickSyncEdit(int32_t row, int32_t col, const std::string& text);

  // ---- the voucher page's choices and key values (script thread) ----
  void DocumentCellComboboxListItemClick(int32_t row, int32_t col, const std::string& json);
  std::string getDocuemntKeyValue(const std::string& key);

  // ---- who may edit, voiding and verifying (script thread) ----
  // "" when the open voucher may be edited, else the reason.
  std::string curDocumentCanEdit();
  uint8_t getDocumentDeleteOption();
  // "" when the void request went out, else the refusal (also shown).
  std::string voidDocument();
  // The server's answer to a void of voidedId (the reply thread).
  static void voidDocumentReplied(const std::shared_ptr<TDocumentTHreadAnchor>& anchor, int32_t voidedId,
                                  const std::string& reply);
  // status 0 passes, 1 rejects, 2 takes a pass or a rejection back (the voucher waits for
  // verification again and may be corrected); id 0 or below: the open voucher.
  void verifyDocument(uint8_t status, const std::string& info, int32_t id);
  // Runs the job on the worker's thread under the voucher lock after the next batch; for
  // answers that arrive holding a lock the voucher lock must not follow.
  void post(std::function<void()> job);
  const std::shared_ptr<TDocumentTHreadAnchor>& anchor() const { return FAnchor; }

  // ---- saving (script thread; the stages run on the worker's thread) ----
  // saveType 1 a new voucher, 2 a change. The outcome reaches the page as one call of
  // "onDocumentSaveDone", "askDocumentWriteDateCorrect" or "askFaManualDepConfirm".
  void saveDocument(uint8_t saveType);
  void SaveDataInCashDone(int32_t docID);

  // ---- printing ----
  // '' when the PDF was written, else the error text.
  std::string printToPdf(const std::string& pathfilename);

  // ---- filled by the editing, panel, grid and numbering operations ----
  void CMD_EditInfo(const std::string& key, const std::string& value);
  void CMD_EditFenLu(int32_t index, const std::string& key, const std::string& value);
  void CMD_CreateNewDocument(const std::string& draft);
  void CMD_CopyAndCreateNewDocument();
  void CMD_SetFenLuSubsidiary(int32_t index, int32_t codeId, int32_t generation);
  void CMD_TextChanged(const std::string& vclID, const std::string& value, uint64_t edit);
  void CMD_MoneyColEnterSpace(int32_t row, int32_t col, const std::string& field);
  void CMD_ClearDraft();
  void CMD_AddFenLu(uint8_t where, uint64_t edit);
  void CMD_DeleteFenLu(int32_t row);
  void CMD_CheckFenLuIndex(int32_t index, bool updateSubsidiary);
  void fitFenLuRows(const TVoucherGridRef& grid);
  void checkFenLuIndex(int32_t index, bool updateSubsidiary);
  void saveDocumentDraft();
  // Marks the edit the caller (holding the voucher lock) has just applied as whole, and wakes
  // the worker to write the draft.
  void draftCommitted();
  // Writes the draft when an edit waits for it and it is due: at once after a whole edit, else
  // once the voucher has been quiet for half a second. True when written.
  bool saveDraftIfDue();
  void DocumentSetComboboxListItem(const std::string& style);
  void hideSubsidiaryPanel();
  bool isBitmapDumpText(const std::string& text);
  std::string previewText(const std::string& text);
  void memoWatch(const std::string& tag, int32_t row, int32_t col, const std::string& eventText, int32_t key);
  void setDocumentInputsReadOnly(bool readOnly);
  void TextChanged(const std::string& vclID, const std::string& value);
  // "" when queued, else the refusal text (also shown).
  std::string createNewDocument(const std::string& documentvalue);
  std::string copyAndCreateNewDocument();
  void deleteDocument();
  void documentGetNewSnAndSetToDom(int32_t pzzid);
  void notifyDocumentNoGap();
  // word: the voucher word to number in (0: the one chosen on the page).
  void getNewDocemntSN(int32_t word = 0);
  // The word chosen in the page's box "d_sn_1": its id as text before the word list came, else
  // the picked item's id (the box then holds the item's data); 0 for none.
  int32_t chosenPzzId();
  // The stored voucher a draft text was taken from, 0 for a new one (see saveDocumentDraft).
  int32_t draftStoredVoucherId(std::string& draft);
  void reShowThisDocumentWhenServerUpdated(int32_t oldDocumentID, int32_t newDocumentID, int32_t no);
  // The cache holds another version of a voucher (see TCacheVoucherHooks::voucherRowChanged).
  void voucherRowChanged(int32_t id, bool byChoice);

  // ---- state ----
  // Holds FDocLock; on release the mirror that curID reads follows the open voucher.
  class TDocGuard {
   public:
    explicit TDocGuard(TDocumentTHread& worker) : FWorker(worker), FLock(worker.FDocLock) {}
    ~TDocGuard() { FWorker.FCurDocumentId.store(FWorker.FDocumentData.id > 0 ? FWorker.FDocumentData.id : 0); }
    TDocGuard(const TDocGuard&) = delete;
    TDocGuard& operator=(const TDocGuard&) = delete;

   private:
    TDocumentTHread& FWorker;
    std::lock_guard<std::recursive_mutex> FLock;
  };

  PTDocumentTHreadComand FComandList = nullptr;      // guarded by FComandListLock
  PTDocumentTHreadComand FComandListLast = nullptr;  // guarded by FComandListLock
  std::mutex FComandListLock;
  std::recursive_mutex FDocLock;
  // Everything below FDocLock guards, except the atomics and the two TThreadSafe values.
  int32_t FDocumentIDBeforEdit = 0;
  TDocumentData FDocumentData;
  std::vector<TDimList> FAcDimList;                          // nothing fills or reads them
  std::unordered_map<int32_t, TDimAccount> FAcDimListDict;
  std::atomic<bool> FEnable{false};
  std::atomic<bool> FSkipLogged{false};  // the wait while FEnable is off was logged
  std::atomic<int32_t> FCurDocumentId{0};
  uint16_t FOpenDocumentYear = 0;
  bool FSetCombobox_CashFlow = false;
  bool FSetCombobox_Coustomer = false;
  bool FSetCombobox_Supplier = false;
  bool FSetCombobox_Person = false;
  bool FSetCombobox_Department = false;
  uint64_t FSubsidiaryBlockTick = 0;
  int32_t FSubsidiaryFetchCodeID = 0;
  int32_t FSubsidiarySyncGen = 0;
  // Silent empty writes per panel element whose echo has not come back.
  std::unordered_map<std::string, int32_t> FSilentSubsidiaryUi;
  // Picks the page reported for the current line's drop-downs that its snapshot has not shown yet.
  std::unordered_map<std::string, int32_t> FPanelPicks;
  // The program's own quantity and price writes whose echo has not come back.
  int32_t GoodsEchoPending = 0;
  int32_t FGoodsMoneyAppearedFenlu = -1;
  std::string FSubsidiaryShownBag = "|d_tick_no|d_tick_time|";
  std::string FEnterFocusSubsidiaryId;
  // The last account refusal of the grid, until the page reads it ("account_refusal").
  std::string FAccountRefusal;
  // The grid row whose amount cell the editor stood on last (0: none), shown as typed until the
  // editor goes elsewhere.
  int32_t FAmountCellRow = 0;
  uint8_t FDecimalDigitsMoney = 0;
  uint8_t FDecimalDigitsNumber = 0;
  uint8_t FDocumentNoLength = 4;
  // Shared with the server's late replies, which may outlive the worker.
  std::shared_ptr<TThreadSafe<TOverStatus>> FDocumentOverStatus;
  uint64_t FEditTick = 0;
  bool FDraftNeedSave = false;
  // An edit that is whole (a cell's edit ended, a value of the page's form, a line move) came
  // since the draft was written: the draft is written at once instead of after the quiet spell.
  bool FDraftCommitted = false;
  TThreadSafe<bool> FEditModelFlag;

 private:
  void runCommand(TDocumentTHreadComand& command, bool& totals);
  void runPostedJobs();
  void saveStage1(const std::shared_ptr<TDocumentSave>& save);
  void saveStage2(const std::shared_ptr<TDocumentSave>& save, bool oneRow, const std::string& word);
  void saveStage3(const std::shared_ptr<TDocumentSave>& save);
  void saveStage4(const std::shared_ptr<TDocumentSave>& save, const TEditWritten& written);
  void settleTickCount(uint8_t saveType);
  bool saveStageIsStale(const TDocumentSave& save, const char* stage);
  // The refusal of one line, "" when it passes; kept is false for a line without account and amount.
  std::string checkSaveLine(int32_t index, TFenLu& line, bool& kept);
  void refuseSave(const std::string& message);
  std::atomic<uint64_t> FSaveSeq{0};  // the current save; older stages only log
  // Bumped (under FDocLock) whenever another voucher takes the open voucher's place: a save's
  // later stages act only on the voucher their first stage saw.
  uint64_t FDocGen = 0;
  void voucherReplaced() {
    ++FDocGen;
    FDraftOffered = false;
    FDraftSn = 0;
  }
  // The serial the open new voucher's row will take, drawn with its first draft: every draft of
  // it names the row it becomes, so a start after a kill between the row's write and the draft's
  // clear knows the voucher is stored, without a write of the draft at the save.
  uint64_t FDraftSn = 0;
  // The page offers the stored draft and no voucher is open: nothing is saved until the offer
  // is answered (the draft taken, or a voucher started or opened).
  bool FDraftOffered = false;
  // Empties the open voucher: another takes its place, so its pending save stages end.
  void clearOpenVoucher() {
    FDocumentData.init();
    voucherReplaced();
  }
  // The voucher fetch whose answer the page waits for (0: none). A later fetch, or a new,
  // copied or edited voucher, makes an earlier answer stale: it is dropped, not read into the
  // voucher being typed. Lock-free: the cache answers holding its own lock.
  std::atomic<int32_t> FOpenSeq{0};
  std::atomic<int32_t> FOpenAwaited{0};
  int32_t awaitOpen();
  void forgetAwaitedOpen(const std::string& why);
  // True when the answer of the token is still awaited (it is then no longer); logs a stale one.
  bool takeAwaitedOpen(int32_t token, const std::string& what);
  // Queued commands that change the current line, and those of them run or dropped: while any
  // is still ahead, a line edit follows the line that is current when the edit runs.
  std::atomic<uint32_t> FLineMovesQueued{0}, FLineMovesDone{0};
  static constexpr int32_t kLineCurrentWhenRun = INT32_MIN;
  void queueLineMove(TDocumentTHreadComandStyle style, int32_t int0, int32_t int1, uint64_t edit = 0);
  std::vector<std::function<void()>> FJobs;  // guarded by FComandListLock
  void applyStoredComboLists();
  void queue(TDocumentTHreadComandStyle style, int32_t int0 = 0, const std::string& str0 = {}, uint64_t edit = 0);
  std::string browseIdList(uint8_t month, int32_t word);
  static void setGridDataReadOnly(const TVoucherGridRef& grid);
  void totalsNow();
  void queueCommand(TDocumentTHreadComandStyle style, int32_t int0, int32_t int1, int32_t int2,
                    const std::string& str0, const std::string& str1, uint64_t edit = 0);
  void amountEdit(int32_t i, TFenLu& line, bool debit, const std::string& value);
  // A typed amount at the book's money places; 0 for a blank one, and 0 with why (for the log)
  // for one the book cannot take.
  int64_t typedAmount(const std::string& text, std::string& why) const;
  void goodsEdit(int32_t i, TFenLu& line, bool quantity, const std::string& value);
  void syncGoodsPrice(int32_t i, TFenLu& line, int64_t oldAmount, int64_t newAmount);
  void showByFlag(int32_t codeId, int32_t index, int32_t gen, const TFenLu* line, const std::string& domID,
                  const std::string& flagField, const std::string& word, int32_t value);
  static void onSubsidiaryCodeFetched(const std::shared_ptr<TDocumentTHreadAnchor>& anchor, int32_t codeID,
                                      int32_t fetchIndex, int32_t fetchGen);
  // The fetched voucher as the cache answers it, on the cache's thread.
  static void onDocumentFetched(const std::shared_ptr<TDocumentTHreadAnchor>& anchor, int32_t id, int32_t token,
                                const std::vector<TCashDataNode>& rows);
  static void onCancelReopenFetched(const std::shared_ptr<TDocumentTHreadAnchor>& anchor, int32_t reopen, int32_t word,
                                    int32_t token, const std::vector<TCashDataNode>& rows);

  const TDocumentTHreadOptions FOptions;
  std::shared_ptr<TDocumentTHreadAnchor> FAnchor;
};

// The worker while it lives; null otherwise. Built-ins and the developer console reach it here.
extern std::atomic<TDocumentTHread*> g_documentThread;

// ---- shared routines of the worker ----
// "[DocumentThread] " + text on "document_fill"; "[EditWatch] " + text on "document_edit".
void workerLog(const std::string& text);
void editWatchLog(const std::string& text);
// A list text put into JSON: placeholders decoded, then quote, backslash and every control
// character escaped.
std::string jsonTextEscape(const std::string& text);
// A cached voucher row's packed body with its "E" and "I" fields put in front when it lacks
// them: a voucher read from it keeps its id.
std::string packedTextWithIds(const TCashDataNode& row);
// The compact body with the row's id and formal number where the acknowledgement left them.
std::string compactTextWithIds(const TCashDataNode& row, const std::string& body);
// The cached row is missing or carries one of the cache's hidden marks.
bool cashNodeIsNull(const TCashDataNode& row);
// The account or one of its ancestors (24 at most, loops end the search) is stopped.
bool isAcCodeStopped(int32_t id);
