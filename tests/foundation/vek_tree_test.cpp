/*
 * Exercises the tree itself: nodes live in numbered slots of one pool shared by the trees, and
 * links, key maps and node counts have to agree after adds, inserts, moves and deletes. A tree is
 * named by its handle, with 0 standing for the first one, and a parent of -1 means the root level.
 * The tests build small trees through the fixture, then read links back by index or by key and
 * compare the names, the refusal texts and the dumps. The last test runs random changes over two
 * keyed trees and checks the whole structure after each step. Key functions have to be added
 * before the first add with data, which locks them.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "tree_fixture.h"

namespace {
// One initialised tree container with a first tree h. No key functions are set here, so that tests
// can also look at a tree without maps.
struct TreeFixture : ::testing::Test {
  std::atomic<int> live{0};
  TElemTree tree;
  uint64_t h = 0;
  void SetUp() override {
    tree.Initialize();
    installElemCallbacks(tree, live);
    h = tree.createTree();
  }
  // The elements belong to the container, so the count of living ones has to be zero once Finalize
  // has run.
  void TearDown() override {
    tree.Finalize();
    EXPECT_EQ(live, 0);
  }
  int32_t add(int32_t parent, const std::string& name, uint64_t handle = 0) {
    // The id is 1000 times the name's length plus the code of its last character: "x" gives 1000 +
    // 120 = 1120. Names that agree in both share an id.
    TElem e{int32_t(name.size()) * 1000 + name.back(), name, ""};
    // Zero means the fixture's own tree here, unlike in the tree's calls, where it means the first
    // tree in the list.
    return tree.addChildNode(parent, &e, handle ? handle : h);
  }
  std::string nameOf(int32_t n) {
    TElem* p = nullptr;
    return tree.getNode(n, p) && p ? p->name : "?";
  }
  std::string names(const std::vector<int32_t>& nodes) {
    std::string s;
    for (int32_t n : nodes) s += nameOf(n);
    return s;
  }
  int32_t byName(const std::string& name, uint64_t handle = 0) {
    // Starts at -2, so a -1 in the result was written by the lookup.
    int32_t i = -2;
    tree.findByStrKey(0, name, i, handle);
    return i;
  }
  // Call it before the first add with data. Nodes that are already there get no key from it.
  void keyByName() {
    tree.AddStrKeyProc([](TElem* const& e) { return e->name; }, h);
  }
};
}  // namespace

TEST_F(TreeFixture, HandlesNameTreesAndZeroNamesTheFirst) {
  const uint64_t second = tree.createTree();
  EXPECT_NE(h, 0u);
  EXPECT_NE(second, h);
  const int32_t a = add(-1, "a");
  // The first block has 32 slots and they are handed out from the top, so the first node gets 31.
  // Later tests rely on this when they use slot 5 as one that is still free.
  EXPECT_EQ(a, 31);
  EXPECT_EQ(tree.getRootIndex(0), a);
  tree.deleteTree(h);
  // Handle 0 is resolved anew on each call and now means the tree that moved up to first place.
  EXPECT_EQ(tree.getRootIndex(0), -1);  // now the second tree
  const int32_t b = add(-1, "b", second);
  EXPECT_EQ(b, 31);  // the deleted tree's slot, reused
  EXPECT_EQ(tree.getRootIndex(0), b);
  tree.deleteTree(0);
  // With no tree left, calls that change something raise, while the readers below answer -1, false
  // or an empty list.
  EXPECT_EQ(raisedText([&] { tree.addChildNode(-1, nullptr, 0); }), "无效的树句柄");
  EXPECT_EQ(raisedText([&] { tree.deleteTree(0); }), "无效的树句柄");
  EXPECT_EQ(raisedText([&] { tree.clearTree(second); }), "无效的树句柄");
  EXPECT_EQ(tree.getFirstChild(-1, 0), -1);
  EXPECT_FALSE(tree.isChildDom(0, 1, 0));
  EXPECT_TRUE(tree.childArrayInTree(-1, 0).empty());
  std::set<uint64_t> handles;
  for (int i = 0; i < 200; ++i) handles.insert(tree.createTree());
  EXPECT_EQ(handles.size(), 200u);
  // Zero is taken as the name for the first tree, so a created tree must not receive it.
  EXPECT_FALSE(handles.count(0));
}

TEST_F(TreeFixture, RootLevelChainAndChildren) {
  const int32_t a = add(-1, "A"), b = add(-1, "B"), c = add(-1, "C");
  EXPECT_EQ(tree.getRootIndex(h), a);
  EXPECT_EQ(names(tree.childArrayInTree(-1, h)), "ABC");
  EXPECT_EQ(tree.childCount(a), 0);
  EXPECT_EQ(tree.FTreeArray[0].NodeCount, 3);
  EXPECT_EQ(tree.getLastBrotherNode(a, h), c);
  EXPECT_EQ(tree.getFirstBrotherNode(c, h), a);
  EXPECT_EQ(tree.getPrevBrother(a, h), -1);
  int32_t parent = 7;
  // An address that is not used as a pointer; it serves to show that a failed lookup sets the
  // output to null, as 7 does for the index.
  TElem* node = reinterpret_cast<TElem*>(1);
  EXPECT_FALSE(tree.getParent(b, parent, node, h));
  EXPECT_EQ(parent, -1);
  EXPECT_EQ(node, nullptr);

  const int32_t b1 = add(b, "b1"), b2 = add(b, "b2");
  EXPECT_EQ(tree.childCount(b), 2);
  EXPECT_EQ(tree.getFirstChild(b, h), b1);
  EXPECT_EQ(tree.getLastChild(b, h), b2);
  EXPECT_EQ(tree.getFirstChild(-1, h), a);
  // The root level answers its first node for -1 but not its last. The last one is reached through
  // getLastBrotherNode instead, and -2 has no first child either.
  EXPECT_EQ(tree.getLastChild(-1, h), -1);
  EXPECT_EQ(tree.getFirstChild(-2, h), -1);
  EXPECT_TRUE(tree.getParent(b2, parent, node, h));
  EXPECT_EQ(parent, b);
  EXPECT_EQ(node->name, "B");
  EXPECT_TRUE(tree.getNextBrother(b1, node, h));
  EXPECT_EQ(node->name, "b2");
  int32_t found = 9;
  EXPECT_TRUE(tree.getLastBrotherNode(b1, found, h));
  EXPECT_EQ(found, b2);

  // Another tree's node and a free slot have no relatives.
  const uint64_t other = tree.createTree();
  const int32_t x = add(-1, "x", other);
  // The node exists but belongs to the other tree, so asking with h finds nothing instead of
  // following links across trees.
  EXPECT_EQ(tree.getNextBrother(x, h), -1);
  EXPECT_EQ(tree.getFirstBrotherNode(5, h), -1);
  EXPECT_FALSE(tree.getFirstChild(5, found, node, h));
  EXPECT_EQ(found, -1);
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(tree.childCount(5), 0);
  EXPECT_EQ(tree.childCount(-1), 0);
  EXPECT_FALSE(tree.getNode(-1, node));
  EXPECT_TRUE(tree.getNode(5, node));  // a free slot still holds its object
  EXPECT_NE(node, nullptr);
  EXPECT_TRUE(tree.childArrayInTree(5, h).empty());
  EXPECT_EQ(names(tree.childArrayInTree(b, other)), "b1b2");  // the node's own tree counts
}

TEST_F(TreeFixture, AddsAreCheckedBeforeAnythingChanges) {
  const int32_t a = add(-1, "a");
  const uint64_t other = tree.createTree();
  const int32_t x = add(-1, "x", other);
  TElem e{1, "e", ""};
  // 5 is a free slot, 999 and 64 lie beyond the 32 slots, and x belongs to another tree. The calls
  // with and without data word the free-slot case differently.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { tree.addChildNode(-2, &e, h); }, "父节点索引无效"},
      {[&] { tree.addChildNode(999, &e, h); }, "父节点索引超出范围"},
      {[&] { tree.addChildNode(x, &e, h); }, "父节点不属于当前树"},
      {[&] { tree.addChildNode(5, &e, h); }, "父节点不属于当前树"},
      {[&] { tree.addChildNodeEmpty(5, h); }, "父节点不属于任何树"},
      {[&] { tree.addChildNodeEmpty(999, h); }, "父节点索引超出范围"},
      {[&] { tree.addChildNodeEmpty(-1, 0); }, "添加业务根节点必须提供有效的树句柄"},
      {[&] { tree.addChildNodeEmpty(-1, 12345); }, "无效的树句柄"},
      {[&] { tree.InsertNodeBefore(-1, &e, h); }, "无效的兄弟节点索引"},
      {[&] { tree.InsertNodeAfter(x, &e, h); }, "兄弟节点不属于当前树"},
      {[&] { tree.deleteSonNode(-1); }, "节点索引越界"},
      {[&] { tree.deleteSonNode(5); }, "节点不属于任何树"},
      {[&] { tree.updateNode(64, &e); }, "无效的节点索引"},
      {[&] { tree.UpdateDictOnAddByTreeHwd(x, h); }, "无效的节点索引"},
  };
  // Counted before the refused calls. An add that took a slot first and checked afterwards would
  // leave the pool one short.
  const int32_t idle = tree.FNodePool.GetIdleCount();
  for (const auto& [call, text] : cases) EXPECT_EQ(raisedText(call), text) << text;
  EXPECT_EQ(tree.FNodePool.GetIdleCount(), idle);
  EXPECT_EQ(tree.FTreeArray[0].NodeCount, 1);
  EXPECT_EQ(tree.getRootIndex(h), a);

  int32_t index = 0;
  TElem* made = tree.addChildNodeEmptyEX(-2, index, h);
  ASSERT_NE(made, nullptr);
  // This form accepts -2 and stores it as it is. The node still joins the root level behind a, so
  // any negative parent index has to be read as root level.
  EXPECT_EQ(tree.FNodeInfo[size_t(index)].ParentIndex, -2);
  EXPECT_EQ(tree.getLastBrotherNode(a, h), index);
  // The handle passed in is h, but a parent that exists decides the tree. The node goes to the
  // other tree and brings its count to 2.
  tree.addChildNodeEmptyEX(x, index, h);  // under a parent: the parent's tree
  EXPECT_EQ(tree.FNodeInfo[size_t(index)].Handle, other);
  EXPECT_EQ(tree.FTreeArray[1].NodeCount, 2);
}

TEST_F(TreeFixture, KeySetUpLocksWithTheFirstKeyedAdd) {
  int32_t index = -1;
  // The name is filled in after the add, when the maps have already been dealt with. The node
  // stays unfindable until its keys are entered by the explicit call below.
  tree.addChildNodeEmptyEX(-1, index, h)->name = "early";
  keyByName();  // adds without data keep the set-up open
  EXPECT_EQ(byName("early"), -1);
  tree.UpdateDictOnAddByTreeHwd(index, h);
  EXPECT_EQ(byName("early"), index);
  // The first add with data closes the set-up, for string and integer keys alike.
  add(-1, "a");
  EXPECT_EQ(raisedText([&] { keyByName(); }), "树配置已锁定，无法添加关键字");
  EXPECT_EQ(raisedText([&] { tree.AddIntKeyProc([](TElem* const&) { return 0; }, h); }),
            "树配置已锁定，无法添加关键字");
}

TEST_F(TreeFixture, KeysBelongToTheLastEntryAndLookUpsOnlyAnswerLiveNodes) {
  keyByName();
  tree.AddIntKeyProc([](TElem* const& e) { return e->id; }, h);
  const int32_t first = add(-1, "x");
  const int32_t second = add(-1, "x");
  EXPECT_EQ(byName("x"), second);
  tree.deleteMe(first);  // removes the key, though it names the other node
  EXPECT_EQ(byName("x"), -1);
  // The second node is still in the tree and lost just its map entry, so entering its keys again
  // makes it findable.
  tree.UpdateDictOnAddByTreeHwd(second, h);
  EXPECT_EQ(byName("x"), second);

  const int32_t y = add(second, "y");
  TElem changed{7, "z", ""};
  // Replaces the data and leaves the maps alone. Entering the keys afterwards adds "z" but does
  // not remove "y", so both names then lead to the node.
  tree.updateNode(y, &changed);
  EXPECT_EQ(byName("y"), y);  // the old key until the keys are entered again
  EXPECT_EQ(byName("z"), -1);
  tree.UpdateDictOnAddByTreeHwd(y, h);
  EXPECT_EQ(byName("z"), y);
  EXPECT_EQ(byName("y"), y);

  // A stale key whose slot now holds another tree's node is not an answer.
  tree.deleteMe(y);
  // The delete removes the key computed from the current data, which is "z". The older "y" stays
  // in the map and still names the freed slot.
  EXPECT_EQ(tree.FTreeArray[0].FStrDicts[0].count("y"), 1u);
  const uint64_t other = tree.createTree();
  // The slot freed last is handed out first, so the other tree now owns the very slot that the old
  // key in h points to. A lookup has to compare the slot's tree before it answers.
  EXPECT_EQ(add(-1, "o", other), y);
  TElem* node = reinterpret_cast<TElem*>(1);
  int32_t found = 5;
  EXPECT_FALSE(tree.findByStrKey(0, "y", found, node, h));
  EXPECT_EQ(found, -1);
  EXPECT_EQ(node, nullptr);
  EXPECT_FALSE(tree.findByStrKey(second, 0, "y", found));

  EXPECT_TRUE(tree.findByIntKey(second, 0, 1120, found, node));  // node form: the node's tree
  EXPECT_EQ(found, second);
  EXPECT_EQ(node->name, "x");
  // The same id asked in a tree without integer maps is a miss and not an error.
  EXPECT_FALSE(tree.findByIntKey(0, 1120, found, other));
  EXPECT_FALSE(tree.findByStrKey(1, "x", found, h));  // no second map
  EXPECT_FALSE(tree.findByStrKey(5, 0, "x", found));   // a free slot has no tree
  EXPECT_TRUE(tree.findByStrKey(0, "x", node, 0));
}

TEST_F(TreeFixture, InsertsDeletesAndMoves) {
  const int32_t a = add(-1, "A"), b = add(-1, "B");
  TElem f{0, "F", ""}, z{0, "Z", ""}, two{0, "2", ""};
  const int32_t front = tree.InsertNodeBefore(a, &f, h);
  // Inserting before the first root-level node must also move the tree's root index, or a walk
  // from the root would miss the new node.
  EXPECT_EQ(tree.getRootIndex(h), front);
  tree.InsertNodeAfter(b, &z, h);
  EXPECT_EQ(names(tree.childArrayInTree(-1, h)), "FABZ");
  const int32_t a1 = add(a, "1"), a3 = add(a, "3");
  tree.InsertNodeAfter(a1, &two, h);
  EXPECT_EQ(names(tree.childArrayInTree(a, h)), "123");
  EXPECT_EQ(tree.childCount(a), 3);
  // Makes a3 the top of a chain of three nodes, which the counts after its delete depend on.
  const int32_t deep = add(a3, "d");
  add(deep, "e");

  // Moves reorder brothers only.
  tree.MoveExistingNodeBefore(a1, a3);
  EXPECT_EQ(names(tree.childArrayInTree(a, h)), "213");
  // Asks for the position the node already has. Unlinking and relinking without care could tie the
  // node to itself here.
  tree.MoveExistingNodeAfter(a3, tree.getPrevBrother(a3, h));  // already in place
  EXPECT_EQ(names(tree.childArrayInTree(a, h)), "213");
  tree.MoveExistingNodeBefore(a, deep);  // under its own descendant: refused
  tree.MoveExistingNodeAfter(a1, b);     // another parent: refused
  EXPECT_EQ(names(tree.childArrayInTree(a, h)), "213");
  tree.MoveExistingNodeAfter(front, tree.getLastBrotherNode(front, h));
  EXPECT_EQ(names(tree.childArrayInTree(-1, h)), "ABZF");
  // F was the first node and went to the end, so the root index has to pass on to A.
  EXPECT_EQ(tree.getRootIndex(h), a);
  TElemTree never;
  // The container was not initialised, and the move is still quiet: a node placed before itself is
  // nothing to do.
  EXPECT_NO_THROW(never.MoveExistingNodeBefore(3, 3));

  // deleteMe returns the whole subtree; the parent loses exactly one child.
  const int32_t before = tree.FTreeArray[0].NodeCount;
  const int32_t idle = tree.FNodePool.GetIdleCount();
  tree.deleteMe(a3);
  EXPECT_EQ(tree.childCount(a), 2);
  // Three nodes go: a3, d and e. The parent's child count drops by one all the same, because the
  // other two were not its children.
  EXPECT_EQ(tree.FTreeArray[0].NodeCount, before - 3);
  EXPECT_EQ(tree.FNodePool.GetIdleCount(), idle + 3);
  EXPECT_EQ(add(a, "n"), a3);  // the slot freed last comes back first
  // The reused slot had a child before. Its links and count must have been reset, or the new node
  // would seem to own freed nodes.
  EXPECT_EQ(tree.childCount(a3), 0);

  tree.deleteSonNode(a3);  // a leaf: nothing
  EXPECT_EQ(tree.childCount(a), 3);
  tree.deleteSonNode(a);
  EXPECT_EQ(tree.childCount(a), 0);
  EXPECT_TRUE(tree.childArrayInTree(a, h).empty());
  // No node and a free slot are both ignored, in contrast to deleteSonNode, which raises for the
  // same two indices.
  tree.deleteMe(-1);
  tree.deleteMe(5);
  tree.deleteMe(a);
  EXPECT_EQ(tree.getRootIndex(h), b);
  tree.clearTree(h);
  EXPECT_EQ(tree.getRootIndex(h), -1);
  EXPECT_EQ(tree.FTreeArray[0].NodeCount, 0);
  // Clearing keeps the tree with a count of 0, and each of its slots is back in the pool.
  EXPECT_EQ(tree.FNodePool.GetIdleCount(), tree.FNodePool.GetCount());
}

TEST_F(TreeFixture, WalksInThreeOrders) {
  // R(a(a1,a2), b(b1)), S
  const int32_t r = add(-1, "R");
  const int32_t a = add(r, "a"), b = add(r, "b");
  add(a, "1");
  add(a, "2");
  add(b, "3");
  add(-1, "S");
  auto run = [&](TTraverseOrder o, const std::function<bool(const std::string&)>& keep, bool* result = nullptr) {
    std::string seen;
    // Starts at R and covers its subtree alone, so S, its brother, must not appear in the results.
    const bool ok = tree.ForEach(r, [&](int32_t, TElem* e) { seen += e->name; return keep(e->name); }, o, h);
    if (result) *result = ok;
    return seen;
  };
  auto all = [](const std::string&) { return true; };
  // This order gives the children before their parent: 1 and 2, then a. The reverse one starts
  // with the node and takes its children from last to first.
  EXPECT_EQ(run(toAscOrder, all), "Ra12b3");
  EXPECT_EQ(run(toDescOrder, all), "12a3bR");
  EXPECT_EQ(run(toReverse, all), "Rb3a21");
  bool ok = true;
  // Returning false in the parent-first order leaves out what lies below a but does not end the
  // walk, so b and 3 still follow. The overall result remembers the false.
  EXPECT_EQ(run(toAscOrder, [](const std::string& n) { return n != "a"; }, &ok), "Rab3");
  EXPECT_FALSE(ok);
  // Here the children of a were visited before it, so the false has nothing left to skip and shows
  // just in the result.
  EXPECT_EQ(run(toDescOrder, [](const std::string& n) { return n != "a"; }, &ok), "12a3bR");
  EXPECT_FALSE(ok);
  // An empty walk is true even though the callback would return false, because it is not called. A
  // null callback is accepted in the same way.
  EXPECT_TRUE(tree.ForEach(-1, [](int32_t, TElem*) { return false; }));
  EXPECT_TRUE(tree.ForEach(r, nullptr));
  EXPECT_TRUE(tree.isChildDom(r, tree.getFirstChild(a, h), h));
  // A node does not count as its own descendant.
  EXPECT_FALSE(tree.isChildDom(a, a, h));
  EXPECT_FALSE(tree.isChildDom(a, b, h));
}

TEST_F(TreeFixture, DumpsInTheirExactForms) {
  const int32_t r = add(-1, "R");
  const int32_t a = add(r, "a");
  add(a, "1");
  add(r, "b");
  const int32_t s = add(-1, "S");
  add(s, "s");
  // Two spaces of indent per level, and just the subtree of the first root-level node: S is not in
  // the text. Without a callback the slot index takes the place of the name.
  EXPECT_EQ(tree.treeAsString([](TElem* const& e) { return e->name; }, h), "R\r\n  a\r\n    1\r\n  b");
  EXPECT_EQ(tree.treeAsString(nullptr, h), std::to_string(r) + "\r\n  " + std::to_string(a) + "\r\n    29\r\n  28");
  // An empty text still produces its line with the indent.
  EXPECT_EQ(tree.treeAsString([](TElem* const& e) { return e->name == "a" ? "" : e->name; }, h),
            "R\r\n  \r\n    1\r\n  b");
  // The dump prints the handle as a signed number, so the expected text has to convert it the same
  // way.
  const std::string hs = std::to_string(int64_t(h));
  EXPECT_EQ(tree.asString(h), "TVekTreeLink - Handle: " + hs +
                                  ", Root: 31, NodeCount: 6, Active: True, SnapshotCount: 0\r\n节点[31]\r\n  节点[30]\r\n"
                                  "    节点[29]\r\n  节点[28]\r\n节点[27]\r\n  节点[26]");
  EXPECT_EQ(tree.asString(77), "无效的树句柄");
  // Zero does not mean the first tree in this call but asks for a summary of all trees. 32 slots
  // less the 6 in use leave 26 idle.
  EXPECT_EQ(tree.asString(0), "TVekTreeLink - 树数量: 1, 总节点数: 32, 空闲节点数: 26\r\n--- 树 0 --- Handle: " + hs +
                                  ", Root: 31, NodeCount: 6, Active: True");
  TElemTree named;
  std::atomic<int> l{0};
  named.Initialize();
  installElemCallbacks(named, l);
  named.SetAsStringProc([](TElem* const& e) { return e->name == "a" ? "" : e->name; });
  const uint64_t t = named.createTree();
  TElem e{0, "R", ""};
  const int32_t nr = named.addChildNode(-1, &e, t);
  e.name = "a";
  const int32_t na = named.addChildNode(nr, &e, t);
  e.name = "1";
  named.addChildNode(na, &e, t);
  // Cuts off the header up to the first line break. A node whose text is empty gets no line here,
  // unlike in treeAsString, while its child keeps the indent of its depth.
  EXPECT_EQ(named.asString(t).substr(named.asString(t).find("\r\n")), "\r\nR\r\n    1");
  named.Finalize();
  // A second Finalize does nothing. Use after it is refused until Initialize is called again, and
  // the container then starts empty.
  named.Finalize();
  EXPECT_EQ(raisedText([&] { named.createTree(); }), "TVekArray 已 Finalize，禁止再使用");
  named.Initialize();
  EXPECT_EQ(named.asString(0), "TVekTreeLink - 树数量: 0, 总节点数: 0, 空闲节点数: 0");
  TElemTree fresh;
  EXPECT_EQ(raisedText([&] { fresh.createTree(); }), "TVekArray 未 Initialize");
}

// Random builds, moves and deletes over two keyed trees; after each step the links,
// counts and maps are checked against a walk.
TEST(TreeModel, LinksAndMapsStayInStepThroughARandomSequence) {
  std::atomic<int> live{0};
  TElemTree t;
  t.Initialize();
  installElemCallbacks(t, live);
  std::vector<uint64_t> trees{t.createTree(), t.createTree()};
  for (uint64_t h : trees) {
    t.AddStrKeyProc([](TElem* const& e) { return e->name; }, h);
    t.AddIntKeyProc([](TElem* const& e) { return e->id; }, h);
  }
  std::mt19937 rng(7);
  int32_t nextId = 1;
  // Scans the slots by handle and not along the links, so choosing a node does not depend on the
  // structure being tested.
  auto nodesOf = [&](uint64_t h) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < int32_t(t.FNodeInfo.size()); ++i)
      if (t.FNodeInfo[size_t(i)].Handle == h) out.push_back(i);
    return out;
  };
  auto pick = [&](const std::vector<int32_t>& v) { return v.empty() ? -1 : v[rng() % v.size()]; };
  // A failed ASSERT leaves just this lambda. The main loop therefore looks for a fatal failure
  // itself and stops at the first broken step.
  auto check = [&](int step) {
    size_t used = 0;
    for (size_t k = 0; k < t.FTreeArray.size(); ++k) {
      const auto& tr = t.FTreeArray[k];
      int32_t count = 0;
      // Walk every level: parents, brothers both ways, child counts.
      std::vector<int32_t> stack;
      int32_t prev = -1;
      for (int32_t c = tr.FRootIndex; c >= 0; prev = c, c = t.FNodeInfo[size_t(c)].NextBrotherIndex) {
        ASSERT_EQ(t.FNodeInfo[size_t(c)].PrevBrotherIndex, prev) << step;
        ASSERT_LT(t.FNodeInfo[size_t(c)].ParentIndex, 0) << step;
        stack.push_back(c);
      }
      // The order of the visits does not matter, since only links and counts are compared. A node
      // is pushed by its parent or by the root chain, so one reached twice would show in the
      // count.
      while (!stack.empty()) {
        const int32_t n = stack.back();
        stack.pop_back();
        const auto& e = t.FNodeInfo[size_t(n)];
        ASSERT_TRUE(e.IsUsed) << step;
        ASSERT_EQ(e.Handle, tr.Handle) << step;
        ++count;
        int32_t kids = 0, last = -1;
        for (int32_t c = e.FirstChildIndex; c >= 0; last = c, c = t.FNodeInfo[size_t(c)].NextBrotherIndex) {
          ASSERT_EQ(t.FNodeInfo[size_t(c)].ParentIndex, n) << step;
          ASSERT_EQ(t.FNodeInfo[size_t(c)].PrevBrotherIndex, last) << step;
          ++kids;
          stack.push_back(c);
        }
        ASSERT_EQ(e.LastChildIndex, last) << step;
        ASSERT_EQ(e.ChildCount, kids) << step;
        TElem* p = nullptr;
        t.getNode(n, p);
        int32_t byName = -1, byId = -1;
        ASSERT_TRUE(t.findByStrKey(0, p->name, byName, tr.Handle)) << step;
        ASSERT_TRUE(t.findByIntKey(0, p->id, byId, tr.Handle)) << step;
        // Ids and names are not repeated in this test, so each key must lead back to this very
        // node. With the map sizes equal to the count below, no key of a deleted node can be left
        // over either.
        ASSERT_EQ(byName, n) << step;
        ASSERT_EQ(byId, n) << step;
      }
      ASSERT_EQ(count, tr.NodeCount) << step;
      ASSERT_EQ(tr.FStrDicts[0].size(), size_t(count)) << step;
      ASSERT_EQ(tr.FIntDicts[0].size(), size_t(count)) << step;
      used += size_t(count);
    }
    // Each slot is either in use by one of the trees or idle. A slot lost by a delete or handed
    // out twice breaks the sum.
    ASSERT_EQ(used + size_t(t.FNodePool.GetIdleCount()), size_t(t.FNodePool.GetCount())) << step;
  };
  for (int step = 0; step < 2500; ++step) {
    const uint64_t h = trees[rng() % trees.size()];
    const std::vector<int32_t> nodes = nodesOf(h);
    const int32_t n = pick(nodes), m = pick(nodes);
    const int32_t id = nextId++;
    TElem e{id, "e" + std::to_string(id), ""};
    switch (rng() % 10) {
      case 0:
      case 1:
      case 2:
        // A third of the adds go to the root level, as do all adds to an empty tree, where pick
        // gave -1.
        t.addChildNode(rng() % 3 == 0 || n < 0 ? -1 : n, &e, h);
        break;
      case 3:
        if (n >= 0) (rng() % 2 ? t.InsertNodeBefore(n, &e, h) : t.InsertNodeAfter(n, &e, h));
        break;
      case 4:
      case 5:
        // Two random nodes are often not brothers, and they may be the same node or ancestor and
        // descendant. Such moves have to leave everything as it was.
        if (n >= 0 && m >= 0) (rng() % 2 ? t.MoveExistingNodeBefore(n, m) : t.MoveExistingNodeAfter(n, m));
        // Picks the second node among the real brothers, so that moves which take effect also
        // occur often. Any negative parent index is turned into -1 to ask for the root level.
        if (n >= 0) t.MoveExistingNodeBefore(n, pick(t.childArrayInTree(t.FNodeInfo[size_t(n)].ParentIndex < 0 ? -1 : t.FNodeInfo[size_t(n)].ParentIndex, h)));
        break;
      case 6:
        if (n >= 0) t.deleteMe(n);
        break;
      case 7:
        if (n >= 0 && rng() % 3 == 0) t.deleteSonNode(n);
        break;
      case 8:
        if (rng() % 20 == 0) t.clearTree(h);
        break;
      case 9:
        if (rng() % 40 == 0) {
          // The replacement is a new tree with no key functions, so both are added before anything
          // is put into it. The checks rely on each tree having map 0 of either kind.
          t.deleteTree(h);
          trees.erase(std::find(trees.begin(), trees.end(), h));
          trees.push_back(t.createTree());
          t.AddStrKeyProc([](TElem* const& x) { return x->name; }, trees.back());
          t.AddIntKeyProc([](TElem* const& x) { return x->id; }, trees.back());
        }
        break;
    }
    check(step);
    if (::testing::Test::HasFatalFailure()) break;
  }
  t.Finalize();
  EXPECT_EQ(live, 0);
}
