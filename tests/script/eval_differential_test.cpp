// The evaluator against the text-rewriting reference on generated expressions and
// conditions: the same value, the same console lines and the same built-in calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "eval_reference.h"
#include "script/js_call.h"
#include "script/js_eval.h"
#include "script/js_eval_forms.h"
#include "script/js_value_text.h"
#include "support/script_fixture.h"

namespace {
// A small deterministic generator (the standard distributions differ between libraries).
class TGen {
 public:
  // A zero seed must not be passed: shifting and xoring zero gives zero, so next() would return 0
  // forever.
  explicit TGen(uint64_t seed) : s_(seed) {}
  uint32_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    // The low 11 bits are dropped and the next 32 kept, while the state carries all 64 bits on to
    // the following draw.
    return static_cast<uint32_t>(s_ >> 11);
  }
  // n must be above 0, since it is the divisor; the result lies in 0 to n - 1.
  size_t below(size_t n) { return next() % n; }
  // below(100) gives 0 to 99, so chance(30) holds for the draws 0 to 29, chance(0) never and
  // chance(100) each time.
  bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
  // The length is deduced from the array argument, so entries can be added to a list without a
  // count to keep in step.
  template <size_t N>
  const char* pick(const char* const (&items)[N]) {
    return items[below(N)];
  }

 private:
  uint64_t s_;
};

const char* const kNumbers[] = {"12", "-3", "0.5", "1.50", "007", "0", "2", "10", "9", ".", "1.", "-0", "3.25", "1E3"};
// Operators, brackets and colons inside quotes must not split the text around them. The last entry
// lacks its closing quote, so it also swallows whatever is generated after it.
const char* const kStrings[] = {"\"abc\"",   "\"a+b\"",    "\"x\\\"y\"", "\"\\u4e2d\\t\"", "`bq`", "\"10\"", "\"9\"",
                                "\"\"",      "'sq'",       "\"(a)\"",    "\"a==b\"",       "\"1-\"", "\"{k:1}\"",
                                "\"[1,2]\"", "\"a?b:c\"",  "\"abc"};
// Names set in SetUp stand beside ones that are not, such as nothing and no.thing, and beside
// upper-case spellings of known names. loc and lobj are found only in the frames.
const char* const kNames[] = {"n",        "a",       "b",      "s",        "e",         "z",     "o",
                              "o.a",      "o.list",  "arr",    "arr[1]",   "o.list[0]", "nothing", "no.thing",
                              "q",        "neg",     "t",      "nul",      "loc",       "lobj.k", "lobj",
                              "word",     "arr[i]",  "N",      "O.A",      "i",         "sp",     "quoted",
                              "[1,2]",    "{a:1}",   "o[\"a\"]", "arr[(1)]", "{b:[n]}"};
const char* const kArith[] = {"+", "-", "*", "/"};
const char* const kCompare[] = {"==", "!=", ">=", "<=", ">", "<", "===", "!=="};
// One blank is listed twice, so it comes up in half the draws.
const char* const kBlanks[] = {"", " ", " ", "  "};

// Builds random script text by recursion. expr and cond call each other, but each such call lowers
// the depth by one, and at depth 0 both fall back to atoms, so the text stays finite.
class TExprGen {
 public:
  explicit TExprGen(uint64_t seed) : g_(seed) {}

  // Half of the draws are names, a fifth numbers, a fifth strings and a tenth calls. A call may
  // hold another atom, but at one in ten such nesting soon ends.
  std::string atom() {
    switch (g_.below(10)) {
      case 0:
      case 1: return g_.pick(kNumbers);
      case 2:
      case 3: return g_.pick(kStrings);
      case 4: return call();
      default: return g_.pick(kNames);
    }
  }

