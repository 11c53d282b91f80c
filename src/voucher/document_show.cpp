// Opening a voucher from the cache, filling the voucher page from the open voucher, emptying
// it, its status label and its totals.
#include <limits>

#include "cache/cash_engine.h"
#include "cache/row_readers.h"
#include "cache/views/cash_data_views.h"
#include "cache/voucher_keys.h"
#include "page/model/dom_tree.h"
#include "page/model/page_callback.h"
#include "page/model/page_hooks.h"
#include "runtime/big_number.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "runtime/text_fields.h"
#include "voucher/document_anchor.h"
#include "voucher/document_read.h"
#include "voucher/document_text.h"
#include "voucher/document_thread.h"

namespace {

constexpr const char* kOpenChannel = "凭证打开审核";
constexpr const char* kTickChannel = "票据张数排查";
constexpr const char* kStoreChannel = "凭证落库排查";


// Reads the shared pointer afresh on each call. It can be null, so the routines below test the
// result before they use it.
TCashData* engine() { return g_cashData.load(); }

// Guards the writes to page elements that a given voucher page may lack; showDocument and
// clearShow skip such an element instead of addressing it.
bool inTree(const std::string& domID) { return g_domTree.getDomInSnapshot(domID, false).notNull(); }

// The sums of the lines' debits and credits; false when one of them overflows.
bool sumSides(const TDocumentData& d, int64_t& debit, int64_t& credit) {
  // An overflow does not stop the loop. The builtin stores the wrapped value and the sum goes on
  // from there, so once false is returned neither output may be used as a total.
  debit = credit = 0;
  bool ok = true;
  for (int32_t i = 0; i < d.fenLuCount(); ++i)
    if (PTFenLu line = d.fenLuAt(i)) {
      ok &= !__builtin_add_overflow(debit, line->b.money_64_J, &debit);
      ok &= !__builtin_add_overflow(credit, line->b.money_64_D, &credit);
    }
  return ok;
}

}  // namespace

// The acknowledgement moves the row to the server's id and keeps the formal number in the
// row's extra fields; a body stored before that still carries the local id and no number.
std::string compactTextWithIds(const TCashDataNode& row, const std::string& body) {
  std::string text = body;
  TVoucherNewADoc doc;
  // Only a positive row id can correct the body, and only when the header parses and its id slot
  // differs. A row with id 812 over a body that says -3 writes 812 and the row's sn into the text;
  // a body that already says 812 keeps its ids untouched.
  const int32_t id = row.d.base.id;
  if (id > 0 && parseVoucherNewAHeader(text, doc) && doc.num[size_t(voucherNewAKeySlot("id"))] != id)
    text = voucherBodySetIds(text, id, row.d.base.sn);
  // Text that is not a number counts as 0, and then the body keeps whatever number and status it
  // has.
  const int32_t no = TextToInt32Def(row.strValue.fetch_client_ext[2], 0);
  if (no > 0) text = voucherBodySetNoAndStatus(text, no, 0);
  return text;
}

std::string packedTextWithIds(const TCashDataNode& row) {
  std::string text = row.strValue.data_json;
  if (getPackValue(text, "E", "").empty()) text = "E" + std::to_string(row.d.base.sn) + "|" + text;
  if (getPackInt(text, "I", 0) <= 0) text = "I" + IntText(row.d.base.id) + "|" + text;
  return text;
}

std::shared_ptr<TPageModelPage> TDocumentTHread::curPage() { return pageHostCurHtml(); }

// Gives an empty reference when no page is current, so callers must test the grid before use.
TVoucherGridRef TDocumentTHread::getDocumentExcel() {
  return curPage() ? pageGridGetExcel("", "document_table") : TVoucherGridRef();
}

void TDocumentTHread::setGridDataReadOnly(const TVoucherGridRef& grid) {
  if (grid) grid->setLayuiDataAreaCanEdit(false);
}

// ---- preparing the page and choosing the first voucher ----

