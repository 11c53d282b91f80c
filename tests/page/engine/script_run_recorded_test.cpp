// Generated page functions (loops, switches, try, nested calls, arrays and objects as JSON
// text, both dialects) against what the interpreter gave for them before its speed work:
// the same result, page data, thrown value and log lines.
//
// The recording holds one digest per case. To re-record after a deliberate change of
// behaviour, run with QH_RECORD_PAGE_FUNCTIONS=<folder> and copy the files written there over the fixtures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "page/engine/page_script_fixture.h"
#include "page/engine/script/js_calls.h"
#include "support/test_paths.h"

namespace {
// The test that passes this count needs exactly 2000 lines in its fixture. Because the case index
// is the seed, raising the count leaves the digests of the earlier cases as they were, but the
// recording must gain the new lines.
constexpr int kCases = 2000;

// Writes the body of one page function, a script line per entry of out. Each choice draws from the
// same number stream, so an added, removed or reordered draw changes the rest of that script and
// with it the recorded digest. The text must therefore stay as stable as the fixtures.
struct TGen {
  uint64_t state;
  // The generating members do not read this; generatedScript uses it to choose the function
  // keyword, so both dialects get statements from the same grammar.
  bool js2;
  std::vector<std::string> out;
  int loops = 0;        // enclosing loops
  int depth = 0;        // enclosing compound statements
  int declared = 0;     // extra locals v0, v1, ...
  bool numbers = false;  // q and r hold number texts of every form, rewritten by every kind of write

  // Script source, not values: the entries with inner quotes become text literals in the script
  // and the others stand bare. The number of entries is the modulus of a draw, so adding one
  // changes which text later cases receive.
  static constexpr const char* kNumberTexts[] = {"1e3",    "0x10", "\" 5\"", "5.0", "-0",  "123456789012345678",
                                                 "NaN",    "Infinity", "1.", ".5", "007", "0.1", "-2.5",
                                                 "\"7\"", "\"x\"", "999999999999999", "1E-400", "-3"};
  std::string numberText() { return kNumberTexts[pick(int(std::size(kNumberTexts)))]; }
  std::string numberVar() { return chance(50) ? "q" : "r"; }

  // A SplitMix64 step: the state moves on by a fixed odd amount and the result is mixed from a
  // copy. The arithmetic relies on unsigned wraparound, and no library generator is involved whose
  // sequence might differ between platforms.
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1, so n must be above zero. The remainder is taken unsigned, before the
  // narrowing to int, which keeps the result from being negative.
  int pick(int n) { return int(next() % uint64_t(n)); }
  bool chance(int percent) { return pick(100) < percent; }
  std::string num(int n) { return std::to_string(pick(n)); }
  // One enclosing loop gives "i", two give "j", three give "k". With no loop it would give "h", so
  // callers ask only when loops is above zero. While loops use up a letter too, although they do
  // not set it.
  std::string counter() const { return std::string(1, char('i' + loops - 1)); }

  // In number mode 40 of 100 operands come from the number set, and 70 of 100 of those are q or r.
  // The loop counter is the last choice and is offered only inside a loop; a v name is offered
  // only once one has been declared, though its declaration may stand in a branch that does not
  // run.
  std::string operand() {
    if (numbers && chance(40)) return chance(70) ? numberVar() : numberText();
    switch (pick(loops > 0 ? 11 : 10)) {
      case 0: return num(20);
      case 1: return "s";
      case 2: return "w";
      case 3: return "o.k";
      case 4: return "a.length";
      case 5: return "a[" + num(3) + "]";
      case 6: return "rows[" + num(3) + "].v";
      case 7: return "g(s," + num(5) + ")";
      case 8: return "rec(" + num(4) + ")";
      case 9: return declared > 0 ? "v" + std::to_string(pick(declared)) : "s";
      default: return counter();
    }
  }
  // The modulus is 2 to 6 and the plain divisor is 2, so this method itself brings in no division
  // by zero; numberWrite does that on purpose.
  std::string expr() {
    switch (pick(6)) {
      case 0: return operand();
      case 1: return operand() + " + " + operand();
      case 2: return operand() + " * " + num(4) + " - " + operand();
      case 3: return "(" + operand() + " + " + num(9) + ") % " + std::to_string(2 + pick(5));
      case 4: return operand() + " / 2";
      default: return operand() + " - " + num(7);
    }
  }
  std::string cond() {
    static const char* ops[] = {" > ", " < ", " == ", " != ", " >= ", " <= "};
    switch (pick(6)) {
      case 0: return operand() + ops[pick(6)] + num(30);
      case 1: return operand() + ops[pick(6)] + operand();
      case 2: return "t == \"" + std::string(chance(50) ? "" : "ab") + "\"";
      case 3: return operand() + " > " + num(10) + " && " + operand() + " < " + num(40);
      case 4: return operand() + " < " + num(5) + " || " + operand() + " == " + num(3);
      default: return "o.n == \"" + std::string(chance(50) ? "a" : "b") + "\"";
    }
  }

