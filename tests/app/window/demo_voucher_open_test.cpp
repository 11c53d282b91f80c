// Vouchers opened from the voucher list and from a subledger, the voucher word of a new voucher,
// and an entry line of the project group, walked against the demo server as a user walks them.
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "platform/work_surface.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"
#include "voucher/document_thread.h"
#include "demo_fixture.h"

namespace {

constexpr const char* kClosedMonthRefusal = "非当前账套工作期间的凭证，不能编辑";
constexpr int kProjectGroup = 51;

// A stored voucher of the server's state file, as far as these roads read it.
struct TStoredVoucher {
  int id = 0, word = 0, month = 0, number = 0;
  std::string text;
};

// The word, month and number of a stored text in either body form.
TStoredVoucher readVoucher(int id, const std::string& text) {
  TStoredVoucher v{id, 0, 0, 0, text};
  const auto num = [](const std::string& s) { return s.empty() ? 0 : std::atoi(s.c_str()); };
  if (const size_t body = text.find("~1|"); body != std::string::npos) {
    const std::string head = text.substr(body, text.find("|>", body) - body);
    v.word = num(fieldOf(head, "@"));
    v.month = num(fieldOf(head, "M"));
    v.number = num(fieldOf(head, "*"));
  } else {
    v.word = num(fieldOf(text, "hc:"));
    v.month = num(fieldOf(text, "hb:"));
    v.number = num(fieldOf(text, "hd:"));
  }
  return v;
}

// A text of the page's data as the page holds it (the data keeps texts quoted).
std::string pageText(const std::string& name) {
  std::string v = CurPageData(name);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

class DemoVoucherOpenTest : public DemoVoucherTest {
 protected:
  TDocumentTHread& worker() { return *g_documentThread.load(); }
  int32_t openId() {
    TDocumentTHread::TDocGuard g(worker());
    return worker().FDocumentData.id;
  }
  // The open voucher's lines that hold an account or an amount (the worker keeps empty ones to
  // fill the grid).
  int32_t openLines() {
    TDocumentTHread::TDocGuard g(worker());
    int32_t n = 0;
    for (int i = 0; i < worker().FDocumentData.fenLuCount(); ++i)
      if (const PTFenLu l = worker().FDocumentData.fenLuAt(i); l && (l->b.code_sn || l->b.money_64_J || l->b.money_64_D))
        ++n;
    return n;
  }

  // The live vouchers of the server's state file.
  std::vector<TStoredVoucher> storedVouchers() {
    std::vector<TStoredVoucher> out;
    const nlohmann::json state = ReadDemoState(WorkspaceDir() + "demo/book.db");
    if (!state.is_object()) return out;
    for (const auto& t : state["tables"])
      if (t[0] == 63 && SampleBookTable(t))
        for (const auto& row : t[3])
          if (!row["deleted"].get<bool>()) out.push_back(readVoucher(row["id"], row["text"]));
    return out;
  }
  TStoredVoucher storedWithMemo(const std::string& memo) {
    for (const TStoredVoucher& v : storedVouchers())
      if (v.text.find(memo) != std::string::npos) return v;
    return {};
  }

  // From the home page to a list page, its grid bound and its rows drawn.
  std::shared_ptr<TExcel> openListPage(TForm1& form, const char* item, const char* page, const char* grid) {
    EXPECT_TRUE(WaitUntilDrawn(form, item, kDemoGreen));
    ClickElement(form, item);
    std::shared_ptr<TExcel> bound = WaitForPageGrid(page, grid);
    EXPECT_TRUE(WaitUntilDrawn(form, "backbtn", kDemoGreen)) << page << " was never drawn";
    return bound;
  }

  // A click (two for a double click) on a data row's cell as the pointer gives it.
  void clickShownRow(TForm1& form, TExcel& grid, const std::string& domID, int shown, int col, bool twice) {
    const int row = grid.getLayuiHeaderRowCount() + 1 + shown;
    // Clicked once the cell's text is drawn: a click before lands on nothing.
    ASSERT_TRUE(PumpUntil([&] {
      return !DemoCellInk(form.workSurface()->surfaceImage(), DemoCellBox(grid, domID, row, col)).isEmpty();
    }, 20000)) << domID << " row " << row << " was never drawn";
    const TDomStyleArea box = DemoCellBox(grid, domID, row, col);
    const QPoint centre(int(box.left + box.width / 2), int(box.top + box.height / 2));
    QTest::mouseMove(form.workSurface(), centre);
    PumpEvents(100);
    QTest::mouseClick(form.workSurface(), Qt::LeftButton, Qt::NoModifier, centre);
    if (twice) QTest::mouseClick(form.workSurface(), Qt::LeftButton, Qt::NoModifier, centre);
  }

  // The voucher page shows the stored voucher: the worker holds it and the number is drawn.
  void expectVoucherShown(const TStoredVoucher& v) {
    ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "document.html" && CurPageData("loaded") == "1"; }, 20000))
        << DemoCurPageName();
    char number[8];
    std::snprintf(number, sizeof number, "%04d", v.number);
    EXPECT_TRUE(PumpUntil([&] { return openId() == v.id && DemoInputValue("d_sn_2") == number; }, 20000))
        << "voucher " << v.id << " number " << number << ": " << WorkerVoucherText();
    EXPECT_TRUE(WaitUntilDrawn(*form_, "b_save", kDemoGreen));
    // Its lines are in the grid: the first line's memo in the first data row.
    std::string memo;
    {
      TDocumentTHread::TDocGuard g(worker());
      if (const PTFenLu first = worker().FDocumentData.fenLuAt(0)) memo = first->memo;
    }
    ASSERT_FALSE(memo.empty()) << WorkerVoucherText();
    std::string cell;
    EXPECT_TRUE(PumpUntil([&] {
      const std::shared_ptr<TExcel> grid = ExcelManager()->getExcel("document.html", "document_table");
      cell = grid ? std::string(grid->getCellSnapshotText(grid->getLayuiHeaderRowCount() + 1, 1)) : "";
      return cell == memo;
    }, 10000)) << "the grid shows [" << cell << "], not " << memo;
  }


  // Picks an entry of a drop-down input from its drawn list.
  void pickFromList(TForm1& form, const std::string& input, int item) {
    const std::string row = input + "_inputlistitem_" + std::to_string(item);
    ClickElement(form, input);
    if (!PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(row).ID.empty(); }, 8000)) {
      ClickElement(form, input);  // a click while the page was busy
      ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(row).ID.empty(); }, 12000))
          << input << "'s list never showed item " << item;
    }
    ClickRegion(form, row);
  }

  // 返回 clicked (again while the page swallows the click) until the page is the list.
  void backTo(TForm1& form, const std::string& page) {
    bool back = false;
    for (int click = 0; click < 3 && !back; ++click) {
      ClickElement(form, "b_back");
      back = PumpUntil([&] { return DemoCurPageName() == page; }, 6000);
    }
    ASSERT_TRUE(back) << DemoCurPageName();
  }

  std::unique_ptr<TForm1> form_;
};