void TDocumentTHread::CMD_DocumentHtmlInit(int32_t firstDocumentId) {
  if (!curPage()) return;
  FSetCombobox_CashFlow = FSetCombobox_Coustomer = FSetCombobox_Supplier = FSetCombobox_Person =
      FSetCombobox_Department = false;
  TCashData* e = engine();
  // Without a cache the page still gets usable settings: no decimals, and a voucher number length
  // of 4.
  FDecimalDigitsMoney = e ? e->configByte("decimal_digits_money", 0) : 0;
  FDecimalDigitsNumber = e ? e->configByte("decimal_digits_number", 0) : 0;
  FDocumentNoLength = e ? e->configByte("ac_book_documentNoLength", 4) : 4;
  const int64_t year = TextToInt64Def(pageHostUrlParamsValue("year", "0"), 0);
  // A year outside 16 bits becomes 0 instead of being cut by the cast, which would turn 70000 into
  // 4464. A value below 2000 counts as "no year given" in showOneDocument.
  FOpenDocumentYear = uint16_t(year < 0 || year > 65535 ? 0 : year);
  // Dropping the awaited token comes before the clearing, so an answer still under way for an
  // earlier open can no longer match and fill the page being prepared.
  forgetAwaitedOpen("documentHtmlInit");
  clearOpenVoucher();
  // CMD_ResetForShopSwitch turns this off. While it is off, totalsNow and
  // CMD_TryShowWhenCacheReady return without doing anything, so it must be on before a voucher is
  // opened or created.
  FEnable = true;
  clearShow();
  // A draft whose store did not read is gone for good: the page names what was lost.
  if (TCashDataViews* views = g_cashDataViews.load())
    if (const std::string lost = views->takeUnreadDraftNote(); !lost.empty()) callJavaScript("draftUnread", {lost});
  // Only autonew=1 starts a new voucher; any other value shows an existing one and ends the
  // preparation here.
  if (pageHostUrlParamsValue("autonew", "0") != "1") {
    openDefaultDocument(firstDocumentId);
    return;
  }
  FDocumentIDBeforEdit = e ? e->UserInteger("lastViewDocumentKey") : 0;
  TCashDataViews* views = g_cashDataViews.load();
  const bool draft = views && views->haveDocumentDraft();
  workerLog("CMD_DocumentHtmlInit autonew beforeEditId=" + IntText(FDocumentIDBeforEdit) + " draft=" +
            (draft ? "True" : "False"));
  if (draft) {
    // Until the offer is answered the page holds no voucher: its grid takes nothing.
    FDraftOffered = true;
    setGridDataReadOnly(getDocumentExcel());
    return;
  }
  if (!e) return;
  // Both the year and the month of the user's current period must equal the shop's working period
  // to take the command path. A match in only one of them goes to createNewDocument directly.
  if (e->UserWord("cur_year") == e->ShopWord("work_year") && e->UserByte("cur_month") == e->ShopByte("work_month"))
    CMD_CreateNewDocument("");
  else
    createNewDocument("");
}

