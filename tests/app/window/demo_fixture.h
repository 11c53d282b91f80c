#pragma once
// The demo server as the window tests meet it: a subprocess over a state file in the test's
// workspace, found by the client through its own discovery, with the demo user signed in by
// typing into its login page. A grab of the window can be kept per step of a road.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "page_window_fixture.h"
#include "support/peer_process.h"

class TExcel;
class TTipBoxForm;

// The demo pages' green (buttons, titles): a page is drawn once its element shows it.
inline const QRgb kDemoGreen = qRgb(0x2E, 0x7D, 0x32);

// The sample book of the demo: its first book and name.
inline constexpr const char* kDemoBookName = "青禾示例商贸有限公司";
inline constexpr int kDemoBook = 1;

// A table of the demo server's state file that belongs to the sample book's work year, or to the
// sample book without a year: not the closed year before it, nor the second book.
bool SampleBookTable(const nlohmann::json& table);

// Answers a tip box as a user does: declined at once, or accepted once its countdown is over
// (its check box ticked where it has one).
void AnswerTipBox(TTipBoxForm& form, bool accept);

// What the current page shows of an element, read from the drawn snapshot.
std::string DemoInputValue(const std::string& id);
std::string DemoTextOf(const std::string& id);
std::string DemoDisplayOf(const std::string& id);
// The file name of the page the host shows ("home.html").
std::string DemoCurPageName();
// The work page shown in the home page's work area beside the menu ("" when none).
std::string WorkPageName();
// The home page is shown and its script has entered a book (its clicks are heard).
bool HomeHasTheBook();

// Hundredths as decimal text, with "," between thousands when grouped.
std::string money(int64_t cents, bool grouped = false);
// The value of the first "|"-separated field of the row text that starts with the key.
std::string fieldOf(const std::string& text, const std::string& key);

// One entry line of a voucher the demo server stored, read from its compact body.
struct TStoredLine {
  std::string memo;
  int64_t amount = 0;
  int64_t side = 0;     // 1 debit, 2 credit
  int64_t account = 0;  // its id, or its serial where the body has no id
  bool bySerial = false;
};
// The lines of each stored voucher row, and their text for a failure message.
std::vector<std::vector<TStoredLine>> StoredLinesOf(const std::vector<nlohmann::json>& rows);
std::string DescribeStoredLines(const std::vector<TStoredLine>& lines);

// The sample book as make_book.py writes it, read on the test's own terms.
struct TSampleBook {
  struct TAccount {
    int32_t id = 0;
    std::string code, title;
  };
  std::vector<TAccount> accounts;
  std::map<int64_t, int32_t> idOfSn;
  int workMonth = 0, closedMonth = 0;
  // (account id, month) -> debit and credit in cents; month 0 is the opening.
  std::map<std::pair<int32_t, int>, std::pair<int64_t, int64_t>> amounts;
  // The part of `amounts` that each closed month's 结转损益 posted.
  std::map<std::pair<int32_t, int>, std::pair<int64_t, int64_t>> carried;

  std::string codeOf(int32_t id) const;
  // Debit less credit over the accounts under the prefixes, in the months the report reads:
  // the opening, the closed months and the open work month.
  int64_t net(const std::vector<std::string>& prefixes, bool withOpening) const;
};
TSampleBook ReadSampleBook();

// A report page's cell (column 2) once the calculation filled it with a number; "" on time-out.
std::string ReportCell(const std::string& page, int32_t row);

// The page box of a grid's cell (1-based row and column), the grid scrolled to its start and
// without index or toolbar (as the demo's grids are), from the sheet's published sizes.
TDomStyleArea DemoCellBox(TExcel& grid, const std::string& domID, int row, int col);
// The box of the text drawn inside a cell box of the image: pixels clearly darker than a light
// cell, which its grey borders are not; empty when the cell shows no text.
QRect DemoCellInk(const QImage& image, const TDomStyleArea& cell);

// A book year as the demo server's state file holds it, summed on the test's own terms: the
// openings ("d2"/"d3" of the opening rows) and every live voucher that is not void, in each form
// the server stores one (the client's compact body, whose month may be only its head's "M"; the
// same behind "month:"; keyed fields with "fenlu:[…]").
struct TBookSums {
  // (account code, month) -> debit and credit in cents; month 0 is the opening.
  std::map<std::pair<std::string, int>, std::pair<int64_t, int64_t>> amounts;
  // The part of `amounts` that the months' 结转损益 posted.
  std::map<std::pair<std::string, int>, std::pair<int64_t, int64_t>> carried;
  // Every account of the book year: code -> title.
  std::map<std::string, std::string> accounts;
  struct TVoucher {
    int month = 0, status = 0;
    std::string memo;
  };
  std::map<int64_t, TVoucher> vouchers;

