/*
 * Plug-in rows are read from index text into packed columns, and the catalogue and the user's app
 * list are built from those columns as JSON. The catalogue filters by class, drops flagged rows
 * and keeps one row per name and edition group. The app list first selects the rows that apply to
 * the user or the book, then looks up their plug-ins in the catalogue and leaves out report
 * plug-ins.
 */
#include <nlohmann/json.hpp>

#include "book_fixture.h"

namespace {

using nlohmann::ordered_json;

class PlusListsTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    buildBook();
    plus("I501|E1501|T记账凭证|style:0|sort:3|icosize:|color:#a|overcolor:#b|bgcolor:#c|bgovercolor:#d|"
         "page_type:1|file_path:pz.html|status: 1");
    // Rows 502 and 503 have the same name apart from blanks and letter case and share group 90, so
    // they are duplicates. Row 504 has that name in group 91 and stays a separate item.
    plus("I502|E1502|T 报表A |style:1|ico:fa-r|icosize:24|plus_edition_group_id:90|is_current:0|page_type:1");
    plus("I503|E1503|T报表a|style:1|ico:fa-r|plus_edition_group_id:90|is_current:1|is_hot:1|file_path:r3.wqf");
    plus("I504|E1504|T报表A|style:1|ico:fa-r|plus_edition_group_id:91");
    plus("I505|E1505|TTab\tName \"q\"|style:2|ico:x|page_type:1|report_type:0");
    plus("I506|E1506|Tdup|style:2|ico:d|plus_edition_group_id:70|page_type:2|report_type:1");
    plus("I507|E1507|TDUP|style:2|ico:d|plus_edition_group_id:70");
    plus("I508|E1508|Tgone|style:2|ico:g");
    {
      TCashSceneData& s = slot(cs_plus_soft);
      std::lock_guard lock(s.FLock);
      // Row 508 carries this flag and must not appear in any list.
      s.getCachIndex(508, false)->d.base.flag |= 0x40;
    }
  }
  void plus(const std::string& text) { indexRow(cs_plus_soft, text); }
  void app(const std::string& text) { indexRow(cs_user_soft, text); }

  // "id:name" of every item, after checking that the text parses as an array.
  static std::string items(const std::string& json) {
    // With exceptions switched off, broken text gives a discarded value, which fails the array
    // test and shows up as a readable mismatch.
    const ordered_json list = ordered_json::parse(json, nullptr, false);
    if (!list.is_array()) return "<not an array>";
    std::string out;
    for (const auto& item : list)
      out += (out.empty() ? "" : ",") + std::to_string(item["id"].get<int>()) + ":" + item["name"].get<std::string>();
    return out;
  }
  ordered_json item(const std::string& json, int32_t id) {
    for (const auto& i : ordered_json::parse(json))
      if (i["id"] == id) return i;
    // An id that is not in the list gives a null value, so the field comparisons fail instead of
    // throwing.
    return {};
  }
};

TEST_F(PlusListsTest, DerivedColumnsOfARow) {
  TCashSceneData& s = slot(cs_plus_soft);
  std::lock_guard lock(s.FLock);
  const TExtValueArray& a = s.getCachIndex(501, false)->strValue.fetch_client_ext;
  EXPECT_EQ(a[0], "1");
  // The first number is the style, and the last four are sort, is_hot, the edition group and
  // is_current.
  EXPECT_EQ(a[3], "0_0_0_0_0_0_0_3_0_0_0");
  // Row 501 has neither icon nor size and gets paperclip and 48; row 503 names an icon without a
  // size and gets 0.
  EXPECT_EQ(a[4], "paperclip;48;#a;#b;#c;#d");
  const TExtValueArray& b = s.getCachIndex(503, false)->strValue.fetch_client_ext;
  EXPECT_EQ(b[3], "1_0_0_0_0_0_0_0_1_90_1");
  EXPECT_EQ(b[4], "fa-r;0;;;;");
  EXPECT_EQ(TCashDataViews::plusRowEditionGroupId(b[3], 503), 90);
  // A stored group of 0 means no group, and the row's own id stands in, so ungrouped rows do not
  // fall together.
  EXPECT_EQ(TCashDataViews::plusRowEditionGroupId(a[3], 501), 501);
  EXPECT_EQ(TCashDataViews::plusRowIsCurrent(b[3]), 1);

  // A row loaded without derived columns is parsed once from its index text, else its data.
  TCashDataNode row;
  row.strValue.data_json = "{\"style\":\" 2 \",\"ico\":\"\",\"icosize\":\"16\",\"color\":\"red\"}";
  v().ensurePlusInfo(row);
  EXPECT_EQ(row.strValue.fetch_client_ext[3], "2_0_0_0_0_0_0_0_0_0_0");
  EXPECT_EQ(row.strValue.fetch_client_ext[4], "paperclip;16;red;;;");
  row.strValue.data_json = "style:5";
  // The columns are already filled, so the new text with style 5 is not read and style 2 stays.
  v().ensurePlusInfo(row);
  EXPECT_EQ(row.strValue.fetch_client_ext[3], "2_0_0_0_0_0_0_0_0_0_0");
}

