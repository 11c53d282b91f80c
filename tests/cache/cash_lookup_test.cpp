// Look-ups of the engine, the where filter, child rows and the merge of index packets.
#include <functional>

#include "engine_fixture.h"

namespace {

using TLookup = CacheEngineTest;

TEST_F(TLookup, WhereFilter) {
  TCashSceneData& codes = slot(cs_ac_code);
  // The row has id 12 and level 2. Its ext values follow the scene's names code_type, title_full
  // and fx, so code_type and fx are both 1.
  TCashDataNode& row = put(cs_ac_code, 12, 120, "Cash 现金", "1001", 0, 2);
  row.strValue.fetch_client_ext = {"1", "", "1", "", ""};
  row.strValue.index_more = "fa:1";
  const TCashDataNode cash = row;
  struct TCase {
    const char* where;
    bool match;
  };
  // A condition on an unknown key, or text that is not one condition, counts as met, while a like
  // pattern without any text or without a % counts as not met. With abc read as 0, id=abc asks 12
  // = 0 and fails, and id>=abc asks 12 >= 0 and holds. Conditions joined by & must all be met.
  const TCase cases[] = {
      {"", true},
      {"id=12", true},
      {"I=12", true},
      {"id=abc", false},  // a non-numeric value reads 0
      {"id>=abc", true},
      {"id like 1%", true},
      {"level>=2", true},
      {"level>2", false},
      {"L<3", true},
      {"level<=1", false},
      {"level like 9%", true},  // "like" does not know the level: an unknown key, met
      {"text like %现%", true},
      {"T like Cash%", true},
      {"name like %金", true},
      {"title like cash%", false},  // case-sensitive
      {"text like 现", false},       // no "%": nothing matches
      {"text like %", false},
      {"text like %%", false},
      {"name=Cash 现金", true},
      {"title=cash 现金", false},
      {"code_type=1", true},
      {"code_type=2", false},
      {"FX=1", true},
      {"fx: = 1", true},
      {"is_fixed_assets=1", true},  // an extra field, read from the index text by its packet key
      {"fa=1", true},
      {"is_fixed_assets=0", false},
      {"nosuchkey=5", true},
      {"a=b=c", true},  // not one operator: skipped
      {"=5", true},
      {"level>=2&text like %现%", true},
      {"level>=3&text like %现%", false},
      {"code_type=1&fx=2", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(cashRowMatchWhere(&codes, cash, c.where), c.match) << c.where;

  // Without a slot this condition is not met, while an empty filter lets a row through even with
  // no slot and id 0.
  EXPECT_FALSE(cashRowMatchWhere(nullptr, cash, "id=12"));
  TCashDataNode noId = cash;
  // A row without an id fails the filter even where the condition itself, level 2 >= 1, would
  // hold.
  noId.d.base.id = 0;
  EXPECT_FALSE(cashRowMatchWhere(&codes, noId, "level>=1"));
  EXPECT_TRUE(cashRowMatchWhere(nullptr, noId, ""));

  TCashSceneData twice;
  twice.setSceneIndex(cs_conf_department);
  // Two names that differ only in case. Keys are compared without case, so type reaches the second
  // place as well: values 1 and 1 pass, 1 and 2 do not.
  twice.setExtName("type, Type");
  TCashDataNode dept;
  dept.d.base.id = 3;
  dept.strValue.fetch_client_ext = {"1", "1", "", "", ""};
  EXPECT_TRUE(cashRowMatchWhere(&twice, dept, "type=1"));
  dept.strValue.fetch_client_ext[1] = "2";
  EXPECT_FALSE(cashRowMatchWhere(&twice, dept, "type=1"));
}

// A filter resolves its keys once and is then asked about many rows: every row must get the
// answer it gets alone, whatever row came before it.
TEST_F(TLookup, OneWhereFilterOverManyRows) {
  TCashSceneData& codes = slot(cs_ac_code);
  // Finish with each of these references before the next put, and read the rows from FDataList
  // afterwards.
  TCashDataNode& a = put(cs_ac_code, 12, 120, "Cash 现金", "1001", 0, 2);
  a.strValue.fetch_client_ext = {"1", "", "1", "", ""};
  a.strValue.index_more = "fa:1";
  TCashDataNode& b = put(cs_ac_code, 30, 300, "Bank 银行", "1002", 0, 1);
  b.strValue.fetch_client_ext = {"2", "", "1", "", ""};
  TCashDataNode& c = put(cs_ac_code, 7, 70, "现金 petty", "100101", 12, 3);
  c.strValue.fetch_client_ext = {"1", "", "2", "", ""};
  c.strValue.index_more = "fa:0";
  TCashDataNode noId = codes.FDataList[0];  // put may have moved the rows a and b refer to
  noId.d.base.id = 0;
  const std::vector<TCashDataNode> rows = {codes.FDataList[0], codes.FDataList[1], codes.FDataList[2], noId};
  struct TCase {
    const char* where;
    const char* matches;  // one digit per row of rows
  };
  // In the last case level>=1 keeps the first three rows, the text keeps the first and third, and
  // fx<2 drops the third with its fx of 2, leaving 1000. For is_fixed_assets=0 only the row with
  // fa:0 matches: the second row has no such value, and missing is not read as 0. The fourth row
  // has id 0 and passes only the empty filter.
  const TCase cases[] = {
      {"", "1111"},
      {"id=12", "1000"},
      {"id>=12", "1100"},
      {"id like %2", "1000"},
      {"level<=2", "1100"},
      {"level like 9%", "1110"},
      {"text like %现%", "1010"},
      {"name=Bank 银行", "0100"},
      {"code_type=1", "1010"},
      {"fx=1&code_type=1", "1000"},
      {"is_fixed_assets=1", "1000"},
      {"is_fixed_assets=0", "0010"},
      {"nosuchkey=5", "1110"},
      {"a=b=c", "1110"},
      {"level>=1&text like %现%&fx<2", "1000"},
  };
  for (const TCase& k : cases) {
    const TCashWhereFilter filter(&codes, k.where);
    std::string forward, backward(rows.size(), '?');
    // Both directions ask the same filter object, so a row gets different predecessors; an answer
    // carried over from one row to the next would break one of the two results.
    for (const TCashDataNode& row : rows) forward += filter.matches(row) ? '1' : '0';
    // Filled by index from the end, so the digits still line up with rows.
    for (size_t i = rows.size(); i-- > 0;) backward[i] = filter.matches(rows[i]) ? '1' : '0';
    EXPECT_EQ(forward, k.matches) << k.where;
    EXPECT_EQ(backward, k.matches) << k.where;
    for (size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ(cashRowMatchWhere(&codes, rows[i], k.where), k.matches[i] == '1') << k.where << " row " << i;
  }
  EXPECT_FALSE(TCashWhereFilter(nullptr, "id=12").matches(rows[0]));
  EXPECT_TRUE(TCashWhereFilter(nullptr, "").matches(rows[3]));
}

TEST_F(TLookup, RowsByIdKeyValueAndYear) {
  put(cs_ac_code, 7, 70, "cash", "1001", 0, 1);
  put(cs_ac_code, 8, 80, "petty", "100101", 7, 2);
  EXPECT_EQ(engine->getIndexByID(cs_ac_code, 99, true), -1);
  // A miss comes back as a node with index -1 and id 0, so a caller can test either.
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_code, 99, true).index, -1);
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_code, 99, true).d.base.id, 0);
  EXPECT_EQ(engine->getSceneYear(cs_none), 0);
  EXPECT_EQ(engine->getCashIndexExBySN(cs_ac_code, 80, true).d.base.id, 8);
  EXPECT_EQ(engine->getCashIndexExByText(cs_ac_code, "petty", true).d.base.id, 8);
  // The short key letter and the full field name lead to the same value, in upper or lower case;
  // row 8 is the one with parent 7.
  for (const char* key : {"P", "p", "parent_id", "PARENT_ID"})
    EXPECT_EQ(engine->getCashIndexExByKeyValue(cs_ac_code, key, "7", true).d.base.id, 8) << key;
  for (const char* key : {"C", "code"}) EXPECT_EQ(engine->getCashIndexExByKeyValue(cs_ac_code, key, "1001", true).d.base.id, 7);
  // This look-up does not answer to title, although row 7 has the text cash; texts are found
  // through getCashIndexExByText.
  EXPECT_EQ(engine->getCashIndexExByKeyValue(cs_ac_code, "title", "cash", true).index, -1);
  TCashSceneData& cat = slot(cs_ac_code);
  // Row 7 was put first, so it is at place 0, and place 1 of its ext values is title_full.
  cat.FDataList[0].strValue.fetch_client_ext[1] = "现金";
  EXPECT_EQ(engine->getCashIndexExByExt(cs_ac_code, "title_full", "现金", true).d.base.id, 7);
  EXPECT_EQ(engine->getCashIndexExByExt(cs_ac_code, "nosuch", "现金", true).index, -1);

