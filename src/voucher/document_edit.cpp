// Editing the open voucher: header fields, entry-line fields, adding, deleting and moving the
// current line, the grid's trailing empty lines and the autosaved draft.
#include <array>
#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "cache/row_serial.h"
#include "cache/views/cash_data_views.h"
#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "runtime/big_number.h"
#include "runtime/clock.h"
#include "runtime/dates.h"
#include "runtime/escaping.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "voucher/document_fields.h"
#include "voucher/document_text.h"
#include "voucher/document_thread.h"

namespace {

constexpr const char* kTickChannel = "票据张数排查";


// The field keys in their order; an edit names one by its text after "dfk_", in any case.
enum TDocumentFieldKey : int32_t {
  dfk_none, dfk_document_pzzid, dfk_document_sn, dfk_document_no, dfk_year, dfk_month, dfk_tick_count,
  dfk_time_write, dfk_person_write, dfk_person_verify, dfk_time_verify, dfk_person_cashier, dfk_time_cashier,
  dfk_need_cashier, dfk_person_account, dfk_time_account, dfk_account_document_id, dfk_total_debit_side,
  dfk_total_credit_side, dfk_exist_cash, dfk_type, dfk_status, dfk_status_verify, dfk_status_cashier,
  dfk_is_summary, dfk_memo, dfk_code_sn, dfk_code_text, dfk_money_j, dfk_money_d, dfk_cash_item_id, dfk_tick_no,
  dfk_tick_time, dfk_goods_num, dfk_goods_price, dfk_person, dfk_coustomer, dfk_department, dfk_supplier,
  dfk_depreciation_years, dfk_asset_name, dfk_fa_ledger, dfk_dim_item,
};

// Entry i is the text of enum value i, because fieldKeyOf casts the position found here straight
// to a key. A new field goes at the same place in both lists and the array size grows with them. A
// name out of step would send edits to a different field.
constexpr std::array<const char*, 43> kFieldKeyNames = {
    "dfk_none", "dfk_document_pzzid", "dfk_document_sn", "dfk_document_no", "dfk_year", "dfk_month",
    "dfk_tick_count", "dfk_time_write", "dfk_person_write", "dfk_person_verify", "dfk_time_verify",
    "dfk_person_cashier", "dfk_time_cashier", "dfk_need_cashier", "dfk_person_account", "dfk_time_account",
    "dfk_account_document_id", "dfk_total_debit_side", "dfk_total_credit_side", "dfk_exist_cash", "dfk_type",
    "dfk_status", "dfk_status_verify", "dfk_status_cashier", "dfk_is_summary", "dfk_memo", "dfk_code_sn",
    "dfk_code_text", "dfk_money_j", "dfk_money_d", "dfk_cash_item_id", "dfk_tick_no", "dfk_tick_time",
    "dfk_goods_num", "dfk_goods_price", "dfk_person", "dfk_coustomer", "dfk_department", "dfk_supplier",
    "dfk_depreciation_years", "dfk_asset_name", "dfk_fa_ledger", "dfk_dim_item",
};

// -1 for a key that names no field.
int32_t fieldKeyOf(const std::string& key) {
  // The caller passes the key without the prefix: "memo" is looked up as "dfk_memo", while
  // "dfk_memo" would become "dfk_dfk_memo" and give -1.
  const std::string name = "dfk_" + key;
  for (size_t i = 0; i < kFieldKeyNames.size(); ++i)
    if (asciiSameText(name, kFieldKeyNames[i])) return int32_t(i);
  return -1;
}

int32_t intOrZero(std::string_view text) { return TextToInt32Def(TrimBlanks(text), 0); }

// Characters, not bytes: a date typed with full-width digits stays whole.
std::string charsFrom(const std::string& text, size_t first, size_t count) { return utf8Copy(text, first, count); }

// With exceptions switched off, malformed text gives a discarded value, for which is_object() is
// false, so callers test the result and need no try block.
nlohmann::ordered_json jsonOf(const std::string& value) {
  return nlohmann::ordered_json::parse(value, nullptr, false);
}

}  // namespace

// ---- queueing (callers' threads) ----

void TDocumentTHread::queueCommand(TDocumentTHreadComandStyle style, int32_t int0, int32_t int1, int32_t int2,
                                   const std::string& str0, const std::string& str1, uint64_t edit) {
  PTDocumentTHreadComand c = g_htmlPool ? g_htmlPool->getOnePTDocumentTHreadComand() : new TDocumentTHreadComand();
  c->command = style;
  c->int32 = {int0, int1, int2};
  c->str[0] = str0;
  c->str[1] = str1;
  c->edit = edit;
  addCommand(c);
}

