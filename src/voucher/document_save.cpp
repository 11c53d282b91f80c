// Saving the open voucher: settle what is pending, drop empty lines, check the word and the
// date, fetch the word's rules and the accounts, check every line, and write the voucher into
// the cache. Every stage runs on the worker's thread under the voucher lock: the cache's
// answers only post the next stage, since they arrive holding the cache's lock. A save that a
// newer one replaced ends with a log line; every other ends with exactly one page answer.
#include <nlohmann/json.hpp>

#include "cache/cache_hooks.h"
#include "cache/cash_engine.h"
#include "cache/row_serial.h"
#include "cache/views/cash_data_views.h"
#include "cache/views/script_save.h"
#include "page/model/dom_tree.h"
#include "page/model/page_callback.h"
#include "page/model/page_hooks.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/switches.h"
#include "runtime/text_fields.h"
#include "runtime/utf.h"
#include "script/fa_trace.h"
#include "voucher/document_anchor.h"
#include "voucher/document_fields.h"
#include "voucher/document_text.h"
#include "voucher/document_thread.h"

namespace {

constexpr const char* kAnswerTheDraftFirst = "请先恢复草稿或放弃草稿";

std::function<void(TVoucherSaveStep)>& saveStepHook() {
  static std::function<void(TVoucherSaveStep)> hook;
  return hook;
}

void saveStepReached(TVoucherSaveStep step) {
  if (const auto& hook = saveStepHook()) hook(step);
}

}  // namespace

void setVoucherSaveStepHookForTest(std::function<void(TVoucherSaveStep)> hook) { saveStepHook() = std::move(hook); }

struct TDocumentSave {
  uint64_t seq = 0;
  uint64_t docGen = 0;  // the open voucher's generation when the first stage ran
  uint8_t saveType = 0;
  uint64_t edit = 0;  // the in-place edit running when the save was asked for; its end is the save's
  std::vector<int32_t> codeids;
  int32_t control_type = 0;
  std::string control_code;
  // Kept from the cache write for its outcome.
  int32_t formerId = 0, formerStatus = 0, accepted = 0;
  bool memoOnlyDropped = false, m1Body = false, compact = false;
};

void TDocumentTHread::refuseSave(const std::string& message) { callJavaScript("onDocumentSaveDone", {"1", message}); }

void TDocumentTHread::saveDocument(uint8_t saveType) {
  auto save = std::make_shared<TDocumentSave>();
  save->saveType = saveType;
  save->seq = FSaveSeq.fetch_add(1) + 1;
  save->edit = pageOverlayRunningEdit();
  workerLog("saveDocument begin saveType=" + IntText(saveType));
  // Edits still queued belong to the voucher being saved: the save runs after them. While
  // processing is off nothing queued can run, so it runs now.
  if (!FEnable.load()) {
    TDocGuard g(*this);
    saveStage1(save);
    return;
  }
  post([this, save] { saveStage1(save); });
}

