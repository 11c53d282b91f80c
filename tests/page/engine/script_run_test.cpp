// The statement interpreter over compiled page scripts, in both modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>

#include "page/engine/engine_hooks.h"
#include "page/engine/page_script_fixture.h"
#include "page/engine/script/js_calls.h"
#include "page/engine/script/js_run.h"
#include "page/model/js_frames.h"
#include "runtime/strings.h"
#include "runtime/workspace.h"
#include "script/js_value_text.h"
#include "support/temp_dir.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"

namespace {
// One row of the statement table. The same body is compiled under both keywords where modes allows
// it, so a difference between the dialects shows as two different results in one row.
struct RunCase {
  const char* title;
  const char* modes;  // "js2", "static" or "both"
  std::vector<std::string> body;  // the lines of f(), without header and closing brace
  // Not read when modes is "static", just as staticResult is not read when it is "js2"; such rows
  // leave the unused one empty.
  const char* js2Result;
  const char* staticResult;
  // The complete list in order, shared by both modes. An empty list means that the run must log no
  // warning at all, so a silent stop and a reported one are told apart.
  std::vector<std::string> warnings;  // on "脚本解析告警"
};

// The keyword must bring its trailing blank, since "f(){" is appended directly. The closing brace
// gets a line of its own.
std::vector<std::string> withFunction(const std::string& keyword, const std::vector<std::string>& body) {
  std::vector<std::string> lines{keyword + "f(){"};
  lines.insert(lines.end(), body.begin(), body.end());
  lines.push_back("}");
  return lines;
}

// Built on the first call and kept for the rest of the program, so the reference stays valid. Two
// tests share it: one runs the bodies and the other only compares where their blocks close, so a
// new row is covered by both.
const std::vector<RunCase>& runCases() {
  // Results are chosen so that a wrong path gives another number. The break inside a loop in a
  // switch gives 3 rounds plus 100, so 103; leaving the switch as well would give 3. In the 4000
  // row js2 counts rounds, while a legacy loop still runs with its counter at 4000, which makes
  // 4001 rounds from 0. In the if without a brace neither "r = 2" nor the next line runs, so r
  // stays 1.
  static const std::vector<RunCase> cases = {
      {"break in an if in a switch leaves the switch", "both",
       {"var r = 0;", "switch(2){", "case 2:", "if(1 == 1){", "r=5;", "break;", "}", "r=9;", "case 3:",
        "r=7;", "}", "return r;"},
       "5", "5", {}},
      {"break in a loop in a switch leaves only the loop", "both",
       {"var r = 0;", "switch(1){", "case 1:", "for(i=0;i<10;i++){", "if(i == 3){", "break;", "}", "r=r + 1;",
        "}", "r=r + 100;", "break;", "}", "return r;"},
       "103", "103", {}},
      {"break outside loops and switches is ignored", "both", {"var r = 1;", "break;", "r=2;", "return r;"},
       "2", "2", {}},
      {"continue skips to the step in js2 and is ignored in static functions", "both",
       {"var s = 0;", "for(i=0;i<5;i++){", "if(i == 2){", "continue;", "}", "s=s + 1;", "}", "return s;"},
       "4", "5", {}},
      {"a for counts down", "both", {"var s = 0;", "for(i=10;i>0;i--){", "s=s + 1;", "}", "return s;"}, "10",
       "10", {}},
      {"+= steps by its value in js2 and by 1 in static functions", "both",
       {"var s = 0;", "for(i=0;i<10;i+=2){", "s=s + 1;", "}", "return s;"}, "5", "10", {}},
      {"a legacy for with a false condition runs once", "both",
       {"var s = 0;", "for(i=5;i<3;i++){", "s=s + 1;", "}", "return s;"}, "0", "1", {}},
      {"a js2 for stops silently after 4000 rounds, a legacy one when its counter passes 4000", "both",
       {"var s = 0;", "for(i=0;i<100000;i++){", "s=s + 1;", "}", "return s;"}, "4000", "4001", {}},
      {"while stops after 4000 rounds with its line", "both",
       {"var s = 0;", "while(1 == 1){", "s=s + 1;", "}", "return s;"}, "4000", "4000",
       {"while 超过 4000 次，已停下 1 == 1"}},
      {"do while stops after 4000 rounds with its line", "both",
       {"var s = 0;", "do{", "s=s + 1;", "}while(1 == 1);", "return s;"}, "4000", "4000",
       {"do while 超过 4000 次，已停下 1 == 1"}},
      {"a decreasing legacy for under a true condition stops at the cap", "static",
       {"var s = 0;", "for(i=10;true;i--){", "s=s + 1;", "}", "return s;"}, "", "100000",
       {"for 超过 100000 次，已停下 true"}},
      {"switch compares numbers as numbers", "both",
       {"var r = 0;", "switch(1+1){", "case 2.0:", "r=2;", "break;", "default:", "r=9;", "}", "return r;"},
       "2", "2", {}},
      {"switch compares texts exactly and falls through to a break", "both",
       {"var r = 0;", "switch(\"ab\"){", "case \"a\":", "r=r + 1;", "case \"ab\":", "r=r + 10;",
        "case \"abc\":", "r=r + 100;", "break;", "case \"x\":", "r=r + 1000;", "}", "return r;"},
       "110", "110", {}},
      {"switch without a match takes default", "both",
       {"var r = 0;", "switch(7){", "case 1:", "r=1;", "break;", "default:", "r=5;", "}", "return r;"}, "5",
       "5", {}},
      {"a catch returns the thrown value", "both", {"try{", "throw \"x\";", "}catch(e){", "return e;", "}"}, "x",
       "x", {}},
      {"a return in try survives a quiet finally", "both",
       {"var r = 0;", "try{", "return 1;", "}finally{", "r=2;", "}"}, "1", "1", {}},
      {"a return in finally replaces the try's", "both", {"try{", "return 1;", "}finally{", "return 2;", "}"},
       "2", "2", {}},
      {"a break inside try ends the loop", "both",
       {"var s = 0;", "for(i=0;i<10;i++){", "try{", "if(i == 3){", "break;", "}", "s=s + 1;", "}catch(e){",
        "}", "}", "return s;"},
       "3", "3", {}},
      {"a while without a brace is skipped with its line", "both",
       {"var r = 1;", "while(r == 1) r = 2;", "return r;"}, "1", "1", {"while 缺少花括号 while(r == 1) r = 2;"}},
      {"a switch without a brace is skipped with its line", "both",
       {"var r = 1;", "switch(r) r = 2;", "return r;"}, "1", "1", {"switch 缺少花括号 switch(r) r = 2;"}},
      {"a do without }while( goes on after its closing line", "both",
       {"var r = 1;", "do{", "r=2;", "}", "return r;"}, "1", "1", {"do 缺少 }while(条件); }"}},
      {"if(a) b=1; takes the next line as its closing line", "both",
       {"var r = 1;", "if(1 == 1) r = 2;", "r=3;", "return r;"}, "1", "1", {}},
      {"a declaration keeps a trailing comma of the value it copies", "both",
       {"var s = \"\";", "s=\"a,b,\";", "var t = s;", "return t;"}, "a,b,", "a,b,", {}},
      {"a declaration keeps a data: prefix of the value it copies", "both",
       {"var s = \"\";", "s=\"data:x\";", "var t = s;", "return t;"}, "data:x", "data:x", {}},
      {"an else written with blanks is the else branch", "both",
       {"var r = 0;", "if(1 == 2){", "r=1;", "} else {", "r=2;", "}", "return r;"}, "2", "2", {}},
      {"a true if skips an else written with blanks", "both",
       {"var r = 0;", "if(1 == 1){", "r=1;", "} else {", "r=2;", "}", "return r;"}, "1", "1", {}},
      {"an else if written with blanks takes its own condition", "both",
       {"var r = 0;", "if(1 == 2){", "r=1;", "} else if (2 == 2) {", "r=3;", "}  ELSE  {", "r=4;", "}",
        "return r;"},
       "3", "3", {}},
      {"catch and finally written with blanks", "both",
       {"var r = \"\";", "try {", "throw \"x\";", "} catch (e) {", "r=e;", "} finally {", "r=r + \"f\";", "}",
        "return r;"},
       "xf", "xf", {}},
      {"the length of a declared string counts characters, not its quotes", "js2",
       {"var s = \"青禾ab\";", "return s.length;"}, "4", "", {}},
  };
  return cases;
}
}  // namespace

