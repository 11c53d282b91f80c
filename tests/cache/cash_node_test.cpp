/*
 * Exercises cached rows from storage to output: how a row is cleared, flagged and fingerprinted,
 * how its parts become compact text or JSON, and how one value is read back by key. The fixture
 * stands in for the engine: it publishes a table of scene slots through a hook, so row code that
 * is handed no slot can look one up by scene number. A row's values sit in a fixed binary part, a
 * positional client-ext array and two packed texts of bar-separated pieces, and most expectations
 * pin which of these supplies a value. Switches, hook and log sink are process-wide, so they are
 * put back after use.
 */
#include "cache/cash_node.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "runtime/log.h"
#include "runtime/switches.h"

namespace {

// The engine's slots of the scenes these tests use, with their client-ext names.
class CashNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSwitches();
    LoadDatabaseSchema();
    slot(cs_ac_code, {"code_type", "title_full", "fx", "", ""});
    slot(cs_ac_document_main, {"month", "document_pzzid", "document_no", "status", "other"}, 2024);
    slot(cs_ac_beginbalance, {"code_id", "code_sn", "", "", ""});
    slot(cs_config_data, {"key", "value", "", "", ""});
    slot(cs_menu_list, {"icon", "htmlname", "sort", "", ""});
    slot(cs_ac_subledger, {"ac_code_id", "jie", "dai", "month", "ac_code"});
    slot(cs_plus_table_data, {"month", "day", "plus_id", "functionmd5", ""});
    slot(cs_ac_memo, {});
    slot(cs_plus_shop_public, {});
    // The hook hands out addresses of entries in slots_, which std::map keeps valid while more
    // scenes are added. A scene without an entry answers nullptr.
    setEngineSlotHook([this](uint16_t scene) -> const TSceneSlotView* {
      auto it = slots_.find(scene);
      return it == slots_.end() ? nullptr : &it->second;
    });
  }
  void TearDown() override {
    // The hook captured this fixture, which is destroyed after TearDown, so it has to be removed
    // here or later lookups would read a dead map.
    setEngineSlotHook(nullptr);
    // Some tests turn M5 off, and the setting would otherwise carry over into the next test.
    resetSwitches();
  }
  // Position in names matters: the name at index i labels fetch_client_ext[i] of the scene's rows.
  // The year is given for vouchers alone, where it serves as the fallback for a row without a
  // usable one.
  void slot(TCashSceneStyle scene, TExtNameArray names, uint16_t year = 0) {
    TSceneSlotView& v = slots_[scene];
    v.FSceneIndex = scene;
    v.FClientExtName = names;
    v.FYear = year;
  }
  // Indexing inserts a missing scene as an unfilled slot, with FSceneIndex not set to that scene,
  // so ask for scenes that SetUp registered.
  const TSceneSlotView* slotOf(TCashSceneStyle scene) { return &slots_[scene]; }

  // Sets the identity alone. Expectations such as S0, A0 or an empty text rely on the other
  // members keeping their cleared state.
  static TCashDataNode row(TCashSceneStyle scene, int32_t id, uint64_t sn) {
    TCashDataNode r;
    r.sceneIndex = scene;
    r.d.base.id = id;
    r.d.base.sn = sn;
    return r;
  }
  // Puts a value in every storage place, so the expected strings show where each piece comes from.
  // By the slot's names the client-ext values read code_type 0, title_full 0 and fx 1.
  static TCashDataNode acCodeRow() {
    TCashDataNode r = row(cs_ac_code, 7, 70);
    r.d.base.is_stop = 1;
    r.d.base.server_updated_at = 1000;
    r.strValue.fetch_user_code = "U1";
    r.strValue.fetch_text = "现金";
    r.strValue.fetch_client_ext = {"0", "0", "1", "", ""};
    r.d.level.level = 2;
    r.strValue.level_code = "100101";
    r.d.level.parent_id = 6;
    r.strValue.index_more = "np:1";
    r.strValue.data_json = "content:x";
    return r;
  }
  // The first four client-ext values are month 3, document_pzzid 2, document_no 15 and status 1.
  // The fifth is a comma list whose fourth item is the debit total 50000 and whose eighth is the
  // credit total 40000. In the packed body a leading digit is the key: 17 gives person_verify 7
  // and 64 gives person_account 4.
  static TCashDataNode voucherRow() {
    TCashDataNode r = row(cs_ac_document_main, 11, 12);
    r.strValue.data_json = "~1|I11|Y2025|17|64";
    r.strValue.fetch_client_ext = {"3", "2", "15", "1", "1700000000,2025-03-01 10:00:00,9,50000,1,0,1,40000"};
    return r;
  }

  std::map<uint16_t, TSceneSlotView> slots_;
};

}  // namespace

