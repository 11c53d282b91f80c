// Binding expressions, scopes, paths, placeholders and the dependency test.
#include <gtest/gtest.h>

#include <random>

#include "net/net_hooks.h"
#include "page/engine/binding/bind_expr.h"
#include "page/engine/binding/bind_runtime.h"
#include "page/engine/page_script_fixture.h"

// Gives each test a freshly compiled page with scalars, a nested form and rows whose cells are
// empty, absent or filled, so paths can be tried at several depths.
class BindExprTest : public PageScriptTest {
 protected:
  void SetUp() override {
    PageScriptTest::SetUp();
    compile({"data:{", "price:\"9.5\",", "a:1,", "b:true,", "y:\"yes\",",
             "form:{\"qty\":\"1\",\"name\":\"n\"},",
             "rows:[{\"name\":\"a\",\"cells\":[]},{\"name\":\"b\"},{\"name\":\"c\",\"cells\":[{\"v\":\"x\"},{\"v\":\"y\"}]}]",
             "}"});
    // Starts each test with no dirty paths and an empty trace, so the dirty and log checks see
    // only what the test itself causes.
    current->bindClearDirty();
    clearTrace();
  }
  void TearDown() override {
    // Some tests install hooks that capture their local variables by reference. Those variables
    // are gone by now, so the hooks are dropped before the base teardown runs.
    NetHooks() = TNetHooks();
    PageScriptTest::TearDown();
  }
  PTJsValueUnit node(const std::string& path) {
    return current->FJsData()->getPTJsValueUnit(path, nullptr, false, false);
  }
  std::string eval(const std::string& expr, const TBindScopes& scopes = {}) {
    return bindEvalText(current.get(), expr, scopes);
  }
};

TEST_F(BindExprTest, OperatorsComparisonsAndOperands) {
  // The number rows are picked so that text and integer order disagree: as text "10" sorts before
  // "9", so 10 > 9 holds only as integers, while "9.5" > "10" holds only as text.
  struct Case {
    const char* expr;
    const char* value;
    bool logs;  // "not a scalar"
  } cases[] = {
      {"count == 0", "0", false},          // "" against 0 compares as text
      {"price > 10", "1", false},          // 9.5 is no integer: text order
      {"10 > 9", "1", false},              // integers
      {"'10' > '9'", "1", false},          // quoted integers are integers too
      {"'abc' < 'abd'", "1", false},
      {"007 == 7", "1", false},
      {"a && b", "1", false},
      {"y", "yes", false},                 // a single term gives its raw value
      {"y && y", "0", false},              // yes is not truthy
      {"'x==y'", "1", false},              // "==" splits inside quotes
      {"1 == 2 || 2 == 2 && 3 == 3", "1", false},
      {"1 == 1 && 2 == 3 || 0", "0", false},
      {"0 && form", "0", false},           // short circuit: form is never read
      {"1 || form", "1", false},
      {"1 && form", "0", true},
      {"1.50", "1.5", false},
      {"007", "7", false},
      {"TRUE", "true", false},
      {"'quoted'", "quoted", false},
      {"{{ form.qty }}", "1", false},
      {"(form.qty)", "", false},           // parentheses are part of the path
      {"", "", false},
  };
  for (const Case& c : cases) {
    // Clearing per case ties the log count to one expression: form is an object, so reading it as
    // a value logs a line, and a skipped operand shows as no line.
    clearTrace();
    EXPECT_EQ(eval(c.expr), c.value) << c.expr;
    EXPECT_EQ(logOn("绑定").size(), c.logs ? 1u : 0u) << c.expr;
  }
  // Blanks and case are ignored, but of these texts only "true" and "1" count as true; another
  // nonzero number such as "2" does not.
  for (const auto& [text, truthy] : std::vector<std::pair<const char*, bool>>{
           {" TRUE ", true}, {"1", true}, {"yes", false}, {"2", false}, {"", false}})
    EXPECT_EQ(bindIsTruthy(text), truthy) << text;
}

