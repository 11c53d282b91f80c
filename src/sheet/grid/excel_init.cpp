// Grid initialisation from an option text, and the number-format and border settings of the
// selected cells: setters applied on the draw thread, getters reading the snapshot.
#include <algorithm>

#include "page/model/color.h"
#include "page/model/page_hooks.h"
#include "runtime/escaping.h"
#include "runtime/int_text.h"
#include "runtime/main_thread.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/option_text.h"

namespace {
constexpr const char* kToolbarOpen = "top_ico_button_cell:[";
constexpr const char* kNoBorderColor = "#333333";

// `value` is kept as written, blanks included; the setters trim it where they use it.
struct TCellKeyItem {
  std::string key, value;
};

// "key=value" items joined by "&"; an item that is not exactly two parts is dropped. Keys
// trimmed and lower-cased.
std::vector<TCellKeyItem> splitKeyList(const std::string& text) {
  std::vector<TCellKeyItem> items;
  for (const std::string& item : splitAtChar(text, '&')) {
    const std::vector<std::string> parts = splitAtChar(item, '=');
    if (parts.size() != 2) continue;
    items.push_back({utf8LowerCase(TrimBlanks(parts[0])), parts[1]});
  }
  return items;
}

// A count of rows or columns: not a number or negative gives 0.
int32_t countOption(const std::string& info, const char* key, int32_t absent) {
  // `absent` covers a missing or empty value alone: with a default of 5, a "rows" value of "abc"
  // gives 0 rows, not 5.
  const std::string v = getOptionValue(info, key, ",");
  if (v.empty()) return absent;
  return std::max(TextToInt32Def(v, 0), 0);
}

const char* bitText(const TCell& cell, int32_t mask) { return cell.getOnOff(mask) ? "1" : "0"; }

std::string widthText(float width) { return FloatToText15(width); }
}  // namespace

// ---- initialisation ----

void TExcel::ExcelInit(const std::string& info, const TSytleChangeLink* ec) {
  // The setters here share this shape: the call without a command posts its text, and the posted
  // command comes back to the same method to be applied.
  if (!ec) {
    return postArgs(scm_excelInit, true, false, {}, {info});
  }
  TLock g(*this);
  PTExcelStyleBase& b = FExcelStyle.b;
  b.accountStatus.add(StatusBits({esas_size, esas_toolBarIcoChange}));
  FNotShowCellFunction.store(false);
  FFormulaResultsShown = false;
  b.UserSetTopToolLines = 0;
  FLayuiStyle.enable = false;

  std::string text = ec->strArr[0];
  replaceAllText(text, "  ", " ");
  // The toolbar definition may hold commas of its own: it is cut out before the keys are read.
  const std::string toolbar = getPairText(text, kToolbarOpen, "]", true);
  if (!toolbar.empty()) {
    // The search for the definition begins at its opening mark, so an equal text earlier in the
    // options isn't cut out by mistake. Lower-casing ASCII keeps the length, which makes the
    // position valid in `text` too.
    const size_t open = asciiLowerCase(text).find(kToolbarOpen);
    if (open != std::string::npos) {
      const size_t at = text.find(toolbar, open);
      if (at != std::string::npos) text.erase(at, toolbar.size());
    }
  }
  const int32_t rows = countOption(text, "rows", 5), cols = countOption(text, "cols", 5);
  const bool toolBar = isStyleFlagOn(getOptionValue(text, "top_ico_button_bar_show", ","));
  // Compared before the new value is stored, since afterwards the change could no longer be seen.
  // An unchanged bar doesn't add this status.
  if (toolBar != b.showToolBar) b.accountStatus.add(esas_toolBarSize);
  b.showToolBar = toolBar;
  // The wanted height is kept apart from HeightToolBar, the height it is compared with, and a
  // difference marks the bar for a new layout.
  b.HeightToolBarSocure = countOption(text, "top_ico_button_bar_height", 0);
  if (b.HeightToolBarSocure != b.HeightToolBar) b.accountStatus.add(esas_toolBarSize);
  const bool index = isStyleFlagOn(getOptionValue(text, "index_show", ","));
  if (index != b.showIndex) b.accountStatus.add(esas_indexShowHide);
  b.showIndex = index;

  // The buttons are passed as a filled command, the form in which the setters apply their work
  // instead of posting it. The definition cut out above is used here, commas and all.
  TSytleChangeLink buttons;
  buttons.mode = scm_TopToolIcoButtonUpdate;
  buttons.strArr[0] = toolbar;
  TopToolIcoButtonUpdate("", &buttons);

  // The table is rebuilt before the snapshot is taken, because the getters read the snapshot and
  // would otherwise still see the old cells.
  FGrid.initTable(1, rows, cols);
  b.accountStatus.add(StatusBits({esas_rowsChange, esas_colsChange, esas_size}));
  FGrid.createSnapshot();
  // The options are read before FRememberColWidth is tested, and the widths are applied after
  // initTable so that the rebuild can't overwrite them.
  applyDragRememberOptions(text);
  if (FRememberColWidth) applyRememberedColWidth();
}


