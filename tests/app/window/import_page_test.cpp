// The workbook import through the real program: the offscreen main window against the loopback
// cache server holding the account template, an import page whose button starts the road and
// whose callbacks carry it on to the new book, and a window closed while a parse runs.
#include <QTest>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "import/import_install.h"
#include "import/workbook_maker.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "platform/work_surface.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "net/win_client.h"
#include "runtime/digest.h"
#include "page_window_fixture.h"

namespace {

// The page's button starts the road; every callback writes what it got into the page's data
// and takes the next step, as the import pages do.
std::string ImportPage(const std::string& AWorkbook, const std::string& ALarge) {
  return "<html>\r\n"
         "<div id=\"page\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;"
         "background-color: #FFF;\">\r\n"
         "<div id=\"startbtn\" @click=\"startImport()\" style=\"position: absolute;left: 100;top: 40;width: 200;"
         "height: 40;background-color: #1E9FFF;\"></div>\r\n"
         "<div id=\"largebtn\" @click=\"startLarge()\" style=\"position: absolute;left: 320;top: 40;width: 200;"
         "height: 40;background-color: #1E9FFF;\"></div>\r\n"
         "<div id=\"info_list\" style=\"position: absolute;left: 100;top: 100;width: 500;height: 300;\"></div>\r\n"
         "</div>\r\n"
         "<script>\r\n"
         "data:{\r\n"
         "loaded:0,\r\n"
         "loads:0,\r\n"
         "sheets:0,\r\n"
         "unmatched:0,\r\n"
         "parsed:0,\r\n"
         "created:0,\r\n"
         "filled:0,\r\n"
         "posted:0\r\n"
         "}\r\n"
         "function OnLoadHtml(){\r\n"
         "loaded=1;\r\n"
         "}\r\n"
         "function startImport(){\r\n"
         "parseAcDocument_init();\r\n"
         "ParseAcDocument_LoadFile(\"" + AWorkbook + "\");\r\n"
         "}\r\n"
         "function startLarge(){\r\n"
         "parseAcDocument_init();\r\n"
         "ParseAcDocument_LoadFile(\"" + ALarge + "\");\r\n"
         "}\r\n"
         "function OnParseAcDocument_LoadFileDone(){\r\n"
         "loads=loads + 1;\r\n"
         "sheets=parseAcDocument_GetSheetNameListJson();\r\n"
         "parseAcDocument_Parser(\"3\", \"1\", \"collect\");\r\n"
         "}\r\n"
         "function OnAcParserUnmatched(n){\r\n"
         "unmatched=n;\r\n"
         "parseAcDocument_AccMapFillExcel(\"x\", \"beginhandled\");\r\n"
         "parseAcDocument_Parser(\"3\", \"1\");\r\n"
         "}\r\n"
         "function OnAcParserSuccess(a, b){\r\n"
         "parsed=a + \",\" + b;\r\n"
         "parseAcDocument_AccMapFillExcel(\"x\", \"setunitname\", \"甲公司\");\r\n"
         "filled=parseAcDocument_AccMapFillExcel();\r\n"
         "parseAcDocument_createNewBook();\r\n"
         "}\r\n"
         "function OnAcParserError(a){\r\n"
         "parsed=\"error\";\r\n"
         "}\r\n"
         "function onServerSendExcelCreateInfo(a, b){\r\n"
         "created=a + b;\r\n"
         "}\r\n"
         "function onPostExcelDataSucess(reply){\r\n"
         "posted=reply;\r\n"
         "}\r\n"
         "</script>\r\n"
         "</html>\r\n";
}

const char* const kVouchers =
    "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额\n"
    "2023-01-05,记-1,提现,1001,库存现金,500,\n"
    "2023-01-05,记-1,提现,1002,银行存款,,500\n";

// The template row as the server keeps it: two accounts, one title with a quote.
const char* const kTemplateRow =
    "I3|E3|T模板3|accodelist:<d>I1|C1001|T<d>库存现金</d>|ct:0|fx:1|ibc:0|ic:0;"
    "I2|C1002|T<d>银行\"存款\"</d>|ct:0|fx:1|ibc:0|ic:0</d>";

using ImportPageTest = PageWindowTest;

TEST_F(ImportPageTest, TheButtonRunsTheRoadToTheNewBookAndClosingDuringAParseEndsCleanly) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  TTempDir dir;
  std::string error;
  ASSERT_TRUE(MakeWorkbook(dir.file("甲.xlsx"), {{"凭证", kVouchers}}, &error)) << error;
  std::string rows = "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额\n";
  for (int v = 1; v <= 3000; ++v) {
    const std::string no = "记-" + std::to_string(v);
    rows += "2023-01-05," + no + ",提现,1001,库存现金,5,\n2023-01-05," + no + ",提现,1002,银行存款,,5\n";
  }
  ASSERT_TRUE(MakeWorkbook(dir.file("大.xlsx"), {{"凭证", rows}}, &error)) << error;

  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  const int port = PeerPort(peer);
  ASSERT_GT(port, 0);
  for (const std::string& command : std::vector<std::string>{
           "user 7 zhang " + getPasswordMd5("secret"),
           "member 15 7 5 2021-03-01 2024 5 账本五",
           std::string("row 3 0 0 ") + kTemplateRow,
           "webpage " + nlohmann::json{{"name", "import.html"},
                                       {"version", "1"},
                                       {"text", ImportPage(dir.file("甲.xlsx"), dir.file("大.xlsx"))}}
                            .dump(),
       })
    peer.Send(command);
  peer.Send("sync");
  ASSERT_NE(peer.WaitFor("sync"), "");

