// The chart of accounts and the auxiliary items through the real program against the demo
// server: accounts and items added and renamed in their forms' child windows, stopped and
// deleted on their drawn list pages, the list changing in place, the server's state file holding
// the result, the voucher page offering what was added; and the refusals (a sibling's name, an
// account or item in use) shown on the page with nothing stored.
#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>

#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "platform/work_surface.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"
#include "demo_fixture.h"

namespace {

constexpr int kMaterials = 28;    // 1403 原材料: no voucher or opening balance uses it
constexpr int kCash = 21;         // 1001 库存现金: vouchers and an opening balance use it
constexpr int kReceivables = 27;  // 1122 应收账款: its lines name a customer

class DemoAccountsTest : public DemoVoucherTest {
 protected:
  // The page's own box asks before a delete; the test answers it as the user does.
  static void confirmDelete(TForm1& form, bool yes = true) {
    ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("ask_box") == "block"; }, 10000)) << "no confirmation was asked";
    ASSERT_TRUE(yes ? WaitUntilDrawn(form, "b_ask_yes", qRgb(0xC6, 0x28, 0x28), 10000)
                    : WaitUntilDrawn(form, "b_ask_no", kDemoGreen, 10000));
    ClickElement(form, yes ? "b_ask_yes" : "b_ask_no");
    ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("ask_box") == "none"; }, 10000));
  }

  nlohmann::json state() {
    return ReadDemoState(WorkspaceDir() + "demo/book.db");
  }

  // The state file's rows of a scene whose text holds the piece ("" for all), live or deleted.
  std::vector<nlohmann::json> storedRows(int scene, const std::string& piece) {
    std::vector<nlohmann::json> out;
    const nlohmann::json book = state();
    if (!book.is_object()) return out;
    for (const auto& t : book["tables"])
      if (t[0] == scene && SampleBookTable(t))
        for (const auto& row : t[3])
          if (row["text"].get<std::string>().find(piece) != std::string::npos) out.push_back(row);
    return out;
  }
  // The live row of the scene with the title, as the server stored it; null when none.
  nlohmann::json storedTitled(int scene, const std::string& title) {
    for (const nlohmann::json& row : storedRows(scene, "T" + title))
      if (!row["deleted"] && fieldOf("|" + row["text"].get<std::string>(), "T") == title) return row;
    return nullptr;
  }
  // A field of that row's text; "" while there is no such row.
  std::string storedField(int scene, const std::string& title, const std::string& key) {
    const nlohmann::json row = storedTitled(scene, title);
    return row.is_null() ? std::string() : fieldOf("|" + row["text"].get<std::string>(), key);
  }
  int postsOf(int scene) {
    int n = 0;
    for (const std::string& line : DemoLines("post ")) {
      const nlohmann::json post = nlohmann::json::parse(line.substr(5), nullptr, false);
      if (post.is_object() && post["scene"] == scene) ++n;
    }
    return n;
  }

  // From a menu button to a page whose grid is bound and whose rows arrived.
  std::shared_ptr<TExcel> openFrom(TForm1& form, const std::string& item, const std::string& page,
                                       const std::string& grid) {
    ClickElement(form, item);
    std::shared_ptr<TExcel> bound = WaitForPageGrid(page, grid);
    EXPECT_TRUE(WaitUntilDrawn(form, "backbtn", kDemoGreen)) << page << " was never drawn";
    EXPECT_TRUE(PumpUntil([] { return !CurPageData("count").empty() && CurPageData("count") != "0"; }, 30000))
        << page << " never showed its rows";
    return bound;
  }

  // A click on the shown row whose field holds the text, in its given column.
  void clickRow(TForm1& form, TExcel& grid, const std::string& field, const std::string& text, int col) {
    std::vector<int> shown;
    ASSERT_TRUE(PumpUntil(
        [&] {
          shown = shownWith(grid, field, text);
          return !shown.empty();
        },
        20000))
        << text << " is not shown";
    const int row = grid.getLayuiHeaderRowCount() + shown[0] + 1;
    const std::string cell = grid.excelDomID() + "_excel_cell_" + std::to_string(row) + "_" + std::to_string(col);
    ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(cell).ID.empty(); }, 20000)) << cell;
    ClickRegion(form, cell);
  }

  // True once the grid has drawn a cell for the shown row whose field holds the text.
  static bool rowDrawn(TExcel& grid, const std::string& field, const std::string& text) {
    return PumpUntil(
        [&] {
          const std::vector<int> shown = shownWith(grid, field, text);
          if (shown.empty()) return false;
          const int row = grid.getLayuiHeaderRowCount() + shown[0] + 1;
          return grid.getCellValue(row, 1) == text || grid.getCellValue(row, 2) == text;
        },
        10000);
  }

  // The row picked on the page, waited for by the page's own record of it.
  void pickRow(TForm1& form, TExcel& grid, const std::string& field, const std::string& text, int col, int id) {
    for (int click = 0; click < 3 && CurPageData("sel_id") != std::to_string(id); ++click) {
      clickRow(form, grid, field, text, col);
      if (HasFatalFailure()) return;
      PumpUntil([&] { return CurPageData("sel_id") == std::to_string(id); }, 5000);
    }
    ASSERT_EQ(CurPageData("sel_id"), std::to_string(id)) << "the row " << text << " was never picked";
  }

  // The list page's button opens its form in a child window: the name (and code) typed there and
  // saved, the child closes and the list page is current again.
  void saveInForm(TForm1& form, const std::string& button, const std::string& name, const char* code = nullptr) {
    const std::string list = DemoCurPageName();
    ClickElement(form, button);
    const std::string child = list == "items.html" ? "item_form.html" : "account_form.html";
    ASSERT_TRUE(PumpUntil([&] { return DemoCurPageName() == child; }, 20000))
        << button << " opened no form: " << DemoCurPageName() << " message=" << CurPageData("message");
    ASSERT_TRUE(WaitUntilDrawn(form, "b_save", kDemoGreen));
    const std::string box = child == "item_form.html" ? "f_name" : "text";
    // The form fills its box for a rename once loaded; the typing comes after that.
    ASSERT_TRUE(PumpUntil([] { return CurPageData("loaded") == "1"; }, 20000));
    PumpUntil([&] { return CurPageData("mode") == "add" || !DemoInputValue(box).empty(); }, 10000);
    CommitTyped(form, box, name);
    if (code) TypeInto(form, "f_code", code);
    ClickElement(form, "b_save");
    ASSERT_TRUE(PumpUntil([&] { return DemoCurPageName() == list; }, 20000))
        << "the form stayed open: " << CurPageData("message");
  }
  // The form refuses the name with the text and stays open; it is then cancelled.
  void refusedInForm(TForm1& form, const std::string& button, const std::string& name, const std::string& text) {
    const std::string list = DemoCurPageName();
    ClickElement(form, button);
    ASSERT_TRUE(PumpUntil([&] { return DemoCurPageName() != list; }, 20000)) << button << " opened no form";
    ASSERT_TRUE(WaitUntilDrawn(form, "b_save", kDemoGreen));
    ASSERT_TRUE(PumpUntil([] { return CurPageData("loaded") == "1"; }, 20000));
    CommitTyped(form, DemoCurPageName() == "item_form.html" ? "f_name" : "text", name);
    ClickElement(form, "b_save");
    EXPECT_TRUE(PumpUntil([&] { return CurPageData("message") == text; }, 20000))
        << "message=" << CurPageData("message") << " wanted " << text;
    ClickElement(form, "b_cancel");
    ASSERT_TRUE(PumpUntil([&] { return DemoCurPageName() == list; }, 20000));
  }

  // A button clicked; waits until the page's message is the text.
  void expectRefusal(TForm1& form, const std::string& button, const std::string& text) {
    ClickElement(form, button);
    EXPECT_TRUE(PumpUntil([&] { return CurPageData("message") == text; }, 20000))
        << "message=" << CurPageData("message") << " wanted " << text;
  }
};

