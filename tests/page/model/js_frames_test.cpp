// Call frames of page functions with the real interpreter, integer operands, and the
// variable-log switch file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "page/model/js_frames.h"
#include "runtime/clock.h"
#include "runtime/workspace.h"
#include "script/js_eval.h"
#include "support/script_fixture.h"
#include "support/temp_dir.h"

namespace {

class JsFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installJsFrameHooks();
    setTestFrameProcs({[](TFunction* f) {
                         pushJsFrame(f);
                         return currentFrameVars(f);
                       },
                       [] { popJsFrame(); }});
  }
  void TearDown() override {
    setCurrentJsFunction(nullptr);
    freeAllJsFrames();
    resetScriptVarLogSwitch();
  }
  // Pushes a frame of fun holding the locals (name, value text).
  static TJsValue& push(TFunction* fun, std::initializer_list<std::pair<const char*, const char*>> locals = {}) {
    pushJsFrame(fun);
    TJsValue& vars = *currentFrameVars(fun);
    for (const auto& [name, value] : locals) vars.setStringValue(name, value);
    return vars;
  }

  TTestPage page;
  TScriptTestEnv env{&page};
  TFunction* f = page.addFunction("function f(n) {", {"var y = n*3;", "return y+n;"});
  TFunction* g = page.addFunction("function g() {", {});
  TFunction* old = page.addFunction("static function old() {", {});
};

TEST_F(JsFramesTest, RecursiveLevelsSeeTheirOwnLocals) {
  push(f, {{"x", "1"}});
  push(g, {{"x", "50"}});
  push(f, {{"x", "2"}});
  EXPECT_EQ(currentFrameVars(f)->getStringValue("x"), "2");
  EXPECT_EQ(jsEvalExpression(f, "x+1", false), "3");
  EXPECT_EQ(jsEvalExpression(g, "x+1", false), "51");  // g's frame below the top
  popJsFrame();
  EXPECT_EQ(jsEvalExpression(f, "x+1", false), "2");
  popJsFrame();
  popJsFrame();
  EXPECT_EQ(jsFrameTop(), nullptr);
}

TEST_F(JsFramesTest, TwoThreadsRunOneFunction) {
  std::atomic<int> wrong{0};
  auto run = [&](const std::string& n, const std::string& expected) {
    for (int i = 0; i < 200; ++i)
      if (runLines(f, {n}) != expected) ++wrong;
  };
  std::thread a(run, "5", "20"), b(run, "7", "28");
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(runLines(f, {"1"}), "4");
}

TEST_F(JsFramesTest, FrameVarsFallBacks) {
  EXPECT_EQ(currentFrameVars(nullptr), nullptr);
  EXPECT_EQ(currentFrameVars(f), &f->params);  // no frame of f on this thread
  TJsValue& mine = push(f);
  push(g);
  EXPECT_EQ(currentFrameVars(f), &mine);
  std::thread other([&] { EXPECT_EQ(currentFrameVars(f), &f->params); });
  other.join();
  popJsFrame();
  popJsFrame();
  EXPECT_EQ(currentFrameVars(f), &f->params);
}

TEST_F(JsFramesTest, Js2ContextFromTopFrameOrCurrentFunction) {
  EXPECT_FALSE(isJs2Context());
  setCurrentJsFunction(f);
  EXPECT_EQ(getCurrentJsFunction(), f);
  EXPECT_TRUE(isJs2Context());
  setCurrentJsFunction(old);
  EXPECT_FALSE(isJs2Context());
  push(f);
  EXPECT_TRUE(isJs2Context());  // the top frame decides first
  push(old);
  EXPECT_FALSE(isJs2Context());
  setCurrentJsFunction(g);
  EXPECT_TRUE(isJs2Context());  // a js1 top frame leaves it to the current function
  popJsFrame();
  popJsFrame();
}

