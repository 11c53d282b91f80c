/*
 * Drives real pages in the main window against a peer process, for tests that share the steps of
 * serving, starting, clicking and typing. The peer must hold the page before the window starts,
 * and the endpoint file must name its port by then. Input goes through the work surface as mouse
 * and key events, while results are read back from the global DOM snapshot, the page data or the
 * grid manager. Pages load and draw while events run, so the helpers wait with PumpUntil under a
 * time limit instead of checking once.
 */
#include "page_window_fixture.h"

#include "sheet/grid/excel_manager.h"
#include "platform/work_surface.h"
#include "page/model/html_vcls.h"
#include "page/model/dom_tree.h"
#include <QApplication>
#include <QTest>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "net/web_file_info.h"
#include "net/win_client.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/host/input/dom_edit.h"
#include "runtime/digest.h"
#include "script/js_value.h"
#include "support/peer_process.h"

TPeerClient::TPeerClient(int port) : FClient(TWinClient::Create("127.0.0.1", port)) {
  setWinClient(FClient);
  FClient->EnsureConnected();
  // Sampled once, after at most 10 seconds: connected() tells how this wait ended and does not
  // follow a connection lost later.
  FConnected = PumpUntil([this] { return FClient->connected(); }, 10000);
}

TPeerClient::~TPeerClient() { FClient->Destroy(); }

TMainWindowServices AnnouncingServices(const std::string& versions) {
  TMainWindowServices services = DefaultMainWindowServices();
  services.showMessage = [](QWidget*, const std::string&) {};
  // The default loader is copied before its slot is overwritten, because the replacement calls it
  // first and adds the announcement afterwards.
  const auto load = services.loadWebFileInfo;
  services.loadWebFileInfo = [load, versions] {
    load();
    getWebFileInfo()->updateWebVersionInfo(versions, true);
  };
  return services;
}

TMainWindowServices PeerPageServices() {
  // The version announced here must agree with the "3" that ServeLoginPage gives the peer for the
  // same page.
  TMainWindowServices services = AnnouncingServices("Tlogin.html|C3");
  services.createWinClient = nullptr;
  return services;
}

bool ServeLoginPage(TPeerProcess& peer, const std::string& text, const std::vector<std::string>& commands) {
  // dump() escapes quotes and line breaks, so a page text full of \r\n still travels as a one-line
  // command.
  peer.Send("webpage " + nlohmann::json{{"name", "login.html"}, {"version", "3"}, {"text", text}}.dump());
  for (const std::string& command : commands) peer.Send(command);
  peer.Send("sync");
  return !peer.WaitFor("sync").empty();
}

std::string CurPageData(const std::string& name) {
  THtml* host = g_html.load();
  // The shared pointer keeps the page alive while its data is read, even if the host moves on to
  // another page.
  std::shared_ptr<TWebHtml> page = host ? host->CurHtml() : nullptr;
  if (!page) return "";
  std::string val, value;
  page->FJsData()->CheckValAndGetStringValue(name, page->FJsData()->FRoot, val, value);
  return value;
}

bool WaitUntilDrawn(TForm1& form, const std::string& id, QRgb colour, int ms) {
  return PumpUntil(
      [&] {
        // The element needs its region before its box is worth looking at. The image is then
        // tested for null, and boxHolds accepts a pixel within 24 of the colour on each channel.
        if (!g_htmlVcls || g_htmlVcls->getHtmlVcl(id).ID.empty()) return false;
        const QImage& image = form.workSurface()->surfaceImage();
        return !image.isNull() && boxHolds(image, g_domTree.getDomInSnapshot(id, true).drawStyle.FShowArea, colour);
      },
      ms);
}

void ClickElement(TForm1& form, const std::string& id) {
  const TDomStyleArea box = g_domTree.getDomInSnapshot(id, true).drawStyle.FShowArea;
  // The layout box is used directly as surface coordinates: left 100, top 100, width 200 and
  // height 40 give a click at (200, 120).
  QTest::mouseClick(form.workSurface(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(int(box.left + box.width / 2), int(box.top + box.height / 2)));
}

// The widget comes back through a reference because googletest's ASSERT macros need a function
// returning void. It is set to null first, so each early exit leaves null for the caller to test.
void OpenEditOn(TForm1& form, const std::string& id, QWidget*& focused) {
  focused = nullptr;
  // A click the page swallows while it is busy (a list loading under its progress ring) is
  // clicked again, as a user would.
  const auto overlayStands = [&] {
    TDomEdit* edit = DomEdit.load();
    return edit && edit->isShowing() && edit->editDom().ID == id;
  };
  bool standing = false;
  // Each click gets 4 seconds, so an overlay that never comes costs about 12 seconds before the
  // test fails.
  for (int click = 0; click < 3 && !standing; ++click) {
    ClickElement(form, id);
    standing = PumpUntil(overlayStands, 4000);
  }
  ASSERT_TRUE(standing) << "the overlay never stood over " << id;
  // What the start of the edit queued (its select-all among it) runs before the keys. Work still
  // queued from the step before (a save ends the edit it was asked in) never ends this one.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  // The overlay is checked again along with the focus, since the events just processed may have
  // closed it.
  const auto editorFocused = [&] { return overlayStands() && QApplication::focusWidget() != nullptr; };
  ASSERT_TRUE(editorFocused() || PumpUntil(editorFocused, 2000))
      << "the overlay over " << id << " lost the keyboard focus before the keys came";
  focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
}

void ExpectInputHolds(const std::string& id, const std::string& text) {
  // The snapshot is fetched anew on each try, as the value changes while events run.
  ASSERT_TRUE(PumpUntil([&] { return g_domTree.getDomInSnapshot(id, true).base.FInputValue == text; }, 10000))
      << id << ": " << g_domTree.getDomInSnapshot(id, true).base.FInputValue;
}

void CommitTyped(TForm1& form, const std::string& id, const std::string& text) {
  QWidget* focused = nullptr;
  OpenEditOn(form, id, focused);
  // A failed ASSERT leaves only the function it stands in, so the caller has to stop by itself
  // when no widget came back.
  if (focused == nullptr) return;
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromStdString(text));
  // sendEvent delivers before it returns, which is why the event can live on the stack.
  QApplication::sendEvent(focused, &commit);
  QTest::keyClick(focused, Qt::Key_End);
  ExpectInputHolds(id, text);
}