  // An overlay for every other year; years below 2000 and the work year read the own slot.
  struct TYearViews : TFakeViews {
    using TFakeViews::TFakeViews;
    // Own slot for the work year, overlay for any other, so the text of row 7 tells where a
    // look-up read.
    TCashSceneData* sceneDataForYear(int32_t scene, uint16_t year) override {
      return year == FEngine.FYear.load() ? FEngine.sceneSlot(scene) : &overlay;
    }
    TCashSceneData overlay;
  } years(*engine);
  years.overlay.appendRow(7).strValue.fetch_text = "cash of 2023";
  engine->setViewHooks(&years);
  engine->FYear = 2024;
  // The hook would give the overlay for 1999; the text cash shows that the own slot was read
  // instead.
  EXPECT_EQ(engine->getCashIndexExByIDYear(cs_ac_code, 7, 1999, true).strValue.fetch_text, "cash");
  EXPECT_EQ(engine->getCashIndexExByIDYear(cs_ac_code, 7, 2024, true).strValue.fetch_text, "cash");
  EXPECT_EQ(engine->getCashIndexExByIDYear(cs_ac_code, 7, 2023, true).strValue.fetch_text, "cash of 2023");
  // Without hooks, 2023 finds nothing. It must not fall back to the own slot, which holds the row
  // of the work year.
  engine->setViewHooks(nullptr);  // no overlays at all
  EXPECT_EQ(engine->getCashIndexExByIDYear(cs_ac_code, 7, 2023, true).index, -1);
  // years is a local object, so the engine gets the fixture's hooks back before it ends.
  engine->setViewHooks(views.get());
}

