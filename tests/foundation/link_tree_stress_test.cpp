// Lists, trees and snapshots used from 8 threads at once; test.sh runs this under
// ThreadSanitizer to show there is no race and no lock-order inversion. Bounded
// in iterations so that the instrumented run stays short.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "foundation/vek_link.h"
#include "tree_fixture.h"

TEST(LinkTreeStress, EightThreadsOfMixedOperations) {
  TVekArrayLink<int64_t> lists;
  lists.Initialize();
  // The items are plain numbers, so creating one returns 0 and freeing one has nothing to release.
  lists.SetCreateNewProc([] { return int64_t{0}; });
  lists.SetFreeItemProc([](int64_t&) {});
  std::vector<uint64_t> handles;
  for (int i = 0; i < 4; ++i) {
    handles.push_back(lists.createLink());
    lists.AddIntKeyProc(handles.back(), [](const int64_t& v) { return int32_t(v); });
  }

  // Atomic because the element callbacks run on whichever thread adds or deletes a node.
  std::atomic<int> live{0};
  TElemTree tree;
  tree.Initialize();
  installElemCallbacks(tree, live);
  tree.SetTreeToSnapshotPro([](TElem* const& p) { return *p; });
  tree.SetSnapshotToTreePro([](const TElem& d, TElem*& p) { p->note = d.note; });
  tree.AddSnapshotStrKeyProc([](const TElem& d) { return d.name; });
  const uint64_t published = tree.createSnapshotEnter(true);
  const uint64_t spare = tree.createSnapshotEnter(false);
  const uint64_t th = tree.createTree();
  tree.AddStrKeyProc([](TElem* const& p) { return p->name; }, th);
  TElem root{0, "root", ""};
  const int32_t top = tree.addChildNode(-1, &root, th);

  constexpr int kIterations = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Each thread has its own generator with its own seed, so the threads share no random state
      // and follow different sequences.
      std::mt19937 rng(uint32_t(t) * 977u + 1u);
      for (int i = 0; i < kIterations; ++i) {
        const uint64_t lh = handles[rng() % handles.size()];
        // Keys do not overlap between threads, as i stays below 400: thread 3 at iteration 7 uses
        // 300007.
        const int32_t key = t * 100000 + i;
        int64_t out = 0;
        TElem e{key, "e" + std::to_string(key), "v"};
        int32_t found = -1;
        switch (rng() % 12) {
          case 0:
            lists.pushToTail(lh, key);
            break;
          case 1:
            lists.popHead(lh, out);
            break;
          case 2:
            // Without the outer lock another thread could pop the head between the two calls, and
            // n would name a node that is idle or in other use. The unlock belongs inside the
            // branch, since a failed LockLinks leaves nothing to release.
            if (lists.LockLinks()) {  // read-and-move as one step
              const int32_t n = lists.GetHeadIndex(lh);
              if (n >= 0) lists.pushNodeToTail(handles[rng() % handles.size()], n);
              lists.UnlockLinks();
            }
            break;
          case 3:
            lists.FindDataIndexByIntKey(lh, 0, key - 1, found);
            lists.asArray(lh);
            break;
          case 4: {
            tree.lock();  // the parent read and the add as one step
            const int32_t last = tree.getLastChild(top, th);
            // Half of the adds go under the last child when there is one, so the tree grows in
            // depth and not only below top.
            tree.addChildNode(rng() % 2 || last < 0 ? top : last, &e, th);
            tree.unlock();
            break;
          }
          case 5:
            // The two calls are not joined by a lock, so another thread may remove the node in
            // between and deleteMe can get a stale index.
            if (tree.getFirstChild(top, found, th)) tree.deleteMe(found);
            break;
          case 6:
            tree.findByStrKey(0, "e" + std::to_string(key - 3), found, th);
            tree.childArrayInTree(top, th);
            break;
          case 7:
            tree.TakeSnapshot(th, published);
            break;
          case 8: {
            TElem d;
            int32_t pos = -1;
            if (tree.findSnapshotByStrKey(0, "root", pos, published)) tree.GetSnapshotData(pos, d, true, published);
            tree.childArrayInSnapshot(0, true, published);
            // Position 1 exists only once a snapshot with more than the root has been taken or
            // copied.
            tree.PatchSnapshotNode(1, [](const TElem& x) { return TElem{x.id, x.name, "patched"}; }, published);
            break;
          }
          case 9:
            tree.SyncTreeFromSnapshot(th, published, 0, 0);
            break;
          // Copies run in both directions between the same two snapshots, which would expose a
          // lock order that depends on the argument order.
          case 10:
            (rng() % 2 ? tree.CopySnapshot(published, spare) : tree.CopySnapshot(spare, published));
            break;
          case 11: {
            // A tree walk that reads the snapshot holds the structure lock, then an entry lock.
            TElem d;
            // The "|| true" makes the callback return true whether or not the snapshot read
            // succeeds.
            tree.ForEach(top, [&](int32_t, TElem*) { return tree.GetSnapshotData(0, d, false, published) || true; });
            break;
          }
        }
      }
    });
  for (auto& th2 : threads) th2.join();

  // The counts are read after the joins, when no thread moves nodes any more. A node is either in
  // a list or idle in the pool, so the two sums must match; a lost or doubly linked node would
  // break this. The tree is checked the same way.
  int32_t inLists = 0;
  for (uint64_t lh : handles) inLists += lists.linkNodeCount(lh);
  EXPECT_EQ(inLists + lists.FNodePool.GetIdleCount(), lists.FNodePool.GetCount());
  EXPECT_EQ(tree.FTreeArray[0].NodeCount + tree.FNodePool.GetIdleCount(), tree.FNodePool.GetCount());
  lists.Finalize();
  tree.Finalize();
  // Checked after Finalize, which has to release the elements still in the tree.
  EXPECT_EQ(live, 0);
}
