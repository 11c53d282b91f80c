// Browsing the vouchers of the working month, the browse bar, and entering and leaving edit
// mode. The moves run on their caller's thread under the voucher lock; the voucher they open
// arrives later as a worker command.
#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "cache/voucher_keys.h"
#include "page/model/page_callback.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "voucher/document_anchor.h"
#include "voucher/document_thread.h"

namespace {

void fillLog(const std::string& text) { WriteLog(text, "document_fill", 2); }

// The first id of a comma-separated list; 0 for none.
int32_t firstIdOf(const std::string& csv) {
  // "12,15" gives 12. An empty list ends at 0 as well, as does a first piece that is no number,
  // because TextToInt32Def falls back to 0.
  const std::vector<std::string> ids = splitAtChar(csv, ',');
  return ids.empty() ? 0 : TextToInt32Def(ids.front(), 0);
}

// Drops empty pieces, so "12,,15," gives 12 and 15. The moves rely on this: an empty result means
// there is nothing to browse, and front and back are real entries.
std::vector<std::string> idsOf(const std::string& csv) {
  std::vector<std::string> out;
  for (const std::string& id : splitAtChar(csv, ','))
    if (!id.empty()) out.push_back(id);
  return out;
}

}  // namespace

// The browse list of the month and word; an empty list is rebuilt once and read again.
std::string TDocumentTHread::browseIdList(uint8_t month, int32_t word) {
  TCashData* e = g_cashData.load();
  TCashDataViews* views = g_cashDataViews.load();
  // Without the cache or its views the caller gets the same empty list as for a month without
  // vouchers.
  if (!e || !views) return {};
  std::string list = views->getDocumentBrowseIdList(month, word, e->userBoolean("see_void"));
  if (!list.empty()) return list;
  views->setDocumantBuiness(month);
  return views->getDocumentBrowseIdList(month, word, e->userBoolean("see_void"));
}

// Picks the word to browse in order of preference: the open voucher's, then that of the last
// viewed voucher, then the first word of the month's list. 0 means none was found.
int32_t TDocumentTHread::getBrowsePzzId() {
  TDocGuard g(*this);
  if (FDocumentData.document_pzzid > 0) return FDocumentData.document_pzzid;
  TCashData* e = g_cashData.load();
  TCashDataViews* views = g_cashDataViews.load();
  if (!e || !views) return 0;
  const uint8_t month = e->UserByte("cur_month");
  const int32_t lastSee = e->UserInteger("lastViewDocumentKey");
  if (lastSee > 0) {
    const TCashDataNode row = e->getCashIndexExByID(cs_ac_document_main, lastSee, true);
    // The last viewed voucher counts only while it lies in the working month. If it was a March
    // voucher and cur_month is 4, its word is passed over and the month's own list decides.
    if (row.d.base.id > 0 && TextToInt32Def(row.strValue.fetch_client_ext[0], 0) == month)
      return TextToInt32Def(row.strValue.fetch_client_ext[1], 0);
  }
  std::string words = views->getMonthPzzIdList(month);
  if (words.empty()) {
    views->setDocumantBuiness(month);
    words = views->getMonthPzzIdList(month);
  }
  return firstIdOf(words);
}

// getBrowsePzzId takes the guard again while it is held here, as do the moves that fall back on
// one another, so the voucher lock has to stay re-entrant.
void TDocumentTHread::DocumentMoveToFirst() {
  TDocGuard g(*this);
  // While a voucher is being edited the moves do nothing, otherwise the opened voucher would
  // replace the unsaved entries.
  if (getEditModelStatus()) return;
  TCashData* e = g_cashData.load();
  const std::vector<std::string> ids = idsOf(browseIdList(e ? e->UserByte("cur_month") : 0, getBrowsePzzId()));
  if (ids.empty()) {
    clearShow();
    notifyDocumentBrowseBar();
    return;
  }
  showOneDocument(TextToInt32Def(ids.front(), 0), 0);
}