  WriteEndpointFile("127.0.0.1", port);
  auto form = std::make_unique<TForm1>(AnnouncingServices("Timport.html|C1"));
  ASSERT_TRUE(form->StartUp());
  TCashData* engine = g_cashData.load();
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(PumpUntil([] { return getWinClient() && getWinClient()->connected(); }, 20000));
  // The page names the template as a user picks it, from the list the start-up brings; signing in
  // by hand before that load ran would hold it back (it waits while the user's row is unsaved).
  ASSERT_TRUE(PumpUntil([&] { return engine->getCashIndexExByID(cs_ac_model, 3, true).d.base.id == 3; }, 20000));
  ASSERT_TRUE(EnterPeerBook(*engine));

  g_html.load()->nativeToHtml("import.html");
  ASSERT_TRUE(PumpUntil([&] { return CurPageData("loaded") == "1" && g_htmlVcls && !g_htmlVcls->getHtmlVcl("startbtn").ID.empty() &&
                                     !form->workSurface()->surfaceImage().isNull(); },
                        20000))
      << "the page never loaded";
  ASSERT_TRUE(WaitUntilDrawn(*form, "startbtn", qRgb(0x1E, 0x9F, 0xFF)));
  ClickElement(*form, "startbtn");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("posted") != "0" || CurPageData("parsed") == "error" ||
                                    CurPageData("created") != "0"; },
                        30000))
      << "loads=" << CurPageData("loads") << " unmatched=" << CurPageData("unmatched")
      << " parsed=" << CurPageData("parsed");
  EXPECT_EQ(CurPageData("sheets").find("凭证") != std::string::npos, true) << CurPageData("sheets");
  EXPECT_EQ(CurPageData("unmatched"), "1");
  EXPECT_EQ(CurPageData("parsed"), "1,0");
  EXPECT_EQ(CurPageData("created"), "0");
  EXPECT_NE(CurPageData("posted").find("newbook:1"), std::string::npos) << CurPageData("posted");
  // The message tree was posted to its element.
  EXPECT_EQ(CurPageData("filled"), "1");
  // The peer read the submission on its own: the unit, the template and one balanced voucher.
  const nlohmann::json book = nlohmann::json::parse(peer.WaitFor("excelbook ").substr(10), nullptr, false);
  ASSERT_FALSE(book.is_discarded());
  EXPECT_EQ(book.value("unit", ""), "甲公司");
  EXPECT_EQ(book.value("template", ""), "3");
  EXPECT_EQ(book.value("mode", ""), "none");
  EXPECT_EQ(book.value("vouchers", 0), 1);
  EXPECT_TRUE(book.value("balanced", false));
  EXPECT_TRUE(book.value("prefix", "").starts_with("token=")) << book.dump();

  // A large workbook: the window closes while its collection or parse runs; the host's
  // destruction waits for the job and leaves no parse running.
  ASSERT_TRUE(WaitUntilDrawn(*form, "largebtn", qRgb(0x1E, 0x9F, 0xFF)));
  ClickElement(*form, "largebtn");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("loads") == "2"; }, 30000));
  form.reset();
  EXPECT_EQ(importParser(), nullptr);
  EXPECT_FALSE(importParseBusy()) << "a later page could never parse again";
}

}  // namespace
