// Compiling page scripts into function records and page data, style sections into classes,
// and the text routines of the switch and block statements.
#include <gtest/gtest.h>

#include "app/console/user_js_code.h"
#include "page/engine/engine_fixture.h"

namespace {

using TLines = std::vector<std::string>;

// Compiles small script and style texts and compares the records they leave, written out as text,
// with the expected ones; the case-label and block routines are called directly on single lines.
// Page functions belong to the page and can be replaced by its next compile, while static
// functions live in one list shared by the pages. Hooks stand in for the block parsers and the
// user code store, so the tests see what the compiler hands over. The fixture lets go of its page
// before the base fixture tears down.
class ScriptCompile : public EngineTest {
 protected:
  // Uses a new page each time, so page functions of an earlier script cannot show up. Static
  // functions go to the shared list and are not in the result.
  TLines compiled(const std::string& script) {
    page = newPage("p.html");
    page->compileScript(script, false);
    return describeFunctions(page->Fjsfunction);
  }
  void TearDown() override {
    page.reset();
    EngineTest::TearDown();
  }
  std::shared_ptr<TWebHtml> page;
};

// Line classes as the statement classifier gives them: 0 none, 1 var, 2 if, 3 for, 4 while,
// 5 switch, 6 do, 7 try, 9 case, 10 assigned, 13 return, 14 call.
TEST_F(ScriptCompile, ScriptsToFunctionRecords) {
  struct TCase {
    const char* name;
    std::string script;
    // One text per function: name, js2 or static, parameters as name=value, then class:line for
    // the code lines with semicolons between. A statement keeps its own semicolon, so a=1;
    // followed by another line shows as 10:a=1;; with two.
    TLines functions;
  };
  // Source lines and code lines do not match one to one. An unfinished statement is joined to the
  // next line without a blank, so "a = 1 +" and "2;" become "a = 1 +2;", while "default: b=2;" is
  // split into a label line and an assignment line.
  const std::vector<TCase> cases = {
      {"openers everywhere, ignoring case, up to three blanks",
       "function f(){\r\nIF (a==1){\r\nwhile  (x){\r\nfor   (i=0;i<1;i++){\r\nif    (b){\r\n}\r\n}\r\n}\r\n}\r\n"
       "do {\r\n}while(y);\r\ntry  {\r\n} Catch (e) {\r\n} finally   {\r\n}\r\ns = \"if (q)\";\r\n}",
       {"f|js2||0:function f(){;2:if(a==1){;4:while(x){;3:for(i=0;i<1;i++){;2:if    (b){;0:};0:};0:};0:};"
        "6:do{;0:}while(y);;7:try{;0:} catch(e) {;0:} finally{;0:};10:s = \"if(q)\";;0:}"}},
      {"template texts, also across lines",
       "function f(){\r\nvar s = `ab`;\r\nvar t = `l1\r\nl2`;\r\nvar u = `x` + `y\r\nz`;\r\n}",
       {"f|js2||0:function f(){;1:var s = \"ab\";;1:var t = \"l1l2\";;1:var u = \"x\" + \"yz\";;0:}"}},
      {"statements joined without a blank", "function f(){\r\na = 1 +\r\n2;\r\nb = [1,\r\n2];\r\n}",
       {"f|js2||0:function f(){;10:a = 1 +2;;10:b = [1,2];;0:}"}},
      {"var inside a function is a body line", "var top=1;\r\nfunction f(){\r\nvar inner=2;\r\n}\r\nvar after=3;",
       {"f|js2||0:function f(){;1:var inner=2;;0:}"}},
      {"case labels split from their statements",
       "function f(x){\r\nswitch(x){\r\ncase 1: a=1; break;\r\ncase \"b\":\r\ndefault: b=2;\r\ncase 3: {\r\n}\r\n"
       "case 4: case 5: c();\r\n}\r\n}",
       {"f|js2|x=|0:function f(x){;5:switch(x){;9:case 1:;10:a=1; break;;9:case \"b\":;9:default:;10:b=2;;"
        "9:case 3: {;0:};9:case 4:;9:case 5:;14:c();;0:};0:}"}},
      {"a second definition refills the first in its place",
       "function f(){\r\na();\r\n}\r\nfunction g(){\r\n}\r\nfunction F (){\r\nb();\r\n}",
       {"f|js2||0:function F (){;14:b();;0:}", "g|js2||0:function g(){;0:}"}},
      {"parameters: lower-cased, trimmed, empty parts skipped",
       "function p(a, , B = 5,c=x y ,d){\r\nreturn a;\r\n}",
       {"p|js2|a=,b=5,c=x y,d=|0:function p(a, , B = 5,c=x y ,d){;13:return a;;0:}"}},
      {"lines before the first header dropped; a brace and function in any case start a line",
       "x=1;\r\nfunction a(){\r\n}function b(){\r\n}FUNCTION c(){\r\n}",
       {"a|js2||0:function a(){;0:}", "b|js2||0:function b(){;0:}", "c|js2||0:function c(){;0:}"}},
      {"a one-line function swallows the next top-level var", "function f(){ return 1; }\r\nvar v=1;",
       {"f|js2||0:function f(){ return 1; };1:var v=1;"}},
      {"a statement that never ends is dropped", "function f(){\r\ng();\r\na = 1 +\r\n",
       {"f|js2||0:function f(){;14:g();"}},
      {"lines after the closing brace belong to the function", "function f(){\r\n}\r\ng();\r\nfunction h(){\r\n}",
       {"f|js2||0:function f(){;0:};14:g();", "h|js2||0:function h(){;0:}"}},
      {"a static function goes to the shared list", "static function s(a){\r\nreturn a;\r\n}", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compiled(c.script), c.functions);
  }
  // s is still there after the loop because the shared list outlives the page, and it stands alone
  // because no other case defines a static function.
  EXPECT_EQ(describeFunctions(staticJsFunctions()), TLines{"s|static|a=|0:function s(a){;13:return a;;0:}"});
}

TEST_F(ScriptCompile, PageDataAndBlocks) {
  // The hooks note what they are given and in which order. Block texts arrive with line breaks
  // removed and blanks kept, and the recompute comes once, after the last block has been handed
  // over.
  std::vector<std::string> blocks;
  PageEngineHooks().engine.parseBindComputedBlock = [&](TWebHtml&, const std::string& t) {
    blocks.push_back("computed " + t);
  };
  PageEngineHooks().engine.parseBindWatchBlock = [&](TWebHtml&, const std::string& t) {
    blocks.push_back("watch " + t);
  };
  PageEngineHooks().engine.recomputeBindComputed = [&](TWebHtml&, bool all) {
    blocks.push_back(all ? "recompute all" : "recompute");
  };
  PageEngineHooks().engine.markBindDirty = [&](TWebHtml&, const std::string& path) {
    blocks.push_back("dirty " + path);
  };
  const TLines functions = compiled(
      "var top=1;\r\ndata:{\r\nx:5,\r\nname:'n'\r\n}\r\ncomputed:{\r\nc: x+1\r\n}\r\nwatch:{\r\nx: onX\r\n}\r\n"
      "function f(){\r\n}\r\nvar after=3;\r\nwatch:{ y: onY }");
  EXPECT_EQ(functions, TLines{"f|js2||0:function f(){;0:}"});
  EXPECT_EQ(blocks, (TLines{"computed c: x+1", "watch x: onX", "watch  y: onY ", "recompute all"}));
  TJsValue& data = *page->FJsData();
  // Top-level var lines become page data on both sides of the function, since its closing brace
  // stands on a line of its own. After a one-line function such a var would go into the function.
  EXPECT_EQ(data.getStringValue("top"), "1");
  EXPECT_EQ(data.getStringValue("x"), "5");
  EXPECT_EQ(data.getStringValue("after"), "3");
  // The declarations marked nothing dirty while the script compiled; later changes do.
  EXPECT_FALSE(page->FBindDirtyMute);
  data.setStringValue("x", "6");
  EXPECT_EQ(blocks.back(), "dirty x");

  // A block that never closes takes the rest of the script.
  blocks.clear();
  // The function header is swallowed as block text, so no function record is made.
  compiled("computed:{\r\na: 1\r\nfunction f(){\r\n}");
  EXPECT_EQ(blocks, (TLines{"computed a: 1function f(){", "recompute all"}));
  EXPECT_TRUE(page->getJsFunctionArray(false).empty());
}

TEST_F(ScriptCompile, RecompilingRefillsHeldRecords) {
  compiled("function f(a = 1){\r\nold();\r\n}\r\nfunction g(){\r\n}");
  // held stays usable because a recompile with the same name refills the record in place. The old
  // parameters have to go with the old code: afterwards a is gone and b=2 is there.
  PTFunction held = page->getOneFunction("f");
  EXPECT_EQ(held->params.getStringValue("a"), "1");
  page->compileScript("function F(b=2){\r\nfresh();\r\n}", true);  // keep: the other functions stay
  EXPECT_EQ(page->getOneFunction("f"), held);
  EXPECT_EQ(describe(held), "f|js2|b=2|0:function F(b=2){;14:fresh();;0:}");
  EXPECT_EQ(held->params.getStringValue("b"), "2");
  EXPECT_FALSE(held->params.valIsExist("a"));
  EXPECT_EQ(page->getJsFunctionArray(false), (TLines{"f", "g"}));
  page->compileScript("function h(){\r\n}", false);  // a new page text replaces every function
  EXPECT_EQ(page->getJsFunctionArray(false), TLines{"h"});
}

TEST_F(ScriptCompile, StaticFunctionsAreSharedAndHidden) {
  std::shared_ptr<TWebHtml> a = newPage("a.html");
  std::shared_ptr<TWebHtml> b = newPage("b.html");
  a->compileScript("static function s(x){\r\none();\r\n}\r\nfunction own(){\r\n}", false);
  PTFunction shared = b->getOneFunction("S");
  ASSERT_NE(shared, nullptr);
  EXPECT_FALSE(shared->js2);
  b->compileScript("static function s(){\r\ntwo();\r\n}", false);  // refills the one record
  EXPECT_EQ(a->getOneFunction("s"), shared);
  EXPECT_EQ(describe(shared), "s|static||0:function s(){;14:two();;0:}");
  a->compileScript("function other(){\r\n}", false);  // a page compile never clears statics
  EXPECT_EQ(a->getOneFunction("s"), shared);
  EXPECT_EQ(a->getOneFunction("own"), nullptr);
  a->compileScript("function s(){\r\npage();\r\n}", true);  // a page function hides the static one
  EXPECT_TRUE(a->getOneFunction("s")->js2);
  EXPECT_EQ(b->getOneFunction("s"), shared);
  // The static function is listed first, then the page's own, so s appears twice although a lookup
  // on this page finds just the second one.
  EXPECT_EQ(a->getJsFunctionArray(true), (TLines{"s", "other", "s"}));
  EXPECT_EQ(a->getJsFunctionArray(false), (TLines{"other", "s"}));
}

TEST_F(ScriptCompile, FunctionLookup) {
  compiled("function Foo(){\r\n}\r\nfunction 函数(){\r\n}\r\nfunction 	tab(){\r\n}");
  struct TCase {
    const char* text;
    const char* found;  // "" for none
  };
  // The text is cut at the first opening bracket, trimmed and matched without regard to case, so
  // Foo(1, 'x') finds foo while (foo) is cut down to nothing. Part of a name, as in fo, or a
  // longer one, as in foo.bar, does not match.
  const std::vector<TCase> cases = {
      {"foo", "foo"},        {" FOO ", "foo"},   {"Foo(1, 'x')", "foo"}, {"fOo (", "foo"}, {"函数", "函数"},
      {"tab", "tab"},        {"", ""},           {"(foo)", ""},          {"fo", ""},       {"foo.bar", ""},
      {"   ", ""},
  };
  for (const TCase& c : cases) {
    PTFunction f = page->getOneFunction(c.text);
    EXPECT_EQ(f ? f->name : std::string(), c.found) << c.text;
  }
  EXPECT_EQ(findFunctionByName(page->Fjsfunction, "FOO "), page->getOneFunction("foo"));
  EXPECT_EQ(findFunctionByName(page->Fjsfunction, "foo()"), nullptr);  // no cut at "(" here
  // A list that was never initialised gives no match, like an empty one.
  TJsFunctionList unset;
  EXPECT_EQ(findFunctionByName(unset, "foo"), nullptr);
}

TEST_F(ScriptCompile, StyleClasses) {
  page = newPage("p.html");
  struct TCase {
    const char* name;
    std::string css;
    TLines classes;  // "name:key=value,key=value"
  };
  // A line is split at its first colon, so font:a:b has the value a:b. A line without a colon
  // becomes an entry with an empty key: the indented brace does not close the class and shows as
  // =}, and the .b{ after it as =.b{.
  const std::vector<TCase> cases = {
      {"names and keys lower-cased, values trimmed without their final semicolon",
       ".Box {\r\ncolor : red ;\r\n Width:10px\r\nfont:a:b;\r\n}\r\n.b{\r\n}", {"box:color=red,width=10px,font=a:b", "b:"}},
      {"only lines starting with a dot open a class", "p{\r\nx:1\r\n}\r\n  .c{\r\ny:2\r\n}", {"c:y=2"}},
      {"a closing brace with a blank closes nothing", ".a{\r\nx:1\r\n }\r\n.b{\r\ny:2\r\n}",
       {"a:x=1,=},=.b{,y=2"}},
      {"no closing line: the class takes the rest", ".a{\r\nx:1\r\n\r\n.b{", {"a:x=1,=,=.b{"}},
      {"a class line without a brace has no name", ".plain\r\nk:v\r\n}", {":k=v"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The same page serves all the cases, so the comparison also shows that a compile replaces the
    // classes of the one before.
    page->compileCss(c.css);
    TLines got;
    for (PTCssClass cls : page->FCssClass.values()) {
      std::string line = cls->name + ":";
      std::vector<PTStyle> entries = cls->List.values();
      for (size_t i = 0; i < entries.size(); ++i)
        line += (i ? "," : "") + entries[i]->key + "=" + entries[i]->code_value;
      got.push_back(line);
    }
    EXPECT_EQ(got, c.classes);
  }
  // A later class of the same name takes the key; the styles of replaced classes go back.
  page->compileCss(".a{\r\nx:1\r\n}\r\n.A{\r\nx:2\r\n}");
  PTCssClass byKey = nullptr;
  ASSERT_TRUE(page->FCssClass.FindDataValueByStrKey(0, "a", byKey));
  EXPECT_EQ(byKey->List.GetItem(0)->code_value, "2");
  page->compileCss("");
  EXPECT_EQ(page->FCssClass.Count(), 0);
  // Equal counts mean that the styles taken from the pool are all back. The pool is shared, so
  // this would also fail while another page still held styles.
  EXPECT_EQ(g_cPool.FPoolStyle.GetCount(), g_cPool.FPoolStyle.GetIdleCount());
}

TEST_F(ScriptCompile, UserCodeUnitsBecomeFunctions) {
  compiled("function existing(){\r\nmine();\r\n}\r\nstatic function shared(){\r\n}");
  // Existing is left alone because the page already has that function, shared because a static one
  // has the name, and empty adds nothing. NewUnit gets a function header and a closing brace,
  // which lands right behind the last statement, so b();} is one code line.
  TUserJsCode units;
  units.setOneCodeUnit("Existing", "theirs();", uct_js);
  units.setOneCodeUnit("shared", "x();", uct_js);
  units.addNewCodeUnit("empty");
  units.setOneCodeUnit("NewUnit", "a=1;\r\nb();", uct_js);
  PageEngineHooks().userCode.userJsCode = [&units] { return &units; };
  page->AddPlusCodeToWeb();
  EXPECT_EQ(describeFunctions(page->Fjsfunction),
            (TLines{"existing|js2||0:function existing(){;14:mine();;0:}",
                    "newunit|js2||0:function newunit(){;10:a=1;;14:b();}"}));
  PageEngineHooks().userCode.userJsCode = [] { return nullptr; };
  page->AddPlusCodeToWeb();  // no store: nothing added
  EXPECT_EQ(page->getJsFunctionArray(false).size(), 2u);
}

TEST(SwitchRoutines, CaseLabels) {
  struct TSplit {
    const char* line;
    bool ok;
    const char* label;
    const char* rest;
  };
  // The label ends at the first colon outside double quotes and back quotes, and the rest is
  // trimmed. The word case may be followed directly by a bracket, back quote, minus or digit but
  // not by a letter, and a value is needed: case9: is a label, caseX: and case: are not.
  const std::vector<TSplit> splits = {
      {"case 1: x();", true, "case 1:", "x();"},
      {"  CASE \"a:b\" :  y", true, "CASE \"a:b\" :", "y"},
      {"case(a):", true, "case(a):", ""},
      {"case`t`: z", true, "case`t`:", "z"},
      {"case-1:", true, "case-1:", ""},
      {"case9:", true, "case9:", ""},
      {"default: {", true, "default:", "{"},
      {"Default :", true, "Default :", ""},
      {"caseX: y", false, "", ""},
      {"case: y", false, "", ""},
      {"cases: y", false, "", ""},
      {"case 'a:b': y", true, "case 'a:", "b': y"},  // single quotes quote nothing
      {"a ? b : c", false, "", ""},
      {"no colon", false, "", ""},
      {"", false, "", ""},
  };
  for (const TSplit& s : splits) {
    // Declared anew for each line, so a refused line has to leave both texts empty.
    std::string label, rest;
    EXPECT_EQ(splitCaseLabel(s.line, label, rest), s.ok) << s.line;
    EXPECT_EQ(label, s.label) << s.line;
    EXPECT_EQ(rest, s.rest) << s.line;
    EXPECT_EQ(isBareCaseLabel(s.line), s.ok && std::string(s.rest).empty()) << s.line;
  }
  struct TValue {
    const char* line;
    const char* value;
  };
  for (const TValue& v : std::vector<TValue>{{"case 1:", "1"},
                                             {" CASE 'a' : ", "'a'"},
                                             {"case 2: {", "2:"},  // the colon before a brace stays
                                             {"case \"x\"", "\"x\""},
                                             {"default:", "default"},
                                             {"case", ""}})
    EXPECT_EQ(caseLabelValue(v.line), v.value) << v.line;
  struct TDefault {
    const char* line;
    bool is;
  };
  // The colon may follow the word directly or after one blank, not two. After the colon a brace is
  // accepted, a statement is not.
  for (const TDefault& d : std::vector<TDefault>{{"default:", true},
                                                 {" DEFAULT : ", true},
                                                 {"default: {", true},
                                                 {"default:x", false},
                                                 {"default", false},
                                                 {"default  :", false}})
    EXPECT_EQ(isDefaultLabel(d.line), d.is) << d.line;
  struct TEquals {
    const char* left;
    const char* right;
    bool equal;
  };
  // Two numbers are compared by value, so 01, 1.0 and 1. equal 1. When one side is not a number
  // the texts decide and case matters, which keeps a and A apart.
  for (const TEquals& e : std::vector<TEquals>{{"1", "1.0", true},
                                               {"01", "1", true},
                                               {"-2", "-2.00", true},
                                               {" 3", "3", true},
                                               {"1", "1a", false},
                                               {"a", "A", false},
                                               {"a", "a", true},
                                               {"", "", true},
                                               {"1.", "1", true}})
    EXPECT_EQ(switchValueEquals(e.left, e.right), e.equal) << e.left << " " << e.right;
}

TEST_F(ScriptCompile, GatheringBlocks) {
  TVekArray<PTJSCode> code;
  code.Initialize();
  // The array holds plain pointers, so owned has to keep the records alive for as long as code is
  // used.
  std::vector<std::unique_ptr<TJSCode>> owned;
  for (const char* text : {"while(x){", "a();", "if(s==\"{\"){", "b();", "}", "}", "c();"}) {
    owned.push_back(std::make_unique<TJSCode>());
    owned.back()->text = text;
    code.Add(owned.back().get());
  }
  auto gather = [&](const std::string& line, int32_t index, TLines& texts, int32_t& next) {
    TVekArray<PTJSCode> block;
    block.Initialize();
    const bool ok = gatherBlock(line, code, index, block, next);
    texts.clear();
    for (PTJSCode c : block.values()) texts.push_back(c->text);
    block.Finalize();
    return ok;
  };
  TLines texts;
  int32_t next = 0;
  // The block starts behind the opening line and stops before the brace that closes it: entries 1
  // to 4, with the closing brace at 5 and next at 6. The inner closing brace at 4 is part of the
  // block.
  EXPECT_TRUE(gather("while(x){", 0, texts, next));
  EXPECT_EQ(texts, (TLines{"a();", "if(s==\"{\"){", "b();", "}"}));
  EXPECT_EQ(next, 6);
  // If the quoted brace counted, the depth would start at 2 and the block would run over the first
  // closing brace to the second.
  EXPECT_TRUE(gather("if(s==\"{\"){", 2, texts, next));  // the brace in quotes does not count
  EXPECT_EQ(texts, TLines{"b();"});
  EXPECT_EQ(next, 5);
  EXPECT_FALSE(gather("c();", 6, texts, next));
  EXPECT_EQ(next, 8);
  // Two braces are open, and the one closing brace left in the list brings the depth down to 1, so
  // no end is found.
  EXPECT_TRUE(gather("do{{", 4, texts, next));  // never closed: the rest, next past the end
  EXPECT_EQ(texts, (TLines{"}", "c();"}));
  EXPECT_EQ(next, 8);
  code.Finalize();
}

}  // namespace
