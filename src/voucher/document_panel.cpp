// The subsidiary-accounting panel of the current entry line: which inputs it shows, the values
// it writes without user input, the echoes of its own writes, and the stale-work guard.
#include <algorithm>

#include "cache/cache_hooks.h"
#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "page/model/dom.h"
#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "runtime/big_number.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "script/fa_trace.h"
#include "voucher/document_anchor.h"
#include "voucher/document_fields.h"
#include "voucher/document_lists.h"
#include "voucher/document_panel.h"
#include "voucher/document_thread.h"
#include "runtime/log_privacy.h"

namespace {

// Rebuilds the panel through the worker's queue: setFenLuSubsidiary stamps a request with the
// present generation, and CMD_SetFenLuSubsidiary carries it out if generation and line index still
// match. The handler resets the panel, then sets each group of inputs from the account's flags and
// the line's stored values. An account row without data is requested from the cache, and the
// answer comes back as a command that is checked and queued again. FSubsidiaryShownBag lists the
// inputs shown for the line, and FSilentSubsidiaryUi counts clearing writes whose echoes
// consumeSilent swallows. Both are used under TDocGuard.
int32_t lineCodeId(const TFenLu* line) {
  TCashData* e = g_cashData.load();
  if (!line || !e || line->b.code_sn == 0) return 0;
  const int32_t id = e->ClientSN2Id(cs_ac_code, line->b.code_sn);
  return id >= 1 ? id : 0;
}

// The panel elements that report their changes to the entry-line edit under these fields.
const char* panelElementOfField(const std::string& field) {
  // dim_item maps to a bare prefix because the field does not say which group's box changed.
  // consumeSilent takes it as a sign that the field is known and searches by the prefix itself.
  static const std::pair<const char*, const char*> kFields[] = {
      {"cash_item_id", "d_cash_item_id"}, {"department", "d_department"},
      {"person", "d_person"},             {"supplier", "d_supplier"},
      {"coustomer", "d_coustomer"},       {"goods_num", "d_goods_num"},
      {"goods_price", "d_goods_price"},   {"depreciation_years", "d_depreciation_years"},
      {"asset_name", "d_asset_name"},     {"fa_ledger", "d_fa_ledger"},
      {"dim_item", "d_dim_"},
  };
  for (const auto& [f, element] : kFields)
    if (field == f) return element;
  return nullptr;
}

}  // namespace

TPanelSnapshot panelSnapshot(const std::string& id) {
  TPanelSnapshot s;
  const TDom dom = g_domTree.getDomInSnapshot(id, true);
  if (!dom.notNull()) return s;
  s.found = true;
  s.ids = TrimmedText(dom.base.FInputValueComboboxListItemIDs);
  s.text = TrimmedText(dom.base.FInputValue);
  std::string display = asciiLowerCase(TrimmedText(dom.drawStyle.FDisplay));
  // A display entry in the current style overrides the drawn one, and the last such entry wins: a
  // drawn "block" with the style "color:red;display:none" gives shown false.
  for (const auto& entry : snapshotTextSplit(dom.FAddrSnapshotData.FCurStyle, ';', ':'))
    if (entry.size() >= 2 && asciiSameText(TrimmedText(entry[0]), "display")) display = asciiLowerCase(TrimmedText(entry[1]));
  s.shown = display != "none";
  return s;
}

// ---- generation and queueing ----

void TDocumentTHread::bumpSubsidiarySyncGen(const std::string& reason) {
  TDocGuard g(*this);
  // Panel commands and fetches that carry the old number are skipped once they reach the worker.
  // The count restarts at 1 after INT32_MAX, so it cannot overflow.
  FSubsidiarySyncGen = FSubsidiarySyncGen >= INT32_MAX || FSubsidiarySyncGen < 0 ? 1 : FSubsidiarySyncGen + 1;
  // Forgetting the requested code lets the new generation ask again, since an answer to the older
  // request is rejected by its number.
  FSubsidiaryFetchCodeID = 0;
  // An echo that never came must not swallow a real edit of the next line.
  GoodsEchoPending = 0;
  // Picks still waiting for the snapshot belong to the state being left. Kept, they could make
  // flushSubsidiaryPanel ignore what the next line's boxes show.
  FPanelPicks.clear();
  workerLog("bumpSubsidiarySyncGen gen=" + IntText(FSubsidiarySyncGen) + " fenluIndex=" + IntText(FDocumentData.fenluIndex) +
            " reason=" + reason + " " + getFenLuSubsidiaryTrace());
}