TEST_F(DemoAccountsTest, ASubAccountIsAddedRenamedStoppedAndDeletedAndOfferedOnTheVoucherPage) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  auto form = OpenSignedIn();
  if (HasFatalFailure()) return;
  EnterSampleBook(*form);
  if (HasFatalFailure()) return;
  std::shared_ptr<TExcel> grid = openFrom(*form, "m_accounts", "accounts.html", "accounts");
  ASSERT_NE(grid, nullptr);
  GrabStep(*form, "accounts");

  // Under 1403: the code proposed from the parent under the book's rule "42".
  pickRow(*form, *grid, "code", "1403", 2, kMaterials);
  if (HasFatalFailure()) return;
  saveInForm(*form, "b_add", "钢材");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PumpUntil([] { return CurPageData("added_code") == "140301"; }, 20000))
      << "added=" << CurPageData("added_code") << " message=" << CurPageData("message");
  EXPECT_TRUE(PumpUntil([&] { return !rowsWith(*grid, "code", "140301").empty(); }, 10000)) << "not in the grid";
  ASSERT_TRUE(PumpUntil([&] { return storedTitled(60, "钢材") != nullptr; }, 20000)) << "not stored";
  const nlohmann::json added = storedTitled(60, "钢材");
  const std::string addedText = added["text"];
  const int addedId = added["id"];
  EXPECT_EQ(fieldOf("|" + addedText, "C"), "140301") << addedText;
  EXPECT_EQ(fieldOf("|" + addedText, "P"), std::to_string(kMaterials)) << addedText;
  // What the parent keeps of quantities and its direction comes along.
  EXPECT_EQ(fieldOf("|" + addedText, "fx:"), "1") << addedText;
  EXPECT_EQ(fieldOf("|" + addedText, "np:"), "1") << addedText;
  GrabStep(*form, "added");

  // The same name under the same parent is refused on the page; nothing is sent.
  const int accountPosts = postsOf(60);
  refusedInForm(*form, "b_add", "钢材", "同级下已有同名科目");
  if (HasFatalFailure()) return;
  EXPECT_EQ(postsOf(60), accountPosts);

  // Renamed, then stopped: in place in the list and on the server.
  pickRow(*form, *grid, "code", "140301", 2, addedId);
  if (HasFatalFailure()) return;
  saveInForm(*form, "b_rename", "型钢");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(PumpUntil([&] { return storedTitled(60, "型钢") != nullptr; }, 20000)) << CurPageData("message");
  EXPECT_TRUE(PumpUntil([&] { return !shownWith(*grid, "title", "型钢").empty(); }, 10000)) << "the list kept the old name";
  EXPECT_TRUE(rowsWith(*grid, "title", "钢材").empty());
  ClickElement(*form, "b_stop");
  EXPECT_TRUE(PumpUntil([&] { return storedField(60, "型钢", "S") == "1"; }, 20000))
      << CurPageData("message");
  EXPECT_TRUE(PumpUntil([&] { return !shownWith(*grid, "state", "已停用").empty(); }, 10000)) << "not shown stopped";
  const nlohmann::json stopped = storedTitled(60, "型钢");
  ASSERT_FALSE(stopped.is_null());
  EXPECT_EQ(fieldOf("|" + stopped["text"].get<std::string>(), "C"), "140301") << "an edit lost the code";
  GrabStep(*form, "stopped");

  // Asked first: declined, the account stays on the list and on the server, nothing is sent.
  const int beforeDelete = postsOf(60);
  ClickElement(*form, "b_delete");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("ask_text").find("140301") != std::string::npos; }, 10000))
      << DemoTextOf("ask_text");
  EXPECT_TRUE(WaitUntilDrawn(*form, "b_ask_no", kDemoGreen, 10000));
  GrabStep(*form, "asked");
  confirmDelete(*form, false);
  PumpEvents(500);
  EXPECT_EQ(postsOf(60), beforeDelete);
  EXPECT_FALSE(rowsWith(*grid, "code", "140301").empty());
  EXPECT_NE(storedTitled(60, "型钢"), nullptr);
  EXPECT_EQ(DemoTextOf("note"), "已取消删除");

  // Deleted: gone from the list and from the server's book.
  ClickElement(*form, "b_delete");
  confirmDelete(*form);
  EXPECT_TRUE(PumpUntil([&] { return rowsWith(*grid, "code", "140301").empty(); }, 10000)) << CurPageData("message");
  EXPECT_TRUE(PumpUntil([&] { return storedTitled(60, "型钢") == nullptr; }, 20000)) << "not deleted on the server";

  // An account with vouchers and an opening balance is kept, and says why; nothing is sent. The
  // client judges by what it holds: the book's opening balances and vouchers, cached on entry.
  TCashData* engine = g_cashData.load();
  ASSERT_TRUE(PumpUntil(
      [&] {
        return engine->getCashIndexExByID(cs_ac_beginbalance, 401, true).d.base.id == 401 &&
               engine->getCashIndexExByID(cs_ac_document_main, 1001, true).d.base.id == 1001;
      },
      30000))
      << "the book's opening balances and vouchers never arrived";
  const int before = postsOf(60);
  pickRow(*form, *grid, "code", "1001", 2, kCash);
  if (HasFatalFailure()) return;
  ClickElement(*form, "b_delete");
  confirmDelete(*form);
  EXPECT_TRUE(PumpUntil([] { return CurPageData("denied") == "1"; }, 20000)) << CurPageData("message");
  EXPECT_EQ(CurPageData("message"), "科目1001有期初余额、已有凭证分录，不能删除");
  // Nor does it get a sub-account, which would leave its entries on a heading.
  expectRefusal(*form, "b_add", "上级科目已有凭证分录，不能增加下级科目");
  PumpEvents(500);
  EXPECT_EQ(postsOf(60), before);
  EXPECT_FALSE(rowsWith(*grid, "code", "1001").empty());
  GrabStep(*form, "refused");

  // A book's account stopped keeps what it asks of a voucher line (the customer), and starts again.
  pickRow(*form, *grid, "code", "1122", 2, kReceivables);
  if (HasFatalFailure()) return;
  // A stop keeps the account's own name.
  ClickElement(*form, "b_stop");
  ASSERT_TRUE(PumpUntil([&] { return storedField(60, "应收账款", "S") == "1"; }, 20000))
      << CurPageData("message");
  const std::string receivables = storedTitled(60, "应收账款")["text"];
  EXPECT_TRUE(fieldOf("|" + receivables, "au:") == "1" || fieldOf("|" + receivables, "account_customer:") == "1")
      << receivables;
  EXPECT_EQ(fieldOf("|" + receivables, "C"), "1122") << receivables;
  pickRow(*form, *grid, "code", "1122", 2, kReceivables);
  if (HasFatalFailure()) return;
  ClickElement(*form, "b_stop");
  EXPECT_TRUE(PumpUntil([&] { return storedField(60, "应收账款", "S").empty() && storedField(60, "应收账款", "C") == "1122"; },
                        20000))
      << CurPageData("message");

  // Two new accounts ticked and deleted at once.
  pickRow(*form, *grid, "code", "1403", 2, kMaterials);
  if (HasFatalFailure()) return;
  for (const char* name : {"角钢", "圆钢"}) {
    const std::string wanted = std::string(name) == "角钢" ? "140301" : "140302";
    saveInForm(*form, "b_add", name);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PumpUntil([&] { return CurPageData("added_code") == wanted; }, 20000)) << CurPageData("message");
    ASSERT_TRUE(PumpUntil([&] { return storedTitled(60, name) != nullptr; }, 20000));
  }
  for (const char* code : {"140301", "140302"}) {
    std::vector<int> shown;
    ASSERT_TRUE(PumpUntil([&] { return !(shown = shownWith(*grid, "code", code)).empty(); }, 10000)) << code;
    const std::string box = "accounts_cell_checkbox_" + std::to_string(grid->getLayuiHeaderRowCount() + shown[0] + 1) + "_1";
    ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(box).ID.empty(); }, 10000)) << box;
    ClickRegion(*form, box);
    ASSERT_TRUE(PumpUntil([&] { return grid->getLayuiFieldValueFromShowListRow(shown[0], "check", "") == "1"; }, 10000))
        << code << " was not ticked";
  }
  GrabStep(*form, "ticked");
  const int beforeTicked = postsOf(60);
  ClickElement(*form, "b_delete_checked");
  confirmDelete(*form, false);
  PumpEvents(500);
  EXPECT_EQ(postsOf(60), beforeTicked);
  EXPECT_NE(storedTitled(60, "角钢"), nullptr);
  EXPECT_FALSE(rowsWith(*grid, "code", "140302").empty());
  ClickElement(*form, "b_delete_checked");
  confirmDelete(*form);
  EXPECT_TRUE(PumpUntil([&] { return rowsWith(*grid, "code", "140301").empty() && rowsWith(*grid, "code", "140302").empty(); },
                        20000))
      << CurPageData("message");
  EXPECT_TRUE(PumpUntil([&] { return storedTitled(60, "角钢") == nullptr && storedTitled(60, "圆钢") == nullptr; }, 20000))
      << "the ticked accounts stayed on the server";
  EXPECT_FALSE(rowsWith(*grid, "code", "1403").empty()) << "the parent went with them";

  // One more, offered at once by the voucher page's account picker.
  pickRow(*form, *grid, "code", "1403", 2, kMaterials);
  if (HasFatalFailure()) return;
  saveInForm(*form, "b_add", "焊材");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PumpUntil([&] { return storedTitled(60, "焊材") != nullptr; }, 20000)) << CurPageData("message");
  const int weldId = storedTitled(60, "焊材")["id"];
  ClickElement(*form, "backbtn");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000));
  ASSERT_TRUE(WaitUntilDrawn(*form, "m_voucher", kDemoGreen));
  OpenVoucherPage(*form);
  if (HasFatalFailure()) return;
  // The code typed into line 1's account cell: the grid's account picker highlights it.
  std::shared_ptr<TExcel> lines = ExcelManager()->getExcel("", "document_table");
  ASSERT_NE(lines, nullptr);
  int header = 0;
  ASSERT_TRUE(PumpUntil([&] { return (header = lines->getLayuiHeaderRowCount()) > 0; }, 20000));
  const int codeCol = lines->getLayuiColByFieldName("d_code");
  const std::string cell = "document_table_excel_cell_" + std::to_string(header + 1) + "_" + std::to_string(codeCol);
  ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(cell).ID.empty(); }, 20000)) << cell;
  bool editing = false;
  for (int click = 0; click < 3 && !editing; ++click) {
    ClickRegion(*form, cell);
    editing = PumpUntil([&] { return pageOverlayIsShowing() && pageOverlayIsEditingExcelCell(header + 1, codeCol); }, 4000);
  }
  ASSERT_TRUE(editing) << "the account cell never took the keyboard";
  PumpEvents(300);
  QTest::keyClicks(QApplication::focusWidget(), "140301");
  EXPECT_TRUE(PumpUntil(
      [&] {
        std::string vcl, text;
        int32_t id = 0;
        const auto& highlight = g_pageModelHooks.picker.getShowIndexValue;
        return pagePickerShowing(vcl) && highlight && highlight(id, text) && id == weldId;
      },
      10000))
      << "the voucher page's account picker never offered the new account";
  GrabStep(*form, "voucher-picker");
}

