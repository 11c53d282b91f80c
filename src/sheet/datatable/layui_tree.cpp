// The data list as a tree: duplicates, identities from the cache, insertion at the tree
// place, child marks and expanding; then the shown list and the query.
#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "cache/code_levels.h"
#include "cache/scenes.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/strings.h"
#include "runtime/switches.h"
#include "sheet/datatable/layui_source.h"
#include "sheet/datatable/layui_style.h"

namespace {
using TJson = nlohmann::ordered_json;

bool isConfScene(const std::string& scene) {
  return scene == "conf_custom" || scene == "conf_supplier" || scene == "conf_department";
}

// The grouped voucher list gives each entry line of a voucher a row of its own under the
// voucher's id; the line's position tells them apart. -1 for any other row.
int64_t voucherLineOf(const std::string& scene, const TJson* row) {
  if (scene != "ac_document_main" || !row->is_object()) return -1;
  const auto it = row->find("entry_index");
  // Callers test for 0 and above, so a negative index is treated like a row without a line.
  return it != row->end() && it->is_number_integer() ? it->get<int64_t>() : -1;
}

// A plain positive decimal: no sign, no leading zero; the value, or -1.
int64_t plainPositive(std::string_view part) {
  // Eighteen digits always fit in 64 bits, so the parse below cannot overflow. "0" and "007" are
  // refused here, and "12a" is refused below because the parse stops before the end.
  if (part.empty() || part.size() > 18 || part[0] == '0') return -1;
  int64_t v = 0;
  const auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
  return ec == std::errc() && p == part.data() + part.size() ? v : -1;
}

// The number after the last dash, or the whole code when there is none: "12-345" gives 345. An
// empty, non-numeric or overflowing part gives 0, which matches no valid id.
int32_t lastPartInt(const std::string& code) {
  const size_t dash = code.rfind('-');
  const std::string_view last = dash == std::string::npos ? std::string_view(code) : std::string_view(code).substr(dash + 1);
  int32_t v = 0;
  const auto [p, ec] = std::from_chars(last.data(), last.data() + last.size(), v);
  return ec == std::errc() && p == last.data() + last.size() ? v : 0;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}
}  // namespace

bool layuiCodeHoldsLocalId(const std::string& code) {
  if (code.empty()) return false;
  bool local = false;
  for (const std::string& part : splitAtChar(code, '-')) {
    const int64_t v = plainPositive(part);
    // One bad part disqualifies the whole code: "12-1000000005" holds a local id,
    // "12-x-1000000005" is no id path and gives false.
    if (v < 1) return false;
    local = local || v >= kLayuiLocalId;
  }
  return local;
}

bool layuiRowHasLocalIdentity(const TJson* row) {
  return layuiRowId(row) >= kLayuiLocalId || layuiRowParentId(row) >= kLayuiLocalId ||
         layuiCodeHoldsLocalId(layuiRowCode(row));
}

int64_t layuiRowClientSn(const TJson* row) { return getJsonInt64Ex(row, "client_sn", 0); }

// ---- the duplicate index ----

void TLayuiStyle::noteDupItem(const TJson* item) {
  // Adds to the sets without touching dupSyncedCount; the caller stores the count once its rows
  // are noted.
  if (!item) return;
  if (!dupId) dupId = std::make_unique<std::unordered_set<int32_t>>(1);
  if (!dupParentKey) dupParentKey = std::make_unique<std::unordered_set<std::string>>(1);
  const int32_t id = layuiRowId(item);
  if (id > 0) dupId->insert(id);
  for (std::string& key : layuiRowDupParentKeys(item)) dupParentKey->insert(std::move(key));
}

void TLayuiStyle::ensureDupIndex() {
  if (!dupId) dupId = std::make_unique<std::unordered_set<int32_t>>(1);
  if (!dupParentKey) dupParentKey = std::make_unique<std::unordered_set<std::string>>(1);
  const int32_t count = static_cast<int32_t>(dataList.size());
  // The list size stands for the index being current. A change in place that keeps the size goes
  // unnoticed here, which is why reconciliation frees the index after altering rows.
  if (dupSyncedCount == count) return;
  dupId->clear();
  dupParentKey->clear();
  for (const TLayuiRow& row : dataList) noteDupItem(row.get());
  dupSyncedCount = count;
}

// ---- identities from the cache ----

