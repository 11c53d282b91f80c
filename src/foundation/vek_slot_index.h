#pragma once
// TVekSlotIndex: from an object's address to the pool slot that holds it, so that a
// pool takes an object back in constant time. Open addressing with linear probing;
// the address 0 is never a key. Not thread-safe: the pool's lock guards it.
#include <cstddef>
#include <cstdint>
#include <vector>

class TVekSlotIndex {
 public:
  void clear();
  // The slot recorded for the address, or -1.
  int32_t find(uintptr_t key) const {
    if (FCount == 0 || key == 0) return -1;
    for (size_t i = home(key);; i = (i + 1) & FMask) {
      if (FEntries[i].key == key) return FEntries[i].slot;
      if (FEntries[i].key == 0) return -1;
    }
  }
  // Starts loading the entry a look-up of the address begins at.
  void prefetch(uintptr_t key) const {
    if (!FEntries.empty()) __builtin_prefetch(&FEntries[home(key)]);
  }
  // Records the slot for the address, replacing an earlier one.
  void set(uintptr_t key, int32_t slot);
  // Records the slot only when the address has none yet.
  void add(uintptr_t key, int32_t slot);
  // Forgets the address when it is recorded for that very slot.
  void erase(uintptr_t key, int32_t slot);
  size_t size() const { return FCount; }

 private:
  size_t home(uintptr_t key) const { return size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> FShift); }
  size_t probe(uintptr_t key) const;  // the key's position, or the empty one where it would go
  void grow();

  struct TEntry {
    uintptr_t key = 0;  // 0: empty
    int32_t slot = -1;
  };
  std::vector<TEntry> FEntries;  // key and slot side by side: one cache line per look-up
  size_t FCount = 0;
  size_t FMask = 0;
  unsigned FShift = 64;
};