TEST_F(DemoVoucherOpenTest, AClosedMonthsVoucherOpensFromTheListReadOnlyAndBackKeepsTheQuery) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  // Two vouchers of closed March, by their numbers.
  std::vector<TStoredVoucher> march;
  for (const TStoredVoucher& v : storedVouchers())
    if (v.month == 3) march.push_back(v);
  std::sort(march.begin(), march.end(), [](auto& a, auto& b) { return a.number < b.number; });
  ASSERT_GE(march.size(), 2u);
  // The voucher page was left with a new voucher in edit: a voucher opened from the list is
  // viewed, not edited.
  form_ = StartOnTheVoucherPage();
  ASSERT_TRUE(form_ && !HasFailure());
  StartNewVoucher(*form_);
  ASSERT_FALSE(HasFatalFailure());
  backTo(*form_, "home.html");
  ASSERT_FALSE(HasFatalFailure());

  std::shared_ptr<TExcel> list = openListPage(*form_, "m_vlist", "vlist.html", "vouchers");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(PumpUntil([] { return !CurPageData("rows").empty() && CurPageData("rows") != "0"; }, 30000));
  TypeInto(*form_, "month_from", "3");
  TypeInto(*form_, "month_to", "3");
  CommitTyped(*form_, "word", "记");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form_, "querybtn");
  const std::string second = std::to_string(march[1].id);
  ASSERT_TRUE(PumpUntil([&] { return !shownWith(*list, "id", second).empty(); }, 30000)) << CurPageData("rows");
  // The number column names the voucher by word and number.
  EXPECT_TRUE(PumpUntil([&] {
    return list->getLayuiFieldValueFromShowListRow(shownWith(*list, "id", second)[0], "document_no", "") == "记0002";
  }, 10000)) << list->getLayuiFieldValueFromShowListRow(shownWith(*list, "id", second)[0], "document_no", "");
  grabAndCheck(*form_, "march-list", "vouchers");

  // A double click on the memo of March's second voucher opens it on the voucher page.
  clickShownRow(*form_, *list, "vouchers", shownWith(*list, "id", second)[0], 3, true);
  ASSERT_FALSE(HasFatalFailure());
  list.reset();
  expectVoucherShown(march[1]);
  ASSERT_FALSE(HasFatalFailure());
  const int32_t lines = openLines();
  EXPECT_GE(lines, 2);
  // Browsing stays in the working month, and the page says so.
  EXPECT_TRUE(PumpUntil([] {
    return DemoDisplayOf("d_open_note") == "block" &&
           DemoTextOf("d_open_note") == "2024年3月的凭证：翻页只在工作期间2024年7月内";
  }, 10000)) << DemoDisplayOf("d_open_note") << " [" << DemoTextOf("d_open_note") << "] " << pageText("open_note");
  GrabStep(*form_, "march-voucher");

  // Every attempt to change it is refused with the worker's reason, and nothing changes.
  ClickElement(*form_, "b_edit");
  EXPECT_TRUE(PumpUntil([] { return pageText("edit_msg") == kClosedMonthRefusal; }, 10000)) << pageText("edit_msg");
  EXPECT_FALSE(worker().getEditModelStatus());
  TypeInto(*form_, "l_memo", "NOT-ENTERED");
  TypeInto(*form_, "l_code", "1001");
  TypeInto(*form_, "l_debit", "1.00");
  ASSERT_FALSE(HasFatalFailure());
  const size_t posts = DemoLines("post ").size();
  ClickElement(*form_, "b_line");
  ClickElement(*form_, "b_save");
  PumpEvents(1500);
  EXPECT_EQ(pageText("edit_msg"), kClosedMonthRefusal);
  EXPECT_EQ(openLines(), lines);
  EXPECT_EQ(openId(), march[1].id);
  EXPECT_FALSE(worker().getEditModelStatus());
  EXPECT_EQ(DemoLines("post ").size(), posts) << "a refused change reached the server";
  // Nor is its verification taken back while March is closed.
  ClickElement(*form_, "b_unverify");
  EXPECT_TRUE(PumpUntil([] { return pageText("note") == "2024年3月已结账，请先反结账再取消审核"; }, 10000))
      << pageText("note");
  PumpEvents(1000);
  EXPECT_EQ(DemoLines("post ").size(), posts) << "a refused change reached the server";
  // 下一张 does not leave March's voucher dead without a word.
  ClickElement(*form_, "b_next");
  PumpEvents(1000);
  EXPECT_EQ(openId(), march[1].id);

  // 返回 goes back to the list with its query as it was.
  backTo(*form_, "vlist.html");
  ASSERT_FALSE(HasFatalFailure());
  list = WaitForPageGrid("vlist.html", "vouchers");
  ASSERT_NE(list, nullptr);

  EXPECT_TRUE(PumpUntil([] {
    return DemoInputValue("month_from") == "3" && DemoInputValue("month_to") == "3" && DemoInputValue("word") == "记";
  }, 10000)) << DemoInputValue("month_from") << "-" << DemoInputValue("month_to") << " " << DemoInputValue("word");
  const std::string first = std::to_string(march[0].id);
  ASSERT_TRUE(PumpUntil([&] {
    list = ExcelManager()->getExcel("vlist.html", "vouchers");
    return list && !shownWith(*list, "id", first).empty();
  }, 30000))
      << CurPageData("rows") << " " << DemoTextOf("status") << " want " << first << " shown " << [&] {
           std::string ids;
           for (int i = 0; list && i < list->getLayuiShowListCount(); ++i)
             ids += list->getLayuiFieldValueFromShowListRow(i, "id", "") + ",";
           return ids;
         }();
  for (int i = 0; i < list->getLayuiShowListCount(); ++i)
    EXPECT_EQ(list->getLayuiFieldValueFromShowListRow(i, "month", ""), "3") << "row " << i;
  grabAndCheck(*form_, "list-again", "vouchers");

  // One click on the first voucher's number opens it too.
  clickShownRow(*form_, *list, "vouchers", shownWith(*list, "id", first)[0], 2, false);
  ASSERT_FALSE(HasFatalFailure());
  list.reset();
  expectVoucherShown(march[0]);

  form_.reset();
}

