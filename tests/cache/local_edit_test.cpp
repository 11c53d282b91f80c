// Local edits applied by the worker: adds, merges by serial number, full and level-only edits,
// deletes, local ids and client serial numbers.
#include "engine_fixture.h"

#include "cache/row_readers.h"
#include "cache/voucher_keys.h"

namespace {

using TEdit = CacheEngineTest;

// A row put into the slot before the edit runs. The members after code have defaults, so a case
// may stop early. The loop gives every such row level 1, which is why a row that was held before
// shows level 1 while a memo added from nothing shows 0.
struct TRowBefore {
  TCashSceneStyle scene;
  int32_t id;
  uint64_t sn;
  std::string text;
  std::string code;
  int32_t parent = 0;
  uint16_t flag = 0;
  std::string data;
  TExtValueArray ext{};
};

// One edit and what it must leave behind. The expected row values belong to the row looked up
// through checkId; with checkId 0 the case tests the save, the queue and the log alone.
struct TEditCase {
  const char* name;
  TCashSceneStyle scene;
  uint8_t option;
  std::string text;
  bool onlyLevel;
  std::vector<TRowBefore> before;
  // Outcome
  bool applied;            // the save callback ran
  // The single queue entry is compared with this id as well, so a case that expects an entry has
  // to name its row. In the merge case it is 640, the incoming id, not the 1000000005 the row had,
  // and the entry goes out as an edit (2) although an add (1) was asked for.
  int32_t checkId;         // the row looked at afterwards (0: none)
  std::string rowText;     // its text
  std::string rowUser;     // its user code
  std::string rowExt0;     // its first client-ext value
  std::string rowCode;
  int32_t rowLevel;
  int32_t rowParent;
  uint16_t rowFlag;
  std::string rowData;     // its data text
  std::string rowMore;     // its ext part
  int32_t queueOption;     // option of the single queue entry, 0 for an empty queue
  std::string logChannel;  // a line that must be logged on that channel ...
  std::string logLine;     // ... beginning with this text
};

TEST_F(TEdit, EditsApplyAsTheirOptionSays) {
  // The flag depends on the option: 0x0414 after an add, 0x0424 after a full edit or a merge,
  // 0x0C44 after a delete. A level-only edit gives 0x04A4, and in its case the 0x0008 the row
  // already had is kept, hence 0x04AC.
  const std::vector<TEditCase> cases = {
      {"add", cs_ac_memo, 1, "I1000000001|E501|T备注|Uab|S1|memo:x", false, {},
       true, 1000000001, "备注", "ab", "", "", 0, 0, 0x0414, "memo:x", "", 1, "", ""},
      {"add account code", cs_ac_code, 1, "I1000000002|E502|T现金|C1001|L1|P0|code_type:1|fa:1|memo:y", false, {},
       true, 1000000002, "现金", "", "1", "1001", 1, 0, 0x0414, "memo:y", "fa:1", 1,
       "ac_code_add", "[AcCode] cacheAdd id=1000000002 parentId=0 levelCode=1001 level=1 sn=502"},
      {"add of a held id is ignored", cs_ac_memo, 1, "I7|E71|Tnew", false, {{cs_ac_memo, 7, 70, "old"}},
       false, 7, "old", "", "", "", 1, 0, 0, "", "", 0, "", ""},
      {"add merges into the row of its serial number", cs_ac_code, 1, "I640|E505|Tnew|C1002|code_type:2", false,
       {{cs_ac_code, 1000000005, 505, "old", "1001"}},
       true, 640, "new", "", "2", "1002", 1, 0, 0x0424, "E505|C1002", "", 2,
       "ac_code_add", "[AcCode] cacheMergeBySn id=640 sn=505"},
      {"full edit without a text empties text, user code and client-ext values", cs_ac_code, 2, "I7|E70|memo:z", false,
       {{cs_ac_code, 7, 70, "name", "1001", 0, 0, "old:data", {"1", "", "", "", ""}}},
       true, 7, "", "", "", "1001", 1, 0, 0x0424, "E70|memo:z", "", 2, "", ""},
      {"level-only edit keeps the data text", cs_ac_code, 2, "I7|E70|L2|C100101|P6", true,
       {{cs_ac_code, 7, 70, "name", "1001", 0, 0x0008, "keep:me"}},
       true, 7, "name", "", "", "100101", 2, 6, 0x04AC, "keep:me", "", 2, "", ""},
      {"edit of a missing row", cs_ac_memo, 2, "I8|E80|Tx", false, {},
       false, 8, "", "", "", "", 0, 0, 0, "", "", 0, "", ""},
      {"delete", cs_ac_memo, 3, "I9|E90", false, {{cs_ac_memo, 9, 90, "gone", "", 0, 0x0414}},
       true, 9, "gone", "", "", "", 1, 0, 0x0C44, "", "", 3, "", ""},
      {"delete of an unknown id succeeds", cs_ac_memo, 3, "I404|E1", false, {},
       true, 0, "", "", "", "", 0, 0, 0, "", "", 0, "", ""},
      {"unknown option", cs_ac_memo, 4, "I9|E90", false, {{cs_ac_memo, 9, 90, "kept"}},
       false, 9, "kept", "", "", "", 1, 0, 0, "", "", 0, "", ""},
      {"id 0", cs_ac_memo, 1, "I0|E3|Tx", false, {}, false, 0, "", "", "", "", 0, 0, 0, "", "", 0, "", ""},
      {"a rejected sibling title only logs", cs_ac_code, 1, "I1000000003|E503|T重复|C1003|P0", false, {},
       false, 1000000003, "", "", "", "", 0, 0, 0, "", "", 0,
       "ac_code_add", "[AcCode] cacheAdd rejected sibling title parent=0 dupId=3"},
      {"an edit to a taken sibling title", cs_ac_code, 2, "I7|E70|T重复|P0", false, {{cs_ac_code, 7, 70, "name", "1001"}},
       false, 7, "name", "", "", "1001", 1, 0, 0, "", "", 0,
       "ac_code_add", "[AcCode] cacheEdit rejected sibling title dupId=3"},
      {"a department add is traced", cs_conf_department, 1, "I1000000004|E504|T财务部|C01|L1", false, {},
       true, 1000000004, "财务部", "", "", "01", 1, 0, 0x0414, "", "", 1,
       "凭证落库排查", "凭证落库排查 cacheAdd scene=cs_conf_department id=1000000004 sn=504"},
      {"an edit brings the serial number a row lacked", cs_ac_memo, 2, "I5|E550|Tx", false, {{cs_ac_memo, 5, 0, "y"}},
       true, 5, "x", "", "", "", 1, 0, 0x0424, "E550", "", 2,
       "凭证落库排查", "凭证落库排查 cacheEdit take incoming sn=550 id=5"},
      {"an add without serial number gets one", cs_ac_memo, 1, "I1000000006|Tx", false, {},
       true, 1000000006, "x", "", "", "", 0, 0, 0x0414, "", "", 1,
       "凭证落库排查", "凭证落库排查 healSn=0 -> "},
      {"a plug-in edit finds no branch", cs_plus_shop_year, 1, "I1000000007|E507|wk:t1|Tx", false, {},
       false, 0, "", "", "", "", 0, 0, 0, "", "", 0, "", ""},
  };
  for (const TEditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one test body, so the fixture is taken down and set up again by hand; rows,
    // queue entries and saves of one case would otherwise count in the next. The framework's own
    // SetUp before the body and TearDown after it keep the calls paired.
    TearDown();
    SetUp();
    views->takenTitles = {{0, "重复", 3}};
    for (const TRowBefore& b : c.before) {
      TCashDataNode& row = put(b.scene, b.id, b.sn, b.text, b.code, b.parent, 1);
      if (!b.data.empty()) row.setData(b.data);
      row.d.base.flag = b.flag;
      row.strValue.fetch_client_ext = b.ext;
    }
    edit(c.scene, c.option, c.text, c.onlyLevel);
    tick();
    EXPECT_EQ(saved.size(), c.applied ? 1u : 0u);
    // The record holds the id read from the text, the option that was asked for and the unchanged
    // text, joined by bars: the delete case gives 9|3|I9|E90.
    if (c.applied) EXPECT_EQ(saved[0], std::to_string(rowFieldInt(c.text, "I", 0)) + "|" + std::to_string(c.option) + "|" + c.text);
    // Deleting an unknown id counts as applied too: the slot is marked for saving although no row
    // changed and nothing was queued.
    EXPECT_EQ(slot(c.scene).FNeedSave, c.applied);
    if (c.checkId) {
      const TCashDataNode row = engine->getCashIndexExByID(c.scene, c.checkId, true);
      // An expected flag of 0 means that no row exists when the case started empty, but that the
      // row was left alone when the case put one first, as with the unknown option.
      if (c.rowFlag == 0 && c.before.empty()) {
        EXPECT_EQ(row.index, -1);
      } else {
        EXPECT_EQ(row.strValue.fetch_text, c.rowText);
        EXPECT_EQ(row.strValue.fetch_user_code, c.rowUser);
        EXPECT_EQ(row.strValue.fetch_client_ext[0], c.rowExt0);
        EXPECT_EQ(row.strValue.level_code, c.rowCode);
        EXPECT_EQ(row.d.level.level, c.rowLevel);
        EXPECT_EQ(row.d.level.parent_id, c.rowParent);
        EXPECT_EQ(row.d.base.flag, c.rowFlag);
        EXPECT_EQ(row.strValue.data_json, c.rowData);
        EXPECT_EQ(row.strValue.index_more, c.rowMore);
        // The add without a serial number is given one by the engine, so its value can't be
        // foretold and is tested against 0 alone.
        EXPECT_NE(row.d.base.sn, 0u);
      }
    }
    const std::vector<TCashDataNode> q = queue();
    EXPECT_EQ(q.size(), c.queueOption ? 1u : 0u);
    if (!q.empty()) {
      EXPECT_EQ(q[0].isClientEditOption(), c.queueOption);
      EXPECT_EQ(q[0].d.base.id, c.checkId);
      if (c.option != 3) EXPECT_NE(q[0].d.base.client_updated_at, 0u);  // a delete keeps the row's key
    }
    if (!c.logLine.empty()) {
      bool found = false;
      for (const std::string& line : log->On(c.logChannel)) found |= line.starts_with(c.logLine);
      EXPECT_TRUE(found) << c.logLine;
    }
  }
}

// Each scene counts for itself from 1000000001 up. The next id lies above the ids already handed
// out and above the local ids found in row ids, parent ids and level codes.
TEST_F(TEdit, LocalIdsContinueAboveEveryLocalIdTheSceneHolds) {
  EXPECT_EQ(engine->getSceneNewID(cs_ac_code, true), 1000000001);
  EXPECT_EQ(engine->getSceneNewID(cs_ac_code, true), 1000000002);
  put(cs_ac_memo, 640, 1);  // server ids never count
  EXPECT_EQ(engine->getSceneNewID(cs_ac_memo, true), 1000000001);
  put(cs_conf_custom, 1000000010, 2);
  EXPECT_EQ(engine->getSceneNewID(cs_conf_custom, true), 1000000011);
  // The row's own id is a server id; the local one sits in its parent field. Giving out 1000000020
  // again would make row 5 a child of the new row.
  put(cs_conf_unit, 5, 3, "", "", 1000000020);
  EXPECT_EQ(engine->getSceneNewID(cs_conf_unit, true), 1000000021);
  // The parts of a level code count up to the first one that is no number: 1000000030 and
  // 1000000040 are read, x ends the reading, 1000000090 is not seen, and so 1000000041 follows.
  put(cs_conf_supplier, 5, 4, "", "1000000030-1000000040-x-1000000090");
  EXPECT_EQ(engine->getSceneNewID(cs_conf_supplier, true), 1000000041);
}

TEST_F(TEdit, ADeleteInATreeMarksTheSubtreeAndEndsOnACycle) {
  put(cs_conf_department, 1, 10, "root", "01", 0, 1);
  put(cs_conf_department, 2, 20, "child", "0101", 1, 2);
  put(cs_conf_department, 3, 30, "grandchild", "010101", 2, 3);
  put(cs_conf_department, 4, 40, "other", "02", 0, 1);
  put(cs_conf_department, 5, 50, "loop a", "03", 6, 1);  // 5 and 6 are each other's parent
  put(cs_conf_department, 6, 60, "loop b", "04", 5, 1);
  edit(cs_conf_department, 3, "I1|E10");
  tick();
  std::vector<int32_t> deleted;
  // Deleted rows stay in the list, so they are told by their flag and not by being absent.
  for (const TCashDataNode& row : engine->getIndexList(cs_conf_department))
    if (row.d.base.flag == 0x0C44) deleted.push_back(row.d.base.id);
  EXPECT_EQ(deleted, (std::vector<int32_t>{1, 2, 3}));
  std::vector<int32_t> queued;
  for (const TCashDataNode& e : queue()) queued.push_back(e.d.base.id);
  EXPECT_EQ(queued, (std::vector<int32_t>{1, 2, 3}));
  std::string treeSort;
  EXPECT_TRUE(views->getBuinessValue(cs_conf_department, "tree_sort", treeSort, false));
  // The second number of an entry matches the row's place in the slot counted from 0: row 4 has 3,
  // although the three rows before it are deleted.
  EXPECT_EQ(treeSort, "4,3,1,02,0;5,4,1,03,1;6,5,1,04,1");  // rebuilt without the deleted rows
}

TEST_F(TEdit, DeleteOneDataReportsToThePageAndForgetsTheVoucher) {
  put(cs_ac_memo, 5, 55, "memo");
  TCashDataNode& voucher = put(cs_ac_document_main, 8, 88, "");
  // The first client-ext value is the voucher's month; together with FYear it names the month 2024
  // 4 that is invalidated below.
  voucher.strValue.fetch_client_ext[0] = "4";
  engine->FYear = 2024;
  engine->deleteOneData(cs_ac_memo, 5);
  engine->deleteOneData(cs_ac_document_main, 8);
  engine->deleteOneData(cs_ac_memo, 404);  // nothing to delete
  tick();
  const auto calls = pages->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, "OnSaveClientDataSuccess");
  EXPECT_EQ(calls[0].second, (std::vector<std::string>{"5", "3", "I5|E55"}));
  EXPECT_EQ(calls[1].second, (std::vector<std::string>{"8", "3", "I8|E88"}));
  const auto notes = views->notes();
  EXPECT_NE(std::find(notes.begin(), notes.end(), "docQueryForgetDocument 8"), notes.end());
  EXPECT_NE(std::find(notes.begin(), notes.end(), "invalidateDocQueryMonth 2024 4"), notes.end());
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_memo, 5, true).d.base.flag, 0x0C44);
}

