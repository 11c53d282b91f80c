/*
 * Checks the built-ins that keep the user's and the book's values, running them as script text and
 * reading the result from the engine, from a second built-in or from the log. Stored values are
 * shared state: a refused call must leave the earlier value in place, so the tests first store a
 * good one and then try the bad ones.
 */
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "book_builtins_fixture.h"
#include "net/server_data.h"

TEST_F(BookBuiltinsTest, SetUserInfoTakesYearAndMonthInRange) {
  run("setUserInfo(\"whatever\", \"2024-03-15\")");
  EXPECT_EQ(engine->UserValue("cur_year"), "2024");
  EXPECT_EQ(engine->UserValue("cur_month"), "3");
  // A date is taken whole or not at all: 3000-01-01 has a valid month, yet the month stays 3. Here
  // 3000 is already out of range, unlike in updateCurShopInfo.
  for (const char* date : {"1999-03-15", "2024-13-01", "3000-01-01", "2024-00-01", "", "20x4-03-01"}) {
    run(std::string("setUserInfo(\"k\", \"") + date + "\")");
    EXPECT_EQ(engine->UserValue("cur_year"), "2024") << date;
    EXPECT_EQ(engine->UserValue("cur_month"), "3") << date;
  }
}

TEST_F(BookBuiltinsTest, UserAndBookValues) {
  run("setUserKeyValue(\"Last_Page\", \"home.html\")");
  EXPECT_EQ(run("getUserInfo(\"last_page\")"), "home.html");
  EXPECT_EQ(run("getUserInfo()"), "");
  EXPECT_EQ(run("bookConfig(\"ac_book_bm\")"), "42");
  EXPECT_EQ(run("bookConfig()"), "");
}

TEST_F(BookBuiltinsTest, HistoryListKeepsPieceNumbersAndParses) {
  TMenuList menus;
  menus.list.push_back({1, 0, "01", 1, "凭证\"录入\n", "ico1", "Document.html"});
  menus.list.push_back({2, 0, "02", 1, "", "ico2", "empty.html"});
  menus.list.push_back({3, 0, "03", 1, "账簿", "ico3", "ledger.html"});
  setCurrentMenuList(menus);
  // Pieces are split at commas and numbered from 0, starting with "home". Skipped pieces keep
  // their number, so the two entries that remain have ids 1 and 5. Left out are the page with an
  // empty title, the page no menu has, and the piece with a second bar. Pages are matched without
  // regard to case, but the url stays as the history wrote it.
  run("setUserKeyValue(\"history\", \"home,document.html|3,empty.html|1,unknown.html|2,ledger.html|1|x,LEDGER.html|5\")");
  const std::string text = run("getUserHistoryListJson()");
  const auto j = nlohmann::json::parse(text);
  ASSERT_EQ(j.size(), 2u) << text;
  EXPECT_EQ(j[0]["id"], 1);
  EXPECT_EQ(j[0]["url"], "document.html");
  EXPECT_EQ(j[0]["title"], "凭证\"录入\n");
  EXPECT_EQ(j[0]["ico"], "ico1");
  EXPECT_EQ(j[1]["id"], 5);
  EXPECT_EQ(j[1]["url"], "LEDGER.html");
  // Looks at the raw text, because the parsed object sorts its keys and would hide their order.
  EXPECT_EQ(text.substr(0, 14), "[{\"id\":1,\"url\"");
  run("setUserKeyValue(\"history\", \"\")");
  EXPECT_EQ(run("getUserHistoryListJson()"), "[]");
  resetServerData();
}

TEST_F(BookBuiltinsTest, UpdateCurShopInfoYearRange) {
  // Only this built-in's own lines: the book switch itself logs on the same channel.
  const auto ownLines = [this] {
    std::vector<std::string> out;
    for (const std::string& line : log->On("switchbook"))
      if (line.rfind("switchdiag updateCurShopInfo", 0) == 0) out.push_back(line);
    return out;
  };
  for (const char* call : {"updateCurShopInfo(\"1234\", \"3001\")", "updateCurShopInfo(\"1234\", \"1999\")",
                           "updateCurShopInfo(\"0\", \"2024\")", "updateCurShopInfo(\"1234\")"})
    run(call);
  // A refused shop or year stops before the first line is logged, so silence shows that no switch
  // was begun.
  EXPECT_TRUE(ownLines().empty());
  // 3000 is the last year accepted; 3001 was refused above.
  run("updateCurShopInfo(\"1234\", \"3000\")");
  EXPECT_EQ(ownLines(), (std::vector<std::string>{"switchdiag updateCurShopInfo.begin requested=1234:3000",
                                                  "switchdiag updateCurShopInfo.shopUpdated actual=1234"}));
  resetServerData();
}
