#pragma once
// Rows, models and the crash scenarios shared by the disk store tests and their helper
// program (which runs one scenario's operation and kills itself at a fault point).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cache/disk/disk_format.h"
#include "cache/disk/disk_replace.h"

constexpr int32_t kShop = 7;
constexpr uint16_t kYear = 2026;
constexpr uint16_t kScene = 61;
constexpr int32_t kNode = 16;

std::string NodeFor(int32_t id, uint64_t sn, uint32_t version);
std::string PlainFor(int32_t id, uint32_t version, size_t length);

// What the store should hold: id -> (sn, node, plain).
struct TModelRow {
  uint64_t sn = 0;
  std::string node;
  std::string plain;
};
using TStoreModel = std::map<int32_t, TModelRow>;

// A batch that writes every model row (writeBlob true).
std::vector<TCashDiskInRow> BatchOf(const TStoreModel& model);
// Loads the store and compares it with the model; empty when equal, else what differs.
std::string CompareStore(const std::string& dataPath, const TStoreModel& model, uint64_t* updatedKey = nullptr);


// The calling thread's own fault hook and file layer, so that scenarios in folders of their
// own run side by side: each installs a process-wide layer that hands every call to the hook
// or layer of the thread making it (none: the POSIX layer). A small store does all its work
// on the thread that calls it. nullptr removes the thread's own.
void SetThreadFaultHook(TD05FaultHook hook);
void SetThreadFileOps(TD05FileOps* ops);
// The POSIX layer with flushes that do not reach the device: for runs in a process that
// outlives its writes or dies by a signal, where the page cache keeps every byte anyway.
TD05FileOps& NoSyncOps();

// Thrown by a fault hook to stop an operation dead at a point, as a crash would: no
// std::exception, so no handler of the store sees it (locks are still released).
struct TSimulatedCrash {};

struct TScenario {
  std::string name;
  TStoreModel before, after;  // content before and after the operation
  uint64_t keyBefore = 0, keyAfter = 0;
  uint32_t genAfter = 1;  // generation once the operation (or a later open) has finished
  bool firstSave = false;
  bool keyOnly = false;   // the operation only ensures the key
  bool isLoad = false;
};
const std::vector<TScenario>& CrashScenarios();
const TScenario& CrashScenario(const std::string& name);

// Brings an empty folder to the scenario's starting state (uses the fault hook).
void ScenarioSetup(const TScenario& sc, const std::string& P);

struct TScenarioRun {
  bool ok = false;
  std::string message;
  TCashDiskOutcome kind = TCashDiskOutcome::ok;
};
TScenarioRun ScenarioRun(const TScenario& sc, const std::string& P);

std::string HexOf(const std::string& bytes);
std::string BytesOfHex(const std::string& hex);

// Soak: the full content of version v of a seeded random store, and the batch that turns
// version v - 1 into it (unchanged rows named without content).
const TStoreModel& SoakModel(uint32_t seed, uint32_t version);
std::vector<TCashDiskInRow> SoakBatch(uint32_t seed, uint32_t version);

// Lock stress: a store version written by one thread; each row's plain names the version.
TStoreModel StressModel(const std::string& tag, uint32_t rows);
// Empty when every row of the loaded content belongs to one version of StressModel.
std::string StressCheck(const std::vector<TCashDiskOutRow>& rows);
