// Control styles (list rows, buttons, inputs) and paint styles (stacking, loading, font,
// hover colours, tips, borders, radii, frame rates) as the layout reads them.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "page/model/color.h"
#include "page/model/control_styles.h"
#include "page/model/font_ico.h"
#include "page/model/layout_read.h"
#include "page/model/layout_fixture.h"
#include "page/model/paint_styles.h"
#include "runtime/cursor_names.h"
#include "runtime/datetime.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace {

// kWhite and kDark are the list row's default background and font colours; kRedStyle is what the
// style text #f00 parses to.
constexpr TAlphaColor kWhite = 0xFFFFFFFFu, kDark = 0xFF333333u, kRedStyle = 0xFFFF0000u;

// Adds the icon table and a fixed clock to the layout fixture. The base is set up first and torn
// down last, so both additions live entirely within its lifetime.
class ControlStylesTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    InitFontIco();
    // Date inputs without a value are filled from the current time, so the clock must stand still
    // for the year 2025 to be expected below.
    SetNowForTest([] { return EncodeDateTime(2025, 2, 14, 10, 20, 30); });
  }
  void TearDown() override {
    SetNowForTest({});
    FinalizeFontIco();
    LayoutTest::TearDown();
  }
  // An input laid out in a work area of 300 x 30 at (10, 20).
  PTDom input(const std::string& id, TStyles styles, float workWidth = 300) {
    PTDom d = el(id, "input", nullptr, styles);
    // The work area is written directly because these tests call account_Input without a layout
    // pass before it.
    d->drawStyle.FWorkArea = {10, 20, workWidth, 30, 0, 0};
    return d;
  }
  int FCount = 0;
  // Gives e1, e2 and so on, so that the cases of one test do not share an id. GoogleTest builds a
  // new fixture object for each test, so the count starts again there.
  std::string next() { return "e" + std::to_string(++FCount); }
};

TEST_F(ControlStylesTest, ListRowDefaults) {
  PTDom list = el("l", "list", nullptr);
  // A leftover value shows that the call resets the style and does not just fill in what is
  // missing.
  list->drawStyle.FList.itemPadding = 9;
  accountListItemStyle(list, true);
  const TListStyle& s = list->drawStyle.FList;
  EXPECT_EQ(s.itemHeight, 25);
  EXPECT_EQ(s.itemLineHeight, 0);
  EXPECT_EQ(s.itemBackgroundColor, kWhite);
  EXPECT_EQ(s.itemBackgroundOverColor, kWhite);
  EXPECT_EQ(s.itemBackgroundCheckColor, kWhite);
  EXPECT_EQ(s.itemFontColor, kDark);
  EXPECT_EQ(s.itemFontCheckColor, kDark);
  EXPECT_EQ(s.itemFontSize, 8);
  EXPECT_EQ(s.itemFontName, "宋体");
  EXPECT_TRUE(s.onlySelectLeaf);
  EXPECT_EQ(s.lefticoSize, 7);
  EXPECT_EQ(s.excepandIcoSize, 7);
  EXPECT_EQ(s.excepandIcoLayout, dl_left);
  EXPECT_EQ(s.itemPadding, 0);
  EXPECT_TRUE(s.itemButtons.empty());
  EXPECT_FALSE(list->mouseMoveNeedRepaint);
  // Accounting one list must log this line exactly once.
  EXPECT_EQ(lines("listitem"), (std::vector<std::string>{"TDom.accountListStyle node:=self.FListItem;"}));
}

