/*
 * Reads an element's style texts into the typed records in its drawStyle that describe inputs,
 * buttons and list items. For an input, account_Input lays out the work area from left to right:
 * title, left icon, edit area, then the room for the right-hand icons, so each step relies on the
 * areas set before it. The helpers share state only through the element, so the order of their
 * calls matters. Wherever a hover colour differs from the normal one, mouseMoveNeedRepaint is
 * raised on the element; nothing here lowers it again.
 */
#include "page/model/control_styles.h"

#include <algorithm>
#include <string>

#include "page/model/color.h"
#include "page/model/font_ico.h"
#include "page/model/ico_style.h"
#include "page/model/layout_read.h"
#include "page/model/style_text.h"
#include "page/model/text_fit.h"
#include "runtime/cursor_names.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace {
// These floors also serve as defaults: a size that is not given is mostly read as 0 and then
// raised to its floor.
constexpr float kLeastFontSize = 8;
constexpr float kLeastIcoFontSize = 7;
constexpr float kLeastIconSize = 7;
constexpr int32_t kLeastRowHeight = 10;
constexpr float kLeastSerialEdit = 16;  // "d_sn_1": an edit area narrower than this ...
constexpr float kSerialEditWidth = 40;  // ... takes the last 40 pixels of the work area

// A range test that relies on the enumeration keeping dt_datetime, dt_date, dt_month and dt_time
// next to each other, in that order.
bool isDateType(TInputDataType t) { return t >= dt_datetime && t <= dt_time; }

// Reads the font keys that inputs share for the title and the placeholder ("title-color",
// "placeholder-colorover", ...); prefix is "title" or "placeholder".
void readControlFont(PTDom dom, const std::string& prefix, TDomStyleFont& font) {
  const TElementStyles styles(dom);
  font.name = styles.own(prefix + "-name");
  font.size = std::max(kLeastFontSize, styleFloat(styles.inherited(prefix + "-size", "0"), 0));
  // All three states start from the normal colour, so an element that names only that one looks
  // the same when hovered or pressed.
  font.color = font.color_over = font.color_down =
      ParseColorText(styles.inherited(prefix + "-color", "rgb(33,33,33)"));
  if (const std::string c = styles.own(prefix + "-colorover"); !c.empty()) {
    font.color_over = ParseColorText(c);
    // Only a real difference asks for repainting on mouse moves; a hover colour equal to the
    // normal one would redraw for nothing. The pressed colour below does not touch the flag.
    if (font.color_over != font.color) dom->mouseMoveNeedRepaint = true;
  }
  if (const std::string c = styles.own(prefix + "-colordown"); !c.empty()) font.color_down = ParseColorText(c);
  font.bold = flagOne(styles.own(prefix + "-bold"));
  font.italic = flagOne(styles.own(prefix + "-italic"));
  font.underline = flagOne(styles.own(prefix + "-underline"));
  font.strikeOut = flagOne(styles.own(prefix + "-strikeOut"));
  // A line height that is not given comes out as exactly 8. account_Input takes a title line
  // height of 8 or less to mean "use the measured text height".
  font.lineHeight = std::max(kLeastFontSize, styleFloat(styles.inherited(prefix + "-line-height", "0"), 0));
}

// Fits text into maxWidth with the font's size and weight in the default family.
std::string fitInto(const std::string& text, TDomStyleFont& font, float maxWidth) {
  // The measured extent is kept in the font because account_Input sizes an automatic title from
  // textWidth and textHeight.
  float w = 0, h = 0;
  std::string fitted = fitTextToWidth(text, font.size, font.bold, maxWidth, w, h);
  font.textWidth = w;
  font.textHeight = h;
  return fitted;
}

