// The demo's report and table pages through the real program: the window signed in to the demo
// server, the sample book entered, each page opened and checked against the test's own reading
// of the sample book (never against what the client computed elsewhere).
#include <QImage>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <nlohmann/json.hpp>

#include <fstream>
#include <tuple>
#include <algorithm>
#include <map>
#include <set>

#include "cache/cash_engine.h"
#include "page/engine/list_manager.h"
#include "page/host/html_host.h"
#include "report/driver/report_install.h"
#include "page/model/dom_tree.h"
#include "page/model/text_fit.h"
#include "platform/work_surface.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"
#include "import/workbook_maker.h"
#include "script/js_call.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "demo_fixture.h"

namespace {


class DemoReportPagesTest : public DemoReportTest {
 protected:
  // The import page with the workbook and the unit name typed in, after 解析 was clicked and
  // the parse ended.
  void ParseOnImportPage(TForm1& form, const std::string& workbook, const std::string& unit) {
    ASSERT_TRUE(ShowPage(form, "import.html")) << "the import page was never drawn";
    TypeInto(form, "file", workbook);
    TypeInto(form, "unitname", unit);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitUntilDrawn(form, "parsebtn", kDemoGreen));
    ClickElement(form, "parsebtn");
    ASSERT_TRUE(PumpUntil([] { return !CurPageData("parsed").empty(); }, 30000)) << "the parse never ended";
  }

  // Opens the page and waits for its green back button: the page is drawn.
  bool ShowPage(TForm1& form, const std::string& page) {
    g_html.load()->nativeToHtml(page);
    return WaitUntilDrawn(form, "backbtn", kDemoGreen) && WaitUntilDrawn(form, "title", kDemoGreen);
  }

  // A grab of the step that shows the page: its back button's box is green in the written image.
  void GrabPage(TForm1& form, const std::string& name) {
    const QImage image(QString::fromStdString(GrabStep(form, name)));
    ASSERT_FALSE(image.isNull()) << name;
    const TDomStyleArea box = g_domTree.getDomInSnapshot("backbtn", true).drawStyle.FShowArea;
    EXPECT_TRUE(boxHolds(image.convertToFormat(QImage::Format_ARGB32), box, kDemoGreen)) << name;
  }

};

