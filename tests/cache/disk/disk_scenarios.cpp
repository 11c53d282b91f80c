/*
 * Generates store contents from small numbers such as id, version and seed, so a test can rebuild
 * what a store should hold without having kept a copy. Fault hooks and file operations are
 * installed once for the process but looked up per thread, which lets threads run with different
 * faults. A crash scenario is played in two steps: ScenarioSetup brings the folder to its starting
 * state, then ScenarioRun performs the one operation under test. The soak and stress helpers build
 * successive or self-describing models, and CompareStore and StressCheck return an empty string
 * when the store matches.
 */
#include "disk_scenarios.h"

#include <stdexcept>
#include <unistd.h>

#include "cache/disk/disk_key.h"
#include "cache/disk/disk_read.h"
#include "cache/disk/disk_replace.h"
#include "cache/disk/disk_save.h"
#include "disk_passthrough.h"
#include "runtime/hex_text.h"

namespace {

thread_local TD05FaultHook t_faultHook;
// Null means that this thread uses the plain POSIX operations.
thread_local TD05FileOps* t_fileOps = nullptr;

TD05FileOps& ThreadOps() { return t_fileOps ? *t_fileOps : D05PosixOps(); }

// Chooses the target anew at each call, from the thread that makes it. A file already open stays
// with the operations that opened it.
class TThreadRoutedOps final : public TD05FileOps {
 public:
  std::unique_ptr<TD05File> openRead(const std::string& path) override { return ThreadOps().openRead(path); }
  std::unique_ptr<TD05File> openReadWrite(const std::string& path) override { return ThreadOps().openReadWrite(path); }
  std::unique_ptr<TD05File> create(const std::string& path) override { return ThreadOps().create(path); }
  bool exists(const std::string& path) override { return ThreadOps().exists(path); }
  void rename(const std::string& from, const std::string& to) override { ThreadOps().rename(from, to); }
  void remove(const std::string& path) override { ThreadOps().remove(path); }
  void makeFolder(const std::string& path) override { ThreadOps().makeFolder(path); }
  std::vector<std::string> listFolder(const std::string& path) override { return ThreadOps().listFolder(path); }
  void syncFolder(const std::string& path) override { ThreadOps().syncFolder(path); }
};

// Drops only the flush; the other operations go through to the wrapped file. Data is written but
// not forced to disk, which saves time where no power loss is tested.
class TNoSyncFile final : public TPassThroughFile {
 public:
  using TPassThroughFile::TPassThroughFile;
  void flush() override {}
};

class TNoSyncOps final : public TPassThroughOps {
 public:
  void syncFolder(const std::string&) override {}

 private:
  // Every file these operations open has to pass here, or its flush would still reach the disk.
  std::unique_ptr<TD05File> wrap(std::unique_ptr<TD05File> f, const std::string&) override {
    return std::make_unique<TNoSyncFile>(std::move(f));
  }
};

}  // namespace

TD05FileOps& NoSyncOps() {
  static TNoSyncOps ops;
  return ops;
}

// The hook given to the process reads t_faultHook at the moment a point is hit, so a thread
// without a hook of its own runs on undisturbed. Passing null clears this thread's hook only.
void SetThreadFaultHook(TD05FaultHook hook) {
  t_faultHook = std::move(hook);
  D05SetFaultHookForTest([](const std::string& point, const std::string& path) {
    if (t_faultHook) t_faultHook(point, path);
  });
}

void SetThreadFileOps(TD05FileOps* ops) {
  // Static because the process keeps pointing at it after this call returns. The caller's ops are
  // not owned and must outlive their use by this thread.
  static TThreadRoutedOps routed;
  t_fileOps = ops;
  D05SetFileOpsForTest(&routed);
}

// Bytes count upwards from a start set by the arguments and wrap at 256. Id 1, sn 10, version 0
// starts at 31 + 70 = 101, and the next version starts 13 higher.
std::string NodeFor(int32_t id, uint64_t sn, uint32_t version) {
  std::string node(kNode, '\0');
  for (int i = 0; i < kNode; ++i) node[i] = static_cast<char>((id * 31 + sn * 7 + version * 13 + i) & 0xFF);
  return node;
}

// An odd version repeats a 7-byte word, so length 10 gives "ledger led" whatever the id. An even
// version gives pseudo-random bytes that depend on both id and version.
std::string PlainFor(int32_t id, uint32_t version, size_t length) {
  std::string plain(length, '\0');
  uint32_t x = static_cast<uint32_t>(id) * 2654435761u ^ version * 40503u;
  for (size_t i = 0; i < length; ++i) {
    x = x * 1103515245u + 12345u;
    // Half-repetitive content so that some rows compress and some do not.
    plain[i] = static_cast<char>((version & 1) ? "ledger "[i % 7] : (x >> 16) & 0xFF);
  }
  return plain;
}

std::vector<TCashDiskInRow> BatchOf(const TStoreModel& model) {
  std::vector<TCashDiskInRow> batch;
  for (const auto& [id, row] : model) batch.push_back({id, row.sn, true, true, row.node, row.plain});
  return batch;
}

