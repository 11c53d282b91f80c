/*
 * Builds the top level of the account tree from the account types and fills a type with its
 * accounts when it is opened. Roots carry negative ids and the is_code_type mark, which is how the
 * rest of the code tells them from accounts. On opening, the accounts are asked from the cache
 * without the grid lock, turned into JSON, and then merged under the lock. Merged rows are shifted
 * one level down, and the roots that were open before are opened again.
 */
#include "sheet/datatable/layui_code_root.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "cache/code_levels.h"
#include "cache/scenes.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "sheet/datatable/layui_source.h"
#include "sheet/grid/excel.h"

namespace {
using TJson = nlohmann::ordered_json;

constexpr const char* kRootChannel = "科目类型根";

// One type while the list is being checked and sorted. header is the leading part of the codes
// that belong to it, and headerNumber is its value used only for the order.
struct TCodeTypeRootRec {
  int32_t id = 0;
  std::string header;
  int32_t headerNumber = 0;
  std::string name;
  int32_t fx = 0;
  int32_t isStop = 0;
  bool hasAccounts = false;
};


bool isCodeTypeRoot(const TJson* row) { return layuiRowInt(row, "is_code_type") == 1; }

bool hasFirstLevelAccounts(const std::string& code) {
  return !code.empty() && !layuiCacheSource().getChildLevelData(cs_ac_code, code, true).empty();
}

TLayuiRow findRow(const TLayuiRows& list, int32_t id) {
  for (const TLayuiRow& row : list)
    if (row && layuiRowId(row.get()) == id) return row;
  return nullptr;
}

// A delivered account, made JSON (and its child mark settled) before the grid lock is taken.
struct TPreparedAccount {
  TLayuiRow row;
  int32_t id = 0;
};

std::vector<TPreparedAccount> prepareAccounts(const std::vector<TLayuiSourceRow>& rows) {
  std::vector<TPreparedAccount> out;
  for (const TLayuiSourceRow& r : rows) {
    // Deleted rows carry only their identity: nothing to show.
    if (r.deletedOrHidden || r.json.empty()) continue;
    TJson json = TJson::parse(r.json, nullptr, false);
    if (!json.is_object()) continue;
    // A row without a child mark gets one when the cache knows accounts below its code, so that it
    // can be opened. This asks the cache, hence the work before the lock.
    if (layuiRowInt(&json, "child_count") <= 0 && hasFirstLevelAccounts(layuiRowCode(&json))) json["child_count"] = 1;
    // Read first, because the next line moves the JSON away.
    const int32_t id = layuiRowId(&json);
    out.push_back({std::make_shared<TJson>(std::move(json)), id});
  }
  return out;
}

// The completion: merges the accounts under the root, re-opens the roots that were open and
// rewrites the cells.
void mergeRootAccounts(TExcel& grid, int32_t rootId, const std::string& header,
                       const std::vector<TPreparedAccount>& accounts, int32_t code) {
  TExcel::TLock g(grid);
  if (grid.disposed()) return;
  TLayuiStyle& l = grid.FLayuiStyle;
  const std::vector<int32_t> open = expandedCodeTypeRootIds(l.dataList);
  for (const TPreparedAccount& a : accounts) {
    // Accounts loaded earlier keep their object and state; only new ids are added.
    if (findRow(l.dataList, a.id)) continue;
    moveUnderCodeTypeRoot(a.row.get(), l.dataList, l.treeCodeFormat);
    if (l.jsonItemInsertToDataList(a.row)) l.ReAccountParentChildCountAndExcepand(a.row.get(), true, false);
  }
  if (const TLayuiRow root = findRow(l.dataList, rootId))
    (*root)["child_count"] = countChildRows(l.dataList, rootId, header, l.treeCodeFormat) > 0 ? 1 : 0;
  // The clicked root is passed along with the noted ones, so it ends up open even if it was not in
  // the list.
  reExpandCodeTypeRoots(l.dataList, open, rootId);
  WriteLog("科目页类型根 展开 header=" + header + " 子级=" + std::to_string(accounts.size()) +
               " code=" + std::to_string(code),
           kRootChannel, 2);
  grid.LayuiShowDataListSetToCellInfo(-1, nullptr, false, true);
}
}  // namespace

