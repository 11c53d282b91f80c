// Rows as JSON for pages: the table-driven object, the plug-in object and the picker array with
// its cache.
#include <nlohmann/json.hpp>

#include "cache/row_readers.h"
#include "engine_fixture.h"
#include "runtime/escaping.h"
#include "runtime/switches.h"

namespace {

using TJson = CacheEngineTest;
using ojson = nlohmann::ordered_json;

// The output is compared as plain text, so key order and the kind of each value are fixed too.
// chinese_char comes last in the packed row yet third in the object. created_at, deleted_at and
// client_updated_key are missing from the row and come out as "" or 0.
TEST_F(TJson, ARowAsAnObjectWithTheTablesColumns) {
  const std::string text = engine->CashDataAsJsonString(cs_conf_unit, "I5|E50|T单位|Uu1|content:a|S1|A99|chinese_char:dw");
  EXPECT_EQ(text,
            "{\"id\":5,\"text\":\"单位\",\"chinese_char\":\"dw\",\"user_code\":\"u1\",\"content\":\"a\",\"is_stop\":1,"
            "\"created_at\":\"\",\"updated_at\":99,\"deleted_at\":0,\"client_sn\":50,\"client_updated_key\":0}");
  EXPECT_EQ(engine->CashDataAsJsonString(cs_shop_year_unkown_4, "I5"), "{}");
  EXPECT_EQ(engine->CashDataAsJsonString(cs_public_base_end, "I5"), "{}");
  // Placeholder characters keep their bytes here; the other two outputs decode them.
  const std::string placeholder = encodeSpecialChars("a|b");
  // A raw | would end the T field early, so the text goes into the row encoded.
  EXPECT_EQ(ojson::parse(engine->CashDataAsJsonString(cs_conf_unit, "I5|T" + placeholder))["text"], placeholder);
  EXPECT_EQ(ojson::parse(engine->CashPlusPackAsJsonString("I5|T" + placeholder))["text"], "a|b");
}

// The expected text holds code twice, and a parser would keep just one of them, so the check
// compares strings. Unlike in the table-driven object, client_sn is quoted here, and the row's wk
// and A9 fields do not appear.
TEST_F(TJson, APlugInRowAsAShortObject) {
  // ハ is the placeholder of a double quote.
  EXPECT_EQ(engine->CashPlusPackAsJsonString("I5|E50|T名ハ称|code:c1|Uu|S1|wk:t1|amount:12|A9|memo:x\\y"),
            "{\"id\":5,\"client_sn\":\"50\",\"text\":\"名\\\"称\",\"code\":\"c1\",\"user_code\":\"u\",\"is_stop\":1,"
            "\"code\":\"c1\",\"amount\":\"12\",\"memo\":\"x\\\\y\"}");
}

// Rows whose texts break naive JSON: every output of the three operations still parses.
TEST_F(TJson, AwkwardTextsAlwaysGiveValidJson) {
  // The rows carry quotes and backslashes, raw control characters, keys without a value, an
  // encoded object, 007, which JSON does not allow as a number, and characters outside the 16-bit
  // range.
  const std::string awkward[] = {
      "I1|E1|T引号\"在中|U反\\斜|memo:line\nbreak|content:tab\there",
      "I2|E2|T\x01\x1f|code:|S|A|N|L",
      "I3|E3|T" + encodeSpecialChars("{\"x\":[1]}") + "|content:" + encodeSpecialChars("a,b;c"),
      "I4|E4|Tplain|sort:007|type:x|is_default:",
      "I|E|T",
      "I5|E5|T𠀀😀|text_en:\r\n",
  };
  int checked = 0;
  for (const std::string& row : awkward) {
    for (int scene = 0; scene < kCashSceneCount; ++scene) {
      const std::string object = engine->CashDataAsJsonString(TCashSceneStyle(scene), row);
      // With false as its third argument parse returns a discarded value instead of throwing, so a
      // failure is reported with its scene and text.
      EXPECT_FALSE(ojson::parse(object, nullptr, false).is_discarded()) << scene << " " << object;
      ++checked;
    }
    EXPECT_FALSE(ojson::parse(engine->CashPlusPackAsJsonString(row), nullptr, false).is_discarded()) << row;
  }
  for (TCashSceneStyle scene : {cs_ac_huobi, cs_conf_department, cs_ac_document_type, cs_ac_code}) {
    int id = 1;
    for (const std::string& row : awkward) {
      TCashDataNode& r = put(scene, id, uint64_t(id), rowFieldText(row, "T", ""), rowFieldText(row, "U", ""), 0, 1);
      // id is raised here, after put has used it, so the rows get ids and codes 1 to 6.
      r.strValue.level_code = std::to_string(id++);
      r.strValue.fetch_client_ext = {rowFieldText(row, "memo", ""), rowFieldText(row, "content", ""), "\t", "", ""};
    }
    const std::string array = engine->CashIndexDataAsJsonArrayString(scene, true, "", 0);
    const ojson parsed = ojson::parse(array, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << array;
    EXPECT_EQ(parsed.size(), std::size(awkward)) << cashSceneName(scene);
  }
  EXPECT_GT(checked, 0);
  EXPECT_EQ(ojson::parse(engine->CashIndexDataAsJsonArrayString(cs_ac_huobi, true, "", 0))[2]["text"], "{\"x\":[1]}");
}

TEST_F(TJson, FlatPickerArrayWithWhereAndStopped) {
  put(cs_ac_huobi, 1, 10, "人民币").strValue.fetch_client_ext[0] = "1";
  put(cs_ac_huobi, 2, 20, "美元").d.base.is_stop = 1;
  put(cs_ac_huobi, 3, 30, "欧元");
  EXPECT_EQ(engine->CashIndexDataAsJsonArrayString(cs_ac_huobi, false, "", 0),
            "[{\"id\":1,\"client_sn\":10,\"text\":\"人民币\",\"user_code\":\"\",\"is_default\":\"1\"},"
            "{\"id\":3,\"client_sn\":30,\"text\":\"欧元\",\"user_code\":\"\",\"is_default\":\"\"}]");
  auto ids = [&](bool stopped, const std::string& where, int32_t filter, TCashSceneStyle scene = cs_ac_huobi) {
    std::vector<int32_t> out;
    for (const ojson& o : ojson::parse(engine->CashIndexDataAsJsonArrayString(scene, stopped, where, filter)))
      out.push_back(o["id"].get<int32_t>());
    return out;
  };
  EXPECT_EQ(ids(true, "", 0), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(ids(true, "is_default=1", 0), (std::vector<int32_t>{1}));
  // 美元 and 欧元 both end in 元, but 美元 is stopped, which leaves row 3: the stop rule and the where
  // text apply together.
  EXPECT_EQ(ids(false, "text like %元", 0), (std::vector<int32_t>{3}));

  // Types: comboFilter 1 leaves out type 2.
  put(cs_conf_custom, 1, 1, "a", "01").strValue.fetch_client_ext[0] = "1";
  put(cs_conf_custom, 2, 2, "b", "02").strValue.fetch_client_ext[0] = "2";
  put(cs_conf_custom, 3, 3, "c", "03").strValue.fetch_client_ext[0] = "x";
  EXPECT_EQ(ids(true, "", 1, cs_conf_custom), (std::vector<int32_t>{1, 3}));
}

// With filter 2 a row stays if it is of type 1 or an ancestor of such a row: 3 brings in 2 and 1.
// Row 4 goes although its code 02 begins row 5's code 0201, because row 5 names 99 as its parent
// and codes do not decide who is an ancestor.
TEST_F(TJson, TreePickerArrayAndItsTypeOneFilter) {
  // 1 > 2 > 3 (type 1) and 4 > 5 (type 1, its parent 99 missing); 6 a local child of 640.
  put(cs_conf_department, 1, 10, "一", "01", 0, 1);
  put(cs_conf_department, 2, 20, "二", "0101", 1, 2);
  put(cs_conf_department, 3, 30, "三", "010101", 2, 3).strValue.fetch_client_ext[0] = "1";
  put(cs_conf_department, 4, 40, "四", "02", 0, 1);
  TCashDataNode& five = put(cs_conf_department, 5, 50, "五", "0201", 99, 3);
  five.strValue.fetch_client_ext[0] = "1";
  // A parent serial number other than 0, so that the 0 expected in the filtered list shows a
  // reset.
  five.d.level.p_sn = 990;
  put(cs_conf_department, 6, 60, "六", "03", 1000000001, 2).d.level.child_count = 1;
  TCashSceneData& depts = slot(cs_conf_department);
  depts.FDashIdAlias = std::make_unique<std::unordered_map<int32_t, int32_t>>();
  (*depts.FDashIdAlias)[1000000001] = 640;

  const ojson all = ojson::parse(engine->CashIndexDataAsJsonArrayString(cs_conf_department, true, "", 0));
  // Indexing a const array past its end is undefined behaviour in this library, so a wrong size
  // must stop the test here.
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0].dump(),
            "{\"id\":1,\"client_sn\":10,\"text\":\"一\",\"user_code\":\"\",\"level\":1,\"code\":\"01\",\"parent_id\":0,"
            "\"parent_client_sn\":0,\"child_count\":0,\"type\":\"\"}");
  EXPECT_EQ(all[5]["parent_id"], 640);  // a replaced local parent shows its server id
  const ojson kept = ojson::parse(engine->CashIndexDataAsJsonArrayString(cs_conf_department, true, "", 2));
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[0]["id"], 1);
  EXPECT_EQ(kept[1]["id"], 2);
  EXPECT_EQ(kept[2]["id"], 3);
  EXPECT_EQ(kept[3]["id"], 5);
  // Row 5 has no parent in the list and becomes a root: parent 99 and serial number 990 turn into
  // 0, level 3 into 1.
  EXPECT_EQ(kept[3]["parent_id"], 0);
  EXPECT_EQ(kept[3]["parent_client_sn"], 0);
  EXPECT_EQ(kept[3]["level"], 1);