// Chooses a voucher in three steps: the one asked for, then the last one viewed, then
// browseDefaultPzz. Each step is taken only when the one before gives no row in the cache, and the
// last viewed voucher must also belong to the user's current month.
void TDocumentTHread::openDefaultDocument(int32_t firstDocumentId) {
  TCashData* e = engine();
  if (!e) return;
  const int32_t lastSee = e->UserInteger("lastViewDocumentKey");
  workerLog("openDefaultDocument firstDocId=" + IntText(firstDocumentId) + " lastSeeId=" + IntText(lastSee));
  WriteLog("凭证打开审核 openDefault firstId=" + IntText(firstDocumentId) + " lastSeeId=" + IntText(lastSee), kOpenChannel, 2);
  if (firstDocumentId > 0) {
    const TCashDataNode row =
        e->getCashIndexExByIDYear(cs_ac_document_main, firstDocumentId, FOpenDocumentYear, true);
    // A lookup that finds nothing shows as a row whose id is not above 0. The code then goes on to
    // the last viewed voucher instead of leaving the page empty.
    if (row.d.base.id > 0) {
      WriteLog("凭证打开审核 openByFirstId id=" + IntText(firstDocumentId) + " year=" + IntText(FOpenDocumentYear) +
                   " cacheHu=" + rowFieldText(row.strValue.data_json, "hu", ""),
               kOpenChannel, 2);
      showOneDocument(firstDocumentId, FOpenDocumentYear);
      return;
    }
    WriteLog("凭证打开审核 firstId miss cache id=" + IntText(firstDocumentId) + " fallback lastSee", kOpenChannel, 2);
  }
  const TCashDataNode row = lastSee > 0 ? e->getCashIndexExByID(cs_ac_document_main, lastSee, true) : TCashDataNode();
  if (lastSee <= 0 || row.d.base.id <= 0) {
    browseDefaultPzz(0);
    return;
  }
  const std::string& body = row.strValue.data_json;
  // The row's extra fields are preferred for month and voucher word; the fields in the body serve
  // only when the extra ones are empty, not numeric or zero.
  int32_t month = TextToInt32Def(row.strValue.fetch_client_ext[0], 0);
  if (month == 0) month = rowFieldInt(body, "hb", 0);
  const int32_t year = rowFieldInt(body, "ha", 0);
  int32_t word = TextToInt32Def(row.strValue.fetch_client_ext[1], 0);
  if (word <= 0) word = rowFieldInt(body, "hc", 0);
  const int32_t curYear = e->UserWord("cur_year"), curMonth = e->UserByte("cur_month");
  // A body without a year reads as 0 and is judged by its month alone. With the current period
  // 2024-5, a voucher of 2024-4 or 2023-5 is skipped, while one with month 5 and year 0 is opened.
  if (month != curMonth || (year != 0 && year != curYear)) {
    workerLog("documentHtmlInit lastSee skip id=" + IntText(lastSee) + " lastYM=" + IntText(year) + "-" + IntText(month) +
              " curYM=" + IntText(curYear) + "-" + IntText(curMonth));
    // The skipped voucher still passes on its word, so browsing starts from the kind of voucher
    // last looked at; with no last voucher found, 0 is passed instead.
    browseDefaultPzz(word);
    return;
  }
  WriteLog("凭证打开审核 openByLastSee id=" + IntText(lastSee) + " cacheHu=" + rowFieldText(body, "hu", ""), kOpenChannel,
           2);
  // The year 0 makes showOneDocument use FOpenDocumentYear.
  showOneDocument(lastSee, 0);
}

// Gives the default opening another chance once the cache has data, as CMD_DocumentHtmlInit may
// have run too early to find a row. The checks keep it from replacing an edit, a voucher already
// shown or a page meant for a new voucher, and from acting on another page.
void TDocumentTHread::CMD_TryShowWhenCacheReady(int32_t firstDocumentId) {
  if (!FEnable.load()) return workerLog("tryShowWhenCacheReady skip Enable=false");
  if (getEditModelStatus()) return workerLog("tryShowWhenCacheReady skip editing");
  const std::shared_ptr<TPageModelPage> page = curPage();
  if (!page || asciiLowerCase(page->pageFileName()).find("document.html") == std::string::npos)
    return workerLog("tryShowWhenCacheReady skip not document page");
  if (FDocumentData.id > 0) return workerLog("tryShowWhenCacheReady skip already id=" + IntText(FDocumentData.id));
  if (pageHostUrlParamsValue("autonew", "0") == "1") return workerLog("tryShowWhenCacheReady skip autonew");
  TCashData* e = engine();
  WriteLog("凭证打开审核 cacheReady firstId=" + IntText(firstDocumentId) +
               " lastSeeId=" + IntText(e ? e->UserInteger("lastViewDocumentKey") : 0),
           kOpenChannel, 2);
  openDefaultDocument(firstDocumentId);
}

void TDocumentTHread::CMD_ResetForShopSwitch() {
  // Turned off first and left off until CMD_DocumentHtmlInit runs for the next page, so totals
  // queued before the switch do nothing when their turn comes.
  FEnable = false;
  FDocumentIDBeforEdit = 0;
  FOpenDocumentYear = 0;
  // An answer to an open asked for before the switch finds its token gone and is dropped.
  forgetAwaitedOpen("resetForShopSwitch");
  clearOpenVoucher();
  WriteLog("resetForShopSwitch clear voucher ui", "document_fill", 2);
  clearShow();
}