TEST_F(TLookup, ChildIdsFromTheTreeOrder) {
  // An entry starts with the id and has the level third and the code fourth. The second field is
  // not the parent: entry 4 has 3 there but belongs to 1, because its code 100102 extends 1001.
  const std::string tree =
      "1,0,1,1001,2;2,1,2,100101,1;3,2,3,10010101,0;4,3,2,100102,0;9,8,1,1002,0;"
      "5,4,1,1-7,1;6,5,2,1-7-10,0;7,6,2,1-70,0";
  struct TCase {
    int32_t parent;
    std::vector<int32_t> ids;
  };
  // Parent 5 has the code 1-7: 1-7-10 lies below it, while 1-70 merely begins with the same
  // characters.
  const TCase cases[] = {
      {1, {2, 4}},  // the grandchild 3 is left out, the walk stops at 1002
      {2, {3}},
      {3, {}},  // a leaf
      {77, {}},  // no entry
      {5, {6}},  // dashed codes need the "-"
  };
  for (const TCase& c : cases) EXPECT_EQ(treeSortChildIds(tree, c.parent), c.ids) << c.parent;
  // Entry 2 lacks its fifth field and is passed over, so only 4 is left. In the next line the
  // parent has no code, and no child is found for it.
  EXPECT_EQ(treeSortChildIds("1,0,1,1001,2;2,1,2,100101;4,3,2,100102,0", 1), std::vector<int32_t>{4});
  EXPECT_EQ(treeSortChildIds("1,0,1,,2;2,1,2,100101,0", 1), std::vector<int32_t>{});

  // A leaf's children are all rows of the scene (the caller then keeps what it lacks).
  put(cs_ac_code, 1, 10, "assets", "1001", 0, 1).setData("fx:1");
  put(cs_ac_code, 2, 20, "cash", "100101", 1, 2).setData("fx:1");
  std::vector<std::vector<int32_t>> delivered;
  // Notes the ids of each delivery in order; the code is 0 even when the list is empty.
  auto collect = [&](const std::vector<TCashDataNode>& rows, int32_t code, const std::string&) {
    EXPECT_EQ(code, 0);
    std::vector<int32_t> ids;
    for (const TCashDataNode& r : rows) ids.push_back(r.d.base.id);
    delivered.push_back(ids);
  };
  engine->pushCashCommand(cdct_getSourceDataChild, {std::to_string(cs_ac_code), "1"}, collect);
  engine->pushCashCommand(cdct_getSourceDataChild, {std::to_string(cs_ac_code), "2"}, collect);
  // Rows by id are served from memory; ids without a row are left out.
  engine->pushCashCommand(cdct_getSourceData, {std::to_string(cs_ac_code), "2,99"}, collect);
  // Nothing can be served for this scene number, yet the callback is still called, with an empty
  // list, so the requester gets an answer.
  engine->pushCashCommand(cdct_getSourceData, {"500", "1"}, collect);
  tick();
  EXPECT_EQ(delivered, (std::vector<std::vector<int32_t>>{{2}, {1, 2}, {2}, {}}));
  EXPECT_EQ(log->On("??").size(), 2u);
}

