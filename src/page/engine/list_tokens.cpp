/*
 * Turns JSON list texts into short numbered tokens and back into list items. Tokenising parses the
 * text and works out child counts on the caller's thread, then parks the result in a mutex-guarded
 * table. Applying a token moves the slot out and hands its records to the list manager, while
 * other texts go to the manager's own parser. A token works once: after a take or a discard its
 * number finds nothing.
 */
#include "page/engine/list_tokens.h"

#include <limits>
#include <mutex>
#include <unordered_map>

#include "page/engine/list_child_count.h"
#include "page/engine/list_manager.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/switches.h"

namespace {
constexpr std::string_view kTokenPrefix = "#m7b#";
constexpr const char* kChannel = "紧凑M7b";

// The lock covers both fields. generation is the last number handed out, so live keys start at 1
// and 0 can mean "no slot".
struct TSlotTable {
  std::mutex lock;
  std::unordered_map<int32_t, TM7bSlot> entries;
  int32_t generation = 0;
};
TSlotTable& table() {
  static TSlotTable t;
  return t;
}

int32_t tokenNumber(const std::string& token) {
  return isM7bToken(token) ? TextToInt32Def(std::string_view(token).substr(kTokenPrefix.size()), 0) : 0;
}
}  // namespace

// Needs at least one character after the five-character prefix but does not check for digits; the
// number is judged later by tokenNumber.
bool isM7bToken(std::string_view text) { return text.size() >= 6 && text.substr(0, 5) == kTokenPrefix; }

std::vector<TListItemInfo> m7bParseItems(std::string_view text) {
  std::vector<TListItemInfo> items;
  // Each pointer holds only until the next emplace_back, which may reallocate, so a record must be
  // filled before the next is requested. The returned shape is dropped: text that is not JSON
  // simply yields no items.
  readListItemsJson(text, [&items] { return &items.emplace_back(); });
  return items;
}

void m7bFillChildCounts(std::vector<TListItemInfo>& items) {
  if (items.empty()) return;
  // The pointers aim into items, so the vector must not grow or shrink until the counting is done.
  std::vector<PTListItemInfo> records;
  records.reserve(items.size());
  for (TListItemInfo& item : items) records.push_back(&item);
  fillChildCounts(records);
}

std::string m7bTokenizeList(const std::string& source, int32_t sceneIndex, const std::string& queryField,
                            const std::string& vclID) {
  if (!isM7bEnabled() || source.empty() || isM7bToken(source) || (source[0] != '[' && source[0] != '{'))
    return source;
  TM7bSlot slot;
  slot.items = m7bParseItems(source);
  // An exact "[]" still gets a token with an empty slot, so applying it can empty the list. Other
  // texts without items go back unchanged.
  if (slot.items.empty() && source != "[]") return source;
  m7bFillChildCounts(slot.items);
  slot.sceneIndex = sceneIndex;
  slot.vclID = vclID;
  slot.queryField = queryField;
  // Read before the slot is moved into the table, for the log line.
  const size_t count = slot.items.size();
  int32_t generation = 0;
  {
    TSlotTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    // Wraps before the signed increment could overflow: 2147483647 is followed by 1, and so is a
    // negative value; 7 is followed by 8.
    t.generation = t.generation >= std::numeric_limits<int32_t>::max() || t.generation < 0 ? 1 : t.generation + 1;
    generation = t.generation;
    t.entries[generation] = std::move(slot);
  }
  WriteLog("m7b tokenize gen=" + std::to_string(generation) + " n=" + std::to_string(count) +
               " scene=" + std::to_string(sceneIndex),
           kChannel, 2);
  return std::string(kTokenPrefix) + std::to_string(generation);
}

bool m7bTakeSlot(const std::string& token, std::vector<TListItemInfo>& items, int32_t& sceneIndex, std::string& vclID,
                 std::string& item_format, std::string& queryField) {
  // Outputs are reset first, so a false return leaves them empty rather than holding a previous
  // call's values.
  items.clear();
  sceneIndex = 0;
  vclID.clear();
  item_format.clear();
  queryField.clear();
  const int32_t number = tokenNumber(token);
  if (number <= 0) return false;
  TM7bSlot slot;
  {
    TSlotTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    const auto it = t.entries.find(number);
    if (it == t.entries.end()) return false;
    // Move and erase share one lock hold, so of two callers with the same token just one gets the
    // items.
    slot = std::move(it->second);
    t.entries.erase(it);
  }
  items = std::move(slot.items);
  sceneIndex = slot.sceneIndex;
  vclID = std::move(slot.vclID);
  item_format = std::move(slot.item_format);
  queryField = std::move(slot.queryField);
  return true;
}

void m7bDiscard(const std::string& token) {
  const int32_t number = tokenNumber(token);
  if (number <= 0) return;
  {
    TSlotTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    t.entries.erase(number);
  }
  WriteLog("m7b discard gen=" + std::to_string(number), kChannel, 2);
}

PTListItemInfoList m7bUpdateListItem(const std::string& listkey, const std::string& text, int32_t sceneIndex,
                                     const std::string& vclID, const std::string& item_format,
                                     const std::string& queryField) {
  if (!isM7bToken(text))
    return ListItemManager().updateListItem(listkey, text, sceneIndex, vclID, item_format, queryField);
  std::vector<TListItemInfo> items;
  int32_t slotScene = 0;
  std::string slotVcl, slotFormat, slotQuery;
  // A missing slot returns before the manager is called, leaving the list as it was.
  if (!m7bTakeSlot(text, items, slotScene, slotVcl, slotFormat, slotQuery)) return nullptr;
  TListItemManager& manager = ListItemManager();
  // Zero or empty counts as not set: scene 0 with slot scene 3 gives 3, while scene 2 gives 2. A
  // caller therefore cannot override a slot's scene with 0.
  PTListItemInfoList list = manager.applyComboRecords(
      listkey, items, sceneIndex != 0 ? sceneIndex : slotScene, vclID.empty() ? slotVcl : vclID,
      item_format.empty() ? slotFormat : item_format, queryField.empty() ? slotQuery : queryField);
  if (listkey.find("|shop_name") != std::string::npos) {
    std::string line = "m7b shop_name n=0";
    {
      // Taken after applyComboRecords has returned, and held while levels are written and item
      // texts read. The log call waits until it is released.
      TDisplayListGuard g = manager.guard();
      const std::vector<PTListItemInfo> shown = list->list.values();
      int32_t empty = 0;
      for (PTListItemInfo item : shown) {
        item->level = 1;
        if (item->text.empty()) ++empty;
      }
      if (!shown.empty())
        line = "m7b shop_name n=" + std::to_string(shown.size()) + " lastId=" + std::to_string(shown.back()->id) +
               " lastText=" + shown.back()->text + " empty=" + std::to_string(empty);
    }
    WriteLog(line, "switchbook", 2);
  }
  WriteLog("m7b apply key=" + listkey + " n=" + std::to_string(items.size()), kChannel, 2);
  return list;
}

void m7bInitTable() { (void)table(); }

// Drops parked slots but keeps generation, so numbering continues: after token 7, the next is 8
// and a leftover 7 finds nothing.
void m7bFreeTable() {
  TSlotTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  t.entries.clear();
}

size_t m7bSlotCount() {
  TSlotTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  return t.entries.size();
}

void m7bSetGenerationForTest(int32_t generation) {
  TSlotTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  t.generation = generation;
}