// The attachment count is applied at once on the caller's thread, and is dropped with a log line
// when the voucher is not in edit mode. Every other key goes to the queue without that test here.
// CMD_EditInfo takes the guard again on the same thread, so the guard has to be reentrant.
void TDocumentTHread::editInfo(const std::string& key, const std::string& value) {
  if (!asciiSameText(key, "tick_count")) return queueCommand(dcs_EditInfo, 0, 0, 0, key, value);
  TDocGuard g(*this);
  const bool edit = getEditModelStatus();
  if (edit) CMD_EditInfo(key, value);
  WriteLog(std::string("[Tick] applyNow edit=") + boolText(edit) + " val=" + value + " model=" + IntText(FDocumentData.tick_count) +
               " id=" + IntText(FDocumentData.id),
           kTickChannel, 2);
}

// Picks the target line at call time where it can: the index travels with the queued command, so a
// later move does not redirect the edit. Two keys, asset_name and depreciation_years, skip the
// queue and are stored before this returns, on the line that is current now even if a move is
// waiting.
void TDocumentTHread::editFenLu(const std::string& key, const std::string& value) {
  TDocGuard g(*this);
  const int32_t i = FDocumentData.fenluIndex;
  const bool immediate = asciiSameText(key, "asset_name") || asciiSameText(key, "depreciation_years");
  // A page that moves to a line and then edits it queues both: the edit must land on the line
  // the move makes current, not on the one current when the script ran.
  if (!immediate && FLineMovesQueued.load() != FLineMovesDone.load()) {
    // The line index is not known yet, so the command carries kLineCurrentWhenRun and
    // CMD_EditFenLu resolves it when it runs. With 5 moves queued and 4 done, an edit made now
    // takes this path.
    if (consumeSilent(key, value)) return;
    return queueCommand(dcs_editFenLu, kLineCurrentWhenRun, 0, 0, key, value);
  }
  // The range test stands first, so consumeSilent is not asked about an edit that has no line to
  // land on.
  if (i < 0 || i >= FDocumentData.fenLuCount() || consumeSilent(key, value)) return;
  if (immediate)
    CMD_EditFenLu(i, key, value);
  else
    queueCommand(dcs_editFenLu, i, 0, 0, key, value);
}

// The count goes up before the command is queued. The other way round, the move would already be
// waiting while editFenLu still saw equal counts and fixed its edit to the old line. A new command
// that changes the current line has to be queued through here as well.
void TDocumentTHread::queueLineMove(TDocumentTHreadComandStyle style, int32_t int0, int32_t int1, uint64_t edit) {
  FLineMovesQueued.fetch_add(1);
  queueCommand(style, int0, int1, 0, "", "", edit);
}
void TDocumentTHread::addFenLu(uint8_t v) { queueLineMove(dcs_addFenLu, v, 0, pageOverlayRunningEdit()); }
void TDocumentTHread::deleteFenLu(int32_t excelRow) { queueLineMove(dcs_deleteFenLu, excelRow, 0); }
void TDocumentTHread::queueCheckFenLuIndex(int32_t index, bool updateSubsidiary) {
  queueLineMove(dcs_checkFenLuIndex, index, updateSubsidiary ? 1 : 0);
}
void TDocumentTHread::clearDraft() { queueCommand(dcs_clearDraft, 0, 0, 0, "", ""); }

void TDocumentTHread::useDraftEdit() {
  // Commands are cleared before the draft is loaded, since edits queued for the voucher being left
  // would otherwise run against the draft.
  clearCommands();
  resetShareEditControls(pageOverlayRunningEdit());
  TCashDataViews* views = g_cashDataViews.load();
  const std::string draft = views ? views->getDocumentDraft() : std::string();
  workerLog("useDraftEdit draftLen=" + IntText(int64_t(draft.size())));
  createNewDocument(draft);
}

// ---- header edits ----

