// The first pages on screen: the main window draws the placeholder page without a server, and
// the login page from a local folder or from the server; a served page's grids are bound and
// freed. Structural checks on the grabbed surface, never a pixel golden.
#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QTest>

#include <array>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "net/web_file_info.h"
#include "net/win_client.h"
#include "page/engine/engine_hooks.h"
#include "page/host/html_host.h"
#include "page/host/input/dom_edit.h"
#include "page/model/html_vcls.h"
#include "page/engine/engine_install.h"
#include "page/engine/web_html.h"
#include "page/model/canvas_text_safe.h"
#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "page/model/record_pools.h"
#include "platform/font_ico_pictures.h"
#include "platform/qt_text_engine.h"
#include "platform/work_surface.h"
#include "runtime/settings.h"
#include "script/js_value.h"
#include "sheet/grid/excel_manager.h"
#include "sheet/model/cell_pool.h"
#include "support/peer_process.h"
#include "page_window_fixture.h"

namespace {

// The element of the snapshot whose own text is text; null when none.
TDom findByText(const TDom& from, const std::string& text, int depth = 0) {
  if (from.notNull() && from.getHtmlText(true) == text) return from;
  if (depth > 32) return {};
  for (const TDom& child : g_domTree.childDomsInSnapshot(from.base.ID)) {
    TDom found = findByText(child, text, depth + 1);
    if (found.notNull()) return found;
  }
  return {};
}

using FirstPagesTest = PageWindowTest;

TEST_F(FirstPagesTest, WithoutAServerThePlaceholderPageIsDrawn) {
  WriteEndpointFile("127.0.0.1", 1);  // port 1 refuses
  TMainWindowServices services = DefaultMainWindowServices();
  services.createWinClient = nullptr;
  services.showMessage = [](QWidget*, const std::string&) {};
  auto form = std::make_unique<TForm1>(services);
  ASSERT_TRUE(form->StartUp());

  const char* texts[] = {"欢迎使用青禾簿", "当前未连接到服务器，请先检查你的网络", "网络畅通后，将自动正常进入软件"};
  const QRgb colors[] = {qRgb(0x33, 0x33, 0x33), qRgb(0x66, 0x66, 0x66), qRgb(204, 153, 0)};
  const auto drawn = [&] {
    if (findByText(g_domTree.snapshotRoot(), texts[2]).isNull()) return false;
    const QImage& image = form->workSurface()->surfaceImage();
    return !image.isNull() && boxHolds(image, findByText(g_domTree.snapshotRoot(), texts[0]).drawStyle.FShowArea,
                                       colors[0]);
  };
  ASSERT_TRUE(PumpUntil(drawn, 20000)) << "the placeholder page was never drawn";
  const QImage image = form->workSurface()->surfaceImage().convertToFormat(QImage::Format_ARGB32);
  for (int i = 0; i < 3; ++i) {
    const TDom dom = findByText(g_domTree.snapshotRoot(), texts[i]);
    ASSERT_TRUE(dom.notNull()) << texts[i];
    const TDomStyleArea& box = dom.drawStyle.FShowArea;
    EXPECT_GT(box.width, 0) << texts[i];
    EXPECT_GT(box.height, 0) << texts[i];
    EXPECT_GE(box.left, 0) << texts[i];
    EXPECT_GE(box.top, 0) << texts[i];
    EXPECT_LE(box.left + box.width, image.width()) << texts[i];
    EXPECT_LE(box.top + box.height, image.height()) << texts[i];
    EXPECT_TRUE(boxHolds(image, box, colors[i])) << texts[i];
    // The page background around the text's line.
    EXPECT_TRUE(near(image.pixel(int(box.left) - 3, int(box.top + box.height / 2)), qRgb(255, 255, 255), 8))
        << texts[i];
  }
  form.reset();
}

// A small login page: a title, two inputs and a button on a white page, with CR LF line ends
// as the server's pages have them. The button's label stands at its left, so that its centre
// shows the background; its handler counts the clicks in the page's data.
const char* const kLoginMarkup =
    "<html>\r\n"
    "<div id=\"page\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;background-color: #FFF;\">\r\n"
    "<div id=\"title\" style=\"position: absolute;left: 100;top: 40;width: 300;height: 40;line-height: 40;"
    "font-size: 30;color: #333;\">账套登录</div>\r\n"
    "<input id=\"account\" style=\"position: absolute;left: 100;top: 120;width: 300;height: 32;\"></input>\r\n"
    "<input id=\"password\" style=\"position: absolute;left: 100;top: 170;width: 300;height: 32;\"></input>\r\n"
    "<div id=\"loginbtn\" @click=\"doLogin()\" style=\"position: absolute;left: 100;top: 230;width: 300;"
    "height: 40;line-height: 40;text-align: left;background-color: #1E9FFF;color: #FFF;\">登录</div>\r\n"
    "</div>\r\n"
    "<script>\r\n"
    "data:{\r\n"
    "logins:0\r\n"
    "}\r\n"
    "function doLogin(){\r\n"
    "logins=logins + 1;\r\n"
    "}\r\n"
    "</script>\r\n"
    "</html>\r\n";

const QRgb kTitleColor = qRgb(0x33, 0x33, 0x33), kLoginButtonColor = qRgb(0x1E, 0x9F, 0xFF);

// The login page is in the snapshot with its button's hit region, and its title is painted.
bool LoginPageDrawn(TForm1& form) {
  const TDom title = g_domTree.getDomInSnapshot("title", true);
  if (title.isNull() || !g_htmlVcls || g_htmlVcls->getHtmlVcl("loginbtn").ID.empty()) return false;
  const QImage& image = form.workSurface()->surfaceImage();
  return !image.isNull() && boxHolds(image, title.drawStyle.FShowArea, kTitleColor);
}

// Structural expectations on the grab of the login page, never a pixel golden.
void ExpectLoginPageStructure(const QImage& image) {
  for (const char* id : {"page", "title", "account", "password", "loginbtn"}) {
    const TDom dom = g_domTree.getDomInSnapshot(id, true);
    ASSERT_TRUE(dom.notNull()) << id;
    const TDomStyleArea& box = dom.drawStyle.FShowArea;
    EXPECT_GT(box.width, 0) << id;
    EXPECT_GT(box.height, 0) << id;
    EXPECT_GE(box.left, 0) << id;
    EXPECT_GE(box.top, 0) << id;
    EXPECT_LE(box.left + box.width, image.width() + 0.5f) << id;
    EXPECT_LE(box.top + box.height, image.height() + 0.5f) << id;
  }
  // The absolutely placed elements stand where the markup puts them.
  const struct {
    const char* id;
    float left, top, width, height;
  } placed[] = {{"title", 100, 40, 300, 40},
                {"account", 100, 120, 300, 32},
                {"password", 100, 170, 300, 32},
                {"loginbtn", 100, 230, 300, 40}};
  for (const auto& p : placed) {
    const TDomStyleArea box = g_domTree.getDomInSnapshot(p.id, true).drawStyle.FShowArea;
    EXPECT_EQ((std::array<float, 4>{box.left, box.top, box.width, box.height}),
              (std::array<float, 4>{p.left, p.top, p.width, p.height}))
        << p.id;
  }
  EXPECT_TRUE(boxHolds(image, g_domTree.getDomInSnapshot("title", true).drawStyle.FShowArea, kTitleColor));
  const TDomStyleArea button = g_domTree.getDomInSnapshot("loginbtn", true).drawStyle.FShowArea;
  EXPECT_TRUE(near(image.pixel(int(button.left + button.width / 2), int(button.top + button.height / 2)),
                   kLoginButtonColor, 8));
  // The regions the clicks are tested against lie where the elements were drawn.
  for (const char* id : {"account", "password", "loginbtn"}) {
    const THtmlVcl vcl = g_htmlVcls->getHtmlVcl(id);
    EXPECT_FALSE(vcl.ID.empty()) << "no hit region for " << id;
    const TDomStyleArea box = g_domTree.getDomInSnapshot(id, true).drawStyle.FShowArea;
    EXPECT_NEAR(vcl.area.left, box.left, 1) << id;
    EXPECT_NEAR(vcl.area.top, box.top, 1) << id;
    EXPECT_NEAR(vcl.area.width, box.width, 1) << id;
    EXPECT_NEAR(vcl.area.height, box.height, 1) << id;
    EXPECT_EQ(g_htmlVcls->getVclByXY(box.left + box.width / 2, box.top + box.height / 2).ID, id);
  }
}

TEST_F(FirstPagesTest, ADevtestLoginPageFromALocalFolderIsDrawn) {
  // The program folder three levels below the fixture's root, as the build lays it out.
  TTempDir fixture;
  std::filesystem::create_directories(fixture.path() + "bin/a/b");
  std::filesystem::create_directories(fixture.path() + "public/html/public/_devtest");
  WriteWholeFile(fixture.path() + "public/html/public/_devtest/login.html", kLoginMarkup);
  TWebFileInfo::SetProgramFolderForTest(fixture.path() + "bin/a/b/");
  struct TRestore {
    ~TRestore() { TWebFileInfo::SetProgramFolderForTest(""); }
  } restore;

  WriteEndpointFile("127.0.0.1", 1);
  TMainWindowServices services = DefaultMainWindowServices();
  services.createWinClient = nullptr;
  services.showMessage = [](QWidget*, const std::string&) {};
  auto form = std::make_unique<TForm1>(services);
  ASSERT_TRUE(form->StartUp());
  ASSERT_NE(g_html.load(), nullptr);
  g_html.load()->nativeToHtml("_devtest/login.html");

  ASSERT_TRUE(PumpUntil([&] { return LoginPageDrawn(*form); }, 20000)) << "the login page was never drawn";
  ExpectLoginPageStructure(form->workSurface()->surfaceImage().convertToFormat(QImage::Format_ARGB32));

  // A click on the account input lays the overlay over it; typed keys reach the value.
  const TDomStyleArea account = g_domTree.getDomInSnapshot("account", true).drawStyle.FShowArea;
  QTest::mouseClick(form->workSurface(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(int(account.left + account.width / 2), int(account.top + account.height / 2)));
  ASSERT_TRUE(PumpUntil([] {
    TDomEdit* edit = DomEdit.load();
    return edit && edit->isShowing() && edit->editDom().ID == "account";
  }, 10000)) << "the overlay never stood over the account input";
  // What the start of the edit queued (its select-all among it) runs before the user types.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  QTest::keyClicks(focused, "ab");
  EXPECT_TRUE(PumpUntil([] { return g_domTree.getDomInSnapshot("account", true).base.FInputValue == "ab"; },
                        10000))
      << g_domTree.getDomInSnapshot("account", true).base.FInputValue;
  // An input method's commit arrives as text too.
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("你好"));
  QCoreApplication::sendEvent(QApplication::focusWidget(), &commit);
  EXPECT_TRUE(PumpUntil(
      [] {
        return g_domTree.getDomInSnapshot("account", true).base.FInputValue == "ab你好";
      },
      10000))
      << g_domTree.getDomInSnapshot("account", true).base.FInputValue;
  form.reset();
}

// Pages (name, text) served by the loopback peer at version 3, with the socket client made
// as the network tests make it: the window's own connection is not what is tested here.
// Declared before the window, so that the client goes after it.
struct TServedPages {
  TPeerProcess peer{"server.py", {"serve", "--lifetime", "120"}};
  std::shared_ptr<TWinClient> client;
  std::vector<std::string> names;
  ~TServedPages() {
    if (client) client->Destroy();
  }
  testing::AssertionResult Start(const std::vector<std::pair<std::string, std::string>>& pages) {
    const int port = PeerPort(peer);
    if (port <= 0) return testing::AssertionFailure() << "the peer did not start";
    for (const auto& [name, text] : pages) {
      peer.Send("webpage " + nlohmann::json{{"name", name}, {"version", "3"}, {"text", text}}.dump());
      names.push_back(name);
    }
    peer.Send("sync");
    if (peer.WaitFor("sync").empty()) return testing::AssertionFailure() << "the peer took no pages";
    client = TWinClient::Create("127.0.0.1", port);
    setWinClient(client);
    client->EnsureConnected();
    if (peer.WaitFor("accepted").empty() || !PumpUntil([&] { return client->connected(); }, 10000))
      return testing::AssertionFailure() << "the client did not connect";
    WriteEndpointFile("127.0.0.1", port);
    return testing::AssertionSuccess();
  }
  // The window's services, the server announcing the pages as the cache engine passes it on
  // after the cache file was read and before the window opens its first page.
  TMainWindowServices Services() const {
    TMainWindowServices services = DefaultMainWindowServices();
    services.createWinClient = nullptr;
    services.showMessage = [](QWidget*, const std::string&) {};
    services.loadWebFileInfo = [load = services.loadWebFileInfo, names = names] {
      load();
      for (const std::string& name : names) getWebFileInfo()->updateWebVersionInfo("T" + name + "|C3", true);
    };
    return services;
  }
};

// The window's own first opening of "login.html" fetches the page from the server once the
// page-file cache has heard of it, draws it, and a click on its button runs the handler.
TEST_F(FirstPagesTest, ALoginPageServedByThePeerIsDrawnAndItsButtonRunsItsHandler) {
  TServedPages served;
  ASSERT_TRUE(served.Start({{"login.html", kLoginMarkup}}));
  TPeerProcess& peer = served.peer;
  auto form = std::make_unique<TForm1>(served.Services());
  ASSERT_TRUE(form->StartUp());
  EXPECT_EQ(peer.WaitFor("webfile "), "webfile login.html|0");

  ASSERT_TRUE(PumpUntil([&] { return LoginPageDrawn(*form); }, 20000)) << "the login page was never drawn";
  ExpectLoginPageStructure(form->workSurface()->surfaceImage().convertToFormat(QImage::Format_ARGB32));
  TWebVersion held;
  ASSERT_TRUE(getWebFileInfo()->copyWebVersion("login.html", held));
  EXPECT_EQ(held.client_version, "3");

  ASSERT_EQ(CurPageData("logins"), "0");
  const TDomStyleArea button = g_domTree.getDomInSnapshot("loginbtn", true).drawStyle.FShowArea;
  QTest::mouseClick(form->workSurface(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(int(button.left + button.width / 2), int(button.top + button.height / 2)));
  EXPECT_TRUE(PumpUntil([] { return CurPageData("logins") == "1"; }, 10000))
      << "the button's handler did not run: logins=" << CurPageData("logins");
}

// A login page with two grids whose binding functions write the page's data, served by the
// peer; the next page loaded into it (a work page) frees both grids.
const char* const kGridPage =
    "<html>\r\n"
    "<div id=\"page\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;background-color: #FFF;\">\r\n"
    "<excel id=\"sheetA\" style=\"position: absolute;left: 10;top: 10;width: 300;height: 200;\"></excel>\r\n"
    "<excel id=\"sheetB\" style=\"position: absolute;left: 320;top: 10;width: 300;height: 200;\"></excel>\r\n"
    "<div id=\"workroot\" style=\"position: absolute;left: 10;top: 220;width: 600;height: 100;\">[workhtml]</div>\r\n"
    "</div>\r\n"
    "<script>\r\n"
    "data:{\r\n"
    "order:\"\"\r\n"
    "}\r\n"
    "function OnExcelFirstBinded(){\r\n"
    "order=order + \"F\";\r\n"
    "}\r\n"
    "function OnExcelBinded(){\r\n"
    "order=order + \"B\";\r\n"
    "}\r\n"
    "</script>\r\n"
    "</html>\r\n";

const char* const kNextPage =
    "<html>\r\n"
    "<div id=\"nextbox\" style=\"width: 200;height: 40;\">下一页</div>\r\n"
    "</html>\r\n";

TEST_F(FirstPagesTest, APageWithTwoGridsBindsBothAndTheNextPageFreesThem) {
  TServedPages served;
  ASSERT_TRUE(served.Start({{"login.html", kGridPage}, {"next.html", kNextPage}}));
  auto form = std::make_unique<TForm1>(served.Services());
  ASSERT_TRUE(form->StartUp());

  // Both grids bound on the page's draw, each with its two functions in order.
  std::shared_ptr<TExcel> a, b;
  ASSERT_TRUE(PumpUntil(
      [&] {
        TExcelManager* manager = ExcelManager();
        if (!manager) return false;
        a = manager->getExcel("login.html", "sheetA");
        b = manager->getExcel("login.html", "sheetB");
        return a && b && CurPageData("order") == "FBFB";
      },
      20000))
      << "order=" << CurPageData("order");
  EXPECT_EQ(a->DictKey(), "login.html|sheetA");
  EXPECT_EQ(b->DictKey(), "login.html|sheetB");
  EXPECT_EQ(g_html.load()->CurHtml()->ExcelDomID(), "sheetA,sheetB");
  EXPECT_EQ(ExcelManager()->curExcel(), a);
  // The layout read the elements' sizes.
  ASSERT_TRUE(PumpUntil([&] { return a->publishedMetrics().WidthDraw == 300; }, 10000));

  g_html.load()->nativeToWorkHtml("next");
  ASSERT_TRUE(PumpUntil([] { return g_domTree.getDomInSnapshot("nextbox", true).notNull(); }, 20000))
      << "the next page was never drawn";
  EXPECT_TRUE(a->disposed());
  EXPECT_TRUE(b->disposed());
  EXPECT_EQ(ExcelManager()->getExcel("", "sheetA"), nullptr);
  EXPECT_EQ(g_html.load()->CurHtml()->ExcelDomID(), "");
  EXPECT_EQ(CurPageData("order"), "FBFB") << "nothing was bound again";
  a.reset();
  b.reset();
  form.reset();
}

// A served page whose button shows a toast, fills an input and starts a one-shot timer.
const char* const kMessagePage =
    "<html>\r\n"
    "<div id=\"page\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;background-color: #FFF;\">\r\n"
    "<input id=\"amount\" style=\"position: absolute;left: 100;top: 120;width: 300;height: 32;\"></input>\r\n"
    "<div id=\"savebtn\" @click=\"doSave()\" style=\"position: absolute;left: 100;top: 230;width: 300;"
    "height: 40;line-height: 40;background-color: #1E9FFF;color: #FFF;\">保存</div>\r\n"
    "<div id=\"note\" style=\"position: absolute;left: 100;top: 300;width: 300;height: 30;\">备注</div>\r\n"
    "<span id=\"tag\" style=\"position: absolute;left: 100;top: 340;width: 300;height: 30;\">标签</span>\r\n"
    "</div>\r\n"
    "<script>\r\n"
    "data:{\r\n"
    "ticks:0,\r\n"
    "noteText:\"\",\r\n"
    "tagText:\"x\"\r\n"
    "}\r\n"
    "function doSave(){\r\n"
    "toast(\"已保存\", 1, 30);\r\n"
    "setInputValue(\"amount\", \"42\");\r\n"
    "setTimeout(tick(), 50);\r\n"
    "noteText=getHtmlText(\"note\");\r\n"
    "tagText=getHtmlText(\"tag\");\r\n"
    "}\r\n"
    "function tick(){\r\n"
    "ticks=ticks + 1;\r\n"
    "}\r\n"
    "</script>\r\n"
    "</html>\r\n";

TEST_F(FirstPagesTest, AButtonsToastInputValueAndTimerReachTheWindow) {
  TServedPages served;
  ASSERT_TRUE(served.Start({{"login.html", kMessagePage}}));
  auto form = std::make_unique<TForm1>(served.Services());
  ASSERT_TRUE(form->StartUp());
  const auto drawn = [&] {
    const TDom button = g_domTree.getDomInSnapshot("savebtn", true);
    if (button.isNull() || !g_htmlVcls || g_htmlVcls->getHtmlVcl("savebtn").ID.empty()) return false;
    const QImage& image = form->workSurface()->surfaceImage();
    return !image.isNull() && boxHolds(image, button.drawStyle.FShowArea, kLoginButtonColor);
  };
  ASSERT_TRUE(PumpUntil(drawn, 20000)) << "the page was never drawn";
  ASSERT_EQ(CurPageData("ticks"), "0");
  const TDomStyleArea button = g_domTree.getDomInSnapshot("savebtn", true).drawStyle.FShowArea;
  QTest::mouseClick(form->workSurface(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(int(button.left + button.width / 2), int(button.top + button.height / 2)));

  ASSERT_TRUE(PumpUntil([] { return !g_html.load()->getToastArray().empty(); }, 10000))
      << "no toast; tagText=" << CurPageData("tagText") << " ticks=" << CurPageData("ticks");
  const TToast toast = g_html.load()->getToastArray().front();
  ASSERT_GT(toast.width, 10);
  ASSERT_GT(toast.height, 10);
  // The toast's box once it has slid in: its right edge 10 from the surface's, 40 from the top.
  const auto toastDrawn = [&] {
    const QImage image = form->workSurface()->surfaceImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) return false;
    const int right = image.width() - 10, left = right - toast.width;
    const QRgb fill = QRgb(toast.backgroundcolor);
    return near(image.pixel(left + 2, 42), fill, 8) && near(image.pixel(right - 2, 40 + toast.height - 3), fill, 8) &&
           !near(image.pixel(left + 2, 36), fill, 8) && !near(image.pixel(right + 4, 42), fill, 8);
  };
  EXPECT_TRUE(PumpUntil(toastDrawn, 10000)) << "the toast was not drawn at the top right";
  EXPECT_TRUE(PumpUntil([] { return g_domTree.getDomInSnapshot("amount", true).base.FInputValue == "42"; }, 10000))
      << g_domTree.getDomInSnapshot("amount", true).base.FInputValue;
  EXPECT_TRUE(PumpUntil([] { return CurPageData("ticks") == "1"; }, 10000)) << "ticks=" << CurPageData("ticks");
  EXPECT_EQ(CurPageData("noteText"), "备注");
  EXPECT_EQ(CurPageData("tagText"), "") << "only a div answers its text";
  PumpUntil([] { return false; }, 400);
  EXPECT_EQ(CurPageData("ticks"), "1") << "a timeout runs once";
  form.reset();
}

}  // namespace