void TDocumentTHread::CMD_FillPreNumberWhenSingleUser() {
  // A number is filled in only for a voucher being edited that has neither a positive id nor a
  // number. A saved or already numbered voucher keeps what it has.
  TCashData* e = engine();
  if (!e || !e->isShopSingleUser() || !getEditModelStatus() || FDocumentData.id > 0 || FDocumentData.document_no > 0)
    return;
  WriteLog("CMD_FillPreNumberWhenSingleUser pzz=" + IntText(FDocumentData.document_pzzid) + " id=" + IntText(FDocumentData.id),
           "document_fill", 2);
  getNewDocemntSN();
  setDocumentInputsReadOnly(false);
}

// ---- fetching one voucher ----

void TDocumentTHread::showOneDocument(int32_t id, uint16_t year, bool again) {
  TDocGuard g(*this);
  if (id <= 0) return;
  if (!again && FDocumentData.id == id && FDocumentData.year >= 2000) {
    forgetAwaitedOpen("showOneDocument open id=" + IntText(id));  // the page wants what it shows
    return;
  }
  // Years below 2000 count as not given: the 0 passed by openDefaultDocument is replaced here by
  // the year from the page's address.
  if (year < 2000) year = FOpenDocumentYear;
  TCashData* e = engine();
  // An id that is not in the cache returns before a new token is drawn, so an open already awaited
  // stays valid.
  if (!e || e->getCashIndexExByIDYear(cs_ac_document_main, id, year, true).d.base.id <= 0) return;
  // The callback holds the anchor and not the worker itself, because the answer comes on another
  // thread and possibly much later. It reaches the worker only through anchor->with.
  std::shared_ptr<TDocumentTHreadAnchor> anchor = FAnchor;
  // The token must be stored before the request goes out, or an answer that comes at once would
  // find nothing awaited and be dropped.
  const int32_t token = awaitOpen();
  e->getSourceData(
      cs_ac_document_main, {id},
      [anchor, id, token](const std::vector<TCashDataNode>& rows, int32_t, const std::string&) {
        onDocumentFetched(anchor, id, token, rows);
      },
      year, "");
}

// Hands out a token for one open and makes it the only one awaited. If token 5 is pending and a
// second open draws 6, the answer carrying 5 no longer matches and only the newer voucher reaches
// the page.
int32_t TDocumentTHread::awaitOpen() {
  int32_t token = FOpenSeq.fetch_add(1) + 1;
  if (token <= 0) {  // wrapped: tokens stay above 0
    FOpenSeq.store(1);
    token = 1;
  }
  FOpenAwaited.store(token);
  return token;
}

void TDocumentTHread::forgetAwaitedOpen(const std::string& why) {
  // The exchange clears the token and reads the old one in a single step, so the log names exactly
  // the open that was dropped. 0 means that none was awaited.
  const int32_t was = FOpenAwaited.exchange(0);
  if (was != 0) workerLog("open forget token=" + IntText(was) + " by " + why);
}

// Succeeds at most once for a token, since a match also sets the awaited value back to 0. Token 0
// is refused beforehand because it would otherwise match the idle state.
bool TDocumentTHread::takeAwaitedOpen(int32_t token, const std::string& what) {
  // A failed compare-exchange overwrites its expected value, so it works on a copy and the log
  // still shows the token that was asked for.
  int32_t expected = token;
  if (token != 0 && FOpenAwaited.compare_exchange_strong(expected, 0)) return true;
  WriteLog("凭证打开审核 open stale dropped " + what + " token=" + IntText(token), kOpenChannel, 2);
  return false;
}