void TDocumentTHread::setFenLuSubsidiary(int32_t index, int32_t codeID) {
  int32_t gen = 0;
  {
    TDocGuard g(*this);
    // The command is queued after the lock is released. If the generation moves on in between, the
    // handler sees the mismatch and skips the command.
    gen = FSubsidiarySyncGen;
    workerLog("enqueue setFenLuSubsidiary idx=" + IntText(index) + " codeID=" + IntText(codeID) + " gen=" + IntText(gen) +
              " curFenlu=" + IntText(FDocumentData.fenluIndex) + " " + getFenLuSubsidiaryTrace());
  }
  queueCommand(dcs_setFenLuSubsidiary, index, codeID, gen, "", "");
}

void TDocumentTHread::onSubsidiaryCodeFetched(const std::shared_ptr<TDocumentTHreadAnchor>& anchor, int32_t codeID,
                                              int32_t fetchIndex, int32_t fetchGen) {
  // The cache answers on its own thread while it holds its lock, and the worker takes that lock
  // under FDocLock: the check under FDocLock runs on the worker, one command later.
  anchor->with([&](TDocumentTHread& w) {
    w.queueCommand(dcs_setFenLuSubsidiary, fetchIndex, codeID, fetchGen, kFetchedSubsidiaryCode, "");
  });
}

void TDocumentTHread::subsidiaryCodeFetched(int32_t codeID, int32_t fetchIndex, int32_t fetchGen) {
  {
    TDocGuard g(*this);
    // An equal index alone is not enough, because the generation may have been bumped since the
    // request went out.
    if (fetchIndex != FDocumentData.fenluIndex || fetchGen != FSubsidiarySyncGen) {
      workerLog("fetch callback skip idx=" + IntText(fetchIndex) + " cur=" + IntText(FDocumentData.fenluIndex) +
                " fetchGen=" + IntText(fetchGen) + " curGen=" + IntText(FSubsidiarySyncGen));
      return;
    }
  }
  // Queues a fresh rebuild, which the handler checks once more. FSubsidiaryFetchCodeID still holds
  // the code, so an answer that brings no data does not start a second fetch.
  setFenLuSubsidiary(fetchIndex, codeID);
}

// ---- the handler ----

