/*
 * Answers questions about display-list items: a field by its key as text, and an item by its
 * position.
 */
#include "page/model/list_item.h"

bool TListItemInfo::tryFieldText(std::string_view key, std::string& value) const {
  // Cleared first, so that an unknown key leaves no text from an earlier call. Keys match exactly,
  // case included.
  value.clear();
  if (key == "id") value = std::to_string(id);
  else if (key == "code") value = code;
  else if (key == "text") value = jsonText;
  else if (key == "name") value = jsonName;
  else if (key == "title") value = jsonTitle;
  else if (key == "title_full") value = jsonTitleFull;
  else if (key == "user_code") value = user_code;
  else if (key == "client_sn") value = std::to_string(client_sn);
  else if (key == "level") value = std::to_string(level);
  else if (key == "child_count") value = std::to_string(child_count);
  else if (key == "parent_id") value = std::to_string(parent_id);
  else if (key == "handle") value = std::to_string(handle);
  else return false;
  return true;
}

void TListItemInfoList::init() {
  list.Initialize();
  show.Initialize();
}

PTListItemInfo TListItemInfoList::itemByIndex(int32_t index) {
  PTListItemInfo item = nullptr;
  // A negative index is refused before the array is asked; a failed fetch also gives null.
  if (index < 0 || !list.TryGetItem(index, item)) return nullptr;
  return item;
}
