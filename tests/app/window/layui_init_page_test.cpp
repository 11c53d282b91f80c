// A page script that starts its own data table: the offscreen main window against the loopback
// cache server holding a book, the page's "excel" grid set up by the script through the
// script-event thread, and the count the script reads once the rows arrived.
#include <QApplication>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "net/server_data.h"
#include "net/win_client.h"
#include "page/host/html_host.h"
#include "runtime/digest.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"
#include "support/peer_process.h"
#include "page_window_fixture.h"

namespace {

const char* const kLayuiInitPage =
    "<html>\r\n"
    "<div id=\"page\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;\">\r\n"
    "<excel id=\"excel\" style=\"position: absolute;left: 10;top: 10;width: 600;height: 300;\"></excel>\r\n"
    "</div>\r\n"
    "<script>\r\n"
    "data:{\r\n"
    "inited:0,\r\n"
    "count:0\r\n"
    "}\r\n"
    "function OnLoadHtml(){\r\n"
    "excelLayuiInit(\"scene=ac_code,load_all_tree=1,run_now=1,cell:[field:code code_code_format:42 tree:1,"
    "field:title]\");\r\n"
    "}\r\n"
    "function OnLayuiInitDone(){\r\n"
    "inited=1;\r\n"
    "}\r\n"
    "function OnLayuiGetListDataDone(){\r\n"
    "count=getLayuiDataListCount();\r\n"
    "}\r\n"
    "</script>\r\n"
    "</html>\r\n";

TEST_F(PageWindowTest, APageScriptStartsItsAccountTableAndCountsThePeersAccounts) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  const int port = PeerPort(peer);
  ASSERT_GT(port, 0);
  for (const std::string& command : std::vector<std::string>{
           "user 7 zhang " + getPasswordMd5("secret"),
           "member 15 7 5 2021-03-01 2024 5 账本五",
           "row 60 5 2024 I21|E5021|L1|C1001|P0|T库存现金",
           "row 60 5 2024 I22|E5022|L1|C1002|P0|T银行存款",
           "row 60 5 2024 I29|E5029|L1|C6001|P0|T主营业务收入",
           "webpage " + nlohmann::json{{"name", "layui_init.html"}, {"version", "1"}, {"text", kLayuiInitPage}}.dump(),
       })
    peer.Send(command);
  peer.Send("sync");
  ASSERT_NE(peer.WaitFor("sync"), "");

  WriteEndpointFile("127.0.0.1", port);
  auto form = std::make_unique<TForm1>(AnnouncingServices("Tlayui_init.html|C1"));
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

  g_html.load()->nativeToHtml("layui_init.html");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("count") == "3"; }, 20000))
      << "inited=" << CurPageData("inited") << " count=" << CurPageData("count");
  EXPECT_EQ(CurPageData("inited"), "1");
  const std::shared_ptr<TExcel> grid = ExcelManager()->getExcel("layui_init.html", "excel");
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->getLayuiShowListCount(), 3);
  EXPECT_EQ(grid->getLayuiFieldValueFromShowListRow(2, "code", ""), "6001");
  form.reset();
}

}  // namespace
