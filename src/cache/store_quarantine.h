#pragma once
// Stores that do not read are moved aside, never deleted: the whole file set of a store goes
// into <folder>/quarantine/<UTC date-time with milliseconds>_<data file name>/ by rename on
// the same file system, and the newest kQuarantineKeepSets sets of each store are kept (the
// only deletion). Every file action goes through the disk store's file-ops layer.
#include <cstddef>
#include <string>

inline constexpr size_t kQuarantineKeepSets = 3;

// Moves every file of the store's set (CashDiskStoreFiles) under the store's lock. True when
// the set was moved or there was nothing to move; false, with the files left where they were
// and a log line, when a step failed. movedTo, when given, is set to the set's folder.
bool cashDiskQuarantineStore(const std::string& dataPath, std::string* movedTo = nullptr);

// Moves the folder's key file and every store set in the folder into one set named after the
// key file, under the key file's lock: every store there is sealed with that key. A fresh key
// is then made by the next save.
bool cashDiskQuarantineKeyLoss(const std::string& folder, std::string* movedTo = nullptr);

// Whether this machine has the secret that protects the folder's key file; without it a key
// that does not unwrap says nothing about the files.
bool cashDiskMachineSecretPresent();