TEST_F(BindExprTest, ScopesResolveIndexItemAndInclude) {
  // The first two scopes are nested loops, each with a variable, an index name, the current node,
  // its index and the list's path. The third maps the name item to form and its node. The inner
  // list path, row.cells, is written in terms of the outer variable.
  TBindScopes scopes{{"row", "i", node("rows[2]"), 2, "rows", "", nullptr},
                     {"cell", "j", node("rows[2].cells[1]"), 1, "row.cells", "", nullptr},
                     {"", "", nullptr, 0, "form", "item", node("form")}};
  EXPECT_EQ(eval("i", scopes), "2");
  EXPECT_EQ(eval("j", scopes), "1");
  EXPECT_EQ(eval("row.name", scopes), "c");
  EXPECT_EQ(eval("cell.v", scopes), "y");
  EXPECT_EQ(eval("item.qty", scopes), "1");
  EXPECT_EQ(eval("row[0]", scopes), "");  // the head is compared whole
  // The variable becomes list path plus index, row to rows[2], and the rest of the path is
  // lower-cased.
  EXPECT_EQ(bindAbsolutePath("Row.Name", scopes), "rows[2].name");
  // Only the head is replaced, and only once: the result still begins with row, not with rows[2].
  EXPECT_EQ(bindAbsolutePath("cell.v", scopes), "row.cells[1].v");  // through the outer variable
  EXPECT_EQ(bindAbsolutePath("item", scopes), "form");
  EXPECT_EQ(bindAbsolutePath("other.x", scopes), "other.x");
  // Both scopes know the name item but have an empty path to put in its place, so the path must
  // come back unchanged.
  TBindScopes emptyInclude{{"", "", nullptr, 0, "", "item", node("form")}, {"item", "", nullptr, 0, "", "", nullptr}};
  EXPECT_EQ(bindAbsolutePath("item.x", emptyInclude), "item.x");
}

TEST_F(BindExprTest, UserAndBookValuesComeFromTheHooks) {
  PageEngineHooks().host.loginUserId = [] { return 7; };
  std::string user = "张三";
  NetHooks().userName = [&user](int32_t id) { return id == 7 ? user : std::string(); };
  NetHooks().shopValue = [](const std::string& key) {
    return key == "work_year" ? std::string("2024") : key == "work_month" ? std::string("3") : std::string("本店");
  };
  EXPECT_EQ(eval("__user.name"), "张三");
  // The hook holds user by reference, so clearing it makes the next lookup return an empty name;
  // the user's id, 7, is then shown instead.
  user.clear();
  EXPECT_EQ(eval("__user.name"), "7");
  // The date is put together from two hook values, work_year and work_month.
  EXPECT_EQ(eval("__shop.work_date"), "2024年3月");
  EXPECT_EQ(eval("__shop.name"), "本店");
  // The hook would answer 本店 for this key too, so the empty result shows that an unknown member
  // does not get the hook's answer.
  EXPECT_EQ(eval("__shop.other"), "");
  EXPECT_EQ(bindResolvePath(current.get(), "__user.name", {}), nullptr);
}

