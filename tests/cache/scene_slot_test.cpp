// The scene slot: look-ups and their dictionaries, local-id paths and aliases, the slot's
// update operations, and the text signature.
#include "cache/scene_slot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

#include "runtime/clock.h"
#include "runtime/text_hash.h"
#include "runtime/utf.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

// A slot of a scene with rows (id, serial number, text, code, client-ext 0), registered as a
// load registers them.
struct TSlot {
  explicit TSlot(TCashSceneStyle scene, std::string_view extNames = "") {
    s.setSceneIndex(scene);
    s.setExtName(extNames);
  }
  TCashDataNode& add(int32_t id, uint64_t sn, const std::string& text = "", const std::string& code = "",
                     const std::string& ext0 = "") {
    TCashDataNode& row = s.appendRow(id);
    row.d.base.sn = sn;
    row.strValue.fetch_text = text;
    row.strValue.level_code = code;
    row.strValue.fetch_client_ext[0] = ext0;
    s.FDictID[id] = row.index;
    if (sn) s.FDictSn[sn] = row.index;
    return row;
  }
  TCashSceneData s;
};

int32_t idOf(const TCashDataNode* row) { return row ? row->d.base.id : 0; }

TEST(SceneSlotPaths, LocalIdsInCodePaths) {
  struct TCase {
    const char* path;
    int32_t last;
    int32_t maxLocal;
  };
  const TCase cases[] = {
      {"12-57-1000000001", 1000000001, 1000000001},
      {"12-057", 0, 0},
      {"", 0, 0},
      {"1000000005-1000000002", 1000000002, 1000000005},
      {"1000000003-x-1000000009", 0, 1000000003},  // the walk stops at the first bad piece
      {"-5", 0, 0},
      {"99999999999", 0, 0},  // beyond 32 bits is no id
      {"0", 0, 0},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(TCashSceneData::lastPathId(c.path), c.last) << c.path;
    EXPECT_EQ(TCashSceneData::maxLocalIdInPath(c.path), c.maxLocal) << c.path;
  }
  struct TReplace {
    const char* path;
    const char* oldId;
    const char* newId;
    const char* out;
  };
  const TReplace replaces[] = {
      {"12-1000000001-1000000001", "1000000001", "640", "12-640-640"},
      {"12-a-1000000001", "1000000001", "640", "12-a-1000000001"},
      {"12-1000000001", "1000000002", "640", "12-1000000001"},
      {"12-1000000001", "1000000001", "1000000001", "12-1000000001"},
      {"", "1", "2", ""},
  };
  for (const TReplace& r : replaces) EXPECT_EQ(TCashSceneData::replacePathId(r.path, r.oldId, r.newId), r.out) << r.path;
}

TEST(SceneSlotLookups, IdAndSerialLookupsFollowAliasesAndSkipDroppedPageFiles) {
  TSlot t(cs_ac_code);
  t.add(640, 64, "cash", "1001");
  t.s.FDashIdAlias = std::make_unique<std::unordered_map<int32_t, int32_t>>();
  (*t.s.FDashIdAlias)[1000000001] = 640;
  EXPECT_EQ(idOf(t.s.getCachIndex(1000000001, true)), 640);
  t.s.FDictID.clear();  // a stale alias target is found by scanning
  EXPECT_EQ(idOf(t.s.getCachIndex(1000000001, true)), 640);
  EXPECT_EQ(t.s.getCachIndexBySn(0, true), nullptr);

  for (TCashSceneStyle scene : {cs_jsfile, cs_ac_code}) {
    TSlot j(scene);
    j.add(3, 30).d.base.flag = cdf_ServerDropped;
    EXPECT_EQ(j.s.getCachIndexBySn(30, true) != nullptr, scene != cs_jsfile) << cashSceneName(scene);
  }
}

TEST(SceneSlotLookups, ValueLookupsRegisterOnlyRowsThatCarryTheValue) {
  TSlot t(cs_ac_code, "code_type,title_full,fx");
  t.add(1, 10, "cash", "1001", "A");
  EXPECT_EQ(t.s.getCashIndexByCode("", true), nullptr);
  EXPECT_EQ(t.s.getCashIndexByCode("9999", true), nullptr);
  EXPECT_TRUE(t.s.FDictCode.empty());
  EXPECT_EQ(idOf(t.s.getCashIndexByCode("1001", true)), 1);
  EXPECT_EQ(t.s.FDictCode.count(getStrHash64("1001")), 1u);
  EXPECT_EQ(t.s.getCashIndexByClientExt(5, "A", true), nullptr);
  EXPECT_EQ(idOf(t.s.getCashIndexByClientExt(0, "A", true)), 1);
  EXPECT_EQ(t.s.FDictExt[0].count(getStrHash64("A")), 1u);  // scan hits are kept where the next look-up reads
}

