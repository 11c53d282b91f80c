#pragma once
// Saving a slot-file store from a batch that names every row to remain, and compacting it.
// New blobs go only into free space of the live layout or past its end; the new index
// replaces the old with one durable rename, so a crash leaves the old store or the new one.
#include <functional>
#include <string>
#include <vector>

#include "cache/disk/disk_format.h"
#include "cache/disk/disk_replace.h"

// Gives the node and plain bytes of batch row `row` whose content the store lacks.
using TCashDiskRowProvider = std::function<void(size_t row, std::string& node, std::string& plain)>;

struct TCashDiskSaveResult {
  bool ok = false;  // the new index was put in place
  std::string message;
  TCashDiskOutcome kind = TCashDiskOutcome::ok;
};

// Holds the store's lock for the whole save, compaction included.
TCashDiskSaveResult CashDiskSave(const std::string& dataPath, int32_t shop, uint16_t year, uint16_t scene,
                                 uint64_t updatedKey, int32_t nodeBytes, const std::vector<TCashDiskInRow>& batch,
                                 const TCashDiskRowProvider& provider = nullptr);

bool CashDiskNeedsCompact(const TDiskState& state);

// Rewrites the pair without free space and puts it in place through the journalled
// replacement; the caller holds the lock. Raises "D05 layout generation exhausted" and
// input/output errors of writing the new pair.
TD05Result CashDiskCompact(const std::string& dataPath, const std::string& key, TDiskState& state);