void TDocumentTHread::saveStage1(const std::shared_ptr<TDocumentSave>& save) {
  TDocGuard g(*this);
  TDocumentData& d = FDocumentData;
  save->docGen = FDocGen;
  flushSubsidiaryPanel();
  traceDocument("save-before");
  settleTickCount(save->saveType);
  if (save->saveType != 1 && save->saveType != 2) return refuseSave("保存类型不合法");
  if (FDraftOffered) return refuseSave(kAnswerTheDraftFirst);
  bool dropped = false;
  for (int32_t i = d.fenLuCount() - 1; i >= 0; --i) {
    const PTFenLu L = d.fenLuAt(i);
    if (L && (L->b.code_sn != 0 || L->b.money_64_J != 0 || L->b.money_64_D != 0)) continue;
    d.fenlu.Delete(i);
    if (L) {
      L->init();
      returnFenLuToPool(L);
    }
    dropped = true;
  }
  if (d.fenluIndex > d.fenLuCount() - 1) d.fenluIndex = d.fenLuCount() - 1;
  if (d.fenLuCount() == 0) return refuseSave("没有会计分录，不能保存");
  // Lines of accounts alone balance at 0 and would be numbered as a voucher that records nothing.
  bool anyAmount = false;
  for (int32_t i = 0; i < d.fenLuCount() && !anyAmount; ++i)
    if (const PTFenLu L = d.fenLuAt(i)) anyAmount = L->b.money_64_J != 0 || L->b.money_64_D != 0;
  if (!anyAmount) {
    if (dropped) showDocument();
    return refuseSave("凭证没有金额：分录的借方、贷方金额都是0，不能保存");
  }
  if (dropped) {
    workerLog("saveDocument ghostRemoved recount fenlu");
    showDocument();
  }
  if (d.document_pzzid <= 0) return refuseSave("请选择凭证类型后再提交");
  TCashData* e = g_cashData.load();
  TCashDataViews* views = g_cashDataViews.load();
  if (!e || !views) return refuseSave("没有获取到凭证类型数据");
  uint8_t month = e->ShopByte("work_month");
  if (d.month >= 1 && d.month <= 12) month = d.month;
  std::string corrected, hint;
  if (views->correctDocumentWriteDate(d.document_pzzid, d.document_no, month, d.id, d.time_write, corrected, hint)) {
    if (hint.empty()) hint = "建议调整为" + corrected;
    workerLog("saveDocument dateAsk from=" + d.time_write + " to=" + corrected + " " + hint);
    // The date asked about goes with the question: the page may have been re-dated since, and
    // a question about the former date must not move the voucher.
    return callJavaScript("askDocumentWriteDateCorrect", {hint, corrected, d.time_write});
  }
  for (int32_t i = d.fenLuCount() - 1; i >= 0; --i) {
    const PTFenLu L = d.fenLuAt(i);
    if (L && utf8Length(L->memo) >= 2 && L->b.code_sn != 0) save->codeids.push_back(e->ClientSN2Id(cs_ac_code, L->b.code_sn));
  }
  workerLog("saveDocument ask word=" + IntText(d.document_pzzid) + " accounts=" + IntText(int64_t(save->codeids.size())));
  const std::shared_ptr<TDocumentTHreadAnchor> anchor = FAnchor;
  e->getSourceData(
      cs_ac_document_type, {d.document_pzzid},
      [anchor, save](const std::vector<TCashDataNode>& rows, int32_t, const std::string&) {
        const bool one = rows.size() == 1;
        const std::string body = one ? rows[0].strValue.data_json : std::string();
        anchor->with([&](TDocumentTHread& w) { w.post([&w, save, one, body] { w.saveStage2(save, one, body); }); });
      },
      0, "");
}

// The attachment count as the user left it: the text still in the box's editor, else the last
// count still queued, else the box's value when the voucher has none.
void TDocumentTHread::settleTickCount(uint8_t saveType) {
  TDocumentData& d = FDocumentData;
  const std::string dom = g_domTree.getDomInSnapshot("d_tick_count", false).base.FInputValue;
  std::string pending;
  {
    std::lock_guard<std::mutex> g(FComandListLock);
    for (PTDocumentTHreadComand c = FComandList; c; c = c->next)
      if (c->command == dcs_EditInfo && asciiSameText(c->str[0], "tick_count"))
        pending += (pending.empty() ? "" : ",") + c->str[1];
  }
  bool liveFocus = false;
  std::string live;
  const TPageModelEditOverlay& edit = g_pageModelHooks.edit;
  TDomBase edited;
  if (pageOverlayIsShowing() && edit.editDom && edit.editDom(edited) && edited.ID == "d_tick_count") {
    liveFocus = true;
    live = edit.getText ? edit.getText() : std::string();
  }
  if (getEditModelStatus()) {
    std::string chosen;
    bool apply = liveFocus;
    if (liveFocus) {
      chosen = live;
    } else if (!pending.empty()) {
      const size_t comma = pending.rfind(',');
      chosen = comma == std::string::npos ? pending : pending.substr(comma + 1);
      apply = true;
    } else if (d.tick_count == 0 && isIntText(std::string(TrimBlanks(dom)))) {
      chosen = std::string(TrimBlanks(dom));
      apply = true;
    }
    if (apply) CMD_EditInfo("tick_count", chosen);
  }
  WriteLog("[Tick] saveBegin saveType=" + IntText(saveType) + " id=" + IntText(d.id) + " model=" + IntText(d.tick_count) +
               " dom=" + dom + " liveFocus=" + boolText(liveFocus) + " live=" + live + " pending=" + pending,
           "票据张数排查", 2);
}