// Places the icon after the title, or at the left edge of the work area without one, so titleArea
// must be set before the call.
void readLeftIcon(PTDom dom, const TDomStyleArea& work, bool hasTitle) {
  const TElementStyles styles(dom);
  TInputStyle& in = dom->drawStyle.FInput;
  TDomIcoStyle& ico = in.leftIco;
  ico.name = styles.own("left-ico");
  // For an icon the font does not have, only the name is stored; size, colours and area keep what
  // leftIco.init() gave them in account_Input.
  if (!g_fontIco || !g_fontIco->Exists(ico.name)) return;
  ico.size = std::max(kLeastIconSize, styleFloat(styles.inherited("left-ico-size", "7"), 7));
  ico.color = ico.colorOver = ico.colorDown = ParseColorText(styles.inherited("left-ico-color", "rgb(33,33,33)"));
  if (const std::string c = styles.inherited("left-ico-colorover"); !c.empty()) {
    ico.colorOver = ParseColorText(c);
    if (ico.colorOver != ico.color) dom->mouseMoveNeedRepaint = true;
  }
  if (const std::string c = styles.inherited("left-ico-colordown"); !c.empty()) ico.colorDown = ParseColorText(c);
  ico.area.width = ico.size;
  ico.area.height = ico.size;
  if (const std::string v = styles.inherited("left-ico-width"); !v.empty())
    ico.area.width = std::max(styleFloat(v, 0), ico.size);
  // The icon's own size is the lower bound and the work height the upper one, and the upper one
  // wins. With size 16 and a work height of 30, "40" gives 30 and "10" gives 16.
  if (const std::string v = styles.inherited("left-ico-height"); !v.empty())
    ico.area.height = std::min(std::max(styleFloat(v, 0), ico.size), work.height);
  ico.area.left = hasTitle ? in.titleArea.left + in.titleArea.width : work.left;
  // Centres the icon vertically: top 10, work height 30 and icon height 16 give 10 + 14 / 2 = 17.
  ico.area.top = float(double(work.top) + (double(work.height) - ico.area.height) / 2);
}

// A right-hand icon of the input: shown flag, size and its three colours.
void readRightIcon(PTDom dom, const char* key, bool& shown, int32_t& size, TAlphaColor& color, TAlphaColor& over,
                   TAlphaColor& down) {
  // Size and colours are filled in even when the icon is not shown; account_Input checks the shown
  // flag before it reserves room.
  const TElementStyles styles(dom);
  const std::string k(key);
  shown = flagOne(styles.own(k));
  size = std::max(int32_t(kLeastIconSize), styleInt(styles.inherited(k + "-size"), 13));
  color = ParseColorText(styles.inherited(k + "-color", "rgb(150,150,150)"));
  // The hover default is the fixed grey, not the icon's own colour. A shown icon that sets only
  // "-color" to something else therefore changes when hovered and asks for repainting.
  over = ParseColorText(styles.inherited(k + "-overcolor", "rgb(150,150,150)"));
  if (shown && over != color) dom->mouseMoveNeedRepaint = true;
  down = ParseColorText(styles.inherited(k + "-downcolor", "rgb(150,150,150)"));
}

void readPicker(PTDom dom) {
  const TElementStyles styles(dom);
  TInputStyle& in = dom->drawStyle.FInput;
  in.picker_background_color = ParseColorText(styles.own("picker-background-color", "#FFF"));
  // Reset first, so that a border text which does not parse leaves the initial border rather than
  // one from an earlier reading.
  in.picker_border.init();
  const std::string border(TrimBlanks(styles.own("picker-border")));
  // No border text at all means a line of width 1 in #999 on all four sides; a text that parses is
  // likewise applied to every side.
  if (border.empty()) {
    TVEKBorderStyle side;
    side.Width = 1;
    side.Color = ParseColorText("#999");
    in.picker_border.left = in.picker_border.top = in.picker_border.right = in.picker_border.bottom = side;
  } else {
    TVEKBorderStyle side;
    if (parseBorderText(border, side))
      in.picker_border.left = in.picker_border.top = in.picker_border.right = in.picker_border.bottom = side;
  }
}