  std::string call() {
    switch (g_.below(7)) {
      case 0: return "abs(" + atom() + ")";
      case 1: return "trim(" + atom() + ")";
      case 2: return "substring(" + atom() + ", 1, 2)";
      // The fixed calls put a minus before a result that is a number and, with trim("x"), before
      // one that is not, which the evaluators treat differently.
      case 3: return "-abs(1)";
      case 4: return "trim(\" 4 \")";
      case 5: return "-trim(\"x\")";
      default: return "indexOf(\"b\", " + atom() + ")";
    }
  }

  std::string expr(int depth) {
    if (depth <= 0) return atom();
    switch (g_.below(12)) {
      case 0:
      case 1:
      case 2: {
        std::string e = expr(depth - 1);
        // The operand count is drawn once, in the loop's initialiser: one to three operands join
        // the first, so up to four stand in one chain.
        for (size_t k = 0, n = 1 + g_.below(3); k < n; ++k) e += gap() + g_.pick(kArith) + gap() + expr(depth - 1);
        return e;
      }
      case 3: return "(" + expr(depth - 1) + ")";
      case 4: return expr(depth - 1) + gap() + g_.pick(kCompare) + gap() + expr(depth - 1);
      case 5: return cond(depth - 1) + gap() + "?" + gap() + expr(depth - 1) + gap() + ":" + gap() + expr(depth - 1);
      case 6: return g_.chance(50) ? "typeof " + atom() : "typeof(" + atom() + ")";
      case 7: return "!" + atom();
      case 8: return expr(depth - 1) + gap() + (g_.chance(50) ? "&&" : "||") + gap() + expr(depth - 1);
      case 9: return "trim(" + expr(depth - 1) + ")";
      case 10: return g_.chance(50) ? "(" + expr(depth - 1) : "abs(" + atom();  // never closed
      default: return atom();
    }
  }

  // At depth 0, and in about a third of the cases above it, this is a single comparison of two
  // atoms; otherwise groups, negations, && and || are built from smaller conditions.
  std::string cond(int depth) {
    if (depth <= 0 || g_.chance(30)) return atom() + gap() + g_.pick(kCompare) + gap() + atom();
    switch (g_.below(6)) {
      case 0: return cond(depth - 1) + gap() + "&&" + gap() + cond(depth - 1);
      case 1: return cond(depth - 1) + gap() + "||" + gap() + cond(depth - 1);
      case 2: return "(" + cond(depth - 1) + ")";
      case 3: return "!(" + cond(depth - 1) + ")";
      case 4: return expr(depth - 1);
      default: return g_.chance(50) ? "true" : "FALSE";
    }
  }

  std::string blanks() { return g_.chance(20) ? " " : ""; }

 private:
  std::string gap() { return g_.pick(kBlanks); }
  TGen g_;
};

class EvalDifferential : public ::testing::Test {
 protected:
  // page comes first because env takes its address and the two functions are added to it; members
  // are built in this order and destroyed in reverse.
  TTestPage page;
  TScriptTestEnv env{&page};
  TFunction* f2 = page.addFunction("function f2() {", {});
  TFunction* f1 = page.addFunction("static function f1() {", {});
  TJsValue frame2, frame1;

  void SetUp() override {
    const std::pair<const char*, const char*> vars[] = {
        {"n", "5"},       {"a", "7"},         {"b", "5"},         {"s", "\"text\""},
        {"e", ""},        {"z", "0"},         {"o", "{a:7,list:[\"x\",\"y\"]}"},
        {"arr", "[\"p\",\"q\",\"r\"]"},       {"q", "\"10\""},    {"neg", "-2.5"},
        {"t", "true"},    {"nul", "null"},    {"word", "a-b/c"},  {"i", "1"},
        {"sp", " 3 "},    {"quoted", "\"1+2\""},
    };
    for (const auto& v : vars) page.data.setStringValue(v.first, v.second);
    // Both frames hold the same locals, so f2 and f1 read equal values whichever frame is in
    // scope.
    for (TJsValue* frame : {&frame2, &frame1}) {
      frame->setStringValue("loc", "3");
      frame->setStringValue("lobj", "{k:\"v\"}");
    }
  }

