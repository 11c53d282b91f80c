// Reading a store: index checks, free space, slot look-ups and the load entry points.
#include <gtest/gtest.h>

#include <random>
#include <unistd.h>

#include "cache/disk/disk_bytes.h"
#include "cache/disk/disk_replace.h"
#include "disk_test_support.h"

namespace {

// A slot is 1 byte occupied, 8 offset, 4 capacity, 4 size, 4 id and 8 sn, which makes 29, then the
// node and a 4-byte CRC: 33 bytes besides the node.
constexpr size_t kSlotSize = kNode + 33;

class DiskReadTest : public TDiskStoreTest {
 protected:
  void SetUp() override {
    TDiskStoreTest::SetUp();
    model_ = {{1, {10, NodeFor(1, 10, 0), PlainFor(1, 0, 40)}}, {2, {20, NodeFor(2, 20, 0), PlainFor(2, 0, 90)}}};
    ASSERT_TRUE(save(model_, 3).ok);
    // The raw bytes of both files are kept so that each test can damage a copy and write it back.
    index_ = ReadWholeFile(I_);
    data_ = ReadWholeFile(P_);
  }
  // Header field set with the header's CRC made right again.
  static void SetHeader(std::string& index, size_t at, uint64_t v, int size) {
    // The header CRC sits at 1088 and covers the bytes before it. Without the new CRC every
    // altered field would stop at the header CRC check and the check meant to be tested would not
    // be reached.
    D05PutLE(index, at, v, size);
    D05PutLE(index, 1088, CashDiskCrc32(index, 1088), 4);
  }
  static void SetSlot(std::string& index, size_t slot, size_t at, uint64_t v, int size) {
    // Slots follow the 1092-byte header back to back. The CRC is the last 4 bytes of a slot and
    // covers the rest of it, so it is recomputed after the field is set, for the same reason as in
    // SetHeader.
    const size_t base = 1092 + slot * kSlotSize;
    D05PutLE(index, base + at, v, size);
    std::string s = index.substr(base, kSlotSize);
    D05PutLE(index, base + kSlotSize - 4, CashDiskCrc32(s, kSlotSize - 4), 4);
  }
  TStoreModel model_;
  std::string index_, data_;
};

// Damages one thing per case and expects the exact text of the check that catches it. Apart from
// the cases that aim at a CRC, index fields are altered through the setters so that the CRCs still
// match.
TEST_F(DiskReadTest, EachIndexCheckAnswersWithItsText) {
  const int64_t blob0 = static_cast<int64_t>(D05GetLE(index_, 1092 + 1, 8));
  const int64_t dataSize = static_cast<int64_t>(D05GetLE(index_, 47, 8));
  struct TCase {
    const char* expected;
    std::function<void(std::string& index, std::string& data, int32_t& nodeBytes, int32_t& shop)> alter;
  };
  // Some limits follow from the layout. A node of 65503 bytes needs a slot of 65536, which no
  // longer fits the 2-byte slot length. Offset 12 lies inside the 13-byte data header, and a size
  // of 32 is less than the 33 bytes a sealed row adds to its payload. Capacity may not be smaller
  // than size, and slot 1, whose range ends the data, has no room for one byte more.
  const TCase cases[] = {
      {"CORRUPT: invalid node length", [](auto&, auto&, int32_t& n, auto&) { n = 11; }},
      {"CORRUPT: invalid node length", [](auto&, auto&, int32_t& n, auto&) { n = 65503; }},
      {"没有 cdi", [](std::string& i, auto&, auto&, auto&) { i.clear(); }},
      {"cdi 太短", [](std::string& i, auto&, auto&, auto&) { i.resize(1091); }},
      {"cdi 标志不对", [](std::string& i, auto&, auto&, auto&) { SetHeader(i, 0, 0x01352896, 8); }},
      {"cdi 标志不对", [](std::string& i, auto&, auto&, auto&) { SetHeader(i, 8, 2, 1); }},
      {"cdi 头 crc 不对", [](std::string& i, auto&, auto&, auto&) { i[100] ^= 1; }},
      {"槽长度不对", [](std::string& i, auto&, auto&, auto&) { SetHeader(i, 29, kSlotSize + 1, 2); }},
      {"槽数量异常", [](std::string& i, auto&, auto&, auto&) { SetHeader(i, 25, 0xFFFFFFFF, 4); }},
      {"槽数量异常", [](std::string& i, auto&, auto&, auto&) { SetHeader(i, 25, 1000001, 4); }},
      {"cdi 账套年度场景不符", [](auto&, auto&, auto&, int32_t& shop) { shop = kShop + 1; }},
      {"cdi 账套年度场景不符", [](std::string& i, auto&, auto&, auto&) { SetHeader(i, 15, kScene + 1, 2); }},
      {"cdd 数据头打不开", [](auto&, std::string& d, auto&, auto&) { d[0] ^= 1; }},
      {"cdd 数据头打不开", [](auto&, std::string& d, auto&, auto&) { d.resize(12); }},
      {"cdi 与 cdd 代数不一致", [](auto&, std::string& d, auto&, auto&) { D05PutLE(d, 9, 2, 4); }},
      {"CORRUPT: cdi length", [](std::string& i, auto&, auto&, auto&) { i += '\0'; }},
      {"CORRUPT: cdi length", [](std::string& i, auto&, auto&, auto&) { SetHeader(i, 25, 3, 4); }},
      {"CORRUPT: dataSize range", [](std::string& i, auto&, auto&, auto&) { SetHeader(i, 47, 12, 8); }},
      {"CORRUPT: dataSize range", [](std::string& i, std::string& d, auto&, auto&) { SetHeader(i, 47, d.size() + 1, 8); }},
      {"CORRUPT: slot crc slot=1", [](std::string& i, auto&, auto&, auto&) { i[1092 + kSlotSize + 30] ^= 1; }},
      {"CORRUPT: slot range slot=1 id=2", [](std::string& i, auto&, auto&, auto&) { SetSlot(i, 1, 0, 2, 1); }},
      {"CORRUPT: slot range slot=0 id=1", [](std::string& i, auto&, auto&, auto&) { SetSlot(i, 0, 1, 12, 8); }},
      {"CORRUPT: slot range slot=0 id=1", [](std::string& i, auto&, auto&, auto&) { SetSlot(i, 0, 13, 32, 4); }},
      {"CORRUPT: slot range slot=0 id=1",
       [](std::string& i, auto&, auto&, auto&) { SetSlot(i, 0, 13, 16777250, 4); SetSlot(i, 0, 9, 16777250, 4); }},
      {"CORRUPT: slot range slot=0 id=1",
       [](std::string& i, auto&, auto&, auto&) { SetSlot(i, 0, 9, D05GetLE(i, 1092 + 13, 4) - 1, 4); }},
      {"CORRUPT: slot range slot=1 id=2",
       [=](std::string& i, auto&, auto&, auto&) { SetSlot(i, 1, 1, dataSize + 1, 8); }},
      {"CORRUPT: slot range slot=1 id=2",
       [](std::string& i, auto&, auto&, auto&) { SetSlot(i, 1, 9, D05GetLE(i, 1092 + kSlotSize + 9, 4) + 1, 4); }},
      {"CORRUPT: overlapping slots", [=](std::string& i, auto&, auto&, auto&) { SetSlot(i, 1, 1, blob0, 8); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.expected);
    // Cases work on fresh copies and both files are put back each time, so the damage of one case
    // does not reach the next.
    std::string index = index_, data = data_;
    int32_t nodeBytes = kNode, shop = kShop;
    c.alter(index, data, nodeBytes, shop);
    // An empty string stands for a missing index file, not for one of zero length.
    if (index.empty())
      ::unlink(I_.c_str());
    else
      WriteWholeFile(I_, index);
    WriteWholeFile(P_, data);
    TDiskState state;
    TCashDiskLoadStateResult r = LoadState(P_, nodeBytes, shop, kYear, kScene, true, state);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, c.expected);
    EXPECT_EQ(r.kind, TCashDiskOutcome::unreadable);
    // Cases that alter the node length or shop exist only as arguments to LoadState;
    // CashDiskLoadAll is called with the right constants here and would find nothing wrong.
    if (nodeBytes == kNode && shop == kShop) {
      TCashDiskLoadResult l = CashDiskLoadAll(P_, kShop, kYear, kScene, kNode);
      EXPECT_EQ(l.message, c.expected);
      EXPECT_EQ(l.kind, TCashDiskOutcome::unreadable);
    }
  }
}

TEST_F(DiskReadTest, LayoutsAtTheEdgesLoad) {
  // Data file longer than dataSize.
  WriteWholeFile(P_, data_ + std::string(100, '\x77'));
  // Bytes past dataSize are ignored, so a longer data file still loads with the same rows.
  EXPECT_EQ(CompareStore(P_, model_), "");
  // A free slot's fields are not tested.
  std::string index = index_;
  const int64_t slot1Offset = static_cast<int64_t>(D05GetLE(index, 1092 + kSlotSize + 1, 8));
  // Slot 1 becomes free and gets size 5, which would be out of range for an occupied slot because
  // it is below 33.
  SetSlot(index, 1, 0, 0, 1);
  SetSlot(index, 1, 13, 5, 4);
  WriteWholeFile(I_, index);
  TDiskState state;
  EXPECT_TRUE(LoadState(P_, kNode, kShop, kYear, kScene, true, state).ok);
  // A range that ends exactly where the next begins is valid.
  index = index_;
  const int64_t blob0Size = static_cast<int64_t>(D05GetLE(index, 1092 + 13, 4));
  // Slot 0's capacity is stretched to reach slot 1's offset exactly. Its size stays as it was, so
  // the row still opens although the capacity is now larger than the blob.
  SetSlot(index, 0, 9, slot1Offset - static_cast<int64_t>(D05GetLE(index, 1092 + 1, 8)), 4);
  WriteWholeFile(I_, index);
  ASSERT_TRUE(LoadState(P_, kNode, kShop, kYear, kScene, true, state).ok);
  EXPECT_EQ(state.slots[0].blobSize, blob0Size);
  EXPECT_EQ(CompareStore(P_, model_), "");
  // An index with no slots, dataSize 13 and a 13-byte data file is an empty store.
  TStoreModel none;
  ASSERT_TRUE(save(none, 3).ok);
  EXPECT_EQ(ReadWholeFile(P_).size(), 13u);
  EXPECT_EQ(CompareStore(P_, none), "");
}

// The message is the same whether or not the data file exists; only the kind tells a damaged store
// from one that was never there. A caller that treated the first as absent could overwrite data
// that is still present.
TEST_F(DiskReadTest, DataFileWithoutIndexIsUnreadableAndNothingIsAbsent) {
  ::unlink(I_.c_str());
  TCashDiskLoadResult l = CashDiskLoadAll(P_, kShop, kYear, kScene, kNode);
  EXPECT_EQ(l.message, "没有 cdi");
  EXPECT_EQ(l.kind, TCashDiskOutcome::unreadable);
  ::unlink(P_.c_str());
  l = CashDiskLoadAll(P_, kShop, kYear, kScene, kNode);
  EXPECT_EQ(l.message, "没有 cdi");
  EXPECT_EQ(l.kind, TCashDiskOutcome::absent);
}

// A nonzero sn decides alone: {99, 10} finds row 1 despite the wrong id, and {1, 99} misses
// although id 1 exists. The id is used only when sn is 0, and 0 for both matches nothing. An
// expectId of 0 marks a case that must miss.
TEST_F(DiskReadTest, LoadRowBySnByIdAndMissing) {
  struct {
    int32_t id;
    uint64_t sn;
    const char* message;
    int32_t expectId;
  } cases[] = {
      {0, 20, "", 2}, {99, 10, "", 1}, {2, 0, "", 2}, {0, 0, "D05 row missing", 0}, {3, 0, "D05 row missing", 0},
      {1, 99, "D05 row missing", 0},
  };
  for (const auto& c : cases) {
    TCashDiskRowResult r = CashDiskLoadRow(P_, kShop, kYear, kScene, c.id, c.sn, kNode);
    EXPECT_EQ(r.message, c.message) << c.id << "/" << c.sn;
    if (c.expectId) {
      EXPECT_TRUE(r.ok);
      EXPECT_EQ(r.kind, TCashDiskOutcome::ok);
      EXPECT_EQ(r.plain, model_[c.expectId].plain);
      EXPECT_EQ(r.node, model_[c.expectId].node);
    } else {
      EXPECT_EQ(r.kind, TCashDiskOutcome::rowMissing);
    }
  }
}

TEST_F(DiskReadTest, OneUndecryptableRowFailsTheWholeLoad) {
  std::string data = data_;
  const int64_t off = static_cast<int64_t>(D05GetLE(index_, 1092 + kSlotSize + 1, 8));
  // The ciphertext starts 33 bytes into a blob, so byte 40 is ciphertext and the flip makes the
  // GCM tag fail. The index is untouched and passes its own checks, so the damage shows only when
  // the row is opened.
  data[static_cast<size_t>(off) + 40] ^= 1;
  WriteWholeFile(P_, data);
  std::vector<std::string> traces;
  CashDiskSetTrace([&](const std::string& t) { traces.push_back(t); });
  TCashDiskLoadResult l = CashDiskLoadAll(P_, kShop, kYear, kScene, kNode);
  EXPECT_FALSE(l.ok);
  EXPECT_EQ(l.message, "CORRUPT: slot=1 id=2");
  EXPECT_EQ(l.kind, TCashDiskOutcome::unreadable);
  // The good row 1 is not handed out either; a partial result could be taken for the whole store.
  EXPECT_TRUE(l.rows.empty());
  // One failed load gives one trace, which is the message with the data path added.
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0], "CORRUPT: slot=1 id=2 " + P_);
  TCashDiskRowResult r = CashDiskLoadRow(P_, kShop, kYear, kScene, 2, 0, kNode);
  EXPECT_EQ(r.message, "CORRUPT: row id=2");
  EXPECT_EQ(r.kind, TCashDiskOutcome::unreadable);
  // A single-row load opens only the row asked for, so row 1 stays readable beside the damaged
  // one.
  EXPECT_TRUE(CashDiskLoadRow(P_, kShop, kYear, kScene, 1, 0, kNode).ok);
  // Two bad rows are both named.
  data[static_cast<size_t>(D05GetLE(index_, 1092 + 1, 8)) + 40] ^= 1;
  WriteWholeFile(P_, data);
  EXPECT_EQ(CashDiskLoadAll(P_, kShop, kYear, kScene, kNode).message, "CORRUPT: slot=0 id=1; CORRUPT: slot=1 id=2");
  // A store of another book is refused by the index check.
  EXPECT_EQ(CashDiskLoadAll(P_, kShop + 1, kYear, kScene, kNode).message, "cdi 账套年度场景不符");
}

