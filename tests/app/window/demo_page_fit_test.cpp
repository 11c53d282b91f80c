// Every demo page in the main window of a 1366×768 and of a 1920×1080 screen: each page is
// laid out again for the new size, nothing it shows is cut off, its main grid or card takes
// the room there is, no text a page sets is smaller than 12 px, no text box is narrower than
// its text, no div's lines run out of its box or over each other, no column cuts its title, a
// statement's last row (合计) is drawn in the window, an amount column holds the largest amount
// and a 凭证号 column a five-digit number, the empty voucher shows six lines, and
// the voucher page's totals and labels stand over their columns and fields. The pages the left
// menu opens beside it, in less room, show as whole there on the small screen.
// A grab per page and size is kept in the test's output folder.
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "page/model/div_text.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/text_fit.h"
#include "platform/work_surface.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"
#include "app/window/main_window_services.h"
#include "cache/cash_engine.h"
#include "voucher/document_base.h"
#include "demo_fixture.h"

#include <nlohmann/json.hpp>

namespace {

struct TScreen {
  int width, height;
};
constexpr TScreen kScreens[] = {{1366, 768}, {1920, 1080}};

// The page's element that grows with the window: it reaches within this many pixels of the
// surface's bottom (and of its right side where `wide`).
constexpr float kFillSlack = 120;

struct TFitPage {
  const char* name;
  const char* from;  // a home tile, or (after "@") a button of the page before
  const char* file;
  const char* drawn;  // an element in the demo green once the page is drawn
  const char* fills;
  bool wide;
  const char* grid;  // "" or the grid whose rows must be inside
  int rows;          // data rows of the grid that must be inside (0: every row it has, up to 20;
                     // -1: the rows are only waited for, as a long list scrolls)
};

const TFitPage kPages[] = {
    {"home", "", "home.html", "m_voucher", "dash", true, "", 0},
    {"voucher", "m_voucher", "document.html", "b_new", "card", false, "document_table", 0},
    {"voucher-list", "m_vlist", "vlist.html", "querybtn", "vouchers", true, "vouchers", 20},
    {"trial", "m_trial", "trial.html", "querybtn", "trial", true, "trial", 0},
    {"subledger", "m_subledger", "subledger.html", "showbtn", "ledger", true, "ledger", -1},
    {"gledger", "m_gledger", "gledger.html", "showbtn", "ledger", true, "ledger", -1},
    {"opening", "m_opening", "blanace.html", "setbtn", "excel", true, "excel", -1},
    {"balance-sheet", "m_balance", "balance_sheet.html", "querybtn", "report", true, "", 0},
    {"income", "m_income", "income.html", "querybtn", "report", true, "", 0},
    {"accounts", "m_accounts", "accounts.html", "backbtn", "accounts", false, "accounts", -1},
    {"items", "@b_items", "items.html", "backbtn", "items", false, "items", -1},
    {"import", "m_import", "import.html", "backbtn", "detail_box", true, "", 0},
    {"month-end", "m_over", "acwork/over.html", "backbtn", "", false, "", 0},
    {"account-settings", "b_account", "account_settings.html", "backbtn", "", false, "", 0},
    {"plugins", "m_plugins", "plugins.html", "backbtn", "plugins", true, "", 0},
    {"report-centre", "@reportsbtn", "tablemain.html", "listbtn", "excel", true, "", 0},
    {"designer", "@designbtn", "designer.html", "backbtn", "excel", true, "", 0},  // its 返回 leads back
};

// Placeholders the page declares that must show whole.
struct TPlaceholder {
  const char* id;
  const char* text;
};
const TPlaceholder kVoucherPlaceholders[] = {{"l_acc_name", "按名称选科目"}, {"l_acc", "选科目"}, {"l_qty", "数量"}, {"l_price", "单价"}};

bool inside(const TDomStyleArea& box, float w, float h) {
  return box.left >= -0.5f && box.top >= -0.5f && box.left + box.width <= w + 0.5f &&
         box.top + box.height <= h + 0.5f;
}

std::string boxText(const TDomStyleArea& b) {
  return std::to_string(int(b.left)) + "," + std::to_string(int(b.top)) + " " + std::to_string(int(b.width)) + "x" +
         std::to_string(int(b.height));
}

// A div's text wrapped to its box as the page lays it out: every line inside the box, and no
// number broken across two lines (a year read as "20" and "24").
void divTextFaults(const TDom& dom, std::vector<std::string>& faults) {
  const TDomStyle& st = dom.drawStyle;
  const std::string& id = dom.base.ID;
  float widest = 0;
  const std::vector<std::string> lines = wrapTextLines(dom.htmltext, st.FFont.size, st.FFont.bold, st.FWorkArea.width, widest);
  const float lineHeight = std::max(st.FFont.lineHeight, st.FFont.size);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (size_t i = 1; i < lines.size(); ++i)
    if (!lines[i - 1].empty() && !lines[i].empty() && digit(lines[i - 1].back()) && digit(lines[i].front()))
      faults.push_back(id + " breaks a number across lines: \"" + lines[i - 1] + "\" / \"" + lines[i] + "\"");
  if (float(lines.size()) * lineHeight > st.FWorkArea.height + 0.5f)
    faults.push_back(id + " needs " + std::to_string(lines.size()) + " lines of " + std::to_string(int(lineHeight)) +
                     " px, has " + std::to_string(int(st.FWorkArea.height)) + " px: " + dom.htmltext);
}

// Every fault of the shown page at the surface's size, one line each.
void collectFaults(const TDom& dom, float w, float h, bool scrolled, std::vector<std::string>& faults) {
  const TDomStyle& st = dom.drawStyle;
  if (st.FDisplay == "none") return;
  const TDomStyleArea& box = st.FShowArea;
  const std::string& id = dom.base.ID;
  const bool shown = box.width >= 1 && box.height >= 1;
  if (shown && !scrolled && !id.empty() && !inside(box, w, h)) faults.push_back(id + " cut off at " + boxText(box));
  const std::string& tag = dom.base.LabelName;
  if (shown && tag == "div" && !dom.htmltext.empty() && st.FFont.size < 12)
    faults.push_back(id + " text of " + std::to_string(st.FFont.size) + " px");
  if (shown && tag == "div" && !dom.htmltext.empty()) divTextFaults(dom, faults);
  if (shown && tag == "input") {
    const TInputStyle& in = st.FInput;
    if (st.FFont.size < 12) faults.push_back(id + " text of " + std::to_string(st.FFont.size) + " px");
    if (!in.placeholder.empty() && in.placeholderFont.size < 12)
      faults.push_back(id + " placeholder of " + std::to_string(in.placeholderFont.size) + " px");
    if (dom.base.FInputDataType == dt_combobox && in.item_font.size < 12)
      faults.push_back(id + " drop-down items of " + std::to_string(in.item_font.size) + " px");
    std::string value = dom.base.FInputValue;
    // A picked item is kept as its record; the box shows its name.
    if (!value.empty() && value[0] == '{') {
      const nlohmann::json item = nlohmann::json::parse(value, nullptr, false);
      value = item.is_object() ? item.value("text", item.value("name", std::string())) : std::string();
    }
    float tw = 0, th = 0;
    if (!value.empty() && dom.base.FInputDataType != dt_password &&
        fitTextToWidth(value, st.FFont.size, st.FFont.bold, in.editArea.width, tw, th) != value)
      faults.push_back(id + " narrower (" + std::to_string(int(in.editArea.width)) + ") than its text " + value);
  }
  const bool scrolls = scrolled || st.overflow_y == "auto" || st.overflow_x == "auto" || tag == "list";
  for (const TDom& child : g_domTree.childDomsInSnapshot(id.empty() ? std::string(kRootDomID) : id))
    collectFaults(child, w, h, scrolls, faults);
}

class DemoPageFitTest : public DemoReportTest {
 protected:
  void SetUp() override {
    DemoReportTest::SetUp();
    SetUpDocumentPool();
  }
  void TearDown() override {
    DemoReportTest::TearDown();
    TearDownDocumentPool();
  }