// Adds to the fixture a way to run one script on either road and get everything observable back as
// one text, so that a test can compare two runs with a single equality.
class ScriptRunTest : public PageScriptTest {
 protected:
  // f's result, pd and ps and the trace, from lines compiled and run on the shorter road (0)
  // or on the general one (1): page-variable hooks that are not the stores' own keep the
  // runner off the shorter road. `before` runs after the compile.
  std::string runOnRoad(int road, const std::vector<std::string>& lines, const std::function<void()>& before = {}) {
    TPageEngineHooks::TEngine& e = PageEngineHooks().engine;
    // Copies of the page's own hooks, taken before they are replaced. The wrappers forward to them
    // and they are put back at the end.
    const auto get = e.getHtmlValValue;
    const auto set = e.setHtmlValValue;
    compile(lines);
    // Compiling comes first, so that page data set by the caller here is not overwritten by the
    // script's own declarations.
    if (before) before();
    if (road == 1) {
      // Passes everything on unchanged. The values read are the same as before; what differs is
      // that the hook is no longer the stores' own, and that alone sends the runner down the
      // general road.
      e.getHtmlValValue = [get](TWebHtml& p, TFunction* f, const std::string& n, std::string& v, std::string& j) {
        return get(p, f, n, v, j);
      };
      e.setHtmlValValue = [set](TWebHtml& p, TFunction* f, const std::string& n, const std::string& v) {
        return set(p, f, n, v);
      };
    }
    clearTrace();
    // The pd and ps variables are included because a road could return the right value and still
    // store the wrong one. Scripts run through here therefore declare both.
    std::string end = run("f") + "|" + data("pd") + "|" + data("ps");
    for (const std::string& line : traced()) end += "\n" + line;
    // The hooks outlive this call, so without this the next run on road 0 would silently take the
    // general road and the comparison would prove nothing.
    e.getHtmlValValue = get;
    e.setHtmlValValue = set;
    return end;
  }
};

