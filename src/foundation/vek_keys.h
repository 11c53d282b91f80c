#pragma once
// Key maps of the linked-list store and the pooled trees: integer and text keys
// computed from an item by key functions, one map per function, key -> node index.
//
// Keys are computed in full before a structure changes (VekComputeKeys), so a key
// function that raises leaves lists and trees as they were; entering and removing
// precomputed keys cannot raise for a bad key.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

using TVekIntDict = std::unordered_map<int32_t, int32_t>;
using TVekStrDict = std::unordered_map<std::string, int32_t>;

// A short list that keeps its first N entries inline: keys are computed for every
// add, and most items have one key of a kind, so this costs no heap block then.
template <typename E, size_t N>
class TVekInlineList {
 public:
  template <typename... A>
  void emplace_back(A&&... args) {
    if (FMore.empty() && FCount < N) {
      FInline[FCount++] = E(std::forward<A>(args)...);
      return;
    }
    if (FMore.empty()) FMore.assign(std::make_move_iterator(FInline.begin()), std::make_move_iterator(FInline.end()));
    FMore.emplace_back(std::forward<A>(args)...);
  }
  const E* begin() const { return FMore.empty() ? FInline.data() : FMore.data(); }
  const E* end() const { return FMore.empty() ? FInline.data() + FCount : FMore.data() + FMore.size(); }
  size_t size() const { return FMore.empty() ? FCount : FMore.size(); }

 private:
  std::array<E, N> FInline{};
  size_t FCount = 0;
  std::vector<E> FMore;  // all entries, once there are more than N
};

// The keys of one item: (map position, key) for every position whose function
// and map are both present. The empty text is a key like any other.
struct TVekNodeKeys {
  TVekInlineList<std::pair<int32_t, int32_t>, 2> Ints;
  TVekInlineList<std::pair<int32_t, std::string>, 2> Strs;
};

template <typename T>
TVekNodeKeys VekComputeKeys(const std::vector<std::function<int32_t(const T&)>>& intProcs,
                            const std::vector<TVekIntDict>& intDicts,
                            const std::vector<std::function<std::string(const T&)>>& strProcs,
                            const std::vector<TVekStrDict>& strDicts, const T& item) {
  TVekNodeKeys keys;
  for (size_t i = 0; i < intProcs.size() && i < intDicts.size(); ++i)
    if (intProcs[i]) keys.Ints.emplace_back(int32_t(i), intProcs[i](item));
  for (size_t i = 0; i < strProcs.size() && i < strDicts.size(); ++i)
    if (strProcs[i]) keys.Strs.emplace_back(int32_t(i), strProcs[i](item));
  return keys;
}

// Add-or-replace: a key names the node that entered it last.
void VekEnterKeys(std::vector<TVekIntDict>& intDicts, std::vector<TVekStrDict>& strDicts, const TVekNodeKeys& keys,
                  int32_t node);
// With onlyOwn, an entry goes only while it still names `node`; otherwise whatever it names.
void VekRemoveKeys(std::vector<TVekIntDict>& intDicts, std::vector<TVekStrDict>& strDicts, const TVekNodeKeys& keys,
                   int32_t node, bool onlyOwn);
void VekEmptyDicts(std::vector<TVekIntDict>& intDicts, std::vector<TVekStrDict>& strDicts);

// Look-up in map `dictIndex`; -1 when the position or the key is missing.
int32_t VekFindInt(const std::vector<TVekIntDict>& dicts, int32_t dictIndex, int32_t key);
int32_t VekFindStr(const std::vector<TVekStrDict>& dicts, int32_t dictIndex, const std::string& key);
