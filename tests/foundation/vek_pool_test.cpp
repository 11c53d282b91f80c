/*
 * Exercises a pool that lends numbered slots, each holding one element made by a create callback.
 * The pool grows when no slot is free, lends the slot freed last first, and clears an element on
 * its way out. Create and free callbacks must be set before the first loan, which freezes the
 * callbacks. Further tests cover automatic shrinking, use from several threads, and elements that
 * are plain records instead of pointers.
 */
#include "foundation/vek_pool.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "counting_items.h"
#include "raised_text.h"
#include "runtime/clock.h"

namespace {
// Finalize frees idle and lent objects alike, so a test may end with loans outstanding and live
// still has to be 0. A test may also call Finalize itself, since a second call is accepted.
struct PoolFixture : ::testing::Test {
  TCallCounts c;
  TVekPool<TCounted*> pool;
  void SetUp() override {
    pool.Initialize(sl_small);
    installCountingCallbacks(pool, c);
  }
  void TearDown() override {
    pool.Finalize();
    EXPECT_EQ(c.live, 0);
  }
  int32_t slotOf(TCounted* p) {
    for (int32_t i = 0; i < pool.GetCount(); ++i) {
      TCounted* q = nullptr;
      pool.nodeByIndex(i, q);
      if (q == p) return i;
    }
    return -1;
  }
};
}  // namespace

TEST_F(PoolFixture, GrowsInStepsAndLendsTheLastFreedSlotFirst) {
  int32_t slot = -5;
  TCounted* first = pool.getOnePointer(slot);
  EXPECT_EQ(slot, 31);
  EXPECT_EQ(c.created, 32);
  EXPECT_EQ(pool.GetCount(), 32);
  EXPECT_EQ(pool.GetIdleCount(), 31);
  EXPECT_EQ(c.cleared, 1);  // one clear before the first holder sees it
  pool.getOnePointer(slot);
  EXPECT_EQ(slot, 30);
  for (int i = 0; i < 30; ++i) pool.getOnePointer(slot);
  // No slot is free, so the pool grows by 32 again. The new slots are 32 to 63 and the top one
  // goes first.
  TCounted* p33 = pool.getOnePointer(slot);
  EXPECT_EQ(slot, 63);
  EXPECT_EQ(pool.GetCount(), 64);
  EXPECT_EQ(slotOf(first), 31);  // slot numbers stay put while growing
  EXPECT_EQ(slotOf(p33), 63);

  TCounted* s5 = nullptr;
  TCounted* s9 = nullptr;
  pool.nodeByIndex(5, s5);
  pool.nodeByIndex(9, s9);
  pool.returnOnePointer(s5);
  pool.returnOnePointer(s9);
  EXPECT_EQ(pool.getOnePointer(), s9);
  EXPECT_EQ(pool.getOnePointer(), s5);
}

TEST_F(PoolFixture, GiveBacksThatDoNotApplyAreIgnored) {
  TCounted* p = pool.getOnePointer();
  const int clears = c.cleared;
  pool.returnOnePointer(p);
  EXPECT_EQ(c.cleared, clears + 1);
  EXPECT_EQ(pool.GetIdleCount(), 32);
  pool.returnOnePointer(p);  // twice: nothing
  EXPECT_EQ(c.cleared, clears + 1);
  EXPECT_EQ(pool.GetIdleCount(), 32);
  TCounted stranger;
  pool.returnOnePointer(&stranger);
  pool.returnOnePointer(nullptr);
  pool.returnOneIndex(-1);
  pool.returnOneIndex(pool.GetCount());
  EXPECT_EQ(pool.GetIdleCount(), 32);

  TCounted* data = &stranger;
  EXPECT_TRUE(pool.nodeByIndex(0, data));  // a free slot's idle object
  EXPECT_NE(data, &stranger);
  data = &stranger;
  EXPECT_FALSE(pool.nodeByIndex(-1, data));
  EXPECT_FALSE(pool.nodeByIndex(pool.GetCount(), data));
  EXPECT_EQ(data, &stranger);
}