// Runs each row in each dialect it names and checks the result, the warnings and that no control
// entry is left over.
TEST_F(ScriptRunTest, StatementTableInBothModes) {
  for (const RunCase& c : runCases()) {
    for (const std::string mode : {"js2", "static"}) {
      if (std::string(c.modes) != "both" && c.modes != mode) continue;
      SCOPED_TRACE(std::string(c.title) + " [" + mode + "]");
      // Every row defines a function named f, so static functions are closed and set up anew
      // before each compile.
      finalizeStaticJsFunctions();
      initStaticJsFunctions();
      compile(withFunction(mode == "js2" ? "function " : "static function ", c.body));
      clearTrace();
      EXPECT_EQ(run("f"), mode == "js2" ? c.js2Result : c.staticResult);
      EXPECT_EQ(logOn("脚本解析告警"), c.warnings);
      // Breaks, returns and throws leave blocks early. An entry still on the stack after the run
      // would mean that one of those exits did not take its block down.
      EXPECT_TRUE(current->runState().FCtrlKind.empty());
    }
  }
}

// Nothing is run here: the closing lines found in the compiled plan are compared with those of a
// plain brace scan. The modes field is therefore ignored and each body is checked under both
// keywords, including the ones with missing braces.
TEST_F(ScriptRunTest, CachedSpansAgreeWithTheLiteralBraceScan) {
  for (const RunCase& c : runCases()) {
    for (const std::string keyword : {"function ", "static function "}) {
      finalizeStaticJsFunctions();
      initStaticJsFunctions();
      compile(withFunction(keyword, c.body));
      PTFunction f = current->getOneFunction("f");
      // Stops the test on a failed lookup, because the next line hands the pointer on.
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(jsPlanClosings(f), jsLiteralClosings(f)) << c.title << " " << keyword;
    }
  }
}

TEST_F(ScriptRunTest, ARecompiledFunctionRunsItsNewBody) {
  compile({"function f(){", "return 1;", "}"});
  EXPECT_EQ(run("f"), "1");
  // The new body has more lines and a block of its own, so closing lines or statements kept from
  // the first compile would not fit it. The text is passed directly with CR LF line ends instead
  // of through the fixture's helper.
  current->compileScript("function f(){\r\nif(1 == 1){\r\nreturn 2;\r\n}\r\n}\r\n", true);
  EXPECT_EQ(run("f"), "2");
}

// Follows one throw through three functions. inner has only a finally, so the throw passes through
// it; outer has no try and is ended by it; catcher takes it.
TEST_F(ScriptRunTest, AnUncaughtThrowStopsTheCallerAfterFinallyRan) {
  compile({"var mark = \"\";", "function inner(){", "try{", "throw \"boom\";", "}finally{", "mark=\"f\";", "}",
           "}", "function outer(){", "var r = 1;", "inner();", "mark=\"after\";", "return r;", "}",
           "function catcher(){", "try{", "inner();", "}catch(e){", "return \"caught \" + e;", "}", "}"});
  // The empty result shows that "return r;" was not reached, and mark holding "f" shows that the
  // finally ran while the line after the call did not.
  EXPECT_EQ(run("outer"), "");
  EXPECT_EQ(data("mark"), "f");
  EXPECT_TRUE(current->runState().FScriptThrew);
  EXPECT_EQ(current->runState().FScriptThrow, "boom");
  EXPECT_EQ(run("catcher"), "caught boom");
  // catcher runs on the same page right after the uncaught throw, so this also shows that the
  // earlier thrown state does not stick once a throw has been caught.
  EXPECT_FALSE(current->runState().FScriptThrew);
}

// Two things are checked together: declared numbers, texts and objects keep their values, and the
// variable log shows the JSON of a declaration in a short or a full form depending on the log
// level.
TEST_F(ScriptRunTest, DeclarationsQuoteTextsAndLogBookJsonWhenSampled) {
  TTempWorkspace workspace;
  EnsureWorkspaceFolders();
  WriteWholeFile(WorkspaceFolder() + "脚本变量_log.on", "on");
  // Must follow the writing of the switch file, so that the next script sees the file's presence
  // and not a state remembered from earlier.
  resetScriptVarLogSwitch();
  compile({"var out = \"\";", "function f(){", "var a = 1+2;", "var b = \"x y\";", "var o = {\"k\":7};",
           "var bookjson = [1,2];", "out=a + \"|\" + b + \"|\" + o.k;", "return bookjson.length;", "}"});
  // Leaves out what compiling logged, so that the first entry below belongs to the run.
  clearTrace();
  EXPECT_EQ(run("f"), "2");
  EXPECT_EQ(data("out"), "3|x y|7");
  const std::vector<std::string> lines = logOn("脚本变量");
  ASSERT_FALSE(lines.empty());
  // The switch file samples the lines; their values are the book's and go in only at the
  // diagnostic level.
  EXPECT_EQ(lines[0], "cc_var left=var bookjson right=<len=5 items=2>");
  // The old level is kept to be put back. The second run is the same as the first apart from this
  // level, so any difference in the line comes from it.
  const uint8_t level = LogLevel.exchange(kLogDiagnosticLevel);
  clearTrace();
  EXPECT_EQ(run("f"), "2");
  // Restored before the assertions, because a failed ASSERT leaves the test at once and would
  // otherwise leave the raised level to the tests after it.
  LogLevel = level;
  ASSERT_FALSE(logOn("脚本变量").empty());
  EXPECT_EQ(logOn("脚本变量")[0], "cc_var left=var bookjson right=[1,2]");
}

