/*
 * Pins the evaluator's exact answers for both script kinds, with the console lines they may leave.
 * The EvalTest fixture gives each test a fresh page, two functions and a few variables, and run()
 * checks tables of texts against them. Further tests count calls to prove that skipped branches do
 * not run, overfill the cache of parsed forms from inside a call, and switch to locales with a
 * decimal comma. The last one checks which literals may keep a number read in advance.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>
#include <thread>
#include <vector>

#include "script/js_call.h"
#include "script/js_eval.h"
#include "script/js_eval_forms.h"
#include "script/js_value_text.h"
#include "script/script_text.h"
#include "support/script_fixture.h"

namespace {
struct EvalCase {
  bool js2;
  const char* text;
  const char* value;
  const char* console;  // nullptr: no console line
};

class EvalTest : public ::testing::Test {
 protected:
  // page must be declared before env, which takes its address, and before the functions that are
  // added to it.
  TTestPage page;
  TScriptTestEnv env{&page};
  TFunction* f2 = page.addFunction("function f2() {", {});
  TFunction* f1 = page.addFunction("static function f1() {", {});

  void SetUp() override {
    page.data.setStringValue("n", "5");
    page.data.setStringValue("a", "7");
    page.data.setStringValue("b", "5");
    // The value is stored with its quotes; evaluation drops them, so s + 1 gives "text1".
    page.data.setStringValue("s", "\"text\"");
    page.data.setStringValue("e", "");
    page.data.setStringValue("z", "0");
    page.data.setStringValue("o", "{a:7,list:[\"x\",\"y\"]}");
  }
  void run(const std::vector<EvalCase>& cases) {
    for (const EvalCase& c : cases) {
      // Cleared for each row, so a line logged by one text is not blamed on the next.
      page.console.clear();
      SCOPED_TRACE(std::string(c.js2 ? "js2: " : "js1: ") + c.text);
      EXPECT_EQ(jsEvalExpression(c.js2 ? f2 : f1, c.text, false), c.value);
      if (c.console == nullptr) {
        // The message is built only when the check fails, and then the console has a first line to
        // show.
        EXPECT_TRUE(page.console.empty()) << page.console.front();
      } else {
        // Asserted because the next check reads the first line; a failure here leaves run() and
        // skips the rows that remain.
        ASSERT_EQ(page.console.size(), 1u);
        EXPECT_EQ(page.console[0], c.console);
      }
    }
  }
};
}  // namespace

// Brackets do not group arithmetic in js2: (1+2) stays a text, so with * it is an error and with +
// it is joined to "(1+2)3". The js1 error line names only the function, while js2 adds the
// expression. abs(3) is expected to be 1, so those rows test the call and its sign, not the
// arithmetic.
TEST_F(EvalTest, Expressions) {
  run({
      {true, "0.1+0.2", "0.3", nullptr},
      {true, "2+3*4", "14", nullptr},
      {true, "7/2", "3.5", nullptr},
      {true, "10/4*2", "5", nullptr},
      {true, "999999999999999+1", "1E15", nullptr},
      {true, "0.00001*5", "5E-5", nullptr},
      {true, "1/0", "1/0", nullptr},
      {true, "1.50", "1.50", nullptr},
      {true, "1.50+0", "1.5", nullptr},
      {true, "-12.5", "-12.5", nullptr},
      {true, "a + b", "12", nullptr},
      {true, "\"sum=\" + a", "sum=7", nullptr},
      {true, "\"a\\tb\" + \"\\u4e2d\"", "a\tb中", nullptr},
      {true, "s + 1", "text1", nullptr},
      {true, "s - 1", "", "!!![ERROR]运算式子逻辑错误，非数字参与逻辑运算(f2) 式子=s - 1"},
      {true, "(1+2)*3", "", "!!![ERROR]运算式子逻辑错误，非数字参与逻辑运算(f2) 式子=(1+2)*3"},
      {true, "(1+2)+3", "(1+2)3", nullptr},
      {true, "o.a * 2", "14", nullptr},
      {true, "o", "{\"a\":7,\"list\":[\"x\",\"y\"]}", nullptr},
      {true, "nothing", "nothing", nullptr},
      {true, "no.thing", "", nullptr},
      {true, "'q'", "'q'", nullptr},
      {true, "n > 3 ? \"big\" : \"small\"", "big", nullptr},
      {true, "n > 9 ? \"big\" : n > 4 ? \"mid\" : \"small\"", "mid", nullptr},
      {true, "n == 5", "1", nullptr},
      {true, "n != 5", "0", nullptr},
      {true, "n > 1 && n < 9", "1", nullptr},
      {true, "typeof nothing", "string", nullptr},
      {true, "typeof(o)", "object", nullptr},
      {true, "typeof null", "object", nullptr},
      {true, "typeof true", "boolean", nullptr},
      {true, "typeof 1.5", "string", nullptr},
      {true, "abs(3)", "1", nullptr},
      {true, "-abs(3)", "-1", nullptr},
      {true, "-trim(\" x \")", "-trim(\" x \")", nullptr},
      {false, "a + b", "12", nullptr},
      {false, "\"sum=\" + a", "sum=7", nullptr},
      {false, "s + 1", "text1", nullptr},
      {false, "s - 1", "", "!!![ERROR]运算式子逻辑错误，非数字参与逻辑运算(f1)"},
      {false, "10/4*2", "5", nullptr},
      {false, "1.50", "1.50", nullptr},
      {false, "nothing", "nothing", nullptr},
      {false, "no.thing", "", nullptr},
      {false, "abs(1) + 1", "2", nullptr},
      {false, "0.1+0.2", "0.3", nullptr},
      {false, "1.50+0", "1.5", nullptr},
      {false, "\"<\" + trim(\" a-b \") + 1", "<a-b1", nullptr},
      {false, "\"a(b)\"", "a(b)", nullptr},
  });
}

TEST_F(EvalTest, Conditions) {
  struct Cond {
    bool js2;
    const char* text;
    bool holds;
  };
  // Quoted numbers still compare as numbers: as text "10" would sort before "9". An empty value
  // equals 0. The js1 rows show its narrower rules, where a bare n, !z and TRUE are all false.
  const Cond conds[] = {
      {true, "10 > 9", true},          {true, "\"10\" > \"9\"", true},  {true, "\"b\" > \"a\"", true},
      {true, "\"abc\" < \"abd\"", true}, {true, "e == 0", true},          {true, "1 === \"1\"", false},
      {true, "1 == \"1\"", true},      {true, "1 !== \"1\"", true},      {true, "!(1 == 2 || 2 == 3)", true},
      {true, "(1 == 1) && !(2 == 2)", false}, {true, "z", false},        {true, "!z", true},
      {true, "n", true},               {true, "abs(1) == 1", true},      {true, "", false},
      {true, "(1 == 1", false},        {true, "TRUE", true},
      {false, "n", false},             {false, "!z", false},             {false, "true", true},
      {false, "TRUE", false},          {false, "n == 5 && (a == 7)", true}, {false, "(a == 1", false},
      {false, "n >= 5 || a < 1", true}, {false, "s == text", true},
  };
  for (const Cond& c : conds)
    EXPECT_EQ(jsEvalCondition(c.js2 ? f2 : f1, c.text), c.holds) << (c.js2 ? "js2: " : "js1: ") << c.text;
}

TEST_F(EvalTest, ConditionsShortCircuit) {
  env.countingCalls = 0;
  // abs answers 1, so abs(1) == 2 fails and abs(2) is skipped; abs(3) == 1 then holds and abs(4)
  // is skipped, which makes two calls.
  EXPECT_TRUE(jsEvalCondition(f2, "abs(1) == 2 && abs(2) == 1 || abs(3) == 1 || abs(4) == 1"));
  EXPECT_EQ(env.countingCalls, 2);
  env.countingCalls = 0;
  EXPECT_EQ(jsEvalExpression(f2, "n > 1 ? abs(1) : abs(2)", false), "1");
  EXPECT_EQ(env.countingCalls, 1);
  env.countingCalls = 0;
  EXPECT_FALSE(jsEvalCondition(f1, "abs(1) == 1"));  // js1: the parenthesis is a group
  EXPECT_EQ(env.countingCalls, 0);
}

TEST_F(EvalTest, CallResultsPostfix) {
  page.data.setStringValue("arr", "[\"p\",\"q\",\"r\"]");
  setSystemFunctionHandler(fn_getShopInfo, [](std::string& r, TFunction*, const std::string&) {
    std::string v, j;
    // Handle mode surrounds only the variable read, so the result can carry the array as a handle
    // for the postfix to work on; it must be left again before evaluation goes on.
    enterScriptHandleMode();
    static_cast<TTestPage*>(scriptCurHtml().get())->data.CheckValAndGetStringValue("arr", nullptr, v, j);
    leaveScriptHandleMode();
    r = v;
  });
  EXPECT_EQ(jsEvalExpression(f2, "getShopInfo()[1]", false), "q");
  EXPECT_EQ(jsEvalExpression(f2, "getShopInfo().length", false), "3");
  EXPECT_EQ(jsEvalExpression(f2, "trim(\"abcd\").length()", false), "4");
  // An index past the end gives an empty text and no error.
  EXPECT_EQ(jsEvalExpression(f2, "getShopInfo()[7]", false), "");
  EXPECT_EQ(jsEvalExpression(f2, "getShopInfo() + \"\"", false), "[\"p\",\"q\",\"r\"]");
  purgeScriptHandleTables();
}

// Parsed forms are kept per thread and bounded. A call inside an evaluation that
// evaluates more new texts than the cache holds must not drop the form still in use.
TEST_F(EvalTest, ParsedFormsOutliveEvaluationsInsideACall) {
  // n is 5, so the text for k has the value k + 5, and each k makes a text of its own.
  auto distinct = [](size_t k) { return std::to_string(k) + " + n"; };
  setSystemFunctionHandler(fn_getShopInfo, [&](std::string& r, TFunction*, const std::string&) {
    size_t wrong = 0;
    // The offset keeps these texts apart from those that filled the cache, so each needs a new
    // form and together they are twice what it holds.
    for (size_t k = 0; k < 2 * kJsFormCacheEntries; ++k)
      if (jsEvalExpression(f2, distinct(k + kJsFormCacheEntries), false) != std::to_string(k + kJsFormCacheEntries + 5))
        ++wrong;
    // The number of wrong answers becomes the call's result. With none the outer chain is
    // 7*2+0+5-1 = 18, and any error inside shifts that sum.
    r = std::to_string(wrong);
  });
  // A new thread starts with an empty cache, so earlier tests cannot affect the count; join()
  // keeps the captured locals alive until it ends.
  std::thread([&] {
    for (size_t k = 0; k < kJsFormCacheEntries; ++k) jsEvalExpression(f2, distinct(k), false);  // full now
    EXPECT_EQ(jsEvalExpression(f2, "a * 2 + getShopInfo() + b - 1", false), "18");
    EXPECT_EQ(jsEvalExpression(f2, "a * 2 + getShopInfo() + b - 1", false), "18");
    EXPECT_LE(jsCachedFormCount(), kJsFormCacheEntries);
  }).join();
}

TEST(EvalNoPage, TextComesBackUnevaluated) {
  TScriptTestEnv env(nullptr);
  TFunction f;
  f.js2 = true;
  EXPECT_EQ(jsEvalExpression(&f, "1+2", false), "1+2");
  // Not even the blanks around the text are trimmed when there is no page, and a null function is
  // accepted.
  EXPECT_EQ(jsEvalExpression(nullptr, " a + b ", false), " a + b ");
}

namespace {
struct TCommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};
}  // namespace

TEST_F(EvalTest, NumbersKeepThePointUnderACommaLocale) {
  // The locale object takes ownership of the facet. A locale built this way has no name, so making
  // it global leaves the C locale alone; that one is set separately below.
  const std::locale before = std::locale::global(std::locale(std::locale::classic(), new TCommaPunct));
  // Copied into a string, because the pointer setlocale returns may be overwritten by the next
  // call.
  const std::string oldC = std::setlocale(LC_ALL, nullptr);
  // The first name installed on the machine is used; with none of them the C locale stays as it
  // was and only the C++ one has the comma.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
    if (std::setlocale(LC_ALL, name) != nullptr) break;
  run({
      {true, "0.1+0.2", "0.3", nullptr},
      {true, "1.5*3", "4.5", nullptr},
      {false, "7/2", "3.5", nullptr},
      {true, "0.00001*5", "5E-5", nullptr},
  });
  EXPECT_TRUE(jsEvalCondition(f2, "2.5 > 2.25"));
  // Both locales belong to the whole process and must be put back for the tests that follow. A
  // failed assertion in run() leaves only run(), so these lines are still reached.
  std::setlocale(LC_ALL, oldC.c_str());
  std::locale::global(before);
}

// A literal's number is read once when its form is parsed: only where the calculator, the
// comparison and the whole-number reader all read its text as that same number.
TEST(EvalLiteralNumbers, ReadOnceOnlyWhereEveryReaderAgrees) {
  // Only the plain spelling counts: 7 does, but 007, 1. and 1e3 do not, though they could be read
  // as whole numbers too. Fifteen digits are accepted and sixteen are not, and quotes around the
  // digits make no difference.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"0", true},     {"7", true},     {"-3", true},    {"999999999999999", true}, {"\"12\"", true},
      {"-0", false},   {"007", false},  {"2.5", false},  {"1e3", false},            {"0x10", false},
      {"1.", false},   {".5", false},   {"1000000000000000", false},                {"\"x\"", false},
      {"- 3", false},  {"+3", false},
  };
  for (const auto& [text, whole] : cases) {
    SCOPED_TRACE(text);
    const TJsOperand o = jsParseJs2Operand(text);
    EXPECT_EQ(o.plainWhole, whole);
    // number is checked only where plainWhole is set; for the other literals nothing is claimed
    // about it.
    if (!o.plainWhole) continue;
    double read = 0;
    ASSERT_TRUE(jsReadsAsWholeNumber(o.detail, read));
    EXPECT_EQ(read, o.number);
    EXPECT_EQ(jsToFloat(o.detail), o.number);
  }
}