TEST_F(DemoVoucherOpenTest, ASubledgersVoucherNumberOpensItsVoucherAndBackKeepsTheAccountAndMonth) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  form_ = OpenSignedIn();
  if (!HasFatalFailure()) EnterSampleBook(*form_);
  ASSERT_FALSE(HasFatalFailure());

  std::shared_ptr<TExcel> ledger = openListPage(*form_, "m_subledger", "subledger.html", "ledger");
  ASSERT_NE(ledger, nullptr);
  ASSERT_TRUE(PumpUntil([] { return !CurPageData("shown").empty() && CurPageData("shown") != "0"; }, 30000));
  TypeInto(*form_, "code", "660201");
  TypeInto(*form_, "month", "2");
  ASSERT_FALSE(HasFatalFailure());
  const std::string shown = CurPageData("shown");
  ClickElement(*form_, "showbtn");
  // The office costs of February: lines that carry a project.
  int entry = -1;
  ASSERT_TRUE(PumpUntil([&] {
    if (CurPageData("shown") == shown) return false;
    for (int i = 0; i < ledger->getLayuiShowListCount() && entry < 0; ++i)
      if (!ledger->getLayuiFieldValueFromShowListRow(i, "document_no", "").empty()) entry = i;
    return entry >= 0;
  }, 30000)) << CurPageData("status");
  const std::string number = ledger->getLayuiFieldValueFromShowListRow(entry, "document_no", "");
  grabAndCheck(*form_, "office-february", "ledger");

  clickShownRow(*form_, *ledger, "ledger", entry, 3, false);
  ASSERT_FALSE(HasFatalFailure());
  ledger.reset();
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "document.html" && CurPageData("loaded") == "1"; }, 20000))
      << DemoCurPageName() << " " << CurPageData("status");
  const int32_t opened = std::atoi(CurPageData("opening").c_str());
  ASSERT_TRUE(PumpUntil([&] { return openId() > 0; }, 20000)) << WorkerVoucherText();
  // The voucher the row came from: February's, with the number the ledger shows, and a line
  // of 660201 with its project.
  const TStoredVoucher v = [&] {
    for (const TStoredVoucher& s : storedVouchers())
      if (s.id == openId()) return s;
    return TStoredVoucher{};
  }();
  EXPECT_EQ(v.month, 2);
  EXPECT_TRUE(number.ends_with(std::to_string(v.number))) << number << " is not " << v.number;
  EXPECT_TRUE(opened == 0 || opened == v.id);
  bool project = false;
  {
    TDocumentTHread::TDocGuard g(worker());
    for (int i = 0; i < worker().FDocumentData.fenLuCount(); ++i)
      for (const TDimAccount& d : worker().FDocumentData.fenLuAt(i)->dims())
        if (d.dim_grounp_id == kProjectGroup && d.dim_id > kProjectGroup) project = true;
  }
  EXPECT_TRUE(project) << WorkerVoucherText();
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("d_open_note").find("2024年2月的凭证") == 0; }, 10000))
      << DemoTextOf("d_open_note");
  GrabStep(*form_, "office-voucher");

  // 新增 over it and 返回: the subledger comes back on its account and month.
  StartNewVoucher(*form_);
  ASSERT_FALSE(HasFatalFailure());
  backTo(*form_, "subledger.html");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("code") == "660201" && DemoInputValue("month") == "2"; }, 10000))
      << DemoInputValue("code") << " " << DemoInputValue("month");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("code_title").find("660201") == 0; }, 20000)) << DemoTextOf("code_title");

  // February's other office voucher opens, viewed, and stays: not the one the abandoned new
  // voucher was started over.
  int other = -1;
  ASSERT_TRUE(PumpUntil([&] {
    ledger = ExcelManager()->getExcel("subledger.html", "ledger");
    other = -1;
    for (int i = 0; ledger && i < ledger->getLayuiShowListCount() && other < 0; ++i) {
      const std::string no = ledger->getLayuiFieldValueFromShowListRow(i, "document_no", "");
      if (!no.empty() && no != number) other = i;
    }
    return other >= 0;
  }, 30000)) << CurPageData("status");
  clickShownRow(*form_, *ledger, "ledger", other, 3, false);
  ASSERT_FALSE(HasFatalFailure());
  ledger.reset();
  ASSERT_TRUE(PumpUntil([&] { return openId() > 0 && openId() != v.id; }, 20000)) << WorkerVoucherText();
  const int32_t second = openId();
  EXPECT_FALSE(PumpUntil([&] { return openId() != second; }, 2000)) << WorkerVoucherText();
  EXPECT_FALSE(worker().getEditModelStatus());
  form_.reset();
}

