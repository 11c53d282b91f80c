/*
 * Checks the sheet cell as a plain record with some text parsing on top. The tests cover its reset
 * to defaults, the split of input into value or formula, deep copying, flag bits and the
 * conversion to a font. Other tests feed it button and icon lists, which are split at ";" into
 * entries whose tokens set icon, size, colours, click function and text. The last test covers the
 * conversion of column numbers to letters.
 */
#include "sheet/model/cell.h"

#include <gtest/gtest.h>

#include "page/model/color.h"

TEST(Cell, InitGivesTheDefaultsAndKeepsTheButtonWidth) {
  TCell c;
  // The fields are first moved away from their defaults, so that a reset which skips one of them
  // shows up below.
  c.isDefault = true;
  c.mergeStatus = 2;
  c.row = 4;
  c.col = 5;
  c.mergeWidth = c.mergeHeight = c.lineHeight = 9;
  c.datatype = dt_money;
  c.fontSize = 20;
  c.fontName = "Arial";
  c.fontColor = c.backGroundColor = c.negative_color = 1;
  c.textAlign = dl_right;
  c.border.left.Width = 3;
  c.setValue("x");
  c.FOtherValue[7] = "o";
  c.FLayuiSet_level = 4;
  c.FLayuiSet_child_count = 3;
  c.setCellButton("fa-plus");
  c.cellButtonWidth = 33;
  c.dataForamt = c.currency_symbol = "f";
  c.decimal_places = c.zero_style = 2;
  c.setCellDimIcoOverride("fa-user", true);
  c.init();

  const TAlphaColor text = ParseColorText("#333"), fill = ParseColorText("#FFF");
  const TAlphaColor line = ParseColorText("rgb(153,156,158)");
  EXPECT_FALSE(c.isDefault);
  EXPECT_EQ(c.mergeStatus, 0);
  EXPECT_EQ(c.row, 0);
  EXPECT_EQ(c.col, 0);
  EXPECT_EQ(c.mergeWidth, 0);
  EXPECT_EQ(c.mergeHeight, 0);
  EXPECT_EQ(c.lineHeight, 0);
  EXPECT_EQ(c.datatype, dt_text);
  EXPECT_EQ(c.textAlign, dl_left);
  EXPECT_EQ(c.fontSize, 12);
  EXPECT_EQ(c.fontName, "宋体");
  EXPECT_EQ(c.fontColor, text);
  EXPECT_EQ(c.backGroundColor, fill);
  EXPECT_EQ(c.negative_color, text);
  EXPECT_EQ(c.decimal_places, 0);
  EXPECT_EQ(c.zero_style, 0);
  // The joined text is empty only if all five parts are.
  EXPECT_EQ(c.FValue + c.FFunction + c.dataForamt + c.currency_symbol + c.user_dim_ico, "");
  for (const auto& o : c.FOtherValue) EXPECT_EQ(o, "");
  for (const TVEKBorderStyle* side : {&c.border.left, &c.border.top, &c.border.right, &c.border.bottom}) {
    EXPECT_EQ(side->Width, 1);
    EXPECT_EQ(side->Color, line);
    EXPECT_EQ(side->StrokeDash, xsdSolid);
  }
  EXPECT_EQ(c.FLayuiSet_level, 1);
  EXPECT_EQ(c.FLayuiSet_child_count, 0);
  EXPECT_TRUE(c.cellButtonlist.empty());
  EXPECT_TRUE(c.cellDimIcoList.empty());
  EXPECT_EQ(c.boolInfo, 0);
  EXPECT_EQ(c.cellButtonWidth, 33);  // the layout owns it
  // The packed order is alpha, red, green, blue: 153, 156 and 158 are 99, 9C and 9E, under a full
  // alpha of FF.
  EXPECT_EQ(line, 0xFF999C9Eu);
}

// Input is a formula when "=" is its first character after blanks, so "a=b" stays a value. A
// formula is trimmed, while a value keeps its blanks: " 12.5 " is stored unchanged.
TEST(Cell, SetValueSplitsFormulasFromValues) {
  struct Case {
    const char* given;
    const char* value;
    const char* function;
  } cases[] = {
      {"  =SUM(A1:A2) ", "", "=SUM(A1:A2)"},
      {" 12.5 ", " 12.5 ", ""},
      {"", "", ""},
      {"=", "", "="},
      {"\t= 1", "", "= 1"},
      {"a=b", "a=b", ""},
  };
  for (const Case& k : cases) {
    TCell c;
    // Both fields start filled, because setting one must clear the other.
    c.FValue = "old";
    c.FFunction = "=old";
    c.setValue(k.given);
    EXPECT_EQ(c.FValue, k.value) << k.given;
    EXPECT_EQ(c.FFunction, k.function) << k.given;
  }
}

