/*
 * Saves a batch as the store's complete new content and compacts the pair when too much space is
 * wasted. CashDiskSave checks the batch, takes the store lock, finishes any recovery, loads and
 * opens the live rows, then lets PlaceRows edit a work state in memory. Blobs are written and
 * flushed first, then a candidate index is written, checked and renamed over the live one. That
 * rename is the commit: a failure before it rejects the save, a later one is reported as a message
 * on a successful save.
 */
#include "cache/disk/disk_save.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "cache/disk/disk_key.h"
#include "cache/disk/disk_read.h"
#include "cache/disk/disk_replace.h"

namespace {

// A failure of the save before it is published; the message is "SAVE_REJECTED: " + text.
TCashDiskError Rejected(const std::string& text) { return TCashDiskError(TCashDiskOutcome::rejected, text); }

// The message is passed on unchanged, so callers supply any prefix themselves.
TCashDiskSaveResult Answer(std::string message, TCashDiskOutcome kind) { return {false, std::move(message), kind}; }

// One per batch row, at the row's batch position. An empty sealed means the row writes nothing
// because it is deleted or unchanged.
struct TPlace {
  std::string sealed;
  int64_t offset = 0;
};

// Space given up by a replaced or removed blob, measured by its capacity rather than its size.
struct TDiskSaveRange {
  int64_t off;
  int64_t cap;
};

// Runs before the lock is taken. A duplicate ends the check and comes back as a finished message,
// while other faults throw. Zero means the row lacks that id or sn, so zeros never clash: (id 5,
// sn 0) then (id 5, sn 7) reports a duplicate id at row 1. Rows to delete take part in the
// duplicate check too.
void CheckBatch(int32_t nodeBytes, const std::vector<TCashDiskInRow>& batch, std::string& duplicate) {
  if (nodeBytes < kCashDiskMinNodeBytes || nodeBytes > kCashDiskMaxNodeBytes || batch.size() > 1000000)
    throw Rejected("D05 invalid batch/node size");
  std::unordered_set<int32_t> ids;
  std::unordered_set<uint64_t> sns;
  ids.reserve(batch.size());
  sns.reserve(batch.size());
  for (size_t i = 0; i < batch.size(); ++i) {
    const TCashDiskInRow& r = batch[i];
    if (r.id == 0 && r.sn == 0) throw Rejected("D05 missing row identity row=" + std::to_string(i));
    if (r.id != 0 && !ids.insert(r.id).second) {
      duplicate = "SAVE_REJECTED: D05 duplicate id=" + std::to_string(r.id) + " sn=" + std::to_string(r.sn) +
                  " row=" + std::to_string(i);
      return;
    }
    if (r.sn != 0 && !sns.insert(r.sn).second) {
      duplicate = "SAVE_REJECTED: D05 duplicate sn=" + std::to_string(r.sn) + " id=" + std::to_string(r.id) +
                  " row=" + std::to_string(i);
      return;
    }
    // The plain limit holds for every kept row, but the node length only for rows that bring their
    // own blob; a node obtained from the provider is checked in PlaceRows.
    if (r.keep && (static_cast<int64_t>(r.plain.size()) > kCashDiskMaxPlain ||
                   (r.writeBlob && static_cast<int64_t>(r.node.size()) != nodeBytes)))
      throw Rejected("D05 invalid row length id=" + std::to_string(r.id));
    if (!r.keep && (r.writeBlob || !r.plain.empty())) throw Rejected("D05 invalid delete row=" + std::to_string(i));
  }
}

// CashDiskFindSlot over the work state while the rows are placed, by maps from sn and id to
// their occupied slot. Kept in step with each slot the placing changes (drop before, add after).
// Should two occupied slots share an sn or an id, it searches the state as CashDiskFindSlot does.
class TSlotFinder {
 public:
  explicit TSlotFinder(const TDiskState& state) : state_(state) {
    bySn_.reserve(state.slots.size());
    byId_.reserve(state.slots.size());
    for (size_t i = 0; i < state.slots.size(); ++i) add(static_cast<int>(i));
  }
  // A nonzero sn decides alone: if it is not found, the id is not tried and the row counts as new.
  int find(uint64_t sn, int32_t id) const {
    if (linear_) return CashDiskFindSlot(state_, sn, id);
    if (sn != 0) {
      auto it = bySn_.find(sn);
      return it == bySn_.end() ? -1 : it->second;
    }
    if (id != 0) {
      auto it = byId_.find(id);
      return it == byId_.end() ? -1 : it->second;
    }
    return -1;
  }
  // Must run while the slot still holds its old sn and id, since those are the map keys to remove.
  // The index comparison leaves an entry alone if it belongs to another slot.
  void drop(int i) {
    const TSlotMem& s = state_.slots[static_cast<size_t>(i)];
    if (linear_ || s.occupied != 1) return;
    if (auto it = bySn_.find(s.sn); it != bySn_.end() && it->second == i) bySn_.erase(it);
    if (auto it = byId_.find(s.id); it != byId_.end() && it->second == i) byId_.erase(it);
  }
  void add(int i) {
    const TSlotMem& s = state_.slots[static_cast<size_t>(i)];
    if (linear_ || s.occupied != 1) return;
    // A failed emplace means another occupied slot has the same sn or id. The maps may then be
    // half updated, so linear_ stays set and they are not consulted again.
    if ((s.sn != 0 && !bySn_.emplace(s.sn, i).second) || (s.id != 0 && !byId_.emplace(s.id, i).second)) linear_ = true;
  }