TEST_F(DemoVoucherOpenTest, TheServerNumbersANewVoucherInTheWordTheUserPicked) {
  form_ = StartOnTheVoucherPage();
  ASSERT_TRUE(form_ && !HasFailure());

  // A 记 voucher first: July's first of its word.
  EnterTwoLines(*form_, "DEMO-WORD-JI", "1001", "6001", "80.00", 8000);
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form_, "b_save");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("saved") == "0" && DemoInputValue("d_sn_2") == "0001"; }, 30000))
      << pageText("save_msg") << " " << WorkerVoucherText();

  // A new voucher of 收: unnumbered until the server numbers it in its own word.
  StartNewVoucher(*form_);
  ASSERT_FALSE(HasFatalFailure());
  pickFromList(*form_, "d_sn_1", 2);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([&] {
    TDocumentTHread::TDocGuard g(worker());
    return worker().FDocumentData.document_pzzid == 2;
  }, 10000)) << WorkerVoucherText();
  EXPECT_EQ(CurPageData("word_pick"), "2");
  EXPECT_EQ(DemoInputValue("d_sn_2"), "[未编号]");
  GrabStep(*form_, "word-picked");
  EnterVoucherLines(*form_, "DEMO-WORD-SHOU", {{"1001", "45.00", ""}, {"6001", "", "45.00"}});
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form_, "b_save");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("saved") == "0" && DemoInputValue("d_sn_2") == "0001"; }, 30000))
      << pageText("save_msg") << " " << WorkerVoucherText();
  GrabStep(*form_, "word-saved");

  const TStoredVoucher ji = storedWithMemo("DEMO-WORD-JI"), shou = storedWithMemo("DEMO-WORD-SHOU");
  EXPECT_EQ(ji.word, 1);
  EXPECT_EQ(ji.number, 1);
  EXPECT_EQ(shou.word, 2);
  EXPECT_EQ(shou.number, 1) << shou.text;
  EXPECT_EQ(shou.month, 7);

  // 修改 of the saved voucher, moved to 付: the server gives it 付's first number, in place.
  ClickElement(*form_, "b_edit");
  ASSERT_TRUE(PumpUntil([&] { return worker().getEditModelStatus(); }, 10000)) << pageText("edit_msg");
  pickFromList(*form_, "d_sn_1", 3);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("d_sn_2") == "[未编号]"; }, 10000)) << DemoInputValue("d_sn_2");
  ClickElement(*form_, "b_save");
  ASSERT_TRUE(PumpUntil([&] {
    const TStoredVoucher moved = storedWithMemo("DEMO-WORD-SHOU");
    return CurPageData("saved") == "0" && moved.word == 3 && moved.number == 1;
  }, 30000)) << pageText("save_msg") << " " << storedWithMemo("DEMO-WORD-SHOU").text;
  EXPECT_EQ(storedWithMemo("DEMO-WORD-SHOU").id, shou.id);
  const std::vector<nlohmann::json> movedRows = StoredVoucherRows("DEMO-WORD-SHOU");
  ASSERT_EQ(movedRows.size(), 1u);
  const std::vector<std::vector<TStoredLine>> movedLines = StoredLinesOf(movedRows);
  ASSERT_EQ(movedLines.size(), 1u);
  EXPECT_EQ(movedLines[0].size(), 2u) << DescribeStoredLines(movedLines[0]);
  for (const TStoredLine& l : movedLines[0]) EXPECT_EQ(l.amount, 4500) << DescribeStoredLines(movedLines[0]);
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("d_sn_2") == "0001"; }, 20000)) << DemoInputValue("d_sn_2");

  // Verified, it can no longer be changed, and the page says why.
  ClickElement(*form_, "b_verify");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("verified") == "1"; }, 20000)) << CurPageData("verified");
  ClickElement(*form_, "b_edit");
  EXPECT_TRUE(PumpUntil([] { return pageText("edit_msg") == "当凭证已经进入流程，不能编辑"; }, 10000))
      << pageText("edit_msg");
  EXPECT_FALSE(worker().getEditModelStatus());

  // 取消审核 in the open month: the voucher waits again, on the page and on the server, and is
  // corrected as any other (moved back to 记).
  ClickElement(*form_, "b_unverify");
  EXPECT_TRUE(PumpUntil([] { return DemoDisplayOf("d_lable_1") == "block" && pageText("note") == "已取消审核，凭证可以修改"; },
                        20000))
      << DemoDisplayOf("d_lable_1") << " " << pageText("note");
  EXPECT_TRUE(PumpUntil([&] { return storedWithMemo("DEMO-WORD-SHOU").text.find("|H1|") != std::string::npos; }, 20000))
      << storedWithMemo("DEMO-WORD-SHOU").text;
  ClickElement(*form_, "b_edit");
  ASSERT_TRUE(PumpUntil([&] { return worker().getEditModelStatus(); }, 10000)) << pageText("edit_msg");
  pickFromList(*form_, "d_sn_1", 1);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("d_sn_2") == "[未编号]"; }, 10000)) << DemoInputValue("d_sn_2");
  ClickElement(*form_, "b_save");
  EXPECT_TRUE(PumpUntil([&] {
    const TStoredVoucher back = storedWithMemo("DEMO-WORD-SHOU");
    return CurPageData("saved") == "0" && back.word == 1 && back.id == shou.id;
  }, 30000)) << pageText("save_msg") << " " << WorkerVoucherText() << " " << storedWithMemo("DEMO-WORD-SHOU").text;
  EXPECT_NE(storedWithMemo("DEMO-WORD-SHOU").text.find("|H1|"), std::string::npos);
  form_.reset();
}

