// The account and item forms through the real program against the demo server: opened in a
// child window over their list page (from its buttons and its rows' right-click menu), typed
// into and saved, the child gone before the list updates its grid, the server's state file
// holding the result; cancelled, nothing is sent; refused, the child stays open with the reason.
#include <QTest>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "page/model/html_vcls.h"
#include "platform/work_surface.h"
#include "sheet/grid/excel.h"
#include "demo_fixture.h"

namespace {

constexpr int kMaterials = 28;  // 1403 原材料: no voucher or opening balance uses it
constexpr int kAccounts = 60, kDepartments = 37, kCustomers = 38;

class DemoChildFormsTest : public DemoVoucherTest {
 protected:
  // The demo signed in, the sample book entered and the chart of accounts open from the home
  // menu; its grid, or nullptr with the failure added.
  std::shared_ptr<TExcel> openChartSignedIn(std::unique_ptr<TForm1>& form) {
    if (!StartDemo()) {
      ADD_FAILURE() << "the demo server did not start";
      return nullptr;
    }
    form = OpenSignedIn();
    if (HasFatalFailure()) return nullptr;
    EnterSampleBook(*form);
    if (HasFatalFailure()) return nullptr;
    return openFrom(*form, "m_accounts", "accounts.html", "accounts");
  }
  // The live row of the scene with the title in the server's state file; null when none.
  nlohmann::json storedTitled(int scene, const std::string& title) {
    const nlohmann::json book = ReadDemoState(WorkspaceDir() + "demo/book.db");
    if (!book.is_object()) return nullptr;
    for (const auto& t : book["tables"])
      if (t[0] == scene && SampleBookTable(t))
        for (const auto& row : t[3])
          if (!row["deleted"] && fieldOf("|" + row["text"].get<std::string>(), "T") == title) return row;
    return nullptr;
  }
  int postsOf(int scene) {
    int n = 0;
    for (const std::string& line : DemoLines("post ")) {
      const nlohmann::json post = nlohmann::json::parse(line.substr(5), nullptr, false);
      if (post.is_object() && post["scene"] == scene) ++n;
    }
    return n;
  }

  std::shared_ptr<TExcel> openFrom(TForm1& form, const std::string& item, const std::string& page,
                                   const std::string& grid) {
    EXPECT_TRUE(WaitUntilDrawn(form, item, kDemoGreen));
    ClickElement(form, item);
    std::shared_ptr<TExcel> bound = WaitForPageGrid(page, grid);
    EXPECT_TRUE(WaitUntilDrawn(form, "backbtn", kDemoGreen)) << page << " was never drawn";
    EXPECT_TRUE(PumpUntil([] { return !CurPageData("count").empty() && CurPageData("count") != "0"; }, 30000))
        << page << " never showed its rows";
    return bound;
  }

  // True once the image shows text in the cell of the shown row whose field holds the text.
  static bool inked(TForm1& form, TExcel& grid, const std::string& dom, const std::string& field,
                    const std::string& text, int col) {
    return PumpUntil(
        [&] {
          const std::vector<int> rows = shownWith(grid, field, text);
          if (rows.empty()) return false;
          const int row = grid.getLayuiHeaderRowCount() + 1 + rows[0];
          return !DemoCellInk(form.workSurface()->surfaceImage(), DemoCellBox(grid, dom, row, col)).isEmpty();
        },
        10000);
  }

  // The child form over the list page, drawn and ready for typing.
  void waitForChild(TForm1& form, const std::string& page) {
    ASSERT_TRUE(PumpUntil([&] { return DemoCurPageName() == page; }, 20000))
        << "the child form never opened: " << DemoCurPageName() << " message=" << CurPageData("message");
    ASSERT_TRUE(WaitUntilDrawn(form, "b_save", kDemoGreen)) << page << " was never drawn";
    // The form is drawn before its script has read the row it is about.
    ASSERT_TRUE(PumpUntil([] { return CurPageData("loaded") == "1"; }, 20000)) << page << " never loaded";
  }
  void waitForList(const std::string& page) {
    ASSERT_TRUE(PumpUntil([&] { return DemoCurPageName() == page; }, 20000))
        << "the child form stayed open: " << DemoCurPageName() << " message=" << CurPageData("message");
  }
  // Save clicked on the child: it refuses with the reason and stays open; nothing is sent.
  void expectChildRefusal(TForm1& form, const std::string& page, int scene, const std::string& text) {
    const int posts = postsOf(scene);
    ClickElement(form, "b_save");
    EXPECT_TRUE(PumpUntil([&] { return CurPageData("message") == text; }, 20000))
        << "message=" << CurPageData("message") << " wanted " << text;
    // The element's text reaches the drawn page a frame or more after the script's message.
    EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("msg") == text; }, 10000)) << DemoTextOf("msg");
    PumpEvents(300);
    EXPECT_EQ(DemoCurPageName(), page);
    EXPECT_EQ(postsOf(scene), posts);
  }
};

