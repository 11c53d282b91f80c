// The toolbar model: the description text, the built-in buttons, group widths, the two
// display lists, the button lookups and the toolbar setters.
#include "sheet/grid/excel_toolbar.h"

#include <nlohmann/json.hpp>

#include "page/model/color.h"
#include "page/model/page_hooks.h"
#include "page/model/text_fit.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/rounding.h"
#include "runtime/strings.h"
#include "runtime/text_hash.h"
#include "sheet/grid/excel.h"

// The header declares both instantiations extern, so other sources rely on the members being
// emitted here; without these lines they may fail to link.
template class TVekArray<TTopToolButtonIco>;
template class TVekArray<TTopToolButtonGroup>;

// Both seams start empty and are tested before each call: no font source means an empty family
// list, no factory means no colour panel.
std::function<std::vector<std::string>()> g_excelFontFamilies;
std::function<std::unique_ptr<TExcelColorPanel>(int32_t x, int32_t y, int32_t w, int32_t h)> g_excelColorPanelFactory;

namespace {

// One row of the built-in table, in constant form; defaultTopToolButton copies it into a full
// button record and adds the drop-down entries, which have no column here.
struct TDefaultButton {
  const char* name;
  int32_t groupID;
  const char* ico;
  int32_t icosize;
  const char* text;
  const char* hint;
  TTopToolButtonStyle style;
  bool arrow;
  // 0 leaves the width to be measured from icon, caption and arrow; 60 makes topToolButtonWidth
  // return 70.
  int32_t fixedwidth;
  // Comma-separated IDs of the on/off set the button belongs to, itself included.
  const char* onffIds;
};

constexpr const char* kAlignH = "textalign_left,textalign_center,textalign_right";
constexpr const char* kAlignV = "textalign_top,textalign_v_center,textalign_bottom";

// Names must stay lower-case and unique: parseTopToolButtons lower-cases the text before the
// lookup, and the lookup takes the first equal row. Group numbers must be at least 1, or
// TopToolIcoButtonUpdate drops the button.
constexpr TDefaultButton kDefaultButtons[] = {
    {"fontsize", 31, "font_case", 14, "字号", "设置字体大小", ttbs_editcombobox, false, 60, ""},
    {"fontcolor", 31, "font", 14, "", "设置字体颜色", ttbs_color, true, 0, ""},
    {"cellcolor", 31, "paint_bucket", 14, "", "设置单元格背景颜色", ttbs_color, true, 0, ""},
    {"fontsizeadd", 31, "notfont_font_size_add", 12, "", "字号增加", ttbs_ico, false, 0, ""},
    {"fontsizesub", 31, "notfont_font_size_sub", 12, "", "字号减少", ttbs_ico, false, 0, ""},
    {"fontname", 31, "", 16, "宋体", "字体名称", ttbs_combobox, true, 190, ""},
    {"table", 21, "table", 16, "", "设置表格行列值以及行高列宽", ttbs_ico, true, 0, ""},
    {"border", 21, "excel_border_08", 14, "", "设置单元格边框样式", ttbs_ico, true, 0, ""},
    {"fixedcols", 21, "notfont_fixed_col", 14, "", "设置固定列", ttbs_ico, false, 0, ""},
    {"fixedrows", 21, "notfont_fixed_row", 14, "", "设置固定行", ttbs_ico, false, 0, ""},
    {"warp", 21, "excel_wordwarp", 16, "自动换行", "设置单元格换行模式", ttbs_ico, false, 0, ""},
    {"merger", 21, "compress_arrows_alt", 16, "合并表格", "合并或取消合并多个单元格", ttbs_ico, false, 0, ""},
    {"bold", 31, "", 16, "粗体", "文本粗体", ttbs_check, false, 0, ""},
    {"italic", 31, "", 16, "斜体", "文本斜体", ttbs_check, false, 0, ""},
    {"underline", 31, "", 16, "下划线", "文本下划线", ttbs_check, false, 0, ""},
    {"strikeout", 31, "", 16, "删除线", "文本删除线", ttbs_check, false, 0, ""},
    {"textalign_left", 30, "align_left", 16, "", "单元格文本左对齐", ttbs_ico_onoff, false, 0, kAlignH},
    {"textalign_center", 30, "align_center", 16, "", "单元格文本水平居中对齐", ttbs_ico_onoff, false, 0, kAlignH},
    {"textalign_right", 30, "align_right", 16, "", "单元格文本右对齐", ttbs_ico_onoff, false, 0, kAlignH},
    {"textalign_top", 30, "align_top", 16, "", "单元格文本顶对齐", ttbs_ico_onoff, false, 0, kAlignV},
    {"textalign_v_center", 30, "align_v_center", 16, "", "单元格文本垂直居中对齐", ttbs_ico_onoff, false, 0, kAlignV},
    {"textalign_bottom", 30, "align_bottom", 16, "", "单元格文本底对齐", ttbs_ico_onoff, false, 0, kAlignV},
    {"textalign", 31, "textalign_left", 12, "", "文本对齐", ttbs_ico, true, 0, ""},
    {"datatype", 21, "kerning", 14, "", "设置单元格数据样式", ttbs_ico, false, 0, ""},
};

// The field order differs from TTopToolButtonChild, where the icon comes before the text;
// children() does the reordering.
struct TDefaultChild {
  const char* id;
  const char* text;
  const char* ico;
};

// clickToolDownPopItem searches for these ids behind "_toptooldownpop_border_", so a renamed id
// needs the same change in its pattern list or in its "setborder" test.
constexpr TDefaultChild kBorderItems[] = {
    {"noborder", "无框线", "excel_border_01"},      {"allborder", "所有框线", "excel_border_08"},
    {"outborder", "外部框线", "excel_border_02"},   {"bottomborder", "下框线", "excel_border_04"},
    {"topborder", "上框线", "excel_border_06"},     {"leftborder", "左框线", "excel_border_07"},
    {"rightborder", "右框线", "excel_border_05"},   {"setborder", "框线设置...", "excel_border_08"},
};

// The id doubles as the layout word that clickToolDownPopItem passes to DomLayoutFromWord.
constexpr TDefaultChild kAlignItems[] = {
    {"topleft", "左上对齐", "textalign_topleft"},       {"top", "上居中", "textalign_top"},
    {"toptight", "右上对齐", "textalign_topright"},     {"left", "左对齐", "textalign_left"},
    {"center", "居中", "textalign_center"},             {"right", "右对齐", "textalign_right"},
    {"bottomleft", "左下对齐", "textalign_bottomleft"}, {"bottom", "下居中", "textalign_bottom"},
    {"bottomright", "右下对齐", "textalign_bottomright"},
};

// The array arrives as a bare pointer, so n has to be its true length; callers pass std::size of
// the same table.
std::vector<TTopToolButtonChild> children(const TDefaultChild* items, size_t n) {
  std::vector<TTopToolButtonChild> out;
  for (size_t i = 0; i < n; ++i) out.push_back({items[i].id, items[i].ico, 16, items[i].text, false, ""});
  return out;
}

// Entries without an icon, whose id and caption are the same text.
std::vector<TTopToolButtonChild> plainChildren(const std::vector<std::string>& texts) {
  std::vector<TTopToolButtonChild> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.push_back({t, "", 0, t, false, ""});
  return out;
}

// The test is needed because calling an empty std::function throws std::bad_function_call.
std::vector<std::string> fontFamilies() { return g_excelFontFamilies ? g_excelFontFamilies() : std::vector<std::string>(); }

// Returns the position of the name in the list, so each list must follow the declaration order of
// its enum. The prefix is added here and case is ignored: for sizes "Big" becomes "ttbs_Big" and
// gives 1, while "ttbs_big" becomes "ttbs_ttbs_big" and gives kToolEnumUnknown.
uint8_t enumByName(const std::string& value, std::initializer_list<const char*> names) {
  uint8_t i = 0;
  for (const char* n : names) {
    if (asciiSameText("ttbs_" + value, n)) return i;
    ++i;
  }
  return kToolEnumUnknown;
}


// Reads "key-value" parts separated by '#'. "fa-save#gid-2#txt-Save#arrow-1" gives icon "save",
// group 2, caption "Save" and an arrow. Unknown keys are ignored, a repeated key takes its last
// value, and a key left out keeps the default of the record.
TTopToolButtonIco customButton(const std::string& item) {
  TTopToolButtonIco b;
  for (const std::string& part : splitAtChar(item, '#')) {
    // Only the first dash separates, so a value may hold dashes itself: "id-a-b" gives the key
    // "id" and the value "a-b".
    const size_t dash = part.find('-');
    // A part without a dash gets an empty key, which matches none of the names below, so the part
    // has no effect.
    const std::string key = dash == std::string::npos ? std::string() : asciiLowerCase(TrimBlanks(part.substr(0, dash)));
    const std::string value = TrimmedText(dash == std::string::npos ? std::string_view(part) : std::string_view(part).substr(dash + 1));
    if (key == "fa") b.ico = value;
    else if (key == "gid") b.groupID = TextToInt32Def(value, 0);
    else if (key == "id") b.ID = value;
    else if (key == "txt") b.text = value;
    else if (key == "size") b.size = enumByName(value, {"ttbs_small", "ttbs_big"});
    else if (key == "hint") b.hint = value;
    else if (key == "js") b.js = value;
    else if (key == "buttonstyle")
      b.buttonstyle = enumByName(value, {"ttbs_ico", "ttbs_icocheck", "ttbs_editcombobox", "ttbs_combobox", "ttbs_check",
                                         "ttbs_ico_onoff", "ttbs_radio", "ttbs_color"});
    else if (key == "arrow") b.arrow = value == "1";
  }
  return b;
}

}  // namespace

