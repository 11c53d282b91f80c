/*
 * Exercises a store of doubly linked lists whose nodes are numbered slots of one shared pool. A
 * list is reached by a handle, and a node records the handle of its list, or 0 while free. Lists
 * can carry maps from an integer or text key to a slot; these are set up before the first item and
 * follow push, pop, update and delete, but not splices. Single rules are tested on a fixture, the
 * lifecycle tests build their own stores, and a random sequence at the end checks the whole
 * structure after each step.
 */
#include "foundation/vek_link.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "raised_text.h"

namespace {
struct TLinkRegion {
  int32_t id = 0;
  std::string name;
};

// Goes after Initialize and before the first item: Finalize drops the callbacks, and the first
// growth of the pool freezes them. The free callback has nothing to do for a record but still has
// to be set.
void installRecordCallbacks(TVekArrayLink<TLinkRegion>& s) {
  s.SetCreateNewProc([] { return TLinkRegion{}; });
  s.SetFreeItemProc([](TLinkRegion&) {});
}

// Gives each test a fresh, initialised store without lists. Slot numbers in the tests rely on
// that: the first growth makes slots 0 to 31, and the first item gets 31.
struct LinkFixture : ::testing::Test {
  TVekArrayLink<TLinkRegion> store;
  void SetUp() override {
    store.Initialize();
    installRecordCallbacks(store);
  }
  void TearDown() override { store.Finalize(); }
  std::vector<std::string> names(uint64_t h) {
    std::vector<std::string> out;
    for (const TLinkRegion& r : store.asArray(h)) out.push_back(r.name);
    return out;
  }
  uint64_t keyedList() {
    const uint64_t h = store.createLink();
    store.AddIntKeyProc(h, [](const TLinkRegion& r) { return r.id; });
    store.AddStrKeyProc(h, [](const TLinkRegion& r) { return r.name; });
    return h;
  }
  int32_t byName(uint64_t h, const std::string& name) {
    // A miss writes -1, so a result of -2 would mean the lookup never touched its output.
    int32_t i = -2;
    store.FindDataIndexByStrKey(h, 0, name, i);
    return i;
  }
};
using VS = std::vector<std::string>;
}  // namespace

TEST_F(LinkFixture, NodesAreSlotsHandedOutFromTheTopAndReused) {
  const uint64_t h = store.createLink();
  EXPECT_NE(h, 0u);
  store.pushToTail(h, {1, "a"});
  EXPECT_EQ(store.GetTailIndex(h), 31);
  store.pushToTail(h, {2, "b"});
  EXPECT_EQ(store.GetTailIndex(h), 30);
  TLinkRegion out;
  // Slot 30 goes back and is lent again at once, now as the head. Order lives in the links: c in
  // 30 comes before a in 31.
  ASSERT_TRUE(store.popTail(h, out));
  EXPECT_EQ(out.name, "b");
  store.pushToHead(h, {3, "c"});
  EXPECT_EQ(store.GetHeadIndex(h), 30);
  EXPECT_EQ(names(h), (VS{"c", "a"}));
  EXPECT_EQ(store.GetNextIndex(h, 30), 31);
  EXPECT_EQ(store.GetPrevIndex(h, 31), 30);
  EXPECT_EQ(store.GetNodeData(31).name, "a");
  EXPECT_EQ(store.linkNodeCount(h), 2);
}

TEST_F(LinkFixture, DeletedHandlesAreInvalidAndSlotsAreReused) {
  const uint64_t first = store.createLink();
  store.pushToTail(first, {1, "a"});
  store.deleteLink(first);
  const uint64_t second = store.createLink();
  // The link slot is used again but the handle is new, which lets the old handle be refused
  // instead of reaching the new list.
  EXPECT_NE(second, first);
  EXPECT_EQ(store.getLinkSlotCount(), 1);
  EXPECT_EQ(store.FLinkHandleDict.at(second), 0);
  EXPECT_EQ(raisedText([&] { store.deleteLink(first); }), "无效的链表句柄");
  EXPECT_EQ(raisedText([&] { store.clearLink(first); }), "无效的链表句柄");
  EXPECT_EQ(raisedText([&] { store.pushToTail(0, {}); }), "无效的链表句柄");
  TLinkRegion out;
  EXPECT_FALSE(store.popHead(first, out));
  EXPECT_FALSE(store.GetHead(first, out));
  EXPECT_EQ(store.GetHeadIndex(first), -1);
  EXPECT_EQ(store.GetNextIndex(first, 31), -1);
  EXPECT_EQ(store.linkNodeCount(first), 0);
  EXPECT_FALSE(store.CheckHandleValid(first));
  EXPECT_FALSE(store.CheckHandleValid(0));
  EXPECT_TRUE(store.CheckHandleValid(second));
  EXPECT_EQ(store.linkInfoString(first), "");
  EXPECT_TRUE(store.asArray(first).empty());
  // The visitor would stop the walk with false, so true shows it was never called.
  EXPECT_TRUE(store.ForEach(first, [](int32_t, TLinkRegion) { return false; }));
}