// 复制 on a row's right-click menu does what the voucher page's 复制 does: a new, unsaved
// voucher with the row's lines and no amounts, and a word that says so; the source stays. The
// voucher page was visited before (a row opened and 返回): a page reached again keeps its script
// data, and the mark of the last visit's request once kept this one from running.
TEST_F(DemoVoucherOpenTest, TheListsRightClickCopyMakesANewVoucherOfTheRowsLines) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  form_ = OpenSignedIn();
  if (!HasFatalFailure()) EnterSampleBook(*form_);
  ASSERT_FALSE(HasFatalFailure());
  std::shared_ptr<TExcel> list = openListPage(*form_, "m_vlist", "vlist.html", "vouchers");
  ASSERT_NE(list, nullptr);
  std::string id;
  ASSERT_TRUE(PumpUntil([&] {
    id = list->getLayuiShowListCount() > 0 ? list->getLayuiFieldValueFromShowListRow(0, "id", "") : "";
    return !id.empty() && id != "0";
  }, 30000)) << CurPageData("rows");
  TStoredVoucher source;
  for (const TStoredVoucher& v : storedVouchers())
    if (std::to_string(v.id) == id) source = v;
  ASSERT_GT(source.id, 0) << "voucher " << id << " is not stored";
  const size_t posts = DemoLines("post ").size();
  // The row opened first, then 返回: the copy is of the voucher the page already holds.
  // Again while the list, just filled, swallows the double click.
  for (int again = 0; again < 3 && DemoCurPageName() == "vlist.html"; ++again) {
    clickShownRow(*form_, *list, "vouchers", 0, 3, true);
    ASSERT_FALSE(HasFatalFailure());
    PumpUntil([] { return DemoCurPageName() != "vlist.html"; }, 6000);
  }
  list.reset();
  expectVoucherShown(source);
  ASSERT_FALSE(HasFatalFailure());
  backTo(*form_, "vlist.html");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitUntilDrawn(*form_, "backbtn", kDemoGreen));
  // The list comes back as a grid of its own: the one of the visit before is not the one drawn.
  ASSERT_TRUE(PumpUntil([&] {
    list = ExcelManager()->getExcel("vlist.html", "vouchers");
    return list && !shownWith(*list, "id", id).empty();
  }, 30000)) << CurPageData("rows") << " " << DemoTextOf("status");

  RowMenuItem(*form_, *list, "vouchers", "id", id, 2, 3);  // 复制, on the memo
  ASSERT_FALSE(HasFatalFailure());
  list.reset();
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "document.html" && CurPageData("loaded") == "1"; }, 20000))
      << DemoCurPageName();
  EXPECT_TRUE(PumpUntil([&] {
    TDocumentTHread::TDocGuard g(worker());
    return worker().FDocumentData.id == 0 && worker().FDocumentData.document_copy_id == source.id &&
           worker().getEditModelStatus();
  }, 20000)) << "no copy of voucher " << source.id << ": " << WorkerVoucherText() << " note " << pageText("note");
  EXPECT_TRUE(PumpUntil([] { return pageText("note") == "已复制分录，请填写金额"; }, 10000)) << pageText("note");
  // Each line of the source, its account kept, its amount gone.
  const nlohmann::json state = ReadDemoState(WorkspaceDir() + "demo/book.db");
  std::vector<nlohmann::json> rows;
  for (const auto& t : state["tables"])
    if (t[0] == 63 && SampleBookTable(t))
      for (const auto& row : t[3])
        if (row["id"] == source.id) rows.push_back(row);
  const std::vector<std::vector<TStoredLine>> stored = StoredLinesOf(rows);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(openLines(), int32_t(stored[0].size())) << WorkerVoucherText() << " / " << DescribeStoredLines(stored[0]);
  {
    TDocumentTHread::TDocGuard g(worker());
    for (int i = 0; i < worker().FDocumentData.fenLuCount(); ++i)
      if (const PTFenLu l = worker().FDocumentData.fenLuAt(i)) {
        EXPECT_EQ(l->b.money_64_J, 0) << "line " << i;
        EXPECT_EQ(l->b.money_64_D, 0) << "line " << i;
      }
  }
  GrabStep(*form_, "copied-from-list");
  PumpEvents(500);
  EXPECT_EQ(DemoLines("post ").size(), posts) << "the copy reached the server unsaved";
  form_.reset();
}