// Split once, on the first call; the static lives until the program ends, so the returned
// reference stays valid.
const std::vector<std::string>& toolFontSizes() {
  static const std::vector<std::string> sizes = splitAtChar("8,9,10,11,12,14,16,18,20,22,24,28,32,36,42,48,54,60,70", ',');
  return sizes;
}

// The comparison is exact, so callers lower-case the name first. On false the button passed in is
// left untouched.
bool defaultTopToolButton(const std::string& name, TTopToolButtonIco& button) {
  for (const TDefaultButton& d : kDefaultButtons) {
    if (name != d.name) continue;
    // Drops whatever the record held before; the fields without a table column, such as value, js
    // and child, would otherwise survive from its earlier use.
    button.clear();
    button.groupID = d.groupID;
    button.ID = d.name;
    button.ico = d.ico;
    button.icosize = d.icosize;
    button.text = d.text;
    button.hint = d.hint;
    button.buttonstyle = d.style;
    button.arrow = d.arrow;
    button.fixedwidth = d.fixedwidth;
    button.onffIds = d.onffIds;
    // Four buttons carry drop-down entries. The font families are fetched anew for each copy, so a
    // source installed later is picked up by the next rebuild.
    if (name == "border") button.child = children(kBorderItems, std::size(kBorderItems));
    else if (name == "textalign") button.child = children(kAlignItems, std::size(kAlignItems));
    else if (name == "fontsize") button.child = plainChildren(toolFontSizes());
    else if (name == "fontname") button.child = plainChildren(fontFamilies());
    return true;
  }
  return false;
}