// Give-back finds the slot without a search, and a second give-back of an object or a
// slot, even after other slots came and went, is still refused; an object stored into a
// slot from outside is found by the search it falls back on.
TEST_F(PoolFixture, GiveBackIsRefusedTwiceWhateverHappensBetween) {
  std::vector<TCounted*> lent;
  for (int i = 0; i < 100; ++i) lent.push_back(pool.getOnePointer());
  EXPECT_EQ(pool.GetCount(), 128);
  const int32_t idle = pool.GetIdleCount();
  const int clears = c.cleared;
  pool.returnOnePointer(lent[40]);
  const int32_t slot40 = slotOf(lent[40]);
  // Keeps the original order, since lent[0] to lent[4] are overwritten below. The five new loans
  // take first[9] down to first[5], which leaves first[4] for the next one.
  const std::vector<TCounted*> first = lent;
  for (int i = 0; i < 10; ++i) pool.returnOnePointer(lent[size_t(i)]);
  for (int i = 0; i < 5; ++i) lent[size_t(i)] = pool.getOnePointer();  // lent again, in other order
  pool.returnOnePointer(lent[40]);  // twice, by object
  pool.returnOneIndex(slot40);      // and by slot
  pool.returnIndex(std::to_string(slot40) + "," + std::to_string(slot40));
  // 28 idle at first, plus 1 and 10 given back, less 5 lent again: 34. The repeats for slot 40 add
  // nothing.
  EXPECT_EQ(pool.GetIdleCount(), idle + 1 + 10 - 5);
  EXPECT_EQ(c.cleared, clears + 11 + 5);  // one clear per accepted give-back and per hand-out
  EXPECT_FALSE(pool.IsSlotInUse(slot40));
  EXPECT_EQ(pool.getOnePointer(), first[4]);  // last in, first out

  // A slot whose object was replaced from outside: the new object is searched for once.
  TCounted outsider;
  const int32_t s = slotOf(lent[50]);
  ASSERT_TRUE(pool.Lock());
  TCounted* const mine = pool.slotRef(s);
  pool.slotRef(s) = &outsider;
  pool.Unlock();
  pool.returnOnePointer(mine);  // no longer in the pool: ignored
  EXPECT_TRUE(pool.IsSlotInUse(s));
  pool.returnOnePointer(&outsider);
  EXPECT_FALSE(pool.IsSlotInUse(s));
  pool.returnOnePointer(&outsider);
  EXPECT_EQ(pool.GetIdleCount(), idle + 1 + 10 - 5 - 1 + 1);
  ASSERT_TRUE(pool.Lock());
  pool.slotRef(s) = mine;  // back before the fixture frees every object
  pool.Unlock();
}

TEST_F(PoolFixture, ReturnIndexListSkipsPartsThatAreNotNumbers) {
  const int32_t a = pool.getOneNullIndex();  // 31
  const int32_t b = pool.getOneNullIndex();  // 30
  // Lends slots 29 down to 0. Slot 0 has to be among them for the last list below to mean
  // anything.
  std::vector<int32_t> lent;
  for (int i = 0; i < 30; ++i) lent.push_back(pool.getOneNullIndex());
  EXPECT_EQ(pool.GetIdleCount(), 0);
  pool.returnIndex(std::to_string(a) + "," + std::to_string(b));
  EXPECT_EQ(pool.GetIdleCount(), 2);
  pool.returnIndex("3,3");
  EXPECT_EQ(pool.GetIdleCount(), 3);
  // Slot 0 is lent: an empty or broken part must not give it back.
  pool.returnIndex(",x,0x1, 4,5a,");
  // No part was taken: 0x1 is read neither as 0 nor as 1, and a leading space or a trailing letter
  // spoils the number instead of being skipped.
  EXPECT_EQ(pool.GetIdleCount(), 3);
  EXPECT_TRUE(pool.IsSlotInUse(0));
}

TEST_F(PoolFixture, CallbacksAreFrozenByTheFirstHandOut) {
  pool.SetAsStringProc([](TCounted* const&) { return std::string("x"); });  // before: fine
  pool.getOnePointer();
  EXPECT_EQ(raisedText([&] { pool.SetAsStringProc(nullptr); }), "配置已锁定，首次扩容后不可修改");
  // These settings may still change after the first loan. They are clamped, not refused: the
  // threshold to 0 to 100, the timeout to no less than 0.
  pool.SetTrimThreshold(150);
  EXPECT_EQ(pool.FTrimThreshold, 100);
  pool.SetTrimThreshold(-5);
  EXPECT_EQ(pool.FTrimThreshold, 0);
  pool.SetTrimTimeout(-1);
  EXPECT_EQ(pool.FTrimTimeout, 0);
}