bool TDocumentTHread::saveStageIsStale(const TDocumentSave& save, const char* stage) {
  if (save.seq != FSaveSeq.load()) {
    workerLog(std::string("saveDocument stale ") + stage + " seq=" + std::to_string(save.seq));
    return true;
  }
  // Cancelled, or another voucher opened: the stages never touch a voucher they did not start on.
  if (save.docGen != FDocGen) {
    workerLog(std::string("saveDocument stale ") + stage + " seq=" + std::to_string(save.seq) + " voucher replaced");
    return true;
  }
  return false;
}

void TDocumentTHread::saveStage2(const std::shared_ptr<TDocumentSave>& save, bool oneRow, const std::string& word) {
  if (saveStageIsStale(*save, "stage2")) return;
  workerLog("saveDocument word arrived seq=" + std::to_string(save->seq) + " one=" + boolText(oneRow));
  if (!oneRow) return refuseSave("没有获取到凭证类型数据");
  save->control_type = TextToInt32Def(getPackValue(word, "control_type", "0"), 0);
  save->control_code = getPackValue(word, "control_code_text", "");
  TCashData* e = g_cashData.load();
  const std::shared_ptr<TDocumentTHreadAnchor> anchor = FAnchor;
  auto next = [anchor, save](const std::vector<TCashDataNode>&, int32_t, const std::string&) {
    anchor->with([&](TDocumentTHread& w) { w.post([&w, save] { w.saveStage3(save); }); });
  };
  if (!e || save->codeids.empty()) return saveStage3(save);
  e->getSourceData(cs_ac_code, save->codeids, next, 0, "");
}

std::string TDocumentTHread::checkSaveLine(int32_t i, TFenLu& L, bool& kept) {
  TCashData* e = g_cashData.load();
  const std::string n = "第" + IntText(i + 1);
  const bool hasAmount = L.b.money_64_J != 0 || L.b.money_64_D != 0;
  const size_t memoLen = utf8Length(L.memo);
  kept = true;
  if (memoLen > 0 && memoLen < 2) return n + "条分录，分录摘要字数不满足最低2个字的字数要求";
  if (L.b.code_sn == 0 && !hasAmount) {
    kept = false;
    L.b.flag = false;
    return {};
  }
  L.b.flag = true;
  if (L.memo.empty() || L.b.code_sn == 0) return n + "条分录，分录摘要、科目不完整，请先检查，请更正后再保存";
  if (L.b.money_64_J != 0 && L.b.money_64_D != 0) return n + "条分录，不能同时存在借贷方金额，请先检查，请更正后再保存";
  const TCashDataNode row = e ? e->getCashIndexExBySN(cs_ac_code, L.b.code_sn, true) : TCashDataNode();
  if (row.d.base.id <= 0) return n + "条分录，会计科目不存在";
  const std::string jsonText = row.asData(cdt_json, false);
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(jsonText, nullptr, false);
  if (jsonText.empty() || !j.is_object()) return "没有正确获取到会计科目数据";
  const int32_t id = row.d.base.id;
  auto flag = [&](const char* key) { return getJsonInt64(&j, key, 0); };
  // The refusal names the account: the user finds the line by what it shows.
  const std::string account = TrimmedText(getJsonText(&j, "code", "") + " " + getJsonText(&j, "title", ""));
  if (flag("is_stop") == 1) return n + "条分录，会计科目" + account + "已经停用，不能使用，请检查";
  // The row's own count may lag the chart: a live sub-account refuses the line as well.
  if (flag("child_count") >= 1 || hasLiveChildAccount(id))
    return n + "条分录，会计科目" + account + "含有下级科目，不能使用，请检查";
  const bool numberPrice = flag("is_number_price") == 1;
  if (numberPrice && L.b.goods_num <= 0) return n + "条分录，有数量金额辅助核算，但数量为0，请补充后再保存";
  if (numberPrice && L.b.goods_price <= 0) return n + "条分录，有数量金额辅助核算，但单价为0，请补充后再保存";
  if (flag("account_department") == 1 && L.b.department < 1) return n + "条分录，有部门辅助核算，请补充后再保存";
  if (flag("account_person") == 1 && L.b.person < 1) return n + "条分录，有人员辅助核算，请补充后再保存";
  if (flag("account_supplier") == 1 && L.b.supplier < 1) return n + "条分录，有供应商辅助核算，请补充后再保存";
  if (flag("account_customer") == 1 && L.b.coustomer < 1) return n + "条分录，有客户辅助核算，请补充后再保存";
  if ((flag("account_cash") == 1 || acCodeFieldInt(id, "account_cash") == 1) && L.b.cash_item_id < 1)
    return n + "条分录，需要现金流量标记，请补充后再保存";
  if (isFixedAssetDebitLine(id, &L)) {
    if (L.b.depreciation_years < 1 || L.b.depreciation_years > 20)
      return n + "条分录，固定资产借方请填写1到20年的折旧年限后再保存";
    if (TrimBlanks(L.asset_name).empty()) return n + "条分录，固定资产借方请填写资产名称后再保存";
    L.b.fa_ledger_id = 0;
    if (!numberPrice) fillFaNumAndPrice(&L, id, FDecimalDigitsNumber, FDecimalDigitsMoney);
  }
  if (isFaLedgerLine(id, &L)) {
    const int32_t found = findFaLedgerForLine(FDocumentData, &L);
    if (found > 0) L.b.fa_ledger_id = found;
    if (L.b.fa_ledger_id <= 0) return n + "条分录，请选择对应的固定资产来源后再保存";
  }
  L.code_text = getJsonText(&j, "code", "");
  std::string dims = getJsonText(&j, "dim_item", "");
  if (dims.empty()) dims = acCodeFieldText(id, "dim_item");
  for (const std::string& part : splitAtChar(dims, ',')) {
    const int32_t gid = TextToInt32Def(TrimBlanks(part), 0);
    if (gid <= 0) continue;
    std::string name;
    bool chosen = false;
    for (const TDimAccount& a : L.dims())
      if (a.dim_grounp_id == gid) {
        name = a.name;
        chosen = a.dim_id > 0;
        break;
      }
    if (chosen) continue;
    if (name.empty())
      if (TCashDataViews* views = g_cashDataViews.load())
        name = views->getKeyValue(cs_ac_account_item, "id", IntText(gid), "text");
    if (name.empty()) name = "自定义";
    return n + "条分录，有" + name + "辅助核算，请补充后再保存";
  }
  return {};
}