void TDocumentTHread::CMD_EditInfo(const std::string& key, const std::string& value) {
  TDocGuard g(*this);
  TDocumentData& d = FDocumentData;
  // Four keys have a case below. Any other key, known or not, leaves the header as it is but still
  // reaches the end and marks the draft for saving.
  const int32_t field = fieldKeyOf(key);
  const bool tick = asciiSameText(key, "tick_count");
  const int32_t oldTick = d.tick_count;
  if (tick)
    WriteLog("[Tick] apply raw=" + value + " old=" + IntText(oldTick) + " key=" + IntText(field) + " id=" + IntText(d.id),
             kTickChannel, 2);
  switch (field) {
    case dfk_document_pzzid: d.document_pzzid = TextToInt32Def(value, 0); break;
    case dfk_document_no:
      // A number typed by the user replaces the client-side one, so both are set together.
      d.document_no = TextToInt32Def(value, 0);
      d.document_client_no = 0;
      break;
    case dfk_tick_count: d.tick_count = std::max(TextToInt32Def(value, 0), 0); break;
    case dfk_time_write: {
      d.time_write = formatDateSeparator(value, "/");
      // Year and month are cut from fixed character positions: "2024-03-15" gives 2024 from
      // characters 0 to 3 and 3 from characters 5 and 6. The month therefore needs two digits.
      const int32_t year = TextToInt32Def(charsFrom(value, 0, 4), 0);
      const int32_t month = TextToInt32Def(charsFrom(value, 5, 2), 0);
      // The ranges are checked before narrowing: a month text of "-1" would otherwise wrap to 255
      // in the 8-bit field. A value out of range becomes 0.
      d.year = uint16_t(year >= 0 && year <= 65535 ? year : 0);
      d.month = uint8_t(month >= 0 && month <= 255 ? month : 0);
      break;
    }
    default: break;
  }
  if (tick)
    WriteLog("[Tick] apply done old=" + IntText(oldTick) + " model=" + IntText(d.tick_count) + " id=" + IntText(d.id),
             kTickChannel, 2);
  FEditTick = TickCount64();
  FDraftNeedSave = true;
}

// ---- entry-line edits ----

int32_t TDocumentTHread::valueToId(const std::string& value) {
  // Accepts a plain number or an object such as {"id": 12}. An id outside 32 bits becomes 0 and is
  // not cut down: 4294967301 would otherwise turn into 5, which could be the id of another record.
  const std::string t = TrimmedText(value);
  if (!t.empty() && t[0] == '{') {
    const nlohmann::ordered_json j = jsonOf(t);
    if (j.is_object()) {
      const int64_t id = getJsonInt64(&j, "id", 0);
      return id >= INT32_MIN && id <= INT32_MAX ? int32_t(id) : 0;
    }
  }
  return TextToInt32Def(t, 0);
}

// A positive id in the value wins. Text without one, such as a department's name, falls back to
// the list item picked in the input's snapshot, and empty text clears the field to 0. The result
// is never negative, so callers can read 0 as "nothing chosen".
int32_t TDocumentTHread::valueToIdOrPicked(const std::string& value, const std::string& inputId) {
  int32_t r = valueToId(value);
  if (r <= 0 && !TrimmedText(value).empty()) {
    const TDom dom = g_domTree.getDomInSnapshot(inputId, false);
    if (dom.notNull()) r = intOrZero(dom.base.FInputValueComboboxListItemIDs);
  } else if (TrimmedText(value).empty()) {
    r = 0;
  }
  return r < 0 ? 0 : r;
}

