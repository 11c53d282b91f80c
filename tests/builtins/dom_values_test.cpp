#include <string>

#include "builtins_fixture.h"

// Without a page host nothing is queued, and setInputValue does not even evaluate its arguments.
TEST_F(BuiltinsTest, ElementValuesWithoutAPage) {
  page.addFunction("function mark() {", {"return 1;"});
  page.lastLookupText.clear();
  EXPECT_EQ(runOne(f2, "setInputValue(\"in\", mark())"), "");
  EXPECT_EQ(page.lastLookupText, "") << "an argument was evaluated";
  runOne(f2, "trim(mark())");
  EXPECT_NE(page.lastLookupText, "") << "the probe itself";
  for (const char* call : {"setDomInfo(\"a\", \"width\", \"1\")", "setDomInfos(\"a\", \"w\", \":\", \"1\")",
                           "setHtmlText(\"a\", \"t\")", "getHtmlText(\"a\")"})
    EXPECT_EQ(runOne(f1, call), "") << call;
}
