// The voucher page's other channels: text changes of inputs and cell editors, drop-down choices
// in grid cells, single values read by page scripts, and the read-only state of the inputs.
#include <utility>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "page/model/dom.h"
#include "page/model/html_vcls.h"
#include "page/model/page_callback.h"
#include "page/model/page_hooks.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "voucher/document_text.h"
#include "voucher/document_thread.h"

namespace {

// With no registry or an empty id the result is a default region, so callers check its ID rather
// than a pointer.
THtmlVcl regionOf(const std::string& vclID) {
  THtmlVcls* vcls = g_htmlVcls;
  return vcls && !vclID.empty() ? vcls->getHtmlVcl(vclID) : THtmlVcl();
}

// The element a region belongs to, else the region's own id.
std::string regionKey(const THtmlVcl& vcl, const std::string& vclID) {
  return vcl.domBase.ID.empty() ? vclID : vcl.domBase.ID;
}

// Reads the two numbers after "_cell_": "document_table_excel_cell_3_5" gives row 3, column 5, and
// with "_5" missing the column is 0. True means only that the marker was found; unreadable numbers
// also become 0, so callers must test for positive values.
bool parseCellName(const std::string& name, int32_t& row, int32_t& col) {
  row = col = 0;
  const size_t at = name.find("_cell_");
  if (at == std::string::npos) return false;
  const std::string rest = name.substr(at + 6);
  const size_t sep = rest.find('_');
  row = TextToInt32Def(rest.substr(0, sep), 0);
  col = sep == std::string::npos ? 0 : TextToInt32Def(rest.substr(sep + 1), 0);
  return true;
}

std::string editorText() {
  return g_pageModelHooks.edit.getText ? g_pageModelHooks.edit.getText() : std::string();
}

}  // namespace

// Handles asset name, depreciation years and tick count at once on the calling thread. All other
// text, including grid cells, is queued and finished later by CMD_TextChanged.
void TDocumentTHread::TextChanged(const std::string& vclID, const std::string& value) {
  const THtmlVcl vcl = regionOf(vclID);
  const std::string key = regionKey(vcl, vclID);
  if (asciiSameText(key, "d_asset_name")) {
    workerLog("TextChanged sync asset_name valLen=" + IntText(int64_t(value.size())));
    return editFenLu("asset_name", value);
  }
  if (asciiSameText(key, "d_depreciation_years")) {
    workerLog("TextChanged sync depreciation_years val=" + utf8Copy(value, 0, 8));
    return editFenLu("depreciation_years", value);
  }
  if (asciiSameText(key, "d_tick_count")) {
    TDocGuard g(*this);
    const bool edit = getEditModelStatus();
    // Outside edit mode the typed count is logged but not applied to the voucher.
    if (edit) CMD_EditInfo("tick_count", value);
    WriteLog(std::string("[Tick] textChanged edit=") + boolText(edit) + " val=" + value +
                 " model=" + IntText(FDocumentData.tick_count),
             "票据张数排查", 2);
    return;
  }
  const std::string line = "TextChanged enqueue vcl=" + utf8Copy(vclID, 0, 60) + " valLen=" + IntText(int64_t(value.size()));
  workerLog(line);
  if (vclID.find("document_table_excel_cell") != std::string::npos) {
    const std::string now = editorText();
    editWatchLog(line + " preview=" + previewText(value) + " editNow=" + previewText(now));
    // A difference between the reported text and the live editor is only logged; the reported
    // value is still queued.
    if (value != now) editWatchLog("[memoWatch] TextChanged STALE_QUEUE value!=g_edit");
  }
  // A pasted picture's text is taken back out of the edit it was typed into, not a later one.
  queueCommand(dcs_textChanged, 0, 0, 0, vclID, value, pageOverlayRunningEdit());
}

