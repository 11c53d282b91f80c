/*
 * Exercises a growable array that holds plain values or pointers and leaves creating, clearing,
 * copying and freeing items to callbacks. An array goes from Initialize through configuration to
 * its first growth step, which locks the settings, and ends in Finalize, which frees what it owns.
 * Counters in the callbacks show where ownership ends, and a fake clock drives lock timeouts and
 * trimming without real waiting. Sorting, searching, removing duplicates and copying are compared
 * with plain vectors. Several tests read the array's fields directly to see capacity, timer and
 * lock state.
 */
#include "foundation/vek_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <thread>

#include "counting_items.h"
#include "raised_text.h"
#include "runtime/clock.h"
#include "support/log_capture.h"

namespace {
template <typename T>
std::vector<T> itemsOf(TVekArray<T>& a) {
  return a.values();
}

// With at least one value the array comes back locked against configuration, since the first Add
// was a growth step. Tests needing settings build their array by hand.
TVekArray<int32_t> intsOf(std::initializer_list<int32_t> values) {
  TVekArray<int32_t> a;
  a.Initialize();
  for (int32_t v : values) a.Add(v);
  return a;
}
}  // namespace

TEST(VekArray, MisuseRaisesTheExactTexts) {
  // Each array is brought into one particular state, and the table below pairs a call on it with
  // the text it must raise. The lambdas hold references, so the arrays have to outlive the table.
  TVekArray<int32_t> fresh;
  TVekArray<int32_t> done;
  done.Initialize();
  done.Finalize();
  TVekArray<int32_t> noNeg;
  noNeg.Initialize();
  noNeg.SetAllowNegIndex(false);
  TVekArray<int32_t> fixedSize;
  fixedSize.Initialize();
  fixedSize.SetAutoExpand(false);
  TVekArray<int32_t> grown = intsOf({1});
  TVekArray<int32_t> empty;
  empty.Initialize();
  struct Case {
    std::function<void()> call;
    std::string text;
  } cases[] = {
      {[&] { fresh.Add(1); }, "TVekArray 未 Initialize"},
      {[&] { done.GetItem(0); }, "TVekArray 已 Finalize，禁止再使用"},
      {[&] { noNeg.GetItem(-1); }, "负数索引已被禁用"},
      {[&] { fixedSize.GetItem(0); }, "索引越界"},
      {[&] { empty.GetItem(-1); }, "索引越界"},
      {[&] { grown.SetExpandStep(64); }, "配置已锁定，首次扩容后不可修改"},
      {[&] { grown.SetCreateNewProc([] { return 0; }); }, "配置已锁定，首次扩容后不可修改"},
      {[&] { empty.GetLast(); }, "数组为空"},
      {[&] { empty.indexBy(int64_t{1}); }, "indexBy 方法必须先调用 SetIndexByPro 设置匹配方法"},
      {[&] { empty.SetManualMemoryMode(true); }, "手动内存管理模式要求 FOnCreateNew 不为空"},
  };
  for (auto& c : cases) EXPECT_EQ(raisedText(c.call), c.text);
  // The refused switch in the table must not leave the mode half set.
  EXPECT_FALSE(empty.FManualMemoryMode);
  // The create callback is checked before the free callback, so supplying the first moves the
  // complaint on to the second.
  empty.SetCreateNewProc([] { return 7; });
  EXPECT_EQ(raisedText([&] { empty.SetManualMemoryMode(true); }), "手动内存管理模式要求 FOnFreeItem 不为空");
  // The lock stays usable after every raise.
  EXPECT_FALSE(grown.FLock.IsLocked());
  grown.SetManualMemoryMode(false);  // not a configuration setter
  // TryLock answers false on an array that was never initialized or is already finalized, instead
  // of raising.
  EXPECT_FALSE(fresh.TryLock());
  EXPECT_FALSE(done.TryLock());
}

TEST(VekArray, LockTimeoutRaises) {
  TVekArray<int32_t> a = intsOf({1, 2});
  // This thread keeps the lock while a second thread tries to read, so the read can only end by
  // timing out.
  ASSERT_TRUE(a.Lock());
  TFakeClock clock;
  // Each wait of the blocked thread moves the fake clock on by 1000, so the timeout is reached at
  // once in real time.
  SetSleepForTest([&](uint32_t) {
    clock.Advance(1000);
    std::this_thread::yield();
  });
  TLogCapture log;
  std::string text;
  // Joining right away makes text complete before it is compared, and the lock is released only
  // after that.
  std::thread([&] { text = raisedText([&] { a.GetItem(0); }); }).join();
  EXPECT_EQ(text, "TVekArray 获取锁超时（可能存在死锁）");
  a.Unlock();
}

