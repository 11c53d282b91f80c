// The console memos' texts, byte for byte.
#include <gtest/gtest.h>

#include "app/window/console_texts.h"

namespace {

// The four values include an empty one, so a joiner that skips blanks shows up in the expected
// text. The fractional left edge does the same for number formatting. An empty domID gives a
// region whose element has a label name but no ID.
THtmlVcl Region(const std::string& id, const std::string& domID) {
  THtmlVcl v;
  v.ID = id;
  v.vclClassify = hvc_excel_cell;
  v.domBase.ID = domID;
  v.domBase.LabelName = "span";
  v.value = {"a", "", "c", "d"};
  v.area.left = 10.5f;
  v.area.top = 2;
  v.area.width = 3;
  v.area.height = 4;
  return v;
}

TEST(ConsoleTexts, CurrentRegionsUnderThePointer) {
  // r1 has a DOM ID and r2 has none, which lets the tests tell "r1(cell1)" from "r2()".
  const std::map<std::string, THtmlVcl> registry = {{"r1", Region("r1", "cell1")}, {"r2", Region("r2", "")}};
  // An unknown ID yields a default-constructed region, which is how the text code learns that
  // nothing is registered under it.
  const TVclLookup lookup = [&](const std::string& id) {
    const auto it = registry.find(id);
    return it == registry.end() ? THtmlVcl() : it->second;
  };
  // Coordinates print without padding zeros, 12.5 and 7. Empty down, up and click IDs leave just
  // their labels. Each value is followed by " / ", so the empty second one shows as two separators
  // with nothing between them.
  EXPECT_EQ(curVclText(lookup, "r1", "", "", 12.5f, 7, ""),
            "当前焦点DOM信息: x=12.5    y=7\r\n"
            "鼠标移动移动所在DOM：r1(cell1)\r\n"
            "鼠标移动按下所在DOM：\r\n"
            "鼠标移动弹起所在DOM：\r\n"
            "鼠标单击VCL：\r\n"
            "over的值a /  / c / d / ");
  // Over nothing: no parenthesis and no values; down and up ids of registered regions.
  EXPECT_EQ(curVclText(lookup, "gone", "r2", "r1", 0, -3.25f, ""),
            "当前焦点DOM信息: x=0    y=-3.25\r\n"
            "鼠标移动移动所在DOM：gone\r\n"
            "鼠标移动按下所在DOM：r2()\r\n"
            "鼠标移动弹起所在DOM：r1(cell1)\r\n"
            "鼠标单击VCL：\r\n"
            "over的值");
}

TEST(ConsoleTexts, AllRegionsListAndDetail) {
  // Indexes start at 0 and the line break stands between entries, with none after the last.
  EXPECT_EQ(allVclListText({Region("a", "x"), Region("b", "")}), "[0]a\r\n[1]b");
  EXPECT_EQ(allVclListText({}), "");
  EXPECT_EQ(allVclDetailText(Region("a", "x")),
            "组件ID：a\r\n组件类型：hvc_excel_cell\r\n区域位置：" + Region("a", "x").area.asString() +
                "\r\n所在DOM：\r\n    标签名称:span\r\n    标签ID:x");
  // The DOM ID decides whether the element's lines appear: with it empty, the "span" label is left
  // out too.
  EXPECT_EQ(allVclDetailText(Region("b", "")),
            "组件ID：b\r\n组件类型：hvc_excel_cell\r\n区域位置：" + Region("b", "").area.asString() + "\r\n所在DOM：");
  EXPECT_EQ(htmlVclClassifyName(hvc_none), "hvc_none");
  EXPECT_EQ(htmlVclClassifyName(hvc_overflow_x_scroll_div), "hvc_overflow_x_scroll_div");
  // A number the name table has no text for gives an empty string.
  EXPECT_EQ(htmlVclClassifyName(static_cast<THtmlVclClassify>(49)), "");
}

TEST(ConsoleTexts, BookFieldsAndPreviousVoucher) {
  TShop shop;
  shop.id = 7;
  shop.seller_id = 2;
  shop.name = "青禾";
  shop.sn = "S1";
  shop.logo_id = 3;
  shop.manage_wx_user = 4;
  shop.manage_user = 5;
  shop.beginusertime = "2024-01-01";
  shop.is_stop = 0;
  shop.workYear = 2024;
  shop.workMonth = 6;
  // Every field line ends with a line break here, the last one included, unlike the region list
  // above.
  EXPECT_EQ(shopText(shop),
            "【id】 7\r\n【seller_id】 2\r\n【name】 青禾\r\n【sn】 S1\r\n【logo_id】 3\r\n【manage_wx_user】 4\r\n"
            "【manage_user】 5\r\n【beginusertime】 2024-01-01\r\n【is_stop】 0\r\n【workYear】 2024\r\n"
            "【workMonth】 6\r\n");
  EXPECT_EQ(prevDocumentIdText(57), "前一张正常浏览凭证的ID：57");
}

TEST(ConsoleTexts, DataItemPaths) {
  // prefix is the byte count to cut from the front of hint: "###htmldata." is 12 long and
  // "###onShow." is 10. With tag 0 the rest is the path as it stands. With tag 100 the trailing
  // dot goes and text is appended, so "list." and "[1]" make "list[1]".
  struct Case {
    const char* hint;
    size_t prefix;
    int tag;
    const char* text;
    const char* path;
  } cases[] = {
      {"###htmldata.user.name", 12, 0, "name", "user.name"},
      {"###htmldata.list.", 12, 100, "[1]", "list[1]"},  // an array element: the index, not the array
      {"###onShow.rows.", 10, 100, "[0]", "rows[0]"},
      {"###onShow.n", 10, 0, "n", "n"},
  };
  for (const Case& c : cases) EXPECT_EQ(dataItemPath(c.hint, c.prefix, c.tag, c.text), c.path) << c.hint;
}

TEST(ConsoleTexts, OneLineText) {
  EXPECT_EQ(oneLineText("a\r\nb\rc\nd\te"), "a b c d e");
  // Each CRLF pair becomes one space, but neighbouring pairs are not merged, hence two spaces.
  EXPECT_EQ(oneLineText("\r\n\r\n"), "  ");
  EXPECT_EQ(oneLineText("甲\t乙"), "甲 乙");
}

// The row dump's lines with every flag word.
TEST(ConsoleTexts, CachedRowDump) {
  TCashDataNode row;
  row.d.base.id = 12;
  // The largest unsigned 64-bit value; printed through a signed type it would come out as -1.
  row.d.base.sn = 18446744073709551615ull;
  row.d.base.server_updated_at = 1700000000001;
  row.d.base.client_updated_at = 5;
  row.d.base.is_stop = 1;
  row.d.level.level = 2;
  row.d.level.parent_id = 3;
  row.d.level.p_sn = 4;
  row.d.level.child_count = 6;
  row.d.level.code = 77;
  row.strValue.level_code = "1001";
  row.d.fetch.text = 8;
  row.strValue.fetch_text = "现金\r\n科目";
  row.d.fetch.user_code = 9;
  row.strValue.fetch_user_code = "u";
  // Number and text differ per slot, so a swapped index shows in the "(1)e1" to "(5)e5" lines.
  for (int i = 0; i < 5; ++i) {
    row.d.fetch.ext[i] = i + 1;
    row.strValue.fetch_ext[i] = "e" + std::to_string(i + 1);
  }
  row.strValue.index_more = "m\tx";
  row.setData("{\"a\":1}");
  row.d.data.json = 99;
  // Nine bits, 0x5CF1 together, and nine words in the flag line. The words for client edits share
  // one bracket, the others stand outside it.
  row.d.base.flag = 0x1 | 0x800 | 0x1000 | 0x4000 | 0x10 | 0x20 | 0x40 | 0x80 | 0x400;
  // Head and tail stay the same for both dumps below; the flag, stop and data lines are what
  // changes between them.
  const std::string tail =
      "\r\n==================\r\nlevel=2\r\nparent_id=3\r\np_sn=4\r\nchild_count=6\r\n检索code：(77)1001\r\n"
      "==================\r\ntext：(8)现金 科目\r\nuser_code：(9)u\r\n检索ext_1：(1)e1\r\n检索ext_2：(2)e2\r\n"
      "检索ext_3：(3)e3\r\n检索ext_4：(4)e4\r\n检索ext_5：(5)e5\r\n==================\r\nindex_more：m x\r\n";
  const std::string head =
      "数据ID：12\r\n数据SN：18446744073709551615\r\nserver_updated_at：1700000000001\r\nclient_updated_at：5\r\n";
  EXPECT_EQ(cashNodeText(row), head +
                                   "标志：待更新 客户端删除 服务器通知删除 服务器更新失败 [新增修改删除 父层级变动] "
                                   "待提交同步 \r\n检索is_stop：停用" +
                                   tail + "数据：(99){\"a\":1}");

  // No client edit: no bracket (0x80 alone stays out); a row whose data does not verify.
  row.d.base.flag = 0x80;
  row.d.base.is_stop = 0;
  // Writing data_json directly goes around setData, so the check fails. The dump then marks the
  // data as unverified and drops the "(99)" before it.
  row.strValue.data_json = "{\"a\":2}";
  EXPECT_FALSE(row.checkDataIsCanUse());
  EXPECT_EQ(cashNodeText(row), head + "标志：\r\n检索is_stop：正常" + tail + "数据(未验签)：{\"a\":2}");
  row.d.base.flag = 0x20;
  EXPECT_NE(cashNodeText(row).find("标志：[修改] \r\n"), std::string::npos);
}

TEST(ConsoleTexts, PlusBranchLinesAndItems) {
  TPlusDebugBranch b;
  b.scene = 90;
  b.water = "W1";
  b.updateKey = 18446744073709551615ull;
  // The fields are number, text, code, while the printed line puts the code before the text. The
  // tab and the CRLF each have to come out as one space.
  b.rows = {{1, "收入\t表", "c1"}, {22, "二十个字以上的一行文字一二三四五六七八九十甲乙", "c\r\n2"}};
  EXPECT_EQ(plusBranchText(b),
            "水位 W1\r\n场景 90\r\n更新号 18446744073709551615\r\n行数 2\r\n1  c1  收入 表\r\n"
            "22  c 2  二十个字以上的一行文字一二三四五六七八九十甲乙");
  EXPECT_EQ(plusBranchItemText(b), "W1  行数=2  key=18446744073709551615");
  // The item text is cut after 20 characters, not bytes: the row's text has 23, and the last three
  // are gone. The full branch text above keeps them.
  EXPECT_EQ(cacheRowItemText(22, b.rows[1].text), "22:二十个字以上的一行文字一二三四五六七八九");
  EXPECT_EQ(cacheRowItemText(-1, ""), "-1:");
}

}  // namespace