void TDocumentTHread::CMD_SetFenLuSubsidiary(int32_t index, int32_t cmdCodeID, int32_t gen) {
  const std::shared_ptr<TPageModelPage> page = curPage();
  if (!page) return;
  TDocGuard g(*this);
  TDocumentData& d = FDocumentData;
  if (gen != FSubsidiarySyncGen || index != d.fenluIndex) {
    workerLog("CMD_SetFenLuSubsidiary SKIP stale idx=" + IntText(index) + " cur=" + IntText(d.fenluIndex) +
              " cmdGen=" + IntText(gen) + " curGen=" + IntText(FSubsidiarySyncGen) + " codeID=" + IntText(cmdCodeID) + " " +
              getFenLuSubsidiaryTrace());
    return;
  }
  const PTFenLu line = d.fenLuAt(d.fenluIndex);
  const int32_t codeID = lineCodeId(line);
  const std::vector<int32_t> groups = accountItemGroupIds();
  std::string dimText;
  std::vector<int32_t> dimIds;
  if (codeID > 0) {
    // The group ids are separated by commas. Blanks round a piece are trimmed and pieces that give
    // no positive number drop out, so "12, 0,15" gives 12 and 15.
    dimText = acCodeFieldText(codeID, "dim_item");
    for (const std::string& piece : splitAtChar(dimText, ','))
      if (const int32_t id = TextToInt32Def(TrimBlanks(piece), 0); id > 0) dimIds.push_back(id);
  }
  auto dimListed = [&](int32_t id) { return std::find(dimIds.begin(), dimIds.end(), id) != dimIds.end(); };

  const bool numberPrice = codeID > 0 && acCodeFieldInt(codeID, "is_number_price") == 1;
  const bool faDebit = codeID > 0 && isFixedAssetDebitLine(codeID, line);
  const bool faLedgerLine = codeID > 0 && line && isFaLedgerLine(codeID, line);
  // Names the elements the reset must not hide because this pass shows them, which spares them a
  // hide followed by a show. The bars on both sides make the search match whole ids.
  std::string keep = "|d_tick_no|d_tick_time|";
  if (codeID > 0) {
    if (numberPrice) keep += "d_number|d_goods_price|d_goods_num|d_goods_unit|";
    const std::pair<const char*, const char*> flags[] = {{"account_department", "d_department|"},
                                                         {"account_person", "d_person|"},
                                                         {"account_supplier", "d_supplier|"},
                                                         {"account_customer", "d_coustomer|"},
                                                         {"account_cash", "d_cash_item_id|"}};
    for (const auto& [field, element] : flags)
      if (acCodeFieldInt(codeID, field) == 1) keep += element;
    for (int32_t id : groups)
      if (id > 0 && dimListed(id)) keep += "d_dim_" + IntText(id) + "|";
    if (faDebit) keep += "d_depreciation_years|d_asset_name|";
    // The ledger box stays hidden when a ledger is found and the debit is negative. The branch
    // that sets d_fa_ledger further down uses the same test, and the two must agree.
    if (faLedgerLine && (findFaLedgerForLine(d, line) <= 0 || !faIsNegativeDebit(line->b.money_64_J)))
      keep += "d_fa_ledger|";
  }
  // The reset has to come before any showing: it restarts the shown bag with the two tick fields,
  // and the steps below add to it.
  resetSubsidiaryPanelUi(keep);
  workerLog("CMD_SetFenLuSubsidiary RUN idx=" + IntText(index) + " codeID=" + IntText(codeID) + " resolved=" + IntText(codeID) +
            " gen=" + IntText(gen) + " " + getFenLuSubsidiaryTrace());
  if (codeID == 0) return workerLog("CMD_SetFenLuSubsidiary no-code keep hidden idx=" + IntText(index));

  TCashData* e = g_cashData.load();
  const TCashDataNode row = e ? e->getCashIndexExByID(cs_ac_code, codeID, true) : TCashDataNode();
  // The code has an id but no row in the cache, so the elements kept a moment ago are hidden as
  // well.
  if (row.d.base.id <= 0) return hideSubsidiaryPanel();
  // A row with both fields empty has no details yet. They are requested once per code and
  // generation while this pass carries on with what is known; the answer queues another pass.
  if (row.strValue.index_more.empty() && row.strValue.data_json.empty()) {
    if (FSubsidiaryFetchCodeID != codeID) {
      FSubsidiaryFetchCodeID = codeID;
      const int32_t fetchIndex = d.fenluIndex, fetchGen = FSubsidiarySyncGen;
      workerLog("CMD_SetFenLuSubsidiary fetch code data codeID=" + IntText(codeID) + " idx=" + IntText(fetchIndex) +
                " gen=" + IntText(fetchGen));
      // The callback holds the anchor and plain numbers instead of this object, so it does not
      // depend on the object's lifetime.
      std::shared_ptr<TDocumentTHreadAnchor> anchor = FAnchor;
      e->getSourceData(
          cs_ac_code, {codeID},
          [anchor, codeID, fetchIndex, fetchGen](const std::vector<TCashDataNode>&, int32_t, const std::string&) {
            onSubsidiaryCodeFetched(anchor, codeID, fetchIndex, fetchGen);
          },
          0, "");
    }
    workerLog("CMD_SetFenLuSubsidiary wait-fetch still apply idx=" + IntText(index) + " codeID=" + IntText(codeID) + " " +
              getFenLuSubsidiaryTrace());
  }
  // Until the row's data is there, the steps that wipe the line's asset fields are held back, so
  // stored values are not lost while a fetch is under way.
  const bool rowHasData = !row.strValue.data_json.empty();
  const uint8_t mp = FDecimalDigitsMoney, np = FDecimalDigitsNumber;

  // Quantity and unit price.
  static const char* const kGoods[] = {"d_number", "d_goods_price", "d_goods_num", "d_goods_unit"};
  if (numberPrice) {
    if (line) {
      // The debit counts if it is not zero, else the credit. The sign is dropped, and INT64_MIN,
      // which has no positive counterpart, becomes INT64_MAX.
      int64_t amount = line->b.money_64_J != 0 ? line->b.money_64_J : line->b.money_64_D;
      if (amount < 0) amount = amount == INT64_MIN ? INT64_MAX : -amount;
      if (amount > 0) {
        // The price is worked out from the amount for the line this field names. The mark is used
        // up below once an amount is there, so later passes do not recalculate the price.
        const bool entered = FGoodsMoneyAppearedFenlu == index;
        const bool inputsEmpty =
            panelSnapshot("d_goods_num").text.empty() && panelSnapshot("d_goods_price").text.empty();
        // With nothing entered, the quantity becomes one and the price the whole amount: with two
        // money digits, 120.00 is held as 12000 and gives a price of 12000.
        if (entered && line->b.goods_num <= 0 && line->b.goods_price <= 0 && inputsEmpty) {
          line->b.goods_num = scaledOne(np);
          if (line->b.goods_num > 0) scaledQuotient(amount, mp, line->b.goods_num, np, mp, line->b.goods_price);
        } else if (entered && line->b.goods_num > 0) {
          // A quantity already on the line stays and the price follows from it: 120.00 and a
          // quantity of 4 give 30.00.
          scaledQuotient(amount, mp, line->b.goods_num, np, mp, line->b.goods_price);
        }
        if (entered) FGoodsMoneyAppearedFenlu = -1;
      }
    }
    for (const char* id : kGoods) page->setDomStyle(id, "display", "block");
    setSubsidiaryShown("d_goods_price", true);
    setSubsidiaryShown("d_goods_num", true);
    const std::string price = line && line->b.goods_price > 0 ? TBigNumber::New(line->b.goods_price, mp)->asString(-1)
                                                             : std::string();
    const std::string qty =
        line && line->b.goods_num > 0 ? TBigNumber::New(line->b.goods_num, np)->asString(-1) : std::string();
    const bool priceDiffers = panelSnapshot("d_goods_price").text != price;
    const bool qtyDiffers = panelSnapshot("d_goods_num").text != qty;
    // Only an echo the line edit will take counts: an empty value, or any value on a line
    // without an amount, is dropped there uncounted and would swallow the next real edit.
    const bool echoTaken = line && (line->b.money_64_J != 0 || line->b.money_64_D != 0);
    // Each write that the line edit will take adds one expected echo: on a line with an amount, a
    // new price and a new quantity add 2, while a cleared quantity adds nothing. The count goes up
    // before the writes so that it is in place when the echoes arrive.
    GoodsEchoPending += int32_t(priceDiffers && echoTaken && !price.empty()) +
                        int32_t(qtyDiffers && echoTaken && !qty.empty());
    if (priceDiffers) page->setInputValue("d_goods_price", price, scm_setInputValue);
    if (qtyDiffers) page->setInputValue("d_goods_num", qty, scm_setInputValue);
    // Without a unit the text is set to empty, so the previous line's unit does not remain.
    const int32_t unit = acCodeFieldInt(codeID, "number_unit");
    TCashDataViews* views = g_cashDataViews.load();
    page->setHtmlText("d_goods_unit",
                      unit != 0 && views ? views->getKeyValue(cs_conf_unit, "id", IntText(unit), "text") : std::string());
  } else {
    for (const char* id : kGoods) page->setDomStyle(id, "display", "none");
    setSubsidiaryShown("d_goods_price", false);
    setSubsidiaryShown("d_goods_num", false);
    if (line) fillFaNumAndPrice(line, codeID, np, mp);
  }

  // Department, person, supplier, customer.
  if (line) {
    showByFlag(codeID, index, gen, line, "d_department", "account_department", "dept", line->b.department);
    showByFlag(codeID, index, gen, line, "d_person", "account_person", "person", line->b.person);
    showByFlag(codeID, index, gen, line, "d_supplier", "account_supplier", "supplier", line->b.supplier);
    showByFlag(codeID, index, gen, line, "d_coustomer", "account_customer", "customer", line->b.coustomer);
  } else {
    for (const char* id : {"d_department", "d_person", "d_supplier", "d_coustomer"}) setSubsidiaryVis(id, false, "");
  }

  // Auxiliary groups.
  workerLog("CMD_SetFenLuSubsidiary dim idx=" + IntText(index) + " codeID=" + IntText(codeID) + " dimstr=" + dimText +
            " groupCount=" + IntText(int64_t(groups.size())));
  for (int32_t id : groups) {
    if (id <= 0) continue;
    const std::string element = "d_dim_" + IntText(id);
    if (!dimListed(id)) {
      setSubsidiaryVis(element, false, "");
      continue;
    }
    std::string value;
    if (line)
      for (const TDimAccount& dim : line->dims())
        if (dim.dim_grounp_id == id) {
          // The first entry of the group decides. An id below 1 means nothing is picked and leaves
          // the value empty.
          if (dim.dim_id >= 1) value = IntText(dim.dim_id);
          break;
        }
    setSubsidiaryVis(element, true, value);
    const std::string list = getAccountItemListJson(id);
    workerLog("CMD_SetFenLuSubsidiary dim show gid=" + IntText(id) + " val=" + value + " itemListLen=" +
              IntText(int64_t(list.size())) + " itemList=" + LogData(list, 600));
    pageHostPostStyleChange(element, "", list, value, scm_SetInputComboboxListItemByJsonListString,
                            "CMD_SetFenLuSubsidiary");
  }

  // Cash-flow item.
  if (line)
    showByFlag(codeID, index, gen, line, "d_cash_item_id", "account_cash", "cash", line->b.cash_item_id);
  else
    setSubsidiaryVis("d_cash_item_id", false, "");

  // Fixed assets bought.
  if (faDebit) {
    const std::string years = line->b.depreciation_years >= 1 ? IntText(line->b.depreciation_years) : std::string();
    setSubsidiaryVis("d_depreciation_years", true, years);
    setSubsidiaryVis("d_asset_name", true, TrimmedText(line->asset_name));
    setSubsidiaryVis("d_fa_ledger", false, "");
    // A line that buys an asset lowers no existing ledger, so one chosen earlier is taken off it.
    line->b.fa_ledger_id = 0;
    workerLog("CMD_SetFenLuSubsidiary fa show idx=" + IntText(index) + " years=" + years +
              " nameLen=" + IntText(int64_t(line->asset_name.size())) + " qty=" + LogAmount(line->b.goods_num));
  } else {
    setSubsidiaryVis("d_depreciation_years", false, "");
    setSubsidiaryVis("d_asset_name", false, "");
    // Years and name are wiped once the account's data is there and the code is no fixed-asset
    // code. A fixed-asset line that does not count as a debit line keeps them.
    if (line && rowHasData && !isFixedAssetCode(codeID)) {
      line->b.depreciation_years = 0;
      line->asset_name.clear();
    }
  }

  // The ledger a decrease lowers.
  if (faLedgerLine) {
    const int32_t ledger = findFaLedgerForLine(d, line);
    // A ledger found from the document replaces the stored one. If none is found, the earlier
    // choice stays and is offered as the selected value.
    if (ledger > 0) line->b.fa_ledger_id = ledger;
    // With a negative debit the found ledger is settled without a pick. In the other cases the box
    // opens with that ledger already selected.
    if (ledger > 0 && faIsNegativeDebit(line->b.money_64_J)) {
      setSubsidiaryVis("d_fa_ledger", false, "");
      workerLog("CMD_SetFenLuSubsidiary fa auto idx=" + IntText(index) + " ledger=" + IntText(line->b.fa_ledger_id));
    } else {
      std::string begin, doc;
      const std::string all = e->faLedgerPickListJson(begin, doc);
      const TCachePageHooks storage = cachePageHooks();
      if (storage.setStorage) {
        storage.setStorage("fa_pick_begin", begin, false);
        storage.setStorage("fa_pick_doc", doc, false);
        storage.setStorage("fa_pick_all", all, false);
      }
      const std::string value = line->b.fa_ledger_id > 0 ? IntText(line->b.fa_ledger_id) : std::string();
      setSubsidiaryVis("d_fa_ledger", true, value);
      pageHostPostStyleChange("d_fa_ledger", "", all, value, scm_SetInputComboboxListItemByJsonListString,
                              "CMD_SetFenLuSubsidiary");
      workerLog("CMD_SetFenLuSubsidiary fa pick idx=" + IntText(index) + " ledger=" + value +
                " listLen=" + IntText(int64_t(all.size())));
    }
  } else {
    if (!faDebit) setSubsidiaryVis("d_fa_ledger", false, "");
    if (line && rowHasData && !isFixedAssetCode(codeID)) line->b.fa_ledger_id = 0;
  }
  workerLog("CMD_SetFenLuSubsidiary nav=" + getShownSubsidiaryIds() + " bag=" + FSubsidiaryShownBag);
}