TEST(DiskFreeSpace, HoleListKeepsThe64LargestAndTakesBestFit) {
  TDiskState st;
  // 65 free ranges of distinct sizes; the smallest (size 1) is left out.
  std::vector<int64_t> sizes;
  // 37 and 65 share no factor, so i * 37 % 65 takes each value from 0 to 64 once and the sizes are
  // 1 to 65 in mixed order, 2145 bytes in all.
  for (int i = 0; i < 65; ++i) sizes.push_back(1 + (i * 37) % 65);
  for (size_t i = 0; i < sizes.size(); ++i) CashDiskAddHole(st, 1000 * int64_t(i), sizes[i]);
  EXPECT_EQ(st.holes.size(), 64u);
  // The range pushed out of the full list still counts as garbage; extraGarbage holds the bytes
  // that no listed hole covers.
  EXPECT_EQ(st.extraGarbage, 1);
  EXPECT_EQ(st.garbage, 65 * 66 / 2);
  for (const auto& h : st.holes) EXPECT_GT(h.cap, 1);
  // Empty and negative ranges are ignored and leave the totals alone.
  CashDiskAddHole(st, 5, 0);
  CashDiskAddHole(st, 5, -3);
  EXPECT_EQ(st.garbage, 65 * 66 / 2);
  CashDiskAddHole(st, 7, 3000000000LL);
  // A range too large for a signed 32-bit size is not listed and pushes nothing out: all of it
  // goes to extraGarbage, 1 + 3000000000. Had it taken a place in the list, the hole of size 2
  // would have been dropped and the sum would be 3.
  EXPECT_EQ(st.extraGarbage, 3000000001LL);

  TDiskState s2;
  CashDiskAddHole(s2, 100, 50);
  CashDiskAddHole(s2, 200, 30);
  CashDiskAddHole(s2, 300, 40);
  CashDiskAddHole(s2, 400, 40);
  int64_t off = 0;
  ASSERT_TRUE(CashDiskTakeHole(s2, 35, off));
  EXPECT_EQ(off, 300);  // best fit, first on ties
  // The blob takes the front of the hole; 40 - 35 leaves 5 bytes at 300 + 35.
  EXPECT_EQ(s2.holes[2].off, 335);
  EXPECT_EQ(s2.holes[2].cap, 5);
  ASSERT_TRUE(CashDiskTakeHole(s2, 30, off));
  EXPECT_EQ(off, 200);  // exact fit removes the hole; the last takes its place
  ASSERT_EQ(s2.holes.size(), 3u);
  EXPECT_EQ(s2.holes[1].off, 400);
  // The largest hole is 50, and holes are not joined to satisfy a request.
  EXPECT_FALSE(CashDiskTakeHole(s2, 51, off));
  EXPECT_EQ(s2.garbage, 160 - 65);
  s2.slots.resize(2);
  s2.slots[0].occupied = 1;
  s2.slots[0].blobSize = 70;
  s2.slots[1].blobSize = 1000;
  s2.extraGarbage = 9;
  // The recount adds up from the lists: live takes only the occupied slot's 70, not the free
  // slot's 1000, and garbage is extraGarbage plus the remaining holes, 9 + 95 = 104.
  CashDiskRecount(s2);
  EXPECT_EQ(s2.live, 70);
  EXPECT_EQ(s2.garbage, 9 + 50 + 5 + 40);
}