TEST_F(ControlStylesTest, ListRowKeys) {
  using TCheck = std::function<bool(const TListStyle&)>;
  // The generic lambdas in the table are converted to TCheck, which fixes their parameter as a
  // const TListStyle and lets each case test several fields at once.
  struct Case {
    const char* name;
    TStyles styles;
    TCheck check;
  };
  // The flags differ in strictness: the font flags want exactly 1 or true, so TRUE leaves
  // underline off. Small sizes are raised, a row height of 5 to 10 and an icon size of 3 to 7, but
  // a line height of 3 goes through unchanged and becomes the row height.
  const Case cases[] = {
      {"a row height has a minimum", {{"cbi-height", "5"}}, [](auto& s) { return s.itemHeight == 10; }},
      {"the line height replaces the row height", {{"cbi-height", "30"}, {"cbi-line-height", "18"}},
       [](auto& s) { return s.itemHeight == 18 && s.itemLineHeight == 0; }},
      {"the line height has no minimum", {{"cbi-line-height", "3"}}, [](auto& s) { return s.itemHeight == 3; }},
      {"font size", {{"cbi-font-size", "6"}}, [](auto& s) { return s.itemFontSize == 8; }},
      {"flags take 1 or true", {{"cbi-font-bold", "true"}, {"cbi-font-italic", "1"}, {"cbi-font-underline", "TRUE"}},
       [](auto& s) { return s.itemFontBold && s.itemFontItalic && !s.itemFontUnderline; }},
      {"only-select-leaf", {{"only-select-leaf", " True "}}, [](auto& s) { return s.onlySelectLeaf; }},
      {"only-select-leaf off", {{"only-select-leaf", "0"}}, [](auto& s) { return !s.onlySelectLeaf; }},
      {"padding", {{"cbi-padding", "-3"}}, [](auto& s) { return s.itemPadding == 0; }},
      {"icon sizes", {{"cbi-leftico-size", "3"}, {"cbi-excepandico-size", "12"}},
       [](auto& s) { return s.lefticoSize == 7 && s.excepandIcoSize == 12; }},
      {"expand icon layout", {{"cbi-excepand-ico-layout", "Right"}},
       [](auto& s) { return s.excepandIcoLayout == dl_right; }},
      {"an unknown layout reads as the empty text", {{"cbi-excepand-ico-layout", "sideways"}},
       [](auto& s) { return s.excepandIcoLayout == dl_left; }},
      {"expand icon cursor", {{"cbi-excepandico-cursor", "pointer"}},
       [](auto& s) { return s.excepandIcoCursor == cursorNameToValue("pointer") && s.excepandIcoCursor != 0; }},
      {"colours follow the background and font texts", {{"cbi-background-color", "#f00"}, {"cbi-font-color", "#f00"}},
       [](auto& s) {
         // A state colour without a key of its own takes the plain colour: background for down and
         // check, font for over and down.
         return s.itemBackgroundDownColor == kRedStyle && s.itemBackgroundCheckColor == kRedStyle &&
                s.itemFontOverColor == kRedStyle && s.itemFontDownColor == kRedStyle;
       }},
      {"item buttons, the second key", {{"cbi-itembutton", "fa-edit size-12"}},
       [](auto& s) { return s.itemButtons.size() == 1 && s.itemButtons[0].ico.name == "edit"; }},
  };
  for (const Case& c : cases) {
    PTDom d = el(next(), "list", nullptr, c.styles);
    accountListItemStyle(d, true);
    EXPECT_TRUE(c.check(d->drawStyle.FList)) << c.name;
  }
}

// A list needs repainting on mouse moves when something in its rows looks different under the
// mouse. The same cbi keys on an input must not set the flag.
TEST_F(ControlStylesTest, HoverColoursOfListsAndInputs) {
  struct Case {
    const char* name;
    TStyles styles;
    bool list, input;
  };
  // The comparison is between parsed colours, not texts: #eee and #EEE are both 0xFFEEEEEE, so
  // they make no hover effect. A lone over colour is compared with the default background, which
  // is white.
  const Case cases[] = {
      {"over colour equal to the background", {{"cbi-background-color", "#eee"}, {"cbi-background-over-color", "#EEE"}},
       false, false},
      {"a different over colour", {{"cbi-background-over-color", "#eee"}}, true, false},
      {"a different font over colour", {{"cbi-font-over-color", "#f00"}}, true, false},
      {"an item button with a hover colour", {{"cbi-item-button", "fa-edit color-#111 overcolor-#222"}}, true, false},
  };
  for (const Case& c : cases) {
    PTDom list = el(next(), "list", nullptr, c.styles);
    // Both nodes get a size because this test goes through layout() and does not call the
    // accounting functions directly.
    list->addCurStyle("width", "100");
    list->addCurStyle("height", "40");
    PTDom in = el(next(), "input", nullptr, c.styles);
    in->addCurStyle("width", "100");
    in->addCurStyle("height", "40");
    layout(list);
    layout(in);
    EXPECT_EQ(list->mouseMoveNeedRepaint, c.list) << c.name;
    EXPECT_EQ(in->mouseMoveNeedRepaint, c.input) << c.name;
  }
}

TEST_F(ControlStylesTest, Buttons) {
  // An icon size without an icon has no effect, so 30 is ignored and the icon record keeps its
  // defaults. The cool time does not depend on the icon.
  PTDom plain = el("plain", "button", nullptr, {{"b-ico-size", "30"}, {"cool-time", "300"}});
  plain->base.FInputValue = "确定";
  accountButtonStyle(plain);
  const TButtonStyle& p = plain->drawStyle.FButton;
  EXPECT_EQ(p.ico.size, 7) << "no icon: the reset record";
  EXPECT_EQ(p.ico.layout, dl_left);
  EXPECT_EQ(p.ico.color, TDomIcoStyle().color);
  EXPECT_EQ(p.text, "确定");
  EXPECT_EQ(p.cooltime, 300);

  // The icon button has no size or alignment of its own. Center comes from the parent whatever its
  // case, and the parent's size of 3 still ends as 7.
  PTDom parent = el("bar", "div", nullptr, {{"b-ico-size", "3"}, {"b-ico-align", "Center"}});
  PTDom icon = el("icon", "button", parent, {{"b-ico", "save"}, {"cool-time", "-5"}, {"disabled", " TRUE "},
                                             {"showLoadding", "1"}});
  accountButtonStyle(icon);
  const TButtonStyle& b = icon->drawStyle.FButton;
  EXPECT_EQ(b.ico.name, "save");
  EXPECT_EQ(b.ico.size, 7);
  EXPECT_EQ(b.ico.layout, dl_center) << "inherited alignment";
  EXPECT_EQ(b.cooltime, 0);
  EXPECT_TRUE(b.disabled);
  EXPECT_TRUE(b.showLoadding);
  // Asking for the loading display does not start it; the two flags are separate.
  EXPECT_FALSE(b.loadding);

  PTDom odd = el("odd", "button", nullptr, {{"b-ico", "save"}, {"b-ico-align", "sideways"}});
  accountButtonStyle(odd);
  EXPECT_EQ(odd->drawStyle.FButton.ico.layout, dl_left);
}

