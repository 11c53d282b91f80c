#include "foundation/vek_slot_index.h"

void TVekSlotIndex::clear() {
  FKeys.clear();
  FSlots.clear();
  FCount = 0;
  FMask = 0;
  FShift = 64;
}

size_t TVekSlotIndex::probe(uintptr_t key) const {
  size_t i = home(key);
  while (FKeys[i] != 0 && FKeys[i] != key) i = (i + 1) & FMask;
  return i;
}

void TVekSlotIndex::grow() {
  const size_t length = FKeys.empty() ? 64 : FKeys.size() * 2;
  std::vector<uintptr_t> keys(length, 0);
  std::vector<int32_t> slots(length, -1);
  keys.swap(FKeys);
  slots.swap(FSlots);
  FMask = length - 1;
  FShift = 64;
  for (size_t n = length; n > 1; n >>= 1) --FShift;
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] != 0) {
      const size_t at = probe(keys[i]);
      FKeys[at] = keys[i];
      FSlots[at] = slots[i];
    }
}

void TVekSlotIndex::set(uintptr_t key, int32_t slot) {
  if (key == 0) return;
  if ((FCount + 1) * 2 > FKeys.size()) grow();  // at most half full
  const size_t at = probe(key);
  if (FKeys[at] == 0) {
    FKeys[at] = key;
    ++FCount;
  }
  FSlots[at] = slot;
}

void TVekSlotIndex::add(uintptr_t key, int32_t slot) {
  if (find(key) < 0) set(key, slot);
}

void TVekSlotIndex::erase(uintptr_t key, int32_t slot) {
  if (FCount == 0 || key == 0) return;
  size_t hole = probe(key);
  if (FKeys[hole] == 0 || FSlots[hole] != slot) return;
  --FCount;
  // Backward shift: move up every later key of the run that may fill the hole.
  for (size_t i = (hole + 1) & FMask; FKeys[i] != 0; i = (i + 1) & FMask) {
    const size_t want = home(FKeys[i]);
    // The key may move into the hole when its home is not inside (hole, i].
    const bool between = hole <= i ? (want > hole && want <= i) : (want > hole || want <= i);
    if (between) continue;
    FKeys[hole] = FKeys[i];
    FSlots[hole] = FSlots[i];
    hole = i;
  }
  FKeys[hole] = 0;
  FSlots[hole] = -1;
}