// Reads the look and the selection rules of the picker's items. It uses the element's data type
// and the edit area, so account_Input must have set both before.
void readItems(PTDom dom) {
  const TElementStyles styles(dom);
  TInputStyle& in = dom->drawStyle.FInput;
  const std::string itemBackground = styles.own("item-background-color", "rgb(255,255,255)");
  in.item_background_color = ParseColorText(itemBackground);
  in.item_background_color_over = ParseColorText(styles.own("item-background-color-over", "rgb(238,238,238)"));
  in.item_background_color_check = ParseColorText(styles.own("item-background-color-check", "rgb(22,183,119)"));
  // The pressed background falls back to the normal background's text, while the hover and checked
  // ones have fixed colours of their own.
  in.item_background_color_down = ParseColorText(styles.own("item-background-color-down", itemBackground));
  TDomStyleFont& font = in.item_font;
  font.name = styles.own("item-name");
  // Icon pickers may go down to size 7, other types only to 8.
  const float least = dom->base.FInputDataType == dt_ico ? kLeastIcoFontSize : kLeastFontSize;
  font.size = std::max(least, styleFloat(styles.inherited("item-size", "0"), 0));
  in.item_multiple = flagOneOrTrue(styles.own("item-multiple"));
  in.item_only_parent_value = flagOneOrTrue(styles.own("item-only-parent-value"));
  in.onlySelectLeaf = flagOneOrTrue(TrimBlanks(styles.own("only-select-leaf")));
  in.comboEmptyHide =
      dom->base.FInputDataType == dt_combobox && flagOneOrTrue(TrimBlanks(styles.own("combo-empty-hide")));
  in.allowNull = flagOneOrTrue(TrimBlanks(styles.own("allow-null")));
  font.color = font.color_over = font.color_down =
      ParseColorText(styles.inherited("item-color", "rgb(150,150,150)"));
  // Replaces the hover colour just set: without "item-colorover" it is the fixed dark grey,
  // whatever the item colour. The pressed colour does keep the item colour until its own key names
  // another.
  font.color_over = ParseColorText(styles.own("item-colorover", "rgb(51,51,51)"));
  if (const std::string c = styles.own("item-colordown"); !c.empty()) font.color_down = ParseColorText(c);
  font.color_check = ParseColorText(styles.own("item-colorcheck", "rgb(255,255,255)"));
  font.bold = flagOne(styles.own("item-bold"));
  font.italic = flagOne(styles.own("item-italic"));
  font.underline = flagOne(styles.own("item-underline"));
  font.strikeOut = flagOne(styles.own("item-strikeOut"));
  font.lineHeight = std::max(kLeastFontSize, styleFloat(styles.inherited("item-line-height", "0"), 0));
  in.item_height = styleFloat(styles.own("item-height", "25"), 0);
  const std::string itemWidth = styles.own("item-width");
  // Without "item-width" the items take the edit area's width as it stands at this point, before
  // account_Input takes off the room for the right-hand icons.
  in.item_width = itemWidth.empty() ? in.editArea.width : styleFloat(itemWidth, 0);
}

void readComboButton(PTDom dom) {
  const TElementStyles styles(dom);
  TInputStyle& in = dom->drawStyle.FInput;
  in.combobox_button_ico = styles.own("com-but-ico");
  in.combobox_button_size = styleInt(styles.own("com-but-size", "0"), 0);
  // 0 is "no colour" here, and it stays when none of the three keys is given.
  in.combobox_button_color = in.combobox_button_over_color = in.combobox_button_down_color = 0;
  if (const std::string c = styles.own("com-but-color"); !c.empty())
    in.combobox_button_color = in.combobox_button_over_color = in.combobox_button_down_color = ParseColorText(c);
  if (const std::string c = styles.own("com-but-over-color"); !c.empty()) {
    // The hover colour also becomes the pressed colour, unless "com-but-down-color" replaces it
    // below. With red as normal, blue as hover and no pressed colour, the button is blue when
    // pressed.
    in.combobox_button_over_color = in.combobox_button_down_color = ParseColorText(c);
    if (in.combobox_button_over_color != in.combobox_button_color) dom->mouseMoveNeedRepaint = true;
  }
  if (const std::string c = styles.own("com-but-down-color"); !c.empty())
    in.combobox_button_down_color = ParseColorText(c);
  in.combobox_button_align = layoutOrDefault(styles.own("com-but-aligh"), dl_bottomRight);
}

// The format used when "data-format" is blank. Types that are not dates or times get an empty
// text, so their format stays empty.
std::string defaultDateFormat(TInputDataType type) {
  switch (type) {
    case dt_datetime: return "YYYY-MM-DD HH:mm:ss";
    case dt_date: return "YYYY-MM-DD";
    case dt_month: return "YYYY-MM";
    case dt_time: return "HH:mm:ss";
    default: return {};
  }
}

