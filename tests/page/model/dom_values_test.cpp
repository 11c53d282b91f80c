// Element values over display lists: list keys, shown texts, placeholder formats, tree show
// indexes, check marks, typed dates and picked combobox items.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "page/model/list_item.h"
#include "page/model/layout_fixture.h"
#include "runtime/datetime.h"

namespace {

using TItem = TFakeListManager::TItem;

// Gives the tests a page and a fixed clock. The file name and work name set here decide the list
// keys: list elements look under "main.html|id", other elements under "main|id", and the tests
// register their lists under those keys.
class DomValuesTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    page.Ffilename = "Main.html";
    page.workName = "Main";
    // Empty or refused dates fall back on the current date, so the clock is pinned to make those
    // results predictable.
    SetNowForTest([] { return EncodeDateTime(2025, 2, 14, 10, 20, 30); });
  }
  void TearDown() override {
    // Takes the fixed clock away again, so that it does not leak into tests that run later.
    SetNowForTest({});
    LayoutTest::TearDown();
  }
  PTDom input(const std::string& id, TInputDataType type, const std::string& value = "") {
    PTDom d = add(id, "input");
    d->base.FInputDataType = type;
    d->base.FInputValue = value;
    return d;
  }
  // A tree of accounts: codes of 1, 3 and 5 digits.
  std::vector<TItem> accounts() {
    // The fields are id, text, code, level, check state and whether the item is open. An item
    // belongs under an earlier one of a lower level whose code begins its own, so 10101 is under
    // 101 and that under 1. Item 8 has no such parent, and items 9 and 10 have no code at all.
    return {{1, "资产", "1", 1, 0, true},     {2, "流动资产", "101", 2, 0, false}, {3, "现金", "10101", 3},
            {4, "存货", "102", 2, 0, true},   {5, "原料", "10201", 3},            {6, "负债", "2", 1, 0, false},
            {7, "借款", "201", 2},            {8, "孤儿", "301", 2},              {9, "其他", "", 1, 0, true},
            {10, "其他下级", "", 2}};
  }
  // These are positions in the list, not ids: position 0 is the item with id 1.
  std::vector<int32_t> shown(TListItemInfoList* list) { return list->show.values(); }
};

// A list element's key is file name, id and optional list-key, trimmed and in lower case. The
// list-key is taken from drawStyle.listkey first, then the current style, then the code style, so
// each step here overrides the one before.
TEST_F(DomValuesTest, ListKeys) {
  PTDom list = add(" a ", "List");
  EXPECT_EQ(list->asListKey(), "main.html|a");
  list->addCodeStyle("list-key", " C ");
  EXPECT_EQ(list->asListKey(), "main.html|a|c");
  list->addCurStyle("list-key", "X");
  EXPECT_EQ(list->asListKey(), "main.html|a|x");
  list->drawStyle.listkey = " K ";
  EXPECT_EQ(list->asListKey(), "main.html|a|k");
  // A blank file name falls back to the work name. With no page at all the first part is empty,
  // but its separator stays.
  page.Ffilename = " ";
  EXPECT_EQ(list->asListKey(), "main|a|k");
  curPage = nullptr;
  EXPECT_EQ(list->asListKey(), "|a|k");
  curPage = &page;

  PTDom in = input("In1", dt_combobox);
  EXPECT_EQ(in->asListKey(), "main|in1");
  // For an input a list key replaces the whole key, page name included, which lets inputs on
  // different pages share a list. Without a page the key is the bare id.
  in->drawStyle.listkey = "Acc";
  EXPECT_EQ(in->asListKey(), "acc");
  in->drawStyle.listkey.clear();
  curPage = nullptr;
  EXPECT_EQ(in->asListKey(), "in1");
}

