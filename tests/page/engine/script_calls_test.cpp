// Page-function calls, element events and page variables with the real interpreter.
#include <gtest/gtest.h>

#include "page/engine/binding/bind_runtime.h"
#include "page/engine/page_script_fixture.h"
#include "page/engine/script/js_calls.h"
#include "page/engine/script/js_vars.h"
#include "page/model/js_frames.h"
#include "runtime/clock.h"
#include "script/js_call.h"

namespace {
// Compiles one small page script for each test and calls its functions by name, through element
// events and through the hook, then reads the effect back from page data. The handlers write to
// the variable got, so its text shows which ran, in what order and with what arguments. Elements
// nest as root, parent and child, and the click handler on parent is what a bubbling click
// reaches. Snapshot tests must attach their handlers before TakeSnapshot.
PTDom addElement(int32_t parentIndex, const std::string& id) {
  PTDom d = g_domTree.addChildNULLNode(parentIndex);
  d->base.ID = id;
  d->base.LabelName = "div";
  g_domTree.updateDict(d->FTreeNodeIndex);
  return d;
}
}  // namespace

class ScriptCallsTest : public PageScriptTest {
 protected:
  void SetUp() override {
    PageScriptTest::SetUp();
    compile({"data:{", "form:{\"qty\":\"1\",\"name\":\"a\"},", "rows:[10,11,12],", "i:2", "}", "computed:{", "total: form.qty,", "}",
             "function two(a,b=5){", "got=a + \"|\" + b;", "}",
             "function seven(){", "return 7;", "}",
             "function noret(){", "var x = 1;", "}",
             "function onparent(a,b,c){", "got=got + \"P:\" + a + \",\" + b + \",\" + c + \";\";", "}",
             "function onchild(a){", "got=got + \"C:\" + a + \";\";", "}",
             "function retchild(a){", "got=got + \"R;\";", "return 1;", "}",
             "function withe(){", "got=e.k;", "}",
             "function onchanged(){", "got=form.qty;", "}",
             "function outerf(){", "alert(\"o\");", "innerf();", "alert(\"o2\");", "}",
             "function innerf(){", "alert(\"i\");", "}",
             "function onuserinbook(){", "return 1;", "}",
             "function renderDashboardCharts(){", "renderDashboardCharts();", "}"});
    // The functions assign got, which the data block does not declare, so it is created here
    // first: a write to an unknown name is refused.
    current->FJsData()->setStringValue("got", "");
    current->FJsData()->setStringValue("word", "hello");
    root = addElement(g_domTree.rootNodeIndexB(), "root");
    parent = addElement(root->FTreeNodeIndex, "parent");
    child = addElement(parent->FTreeNodeIndex, "child");
    parent->addDomEvent("click", 0, "onparent");
    PageEngineHooks().host.startInlineProgress = [this](TWebHtml&, const std::string& id, int32_t size) {
      trace("spinner start " + id + " " + std::to_string(size));
      return uint64_t(42);
    };
    PageEngineHooks().host.finishAutoProgress = [this](uint64_t id) { trace("spinner finish " + std::to_string(id)); };
    clearTrace();
  }
  void TearDown() override {
    // A handler can hold references to a test's local variables, as the alert one does to seen, so
    // it must not outlive the test.
    clearSystemFunctionHandlers();
    PageScriptTest::TearDown();
  }
  PTDom root = nullptr, parent = nullptr, child = nullptr;
};

TEST_F(ScriptCallsTest, ArgumentsBindToDeclaredParametersOnly) {
  run("two", {"x"});
  EXPECT_EQ(data("got"), "x|");  // the missing one is empty, not its default
  run("two", {"x", "y", "z"});
  EXPECT_EQ(data("got"), "x|y");
  EXPECT_EQ(run("seven"), "7");
  EXPECT_EQ(run("noret"), "");
  // The frames of finished calls are gone, also after the one that returned nothing.
  EXPECT_EQ(jsFrameTop(), nullptr);
}

