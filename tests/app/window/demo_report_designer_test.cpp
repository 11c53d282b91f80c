// The report designer through the real program: a small table typed into the grid, shaped with
// the page's tool bar, saved as a table file and opened again through the open dialog, then
// saved as a report, which the demo server stores and registers as the book's plug-in; the
// report centre then lists it and opens it filled from the book, for the open month from the
// client's cache and for a month closed before it was made from the results the server kept.
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "page/host/html_host.h"
#include "page/host/tipbox/tip_box.h"
#include "page/host/tipbox/tip_box_form.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "platform/work_surface.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"
#include "sheet/model/cell.h"
#include "runtime/datetime.h"
#include "support/temp_dir.h"
#include "xlsx/tool_runner.h"
#include "demo_fixture.h"
#include "net/win_client.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kFirstUploadedPlus = 9001;
constexpr const char* kReportName = "现金简表";
constexpr const char* kFormula = "$借方发生额(1001)";
constexpr const char* kBalanceFormula = "$本期末级科目余额取借方(1001)";

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A text as table files keep it: one byte below 0x80, else 0xA0 and the UTF-16 unit big-end first
// (every character of the texts here is ASCII or CJK).
std::string compactText(const std::string& text) {
  std::string out;
  for (char16_t u : QString::fromStdString(text).toStdU16String()) {
    if (u < 0x80) {
      out += char(u);
    } else {
      out += char(0xA0);
      out += char(u >> 8);
      out += char(u & 0xFF);
    }
  }
  return out;
}

bool isTableFile(const std::string& bytes) {
  static const char kMagic[8] = {0x13, char(0xEF), char(0xCD), 0x13, 0x03, char(0x84), char(0xAB), 0x00};
  return bytes.size() > 320 && bytes.compare(0, 8, std::string(kMagic, 8)) == 0;
}

class DemoReportDesignerTest : public DemoReportTest {
 protected:
  void SetUp() override {
    DemoReportTest::SetUp();
    if (const char* old = std::getenv("HOME")) oldHome_ = old;
    setenv("HOME", home_.path().toStdString().c_str(), 1);
    ForgetReportNotice();  // this road meets the report notice itself
    SetTipBoxTimerPeriodForTest(1);
    SetTipBoxShownHookForTest([this](TTipBoxForm& form) { accept(form); });
  }
  void TearDown() override {
    poll_.stop();
    SetTipBoxShownHookForTest(nullptr);
    SetTipBoxTimerPeriodForTest(0);
    DemoReportTest::TearDown();
    oldHome_.empty() ? unsetenv("HOME") : setenv("HOME", oldHome_.c_str(), 1);
  }

  // The report disclaimer is accepted once its countdown is over, as a user does.
  void accept(TTipBoxForm& form) {
    ++disclaimers_;
    AnswerTipBox(form, true);
  }

  // The next file dialog is answered from inside its own event loop with the path, as a user
  // types it and accepts; any further one is cancelled so that none is left open.
  void AnswerNextFileDialog(const std::string& path) {
    answered_ = false;
    poll_.disconnect();
    poll_.setInterval(10);
    QObject::connect(&poll_, &QTimer::timeout, [this, path] {
      QFileDialog* dialog = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
      if (!dialog) return;
      if (answered_) return dialog->reject();
      answered_ = true;
      dialog->selectFile(QString::fromStdString(path));
      QMetaObject::invokeMethod(dialog, "accept");
    });
    poll_.start();
  }

  // Offscreen Qt leaves no window active once a modal dialog has closed.
  static void reactivate(TForm1& form) {
    form.activateWindow();
    QApplication::setActiveWindow(&form);
  }

  std::shared_ptr<TExcel> grid() { return ExcelManager()->getExcel("designer.html", "excel"); }

  // A region of the designer's grid (a cell or a tool bar button) clicked as a user clicks it.
  void clickGrid(TForm1& form, const std::string& region) {
    THtmlVcl v;
    ASSERT_TRUE(PumpUntil([&] { return !(v = grid()->getHtmlVcl(region)).ID.empty(); }, 10000)) << region << " not drawn";
    const QPoint centre(int(v.area.left + v.area.width / 2), int(v.area.top + v.area.height / 2));
    QTest::mouseMove(form.workSurface(), centre);
    PumpEvents(50);
    QTest::mouseClick(form.workSurface(), Qt::LeftButton, Qt::NoModifier, centre);
  }