// getShowText is more than a read: for number types it writes the cleaned text back into the
// input, which is why each row also states the value afterwards.
TEST_F(DomValuesTest, ShownTextByType) {
  struct Case {
    TInputDataType type;
    const char* value;
    const char* shown;
    const char* valueAfter;
  };
  // " 42 " is trimmed and "12abc" becomes 0, both in the stored value as well. -9000000000 must
  // pass through a type wider than 32 bits. A colour shows #000 for an empty value without storing
  // it, and an on/off input shows 1 or 0 but keeps its text. Password dots count characters, so
  // "ab中" gives three although it takes five bytes in UTF-8.
  const Case cases[] = {
      {dt_text, "hello", "hello", "hello"},
      {dt_date, "2024-01-02", "2024-01-02", "2024-01-02"},
      {dt_Integer, " 42 ", "42", "42"},
      {dt_Integer, "12abc", "0", "0"},
      {dt_Integer, "-9000000000", "-9000000000", "-9000000000"},
      {dt_float, "1.50", "1.5", "1.5"},
      {dt_float, "0.1", "0.1", "0.1"},
      {dt_float, "x", "0", "0"},
      {dt_check, "1", "", "1"},
      {dt_picture, "a.png", "", "a.png"},
      {dt_color, "", "#000", ""},
      {dt_color, "#fff", "#fff", "#fff"},
      {dt_ico, "save", "save", "save"},
      {dt_onoff, "TRUE", "1", "TRUE"},
      {dt_onoff, "yes", "0", "yes"},
      {dt_onoff, "1", "1", "1"},
      {dt_password, "ab中", "●●●", "ab中"},
      {dt_money, "12.5", "12.5", "12.5"},
  };
  int n = 0;
  for (const Case& c : cases) {
    PTDom d = input("v" + std::to_string(++n), c.type, c.value);
    EXPECT_EQ(d->getShowText(), c.shown) << int(c.type) << " " << c.value;
    EXPECT_EQ(d->base.FInputValue, c.valueAfter) << int(c.type) << " " << c.value;
  }
  PTDom div = add("d", "div");
  div->base.FInputValue = "x";
  // A value on an element that is not an input is not shown.
  EXPECT_EQ(div->getShowText(), "");
  div->htmltext = "<b>t</b>";
  EXPECT_EQ(div->getHtmlText(true), "<b>t</b>");
}

TEST_F(DomValuesTest, MultiSelectShowsCheckedTextsUnderCheckedAncestors) {
  PTDom d = input("ms", dt_combobox);
  d->drawStyle.FInput.item_multiple = true;
  EXPECT_EQ(d->getShowText(), "") << "no ids";
  d->base.FInputValueComboboxListItemIDs = "1,2";
  EXPECT_EQ(d->getShowText(), "已勾选") << "no list";
  // Check state 1 is checked and 2 partly checked. Ids 1 and 7 share the code 01, id 5 has no code
  // and id 6 no text.
  TListItemInfoList* list = lists.add("main|ms", {{1, "A", "01", 1, 1},
                                                  {2, "B", "0101", 2, 1},
                                                  {3, "C", "02", 1, 2},
                                                  {4, "D", "0201", 2, 1},
                                                  {5, "E", "", 1, 1},
                                                  {6, "", "03", 1, 1},
                                                  {7, "F", "01", 1, 1}});
  // A is checked and stands for B, whose code 0101 lies beneath it. C is just partly checked, so D
  // speaks for itself. Item 6 has no text to show, and F is listed beside A, since an equal code
  // does not make it a child.
  EXPECT_EQ(d->getShowText(), "A,D,E,F") << "a partly checked parent does not stand for its children";
  list->itemByIndex(0)->checked = 0;
  EXPECT_EQ(d->getShowText(), "B,D,E,F");
  // The input still has ids, but no item is checked, so the fixed text shows again, as it did
  // without a list.
  for (int i = 0; i < 7; ++i) list->itemByIndex(i)->checked = 0;
  EXPECT_EQ(d->getShowText(), "已勾选");
}

