/*
 * Loads a slot-file store into memory and opens its sealed rows. LoadState checks the index and
 * turns it into a TDiskState, the hole routines keep account of free space in that state, and
 * OpenSlots reads and opens the blobs, on several threads when there is enough work. The load
 * entry points take the store's lock and then go through key, recovery, index and rows in that
 * order. PairChecker offers the same index and row checks to the replacement code as a yes or no.
 * The trace hook and the open observer are shared by the whole process, each behind its own mutex.
 */
#include "cache/disk/disk_read.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

#include "cache/disk/disk_bytes.h"
#include "cache/disk/disk_key.h"
#include "cache/disk/disk_parallel.h"

namespace {

std::mutex g_traceLock;
TCashDiskTraceHook g_trace;

TCashDiskLoadStateResult Fail(std::string message, TCashDiskOutcome kind = TCashDiskOutcome::unreadable) {
  return {false, std::move(message), kind};
}

struct TRange {
  int64_t off;
  int64_t cap;
};

// Slots are read in pieces of about this many bytes: a buffer of that size is served from
// the heap without fresh pages each time.
constexpr size_t kSlotReadChunk = 64 * 1024;

}  // namespace

void CashDiskSetTrace(TCashDiskTraceHook hook) {
  std::lock_guard<std::mutex> g(g_traceLock);
  g_trace = std::move(hook);
}

void CashDiskTrace(const std::string& text) {
  // The hook is copied under the lock and called after its release, so a hook that traces or sets
  // another hook does not deadlock on the mutex.
  TCashDiskTraceHook hook;
  {
    std::lock_guard<std::mutex> g(g_traceLock);
    hook = g_trace;
  }
  if (hook) hook(text);
}