  // The report's name typed over what the input held, through the input method.
  void typeName(TForm1& form, const std::string& name) {
    QWidget* keys = nullptr;
    OpenEditOn(form, "name", keys);
    ASSERT_NE(keys, nullptr);
    QTest::keyClick(keys, Qt::Key_A, Qt::ControlModifier);
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromStdString(name));
    QApplication::sendEvent(keys, &commit);
    QTest::keyClick(keys, Qt::Key_End);
    ExpectInputHolds("name", name);
  }

  static std::string cellName(int row, int col) {
    return "excel_excel_cell_" + std::to_string(row) + "_" + std::to_string(col);
  }

  // The cell clicked until its editor stands on it, the text committed by the input method, and
  // the edit ended with Enter; waits until the grid holds the text.
  void typeCell(TForm1& form, int row, int col, const std::string& text) {
    QWidget* keys = nullptr;
    for (int click = 0; click < 3 && !keys; ++click) {
      clickGrid(form, cellName(row, col));
      if (HasFatalFailure()) return;
      if (PumpUntil([&] { return pageOverlayIsShowing() && pageOverlayIsEditingExcelCell(row, col); }, 4000)) {
        PumpEvents(300);  // the edit's start (its select-all) runs before the keys
        keys = QApplication::focusWidget();
      }
    }
    ASSERT_NE(keys, nullptr) << "the cell editor never stood on row " << row << " column " << col;
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromStdString(text));
    QApplication::sendEvent(keys, &commit);
    QTest::keyClick(keys, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return grid()->getCellUser(row, col).FValue == text; }, 10000))
        << "row " << row << " column " << col << " holds " << grid()->getCellUser(row, col).FValue;
  }

  // The cell selected with a click (its editor may open over it) and the tool bar button clicked.
  void toolOn(TForm1& form, int row, int col, const std::string& button) {
    clickGrid(form, cellName(row, col));
    ASSERT_TRUE(PumpUntil([&] { return grid()->row() == row && grid()->col() == col; }, 10000));
    ASSERT_TRUE(PumpUntil([&] { return CurPageData("cur_row") == std::to_string(row); }, 10000));
    clickGrid(form, "excel_toptool_" + button);
  }

  static bool statusHas(const std::string& text, int ms = 20000) {
    return PumpUntil([&] { return DemoTextOf("status").find(text) != std::string::npos; }, ms);
  }

  // The plug-in row of the report in the server's state file ("" without one).
  std::string storedPlusRow(int32_t id) {
    const nlohmann::json state = ReadDemoState(WorkspaceDir() + "demo/book.db");
    if (state.is_discarded()) return {};
    for (const auto& t : state["tables"])
      if (t[0] == 7 && t[1] == 0)
        for (const auto& row : t[3])
          if (row["id"] == id && !row["deleted"].get<bool>()) return row["text"];
    return {};
  }

  // A stored result row of the sample book's work year in the server's state file ("" without one).
  std::string storedResultRow(int32_t id) {
    const nlohmann::json state = ReadDemoState(WorkspaceDir() + "demo/book.db");
    if (state.is_discarded()) return {};
    for (const auto& t : state["tables"])
      if (t[0] == 68 && t[1] == kDemoBook && t[2] == 2024)
        for (const auto& row : t[3])
          if (row["id"] == id && !row["deleted"].get<bool>()) return row["text"];
    return {};
  }

  // From the report centre into the designer, its tool bar drawn.
  void intoDesigner(TForm1& form) {
    reactivate(form);  // after the report notice's box
    ASSERT_TRUE(WaitUntilDrawn(form, "designbtn", kDemoGreen)) << "the report centre has no 设计报表";
    ClickElement(form, "designbtn");
    ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "designer.html"; }, 20000)) << DemoCurPageName();
    ASSERT_TRUE(WaitUntilDrawn(form, "plusbtn", kDemoGreen));
    ASSERT_TRUE(PumpUntil([&] { return grid() != nullptr; }, 10000));
    ASSERT_TRUE(PumpUntil([&] { return !grid()->getHtmlVcl("excel_toptool_allborder").ID.empty(); }, 20000))
        << "the tool bar was never drawn";
  }

  // 保存为报表 clicked until the page says it is saved (uploads are held 5 s apart).
  void saveAsReport(TForm1& form) {
    ASSERT_TRUE(PumpUntil(
        [&] {
          if (DemoTextOf("status").find("已保存为报表") != std::string::npos) return true;
          if (DemoTextOf("status").find("正在") == std::string::npos) ClickElement(form, "plusbtn");
          PumpEvents(500);
          return false;
        },
        40000))
        << DemoTextOf("status");
  }

  // Back in the report centre: the month typed, the list made, the report picked and opened.
  void openInCentre(TForm1& form, int32_t id, const std::string& month) {
    ClickElement(form, "backbtn");
    ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "tablemain.html"; }, 20000)) << DemoCurPageName();
    ASSERT_TRUE(WaitUntilDrawn(form, "listbtn", kDemoGreen));
    TypeIntoFilled(form, "month", month);
    ClickElement(form, "listbtn");
    const std::string item = "plus_list_listitem_" + std::to_string(id);
    ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(item).ID.empty(); }, 20000))
        << "the list never showed the report: " << CurPageData("list");
    ClickRegion(form, item);
    ASSERT_TRUE(PumpUntil([&] { return CurPageData("picked") == std::to_string(id); }, 10000));
    ClickElement(form, "openbtn");
  }

  static std::string centreCell(int row, int col) {
    const std::shared_ptr<TExcel> g = ExcelManager()->getExcel("tablemain.html", "excel");
    return g ? std::string(g->getCellSnapshotText(row, col)) : std::string();
  }

  QTemporaryDir home_;
  std::string oldHome_;
  QTimer poll_;
  bool answered_ = false;
  int disclaimers_ = 0;
};

