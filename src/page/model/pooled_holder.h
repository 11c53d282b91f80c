#pragma once
// The array in which a live record keeps pointers lent by a pool. Copying the
// record never copies or shares these pointers: a copy starts with an empty,
// uninitialised holder and an assignment keeps the target's own holder, so no two
// records ever hand back the same pooled record.
#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "foundation/vek_array.h"

struct TStyle;

// Raised by every change to an element's style entries or class names and to the element
// tree: a layout keeps which keys elements may set from pass to pass while it holds.
// Whoever changes those through a bare TVekArray reference (or a free function taking one)
// raises it by hand, after the change: a pass on another thread that read the stamp while
// the change was under way must not keep what it saw under that stamp.
inline std::atomic<uint64_t> g_styleShapeStamp{1};
inline uint64_t styleShapeStamp() { return g_styleShapeStamp.load(std::memory_order_acquire); }
inline void noteStyleShapeChange() { g_styleShapeStamp.fetch_add(1, std::memory_order_acq_rel); }
// A scope that changes them: raised on entry and again on leaving.
struct TStyleShapeChange {
  TStyleShapeChange() { noteStyleShapeChange(); }
  ~TStyleShapeChange() { noteStyleShapeChange(); }
  TStyleShapeChange(const TStyleShapeChange&) = delete;
  TStyleShapeChange& operator=(const TStyleShapeChange&) = delete;
};

template <typename T>
class TPooledHolder : public TVekArray<T> {
  using Base = TVekArray<T>;
  // Style entries and class names: text lines and events are laid out and rewritten by the
  // pass itself and must not void what it keeps.
  static constexpr bool kStamps = std::is_same_v<T, TStyle*> || std::is_same_v<T, std::string>;
  struct TNoChange {};
  using TStampAround = std::conditional_t<kStamps, TStyleShapeChange, TNoChange>;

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

  // Every mutator of the array, raising the stamp around the change (it may add a key).
#define QH_STAMPED(name)                           \
  template <typename... A>                         \
  decltype(auto) name(A&&... a) {                  \
    [[maybe_unused]] TStampAround around;          \
    return Base::name(std::forward<A>(a)...);      \
  }
  QH_STAMPED(Initialize)
  QH_STAMPED(Finalize)
  QH_STAMPED(SetItem)
  QH_STAMPED(SetCount)
  QH_STAMPED(Add)
  QH_STAMPED(AddEx)
  QH_STAMPED(AddEmpty)
  QH_STAMPED(Insert)
  QH_STAMPED(Delete)
  QH_STAMPED(updateToLast)
  QH_STAMPED(Clear)
  QH_STAMPED(FreeAll)
  QH_STAMPED(InitItem)
  QH_STAMPED(CleanItem)
  QH_STAMPED(FillItem)
  QH_STAMPED(Trim)
  QH_STAMPED(AddLocked)
  QH_STAMPED(AddEmptyLocked)
  QH_STAMPED(InsertLocked)
  QH_STAMPED(DeleteLocked)
  QH_STAMPED(ClearLocked)
  QH_STAMPED(SetItemLocked)
  QH_STAMPED(SetCountLocked)
  QH_STAMPED(CleanItemLocked)
  QH_STAMPED(InitItemLocked)
  QH_STAMPED(FillItemLocked)
  QH_STAMPED(ClearEmptyItems)
  QH_STAMPED(ForEachDelete)
  QH_STAMPED(ForEachModify)
  QH_STAMPED(Sort)
  QH_STAMPED(SortLocked)
  QH_STAMPED(Distinct)
  QH_STAMPED(DistinctLocked)
  QH_STAMPED(Merge)
  QH_STAMPED(MergeLocked)
#undef QH_STAMPED
};