// The state is reset first and filled while the checks run. After a failure it may hold slots but
// not yet the identity, generation or dataSize, which are set at the end, so callers must drop it
// unless ok is true.
TCashDiskLoadStateResult LoadState(const std::string& dataPath, int32_t nodeBytes, int32_t shop, uint16_t year,
                                   uint16_t scene, bool checkIdentity, TDiskState& state, const std::string& indexPath,
                                   bool withNodes) {
  state = TDiskState();
  state.nodeBytes = nodeBytes;
  const std::string I = indexPath.empty() ? CashDiskIndexPath(dataPath) : indexPath;
  if (nodeBytes < kCashDiskMinNodeBytes || nodeBytes > kCashDiskMaxNodeBytes)
    return Fail("CORRUPT: invalid node length");
  // A missing index means absent when no file of the store exists. If some are left the answer is
  // unreadable, so a damaged store is not taken for one that was never written.
  if (!D05Ops().exists(I))
    return Fail("没有 cdi", CashDiskStoreFiles(dataPath).empty() ? TCashDiskOutcome::absent : TCashDiskOutcome::unreadable);
  auto file = D05Ops().openRead(I);
  const int64_t indexLength = file->length();
  if (indexLength < kCashDiskIndexHeaderSize) return Fail("cdi 太短");
  std::string h(static_cast<size_t>(kCashDiskIndexHeaderSize), '\0');
  if (file->readAt(0, h.data(), h.size()) != h.size()) return Fail("cdi 太短");
  if (D05GetLE(h, 0, 8) != kCashDiskIndexMagic || static_cast<uint8_t>(h[8]) != 1) return Fail("cdi 标志不对");
  // The checksum covers the first 1088 header bytes and is stored right after them. The counts and
  // sizes below may be used only once it matches.
  if (CashDiskCrc32(h, 1088) != D05GetLE(h, 1088, 4)) return Fail("cdi 头 crc 不对");
  const int64_t slotSize = static_cast<int64_t>(D05GetLE(h, 29, 2));
  // A slot is 29 bytes of fixed fields, the node, and a 4-byte crc. With nodeBytes 100 that makes
  // 133 bytes, and an index written for another node length stops here.
  if (slotSize != nodeBytes + 33) return Fail("槽长度不对");
  const int32_t slotCount = static_cast<int32_t>(D05GetLE(h, 25, 4));
  if (slotCount < 0 || slotCount > kCashDiskMaxSlots) return Fail("槽数量异常");
  const int32_t hShop = static_cast<int32_t>(D05GetLE(h, 9, 4));
  const uint16_t hYear = static_cast<uint16_t>(D05GetLE(h, 13, 2));
  const uint16_t hScene = static_cast<uint16_t>(D05GetLE(h, 15, 2));
  if (checkIdentity && (hShop != shop || hYear != year || hScene != scene)) return Fail("cdi 账套年度场景不符");
  uint32_t dataGeneration = 0;
  if (!CashDiskReadDataHeader(dataPath, dataGeneration)) return Fail("cdd 数据头打不开");
  const uint32_t generation = static_cast<uint32_t>(D05GetLE(h, 55, 4));
  // Data file and index are replaced by separate renames, so the generation in both headers has to
  // agree before offsets from one are used on the other.
  if (dataGeneration != generation) return Fail("cdi 与 cdd 代数不一致");
  if (indexLength != kCashDiskIndexHeaderSize + int64_t(slotCount) * slotSize) return Fail("CORRUPT: cdi length");
  const int64_t dataSize = static_cast<int64_t>(D05GetLE(h, 47, 8));
  const int64_t dataLength = D05Ops().openRead(dataPath)->length();
  // dataSize is the committed end of the data. The file may be longer, and slots may not reach
  // into that tail; a shorter file has lost committed bytes.
  if (dataSize < kCashDiskDataHeaderSize || dataSize > dataLength) return Fail("CORRUPT: dataSize range");

  state.slots.resize(static_cast<size_t>(slotCount));
  // At 133 bytes a slot, 65536 / 133 gives 492 slots per read. The floor of 1 keeps the loop
  // advancing when one slot is larger than a chunk.
  const size_t perChunk = std::max<size_t>(1, kSlotReadChunk / static_cast<size_t>(slotSize));
  std::string chunk;
  for (int32_t first = 0; first < slotCount; first += static_cast<int32_t>(perChunk)) {
    const size_t n = std::min<size_t>(perChunk, static_cast<size_t>(slotCount - first));
    chunk.assign(n * static_cast<size_t>(slotSize), '\0');
    if (file->readAt(kCashDiskIndexHeaderSize + int64_t(first) * slotSize, chunk.data(), chunk.size()) != chunk.size())
      return Fail("CORRUPT: cdi length");
    for (size_t k = 0; k < n; ++k) {
      const int32_t i = first + static_cast<int32_t>(k);
      const char* slot = chunk.data() + k * static_cast<size_t>(slotSize);
      if (CashDiskCrc32Bytes(slot, static_cast<size_t>(slotSize - 4)) != D05GetLE(slot + slotSize - 4, 4))
        return Fail("CORRUPT: slot crc slot=" + std::to_string(i));
      TSlotMem& s = state.slots[static_cast<size_t>(i)];
      s.occupied = static_cast<uint8_t>(slot[0]);
      s.blobOffset = static_cast<int64_t>(D05GetLE(slot + 1, 8));
      s.blobCapacity = static_cast<int32_t>(D05GetLE(slot + 9, 4));
      s.blobSize = static_cast<int32_t>(D05GetLE(slot + 13, 4));
      s.id = static_cast<int32_t>(D05GetLE(slot + 17, 4));
      s.sn = D05GetLE(slot + 21, 8);
      if (withNodes) s.node.assign(slot + 29, static_cast<size_t>(nodeBytes));
      // Ranges matter for occupied slots only. The capacity is compared with dataSize - blobOffset
      // after blobOffset > dataSize has been ruled out, so the difference is not negative and no
      // sum can overflow.
      if (s.occupied > 1 ||
          (s.occupied == 1 && (s.blobOffset < kCashDiskDataHeaderSize || s.blobSize < kCashDiskSealOverhead ||
                               s.blobSize > kCashDiskMaxSealed || s.blobCapacity < s.blobSize ||
                               s.blobOffset > dataSize || s.blobCapacity > dataSize - s.blobOffset)))
        return Fail("CORRUPT: slot range slot=" + std::to_string(i) + " id=" + std::to_string(s.id));
    }
  }

  // Whole capacities must be disjoint, not just the blobs in them. Once sorted, a range need only
  // start at or after the end of the one before: after offset 1000 with capacity 200, a start of
  // 1200 passes and 1100 fails.
  std::vector<TRange> ranges;
  for (const TSlotMem& s : state.slots)
    if (s.occupied == 1) ranges.push_back({s.blobOffset, s.blobCapacity});
  std::sort(ranges.begin(), ranges.end(), [](const TRange& a, const TRange& b) { return a.off < b.off; });
  int64_t end = kCashDiskDataHeaderSize;
  for (const TRange& r : ranges) {
    if (r.off < end) return Fail("CORRUPT: overlapping slots");
    end = r.off + r.cap;
  }

  state.shop = hShop;
  state.year = hYear;
  state.scene = hScene;
  state.updatedKey = D05GetLE(h, 17, 8);
  state.generation = generation;
  state.updateCount = static_cast<int32_t>(D05GetLE(h, 59, 4));
  state.dataSize = dataSize;
  state.keyWrap = h.substr(64, 256);
  return {true, "", TCashDiskOutcome::ok};
}