bool TLayuiStyle::reconcileCashIdentities(TJson* item) {
  TLayuiCacheSource& source = layuiCacheSource();
  if (!source.engineExists() || scene.empty()) return false;
  const int sceneIndex = cashSceneByName("cs_" + scene);
  // Scene numbers outside 1 to 115 are not looked up, and the rows stay as they are.
  if (sceneIndex < 1 || sceneIndex > 115) return false;
  const bool idPaths = source.sceneTreeStyle(sceneIndex) == 1;

  const auto reconcileRow = [&](TJson* row) {
    const int64_t sn = layuiRowClientSn(row);
    // The client number is the link to the cached record; without one the row cannot be matched.
    if (sn == 0) return false;
    const TLayuiCachedIdentity cached = source.getCashIndexExBySN(sceneIndex, static_cast<uint64_t>(sn));
    const int32_t a = layuiRowId(row), b = cached.id;
    // Accepts the cached record if the ids agree or if it replaces a local id with a server id.
    // Row 1000000003 with cached id 57 becomes 57; row 57 with cached id 60 stays untouched. Equal
    // ids still go on, since the parent id or code may hold a local id.
    if (b <= 0 || !(a == b || (b < kLayuiLocalId && a >= kLayuiLocalId))) return false;
    bool changed = false;
    if (a != b) {
      (*row)["id"] = b;
      changed = true;
    }
    const int32_t parentId = layuiRowParentId(row);
    // Only a local parent id is replaced; one given by the server is kept even when the cache
    // differs.
    if (parentId >= kLayuiLocalId && parentId != cached.parentId) {
      (*row)["parent_id"] = cached.parentId;
      changed = true;
    }
    if (idPaths) {
      const std::string code = layuiRowCode(row);
      // The cached code is taken only when it ends in the record's own id, such as "12-57" for id
      // 57. Otherwise the row keeps its local code, stays in localRows and is tried again at the
      // next call.
      if (layuiCodeHoldsLocalId(code) && !cached.code.empty() && cached.code != code &&
          lastPartInt(cached.code) == cached.id) {
        (*row)["code"] = cached.code;
        changed = true;
      }
    }
    return changed;
  };

  // Only rows with a local identity can change: they are kept beside the list.
  if (localSyncedCount != static_cast<int32_t>(dataList.size())) {
    // Rebuilt when the list size differs or after forgetLocalRows, so that later calls ask the
    // cache about a few rows instead of the whole list.
    localRows.clear();
    for (const TLayuiRow& row : dataList)
      if (row && layuiRowHasLocalIdentity(row.get())) localRows.push_back(row);
    localSyncedCount = static_cast<int32_t>(dataList.size());
  }
  bool changed = false;
  // The call stands left of the "or" so that an earlier change does not short-circuit the
  // remaining rows.
  for (const TLayuiRow& row : localRows) changed = reconcileRow(row.get()) || changed;
  // The item may not be in the data list yet, so it is handled on its own.
  if (item) changed = reconcileRow(item) || changed;
  if (changed) {
    // Fully confirmed rows leave the set. The duplicate index still holds the old ids and parent
    // keys, and the unchanged list size would not reveal that, so it is freed.
    std::erase_if(localRows, [](const TLayuiRow& row) { return !layuiRowHasLocalIdentity(row.get()); });
    freeDupIndex();
  }
  return changed;
}

// ---- insertion ----