// Writes out the final geometry, so it is called last in account_Input, after the edit area has
// been widened if that was needed.
void logSerialInput(PTDom dom) {
  const TDomStyle& st = dom->drawStyle;
  const TInputStyle& in = st.FInput;
  WriteLog("account_Input d_sn_1 titleW=" + FloatToText15(in.titleWidth) + " workW=" +
               FloatToText15(st.FWorkArea.width) + " editW=" + FloatToText15(in.editArea.width) +
               " outBorder=" + (in.titleOutBorder ? "True" : "False") +
               " dataType=" + std::to_string(int(dom->base.FInputDataType)) + " fmt=" + in.data_format + " show=" +
               FloatToText15(st.FShowArea.left) + "," + FloatToText15(st.FShowArea.top) + "x" +
               FloatToText15(st.FShowArea.width) + "x" + FloatToText15(st.FShowArea.height) +
               " borderB=" + FloatToText15(st.FBorder.bottom.Width) + " disp=" + st.FDisplay,
           "document_fill", 2);
}
}  // namespace

// Reads the "cbi-" styles for the rows of a list or of an input's drop-down. trackHover decides
// whether differing hover colours, here and on the row buttons, may raise mouseMoveNeedRepaint.
void accountListItemStyle(PTDom dom, bool trackHover) {
  const TElementStyles styles(dom);
  TListStyle& list = dom->drawStyle.FList;
  list.init();
  WriteLog("TDom.accountListStyle node:=self.FListItem;", "listitem", 2);
  // A box's drop-down takes its row height and text size from the box's own item styles when
  // no list style names them: else its rows drew 8 px text whatever the box asked for.
  const bool box = dom->base.LabelName == "input";
  const std::string boxRow = box ? styles.own("item-height") : std::string();
  const std::string boxText = box ? styles.own("item-size") : std::string();
  list.itemHeight =
      std::max(kLeastRowHeight, styleInt(styles.inherited("cbi-height", boxRow.empty() ? "25" : boxRow), 0));
  // The visible height is worked out from "cbi-height" before "cbi-line-height" replaces the row
  // height, so swapping the two steps would change it. With 30 and 20 and five items shown, the
  // list is 150 high and its rows are 20. Without a line height the rows stay at 30.
  list.AllShowItemHeight = list.itemHeight * list.showItemCount;
  list.itemHeight = styleInt(styles.inherited("cbi-line-height", std::to_string(list.itemHeight)), 0);

  // The plain background's text is the fallback for the hover, pressed and checked ones, so a list
  // that names only this colour shows no change and needs no hover repaint. The font colours below
  // follow the same pattern.
  const std::string background = styles.inherited("cbi-background-color", "#FFF");
  list.itemBackgroundColor = ParseColorText(background);
  const std::string over = styles.inherited("cbi-background-over-color", background);
  list.itemBackgroundOverColor = ParseColorText(over);
  if (trackHover && !over.empty() && list.itemBackgroundOverColor != list.itemBackgroundColor)
    dom->mouseMoveNeedRepaint = true;
  list.itemBackgroundDownColor = ParseColorText(styles.inherited("cbi-background-down-color", background));
  list.itemBackgroundCheckColor = ParseColorText(styles.inherited("cbi-background-check-color", background));

  const std::string fontColor = styles.inherited("cbi-font-color", "#333");
  list.itemFontColor = ParseColorText(fontColor);
  list.itemFontOverColor = ParseColorText(styles.inherited("cbi-font-over-color", fontColor));
  if (trackHover && list.itemFontOverColor != list.itemFontColor) dom->mouseMoveNeedRepaint = true;
  list.itemFontDownColor = ParseColorText(styles.inherited("cbi-font-down-color", fontColor));
  list.itemFontCheckColor = ParseColorText(styles.inherited("cbi-font-check-color", fontColor));
  list.itemFontSize =
      std::max(int32_t(kLeastFontSize), styleInt(styles.inherited("cbi-font-size", boxText.empty() ? "8" : boxText), 0));
  list.itemFontName = styles.inherited("cbi-font-name", "宋体");
  auto oneOrTrue = [](const std::string& v) { return v == "1" || v == "true"; };
  list.itemFontBold = oneOrTrue(styles.inherited("cbi-font-bold", "0"));
  list.itemFontItalic = oneOrTrue(styles.inherited("cbi-font-italic", "0"));
  list.itemFontUnderline = oneOrTrue(styles.inherited("cbi-font-underline", "0"));
  list.itemFontStrikeOut = oneOrTrue(styles.inherited("cbi-font-strikeout", "0"));
  list.itemCheckStatus = oneOrTrue(styles.inherited("cbi-show-checkstatus", "0"));
  const std::string leaf(TrimBlanks(styles.own("only-select-leaf")));
  // A missing key counts as on, unlike the "cbi-" flags above, which default to "0".
  list.onlySelectLeaf = leaf.empty() || leaf == "1" || asciiLowerCase(leaf) == "true";
  // A box's rows keep clear of the list's border, where their first glyph was cut.
  list.itemPadding = std::max(0, styleInt(styles.inherited("cbi-padding", box ? "6" : ""), 0));
  list.lefticoSize = std::max(int32_t(kLeastIconSize), styleInt(styles.inherited("cbi-leftico-size", "7"), 0));
  list.excepandIcoSize =
      std::max(int32_t(kLeastIconSize), styleInt(styles.inherited("cbi-excepandico-size", "7"), 0));
  list.excepandIcoCursor = cursorNameToValue(styles.inherited("cbi-excepandico-cursor"));
  list.excepandIcoLayout = layoutOrDefault(styles.inherited("cbi-excepand-ico-layout"), dl_left);

  std::string buttons = styles.own("cbi-item-button");
  // Three spellings of the key are accepted; the first that holds a text wins.
  if (buttons.empty()) buttons = styles.own("cbi-itembutton");
  if (buttons.empty()) buttons = styles.own("cbi_item_button");
  list.itemButtons = parseCellDimIcoList(buttons);
  if (trackHover)
    for (const TCellDimIco& b : list.itemButtons)
      if (b.ico.colorOver != b.ico.color) dom->mouseMoveNeedRepaint = true;
}

