#pragma once
// The chart of accounts under one root row per account-code type: the first page (the roots
// and the level-1 accounts of no type), a root's accounts fetched when it opens, and the small
// row operations that keep accounts and roots in step. Root rows are the only rows with
// negative ids (minus the type's id); an account under a root keeps its own level in
// "ac_level" and is shown one level deeper.
//
// The list operations run under the grid lock of the list's grid.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sheet/datatable/layui_style.h"

class TExcel;

// The first page: {"data":[roots in header order, then the unclassified level-1 accounts]}.
// Asks the cache only what it holds; no fetch. Call without the grid lock.
std::string buildCodeTypeRootData();

// Fetches the first-level accounts of the root rootId and merges them under it; onDone runs
// after the merge, on the thread that merged, and not at all when the grid went meanwhile
// (or at once when there is nothing to fetch). Call without the grid lock or from inside it:
// the cache is asked once the grid lock is released.
void addAcCodeUnderTypeRoot(const std::shared_ptr<TExcel>& grid, int32_t rootId, std::function<void()> onDone);

// Shifts an account one level down when a root of the list holds its code; roots and rows
// shifted before are left alone.
void moveUnderCodeTypeRoot(nlohmann::ordered_json* item, const TLayuiRows& list, const std::string& codeFormat);
// Direct child rows: by code under a root (negative parentId), else by "parent_id".
int32_t countChildRows(const TLayuiRows& list, int32_t parentId, const std::string& code,
                       const std::string& codeFormat);
std::vector<int32_t> expandedCodeTypeRootIds(const TLayuiRows& list);
void reExpandCodeTypeRoots(const TLayuiRows& list, const std::vector<int32_t>& ids, int32_t id);
void expandCodeTypeRootsOfCode(const TLayuiRows& list, const std::string& code, const std::string& codeFormat);