TEST_F(TLookup, MergeRefusesPacketsOfAnotherYearOrBook) {
  TCashSceneData& codes = slot(cs_ac_code);
  codes.setBookYear(7, 2024);
  // For this scene a packet has to name the slot's year: 0 is refused just like 2023.
  EXPECT_FALSE(engine->mergeIndexRow(7, 0, &codes, "I1|E1|Tx", true));
  EXPECT_FALSE(engine->mergeIndexRow(7, 2023, &codes, "I1|E1|Tx", true));
  EXPECT_FALSE(engine->mergeIndexRow(5, 2024, &codes, "I1|E1|Tx", true));
  // A refused packet is dropped whole; no row of it may reach the slot.
  EXPECT_TRUE(codes.FDataList.empty());
  EXPECT_EQ(log->On("报表跨年"), (std::vector<std::string>{
                                     "差量索引拒绝串年 packetYear=0 cidYear=2024 scene=60",
                                     "差量索引拒绝串年 packetYear=2023 cidYear=2024 scene=60",
                                     "差量索引拒绝串账套 packetShop=5 cidShop=7 scene=60"}));
  // Shop 0 is let through where shop 5 was refused, so a packet that names no shop does not count
  // as another book.
  EXPECT_TRUE(engine->mergeIndexRow(0, 2024, &codes, "I1|E1|Tx", true));
  EXPECT_TRUE(engine->mergeIndexRow(9, 0, &slot(cs_config_data), "I1|E1|Tx", true));  // other tiers take every packet
  EXPECT_FALSE(engine->mergeIndexRow(0, 0, nullptr, "I1", true));
  // Separators and blanks hold no item, so there is nothing to merge and the answer is false.
  EXPECT_FALSE(engine->mergeIndexRow(0, 0, &slot(cs_config_data), " ; ;", true));
}