  // Debit and credit of the accounts under the prefixes over months from..to, the carry left
  // out when asked.
  std::pair<int64_t, int64_t> sums(const std::vector<std::string>& prefixes, int from, int to,
                                   bool leaveCarry = false) const;
  int64_t debitNet(const std::vector<std::string>& prefixes, int from, int to, bool leaveCarry = false) const {
    const auto [d, c] = sums(prefixes, from, to, leaveCarry);
    return d - c;
  }
};
TBookSums SumBookState(const nlohmann::json& state, int book, int year);
// The book the demo server keeps in the database (a workspace's "demo/book.db"), in the JSON form of
// its snapshot: {"tables": [[scene, book, year, [rows]]], "users": ..., ...}; discarded when there is none.
nlohmann::json ReadDemoState(const std::string& database);

class DemoWindowTest : public PageWindowTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A user who has not accepted the report notice yet (the fixture's user has).
  void ForgetReportNotice();
  // Starts the demo server over the workspace's state file and points discovery at its list.
  // A restart keeps the ports of the first start, so the client's kept endpoint stays right.
  bool StartDemo();
  // Takes over what a killed child run of this program left under root: its workspace (the
  // demo's book among it), and the demo started again on the ports it knew once they are free.
  bool TakeOverChildRun(const std::string& root, int port, int listPort);
  // Closes its input: the server saves the book and ends. Its remaining lines are kept.
  void StopDemo();
  // Every output line of the server so far (read without waiting), and those with a prefix.
  const std::vector<std::string>& DemoLog();
  std::vector<std::string> DemoLines(const std::string& prefix);
  // Waits for a line with the prefix, keeping every line read on the way; "" on time-out.
  std::string WaitForDemo(const std::string& prefix, int ms = 20000);
  // A window started against the demo, signed in as the demo user on its login page, showing
  // the home page the login moves on to. The password typed is the demo's own unless given.
  std::unique_ptr<TForm1> OpenSignedIn(const std::string& password = "demo");
  // The same for another user of the demo, by login name and row id.
  std::unique_ptr<TForm1> OpenSignedInAs(const std::string& account, const std::string& password, int32_t user);
  // Writes the window's surface as <folder>/<NN>-<name>.png, where the folder is
  // QH_TEST_OUTPUT_DIR (or the workspace's "grabs") with the test's name; returns the path.
  std::string GrabStep(TForm1& form, const std::string& name);

  // The book list drawn, the sample book's row clicked, and the home page showing its menu.
  void EnterSampleBook(TForm1& form);
  // Signed in, on home: the sample's second book (青禾小微咨询服务部) chosen and entered.
  void EnterSecondSampleBook(TForm1& form);
  // The voucher page opened from the home menu and drawn, its worker showing a voucher.
  void OpenVoucherPage(TForm1& form);
  // The demo started, the demo user signed in, the sample book entered and the voucher page open:
  // where every voucher road begins. Check HasFatalFailure() after it.
  std::unique_ptr<TForm1> StartOnTheVoucherPage();
  // Every element is laid out with a box inside the window.
  void ExpectShown(TForm1& form, const std::string& step, std::initializer_list<const char*> ids);

  // The user quits the program and the server stops: the window closes, and the process-wide
  // state is put back as the next start of the program, a new process, finds it. The workspace
  // on disk and the server's log so far stay.
  void QuitProgramAndDemo(std::unique_ptr<TForm1>& form);

  // The grab shows the page: its title's box holds the demo green and its grid's rows are drawn
  // (their dark grey text), the grid's box having held still for a while first.
  void grabAndCheck(TForm1& form, const std::string& name, const std::string& grid);
  // Pumps until the part of the window's surface has held still for three looks 250 ms apart
  // (a redraw after a resize or a late fill is over); false when it never did within ten seconds.
  static bool WaitUntilStill(TForm1& form, const QRect& rect);

  // The grid's data rows whose field equals the text.
  static std::vector<int> rowsWith(TExcel& grid, const std::string& field, const std::string& text);
  // The same over the rows the grid shows (the ledger pages write their money texts there).
  static std::vector<int> shownWith(TExcel& grid, const std::string& field, const std::string& text);
  // A right click on the drawn row whose field holds the text (on its column col), then the
  // menu's item chosen.
  void RowMenuItem(TForm1& form, TExcel& grid, const std::string& dom, const std::string& field,
                   const std::string& text, int item, int col = 2);
  // The right click alone: returns once the menu shows the item, with its region.
  void OpenRowMenu(TForm1& form, TExcel& grid, const std::string& dom, const std::string& field,
                   const std::string& text, int item, std::string& region, int col = 2);
  // The live voucher rows of the server's state file whose text holds the memo.
  std::vector<nlohmann::json> StoredVoucherRows(const std::string& memo);
  // The id of an account's code in the server's state file; 0 if it has none.
  int accountId(const std::string& code);
  // Debit and credit of a leaf account over the vouchers of the server's state file (of one
  // month, or of all), in hundredths.
  std::pair<int64_t, int64_t> voucherSums(int account, int month = 0);
  // The subledger page's "打印PDF" into the workspace's out/<name>.pdf as vector pages; the
  // file passes qpdf's check. Returns the PDF's text ("" when there is no file).
  std::string PrintSubledgerToPdf(TForm1& form, const std::string& name);

  // A click on a drawn region (a list row) as a user makes it: the pointer comes, then clicks.
  void ClickRegion(TForm1& form, const std::string& vclID);
  // Answers the page's alert box with its OK or its cancel button once it is drawn; returns the
  // text it asked.
  std::string AnswerAlert(TForm1& form, bool ok);
  // A line to the demo server's standard input, taken once its answer to "posts" comes: the
  // commands before it hold from then on.
  void DemoCommand(const std::string& line);
  // The sample book's 2024 as a book with nothing closed (January to June and 2023's December
  // marked open on the server): the server keeps a year's openings fixed once its first month is
  // closed or a year end opened it. Sent before signing in, so the client reads it so as well.
  void OpenSampleOpenings();
  // Back to the home page when elsewhere, then its tile clicked (again while the loading page
  // swallows the click) until the page has arrived and, when named, the element is drawn.
  void OpenFromHome(TForm1& form, const std::string& tile, const std::function<bool()>& arrived,
                    const std::string& drawnId = "");

  // Every line of the balance sheet (期末, 年初) and the income statement (本月, 本年累计) in each
  // month from 1 to the work month, picked on the pages as a user does; the trial balance of the
  // work month; and the month totals of the account's subledger: each against the sums.
  // Statements before firstMonth are left out (a walk that checked them already).
  void ExpectFiguresAsSums(TForm1& form, const TBookSums& sums, int workMonth, const std::string& ledgerCode,
                           int firstMonth = 1);
  // The worker's open voucher (its id, sides and lines) and the page's number, for a failure message.
  static std::string WorkerVoucherText();
  // "b_new" clicked (again while the page still swallows the click) until the worker shows an
  // empty, unnumbered voucher.
  void StartNewVoucher(TForm1& form);
  // One line's account and amount typed into the line form and "b_line" clicked; waits until the
  // page has moved on to line `next` + 1 with an empty form, then counts it.
  void TypeVoucherLine(TForm1& form, const std::string& code, const std::string& debit, const std::string& credit,
                       int& next);

  std::unique_ptr<TPeerProcess> demo_;
  int port_ = 0, listPort_ = 0;
  std::vector<std::string> log_;
  int grabs_ = 0;
};