// Rows re-sorted by id (as a write-back does) leave every value dictionary pointing at other rows.
TEST(SceneSlotLookups, ReorderedRowsAndCollidingEntriesNeverAnswerWithAnotherRow) {
  TSlot t(cs_user, "password");
  t.add(30, 300, "carol", "C3", "pw-c");
  t.add(10, 100, "alice", "C1", "pw-a");
  t.add(20, 200, "bob", "C2", "pw-b");
  for (const char* name : {"carol", "alice", "bob"}) ASSERT_NE(t.s.getCashIndexByText(name, true), nullptr);
  for (const char* code : {"C3", "C1", "C2"}) ASSERT_NE(t.s.getCashIndexByCode(code, true), nullptr);
  for (const char* pw : {"pw-c", "pw-a", "pw-b"}) ASSERT_NE(t.s.getCashIndexByClientExt(0, pw, true), nullptr);
  std::stable_sort(t.s.FDataList.begin(), t.s.FDataList.end(),
                   [](const TCashDataNode& a, const TCashDataNode& b) { return a.d.base.id < b.d.base.id; });
  t.s.rebuildIdIndex();  // id and serial only, as the write-back does
  t.s.FDictClientExt[0][getStrHash64("pw-a")] = 2;  // a staged registration gone stale
  EXPECT_EQ(idOf(t.s.getCashIndexByText("alice", true)), 10);
  EXPECT_EQ(idOf(t.s.getCashIndexByText("carol", true)), 30);
  EXPECT_EQ(idOf(t.s.getCashIndexByCode("C2", true)), 20);
  EXPECT_EQ(idOf(t.s.getCashIndexByCode("C3", true)), 30);
  EXPECT_EQ(idOf(t.s.getCashIndexByClientExt(0, "pw-a", true)), 10);
  EXPECT_EQ(idOf(t.s.getCashIndexByClientExt(0, "pw-c", true)), 30);
  EXPECT_EQ(t.s.FDictClientExt[0].count(getStrHash64("pw-a")), 0u);  // the stale entry is gone

  // Two texts under one hash: the entry of the first never answers for the second.
  t.s.FDictText[getStrHash64("dave")] = 0;
  EXPECT_EQ(t.s.getCashIndexByText("dave", true), nullptr);
  EXPECT_EQ(t.s.FDictText.count(getStrHash64("dave")), 0u);

  t.s.sortRowsById();
  EXPECT_TRUE(t.s.FDictText.empty());
  EXPECT_EQ(idOf(t.s.getCashIndexByText("bob", true)), 20);
}

// Rows are sorted by id keeping the order of equal ids, then renumbered and registered again.
TEST(SceneSlotLookups, SortingByIdIsStable) {
  TSlot t(cs_ac_memo);
  const std::pair<int32_t, uint64_t> rows[] = {{30, 1}, {10, 2}, {20, 3}, {10, 4}, {5, 5}, {20, 6}, {10, 7}};
  for (const auto& [id, sn] : rows) t.add(id, sn, "row " + std::to_string(sn));
  std::vector<TCashDataNode> expected = t.s.FDataList;
  std::stable_sort(expected.begin(), expected.end(),
                   [](const TCashDataNode& a, const TCashDataNode& b) { return a.d.base.id < b.d.base.id; });
  t.s.sortRowsById();
  ASSERT_EQ(t.s.FDataList.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(t.s.FDataList[i].d.base.sn, expected[i].d.base.sn) << i;
    EXPECT_EQ(t.s.FDataList[i].strValue.fetch_text, expected[i].strValue.fetch_text) << i;
    EXPECT_EQ(t.s.FDataList[i].index, int32_t(i));
    EXPECT_EQ(t.s.getCachIndexBySn(expected[i].d.base.sn, true), &t.s.FDataList[i]);
  }
  t.s.sortRowsById();  // already in order
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(t.s.FDataList[i].d.base.sn, expected[i].d.base.sn);
}

TEST(SceneSlotLookups, AliasesOfLocalIdsLeftInCodePaths) {
  TSlot t(cs_ac_code);
  t.add(12, 1, "assets", "12");
  // Created here as 1000000001, it has its server id; its path and its local child still name the old id.
  t.add(640, 64, "cash", "12-1000000001");
  t.add(1000000003, 65, "petty", "12-1000000001-1000000003").d.level.parent_id = 1000000001;
  std::lock_guard lock(t.s.FLock);
  EXPECT_TRUE(t.s.registerLocalIdAliases());
  EXPECT_EQ(t.s.FDataList[1].strValue.level_code, "12-640");
  EXPECT_EQ(t.s.FDataList[2].strValue.level_code, "12-640-1000000003");
  EXPECT_EQ(t.s.FDataList[2].d.level.parent_id, 640);
  EXPECT_EQ(idOf(t.s.getCachIndex(1000000001, false)), 640);
  EXPECT_TRUE(t.s.FNeedSave);
  EXPECT_FALSE(t.s.registerLocalIdAliases());  // nothing left to alias
}

