// The opening-sheet import through the real program: a page of a local developer folder whose
// script parses workbooks written by the openpyxl peer over the book the running engine holds
// (entered from the loopback peer); the parse's end reaches the page's data and its issue list.
#include <QTest>

#include <filesystem>

#include "cache/cash_engine.h"
#include "net/web_file_info.h"
#include "net/win_client.h"
#include "page/engine/list_manager.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "platform/work_surface.h"
#include "runtime/digest.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "../../import/workbook_maker.h"
#include "xlsx/tool_runner.h"
#include "page_window_fixture.h"

namespace {

// The folder must end with a separator, because the file names are joined straight onto it inside
// the script's string literals. The data fields start at 0 so that the test can tell an untouched
// field from a written one. On the parse's end the script writes message and imp before status, so
// a wait on status finds both in place. The bar added by OnBeginImportApplied marks that the
// apply's callback has run after the direct result was stored.
std::string BeginSheetPage(const std::string& folder) {
  return "<html>\r\n"
         "<div id=\"page\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;"
         "background-color: #FFF;\">\r\n"
         "<div id=\"parsebtn\" @click=\"doParse()\" style=\"position: absolute;left: 20;top: 20;width: 200;"
         "height: 40;background-color: #1E9FFF;\">导入期初</div>\r\n"
         "<div id=\"longbtn\" @click=\"doLong()\" style=\"position: absolute;left: 240;top: 20;width: 200;"
         "height: 40;background-color: #1E9FFF;\">导入长表</div>\r\n"
         "<div id=\"issue_list\" style=\"position: absolute;left: 20;top: 80;width: 400;height: 300;\"></div>\r\n"
         "</div>\r\n"
         "<script>\r\n"
         "data:{\r\n"
         "started:0,\r\n"
         "status:0,\r\n"
         "imp:0,\r\n"
         "message:0,\r\n"
         "applied:0\r\n"
         "}\r\n"
         "function doParse(){\r\n"
         "started=parseBeginSheet(\"" + folder + "balanced.xlsx\");\r\n"
         "}\r\n"
         "function doLong(){\r\n"
         "started=parseBeginSheet(\"" + folder + "long.xlsx\");\r\n"
         "}\r\n"
         "function OnBeginSheetParsed(msg, ok, state){\r\n"
         "message=msg;\r\n"
         "imp=ok;\r\n"
         "status=state;\r\n"
         "applied=beginDraftApplyImport();\r\n"
         "}\r\n"         "function OnBeginImportApplied(err, msg){\r\n"
         "applied=applied + \"|\" + err;\r\n"
         "}\r\n"
         "</script>\r\n"
         "</html>\r\n";
}

class BeginSheetPageTest : public PageWindowTest {};

// Gives -1 while the page has no such element, 0 while the element has no list yet, and the item
// count after that, so a wait for more than 0 covers both early states. The guard is taken before
// the lookup and held through the count, since the list is shared with the running page.
int32_t IssueListItems() {
  TDom dom = g_domTree.getDomInSnapshot("issue_list", true);
  if (!dom.notNull()) return -1;
  TListItemManager& lists = ListItemManager();
  TDisplayListGuard g = lists.guard();
  PTListItemInfoList list = lists.findList(dom.asListKey());
  return list ? list->list.Count() : 0;
}

TEST_F(BeginSheetPageTest, APageParsesOpeningSheetsOverTheOpenBook) {
  // MakeWorkbook needs the openpyxl interpreter, so without one the test is skipped before
  // anything is set up.
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no Python with openpyxl";
  TTempDir fixture;
  // The program folder lies three levels below the fixture root, with public/ beside bin/. The
  // page comes from this local tree: the peer is given no webpage row for it.
  std::filesystem::create_directories(fixture.path() + "bin/a/b");
  std::filesystem::create_directories(fixture.path() + "public/html/public/_devtest");
  const std::string folder = fixture.path() + "sheets/";
  std::filesystem::create_directories(folder);
  WriteWholeFile(fixture.path() + "public/html/public/_devtest/begin.html", BeginSheetPage(folder));
  TWebFileInfo::SetProgramFolderForTest(fixture.path() + "bin/a/b/");
  // The program folder is static state that outlives the test. The destructor puts it back even
  // when an ASSERT returns early, and it runs before the temporary folder goes, being declared
  // after it.
  struct TRestore {
    ~TRestore() { TWebFileInfo::SetProgramFolderForTest(""); }
  } restore;

  // A balanced sheet in coded names, and one of 3001 rows.
  std::string error;
  // The codes at the head of the names, 1001 and 4001, are those of the two accounts sent to the
  // peer below; 100 debit stands against 100 credit.
  ASSERT_TRUE(MakeWorkbook(folder + "balanced.xlsx",
                           {TSheetSpec("期初", "科目名称,期初借方,期初贷方\n1001 库存现金,100,\n4001 实收资本,,100\n")}, &error))
      << error;
  // One heading and 3001 data rows, one above the 3000 named in the expected message.
  std::string many = "科目名称,期初借方,期初贷方\n";
  for (int i = 0; i < 3001; ++i) many += "1001 库存现金,1,\n";
  ASSERT_TRUE(MakeWorkbook(folder + "long.xlsx", {TSheetSpec("期初", many)}, &error)) << error;

  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  const int port = PeerPort(peer);
  ASSERT_GT(port, 0);
  for (const std::string& command : std::vector<std::string>{
           "user 7 zhang " + getPasswordMd5("secret"),
           "member 15 7 5 2024-01-01 2024 1 示例",
           "row 60 5 2024 I21|E5021|L1|C1001|P0|T库存现金|fx:1",
           "row 60 5 2024 I29|E5029|L1|C4001|P0|T实收资本|fx:2",
       })
    peer.Send(command);
  // The echoed sync shows that the peer has worked through the rows before the window connects and
  // asks for them.
  peer.Send("sync");
  ASSERT_NE(peer.WaitFor("sync"), "");

  WriteEndpointFile("127.0.0.1", port);
  auto form = std::make_unique<TForm1>(AnnouncingServices(""));
  ASSERT_TRUE(form->StartUp());
  TCashData* engine = g_cashData.load();
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(PumpUntil([] { return getWinClient() && getWinClient()->connected(); }, 20000));
  ASSERT_TRUE(EnterPeerBook(*engine));
  // Id 29 is the last account sent. Parsing before the accounts are cached would match the sheet
  // against an incomplete book.
  ASSERT_TRUE(PumpUntil([&] { return engine->getCashIndexExByID(cs_ac_code, 29, true).d.base.id == 29; }, 30000))
      << "the book's accounts never arrived";

  g_html.load()->nativeToHtml("_devtest/begin.html");
  // The click needs a laid-out button, so the test waits for its background colour to appear in
  // the window.
  ASSERT_TRUE(WaitUntilDrawn(*form, "parsebtn", qRgb(0x1E, 0x9F, 0xFF))) << "the page was never drawn";

  ClickElement(*form, "parsebtn");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("status") != "0"; }, 30000)) << CurPageData("started");
  EXPECT_EQ(CurPageData("started"), "1");
  EXPECT_EQ(CurPageData("status"), "ok") << CurPageData("message");
  EXPECT_NE(CurPageData("message"), "");
  // No draft is loaded on this page: the apply is refused through its callback.
  ASSERT_TRUE(PumpUntil([] { return CurPageData("applied").find('|') != std::string::npos; }, 10000));
  // The left half is what beginDraftApplyImport returned, the right half the err handed to the
  // callback; both carry the same refusal.
  EXPECT_EQ(CurPageData("applied"), "期初草稿未就绪|期初草稿未就绪");

  EXPECT_EQ(CurPageData("imp"), "1");

  ClickElement(*form, "longbtn");
  // The first parse left status at "ok", so a wait for a non-zero value would pass at once; this
  // one waits for the new state itself.
  ASSERT_TRUE(PumpUntil([] { return CurPageData("status") == "block"; }, 60000)) << CurPageData("status");
  EXPECT_NE(CurPageData("message").find("表格超过3000行"), std::string::npos) << CurPageData("message");
  // The list is filled apart from the script's data, so it gets a wait of its own.
  EXPECT_TRUE(PumpUntil([] { return IssueListItems() > 0; }, 10000)) << "the issue list holds no item";
  form.reset();
}

}  // namespace