void TDocumentTHread::CMD_EditFenLu(int32_t i, const std::string& key, const std::string& value) {
  TDocGuard g(*this);
  // Resolved under the guard and only now, after the queued moves that came before this edit.
  if (i == kLineCurrentWhenRun) i = FDocumentData.fenluIndex;
  // The line may have been deleted since the edit was queued, in which case there is nothing to
  // change and the draft is not marked.
  const PTFenLu line = FDocumentData.fenLuAt(i);
  if (!line) return;
  TFenLu& L = *line;
  const std::string valLen = " valLen=" + IntText(int64_t(value.size()));
  // Shared by the fields that hold the id of a picked record. A pick is remembered under its
  // input's id for the current line only, and clearing the field removes it.
  auto idField = [&](int32_t& target, const char* inputId, const char* name) {
    target = valueToIdOrPicked(value, inputId);
    // The snapshot shows the pick only a frame or more later: until it does, reading the panel
    // back must not undo it.
    if (i == FDocumentData.fenluIndex) {
      if (target > 0)
        FPanelPicks[inputId] = target;
      else
        FPanelPicks.erase(inputId);
    }
    workerLog(std::string("CMD_EditFenLu ") + name + " saved=" + IntText(target) + valLen);
  };
  switch (fieldKeyOf(key)) {
    case dfk_memo:
      // Returns before the draft is marked, so the memo and the draft both stay as they were.
      if (isBitmapDumpText(value)) return workerLog("CMD_EditFenLu skip bitmapDump idx=" + IntText(i));
      editWatchLog("[memoWatch] CMD_EditFenLu memo idx=" + IntText(i) + " old=" + previewText(L.memo) +
                   " new=" + previewText(value));
      // A picked memo arrives as JSON and its "text" is converted to full width, while a typed
      // memo is stored as it came.
      if (isJsonText(value)) {
        const nlohmann::ordered_json j = jsonOf(value);
        L.memo = textToFullWidth(getJsonText(&j, "text", ""));
      } else {
        L.memo = value;
      }
      break;
    case dfk_code_sn:
      // A client_sn that does not parse leaves 0, which the rest of this code reads as "no account
      // on this line".
      if (isJsonText(value)) {
        const nlohmann::ordered_json j = jsonOf(value);
        uint64_t sn = 0;
        L.b.code_sn = TextToUInt64(getJsonText(&j, "client_sn", ""), sn) ? sn : 0;
      } else {
        const int64_t sn = TextToInt64Def(TrimBlanks(value), 0);
        L.b.code_sn = uint64_t(sn);
      }
      break;
    case dfk_code_text:
      if (isJsonText(value)) {
        const nlohmann::ordered_json j = jsonOf(value);
        L.code_text = getJsonText(&j, "code", "");
      } else {
        L.code_text = value;
      }
      break;
    case dfk_money_j: amountEdit(i, L, true, value); break;
    case dfk_money_d: amountEdit(i, L, false, value); break;
    case dfk_cash_item_id: idField(L.b.cash_item_id, "d_cash_item_id", "cash_item_id"); break;
    case dfk_tick_no: L.tick_no = value; break;
    case dfk_tick_time: L.tick_time = value; break;
    case dfk_goods_num: goodsEdit(i, L, true, value); break;
    case dfk_goods_price: goodsEdit(i, L, false, value); break;
    case dfk_person: idField(L.b.person, "d_person", "person"); break;
    case dfk_coustomer: idField(L.b.coustomer, "d_coustomer", "coustomer"); break;
    case dfk_department: idField(L.b.department, "d_department", "department"); break;
    case dfk_supplier: idField(L.b.supplier, "d_supplier", "supplier"); break;
    case dfk_depreciation_years:
      // The range is 0 to 20 years: "25" is stored as 20, and text that is no number as 0.
      L.b.depreciation_years = std::clamp(intOrZero(value), 0, 20);
      workerLog("CMD_EditFenLu depreciation_years saved=" + IntText(L.b.depreciation_years));
      break;
    case dfk_asset_name:
      L.asset_name = TrimmedText(value);
      workerLog("CMD_EditFenLu asset_name saved len=" + IntText(int64_t(L.asset_name.size())));
      break;
    case dfk_fa_ledger: idField(L.b.fa_ledger_id, "d_fa_ledger", "fa_ledger"); break;
    case dfk_dim_item: setFenLuDimItem(i, valueToId(value)); break;
    default: break;
  }
  FEditTick = TickCount64();
  FDraftNeedSave = true;
  workerLog("CMD_EditFenLu idx=" + IntText(i) + " field=" + key + valLen);
  // The edit may have filled or emptied the last used line. On an empty voucher of 6 lines, a memo
  // in the first leaves 5 empty ones, as wanted. One in the second leaves 4, so a seventh line is
  // added.
  if (emptyTailCount() != wantedEmptyTailCount()) fitFenLuRows(pageGridCurExcel());
}

void TDocumentTHread::amountEdit(int32_t i, TFenLu& L, bool debit, const std::string& value) {
  int64_t& own = debit ? L.b.money_64_J : L.b.money_64_D;
  int64_t& other = debit ? L.b.money_64_D : L.b.money_64_J;
  // Read before the new amount is stored. The other side counts too, so moving 100.00 from debit
  // to credit is a change from 100.00 to 100.00 and not an amount appearing from nothing.
  int64_t oldAmount = own != 0 ? own : other;
  // Only the size matters from here on. INT64_MIN has no positive counterpart, and negating it
  // would overflow, so it is taken as INT64_MAX.
  if (oldAmount < 0) oldAmount = oldAmount == INT64_MIN ? INT64_MAX : -oldAmount;
  // Every way into a line's amount (keys, the cell left with the mouse, the line form) comes
  // through here, and a text that is no amount the book can hold leaves the line without one: the
  // page says why, so the voucher never holds a figure the user did not type or cannot see.
  std::string why;
  own = typedAmount(value, why);
  if (!why.empty()) workerLog("amountEdit idx=" + IntText(i) + " refused: " + why);
  // A line holds one side: an amount clears the other. An empty cell left with Enter or Tab,
  // or a refused amount, holds none and leaves the other side as it stands.
  if (own != 0) other = 0;
  // The opposite side has to be cleared by now, because syncGoodsPrice reads the debit field of
  // the line itself and accountTotalMoney follows with the totals.
  const int64_t newAmount = own == INT64_MIN ? INT64_MAX : (own < 0 ? -own : own);
  if (oldAmount == 0 && newAmount != 0) FGoodsMoneyAppearedFenlu = i;
  syncGoodsPrice(i, L, oldAmount, newAmount);
  accountTotalMoney(false);
  TCashData* e = g_cashData.load();
  setFenLuSubsidiary(i, e && L.b.code_sn != 0 ? e->ClientSN2Id(cs_ac_code, L.b.code_sn) : 0);
}

