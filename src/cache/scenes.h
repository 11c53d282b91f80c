#pragma once
// Cache scenes: one value per cached business table, grouped into four tiers that decide
// which book and year a scene's rows belong to; the scene version record, the row key of
// plug-in pushes and the process-wide folder texts.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

enum TCashSceneStyle : uint8_t {
  cs_none = 0,
  cs_user_actions = 1,
  cs_jsfile = 2,
  cs_ac_model = 3,
  cs_user = 4,
  cs_shop_user = 5,
  cs_plus_group = 6,
  cs_plus_soft = 7,
  cs_user_soft = 8,
  cs_base_config = 9,
  cs_menu_list = 10,
  cs_person = 11,
  cs_user_feedback = 12,
  cs_public_base_unkown_2 = 13,
  cs_public_base_unkown_3 = 14,
  cs_public_base_unkown_4 = 15,
  cs_public_base_unkown_5 = 16,
  cs_public_base_unkown_6 = 17,
  cs_public_base_unkown_7 = 18,
  cs_public_base_unkown_8 = 19,
  cs_public_base_unkown_9 = 20,
  cs_public_base_unkown_10 = 21,
  cs_public_base_unkown_11 = 22,
  cs_public_base_unkown_12 = 23,
  cs_public_base_unkown_13 = 24,
  cs_public_base_unkown_14 = 25,
  cs_public_base_unkown_15 = 26,
  cs_public_base_unkown_16 = 27,
  cs_public_base_end = 28,
  cs_shop_public_begin = 29,
  cs_config_data = 30,
  cs_ac_code_type = 31,
  cs_ac_huobi = 32,
  cs_ac_memo = 33,
  cs_ac_cashflow = 34,
  cs_ac_account_item = 35,
  cs_conf_unit = 36,
  cs_conf_department = 37,
  cs_conf_custom = 38,
  cs_conf_supplier = 39,
  cs_file = 40,
  cs_ac_docment_draft = 41,
  cs_plus_shop_public = 42,
  cs_shop_public_unkown_2 = 43,
  cs_shop_public_unkown_3 = 44,
  cs_shop_public_unkown_4 = 45,
  cs_shop_public_unkown_5 = 46,
  cs_shop_public_unkown_6 = 47,
  cs_shop_public_unkown_7 = 48,
  cs_shop_public_unkown_8 = 49,
  cs_shop_public_unkown_9 = 50,
  cs_shop_public_unkown_10 = 51,
  cs_shop_public_unkown_11 = 52,
  cs_shop_public_unkown_12 = 53,
  cs_shop_public_unkown_13 = 54,
  cs_shop_public_unkown_14 = 55,
  cs_shop_public_unkown_15 = 56,
  cs_shop_public_unkown_16 = 57,
  cs_shop_public_end = 58,
  cs_shop_year_begin = 59,
  cs_ac_code = 60,
  cs_ac_beginbalance = 61,
  cs_ac_document_type = 62,
  cs_ac_document_main = 63,
  cs_ac_carry_over_dim = 64,
  cs_ac_over = 65,
  cs_ac_subledger = 66,
  cs_ac_generalledger = 67,
  cs_plus_table_data = 68,
  cs_ac_document_model = 69,
  cs_ac_period_end_summary = 70,
  cs_ac_period_end_cashflow = 71,
  cs_plus_shop_year = 72,
  cs_shop_year_unkown_4 = 73,
  cs_shop_year_unkown_5 = 74,
  cs_shop_year_unkown_6 = 75,
  cs_shop_year_unkown_7 = 76,
  cs_shop_year_unkown_8 = 77,
  cs_shop_year_unkown_9 = 78,
  cs_shop_year_unkown_10 = 79,
  cs_shop_year_unkown_11 = 80,
  cs_shop_year_unkown_12 = 81,
  cs_shop_year_unkown_13 = 82,
  cs_shop_year_unkown_14 = 83,
  cs_shop_year_unkown_15 = 84,
  cs_shop_year_unkown_16 = 85,
  cs_shop_year_end = 86,
  cs_gl_simple_begin = 87,
  cs_fa_ledger = 88,
  cs_fa_ledger_year = 89,
  cs_fa_ledger_mv = 90,
  cs_gl_simple_unkown_1 = 91,
  cs_gl_simple_unkown_2 = 92,
  cs_gl_simple_unkown_3 = 93,
  cs_gl_simple_unkown_4 = 94,
  cs_gl_simple_unkown_5 = 95,
  cs_gl_simple_unkown_6 = 96,
  cs_gl_simple_unkown_7 = 97,
  cs_gl_simple_unkown_8 = 98,
  cs_gl_simple_unkown_9 = 99,
  cs_gl_simple_unkown_10 = 100,
  cs_gl_simple_unkown_11 = 101,
  cs_gl_simple_unkown_12 = 102,
  cs_gl_simple_unkown_13 = 103,
  cs_gl_simple_unkown_14 = 104,
  cs_gl_simple_unkown_15 = 105,
  cs_gl_simple_unkown_16 = 106,
  cs_gl_simple_unkown_17 = 107,
  cs_gl_simple_unkown_18 = 108,
  cs_gl_simple_unkown_19 = 109,
  cs_gl_simple_unkown_20 = 110,
  cs_gl_simple_unkown_21 = 111,
  cs_gl_simple_unkown_22 = 112,
  cs_gl_simple_unkown_23 = 113,
  cs_gl_simple_unkown_24 = 114,
  cs_gl_simple_end = 115,
  cs_max = 116
};