TEST_F(ControlStylesTest, InputAreas) {
  // Size 8: a CJK character is 8 wide, so "名称" measures 16 and is reported 18 wide.
  PTDom titled = input("t", {{"title", "名称"}});
  account_Input(titled);
  const TInputStyle& t = titled->drawStyle.FInput;
  EXPECT_EQ(t.titleWidth, 18);
  EXPECT_EQ(view(t.titleArea), (TAreaView{10, 20, 18, 30}));
  // The edit area starts where the title ends, 10 + 18 = 28, and keeps the rest of the width, 300
  // - 18 = 282.
  EXPECT_EQ(view(t.editArea), (TAreaView{28, 20, 282, 30}));
  EXPECT_EQ(t.titlefont.textHeight, 10);
  EXPECT_EQ(t.titlefont.lineHeight, 10) << "a line height of 8 or less becomes the text's height";

  // An explicit title width replaces the measured 18. The clear icon takes its room from the right
  // end of the edit area, the left icon from its start.
  PTDom rich = input("f", {{"title", "名称"},
                           {"title-width", "80"},
                           {"left-ico", "address_book"},
                           {"left-ico-size", "14"},
                           {"clear-ico", "1"},
                           {"clear-ico-size", "13"},
                           {"title-layout", "top"}});
  account_Input(rich);
  const TInputStyle& f = rich->drawStyle.FInput;
  EXPECT_EQ(f.titleLayout, dl_top);
  EXPECT_EQ(view(f.titleArea), (TAreaView{10, 20, 80, 30}));
  // The icon follows the title, 10 + 80 = 90, and is centred in the height: 20 + (30 - 14) / 2 =
  // 28.
  EXPECT_EQ(view(f.leftIco.area), (TAreaView{90, 28, 14, 14}));
  EXPECT_EQ(view(f.editArea), (TAreaView{10 + 94, 20, 300 - 94 - 13, 30}));

  // Separate width and height keys size the left icon here. The height of 100 is cut to the work
  // area's 30, so the icon starts at the top edge, 20.
  PTDom sized = input("s", {{"left-ico", "address_book"}, {"left-ico-width", "20"}, {"left-ico-height", "100"},
                            {"data-ico", "1"}, {"data-ico-size", "3"}});
  account_Input(sized);
  const TInputStyle& s = sized->drawStyle.FInput;
  EXPECT_EQ(view(s.leftIco.area), (TAreaView{10, 20, 20, 30}));
  EXPECT_EQ(view(s.editArea), (TAreaView{30, 20, 300 - 20 - 7, 30})) << "no title; the data icon at least 7";

  // An icon name that is not found takes no room even with a size given, so the edit area keeps
  // the full 300.
  PTDom unknownIcon = input("u", {{"left-ico", "no_such_icon"}, {"left-ico-size", "14"}, {"title-layout", "sideways"}});
  account_Input(unknownIcon);
  EXPECT_EQ(unknownIcon->drawStyle.FInput.titleLayout, dl_left) << "an unknown layout reads as the empty text";
  EXPECT_EQ(unknownIcon->drawStyle.FInput.leftIco.area.width, 0);
  EXPECT_EQ(view(unknownIcon->drawStyle.FInput.editArea), (TAreaView{10, 20, 300, 30}));

  // Half of size 8 is 4, which leaves 16 of the title's 20: four Latin letters of 4 each. The edit
  // area gets 40 - 20 = 20, where two CJK characters (16) fit and three (24) do not.
  PTDom cut = input("c", {{"title", "abcdefghij"}, {"title-width", "20"}, {"placeholder", "请输入名称"}}, 40);
  account_Input(cut);
  EXPECT_EQ(cut->drawStyle.FInput.title, "abcd") << "the longest prefix keeping half a size clear of 20";
  EXPECT_EQ(cut->drawStyle.FInput.titleWidth, 20);
  EXPECT_EQ(cut->drawStyle.FInput.placeholder, "请输") << "fitted into the edit area's 20";
  EXPECT_EQ(cut->drawStyle.FInput.placeholderFont.textWidth, 24);
}

