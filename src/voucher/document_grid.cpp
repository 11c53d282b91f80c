// The entry-line grid: entering, leaving and submitting cells, choosing accounts, keys,
// navigation and the quick amounts. Every entry point holds the voucher lock for its whole run,
// so a grid event and a worker batch never interleave on the open voucher.
#include <algorithm>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "net/net_hooks.h"
#include "page/model/html_edit_info.h"
#include "page/model/list_item.h"
#include "page/model/page_callback.h"
#include "page/model/page_hooks.h"
#include "runtime/big_number.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "voucher/document_anchor.h"
#include "voucher/document_fields.h"
#include "voucher/document_thread.h"

namespace {

constexpr const char* kComboChannel = "凭证下拉展开";
constexpr const char* kMemoLeaveChannel = "摘要离格";
// Matched only at the very start of a text; a memo that mentions the same words further in is an
// ordinary memo.
constexpr const char* kBitmapPrefix = "(TBitmapSurface @";


// A missing hook and an empty editor both give an empty text, so an empty result is no proof that
// the user typed nothing.
std::string editorText() {
  const TPageModelEditOverlay& e = g_pageModelHooks.edit;
  return e.getText ? e.getText() : std::string();
}
// The edit running now: these run in the page's calls for the editor's own events and keys.
void editorSetText(const std::string& text) { pageOverlaySetVclText(pageOverlayRunningEdit(), text); }
void editorLoseFocus() { pageOverlayLoseFocus(pageOverlayRunningEdit()); }
bool pickerShowing() {
  std::string vclID;
  return pagePickerShowing(vclID);
}
// Both outputs are reset before the hook is asked, so after false the caller holds 0 and an empty
// text rather than an earlier highlight.
bool pickerHighlight(int32_t& id, std::string& text) {
  const TPageModelPicker& p = g_pageModelHooks.picker;
  id = 0;
  text.clear();
  return p.getShowIndexValue && p.getShowIndexValue(id, text);
}

// Without a grid the name is empty; it then equals no column name the callers compare with, and
// their branches fall through.
std::string fieldOf(const TVoucherGridRef& grid, int32_t col) { return grid ? grid->getLayuiColFieldByCol(col) : ""; }
bool isMoneyField(const std::string& f) { return f == "d_money_j" || f == "d_money_d"; }

// The line keeps code_sn, not the id, so the id is looked up in the cache at each call. 0 stands
// for no line, no cache and no account alike; a caller that must tell them apart has to check
// first.
int32_t accountIdOf(const TFenLu* line) {
  TCashData* e = g_cashData.load();
  return line && e && line->b.code_sn != 0 ? e->ClientSN2Id(cs_ac_code, line->b.code_sn) : 0;
}

// Empty covers no views, an id of 0 or below and a value that is itself empty; callers treat them
// all as "nothing to show".
std::string accountKey(int32_t id, const char* field) {
  TCashDataViews* views = g_cashDataViews.load();
  return views && id > 0 ? views->getKeyValue(cs_ac_code, "id", IntText(id), field) : std::string();
}

// True at the first child that exists and is not stopped. An account whose children are all
// stopped therefore counts as a leaf again and may be chosen. A missing row or an empty code gives
// false before the children are searched, because the search goes by the code.
bool hasLiveChild(int32_t id) {
  TCashData* e = g_cashData.load();
  if (id <= 0 || !e) return false;
  const TCashDataNode row = e->getCashIndexExByID(cs_ac_code, id, true);
  if (row.d.base.id <= 0) return false;
  const std::string code = accountKey(id, "code");
  if (code.empty()) return false;
  for (const TCashDataNode& child : e->getChildLevelData(cs_ac_code, code, true, true))
    if (!cashNodeIsNull(child) && !isAcCodeStopped(child.d.base.id)) return true;
  return false;
}

}  // namespace

// ---- texts ----

bool TDocumentTHread::isBitmapDumpText(const std::string& text) { return text.rfind(kBitmapPrefix, 0) == 0; }

// The order matters: a bitmap dump is reduced to its length first, then typed text is reduced to
// its shape unless the log may keep book data, and only then is text quoted. Lengths count
// characters, not bytes: 24 characters are logged whole, 25 become the first 24 and "...".
std::string TDocumentTHread::previewText(const std::string& text) {
  if (isBitmapDumpText(text)) return "[bitmap-dump len=" + IntText(int64_t(utf8Length(text))) + "]";
  if (!LogKeepsBookData()) return LogShape(text);  // typed texts: memos, amounts, passwords
  if (utf8Length(text) < 25) return text;
  return utf8Copy(text, 0, 24) + "...";
}