void TDocumentTHread::DocumentMoveToPrive() {
  TDocGuard g(*this);
  if (getEditModelStatus()) return;
  if (FDocumentData.id <= 0) return DocumentMoveToFirst();
  TCashData* e = g_cashData.load();
  const std::vector<std::string> ids = idsOf(browseIdList(e ? e->UserByte("cur_month") : 0, getBrowsePzzId()));
  const std::string open = IntText(FDocumentData.id);
  // With the list 12,15,18 and 15 open this shows 12; with 12 open it shows 12 again, so the first
  // voucher is a stop and not a wrap-around. An open voucher that is not in the list leaves the
  // page as it is.
  for (size_t i = 0; i < ids.size(); ++i)
    if (ids[i] == open) return showOneDocument(TextToInt32Def(ids[i == 0 ? 0 : i - 1], 0), 0);
}

void TDocumentTHread::DocumentMoveToNext() {
  TDocGuard g(*this);
  if (getEditModelStatus()) return;
  if (FDocumentData.id <= 0) return DocumentMoveToLast();
  TCashData* e = g_cashData.load();
  const std::vector<std::string> ids = idsOf(browseIdList(e ? e->UserByte("cur_month") : 0, getBrowsePzzId()));
  const std::string open = IntText(FDocumentData.id);
  // The mirror of the step back: from 15 in 12,15,18 it goes to 18, and at 18 the index stays put,
  // so 18 is shown again.
  for (size_t i = 0; i < ids.size(); ++i)
    if (ids[i] == open) return showOneDocument(TextToInt32Def(ids[i + 1 < ids.size() ? i + 1 : i], 0), 0);
}

void TDocumentTHread::DocumentMoveToLast() {
  TDocGuard g(*this);
  if (getEditModelStatus()) return;
  TCashData* e = g_cashData.load();
  const std::vector<std::string> ids = idsOf(browseIdList(e ? e->UserByte("cur_month") : 0, getBrowsePzzId()));
  if (ids.empty()) {
    fillLog("DocumentMoveToLast empty list, clear ui");
    clearShow();
    notifyDocumentBrowseBar();
    return;
  }
  showOneDocument(TextToInt32Def(ids.back(), 0), 0);
}

void TDocumentTHread::DocumentBrowseByPzz(int32_t pzzid) {
  TDocGuard g(*this);
  if (getEditModelStatus()) return fillLog("DocumentBrowseByPzz skip edit pzz=" + IntText(pzzid));
  if (pzzid <= 0) return fillLog("DocumentBrowseByPzz skip pzz<=0");
  TCashData* e = g_cashData.load();
  TCashDataViews* views = g_cashDataViews.load();
  if (!e || !views) return;
  const uint8_t month = e->UserByte("cur_month");
  const uint16_t year = e->UserWord("cur_year");
  const bool seeVoid = e->userBoolean("see_void");
  const std::string list = browseIdList(month, pzzid);
  // A word without vouchers leaves the open voucher on the page, whereas the moves to first and
  // last clear it.
  if (list.empty()) return fillLog("DocumentBrowseByPzz empty pzz=" + IntText(pzzid) + " month=" + IntText(month));
  const int32_t mem = views->getLastViewDocumentOfPzz(year, month, pzzid);
  // The remembered voucher wins only if it still fits year, month, word and the void setting and
  // is in the list just read. With 12,15,18 a valid memory of 15 opens 15; a memory of 20 is not
  // in the list, so the last id, 18, opens.
  const int32_t open = views->documentBrowseMemoryValid(mem, year, month, pzzid, seeVoid) &&
                               TCashDataViews::csvHasId(list, mem)
                           ? mem
                           : TCashDataViews::getLastIdFromCsv(list);
  fillLog("DocumentBrowseByPzz pzz=" + IntText(pzzid) + " mem=" + IntText(mem) + " open=" + IntText(open));
  if (open > 0) showOneDocument(open, 0);
}