TEST_F(DemoReportPagesTest, TheReportsShowTheSampleBooksCashReceivablesAndRevenue) {
  const TSampleBook book = ReadSampleBook();
  ASSERT_GT(book.workMonth, 0);
  ASSERT_GT(book.closedMonth, 0);
  auto form = OpenBook();
  ASSERT_NE(form, nullptr);

  ASSERT_TRUE(ShowPage(*form, "balance_sheet.html")) << "the balance sheet was never drawn";
  // Balances in cents: the opening plus the months read, debit less credit.
  const int64_t cash = book.net({"1001", "1002"}, true), receivables = book.net({"1122"}, true);
  EXPECT_EQ(ReportCell("balance_sheet.html", 3), std::to_string(cash)) << "cash";
  EXPECT_EQ(ReportCell("balance_sheet.html", 6), std::to_string(receivables)) << "receivables";
  EXPECT_EQ(ReportCell("balance_sheet.html", 43), std::to_string(-book.net({"4001"}, true))) << "paid-in capital";
  // What the sheet holds is what it shows: the page script's labels and the calculated amounts
  // each drawn in their cell in the money form, about as wide as that text (not the cents or
  // the formula they replaced).
  const std::shared_ptr<TExcel> sheet = ExcelManager()->getExcel("balance_sheet.html", "report");
  ASSERT_NE(sheet, nullptr);
  const auto drawnAs = [&](const QImage& image, int row, int col, const std::string& text) {
    float w = 0, h = 0;
    fitTextToWidth(text, 12, false, 200, w, h, "宋体");
    const QRect ink = DemoCellInk(image, DemoCellBox(*sheet, "report", row, col));
    // Ink sits inside the glyphs' advances; the formula's text would be wider.
    return !ink.isEmpty() && ink.width() >= w * 0.7f && ink.width() <= w + 4;
  };
  const std::vector<std::tuple<int, int, std::string>> shown = {
      {1, 1, "项目"}, {6, 1, "应收账款"}, {3, 2, money(cash, true)}, {6, 2, money(receivables, true)}};
  const auto allDrawn = [&](const QImage& image) {
    for (const auto& [row, col, text] : shown)
      if (!drawnAs(image, row, col, text)) return false;
    return true;
  };
  EXPECT_TRUE(PumpUntil([&] { return allDrawn(form->workSurface()->surfaceImage()); }, 10000)) << [&] {
    std::string out = "the sheet's cells do not show their texts:";
    for (const auto& [row, col, text] : shown) {
      float w = 0, h = 0;
      fitTextToWidth(text, 12, false, 200, w, h, "宋体");
      const QRect ink = DemoCellInk(form->workSurface()->surfaceImage(), DemoCellBox(*sheet, "report", row, col));
      out += " [" + text + " ink " + std::to_string(ink.width()) + " text " + std::to_string(int(w)) + "]";
    }
    return out;
  }();
  GrabPage(*form, "balance_sheet");

  ASSERT_TRUE(ShowPage(*form, "income.html")) << "the income statement was never drawn";
  // The year's revenue is the credit to 6001 of the months read, less the goods sent back (its
  // debits other than the closed months' carry): no opening.
  int64_t revenue = 0;
  for (const auto& [key, dc] : book.amounts)
    if (key.second > 0 && (key.second <= book.closedMonth || key.second == book.workMonth) &&
        book.codeOf(key.first).rfind("6001", 0) == 0) {
      const auto carry = book.carried.find(key);
      revenue += dc.second - dc.first + (carry == book.carried.end() ? 0 : carry->second.first);
    }
  ASSERT_GT(revenue, 0);
  std::string yearRevenue;
  EXPECT_TRUE(PumpUntil(
      [&] {
        const std::shared_ptr<TExcel> grid = ExcelManager()->getExcel("income.html", "report");
        yearRevenue = grid ? grid->getCellSnapshotText(2, 3) : std::string();
        return yearRevenue == std::to_string(revenue);
      },
      30000))
      << "revenue of the year " << yearRevenue << ", expected " << revenue;
  GrabPage(*form, "income");
  EXPECT_TRUE(DemoLines("unknown ").empty()) << DemoLines("unknown ").front();
  form.reset();
}

// The data tables draw their rows as large as the pages' inputs (14 px), not in the grid's
// smallest size: the size every row cell holds, and the height of a drawn row's Chinese text.
TEST_F(DemoReportPagesTest, TheDataTablesDrawTheirRowsAsLargeAsThePagesInputs) {
  auto form = OpenBook();
  ASSERT_NE(form, nullptr);
  // page, grid, a column of Chinese text
  const std::vector<std::tuple<std::string, std::string, int>> tables = {
      {"vlist.html", "vouchers", 3}, {"trial.html", "trial", 2}};
  for (const auto& [page, id, textCol] : tables) {
    SCOPED_TRACE(page);
    g_html.load()->nativeToHtml(page);
    std::shared_ptr<TExcel> grid = WaitForPageGrid(page, id);
    ASSERT_NE(grid, nullptr) << "the page bound no grid";
    ASSERT_TRUE(WaitUntilDrawn(*form, "title", kDemoGreen));
    int row = 0;
    ASSERT_TRUE(PumpUntil([&] {
      row = grid->getLayuiHeaderRowCount() + 1;
      return row > 1 && grid->getLayuiShowListCount() > 0 && !grid->getCellSnapshotText(row, textCol).empty() &&
             !DemoCellInk(form->workSurface()->surfaceImage(), DemoCellBox(*grid, id, row, textCol)).isEmpty();
    }, 30000)) << "the first row was never drawn";
    for (int col = 1; col <= grid->Cols(); ++col)
      EXPECT_EQ(grid->getCellUser(row, col).fontSize, 14.f) << "column " << col;
    // Held still: the ledger pages rewrite their cells once after the rows arrive.
    grabAndCheck(*form, page, id);
    const QRect ink = DemoCellInk(form->workSurface()->surfaceImage(), DemoCellBox(*grid, id, row, textCol));
    EXPECT_GE(ink.height(), 11) << grid->getCellSnapshotText(row, textCol);
    EXPECT_LE(ink.height(), 17) << grid->getCellSnapshotText(row, textCol);
  }
  form.reset();
}

