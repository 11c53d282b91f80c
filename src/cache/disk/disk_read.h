#pragma once
// Reading a slot-file store: the index into a TDiskState, free space of the data file, slot
// look-ups, opening rows, the pair checker of the replacement, and the load entry points.
// LoadState, the free-space routines, CashDiskOpenSlot, CashDiskOpenAll and the pair checker
// take no lock: the caller owns the state and holds the store's lock.
#include <functional>
#include <string>
#include <vector>

#include "cache/disk/disk_format.h"
#include "cache/disk/disk_replace.h"

struct TCashDiskLoadStateResult {
  bool ok = false;
  std::string message;
  // unreadable, or absent for "没有 cdi" when no file of the store's set exists.
  TCashDiskOutcome kind = TCashDiskOutcome::ok;
};

// Loads and checks the index (checks in a fixed order, the first failing one answers).
// withNodes false leaves every slot's node empty, for checks that need the layout alone.
TCashDiskLoadStateResult LoadState(const std::string& dataPath, int32_t nodeBytes, int32_t shop, uint16_t year,
                                   uint16_t scene, bool checkIdentity, TDiskState& state,
                                   const std::string& indexPath = "", bool withNodes = true);

// Rebuilds holes, garbage and live from the slots; raises "CORRUPT: committed ranges exceed dataSize".
void CashDiskComputeHoles(const std::string& dataPath, TDiskState& state);
void CashDiskAddHole(TDiskState& state, int64_t offset, int64_t length);
// Best fit; false when no hole is large enough.
bool CashDiskTakeHole(TDiskState& state, int32_t size, int64_t& offset);
void CashDiskRecount(TDiskState& state);
int CashDiskFindSlot(const TDiskState& state, uint64_t sn, int32_t id);
int CashDiskFreeSlot(TDiskState& state);

// False when the slot is not occupied, the blob lies past the file's end or does not open.
bool CashDiskOpenSlot(const std::string& dataPath, const TDiskState& state, int slot, const std::string& key,
                      std::string& plain);
// Every occupied slot must open; otherwise false with "CORRUPT: slot=i id=n" entries joined by "; ".
// A large store is opened on several threads; the rows and the message are those of opening
// the slots one by one in index order.
bool CashDiskOpenAll(const std::string& dataPath, const TDiskState& state, const std::string& key,
                     std::vector<TCashDiskOutRow>& rows, std::string& message);
// CashDiskOpenAll without handing the rows out. `skip` (may be null, else one flag per slot)
// marks slots whose blob was opened before under the same lock and is known untouched since.
bool CashDiskVerifyAll(const std::string& dataPath, const TDiskState& state, const std::string& key,
                       const std::vector<bool>* skip, std::string& message);

TD05PairChecker PairChecker(const std::string& key, int32_t shop, uint16_t year, uint16_t scene, int32_t nodeBytes,
                            bool checkIdentity);
TD05Result CashDiskRecover(const std::string& dataPath, const std::string& key, int32_t shop, uint16_t year,
                           uint16_t scene, int32_t nodeBytes, bool checkIdentity);

struct TCashDiskLoadResult {
  bool ok = false;
  std::string message;
  TCashDiskOutcome kind = TCashDiskOutcome::ok;
  uint64_t updatedKey = 0;
  std::vector<TCashDiskOutRow> rows;  // slot order
};

struct TCashDiskRowResult {
  bool ok = false;
  std::string message;
  TCashDiskOutcome kind = TCashDiskOutcome::ok;
  std::string plain;
  std::string node;
};

// Entry points: hold the store's lock for their whole run; a failed load changes no file
// (apart from finishing or rolling back an interrupted replacement).
TCashDiskLoadResult CashDiskLoadAll(const std::string& dataPath, int32_t shop, uint16_t year, uint16_t scene,
                                    int32_t nodeBytes);
// By sn when sn is not 0, else by id when id is not 0.
TCashDiskRowResult CashDiskLoadRow(const std::string& dataPath, int32_t shop, uint16_t year, uint16_t scene,
                                   int32_t id, uint64_t sn, int32_t nodeBytes);

// Test seam: called before each stored blob is decrypted, from whichever thread opens it;
// nullptr removes it.
using TCashDiskOpenObserver = std::function<void(const std::string& dataPath, int slot, int64_t blobOffset)>;
void CashDiskSetOpenObserverForTest(TCashDiskOpenObserver observer);

// Trace hook (set once before use by the data cache).
using TCashDiskTraceHook = std::function<void(const std::string& text)>;
void CashDiskSetTrace(TCashDiskTraceHook hook);
void CashDiskTrace(const std::string& text);
