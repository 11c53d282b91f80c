// Reading the subsidiary panel back into the current entry line, the order the cursor moves
// through it, the check of required fields before the cursor leaves a line, and the money
// column of an empty line.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "page/model/dom.h"
#include "page/model/page_callback.h"
#include "page/model/page_hooks.h"
#include "runtime/big_number.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/json_text.h"
#include "runtime/strings.h"
#include "voucher/document_fields.h"
#include "voucher/document_lists.h"
#include "voucher/document_panel.h"
#include "voucher/document_thread.h"

namespace {

// Carries the panel's inputs back to the line and decides whether the cursor may leave it.
// canLeaveCurFenLu first flushes the inputs into the line, then checks them in the order
// getShownSubsidiaryIds gives and reports the first gap to the page. A drop-down is read if
// FSubsidiaryShownBag lists it for this line and the snapshot shows it too, so a late snapshot
// does not bring in another line's choice. The methods call one another while holding TDocGuard,
// so the same thread must be able to take it again.
constexpr uint64_t kBlockedCallGapMs = 400;

int32_t documentPanelCheckLineCodeId(const TFenLu* line) {
  TCashData* e = g_cashData.load();
  if (!line || !e || line->b.code_sn == 0) return 0;
  const int32_t id = e->ClientSN2Id(cs_ac_code, line->b.code_sn);
  return id >= 1 ? id : 0;
}

// The selected id of a drop-down: its picked ids, else its value as a JSON object's "id" or a
// number; never negative.
int32_t selectedId(const TPanelSnapshot& s) {
  int64_t v = 0;
  if (!s.ids.empty()) {
    v = TextToInt64Def(s.ids, 0);
  } else if (isJsonText(s.text) || (!s.text.empty() && s.text[0] == '{')) {
    // Parsing with exceptions off turns malformed text into a value that is no object, hence 0,
    // while {"id":7} gives 7.
    const nlohmann::ordered_json j = nlohmann::ordered_json::parse(s.text, nullptr, false);
    v = j.is_object() ? getJsonInt64(&j, "id", 0) : 0;
  } else {
    v = TextToInt64Def(s.text, 0);
  }
  // An id above INT32_MAX becomes 0 instead of being cut to 32 bits.
  return v > 0 && v <= INT32_MAX ? int32_t(v) : 0;
}

// The overlay's text when it edits that input ("live"), else the shown input's value.
std::string liveText(const std::string& id, bool& live) {
  const TPageModelEditOverlay& edit = g_pageModelHooks.edit;
  TDomBase edited;
  // A live empty text is the user's own clearing, whereas a hidden input also gives an empty text.
  // Callers need the flag to tell the two apart.
  live = edit.isShowing && edit.isShowing() && edit.editDom && edit.editDom(edited) && edited.ID == id &&
         asciiSameText(edited.LabelName, "input");
  if (live) return TrimmedText(edit.getText ? edit.getText() : std::string());
  return panelSnapshot(id).shown ? TrimmedText(pageHostInputDataByID(id)) : std::string();
}

}  // namespace

// ---- navigation order ----

std::string TDocumentTHread::getShownSubsidiaryIds() {
  // Fixed inputs follow kOrder whatever order the bag was filled in, then come the group boxes by
  // rising id: "|d_dim_12|d_person|d_dim_5|" gives "d_person,d_dim_5,d_dim_12".
  TDocGuard g(*this);
  static const char* const kOrder[] = {"d_tick_no",   "d_tick_time",   "d_cash_item_id", "d_goods_price",
                                       "d_goods_num", "d_department",  "d_person",       "d_supplier",
                                       "d_coustomer", "d_asset_name",  "d_depreciation_years", "d_fa_ledger"};
  std::vector<std::string> out;
  for (const char* id : kOrder)
    if (FSubsidiaryShownBag.find("|" + std::string(id) + "|") != std::string::npos) out.push_back(id);
  std::vector<int32_t> groups;
  for (const std::string& entry : splitAtChar(FSubsidiaryShownBag, '|')) {
    if (entry.size() <= 6 || entry.rfind("d_dim_", 0) != 0) continue;
    const int32_t id = TextToInt32Def(entry.substr(6), 0);
    if (id > 0 && std::find(groups.begin(), groups.end(), id) == groups.end()) groups.push_back(id);
  }
  std::sort(groups.begin(), groups.end());
  for (int32_t id : groups) out.push_back("d_dim_" + IntText(id));
  std::string joined;
  for (const std::string& id : out) joined += (joined.empty() ? "" : ",") + id;
  return joined.empty() ? "d_tick_no,d_tick_time" : joined;
}