// Walks the reserved ranges in offset order and turns the gaps up to dataSize into holes. With the
// cursor at 1000, one range at 1200 of capacity 300 and dataSize 1600, the holes are 1000 to 1200
// and 1500 to 1600. Spare room inside a capacity counts neither as live nor as garbage.
void CashDiskComputeHoles(const std::string& dataPath, TDiskState& state) {
  state.holes.clear();
  state.garbage = state.live = state.extraGarbage = 0;
  std::vector<TRange> ranges;
  for (const TSlotMem& s : state.slots) {
    if (s.occupied == 1 && !s.bad && s.blobCapacity > 0 && s.blobOffset >= kCashDiskDataHeaderSize) {
      ranges.push_back({s.blobOffset, s.blobCapacity});
      state.live += s.blobSize;
    }
  }
  std::sort(ranges.begin(), ranges.end(), [](const TRange& a, const TRange& b) { return a.off < b.off; });
  const int64_t L = D05Ops().exists(dataPath) ? D05Ops().openRead(dataPath)->length() : 0;
  int64_t cursor = kCashDiskDataHeaderSize;
  for (const TRange& r : ranges) {
    if (r.off >= cursor && r.off + r.cap <= L) {
      if (r.off > cursor) CashDiskAddHole(state, cursor, r.off - cursor);
      if (r.off + r.cap > cursor) cursor = r.off + r.cap;
    }
  }
  if (state.dataSize > cursor && state.dataSize <= L) CashDiskAddHole(state, cursor, state.dataSize - cursor);
  // A range can lie inside the file and still end past dataSize. Slots and dataSize then
  // contradict each other, and the holes filled in so far must not be used.
  if (cursor > state.dataSize) throw TCashDiskError(TCashDiskOutcome::unreadable, "CORRUPT: committed ranges exceed dataSize");
}

// Keeps garbage equal to the sum of the listed holes plus extraGarbage, the free bytes no listed
// hole covers. A gap too long for the int32_t capacity goes to extraGarbage. Neighbouring holes
// are not merged.
void CashDiskAddHole(TDiskState& state, int64_t offset, int64_t length) {
  if (length <= 0) return;
  state.garbage += length;
  if (length > 2147483647) {
    state.extraGarbage += length;
    return;
  }
  if (state.holes.size() < kCashDiskMaxHoles) {
    state.holes.push_back({offset, static_cast<int32_t>(length)});
    return;
  }
  // A full list gives up its smallest hole for a larger one. If the smallest is 100, a new hole of
  // 300 replaces it and 100 moves to extraGarbage, while a new one of 80 goes to extraGarbage
  // itself.
  size_t smallest = 0;
  for (size_t i = 1; i < state.holes.size(); ++i)
    if (state.holes[i].cap < state.holes[smallest].cap) smallest = i;
  if (state.holes[smallest].cap >= length) {
    state.extraGarbage += length;
  } else {
    state.extraGarbage += state.holes[smallest].cap;
    state.holes[smallest] = {offset, static_cast<int32_t>(length)};
  }
}