TEST_F(DemoVoucherOpenTest, AnOfficeCostLineMustNameItsProjectBeforeTheVoucherIsSaved) {
  form_ = StartOnTheVoucherPage();
  ASSERT_TRUE(form_ && !HasFailure());
  StartNewVoucher(*form_);
  ASSERT_FALSE(HasFatalFailure());
  EnterVoucherLines(*form_, "DEMO-PROJECT", {{"1001", "", "230.00"}, {"660201", "230.00", ""}});
  ASSERT_FALSE(HasFatalFailure());
  // The office line asks for its department and its project.
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("d_dim_51") == "block" && DemoDisplayOf("d_department") == "block"; },
                        20000))
      << DemoDisplayOf("d_dim_51") << " " << DemoDisplayOf("d_department");
  pickFromList(*form_, "d_department", 101);
  ASSERT_FALSE(HasFatalFailure());
  GrabStep(*form_, "office-line");

  // Without the project the page moves to no further line, and the worker saves nothing.
  TypeInto(*form_, "l_code", "1001");
  TypeInto(*form_, "l_credit", "1.00");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form_, "b_line");
  EXPECT_TRUE(PumpUntil([] { return pageText("aux_msg") == "请先填写当前分录的项目，再记入下一条分录"; }, 10000))
      << pageText("aux_msg");
  EXPECT_EQ(CurPageData("line"), "3");
  EXPECT_EQ(openLines(), 2);
  const size_t posts = DemoLines("post ").size();
  ClickElement(*form_, "b_save");
  EXPECT_TRUE(PumpUntil([] { return CurPageData("saved") == "1"; }, 20000)) << CurPageData("saved");
  EXPECT_EQ(pageText("save_msg"), "第2条分录，有项目辅助核算，请补充后再保存");
  EXPECT_EQ(DemoLines("post ").size(), posts);
  EXPECT_TRUE(storedWithMemo("DEMO-PROJECT").text.empty());

  // With its project the voucher is saved, the line carrying department and project.
  pickFromList(*form_, "d_dim_51", kProjectGroup + 2);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("d_dim_51").find("新品推广") != std::string::npos; }, 10000))
      << DemoInputValue("d_dim_51");
  ClickElement(*form_, "b_save");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("saved") == "0"; }, 30000))
      << pageText("save_msg") << " " << WorkerVoucherText();
  ASSERT_TRUE(PumpUntil([&] { return !storedWithMemo("DEMO-PROJECT").text.empty(); }, 20000));
  const std::string stored = storedWithMemo("DEMO-PROJECT").text;
  EXPECT_NE(stored.find(";51." + std::to_string(kProjectGroup + 2)), std::string::npos) << stored;
  EXPECT_NE(stored.find(";-1.101"), std::string::npos) << stored;
  GrabStep(*form_, "office-saved");
  form_.reset();
}

}  // namespace

