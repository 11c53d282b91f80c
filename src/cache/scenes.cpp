/*
 * Maps cache scenes between number, name and schema table name, sorts them into groups, parses the
 * keys of pushed rows and holds two folder texts. The name table is indexed by scene value, and
 * the placeholder test and the table names are derived from the text found there. The other group
 * tests compare enum values and rely on their numeric order. The ByIndex variants check the range
 * before they cast to the enum. The folder texts are the only mutable globals here and are written
 * together by one function.
 */
#include "cache/scenes.h"

#include "runtime/int_text.h"
#include "runtime/strings.h"

#include <charconv>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// Position is meaning: entry i names the scene with value i, so a new scene must go in at the same
// place here and in the enum. Too few entries would still compile and leave empty names at the
// end, since the size comes from kCashSceneCount.
constexpr std::string_view kSceneNames[kCashSceneCount] = {
    "cs_none",
    "cs_user_actions",
    "cs_jsfile",
    "cs_ac_model",
    "cs_user",
    "cs_shop_user",
    "cs_plus_group",
    "cs_plus_soft",
    "cs_user_soft",
    "cs_base_config",
    "cs_menu_list",
    "cs_person",
    "cs_user_feedback",
    "cs_public_base_unkown_2",
    "cs_public_base_unkown_3",
    "cs_public_base_unkown_4",
    "cs_public_base_unkown_5",
    "cs_public_base_unkown_6",
    "cs_public_base_unkown_7",
    "cs_public_base_unkown_8",
    "cs_public_base_unkown_9",
    "cs_public_base_unkown_10",
    "cs_public_base_unkown_11",
    "cs_public_base_unkown_12",
    "cs_public_base_unkown_13",
    "cs_public_base_unkown_14",
    "cs_public_base_unkown_15",
    "cs_public_base_unkown_16",
    "cs_public_base_end",
    "cs_shop_public_begin",
    "cs_config_data",
    "cs_ac_code_type",
    "cs_ac_huobi",
    "cs_ac_memo",
    "cs_ac_cashflow",
    "cs_ac_account_item",
    "cs_conf_unit",
    "cs_conf_department",
    "cs_conf_custom",
    "cs_conf_supplier",
    "cs_file",
    "cs_ac_docment_draft",
    "cs_plus_shop_public",
    "cs_shop_public_unkown_2",
    "cs_shop_public_unkown_3",
    "cs_shop_public_unkown_4",
    "cs_shop_public_unkown_5",
    "cs_shop_public_unkown_6",
    "cs_shop_public_unkown_7",
    "cs_shop_public_unkown_8",
    "cs_shop_public_unkown_9",
    "cs_shop_public_unkown_10",
    "cs_shop_public_unkown_11",
    "cs_shop_public_unkown_12",
    "cs_shop_public_unkown_13",
    "cs_shop_public_unkown_14",
    "cs_shop_public_unkown_15",
    "cs_shop_public_unkown_16",
    "cs_shop_public_end",
    "cs_shop_year_begin",
    "cs_ac_code",
    "cs_ac_beginbalance",
    "cs_ac_document_type",
    "cs_ac_document_main",
    "cs_ac_carry_over_dim",
    "cs_ac_over",
    "cs_ac_subledger",
    "cs_ac_generalledger",
    "cs_plus_table_data",
    "cs_ac_document_model",
    "cs_ac_period_end_summary",
    "cs_ac_period_end_cashflow",
    "cs_plus_shop_year",
    "cs_shop_year_unkown_4",
    "cs_shop_year_unkown_5",
    "cs_shop_year_unkown_6",
    "cs_shop_year_unkown_7",
    "cs_shop_year_unkown_8",
    "cs_shop_year_unkown_9",
    "cs_shop_year_unkown_10",
    "cs_shop_year_unkown_11",
    "cs_shop_year_unkown_12",
    "cs_shop_year_unkown_13",
    "cs_shop_year_unkown_14",
    "cs_shop_year_unkown_15",
    "cs_shop_year_unkown_16",
    "cs_shop_year_end",
    "cs_gl_simple_begin",
    "cs_fa_ledger",
    "cs_fa_ledger_year",
    "cs_fa_ledger_mv",
    "cs_gl_simple_unkown_1",
    "cs_gl_simple_unkown_2",
    "cs_gl_simple_unkown_3",
    "cs_gl_simple_unkown_4",
    "cs_gl_simple_unkown_5",
    "cs_gl_simple_unkown_6",
    "cs_gl_simple_unkown_7",
    "cs_gl_simple_unkown_8",
    "cs_gl_simple_unkown_9",
    "cs_gl_simple_unkown_10",
    "cs_gl_simple_unkown_11",
    "cs_gl_simple_unkown_12",
    "cs_gl_simple_unkown_13",
    "cs_gl_simple_unkown_14",
    "cs_gl_simple_unkown_15",
    "cs_gl_simple_unkown_16",
    "cs_gl_simple_unkown_17",
    "cs_gl_simple_unkown_18",
    "cs_gl_simple_unkown_19",
    "cs_gl_simple_unkown_20",
    "cs_gl_simple_unkown_21",
    "cs_gl_simple_unkown_22",
    "cs_gl_simple_unkown_23",
    "cs_gl_simple_unkown_24",
    "cs_gl_simple_end",
    "cs_max",};