TEST_F(JsFramesTest, ResolveIntValueTable) {
  page.data.setStringValue("k", "3");
  page.data.setStringValue("p", "30");
  page.data.setStringValue("word", "\"abc\"");
  g->params.setStringValue("k", "2");
  g->params.setStringValue("p", "20");
  push(f, {{"i", "4"}, {"k", "1"}});
  push(old, {{"k", "9"}});  // a js1 frame is passed over
  setCurrentJsFunction(g);
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"k", true, 1},        // the frame first
      {" k ", true, 1},      // trimmed
      {"p", true, 20},       // then the current function's params
      {"word", true, 0},     // a variable that is no integer reads 0
      {"nothing", false, 0},
      {"7", false, 0},       // a number that is no variable
      {"", false, 0},
  };
  for (const Case& c : cases) {
    int32_t v = -1;
    EXPECT_EQ(resolveIntValue(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  setCurrentJsFunction(old);
  int32_t v = -1;
  EXPECT_TRUE(resolveIntValue("p", v));  // a js1 current function: the page data
  EXPECT_EQ(v, 30);
  popJsFrame();

  // Arithmetic is evaluated once, in the top js2 frame, without calls.
  struct Eval {
    const char* text;
    bool ok;
    int32_t value;
  } evals[] = {
      {"i+1", true, 5},
      {"i * k - 2", true, 2},
      {"i/2", true, 2},
      {"i/3", false, 0},       // not a whole number
      {"nothing+1", false, 0},
      {"abs(1)+1", false, 0},  // holds a call: refused, not run
      {"i+'1'", false, 0},     // a quote is none of names, numbers, brackets, operators
  };
  for (const Eval& e : evals) {
    int32_t r = -1;
    EXPECT_EQ(resolveIntValue(e.text, r), e.ok) << e.text;
    EXPECT_EQ(r, e.value) << e.text;
  }
  EXPECT_EQ(env.countingCalls.load(), 0);
  push(old, {{"i", "4"}});
  int32_t r = -1;
  EXPECT_FALSE(resolveIntValue("i+1", r));  // the top frame is not js2
  popJsFrame();
  popJsFrame();
  EXPECT_FALSE(resolveIntValue("i+1", r));  // no frame at all
}

TEST_F(JsFramesTest, NestedResolvingEvaluatesOnlyOnce) {
  page.data.setStringValue("arr", "[5,6,7]");
  push(f, {{"j", "2"}});
  // Evaluated directly, the index "j-1" is resolved (and evaluated) through the hook: 6.
  EXPECT_EQ(jsEvalExpression(f, "0 + arr[j-1]", false), "6");
  // Inside resolveIntValue's own evaluation the nested call does not evaluate again, so
  // the index is read as a plain value (0).
  int32_t v = -1;
  EXPECT_TRUE(resolveIntValue("0 + arr[j-1]", v));
  EXPECT_EQ(v, 5);
  EXPECT_TRUE(resolveIntValue("0 + arr[j]", v));  // a plain index needs no evaluation
  EXPECT_EQ(v, 7);
  popJsFrame();
}

TEST_F(JsFramesTest, InterpreterResolvesThroughTheInstalledHooks) {
  page.data.setStringValue("arr", "[10,20,30,40,50,60]");
  push(f, {{"i", "4"}});
  setCurrentJsFunction(f);
  EXPECT_EQ(jsEvalExpression(f, "i+1", false), "5");
  EXPECT_EQ(jsEvalExpression(f, "arr[i+1]", false), "60");
  popJsFrame();
}

TEST_F(JsFramesTest, FramesAreReusedNotReallocated) {
  popJsFrame();  // without a push: nothing
  EXPECT_EQ(jsFrameTop(), nullptr);
  for (int i = 0; i < 10; ++i) runLines(f, {"1"});
  push(f);
  push(g);
  push(f);
  popJsFrame();
  popJsFrame();
  popJsFrame();
  const size_t warm = jsFrameCount();
  for (int i = 0; i < 1000; ++i) {
    push(f, {{"a", "1"}, {"b", "2"}});
    EXPECT_EQ(runLines(f, {"2"}), "8");
    popJsFrame();
  }
  EXPECT_EQ(jsFrameCount(), warm);

  // Generations count pops; 0 is skipped.
  push(f, {{"left", "over"}});
  PTJsFrame frame = jsFrameTop();
  const int32_t before = frame->generation;
  popJsFrame();
  EXPECT_EQ(frame->generation, before + 1);
  EXPECT_EQ(frame->fun, nullptr);
  frame->generation = -1;
  push(g);
  EXPECT_EQ(jsFrameTop(), frame);  // the free head is taken again, emptied
  EXPECT_FALSE(currentFrameVars(g)->valIsExist("left"));
  popJsFrame();
  EXPECT_EQ(frame->generation, 1);
}

TEST_F(JsFramesTest, FreeAllFramesOfEveryThread) {
  std::thread a([&] { runLines(f, {"1"}); });
  a.join();  // its free frame stays in the list
  push(f, {{"x", "1"}});
  push(g);
  EXPECT_GE(jsFrameCount(), 3u);
  freeAllJsFrames();
  EXPECT_EQ(jsFrameCount(), 0u);
  EXPECT_EQ(jsFrameTop(), nullptr);
  EXPECT_EQ(runLines(f, {"2"}), "8");  // frames are made again
  EXPECT_EQ(jsFrameCount(), 1u);
}

class VarLogSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetScriptVarLogSwitch();
    EnsureWorkspaceFolders();
    path = WorkspaceFolder() + "脚本变量_log.on";
  }
  void TearDown() override { resetScriptVarLogSwitch(); }
  std::string samples(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += scriptVarLogSample() ? 'T' : 'F';
    return out;
  }
  TTempWorkspace workspace;
  TFakeClock clock;
  std::string path;
};

