// Row editing of a data table from script built-ins: insert (with the sibling fill the cache
// answers later), update in place or with a move of the subtree, delete by id or ids, the
// direct-child text check, the query, and the checked-row queries. The data list changes on
// the calling thread under the grid lock; the cells follow through a posted rewrite.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "cache/code_levels.h"
#include "cache/scenes.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "sheet/datatable/layui_code_root.h"
#include "sheet/datatable/layui_source.h"
#include "sheet/grid/excel.h"

using TJson = nlohmann::ordered_json;

namespace {
const char* const kInsertChannel = "科目树插入";
const char* const kUpdateChannel = "科目修改";
const char* const kQueryChannel = "凭证列表查询";

const char* flagText(bool b) { return b ? "-1" : "0"; }

// Empty text, malformed JSON and JSON that is not an object all give null. Parsing runs without
// exceptions, so testing for null is all a caller has to do.
TLayuiRow parseRow(const std::string& text) {
  if (text.empty()) return nullptr;
  TJson parsed = TJson::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return nullptr;
  return std::make_shared<TJson>(std::move(parsed));
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The id-path prefix a row's descendants share: the code without its own trailing segment
// "-id", then "-". Only the trailing segment goes: "1-35-3" of row 3 gives "1-35-", where
// dropping every "-3" would give "15-".
std::string idPathPrefix(const std::string& code, int32_t id) {
  // A code without a dash carries no id path; as the old prefix, the empty result tells the
  // subtree move to leave the descendants' codes as they are.
  if (code.find('-') == std::string::npos) return {};
  const std::string own = "-" + std::to_string(id);
  std::string parent = code;
  // A code that does not end in the row's own id is taken whole as the parent path: "1-35" with id
  // 7 gives "1-35-".
  if (parent.size() > own.size() && parent.compare(parent.size() - own.size(), own.size(), own) == 0)
    parent.resize(parent.size() - own.size());
  return parent + "-";
}

using TExpandMarks = std::vector<std::pair<TLayuiRow, int32_t>>;

// Marks are tied to the row objects, not to positions, so they still fit after an insertion has
// shifted the list.
TExpandMarks rememberExpandMarks(const TLayuiRows& rows) {
  TExpandMarks out;
  out.reserve(rows.size());
  for (const TLayuiRow& r : rows) out.emplace_back(r, layuiRowInt(r.get(), "excepand"));
  return out;
}
}  // namespace

// After an insert: rows that were open stay open unless the new row lies under them, and
// the parent's child mark follows its children.
void TExcel::restoreAfterRowInsert(const std::vector<std::pair<TLayuiRow, int32_t>>& marks, const std::string& code,
                                   int32_t parentId) {
  TLayuiStyle& l = FLayuiStyle;
  for (const auto& [row, excepand] : marks) {
    if (excepand != 1) continue;
    // Results 1 and 2 both mean the new row lies under this one. Such a row keeps the state the
    // recount gave it; writing the old mark back would override that.
    const int32_t rel = CodeIsChildOf(code, layuiRowCode(row.get()), l.treeCodeFormat);
    if (rel != 1 && rel != 2) (*row)["excepand"] = 1;
  }
  if (l.codeTypeRoot && l.scene == "ac_code") expandCodeTypeRootsOfCode(l.dataList, code, l.treeCodeFormat);
  // Type roots have negative ids and top-level rows no parent, so neither gets this update.
  if (parentId > 0) updateParentChildMark(parentId);
}

// Sets child_count as a mark, not a number: five children give 1, none gives 0. Children are
// counted by "parent_id" over the whole list, whether shown or not.
void TExcel::updateParentChildMark(int32_t parentId) {
  TLayuiStyle& l = FLayuiStyle;
  int32_t children = 0;
  for (const TLayuiRow& r : l.dataList)
    if (layuiRowParentId(r.get()) == parentId) ++children;
  for (const TLayuiRow& r : l.dataList)
    if (layuiRowId(r.get()) == parentId) {
      (*r)["child_count"] = children >= 1 ? 1 : 0;
      break;
    }
}

// ---- insert ----

void TExcel::LayuiTableInsertRow(const std::string& jsonStr, bool showThisNode, bool hideOtherNode,
                                 bool skipSiblingFill) {
  const TLayuiRow row = parseRow(jsonStr);
  if (!row) return;
  int32_t parentId = 0, sceneIndex = 0;
  std::string code;
  bool fill = false;
  {
    TLock g(*this);
    if (disposed()) return;
    TLayuiStyle& l = FLayuiStyle;
    const bool acCode = l.scene == "ac_code";
    // Shifted before the insertion, so that the row enters the list with the level it is shown at.
    if (l.codeTypeRoot && acCode) moveUnderCodeTypeRoot(row.get(), l.dataList, l.treeCodeFormat);
    const size_t shownBefore = l.showdataList.size();
    TExpandMarks marks;
    // Taken before the insertion, because the recount may close rows. With hideOtherNode the other
    // rows are not to be reopened, so nothing is remembered.
    if (!hideOtherNode) marks = rememberExpandMarks(l.dataList);
    // A row the list refuses ends the call here, with no recount, no cell rewrite and no sibling
    // request.
    if (!l.jsonItemInsertToDataList(row)) return;
    l.ReAccountParentChildCountAndExcepand(row.get(), showThisNode, hideOtherNode);
    parentId = layuiRowParentId(row.get());
    code = layuiRowCode(row.get());
    if (!hideOtherNode) restoreAfterRowInsert(marks, code, parentId);
    // Comes after the marks are restored, since the restore leaves the new row's ancestors alone;
    // this opens them up to the top.
    if (showThisNode && parentId > 0) l.ExpandParentChainByParentId(parentId);
    LayuiShowDataListSetToCellInfo(-1, nullptr, false, true);
    if (!acCode) return;
    bool parentOpen = false;
    if (parentId > 0)
      for (const TLayuiRow& r : l.dataList)
        if (layuiRowId(r.get()) == parentId) {
          parentOpen = layuiRowInt(r.get(), "excepand") == 1;
          break;
        }
    WriteLog("科目树插入(表格加行)：编码=" + code + " id=" + std::to_string(layuiRowId(row.get())) +
                 " 上级ID=" + std::to_string(parentId) + " 插入前显示行数=" + std::to_string(shownBefore) +
                 " 插入后显示行数=" + std::to_string(l.showdataList.size()) +
                 " 父是否展开=" + (parentOpen ? "true" : "false") + " 是否隐藏其它节点=" + flagText(hideOtherNode) +
                 " skipSib=" + flagText(skipSiblingFill),
             kInsertChannel, 2);
    sceneIndex = cashSceneByName("cs_" + l.scene);
    // Siblings are asked for just when a new account sits under a parent with a positive id. The
    // decision is made under the lock and kept in locals, so that the request itself runs after
    // the lock is released.
    fill = !skipSiblingFill && !hideOtherNode && parentId > 0 && sceneIndex > 0 && !isUnknownSceneByIndex(sceneIndex);
  }
  if (!fill) return;
  // The answer comes on the cache's thread and may find the grid gone.
  layuiCacheSource().getSourceDataChild(
      sceneIndex, parentId,
      [delivery = TExcelDelivery(shared_from_this()), parentId, code](const std::vector<TLayuiSourceRow>& rows,
                                                                       int32_t) {
        // Rows are parsed before the grid is looked up and locked; one that does not parse is
        // dropped without losing the others.
        TLayuiRows parsed;
        for (const TLayuiSourceRow& r : rows)
          if (TLayuiRow p = parseRow(r.json)) parsed.push_back(std::move(p));
        if (const std::shared_ptr<TExcel> grid = delivery.grid()) grid->fillLayuiSiblings(parsed, parentId, code);
      });
}

// Adds the parent's children that the list lacks. The list may have changed since the request, so
// presence is judged now: if the cache sends 11, 12 and 13 and 13 was just inserted, 11 and 12 are
// added.
void TExcel::fillLayuiSiblings(const TLayuiRows& rows, int32_t parentId, const std::string& insertedCode) {
  TLock g(*this);
  if (disposed()) return;
  TLayuiStyle& l = FLayuiStyle;
  const TExpandMarks marks = rememberExpandMarks(l.dataList);
  int32_t added = 0;
  for (const TLayuiRow& row : rows) {
    const int32_t id = layuiRowId(row.get());
    // Searches the list as it grows, so an id that occurs twice in the answer is added once.
    const bool present = std::any_of(l.dataList.begin(), l.dataList.end(),
                                     [id](const TLayuiRow& r) { return layuiRowId(r.get()) == id; });
    if (present) continue;
    if (l.codeTypeRoot && l.scene == "ac_code") moveUnderCodeTypeRoot(row.get(), l.dataList, l.treeCodeFormat);
    if (!l.jsonItemInsertToDataList(row)) continue;
    // Both flags are false, so a filled-in sibling asks neither to be shown nor to have other rows
    // hidden.
    l.ReAccountParentChildCountAndExcepand(row.get(), false, false);
    ++added;
  }
  // Nothing new means the cells already match, and the rewrite is spared.
  if (added == 0) return;
  // One restore serves the whole batch, measured against the code of the row first inserted.
  restoreAfterRowInsert(marks, insertedCode, parentId);
  LayuiShowDataListSetToCellInfo(-1, nullptr, false, true);
  WriteLog("科目树插入(补兄弟)：上级ID=" + std::to_string(parentId) + " 补了几条兄弟=" + std::to_string(added) +
               " 补后显示行数=" + std::to_string(l.showdataList.size()),
           kInsertChannel, 2);
}

// ---- update ----

namespace {
// Merges the new fields into the old row, keeping its tree state.
void mergeKeepingTreeState(TJson& old, const TJson& fresh) {
  // Besides the value it records whether the old row had the field at all, so that a field it
  // lacked can be taken out again after the merge.
  struct TKept {
    const char* name;
    bool had;
    TJson value;
  };
  std::vector<TKept> kept;
  for (const char* name : {"level", "child_count", "excepand"})
    kept.push_back({name, old.contains(name), old.value(name, TJson())});
  // An own level of 1 or more is put back after the merge, because the kept "level" of an account
  // under a type root is one deeper and the two must stay together.
  const bool keepAcLevel = layuiRowInt(&old, "ac_level") >= 1;
  const TJson acLevel = old.value("ac_level", TJson());
  const bool keepOpBtn = !getJsonFieldText(&old, "op_btn").empty();
  const TJson opBtn = old.value("op_btn", TJson());
  // A merge, not a replacement: old fields the new row does not mention keep their values.
  for (auto it = fresh.begin(); it != fresh.end(); ++it) old[it.key()] = it.value();
  for (const TKept& k : kept) {
    // An old row with level 3 and no child_count, merged with level 2 and child_count 4, ends with
    // level 3 and still no child_count.
    if (k.had)
      old[k.name] = k.value;
    else
      old.erase(k.name);
  }
  if (keepAcLevel) old["ac_level"] = acLevel;
  if (keepOpBtn) old["op_btn"] = opBtn;
}
}  // namespace

void TExcel::LayuiTableUpdateRow(const std::string& jsonStr, bool showThisNode, bool hideOtherNode) {
  const TLayuiRow fresh = parseRow(jsonStr);
  if (!fresh) return;
  TLock g(*this);
  if (disposed()) return;
  TLayuiStyle& l = FLayuiStyle;
  // Called before the id is read and searched for, so that both use the identities as this call
  // leaves them.
  l.reconcileCashIdentities(fresh.get());
  const int32_t id = layuiRowId(fresh.get());
  size_t at = l.dataList.size();
  // Ids below 1 are not searched, which sends a row without a server id to the serial look-up
  // below.
  if (id >= 1)
    for (size_t i = 0; i < l.dataList.size(); ++i)
      if (layuiRowId(l.dataList[i].get()) == id) {
        at = i;
        break;
      }
  if (at == l.dataList.size()) {
    // A row made on the client and not yet given its server id is known by its serial.
    const std::string sn = getJsonFieldText(fresh.get(), "client_sn");
    // An empty or "0" serial identifies no row, so the update is dropped; an unknown row is not
    // inserted either.
    if (sn.empty() || sn == "0") return;
    for (const TLayuiRow& r : l.dataList)
      if (getJsonFieldText(r.get(), "client_sn") == sn) {
        // The id is not among the kept fields, so an incoming server id is written into the row
        // here and later updates find it by id.
        mergeKeepingTreeState(*r, *fresh);
        l.freeDupIndex();
        l.forgetLocalRows();
        LayuiShowDataListSetToCellInfo(-1, nullptr, false, false);
        return;
      }
    return;
  }
  const TLayuiRow old = l.dataList[at];
  // The parent decides: under the same parent the row is merged in place and keeps its level and
  // open state; under another one the whole subtree has to move.
  if (layuiRowParentId(fresh.get()) == layuiRowParentId(old.get())) {
    // Read as integers: a row without them logs 0.
    const int32_t level = layuiRowInt(old.get(), "level"), excepand = layuiRowInt(old.get(), "excepand");
    mergeKeepingTreeState(*old, *fresh);
    l.freeDupIndex();
    l.forgetLocalRows();
    WriteLog("科目修改 原地更新 id=" + std::to_string(id) + " level=" + std::to_string(level) +
                 " excepand=" + std::to_string(excepand),
             kUpdateChannel, 2);
    LayuiShowDataListSetToCellInfo(-1, nullptr, false, false);
    return;
  }
  moveLayuiSubtree(at, fresh, showThisNode, hideOtherNode);
  LayuiShowDataListSetToCellInfo(-1, nullptr, false, false);
}

// Moves a row and its descendants to the new parent, rewriting their paths. When row 3 goes from
// "1-35-3" to "1-40-3", the prefixes are "1-35-" and "1-40-", and a child "1-35-3-8" becomes
// "1-40-3-8". Call with the grid lock held and with at pointing to the old row.
void TExcel::moveLayuiSubtree(size_t at, const TLayuiRow& fresh, bool showThisNode, bool hideOtherNode) {
  TLayuiStyle& l = FLayuiStyle;
  // Holds the row itself rather than its place, because the list is rebuilt below.
  const TLayuiRow old = l.dataList[at];
  const int32_t id = layuiRowId(fresh.get());
  const int32_t oldParent = layuiRowParentId(old.get());
  const std::string oldCode = layuiRowCode(old.get()), newCode = layuiRowCode(fresh.get());
  const std::string oldPrefix = idPathPrefix(oldCode, id), newPrefix = idPathPrefix(newCode, id);
  const int32_t oldBase = oldPrefix.empty() ? 0 : std::max(0, layuiRowInt(old.get(), "level") - 1);
  // Descendants shift by the difference of the two bases: a row going from level 3 to level 2 has
  // bases 2 and 1, so its child at level 4 ends at 3.
  const int32_t newBase = std::max(0, layuiRowInt(fresh.get(), "level") - 1);
  // One pass takes the subtree out in order; the rest keep theirs.
  TLayuiRows moved, kept;
  kept.reserve(l.dataList.size());
  for (size_t i = 0; i < l.dataList.size(); ++i) {
    TLayuiRow r = l.dataList[i];
    const std::string code = i < at ? std::string() : layuiRowCode(r.get());
    // Rows before the moved one are kept unexamined, which relies on parents standing ahead of
    // their descendants. The dash in the test keeps "1-35" out of the subtree of "1-3".
    if (i < at || (code != oldCode && !startsWith(code, oldCode + "-"))) {
      kept.push_back(std::move(r));
      continue;
    }
    // The new row takes the old one's place in the block and inherits just its child mark and open
    // state; other fields it does not bring are not carried over.
    if (code == oldCode) {
      (*fresh)["child_count"] = (*r).value("child_count", TJson(0));
      (*fresh)["excepand"] = (*r).value("excepand", TJson(0));
      r = fresh;  // it came with its new level
    } else {
      // Only a prefix at the start is the old path: "1-" must not match inside "21-4".
      if (!oldPrefix.empty() && startsWith(code, oldPrefix)) (*r)["code"] = newPrefix + code.substr(oldPrefix.size());
      (*r)["level"] = layuiRowInt(r.get(), "level") + newBase - oldBase;
    }
    moved.push_back(std::move(r));
  }
  l.dataList = std::move(kept);
  l.freeDupIndex();
  l.forgetLocalRows();
  // The subtree stays in its own order: its root finds its place under the new parent and the
  // rest follow it as one block, instead of each row searching the whole list again.
  const TLayuiRow& head = moved.front();
  if (head == fresh && l.jsonItemInsertToDataList(head)) {
    // Found again by object, since the insertion chose the position; the descendants then go in
    // directly behind it.
    const auto where = std::find(l.dataList.begin(), l.dataList.end(), head);
    l.dataList.insert(where + 1, moved.begin() + 1, moved.end());
    l.freeDupIndex();
    l.forgetLocalRows();
  } else {
    // Without a placed head there is nothing to attach the block to, so each row looks for its own
    // position.
    for (const TLayuiRow& r : moved) l.jsonItemInsertToDataList(r);
  }
  // The old parent is recounted as well, since it may have lost its last child.
  l.ReAccountNodeChildById(oldParent);
  l.ReAccountParentChildCountAndExcepand(fresh.get(), showThisNode, hideOtherNode);
  l.AccountShowList(fresh.get(), false);
}

// ---- delete ----

void TExcel::LayuiTableDeleteRowById(int32_t id, bool notUpdateLayui) {
  if (id < 1) return;
  TLock g(*this);
  if (disposed()) return;
  TLayuiStyle& l = FLayuiStyle;
  TLayuiRow found;
  for (const TLayuiRow& r : l.dataList)
    if (layuiRowId(r.get()) == id) {
      found = r;
      break;
    }
  l.reconcileCashIdentities(nullptr);
  // The identities may change in the call above, so the id is read again from the row object found
  // before it; a row not found then is still searched by the id given.
  const int32_t target = found ? layuiRowId(found.get()) : id;
  size_t at = l.dataList.size();
  for (size_t i = 0; i < l.dataList.size(); ++i)
    if (TextToInt32Def(getJsonFieldText(l.dataList[i].get(), "id"), 0) == target) {
      at = i;
      break;
    }
  if (at == l.dataList.size()) return;
  const TJson* row = l.dataList[at].get();
  // Copied out before the erasing, because row points at an object the list may release.
  const std::string code = layuiRowCode(row);
  const int32_t level = layuiRowLevel(row), parentId = layuiRowParentId(row);
  const bool wasOpen = layuiRowInt(row, "excepand") == 1;
  if (!code.empty()) {
    // Only the found row and the rows after it are examined.
    for (size_t i = l.dataList.size(); i-- > at;) {
      const std::string c = layuiRowCode(l.dataList[i].get());
      const int32_t rel = CodeIsChildOf(c, code, l.treeCodeFormat);
      if (c == code || rel == 1 || rel == 2) l.dataList.erase(l.dataList.begin() + std::ptrdiff_t(i));
    }
    // The recount goes by level and code, as the row itself is no longer in the list.
    l.ReAccountParentChildCountAndExcepand(level, code, wasOpen, false);
    if (parentId >= 1) updateParentChildMark(parentId);
  } else {
    // A row without a code has no descendants that could be told by code, so it goes alone.
    l.dataList.erase(l.dataList.begin() + std::ptrdiff_t(at));
  }
  l.freeDupIndex();
  l.forgetLocalRows();
  // The list is already changed at this point; a caller that passes true has to rebuild the shown
  // rows and the cells itself, as the delete by ids does.
  if (notUpdateLayui) return;
  l.AccountShowList(parentId, false);
  LayuiShowDataListSetToCellInfo(-1, nullptr, false, false);
}

void TExcel::LayuiTableDeleteRowByIds(const std::string& ids) {
  if (ids.empty()) return;
  TLock g(*this);
  if (disposed()) return;
  // Each call takes the grid lock again inside this one, so the lock must be re-entrant. A part
  // that is not a number reads as 0 and is ignored, and so is a row already removed with its
  // parent earlier in the list.
  for (const std::string& part : splitAtChar(ids, ',')) LayuiTableDeleteRowById(TextToInt32Def(part, 0), true);
  // One rebuild after the loop instead of one per id.
  FLayuiStyle.AccountShowList(nullptr, false);
  LayuiShowDataListSetToCellInfo(-1, nullptr, false, false);
}

// ---- look-ups and queries ----

int32_t TExcel::LayuiDirectChildTextExists(int32_t parentId, const std::string& title, int32_t excludeId,
                                           const std::string& fieldName) {
  // Returns the id of the first matching row, or 0 for none. Titles are compared trimmed and
  // otherwise exactly, and a blank title matches nothing.
  const std::string t(TrimBlanks(title));
  TLock g(*this);
  const TLayuiStyle& l = FLayuiStyle;
  if (t.empty() || !l.enable || l.dataList.empty()) return 0;
  std::string field(TrimBlanks(fieldName));
  if (field.empty()) field = "text";
  // Stays empty when the parent is not in the list; then "parent_id" alone decides who is its
  // child.
  std::string parentCode;
  if (parentId >= 1)
    for (const TLayuiRow& r : l.dataList)
      if (layuiRowId(r.get()) == parentId) {
        parentCode = getJsonFieldText(r.get(), "code");
        break;
      }
  for (const TLayuiRow& r : l.dataList) {
    const int32_t id = TextToInt32Def(getJsonFieldText(r.get(), "id"), 0);
    // Passes over rows without a positive id, the row being excluded (so that it does not clash
    // with its own title) and the parent itself.
    if (id < 1 || (excludeId >= 1 && id == excludeId) || id == parentId) continue;
    std::string text(TrimBlanks(getJsonFieldText(r.get(), field)));
    // A row whose requested field is blank is compared by its "text" instead.
    if (text.empty()) text = TrimBlanks(getJsonFieldText(r.get(), "text"));
    if (text != t) continue;
    const int32_t rowParent = layuiRowParentId(r.get());
    if (parentId >= 1) {
      const std::string code = getJsonFieldText(r.get(), "code");
      // Either link makes a direct child: the same parent id, or a code exactly one step below the
      // parent's. Deeper descendants do not count.
      if (rowParent == parentId ||
          (!parentCode.empty() && !code.empty() && CodeIsChildOf(code, parentCode, l.treeCodeFormat) == 1))
        return id;
    } else if (rowParent < 1) {
      return id;
    }
  }
  return 0;
}

// Stores the new condition under the grid lock and releases it before the page is reset and the
// load starts, so the request is not made from inside the lock.
void TExcel::LayuiQuery(const std::string& params) {
  bool load = false;
  {
    TLock g(*this);
    TLayuiStyle& l = FLayuiStyle;
    WriteLog("LayuiQuery scene=" + l.scene + " where=" + LogData(params), kQueryChannel, 2);
    l.where = params;
    load = l.df.empty() && !l.scene.empty();
  }
  // A new condition starts at page 1, since the old page number may lie past the end of the new
  // result; it must be set before the load reads it.
  setLayuiPage(1);
  // A table with a data function takes the query with its next request.
  if (load) showLayuiListData();
}

bool TExcel::LayuiHaveRowChecked() {
  TLock g(*this);
  const TLayuiStyle& l = FLayuiStyle;
  // The check-all mark answers on its own, even for an empty list; otherwise all data rows are
  // looked at, including those under closed parents.
  if (l.allcheck) return true;
  return std::any_of(l.dataList.begin(), l.dataList.end(),
                     [](const TLayuiRow& r) { return layuiRowInt(r.get(), "check") >= 1; });
}

std::string TExcel::LayuiChexckRowsId(bool haveChildId) {
  (void)haveChildId;  // the checked shown rows either way
  // Goes through the shown rows, so a checked row under a closed parent is not listed. The ids are
  // joined by commas, such as "3,8", and no checked row gives an empty string.
  TLock g(*this);
  std::string out;
  for (const TLayuiRow& r : FLayuiStyle.showdataList) {
    if (layuiRowInt(r.get(), "check") != 1) continue;
    if (!out.empty()) out += ',';
    out += getJsonFieldText(r.get(), "id");
  }
  return out;
}

void TExcel::setLayuiDataAreaCanEdit(bool b) {
  TLock g(*this);
  if (FLayuiStyle.enable) FLayuiStyle.cell_can_edit = b;
}