// Returns the amount as an integer scaled to the book's money places: with 2 places "12.5" gives
// 1250, while "12.345" is refused. A result of 0 is ambiguous by itself; a refusal is told apart
// by the text left in why.
int64_t TDocumentTHread::typedAmount(const std::string& text, std::string& why) const {
  why.clear();
  std::string number;
  // Read by the rule of every amount the program reads: "1000,5" is no 10,005.00, "100元" is 100,
  // "１０００" or "1e3" no amount. Digits the book does not keep are not cut off, and an amount
  // above the largest the book shows is not taken.
  if (!readAmountText(text, number))
    why = "no amount";
  else if (fractionBeyondPlaces(number, FDecimalDigitsMoney))
    why = "more decimals than " + IntText(FDecimalDigitsMoney);
  else if (wholeDigitsBeyond(number, kAmountWholeDigits))
    why = "more than " + IntText(kAmountWholeDigits) + " whole digits";
  return why.empty() && !number.empty() ? parseScaled(number, FDecimalDigitsMoney, false) : 0;
}

// Keeps quantity times price in step after the amount changed. The quantity is what stays and the
// price is what gives way. Both amounts come in as sizes without sign, so a red line gets a
// positive price as well.
void TDocumentTHread::syncGoodsPrice(int32_t i, TFenLu& L, int64_t oldAmount, int64_t newAmount) {
  TCashData* e = g_cashData.load();
  const int32_t a = e && L.b.code_sn != 0 ? e->ClientSN2Id(cs_ac_code, L.b.code_sn) : 0;
  const uint8_t mp = FDecimalDigitsMoney, np = FDecimalDigitsNumber;
  // With 2 places for both, an amount of 10000 (100.00) and a quantity of 400 (4.00) give a price
  // of 2500 (25.00). A zero quantity leaves the price untouched.
  auto reprice = [&] { return scaledQuotient(newAmount, mp, L.b.goods_num, np, mp, L.b.goods_price); };
  auto detail = [&] {
    return " idx=" + IntText(i) + " money=" + LogAmount(newAmount) + " num=" + LogAmount(L.b.goods_num) +
           " price=" + LogAmount(L.b.goods_price);
  };
  if (acCodeFieldInt(a, "is_number_price") == 1) {
    if (newAmount > 0 && L.b.goods_num > 0) {
      reprice();
      workerLog("syncGoodsPrice reprice" + detail());
    } else if (newAmount > 0 && oldAmount == 0 && L.b.goods_price <= 0) {
      // The quantity defaults to 1 only when the amount has just appeared and both inputs are
      // blank. A quantity or price that is typed but not yet stored in the line would otherwise be
      // overwritten.
      const TDom n = g_domTree.getDomInSnapshot("d_goods_num", false);
      const TDom p = g_domTree.getDomInSnapshot("d_goods_price", false);
      if (TrimmedText(n.base.FInputValue).empty() && TrimmedText(p.base.FInputValue).empty()) {
        L.b.goods_num = scaledOne(np);
        // scaledOne gives 0 when the places do not fit 64 bits, and no price can be worked out
        // from that.
        if (L.b.goods_num > 0) reprice();
        workerLog("syncGoodsPrice default qty=1" + detail());
      }
    } else if (newAmount == 0) {
      // The quantity is kept, so the next amount typed is divided by it again. Without a quantity
      // the price stays too.
      if (L.b.goods_num > 0) L.b.goods_price = 0;
      workerLog("syncGoodsPrice clear price idx=" + IntText(i) + " money=0");
    }
  } else if (isFixedAssetCode(a) && L.b.money_64_J > 0) {
    if (newAmount > 0) {
      // Here a missing quantity becomes 1 whatever the inputs show, so a debit of 5000.00 is
      // priced at 5000.00.
      if (L.b.goods_num <= 0) L.b.goods_num = scaledOne(np);
      reprice();
    } else {
      L.b.goods_price = 0;
    }
  }
}

