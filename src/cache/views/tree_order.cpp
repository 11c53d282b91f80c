// Tree order of tree scenes: the stored "tree_sort" text, the child flags and the account
// full titles that the sort writes into live rows.
#include "cache/views/tree_order.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "cache/cache_text.h"
#include "cache/cash_engine.h"
#include "cache/code_levels.h"
#include "cache/views/cash_data_views.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/utf.h"

namespace {

using TSlotGuard = std::unique_lock<std::recursive_mutex>;

// With use false the guard owns nothing and unlocks nothing at its end; keeping the slot steady is
// then up to the caller.
TSlotGuard lockIf(std::recursive_mutex& lock, bool use) {
  return use ? TSlotGuard(lock) : TSlotGuard(lock, std::defer_lock);
}

constexpr uint16_t kNotLive = cdf_ClientDeleted | cdf_ServerDropped | cdf_PostAbandoned;
// Bounds the walk up the parents: a full title has at most 21 parts, the row's own included.
constexpr int kFullTitleAncestors = 20;

bool isLiveRow(const TCashDataNode& row) { return !(row.d.base.flag & kNotLive); }

// Whether code lies in the subtree of parent: it opens with parent's code, followed by "-"
// for dashed codes.
bool opensWith(std::string_view code, std::string_view parent, bool dashed) {
  // Dashed, "1-2" covers "1-2-3" but neither "1-20" nor itself. Undashed, "1001" covers "100101"
  // and also itself, so callers compare levels as well.
  if (!code.starts_with(parent)) return false;
  return !dashed || (code.size() > parent.size() && code[parent.size()] == '-');
}

uint8_t treeStyleOfScene(int32_t scene) {
  // Checked before the cast, which would turn -1 into 65535. Style 0, also given for table index
  // 0, makes sortTree refuse the scene.
  if (scene < 0 || scene >= kCashSceneCount) return 0;
  const uint8_t ix = g_database.getTableIndex(uint16_t(scene));
  return ix > 0 && ix < g_database.Tables.size() ? g_database.Tables[ix].treeStyle : 0;
}

int32_t clientExtIndex(const TCashSceneData& slot, std::string_view name) {
  for (size_t i = 0; i < slot.FClientExtName.size(); ++i)
    if (slot.FClientExtName[i] == name) return int32_t(i);
  return -1;
}

// One live row as the sort sees it, with the comparison key of its code made once.
struct TTreeCopy {
  int32_t id = 0;
  int32_t level = 0;
  std::string code;
  std::string key;  // the code itself for accounts, else its ten-digit form
};

// Equal codes tie whatever their levels. An ancestor goes before its subtree; other pairs are
// ordered by plain text for accounts and by padded key elsewhere.
int32_t compareCopies(const TTreeCopy& a, const TTreeCopy& b, bool accountCodes, bool dashed) {
  if (a.code == b.code) return 0;
  if (a.level < b.level && opensWith(b.code, a.code, dashed)) return -1;
  if (b.level < a.level && opensWith(a.code, b.code, dashed)) return 1;
  const int c = accountCodes ? a.code.compare(b.code) : a.key.compare(b.key);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string joinEntries(const std::vector<std::string>& entries, char sep) {
  std::string out;
  for (const std::string& e : entries) {
    // Skipping empty entries keeps doubled or trailing separators out of the result.
    if (e.empty()) continue;
    if (!out.empty()) out += sep;
    out += e;
  }
  return out;
}

}  // namespace

// ---- pure routines ---------------------------------------------------------------------------

std::string treeParentCode(std::string_view code, int32_t level, uint8_t treeStyle, std::string_view codeFormat) {
  // Empty means no parent to look for: a top-level row, or a dashed code with fewer parts than its
  // level. Dashed, "1-2-3" at level 3 gives "1-2".
  if (level <= 1) return {};
  if (treeStyle == 1 || codeFormat.empty()) {
    const std::vector<std::string> parts = splitPlainText(code, '-');
    if (parts.size() < size_t(level)) return {};
    std::string out;
    for (int32_t i = 0; i < level - 1; ++i) {
      if (i > 0) out += '-';
      out += parts[size_t(i)];
    }
    return out;
  }
  // With a code format the parent is a prefix, as long as the format makes codes of the level
  // above.
  return utf8Copy(code, 0, size_t(CodeLevelLength(level - 1, codeFormat)));
}

// Makes text order follow numeric order part by part: "1-2" and "1-10" become
// "0000000001-0000000002" and "0000000001-0000000010", so 2 comes before 10. A part that is not a
// number counts as 0.
std::string treeOrderPaddedCode(std::string_view code) {
  std::string out;
  const std::vector<std::string> parts = splitPlainText(code, '-');
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '-';
    const std::string digits = std::to_string(TextToInt64Def(parts[i], 0));
    // Negative numbers and those of ten or more digits stay as they are.
    if (digits.size() < 10 && digits[0] != '-') out.append(10 - digits.size(), '0');
    out += digits;
  }
  return out;
}