  void open(TForm1& form, const TFitPage& p) {
    // A page counts as arrived once it shows what a user opened it for, so that its grab is
    // what an accountant reads, not a sheet still being set up.
    static const std::pair<const char*, const char*> kShownWhen[] = {
        {"document.html", "loaded"}, {"balance_sheet.html", "shown_month"}, {"income.html", "shown_month"},
        {"gledger.html", "shown"},   {"subledger.html", "shown"}};
    const auto arrived = [&] {
      if (DemoCurPageName() != p.file) return false;
      for (const auto& [file, data] : kShownWhen) {
        if (std::string(p.file) != file) continue;
        const std::string v = CurPageData(data);
        return !v.empty() && v != "0";
      }
      return true;
    };
    if (*p.from && *p.from != '@' && DemoCurPageName() != "home.html") {
      // A page busy with its rows may swallow the click on 返回: clicked again, as a user would.
      for (int again = 0; again < 3 && DemoCurPageName() != "home.html"; ++again) {
        ClickElement(form, DemoCurPageName() == "document.html" ? "b_back" : "backbtn");
        PumpUntil([] { return DemoCurPageName() == "home.html"; }, 10000);
      }
    }
    if (*p.from == '@') {
      ASSERT_TRUE(WaitUntilDrawn(form, p.from + 1, kDemoGreen)) << p.from;
      ClickElement(form, p.from + 1);
      ASSERT_TRUE(PumpUntil(arrived, 20000)) << p.name << ": " << DemoCurPageName();
    } else if (*p.from) {
      OpenFromHome(form, p.from, arrived);
    }
    ASSERT_TRUE(WaitUntilDrawn(form, p.drawn, kDemoGreen)) << p.name << ": " << p.drawn << " never drawn";
  }

