// Cell information by key: one property of one cell or of a whole row, the selection's row
// heights and column widths, and the grid's read-only switch.
#include <algorithm>

#include "page/model/color.h"
#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "sheet/grid/excel.h"

namespace {
constexpr TStyleAccountStatuss kCellPanes =
    StatusBits({esas_cellTopLeft, esas_cellTop, esas_cellLeft, esas_cellBottomRight});

// Without a current page this is false, so setCellInfo and setRowInfo queue their change.
bool scriptRunning() {
  const std::shared_ptr<TPageModelPage> page = pageHostCurHtml();
  return page && page->RunInJSEvent();
}

// Keys that always wait for the draw thread, even inside a running script.
bool alwaysDeferred(const std::string& key) {
  // Blanks and letter case are ignored, so "Border_left_color" counts as a border key.
  const std::string_view k = TrimBlanks(key);
  return utf8LowerCase(k).rfind("border_", 0) == 0 || asciiSameText(k, "cell_button");
}

int32_t numberOr(std::string_view v, int32_t def) { return TextToInt32Def(TrimBlanks(v), def); }

// The side named by the key's middle word ("left", "top", "right", "bottom"), else null.
TVEKBorderStyle* borderSide(TVEKBorder& border, const std::string& key, std::string_view suffix) {
  // The suffix brings its own underscore: "_width" matches "border_left_width". The comparison is
  // exact, so the key must already be in lower case.
  for (auto [name, side] : {std::pair<const char*, TVEKBorderStyle*>{"left", &border.left},
                            {"top", &border.top}, {"right", &border.right}, {"bottom", &border.bottom}})
    if (key == std::string("border_") + name + std::string(suffix)) return side;
  return nullptr;
}
}  // namespace

// Runs in two roles. With ec null it is a request, either queued or applied at once; with ec given
// it carries out a queued command and takes its values from ec alone, ignoring the other
// arguments.
void TExcel::setCellInfo(int32_t aRow, int32_t aCol, const std::string& key, const std::string& value,
                         const TSytleChangeLink* ec) {
  if (!ec) {
    if (key.empty() || disposed()) return;
    if (!scriptRunning() || alwaysDeferred(key)) {
      return postArgs(scm_setCellInfo, true, true, {aRow, aCol}, {key, value});
    }
    // The script reads its own change back before the next draw: applied here, under the lock.
    {
      TLock g(*this);
      // Tested again because the grid may have been disposed between the first test and getting
      // the lock.
      if (disposed()) return;
      applyCellInfo(aRow, aCol, key, value);
    }
    // Requested after the inner scope has released this method's lock.
    postCellRepaint(aRow, aCol);
    return;
  }
  TLock g(*this);
  // The slots must match the order in which the request was packed: row, column, then key, value.
  // setRowInfo fills them the same way.
  applyCellInfo(ec->int32[0], ec->int32[1], ec->strArr[0], ec->strArr[1]);
}