// The queued half of TextChanged. The region is looked up again because it may have gone since the
// text was queued, and an unknown region ends the command. Cell text must then pass checks on row,
// column and field before it is submitted to the voucher line.
void TDocumentTHread::CMD_TextChanged(const std::string& vclID, const std::string& value, uint64_t edit) {
  const THtmlVcl vcl = regionOf(vclID);
  if (vcl.ID.empty()) return;
  if (vcl.vclClassify != hvc_excel_cell) {
    const std::string key = regionKey(vcl, vclID);
    if (asciiSameText(key, "d_asset_name")) editFenLu("asset_name", value);
    if (asciiSameText(key, "d_depreciation_years")) editFenLu("depreciation_years", value);
    return;
  }
  int32_t row = 0, col = 0;
  parseCellName(vclID, row, col);
  if (row <= 0 || col <= 0) return;
  TDocGuard g(*this);
  const TVoucherGridRef grid = pageGridCurExcel();
  // Rows count from 1 and include the header: with one header row, row 1 is refused and row 2 is
  // the first voucher line.
  if (!grid || !grid->GetisLayuiTale() || row <= grid->getLayuiHeaderRowCount()) return;
  const std::string field = asciiLowerCase(grid->getLayuiColFieldByCol(col));
  if (field != "d_memo" && field != "d_money_j" && field != "d_money_d") return;
  workerLog("CMD_TextChanged row=" + IntText(row) + " col=" + IntText(col) + " field=" + field +
            " valLen=" + IntText(int64_t(value.size())) + " preview=" + previewText(value));
  // This test has to come before submitFenLuCell, otherwise the picture's text would be submitted
  // as the line's memo. The edit number passed along names the edit it was typed into.
  if (field == "d_memo" && isBitmapDumpText(value)) {
    workerLog("CMD_TextChanged skip bitmapDump");
    return rejectBitmapMemo(row, col, edit);
  }
  if (field == "d_memo") memoWatch("CMD_TextChanged", row, col, value, 0);
  submitFenLuCell(row, col, value);
}

void TDocumentTHread::DocumentCellComboboxListItemClick(int32_t row, int32_t col, const std::string& json) {
  TDocGuard g(*this);
  const TVoucherGridRef grid = pageGridCurExcel();
  if (!grid) return;
  const std::string field = grid->getLayuiColFieldByCol(col);
  workerLog("DocumentCellComboboxListItemClick row=" + IntText(row) + " col=" + IntText(col) + " field=" + field +
            " json=" + LogData(json, 80));
  if (field == "d_code") {
    const size_t bar = json.find('|');
    // An account choice arrives as "id|sn": "15|204" gives id 15 and sn 204. Without a bar the
    // whole text is read as the id and sn stays 0.
    const int32_t id = TextToInt32Def(json.substr(0, bar), 0);
    int64_t sn = 0;
    if (bar != std::string::npos) sn = TextToInt64Def(json.substr(bar + 1), 0);
    // The page is called only when the account was refused and a reason is stored; a script can
    // then fetch that reason through the "account_refusal" key.
    if (!applyFenLuAcCodeByID(row, col, id, uint64_t(sn)) && !FAccountRefusal.empty())
      callJavaScript("onNeedSelectLeafAccount", {IntText(row), IntText(col)});
  } else if (field == "d_memo") {
    std::string text = json;
    // A memo choice may be plain text or a JSON object; for an object, its "id" value is what
    // becomes the memo.
    if (isJsonText(text)) {
      const nlohmann::ordered_json j = nlohmann::ordered_json::parse(text, nullptr, false);
      text = getJsonText(&j, "id", "");
    }
    // editFenLu is given no row, so the line index must be synced to the clicked row first, or the
    // memo could go to another line.
    syncFenLuIndex(row);
    editFenLu("memo", text);
    grid->setCellValue(row, col, text);
  }
}