TEST_F(VarLogSwitchTest, FirstLineSetsTheSampling) {
  EXPECT_EQ(samples(3), "FFF");  // no file: off as at start
  struct Case {
    const char* content;  // nullptr: the file is deleted
    const char* samples;
  } cases[] = {
      {"ON\r\nignored", "TTTTTT"},
      {" 3 \n", "FFTFFT"},
      {"-1", "FFFFFF"},
      {"\xEF\xBB\xBFtrue", "TTTTTT"},
      {"off", "FFFFFF"},
      {"ON", "TTTTTT"},
      {"\nON", "FFFFFF"},  // an empty first line
      {"on", "TTTTTT"},
      {nullptr, "TTTTTT"},  // deleting the file leaves the sampling as it was
      {"", "FFFFFF"},       // an empty file
      {"0", "FFFFFF"},
  };
  for (const Case& c : cases) {
    if (c.content != nullptr)
      WriteWholeFile(path, c.content);
    else
      std::remove(path.c_str());
    clock.Advance(5000);
    EXPECT_EQ(samples(6), c.samples) << (c.content ? c.content : "(deleted)");
  }
}

TEST_F(VarLogSwitchTest, LooksAtTheFileOncePer5000Ms) {
  WriteWholeFile(path, "on");
  EXPECT_EQ(samples(1), "T");
  WriteWholeFile(path, "off");
  clock.Advance(4999);
  EXPECT_EQ(samples(3), "TTT");
  clock.Advance(1);
  EXPECT_EQ(samples(1), "F");
  WriteWholeFile(path, "on");
  EXPECT_EQ(samples(1), "F");
}

TEST_F(VarLogSwitchTest, EveryThirdCallAcrossThreads) {
  WriteWholeFile(path, "3");
  EXPECT_EQ(samples(1), "F");  // looks at the file; the shared count is 1
  std::atomic<int> sampled{0};
  auto run = [&] {
    for (int i = 0; i < 300; ++i)
      if (scriptVarLogSample()) ++sampled;
  };
  std::thread a(run), b(run);
  a.join();
  b.join();
  EXPECT_EQ(sampled.load(), 200);
}

}  // namespace
