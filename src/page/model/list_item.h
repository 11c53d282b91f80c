#pragma once
// The display lists of pickers, comboboxes, lists and trees: one item record and one list
// record, as the element code reads them. The display-list manager (the data cache's views)
// owns the lists and lends them by list key through the page-model hooks; a pointer taken
// from a list is valid until that list is next rebuilt. Live lists are read and changed on
// the draw thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/vek_array.h"

struct TListItemInfo {
  int32_t id = 0;
  std::string text;
  int32_t level = 0;        // tree level, 1 = top
  int32_t child_count = 0;  // 1 when the list holds a direct child
  int32_t parent_id = 0;
  std::string code;  // a descendant's code begins with its ancestors' codes
  uint64_t client_sn = 0;
  std::string user_code;
  std::string jsonText, jsonName, jsonTitle, jsonTitleFull;  // the raw members
  uint8_t checked = 0;  // 0 unchecked, 1 checked, 2 partly checked
  bool excepand = false;  // the item's children are shown
  std::string data;       // the item's row as JSON text
  int32_t handle = 0;

  void init() { *this = TListItemInfo(); }
  // The item's own field as text for "id", "code", "text", "name", "title", "title_full",
  // "user_code", "client_sn", "level", "child_count", "parent_id" and "handle" (numbers in
  // decimal); false with value "" for any other key (the caller then looks in data).
  bool tryFieldText(std::string_view key, std::string& value) const;
};
using PTListItemInfo = TListItemInfo*;

struct TListItemInfoList {
  TVekArray<PTListItemInfo> list;  // the items in list order
  TVekArray<int32_t> show;         // indexes into list of the shown items, in display order

  // Both arrays live and empty.
  void init();
  void clearItemInfoShow() { show.SetCount(0); }
  // Null when index is outside the list.
  PTListItemInfo itemByIndex(int32_t index);
};
using PTListItemInfoList = TListItemInfoList*;