// The cache's thread: only the queue, the posted read-only switches and the cache's setting.
void TDocumentTHread::onDocumentFetched(const std::shared_ptr<TDocumentTHreadAnchor>& anchor, int32_t id, int32_t token,
                                       const std::vector<TCashDataNode>& rows) {
  // Exactly one id was requested, so any other number of rows is not taken as an answer.
  if (rows.size() != 1) return;
  // A voucher whose edit the server refused as made on an older version opens as the server
  // holds it until the user chooses; the cached row keeps the edit that waits to be posted.
  TCashData* e = g_cashData.load();
  const TCashDataNode held = e ? e->refusedRowServerVersion(cs_ac_document_main, id) : TCashDataNode();
  // The reference points either to the local copy or into the caller's rows; both outlive its use
  // in this method.
  const TCashDataNode& row = held.d.base.id > 0 ? held : rows[0];
  const std::string& data = row.strValue.data_json;
  const std::string text = cutToCompactBody(data);
  const bool compact = isVoucherNewAText(text);
  // The usability check applies to packed rows only. A compact body is accepted as soon as its
  // text is recognised.
  if (text.empty() || (!compact && !row.checkDataIsCanUse())) {
    WriteLog("凭证打开审核 open skip empty id=" + IntText(id) + " json_len=" + IntText(int64_t(data.size())), kOpenChannel, 2);
    return;
  }
  // Both formats take their ids from the row before they are queued, so the worker gets one
  // self-contained text and need not look at the cache row again.
  const std::string command = compact ? compactTextWithIds(row, text) : packedTextWithIds(row);
  bool current = false;
  // The read-only switches come with the command on the worker: a voucher started meanwhile
  // drops the answer there, and its page stays editable.
  anchor->with([&](TDocumentTHread& w) {
    // The token is compared here but not used up. It travels with the queued command, as another
    // open may still replace it before the worker gets there.
    current = token == w.FOpenAwaited.load();
    if (current) w.queue(dcs_openOneDocument_Done, token, command);
  });
  if (!current) {
    WriteLog("凭证打开审核 open stale dropped id=" + IntText(id) + " token=" + IntText(token), kOpenChannel, 2);
    return;
  }
  // A stale answer has already returned above, so a voucher that was never shown is not remembered
  // as the last one viewed.
  if (TCashDataViews* views = g_cashDataViews.load()) views->rememberLastViewDocument(row.d.base.id);
}

// ---- reading a fetched voucher ----

void TDocumentTHread::CMD_OpenOneDocumentDone(const std::string& fetched) {
  voucherReplaced();
  GoodsEchoPending = 0;  // echoes of the voucher shown before never come
  // The same cut as in onDocumentFetched, so the test below picks the reader by the same form of
  // text that was judged there.
  const std::string text = cutToCompactBody(fetched);
  if (isVoucherNewAText(text)) {
    loadDocumentFromNewAText(FDocumentData, text);
  } else {
    std::string heRaw;
    loadDocumentFromKeyText(FDocumentData, text, &heRaw);
    const TDocumentData& d = FDocumentData;
    WriteLog("[Tick] open id=" + IntText(d.id) + " heRaw=" + heRaw + " model=" + IntText(d.tick_count), kTickChannel, 2);
    WriteLog("凭证打开审核 openDone id=" + IntText(d.id) + " status=" + IntText(d.status) + " isverifyed=" + IntText(d.isverifyed),
             kOpenChannel, 2);
    WriteLog("凭证落库排查 open id=" + IntText(d.id) + " hd=" + IntText(d.document_no) + " clientNo=" +
                 IntText(d.document_client_no) + " show=" + documentNoText(d) + " year=" + IntText(d.year) +
                 " month=" + IntText(d.month) + " status=" + IntText(d.status),
             kStoreChannel, 2);
  }
  // Keeps the id of the voucher just opened; a text without a positive id leaves the earlier one
  // in place.
  if (FDocumentData.id > 0) FDocumentIDBeforEdit = FDocumentData.id;
  showDocument();
  notifyDocumentBrowseBar();
}

// ---- filling the page ----