 private:
  const TDiskState& state_;
  std::unordered_map<uint64_t, int> bySn_;
  std::unordered_map<int32_t, int> byId_;
  bool linear_ = false;
};

// Places every kept row of the batch in the work state; returns the blobs to write and the
// ranges that become free once the new index is live.
void PlaceRows(TDiskState& work, const std::string& key, const std::vector<TCashDiskInRow>& batch,
               const TCashDiskRowProvider& provider, std::vector<TPlace>& places, std::vector<TDiskSaveRange>& freed) {
  // Slots still unmarked after the loop are released, which is how both deleted rows and rows the
  // batch leaves out disappear.
  std::vector<bool> kept(work.slots.size(), false);
  places.assign(batch.size(), TPlace());
  TSlotFinder finder(work);
  // No slot is freed while rows are placed, so the first free slot only moves forward.
  size_t firstFree = 0;
  std::string providedNode, providedPlain;
  for (size_t i = 0; i < batch.size(); ++i) {
    const TCashDiskInRow& row = batch[i];
    if (!row.keep) continue;
    int s = finder.find(row.sn, row.id);
    const std::string* node = &row.node;
    const std::string* plain = &row.plain;
    if (!row.writeBlob) {
      if (s >= 0) {
        const TSlotMem& slot = work.slots[static_cast<size_t>(s)];
        // Both id and sn must match, not just the one that found the slot: a row (id 5, sn 0) is
        // refused against a slot holding (id 5, sn 9). On a match the stored node and blob stay as
        // they are, and the row's own bytes are ignored.
        if (slot.id != row.id || slot.sn != row.sn)
          throw Rejected("D05 unchanged row identity changed id=" + std::to_string(row.id));
        kept[static_cast<size_t>(s)] = true;
        continue;
      }
      if (!provider) throw Rejected("D05 unchanged row missing id=" + std::to_string(row.id));
      // The buffers are shared by all rows, so they are emptied to keep one row's bytes from
      // reaching the next.
      providedNode.clear();
      providedPlain.clear();
      provider(i, providedNode, providedPlain);
      if (static_cast<int64_t>(providedNode.size()) != work.nodeBytes ||
          static_cast<int64_t>(providedPlain.size()) > kCashDiskMaxPlain)
        throw Rejected("D05 invalid missing row length id=" + std::to_string(row.id));
      node = &providedNode;
      plain = &providedPlain;
    }
    if (s < 0) {
      while (firstFree < work.slots.size() && work.slots[firstFree].occupied != 0) ++firstFree;
      // With three slots all occupied, firstFree is 3 and the new slot gets index 3. Growing may
      // move the slots, so the slot reference used below is taken only afterwards.
      if (firstFree == work.slots.size()) work.slots.emplace_back();
      s = static_cast<int>(firstFree);
      if (kept.size() < work.slots.size()) kept.resize(work.slots.size(), false);
    }
    TPlace& place = places[i];
    // The slot number goes into the additional data, so the slot has to be settled before sealing,
    // and a blob cannot later move to another slot without being sealed again.
    if (!CashDiskSealRow(key, CashDiskRowAad(work.shop, work.year, work.scene, s, row.id, row.sn), *plain, place.sealed))
      throw TCashDiskError(TCashDiskOutcome::passing, "D05 seal failed id=" + std::to_string(row.id));
    const int64_t len = static_cast<int64_t>(place.sealed.size());
    if (len <= 32 || len > kCashDiskMaxSealed) throw TCashDiskError(TCashDiskOutcome::passing, "D05 invalid sealed length");
    TSlotMem& slot = work.slots[static_cast<size_t>(s)];
    // The old range is only noted here, not offered as a hole, because the live index still points
    // to it until the new one is published.
    if (slot.occupied == 1) freed.push_back({slot.blobOffset, slot.blobCapacity});
    // Without a fitting hole the blob goes at the end: with dataSize 1000 and len 80 it gets
    // offset 1000 and dataSize becomes 1080.
    if (!CashDiskTakeHole(work, static_cast<int32_t>(len), place.offset)) {
      if (work.dataSize > INT64_MAX - len) throw TCashDiskError(TCashDiskOutcome::passing, "D05 data offset overflow");
      place.offset = work.dataSize;
      work.dataSize += len;
    }
    finder.drop(s);
    slot.occupied = 1;
    slot.bad = false;
    slot.blobOffset = place.offset;
    slot.blobSize = slot.blobCapacity = static_cast<int32_t>(len);
    slot.id = row.id;
    slot.sn = row.sn;
    slot.node = *node;
    finder.add(s);
    kept[static_cast<size_t>(s)] = true;
    // Stops at the largest 32-bit signed value instead of overflowing.
    if (work.updateCount != 2147483647) ++work.updateCount;
  }
  for (size_t s = 0; s < work.slots.size(); ++s) {
    if (kept[s]) continue;
    TSlotMem& slot = work.slots[s];
    if (slot.occupied == 1) freed.push_back({slot.blobOffset, slot.blobCapacity});
    slot.occupied = 0;
    slot.blobOffset = 0;
    slot.blobCapacity = slot.blobSize = 0;
    slot.node.clear();
  }
}

// Where each occupied slot's blob lies and whose it is; size 0 for a free slot.
struct TBlobKey {
  int64_t offset = 0;
  int32_t size = 0;
  int32_t id = 0;
  uint64_t sn = 0;
};

// Taken once the live rows have been opened and before the state is changed, so the keys describe
// exactly the blobs that authenticated.
std::vector<TBlobKey> BlobKeys(const TDiskState& state) {
  std::vector<TBlobKey> keys(state.slots.size());
  for (size_t i = 0; i < state.slots.size(); ++i) {
    const TSlotMem& s = state.slots[i];
    if (s.occupied == 1) keys[i] = {s.blobOffset, s.blobSize, s.id, s.sn};
  }
  return keys;
}

// The pair check of a candidate index. A slot that still names a blob opened when the store
// was opened (same slot, place, size, id and sn) is not opened again: the save writes only
// into free space and the store lock keeps every other writer out, so those bytes and their
// additional data are the ones that authenticated. Every other row is opened.
bool CandidateValid(const std::string& key, int32_t shop, uint16_t year, uint16_t scene, int32_t nodeBytes,
                    const std::string& dataPath, const std::string& indexPath, const std::vector<TBlobKey>& opened) {
  try {
    TDiskState candidate;
    if (!LoadState(dataPath, nodeBytes, shop, year, scene, true, candidate, indexPath, false).ok) return false;
    std::vector<bool> skip(candidate.slots.size(), false);
    // Slots beyond the opened list keep skip false and are opened. For a new store that list is
    // empty, so every row is opened.
    for (size_t i = 0; i < candidate.slots.size() && i < opened.size(); ++i) {
      const TSlotMem& s = candidate.slots[i];
      const TBlobKey& o = opened[i];
      skip[i] = o.size > 0 && s.occupied == 1 && s.blobOffset == o.offset && s.blobSize == o.size && s.id == o.id &&
                s.sn == o.sn;
    }
    std::string message;
    return CashDiskVerifyAll(dataPath, candidate, key, &skip, message);
  } catch (const std::exception&) {
    // An exception while loading or opening counts as an invalid candidate, which the save turns
    // into a failure before publishing.
    return false;
  }
}

TD05Result Compact(const std::string& dataPath, const std::string& key, TDiskState& state, bool rowsOpened);

}  // namespace