// The names of a scene's live rows in the demo server's state file.
std::set<std::string> StateRowNames(const std::string& path, int scene) {
  const nlohmann::json state = ReadDemoState(path);
  std::set<std::string> names;
  if (state.is_discarded()) return names;
  for (const nlohmann::json& table : state["tables"])
    if (table[0] == scene)
      for (const nlohmann::json& row : table[3])
        if (!row.value("deleted", false)) names.insert(fieldOf(row.value("text", ""), "T"));
  return names;
}

bool TreeHolds(QTreeWidgetItem* item, const QString& id) {
  if (item->text(0).endsWith(" " + id)) return true;
  for (int i = 0; i < item->childCount(); ++i)
    if (TreeHolds(item->child(i), id)) return true;
  return false;
}

TEST_F(DemoReportPagesTest, TheChartAndThePlugInListAreDataTablesAndTheConsoleOpensOverThem) {
  const TSampleBook book = ReadSampleBook();
  auto form = OpenBook();
  ASSERT_NE(form, nullptr);

  ASSERT_TRUE(ShowPage(*form, "accounts.html")) << "the chart page was never drawn";
  std::shared_ptr<TExcel> grid;
  ASSERT_TRUE(PumpUntil(
      [&] {
        grid = ExcelManager()->getExcel("accounts.html", "accounts");
        return grid && grid->getLayuiDataListCount() == int32_t(book.accounts.size());
      },
      30000))
      << "rows: " << (grid ? grid->getLayuiDataListCount() : -1) << " of " << book.accounts.size();
  std::set<std::string> codes, expected;
  for (int32_t i = 0; i < grid->getLayuiDataListCount(); ++i) codes.insert(grid->getLayuiFieldValueFromDataListRow(i, "code"));
  for (const TSampleBook::TAccount& a : book.accounts) expected.insert(a.code);
  EXPECT_EQ(codes, expected);
  EXPECT_GT(grid->getLayuiShowListCount(), 0) << "no row is shown";
  // The column titles and the first rows are drawn in their cells.
  const auto accountsDrawn = [&] {
    const QImage image = form->workSurface()->surfaceImage();
    const int header = grid->getLayuiHeaderRowCount();
    for (const auto& [row, col] : std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {header + 1, 1}, {header + 1, 2}})
      if (DemoCellInk(image, DemoCellBox(*grid, "accounts", row, col)).isEmpty()) return false;
    return true;
  };
  EXPECT_TRUE(PumpUntil(accountsDrawn, 10000)) << "the chart's titles or first row are not drawn";
  GrabPage(*form, "accounts");

  ASSERT_TRUE(ShowPage(*form, "plugins.html")) << "the plug-in page was never drawn";
  const std::set<std::string> plugins = StateRowNames(WorkspaceDir() + "demo/book.db", 7);
  ASSERT_GE(plugins.size(), 3u);
  std::set<std::string> shown;
  ASSERT_TRUE(PumpUntil(
      [&] {
        grid = ExcelManager()->getExcel("plugins.html", "plugins");
        shown.clear();
        for (int32_t i = 0; grid && i < grid->getLayuiDataListCount(); ++i)
          shown.insert(grid->getLayuiFieldValueFromDataListRow(i, "name"));
        return shown == plugins;
      },
      30000))
      << "shown " << shown.size() << " of " << plugins.size();
  GrabPage(*form, "plugins");

  // The developer's key opens the console over the page; its element tree holds the page's.
  QTest::keyClick(form->workSurface(), Qt::Key_F12);
  auto* controlbox = form->findChild<QTabWidget*>("controlbox");
  ASSERT_NE(controlbox, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return controlbox->isVisible(); }, 10000)) << "the console did not open";
  controlbox->setCurrentIndex(6);
  form->findChild<QTabWidget*>("TabControl2")->setCurrentWidget(form->findChild<QWidget*>("TabItem12"));
  QTreeWidget* tree = form->domTreeView();
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(PumpUntil(
      [&] {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
          if (TreeHolds(tree->topLevelItem(i), "backbtn")) return true;
        return false;
      },
      10000))
      << "the console's element tree does not hold the page";
  GrabStep(*form, "console");
  form.reset();
}