TEST(VekArray, IndexRules) {
  TVekArray<int32_t> a;
  a.Initialize();
  int made = 0;
  // New items are numbered from 100 in order of creation, so growing to six items yields 100 to
  // 105 and the last one proves that each slot was filled by the callback.
  a.SetCreateNewProc([&] { return 100 + made++; });
  EXPECT_EQ(a.GetItem(5), 105);  // grows to 6 through the create callback
  EXPECT_EQ(a.Count(), 6);
  EXPECT_EQ(a.GetItem(-1), 105);
  // A negative insert position isn't counted from the end: with six items, -3 lands at 0 and not
  // at 3.
  a.Insert(-3, 1);
  EXPECT_EQ(a.GetItem(0), 1);
  // A position beyond the end means append. No filler items are made in between, as 105 is last
  // again once the 2 is deleted.
  a.Insert(a.Count() + 10, 2);
  EXPECT_EQ(a.GetLast(), 2);
  a.Delete(-1);
  EXPECT_EQ(a.GetLast(), 105);
  const int32_t n = a.Count();
  a.Delete(n);  // grows by one and removes it again
  EXPECT_EQ(a.Count(), n);
  // A negative count is ignored.
  a.SetCount(-1);
  EXPECT_EQ(a.Count(), n);
  a.Clear();
  // With no last item to update, the call does nothing and adds nothing. The capacity of 32, one
  // default step, outlives Clear.
  a.updateToLast(9);
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.Capacity(), 32);
}

TEST(VekArray, ConfigurationSettersClampAndLock) {
  TVekArray<std::string> a;
  a.Initialize();
  // Zero is ignored and the default of 32 stays, while the trim threshold is clamped to 0 to 100
  // and a negative timeout becomes 0.
  a.SetExpandStep(0);
  EXPECT_EQ(a.FExpandStep, 32);
  a.SetTrimThreshold(150);
  EXPECT_EQ(a.FTrimThreshold, 100);
  a.SetTrimThreshold(-5);
  EXPECT_EQ(a.FTrimThreshold, 0);
  a.SetTrimTimeout(-1);
  EXPECT_EQ(a.FTrimTimeout, 0);
  a.SetFastMemOp(true);  // strings have owned parts
  EXPECT_FALSE(a.FUseFastMemOp);
  EXPECT_NE(a.asString().find("高速模式: False"), std::string::npos);
  for (const char* s : {"甲", "乙", "丙", "丁"}) a.Add(s);
  // Insert gives 甲 戊 乙 丙 丁 and Delete takes the first, so strings get shifted in both directions.
  a.Insert(1, "戊");
  a.Delete(0);
  EXPECT_EQ(itemsOf(a), (std::vector<std::string>{"戊", "乙", "丙", "丁"}));
}

TEST(VekArray, CallbacksRunExactlyOnceWhereOwnershipEnds) {
  // Declared outside the block so that it outlives the arrays counting into it. The last check
  // runs after their destructors, which must not free anything again.
  TCallCounts c;
  {
    TVekArray<TCounted*> a;
    a.Initialize();
    installCountingCallbacks(a, c);
    EXPECT_FALSE(a.FUseFastMemOp);
    for (int i = 0; i < 5; ++i) a.AddEmpty()->value = i;
    EXPECT_EQ(c.created, 5);
    a.Delete(2);  // middle item: clear + free once, the rest stay valid
    EXPECT_EQ(c.cleared, 1);
    EXPECT_EQ(c.freed, 1);
    std::vector<int> left;
    a.ForEach([&](int32_t, TCounted* p) { left.push_back(p->value); });
    EXPECT_EQ(left, (std::vector<int>{0, 1, 3, 4}));
    a.SetCount(3);  // drops one
    EXPECT_EQ(c.freed, 2);
    // CleanItem frees the object and leaves a nullptr in the slot with the count unchanged;
    // InitItem fills the slot again with a new object.
    a.CleanItem(0);
    EXPECT_EQ(c.freed, 3);
    EXPECT_EQ(a.GetItem(0), nullptr);
    a.InitItem(0);
    EXPECT_EQ(c.created, 6);
    TVekArray<TCounted*> other;
    other.Initialize();
    // From here both arrays hold the same pointers, but only a has a free callback. Once a is
    // finalized, the pointers in other must not be followed.
    other.Merge(a);  // no callbacks: the pointers are shared
    EXPECT_EQ(c.created, 6);
    EXPECT_EQ(other.Count(), 3);
    TCounted* out = nullptr;
    a.CopyItemOut(1, out);  // plain pointers: the assign callback copies into a default
    EXPECT_EQ(c.assigned, 1);
    TCounted src{42};
    // The assign callback copies the value 42 into the pooled object. The address of src doesn't
    // enter the array, so the free callback can't be handed a stack object.
    a.FillItem(1, &src);
    EXPECT_EQ(a.GetItem(1)->value, 42);
    EXPECT_EQ(c.assigned, 2);
    const int clearedBefore = c.cleared;
    a.Finalize();  // free only
    EXPECT_EQ(c.cleared, clearedBefore);
    EXPECT_EQ(c.live, 0);
    // A second Finalize finds nothing left to free.
    a.Finalize();
    other.Finalize();  // no free callback there
    EXPECT_EQ(c.live, 0);

    TVekArray<TCounted*> b;
    b.Initialize();
    installCountingCallbacks(b, c);
    for (int i = 0; i < 3; ++i) b.AddEmpty();
    // The counters run on from the first array, so the checks below compare with their values at
    // this point.
    const int cleared = c.cleared, freed = c.freed;
    b.Clear();  // clear and free once per item, capacity kept
    EXPECT_EQ(c.cleared, cleared + 3);
    EXPECT_EQ(c.freed, freed + 3);
    EXPECT_EQ(b.Capacity(), 32);
    b.AddEmpty();
    b.FreeAll();  // free only, storage released
    EXPECT_EQ(c.cleared, cleared + 3);
    // FreeAll gives the storage back, where Clear kept all 32 slots.
    EXPECT_EQ(b.Capacity(), 0);
    b.Finalize();
  }
  EXPECT_EQ(c.live, 0);
}

