// Book values, user settings, configuration values and the placeholders of page texts.
#include <nlohmann/json.hpp>
#include <thread>

#include "cache/settings.h"
#include "engine_fixture.h"
#include "net/net_hooks.h"
#include "net/server_data.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"

namespace {

using TSettings = CacheEngineTest;

// Adds a membership row to cs_shop_user. The row's id and the book it belongs to are separate: id
// becomes the row id and serial, while shop goes into fetch_client_ext[1]. The date text in [2]
// packs begin date, working year and working month, as in "2021-03-01_2024_6".
TCashDataNode& bookRow(TCashData& engine, int32_t id, const std::string& shop, const std::string& date,
                       const std::string& name) {
  TCashSceneData& s = *engine.sceneSlot(cs_shop_user);
  std::lock_guard lock(s.FLock);
  TCashDataNode& row = s.appendRow(id);
  row.d.base.sn = uint64_t(id);
  row.strValue.fetch_text = name;
  row.strValue.fetch_client_ext = {"9", shop, date, "", ""};
  return row;
}

// Configuration rows keep their key in fetch_client_ext[0] and the value in [1]. The scene decides
// whether the row counts for the base configuration or for the open book.
void configRow(TCashData& engine, TCashSceneStyle scene, int32_t id, const std::string& key, const std::string& value) {
  TCashSceneData& s = *engine.sceneSlot(scene);
  std::lock_guard lock(s.FLock);
  TCashDataNode& row = s.appendRow(id);
  row.strValue.fetch_client_ext[0] = key;
  row.strValue.fetch_client_ext[1] = value;
}

// Returns the raw JSON text stored for one user and book, keyed like "9_7". Tests use it to check
// member order, number types and damaged text, which UserValue does not show.
std::string userJson(TCashData& engine, const std::string& key) {
  return engine.getCashIndexExByExt(cs_user_actions, "key", key, true).strValue.fetch_client_ext[1];
}

TEST_F(TSettings, BookValuesReadTheOpenBooksRow) {
  g_shop = 7;
  // Row id 30 differs from book 7 on purpose, so the lookup has to go by the book field.
  bookRow(*engine, 30, "7", "2021-03-01_2024_6", "七号账套").strValue.data_json = "fr:1";
  struct TCase {
    std::string key, value;
  };
  // All the date values come from the one text: split at "_" it gives begin date 2021-03-01, year
  // 2024 and month 6, and begin_year and begin_month are cut from the first part. Reading is
  // case-sensitive, so "Work_Year" finds nothing.
  const std::vector<TCase> cases = {
      {"work_year", "2024"},  {"work_month", "6"},           {"work_date", "2024年6月"},
      {"begin_time", "2021-03-01"}, {"begin_year", "2021"}, {"begin_month", "3"},
      {"shop_name", "七号账套"}, {"Work_Year", ""},          {"shop_server_updatekey", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(engine->ShopValue(c.key), c.value) << c.key;
  EXPECT_EQ(engine->ShopInteger("work_year"), 2024);
  // The byte form stops at its upper limit: 2024 gives 255, where a plain cast would give 232.
  EXPECT_EQ(engine->ShopByte("work_year"), 255);
  // The 1 comes from "fr:1" in the row's data.
  EXPECT_EQ(engine->shopFaSimpleRetiredValue(), 1);
  g_shop = 8;
  EXPECT_EQ(engine->ShopValue("shop_name"), "");
  // Book 8 has no row, so the 4 can only come from the current shop. That state is reached through
  // a free function and not through the engine, so it is put back to 0 at the end.
  changeCurrentShop([](TShop& shop) { shop.fa_simple_retired = 4; });
  EXPECT_EQ(engine->shopFaSimpleRetiredValue(), 4);
  changeCurrentShop([](TShop& shop) { shop.fa_simple_retired = 0; });
}

TEST_F(TSettings, WritingBookValues) {
  struct TCase {
    const char* name;
    std::string date;
    std::vector<std::string> keys, values;
    bool local;
    std::string after;
  };
  // Keys are trimmed and lower-cased when writing, so " Work_Month " works here although reading
  // would refuse the capitals. A date text with fewer than three parts stays as it is, derived
  // keys such as work_date are ignored, and a key without a value writes an empty text: begin_time
  // turns "2021-03-01_2024_6" into "_2025_6".
  const std::vector<TCase> cases = {
      {"work month", "2021-03-01_2024_6", {"work_month"}, {"7"}, false, "2021-03-01_2024_7"},
      {"empty begin time", "_2024_6", {" Work_Month "}, {"7"}, true, "_2024_7"},
      {"too few parts", "2021-03-01_2024", {"work_month"}, {"7"}, false, "2021-03-01_2024"},
      {"not writable", "2021-03-01_2024_6", {"work_date", "begin_year", "begin_month"}, {"x", "y", "z"}, false,
       "2021-03-01_2024_6"},
      {"keys without values", "2021-03-01_2024_6", {"work_year", "begin_time"}, {"2025"}, false, "_2025_6"},
  };
  g_shop = 7;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // GoogleTest calls SetUp once per test, so the loop renews the engine by hand. Otherwise row
    // 30 of one case would still be there in the next.
    TearDown();
    SetUp();
    g_shop = 7;
    bookRow(*engine, 30, "7", c.date, "book");
    engine->ShopSetValue(c.keys, c.values, c.local);
    const TCashDataNode row = engine->getCashIndexExByID(cs_shop_user, 30, true);
    EXPECT_EQ(row.strValue.fetch_client_ext[2], c.after);
    // The last argument of ShopSetValue picks the change mark: true gives cdf_ServerChanged, false
    // gives cdf_ClientChanged. The mark is set even in the cases whose text stays the same.
    EXPECT_EQ(row.d.base.flag, c.local ? cdf_ServerChanged : cdf_ClientChanged);
    EXPECT_TRUE(slot(cs_shop_user).FNeedSave);
  }
  // This goes on with the engine and row of the last case. shop_server_updatekey lands in the
  // slot's FUpdateKey and not in the row; the number is the largest a uint64_t holds, and text
  // that is no number gives 0.
  engine->ShopSetValue({"shop_name", "shop_server_updatekey"}, {"新名字", "18446744073709551615"}, false);
  EXPECT_EQ(engine->ShopValue("shop_name"), "新名字");
  EXPECT_EQ(slot(cs_shop_user).FUpdateKey, 18446744073709551615u);
  engine->ShopSetValue({"shop_server_updatekey"}, {"x"}, false);
  EXPECT_EQ(slot(cs_shop_user).FUpdateKey, 0u);
  // Without the open book's row nothing changes, but the slot is still marked.
  g_shop = 99;
  // Cleared first, so that the true expected below can only come from the next call.
  slot(cs_shop_user).FNeedSave = false;
  engine->ShopSetValue({"shop_name"}, {"x"}, false);
  EXPECT_TRUE(slot(cs_shop_user).FNeedSave);
  g_shop = 7;
  EXPECT_EQ(engine->ShopValue("shop_name"), "新名字");
}

TEST_F(TSettings, AMembershipIdIsNoBookId) {
  // Membership 7 belongs to book 12; book 7 is membership 30.
  bookRow(*engine, 7, "12", "2020-01-01_2020_1", "Book twelve");
  bookRow(*engine, 30, "7", "2021-01-01_2024_6", "Book seven");
  bookRow(*engine, 9, "", "2019-01-01_2019_2", "Legacy row of book 9");
  g_shop = 7;
  EXPECT_EQ(engine->ShopValue("shop_name"), "Book seven");
  // Id 7 and book 7 now name two different rows. Only row 30, whose book field is "7", may move to
  // month 8; a lookup by id would have changed book twelve's period.
  engine->ShopSetValue({"work_month"}, {"8"}, false);
  EXPECT_EQ(engine->getCashIndexExByID(cs_shop_user, 30, true).strValue.fetch_client_ext[2], "2021-01-01_2024_8");
  EXPECT_EQ(engine->getCashIndexExByID(cs_shop_user, 7, true).strValue.fetch_client_ext[2], "2020-01-01_2020_1");
  g_shop = 9;  // a row naming no book answers for the book of its id
  EXPECT_EQ(engine->ShopValue("work_year"), "2019");
  g_shop = 12;
  EXPECT_EQ(engine->ShopValue("shop_name"), "Book twelve");
}

TEST_F(TSettings, UserSettings) {
  EXPECT_EQ(engine->UserValue("cur_year"), "");  // nobody logged in
  g_user = 9;
  g_shop = 7;
  // Without any stored setting, user_id is answered from g_user. Once a value is stored under that
  // key, as below, the stored one wins.
  EXPECT_EQ(engine->UserValue("user_id"), "9");
  engine->UserSetValue(std::vector<std::string>{"cur_year", "cur_month", "Name", "USER_ID"},
                       std::vector<std::string>{"2024", "3", "张三", "other"});
  // Both dates are put together from cur_year and cur_month: the plain form pads the month and
  // takes day 01, the Chinese form does neither.
  EXPECT_EQ(engine->UserValue("cur_work_date"), "2024-03-01");
  EXPECT_EQ(engine->UserValue("cur_work_date_cn"), "2024年3月");
  EXPECT_EQ(engine->UserValue(" TEXT "), "张三");  // the first of text, name, title
  EXPECT_EQ(engine->UserValue("USER_ID"), "other");
  EXPECT_EQ(engine->UserInteger("cur_year"), 2024);
  EXPECT_EQ(engine->UserByte("cur_year"), 255);
  // A value may be a book's text: the everyday log holds its shape, the diagnostic one the value.
  EXPECT_TRUE(log->has("用户行为|UserValue cashkey=9_7   datakey=cur_work_date  result=<len=10>"));
  // The lengths count characters and not bytes: 张三 is shown as 2 although it takes six bytes in
  // UTF-8.
  EXPECT_TRUE(log->has(
      "用户行为|UserSetValue cashkey=9_7   datakey:::cur_year,cur_month,Name,USER_ID===>>,<len=4>,<len=1>,<len=2>,<len=5>"));
  // LogLevel is global, so the old level is kept and put back right after the two calls that
  // should log their values in full.
  const uint8_t level = LogLevel;
  LogLevel = kLogDiagnosticLevel;
  engine->UserSetValue(std::string("memo"), std::string("「办公用品」 100.00"));
  EXPECT_EQ(engine->UserValue("memo"), "「办公用品」 100.00");
  LogLevel = level;
  EXPECT_TRUE(log->has("用户行为|UserSetValue cashkey=9_7   datakey:::memo===>>,「办公用品」 100.00"));
  EXPECT_TRUE(log->has("用户行为|UserValue cashkey=9_7   datakey=memo  result=「办公用品」 100.00"));
  // ordered_json keeps members in the order of the text, so begin() is the member really stored
  // first; plain json would sort them by name.
  const nlohmann::ordered_json stored = nlohmann::ordered_json::parse(userJson(*engine, "9_7"));
  EXPECT_EQ(stored.begin().key(), "ID");
  EXPECT_TRUE(stored["ID"].is_number());
  EXPECT_EQ(stored["user_id"], "other");
  // No call in this test names this member; the engine writes it by itself.
  EXPECT_EQ(stored["lastviewdocumentkey"], "0");
  EXPECT_EQ(engine->getCashIndexExByExt(cs_user_actions, "key", "9_7", true).d.base.flag, cdf_ClientChanged);

  // Typed forms: the key text split at ",", the number the only value.
  engine->UserSetValue(std::string("a,b"), int32_t(5));
  // "a,b" gives two keys but only one value: a becomes "5" and b an empty text.
  EXPECT_EQ(engine->UserValue("a"), "5");
  EXPECT_EQ(nlohmann::ordered_json::parse(userJson(*engine, "9_7"))["b"], "");
  // An empty key text and an empty key list must not create a row, not even for book 99, which has
  // none yet.
  const size_t rows = slot(cs_user_actions).FDataList.size();
  engine->UserSetValue(std::string(""), int32_t(5));
  engine->UserSetValue(99, std::vector<std::string>{}, std::vector<std::string>{"x"});
  EXPECT_EQ(slot(cs_user_actions).FDataList.size(), rows);

  // A stored text that does not parse is left alone.
  {
    // The inner block ends the lock before the engine is called again below.
    TCashSceneData& s = slot(cs_user_actions);
    std::lock_guard lock(s.FLock);
    s.getCashIndexByClientExt(0, "9_7", false)->strValue.fetch_client_ext[1] = "{broken";
  }
  engine->UserSetValue(std::string("c"), std::string("1"));
  // A write that cannot parse the stored text is dropped instead of starting a new object over it,
  // and reads from such a row give an empty text.
  EXPECT_EQ(userJson(*engine, "9_7"), "{broken");
  EXPECT_EQ(engine->UserValue("cur_year"), "");
}

TEST_F(TSettings, AChangedWorkingPeriodIsAnnouncedAndOnlyTheOpenBooksYearSwitchesIt) {
  std::vector<std::string> voucher;
  TCacheVoucherHooks hooks;
  hooks.workerEnabled = [] { return true; };
  hooks.DocumentWorkDateChanged = [&] { voucher.push_back("DocumentWorkDateChanged"); };
  setCacheVoucherHooks(hooks);
  g_user = 9;
  g_shop = 7;
  // Year and month arrive in one call and must queue one switch, holding book and year, not one
  // per key.
  engine->UserSetValue(std::vector<std::string>{"cur_year", "cur_month"}, std::vector<std::string>{"2024", "3"});
  EXPECT_EQ(engine->queuedCommandValues().size(), 1u);  // the year of the open book switches it
  EXPECT_EQ(engine->queuedCommandValues()[0][0], "7");
  EXPECT_EQ(engine->queuedCommandValues()[0][1], "2024");
  EXPECT_TRUE(log->has("switchbook|switchdiag-20261020-r1 cache.enqueue from=0:0 to=7:2024"));
  engine->runCommand();  // the switch itself is the server conversation's worker

  // A new month within the same year queues no switch, but the pages still hear of it, with the
  // first day of the month as the date.
  engine->UserSetValue(std::string("cur_month"), std::string("4"));
  EXPECT_TRUE(engine->queuedCommandValues().empty());
  const auto calls = pages->calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().first, "OnUserWorkDateChanged");
  EXPECT_EQ(calls.back().second, std::vector<std::string>{"2024-04-01"});
  // One notice for each of the two period changes, 2024-3 and 2024-4.
  EXPECT_EQ(voucher.size(), 2u);
  EXPECT_TRUE(log->has("用户行为|UserSetValue workDateChanged 2024-3 -> 2024-4 lastViewDocumentKey cleared"));

  // Another book's year is only stored.
  engine->UserSetValue(8, {"cur_year"}, {"2030"});
  EXPECT_TRUE(engine->queuedCommandValues().empty());
  EXPECT_EQ(engine->UserValue(8, "cur_year"), "2030");
  // The hook holds a reference to the local list voucher, so it has to go before the test returns.
  setCacheVoucherHooks({});
}

// All eight threads change the same JSON text, each under its own member m0 to m7. If reading,
// changing and storing were not one locked step, a writer could put back a text lacking another's
// newest value, and some member would end below 999. The single row at the end shows that the
// first writes did not each add their own.
TEST_F(TSettings, EightWritersOfOneUserAndBookKeepEachOthersMembers) {
  g_user = 9;
  g_shop = 7;
  SetLogSinkForTest([](std::string_view, std::string_view, uint8_t) {});  // 8,000 lines of no interest
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) engine->UserSetValue("m" + std::to_string(t), std::to_string(i));
    });
  for (std::thread& w : writers) w.join();
  const nlohmann::ordered_json stored = nlohmann::ordered_json::parse(userJson(*engine, "9_7"));
  for (int t = 0; t < 8; ++t) EXPECT_EQ(stored["m" + std::to_string(t)], "999") << t;
  EXPECT_EQ(slot(cs_user_actions).FDataList.size(), 1u);
}