// ---- reading back ----

void TDocumentTHread::flushSubsidiaryPanel() {
  TDocGuard g(*this);
  const PTFenLu line = FDocumentData.fenLuAt(FDocumentData.fenluIndex);
  if (!line) return;
  // The snapshot trails the worker's own writes: an element the worker has hidden for this line
  // may still show another line's choice there, so only what it shows for this line is read.
  auto shownHere = [this](const std::string& id) {
    return FSubsidiaryShownBag.find("|" + id + "|") != std::string::npos;
  };
  auto readDrop = [&](const std::string& id, int32_t& field) {
    if (!shownHere(id)) return;
    const TPanelSnapshot s = panelSnapshot(id);
    if (!s.found || !s.shown) return;
    const int32_t selected = selectedId(s);
    // A recorded pick has to turn up in the snapshot first. Until then the field keeps its value,
    // so an older selection does not overwrite it.
    if (const auto pick = FPanelPicks.find(id); pick != FPanelPicks.end()) {
      if (selected != pick->second) return;  // the pick is not in the snapshot yet
      FPanelPicks.erase(pick);
    }
    // An emptied box gives 0 and so clears the field, unlike the group boxes further down.
    field = selected;
  };
  readDrop("d_department", line->b.department);
  readDrop("d_person", line->b.person);
  readDrop("d_supplier", line->b.supplier);
  readDrop("d_coustomer", line->b.coustomer);
  readDrop("d_cash_item_id", line->b.cash_item_id);
  const int32_t codeID = documentPanelCheckLineCodeId(line);
  if (isFixedAssetDebitLine(codeID, line)) {
    bool liveYears = false, liveName = false;
    const std::string years = liveText("d_depreciation_years", liveYears);
    // An empty input resets the years to 0 if the overlay is editing it; otherwise the stored
    // years stay. The name follows the same rule.
    if (liveYears || !years.empty()) line->b.depreciation_years = TextToInt32Def(years, 0);
    const std::string name = liveText("d_asset_name", liveName);
    if (liveName || !name.empty()) line->asset_name = name;
    workerLog("flushFa nameLen=" + IntText(int64_t(line->asset_name.size())) + " years=" +
              IntText(line->b.depreciation_years) + " liveYears=" + (liveYears ? "1" : "0"));
  }
  readDrop("d_fa_ledger", line->b.fa_ledger_id);
  // Hidden quantity inputs keep the previous line's values: read only what the line shows.
  const bool goodsShown = FSubsidiaryShownBag.find("|d_goods_num|") != std::string::npos ||
                          acCodeFieldInt(codeID, "is_number_price") == 1;
  if (goodsShown) {
    // Empty quantity and price texts are passed over, so the line keeps its stored numbers.
    if (const std::string t = panelSnapshot("d_goods_num").text; !t.empty())
      line->b.goods_num = parseScaled(t, FDecimalDigitsNumber, false);
    if (const std::string t = panelSnapshot("d_goods_price").text; !t.empty())
      line->b.goods_price = parseScaled(t, FDecimalDigitsMoney, false);
  }
  for (int32_t id : accountItemGroupIds()) {
    if (id <= 0) continue;
    const std::string element = "d_dim_" + IntText(id);
    if (!shownHere(element)) continue;
    const TPanelSnapshot s = panelSnapshot(element);
    if (!s.found || !s.shown) continue;
    // Zero is passed over, so an emptied group box leaves the line's earlier item in place.
    if (const int32_t item = selectedId(s); item > 0) setFenLuDimItem(FDocumentData.fenluIndex, item);
  }
}

