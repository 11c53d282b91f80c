// The voucher page through the real program: the offscreen main window against the loopback
// cache server holding a book, the voucher page served by it, and the voucher worker the page
// host made filling the page as the voucher built-in asks it to.
#include <QApplication>
#include <QTest>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "cache/cash_engine.h"
#include "net/web_file_info.h"
#include "net/win_client.h"
#include "page/host/html_host.h"
#include "page/host/input/dom_edit.h"
#include "platform/work_surface.h"
#include "page/model/dom_tree.h"
#include "runtime/app_flags.h"
#include "runtime/digest.h"
#include "support/peer_process.h"
#include "voucher/document_base.h"
#include "voucher/document_read.h"
#include "voucher/document_thread.h"
#include "cache/views/cash_data_views.h"
#include "pdf/pdf_raster.h"
#include "platform/qt_raster_surface.h"
#include "support/temp_dir.h"
#include "xlsx/tool_runner.h"
#include "page_window_fixture.h"

namespace {

// The voucher page: its header inputs, totals, status labels and the entry-line grid's element.
const char* const kDocumentPage =
    "<html>\r\n"
    "<div id=\"doucment_body\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;"
    "background-color: #FFF;\">\r\n"
    "<div id=\"sn_box\" style=\"position: absolute;left: 20;top: 20;width: 300;height: 30;\">\r\n"
    "<input id=\"d_sn_1\" style=\"position: absolute;left: 0;top: 0;width: 100;height: 30;\"></input>\r\n"
    "<input id=\"d_sn_2\" style=\"position: absolute;left: 120;top: 0;width: 100;height: 30;\"></input>\r\n"
    "</div>\r\n"
    "<input id=\"d_date\" style=\"position: absolute;left: 340;top: 20;width: 120;height: 30;\"></input>\r\n"
    "<input id=\"d_tick_count\" style=\"position: absolute;left: 480;top: 20;width: 60;height: 30;\"></input>\r\n"
    "<div id=\"d_lable_1\" style=\"position: absolute;left: 560;top: 20;width: 80;height: 30;display: none;\">"
    "待审核</div>\r\n"
    "<div id=\"d_lable_2\" style=\"position: absolute;left: 560;top: 20;width: 80;height: 30;display: none;\">"
    "审核通过</div>\r\n"
    "<div id=\"document_table\" style=\"position: absolute;left: 20;top: 70;width: 600;height: 200;\"></div>\r\n"
    "<input id=\"d_tick_no\" style=\"position: absolute;left: 640;top: 70;width: 100;height: 30;\"></input>\r\n"
    "<input id=\"d_tick_time\" style=\"position: absolute;left: 640;top: 110;width: 100;height: 30;\"></input>\r\n"
    "<input id=\"d_coustomer\" style=\"position: absolute;left: 640;top: 150;width: 100;height: 30;display: none;\">"
    "</input>\r\n"
    "<div id=\"d_total_big\" style=\"position: absolute;left: 20;top: 280;width: 400;height: 30;\">合计：</div>\r\n"
    "<div id=\"d_sign_enter\" style=\"position: absolute;left: 20;top: 320;width: 200;height: 30;\">制单：</div>\r\n"
    "</div>\r\n"
    "<script>\r\n"
    "data:{\r\n"
    "words:0,\r\n"
    "saved:9,\r\n"
    "loaded:0\r\n"
    "}\r\n"
    "function OnLoadHtml(){\r\n"
    "loaded=1;\r\n"
    "}\r\n"
    "function OnDocumentDataBinded(count, pzz, ids, names){\r\n"
    "words=count;\r\n"
    "}\r\n"
    "function onDocumentSaveDone(code, msg){\r\n"
    "saved=code;\r\n"
    "}\r\n"
    "</script>\r\n"
    "</html>\r\n";

class VoucherPageTest : public PageWindowTest {
 protected:
  void SetUp() override {
    PageWindowTest::SetUp();
    SetUpDocumentPool();
  }
  void TearDown() override {
    PageWindowTest::TearDown();
    TearDownDocumentPool();
  }
};

std::string inputValue(const std::string& id) { return g_domTree.getDomInSnapshot(id, true).base.FInputValue; }

// The voucher type the type box names: the show writes the id, and a list that arrives after it
// chooses its row, whose data then stands in the box.
std::string typeIdOf(const std::string& value) {
  const nlohmann::json row = nlohmann::json::parse(value, nullptr, false);
  return row.is_object() && row.contains("id") ? row["id"].dump() : value;
}

std::string displayOf(const std::string& id) {
  TDom dom = g_domTree.getDomInSnapshot(id, true);
  return dom.notNull() ? dom.drawStyle.FDisplay : "missing";
}

// The book of the tests on the peer (and the further rows), the window started and logged in
// into the book, and, with showPage, the voucher page open showing voucher 501.
void openVoucherBook(TPeerProcess& peer, int port, const std::vector<std::string>& moreRows,
                     std::unique_ptr<TForm1>& form, bool showPage = true) {
  for (const std::string& command : std::vector<std::string>{
           "user 7 zhang " + getPasswordMd5("secret"),
           "member 15 7 5 2021-03-01 2024 5 账本五",
           "person 7 张会计",
           "row 30 5 0 I901|E901|key:decimal_digits_money|value:2",
           "row 60 5 2024 I21|E5021|L1|C1001|P0|T库存现金",
           "row 60 5 2024 I29|E5029|L1|C6001|P0|T主营业务收入",
           "row 62 5 2024 I1|E6001|T记|pzz:记",
           "row 63 5 2024 month:5|~1|I501|Y2024|M5|H1|@1|*1|+2024-05-06|V7|$1234500|>G收款|R21|J1234500|>G收款|R29|"
           "J1234500|Z",
           "row 63 5 2024 month:5|~1|I502|Y2024|M5|H2|@1|*2|+2024-05-07|V7|$50000|>G付款|R29|J50000|>G付款|R21|"
           "J50000|Z",
           "webpage " + nlohmann::json{{"name", "document.html"}, {"version", "1"}, {"text", kDocumentPage}}.dump(),
       })
    peer.Send(command);
  for (const std::string& command : moreRows) peer.Send(command);
  peer.Send("sync");
  ASSERT_NE(peer.WaitFor("sync"), "");

  WriteEndpointFile("127.0.0.1", port);
  TMainWindowServices services = AnnouncingServices("Tdocument.html|C1");
  form = std::make_unique<TForm1>(services);
  ASSERT_TRUE(form->StartUp());
  ASSERT_NE(g_documentThread.load(), nullptr) << "the page host made no voucher worker";
  TCashData* engine = g_cashData.load();
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(PumpUntil([] { return getWinClient() && getWinClient()->connected(); }, 20000));

  // The login and book entry as the login built-ins make them.
  ASSERT_TRUE(EnterPeerBook(*engine));
  ASSERT_TRUE(PumpUntil(
      [&] {
        return engine->getCashIndexExByID(cs_ac_document_main, 502, true).d.base.id == 502 &&
               engine->getCashIndexExByID(cs_ac_document_type, 1, true).d.base.id == 1;
      },
      30000))
      << "the book's vouchers never arrived";
  engine->UserSetValue("lastViewDocumentKey", std::string("501"));
  if (!showPage) return;

  g_html.load()->nativeToHtml("document.html");
  // The page's load switches the worker off; its script then asks for the voucher.
  ASSERT_TRUE(PumpUntil([] { return CurPageData("loaded") == "1"; }, 20000)) << "the voucher page never loaded";
  TDocumentTHread* worker = g_documentThread.load();
  EXPECT_FALSE(worker->FEnable.load());
  worker->documentHtmlInit(0);  // as the built-in DocumentInBusiness does

  ASSERT_TRUE(PumpUntil(
      [] {
        return inputValue("d_sn_2") == "0001" && inputValue("d_date") == "2024-05-06" && typeIdOf(inputValue("d_sn_1")) == "1" &&
               displayOf("d_lable_1") == "block" && displayOf("d_lable_2") == "none";
      },
      20000))
      << inputValue("d_sn_1") << " " << inputValue("d_sn_2") << " " << inputValue("d_date") << " "
      << displayOf("d_lable_1") << " " << displayOf("d_lable_2");
  EXPECT_EQ(worker->curID(), 501);
}

TEST_F(VoucherPageTest, TheLastViewedVoucherIsShownAndAMoveShowsTheNext) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  const int port = PeerPort(peer);
  ASSERT_GT(port, 0);
  std::unique_ptr<TForm1> form;
  openVoucherBook(peer, port, {}, form);
  ASSERT_FALSE(HasFatalFailure());
  TDocumentTHread* worker = g_documentThread.load();
  TCashData* engine = g_cashData.load();

