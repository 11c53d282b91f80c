/*
 * Runs the script built-ins that read the cached tables and checks their answers, above all for
 * wrong names and arguments, where the script gets something like an empty text, 0 or [] to go on
 * with. A scene arrives as text and is resolved by name before the cache is asked. Requests to the
 * server end up in ajaxCalls, and skipped work is read from the log.
 */
#include <string>
#include <vector>

#include "book_builtins_fixture.h"
#include "cache/scenes.h"

TEST_F(BookBuiltinsTest, SceneNamesResolveTrimmedInAnyCase) {
  // substr(3) drops the cs_ in front, as scripts name scenes without it. The name is taken from
  // the scene table, so that the cases below use its exact spelling.
  const std::string placeholder(cashSceneName(cashSceneByName("cs_shop_year_unkown_4")).substr(3));
  ASSERT_FALSE(placeholder.empty());
  struct Row {
    std::string call, want;
  };
  for (const Row& r : std::vector<Row>{
           {"dataSnToId(\"ac_code\", \"5003\")", "3"},
           {"dataSnToId(\" AC_Code \", \"5003\")", "3"},
           {"dataSnToId(\"ac_code\", \"x\")", "0"},
           {"dataSnToId(\"no_such_scene\", \"5003\")", "0"},
           {"dataSnToId(\"" + placeholder + "\", \"5003\")", "0"},
           {"dataSnToId(\"ac_code\")", "0"},
           {"CashIndexAsJsonArrayString()", "[]"},
           {"CashIndexAsJsonArrayString(\"" + placeholder + "\")", "[]"},
           {"getCashSceneYear(\"ac_code\")", "2024"},
           {"getCashSceneYear(\"nosuch\")", ""},
           {"getSceneUpdateKey(\"ac_code\")", "0"},
           {"updateCashData(\"ac_code\", 1)", "同步更新数据是空的"},
           {"getAllListFromCash(\"ac_code\")", "[]"},
       }) {
    EXPECT_EQ(run(r.call), r.want) << r.call;
  }
  // The largest 64-bit value has to come back digit for digit, and a key set under Ac_Code is
  // found under ac_code.
  run("setSceneUpdateKey(\"Ac_Code\", \"18446744073709551615\")");
  EXPECT_EQ(run("getSceneUpdateKey(\"ac_code\")"), "18446744073709551615");
}

TEST_F(BookBuiltinsTest, ValueLookupsRefuseNoneAndBadArguments) {
  const std::string code = run("getCashDataValue(\"ac_code\", \"id\", \"3\", \"code\")");
  EXPECT_EQ(code, "100201");
  EXPECT_EQ(run("getCashDataValue(\"none\", \"id\", \"3\", \"code\")"), "");
  EXPECT_EQ(run("getCashDataValue(\"ac_code\", \"id\", \"3\")"), "");
  // Index 0 is the account with id 1, and the blanks around the field name are dropped.
  EXPECT_EQ(run("getCashDataValueByIndex(\"ac_code\", \"0\", \" code \")"),
            run("getCashDataValue(\"ac_code\", \"id\", \"1\", \"code\")"));
  for (const char* call : {"getCashDataValueByIndex(\"ac_code\", \"-1\", \"code\")",
                           "getCashDataValueByIndex(\"ac_code\", \"x\", \"code\")",
                           "getCashDataValueByIndex(\"ac_code\", \"0\", \" \")",
                           "getCashDataValueByIndex(\"nosuch\", \"0\", \"code\")"})
    EXPECT_EQ(run(call), "") << call;
}

TEST_F(BookBuiltinsTest, CountsByFlagAndLevel) {
  struct Row {
    const char* call;
    const char* want;
  };
  // The chart has nine accounts, six of them at the top level; a third argument of 1 or 0 gives
  // those six.
  for (const Row& r : std::vector<Row>{
           {"getCashDataCount(\"ac_code\")", "9"},
           {"getCashDataCount(\"AC_CODE\", \"1\")", "9"},
           {"getCashDataCount(\"ac_code\", \"1\", \"1\")", "6"},
           {"getCashDataCount(\"ac_code\", \"1\", \"0\")", "6"},
           {"getCashDataCount(\"nosuch\")", "0"},
           {"getCashDataCount()", "0"},
       })
    EXPECT_EQ(run(r.call), r.want) << r.call;
}

