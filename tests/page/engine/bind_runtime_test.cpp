// The page's binding runtime: dirty paths, computed values, watches, the flush and v-model.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "net/net_hooks.h"
#include "page/engine/binding/bind_runtime.h"
#include "page/engine/page_script_fixture.h"
#include "page/engine/script/js_calls.h"

class BindRuntimeTest : public PageScriptTest {
 protected:
  void SetUp() override {
    PageScriptTest::SetUp();
    g_pageModelHooks.addOneJsEvent = [this](TFunctionSystemName, std::vector<std::string> param,
                                            TJsEventCallback callback, int32_t alive) {
      queued.push_back({std::move(callback), std::move(param)});
      trace("js event " + std::to_string(alive));
    };
  }
  // Runs the queued script events in order, as the script-event thread would.
  int runQueued() {
    int n = 0;
    while (!queued.empty()) {
      auto [callback, param] = std::move(queued.front());
      queued.erase(queued.begin());
      callback(param);
      ++n;
    }
    return n;
  }
  size_t patches() {
    size_t n = 0;
    for (const TQueuedCommand& c : commands())
      if (c.mode == scm_vifvfor && c.key == "vifvfor" && c.logText == "bind auto" && c.domID.empty()) ++n;
    return n;
  }
  std::vector<std::pair<TJsEventCallback, std::vector<std::string>>> queued;
};

TEST_F(BindRuntimeTest, ADirtyPathBringsItsWildcardAndAncestorsOnce) {
  compile({});
  markBindDirtyPath(*current, " Orders[2].Lines[0].qty ");
  markBindDirtyPath(*current, "orders[2].lines[1].qty");
  EXPECT_EQ(bindDirtyPaths(*current),
            (std::vector<std::string>{"orders[2].lines[0].qty", "orders.*.lines.*.qty", "orders[2].lines[0]",
                                      "orders[2].lines", "orders[2]", "orders", "orders[2].lines[1].qty",
                                      "orders[2].lines[1]"}));
  current->bindClearDirty();
  markBindDirtyPath(*current, "orders[2].lines[0].qty");
  EXPECT_EQ(bindDirtyPaths(*current).size(), 6u);  // the set was emptied with the list
}

TEST_F(BindRuntimeTest, ComputedValuesSettleInAtMostThreePasses) {
  compile({"computed:{", "a: b,", "b: c,", "c: d,", "d: 'x, y'", "}", "function f(){", "return a;", "}"});
  EXPECT_EQ(current->FBindComputed.size(), 4u);
  EXPECT_EQ(data("d"), "x, y");  // a quoted comma stays in the expression
  EXPECT_EQ(data("b"), "x, y");
  EXPECT_EQ(data("a"), "");  // a fourth pass would have been needed
  EXPECT_EQ(logOn("绑定"), std::vector<std::string>{"绑定 computed 超过 3 轮"});
  EXPECT_TRUE(bindDirtyPaths(*current).empty());  // storing computed values is muted
}

// Each entry keeps the value it was last worked out to: only entries that read a changed
// path are worked out again, and only a changed result is recorded dirty.
TEST_F(BindRuntimeTest, ComputedValuesRememberWhatTheyLastGave) {
  compile({"data:{", "a:1", "}", "computed:{", "x: a,", "y: 'k',", "z: a,", "}"});
  recomputeBindComputed(*current, true);
  current->bindClearDirty();
  recomputeBindComputed(*current, false);
  EXPECT_TRUE(bindDirtyPaths(*current).empty());
  ASSERT_EQ(current->FBindComputed.size(), 3u);
  EXPECT_EQ(current->FBindComputed[0].value, "1");
  EXPECT_EQ(current->FBindComputed[1].value, "k");
  current->FJsData()->setStringValue("a", "2");
  markBindDirtyPath(*current, "a");
  recomputeBindComputed(*current, false);
  std::vector<std::string> dirty = bindDirtyPaths(*current);
  EXPECT_NE(std::find(dirty.begin(), dirty.end(), "x"), dirty.end());
  EXPECT_NE(std::find(dirty.begin(), dirty.end(), "z"), dirty.end());
  EXPECT_EQ(std::find(dirty.begin(), dirty.end(), "y"), dirty.end());
  EXPECT_EQ(data("z"), "2");
}