// Returns the first difference as text. Loading finishes a pending recovery where it can, so
// comparing may itself change the folder. The key is handed out as soon as the load succeeds, even
// if the rows then differ.
std::string CompareStore(const std::string& dataPath, const TStoreModel& model, uint64_t* updatedKey) {
  TCashDiskLoadResult r = CashDiskLoadAll(dataPath, kShop, kYear, kScene, kNode);
  if (!r.ok) return "load failed: " + r.message;
  if (updatedKey) *updatedKey = r.updatedKey;
  if (r.rows.size() != model.size())
    return "row count " + std::to_string(r.rows.size()) + " != " + std::to_string(model.size());
  for (const TCashDiskOutRow& row : r.rows) {
    auto it = model.find(row.id);
    if (it == model.end()) return "unexpected id " + std::to_string(row.id);
    if (it->second.sn != row.sn || it->second.node != row.node || it->second.plain != row.plain)
      return "content differs id " + std::to_string(row.id);
  }
  return "";
}

namespace {

TStoreModel ModelA() {
  TStoreModel m;
  for (int id = 1; id <= 3; ++id) m[id] = {uint64_t(id) * 10, NodeFor(id, id * 10, 0), PlainFor(id, id, 200)};
  return m;
}

// Changes row 2 under its old sn and adds row 4, while rows 1 and 3 stay, so one save mixes
// written and unchanged rows.
TStoreModel ModelChanged() {
  TStoreModel m = ModelA();
  m[2] = {20, NodeFor(2, 20, 1), PlainFor(2, 4, 180)};
  m[4] = {40, NodeFor(4, 40, 1), PlainFor(4, 0, 150)};
  return m;
}

// Dropping two of three rows leaves enough dead space for the save to compact.
TStoreModel ModelKept() { return {{3, ModelA()[3]}}; }

// Stops a compacting save at `point`, leaving the journal state behind.
void CrashCompactionAt(const std::string& P, const char* point) {
  CashDiskSave(P, kShop, kYear, kScene, 1, kNode, BatchOf(ModelA()));
  int hits = 0;
  SetThreadFaultHook([&](const std::string& p, const std::string&) {
    if (p == point && ++hits == 1) throw TSimulatedCrash();
  });
  try {
    // Row 3 goes in as unchanged and the other two are left out. This save is published before its
    // compaction starts, so whichever pair recovery picks, the rows are those of ModelKept.
    CashDiskSave(P, kShop, kYear, kScene, 2, kNode, {{3, 30, true, false, "", ""}});
  } catch (const TSimulatedCrash&) {
  }
  SetThreadFaultHook(nullptr);
}

}  // namespace

const std::vector<TScenario>& CrashScenarios() {
  static const std::vector<TScenario> all = [] {
    std::vector<TScenario> s;
    s.push_back({"first-save", {}, ModelA(), 0, 1, 1, true, false, false});
    s.push_back({"save", ModelA(), ModelChanged(), 1, 2, 1, false, false, false});
    s.push_back({"compact-save", ModelA(), ModelKept(), 1, 2, 2, false, false, false});
    s.push_back({"recover-prepared", ModelKept(), ModelKept(), 2, 2, 2, false, false, true});
    // With the new data file gone, recovery has to return to the old pair, hence 1 where the other
    // recoveries have 2.
    s.push_back({"recover-rollback", ModelKept(), ModelKept(), 2, 2, 1, false, false, true});
    s.push_back({"recover-installing", ModelKept(), ModelKept(), 2, 2, 2, false, false, true});
    s.push_back({"recover-cleanup", ModelKept(), ModelKept(), 2, 2, 2, false, false, true});
    s.push_back({"ensure-key", {}, {}, 0, 0, 1, false, true, false});
    return s;
  }();
  return all;
}

const TScenario& CrashScenario(const std::string& name) {
  for (const auto& s : CrashScenarios())
    if (s.name == name) return s;
  // A mistyped name stops the run instead of picking some other scenario.
  throw std::runtime_error("no scenario " + name);
}

// Scenarios that need no earlier state, first-save and ensure-key, match no branch and leave the
// folder as it is.
void ScenarioSetup(const TScenario& sc, const std::string& P) {
  if (sc.name == "save" || sc.name == "compact-save") {
    CashDiskSave(P, kShop, kYear, kScene, 1, kNode, BatchOf(ModelA()));
  } else if (sc.name == "recover-prepared") {
    CrashCompactionAt(P, "compact-prepared");
  } else if (sc.name == "recover-rollback") {
    CrashCompactionAt(P, "compact-prepared");
    ::unlink((P + ".new").c_str());
  } else if (sc.name == "recover-installing") {
    CrashCompactionAt(P, "compact-data-replaced");
  } else if (sc.name == "recover-cleanup") {
    CrashCompactionAt(P, "compact-complete");
  }
}