TEST_F(LinkFixture, KeySetUpClosesWithTheFirstItem) {
  const uint64_t h = store.createLink();
  store.AddStrKeyProc(h, [](const TLinkRegion& r) { return r.name; });
  EXPECT_FALSE(store.IsDictConfigLocked(h));
  store.pushToTail(h, {1, "a"});
  EXPECT_TRUE(store.IsDictConfigLocked(h));
  EXPECT_EQ(raisedText([&] { store.AddStrKeyProc(h, [](const TLinkRegion&) { return std::string(); }); }),
            "链表字典配置已锁定，无法添加关键字");
  // Clearing takes the items and their keys, but the key set-up stays closed.
  store.clearLink(h);
  EXPECT_EQ(raisedText([&] { store.AddIntKeyProc(h, [](const TLinkRegion&) { return 0; }); }),
            "链表字典配置已锁定，无法添加关键字");
  EXPECT_EQ(byName(h, "a"), -1);  // cleared with the items
  const uint64_t later = store.createLink();
  EXPECT_NO_THROW(store.AddIntKeyProc(later, [](const TLinkRegion&) { return 0; }));
}

TEST_F(LinkFixture, ADuplicateKeyNamesTheItemKeyedLast) {
  const uint64_t h = keyedList();
  // Both items have the text key x: slot 31 is entered first, then slot 30 takes the entry over.
  store.pushToTail(h, {1, "x"});
  store.pushToTail(h, {2, "x"});
  TLinkRegion found;
  ASSERT_TRUE(store.FindDataValueByStrKey(h, 0, "x", found));
  EXPECT_EQ(found.id, 2);
  TLinkRegion out;
  // Popping the item that the entry names removes the entry. It does not fall back to the older x,
  // which stays in the list.
  store.popTail(h, out);
  EXPECT_FALSE(store.FindDataValueByStrKey(h, 0, "x", found));  // the older one still carries it
  EXPECT_EQ(found.id, 0);

  store.pushToTail(h, {3, "y"});
  store.pushToTail(h, {4, "y"});
  // The list is now x(1), y(3), y(4). Taking out y(3) must not drop the key y, because its entry
  // already names the slot of y(4).
  store.popHead(h, out);  // the older "x"
  store.popHead(h, out);  // the older "y"
  EXPECT_TRUE(store.FindDataValueByStrKey(h, 0, "y", found));
  EXPECT_EQ(found.id, 4);
  int32_t at = 7;
  EXPECT_FALSE(store.FindDataIndexByStrKey(h, 1, "y", at));  // no second text map
  EXPECT_EQ(at, -1);
  EXPECT_FALSE(store.FindDataIndexByIntKey(0, 0, 4, at));
  EXPECT_EQ(at, -1);
  EXPECT_TRUE(store.FindDataIndexByIntKey(h, 0, 4, at));
}

