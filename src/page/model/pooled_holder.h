#pragma once
// The array in which a live record keeps pointers lent by a pool. Copying the
// record never copies or shares these pointers: a copy starts with an empty,
// uninitialised holder and an assignment keeps the target's own holder, so no two
// records ever hand back the same pooled record.
#include "foundation/vek_array.h"

template <typename T>
class TPooledHolder : public TVekArray<T> {
 public:
  TPooledHolder() = default;
  TPooledHolder(const TPooledHolder&) : TVekArray<T>() {}
  TPooledHolder& operator=(const TPooledHolder&) { return *this; }

  // The pointer at index, or nil when the slot is past the count now (a stale count
  // never grows the holder) or holds nil.
  T at(int32_t index) {
    T item{};
    if (!this->IsLive() || !this->TryGetItem(index, item)) return T{};
    return item;
  }
  int32_t size() const { return this->IsLive() ? this->Count() : 0; }
};