// Builds both keys on each call, which suits single comparisons; sortTree keeps the keys in its
// copies instead.
int32_t compareTreeOrder(std::string_view codeA, int32_t levelA, std::string_view codeB, int32_t levelB,
                         bool accountCodes, bool dashed) {
  TTreeCopy a{0, levelA, std::string(codeA), accountCodes ? std::string() : treeOrderPaddedCode(codeA)};
  TTreeCopy b{0, levelB, std::string(codeB), accountCodes ? std::string() : treeOrderPaddedCode(codeB)};
  return compareCopies(a, b, accountCodes, dashed);
}

int32_t compareTreeOrder(const TCashDataNode& a, const TCashDataNode& b, bool dashed) {
  // The account rule is taken from row a alone, so both rows must belong to the same scene.
  return compareTreeOrder(a.strValue.level_code, a.d.level.level, b.strValue.level_code, b.d.level.level,
                          a.sceneIndex == cs_ac_code, dashed);
}

// Takes rows in sorted order and returns their indexes in tree order. A row whose parent is
// already placed goes to the end of that parent's run, any other to the end of the list. Dashed
// codes "1", "2", "1-1" with levels 1, 1, 2 give 0, 2, 1: the third row is moved in behind "1".
std::vector<int32_t> placeSortedTreeRows(const std::vector<TTreeOrderItem>& items, uint8_t treeStyle,
                                         std::string_view codeFormat) {
  const bool dashed = treeStyle == 1;
  constexpr int32_t kOpen = -1;
  std::vector<int32_t> order;  // item indexes in tree order
  order.reserve(items.size());
  // runEnd[p]: the first position after p outside p's run (the rows right after it with a
  // greater level and a code in its subtree); kOpen while the run reaches the end, and then
  // p is listed in open. A row inside p's run has its own run inside p's too.
  std::vector<int32_t> runEnd;
  std::vector<int32_t> open;
  // The keys are views into items, which must stay unchanged during the call. When a code occurs
  // twice, the later position wins and children follow that row.
  std::unordered_map<std::string_view, int32_t> last;  // code -> its last position
  auto inRun = [&](int32_t pos, int32_t item) {
    const TTreeOrderItem& p = items[size_t(order[size_t(pos)])];
    const TTreeOrderItem& c = items[size_t(item)];
    return c.level > p.level && opensWith(c.code, p.code, dashed);
  };
  // The new row closes the open runs it does not belong to, at its own position, and the list of
  // open runs is compacted in place. Only open runs are tested, so earlier closed ones cost
  // nothing.
  auto append = [&](int32_t item) {
    const int32_t end = int32_t(order.size());
    size_t kept = 0;
    for (int32_t pos : open) {
      if (inRun(pos, item)) open[kept++] = pos;
      else runEnd[size_t(pos)] = end;
    }
    open.resize(kept);
    order.push_back(item);
    runEnd.push_back(kOpen);
    open.push_back(end);
    last[items[size_t(item)].code] = end;
  };
  auto insertAt = [&](int32_t at, int32_t item) {
    order.insert(order.begin() + at, item);
    const int32_t n = int32_t(order.size());
    // An insertion shifts the positions behind it, so all runs are worked out again. Going
    // backwards, the runs of later rows are known, and next can jump over a nested run in one step
    // instead of testing each row.
    runEnd.assign(size_t(n), n);
    for (int32_t p = n - 1; p >= 0; --p) {
      int32_t next = p + 1;
      while (next < n && inRun(p, order[size_t(next)])) next = runEnd[size_t(next)];
      runEnd[size_t(p)] = next;
    }
    // Runs that reach the end go back to kOpen and into open, in rising order, so that append can
    // extend or close them later.
    open.clear();
    for (int32_t p = 0; p < n; ++p)
      if (runEnd[size_t(p)] == n) {
        runEnd[size_t(p)] = kOpen;
        open.push_back(p);
      }
    // Positions before at did not move. Going upwards leaves the last position of a repeated code
    // in the map.
    for (int32_t p = at; p < n; ++p) last[items[size_t(order[size_t(p)])].code] = p;
  };
  for (int32_t k = 0; k < int32_t(items.size()); ++k) {
    const std::string parent = treeParentCode(items[size_t(k)].code, items[size_t(k)].level, treeStyle, codeFormat);
    auto found = parent.empty() ? last.end() : last.find(std::string_view(parent));
    if (found == last.end()) {
      append(k);
      continue;
    }
    const int32_t end = runEnd[size_t(found->second)];
    // An open run ends where the list ends, so appending puts the row in the same place without a
    // rebuild.
    if (end == kOpen) append(k);
    else insertAt(end, k);
  }
  return order;
}