// The amount is fixed here: editing the quantity works out the price and editing the price works
// out the quantity. For 100.00, a quantity of 4 gives a price of 25.00.
void TDocumentTHread::goodsEdit(int32_t, TFenLu& L, bool quantity, const std::string& value) {
  // Quantity times price is the amount's size: a red line keeps its sign in the amount alone,
  // as the amount edit and the panel have it.
  int64_t amount = L.b.money_64_J != 0 ? L.b.money_64_J : L.b.money_64_D;
  // With no amount there is nothing to divide, and the typed value is not stored either.
  if (amount == 0) return;
  if (amount < 0) amount = amount == INT64_MIN ? INT64_MAX : -amount;
  double typed = 0;
  // The floating value serves as a test and is not stored; the line gets the decimal text through
  // parseScaled, free of binary rounding. Writing the test as !(typed > 0) also turns away NaN.
  if (!TextToFloat(TrimBlanks(value), typed) || !(typed > 0)) return;
  const uint8_t mp = FDecimalDigitsMoney, np = FDecimalDigitsNumber;
  int64_t& own = quantity ? L.b.goods_num : L.b.goods_price;
  int64_t& other = quantity ? L.b.goods_price : L.b.goods_num;
  const uint8_t ownPlaces = quantity ? np : mp, otherPlaces = quantity ? mp : np;
  own = parseScaled(TrimBlanks(value), ownPlaces, false);
  // Setting the other input below comes back as an edit of that field. It is stored but not
  // calculated from, or rounding would change what the user typed: 100.00 at quantity 3 gives
  // 33.33, and dividing back by 33.33 gives 3.0003.
  if (GoodsEchoPending > 0) {
    --GoodsEchoPending;
    return;
  }
  // A value that is 0 at the book's places divides nothing: only the typed field is kept.
  if (!scaledQuotient(amount, mp, own, ownPlaces, otherPlaces, other)) return;
  // A value that is not above 0 comes back as an edit that is dropped uncounted.
  if (other > 0) ++GoodsEchoPending;
  // The count is already raised at this point, so the edit that this write causes finds it.
  if (const std::shared_ptr<TPageModelPage> page = curPage())
    page->setInputValue(quantity ? "d_goods_price" : "d_goods_num",
                        TBigNumber::New(other, otherPlaces)->asString(-1), scm_setInputValue);
}

// ---- the entry-line list against the grid ----

bool TDocumentTHread::fenLuHasContent(const TFenLu* L) {
  // Quantity, price, ticket and person fields do not count as content. A line holding just those
  // is treated as empty, and fitFenLuRows may remove it from the end.
  return L && (!TrimBlanks(L->memo).empty() || L->b.code_sn != 0 || L->b.money_64_J != 0 || L->b.money_64_D != 0);
}

// Searches from the end, so empty lines between filled ones count as used and keep their place.
// Returns -1 when no line is filled.
int32_t TDocumentTHread::lastFilledFenLuIndex() {
  TDocGuard g(*this);
  for (int32_t i = FDocumentData.fenLuCount() - 1; i >= 0; --i)
    if (fenLuHasContent(FDocumentData.fenLuAt(i))) return i;
  return -1;
}

// With 8 lines and the last filled at index 2, the tail is 5. With none filled, all lines are
// tail.
int32_t TDocumentTHread::emptyTailCount() {
  TDocGuard g(*this);
  const int32_t last = lastFilledFenLuIndex();
  return last < 0 ? FDocumentData.fenLuCount() : FDocumentData.fenLuCount() - last - 1;
}

// Has to agree with wantedFenLuCount: one decides whether the list needs fitting, the other how
// long it gets. If they differed, edits would keep asking for a fit that does not settle the tail.
int32_t TDocumentTHread::wantedEmptyTailCount() { return lastFilledFenLuIndex() < 0 ? 6 : 5; }

// The index of the last filled line, plus 1 to make it a count, plus 5 empty ones: index 2 gives 8
// lines.
int32_t TDocumentTHread::wantedFenLuCount() {
  const int32_t last = lastFilledFenLuIndex();
  return last < 0 ? 6 : last + 6;
}

void TDocumentTHread::fitFenLuRows(const TVoucherGridRef& grid) {
  // Without a grid of this kind the line list is left alone too, so that lines and grid rows
  // change together.
  if (!grid || !grid->GetisLayuiTale()) return;
  TDocGuard g(*this);
  TDocumentData& d = FDocumentData;
  const int32_t w = wantedFenLuCount();
  while (d.fenLuCount() > w && !fenLuHasContent(d.fenLuAt(d.fenLuCount() - 1))) {
    const int32_t last = d.fenLuCount() - 1;
    // The local reference keeps hold of the line while it leaves the list. It is reset and handed
    // to the pool after that, so a pooled line is not still part of the voucher.
    PTFenLu line = d.fenLuAt(last);
    d.fenlu.Delete(last);
    if (line) {
      line->init();
      returnFenLuToPool(line);
    }
  }
  while (d.fenLuCount() < w) d.addFenLu();
  // Removing lines can leave the current index past the end; it moves to the last line, and not
  // below 0.
  if (d.fenluIndex > d.fenLuCount() - 1) d.fenluIndex = d.fenLuCount() - 1;
  if (d.fenluIndex < 0) d.fenluIndex = 0;
  grid->setRows(grid->getLayuiHeaderRowCount() + w);
}