TEST_F(DemoReportDesignerTest, ATableDesignedAndSavedAsAReportOpensFilledInTheReportCentre) {
  const TSampleBook book = ReadSampleBook();
  auto form = OpenBook();
  ASSERT_NE(form, nullptr);
  TCashData* engine = g_cashData.load();
  ASSERT_TRUE(PumpUntil([&] { return engine->getCashIndexExByID(cs_plus_soft, 904, true).d.base.id > 0; }, 30000))
      << "the plug-in rows never arrived";

  // From the report centre into the designer.
  g_html.load()->nativeToHtml("tablemain.html");
  ASSERT_TRUE(WaitUntilDrawn(*form, "designbtn", kDemoGreen)) << "the report centre has no 设计报表";
  ClickElement(*form, "designbtn");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "designer.html"; }, 20000)) << DemoCurPageName();
  ASSERT_TRUE(WaitUntilDrawn(*form, "plusbtn", kDemoGreen));
  ASSERT_TRUE(PumpUntil([&] { return grid() != nullptr; }, 10000));
  ASSERT_TRUE(PumpUntil([&] { return !grid()->getHtmlVcl("excel_toptool_allborder").ID.empty(); }, 20000))
      << "the tool bar was never drawn";

  // Before a name the page refuses to save; then the name, typed through the input method.
  ClickElement(*form, "plusbtn");
  ASSERT_TRUE(statusHas("请先填写报表名称")) << DemoTextOf("status");
  typeName(*form, kReportName);
  ASSERT_FALSE(HasFatalFailure());

  // Labels, the report's formula and a row to be deleted.
  typeCell(*form, 1, 1, "科目");
  typeCell(*form, 1, 2, "本月借方");
  typeCell(*form, 2, 1, "库存现金");
  typeCell(*form, 2, 2, kFormula);
  typeCell(*form, 1, 3, "期末余额");
  typeCell(*form, 2, 3, kBalanceFormula);
  typeCell(*form, 3, 1, "删掉我");
  ASSERT_FALSE(HasFatalFailure());
  const int rows = grid()->Rows();

  // The tool bar: a border and the money format on the formula, the scratch row deleted.
  toolOn(*form, 2, 2, "allborder");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([&] { return grid()->getCellUser(2, 2).border.bottom.Width == 1.0f; }, 10000))
      << "the border never came";
  EXPECT_EQ(grid()->getCellUser(2, 2).border.left.Width, 1.0f);
  toolOn(*form, 2, 2, "money");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([&] { return grid()->getCellUser(2, 2).datatype == dt_money; }, 10000));
  EXPECT_EQ(grid()->getCellUser(2, 2).FValue, kFormula) << "the format keeps the formula";
  toolOn(*form, 2, 3, "money");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([&] { return grid()->getCellUser(2, 3).datatype == dt_money; }, 10000));
  toolOn(*form, 3, 1, "delrow");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([&] { return grid()->Rows() == rows - 1; }, 10000)) << grid()->Rows();
  EXPECT_TRUE(grid()->getCellUser(3, 1).FValue.empty()) << grid()->getCellUser(3, 1).FValue;
  EXPECT_EQ(grid()->getCellUser(2, 2).FValue, kFormula);
  // The page reads the selected cell's format back through the grid.
  const int width = grid()->FGrid.getSnapshotColWidth(2), height = grid()->FGrid.getSnapshotRowHeight(2);
  toolOn(*form, 2, 2, "wider");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([&] { return grid()->FGrid.getSnapshotColWidth(2) == width + 40; }, 10000))
      << grid()->FGrid.getSnapshotColWidth(2);
  clickGrid(*form, "excel_toptool_taller");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([&] { return grid()->FGrid.getSnapshotRowHeight(2) == height + 10; }, 10000))
      << grid()->FGrid.getSnapshotRowHeight(2);
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("cellinfo").find("金额，2 位小数 · 下框线 1 像素") != std::string::npos; },
                        10000))
      << DemoTextOf("cellinfo");
  GrabStep(*form, "designed");

  // Saved as a table file through the save dialog, then opened again through the open dialog.
  const TCell before = grid()->getCellUser(2, 1);
  const std::string saved = WorkspaceDir() + "out/现金简表.wqf";
  fs::create_directories(WorkspaceDir() + "out");
  AnswerNextFileDialog(saved);
  ClickElement(*form, "savebtn");
  ASSERT_TRUE(statusHas("已保存表格")) << DemoTextOf("status");
  reactivate(*form);
  const std::string tableFile = fileBytes(saved);
  EXPECT_TRUE(isTableFile(tableFile));
  EXPECT_NE(tableFile.find(compactText(kFormula)), std::string::npos) << "the formula is not in the file";
  typeCell(*form, 1, 1, "改过");
  ASSERT_FALSE(HasFatalFailure());
  AnswerNextFileDialog(saved);
  ClickElement(*form, "openbtn");
  ASSERT_TRUE(statusHas("已打开表格")) << DemoTextOf("status");
  reactivate(*form);
  // The grid names the table by the name the file was saved under.
  EXPECT_NE(DemoTextOf("status").find("「现金简表」"), std::string::npos) << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil([&] { return grid()->getCellUser(1, 1).FValue == "科目"; }, 10000))
      << grid()->getCellUser(1, 1).FValue;
  EXPECT_EQ(grid()->getCellUser(2, 2).datatype, dt_money);
  EXPECT_EQ(grid()->getCellUser(2, 1).fontSize, before.fontSize);
  EXPECT_EQ(grid()->getCellUser(2, 1).fontName, before.fontName);
  // 还原 goes back to the saved file once more.
  typeCell(*form, 2, 1, "又改过");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "revertbtn");
  EXPECT_TRUE(PumpUntil([&] { return grid()->getCellUser(2, 1).FValue == "库存现金"; }, 10000))
      << grid()->getCellUser(2, 1).FValue;

  // A name the page can tell is wrong is refused before anything is sent.
  typeName(*form, "现金/简表");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "plusbtn");
  ASSERT_TRUE(statusHas("报表名称不能含")) << DemoTextOf("status");

  // 保存为报表 under a name the server refuses: the page says why, closes the progress box,
  // and nothing is stored. The page's clock stands still from here until a click is held back,
  // so the next clicks come within its 5 s however slow the machine is.
  struct TThaw {
    ~TThaw() { SetNowForTest({}); }
  } thaw;
  const TDateTime frozen = SystemNowDateTime();
  SetNowForTest([frozen] { return frozen; });
  typeName(*form, "现金\\简表");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "plusbtn");
  ASSERT_TRUE(statusHas("保存为报表失败：报表名称不合规", 30000)) << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil([] { return !g_html.load()->postFilePopBoxInfo().enable; }, 10000)) << "the progress box stays";
  EXPECT_FALSE(fs::exists(WorkspaceDir() + "demo/plus_files"));

  // Under its name: uploads are held 5 s apart, so the first clicks are refused on the page with
  // nothing sent; then it is uploaded, stored on the server's disk and registered as a plug-in.
  typeName(*form, kReportName);
  ASSERT_FALSE(HasFatalFailure());
  bool held = false;
  ASSERT_TRUE(PumpUntil(
      [&] {
        if (DemoTextOf("status").find("已保存为报表") != std::string::npos) return true;
        if (!held && DemoTextOf("status").find("至少相隔 5 秒") != std::string::npos) {
          held = true;
          // From the real time on, 5 s after the refused upload are long past.
          SetNowForTest({});
        }
        if (DemoTextOf("status").find("正在") == std::string::npos) ClickElement(*form, "plusbtn");
        PumpEvents(500);
        return false;
      },
      40000))
      << DemoTextOf("status");
  EXPECT_TRUE(held) << "a second upload within 5 s was not held back";
  EXPECT_EQ(DemoLines("upload refused").size(), 1u);
  EXPECT_EQ(DemoLines("upload header").size(), 1u) << "one upload accepted";
  EXPECT_EQ(DemoLines("upload stored").size(), 1u);
  EXPECT_EQ(CurPageData("progress"), "1/1");
  EXPECT_TRUE(PumpUntil([] { return !g_html.load()->postFilePopBoxInfo().enable; }, 10000)) << "the progress box stays";
  EXPECT_TRUE(PumpUntil([] { return CurPageData("list_changed") != "0"; }, 20000)) << "the new plug-in was never announced";
  const std::string row = storedPlusRow(kFirstUploadedPlus);
  ASSERT_FALSE(row.empty()) << "no plug-in row on the server";
  EXPECT_EQ(fieldOf(row, "T"), kReportName);
  EXPECT_NE(fieldOf(row, "fun_info:").find(kFormula), std::string::npos) << row;
  const std::string stored = fileBytes(WorkspaceDir() + "demo/plus_files/" + std::to_string(kFirstUploadedPlus) + ".wqf");
  EXPECT_TRUE(isTableFile(stored));
  EXPECT_NE(stored.find(compactText(kFormula)), std::string::npos);
  GrabStep(*form, "uploaded");

  // 新建 clears the table only when clicked a second time.
  ClickElement(*form, "newbtn");
  ASSERT_TRUE(statusHas("再点一次")) << DemoTextOf("status");
  EXPECT_EQ(grid()->getCellUser(1, 1).FValue, "科目");
  ClickElement(*form, "newbtn");
  EXPECT_TRUE(PumpUntil([&] { return grid()->getCellUser(1, 1).FValue.empty(); }, 10000))
      << grid()->getCellUser(1, 1).FValue;

  // The report centre lists it for the work month and opens it filled from the book.
  ClickElement(*form, "backbtn");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "tablemain.html"; }, 20000)) << DemoCurPageName();
  ASSERT_TRUE(WaitUntilDrawn(*form, "listbtn", kDemoGreen));
  const int work = book.workMonth;
  const std::string month = std::to_string(work);
  TypeIntoFilled(*form, "month", month);
  ClickElement(*form, "listbtn");
  const std::string item = "plus_list_listitem_" + std::to_string(kFirstUploadedPlus);
  ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(item).ID.empty(); }, 20000))
      << "the list never showed the new report: " << CurPageData("list");
  ClickRegion(*form, item);
  ASSERT_TRUE(PumpUntil([] { return CurPageData("picked") == std::to_string(kFirstUploadedPlus); }, 10000));
  ClickElement(*form, "openbtn");
  ASSERT_TRUE(PumpUntil([&] { return CurPageData("shown") == std::to_string(kFirstUploadedPlus) + ":" + month; },
                        40000))
      << DemoTextOf("status");
  EXPECT_EQ(disclaimers_, 1);
  // The work month's debits of cash, and its closing balance (each leaf's on the debit side).
  int64_t debit = 0, balance = 0;
  std::map<int32_t, int64_t> leaves;
  for (const auto& [key, dc] : book.amounts) {
    if (book.codeOf(key.first).rfind("1001", 0) != 0 || key.second > work) continue;
    leaves[key.first] += dc.first - dc.second;
    if (key.second == work) debit += dc.first;
  }
  for (const auto& [id, b] : leaves) balance += b > 0 ? b : 0;
  ASSERT_GT(balance, 0);
  EXPECT_TRUE(PumpUntil([&] { return centreCell(2, 3) == std::to_string(balance); }, 20000))
      << centreCell(2, 3) << " for " << balance;
  EXPECT_EQ(centreCell(2, 2), std::to_string(debit));
  // The design came along: the money format and the border.
  const std::shared_ptr<TExcel> centre = ExcelManager()->getExcel("tablemain.html", "excel");
  ASSERT_NE(centre, nullptr);
  EXPECT_EQ(centre->getCellUser(2, 3).datatype, dt_money);
  EXPECT_EQ(centre->getCellUser(2, 2).border.bottom.Width, 1.0f);
  EXPECT_EQ(centreCell(1, 1), "科目");
  EXPECT_EQ(centreCell(2, 1), "库存现金");
  EXPECT_EQ(DemoLines("byid id=" + std::to_string(kFirstUploadedPlus)).size(), 1u);
  // The open month is filled from the book: the page says which vouchers it counts.
  // Read once: the book's reader runs the book maker, far too slow for a polled condition.
  const std::string counted = "现金简表 " + std::to_string(ReadSampleBook().workMonth) + " 月：只计已审核凭证";
  EXPECT_TRUE(PumpUntil(
      [&] { return DemoTextOf("status").rfind(counted, 0) == 0; },
      10000))
      << DemoTextOf("status");
  GrabStep(*form, "opened");
}