void accountButtonStyle(PTDom dom) {
  const TElementStyles styles(dom);
  TButtonStyle& button = dom->drawStyle.FButton;
  button.init();
  button.ico.name = styles.own("b-ico");
  // Size and alignment are read only for a named icon; otherwise they keep the values from init().
  if (!button.ico.name.empty()) {
    button.ico.size = std::max(kLeastIconSize, float(styleInt(styles.inherited("b-ico-size"), 0)));
    button.ico.layout = layoutOrDefault(styles.inherited("b-ico-align"), dl_left);
  }
  // The caption is the element's input value, not a style.
  button.text = dom->base.FInputValue;
  button.cooltime = std::max(0, styleInt(styles.inherited("cool-time"), 0));
  auto oneOrTrue = [&](const char* key) {
    // Trimmed and lower-cased before the comparison, so " True " counts as on.
    const std::string v = trimLower(styles.own(key));
    return v == "1" || v == "true";
  };
  button.disabled = oneOrTrue("disabled");
  button.showLoadding = oneOrTrue("showLoadding");
  // Every reading of the styles puts the button back into its idle state.
  button.loadding = false;
}

void accountInputVerify(PTDom dom) {
  dom->drawStyle.FInput.verify = ownStyle(dom, "verify");
  dom->drawStyle.FInput.fieldName = ownStyle(dom, "field-name");
}