  // The window sized as a maximised window of the screen, and the page laid out for it.
  void resizeTo(TForm1& form, const TScreen& s) {
    form.resize(s.width, s.height);
    PumpEvents();
    TWorkSurface* work = form.workSurface();
    const float w = float(work->width()), h = float(work->height());
    const TDom root = g_domTree.snapshotRoot();
    std::vector<TDom> top = g_domTree.childDomsInSnapshot(root.base.ID.empty() ? kRootDomID : root.base.ID);
    ASSERT_FALSE(top.empty());
    const std::string pageId = top.front().base.ID;
    EXPECT_TRUE(PumpUntil(
        [&] {
          const TDomStyleArea b = g_domTree.getDomInSnapshot(pageId, true).drawStyle.FShowArea;
          return std::abs(b.width - w) < 1 && std::abs(b.height - h) < 1;
        },
        20000))
        << "the page was not laid out again for " << w << "x" << h << ": "
        << boxText(g_domTree.getDomInSnapshot(pageId, true).drawStyle.FShowArea);
    EXPECT_TRUE(PumpUntil([&] { return work->surfaceImage().size() == QSize(int(w), int(h)); }, 20000))
        << "no frame of the new size was shown";
  }

  // The faults of the page as it stands, waited for while the page still settles.
  std::vector<std::string> faultsOf(TForm1& form, const TFitPage& p, std::shared_ptr<TExcel> grid) {
    TWorkSurface* work = form.workSurface();
    const float w = float(work->width()), h = float(work->height());
    std::vector<std::string> faults;
    PumpUntil(
        [&] {
          faults.clear();
          collectFaults(g_domTree.snapshotRoot(), w, h, false, faults);
          if (*p.fills) {
            const TDomStyleArea b = g_domTree.getDomInSnapshot(p.fills, true).drawStyle.FShowArea;
            if (b.top + b.height < h - kFillSlack || (p.wide && b.left + b.width < w - kFillSlack))
              faults.push_back(std::string(p.fills) + " does not take the room: " + boxText(b));
          }
          if (grid) gridFaults(*grid, p, w, h, faults);
          if (grid) headerFaults(form, *grid, p, faults);
          if (grid) widestFaults(*grid, p, faults);
          if (grid && p.rows == 0 && std::string(p.file) != "document.html") lastRowShown(form, *grid, p, faults);
          if (grid && std::string(p.file) == "document.html") voucherFaults(*grid, faults);
          return faults.empty();
        },
        5000);
    return faults;
  }

  // The first page's rows (or the asked number) stand inside the grid's box and the window.
  static void gridFaults(TExcel& grid, const TFitPage& p, float w, float h, std::vector<std::string>& faults) {
    const int header = grid.getLayuiHeaderRowCount();
    const int have = grid.FGrid.getSnapshotRowCount() - header;
    if (have < 1) {
      faults.push_back(std::string(p.grid) + " shows no rows");
      return;
    }
    if (p.rows < 0) return;
    const int want = p.rows > 0 ? p.rows : std::min(have, 20);
    if (have < want) {
      faults.push_back(std::string(p.grid) + " has " + std::to_string(have) + " rows, not " + std::to_string(want));
      return;
    }
    const TDomStyleArea gridBox = g_domTree.getDomInSnapshot(p.grid, true).drawStyle.FShowArea;
    const TDomStyleArea last = DemoCellBox(grid, p.grid, header + want, 1);
    if (last.top + last.height > gridBox.top + gridBox.height + 0.5f || !inside(last, w, h))
      faults.push_back(std::string(p.grid) + " row " + std::to_string(want) + " at " + boxText(last) +
                       " outside its box " + boxText(gridBox));
  }

