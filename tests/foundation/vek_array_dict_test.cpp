/*
 * Drives an array that keeps lookup maps beside its items, and checks after changes that each key
 * still leads to the right position. The fixture registers one integer and one string extractor
 * before any item exists, because the first Add locks that registration. Directed tests pin the
 * outcome of single operations, and a seeded random run compares the maps with a full scan after
 * each step. The last two tests build their own int32_t arrays to check the dump text and the
 * settings passed on to the inner array.
 */
#include "foundation/vek_array_dict.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <variant>
#include <vector>

#include "raised_text.h"

namespace {
struct TNamed {
  int32_t id = 0;
  std::string name;
};

struct DictFixture : ::testing::Test {
  TVekArrayDict<TNamed> dict;
  // Each extractor is the first of its kind, so both maps are number 0, the index the lookups
  // below pass.
  void SetUp() override {
    dict.Initialize();
    dict.AddIntKeyProc([](const TNamed& n) { return n.id; });
    dict.AddStrKeyProc([](const TNamed& n) { return n.name; });
  }
  void TearDown() override { dict.Finalize(); }
  // The id is the code of the first character, so "c" is also found under the integer key 'c'.
  // Names sharing a first letter would share an integer key.
  void addAll(std::initializer_list<const char*> names) {
    for (const char* n : names) dict.Add(TNamed{int32_t(n[0]), n});
  }
  int32_t at(const std::string& name) {
    // Starting from -2 tells a lookup that wrote nothing from one that reported a miss, which
    // gives -1.
    int32_t i = -2;
    dict.FindDataIndexByStrKey(0, name, i);
    return i;
  }
  // Every item found under both keys at its own position, and nothing else mapped.
  void expectMapsMatchAScan() {
    // Comparing sizes at the end exposes leftover keys that the per-item lookups can't see. It
    // needs unique keys, since two items with an equal key would share one map entry.
    size_t mapped = 0;
    for (int32_t i = 0; i < dict.Count(); ++i) {
      const TNamed n = dict.GetItem(i);
      int32_t byInt = -1, byStr = -1;
      ASSERT_TRUE(dict.FindDataIndexByIntKey(0, n.id, byInt)) << n.name;
      ASSERT_TRUE(dict.FindDataIndexByStrKey(0, n.name, byStr)) << n.name;
      EXPECT_EQ(dict.GetItem(byInt).id, n.id);
      EXPECT_EQ(dict.GetItem(byStr).name, n.name);
      ++mapped;
    }
    EXPECT_EQ(dict.FStrDicts[0].size(), mapped);
    EXPECT_EQ(dict.FIntDicts[0].size(), mapped);
  }
};

}  // namespace

TEST_F(DictFixture, LooksUpByEitherKey) {
  addAll({"a", "b", "c"});
  TNamed found;
  EXPECT_TRUE(dict.FindDataValueByStrKey(0, "b", found));
  EXPECT_EQ(found.name, "b");
  EXPECT_EQ(at("b"), 1);
  EXPECT_TRUE(dict.FindDataValueByIntKey(0, 'c', found));
  EXPECT_EQ(found.name, "c");
  // A miss resets the output: found still held "c" from the lookup before and comes back with an
  // empty name.
  EXPECT_FALSE(dict.FindDataValueByStrKey(0, "z", found));
  EXPECT_EQ(found.name, "");
  EXPECT_EQ(at("z"), -1);
  int32_t i = 5;
  EXPECT_FALSE(dict.FindDataIndexByStrKey(1, "b", i));  // no such map
  EXPECT_EQ(i, -1);
  EXPECT_EQ(raisedText([&] { dict.AddStrKeyProc([](const TNamed&) { return std::string(); }); }),
            "字典配置已锁定，无法添加关键字");
}

TEST_F(DictFixture, ChangesKeepTheMapsInStep) {
  addAll({"a", "b", "c"});
  // Removing the first item moves "b" from 1 to 0 and "c" from 2 to 1, so the positions stored for
  // later items must change too.
  dict.Delete(0);
  EXPECT_EQ(at("a"), -1);
  EXPECT_EQ(at("b"), 0);
  EXPECT_EQ(at("c"), 1);
  dict.Insert(0, TNamed{'d', "d"});
  EXPECT_EQ(at("d"), 0);
  EXPECT_EQ(at("b"), 1);
  // The order before sorting is d, b, c, so "d" travels from 0 to 2.
  dict.Sort([](const TNamed& x, const TNamed& y) { return x.name.compare(y.name); });
  EXPECT_EQ(at("b"), 0);
  EXPECT_EQ(at("d"), 2);
  dict.Clear();
  addAll({"e"});
  EXPECT_EQ(at("e"), 0);
  EXPECT_EQ(at("b"), -1);
  // FreeAll drops the items and their keys but not the configuration lock, so a new extractor is
  // still refused.
  dict.FreeAll();
  EXPECT_EQ(at("e"), -1);
  EXPECT_EQ(raisedText([&] { dict.AddIntKeyProc([](const TNamed&) { return 0; }); }),
            "字典配置已锁定，无法添加关键字");
}