bool TLayuiStyle::jsonItemInsertToDataList(const TLayuiRow& item) {
  if (!item) return false;
  TJson* it = item.get();
  // Must come before the ids and codes are read: a row arriving as 1000000003 whose record is
  // already listed as 57 is then recognised as a duplicate.
  reconcileCashIdentities(it);
  // These scenes refuse a row with both "text" and "code" blank. The field is read directly, so a
  // "title" does not save the row.
  if (isConfScene(scene) && TrimBlanks(getJsonFieldText(it, "text")).empty() &&
      TrimBlanks(getJsonFieldText(it, "code")).empty())
    return false;
  const int32_t level = layuiRowLevel(it), parentId = layuiRowParentId(it), id = layuiRowId(it);
  const std::string code = layuiRowCode(it), text = layuiRowText(it);

  const bool indexed = isM10Enabled();
  bool duplicate = false;
  if (const int64_t line = voucherLineOf(scene, it); line >= 0) {
    for (const TLayuiRow& row : dataList)
      if (layuiRowId(row.get()) == id && voucherLineOf(scene, row.get()) == line) {
        duplicate = true;
        break;
      }
  } else if (indexed) {
    // Same test as the scan in the last branch, answered from the sets: an equal id, or an equal
    // code or text under the same parent id.
    ensureDupIndex();
    duplicate = id > 0 && dupId->count(id) > 0;
    if (!duplicate && parentId > 0)
      duplicate = (!code.empty() && dupParentKey->count(layuiDupKeyCode(parentId, code)) > 0) ||
                  (!text.empty() && dupParentKey->count(layuiDupKeyText(parentId, text)) > 0);
  } else {
    for (const TLayuiRow& row : dataList) {
      const TJson* r = row.get();
      if ((id > 0 && layuiRowId(r) == id) ||
          (parentId > 0 && layuiRowParentId(r) == parentId &&
           ((!code.empty() && layuiRowCode(r) == code) || (!text.empty() && layuiRowText(r) == text)))) {
        duplicate = true;
        break;
      }
    }
  }
  if (duplicate) return false;

  const int32_t before = static_cast<int32_t>(dataList.size());
  bool inserted = false;
  // Top-level rows go to the end without looking for a parent; deeper rows are inserted only below
  // a parent already in the list.
  if (level <= 1) {
    dataList.push_back(item);
    inserted = true;
  } else {
    for (int32_t i = 0; i < before; ++i) {
      // A copy of the shared pointer, not a reference: the insertion below may move the list's
      // storage, and the parent is written afterwards.
      const TLayuiRow parent = dataList[size_t(i)];
      const std::string parentCode = layuiRowCode(parent.get());
      // With a parent id the codes are not consulted; without one, only a direct parent by code
      // will do.
      const bool isParent = parentId > 0 ? layuiRowId(parent.get()) == parentId
                                         : !code.empty() && !parentCode.empty() &&
                                               CodeIsChildOf(code, parentCode, treeCodeFormat) == 1;
      if (!isParent) continue;
      size_t at = dataList.size();
      // Finds the place among the siblings by passing over deeper rows and over children whose
      // code is not greater. With parent "5" followed by "5-1", "5-1-3" and "5-4", a new "5-2"
      // stops at "5-4" and goes before it. Codes compare as text, so "5-10" stands before "5-2".
      // Running off the end appends.
      for (size_t k = size_t(i) + 1; k < dataList.size(); ++k) {
        const TJson* row = dataList[k].get();
        const std::string rowCode = layuiRowCode(row);
        int32_t r = !rowCode.empty() && !parentCode.empty() ? CodeIsChildOf(rowCode, parentCode, treeCodeFormat) : 0;
        // Counts a row as a sibling by parent id when its code does not show the relation.
        if (r == 0 && parentId > 0 && layuiRowParentId(row) == parentId) r = 1;
        if (r == 2 || (r == 1 && !(rowCode > code))) continue;
        at = k;
        break;
      }
      dataList.insert(dataList.begin() + static_cast<std::ptrdiff_t>(at), item);
      (*parent)["child_count"] = 1;
      // The scan goes on after an insertion, so the same row object can also be placed under
      // another matching parent.
      inserted = true;
    }
  }
  if (!inserted) return false;
  const int32_t after = static_cast<int32_t>(dataList.size());
  if (indexed) {
    // Noting this row and storing the new size spares the next ensureDupIndex a full rebuild.
    noteDupItem(it);
    dupSyncedCount = after;
  }
  // The local set is extended only if it matched the list before the insertion; otherwise its
  // count stays as it was.
  if (localSyncedCount == before) {
    if (layuiRowHasLocalIdentity(it)) localRows.push_back(item);
    localSyncedCount = after;
  }
  return true;
}

// ---- child marks and expanding ----

void TLayuiStyle::ReAccountParentChildCountAndExcepand(const TJson* item, bool, bool hideOtherNode) {
  if (!item) return;
  const std::string code = layuiRowCode(item);
  const int32_t parentId = layuiRowParentId(item), id = layuiRowId(item);
  for (const TLayuiRow& row : dataList) {
    TJson* r = row.get();
    const std::string rowCode = layuiRowCode(r);
    // Ancestors stand before their descendants, so the scan can end at the item itself; with
    // hideOtherNode it runs through the whole list.
    if (!hideOtherNode && ((!code.empty() && rowCode == code) || layuiRowId(r) == id)) break;
    const bool ancestor = parentId > 0 ? layuiRowId(r) == parentId : CodeIsChildOf(code, rowCode, treeCodeFormat) > 0;
    // With a parent id only that parent is marked, otherwise all ancestors by code. A count of 2
    // or more is kept.
    if (ancestor && layuiRowInt(r, "child_count") < 2) (*r)["child_count"] = 1;
  }
}

