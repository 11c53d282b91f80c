// Right-click menus over the voucher list and the chart of accounts through the real program
// against the demo server: a row's menu opens the voucher; its delete says on the list why a
// voucher outside the work period stays, and asks before a work-month voucher goes.
#include <QTest>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "platform/work_surface.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"
#include "voucher/document_thread.h"
#include "demo_fixture.h"

namespace {

// Drives the program's window with right clicks on grid rows, then checks both what the page shows
// and what the server's state file holds. Each test goes from the voucher page to home and opens a
// list; pickMenuItem has rightClickCell raise the menu on a row, waits for the item's region and
// clicks it. Rows must have arrived and the cell must be drawn before the click, since its
// position comes from the grid. A fatal assertion in a helper leaves only that helper, so callers
// test HasFatalFailure before going on.
class DemoMenusTest : public DemoVoucherTest {
 protected:
  // Reads the id under the document guard, because the document thread's data is shared with the
  // test thread.
  int32_t openId() {
    TDocumentTHread& w = *g_documentThread.load();
    TDocumentTHread::TDocGuard g(w);
    return w.FDocumentData.id;
  }
  // Looks the id up in the tables whose first element is 63, with the rows in element 3. False
  // covers a deleted row, an id that is not there and a state that did not read as an object.
  bool storedLive(int id) {
    const nlohmann::json state = ReadDemoState(WorkspaceDir() + "demo/book.db");
    if (!state.is_object()) return false;
    for (const auto& t : state["tables"])
      if (t[0] == 63)
        for (const auto& row : t[3])
          if (row["id"] == id) return !row["deleted"].get<bool>();
    return false;
  }
  // A right button press and release on a drawn cell, as a user's right click.
  void rightClickCell(TForm1& form, TExcel& grid, int shown, int col, const std::string& dom = "vouchers") {
    // `shown` counts data rows from 0, below the header: with one header row, shown 0 is grid row
    // 2.
    const int row = grid.getLayuiHeaderRowCount() + 1 + shown;
    // A cell without ink has not been painted yet, and a click there could come before the row is
    // ready.
    ASSERT_TRUE(PumpUntil([&] {
      return !DemoCellInk(form.workSurface()->surfaceImage(), DemoCellBox(grid, dom, row, col)).isEmpty();
    }, 20000)) << "row " << row << " was never drawn";
    const TDomStyleArea box = DemoCellBox(grid, dom, row, col);
    const QPoint centre(int(box.left + box.width / 2), int(box.top + box.height / 2));
    // The pointer is moved first and events are pumped, so the page has handled the hover before
    // the button goes down.
    QTest::mouseMove(form.workSurface(), centre);
    PumpEvents(100);
    QTest::mouseClick(form.workSurface(), Qt::RightButton, Qt::NoModifier, centre);
  }
  // The list page opened from home with its rows; the first row's voucher id.
  std::shared_ptr<TExcel> openList(TForm1& form) {
    // EXPECT is used here because ASSERT needs a function returning void; the caller checks the
    // returned grid for null.
    EXPECT_TRUE(WaitUntilDrawn(form, "m_vlist", kDemoGreen));
    ClickElement(form, "m_vlist");
    std::shared_ptr<TExcel> grid = WaitForPageGrid("vlist.html", "vouchers");
    EXPECT_TRUE(PumpUntil([] { return !CurPageData("rows").empty() && CurPageData("rows") != "0"; }, 30000));
    return grid;
  }
  // Opens the row's menu and clicks one item, counted from 1: item 3 on the vouchers grid is
  // region "vouchers_rightpopmenulistitem_3_2".
  void pickMenuItem(TForm1& form, TExcel& grid, int item, const std::string& dom = "vouchers", int shownRow = 0) {
    // A menu row region: the item id, then its place in the menu.
    const std::string region = dom + "_rightpopmenulistitem_" + std::to_string(item) + "_" + std::to_string(item - 1);
    bool shown = false;
    // The right click is repeated up to three times, each given 6 seconds for the region to
    // appear; a region that does not exist has an empty ID.
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
      rightClickCell(form, grid, shownRow, 2, dom);
      if (HasFatalFailure()) return;
      shown = PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(region).ID.empty(); }, 6000);
    }
    ASSERT_TRUE(shown) << "the menu never showed item " << item;
    GrabStep(form, "menu");
    ClickRegion(form, region);
  }
};

TEST_F(DemoMenusTest, AVoucherListRowsMenuOpensTheVoucher) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  ClickElement(*form, "b_back");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 10000)) << DemoCurPageName();
  std::shared_ptr<TExcel> grid = openList(*form);
  ASSERT_NE(grid, nullptr);
  // atoi turns an empty field into 0, so the check for a positive id also catches a row without
  // data.
  const int first = std::atoi(grid->getLayuiFieldValueFromShowListRow(0, "id", "").c_str());
  ASSERT_GT(first, 0);

  pickMenuItem(*form, *grid, 1);  // 打开
  ASSERT_FALSE(HasFatalFailure());
  // Page name and voucher id are polled together, since the page can change before the document
  // thread holds the voucher.
  EXPECT_TRUE(PumpUntil([&] { return DemoCurPageName() == "document.html" && openId() == first; }, 20000))
      << DemoCurPageName() << " " << openId();
}