void TDocumentTHread::browseDefaultPzz(int32_t word) {
  TDocGuard g(*this);
  TCashData* e = g_cashData.load();
  TCashDataViews* views = g_cashDataViews.load();
  if (!e || !views) return;
  const uint8_t month = e->UserByte("cur_month");
  // Rebuilt before the test below, so that both the check of the wanted word and the fallback to
  // the month's first word read fresh lists.
  views->setDocumantBuiness(month);
  if (word <= 0 || views->getDocumentBrowseIdList(month, word, e->userBoolean("see_void")).empty())
    word = firstIdOf(views->getMonthPzzIdList(month));
  if (word > 0) return DocumentBrowseByPzz(word);
  clearShow();
  notifyDocumentBrowseBar();
}

void TDocumentTHread::notifyDocumentBrowseBar() {
  TDocGuard g(*this);
  TCashData* e = g_cashData.load();
  TCashDataViews* views = g_cashDataViews.load();
  if (!e || !views) return;
  const uint8_t month = e->UserByte("cur_month");
  std::string stored;
  // Only the presence of the stored list matters here; its text is not used. The lists are built
  // when the lookup fails, before the four reads below.
  if (!views->getBuinessValue(cs_ac_document_main, "document_pzz_list_" + IntText(month), stored, false))
    views->setDocumantBuiness(month);
  const std::string ids = views->getMonthPzzIdList(month);
  const std::string json = views->getMonthPzzComboJson(month);
  const std::string names = views->getMonthPzzNameCsv(month);
  const int32_t count = views->getMonthPzzCount(month);
  const std::string pzz = IntText(FDocumentData.document_pzzid);
  fillLog("notifyDocumentBrowseBar month=" + IntText(month) + " cnt=" + IntText(count) + " pzz=" + pzz + " list=" + ids +
          " names=" + names + " json=" + json);
  // The page receives count, open word, word ids and names in this order; the json goes to the log
  // only.
  callJavaScript("OnDocumentDataBinded", {IntText(count), pzz, ids, names});
}

void TDocumentTHread::DocumentAutoIntoEditModel() {
  TDocGuard g(*this);
  // Drops the wait for a voucher still being fetched, so that a late answer cannot replace the one
  // now being edited.
  forgetAwaitedOpen("DocumentAutoIntoEditModel");
  // An unsaved voucher has no id and leaves the earlier value alone, so a cancel can still return
  // to the stored voucher noted before it.
  if (FDocumentData.id > 0) FDocumentIDBeforEdit = FDocumentData.id;
  setEditModelStatus(true);
  TVoucherGridRef grid = getDocumentExcel();
  if (!grid) grid = pageGridCurExcel();
  if (grid) grid->setLayuiDataAreaCanEdit(true);
  setDocumentInputsReadOnly(false);
  fillLog("DocumentAutoIntoEditModel id=" + IntText(FDocumentData.id) + " beforeEditId=" + IntText(FDocumentIDBeforEdit));
  WriteLog("[Tick] intoEdit id=" + IntText(FDocumentData.id) + " model=" + IntText(FDocumentData.tick_count), "票据张数排查",
           2);
}

void TDocumentTHread::documentCancelEdit() {
  {
    TDocGuard g(*this);
    workerLog("documentCancelEdit docId=" + IntText(FDocumentData.id) + " beforeEditId=" + IntText(FDocumentIDBeforEdit));
  }
  // Must come before the queue call below, or the cancel command would be thrown away with the
  // others.
  clearCommands();
  // The number of the running edit travels with the command, so the worker resets the controls of
  // this edit and not of one started later.
  const uint64_t edit = pageOverlayRunningEdit();
  resetShareEditControls(edit);
  queue(dcs_CancelEditDocument, 0, {}, edit);
}

