/*
 * Follows script lines from classification through rewriting to execution. A line first gets a
 * class, method-style calls are rewritten into plain function calls, and assignments then store
 * into the frame of the running function or into the page data. Many checks run in two modes, js1
 * for static functions and js2 for the others, which differ in the targets and rewrites they
 * accept. The last test runs one body in both modes to show the steps working together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/log.h"
#include "script/js_eval.h"
#include "script/js_statement.h"
#include "script/js_value_text.h"
#include "support/script_fixture.h"

TEST(Statements, LineKinds) {
  struct Case {
    const char* line;
    int js1;
    int js2;
  };
  // The two modes differ here just for dotted targets such as "a.b.c=1;", which are assignments in
  // js2 and have no class in js1. Compound forms like "x+=1;" and comparisons have no class in
  // either. "return" needs its semicolon, while "continue" is recognised without one.
  const Case cases[] = {
      {"x=1;", cc_assigned, cc_assigned},     {"a[0]=1;", cc_assigned, cc_assigned},
      {"foo(1);", cc_call, cc_call},          {"var x = 1;", cc_var, cc_var},
      {"var  x=1;", cc_var, cc_var},          {"return x;", cc_return, cc_return},
      {"return;", cc_return, cc_return},      {"return", cc_none, cc_none},
      {"x+=1;", cc_none, cc_none},            {"x += 1;", cc_none, cc_none},
      {"a.b.c=1;", cc_none, cc_assigned},     {"a.list[2]=5;", cc_none, cc_assigned},
      {"obj.Name=1;", cc_none, cc_assigned},  {"a==b;", cc_none, cc_none},
      {"a == b;", cc_none, cc_none},          {"x<=1;", cc_none, cc_none},
      {"a b=1;", cc_none, cc_none},
      {"if(a){", cc_if, cc_if},               {"for(i=0;i<3;i++){", cc_for, cc_for},
      {"while(x){", cc_while, cc_while},      {"switch(x){", cc_switch, cc_switch},
      {"do{", cc_do, cc_do},                  {"try{", cc_try, cc_try},
      {"throw e;", cc_throw, cc_throw},       {"throw;", cc_throw, cc_throw},
      {"case 1:", cc_case, cc_case},          {"default:", cc_case, cc_case},
      {"break;", cc_break, cc_break},         {"continue", cc_continue, cc_continue},
      {"function t(a) {", cc_none, cc_none},  {"f(a=1);", cc_call, cc_call},
      {"", cc_none, cc_none},                 {"}", cc_none, cc_none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jsLineKind(c.line, false), c.js1) << c.line;
    EXPECT_EQ(jsLineKind(c.line, true), c.js2) << c.line;
  }
}

// Blanks and tabs before an "=" or "(" are layout. A line of no class is never run, so "r = 1;"
// used to be dropped without a word while "r=1;" ran.
TEST(Statements, BlanksBeforeAnAssignmentOrACallAreLayout) {
  struct Case {
    const char* tight;
    const char* spaced;
    int js1;
    int js2;
  };
  const Case cases[] = {
      {"x=1;", "x = 1;", cc_assigned, cc_assigned},
      {"x=1;", "x =1;", cc_assigned, cc_assigned},
      {"x=1;", "x\t=\t1;", cc_assigned, cc_assigned},
      {"x=1;", "x  \t =  1 ;", cc_assigned, cc_assigned},
      {"a[0]=1;", "a[0] = 1;", cc_assigned, cc_assigned},
      {"obj.name=1;", "obj.name = 1;", cc_none, cc_assigned},
      {"a.list[2]=f(1);", "a.list[2]\t= f(1);", cc_none, cc_assigned},
      {"x=f(a = 1);", "x = f(a = 1);", cc_assigned, cc_assigned},
      {"foo(1);", "foo (1);", cc_call, cc_call},
      {"foo(1);", "foo\t(1);", cc_call, cc_call},
  };
  // Both spellings must give the same class in both modes. The inner "=" of "f(a = 1)" must not be
  // mistaken for the assignment, since it stands inside brackets.
  for (const Case& c : cases) {
    EXPECT_EQ(jsLineKind(c.tight, false), c.js1) << c.tight;
    EXPECT_EQ(jsLineKind(c.spaced, false), c.js1) << c.spaced;
    EXPECT_EQ(jsLineKind(c.tight, true), c.js2) << c.tight;
    EXPECT_EQ(jsLineKind(c.spaced, true), c.js2) << c.spaced;
  }
  for (const char* line : {"x = 1;", "x\t=\t1;", "x =1 ;"}) {
    // The plan trims both sides and drops the semicolon, so all three spellings give target "x"
    // and right side "1". A blank left in the target would make the name lookup miss the variable.
    const TJsAssignPlan p = jsPlanAssign(line);
    EXPECT_EQ(p.target, "x") << line;
    EXPECT_EQ(p.right, "1") << line;
  }
}

TEST(Statements, Rewrites) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Whether a rewrite applies depends on the receiver and the arguments. push is rewritten for a
  // simple name, which is passed in quotes, but not for a path such as "a.b". trim and length
  // change only with empty brackets. split takes the target name as its last argument when it is
  // the whole right side, but with an index behind it the assignment stays. Text inside a string
  // literal is left alone.
  const Case cases[] = {
      {"var j = JSON.stringify(a) + json.STRINGIFY(b);", "var j = JSONStringify(a) + JSONStringify(b);"},
      {"arr.push(s);", "arrayPush(\"arr\", s);"},
      {"  Arr.PUSH(1);", "arrayPush(\"Arr\", 1);"},
      {"a.b.push(1);", "a.b.push(1);"},
      {"a[0].push(1);", "a[0].push(1);"},
      {"x=s.length();", "x=s.length;"},
      {"x=s.length(1);", "x=s.length(1);"},
      {"x=s.trim();", "x=trim(s);"},
      {"x=s.trim(1);", "x=s.trim(1);"},
      {"x=f().trim();", "x=f()trim();"},
      {"out=msg.substring(0, 3);", "out=substring(msg, 0, 3);"},
      {"i=s.indexOf(t);", "i=indexOf(t, s);"},
      {"i=o.list[k].indexOf(\"x\");", "i=indexOf(\"x\", o.list[k]);"},
      {"j=a.join();", "j=join(\"a\", \",\");"},
      {"j=o.a.join(\"-\");", "j=join(o.a, \"-\");"},
      {"x=s.split(\",\");", "split(s, \",\", 0, \"x\");"},
      {"var x = s.split(\",\");", "split(s, \",\", 0, \"x\");"},
      {"y=s.split(\",\")[0];", "y=split(s, \",\")[0];"},
      {"f(s.split(\",\"));", "f(s.split(\",\"));"},
      {"x=s.trim ();", "x=s.trim ();"},
      {"x=\"a.trim()\";", "x=\"a.trim()\";"},
  };
  for (const Case& c : cases) EXPECT_EQ(jsRewriteSugar(c.in), c.out) << c.in;
  // One call rewrites at most eight method calls: with nine "a.trim()+" in a row, the ninth must
  // come out as it went in.
  std::string nine = "x=";
  for (int i = 0; i < 9; ++i) nine += "a.trim()+";
  std::string expected = "x=";
  for (int i = 0; i < 8; ++i) expected += "trim(a)+";
  expected += "a.trim()+";
  EXPECT_EQ(jsRewriteStringMethods(nine), expected);
}

namespace {
// Gives each test a fresh page with one js2 function and one static js1 function. The members are
// built in the order written, so page must come before env, which takes its address, and before
// the functions added to it.
class AssignTest : public ::testing::Test {
 protected:
  TTestPage page;
  TScriptTestEnv env{&page};
  TFunction* f2 = page.addFunction("function f2() {", {});
  TFunction* f1 = page.addFunction("static function f1() {", {});
  TJsValue frame;
};
}  // namespace

TEST_F(AssignTest, StoreChoiceAndPaths) {
  // While the scope lives, frame is the local store of f2, so the assignments below can find its
  // variables.
  TFrameScope scope(f2, &frame);
  frame.setStringValue("local", "1");
  page.data.setStringValue("shared", "1");
  // An existing name is updated in the store that holds it: "local" in the frame, "shared" in the
  // page data.
  jsRunAssign(f2, "local=2;");
  jsRunAssign(f2, "shared=3;");
  jsRunAssign(f2, "missing=4;");  // a simple name must exist first
  EXPECT_EQ(frame.getStringValue("local"), "2");
  EXPECT_EQ(page.data.getStringValue("shared"), "3");
  EXPECT_FALSE(frame.valIsExist("missing") || page.data.valIsExist("missing"));

  jsRunAssign(f2, "o={\"a\":1};");  // literal forms create in the page data
  jsRunAssign(f2, "l=[1,2];");
  jsRunAssign(f2, "p=JSON.parse(\"{b:2}\");");
  EXPECT_EQ(page.data.getStringValue("o.a"), "1");
  EXPECT_EQ(page.data.arrayLength("l"), 2);
  EXPECT_EQ(page.data.getStringValue("p.b"), "2");

  jsRunAssign(f2, "a.b.c=1;");  // paths create their root in the frame
  // Writing index 2 of a new list fills the gap, so the length becomes 3 and items 0 and 1 are
  // empty.
  jsRunAssign(f2, "a.list[2]=5;");
  jsRunAssign(f2, "a[\"q\"]=7;");
  EXPECT_EQ(frame.getStringValue("a.b.c"), "1");
  EXPECT_EQ(frame.arrayLength("a.list"), 3);
  EXPECT_EQ(frame.getStringValue("a.list[0]"), "");
  EXPECT_EQ(frame.getStringValue("a.list[2]"), "5");
  EXPECT_EQ(frame.getStringValue("a.q"), "7");
  // A negative index stores nothing and leaves the length at 3.
  jsRunAssign(f2, "a.list[-1]=9;");
  EXPECT_EQ(frame.arrayLength("a.list"), 3);

  jsRunAssign(f1, "shared.x=1;");  // js1: a dotted target is not run by jsRunAssign paths
  EXPECT_FALSE(page.data.valIsExist("shared.x"));
}

TEST_F(AssignTest, CopiesAndKinds) {
  TFrameScope scope(f2, &frame);
  page.data.setStringValue("x", "{k:1}");
  page.data.setStringValue("y", "{a:1,b:[1,2]}");
  page.data.setStringValue("pl", "plain");
  // The whole value of x is replaced, so its old member k must be gone afterwards and not merged
  // with the members of y.
  jsRunAssign(f2, "x=y;");
  page.data.setStringValue("y.a", "2");
  EXPECT_EQ(page.data.getStringValue("x.a"), "1");  // deep copy
  EXPECT_EQ(page.data.arrayLength("x.b"), 2);
  EXPECT_FALSE(page.data.valIsExist("x.k"));
  // The copy must not bring the key of y along: the node is still found, and still named, as x.
  EXPECT_EQ(page.data.getPTJsValueUnit("x", nullptr, false, false)->key, "x");
  jsRunAssign(f2, "pl=y;");  // plain against object: unchanged
  EXPECT_EQ(page.data.getStringValue("pl"), "plain");

  // The four names are created first, because an assignment to a simple name does not create it.
  frame.setStringValue("n", "0");
  frame.setStringValue("m", "0");
  frame.setStringValue("s", "0");
  frame.setStringValue("t", "0");
  jsRunAssign(f2, "n=5;");
  // A plain copy carries the recorded kind along, so m is a number like n. The sum two lines down
  // records no kind, so s holds 6 yet reports "string".
  jsRunAssign(f2, "m=n;");
  jsRunAssign(f2, "s=n+1;");
  jsRunAssign(f2, "t=true;");
  struct Case {
    const char* expr;
    const char* type;
  };
  for (const Case& c : {Case{"typeof n", "number"}, Case{"typeof m", "number"}, Case{"typeof s", "string"},
                        Case{"typeof t", "boolean"}, Case{"typeof y", "object"}})
    EXPECT_EQ(jsEvalExpression(f2, c.expr, false), c.type) << c.expr;
  EXPECT_EQ(frame.getStringValue("s"), "6");
  EXPECT_TRUE(jsEvalCondition(f2, "n === 5"));
  // Both operands have a known kind here, number against string, so equal text is not enough for
  // "===".
  EXPECT_FALSE(jsEvalCondition(f2, "n === \"5\""));
  EXPECT_TRUE(jsEvalCondition(f2, "s === 6"));  // no kind recorded: falls back to numbers
  EXPECT_EQ(jsEvalExpression(f2, "typeof n == \"number\" ? 1 : 0", false), "string");
}

TEST_F(AssignTest, HugeIndexStoresNothing) {
  TFrameScope scope(f2, &frame);
  std::vector<std::string> lines;
  // The sink collects each log line as channel, "|" and text. It holds a reference to lines, so it
  // is removed again before that vector goes out of scope.
  SetLogSinkForTest([&](std::string_view t, std::string_view ch, uint8_t) {
    lines.push_back(std::string(ch) + "|" + std::string(t));
  });
  frame.setStringValue("a", "{list:[]}");
  jsRunAssign(f2, "a.list[2000000000]=1;");
  SetLogSinkForTest(nullptr);
  // The index is refused before the list grows; padding up to it, as is done for small gaps, would
  // need two billion nodes.
  EXPECT_EQ(frame.arrayLength("a.list"), 0);
  ASSERT_FALSE(lines.empty());
  // rfind with position 0 looks only at the start of the line, so this checks the channel and
  // leaves the message text open.
  EXPECT_EQ(lines.back().rfind("Error_脚本变量|", 0), 0u);
}

TEST(WorkedFunction, Js2AndStaticTwin) {
  // With a=7 and b=5, s is 12, msg is "sum=12" and out is its first three characters, "sum". arr
  // receives 12, and since 12 > 10 the result is 24. With a=1 and b=2, s is 3 and the result is
  // "no".
  const std::vector<std::string> body = {
      "var s = a + b;",        "var msg = \"sum=\" + s;",    "var out = \"\";", "var arr = [];",
      "arr.push(s);",          "out=msg.substring(0, 3);",   "total = s * 2;",  "var j = JSON.stringify(arr);",
      "return s > 10 ? s * 2 : \"no\";", "}",
  };
  TTestPage page;
  TScriptTestEnv env(&page);
  TFunction* t = page.addFunction("function t(a, b) {", body);
  TJsValue frame;
  frame.setStringValue("a", "7");
  frame.setStringValue("b", "5");
  const std::string result = runBody(t, frame);
  {
    // The scope is opened again after the run so that the variables left in the frame can be read.
    TFrameScope scope(t, &frame);
    EXPECT_EQ(frame.getStringValue("s"), "12");
    EXPECT_EQ(frame.getStringValue("msg"), "sum=12");
    EXPECT_EQ(frame.getStringValue("out"), "sum");
    EXPECT_EQ(frame.arrayLength("arr"), 1);
    EXPECT_EQ(frame.getStringValue("arr[0]"), "12");
    EXPECT_EQ(frame.arrayLength("j"), 1);
    // j holds a real array node with one item, not a text; printing the node gives "[12]".
    EXPECT_EQ(jsonNodeText(frame.getPTJsValueUnit("j", nullptr, false, false), 0, false), "[12]");
    EXPECT_EQ(jsEvalExpression(t, "typeof s", false), "string");
    // "total" was never declared with var, so its assignment is dropped without creating it in
    // either store.
    EXPECT_FALSE(frame.valIsExist("total") || page.data.valIsExist("total"));
  }
  EXPECT_EQ(result, "24");
  EXPECT_EQ(runLines(t, {"7", "5"}), "24");
  EXPECT_EQ(runLines(t, {"1", "2"}), "no");
  EXPECT_TRUE(page.consoleLines().empty());

  TFunction* st = page.addFunction("static function st(a, b) {", body);
  // Item 5 is the fifth body line because the function header takes item 0. In the static twin the
  // push is not rewritten and has no class.
  EXPECT_EQ(st->list.GetItem(5)->text, "arr.push(s);");
  EXPECT_EQ(st->list.GetItem(5)->codeclassify, cc_none);
  // The same body gives an empty result here and leaves exactly one console line, which ends with
  // the function name.
  EXPECT_EQ(runLines(st, {"7", "5"}), "");
  const auto console = page.consoleLines();
  ASSERT_EQ(console.size(), 1u);
  EXPECT_EQ(console[0], "!!![ERROR]运算式子逻辑错误，非数字参与逻辑运算(st)");
}