// ---- number formats ----

void TExcel::setCellDataInfo(const std::string& value, const TSytleChangeLink* ec) {
  if (!ec) {
    // Without a selection nothing is posted. The selection is read again when the command is
    // applied, so the cells selected at that moment get the format, not those selected at the
    // call.
    if (!selectArea().enable) return;
    return postArgs(scm_setCellDataInfo, false, false, {}, {value});
  }
  TLock g(*this);
  const std::vector<TCellKeyItem> items = splitKeyList(ec->strArr[0]);
  const TIntegerArea sel = selectArea();
  if (items.empty() || !sel.enable) return;
  bool editedCellChanged = false;
  for (int32_t r = sel.top; r <= sel.bottom; ++r)
    for (int32_t c = sel.left; c <= sel.right; ++c) {
      // The selection counts from 1, getCellInMain from 0; the snapshot calls below take the
      // numbers counted from 1.
      TCell* cell = FGrid.getCellInMain(r - 1, c - 1, true);
      if (!cell || cell->isDefault) continue;
      for (const TCellKeyItem& item : items) {
        const std::string_view v = TrimBlanks(item.value);
        const bool on = v == "1";
        const int32_t number = TextToInt32Def(v, 0);
        const std::string& k = item.key;
        // Keys match by containing the word, so prefixed keys work too, and the first match in
        // this order wins: a key with "name" anywhere in it never reaches the later branches. The
        // getter, by contrast, compares the whole key.
        if (containsText(k, "name")) {
          // A negative number leaves the type alone and a large one is capped, so 300 becomes 255.
          if (number >= 0) cell->datatype = static_cast<TInputDataType>(std::min(number, 255));
        } else if (containsText(k, "bignumber")) {
          cell->setOnOff(kCellBigNumber, on);
        } else if (containsText(k, "permille")) {
          cell->setOnOff(kCellPermille, on);
        } else if (containsText(k, "negative_format")) {
          cell->setOnOff(kCellNegativeFormat, on);
        } else if (containsText(k, "negative_color")) {
          cell->negative_color = ParseColorText(v);
        } else if (containsText(k, "zreo_show")) {
          // Keeps the low eight bits, so 257 becomes 1, unlike the decimal places below, which are
          // clamped and turn 300 into 255.
          cell->zero_style = static_cast<uint8_t>(number & 0xFF);
        } else if (containsText(k, "currency_symbol")) {
          cell->currency_symbol = std::string(v);
        } else if (containsText(k, "money_unit")) {
          cell->setOnOff(kCellMoneyUnit, on);
        } else if (containsText(k, "decimal_places")) {
          cell->decimal_places = static_cast<uint8_t>(std::clamp(number, 0, 255));
        }
      }
      // The live cell and the snapshot are changed together, so a getter called next already sees
      // the new format.
      FGrid.patchSnapshotCell(r, c);
      FExcelStyle.b.accountStatus.add(getCellPaneStatus(r, c));
      // One hit is enough, so the overlay is no longer asked once the edited cell has been found.
      if (!editedCellChanged) editedCellChanged = pageOverlayIsEditingExcelCell(r, c);
    }
  // The editor's input method is re-enabled after the cell under it changed its format.
  if (editedCellChanged) QueueToMainThread([] { pageOverlayRequestImeRecover(); });
}

// The top left cell answers for the whole selection, even when the others differ. No selection, an
// empty cell and an unknown key all give an empty text.
std::string TExcel::getCellDataInfo(const std::string& key) {
  const TIntegerArea sel = selectArea();
  if (!sel.enable) return {};
  const TCell cell = FGrid.getCellFromSnapshot(sel.top, sel.left);
  if (cell.isNull()) return {};
  const std::string k = utf8LowerCase(TrimBlanks(key));
  if (k == "name") return std::to_string(int(cell.datatype));
  if (k == "bignumber") return bitText(cell, kCellBigNumber);
  if (k == "permille") return bitText(cell, kCellPermille);
  if (k == "negative_format") return bitText(cell, kCellNegativeFormat);
  if (k == "negative_color") return ColorToRGBAText(cell.negative_color);
  if (k == "zreo_show") return std::to_string(int(cell.zero_style));
  if (k == "currency_symbol") return cell.currency_symbol;
  if (k == "money_unit") return bitText(cell, kCellMoneyUnit);
  if (k == "decimal_places") return std::to_string(int(cell.decimal_places));
  return {};
}

// ---- borders ----