// Answers page scripts by key, ignoring case, with everything returned as text; an unknown key
// gives an empty string. Not all keys are plain reads: "subsidiary_missing_id" flushes the panel
// and "account_refusal" clears what it returns.
std::string TDocumentTHread::getDocuemntKeyValue(const std::string& keyText) {
  TDocGuard g(*this);
  const std::string key = asciiLowerCase(keyText);
  const TDocumentData& d = FDocumentData;
  const PTFenLu line = d.fenLuAt(d.fenluIndex);
  if (key == "pzzid") return IntText(d.document_pzzid);
  if (key == "id") return IntText(d.id);
  if (key == "document_no" || key == "no") return IntText(d.document_no);
  if (key == "month") return IntText(d.month);
  if (key == "person_write") return IntText(d.person_write);
  if (key == "time_write" || key == "date") return d.time_write;
  if (key == "sn" || key == "sntext") return documentWordNoText(d);
  if (key == "subsidiary_missing_id") {
    // Flushed before the check so that the panel is judged with its latest input.
    flushSubsidiaryPanel();
    std::string message, domID;
    checkSubsidiaryPanel(message, domID, false);
    return domID;
  }
  if (key == "subsidiary_visible_ids") return getShownSubsidiaryIds();
  // Read once: a later refusal that sets none (the picker's own) is not told this one's words.
  if (key == "account_refusal") return std::exchange(FAccountRefusal, std::string());
  if (key == "enter_subsidiary_ready")
    return !FEnterFocusSubsidiaryId.empty() &&
                   FSubsidiaryShownBag.find("|" + FEnterFocusSubsidiaryId + "|") != std::string::npos
               ? "1"
               : "0";
  if (key == "edit_dom_id") {
    TDomBase dom;
    if (pageOverlayIsShowing() && g_pageModelHooks.edit.editDom && g_pageModelHooks.edit.editDom(dom)) return dom.ID;
    return {};
  }
  if (key == "fenlu_excel_row") {
    TVoucherGridRef grid = getDocumentExcel();
    if (!grid) grid = pageGridCurExcel();
    // Turns the 0-based line index into a 1-based grid row below the header: index 0 with one
    // header row gives row 2.
    return grid ? IntText(d.fenluIndex + grid->getLayuiHeaderRowCount() + 1) : std::string();
  }
  // Counted from 1 for the page, so 0 can mean that there is no current line.
  if (key == "fenlu_index") return IntText(line ? d.fenluIndex + 1 : 0);
  if (key == "money_j") return line ? IntText(line->b.money_64_J) : std::string();
  if (key == "money_d") return line ? IntText(line->b.money_64_D) : std::string();
  if (key == "money_enter_col") return IntText(getMoneyEnterCol());
  if (key == "money_enter_field") {
    const int32_t col = getMoneyEnterCol();
    TVoucherGridRef grid = getDocumentExcel();
    if (!grid) grid = pageGridCurExcel();
    return grid && col > 0 && asciiLowerCase(grid->getLayuiColFieldByCol(col)) == "d_money_d" ? "money_d" : "money_J";
  }
  if (key == "money_enter_value") {
    // An amount is proposed only for a line with both sides at zero, so a figure already entered
    // is not offered a replacement.
    if (!line || line->b.money_64_J != 0 || line->b.money_64_D != 0) return {};
    uint64_t amount = 0;
    uint8_t side = 0;
    getUnbalanceMoney(amount, side);
    // The amount is unsigned, so it is checked against the signed maximum before the cast; a
    // larger one would turn negative.
    return amount != 0 && amount <= uint64_t(INT64_MAX) ? amountText(int64_t(amount)) : std::string();
  }
  return {};
}

// Sets the read-only style on a fixed list of inputs, then treats the voucher number separately
// because it has a stricter rule.
void TDocumentTHread::setDocumentInputsReadOnly(bool readOnly) {
  const std::shared_ptr<TPageModelPage> page = curPage();
  if (!page) return;
  static const char* const kInputs[] = {"d_date",          "d_sn_1",      "d_tick_count",   "d_tick_no",
                                        "d_tick_time",     "d_goods_price", "d_goods_num",  "d_department",
                                        "d_person",        "d_supplier",  "d_coustomer",    "d_cash_item_id",
                                        "d_depreciation_years", "d_asset_name", "d_fa_ledger"};
  const std::string flag = readOnly ? "1" : "0";
  for (const char* id : kInputs) page->setDomStyle(id, "read-only", flag);
  TCashData* e = g_cashData.load();
  // The number is typed only in a single-user book; the server numbers the others.
  const bool single = e && e->isShopSingleUser();
  page->setDomStyle("d_sn_2", "read-only", readOnly || !single ? "1" : "0");
}
