/*
 * Checks how the formula text of report cells is cut into function calls. ParseCellFunctions
 * splits a text of "index:formula" entries and sorts the calls into ordinary ones, list calls and
 * the list anchor; scan() runs it and copies the outcome into a plain struct. The other tests
 * cover the helpers: turning full-width parentheses into ASCII ones, reading one call at a
 * position, inserting a period range, and small pieces such as list prefixes and quoted arguments.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/formula/formula_scan.h"

namespace {
// The private-use character between two cell entries.
const std::string kSep = "\uE796";

struct TScanned {
  std::vector<std::pair<int32_t, std::string>> normal;
  std::vector<std::string> list;
  bool haveList = false;
  std::string listCode, scene, field;
  int32_t col = 0, row = 0;
};

// Runs the parser on a table that already holds values and returns copies, so the cases can
// compare the outcome after the table is gone.
TScanned scan(const std::string& funInfo) {
  TPlusTableFunctions table;
  TPlusTableFunctionsGuard guard(table);
  // Left-overs of an earlier scan must go.
  table.fun_list.Add("stale");
  // With a stale column of 99, the later expectation of column 0 shows that the parser resets the
  // position and not only the lists.
  table.list_col = 99;
  ParseCellFunctions(funInfo, table);
  TScanned s;
  for (const auto& c : table.fun_Normal.values()) s.normal.emplace_back(c.index, c.fun);
  s.list = table.fun_list.values();
  s.haveList = table.have_list_function;
  s.listCode = table.fun_list_code;
  s.scene = table.list_scene;
  s.field = table.list_field;
  s.col = table.list_col;
  s.row = table.list_row;
  return s;
}
}  // namespace

TEST(ReportFormulaScan, ParseCellFunctionsOrdinaryCalls) {
  struct TCase {
    std::string funInfo;
    std::vector<std::pair<int32_t, std::string>> normal;
    std::vector<std::string> list;
  };
  // An entry needs a positive index: "0:", "x:" and "-2:" yield nothing. A call that contains a
  // list fetch goes to the list as a whole, so 科目余额 around 列表取数 is one list entry and no ordinary
  // one. In a "[lc=" cell the row is dropped and the call is stored under its column, as in
  // "[lc=4]". Only the parentheses of a call are turned into ASCII: in "（1001，（1-3））" the inner
  // pair stays full-width.
  const std::vector<TCase> cases = {
      {"", {}, {}},
      {"3:$借方发生额（1001）", {{3, "$借方发生额(1001)"}}, {}},
      {"12:$借方发生额(1001)+$贷方发生额(1002)", {{12, "$借方发生额(1001)"}, {12, "$贷方发生额(1002)"}}, {}},
      {"0:$借方发生额(1001)" + kSep + "x:$借方发生额(1001)" + kSep + "-2:$借方发生额(1)", {}, {}},
      {"5:" + kSep + "  " + kSep + "no colon" + kSep + "6:100+2", {}, {}},
      // nested calls stay inside their outer call; literal text is not recorded
      {"7:$科目余额($列表取数(code),3)*2", {}, {"$科目余额($列表取数(code),3)"}},
      {"8:$净发生额（1001，（1-3））", {{8, "$净发生额(1001，（1-3）)"}}, {}},
      // an unclosed call is skipped one character at a time, and a later call found
      {"9:$借方发生额(1001+$贷方发生额(1002)", {{9, "$贷方发生额(1002)"}}, {}},
      // quoted parentheses do not count
      {"4:$列表取数(\") \")+$工作年度()", {{4, "$工作年度()"}}, {"$列表取数(\") \")"}},
      // a tree fetch outside a list cell is an ordinary call
      {"2:$树列表取数(code)", {{2, "$树列表取数(code)"}}, {}},
      {"11:[lc=4,lr=7]$列表取数(title)", {}, {"[lc=4]$列表取数(title)"}},
      {"11:[lc= 5 ]$借方发生额（$列表取数(code)）", {}, {"[lc=5]$借方发生额($列表取数(code))"}},
      // a "[lc=" cell without "]" adds nothing
      {"11:[lc=4,lr=7$列表取数(title)", {}, {}},
  };
  for (const auto& c : cases) {
    const TScanned s = scan(c.funInfo);
    EXPECT_EQ(s.normal, c.normal) << c.funInfo;
    EXPECT_EQ(s.list, c.list) << c.funInfo;
    EXPECT_FALSE(s.haveList) << c.funInfo;
    EXPECT_EQ(s.col, 0) << c.funInfo;
  }
}

TEST(ReportFormulaScan, ParseCellFunctionsListAnchor) {
  struct TCase {
    std::string funInfo;
    std::string listCode, scene, field;
    int32_t col, row;
  };
  // The scene is the first argument without quotes, in lower case and without its leading "cs_",
  // so CS_AC_CODE becomes ac_code. Both comma forms separate the arguments. A position that is no
  // number, as in "lc=x", becomes 0 while the row is still read.
  const std::vector<TCase> cases = {
      {"1:[lc=2,lr=7]$列表(CS_AC_CODE, code)", "$列表(CS_AC_CODE, code)", "ac_code", "code", 2, 7},
      {"1:[lc=2,lr=7]$列表（'ac_code'，title）", "$列表('ac_code'，title)", "ac_code", "title", 2, 7},
      // not "[lc=": an anchor of an ordinary cell keeps no position and no scene
      {"1:[ lr=3 ]$列表(\"cs_voucher\",name)", "$列表(\"cs_voucher\",name)", "", "", 0, 0},
      {"1:[lc=x,lr=7]$列表(cs_ac_code,code)", "$列表(cs_ac_code,code)", "ac_code", "code", 0, 7},
      {"1:$列表(cs_ac_code, code)", "$列表(cs_ac_code, code)", "", "", 0, 0},
      {"1:$列表(\") \", code)", "$列表(\") \", code)", "", "", 0, 0},
  };
  for (const auto& c : cases) {
    const TScanned s = scan(c.funInfo);
    const bool anchored = !c.listCode.empty();
    EXPECT_EQ(s.haveList, anchored) << c.funInfo;
    if (!anchored) continue;
    EXPECT_EQ(s.listCode, c.listCode) << c.funInfo;
    EXPECT_EQ(s.scene, c.scene) << c.funInfo;
    EXPECT_EQ(s.field, c.field) << c.funInfo;
    EXPECT_EQ(s.col, c.col) << c.funInfo;
    EXPECT_EQ(s.row, c.row) << c.funInfo;
    // The anchor itself must not show up among the ordinary calls as well.
    EXPECT_TRUE(s.normal.empty()) << c.funInfo;
  }
}

TEST(ReportFormulaScan, NormalizeFunctionCalls) {
  // Each call has its own pair converted, nested calls included, while parentheses without a
  // prefixed name keep their form. A call that never closes is left exactly as it was.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"$借方发生额（1001）", "$借方发生额(1001)"},
      {"＄借方发生额（1001，（1-3））+&贷方发生额（1002）", "＄借方发生额(1001，（1-3）)+&贷方发生额(1002)"},
      {"$科目余额（$列表取数（code））", "$科目余额($列表取数(code))"},
      {"$a（1）)", "$a(1))"},
      {"$（x）", "$(x)"},                                     // a prefix without name characters
      {"$借方发生额（\"）\"）", "$借方发生额(\"）\")"},           // the quoted "）" does not close
      {"$f（'a）'）", "$f('a）')"},
      {"$f（“）”）", "$f（“）”）"},                              // “ is closed only by “
      {"$f（”）”）", "$f(”）”)"},
      {"$f（\"a\\\"）\"）", "$f(\"a\\\"）\")"},                  // an escaped quote does not end the run
      {"$f（1", "$f（1"},                                       // unclosed
      {"$f（\"1）", "$f（\"1）"},                                // the quote never closes
      {"（1）+$g（2）", "（1）+$g(2)"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeFunctionCalls(in), out) << in;
  // The single-call form returns just the call and drops the text behind it; an unclosed call
  // comes back unchanged.
  EXPECT_EQ(NormalizeFunctionCall("$f（1）tail"), "$f(1)");
  EXPECT_EQ(NormalizeFunctionCall("$f（1"), "$f（1");
}

TEST(ReportFormulaScan, ReadFunctionCallAtCountsCodePoints) {
  struct TCase {
    std::string text;
    int32_t position, close;
    std::string call;
  };
  // Positions start at 1 and count code points. In "1+$借方发生额（1001）*2" the "$" is at 3, the opening
  // parenthesis at 9 and the closing one at 14. The emoji counts as one, so the call behind it
  // starts at 2. Position 0, a position past the end, or one that is not on a prefix gives -1.
  const std::vector<TCase> cases = {
      {"$借方发生额(1001)", 1, 12, "$借方发生额(1001)"},
      {"1+$借方发生额（1001）*2", 3, 14, "$借方发生额(1001)"},
      {"1+$借方发生额（1001）*2", 2, -1, ""},
      {"$f(1)", 0, -1, ""},
      {"$f(1)", 6, -1, ""},
      {"$(1)", 1, 4, "$(1)"},
      {"$f((1)", 1, -1, ""},
      // only parentheses of the opening kind count
      {"$f（a)）", 1, 6, "$f(a)）"},
      {"$f(a）)", 1, 6, "$f(a))"},
      {"$f(\")\")", 1, 7, "$f(\")\")"},
      {"$f('\\')')", 1, 9, "$f('\\')')"},
      {"$f(“)”)", 1, -1, ""},
      {"$f(x", 1, -1, ""},
      {"😀$f(1)", 2, 6, "$f(1)"},
  };
  for (const auto& c : cases) {
    // Starts with junk because a failed read must also empty the output text.
    std::string call = "junk";
    EXPECT_EQ(ReadFunctionCallAt(c.text, c.position, call), c.close) << c.text << " @" << c.position;
    EXPECT_EQ(call, c.call) << c.text << " @" << c.position;
  }
}

TEST(ReportFormulaScan, AddPeriodRangeAndHasFunctionCall) {
  // The range becomes the second argument: it is added when there is none and replaces one that is
  // there, while a third argument survives. The prefix is written back as "$". Texts without a
  // prefix, with a full-width parenthesis, or with a function that takes no such range come back
  // unchanged.
  const std::vector<std::pair<std::string, std::string>> ranges = {
      {"$借方发生额(1001)", "$借方发生额(1001,1-3)"},
      {"&净发生额(1002,5,x)", "$净发生额(1002,1-3,x)"},
      {"  $贷方发生额( 1002 , 7 )  ", "$贷方发生额(1002 ,1-3)"},
      {"$现金流量(01,,)", "$现金流量(01,1-3,)"},
      {"$借方发生额()", "$借方发生额(,1-3)"},
      {"$累计借方发生额(1001)", "$累计借方发生额(1001)"},
      {"借方发生额(1001)", "借方发生额(1001)"},
      {"$借方发生额（1001）", "$借方发生额（1001）"},
      {"$(1001)", "$(1001)"},
      {"$工作年度()", "$工作年度()"},
  };
  for (const auto& [in, out] : ranges) EXPECT_EQ(AddPeriodRange(in, 1, 3), out) << in;
  EXPECT_EQ(AddPeriodRange("$借方发生额(1001)", 10, 12), "$借方发生额(1001,10-12)");

  // A prefix, at least one name character and an opening parenthesis are enough; the call need not
  // close. In "$$a(" the second prefix starts the call.
  const std::vector<std::pair<std::string, bool>> calls = {
      {"", false}, {"$(1)", false}, {"$a(1)", true}, {"1+＆a（", true}, {"$a b(", false},
      {"$借方", false}, {"a(1)", false}, {"$$a(", true},
  };
  for (const auto& [text, has] : calls) EXPECT_EQ(HasFunctionCall(text), has) << text;
}

TEST(ReportFormulaScan, SmallPieces) {
  // The outputs start with values that no case expects, so a field that is not written would be
  // noticed.
  int32_t lc = -1, lr = -1;
  std::string rest = "x";
  // The first "]" ends the prefix, so the second one belongs to the rest. A row that is no number
  // becomes 0 without failing the call.
  EXPECT_TRUE(ParseListCellPrefix("[lc= 3 , lr=abc]rest]", lc, lr, rest));
  EXPECT_EQ(lc, 3);
  EXPECT_EQ(lr, 0);
  EXPECT_EQ(rest, "rest]");
  // A text that does not start with "[lc=" fails, and the column and the rest of the previous call
  // are cleared.
  EXPECT_FALSE(ParseListCellPrefix("[lr=3]x", lc, lr, rest));
  EXPECT_EQ(lc, 0);
  EXPECT_EQ(rest, "");

  // Blanks go both outside and inside the quotes. Quotes are removed only as a matching pair, so a
  // lone or mixed quote stays.
  EXPECT_EQ(UnquoteArgument("  ' a '  "), "a");
  EXPECT_EQ(UnquoteArgument("\"a'"), "\"a'");
  EXPECT_EQ(UnquoteArgument("\""), "\"");
  EXPECT_EQ(UnquoteArgument("\"\""), "");

  std::string scene, field;
  ParseListAnchor("$列表（CS_AC_CODE,code)", scene, field);  // no ASCII "(": nothing
  EXPECT_EQ(scene, "");
  ParseListAnchor("$列表(ＣＳ_Ａc_code)", scene, field);  // lower-cased beyond ASCII
  EXPECT_EQ(scene, "ｃｓ_ａc_code");
  EXPECT_EQ(field, "");

  TPlusOneFunctionData d;
  // The default is "0" for amount functions and "" for the others. An index of 0 gives "" even for
  // an amount function.
  const std::vector<std::tuple<int32_t, std::string, std::string>> defaults = {
      {1, "$借方发生额(1)", "0"}, {1, "$凭证对方分录合计()", "0"}, {1, "$现金流量年累计(1)", "0"},
      {1, "$工作年度()", ""},     {0, "$借方发生额(1)", ""},      {1, "", ""},
      {1, "$列表取数(x)", ""},
  };
  for (const auto& [index, fun, value] : defaults) {
    d.index = index;
    d.fun = fun;
    // The old value must be replaced in either case, also when the default is empty.
    d.value = "stale";
    d.setDedaultValue();
    EXPECT_EQ(d.value, value) << fun;
  }
}