  // Everything a run can be judged by: its result, the lines it logged and the number of counted
  // calls it made.
  struct TOutcome {
    std::string value;
    std::vector<std::string> console;
    int calls;
  };

  template <typename Eval>
  TOutcome outcome(Eval eval) {
    page.console.clear();
    env.countingCalls = 0;
    const int32_t mark = scriptHandleMark();
    // Braced initialisers run from left to right, so the console and the call count are read after
    // eval() has filled them.
    TOutcome o{eval(), page.console, env.countingCalls};
    // Handles made by this run are released before the other evaluator starts.
    releaseScriptHandlesTo(mark);
    return o;
  }

  // Runs the reference and then the evaluator on one text in the same frame and compares all three
  // parts. Conditions become "1" or "0", so both kinds share one outcome type.
  void same(TFunction* f, const std::string& text, bool condition) {
    TFrameScope scope(f, f->js2 ? &frame2 : &frame1);
    const TOutcome want = outcome([&] {
      return condition ? std::string(refEvalCondition(f, text) ? "1" : "0") : refEvalExpression(f, text, false);
    });
    const TOutcome got = outcome([&] {
      return condition ? std::string(jsEvalCondition(f, text) ? "1" : "0") : jsEvalExpression(f, text, false);
    });
    SCOPED_TRACE(std::string(f->js2 ? "js2" : "js1") + (condition ? " condition: " : " expression: ") + text);
    EXPECT_EQ(got.value, want.value);
    EXPECT_EQ(got.console, want.console);
    EXPECT_EQ(got.calls, want.calls);
  }
};
}  // namespace

TEST_F(EvalDifferential, GeneratedExpressionsAndConditionsMatchTheReference) {
  TExprGen gen(0x5eed2024);
  // The depth 1 + i % 3 cycles through 1, 2 and 3, and each text is tried under both script kinds.
  for (int i = 0; i < 1500; ++i) {
    // A text read as a return statement keeps missing dotted names empty.
    const std::string e = gen.blanks() + (i % 10 == 0 ? "return " : "") + gen.expr(1 + i % 3) + gen.blanks();
    same(f2, e, false);
    same(f1, e, false);
    const std::string c = gen.cond(1 + i % 3);
    same(f2, c, true);
    same(f1, c, true);
    if (HasFailure()) break;  // one generated case is enough to read
  }
}

// Chains of numbers are worked out without the calculator where that gives its answer:
// rounding after every operator, signs, precedence, zeros and large values included.
TEST_F(EvalDifferential, NumericChainsMatchTheCalculator) {
  TGen g(0xc0ffee);
  const char* const odd[] = {"0", "-0", "0.0", ".5", "1.", "9999999999999999", "123456789012345.6", "0.1", "0.2",
                             "0.3", "1000000000000000", "0.000001", "3"};
  // A quarter are the odd spellings above. The rest are whole parts below 1000, or at times below
  // a billion, with up to seven decimals and sometimes a minus.
  auto number = [&] {
    if (g.chance(25)) return std::string(g.pick(odd));
    std::string t = (g.chance(30) ? "-" : "") + std::to_string(g.below(g.chance(20) ? 1000000000 : 1000));
    if (g.chance(60)) {
      t += '.';
      for (size_t k = 0, n = 1 + g.below(7); k < n; ++k) t += static_cast<char>('0' + g.below(10));
    }
    return t;
  };
  for (int i = 0; i < 1500; ++i) {
    std::string e = number();
    // No blanks are put in, so a minus before a negative number gives two signs in a row, as in
    // 2--3.
    for (size_t k = 0, n = 1 + g.below(5); k < n; ++k) e += std::string(g.pick(kArith)) + number();
    same(f2, e, false);
    same(f1, e, false);
    if (HasFailure()) break;
  }
}

