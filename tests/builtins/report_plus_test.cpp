/*
 * Checks that the script builtins for report plug-ins and the report view year hand their
 * arguments on correctly. One test plants cs_plus_soft rows and compares a builtin's answers with
 * the same calls made straight on the views. The other catches the log lines written when the year
 * builtins enqueue their work and reads the defaults from them.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "book_builtins_fixture.h"
#include "runtime/log.h"

TEST_F(BookBuiltinsTest, ReportPlugInBuiltinsAnswerTheViewsResults) {
  // 502 and 503 are editions of group 90 and only 503 is marked current, so resolving 502 yields
  // 503. 901 has style 0 and belongs in the free-style list, 503 with style 1 in the other.
  indexRow(cs_plus_soft, "I502|E1502|T报表|style:1|plus_edition_group_id:90|is_current:0|file_path:r2.wqf");
  indexRow(cs_plus_soft, "I503|E1503|T报表|style:1|plus_edition_group_id:90|is_current:1|file_path:r3.wqf");
  indexRow(cs_plus_soft, "I901|E1901|T折旧|style:0");
  // Free style first, classify second; the views take them the other way round.
  const std::string pages = run("GetPlusSoftList(\"1\",\"0\")"), tables = run("GetPlusSoftList(\"0\",\"1\")");
  EXPECT_NE(pages.find("901"), std::string::npos);
  EXPECT_EQ(pages.find("503"), std::string::npos);
  EXPECT_NE(tables.find("503"), std::string::npos);
  EXPECT_EQ(tables.find("901"), std::string::npos);
  EXPECT_EQ(run("resolveCurrentReportPlusId(\"502\",\"90\")"), "503");
  struct Case {
    std::string call, want;
  } cases[] = {
      {"GetPlusSoftList(\"1\")", "[]"},
      {"GetPlusSoftList(\"1\",\"0\")", v().buildPlusSoftListJson(0, 1)},
      {"GetPlusSoftList(\"0\",\"2\")", v().buildPlusSoftListJson(2, 0)},
      {"resolveReportPlusId(\"5\",\"0\")", "0"},
      {"resolveReportPlusId(\"5\",\"0\",\"3\")", std::to_string(v().resolveReportPlusId(5, 0, 3))},
      {"resolveReportPlusId(\"0\",\"4\",\"32\")", "0"},
      {"resolveCurrentReportPlusId()", "0"},
      {"resolveCurrentReportPlusId(\"9\")", std::to_string(v().resolveCurrentReportPlusId(9, 0))},
      {"filterPlusListByPeriod(\"[]\")", "[]"},
      {"filterPlusListByPeriod(\"[{\\\"id\\\":3,\\\"stopped_at\\\":0,\\\"created_at\\\":0}]\",\"5\")",
       v().filterPlusListJsonByPeriod("[{\"id\":3,\"stopped_at\":0,\"created_at\":0}]", 5)},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.call), c.want) << c.call;
}

TEST_F(BookBuiltinsTest, PrepareReportViewYearDefaults) {
  std::mutex lock;
  std::vector<std::string> lines;
  const uint8_t level = LogLevel.load();
  LogLevel = 2;
  // The sink may be called from another thread, hence the lock; the filter keeps other log lines
  // out of the count.
  SetLogSinkForTest([&](std::string_view text, std::string_view, uint8_t) {
    std::lock_guard<std::mutex> g(lock);
    if (text.find("enqueue ") != std::string_view::npos) lines.emplace_back(text);
  });
  run("prepareReportViewYear()");
  run("prepareReportViewYear(\"2023\")");
  run("prepareReportViewYear(\"2022\",\" \",\" 0 \")");
  run("prepareReportViewYear(\"2021\",\" ac_over \",\"1\")");
  run("clearReportViewYear()");  // without a grid the view year still ends
  SetLogSinkForTest(nullptr);
  LogLevel = level;
  // Five calls give four lines: the one without a year queues nothing. Arguments are trimmed, so a
  // blank scene falls back to both scenes and " 0 " turns setView off; leaving it out means 1.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("year=2023 scenes=plus_table_data,ac_over setView=1"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("year=2022 scenes=plus_table_data,ac_over setView=0"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("year=2021 scenes=ac_over setView=1"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("enqueue clear"), std::string::npos) << lines[3];
}
