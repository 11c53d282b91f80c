// Mixed operations from 8 threads on shared containers; run under ThreadSanitizer
// by test.sh to show there is no race and no lock-order inversion.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "counting_items.h"
#include "foundation/vek_array_dict.h"
#include "foundation/vek_pool.h"

TEST(ContainerStress, EightThreadsOfMixedOperations) {
  TVekArray<int64_t> numbers;
  numbers.Initialize();
  TVekArray<std::string> texts;
  texts.Initialize();
  TVekArrayDict<int32_t> keyed;
  keyed.Initialize();
  keyed.AddIntKeyProc([](const int32_t& v) { return v; });
  // Declared before the pool, because the pool's callbacks hold a reference to it and it must
  // outlive them.
  TCallCounts c;
  TVekPool<TCounted*> pool;
  pool.Initialize(sl_small);
  installCountingCallbacks(pool, c);

  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      std::mt19937 rng(uint32_t(t) * 7919u);
      // Items this thread has borrowed and not yet given back. The list is private to the thread,
      // so it needs no lock.
      std::vector<TCounted*> lent;
      for (int i = 0; i < 1500; ++i) {
        switch (rng() % 10) {
          case 0:
            numbers.Add(i);
            break;
          case 1:
            if (numbers.Count() > 0) {
              try {
                numbers.Delete(-1);
              } catch (const TVekArrayException&) {  // emptied meanwhile: index rules
              }
            }
            break;
          case 2: {
            int64_t v = 0;
            // n is read once, while other threads may shrink the array during the loop. TryGetItem
            // copes with an index that has gone out of range.
            for (int32_t k = 0, n = numbers.Count(); k < n; ++k) numbers.TryGetItem(k, v);
            break;
          }
          case 3:
            texts.Insert(0, "文" + std::to_string(i));
            // Keeps the array short, so that inserting at the front and walking it stay cheap.
            if (texts.Count() > 50) texts.SetCount(10);
            break;
          case 4:
            texts.ForEachDelete([](int32_t k, const std::string&) { return k % 5 == 0; });
            break;
          case 5:
            // The key is unique over threads and iterations because t is below 8: thread 3 at
            // iteration 10 adds 83.
            keyed.Add(int32_t(i * 8 + t));
            break;
          case 6: {
            int32_t at = -1;
            keyed.FindDataIndexByIntKey(0, int32_t(i * 8 + t), at);
            if (keyed.Count() > 100) keyed.ForEachDelete([](int32_t k, const int32_t&) { return k % 2 == 0; });
            break;
          }
          case 7:
            lent.push_back(pool.getOnePointer());
            // Marks the item with its borrower. If the pool lent it to a second thread, the mark
            // would change before the check in case 8.
            lent.back()->value = t;
            break;
          case 8:
            if (!lent.empty()) {
              EXPECT_EQ(lent.back()->value, t);  // nobody else got it
              pool.returnOnePointer(lent.back());
              lent.pop_back();
            }
            break;
          case 9:
            numbers.Sort([](int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); });
            break;
        }
      }
      // Gives back what is still on loan, without which the idle count below could not equal the
      // total.
      for (TCounted* p : lent) pool.returnOnePointer(p);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(pool.GetIdleCount(), pool.GetCount());
  pool.Finalize();
  // Finalize must free every item the pool created, which brings the count of live items back to
  // zero.
  EXPECT_EQ(c.live, 0);
  numbers.Finalize();
  texts.Finalize();
  keyed.Finalize();
}