TEST_F(ScriptCallsTest, LiveEventsBubbleUntilStopOrADataReturn) {
  // A modify of 1 stops the bubbling. With data, the parent's a takes the text whole while b and c
  // print as their own names; with empty data all three print as nothing. C: standing before P:
  // shows that handlers run from the element outwards.
  struct Case {
    const char* title;
    const char* childHandler;  // "" none
    uint8_t modify;
    const char* data;
    const char* got;
  } cases[] = {
      {"no handler: the parent runs with the same data", "", 0, "d1", "P:d1,b,c;"},  // only the first parameter is bound
      {"stop keeps the parent from running", "onchild", 1, "d1", "C:d1;"},
      {"without stop both run", "onchild", 0, "d1", "C:d1;P:d1,b,c;"},
      {"a return with data ends the dispatch", "retchild", 0, "d1", "R;"},
      {"a return without data does not", "retchild", 0, "", "R;P:,,;"},
      {"a handler text naming no function still bubbles", "nosuch", 0, "d1", "P:d1,b,c;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    child->clearDomEvent();
    // Handlers are added as CLICK and raised as Click, so the cases also rely on event names
    // matching without regard to case.
    if (*c.childHandler) child->addDomEvent("CLICK", c.modify, c.childHandler);
    current->FJsData()->setStringValue("got", "");
    callJavaScriptFunction(*current, child, "Click", c.data);
    EXPECT_EQ(data("got"), c.got);
  }
  callJavaScriptFunction(*current, static_cast<PTDom>(nullptr), "click", "x");  // nothing for nil
}

TEST_F(ScriptCallsTest, SnapshotEventsSplitDataAtTopLevelCommasAndBindJsonWhole) {
  child->addDomEvent("click", 0, "withe");
  g_domTree.TakeSnapshot();
  std::string event = "CLICK";
  // The call lower-cases the event name in place, so the name has to be a variable. The comma
  // inside the brackets does not split, and the third parameter receives (c,d).
  callJavaScriptFunction(*current, g_domTree.getDomInSnapshot("parent", true), event, "a,b,(c,d)");
  EXPECT_EQ(event, "click");
  EXPECT_EQ(data("got"), "P:a,b,(c,d);");
  current->FJsData()->setStringValue("got", "");
  // withe declares no parameters yet reads e.k, so the object has to be reachable under the name
  // e.
  callJavaScriptFunction(*current, g_domTree.getDomInSnapshot("child", true), event, "{\"k\":\"v\"}");
  EXPECT_EQ(data("got").substr(0, 1), "v");  // e.k, then the parent with the whole object
}

// The click dispatch and the editor reach element handlers only through the hook.
TEST_F(ScriptCallsTest, TheElementEventHookRunsTheSnapshotHandlers) {
  const auto& byDom = PageEngineHooks().input.callJavaScriptFunctionByDom;
  ASSERT_TRUE(byDom);
  g_domTree.TakeSnapshot();
  byDom(*current, g_domTree.getDomInSnapshot("child", true), "Click", "x");
  EXPECT_EQ(data("got"), "P:x,b,c;");  // bubbled from the child to its parent's handler
}

TEST_F(ScriptCallsTest, ChangedWritesTheVModelValueBackBeforeTheHandler) {
  // The order is write-back, handler, flush: " 007 " is stored in form.qty as 7, onchanged copies
  // it to got, and the flush then brings total up to date. A handler called first would have put
  // the old 1 into got.
  child->addDomEvent("changed", 1, "onchanged");
  child->bindVModelPath = "form.qty";
  child->bindVModelNumber = true;
  child->base.FInputValue = " 007 ";
  callJavaScriptFunction(*current, child, "changed", "");
  EXPECT_EQ(data("form.qty"), "7");
  EXPECT_EQ(data("got"), "7");
  EXPECT_EQ(data("total"), "7");  // the flush after the call recomputed it
}

TEST_F(ScriptCallsTest, ALoadingClickRunsInsideASpinnerAndRestoresTheToken) {
  // Bit 2 asks for the spinner and bit 1 stops the bubbling. The 42 returned by the start hook is
  // what finishes the spinner, and the token 5 set before the click is back afterwards.
  child->addDomEvent("click", 2 | 1, "onchild");
  current->runState().FCurrentClickLoadingToken = 5;
  callJavaScriptFunction(*current, child, "click", "d");
  EXPECT_EQ(data("got"), "C:d;");
  std::vector<std::string> spinner;
  for (const std::string& t : traced())
    if (t.rfind("spinner", 0) == 0) spinner.push_back(t);
  EXPECT_EQ(spinner, (std::vector<std::string>{"spinner start child 18", "spinner finish 42"}));
  EXPECT_EQ(current->runState().FCurrentClickLoadingToken, 5u);
}

TEST_F(ScriptCallsTest, RunInJSEventHoldsUntilTheOutermostCallEnds) {
  std::vector<std::string> seen;
  // The depth is read while each alert runs: 1 in outerf, 2 inside innerf, and 1 again after it.
  // The flag has to survive innerf's return because outerf is still running.
  setSystemFunctionHandler(fn_alert, [&](std::string&, TFunction*, const std::string& text) {
    seen.push_back(text + "=" + (GetRunInJSEvent(*current) ? "T" : "F") + std::to_string(current->FRunInJSEventDepth));
  });
  run("outerf");
  EXPECT_EQ(seen, (std::vector<std::string>{"alert(\"o\");=T1", "alert(\"i\");=T2", "alert(\"o2\");=T1"}));
  EXPECT_FALSE(GetRunInJSEvent(*current));
}

TEST_F(ScriptCallsTest, DiagnosticFunctionsLogBeginDoneAndError) {
  // The fake clock is not moved, which keeps elapsedMs at 0.
  TFakeClock clock;
  run("onUserInBook");
  EXPECT_EQ(logOn("switchbook"),
            (std::vector<std::string>{"diag js.begin function=onuserinbook page=",
                                      "diag js.done function=onuserinbook page= elapsedMs=0"}));
  // The function calls itself until the limit of 256 levels throws. Just the first and last log
  // lines are compared, so the test does not depend on what the levels in between write.
  EXPECT_THROW(run("renderdashboardcharts"), TJsValueError);
  const std::vector<std::string> lines = logOn("首页图表");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "diag js.begin function=renderdashboardcharts page=");
  EXPECT_EQ(lines.back(),
            "diag js.ERROR function=renderdashboardcharts page= TJsValueError: 函数调用嵌套超过 256 层 "
            "renderdashboardcharts");
}