TEST_F(BookBuiltinsTest, PrepareCashDataSkipsIdZero) {
  EXPECT_EQ(run("prepareCashData(\"ac_code\", \"0\", \"onReady\")"), "");
  EXPECT_EQ(log->On("plus_detail"), (std::vector<std::string>{"PrepareCashData skip id<=0 scene=ac_code raw=0"}));
  EXPECT_EQ(run("prepareCashData(\"nosuch\", \"3\", \"onReady\")"), "");
  // cs_none is no refusal here, unlike getCashDataValue.
  run("prepareCashData(\"none\", \"3\", \" onReady \")");
  const auto lines = log->On("plus_detail");
  // The log grows over the whole test: the skip line for id 0 and now this one. The unknown scene
  // in between wrote none.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "PrepareCashData scene=none id=3 cb=onReady");
}

TEST_F(BookBuiltinsTest, DifferentialUpdateOfThePlugInLists) {
  // Gives one of the two lists a key other than 0, so that the data sent shows where the key goes.
  engine->setSceneUpdateKey(cs_user_soft, 1234);
  // ac_code is not one of the plug-in lists: alone it sends nothing, and beside plus_soft it is
  // left out of the data.
  run("cashVersionToServerByUpdateTime(\"ac_code\")");
  EXPECT_TRUE(ajaxCalls.empty());
  run("cashVersionToServerByUpdateTime(\"ac_code, plus_soft\")");
  run("cashVersionToServerByUpdateTime(\"plus_soft,user_soft\")");
  ASSERT_EQ(ajaxCalls.size(), 2u);
  EXPECT_EQ(ajaxCalls[0].control, "Cash\\getDifferentialUpdate");
  EXPECT_EQ(ajaxCalls[0].postData, std::string(kCommon) + "&data=7,0");
  EXPECT_TRUE(ajaxCalls[0].markAnswered);
  // One pair for each list, its scene number and its update key: 7,0 for plus_soft and 8,1234 for
  // user_soft.
  EXPECT_EQ(ajaxCalls[1].postData, std::string(kCommon) + "&data=7,0;8,1234");
}

TEST_F(BookBuiltinsTest, FixedAssetTableReadWithoutItsPageIsSilent) {
  EXPECT_EQ(run("getCashDataCount(\"plus_fa_ledger\")"), "0");
  EXPECT_EQ(run("CashDataAsJsonString(\"plus_fa_ledger\", \"I1|Tx\")"), "");
  EXPECT_EQ(run("getCashDataValueByIndex(\"plus_fa_ledger\", \"0\", \"id\")"), "");
  std::string message;
  // The check refuses this table by name, while the three reads above just give their usual empty
  // answers.
  EXPECT_FALSE(fixTableAccessAllowed("plus_fa_ledger", false, message));
  EXPECT_TRUE(fixTableAccessAllowed("ac_code", false, message));
}

TEST_F(BookBuiltinsTest, BusinessValuesRebuildTheTwoListsAndReadTheRest) {
  std::string stored;
  const std::string soft = run("getBusinessCashDataValue(\"user_soft\", \"User_Soft_List\")");
  EXPECT_EQ(soft, real->getUserSoftListJson());
  // The script asked for User_Soft_List, but the rebuilt list is stored under the name in lower
  // case.
  EXPECT_TRUE(real->getBuinessValue(cs_user_soft, "user_soft_list", stored, false));
  EXPECT_EQ(stored, soft);
  const std::string plus = run("getBusinessCashDataValue(\"plus_soft\", \"PLUS_EXCEL_LIST\")");
  EXPECT_EQ(plus, real->getPlusListJsonArray(1));
  EXPECT_TRUE(real->getBuinessValue(cs_plus_soft, "plus_excel_list", stored, false));
  EXPECT_EQ(stored, plus);

  real->setBuinessValue(cs_ac_code, "k", "v");
  EXPECT_EQ(run("getBusinessCashDataValue(\"ac_code\", \"k\")"), "v");
  EXPECT_EQ(run("getBusinessCashDataValue(\"ac_code\", \"missing\")"), "");
  EXPECT_EQ(run("getBusinessCashDataValue(\"nosuch\", \"k\")"), "");
  EXPECT_EQ(run("getBusinessCashDataValue(\"ac_code\")"), "");
}
