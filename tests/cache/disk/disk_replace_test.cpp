// Crash-safe pair replacement: recovery's decisions, refused journals, cleanup, the store lock.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <atomic>
#include <vector>
#include <thread>
#include <unistd.h>

#include "cache/disk/disk_bytes.h"
#include "cache/disk/disk_key.h"
#include "cache/disk/disk_replace.h"
#include "disk_test_support.h"

namespace {

// Returns the 32 raw digest bytes, not hex, because the journal holds its checksum in that form.
std::string Sha256(const std::string& s) {
  unsigned char md[32];
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), md, &n, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(md), n);
}

// The tests share one captured folder: a store whose compaction stopped once its journal was
// prepared. Arrange rewrites chosen files of that capture, and the test then opens the store to
// see what recovery makes of it.
class DiskReplaceTest : public TDiskStoreTest {
 protected:
  void SetUp() override {
    TDiskStoreTest::SetUp();
    for (int id = 1; id <= 4; ++id) full_[id] = {uint64_t(id), NodeFor(id, id, 0), PlainFor(id, 0, 300)};
    ASSERT_TRUE(save(full_, 1).ok);
    kept_[4] = full_[4];
    // Saving one row of four publishes, then compacts; stop it once the journal is prepared.
    FaultAt("compact-prepared", 1, [] { throw TSimulatedCrash(); });
    // The dropped rows are published before the compaction starts, so from here on even the old
    // pair holds only row 4.
    EXPECT_THROW(save(kept_, 2), TSimulatedCrash);
    SetThreadFaultHook(nullptr);
    prepared_ = FolderSnapshot(dir_.path());
    ASSERT_TRUE(prepared_.count("store.cdd.d05-journal"));
    ASSERT_TRUE(prepared_.count("store.cdd.new"));
  }
  // Reads only the data file's header, which is enough to tell the old pair from the compacted
  // one.
  uint32_t generation() {
    uint32_t g = 0;
    EXPECT_TRUE(CashDiskReadDataHeader(P_, g));
    return g;
  }
  // The prepared folder with some files replaced or removed (empty bytes: removed).
  void Arrange(const std::map<std::string, std::string>& changes) {
    // Works on a copy, so prepared_ stays the same for the next case of a table.
    auto snap = prepared_;
    for (const auto& [name, bytes] : changes) {
      if (bytes.empty())
        snap.erase(name);
      else
        snap[name] = bytes;
    }
    RestoreSnapshot(dir_.path(), snap);
  }
  // The state sits at byte 12 as four little-endian bytes, and bytes 224 to 255 are the SHA-256 of
  // the first 224. The sum is renewed after the change, so recovery judges the state itself and
  // does not stop at a bad checksum.
  std::string journalWithState(uint32_t state) {
    std::string j = prepared_.at("store.cdd.d05-journal");
    D05PutLE(j, 12, state, 4);
    j.replace(224, 32, Sha256(j.substr(0, 224)));
    return j;
  }
  TD05Result recover() { return CashDiskRecover(P_, CashDiskEnsureKey(P_, false).key, kShop, kYear, kScene, kNode, true); }
  TStoreModel full_, kept_;
  std::map<std::string, std::string> prepared_;
};