TEST_F(DictFixture, EqualKeysAndItemsPlacedBeforeTheFirstAdd) {
  dict.Insert(0, TNamed{'p', "p"});  // not indexed yet
  EXPECT_EQ(at("p"), -1);
  // The first Add also indexes what was inserted earlier, giving p, x, x at 0, 1 and 2.
  addAll({"x", "x"});
  EXPECT_EQ(at("p"), 0);
  EXPECT_EQ(at("x"), 2);  // the last one wins
  // Deleting the item the key points to removes the key, although an equal item remains at 1.
  // ClearEmptyItems then rebuilds the maps from the items and finds that one.
  dict.Delete(2);
  EXPECT_EQ(at("x"), -1);  // until a rebuild
  dict.ClearEmptyItems();
  EXPECT_EQ(at("x"), 1);
}

TEST_F(DictFixture, ForEachDeleteAndModify) {
  addAll({"a", "b", "c", "d"});
  std::vector<int32_t> seen;
  // The callback gets positions from before any removal, 0 to 3 here, even though items 0 and 2
  // go.
  dict.ForEachDelete([&](int32_t i, const TNamed&) {
    seen.push_back(i);
    return i == 0 || i == 2;
  });
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(at("b"), 0);
  EXPECT_EQ(at("d"), 1);
  EXPECT_EQ(at("a"), -1);

  // With pointer items a key can change through the pointer without any store into the array, so
  // ForEachModify has to renew the keys after its callback.
  TVekArrayDict<TNamed*> byPointer;
  byPointer.Initialize();
  byPointer.AddStrKeyProc([](TNamed* const& n) { return n->name; });
  // This object lives on the stack, which works because no free callback is installed to delete it
  // at Finalize.
  TNamed a{1, "a"};
  byPointer.Add(&a);
  byPointer.ForEachModify([](int32_t, TNamed*& n) { n->name = "z"; });
  int32_t i = -1;
  EXPECT_TRUE(byPointer.FindDataIndexByStrKey(0, "z", i));
  EXPECT_EQ(i, 0);
  EXPECT_FALSE(byPointer.FindDataIndexByStrKey(0, "a", i));
  byPointer.Finalize();
}

TEST_F(DictFixture, ShrinkingTheCountDropsStaleKeys) {
  addAll({"a", "b", "c"});
  dict.SetCount(0);  // how a page empties its classes before re-adding
  addAll({"x", "a"});
  TNamed found;
  // Both keys belonged to items cut off by SetCount; left in the map, "b" would lead to position
  // 1, where "a" now sits.
  EXPECT_FALSE(dict.FindDataValueByStrKey(0, "b", found));
  EXPECT_FALSE(dict.FindDataValueByStrKey(0, "c", found));
  EXPECT_EQ(at("a"), 1);
  EXPECT_EQ(at("x"), 0);
}

TEST_F(DictFixture, RandomOperationsMatchAScan) {
  // The fixed seed repeats the same sequence of operations on every run.
  std::mt19937 rng(7);
  int32_t next = 1;
  for (int step = 0; step < 600; ++step) {
    const int32_t n = dict.Count();
    const auto fresh = [&] {
      // Ids are not reused, which keeps both keys unique as the scan's size comparison requires.
      const int32_t id = next++;
      return TNamed{id, "名" + std::to_string(id)};
    };
    switch (rng() % 7) {
      case 0:
      case 1:
        dict.Add(fresh());
        break;
      case 2:
        // The range includes n itself, so an insert can also land behind the last item.
        dict.Insert(n ? int32_t(rng() % uint32_t(n + 1)) : 0, fresh());
        break;
      case 3:
        if (n) dict.Delete(int32_t(rng() % uint32_t(n)));
        break;
      case 4:
        dict.Sort([](const TNamed& x, const TNamed& y) { return x.name.compare(y.name); });
        break;
      case 5: {
        const uint32_t m = rng() % 5;
        // With m = 0 nothing is deleted; with m = 1 positions 0, 2, 4 go, and with m = 4 positions
        // 0, 5, 10.
        dict.ForEachDelete([&](int32_t i, const TNamed&) { return m && i % int32_t(m + 1) == 0; });
        break;
      }
      case 6:
        if (n) dict.SetItem(int32_t(rng() % uint32_t(n)), fresh());
        break;
    }
    expectMapsMatchAScan();
    // A failed ASSERT inside the helper only leaves the helper, so the loop has to stop itself.
    if (HasFatalFailure()) return;
  }
}