void TLayuiStyle::ReAccountParentChildCountAndExcepand(int32_t level, const std::string& code, bool,
                                                       bool hideOtherNode) {
  if (code.empty() || level <= 1) return;
  for (size_t i = 0; i < dataList.size(); ++i) {
    TJson* r = dataList[i].get();
    const std::string rowCode = getJsonFieldText(r, "code");
    const int32_t rowLevel = layuiRowInt(r, "level");
    // The dash keeps whole parts together: "5-12" is under "5" but not under "5-1".
    const bool under = startsWith(code, rowCode + "-");
    if (under) {
      // The child mark is recomputed from the list first, so that an ancestor left without
      // children is also collapsed.
      ReAccountNodeChildById(layuiRowId(r));
      if (layuiRowInt(r, "child_count") <= 0) (*r)["excepand"] = 0;
    }
    // The direct parent, one level above, is the last ancestor of interest unless hideOtherNode
    // asks for the full scan.
    if (!hideOtherNode && rowLevel + 1 == level && under) break;
  }
}

void TLayuiStyle::ReAccountNodeChildById(int32_t id) {
  for (size_t i = 0; i < dataList.size(); ++i) {
    TJson* r = dataList[i].get();
    if (layuiRowId(r) != id) continue;
    const std::string prefix = layuiRowCode(r) + "-";
    (*r)["child_count"] = 0;
    // Relies on descendants following their parent without a gap: the first row outside the prefix
    // ends the loop. The result is a mark, not a number, so three children still give 1.
    for (size_t k = i + 1; k < dataList.size() && startsWith(layuiRowCode(dataList[k].get()), prefix); ++k)
      (*r)["child_count"] = 1;
    return;
  }
}

// Expands the given row and then its parents upwards: starting at 7, whose parent is 3, both are
// opened if 3 is top level. The walk ends at a parent id of 0, an id not in the list, a repeated
// id or after 20 steps.
void TLayuiStyle::ExpandParentChainByParentId(int32_t parentId) {
  std::string visited = "|";
  int32_t id = parentId;
  for (int32_t steps = 0; id > 0 && steps < 20; ++steps) {
    const std::string mark = std::to_string(id) + "|";
    // The bars on both sides keep id 3 from being found inside "|13|".
    if (visited.find("|" + mark) != std::string::npos) return;
    visited += mark;
    const auto found = std::find_if(dataList.begin(), dataList.end(),
                                    [id](const TLayuiRow& row) { return layuiRowId(row.get()) == id; });
    if (found == dataList.end()) return;
    (**found)["excepand"] = 1;
    id = layuiRowParentId(found->get());
  }
}

// ---- the shown list ----

namespace {
// The candidate parents of the ancestor test by id and by code, in list order: a parent by
// code is always a proper prefix of the child's code.
struct TAncestorIndex {
  // The index refers to the list and stores positions in it, so it must not outlive the list or be
  // used after rows are inserted or removed.
  const TLayuiRows& rows;
  const std::string& format;
  std::unordered_map<int32_t, std::vector<size_t>> byId;
  std::unordered_map<std::string, std::vector<size_t>> byCode;

  TAncestorIndex(const TLayuiRows& list, const std::string& codeFormat) : rows(list), format(codeFormat) {
    for (size_t i = 0; i < rows.size(); ++i) {
      byId[layuiRowId(rows[i].get())].push_back(i);
      const std::string code = layuiRowCode(rows[i].get());
      if (!code.empty()) byCode[code].push_back(i);
    }
  }

  // Tells whether the chain of parents is expanded up to level 1. For "5-12-3" without a parent id
  // it needs "5-12" expanded, then asks the same for "5-12", which needs "5" expanded.
  bool shown(const std::string& code, int32_t parentId, int32_t depth) const {
    // Bounds the recursion when parent ids form a loop.
    if (depth >= 20) return false;
    std::vector<size_t> candidates;
    if (parentId > 0) {
      if (const auto it = byId.find(parentId); it != byId.end()) candidates = it->second;
    } else if (!code.empty()) {
      // Tries the proper prefixes, for "5-12" these are "5", "5-" and "5-1". They are gathered by
      // length, so the sort restores list order, on which the early returns below depend.
      for (size_t len = 1; len < code.size(); ++len)
        if (const auto it = byCode.find(code.substr(0, len)); it != byCode.end())
          candidates.insert(candidates.end(), it->second.begin(), it->second.end());
      std::sort(candidates.begin(), candidates.end());
    }
    bool result = false;
    for (const size_t i : candidates) {
      const TJson* row = rows[i].get();
      const std::string rowCode = layuiRowCode(row);
      if (!code.empty() && rowCode == code) continue;
      // Drops prefixes that are no direct parent, such as a grandparent.
      if (parentId <= 0 && (rowCode.empty() || CodeIsChildOf(code, rowCode, format) != 1)) continue;
      // A collapsed candidate ends the search with the answer so far, which is false if it is the
      // first one tested.
      if (layuiRowInt(row, "excepand") != 1) return result;
      if (layuiRowLevel(row) == 1) return true;
      result = shown(rowCode, layuiRowParentId(row), depth + 1);
    }
    return result;
  }
};
}  // namespace