  // Each column's title is drawn whole in its header cell: the ink there is as wide as the
  // whole title (a cut title, "方" for 方向, leaves half of it).
  static void headerFaults(TForm1& form, TExcel& grid, const TFitPage& p, std::vector<std::string>& faults) {
    const int header = grid.getLayuiHeaderRowCount();
    if (header < 1) return;
    const QImage image = form.workSurface()->surfaceImage();
    const float size = float(grid.FLayuiStyle.title_size);
    for (int c = 1; c <= grid.Cols(); ++c) {
      const std::string title = grid.getCellValue(header, c);
      if (title.empty()) continue;
      float tw = 0, th = 0;
      fitTextToWidth(title, size, grid.FLayuiStyle.title_Bold, 1e6f, tw, th, grid.FLayuiStyle.title_Name);
      const TDomStyleArea cell = DemoCellBox(grid, p.grid, header, c);
      if (!inside(cell, float(image.width()), float(image.height()))) continue;
      const QRect ink = DemoCellInk(image, cell);
      if (float(ink.width()) < tw - 2 - size / 2)
        faults.push_back(std::string(p.grid) + " column " + std::to_string(c) + " (" + std::to_string(int(cell.width)) +
                         " px) draws " + std::to_string(ink.width()) + " px of its title " + title + " (" +
                         std::to_string(int(tw)) + " px)");
    }
  }

  // A column of amounts has room for the largest amount a book holds, a 凭证号 column for a
  // five-digit number, inside the 5 px the cell keeps on each side.
  static void widestFaults(TExcel& grid, const TFitPage& p, std::vector<std::string>& faults) {
    const int header = grid.getLayuiHeaderRowCount();
    if (header < 1) return;
    const float size = float(grid.FLayuiStyle.cell_font_size > 0 ? grid.FLayuiStyle.cell_font_size : 14);
    for (int c = 1; c <= grid.Cols(); ++c) {
      const std::string title = grid.getCellValue(header, c);
      const auto has = [&](const char* part) { return title.find(part) != std::string::npos; };
      const bool number = title == "凭证号", money = has("借") || has("贷") || has("余额") || has("金额");
      if (!number && !money) continue;
      const std::string widest = number ? "记99999" : "999,999,999,999.99";
      float tw = 0, th = 0;
      fitTextToWidth(widest, size, false, 1e6f, tw, th);
      const float room = DemoCellBox(grid, p.grid, header, c).width - 10;
      if (tw > room)
        faults.push_back(std::string(p.grid) + " column " + title + " has " + std::to_string(int(room)) + " px for " +
                         widest + " (" + std::to_string(int(std::ceil(tw))) + " px)");
    }
  }

  // The list's last row (a statement's 合计) is drawn in the window, not only laid out there.
  static void lastRowShown(TForm1& form, TExcel& grid, const TFitPage& p, std::vector<std::string>& faults) {
    const int header = grid.getLayuiHeaderRowCount();
    const int last = grid.FGrid.getSnapshotRowCount();
    if (last <= header) return;
    const QImage image = form.workSurface()->surfaceImage();
    for (int c = 1; c <= grid.Cols(); ++c)
      if (!DemoCellInk(image, DemoCellBox(grid, p.grid, last, c)).isEmpty()) return;
    faults.push_back(std::string(p.grid) + " does not show its last row " + grid.getCellValue(last, 1) +
                     grid.getCellValue(last, 2) + " at " + boxText(DemoCellBox(grid, p.grid, last, 1)));
  }

