/*
 * Runs ajax and ajaxWatch as script text through runOne, then reads the recorded requests with
 * calls() to see how the arguments were sorted into post data, callback names and ids. The
 * expected post data opens with kCommon, and the caller's query follows it unescaped, so "b=x y"
 * keeps its space.
 */
#include <string>
#include <vector>

#include "builtins_fixture.h"

TEST_F(BuiltinsTest, AjaxQueryAndFunctions) {
  runOne(f2, "ajax(\"user/list\")");
  runOne(f2, "ajax(\"user/list\", \"a=1&b=x y\", \"onOk\", \"onErr\", \"12\", \"x\")");
  runOne(f2, "ajax(\"plus\\\\fa\\\\save\", \"p=1\")");  // no host: no host parameters
  const auto c = calls();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].postData, kCommon);
  EXPECT_EQ(c[0].success, "");
  EXPECT_EQ(c[1].postData, std::string(kCommon) + "&a=1&b=x y");
  EXPECT_EQ(c[1].success, "onOk");
  EXPECT_EQ(c[1].error, "onErr");
  // The fifth and sixth arguments are numeric ids: "12" reads as 12, while "x" is no number and
  // falls back to 0.
  EXPECT_EQ(c[1].idSuccess, 12u);
  EXPECT_EQ(c[1].idError, 0u);
  EXPECT_EQ(c[2].postData, std::string(kCommon) + "&p=1");
}

TEST_F(BuiltinsTest, AjaxWatchAlwaysNamesTheWatchFunction) {
  runOne(f2, "ajaxWatch(\"c\", \"q=1\", \"ok\", \"err\")");
  runOne(f2, "ajaxWatch(\"c\", \"q=1\", \"ok\", \"err\", \"watch\", \"9\")");
  const auto c = calls();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].postData, std::string(kCommon) + "&q=1&watchfunction=");
  EXPECT_EQ(c[1].postData, std::string(kCommon) + "&q=1&watchfunction=watch");
  EXPECT_EQ(c[1].idSuccess, 0u);  // no id is read from the arguments
}

TEST_F(BuiltinsTest, EmptyNameSendsNothing) {
  runOne(f2, "ajax(\"\", \"a=1\")");
  runOne(f2, "ajax()");
  runOne(f2, "ajaxWatch(\"\", \"a=1\")");
  EXPECT_TRUE(calls().empty());
}