TEST_F(LinkFixture, WalksInBothDirectionsAndStopOnFalse) {
  const uint64_t h = store.createLink();
  for (int i = 0; i < 4; ++i) store.pushToTail(h, {i, std::string(1, char('a' + i))});
  for (TTraverseOrder o : {toDescOrder, toReverse}) {
    std::string seen;
    EXPECT_TRUE(store.ForEach(h, [&](int32_t, TLinkRegion r) { seen += r.name; return true; }, o));
    EXPECT_EQ(seen, "dcba");
  }
  int calls = 0;
  EXPECT_FALSE(store.ForEach(h, [&](int32_t, TLinkRegion) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
  // In place through the slot; the maps do not follow such a change.
  store.ForEachPtr(h, [](int32_t, TLinkRegion* r) { r->name += "!"; return true; });
  EXPECT_EQ(names(h), (VS{"a!", "b!", "c!", "d!"}));
  // A visitor that takes its own node out ends the walk there.
  calls = 0;
  // The three remaining nodes go unvisited, yet the result is true: it says that no visitor asked
  // to stop, not that each node was seen.
  EXPECT_TRUE(store.ForEach(h, [&](int32_t i, TLinkRegion) { ++calls; store.deleteNodeInLink(h, i); return true; }));
  EXPECT_EQ(calls, 1);
  TVekArrayLink<TLinkRegion> never;
  EXPECT_TRUE(never.ForEach(1, nullptr));
}

TEST_F(LinkFixture, RefusalsLeaveTheStoreAlone) {
  const uint64_t a = store.createLink();
  const uint64_t b = store.createLink();
  // After these two pushes a holds slot 31, b holds 30, and 0 to 29 are free. In the refusals
  // below 30 is in range but belongs to b, while 32 is just past the end.
  store.pushToTail(a, {1, "a"});
  store.pushToTail(b, {2, "b"});
  TLinkRegion out;
  const uint64_t empty = store.createLink();
  EXPECT_FALSE(store.popHead(empty, out));
  EXPECT_EQ(raisedText([&] { store.deleteNodeInLink(a, 30); }), "节点不属于指定链表");
  EXPECT_EQ(raisedText([&] { store.deleteNodeInLink(a, 32); }), "无效的节点索引");
  EXPECT_EQ(raisedText([&] { store.InsertAfter(a, 30, {}); }), "目标节点不属于当前链表");
  EXPECT_EQ(raisedText([&] { store.InsertBefore(a, -1, {}); }), "无效的目标节点索引");
  EXPECT_EQ(raisedText([&] { store.UpdateDict(b, 31, {}); }), "节点不属于指定链表");
  EXPECT_EQ(raisedText([&] { store.GetNodeData(32); }), "无效的节点索引");
  EXPECT_EQ(store.GetNodeData(5).name, "");  // a free slot: whatever it holds
  // A free slot is in no list: moving it would lend it twice.
  EXPECT_EQ(raisedText([&] { store.pushNodeToHead(a, 5); }), "无效的节点索引");
  EXPECT_EQ(store.FNodePool.GetIdleCount(), 30);
  EXPECT_EQ(names(a), (VS{"a"}));
  EXPECT_EQ(names(b), (VS{"b"}));
}

TEST_F(LinkFixture, ARaisingKeyFunctionRollsThePushBack) {
  const uint64_t h = store.createLink();
  store.AddStrKeyProc(h, [](const TLinkRegion& r) { return r.name; });
  // The text key works for the same item while this one raises, so an item can fail half keyed; no
  // part of it may stay behind.
  store.AddIntKeyProc(h, [](const TLinkRegion& r) {
    if (r.id < 0) throw std::runtime_error("bad key");
    return r.id;
  });
  store.pushToTail(h, {1, "a"});
  const int32_t idle = store.FNodePool.GetIdleCount();
  EXPECT_EQ(raisedText([&] { store.pushToTail(h, {-1, "b"}); }), "bad key");
  EXPECT_EQ(raisedText([&] { store.InsertBefore(h, 31, {-1, "c"}); }), "bad key");
  // A failed update keeps the old item and its key: the list still reads a, and a still leads to
  // slot 31.
  EXPECT_EQ(raisedText([&] { store.UpdateDict(h, 31, {-1, "d"}); }), "bad key");
  EXPECT_EQ(store.linkNodeCount(h), 1);
  EXPECT_EQ(store.FNodePool.GetIdleCount(), idle);
  EXPECT_EQ(names(h), (VS{"a"}));
  EXPECT_EQ(byName(h, "b"), -1);
  EXPECT_EQ(byName(h, "a"), 31);
  EXPECT_EQ(store.FNodeInfo[30].Handle, 0u);
  store.pushToTail(h, {2, "e"});
  EXPECT_EQ(store.GetTailIndex(h), 30);  // the slot went back and is the next one lent
}

TEST_F(LinkFixture, EmptyTextKeysComeAndGoLikeOthers) {
  const uint64_t h = keyedList();
  store.pushToTail(h, {1, ""});
  EXPECT_EQ(byName(h, ""), 31);
  TLinkRegion out;
  store.popTail(h, out);
  EXPECT_EQ(byName(h, ""), -1);
  store.pushToTail(h, {2, "x"});
  store.UpdateDict(h, 31, {2, ""});
  EXPECT_EQ(byName(h, "x"), -1);
  EXPECT_EQ(byName(h, ""), 31);
  store.deleteNodeInLink(h, 31);
  EXPECT_EQ(byName(h, ""), -1);
}

TEST_F(LinkFixture, SplicesMoveWholeListsAndDissolveTheSource) {
  const uint64_t a = keyedList();
  const uint64_t b = keyedList();
  const uint64_t c = store.createLink();
  store.pushToTail(a, {1, "a1"});
  store.pushToTail(a, {2, "a2"});
  for (int i = 1; i <= 3; ++i) store.pushToTail(b, {10 + i, "b" + std::to_string(i)});
  // With a in slots 31, 30 and b in 29, 28, 27, splicing after t = 31 gives the chain 31, 29, 28,
  // 27, 30 and a count of 2 + 3 = 5.
  const int32_t t = store.GetHeadIndex(a);
  store.InsertLinkAfter(a, t, b);
  EXPECT_EQ(names(a), (VS{"a1", "b1", "b2", "b3", "a2"}));
  EXPECT_EQ(store.linkNodeCount(a), 5);
  EXPECT_FALSE(store.CheckHandleValid(b));
  EXPECT_EQ(byName(a, "b2"), -1);  // keys are not carried over
  EXPECT_TRUE(store.CheckHandleValid(c));
  // The moved nodes must carry the new handle as well: relinking alone would leave them recorded
  // under b, which is gone.
  for (int32_t i = store.GetHeadIndex(a); i >= 0; i = store.GetNextIndex(a, i))
    EXPECT_EQ(store.FNodeInfo[size_t(i)].Handle, a);
  const uint64_t reused = store.createLink();
  EXPECT_EQ(store.FLinkHandleDict.at(reused), 1);

  store.pushToTail(reused, {20, "r"});
  store.InsertLinkBefore(a, t, reused);
  EXPECT_EQ(names(a).front(), "r");
  EXPECT_EQ(store.GetHeadIndex(a), store.GetPrevIndex(a, t));

  // An empty source is dissolved and the target stays as it was.
  const uint64_t none = store.createLink();
  store.InsertLinkAfter(a, t, none);
  EXPECT_FALSE(store.CheckHandleValid(none));
  EXPECT_EQ(store.linkNodeCount(a), 6);

  EXPECT_EQ(raisedText([&] { store.InsertLinkBefore(a, t, a); }), "源链表和目标链表不能相同");
  TVekArrayLink<TLinkRegion> never;
  // Raised even without Initialize, so the same-handle check comes before the checks of the store
  // and its handles.
  EXPECT_EQ(raisedText([&] { never.InsertLinkBefore(5, 1, 5); }), "源链表和目标链表不能相同");
  // b is dead by now and c is alive. The push to c further down still works, so a refused splice
  // does not dissolve its source.
  EXPECT_EQ(raisedText([&] { store.InsertLinkBefore(b, t, c); }), "无效的目标链表句柄");
  EXPECT_EQ(raisedText([&] { store.InsertLinkBefore(a, t, b); }), "无效的源链表句柄");
  EXPECT_EQ(raisedText([&] { store.InsertLinkBefore(a, -1, c); }), "无效的目标节点索引");
  store.pushToTail(c, {30, "c"});
  EXPECT_EQ(raisedText([&] { store.InsertLinkBefore(a, store.GetHeadIndex(c), c); }), "目标节点不属于目标链表");
}

TEST_F(LinkFixture, CopyAppendsCopiesOfTheItemsPresentAtTheStart) {
  const uint64_t a = keyedList();
  const uint64_t b = store.createLink();
  store.pushToTail(b, {1, "x"});
  store.pushToTail(b, {2, "y"});
  store.copyFrom(a, b);
  EXPECT_EQ(names(a), (VS{"x", "y"}));
  EXPECT_NE(byName(a, "y"), -1);
  EXPECT_EQ(names(b), (VS{"x", "y"}));
  // The number of items is fixed at the start, 2 here. A copy that ran to the current tail would
  // keep finding the items it had just added.
  store.copyFrom(b, b);  // onto itself: one round
  EXPECT_EQ(names(b), (VS{"x", "y", "x", "y"}));

  const uint64_t gone = store.createLink();
  store.deleteLink(gone);
  EXPECT_EQ(raisedText([&] { store.copyFrom(a, gone); }), "复制链表B句柄不存在");
  const uint64_t empty = store.createLink();
  // A dead target is no error while there is nothing to copy. With items to copy it raises, and
  // the idle count shows that no slot stays lent.
  EXPECT_NO_THROW(store.copyFrom(gone, empty));
  const int32_t idle = store.FNodePool.GetIdleCount();
  EXPECT_EQ(raisedText([&] { store.copyFrom(gone, b); }), "无效的链表句柄");
  EXPECT_EQ(store.FNodePool.GetIdleCount(), idle);
}

TEST_F(LinkFixture, DumpsInTheirExactForms) {
  const uint64_t a = store.createLink();
  const uint64_t b = store.createLink();
  store.pushToTail(b, {1, "x"});
  store.pushToTail(b, {2, "y"});
  store.deleteLink(a);
  const uint64_t c = store.createLink();  // takes slot 0 again
  store.deleteLink(c);
  // Give b a handle with the top bit set.
  const uint64_t big = b | (uint64_t{1} << 63);
  // The handle is kept in three places that must agree: the dictionary key, the link record and
  // the list's nodes.
  store.FLinkHandleDict.erase(b);
  store.FLinkHandleDict[big] = 1;
  store.FLinkArray[1].Handle = big;
  for (auto& e : store.FNodeInfo)
    if (e.Handle == b) e.Handle = big;
  const std::string u = std::to_string(big), s = std::to_string(int64_t(big));
  EXPECT_EQ(store.linkInfoString(big), " hwd=" + u + "   FHeadIndex=31   FTailIndex=30   NodeCount=2");
  EXPECT_EQ(store.asString(big), "TVekArrayLink - Handle: " + s +
                                     ", Head: 31, Tail: 30, Count: 2, Active: True\r\n节点链:\r\n  -> 节点[31]\r\n  -> 节点[30]");
  // Handle 0 dumps the whole store. The count of 2 includes the free link slot 0, but just slot 1
  // gets a line.
  EXPECT_EQ(store.asString(0), "TVekArrayLink - 链表数量: 2, 总节点数: 32, 空闲节点数: 30\r\n--- 链表 1 --- Handle: " + s +
                                   ", Head: 31, Tail: 30, Count: 2");
  EXPECT_EQ(store.asString(12345), "无效的链表句柄");
  // d takes link slot 0 and the next list slot 2. Once d is deleted, the line shows slots 0, 1 and
  // 2 in order: a free one prints as 0, and the last separator stays.
  const uint64_t d = store.createLink();
  store.createLink();
  store.deleteLink(d);
  EXPECT_EQ(store.asLogHandle(), "0, " + s + ", " + std::to_string(int64_t(store.FLinkArray[2].Handle)) + ", ");
  EXPECT_EQ(store.asArray(0).size(), 0u);  // slot 0 is free

  TVekArrayLink<TLinkRegion> named;
  named.Initialize();
  installRecordCallbacks(named);
  named.SetAsStringProc([](const TLinkRegion& r) { return "区域" + r.name; });
  const uint64_t h = named.createLink();
  named.pushToTail(h, {1, "甲"});
  EXPECT_EQ(named.asString(h).substr(named.asString(h).find("\r\n")), "\r\n节点链:\r\n  -> 区域甲");
  EXPECT_EQ(named.asArray(0).front().name, "甲");
  named.Finalize();
}

TEST(LinkLifecycle, LiveFinalisedAndFreshStores) {
  TVekArrayLink<TLinkRegion> s;
  EXPECT_FALSE(s.TryLockLinks());
  EXPECT_EQ(raisedText([&] { s.createLink(); }), "TVekArray 未 Initialize");
  EXPECT_EQ(s.linkNodeCount(1), 0);
  s.Initialize();
  EXPECT_EQ(raisedText([&] { s.pushToTail(s.createLink(), {}); }), "TVekPool没有配置new方法");
  installRecordCallbacks(s);
  const uint64_t h = s.createLink();
  s.pushToTail(h, {1, "a"});
  EXPECT_EQ(raisedText([&] { s.SetAsStringProc(nullptr); }), "配置已锁定，首次扩容后不可修改");
  ASSERT_TRUE(s.TryLockLinks());
  s.UnlockLinks();
  s.Finalize();
  s.Finalize();
  EXPECT_FALSE(s.TryLockLinks());
  EXPECT_EQ(raisedText([&] { s.LockLinks(); }), "TVekArray 已 Finalize，禁止再使用");
  EXPECT_FALSE(s.CheckHandleValid(h));
  // A finalised store can be initialised again, but its old handles are dead and its callbacks are
  // gone, so both have to be set up anew.
  s.Initialize();
  EXPECT_EQ(raisedText([&] { s.pushToTail(s.createLink(), {}); }), "TVekPool没有配置new方法");
  s.Finalize();
}

TEST(LinkLifecycle, EveryItemReachesTheDisposerOnce) {
  int live = 0;
  {
    // With pointer items a slot holds an object of its own. live counts objects created and not
    // yet freed.
    TVekArrayLink<TLinkRegion*> s;
    s.Initialize();
    s.SetCreateNewProc([&] {
      ++live;
      return new TLinkRegion{};
    });
    s.SetFreeItemProc([&](TLinkRegion*& p) {
      --live;
      delete p;
      p = nullptr;
    });
    // Copies the contents, not the pointer. r is a local object, so storing its address would end
    // in a delete of something that never came from new.
    s.SetAssignItemProc([](TLinkRegion*& d, TLinkRegion* const& src) { *d = *src; });
    const uint64_t h = s.createLink();
    TLinkRegion r{1, "a"};
    // 40 items outgrow the first 32 slots, so objects from more than one growth have to be freed,
    // idle ones included.
    for (int i = 0; i < 40; ++i) s.pushToTail(h, &r);
    TLinkRegion* out = nullptr;
    ASSERT_TRUE(s.GetTail(h, out));
    EXPECT_NE(out, &r);  // the slot's own object, filled by the assign callback
    EXPECT_EQ(out->name, "a");
    s.deleteLink(h);
    s.Finalize();
  }
  EXPECT_EQ(live, 0);
}

// Random operations on several keyed lists; after each step the structure and
// the maps are checked against a walk.
TEST(LinkModel, MapsStayInStepThroughARandomSequence) {
  TVekArrayLink<TLinkRegion> s;
  s.Initialize();
  installRecordCallbacks(s);
  // A fixed seed repeats the same sequence on each run, so the step number in a failed check leads
  // back to the operation.
  std::mt19937 rng(20261212);
  std::vector<uint64_t> lists;
  std::set<uint64_t> inexact;  // lists that hold items not keyed there (splices) or duplicate keys (copies)
  int32_t nextId = 1;
  auto addList = [&] {
    const uint64_t h = s.createLink();
    s.AddIntKeyProc(h, [](const TLinkRegion& r) { return r.id; });
    s.AddStrKeyProc(h, [](const TLinkRegion& r) { return r.name; });
    lists.push_back(h);
  };
  for (int i = 0; i < 4; ++i) addList();
  // Ids go up by one, so a new item has fresh keys: id 7 comes with the name n7.
  auto fresh = [&] {
    const int32_t id = nextId++;
    return TLinkRegion{id, "n" + std::to_string(id)};
  };
  auto anyNode = [&](uint64_t h) {
    const int32_t n = s.linkNodeCount(h);
    if (n == 0) return -1;
    int32_t i = s.GetHeadIndex(h);
    for (int32_t k = int32_t(rng() % uint32_t(n)); k > 0; --k) i = s.GetNextIndex(h, i);
    return i;
  };
  // Follows the raw links of each list from head to tail. seen spans the lists, so a node met
  // twice is caught, whether it sits in two lists or closes a circle.
  auto check = [&](int step) {
    std::set<int32_t> seen;
    for (uint64_t h : lists) {
      const int32_t slot = s.FLinkHandleDict.at(h);
      const TVekLink<TLinkRegion>& l = s.FLinkArray[size_t(slot)];
      int32_t count = 0, prev = -1;
      for (int32_t i = l.FHeadIndex; i >= 0; prev = i, i = s.FNodeInfo[size_t(i)].NextIndex) {
        ASSERT_EQ(s.FNodeInfo[size_t(i)].Handle, h) << step;
        ASSERT_EQ(s.FNodeInfo[size_t(i)].PrevIndex, prev) << step;
        ASSERT_TRUE(seen.insert(i).second) << step;
        ASSERT_LE(++count, l.NodeCount) << step;
      }
      ASSERT_EQ(count, l.NodeCount) << step;
      ASSERT_EQ(l.FTailIndex, prev) << step;
      // An entry has to lead to a node of this list whose present data gives that key. The
      // reverse, one entry per item, is asked just of lists not marked inexact.
      for (const auto& [key, node] : l.FIntDicts[0]) {
        ASSERT_EQ(s.FNodeInfo[size_t(node)].Handle, h) << step;
        ASSERT_EQ(s.GetNodeData(node).id, key) << step;
      }
      for (const auto& [key, node] : l.FStrDicts[0]) {
        ASSERT_EQ(s.FNodeInfo[size_t(node)].Handle, h) << step;
        ASSERT_EQ(s.GetNodeData(node).name, key) << step;
      }
      if (!inexact.count(h)) {
        ASSERT_EQ(l.FIntDicts[0].size(), size_t(l.NodeCount)) << step;
        ASSERT_EQ(l.FStrDicts[0].size(), size_t(l.NodeCount)) << step;
      }
    }
    // Every slot is either in exactly one list or on the free list.
    std::set<int32_t> idle;
    for (int32_t k = 0; k < s.FNodePool.FNullIndexArray.Count(); ++k)
      ASSERT_TRUE(idle.insert(s.FNodePool.FNullIndexArray.GetItem(k)).second) << step;
    // With 32 slots and 5 items there must be 27 idle ones; a leaked slot would make the sum too
    // small.
    ASSERT_EQ(seen.size() + idle.size(), size_t(s.FNodePool.GetCount())) << step;
    for (int32_t i : idle) ASSERT_EQ(s.FNodeInfo[size_t(i)].Handle, 0u) << step;
  };
  for (int step = 0; step < 3000; ++step) {
    const uint64_t h = lists[rng() % lists.size()];
    const uint64_t other = lists[rng() % lists.size()];
    TLinkRegion out;
    switch (rng() % 13) {
      case 0:
      case 1:
        s.pushToTail(h, fresh());
        break;
      case 2:
        s.pushToHead(h, fresh());
        break;
      case 3:
      case 4: {
        const int32_t t = anyNode(h);
        if (t >= 0) (rng() % 2 ? s.InsertBefore(h, t, fresh()) : s.InsertAfter(h, t, fresh()));
        break;
      }
      case 5: {
        const int32_t n = anyNode(other);
        if (n >= 0) {
          // The moved node is keyed anew in h. From an inexact list it may bring a duplicate key
          // along, so h can no longer be held to exact counts.
          if (inexact.count(other)) inexact.insert(h);
          (rng() % 2 ? s.pushNodeToHead(h, n) : s.pushNodeToTail(h, n));
        }
        break;
      }
      case 6:
        (rng() % 2 ? s.popHead(h, out) : s.popTail(h, out));
        break;
      case 7: {
        const int32_t n = anyNode(h);
        if (n >= 0) s.deleteNodeInLink(h, n);
        break;
      }
      case 8: {
        const int32_t n = anyNode(h);
        if (n >= 0) s.UpdateDict(h, n, fresh());
        break;
      }
      case 9: {
        const int32_t t = anyNode(h);
        // A splice onto itself would raise. The source is gone afterwards, so it leaves the model
        // and a new list takes its place, keeping the number at four.
        if (t >= 0 && other != h) {
          (rng() % 2 ? s.InsertLinkAfter(h, t, other) : s.InsertLinkBefore(h, t, other));
          inexact.insert(h);
          lists.erase(std::find(lists.begin(), lists.end(), other));
          inexact.erase(other);
          addList();
        }
        break;
      }
      case 10:
        if (rng() % 4 == 0) {
          s.copyFrom(h, other);
          if (s.linkNodeCount(other) > 0) inexact.insert(h);
        }
        break;
      case 11:
        if (rng() % 8 == 0) {
          s.clearLink(h);
          // With no items left there are no unkeyed or duplicate ones either, so from here the
          // counts must match again.
          inexact.erase(h);
        }
        break;
      case 12:
        if (rng() % 8 == 0) {
          s.deleteLink(h);
          lists.erase(std::find(lists.begin(), lists.end(), h));
          inexact.erase(h);
          addList();
        }
        break;
    }
    check(step);
    // An ASSERT inside check just leaves the lambda, so the loop has to look for the failure
    // itself.
    if (::testing::Test::HasFatalFailure()) break;
  }
  s.Finalize();
}