// Cuts size bytes from the front of the smallest hole that fits. From holes of 500 and 300, a
// request for 200 gets the start of the 300 and leaves a hole of 100 behind it. A used-up hole is
// overwritten by the last one, so the order of holes is not kept.
bool CashDiskTakeHole(TDiskState& state, int32_t size, int64_t& offset) {
  int best = -1;
  for (size_t i = 0; i < state.holes.size(); ++i)
    if (state.holes[i].cap >= size && (best < 0 || state.holes[i].cap < state.holes[static_cast<size_t>(best)].cap))
      best = static_cast<int>(i);
  if (best < 0) return false;
  TCashDiskHole& h = state.holes[static_cast<size_t>(best)];
  offset = h.off;
  state.garbage -= size;
  if (h.cap > size) {
    h.off += size;
    h.cap -= size;
  } else {
    h = state.holes.back();
    state.holes.pop_back();
  }
  return true;
}

void CashDiskRecount(TDiskState& state) {
  state.live = 0;
  for (const TSlotMem& s : state.slots)
    if (s.occupied == 1) state.live += s.blobSize;
  state.garbage = state.extraGarbage;
  for (const TCashDiskHole& h : state.holes) state.garbage += h.cap;
}

// A nonzero sn decides alone, and id is then ignored even if no slot has that sn. With both 0
// nothing matches. Among duplicates the lowest slot wins.
int CashDiskFindSlot(const TDiskState& state, uint64_t sn, int32_t id) {
  for (size_t i = 0; i < state.slots.size(); ++i) {
    const TSlotMem& s = state.slots[i];
    if (s.occupied != 1) continue;
    if (sn != 0 ? s.sn == sn : (id != 0 && s.id == id)) return static_cast<int>(i);
  }
  return -1;
}

// The index grows only when no slot is free. A free slot is returned unmarked, so a second call
// gives the same one until the caller sets occupied. Appending may move the vector, so references
// into state.slots must not be kept across this call.
int CashDiskFreeSlot(TDiskState& state) {
  for (size_t i = 0; i < state.slots.size(); ++i)
    if (state.slots[i].occupied == 0) return static_cast<int>(i);
  state.slots.emplace_back();
  return static_cast<int>(state.slots.size() - 1);
}

namespace {

std::mutex g_observerLock;
std::atomic<bool> g_hasObserver{false};
TCashDiskOpenObserver g_observer;

void ObserveOpen(const std::string& dataPath, int slot, int64_t offset) {
  if (!g_hasObserver.load(std::memory_order_acquire)) return;
  TCashDiskOpenObserver observer;
  {
    std::lock_guard<std::mutex> g(g_observerLock);
    observer = g_observer;
  }
  if (observer) observer(dataPath, slot, offset);
}

// Blobs at most kSpanGap apart are read with one read of up to kSpanBytes (or one blob).
constexpr int64_t kSpanGap = 4096;
constexpr int64_t kSpanBytes = 64 * 1024;
// Work of opening a row, in bytes of sealed data: a fixed cost per row plus its size. A store
// is split into parts of at least kPartWork, each opened on its own thread.
constexpr int64_t kRowWork = 1024;
constexpr int64_t kPartWork = 256 * 1024;
constexpr size_t kMaxParts = 8;

// Opening the occupied slots `slots` (index order) of a state: part by part, each with its
// own file, cipher context and buffers.
struct TOpenRun {
  const std::string& dataPath;
  const TDiskState& state;
  const std::string& key;
  const std::vector<int>& slots;
  std::vector<TCashDiskOutRow>* rows;  // rows[k] for slots[k]; null: verify only
  TDiskState* nodesFrom;               // the same state when its nodes may move into the rows
  // One char per row, because threads may write neighbouring chars at the same time but not the
  // packed bits of a vector<bool>.
  std::vector<char> failed;            // per k

  const TSlotMem& slotAt(size_t k) const { return state.slots[static_cast<size_t>(slots[k])]; }

