// A data table through the real program: the offscreen main window against the loopback cache
// server holding a book, a page's grid set up as an account table that asks the cache for its
// first page, and the rows read back from the grid's cells.
#include <QApplication>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "net/web_file_info.h"
#include "net/server_data.h"
#include "net/win_client.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "runtime/digest.h"
#include "sheet/grid/excel.h"
#include "support/peer_process.h"
#include "page_window_fixture.h"

namespace {

// loaded turns from 0 to 1 when the page's load function runs, which is what the test polls for.
// The table's place is a plain div, so the test has to bind a grid to it.
const char* const kAccountsPage =
    "<html>\r\n"
    "<div id=\"accounts_body\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;\">\r\n"
    "<div id=\"account_table\" style=\"position: absolute;left: 20;top: 20;width: 600;height: 300;\"></div>\r\n"
    "</div>\r\n"
    "<script>\r\n"
    "data:{\r\n"
    "loaded:0\r\n"
    "}\r\n"
    "function OnLoadHtml(){\r\n"
    "loaded=1;\r\n"
    "}\r\n"
    "</script>\r\n"
    "</html>\r\n";

// The texts of a 1-based row of the grid's cells.
std::vector<std::string> rowTexts(TExcel& grid, int32_t row) {
  // The lock is held until the return, so the texts of one row come from a single state of the
  // grid.
  TExcel::TLock g(grid);
  std::vector<std::string> out;
  for (int32_t c = 0; c < grid.FGrid.getColCountInMain(); ++c) {
    // Callers count rows from 1 and the cell store from 0, hence row - 1.
    const TCell* cell = grid.FGrid.getCellInMain(row - 1, c, false);
    // A missing or default cell adds an empty text, which keeps one entry per column and the
    // positions comparable.
    out.push_back(cell && !cell->isDefault ? cell->FValue : "");
  }
  return out;
}

// The count includes the header row, so three accounts make four rows.
int32_t rowCount(TExcel& grid) {
  TExcel::TLock g(grid);
  return grid.FGrid.getRowCountInMain();
}

TEST_F(PageWindowTest, AnAccountTableLoadsItsFirstPageFromTheCacheIntoCells) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  const int port = PeerPort(peer);
  ASSERT_GT(port, 0);
  // The book is filled before the program connects. User 7, shop 5 and year 2024 have to match the
  // login and the book opened below, and the password digest has to match the one given to the
  // engine.
  for (const std::string& command : std::vector<std::string>{
           "user 7 zhang " + getPasswordMd5("secret"),
           "member 15 7 5 2021-03-01 2024 5 账本五",
           "row 60 5 2024 I21|E5021|L1|C1001|P0|T库存现金",
           "row 60 5 2024 I22|E5022|L1|C1002|P0|T银行存款",
           "row 60 5 2024 I29|E5029|L1|C6001|P0|T主营业务收入",
           "webpage " + nlohmann::json{{"name", "accounts.html"}, {"version", "1"}, {"text", kAccountsPage}}.dump(),
       })
    peer.Send(command);
  // Waiting for the answer to this last command keeps the program from starting before the peer
  // has worked through the ones above.
  peer.Send("sync");
  ASSERT_NE(peer.WaitFor("sync"), "");

  // The endpoint has to be written before StartUp, which connects to the peer's port.
  WriteEndpointFile("127.0.0.1", port);
  TMainWindowServices services = AnnouncingServices("Taccounts.html|C1");
  auto form = std::make_unique<TForm1>(services);
  ASSERT_TRUE(form->StartUp());
  TCashData* engine = g_cashData.load();
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(PumpUntil([] { return getWinClient() && getWinClient()->connected(); }, 20000));

  // The same user ID as in the "I7" record on the next line and in the peer's user command.
  g_user = 7;
  engine->UpdateUserInfoToCash("I7|E7|Tzhang|A1|password:" + getPasswordMd5("secret"));
  ASSERT_EQ(engine->userLogin("zhang", "secret"), 1);
  engine->updateUserCashDataFromServer("zhang");
  engine->updateShopUserCashDataFromServer();
  // Membership 15 ties the user to shop 5, so it has to be in the cache before the book is opened.
  ASSERT_TRUE(PumpUntil([&] { return engine->getCashIndexExByID(cs_shop_user, 15, true).d.base.id == 15; }, 20000));
  engine->UserInBook(5, 2024);
  engine->setShopAndYear(5, 2024);
  // ID 29 is the last account sent; the page asks for its rows only after it has arrived.
  ASSERT_TRUE(PumpUntil([&] { return engine->getCashIndexExByID(cs_ac_code, 29, true).d.base.id == 29; }, 30000))
      << "the book's accounts never arrived";