struct TOwnedObject {
  std::string text;
};
// Marks the pointer type as an object reference, which switches on the stricter copy rules tested
// below. It has to stand before the first use of the array with this type, because specializing a
// template after its implicit instantiation is ill-formed.
template <>
struct TVekIsObjectRef<TOwnedObject*> : std::true_type {};

TEST(VekArray, ObjectReferenceItemsAreNeverShared) {
  TVekArray<TOwnedObject*> a;
  a.Initialize();
  a.SetCreateNewProc([] { return new TOwnedObject(); });
  a.SetFreeItemProc([](TOwnedObject*& s) {
    delete s;
    s = nullptr;
  });
  a.AddEmpty()->text = "甲";
  // Were the pooled pointer replaced by this address, Finalize would delete a stack object and
  // lose the pooled one. The array refuses the fill and item 0 keeps its text.
  TOwnedObject outside{"乙"};
  EXPECT_EQ(raisedText([&] { a.FillItem(0, &outside); }),
            "池拥有 class 对象时必须设置 AssignItemProc，禁止替换池内指针");
  TOwnedObject* out = nullptr;
  EXPECT_EQ(raisedText([&] { a.CopyItemOut(0, out); }),
            "class 拷出需要同时配置 CreateNewProc 与 AssignItemProc，避免与池对象共享引用");
  EXPECT_EQ(a.GetItem(0)->text, "甲");
  a.Finalize();
  TVekArray<TOwnedObject*> withAssign;
  withAssign.Initialize();
  withAssign.SetCreateNewProc([] { return new TOwnedObject(); });
  withAssign.SetFreeItemProc([](TOwnedObject*& s) {
    delete s;
    s = nullptr;
  });
  // This copies the content and not the pointer, which is what lets CopyItemOut hand out a
  // separate object.
  withAssign.SetAssignItemProc([](TOwnedObject*& d, TOwnedObject* const& s) { d->text = s->text; });
  withAssign.AddEmpty()->text = "丙";
  withAssign.CopyItemOut(0, out);  // a new object of its own
  EXPECT_NE(out, withAssign.GetItem(0));
  EXPECT_EQ(out->text, "丙");
  // The copied-out object belongs to the caller; Finalize won't free it.
  delete out;
  withAssign.Finalize();
}