// ---- the current line ----

void TDocumentTHread::CMD_CheckFenLuIndex(int32_t index, bool updateSubsidiary) { checkFenLuIndex(index, updateSubsidiary); }

// n counts from 1 while fenluIndex counts from 0, so n == fenluIndex + 1 means "already there".
void TDocumentTHread::checkFenLuIndex(int32_t n, bool refresh) {
  TDocGuard g(*this);
  TDocumentData& d = FDocumentData;
  // Leave is asked for only when the line would really change; refreshing the current one needs
  // none.
  if (n <= 0 || (n != d.fenluIndex + 1 && !canLeaveCurFenLu())) return;
  if (d.fenLuCount() < n) {
    // A far row does not create a long run of empty lines: with 6 lines, the last filled at index
    // 2 and n = 20, n drops to 8 and two lines are added.
    n = std::min(n, wantedFenLuCount());
    while (d.fenLuCount() < n) d.addFenLu();
  }
  if (n != d.fenluIndex + 1) {
    d.fenluIndex = n - 1;
    // A move forces the refresh even if the caller did not ask for one, since the subsidiary data
    // has to belong to the new line.
    bumpSubsidiarySyncGen("checkFenLuIndex ->" + IntText(d.fenluIndex));
    refresh = true;
  }
  if (!refresh) return;
  const PTFenLu line = d.fenLuAt(d.fenluIndex);
  TCashData* e = g_cashData.load();
  const int32_t codeId = line && e && line->b.code_sn != 0 ? e->ClientSN2Id(cs_ac_code, line->b.code_sn) : 0;
  workerLog("checkFenLuIndex updateSubsidiary idx=" + IntText(d.fenluIndex) + " codeId=" + IntText(codeId) +
            " gen=" + IntText(FSubsidiarySyncGen));
  setFenLuSubsidiary(d.fenluIndex, codeId);
}

void TDocumentTHread::syncFenLuIndex(int32_t gridRow) {
  TDocGuard g(*this);
  const TVoucherGridRef grid = pageGridCurExcel();
  if (!grid) return;
  TDocumentData& d = FDocumentData;
  const int32_t n = gridRow - grid->getLayuiHeaderRowCount();
  if (n >= 1 && n <= d.fenLuCount() && n != d.fenluIndex + 1) {
    const int32_t old = d.fenluIndex;
    d.fenluIndex = n - 1;
    bumpSubsidiarySyncGen("syncFenLuIndex row=" + IntText(gridRow));
    workerLog("syncFenLuIndex row=" + IntText(gridRow) + " " + IntText(old) + "->" + IntText(d.fenluIndex));
    const PTFenLu line = d.fenLuAt(d.fenluIndex);
    TCashData* e = g_cashData.load();
    setFenLuSubsidiary(d.fenluIndex,
                       line && e && line->b.code_sn != 0 ? e->ClientSN2Id(cs_ac_code, line->b.code_sn) : 0);
  } else if (n == d.fenLuCount() + 1) {
    checkFenLuIndex(n, false);
  }
}

void TDocumentTHread::CMD_AddFenLu(uint8_t v, uint64_t edit) {
  TVoucherGridRef grid = getDocumentExcel();
  if (!grid) grid = pageGridCurExcel();
  if (!grid) return;
  TDocumentData& d = FDocumentData;
  const int32_t p = v == 1 ? d.fenluIndex : d.fenLuCount() - 1;
  if (p < 0 || (v == 1 && p >= d.fenLuCount())) return;
  if (v == 0 && emptyTailCount() >= wantedEmptyTailCount()) return;
  // All refusals come before the focus and the picker are touched, so a refused add leaves the
  // page as it was.
  if (!canLeaveCurFenLu()) return;
  workerLog("addFenLu v=" + IntText(v) + " atIndex=" + IntText(p));
  pageOverlayLoseFocus(edit);
  pagePickerHide();
  // Set before checkFenLuIndex runs, which then sees no move and does not ask canLeaveCurFenLu a
  // second time about the new line.
  d.fenluIndex = p + 1;
  d.fenlu.Insert(d.fenluIndex, takeFenLuFromPool());
  showDocument();
  checkFenLuIndex(p + 2, true);
}