TEST_F(PlusListsTest, CatalogueFiltersAndDuplicates) {
  struct TCase {
    uint8_t classify, htmlOnly;
    const char* items;
  };
  // Class 1 selects the style 1 rows and ignores the second filter. With class 0 that filter
  // removes those rows, so 503 and 504 disappear from the mixed list.
  const TCase cases[] = {
      {0, 0, "501:记账凭证,503:报表a,504:报表A,505:Tab\tName \"q\",507:DUP"},
      {1, 0, "503:报表a,504:报表A"},
      {1, 1, "503:报表a,504:报表A"},
      {0, 1, "501:记账凭证,505:Tab\tName \"q\",507:DUP"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(items(v().buildPlusSoftListJson(c.classify, c.htmlOnly)), c.items)
        << int(c.classify) << "/" << int(c.htmlOnly);
  EXPECT_EQ(v().getPlusListJsonArray(1), v().buildPlusSoftListJson(1, 0));

  const std::string all = v().buildPlusSoftListJson(0, 0);
  // Checked on the raw text, because after parsing the different escapes for a tab look the same.
  EXPECT_NE(all.find("\"Tab\\u0009Name \\\"q\\\"\""), std::string::npos);
  const ordered_json first = item(all, 501);
  std::vector<std::string> keys;
  for (const auto& k : first.items()) keys.push_back(k.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "sort", "status", "style", "ico", "icosize", "color",
                                            "overcolor", "bgcolor", "bgovercolor", "file_path", "is_hot",
                                            "plus_edition_group_id", "is_current"}));
  EXPECT_EQ(first["ico"], "paperclip");
  EXPECT_EQ(first["icosize"], 48);
  EXPECT_EQ(first["bgovercolor"], "#d");
  EXPECT_EQ(first["status"], 1);
  EXPECT_EQ(first["sort"], 3);
  EXPECT_EQ(first["file_path"], "pz.html");
  EXPECT_EQ(first["plus_edition_group_id"], 501);
  EXPECT_EQ(item(all, 503)["is_hot"], 1);
  EXPECT_EQ(item(all, 503)["is_current"], 1);

  // Neither current: the greater id stays, wherever it came in the walk.
  {
    TCashSceneData& s = slot(cs_plus_soft);
    std::lock_guard lock(s.FLock);
    s.getCachIndex(503, false)->strValue.fetch_client_ext[3] = "1_0_0_0_0_0_0_0_1_90_0";
  }
  EXPECT_EQ(items(v().buildPlusSoftListJson(1, 0)), "503:报表a,504:报表A");
}

TEST_F(PlusListsTest, UserApps) {
  EXPECT_EQ(v().getUserSoftListJson(), "[]");
  EXPECT_TRUE(log->has("我的应用|getUserSoftListJson 无应用 rows=0 user=7 shop=1234"));
  app("I601|E1601|user_id:0|soft_id:501|shop_id:0");
  app("I602|E1602|user_id:7|soft_id:505");
  // User 8 and book 99 both differ from the current ones, so this row is not selected. The rows of
  // user 9 below are, because they name the current book.
  app("I603|E1603|user_id:8|soft_id:504|shop_id:99");
  app("I604|E1604|user_id:9|soft_id:506|shop_id:1234");
  app("I605|E1605|user_id:9|soft_id:503|shop_id:1234");
  app("I606|E1606|user_id:9|soft_id:507|shop_id:\"1234\"");
  {
    TCashSceneData& s = slot(cs_user_soft);
    std::lock_guard lock(s.FLock);
    // The quotes around the stored number are stripped; with them the row would not match book
    // 1234.
    EXPECT_EQ(v().userSoftRowField(*s.getCachIndex(606, false), "shop_id"), "1234");
    EXPECT_EQ(v().userSoftRowField(*s.getCachIndex(606, false), "soft_id"), "507");
  }
  // 504 is another user's; 506 is a report page (2/1); 503 is a style-1 report plug-in.
  EXPECT_EQ(items(v().getUserSoftListJson()), "501:记账凭证,505:Tab\tName \"q\",507:DUP");
  // Five of the six rows apply, all but 603, and two of those lead to report plug-ins, which
  // leaves three items.
  EXPECT_TRUE(log->has("我的应用|getUserSoftListJson apps=5 items=3"));
}

}  // namespace
