#pragma once
// Window tests that draw real pages: what the program entry sets up before its window, and
// structural checks on the grabbed surface (never a pixel golden).
#include <QImage>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "import/import_install.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/engine_install.h"
#include "page/model/canvas_text_safe.h"
#include "page/model/page_hooks.h"
#include "page/model/record_pools.h"
#include "page/model/value_types.h"
#include "platform/font_ico_pictures.h"
#include "platform/qt_text_engine.h"
#include "sheet/draw/excel_painter.h"
#include "sheet/grid/excel_manager.h"
#include "sheet/model/cell_pool.h"
#include "window_fixture.h"

class TPeerProcess;
class TWinClient;

inline bool near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Some pixel inside the box has (about) the colour.
inline bool boxHolds(const QImage& image, const TDomStyleArea& box, QRgb color) {
  for (int y = int(box.top); y < int(box.top + box.height) && y < image.height(); ++y)
    for (int x = int(box.left); x < int(box.left + box.width) && x < image.width(); ++x)
      if (x >= 0 && y >= 0 && near(image.pixel(x, y), color, 24)) return true;
  return false;
}

class QWidget;
class TForm1;
// True once the element is laid out, has its region, and some pixel of its box in the window's
// image has the colour: clicks before that can miss it.
bool WaitUntilDrawn(TForm1& form, const std::string& id, QRgb colour, int ms = 20000);
// A left click at the centre of the element's laid-out box.
void ClickElement(TForm1& form, const std::string& id);
// Clicks the input and types the text as a user does, through the edit overlay; fails the test
// when the overlay never comes or the input does not end up holding the text.
void TypeInto(TForm1& form, const std::string& id, const std::string& text);
// The same for an input the page fills itself as it opens (a month box on the work month): the
// keys wait for the page's own value, which would otherwise land over them on a busy machine.
void TypeIntoFilled(TForm1& form, const std::string& id, const std::string& text);
// Clicks the input until the edit overlay stands over it and answers the widget holding the
// keyboard (null, with the test failed, when the overlay never comes).
void OpenEditOn(TForm1& form, const std::string& id, QWidget*& focused);
// Fails the test unless the input comes to hold the text.
void ExpectInputHolds(const std::string& id, const std::string& text);
// Text committed by an input method into the input's overlay, then a key let go, as a user's
// input method ends a word (the test keyboard itself types ASCII only); fails as TypeInto does.
void CommitTyped(TForm1& form, const std::string& id, const std::string& text);

class PageWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    InitCanvasTextSafe();
    SetUpCellPool();
    installExcelHooks();
    installExcelDrawing();
    InitAtferEventList();
    installPageEngineHooks();
    installImportHooks();
    InstallQtTextEngine();
    InitFontIcoPictures();
  }
  void TearDown() override {
    uninstallExcelDrawing();
    ResetPageEngineHooks();
    ResetPageModelHooks();
    FinalizeAtferEventList();
    TearDownCellPool();
    FinalizeCanvasTextSafe();
    WindowTest::TearDown();
  }
};

// The value of a name in the current page's data; "" without a page.
std::string CurPageData(const std::string& name);

// The socket client as the network tests make it, connected to the peer's port: the window's
// own connection is not what these tests look at. Destroyed at the end of its scope, so after
// a window made later in the same scope.
class TPeerClient {
 public:
  explicit TPeerClient(int port);
  ~TPeerClient();
  bool connected() const { return FConnected; }

 private:
  std::shared_ptr<TWinClient> FClient;
  bool FConnected = false;
};

// Gives the peer the page "login.html" (version 3) with text, then the further commands, and
// waits until it has taken them all; false when it did not answer.
bool ServeLoginPage(TPeerProcess& peer, const std::string& text, const std::vector<std::string>& commands = {});

// Services for a window with its own client: no message boxes, and the server's announcement of
// the pages in versions ("Tname|Cversion;...") as the cache engine passes it on after the cache
// file was read.
TMainWindowServices AnnouncingServices(const std::string& versions);

// Services for a window against the peer: no client of its own, no message boxes, and the
// server's announcement of "login.html" (version 3) as the cache engine passes it on after the
// cache file was read and before the window opens its first page.
TMainWindowServices PeerPageServices();

class TCashData;
class TExcel;

// The grid the page work bound under domID, once the window has bound it; null after ms without.
std::shared_ptr<TExcel> WaitForPageGrid(const std::string& work, const std::string& domID, int ms = 20000);

// The window on the page served by the peer as "login.html", with the test's own connection to
// the peer in client, and its grid domID once bound; grid stays null (with a failure) when a step
// fails.
std::unique_ptr<TForm1> StartOnServedGridPage(TPeerProcess& peer, const std::string& page, const std::string& domID,
                                              std::unique_ptr<TPeerClient>& client, std::shared_ptr<TExcel>& grid);

// The window on "login.html" served by the network peer, whose named call "getAccounts"
// answers with the given reply texts, one call each; grid is the page's "accounts" grid.
class NamedCallTableTest : public PageWindowTest {
 protected:
  void openTable(const std::string& page, const std::vector<std::string>& replies);
  void TearDown() override;
  std::unique_ptr<TPeerProcess> peer;
  std::unique_ptr<TPeerClient> client;
  std::unique_ptr<TForm1> form;
  std::shared_ptr<TExcel> grid;
};

// User 7 ("zhang", "secret") logs in as the login built-ins do and enters book 5 of 2024, which
// the peer holds (its "user 7", "member 15 7 5 ..." rows); false when the book never arrived.
bool EnterPeerBook(TCashData& engine);