TEST_F(TLookup, MergeKeepsPendingEditsAndRekeysLocalRows) {
  TCashSceneData& memo = slot(cs_ac_memo);
  {
    // A row with a local id and serial 77, queued for posting. The packet below names it by that
    // serial and gives it id 640.
    TCashDataNode& local = put(cs_ac_memo, 1000000001, 77, "mine");
    local.setData("memo:mine");
    local.d.base.flag = 0x0424;
    local.d.base.client_updated_at = 4000;
    engine->addOnePostDataToList(local);
    TCashDataNode& gone = put(cs_ac_memo, 21, 210, "gone");
    gone.setData("memo:old");
    gone.d.base.flag = 0x0C44;
    TCashDataNode& broken = put(cs_ac_memo, 20, 200, "broken");
    broken.setData("memo:old");
    broken.strValue.data_json = "memo:tampered";  // no longer what its fingerprint says
    broken.d.base.flag = 0x0C44;
  }
  EXPECT_TRUE(engine->mergeIndexRow(
      0, 0, &memo, "I640|E77|A5|B3000|Tserver name;I21|E210|A8|Tgone;I20|E200|A9|Tbroken;I12|A3|Tnew", true));
  // An edit the answer did not know of keeps its texts, client key and flags; it takes the
  // server id (the local one stays an alias, also for its queued post) and the update key.
  const TCashDataNode kept = engine->getCashIndexExByID(cs_ac_memo, 640, true);
  EXPECT_EQ(kept.strValue.fetch_text, "mine");
  EXPECT_EQ(kept.strValue.data_json, "memo:mine");
  EXPECT_EQ(kept.d.base.client_updated_at, 4000u);
  EXPECT_EQ(kept.d.base.server_updated_at, 5u);
  EXPECT_EQ(kept.d.base.flag, 0x0424 | cdf_ServerChanged);
  // The old id still finds the row although FDictID no longer has it, so a caller that remembers
  // the local id keeps working.
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_memo, 1000000001, true).d.base.id, 640);
  EXPECT_EQ(memo.FDictID.count(1000000001), 0u);
  // The queued post is rekeyed in place, not queued a second time: one entry, with the server id
  // and the local text.
  ASSERT_EQ(queue().size(), 1u);
  EXPECT_EQ(queue()[0].d.base.id, 640);
  EXPECT_EQ(queue()[0].strValue.fetch_text, "mine");
  // A pending delete keeps its marks, and its data text while that is intact.
  const TCashDataNode gone = engine->getCashIndexExByID(cs_ac_memo, 21, true);
  EXPECT_EQ(gone.strValue.data_json, "memo:old");
  EXPECT_EQ(gone.d.base.flag, 0x0C48);
  const TCashDataNode broken = engine->getCashIndexExByID(cs_ac_memo, 20, true);
  // The damaged data text is dropped, and the flag then differs from that of the intact row in its
  // lowest bit: 0x0C49 against 0x0C48.
  EXPECT_EQ(broken.strValue.data_json, "");
  EXPECT_EQ(broken.d.base.flag, 0x0C49);
  const TCashDataNode added = engine->getCashIndexExByID(cs_ac_memo, 12, true);
  EXPECT_EQ(added.d.base.sn, 12u);  // no "E": the id is the serial
  EXPECT_EQ(added.d.base.flag, 0x0009);
  // The slot keeps the highest update key of the packet, 9 from row 20, not the 3 of the last
  // item.
  EXPECT_EQ(memo.FUpdateKey, 9u);
}

