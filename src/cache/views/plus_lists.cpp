// Plug-in and app lists: the descriptive members of a plug-in row parsed once into its fourth
// and fifth client-ext columns, and the catalogue and "我的应用" lists built from them.
#include <mutex>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "cache/cache_text.h"
#include "cache/cash_engine.h"
#include "cache/row_readers.h"
#include "cache/views/cash_data_views.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"

namespace {

using nlohmann::ordered_json;

constexpr const char* kAppsChannel = "我的应用";
// A row carrying even one of these bits is left out of both lists, as usablePlusRow tests the
// whole mask at once.
constexpr uint16_t kPlusSkipFlags = 0x40 | 0x800 | 0x1000 | 0x4000;
// Client-ext columns of cs_plus_soft ("status, sign,file_path,setinfonum, show").
constexpr size_t kExtStatus = 0, kExtFilePath = 2, kExtInfo = 3, kExtIcon = 4;
// Positions in the info column, eleven numbers joined by "_". Places 1 to 6 have no name here and
// are written as "0". Style 2, sort 5, hot 1, group 30 and current 1 give
// "2_0_0_0_0_0_0_5_1_30_1".
constexpr size_t kInfoStyle = 0, kInfoSort = 7, kInfoHot = 8, kInfoGroup = 9, kInfoCurrent = 10, kInfoFields = 11;


// Members of a row text in either form: a JSON object or a packed row.
class TRowMembers {
 public:
  explicit TRowMembers(const std::string& text) : FText(text) {
    const std::string_view t = TrimBlanks(text);
    if (!t.empty() && t.front() == '{') {
      // Parsing without exceptions turns malformed JSON into a discarded value, which is no
      // object, so get() then reads the text as a packed row.
      FJson = ordered_json::parse(t, nullptr, false);
      FIsJson = FJson.is_object();
    }
  }
  std::string get(std::string_view key) const {
    if (FIsJson) return getJsonText(&FJson, key, "");
    return rowFieldText(FText, key, "");
  }

 private:
  // Held by reference, not copied: the caller's string must outlive this object and stay unchanged
  // while packed members are read.
  const std::string& FText;
  ordered_json FJson;
  bool FIsJson = false;
};

// A column with fewer fields than expected reads as empty text at the missing places, which the
// number readers turn into 0.
std::string field(const std::vector<std::string>& fields, size_t at) {
  return at < fields.size() ? fields[at] : std::string();
}

int32_t infoInt(const std::string& info, size_t at) { return TextToInt32Def(field(splitPlainText(info, '_'), at), 0); }

bool usablePlusRow(const TCashDataNode& row) { return (row.d.base.flag & kPlusSkipFlags) == 0; }

std::string quoted(const std::string& text) { return "\"" + jsonEscapeText(text) + "\""; }

// Reads only the columns, never the row text, so ensurePlusInfo must have filled them first. The
// icon column is cut at ";" into icon, size and four colours: "paperclip;48;red;;;" gives size 48,
// color "red" and three empty colours.
std::string plusItemJson(const TCashDataNode& row) {
  const TExtValueArray& ext = row.strValue.fetch_client_ext;
  const std::vector<std::string> info = splitPlainText(ext[kExtInfo], '_');
  const std::vector<std::string> icon = splitPlainText(ext[kExtIcon], ';');
  auto infoNum = [&](size_t at) { return IntText(TextToInt32Def(field(info, at), 0)); };
  std::string out;
  out.reserve(256);
  out += "{\"id\":" + IntText(row.d.base.id);
  out += ",\"name\":" + quoted(row.strValue.fetch_text);
  out += ",\"sort\":" + infoNum(kInfoSort);
  out += ",\"status\":" + IntText(TextToInt32Def(ext[kExtStatus], 0));
  out += ",\"style\":" + infoNum(kInfoStyle);
  out += ",\"ico\":" + quoted(field(icon, 0));
  out += ",\"icosize\":" + IntText(TextToInt32Def(field(icon, 1), 0));
  out += ",\"color\":" + quoted(field(icon, 2));
  out += ",\"overcolor\":" + quoted(field(icon, 3));
  out += ",\"bgcolor\":" + quoted(field(icon, 4));
  out += ",\"bgovercolor\":" + quoted(field(icon, 5));
  out += ",\"file_path\":" + quoted(ext[kExtFilePath]);
  out += ",\"is_hot\":" + infoNum(kInfoHot);
  out += ",\"plus_edition_group_id\":" + IntText(TCashDataViews::plusRowEditionGroupId(ext[kExtInfo], row.d.base.id));
  out += ",\"is_current\":" + IntText(TCashDataViews::plusRowIsCurrent(ext[kExtInfo])) + "}";
  return out;
}

// The list's entries de-duplicated by name and edition group, in the order keys first came.
class TPlusListDedupe {
 public:
  // Keeps one entry for each key. With group 30, "Ledger" (id 30, not current) and " ledger " (id
  // 45, current) share a key, so id 45 takes over the place that id 30 held.
  void add(const TCashDataNode& row) {
    const int32_t id = row.d.base.id;
    const std::string& info = row.strValue.fetch_client_ext[kExtInfo];
    const int32_t group = TCashDataViews::plusRowEditionGroupId(info, id);
    const int32_t current = TCashDataViews::plusRowIsCurrent(info);
    const std::string key = asciiLowerCase(TrimBlanks(row.strValue.fetch_text)) + "\t" + IntText(group);
    // The size before the push is the index the new entry will get. For a key already present
    // try_emplace changes nothing and hands back the stored index.
    auto [it, added] = FIndex.try_emplace(key, FItems.size());
    if (added) {
      FItems.push_back({id, group, current, plusItemJson(row)});
      return;
    }
    Item& kept = FItems[it->second];
    // The higher current mark wins, and between equal marks the higher id. Overwriting in place
    // keeps the list order and the indexes held in FIndex valid.
    if (current > kept.isCurrent || (current == kept.isCurrent && id > kept.id))
      kept = {id, group, current, plusItemJson(row)};
  }
  size_t size() const { return FItems.size(); }
  std::string json() const {
    std::string out = "[";
    for (size_t i = 0; i < FItems.size(); ++i) {
      if (i) out += ',';
      out += FItems[i].itemJson;
    }
    return out + "]";
  }