// Accepts 0 to 116, so cs_max itself still counts as a scene.
bool inRange(int scene) { return scene >= 0 && scene < kCashSceneCount; }

// Decimal 64-bit value of a key part; 0 for anything that is not a whole number.
int64_t partValue(std::string_view part) {
  int64_t v = 0;
  const char* first = part.data();
  const char* last = first + part.size();
  // from_chars takes a minus sign but no plus, so one plus is skipped by hand and "+12" reads 12.
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, v);
  // Both tests are needed: "12a" parses 12 without an error but stops early, while empty text or a
  // number beyond 64 bits sets ec.
  if (ec != std::errc() || end != last) return 0;
  return v;
}

}  // namespace

std::string g_workPath;
std::string g_dataPath;

std::string_view cashSceneName(int scene) { return inRange(scene) ? kSceneNames[scene] : std::string_view(); }

int cashSceneByName(std::string_view name) {
  for (int i = 0; i < kCashSceneCount; ++i)
    if (kSceneNames[i] == name) return i;
  return -1;
}

// With trimming, " User " becomes "cs_user" and gives 4. The prefix is added unconditionally, so
// "cs_user" turns into "cs_cs_user" and gives -1.
int cashSceneByScriptName(std::string_view name, bool trim) {
  return cashSceneByName("cs_" + asciiLowerCase(trim ? TrimBlanks(name) : name));
}

// Goes by the name, as placeholders sit in several value ranges: 13..27, 43..57, 73..85 and
// 91..114.
bool isUnknownScene(TCashSceneStyle scene) { return cashSceneName(scene).find("_unkown_") != std::string_view::npos; }
// The range check must come before the cast: the enum has eight bits, so 269 would wrap to 13 and
// pass as a placeholder.
bool isUnknownSceneByIndex(int scene) { return inRange(scene) && isUnknownScene(TCashSceneStyle(scene)); }

bool isPlusScene(TCashSceneStyle scene) { return scene == cs_plus_shop_public || scene == cs_plus_shop_year; }
bool isPlusSceneByIndex(int scene) { return inRange(scene) && isPlusScene(TCashSceneStyle(scene)); }

bool isMarkerScene(TCashSceneStyle scene) {
  switch (scene) {
    case cs_none: case cs_public_base_end: case cs_shop_public_begin: case cs_shop_public_end:
    case cs_shop_year_begin: case cs_shop_year_end: case cs_gl_simple_begin: case cs_gl_simple_end:
    case cs_max:
      return true;
    default:
      return false;
  }
}
bool isMarkerSceneByIndex(int scene) { return inRange(scene) && isMarkerScene(TCashSceneStyle(scene)); }