TEST_F(CashNodeTest, FixedPartIsDeterministicAndCopiesAreIndependent) {
  TCashDataNode r;
  // Fills the fixed part with a non-zero pattern first, so init() has to write every byte, padding
  // included, for the loop below to pass.
  std::memset(static_cast<void*>(&r.d), 0xAB, sizeof r.d);
  r.strValue.fetch_text = "x";
  r.index = 4;
  // A link to itself shows that init() drops the pointer.
  r.next = &r;
  r.init();
  const auto* bytes = reinterpret_cast<const unsigned char*>(&r.d);
  for (size_t i = 0; i < sizeof r.d; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(r.index, -1);
  EXPECT_EQ(r.next, nullptr);
  EXPECT_TRUE(r.strValue.fetch_text.empty());

  TCashDataNode a = acCodeRow();
  TCashDataNode b = a;
  b.strValue.fetch_client_ext[0] = "changed";
  b.strValue.index_more += "|x:1";
  b.d.base.id = 99;
  EXPECT_EQ(a.strValue.fetch_client_ext[0], "0");
  EXPECT_EQ(a.strValue.index_more, "np:1");
  EXPECT_EQ(a.d.base.id, 7);
}

TEST_F(CashNodeTest, FlagsAndFingerprint) {
  struct Case { uint16_t flag; uint8_t option; bool save; bool post; };
  // The values are hexadecimal bit sets. Bit 0x10 gives edit option 1, 0x20 gives 2 and 0x40 gives
  // 3; 0x0030 holds two of them and still reads 1. An edit option or 0x0400 asks for a post, while
  // saving hangs on other bits: 0x0414 needs saving through its 0x0004, as neither 0x0400 nor
  // 0x0030 does.
  const Case cases[] = {
      {0x0000, 0, false, false}, {0x0414, 1, true, true},  {0x0C44, 3, true, true}, {0x0020, 2, false, true},
      {0x0030, 1, false, true},  {0x0400, 0, false, true}, {0x0008, 0, true, false}, {0x0800, 0, true, false},
      {0x1000, 0, true, false},  {0x4004, 0, true, false}, {0x2000, 0, false, false},
  };
  for (const Case& c : cases) {
    TCashDataNode r;
    r.d.base.flag = c.flag;
    EXPECT_EQ(r.isClientEditOption(), c.option) << std::hex << c.flag;
    EXPECT_EQ(r.isClientEdited(), c.option > 0);
    EXPECT_EQ(r.isNeedSaveToCash(), c.save) << std::hex << c.flag;
    EXPECT_EQ(r.isNeedPostToServer(), c.post) << std::hex << c.flag;
  }
  TCashDataNode r;
  r.d.base.flag = 0xFFFF;
  // Going from 0xFFFF to 0xFFF3 clears just 0x0004 and 0x0008. The edit and post bits stay, so a
  // local save does not cancel a pending post.
  r.setSaveToLocalSuccess();
  EXPECT_EQ(r.d.base.flag, 0xFFF3);

  EXPECT_FALSE(r.checkDataIsCanUse());  // never had data
  r.d.data.json = 77;
  r.fetchingTick = 5;
  // Besides storing the text, setData clears the flags, the json handle and the fetching tick, and
  // takes a fingerprint of the text.
  r.setData("memo:a|b:2");
  EXPECT_EQ(r.d.base.flag, 0);
  EXPECT_EQ(r.d.data.json, 0);
  EXPECT_EQ(r.fetchingTick, 0u);
  EXPECT_FALSE(r.d.data.single.isNull());
  EXPECT_TRUE(r.checkDataIsCanUse());
  // Appending to the text directly bypasses setData, so the stored fingerprint no longer matches
  // and the row counts as unusable.
  r.strValue.data_json += "|c:3";
  EXPECT_FALSE(r.checkDataIsCanUse());
  TCashDataNode copy = r;
  copy.setData("memo:a|b:2");
  // The temporary copy carries the fingerprint along, and it still compares equal.
  EXPECT_TRUE(copy.d.data.single.compare(TCashDataNode(copy).d.data.single));
}

TEST_F(CashNodeTest, CompactRowText) {
  TCashDataNode memo = row(cs_ac_memo, 5, 9);
  // With M5 on, zero and empty fixed fields are left out, which leaves just the two ids of an
  // otherwise empty row.
  EXPECT_EQ(memo.asData(cdt_formatstring, false), "I5|E9");
  EXPECT_EQ(memo.asData(cdt_logstring, false), "");
  TCashDataNode begin = row(cs_ac_beginbalance, 5, 9);
  EXPECT_EQ(begin.asData(cdt_formatstring, false), "I5|E9");
  TCashDataNode code = acCodeRow();
  // Not every zero is dropped: code_type:0 is missing while title_full:0 stays. The two packed
  // texts follow at the end, index_more before data_json.
  EXPECT_EQ(code.asData(cdt_formatstring, false), "I7|E70|S1|A1000|UU1|T现金|title_full:0|fx:1|L2|C100101|P6|np:1|content:x");
  // The second argument keeps the ids, level fields and packed texts, and leaves out the stop
  // flag, time, user code, text and client-ext values.
  EXPECT_EQ(code.asData(cdt_formatstring, true), "I7|E70|L2|C100101|P6|np:1|content:x");
  TCashDataNode menu = row(cs_menu_list, 3, 4);  // no schema table, still a tree
  menu.d.level.level = 1;
  menu.d.level.child_count = 2;
  // Level 1 produces no L piece, unlike level 2 above, while the two children give N2.
  EXPECT_EQ(menu.asData(cdt_formatstring, false), "I3|E4|N2");

  // With M5 off, empty values are written too: S0, A0, a bare U and T, and named client-ext
  // entries with nothing after the colon. The code row also gains F0 and N0.
  setM5Enabled(0);
  EXPECT_EQ(memo.asData(cdt_formatstring, false), "I5|E9|S0|A0|U|T");
  EXPECT_EQ(begin.asData(cdt_formatstring, false), "I5|E9|S0|A0|U|T|code_id:|code_sn:");
  EXPECT_EQ(code.asData(cdt_formatstring, false),
            "I7|E70|S1|A1000|UU1|T现金|code_type:0|title_full:0|fx:1|L2|C100101|P6|F0|N0|np:1|content:x");
  EXPECT_EQ(code.asData(cdt_formatstring, true), "I7|E70|L2|C100101|P6|F0|N0|np:1|content:x");
}

TEST_F(CashNodeTest, RowJson) {
  TCashDataNode memo = row(cs_ac_memo, 5, 9);
  memo.strValue.fetch_text = "备注";
  // Comparing the whole string pins the member order as well. The members after text have no value
  // in this row and come out as 0.
  EXPECT_EQ(memo.asData(cdt_json, false),
            R"({"id":5,"client_sn":9,"is_stop":0,"updated_at":0,"user_code":"","text":"备注","seller_id":0,)"
            R"("shop_id":0,"deleted_at":0,"version":0,"client_updated_key":0})");

  using json = nlohmann::ordered_json;
  json code = json::parse(acCodeRow().asData(cdt_json, false));
  // For this scene fetch_text is published as title, which is why the text member must be absent
  // below.
  EXPECT_EQ(code["title"], "现金");
  EXPECT_EQ(code["np"], "1");
  EXPECT_EQ(code["content"], "x");
  EXPECT_EQ(code["code_type"], "0");
  EXPECT_EQ(code["fx"], "1");
  EXPECT_EQ(code["level"], 2);
  EXPECT_EQ(code["code"], "100101");
  // The packed np:1 appears twice, as the string np and as the number is_number_price.
  EXPECT_EQ(code["is_number_price"], 1);
  EXPECT_EQ(code["parent_code"], "");
  EXPECT_EQ(code["seller_id"], 0);
  EXPECT_FALSE(code.contains("text"));

  // The level-only JSON drops np itself but keeps the number derived from it, whereas the
  // level-only compact text keeps np:1.
  json level = json::parse(acCodeRow().asData(cdt_json, true));
  EXPECT_FALSE(level.contains("is_stop"));
  EXPECT_FALSE(level.contains("title"));
  EXPECT_FALSE(level.contains("np"));
  EXPECT_EQ(level["level"], 2);
  EXPECT_EQ(level["is_number_price"], 1);

  TCashDataNode plus = row(cs_plus_shop_public, 1, 2);
  plus.strValue.fetch_text = "t";
  // A one-letter key has no colon, so "C c1" becomes code with its leading space kept. The d tags
  // around memo let its value hold a bar without being split there; they are removed and the quote
  // is escaped.
  plus.strValue.index_more = "C c1|k:v";
  plus.strValue.data_json = "memo:<d>a|\"b</d>";
  EXPECT_EQ(plus.asData(cdt_json, false),
            R"({"id":1,"client_sn":2,"is_stop":0,"updated_at":0,"user_code":"","text":"t","code":" c1","k":"v",)"
            R"("memo":"a|\"b"})");
}