TEST_F(TLookup, MergeFillsTreeVoucherAndPlugInFields) {
  TCashSceneData& soft = slot(cs_plus_soft);
  // Both rounds start with intact data, but only text that has table_name survives the merge: the
  // first round ends empty and the second keeps its data.
  for (const char* data : {"\"name\":\"x\"", "\"table_name\":\"t1\""}) {
    TCashDataNode& row = put(cs_plus_soft, 4, 40, "plug");
    row.setData(data);
    row.d.base.flag = 0x0C44;  // a pending delete: the merge keeps intact data only
    engine->mergeIndexRow(0, 0, &soft, "I4|E40|Tplug|page_type:1|status:1", true);
    const TCashDataNode after = engine->getCashIndexExByID(cs_plus_soft, 4, true);
    EXPECT_EQ(after.strValue.data_json.empty(), std::string(data).find("table_name") == std::string::npos) << data;
    EXPECT_EQ(after.strValue.fetch_client_ext[0], "1");
    // Empties the slot so that the next round can put id 4 and serial 40 afresh.
    std::lock_guard lock(soft.FLock);
    soft.initData();
  }
  EXPECT_EQ(log->On("plus_save").at(0), "plus_soft index id=4 hasTable=False jsonLen=0 moreLen=0");

  TCashSceneData& vouchers = slot(cs_ac_document_main);
  // Has to agree with the shop and year passed to the merge, or the packet is refused.
  vouchers.setBookYear(7, 2024);
  // hb, hc, hdc and hu fill the places month, document_pzzid, document_no and status. In the
  // second item month:4 wins over hb:3, and hd:9 over hdc:17.
  engine->mergeIndexRow(7, 2024, &vouchers, "I5|E5|hb:3|hc:2|hdc:17|hu:1;I6|E6|month:4|hb:3|hd:9|hdc:17", true);
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_document_main, 5, true).strValue.fetch_client_ext,
            (TExtValueArray{"3", "2", "17", "1", ""}));
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_document_main, 6, true).strValue.fetch_client_ext,
            (TExtValueArray{"4", "", "9", "", ""}));

  TCashSceneData& codes = slot(cs_ac_code);
  codes.setBookYear(7, 2024);
  // The path 12-57-9 has three parts, so the level is 3 although L says 5. A field with a place
  // among the ext names goes there, as code_type does; fa and memo have none and are kept together
  // in index_more.
  engine->mergeIndexRow(7, 2024, &codes, "I9|E90|C12-57-9|L5|P57|F570|S1|Tpetty|Uxj|code_type:1|fa:1|memo:x", true);
  const TCashDataNode code = engine->getCashIndexExByID(cs_ac_code, 9, true);
  EXPECT_EQ(code.d.level.level, 3);  // the dashed path counts, not "L"
  EXPECT_EQ(code.d.level.parent_id, 57);
  EXPECT_EQ(code.d.level.p_sn, 570u);
  EXPECT_EQ(code.d.base.is_stop, 1);
  EXPECT_EQ(code.strValue.fetch_client_ext[0], "1");
  EXPECT_EQ(code.strValue.index_more, "fa:1|memo:x");
}

