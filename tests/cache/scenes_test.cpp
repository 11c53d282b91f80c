/*
 * Pins the numeric layout of the cache scenes and the helpers built on it: names, range tests,
 * table names, row keys, version records and cache folder paths. Scene numbers run from 0 to 116,
 * and marker entries fence off the blocks between them, so inserting a scene shifts the literals
 * used here. The tests don't depend on each other, but the folder test writes the global path
 * strings and leaves them empty.
 */
#include "cache/scenes.h"

#include <gtest/gtest.h>

#include <set>

TEST(CacheScenes, NameTableAndGroups) {
  int markers = 0, placeholders = 0, tables = 0;
  std::set<std::string_view> names;
  for (int v = 0; v < kCashSceneCount; ++v) {
    names.insert(cashSceneName(v));
    if (isMarkerSceneByIndex(v)) ++markers;
    else if (isUnknownSceneByIndex(v)) ++placeholders;
    else ++tables;
  }
  // The counts below add up to 9 + 67 + 41 = 117, one per loop pass, so 117 distinct names means
  // that no two scenes share one.
  EXPECT_EQ(names.size(), 117u);
  EXPECT_EQ(markers, 9);
  EXPECT_EQ(placeholders, 67);
  EXPECT_EQ(tables, 41);
  EXPECT_EQ(cashSceneName(13), "cs_public_base_unkown_2");
  EXPECT_EQ(cashSceneName(27), "cs_public_base_unkown_16");
  EXPECT_EQ(cashSceneName(43), "cs_shop_public_unkown_2");
  EXPECT_EQ(cashSceneName(85), "cs_shop_year_unkown_16");
  EXPECT_EQ(cashSceneName(91), "cs_gl_simple_unkown_1");
  EXPECT_EQ(cashSceneName(114), "cs_gl_simple_unkown_24");
  EXPECT_EQ(cashSceneName(cs_ac_document_main), "cs_ac_document_main");
  EXPECT_EQ(int(cs_ac_document_main), 63);
  EXPECT_EQ(int(cs_fa_ledger_mv), 90);
  EXPECT_EQ(cashSceneName(117), "");
  EXPECT_EQ(cashSceneName(-1), "");
}

TEST(CacheScenes, SceneTests) {
  EXPECT_TRUE(isUnknownScene(cs_shop_year_unkown_4));
  EXPECT_FALSE(isUnknownScene(cs_shop_year_end));
  EXPECT_TRUE(isMarkerScene(cs_max));
  // Two values just outside 0 to 116 and one far beyond must give false or an empty name.
  for (int v : {-1, 117, 1000}) {
    EXPECT_FALSE(isUnknownSceneByIndex(v));
    EXPECT_FALSE(isPlusSceneByIndex(v));
    EXPECT_FALSE(isMarkerSceneByIndex(v));
    EXPECT_FALSE(isGlSimpleSceneByIndex(v));
    EXPECT_EQ(getSceneTableNameByIndex(v), "");
  }
  EXPECT_TRUE(isPlusSceneByIndex(42));
  EXPECT_TRUE(isPlusSceneByIndex(72));
  EXPECT_FALSE(isPlusScene(cs_plus_table_data));
  for (int v : {0, 28, 29, 58, 59, 86, 87, 115, 116}) EXPECT_TRUE(isMarkerSceneByIndex(v)) << v;
  EXPECT_FALSE(isMarkerSceneByIndex(1));
  EXPECT_FALSE(isGlSimpleSceneByIndex(87));
  EXPECT_TRUE(isGlSimpleSceneByIndex(88));
  EXPECT_TRUE(isGlSimpleSceneByIndex(114));
  EXPECT_FALSE(isGlSimpleSceneByIndex(115));
  // Both ranges leave out their fences: 29 and 58 enclose 30 to 57, and 87 and 115 enclose 88 to
  // 114.
  for (int v : {29, 58, 115, 0, 59, 60}) EXPECT_FALSE(isShopPublicOrGlSimpleScene(TCashSceneStyle(v))) << v;
  for (int v : {30, 57, 88, 114}) EXPECT_TRUE(isShopPublicOrGlSimpleScene(TCashSceneStyle(v))) << v;
}