// ---- full titles -----------------------------------------------------------------------------

bool TCashDataViews::fullTitleInSlot(TCashSceneData& slot, int32_t id, std::string& title) {
  // Walks up parent_id and puts each ancestor's text in front: C under B under A gives "A-B-C".
  // Returns false with an empty title when the row itself is not found. It takes no lock.
  title.clear();
  const TCashDataNode* row = slot.getCachIndex(id, false);
  if (!row) return false;
  title = row->strValue.fetch_text;
  // The id asked for and the row's own id both count as visited, so a parent chain that loops back
  // under either number stops.
  std::unordered_set<int32_t> seen{id, row->d.base.id};
  int32_t parent = row->d.level.parent_id;
  for (int k = 0; k < kFullTitleAncestors && parent > 0 && seen.insert(parent).second; ++k) {
    const TCashDataNode* up = slot.getCachIndex(parent, false);
    // A missing ancestor only shortens the title; the result is still true.
    if (!up) break;
    title = up->strValue.fetch_text + "-" + title;
    parent = up->d.level.parent_id;
  }
  return true;
}

std::string TCashDataViews::accountTitle(int32_t id, bool lock, uint16_t year, bool withCode) {
  // A year below 2000 selects the year in FEngine.FYear. Without a slot for the year the result is
  // empty.
  TCashSlotHandle slot = sceneDataForYearHandle(cs_ac_code, year < 2000 ? FEngine.FYear.load() : year);
  if (!slot) return {};
  TSlotGuard guard = lockIf(slot->FLock, lock);
  std::string title;
  if (!fullTitleInSlot(*slot, id, title) || !withCode) return title;
  // Found again because fullTitleInSlot has just succeeded, provided the slot is held by this
  // guard or by the caller.
  const TCashDataNode* row = slot->getCachIndex(id, false);
  // The user code stands in when the row has no level code; with neither, the title is returned
  // bare.
  const std::string& code = row->strValue.level_code.empty() ? row->strValue.fetch_user_code : row->strValue.level_code;
  return code.empty() ? title : code + "：" + title;
}

std::string TCashDataViews::acCodeFullTitle(int32_t id, bool lock, uint16_t year) {
  return accountTitle(id, lock, year, false);
}

std::string TCashDataViews::acCodeLabel(int32_t id, bool lock, uint16_t year) { return accountTitle(id, lock, year, true); }

// ---- the stored tree order -------------------------------------------------------------------

