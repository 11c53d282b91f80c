/*
 * Checks how script calls are carried out: how a name finds a built-in or a page function, how
 * arguments are split and evaluated, and how the call text is rebuilt for the page lookup.
 * Expressions run on behalf of f1 or f2, two empty functions whose headers differ in "static",
 * because call-shaped arguments are treated differently for each. The test page records the last
 * lookup text and the console lines, which show steps the result alone does not.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/js_call.h"
#include "script/js_eval.h"
#include "support/script_fixture.h"

namespace {
class CallTest : public ::testing::Test {
 protected:
  TTestPage page;
  // Takes the page's address, so page has to be declared before it.
  TScriptTestEnv env{&page};
  TFunction* f2 = page.addFunction("function f2() {", {});
  TFunction* f1 = page.addFunction("static function f1() {", {});
  std::vector<std::string> alerts;
  void SetUp() override {
    setSystemFunctionHandler(fn_alert, [this](std::string& r, TFunction* f, const std::string& c) {
      // Keeps the call text as received and answers with the number of arguments, so "Alert(1, 2)"
      // gives "2".
      alerts.push_back(c);
      r = std::to_string(jsEvalArgs(f, c, true, false, {}, false).size());
    });
    page.data.setStringValue("n", "4");
  }
};
}  // namespace

TEST_F(CallTest, BuiltInsByName) {
  EXPECT_EQ(runOne(f1, "Alert(1, 2)"), "2");
  EXPECT_EQ(runOne(f1, "ALERT(1)"), "1");
  EXPECT_EQ(alerts, (std::vector<std::string>{"Alert(1, 2)", "ALERT(1)"}));
  page.addFunction("function alert(x) {", {"return 99;"});  // a page function named like a built-in
  // The built-in wins: "1" is its argument count, where the page function would give 99.
  EXPECT_EQ(runOne(f2, "alert(1)"), "1");
  EXPECT_EQ(runOne(f1, "updateServerInfo(1)"), "");
  EXPECT_EQ(runOne(f1, "LayuiUpdateCurWhere()"), "");
  EXPECT_EQ(runOne(f1, std::string(256, 'a') + "()"), "");
  std::string result = "stale";
  // The text already in result must not come back as the answer.
  EXPECT_EQ(jsCallSystemFunction(result, f1, fn_getClientVersion, "getClientVersion()"), "");
}

TEST_F(CallTest, PageFunctionsAndRebuiltCallText) {
  page.addFunction("function twice(x, label) {", {"return x * 2;"});
  // With n as 4 the first argument becomes 5. The rebuilt text has numbers bare and other text in
  // quotes.
  EXPECT_EQ(runOne(f2, "twice(n + 1, \"a b\")"), "10");
  EXPECT_EQ(page.lastLookupText, "twice(5,\"a b\");");
  // Quoted digits lose their quotes, and the unknown name x is passed as the text "x".
  EXPECT_EQ(runOne(f1, "twice(\"7\", x)"), "14");
  EXPECT_EQ(page.lastLookupText, "twice(7,\"x\");");

  // A function of another page calls the current page's function of that name.
  TTestPage other;
  TFunction* foreign = other.addFunction("function caller() {", {});
  EXPECT_EQ(runOne(foreign, "twice(2)"), "4");

  // A name that resolves to nothing gives "", not the previous call's value.
  page.addFunction("function gx() {", {"return \"x\";"});
  EXPECT_EQ(runOne(f2, "gx()"), "x");
  EXPECT_EQ(runOne(f2, "nosuchfunction(1)"), "");
}

TEST_F(CallTest, ArgumentLists) {
  // The list ends at the first empty argument, so the 2 is lost; a call without its closing
  // bracket yields no arguments.
  EXPECT_EQ(jsEvalArgs(f1, "f(1,,2)", true, false, {}, false), (std::vector<std::string>{"1"}));
  EXPECT_TRUE(jsEvalArgs(f1, "f()", true, false, {}, false).empty());
  EXPECT_TRUE(jsEvalArgs(f1, "f(1, 2", true, false, {}, false).empty());
  EXPECT_EQ(jsEvalArgs(f1, "f(\"a,b\", n)", true, false, {}, false), (std::vector<std::string>{"a,b", "4"}));

  // js1: a call-shaped argument reaches the built-in as call text, inner arguments evaluated.
  EXPECT_EQ(jsEvalArgs(f1, "trim(abs(n + 1, x))", true, false, {}, false),
            (std::vector<std::string>{"abs(5,\"x\")"}));
  // js2: it runs, except at a callback position.
  env.countingCalls = 0;
  // The "1" is what abs answers in this environment, not the absolute value of 4.
  EXPECT_EQ(jsEvalArgs(f2, "trim(abs(n))", true, false, {}, false), (std::vector<std::string>{"1"}));
  EXPECT_EQ(env.countingCalls, 1);
  // The set names callback positions counted from 0. The call there stays text, but its inner n +
  // 1 is already worked out as 5.
  EXPECT_EQ(jsEvalArgs(f2, "setTimeout(abs(n + 1), 100)", true, false, {0}, false),
            (std::vector<std::string>{"abs(5)", "100"}));
  EXPECT_EQ(jsEvalArgs(f1, "setTimeout(abs(n), 100)", true, false, {0}, false),
            (std::vector<std::string>{"abs(4)", "100"}));
  EXPECT_EQ(jsEvalArgs(f2, "waitForDomShowed(abs(1), trim(\" z \"))", true, false, {1}, false),
            (std::vector<std::string>{"1", "trim(\" z \")"}));
  // Only the calls at ordinary positions under f2 ran: abs(n) in trim and abs(1) here.
  EXPECT_EQ(env.countingCalls, 2);
}

TEST_F(CallTest, HandlesAsArguments) {
  page.data.setStringValue("o", "{a:1}");
  EXPECT_EQ(jsEvalArgs(f2, "f(o)", true, false, {}, false), (std::vector<std::string>{"{\"a\":1}"}));
  // The last argument keeps the object as a handle; with false it is turned into JSON text.
  const auto kept = jsEvalArgs(f2, "f(o)", true, false, {}, true);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].rfind("#\x01H", 0), 0u);
}

TEST_F(CallTest, SelfReproducingCallStops) {
  // The returned text is itself a call to loop, so evaluating it would go on without end. The
  // whole expression gives "" and one console line names the function.
  page.addFunction("static function loop() {", {"return \"loop()\";"});
  EXPECT_EQ(jsEvalExpression(f1, "loop() + 1", false), "");
  const auto console = page.consoleLines();
  ASSERT_EQ(console.size(), 1u);
  EXPECT_NE(console[0].find("loop"), std::string::npos);
}

TEST(LoginState, TextsClearedAtShutDown) {
  TLoginState& s = loginState();
  {
    std::lock_guard<std::recursive_mutex> g(s.FLock);
    s.account = "u";
    s.password = "p";
    s.parserLastError = "e";
  }
  s.clearTexts();
  EXPECT_TRUE(s.account.empty() && s.password.empty() && s.parserLastError.empty());
}