  worker->DocumentMoveToNext();
  EXPECT_TRUE(PumpUntil(
      [] {
        return inputValue("d_sn_2") == "0002" && inputValue("d_date") == "2024-05-07" &&
               displayOf("d_lable_2") == "block" && displayOf("d_lable_1") == "none";
      },
      20000))
      << inputValue("d_sn_2") << " " << inputValue("d_date") << " " << displayOf("d_lable_2") << " "
      << displayOf("d_lable_1");

  // A voucher whose cached text no longer matches its hash, in an index-only slot, is not
  // read: the page keeps the voucher it shows.
  {
    TCashSceneData* slot = engine->sceneSlot(cs_ac_document_main);
    std::lock_guard lock(slot->FLock);
    slot->getCachIndex(501, false)->strValue.data_json = "I501|hd:9|damaged";
    slot->FOnlyIndexData = true;
  }
  worker->DocumentMoveToPrive();
  PumpEvents(1500);
  EXPECT_EQ(inputValue("d_sn_2"), "0002");
  EXPECT_EQ(worker->curID(), 502);
  form.reset();
}

TEST_F(VoucherPageTest, AnEditedVoucherKeepsItsDraftAndPrints) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  const int port = PeerPort(peer);
  ASSERT_GT(port, 0);
  std::unique_ptr<TForm1> form;
  openVoucherBook(peer, port,
                  {"row 60 5 2024 I25|E5025|L1|C1122|P0|T应收账款|account_customer:1",
                   "row 38 5 0 I31|E6231|T甲公司"},
                  form);
  ASSERT_FALSE(HasFatalFailure());
  TDocumentTHread* worker = g_documentThread.load();
  TCashData* engine = g_cashData.load();
  ASSERT_TRUE(PumpUntil([&] { return engine->getCashIndexExByID(cs_ac_code, 25, true).d.base.id == 25; }, 20000));

  // Into edit mode, to the third line, and the edits as the built-ins pass them on.
  worker->DocumentAutoIntoEditModel();
  worker->queueCheckFenLuIndex(3, true);
  const auto current = [worker] {
    TDocumentTHread::TDocGuard g(*worker);
    return worker->FDocumentData.fenluIndex;
  };
  ASSERT_TRUE(PumpUntil([&] { return current() == 2; }, 10000));
  // The customer is stored before the amount's edit queues the panel, which then shows it.
  worker->editFenLu("code_sn", "5025");
  worker->editFenLu("coustomer", "31");
  worker->editFenLu("money_j", "100");
  ASSERT_TRUE(PumpUntil([] { return inputValue("d_coustomer") == "31" && displayOf("d_coustomer") == "block"; },
                        10000))
      << inputValue("d_coustomer") << " " << displayOf("d_coustomer");
  {
    TDocumentTHread::TDocGuard g(*worker);
    EXPECT_EQ(worker->FDocumentData.total_debit_side, 1234500 + 10000);
    EXPECT_EQ(worker->FDocumentData.fenLuAt(2)->b.coustomer, 31);
  }

  // The draft follows half a second later.
  TCashDataViews* views = g_cashDataViews.load();
  ASSERT_NE(views, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !views->getDocumentDraft().empty(); }, 10000));
  TDocumentData draft;
  loadDocumentFromKeyText(draft, views->getDocumentDraft());
  ASSERT_GE(draft.fenLuCount(), 3);
  EXPECT_EQ(draft.fenLuAt(2)->b.money_64_J, 10000);
  EXPECT_EQ(draft.fenLuAt(2)->b.coustomer, 31);

  // Printed from the edited voucher.
  SetPdfRasterSurfaceFactory(CreateQtRasterSurface);
  TTempDir dir;
  const std::string file = dir.file("凭证.pdf");
  EXPECT_EQ(worker->printToPdf(file), "");
  SetPdfRasterSurfaceFactory(nullptr);
  ASSERT_TRUE(std::filesystem::exists(file));
  if (ToolAvailable("command -v qpdf")) {
    EXPECT_EQ(RunTool(dir.path(), "qpdf --check '" + file + "'").status, 0);
  }

  // Closed and opened again over the same workspace: the draft is still there.
  form.reset();
  appClosing = false;  // a new window of the same run, as a restarted program starts
  openVoucherBook(peer, port, {}, form, false);
  ASSERT_FALSE(HasFatalFailure());
  views = g_cashDataViews.load();
  ASSERT_NE(views, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !views->getDocumentDraft().empty(); }, 10000)) << "the draft was lost";
  TDocumentData again;
  loadDocumentFromKeyText(again, views->getDocumentDraft());
  ASSERT_GE(again.fenLuCount(), 3);
  EXPECT_EQ(again.fenLuAt(2)->b.money_64_J, 10000);
  EXPECT_EQ(again.fenLuAt(2)->b.coustomer, 31);
  form.reset();
}