// A demo road that opens vouchers: the program's voucher pool lives as long as the test.
// One entry line as the demo voucher page's small form takes it: the account's code and one side.
struct TDemoLine {
  std::string code;
  std::string debit;  // "" for a credit line
  std::string credit;
};

// The report pages' road: the report driver installed as the program's entry installs it, and
// the sample book entered once its chart and the closed months' snapshot arrived.
// The month typed into a statement's picker and 查询 clicked; waits until the page has
// calculated that month and read its total (page data `pageVar`) from the grid as a computed number.
void PickStatementMonth(TForm1& form, TExcel& grid, int month, int totalRow, int totalCol, const std::string& pageVar);

// The income statement's lines: row, accounts, and whether the line is a credit (income) one.
struct TStatementIncomeLine {
  int row;
  std::vector<std::string> prefixes;
  bool income;
};
extern const std::vector<TStatementIncomeLine> kStatementIncomeLines;
// A statement page reached again keeps its last visit's script data until its load has run; its
// month box, empty until that load fills it, tells this visit from the last. True once the page
// has shown the figures of its first calculation of this visit.
bool StatementCalculatedOnThisVisit();

class DemoReportTest : public DemoWindowTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // `before`: demo commands given once the server is up, before the client signs in.
  std::unique_ptr<TForm1> OpenBook(const std::vector<std::string>& before = {});
};

class DemoVoucherTest : public DemoWindowTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The memo typed once, then each line's account and amount entered with "b_line"; waits until
  // the worker holds them all.
  void EnterVoucherLines(TForm1& form, const std::string& memo, std::initializer_list<TDemoLine> lines);
  // A new voucher with a debit and a credit line of `amount`; waits until the worker holds both sides.
  void EnterTwoLines(TForm1& form, const std::string& memo, const std::string& debitCode,
                     const std::string& creditCode, const std::string& amount, int64_t cents);
};

// The voucher fixture with the report driver installed as the program's entry installs it: the
// statements calculate, their rings up while they do.
class DemoVoucherReportTest : public DemoVoucherTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};
