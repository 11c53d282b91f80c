#pragma once
// The demo server as the window tests meet it: a subprocess over a state file in the test's
// workspace, found by the client through its own discovery, with the demo user signed in by
// typing into its login page. A grab of the window can be kept per step of a road.
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "page_window_fixture.h"
#include "support/peer_process.h"

// The demo pages' green (buttons, titles): a page is drawn once its element shows it.
inline const QRgb kDemoGreen = qRgb(0x2E, 0x7D, 0x32);

// The sample book of the demo: its first book and name.
inline constexpr const char* kDemoBookName = "青禾示例商贸有限公司";
inline constexpr int kDemoBook = 1;

// What the current page shows of an element, read from the drawn snapshot.
std::string DemoInputValue(const std::string& id);
std::string DemoTextOf(const std::string& id);
std::string DemoDisplayOf(const std::string& id);
// The file name of the page the host shows ("home.html").
std::string DemoCurPageName();

class DemoWindowTest : public PageWindowTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the demo server over the workspace's state file and points discovery at its list.
  // A restart keeps the ports of the first start, so the client's kept endpoint stays right.
  bool StartDemo();
  // Closes its input: the server saves the book and ends. Its remaining lines are kept.
  void StopDemo();
  // Every output line of the server so far (read without waiting), and those with a prefix.
  const std::vector<std::string>& DemoLog();
  std::vector<std::string> DemoLines(const std::string& prefix);
  // Waits for a line with the prefix, keeping every line read on the way; "" on time-out.
  std::string WaitForDemo(const std::string& prefix, int ms = 20000);
  // A window started against the demo, signed in as the demo user on its login page, showing
  // the home page the login moves on to.
  std::unique_ptr<TForm1> OpenSignedIn();
  // Writes the window's surface as <folder>/<NN>-<name>.png, where the folder is
  // QH_TEST_OUTPUT_DIR (or the workspace's "grabs") with the test's name; returns the path.
  std::string GrabStep(TForm1& form, const std::string& name);

  // The book list drawn, the sample book's row clicked, and the home page showing its menu.
  void EnterSampleBook(TForm1& form);
  // The voucher page opened from the home menu and drawn, its worker showing a voucher.
  void OpenVoucherPage(TForm1& form);
  // The demo started, the demo user signed in, the sample book entered and the voucher page open:
  // where every voucher road begins. Check HasFatalFailure() after it.
  std::unique_ptr<TForm1> StartOnTheVoucherPage();
  // Every element is laid out with a box inside the window.
  void ExpectShown(TForm1& form, const std::string& step, std::initializer_list<const char*> ids);

  std::unique_ptr<TPeerProcess> demo_;
  int port_ = 0, listPort_ = 0;
  std::vector<std::string> log_;
  int grabs_ = 0;
};

// A demo road that opens vouchers: the program's voucher pool lives as long as the test.
class DemoVoucherTest : public DemoWindowTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};