TEST_F(DomValuesTest, SingleSelectShowsTheRow) {
  const std::string row = R"({"id":7,"text":"现金","code":"1001","name":"库存现金"})";
  lists.add("main|d_sn_1", {{7, "现金", "1001", 1, 0, false, row}, {8, "银行", "1002", 1, 0, false, R"({"pzz":"记"})"}});
  PTDom d = input("d_sn_1", dt_combobox, "7");
  EXPECT_EQ(d->getShowText(), "现金");
  // The call above replaced "7" with the row's JSON. The formats below read their fields from that
  // stored row.
  EXPECT_EQ(d->base.FInputValue, row) << "an item id becomes the item's row";
  d->drawStyle.FInput.data_format = "[code] [name]";
  EXPECT_EQ(d->getShowText(), "1001 库存现金");
  d->drawStyle.FInput.data_format = "[nothing]";
  EXPECT_EQ(d->getShowText(), "现金") << "an empty format falls back to the row's texts";
  // The format is still "[nothing]", which item 8 cannot fill either, so this also goes through
  // the fallback to the row's texts.
  d->base.FInputValue.clear();
  d->base.FInputValueComboboxListItemIDs = "8";
  EXPECT_EQ(d->getShowText(), "记") << "the ids stand in for an empty value; pzz comes first";
  d->base.FInputValue = "[1,2]";
  EXPECT_EQ(d->getShowText(), "") << "a row that is no object";
  // No list item has id 99. Nothing is shown, and the value is kept rather than cleared.
  d->base.FInputValue = "99";
  EXPECT_EQ(d->getShowText(), "");
  EXPECT_EQ(d->base.FInputValue, "99") << "an unknown id stays";
  const std::vector<std::string> logged = lines("document_fill");
  // One line for each of the six getShowText calls. The first already prints the row as the value,
  // so it is written after the id has been replaced.
  ASSERT_EQ(logged.size(), 6u);
  EXPECT_EQ(logged[0], "getShowText d_sn_1 show=现金 type=9 fmt= ids= val=" + row);
  EXPECT_EQ(logged[4], "getShowText d_sn_1 show= type=9 fmt=[nothing] ids=8 val=[1,2]");
}

// A missing field becomes empty text as long as another one is found: "[code]-[name]" with just a
// name gives "-现金". If no placeholder finds a value, or the format has none, the whole result is
// empty, fixed text included. Field names are matched without case.
TEST_F(DomValuesTest, FormatsOverJsonRows) {
  // "[fulltext]" needs this list: it looks up the row's id there and joins the texts from the top
  // item down. Id 99 is not in it, so the row's title is used.
  lists.add("main|f", accounts());
  PTDom d = add("f", "div");
  struct Case {
    const char* format;
    const char* row;
    const char* result;
  };
  const Case cases[] = {
      {"[code]-[name]", R"({"name":"现金"})", "-现金"},
      {"[code]-[name]", R"({"x":1})", ""},
      {"abc", R"({"a":1})", ""},
      {"", R"({"a":1})", ""},
      {"[N]", R"({"n":12})", "12"},
      {"[n]", R"({"n":-3})", "-3"},
      {"[n]", R"({"n":1.5})", "1.5"},
      {"[n]", R"({"n":0.1})", "0.1"},
      {"[n]", R"({"n":1e300})", "1e+300"},
      {"[n]", R"({"n":true})", "true"},
      {"[n]", R"({"n":{"a":[1, 2]}})", R"({"a":[1,2]})"},
      {"<[n]>", R"({"n":null})", ""},
      {"[name]", R"({"text":"只有text"})", ""},
      {"[fulltext]", R"({"id":3})", "资产-流动资产-现金"},
      {"[fulltext]", R"({"id":99,"title":"标题"})", "标题"},
      // Inserted values are never read as placeholders.
      {"[name]", R"({"name":"[停用]现金"})", "[停用]现金"},
      {"[name]/[code]", R"({"name":"[code]","code":"1"})", "[code]/1"},
      {"[name][name]", R"({"name":"[name]"})", "[name][name]"},
      // A "[" without "]" ends the filling.
      {"[a]-[b", R"({"a":"1","b":"2"})", "1-[b"},
      {"x[a]y[", R"({"a":"1"})", "x1y["},
  };
  for (const Case& c : cases) {
    const nlohmann::ordered_json row = nlohmann::ordered_json::parse(c.row);
    EXPECT_EQ(d->getformatText(c.format, &row), c.result) << c.format << " over " << c.row;
    // The same row is given once parsed and once as text, and both forms must agree.
    EXPECT_EQ(d->getformatText(c.format, std::string(c.row)), c.result) << c.format << " over text " << c.row;
  }
  // Text that is not JSON is returned as it is, while valid JSON that is no object gives an empty
  // result.
  EXPECT_EQ(d->getformatText("[a]", std::string("plain text")), "plain text");
  EXPECT_EQ(d->getformatText("[a]", std::string("[1,2]")), "");
  EXPECT_EQ(d->getformatText("[a]", static_cast<const nlohmann::ordered_json*>(nullptr)), "");
}