void TDocumentTHread::showDocument() {
  const std::shared_ptr<TPageModelPage> page = curPage();
  if (!page) return;
  TCashData* e = engine();
  TDocumentData& d = FDocumentData;
  // Approval and reconciliation both show person_verify; the other three signatures each have
  // their own person.
  const struct {
    const char* domID;
    const char* label;
    int32_t person;
  } signatures[] = {{"d_sign_approve", "核准：", d.person_verify},
                    {"d_sign_reconcile", "复核：", d.person_verify},
                    {"d_sign_record", "记账：", d.person_account},
                    {"d_sign_cashier", "出纳：", d.person_cashier},
                    {"d_sign_enter", "制单：", d.person_write}};
  // The name needs a positive person id and a cache. Otherwise the label is written alone, which
  // also removes the name left by the voucher shown before.
  for (const auto& s : signatures)
    if (inTree(s.domID))
      page->setHtmlText(s.domID, std::string(s.label) + (s.person > 0 && e ? e->manager(s.person, "name") : ""));

  // The default goes into the voucher itself and not just onto the page, hence only while editing.
  // A voucher that is merely viewed keeps its missing type.
  if (d.document_pzzid <= 0 && getEditModelStatus()) d.document_pzzid = getDefaultPzzId();
  if (d.document_pzzid > 0 && inTree("d_sn_1")) page->setInputValue("d_sn_1", IntText(d.document_pzzid), scm_setInputValue);
  DocumentSetComboboxListItem("sn_1");
  repaintPzzBox();
  if (inTree("d_sn_2")) page->setInputValue("d_sn_2", documentNoText(d), scm_setInputValue);
  if (inTree("d_date")) page->setInputValue("d_date", d.time_write, scm_setInputValue);

  const TDom tick = g_domTree.getDomInSnapshot("d_tick_count", false);
  if (tick.notNull()) {
    // A count of 0 is shown as an empty field, not as "0".
    const std::string write = d.tick_count > 0 ? IntText(d.tick_count) : std::string();
    WriteLog("[Tick] show id=" + IntText(d.id) + " model=" + IntText(d.tick_count) + " before=" + tick.base.FInputValue +
                 " write=" + write,
             kTickChannel, 2);
    page->setInputValue("d_tick_count", write, scm_setInputValue);
  } else {
    WriteLog("[Tick] show dom missing id=" + IntText(d.id) + " model=" + IntText(d.tick_count), kTickChannel, 2);
  }

  const TVoucherGridRef grid = pageGridCurExcel();
  if (grid && grid->GetisLayuiTale()) {
    // The rows are fitted before the clearing because the cleared area reaches to grid->Rows(),
    // which has to be the count after fitting.
    fitFenLuRows(grid);
    const int32_t header = grid->getLayuiHeaderRowCount();
    grid->clearAreaVaue(header + 1, 1, grid->Rows(), grid->Cols());
    // A column the grid does not have gives no positive index, and its cells are then skipped
    // below.
    const int32_t memoCol = grid->layuiFieldNameCol("d_memo"), codeCol = grid->layuiFieldNameCol("d_code");
    const int32_t debitCol = grid->layuiFieldNameCol("d_money_j"), creditCol = grid->layuiFieldNameCol("d_money_d");
    for (int32_t i = 0; i < d.fenLuCount(); ++i) {
      const PTFenLu line = d.fenLuAt(i);
      if (!line) continue;
      const int32_t row = header + 1 + i;
      if (memoCol > 0) grid->setCellValue(row, memoCol, line->memo);
      if (codeCol > 0) grid->setCellValue(row, codeCol, accountCellText(line));
      if (debitCol > 0) grid->setCellValue(row, debitCol, moneyCellText(line->b.money_64_J));
      if (creditCol > 0) grid->setCellValue(row, creditCol, moneyCellText(line->b.money_64_D));
    }
    // Only queues the totals, so they are worked out after this fill, from the voucher as it is by
    // then.
    accountTotalMoney(false);
  }
  showStatusUI();
  ReShowCommonMemoIco();
  checkFenLuIndex(1, true);
  if (!getEditModelStatus()) highlightFenLuByIndex(0);
}