// Builds random layouts and compares the computed holes with a byte-by-byte map of the data area.
// The fixed seed gives the same rounds on each run, and the trace names the one that failed.
TEST(DiskFreeSpace, ComputeHolesMatchesABruteForceScan) {
  TTempDir dir;
  const std::string P = dir.file("f.cdd");
  std::mt19937 rng(12345);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TDiskState st;
    int64_t pos = 13;
    // Up to 89 slots leave room for more than 64 separate gaps, so the limit of the hole list can
    // be reached too.
    const int n = static_cast<int>(rng() % 90);
    for (int i = 0; i < n; ++i) {
      // About a third of the ranges touch their predecessor, which must not produce a hole of size
      // 0.
      pos += rng() % 3 == 0 ? 0 : rng() % 200;
      TSlotMem s;
      s.occupied = rng() % 5 == 0 ? 0 : 1;
      s.blobCapacity = 33 + static_cast<int32_t>(rng() % 100);
      s.blobSize = s.blobCapacity - static_cast<int32_t>(rng() % 5);
      s.blobOffset = pos;
      if (s.occupied == 0) s.blobOffset = s.blobCapacity = s.blobSize = 0;
      pos += s.occupied ? s.blobCapacity : 0;
      st.slots.push_back(s);
    }
    // Slot order says nothing about file order, so the holes cannot be found by walking the slots
    // as they stand.
    std::shuffle(st.slots.begin(), st.slots.end(), rng);
    // Half of the rounds may end in free space before dataSize. The file itself can be up to 49
    // bytes longer, and those bytes must not count as a hole.
    st.dataSize = pos + (rng() % 2 ? static_cast<int64_t>(rng() % 300) : 0);
    WriteWholeFile(P, std::string(static_cast<size_t>(st.dataSize + rng() % 50), '\0'));
    CashDiskComputeHoles(P, st);

    std::vector<char> used(static_cast<size_t>(st.dataSize), 0);
    int64_t live = 0;
    for (const auto& s : st.slots)
      if (s.occupied) {
        // Live counts blob sizes while the map marks whole capacities, so the slack inside a
        // slot's range is neither live nor garbage.
        live += s.blobSize;
        for (int64_t b = s.blobOffset; b < s.blobOffset + s.blobCapacity; ++b) used[static_cast<size_t>(b)] = 1;
      }
    std::vector<int64_t> runs;
    int64_t total = 0;
    for (int64_t b = 13; b < st.dataSize;) {
      if (used[static_cast<size_t>(b)]) {
        ++b;
        continue;
      }
      int64_t e = b;
      while (e < st.dataSize && !used[static_cast<size_t>(e)]) ++e;
      runs.push_back(e - b);
      total += e - b;
      b = e;
    }
    EXPECT_EQ(st.live, live);
    EXPECT_EQ(st.garbage, total);
    std::sort(runs.rbegin(), runs.rend());
    std::vector<int64_t> held;
    for (const auto& h : st.holes) held.push_back(h.cap);
    std::sort(held.rbegin(), held.rend());
    // Only sizes are compared, because with equal sizes at the limit it is open which of the
    // ranges is listed.
    if (runs.size() > 64) runs.resize(64);
    EXPECT_EQ(held, runs);
    int64_t heldSum = 0;
    for (auto h : held) heldSum += h;
    EXPECT_EQ(st.extraGarbage, total - heldSum);
  }
  // A committed range past dataSize is refused.
  TDiskState bad;
  // The range ends at 40 + 33 = 73, past dataSize but inside the 100-byte file, so the bound
  // tested is dataSize and not the file length.
  bad.dataSize = 50;
  TSlotMem s;
  s.occupied = 1;
  s.blobOffset = 40;
  s.blobSize = s.blobCapacity = 33;
  bad.slots.push_back(s);
  WriteWholeFile(P, std::string(100, '\0'));
  EXPECT_THROW(CashDiskComputeHoles(P, bad), TCashDiskError);
}