void TypeInto(TForm1& form, const std::string& id, const std::string& text) {
  QWidget* focused = nullptr;
  OpenEditOn(form, id, focused);
  if (focused == nullptr) return;
  QTest::keyClicks(focused, QString::fromStdString(text));
  ExpectInputHolds(id, text);
}

void TypeIntoFilled(TForm1& form, const std::string& id, const std::string& text) {
  ASSERT_TRUE(PumpUntil([&] { return !g_domTree.getDomInSnapshot(id, true).base.FInputValue.empty(); }, 20000))
      << id << " was never filled by its page";
  // The final check wants exactly this text, so the typing relies on the select-all at the start
  // of the edit to replace the page's own value.
  TypeInto(form, id, text);
}

std::unique_ptr<TForm1> StartOnServedGridPage(TPeerProcess& peer, const std::string& page, const std::string& domID,
                                              std::unique_ptr<TPeerClient>& client, std::shared_ptr<TExcel>& grid) {
  grid = nullptr;
  const int port = PeerPort(peer);
  if (port <= 0 || !ServeLoginPage(peer, page)) {
    ADD_FAILURE() << "the peer never served the page";
    return nullptr;
  }
  client = std::make_unique<TPeerClient>(port);
  if (!client->connected()) {
    ADD_FAILURE() << "no connection to the peer";
    return nullptr;
  }
  WriteEndpointFile("127.0.0.1", port);
  auto form = std::make_unique<TForm1>(PeerPageServices());
  if (!form->StartUp()) {
    ADD_FAILURE() << "the window did not start";
    // A window that failed to start is still handed back; callers tell success by grid, not by the
    // returned pointer.
    return form;
  }
  grid = WaitForPageGrid("login.html", domID);
  if (!grid) ADD_FAILURE() << "the grid was never bound";
  return form;
}

std::shared_ptr<TExcel> WaitForPageGrid(const std::string& work, const std::string& domID, int ms) {
  std::shared_ptr<TExcel> grid;
  PumpUntil(
      [&] {
        TExcelManager* manager = ExcelManager();
        // Assigned on each try, so after a timeout grid holds the last answer, which is null.
        grid = manager ? manager->getExcel(work, domID) : nullptr;
        return grid != nullptr;
      },
      ms);
  return grid;
}

void NamedCallTableTest::openTable(const std::string& page, const std::vector<std::string>& replies) {
  peer = std::make_unique<TPeerProcess>("server.py", std::vector<std::string>{"serve", "--lifetime", "120"});
  const int port = PeerPort(*peer);
  ASSERT_GT(port, 0);
  std::vector<std::string> commands;
  // The replies are queued in the order given, before the client or the window connects.
  for (const std::string& reply : replies)
    commands.push_back("reply getAccounts " + nlohmann::json{{"text", reply}}.dump());
  ASSERT_TRUE(ServeLoginPage(*peer, page, commands));
  client = std::make_unique<TPeerClient>(port);
  ASSERT_TRUE(client->connected());
  WriteEndpointFile("127.0.0.1", port);
  form = std::make_unique<TForm1>(PeerPageServices());
  ASSERT_TRUE(form->StartUp());
  grid = WaitForPageGrid("login.html", "accounts");
  ASSERT_NE(grid, nullptr) << "the page never bound its grid";
}

void NamedCallTableTest::TearDown() {
  // The window before the client and the peer it talks to, all before the hooks go.
  grid.reset();
  form.reset();
  client.reset();
  peer.reset();
  PageWindowTest::TearDown();
}

bool EnterPeerBook(TCashData& engine) {
  g_user = 7;
  // The user record has to be in the cache before userLogin looks for it, and its password is
  // stored hashed while the login takes the plain text.
  engine.UpdateUserInfoToCash("I7|E7|Tzhang|A1|password:" + getPasswordMd5("secret"));
  if (engine.userLogin("zhang", "secret") != 1) return false;
  engine.updateUserCashDataFromServer("zhang");
  engine.updateShopUserCashDataFromServer();
  // The member record with id 15 marks the arrival of the peer's data; the book is entered only
  // after that.
  if (!PumpUntil([&] { return engine.getCashIndexExByID(cs_shop_user, 15, true).d.base.id == 15; }, 20000))
    return false;
  engine.UserInBook(5, 2024);
  engine.setShopAndYear(5, 2024);
  return true;
}