void TDocumentTHread::CMD_CancelEditDocument(uint64_t edit) {
  // Also drops the edits queued since the cancel: none runs after it. A voucher asked to be
  // opened after the cancel (a refused one, from its notice) still opens.
  clearQueuedEdits();
  resetShareEditControls(edit);
  // Has to be off before DocumentMoveToLast is reached, since that returns at once in edit mode.
  setEditModelStatus(false);
  // What the user discarded is not offered back as a draft, on the next visit or after a restart.
  FDraftNeedSave = false;
  CMD_ClearDraft();
  // Word and id are copied before the voucher and page are cleared; both the reopening and the
  // fallback need them afterwards.
  const int32_t word = FDocumentData.document_pzzid;
  const int32_t reopen = FDocumentIDBeforEdit;
  workerLog("CMD_CancelEditDocument reopenId=" + IntText(reopen) + " pzz=" + IntText(word));
  forgetAwaitedOpen("CMD_CancelEditDocument");
  clearOpenVoucher();
  clearShow();
  if (reopen <= 0) {
    workerLog("CMD_CancelEditDocument no beforeId fallback last pzz=" + IntText(word));
    setGridDataReadOnly(pageGridCurExcel());
    setDocumentInputsReadOnly(true);
    // Puts the word back into the emptied record, where getBrowsePzzId looks first, so the
    // fallback opens the last voucher of the same word.
    if (word > 0) FDocumentData.document_pzzid = word;
    DocumentMoveToLast();
    return;
  }
  TCashData* e = g_cashData.load();
  if (!e) return;
  std::shared_ptr<TDocumentTHreadAnchor> anchor = FAnchor;
  // Taken before the fetch starts, so the answer has a token to be compared with. If this is 7 and
  // another open has since made it 8, the answer for 7 is dropped.
  const int32_t token = awaitOpen();
  e->getSourceData(
      cs_ac_document_main, {reopen},
      [anchor, reopen, word, token](const std::vector<TCashDataNode>& rows, int32_t, const std::string&) {
        onCancelReopenFetched(anchor, reopen, word, token, rows);
      },
      0, "");
}

// Handles the answer to the cancel's fetch in one of three ways: a stale token ends it, exactly
// one row is queued for opening, and anything else falls back to the last voucher of the word.
void TDocumentTHread::onCancelReopenFetched(const std::shared_ptr<TDocumentTHreadAnchor>& anchor, int32_t reopen,
                                           int32_t word, int32_t token, const std::vector<TCashDataNode>& rows) {
  anchor->with([&](TDocumentTHread& w) {
    // Like any fetch answer: a voucher started since the cancel keeps the page.
    if (token != w.FOpenAwaited.load()) {
      WriteLog("凭证打开审核 open stale dropped cancel id=" + IntText(reopen) + " token=" + IntText(token), "凭证打开审核", 2);
      return;
    }
    if (rows.size() == 1) {
      // Like any opened voucher it keeps its id: read without one, a save would add it again.
      const std::string& data = rows[0].strValue.data_json;
      const std::string body = cutToCompactBody(data);
      // Only queued here, with its token; the voucher is filled in later by the worker command.
      // Compact and packed rows each have their own function for adding the ids.
      w.queue(dcs_openOneDocument_Done, token,
              isVoucherNewAText(body) ? compactTextWithIds(rows[0], body) : packedTextWithIds(rows[0]));
      if (TCashDataViews* views = g_cashDataViews.load()) views->rememberLastViewDocument(rows[0].d.base.id);
      return;
    }
    workerLog("CMD_CancelEditDocument miss id=" + IntText(reopen) + " fallback last pzz=" + IntText(word));
    // This is the cache's thread, holding its lock: the voucher lock is taken on the worker.
    w.post([&w, word, token] {
      // The token is checked a second time because another voucher may have been asked for between
      // the post and this run; the fallback must not take the page from it.
      if (!w.takeAwaitedOpen(token, "cancel fallback")) return;
      setGridDataReadOnly(pageGridCurExcel());
      w.setDocumentInputsReadOnly(true);
      if (word > 0) w.FDocumentData.document_pzzid = word;
      w.DocumentMoveToLast();
    });
  });
}
