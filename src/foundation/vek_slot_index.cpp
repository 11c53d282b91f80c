#include "foundation/vek_slot_index.h"

void TVekSlotIndex::clear() {
  FEntries.clear();
  FCount = 0;
  FMask = 0;
  FShift = 64;
}

size_t TVekSlotIndex::probe(uintptr_t key) const {
  size_t i = home(key);
  while (FEntries[i].key != 0 && FEntries[i].key != key) i = (i + 1) & FMask;
  return i;
}

void TVekSlotIndex::grow() {
  const size_t length = FEntries.empty() ? 64 : FEntries.size() * 2;
  std::vector<TEntry> old(length);
  old.swap(FEntries);
  FMask = length - 1;
  FShift = 64;
  for (size_t n = length; n > 1; n >>= 1) --FShift;
  for (const TEntry& e : old)
    if (e.key != 0) FEntries[probe(e.key)] = e;
}

void TVekSlotIndex::set(uintptr_t key, int32_t slot) {
  if (key == 0) return;
  if ((FCount + 1) * 2 > FEntries.size()) grow();  // at most half full
  TEntry& e = FEntries[probe(key)];
  if (e.key == 0) {
    e.key = key;
    ++FCount;
  }
  e.slot = slot;
}

void TVekSlotIndex::add(uintptr_t key, int32_t slot) {
  if (find(key) < 0) set(key, slot);
}

void TVekSlotIndex::erase(uintptr_t key, int32_t slot) {
  if (FCount == 0 || key == 0) return;
  size_t hole = probe(key);
  if (FEntries[hole].key == 0 || FEntries[hole].slot != slot) return;
  --FCount;
  // Backward shift: move up every later key of the run that may fill the hole.
  for (size_t i = (hole + 1) & FMask; FEntries[i].key != 0; i = (i + 1) & FMask) {
    const size_t want = home(FEntries[i].key);
    // The key stays when its home lies inside (hole, i].
    const bool between = hole <= i ? (want > hole && want <= i) : (want > hole || want <= i);
    if (between) continue;
    FEntries[hole] = FEntries[i];
    hole = i;
  }
  FEntries[hole] = TEntry{};
}