  g_html.load()->nativeToHtml("accounts.html");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("loaded") == "1"; }, 20000)) << "the accounts page never loaded";
  pageGridBindExcel("account_table");  // as the page's binding built-in does
  const std::shared_ptr<TExcel> grid = ExcelManager()->getExcel("", "account_table");
  ASSERT_NE(grid, nullptr);
  // Nothing else in the test asks for rows: run_now=1 makes this call start the load. The two
  // fields become the two columns read back below.
  grid->Layuiinit("scene=ac_code,load_all_tree=1,run_now=1,cell:[field:code code_code_format:42 tree:1,field:title]",
                  false);

  // The row count alone could be reached before the texts are in place, so the last row's code is
  // awaited as well. Four rows are the header and three accounts.
  ASSERT_TRUE(PumpUntil([&] { return rowCount(*grid) == 4 && rowTexts(*grid, 4)[0] == "6001"; }, 20000))
      << rowCount(*grid);
  EXPECT_EQ(rowTexts(*grid, 2), (std::vector<std::string>{"1001", "库存现金"}));
  EXPECT_EQ(rowTexts(*grid, 3), (std::vector<std::string>{"1002", "银行存款"}));
  EXPECT_EQ(rowTexts(*grid, 4), (std::vector<std::string>{"6001", "主营业务收入"}));
  // The show list leaves the header out: 3 here against 4 grid rows.
  EXPECT_EQ(grid->getLayuiShowListCount(), 3);
  // Destroys the window while the grid pointer and the peer are still alive. Left to scope exit,
  // the grid pointer would be released first.
  form.reset();
}

// A login page whose grid element the page binds itself; the data table's done function
// counts the pages that arrived.
const char* const kNamedCallPage =
    "<html>\r\n"
    "<div id=\"page\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;\">\r\n"
    "<excel id=\"accounts\" style=\"position: absolute;left: 10;top: 10;width: 600;height: 300;\"></excel>\r\n"
    "</div>\r\n"
    "<script>\r\n"
    "data:{\r\n"
    "done:0\r\n"
    "}\r\n"
    "function OnLayuiGetListDataDone(){\r\n"
    "done=done + 1;\r\n"
    "}\r\n"
    "</script>\r\n"
    "</html>\r\n";

// The text of the next call frame of that name the peer saw; "" when none came.
std::string CallData(TPeerProcess& peer, const std::string& name) {
  // Frames of other calls are skipped, up to 50 of them, and a wait that runs out ends the search.
  for (int i = 0; i < 50; ++i) {
    const std::string line = peer.WaitFor("frame ", 10000);
    if (line.empty()) return "";
    // Cuts the six characters of "frame ". The false argument makes the parser return a discarded
    // value instead of throwing, so call text that is no JSON fails is_object below and is passed
    // over.
    const nlohmann::json frame = nlohmann::json::parse(line.substr(6), nullptr, false);
    const nlohmann::json call = nlohmann::json::parse(frame.value("text", ""), nullptr, false);
    if (call.is_object() && call.value("f", "") == name) return call.value("d", "");
  }
  return "";
}

TEST_F(NamedCallTableTest, ANamedCallTableTakesThePeersPageAndItsPageCountAndDataThatIsNoJsonEmptiesIt) {
  const std::string rows =
      nlohmann::json::array({{{"id", 1}, {"code", "1001"}, {"title", "库存现金"}, {"level", 1}},
                             {{"id", 2}, {"code", "1002"}, {"title", "银行存款"}, {"level", 1}}})
          .dump();
  // The rows travel as JSON text inside a JSON string, behind a "<1|3>" prefix whose second number
  // becomes the page count checked below.
  const std::string page = nlohmann::json{{"code", 200}, {"data", "<1|3>" + rows}}.dump();
  openTable(kNamedCallPage, {page, R"({"code":200,"data":"busy"})"});
  // A fatal assertion inside openTable only leaves that helper, so the test has to stop itself
  // here before it uses grid.
  ASSERT_FALSE(HasFatalFailure());
  const std::string desc = "df=getAccounts,run_now=1,cell:[field:code,field:title]";
  grid->Layuiinit(desc, false);
  ASSERT_TRUE(PumpUntil([&] { return rowCount(*grid) == 3 && CurPageData("done") == "1"; }, 20000))
      << rowCount(*grid) << " done=" << CurPageData("done");
  const TShop shop = currentShop();  // whatever book an earlier test left open
  // The description sets no month or year, so both go out empty. The limit is read from the grid
  // rather than fixed here.
  EXPECT_EQ(CallData(*peer, "getAccounts"), "seller_id=" + std::to_string(shop.seller_id) + "&shop_id=" +
                                               std::to_string(shop.id) + "&user_id=" + std::to_string(g_user.load()) +
                                               "&workmonth=&year=&page=1&limit=" + std::to_string(grid->LayuiLimit()));
  EXPECT_EQ(rowTexts(*grid, 2), (std::vector<std::string>{"1001", "库存现金"}));
  EXPECT_EQ(rowTexts(*grid, 3), (std::vector<std::string>{"1002", "银行存款"}));
  EXPECT_EQ(grid->layuiPageCount(), 3);

  // Data that is no JSON: the rows go, the done function runs again.
  grid->Layuiinit(desc, false);
  // The counter is awaited, not the row count, because it moves even when the data cannot be read.
  ASSERT_TRUE(PumpUntil([] { return CurPageData("done") == "2"; }, 20000)) << "done=" << CurPageData("done");
  // Zero shows that the two rows of the first answer were dropped and not left standing.
  EXPECT_EQ(grid->getLayuiDataListCount(), 0);
  EXPECT_NE(CallData(*peer, "getAccounts"), "");
  form.reset();
}

}  // namespace
