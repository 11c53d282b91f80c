// Server data records, the request prefix and page text substitution.
#include "net/server_data.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "net/net_hooks.h"

namespace {
// Shop, layout, menu and hooks are shared by the whole process, so each test starts from defaults
// and puts them back.
class ServerDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetServerData();
    NetHooks() = TNetHooks();
  }
  void TearDown() override {
    resetServerData();
    // The hooks set by tests capture locals by reference, and those are gone once the body
    // returns; no hook may outlive it.
    NetHooks() = TNetHooks();
  }
};

TEST_F(ServerDataTest, ShopKeyValueTable) {
  changeCurrentShop([](TShop& s) {
    s.id = 3;
    s.seller_id = 4;
    s.name = "青禾";
    s.sn = "SN1";
    s.logo_id = 5;
    s.manage_wx_user = 6;
    s.manage_user = 7;
    s.beginusertime = "2024-03-01";
    s.is_stop = 1;
    s.workYear = 2025;
    s.workMonth = 12;
    s.last_use_year = 2024;
    s.fa_simple_retired = -2;
  });
  const TShop shop = currentShop();
  // Keys are trimmed and matched without case, and FR reads the same field as fa_simple_retired.
  // last_use_year was set to 2024 above yet gives an empty string, as unknown keys do: the table
  // doesn't offer it.
  const std::pair<const char*, const char*> cases[] = {
      {"id", "3"},           {"SELLER_ID", "4"},         {" Name ", "青禾"},        {"sn", "SN1"},
      {"logo_id", "5"},      {"manage_wx_user", "6"},    {"manage_user", "7"},     {"beginusertime", "2024-03-01"},
      {"is_stop", "1"},      {"workYear", "2025"},       {"workmonth", "12"},      {"fa_simple_retired", "-2"},
      {"FR", "-2"},          {"last_use_year", ""},      {"yeardata", ""},         {"", ""},
  };
  for (const auto& [key, value] : cases) EXPECT_EQ(shop.keyValue(key), value) << key;
  // currentShop hands out a copy, so clearing one leaves the shared record as it was.
  TShop copy = shop;
  copy.init();
  EXPECT_EQ(copy.keyValue("name"), "");
  EXPECT_EQ(currentShop().name, "青禾");
}

TEST_F(ServerDataTest, ShopUpdateSetsOnlyTheIdAndRequestsTheRow) {
  int32_t requested = 0;
  NetHooks().requestShopRow = [&](int32_t id) { requested = id; };
  changeCurrentShop([](TShop& s) { s.name = "kept"; });
  // Only the id changes at once. The other fields keep their old values until the requested row
  // arrives.
  updateCurrentShop(42);
  EXPECT_EQ(requested, 42);
  EXPECT_EQ(currentShop().id, 42);
  EXPECT_EQ(currentShop().name, "kept");
}

TEST_F(ServerDataTest, QueryPrefix) {
  // With no hooks set the numbers fall back to 0 and the texts to empty, but every key is still
  // present and in the same order.
  EXPECT_EQ(buildServerQueryParams(), "token=&seller_id=0&shop_id=0&user_id=0&month=&year=");
  changeCurrentShop([](TShop& s) {
    s.seller_id = 9;
    s.id = 1;  // the book id comes from the cache engine, not from the record
  });
  NetHooks().currentShopId = [] { return 12; };
  NetHooks().currentUserId = [] { return 34; };
  // Any key other than these two would put a question mark in the result and fail the comparison.
  NetHooks().userValue = [](const std::string& k) { return k == "cur_month" ? "5" : k == "cur_year" ? "2025" : "?"; };
  EXPECT_EQ(buildServerQueryParams(), "token=&seller_id=9&shop_id=12&user_id=34&month=5&year=2025");
}

TEST_F(ServerDataTest, LayoutValues) {
  EXPECT_EQ(layoutValue("main_left_width"), "300");
  EXPECT_EQ(layoutValue("main_top_height"), "40");
  EXPECT_EQ(layoutValue("other"), "");
  setLayoutValue("other", "1");
  EXPECT_EQ(layoutValue("other"), "1");
  EXPECT_FALSE(menuListExists());
}