  // Six lines of the voucher fit its grid; the totals stand under their columns and the line
  // form's labels over their fields; the placeholders show whole in a readable size.
  static void voucherFaults(TExcel& voucherGrid, std::vector<std::string>& faults) {
    TExcel* grid = &voucherGrid;
    const TDomStyleArea gridBox = g_domTree.getDomInSnapshot("document_table", true).drawStyle.FShowArea;
    const float header = float(grid->FGrid.getSnapshotRowHeight(1)), line = float(grid->FGrid.getSnapshotRowHeight(2));
    if (gridBox.height < header + 6 * line)
      faults.push_back("the voucher grid holds fewer than six lines: " + boxText(gridBox));
    const int lines = grid->FGrid.getSnapshotRowCount() - grid->getLayuiHeaderRowCount();
    if (lines < 6) faults.push_back("the empty voucher shows " + std::to_string(lines) + " lines, not six");
    const auto under = [&](const char* id, const TDomStyleArea& column) {
      const TDomStyleArea b = g_domTree.getDomInSnapshot(id, true).drawStyle.FShowArea;
      if (b.left < column.left - 0.5f || b.left + b.width > column.left + column.width + 0.5f)
        faults.push_back(std::string(id) + " at " + boxText(b) + " is not under its column " + boxText(column));
    };
    under("d_total_J", DemoCellBox(*grid, "document_table", 1, 3));
    under("d_total_D", DemoCellBox(*grid, "document_table", 1, 4));
    const std::pair<const char*, const char*> labels[] = {
        {"lt_no", "l_no"}, {"lt_memo", "l_memo"}, {"lt_code", "l_code"}, {"lt_debit", "l_debit"}, {"lt_credit", "l_credit"}};
    for (const auto& [label, field] : labels) {
      const TDomStyleArea l = g_domTree.getDomInSnapshot(label, true).drawStyle.FShowArea;
      const TDomStyleArea f = g_domTree.getDomInSnapshot(field, true).drawStyle.FShowArea;
      if (std::abs(l.left - f.left) > 1 || l.top + l.height > f.top + 0.5f)
        faults.push_back(std::string(label) + " at " + boxText(l) + " is not over " + field + " at " + boxText(f));
    }
    for (const TPlaceholder& ph : kVoucherPlaceholders) {
      const TInputStyle in = g_domTree.getDomInSnapshot(ph.id, true).drawStyle.FInput;
      if (in.placeholder != ph.text)
        faults.push_back(std::string(ph.id) + " shows its placeholder as \"" + in.placeholder + "\"");
    }
  }
};

TEST_F(DemoPageFitTest, EveryPageFitsTheWindowOfBothScreens) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  // The login page first, as OpenSignedIn meets it, measured before the user signs in.
  TMainWindowServices services = DefaultMainWindowServices();
  services.showMessage = [](QWidget*, const std::string&) {};
  auto form = std::make_unique<TForm1>(services);
  ASSERT_TRUE(form->StartUp());
  ASSERT_TRUE(WaitUntilDrawn(*form, "loginbtn", kDemoGreen)) << "the demo's login page was never drawn";
  const TFitPage login{"login", "", "login.html", "loginbtn", "", false, "", 0};
  for (const TScreen& s : kScreens) {
    resizeTo(*form, s);
    const std::vector<std::string> faults = faultsOf(*form, login, nullptr);
    GrabStep(*form, std::string("login-") + std::to_string(s.width));
    for (const std::string& f : faults) ADD_FAILURE() << "login at " << s.width << "x" << s.height << ": " << f;
  }
  g_user = 0;
  TypeInto(*form, "account", "demo");
  TypeInto(*form, "password", "demo");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "loginbtn");
  ASSERT_EQ(WaitForDemo("login "), "login demo ok");
  ASSERT_TRUE(PumpUntil([] { return g_user.load() == 1; }, 20000));
  ASSERT_TRUE(WaitUntilDrawn(*form, "books_title", kDemoGreen)) << "the home page was never drawn";
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  for (const TFitPage& p : kPages) {
    SCOPED_TRACE(p.name);
    open(*form, p);
    if (HasFatalFailure()) return;
    std::shared_ptr<TExcel> grid = *p.grid ? WaitForPageGrid(p.file, p.grid) : nullptr;
    if (*p.grid) {
      ASSERT_NE(grid, nullptr) << p.grid;
    }
    for (const TScreen& s : kScreens) {
      resizeTo(*form, s);
      const std::vector<std::string> faults = faultsOf(*form, p, grid);
      // A list's grab waits until its rows are drawn and hold still (the new voucher has none).
      const std::string grab = std::string(p.name) + "-" + std::to_string(s.width);
      if (*p.grid && std::string(p.file) != "document.html")
        grabAndCheck(*form, grab, p.grid);
      else if (*p.grid)
        GrabStep(*form, grab);  // the voucher page: its caret blinks
      else {
        // A page without a list is grabbed once its redraw for the new size is over.
        EXPECT_TRUE(WaitUntilStill(*form, QRect(QPoint(0, 0), form->workSurface()->surfaceImage().size())))
            << p.name << ": the page never held still";
        GrabStep(*form, grab);
      }
      for (const std::string& f : faults) ADD_FAILURE() << p.name << " at " << s.width << "x" << s.height << ": " << f;
    }
  }
}