TEST_F(TEdit, AVoucherBodyIsStoredAsItWasWritten) {
  // The memo's escaped bar leaves an empty field, and the body's own "I" is the voucher's id:
  // neither is a packed field of the row.
  const std::string added = "~1|H1|I1000000003|M5|V7|Y2024|>G收款\\||J100|95021|>G付|D100|95023";
  const std::string edited = "~1|H1|I1000000003|M5|V7|Y2024|>G\\|\\||J200|95021|>G付|D200|95023";
  // The fields in front of ~1| belong to the row. cutToCompactBody takes the body back out of the
  // stored data text, and it must equal the written one character for character, escaped bars
  // included.
  edit(cs_ac_document_main, 1, "savetype:1|shop_id:1|year:2024|" + added);
  tick();
  EXPECT_EQ(cutToCompactBody(engine->getCashIndexExByID(cs_ac_document_main, 1000000003, true).strValue.data_json),
            added);
  edit(cs_ac_document_main, 2, "savetype:2|" + edited);
  tick();
  const TCashDataNode row = engine->getCashIndexExByID(cs_ac_document_main, 1000000003, true);
  EXPECT_EQ(cutToCompactBody(row.strValue.data_json), edited);
  // Equal first and last positions mean that the body marker occurs once: the edit replaced the
  // old body and did not put a second one behind it.
  EXPECT_EQ(row.strValue.data_json.find("~1|"), row.strValue.data_json.rfind("~1|"));
}

TEST_F(TEdit, PlaceholderScenesAreNeverQueued) {
  edit(cs_shop_year_unkown_4, 1, "I1000000001|E1|Tx");
  EXPECT_TRUE(engine->queuedCommandValues().empty());
  // The direct call is tried too, because an empty command queue alone would not show that the
  // applying step refuses the scene.
  EXPECT_FALSE(engine->runUpdateClientEditDataToCashInLink(cs_shop_year_unkown_4, 1, "I1000000001|E1|Tx", false, true));
}

}  // namespace