TEST_F(BindRuntimeTest, ComputedValuesThatReadComputedValuesFollowAChange) {
  struct Case {
    const char* title;
    std::vector<std::string> computed;
    const char* last;      // the entry at the end of the chain
    const char* initial;   // its value after the compile
    const char* expected;  // its value after a changes
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"reader after the value it reads", {"sum: a,", "twice: sum"}, "twice", "1", "5", {}},
      {"reader before the value it reads", {"twice: sum,", "sum: a"}, "twice", "1", "5", {}},
      // w is empty after the compile, so the first pass takes x's old value
      {"a chain longer than three passes stops", {"w: x,", "x: y,", "y: z,", "z: a"}, "w", "", "1",
       {"绑定 computed 超过 3 轮"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<std::string> lines{"data:{", "a:1", "}", "computed:{"};
    lines.insert(lines.end(), c.computed.begin(), c.computed.end());
    lines.insert(lines.end(), {"}", "function setA(){", "a=5;", "}"});
    compile(lines);
    ASSERT_EQ(data(c.last), c.initial);
    current->bindClearDirty();
    clearTrace();
    run("setA");
    EXPECT_EQ(data(c.last), c.expected);
    EXPECT_EQ(logOn("绑定"), c.log);
    // Elements that show a computed value are patched with it.
    const std::vector<std::string> dirty = bindDirtyPaths(*current);
    EXPECT_NE(std::find(dirty.begin(), dirty.end(), c.computed.back().substr(0, c.computed.back().find(':'))),
              dirty.end());
  }
}

TEST_F(BindRuntimeTest, ComputedEntriesSplitAtCommasInsideParentheses) {
  compile({"computed:{", "p: max(1, 2), q: 3", "}"});
  ASSERT_EQ(current->FBindComputed.size(), 2u);
  EXPECT_EQ(current->FBindComputed[0].expr, "max(1");
  EXPECT_EQ(current->FBindComputed[1].name, "2),q");
  EXPECT_EQ(current->FBindComputed[1].expr, "3");
}

TEST_F(BindRuntimeTest, WatchesSkipTheFirstSightingAndStopAfterTwoFollowUps) {
  compile({"data:{", "n:1", "}", "watch:{", "n: onn,", "'lit': onlit,", "}", "function noop(){", "var x = 1;", "}",
           "function bump(){", "n=n+1;", "}", "function onn(){", "runs=runs+1;", "n=n+1;", "}"});
  current->FJsData()->setStringValue("runs", "0");
  current->bindClearDirty();
  clearTrace();
  run("noop");
  EXPECT_TRUE(queued.empty());  // first sighting while nothing is dirty
  EXPECT_EQ(patches(), 0u);
  run("bump");
  EXPECT_EQ(patches(), 1u);
  ASSERT_EQ(queued.size(), 1u);
  const std::vector<std::string> t = traced();
  EXPECT_NE(std::find(t.begin(), t.end(), "js event 5000"), t.end());
  EXPECT_EQ(runQueued(), 3);  // onn, then two follow-ups; the third flush inside watches stops
  EXPECT_EQ(data("runs"), "3");
  EXPECT_EQ(logOn("绑定"), std::vector<std::string>{"绑定 watch 超过 2 轮"});
  EXPECT_TRUE(bindDirtyPaths(*current).empty());
  EXPECT_EQ(patches(), 3u);
}

TEST_F(BindRuntimeTest, OneFlushPerOutermostCallAndNoPatchWhenClean) {
  compile({"data:{", "a:1,", "b:1", "}", "function outer(){", "a=2;", "inner();", "}", "function inner(){", "b=2;",
           "}", "function noop(){", "var x = 1;", "}"});
  current->bindClearDirty();
  clearTrace();
  run("noop");
  EXPECT_EQ(patches(), 0u);
  run("outer");
  EXPECT_EQ(patches(), 1u);
  EXPECT_EQ(bindDirtyPaths(*current), (std::vector<std::string>{"a", "b"}));
  current->FBindFullRefresh = true;
  current->bindClearDirty();  // a patch clears the full refresh too
  run("noop");
  EXPECT_EQ(patches(), 1u);
}

TEST_F(BindRuntimeTest, VModelWriteBackTrimsReadsNumbersAndFindsReusedNodes) {
  compile({"data:{", "form:{\"qty\":\"1\",\"name\":\"a\"}", "}"});
  PTDom input = g_domTree.addChildNULLNode(g_domTree.rootNodeIndexB());
  input->base.ID = "in1";
  struct Case {
    const char* title;
    const char* path;
    bool trim, number;
    const char* input;
    const char* qty;
    const char* log;  // "" none
  } cases[] = {
      {"number: 007 gives 7", "form.qty", false, true, "007", "7", ""},
      {"number: 1.50 gives 1.5", "form.qty", false, true, " 1.50 ", "1.5", ""},
      // What was typed stays out of the log at the everyday level: only its length goes in.
      {"number: letters give 0 with the line", "form.qty", false, true, "abc", "0",
       "绑定 v-model.number 失败 in1 value=<len=3>"},
      {"trim", "form.qty", true, false, "  a b ", "a b", ""},
      {"plain keeps blanks", "form.qty", false, false, " x ", " x ", ""},
      {"a missing node is logged", "nope.x", false, false, "1", "", "绑定 v-model 写回找不到节点 nope.x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    current->FJsData()->setStringValue("form.qty", "");
    clearTrace();
    input->bindVModelPath = c.path;
    input->bindVModelTrim = c.trim;
    input->bindVModelNumber = c.number;
    input->base.FInputValue = c.input;
    applyBindVModelWrite(*current, input);
    if (std::string(c.path) == "form.qty") EXPECT_EQ(data("form.qty"), c.qty);
    EXPECT_EQ(logOn("绑定"), *c.log ? std::vector<std::string>{c.log} : std::vector<std::string>{});
  }
  // A node held from the render is written while its generation holds; after that the path finds the new one.
  input->bindVModelPath = "form.qty";
  input->bindVModelNumber = input->bindVModelTrim = false;
  PTJsValueUnit name = current->FJsData()->getPTJsValueUnit("form.name", nullptr, false, false);
  input->bindVModelNode = reinterpret_cast<uintptr_t>(name);
  input->bindVModelGen = name->generation;
  input->base.FInputValue = "held";
  applyBindVModelWrite(*current, input);
  EXPECT_EQ(data("form.name"), "held");
  input->bindVModelGen = name->generation + 1;  // the node was reused since
  input->base.FInputValue = "by path";
  applyBindVModelWrite(*current, input);
  EXPECT_EQ(data("form.qty"), "by path");
  EXPECT_EQ(data("form.name"), "held");
}

// Recomputing keeps each computed value's data member between runs and skips a store that
// would change nothing: the member must be found again whenever the data moved under it.
TEST_F(BindRuntimeTest, ComputedValuesReachTheirMembersAfterTheDataChangedUnderThem) {
  struct Case {
    const char* title;
    std::function<void(TJsValue&)> change;
  };
  const std::vector<Case> cases = {
      {"the store emptied and rebuilt from recycled nodes",
       [](TJsValue& d) {
         d.clear();
         d.setStringValue("a", "1");
       }},
      {"the store emptied and the members set back in another order",
       [](TJsValue& d) {
         d.clear();
         d.setStringValue("y", "1");
         d.setStringValue("a", "1");
         d.setStringValue("x", "1");
       }},
      {"a member overwritten by a script", [](TJsValue& d) { d.setStringValue("x", "7"); }},
      {"a member made an object", [](TJsValue& d) { d.setStringValue("y", "{\"k\":\"1\"}"); }},
      {"a member emptied", [](TJsValue& d) { d.setStringValue("x", ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    compile({"data:{", "a:1", "}", "computed:{", "x: a,", "y: a == 1,", "z: 'k'", "}"});
    for (int round = 0; round < 2; ++round) {  // the second run works from what the first kept
      markBindDirtyPath(*current, "a");
      recomputeBindComputed(*current, false);
      current->bindClearDirty();
    }
    c.change(*current->FJsData());
    markBindDirtyPath(*current, "a");
    recomputeBindComputed(*current, false);
    EXPECT_EQ(data("x"), "1");
    EXPECT_EQ(data("y"), "1");
    EXPECT_EQ(data("a"), "1");
  }
}

TEST_F(BindRuntimeTest, ARecompiledComputedListIsWorkedOutAfresh) {
  compile({"data:{", "a:1,", "b:2", "}", "computed:{", "x: a", "}"});
  markBindDirtyPath(*current, "a");
  recomputeBindComputed(*current, false);
  ASSERT_EQ(data("x"), "1");
  // Same name, same count: only the expression tells the lists apart.
  current->compileScript("data:{\r\na:1,\r\nb:2\r\n}\r\ncomputed:{\r\nx: b\r\n}\r\n", false);
  EXPECT_EQ(data("x"), "2");
  current->FJsData()->setStringValue("b", "3");
  markBindDirtyPath(*current, "b");
  recomputeBindComputed(*current, false);
  EXPECT_EQ(data("x"), "3");
}

// A compile on another thread may replace the list while values are worked out: they go back
// by name and expression, whatever the order, and new entries keep their own.
TEST_F(BindRuntimeTest, ValuesGoBackByNameAndExpressionWhenTheListChangedMeanwhile) {
  compile({"data:{", "a:1", "}", "computed:{", "u: __user.name,", "v: a,", "w: a == 1", "}"});
  bool swapped = false;
  NetHooks().userName = [&](int32_t) {
    if (!swapped) {
      swapped = true;
      std::lock_guard<std::recursive_mutex> g(current->FBindDirtyLock);
      current->FBindComputed = {{"u", "__user.name", ""}, {"w", "a == 1", "old"}, {"n", "a", "mine"}, {"v", "a", ""}};
    }
    return std::string("李四");
  };
  current->FJsData()->setStringValue("a", "5");
  markBindDirtyPath(*current, "a");
  recomputeBindComputed(*current, true);
  NetHooks() = TNetHooks();
  ASSERT_TRUE(swapped);
  ASSERT_EQ(current->FBindComputed.size(), 4u);
  EXPECT_EQ(current->FBindComputed[0].value, "李四");
  EXPECT_EQ(current->FBindComputed[1].value, "0");
  EXPECT_EQ(current->FBindComputed[2].value, "mine");
  EXPECT_EQ(current->FBindComputed[3].value, "5");
}