// The left menu's rows as the demo user's menu numbers them.
constexpr int kVouchersGroup = 1, kBooksGroup = 5, kReportsGroup = 10, kSettingsGroup = 13, kAccountsItem = 14;

// A page opened from the left menu stands in the work area beside it, smaller than the window. In
// this order: the balance sheet follows the trial balance, whose status line stands at its top.
struct TBesidePage {
  TFitPage page;
  int row;  // its row of the left menu
};
const TBesidePage kBesidePages[] = {
    {{"voucher", "", "document.html", "b_new", "card", false, "document_table", 0}, 2},
    {{"trial", "", "trial.html", "querybtn", "trial", true, "trial", 0}, 8},
    {{"balance-sheet", "", "balance_sheet.html", "querybtn", "report", true, "", 0}, 11},
};

// The drawn region of a list's row lies wholly inside the list's box and clear of the other element.
bool rowWholeAndClear(const std::string& list, const std::string& row, const std::string& other) {
  const THtmlVcl v = g_htmlVcls->getHtmlVcl(row);
  const TDomStyleArea box = g_domTree.getDomInSnapshot(list, true).drawStyle.FShowArea;
  const TDomStyleArea o = g_domTree.getDomInSnapshot(other, true).drawStyle.FShowArea;
  const TDomStyleArea& r = v.area;
  const bool inBox = !v.ID.empty() && r.height > 0 && r.top >= box.top - 0.5f && r.top + r.height <= box.top + box.height + 0.5f;
  const bool clear = r.top + r.height <= o.top + 0.5f || r.top >= o.top + o.height - 0.5f;
  return inBox && clear;
}

// No other text of the work page stands over its title.
void titleCovered(std::vector<std::string>& faults) {
  const TDomStyleArea t = g_domTree.getDomInSnapshot("title", true).drawStyle.FShowArea;
  const std::function<void(const TDom&)> walk = [&](const TDom& dom) {
    if (dom.drawStyle.FDisplay == "none") return;
    const TDomStyleArea& b = dom.drawStyle.FShowArea;
    if (dom.base.ID != "title" && dom.base.LabelName == "div" && !dom.htmltext.empty() && b.width >= 1 &&
        b.height >= 1 && b.left < t.left + t.width && t.left < b.left + b.width && b.top < t.top + t.height &&
        t.top < b.top + b.height)
      faults.push_back(dom.base.ID + " \"" + dom.htmltext + "\" at " + boxText(b) + " over the title at " + boxText(t));
    for (const TDom& child : g_domTree.childDomsInSnapshot(dom.base.ID)) walk(child);
  };
  for (const TDom& child : g_domTree.childDomsInSnapshot("workroot")) walk(child);
}