void TLayuiStyle::AccountShowList(const TJson*, bool notCallOnLayuiDataUpdated) {
  // Must precede the index, which is built from the ids, parent ids and codes this call may
  // change.
  reconcileCashIdentities(nullptr);
  showdataList.clear();
  const TAncestorIndex index(dataList, treeCodeFormat);
  for (const TLayuiRow& row : dataList) {
    const TJson* r = row.get();
    // Top-level rows need only match the query; deeper rows also need their parents expanded. A
    // match under a collapsed parent therefore stays out of the list.
    const bool show = layuiRowLevel(r) == 1 ? findquery(getQueryText(r))
                                            : index.shown(layuiRowCode(r), layuiRowParentId(r), 0) &&
                                                  findquery(getQueryText(r));
    if (show) showdataList.push_back(row);
  }
  // Runs after the list is complete, so the callback sees the new rows.
  if (!notCallOnLayuiDataUpdated && onDataUpdated) onDataUpdated();
}

void TLayuiStyle::AccountShowList(int32_t id, bool notCallOnLayuiDataUpdated) {
  const auto found = std::find_if(dataList.begin(), dataList.end(),
                                  [id](const TLayuiRow& row) { return layuiRowId(row.get()) == id; });
  // An unknown id still rebuilds the shown list.
  AccountShowList(found == dataList.end() ? nullptr : found->get(), notCallOnLayuiDataUpdated);
}

std::string TLayuiStyle::getQueryText(const TJson* item) const {
  static const std::string kPrefix = "layuiquery_";
  std::string text;
  for (const TQueryInfo& q : queryInfo) {
    // A key "layuiquery_name" reads the row's "name" field.
    const std::string key = startsWith(q.key, kPrefix) ? q.key.substr(kPrefix.size()) : q.key;
    if (key != "is_stop") {
      // The separator keeps neighbouring fields from matching across their border: "ab" and "cd"
      // do not contain "bc".
      text += "ノ" + getJsonFieldText(item, key);
    } else if (q.value == "-1") {
      // Adds the searched value itself, so -1 accepts rows whatever their "is_stop" is.
      text += "ノ-1";
    } else if (q.value == "0" || q.value == "1") {
      // The value is added only when the row's state equals it; a missing field reads as 0 and so
      // fits "0".
      if (layuiRowInt(item, "is_stop") == (q.value == "1" ? 1 : 0)) text += "ノ" + q.value;
    }
  }
  return text;
}

// Every entry's value must occur somewhere in the joined text, with case respected. Without
// entries each row passes.
bool TLayuiStyle::findquery(const std::string& querytext) const {
  for (const TQueryInfo& q : queryInfo)
    if (querytext.find(q.value) == std::string::npos) return false;
  return true;
}

void TLayuiStyle::AccountShowListQuery(const std::string& query, int32_t) {
  showdataList.clear();
  // The parsed entries stay in queryInfo, so a later AccountShowList filters by them too. An empty
  // query removes them and leaves the shown list empty until that call fills it.
  queryInfo.clear();
  if (query.empty()) return;
  for (const std::string& part : splitAtChar(query, '&')) {
    const size_t eq = part.find('=');
    if (eq == std::string::npos) continue;
    // Splits at the first equals sign, so a value may hold more of them: "Name= a=b" gives key
    // "name" and value "a=b".
    TQueryInfo q{asciiLowerCase(TrimBlanks(std::string_view(part).substr(0, eq))),
                 std::string(TrimBlanks(std::string_view(part).substr(eq + 1)))};
    // An empty value would be found in any text and filter nothing, so it is dropped.
    if (!q.key.empty() && !q.value.empty()) queryInfo.push_back(std::move(q));
  }
  // Matches are listed flat, in data order, whether or not their parents are expanded.
  for (const TLayuiRow& row : dataList)
    if (findquery(getQueryText(row.get()))) showdataList.push_back(row);
}