void TDocumentTHread::showByFlag(int32_t codeId, int32_t index, int32_t gen, const TFenLu*, const std::string& domID,
                                 const std::string& flagField, const std::string& word, int32_t value) {
  // The box is shown if the account's flag is exactly 1, with an id that is not positive shown as
  // empty. When the flag is off the box is hidden, yet the id on the line is left as it is.
  const bool flag = acCodeFieldInt(codeId, flagField) == 1;
  const std::string model = value > 0 ? IntText(value) : std::string();
  workerLog("CMD_SetFenLuSubsidiary " + word + " idx=" + IntText(index) + " flag=" + (flag ? "1" : "0") +
            " model=" + model + " show=" + (flag ? "1" : "0") + " gen=" + IntText(gen));
  setSubsidiaryVis(domID, flag, flag ? model : std::string());
}

// ---- page writes ----

void TDocumentTHread::setSubsidiaryVis(const std::string& id, bool visible, const std::string& value) {
  const std::shared_ptr<TPageModelPage> page = curPage();
  if (!page) return workerLog("setSubsidiary vis abort web=nil id=" + id);
  TDocGuard g(*this);
  const TPanelSnapshot s = panelSnapshot(id);
  // The bag changes at once, whereas the snapshot follows later, so code that needs the panel's
  // present state reads the bag.
  setSubsidiaryShown(id, visible);
  if (!visible) {
    workerLog("setSubsidiary vis id=" + id + " vis=0 snap=" + (s.found ? "1" : "0") + " curIds=" + s.ids +
              " gen=" + IntText(FSubsidiarySyncGen));
    // Hiding changes the style and not the content, so the input's old value stays in the element.
    page->setDomStyle(id, "display", "none");
    return;
  }
  page->setDomStyle(id, "display", "block");
  bool needSet;
  // A value already present as picked id or text is not written again, apart from the three
  // fixed-asset inputs, which are written each time. For an empty value, ids of "0" and "-1" count
  // as nothing picked and need no write.
  if (!value.empty())
    needSet = (s.ids != value && s.text != value) || id == "d_asset_name" || id == "d_depreciation_years" ||
              id == "d_fa_ledger";
  else
    needSet = (!s.ids.empty() && s.ids != "0" && s.ids != "-1") || !s.text.empty();
  // Every box but the asset's name holds an id.
  workerLog("setSubsidiary vis id=" + id + " vis=1 snap=" + (s.found ? "1" : "0") +
            " val=" + (id == "d_asset_name" ? previewText(value) : value) +
            " curIds=" + s.ids + " needSet=" + boolText(needSet) + " gen=" + IntText(FSubsidiarySyncGen));
  if (!needSet) return;
  // Clearing goes through silentSetInput, which counts the write; otherwise its empty echo would
  // look like the user emptying the field. A filled value needs no count, since consumeSilent does
  // not swallow filled values.
  if (!value.empty())
    page->setInputValue(id, value, scm_setInputValue);
  else
    silentSetInput(id, "");
}