// "bold||FontSize|fa-x#gid-2#id-a" gives three buttons: bold and fontsize from the built-in table,
// then a custom one. Blank items are skipped.
std::vector<TTopToolButtonIco> parseTopToolButtons(const std::string& buttonstr) {
  std::vector<TTopToolButtonIco> out;
  for (const std::string& raw : splitAtChar(buttonstr, '|')) {
    const std::string item = TrimmedText(raw);
    if (item.empty()) continue;
    // The '#' alone marks a custom button; an item such as "id-a" without one is looked up as a
    // built-in name and skipped when there is none.
    if (item.find('#') != std::string::npos) {
      out.push_back(customButton(item));
      continue;
    }
    TTopToolButtonIco b;
    if (defaultTopToolButton(asciiLowerCase(item), b)) out.push_back(std::move(b));
  }
  return out;
}

// A fixed width wins over everything else. Otherwise the parts add up: "fontcolor" has an icon and
// an arrow but no caption, so 10 + 26 + 9 = 45; "textalign_left" has only its icon, so 36.
int32_t topToolButtonWidth(const TTopToolButtonIco& b) {
  if (b.fixedwidth >= 1) return 10 + b.fixedwidth;
  int32_t w = 10;
  // A check button needs this room even without an icon; having both still counts it once.
  if (b.styleValue() == ttbs_check || !b.ico.empty()) w += 26;
  // Only a caption to the right of the icon widens the button; the other layouts add nothing here.
  if (!b.text.empty() && (b.textLayout == dl_right || b.textLayout == dl_topRight || b.textLayout == dl_bottomRight)) {
    float tw = 0, th = 0;
    fitTextToWidth(b.text, 14, false, 999, tw, th, "宋体");
    w += RoundToInt32(tw);
  }
  if (b.arrow) w += 9;
  return w;
}