TEST(Cell, AssignedIsADeepCopyThatKeepsTheTargetsPlaceholderFlag) {
  TCell source;
  source.setValue("v");
  source.FOtherValue[3] = "third";
  source.setCellButton("fa-plus;fa-minus");
  source.setCellDimIcoOverride("fa-user", false);
  source.cellButtonWidth = 12;
  TCell target;
  // Differs from the source's flag, so copying the flag along would be noticed.
  target.isDefault = true;
  target.assigned(source);
  EXPECT_TRUE(target.isDefault);
  EXPECT_EQ(target.FValue, "v");
  EXPECT_EQ(target.FOtherValue[3], "third");
  EXPECT_EQ(target.cellButtonWidth, 12);
  ASSERT_EQ(target.cellButtonlist.size(), 2u);
  ASSERT_EQ(target.cellDimIcoList.size(), 1u);

  // Edits and shortens the copy's lists; if the lists were shared, the source would change with
  // them.
  target.cellButtonlist[0].text = "changed";
  target.cellButtonlist.pop_back();
  target.cellDimIcoList[0].ico.name = "other";
  target.FOtherValue[3] = "x";
  EXPECT_EQ(source.cellButtonlist.size(), 2u);
  EXPECT_EQ(source.cellButtonlist[0].text, "");
  EXPECT_EQ(source.cellDimIcoList[0].ico.name, "user");
  EXPECT_EQ(source.FOtherValue[3], "third");

  TCell placeholder;
  // The reverse direction: a placeholder's flag must not spread to an ordinary cell.
  placeholder.isDefault = true;
  TCell plain;
  plain.assigned(placeholder);
  EXPECT_FALSE(plain.isDefault);
}

TEST(Cell, OnOffBitsAndFont) {
  TCell c;
  c.setOnOff(kCellBold | kCellUnderline, true);
  EXPECT_TRUE(c.getOnOff(kCellBold));
  EXPECT_TRUE(c.getOnOff(kCellItalic | kCellUnderline));  // any bit of the mask
  EXPECT_FALSE(c.getOnOff(kCellItalic | kCellStrikeOut));
  c.setOnOff(kCellUnderline, false);
  EXPECT_EQ(c.boolInfo, kCellBold);
  // The top bit is set, but masking with INT32_MIN gives a negative number, and the test asks for
  // a result above zero.
  c.boolInfo = INT32_MIN | kCellBold;
  EXPECT_FALSE(c.getOnOff(INT32_MIN));  // signed test, as stored words expect

  c.boolInfo = kCellItalic | kCellStrikeOut;
  c.fontName = "黑体";
  c.fontSize = 14.5f;
  c.fontColor = 0xFF102030;
  c.lineHeight = 22;
  const TDomStyleFont f = c.toFont();
  EXPECT_EQ(f.name, "黑体");
  EXPECT_EQ(f.size, 14.5f);
  EXPECT_EQ(f.color, 0xFF102030u);
  // The cell's single font colour fills all four state colours.
  EXPECT_EQ(f.color_over, 0xFF102030u);
  EXPECT_EQ(f.color_down, 0xFF102030u);
  EXPECT_EQ(f.color_check, 0xFF102030u);
  EXPECT_FALSE(f.bold);
  EXPECT_TRUE(f.italic);
  EXPECT_FALSE(f.underline);
  EXPECT_TRUE(f.strikeOut);
  EXPECT_EQ(f.lineHeight, 22);
  // Width and alignment are not taken from the cell; they stay at the font's own defaults.
  EXPECT_EQ(f.textWidth, 0);
  EXPECT_EQ(f.textAlign, TDomStyleFont().textAlign);
}

TEST(Cell, ButtonLists) {
  struct Button {
    // In the cases below, 1 goes with text alone, 2 with an icon and 3 with a "null" entry.
    uint8_t style;
    const char* icon;
    // Without a usable size token the icon gets 7 and the text 8. A size sets both: size-9 is
    // taken, while size-5 leaves the defaults in place.
    float icoSize, textSize;
    // Stays 0 after parsing except for a "null" entry, whose width equals its size: 16 when it
    // follows a size-16 button, 7 when it stands first.
    int32_t width;
    const char* click;
    const char* text;
  };
  // Tokens may be separated by blanks or "|", and blank entries between semicolons are skipped.
  // The part after "#" becomes the argument list, so "@open#3,4" gives "open(3,4)". "null" counts
  // only as a whole word, in either case; "null2" is button text.
  struct Case {
    const char* info;
    std::vector<Button> buttons;
  } cases[] = {
      {"fa-plus size-16 @addRow ; null ; fa-minus",
       {{2, "plus", 16, 16, 0, "addRow", ""}, {3, "", 16, 16, 16, "", ""}, {2, "minus", 7, 8, 0, "", ""}}},  // 8: the font's own default
      {"null", {{3, "", 7, 7, 7, "", ""}}},
      {"NULL;fa-cog size-5", {{3, "", 7, 7, 7, "", ""}, {2, "cog", 7, 8, 0, "", ""}}},
      {"fa-x size-12.5 null2", {{2, "x", 7, 8, 0, "", "null2"}}},  // "12.5" is no whole number
      {"@open#3,4 查看", {{1, "", 7, 8, 0, "open(3,4)", "查看"}}},
      {"fa-a;  ;fa-b", {{2, "a", 7, 8, 0, "", ""}, {2, "b", 7, 8, 0, "", ""}}},
      {"fa-a|size-9|@go", {{2, "a", 9, 9, 0, "go", ""}}},
  };
  for (const Case& k : cases) {
    TCell c;
    c.setCellButton(k.info);
    // Has to stop the test on a mismatch, because the loop below indexes the list by the expected
    // count.
    ASSERT_EQ(c.cellButtonlist.size(), k.buttons.size()) << k.info;
    EXPECT_TRUE(c.getOnOff(kCellHasButtons));
    for (size_t i = 0; i < k.buttons.size(); ++i) {
      const TCellButton& b = c.cellButtonlist[i];
      const Button& e = k.buttons[i];
      SCOPED_TRACE(std::string(k.info) + " #" + std::to_string(i));
      EXPECT_EQ(b.buttonstyle, e.style);
      EXPECT_EQ(b.ico.name, e.icon);
      EXPECT_EQ(b.ico.size, e.icoSize);
      EXPECT_EQ(b.textfont.size, e.textSize);
      EXPECT_EQ(b.width, e.width);
      EXPECT_EQ(b.clickFunction, e.click);
      EXPECT_EQ(b.text, e.text);
      EXPECT_FALSE(b.show);
    }
  }
}