TEST_F(ControlStylesTest, InputKindsAndPicker) {
  struct Case {
    const char* name;
    TStyles styles;
    TInputDataType type;
    const char* format;
  };
  // Type names ignore case. A date kind without a format gets the usual one for its kind, a given
  // format is trimmed and kept, and a text that names no type falls back to dt_text with an empty
  // format.
  const Case cases[] = {
      {"no type", {}, dt_text, ""},
      {"a date without a format", {{"data-type", "date"}}, dt_date, "YYYY-MM-DD"},
      {"date and time", {{"data-type", "DateTime"}}, dt_datetime, "YYYY-MM-DD HH:mm:ss"},
      {"month", {{"data-type", "month"}}, dt_month, "YYYY-MM"},
      {"time", {{"data-type", "time"}}, dt_time, "HH:mm:ss"},
      {"an own format", {{"data-type", "date"}, {"data-format", " YYYY/MM "}}, dt_date, "YYYY/MM"},
      {"integer", {{"data-type", "integer"}}, dt_Integer, ""},
      {"an unknown type gets no date format", {{"data-type", "calendar"}}, dt_text, ""},
      {"a marker is no type", {{"data-type", "___max"}}, dt_text, ""},
  };
  for (const Case& c : cases) {
    PTDom d = input(next(), c.styles);
    account_Input(d);
    EXPECT_EQ(d->base.FInputDataType, c.type) << c.name;
    EXPECT_EQ(d->drawStyle.FInput.data_format, c.format) << c.name;
  }

  struct Border {
    const char* text;
    float width;
    TVEKStrokeDash dash;
    TAlphaColor color;
  };
  // A null text stands for an absent key, which gives the grey default. A text with two pieces is
  // different: it leaves the border at width 0 and colour 0, not at that default.
  const Border borders[] = {
      {nullptr, 1, xsdSolid, 0xFF999999u},
      {"2 dash #f00", 2, xsdDash, kRedStyle},
      {"2  DASH  #f00", 2, xsdDash, kRedStyle},
      {"2 dash", 0, xsdSolid, 0},
      {"1 custom #f00", 1, xsdSolid, kRedStyle},
  };
  for (const Border& b : borders) {
    PTDom d = b.text ? input(next(), {{"picker-border", b.text}}) : input(next(), {});
    account_Input(d);
    const TVEKBorder& p = d->drawStyle.FInput.picker_border;
    // One picker text sets all four sides alike, so each side is compared with the same values.
    for (const TVEKBorderStyle* side : {&p.left, &p.top, &p.right, &p.bottom}) {
      EXPECT_EQ(side->Width, b.width) << (b.text ? b.text : "absent");
      EXPECT_EQ(side->StrokeDash, b.dash) << (b.text ? b.text : "absent");
      EXPECT_EQ(side->Color, b.color) << (b.text ? b.text : "absent");
    }
  }
}

TEST_F(ControlStylesTest, InputItemsAndButtons) {
  // Many of these keys depend on another key. The type decides the smallest item size and whether
  // combo-empty-hide counts, and the clear icon's hover colour matters only while that icon is
  // shown.
  PTDom d = input("i", {{"data-type", "ico"},
                        {"item-size", "5"},
                        {"item-multiple", "TRUE"},
                        {"only-select-leaf", " 1 "},
                        {"combo-empty-hide", "1"},
                        {"allow-null", "true"},
                        {"item-background-color", "#f00"},
                        {"com-but-color", "#f00"},
                        {"com-but-aligh", "weird"},
                        {"clear-ico-overcolor", "#000"}});
  account_Input(d);
  const TInputStyle& in = d->drawStyle.FInput;
  // The smallest item size is 7 for the ico type, while the same item-size of 5 gives 8 for the
  // combobox below.
  EXPECT_EQ(in.item_font.size, 7);
  EXPECT_TRUE(in.item_multiple);
  EXPECT_TRUE(in.onlySelectLeaf);
  EXPECT_FALSE(in.comboEmptyHide) << "only comboboxes hide when empty";
  EXPECT_TRUE(in.allowNull);
  // The item background fills the down colour, but the over colour has its own default and does
  // not follow it.
  EXPECT_EQ(in.item_background_color_down, kRedStyle);
  EXPECT_EQ(in.item_background_color_over, 0xFFEEEEEEu);
  EXPECT_EQ(in.item_font.color, 0xFF969696u);
  EXPECT_EQ(in.item_font.color_over, kDark);
  EXPECT_EQ(in.item_width, 300) << "the edit area's width";
  EXPECT_EQ(in.item_height, 25);
  EXPECT_EQ(in.combobox_button_over_color, kRedStyle);
  // An unknown button alignment falls back to the bottom right, unlike the title and icon layouts,
  // which fall back to the left.
  EXPECT_EQ(in.combobox_button_align, dl_bottomRight);
  EXPECT_EQ(in.password_char, "●");
  EXPECT_FALSE(d->mouseMoveNeedRepaint) << "the clear icon is not shown";

  // The counterpart to the input above: here the type is combobox and the clear icon is on, so the
  // hide flag and the repaint flag must both be set.
  PTDom combo = input("k", {{"data-type", "combobox"}, {"combo-empty-hide", "TRUE"}, {"item-size", "5"},
                            {"com-but-aligh", "left"}, {"com-but-over-color", "#f00"}, {"clear-ico", "1"},
                            {"clear-ico-overcolor", "#000"}, {"item-width", "55"}});
  account_Input(combo);
  const TInputStyle& k = combo->drawStyle.FInput;
  EXPECT_TRUE(k.comboEmptyHide);
  EXPECT_EQ(k.item_font.size, 8);
  EXPECT_EQ(k.combobox_button_align, dl_left);
  // The colours follow in one direction only: the plain colour fills the over colour, as checked
  // above, but an over colour alone leaves the plain one at 0.
  EXPECT_EQ(k.combobox_button_color, 0u);
  // An explicit item width is used as it is; without one the items take the width of the edit
  // area.
  EXPECT_EQ(k.item_width, 55);
  EXPECT_TRUE(combo->mouseMoveNeedRepaint);
}