void TDocumentTHread::silentSetInput(const std::string& id, const std::string& value) {
  const std::shared_ptr<TPageModelPage> page = curPage();
  if (!page) return;
  TDocGuard g(*this);
  const TPanelSnapshot s = panelSnapshot(id);
  // The need is checked here too, so that a write that changes nothing is not counted. With no
  // echo to use it up, the count would swallow the user's next clearing.
  const bool write = value.empty() ? (!s.ids.empty() && s.ids != "0" && s.ids != "-1") || !s.text.empty()
                                   : s.ids != value && s.text != value;
  if (!write) return;
  const int32_t pending = ++FSilentSubsidiaryUi[id];
  workerLog("silentSetInput id=" + id + " val=" + value + " silent=" + IntText(pending));
  page->setInputValue(id, value, scm_setInputValue);
}

int32_t TDocumentTHread::silentPending(const std::string& domID) {
  TDocGuard g(*this);
  const auto it = FSilentSubsidiaryUi.find(domID);
  return it == FSilentSubsidiaryUi.end() ? 0 : it->second;
}

// Tells whether a reported change is the echo of the worker's own clearing. True means that one
// count has been used up.
bool TDocumentTHread::consumeSilent(const std::string& field, const std::string& value) {
  const char* element = panelElementOfField(field);
  if (!element) return false;
  TDocGuard g(*this);
  // Only an element with a pending silent write swallows an empty value: the user's clearing
  // of another field is a real edit.
  auto it = FSilentSubsidiaryUi.end();
  // The field does not name its group, so the first d_dim_ element with an open count is charged.
  if (field == "dim_item") {
    for (auto i = FSilentSubsidiaryUi.begin(); i != FSilentSubsidiaryUi.end(); ++i)
      if (i->second > 0 && i->first.rfind("d_dim_", 0) == 0) {
        it = i;
        break;
      }
  } else {
    it = FSilentSubsidiaryUi.find(element);
  }
  if (it == FSilentSubsidiaryUi.end() || it->second <= 0) return false;
  const std::string line = IntText(FDocumentData.fenluIndex);
  // A filled value is a real edit even while a count is open. The count stays for the empty echo
  // still to come.
  if (!TrimBlanks(value).empty()) {
    workerLog("consumeSilent keep-real field=" + field + " valLen=" + IntText(int64_t(value.size())) +
              " silent=" + IntText(it->second) + " fenluIndex=" + line);
    return false;
  }
  --it->second;
  workerLog("consumeSilent field=" + field + " left=" + IntText(it->second) + " fenluIndex=" + line);
  if (it->second <= 0) FSilentSubsidiaryUi.erase(it);
  return true;
}