TEST_F(CashNodeTest, VoucherHeaderJson) {
  TCashDataNode v = voucherRow();
  EXPECT_EQ(v.asData(cdt_json, false),
            R"({"id":11,"client_sn":12,"year":2025,"month":3,"document_pzzid":2,"document_no":15,"status":1,)"
            R"("tick_count":1700000000,"time_write":"2025-03-01 10:00:00","person_write":9,"total_debit_side":50000,)"
            R"("type":1,"is_summary":0,"isverifyed":1,"person_verify":7,"person_account":4})");
  // The level-only argument makes no difference for a voucher.
  EXPECT_EQ(v.asData(cdt_json, true), v.asData(cdt_json, false));
  // The members of a JSON object in fetch_text are spliced in before the closing brace.
  v.strValue.fetch_text = R"({"a":1,"b":"x"})";
  EXPECT_TRUE(v.asData(cdt_json, false).ends_with(R"("person_account":4,"a":1,"b":"x"})"));
  // Empty objects, broken JSON and arrays add nothing, not even a comma, so the voucher stays
  // parseable.
  for (const char* blank : {"{}", "{ }", "{bad", "{\"a\":", "[1]"}) {
    v.strValue.fetch_text = blank;
    EXPECT_TRUE(v.asData(cdt_json, false).ends_with(R"("person_account":4})")) << blank;
  }
  // Missing or early year: the engine slot's year. Empty and odd client-ext values stay valid.
  v.strValue.fetch_text.clear();
  v.strValue.data_json = "~1|I11|Y1999";
  // Traced by position: an empty month and "abc" become 0, "007" becomes 7 because JSON forbids
  // leading zeros, and "-0" stays since it is a valid number. The comma list has two items, so
  // tick_count is 0, time_write is the escaped text, and the members from person_write to
  // isverifyed are left out.
  v.strValue.fetch_client_ext = {"", "abc", "007", "-0", "x,he said \"hi\"\x01"};
  EXPECT_EQ(v.asData(cdt_json, false),
            R"({"id":11,"client_sn":12,"year":2024,"month":0,"document_pzzid":0,"document_no":7,"status":-0,)"
            R"("tick_count":0,"time_write":"he said \"hi\"\u0001","person_verify":0,"person_account":0})");
}

