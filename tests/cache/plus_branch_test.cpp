// Plug-in data branches: table metas, file names, lazy creation with load and save, local
// ids, the request entries of a differential update, the console copy, and branches that
// outlive the registry.
#include <filesystem>
#include <fstream>

#include "cache/plus_branch.h"
#include "cache/scene_store.h"
#include "store_fixture.h"

namespace {

namespace fs = std::filesystem;
using TBranch = CacheStoreTest;

// The members are pasted in as raw text, so a case controls the exact spelling, down to a blank
// after a colon.
std::string meta(const std::string& table, const std::string& members) {
  return "{\"table_name\":\"" + table + "\"," + members + "}";
}

TEST_F(TBranch, TableMetas) {
  struct TCase {
    const char* name;
    std::string text;
    bool valid;
    int32_t level;
    std::string water;
  };
  // The branch name is the lower-cased water (FA_3 gives fa_3) or, without one, the group code and
  // the alias (grp and 7 give grp_7). Levels 2 and 3 are taken, while level 4 and alias 0 are
  // refused. The digits must follow the colon directly: one blank before them refuses the meta.
  const std::vector<TCase> cases = {
      {"valid", meta("Ledger", "\"alias\":3,\"level\":2,\"water\":\"FA_3\""), true, 2, "fa_3"},
      {"group code and alias", meta("ledger", "\"alias\":7,\"level\":3,\"group_code\":\"grp\""), true, 3, "grp_7"},
      {"alias 0", meta("ledger", "\"alias\":0,\"level\":3,\"group_code\":\"grp\""), false, 0, ""},
      {"level 4", meta("ledger", "\"alias\":2,\"level\":4,\"water\":\"fa_2\""), false, 0, ""},
      {"no underscore", meta("ledger", "\"alias\":2,\"level\":2,\"water\":\"fa2\""), false, 0, ""},
      {"a slash", meta("ledger", "\"alias\":2,\"level\":2,\"water\":\"../x/fa_2\""), false, 0, ""},
      {"two dots", meta("ledger", "\"alias\":2,\"level\":2,\"water\":\"..fa_2\""), false, 0, ""},
      {"a backslash", meta("ledger", "\"alias\":2,\"level\":2,\"water\":\"a\\\\fa_2\""), false, 0, ""},
      {"a control character", meta("ledger", "\"alias\":2,\"level\":2,\"water\":\"fa\t_2\""), false, 0, ""},
      {"a blank before the digits", meta("ledger", "\"alias\": 2,\"level\":2,\"water\":\"fa_2\""), false, 0, ""},
      {"another table", meta("other", "\"alias\":2,\"level\":2,\"water\":\"fa_2\""), false, 0, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    log->Clear();
    // Start values that no case expects, so a refused meta must really reset them to 0 and the
    // empty text.
    int32_t level = -1;
    std::string water = "x";
    EXPECT_EQ(parsePlusTableMeta(c.text, "LEDGER", level, water), c.valid);
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(water, c.water);
    // A meta of another table is passed over without a log line, since a search meets many of
    // them; the line is due when the wanted table's own meta can't be used.
    const bool named = std::string(c.name) != "another table";
    EXPECT_EQ(log->has("plus_save|plus_meta reject table=LEDGER"), !c.valid && named);
  }
  EXPECT_TRUE(plusWaterKeySafe("fa_3"));
  // The length is given because the literal holds a zero byte; without it the string would end
  // after fa and that byte would not be tested.
  EXPECT_FALSE(plusWaterKeySafe(std::string("fa\0_3", 5)));
}

TEST_F(TBranch, FileNamesFollowTheScenesTier) {
  g_user = 12;
  // A per-year scene carries book and year, a per-book one has year 0, and one shared by all books
  // has 0 for both. A scene kept per user adds the user, hence _u12 from g_user.
  EXPECT_EQ(cashSceneFileKey(7, 2024, cs_ac_code), "7_2024_60");
  EXPECT_EQ(cashSceneFileKey(7, 2024, cs_config_data), "7_0_30");
  EXPECT_EQ(cashSceneFileKey(7, 2024, cs_user), "0_0_4");
  EXPECT_EQ(cashSceneFileKey(7, 2024, cs_fa_ledger), "7_0_88");
  EXPECT_EQ(cashSceneFileKey(7, 2024, cs_user_feedback), "0_0_12_u12");
  EXPECT_EQ(plusBranchFileName(cs_plus_shop_public, 7, 2024, "fa_3"), cashFolder() + "7_0_42_fa_3.cdd");
  EXPECT_EQ(plusBranchFileName(cs_plus_shop_year, 7, 2024, "FY_4"), cashFolder() + "7_2024_72_FY_4.cdd");
  // The key lower-cases the name while the file name keeps the caller's spelling, as FY_4 shows,
  // so FA_3 and fa_3 lead to one branch in memory.
  EXPECT_EQ(plusBranchKey(cs_plus_shop_public, 7, 2024, "FA_3"), "42|7|0|fa_3");
}

TEST_F(TBranch, BranchesAreMadeWhenFirstUsedLoadedFromTheirFileAndSaved) {
  openBook(7, 2024);
  // Null comes back for a scene without branches, for an empty name and for a name with a path in
  // it. The name becomes part of a file name, so ../ would lead out of the cache folder.
  EXPECT_EQ(engine->ensurePlusBranch(cs_ac_code, "fa_3", 7, 2024), nullptr);
  EXPECT_EQ(engine->ensurePlusBranch(cs_plus_shop_public, "", 7, 2024), nullptr);
  EXPECT_EQ(engine->ensurePlusBranch(cs_plus_shop_public, "../fa_3", 7, 2024), nullptr);
  // Book 0 is replaced by the open book, 7, and the year is dropped to 0 because the branches of
  // this scene are not kept per year.
  std::shared_ptr<TCashSceneData> branch = engine->ensurePlusBranch(cs_plus_shop_public, "FA_3", 0, 2024);
  ASSERT_TRUE(branch);
  EXPECT_EQ(branch->FShop_id, 7);
  EXPECT_EQ(branch->FYear, 0);
  EXPECT_EQ(branch->FTableName, "FA_3");
  EXPECT_EQ(branch->FTableType, 2);
  EXPECT_EQ(engine->ensurePlusBranch(cs_plus_shop_public, "fa_3", 7, 0), branch);
  EXPECT_TRUE(log->has("plus_save|plus branch new key=42|7|0|fa_3 shop=7 n=0"));
  {
    std::lock_guard lock(branch->FLock);
    TCashDataNode& row = branch->appendRow(1000000001);
    row.d.base.sn = 11;
    row.strValue.fetch_text = "lathe";
    row.strValue.level_code = "01";
    row.d.base.flag = cdf_ServerChanged;
    branch->FUpdateKey = 90;
    branch->markChanged();
  }
  const std::string file = cashFolder() + "7_0_42_FA_3.cdd";
  engine->savePlusBranches(false);  // changed just now: held back
  EXPECT_FALSE(fs::exists(file));
  // 600 ms is past the wait after a change, while the 200 ms further down is still inside the wait
  // between two saves. Passing true skips the waiting.
  clock->Advance(600);
  engine->savePlusBranches(false);
  EXPECT_TRUE(fs::exists(file));
  {
    std::lock_guard lock(branch->FLock);
    branch->markChanged();
  }
  clock->Advance(200);
  engine->savePlusBranches(false);  // dirty again, saved 200 ms ago: held back
  EXPECT_TRUE(branch->FNeedSave);
  engine->savePlusBranches(true);
  EXPECT_FALSE(branch->FNeedSave);

  // The test's own reference goes first, so the branch asked for after the restart is not the old
  // object and has to be read from its file.
  branch.reset();
  restart();
  branch = engine->ensurePlusBranch(cs_plus_shop_public, "FA_3", 7, 0);
  ASSERT_TRUE(branch);
  EXPECT_EQ(branch->FUpdateKey, 90u);
  EXPECT_EQ(engine->plusNodeById(branch.get(), 1000000001).strValue.fetch_text, "lathe");
  EXPECT_EQ(engine->plusBranchNodeById(cs_plus_shop_public, "fa_3", 1000000001).d.base.sn, 11u);
  EXPECT_EQ(engine->plusBranchNodeById(cs_plus_shop_public, "fa_3", 5).index, -1);
  EXPECT_TRUE(log->has("plus_save|plus branch new key=42|7|0|fa_3 shop=7 n=1"));
  const std::vector<TPlusDebugBranch> copy = engine->copyPlusDebugBranches();
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_EQ(copy[0].scene, cs_plus_shop_public);
  EXPECT_EQ(copy[0].water, "FA_3");
  EXPECT_EQ(copy[0].updateKey, 90u);
  ASSERT_EQ(copy[0].rows.size(), 1u);
  EXPECT_EQ(copy[0].rows[0].text, "lathe");
  EXPECT_EQ(copy[0].rows[0].code, "01");
}

TEST_F(TBranch, AnUnreadableBranchFileGoesToQuarantineAndTheBranchStartsEmpty) {
  openBook(7, 2024);
  std::shared_ptr<TCashSceneData> branch = engine->ensurePlusBranch(cs_plus_shop_year, "fy_4", 7, 2024);
  {
    std::lock_guard lock(branch->FLock);
    branch->appendRow(1).d.base.sn = 1;
    branch->FDataList.back().d.base.flag = cdf_ServerChanged;
    branch->markChanged();
  }
  branch.reset();
  // No save is called by hand: the restart has to write the changed branch, or the file opened
  // below would not exist.
  restart();
  const std::string file = cashFolder() + "7_2024_72_fy_4.cdd";
  {
    // Opening with in and out together keeps the contents, so the 23 characters replace bytes 20
    // to 42 and the rest of the file stays as it was.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(20);
    f.write("garbage garbage garbage", 23);
  }
  branch = engine->ensurePlusBranch(cs_plus_shop_year, "fy_4", 7, 2024);
  ASSERT_TRUE(branch);
  EXPECT_TRUE(branch->FDataList.empty());
  EXPECT_EQ(branch->FUpdateKey, 0u);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(log->has("cdd磁盘|D05 缓存读取失败，按空缓存重拉 " + file));
  EXPECT_EQ(filesBelow(cashFolder() + "quarantine/").size(), 2u);
}

TEST_F(TBranch, LocalIdsOfABranch) {
  openBook(7, 2024);
  std::shared_ptr<TCashSceneData> branch = engine->ensurePlusBranch(cs_plus_shop_public, "fa_3", 7, 0);
  EXPECT_EQ(engine->allocPlusId(branch.get()), 1000000001);
  EXPECT_EQ(engine->allocPlusId(branch.get()), 1000000002);
  {
    std::lock_guard lock(branch->FLock);
    branch->appendRow(1000000009);
    branch->appendRow(5);
  }
  // The highest local id held is 1000000009, above the two already handed out, so 1000000010
  // follows. The server id 5 does not count.
  EXPECT_EQ(engine->allocPlusId(branch.get()), 1000000010);
  std::shared_ptr<TCashSceneData> other = engine->ensurePlusBranch(cs_plus_shop_public, "fa_4", 7, 0);
  {
    std::lock_guard lock(other->FLock);
    other->appendRow(77);
  }
  EXPECT_EQ(engine->allocPlusId(other.get()), 1000000001);
}

TEST_F(TBranch, ABranchDroppedByABookSwitchStaysValidForItsReader) {
  openBook(7, 2024);
  std::shared_ptr<TCashSceneData> branch = engine->ensurePlusBranch(cs_plus_shop_public, "fa_3", 7, 0);
  {
    std::lock_guard lock(branch->FLock);
    branch->appendRow(1).strValue.fetch_text = "still here";
  }
  {
    std::lock_guard lock(engine->FPlusBranchLock);
    engine->FActivePlusCid = branch;
  }
  // The registry lets go of its branches here, but the reader's shared pointer keeps the object
  // and its rows alive.
  engine->clearPlusBranches();
  EXPECT_TRUE(engine->copyPlusDebugBranches().empty());
  EXPECT_EQ(engine->plusNodeById(branch.get(), 1).strValue.fetch_text, "still here");
  EXPECT_EQ(engine->getLayuiTableLimitDataCount(cs_plus_shop_public, "list"), 0);  // no active branch any more
}

TEST_F(TBranch, TheBranchesOfTheUsersPlugInsJoinTheRequest) {
  openBook(7, 2024);
  g_user = 3;
  g_shop = 7;
  auto row = [&](TCashSceneStyle scene, int32_t id, const std::string& data, const TExtValueArray& ext = {}) {
    TCashDataNode& r = put(scene, id, uint64_t(id));
    r.setData(data);
    r.strValue.fetch_client_ext = ext;
  };
  // The first client-ext value names the user, the second the plug-in, and shop_id the book. User
  // 3 in book 7 thus has plug-ins 5 and 6 but not 9, so zz_1 must not turn up in a request.
  row(cs_user_soft, 1, "shop_id:0", {"3", "5", "", "", ""});  // the user's own plug-in
  row(cs_user_soft, 2, "shop_id:7", {"0", "6", "", "", ""});  // the book's
  row(cs_user_soft, 3, "shop_id:8", {"0", "9", "", "", ""});  // another book's
  row(cs_plus_soft, 5,
      "tables_meta:<d>[" + meta("t1", "\"alias\":3,\"level\":2,\"water\":\"fa_3\"") + "," +
          meta("t2", "\"alias\":4,\"level\":3,\"water\":\"fy_4\"") + "]</d>|plus_group_id:20");
  row(cs_plus_soft, 6, "name:x");
  row(cs_plus_soft, 9, "tables_meta:<d>[" + meta("t9", "\"alias\":1,\"level\":2,\"water\":\"zz_1\"") + "]</d>");
  // Reached through the plus_group_id:20 of plug-in 5. It repeats t1, so that the request has to
  // name fa_3 once, and its metas sit in the extra text, not in the data text.
  TCashDataNode& group = put(cs_plus_group, 20, 20);
  group.strValue.index_more = "tables_meta:<d>[" + meta("t1", "\"alias\":3,\"level\":2,\"water\":\"fa_3\"") + "," +
                              meta("g1", "\"alias\":1,\"level\":2,\"water\":\"gx_1\"") + "]</d>";
  std::shared_ptr<TCashSceneData> known = engine->ensurePlusBranch(cs_plus_shop_public, "gx_1", 7, 0);
  known->FUpdateKey = 44;

  std::string request = "30,0";
  engine->appendPlusDiffRequest(request, 2);
  // Level 2 tables are asked for under scene 42 with the key of their branch: 44 for gx_1, 0 for
  // fa_3, which has no branch yet. The semicolon joins entries and is left out when the request
  // was empty.
  EXPECT_EQ(request, "30,0;42,0,fa_3;42,44,gx_1");
  request.clear();
  engine->appendPlusDiffRequest(request, 3);
  EXPECT_EQ(request, "72,0,fy_4");
  EXPECT_TRUE(log->has("plus_save|plus_diff ask scene=72 key=0 water=fy_4"));
  openBook(7, 1999);
  request.clear();
  engine->appendPlusDiffRequest(request, 3);
  EXPECT_EQ(request, "");

  // Found by table name: the data text first, the extra text after it.
  TCashSceneStyle scene = cs_none;
  std::string water;
  openBook(7, 2024);
  // T2 finds t2, since case is ignored. It is met in a plug-in's data text before the groups are
  // looked at, hence groupN=0 and metaRows=1; a miss goes through all of them and counts 3.
  EXPECT_TRUE(engine->plusBranchForTable("T2", scene, water));
  EXPECT_EQ(scene, cs_plus_shop_year);
  EXPECT_EQ(water, "fy_4");
  EXPECT_TRUE(log->has("plus_save|plus_meta hit table=T2 at=json level=3 water=fy_4 softN=3 groupN=0 metaRows=1"));
  EXPECT_TRUE(engine->plusBranchForTable("g1", scene, water));
  EXPECT_TRUE(log->has("plus_save|plus_meta hit table=g1 at=more level=2 water=gx_1 softN=3 groupN=1 metaRows=3"));
  EXPECT_FALSE(engine->plusBranchForTable("none", scene, water));
  EXPECT_TRUE(log->has("plus_save|plus_meta miss table=none softN=3 groupN=1 metaRows=3"));
}

}  // namespace
