// Large stores: rows opened in parts on several threads give what opening them one by one
// gives, and a save decrypts each stored row once.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "cache/disk/disk_bytes.h"
#include "disk_test_support.h"

namespace {

class DiskParallelTest : public TDiskStoreTest {
 protected:
  void TearDown() override {
    CashDiskSetOpenObserverForTest(nullptr);
    TDiskStoreTest::TearDown();
  }
  static TStoreModel Model(int32_t rows) {
    TStoreModel m;
    for (int32_t id = 1; id <= rows; ++id)
      m[id] = {uint64_t(id) * 10, NodeFor(id, id * 10, 0), PlainFor(id, static_cast<uint32_t>(id), 60 + id % 200)};
    return m;
  }
  TDiskState state() {
    TDiskState st;
    EXPECT_TRUE(LoadState(P_, kNode, kShop, kYear, kScene, true, st).ok);
    return st;
  }
};

TEST_F(DiskParallelTest, ALargeStoreOpensAsItWouldRowByRow) {
  const TStoreModel model = Model(2000);
  ASSERT_TRUE(save(model, 1).ok);
  EXPECT_EQ(CompareStore(P_, model), "");

  // Bad rows far apart (in different parts) are named in slot order, once in the trace.
  const TDiskState st = state();
  const std::string good = ReadWholeFile(P_);
  std::string data = good;
  for (size_t slot : {size_t(1990), size_t(3)}) data[static_cast<size_t>(st.slots[slot].blobOffset) + 40] ^= 1;
  WriteWholeFile(P_, data);
  std::vector<std::string> traces;
  CashDiskSetTrace([&](const std::string& t) { traces.push_back(t); });
  TCashDiskLoadResult l = CashDiskLoadAll(P_, kShop, kYear, kScene, kNode);
  EXPECT_FALSE(l.ok);
  EXPECT_EQ(l.message, "CORRUPT: slot=3 id=4; CORRUPT: slot=1990 id=1991");
  EXPECT_EQ(l.kind, TCashDiskOutcome::unreadable);
  EXPECT_TRUE(l.rows.empty());
  EXPECT_EQ(traces, std::vector<std::string>{l.message + " " + P_});

  // A read that fails in one part fails the load as a whole.
  WriteWholeFile(P_, good);
  TInterceptOps ops;
  std::atomic<int> reads{0};
  ops.before = [&](const std::string& op, const std::string& path) {
    if (op == "read" && path == P_ && ++reads == 3) throw TD05IoError(path + ": injected");
  };
  D05SetFileOpsForTest(&ops);
  l = CashDiskLoadAll(P_, kShop, kYear, kScene, kNode);
  D05SetFileOpsForTest(nullptr);
  EXPECT_EQ(l.message, "LOAD_FAILED: " + P_ + ": injected");
  EXPECT_EQ(l.kind, TCashDiskOutcome::passing);
  EXPECT_TRUE(l.rows.empty());
  EXPECT_EQ(CompareStore(P_, model), "");
}

// A save opens every stored row when it opens the store and then, checking the candidate
// index, only the rows it wrote: each blob once.
TEST_F(DiskParallelTest, ASaveDecryptsEachRowOnce) {
  for (int32_t rows : {10, 1500}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    ::unlink(P_.c_str());
    ::unlink(I_.c_str());
    TStoreModel model = Model(rows);
    ASSERT_TRUE(save(model, 1).ok);
    const TDiskState before = state();

    std::mutex lock;
    std::map<std::pair<int, int64_t>, int> opened;  // (slot, blob offset) -> times
    CashDiskSetOpenObserverForTest([&](const std::string& path, int slot, int64_t offset) {
      std::lock_guard<std::mutex> g(lock);
      if (path == P_) ++opened[{slot, offset}];
    });
    model[7].plain = PlainFor(7, 99, 80);  // changed
    model.erase(5);                        // left out
    model[rows + 1] = {1, NodeFor(rows + 1, 1, 0), "new"};
    std::vector<TCashDiskInRow> batch;
    for (const auto& [id, row] : model)
      batch.push_back(id == 7 || id == rows + 1 ? TCashDiskInRow{id, row.sn, true, true, row.node, row.plain}
                                                : TCashDiskInRow{id, row.sn, true, false, "", ""});
    ASSERT_TRUE(CashDiskSave(P_, kShop, kYear, kScene, 2, kNode, batch).ok);
    CashDiskSetOpenObserverForTest(nullptr);

    const TDiskState after = state();
    ASSERT_EQ(after.generation, before.generation);  // no compaction: it checks pairs of its own
    std::map<std::pair<int, int64_t>, int> expected;
    for (size_t i = 0; i < before.slots.size(); ++i)
      if (before.slots[i].occupied == 1) expected[{static_cast<int>(i), before.slots[i].blobOffset}] = 1;
    for (size_t i = 0; i < after.slots.size(); ++i)
      if (after.slots[i].id == 7 || after.slots[i].id == rows + 1)
        expected[{static_cast<int>(i), after.slots[i].blobOffset}] = 1;
    EXPECT_EQ(expected.size(), static_cast<size_t>(rows + 2));
    EXPECT_EQ(opened, expected);
    EXPECT_EQ(CompareStore(P_, model), "");
  }
}

}  // namespace