// Small buttons are spread over two rows, and the first row takes buttons until it reaches half of
// their summed width. Three of 36 sum to 108, half is 54, and the running width goes 36, 72 and
// stops, so the result is 72; one big button in the group makes it 132. An empty group gives 0.
int32_t TTopToolButtonGroup::accountWidth() {
  int32_t big = 0, sum = 0;
  std::vector<int32_t> small;
  for (int32_t i = 0; i < buttons.Count(); ++i) {
    TTopToolButtonIco b;
    // The list is not locked across this loop, so it may have become shorter since Count was read;
    // a failed read ends the sum.
    if (!buttons.TryGetItem(i, b)) break;
    if (b.sizeValue() == ttbs_big) {
      big += 60;
    } else {
      small.push_back(topToolButtonWidth(b));
      sum += small.back();
    }
  }
  const int32_t half = sum / 2;
  int32_t run = 0;
  for (int32_t w : small) {
    run += w;
    // Tested after adding, so the button that crosses the half belongs to the first row; a single
    // small button therefore counts in full.
    if (run >= half) break;
  }
  return big + run;
}

// The upper 32 bits are reinterpreted as signed, so an id may be negative.
int32_t fontNameHash(const std::string& name) {
  // The forward half of the 64-bit text hash is exactly this rotate-and-xor.
  return int32_t(uint32_t(uint64_t(getStrHash64(name)) >> 32));
}

std::string fontSizeListText(const std::vector<std::string>& sizes) {
  // Starting from an explicit array makes an empty input print as "[]" instead of "null".
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  // An entry reads {"id":8,"text":"8"}; a size that is not a number would get the id 0.
  for (const std::string& s : sizes) list.push_back({{"id", TextToInt32Def(s, 0)}, {"text", s}});
  return list.dump();
}

std::string fontNameListText(const std::vector<std::string>& families) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const std::string& f : families) list.push_back({{"id", fontNameHash(f)}, {"text", f}});
  // Installed family names may hold bytes that are not valid UTF-8. With the default handler dump
  // would throw on them; this one writes a replacement character instead.
  return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// ---- the grid's toolbar ----

void TExcel::resetToolButtons() {
  // Empties the button arrays of the groups before the list of groups itself.
  // TopToolIcoButtonUpdate calls this with the list lock held, which keeps lookups out until the
  // new groups are in place.
  for (int32_t i = 0; i < FToolButton.Count(); ++i) {
    FToolButton.GetItem(i).buttons.Clear();
    FToolButton.GetItem(i).buttons.Finalize();
  }
  FToolButton.Clear();
}

// Works in two steps, like the setters below: without ec the call only posts a command carrying
// its arguments and returns; with ec it does the work, reading the arguments from the command. The
// rebuild parses the text and sorts the buttons into groups in order of first appearance:
// "bold|table|italic" gives group 31 with bold and italic, then group 21 with table.
void TExcel::TopToolIcoButtonUpdate(const std::string& buttonstr, const TSytleChangeLink* ec) {
  if (!ec) return postArgs(scm_TopToolIcoButtonUpdate, false, false, {}, {buttonstr});
  // The grid lock is taken before the list lock; setTopToolButtonValue, when called under the grid
  // lock, follows the same order.
  TLock g(*this);
  const std::string text = ec->strArr[0];
  if (text == FExcelStyle.TopToolIcoButton) return;
  // Lookups on other threads scan under the array's lock; the rebuild holds it throughout,
  // so that they never read a group's buttons while a copy of the group changes them.
  TVekGuard lists(FToolButton);
  resetToolButtons();
  for (const TTopToolButtonIco& b : parseTopToolButtons(text)) {
    // The parser keeps such buttons, for example custom ones without a "gid" part; they are left
    // out here.
    if (b.groupID < 1) continue;
    int32_t index = -1;
    TTopToolButtonGroup group;
    for (int32_t i = 0; i < FToolButton.Count(); ++i) {
      // This is a copy, written back below. After a search without a hit it holds the last group
      // examined, so the branch for a new group has to assign it afresh.
      group = FToolButton.GetItem(i);
      if (group.GID == b.groupID) {
        index = i;
        break;
      }
    }
    if (index < 0) {
      group = FToolButton.AddEmpty();
      index = FToolButton.Count() - 1;
      group.GID = b.groupID;
      group.buttons.Initialize();
      group.buttons.SetExpandStep(16);
    }
    bool present = false;
    // Within a group the first button of an ID wins. Custom buttons without an "id" part share the
    // empty ID, so a group keeps only the first of them.
    for (int32_t j = 0; j < group.buttons.Count() && !present; ++j) present = group.buttons.GetItem(j).ID == b.ID;
    if (!present) group.buttons.Add(b);
    // Needed after an addition: changing the count separates the copy's array from the stored one,
    // and the new button would be lost.
    FToolButton.SetItem(index, group);
  }
  if (g_pageModelHooks.updateListItem) {
    g_pageModelHooks.updateListItem("excel_toolbutton_fontsize", fontSizeListText(toolFontSizes()), 0, "", "[text]", "");
    g_pageModelHooks.updateListItem("excel_toolbutton_fontname", fontNameListText(fontFamilies()), 0, "", "[text]", "");
  }
  // Nothing is measured here; the flag leaves that to the passes that read it.
  FExcelStyle.b.accountStatus.add(esas_toolBarIcoChange);
}