TScenarioRun ScenarioRun(const TScenario& sc, const std::string& P) {
  if (sc.keyOnly) {
    TCashDiskKey k = CashDiskEnsureKey(P, true);
    return {k.ok, k.message, k.kind};
  }
  if (sc.isLoad) {
    TCashDiskLoadResult l = CashDiskLoadAll(P, kShop, kYear, kScene, kNode);
    return {l.ok, l.message, l.kind};
  }
  std::vector<TCashDiskInRow> batch;
  // Rows of before that are missing in after are simply not sent, which deletes them. For the
  // scenario save, rows 2 and 4 carry content and 1 and 3 go as unchanged.
  for (const auto& [id, row] : sc.after) {
    auto old = sc.before.find(id);
    const bool same = old != sc.before.end() && old->second.plain == row.plain && old->second.node == row.node;
    batch.push_back(same ? TCashDiskInRow{id, row.sn, true, false, "", ""}
                         : TCashDiskInRow{id, row.sn, true, true, row.node, row.plain});
  }
  TCashDiskSaveResult r = CashDiskSave(P, kShop, kYear, kScene, sc.keyAfter, kNode, batch);
  return {r.ok, r.message, r.kind};
}

std::string HexOf(const std::string& bytes) {
  return HexBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), false);
}

// Takes two digits per byte, so "0aff" gives two bytes; a single digit left at the end is ignored.
std::string BytesOfHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

#include <mutex>
#include <random>

// Version 0 is empty, and each later version is made from the one before it, so seed and version
// alone fix the content.
const TStoreModel& SoakModel(uint32_t seed, uint32_t version) {
  static std::mutex lock;
  static std::map<std::pair<uint32_t, uint32_t>, TStoreModel> cache;
  std::lock_guard<std::mutex> g(lock);
  auto it = cache.find({seed, version});
  if (it != cache.end()) return it->second;
  TStoreModel m;
  if (version > 0) {
    // The recursive call takes this same mutex, which cannot be locked twice by one thread. It is
    // taken again afterwards because the guard unlocks it on return.
    lock.unlock();
    m = SoakModel(seed, version - 1);
    lock.lock();
    std::mt19937 rng(seed * 1000003u + version);
    for (auto i = m.begin(); i != m.end();) {
      // 0 deletes the row, 1 to 3 change it under its old sn, and 4 to 9 leave it alone.
      const uint32_t what = rng() % 10;
      if (what == 0) {
        i = m.erase(i);
        continue;
      }
      if (what < 4) i->second = {i->second.sn, NodeFor(i->first, i->second.sn, version), PlainFor(i->first, version, rng() % 700)};
      ++i;
    }
    for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
      const int32_t id = 1 + static_cast<int32_t>(rng() % 40);
      if (!m.count(id)) m[id] = {uint64_t(id) * 100000 + version, NodeFor(id, version, version), PlainFor(id, version, rng() % 900)};
    }
    // About one version in twenty is empty, so the soak also passes through saves that delete
    // everything.
    if (rng() % 20 == 0) m.clear();
  }
  return cache[{seed, version}] = m;
}

// Describes the step from the previous version to this one, so it fits only a store that holds the
// previous version: unchanged rows carry no content.
std::vector<TCashDiskInRow> SoakBatch(uint32_t seed, uint32_t version) {
  const TStoreModel prev = version > 0 ? SoakModel(seed, version - 1) : TStoreModel();
  std::vector<TCashDiskInRow> batch;
  for (const auto& [id, row] : SoakModel(seed, version)) {
    auto old = prev.find(id);
    // The sn counts as well, since a row deleted and added again within one version has a new sn
    // that the store does not know.
    const bool same = old != prev.end() && old->second.sn == row.sn && old->second.plain == row.plain &&
                      old->second.node == row.node;
    batch.push_back(same ? TCashDiskInRow{id, row.sn, true, false, "", ""}
                         : TCashDiskInRow{id, row.sn, true, true, row.node, row.plain});
  }
  return batch;
}

// Each plain text starts with tag and row count, such as "t1#20#", so any one row tells which
// whole model it belongs to. The tag must not contain a "#" itself.
TStoreModel StressModel(const std::string& tag, uint32_t rows) {
  TStoreModel m;
  for (uint32_t i = 1; i <= rows; ++i)
    m[static_cast<int32_t>(i)] = {i, NodeFor(static_cast<int32_t>(i), i, rows), tag + "#" + std::to_string(rows) + "#" + PlainFor(i, rows, i * 37 % 300)};
  return m;
}

std::string StressCheck(const std::vector<TCashDiskOutRow>& rows) {
  if (rows.empty()) return "";
  const std::string& first = rows[0].plain;
  const size_t a = first.find('#'), b = first.find('#', a + 1);
  if (a == std::string::npos || b == std::string::npos) return "row without version";
  // Rebuilds the whole save from the first row's prefix. A row from another save then shows up as
  // a wrong count or as different content.
  const TStoreModel m = StressModel(first.substr(0, a), static_cast<uint32_t>(std::stoul(first.substr(a + 1, b - a - 1))));
  if (m.size() != rows.size()) return "row count of a mixed version";
  for (const auto& r : rows) {
    auto it = m.find(r.id);
    if (it == m.end() || it->second.plain != r.plain || it->second.node != r.node || it->second.sn != r.sn)
      return "mixed version at id " + std::to_string(r.id);
  }
  return "";
}