TEST(VekArray, ManualMemoryModeReusesAndReleasesEveryItem) {
  TCallCounts c;
  TVekArray<TCounted*> a;
  a.Initialize();
  a.SetExpandStep(4);
  installCountingCallbacks(a, c);
  a.SetManualMemoryMode(true);
  // Two items are asked for, yet the capacity grows by a step of 4 and each of the four slots gets
  // an object at once.
  a.SetCount(2);  // growth makes one step of items
  EXPECT_EQ(c.created, 4);
  a.Clear();  // clear only, items stay
  EXPECT_EQ(c.freed, 0);
  a.SetCount(3);  // reuses the items in place
  EXPECT_EQ(c.created, 4);
  // Storing over a made spare item frees it instead of losing it.
  a.Add(new TCounted{5});
  // The item was made with new and not by the create callback, so it is counted by hand. Live goes
  // from 4 to 5, drops to 4 as the spare in slot 3 is freed, and reaches 0 in Finalize.
  ++c.live;
  EXPECT_EQ(c.freed, 1);
  a.Finalize();  // items and spare items alike
  EXPECT_EQ(c.live, 0);

  TFakeClock clock;
  TVekArray<TCounted*> trimmed;
  trimmed.Initialize();
  installCountingCallbacks(trimmed, c);
  trimmed.SetAutoTrim(true);
  // With a timeout of 0 the growth step after the one that starts the timer may already trim.
  trimmed.SetTrimTimeout(0);
  trimmed.SetManualMemoryMode(true);
  // Takes two default steps, so 64 slots each hold an object.
  trimmed.SetCount(64);
  trimmed.SetCount(1);  // cleared, the items stay in their slots
  EXPECT_EQ(c.live, 64);
  trimmed.SetCount(2);  // within the capacity: no growth step
  trimmed.Add(nullptr);  // a growth step: the trim timer starts
  EXPECT_EQ(trimmed.Capacity(), 64);
  trimmed.Add(nullptr);  // the next one trims to 3 + 4 slots, freeing the spare items beyond
  EXPECT_EQ(trimmed.Capacity(), 7);
  // Storing the first nullptr frees one object, the trim from 64 to 7 slots frees 57, and the
  // second nullptr frees one more: 64 - 1 - 57 - 1 = 5.
  EXPECT_EQ(c.live, 5);  // 7 slots, two of them overwritten by the stored nullptrs
  trimmed.Finalize();
  EXPECT_EQ(c.live, 0);
}

// Growing the count inside the capacity is no growth step: neither a read past the end
// nor SetCount starts the trim timer.
TEST(VekArray, CountChangesWithinTheCapacityLeaveTheTrimTimerAlone) {
  TFakeClock clock;
  TVekArray<int32_t> a;
  a.Initialize();
  a.SetAutoTrim(true);
  // The first value sets the capacity to 96; the others move the count up and down below it. The
  // 31 is reached by reading index 30, which extends the count just as SetCount does.
  for (const int32_t count : {96, 20, 31, 40, 20}) {
    if (count == 31)
      a.GetItem(30);  // a read past the end
    else
      a.SetCount(count);
    EXPECT_EQ(a.Count(), count);
    EXPECT_EQ(a.FTrimStartTime, 0u) << count;
    // Waits out the full default timeout each round, so a timer wrongly started would have run out
    // by the next one.
    clock.Advance(60000);
  }
  a.Add(1);  // the first growth step only starts the timer
  // Five timeouts have passed, but none of them counts because the timer starts only now.
  EXPECT_EQ(a.Capacity(), 96);
  EXPECT_EQ(a.FTrimStartTime, clock.Now());
}

TEST(VekArray, AutomaticTrimOnlyAtGrowthStepsAfterTheTimeout) {
  TFakeClock clock;
  TVekArray<int32_t> a;
  a.Initialize();
  a.SetAutoTrim(true);
  a.SetCount(96);
  a.SetCount(20);
  EXPECT_EQ(a.Capacity(), 96);
  a.Add(1);  // starts the timer (21 items)
  // Emptying and refilling within the capacity neither stops nor restarts the timer.
  a.Clear();
  a.SetCount(20);
  // One millisecond short of the timeout, so the Add that follows must not trim.
  clock.Advance(59999);
  a.Add(2);
  EXPECT_EQ(a.Capacity(), 96);
  clock.Advance(1);
  a.Trim();  // explicit trim ignores the timer...
  // An explicit trim cuts down to the 21 items in use, without the 4 spare slots an automatic one
  // leaves.
  EXPECT_EQ(a.Capacity(), 21);
  EXPECT_EQ(a.FTrimStartTime, clock.Now() - 60000);  // ...and leaves it alone

  TVekArray<int32_t> b;
  b.Initialize();
  b.SetAutoTrim(true);
  b.SetCount(96);
  b.SetCount(20);
  b.Add(1);  // timer starts
  // The free share is worked out with 4 spare slots on top of the count: 72 + 4 = 76 of 96 leaves
  // 20.8 %, and 73 + 4 = 77 leaves 19.8 %, below the 20 % limit.
  b.SetCount(72);
  b.Add(1);  // finds 72 items: (96 - 76) / 96 still above 20 %, the timer runs on
  EXPECT_NE(b.FTrimStartTime, 0u);
  clock.Advance(30000);
  b.Add(1);  // finds 73 items: 19 % free, timer reset
  EXPECT_EQ(b.FTrimStartTime, 0u);
  b.SetCount(20);
  b.Add(1);  // timer starts again
  // The full timeout has to pass again, as the earlier 30000 were dropped with the reset.
  clock.Advance(60000);
  b.Add(1);
  EXPECT_EQ(b.Capacity(), 25);  // the 21 items found + 4
  EXPECT_EQ(b.Count(), 22);

  TVekArray<int32_t> small;  // never above one expand step
  small.Initialize();
  small.SetAutoTrim(true);
  small.SetCount(32);
  small.SetCount(0);
  small.Add(1);
  clock.Advance(120000);
  // Though the timeout has long passed and the array is nearly empty, a capacity of one step is
  // not trimmed.
  small.Add(1);
  EXPECT_EQ(small.Capacity(), 32);
}