bool CashDiskNeedsCompact(const TDiskState& state) {
  // Doubling garbage compares it with half of live without dividing: with live 1000, garbage 500
  // is not enough but 501 is. Garbage above 8388608 or a full hole list is enough by itself.
  return (state.garbage > 0 && 2 * state.garbage > state.live) || state.garbage > 8388608 ||
         state.holes.size() >= kCashDiskMaxHoles;
}

TD05Result CashDiskCompact(const std::string& dataPath, const std::string& key, TDiskState& state) {
  return Compact(dataPath, key, state, false);
}

namespace {

// rowsOpened: every row of the state was opened under the lock this call runs in.
TD05Result Compact(const std::string& dataPath, const std::string& key, TDiskState& state, bool rowsOpened) {
  std::string message;
  if (!rowsOpened && !CashDiskVerifyAll(dataPath, state, key, nullptr, message)) return {false, message};
  // Work goes on in a copy; the caller's state is replaced only after the new pair has been put in
  // place and read back.
  TDiskState next = state;
  if (state.generation == 4294967295u) throw std::runtime_error("D05 layout generation exhausted");
  next.generation = state.generation + 1;
  const std::string I = CashDiskIndexPath(dataPath);
  {
    // This inner block ends the use of both files before D05Compact replaces them.
    auto in = D05Ops().openRead(dataPath);
    D05FaultPoint("create", dataPath);
    auto out = D05CreateFile(dataPath + ".new");
    CashDiskWriteDataHeader(*out, next.generation);
    int64_t position = kCashDiskDataHeaderSize;
    std::string blob;
    // Slots keep their numbers, so the sealed bytes can be copied without opening them. Blobs are
    // packed in slot order: sizes 100 and 40 land at the header size and 100 past it, and dataSize
    // ends 140 past it.
    for (TSlotMem& s : next.slots) {
      if (s.occupied != 1) continue;
      blob.assign(static_cast<size_t>(s.blobSize), '\0');
      if (in->readAt(s.blobOffset, blob.data(), blob.size()) != blob.size())
        throw TD05IoError("D05 short read " + dataPath);
      D05WriteAll(*out, position, blob.data(), blob.size());
      // Changed only after the read above, which needs the offset in the old file.
      s.blobOffset = position;
      s.blobCapacity = s.blobSize;
      position += s.blobSize;
    }
    next.dataSize = position;
    next.holes.clear();
    next.garbage = next.extraGarbage = 0;
    next.updateCount = 0;
    CashDiskRecount(next);
    D05FlushFile(*out);
  }
  CashDiskWriteIndex(I + ".new", next);
  TD05Result r = D05Compact(dataPath, state.shop, state.year, state.scene, state.generation, next.generation,
                            PairChecker(key, state.shop, state.year, state.scene, state.nodeBytes, true));
  if (!r.ok) return r;
  if (!r.message.empty()) CashDiskTrace(r.message);
  // Cleared after tracing, so a message on a successful result means only that the journal is
  // still there.
  r.message.clear();
  TDiskState reread;
  TCashDiskLoadStateResult ls =
      LoadState(dataPath, state.nodeBytes, state.shop, state.year, state.scene, true, reread);
  if (!ls.ok) return {false, ls.message};
  state = std::move(reread);
  if (D05Ops().exists(D05JournalPath(dataPath))) r.message = "COMMITTED_CLEANUP_PENDING: compact journal retained";
  return r;
}

}  // namespace