TEST_F(DemoChildFormsTest, TheAccountFormSavesInAChildWindowAndTheChartThenShowsTheAccount) {
  std::unique_ptr<TForm1> form;
  std::shared_ptr<TExcel> grid = openChartSignedIn(form);
  ASSERT_NE(grid, nullptr);

  // Cancelled: the child closes and nothing is sent or listed.
  RowMenuItem(*form, *grid, "accounts", "code", "1403", 1);  // 新增下级
  if (HasFatalFailure()) return;
  waitForChild(*form, "account_form.html");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("f_about") == "上级科目：1403 原材料"; }, 10000)) << DemoTextOf("f_about");
  const int before = postsOf(kAccounts);
  CommitTyped(*form, "text", "钢材");
  GrabStep(*form, "child-form");
  ClickElement(*form, "b_cancel");
  waitForList("accounts.html");
  if (HasFatalFailure()) return;
  PumpEvents(500);
  EXPECT_EQ(postsOf(kAccounts), before);
  EXPECT_EQ(storedTitled(kAccounts, "钢材"), nullptr);
  EXPECT_TRUE(rowsWith(*grid, "code", "140301").empty());

  // Saved from the page's button: the child is gone, then the list shows the account.
  ASSERT_EQ(CurPageData("sel_id"), std::to_string(kMaterials));
  ClickElement(*form, "b_add");
  waitForChild(*form, "account_form.html");
  if (HasFatalFailure()) return;
  expectChildRefusal(*form, "account_form.html", kAccounts, "请输入科目名称");
  CommitTyped(*form, "text", "钢材");
  ClickElement(*form, "b_save");
  waitForList("accounts.html");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(PumpUntil([] { return CurPageData("added_code") == "140301"; }, 20000)) << CurPageData("added_code");
  EXPECT_TRUE(PumpUntil([&] { return !shownWith(*grid, "code", "140301").empty(); }, 10000)) << "not in the list";
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("note") == "已增加科目 140301 钢材"; }, 10000)) << DemoTextOf("note");
  ASSERT_TRUE(PumpUntil([&] { return storedTitled(kAccounts, "钢材") != nullptr; }, 20000)) << "not stored";
  const nlohmann::json added = storedTitled(kAccounts, "钢材");
  EXPECT_EQ(fieldOf("|" + added["text"].get<std::string>(), "C"), "140301");
  EXPECT_EQ(fieldOf("|" + added["text"].get<std::string>(), "P"), std::to_string(kMaterials));
  // The list page as it was before the child opened: its picked account still shown.
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("sel_label") == "1403 原材料"; }, 10000)) << DemoTextOf("sel_label");
  EXPECT_TRUE(inked(*form, *grid, "accounts", "code", "140301", 2)) << "the new row was never drawn";
  EXPECT_TRUE(WaitUntilDrawn(*form, "note", kDemoGreen, 10000)) << DemoTextOf("note");
  GrabStep(*form, "added");

  // A sibling's name is refused in the child, which stays open with the reason.
  RowMenuItem(*form, *grid, "accounts", "code", "1403", 1);
  if (HasFatalFailure()) return;
  waitForChild(*form, "account_form.html");
  if (HasFatalFailure()) return;
  CommitTyped(*form, "text", "钢材");
  expectChildRefusal(*form, "account_form.html", kAccounts, "同级下已有同名科目");
  GrabStep(*form, "refused");
  ClickElement(*form, "b_cancel");
  waitForList("accounts.html");
  if (HasFatalFailure()) return;

  // Renamed from the row's menu: the form comes filled with the old name.
  RowMenuItem(*form, *grid, "accounts", "code", "140301", 2);  // 修改
  if (HasFatalFailure()) return;
  waitForChild(*form, "account_form.html");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("text") == "钢材"; }, 10000)) << DemoInputValue("text");
  CommitTyped(*form, "text", "型钢");
  ClickElement(*form, "b_save");
  waitForList("accounts.html");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(PumpUntil([&] { return !shownWith(*grid, "title", "型钢").empty(); }, 10000)) << "the list kept the old name";
  EXPECT_TRUE(rowsWith(*grid, "title", "钢材").empty());
  EXPECT_TRUE(PumpUntil([&] { return storedTitled(kAccounts, "型钢") != nullptr; }, 20000)) << "not renamed on the server";
  EXPECT_EQ(storedTitled(kAccounts, "钢材"), nullptr);
}