TEST(Cell, BlankButtonListLeavesTheCellAlone) {
  TCell c;
  c.setCellButton("fa-a");
  c.setCellButton("  ");
  EXPECT_EQ(c.cellButtonlist.size(), 1u);
  // The flags are cleared by hand to show that a blank list does not set the button flag again.
  c.boolInfo = 0;
  c.setCellButton("");
  EXPECT_EQ(c.boolInfo, 0);
}

TEST(Cell, ButtonColourTokensReachFewerStatesInOrder) {
  const TAlphaColor red = ParseColorText("#f00"), green = ParseColorText("#0f0");
  const TAlphaColor blue = ParseColorText("#00f"), white = ParseColorText("#fff");
  TCell c;
  // Colours are given out in order: normal, over, down, and then the text's checked state.
  c.setCellButton("fa-a #f00 #0f0 #00f #fff #000");
  const TCellButton& b = c.cellButtonlist.at(0);
  EXPECT_EQ(b.ico.color, red);
  EXPECT_EQ(b.ico.colorOver, green);
  EXPECT_EQ(b.ico.colorDown, blue);
  EXPECT_EQ(b.textfont.color, red);
  EXPECT_EQ(b.textfont.color_over, green);
  EXPECT_EQ(b.textfont.color_down, blue);
  EXPECT_EQ(b.textfont.color_check, white);  // a fifth colour is not collected

  // The call replaces the list, so b must not be used any more and a new reference is taken. A
  // single colour also fills the states that got none.
  c.setCellButton("fa-a #f00");
  const TCellButton& one = c.cellButtonlist.at(0);
  EXPECT_EQ(one.ico.colorDown, red);
  EXPECT_EQ(one.textfont.color_check, red);
}

TEST(Cell, DimensionIcons) {
  TCell c;
  // "hover" after the icon makes it show on hover, and "@edit" names the click function; the raw
  // text is kept unchanged in user_dim_ico.
  c.setCellDimIcoOverride("fa-user|hover; fa-cog @edit", true);
  EXPECT_EQ(c.user_dim_ico, "fa-user|hover; fa-cog @edit");
  EXPECT_TRUE(c.getOnOff(kCellDimIcoOverride));
  ASSERT_EQ(c.cellDimIcoList.size(), 2u);
  EXPECT_TRUE(c.cellDimIcoList[0].showOnHover);
  EXPECT_EQ(c.cellDimIcoList[1].clickFunction, "edit");
  // An empty configuration removes the icons, whereas a blank button list leaves the buttons as
  // they were.
  c.applyCellDimIcoConfig("");
  EXPECT_TRUE(c.cellDimIcoList.empty());
}

TEST(Cell, NoNull) {
  TCell c;
  EXPECT_TRUE(c.isNull());
  // Row and column must both be set: row 1 with column 0 still counts as null.
  c.row = 1;
  EXPECT_TRUE(c.isNull());
  c.col = 1;
  EXPECT_TRUE(c.noNull());
}

TEST(Cell, ExcelColName) {
  // Letters count from 1 to 26 with no zero digit: 52 is 1*26+26, giving AZ, and 512 is 19*26+18,
  // giving SR. Numbers below 1 give A. 702 is the last two-letter name, and 703 gives an empty
  // text.
  const std::pair<int32_t, const char*> cases[] = {{-5, "A"}, {0, "A"}, {1, "A"}, {26, "Z"},  {27, "AA"},
                                                   {52, "AZ"}, {53, "BA"}, {512, "SR"}, {702, "ZZ"}, {703, ""}};
  for (auto [n, name] : cases) EXPECT_EQ(ExcelColName(n), name) << n;
}