// A chain given some operands' numbers up front (as a variable that kept the number it was
// written with gives them) answers as the chain reading every text, and a whole result it
// hands back is the number its own text reads as.
TEST(EvalChainNumbers, KnownNumbersGiveTheTextChainsAnswer) {
  TGen g(0x5eed);
  const char* const odd[] = {"0", "-0", "007", ".5", "1.", "999999999999999", "-999999999999999",
                             "1000000000000000", "0.1", "1E3", "x", ""};
  for (int i = 0; i < 3000; ++i) {
    std::vector<std::string> texts;
    std::vector<TJsOperand> ops;
    for (size_t k = 0, n = 2 + g.below(4); k < n; ++k) {
      if (g.chance(20)) texts.emplace_back(g.pick(odd));
      else texts.push_back((g.chance(30) ? "-" : "") + std::to_string(g.below(g.chance(10) ? 1000000000 : 100)));
      TJsOperand o;
      // The operator is stored with the operand on its left, so the last operand has 0.
      o.op = k + 1 < n ? g.pick(kArith)[0] : 0;
      ops.push_back(o);
    }
    std::vector<TJsChainOperand> chain;
    for (const std::string& t : texts) {
      TJsChainOperand c{t};
      // About a third of the operands are left to be read from their text, which mixes known and
      // unread numbers in one chain.
      if (g.chance(70)) c.known = jsReadsAsWholeNumber(t, c.number);
      chain.push_back(c);
    }
    // A fraction can never be a whole result, so finding this value unchanged after the call means
    // that no number was handed back.
    double whole = -12345.5;
    const std::string got = jsCalcChainOf(chain, ops, &whole);
    std::string shown;
    for (size_t k = 0; k < texts.size(); ++k) shown += texts[k] + (ops[k].op ? std::string(1, ops[k].op) : "");
    ASSERT_EQ(got, jsCalcChain(texts, ops)) << shown;
    double back = 0;
    if (whole != -12345.5) {
      ASSERT_TRUE(jsReadsAsWholeNumber(got, back)) << shown;
      ASSERT_EQ(back, whole) << shown;
      // The equality test above takes -0 and 0 as the same, so a negative zero needs its own
      // check.
      ASSERT_FALSE(std::signbit(whole) && whole == 0) << shown;
    }
  }
}

// Nesting deeper than conditions may go meets the same cut-off.
TEST_F(EvalDifferential, DeepNestingMatches) {
  auto repeat = [](const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  // 300 levels go past the 256 the reference allows. In the first text each == leaves the rest as
  // its right side, which is evaluated as a condition again, so it nests without any brackets.
  const std::string texts[] = {
      repeat("1==", 300) + "1",
      repeat("n > 1 ? ", 300) + "2" + repeat(" : 0", 300),
      repeat("(", 300) + "1 == 1" + repeat(")", 300),
      repeat("!(", 300) + "n > 1" + repeat(")", 300),
  };
  for (const std::string& t : texts)
    for (TFunction* f : {f2, f1}) {
      same(f, t, false);
      same(f, t, true);
    }
}

// Repeated texts take the parsed form; variables changing between runs must show.
TEST_F(EvalDifferential, RepeatedTextsFollowTheirVariables) {
  const char* const texts[] = {"a * b + n - 1", "a > b ? a * 2 : b", "a > b", "\"v=\" + a", "a == 7 && n < 6"};
  for (const char* v : {"7", "2", "\"x\"", "", "{k:1}"}) {
    // With a at 7 the first text gives 7*5+5-1 = 39, and with 2 it gives 14; a parsed form that
    // had kept the old value would still answer 39.
    page.data.setStringValue("a", v);
    for (const char* t : texts) {
      same(f2, t, false);
      same(f1, t, false);
      same(f2, t, true);
      same(f1, t, true);
    }
  }
}
