#include "foundation/vek_slot_index.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

// Random sets, replacements and erasures against a plain map: erasing from the
// middle of a probe run must keep every later key of the run reachable.
TEST(VekSlotIndex, FollowsAPlainMapThroughRandomChanges) {
  std::mt19937 rng(7);
  TVekSlotIndex index;
  std::unordered_map<uintptr_t, int32_t> model;
  auto key = [&] { return uintptr_t(16 * (1 + rng() % 3000)); };  // aligned like heap addresses
  for (int step = 0; step < 60000; ++step) {
    const uintptr_t k = key();
    const int32_t slot = int32_t(rng() % 5000);
    switch (rng() % 4) {
      case 0:
        index.set(k, slot);
        model[k] = slot;
        break;
      case 1:
        index.add(k, slot);
        model.emplace(k, slot);
        break;
      default: {
        const auto it = model.find(k);
        const int32_t at = it == model.end() ? slot : (rng() % 4 == 0 ? slot : it->second);
        index.erase(k, at);  // only when recorded for that very slot
        if (it != model.end() && it->second == at) model.erase(it);
      }
    }
    if (step % 997 == 0) {
      ASSERT_EQ(index.size(), model.size()) << step;
      for (const auto& [mk, ms] : model) ASSERT_EQ(index.find(mk), ms) << step;
    }
  }
  EXPECT_EQ(index.find(0), -1);
  EXPECT_EQ(index.find(16 * 9999), -1);
  index.clear();
  EXPECT_EQ(index.find(model.begin()->first), -1);
}