TEST(VekArray, FinalizeAndReinitialize) {
  TVekArray<int32_t> a;
  a.Initialize();
  a.SetAsStringProc([](const int32_t& v) { return std::to_string(v); });
  a.Add(1);
  a.Finalize();
  a.Finalize();
  EXPECT_EQ(raisedText([&] { a.Count() == 0 ? a.Add(1) : void(); }), "TVekArray 已 Finalize，禁止再使用");
  EXPECT_FALSE(a.TryLock());
  // Starting again brings back the defaults: the text callback from the first life is gone, and
  // settings can be made until the next growth.
  a.Initialize();
  EXPECT_EQ(a.FExpandStep, 32);
  EXPECT_FALSE(a.FOnAsString);
  a.Add(4);
  EXPECT_EQ(a.GetItem(0), 4);
}

TEST(VekArray, FinalizeWithoutTheLockLeavesItemsAlone) {
  TCallCounts c;
  TVekArray<TCounted*> a;
  a.Initialize();
  installCountingCallbacks(a, c);
  a.AddEmpty();
  std::atomic<bool> held{false}, release{false};
  // The holder keeps the lock until release is set, so Finalize has to run into its timeout.
  // Waiting for held first makes sure that it doesn't get the lock before the holder does.
  std::thread holder([&] {
    a.Lock();
    held = true;
    while (!release) std::this_thread::yield();
    a.Unlock();
  });
  while (!held) std::this_thread::yield();
  {
    TFakeClock clock;
    SetSleepForTest([&](uint32_t) {
      clock.Advance(1000);
      std::this_thread::yield();
    });
    TLogCapture log;
    // Where other calls raise on a lock timeout, Finalize writes it to the log and returns.
    a.Finalize();
    EXPECT_EQ(log.On("锁").back().rfind("TVekArray 获取锁超时（可能存在死锁）", 0), 0u);
  }
  // The array counts as finished even though its item was left unfreed.
  EXPECT_FALSE(a.IsLive());
  EXPECT_EQ(c.freed, 0);  // not freed under the holder's feet
  release = true;
  holder.join();
  // The surviving item is deleted by hand, reached through the field because a finalized array
  // refuses GetItem.
  TCounted* p = (*a.FItems)[0];
  delete p;
}

TEST(VekArray, VisitorsThatShrinkTheArrayStopAtTheNewEnd) {
  TVekArray<std::string> a;
  a.Initialize();
  for (int i = 0; i < 6; ++i) a.Add("项" + std::to_string(i));
  std::vector<int32_t> seen;
  // The count is looked at again after each callback, so the walk ends after index 1 and doesn't
  // touch the released storage.
  a.ForEach([&](int32_t i, const std::string&) {
    seen.push_back(i);
    if (i == 1) a.FreeAll();  // storage released under the walk
  });
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1}));
  for (int i = 0; i < 6; ++i) a.Add("项" + std::to_string(i));
  seen.clear();
  // At index 5 the count drops to 2, so the walk skips 4, 3 and 2 and goes on at the new last
  // index, 1.
  a.ForEachReverse([&](int32_t i, const std::string&) {
    seen.push_back(i);
    if (i == 5) a.SetCount(2);
  });
  EXPECT_EQ(seen, (std::vector<int32_t>{5, 1, 0}));
  seen.clear();
  a.ForEachNotEmpty([&](int32_t i, const std::string&) {
    seen.push_back(i);
    a.Clear();
  });
  EXPECT_EQ(seen, (std::vector<int32_t>{0}));
}