// On the applying call the value comes from the command, not from v.
void TExcel::setTopToolBarVisible(bool v, const TSytleChangeLink* ec) {
  if (!ec) {
    TSytleChangeLink c = newCommand(scm_setTopToolBarVisible, false, false);
    c.bool_[0] = v;
    return post(c);
  }
  TLock g(*this);
  FExcelStyle.b.showToolBar = ec->bool_[0];
}

void TExcel::setTopToolBarHeight(int32_t h, const TSytleChangeLink* ec) {
  if (!ec) {
    // Negative heights are dropped before posting. 0 goes through and selects the default height,
    // because a requested height below 1 counts as not set.
    if (h >= 0) postInts(scm_setTopToolBarHeight, false, {h});
    return;
  }
  TLock g(*this);
  FExcelStyle.b.HeightToolBarSocure = ec->int32[0];
  FExcelStyle.b.accountStatus.add(StatusBits({esas_size, esas_toolBarSize}));
}

void TExcel::setTopToolBarLines(int32_t h, const TSytleChangeLink* ec) {
  if (!ec) {
    // Negative counts are dropped here, so the applying half stores the number without a check.
    if (h >= 0) postInts(scm_setTopToolBarLines, false, {h});
    return;
  }
  TLock g(*this);
  FExcelStyle.b.UserSetTopToolLines = ec->int32[0];
  FExcelStyle.b.accountStatus.add(esas_toolBarIcoChange);
}

void TExcel::setShowCellFunction(bool b, const TSytleChangeLink* ec) {
  if (!ec) {
    TSytleChangeLink c = newCommand(scm_setShowCellFunction, false, false);
    c.bool_[0] = b;
    return post(c);
  }
  FNotShowCellFunction.store(ec->bool_[0]);
}

// Accepts a bare name or a region ID: "g1_toptool_Bold" is cut behind the marker and lower-cased
// to "bold". Returns a copy, so changing it does not alter the toolbar; an empty ID in the result
// means that no button was found.
TTopToolButtonIco TExcel::getTopToolButton(const std::string& id) {
  TTopToolButtonIco result;
  std::string name = id;
  const size_t at = name.find("_toptool_");
  // 9 is the length of the marker "_toptool_". The marker is searched before lower-casing, so it
  // must be spelled in lower case in the ID.
  if (at != std::string::npos) name = name.substr(at + 9);
  name = TrimmedText(asciiLowerCase(name));
  TVekGuard g(FToolButton);
  for (int32_t i = 0; i < FToolButton.Count(); ++i) {
    const int32_t n = FToolButton.GetItem(i).buttons.Count();
    for (int32_t j = 0; j < n; ++j) {
      TTopToolButtonIco b = FToolButton.GetItem(i).buttons.GetItem(j);
      if (b.ID == name) return b;
    }
  }
  return result;
}

// Takes the bare button name, without the region marker that getTopToolButton strips. The text
// argument counts only with setText, which lets callers update a value without wiping the caption.
// The search stops at the first button with that ID.
void TExcel::setTopToolButtonValue(const std::string& id, const std::string& value, const std::string& text,
                                   bool setText) {
  const std::string name = TrimmedText(asciiLowerCase(id));
  if (name.empty()) return;
  bool changed = false;
  {
    TVekGuard g(FToolButton);
    bool found = false;
    for (int32_t i = 0; i < FToolButton.Count() && !found; ++i) {
      TTopToolButtonGroup group = FToolButton.GetItem(i);
      for (int32_t j = 0; j < group.buttons.Count(); ++j) {
        TTopToolButtonIco b = group.buttons.GetItem(j);
        if (b.ID != name) continue;
        found = true;
        // Writing only on a difference keeps a refresh with the same cell state from raising the
        // flag and causing a needless layout.
        if (b.value != value || (setText && b.text != text)) {
          b.value = value;
          if (setText) b.text = text;
          // The group shares its button storage with the stored one: no write-back.
          group.buttons.SetItem(j, b);
          changed = true;
        }
        break;
      }
    }
  }
  if (changed) FExcelStyle.b.accountStatus.add(esas_toolBarIcoChange);
}