void TDocumentTHread::saveStage3(const std::shared_ptr<TDocumentSave>& save) {
  if (saveStageIsStale(*save, "stage3")) return;
  workerLog("saveDocument accounts arrived seq=" + std::to_string(save->seq));
  TDocumentData& d = FDocumentData;
  TCashData* e = g_cashData.load();
  TCashDataViews* views = g_cashDataViews.load();
  bool memoOnlyDropped = false;
  int32_t accepted = 0;
  for (int32_t i = d.fenLuCount() - 1; i >= 0; --i) {
    const PTFenLu L = d.fenLuAt(i);
    if (!L) continue;
    bool kept = true;
    const std::string error = checkSaveLine(i, *L, kept);
    if (!error.empty()) return refuseSave(error);
    if (!kept && !L->memo.empty()) memoOnlyDropped = true;
    if (kept) ++accepted;
  }
  std::vector<std::string> debitCodes, creditCodes;
  const bool rules = save->control_type >= 1 && save->control_type <= 4 && !save->control_code.empty();
  for (int32_t i = d.fenLuCount() - 1; i >= 0; --i) {
    const PTFenLu L = d.fenLuAt(i);
    if (!L) continue;
    if (!L->b.flag) {
      d.fenlu.Delete(i);
      L->init();
      returnFenLuToPool(L);
      continue;
    }
    if (rules) (L->b.money_64_J != 0 ? debitCodes : creditCodes).push_back(L->code_text);
  }
  if (d.fenluIndex > d.fenLuCount() - 1) d.fenluIndex = d.fenLuCount() - 1;
  if (rules) {
    const std::vector<std::string> codes = splitAtChar(save->control_code, ',');
    auto any = [&](const std::vector<std::string>& list) {
      for (const std::string& c : list)
        for (const std::string& code : codes)
          if (c.rfind(code, 0) == 0) return true;
      return false;
    };
    std::string error;
    switch (save->control_type) {
      case 1: if (!any(debitCodes)) error = "凭证借方分录，必须要有以下会计科目："; break;
      case 2: if (!any(creditCodes)) error = "凭证待方分录，必须要有以下会计科目："; break;
      case 3: if (any(debitCodes)) error = "凭证借方分录，不能有以下会计科目："; break;
      case 4: if (any(creditCodes)) error = "凭证贷方分录，不能有以下会计科目："; break;
      default: break;
    }
    if (!error.empty()) return refuseSave(error + save->control_code);
  }
  // The totals come from the kept lines themselves: the shown ones may be a batch behind.
  int64_t debit = 0, credit = 0;
  bool overflow = false;
  for (int32_t i = 0; i < d.fenLuCount(); ++i)
    if (const PTFenLu L = d.fenLuAt(i); L && L->b.flag)
      overflow = overflow || __builtin_add_overflow(debit, L->b.money_64_J, &debit) ||
                 __builtin_add_overflow(credit, L->b.money_64_D, &credit);
  if (overflow) return refuseSave("凭证借贷方不平衡，请先检查，请更正后再保存");
  d.total_debit_side = debit;
  d.total_credit_side = credit;
  if (!(save->saveType == 2 && d.id > 0 && d.status > 0)) {
    if (accepted < 2) return refuseSave("分录必须两条及以上，请先检查，请更正后再保存");
    if (debit != credit) return refuseSave("凭证借贷方不平衡，请先检查，请更正后再保存");
  }
  if ((save->saveType == 1 || d.id < 1 || d.status < 1) && e && e->shopUseSimpleFaDep() && d.document_type != 1) {
    const TCachePageHooks hooks = cachePageHooks();
    if (!hooks.getStorage || hooks.getStorage("fa_manual_dep_ok") != "1")
      for (int32_t i = 0; i < d.fenLuCount(); ++i) {
        const PTFenLu L = d.fenLuAt(i);
        if (!L || !L->b.flag) continue;
        int32_t id = e->ClientSN2Id(cs_ac_code, L->b.code_sn);
        if (id <= 0) id = L->b.code_id;
        if (faNeedManualDepConfirm(acCodeFieldInt(id, "is_fixed_assets"), L->b.money_64_J, L->b.money_64_D))
          return callJavaScript("askFaManualDepConfirm", {});
      }
  }
  if (!e || !views) return refuseSave("没有获取到凭证类型数据");
  // A new voucher's row takes the serial its drafts name, so that a start after a kill between
  // the row's write and the draft's clear does not offer the draft again. A draft written from
  // here on names the stored row (see saveDocumentDraft): only an edit made meanwhile writes it.
  uint64_t newSn = 0;
  if (d.id < 1) {
    TCashSceneData* vouchers = e->sceneSlot(cs_ac_document_main);
    if (FDraftSn == 0 || (vouchers && vouchers->getCachIndexBySn(FDraftSn, true)))
      FDraftSn = drawRowClientSn(vouchers, false);
    newSn = FDraftSn;
    FDraftNeedSave = false;
    FDraftCommitted = false;
    saveStepReached(TVoucherSaveStep::draftMarked);
  }
  const int32_t formerId = d.id, formerStatus = d.status;
  if (d.status < 1) d.status = 1;
  // A stored voucher keeps its id whatever the save type: the write updates that row.
  int32_t tempId = d.id;
  if (d.id < 1) tempId = e->getSceneNewID(cs_ac_document_main, true);
  if (d.year < 2000) d.year = e->ShopWord("work_year");
  const int32_t shopId = e->FShopID.load();
  const std::string body = isM1Enabled() ? documentToVoucherNewAText(d, 0) : documentKeyText(d, shopId, true);
  const std::string text = "savetype:" + IntText(save->saveType) + "|shop_id:" + IntText(shopId) + "|year:" + IntText(d.year) +
                           "|" + body;
  TScriptSaveCall call;
  call.args = {"ac_document_main", "", text, IntText(formerId), "", ""};
  call.dataIsText = true;
  call.presetId = formerId > 0 ? 0 : tempId;
  call.presetSn = newSn;
  // The page hears "saved" only once the voucher is on disk: until then a crash would lose it,
  // and its draft is what would bring it back.
  const std::shared_ptr<TDocumentTHreadAnchor> anchor = FAnchor;
  call.written = [anchor, save](const TEditWritten& written) {
    anchor->with([&](TDocumentTHread& w) { w.post([&w, save, written] { w.saveStage4(save, written); }); });
  };
  const TScriptSaveOutcome out = jsScriptSaveToCash(call);
  if (!out.stored) {
    // Nothing was written: the voucher stays in edit mode with its draft, unmarked.
    d.status = formerStatus;
    return refuseSave(out.refusal.empty() ? "未找到要保存的数据" : out.refusal);
  }
  // The row is in the cache from now on: a save after a failed write updates it.
  d.id = out.id;
  save->formerId = formerId;
  save->formerStatus = formerStatus;
  save->memoOnlyDropped = memoOnlyDropped;
  save->accepted = accepted;
  save->m1Body = body.find("|he:") != std::string::npos;
  save->compact = body.find("~1|") != std::string::npos;
}