bool TCashDataViews::sortTree(TCashSceneData& slot, uint8_t treeStyle, int32_t flags, std::string& text) {
  // Works in three steps: copy the live rows under the lock, sort the copies, then lock again to
  // place the rows and write child flags, text and titles. With kTreeSortLock the slot is free
  // during the sort; without it the caller must keep the slot steady throughout.
  text.clear();
  if (treeStyle != 1 && treeStyle != 2) return false;
  const bool lock = flags & kTreeSortLock;
  const bool dashed = treeStyle == 1;
  const bool accountCodes = slot.view()->FSceneIndex == cs_ac_code;
  // Only accounts have a code format. Elsewhere it stays empty, which makes treeParentCode split
  // at dashes even for style 2.
  const std::string codeFormat = accountCodes ? FEngine.configValue("ac_book_bm", "42") : std::string();

  std::vector<TTreeCopy> copies;
  {
    TSlotGuard guard = lockIf(slot.FLock, lock);
    if (dashed) slot.registerLocalIdAliases();
    copies.reserve(slot.FDataList.size());
    for (const TCashDataNode& row : slot.FDataList) {
      if (!isLiveRow(row)) continue;
      const std::string& code = row.strValue.level_code;
      // A row with neither text nor code gets no entry, and its child flag is not touched.
      if (TrimBlanks(row.strValue.fetch_text).empty() && TrimBlanks(code).empty()) continue;
      copies.push_back({row.d.base.id, row.d.level.level, code, accountCodes ? std::string() : treeOrderPaddedCode(code)});
    }
  }
  // Called between the two locked steps, where a test can change the slot while only the copies
  // are in use.
  if (FTreeSortCopiedForTest) FTreeSortCopiedForTest(slot);
  // Stable, so rows with equal codes keep their order from FDataList.
  std::stable_sort(copies.begin(), copies.end(), [&](const TTreeCopy& a, const TTreeCopy& b) {
    return compareCopies(a, b, accountCodes, dashed) < 0;
  });

  TSlotGuard guard = lockIf(slot.FLock, lock);
  // Rows removed while the copies were sorted are passed over.
  std::vector<TCashDataNode*> rows;
  std::vector<TTreeOrderItem> items;
  rows.reserve(copies.size());
  items.reserve(copies.size());
  for (const TTreeCopy& copy : copies) {
    // Looked up by id, since pointers taken before the lock was released might no longer be valid.
    TCashDataNode* row = slot.getCachIndex(copy.id, false);
    if (!row || !isLiveRow(*row)) continue;
    rows.push_back(row);
    // Code and level are read from the live row again, so placement and text use its present
    // values.
    items.push_back({row->strValue.level_code, row->d.level.level});
  }
  const std::vector<int32_t> order = placeSortedTreeRows(items, treeStyle, codeFormat);

  const std::string_view childFormat = dashed ? std::string_view() : std::string_view(codeFormat);
  const int32_t titleColumn = accountCodes ? clientExtIndex(slot, "title_full") : -1;
  std::string title;
  for (size_t i = 0; i < order.size(); ++i) {
    TCashDataNode& row = *rows[size_t(order[i])];
    const std::string& code = row.strValue.level_code;
    // In tree order a first child stands directly behind its parent, so looking at the next row is
    // enough. A next row with the same code is no child.
    uint8_t child = 0;
    if (i + 1 < order.size()) {
      const std::string& next = rows[size_t(order[i + 1])]->strValue.level_code;
      child = next != code && CodeIsChildOf(next, code, childFormat) == 1 ? 1 : 0;
    }
    // Holds 0 or 1 here, not the number of children.
    row.d.level.child_count = child;
    if (i > 0) text += ';';
    // Five comma-separated fields: id, index, level, code, child flag. Row 57 at index 8, level 2,
    // code "1-3", without children gives "57,8,2,1-3,0". insertIntoTreeSort only recognises
    // entries with exactly five.
    text += std::to_string(row.d.base.id) + "," + std::to_string(row.index) + "," +
            std::to_string(row.d.level.level) + "," + code + "," + std::to_string(child);
  }
  // Titles come from the slot being sorted, whose lock is held: the year's own chart.
  if (titleColumn >= 0)
    for (int32_t at : order) {
      TCashDataNode& row = *rows[size_t(at)];
      fullTitleInSlot(slot, row.d.base.id, title);
      slot.setRowClientExt(row, titleColumn, title, 0);
    }
  return true;
}

// Takes no lock, so the caller must hold the slot's. Returns true only when at least one title was
// rewritten.
bool TCashDataViews::refreshAccountFullTitles(TCashSceneData& slot) {
  if (slot.view()->FSceneIndex != cs_ac_code) return false;
  const int32_t titleColumn = clientExtIndex(slot, "title_full");
  if (titleColumn < 0) return false;
  bool changed = false;
  std::string title;
  for (TCashDataNode& row : slot.FDataList) {
    if (!isLiveRow(row) || !fullTitleInSlot(slot, row.d.base.id, title)) continue;
    // Comparing first keeps unchanged rows from being flagged as changed.
    if (row.strValue.fetch_client_ext[size_t(titleColumn)] == title) continue;
    slot.setRowClientExt(row, titleColumn, title, 0);
    row.d.base.flag |= cdf_ServerChanged;
    changed = true;
  }
  return changed;
}

bool TCashDataViews::sortSceneTree(TCashSceneData& slot, int32_t flags, std::string& text) {
  // A scene whose table has style 0 yields false and an empty text.
  return sortTree(slot, treeStyleOfScene(slot.view()->FSceneIndex), flags, text);
}

bool TCashDataViews::buildTreeSortText(TCashSceneStyle scene, bool lock, std::string& text) {
  text.clear();
  TCashSceneData* slot = FEngine.sceneSlot(scene);
  if (!slot) return false;
  return sortTree(*slot, treeStyleOfScene(scene), lock ? kTreeSortLock : 0, text);
}