// Every case must end with just the live pair and the single row of kept_, whichever pair recovery
// picks. Only the generation tells the choices apart: 2 for the compacted pair, 1 for the pair it
// was made from.
TEST_F(DiskReplaceTest, RecoveryDecisionTable) {
  const std::string oldP = prepared_.at("store.cdd"), oldI = prepared_.at("store.cdi");
  const std::string newP = prepared_.at("store.cdd.new"), newI = prepared_.at("store.cdi.new");
  const std::string gone;
  struct {
    const char* name;
    std::map<std::string, std::string> changes;
    uint32_t generation;  // of the live pair afterwards
  } cases[] = {
      {"live pair already new", {{"store.cdd", newP}, {"store.cdi", newI}}, 2},
      {"new pair complete beside the old live pair", {}, 2},
      {"journal says old pair kept, new pair complete", {{"store.cdd.d05-journal", journalWithState(3)}}, 2},
      {"new data replaced, old index still live", {{"store.cdd", newP}}, 2},
      {"new pair incomplete, backups complete", {{"store.cdd.new", gone}, {"store.cdd", "garbage"}}, 1},
      {"new pair incomplete, no backups, live pair old",
       {{"store.cdi.new", newI.substr(0, 1100)}, {"store.cdd.d05-old", gone}, {"store.cdi.d05-old", gone}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Arrange(c.changes);
    TD05Result r = recover();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(generation(), c.generation);
    EXPECT_EQ(CashDiskStoreFiles(P_), (std::vector<std::string>{P_, I_}));
    EXPECT_EQ(CompareStore(P_, kept_), "");
  }
}

// Each refusal must reach load and save alike, with the same text and kind, and must leave the
// folder byte for byte as it was, so that a manual recovery still has everything to work from.
TEST_F(DiskReplaceTest, RefusedRecoveriesTouchNoFile) {
  const std::string gone;
  std::string foreign = prepared_.at("store.cdd.d05-journal");
  // Bytes 16 to 47 hold the identity of the store's path. Here they name another store, and the
  // renewed checksum leaves that as the one thing wrong.
  foreign.replace(16, 32, D05PathIdentity(dir_.file("other.cdd")));
  foreign.replace(224, 32, Sha256(foreign.substr(0, 224)));
  std::string badMagic = journalWithState(1);
  // Flips the lowest bit of the first byte. With the sum renewed, only the leading bytes can cause
  // the refusal.
  badMagic[0] ^= 1;
  badMagic.replace(224, 32, Sha256(badMagic.substr(0, 224)));
  std::string badSum = journalWithState(1);
  // The reverse case: the body is intact and the stored sum is off by one bit.
  badSum[255] ^= 1;
  struct {
    const char* message;
    std::map<std::string, std::string> changes;
  } cases[] = {
      {"RECOVERY_REQUIRED: D05 invalid journal identity/checksum", {{"store.cdd.d05-journal", foreign}}},
      {"RECOVERY_REQUIRED: D05 invalid journal identity/checksum", {{"store.cdd.d05-journal", badMagic}}},
      {"RECOVERY_REQUIRED: D05 invalid journal identity/checksum", {{"store.cdd.d05-journal", badSum}}},
      {"RECOVERY_REQUIRED: D05 invalid journal identity/checksum", {{"store.cdd.d05-journal", journalWithState(4)}}},
      {"RECOVERY_REQUIRED: D05 invalid journal length",
       {{"store.cdd.d05-journal", prepared_.at("store.cdd.d05-journal").substr(0, 255)}}},
      {"RECOVERY_REQUIRED: D05 no complete recovery pair; originals preserved",
       {{"store.cdd.new", gone}, {"store.cdd.d05-old", gone}, {"store.cdd", "damaged"}}},
      {"RECOVERY_REQUIRED: D05 legacy compact leftovers require manual recovery",
       {{"store.cdd.d05-journal", gone}, {"store.cdi", "damaged"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Arrange(c.changes);
    const auto before = FolderSnapshot(dir_.path());
    TCashDiskLoadResult l = CashDiskLoadAll(P_, kShop, kYear, kScene, kNode);
    EXPECT_EQ(l.message, c.message);
    EXPECT_EQ(l.kind, TCashDiskOutcome::recoveryRequired);
    TCashDiskSaveResult s = save(kept_, 3);
    EXPECT_EQ(s.message, c.message);
    EXPECT_EQ(s.kind, TCashDiskOutcome::recoveryRequired);
    // One comparison covers both the load and the save above.
    EXPECT_EQ(FolderSnapshot(dir_.path()), before);
  }
}

TEST_F(DiskReplaceTest, NewPairWithoutJournalBesideAValidPairBlocksNothing) {
  // Only the journal goes; the new pair and the backups stay beside the live pair.
  Arrange({{"store.cdd.d05-journal", ""}});
  const auto before = FolderSnapshot(dir_.path());
  EXPECT_EQ(CompareStore(P_, kept_), "");
  EXPECT_EQ(FolderSnapshot(dir_.path()), before);
  // The next compaction overwrites the leftovers and its cleanup removes them.
  TCashDiskSaveResult s = CashDiskSave(P_, kShop, kYear, kScene, 3, kNode, {});
  ASSERT_TRUE(s.ok) << s.message;
  EXPECT_EQ(CashDiskStoreFiles(P_), (std::vector<std::string>{P_, I_}));
  EXPECT_EQ(CompareStore(P_, {}), "");
}

// Once the new pair is live the save counts as committed, so a failed delete afterwards must not
// turn it into an error. The retained journal lets a later open finish the work: loads succeed
// meanwhile, but saves are refused until the cleanup is done.
TEST_F(DiskReplaceTest, CleanupStoppedByADeleteFailureIsFinishedByTheNextOpen) {
  // Back to the published, uncompacted store; compact it with the backup's delete failing.
  Arrange({{"store.cdd.d05-journal", ""}, {"store.cdd.new", ""}, {"store.cdi.new", ""},
           {"store.cdd.d05-old", ""}, {"store.cdi.d05-old", ""}});
  TInterceptOps ops;
  bool failDeletes = true;
  // Runs before each file operation; a throw here takes the operation's place, so the backup stays
  // on disk.
  ops.before = [&](const std::string& op, const std::string& path) {
    if (failDeletes && op == "remove" && path == P_ + ".d05-old") throw TD05IoError(path + ": injected delete failure");
  };
  D05SetFileOpsForTest(&ops);
  std::vector<std::string> traces;
  CashDiskSetTrace([&](const std::string& t) { traces.push_back(t); });
  TCashDiskSaveResult s = save(kept_, 3);
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.message, "COMMITTED_CLEANUP_PENDING: compact journal retained");
  EXPECT_EQ(s.kind, TCashDiskOutcome::ok);
  ASSERT_EQ(traces.size(), 1u);
  // The save's message is a fixed text, while the path and the cause go to the trace.
  EXPECT_EQ(traces[0], "COMMITTED_CLEANUP_PENDING: " + P_ + ".d05-old: injected delete failure");
  EXPECT_TRUE(::access(D05JournalPath(P_).c_str(), F_OK) == 0);
  EXPECT_EQ(generation(), 2u);
  // Loading still works (the recovery's pending cleanup is dropped); a save refuses to start.
  EXPECT_EQ(CompareStore(P_, kept_), "");
  TCashDiskSaveResult blocked = save(kept_, 3);
  EXPECT_EQ(blocked.message, "SAVE_REJECTED: RECOVERY_REQUIRED: cleanup must finish before saving");
  EXPECT_EQ(blocked.kind, TCashDiskOutcome::recoveryRequired);
  failDeletes = false;
  // With deletes working again, this load finishes the cleanup. The generation stays 2, so the
  // data is not compacted a second time.
  EXPECT_EQ(CompareStore(P_, kept_), "");
  EXPECT_EQ(CashDiskStoreFiles(P_), (std::vector<std::string>{P_, I_}));
  EXPECT_EQ(generation(), 2u);
  EXPECT_TRUE(save(kept_, 3).ok);
}

TEST(DiskLock, ReentrantForItsThreadExclusiveAcrossThreads) {
  TTempDir dir;
  const std::string P = dir.file("s.cdd");
  TD05LockHandle outer = D05LockFile(P);
  TD05LockHandle inner = D05LockFile(dir.file("S.cdd"));  // same identity: a-z upper-cased
  std::atomic<bool> taken{false};
  // This thread waits in the lock's constructor, so taken turns true only after it has got the
  // lock.
  std::thread other([&] {
    TD05ScopedLock l(P);
    taken = true;
  });
  // Must undo only the second acquisition. The sleep gives the other thread time to get in, should
  // this release have freed the lock altogether.
  D05UnlockFile(inner);
  ::usleep(20000);
  EXPECT_FALSE(taken.load());  // still held by the outer lock
  D05UnlockFile(outer);
  other.join();
  EXPECT_TRUE(taken.load());
  // An empty handle owns nothing, and unlocking it must simply return.
  TD05LockHandle none;
  D05UnlockFile(none);
  EXPECT_EQ(D05PathIdentity("/a/b"), D05PathIdentity("/A/B"));
  // Letter case is folded, but a trailing slash still makes a different identity.
  EXPECT_NE(D05PathIdentity("/a/b"), D05PathIdentity("/a/b/"));
  char cwd[4096];
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  EXPECT_EQ(D05PathIdentity("rel.cdd"), D05PathIdentity(std::string(cwd) + "/rel.cdd"));
}

TEST(DiskLock, ThreadsOfOneProcessSaveAndLoadOneStore) {
  InstallTestCrypto();
  TTempDir dir;
  const std::string P = dir.file("s.cdd");
  std::atomic<int> failures{0};
  auto worker = [&](int thread) {
    for (int i = 0; i < 12; ++i) {
      if (i % 3 == 2) {
        TCashDiskLoadResult l = CashDiskLoadAll(P, kShop, kYear, kScene, kNode);
        // An absent store is accepted, and StressCheck passes its empty row list. Otherwise all
        // rows must come from one single save.
        if ((!l.ok && l.kind != TCashDiskOutcome::absent) || !StressCheck(l.rows).empty()) ++failures;
      } else {
        // Alternating many rows and one row makes every other save compact.
        const uint32_t rows = i % 3 == 0 ? 20 : 1;
        // The loop index serves as the key, so a lagging thread is refused: once another thread
        // has stored 7, a save with 4 is a regression. Such rejections are expected and not
        // counted.
        TCashDiskSaveResult s = CashDiskSave(P, kShop, kYear, kScene, static_cast<uint64_t>(i), kNode,
                                             BatchOf(StressModel("t" + std::to_string(thread), rows)));
        if (!s.ok && s.kind != TCashDiskOutcome::rejected) ++failures;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) threads.emplace_back(worker, t);
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  TCashDiskLoadResult l = CashDiskLoadAll(P, kShop, kYear, kScene, kNode);
  ASSERT_TRUE(l.ok) << l.message;
  EXPECT_EQ(StressCheck(l.rows), "");
}

}  // namespace