TEST(SceneSlotUpdates, MenuSnapshotsBaseConfigFieldsAndIds) {
  TLogCapture log;
  TSlot menu(cs_menu_list, "icon,htmlname,sort");
  menu.s.updateMenuList("I3|T账簿|L1|Chome|N2|icon:book|htmlname:main/a.html // note|O5;I4|Tgone;I5|T凭证", true);
  EXPECT_EQ(menu.s.getCachIndex(3, true)->strValue.fetch_client_ext,
            (TExtValueArray{"book", "main/a.html", "5", "", ""}));
  EXPECT_EQ(menu.s.getCachIndex(3, true)->d.level.child_count, 1);
  menu.s.updateMenuList("I3|T账簿;;I5|T凭证", true);
  menu.s.updateMenuList("I5|T凭证", true);
  EXPECT_EQ(log.On("leftmenu"), (std::vector<std::string>{"menu snapshot drop id=4 text=gone",
                                                          "menu snapshot drop id=3 text=账簿"}));
  menu.s.updateMenuList("bad", true);  // no id: nothing is dropped
  const TCashDataNode* home = menu.s.getCachIndex(3, true);
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(home->d.base.flag, cdf_ServerDropped);
  EXPECT_EQ(menu.s.getCachIndex(5, true)->d.base.flag, cdf_ServerChanged);

  TSlot config(cs_base_config, "key,value");
  config.s.FDataType = cdt_json;
  config.s.updateBaseConfigData(R"({"id":"7","key":"tax","value":"a\"b"})");
  config.s.updateBaseConfigData(R"({"id":0,"key":"x"})");
  config.s.updateBaseConfigData("not json");
  ASSERT_EQ(config.s.FDataList.size(), 1u);
  EXPECT_EQ(config.s.FDataList[0].strValue.fetch_client_ext[1], "a\"b");

  std::string row = "I5|Told|memo:x";
  TCashSceneData::updateCashData(row, "memo", "y");
  TCashSceneData::updateCashData(row, "t", "new");
  TCashSceneData::updateCashData(row, "hb", "3");
  EXPECT_EQ(row, "I5|Tnew|memo:y|hb:3");

  TSlot ids(cs_ac_memo);
  ids.add(1, 1).d.base.is_stop = 1;
  ids.add(2, 2).d.base.flag = cdf_PostAbandoned;
  ids.add(3, 3);
  EXPECT_EQ(ids.s.allIds(true, false), std::vector<int32_t>{3});
  EXPECT_EQ(ids.s.allIds(true, true), (std::vector<int32_t>{1, 3}));

  TSlot kept(cs_plus_soft, "status, sign,file_path,setinfonum, show");
  kept.s.FTableName = "plus_soft";
  kept.add(1, 1, "x", "c", "v");
  kept.s.setBookYear(9, 2024);
  kept.s.initData();
  EXPECT_EQ(kept.s.FTableName, "plus_soft");
  EXPECT_EQ(kept.s.FClientExtName, (TExtNameArray{"status", "sign", "file_path", "setinfonum", "show"}));
  EXPECT_TRUE(kept.s.FDataList.empty());
  EXPECT_TRUE(kept.s.FDictExt[0].empty());
  EXPECT_EQ(kept.s.view()->FYear, 0);
}

// Past some MB the row list moves onto blocks of its own as it grows: every row keeps its
// values, its position and its dictionary entries across those moves.
TEST(SceneSlotRows, RowsKeepTheirValuesAsTheListGrowsLarge) {
  TSlot t(cs_ac_code);
  constexpr int32_t kRows = 12000;  // more than 10 MB of rows: two moves onto advised blocks
  for (int32_t id = 1; id <= kRows; ++id) {
    TCashDataNode& row = t.add(id, uint64_t(id) * 3, "科目名称较长的一行文字 " + std::to_string(id), std::to_string(1000 + id));
    ASSERT_EQ(row.index, id - 1);
  }
  ASSERT_EQ(t.s.FDataList.size(), size_t(kRows));
  for (int32_t id = 1; id <= kRows; id += 7) {
    const TCashDataNode* row = t.s.getCachIndexBySn(uint64_t(id) * 3, false);
    ASSERT_NE(row, nullptr) << id;
    EXPECT_EQ(row->d.base.id, id);
    EXPECT_EQ(row->index, id - 1);
    EXPECT_EQ(row->strValue.fetch_text, "科目名称较长的一行文字 " + std::to_string(id));
    EXPECT_EQ(row->strValue.level_code, std::to_string(1000 + id));
  }
}

TEST(SceneSlotSignature, FixedVectors) {
  EXPECT_EQ(TCashSceneData::textSignature(""), "0");
  EXPECT_EQ(TCashSceneData::textSignature("a"), "1118926449");
  EXPECT_EQ(TCashSceneData::textSignature("abc"), "-66578976");
  EXPECT_EQ(TCashSceneData::textSignature("1001,0,1,1001,2;100101,1,2,100101,0"), "-580813345");
  EXPECT_EQ(TCashSceneData::textSignature("科目余额"), "-1579944500");
  EXPECT_EQ(TCashSceneData::textSignature("𠀀x😀"), "-10374725");
}

}  // namespace