TEST_F(ScriptCallsTest, PageVariablesReadFrameFirstAndWriteOnlyPlainValues) {
  PTFunction js2 = current->getOneFunction("two");
  // value is shared by the reads, so a failed one has to clear it: the third read must turn the 5
  // left by the second into an empty text.
  std::string val, value;
  struct Read {
    PTFunction fun;
    const char* name;
    bool found;
    const char* value;
  } reads[] = {
      {js2, "rows.length", true, "3"},
      {js2, "word.length", true, "5"},
      {nullptr, "word.length", false, ""},  // only js2 functions take the shortcut
      {js2, "rows[i]", true, "12"},
      {js2, "missing", false, ""},
  };
  for (const Read& r : reads) {
    EXPECT_EQ(getHtmlValValue(*current, r.fun, r.name, val, value), r.found) << r.name;
    EXPECT_EQ(value, r.value) << r.name;
  }
  // The frame hides the page data.
  pushJsFrame(js2);
  currentFrameVars(js2)->setStringValue("word", "framed");
  EXPECT_TRUE(getHtmlValValue(*current, js2, "word", val, value));
  EXPECT_EQ(value, "framed");
  current->bindClearDirty();
  EXPECT_TRUE(setHtmlValValue(*current, js2, "word", "f2"));  // a frame variable: no dirty mark
  EXPECT_TRUE(bindDirtyPaths(*current).empty());
  popJsFrame();
  EXPECT_TRUE(setHtmlValValue(*current, js2, "word", "w2"));
  EXPECT_EQ(data("word"), "w2");
  EXPECT_EQ(bindDirtyPaths(*current), (std::vector<std::string>{"word"}));
  EXPECT_FALSE(setHtmlValValue(*current, js2, "nowhere", "1"));
  EXPECT_FALSE(setHtmlValValue(*current, js2, "form", "1"));  // an object is not overwritten
  clearTrace();
  // The name matches total without regard to case, and total keeps the 1 computed from form.qty.
  EXPECT_TRUE(setHtmlValValue(*current, js2, "Total", "9"));  // refused, yet handled
  EXPECT_EQ(logOn("绑定"), std::vector<std::string>{"绑定 computed 不可赋值 Total"});
  EXPECT_EQ(data("total"), "1");
}