TEST(VekArray, BoundedReadNeverGrows) {
  TVekArray<int32_t> a = intsOf({1, 2, 3});
  // Plays a reader that fetched the count before the array was emptied. GetItem would extend the
  // array again for these indexes.
  const int32_t staleCount = a.Count();
  a.Clear();  // another thread empties it
  int32_t v = -7;
  for (int32_t i = 0; i < staleCount; ++i) EXPECT_FALSE(a.TryGetItem(i, v));
  // A failed read leaves the output untouched.
  EXPECT_EQ(v, -7);
  EXPECT_EQ(a.Count(), 0);
  EXPECT_FALSE(a.TryGetItem(-1, v));
}

TEST(VekArray, SearchesAndWalks) {
  TVekArray<int32_t> a;
  a.Initialize();
  // std::get throws when the key holds another type, so searches have to pass an int64_t even for
  // int32_t items.
  a.SetIndexByPro([](const int32_t& v, const TVekKey& k) { return int64_t{v} == std::get<int64_t>(k); });
  for (int32_t v : {1, 2, 2, 3}) a.Add(v);
  std::vector<int32_t> indexes;
  // The index is the item's current position: after each removal the next item moves into the
  // freed place, so the second 2 and the 3 are both seen at 1.
  a.ForEachDelete([&](int32_t i, int32_t v) {
    indexes.push_back(i);
    return v == 2;
  });
  EXPECT_EQ(indexes, (std::vector<int32_t>{0, 1, 1, 1}));
  EXPECT_EQ(itemsOf(a), (std::vector<int32_t>{1, 3}));
  int calls = 0;
  // Returning false ends the walk, so only the first of two items is visited.
  a.ForEachBreakable([&](int32_t, int32_t) { return ++calls, false; });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(a.IndexOf(9), -1);
  EXPECT_TRUE(a.exist(3));
  EXPECT_EQ(a.indexBy(int64_t{3}), 1);

  TVekArray<int32_t> empty;
  empty.Initialize();
  // A failed find resets the output, here from 5 to 0.
  int32_t found = 5;
  EXPECT_FALSE(empty.find([](int32_t, int32_t) { return true; }, found));
  EXPECT_EQ(found, 0);
  bool compared = false;
  EXPECT_EQ(empty.BinarySearch(1, [&](int32_t, int32_t) { return compared = true, 0; }), -1);
  EXPECT_FALSE(compared);

  TVekArray<int32_t> creates;
  creates.Initialize();
  creates.SetIndexByCreateNew(true);
  creates.Add(1);
  // With creation on a miss switched on, a search changes the array: the 8 isn't found, and the
  // result is the position of a new default item.
  EXPECT_EQ(creates.IndexOf(8), 1);  // appended an empty item
  creates.AddEx(9);  // not present: one more empty item, 9 itself not appended
  EXPECT_EQ(itemsOf(creates), (std::vector<int32_t>{1, 0, 0}));

  TVekArray<int32_t> odd = intsOf({1, 3, 5, 7});
  // The comparator gets the item first and the key second, and is negative while the item is
  // smaller.
  EXPECT_EQ(odd.BinarySearch(5, [](int32_t x, int32_t k) { return x < k ? -1 : x > k; }), 2);
  // Merging an array with itself appends its four items once; the growing count must not lengthen
  // the walk.
  odd.Merge(odd);
  EXPECT_EQ(itemsOf(odd), (std::vector<int32_t>{1, 3, 5, 7, 1, 3, 5, 7}));
  // Both zeros vanish as well as the second 3, since Distinct drops empty items and zero counts as
  // empty for integers.
  TVekArray<int32_t> dup = intsOf({3, 0, 3, 1, 0});
  dup.Distinct([](int32_t x, int32_t y) { return x == y; });
  EXPECT_EQ(itemsOf(dup), (std::vector<int32_t>{3, 1}));
}

TEST(VekArray, DistinctReleasesOnlyTheDroppedItems) {
  TCallCounts c;
  TVekArray<TCounted*> a;
  a.Initialize();
  installCountingCallbacks(a, c);
  for (int v : {1, 2, 1, 3, 2}) a.AddEmpty()->value = v;
  TCounted* shared = a.GetItem(0);
  // Freeing this duplicate would destroy the object that stays at position 0, so only the slot
  // goes.
  a.Add(shared);  // the very same object twice: dropped without a free
  a.Distinct([](TCounted* x, TCounted* y) { return x->value == y->value; });
  ASSERT_EQ(a.Count(), 3);
  std::vector<int> kept;
  a.ForEach([&](int32_t, TCounted* p) { kept.push_back(p->value); });  // kept items still alive
  EXPECT_EQ(kept, (std::vector<int>{1, 2, 3}));
  // Of five objects, the second 1 and the second 2 are freed, leaving three alive.
  EXPECT_EQ(c.freed, 2);
  EXPECT_EQ(c.live, 3);
  a.Finalize();
  EXPECT_EQ(c.live, 0);
}