TEST_F(CashNodeTest, FieldValuesAndVoucherTotals) {
  TCashDataNode code = acCodeRow();
  code.strValue.data_json = "C999|content:x|info:abc";
  const TSceneSlotView* s = slotOf(cs_ac_code);
  struct Case { const TSceneSlotView* slot; const char* key; const char* value; };
  // The row's own level code wins over the packed C999, so C and code read 100101. Lower-case c is
  // no fixed field and falls through to the packed text, where it matches without regard to case
  // and gives 999. Without a slot fx has no name to match and reads empty.
  const Case cases[] = {
      {s, "C", "100101"}, {s, "code", "100101"}, {nullptr, "I", "7"}, {s, "id", "7"}, {s, "E", "70"},
      {s, "S", "1"}, {s, "A", "1000"}, {s, "title", "现金"}, {s, "U", "U1"}, {s, "L", "2"}, {s, "P", "6"},
      {s, "F", "0"}, {s, "N", "0"}, {s, "fx", "1"}, {nullptr, "fx", ""}, {s, "is_number_price", "1"},
      {s, "np", "1"}, {s, "content", "x"}, {s, "nothing", ""}, {s, "c", "999"},
  };
  for (const Case& c : cases) EXPECT_EQ(getCashNodeFieldValue(c.slot, code, c.key), c.value) << c.key;

  std::vector<std::string> lines;
  // Reading info also writes a log line, so the sink collects the lines of that one channel.
  SetLogSinkForTest([&](std::string_view text, std::string_view channel, uint8_t) {
    if (channel == "plus_detail") lines.emplace_back(text);
  });
  EXPECT_EQ(getCashNodeFieldValue(s, code, "info"), "abc");
  // The sink refers to the local vector, so it is removed before the vector goes out of scope.
  SetLogSinkForTest(nullptr);
  // The text is 5 + 10 + 8 = 23 bytes long and info starts after the first 15, so the logged
  // position 16 counts from one.
  EXPECT_EQ(lines, std::vector<std::string>{"getCashNodeFieldValue info id=7 json_len=23 pos=16 ret_len=3"});

  TCashDataNode v = voucherRow();
  // Totals are taken from the client-ext list while the row has no body text, so the body is
  // emptied first.
  v.strValue.data_json.clear();
  struct Total { const char* ext; const char* key; const char* value; };
  // Items count from zero: the debit total is item 3 and the credit total item 7. Spaces are
  // trimmed and keys ignore case. A list that is too short, or an unknown key, gives an empty
  // string.
  const Total totals[] = {
      {"1,t,9,500", "hq", "500"},          {"1,t,9,500", "HP", "500"},
      {"1,t,9,500,1,0,1, 400 ", "total_credit_side", "400"}, {"1,t,9,500,1,0,1, ", "hq", "500"},
      {"1,t,9, 500 ,1,0,1,400", "total_debit_side", "500"}, {"1,t,9", "hq", ""}, {"1,t,9,500", "hx", ""},
  };
  for (const Total& t : totals) {
    v.strValue.fetch_client_ext[4] = t.ext;
    EXPECT_EQ(voucherTotalFromClientExt(nullptr, v, t.key), t.value) << t.ext << " " << t.key;
  }
  v.strValue.fetch_client_ext[4] = "1,t,9,500";
  EXPECT_EQ(getCashNodeFieldValue(nullptr, v, "hq"), "500");
  // Once a body is present the client-ext total is no longer used, even if the body holds no
  // total.
  v.strValue.data_json = "~1|I11";
  EXPECT_EQ(voucherTotalFromClientExt(nullptr, v, "hq"), "");
  TCashDataNode other = row(cs_ac_memo, 1, 1);
  other.strValue.fetch_client_ext[4] = "1,t,9,500";
  EXPECT_EQ(voucherTotalFromClientExt(nullptr, other, "hq"), "");
  // A slot that is passed in decides the scene, so the memo row is read as a voucher here; without
  // one its own scene counts and the result above is empty.
  EXPECT_EQ(voucherTotalFromClientExt(slotOf(cs_ac_document_main), other, "hq"), "500");
}