// A row's menu acts on the account that was right-clicked, found by its record when an entry is
// chosen: the list may move under the open menu (a new account arrives, the list is filled
// again), and the right-clicked row may leave it, when nothing is opened for another account.
TEST_F(DemoChildFormsTest, ARowsMenuActsOnTheAccountRightClickedThoughTheListMovesUnderIt) {
  std::unique_ptr<TForm1> form;
  std::shared_ptr<TExcel> grid = openChartSignedIn(form);
  ASSERT_NE(grid, nullptr);

  struct TCase {
    const char* name;
    const char* clicked;  // the account right-clicked
    const char* leaves;   // the account taken out of the list while the menu is open
  };
  const TCase cases[] = {
      {"a row above the right-clicked one leaves the list", "1405", "1001"},
      {"the right-clicked row itself leaves the list", "1601", "1601"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(PumpUntil([&] { return !rowsWith(*grid, "code", c.clicked).empty(); }, 20000)) << c.clicked;
    const std::string title = grid->getLayuiFieldValueFromDataListRow(rowsWith(*grid, "code", c.clicked)[0], "title");
    const std::vector<int> leaving = rowsWith(*grid, "code", c.leaves);
    ASSERT_FALSE(leaving.empty()) << c.leaves;
    const int leavingId = std::stoi(grid->getLayuiFieldValueFromDataListRow(leaving[0], "id"));
    std::string region;
    OpenRowMenu(*form, *grid, "accounts", "code", c.clicked, 2, region);  // 修改
    if (HasFatalFailure()) return;
    // The list moves under the open menu as it does when rows arrive or it is filled again; an
    // arrival cannot be timed to land there, so the row is taken out of the grid's list itself.
    grid->LayuiTableDeleteRowById(leavingId, false);
    ASSERT_TRUE(rowsWith(*grid, "code", c.leaves).empty());
    ClickRegion(*form, region);
    if (std::string(c.clicked) != c.leaves) {
      waitForChild(*form, "account_form.html");
      if (HasFatalFailure()) return;
      const std::string about = "科目：" + std::string(c.clicked) + " " + title;
      EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("f_about") == about; }, 10000)) << DemoTextOf("f_about");
      EXPECT_EQ(DemoInputValue("text"), title);
      ClickElement(*form, "b_cancel");
      waitForList("accounts.html");
      if (HasFatalFailure()) return;
    } else {
      const std::string gone = "右键点中的科目已不在科目表中，请重新选择";
      EXPECT_TRUE(PumpUntil([&] { return CurPageData("message") == gone; }, 10000)) << CurPageData("message");
      PumpEvents(500);
      EXPECT_EQ(DemoCurPageName(), "accounts.html") << "a form opened for another account";
    }
    // The whole list again for the next case.
    grid->ReShowCurPage(false);
    ASSERT_TRUE(PumpUntil([&] { return !rowsWith(*grid, "code", c.leaves).empty(); }, 20000)) << c.leaves;
  }
}

