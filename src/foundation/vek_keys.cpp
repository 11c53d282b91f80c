/*
 * Keeps hash maps from item keys to node indexes in step with precomputed key lists, where each
 * key carries the position of its map. Entering and removing skip positions beyond the map vector.
 * Text map nodes freed by removal go to a per-thread stock that later entries draw from, whichever
 * map they came from. Look-ups give -1 for a missing map or key.
 */
#include "foundation/vek_keys.h"

#include <type_traits>

namespace {
// A page load removes its elements' text keys and enters new ones by the thousand: the map
// nodes of removed keys (and the key buffers in them) are kept here for the next entries
// instead of going back to the heap.
constexpr size_t kSpareStrNodesMost = 4096;
thread_local std::vector<TVekStrDict::node_type> t_spareStrNodes;

void enterStr(TVekStrDict& dict, const std::string& key, int32_t node) {
  // An existing key must be handled first: inserting a node whose key is present leaves the old
  // value in place.
  const auto it = dict.find(key);
  if (it != dict.end()) {
    it->second = node;
    return;
  }
  std::vector<TVekStrDict::node_type>& spare = t_spareStrNodes;
  if (spare.empty()) {
    dict.emplace(key, node);
    return;
  }
  TVekStrDict::node_type entry = std::move(spare.back());
  spare.pop_back();
  // The key is writable only while the node is outside a map; assigning can reuse the string's old
  // buffer.
  entry.key() = key;
  entry.mapped() = node;
  dict.insert(std::move(entry));
}

template <typename Dict>
void eraseEntry(Dict& dict, typename Dict::iterator it) {
  if constexpr (std::is_same_v<Dict, TVekStrDict>) {
    std::vector<TVekStrDict::node_type>& spare = t_spareStrNodes;
    if (spare.size() < kSpareStrNodesMost) {
      spare.push_back(dict.extract(it));
      return;
    }
  }
  dict.erase(it);
}

template <typename Dict, typename Key>
void removeOne(Dict& dict, const Key& key, int32_t node, bool onlyOwn) {
  const auto it = dict.find(key);
  // With onlyOwn, a later owner survives: if nodes 3 and then 7 entered the same key, removing 3's
  // keys leaves the entry at 7.
  if (it != dict.end() && (!onlyOwn || it->second == node)) eraseEntry(dict, it);
}

template <typename Dict, typename Key>
int32_t findOne(const std::vector<Dict>& dicts, int32_t dictIndex, const Key& key) {
  // The sign is tested before the cast, which would turn -1 into a huge position.
  if (dictIndex < 0 || size_t(dictIndex) >= dicts.size()) return -1;
  const Dict& d = dicts[size_t(dictIndex)];
  const auto it = d.find(key);
  return it == d.end() ? -1 : it->second;
}
}  // namespace

void VekEnterKeys(std::vector<TVekIntDict>& intDicts, std::vector<TVekStrDict>& strDicts, const TVekNodeKeys& keys,
                  int32_t node) {
  for (const auto& [at, key] : keys.Ints)
    if (size_t(at) < intDicts.size()) intDicts[size_t(at)][key] = node;
  for (const auto& [at, key] : keys.Strs)
    if (size_t(at) < strDicts.size()) enterStr(strDicts[size_t(at)], key, node);
}

void VekRemoveKeys(std::vector<TVekIntDict>& intDicts, std::vector<TVekStrDict>& strDicts, const TVekNodeKeys& keys,
                   int32_t node, bool onlyOwn) {
  for (const auto& [at, key] : keys.Ints)
    if (size_t(at) < intDicts.size()) removeOne(intDicts[size_t(at)], key, node, onlyOwn);
  for (const auto& [at, key] : keys.Strs)
    if (size_t(at) < strDicts.size()) removeOne(strDicts[size_t(at)], key, node, onlyOwn);
}

void VekEmptyDicts(std::vector<TVekIntDict>& intDicts, std::vector<TVekStrDict>& strDicts) {
  for (auto& d : intDicts) d.clear();
  // Clearing bypasses the spare stock, so these text nodes are freed.
  for (auto& d : strDicts) d.clear();
}

int32_t VekFindInt(const std::vector<TVekIntDict>& dicts, int32_t dictIndex, int32_t key) {
  return findOne(dicts, dictIndex, key);
}

int32_t VekFindStr(const std::vector<TVekStrDict>& dicts, int32_t dictIndex, const std::string& key) {
  return findOne(dicts, dictIndex, key);
}