TEST_F(DemoAccountsTest, CustomersAndPersonsAreKeptOnTheirListAndAUsedCustomerStays) {
  constexpr int kUsedCustomer = 201;  // 杭州明远商贸: the book's sales name it
  constexpr int kSalesDept = 102;     // 销售部
  constexpr int kProjectGroup = 51;   // 项目, the group of the book's projects
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  auto form = OpenSignedIn();
  if (HasFatalFailure()) return;
  EnterSampleBook(*form);
  if (HasFatalFailure()) return;
  // The items are reached from the chart of accounts.
  ASSERT_NE(openFrom(*form, "m_accounts", "accounts.html", "accounts"), nullptr);
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_items", kDemoGreen));
  std::shared_ptr<TExcel> grid = openFrom(*form, "b_items", "items.html", "items");
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !rowsWith(*grid, "text", "杭州明远商贸").empty(); }, 20000));
  GrabStep(*form, "customers");

  // A new customer, then one whose name is taken: refused on the page, nothing sent.
  saveInForm(*form, "b_add", "常州华联商贸", "C05");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PumpUntil([&] { return storedTitled(38, "常州华联商贸") != nullptr; }, 20000)) << CurPageData("message");
  EXPECT_TRUE(PumpUntil([&] { return !rowsWith(*grid, "text", "常州华联商贸").empty(); }, 10000)) << "not in the list";
  EXPECT_EQ(storedField(38, "常州华联商贸", "user_code:"), "C05");
  const int customerPosts = postsOf(38);
  refusedInForm(*form, "b_add", "杭州明远商贸", "已有同名的客户：杭州明远商贸");
  if (HasFatalFailure()) return;
  EXPECT_EQ(postsOf(38), customerPosts);

  // Renamed in place and on the server.
  const int added = storedTitled(38, "常州华联商贸")["id"];
  pickRow(*form, *grid, "text", "常州华联商贸", 1, added);
  if (HasFatalFailure()) return;
  saveInForm(*form, "b_rename", "常州华联超市");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(PumpUntil([&] { return storedTitled(38, "常州华联超市") != nullptr; }, 20000)) << CurPageData("message");
  EXPECT_TRUE(PumpUntil([&] { return !shownWith(*grid, "text", "常州华联超市").empty(); }, 10000));
  EXPECT_TRUE(rowsWith(*grid, "text", "常州华联商贸").empty());

  // A customer of the book renamed keeps its code.
  pickRow(*form, *grid, "text", "宁波海川电子", 1, 202);
  if (HasFatalFailure()) return;
  saveInForm(*form, "b_rename", "宁波海川科技");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PumpUntil([&] { return storedTitled(38, "宁波海川科技") != nullptr; }, 20000)) << CurPageData("message");
  const std::string renamed = storedTitled(38, "宁波海川科技")["text"];
  EXPECT_TRUE(fieldOf("|" + renamed, "U") == "C02" || fieldOf("|" + renamed, "user_code:") == "C02") << renamed;

  // A customer the vouchers name: the server refuses, the page says so and the row comes back.
  pickRow(*form, *grid, "text", "杭州明远商贸", 1, kUsedCustomer);
  if (HasFatalFailure()) return;
  ClickElement(*form, "b_delete");
  confirmDelete(*form);
  ASSERT_TRUE(PumpUntil([] { return CurPageData("refused") == "1"; }, 20000)) << CurPageData("message");
  EXPECT_EQ(CurPageData("message"), "服务器没有保存：客户已被凭证使用，不能删除");
  EXPECT_TRUE(PumpUntil([&] { return !rowsWith(*grid, "text", "杭州明远商贸").empty(); }, 20000))
      << "the refused customer never came back to the list: back=" << CurPageData("back") << " flag="
      << g_cashData.load()->getCashIndexExByID(cs_conf_custom, kUsedCustomer, true).d.base.flag << " fetches=" << [&] {
           std::string all;
           for (const std::string& line : DemoLines("call ")) if (line.find("getSourceData") != std::string::npos) all += line + "\n";
           return all;
         }();
  EXPECT_NE(storedTitled(38, "杭州明远商贸"), nullptr);
  EXPECT_TRUE(rowDrawn(*grid, "text", "杭州明远商贸"));
  GrabStep(*form, "refused");

  // The unused one is deleted once the user agrees; declined, it stays.
  pickRow(*form, *grid, "text", "常州华联超市", 1, added);
  if (HasFatalFailure()) return;
  ClickElement(*form, "b_delete");
  confirmDelete(*form, false);
  PumpEvents(500);
  EXPECT_FALSE(rowsWith(*grid, "text", "常州华联超市").empty());
  EXPECT_NE(storedTitled(38, "常州华联超市"), nullptr);
  ClickElement(*form, "b_delete");
  confirmDelete(*form);
  EXPECT_TRUE(PumpUntil([&] { return rowsWith(*grid, "text", "常州华联超市").empty(); }, 10000)) << CurPageData("message");
  EXPECT_TRUE(PumpUntil([&] { return storedTitled(38, "常州华联超市") == nullptr; }, 20000)) << "not deleted on the server";

  // A person under the sales department.
  ClickElement(*form, "t_dept");
  ASSERT_TRUE(PumpUntil([&] { return !rowsWith(*grid, "text", "销售部").empty(); }, 20000)) << "the departments never showed";
  pickRow(*form, *grid, "text", "销售部", 1, kSalesDept);
  if (HasFatalFailure()) return;
  saveInForm(*form, "b_add_person", "张三");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PumpUntil([&] { return storedTitled(37, "张三") != nullptr; }, 20000)) << CurPageData("message");
  const std::string person = storedTitled(37, "张三")["text"];
  EXPECT_EQ(fieldOf("|" + person, "P"), std::to_string(kSalesDept)) << person;
  EXPECT_EQ(fieldOf("|" + person, "type:"), "2") << person;
  EXPECT_TRUE(PumpUntil(
      [&] {
        const std::vector<int> shown = shownWith(*grid, "text", "张三");
        return !shown.empty() && grid->getLayuiFieldValueFromShowListRow(shown[0], "kind", "") == "职员" &&
               grid->getLayuiFieldValueFromShowListRow(shown[0], "up", "") == "销售部";
      },
      10000))
      << "the person is not listed as the sales department's";
  EXPECT_TRUE(rowDrawn(*grid, "text", "张三"));
  GrabStep(*form, "person");

  // A project under the book's project group.
  ClickElement(*form, "t_project");
  ASSERT_TRUE(PumpUntil([&] { return !rowsWith(*grid, "text", "新品推广").empty(); }, 20000)) << "the projects never showed";
  pickRow(*form, *grid, "text", "项目", 1, kProjectGroup);
  if (HasFatalFailure()) return;
  saveInForm(*form, "b_add", "仓库改造");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PumpUntil([&] { return storedTitled(35, "仓库改造") != nullptr; }, 20000)) << CurPageData("message");
  EXPECT_EQ(fieldOf("|" + storedTitled(35, "仓库改造")["text"].get<std::string>(), "P"), std::to_string(kProjectGroup));

  // A new customer is offered at once by the voucher page's customer box.
  ClickElement(*form, "t_custom");
  ASSERT_TRUE(PumpUntil([&] { return !rowsWith(*grid, "text", "宁波海川科技").empty(); }, 20000));
  saveInForm(*form, "b_add", "无锡新港贸易");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PumpUntil([&] { return storedTitled(38, "无锡新港贸易") != nullptr; }, 20000)) << CurPageData("message");
  const int customer = storedTitled(38, "无锡新港贸易")["id"];
  // 返回 leads back to the chart of accounts the list was opened from, and its own to home.
  ClickElement(*form, "backbtn");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "accounts.html"; }, 20000)) << DemoCurPageName();
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_items", kDemoGreen)) << "the chart of accounts was never drawn";
  ClickElement(*form, "backbtn");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000));
  ASSERT_TRUE(WaitUntilDrawn(*form, "m_voucher", kDemoGreen));
  OpenVoucherPage(*form);
  if (HasFatalFailure()) return;
  TypeInto(*form, "l_memo", "ITEM-NEW");
  TypeInto(*form, "l_code", "1122");
  TypeInto(*form, "l_debit", "100");
  ClickElement(*form, "b_line");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("d_coustomer") == "block"; }, 20000)) << DemoDisplayOf("d_coustomer");
  ASSERT_TRUE(WaitUntilDrawn(*form, "d_coustomer", qRgb(0xC8, 0xCF, 0xCA))) << "the customer box was never drawn";
  const std::string item = "d_coustomer_inputlistitem_" + std::to_string(customer);
  bool listed = false;
  for (int click = 0; click < 3 && !listed; ++click) {
    ClickElement(*form, "d_coustomer");
    listed = PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(item).ID.empty(); }, 8000);
  }
  EXPECT_TRUE(listed) << "the customer box never offered the new customer";
  GrabStep(*form, "voucher-customers");
}

}  // namespace