TEST_F(DemoChildFormsTest, TheItemsRowsMenuOpensTheItemFormAndAsksBeforeADelete) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  auto form = OpenSignedIn();
  if (HasFatalFailure()) return;
  EnterSampleBook(*form);
  if (HasFatalFailure()) return;
  ASSERT_NE(openFrom(*form, "m_accounts", "accounts.html", "accounts"), nullptr);
  std::shared_ptr<TExcel> grid = openFrom(*form, "b_items", "items.html", "items");
  ASSERT_NE(grid, nullptr);

  // 新增 from a customer's menu: a customer with its code.
  RowMenuItem(*form, *grid, "items", "text", "杭州明远商贸", 1, 1);
  if (HasFatalFailure()) return;
  waitForChild(*form, "item_form.html");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("f_about") == "填写新客户的名称"; }, 10000)) << DemoTextOf("f_about");
  CommitTyped(*form, "f_name", "常州华联商贸");
  TypeInto(*form, "f_code", "C05");
  GrabStep(*form, "child-form");
  ClickElement(*form, "b_save");
  waitForList("items.html");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(PumpUntil([&] { return !shownWith(*grid, "text", "常州华联商贸").empty(); }, 10000)) << "not in the list";
  ASSERT_TRUE(PumpUntil([&] { return storedTitled(kCustomers, "常州华联商贸") != nullptr; }, 20000)) << "not stored";
  EXPECT_EQ(fieldOf("|" + storedTitled(kCustomers, "常州华联商贸")["text"].get<std::string>(), "user_code:"), "C05");

  // A taken name is refused in the child; cancelled, nothing is sent.
  RowMenuItem(*form, *grid, "items", "text", "常州华联商贸", 1, 1);
  if (HasFatalFailure()) return;
  waitForChild(*form, "item_form.html");
  if (HasFatalFailure()) return;
  CommitTyped(*form, "f_name", "杭州明远商贸");
  expectChildRefusal(*form, "item_form.html", kCustomers, "已有同名的客户：杭州明远商贸");
  const int beforeCancel = postsOf(kCustomers);
  CommitTyped(*form, "f_name", "无锡新港贸易");
  ClickElement(*form, "b_cancel");
  waitForList("items.html");
  if (HasFatalFailure()) return;
  PumpEvents(500);
  EXPECT_EQ(postsOf(kCustomers), beforeCancel);
  EXPECT_EQ(storedTitled(kCustomers, "无锡新港贸易"), nullptr);
  EXPECT_TRUE(rowsWith(*grid, "text", "无锡新港贸易").empty());

  // 修改: renamed in place and on the server, its code kept.
  const int added = storedTitled(kCustomers, "常州华联商贸")["id"];
  RowMenuItem(*form, *grid, "items", "text", "常州华联商贸", 2, 1);
  if (HasFatalFailure()) return;
  waitForChild(*form, "item_form.html");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("f_name") == "常州华联商贸"; }, 10000)) << DemoInputValue("f_name");
  CommitTyped(*form, "f_name", "常州华联超市");
  ClickElement(*form, "b_save");
  waitForList("items.html");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(PumpUntil([&] { return !shownWith(*grid, "text", "常州华联超市").empty(); }, 10000));
  ASSERT_TRUE(PumpUntil([&] { return storedTitled(kCustomers, "常州华联超市") != nullptr; }, 20000)) << "not renamed";
  EXPECT_EQ(storedTitled(kCustomers, "常州华联超市")["id"], added);
  EXPECT_EQ(fieldOf("|" + storedTitled(kCustomers, "常州华联超市")["text"].get<std::string>(), "user_code:"), "C05");

  // A person added from the department tab's own button: once the child is gone the tab looks as
  // it did, with its buttons for departments and persons.
  ClickElement(*form, "t_dept");
  ASSERT_TRUE(PumpUntil([&] { return !rowsWith(*grid, "text", "销售部").empty(); }, 20000)) << "no departments";
  RowMenuItem(*form, *grid, "items", "text", "销售部", 2, 1);  // 修改 picks the row; cancelled
  if (HasFatalFailure()) return;
  waitForChild(*form, "item_form.html");
  if (HasFatalFailure()) return;
  ClickElement(*form, "b_cancel");
  waitForList("items.html");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_add_person", kDemoGreen, 10000)) << DemoDisplayOf("b_add_person");
  ClickElement(*form, "b_add_person");
  waitForChild(*form, "item_form.html");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("f_about") == "属于：销售部"; }, 10000)) << DemoTextOf("f_about");
  CommitTyped(*form, "f_name", "张三");
  ClickElement(*form, "b_save");
  waitForList("items.html");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PumpUntil([&] { return storedTitled(kDepartments, "张三") != nullptr; }, 20000)) << "the person was not stored";
  EXPECT_EQ(fieldOf("|" + storedTitled(kDepartments, "张三")["text"].get<std::string>(), "type:"), "2");
  EXPECT_TRUE(PumpUntil(
      [&] {
        const std::vector<int> shown = shownWith(*grid, "text", "张三");
        return !shown.empty() && grid->getLayuiFieldValueFromShowListRow(shown[0], "up", "") == "销售部";
      },
      10000))
      << "the person is not listed under the sales department";
  EXPECT_TRUE(PumpUntil([] { return DemoDisplayOf("b_add_person") == "block" && DemoTextOf("b_add") == "新增部门"; }, 10000))
      << DemoDisplayOf("b_add_person") << " " << DemoTextOf("b_add");
  EXPECT_TRUE(WaitUntilDrawn(*form, "t_dept", kDemoGreen, 10000)) << "the department tab is not shown as chosen";
  EXPECT_TRUE(WaitUntilDrawn(*form, "b_add_person", kDemoGreen, 10000));
  EXPECT_TRUE(WaitUntilDrawn(*form, "note", kDemoGreen, 10000)) << DemoTextOf("note");
  GrabStep(*form, "person");
  ClickElement(*form, "t_custom");
  ASSERT_TRUE(PumpUntil([&] { return !rowsWith(*grid, "text", "常州华联超市").empty(); }, 20000));

  // 删除 asks first: declined, it stays; accepted, it is gone from the list and the server.
  const int posts = postsOf(kCustomers);
  RowMenuItem(*form, *grid, "items", "text", "常州华联超市", 3, 1);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("ask_box") == "block"; }, 10000)) << CurPageData("message");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("ask_text") == "删除 常州华联超市？删除后不能恢复。"; }, 10000))
      << DemoTextOf("ask_text");
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_ask_no", kDemoGreen, 10000));
  GrabStep(*form, "asked");
  ClickElement(*form, "b_ask_no");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("ask_box") == "none"; }, 10000));
  PumpEvents(500);
  EXPECT_EQ(postsOf(kCustomers), posts);
  EXPECT_FALSE(rowsWith(*grid, "text", "常州华联超市").empty());
  RowMenuItem(*form, *grid, "items", "text", "常州华联超市", 3, 1);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("ask_box") == "block"; }, 10000));
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_ask_yes", qRgb(0xC6, 0x28, 0x28), 10000));
  ClickElement(*form, "b_ask_yes");
  EXPECT_TRUE(PumpUntil([&] { return rowsWith(*grid, "text", "常州华联超市").empty(); }, 10000)) << CurPageData("message");
  EXPECT_TRUE(PumpUntil([&] { return storedTitled(kCustomers, "常州华联超市") == nullptr; }, 20000))
      << "not deleted on the server";
}