void TDocumentTHread::setFenLuDimItem(int32_t index, int32_t id) {
  TDocGuard g(*this);
  const PTFenLu line = FDocumentData.fenLuAt(index);
  TCashData* e = g_cashData.load();
  if (!line || id <= 0 || !e) return;
  const TCashDataNode row = e->getCashIndexExByID(cs_ac_account_item, id, true);
  // An item's parent is its group, so an entry without a parent cannot be placed and is refused.
  if (row.d.base.id <= 0 || row.d.level.parent_id <= 0) return;
  const int32_t group = row.d.level.parent_id;
  PTDimAccount item = nullptr;
  // A pick in a group already on the line overwrites that entry's id and name, so this method adds
  // no second entry for a group. Otherwise an entry from the pool is filled and added.
  for (int32_t i = 0; line->dim_item.TryGetItem(i, item); ++i)
    if (item && item->dim_grounp_id == group) {
      item->dim_id = id;
      item->name = row.strValue.fetch_text;
      return;
    }
  item = takeDimAccountFromPool();
  item->dim_grounp_id = group;
  item->dim_id = id;
  item->name = row.strValue.fetch_text;
  line->dim_item.Add(item);
}

// ---- checks ----

bool TDocumentTHread::checkSubsidiaryPanel(std::string& message, std::string& domID, bool markFa) {
  // True means something is missing, with the message and element id of the first gap. False also
  // covers a document that is not in edit mode and a line without an account.
  TDocGuard g(*this);
  message.clear();
  domID.clear();
  const PTFenLu line = FDocumentData.fenLuAt(FDocumentData.fenluIndex);
  if (!getEditModelStatus() || !line || line->b.code_sn == 0) return false;
  const int32_t codeID = documentPanelCheckLineCodeId(line);
  if (codeID <= 0) return false;
  // Writing a found ledger to the line first lets the d_fa_ledger test below pass without a pick.
  if (isFaLedgerLine(codeID, line))
    if (const int32_t ledger = findFaLedgerForLine(FDocumentData, line); ledger > 0) line->b.fa_ledger_id = ledger;
  // Adds the two asset inputs to the navigation order, so they are checked even if the panel has
  // not been set for this line yet.
  if (markFa && isFixedAssetDebitLine(codeID, line)) {
    setSubsidiaryShown("d_asset_name", true);
    setSubsidiaryShown("d_depreciation_years", true);
  }
  const TFenLuBase& b = line->b;
  for (const std::string& piece : splitAtChar(getShownSubsidiaryIds(), ',')) {
    const std::string id = asciiLowerCase(TrimmedText(piece));
    if (id.empty() || id == "d_tick_no" || id == "d_tick_time") continue;
    std::string fail;
    if (id == "d_cash_item_id" && b.cash_item_id <= 0) fail = "当前分录需要现金流量标记，请先填写";
    else if (id == "d_goods_price" && b.goods_price <= 0) fail = "当前分录有数量金额辅助核算，请先填写单价";
    else if (id == "d_goods_num" && b.goods_num <= 0) fail = "当前分录有数量金额辅助核算，请先填写数量";
    else if (id == "d_department" && b.department <= 0) fail = "当前分录有部门辅助核算，请先填写部门";
    else if (id == "d_person" && b.person <= 0) fail = "当前分录有人员辅助核算，请先填写人员";
    else if (id == "d_supplier" && b.supplier <= 0) fail = "当前分录有供应商辅助核算，请先填写供应商";
    else if (id == "d_coustomer" && b.coustomer <= 0) fail = "当前分录有客户辅助核算，请先填写客户";
    else if (id == "d_asset_name" && TrimBlanks(line->asset_name).empty())
      fail = "当前分录是固定资产借方，请填写资产名称";
    else if (id == "d_depreciation_years" && (b.depreciation_years < 1 || b.depreciation_years > 20))
      fail = "当前分录是固定资产借方，请填写1到20年的折旧年限";
    else if (id == "d_fa_ledger" && b.fa_ledger_id <= 0) fail = "当前分录请选择对应的固定资产来源";
    else if (id.rfind("d_dim_", 0) == 0) {
      const int32_t group = TextToInt32Def(id.substr(6), 0);
      if (group <= 0) continue;
      bool filled = false;
      std::string name;
      for (const TDimAccount& d : line->dims())
        if (d.dim_grounp_id == group) {
          filled = filled || d.dim_id >= 1;
          if (name.empty() && !d.name.empty()) name = d.name;
        }
      if (filled) continue;
      // The name on the line's own entry comes first, then the group's text from the cache, then a
      // general word, so the message is complete in each case.
      if (name.empty()) {
        TCashDataViews* views = g_cashDataViews.load();
        name = views ? views->getKeyValue(cs_ac_account_item, "id", IntText(group), "text") : std::string();
      }
      if (name.empty()) name = "自定义";
      fail = "当前分录有" + name + "辅助核算，请先填写";
    }
    if (fail.empty()) continue;
    message = fail;
    domID = TrimmedText(piece);
    return true;
  }
  return false;
}