TEST_F(ControlStylesTest, InputDateValue) {
  // A null date is filled with the current time in either case. What allow-null decides is whether
  // it stays marked as null afterwards.
  PTDom empty = input("a", {{"data-type", "date"}, {"allow-null", "1"}});
  empty->FInputDateValue.isNull = true;
  account_Input(empty);
  EXPECT_TRUE(empty->FInputDateValue.isNull);
  EXPECT_EQ(empty->FInputDateValue._year, 2025) << "reset to now, then marked empty";
  PTDom required = input("b", {{"data-type", "date"}});
  required->FInputDateValue.isNull = true;
  account_Input(required);
  EXPECT_FALSE(required->FInputDateValue.isNull);
  PTDom kept = input("c", {{"data-type", "date"}});
  kept->FInputDateValue.init();
  // A year other than the fixed clock's 2025 shows whether the call has overwritten the value.
  kept->FInputDateValue._year = 2030;
  account_Input(kept);
  EXPECT_EQ(kept->FInputDateValue._year, 2030) << "a value that is there stays";
}

// The id d_sn_1, in any case, gets its own edit area rule. In a work area of 60 a title of 50
// would leave 10, as it does for d_sn_2, but here the edit area is 40 wide and ends at the right
// edge: 30 + 40 = 10 + 60.
TEST_F(ControlStylesTest, SerialNumberInput) {
  PTDom wide = input("d_sn_1", {{"title", "凭证字号"}, {"title-width", "50"}}, 60);
  // The show area, display and bottom border are set by hand because the expected log line prints
  // them.
  wide->drawStyle.FShowArea = {10, 20, 60.5, 30, 0, 0};
  wide->drawStyle.FDisplay = "block";
  wide->drawStyle.FBorder.bottom.Width = 1;
  account_Input(wide);
  EXPECT_EQ(view(wide->drawStyle.FInput.editArea), (TAreaView{30, 20, 40, 30}));
  EXPECT_EQ(lines("document_fill"),
            (std::vector<std::string>{"account_Input d_sn_1 titleW=50 workW=60 editW=40 outBorder=False dataType=0 "
                                      "fmt= show=10,20x60.5x30 borderB=1 disp=block"}));
  // With only 30 available the edit area cannot be 40 wide, so it takes the whole work area from
  // its left edge.
  PTDom narrow = input("D_SN_1", {{"title", "凭证字号"}, {"title-width", "50"}}, 30);
  account_Input(narrow);
  EXPECT_EQ(view(narrow->drawStyle.FInput.editArea), (TAreaView{10, 20, 30, 30}));
  PTDom other = input("d_sn_2", {{"title", "凭证字号"}, {"title-width", "50"}}, 60);
  account_Input(other);
  EXPECT_EQ(other->drawStyle.FInput.editArea.width, 10);
}