constexpr int kCashSceneCount = 117;  // cs_none .. cs_max

// The value's own name ("cs_user", "cs_shop_year_unkown_4"); empty outside 0..116.
std::string_view cashSceneName(int scene);
// The value of a name ("cs_user" gives 4); -1 for a text that names no scene.
int cashSceneByName(std::string_view name);
// A scene as scripts name it: "cs_" + the name in any ASCII case (trimmed first when asked);
// -1 for none. Callers refuse placeholders and markers as they need.
int cashSceneByScriptName(std::string_view name, bool trim = true);

// Reserved placeholders: the name contains "_unkown_".
bool isUnknownScene(TCashSceneStyle scene);
bool isUnknownSceneByIndex(int scene);
// The two plug-in data scenes, whose rows live in per-table branches.
bool isPlusScene(TCashSceneStyle scene);
bool isPlusSceneByIndex(int scene);
// The nine group markers 0, 28, 29, 58, 59, 86, 87, 115, 116.
bool isMarkerScene(TCashSceneStyle scene);
bool isMarkerSceneByIndex(int scene);
// 88..114: the simple-ledger tables and their placeholders.
bool isGlSimpleScene(TCashSceneStyle scene);
bool isGlSimpleSceneByIndex(int scene);
// 30..57 and 88..114.
bool isShopPublicOrGlSimpleScene(TCashSceneStyle scene);

// Schema table name of a scene: empty for the plug-in scenes, the fixed-asset ledger names
// for cs_fa_ledger*, otherwise the name without "cs_" (markers and placeholders included).
std::string getSceneTableName(TCashSceneStyle scene);
// Empty outside 0..116.
std::string getSceneTableNameByIndex(int scene);

// One versioned row of a scene as a plug-in data push describes it.
struct TClientDataCashVersion {
  int32_t version = -1;
  int32_t scene = -1;
  uint8_t status = 0;
  int32_t ID = 0;
  std::string code;
  int32_t level = 1;
  std::string lastTick;
  std::string data;
  std::shared_ptr<nlohmann::ordered_json> json;  // parsed data, or none

  void init();
};

// Parsed key "shop_year_scene_id[_extra[_day]]" of a pushed row.
struct TCashRowKey {
  int32_t shop_id = 0;
  uint16_t year = 0;
  uint8_t scene = 0;
  int32_t id = 0;
  uint8_t extra = 0;
  int32_t day = 0;
};

void clearRowKey(TCashRowKey& key);
void initRowKey(TCashRowKey& key, int32_t shop_id, uint16_t year, uint8_t scene, int32_t id);
// Fewer than four "_"-separated parts leave the key cleared; a part that is no number reads 0,
// numbers are cut to the field's width (low bits kept).
void parseRowKey(TCashRowKey& key, std::string_view text);
int32_t rowKeyId(const TCashRowKey& key);
uint8_t rowKeyDay(const TCashRowKey& key);

// Folder texts, set once at start-up before any cache, settings or page file is touched and
// read without a lock afterwards. g_workPath ends with "/", g_dataPath is g_workPath + "data/".
extern std::string g_workPath;
extern std::string g_dataPath;
// Sets both texts from the workspace folder (a trailing "/" is added when missing); an empty
// folder clears them.
void setCacheFolderTexts(const std::string& workPath);
