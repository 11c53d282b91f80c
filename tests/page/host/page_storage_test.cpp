// The page storage: user prefixes, the file's exact bytes, the 500 ms rule, the write at the
// host's end, damaged files and failed writes.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "host_fixture.h"
#include "net/net_paths.h"
#include "runtime/clock.h"
#include "runtime/file_read.h"
#include "runtime/file_replace.h"
#include "runtime/workspace.h"

namespace {

// Builds the four bytes of v with the lowest first, whatever the byte order of the machine: char()
// keeps the low eight bits of each shifted value. For instance le32(40) gives 28 00 00 00.
std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char(v >> (8 * i));
  return s;
}
// The low half goes first, so the eight bytes are one little-endian number.
std::string le64(uint64_t v) { return le32(uint32_t(v)) + le32(uint32_t(v >> 32)); }
// Describes a text by its place and size. The offset sits in the high half, so in the file the
// length comes first: ref(4, 1) gives 01 00 00 00 04 00 00 00. The cast comes before the shift
// because a 32-bit value cannot be shifted by 32.
std::string ref(uint32_t offset, uint32_t length) { return le64(uint64_t(offset) << 32 | length); }

void writeFile(const std::string& path, const std::string& bytes) {
  // The stream does not create folders, so they have to exist before it opens. The temporary
  // stream closes at the end of its statement, and a host made afterwards finds the complete file.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path) {
  std::string bytes;
  ReadFileBytes(path, bytes);
  return bytes;
}

}  // namespace

// Time moves only through FClock->Advance, so the tests step to either side of the 500 ms limit
// without sleeping. Tests that prepare a file destroy the host, write to FPath and make a new
// host, which loads it.
class StorageTest : public HostTest {
 protected:
  void SetUp() override {
    // The clock is made before the base set-up and released after the base tear-down, so the host
    // never runs without it.
    FClock = std::make_unique<TFakeClock>();
    HostTest::SetUp();
    FPath = WorkspaceFolder() + "data/storage/sto.db";
  }
  void TearDown() override {
    // The write hook outlives a test unless it is taken out. It goes before the base tear-down, so
    // that a write at the host's end reaches the real file.
    SetFileReplaceWriteForTest(nullptr);
    HostTest::TearDown();
    FClock.reset();
  }
  std::unique_ptr<TFakeClock> FClock;
  std::string FPath;
};

// The steps share one storage and build on each other, so their order counts: user 8 reads "" for
// memo because only users 0 and 7 have set it, and user 7 still finds m7 after coming back.
TEST_F(StorageTest, KeysTakeTheCurrentUsersPrefix) {
  TPageStorage& s = FHost->storage();
  struct TStep {
    int32_t user;  // -1: no switch
    // Null means that the step only switches and reads.
    const char* set;
    const char* value;
    const char* get;
    const char* expected;
  };
  const TStep steps[] = {
      {-1, "  Memo ", "m0", "memo", "m0"},   // no user: "u0."
      {7, " Memo\t", "m7", "MEMO", "m7"},
      {8, nullptr, nullptr, "memo", ""},
      {7, nullptr, nullptr, "memo", "m7"},
      {8, "Account", "acc", "account", "acc"},
      {7, nullptr, nullptr, "ACCOUNT", "acc"},
      {-5, nullptr, nullptr, "memo", "m0"},  // a negative id counts as 0
  };
  for (const TStep& step : steps) {
    // The switch comes first, so that the value set in the same step lands under the new user's
    // prefix.
    if (step.user != -1) s.switchStorageUser(step.user);
    if (step.set) s.setStorage(step.set, step.value, true);
    EXPECT_EQ(s.getStorage(step.get), step.expected) << step.get << " for user " << s.storageUserId();
  }
  // Keys are stored trimmed and in lower case, in the order they were first set. The account has
  // no prefix although user 8 set it, which is why user 7 can read it.
  EXPECT_EQ(s.storageAsString(), "u0.memo : m0\x1f\nu7.memo : m7\x1f\naccount : acc");
  // The last switch asked for -5 and is logged as 0.
  EXPECT_EQ(logOn("enterbook"), (std::vector<std::string>{"switchStorageUser 0 -> 7", "switchStorageUser 7 -> 8",
                                                          "switchStorageUser 8 -> 7", "switchStorageUser 7 -> 8",
                                                          "switchStorageUser 8 -> 7", "switchStorageUser 7 -> 0"}));
  EXPECT_TRUE(TPageStorage::isGlobalStorageKey(" PassWord "));
  // A user's prefix is a u in either case, at least one digit and a dot. "u.x" lacks the digit and
  // "ux.1" has a letter in its place.
  EXPECT_TRUE(TPageStorage::isUserScopedStorageKey("U12.x"));
  EXPECT_FALSE(TPageStorage::isUserScopedStorageKey("u.x"));
  EXPECT_FALSE(TPageStorage::isUserScopedStorageKey("ux.1"));
}