// Empties the page and leaves the open voucher alone; the callers above run clearOpenVoucher
// first. The signature labels stay, without names, and the detail inputs are hidden as well as
// emptied.
void TDocumentTHread::clearShow() {
  const std::shared_ptr<TPageModelPage> page = curPage();
  if (!page) return;
  if (inTree("d_goods_unit")) {
    page->setHtmlText("d_goods_unit", "");
    page->setDomStyle("d_goods_unit", "display", "none");
  }
  const std::pair<const char*, const char*> signatures[] = {{"d_sign_approve", "核准："},
                                                            {"d_sign_reconcile", "复核："},
                                                            {"d_sign_record", "记账："},
                                                            {"d_sign_cashier", "出纳："},
                                                            {"d_sign_enter", "制单："}};
  for (const auto& [domID, label] : signatures)
    if (inTree(domID)) page->setHtmlText(domID, label);
  if (inTree("d_total_big")) page->setHtmlText("d_total_big", "合计：");
  if (inTree("d_total_J")) page->setHtmlText("d_total_J", "");
  if (inTree("d_total_D")) page->setHtmlText("d_total_D", "");
  pageHostPostStyleChange("doucment_body", "", "", scm_repaint, "clearShow");
  if (inTree("d_sn_1")) page->setInputValue("d_sn_1", "", scm_setInputValue);
  DocumentSetComboboxListItem("sn_1");
  repaintPzzBox();
  for (const char* domID : {"d_sn_2", "d_date"})
    if (inTree(domID)) page->setInputValue(domID, "", scm_setInputValue);
  const TDom tick = g_domTree.getDomInSnapshot("d_tick_count", false);
  if (tick.notNull()) {
    WriteLog("[Tick] clearShow model=" + IntText(FDocumentData.tick_count) + " dom=" + tick.base.FInputValue, kTickChannel,
             2);
    page->setInputValue("d_tick_count", "", scm_setInputValue);
  } else {
    WriteLog("[Tick] clearShow dom missing model=" + IntText(FDocumentData.tick_count), kTickChannel, 2);
  }
  for (const char* domID : {"d_tick_no", "d_tick_time"})
    if (inTree(domID)) page->setInputValue(domID, "", scm_setInputValue);
  for (const char* domID :
       {"d_goods_price", "d_goods_num", "d_department", "d_person", "d_supplier", "d_coustomer", "d_cash_item_id"})
    if (inTree(domID)) {
      page->setInputValue(domID, "", scm_setInputValue);
      page->setDomStyle(domID, "display", "none");
    }
  hideSubsidiaryPanel();
  for (int i = 1; i <= 6; ++i) page->setDomStyle("d_lable_" + IntText(i), "display", "none");
  if (const TVoucherGridRef grid = pageGridCurExcel()) {
    grid->clearAllCellUserDimIco();
    grid->clearLayuiTable(grid->getLayuiSetRowCount());
  }
}

void TDocumentTHread::showStatusUI() {
  const std::shared_ptr<TPageModelPage> page = curPage();
  if (!page) return;
  // All six labels are hidden first, so at most one shows afterwards. Status 3 displays d_lable_3,
  // while 0 or 7 displays none.
  for (int i = 1; i <= 6; ++i) page->setDomStyle("d_lable_" + IntText(i), "display", "none");
  const int32_t status = FDocumentData.status;
  WriteLog("凭证打开审核 statusUI docId=" + IntText(FDocumentData.id) + " status=" + IntText(status), kOpenChannel, 2);
  if (status >= 1 && status <= 6) page->setDomStyle("d_lable_" + IntText(status), "display", "block");
  // The script gets the status even when it has no label, so the verify button follows it too.
  callJavaScript("syncVerifyButton", {IntText(status)});
}

// ---- totals ----

void TDocumentTHread::accountTotalMoney(bool now) {
  // Without `now` the work is put in the queue and comes back through the worker; with it the
  // totals are ready when the call returns.
  if (!now) return queue(dcs_accountTotalMoney);
  TDocGuard g(*this);
  totalsNow();
}

void TDocumentTHread::totalsNow() {
  if (!FEnable.load()) return;
  TDocumentData& d = FDocumentData;
  // Cleared before the early return below, so a voucher without lines does not keep the totals of
  // its former lines.
  d.total_debit_side = d.total_credit_side = 0;
  const std::shared_ptr<TPageModelPage> page = curPage();
  if (d.fenLuCount() == 0 || !page) return;
  int64_t debit = 0, credit = 0;
  // An overflowing side has no total: the voucher counts as unbalanced.
  const bool ok = sumSides(d, debit, credit);
  // The wrapped sums mean nothing, so neither is stored or shown.
  if (!ok) debit = credit = 0;
  d.total_debit_side = debit;
  d.total_credit_side = credit;
  auto money = [this](int64_t v) { return TBigNumber::New(v, FDecimalDigitsMoney)->UseSeparator()->asString(-1); };
  // Three outcomes follow. Sides of 500 and 300 give the red notice, 500 and 500 give the amount
  // in words, and 0 and 0 leave the bare label. `ok` is tested as well because an overflow has set
  // both sides to 0, which would pass for balanced.
  std::string big = "合计：";
  if (!ok || debit != credit)
    big += "<span style=\"color:#F33\">借贷方不平衡</span>";
  else if (debit != 0)
    big += TBigNumber::New(debit, FDecimalDigitsMoney)->asBigText(FDecimalDigitsMoney);
  page->setHtmlText("d_total_big", big);
  page->setHtmlText("d_total_J", debit != 0 ? money(debit) : "");
  page->setHtmlText("d_total_D", credit != 0 ? money(credit) : "");
  pageHostPostStyleChange("doucment_body", "", "", scm_repaint, "accountTotalMoney");
  workerLog("accountTotalMoney J=" + LogAmount(debit) + " D=" + LogAmount(credit) + (ok ? "" : " overflow"));
}