TEST_F(DemoReportPagesTest, AnImportedVoucherWorkbookBecomesANewBookOnTheServer) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  TTempDir dir;
  std::string error;
  const std::string workbook = dir.file("vouchers.xlsx");
  ASSERT_TRUE(MakeWorkbook(workbook, {{"凭证",
                                       "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额\n"
                                       "2024-01-05,记-1,提现,1001,库存现金,500,\n"
                                       "2024-01-05,记-1,提现,100202,建设银行,,500\n"
                                       "2024-01-09,记-2,销售商品,1122,应收账款,1130,\n"
                                       "2024-01-09,记-2,销售商品,6001,主营业务收入,,1130\n"}},
                           &error))
      << error;
  auto form = OpenBook();
  ASSERT_NE(form, nullptr);

  ParseOnImportPage(*form, workbook, "Demo Import Co");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(CurPageData("parsed"), "1,0") << CurPageData("status") << " " << loginState().parserLastError;
  GrabPage(*form, "import_parsed");

  ClickElement(*form, "createbtn");
  const std::string line = WaitForDemo("newbook ");
  ASSERT_FALSE(line.empty()) << "the server made no book";
  const nlohmann::json made = nlohmann::json::parse(line.substr(8), nullptr, false);
  EXPECT_EQ(made.value("name", ""), "Demo Import Co");
  EXPECT_EQ(made.value("vouchers", 0), 2);
  const std::vector<std::string> submitted = DemoLines("excelbook ");
  ASSERT_EQ(submitted.size(), 1u);
  EXPECT_TRUE(nlohmann::json::parse(submitted[0].substr(10)).value("balanced", false)) << submitted[0];
  EXPECT_TRUE(PumpUntil([] { return CurPageData("posted").find("newbook:2") != std::string::npos; }, 20000))
      << CurPageData("posted");
  // The server writes its book file just after it answered.
  EXPECT_TRUE(PumpUntil([&] { return StateRowNames(WorkspaceDir() + "demo/book.db", 5).count("Demo Import Co") > 0; },
                        10000))
      << "the new book is not kept";
  GrabPage(*form, "import_created");
  form.reset();
}