TEST_F(StorageTest, TheFileHoldsExactlyTheEntriesMarkedForSaving) {
  // The first number is where the texts begin, the second the count of entries. With no entries
  // the texts would begin right after these 8 bytes.
  EXPECT_EQ(TPageStorage::buildStorageFile({}), le32(8) + le32(0));
  const std::string bytes = TPageStorage::buildStorageFile(
      {{"u0.k", "a中", true}, {"u0.memory", "only here", false}, {"account", "", true}});
  // Two of three entries are saved, each with 16 bytes of index: one reference for the key, one
  // for the value. Offsets count from the start of the texts. The value at 4 has four bytes: "a",
  // then the marker A0 and U+4E2D with its high byte first. The empty value takes no text and is
  // written as ref(0, 0).
  EXPECT_EQ(bytes, le32(8 + 32) + le32(2) + ref(0, 4) + ref(4, 4) + ref(8, 7) + ref(0, 0) +
                       "u0.k" + "a\xA0\x4E\x2D" + "account");
}

TEST_F(StorageTest, WritesWaitHalfASecondAndTheEndForcesOne) {
  TPageStorage& s = FHost->storage();
  // Moves well past 500 ms, so that the first timer cycle may write at once.
  FClock->Advance(1000);
  s.setStorage("a", "1", true);
  FClock->Advance(100);
  s.setStorage("b", "2", true);
  s.setStorage("b", "2", true);  // unchanged: nothing more to write
  FHost->runTimerCycleOnce();
  ASSERT_FALSE(s.saveFlag());
  const std::string written = readFile(FPath);
  // Bytes 4 to 7 hold the count of entries.
  EXPECT_EQ(written.substr(4, 4), le32(2));
  struct stat st {};
  ASSERT_EQ(::stat(FPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((WorkspaceFolder() + "data/storage").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the folder of a file that holds the password";
  s.setStorage("c", "3", true);
  FClock->Advance(400);
  FHost->runTimerCycleOnce();
  EXPECT_TRUE(s.saveFlag()) << "not 500 ms since the last write";
  // The value stays "1" and only the mark changes, which takes a out of the next file.
  s.setStorage("a", "1", false);
  EXPECT_TRUE(s.saveFlag()) << "a change of the saving mark is a change";
  destroyHost();  // writes at once
  const std::string last = readFile(FPath);
  EXPECT_EQ(last.substr(4, 4), le32(2)) << "b and c; a lives only in memory now";
  makeHost();
  EXPECT_EQ(FHost->getStorage("c"), "3");
  EXPECT_EQ(FHost->getStorage("a"), "");
}

TEST_F(StorageTest, AFailedWriteIsRetried) {
  TPageStorage& s = FHost->storage();
  FClock->Advance(1000);
  s.setStorage("a", "1", true);
  // Every write fails as on a full disk.
  SetFileReplaceWriteForTest([](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  });
  FHost->runTimerCycleOnce();
  EXPECT_TRUE(s.saveFlag()) << "the change stays pending";
  EXPECT_FALSE(std::filesystem::exists(FPath));
  // Writing works again from here, so the file still missing after 100 ms is due to the spacing
  // alone.
  SetFileReplaceWriteForTest(nullptr);
  FClock->Advance(100);
  FHost->runTimerCycleOnce();
  EXPECT_FALSE(std::filesystem::exists(FPath)) << "retries keep the 500 ms spacing";
  // Exactly 500 ms after the failed attempt, so the limit itself already allows a write.
  FClock->Advance(400);
  FHost->runTimerCycleOnce();
  EXPECT_FALSE(s.saveFlag());
  EXPECT_EQ(readFile(FPath).substr(4, 4), le32(1));
}

TEST_F(StorageTest, ForeignKeysAreDroppedAndTheFileRewritten) {
  // The old host goes first, since its write at the end could replace the prepared file.
  destroyHost();
  // The texts are "xyz1u3.k2": the key xyz at 0 with its value at 3, then u3.k at 4 with its value
  // at 8. The key xyz is neither global nor prefixed, so loading drops it and leaves a save
  // pending.
  const std::string file = le32(8 + 32) + le32(2) + ref(0, 3) + ref(3, 1) + ref(4, 4) + ref(8, 1) + "xyz" + "1" +
                           "u3.k" + "2";
  writeFile(FPath, file);
  makeHost();
  EXPECT_TRUE(FHost->storage().saveFlag());
  FHost->switchStorageUser(3);
  EXPECT_EQ(FHost->getStorage("k"), "2");
  EXPECT_FALSE(FHost->keyExistInStorage("xyz"));
  FClock->Advance(600);
  FHost->runTimerCycleOnce();
  EXPECT_EQ(readFile(FPath).substr(4, 4), le32(1));
}

TEST_F(StorageTest, DamagedFilesNeverStopTheStartAndTheUnreadableAreQuarantined) {
  struct TCase {
    const char* name;
    std::string bytes;
    // Damage to the header or the index moves the whole file away. Damage within the texts costs
    // the entry its value and leaves the file in place.
    bool quarantined;
    const char* value;  // of "u0.k" after loading
  };
  const std::string good = le32(8 + 16) + le32(1) + ref(0, 4) + ref(4, 1) + "u0.k" + "v";
  // The negative and the huge count both agree with their start field, 8 - 16 and 8 + 16 x
  // 100000000, so comparing the two cannot reject them. The huge one promises an index that its 8
  // bytes do not hold.
  const TCase cases[] = {
      {"whole", good, false, "v"},
      {"truncated header", good.substr(0, 6), true, ""},
      {"empty file", "", true, ""},
      {"negative count", le32(8 - 16) + le32(uint32_t(-1)), true, ""},
      {"huge count", le32(uint32_t(8 + 16 * 100000000LL)) + le32(100000000), true, ""},
      {"start that is not 8 + 16 x count", le32(12) + le32(1) + ref(0, 4) + ref(4, 1) + "u0.k" + "v", true, ""},
      {"index past the end", le32(8 + 32) + le32(2) + ref(0, 4), true, ""},
      {"text past the end", le32(8 + 16) + le32(1) + ref(0, 4) + ref(4, 1), false, ""},
      {"value past the end", le32(8 + 16) + le32(1) + ref(0, 4) + ref(4, 9) + "u0.k" + "v", false, ""},
      {"cut three-byte sequence", le32(8 + 16) + le32(1) + ref(0, 4) + ref(4, 3) + "u0.k" + "\xA0\x4E", false, ""},
  };
  int quarantinedSoFar = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    destroyHost();
    std::filesystem::remove(FPath);
    writeFile(FPath, c.bytes);
    makeHost();
    EXPECT_EQ(FHost->getStorage("k"), c.value);
    if (c.quarantined) ++quarantinedSoFar;
    EXPECT_EQ(std::filesystem::exists(FPath), !c.quarantined);
    const std::string folder = WorkspaceFolder() + "data/storage/quarantine/";
    size_t kept = 0;
    if (std::filesystem::exists(folder))
      for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++kept;
    // Six cases are quarantined, so the number kept runs 1, 2, 3 and then stays at 3.
    EXPECT_EQ(kept, size_t(std::min(quarantinedSoFar, 3))) << "the newest three are kept";
  }
}

TEST_F(StorageTest, AStorageFileThatCannotBeReadIsMovedAsideNotOverwritten) {
  destroyHost();
  std::filesystem::remove_all(FPath);
  std::filesystem::create_directories(FPath);  // a folder where the file belongs cannot be read
  // The file inside serves as a mark by which the moved folder is recognised.
  writeFile(FPath + "/inside", "kept");
  makeHost();
  EXPECT_EQ(FHost->getStorage("k"), "");
  EXPECT_FALSE(std::filesystem::exists(FPath));
  bool found = false;
  for (const auto& entry : std::filesystem::directory_iterator(WorkspaceFolder() + "data/storage/quarantine/"))
    found = found || std::filesystem::exists(entry.path() / "inside");
  EXPECT_TRUE(found) << "what was there is kept in the quarantine folder";
}
