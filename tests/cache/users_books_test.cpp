// Users and books: the book lists the pages show, the book-list summary in page storage,
// entering a book, the single-user state, names of users and persons, and the voucher
// browse lists of an entered book.
#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "engine_fixture.h"
#include "host_fake.h"
#include "net/server_data.h"
#include "page/model/style_change.h"
#include "runtime/datetime.h"

namespace {

class TBooks : public CacheEngineTest {
 protected:
  void SetUp() override {
    CacheEngineTest::SetUp();
    g_user = 7;
  }
  // A membership row of cs_shop_user.
  void member(int32_t id, int32_t user, const std::string& shop, const std::string& name, const std::string& date,
              const std::string& yd = "") {
    TCashDataNode& row = put(cs_shop_user, id, uint64_t(id), name);
    TExtValueArray& ext = row.strValue.fetch_client_ext;
    ext[0] = std::to_string(user);
    ext[1] = shop;
    ext[2] = date;
    ext[4] = yd;
  }
};

TEST_F(TBooks, YearCountsOfAYdText) {
  struct TCase {
    std::string yd;
    uint16_t year;
    int32_t last, count, count1;
  } cases[] = {
      {"2023;2023:12/3;2024:5/0", 2024, 2023, 5, 0}, {"2023;2023:12/3;2024:5/0", 1999, 2023, 12, 3},
      {"2023;;2024:5", 2024, 2023, 5, 0},             {"", 2024, 0, 0, 0},
      {"x;2024:a/b", 2024, 0, 0, 0},                  {"1999;2024:5/1", 3000, 1999, 0, 0},
  };
  for (const TCase& c : cases) {
    int32_t last = -1, count = -1, count1 = -1;
    TCashData::getShopUserYearDocInfo(c.yd, c.year, last, count, count1);
    EXPECT_EQ(std::vector<int32_t>({last, count, count1}), std::vector<int32_t>({c.last, c.count, c.count1}))
        << c.yd << " " << c.year;
  }
}

TEST_F(TBooks, EveryListParsesWhateverTheBookNamesHold) {
  const std::string nasty = "A \"quoted\" \\ name\r\nnext\tline\x01";
  member(15, 7, "5", nasty, "2021-03-01_2024_6", "2023;2024:4/1");
  member(16, 7, "5", "duplicate", "2020-01-01_2022_1");  // a second row of the same book
  member(17, 8, "9", "another user's", "2024-01-01_2024_1");
  member(18, 7, "", "no book field", "2024-01-01_2024_2");
  member(19, 7, "x", "broken", "_");

  TFakeHost host;
  ASSERT_EQ(engine->SetUserBookListDataByUserPublicCashBooList(), 1);
  EXPECT_EQ(host.events(), std::vector<std::string>{"style book_list setlistitem " + std::to_string(int(scm_SetMenuList))});
  const auto tree = nlohmann::ordered_json::parse(host.lastStyleValue());
  ASSERT_TRUE(tree.is_array());
  ASSERT_EQ(tree.size(), 5u + 4u + 2u);  // 15 with 2021..2024, 16 with 2020..2022, 18 with 2024; 19 skipped
  EXPECT_EQ(tree[0]["text"], "A \"quoted\" \\ namenext\tline\x01");
  EXPECT_EQ(tree[0]["shop_id"], 5);
  EXPECT_EQ(tree[0]["doc_count"], 4);
  EXPECT_EQ(tree[1]["id"], 10000 + 2021);
  EXPECT_EQ(tree[1]["code"], "15-2021");
  EXPECT_EQ(tree[1]["text"], "2021年");
  EXPECT_EQ(tree[4]["last_use_year"], 2024);
  EXPECT_EQ(tree[4]["doc_count_1"], 1);
  EXPECT_EQ(tree[5]["text"], "duplicate");

  const auto switchList = nlohmann::ordered_json::parse(engine->getUserShopSwitchListJson());
  std::vector<int64_t> ids;
  for (const auto& item : switchList) ids.push_back(item["id"].get<int64_t>());
  EXPECT_EQ(ids, (std::vector<int64_t>{5, 18, 19}));  // one entry per book; row ids for rows naming none
  EXPECT_EQ(switchList[0]["text"], "A \"quoted\" \\ namenext\tline\x01");
  EXPECT_EQ(switchList[2]["workyear"], 0);

  const std::string one = engine->getBookYearJsonByShopID(5, 2023);
  const auto book = nlohmann::ordered_json::parse(one);
  EXPECT_EQ(book["id"], 15);  // the first membership row
  EXPECT_EQ(book["year"], 2023);
  EXPECT_EQ(book["workyear"], 2024);
  EXPECT_EQ(engine->getBookYearJsonByShopID(9, 2024), "");  // another user's book
  EXPECT_TRUE(log->has("enterbook|shop_user_state tag=getBookYearJsonByShopID.empty shop=9 year=2024"));

  // Home page checks: another page 0, no element 2.
  host.file = "list.html";
  EXPECT_EQ(engine->SetUserBookListDataByUserPublicCashBooList(), 0);
  host.file = "home.html";
  host.elements.clear();
  EXPECT_EQ(engine->SetUserBookListDataByUserPublicCashBooList(), 2);
}

TEST_F(TBooks, BookListSummaryResetsAStoredBookNoLongerListed) {
  TFakeHost host;
  host.setStorage("user_shop_id", "99");
  member(15, 7, "5", "first", "2021-03-01_2024_6");
  member(16, 7, "6", "second", "2022-01-01_2023_2");
  engine->updateUserShopListDataToLocalStorage(true);
  EXPECT_EQ(host.storage("user_bookcount"), "2");
  EXPECT_EQ(host.storage("user_shop_id"), "5");
  EXPECT_EQ(host.storage("user_shop_name"), "first");
  EXPECT_EQ(host.storage("user_shop_workyear"), "2024");
  EXPECT_EQ(host.storage("user_shop_workmonth"), "6");
  host.setStorage("user_shop_id", "6");
  host.setStorage("user_shop_name", "kept");
  engine->updateUserShopListDataToLocalStorage(true);
  EXPECT_EQ(host.storage("user_shop_name"), "kept");
  EXPECT_EQ(pageCalls(), (std::vector<std::string>{"OnUserShopListInfoIsRady()", "OnUserShopListInfoIsRady()"}));
}

struct TEnterCase {
  std::string name;
  int32_t shop;
  uint16_t year;
  std::string storedYear, storedMonth;  // the user's settings before
  std::string answer;                   // the page call
  std::string curYear, curMonth;        // the settings after ("" unchanged)
};

TEST_F(TBooks, EnteringABook) {
  const TEnterCase cases[] = {
      {"first entry takes the book's period", 5, 2024, "", "", "OnUserInBook(1,,2024)", "2024", "6"},
      {"a year after the book's is reset", 5, 2024, "2025", "3", "OnUserInBook(1,,2024)", "2024", "6"},
      {"a year within the book's years stays", 5, 2024, "2023", "4", "OnUserInBook(1,,2023)", "2023", "4"},
      {"a year before the begin year is reset", 5, 2024, "2019", "4", "OnUserInBook(1,,2024)", "2024", "6"},
      {"not in the list", 77, 2024, "", "", "OnUserInBook(0,账套不存在)", "", ""},
      {"another user's membership on this machine", 9, 2024, "", "", "OnUserInBook(0,账套不存在)", "", ""},
      {"no usable year", 6, 0, "", "", "OnUserInBook(0,账套年度无效)", "", ""},
  };
  for (const TEnterCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    TFakeHost host;
    member(15, 7, "5", "book five", "2021-03-01_2024_6");
    member(16, 8, "9", "user 8's book", "2021-03-01_2024_6");
    member(17, 7, "6", "no year", "2021-03-01");
    slot(cs_shop_user).FDataList[0].strValue.index_more = "fa_simple_retired:1";
    if (!c.storedYear.empty()) engine->UserSetValue(c.shop, {"cur_year", "cur_month"}, {c.storedYear, c.storedMonth});
    const size_t before = pageCalls().size();
    engine->UserInBook(c.shop, c.year);
    tick();
    std::vector<std::string> calls = pageCalls();
    calls.erase(calls.begin(), calls.begin() + std::ptrdiff_t(before));
    std::erase_if(calls, [](const std::string& s) { return s.starts_with("OnUserWorkDateChanged"); });
    EXPECT_EQ(calls, std::vector<std::string>{c.answer});
    if (!c.curYear.empty()) {
      EXPECT_EQ(g_shop.load(), c.shop);
      EXPECT_EQ(engine->UserValue(c.shop, "cur_year"), c.curYear);
      EXPECT_EQ(engine->UserValue(c.shop, "cur_month"), c.curMonth);
      EXPECT_EQ(currentShop().fa_simple_retired, 1);
    }
  }
  // No page: nothing happens.
  TearDown();
  SetUp();
  member(15, 7, "5", "book five", "2021-03-01_2024_6");
  engine->UserInBook(5, 2024);
  tick();
  EXPECT_TRUE(pageCalls().empty());
  EXPECT_TRUE(log->has("enterbook|UserInBook skip web=nil shop=5 year=2024"));
  resetServerData();
}

TEST_F(TBooks, EnteringAnswersWhenTheMembershipRowDoesNotCome) {
  TFakeHost host;
  member(15, 7, "5", "book five", "2021-03-01_2024_6");
  slot(cs_shop_user).FOnlyIndexData = false;  // the row must come from the server now
  server->accept = false;
  engine->UserInBook(5, 2024);
  tick();
  EXPECT_EQ(pageCalls(), std::vector<std::string>{"OnUserInBook(0,网络不畅通)"});
  server->accept = true;
  {
    std::lock_guard lock(slot(cs_shop_user).FLock);
    slot(cs_shop_user).FOnlyIndexData = true;
  }
  engine->UserInBook(5, 2024);
  {
    std::lock_guard lock(slot(cs_shop_user).FLock);
    slot(cs_shop_user).FDataList.clear();  // gone before the fetch runs
    slot(cs_shop_user).FDictID.clear();
  }
  tick();
  EXPECT_EQ(pageCalls().back(), "OnUserInBook(0,没有获取到账套数据)");
}

TEST_F(TBooks, SingleUserStateAndTheVoucherWorker) {
  int notified = 0;
  TCacheVoucherHooks voucher;
  voucher.notifyShopSingleUserReady = [&] { ++notified; };
  setCacheVoucherHooks(voucher);
  struct TCase {
    int32_t v, stored;
    bool single;
  } cases[] = {{1, 1, true}, {2, -1, false}, {0, 0, false}, {-5, -1, false}};
  for (const TCase& c : cases) {
    engine->setShopSingleUser(c.v);
    EXPECT_EQ(engine->FShopSingleUser.load(), c.stored) << c.v;
    EXPECT_EQ(engine->isShopSingleUser(), c.single) << c.v;
  }
  EXPECT_EQ(notified, 1);
  setCacheVoucherHooks({});
}

TEST_F(TBooks, NamesOfUsersAndPersons) {
  engine->UpdateUserInfoToCash("I7|E7|Tzhang|A5");
  // No name setting and no person row: the person is asked for, the account answers.
  EXPECT_EQ(engine->UesrName(0), "zhang");
  ASSERT_EQ(server->count(), 1u);
  EXPECT_EQ(server->call(0).name, "cash/getManager");
  EXPECT_EQ(server->call(0).data, "7|0|name");
  EXPECT_EQ(engine->getCashIndexExByID(cs_person, 7, true).d.base.flag, cdf_PlaceholderAsked | cdf_ServerChanged);
  // Not handed to the connection: the id.
  server->accept = false;
  EXPECT_EQ(engine->UesrName(0), "7");
  server->accept = true;
  // The pushed answer fills the person; names come from it from then on.
  engine->LiteSyncCashData("(1|1|0|0|0|11)I7|A40|isnew:1|keyname:name|account:zhang.s");
  EXPECT_EQ(engine->manager(7, "name"), "zhang.s");
  EXPECT_EQ(engine->manager(7, "phone"), "");
  EXPECT_EQ(engine->manager(0, "name"), "");
  engine->UserSetValue(g_shop.load(), {"name"}, {"Zhang San"});
  EXPECT_EQ(engine->UesrName(7), "Zhang San");
  EXPECT_EQ(engine->getUserLoginAccount(8), "");
}

class TBrowseViews : public TFakeViews {
 public:
  using TFakeViews::TFakeViews;
  void setDocumantBuiness(uint8_t month) override { note("setDocumantBuiness " + std::to_string(month)); }
  int32_t getLastDocumentIdOfMonth(uint8_t, bool seeVoid) override { return seeVoid ? 0 : 812; }
};

TEST_F(TBooks, VoucherBrowseListsOfTheEnteredMonth) {
  TBrowseViews browse(*engine);
  engine->setViewHooks(&browse);
  g_shop = 5;
  member(15, 7, "5", "book five", "2021-03-01_2024_6");
  engine->UserSetValue(std::vector<std::string>{"cur_year", "cur_month"}, std::vector<std::string>{"2024", "0"});
  engine->DocumentIndexCompile();
  EXPECT_EQ(browse.notes(), std::vector<std::string>{"setDocumantBuiness 6"});  // month 0 of the work year: 6
  EXPECT_EQ(engine->UserInteger("lastViewDocumentKey"), 812);
  browse.clearNotes();
  engine->DocumentIndexCompile();  // a remembered voucher: nothing more
  EXPECT_TRUE(browse.notes().empty());
  engine->setViewHooks(views.get());
}

}  // namespace