TCashDiskSaveResult CashDiskSave(const std::string& dataPath, int32_t shop, uint16_t year, uint16_t scene,
                                 uint64_t updatedKey, int32_t nodeBytes, const std::vector<TCashDiskInRow>& batch,
                                 const TCashDiskRowProvider& provider) {
  // Tells the catch block on which side of the commit an exception was raised.
  bool published = false;
  try {
    std::string duplicate;
    CheckBatch(nodeBytes, batch, duplicate);
    if (!duplicate.empty()) return Answer(duplicate, TCashDiskOutcome::rejected);

    TD05ScopedLock lock(dataPath);
    TCashDiskKey k = CashDiskEnsureKey(dataPath, true);
    if (!k.ok) return Answer(k.message, k.kind);
    // Recovery comes before any look at the index, since an interrupted compaction may have left
    // the pair half replaced. A journal that remains even after success stops the save.
    TD05Result rec = CashDiskRecover(dataPath, k.key, shop, year, scene, nodeBytes, true);
    if (!rec.ok) return Answer(rec.message, TCashDiskOutcome::recoveryRequired);
    if (D05Ops().exists(D05JournalPath(dataPath)))
      throw TCashDiskError(TCashDiskOutcome::recoveryRequired, "RECOVERY_REQUIRED: cleanup must finish before saving");

    const std::string I = CashDiskIndexPath(dataPath);
    const bool indexExisted = D05Ops().exists(I);
    TDiskState live;
    std::vector<TBlobKey> opened;
    if (!indexExisted) {
      // A data file without an index is refused rather than overwritten, as its blobs may be all
      // that is left of a store.
      if (D05Ops().exists(dataPath))
        throw TCashDiskError(TCashDiskOutcome::unreadable, "RECOVERY_REQUIRED: cdd without committed index preserved");
      live.shop = shop;
      live.year = year;
      live.scene = scene;
      live.generation = 1;
      live.nodeBytes = nodeBytes;
      live.dataSize = kCashDiskDataHeaderSize;
      live.keyWrap = k.keyWrap;
    } else {
      TCashDiskLoadStateResult ls = LoadState(dataPath, nodeBytes, shop, year, scene, true, live);
      if (!ls.ok) return Answer(ls.message, ls.kind);
      std::string message;
      if (!CashDiskVerifyAll(dataPath, live, k.key, nullptr, message)) return Answer(message, TCashDiskOutcome::unreadable);
      // An equal key is accepted: with 70 stored, 70 passes and 69 is rejected.
      if (updatedKey < live.updatedKey) throw Rejected("D05 watermark regression");
      CashDiskComputeHoles(dataPath, live);
      opened = BlobKeys(live);
    }

    TDiskState work = std::move(live);
    std::vector<TPlace> places;
    std::vector<TDiskSaveRange> freed;
    PlaceRows(work, k.key, batch, provider, places, freed);
    const bool anyBlob = std::any_of(places.begin(), places.end(), [](const TPlace& p) { return !p.sealed.empty(); });

    D05FaultPoint("save-validated", dataPath);
    D05ForceFolder(D05FolderOf(dataPath));
    D05FaultPoint("create", dataPath);
    // A save that writes no blob leaves the data file alone: nothing of it needs flushing.
    if (!indexExisted || anyBlob) {
      std::unique_ptr<TD05File> data;
      if (indexExisted) {
        data = D05Ops().openReadWrite(dataPath);
      } else {
        data = D05CreateFile(dataPath);
        CashDiskWriteDataHeader(*data, work.generation);
      }
      // These offsets lie in holes or past the old end, so the live index stays usable if writing
      // stops partway.
      for (const TPlace& p : places)
        if (!p.sealed.empty()) D05WriteAll(*data, p.offset, p.sealed.data(), p.sealed.size());
      // The blobs must be durable before an index that names them is published.
      D05FlushFile(*data);
    }
    // The index about to be published relies on the new data file's directory entry.
    if (!indexExisted) D05Ops().syncFolder(D05FolderOf(dataPath));
    // Only now do the released ranges become holes, for later saves to fill; added before placing,
    // they could have received new blobs over data the live index still uses.
    for (const TDiskSaveRange& r : freed) CashDiskAddHole(work, r.off, r.cap);
    CashDiskRecount(work);
    work.updatedKey = updatedKey;
    if (!CashDiskWriteIndex(I + ".tmp", work)) throw std::runtime_error("D05 index write failed");
    if (!CandidateValid(k.key, shop, year, scene, nodeBytes, dataPath, I + ".tmp", opened))
      throw std::runtime_error("D05 candidate validation failed");
    D05FaultPoint("save-before-publish", dataPath);
    // Until this rename the live index is untouched, and an earlier failure leaves the old store
    // in force.
    D05ReplaceFile(I + ".tmp", I);
    published = true;
    TCashDiskSaveResult result{true, "", TCashDiskOutcome::ok};
    D05FaultPoint("save-published", dataPath);
    if (CashDiskNeedsCompact(work)) {
      // Passes true because this save has already opened the rows under the same lock, either from
      // the live store or from the candidate. A failed compaction does not undo the save; it only
      // fills the message.
      TD05Result c = Compact(dataPath, k.key, work, true);
      if (c.ok) {
        if (!c.message.empty()) result.message = c.message;
      } else {
        result.message = "COMMITTED_CLEANUP_PENDING: " + c.message;
      }
    }
    return result;
  } catch (const std::exception& e) {
    if (published) return {true, std::string("COMMITTED_CLEANUP_PENDING: ") + e.what(), TCashDiskOutcome::ok};
    // Errors without a kind of their own are reported as passing.
    const auto* known = dynamic_cast<const TCashDiskError*>(&e);
    return Answer(std::string("SAVE_REJECTED: ") + e.what(), known ? known->kind() : TCashDiskOutcome::passing);
  }
}
