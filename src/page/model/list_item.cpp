#include "page/model/list_item.h"

std::recursive_mutex& displayListLock() {
  static std::recursive_mutex lock;
  return lock;
}

bool TListItemInfo::tryFieldText(std::string_view key, std::string& value) const {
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
  TDisplayListGuard g = displayListGuard();
  query_field.clear();
  selectedVclID.clear();
  listVersion = 0;
  freeLookups();
  list.Initialize();
  show.Initialize();
}

PTListItemInfo TListItemInfoList::itemByIndex(int32_t index) {
  TDisplayListGuard g = displayListGuard();
  PTListItemInfo item = nullptr;
  if (index < 0 || !list.TryGetItem(index, item)) return nullptr;
  return item;
}

void TListItemInfoList::markListChanged() {
  TDisplayListGuard g = displayListGuard();
  ++listVersion;
  invalidateLookups();
}

void TListItemInfoList::invalidateLookups() {
  TDisplayListGuard g = displayListGuard();
  queryCacheVersion = idIndexVersion = showTextCacheVersion = ancestorIdxVersion = -1;
  if (idIndex) idIndex->clear();
  if (showTextCache) showTextCache->clear();
  ancestorIdxFormat.clear();
}

void TListItemInfoList::freeLookups() {
  TDisplayListGuard g = displayListGuard();
  idIndex.reset();
  showTextCache.reset();
  ancestorIdx.clear();
  queryCacheVersion = idIndexVersion = showTextCacheVersion = ancestorIdxVersion = -1;
  ancestorIdxFormat.clear();
}

bool TListItemInfoList::hasExpandChild() {
  TDisplayListGuard g = displayListGuard();
  for (int32_t i = 0, n = list.Count(); i < n; ++i)
    if (PTListItemInfo item = itemByIndex(i); item && item->child_count > 0) return true;
  return false;
}

void TListItemInfoList::ensureIdIndex() {
  TDisplayListGuard g = displayListGuard();
  if (!idIndex) idIndex = std::make_unique<std::unordered_map<std::string, int32_t>>();
  if (idIndexVersion == listVersion) return;
  idIndex->clear();
  for (int32_t i = 0, n = list.Count(); i < n; ++i)
    if (PTListItemInfo item = itemByIndex(i)) idIndex->emplace(std::to_string(item->id), i);
  idIndexVersion = listVersion;
}

PTListItemInfo TListItemInfoList::findByIdKey(const std::string& idKey) {
  if (idKey.empty()) return nullptr;
  TDisplayListGuard g = displayListGuard();
  ensureIdIndex();
  const auto it = idIndex->find(idKey);
  return it == idIndex->end() ? nullptr : itemByIndex(it->second);
}

bool TListItemInfoList::peekShowText(const std::string& idKey, const std::string& fmt, std::string& text) {
  TDisplayListGuard g = displayListGuard();
  text.clear();
  if (!showTextCache || showTextCacheVersion != listVersion) return false;
  const auto it = showTextCache->find(idKey + '\t' + fmt);
  if (it == showTextCache->end()) return false;
  text = it->second;
  return true;
}

void TListItemInfoList::putShowText(const std::string& idKey, const std::string& fmt, const std::string& text) {
  TDisplayListGuard g = displayListGuard();
  if (!showTextCache) showTextCache = std::make_unique<std::unordered_map<std::string, std::string>>();
  if (showTextCacheVersion != listVersion) {
    showTextCache->clear();
    showTextCacheVersion = listVersion;
  }
  (*showTextCache)[idKey + '\t' + fmt] = text;
}
