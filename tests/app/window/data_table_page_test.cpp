// A data table through the real program: the offscreen main window against the loopback cache
// server holding a book, a page's grid set up as an account table that asks the cache for its
// first page, and the rows read back from the grid's cells.
#include <QApplication>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "net/web_file_info.h"
#include "net/win_client.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "runtime/digest.h"
#include "sheet/grid/excel.h"
#include "support/peer_process.h"
#include "page_window_fixture.h"

namespace {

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
  TExcel::TLock g(grid);
  std::vector<std::string> out;
  for (int32_t c = 0; c < grid.FGrid.getColCountInMain(); ++c) {
    const TCell* cell = grid.FGrid.getCellInMain(row - 1, c, false);
    out.push_back(cell && !cell->isDefault ? cell->FValue : "");
  }
  return out;
}

int32_t rowCount(TExcel& grid) {
  TExcel::TLock g(grid);
  return grid.FGrid.getRowCountInMain();
}

TEST_F(PageWindowTest, AnAccountTableLoadsItsFirstPageFromTheCacheIntoCells) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  const int port = PeerPort(peer);
  ASSERT_GT(port, 0);
  for (const std::string& command : std::vector<std::string>{
           "user 7 zhang " + getPasswordMd5("secret"),
           "member 15 7 5 2021-03-01 2024 5 账本五",
           "row 60 5 2024 I21|E5021|L1|C1001|P0|T库存现金",
           "row 60 5 2024 I22|E5022|L1|C1002|P0|T银行存款",
           "row 60 5 2024 I29|E5029|L1|C6001|P0|T主营业务收入",
           "webpage " + nlohmann::json{{"name", "accounts.html"}, {"version", "1"}, {"text", kAccountsPage}}.dump(),
       })
    peer.Send(command);
  peer.Send("sync");
  ASSERT_NE(peer.WaitFor("sync"), "");

  WriteEndpointFile("127.0.0.1", port);
  TMainWindowServices services = DefaultMainWindowServices();
  services.showMessage = [](QWidget*, const std::string&) {};
  const auto load = services.loadWebFileInfo;
  services.loadWebFileInfo = [load] {
    load();
    getWebFileInfo()->updateWebVersionInfo("Taccounts.html|C1", true);
  };
  auto form = std::make_unique<TForm1>(services);
  ASSERT_TRUE(form->StartUp());
  TCashData* engine = g_cashData.load();
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(PumpUntil([] { return getWinClient() && getWinClient()->connected(); }, 20000));

  g_user = 7;
  engine->UpdateUserInfoToCash("I7|E7|Tzhang|A1|password:" + getPasswordMd5("secret"));
  ASSERT_EQ(engine->userLogin("zhang", "secret"), 1);
  engine->updateUserCashDataFromServer("zhang");
  engine->updateShopUserCashDataFromServer();
  ASSERT_TRUE(PumpUntil([&] { return engine->getCashIndexExByID(cs_shop_user, 15, true).d.base.id == 15; }, 20000));
  engine->UserInBook(5, 2024);
  engine->setShopAndYear(5, 2024);
  ASSERT_TRUE(PumpUntil([&] { return engine->getCashIndexExByID(cs_ac_code, 29, true).d.base.id == 29; }, 30000))
      << "the book's accounts never arrived";

  g_html.load()->nativeToHtml("accounts.html");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("loaded") == "1"; }, 20000)) << "the accounts page never loaded";
  pageGridBindExcel("account_table");  // as the page's binding built-in does
  const std::shared_ptr<TExcel> grid = ExcelManager()->getExcel("", "account_table");
  ASSERT_NE(grid, nullptr);
  grid->Layuiinit("scene=ac_code,load_all_tree=1,run_now=1,cell:[field:code code_code_format:42 tree:1,field:title]",
                  false);

  ASSERT_TRUE(PumpUntil([&] { return rowCount(*grid) == 4 && rowTexts(*grid, 4)[0] == "6001"; }, 20000))
      << rowCount(*grid);
  EXPECT_EQ(rowTexts(*grid, 2), (std::vector<std::string>{"1001", "库存现金"}));
  EXPECT_EQ(rowTexts(*grid, 3), (std::vector<std::string>{"1002", "银行存款"}));
  EXPECT_EQ(rowTexts(*grid, 4), (std::vector<std::string>{"6001", "主营业务收入"}));
  EXPECT_EQ(grid->getLayuiShowListCount(), 3);
  form.reset();
}

}  // namespace