TEST_F(ServerDataTest, TemplateSubstitution) {
  // The hook reads this variable by reference, so filling it later changes the answer without a
  // new hook.
  std::string userName;
  TNetHooks& h = NetHooks();
  h.hasCurrentPage = [] { return true; };
  h.currentUserId = [] { return 77; };
  h.userName = [&](int32_t) { return userName; };
  h.shopValue = [](const std::string& k) {
    return k == "shop_name" ? std::string("书{{x}}") : k == "work_year" ? "2025" : k == "work_month" ? "3" : "";
  };
  // Returning false means the key is unknown, which is not the same as true with an empty value:
  // the first leaves the placeholder in place, the second removes it.
  h.getHtmlValValue = [](const std::string& key, std::string& value) {
    if (key == "q") value = "\"abc\"";
    else if (key == "self") value = "{{self}}";
    else if (key == "empty") value = "";
    else return false;
    return true;
  };
  // Two U+FFFD characters in UTF-8. work_date puts the pair after the year and again after the
  // month.
  const std::string sep = "\xEF\xBF\xBD\xEF\xBF\xBD";
  struct TCase {
    std::string in, out;
    bool result;
  };
  // The result is true once a placeholder has been replaced, even by nothing. An unknown one
  // stays, though its key is lower-cased. Inserted text isn't scanned again: the braces from the
  // shop name survive, and {{self}} ends instead of replacing itself for ever. Quotes around a
  // value are dropped, and without a user name the id 77 is shown.
  const TCase cases[] = {
      {"hi {{__user.name}}!", "hi 77!", true},
      {"{{__USER.id}}", "", true},
      {"{{__shop.work_date}}", "2025" + sep + "3" + sep, true},
      {"{{__shop.work_month}}/{{__shop.nothing}}", "3/", true},
      {"{{__shop.name}}", "书{{x}}", true},
      {"[{{q}}]", "[abc]", true},
      {"{{Missing}} and {{ALSO}}", "{{missing}} and {{also}}", false},
      {"{{Missing}} {{q}}", "{{missing}} abc", true},
      {"{{self}}+{{self}}", "{{self}}+{{self}}", true},
      {"a {{ open", "a {{ open", false},
      {"{{q}} then {{ open", "abc then {{ open", true},
      {"no placeholders", "no placeholders", false},
      {"{{empty}}", "", true},
  };
  for (const TCase& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(replacePageTemplateVars(text), c.result) << c.in;
    EXPECT_EQ(text, c.out) << c.in;
  }
  userName = "王会计";
  std::string text = "{{__user.NAME}}";
  EXPECT_TRUE(replacePageTemplateVars(text));
  EXPECT_EQ(text, "王会计");
  // With no page open the text comes back untouched, although q has a value.
  h.hasCurrentPage = [] { return false; };
  text = "{{q}}";
  EXPECT_FALSE(replacePageTemplateVars(text));
  EXPECT_EQ(text, "{{q}}");
}

TEST_F(ServerDataTest, PageFunctionFromData) {
  std::vector<std::string> calls;
  bool page = true;
  NetHooks().hasCurrentPage = [&] { return page; };
  NetHooks().callPageFunction = [&](const std::string& name, const std::vector<std::string>& args) {
    // Recording the argument count shows that a|b arrives as one argument: only the first bar
    // separates the function name from the rest.
    calls.push_back(name + "(" + (args.empty() ? "" : args[0]) + ")/" + std::to_string(args.size()));
    return true;
  };
  callPageFunctionFromData(R"({"data":"show|a|b"})");
  // Without a bar there is no call at all, not one with an empty argument. Empty and broken input
  // is ignored in the same way, without an exception.
  callPageFunctionFromData(R"({"data":"nobar"})");
  callPageFunctionFromData("");
  callPageFunctionFromData("not json");
  page = false;
  callPageFunctionFromData(R"({"data":"show|x"})");
  EXPECT_EQ(calls, std::vector<std::string>{"show(a|b)/1"});
}

TEST_F(ServerDataTest, MenuJson) {
  TMenuList list;
  EXPECT_EQ(list.asJson(), "[]");
  TMenuUnit plain{1, 0, "01", 1, "凭证录入", "icon-a", "voucher.html", 2, 0};
  EXPECT_EQ(plain.asJsonStr(),
            R"({"id":1,"parent_id":0,"code":"01","level":1,"text":"凭证录入","icon":"icon-a","htmlname":"voucher.html","sort":2,"child_count":0})");
  EXPECT_EQ(plain.asString(),
            "id=1  parent_id=0  code=01  level=1  text=凭证录入  icon=icon-a  htmlname=voucher.html  sort=2  child_count=0");
  // A quote, a backslash, a line break and a control character all have to be escaped, or the menu
  // JSON would not parse.
  TMenuUnit odd{2, 1, "a\"b", 2, "c\\d", "e\nf\x01", "g", 0, 3};
  list.list = {plain, odd};
  // The false turns parse exceptions off, so bad JSON fails the assertion below, which prints the
  // text.
  auto j = nlohmann::json::parse(list.asJson(), nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << list.asJson();
  EXPECT_EQ(j[1]["code"], "a\"b");
  EXPECT_EQ(j[1]["text"], "c\\d");
  EXPECT_EQ(j[1]["icon"], "e\nf\x01");
  EXPECT_EQ(j[0]["text"], "凭证录入");
  setCurrentMenuList(list);
  setMenuListExists(true);
  EXPECT_EQ(currentMenuList().list.size(), 2u);
  EXPECT_TRUE(menuListExists());
}
}  // namespace