TEST_F(BindExprTest, DependencyTestOverDirtyPaths) {
  EXPECT_FALSE(bindDepsDirty(current.get(), "total", {}));  // nothing dirty
  // Marking a path also marks its ancestors, here list[3] and list. That is why list[5].title and
  // list.count count as dirty although neither was named.
  markBindDirtyPath(*current, "list[3].name");
  TBindScopes scopes{{"row", "i", nullptr, 4, "orders", "", nullptr}};
  // Names match by whole segments and without regard to case, so listing is not touched by list.
  // Quoted text is no name, and an expression without names is dirty as soon as anything is.
  struct Case {
    const char* expr;
    bool dirty;
  } cases[] = {
      {"list[5].title", true}, {"total", false},    {"1 == 1", true},       {"'list' == x", false},
      {"true", true},          {"listing", false},  {"list.count", true},   {"List", true},
  };
  for (const Case& c : cases) EXPECT_EQ(bindDepsDirty(current.get(), c.expr, scopes), c.dirty) << c.expr;
  {
    std::lock_guard<std::recursive_mutex> g(current->FBindDirtyLock);
    // Set directly rather than through markBindDirtyPath, which would add orders as an ancestor
    // and make orders.total dirty as well. A match works both ways: a.b makes its parent a and its
    // child a.b.c dirty.
    current->FBindDirtyPaths = {"orders.*.qty", "a.b"};
  }
  struct Case2 {
    const char* expr;
    bool dirty;
  } wild[] = {
      {"orders.qty.x", true}, {"orders.total", false}, {"row.qty", false},  // rows absolute: orders[4].qty
      {"a.bc", false},        {"a.b.c", true},         {"a", true},         {"a.b[2]", true},
  };
  for (const Case2& c : wild) EXPECT_EQ(bindDepsDirty(current.get(), c.expr, scopes), c.dirty) << c.expr;
  current->FBindFullRefresh = true;
  // A full refresh makes even a name that matches no dirty path count as dirty, but a null page
  // still gives false.
  EXPECT_TRUE(bindDepsDirty(current.get(), "zzz", {}));
  EXPECT_FALSE(bindDepsDirty(nullptr, "zzz", {}));
}

TEST_F(BindExprTest, InterpolationReplacesPlaceholdersAndStopsAtTheCap) {
  EXPECT_EQ(bindInterpolate(current.get(), "a{{ a }}b{{form.qty}}", {}), "a1b1");
  EXPECT_EQ(bindInterpolate(current.get(), "x{{a", {}), "x{{a");  // unclosed: left as written
  current->FJsData()->setStringValue("p", "<{{p}}>");  // a value that brings its own placeholder back
  const std::string capped = bindInterpolate(current.get(), "x{{p}}y", {});
  // The inserted value is scanned again, so each round adds one pair of brackets around a new
  // {{p}}. After 1000 rounds the text is returned with the last placeholder unreplaced, and the
  // log line quotes the original text.
  EXPECT_EQ(capped, "x" + std::string(1000, '<') + "{{p}}" + std::string(1000, '>') + "y");
  EXPECT_EQ(logOn("绑定"), std::vector<std::string>{"绑定 占位替换超过 1000 次 x{{p}}y"});
}

TEST_F(BindExprTest, RandomTextsNeitherCrashNorHang) {
  // The fixed seed yields the same texts on every run, so a failure can be repeated. The results
  // are discarded: the test passes if all calls return.
  std::mt19937 rng(20261212);
  const std::string alphabet = "{}()'\"=!<>&|ab1 .[]_";
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    const size_t len = rng() % 40;
    for (size_t i = 0; i < len; ++i) text += alphabet[rng() % alphabet.size()];
    (void)bindEvalText(current.get(), text, {});
    (void)bindInterpolate(current.get(), text, {});
    (void)bindDepsDirty(current.get(), text, {});
  }
}