TEST_F(ControlStylesTest, Borders) {
  struct Case {
    const char* name;
    TStyles styles;
    TVEKBorderStyle left, top, right, bottom;
  };
  // A default side stands for one that no text has set.
  const TVEKBorderStyle none;
  const TVEKBorderStyle grey{1, ParseColorText("#ccc"), xsdSolid};
  // Once the border key is present the side keys are not read, even when its own text is refused.
  // A colour that cannot be parsed does not refuse the text: with red, width and stroke are still
  // set and the colour becomes 0.
  const Case cases[] = {
      {"one solid grey", {{"border", "1px solid #ccc"}}, grey, grey, grey, grey},
      {"double spaces", {{"border", " 1  solid  #ccc "}}, grey, grey, grey, grey},
      {"two pieces set nothing, sides unread", {{"border", "1 solid"}, {"border-left", "2 dot #f00"}}, none, none, none,
       none},
      {"red is no colour text", {{"border", "2 dashdot red"}}, {2, 0, xsdDashDot}, {2, 0, xsdDashDot},
       {2, 0, xsdDashDot}, {2, 0, xsdDashDot}},
      {"a stroke fragment is solid", {{"border", "3 sh #f00"}}, {3, kRedStyle, xsdSolid}, {3, kRedStyle, xsdSolid},
       {3, kRedStyle, xsdSolid}, {3, kRedStyle, xsdSolid}},
      {"the sides", {{"border-left", "2 dot #f00"}, {"border-bottom", "1 dashdotdot #ccc"}, {"border-top", "1 solid"}},
       {2, kRedStyle, xsdDot}, none, none, {1, ParseColorText("#ccc"), xsdDashDotDot}},
  };
  for (const Case& c : cases) {
    PTDom d = el(next(), "div", nullptr, c.styles);
    accountBorder(d);
    const TVEKBorder& b = d->drawStyle.FBorder;
    EXPECT_EQ(b.left, c.left) << c.name;
    EXPECT_EQ(b.top, c.top) << c.name;
    EXPECT_EQ(b.right, c.right) << c.name;
    EXPECT_EQ(b.bottom, c.bottom) << c.name;
  }
}

// The literal reading: trim, halve double spaces once, lower, split at every space.
bool literalBorderText(std::string_view text, TVEKBorderStyle& side) {
  std::string t(TrimBlanks(text));
  // One pass halves a run and does not collapse it. Two blanks become one, but four become two,
  // and the split then yields an empty piece that counts towards the three.
  replaceAllText(t, "  ", " ");
  const std::vector<std::string> pieces = splitAtChar(asciiLowerCase(t), ' ');
  // Any other number of pieces leaves the side untouched, since nothing has been written to it
  // yet.
  if (pieces.size() != 3) return false;
  // The search is for a substring, so a fragment such as sh is found inside dash and counts as a
  // stroke. Fragments, custom and solid itself all end in the last branch as solid.
  static constexpr std::string_view kStrokes = "|solid|dash|dot|dashdot|dashdotdot|custom|";
  // Pieces are told apart by what they look like, not by position. Of two pieces of the same kind
  // the later one wins, and a kind that does not occur keeps the side's earlier value.
  for (const std::string& piece : pieces) {
    double width = 0;
    if (isFloatText(piece))
      side.Width = TextToFloat(piece, width) ? float(width) : 0;
    else if (kStrokes.find(piece) == std::string_view::npos)
      side.Color = ParseColorText(piece);
    else if (piece == "dash")
      side.StrokeDash = xsdDash;
    else if (piece == "dot")
      side.StrokeDash = xsdDot;
    else if (piece == "dashdot")
      side.StrokeDash = xsdDashDot;
    else if (piece == "dashdotdot")
      side.StrokeDash = xsdDashDotDot;
    else
      side.StrokeDash = xsdSolid;
  }
  // True means that the text had three pieces, not that each of them made sense.
  return true;
}

// Generated border texts, runs of blanks and empty pieces among them: the same answer and
// the same side (from one that is not the default) as the literal reading.
TEST_F(ControlStylesTest, BorderTextsReadAsTheLiteralSplit) {
  static const char* const kPieces[] = {"1", "2.5", "-1", "1.", "DASH", "dot", "DashDot", "dashdotdot", "solid",
                                        "sh", "custom", "#C00", "red", "rgb(1,2,3)", "", "1px", "x"};
  // A tab is no separator for the split, so two pieces joined by a tab alone stay one piece. The
  // longer runs of blanks produce empty pieces.
  static const char* const kGaps[] = {" ", "  ", "   ", "    ", "\t", " \t "};
  uint32_t state = 7;
  // A small linear congruential generator whose unsigned arithmetic wraps by definition, so the
  // texts are the same on each platform. The upper bits are used because the low ones repeat after
  // short periods. The name hides the fixture's next() within this test.
  auto next = [&state](uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
  };
  for (int i = 0; i < 3000; ++i) {
    std::string text = next(3) == 0 ? " " : "";
    // Zero to four pieces are drawn, so texts that are refused come up as well as those with
    // three.
    const uint32_t count = next(5);
    for (uint32_t k = 0; k < count; ++k) {
      if (k > 0) text += kGaps[next(std::size(kGaps))];
      text += kPieces[next(std::size(kPieces))];
    }
    if (next(3) == 0) text += "  ";
    const TVEKBorderStyle start{9, 0xFF010203u, xsdDot};
    TVEKBorderStyle expected = start, got = start;
    const bool expectedOk = literalBorderText(text, expected);
    EXPECT_EQ(parseBorderText(text, got), expectedOk) << "[" << text << "]";
    // Compared after a refusal too: a refused text must leave the side exactly as it was at the
    // start.
    EXPECT_EQ(got, expected) << "[" << text << "]";
  }
}

