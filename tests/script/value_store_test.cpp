/*
 * Drives the script variable store through its public calls: values are written and read by paths
 * such as "a.list[i]", and the results, log lines, notifications and thrown errors are compared.
 * Text in object or array form becomes a tree of nodes under FRoot, and each path is walked
 * through that tree. Later tests cover what surrounds the tree: change notifications, assignment
 * through handles, the lock that stores share, and numbers kept beside a node's text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/log.h"
#include "script/js_value.h"
#include "script/js_value_text.h"
#include "support/log_capture.h"

TEST(ValueStore, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void(TJsValue&)> setup;
    std::function<void(TJsValue&)> check;
  };
  // Each case fills a store in setup and inspects it in check, so an expectation can look at nodes
  // as well as at values.
  const std::vector<Case> cases = {
      {"names are case-insensitive", [](TJsValue& v) { v.setStringValue("Name", "x"); },
       [](TJsValue& v) { EXPECT_EQ(v.getStringValue("NAME"), "x"); }},
      {"quoted text", [](TJsValue& v) { v.setStringValue("q", "\"hi\""); },
       [](TJsValue& v) {
         // getStringValue strips the outer quotes, while CheckValAndGetStringValue returns the
         // stored text with them.
         EXPECT_EQ(v.getStringValue("q"), "hi");
         std::string n, val;
         EXPECT_TRUE(v.CheckValAndGetStringValue("q", nullptr, n, val));
         EXPECT_EQ(val, "\"hi\"");
       }},
      {"missing variable", [](TJsValue&) {},
       [](TJsValue& v) {
         EXPECT_EQ(v.getStringValue("nope"), "");
         EXPECT_EQ(v.getIntegerValue("nope"), 0);
         EXPECT_FALSE(v.getBooleanValue("nope"));
         // -1 tells a missing variable from an empty array, whose length is 0.
         EXPECT_EQ(v.arrayLength("nope"), -1);
         EXPECT_FALSE(v.valIsExist("nope"));
       }},
      {"booleans",
       [](TJsValue& v) {
         // Only "1" and "true" count as true, after trimming and without regard to case; other
         // text, even "2", is false.
         v.setStringValue("a", " 1 ");
         v.setStringValue("b", " TRUE ");
         v.setStringValue("c", "yes");
         v.setStringValue("d", "2");
       },
       [](TJsValue& v) {
         EXPECT_TRUE(v.getBooleanValue("a"));
         EXPECT_TRUE(v.getBooleanValue("b"));
         EXPECT_FALSE(v.getBooleanValue("c"));
         EXPECT_FALSE(v.getBooleanValue("d"));
       }},
      {"index steps on a one-element array", [](TJsValue& v) { v.setStringValue("a", "[7]"); },
       [](TJsValue& v) {
         EXPECT_EQ(v.getPTJsValueUnit("a[1]", nullptr, false, false), nullptr);
         EXPECT_EQ(v.getPTJsValueUnit("a[-1]", nullptr, false, false), nullptr);
         EXPECT_EQ(v.getStringValue("a[x]"), "7");  // unset index variable reads 0
         EXPECT_EQ(v.getStringValue("a[0]"), "7");
       }},
      {"bracket first names a member", [](TJsValue& v) { v.setStringValue("[0]", "m"); },
       [](TJsValue& v) { EXPECT_EQ(v.getStringValue("[0]"), "m"); }},
      {"plain object text converts on a member walk", [](TJsValue& v) { v.FRoot->data.push_back([] {
         // The node is put into the root by hand so that it still holds raw text when the path
         // walk reaches it.
         PTJsValueUnit n = getOnePTJsValueUnitFromPool();
         n->key = "a";
         n->Value = "{b:5}";
         return n;
       }()); },
       [](TJsValue& v) {
         // An index step on a plain node stays on that node. The member step in "a.b" is what
         // turns the text into an object, and it does so in place, so the pointer taken here sees
         // the new model.
         PTJsValueUnit a = v.getPTJsValueUnit("a[0]", nullptr, false, false);
         ASSERT_NE(a, nullptr);
         EXPECT_EQ(a->key, "a");
         EXPECT_EQ(v.getStringValue("a.b"), "5");
         EXPECT_EQ(a->model, jvm_object);
       }},
      {"plain non-object text", [](TJsValue& v) { v.setStringValue("a", "hello"); },
       [](TJsValue& v) {
         EXPECT_EQ(v.getPTJsValueUnit("a.b", nullptr, false, false), nullptr);
         // The result is node a itself, so a non-null answer does not prove that the whole path
         // was found.
         EXPECT_EQ(v.getPTJsValueUnit("a[2].c", nullptr, false, false)->key, "a");
       }},
      {"object keeps members", [](TJsValue& v) {
         // Quoted and bare member names are stored alike. Reading the object as a whole gives text
         // that begins with its own key.
         v.setStringValue("obj", " {\"a\":1,b:2} ");
         v.setStringValue("obj.x", "3");
       },
       [](TJsValue& v) { EXPECT_EQ(v.getStringValue("obj"), "\"obj\":{    \"a\":1,    \"b\":2,    \"x\":3}"); }},
      {"array element assignment", [](TJsValue& v) {
         v.setStringValue("arr", "[1,2]");
         // Index 5 lies past the two elements, so the value is dropped and the array does not
         // grow; index 1 replaces the 2.
         v.setStringValue("arr[5]", "9");
         v.setStringValue("arr[1]", "8");
       },
       [](TJsValue& v) {
         EXPECT_EQ(v.arrayLength("arr"), 2);
         EXPECT_EQ(v.getStringValue("arr[1]"), "8");
       }},
      {"push creates and refuses", [](TJsValue& v) {
         // Pushing to an unknown name creates the array, and the element keeps its blanks.
         v.arrayPush("List", " x ");
         v.setStringValue("p", "plain");
       },
       [](TJsValue& v) {
         EXPECT_EQ(v.arrayLength("list"), 1);
         EXPECT_EQ(v.getStringValue("list[0]"), " x ");
         try {
           v.arrayPush("p", "1");
           ADD_FAILURE() << "no error";
         } catch (const std::runtime_error& e) {
           EXPECT_STREQ(e.what(), "非数组变量使用pop增加元素  val=p   value=1");
         }
         // The refusal has to come before any change to the plain value.
         EXPECT_EQ(v.getStringValue("p"), "plain");
       }},
      {"deleteItem removes the later match", [](TJsValue& v) { v.setStringValue("rows", "[{id:1,n:a},{id:1,n:b},{id:2}]"); },
       [](TJsValue& v) {
         // One call removes one row. Of the two rows with id 1 the one with n:b goes, so rows[1]
         // is then the row with id 2. The field name matches without regard to case.
         v.deleteItem("rows", "ID", "1");
         EXPECT_EQ(v.arrayLength("rows"), 2);
         EXPECT_EQ(v.getStringValue("rows[0].n"), "a");
         EXPECT_EQ(v.getStringValue("rows[1].id"), "2");
       }},
      {"clear leaves a valid empty root", [](TJsValue& v) { v.setStringValue("a", "{b:1}"); },
       [](TJsValue& v) {
         PTJsValueUnit a = v.getPTJsValueUnit("a", nullptr, false, false);
         // The node is read again after clear(), which works because nodes return to a pool. The
         // changed generation is how a holder of an old pointer learns that its node was given
         // back.
         const uint32_t gen = a->generation;
         v.clear();
         EXPECT_TRUE(isValidJsValueUnit(v.FRoot));
         EXPECT_TRUE(v.FRoot->data.empty());
         EXPECT_EQ(v.FRoot->model, jvm_root);
         EXPECT_NE(a->generation, gen);
       }},
      {"addKeyValue sets a member", [](TJsValue& v) { v.addKeyValue(nullptr, " K ", "v"); },
       [](TJsValue& v) { EXPECT_EQ(v.getStringValue("k"), "v"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each case keeps names that several cases use, such as "a", from meeting.
    TJsValue v;
    c.setup(v);
    c.check(v);
  }
}

// An index written as a name is read under the node its step starts from, so a member
// of the same name at the root must not be taken instead.
TEST(ValueStore, VariableIndexesReadUnderTheirStepsStartNode) {
  TJsValue v;
  // The root's i, j and k are all 0 while the nested ones mostly differ, so an index read under
  // the wrong node gives another value: "a.list[i]" is "20" with a's i and would be "10" with the
  // root's.
  v.setStringValue("i", "0");
  v.setStringValue("j", "0");
  v.setStringValue("k", "0");
  v.setStringValue("list", "[10,20]");
  v.setStringValue("a", "{list:[10,20],i:1}");
  // k is 0 at the root, 1 in x and 2 in x.y, so the three candidates would read 1, 2 and 3, and a
  // wrong answer shows which node was used.
  v.setStringValue("x", "{k:1,y:{vals:[1,2,3],k:2}}");
  v.setStringValue("rows", "[{items:[\"p\",\"q\"],j:1},{items:[\"r\"],j:0}]");
  v.setStringValue("b", "{i:1,rows:[{tags:[]},{tags:[]}]}");
  v.setStringValue("c", "{d:{j:1,rows:[{tags:[]},{tags:[]}]}}");
  struct Read {
    const char* path;
    const char* value;
  };
  const Read reads[] = {
      {"list[i]", "10"},           // first step: the root's i
      {"a.list[i]", "20"},         // second step: a's i
      {"A.LIST[ I ]", "20"},       // names compare lower-cased and trimmed
      {"x.y.vals[k]", "3"},        // third step: x.y's k, not x's or the root's
      {"rows[i].items[j]", "q"},   // first and second step, each under its own start
      {"a.list[nothing]", "10"},   // a name that is no member reads 0
  };
  for (const Read& r : reads) EXPECT_EQ(v.getStringValue(r.path), r.value) << r.path;

  // A push walks the parent path with the same rule.
  struct Write {
    const char* push;
    const char* into;
    const char* untouched;
  };
  const Write writes[] = {
      {"b.rows[i].tags", "b.rows[1].tags", "b.rows[0].tags"},
      {"c.d.rows[j].tags", "c.d.rows[1].tags", "c.d.rows[0].tags"},
  };
  for (const Write& w : writes) {
    v.arrayPush(w.push, "t");
    EXPECT_EQ(v.arrayLength(w.into), 1) << w.push;
    // Checking the sibling as well shows that the push did not land under the root's index 0.
    EXPECT_EQ(v.arrayLength(w.untouched), 0) << w.push;
  }
}

TEST(ValueStore, OutOfRangeAndTypeErrorsAreLogged) {
  TLogCapture log;
  TJsValue v;
  v.setStringValue("arr", "[1,2]");
  v.setStringValue("arr[5]", "9");
  EXPECT_TRUE(log.has("Error_脚本变量|变量数组下标越界  key=arr    value=9"));
  v.setStringValue("s", "text");
  v.setStringValue("s.x.y", "1");  // a step before the last meets a plain node
  EXPECT_EQ(v.getStringValue("s"), "text");
  // The message names the rest of the path after s, not the whole path.
  EXPECT_TRUE(log.has("变量类型错\uFFFD??  val=x.y   value=1"));
}

TEST(ValueStore, BindDirtyGetsThePathAsPassed) {
  TJsValue v;
  std::vector<std::string> paths;
  v.OnBindDirty = [&](const std::string& p) { paths.push_back(p); };
  v.setStringValue("User.Name", "a");
  v.setStringValue("User.Name", "a");  // unchanged still notifies
  v.arrayPush("Items", "1");
  v.setStringValue("x", "1", v.getPTJsValueUnit("user", nullptr, false, false));  // not rooted
  // Four writes give three entries, because a write that starts from a given node has no path from
  // the root to report. The paths keep the caller's letter case although lookups ignore it.
  EXPECT_EQ(paths, (std::vector<std::string>{"User.Name", "User.Name", "Items"}));
}

TEST(ValueStore, HandleAssignmentCopiesDeeply) {
  TJsValue v;
  v.setStringValue("src", "{a:1,list:[1,2]}");
  v.setStringValue("dst", "0");
  // In this mode reading an object yields a short handle text that refers to the node instead of
  // the object's written form. The handle still works after the mode is left.
  enterScriptHandleMode();
  std::string n, h;
  ASSERT_TRUE(v.CheckValAndGetStringValue("src", nullptr, n, h));
  leaveScriptHandleMode();
  ASSERT_TRUE(isScriptHandleText(h));
  v.setStringValue("dst", h);
  v.setStringValue("src.a", "2");
  EXPECT_EQ(v.getStringValue("dst.a"), "1");
  EXPECT_EQ(v.arrayLength("dst.list"), 2);
  // The copy takes over the members but keeps the target's own key.
  EXPECT_EQ(v.getPTJsValueUnit("dst", nullptr, false, false)->key, "dst");
  // Source and target are the same node here, so emptying the target before copying would lose the
  // data.
  v.setStringValue("src", h);  // its own handle: unchanged
  EXPECT_EQ(v.getStringValue("src.a"), "2");
  purgeScriptHandleTables();
}

TEST(ValueStore, SecondStoreUnderFirstStoresLock) {
  TJsValue a, b;
  a.lockForBind(true);
  // Both calls count as a hold whatever their argument, so two releases are needed.
  a.lockForBind(false);  // nests
  b.setStringValue("x", "1");  // no deadlock
  b.unlockForBind();           // B was never taken: A's hold stays
  // A plain bool is enough, since it is read only after join(), which orders the thread's write
  // before the read.
  bool otherDone = false;
  std::thread t([&] {
    a.setStringValue("y", "2");
    otherDone = true;
  });
  // Both holds must be gone before join(); otherwise the thread would wait for the lock while this
  // thread waited for it.
  a.unlockForBind();
  a.unlockForBind();
  a.unlockForBind();  // unmatched: nothing
  t.join();
  EXPECT_TRUE(otherDone);
  EXPECT_EQ(a.getStringValue("y"), "2");
  EXPECT_EQ(b.getStringValue("x"), "1");
}

// A kept number counts only while the text is the one written with it, whoever writes
// the text next.
TEST(ValueStore, AKeptNumberFollowsItsTextOnly) {
  TJsValue store;
  store.setStringValue("s", "0");
  // Looks the node up anew each time, because the writes below may leave a pointer taken earlier
  // out of date.
  auto node = [&] { return store.getPTJsValueUnit("s", nullptr, false, false); };
  double n = -1;
  EXPECT_FALSE(node()->knownNumber(n));
  node()->Value = "42";
  // The number is tied to the text present now, so the text has to be written first.
  node()->keepNumber(42);
  ASSERT_TRUE(node()->knownNumber(n));
  EXPECT_EQ(n, 42);
  // The quoted "42" reads back as 42, yet its stored text differs, so the number must be dropped
  // there too.
  const std::function<void()> writes[] = {
      [&] { store.setStringValue("s", "43"); },
      [&] { store.setStringValue("s", "\"42\""); },
      [&] { store.setStringValue("s", "[1,2]"); },
      [&] { node()->clear(); },
  };
  for (const auto& write : writes) {
    // Writing the same text again leaves the kept number valid, as the next line requires.
    store.setStringValue("s", "42");
    ASSERT_TRUE(node()->knownNumber(n));
    write();
    // The lookup may find nothing after a write that clears the node; that counts as having no
    // number.
    EXPECT_FALSE(node() != nullptr && node()->knownNumber(n)) << store.asstring();
    // Rebuilds a plain s with text 42 and its number, the state the next round starts from.
    store.clear();
    store.setStringValue("s", "0");
    node()->Value = "42";
    node()->keepNumber(42);
  }
}
