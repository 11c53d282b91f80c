/*
 * Checks the built-ins that turn plain values into text: searching, cutting, padding, number and
 * time formatting, and the save dialog. Most cases are rows of a call and its expected answer, run
 * one by one by expectTable, so a new case usually needs only a new row. The clock and the dialog
 * are replaced through global hooks, which each test using them must put back before it ends.
 */
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "builtins_fixture.h"
#include "page/model/page_hooks.h"
#include "runtime/datetime.h"
#include "runtime/main_thread.h"

namespace {
struct Case {
  const char* call;
  const char* want;
};

void expectTable(TFunction* f, const std::vector<Case>& cases) {
  // Streams the call text into the failure message, because the failing line number is the same
  // for the whole table.
  for (const Case& c : cases) EXPECT_EQ(runOne(f, c.call), c.want) << c.call;
}
}  // namespace

TEST_F(BuiltinsTest, TextValuesTable) {
  // The end of substring is exclusive, so (1, 3) takes positions 1 and 2, "bc". An end at or
  // before the start still gives one character: (4, 1) gives "e". A negative end reads to the end
  // of the text. For bigNumber2SmallStr, 100000 with 2 decimals is 1000.00, and a third argument
  // of 1 adds the thousands comma.
  expectTable(f1, {
                      {"indexOf(\"c\", \"abcabc\")", "2"},
                      {"indexOf(\"x\", \"abc\")", "-1"},
                      {"indexOf(\"\", \"abc\")", "-1"},
                      {"indexOf(\"c\")", "-1"},
                      {"indexOf(\"账\", \"会计账簿\")", "2"},  // code points, not bytes
                      {"substring(\"abcdef\", 1, 3)", "bc"},
                      {"substring(\"abcdef\", 2)", "cdef"},
                      {"substring(\"abcdef\", 2, 2)", "c"},
                      {"substring(\"abcdef\", 4, 1)", "e"},
                      {"substring(\"abc\")", "abc"},
                      {"substring(\"abc\", 5)", ""},
                      {"substring(\"abc\", 0, -1)", "abc"},
                      {"substring(\"abc\", -2, 2)", "ab"},  // a negative start counts from 0
                      {"substring()", ""},
                      {"substring(\"青禾簿记\", 1, 3)", "禾簿"},
                      {"trim(\"  a b \t\")", "a b"},
                      {"trim()", ""},
                      {"getFixedLongString(\"\", 5, \"42\")", "00042"},
                      {"getFixedLongString(\"\", 2, \"12345\")", "12345"},
                      {"getFixedLongString(\"\", 4, \"号1\")", "00号1"},
                      {"getFixedLongString(\"\", 5)", "-1"},
                      {"getExtName(\"a/b.tar.gz\")", ".gz"},
                      {"getExtName(\"a.b/readme\")", ""},
                      {"getExtName()", "-1"},
                      {"abs(-7)", "7"},
                      {"abs(\"x\")", "0"},
                      {"abs(1, 2)", "0"},
                      {"abs(-2147483648)", "2147483648"},
                      {"bigNumber2SmallStr(100000, 2, 1)", "1,000.00"},
                      {"bigNumber2SmallStr(100000, 2)", "1000.00"},
                      {"bigNumber2SmallStr(-5, 2)", "-0.05"},
                      {"bigNumber2SmallStr()", "-1"},
                      {"ChineseToChar(\"ab账簿\")", "abZB"},
                  });
}

TEST_F(BuiltinsTest, SecondsApartCountsWholeSeconds) {
  // The answer is the second time minus the first, so swapping them turns 90 into -90. The
  // February case spans the leap day of 2024: two days, or 2 * 86400 = 172800.
  expectTable(f1, {
                      {"secondsApart(\"2024-01-01 00:00:00\", \"2024-01-01 00:01:30\")", "90"},
                      {"secondsApart(\"2024-01-01 00:01:30\", \"2024-01-01 00:00:00\")", "-90"},
                      {"secondsApart(\" 2024-2-28 \", \"2024-03-01\")", "172800"},
                      {"secondsApart(\"2024-01-01\")", "0"},
                  });
  // Either argument that does not parse reaches the interpreter, untrimmed, the first tested first.
  struct Bad {
    const char* call;
    const char* message;
  };
  for (const Bad& b : std::vector<Bad>{
           {"secondsApart(\"2024-01-01\", \"2023-02-29 \")", "invalid datetime: 2023-02-29 "},
           {"secondsApart(\"x\", \"y\")", "invalid datetime: x"},
           {"secondsApart(\"2024-01-01 24:00:00\", \"2024-01-01\")", "invalid datetime: 2024-01-01 24:00:00"},
       }) {
    try {
      runOne(f1, b.call);
      ADD_FAILURE() << b.call << " raised nothing";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), b.message);
    }
  }
}

TEST_F(BuiltinsTest, NowFormatsTheClock) {
  SetNowForTest([] { return EncodeDateTime(2024, 3, 5, 14, 7, 9); });
  EXPECT_EQ(runOne(f1, "now()"), "2024-03-05 14:07:09");
  EXPECT_EQ(runOne(f1, "now(\"yyyy\")"), "2024");
  EXPECT_EQ(runOne(f1, "now(\"yyyy/m/d\")"), "2024-3-5");
  // An empty function takes the fixed clock out again, so that it does not stay installed for
  // later tests.
  SetNowForTest({});
}

TEST_F(BuiltinsTest, ChooseSavePathThroughTheDialogEntry) {
  struct Seen {
    bool save = false;
    std::string filter, ext, dir;
    bool onMain = false;
  } seen;
  std::string answer = "/home/u/账簿.xlsx";
  // The lambda holds references to seen and answer, both locals of this test, so it must be
  // uninstalled before the test returns.
  g_pageModelHooks.fileDialog = [&](bool save, const std::string& filter, const std::string& ext,
                                    const std::string& dir, std::string& fileName) {
    seen = {save, filter, ext, dir, IsMainThread()};
    fileName = answer;
    return !answer.empty();
  };
  // Marks the test's own thread as the main one. The script then runs on a second thread, so
  // seen.onMain can be true only if the dialog call was handed over.
  SetMainThread();
  std::string result;
  std::thread script([&] { result = runOne(f1, "chooseSavePath(\"excel表格 (*.xlsx)|*.xlsx\", \"账簿\", \"xlsx\")"); });
  // The script thread waits for its dialog until this loop serves the queue, so joining first
  // would block. The loop ends once the hook has set seen.save, or after 500 rounds if it is not
  // called.
  for (int i = 0; i < 500 && !seen.save; ++i) ServeMainThreadQueue(10);
  script.join();
  EXPECT_EQ(result, "/home/u/账簿.xlsx");
  EXPECT_TRUE(seen.save);
  EXPECT_TRUE(seen.onMain);
  EXPECT_EQ(seen.filter, "excel表格 (*.xlsx)|*.xlsx");
  EXPECT_EQ(seen.dir, "账簿");
  EXPECT_EQ(seen.ext, "xlsx");

  answer.clear();  // cancelled
  EXPECT_EQ(runOne(f1, "chooseSavePath(\"a (*.a)|*.a\")"), "");
  // Clears the record of the earlier dialogs; otherwise seen.save would still be true and the
  // check below could not tell whether a dialog was shown.
  seen = {};
  EXPECT_EQ(runOne(f1, "chooseSavePath(\"\")"), "");
  EXPECT_FALSE(seen.save) << "an empty filter shows no dialog";

  ResetPageModelHooks();
  EXPECT_EQ(runOne(f1, "chooseSavePath(\"a (*.a)|*.a\")"), "");
}