 private:
  struct Item {  // TPlusListDedupeItem
    int32_t id;
    int32_t editionGroup;
    int32_t isCurrent;
    std::string itemJson;
  };
  std::vector<Item> FItems;
  std::unordered_map<std::string, size_t> FIndex;
};

}  // namespace

void TCashDataViews::parsePlusRowInfo(TExtValueArray& clientExt, const std::string& text) {
  const TRowMembers members(text);
  auto member = [&](std::string_view key) { return TrimmedText(members.get(key)); };
  // Empty members become "0" so that the info column has a number at each place and is never empty
  // after a parse.
  auto orZero = [](std::string v) { return v.empty() ? std::string("0") : v; };
  std::vector<std::string> info(kInfoFields, "0");
  info[kInfoStyle] = orZero(member("style"));
  info[kInfoSort] = orZero(member("sort"));
  info[kInfoHot] = orZero(member("is_hot"));
  info[kInfoGroup] = orZero(member("plus_edition_group_id"));
  info[kInfoCurrent] = orZero(member("is_current"));
  std::string infoText;
  for (size_t i = 0; i < info.size(); ++i) infoText += (i ? "_" : "") + info[i];
  clientExt[kExtInfo] = infoText;

  const std::string ico = members.get("ico");
  const std::string size = orZero(member("icosize"));
  // Colours are joined even when empty, because plusItemJson finds each of them by its position.
  const std::string colours =
      members.get("color") + ";" + members.get("overcolor") + ";" + members.get("bgcolor") + ";" + members.get("bgovercolor");
  // The status comes from its own column, not from the row text; here it is only trimmed and given
  // a default.
  clientExt[kExtStatus] = orZero(TrimmedText(clientExt[kExtStatus]));
  // A blank icon becomes the paperclip, with the given size when that is above 0 and 48 otherwise.
  // A named icon keeps its size as given, "0" included.
  if (TrimBlanks(ico).empty())
    clientExt[kExtIcon] = "paperclip;" + (TextToInt32Def(size, 0) > 0 ? size : std::string("48")) + ";" + colours;
  else
    clientExt[kExtIcon] = ico + ";" + size + ";" + colours;
}

// Parses a row on first use; a filled info column marks it as done, so later calls cost nothing.
// It writes into the row, so the caller must hold the lock of the row's slot. When both texts are
// empty the column stays empty, and the list builders skip such a row.
void TCashDataViews::ensurePlusInfo(TCashDataNode& row) {
  if (!row.strValue.fetch_client_ext[kExtInfo].empty()) return;
  const std::string& text = !row.strValue.index_more.empty() ? row.strValue.index_more : row.strValue.data_json;
  if (text.empty()) return;
  parsePlusRowInfo(row.strValue.fetch_client_ext, text);
}

// A plug-in without a positive group counts as a group of its own: group 0 with id 12 answers 12,
// while group 30 answers 30.
int32_t TCashDataViews::plusRowEditionGroupId(const std::string& info, int32_t id) {
  const int32_t group = infoInt(info, kInfoGroup);
  return group > 0 ? group : id;
}

int32_t TCashDataViews::plusRowIsCurrent(const std::string& info) { return infoInt(info, kInfoCurrent); }

