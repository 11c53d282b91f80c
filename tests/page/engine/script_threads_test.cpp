// Two threads run scripts of one page at once: each keeps its own control flow.
#include <gtest/gtest.h>

#include <thread>

#include "page/engine/page_script_fixture.h"
#include "page/engine/script/js_calls.h"

class ScriptThreadsTest : public PageScriptTest {};

TEST_F(ScriptThreadsTest, SwitchBreaksAndThrowsOnTwoThreadsStayApart) {
  compile({"function sw(){", "var n = 0;", "for(i=0;i<100;i++){", "switch(2){", "case 2:", "if(1 == 1){",
           "n=n+1;", "break;", "}", "n=n+1000;", "}", "}", "return n;", "}",
           "function th(){", "var k = 0;", "for(j=0;j<100;j++){", "try{", "while(1 == 1){", "throw \"t\";", "}",
           "}catch(e){", "k=k+1;", "}", "}", "return k;", "}"});
  std::shared_ptr<TWebHtml> page = current;
  auto worker = [&page](const char* name, std::vector<std::string>& results) {
    PTFunction f = page->getOneFunction(name);
    for (int round = 0; round < 10; ++round) {
      callJavaScriptFunction(*page, f, {});
      results.push_back(getJavaScriptFunctionResult(*page));
    }
  };
  std::vector<std::string> a, b;
  std::thread t1(worker, "sw", std::ref(a));
  std::thread t2(worker, "th", std::ref(b));
  t1.join();
  t2.join();
  EXPECT_EQ(a, std::vector<std::string>(10, "100"));
  EXPECT_EQ(b, std::vector<std::string>(10, "100"));
  EXPECT_EQ(page->FRunInJSEventDepth.load(), 0);
}
