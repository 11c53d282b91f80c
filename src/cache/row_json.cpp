// Rows as JSON for pages: one row text as an object with the table's columns, one plug-in row
// as a short object, and a scene as the array that pickers and code trees show (cached in the
// slot while its signature holds).
#include <chrono>
#include <unordered_map>
#include <unordered_set>

#include "cache/cache_text.h"
#include "cache/cash_engine.h"
#include "cache/row_readers.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/profiling.h"
#include "runtime/strings.h"
#include "runtime/switches.h"
#include "runtime/utf.h"

namespace {

// Builds JSON text by plain concatenation, reading single fields out of compact row texts and
// taking column names from the scene's table. A scene without a table gives "{}" for a single row,
// but still gives an array, flat and with "text" as the caption name. The array is built in two
// phases: matching rows are copied under the slot's lock, then filtered and written without it.
// The finished text goes back into the slot with its signature, provided the slot's change count
// has not moved in between.
const TDovTable* tableOf(TCashSceneStyle scene) {
  const uint8_t ix = g_database.getTableIndex(scene);
  return ix > 0 && ix < g_database.Tables.size() ? &g_database.Tables[ix] : nullptr;
}

// The values one array element is written from.
struct TCashIdxSnap {
  int32_t id = 0;
  uint64_t sn = 0;
  std::string text;
  std::string userCode;
  std::string code;
  int32_t level = 0;
  int32_t parentId = 0;
  int32_t childCount = 0;
  uint64_t parentSn = 0;
  // Parallel to the slot's client-ext names: the text at index i belongs to the name at index i.
  TExtValueArray ext;
  // Number from the client-ext text named "type"; stays 0 when the slot has no such name or the
  // text is not a number. The combo filters work on it.
  int32_t type = 0;
};

void appendString(std::string& out, std::string_view name, const std::string& value) {
  out += '"';
  // The name is written as it stands; just the value is escaped.
  out += name;
  out += "\":\"";
  out += jsonEscapeRowText(value);
  out += '"';
}

void appendNumber(std::string& out, std::string_view name, int64_t value) {
  out += '"';
  out += name;
  out += "\":";
  out += std::to_string(value);
}

uint64_t nowMicros() { return m0NowMicros(); }

}  // namespace

std::string TCashData::CashDataAsJsonString(TCashSceneStyle scene, const std::string& value) {
  const TDovTable* table = tableOf(scene);
  if (!table || table->Name.empty()) return "{}";
  std::string out = "{";
  for (const TDovField& f : table->fields) {
    const std::string& name = f.name;
    if (name == "seller_id" || name == "shop_id" || name == "version") continue;
    const std::string type = asciiLowerCase(f.datatyle);
    std::string v;
    // Known column names are tested before the column type, so they read their one-letter key
    // whatever type the table declares. Other columns are looked up in the row text under their
    // own name, as a number for "integer" and as text otherwise.
    if (name == "id") v = std::to_string(rowFieldInt(value, "I", 0));
    else if (name == "text" || name == "name" || name == "title") v = rowFieldText(value, "T", "");
    else if (name == "code") v = rowFieldText(value, "C", "");
    else if (name == "user_code") v = rowFieldText(value, "U", "");
    else if (name == "level") v = std::to_string(rowFieldInt(value, "L", 0));
    else if (name == "child_count") v = std::to_string(rowFieldInt(value, "N", 0));
    else if (name == "parent_id") v = std::to_string(rowFieldInt(value, "P", 0));
    else if (name == "parent_client_sn") v = std::to_string(rowFieldUInt64(value, "F", 0));
    else if (name == "is_stop") v = std::to_string(rowFieldInt(value, "S", 0));
    else if (name == "client_sn") v = std::to_string(rowFieldUInt64(value, "E", 0));
    else if (name == "client_updated_key") v = std::to_string(rowFieldInt(value, "B", 0));
    else if (name == "deleted_at") v = std::to_string(rowFieldUInt64(value, "D", 0));
    else if (name == "updated_at") v = std::to_string(rowFieldUInt64(value, "A", 0));
    else if (type == "integer") v = std::to_string(rowFieldInt(value, name, 0));
    else v = rowFieldText(value, name, "");
    // The opening brace alone has length 1, so the comma depends on what was written and not on
    // the loop index; skipped columns leave no stray comma.
    if (out.size() > 1) out += ',';
    out += '"' + jsonEscapeText(name) + "\":";
    // The declared type decides the quoting: a "text" column is quoted and escaped, anything else
    // goes through jsonNumberText. A level of 2 in a column of type integer comes out as
    // "level":2.
    out += type == "text" ? '"' + jsonEscapeText(v) + '"' : jsonNumberText(v);
  }
  return out + "}";
}