// The texts an element shows below it, in document order (its own first).
void CollectShown(const TDom& from, std::vector<std::string>& out, int depth = 0) {
  if (!from.notNull() || depth > 16) return;
  if (const std::string text = from.getHtmlText(true); !text.empty()) out.push_back(text);
  for (const TDom& child : g_domTree.childDomsInSnapshot(from.base.ID)) CollectShown(child, out, depth + 1);
}
std::vector<std::string> ShownTexts(const std::string& id) {
  std::vector<std::string> out;
  CollectShown(g_domTree.getDomInSnapshot(id, true), out);
  return out;
}
// The value shown after a title in a list of title and value texts; "" when the title is missing.
std::string ShownAfter(const std::vector<std::string>& texts, const std::string& title) {
  const auto at = std::find(texts.begin(), texts.end(), title);
  return at == texts.end() || at + 1 == texts.end() ? "" : *(at + 1);
}
// The item texts of a list element, each with its item's detail.
std::vector<std::pair<std::string, std::string>> ListItems(const std::string& id) {
  std::vector<std::pair<std::string, std::string>> out;
  TDom dom = g_domTree.getDomInSnapshot(id, true);
  if (!dom.notNull()) return out;
  TListItemManager& lists = ListItemManager();
  TDisplayListGuard g = lists.guard();
  if (PTListItemInfoList list = lists.findList(dom.asListKey()))
    for (PTListItemInfo item : list->list.values())
      if (item) {
        const nlohmann::json row = nlohmann::json::parse(item->data, nullptr, false);
        out.emplace_back(item->text, row.is_object() ? row.value("detail", "") : "");
      }
  return out;
}