// The keep list affects the display alone: a kept element stays visible but is out of the bag
// until the handler adds it again.
void TDocumentTHread::resetSubsidiaryPanelUi(const std::string& keep) {
  const std::shared_ptr<TPageModelPage> page = curPage();
  if (!page) return;
  TDocGuard g(*this);
  const PTFenLu line = FDocumentData.fenLuAt(FDocumentData.fenluIndex);
  const std::string tickNo = line ? line->tick_no : std::string();
  const std::string tickTime = line ? line->tick_time : std::string();
  workerLog("resetSubsidiaryPanelUi fenluIndex=" + IntText(FDocumentData.fenluIndex) + " gen=" + IntText(FSubsidiarySyncGen) +
            " tickNo=" + tickNo + " tickTime=" + tickTime + " keep=" + keep + " " + getFenLuSubsidiaryTrace());
  FSubsidiaryShownBag = "|d_tick_no|d_tick_time|";
  page->setInputValue("d_tick_no", tickNo, scm_setInputValue);
  page->setInputValue("d_tick_time", tickTime, scm_setInputValue);
  for (const char* id : {"d_asset_name", "d_depreciation_years", "d_fa_ledger"}) clearFaInput(id);
  std::vector<std::string> ids = {"d_cash_item_id", "d_depreciation_years", "d_asset_name", "d_fa_ledger",
                                  "d_department",   "d_person",             "d_supplier",   "d_coustomer",
                                  "d_number",       "d_goods_price",        "d_goods_num",  "d_goods_unit"};
  for (int32_t id : accountItemGroupIds()) ids.push_back("d_dim_" + IntText(id));
  for (const std::string& id : ids)
    if (keep.find("|" + id + "|") == std::string::npos) page->setDomStyle(id, "display", "none");
}