// A voucher whose maker the cache has not met yet (the second book's first voucher opened after a
// fresh sign-in) is signed once the server names the maker, not left with an empty 制单.
TEST_F(DemoVoucherOpenTest, TheSecondBooksVoucherShowsItsMaker) {
  ASSERT_TRUE(StartDemo());
  std::unique_ptr<TForm1> form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSecondSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] { return !g_htmlVcls->getHtmlVcl("m_vlist").ID.empty(); }, 20000));
  std::shared_ptr<TExcel> list = openListPage(*form, "m_vlist", "vlist.html", "vouchers");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(PumpUntil([] { return !CurPageData("rows").empty() && CurPageData("rows") != "0"; }, 30000));
  clickShownRow(*form, *list, "vouchers", 0, 3, true);
  ASSERT_FALSE(HasFatalFailure());
  list.reset();
  ASSERT_TRUE(PumpUntil([] {
    return DemoCurPageName() == "document.html" && DemoInputValue("d_sn_2").find("未编号") == std::string::npos;
  }, 20000));
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("d_sign_enter") == "制单：王会计"; }, 20000))
      << DemoTextOf("d_sign_enter") << " voucher " << DemoInputValue("d_sn_2");
  GrabStep(*form, "second-book-voucher");
  form.reset();
}