TEST_F(TSettings, VisitedPages) {
  g_user = 9;
  g_shop = 7;
  // The history is a list of "page|visits" sorted by visits, and five entries fill it.
  engine->UserSetValue(std::string("history"), std::string("a.html|5,b.html|4,c.html|3,d.html|2,e.html|2"));
  engine->userUpdateHoistory("New/Page.HTML");
  // The list is full, so the new page takes the place of the last entry, e.html, and starts at 1.
  // Its address is stored in lower case.
  EXPECT_EQ(engine->UserValue("history"), "a.html|5,b.html|4,c.html|3,d.html|2,new/page.html|1");
  engine->userUpdateHoistory("new/page.html");
  engine->userUpdateHoistory("new/page.html");
  // Two more visits bring it to 3: it passes d.html with 2 but stays behind c.html, which had 3
  // before it.
  EXPECT_EQ(engine->UserValue("history"), "a.html|5,b.html|4,c.html|3,new/page.html|3,d.html|2");
  // Neither the main page nor an empty address counts as a visit.
  engine->userUpdateHoistory("main/mainhtml.html?x=1");
  engine->userUpdateHoistory("");
  EXPECT_EQ(engine->UserValue("history"), "a.html|5,b.html|4,c.html|3,new/page.html|3,d.html|2");
}

