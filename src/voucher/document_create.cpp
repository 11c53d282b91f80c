// Starting a new voucher (empty, from a draft, or as a copy), deleting the open one, numbering
// new vouchers, the gap report, and following a voucher the server renumbered or replaced.
#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "page/model/dom_tree.h"
#include "page/model/page_callback.h"
#include "page/model/page_hooks.h"
#include "runtime/datetime.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/text_fields.h"
#include "runtime/utf.h"
#include "voucher/document_text.h"
#include "voucher/document_thread.h"

namespace {

std::string twoDigits(int32_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

constexpr const char* kAlertIco = "exclamation_triangle";
constexpr const char* kAlertOk = "知道了|FC_#F33";

}  // namespace

std::string TDocumentTHread::createNewDocument(const std::string& documentvalue) {
  TCashData* e = g_cashData.load();
  if (!e) return {};
  const uint16_t workYear = e->ShopWord("work_year");
  const uint8_t workMonth = e->ShopByte("work_month");
  if (e->UserWord("cur_year") == workYear && e->UserByte("cur_month") == workMonth) {
    FEnable = true;
    workerLog("createNewDocument enqueue draftLen=" + IntText(int64_t(utf8Length(documentvalue))));
    forgetAwaitedOpen("createNewDocument");
    queueCommand(dcs_CreateNewDocument, 0, 0, 0, documentvalue, "");
    return {};
  }
  const std::string Y = IntText(workYear), M = IntText(workMonth);
  const std::string text = "不在账套工作期间，不能新增凭证,当前账套工作期间在" + Y + "年" + M + "月，请再页面左上角先调整工作期间";
  pageHostShowAlert(text, kAlertIco, 0, kAlertOk, "切换到" + Y + "年" + M + "月|@switchToShopWorkPeriod", true, "");
  return text;
}

void TDocumentTHread::CMD_CreateNewDocument(const std::string& draft) {
  TDocGuard g(*this);
  forgetAwaitedOpen("CMD_CreateNewDocument");
  TVoucherGridRef grid = getDocumentExcel();
  if (!grid) grid = pageGridCurExcel();
  if (FDocumentData.id > 0) FDocumentIDBeforEdit = FDocumentData.id;
  std::string text = draft;
  const int32_t storedId = draftStoredVoucherId(text);
  // The word the new voucher takes: the draft's own, else the one chosen on the page, read
  // before emptying the page posts an empty box.
  int32_t word = getPackInt(text, "hc", 0);
  if (word <= 0) word = chosenPzzId();
  workerLog("CMD_CreateNewDocument beforeEditId=" + IntText(FDocumentIDBeforEdit) +
            " draftLen=" + IntText(int64_t(utf8Length(draft))));
  memoWatch("CreateNewDocument leftover", 0, 0, g_pageModelHooks.edit.getText ? g_pageModelHooks.edit.getText() : "", 0);
  if (grid) grid->setLayuiDataAreaCanEdit(true);
  setDocumentInputsReadOnly(false);
  setEditModelStatus(true);
  clearShow();
  FDocumentData.init();
  // A draft of a stored voucher goes on editing that voucher, with its writer and number.
  if (storedId > 0) {
    workerLog("CMD_CreateNewDocument draft of stored id=" + IntText(storedId));
    CMD_OpenOneDocumentDone(text);
    return;
  }
  // A voucher started afresh (new or copied) ends the stored draft; one started from the
  // draft leaves it stored until the voucher is saved or drafted again.
  if (draft.empty()) CMD_ClearDraft();
  setPackInt(text, "hg", g_user.load());
  CMD_OpenOneDocumentDone(text);
  getNewDocemntSN(word);
}

int32_t TDocumentTHread::chosenPzzId() {
  return valueToIdOrPicked(g_domTree.getDomInSnapshot("d_sn_1", false).base.FInputValue, "d_sn_1");
}

// The draft names the stored voucher it was taken from by an "I" field in front, and by the
// row's serial after it ("E" field): the server's acknowledgement moves a new voucher's row to
// the server's id, its serial stays. A voucher the cache no longer holds loses it there: its
// draft then starts a new voucher.
int32_t TDocumentTHread::draftStoredVoucherId(std::string& draft) {
  if (draft.size() < 2 || draft[0] != 'I') return 0;
  const size_t bar = draft.find('|');
  if (bar == std::string::npos) return 0;
  const int32_t id = TextToInt32Def(draft.substr(1, bar - 1), 0);
  size_t rest = bar + 1;
  uint64_t sn = 0;
  if (draft.compare(rest, 1, "E") == 0) {
    const size_t end = draft.find('|', rest);
    if (end != std::string::npos && TextToUInt64(draft.substr(rest + 1, end - rest - 1), sn)) rest = end + 1;
  }
  TCashData* e = g_cashData.load();
  TCashDataNode row = id > 0 && e ? e->getCashIndexExByID(cs_ac_document_main, id, true) : TCashDataNode();
  if (cashNodeIsNull(row) && sn != 0 && e) row = e->getCashIndexExBySN(cs_ac_document_main, sn, true);
  draft.erase(0, rest);
  if (cashNodeIsNull(row) || row.d.base.id <= 0) return 0;
  draft = "I" + IntText(row.d.base.id) + "|" + draft;
  return row.d.base.id;
}

std::string TDocumentTHread::copyAndCreateNewDocument() {
  std::string refusal;
  {
    TDocGuard g(*this);
    const int32_t status = FDocumentData.status;
    if (FDocumentData.id <= 0)
      refusal = "当前没有打开会计凭证";
    else if (status == 1 || status == 2 || status == 4 || status == 5) {
      forgetAwaitedOpen("copyAndCreateNewDocument");
      queueCommand(dcs_copyAndCreateNewDocument, 0, 0, 0, "", "");
    }
    else
      refusal = "当前凭证不能复制";
  }
  if (!refusal.empty()) pageHostShowAlert(refusal, kAlertIco, 2, kAlertOk, "", false, "");
  return refusal;
}

void TDocumentTHread::CMD_CopyAndCreateNewDocument() {
  TDocGuard g(*this);
  TDocumentData source;
  source.assigned(FDocumentData);
  CMD_CreateNewDocument("");
  const int32_t pzz = FDocumentData.document_pzzid, no = FDocumentData.document_no;
  // A copy is saved into the work month: a source of another month (a closed one, say) would
  // be re-dated by the save or refused by the server, so the copy takes the new voucher's date.
  const uint16_t newYear = FDocumentData.year;
  const uint8_t newMonth = FDocumentData.month;
  const std::string newDate = FDocumentData.time_write;
  FDocumentData.assigned(source);
  source.clearFenLu();
  TDocumentData& d = FDocumentData;
  d.document_copy_id = source.id;
  d.id = 0;
  d.status = 0;
  d.document_pzzid = pzz;
  d.document_no = no;
  d.document_client_no = 0;
  d.updated_at.clear();
  // A copy is a new voucher made by whoever copies it: nobody has verified, signed for cash,
  // posted or summarised it, and it is no system voucher. The source's marks would be saved with
  // it and show it as verified by someone who never saw it.
  d.person_write = g_user.load();
  d.person_verify = d.person_cashier = d.person_account = d.account_document_id = 0;
  d.time_verify.clear();
  d.time_cashier.clear();
  d.time_account.clear();
  d.status_info.clear();
  d.isverifyed = 0;
  d.status_cashier = d.is_summary = d.document_type = 0;
  if (!newDate.empty() && (source.year != newYear || source.month != newMonth)) {
    workerLog("CMD_CopyAndCreateNewDocument date from=" + source.time_write + " to=" + newDate);
    d.year = newYear;
    d.month = newMonth;
    d.time_write = newDate;
  }
  // The copy keeps each line's memo, account, items and source line id: only amounts go.
  for (int32_t i = 0; i < d.fenLuCount(); ++i)
    if (const PTFenLu line = d.fenLuAt(i)) line->b.money_64_J = line->b.money_64_D = 0;
  d.total_debit_side = d.total_credit_side = 0;
  showDocument();
}

void TDocumentTHread::deleteDocument() {
  TDocGuard g(*this);
  TCashData* e = g_cashData.load();
  TCashDataViews* views = g_cashDataViews.load();
  if (!e || !views) return;
  const int32_t id = FDocumentData.id, pzz = FDocumentData.document_pzzid;
  const uint8_t month = e->UserByte("cur_month");
  if (month < 1 || month > 12) return;
  const bool seeVoid = e->userBoolean("see_void");
  std::string list = views->getDocumentBrowseIdList(month, pzz, seeVoid);
  if (list.empty()) {
    views->setDocumantBuiness(month);
    list = views->getDocumentBrowseIdList(month, pzz, seeVoid);
  }
  int32_t neighbour = TCashDataViews::csvNeighborId(list, id);
  workerLog("deleteDocument id=" + IntText(id) + " pzz=" + IntText(pzz) + " neighbour=" + IntText(neighbour));
  // An unsaved voucher has no row: nothing is deleted and nothing goes to the server.
  if (id > 0) e->deleteOneData(cs_ac_document_main, id);
  views->setDocumantBuiness(month);
  list = views->getDocumentBrowseIdList(month, pzz, seeVoid);
  // The cache applies the deletion on its own thread: the rebuilt list may still hold the id.
  if (neighbour <= 0 || neighbour == id || !TCashDataViews::csvHasId(list, neighbour)) {
    neighbour = 0;
    for (const std::string& item : splitAtChar(list, ','))
      if (const int32_t n = TextToInt32Def(TrimBlanks(item), 0); n > 0 && n != id) neighbour = n;
  }
  if (neighbour > 0) {
    views->rememberLastViewDocument(neighbour);
    showOneDocument(neighbour, 0);
    return;
  }
  FDocumentData.init();
  showDocument();
  notifyDocumentBrowseBar();
}

void TDocumentTHread::getNewDocemntSN(int32_t word) {
  TDocGuard g(*this);
  TCashData* e = g_cashData.load();
  TCashDataViews* views = g_cashDataViews.load();
  if (!e || !views) return;
  TDocumentData& d = FDocumentData;
  const uint8_t month = d.month != 0 ? d.month : e->ShopByte("work_month");
  int32_t pzz = word > 0 ? word : chosenPzzId();
  if (pzz <= 0) pzz = getDefaultPzzId();
  if (pzz > 0) d.document_pzzid = pzz;
  const bool single = e->isShopSingleUser();
  const int32_t no = single ? views->getNextDocumentNo(pzz, month) : 0;
  d.document_no = no;
  d.document_client_no = 0;
  if (const std::shared_ptr<TPageModelPage> page = curPage()) {
    page->setInputValue("d_sn_2", documentNoText(d), scm_setInputValue);
    if (pzz > 0) page->setInputValue("d_sn_1", IntText(pzz), scm_setInputValue);
    editInfo("document_pzzid", IntText(d.document_pzzid));
    editInfo("document_no", IntText(no));
    DocumentSetComboboxListItem("sn_1");
    repaintPzzBox();
  }
  std::string date = d.time_write;
  if (date.empty()) date = views->getDefaultDocumentWriteDate(month, 0, pzz, no);
  if (date.empty()) {
    const TDateTimeParts now = DecodeDateTime(NowDateTime());
    date = IntText(e->ShopWord("work_year")) + "-" + twoDigits(e->ShopByte("work_month")) + "-" + twoDigits(now.day);
  }
  std::string corrected, hint;
  if (views->correctDocumentWriteDate(pzz, no, month, 0, date, corrected, hint) && !corrected.empty()) date = corrected;
  CMD_EditInfo("time_write", date);
  if (const std::shared_ptr<TPageModelPage> page = curPage()) page->setInputValue("d_date", date, scm_setInputValue);
  workerLog("getNewDocemntSN pzz=" + IntText(pzz) + " no=" + IntText(no) + " single=" + (single ? "1" : "0") +
            " month=" + IntText(month) + " date=" + date);
  notifyDocumentNoGap();
}

void TDocumentTHread::documentGetNewSnAndSetToDom(int32_t pzzid) {
  TDocGuard g(*this);
  TCashData* e = g_cashData.load();
  TCashDataViews* views = g_cashDataViews.load();
  if (!e || !views) return;
  TDocumentData& d = FDocumentData;
  if (pzzid <= 0) pzzid = getDefaultPzzId();
  if (pzzid > 0) d.document_pzzid = pzzid;
  editInfo("document_pzzid", IntText(d.document_pzzid));
  const bool single = e->isShopSingleUser();
  const uint8_t month = d.month != 0 ? d.month : e->ShopByte("work_month");
  const int32_t no = single ? views->getNextDocumentNo(pzzid, month) : 0;
  d.document_no = no;
  d.document_client_no = 0;
  editInfo("document_no", IntText(no));
  workerLog("documentGetNewSnAndSetToDom pzz=" + IntText(pzzid) + " no=" + IntText(no) + " single=" + (single ? "1" : "0") +
            " edit=" + boolText(getEditModelStatus()));
  const std::shared_ptr<TPageModelPage> page = curPage();
  if (!page) return;
  if (pzzid > 0) page->setInputValue("d_sn_1", IntText(pzzid), scm_setInputValue);
  page->setInputValue("d_sn_2", documentNoText(d), scm_setInputValue);
  DocumentSetComboboxListItem("sn_1");
  repaintPzzBox();
  notifyDocumentNoGap();
}

void TDocumentTHread::notifyDocumentNoGap() {
  TCashData* e = g_cashData.load();
  TCashDataViews* views = g_cashDataViews.load();
  if (!e || !views || !e->isShopSingleUser() || !getEditModelStatus()) return;
  const std::shared_ptr<TPageModelPage> page = curPage();
  if (!page) return;
  const int32_t pzz = FDocumentData.document_pzzid;
  const std::string json = views->getDocumentNoGapInfoJson(pzz);
  workerLog("notifyDocumentNoGap pzz=" + IntText(pzz) + " info=" + utf8Copy(json, 0, 200));
  if (PTFunction f = page->getOneFunction("onDocumentNoGapReady")) page->callJavaScriptFunction(f, {json});
}

void TDocumentTHread::reShowThisDocumentWhenServerUpdated(int32_t oldDocumentID, int32_t newDocumentID, int32_t no) {
  TDocGuard g(*this);
  TCashData* e = g_cashData.load();
  TCashDataViews* views = g_cashDataViews.load();
  if (oldDocumentID <= 0 || newDocumentID <= 0) return;
  if (oldDocumentID != newDocumentID) {
    if (oldDocumentID == FDocumentIDBeforEdit) {
      FDocumentIDBeforEdit = newDocumentID;
      workerLog("reShow remap beforeEdit " + IntText(oldDocumentID) + "->" + IntText(newDocumentID));
    }
    if (e && views && e->UserInteger("lastViewDocumentKey") == oldDocumentID)
      views->rememberLastViewDocument(newDocumentID);
  }
  // The open voucher is now the server's version of the acknowledged row: an edit made next is
  // based on that version, so the server can tell it from an edit of an older one.
  if (e && (FDocumentData.id == oldDocumentID || FDocumentData.id == newDocumentID)) {
    const TCashDataNode row = e->getCashIndexExByID(cs_ac_document_main, newDocumentID, true);
    if (row.d.base.id == newDocumentID && !row.isNeedPostToServer() && row.d.base.server_updated_at != 0)
      FDocumentData.updated_at = UIntText(row.d.base.server_updated_at);
  }
  // A renumbering without a number has nothing to show.
  if (getEditModelStatus() || (oldDocumentID == newDocumentID && no <= 0)) return;
  bool open = oldDocumentID == FDocumentData.id;
  // A differential update can move the row to the server's id before the acknowledgement
  // comes: the open voucher's local id is then an alias of the new one.
  if (!open && e && FDocumentData.id > 0 && FDocumentData.id != newDocumentID)
    open = e->getCashIndexExByID(cs_ac_document_main, FDocumentData.id, true).d.base.id == newDocumentID;
  if (!open) return;
  const std::shared_ptr<TPageModelPage> page = curPage();
  if (!page) return;
  FDocumentData.id = newDocumentID;
  FDocumentData.document_client_no = 0;
  FDocumentData.document_no = no;
  page->setInputValue("d_sn_2", documentNoText(FDocumentData), scm_setInputValue);
  if (views) views->rememberLastViewDocument(newDocumentID);
  workerLog("reShow open " + IntText(oldDocumentID) + "->" + IntText(newDocumentID) + " no=" + IntText(no));
}

// Another version of the shown voucher is in the cache. The page follows it unless the user is
// changing the voucher: that typing is never overwritten, the page says what happened instead.
// A refused edit's newer server version is shown as it stands; the user's edit stays queued
// for 重试 or 放弃.
void TDocumentTHread::voucherRowChanged(int32_t id, bool byChoice) {
  post([this, id, byChoice] {
    TCashData* e = g_cashData.load();
    if (!e || id <= 0 || FDocumentData.id != id) return;
    if (getEditModelStatus()) {
      workerLog("voucherRowChanged keepTyping id=" + IntText(id));
      callJavaScript("OnDocumentChangedElsewhere", {"editing"});
      return;
    }
    const TCashDataNode newer = e->refusedRowServerVersion(cs_ac_document_main, id);
    if (newer.d.base.id > 0) {
      const std::string body = cutToCompactBody(newer.strValue.data_json);
      workerLog("voucherRowChanged showServerVersion id=" + IntText(id));
      queue(dcs_openOneDocument_Done, awaitOpen(),
            isVoucherNewAText(body) ? compactTextWithIds(newer, body) : packedTextWithIds(newer));
      callJavaScript("OnDocumentChangedElsewhere", {"refused"});
      return;
    }
    workerLog("voucherRowChanged reload id=" + IntText(id) + " byChoice=" + boolText(byChoice));
    showOneDocument(id, 0, true);
    if (!byChoice) callJavaScript("OnDocumentChangedElsewhere", {"shown"});
  });
}