TEST(VekPool, HandOutNeedsBothCallbacks) {
  TVekPool<TCounted*> pool;
  pool.Initialize();
  int32_t slot = 7;
  EXPECT_EQ(raisedText([&] { pool.getOnePointer(slot); }), "TVekPool没有配置new方法");
  EXPECT_EQ(slot, -1);
  pool.SetCreateNewProc([] { return new TCounted{}; });
  slot = 7;
  EXPECT_EQ(raisedText([&] { pool.getOnePointer(slot); }), "TVekPool没有配置dispose方法");
  EXPECT_EQ(slot, -1);
  // The callbacks are checked before growing, so a refused loan reserves no storage.
  EXPECT_EQ(pool.FArray.Capacity(), 0);
  pool.Finalize();

  TVekPool<TCounted*> never;
  EXPECT_EQ(raisedText([&] { never.getOnePointer(); }), "TVekArray 未 Initialize");
  never.Finalize();
}

TEST_F(PoolFixture, FinalizedPoolRefusesHandOuts) {
  pool.getOnePointer();
  pool.Finalize();
  EXPECT_EQ(c.live, 0);  // lent objects too
  EXPECT_EQ(raisedText([&] { pool.getOnePointer(); }), "TVekArray 已 Finalize，禁止再使用");
  pool.returnOnePointer(nullptr);
  pool.Finalize();
}

TEST_F(PoolFixture, IdleTrimCompactsAndReleasesTheTail) {
  TFakeClock clock;
  std::vector<TCounted*> objects(64);
  for (int i = 0; i < 64; ++i) {
    int32_t slot = -1;
    TCounted* p = pool.getOnePointer(slot);
    objects[size_t(slot)] = p;
  }
  // Leaves slots 0, 40, 50 and 60 lent. Auto trim is still off, so these give-backs cannot shrink
  // the pool.
  for (int32_t s = 0; s < 64; ++s)
    if (s != 0 && s != 40 && s != 50 && s != 60) pool.returnOneIndex(s);
  objects[40]->value = 40;
  pool.SetAutoTrim(true);
  pool.SetTrimThreshold(20);
  // With a timeout of 0 the first give-back just starts the idle time and the next one trims.
  pool.SetTrimTimeout(0);
  pool.returnOneIndex(60);  // idle time starts
  EXPECT_EQ(pool.GetCount(), 64);
  EXPECT_NE(pool.FTrimStartTime, 0u);
  pool.returnOneIndex(50);  // trims
  // Slots 0 and 40 are still lent. The object in 40 moves to slot 1 and 20 slots are released,
  // leaving 44: 2 lent and 42 idle.
  EXPECT_EQ(pool.GetCount(), 44);
  EXPECT_EQ(pool.GetIdleCount(), 42);
  TCounted* moved = nullptr;
  pool.nodeByIndex(1, moved);
  // The holder's pointer stays good, but its slot number went from 40 to 1. A number kept across a
  // trim can go stale, unlike one kept across growth.
  EXPECT_EQ(moved, objects[40]);
  EXPECT_EQ(moved->value, 40);  // still the holder's live object
  TCounted* zero = nullptr;
  pool.nodeByIndex(0, zero);
  EXPECT_EQ(zero, objects[0]);
  EXPECT_EQ(c.live, 44);
  EXPECT_FALSE(pool.IsSlotInUse(2));
  EXPECT_TRUE(pool.IsSlotInUse(1));
}