// A merge may carry its proof that the dictionaries name every row to the next merge; rows
// changed in between by any other writer must still be found, never stored a second time.
TEST_F(TLookup, MergesAfterOtherWritersNeverStoreARowTwice) {
  TCashSceneData& memo = slot(cs_ac_memo);
  // Each case starts from rows 1/10, 2/20 and 3/30. write then changes the slot between two
  // merges, item is the second packet, and rows is what must be there afterwards.
  struct TCase {
    const char* name;
    std::function<void()> write;
    std::string item;
    std::string rows;  // "id/sn/flag" of every row afterwards
  };
  // Set by the write of the client serial case and read later, when the placeholder in the packet
  // and in the expected rows is filled in.
  uint64_t clientSn = 0;
  const TCase cases[] = {
      {"a row put with its dictionary entries", [&] { put(cs_ac_memo, 9, 90); }, "I9|E90",
       "1/10/0009;2/20/0009;3/30/0009;9/90/0009"},
      {"a row appended that no dictionary names", [&] { memo.appendRow(9).d.base.sn = 90; }, "I9|E90",
       "1/10/0009;2/20/0009;3/30/0009;9/90/0009"},
      {"a serial rewritten, then the rows sorted",
       [&] {
         // A serial and an id change, and the sort moves the rows: id 7 goes last and serial 90
         // ends up in the middle, where I3|E90 has to find it.
         memo.FDataList[2].d.base.sn = 90;
         memo.FDataList[0].d.base.id = 7;
         memo.sortRowsById();
       },
       "I3|E90", "2/20/0009;3/90/0009;7/10/0009"},
      {"a serial rewritten, then the rows, still in order, sorted",
       [&] {
         // The sort moves nothing here, yet the changed serial must still be noticed, or I2|E90
         // would miss its row and store a second one.
         memo.FDataList[1].d.base.sn = 90;
         memo.sortRowsById();
       },
       "I2|E90", "1/10/0009;2/90/0009;3/30/0009"},
      {"a serial rewritten in place and noted",
       [&] {
         memo.FDataList[1].d.base.sn = 90;
         // A write straight into a row does not pass through the slot, so the writer has to report
         // it with this call.
         memo.noteKeysChanged();
       },
       "I2|E90", "1/10/0009;2/90/0009;3/30/0009"},
      {"an id rewritten in place and noted, then deleted",
       [&] {
         // D9 must find the row under its new id. The row stays in the list with flag 1000 rather
         // than being removed.
         memo.FDataList[2].d.base.id = 9;
         memo.noteKeysChanged();
       },
       "D9", "1/10/0009;2/20/0009;9/30/1000"},
      {"a client serial given to a row without one",
       [&] { clientSn = ensureRowClientSn(memo.appendRow(9), &memo, "test"); }, "I9|E<client>",
       "1/10/0009;2/20/0009;3/30/0009;9/<client>/0009"},
      {"the dictionaries emptied",
       [&] {
         // The rows remain while no dictionary names them, so the merge has to find 2 and 3 from
         // the rows themselves.
         memo.FDictID.clear();
         memo.FDictSn.clear();
       },
       "I2|E20;D3", "1/10/0009;2/20/0009;3/30/1000"},
      {"the slot emptied and refilled without dictionaries",
       [&] {
         memo.initData();
         for (int32_t id : {1, 2}) memo.appendRow(id).d.base.sn = uint64_t(id) * 10;
         memo.rebuildIdIndex();
         // Appended after the id index was rebuilt, so that index does not name row 3. Row 1 is
         // not in the packet and keeps its flag 0000.
         memo.appendRow(3).d.base.sn = 30;
       },
       "I3|E30;I2|E20", "1/10/0000;2/20/0009;3/30/0009"},
      // A second server id under a serial is another row, kept apart under a serial of its own;
      // the delete reaches the row the id dictionary names.
      {"a row appended by a merge under an id another row holds, another id under its serial, then that id deleted",
       [&] { engine->mergeIndexRow(0, 0, &memo, "I3|E31", false); }, "I7|E31;D3",
       "1/10/0009;2/20/0009;3/30/0009;3/31/1000;7/<apart>/0009"},
  };
  for (const TCase& c : cases) {
    // Held over the whole round, which is why the merges and look-ups inside pass false.
    std::lock_guard lock(memo.FLock);
    memo.initData();
    ASSERT_TRUE(engine->mergeIndexRow(0, 0, &memo, "I1|E10;I2|E20;I3|E30;D99", false));  // proves both
    clientSn = 0;
    // Has to run before the packet text is put together, because withClient fills in the serial
    // that this may set.
    c.write();
    const auto withClient = [&](std::string text) {
      for (size_t at; (at = text.find("<client>")) != std::string::npos;) text.replace(at, 8, std::to_string(clientSn));
      return text;
    };
    engine->mergeIndexRow(0, 0, &memo, withClient(c.item), false);
    std::string rows;
    for (const TCashDataNode& r : memo.FDataList) {
      char flag[8];
      std::snprintf(flag, sizeof flag, "%04x", r.d.base.flag);
      rows += (rows.empty() ? "" : ";") + std::to_string(r.d.base.id) + "/" + std::to_string(r.d.base.sn) + "/" + flag;
    }
    std::string want = withClient(c.rows);
    // This serial is made up during the merge, so the expected text can only take it from the
    // stored row.
    if (const size_t at = want.find("<apart>"); at != std::string::npos)
      want.replace(at, 7, std::to_string(engine->getCashIndexExByID(cs_ac_memo, 7, false).d.base.sn));
    EXPECT_EQ(rows, want) << c.name;
  }
}

