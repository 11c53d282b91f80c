// A subledger exported to PDF through the real program: the offscreen window enters the
// loopback peer's book (accounts, vouchers and the server's subledger rows), a page served by
// the peer holds a grid and a button whose script calls printLedgerToPdf, and the done callback
// reaches the page's data with the written file.
#include <QTest>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "cache/cash_engine.h"
#include "net/win_client.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "runtime/digest.h"
#include "builtins/pdf/pdf_export.h"
#include "sheet/grid/excel_manager.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "xlsx/tool_runner.h"
#include "page_window_fixture.h"

namespace {

// The script keeps two results apart: started takes whatever the call itself returns, while done
// is written only by OnLedgerPrintDone. Both begin at 0, so a changed value shows which step ran.
// The path is pasted unescaped into a script string, so it must hold no quote or backslash.
std::string LedgerPage(const std::string& file) {
  return "<html>\r\n"
         "<div id=\"page\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;"
         "background-color: #FFF;\">\r\n"
         "<excel id=\"g1\" style=\"position: absolute;left: 20;top: 80;width: 600;height: 300;\"></excel>\r\n"
         "<div id=\"printbtn\" @click=\"doPrint()\" style=\"position: absolute;left: 20;top: 20;width: 200;"
         "height: 40;background-color: #1E9FFF;\">导出明细账</div>\r\n"
         "</div>\r\n"
         "<script>\r\n"
         "data:{\r\n"
         "started:0,\r\n"
         "done:0\r\n"
         "}\r\n"
         "function doPrint(){\r\n"
         "started=printLedgerToPdf(\"" + file + "\", 21, 2, 2024, 0);\r\n"
         "}\r\n"
         "function OnLedgerPrintDone(err, file){\r\n"
         "done=err + \"|\" + file;\r\n"
         "}\r\n"
         "</script>\r\n"
         "</html>\r\n";
}

class LedgerExportPageTest : public PageWindowTest {};

// Twelve receipts of 100.00 into cash in May: the book's vouchers and the subledger rows the
// server computed for them.
std::vector<std::string> LedgerBookCommands(const std::string& page) {
  // The ids tie the rows together: account I21 is the one named by R21 in the vouchers, by
  // ac_code_id:21 in the subledger rows and by the 21 the page passes to printLedgerToPdf. Amounts
  // are whole hundredths, so 10000 stands for 100.00.
  std::vector<std::string> out = {
      "user 7 zhang " + getPasswordMd5("secret"),
      "member 15 7 5 2021-03-01 2024 5 账本五",
      "person 7 张会计",
      "row 30 5 0 I901|E901|key:decimal_digits_money|value:2",
      "row 60 5 2024 I21|E5021|L1|C1001|P0|T库存现金",
      "row 60 5 2024 I29|E5029|L1|C6001|P0|T主营业务收入",
      "row 62 5 2024 I1|E6001|T记|pzz:记",
  };
  // For n = 1 this gives voucher 601 and subledger row 701 on day 2; for n = 12, voucher 612 and
  // row 712 on day 13. The test waits for those last ids, so a changed count or base must be
  // changed there too.
  for (int n = 1; n <= 12; ++n) {
    const std::string no = std::to_string(n), id = std::to_string(600 + n), day = std::to_string(n + 1);
    // The date needs a two-digit day: n = 8 gives 09, n = 9 gives 10. The two entries, on accounts
    // 21 and 29, carry the same 10000, which keeps the voucher balanced.
    out.push_back("row 63 5 2024 month:5|~1|I" + id + "|Y2024|M5|H" + no + "|@1|*" + no + "|+2024-05-" +
                  (n + 1 < 10 ? "0" : "") + day + "|V7|$10000|>G收款" + no + "|R21|J10000|>G收款" + no +
                  "|R29|J10000|Z");
    out.push_back("row 66 5 2024 I" + std::to_string(700 + n) + "|E" + std::to_string(7700 + n) +
                  "|month:5|day:" + day + "|ac_code_id:21|document_type_id:1|document_no:" + no +
                  "|document_id:" + id + "|memo:收款" + no + "|jie:10000|dai:0|type:1");
  }
  // dump() escapes the page's line breaks, so the whole page travels as a one-line command.
  out.push_back("webpage " + nlohmann::json{{"name", "ledger.html"}, {"version", "1"}, {"text", page}}.dump());
  return out;
}

TEST_F(LedgerExportPageTest, AButtonExportsTheSubledgerOfTheBookAndThePageHearsItIsDone) {
  TTempDir fixture;
  const std::string file = fixture.path() + "out/ledger.pdf";
  setPdfExportSaveModeForTest({xrmNone, 150});  // vector pages, so the texts can be read back
  // The save mode outlives the test body, so a destructor puts it back, even when a failed ASSERT
  // returns early.
  struct TRestore {
    ~TRestore() { setPdfExportSaveModeForTest({}); }
  } restore;

  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  const int port = PeerPort(peer);
  ASSERT_GT(port, 0);
  for (const std::string& command : LedgerBookCommands(LedgerPage(file))) peer.Send(command);
  peer.Send("sync");
  ASSERT_NE(peer.WaitFor("sync"), "");

  WriteEndpointFile("127.0.0.1", port);
  auto form = std::make_unique<TForm1>(AnnouncingServices("Tledger.html|C1"));
  ASSERT_TRUE(form->StartUp());
  TCashData* engine = g_cashData.load();
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(PumpUntil([] { return getWinClient() && getWinClient()->connected(); }, 20000));
  ASSERT_TRUE(EnterPeerBook(*engine));
  ASSERT_TRUE(PumpUntil(
      [&] {
        // A lookup counts as a hit only when the record returned carries the requested id. The
        // page opens after this wait, so the export finds its rows in the cache.
        return engine->getCashIndexExByID(cs_ac_subledger, 712, true).d.base.id == 712 &&
               engine->getCashIndexExByID(cs_ac_code, 21, true).d.base.id == 21 &&
               engine->getCashIndexExByID(cs_ac_document_main, 612, true).d.base.id == 612;
      },
      30000))
      << "the book's ledger never arrived";

  g_html.load()->nativeToHtml("ledger.html");
  ASSERT_TRUE(PumpUntil([] { return ExcelManager() && ExcelManager()->curExcel(); }, 20000)) << "the page bound no grid";
  ASSERT_TRUE(WaitUntilDrawn(*form, "printbtn", qRgb(0x1E, 0x9F, 0xFF))) << "the page was never drawn";
  ClickElement(*form, "printbtn");
  // On a timeout the message shows started: still 0 means the click never stored a result from
  // doPrint.
  ASSERT_TRUE(PumpUntil([] { return CurPageData("done") != "0"; }, 30000)) << CurPageData("started");
  EXPECT_EQ(CurPageData("started"), "");
  // Nothing before the bar means the callback got an empty err.
  EXPECT_EQ(CurPageData("done"), "|" + file);
  ASSERT_TRUE(std::filesystem::exists(file));
  if (ToolAvailable("command -v qpdf")) {
    EXPECT_EQ(RunTool(fixture.path(), "qpdf --check out/ledger.pdf").status, 0);
  }
  // Twelve entries with the month's and the year's totals, ten rows a page: two pages that
  // carry the running totals across.
  if (ToolAvailable("command -v pdfinfo")) {
    const std::string info = RunTool(fixture.path(), "pdfinfo out/ledger.pdf").output;
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  }
  if (ToolAvailable("command -v pdftotext")) {
    const std::string text = RunTool(fixture.path(), "pdftotext -layout out/ledger.pdf -").output;
    for (const char* expected : {"明细账", "1001", "库存现金", "收款1", "收款12", "过次页", "承前页", "第2页"})
      EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  // The window is destroyed while the peer and the temporary directory still exist.
  form.reset();
}

}  // namespace