TEST_F(PoolFixture, TrimMovesTheLastLentObjectDownThenCuts) {
  TFakeClock clock;
  for (int i = 0; i < 64; ++i) pool.getOneNullIndex();
  for (int32_t s = 0; s < 63; ++s) pool.returnOneIndex(s);
  TCounted* last = nullptr;
  pool.nodeByIndex(63, last);
  pool.SetAutoTrim(true);
  pool.SetTrimTimeout(0);
  pool.CheckIdleTrim();  // starts the idle time
  pool.CheckIdleTrim();  // compacts: slot 63 -> 0, nothing released
  EXPECT_EQ(pool.GetCount(), 64);
  TCounted* first = nullptr;
  pool.nodeByIndex(0, first);
  EXPECT_EQ(first, last);
  // The compaction ended the idle time, so one call starts it anew and the next one cuts. With the
  // lent object in slot 0 the tail is free: 64 slots become 5, 1 lent and 4 idle.
  pool.CheckIdleTrim();
  pool.CheckIdleTrim();
  EXPECT_EQ(pool.GetCount(), 5);
  EXPECT_EQ(pool.GetIdleCount(), 4);

  // No object lent, or no more than one step: never trimmed.
  for (int32_t s : {0}) pool.returnOneIndex(s);
  pool.CheckIdleTrim();
  pool.CheckIdleTrim();
  EXPECT_EQ(pool.GetCount(), 5);
}

TEST_F(PoolFixture, Dump) {
  pool.getOnePointer();
  const std::string s = pool.asString();
  std::string expected = "TVekPool - 总元素数: 32, 空闲元素数: 31, 自动缩容: False, 缩容比率: 200‰, 缩容空闲时间: 60秒\r\n元素列表:";
  for (int i = 0; i < 32; ++i) expected += "\r\n[" + std::to_string(i) + "] 索引";
  EXPECT_EQ(s, expected);
}

TEST_F(PoolFixture, NeverLendsOneObjectTwiceAcrossThreads) {
  std::mutex seenLock;
  std::set<TCounted*> holding;
  std::atomic<int> doubles{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      std::vector<TCounted*> mine;
      for (int i = 0; i < 400; ++i) {
        TCounted* p = pool.getOnePointer();
        {
          std::lock_guard<std::mutex> g(seenLock);
          if (!holding.insert(p).second) ++doubles;
        }
        mine.push_back(p);
        if ((i + t) % 3 == 0) {
          TCounted* back = mine.back();
          mine.pop_back();
          {
            std::lock_guard<std::mutex> g(seenLock);
            // Taken out of the set before it goes back to the pool. In the other order another
            // thread could borrow it while it is still listed, and a correct loan would count as a
            // double.
            holding.erase(back);
          }
          pool.returnOnePointer(back);
        }
      }
      for (TCounted* p : mine) {
        {
          std::lock_guard<std::mutex> g(seenLock);
          holding.erase(p);
        }
        pool.returnOnePointer(p);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(doubles, 0);
  EXPECT_EQ(pool.GetIdleCount(), pool.GetCount());
}

namespace {
struct TRegion {
  int32_t id = 0;
  int32_t kind = 0;
  bool operator==(const TRegion&) const = default;
};
}  // namespace

TEST(VekPool, RecordElementsAreHandedOutAsCopies) {
  TVekPool<TRegion> pool;
  pool.Initialize(sl_normal);
  int made = 0;
  pool.SetCreateNewProc([&] { return TRegion{++made, 1}; });
  pool.SetFreeItemProc([](TRegion&) {});
  pool.SetClearItemDataProc([](TRegion& r) { r.kind = 0; });
  int32_t slot = -1;
  // The 64 records are numbered as they are made, so slot 63 holds the last one, id 64.
  TRegion r = pool.getOnePointer(slot);
  EXPECT_EQ(slot, 63);
  EXPECT_EQ(r.id, 64);
  EXPECT_EQ(r.kind, 0);  // cleared copy; the slot keeps its contents
  TRegion inSlot;
  pool.nodeByIndex(63, inSlot);
  EXPECT_EQ(inSlot.kind, 1);
  // A record is given back by its contents, so this passes kind 1 as stored in the slot. r, with
  // its kind cleared to 0, no longer equals it.
  pool.returnOnePointer(TRegion{64, 1});
  EXPECT_EQ(pool.GetIdleCount(), 64);
  pool.Finalize();
}

TEST(VekPool, StringBuilderPoolLendsEmptyBuilders) {
  TStringBuilder* b = StringBuilderPool().getOnePointer();
  b->append("青禾");
  StringBuilderPool().returnOnePointer(b);
  TStringBuilder* again = StringBuilderPool().getOnePointer();
  // The builder returned last is lent first, so the same one comes back, without its text.
  EXPECT_EQ(again, b);
  EXPECT_TRUE(again->empty());
  StringBuilderPool().returnOnePointer(again);
}
