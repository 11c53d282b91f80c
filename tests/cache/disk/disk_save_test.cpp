// Saving and compaction: batch checks, outcomes, placement, and random sequences against a model.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <unistd.h>

#include "cache/disk/disk_bytes.h"
#include "cache/disk/disk_replace.h"
#include "disk_test_support.h"

namespace {

class DiskSaveTest : public TDiskStoreTest {
 protected:
  // Reads the slots themselves, including free ones, which CashDiskLoadAll does not return as
  // rows.
  TDiskState state() {
    TDiskState st;
    EXPECT_TRUE(LoadState(P_, kNode, kShop, kYear, kScene, true, st).ok);
    return st;
  }
  std::vector<std::string> files() { return CashDiskStoreFiles(P_); }
};

// Shorthand for the kinds of batch row. keep with write carries new content, keep without write
// says the stored content still holds, and neither of them names a row to be left out. A stored
// row that the batch does not mention is deleted as well.
TCashDiskInRow Row(int32_t id, uint64_t sn, bool keep, bool write, std::string node, std::string plain) {
  return {id, sn, keep, write, std::move(node), std::move(plain)};
}

// The store holds id 1 with sn 10 under key 5, and each case breaks one rule against that state.
// Rejection has to come before any write, so both files are compared byte for byte after every
// case.
TEST_F(DiskSaveTest, BatchChecksRejectWithTheirTextsAndTouchNothing) {
  const TStoreModel model{{1, {10, NodeFor(1, 10, 0), "one"}}};
  ASSERT_TRUE(save(model, 5).ok);
  const std::string index = ReadWholeFile(I_), data = ReadWholeFile(P_);
  const std::string node = NodeFor(1, 10, 0);
  // The row= number in the texts is the zero-based position in the batch: a bad second row gives
  // row=1. The length limit also holds for rows that are not written, as the case with 16777217
  // bytes (16 MiB plus one) shows. Of the last three cases, sn 11 matches no slot and is missing,
  // although id 1 exists; sn 0 falls back to id 1 and sn 10 finds its slot, but there the other
  // half of the identity differs.
  struct {
    int32_t nodeBytes;
    std::vector<TCashDiskInRow> batch;
    // The stored key is 5: an equal key is accepted, while 4 is a regression.
    uint64_t updatedKey;
    const char* message;
  } cases[] = {
      {11, {}, 5, "SAVE_REJECTED: D05 invalid batch/node size"},
      {65503, {}, 5, "SAVE_REJECTED: D05 invalid batch/node size"},
      {kNode, {Row(1, 10, true, false, "", ""), Row(0, 0, true, false, "", "")}, 5,
       "SAVE_REJECTED: D05 missing row identity row=1"},
      {kNode, {Row(1, 10, true, false, "", ""), Row(1, 11, true, false, "", "")}, 5,
       "SAVE_REJECTED: D05 duplicate id=1 sn=11 row=1"},
      {kNode, {Row(1, 10, true, false, "", ""), Row(2, 10, true, false, "", "")}, 5,
       "SAVE_REJECTED: D05 duplicate sn=10 id=2 row=1"},
      {kNode, {Row(3, 0, true, true, "short", "x")}, 5, "SAVE_REJECTED: D05 invalid row length id=3"},
      {kNode, {Row(3, 0, true, false, "", std::string(16777217, 'x'))}, 5, "SAVE_REJECTED: D05 invalid row length id=3"},
      {kNode, {Row(1, 10, true, false, "", ""), Row(3, 0, false, true, "", "")}, 5, "SAVE_REJECTED: D05 invalid delete row=1"},
      {kNode, {Row(3, 0, false, false, "", "x")}, 5, "SAVE_REJECTED: D05 invalid delete row=0"},
      {kNode, {Row(1, 10, true, false, "", "")}, 4, "SAVE_REJECTED: D05 watermark regression"},
      {kNode, {Row(1, 11, true, false, "", "")}, 5, "SAVE_REJECTED: D05 unchanged row missing id=1"},
      {kNode, {Row(1, 0, true, false, "", "")}, 5, "SAVE_REJECTED: D05 unchanged row identity changed id=1"},
      {kNode, {Row(9, 10, true, false, "", "")}, 5, "SAVE_REJECTED: D05 unchanged row identity changed id=9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TCashDiskSaveResult r = CashDiskSave(P_, kShop, kYear, kScene, c.updatedKey, c.nodeBytes, c.batch);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.kind, TCashDiskOutcome::rejected);
    EXPECT_EQ(ReadWholeFile(I_), index);
    EXPECT_EQ(ReadWholeFile(P_), data);
  }
  EXPECT_EQ(CompareStore(P_, model), "");
}

// A batch may call a row unchanged although the store has never seen it. The save then asks the
// provider for the content, and without a provider such a row is rejected.
TEST_F(DiskSaveTest, ProviderFillsRowsTheStoreLacks) {
  const TStoreModel model{{1, {10, NodeFor(1, 10, 0), "one"}}, {2, {20, NodeFor(2, 20, 0), "two"}}};
  std::vector<TCashDiskInRow> batch{Row(1, 10, true, false, "", ""), Row(2, 20, true, false, "", "")};
  std::vector<size_t> asked;
  // Gets the row's position in the batch, not its id, and fills in both the node and the plain
  // content.
  TCashDiskRowProvider provider = [&](size_t i, std::string& node, std::string& plain) {
    asked.push_back(i);
    node = NodeFor(batch[i].id, batch[i].sn, 0);
    plain = i == 0 ? "one" : "two";
  };
  ASSERT_TRUE(CashDiskSave(P_, kShop, kYear, kScene, 1, kNode, batch, provider).ok);
  // Each lacking row is asked for once, in batch order.
  EXPECT_EQ(asked, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(CompareStore(P_, model), "");
  asked.clear();
  ASSERT_TRUE(CashDiskSave(P_, kShop, kYear, kScene, 1, kNode, batch, provider).ok);
  EXPECT_TRUE(asked.empty());  // the store holds them now

  batch.push_back(Row(3, 30, true, false, "", ""));
  // The node has 5 bytes instead of kNode, so provided content has to pass the length check too.
  TCashDiskRowProvider wrong = [](size_t, std::string& node, std::string& plain) {
    node = "short";
    plain = "x";
  };
  // Rows 1 and 2 are stored already, so only the new row 3 reaches this provider. Its failure
  // rejects the whole batch.
  TCashDiskSaveResult r = CashDiskSave(P_, kShop, kYear, kScene, 1, kNode, batch, wrong);
  EXPECT_EQ(r.message, "SAVE_REJECTED: D05 invalid missing row length id=3");
  EXPECT_EQ(r.kind, TCashDiskOutcome::rejected);
  EXPECT_EQ(CompareStore(P_, model), "");
}

TEST_F(DiskSaveTest, UnchangedRowsWriteNoBlobAndEmptyBatchCompacts) {
  TStoreModel model;
  for (int id = 1; id <= 5; ++id) model[id] = {uint64_t(id) * 10, NodeFor(id, id * 10, 0), PlainFor(id, 0, 200)};
  ASSERT_TRUE(save(model, 1).ok);
  const std::string data = ReadWholeFile(P_);
  std::vector<TCashDiskInRow> same;
  for (const auto& [id, row] : model) same.push_back(Row(id, row.sn, true, false, "", ""));
  ASSERT_TRUE(CashDiskSave(P_, kShop, kYear, kScene, 9, kNode, same).ok);
  // Only the index is published when no row has new content, which is how the key can move from 1
  // to 9 without a change to the data file.
  EXPECT_EQ(ReadWholeFile(P_), data);
  uint64_t key = 0;
  EXPECT_EQ(CompareStore(P_, model, &key), "");
  EXPECT_EQ(key, 9u);
  // Five rows were written by the first save, and the unchanged rows of the second added nothing
  // to the count.
  EXPECT_EQ(state().updateCount, 5);

  // An empty batch removes every row and compacts to a 13-byte data file, generation + 1.
  TCashDiskSaveResult r = CashDiskSave(P_, kShop, kYear, kScene, 9, kNode, {});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(ReadWholeFile(P_).size(), 13u);
  TDiskState st = state();
  EXPECT_EQ(st.generation, 2u);
  EXPECT_EQ(st.slots.size(), 5u);  // slots are never removed
  EXPECT_EQ(st.slots[2].id, 3);    // a free slot keeps its last id and sn
  EXPECT_EQ(st.slots[2].sn, 30u);
  EXPECT_EQ(st.updateCount, 0);
  EXPECT_EQ(files(), (std::vector<std::string>{P_, I_}));
  EXPECT_EQ(CompareStore(P_, {}), "");
  // Freed slots are reused lowest first.
  TStoreModel one{{7, {70, NodeFor(7, 70, 0), "seven"}}};
  // Key 9 is already stored, so this also shows that the same key may be used again.
  ASSERT_TRUE(save(one, 9).ok);
  EXPECT_EQ(state().slots[0].id, 7);
}

// Follows the blobs' offsets through three saves: one leaves a hole, one fills it exactly, and one
// rewrites a row that is still live.
TEST_F(DiskSaveTest, ChangedRowsFillHolesBestFitWithoutTouchingLiveBlobs) {
  TStoreModel model;
  // Version 0 gives content that hardly compresses, so blob sizes follow the plain lengths of 110
  // to 160 bytes and each row has a size of its own.
  for (int id = 1; id <= 6; ++id) model[id] = {uint64_t(id), NodeFor(id, id, 0), PlainFor(id, 0, 100 + id * 10)};
  ASSERT_TRUE(save(model, 1).ok);
  TDiskState before = state();
  // Only the rows in `changed` carry new content.
  auto saveChanged = [&](std::set<int32_t> changed) {
    std::vector<TCashDiskInRow> batch;
    for (const auto& [id, row] : model)
      batch.push_back(changed.count(id) ? Row(id, row.sn, true, true, row.node, row.plain)
                                        : Row(id, row.sn, true, false, "", ""));
    return CashDiskSave(P_, kShop, kYear, kScene, 1, kNode, batch).ok;
  };
  // Delete row 2: a hole of exactly its capacity appears; the rest is live, so no compaction.
  model.erase(2);
  ASSERT_TRUE(saveChanged({}));
  TDiskState mid = state();
  // A compaction here would move every blob and close the hole, so the offsets compared below
  // would mean nothing.
  ASSERT_EQ(mid.generation, 1u);
  const int32_t hole = before.slots[1].blobCapacity;
  // A new row sealing to exactly that size takes the hole (same plain length, uncompressed).
  model[2] = {2, NodeFor(2, 2, 1), PlainFor(2, 0, 120)};
  ASSERT_TRUE(saveChanged({2}));
  TDiskState after = state();
  EXPECT_EQ(after.slots[1].blobOffset, before.slots[1].blobOffset);
  EXPECT_EQ(after.slots[1].blobCapacity, hole);
  // The data file did not grow, so the blob really went into the hole and not to the end.
  EXPECT_EQ(after.dataSize, before.dataSize);
  EXPECT_EQ(CompareStore(P_, model), "");
  // A changed row is never written over its own live blob.
  model[3].plain = PlainFor(3, 2, 40);
  ASSERT_TRUE(saveChanged({3}));
  TDiskState changed = state();
  EXPECT_NE(changed.slots[2].blobOffset, after.slots[2].blobOffset);
  EXPECT_EQ(CompareStore(P_, model), "");
}

// Each step builds a batch and the model expected after it side by side, saves, and reloads the
// store to compare. Errors that only show after many deletes, reused slots and compactions are
// caught at the step that causes them.
TEST_F(DiskSaveTest, RandomSequencesMatchAModelThroughCompactions) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ::unlink(P_.c_str());
    ::unlink(I_.c_str());
    // A fixed seed repeats the same draws on every run, so a failing seed and step can be
    // replayed.
    std::mt19937 rng(seed);
    TStoreModel model;
    uint64_t key = 0;
    uint32_t generation = 1;
    int compactions = 0;
    for (int step = 0; step < 60; ++step) {
      std::vector<TCashDiskInRow> batch;
      TStoreModel next;
      const bool empty = rng() % 15 == 0;
      if (!empty) {
        for (const auto& [id, row] : model) {
          // Of ten values, 0 and 1 delete the row, 2 to 4 change it, and 5 to 9 keep it: about 20,
          // 30 and 50 percent.
          const uint32_t what = rng() % 10;
          // Deleting means leaving the row out of both batch and next.
          if (what < 2) continue;  // deleted
          if (what < 5) {          // changed
            TModelRow r{row.sn, NodeFor(id, row.sn, step), PlainFor(id, step, rng() % 600)};
            batch.push_back(Row(id, r.sn, true, true, r.node, r.plain));
            next[id] = r;
          } else {
            batch.push_back(Row(id, row.sn, true, false, "", ""));
            next[id] = row;
          }
        }
        for (int k = static_cast<int>(rng() % 5); k > 0; --k) {
          int32_t id = 1 + static_cast<int32_t>(rng() % 60);
          // Rows kept in this step are skipped, since a second entry would be a duplicate id. An
          // id deleted in this step may come back under a new sn.
          if (next.count(id)) continue;
          // The step is part of the sn, so id 7 added in step 12 gets 7012. Steps stay below 1000,
          // so sns of different ids cannot meet.
          TModelRow r{uint64_t(id) * 1000 + step, NodeFor(id, step, step), PlainFor(id, step + 1, rng() % 900)};
          batch.push_back(Row(id, r.sn, true, true, r.node, r.plain));
          next[id] = r;
        }
        if (rng() % 4 == 0)  // a row named to be left out
          batch.push_back(Row(5000 + step, 0, false, false, "", ""));
      }
      // The result must not depend on the order of the batch.
      std::shuffle(batch.begin(), batch.end(), rng);
      // Grows by 0, 1 or 2, so it never regresses but often repeats.
      key += rng() % 3;
      TCashDiskSaveResult r = CashDiskSave(P_, kShop, kYear, kScene, key, kNode, batch);
      ASSERT_TRUE(r.ok) << r.message;
      ASSERT_EQ(r.message, "");
      model = next;
      uint64_t loadedKey = 0;
      ASSERT_EQ(CompareStore(P_, model, &loadedKey), "") << "step " << step;
      EXPECT_EQ(loadedKey, key);
      uint32_t g = 0;
      ASSERT_TRUE(CashDiskReadDataHeader(P_, g));
      // A compaction is visible from outside only by its new generation.
      if (g != generation) ++compactions;
      generation = g;
      EXPECT_EQ(files(), (std::vector<std::string>{P_, I_}));
    }
    // Without this check the test could pass while never reaching a compaction.
    EXPECT_GT(compactions, 0);
  }
}

// Rows are found by sn, else by id, in the slots as the placing has changed them so far.
TEST_F(DiskSaveTest, RowsFollowTheirIdentityAsTheyChangeWithinABatch) {
  // The parts of a slot that placing decides; blob positions are left out of the comparison.
  struct TSlotSeen {
    bool occupied;
    int32_t id;
    uint64_t sn;
    bool operator==(const TSlotSeen& o) const { return occupied == o.occupied && id == o.id && sn == o.sn; }
  };
  auto write = [](int32_t id, uint64_t sn) { return Row(id, sn, true, true, NodeFor(id, sn, 1), PlainFor(id, 1, 50)); };
  // In the first case sn 100 finds slot 0, which takes id 6 while slot 1 still has it, until sn
  // 200 turns slot 1 into id 7. In the second, id 6 with sn 0 finds slot 1 by id and wipes its sn,
  // so sn 200 is no longer found and gets the new slot 2. Slot 0, named by no row, is freed but
  // not reused within that batch.
  struct {
    const char* what;
    // The id and sn pairs of the first save, which fill the slots in this order.
    std::vector<std::pair<int32_t, uint64_t>> stored;
    std::vector<TCashDiskInRow> batch;
    std::vector<TSlotSeen> slots;
  } cases[] = {
      {"an sn moves to another id", {{5, 100}, {6, 200}}, {write(6, 100), write(7, 200)},
       {{true, 6, 100}, {true, 7, 200}}},
      {"an id found by id loses its sn", {{5, 100}, {6, 200}}, {write(6, 0), write(0, 200)},
       {{false, 5, 100}, {true, 6, 0}, {true, 0, 200}}},
      {"an unchanged row beside a moved sn", {{5, 100}, {6, 200}}, {write(7, 100), Row(6, 200, true, false, "", "")},
       {{true, 7, 100}, {true, 6, 200}}},
      {"two slots share an id for a while", {{5, 100}, {6, 200}, {7, 300}},
       {write(6, 100), write(0, 200), write(7, 0)}, {{true, 6, 100}, {true, 0, 200}, {true, 7, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(P_.c_str());
    ::unlink(I_.c_str());
    std::vector<TCashDiskInRow> first;
    for (const auto& [id, sn] : c.stored) first.push_back(write(id, sn));
    ASSERT_TRUE(CashDiskSave(P_, kShop, kYear, kScene, 1, kNode, first).ok);
    TCashDiskSaveResult r = CashDiskSave(P_, kShop, kYear, kScene, 1, kNode, c.batch);
    ASSERT_TRUE(r.ok) << r.message;
    std::vector<TSlotSeen> seen;
    for (const TSlotMem& s : state().slots) seen.push_back({s.occupied == 1, s.id, s.sn});
    EXPECT_TRUE(seen == c.slots);
    TCashDiskLoadResult l = CashDiskLoadAll(P_, kShop, kYear, kScene, kNode);
    ASSERT_TRUE(l.ok) << l.message;
    // Free slots must not come back as rows.
    EXPECT_EQ(l.rows.size(), c.batch.size());
  }
}

// Files and folders are flushed where publishing needs it and nowhere else.
TEST_F(DiskSaveTest, FlushesAreThoseThePublicationNeeds) {
  TStoreModel model;
  for (int id = 1; id <= 10; ++id) model[id] = {uint64_t(id), NodeFor(id, id, 0), PlainFor(id, 0, 300)};
  ASSERT_TRUE(save(model, 1).ok);  // the folder's key exists from here on
  const std::string other = dir_.file("other.cdd");
  // Builds a batch from the rows in kept, giving those in changed new content and marking the
  // others unchanged. Rows outside kept are deleted, which is what makes the last case compact: 6
  // of 10 rows go.
  auto unchanged = [&](std::set<int32_t> changed, std::set<int32_t> kept) {
    std::vector<TCashDiskInRow> batch;
    for (const auto& [id, row] : model)
      if (kept.count(id))
        batch.push_back(changed.count(id) ? Row(id, row.sn, true, true, row.node, PlainFor(id, 2, 300))
                                          : Row(id, row.sn, true, false, "", ""));
    return batch;
  };
  std::set<int32_t> all;
  for (const auto& [id, row] : model) all.insert(id);
  struct {
    const char* what;
    std::string path;
    std::vector<TCashDiskInRow> batch;
    int flushes;
  } cases[] = {
      // data file, its folder entry, candidate index, the index's rename
      {"a new store", other, BatchOf(model), 4},
      // data file, candidate index, rename
      {"one changed row", P_, unchanged({3}, all), 3},
      // candidate index, rename: the data file is not touched
      {"no changed row", P_, unchanged({}, all), 2},
      // 3 for the save; new pair 2, backups 2, journal 2, install copies 2, two renames 2, journal 2
      {"a compacting save", P_, unchanged({4}, {1, 2, 3, 4}), 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TInterceptOps ops;
    std::atomic<int> flushes{0};
    // Counts flushed files and synced folders alike, and lets each operation go ahead.
    ops.before = [&](const std::string& op, const std::string&) {
      if (op == "flush" || op == "syncFolder") ++flushes;
    };
    // Set just around the one save, so the setup is not counted, and reset before an assertion can
    // leave the test while ops is going out of scope.
    D05SetFileOpsForTest(&ops);
    TCashDiskSaveResult r = CashDiskSave(c.path, kShop, kYear, kScene, 1, kNode, c.batch);
    D05SetFileOpsForTest(nullptr);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(flushes.load(), c.flushes);
  }
  uint32_t generation = 0;
  ASSERT_TRUE(CashDiskReadDataHeader(P_, generation));
  // The store began at generation 1, so exactly one of the cases has compacted, as their flush
  // counts assume.
  EXPECT_EQ(generation, 2u);
}

TEST_F(DiskSaveTest, WritesIntoFreeSpaceWhenTheLiveIndexFailsToPublish) {
  // The candidate index cannot be checked: the save is refused and the store is unchanged.
  TStoreModel model{{1, {1, NodeFor(1, 1, 0), "a"}}};
  ASSERT_TRUE(save(model, 1).ok);
  TInterceptOps ops;
  ops.before = [&](const std::string& op, const std::string& path) {
    // Fails only the reading back of the candidate index, a step that comes before the live index
    // is replaced.
    if (op == "openRead" && path == I_ + ".tmp") throw TD05IoError(path + ": injected");
  };
  D05SetFileOpsForTest(&ops);
  TStoreModel changed{{1, {1, NodeFor(1, 1, 1), "b"}}};
  TCashDiskSaveResult r = save(changed, 2);
  D05SetFileOpsForTest(nullptr);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "SAVE_REJECTED: D05 candidate validation failed");
  EXPECT_EQ(r.kind, TCashDiskOutcome::passing);
  EXPECT_EQ(CompareStore(P_, model), "");
  // The same batch with the same key now succeeds, so the failed attempt stored neither its key
  // nor its content.
  ASSERT_TRUE(save(changed, 2).ok);
  EXPECT_EQ(CompareStore(P_, changed), "");
}

}  // namespace