// Numbers typed into the designer and marked 金额 show as typed, in yuan, with two places and
// thousands separated; so again after the table is saved and opened.
TEST_F(DemoReportDesignerTest, TypedAmountsShowAsTypedAndAfterReopening) {
  auto form = OpenBook();
  ASSERT_NE(form, nullptr);
  g_html.load()->nativeToHtml("tablemain.html");
  intoDesigner(*form);
  ASSERT_FALSE(HasFatalFailure());
  const struct {
    const char* typed;
    const char* shown;
  } amounts[] = {
      {"98765", "98,765.00"}, {"1234.5", "1,234.50"}, {"1234567.891", "1,234,567.89"}, {"1,234.50", "1,234.50"}};
  const auto shownText = [&](int row) {
    const TCell cell = grid()->getCellUser(row, 2);
    TAlphaColor colour = 0;
    return cell.datatype != dt_money ? std::string("not money: ") + cell.FValue
                                     : CellMoneyText(cell.FValue, cell.decimal_places, cell.getOnOff(kCellBigNumber),
                                                     cell.zero_style, cell.getOnOff(kCellNegativeFormat),
                                                     cell.negative_color, colour);
  };
  int row = 0;
  for (const auto& a : amounts) {
    typeCell(*form, ++row, 2, a.typed);
    toolOn(*form, row, 2, "money");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(PumpUntil([&] { return shownText(row) == a.shown; }, 10000)) << a.typed << " shows " << shownText(row);
  }
  GrabStep(*form, "typed amounts");

  const std::string saved = WorkspaceDir() + "out/金额.wqf";
  fs::create_directories(WorkspaceDir() + "out");
  typeName(*form, "金额");
  AnswerNextFileDialog(saved);
  ClickElement(*form, "savebtn");
  ASSERT_TRUE(statusHas("已保存表格")) << DemoTextOf("status");
  reactivate(*form);
  ClickElement(*form, "newbtn");
  ASSERT_TRUE(statusHas("再点一次")) << DemoTextOf("status");
  ClickElement(*form, "newbtn");
  ASSERT_TRUE(PumpUntil([&] { return grid()->getCellUser(1, 2).FValue.empty(); }, 10000));
  AnswerNextFileDialog(saved);
  ClickElement(*form, "openbtn");
  ASSERT_TRUE(statusHas("已打开表格")) << DemoTextOf("status");
  reactivate(*form);
  row = 0;
  for (const auto& a : amounts) {
    ++row;
    EXPECT_TRUE(PumpUntil([&] { return shownText(row) == a.shown; }, 10000))
        << a.typed << " reopened shows " << shownText(row);
  }
}