void TDocumentTHread::saveStage4(const std::shared_ptr<TDocumentSave>& save, const TEditWritten& written) {
  if (saveStageIsStale(*save, "stage4")) return;
  TDocumentData& d = FDocumentData;
  if (!written.applied) {
    workerLog("saveDocument not applied seq=" + std::to_string(save->seq));
    d.id = save->formerId;
    d.status = save->formerStatus;
    saveDocumentDraft();  // the row its mark names was never written
    return refuseSave("保存失败：凭证没能写入本机缓存，请再保存一次");
  }
  if (!written.durable) {
    // The cache took the edit back: what the page calls failed is neither kept nor posted. The
    // voucher stays on screen in edit mode with its draft, as before this 保存.
    WriteLog("凭证落库排查 saveNotDurable id=" + IntText(d.id) + " diskFull=" + boolText(written.diskFull) + " " +
                 written.failure,
             "凭证落库排查", 2);
    d.id = save->formerId;
    d.status = save->formerStatus;
    // The cache has taken the save back: the draft is written again as the voucher it was, so
    // that it stays offered after a restart.
    saveDocumentDraft();
    return refuseSave(written.diskFull ? "保存失败：本机磁盘已满，请清理磁盘后再保存"
                                       : "保存失败：凭证没能写入本机磁盘，请检查磁盘后再保存");
  }
  saveStepReached(TVoucherSaveStep::voucherStored);
  TCashDataViews* views = g_cashDataViews.load();
  const bool memoOnlyDropped = save->memoOnlyDropped;
  const int32_t accepted = save->accepted;
  setEditModelStatus(false);
  resetShareEditControls(save->edit);
  if (views) views->clearDocumentDraft();
  saveStepReached(TVoucherSaveStep::draftCleared);
  if (memoOnlyDropped) showDocument();
  checkFenLuIndex(1, true);
  highlightFenLuByIndex(0);
  if (views) views->rememberLastViewDocument(d.id);
  WriteLog("凭证同步队 saveEnqueued tempId=" + IntText(d.id) + " saveType=" + IntText(save->saveType) +
               " docNo=" + IntText(d.document_no) + " clientNo=" + IntText(d.document_client_no),
           "凭证同步队", 2);
  WriteLog("凭证落库排查 saveLocal tempId=" + IntText(d.id) + " saveType=" + IntText(save->saveType) + " docNo=" +
               IntText(d.document_no) + " clientNo=" + IntText(d.document_client_no) + " pzzid=" + IntText(d.document_pzzid) +
               " year=" + IntText(d.year) + " month=" + IntText(d.month) + " fenlu=" + IntText(accepted),
           "凭证落库排查", 2);
  WriteLog("[Tick] savePost id=" + IntText(d.id) + " model=" + IntText(d.tick_count) + " hasHe=" + boolText(save->m1Body),
           "票据张数排查", 2);
  WriteLog("compactM1 saveLocal ~1=" + std::string(boolText(save->compact)) + " m1=" + boolText(isM1Enabled()) +
               " id=" + IntText(d.id),
           "凭证落库排查", 2);
  callJavaScript("onDocumentSaveDone", {"0"});
}

void TDocumentTHread::SaveDataInCashDone(int32_t docID) {
  TDocGuard g(*this);
  TCashData* e = g_cashData.load();
  TCashDataViews* views = g_cashDataViews.load();
  if (!e || !views) return;
  TDocumentData& d = FDocumentData;
  if (docID > 0 && docID == d.id) {
    const TCashDataNode row = e->getCashIndexExByID(cs_ac_document_main, docID, true);
    if (row.d.base.id > 0)
      views->replaceDocumentBody(docID, isM1Enabled() ? documentToVoucherNewAText(d, row.d.base.sn)
                                                      : documentKeyText(d, e->FShopID.load(), false));
  }
  views->documentSaveDataInCashDone(docID);
  views->setDocumantBuiness(d.month);
  notifyDocumentBrowseBar();
}
