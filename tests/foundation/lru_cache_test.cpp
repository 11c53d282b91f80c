/*
 * Checks the cache's two eviction modes: by capacity, where Get, GetItem and Put decide which
 * entry goes, and by age, driven by a fake clock. The free callback records values, which shows
 * that only Clear and the destructor report them here, while eviction, replacement and Remove do
 * not.
 */
#include "foundation/lru_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/datetime.h"

using TCache = TLRUCache<std::string, int>;

TEST(LRUCache, EvictsTheLeastRecentlyUsed) {
  EXPECT_EQ(TCache(0).Capacity(), 16);
  EXPECT_EQ(TCache(-5).Capacity(), 16);
  std::vector<int> freed;  // outlives the cache, whose destructor reports to it
  TCache c(2);
  c.OnLRUCacheFreePro = [&](int v) { freed.push_back(v); };
  c.Put("a", 1);
  c.Put("b", 2);
  int v = 0;
  // Reading "a" makes it the most recent, so the next Put evicts "b".
  EXPECT_TRUE(c.Get("a", v));
  c.Put("c", 3);
  EXPECT_EQ(c.Count(), 2);
  EXPECT_FALSE(c.ContainsKey("b"));
  c.Put("a", 10);  // replace: count kept, most recent, no free call
  EXPECT_EQ(c.Count(), 2);
  c.Put("d", 4);  // evicts c
  EXPECT_FALSE(c.ContainsKey("c"));
  EXPECT_EQ(c.GetItem("a"), 10);
  EXPECT_TRUE(freed.empty());
  v = -1;
  EXPECT_FALSE(c.Get("zz", v));
  // A miss leaves the output variable untouched.
  EXPECT_EQ(v, -1);
  try {
    c.GetItem("zz");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Key not found in cache");
  }
  try {
    c.SetCapacity(0);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Capacity must be greater than 0");
  }
  c.SetCapacity(3);
  c.Put("e", 5);
  c.Remove("d");
  EXPECT_TRUE(freed.empty());
  c.Put("d", 4);
  c.Clear();  // most recent first
  // The last Puts were "d" and "e", and "a" was last used before them, hence 4, 5, 10.
  EXPECT_EQ(freed, (std::vector<int>{4, 5, 10}));
  c.Put("x", 1);
  c.Put("y", 2);
  c.Put("z", 3);
  c.SetCapacity(1);
  EXPECT_TRUE(c.ContainsKey("z"));
  EXPECT_EQ(c.Count(), 1);
}

TEST(LRUCache, TimeBasedEntriesExpire) {
  TDateTime now = EncodeDateTime(2026, 3, 1, 9, 0, 0);
  SetNowForTest([&] { return now; });
  const double second = 1.0 / 86400.0;
  {
    auto cache = std::make_unique<TCache>(2);
    TCache& c = *cache;
    c.EvictionMode = cemTimeBased;
    c.ThreadSafe = true;
    c.Put("a", 1);
    c.Put("b", 2);
    c.Put("c", 3);  // no capacity eviction in this mode
    EXPECT_EQ(c.Count(), 3);
    now += 30 * second;
    c.Put("a", 11);  // does not extend its life
    // The clock is now 59 seconds past the first Put, just inside the life of the entry; one more
    // second ends it.
    now += 29 * second;
    int v = 0;
    EXPECT_TRUE(c.Get("a", v));
    EXPECT_EQ(v, 11);
    now += 1 * second;
    EXPECT_TRUE(c.ContainsKey("a"));  // no purge there
    c.CleanupExpiredItems();
    EXPECT_FALSE(c.ContainsKey("a"));
    EXPECT_EQ(c.Count(), 0);
    int destroyed = 0;
    c.OnLRUCacheFreePro = [&](int) { ++destroyed; };
    c.Put("k", 1);
    c.Put("l", 2);
    cache.reset();  // the destructor hands over what is left
    EXPECT_EQ(destroyed, 2);
  }
  // The clock function refers to the local now, so it must be removed before the test returns.
  SetNowForTest(nullptr);
}
