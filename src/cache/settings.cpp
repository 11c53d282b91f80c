// Book values (the open book's cs_shop_user row), user settings (one cs_user_actions row per
// user and book, a JSON object in its client ext "json") and configuration values
// (cs_config_data of the open book, else cs_base_config, else the built-in defaults).
#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "cache/cache_text.h"
#include "cache/cash_engine.h"
#include "cache/settings.h"
#include "net/server_data.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

using nlohmann::ordered_json;

constexpr const char* kUserChannel = "用户行为";
// Positions in a cs_shop_user row's fetch_client_ext, counted from 0 in the order of the quoted
// list: shop_id is second, so 1.
constexpr size_t kShopExtShopId = 1;  // "user_id,shop_id,date,ismanage,yd"
constexpr size_t kShopExtDate = 2;
constexpr size_t kUserExtKey = 0;  // "key,json"
constexpr size_t kUserExtJson = 1;
// Upper limit of the page history, applied both when the stored list is read and before a new page
// is added.
constexpr size_t kHistoryEntries = 5;

std::string lowerTrim(std::string_view text) { return asciiLowerCase(TrimBlanks(text)); }

// Puts back together what splitPlainText took apart. Separators inside a part are not escaped, so
// a part holding one would split differently on the next read.
std::string joinParts(const std::vector<std::string>& parts, char sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// The integer of a text clamped to [lo, hi].
int64_t clampInt(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

// Empty text gives an empty list, which UserSetValue treats as nothing to store. Names are not
// trimmed here; UserSetValue does that key by key.
std::vector<std::string> splitKeys(const std::string& keyText) {
  if (keyText.empty()) return {};
  return splitPlainText(keyText, ',');
}

// The false argument makes the parser return a discarded value instead of throwing. Bad JSON and
// JSON that is not an object both come back as null, so callers test is_object().
ordered_json parseObject(const std::string& text) {
  ordered_json obj = ordered_json::parse(text, nullptr, false);
  if (obj.is_discarded() || !obj.is_object()) return ordered_json();
  return obj;
}

struct TConfigDefault {
  const char* key;
  const char* value;
};
// Keys must stay lower case: replacePlaceholders lower-cases a name before looking it up, and the
// lookup compares exactly.
constexpr TConfigDefault kConfigDefaults[] = {
    {"main_background_color", "#409EFF"},
    {"main_font_color_a1", "#FFF"},
    {"main_font_color_a2", "#FFF"},
    {"main_font_color_a3", "#FFF"},
    {"main_font_size_a1", "14"},
    {"work_top_ico_size", "30"},
    {"html_table_top_tool_left", "0"},
    {"html_table_top_tool_top", "0"},
    {"html_table_top_tool_height", "60"},
    {"html_layuitable_title_background", "#f9f9f9"},
    {"html_layuitable_title_fontsize", "14"},
    {"html_layuitable_title_fontcolor", "#333"},
    {"html_layuitable_row_over_color", "#f5f5f5"},
    {"html_layuitable_row_check_color", "#f9f999"},
    {"document_style_id", "1"},
    {"document_status_label_style", "1"},
    {"ac_book_bm", "42"},
    {"decimal_digits_money", "2"},
    {"decimal_digits_number", "4"},
    {"popbox_button_ok_default_color", "#1E9FFF"},
    {"popbox_button_ok_over_color", "#4BB2FF"},
    {"popbox_button_ok_down_color", "#1E9FFF"},
    {"popbox_button_ok_font_color", "#FFF"},
    {"popbox_button_ok_font_over_color", "#FFF"},
    {"popbox_button_ok_font_down_color", "#FFF"},
    {"popbox_button_cancel_default_color", "#FF4500"},
    {"popbox_button_cancel_over_color", "#FF4500"},
    {"popbox_button_cancel_down_color", "#FF4500"},
    {"popbox_button_cancel_font_color", "#FFF"},
    {"popbox_button_cancel_font_over_color", "#FFF"},
    {"popbox_button_cancel_font_down_color", "#FFF"},
};

// A placeholder met a second time in one substitution came back through a value: it is
// kept as written, so self- and mutually-referencing values end.
constexpr size_t kPlaceholderRounds = 4096;

// Runs two passes over the text: {%name%} is filled from layoutValue, then {#name#} from the
// configuration. A layout value may therefore bring in {#..#} placeholders, which the second pass
// still resolves. Placeholders that must stay are hidden behind markers and put back at the end.
void replacePlaceholders(TCashData* engine, std::string& text) {
  std::vector<std::pair<std::string, std::string>> kept;  // marker, text put back
  if (text.find("{%") != std::string::npos) {
    std::unordered_set<std::string> seen;
    for (size_t round = 0; round < kPlaceholderRounds && text.find("{%") != std::string::npos; ++round) {
      const std::string name = getPairText(text, "{%", "%}", false);
      // An empty name leaves nothing to replace, so the pass ends here and the remaining text
      // stays as it is.
      if (name.empty()) break;
      const std::string written = "{%" + name + "%}";
      // Names are remembered in lower case because the replacement ignores case, so one round
      // handles all spellings. If the value of a is "x{%a%}", round one leaves "x{%a%}", round two
      // finds a already seen and swaps in the marker, and the loop ends.
      if (!seen.insert(asciiLowerCase(name)).second) {
        // The marker must not contain "{%" or "{#", or the loops would find it again. The extra %
        // keeps it apart from the marker the second pass makes for the same name.
        const std::string marker = "{@__cfg_placeholder_%" + name + "@}";
        asciiReplaceAllIgnoreCase(text, written, marker);
        kept.emplace_back(marker, written);
        continue;
      }
      // The value goes in even when it is empty, unlike in the {#..#} pass below, where an empty
      // value keeps the placeholder.
      asciiReplaceAllIgnoreCase(text, written, layoutValue(lowerTrim(name)));
    }
  }
  if (text.find("{#") != std::string::npos) {
    std::unordered_set<std::string> seen;
    for (size_t round = 0; round < kPlaceholderRounds && text.find("{#") != std::string::npos; ++round) {
      const std::string name = getPairText(text, "{#", "#}", false);
      if (name.empty()) break;
      const std::string written = "{#" + name + "#}";
      const std::string marker = "{@__cfg_placeholder_" + name + "@}";
      if (!seen.insert(asciiLowerCase(name)).second) {
        asciiReplaceAllIgnoreCase(text, written, marker);
        kept.emplace_back(marker, written);
        continue;
      }
      const std::string key = lowerTrim(name);
      // Without an engine the built-in defaults are the sole source. With one, the default is
      // passed along as the fallback, so a key missing from both configuration tables still gets
      // it.
      const std::string value =
          engine ? engine->configValue(key, cashConfigDefault(key)) : cashConfigDefault(key);
      WriteLog("updateLocalDataAndServerDataToCode key=" + key + "  value=" + value, "??", 2);
      if (!value.empty()) {
        asciiReplaceAllIgnoreCase(text, written, value);
      } else {
        // No value anywhere: the placeholder is hidden so the loop can move on to the next one,
        // and the reader finally sees it as it was written.
        asciiReplaceAllIgnoreCase(text, written, marker);
        kept.emplace_back(marker, written);
      }
    }
  }
  // Must come after both passes, since a placeholder restored earlier would be picked up again.
  for (const auto& [marker, written] : kept) asciiReplaceAllIgnoreCase(text, marker, written);
}

}  // namespace

// An unknown key gives empty text, which replacePlaceholders takes as "no value".
std::string cashConfigDefault(const std::string& key) {
  for (const TConfigDefault& d : kConfigDefaults)
    if (key == d.key) return d.value;
  return {};
}

// Works on the global engine pointer, loaded once per call. While it is null, {#..#} placeholders
// get built-in defaults.
void replaceConfigPlaceholders(std::string& text) { replacePlaceholders(g_cashData.load(), text); }

void replaceConfigPlaceholdersOf(TCashData& engine, std::string& text) { replacePlaceholders(&engine, text); }

// ---- book values -----------------------------------------------------------------------------

bool TCashData::findOpenBookRow(TCashSceneData& slot, int32_t& pos) {
  // The caller must hold slot.FLock, and pos may be used only while that lock is held, because it
  // is a plain index into FDataList.
  pos = -1;
  const int32_t shop = g_shop.load();
  if (shop <= 0) return false;
  // Fallback candidate, the first row whose own id matches. For open book 7, a row with id 7 and
  // shop_id 3 is passed over, a row with id 7 and no shop_id is remembered, and a later row with
  // shop_id 7 still wins.
  int32_t byId = -1;
  for (size_t i = 0; i < slot.FDataList.size(); ++i) {
    const TCashDataNode& row = slot.FDataList[i];
    const int32_t rowShop = TextToInt32Def(row.strValue.fetch_client_ext[kShopExtShopId], 0);
    if (rowShop == shop) {
      pos = int32_t(i);
      return true;
    }
    // Membership ids and book ids are different numbers: a row's id names the book only when
    // the row names no book itself.
    if (byId < 0 && rowShop <= 0 && row.d.base.id == shop) byId = int32_t(i);
  }
  pos = byId;
  return pos >= 0;
}

// The date ext holds begin time, work year and work month joined by "_". From
// "2023-04-01_2024_05", work_year is "2024", work_date is "2024年05月", begin_year is "2023" and
// begin_month is "4". Keys are compared as given, without the trimming and lower-casing
// ShopSetValue does. Without an open book's row the result is empty.
std::string TCashData::ShopValue(const std::string& datakey) {
  TCashSceneData& slot = FDictIndex[cs_shop_user];
  std::lock_guard lock(slot.FLock);
  int32_t pos;
  if (!findOpenBookRow(slot, pos)) return {};
  const TCashDataNode& row = slot.FDataList[size_t(pos)];
  if (datakey == "shop_name") return row.strValue.fetch_text;
  const std::vector<std::string> parts = splitPlainText(row.strValue.fetch_client_ext[kShopExtDate], '_');
  if (datakey == "work_year") return parts.size() >= 2 ? parts[1] : std::string();
  if (datakey == "work_month") return parts.size() >= 3 ? parts[2] : std::string();
  if (datakey == "work_date") return parts.size() >= 3 ? parts[1] + "年" + parts[2] + "月" : std::string();
  if (parts.empty()) return {};
  if (datakey == "begin_time") return parts[0];
  if (datakey == "begin_year") return utf8Copy(parts[0], 0, 4);
  // Going through an integer drops the leading zero, so "04" becomes "4"; text that is not a
  // number becomes "0".
  if (datakey == "begin_month") return std::to_string(TextToInt32Def(utf8Copy(parts[0], 5, 2), 0));
  return {};
}

int32_t TCashData::ShopInteger(const std::string& datakey) { return TextToInt32Def(ShopValue(datakey), 0); }
// Clamped before the cast, which would otherwise wrap: 70000 gives 65535 and a negative number
// gives 0.
uint16_t TCashData::ShopWord(const std::string& datakey) { return uint16_t(clampInt(ShopInteger(datakey), 0, 65535)); }
uint8_t TCashData::ShopByte(const std::string& datakey) { return uint8_t(clampInt(ShopInteger(datakey), 0, 255)); }

void TCashData::ShopSetValue(const std::vector<std::string>& datakeyArray, const std::vector<std::string>& valueArray,
                             bool onlySaveToLocal) {
  TCashSceneData& slot = FDictIndex[cs_shop_user];
  std::lock_guard lock(slot.FLock);
  int32_t pos;
  if (findOpenBookRow(slot, pos)) {
    TCashDataNode& row = slot.FDataList[size_t(pos)];
    for (size_t i = 0; i < datakeyArray.size(); ++i) {
      const std::string key = lowerTrim(datakeyArray[i]);
      // A key without a matching value is set to empty text.
      const std::string value = i < valueArray.size() ? valueArray[i] : std::string();
      // 3 means "not a part of the date ext": shop_name, shop_server_updatekey and unknown keys
      // keep it and leave the loop round at the part > 2 test.
      size_t part = 3;
      if (key == "work_year") part = 1;
      else if (key == "work_month") part = 2;
      else if (key == "begin_time") part = 0;
      else if (key == "shop_name") row.strValue.fetch_text = value;
      else if (key == "shop_server_updatekey") {
        uint64_t v = 0;
        // Text that does not read as an unsigned number resets the update key to 0.
        slot.FUpdateKey = TextToUInt64(value, v) ? v : 0;
      }
      if (part > 2) continue;
      // Split afresh for each key, so that a work_month following a work_year in the same call
      // builds on the text just stored.
      std::vector<std::string> parts = splitPlainText(row.strValue.fetch_client_ext[kShopExtDate], '_');
      // Parts are replaced but not created: a date ext holding just a begin time has one part, so
      // work_year (part 1) is skipped.
      if (parts.size() <= part) continue;
      parts[part] = value;
      slot.setRowClientExt(row, int32_t(kShopExtDate), joinParts(parts, '_'), 0);
    }
    row.d.base.flag = onlySaveToLocal ? cdf_ServerChanged : cdf_ClientChanged;
  }
  slot.markChanged();
}

// ---- user settings ---------------------------------------------------------------------------

std::string TCashData::userRowKey(int32_t shop_id) const {
  // User 12 and book 7 give "12_7". UserValue and UserSetValue both find their row by this text,
  // so its form must match the keys already stored.
  return std::to_string(g_user.load()) + "_" + std::to_string(shop_id);
}

std::string TCashData::UserValue(int32_t shop_id, const std::string& datakey) {
  const int32_t user = g_user.load();
  // No user signed in means no settings row to look for. The user_id answer below needs no row
  // either, so it comes before the lookup.
  if (user <= 0) return {};
  if (datakey == "user_id") return std::to_string(user);
  const std::string rowKey = userRowKey(shop_id);
  std::string json;
  {
    TCashSceneData& slot = FDictIndex[cs_user_actions];
    // The lock covers just the lookup and the copy of the JSON text; parsing and logging work on
    // the copy.
    std::lock_guard lock(slot.FLock);
    if (const TCashDataNode* row = slot.getCashIndexByClientExt(kUserExtKey, rowKey, false))
      json = row->strValue.fetch_client_ext[kUserExtJson];
  }
  if (json.empty()) return {};
  // The same settings text is read over and over: each thread keeps its last parse.
  thread_local std::string lastText;
  thread_local ordered_json lastObject;
  // The whole text is the cache key, so a changed row or another book's settings forces a new
  // parse. Text that fails to parse is remembered too, as a null object, and is not parsed again
  // on the next read.
  if (json != lastText) {
    lastObject = parseObject(json);
    lastText = std::move(json);
  }
  const ordered_json& obj = lastObject;
  if (!obj.is_object()) return {};
  const std::string key = lowerTrim(datakey);
  std::string result;
  // Two keys are computed from cur_year and cur_month. Year 2024 and month 5 give "2024-05-01"
  // here and "2024年5月", without padding, for the _cn form.
  if (key == "cur_work_date")
    result = getJsonText(&obj, "cur_year", "") + "-" + ZeroPadded(std::to_string(getJsonInt(&obj, "cur_month", 0)), 2) + "-01";
  else if (key == "cur_work_date_cn")
    result = getJsonText(&obj, "cur_year", "") + "年" + std::to_string(getJsonInt(&obj, "cur_month", 0)) + "月";
  else
    result = getJsonText(&obj, key, "");
  // The level is tested before the line is built, which spares this often-called getter the string
  // work.
  if (LogLevel.load() >= 2)
    WriteLog("UserValue cashkey=" + rowKey + "   datakey=" + key + "  result=" + LogData(result), kUserChannel, 2);
  return result;
}

std::string TCashData::UserValue(const std::string& datakey) { return UserValue(g_shop.load(), datakey); }
int32_t TCashData::UserInteger(int32_t shop_id, const std::string& datakey) {
  return TextToInt32Def(UserValue(shop_id, datakey), 0);
}
int32_t TCashData::UserInteger(const std::string& datakey) { return UserInteger(g_shop.load(), datakey); }
uint64_t TCashData::UserUint64(const std::string& datakey) {
  uint64_t v = 0;
  return TextToUInt64(UserValue(datakey), v) ? v : 0;
}
uint16_t TCashData::UserWord(int32_t shop_id, const std::string& datakey) {
  // Read as 64 bits before clamping, so a number too large for 32 bits, such as 5000000000, ends
  // as 65535.
  return uint16_t(clampInt(TextToInt64Def(UserValue(shop_id, datakey), 0), 0, 65535));
}
uint16_t TCashData::UserWord(const std::string& datakey) { return UserWord(g_shop.load(), datakey); }
uint8_t TCashData::UserByte(int32_t shop_id, const std::string& datakey) {
  return uint8_t(clampInt(TextToInt64Def(UserValue(shop_id, datakey), 0), 0, 255));
}
uint8_t TCashData::UserByte(const std::string& datakey) { return UserByte(g_shop.load(), datakey); }
// Exactly "1" counts as true; "true" or an empty value is false.
bool TCashData::userBoolean(const std::string& datakey) { return UserValue(datakey) == "1"; }

void TCashData::UserSetValue(int32_t shop_id, const std::vector<std::string>& datakey,
                             const std::vector<std::string>& value) {
  // Settings belong to a user, so without one nothing is stored or logged.
  if (g_user.load() <= 0) return;
  const std::string rowKey = userRowKey(shop_id);
  std::string line = "UserSetValue cashkey=" + rowKey + "   ";
  if (!datakey.empty()) line += "datakey:::" + joinParts(datakey, ',') + "===>>";
  // A value may be a book's text (a saved voucher's name, memo and amount): its shape only.
  for (const std::string& v : value) line += "," + LogData(v);
  WriteLog(line, kUserChannel, 2);
  if (datakey.empty()) return;

  // What has to follow the change is noted under the lock and carried out after it is released,
  // because UserValue, called below, takes this slot's lock itself.
  bool requestSwitch = false, periodChanged = false;
  int32_t switchYear = 0;
  std::string oldYear, oldMonth, newYear, newMonth;
  {
    // One lock from finding the row to storing the new text: concurrent writers of one user
    // and book each keep their members.
    TCashSceneData& slot = FDictIndex[cs_user_actions];
    std::lock_guard lock(slot.FLock);
    TCashDataNode* row = slot.getCashIndexByClientExt(kUserExtKey, rowKey, false);
    // First setting for this user and book: the new row gets its lookup key and a JSON object with
    // its id, and is entered in FDictID so that it can be found by id as well.
    if (!row) {
      const int32_t id = getSceneNewID(cs_user_actions, false);
      row = &slot.appendRow(id);
      slot.setRowClientExt(*row, kUserExtKey, rowKey, 0);
      slot.setRowClientExt(*row, kUserExtJson, ordered_json{{"ID", id}}.dump(), 0);
      slot.FDictID[id] = row->index;
      slot.noteKeysChanged();
    }
    std::string text = row->strValue.fetch_client_ext[kUserExtJson];
    // Empty text starts a new object, but text that is not a JSON object ends the call here with
    // the stored row untouched.
    ordered_json obj = parseObject(text.empty() ? "{}" : text);
    if (!obj.is_object()) return;
    oldYear = getJsonText(&obj, "cur_year", "");
    oldMonth = getJsonText(&obj, "cur_month", "");
    for (size_t i = 0; i < datakey.size(); ++i) {
      const std::string key = lowerTrim(datakey[i]);
      if (key.empty()) continue;
      const std::string v = i < value.size() ? value[i] : std::string();
      // A new year in the open book also has to switch the engine. The comparison is with the
      // object as changed so far, and settings of another book cause no switch.
      if (key == "cur_year" && v != getJsonText(&obj, "cur_year", "") && shop_id == g_shop.load()) {
        requestSwitch = true;
        switchYear = TextToInt32Def(v, 0);
      }
      obj[key] = v;
    }
    newYear = getJsonText(&obj, "cur_year", "");
    newMonth = getJsonText(&obj, "cur_month", "");
    // Compared after all keys are applied, so a year changed and set back within one call is no
    // change. The comparison is textual: month "5" to "05" counts as one.
    periodChanged = newYear != oldYear || newMonth != oldMonth;
    // Comes after the loop, so a change of period resets this member even if the same call
    // supplied a value for it.
    if (periodChanged) obj["lastviewdocumentkey"] = "0";
    row->d.base.flag = cdf_ClientChanged;
    // The replace handler substitutes invalid UTF-8 bytes; the default handler would throw in
    // dump() and the setting would not be stored.
    slot.setRowClientExt(*row, kUserExtJson, obj.dump(-1, ' ', false, ordered_json::error_handler_t::replace), 0);
    slot.markChanged();
  }
  // Runs before the notifications below, so that their receivers are told after the year has been
  // switched.
  if (requestSwitch) setShopAndYear(g_shop.load(), uint16_t(clampInt(switchYear, 0, 65535)));
  if (!periodChanged) return;
  const std::string workDate = UserValue(g_shop.load(), "cur_work_date");
  WriteLog("UserSetValue workDateChanged " + oldYear + "-" + oldMonth + " -> " + newYear + "-" + newMonth +
               " lastViewDocumentKey cleared",
           kUserChannel, 2);
  cacheCallJavaScript("OnUserWorkDateChanged", {workDate});
  TCacheVoucherHooks voucher = cacheVoucherHooks();
  // Either callback may be unset, so each is tested before it is called.
  if (voucher.workerEnabled && voucher.workerEnabled() && voucher.DocumentWorkDateChanged)
    voucher.DocumentWorkDateChanged();
}

void TCashData::UserSetValue(const std::vector<std::string>& datakey, const std::vector<std::string>& value) {
  UserSetValue(g_shop.load(), datakey, value);
}
// Takes a comma-separated list of keys matched with the values by position; an empty list does
// nothing.
void TCashData::UserSetValue(const std::string& datakey, const std::vector<std::string>& value) {
  if (!datakey.empty()) UserSetValue(g_shop.load(), splitKeys(datakey), value);
}
// The key is taken whole here: a comma in it does not separate keys, unlike in the overload above.
void TCashData::UserSetValue(const std::string& datakey, const std::string& value) {
  UserSetValue(g_shop.load(), std::vector<std::string>{datakey}, std::vector<std::string>{value});
}
// The number overloads go through the comma-list form, so with several keys the first gets the
// number and the others empty text.
void TCashData::UserSetValue(const std::string& datakey, uint64_t value) {
  UserSetValue(datakey, std::vector<std::string>{std::to_string(value)});
}
void TCashData::UserSetValue(const std::string& datakey, int32_t value) {
  UserSetValue(datakey, std::vector<std::string>{std::to_string(value)});
}
void TCashData::UserSetValue(const std::string& datakey, uint16_t value) {
  UserSetValue(datakey, std::vector<std::string>{std::to_string(value)});
}
void TCashData::UserSetValue(const std::string& datakey, uint8_t value) {
  UserSetValue(datakey, std::vector<std::string>{std::to_string(value)});
}

// Keeps the most visited pages as "url|count" entries joined by commas, highest count first, in
// the user setting "history". The main page and empty addresses are not counted.
void TCashData::userUpdateHoistory(const std::string& url) {
  if (url.empty() || url.find("main/mainhtml.html") != std::string::npos) return;
  // Pages are stored in lower case, so the same address in different capitals adds to one counter.
  const std::string page = asciiLowerCase(url);
  std::vector<THistory> entries;
  for (const std::string& entry : splitPlainText(UserValue("history"), ',')) {
    if (entries.size() == kHistoryEntries) break;
    const size_t bar = entry.find('|');
    THistory h;
    h.url = entry.substr(0, bar);
    // An entry without "|" and one with an unreadable or negative count both start from 0.
    h.count = bar == std::string::npos ? 0 : std::max(0, TextToInt32Def(entry.substr(bar + 1), 0));
    entries.push_back(std::move(h));
  }
  bool matched = false;
  for (THistory& h : entries)
    if (h.url == page) {
      ++h.count;
      matched = true;
    }
  if (!matched) {
    // The stored list is sorted, so the last entry is the least visited. With a|5,b|4,c|3,d|2,e|2
    // a visit to f drops e and adds f|1; a further new page would then replace f.
    if (entries.size() == kHistoryEntries) entries.pop_back();
    entries.push_back({page, 1});
  }
  // Equal counts are ordered by address, which makes the entry to be dropped next predictable.
  std::stable_sort(entries.begin(), entries.end(), [](const THistory& a, const THistory& b) {
    if (a.count != b.count) return a.count > b.count;
    return asciiLowerCase(a.url) < asciiLowerCase(b.url);
  });
  std::string text;
  for (const THistory& h : entries) {
    if (!text.empty()) text += ',';
    text += h.url + "|" + std::to_string(h.count);
  }
  UserSetValue(std::string("history"), text);
}

// ---- configuration values --------------------------------------------------------------------

std::string TCashData::configValue(const std::string& key, const std::string& defaultvalue) {
  std::string result;
  if (FShopID.load() > 0) {
    TCashSceneData& slot = FDictIndex[cs_config_data];
    std::lock_guard lock(slot.FLock);
    // In these rows ext 0 is the key and ext 1 its value.
    if (const TCashDataNode* row = slot.getCashIndexByClientExt(0, key, false)) result = row->strValue.fetch_client_ext[1];
  }
  // A "0" in the book counts as not set. With "0" in the book and "2" in the base table the result
  // is "2"; with nothing in the base table it is the default. The slot's lock has been released by
  // now.
  if (result.empty() || result == "0") result = views().getKeyValue(cs_base_config, "key", key, "value");
  return result.empty() ? defaultvalue : result;
}

int32_t TCashData::configInteger(const std::string& key, int32_t defaultvalue) {
  // Passes an empty default, so the built-in table is not consulted; a missing, unreadable or zero
  // value gives the caller's default.
  const int32_t v = TextToInt32Def(configValue(key, ""), 0);
  return v == 0 ? defaultvalue : v;
}

uint8_t TCashData::configByte(const std::string& key, uint8_t defaultvalue) {
  return uint8_t(clampInt(configInteger(key, defaultvalue), 0, 255));
}

// Differs from configValue in that a row in the book decides even when its value is empty or "0".
// The base table is asked when the book has no such row, and there an empty value means not found.
void TCashData::configUseSimpleFaDep(std::string& value, bool& found) {
  value.clear();
  found = false;
  if (FShopID.load() > 0) {
    TCashSceneData& slot = FDictIndex[cs_config_data];
    std::lock_guard lock(slot.FLock);
    if (const TCashDataNode* row = slot.getCashIndexByClientExt(0, "use_simple_fa_dep", false)) {
      value = row->strValue.fetch_client_ext[1];
      found = true;
      return;
    }
  }
  value = views().getKeyValue(cs_base_config, "key", "use_simple_fa_dep", "value");
  found = !value.empty();
}

int32_t TCashData::shopFaSimpleRetiredValue() {
  int32_t result = 0;
  {
    TCashSceneData& slot = FDictIndex[cs_shop_user];
    std::lock_guard lock(slot.FLock);
    int32_t pos;
    if (findOpenBookRow(slot, pos)) {
      const TCashDataNode& row = slot.FDataList[size_t(pos)];
      std::string v = getCashNodeFieldValue(slot.view(), row, "fr");
      // The short field name is tried first, and the long one when it yields nothing.
      if (v.empty()) v = getCashNodeFieldValue(slot.view(), row, "fa_simple_retired");
      result = TextToInt32Def(v, 0);
    }
  }
  // Zero stands for "not set in the row" and falls back to the current shop's value, read after
  // the slot's lock is released.
  return result != 0 ? result : currentShop().fa_simple_retired;
}