// Expects the caller to hold the lock. A key that matches no branch changes no property, yet the
// cell is still marked dirty and its pane flagged by the common steps at the end.
void TExcel::applyCellInfo(int32_t aRow, int32_t aCol, const std::string& key, const std::string& v) {
  TCell* cell = FGrid.getCellInMain(aRow - 1, aCol - 1, true);
  if (!cell || cell->isDefault) return;
  const std::string k = utf8LowerCase(key);
  PTExcelStyleBase& b = FExcelStyle.b;
  const auto invalidateScrollCaches = [&b] { b.ScrollerV.FCacheValid = b.ScrollerH.FCacheValid = false; };
  const std::string_view trimmed = TrimBlanks(v);
  if (k == "cell_value") {
    // The value is stored with its blanks, and FFunction is emptied so that the cell does not keep
    // a function beside the new value.
    cell->FValue = v;
    cell->FFunction.clear();
  } else if (k == "data_type") {
    TInputDataType type = dt_text;
    // Empty text means dt_text, while an unknown word is stored as 255 so that it stays distinct
    // from text.
    if (!trimmed.empty() && !InputDataTypeFromWord(trimmed, type)) type = static_cast<TInputDataType>(255);
    cell->datatype = type;
  } else if (k == "cell_button") {
    cell->row = aRow;
    cell->col = static_cast<uint16_t>(aCol);
    const std::string spec = utf8LowerCase(trimmed);
    if (!spec.empty() && spec != "null") {
      // The trimmed lower-case copy serves only the test for "null"; the button text itself is
      // passed on with its case intact.
      cell->setCellButton(v);
    } else {
      cell->cellButtonlist.clear();
      cell->cellButtonWidth = 0;
      cell->setOnOff(kCellHasButtons, false);
    }
    // Fits the new buttons for this row only. It has to come after the list has changed and before
    // the snapshot is patched, so that the snapshot gets the new show flags and widths.
    accountLayuiColIcoAndTextButton(aCol, aRow);
    FGrid.patchSnapshotCell(aRow, aCol);
    invalidateScrollCaches();
    b.accountStatus.add(aCol <= FGrid.getFixedLeftColsInMain() ? StatusBits({esas_cellTopLeft, esas_cellLeft})
                                                                : StatusBits({esas_cellTop, esas_cellBottomRight}));
  } else if (k == "cell_dim_ico" || k == "user_dim_ico") {
    // Two kinds of "no icon" are kept apart: empty text passes false, while "none" or "null"
    // passes an empty icon with true.
    const std::string spec = utf8LowerCase(trimmed);
    if (v.empty())
      cell->setCellDimIcoOverride("", false);
    else if (spec == "none" || spec == "null")
      cell->setCellDimIcoOverride("", true);
    else
      cell->setCellDimIcoOverride(v, true);
    invalidateScrollCaches();
    for (const TCellDimIco& ico : cell->cellDimIcoList)
      if (ico.showOnHover) FHasHoverDimIco.store(true);
  } else if (k == "background_color" || k == "font_color") {
    (k == "font_color" ? cell->fontColor : cell->backGroundColor) = v.empty() ? 0 : ParseColorText(v);
    // Set for an empty value as well, where the colour stored is 0.
    cell->setOnOff(kCellExplicitColors, true);
  } else if (k == "font_name") {
    cell->fontName = v.empty() ? "宋体" : v;
  } else if (k == "font_size") {
    cell->fontSize = float(numberOr(v, 12));
  } else if (k == "text_align") {
    // Only the low byte is kept, so 257 becomes 1; unreadable text gives 0.
    cell->textAlign = static_cast<TDomLayout>(numberOr(v, 0) & 0xFF);
  } else if (TVEKBorderStyle* side = borderSide(cell->border, k, "_width")) {
    side->Width = float(std::max(numberOr(v, 0), 0));
  } else if (TVEKBorderStyle* side = borderSide(cell->border, k, "_color")) {
    side->Color = v.empty() ? 0 : ParseColorText(v);
  } else if (TVEKBorderStyle* side = borderSide(cell->border, k, "_dash")) {
    // Numbers outside 0 to 5 are pulled to the nearer end before the cast, so 9 becomes 5.
    side->StrokeDash = static_cast<TVEKStrokeDash>(std::clamp(numberOr(v, 0), 0, 5));
  } else if (TVEKBorderStyle* side = borderSide(cell->border, k, "_double")) {
    // Double is one of the StrokeDash values, not a flag of its own. Switching it off therefore
    // returns to solid only if the side is double now; a dashed side keeps its dashes.
    if (trimmed == "1" || asciiSameText(trimmed, "true"))
      side->StrokeDash = xsdDouble;
    else if (side->StrokeDash == xsdDouble)
      side->StrokeDash = xsdSolid;
  } else if (k == "coo_warp") {
    cell->setOnOff(kCellWrap, v == "1");
  } else if (k == "bold" || k == "italic" || k == "underline" || k == "strikeout") {
    const int32_t mask = k == "bold" ? kCellBold : k == "italic" ? kCellItalic : k == "underline" ? kCellUnderline
                                                                                                 : kCellStrikeOut;
    // Only the exact text "1" switches these on; other text switches them off.
    cell->setOnOff(mask, v == "1");
  } else if (k == "merge" || k == "unmerge") {
    // "right,bottom", or "bottom" alone; missing or smaller values keep the cell's own.
    int32_t right = aCol, bottom = aRow;
    const size_t comma = trimmed.find(',');
    if (comma != std::string_view::npos) {
      // For the cell in row 2, column 3: "5,4" gives columns 3 to 5 and rows 2 to 4, "4" gives
      // column 3 and rows 2 to 4, and "1,1" is raised to the cell itself, which merges nothing.
      right = numberOr(trimmed.substr(0, comma), aCol);
      bottom = numberOr(trimmed.substr(comma + 1), aRow);
    } else if (!trimmed.empty()) {
      bottom = numberOr(trimmed, aRow);
    }
    right = std::max(right, aCol);
    bottom = std::max(bottom, aRow);
    if (FGrid.getColCountInMain() >= 1) right = std::min(right, FGrid.getColCountInMain());
    if (FGrid.getRowCountInMain() >= 1) bottom = std::min(bottom, FGrid.getRowCountInMain());
    TIntegerArea area;
    area.enable = true;
    area.left = aCol, area.top = aRow, area.right = right, area.bottom = bottom;
    // Unmerging works with a one-cell area too, but merging needs at least two cells.
    if (k == "unmerge")
      FGrid.unmergeCellsMeeting(area);
    else if (right > aCol || bottom > aRow)
      FGrid.mergeCell(area);
    b.accountStatus.add(getAreaAccountStatus(area) | kCellPanes);
    invalidateScrollCaches();
  }
  markCellDirty(aRow, aCol);
  // Patched after the branches above, so that the snapshot receives the finished change.
  FGrid.patchSnapshotCell(aRow, aCol);
  b.accountStatus.add(StatusBit(getCellPaneStatus(aRow, aCol)));
  const TIntegerArea sel = selectArea();
  // The refresh is needed only when the changed cell is the top left one of the selection.
  if (sel.enable && sel.top == aRow && sel.left == aCol) refreshTopToolButtonState();
}