// An empty keep list hides every id on the reset's list. The tick fields are not on that list and
// remain.
void TDocumentTHread::hideSubsidiaryPanel() { resetSubsidiaryPanelUi(""); }

void TDocumentTHread::clearFaInput(const std::string& id) {
  const std::shared_ptr<TPageModelPage> page = curPage();
  if (!page) return;
  TDocGuard g(*this);
  // An input whose value the line itself holds is left alone. What gets cleared is text with no
  // counterpart on the line, such as a name left from the line before.
  if (const PTFenLu line = FDocumentData.fenLuAt(FDocumentData.fenluIndex)) {
    if (id == "d_asset_name" && !TrimBlanks(line->asset_name).empty()) return;
    if (id == "d_depreciation_years" && line->b.depreciation_years > 0) return;
    if (id == "d_fa_ledger" && line->b.fa_ledger_id > 0) return;
  }
  const TPageModelEditOverlay& edit = g_pageModelHooks.edit;
  TDomBase edited;
  const bool editsThis = edit.isShowing && edit.isShowing() && edit.editDom && edit.editDom(edited) &&
                         edited.ID == id && asciiSameText(edited.LabelName, "input");
  const std::string editText = editsThis && edit.getText ? TrimmedText(edit.getText()) : std::string();
  // Text being typed as name or years may not be on the line yet and would be lost by clearing.
  // The ledger box has no such exemption.
  if (editsThis && !editText.empty() && (id == "d_asset_name" || id == "d_depreciation_years"))
    return workerLog("clearFaInput skip editing id=" + id + " editLen=" + IntText(int64_t(editText.size())));
  // The published snapshot stands for the live element: the live tree belongs to the draw thread.
  const std::string leftover = editsThis ? editText : panelSnapshot(id).text;
  // With nothing to clear there is no write and no count, as no echo would come to use the count
  // up.
  if (leftover.empty()) return;
  const int32_t pending = ++FSilentSubsidiaryUi[id];
  workerLog("clearFaInput id=" + id + " leftoverLen=" + IntText(int64_t(leftover.size())) + " silent=" + IntText(pending));
  page->setInputValue(id, "", scm_setInputValue);
}

void TDocumentTHread::setSubsidiaryShown(const std::string& id, bool shown) {
  TDocGuard g(*this);
  std::string& bag = FSubsidiaryShownBag;
  const std::string t = TrimmedText(id);
  if (shown) {
    // Adds the id once and keeps the bag in the form "|a|b|", which the whole-id searches rely on.
    if (t.empty() || bag.find("|" + t + "|") != std::string::npos) return;
    if (bag.empty()) bag = "|";
    if (bag.back() != '|') bag += '|';
    bag += t + "|";
    return;
  }
  const std::string mark = "|" + id + "|";
  // Each match shrinks to a single bar so its neighbours stay separated: removing b from "|a|b|c|"
  // gives "|a|c|". The search resumes at the same place because that bar may open the next match,
  // as in "|b|b|".
  for (size_t at = bag.find(mark); at != std::string::npos; at = bag.find(mark, at)) bag.replace(at, mark.size(), "|");
}
