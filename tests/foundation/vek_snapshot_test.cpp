/*
 * Exercises snapshots of a tree: a take copies the nodes into an array in pre-order, and from then
 * on parents, children and brothers are positions in that array. The fixture builds A(B, C), D and
 * two snapshot entries, one with key maps and one without; tests take a snapshot, change the tree,
 * then compare what the snapshot readers answer with what the tree holds. Later tests write
 * snapshot data back into the tree along key paths, check the refusals and their texts, and run
 * readers and copiers beside repeated takes. The last three tests set up their own trees with
 * other callbacks. Callbacks and keys have to be set before the first node is added with data,
 * because that add locks the configuration.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "tree_fixture.h"

namespace {
// Shared state for the snapshot tests. The members A to D hold the slot indices of the nodes,
// while snapshot positions are separate numbers that depend on the pre-order at the time of a
// take.
struct SnapshotFixture : ::testing::Test {
  std::atomic<int> live{0};
  TElemTree tree;
  uint64_t h = 0, published = 0, spare = 0;
  int32_t A = -1, B = -1, C = -1, D = -1;

  void SetUp() override {
    tree.Initialize();
    installElemCallbacks(tree, live);
    // Copies the whole element, except that a note of "boom" makes it throw. A test can so let a
    // take fail at a node of its choice.
    tree.SetTreeToSnapshotPro([](TElem* const& p) {
      if (p->note == "boom") throw std::runtime_error("boom");
      return *p;
    });
    tree.SetSnapshotToTreePro([](const TElem& d, TElem*& p) { *p = d; });
    // The reduced form drops the note. An empty note in a result therefore shows that the reader
    // went through this callback and not through the full copy.
    tree.SetSnapshotOutDataProcSimple([](const TElem& d) { return TElem{d.id, d.name, ""}; });
    // A recognisable name, so a test can tell that a failed read cleared its output instead of
    // leaving the former value there.
    tree.SetSnapshotDataClearProc([] { return TElem{-1, "cleared", ""}; });
    tree.SetSnapshotAsStringProc([](const TElem& d) { return d.name; });
    tree.AddSnapshotStrKeyProc([](const TElem& d) { return d.name; });
    tree.setNodeKeyAddrProc([](TElem* const& p) { return p->name; });
    tree.setNodeKeyAddrDataProc([](const TElem& d) { return d.name; });
    // The order matters: the entry made first is FSnapshotEntries[0] and is the one that handle 0
    // stands for. The flag decides on key maps, so published can be searched by key and spare
    // cannot.
    published = tree.createSnapshotEnter(true);
    spare = tree.createSnapshotEnter(false);
    h = tree.createTree();
    // Has to come before the adds below, since the first add with data locks the key set-up of the
    // tree.
    tree.AddStrKeyProc([](TElem* const& p) { return p->name; }, h);
    // A(B, C), D
    A = add(-1, "A");
    B = add(A, "B");
    C = add(A, "C");
    D = add(-1, "D");
  }
  // Finalize must have destroyed the elements before the count is read; anything still alive here
  // is a leak or a missed destroy call.
  void TearDown() override {
    tree.Finalize();
    EXPECT_EQ(live, 0);
  }
  // The id is the code of the first letter, so A gets 65. The element is a local, and the tree is
  // handed its address just for the call.
  int32_t add(int32_t parent, const std::string& name, const std::string& note = "n") {
    TElem e{int32_t(name[0]), name, note};
    return tree.addChildNode(parent, &e, h);
  }
  // Changes a copy and passes it to updateNode, so the change goes through the tree's own update
  // path. The name stays the same, which keeps the key maps valid.
  void setNote(int32_t n, const std::string& note) {
    TElem* p = nullptr;
    tree.getNode(n, p);
    TElem e = *p;
    e.note = note;
    tree.updateNode(n, &e);
  }
  std::string noteOf(int32_t n) {
    TElem* p = nullptr;
    tree.getNode(n, p);
    return p->note;
  }
  // Returns a copy of the raw stored node, links included, past the public readers. The handle
  // must exist and i must be in range, because neither is checked here.
  TVekTreeSnapshotNode<TElem> nodeAt(int32_t i, uint64_t snap) {
    TElemTree::TEntry* e = nullptr;
    for (auto& x : tree.FSnapshotEntries)
      if (x->Handle == snap) e = x.get();
    return e->FSnapshots.GetItem(i);
  }
  // Starts at -2 so that a result of -1 proves the lookup itself wrote the miss.
  int32_t find(const std::string& key, uint64_t snap = 0) {
    int32_t i = -2;
    tree.findSnapshotByStrKey(0, key, i, snap);
    return i;
  }
  std::string listing(uint64_t snap = 0) { return tree.asSnapshotString(snap); }
  // Gives -1 for an unknown handle, which keeps it apart from the 0 of an existing but empty
  // entry.
  int32_t countIn(uint64_t snap) {
    for (auto& x : tree.FSnapshotEntries)
      if (x->Handle == snap) return x->NodeCount();
    return -1;
  }
};
}  // namespace

TEST_F(SnapshotFixture, PreOrderPositionsWithAllLinks) {
  tree.TakeSnapshot(h, published);
  const auto& e = *tree.FSnapshotEntries[0];
  // The entry itself plays the parent of the root-level nodes: A at 0 is its first child, D at 3
  // its last, and the count is 2 because B and C belong to A.
  EXPECT_EQ(e.FirstChildSnapshotIndex, 0);
  EXPECT_EQ(e.LastChildSnapshotIndex, 3);
  EXPECT_EQ(e.ChildCount, 2);
  struct Row {
    const char* name;
    int32_t parent, first, last, prev, next, count;
  };
  // Each row lists the links of one position. D sits at 3, not 1, since the whole subtree of A
  // comes first; its previous brother is therefore 0, while A's next brother is 3.
  const Row rows[] = {{"A", -1, 1, 2, -1, 3, 2}, {"B", 0, -1, -1, -1, 2, 0}, {"C", 0, -1, -1, 1, -1, 0},
                      {"D", -1, -1, -1, 0, -1, 0}};
  for (int32_t i = 0; i < 4; ++i) {
    const auto n = nodeAt(i, published);
    const Row& r = rows[i];
    EXPECT_EQ(n.Data.name, r.name);
    EXPECT_EQ(n.SnapshotIndex, i);
    EXPECT_EQ(n.ParentSnapshotIndex, r.parent) << r.name;
    EXPECT_EQ(n.FirstChildSnapshotIndex, r.first) << r.name;
    EXPECT_EQ(n.LastChildSnapshotIndex, r.last) << r.name;
    EXPECT_EQ(n.PrevBrotherSnapshotIndex, r.prev) << r.name;
    EXPECT_EQ(n.NextBrotherSnapshotIndex, r.next) << r.name;
    EXPECT_EQ(n.ChildCount, r.count) << r.name;
    // The key map must give the same position that the array uses, otherwise a lookup followed by
    // a read would return another node.
    EXPECT_EQ(find(r.name), i);
  }
  // The line break stands before each name, so the text begins with one and does not end with one.
  EXPECT_EQ(listing(), "\r\nA\r\nB\r\nC\r\nD");
  const std::vector<TElem> kids = tree.childArrayInSnapshot(0, false, published);
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[1].name, "C");
  EXPECT_EQ(kids[1].note, "");  // reduced copy
  EXPECT_EQ(tree.childArrayInSnapshot(0, true, published)[1].note, "n");
  // Position 1 is the leaf B, 4 is one past the end and 999 is no handle. The three cases give the
  // same empty result and raise nothing.
  EXPECT_TRUE(tree.childArrayInSnapshot(1, true, published).empty());
  EXPECT_TRUE(tree.childArrayInSnapshot(4, true, published).empty());
  EXPECT_TRUE(tree.childArrayInSnapshot(0, true, 999).empty());
}

TEST_F(SnapshotFixture, ATakeRenumbersEverything) {
  tree.TakeSnapshot(h, published);
  tree.deleteMe(B);
  add(D, "E");
  tree.MoveExistingNodeAfter(A, D);
  // Zero for both arguments picks the first tree and the first entry, here the same pair as h and
  // published.
  tree.TakeSnapshot(0, 0);
  // B is gone, E hangs under D, and A with its child now follows D. The new positions are D 0, E
  // 1, A 2, C 3, so a position kept from the earlier take would now name another node.
  EXPECT_EQ(listing(), "\r\nD\r\nE\r\nA\r\nC");
  EXPECT_EQ(find("B"), -1);
  EXPECT_EQ(find("A"), 2);
  EXPECT_EQ(nodeAt(3, published).ParentSnapshotIndex, 2);
  // The same key twice: the later one in pre-order.
  add(C, "A");
  // The second A is a child of C and comes last, at position 4. The map is filled in pre-order, so
  // this entry replaces the one for position 2.
  tree.TakeSnapshot(h, published);
  EXPECT_EQ(find("A"), 4);
}

TEST_F(SnapshotFixture, ReadersAnswerNeutrallyForWhatIsMissing) {
  tree.TakeSnapshot(h, published);
  int32_t at = 5;
  // In turn: an index below the first map, one past the only string map, an unknown handle, and an
  // entry created without maps. The output starts at 5, so the first miss also proves that -1 is
  // written.
  const std::pair<int32_t, uint64_t> misses[] = {{-1, published}, {1, published}, {0, 999}, {0, spare}};
  for (const auto& [dict, snap] : misses) {
    EXPECT_FALSE(tree.findSnapshotByStrKey(dict, "A", at, snap)) << dict;
    EXPECT_EQ(at, -1);
  }
  EXPECT_FALSE(tree.findSnapshotByStrKey(0, "Q", at, published));
  // 65 is the id of A, so the value does exist in the data; it is not found because no integer key
  // function was registered for snapshots.
  EXPECT_FALSE(tree.findSnapshotByIntKey(0, 65, at, published));  // no integer maps
  TElem d;
  // One position before the array, one after it, and one valid position in an unknown entry. A
  // failed read runs the clear callback on the output.
  for (const auto& [pos, snap] : {std::pair<int32_t, uint64_t>{-1, published}, {4, published}, {0, 999}}) {
    EXPECT_FALSE(tree.GetSnapshotData(pos, d, true, snap));
    EXPECT_EQ(d.name, "cleared");
  }
  ASSERT_TRUE(tree.GetSnapshotData(2, d, false, published));
  EXPECT_EQ(d.name, "C");
  EXPECT_EQ(d.note, "");
  ASSERT_TRUE(tree.GetSnapshotData(2, d, true, 0));
  EXPECT_EQ(d.note, "n");
  // The last argument here is the position of the entry in the list, not its handle. A root-level
  // node has no parent, and the output comes back as an empty element, not as the "cleared" one.
  EXPECT_FALSE(tree.getParentInSnapshot(0, d, true, 0));
  EXPECT_EQ(d.name, "");
  ASSERT_TRUE(tree.getParentInSnapshot(1, d, false, 0));
  EXPECT_EQ(d.name, "A");
  EXPECT_EQ(d.note, "");
  EXPECT_FALSE(tree.getParentInSnapshot(1, d, true, 2));  // no such entry position
  EXPECT_FALSE(tree.getParentInSnapshot(1, d, true, -1));
  EXPECT_FALSE(tree.getParentInSnapshot(1, d, true, 1));  // the spare entry is empty
  // An existing entry without nodes is reported with a text, while an unknown handle yields an
  // empty string. Callers can tell the two apart.
  EXPECT_EQ(tree.asSnapshotString(spare), "没有根节点");
  EXPECT_EQ(tree.asSnapshotString(999), "");
  EXPECT_EQ(countIn(spare), 0);
}

TEST_F(SnapshotFixture, PatchesChangeDataButNotKeys) {
  tree.TakeSnapshot(h, published);
  // The patch replaces the data at position 1 and leaves the links and the key map as they were.
  // The node is now named "Bx" but is still found under "B" until the next take.
  tree.PatchSnapshotNode(1, [](const TElem& d) { return TElem{d.id, "Bx", "patched"}; }, published);
  EXPECT_EQ(find("B"), 1);
  EXPECT_EQ(find("Bx"), -1);
  TElem d;
  tree.GetSnapshotData(1, d, true, published);
  EXPECT_EQ(d.note, "patched");
  EXPECT_EQ(nodeAt(1, published).NextBrotherSnapshotIndex, 2);
  // A position past the end, an unknown entry and a null function are ignored. The two throwing
  // functions would end the test if they were called.
  tree.PatchSnapshotNode(9, [](const TElem&) -> TElem { throw std::runtime_error("not called"); }, published);
  tree.PatchSnapshotNode(0, [](const TElem&) -> TElem { throw std::runtime_error("not called"); }, 999);
  tree.PatchSnapshotNode(0, nullptr, published);
  EXPECT_EQ(countIn(published), 4);
}

TEST_F(SnapshotFixture, ARaisingCopyKeepsTheOldSnapshot) {
  tree.TakeSnapshot(h, published);
  add(C, "late");
  // D is last in pre-order, behind A, B, C and the new node, so the copy fails after nodes before
  // it have been handled. None of that work may reach the snapshot that readers see.
  setNote(D, "boom");
  EXPECT_EQ(raisedText([&] { tree.TakeSnapshot(h, published); }), "boom");
  EXPECT_EQ(listing(), "\r\nA\r\nB\r\nC\r\nD");
  EXPECT_EQ(find("late"), -1);
  setNote(D, "n");
  tree.TakeSnapshot(h, published);  // neither lock was left held
  // The new node is a child of C and takes position 3, which pushes D to 4.
  EXPECT_EQ(find("late"), 3);
}

// A rebuild fills the array an earlier rebuild replaced: nothing of the earlier nodes may
// show through, in data, links or maps.
TEST_F(SnapshotFixture, ARebuildOverAReusedArrayHoldsOnlyTheNewNodes) {
  auto& entry = *tree.FSnapshotEntries[0];
  // The third argument asks for a rebuild even where a refresh in place would be possible, so the
  // arrays are sure to be exchanged.
  tree.TakeSnapshot(h, published, true);
  // Kept as an address to compare with later; it shows which of the arrays the entry is using.
  const auto* firstArray = &entry.node(0);
  // The tree grows from four nodes to five, so the rebuild cannot use an array made for four. The
  // long note makes leftover text easy to notice.
  add(B, "E", std::string(100, 'e'));
  tree.TakeSnapshot(h, published, true);  // a larger tree: a new array
  tree.deleteMe(A);
  setNote(D, "d");
  tree.TakeSnapshot(h, published, true);
  EXPECT_EQ(&entry.node(0), firstArray);  // the array of the first rebuild, reused
  ASSERT_EQ(countIn(published), 1);
  const auto d = nodeAt(0, published);
  EXPECT_EQ(d.Data.name + "/" + d.Data.note, "D/d");
  const int32_t links[] = {d.SnapshotIndex, d.ParentSnapshotIndex, d.FirstChildSnapshotIndex, d.LastChildSnapshotIndex,
                           d.PrevBrotherSnapshotIndex, d.NextBrotherSnapshotIndex, d.ChildCount};
  // A single root-level node: its own position is 0 and it has no parent, children or brothers.
  // Any other value would be a link left over from an earlier tree.
  EXPECT_EQ(std::vector<int32_t>(std::begin(links), std::end(links)), (std::vector<int32_t>{0, -1, -1, -1, -1, -1, 0}));
  EXPECT_EQ(listing(), "\r\nD");
  for (const char* gone : {"A", "B", "C", "E"}) EXPECT_EQ(find(gone), -1) << gone;
  EXPECT_EQ(find("D"), 0);
}

TEST_F(SnapshotFixture, CopiesAndClears) {
  tree.TakeSnapshot(h, published);
  tree.CopySnapshot(published, spare);
  // Copying carries over the nodes but not the ability to search: whether an entry has maps was
  // settled when it was created.
  EXPECT_EQ(listing(spare), listing(published));
  EXPECT_EQ(find("C", spare), -1);  // an entry without maps is not searchable
  tree.clearSnapshot(published);
  EXPECT_EQ(listing(published), "没有根节点");
  EXPECT_EQ(find("C", published), -1);
  EXPECT_EQ(tree.FSnapshotEntries[0]->ChildCount, 0);
  tree.CopySnapshot(spare, published);
  EXPECT_EQ(listing(published), "\r\nA\r\nB\r\nC\r\nD");
  // The source has no maps, yet the target finds C at 2 again. The copy therefore fills the
  // target's maps from the copied nodes and not from maps of the source.
  EXPECT_EQ(find("C", published), 2);
  EXPECT_EQ(tree.FSnapshotEntries[0]->LastChildSnapshotIndex, 3);
  // Unlike the take, a copy does not accept 0 as the first entry for either side. Source and
  // target must also differ, and 7 stands for a handle that does not exist.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { tree.CopySnapshot(0, spare); }, "源快照句柄必须真实存在，不能为0"},
      {[&] { tree.CopySnapshot(published, 0); }, "目标快照句柄必须真实存在，不能为0"},
      {[&] { tree.CopySnapshot(spare, spare); }, "源快照和目标快照不能相同"},
      {[&] { tree.CopySnapshot(7, spare); }, "无效的源快照句柄"},
      {[&] { tree.CopySnapshot(spare, 7); }, "无效的目标快照句柄"},
      {[&] { tree.clearSnapshot(7); }, "无效的快照句柄"},
  };
  for (const auto& [call, text] : cases) EXPECT_EQ(raisedText(call), text) << text;
}

TEST_F(SnapshotFixture, RestoreWritesBackAlongKeyPaths) {
  tree.RestoreFromSnapshot(-1, h, published);  // nothing taken yet: nothing done
  tree.TakeSnapshot(h, published);
  for (int32_t n : {A, B, C, D}) setNote(n, "changed");
  // Added after the take, so the snapshot has no node on the path A/X and the restore has to leave
  // it as it is.
  const int32_t x = add(A, "X", "mine");
  // With -1 the restore starts at the first root-level node and stays in its subtree. A, B and C
  // get their notes back, whereas D needs the call of its own below.
  tree.RestoreFromSnapshot(-1, h, published);
  EXPECT_EQ(noteOf(A), "n");
  EXPECT_EQ(noteOf(B), "n");
  EXPECT_EQ(noteOf(C), "n");
  EXPECT_EQ(noteOf(x), "mine");     // not in the snapshot
  EXPECT_EQ(noteOf(D), "changed");  // only the first root-level subtree
  tree.RestoreFromSnapshot(D, h, published);
  EXPECT_EQ(noteOf(D), "n");
  // Two snapshot nodes on one path: the lower position wins.
  add(A, "B", "second");
  tree.TakeSnapshot(h, published);
  setNote(B, "changed");
  tree.RestoreFromSnapshot(B, h, published);
  // The positions are A 0, B 1, C 2, X 3, the second B 4 and D 5. A key lookup would answer 4 with
  // the note "second", but the restore takes position 1 and so writes "n".
  EXPECT_EQ(noteOf(B), "n");
  tree.RestoreFromSnapshot(5, h, published);  // a free slot: nothing, no error
}

TEST_F(SnapshotFixture, SyncWritesBackOnlyOnTheSamePath) {
  tree.TakeSnapshot(h, published);
  for (int32_t n : {A, B, C, D}) setNote(n, "changed");
  const int32_t deeper = add(D, "B", "deeper");  // key B, but under D
  // The third argument selects the tree's string key and the fourth the snapshot's. The walk
  // covers all root-level nodes, so D is written back too. The B under D has the path D/B, which
  // does not match A/B in the snapshot.
  tree.SyncTreeFromSnapshot(h, published, 0, 0);
  EXPECT_EQ(noteOf(A), "n");
  EXPECT_EQ(noteOf(B), "n");
  EXPECT_EQ(noteOf(D), "n");
  EXPECT_EQ(noteOf(deeper), "deeper");
  // Each call breaks one condition and leaves the others fulfilled, so the text shows which check
  // refused it. The entry spare fails for want of a string map.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { tree.SyncTreeFromSnapshot(h, spare, 0, 0); }, "快照字符串字典未初始化"},
      {[&] { tree.SyncTreeFromSnapshot(h, published, 0, 1); }, "无效的快照节点字符串关键字索引或关键字方法未设置"},
      {[&] { tree.SyncTreeFromSnapshot(h, published, 1, 0); }, "无效的树节点字符串关键字索引或关键字方法未设置"},
      {[&] { tree.SyncTreeFromSnapshot(77, published, 0, 0); }, "无效的树句柄"},
      {[&] { tree.SyncTreeFromSnapshot(h, 77, 0, 0); }, "无效的快照句柄"},
      {[&] { tree.TakeSnapshot(77, published); }, "无效的树句柄"},
      {[&] { tree.TakeSnapshot(h, 77); }, "无效的快照句柄"},
      {[&] { tree.RestoreFromSnapshot(-1, 77, published); }, "无效的树句柄"},
  };
  for (const auto& [call, text] : cases) EXPECT_EQ(raisedText(call), text) << text;
  tree.deleteTree(h);
  // With no tree left, handle 0 names nothing. The sync and the take raise, each with its own
  // text, while the restore returns without doing anything.
  EXPECT_EQ(raisedText([&] { tree.SyncTreeFromSnapshot(0, published, 0, 0); }), "树不存在");
  EXPECT_EQ(raisedText([&] { tree.TakeSnapshot(0, published); }), "无效的树句柄");
  EXPECT_NO_THROW(tree.RestoreFromSnapshot(-1, 0, published));
  EXPECT_EQ(listing(), "\r\nA\r\nB\r\nC\r\nD");  // refused takes left the snapshot alone
}

TEST_F(SnapshotFixture, ConfigurationClosesWithTheFirstKeyedAdd) {
  // SetUp has already added nodes with data, so the configuration is closed. Even a null callback
  // is refused, and the callbacks already set stay in force.
  EXPECT_EQ(raisedText([&] { tree.SetTreeToSnapshotPro(nullptr); }), "配置已锁定，无法修改快照数据复制回调");
  EXPECT_EQ(raisedText([&] { tree.SetSnapshotDataClearProc(nullptr); }), "配置已锁定，无法修改快照数据清空回调");
  EXPECT_EQ(raisedText([&] { tree.AddSnapshotIntKeyProc(nullptr); }), "配置已锁定，无法添加Integer关键字获取方法");
  EXPECT_EQ(raisedText([&] { tree.AddSnapshotStrKeyProc(nullptr); }), "配置已锁定，无法添加String关键字获取方法");
  EXPECT_EQ(raisedText([&] { tree.setNodeKeyAddrProc(nullptr); }), "配置已锁定，无法修改快照数据复制回调");
  // The text callback is not part of the locked set-up and may still change. Without one, the
  // listing is a fixed message in place of the nodes.
  EXPECT_NO_THROW(tree.SetSnapshotAsStringProc(nullptr));
  EXPECT_EQ(listing(), "未找到数据输出方法");

  TElemTree fresh;
  std::atomic<int> l{0};
  fresh.Initialize();
  installElemCallbacks(fresh, l);
  const uint64_t t = fresh.createTree();
  int32_t i = -1;
  fresh.addChildNodeEmptyEX(-1, i, t);  // adds without data do not close it
  EXPECT_NO_THROW(fresh.SetTreeToSnapshotPro([](TElem* const& p) { return *p; }));
  // The copy callback is set at this point, so the missing entry is the one thing that can be
  // refused.
  EXPECT_EQ(raisedText([&] { fresh.TakeSnapshot(t, 0); }), "快照入口不存在，请先创建快照入口");
  EXPECT_EQ(raisedText([&] { fresh.clearSnapshot(0); }), "快照入口不存在");
  // Null is accepted while the configuration is open and removes the callback. With an entry
  // created next, the take gets as far as the check for the callback.
  fresh.SetTreeToSnapshotPro(nullptr);
  fresh.createSnapshotEnter(false);
  EXPECT_EQ(raisedText([&] { fresh.TakeSnapshot(t, 0); }), "缺少树节点向快照节点数据拷贝的方法");
  EXPECT_EQ(raisedText([&] { fresh.RestoreFromSnapshot(-1, t, 0); }), "");  // an empty entry: nothing to check
  fresh.Finalize();
}

TEST_F(SnapshotFixture, NoSnapshotWorkUnderTheStructureLock) {
  // This thread holds the structure lock itself. Takes, restores and syncs refuse at once with an
  // error instead of waiting for a lock order that could block.
  ASSERT_TRUE(tree.lock());
  EXPECT_EQ(raisedText([&] { tree.TakeSnapshot(h, published); }), "持有树结构锁时不能拍摄、恢复或同步快照");
  EXPECT_EQ(raisedText([&] { tree.SyncTreeFromSnapshot(h, published, 0, 0); }), "持有树结构锁时不能拍摄、恢复或同步快照");
  tree.unlock();
  // Taken between the two holds, so that the restore has nodes to write back and the read inside
  // the walk finds position 0.
  tree.TakeSnapshot(h, published);
  ASSERT_TRUE(tree.lock());
  EXPECT_EQ(raisedText([&] { tree.RestoreFromSnapshot(-1, h, published); }), "持有树结构锁时不能拍摄、恢复或同步快照");
  // Reading a snapshot from inside a tree walk is fine.
  TElem d;
  EXPECT_TRUE(tree.ForEach(A, [&](int32_t, TElem*) { return tree.GetSnapshotData(0, d, true, published); }));
  tree.unlock();
}

// Readers on other threads see every node whole, from the old snapshot or the new
// one, while the tree changes and snapshots are retaken.
TEST_F(SnapshotFixture, ReadersSeeWholeNodesWhileSnapshotsAreRetaken) {
  // Even numbers go under B and odd ones under C, which makes 44 nodes with the four of the
  // fixture.
  for (int k = 0; k < 40; ++k) add(k % 2 ? B : C, "k" + std::to_string(k));
  // Ties the note to the name and id. If a reader received fields from two versions, the note
  // would no longer match the stamp worked out from the others.
  auto stamp = [](const TElem& e) { return e.name + "@" + std::to_string(e.id); };
  auto restamp = [&](int version) {
    // Covers both root-level subtrees in one hold, and the walk and the updates inside it run on
    // the thread that holds the lock. It is released before returning because the take that
    // follows would be refused under it.
    ASSERT_TRUE(tree.lock());
    for (int32_t root : {A, D})
      tree.ForEach(root, [&](int32_t n, TElem* p) {
        TElem e = *p;
        e.id = version;
        e.note = stamp(e);
        tree.updateNode(n, &e);
        return true;
      });
    tree.unlock();
  };
  // Version 0 is stamped and published before the threads start, so the readers find matching data
  // from their first read.
  restamp(0);
  tree.TakeSnapshot(h, published);
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&, r] {
      uint32_t i = uint32_t(r);
      while (!done.load()) {
        TElem d;
        // Runs over 0 to 47 while the snapshot has 44 nodes, so 44 to 47 keep testing the miss at
        // the end of the array.
        const int32_t at = int32_t(i++ % 48);
        if (tree.GetSnapshotData(at, d, true, published)) {
          EXPECT_EQ(d.note, stamp(d));  // never a mix of two versions
          ++reads;
        }
        int32_t pos = -1;
        if (tree.findSnapshotByStrKey(0, "k7", pos, published)) tree.getParentInSnapshot(pos, d, false, 0);
        tree.childArrayInSnapshot(0, false, published);
        if (i % 64 == 0) tree.asSnapshotString(published);
        EXPECT_LE(countIn(published), 44);
      }
    });
  // Copies from published to spare while the main loop copies the other way. Each copy needs both
  // entries, so locking them in argument order could leave the two threads waiting for each other.
  std::thread copier([&] {
    while (!done.load()) {
      tree.CopySnapshot(published, spare);
      std::this_thread::yield();
    }
  });
  // The readers must be reading before the versions change, however the threads are scheduled.
  while (reads.load() < 3) std::this_thread::yield();
  for (int v = 1; v <= 60; ++v) {
    restamp(v);
    tree.TakeSnapshot(h, published);
    tree.SyncTreeFromSnapshot(h, published, 0, 0);
    // May bring back an older version that the copier stored in spare. The readers accept it,
    // because they check that a node is whole and not that it is the newest.
    tree.CopySnapshot(spare, published);  // opposite direction to the copier
  }
  // The threads use locals of this test and the fixture's tree, so they have to be stopped and
  // joined before either goes away.
  done = true;
  for (auto& t : readers) t.join();
  copier.join();
  EXPECT_GT(reads.load(), 0);
}

// Finalize lets go of the snapshot key functions too, and with them what they captured.
TEST(TreeSnapshotKeys, FinalizeReleasesTheKeyFunctions) {
  auto held = std::make_shared<int>(0);
  std::atomic<int> live{0};
  TElemTree t;
  t.Initialize();
  installElemCallbacks(t, live);
  t.AddSnapshotIntKeyProc([held](const TElem& d) { return d.id + *held; });
  t.AddSnapshotStrKeyProc([held](const TElem& d) { return d.name; });
  // One reference is held here and one by each of the two stored functions. Back at 1 after
  // Finalize, neither function is alive any more.
  EXPECT_EQ(held.use_count(), 3);
  t.Finalize();
  EXPECT_TRUE(t.FSnapshotIntKeyProcs.empty());
  EXPECT_TRUE(t.FSnapshotStrKeyProcs.empty());
  EXPECT_EQ(held.use_count(), 1);
}

// A subtree deleted and built again takes its slots back in another order. The refresh in
// place must still apply when the shape is the same, and then copy exactly the positions
// whose new node differs from the copy there; each result equals a rebuild.
TEST(TreeSnapshotRefresh, RebuiltSubtreesRefreshInPlaceAsARebuildWould) {
  std::atomic<int> live{0};
  TElemTree tree;
  tree.Initialize();
  installElemCallbacks(tree, live);
  int copies = 0;
  // Counts its own calls, which tells how many positions a take copied again.
  tree.SetTreeToSnapshotPro([&copies](TElem* const& p) {
    ++copies;
    return *p;
  });
  // Decides which positions a refresh may leave alone. It has to compare every field that the copy
  // carries over, or a change in a field left out would not reach the snapshot.
  tree.SetTreeMatchesSnapshotPro([](TElem* const& p, const TElem& d) {
    return p->id == d.id && p->name == d.name && p->note == d.note;
  });
  tree.SetSnapshotAsStringProc([](const TElem& d) { return d.name + ":" + d.note; });
  tree.AddSnapshotStrKeyProc([](const TElem& d) { return d.name; });
  const uint64_t snap = tree.createSnapshotEnter(true);
  const uint64_t h = tree.createTree();
  tree.AddStrKeyProc([](TElem* const& p) { return p->name; }, h);
  auto add = [&](int32_t parent, const std::string& name, const std::string& note) {
    TElem e{int32_t(name.size()), name, note};
    return tree.addChildNode(parent, &e, h);
  };
  // root(a0(a0x), a1(a1x), ...): children built in order, as a page's markup builds them.
  const int32_t root = add(-1, "root", "");
  // Each note is used for a child of root and for that child's own child. Changing one note
  // therefore changes two nodes: "R" in place of "r" affects a2 and a2x.
  auto build = [&](const std::vector<std::string>& notes) {
    for (size_t i = 0; i < notes.size(); ++i) {
      const int32_t c = add(root, "a" + std::to_string(i), notes[i]);
      add(c, "a" + std::to_string(i) + "x", notes[i]);
    }
  };
  auto entry = [&]() -> TElemTree::TEntry& { return *tree.FSnapshotEntries.front(); };
  auto keyOf = [&](const std::string& name) {
    int32_t i = -1;
    tree.findSnapshotByStrKey(0, name, i, snap);
    return i;
  };
  const std::vector<std::string> notes{"p", "q", "r", "s"};
  build(notes);
  tree.TakeSnapshot(h, snap);
  struct TCase {
    const char* what;
    std::vector<std::string> notes;
    int copied;  // positions copied again by the refresh; -1: a rebuild
  };
  // The cases run in order, and each is compared with the snapshot the one before it left. Going
  // back to the first page thus copies all 8 nodes below root again, since all four notes differ
  // from w, x, y, z.
  const TCase cases[] = {
      {"same page again", notes, 0},
      {"one element changed", {"p", "q", "R", "s"}, 2},
      {"every element changed", {"w", "x", "y", "z"}, 8},
      {"back to the first page", notes, 8},
      {"one element fewer: another shape", {"p", "q", "r"}, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Keeps root and frees everything below it, so root matches its copy and adds nothing to the
    // counts.
    tree.deleteSonNode(root);
    build(c.notes);
    const auto* array = &entry().node(0);
    copies = 0;
    tree.TakeSnapshot(h, snap);
    const std::string refreshed = tree.asSnapshotString(snap);
    if (c.copied >= 0) {
      EXPECT_EQ(&entry().node(0), array);  // refreshed in place
      EXPECT_EQ(copies, c.copied);
    } else {
      EXPECT_NE(copies, 0);
    }
    // Looked up before the forced rebuild and compared after it, so a refresh that left a wrong
    // position in the key map would show.
    const std::vector<int32_t> keys{keyOf("root"), keyOf("a0"), keyOf("a1x"), keyOf("a2")};
    tree.TakeSnapshot(h, snap, true);
    EXPECT_EQ(refreshed, tree.asSnapshotString(snap));
    EXPECT_EQ(keys, (std::vector<int32_t>{keyOf("root"), keyOf("a0"), keyOf("a1x"), keyOf("a2")}));
  }
  tree.Finalize();
  EXPECT_EQ(live, 0);
}

// The write-back pairs a tree node with the snapshot node its key finds only when the two
// key paths up to the roots agree. Generated trees over a few repeated keys, then renamed,
// grown and pruned: the pairs written must be those a walk over the whole paths gives.
TEST(TreeSnapshotSync, WritesBackExactlyWhereTheKeyPathsAgree) {
  std::mt19937 rng(20261214);
  auto pick = [&](size_t n) { return size_t(rng() % n); };
  const std::vector<std::string> names{"a", "b", "c", ""};
  int pairs = 0, refused = 0;  // both must occur for the comparison to mean anything
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::atomic<int> live{0};
    TElemTree tree;
    tree.Initialize();
    installElemCallbacks(tree, live);
    // The write-back callback records the pair and leaves the node unchanged. Comparing the lists
    // then checks the order of the writes as well as which pairs were written.
    std::vector<std::pair<const TElem*, std::string>> written;
    tree.SetTreeToSnapshotPro([](TElem* const& p) { return *p; });
    tree.SetSnapshotToTreePro([&written](const TElem& d, TElem*& p) { written.emplace_back(p, d.note); });
    tree.AddSnapshotStrKeyProc([](const TElem& d) { return d.name; });
    const uint64_t snap = tree.createSnapshotEnter(true);
    const uint64_t h = tree.createTree();
    tree.AddStrKeyProc([](TElem* const& p) { return p->name; }, h);
    int stamp = 0;
    std::vector<int32_t> nodes;
    auto add = [&](int32_t parent) {
      // The running stamp gives each node a note of its own, so a recorded note identifies one
      // snapshot node although the names repeat.
      TElem e{0, names[pick(names.size())], "s" + std::to_string(stamp++)};
      nodes.push_back(tree.addChildNode(parent, &e, h));
    };
    add(-1);
    for (int i = 0; i < 30; ++i) add(nodes[pick(nodes.size())]);
    if (round % 3 == 0) add(-1);  // a second top-level chain
    tree.TakeSnapshot(h, snap, true);
    for (int i = 0; i < 6; ++i) {
      const int32_t n = nodes[pick(nodes.size())];
      // The list keeps indices of pruned nodes, and a later add may take such a slot again. The
      // flag in the slot says whether there is a node now.
      if (!tree.FNodeInfo[size_t(n)].IsUsed) continue;  // pruned with an ancestor
      switch (pick(3)) {
        case 0: {
          TElem* p = nullptr;
          tree.getNode(n, p);
          TElem e = *p;
          e.name = names[pick(names.size())];
          tree.updateNode(n, &e);
          break;
        }
        case 1: add(n); break;
        default:
          // Root-level nodes are spared, since pruning below the first one could empty nearly the
          // whole tree.
          if (tree.FNodeInfo[size_t(n)].ParentIndex >= 0) tree.deleteSonNode(n);
      }
    }
    TElemTree::TEntry& e = *tree.FSnapshotEntries.front();
    // Collects the keys from the node up to its root, which has a negative parent index. Both path
    // functions list from the bottom up, so the results can be compared directly.
    auto treePath = [&](int32_t n) {
      std::vector<std::string> keys;
      for (; n >= 0; n = tree.FNodeInfo[size_t(n)].ParentIndex) {
        TElem* p = nullptr;
        tree.getNode(n, p);
        keys.push_back(p->name);
      }
      return keys;
    };
    auto snapPath = [&](int32_t s) {
      std::vector<std::string> keys;
      for (; s >= 0; s = e.node(s).ParentSnapshotIndex) keys.push_back(e.node(s).Data.name);
      return keys;
    };
    std::vector<std::pair<const TElem*, std::string>> expected;
    for (const auto& [n, level] : vektree::PreOrder(tree.FNodeInfo, tree.FTreeArray.front().FRootIndex, true)) {
      TElem* p = nullptr;
      tree.getNode(n, p);
      int32_t s = -1;
      // A key leads to one position, the last in pre-order when it repeats. If that one lies on
      // another path the pair is refused, even where an earlier node with the same key would have
      // matched.
      if (!tree.findSnapshotByStrKey(0, p->name, s, snap)) continue;
      if (treePath(n) == snapPath(s))
        expected.emplace_back(p, e.node(s).Data.note);
      else
        ++refused;
    }
    pairs += int(expected.size());
    tree.SyncTreeFromSnapshot(h, snap, 0, 0);
    EXPECT_EQ(written, expected);
    tree.Finalize();
    EXPECT_EQ(live, 0);
  }
  EXPECT_GT(pairs, 0);
  EXPECT_GT(refused, 0);
}