// On the small screen, with 凭证, 账簿 and 报表 open in the left menu, 设置 below them shows whole
// in the menu and opens with a click (it lay under 最近打开); the pages the menu opens beside it
// show whole there: six lines of the voucher, the trial balance's 合计, the balance sheet's title
// clear of its status line.
TEST_F(DemoPageFitTest, PagesOpenedFromTheMenuShowWholeBesideItOnTheSmallScreen) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  std::unique_ptr<TForm1> form = OpenSignedIn();
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  resizeTo(*form, kScreens[0]);
  const auto row = [](int item) { return "menulist_listitem_" + std::to_string(item); };
  const auto drawn = [](const std::string& region) { return !g_htmlVcls->getHtmlVcl(region).ID.empty(); };
  for (int group : {kVouchersGroup, kBooksGroup, kReportsGroup}) {
    ASSERT_TRUE(PumpUntil([&] { return drawn(row(group)); }, 20000)) << row(group) << " never drawn";
    ClickRegion(*form, row(group));
    ASSERT_TRUE(PumpUntil([&] { return drawn(row(group + 1)); }, 10000)) << "group " << group << " never opened";
  }
  ASSERT_TRUE(PumpUntil([&] { return drawn(row(kSettingsGroup)); }, 10000));
  PumpEvents(300);
  GrabStep(*form, "menu-open");
  EXPECT_TRUE(rowWholeAndClear("menulist", row(kSettingsGroup), "history_title"))
      << "设置 at " << boxText(g_htmlVcls->getHtmlVcl(row(kSettingsGroup)).area) << ", the menu at "
      << boxText(g_domTree.getDomInSnapshot("menulist", true).drawStyle.FShowArea) << ", 最近打开 at "
      << boxText(g_domTree.getDomInSnapshot("history_title", true).drawStyle.FShowArea);
  ClickRegion(*form, row(kSettingsGroup));
  EXPECT_TRUE(PumpUntil([&] { return drawn(row(kAccountsItem)); }, 5000)) << "a click on 设置 did not open it";
  ClickRegion(*form, row(kSettingsGroup));  // closed again: the three groups fit the menu's box
  ASSERT_TRUE(PumpUntil([&] { return !drawn(row(kAccountsItem)); }, 5000)) << "设置 did not close";

  TWorkSurface* work = form->workSurface();
  const float w = float(work->width()), h = float(work->height());
  for (const TBesidePage& b : kBesidePages) {
    const TFitPage& p = b.page;
    SCOPED_TRACE(p.name);
    ASSERT_TRUE(PumpUntil([&] { return rowWholeAndClear("menulist", row(b.row), "history_title"); }, 10000))
        << row(b.row) << " not shown whole";
    ClickRegion(*form, row(b.row));
    ASSERT_TRUE(PumpUntil([&] { return WorkPageName() == p.file && DemoDisplayOf("workroot") == "block"; }, 20000))
        << WorkPageName();
    ASSERT_TRUE(WaitUntilDrawn(*form, p.drawn, kDemoGreen)) << p.drawn << " never drawn";
    std::shared_ptr<TExcel> grid = *p.grid ? WaitForPageGrid(p.file, p.grid) : nullptr;
    if (*p.grid) {
      ASSERT_NE(grid, nullptr) << p.grid;
    }
    if (std::string(p.file) == "balance_sheet.html")
      ASSERT_TRUE(PumpUntil([] { const std::string m = CurPageData("shown_month"); return !m.empty() && m != "0"; }, 30000));
    std::vector<std::string> faults = faultsOf(*form, p, grid);
    titleCovered(faults);
    EXPECT_TRUE(WaitUntilStill(*form, QRect(0, 0, int(w), int(h))));
    GrabStep(*form, std::string("beside-") + p.name);
    for (const std::string& f : faults) ADD_FAILURE() << p.name << " beside the menu: " << f;
  }
}

// The rows of a box's drop-down opened with a click, once the list shows.
std::vector<THtmlVcl> openDropDown(TForm1& form, const std::string& id) {
  const std::string prefix = id + "_inputlistitem_";
  std::vector<THtmlVcl> rows;
  const auto listed = [&] {
    rows.clear();
    for (const THtmlVcl& v : g_htmlVcls->ToArray())
      if (v.ID.rfind(prefix, 0) == 0 && v.vclClassify == hvc_list_item) rows.push_back(v);
    return !rows.empty();
  };
  for (int click = 0; click < 3 && !listed(); ++click) {
    ClickElement(form, id);
    PumpUntil(listed, 8000);
  }
  return rows;
}