TEST_F(ControlStylesTest, CornerRadii) {
  struct Case {
    TStyles styles;
    TBorderRadius r;
  };
  // A corner's own key replaces the common radius even when it is 0. The common value must be one
  // plain number, so 50% and 4 4 give 0, and a negative radius becomes 0. The first field is the
  // top left corner and the last the bottom right.
  const Case cases[] = {
      {{}, {0, 0, 0, 0}},
      {{{"border-radius", "4"}, {"border-top-left-radius", "0"}}, {0, 4, 4, 4}},
      {{{"border-radius", "50%"}}, {0, 0, 0, 0}},
      {{{"border-radius", "4 4"}}, {0, 0, 0, 0}},
      {{{"border-radius", "-3"}, {"border-bottom-right-radius", "2.5"}}, {0, 0, 0, 2.5}},
  };
  for (const Case& c : cases) {
    PTDom d = el(next(), "div", nullptr, c.styles);
    accountBorder(d);
    const TBorderRadius& r = d->drawStyle.FBorderRadius;
    // Comparing the texts shows all the radii in a failure message.
    EXPECT_EQ(r.asString(), c.r.asString());
  }
}

TEST_F(ControlStylesTest, PaintStyles) {
  using TCheck = std::function<bool(PTDom)>;
  // The tag is part of the case because some keys are read for certain elements only: the tip keys
  // for bubbles, the frame rate for image views.
  struct Case {
    const char* name;
    const char* tag;
    TStyles styles;
    TCheck check;
  };
  // Text handling varies by key. The overflow and tip keywords are trimmed and lowered, while
  // text-align with a leading blank matches nothing and gives kNoLayout. Frame rates are raised to
  // at least 50, and the default is 200.
  const Case cases[] = {
      {"z-index below 1", "div", {{"z-index", "-3"}}, [](PTDom d) { return d->drawStyle.FZIndex == 0; }},
      {"z-index", "div", {{"z-index", "5"}}, [](PTDom d) { return d->drawStyle.FZIndex == 5; }},
      {"font size minimum", "div", {{"font-size", "6"}}, [](PTDom d) { return d->drawStyle.FFont.size == 8; }},
      {"line height", "div", {{"line-height", "12.5"}},
       [](PTDom d) { return d->drawStyle.FFont.lineHeight == 12.5f; }},
      {"loading ON", "div", {{"loading", "ON"}}, [](PTDom d) { return d->drawStyle.FLoadingEnabled; }},
      {"loadding yes", "div", {{"loadding", " yes"}}, [](PTDom d) { return d->drawStyle.FLoadingEnabled; }},
      {"the first non-empty decides", "div", {{"loading", "0"}, {"loadding", "1"}},
       [](PTDom d) { return !d->drawStyle.FLoadingEnabled; }},
      {"label shapes", "div", {{"background-label-style", "2"}},
       [](PTDom d) { return d->drawStyle.FBackgroundLabelStyle == 2; }},
      {"backgrounds", "div", {{"background-color", "#f00"}, {"background-down-color", "#fff"}},
       [](PTDom d) {
         // The over colour follows the background and the down colour has its own key. A different
         // down colour alone does not ask for repaints on mouse moves.
         return d->drawStyle.FBackgroundColor == kRedStyle && d->drawStyle.FBackgroundColorMouseOver == kRedStyle &&
                d->drawStyle.FBackgroundColorMouseDown == kWhite && !d->mouseMoveNeedRepaint;
       }},
      {"a background hover colour", "div", {{"background-over-color", "#fff"}},
       [](PTDom d) { return d->drawStyle.FBackgroundColor == 0 && d->mouseMoveNeedRepaint; }},
      {"a font hover colour", "div", {{"over-color", "#f00"}}, [](PTDom d) { return d->mouseMoveNeedRepaint; }},
      {"the same font hover colour", "div", {{"color", "#f00"}, {"over-color", "#F00"}},
       [](PTDom d) { return !d->mouseMoveNeedRepaint && d->drawStyle.FFont.color_down == kRedStyle; }},
      {"a hint", "div", {{"hint", "提示"}}, [](PTDom d) { return d->mouseMoveNeedRepaint; }},
      {"text-align", "div", {{"text-align", "center"}},
       [](PTDom d) { return d->drawStyle.FFont.textAlign == dl_center; }},
      {"text-align is not trimmed", "div", {{"text-align", " center"}},
       [](PTDom d) { return d->drawStyle.FFont.textAlign == TDomLayout(kNoLayout); }},
      {"overflow keywords", "div", {{"overflow-y", " AUTO "}, {"overflow-x-hide-bar", "1"}, {"list-key", "Acc"}},
       [](PTDom d) {
         return d->drawStyle.overflow_y == "auto" && d->drawStyle.overflow_x_hide_bar && d->drawStyle.listkey == "acc";
       }},
      {"tip arrow", "BUBBLE", {{"arrow", "Bottom-Right"}, {"dir", " Up "}, {"cell", " 2,3 "}},
       [](PTDom d) {
         // The arrow text loses its dash and its case, so Bottom-Right is stored as bottomright. A
         // bubble with an arrow needs no repaint on mouse moves; one with a button does.
         return d->drawStyle.FTipArrow == "bottomright" && d->drawStyle.FTipDir == "up" &&
                d->drawStyle.FTipCell == "2,3" && !d->mouseMoveNeedRepaint;
       }},
      {"a lone dash arrow", "bubble", {{"arrow", "-"}}, [](PTDom d) { return d->drawStyle.FTipArrow == "topleft"; }},
      {"a tip button", "bubble", {{"button", "知道了"}}, [](PTDom d) { return d->mouseMoveNeedRepaint; }},
      {"tip keys only on bubbles", "div", {{"arrow", "bottom"}},
       [](PTDom d) { return d->drawStyle.FTipArrow.empty(); }},
      {"frame rate floor", "imageview", {{"frame-rate", "30"}}, [](PTDom d) { return d->drawStyle.frame_rate == 50; }},
      {"frame rate default", "imageview", {}, [](PTDom d) { return d->drawStyle.frame_rate == 200; }},
      {"frame rate only for image views", "div", {{"frame-rate", "30"}},
       [](PTDom d) { return d->drawStyle.frame_rate == 200; }},
  };
  for (const Case& c : cases) {
    PTDom d = el(next(), c.tag, nullptr, c.styles);
    accountNodeParam(d);
    EXPECT_TRUE(c.check(d)) << c.name;
  }
}