std::string buildCodeTypeRootData() {
  TLayuiCacheSource& source = layuiCacheSource();
  std::vector<TCodeTypeRootRec> types;
  for (const TLayuiSourceRow& r : source.getIndexList(cs_ac_code_type)) {
    if (r.deletedOrHidden || r.id < 1) continue;
    const TJson json = TJson::parse(r.json, nullptr, false);
    const std::string header = TrimmedText(getJsonFieldText(&json, "header"));
    if (header.empty()) continue;
    // The first type with a given header wins. Two roots with the same header would both claim the
    // same accounts.
    if (std::any_of(types.begin(), types.end(), [&](const TCodeTypeRootRec& t) { return t.header == header; })) {
      WriteLog("科目页类型根 字头重复已跳过 header=" + header + " id=" + std::to_string(r.id), kRootChannel, 2);
      continue;
    }
    TCodeTypeRootRec t;
    t.id = r.id;
    t.header = header;
    t.headerNumber = TextToInt32Def(header, 0);
    t.name = TrimmedText(r.text);
    t.fx = TextToInt32Def(TrimmedText(getJsonFieldText(&json, "fx")), 0);
    t.isStop = layuiRowInt(&json, "is_stop");
    t.hasAccounts = hasFirstLevelAccounts(header);
    types.push_back(std::move(t));
  }
  // Ordered by number, so "2" comes before "10". Headers that are not numbers count as 0 and come
  // first, and equal numbers are ordered by id.
  std::stable_sort(types.begin(), types.end(), [](const TCodeTypeRootRec& a, const TCodeTypeRootRec& b) {
    return a.headerNumber != b.headerNumber ? a.headerNumber < b.headerNumber : a.id < b.id;
  });

  TJson data = TJson::array();
  // The type's id is negated so that it cannot meet an account's id: type 3 becomes row -3. Roots
  // start closed, and child_count only says whether there is something to open.
  for (const TCodeTypeRootRec& t : types)
    data.push_back(TJson{{"id", -t.id},
                         {"level", 1},
                         {"code", t.header},
                         {"title", t.name},
                         {"name", t.name},
                         {"parent_id", 0},
                         {"child_count", t.hasAccounts ? 1 : 0},
                         {"is_code_type", 1},
                         {"excepand", 0},
                         {"fx", t.fx},
                         {"is_stop", t.isStop}});
  int32_t unclassified = 0;
  for (const TLayuiSourceRow& r : source.getIndexList(cs_ac_code)) {
    if (r.deletedOrHidden || r.json.empty()) continue;
    TJson json = TJson::parse(r.json, nullptr, false);
    if (!json.is_object() || layuiRowInt(&json, "level") != 1) continue;
    const std::string code = TrimmedText(layuiRowCode(&json));
    // First-level accounts that no root's header leads are added behind the roots, so they stay
    // visible. With headers "1" and "2", code 1001 is left to its root and 9001 is added.
    if (std::any_of(types.begin(), types.end(),
                    [&](const TCodeTypeRootRec& t) { return code.compare(0, t.header.size(), t.header) == 0; }))
      continue;
    data.push_back(std::move(json));
    ++unclassified;
  }
  WriteLog("科目页类型根 条数=" + std::to_string(types.size()) + " 未归类总账=" + std::to_string(unclassified),
           kRootChannel, 2);
  return TJson{{"data", std::move(data)}}.dump();
}

void addAcCodeUnderTypeRoot(const std::shared_ptr<TExcel>& grid, int32_t rootId, std::function<void()> onDone) {
  std::string header;
  if (grid) {
    TExcel::TLock g(*grid);
    // The code is copied under the lock, because the root row may change or go once it is
    // released.
    if (const TLayuiRow root = findRow(grid->FLayuiStyle.dataList, rootId)) header = layuiRowCode(root.get());
  }
  // Nothing can be fetched without a root and its code, but the caller still waits for its
  // completion.
  if (!grid || header.empty()) {
    if (onDone) onDone();
    return;
  }
  // The cache is asked outside the grid lock: its answer may come at once and take the lock.
  // The answer merges into a grid that still lives, shown or not, so that onDone (which
  // ends the expand click's one-fetch-at-a-time) runs even after a page switch.
  const std::weak_ptr<TExcel> weak = grid;
  grid->callAfterUnlock([weak, rootId, header, onDone = std::move(onDone)] {
    TLayuiCacheSource& source = layuiCacheSource();
    const std::vector<TLayuiSourceRow> defaults = source.getChildLevelData(cs_ac_code, header, true);
    std::vector<int32_t> ids;
    for (const TLayuiSourceRow& r : defaults)
      if (r.id >= 1) ids.push_back(r.id);
    // The accounts found in the cache's level data serve as a fallback: a failed or empty answer
    // merges those instead. onDone comes last, when the new rows are already in the list.
    const auto complete = [weak, rootId, header, onDone, defaults](const std::vector<TLayuiSourceRow>& rows,
                                                                  int32_t code) {
      const std::vector<TPreparedAccount> accounts = prepareAccounts(code == 0 && !rows.empty() ? rows : defaults);
      const std::shared_ptr<TExcel> target = weak.lock();
      if (!target || target->disposed()) return;
      mergeRootAccounts(*target, rootId, header, accounts, code);
      if (onDone) onDone();
    };
    // With no ids to ask for, the completion runs at once and takes the fallback rows.
    if (ids.empty()) return complete({}, 0);
    source.getSourceData(cs_ac_code, ids, complete);
  });
}