// Works out the whole input from its styles. FWorkArea must already be computed, as every area
// here is cut from it.
void account_Input(PTDom dom) {
  const TElementStyles styles(dom);
  TDomStyle& st = dom->drawStyle;
  TInputStyle& in = st.FInput;
  const TDomStyleArea& work = st.FWorkArea;
  // Cleared before anything is read, because readLeftIcon may return without setting an area and
  // its width is still added to the left room below.
  in.titleArea.init();
  in.editArea.init();
  in.leftIco.init();

  in.titleWidth = std::max(0.0f, styleFloat(styles.own("title-width"), 0));
  in.titleLayout = layoutOrDefault(trimLower(styles.own("title-layout")), dl_left);
  in.title = styles.own("title");
  readControlFont(dom, "title", in.titlefont);
  in.titleOutBorder = flagOne(styles.own("title-out-border"));
  const bool hasTitle = !in.title.empty();
  if (hasTitle) {
    in.title = fitInto(in.title, in.titlefont, in.titleWidth > 0 ? in.titleWidth : work.width);
    // A title width of 0 means "as wide as the text": the title is fitted to the whole work width
    // and its measured width is taken. A title measuring 48 gives a title area 48 wide.
    if (in.titleWidth == 0) in.titleWidth = in.titlefont.textWidth;
    if (in.titlefont.lineHeight <= kLeastFontSize) in.titlefont.lineHeight = in.titlefont.textHeight;
  }
  in.titleArea.left = work.left;
  in.titleArea.top = work.top;
  in.titleArea.width = in.titleWidth;
  in.titleArea.height = work.height;

  readLeftIcon(dom, work, hasTitle);
  readRightIcon(dom, "clear-ico", in.showClearIco, in.ClearIcoSize, in.ClearIcoColor, in.ClearIcoOverColor,
                in.ClearIcoDownColor);
  readRightIcon(dom, "data-ico", in.showDataIco, in.DataIcoSize, in.DataIcoColor, in.DataIcoOverColor,
                in.DataIcoDownColor);

  // Room is kept for the title area only if there is a title text. With a work area at 10 and 300
  // wide, a title of 80 and an icon of 20 leave an edit area at 110 that is 200 wide.
  const float leftRoom = (hasTitle ? in.titleArea.width : 0) + in.leftIco.area.width;
  in.editArea.left = work.left + leftRoom;
  in.editArea.top = work.top;
  in.editArea.width = work.width - leftRoom;
  in.editArea.height = work.height;

  in.placeholder = styles.own("placeholder");
  readControlFont(dom, "placeholder", in.placeholderFont);
  in.placeholder = fitInto(in.placeholder, in.placeholderFont, in.editArea.width);

  in.itemOnlySelect = flagOne(styles.own("item-only-select"));
  const std::string dataType = styles.own("data-type");
  TInputDataType type = dt_text;
  // A type name that is not known is treated as plain text rather than refused.
  if (!InputDataTypeFromWord(dataType.empty() ? "text" : dataType, type)) type = dt_text;
  // Stored before readItems runs, which picks its smallest font size and the combobox-only flag by
  // this type.
  dom->base.FInputDataType = type;
  in.clickClosePick = flagOne(styles.own("click-close-picker"));
  in.itemCursor = cursorNameToValue(styles.own("item-cursor"));
  in.file_filter = styles.own("file-filter");
  in.file_type = trimLower(styles.own("file-type"));
  readPicker(dom);
  readItems(dom);
  readComboButton(dom);
  in.data_format = std::string(TrimBlanks(styles.inherited("data-format")));
  if (in.data_format.empty()) in.data_format = defaultDateFormat(type);
  in.item_format = styles.own("item-format");
  in.password_char = styles.own("password-char", "●");

  // A null date is initialised and stays null only if null is allowed and the element has no input
  // value; otherwise the box starts from the value init() gives. A date that is already set is
  // left alone. This needs allowNull from readItems.
  if (isDateType(type) && dom->FInputDateValue.isNull) {
    dom->FInputDateValue.init();
    dom->FInputDateValue.isNull = in.allowNull && dom->base.FInputValue.empty();
  }

  float rightRoom = 0;
  if (in.showClearIco) rightRoom += float(in.ClearIcoSize);
  if (in.showDataIco) rightRoom += float(in.DataIcoSize);
  for (const TDomIcoStyle& ico : in.otherIco) rightRoom += ico.size;
  // The right-hand icons are taken off the edit area's width and its left edge stays. Two shown
  // icons of 13 turn a width of 200 into 174; the width stops at 0 when the icons need more than
  // there is.
  if (rightRoom > 0) in.editArea.width = std::max(0.0f, in.editArea.width - rightRoom);

  const bool serial = asciiSameText(dom->base.ID, "d_sn_1");
  if (serial && in.editArea.width < kLeastSerialEdit) {
    // The widened edit area is measured from the right edge of the work area and may lie over the
    // title or icons. With a work area at 10 and 100 wide, it moves to 10 + 100 - 40 = 70. A work
    // area of 40 or less is used whole, and one without width changes nothing.
    if (work.width > kSerialEditWidth) {
      in.editArea.left = work.left + work.width - kSerialEditWidth;
      in.editArea.width = kSerialEditWidth;
    } else if (work.width > 0) {
      in.editArea.left = work.left;
      in.editArea.width = work.width;
    }
  }
  if (serial) logSerialInput(dom);
}