// Each drop-down a user picks from (切换账套, 凭证字, 客户, 部门, 项目) draws its rows in the
// box's own item size and row height, clear of the list's border: they drew 8 px text with
// the first glyph on the border.
TEST_F(DemoPageFitTest, EveryDropDownShowsItsRowsInTheBoxsItemSize) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  resizeTo(*form, kScreens[0]);
  std::vector<THtmlVcl> rows;
  const auto check = [&](const std::string& id) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(PumpUntil([&] { return DemoDisplayOf(id) == "block"; }, 20000)) << DemoDisplayOf(id);
    rows = openDropDown(*form, id);
    ASSERT_FALSE(rows.empty()) << id << "'s list never showed";
    PumpEvents(300);
    GrabStep(*form, "drop-down-" + id);
    const TDom dom = g_domTree.getDomInSnapshot(id, true);
    const TInputStyle& in = dom.drawStyle.FInput;
    EXPECT_GE(in.item_font.size, 12) << id << " asks for no readable item size";
    EXPECT_GE(float(dom.drawStyle.FList.itemFontSize), in.item_font.size) << id << "'s rows draw smaller text than it asks";
    const QImage image = form->workSurface()->surfaceImage();
    for (const THtmlVcl& row : rows) {
      EXPECT_GE(row.area.height + 0.5f, std::max(in.item_height, in.item_font.size * 1.2f))
          << row.ID << " is " << boxText(row.area);
      const QRect ink = DemoCellInk(image, row.area);
      EXPECT_FALSE(ink.isEmpty()) << row.ID << " shows no text";
      EXPECT_GE(ink.left(), row.area.left + 4) << row.ID << "'s text touches the list's border";
      EXPECT_GE(row.area.width + 0.5f, dom.drawStyle.FShowArea.width) << row.ID << " is " << boxText(row.area);
    }
  };
  // 切换账套 on the home page first, then the voucher page's boxes.
  ClickElement(*form, "b_back");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000)) << DemoCurPageName();
  ASSERT_TRUE(WaitUntilDrawn(*form, "m_voucher", kDemoGreen));
  check("shop_switch");
  ASSERT_FALSE(HasFatalFailure());
  QTest::keyClick(form->workSurface(), Qt::Key_Escape);
  PumpEvents(300);
  OpenVoucherPage(*form);
  ASSERT_FALSE(HasFatalFailure());
  check("d_sn_1");
  QTest::keyClick(form->workSurface(), Qt::Key_Escape);
  PumpEvents(300);
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  TypeInto(*form, "l_memo", "DEMO-DROPS");
  TypeInto(*form, "l_code", "1122");
  TypeInto(*form, "l_debit", "100");
  ClickElement(*form, "b_line");
  check("d_coustomer");
  ASSERT_FALSE(HasFatalFailure());
  ClickRegion(*form, rows.front().ID);
  TypeInto(*form, "l_code", "660201");
  TypeInto(*form, "l_credit", "100");
  ClickElement(*form, "b_line");
  check("d_department");
  ASSERT_FALSE(HasFatalFailure());
  ClickRegion(*form, rows.front().ID);
  check("d_dim_51");
  ASSERT_FALSE(HasFatalFailure());
  form.reset();
}

// The line edit standing over the voucher's date moves with the date's box when the window
// changes size: left where the box was, it showed a refused date over the voucher word while
// the date's own box stood empty.
TEST_F(DemoPageFitTest, TheEditOverARefusedDateMovesWithItsBoxWhenTheWindowChangesSize) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  resizeTo(*form, kScreens[0]);
  const std::string date = "2024-02-30";
  TypeInto(*form, "d_date", date);
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([&] { return DemoTextOf("d_note") == "凭证日期" + date + "不是有效日期，没有保存"; }, 10000))
      << DemoTextOf("d_note");
  // Back into the box, as a user mends the date.
  QWidget* control = nullptr;
  OpenEditOn(*form, "d_date", control);
  ASSERT_NE(control, nullptr);
  const auto controlBox = [&] {
    const QPoint at = control->mapTo(form->workSurface(), QPoint(0, 0));
    return QRect(at, control->size());
  };
  for (const TScreen& s : {kScreens[1], kScreens[0]}) {
    const float leftBefore = g_domTree.getDomInSnapshot("d_date", true).drawStyle.FInput.editArea.left;
    resizeTo(*form, s);
    const auto overTheBox = [&] {
      const TDomStyleArea box = g_domTree.getDomInSnapshot("d_date", true).drawStyle.FInput.editArea;
      const QPoint mid = controlBox().center();
      return control->isVisible() && mid.x() >= box.left && mid.x() <= box.left + box.width && mid.y() >= box.top &&
             mid.y() <= box.top + box.height;
    };
    const bool followed = PumpUntil(overTheBox, 5000);
    const TDomStyleArea box = g_domTree.getDomInSnapshot("d_date", true).drawStyle.FInput.editArea;
    EXPECT_TRUE(followed) << s.width << ": the edit stands at " << controlBox().x() << "," << controlBox().y()
                          << ", the date's box at " << box.left << "," << box.top;
    EXPECT_GT(std::abs(box.left - leftBefore), 20) << s.width << ": the date's box did not move";
    GrabStep(*form, "date-edit-" + std::to_string(s.width));
  }
  EXPECT_EQ(DemoInputValue("d_date"), date);
  form.reset();
}

}  // namespace