// A workbook written by openpyxl opened through 打开: its bold, borders and amount format come
// along, and its formula keeps its text and shows its result in yuan.
TEST_F(DemoReportDesignerTest, AnOpenpyxlWorkbookOpensWithItsBoldBordersAndFormula) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no Python with openpyxl";
  const std::string folder = WorkspaceDir() + "in/";
  fs::create_directories(folder);
  WriteWholeFile(folder + "make.py", R"PY(
import sys, openpyxl
from openpyxl.styles import Font, Border, Side
wb = openpyxl.Workbook()
ws = wb.active
thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
ws["A1"] = "项目"; ws["A1"].font = Font(bold=True)
ws["B1"] = "金额"; ws["B1"].font = Font(bold=True); ws["B1"].border = box
ws["B2"] = 1234.5; ws["B2"].number_format = "#,##0.00"; ws["B2"].border = box
ws["B3"] = 100; ws["B3"].number_format = "#,##0.00"
ws["B4"] = "=B2+B3"; ws["B4"].number_format = "#,##0.00"; ws["B4"].font = Font(bold=True)
wb.save(sys.argv[1])
)PY");
  const std::string book = folder + "别处.xlsx";
  const TToolResult made = RunTool(folder, OpenpyxlPython() + " make.py '" + book + "'");
  ASSERT_EQ(made.status, 0) << made.output;

  auto form = OpenBook();
  ASSERT_NE(form, nullptr);
  g_html.load()->nativeToHtml("tablemain.html");
  intoDesigner(*form);
  ASSERT_FALSE(HasFatalFailure());
  AnswerNextFileDialog(book);
  ClickElement(*form, "openbtn");
  ASSERT_TRUE(statusHas("已打开工作簿")) << DemoTextOf("status");
  reactivate(*form);
  ASSERT_TRUE(PumpUntil([&] { return grid()->getCellUser(1, 1).FValue == "项目"; }, 10000));
  for (const auto& [row, col] : {std::pair{1, 1}, std::pair{1, 2}, std::pair{4, 2}})
    EXPECT_TRUE(grid()->getCellUser(row, col).getOnOff(kCellBold)) << row << "," << col;
  EXPECT_FALSE(grid()->getCellUser(2, 2).getOnOff(kCellBold));
  for (int row : {1, 2}) {
    const TVEKBorder b = grid()->getCellUser(row, 2).border;
    EXPECT_TRUE(b.left.Width == 1 && b.top.Width == 1 && b.right.Width == 1 && b.bottom.Width == 1) << row;
  }
  EXPECT_EQ(grid()->getCellUser(3, 2).border.bottom.Width, 0);
  const TCell total = grid()->getCellUser(4, 2);
  EXPECT_EQ(total.FFunction, "=B2+B3");
  EXPECT_EQ(total.datatype, dt_money);
  EXPECT_TRUE(FormulaShowsResult(total));
  TAlphaColor colour = 0;
  EXPECT_EQ(CellMoneyText(total.FValue, total.decimal_places, total.getOnOff(kCellBigNumber), total.zero_style,
                          false, 0, colour),
            "1,334.50");
  GrabStep(*form, "workbook");
}