TEST_F(ControlStylesTest, PaintStylesInheritAndKeepTheAlignment) {
  PTDom parent = el("p", "div", nullptr, {{"cursor", "pointer"}, {"color", "#f00"}, {"read-only", "1"}, {"z-index", "4"}});
  PTDom child = el("c", "div", parent);
  // Set before the call, because the check below is that accounting does not overwrite an
  // alignment that no style names.
  child->drawStyle.FFont.textAlign = dl_right;
  accountNodeParam(child);
  EXPECT_EQ(child->drawStyle.FCursor, cursorNameToValue("pointer"));
  EXPECT_EQ(child->drawStyle.FFont.color, kRedStyle);
  EXPECT_TRUE(child->drawStyle.readOnly);
  EXPECT_EQ(child->drawStyle.FZIndex, 0) << "z-index is the element's own";
  EXPECT_EQ(child->drawStyle.FFont.textAlign, dl_right) << "unset text-align keeps the value";
}

TEST_F(ControlStylesTest, ImageViewFrameRateReachesTheSnapshot) {
  PTDom shown = el("iv", "imageview", nullptr, {{"width", "10"}, {"height", "10"}, {"frame-rate", "20"}});
  PTDom hidden = el("hv", "imageview", nullptr, {{"display", "none"}, {"frame-rate", "120"}});
  // The snapshot is taken before the layout runs, so the rates found in it below must have been
  // written there by the layout.
  g_domTree.TakeSnapshot();
  layoutPage();
  EXPECT_EQ(shown->drawStyle.frame_rate, 50);
  EXPECT_EQ(hidden->drawStyle.frame_rate, 120) << "hidden image views take their rate too";
  EXPECT_EQ(g_domTree.getDomInSnapshot("iv", true).drawStyle.frame_rate, 50);
  EXPECT_EQ(g_domTree.getDomInSnapshot("hv", true).drawStyle.frame_rate, 120);
}

TEST_F(ControlStylesTest, QrLine) {
  // The text has 3 + 200 = 203 characters, and the logged length counts characters, not UTF-8
  // bytes. The log shows the first 160 of them: the three CJK characters and 157 times x.
  const std::string code = "登录码" + std::string(200, 'x');
  el("q", "qr", nullptr, {{"width", "100"}, {"height", "50"}, {"qr-code", code.c_str()}});
  layoutPage();
  EXPECT_EQ(lines("login_qr"),
            (std::vector<std::string>{"accountDomParam qr id=q qrLen=203 qr=登录码" + std::string(157, 'x') +
                                      " font=8 work=100x50"}));
}

// Kinds without a dash pattern of their own, the double line and an unknown 200 among them, are
// drawn as solid, which is 0.
TEST_F(ControlStylesTest, BorderDashKinds) {
  const std::pair<uint8_t, uint8_t> cases[] = {{xsdSolid, 0}, {xsdDash, 1},   {xsdDot, 2}, {xsdDashDot, 3},
                                               {xsdDashDotDot, 4}, {xsdDouble, 0}, {200, 0}};
  // The cast prints the kind as a number; a uint8_t would be streamed as a character.
  for (const auto& [kind, dash] : cases) EXPECT_EQ(BorderDashKind(kind), dash) << int(kind);
}

}  // namespace