  // Opens slots[first] up to, but not including, slots[last]. It writes only the failed and rows
  // entries of that range and moves only its nodes, so parts need no lock among themselves. A blob
  // that fails marks its own row and the rest are still opened.
  void openPart(size_t first, size_t last) {
    auto file = D05Ops().openRead(dataPath);
    const int64_t length = file->length();
    TCashDiskRowOpener opener(key);
    std::vector<size_t> order;
    for (size_t k = first; k < last; ++k) {
      const TSlotMem& s = slotAt(k);
      if (s.bad || s.blobSize < 0 || length < s.blobOffset + s.blobSize)
        failed[k] = 1;
      else
        order.push_back(k);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return slotAt(a).blobOffset < slotAt(b).blobOffset; });
    std::string span;
    // Each pass joins nearby blobs into one read. Blobs of 1000 bytes at 10000 and 12000 are read
    // as 10000 to 13000; one at 20000 lies beyond 13000 + 4096 and starts the next read. The first
    // blob is taken whatever its size, so one above 64 KiB is read alone.
    for (size_t a = 0; a < order.size();) {
      const int64_t begin = slotAt(order[a]).blobOffset;
      int64_t end = begin + slotAt(order[a]).blobSize;
      size_t b = a + 1;
      for (; b < order.size(); ++b) {
        const TSlotMem& s = slotAt(order[b]);
        const int64_t e = std::max(end, s.blobOffset + s.blobSize);
        if (s.blobOffset > end + kSpanGap || e - begin > kSpanBytes) break;
        end = e;
      }
      if (span.size() < static_cast<size_t>(end - begin)) span.resize(static_cast<size_t>(end - begin));
      const size_t got = file->readAt(begin, span.data(), static_cast<size_t>(end - begin));
      for (; a < b; ++a) {
        const size_t k = order[a];
        const TSlotMem& s = slotAt(k);
        const size_t at = static_cast<size_t>(s.blobOffset - begin);
        if (at + static_cast<size_t>(s.blobSize) > got) {
          failed[k] = 1;
          continue;
        }
        ObserveOpen(dataPath, slots[k], s.blobOffset);
        // The store's identity, the slot number, id and sn are passed as additional data for
        // opening the blob, so they have to be the values it was sealed with.
        const std::string aad = CashDiskRowAad(state.shop, state.year, state.scene, slots[k], s.id, s.sn);
        TCashDiskOutRow* row = rows ? &(*rows)[k] : nullptr;
        if (!opener.open(aad, span.data() + at, static_cast<size_t>(s.blobSize), row ? &row->plain : nullptr)) {
          failed[k] = 1;
        } else if (row) {
          row->id = s.id;
          row->sn = s.sn;
          if (nodesFrom)
            row->node = std::move(nodesFrom->slots[static_cast<size_t>(slots[k])].node);
          else
            row->node = s.node;
        }
      }
    }
  }

  // Splits the slots into parts of about equal work, one per available core at most.
  std::vector<size_t> partBounds() const {
    // For 1000 rows with blobs of 1024 bytes, each row weighs 2048 and the total is 2048000.
    // Divided by 256 KiB that allows 7 parts, or 4 on 4 cores, which gives the bounds 0, 250, 500,
    // 750 and 1000.
    int64_t total = 0;
    for (size_t k = 0; k < slots.size(); ++k) total += kRowWork + slotAt(k).blobSize;
    const size_t parts =
        std::max<size_t>(1, std::min<size_t>({static_cast<size_t>(total / kPartWork), CashDiskAvailableCores(), kMaxParts}));
    std::vector<size_t> bounds{0};
    int64_t done = 0;
    // A bound is set when the work done reaches its share of the total, compared by multiplying to
    // avoid rounding. Stopping before the last row keeps the last part from being empty. Without
    // any slots the bounds are 0 and 0, one part with no rows.
    for (size_t k = 0; k + 1 < slots.size() && bounds.size() < parts; ++k) {
      done += kRowWork + slotAt(k).blobSize;
      if (done * static_cast<int64_t>(parts) >= total * static_cast<int64_t>(bounds.size())) bounds.push_back(k + 1);
    }
    bounds.push_back(slots.size());
    return bounds;
  }

  // Runs every part; an error raised in a part is raised here (the first part's first).
  void run() {
    failed.assign(slots.size(), 0);
    if (rows) rows->assign(slots.size(), TCashDiskOutRow());
    const std::vector<size_t> bounds = partBounds();
    const size_t parts = bounds.size() - 1;
    std::vector<std::exception_ptr> errors(parts);
    // A part must not throw into CashDiskRunParts, so its error is kept in an entry of its own and
    // raised only after all parts have ended and no longer use these locals.
    CashDiskRunParts(parts, [&](size_t p) {
      try {
        openPart(bounds[p], bounds[p + 1]);
      } catch (...) {
        errors[p] = std::current_exception();
      }
    });
    for (const std::exception_ptr& e : errors)
      if (e) std::rethrow_exception(e);
  }
};