// The header field of a stored voucher text ("" when it has none).
std::string voucherField(const std::string& text, char key) {
  const size_t body = text.find("~1|");
  if (body == std::string::npos) return "";
  const size_t end = text.find("|>", body);
  const std::string head = "|" + text.substr(body + 3, end == std::string::npos ? std::string::npos : end - body - 3) + "|";
  const size_t at = head.find(std::string("|") + key);
  return at == std::string::npos ? "" : head.substr(at + 2, head.find('|', at + 1) - at - 2);
}

TEST_F(VoucherPageTest, ANewVoucherTypedAndSavedIsStoredOnceAndShowsTheServersNumber) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  const int port = PeerPort(peer);
  ASSERT_GT(port, 0);
  peer.Send("ackform packed");
  peer.Send("docnumbers on");
  std::unique_ptr<TForm1> form;
  openVoucherBook(peer, port, {}, form);
  ASSERT_FALSE(HasFatalFailure());
  TDocumentTHread* worker = g_documentThread.load();

  // The user's working period is the book's, as the period picker stores it.
  g_cashData.load()->UserSetValue("cur_year", std::string("2024"));
  g_cashData.load()->UserSetValue("cur_month", std::string("5"));
  EXPECT_EQ(worker->createNewDocument(""), "");
  ASSERT_TRUE(PumpUntil([worker] { return worker->getEditModelStatus() && inputValue("d_sn_2") == "[未编号]"; },
                        10000))
      << inputValue("d_sn_2");

  // The attachment count typed into its input reaches the voucher.
  const TDomStyleArea box = g_domTree.getDomInSnapshot("d_tick_count", true).drawStyle.FShowArea;
  QTest::mouseClick(form->workSurface(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(int(box.left + box.width / 2), int(box.top + box.height / 2)));
  ASSERT_TRUE(PumpUntil(
      [] {
        TDomEdit* edit = DomEdit.load();
        return edit && edit->isShowing() && edit->editDom().ID == "d_tick_count";
      },
      10000))
      << "the overlay never stood over the attachment count";
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  QTest::keyClicks(QApplication::focusWidget(), "2");
  const auto ticks = [worker] {
    TDocumentTHread::TDocGuard g(*worker);
    return worker->FDocumentData.tick_count;
  };
  ASSERT_TRUE(PumpUntil([&] { return ticks() == 2; }, 10000)) << ticks() << " " << inputValue("d_tick_count");

  // Two lines as the line built-ins pass them on: cash debit and income credit of 100.00.
  const auto lineAt = [worker](int32_t index) {
    worker->queueCheckFenLuIndex(index + 1, true);
    return PumpUntil(
        [&] {
          TDocumentTHread::TDocGuard g(*worker);
          return worker->FDocumentData.fenluIndex == index;
        },
        10000);
  };
  ASSERT_TRUE(lineAt(0));
  worker->editFenLu("memo", "收款");
  worker->editFenLu("code_sn", "5021");
  worker->editFenLu("money_j", "100");
  ASSERT_TRUE(lineAt(1));
  worker->editFenLu("memo", "收款");
  worker->editFenLu("code_sn", "5029");
  worker->editFenLu("money_d", "100");
  ASSERT_TRUE(PumpUntil(
      [worker] {
        TDocumentTHread::TDocGuard g(*worker);
        return worker->FDocumentData.total_debit_side == 10000 && worker->FDocumentData.total_credit_side == 10000;
      },
      10000));

  worker->saveDocument(1);  // as the save built-in does
  ASSERT_TRUE(PumpUntil([] { return CurPageData("saved") != "9"; }, 30000)) << "the save was never answered";
  EXPECT_EQ(CurPageData("saved"), "0");
  const std::string post = peer.WaitFor("post ", 20000);
  ASSERT_NE(post, "");
  EXPECT_EQ(nlohmann::json::parse(post.substr(5))["scene"], 63) << post;

  // The peer holds one new voucher with both lines and the typed count, numbered by it.
  peer.Send("dump 63 5 2024");
  const std::string table = peer.WaitFor("table ");
  ASSERT_NE(table, "");
  std::vector<std::string> added;
  const nlohmann::json rows = nlohmann::json::parse(table.substr(6))["rows"];
  for (const auto& row : rows)
    if (!row["deleted"].get<bool>() && row["id"] != 501 && row["id"] != 502) added.push_back(row["text"]);
  ASSERT_EQ(added.size(), 1u) << table;
  const std::string& text = added[0];
  // Amounts with "Z" on the credit side, accounts by serial number after "9", attachments "0".
  EXPECT_NE(text.find(">G收款|J10000|95021|>"), std::string::npos) << text;
  EXPECT_NE(text.find(">G收款|J10000|Z|95029"), std::string::npos) << text;
  EXPECT_EQ(voucherField(text, '0'), "2") << text;
  const std::string number = voucherField(text, '*');
  ASSERT_FALSE(number.empty()) << text;
  char expected[16];
  std::snprintf(expected, sizeof expected, "%04d", std::atoi(number.c_str()));

  // After the acknowledgement the page shows the server's number.
  EXPECT_TRUE(PumpUntil([&] { return inputValue("d_sn_2") == expected; }, 20000))
      << inputValue("d_sn_2") << " != " << expected;
  EXPECT_FALSE(worker->getEditModelStatus());
  peer.Send("posts");
  EXPECT_EQ(peer.WaitFor("posts "), "posts 1");
  form.reset();
}

}  // namespace