// A report designed after June was closed: the server keeps its results for the months closed
// before, so June opens with the numbers its close would have kept. A version with a formula
// the server cannot compute has none, and the report centre says so instead of passing its
// formulas off as figures.
TEST_F(DemoReportDesignerTest, AReportMadeAfterAMonthWasClosedOpensForThatMonthWithItsNumbers) {
  const TSampleBook book = ReadSampleBook();
  ASSERT_EQ(book.closedMonth, 6);
  auto form = OpenBook();
  ASSERT_NE(form, nullptr);
  TCashData* engine = g_cashData.load();
  ASSERT_TRUE(PumpUntil([&] { return engine->getCashIndexExByID(cs_plus_soft, 904, true).d.base.id > 0; }, 30000))
      << "the plug-in rows never arrived";
  g_html.load()->nativeToHtml("tablemain.html");
  intoDesigner(*form);
  ASSERT_FALSE(HasFatalFailure());
  typeName(*form, kReportName);
  typeCell(*form, 2, 1, "库存现金");
  typeCell(*form, 2, 2, kFormula);
  typeCell(*form, 2, 3, kBalanceFormula);
  typeCell(*form, 3, 1, "本年收入");
  typeCell(*form, 3, 2, "$累计净发生额(6001)");
  // An amount left in the default format, and one marked 金额 that comes to nothing: capital is
  // not paid back.
  typeCell(*form, 4, 1, "库存商品");
  typeCell(*form, 4, 2, "$借方发生额(1405)");
  typeCell(*form, 5, 1, "实收资本减少");
  typeCell(*form, 5, 2, "$借方发生额(4001)");
  ASSERT_FALSE(HasFatalFailure());
  for (const auto& [row, col] : {std::pair{2, 2}, std::pair{2, 3}, std::pair{3, 2}, std::pair{5, 2}}) {
    toolOn(*form, row, col, "money");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(PumpUntil([&] { return grid()->getCellUser(row, col).datatype == dt_money; }, 10000));
  }
  const int width = grid()->FGrid.getSnapshotColWidth(2);
  toolOn(*form, 3, 2, "wider");  // room for the year's revenue
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([&] { return grid()->FGrid.getSnapshotColWidth(2) == width + 40; }, 10000));
  saveAsReport(*form);
  ASSERT_FALSE(HasFatalFailure());
  // On the server's disk with the answer: June's results, its quarter's and its half year's.
  const int32_t june = kFirstUploadedPlus * 100 + 6;
  EXPECT_EQ(fieldOf(storedResultRow(june), "plus_id:"), std::to_string(kFirstUploadedPlus));
  EXPECT_FALSE(storedResultRow(kFirstUploadedPlus * 100 + 22).empty());
  EXPECT_FALSE(storedResultRow(kFirstUploadedPlus * 100 + 31).empty());

  openInCentre(*form, kFirstUploadedPlus, "6");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([&] { return CurPageData("shown") == std::to_string(kFirstUploadedPlus) + ":6"; }, 40000))
      << DemoTextOf("status");
  // June's debits of cash, its closing balance, and the year's revenue to June before the carries.
  int64_t debit = 0, balance = 0, revenue = 0;
  std::map<int32_t, int64_t> leaves;
  for (const auto& [key, dc] : book.amounts) {
    const std::string code = book.codeOf(key.first);
    if (code.rfind("6001", 0) == 0 && key.second >= 1 && key.second <= 6) {
      const auto carried = book.carried.count(key) ? book.carried.at(key) : std::pair<int64_t, int64_t>{};
      revenue += (dc.second - carried.second) - (dc.first - carried.first);
    }
    if (code.rfind("1001", 0) != 0 || key.second > 6) continue;
    leaves[key.first] += dc.first - dc.second;
    if (key.second == 6) debit += dc.first;
  }
  for (const auto& [id, b] : leaves) balance += b > 0 ? b : 0;
  ASSERT_GT(debit, 0);
  ASSERT_GT(revenue, 0);
  EXPECT_TRUE(PumpUntil([&] { return centreCell(2, 2) == std::to_string(debit); }, 20000))
      << centreCell(2, 2) << " for " << debit;
  EXPECT_EQ(centreCell(2, 3), std::to_string(balance));
  EXPECT_EQ(centreCell(3, 2), std::to_string(revenue));
  // Amounts show in yuan, as the grid draws a cell's value: the one left in the default format
  // too, and a zero as one.
  int64_t goods = 0;
  for (const auto& [key, dc] : book.amounts)
    if (book.codeOf(key.first).rfind("1405", 0) == 0 && key.second == 6) goods += dc.first;
  ASSERT_GT(goods, 0);
  const auto shownText = [](int row, int col) {
    const std::shared_ptr<TExcel> g = ExcelManager()->getExcel("tablemain.html", "excel");
    if (!g) return std::string();
    const TCell cell = g->getCellUser(row, col);
    if (cell.datatype != dt_money) return std::string(g->getCellSnapshotText(row, col));
    TAlphaColor colour = 0;
    return CellMoneyText(cell.FValue, cell.decimal_places, cell.getOnOff(kCellBigNumber), cell.zero_style,
                         cell.getOnOff(kCellNegativeFormat), cell.negative_color, colour);
  };
  const struct {
    int row, col;
    std::string shown;
  } amounts[] = {{2, 2, money(debit, true)}, {3, 2, money(revenue, true)}, {4, 2, money(goods, true)}, {5, 2, "0.00"}};
  for (const auto& a : amounts) {
    EXPECT_TRUE(PumpUntil([&] { return shownText(a.row, a.col) == a.shown; }, 10000))
        << "row " << a.row << " shows " << shownText(a.row, a.col) << ", not " << a.shown;
  }
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == std::string(kReportName) + " 6 月"; }, 10000))
      << DemoTextOf("status");
  PumpEvents(1000);  // the surface catches up with the page
  GrabStep(*form, "june");

  // A new version with a cash-flow formula: the server keeps no results for it.
  intoDesigner(*form);
  ASSERT_FALSE(HasFatalFailure());
  typeName(*form, kReportName);
  typeCell(*form, 2, 1, "现金流量");
  typeCell(*form, 2, 2, "$现金流量(01)");
  ASSERT_FALSE(HasFatalFailure());
  saveAsReport(*form);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(storedResultRow(june).empty());
  EXPECT_FALSE(DemoLines("results none plus=" + std::to_string(kFirstUploadedPlus)).empty());
  openInCentre(*form, kFirstUploadedPlus, "6");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("服务器没有存这张报表当月的结果") != std::string::npos; },
                        40000))
      << DemoTextOf("status");
  EXPECT_EQ(CurPageData("missing"), "1");
  PumpEvents(1000);
  GrabStep(*form, "no results");
}