// A placeholder is looked up in the item's own fields first and then in its data. An own field
// counts even when it is empty, so the name inside data does not show through.
TEST_F(DomValuesTest, FormatsOverListItems) {
  lists.add("main|f", accounts());
  PTDom d = add("f", "div");
  TListItemInfo item;
  item.id = 3;
  item.code = "10101";
  item.text = "现金";
  item.jsonText = "现金";
  item.jsonTitle = "标题";
  item.level = 3;
  item.data = R"({"pzz":"记","name":"数据里的名称","n":2})";
  EXPECT_EQ(d->getformatText("[code]:[text]:[pzz]:[fulltext]:[level]", &item), "10101:现金:记:资产-流动资产-现金:3");
  EXPECT_EQ(d->getformatText("[name]", &item), "") << "name is the item's own (empty) field";
  EXPECT_EQ(d->getformatText("[N]+[missing]", &item), "2+");
  // With an id the list does not know, "[fulltext]" falls back to jsonText and, once that is
  // empty, to jsonTitle. item.text is still set then and is not used.
  item.id = 99;
  EXPECT_EQ(d->getformatText("[fulltext]", &item), "现金");
  item.jsonText.clear();
  EXPECT_EQ(d->getformatText("[fulltext]", &item), "标题");
  item.data = "not json";
  EXPECT_EQ(d->getformatText("[pzz]", &item), "");
  EXPECT_EQ(d->getformatText("[a]", static_cast<const TListItemInfo*>(nullptr)), "");
}

TEST_F(DomValuesTest, FullTextWalksUpTheTree) {
  PTDom d = add("f", "div");
  EXPECT_EQ(d->getFullTextInListItem(3), "") << "no list";
  lists.add("main|f", accounts());
  // The walk goes from 10101 to 101 to 1, taking one item for each lower level, and the texts are
  // joined from the top down.
  EXPECT_EQ(d->getFullTextInListItem(3), "资产-流动资产-现金");
  EXPECT_EQ(d->getFullTextInListItem(7), "负债-借款");
  EXPECT_EQ(d->getFullTextInListItem(10), "其他-其他下级") << "an empty code skips the code test";
  EXPECT_EQ(d->getFullTextInListItem(8), "孤儿") << "no item above has a code that begins its own";
  EXPECT_EQ(d->getFullTextInListItem(1), "资产");
  // Id 0 and an id missing from the list both give an empty text.
  EXPECT_EQ(d->getFullTextInListItem(0), "");
  EXPECT_EQ(d->getFullTextInListItem(42), "");
}

TEST_F(DomValuesTest, TreeShowIndexes) {
  PTDom tree = add("t", "list");
  tree->getFListItemNeedShowItem();  // no list: nothing
  TListItemInfoList* list = lists.add("main.html|t", accounts());
  // A stale entry, put there to show that the indexes are built afresh and not appended.
  list->show.Add(99);
  tree->accountListStyle("any");
  // Item 1 is open, so 2 and 4 show. 2 is closed and hides 3, while 4 is open and shows 5. 6 is
  // closed and hides 7. Item 8, without a matching parent, and item 10, without a code, are not
  // listed.
  EXPECT_EQ(shown(list), (std::vector<int32_t>{0, 1, 3, 4, 5, 8}));
  // The count covers all ten items, not the six that are shown.
  EXPECT_EQ(tree->drawStyle.FList.showItemCount, 10);
  // With false just the shown items are searched, with true the whole list.
  EXPECT_EQ(tree->findItemListNodeByIdInLink(3, false), nullptr) << "not shown";
  EXPECT_EQ(tree->findItemListNodeByIdInLink(3, true), list->itemByIndex(2));
  EXPECT_EQ(tree->findItemListNodeByIdInLink(5, false), list->itemByIndex(4));
  tree->listItemExcepandByID(3);
  EXPECT_EQ(shown(list), (std::vector<int32_t>{0, 1, 3, 4, 5, 8})) << "a hidden item is not toggled";
  tree->listItemExcepandByID(2);
  EXPECT_EQ(shown(list), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 8}));
  // Items 2 and 4 are still open themselves; closing their parent is enough to hide positions 1 to
  // 4.
  tree->listItemExcepandByID(1);
  EXPECT_EQ(shown(list), (std::vector<int32_t>{0, 5, 8})) << "a collapsed parent hides its whole subtree";
}