TEST(VekArray, OrderingAgreesWithTheStandardLibrary) {
  std::mt19937 rng(20261212);
  auto cmp = [](int32_t x, int32_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  for (int round = 0; round < 30; ++round) {
    // Sizes run from 0 to 199, so empty arrays can come up too.
    std::vector<int32_t> ref(rng() % 200);
    for (auto& v : ref) v = int32_t(rng() % 50) + 1;  // no zeros: zero counts as empty
    TVekArray<int32_t> a;
    a.Initialize();
    for (int32_t v : ref) a.Add(v);
    TVekArray<int32_t> d;
    d.Initialize();
    // Taken before a is sorted, because Distinct must keep the first occurrence of each value in
    // the original order.
    d.Merge(a);
    d.Distinct([](int32_t x, int32_t y) { return x == y; });
    std::vector<int32_t> firsts;
    for (int32_t v : ref)
      if (std::find(firsts.begin(), firsts.end(), v) == firsts.end()) firsts.push_back(v);
    EXPECT_EQ(itemsOf(d), firsts);

    a.Sort(cmp);
    std::sort(ref.begin(), ref.end());
    EXPECT_EQ(itemsOf(a), ref);
    // Values lie between 1 and 50, so 0, 51 and 52 test misses below and above the whole range.
    for (int32_t key = 0; key <= 52; ++key) {
      const int32_t at = a.BinarySearch(key, cmp);
      const bool present = std::binary_search(ref.begin(), ref.end(), key);
      if (!present) {
        EXPECT_EQ(at, -1);
      } else {
        ASSERT_GE(at, 0);
        // With equal items any of their positions is a valid result, so the value is compared and
        // not the index.
        EXPECT_EQ(ref[size_t(at)], key);
      }
    }
  }
}

TEST(VekArray, CopiesShareItemsUntilResized) {
  TVekArray<int32_t> a = intsOf({1, 2, 3});
  TVekArray<int32_t> b = a;
  // A copy shares the block while neither side changes its count, so this write is seen through a
  // as well.
  b.SetItem(0, 10);  // same block
  EXPECT_EQ(a.GetItem(0), 10);
  EXPECT_NE(a.FLock.hwd, b.FLock.hwd);
  // The count change gives b a block of its own; its later writes stay there and a keeps its three
  // items.
  b.SetCount(40);  // detaches
  b.SetItem(1, 20);
  EXPECT_EQ(a.GetItem(1), 2);
  EXPECT_EQ(a.Count(), 3);
}

TEST(VekArray, Dump) {
  TVekArray<int32_t> a;
  a.Initialize();
  // An array that hasn't grown prints no item list. The 200‰ and 60 seconds are the default trim
  // limits that the trim tests above rely on.
  EXPECT_EQ(a.asString(),
            "TVekArray - 业务长度: 0, 内存长度: 0, 自动扩容: True, 负数索引: True, 高速模式: True, "
            "indexOf/indexBy不存在自动新增: False, 自动缩容: False, 缩容比率: 200‰, 缩容空闲时间: 60秒, "
            "配置锁定: False, 手动内存模式: False, FOnCreateNew: False, FOnClearItemData: False, FOnFreeItem: False");
  a.SetAsStringProc([](const int32_t& v) { return "值" + std::to_string(v); });
  a.Add(7);
  a.Add(8);
  const std::string s = a.asString();
  EXPECT_EQ(s.substr(s.find("\r\n")), "\r\n元素列表:\r\n[0] 值7\r\n[1] 值8");
}

namespace {
// Numbered texts "0".."n-1": an element type with owned parts.
std::vector<std::string> numbered(int32_t n, const std::string& prefix = "") {
  std::vector<std::string> out;
  for (int32_t i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}
}  // namespace

// A copy, made by construction or by assignment (also into an array holding items), keeps
// every item whatever either side does to its count afterwards, at every fill of the capacity.
TEST(VekArray, CopiesKeepTheirItemsWhenEitherSideChangesItsCount) {
  // Pairs a change to the array with the same change to a plain vector, which supplies the
  // expected result.
  struct TChange {
    const char* name;
    std::function<void(TVekArray<std::string>&)> apply;
    std::function<void(std::vector<std::string>&)> expect;
  };
  const TChange changes[] = {
      {"Add", [](auto& a) { a.Add("x"); }, [](auto& v) { v.push_back("x"); }},
      {"Insert", [](auto& a) { a.Insert(0, "x"); }, [](auto& v) { v.insert(v.begin(), "x"); }},
      {"Delete", [](auto& a) { if (a.Count() > 0) a.Delete(0); }, [](auto& v) { if (!v.empty()) v.erase(v.begin()); }},
      {"Clear", [](auto& a) { a.Clear(); }, [](auto& v) { v.clear(); }},
      {"SetCount", [](auto& a) { a.SetCount(a.Count() + 2); }, [](auto& v) { v.resize(v.size() + 2); }},
      {"ForEachDelete", [](auto& a) { a.ForEachDelete([](int32_t, const std::string& s) { return std::stoi(s) % 2 == 0; }); },
       [](auto& v) {
         // Each text equals its position, so deleting the even numbers leaves the odd positions.
         // The callback parses the text as a number and therefore has to run before "mine" and
         // "theirs" are added.
         std::vector<std::string> odd;
         for (size_t i = 1; i < v.size(); i += 2) odd.push_back(v[i]);
         v = odd;
       }},
  };
  // The default step usually leaves free slots, kExact trims them away, and kOneStep makes the
  // first growth exactly as large as the content. Full and spare blocks matter because appending
  // behaves differently in each.
  enum TCapacity { kSpare, kExact, kOneStep };
  // The sizes sit on both sides of the default step of 32, and 100 needs several steps.
  for (int32_t size : {0, 1, 2, 31, 32, 33, 100})
    for (TCapacity capacity : {kSpare, kExact, kOneStep})
      for (const TChange& change : changes)
        for (bool changeTheCopy : {true, false})
          for (bool assigned : {false, true}) {
            SCOPED_TRACE(std::string(change.name) + " size=" + std::to_string(size) + " capacity=" +
                         std::to_string(capacity) + (changeTheCopy ? " on the copy" : " on the source") +
                         (assigned ? " assigned" : " constructed"));
            TVekArray<std::string> source;
            source.Initialize();
            // A step of 0 would be ignored, so the empty case uses 1.
            if (capacity == kOneStep) source.SetExpandStep(std::max(size, 1));
            for (const std::string& s : numbered(size)) source.Add(s);
            if (capacity == kExact) source.Trim();
            std::unique_ptr<TVekArray<std::string>> made;
            if (assigned) {
              made = std::make_unique<TVekArray<std::string>>();
              made->Initialize();
              // These five items must be gone after the assignment, with none of them mixed into
              // the copy.
              for (const std::string& s : numbered(5, "old")) made->Add(s);
              *made = source;
            } else {
              made = std::make_unique<TVekArray<std::string>>(source);
            }
            TVekArray<std::string>& copy = *made;
            ASSERT_EQ(itemsOf(copy), numbered(size));
            TVekArray<std::string>& changed = changeTheCopy ? copy : source;
            TVekArray<std::string>& other = changeTheCopy ? source : copy;
            change.apply(changed);
            std::vector<std::string> expected = numbered(size);
            change.expect(expected);
            EXPECT_EQ(itemsOf(changed), expected);
            // The side left alone must still hold its original items, whichever of the two was
            // changed.
            EXPECT_EQ(itemsOf(other), numbered(size));
            // Both sides growing at once: neither overwrites the other's new item.
            changed.Add("mine");
            other.Add("theirs");
            expected.push_back("mine");
            EXPECT_EQ(itemsOf(changed), expected);
            std::vector<std::string> others = numbered(size);
            others.push_back("theirs");
            EXPECT_EQ(itemsOf(other), others);
          }
}

TEST(VekArray, SelfAssignmentKeepsEverything) {
  for (int32_t size : {0, 1, 32, 33}) {
    SCOPED_TRACE(size);
    TVekArray<std::string> a;
    a.Initialize();
    a.SetAsStringProc([](const std::string& s) { return s; });
    for (const std::string& s : numbered(size)) a.Add(s);
    // Copies get a lock of their own, but assigning an array to itself must keep the existing one,
    // along with its items and callbacks.
    const uint64_t lock = a.FLock.hwd;
    TVekArray<std::string>& same = a;
    a = same;
    EXPECT_EQ(itemsOf(a), numbered(size));
    EXPECT_EQ(a.FLock.hwd, lock);
    EXPECT_TRUE(a.FOnAsString);
    // At sizes 0 and 32 this needs a new growth step, which shows that the storage still grows
    // properly after the assignment.
    a.Add("next");
    EXPECT_EQ(a.Count(), size + 1);
  }
}
