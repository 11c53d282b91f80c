#pragma once
// Tokenised list texts: a list text posted by a script, engine or worker thread is parsed and
// counted on the posting thread and parked in a process-wide slot table; the command carries
// the token "#m7b#" + generation instead, and the draw thread's handler moves the ready items
// into the list without parsing. Every slot leaves the table exactly once: taken and applied,
// or discarded. Log channel "紧凑M7b".
//
// The slot lock is a leaf: never held together with the display-list lock. Parsing and
// counting happen before it is taken; slots move into and out of the table as values.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "page/model/list_item.h"

struct TM7bSlot {
  std::vector<TListItemInfo> items;  // whole records, child counts set
  int32_t sceneIndex = 0;
  std::string vclID;
  std::string item_format;
  std::string queryField;
};

bool isM7bToken(std::string_view text);
// The token now standing for source, or source itself (switch off, not "[" or "{" first,
// already a token, or no items unless exactly "[]").
std::string m7bTokenizeList(const std::string& source, int32_t sceneIndex, const std::string& queryField,
                            const std::string& vclID);
std::vector<TListItemInfo> m7bParseItems(std::string_view text);
void m7bFillChildCounts(std::vector<TListItemInfo>& items);
bool m7bTakeSlot(const std::string& token, std::vector<TListItemInfo>& items, int32_t& sceneIndex, std::string& vclID,
                 std::string& item_format, std::string& queryField);
void m7bDiscard(const std::string& token);
// A token: its slot applied (arguments that are set win over the slot's); nil when the slot is
// gone. Any other text: TListItemManager::updateListItem.
PTListItemInfoList m7bUpdateListItem(const std::string& listkey, const std::string& text, int32_t sceneIndex,
                                     const std::string& vclID, const std::string& item_format,
                                     const std::string& queryField);

// The table's life (the list manager's init and Finalize).
void m7bInitTable();
void m7bFreeTable();
size_t m7bSlotCount();
// Test seam: the generation the next token follows.
void m7bSetGenerationForTest(int32_t generation);