void TExcel::setRowInfo(int32_t arow, const std::string& key, const std::string& value, const TSytleChangeLink* ec) {
  if (!ec) {
    if (key.empty() || disposed()) return;
    if (!scriptRunning()) {
      return postArgs(scm_setRowInfo, true, false, {arow}, {key, value});
    }
  }
  TLock g(*this);
  const int32_t row = ec ? ec->int32[0] : arow;
  const std::string k = ec ? ec->strArr[0] : key, v = ec ? ec->strArr[1] : value;
  // Each column is sent as a ready command, so setCellInfo applies it at once instead of queuing
  // it. That call takes the lock again while it is held here, so TLock must allow nesting.
  for (int32_t col = 1, cols = Cols(); col <= cols; ++col) {
    TSytleChangeLink one;
    one.mode = scm_setCellInfo;
    one.int32[0] = row;
    one.int32[1] = col;
    one.strArr[0] = k;
    one.strArr[1] = v;
    setCellInfo(0, 0, "", "", &one);
  }
  // Repaints are asked for only when a running script applied the row directly.
  if (!ec)
    for (int32_t col = 1, cols = Cols(); col <= cols; ++col) postCellRepaint(row, col);
}

// Read from the snapshot, not from the sheet being edited; 0 means there is no selection.
int32_t TExcel::getSelectFirstRowHeight() {
  const TIntegerArea sel = selectArea();
  return sel.enable ? FGrid.getSnapshotRowHeight(sel.top) : 0;
}

int32_t TExcel::getSelectFirstColWidth() {
  const TIntegerArea sel = selectArea();
  return sel.enable ? FGrid.getSnapshotColWidth(sel.left) : 0;
}

void TExcel::setSelectAreaRowHeight(int32_t h, const TSytleChangeLink* ec) {
  if (!ec) return postInts(scm_setSelectAreaRowHeight, false, {h});
  applySelectionSize(true, ec->int32[0]);
}

void TExcel::setSelectAreaColWidth(int32_t w, const TSytleChangeLink* ec) {
  if (!ec) return postInts(scm_setSelectAreaColWidth, false, {w});
  applySelectionSize(false, ec->int32[0]);
}

// Uses the selection as it is when the command is carried out, which may differ from the one at
// the time of the request. A size of 0 is accepted, a negative one is ignored.
void TExcel::applySelectionSize(bool rows, int32_t size) {
  TLock g(*this);
  const TIntegerArea sel = selectArea();
  if (size < 0 || !sel.enable) return;
  PTExcelStyleBase& b = FExcelStyle.b;
  if (rows) {
    for (int32_t r = sel.top; r <= sel.bottom; ++r) FGrid.setOneRowHeight(r, size);
    // esas_rowsChange is what makes the next accounting pass recompute the totals, the fixed
    // height and the visible rows.
    b.accountStatus.add(StatusBits({esas_indexTopLeft, esas_indexLeft, esas_rowsChange}) | kCellPanes);
    b.ScrollerV.FCacheValid = false;
  } else {
    for (int32_t c = sel.left; c <= sel.right; ++c) FGrid.setOneColWidth(c, size);
    b.accountStatus.add(StatusBits({esas_indexTopLeft, esas_indexTop, esas_colsChange}) | kCellPanes);
    b.ScrollerH.FCacheValid = false;
  }
}

void TExcel::setExcelReadOnly(bool v, const TSytleChangeLink* ec) {
  if (!ec) {
    // Stored at once so that readers see the new state before the queued command has run; the
    // command then stores it again together with the element's style.
    FReadOnly.store(v);
    TSytleChangeLink c = newCommand(scm_excelReadOnly, true, false);
    c.bool_[0] = v;
    return post(c);
  }
  TLock g(*this);
  v = ec->bool_[0];
  TDom* dom = g_domTree.findDomInTree(FDomID);
  if (!dom) return;
  FReadOnly.store(v);
  dom->drawStyle.readOnly = v;
  setExcelDomStyle("read-only", v ? "1" : "0");
}