// Opens every occupied slot not skipped; the message names the failed ones in index order.
bool OpenSlots(const std::string& dataPath, const TDiskState& state, const std::string& key,
               const std::vector<bool>* skip, std::vector<TCashDiskOutRow>* rows, std::string& message,
               TDiskState* nodesFrom = nullptr) {
  message.clear();
  std::vector<int> slots;
  for (size_t i = 0; i < state.slots.size(); ++i)
    if (state.slots[i].occupied == 1 && !(skip && i < skip->size() && (*skip)[i])) slots.push_back(static_cast<int>(i));
  TOpenRun run{dataPath, state, key, slots, rows, nodesFrom, {}};
  run.run();
  for (size_t k = 0; k < slots.size(); ++k) {
    if (!run.failed[k]) continue;
    if (!message.empty()) message += "; ";
    message += "CORRUPT: slot=" + std::to_string(slots[k]) + " id=" + std::to_string(run.slotAt(k).id);
  }
  if (message.empty()) return true;
  CashDiskTrace(message + " " + dataPath);
  // One failed row withdraws them all, so callers do not see a partial store. Nodes already moved
  // out through nodesFrom are not put back into the state.
  if (rows) rows->clear();
  return false;
}

}  // namespace

void CashDiskSetOpenObserverForTest(TCashDiskOpenObserver observer) {
  std::lock_guard<std::mutex> g(g_observerLock);
  g_observer = std::move(observer);
  // Stored while the lock is held, so two setters cannot leave the flag and the observer in
  // disagreement. An empty function stores false.
  g_hasObserver.store(static_cast<bool>(g_observer), std::memory_order_release);
}

// Reads one blob only, so damage to other rows does not matter here. plain is cleared first and
// stays empty when the slot or the read is refused.
bool CashDiskOpenSlot(const std::string& dataPath, const TDiskState& state, int slot, const std::string& key,
                      std::string& plain) {
  plain.clear();
  if (slot < 0 || static_cast<size_t>(slot) >= state.slots.size() || state.slots[static_cast<size_t>(slot)].occupied != 1)
    return false;
  const TSlotMem& s = state.slots[static_cast<size_t>(slot)];
  auto file = D05Ops().openRead(dataPath);
  if (s.blobSize < 0 || file->length() < s.blobOffset + s.blobSize) return false;
  std::string blob(static_cast<size_t>(s.blobSize), '\0');
  if (file->readAt(s.blobOffset, blob.data(), blob.size()) != blob.size()) return false;
  ObserveOpen(dataPath, slot, s.blobOffset);
  return CashDiskOpenRow(key, CashDiskRowAad(state.shop, state.year, state.scene, slot, s.id, s.sn), blob, plain);
}

bool CashDiskOpenAll(const std::string& dataPath, const TDiskState& state, const std::string& key,
                     std::vector<TCashDiskOutRow>& rows, std::string& message) {
  return OpenSlots(dataPath, state, key, nullptr, &rows, message);
}

bool CashDiskVerifyAll(const std::string& dataPath, const TDiskState& state, const std::string& key,
                       const std::vector<bool>* skip, std::string& message) {
  return OpenSlots(dataPath, state, key, skip, nullptr, message);
}

TD05PairChecker PairChecker(const std::string& key, int32_t shop, uint16_t year, uint16_t scene, int32_t nodeBytes,
                            bool checkIdentity) {
  // Captures by value because the checker may outlive the arguments. The index path must be passed
  // on: from s.cdd.new LoadState would derive s.cdd.cdi, while the index of that pair is
  // s.cdi.new.
  return [=](const std::string& dataPath, const std::string& indexPath) {
    try {
      TDiskState state;
      if (!LoadState(dataPath, nodeBytes, shop, year, scene, checkIdentity, state, indexPath, false).ok) return false;
      std::string message;
      return CashDiskVerifyAll(dataPath, state, key, nullptr, message);
    } catch (const std::exception&) {
      return false;
    }
  };
}