// A reader kept across rows resolves its key once; rows of other scenes (no slot given) must
// still be read with their own scene's packet keys, as a lookup per row does.
TEST_F(CashNodeTest, OneReaderOverManyRowsReadsAsEachLookup) {
  TCashDataNode code = acCodeRow();
  code.strValue.data_json = "C999|content:x|np:1";
  TCashDataNode voucher = voucherRow();
  TCashDataNode bare = voucherRow();
  // A voucher without a body makes the total keys take the client-ext path, while the other
  // voucher goes through its packed text.
  bare.strValue.data_json.clear();
  bare.strValue.fetch_client_ext[4] = "1,t,9,500";
  TCashDataNode memo = row(cs_ac_memo, 3, 4);
  memo.setData("content:备忘|month:5");
  // Rows return after rows of other scenes, so anything a reader wrongly remembered from the
  // previous row would show up as a difference.
  const std::vector<const TCashDataNode*> rows = {&code, &voucher, &memo, &bare, &code, &memo, &voucher};
  // The cast gives the list a single element type; a bare nullptr would keep the loop from
  // compiling.
  for (const TSceneSlotView* slot : {slotOf(cs_ac_code), slotOf(cs_ac_document_main), (const TSceneSlotView*)nullptr})
    for (const char* key : {"id", "title", "fx", "is_number_price", "np", "content", "month", "document_no", "hq",
                            "total_debit_side", "c", "nothing"}) {
      // Built outside the row loop on purpose, since reuse across rows is what is being compared
      // with a fresh lookup.
      TCashNodeFieldReader reader(slot, key);
      for (const TCashDataNode* r : rows)
        EXPECT_EQ(reader.read(*r), getCashNodeFieldValue(slot, *r, key)) << key << " scene " << r->sceneIndex;
    }
}