// The merging callers set a change mark after every merge: the proof outlives it, so that
// one-row merges do not each pass over the whole slot, and still falls with a key change.
TEST_F(TLookup, AMergesKeyProofOutlivesChangeMarksButNotKeyChanges) {
  TCashSceneData& memo = slot(cs_ac_memo);
  std::lock_guard lock(memo.FLock);
  memo.initData();
  ASSERT_TRUE(engine->mergeIndexRow(0, 0, &memo, "I1|E10;I2|E20;D99", false));
  ASSERT_TRUE(memo.keyProof().ids && memo.keyProof().sns);
  // 38 one-row merges on top of the first two rows give the 40 rows checked below.
  for (int32_t id = 3; id <= 40; ++id) {
    // These marks report changed content, not changed keys, so the dictionaries still name every
    // row.
    memo.markChanged();
    memo.markEdited();
    EXPECT_TRUE(memo.keyProof().ids && memo.keyProof().sns) << id;
    engine->mergeIndexRow(0, 0, &memo, "I" + std::to_string(id) + "|E" + std::to_string(id * 10), false);
  }
  EXPECT_EQ(memo.FDataList.size(), 40u);
  EXPECT_TRUE(memo.keyProof().ids && memo.keyProof().sns);
  // Place 5 holds id 6, whose serial was 60. The merge of I6|E7 below must find it by the new
  // serial; trusting the old proof would append a 41st row.
  memo.FDataList[5].d.base.sn = 7;
  memo.noteKeysChanged();
  // One noted change drops both halves of the proof, since the call does not say whether an id or
  // a serial was written.
  EXPECT_FALSE(memo.keyProof().ids || memo.keyProof().sns);
  engine->mergeIndexRow(0, 0, &memo, "I6|E7", false);
  EXPECT_EQ(memo.FDataList.size(), 40u);
}

TEST_F(TLookup, DeletionMarkersAndPageFileConflicts) {
  std::vector<std::string> versions;
  // Keeps a reference to the local list, so the hook has to be taken down before the test ends.
  setCacheWebVersionHook([&](const std::string& info, bool isPublic) {
    versions.push_back(info + (isPublic ? " public" : ""));
  });
  TCashSceneData& memo = slot(cs_ac_memo);
  put(cs_ac_memo, 3, 33, "gone").d.base.flag = 0x0424;
  engine->addOnePostDataToList(engine->getCashIndexExByID(cs_ac_memo, 3, true));
  ASSERT_EQ(queue().size(), 1u);
  // One known and one unknown id: the unknown one is passed over and the packet still counts as
  // merged.
  EXPECT_TRUE(engine->mergeIndexRow(0, 0, &memo, "D3;D404", true));
  const TCashDataNode gone = engine->getCashIndexExByID(cs_ac_memo, 3, true);
  // The row stays as an emptied marker. Its former flags are replaced, not added to, and its
  // queued post is removed as well.
  EXPECT_EQ(gone.d.base.flag, cdf_ServerDropped);
  EXPECT_EQ(gone.strValue.fetch_text, "");
  EXPECT_TRUE(queue().empty());
  EXPECT_TRUE(log->has("凭证同步队|凭证同步队 修复后路径 indexDelete dequeue sn=33 id=3"));
  EXPECT_TRUE(engine->mergeIndexRow(0, 0, &memo, "D404", true));  // an unknown id changes nothing

  TCashSceneData& pages = slot(cs_jsfile);
  put(cs_jsfile, 8, 80, "mine.html", "2").d.base.flag = 0x0424;
  // Page 5 is stored. Page 8 has a pending local row, which keeps its code 2, and that conflict
  // makes the merge answer false with page 6, the item after it, left out.
  EXPECT_FALSE(engine->mergeIndexRow(0, 0, &pages, "I5|E50|Ta.html|C3;I8|E81|Tmine.html|C4;I6|E60|Tb.html|C1", true));
  EXPECT_EQ(engine->getCashIndexExByID(cs_jsfile, 5, true).strValue.level_code, "3");
  EXPECT_EQ(engine->getCashIndexExByID(cs_jsfile, 8, true).strValue.level_code, "2");
  EXPECT_EQ(engine->getIndexByID(cs_jsfile, 6, true), -1);
  // Only the stored page is reported, by its item text without id and serial.
  EXPECT_EQ(versions, std::vector<std::string>{"Ta.html|C3"});
  EXPECT_EQ(log->On("cdd磁盘"), std::vector<std::string>{"jsfile index conflict: pending local row retained id=8"});
  setCacheWebVersionHook(nullptr);
}

}  // namespace