// Splits a layout into its column: 0 left, 1 centre, 2 right. Any value not listed, kNoLayout
// included, counts as left.
int32_t TExcel::layoutHorzPart(uint8_t layout) {
  switch (layout) {
    case dl_center: case dl_top: case dl_bottom: return 1;
    case dl_right: case dl_topRight: case dl_bottomRight: return 2;
    default: return 0;
  }
}

// The row of a layout: 0 top, 1 middle, 2 bottom. Any value not listed counts as middle.
int32_t TExcel::layoutVertPart(uint8_t layout) {
  switch (layout) {
    case dl_top: case dl_topLeft: case dl_topRight: return 0;
    case dl_bottom: case dl_bottomLeft: case dl_bottomRight: return 2;
    default: return 1;
  }
}

// The inverse of the two functions above, indexed by column and then row: (2, 0) gives
// dl_topRight. A part other than 0 or 2 is taken as 1, so the index stays inside the table.
TDomLayout TExcel::layoutFromParts(int32_t horz, int32_t vert) {
  static constexpr TDomLayout table[3][3] = {{dl_topLeft, dl_left, dl_bottomLeft},
                                             {dl_top, dl_center, dl_bottom},
                                             {dl_topRight, dl_right, dl_bottomRight}};
  const int32_t h = horz == 0 ? 0 : horz == 2 ? 2 : 1;
  const int32_t v = vert == 0 ? 0 : vert == 2 ? 2 : 1;
  return table[h][v];
}

// Copies the formatting of the selection's top-left cell into the button values, which the click
// handlers later use as their starting point. Does nothing without a selection, with the toolbar
// hidden, or when that cell does not exist.
void TExcel::refreshTopToolButtonState() {
  const TIntegerArea sel = selectArea();
  if (FDomID.empty() || !sel.enable || !FExcelStyle.b.showToolBar) return;
  TLock g(*this);
  // Selections count from 1 and this lookup from 0, hence the subtraction.
  const TCell* cell = FGrid.getCellInMain(sel.top - 1, sel.left - 1, false);
  if (!cell) return;
  const std::string size = std::to_string(RoundToInt32(cell->fontSize));
  setTopToolButtonValue("fontname", cell->fontName, "", false);
  // All three buttons need the size, because a click on the bigger or smaller button computes from
  // its own value and not from the "fontsize" one.
  for (const char* id : {"fontsize", "fontsizesub", "fontsizeadd"}) setTopToolButtonValue(id, size, "", false);
  setTopToolButtonValue("fontcolor", ColorToRGBAText(cell->fontColor), "", false);
  setTopToolButtonValue("cellcolor", ColorToRGBAText(cell->backGroundColor), "", false);
  // The value also decides what the next click does: "1" makes it unmerge, anything else merge.
  // The caption is changed along with it.
  if (FGrid.cellAreaIsMergeCellInMain(sel))
    setTopToolButtonValue("merger", "1", "取消合并", true);
  else
    setTopToolButtonValue("merger", "", "合并表格", true);
  const std::pair<const char*, int32_t> flags[] = {{"bold", 16}, {"italic", 32}, {"underline", 64}, {"strikeout", 128}};
  for (const auto& [id, bit] : flags) setTopToolButtonValue(id, cell->getOnOff(bit) ? "1" : "", "", false);
  // One layout drives two independent sets of three buttons: dl_topRight gives h = 2 and v = 0,
  // which switches on the right and top buttons and switches off the other four.
  const int32_t h = layoutHorzPart(cell->textAlign), v = layoutVertPart(cell->textAlign);
  const auto on = [](bool b) { return std::string(b ? "1" : ""); };
  setTopToolButtonValue("textalign_left", on(h == 0), "", false);
  setTopToolButtonValue("textalign_center", on(h == 1), "", false);
  setTopToolButtonValue("textalign_right", on(h == 2), "", false);
  setTopToolButtonValue("textalign_top", on(v == 0), "", false);
  setTopToolButtonValue("textalign_v_center", on(v == 1), "", false);
  setTopToolButtonValue("textalign_bottom", on(v == 2), "", false);
}