// Both bounds are markers and stay outside, so a new scene of this group needs a value between
// them.
bool isGlSimpleScene(TCashSceneStyle scene) { return scene > cs_gl_simple_begin && scene < cs_gl_simple_end; }
bool isGlSimpleSceneByIndex(int scene) { return inRange(scene) && isGlSimpleScene(TCashSceneStyle(scene)); }

bool isShopPublicOrGlSimpleScene(TCashSceneStyle scene) {
  return (scene > cs_shop_public_begin && scene < cs_shop_public_end) || isGlSimpleScene(scene);
}

// The three ledger scenes need their own cases because cutting the prefix would give "fa_ledger",
// which is no table of the schema. The empty name of the plug-in scenes makes the scene look-up in
// TDovDatabase answer 0.
std::string getSceneTableName(TCashSceneStyle scene) {
  switch (scene) {
    case cs_plus_shop_public:
    case cs_plus_shop_year:
      return {};
    case cs_fa_ledger:
      return "plus_fixedasset_ledger";
    case cs_fa_ledger_year:
      return "plus_fixedasset_ledger_year";
    case cs_fa_ledger_mv:
      return "plus_fixedasset_ledger_mv";
    default:
      break;
  }
  std::string_view name = cashSceneName(scene);
  if (name.starts_with("cs_")) name.remove_prefix(3);
  return std::string(name);
}

std::string getSceneTableNameByIndex(int scene) {
  return inRange(scene) ? getSceneTableName(TCashSceneStyle(scene)) : std::string();
}

// Assigning a fresh record restores the member defaults, such as version -1 and level 1, and drops
// this record's share of json.
void TClientDataCashVersion::init() { *this = TClientDataCashVersion(); }

void clearRowKey(TCashRowKey& key) { key = TCashRowKey(); }

void initRowKey(TCashRowKey& key, int32_t shop_id, uint16_t year, uint8_t scene, int32_t id) {
  // Starts from a blank key so that extra and day, which are not parameters, read 0 instead of
  // keeping old values.
  key = TCashRowKey();
  key.shop_id = shop_id;
  key.year = year;
  key.scene = scene;
  key.id = id;
}

// "7_2024_63_15" sets shop 7, year 2024, scene 63 and id 15 and leaves extra and day at 0. The
// parts are views into text, so they must not outlive the call.
void parseRowKey(TCashRowKey& key, std::string_view text) {
  clearRowKey(key);
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t bar = text.find('_', start);
    // Without a further bar the rest of the text is the part. Empty text gives one empty part,
    // which the count check below turns away.
    parts.push_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos || parts.size() == 6) break;  // later parts are ignored
    start = bar + 1;
  }
  if (parts.size() < 4) return;
  // Cut to the field width by keeping the low bits, as the server's keys are read.
  key.shop_id = int32_t(uint32_t(uint64_t(partValue(parts[0]))));
  // Only sixteen bits are kept, so 65537 reads as year 1.
  key.year = uint16_t(uint64_t(partValue(parts[1])));
  // Only eight bits are kept, so 300 reads as scene 44; nothing here checks that the result names
  // a real table.
  key.scene = uint8_t(uint64_t(partValue(parts[2])));
  key.id = int32_t(uint32_t(uint64_t(partValue(parts[3]))));
  if (parts.size() > 4) key.extra = uint8_t(uint64_t(partValue(parts[4])));
  if (parts.size() > 5) key.day = int32_t(uint32_t(uint64_t(partValue(parts[5]))));
}

int32_t rowKeyId(const TCashRowKey& key) { return key.id; }
uint8_t rowKeyDay(const TCashRowKey& key) { return uint8_t(key.day); }

void setCacheFolderTexts(const std::string& workPath) {
  // Handled first because back() needs at least one character.
  if (workPath.empty()) {
    g_workPath.clear();
    g_dataPath.clear();
    return;
  }
  // "/srv/app" and "/srv/app/" both end up as "/srv/app/", with "/srv/app/data/" as the data
  // folder.
  g_workPath = workPath.back() == '/' ? workPath : workPath + "/";
  g_dataPath = g_workPath + "data/";
}