TEST_F(TSettings, ConfigurationValues) {
  configRow(*engine, cs_base_config, 1, "decimal_digits_money", "3");
  configRow(*engine, cs_base_config, 2, "use_simple_fa_dep", "0");
  configRow(*engine, cs_config_data, 1, "decimal_digits_money", "0");  // "0" counts as unset
  configRow(*engine, cs_config_data, 2, "byte_value", "300");
  configRow(*engine, cs_config_data, 3, "zero_only", "0");
  EXPECT_EQ(engine->configValue("byte_value", "d"), "d");  // no book open: book rows are not read
  engine->FShopID = 7;
  // The book's "0" is skipped, so the base value 3 answers before the default 2 is considered.
  EXPECT_EQ(engine->configValue("decimal_digits_money", "2"), "3");
  EXPECT_EQ(engine->configValue("byte_value", "d"), "300");
  EXPECT_EQ(engine->configValue("missing", "d"), "d");
  EXPECT_EQ(engine->configInteger("zero_only", 6), 6);
  EXPECT_EQ(engine->configInteger("missing", 6), 6);
  // 300 is held at 255; a cast would give 44.
  EXPECT_EQ(engine->configByte("byte_value", 1), 255);
  std::string value;
  bool found = false;
  // Unlike configValue, this call reports found separately from the value, so a stored "0" is a
  // real answer and not an unset one.
  engine->configUseSimpleFaDep(value, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(value, "0");
  EXPECT_FALSE(engine->shopUseSimpleFaDep());
  // Once the book has its own row, it wins over the base row's "0".
  configRow(*engine, cs_config_data, 4, "use_simple_fa_dep", "1");
  engine->configUseSimpleFaDep(value, found);
  EXPECT_EQ(value, "1");
  EXPECT_TRUE(engine->shopUseSimpleFaDep());
}

TEST_F(TSettings, Placeholders) {
  // Server data lives outside the engine, so it is reset at both ends to keep the tests apart.
  resetServerData();
  engine->FShopID = 7;
  configRow(*engine, cs_base_config, 1, "loop", "x{#loop#}");
  configRow(*engine, cs_base_config, 2, "ping", "{#PONG#}");
  configRow(*engine, cs_base_config, 3, "pong", "{#ping#}");
  configRow(*engine, cs_base_config, 4, "wrap", "[{# ac_book_bm #}]");
  setLayoutValue("self", "<{%SELF%}>");
  struct TCase {
    std::string text, result;
  };
  // Names are trimmed and matched without regard to case. An unknown {#...#} stays in the text,
  // while an unknown {%...%} becomes empty. Values are expanded one level deep: ping gives
  // {#PONG#}, which gives {#ping#}, and there it stops. A value naming itself is left alone, so
  // loop gives "x{#loop#}" and not "xx{#loop#}".
  const std::vector<TCase> cases = {
      {"{# ac_book_bm #}px", "42px"},
      {"{#AC_BOOK_BM#} {#ac_book_bm#}", "42 42"},
      {"a{#no_such_key#}b", "a{#no_such_key#}b"},
      {"{%main_left_width%}/{%none%}", "300/"},
      {"{#wrap#}", "[42]"},  // a placeholder inside a value expands once
      {"{#loop#}", "x{#loop#}"},
      {"{#ping#}", "{#ping#}"},
      {"{%self%}", "<{%SELF%}>"},
      {"{%unclosed", "{%unclosed"},
  };
  for (const TCase& c : cases) {
    std::string text = c.text;
    replaceConfigPlaceholders(text);
    EXPECT_EQ(text, c.result) << c.text;
    // The replacement works in place, so the text is set afresh before the same case goes through
    // the network hook, which must give the same result.
    text = c.text;
    NetHooks().replaceConfigPlaceholders(text);
    EXPECT_EQ(text, c.result) << c.text;
  }
  EXPECT_TRUE(log->has("??|updateLocalDataAndServerDataToCode key=ac_book_bm  value=42"));
  EXPECT_EQ(cashConfigDefault("popbox_button_cancel_down_color"), "#FF4500");
  EXPECT_EQ(cashConfigDefault("AC_BOOK_BM"), "");
  resetServerData();
}

TEST_F(TSettings, TheServerQueryReadsTheUsersPeriod) {
  g_user = 9;
  g_shop = 7;
  engine->UserSetValue(7, {"cur_year", "cur_month"}, {"2024", "4"});
  bookRow(*engine, 30, "7", "2021-03-01_2024_6", "七号账套");
  // Month 4 comes from the user's settings for book 7, although the book's own row says 6. It is
  // sent without a leading zero.
  EXPECT_TRUE(buildServerQueryParams().ends_with("&shop_id=7&user_id=9&month=4&year=2024"));
  EXPECT_EQ(NetHooks().shopValue("shop_name"), "七号账套");
}

}  // namespace