std::string TCashDataViews::userSoftRowField(const TCashDataNode& row, const std::string& key) {
  std::string value;
  TCashSceneData* slot = FEngine.sceneSlot(cs_user_soft);
  const TSceneSlotView* view = slot ? slot->view() : nullptr;
  bool isColumn = false;
  if (view)
    for (size_t i = 0; i < view->FClientExtName.size(); ++i)
      if (view->FClientExtName[i] == key && (key == "user_id" || key == "soft_id")) {
        value = row.strValue.fetch_client_ext[i];
        isColumn = true;
      }
  if (!isColumn) {
    value = TRowMembers(row.strValue.data_json).get(key);
    if (value.empty()) value = TRowMembers(row.strValue.index_more).get(key);
  }
  // Quotes are removed so that a value stored as "12" with its quotes still converts to a number.
  replaceAllText(value, "\"", "");
  return value;
}

std::string TCashDataViews::buildPlusSoftListJson(uint8_t classify, uint8_t htmlOnly) {
  TCashSceneData* slot = FEngine.sceneSlot(cs_plus_soft);
  if (!slot) return "[]";
  TPlusListDedupe list;
  {
    // The lock covers the whole walk because ensurePlusInfo may write to the rows. The list keeps
    // its own copies, so its JSON is joined after the release.
    std::lock_guard lock(slot->FLock);
    for (TCashDataNode& row : slot->FDataList) {
      if (!usablePlusRow(row)) continue;
      ensurePlusInfo(row);
      const std::string& info = row.strValue.fetch_client_ext[kExtInfo];
      if (info.empty()) continue;
      const int32_t style = infoInt(info, kInfoStyle);
      // Classify 1 keeps style 1 alone. With another classify, htmlOnly 1 drops style 1, and any
      // other htmlOnly keeps all styles.
      if (classify == 1 ? style != 1 : (htmlOnly == 1 && style == 1)) continue;
      list.add(row);
    }
  }
  return list.json();
}

std::string TCashDataViews::getPlusListJsonArray(uint8_t classify) { return buildPlusSoftListJson(classify, 0); }

// Works in two passes: the first gathers the plug-in ids assigned to this user or shop, the second
// builds entries from the plug-in rows with those ids. Each pass holds only its own slot's lock,
// so the two are not nested here.
std::string TCashDataViews::getUserSoftListJson() {
  const int32_t user = g_user.load(), shop = FEngine.FShopID.load();
  std::unordered_set<int32_t> ids;
  size_t appRows = 0;
  if (TCashSceneData* apps = FEngine.sceneSlot(cs_user_soft)) {
    std::lock_guard lock(apps->FLock);
    appRows = apps->FDataList.size();
    for (const TCashDataNode& row : apps->FDataList) {
      if (!usablePlusRow(row)) continue;
      const int32_t u = TextToInt32Def(userSoftRowField(row, "user_id"), 0);
      const int32_t s = TextToInt32Def(userSoftRowField(row, "shop_id"), 0);
      // A row naming neither user nor shop applies to everyone; otherwise one match is enough.
      // User 7 of shop 3 gets rows for user 7 and also rows for shop 3 that name another user.
      if (!((u < 1 && s < 1) || u == user || s == shop)) continue;
      const int32_t soft = TextToInt32Def(userSoftRowField(row, "soft_id"), 0);
      if (soft > 0) ids.insert(soft);
    }
  }
  if (ids.empty()) {
    // The row count tells an empty table apart from rows that matched nobody.
    WriteLog("getUserSoftListJson 无应用 rows=" + IntText(int64_t(appRows)) + " user=" + IntText(user) + " shop=" + IntText(shop),
             kAppsChannel, 2);
    return "[]";
  }
  TPlusListDedupe list;
  if (TCashSceneData* slot = FEngine.sceneSlot(cs_plus_soft)) {
    std::lock_guard lock(slot->FLock);
    for (TCashDataNode& row : slot->FDataList) {
      if (!usablePlusRow(row) || ids.count(row.d.base.id) == 0) continue;
      ensurePlusInfo(row);
      const std::string& info = row.strValue.fetch_client_ext[kExtInfo];
      if (info.empty()) continue;
      const std::string& text = !row.strValue.index_more.empty() ? row.strValue.index_more : row.strValue.data_json;
      // The page and report types are not kept in the info column, so the row text is read again
      // for them.
      const TRowMembers members(text);
      const int32_t pageType = TextToInt32Def(TrimmedText(members.get("page_type")), 0);
      const int32_t reportType = TextToInt32Def(TrimmedText(members.get("report_type")), 0);
      const int32_t style = infoInt(info, kInfoStyle);
      // Style 1 with both types 0 is dropped, while style 1 with page type 2 and report type 0
      // stays. Page type 2 with report type 1 is dropped whatever its style.
      if ((pageType == 2 && reportType == 1) || (style == 1 && reportType == 1) ||
          (style == 1 && pageType == 0 && reportType == 0))
        continue;
      list.add(row);
    }
  }
  WriteLog("getUserSoftListJson apps=" + IntText(int64_t(ids.size())) + " items=" + IntText(int64_t(list.size())),
           kAppsChannel, 2);
  return list.json();
}
