#pragma once
// Client serial numbers for new rows of a cache slot.
#include <cstdint>

class TCashSceneData;

// A serial for a new row of the slot: the clock's next one that no row of the slot holds. A
// serial names a row only within the client that drew it, so a row another client made, as the
// server sent it, may hold the very serial drawn here; the new row would then be taken for it.
// slotLocked: the caller holds the slot's lock.
uint64_t drawRowClientSn(TCashSceneData* slot, bool slotLocked);