// The input does not work out the checked ids itself. It passes the list key and id to the
// manager, then stores the ids the manager reports, both on the live node and in the snapshot.
TEST_F(DomValuesTest, ChecksGoThroughTheListManager) {
  lists.checkedIds = "1,3";
  PTDom ms = input("ms", dt_combobox);
  PTDom sheet = input("excel_sheet_list", dt_combobox);
  // The ids are patched into the published copy, so the inputs must be in a snapshot before the
  // checks start.
  g_domTree.TakeSnapshot();
  clearLogs();
  ms->listItemCheckByID(3);
  sheet->listItemCheckByID(1);
  sheet->listItemCheckAll(true);
  ms->listItemCheckAll(false);
  EXPECT_EQ(lists.checkCalls,
            (std::vector<std::string>{"main|ms#3", "main|excel_sheet_list#1", "main|excel_sheet_list#all=1",
                                      "main|ms#all=0"}));
  EXPECT_EQ(ms->base.FInputValueComboboxListItemIDs, "1,3");
  EXPECT_EQ(g_domTree.getDomInSnapshot("ms", true).base.FInputValueComboboxListItemIDs, "1,3");
  EXPECT_EQ(lines("凭证列表查询"), (std::vector<std::string>{"listItemCheckByID id=3 ids=1,3",
                                                                "listItemCheckByID id=1 ids=1,3"}));
  // This log holds just the two calls made on excel_sheet_list; those on "ms" leave no line in it.
  EXPECT_EQ(lines("多选下拉框排查"),
            (std::vector<std::string>{"TDom.listItemCheckByID 1,3", "TDom.listItemCheckAll 1,3"}));
  g_pageModelHooks.listItemCheckByID = nullptr;
  ms->base.FInputValueComboboxListItemIDs = "kept";
  ms->listItemCheckByID(3);
  EXPECT_EQ(ms->base.FInputValueComboboxListItemIDs, "kept") << "without a manager nothing changes";
}

TEST_F(DomValuesTest, EmptyComboboxesHide) {
  PTDom d = input("c", dt_combobox);
  d->drawStyle.FInput.comboEmptyHide = true;
  EXPECT_TRUE(d->needHideEmptyCombobox()) << "no list";
  TListItemInfoList* list = lists.add("main|c", {});
  EXPECT_TRUE(d->needHideEmptyCombobox());
  // Emptiness goes by the number of entries, so even a null entry makes the list count as filled.
  list->list.Add(nullptr);
  EXPECT_FALSE(d->needHideEmptyCombobox());
  d->drawStyle.FInput.comboEmptyHide = false;
  EXPECT_FALSE(d->needHideEmptyCombobox());
  PTDom text = input("t", dt_text);
  text->drawStyle.FInput.comboEmptyHide = true;
  EXPECT_FALSE(text->needHideEmptyCombobox());
}