TD05Result CashDiskRecover(const std::string& dataPath, const std::string& key, int32_t shop, uint16_t year,
                           uint16_t scene, int32_t nodeBytes, bool checkIdentity) {
  return D05Recover(dataPath, PairChecker(key, shop, year, scene, nodeBytes, checkIdentity));
}

namespace {

// Key, recovery and index of a load; false with the result's message and kind set.
template <class TResult>
bool OpenStore(const std::string& dataPath, int32_t shop, uint16_t year, uint16_t scene, int32_t nodeBytes,
               std::string& key, TDiskState& state, TResult& r) {
  // The key comes first because recovery opens rows to judge a pair, and recovery precedes
  // LoadState because it may replace both files. The caller must already hold the store's lock.
  TCashDiskKey k = CashDiskEnsureKey(dataPath, false, false);
  if (!k.ok) {
    r.message = k.message;
    r.kind = k.kind;
    // A missing key beside existing store files is not an absent store: its rows are there but
    // cannot be opened.
    if (k.kind == TCashDiskOutcome::absent && !CashDiskStoreFiles(dataPath).empty()) r.kind = TCashDiskOutcome::unreadable;
    return false;
  }
  key = k.key;
  TD05Result rec = CashDiskRecover(dataPath, key, shop, year, scene, nodeBytes, true);
  if (!rec.ok) {
    r.message = rec.message;
    r.kind = TCashDiskOutcome::recoveryRequired;
    return false;
  }
  TCashDiskLoadStateResult ls = LoadState(dataPath, nodeBytes, shop, year, scene, true, state);
  if (!ls.ok) {
    r.message = ls.message;
    r.kind = ls.kind;
    return false;
  }
  return true;
}

}  // namespace

TCashDiskLoadResult CashDiskLoadAll(const std::string& dataPath, int32_t shop, uint16_t year, uint16_t scene,
                                    int32_t nodeBytes) {
  TCashDiskLoadResult r;
  try {
    // Taken before the key and the recovery, so other lock holders cannot change the files between
    // the steps. An exception from taking it also ends in the catch below.
    TD05ScopedLock lock(dataPath);
    std::string key;
    TDiskState state;
    if (!OpenStore(dataPath, shop, year, scene, nodeBytes, key, state, r)) return r;
    // The state ends here: its nodes move into the rows.
    if (!OpenSlots(dataPath, state, key, nullptr, &r.rows, r.message, &state)) {
      r.kind = TCashDiskOutcome::unreadable;
      return r;
    }
    r.updatedKey = state.updatedKey;
    r.ok = true;
    r.kind = TCashDiskOutcome::ok;
  } catch (const std::exception& e) {
    r = TCashDiskLoadResult();
    r.message = std::string("LOAD_FAILED: ") + e.what();
    r.kind = TCashDiskOutcome::passing;
  }
  return r;
}

TCashDiskRowResult CashDiskLoadRow(const std::string& dataPath, int32_t shop, uint16_t year, uint16_t scene,
                                   int32_t id, uint64_t sn, int32_t nodeBytes) {
  TCashDiskRowResult r;
  try {
    TD05ScopedLock lock(dataPath);
    std::string key;
    TDiskState state;
    if (!OpenStore(dataPath, shop, year, scene, nodeBytes, key, state, r)) return r;
    int slot = CashDiskFindSlot(state, sn, id);
    if (slot < 0) {
      r.message = "D05 row missing";
      r.kind = TCashDiskOutcome::rowMissing;
      return r;
    }
    // The row is opened with the id and sn stored in its slot, so a lookup by sn works even when
    // the id argument differs.
    if (!CashDiskOpenSlot(dataPath, state, slot, key, r.plain)) {
      r.message = "CORRUPT: row id=" + std::to_string(id);
      r.kind = TCashDiskOutcome::unreadable;
      return r;
    }
    r.node = state.slots[static_cast<size_t>(slot)].node;
    r.ok = true;
  } catch (const std::exception& e) {
    r = TCashDiskRowResult();
    r.message = std::string("LOAD_FAILED: ") + e.what();
    r.kind = TCashDiskOutcome::passing;
  }
  return r;
}