TEST(CacheScenes, TableNames) {
  struct Case { int scene; const char* name; };
  const Case cases[] = {
      {cs_ac_docment_draft, "ac_docment_draft"}, {cs_fa_ledger, "plus_fixedasset_ledger"},
      {cs_fa_ledger_year, "plus_fixedasset_ledger_year"}, {cs_fa_ledger_mv, "plus_fixedasset_ledger_mv"},
      {cs_plus_shop_year, ""}, {cs_plus_shop_public, ""}, {cs_user, "user"}, {cs_none, "none"},
      {cs_public_base_end, "public_base_end"}, {cs_shop_year_unkown_4, "shop_year_unkown_4"},
      {cs_ac_period_end_cashflow, "ac_period_end_cashflow"}};
  // A non-empty name doesn't prove that a table exists: the marker cs_none still yields "none",
  // and a placeholder yields its own name without the cs_ prefix.
  for (const Case& c : cases) {
    EXPECT_EQ(getSceneTableName(TCashSceneStyle(c.scene)), c.name) << c.scene;
    EXPECT_EQ(getSceneTableNameByIndex(c.scene), c.name) << c.scene;
  }
}

TEST(CacheScenes, RowKeys) {
  struct Case { const char* text; int32_t shop; uint16_t year; uint8_t scene; int32_t id; uint8_t extra; int32_t day; };
  // Four parts are required; three leave the whole key zero. The fifth and sixth are optional and
  // a seventh is ignored. An empty or non-numeric part becomes 0 without spoiling its neighbours.
  // In the last row 4294967308 is 2^32 + 12, so the shop keeps 12, while 65537 becomes 1 in 16
  // bits and 300 becomes 44 in 8.
  const Case cases[] = {
      {"12_2024_68_5", 12, 2024, 68, 5, 0, 0},
      {"12_2024_68_5_3_17", 12, 2024, 68, 5, 3, 17},
      {"12_2024_68_5_3_17_99", 12, 2024, 68, 5, 3, 17},
      {"12_2024_68", 0, 0, 0, 0, 0, 0},
      {"", 0, 0, 0, 0, 0, 0},
      {"12_x_68_5", 12, 0, 68, 5, 0, 0},
      {"12__68_5", 12, 0, 68, 5, 0, 0},
      {"4294967308_65537_300_-1", 12, 1, 44, -1, 0, 0},  // cut to the field widths
  };
  for (const Case& c : cases) {
    TCashRowKey k;
    // Stale values show that parsing resets the key even for text it rejects.
    k.shop_id = 99;
    k.day = 99;
    parseRowKey(k, c.text);
    EXPECT_EQ(k.shop_id, c.shop) << c.text;
    EXPECT_EQ(k.year, c.year) << c.text;
    EXPECT_EQ(k.scene, c.scene) << c.text;
    EXPECT_EQ(k.id, c.id) << c.text;
    EXPECT_EQ(k.extra, c.extra) << c.text;
    EXPECT_EQ(k.day, c.day) << c.text;
  }
  TCashRowKey k;
  parseRowKey(k, "1_2_3_4_5_300");
  EXPECT_EQ(rowKeyDay(k), 44);
  EXPECT_EQ(rowKeyId(k), 4);
  // The key still holds extra 5 from the parse above, so initRowKey has to clear the optional
  // parts itself.
  initRowKey(k, 7, 2025, 63, 9);
  EXPECT_EQ(k.extra, 0);
  EXPECT_EQ(k.day, 0);
  EXPECT_EQ(k.scene, 63);
  clearRowKey(k);
  EXPECT_EQ(k.shop_id, 0);
}

TEST(CacheScenes, VersionRecordAndFolders) {
  TClientDataCashVersion v;
  v.version = 5;
  v.code = "x";
  v.level = 3;
  v.init();
  EXPECT_EQ(v.version, -1);
  EXPECT_EQ(v.scene, -1);
  EXPECT_EQ(v.level, 1);
  EXPECT_TRUE(v.code.empty());
  EXPECT_EQ(v.json, nullptr);

  // A trailing slash is added only when absent, and an empty folder empties both paths instead of
  // producing "/" and "/data/".
  setCacheFolderTexts("/tmp/ws");
  EXPECT_EQ(g_workPath, "/tmp/ws/");
  EXPECT_EQ(g_dataPath, "/tmp/ws/data/");
  setCacheFolderTexts("/tmp/ws/");
  EXPECT_EQ(g_workPath, "/tmp/ws/");
  setCacheFolderTexts("");
  EXPECT_TRUE(g_workPath.empty());
  EXPECT_TRUE(g_dataPath.empty());
}