// Adds one row to the stored text without sorting the scene again. False means no order is stored
// or the scene has no tree style; the stored text is then left alone.
bool TCashDataViews::insertIntoTreeSort(TCashSceneData& slot, TCashDataNode& row, uint8_t treeStyle,
                                        TCashSceneStyle scene) {
  if (treeStyle == 0) return false;
  std::string stored;
  if (!getBuinessValue(scene, "tree_sort", stored, false) || stored.empty()) return false;
  const bool accountCodes = scene == cs_ac_code;
  const std::string codeFormat = accountCodes ? FEngine.configValue("ac_book_bm", "42") : std::string();
  std::vector<std::string> entries = splitPlainText(stored, ';');
  std::vector<std::vector<std::string>> fields;
  fields.reserve(entries.size());
  for (const std::string& entry : entries) fields.push_back(splitPlainText(entry, ','));
  // Entries with another number of fields are never matched or compared, though non-empty ones
  // stay in the text.
  auto complete = [&](size_t i) { return fields[i].size() == 5; };

  // The search begins right behind the parent's entry, or at the front when the row has no parent
  // or it is not listed.
  size_t start = 0;
  if (row.d.level.parent_id > 0) {
    const std::string parent = std::to_string(row.d.level.parent_id);
    for (size_t i = 0; i < entries.size(); ++i)
      if (complete(i) && fields[i][0] == parent) {
        start = i + 1;
        break;
      }
  }
  const bool rowAccount = row.sceneIndex == cs_ac_code;
  // Stays at the end when no later entry sorts after the row.
  size_t at = entries.size();
  for (size_t i = start; i < entries.size(); ++i) {
    if (!complete(i)) continue;
    // A level that is missing or unreadable counts as 1.
    const int32_t level = std::max(1, TextToInt32Def(fields[i][2], 0));
    // Stops at the first entry that sorts after the row. With "1", "1-1", "1-3", "2" stored and
    // "1-2" added under "1", the search starts at 1, passes "1-1" and stops at 2. An equal code
    // does not stop it, so the row goes behind its equals.
    if (compareTreeOrder(row.strValue.level_code, row.d.level.level, fields[i][3], level, rowAccount,
                         treeStyle == 1) < 0) {
      at = i;
      break;
    }
  }
  if (accountCodes) {
    // Gives an empty text past the end, as when the row is added last.
    auto codeAt = [&](size_t i) { return i < entries.size() && fields[i].size() > 3 ? fields[i][3] : std::string(); };
    // The line's channel and labels are question marks, as the program has always written them.
    auto q = [](size_t n) { return std::string(n, '?'); };
    WriteLog(q(11) + "ID=" + std::to_string(row.d.base.id) + " " + q(8) + "=" + std::to_string(at) + " " + q(4) +
                 "=" + row.strValue.level_code + " " + q(3) + "ID=" + std::to_string(row.d.level.parent_id) + " " +
                 q(2) + "=" + std::to_string(row.d.level.level) + " " + q(8) + "=" +
                 (at > 0 ? codeAt(at - 1) : std::string()) + " " + q(9) + "=" + codeAt(at),
             q(9), 2);
    const int32_t titleColumn = clientExtIndex(slot, "title_full");
    if (titleColumn >= 0) {
      std::string title;
      // Looks the row up in the slot by id, so it must already be there; otherwise an empty title
      // is written.
      fullTitleInSlot(slot, row.d.base.id, title);
      slot.setRowClientExt(row, titleColumn, title, 0);
    }
  }
  // The parent is found by code here, while the search start went by parent id.
  const std::string parentCode = treeParentCode(row.strValue.level_code, row.d.level.level, treeStyle, codeFormat);
  if (!parentCode.empty())
    for (size_t i = 0; i < entries.size(); ++i)
      if (complete(i) && fields[i][3] == parentCode) {
        // Both forms are updated because only entries is joined and stored. This has to come
        // before the insertion below, after which the indexes of fields and entries no longer
        // match.
        fields[i][4] = "1";
        entries[i] = fields[i][0] + "," + fields[i][1] + "," + fields[i][2] + "," + fields[i][3] + ",1";
        break;
      }
  entries.insert(entries.begin() + std::ptrdiff_t(at),
                 std::to_string(row.d.base.id) + "," + std::to_string(row.index) + "," +
                     std::to_string(row.d.level.level) + "," + row.strValue.level_code + "," +
                     std::to_string(int(row.d.level.child_count)));
  // joinEntries also drops empty pieces that the old text contained.
  setBuinessValue(scene, "tree_sort", joinEntries(entries, ';'));
  return true;
}