// The function has no end condition, so the nesting limit of 256 stops it. The error leaves
// through all open calls, and each of them has to give back its frame, handles and counters on the
// way out.
TEST_F(ScriptRunTest, SelfRecursionRaisesAndGivesEverythingBack) {
  compile({"function down(n){", "down(n);", "}"});
  clearTrace();
  // Records only whether some frame is open, not how many. The mark below is taken for the same
  // before-and-after comparison of script handles.
  const size_t framesBefore = jsFrameTop() == nullptr ? 0 : 1;
  const int32_t mark = scriptHandleMark();
  EXPECT_THROW(run("down", {"1"}), TJsValueError);
  // Exactly one warning is expected, although many nested calls are unwound: the levels above the
  // failing one must not report it again.
  EXPECT_EQ(logOn("脚本解析告警"), std::vector<std::string>{"函数调用嵌套超过 256 层 down"});
  EXPECT_EQ(jsFrameTop() == nullptr ? 0u : 1u, framesBefore);
  EXPECT_EQ(scriptHandleMark(), mark);
  // From here on, the counters and the control state must read as they do on a page where nothing
  // is running; a leftover would change how the next function on this page behaves.
  EXPECT_EQ(current->FRunInJSEventDepth.load(), 0);
  const TPageRunState& st = current->runState();
  EXPECT_TRUE(st.FCtrlKind.empty());
  EXPECT_EQ(st.FCtrlBase, 0);
  EXPECT_EQ(st.FCtrlBreak, -1);
  EXPECT_EQ(current->runningCount(), 0);
}

// A page-data key may be any text, an expression's among them: the right side of an
// assignment is asked for as a name first, whatever its case and blanks.
TEST_F(ScriptRunTest, AnAssignedExpressionIsReadAsAPageDataNameFirst) {
  for (const std::string keyword : {"function ", "static function "}) {
    SCOPED_TRACE(keyword);
    compile({"var r = 0;", keyword + "f(){", "var s = 1;", "var i = 2;", "r=S + I;", "var q = 0;", "q=s+i;",
             "return r + \"|\" + q;", "}"});
    // Set after the compile, directly in the page data, since no declaration could create a key
    // with blanks in it.
    current->FJsData()->setStringValue("s + i", "42");
    // "S + I" finds the key although its case differs, so r is 42. "s+i" has no blanks and does
    // not match it, so it is computed as 1 + 2 and q is 3.
    EXPECT_EQ(run("f"), "42|3");
    EXPECT_EQ(data("r"), "42");
  }
}

// The counter's store must not lose what a plain write would do to a member that is no
// plain value, nor skip the page's change marks.
TEST_F(ScriptRunTest, LoopCountersOverValuesOfEveryShape) {
  // Each counter starts as an object, an array or a text and is overwritten by the loop. In the
  // second case s is 2 + 1, i ends at 0, and i.length is 1 because it now counts the one character
  // of "0" and not the two array items. In the third case the loop runs twice, then "2" and its
  // length 1 are joined as "21".
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"var i = {\"a\":1};", "var s = 0;", "for(i=0;i<3;i++){", "s=s + i;", "}", "return s + \"|\" + i;"}, "3|3"},
      {{"var i = [1,2];", "var s = 0;", "for(i=2;i>0;i--){", "s=s + i;", "}", "return s + \"|\" + i + \"|\" + i.length;"},
       "3|0|1"},
      {{"var i = \"x\";", "var n = 0;", "for(i=0;i<2;i++){", "n=n + 1;", "}", "return n + \"|\" + i + i.length;"},
       "2|21"},
  };
  for (const auto& [body, want] : cases) {
    SCOPED_TRACE(body[0]);
    compile(withFunction("function ", body));
    EXPECT_EQ(run("f"), want);
  }
}