TEST(VekArrayDict, Dump) {
  TVekArrayDict<int32_t> d;
  d.Initialize();
  d.AddStrKeyProc([](const int32_t& v) { return std::to_string(v); });
  d.Add(1);
  d.Delete(0);
  // One Add grew the storage by a step of 32 and locked the configuration; Delete undoes neither.
  EXPECT_EQ(d.asString(), "TVekArrayDict - 业务长度: 0, 内存长度: 32, Int字典数: 0, Str字典数: 1, 配置锁定: True\r\n元素列表:");
  d.Add(5);
  // Without a text callback an item shows only its position and a fixed word.
  EXPECT_EQ(d.asString().substr(d.asString().find("元素列表:")), "元素列表:\r\n[0] 索引");
  d.Finalize();
  EXPECT_EQ(raisedText([&] { d.Add(1); }), "TVekArray 已 Finalize，禁止再使用");
}

// The sixteen setters go to the inner array unchanged, with its rules: values
// clamped or ignored as there, and every one but the manual memory mode refused
// once the first Add has locked the configuration.
TEST(VekArrayDict, ConfigurationSettersReachTheInnerArray) {
  TVekArrayDict<int32_t> d;
  d.Initialize();
  int32_t freed = 0, cleared = 0;
  d.SetExpandStep(0);
  // The zero before this is ignored; 8 becomes the step and later the capacity after the first
  // growth.
  d.SetExpandStep(8);
  d.SetAutoExpand(false);
  d.SetAllowNegIndex(false);
  d.SetFastMemOp(false);
  d.SetIndexByCreateNew(true);
  d.SetAutoTrim(true);
  d.SetTrimThreshold(150);
  d.SetTrimTimeout(-1);
  d.SetEmptyFunc([](const int32_t& v) { return v < 0; });
  d.SetIndexByPro([](const int32_t& v, const TVekKey& k) { return int64_t(v) == std::get<int64_t>(k); });
  d.SetAsStringProc([](const int32_t& v) { return "#" + std::to_string(v); });
  d.SetAssignItemProc([](int32_t& dest, const int32_t& src) { dest = src * 10; });
  // Must run before the create callback is set, as its absence is what gets the switch refused.
  // The flag stays off.
  EXPECT_EQ(raisedText([&] { d.SetManualMemoryMode(true); }), "手动内存管理模式要求 FOnCreateNew 不为空");
  d.SetCreateNewProc([] { return 7; });
  d.SetFreeItemProc([&](int32_t&) { ++freed; });
  d.SetClearItemDataProc([&](int32_t&) { ++cleared; });

  const TVekArray<int32_t>& a = d.FArray;
  EXPECT_EQ(a.FExpandStep, 8);
  EXPECT_FALSE(a.FAutoExpand);
  EXPECT_FALSE(a.FAllowNegIndex);
  EXPECT_FALSE(a.FUseFastMemOp);
  EXPECT_TRUE(a.FIndexByCreateNew);
  EXPECT_TRUE(a.FAutoTrim);
  EXPECT_EQ(a.FTrimThreshold, 100);
  EXPECT_EQ(a.FTrimTimeout, 0);
  EXPECT_FALSE(a.FManualMemoryMode);
  EXPECT_TRUE(bool(a.FOnAssignItem));

  // Both items are stored as given, 7 and -1: the assign callback, which would multiply by ten,
  // takes no part in adding.
  d.AddEmpty();  // from the create callback
  d.Add(-1);
  EXPECT_EQ(d.GetItem(0), 7);
  EXPECT_EQ(d.FArray.Capacity(), 8);
  // -1 counts as empty through the v < 0 rule set above.
  EXPECT_TRUE(d.IsItemEmpty(1));
  EXPECT_EQ(d.indexBy(TVekKey{int64_t{-1}}), 1);
  EXPECT_EQ(d.asString().substr(d.asString().find("元素列表:")), "元素列表:\r\n[0] #7\r\n[1] #-1");
  EXPECT_EQ(raisedText([&] { d.GetItem(-1); }), "负数索引已被禁用");
  // With automatic growth off, reading past the end raises instead of extending the array.
  EXPECT_EQ(raisedText([&] { d.GetItem(5); }), "索引越界");
  d.Delete(1);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(cleared, 1);

  for (const auto& set : std::vector<std::function<void()>>{
           [&] { d.SetExpandStep(4); }, [&] { d.SetAutoExpand(true); }, [&] { d.SetAllowNegIndex(true); },
           [&] { d.SetFastMemOp(true); }, [&] { d.SetCreateNewProc(nullptr); },
           [&] { d.SetClearItemDataProc(nullptr); }, [&] { d.SetFreeItemProc(nullptr); },
           [&] { d.SetAssignItemProc(nullptr); }, [&] { d.SetAsStringProc(nullptr); },
           [&] { d.SetEmptyFunc(nullptr); }, [&] { d.SetIndexByPro(nullptr); },
           [&] { d.SetIndexByCreateNew(false); }, [&] { d.SetAutoTrim(false); },
           [&] { d.SetTrimThreshold(5); }, [&] { d.SetTrimTimeout(5); }})
    EXPECT_EQ(raisedText(set), "配置已锁定，首次扩容后不可修改");
  // Accepted now because the create and free callbacks are both in place.
  d.SetManualMemoryMode(true);
  EXPECT_TRUE(d.FArray.FManualMemoryMode);
  d.Finalize();
}
