#pragma once
// TLRUCache<K,V>: keys to values, limited either by a capacity (cemLRU: the least
// recently used entry is evicted) or by age (cemTimeBased: entries expire
// TimeToLive seconds after insertion, purged at the next Get/Put/GetItem/Cleanup).
// The cache never frees values itself; only Clear (and the destructor) hand them
// to OnLRUCacheFreePro. With ThreadSafe set every operation takes the cache's lock.
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "runtime/datetime.h"

enum TCacheEvictionMode : uint8_t { cemLRU = 0, cemTimeBased = 1 };

namespace lrucache {
// Whole seconds between two local times, as an absolute value.
int64_t WholeSecondsBetween(TDateTime a, TDateTime b);
}  // namespace lrucache

template <typename K, typename V>
class TLRUCache {
 public:
  using TLRUCacheFreePro = std::function<void(V)>;

  explicit TLRUCache(int32_t capacity) : FCapacity(capacity > 0 ? capacity : 16) {}
  ~TLRUCache() {
    try {
      Clear();
    } catch (...) {
    }
  }
  TLRUCache(const TLRUCache&) = delete;
  TLRUCache& operator=(const TLRUCache&) = delete;

  bool Get(const K& key, V& value) {
    TGuard g(*this);
    PurgeExpired();
    auto it = FDictionary.find(key);
    if (it == FDictionary.end()) return false;
    value = it->second->Value;
    touch(it->second);
    return true;
  }
  bool TryGetValue(const K& key, V& value) { return Get(key, value); }
  void Put(const K& key, const V& value) {
    TGuard g(*this);
    PurgeExpired();
    auto it = FDictionary.find(key);
    if (it != FDictionary.end()) {
      it->second->Value = value;
      touch(it->second);
      return;
    }
    FList.push_front(TNode{key, value, NowDateTime()});
    FDictionary.emplace(key, FList.begin());
    if (EvictionMode == cemLRU && Count() > FCapacity) EvictTail();
  }
  void SetItem(const K& key, const V& value) { Put(key, value); }
  V GetItem(const K& key) {
    V value{};
    if (!Get(key, value)) throw std::runtime_error("Key not found in cache");
    return value;
  }
  bool ContainsKey(const K& key) {
    TGuard g(*this);
    return FDictionary.count(key) > 0;
  }
  void Remove(const K& key) {
    TGuard g(*this);
    auto it = FDictionary.find(key);
    if (it == FDictionary.end()) return;
    FList.erase(it->second);
    FDictionary.erase(it);
  }
  // Hands every value to the free callback, most recent first.
  void Clear() {
    TGuard g(*this);
    while (!FList.empty()) {
      TNode node = std::move(FList.front());
      FDictionary.erase(node.Key);
      FList.pop_front();
      if (OnLRUCacheFreePro) OnLRUCacheFreePro(node.Value);
    }
  }
  int32_t Count() {
    TGuard g(*this);
    return static_cast<int32_t>(FDictionary.size());
  }
  int32_t Capacity() const { return FCapacity; }
  void SetCapacity(int32_t capacity) {
    TGuard g(*this);
    if (capacity <= 0) throw std::runtime_error("Capacity must be greater than 0");
    while (Count() > capacity) EvictTail();
    FCapacity = capacity;
  }
  void CleanupExpiredItems() {
    TGuard g(*this);
    PurgeExpired();
  }

  TCacheEvictionMode EvictionMode = cemLRU;
  int32_t TimeToLive = 60;
  bool ThreadSafe = false;
  TLRUCacheFreePro OnLRUCacheFreePro;

 private:
  struct TNode {
    K Key;
    V Value;
    TDateTime CreateTime;
  };
  using TIter = typename std::list<TNode>::iterator;

  struct TGuard {
    TLRUCache& c;
    bool held;
    explicit TGuard(TLRUCache& cache) : c(cache), held(cache.ThreadSafe) {
      if (held) c.FLock.lock();
    }
    ~TGuard() {
      if (held) c.FLock.unlock();
    }
  };

  void touch(TIter node) {
    if (EvictionMode == cemLRU) FList.splice(FList.begin(), FList, node);
  }
  void EvictTail() {
    if (FList.empty()) return;
    FDictionary.erase(FList.back().Key);
    FList.pop_back();
  }
  void PurgeExpired() {
    if (EvictionMode != cemTimeBased) return;
    const TDateTime now = NowDateTime();
    for (auto it = FList.begin(); it != FList.end();) {
      if (lrucache::WholeSecondsBetween(now, it->CreateTime) >= TimeToLive) {
        FDictionary.erase(it->Key);
        it = FList.erase(it);
      } else {
        ++it;
      }
    }
  }

  int32_t FCapacity;
  std::list<TNode> FList;  // head: most recent (cemLRU) or newest (cemTimeBased)
  std::unordered_map<K, TIter> FDictionary;
  std::recursive_mutex FLock;
};