void TDocumentTHread::getUnbalanceMoney(uint64_t& amount, uint8_t& side) {
  TDocGuard g(*this);
  // Set first, so a balanced or overflowing voucher reports amount 0 and side 0.
  amount = 0;
  side = 0;
  int64_t debit = 0, credit = 0;
  if (!sumSides(FDocumentData, debit, credit) || debit == credit) return;
  // The difference of two Int64 fits an unsigned 64-bit amount.
  amount = debit > credit ? uint64_t(debit) - uint64_t(credit) : uint64_t(credit) - uint64_t(debit);
  // The side names the larger sum: debit 500 against credit 300 gives amount 200 and side 1, the
  // reverse gives 200 and side 2.
  side = debit > credit ? 1 : 2;
}

// ---- small routines ----

int32_t TDocumentTHread::getDefaultPzzId() {
  TCashData* e = engine();
  TCashDataViews* views = g_cashDataViews.load();
  // Returns 0 when no voucher type can be had; showDocument then leaves the type input unwritten.
  if (!e || !views || e->getCashDataCount(cs_ac_document_type, false, -1) < 1) return 0;
  const int32_t id = views->getCashIndexEx(cs_ac_document_type, cdit_First, true).d.base.id;
  return id > 0 ? id : 0;
}

void TDocumentTHread::repaintPzzBox() {
  pageHostPostStyleChange("d_sn_1", "", "", scm_repaint, "repaintPzzBox");
  pageHostPostStyleChange("sn_box", "", "", scm_repaint, "repaintPzzBox");
}

void TDocumentTHread::highlightFenLuByIndex(int32_t index) {
  TVoucherGridRef grid = getDocumentExcel();
  // Falls back to the page's current grid when the document_table grid is not found.
  if (!grid) grid = pageGridCurExcel();
  if (!grid) return;
  const int32_t header = grid->getLayuiHeaderRowCount();
  // The index counts lines from 0. With 2 header rows, index 0 selects row 3 and index 4 row 7; a
  // negative index selects the first data row.
  int32_t row = index < 0 ? header + 1 : header + index + 1;
  if (row <= header) row = header + 1;
  const int32_t rows = grid->Rows();
  // An index past the end selects the last row: with 5 rows, row 7 becomes 5.
  if (rows > 0 && rows < row) row = rows;
  if (row > 0) grid->setSelectArea(1, row, grid->Cols(), row, "highlightFenLuByIndex");
}

void TDocumentTHread::resetShareEditControls(uint64_t edit) {
  const TPageModelEditOverlay& overlay = g_pageModelHooks.edit;
  // Read before the overlay is emptied below, so the log shows the text that was in it. The hook
  // may be unset, which gives an empty text.
  const std::string text = overlay.getText ? overlay.getText() : std::string();
  editWatchLog("[memoWatch] resetShareEditControls before edit=" + previewText(text) +
               " enable=" + (pageOverlayIsShowing() ? "True" : "False"));
  pageOverlaySetVclText(edit, "");
  pageOverlayLoseFocus(edit);
  // A picker shown now belongs to an edit begun after the one named: it stays with that edit.
  const uint64_t running = pageOverlayRunningEdit();
  // With edit 7 named, the picker is hidden when 7 or no edit is running and left open when 8 is.
  // The hook itself may be unset.
  if ((running == 0 || running == edit) && g_pageModelHooks.picker.hide) g_pageModelHooks.picker.hide();
}