void moveUnderCodeTypeRoot(TJson* item, const TLayuiRows& list, const std::string& codeFormat) {
  // A positive ac_level shows that the row was shifted before, so a second call does not push it
  // down again.
  if (!item || isCodeTypeRoot(item) || layuiRowInt(item, "ac_level") > 0) return;
  const std::string code = layuiRowCode(item);
  const bool underRoot = std::any_of(list.begin(), list.end(), [&](const TLayuiRow& row) {
    if (!row || !isCodeTypeRoot(row.get())) return false;
    // Both 1 and 2 count as lying under the root here, whereas countChildRows accepts only 1.
    const int32_t r = CodeIsChildOf(code, layuiRowCode(row.get()), codeFormat);
    return r == 1 || r == 2;
  });
  if (!underRoot) return;
  // The own level is kept in ac_level and level moves down by one: level 1 becomes ac_level 1 and
  // level 2. A missing level is treated as 1.
  const int32_t level = std::max(1, layuiRowInt(item, "level"));
  (*item)["ac_level"] = level;
  (*item)["level"] = level + 1;
}

int32_t countChildRows(const TLayuiRows& list, int32_t parentId, const std::string& code,
                       const std::string& codeFormat) {
  int32_t n = 0;
  for (const TLayuiRow& row : list) {
    if (!row) continue;
    // The sign of parentId picks the test: type roots are matched by code, ordinary rows by their
    // parent id, in which case code and format are not used.
    if (parentId < 0 ? CodeIsChildOf(layuiRowCode(row.get()), code, codeFormat) == 1
                     : layuiRowParentId(row.get()) == parentId)
      ++n;
  }
  return n;
}

std::vector<int32_t> expandedCodeTypeRootIds(const TLayuiRows& list) {
  std::vector<int32_t> ids;
  for (const TLayuiRow& row : list)
    if (row && isCodeTypeRoot(row.get()) && layuiRowInt(row.get(), "excepand") == 1) ids.push_back(layuiRowId(row.get()));
  return ids;
}

void reExpandCodeTypeRoots(const TLayuiRows& list, const std::vector<int32_t>& ids, int32_t id) {
  for (const TLayuiRow& row : list) {
    if (!row || !isCodeTypeRoot(row.get())) continue;
    const int32_t rowId = layuiRowId(row.get());
    // Only opens roots and closes none. Root ids are negative, so callers pass 0 as id when there
    // is no extra root to open.
    if (rowId == id || std::find(ids.begin(), ids.end(), rowId) != ids.end()) (*row)["excepand"] = 1;
  }
}

void expandCodeTypeRootsOfCode(const TLayuiRows& list, const std::string& code, const std::string& codeFormat) {
  // An empty code belongs to no root, so nothing is opened.
  if (code.empty()) return;
  for (const TLayuiRow& row : list) {
    if (!row || !isCodeTypeRoot(row.get())) continue;
    const int32_t r = CodeIsChildOf(code, layuiRowCode(row.get()), codeFormat);
    if (r == 1 || r == 2) (*row)["excepand"] = 1;
  }
}

bool TExcel::layuiCodeTreeAlreadyOpen() {
  // From the published copy: the cache asks from its own threads, under its own locks.
  const TExcelPublished p = published();
  // Counts as open only once rows are loaded; an account tree that is still empty answers false.
  return p.layuiEnable && p.layuiCodeTypeRoot && asciiSameText(p.layuiScene, "ac_code") && p.layuiDataCount > 0;
}