// A page compares a cell of its last row with another inside an if: calls whose arguments
// are expressions with blanks, on both sides of the comparison. Page scripts are js2 functions.
TEST_F(ScriptRunTest, AnIfComparingCallsWithExpressionArgumentsTakesItsBranch) {
  struct TCase {
    const char* condition;
    const char* taken;
  };
  // With rows at 3 the argument is 2, so cell gives "jie2" or "dai2". The rows cover a call on
  // either side, on both sides, a false outcome, the unequal operator and the argument written
  // without blanks.
  const TCase cases[] = {
      {"cell(rows - 1, \"jie\") == cell(rows - 1, \"jie\")", "1"},
      {"cell(rows - 1, \"jie\") == cell(rows - 1, \"dai\")", "0"},
      {"cell(rows - 1, \"jie\") == \"jie2\"", "1"},
      {"\"jie2\" == cell(rows - 1, \"jie\")", "1"},
      {"cell(rows - 1, \"jie\") != cell(rows - 1, \"dai\")", "1"},
      {"cell(rows-1, \"jie\") == cell(rows-1, \"jie\")", "1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.condition);
    // The value is set to 0 inside f as well, so a 1 can come only from the taken branch.
    compile({"var rows = 3;", "var same = 0;", "function cell(row, name){", "return name + row;", "}",
             "function f(){", "same=0;", std::string("if (") + c.condition + ") {", "same=1;", "}",
             "return same;", "}"});
    EXPECT_EQ(run("f"), c.taken);
    // The returned value and the stored page data are both checked, since the assignment in the
    // branch writes to page data and not to a local.
    EXPECT_EQ(data("same"), c.taken);
  }
}

// Statements over numbers take a shorter road while the variable log is off; every one of
// these must end where the general road ends. The general road is forced by putting the
// page's own variable reads and writes behind wrappers.
TEST_F(ScriptRunTest, NumberStatementsEndWhereTheGeneralRoadEnds) {
  // No results are written beside the bodies, because the test asks for agreement between the two
  // roads and not for a particular value. They mix plain arithmetic with what might leave the
  // shorter road: texts that look like numbers, division by zero, strict comparison, large values,
  // objects of the page under shadowed names, and exits from nested blocks.
  const std::vector<std::vector<std::string>> bodies = {
      {"var s = 0;", "for(i=0;i<50;i++){", "s=s + i * 3 - 1;", "}", "return s;"},
      {"var x = 0.1;", "var y = 0.2;", "var z = 0;", "z=x + y;", "var q = 0;", "q=z * 3 / 7;",
       "return z + \"|\" + q;"},
      {"var a = 7;", "var b = 0;", "var c = 0;", "c=a / b;", "var d = 0;", "d=a % 4;", "return c + \"|\" + d;"},
      {"var a = \"12\";", "var b = 0;", "b=a + 1;", "return b;"},
      {"var a = \"x\";", "var b = 1;", "b=b + a;", "var c = 2;", "c=c * a;", "return b + \"|\" + c;"},
      {"pd=pd + 1;", "var l = 0;", "l=pd * 2;", "ps=l - pd;", "return l;"},
      {"var s = 0;", "var n = 3;", "for(i=0;i<n * 4;i++){", "if(i >= n){", "s=s + 1;", "}else if(i == 1){",
       "s=s + 100;", "}", "}", "return s;"},
      {"var s = 0;", "for(i=0;i<9;i++){", "switch(i % 3){", "case 0:", "s=s + 1;", "break;", "case 1.0:",
       "s=s + 2;", "break;", "default:", "s=s + 3;", "}", "}", "return s;"},
      {"var a = 5;", "a=a + 1;", "var b = 0;", "b=6;", "var r = 0;", "if(a === 6){", "r=1;", "}", "if(b === \"6\"){",
       "r=r + 10;", "}", "if(b === 6){", "r=r + 100;", "}", "return r;"},
      {"var a = 999999999999999;", "var b = 0;", "b=a * 10 + 1;", "var c = -3;", "var d = 0;", "d=c - 2.5;",
       "var e2 = 0;", "e2=c * c * c;", "return b + \"|\" + d + \"|\" + e2;"},
      {"var w = 0;", "while(w < 5){", "w=w + 2;", "}", "do{", "w=w - 1;", "}while(w > 2);", "return w;"},
      {"var pd = 1;", "pd=pd + 1;", "var r = 0;", "for(i=0;i<lim;i++){", "r=r + pd;", "}", "return r;"},
      {"var a = 1e3;", "var b = 0;", "b=a + 1;", "var t = \"b\";", "var r = 0;", "if(t > \"a\"){", "r=1;", "}",
       "var u = \"\";", "if(u < 1){", "r=r + 10;", "}", "return b + \"|\" + r;"},
      {"var a = 0;", "a=E;", "var b = 0;", "b=a + 1;", "return b;"},
      {"var t = \"\";", "for(i=0;i<3;i++){", "t=t + \"ab\" + i;", "}", "var j = \"\";", "j=\"[\" + t + \"]\";",
       "var m = 0;", "m=t - 1;", "return t + \"|\" + j + \"|\" + m + \"|\" + j.length;"},
      // Loop rounds mixing plain statements with declarations, page-data writes and texts.
      {"var s = 0;", "var t = \"x\";", "for(i=0;i<4;i++){", "s=s + i;", "var k = s * 2;", "s=s + k;",
       "pd=pd + s;", "t=t + s;", "m=t * 2;", "s=s + 1;", "}", "var r = s + 1;", "return r + \"|\" + t + \"|\" + m;"},
      {"var s = 0;", "for(i=0;i<5;i++){", "for(j=0;j<i;j++){", "if(j == 1){", "s=s + 10;", "}else if(s > 20){",
       "s=s - 1;", "}else{", "s=s + j;", "}", "}", "s=s + ps;", "}", "return s;"},
      {"var s = 0;", "for(i=0;i<10;i++){", "s=s + i;", "if(s > 10){", "return s + \"|\" + i;", "}", "}"},
      {"var w = 0;", "while(w < 100){", "w=w + 3;", "if(w > 10){", "break;", "}", "}", "var n = w;",
       "for(i=w;i>9;i--){", "n=n - i;", "}", "return w + \"|\" + n + \"|\" + i;"},
  };
  for (const std::vector<std::string>& body : bodies) {
    // The third line of the body labels a failure where there is one, since many bodies begin with
    // the same declaration.
    SCOPED_TRACE(body.size() > 2 ? body[2] : body[0]);
    std::string ends[2];
    for (int road = 0; road < 2; ++road) {
      // Page data that the bodies read without declaring it. The lower-case e is there for the
      // body that reads "E", and lim bounds a loop, so its condition reads page data in every
      // round.
      std::vector<std::string> lines = {"var pd = 5;", "var ps = 0;", "var lim = 4;", "var e = 7;"};
      for (const std::string& l : withFunction("function ", body)) lines.push_back(l);
      ends[road] = runOnRoad(road, lines);
    }
    // Compares the result, pd, ps and the traced lines at once, so a road that computes correctly
    // but stores or calls differently fails too.
    EXPECT_EQ(ends[0], ends[1]);
  }
}

namespace {
// Loop bodies whose names change meaning between rounds: a local declared later shadows
// page data, a call rewrites page data, JSON.parse makes a local an object, a text replaces
// a number, and an operand text the splitting does not know ("i % 3") may be a page-data key.
struct TStaleGen {
  // Runs on from one body to the next, so a body depends on those generated before it. A failing
  // one is therefore identified by its printed text and not by a seed.
  uint64_t state;
  std::vector<std::string> out;

  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int pick(int n) { return int(next() % uint64_t(n)); }

  // One operand in five is the loop counter, which changes each round, and the others come from a
  // fixed list. The list has bare numbers, one quoted number, names that may be rebound, and "0"
  // and "-0", which can also end up as divisors.
  std::string operand(const std::string& counter) {
    static const char* kTexts[] = {"s", "k", "pd", "ps", "0", "7", "-3", "12", "2.5", "007", "-0",
                                   "999999999999999", "\"4\"", "i % 3"};
    return pick(5) == 0 ? counter : kTexts[pick(int(std::size(kTexts)))];
  }
  std::string expr(const std::string& c) {
    static const char* ops[] = {" + ", " - ", " * ", " / "};
    return pick(3) == 0 ? operand(c) : operand(c) + ops[pick(4)] + operand(c);
  }
  // Adds one statement that gives a name a new meaning. After "var pd" the name stands for a local
  // instead of page data; bump() is defined by the test and rewrites pd and ps from outside f; the
  // others turn k or s into another kind of value.
  void changer() {
    switch (pick(7)) {
      case 0: out.push_back("var pd = " + std::to_string(pick(50)) + ";"); break;
      case 1: out.push_back("var ps = \"" + std::to_string(pick(9)) + "\";"); break;
      case 2: out.push_back("bump();"); break;
      case 3: out.push_back(pick(2) ? "k=JSON.parse(\"[1,2]\");" : "k=JSON.parse(\"{\\\"k\\\":2}\");"); break;
      case 4: out.push_back("k=\"7\";"); break;
      case 5: out.push_back("s=t + \"x\";"); break;
      default: out.push_back("var k = " + std::to_string(pick(9)) + ";");
    }
  }
  void statement(const std::string& c) {
    static const char* cmps[] = {" < ", " > ", " == ", " >= "};
    switch (pick(6)) {
      case 0: out.push_back("s=s + " + operand(c) + ";"); break;
      case 1: out.push_back((pick(2) ? "s=" : "k=") + expr(c) + ";"); break;
      case 2: out.push_back("pd=pd + " + operand(c) + ";"); break;
      case 3:
        // The change waits for one particular round. With "i == 2", rounds 0 and 1 use the old
        // meaning and later ones the new, which is when a lookup kept from an earlier round would
        // be wrong.
        out.push_back("if(" + c + " == " + std::to_string(pick(4)) + "){");
        changer();
        out.push_back("}");
        break;
      case 4:
        // The second label has no break on purpose. With a counter of 1 or 4 the changer runs and
        // control falls into default, so k is read and written right after its meaning may have
        // changed.
        out.push_back("switch(" + c + " % 3){");
        out.push_back("case 0:");
        out.push_back("s=s + " + operand(c) + ";");
        out.push_back("break;");
        out.push_back("case 1:");
        changer();
        out.push_back("default:");
        out.push_back("k=k + 1;");
        out.push_back("}");
        break;
      default:
        out.push_back("if(" + operand(c) + cmps[pick(4)] + operand(c) + "){");
        out.push_back("s=s + 1;");
        out.push_back("}");
    }
  }
  // The loop has at least three rounds, so names can be looked up, changed and looked up again. In
  // about a third of the bodies a second loop encloses the same statements, which may then use
  // either counter. No statement writes a counter, so both loops end.
  std::vector<std::string> body() {
    out = {"var s = 0;", "var t = \"a\";", "var k = 2;", "for(i=0;i<" + std::to_string(3 + pick(6)) + ";i++){"};
    const bool nested = pick(3) == 0;
    if (nested) out.push_back("for(j=0;j<3;j++){");
    for (int n = 2 + pick(4); n > 0; --n) statement(nested && pick(2) ? "j" : "i");
    if (nested) out.push_back("}");
    out.push_back("}");
    out.push_back("return s + \"|\" + k + \"|\" + t;");
    return out;
  }
};
}  // namespace

// What the shorter road keeps from round to round (names found or missing in the frame,
// literals read once) must go the moment a statement changes what a name means.
TEST_F(ScriptRunTest, KeptLookupsFollowNamesThatChangeMeaning) {
  // The fixed start gives the same sequence of bodies on each run of the test.
  TStaleGen gen{20261214, {}};
  for (int c = 0; c < 120; ++c) {
    const std::vector<std::string> body = gen.body();
    // Drawn once per body and outside the loop over the roads, so both roads see the same page
    // data. With the key present, the operand "i % 3" can name a page-data entry as well as a
    // calculation.
    const bool oddKey = gen.pick(2) == 0;
    std::string text;
    for (const std::string& l : body) text += l + "\n";
    SCOPED_TRACE(text);
    std::string ends[2];
    for (int road = 0; road < 2; ++road) {
      // Built afresh for each road, since the previous run has already changed pd and ps. The page
      // variables stand before bump and f, which both use them.
      std::vector<std::string> lines = {"var pd = 5;", "var ps = 1;", "function bump(){", "pd=pd * 10;",
                                        "ps=\"3\";", "}"};
      for (const std::string& l : withFunction("function ", body)) lines.push_back(l);
      ends[road] = runOnRoad(road, lines, [&] {
        if (oddKey) current->FJsData()->setStringValue("i % 3", "9");
      });
    }
    EXPECT_EQ(ends[0], ends[1]);
  }
}

// Texts are read, joined and written in place of the page's own variable calls where those
// are the stores' own; the outcome, the page data and every log line (variable log on and
// off) must be what those calls give. Page data also holds texts no script writes: quotes
// around invalid UTF-8, lone bytes, a right double quotation mark.
TEST_F(ScriptRunTest, TextStatementsEndWhereTheGeneralRoadEnds) {
  // The bodies join texts with themselves, with objects and members, with page data and with a
  // name that is not declared. In the last one "ab" is doubled six times, so the text is 128
  // characters long and has outgrown any short buffer on the way.
  const std::vector<std::vector<std::string>> bodies = {
      {"var a = \"x y\";", "var t = \"\";", "t=a + a;", "t=t + t + \"z\";", "pd=t + pd;", "return t + \"|\" + a;"},
      {"var t = \"\";", "t=pd + ps;", "ps=ps + t + pd;", "pd=pd + pd;", "return t;"},
      {"var o = {\"k\":1,\"n\":\"a\"};", "var t = \"\";", "t=o + \"|\";", "t=t + o.k + o.n;", "o.k=o.k + 1;",
       "return t + \"|\" + o.k;"},
      {"var e = \"q\";", "var bookjson = [1,2];", "var t = \"\";", "t=e + e.x + bookjson;", "e=e + t;",
       "return e + \"|\" + bookjson.length;"},
      {"var t = \"a\";", "missing=t + t;", "var o = {\"k\":2};", "var p = \"\";", "p=o;", "o=p;", "t=p + t;",
       "return t + \"|\" + o.k;"},
      {"var t = \"ab\";", "for(i=0;i<6;i++){", "t=t + t;", "if(t < \"b\"){", "t=t + \"\";", "}", "}",
       "return t.length;"},
  };
  ptrdiff_t logLinesSeen = 0;
  for (const bool logged : {false, true}) {
    // Each pass gets its own empty workspace, so the pass without logging finds no switch file.
    TTempWorkspace workspace;
    EnsureWorkspaceFolders();
    if (logged) WriteWholeFile(WorkspaceFolder() + "脚本变量_log.on", "on");
    // Needed in both passes: the switch must be read again after the workspace has changed,
    // whether the file is there or not.
    resetScriptVarLogSwitch();
    for (const std::string keyword : {"function ", "static function "})
      for (const std::vector<std::string>& body : bodies) {
        SCOPED_TRACE(keyword + body[2] + (logged ? " (logged)" : ""));
        std::string ends[2];
        for (int road = 0; road < 2; ++road) {
          std::vector<std::string> lines = {"var pd = 5;", "var ps = 0;"};
          for (const std::string& l : withFunction(keyword, body)) lines.push_back(l);
          // Runs after the compile and so replaces the 5 and 0 of the declarations. Both roads
          // start from the same bytes.
          ends[road] = runOnRoad(road, lines, [&] {
            setScriptHandleTicketForTest(0);  // handles in log lines count from the same ticket
            // The byte E2 opens a three-byte UTF-8 sequence, but the closing quote follows it, so
            // the text is cut off in the middle of a character.
            current->FJsData()->setStringValue("pd", "\"a\xE2\"");
            // E2 80 9D is the right double quotation mark, and the 80 between is a continuation
            // byte on its own. The literal is split before the b because a hex escape takes all
            // hex digits that follow, and b is one of them.
            current->FJsData()->setStringValue("ps", "\xE2\x80\x9D" "b\x80" "\xE2\x80\x9D");
          });
          // Adds the full log to the traced lines that runOnRoad has already appended, so the
          // wording and order of log lines must agree as well.
          for (const std::string& line : logLines()) ends[road] += "\n" + line;
        }
        EXPECT_EQ(ends[0], ends[1]);
        if (logged) logLinesSeen += std::count(ends[0].begin(), ends[0].end(), '\n');
      }
  }
  // Without this the test could pass with the log never switched on, by comparing two outcomes
  // that both lack log lines. The count comes from the logged pass and covers traced lines too.
  EXPECT_GT(logLinesSeen, 30);
}

// A comment line once joined the statement after it, so the "if" it stood before was never
// run; a comment after a statement, or one in a data block, swallowed the next line the same way.
TEST_F(ScriptRunTest, CommentsAreNotPartOfTheScript) {
  struct TCase {
    const char* name;
    std::vector<std::string> lines;
    const char* result;
  };
  // The results reveal a line that was lost or run wrongly. In the first case the false branch is
  // skipped and the true one adds 2; had "r=1;" run despite its condition, the result would be 3.
  // In the data block both fields must survive their comments to give 5 + 7.
  const TCase cases[] = {
      {"a comment line before a condition",
       {"function f(){", "var r = 0;", "// a false condition", "if (1 == 2) {", "r=1;", "}", "// a true one",
        "if (2 == 2) {", "r=r + 2;", "}", "return r;", "}"},
       "2"},
      {"a comment after a statement and after a brace",
       {"function f(){", "var r = 1; // first", "if (r == 1) { // taken", "r=r + 1; // second", "}",
        "return r;", "}"},
       "2"},
      {"an indented comment between else branches",
       {"function f(){", "var r = 0;", "if (1 == 2) {", "r = 1;", "}", "  // otherwise", "else {", "r=2;", "}",
        "return r;", "}"},
       "2"},
      {"slashes inside a text stay", {"function f(){", "var s = \"http://a//b\";", "return s;", "}"},
       "http://a//b"},
      {"a comment inside the page data block",
       {"data:{", "// how many", "n: 5,", "m: 7 // the last", "}", "function f(){", "return n + m;", "}"},
       "12"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    compile(c.lines);
    EXPECT_EQ(run("f"), c.result);
  }
}

// "r = 1;" inside a function was a line of no class and never ran while "r=1;" did: every way of
// writing the "=" must reach the same store, wherever the line stands.
TEST_F(ScriptRunTest, AnAssignmentWrittenWithBlanksTakesEffectWhereverItStands) {
  // Something that can be assigned, with the text that names it in the script and a label for
  // failures. Together with the places and the spellings of "=" it forms a grid, so a spelling
  // that works in one place only is found.
  struct TTarget {
    const char* name;
    const char* target;
    bool js2Only;  // members are assigned in page functions only
  };
  const TTarget targets[] = {
      {"a local", "l", false}, {"a data-block field", "d", false}, {"a global", "g", false},
      {"a page-data member", "o.k", true}};
  const char* const equals[] = {"=", " = ", " =", "= ", "\t=\t", "  \t=  "};
  // The lines around the assignment: open is put before it and close after it, and the two must
  // balance.
  struct TPlace {
    const char* name;
    std::vector<std::string> open, close;
  };
  // Each place is built so that its body is reached: the else stands after a false condition and
  // the while runs exactly once. The for body runs twice, which is harmless because the assigned
  // value does not depend on the round.
  const TPlace places[] = {
      {"the body", {}, {}},
      {"an if body", {"if (1 == 1) {"}, {"}"}},
      {"an else body", {"if (1 == 2) {", "}", "else {"}, {"}"}},
      {"a while body", {"var n = 0;", "while (n < 1) {", "n = n + 1;"}, {"}"}},
      {"a for body", {"for (i = 0; i < 2; i++) {"}, {"}"}},
  };
  for (const std::string keyword : {"function ", "static function "})
    for (const TTarget& t : targets) {
      // Leaves four targets for js2 and three for static functions; with five places and six
      // spellings that makes 210 scripts.
      if (t.js2Only && keyword != "function ") continue;
      for (const TPlace& place : places)
        for (const char* eq : equals) {
          SCOPED_TRACE(keyword + t.name + " in " + place.name + " with \"" + eq + "\"");
          finalizeStaticJsFunctions();
          initStaticJsFunctions();
          // The target starts at 0 in each of its forms, so the expected 7 cannot be a value left
          // from the declarations.
          std::vector<std::string> lines = {"data:{", "d: 0,", "o: {\"k\": 0}", "}", "var g = 0;",
                                            keyword + "f(){", "var l = 0;"};
          lines.insert(lines.end(), place.open.begin(), place.open.end());
          // The spelling under test is placed between the name and a sum, so 7 also shows that the
          // right side was evaluated and not stored as text.
          lines.push_back(std::string(t.target) + eq + "6 + 1;");
          lines.insert(lines.end(), place.close.begin(), place.close.end());
          lines.push_back(std::string("return ") + t.target + ";");
          lines.push_back("}");
          compile(lines);
          EXPECT_EQ(run("f"), "7");
          // These two live in the page data, where the write must arrive as well. The local is
          // gone after the run, and the member is checked through the returned value alone.
          if (std::string(t.target) == "d" || std::string(t.target) == "g") {
            EXPECT_EQ(data(t.target), "7");
          }
        }
    }
}

// Declarations and calls take blanks and tabs the same way, inside a function and outside.
TEST_F(ScriptRunTest, DeclarationsAndCallsWrittenWithBlanksOrTabsTakeEffect) {
  struct TCase {
    const char* name;
    std::vector<std::string> lines;
    const char* result;
    const char* global;  // g afterwards
  };
  // In the call cases f returns g, so a call line that was not recognised would give 0 instead of
  // 5. The last case is the opposite check: "g == 4" contains an equals sign but must leave g at
  // 3.
  const TCase cases[] = {
      {"a global declared with tabs", {"var\tg\t=\t5;", "function f(){", "return g;", "}"}, "5", "5"},
      {"a global declared with wide blanks", {"var  g   =  5 ;", "function f(){", "return g;", "}"}, "5", "5"},
      {"a local declared with tabs",
       {"var g = 0;", "function f(){", "var\tl\t=\t5;", "g = l;", "return l;", "}"}, "5", "5"},
      {"a call with a blank before its bracket",
       {"var g = 0;", "function h(v){", "g = v;", "}", "function f(){", "h (5);", "return g;", "}"}, "5", "5"},
      {"a call with a tab before its bracket",
       {"var g = 0;", "function h(v){", "g = v;", "}", "function f(){", "h\t(5);", "return g;", "}"}, "5", "5"},
      {"a tab inside a text stays a tab",
       {"var g = 0;", "function f(){", "g = \"a\tb\";", "return g;", "}"}, "a\tb", "a\tb"},
      {"a comparison statement assigns nothing",
       {"var g = 3;", "function f(){", "g == 4;", "g==4;", "return g;", "}"}, "3", "3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    compile(c.lines);
    EXPECT_EQ(run("f"), c.result);
    // Checked apart from the result because one case returns a local; there g shows that the
    // assignment after the declaration ran too.
    EXPECT_EQ(data("g"), c.global);
  }
}