TEST_F(CashNodeTest, PackedMembersAndEscaping) {
  EXPECT_EQ(packedRowAsJsonMembers(""), "");
  EXPECT_EQ(packedRowAsJsonMembers("I1|Tabc|wk:5|WK:6|memo:a\"b"), R"(,"memo":"a\"b")");
  // An empty piece, a lone Z without a value and a key starting with a quote are skipped. Zab
  // splits into key Z and value ab, and by the same one-letter rule ":abc" gets a colon as its
  // key.
  EXPECT_EQ(packedRowAsJsonMembers("memo:<d>a|b</d>|x:1||Z|Zab|\"q:1|:abc"),
            R"(,"memo":"a|b","x":"1","Z":"ab",":":"abc")");
  // Nested d tags are matched in pairs: the outer pair is removed, while the inner pair and the
  // bar behind it stay in the value.
  EXPECT_EQ(packedRowAsJsonMembers("k\"y:1|tables_meta:<d><d>x</d>|y</d>"), R"(,"k\"y":"1","tables_meta":"<d>x</d>|y")");

  EXPECT_EQ(jsonEscapeRowText("plain 文字"), "plain 文字");
  EXPECT_EQ(jsonEscapeRowText("a\\b\"c\r\nd"), "a\\\\b\\\"c\\r\\nd");
  // A tab takes the four-digit form with upper-case hex, unlike CR and LF, which use the short
  // escapes.
  EXPECT_EQ(jsonEscapeRowText("t\tx\x1f"), "t\\u0009x\\u001F");
  EXPECT_EQ(jsonEscapeRowText("aノbハcパ"), "a&b\\\"c\\\\");  // placeholders of & " and backslash
}