// The voucher page offers its choice for the first refused post waiting in the queue. A refusal of
// an account's save while a refused voucher waits must not be given up in the voucher's place: the
// form hands it to the voucher page, where both are chosen in turn.
TEST_F(DemoChildFormsTest, AnAccountRefusedWhileARefusedVoucherWaitsLeavesBothToTheUsersChoice) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  DemoCommand("acks refuse 服务器维护中");
  ASSERT_FALSE(HasFatalFailure());
  EnterTwoLines(*form, "WAIT-ACC", "1001", "6001", "10.00", 1000);
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("saved") == "0"; }, 30000)) << CurPageData("save_msg");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("sync_box") == "block"; }, 30000)) << "the voucher was not refused";
  ClickElement(*form, "b_back");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000)) << DemoCurPageName();

  std::shared_ptr<TExcel> grid = openFrom(*form, "m_accounts", "accounts.html", "accounts");
  ASSERT_NE(grid, nullptr);
  RowMenuItem(*form, *grid, "accounts", "code", "1403", 1);  // 新增下级
  if (HasFatalFailure()) return;
  waitForChild(*form, "account_form.html");
  if (HasFatalFailure()) return;
  CommitTyped(*form, "text", "钢材");
  ClickElement(*form, "b_save");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("msg").find("凭证录入里有被拒绝的数据等待选择") != std::string::npos; }, 60000))
      << DemoTextOf("msg") << " on " << DemoCurPageName() << "; account posts " << postsOf(kAccounts)
      << "; last server line: " << DemoLog().back();
  GrabStep(*form, "account-refused");
  // The refusal may come after the form closed on its local save: the chart then says it.
  if (DemoCurPageName() == "account_form.html") ClickElement(*form, "b_cancel");
  waitForList("accounts.html");
  if (HasFatalFailure()) return;
  grid.reset();
  DemoCommand("acks on");
  ASSERT_FALSE(HasFatalFailure());

  // The voucher is still the first choice: retried, it is stored; then the account's refusal.
  OpenFromHome(*form, "m_voucher", [] { return DemoCurPageName() == "document.html" && CurPageData("loaded") == "1"; });
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_sync_abandon", qRgb(0xC6, 0x28, 0x28), 20000))
      << "no choice on the voucher page: " << DemoDisplayOf("sync_box");
  EXPECT_EQ(CurPageData("sync_blocked"), "2");
  ClickElement(*form, "b_sync_retry");
  EXPECT_TRUE(PumpUntil([&] { return StoredVoucherRows("WAIT-ACC").size() == 1; }, 30000))
      << "the voucher was given up in the account's place";
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("sync_text") == "还有被拒绝的数据等待处理"; }, 10000)) << DemoTextOf("sync_text");
  ClickElement(*form, "b_sync_abandon");
  EXPECT_TRUE(PumpUntil([] { return DemoDisplayOf("sync_box") == "none"; }, 10000)) << DemoDisplayOf("sync_box");
  PumpEvents(2000);
  EXPECT_EQ(storedTitled(kAccounts, "钢材"), nullptr);
  EXPECT_EQ(StoredVoucherRows("WAIT-ACC").size(), 1u);
  form.reset();
}

}  // namespace