std::string TCashData::CashPlusPackAsJsonString(const std::string& value) {
  std::string code = rowFieldText(value, "C", "");
  if (code.empty()) code = rowFieldText(value, "code", "");
  std::string out = "{";
  appendNumber(out, "id", rowFieldInt(value, "I", 0));
  // Here client_sn is a quoted string, while the array below writes it as a bare number, so a
  // reader of both must accept both forms.
  out += ",\"client_sn\":\"" + std::to_string(rowFieldUInt64(value, "E", 0)) + "\",";
  appendString(out, "text", rowFieldText(value, "T", ""));
  out += ',';
  appendString(out, "code", code);
  out += ',';
  appendString(out, "user_code", rowFieldText(value, "U", ""));
  out += ',';
  appendNumber(out, "is_stop", rowFieldInt(value, "S", 0));
  // No comma is added here, so the packed members must bring their own leading comma.
  out += packedRowAsJsonMembers(value);
  return out + "}";
}

// comboFilter 1 leaves out rows of type 2; comboFilter 2 keeps rows of type 1 together with their
// ancestors; other values keep every collected row. A scene without a slot gives "[]".
std::string TCashData::CashIndexDataAsJsonArrayString(TCashSceneStyle scene, bool haveIsStop, const std::string& where,
                                                      int32_t comboFilter) {
  const bool profiling = m0Enabled();
  const uint64_t started = profiling ? nowMicros() : 0;
  TCashSceneData* slot = sceneSlot(scene);
  if (!slot) return "[]";
  const TDovTable* table = tableOf(scene);
  std::string textKey = "text";
  if (table)
    for (const TDovField& f : table->fields)
      if (f.name == "text" || f.name == "name" || f.name == "title") {
        textKey = f.name;
        break;
      }
  const bool tree = table && table->treeStyle != 0;
  std::string treeSort;
  if (tree) views().getBuinessValue(scene, "tree_sort", treeSort, true);
  const bool cached = isM2Enabled();
  const std::string sceneName(cashSceneName(scene));

  std::string signature;
  std::vector<TCashIdxSnap> snaps;
  TExtNameArray extNames;
  uint64_t changeCount = 0;
  {
    std::lock_guard lock(slot->FLock);
    // Lists what the cached text depends on: the arguments, the slot's state and the tree order.
    // With stopped rows, no condition, filter 2, update key 7, highest id 120, 35 rows and no tree
    // order it begins "1||2|7|120|35|0|". The slot holds one text, so calls with alternating
    // filters replace each other's.
    signature = std::string(haveIsStop ? "1" : "0") + "|" + where + "|" + std::to_string(comboFilter) + "|" +
                std::to_string(slot->FUpdateKey) + "|" + std::to_string(slot->FMaxID) + "|" +
                std::to_string(slot->FDataList.size()) + "|" + std::to_string(treeSort.size()) + "|" +
                TCashSceneData::textSignature(treeSort);
    if (cached && signature == slot->FComboJsonSig && !slot->FComboJson.empty()) {
      std::string result = slot->FComboJson;
      if (LogLevel.load() >= 2)
        WriteLog("CashIndexJson hit=1 scene=" + sceneName + " filter=" + std::to_string(comboFilter) +
                     " len=" + std::to_string(utf8Length(result)),
                 "紧凑M2", 2);
      if (profiling) {
        m0AddTime(10, nowMicros() - started);
        m0AddCount(11, 1);
        m0AddCount(14, 1);
        m0AddBytes(12, int64_t(result.size()));
      }
      return result;
    }
    // Taken under the same lock as the rows, so a later difference shows that the copied rows may
    // be outdated.
    changeCount = slot->FChangeCount;
    extNames = slot->FClientExtName;
    const TCashWhereFilter filter(slot, where);
    auto take = [&](const TCashDataNode& row) {
      if (row.d.base.is_stop == 1 && !haveIsStop) return;
      if (!filter.matches(row)) return;
      TCashIdxSnap& s = snaps.emplace_back();
      s.id = row.d.base.id;
      s.sn = row.d.base.sn;
      s.text = row.strValue.fetch_text;
      s.userCode = row.strValue.fetch_user_code;
      s.code = row.strValue.level_code;
      s.level = row.d.level.level;
      s.parentId = row.d.level.parent_id;
      // A parent id from 1000000000 up is translated through the slot's alias map: if 1000000005
      // maps to 42, the row is written under parent 42. Without a positive entry the id stays as
      // it is.
      if (s.parentId >= 1000000000 && slot->FDashIdAlias) {
        auto it = slot->FDashIdAlias->find(s.parentId);
        if (it != slot->FDashIdAlias->end() && it->second > 0) s.parentId = it->second;
      }
      s.childCount = row.d.level.child_count;
      s.parentSn = row.d.level.p_sn;
      s.ext = row.strValue.fetch_client_ext;
      for (size_t i = 0; i < extNames.size(); ++i)
        if (extNames[i] == "type") {
          s.type = TextToInt32Def(s.ext[i], 0);
          break;
        }
      if (scene == cs_ac_document_type)
        for (size_t i = 0; i < extNames.size(); ++i)
          if (extNames[i] == "pzz" && s.ext[i].empty()) {
            // For document types, an empty "pzz" is filled from the row text, and if that has none
            // either, from the row's caption.
            s.ext[i] = rowFieldText(row.strValue.data_json, "pzz", "");
            if (s.ext[i].empty()) s.ext[i] = row.strValue.fetch_text;
          }
    };
    if (!tree) {
      for (const TCashDataNode& row : slot->FDataList) take(row);
    } else if (!treeSort.empty()) {
      std::unordered_set<int32_t> seen;
      // Tree rows come in the order of the sort text, not of the list. Entries are separated by
      // ";" and the second of their comma parts is a position in FDataList, so "x,4,y" takes the
      // row at index 4. Short entries and positions outside the list are skipped, and a row named
      // twice is taken once.
      for (const std::string& entry : splitPlainText(treeSort, ';')) {
        std::vector<std::string> parts = splitPlainText(entry, ',');
        if (parts.size() < 3) continue;
        const int32_t pos = TextToInt32Def(parts[1], -1);
        if (pos < 0 || size_t(pos) >= slot->FDataList.size()) continue;
        const TCashDataNode& row = slot->FDataList[size_t(pos)];
        if (!seen.insert(row.d.base.id).second) continue;
        take(row);
      }
    }
  }

  std::unordered_set<int32_t> kept;
  if (comboFilter == 2) {
    std::unordered_map<int32_t, int32_t> parentOf;
    for (const TCashIdxSnap& s : snaps)
      if (s.id > 0) parentOf[s.id] = s.parentId;
    for (const TCashIdxSnap& s : snaps) {
      if (s.type != 1 || s.id <= 0) continue;
      kept.insert(s.id);
      // Ancestors among the rows join the set; a parent that is not listed ends the walk.
      int32_t cur = s.parentId;
      // Row 30 of type 1 under 20 under 10 adds 20 and 10, then ends at parent 0. Stopping at an
      // id already kept avoids walking shared branches again and ends a cycle of parents; the walk
      // also stops after 12 steps.
      for (int steps = 0; cur > 0 && steps < 12 && !kept.count(cur); ++steps) {
        auto it = parentOf.find(cur);
        if (it == parentOf.end()) break;
        kept.insert(cur);
        cur = it->second;
      }
    }
  }

  std::string out = "[";
  int32_t written = 0;
  for (const TCashIdxSnap& s : snaps) {
    if (comboFilter == 1 && s.type == 2) continue;
    if (comboFilter == 2 && (s.id <= 0 || !kept.count(s.id))) continue;
    int32_t parentId = s.parentId, level = s.level;
    uint64_t parentSn = s.parentSn;
    // A kept row whose parent is not in the output becomes a root, so the page gets no dangling
    // reference: a level 3 row under an unlisted parent 55 is written with parent_id 0,
    // parent_client_sn 0 and level 1.
    if (comboFilter == 2 && parentId > 0 && !kept.count(parentId)) {
      parentId = 0;
      parentSn = 0;
      if (level > 1) level = 1;
    }
    if (written++ > 0) out += ',';
    out += '{';
    appendNumber(out, "id", s.id);
    out += ",\"client_sn\":" + std::to_string(s.sn) + ",";
    appendString(out, textKey, s.text);
    out += ',';
    appendString(out, "user_code", s.userCode);
    if (tree) {
      out += ',';
      appendNumber(out, "level", level);
      out += ',';
      appendString(out, "code", s.code);
      out += ',';
      appendNumber(out, "parent_id", parentId);
      out += ",\"parent_client_sn\":" + std::to_string(parentSn) + ",";
      appendNumber(out, "child_count", s.childCount);
    }
    for (size_t i = 0; i < extNames.size(); ++i)
      if (!extNames[i].empty()) {
        out += ',';
        appendString(out, extNames[i], s.ext[i]);
      }
    out += '}';
  }
  out += ']';

  if (cached) {
    std::lock_guard lock(slot->FLock);
    // Rows changed since they were collected: the text is not kept for them.
    if (slot->FChangeCount == changeCount) {
      // Text and signature are replaced together under the lock, because a hit trusts the
      // signature to describe the stored text.
      slot->FComboJson = out;
      slot->FComboJsonSig = signature;
    }
  }
  if (LogLevel.load() >= 2)
    WriteLog("CashIndexJson hit=0 scene=" + sceneName + " filter=" + std::to_string(comboFilter) +
                 " n=" + std::to_string(written) + " len=" + std::to_string(utf8Length(out)),
             "紧凑M2", 2);
  if (profiling) {
    // Time, calls and bytes use the same counters as a cache hit; 13 adds the rows written here,
    // while 14 counts hits alone.
    m0AddTime(10, nowMicros() - started);
    m0AddCount(11, 1);
    m0AddBytes(12, int64_t(out.size()));
    m0AddCount(13, written);
  }
  return out;
}