TEST_F(CashNodeTest, SplittingAndStoringRowTexts) {
  // Goes through the single-letter pieces and the slot's own names, month and status, leaving the
  // memo. Without a slot, as below, month is an ordinary key and stays.
  EXPECT_EQ(stripRowIndexFields(slotOf(cs_ac_document_main),
                                "I1|E2|A3|B4|P5|F6|S1|L2|C100|Tx|UU|N0|memo:m|month:3|status:1"),
            "memo:m");
  EXPECT_EQ(stripRowIndexFields(nullptr, "I1|memo:m|month:3"), "memo:m|month:3");

  struct Case { uint16_t scene; const char* text; const char* ext; const char* data; };
  // Pieces whose key belongs to the scene's ext set go to ext, the rest to data, both in their
  // original order. On the way is_number_price is renamed np without merging duplicates, and Month
  // becomes month. Empty pieces and a trailing bar vanish, and a scene with no ext keys keeps
  // everything in data. A piece starting with ~1 opens a compact body that is not split; ~1 inside
  // a value does not.
  const Case cases[] = {
      {cs_ac_code, "I1|Tx|is_number_price:1|np:2|code_type:3|content:<d>a|b</d>|memo:m", "np:1|np:2|code_type:3",
       "I1|Tx|content:<d>a|b</d>|memo:m"},
      {cs_plus_soft, "I1|tables_meta:<d>x|y:1</d>|info:<d>q</d>", "tables_meta:<d>x|y:1</d>", "I1|info:<d>q</d>"},
      {cs_plus_table_data, "Month:3|day:4|data:x|", "month:3|day:4", "data:x"},
      {cs_ac_memo, "I1||memo:m", "", "I1|memo:m"},
      {cs_none, "I1|a:b", "", "I1|a:b"},
      {cs_ac_code, "", "", ""},
      // A voucher's compact body stays one piece: its escaped bar and field letters are kept.
      {cs_ac_document_main, "savetype:1|year:2024|~1|H1|I9|Y2024|>G收款\\||J100|95021|>G付|D100|95023", "",
       "savetype:1|year:2024|~1|H1|I9|Y2024|>G收款\\||J100|95021|>G付|D100|95023"},
      {cs_plus_table_data, "Month:3|~1|M3|>G\\||J1", "month:3", "~1|M3|>G\\||J1"},
      {cs_ac_memo, "memo:a~1|b|c", "", "memo:a~1|b|c"},
  };
  for (const Case& c : cases) {
    // The old contents prove that both outputs are overwritten, also when the result is empty.
    std::string ext = "old", data = "old";
    splitRowTextByExt(c.scene, c.text, ext, data);
    EXPECT_EQ(ext, c.ext) << c.text;
    EXPECT_EQ(data, c.data) << c.text;
  }

  TCashDataNode r = row(cs_plus_soft, 1, 1);
  TSceneSlotView soft;
  soft.FSceneIndex = cs_plus_soft;
  setRowTexts(&soft, &r, "name:n|tables_meta:<d>a|b</d>|sort:3");
  EXPECT_EQ(r.strValue.index_more, "tables_meta:<d>a|b</d>|sort:3");
  EXPECT_EQ(r.strValue.data_json, "name:n");
  EXPECT_TRUE(r.checkDataIsCanUse());
  // Without a slot nothing is split off, although the row itself belongs to a scene with ext keys.
  setRowTexts(nullptr, &r, "name:n|sort:3");
  EXPECT_EQ(r.strValue.data_json, "name:n|sort:3");
  // A null row must be accepted without a crash.
  setRowTexts(&soft, nullptr, "x");

  TCashDataNode code = row(cs_ac_code, 1, 1);
  code.strValue.index_more = "np:1";
  code.setData("code_type:3|content:c");
  // The slot passed in decides whether repair applies, so a memo slot leaves even a code row
  // alone.
  EXPECT_FALSE(repairAcCodeRowTexts(slotOf(cs_ac_memo), code));
  // Moves the misplaced code_type piece to the end of index_more and renews the fingerprint, so
  // the row stays usable. A second call finds nothing to move and returns false.
  EXPECT_TRUE(repairAcCodeRowTexts(slotOf(cs_ac_code), code));
  EXPECT_EQ(code.strValue.index_more, "np:1|code_type:3");
  EXPECT_EQ(code.strValue.data_json, "content:c");
  EXPECT_TRUE(code.checkDataIsCanUse());
  EXPECT_FALSE(repairAcCodeRowTexts(slotOf(cs_ac_code), code));
  TCashDataNode empty = row(cs_ac_code, 2, 2);
  EXPECT_FALSE(repairAcCodeRowTexts(slotOf(cs_ac_code), empty));

  TCashDataNode p = row(cs_plus_shop_public, 1, 1);
  // The code is trimmed here, unlike in the JSON output. The scene argument decides rather than
  // the row's own scene; a text without a code, or another scene, leaves the old code in place.
  applyPlusRowCode(cs_plus_shop_public, p, "I1|C code1 ");
  EXPECT_EQ(p.strValue.level_code, "code1");
  applyPlusRowCode(cs_plus_shop_year, p, "I1|code:x");
  EXPECT_EQ(p.strValue.level_code, "x");
  applyPlusRowCode(cs_plus_shop_year, p, "I1|memo:y");
  EXPECT_EQ(p.strValue.level_code, "x");
  applyPlusRowCode(cs_ac_code, p, "I1|Cz");
  EXPECT_EQ(p.strValue.level_code, "x");

  TCashDataNode fa = row(cs_ac_code, 1, 1);
  copyRowFixedAssetFlag(fa, "I1|memo:m");
  EXPECT_EQ(fa.strValue.index_more, "");
  copyRowFixedAssetFlag(fa, "I1|fa:1");
  // The flag is stored under both names. A later text replaces both values in place, and when its
  // two names disagree the is_fixed_assets value is taken.
  EXPECT_EQ(fa.strValue.index_more, "fa:1|is_fixed_assets:1");
  copyRowFixedAssetFlag(fa, "is_fixed_assets:0|fa:1");
  EXPECT_EQ(fa.strValue.index_more, "fa:0|is_fixed_assets:0");
}