TEST_F(DemoMenusTest, AVoucherListRowsDeleteSaysWhyItCannotOrAsksAndDeletes) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  const std::string memo = "DEMO-MENU-DEL";
  // The amount is given twice, as typed text and in cents: 12.00 is 1200.
  EnterTwoLines(*form, memo, "1001", "6001", "12.00", 1200);
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([this, &memo] { return StoredVoucherRows(memo).size() == 1; }, 30000)) << CurPageData("save_msg");
  // The id comes from the server's state file, so later checks follow this voucher whatever row it
  // is shown in.
  const int july = StoredVoucherRows(memo)[0]["id"].get<int>();
  ClickElement(*form, "b_back");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 10000)) << DemoCurPageName();
  std::shared_ptr<TExcel> grid = openList(*form);
  ASSERT_NE(grid, nullptr);

  // January's first voucher: closed and outside the work period. The list says so and keeps it.
  const int first = std::atoi(grid->getLayuiFieldValueFromShowListRow(0, "id", "").c_str());
  ASSERT_GT(first, 0);
  pickMenuItem(*form, *grid, 3);  // 删除
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("不能删除") != std::string::npos; }, 10000))
      << DemoTextOf("status");
  EXPECT_NE(DemoTextOf("status").find("2024年1月"), std::string::npos) << DemoTextOf("status");
  // Gives a wrongly started deletion or page change time to show before the checks that nothing
  // happened.
  PumpEvents(500);
  EXPECT_EQ(DemoCurPageName(), "vlist.html");
  EXPECT_TRUE(storedLive(first)) << "a closed month's voucher was deleted";

  // July's voucher: asked first; declined, it stays; confirmed, it goes.
  TypeInto(*form, "month_from", "7");
  ClickElement(*form, "querybtn");
  std::vector<int> shown;
  // The lambda keeps its last search result in `shown`, so shown[0] is the voucher's place among
  // the displayed rows after the query.
  ASSERT_TRUE(PumpUntil([&] { return !(shown = shownWith(*grid, "memo", memo)).empty(); }, 20000));
  pickMenuItem(*form, *grid, 3, "vouchers", shown[0]);
  ASSERT_FALSE(HasFatalFailure());
  // AnswerAlert returns the question's text, so one call both declines and shows what was asked.
  EXPECT_NE(AnswerAlert(*form, false).find("删除凭证"), std::string::npos);
  PumpEvents(500);
  EXPECT_EQ(DemoCurPageName(), "vlist.html");
  EXPECT_TRUE(storedLive(july));
  // Declining left the list as it was, so the same row index still points at July's voucher.
  pickMenuItem(*form, *grid, 3, "vouchers", shown[0]);
  ASSERT_FALSE(HasFatalFailure());
  AnswerAlert(*form, true);
  // The stored row is checked before the note, so the message alone cannot pass for a deletion.
  EXPECT_TRUE(PumpUntil([&] { return !storedLive(july); }, 30000)) << DemoCurPageName() << " " << DemoTextOf("d_note");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("d_note").find("已删除凭证") != std::string::npos; }, 20000))
      << DemoTextOf("d_note");
}

TEST_F(DemoMenusTest, AnAccountRowsDeleteAsksAndDeclinedKeepsIt) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  ClickElement(*form, "b_back");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 10000)) << DemoCurPageName();
  EXPECT_TRUE(WaitUntilDrawn(*form, "m_accounts", kDemoGreen));
  ClickElement(*form, "m_accounts");
  std::shared_ptr<TExcel> grid = WaitForPageGrid("accounts.html", "accounts");
  ASSERT_NE(grid, nullptr);
  std::vector<int> shown;
  ASSERT_TRUE(PumpUntil([&] { return !(shown = shownWith(*grid, "code", "1405")).empty(); }, 20000));
  // The id is kept to compare at the end: the same id shows that the account was neither removed
  // nor replaced.
  const int before = accountId("1405");
  ASSERT_GT(before, 0);

  pickMenuItem(*form, *grid, 3, "accounts", shown[0]);  // 删除
  ASSERT_FALSE(HasFatalFailure());
  // This question is a box within the page, followed through its display style, so it is answered
  // by its own button and not by AnswerAlert.
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("ask_box") == "block"; }, 10000)) << CurPageData("message");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("ask_text").find("1405") != std::string::npos; }, 10000))
      << DemoTextOf("ask_text") << " / " << CurPageData("sel_code");
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_ask_no", kDemoGreen, 10000));
  GrabStep(*form, "asked");
  ClickElement(*form, "b_ask_no");
  EXPECT_TRUE(PumpUntil([] { return DemoDisplayOf("ask_box") == "none"; }, 10000));
  PumpEvents(500);
  // The account must remain both in the displayed grid and under its old id.
  EXPECT_FALSE(shownWith(*grid, "code", "1405").empty());
  EXPECT_EQ(accountId("1405"), before);
}

}  // namespace