void TDocumentTHread::CMD_DeleteFenLu(int32_t excelRow) {
  TVoucherGridRef grid = getDocumentExcel();
  if (!grid) grid = pageGridCurExcel();
  if (!grid) return;
  TDocumentData& d = FDocumentData;
  int32_t r = excelRow;
  if (r <= 0) {
    // Without a row from the caller, the row is read from the id of the cell being edited:
    // "_excel_cell_5_3" gives 5. The 12 is the length of the marker.
    const std::string edit = grid->FEditID();
    const size_t at = edit.find("_excel_cell_");
    if (at != std::string::npos) {
      const size_t from = at + 12, end = edit.find('_', from);
      r = TextToInt32Def(edit.substr(from, end == std::string::npos ? std::string::npos : end - from), 0);
    }
  }
  const int32_t header = grid->getLayuiHeaderRowCount();
  // A row outside the lines is ignored, and the current line is deleted instead.
  if (r > 0 && r - header - 1 >= 0 && r - header - 1 < d.fenLuCount()) d.fenluIndex = r - header - 1;
  const int32_t at = d.fenluIndex;
  const PTFenLu line = d.fenLuAt(at);
  if (!line) return;
  workerLog("deleteFenLu excelRow=" + IntText(excelRow) + " fenluIndex=" + IntText(at));
  // A filled line leaves the draft as well: otherwise it comes back when the draft is used.
  if (fenLuHasContent(line)) {
    FEditTick = TickCount64();
    FDraftNeedSave = true;
  }
  // The content test above has to stay ahead of init() and the return to the pool, after which the
  // line may be handed out again.
  d.fenlu.Delete(at);
  line->init();
  returnFenLuToPool(line);
  // Decided before the refill appends empty lines: deleting the last line moves up.
  const bool lineTakesItsPlace = d.fenLuAt(at) != nullptr;
  showDocument();
  // The arguments count from 1. Deleting index 1 of 3 calls with 2, the line that slid into its
  // place; deleting index 2 of 3 calls with 2 as well, the line above.
  if (lineTakesItsPlace)
    checkFenLuIndex(at + 1, true);
  else if (at > 0)
    checkFenLuIndex(at, true);
}

// ---- the draft ----

void TDocumentTHread::CMD_ClearDraft() {
  if (TCashDataViews* views = g_cashDataViews.load()) views->clearDocumentDraft();
}

void TDocumentTHread::saveDocumentDraft() {
  TDocGuard g(*this);
  TCashData* e = g_cashData.load();
  std::string t = documentKeyText(FDocumentData, e ? e->FShopID.load() : 0, false);
  // The draft row is the client's own: it keeps the stored voucher the draft belongs to, so that
  // using it edits that voucher instead of adding a copy.
  if (FDocumentData.id > 0) {
    // A stored voucher's id, and its sn when there is one, go in front of the text: id 42 with sn
    // 7 gives "I42|E7|" and then the fields.
    const uint64_t sn = e ? e->getCashIndexExByID(cs_ac_document_main, FDocumentData.id, true).d.base.sn : 0;
    t = "I" + IntText(FDocumentData.id) + "|" + (sn != 0 ? "E" + std::to_string(sn) + "|" : std::string()) + t;
  }
  if (FDocumentData.id <= 0 && e) {
    // The number is drawn once and reused while FDraftSn is set, so repeated saves of one new
    // voucher carry the same one.
    if (FDraftSn == 0) FDraftSn = drawRowClientSn(e->sceneSlot(cs_ac_document_main), false);
    t = kDraftSavingMark + std::to_string(FDraftSn) + "|" + t;
  }
  workerLog("saveDocumentDraft");
  traceDocument("draft");
  WriteLog("[Tick] draft id=" + IntText(FDocumentData.id) + " model=" + IntText(FDocumentData.tick_count) +
               " hasHe=" + boolText(t.find("|he:") != std::string::npos),
           kTickChannel, 2);
  if (TCashDataViews* views = g_cashDataViews.load()) views->saveDocumentDraft(t);
}

void TDocumentTHread::traceDocument(const std::string& tag) {
  TDocGuard g(*this);
  const TDocumentData& d = FDocumentData;
  std::string text = "[" + tag + "] docId=" + IntText(d.id) + " fenluIndex=" + IntText(d.fenluIndex) +
                     " cnt=" + IntText(d.fenLuCount()) + " totalJ=" + LogAmount(d.total_debit_side) +
                     " totalD=" + LogAmount(d.total_credit_side);
  for (int32_t i = 0; i < d.fenLuCount(); ++i) {
    const PTFenLu L = d.fenLuAt(i);
    if (!L) continue;
    // Cut by characters and not bytes, so a multi-byte character is not split in the log.
    const std::string shown = utf8Length(L->memo) > 40 ? utf8Copy(L->memo, 0, 40) + "..." : L->memo;
    text += "\r\n  fl" + IntText(i + 1) + " memo=" + LogData(shown) + " sn=" + std::to_string(L->b.code_sn) +
            " J=" + LogAmount(L->b.money_64_J) + " D=" + LogAmount(L->b.money_64_D);
  }
  workerLog(text);
}