  // Number variables written by arithmetic, then by each other kind of write, then read.
  void numberWrite() {
    // Drawn once and reused, so a statement such as "q=q / 3;" reads and writes the same variable.
    // Two forms differ: one copies the other variable into it, and one adds it to s without
    // writing it.
    const std::string v = numberVar();
    switch (pick(12)) {
      case 0: out.push_back(v + "=" + v + " + " + operand() + ";"); break;
      case 1: out.push_back(v + "=" + v + " * " + num(4) + " - " + operand() + ";"); break;
      case 2: out.push_back(v + "=" + numberText() + ";"); break;
      case 3: out.push_back(v + "=" + std::string(v == "q" ? "r" : "q") + ";"); break;
      case 4: out.push_back(v + "=t + " + v + ";"); break;
      case 5: out.push_back(v + "=" + operand() + ";"); break;
      case 6: out.push_back(v + "=JSON.parse(\"" + std::string(chance(50) ? "[1,2]" : "{\\\"k\\\":2}") + "\");"); break;
      case 7: out.push_back("var " + v + " = " + numberText() + ";"); break;
      case 8: out.push_back(v + "=g(" + v + "," + num(3) + ");"); break;
      case 9: out.push_back(v + "=" + v + " / " + std::string(chance(30) ? "0" : "3") + ";"); break;
      case 10: out.push_back("s=s + " + v + ";"); break;
      default: out.push_back(v + "=" + v + " - 0.1;");
    }
  }

  // Adds one statement without a nested block, apart from the guarded break or continue. In number
  // mode about half of these go to numberWrite, which keeps the ordinary statements mixed in
  // between the number writes.
  void simple() {
    if (numbers && chance(50)) {
      numberWrite();
      return;
    }
    switch (pick(13)) {
      case 0: out.push_back("s=s + " + expr() + ";"); break;
      case 1: out.push_back("t=t + \"" + std::string(chance(50) ? "ab" : "x") + "\";"); break;
      case 2: out.push_back("t=t + " + operand() + ";"); break;
      case 3: out.push_back("note=note + " + operand() + " + \",\";"); break;
      case 4: out.push_back("o.k=o.k + " + num(5) + ";"); break;
      case 5: out.push_back("o.n=\"" + std::string(chance(50) ? "a" : "b") + "\";"); break;
      case 6: out.push_back("a.push(" + operand() + ");"); break;
      case 7: out.push_back("h(" + operand() + ");"); break;
      case 8: out.push_back("var v" + std::to_string(declared++) + " = " + expr() + ";"); break;
      case 9: out.push_back("s=" + expr() + ";"); break;
      case 10: out.push_back("rows[" + num(3) + "].v=" + expr() + ";"); break;
      case 11: out.push_back("var j" + std::to_string(declared) + " = JSON.stringify(" +
                             std::string(chance(50) ? "o" : "a") + ");");
        out.push_back("note=note + j" + std::to_string(declared) + ";");
        break;
      default:
        // A bare break or continue would make the lines after it in the same block dead in every
        // round, so it gets a condition. Outside loops this choice falls back to a plain addition.
        if (loops > 0 && chance(60)) {
          out.push_back("if(" + cond() + "){");
          out.push_back(chance(50) ? "break;" : "continue;");
          out.push_back("}");
        } else {
          out.push_back("s=s + 1;");
        }
    }
  }

  void block(int count) {
    for (int n = 0; n < count; ++n) statement();
  }
  void body() { block(1 + pick(3)); }