// The size is in bytes, so a Chinese character, which takes several bytes in UTF-8, does not pass.
// The key-up handler uses this to spot a pinyin letter that is not yet a word.
bool TDocumentTHread::isSingleAsciiLetter(const std::string& text) {
  return text.size() == 1 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// The amount is an integer scaled at FDecimalDigitsMoney places: with two places 12345 stands for
// 123.45. This plain form goes into the editor and the line edits; moneyCellText, with its
// separators, is for cells the editor has left.
std::string TDocumentTHread::amountText(int64_t amount) {
  return TBigNumber::New(amount, FDecimalDigitsMoney)->asString(-1);
}

std::string TDocumentTHread::moneyCellText(int64_t amount) {
  return TBigNumber::New(amount, FDecimalDigitsMoney)->ZeroStyle(1)->UseSeparator()->asString(-1);
}

// Every road that writes an account cell goes through here: an id of 0 is no account. The cell
// shows an id through the account list, which holds only leaf accounts in use: an account
// stopped or given sub-accounts since is written as its code and name, never as a bare id.
std::string TDocumentTHread::accountCellText(const TFenLu* line) {
  const int32_t id = accountIdOf(line);
  if (id <= 0) return {};
  if (!isAcCodeStopped(id) && !hasLiveChild(id)) return IntText(id);
  const std::string code = accountKey(id, "code");
  // The id is the last resort, when the code cannot be read. The parts are joined by a full-width
  // space, unlike code_text, which uses a colon that ExcelInCell cuts at.
  return code.empty() ? IntText(id) : code + "　" + accountKey(id, "title");
}

// Logs the copies of one memo side by side: the event's text, the editor, the edit info, the
// current line and the grid cell, plus the picker's highlight. It changes none of them. The line
// is the one at fenluIndex, not the one at row, so callers sync the index first if the two have to
// match.
void TDocumentTHread::memoWatch(const std::string& tag, int32_t row, int32_t col, const std::string& eventText,
                                int32_t key) {
  TDocGuard g(*this);
  const std::string edit = editorText();
  const std::string info = g_pageModelHooks.edit.editInfoText ? g_pageModelHooks.edit.editInfoText() : "";
  const PTFenLu line = FDocumentData.fenLuAt(FDocumentData.fenluIndex);
  const std::string model = line ? line->memo : std::string();
  const TVoucherGridRef grid = pageGridCurExcel();
  const std::string cell = grid && row > 0 && col > 0 ? grid->getCellValue(row, col) : std::string();
  const bool pickOn = pickerShowing();
  int32_t pickId = 0;
  std::string pick;
  if (pickOn) pickerHighlight(pickId, pick);
  // Each copy is compared with the editor's text, not with the others. If the event brings "ab"
  // while the editor, line, cell and edit info hold "abc", the result is "evt!=edit"; with no
  // difference it is "ok".
  std::string diff;
  if (eventText != edit) diff += " evt!=edit";
  if (edit != model) diff += " edit!=model";
  if (edit != cell) diff += " edit!=cellA";
  if (info != edit) diff += " info!=vcl";
  if (pickOn && pick != edit) diff += " pick!=edit";
  diff = diff.empty() ? "ok" : TrimmedText(diff);
  editWatchLog("[memoWatch] " + tag + " r=" + IntText(row) + " c=" + IntText(col) + " key=" + IntText(key) +
               " idx=" + IntText(FDocumentData.fenluIndex) + " evt=" + previewText(eventText) +
               " edit=" + previewText(edit) + " info=" + previewText(info) + " model=" + previewText(model) +
               " cellA=" + previewText(cell) + " pickOn=" + boolText(pickOn) + " pick=" + previewText(pick) +
               " pickId=" + IntText(pickId) + " diff=" + diff);
}

// ---- entering and leaving cells ----

uint8_t TDocumentTHread::fillBalancingAmount(TPageModelGrid& grid, int32_t row, int32_t J, int32_t D) {
  // The difference comes as a magnitude and a side, 1 when the debits are larger and 2 when the
  // credits are. Debits of 500 against credits of 300 give 200 and side 1, so 200 goes to the
  // credit column.
  uint64_t amount = 0;
  uint8_t side = 0;
  getUnbalanceMoney(amount, side);
  // Nothing is filled when the voucher balances. An amount above INT64_MAX is turned away because
  // the cast to a signed number below would not keep its value. The 0 returned tells
  // ExcelCellToRight to choose the next column itself.
  if (amount == 0 || amount > uint64_t(INT64_MAX) || (side != 1 && side != 2)) return 0;
  const std::string t = amountText(int64_t(amount));
  // The amount goes to the side that balances, whichever money column was entered.
  CMD_EditFenLu(FDocumentData.fenluIndex, side == 1 ? "money_d" : "money_J", t);
  // A line carries one amount, so the opposite cell is emptied along with the fill. A column the
  // grid does not have is skipped, yet the line has already received the amount.
  if (J > 0) grid.setCellValue(row, J, side == 1 ? "" : t);
  if (D > 0) grid.setCellValue(row, D, side == 1 ? t : "");
  accountTotalMoney(false);
  return side;
}

// Runs in two ways. If no editor stands on the cell yet, it prefills the line and opens the editor
// itself; if the editor is already there, it only works out the text the editor should hold. In
// both cases the line switch is decided first, because everything after it works on the line at
// fenluIndex.
void TDocumentTHread::ExcelInCell(int32_t arow, int32_t acol) {
  TDocGuard g(*this);
  // ExcelCellToRight sets this when Enter sends the caret to a subsidiary box; entering a grid
  // cell makes that target stale.
  FEnterFocusSubsidiaryId.clear();
  TVoucherGridRef grid = getDocumentExcel();
  if (!grid) grid = pageGridCurExcel();
  if (!grid || grid->FReadOnly()) return;
  TDocumentData& d = FDocumentData;
  const bool editing = pageOverlayIsEditingExcelCell(arow, acol);
  // A row beyond the end adds one row at most, and only while there are fewer empty lines at the
  // tail than wanted. arow is then cut back to Rows(): entering row 9 of a 6-row grid does not
  // create three rows.
  if (!editing && arow > grid->Rows()) {
    if (emptyTailCount() < wantedEmptyTailCount()) grid->setRows(grid->Rows() + 1);
    if (arow > grid->Rows()) arow = grid->Rows();
  }
  const int32_t header = grid->getLayuiHeaderRowCount();
  const std::string field = fieldOf(grid, acol);
  const int32_t newIndex = arow - header - 1, oldIndex = d.fenluIndex;
  // Asked before syncFenLuIndex, since the question concerns the line being left; after the sync
  // fenluIndex would already name the new one.
  if (newIndex != oldIndex && newIndex >= 0 && !canLeaveCurFenLu()) {
    // The page was told which box is missing and puts the caret there. The old line's cell
    // opened again would take it back, its account selected: the next keys, meant for the box
    // or for the other line, would replace the account and drop the line's items with it.
    pagePickerHide();
    editorLoseFocus();
    workerLog("ExcelInCell blocked leave old=" + IntText(oldIndex) + " new=" + IntText(newIndex));
    return;
  }
  syncFenLuIndex(arow);
  PTFenLu line = d.fenLuAt(d.fenluIndex);
  const int32_t codeID = accountIdOf(line);
  // Compared after the sync, with the index it settled on rather than the one worked out from the
  // row.
  const bool changed = d.fenluIndex != oldIndex;
  // The amount cell the editor stood on last shows its kept amount in the money form.
  if (FAmountCellRow > 0) showLineAmounts(*grid, FAmountCellRow - header - 1, FAmountCellRow == arow ? acol : 0);
  // Holds a grid row, not a line index; 0 means no amount cell is waiting to be put back into the
  // money form.
  FAmountCellRow = isMoneyField(field) ? arow : 0;
  // Only a change of line sets the subsidiary items anew; moving between cells of one line leaves
  // them alone.
  if (changed) setFenLuSubsidiary(d.fenluIndex, codeID);
  workerLog("ExcelInCell row=" + IntText(arow) + " col=" + IntText(acol) + " field=" + field + " fenluIndex=" +
            IntText(d.fenluIndex) + " old=" + IntText(oldIndex) + " codeID=" + IntText(codeID) + " refresh=" + boolText(changed) +
            " gen=" + IntText(FSubsidiarySyncGen) + " " + getFenLuSubsidiaryTrace());
  const int32_t J = grid->getLayuiColByFieldName("d_money_j"), D = grid->getLayuiColByFieldName("d_money_d");
  if (!editing) {
    if (isMoneyField(field) && line && line->b.money_64_J == 0 && line->b.money_64_D == 0) {
      // Both amounts have to be 0, so an amount already on the line is not replaced by a proposal.
      fillBalancingAmount(*grid, arow, J, D);
    } else if (field == "d_memo" && changed && d.fenluIndex >= 1 && line && line->memo.empty()) {
      const PTFenLu above = d.fenLuAt(d.fenluIndex - 1);
      if (above && !above->memo.empty() && !isBitmapDumpText(above->memo)) {
        // Taken by value: the text stays valid whatever the edit on the next line does to the
        // document's lines.
        const std::string m = above->memo;
        CMD_EditFenLu(d.fenluIndex, "memo", m);
        grid->setCellValue(arow, acol, m);
      }
    }
    // The values above are in the cell before the editor opens on it, and the former editor is
    // ended before the new one begins.
    editorLoseFocus();
    grid->setCellEdit(arow, acol);
    return;
  }
  // Entered while its editor already stands on it (the page tells the worker once the edit has
  // begun, so nothing here ends it): a money cell of a line without amounts proposes the
  // balancing amount, as Enter and Tab into it do.
  line = d.fenLuAt(d.fenluIndex);
  // Runs before the text is chosen, so the money branches below take in the amount it put on the
  // line. If the debits are larger and the debit cell was entered, the amount goes to the credit
  // side and this editor stays empty.
  if (isMoneyField(field) && line && line->b.money_64_J == 0 && line->b.money_64_D == 0)
    fillBalancingAmount(*grid, arow, J, D);
  std::string t;
  if (line) {
    if (field == "d_code") {
      const int32_t id = accountIdOf(line);
      if (id > 0) t = accountKey(id, "code");
      if (t.empty()) {
        // applyFenLuAcCodeByID builds code_text as the code, a full-width colon and the names, so
        // the part before the colon is the code: "1002：Bank-Current" gives "1002". The ASCII colon
        // is tried second; with neither, cut is npos and the whole text is kept.
        size_t cut = line->code_text.find("：");
        if (cut == std::string::npos) cut = line->code_text.find(':');
        t = line->code_text.substr(0, cut);
      } else if (line->code_text.empty()) {
        // The line edit knows no "code": it only marks the draft.
        editFenLu("code", t);
      }
      WriteLog("ExcelInCell d_code editCode=" + LogData(t) + " showText=" + LogData(line->code_text) + " codeID=" + IntText(id),
               kComboChannel, 2);
    } else if (field == "d_memo") {
      t = line->memo;
    } else if (field == "d_money_j") {
      // An amount of 0 opens as an empty editor, so typing does not start behind a zero.
      t = line->b.money_64_J != 0 ? amountText(line->b.money_64_J) : "";
    } else if (field == "d_money_d") {
      t = line->b.money_64_D != 0 ? amountText(line->b.money_64_D) : "";
    }
  }
  if (field == "d_memo") memoWatch("ExcelInCell before setVclText", arow, acol, t, 0);
  // Also reached when no branch matched: a missing line or another field leaves t empty, and the
  // editor is emptied.
  editorSetText(t);
  if (field == "d_memo") memoWatch("ExcelInCell after setVclText", arow, acol, t, 0);
}

void TDocumentTHread::mouseClickOutCelsl(const std::string& cell_vcl_name) {
  TDocGuard g(*this);
  const TVoucherGridRef grid = pageGridCurExcel();
  if (!grid || grid->FReadOnly()) return;
  int32_t r = 0, c = 0;
  // Row and column are read from the name itself: one ending in "_cell_3_2" gives row 3 and column
  // 2. A part that is missing or no number becomes 0, and the range test below then drops the
  // event.
  const size_t at = cell_vcl_name.find("_cell_");
  if (at != std::string::npos) {
    const std::string rest = cell_vcl_name.substr(at + 6);
    const size_t sep = rest.find('_');
    r = TextToInt32Def(rest.substr(0, sep), 0);
    c = sep == std::string::npos ? 0 : TextToInt32Def(rest.substr(sep + 1), 0);
  }
  if (r < 1 || r > grid->Rows() || c < 1 || c > grid->Cols()) return;
  const std::string field = fieldOf(grid, c);
  workerLog("mouseClickOutCell r=" + IntText(r) + " c=" + IntText(c) + " field=" + field);
  // A cell of a line whose switch was refused (the editor stood on it a moment): leaving it must
  // not make that line current, or the next click passes the refusal and the missing box is lost.
  if (const int32_t index = r - grid->getLayuiHeaderRowCount() - 1; index >= 0 && index != FDocumentData.fenluIndex) {
    std::string missing;
    // Entries still waiting in the panel go onto the line before it is checked; otherwise a box
    // just filled would be reported as missing. A true result of the check means an item is
    // lacking.
    flushSubsidiaryPanel();
    if (checkCurFenLuSubsidiary(missing)) return workerLog("mouseClickOutCell blocked: the current line lacks its items");
  }
  const std::string edit = editorText();
  if (field == "d_memo") memoWatch("mouseClickOutCell", r, c, edit, 0);
  // Only memo and money texts are submitted, and only while the editor shows; otherwise
  // editorText() would not be this cell's typing. Text typed into an account cell is not submitted
  // on leaving.
  if ((field == "d_memo" || isMoneyField(field)) && pageOverlayIsShowing()) {
    submitFenLuCell(r, c, edit);
    draftCommitted();
    if (isMoneyField(field)) {
      // Column 0 exempts neither money cell, as the editor has left both.
      showLineAmounts(*grid, FDocumentData.fenluIndex, 0);
      FAmountCellRow = 0;
    }
    if (field == "d_memo") {
      // The cell gets the line's memo, not the editor's text: submitFenLuCell may have refused
      // that text as a bitmap dump or as older than the editor, and the grid has to show what was
      // kept.
      const PTFenLu line = FDocumentData.fenLuAt(FDocumentData.fenluIndex);
      const std::string memo = line ? line->memo : std::string();
      grid->setCellValue(r, c, memo);
      WriteLog("摘要离格(鼠标点出)：行=" + IntText(r) + " 列=" + IntText(c) + " 列字段=d_memo 模型摘要=" + LogData(memo, 50) +
                   " 输入框文本=" + LogData(edit, 50),
               kMemoLeaveChannel, 2);
    }
  }
  // The cell returns to the account kept on the line, so a code typed but not picked disappears
  // here.
  if (field == "d_code") {
    syncFenLuIndex(r);
    if (const PTFenLu line = FDocumentData.fenLuAt(FDocumentData.fenluIndex)) grid->setCellValue(r, c, accountCellText(line));
  }
}

// The amounts typed into a line's cells stand there as typed until the editor leaves them; a
// left cell shows the kept amount in the money form. Run once the editor stands elsewhere: the
// editor's own text, written into its cell when the edit ended, comes before.
void TDocumentTHread::showLineAmounts(TPageModelGrid& grid, int32_t index, int32_t editedCol) {
  const PTFenLu line = FDocumentData.fenLuAt(index);
  if (!line) return;
  const int32_t row = index + grid.getLayuiHeaderRowCount() + 1;
  const int32_t J = grid.getLayuiColByFieldName("d_money_j"), D = grid.getLayuiColByFieldName("d_money_d");
  // editedCol is left out because the editor stands on that cell; a separated amount written there
  // would get in the way of typing.
  if (J > 0 && J != editedCol) grid.setCellValue(row, J, moneyCellText(line->b.money_64_J));
  if (D > 0 && D != editedCol) grid.setCellValue(row, D, moneyCellText(line->b.money_64_D));
}

// Writes a text onto the line, not into the grid; callers refresh the cell themselves where it has
// to follow. Only the money columns and the memo are taken, while accounts go through
// applyFenLuAcCodeByID. The row becomes the current line as a side effect.
void TDocumentTHread::submitFenLuCell(int32_t row, int32_t col, const std::string& value) {
  TDocGuard g(*this);
  const TVoucherGridRef grid = pageGridCurExcel();
  if (!grid) return;
  syncFenLuIndex(row);
  const int32_t i = FDocumentData.fenluIndex;
  if (!FDocumentData.fenLuAt(i)) return;
  const std::string field = asciiLowerCase(fieldOf(grid, col));
  workerLog("submitFenLuCell row=" + IntText(row) + " col=" + IntText(col) + " field=" + field + " idx=" + IntText(i) +
            " valLen=" + IntText(int64_t(value.size())) + " preview=" + previewText(value));
  if (field == "d_money_j") return CMD_EditFenLu(i, "money_j", value);
  if (field == "d_money_d") return CMD_EditFenLu(i, "money_d", value);
  if (field != "d_memo") return;
  if (isBitmapDumpText(value)) return workerLog("submitFenLuCell skip bitmapDump");
  // The comparison with the editor counts only while it stands on this very cell; otherwise its
  // text belongs to another cell.
  if (pageOverlayIsEditingExcelCell(row, col)) {
    const std::string e = editorText();
    // An empty value while the editor holds text comes from an event that lags behind; taking it
    // would wipe the memo.
    if (value.empty() && !TrimBlanks(e).empty())
      return editWatchLog("[memoWatch] submitFenLuCell skip empty while edit has text edit=" + previewText(e));
    // A value that is a shorter beginning of the editor's text is an earlier state of the same
    // typing: "办公" is dropped when the editor already holds "办公用品". A deletion passes, because the
    // editor is then no longer than the value.
    if (!value.empty() && value != e && e.size() > value.size() && e.compare(0, value.size(), value) == 0)
      return editWatchLog("[memoWatch] submitFenLuCell skip stale prefix evt=" + previewText(value) +
                          " edit=" + previewText(e));
  }
  memoWatch("submitFenLuCell memo", row, col, value, 0);
  CMD_EditFenLu(i, "memo", value);
}

// ---- accounts ----

bool TDocumentTHread::isComboParentAccount(int32_t id, int32_t& childCount) {
  childCount = 0;
  if (id == 0) return false;
  // Taken before the list is looked up and held through the walk, so that the items stay in place
  // while they are read.
  TDisplayListGuard lock = displayListGuard();
  TListItemInfoList* list = listManagerFindList("d_code");
  if (!list) return false;
  for (const PTListItemInfo item : list->list.values()) {
    if (item && item->id == id) {
      childCount = item->child_count;
      return true;
    }
  }
  return false;
}

bool TDocumentTHread::hasLiveChildAccount(int32_t id) { return hasLiveChild(id); }

// Clears the account of the line at fenluIndex; row and col only name the cell to empty. The
// caller has to sync the index to that row first, as applyFenLuAcCodeByID does.
void TDocumentTHread::clearFenLuAccount(int32_t row, int32_t col) {
  TDocGuard g(*this);
  const TVoucherGridRef grid = pageGridCurExcel();
  if (!grid) return;
  const int32_t i = FDocumentData.fenluIndex;
  if (FDocumentData.fenLuAt(i)) {
    // Number, text and subsidiary items go together, so no items of the former account stay behind
    // on a line without one.
    CMD_EditFenLu(i, "code_sn", "0");
    CMD_EditFenLu(i, "code_text", "");
    setFenLuSubsidiary(i, 0);
    draftCommitted();
  }
  grid->setCellValue(row, col, "");
}

// True means the account is on the line. An id of 0 or below and a refused account both return
// false after clearing the line's former account; a missing grid, line, cache or account row
// returns false and leaves the account as it was.
bool TDocumentTHread::applyFenLuAcCodeByID(int32_t row, int32_t col, int32_t id, uint64_t clientSn) {
  TDocGuard g(*this);
  const TVoucherGridRef grid = pageGridCurExcel();
  if (!grid) return false;
  syncFenLuIndex(row);
  if (id <= 0) {
    workerLog("applyFenLuAcCodeByID clear empty id row=" + IntText(row) + " col=" + IntText(col));
    clearFenLuAccount(row, col);
    return false;
  }
  const int32_t i = FDocumentData.fenluIndex;
  if (!FDocumentData.fenLuAt(i)) return false;
  if (!FEnable.load()) {
    workerLog("applyFenLuAcCodeByID Enable was false, re-enable after child html");
    FEnable.store(true);
  }
  TCashData* e = g_cashData.load();
  if (!e) return false;
  const TCashDataNode acc = e->getCashIndexExByID(cs_ac_code, id, true);
  if (acc.d.base.id <= 0) return false;
  const std::string code = accountKey(id, "code");
  // Checked before any part of the account is written. The reason is kept in FAccountRefusal, and
  // a later accepted account clears it.
  if (std::string why = accountRefusal(id); !why.empty()) {
    workerLog("applyFenLuAcCodeByID block id=" + IntText(id) + " code=" + code);
    FAccountRefusal = std::move(why);
    clearFenLuAccount(row, col);
    return false;
  }
  FAccountRefusal.clear();
  // The first number that is not 0 wins: the caller's, the cached row's, then the lookup by id.
  // Callers without one pass 0, as Enter on the picker does.
  uint64_t sn = clientSn;
  if (sn == 0) sn = acc.d.base.sn;
  if (sn == 0) sn = e->Id2ClientSn(cs_ac_code, id);
  workerLog("applyFenLuAcCodeByID row=" + IntText(row) + " col=" + IntText(col) + " id=" + IntText(id) +
            " clientSn=" + std::to_string(clientSn) + " ceSn=" + std::to_string(acc.d.base.sn) +
            " finalSn=" + std::to_string(sn) + " fenluIndex=" + IntText(i) + " enable=" + boolText(FEnable.load()));
  if (sn > 0) CMD_EditFenLu(i, "code_sn", std::to_string(sn));
  // The text grows from the leaf upwards, each parent's name put in front: "Current" under "Bank"
  // becomes "Bank-Current", and with its code "100201：Bank-Current".
  std::string text = accountKey(id, "name");
  int32_t parent = acc.d.level.parent_id;
  // The limit of 16 steps ends the climb even if parent ids form a loop. A parent without a name
  // is passed over and the climb goes on; a missing row ends it.
  for (int step = 0; step < 16 && parent > 0; ++step) {
    const TCashDataNode p = e->getCashIndexExByID(cs_ac_code, parent, true);
    if (p.d.base.id <= 0) break;
    const std::string name = accountKey(parent, "name");
    if (!name.empty()) text = name + "-" + text;
    parent = p.d.level.parent_id;
  }
  if (!code.empty()) text = text.empty() ? code : code + "：" + text;
  if (text.empty()) text = code;
  if (!text.empty()) CMD_EditFenLu(i, "code_text", text);
  WriteLog("[写格] 选科目写格前 row=" + IntText(row) + " col=" + IntText(col) + " id=" + IntText(id) + " code_sn=" +
               std::to_string(sn) + " code_text=" + LogData(text) + " fenluIndex=" + IntText(i),
           kComboChannel, 2);
  // Read back from the line after the edits, so the cell shows what the line really holds, in the
  // form accountCellText chooses.
  grid->setCellValue(row, col, accountCellText(FDocumentData.fenLuAt(i)));
  setFenLuSubsidiary(i, id);
  draftCommitted();  // an account picked is whole
  traceDocument("after-code-select");
  return true;
}

// An empty result means the account may be used. Sub-accounts are tested before the stop, so an
// account with both is refused for its sub-accounts.
std::string TDocumentTHread::accountRefusal(int32_t id) {
  const std::string name = accountKey(id, "code") + " " + accountKey(id, "title");
  int32_t childCount = 0;
  // If the display list knows the account, its child_count decides alone; the cache is asked only
  // when the list does not hold it.
  if (isComboParentAccount(id, childCount) ? childCount > 0 : hasLiveChildAccount(id))
    return name + " 有下级科目，请选末级科目";
  // The list the picker offers leaves stopped accounts out, but a code typed or a list built
  // before the stop still reaches here.
  if (isAcCodeStopped(id)) return name + " 科目已停用";
  return {};
}

// True means the text was refused and the page told, so the caller must stop and leave the caret
// where it is. False covers an empty editor and a usable account; it does not put that account on
// the line.
bool TDocumentTHread::refuseTypedAccount(int32_t row, int32_t col) {
  const std::string typed = TrimmedText(editorText());
  if (typed.empty()) return false;
  TCashDataViews* views = g_cashDataViews.load();
  // The typed text is looked up as a code, so a name or an unfinished code finds no id and is
  // refused as unknown.
  const int32_t id = views ? TextToInt32Def(views->getKeyValue(cs_ac_code, "code", typed, "id"), 0) : 0;
  std::string why = id > 0 ? accountRefusal(id) : "没有这个科目：" + typed;
  if (why.empty()) return false;
  workerLog("refuseTypedAccount row=" + IntText(row) + " col=" + IntText(col) + " id=" + IntText(id));
  FAccountRefusal = std::move(why);
  callJavaScript("onNeedSelectLeafAccount", {IntText(row), IntText(col)});
  return true;
}

// Works on the edit it is given, not on the running one that editorSetText uses. The line needs no
// undo here, since submitFenLuCell does not take a bitmap dump as a memo.
void TDocumentTHread::rejectBitmapMemo(int32_t row, int32_t col, uint64_t edit) {
  workerLog("rejectBitmapMemo row=" + IntText(row) + " col=" + IntText(col));
  pageOverlaySetVclText(edit, "");
  if (const TVoucherGridRef grid = pageGridCurExcel()) grid->setCellValue(row, col, "");
  if (NetHooks().addOneToast) NetHooks().addOneToast("粘贴内容不是文字，请重新输入摘要", 2, 3);
}

// ---- keys ----

void TDocumentTHread::DocumentCellKeyUp(int32_t row, int32_t col, const std::string&, const std::string& text,
                                        uint16_t key, const std::string& KeyChar, const std::string&) {
  // Works in two stages. First the text the key left is submitted for its own row, whatever the
  // editor does now; then, only if the editor still stands on that cell, the key's move is carried
  // out.
  TDocGuard g(*this);
  const TVoucherGridRef grid = pageGridCurExcel();
  if (!grid) return;
  const std::string field = fieldOf(grid, col);
  // Tested by code and by character, since an input method may report another code for the space.
  const bool space = key == 32 || KeyChar == " ";
  const bool arrow = key >= 37 && key <= 40;
  const std::string edit = editorText();
  workerLog("DocumentCellKeyUp row=" + IntText(row) + " col=" + IntText(col) + " field=" + field + " key=" + IntText(key) +
            " textLen=" + IntText(int64_t(text.size())) + " editOn=" + boolText(pageOverlayIsShowing()) +
            " editLen=" + IntText(int64_t(edit.size())) + " picker=" + boolText(pickerShowing()) +
            " preview=" + previewText(text) + " fenluIndex=" + IntText(FDocumentData.fenluIndex));
  if (key == 13)
    workerLog("DocumentCellKeyUp enter KeyCharLen=" + IntText(int64_t(KeyChar.size())) +
              " ord=" + IntText(KeyChar.empty() ? 0 : uint8_t(KeyChar[0])));
  syncFenLuIndex(row);
  // The key waited here while the main thread went on: a click may since have ended the key's
  // edit and begun another. The text the key left is still the key's cell's own, but the
  // editor's text, its moves and its picker now belong to that other edit.
  const bool keyCellEdited = pageOverlayIsEditingExcelCell(row, col);
  const int32_t J = grid->getLayuiColByFieldName("d_money_j"), D = grid->getLayuiColByFieldName("d_money_d");
  if (field == "d_memo") {
    memoWatch("DocumentCellKeyUp", row, col, text, key);
    if (!space) {
      const PTFenLu line = FDocumentData.fenLuAt(FDocumentData.fenluIndex);
      // Browsers report 229 for keys an input method is handling; 0 is treated the same way.
      // During composition the text may be empty, a lone pinyin letter or unchanged, and the
      // branches below keep such states off the line.
      const bool ime = key == 0 || key == 229;
      if (isBitmapDumpText(text))
        workerLog("DocumentCellKeyUp memo skip bitmapDump");
      else if (text.empty() && (ime || (key >= 16 && key <= 18)))
        workerLog("DocumentCellKeyUp memo skip empty IME/modifier key=" + IntText(key));
      else if (ime && isSingleAsciiLetter(KeyChar))
        editWatchLog("[memoWatch] DocumentCellKeyUp memo skip pinyin keyChar=" + previewText(KeyChar) + " edit=" + previewText(edit));
      else if (ime && line && text == line->memo)
        editWatchLog("[memoWatch] DocumentCellKeyUp memo skip ime no-op same as model");
      else
        submitFenLuCell(row, col, text);
    }
  } else if (isMoneyField(field) && !space && !arrow && !text.empty()) {
    submitFenLuCell(row, col, text);
    grid->setCellValue(row, col, text);
    // The cell now holds the amount as typed; noting its row lets ExcelInCell put it into the
    // money form once the editor moves on.
    FAmountCellRow = row;
    // The other money cell is emptied, as a line shows its amount on one side only.
    const int32_t other = field == "d_money_j" ? D : J;
    if (other > 0) grid->setCellValue(row, other, "");
  }
  if (!keyCellEdited) {
    if (space || key == 13 || arrow) workerLog("DocumentCellKeyUp key's cell no longer edited: no move");
    return;
  }
  if (space) {
    if (isMoneyField(field)) {
      // Counted in characters, not bytes, so the caret lands behind the last one; a selection
      // length of 0 keeps the next key from replacing the amount.
      const int32_t len = int32_t(utf8Length(edit));
      if (g_pageModelHooks.edit.setSelStart) g_pageModelHooks.edit.setSelStart(len);
      if (g_pageModelHooks.edit.setSelLength) g_pageModelHooks.edit.setSelLength(0);
      ExcelCellKeySpace(row, col);
    } else if (field == "d_memo") {
      // The event may bring no text with the space; the editor's text then stands in for it, so a
      // memo ending in a space is still submitted.
      std::string t = text;
      if (t.empty()) {
        t = edit;
        if (!t.empty()) editWatchLog("[memoWatch] spaceFallbackEdit used g_edit because evt empty");
      }
      workerLog("DocumentCellKeyUp memo space keep editLen=" + IntText(int64_t(t.size())) + " preview=" + previewText(t));
      memoWatch("DocumentCellKeyUp space", row, col, t, key);
      if (!t.empty() && !isBitmapDumpText(t)) submitFenLuCell(row, col, t);
    }
    return;
  }
  // The left arrow, 37, counts as an arrow above but has no case here, so it moves nothing between
  // cells.
  switch (key) {
    case 13: ExcelCellToRight(row, col, true); break;
    case 39: ExcelCellToRight(row, col, false); break;
    case 38: ExcelCellUp(row, col); break;
    case 40: ExcelCellDown(row, col); break;
    default: break;
  }
}

// Ends the edit of a cell and finds where the caret goes next. The typed text is submitted first;
// Enter then also takes the picker's highlight or checks a typed account. After that the next
// column is opened or, at the end of the line, the caret wraps to the next one. Enter and the
// right arrow differ in the picker and in how missing subsidiary items are handled.
void TDocumentTHread::ExcelCellToRight(int32_t row, int32_t col, bool enter) {
  TDocGuard g(*this);
  const TVoucherGridRef grid = pageGridCurExcel();
  if (!grid) return;
  TDocumentData& d = FDocumentData;
  const std::string field = fieldOf(grid, col);
  workerLog("ExcelCellToRight row=" + IntText(row) + " col=" + IntText(col) + " enter=" + boolText(enter) + " field=" + field);
  syncFenLuIndex(row);
  if (field == "d_memo") memoWatch("ExcelCellToRight enter", row, col, editorText(), enter ? 1 : 0);
  if (pageOverlayIsShowing()) submitFenLuCell(row, col, editorText());
  draftCommitted();  // the cell's edit ends here
  // Only Enter takes the highlighted item; the right arrow leaves the cell without choosing from
  // the open list.
  if (enter && pickerShowing()) {
    int32_t id = 0;
    std::string text;
    if (pickerHighlight(id, text)) {
      workerLog("ExcelCellToRight pickerHit field=" + field + " id=" + IntText(id) + " text=" + LogData(text, 40));
      if (field == "d_memo") {
        memoWatch("ExcelCellToRight pickerHit memo", row, col, text, 0);
        grid->setCellValue(row, col, text);
        grid->setFEditID("");
        editFenLu("memo", text);
      } else if (field == "d_code") {
        workerLog("ExcelCellToRight d_code highlight=" + IntText(id) + " text=" + LogData(text, 40));
        // A refusal ends the move here: the page is told and no further cell is opened.
        if (!applyFenLuAcCodeByID(row, col, id, 0)) {
          callJavaScript("onNeedSelectLeafAccount", {IntText(row), IntText(col)});
          workerLog("ExcelCellToRight block non-leaf account id=" + IntText(id));
          return;
        }
        grid->setFEditID("");
      } else {
        grid->setCellValue(row, col, IntText(id));
        grid->setFEditID("");
        // The line edit takes the column name without its "d_" prefix, and the value kept is the
        // item's id, not its text.
        editFenLu(field.rfind("d_", 0) == 0 ? field.substr(2) : field, IntText(id));
      }
    } else if (field == "d_memo" && d.fenLuAt(d.fenluIndex)) {
      // The picker is open with nothing highlighted: the typed text counts, and a blank editor
      // falls back to the memo on the line, so Enter does not erase it.
      std::string t = TrimmedText(editorText());
      if (t.empty()) t = d.fenLuAt(d.fenluIndex)->memo;
      CMD_EditFenLu(d.fenluIndex, "memo", t);
      grid->setCellValue(row, col, t);
      memoWatch("ExcelCellToRight pickerMiss memo", row, col, t, 0);
    } else if (field == "d_code" && refuseTypedAccount(row, col)) {
      // A code the list leaves out (a stopped account) or no account at all: told, and the
      // caret stays on what was typed instead of the cell emptying behind it.
      return;
    } else {
      workerLog("ExcelCellToRight pickerMiss field=" + field);
    }
  } else {
    if (enter) workerLog("ExcelCellToRight noPicker field=" + field + " showing=" + boolText(pickerShowing()));
    if (enter && field == "d_code" && pageOverlayIsShowing() && refuseTypedAccount(row, col)) return;
    editorLoseFocus();
  }
  // Comes after the memo has been stored, so that a memo just typed or picked is not taken for an
  // empty one.
  if (enter && field == "d_memo") enterMemoCopy(row, col);
  const int32_t cols = grid->Cols();
  const int32_t J = grid->getLayuiColByFieldName("d_money_j"), D = grid->getLayuiColByFieldName("d_money_d");
  auto moneyCol = [&](int32_t c) { return isMoneyField(fieldOf(grid, c)); };
  // Above 0 is the column to open, -1 means wrap to the next line, and 0 opens nothing.
  int32_t next = 0;
  if (col == cols) {
    next = -1;
  } else if (!moneyCol(col)) {
    // Coming from an ordinary column, the caret goes to the side that already holds the amount. A
    // line without one receives the balancing amount, and the caret follows it: debits of 500
    // against credits of 300 lead to the credit column.
    const PTFenLu line = d.fenLuAt(d.fenluIndex);
    if (!moneyCol(col + 1) || !line) {
      next = col + 1;
    } else if (line->b.money_64_J != 0) {
      next = J;
    } else if (line->b.money_64_D != 0) {
      next = D;
    } else {
      if (const uint8_t side = fillBalancingAmount(*grid, row, J, D)) {
        next = side == 1 ? D : J;
      } else {
        next = col + 1;
      }
    }
  } else {
    // A second money column right behind is skipped, since the amount stands on one side. With the
    // money in columns 3 and 4, column 3 leads to 5 if the grid has 5 columns and wraps if it has
    // only 4.
    next = !moneyCol(col + 1) ? col + 1 : (col + 1 < cols ? col + 2 : -1);
  }
  if (next != -1) {
    if (next > 0) grid->setCellEdit(row, next);
    workerLog("ExcelCellToRight done nextCol=" + IntText(next) + " fenluIndex=" + IntText(d.fenluIndex));
    return;
  }
  if (enter) {
    // Flushed first, so boxes already filled are not reported. If one is still missing, Enter
    // leads into it instead of the next line, and its id is kept in FEnterFocusSubsidiaryId.
    flushSubsidiaryPanel();
    std::string message, domID;
    if (checkSubsidiaryPanel(message, domID, false)) {
      workerLog("ExcelCellToRight enter focus subsidiary id=" + domID);
      FEnterFocusSubsidiaryId = domID;
      callJavaScript("onFenLuEnterSubsidiary", {IntText(d.fenluIndex + grid->getLayuiHeaderRowCount() + 1), domID});
      return;
    }
  } else if (!canLeaveCurFenLu()) {
    return workerLog("ExcelCellToRight block wrap: subsidiary missing");
  }
  const int32_t header = grid->getLayuiHeaderRowCount();
  int32_t nextRow = row + 1;
  const PTFenLu nextLine = d.fenLuAt(row - header);  // the line shown in nextRow
  const int32_t rows = grid->Rows();
  bool added = false;
  // A row is added only from the grid's last row. If an empty next line already exists, the grid
  // only needs a row to show it; otherwise the wanted number of empty lines at the tail decides.
  if (rows <= row && (nextLine && !fenLuHasContent(nextLine) ? true : emptyTailCount() < wantedEmptyTailCount())) {
    grid->setRows(rows + 1);
    added = true;
  }
  // Without a new row the last row is entered again instead of one beyond the grid.
  if (!added && nextRow > grid->Rows()) nextRow = grid->Rows();
  checkFenLuIndex(nextRow - header, true);
  const int32_t prev = d.fenluIndex - 1;
  const PTFenLu prevLine = d.fenLuAt(prev);
  const std::string m = prevLine && !isBitmapDumpText(prevLine->memo) ? prevLine->memo : std::string();
  workerLog("wrap memo prevIdx=" + IntText(prev) + " srcLen=" + IntText(int64_t(m.size())) + " preview=" + previewText(m));
  const PTFenLu cur = d.fenLuAt(d.fenluIndex);
  // Only an empty memo is filled, and only if the first column is the memo, because column 1 is
  // the cell written to and opened below.
  if (!m.empty() && fieldOf(grid, 1) == "d_memo" && cur && cur->memo.empty()) {
    CMD_EditFenLu(d.fenluIndex, "memo", m);
    grid->setCellValue(nextRow, 1, m);
    memoWatch("wrap memo copy", nextRow, 1, m, 0);
  }
  // The cell is opened once the grid has applied the added row and the values above.
  // The worker may be gone by then: the anchor lets the closures in only while it lives.
  const std::shared_ptr<TDocumentTHreadAnchor> anchor = FAnchor;
  // The closures run after this method has released its lock, so each takes the lock again. A row
  // just added may not be drawn yet: drawing is then asked for, and the editor opens one tick
  // later.
  grid->nextTick([anchor, target = grid, nextRow] {
    anchor->with([&](TDocumentTHread& w) {
      TDocGuard lock(w);
      if (target->cellIsDrawInHtml(nextRow, 1)) return target->setCellEdit(nextRow, 1);
      target->CellNeedDrawOnVcl(nextRow, 1);
      target->nextTick([anchor, target, nextRow] {
        anchor->with([&](TDocumentTHread& w2) {
          TDocGuard lock2(w2);
          target->setCellEdit(nextRow, 1);
        });
      });
    });
  });
  workerLog("ExcelCellToRight done nextCol=" + IntText(next) + " fenluIndex=" + IntText(d.fenluIndex));
}

// Gives an empty memo the text of the line above. The first line has none above and is left alone,
// as is a line whose upper neighbour holds no usable text.
void TDocumentTHread::enterMemoCopy(int32_t row, int32_t col) {
  TDocGuard g(*this);
  const TVoucherGridRef grid = pageGridCurExcel();
  TDocumentData& d = FDocumentData;
  const PTFenLu line = d.fenLuAt(d.fenluIndex);
  if (!grid || fieldOf(grid, col) != "d_memo" || !line || d.fenluIndex <= 0) return;
  std::string t = line->memo;
  // Typing in the editor outranks the stored memo. Blanks count as empty in both, so a memo of two
  // spaces is replaced.
  if (pageOverlayIsShowing() && !TrimBlanks(editorText()).empty()) t = editorText();
  if (!TrimBlanks(t).empty()) return;
  const PTFenLu above = d.fenLuAt(d.fenluIndex - 1);
  const std::string m = above && !isBitmapDumpText(above->memo) ? above->memo : std::string();
  if (m.empty()) return;
  CMD_EditFenLu(d.fenluIndex, "memo", m);
  grid->setCellValue(row, col, m);
  memoWatch("enter memo copy", row, col, m, 0);
  workerLog("enter memo copy prevIdx=" + IntText(d.fenluIndex - 1) + " srcLen=" + IntText(int64_t(m.size())) +
            " preview=" + previewText(m));
}

// While the picker shows, the key moves its highlight and the cell stays open. Otherwise the text
// is submitted before the line is checked, and a refused leave returns with the editor still in
// place. No row is added at the end of the grid.
void TDocumentTHread::ExcelCellDown(int32_t row, int32_t col) {
  TDocGuard g(*this);
  const TVoucherGridRef grid = pageGridCurExcel();
  if (!grid) return;
  if (pickerShowing())
    return pageHostPostStyleChange(grid->excelDomID(), "", " ", scm_pickerItemMoveToNext, "ExcelCellDown");
  if (row >= grid->Rows()) return;
  if (pageOverlayIsShowing()) submitFenLuCell(row, col, editorText());
  draftCommitted();
  if (!canLeaveCurFenLu()) return;
  editorLoseFocus();
  grid->setCellEdit(row + 1, col);
}

void TDocumentTHread::ExcelCellUp(int32_t row, int32_t col) {
  TDocGuard g(*this);
  const TVoucherGridRef grid = pageGridCurExcel();
  if (!grid) return;
  if (pickerShowing())
    return pageHostPostStyleChange(grid->excelDomID(), "", " ", scm_pickerItemMoveToPrive, "ExcelCellUp");
  // The first entry line stands right below the header: with one header row, row 2 has nowhere to
  // go up.
  if (row <= grid->getLayuiHeaderRowCount() + 1) return;
  if (pageOverlayIsShowing()) submitFenLuCell(row, col, editorText());
  draftCommitted();
  if (!canLeaveCurFenLu()) return;
  editorLoseFocus();
  grid->setCellEdit(row - 1, col);
}

void TDocumentTHread::ExcelCellKeySpace(int32_t row, int32_t col) {
  const TVoucherGridRef grid = pageGridCurExcel();
  const std::string field = fieldOf(grid, col);
  workerLog("ExcelCellKeySpace row=" + IntText(row) + " col=" + IntText(col) + " field=" + field +
            " moneyCol=" + boolText(isMoneyField(field)));
  // Queued instead of run within the key's event; CMD_MoneyColEnterSpace therefore checks again
  // that the cell is still being edited.
  if (isMoneyField(field)) queueCommand(dcs_moneyColEnterSpace, row, col, 0, field, "");
}

// Moves an amount to the other side of the same line: with 120 typed in the debit cell and no
// credit, the credit side receives 120, the debit cell is emptied and the editor opens on the
// credit cell.
void TDocumentTHread::CMD_MoneyColEnterSpace(int32_t row, int32_t col, const std::string& field) {
  TDocGuard g(*this);
  const TVoucherGridRef grid = pageGridCurExcel();
  TDocumentData& d = FDocumentData;
  const PTFenLu line = d.fenLuAt(d.fenluIndex);
  if (!grid || !line) return;
  const std::string edit = editorText();
  workerLog("CMD_MoneyColEnterSpace row=" + IntText(row) + " col=" + IntText(col) + " field=" + field +
            " fenluIndex=" + IntText(d.fenluIndex) + " gEdit=\"" + previewText(edit) + "\"");
  if (!isMoneyField(field)) return;
  // Queued behind the key: the user may have gone into another cell meanwhile.
  if (!pageOverlayIsEditingExcelCell(row, col))
    return workerLog("CMD_MoneyColEnterSpace the cell is no longer edited: no move");
  const bool debit = field == "d_money_j";
  std::string t = TrimmedText(edit);
  const int64_t own = debit ? line->b.money_64_J : line->b.money_64_D;
  const int64_t other = debit ? line->b.money_64_D : line->b.money_64_J;
  // An empty editor falls back to the amount kept on the line; with none there either, there is
  // nothing to move.
  if (t.empty()) {
    if (own == 0) return;
    t = amountText(own);
  }
  // An amount already on the other side is not overwritten.
  if (other != 0) return;
  // A refused amount moves nowhere: the page has said why it is refused.
  std::string why;
  const int64_t typed = typedAmount(t, why);
  if (!why.empty()) return workerLog("CMD_MoneyColEnterSpace refused amount: no move");
  // The typed text is parsed and written out again, so the line gets the amount in its plain form
  // whatever way it was typed.
  t = amountText(typed);
  CMD_EditFenLu(d.fenluIndex, debit ? "money_d" : "money_j", t);
  grid->setCellValue(row, col, "");
  const int32_t target = grid->getLayuiColByFieldName(debit ? "d_money_d" : "d_money_j");
  if (target > 0) {
    grid->setCellValue(row, target, TBigNumber::New(t, FDecimalDigitsMoney)->ZeroStyle(1)->asString(-1));
    grid->setCellEdit(row, target);
  }
  accountTotalMoney(false);
}

// Puts the amount that balances the voucher into the clicked column, replacing what the line had.
// Unlike fillBalancingAmount, which picks the side, the column is fixed here and the sign adapts.
void TDocumentTHread::DocumentMoneyColDoubleClick(int32_t row, int32_t col) {
  TDocGuard g(*this);
  if (!getEditModelStatus()) return;
  TVoucherGridRef grid = getDocumentExcel();
  if (!grid) grid = pageGridCurExcel();
  if (!grid) return;
  syncFenLuIndex(row);
  TDocumentData& d = FDocumentData;
  const std::string field = fieldOf(grid, col);
  const PTFenLu line = d.fenLuAt(d.fenluIndex);
  if (!isMoneyField(field) || !line) return;
  // Zeroed before the difference is taken, so the line's former amount does not count. If the
  // other lines have debits of 500 and credits of 300, a click in the credit column gives 200 and
  // one in the debit column gives -200, whatever stood there before.
  line->b.money_64_J = line->b.money_64_D = 0;
  uint64_t amount = 0;
  uint8_t side = 0;
  getUnbalanceMoney(amount, side);
  const int32_t J = grid->getLayuiColByFieldName("d_money_j"), D = grid->getLayuiColByFieldName("d_money_d");
  std::string t;
  if (amount != 0 && amount <= uint64_t(INT64_MAX) && (side == 1 || side == 2)) {
    const bool inDebit = field == "d_money_j";
    // Entered in the clicked column: negative when that side is already the larger.
    const bool positive = inDebit ? side == 2 : side == 1;
    t = amountText(positive ? int64_t(amount) : -int64_t(amount));
    CMD_EditFenLu(d.fenluIndex, inDebit ? "money_J" : "money_d", t);
    if (J > 0) grid->setCellValue(row, J, inDebit ? t : "");
    if (D > 0) grid->setCellValue(row, D, inDebit ? "" : t);
  } else {
    // Also reached when the other lines already balance. Both sides then go through the line edit
    // as empty, and t stays empty for the editor as well.
    CMD_EditFenLu(d.fenluIndex, "money_J", "");
    CMD_EditFenLu(d.fenluIndex, "money_d", "");
    if (J > 0) grid->setCellValue(row, J, "");
    if (D > 0) grid->setCellValue(row, D, "");
  }
  accountTotalMoney(false);
  // An editor already open on the cell keeps its own text, so it is brought in line before the
  // cell is opened.
  moneyColDblClickSyncEdit(row, col, t);
  grid->setCellEdit(row, col);
}

// Does nothing unless the editor stands on this cell. The editor's text and the edit info are
// separate copies, so both are set; with only one changed they would disagree.
void TDocumentTHread::moneyColDblClickSyncEdit(int32_t row, int32_t col, const std::string& t) {
  if (!pageOverlayIsEditingExcelCell(row, col)) return;
  editorSetText(t);
  if (g_pageModelHooks.edit.changeEditInfo)
    g_pageModelHooks.edit.changeEditInfo([&t](THtmlEditInfo& info) {
      if (info.enable) info.text = t;
    });
  workerLog("MoneyColDblClick syncEdit row=" + IntText(row) + " col=" + IntText(col) + " money=" + LogData(t));
}