void TExcel::setCellBorderInfo(const std::string& value, const TSytleChangeLink* ec) {
  if (!ec) {
    if (!selectArea().enable) return;
    return postArgs(scm_setCellBorderInfo, true, false, {}, {value});
  }
  TLock g(*this);
  std::vector<TCellKeyItem> items = splitKeyList(ec->strArr[0]);
  // Decoding comes after the split, so an "&" or "=" that it brings forth stays part of the value
  // and can't break an item apart.
  for (TCellKeyItem& item : items) item.value = decodeSpecialChars(item.value);
  const TIntegerArea sel = selectArea();
  if (items.empty() || !sel.enable) return;
  // Null means the key wasn't given, and the sides then keep what they have. If a key comes twice,
  // the last one counts. The pointers lead into `items`, which must not change from here on.
  const std::string* color = nullptr;
  const std::string* dash = nullptr;
  for (const TCellKeyItem& item : items) {
    if (containsText(item.key, "border_color")) color = &item.value;
    // A width key may contain "border_dash" as well; the second test keeps its number from being
    // taken for a dash style.
    if (containsText(item.key, "border_dash") && !containsText(item.key, "_width")) dash = &item.value;
  }
  const TAlphaColor sideColor = color ? ParseColorText(TrimBlanks(*color)) : 0;
  // Dash numbers are held to 0 to 5, so 9 becomes 5 and a text that is no number becomes 0.
  const auto sideDash = static_cast<TVEKStrokeDash>(dash ? std::clamp(TextToInt32Def(TrimBlanks(*dash), 0), 0, 5) : 0);
  for (int32_t r = sel.top; r <= sel.bottom; ++r)
    for (int32_t c = sel.left; c <= sel.right; ++c) {
      TCell* cell = FGrid.getCellInMain(r - 1, c - 1, true);
      if (!cell || cell->isDefault) continue;
      TVEKBorder& border = cell->border;
      for (const TCellKeyItem& item : items) {
        // Whole pixels only: "1.5" is no width.
        const float w = float(std::max(TextToInt32Def(TrimBlanks(item.value), 0), 0));
        if (containsText(item.key, "left_width")) border.left.Width = w;
        if (containsText(item.key, "top_width")) border.top.Width = w;
        if (containsText(item.key, "right_width")) border.right.Width = w;
        if (containsText(item.key, "bottom_width")) border.bottom.Width = w;
      }
      // Colour and dash go to all four sides of each changed cell, inner sides and sides of width
      // 0 included, while widths touch just the sides named.
      for (TVEKBorderStyle* side : {&border.left, &border.top, &border.right, &border.bottom}) {
        if (color) side->Color = sideColor;
        if (dash) side->StrokeDash = sideDash;
      }
      markCellDirty(r, c);
      FGrid.patchSnapshotCell(r, c);
      FExcelStyle.b.accountStatus.add(getCellPaneStatus(r, c));
    }
}

// The selection is read as one box from its corner cells: for B2:D5, left and top come from B2,
// right from D2 and bottom from B5. Cells in between aren't looked at, so differing borders there
// don't show.
std::string TExcel::getCellBorderInfo(const std::string& key) {
  const TIntegerArea sel = selectArea();
  if (!sel.enable) return {};
  const std::string k = utf8LowerCase(TrimBlanks(key));
  const TCell tl = FGrid.getCellFromSnapshot(sel.top, sel.left);
  const TCell tr = FGrid.getCellFromSnapshot(sel.top, sel.right);
  const TCell bl = FGrid.getCellFromSnapshot(sel.bottom, sel.left);
  if (k == "left_width") return tl.noNull() ? widthText(tl.border.left.Width) : "0";
  if (k == "top_width") return tl.noNull() ? widthText(tl.border.top.Width) : "0";
  if (k == "right_width") return tr.noNull() ? widthText(tr.border.right.Width) : "0";
  if (k == "bottom_width") return bl.noNull() ? widthText(bl.border.bottom.Width) : "0";
  // The outer sides in the order left, top, right, bottom; empty cells have none.
  std::vector<const TVEKBorderStyle*> sides;
  // The pointers lead into the local copies tl, tr and bl, which live until the function returns.
  if (tl.noNull()) sides.insert(sides.end(), {&tl.border.left, &tl.border.top});
  if (tr.noNull()) sides.push_back(&tr.border.right);
  if (bl.noNull()) sides.push_back(&bl.border.bottom);
  if (k == "border_color") {
    // A colour of 0 counts as not set, so the first side with a colour answers, and a fixed grey
    // stands in when there is none.
    for (const TVEKBorderStyle* side : sides)
      if (side->Color != 0) return ColorToRGBAText(side->Color);
    return kNoBorderColor;
  }
  if (k == "border_dash") {
    // The first side with a width answers. When no side has one, the left side of the top left
    // cell does, so a dash chosen before a width can still be read back.
    for (const TVEKBorderStyle* side : sides)
      if (side->Width > 0) return std::to_string(int(side->StrokeDash));
    return tl.noNull() ? std::to_string(int(tl.border.left.StrokeDash)) : "0";
  }
  return {};
}