// The return value tells whether the stored value changed, which is why the same text given twice
// yields true and then false.
TEST_F(DomValuesTest, TypedDates) {
  auto dateInput = [this](const std::string& id, TInputDataType type, const char* format) {
    // The starting value "old" differs from every expected result, so the first assignment counts
    // as a change. The parts 2024, 5 and 6 are what refused parts fall back to.
    PTDom d = input(id, type, "old");
    d->drawStyle.FInput.data_format = format;
    d->FInputDateValue.init();
    d->FInputDateValue._year = 2024;
    d->FInputDateValue._month = 5;
    d->FInputDateValue._day = 6;
    return d;
  };
  struct Case {
    TInputDataType type;
    const char* format;
    const char* typed;
    const char* value;
  };
  // Day 40 is refused and the old day 6 stays. An empty text gives today. Year 1999 is replaced by
  // the clock's year 2025, but 3500 by the old year 2024. Slashes and single digits are accepted,
  // and the result is written in the input's own format.
  const Case cases[] = {
      {dt_date, "YYYY-MM-DD", "2024-05-40", "2024-05-06"},
      {dt_date, "YYYY-MM-DD", "", "2025-02-14"},
      {dt_date, "YYYY-MM-DD", "1999-03-04", "2025-03-04"},
      {dt_date, "YYYY-MM-DD", "2024/3/5", "2024-03-05"},
      {dt_date, "YYYY-MM-DD", "3500-01-02", "2024-01-02"},
      {dt_datetime, "YYYY-MM-DD HH:mm:ss", "2024-05-06 07:08:09", "2024-05-06 07:08:09"},
      {dt_month, "YYYY-MM", "2026-11", "2026-11"},
  };
  int n = 0;
  for (const Case& c : cases) {
    PTDom d = dateInput("dt" + std::to_string(++n), c.type, c.format);
    EXPECT_TRUE(d->assignedDateTime(c.typed)) << c.typed;
    EXPECT_EQ(d->base.FInputValue, c.value) << c.typed;
    EXPECT_FALSE(d->FInputDateValue.isNull) << c.typed;
    EXPECT_FALSE(d->assignedDateTime(c.typed)) << "the same text again changes nothing: " << c.typed;
  }

  PTDom february = dateInput("feb", dt_date, "YYYY-MM-DD");
  february->assignedDateTime("2024年2月31日");
  EXPECT_EQ(february->FInputDateValue._month, 2);
  EXPECT_EQ(february->FInputDateValue._day, 31) << "the day is not checked against the month";

  PTDom nullable = dateInput("nullable", dt_date, "YYYY-MM-DD");
  // With allowNull a blank text empties the value and marks the date as null, where the same text
  // would otherwise mean today.
  nullable->drawStyle.FInput.allowNull = true;
  EXPECT_TRUE(nullable->assignedDateTime("  "));
  EXPECT_EQ(nullable->base.FInputValue, "");
  EXPECT_TRUE(nullable->FInputDateValue.isNull);
  EXPECT_FALSE(nullable->assignedDateTime(""));

  // Both the date type and the input tag are required. A text input and a div with a date type
  // each refuse.
  EXPECT_FALSE(input("text", dt_text)->assignedDateTime("2024-01-01"));
  PTDom div = add("div", "div");
  div->base.FInputDataType = dt_date;
  EXPECT_FALSE(div->assignedDateTime("2024-01-01"));
}

TEST_F(DomValuesTest, PickingComboboxItems) {
  const std::string row = R"({"id":7,"text":"现金"})";
  lists.add("main|parent", {{7, "现金", "1001", 1, 0, false, row}});
  PTDom parent = input("parent", dt_combobox, "before");
  parent->setInputComboboxValueByID(7);
  EXPECT_EQ(parent->base.FInputValue, row);
  EXPECT_EQ(parent->base.FInputValueComboboxListItemIDs, "7");
  // An id missing from the list clears the value but is still recorded in the ids.
  parent->setInputComboboxValueByID(42);
  EXPECT_EQ(parent->base.FInputValue, "");
  EXPECT_EQ(parent->base.FInputValueComboboxListItemIDs, "42");
  // The logged length of 20 counts characters; in UTF-8 bytes the row would be 24 long.
  EXPECT_EQ(lines("parenttree"),
            (std::vector<std::string>{"setInputComboboxValueByID 找到 id=7 listkey=main|parent data长度=20",
                                      "setInputComboboxValueByID 列表里没找到 id=42 listkey=main|parent（会把input清空）"}));

  PTDom serial = input("D_SN_1", dt_combobox, "x");
  serial->base.FInputValueComboboxListItemIDs = "3";
  // For this element id 0 clears the ids too. The ordinary combobox "o" below stores "0" instead.
  serial->setInputComboboxValueByID(0);
  EXPECT_EQ(serial->base.FInputValue, "");
  EXPECT_EQ(serial->base.FInputValueComboboxListItemIDs, "");
  PTDom other = input("o", dt_combobox, "x");
  other->setInputComboboxValueByID(0);
  EXPECT_EQ(other->base.FInputValue, "");
  EXPECT_EQ(other->base.FInputValueComboboxListItemIDs, "0");
  PTDom sheet = input("excel_sheet_list", dt_combobox);
  sheet->setInputComboboxValueByID(5);
  EXPECT_EQ(lines("多选下拉框排查"), (std::vector<std::string>{"TDom.setInputComboboxValueByID  5"}));
  PTDom multi = input("m", dt_combobox, "x");
  multi->drawStyle.FInput.item_multiple = true;
  multi->setInputComboboxValueByID(7);
  EXPECT_EQ(multi->base.FInputValue, "x") << "multi-select comboboxes are checked, not picked";
}

}  // namespace