// 保存为报表 with the server away is said at once; a save the server stored before it died
// unanswered is read back once it is there again, not left as "maybe not saved".
TEST_F(DemoReportDesignerTest, ASaveThatCannotBeSentIsSaidAtOnceAndOneWhoseAnswerWasLostIsReadBack) {
  auto form = OpenBook();
  ASSERT_NE(form, nullptr);
  TCashData* engine = g_cashData.load();
  ASSERT_TRUE(PumpUntil([&] { return engine->getCashIndexExByID(cs_plus_soft, 904, true).d.base.id > 0; }, 30000))
      << "the plug-in rows never arrived";
  g_html.load()->nativeToHtml("tablemain.html");
  intoDesigner(*form);
  if (HasFatalFailure()) return;
  typeName(*form, "断线简表");
  typeCell(*form, 1, 1, "科目");
  if (HasFatalFailure()) return;
  const auto connected = [] { return isClientConnected(); };  // what the page reads

  StopDemo();
  ASSERT_TRUE(PumpUntil([&] { return !connected(); }, 30000)) << "the client never saw the server go";
  ClickElement(*form, "plusbtn");
  EXPECT_TRUE(statusHas("网络未连接，报表「断线简表」没有保存", 3000)) << DemoTextOf("status");

  ASSERT_TRUE(StartDemo());
  ASSERT_TRUE(PumpUntil(connected, 30000)) << "the client never came back";
  DemoCommand("dieafter upload");
  // Clicked again while the server still refuses an upload before the book is entered again.
  ASSERT_TRUE(PumpUntil(
      [&] {
        if (!DemoLines("upload header").empty()) return true;
        if (DemoTextOf("status").find("正在") == std::string::npos) ClickElement(*form, "plusbtn");
        PumpEvents(1000);
        return false;
      },
      60000))
      << DemoTextOf("status");
  ASSERT_TRUE(PumpUntil([this] { return !DemoLines("died before answering").empty(); }, 30000))
      << "the server never stored the report";
  EXPECT_TRUE(statusHas("连接中断", 30000)) << DemoTextOf("status");
  EXPECT_EQ(DemoTextOf("status").find("已保存为报表"), std::string::npos) << DemoTextOf("status");
  ASSERT_TRUE(StartDemo());
  EXPECT_TRUE(statusHas("服务器已保存报表「断线简表」", 60000)) << DemoTextOf("status");
}

}  // namespace