  // A tree without a tree order lists nothing.
  EXPECT_EQ(engine->CashIndexDataAsJsonArrayString(cs_conf_supplier, true, "", 0), "[]");
  EXPECT_EQ(engine->CashIndexDataAsJsonArrayString(cs_shop_year_unkown_4, true, "", 0), "[]");
}

TEST_F(TJson, TheArrayIsCachedUntilTheRowsChange) {
  put(cs_ac_huobi, 1, 10, "人民币");
  const std::string first = engine->CashIndexDataAsJsonArrayString(cs_ac_huobi, false, "", 0);
  EXPECT_EQ(engine->CashIndexDataAsJsonArrayString(cs_ac_huobi, false, "", 0), first);
  // len counts characters, not UTF-8 bytes: this array has 69 characters but 75 bytes, since each
  // of the three Chinese characters takes three bytes.
  EXPECT_EQ(log->On("紧凑M2"), (std::vector<std::string>{"CashIndexJson hit=0 scene=cs_ac_huobi filter=0 n=1 len=69",
                                                         "CashIndexJson hit=1 scene=cs_ac_huobi filter=0 len=69"}));
  // A rename changes neither key, largest id nor row count; the list still shows it.
  edit(cs_ac_huobi, 2, "I1|E10|T人民币元");
  tick();
  EXPECT_NE(engine->CashIndexDataAsJsonArrayString(cs_ac_huobi, false, "", 0).find("人民币元"), std::string::npos);
  // These 16 characters only show that the last line comes from the array call; the next check
  // tells a miss from a hit.
  EXPECT_EQ(log->On("紧凑M2").back().substr(0, 16), "CashIndexJson hi");
  EXPECT_NE(log->On("紧凑M2").back().find("hit=0"), std::string::npos);
  // Other arguments are another list.
  engine->CashIndexDataAsJsonArrayString(cs_ac_huobi, true, "", 0);
  EXPECT_NE(log->On("紧凑M2").back().find("hit=0"), std::string::npos);

  setM2Enabled(0);
  // The arguments and rows are those of the call before, so only the switch can cause this miss.
  engine->CashIndexDataAsJsonArrayString(cs_ac_huobi, true, "", 0);
  EXPECT_NE(log->On("紧凑M2").back().find("hit=0"), std::string::npos);
  // The switch is set through a free function and not on the engine, so it is put back for later
  // tests.
  setM2Enabled(1);
}

}  // namespace