// 修改 says so once the voucher is in edit; re-dated into a closed month, the page says that month
// is closed, in red, and no word of it being open to change stays beside the refusal.
TEST_F(DemoVoucherOpenTest, AVoucherReDatedIntoAClosedMonthIsRefusedInOneRedWord) {
  ASSERT_TRUE(StartDemo());
  form_ = StartOnTheVoucherPage();
  ASSERT_TRUE(form_ && !HasFailure());
  StartNewVoucher(*form_);
  ASSERT_FALSE(HasFatalFailure());
  EnterVoucherLines(*form_, "DEMO-REDATE", {{"1001", "12.00", ""}, {"6001", "", "12.00"}});
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form_, "b_save");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("saved") == "0" && DemoInputValue("d_sn_2").find("未编号") == std::string::npos; },
                        30000))
      << pageText("save_msg");
  const auto noteColour = [] { return g_domTree.getDomInSnapshot("d_note", true).drawStyle.FFont.color; };
  const auto toasts = [] {
    std::vector<std::pair<int, std::string>> out;
    for (const TToast& t : g_html.load()->getToastArray()) {
      std::string text;
      for (const std::string& line : t.texxts) text += line;
      out.emplace_back(t.classify, text);
    }
    return out;
  };
  constexpr TAlphaColor kRed = 0xFFC62828u;

  ClickElement(*form_, "b_edit");
  ASSERT_TRUE(PumpUntil([&] { return worker().getEditModelStatus(); }, 10000)) << pageText("edit_msg");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("d_note") == "可以修改这张凭证"; }, 10000)) << DemoTextOf("d_note");
  EXPECT_NE(noteColour(), kRed);
  EXPECT_NE(noteColour(), TAlphaColor(0xFF2E7D32u));

  TypeInto(*form_, "d_date", "2024-06-15");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form_, "b_edit");
  const std::string closed = "2024年6月已结账，凭证不能再保存或修改";
  EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("d_note") == closed && noteColour() == kRed; }, 10000))
      << DemoTextOf("d_note") << " " << std::hex << noteColour();
  EXPECT_EQ(pageText("edit_msg"), closed);
  for (const auto& [kind, text] : toasts()) {
    EXPECT_NE(kind, 1) << text;  // nothing green beside the refusal
    EXPECT_EQ(text.find("非当前账套工作期间"), std::string::npos) << text;
  }
  GrabStep(*form_, "redated-refused");
}

// Browsing to another voucher starts the line form empty: what was typed there for one voucher is
// not offered as the next one's memo and account.
TEST_F(DemoVoucherOpenTest, BrowsingToAnotherVoucherEmptiesTheLineForm) {
  ASSERT_TRUE(StartDemo());
  form_ = StartOnTheVoucherPage();
  ASSERT_TRUE(form_ && !HasFailure());
  // Two vouchers of the work month to browse between.
  for (const char* memo : {"DEMO-BROWSE-A", "DEMO-BROWSE-B"}) {
    StartNewVoucher(*form_);
    ASSERT_FALSE(HasFatalFailure());
    EnterVoucherLines(*form_, memo, {{"1001", "3.00", ""}, {"6001", "", "3.00"}});
    ASSERT_FALSE(HasFatalFailure());
    ClickElement(*form_, "b_save");
    ASSERT_TRUE(PumpUntil([] {
      return CurPageData("saved") == "0" && DemoInputValue("d_sn_2").find("未编号") == std::string::npos;
    }, 30000)) << pageText("save_msg");
  }
  ASSERT_TRUE(PumpUntil([&] { return openId() > 0 && !worker().getEditModelStatus(); }, 20000));
  const int32_t first = openId();
  TypeInto(*form_, "l_memo", "DEMO-STALE");
  TypeInto(*form_, "l_code", "1001");
  TypeInto(*form_, "l_debit", "5");
  ASSERT_FALSE(HasFatalFailure());
  for (const char* button : {"b_prev", "b_next"}) {
    ClickElement(*form_, button);
    if (PumpUntil([&] { return openId() > 0 && openId() != first; }, 8000)) break;
  }
  ASSERT_NE(openId(), first) << "no other voucher to browse to";
  for (const char* box : {"l_memo", "l_code", "l_debit"})
    EXPECT_TRUE(PumpUntil([&] { return DemoInputValue(box).empty(); }, 10000)) << box << " holds " << DemoInputValue(box);
  EXPECT_TRUE(worker().getEditModelStatus() == false);
  GrabStep(*form_, "browsed");
}
