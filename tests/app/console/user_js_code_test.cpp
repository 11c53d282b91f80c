#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/console/user_js_code.h"

TEST(UserJsCode, KeysIgnoreCaseAndKeepTheirPlace) {
  TUserJsCode store;
  store.setOneCodeUnit("onOpenPlusComplete", "a()", uct_js);
  store.setOneCodeUnit("Zweite", "b()", uct_style);
  store.setOneCodeUnit("ÄRGER", "c()", uct_js);
  EXPECT_TRUE(store.exists("onopenpluscomplete"));
  EXPECT_EQ(store.getOneCodeUnitCode("ONOPENPLUSCOMPLETE"), "a()");
  EXPECT_EQ(store.getOneCodeUnitCode("ärger"), "c()");
  store.setOneCodeUnit("ONOPENPLUSCOMPLETE", "replaced()", uct_style);
  EXPECT_EQ(store.count(), 3);
  EXPECT_EQ(store.getKeyList(), (std::vector<std::string>{"onopenpluscomplete", "zweite", "ärger"}));

  TUserJsCodeUnit unit;
  ASSERT_TRUE(store.getUserJsCodeUnit("OnOpenPlusComplete", unit));
  EXPECT_EQ(unit.codekey, "onopenpluscomplete");
  EXPECT_EQ(unit.code, "replaced()");
  EXPECT_EQ(unit.codetype, uct_style);
  EXPECT_FALSE(unit.isUserCode);
  EXPECT_EQ(unit.vclID, "");
  EXPECT_FALSE(store.getUserJsCodeUnit("missing", unit));
  EXPECT_EQ(store.getOneCodeUnitCode("missing"), "");

  store.deleteOnPlus("zweite");
  store.deleteOnPlus("absent");
  EXPECT_EQ(store.getKeyList(), (std::vector<std::string>{"onopenpluscomplete", "ärger"}));
  store.setOneCodeUnit("new", "d()", uct_js);
  EXPECT_EQ(store.getKeyList().back(), "new");
  EXPECT_EQ(store.getOneCodeUnitCode("Ärger"), "c()");
  EXPECT_EQ(store.asString(), "");
  store.clear();
  EXPECT_EQ(store.count(), 0);
  EXPECT_FALSE(store.exists("new"));
}

TEST(UserJsCode, AddingLeavesExistingUnitsAlone) {
  TUserJsCode store;
  store.setOneCodeUnit("", "ignored", uct_js);
  EXPECT_EQ(store.count(), 0);
  store.setOneCodeUnit("Act", "x", uct_style);
  store.addNewCodeUnit("ACT");
  EXPECT_EQ(store.getOneCodeUnitCode("act"), "x");
  store.addNewCodeUnit("Fresh");
  TUserJsCodeUnit unit;
  ASSERT_TRUE(store.getUserJsCodeUnit("fresh", unit));
  EXPECT_EQ(unit.codetype, uct_js);
  EXPECT_EQ(unit.code, "");
  // An empty key can be added but is not listed.
  store.addNewCodeUnit("");
  EXPECT_EQ(store.count(), 3);
  EXPECT_EQ(store.getKeyList(), (std::vector<std::string>{"act", "fresh"}));
  EXPECT_EQ(&UserJsCode(), &UserJsCode());
}