bool TDocumentTHread::checkCurFenLuSubsidiary(std::string& message) {
  std::string domID;
  return checkSubsidiaryPanel(message, domID, true);
}

bool TDocumentTHread::canLeaveCurFenLu() {
  TDocGuard g(*this);
  // The check reads the line and not the page, so without this flush a choice just made could be
  // reported as missing.
  flushSubsidiaryPanel();
  std::string message;
  if (!checkCurFenLuSubsidiary(message)) return true;
  fireFenLuSwitchBlocked(message);
  return false;
}

void TDocumentTHread::fireFenLuSwitchBlocked(const std::string& message) {
  TDocGuard g(*this);
  const uint64_t now = TickCount64();
  // Within 400 ms of the last report nothing more is sent to the page, though canLeaveCurFenLu
  // still refuses the move. A tick of 0 means no report so far.
  if (message.empty() || (FSubsidiaryBlockTick != 0 && now - FSubsidiaryBlockTick < kBlockedCallGapMs)) return;
  FSubsidiaryBlockTick = now;
  const TVoucherGridRef grid = getDocumentExcel();
  // The row counts the header rows and starts at 1: index 2 under one header row gives 4. Without
  // a grid it is 0.
  const int32_t row = grid ? FDocumentData.fenluIndex + grid->getLayuiHeaderRowCount() + 1 : 0;
  std::string again, domID;
  // The caller hands over the message alone, so the check runs again to get the element's id.
  checkSubsidiaryPanel(again, domID, true);
  callJavaScript("onFenLuSwitchBlocked", {IntText(row), message, domID});
}

int32_t TDocumentTHread::getMoneyEnterCol() {
  TDocGuard g(*this);
  TVoucherGridRef grid = getDocumentExcel();
  if (!grid) grid = pageGridCurExcel();
  if (!grid) return 0;
  const int32_t J = grid->getLayuiColByFieldName("d_money_j"), D = grid->getLayuiColByFieldName("d_money_d");
  const PTFenLu line = FDocumentData.fenLuAt(FDocumentData.fenluIndex);
  if (!line) return J;
  if (line->b.money_64_J == 0 && line->b.money_64_D == 0) {
    uint64_t amount = 0;
    uint8_t side = 0;
    getUnbalanceMoney(amount, side);
    // An empty line takes its side from the document's imbalance: side 1 leads to column D if
    // there is one. A missing J column also leads to D.
    if ((side == 1 && D > 0) || J <= 0) return D;
    return J;
  }
  // A line with an amount goes to the column that holds it, and to J if both do.
  if (line->b.money_64_J == 0) return D;
  return J;
}

std::string TDocumentTHread::getFenLuSubsidiaryTrace() {
  TDocGuard g(*this);
  // Builds one log entry for all lines. The asset's name goes in as a length instead of its text.
  std::string out = "sub[";
  for (int32_t i = 0; i < FDocumentData.fenLuCount(); ++i) {
    const PTFenLu L = FDocumentData.fenLuAt(i);
    if (!L) continue;
    if (i > 0) out += ",";
    out += IntText(i) + ":cash=" + IntText(L->b.cash_item_id) + "/dept=" + IntText(L->b.department) + "/person=" +
           IntText(L->b.person) + "/sup=" + IntText(L->b.supplier) + "/cust=" + IntText(L->b.coustomer) +
           "/sn=" + std::to_string(L->b.code_sn) + "/years=" + IntText(L->b.depreciation_years) +
           "/nameLen=" + IntText(int64_t(L->asset_name.size()));
  }
  return out + "]";
}