  // Recursion runs from here through body and block and back. It ends because at depth 3 only
  // simple statements are written, so at most three compound statements enclose one another.
  // Headers and closing braces each take a line of their own.
  void statement() {
    if (depth >= 3 || chance(45)) {
      simple();
      return;
    }
    ++depth;
    switch (pick(8)) {
      case 0: {  // if, else if, else
        out.push_back("if(" + cond() + "){");
        body();
        if (chance(40)) {
          out.push_back("}else if(" + cond() + "){");
          body();
        }
        if (chance(50)) {
          out.push_back("}else{");
          body();
        }
        out.push_back("}");
        break;
      }
      case 1:
      case 2: {  // for: up, down, by a step
        // Raised before counter() is asked, which needs at least 1, and lowered again after the
        // closing brace so that the next loop at this level reuses the letter. Inner loops take
        // later letters and simple statements do not write counters, so these loops end.
        ++loops;
        const std::string c = counter();
        const int n = 1 + pick(5);
        switch (pick(3)) {
          case 0: out.push_back("for(" + c + "=0;" + c + "<" + std::to_string(n) + ";" + c + "++){"); break;
          case 1: out.push_back("for(" + c + "=" + std::to_string(n) + ";" + c + ">0;" + c + "--){"); break;
          default: out.push_back("for(" + c + "=0;" + c + "<" + std::to_string(n * 2) + ";" + c + "+=2){");
        }
        body();
        out.push_back("}");
        --loops;
        break;
      }
      case 3: {  // while and do-while count w up first so continue cannot spin
        // All these loops share w, which is not reset between them. After a loop has brought w to
        // 6, a later while(w < 4) does not run, and a do with the same limit runs once.
        ++loops;
        const std::string limit = std::to_string(1 + pick(6));
        const bool isDo = chance(50);
        out.push_back(isDo ? "do{" : "while(w < " + limit + "){");
        out.push_back("w=w + 1;");
        body();
        out.push_back(isDo ? "}while(w < " + limit + ");" : "}");
        --loops;
        break;
      }
      case 4: {  // switch with fall-through, breaks and default
        out.push_back("switch(" + (chance(50) ? "(" + operand() + ") % 4" : "o.n") + "){");
        const int labels = 1 + pick(3);
        for (int l = 0; l < labels; ++l) {
          // Number and text labels are mixed whatever the switch value is, so comparisons across
          // kinds occur. Labels 1 and 2 can both come out as "b", which also records what a
          // repeated label does. Without the break, drawn for 70 of 100, the body falls through.
          out.push_back(chance(70) ? "case " + std::to_string(l) + ":" : "case \"" + std::string(l ? "b" : "a") + "\":");
          body();
          if (chance(70)) out.push_back("break;");
        }
        if (chance(60)) {
          out.push_back("default:");
          body();
        }
        out.push_back("}");
        break;
      }
      case 5:
      case 6: {  // try with a throw, catch and finally
        out.push_back("try{");
        body();
        if (chance(60)) {
          out.push_back("if(" + cond() + "){");
          out.push_back("throw \"e\" + " + operand() + ";");
          out.push_back("}");
        }
        const bool hasCatch = chance(80);
        if (hasCatch) {
          out.push_back("}catch(e){");
          out.push_back("t=t + e;");
          if (chance(40)) body();
        }
        // A try needs at least one of the two parts, so a missing catch forces the finally. The
        // draw is skipped in that case, which makes the stream's position depend on hasCatch.
        if (!hasCatch || chance(40)) {
          out.push_back("}finally{");
          body();
        }
        out.push_back("}");
        break;
      }
      default:
        // The return stands under a condition, so the statements after it can still be reached.
        // When it is taken, the summary line at the end of f is not, and the case is judged by
        // this value, the page data and the log.
        out.push_back("if(" + cond() + "){");
        out.push_back("return " + expr() + ";");
        out.push_back("}");
    }
    --depth;
  }
};

// Builds the whole script for one case. Even indexes give js2 functions and odd ones static
// functions, reported through js2. Index 0 starts from seed 17 and index 1 from 7936, so a single
// case can be rebuilt from its index alone.
std::vector<std::string> generatedScript(int index, bool& js2, bool numbers = false) {
  TGen g{uint64_t(index) * 7919u + 17u, index % 2 == 0, {}};
  g.numbers = numbers;
  js2 = g.js2;
  const std::string kw = js2 ? "function " : "static function ";
  std::vector<std::string> lines = {
      "var note = \"\";",
      "var rows = [{\"v\":1},{\"v\":2},{\"v\":3}];",
      kw + "g(x,y){",
      "return x + y * 2;",
      "}",
      kw + "h(x){",
      "note=note + x + \";\";",
      "}",
      kw + "rec(n){",
      "if(n > 0){",
      "return rec(n - 1) + 1;",
      "}",
      "return 0;",
      "}",
      kw + "f(){",
      "var s = " + g.num(5) + ";",
      "var t = \"\";",
      "var w = 0;",
      "var o = {\"k\":1,\"n\":\"a\"};",
      "var a = [1,2,3];",
  };
  if (numbers) {
    // r is page data, q a local: both ways a number is stored.
    lines.insert(lines.begin(), "var r = " + g.numberText() + ";");
    lines.push_back("var q = " + g.numberText() + ";");
  }
  // Drawn after the starting values of s, r and q, and that order is part of the recording. Two to
  // six top-level statements follow the declarations.
  g.block(2 + g.pick(5));
  lines.insert(lines.end(), g.out.begin(), g.out.end());
  // Returns the locals that the statements write, because the page data compared afterwards would
  // not show them. A changed text, loop count or array length then changes the digest.
  lines.push_back("return s + \"|\" + t + \"|\" + w + \"|\" + o.k + \"|\" + a.length" +
                  std::string(numbers ? " + \"|\" + q + \"|\" + r;" : ";"));
  lines.push_back("}");
  return lines;
}

// Folds the text into 64 bits byte by byte. The bytes are taken as unsigned so that those from
// 0x80 up, as in UTF-8 texts, are not sign-extended on platforms where char is signed. Changing a
// constant makes both fixtures useless.
uint64_t digest(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (const unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Lower case without leading zeros, so 255 gives "ff". Digests are compared as text, which makes
// this form part of the fixture.
std::string hex(uint64_t v) {
  std::ostringstream s;
  s << std::hex << v;
  return s.str();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// A file that cannot be opened gives an empty list, which the caller's size check reports as a
// missing recording.
std::vector<std::string> recordedDigests(const std::string& fixture) {
  std::ifstream in(std::string(QhTestSourceDir()) + "/tests/fixtures/" + fixture);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}
}  // namespace

class ScriptRunRecordedTest : public PageScriptTest {
 protected:
  void runAsRecorded(const std::string& fixture, int cases, bool numbers);
};

void ScriptRunRecordedTest::runAsRecorded(const std::string& fixture, int cases, bool numbers) {
  // Being set is enough, whatever the value: the run then records instead of comparing.
  const char* recordTo = std::getenv("QH_RECORD_PAGE_FUNCTIONS");
  const std::vector<std::string> recorded = recordTo ? std::vector<std::string>() : recordedDigests(fixture);
  // ASSERT_EQ leaves this method at once, which needs a void return type and keeps the loop from
  // indexing a recording that is too short.
  if (!recordTo) ASSERT_EQ(recorded.size(), size_t(cases)) << "missing recording";
  std::vector<std::string> digests;
  int mismatches = 0;
  for (int index = 0; index < cases; ++index) {
    bool js2 = false;
    const std::vector<std::string> script = generatedScript(index, js2, numbers);
    // Each script declares f and its helpers under the same names, so the static functions are
    // closed and set up anew before every compile.
    finalizeStaticJsFunctions();
    initStaticJsFunctions();
    compile(script);
    // Cleared after the compile, so the digest covers the log lines of the run and not those of
    // compiling.
    clearTrace();
    const std::string result = run("f");
    const TPageRunState& st = current->runState();
    // Each part has its own label, so a value that moves from one part to another still changes
    // the text. The ctrl part counts control entries left behind after the run, which a wrong
    // result alone might not reveal.
    const std::string observed = "result " + result + "\ndata " + current->FJsData()->asstring() + "\nthrew " +
                                 (st.FScriptThrew ? "1 " + st.FScriptThrow : "0") + "\nctrl " +
                                 std::to_string(st.FCtrlKind.size()) + "\n" + joined(logLines());
    digests.push_back(std::to_string(index) + " " + hex(digest(observed)));
    // The order of the terms matters: recorded is empty while recording and must not be indexed,
    // and the count rises only on a real difference. The first three differing cases print their
    // script and outcome; later ones are just counted for the check below.
    if (!recordTo && digests.back() != recorded[size_t(index)] && ++mismatches <= 3)
      ADD_FAILURE() << "case " << index << (js2 ? " (js2)" : " (static)") << "\n"
                    << joined(script) << "---\n" << observed;
  }
  EXPECT_EQ(mismatches, 0);
  if (recordTo) {
    // The folder has to exist already, since opening a file for writing does not create one. The
    // file takes the fixture's name and ends each line with a line feed, as recordedDigests reads
    // it.
    std::ofstream out(std::string(recordTo) + "/" + fixture);
    out << joined(digests);
  }
}

// Half of the cases run in each dialect. With number mode off, q and r do not appear in the
// scripts.
TEST_F(ScriptRunRecordedTest, GeneratedFunctionsRunAsRecorded) { runAsRecorded("page_functions.recorded", kCases, false); }

// Number texts of every form written by arithmetic and then by every other kind of write.
TEST_F(ScriptRunRecordedTest, NumberTextsRunAsRecorded) {
  // Has a fixture of its own: the seeds are those of the first 600 plain cases, but the extra
  // draws of number mode make different scripts.
  runAsRecorded("page_functions_numbers.recorded", 600, true);
}