// Pages parse these objects as lists: one bad row would break the whole list.
TEST_F(CashNodeTest, EveryJsonOutputParses) {
  const std::vector<std::string> awkward = {"",          "abc",      "007",        "-",        "1e5",
                                            "\"quoted\"", "a\\b",     "\x01\x02\t", "<d>a|b</d>", "{ }",
                                            "{}",         "{\"a\":1}", "{bad",       "x,y,z,\"",  "ノハパ"};
  std::vector<TCashDataNode> rows;
  const TCashSceneStyle scenes[] = {cs_ac_memo,      cs_ac_code,         cs_ac_document_main, cs_plus_shop_public,
                                    cs_config_data,  cs_menu_list,       cs_ac_subledger,     cs_plus_table_data,
                                    cs_ac_beginbalance, cs_ac_carry_over_dim, cs_user_feedback, cs_fa_ledger};
  for (TCashSceneStyle scene : scenes) {
    for (size_t i = 0; i < awkward.size(); ++i) {
      const std::string& a = awkward[i];
      // Shifting by five pairs every text with a different one among the fifteen: index 12 meets
      // (12 + 5) % 15 = 2, so "{bad" goes with "007".
      const std::string& b = awkward[(i + 5) % awkward.size()];
      TCashDataNode r = row(scene, int32_t(i), i * 3);
      r.strValue.fetch_text = a;
      r.strValue.fetch_user_code = b;
      r.strValue.level_code = a;
      for (auto& e : r.strValue.fetch_client_ext) e = b;
      // Some of these texts contain commas themselves, which shifts the items after them.
      r.strValue.fetch_client_ext[4] = a + "," + b + "," + a + "," + b + ",,,,";
      r.strValue.index_more = "np:" + a + "|" + b + ":" + a + "|jie:" + b + "|tables_meta:<d>" + a + "</d>";
      // Every third row gets a compact body whatever its scene; the others get named pieces, one
      // with a key that starts with a quote.
      r.strValue.data_json = i % 3 == 0 ? "~1|I5|+" + a + "|Y" + b : "memo:" + a + "|\"k:" + b + "|content:<d>" + b + "</d>";
      rows.push_back(r);
    }
  }
  for (int m5 : {1, 0}) {
    setM5Enabled(m5);
    for (const TCashDataNode& r : rows) {
      for (bool only : {false, true}) {
        std::string text = r.asData(cdt_json, only);
        // Parsing with exceptions off yields a discarded value on bad input, so the assertion can
        // print the scene and the text.
        auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << int(r.sceneIndex) << ": " << text;
        EXPECT_TRUE(parsed.is_object());
        // The compact bodies contain I5, which must not replace the row's own id.
        EXPECT_EQ(parsed["id"], r.d.base.id);
      }
    }
  }
}