// Computed values evaluate a split-once form of their expression; it must give what the text
// gives, with the same log lines and hook calls in the same order.
TEST_F(BindExprTest, CompiledExpressionsMatchTheTextOverGeneratedInputs) {
  // These values carry quote characters in the data itself, so both forms are also compared where
  // the quotes do not come from the expression.
  current->FJsData()->setStringValue("q", "\"quoted\"");
  current->FJsData()->setStringValue("smart", "\xE2\x80\x9D" "x" "\xE2\x80\x9D");
  std::vector<std::string> calls;
  // The answer depends on how many hook calls came before: the first gets a name, the second an
  // empty text. An extra or missing call can therefore change the result as well as the recorded
  // list.
  NetHooks().userName = [&](int32_t id) {
    calls.push_back("user " + std::to_string(id));
    return std::string(calls.size() % 2 ? "张三" : "");
  };
  NetHooks().shopValue = [&](const std::string& key) {
    calls.push_back("shop " + key);
    return key + std::to_string(calls.size());
  };
  const std::vector<std::string> operands = {
      "a", "b", "y", "price", "form", "rows", "form.qty", "Form.QTY", "rows[2].name", "rows[2].cells", "missing",
      "q", "smart", "__user.name", "__shop.name", "__shop.work_date", "__shop.work_month", "__shop.other", "__USER.x",
      "'x'", "\"a b\"", "'", "007", "-3", "1.50", "1e3", "TRUE", "false", "{{a}}", "(a)", "  a  ", ""};
  const std::vector<std::string> joins = {" == ", "!=", " >= ", "<=", ">", " < ", " && ", "||", " ", "&&(", ") || "};
  std::mt19937 rng(20261214);
  const std::string alphabet = "{}()'\"=!<>&|ab1 .[]_y";
  for (int n = 0; n < 4000; ++n) {
    std::string expr;
    // Every fourth expression is random characters, up to 29 of them; the others join one to five
    // operands, with stray parentheses among the joins.
    if (n % 4 == 3) {
      for (size_t i = 0, len = rng() % 30; i < len; ++i) expr += alphabet[rng() % alphabet.size()];
    } else {
      const size_t terms = 1 + rng() % 5;
      for (size_t i = 0; i < terms; ++i) {
        if (i) expr += joins[rng() % joins.size()];
        expr += operands[rng() % operands.size()];
      }
    }
    SCOPED_TRACE(expr);
    const TBindCompiledExpr compiled = bindCompileExpr(expr);
    calls.clear();
    clearTrace();
    const std::string text = eval(expr);
    const std::vector<std::string> textLog = logOn("绑定"), textCalls = calls;
    // The count must start from zero again, or the hooks would answer the second evaluation
    // differently from the first. The first run's log and calls were copied above for that reason.
    calls.clear();
    clearTrace();
    ASSERT_EQ(bindEvalCompiled(current.get(), compiled), text);
    ASSERT_EQ(logOn("绑定"), textLog);
    ASSERT_EQ(calls, textCalls);
    // The dependency test takes the names as they stand when there are no scopes.
    for (const std::string& name : compiled.names) ASSERT_EQ(bindAbsolutePath(name, {}), name);
  }
  // Without a page both forms must still agree.
  EXPECT_EQ(bindEvalCompiled(nullptr, bindCompileExpr("a == 1")), bindEvalText(nullptr, "a == 1", {}));
}

TEST_F(BindExprTest, DependencyTestOnKnownNamesMatchesTheTextOverGeneratedInputs) {
  const std::vector<std::string> paths = {"list[3].name", "list.*.name", "list", "a.b", "a", "orders.*.qty", "",
                                          "row", "orders[4].qty", "ab", "a.*", "x[1]"};
  const std::vector<std::string> exprs = {"list[5].title", "total", "1 == 1", "'list' == x", "list.count",
                                          "a.bc",          "a.b.c", "a",      "ab && x",     "row.qty",
                                          "orders.qty.x",  "A.B",   "x[0]",   ""};
  const TBindScopes scopes{{"row", "i", nullptr, 4, "orders", "", nullptr}};
  std::mt19937 rng(7);
  for (int n = 0; n < 500; ++n) {
    std::vector<std::string> dirty;
    for (size_t i = 0, k = rng() % 4; i < k; ++i) dirty.push_back(paths[rng() % paths.size()]);
    {
      std::lock_guard<std::recursive_mutex> g(current->FBindDirtyLock);
      // The list is set as drawn, with possible repeats, empty paths and no added ancestors, so
      // the two tests must agree on lists that marking would not build.
      current->FBindDirtyPaths = dirty;
    }
    // Ten of the 500 rounds, 49, 99 and so on up to 499, run with a full refresh.
    current->FBindFullRefresh = n % 50 == 49;
    for (const std::string& e : exprs) {
      const std::vector<std::string> names = bindCompileExpr(e).names;
      // The same names serve both scope lists, so scopes must be applied when the test is made,
      // not at compile time: row.qty stays as it is without scopes and becomes orders[4].qty with
      // them.
      for (const TBindScopes& s : {TBindScopes{}, scopes})
        ASSERT_EQ(bindNamesDirty(current.get(), names, s), bindDepsDirty(current.get(), e, s))
            << e << " over " << dirty.size() << " paths, scopes " << s.size();
    }
  }
}