TEST(DiskSlots, FindAndFreeSlot) {
  TDiskState st;
  st.slots.resize(3);
  st.slots[0] = {1, 13, 40, 40, 5, 50, "", false};
  st.slots[1] = {0, 0, 0, 0, 6, 60, "", false};  // free: keeps its last id and sn
  st.slots[2] = {1, 53, 40, 40, 6, 0, "", false};
  EXPECT_EQ(CashDiskFindSlot(st, 50, 0), 0);
  // sn 60 belongs to a free slot, and free slots are not found although they keep their numbers.
  EXPECT_EQ(CashDiskFindSlot(st, 60, 0), -1);
  // Slot 1 has id 6 as well but is free, so the search goes on to slot 2.
  EXPECT_EQ(CashDiskFindSlot(st, 0, 6), 2);
  // Slot 2 has sn 0, yet a search with 0 must not match it: 0 means not given.
  EXPECT_EQ(CashDiskFindSlot(st, 0, 0), -1);
  EXPECT_EQ(CashDiskFreeSlot(st), 1);
  st.slots[1].occupied = 1;
  // With no slot free, one is appended and its index returned, so the call can grow the slot list.
  EXPECT_EQ(CashDiskFreeSlot(st), 3);
  EXPECT_EQ(st.slots.size(), 4u);
}

}  // namespace