// One workbook of three kinds of sheet: cards whose titles are merged over B:E, a list with a sum
// row between two vouchers, and an opening sheet whose bank account carries its two banks. The
// page parses every sheet and shows what it read; the submission the server reads holds the same
// vouchers with their amounts and the bank balance once, in its sub-accounts. The sheet runs the
// tree down to the demo chart's leaf under 工商银行 (基本户, 人民币户): a sheet that ends at 工商银行
// is refused, since the chart has accounts below it.
TEST_F(DemoReportPagesTest, AWorkbookOfCardsAListAndAnOpeningTreeKeepsEveryVoucherAndOneBankBalance) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  TTempDir dir;
  std::string error;
  const std::string workbook = dir.file("year.xlsx");
  ASSERT_TRUE(MakeWorkbook(workbook,
                           {{"卡片",
                             ",记账凭证\n"
                             ",单位：青禾导入测试公司 记字第1号 2024年1月5日\n"
                             "摘要,会计科目,借方金额,贷方金额\n"
                             "提现,1001库存现金,500,\n"
                             "提现,100202建设银行,,500\n"
                             "合计,,500,500\n"
                             "制单：张三\n"
                             ",记账凭证\n"
                             ",单位：青禾导入测试公司 记字第2号 2024年1月6日\n"
                             "摘要,会计科目,借方金额,贷方金额\n"
                             "购办公用品,660201办公费,300,\n"
                             "购办公用品,1001库存现金,,300\n",
                             {"B1:E1", "B8:E8"}},
                            {"列表",
                             "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额\n"
                             "2024-01-09,记-3,销售商品,1122,应收账款,1130,\n"
                             "2024-01-09,记-3,销售商品,6001,主营业务收入,,1130\n"
                             "合计,,,,,1130,1130\n"
                             "2024-01-12,记-4,采购原材料,1403,原材料,2000,\n"
                             "2024-01-12,记-4,采购原材料,2202,应付账款,,2000\n"},
                            {"期初",
                             "科目编码,科目名称,期初借方,期初贷方\n"
                             "1001,库存现金,800,\n"
                             "1002,银行存款,5000,\n"
                             "100201,工商银行,3000,\n"
                             "10020101,基本户,3000,\n"
                             "1002010101,人民币户,3000,\n"
                             "100202,建设银行,2000,\n"
                             "4001,实收资本,,5800\n"}},
                           &error))
      << error;
  auto form = OpenBook();
  ASSERT_NE(form, nullptr);

  ParseOnImportPage(*form, workbook, "Year Import Co");
  ASSERT_FALSE(HasFatalFailure());
  const auto hints = [] {
    std::string s;
    for (const char* list : {"info_list", "info_hint_list"})
      for (const auto& [text, detail] : ListItems(list)) s += text + " = " + detail + "\n";
    return s;
  };
  // Both ends of a parse list its messages.
  ASSERT_TRUE(PumpUntil([&] { return !ListItems("info_hint_list").empty(); }, 10000)) << "the page shows no messages";
  // Parsed, with an opening balance found.
  ASSERT_EQ(CurPageData("parsed"), "1,1") << DemoTextOf("status") << "\n" << hints();
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == "解析完成，请核对后建账"; }, 10000)) << DemoTextOf("status");
  // The summary the page shows: four vouchers of two lines each, and four opening balances (the
  // bank account's own row is not one of them).
  std::vector<std::string> summary;
  ASSERT_TRUE(PumpUntil([&] { return ShownAfter(summary = ShownTexts("result_box"), "凭证张数：") != ""; }, 10000))
      << "the page shows no summary: " << [&] {
           std::string out;
           for (const std::string& t : summary) out += t + " | ";
           GrabStep(*form, "no_summary");
           return out + std::to_string(g_domTree.childDomsInSnapshot("result_box").size()) + " summary=" + CurPageData("summary");
         }();
  EXPECT_EQ(ShownAfter(summary, "凭证张数："), "4 张");
  EXPECT_EQ(ShownAfter(summary, "分录行数："), "8 行");
  EXPECT_EQ(ShownAfter(summary, "期初余额："), "已识别 4个科目");
  EXPECT_EQ(ShownAfter(summary, "业务期间："), "2024年1月");
  // The sum row of the list is named as skipped, with its place.
  const std::string shownHints = hints();
  EXPECT_NE(shownHints.find("列表 R4"), std::string::npos) << shownHints;
  EXPECT_EQ(shownHints.rfind("错误处理 (0)", 0), 0u) << shownHints;
  GrabPage(*form, "import_year_parsed");

  ClickElement(*form, "createbtn");
  const std::string line = WaitForDemo("newbook ");
  ASSERT_FALSE(line.empty()) << "the server made no book";
  EXPECT_EQ(nlohmann::json::parse(line.substr(8)).value("vouchers", 0), 4);
  const std::vector<std::string> submitted = DemoLines("excelbook ");
  ASSERT_EQ(submitted.size(), 1u);
  const nlohmann::json book = nlohmann::json::parse(submitted[0].substr(10), nullptr, false);
  ASSERT_TRUE(book.is_object()) << submitted[0];
  EXPECT_EQ(book.value("unit", ""), "Year Import Co");
  EXPECT_TRUE(book.value("balanced", false)) << submitted[0];
  // Every voucher with its lines: account code, debit and credit in cents.
  std::vector<std::vector<std::string>> entries = book.value("entries", std::vector<std::vector<std::string>>{});
  std::sort(entries.begin(), entries.end());
  const std::vector<std::vector<std::string>> expected = {
      {"1001 50000 0", "100202 0 50000"},
      {"1122 113000 0", "6001 0 113000"},
      {"1403 200000 0", "2202 0 200000"},
      {"660201 30000 0", "1001 0 30000"}};
  EXPECT_EQ(entries, expected) << submitted[0];
  // The opening balances: the two banks carry the bank balance, 银行存款 itself carries none.
  std::vector<std::string> opening = book.value("opening", std::vector<std::string>{});
  std::sort(opening.begin(), opening.end());
  EXPECT_EQ(opening, (std::vector<std::string>{"1001 库存现金 80000 0", "1002010101 人民币户 300000 0",
                                               "100202 建设银行 200000 0", "4001 实收资本 0 580000"}))
      << submitted[0];
  EXPECT_TRUE(PumpUntil([] { return CurPageData("posted").find("newbook:4") != std::string::npos; }, 20000))
      << CurPageData("posted");
  EXPECT_TRUE(PumpUntil([&] { return StateRowNames(WorkspaceDir() + "demo/book.db", 5).count("Year Import Co") > 0; },
                        10000))
      << "the new book is not kept";
  GrabPage(*form, "import_year_created");
  form.reset();
}

}  // namespace
